/*
 * Runs a multiplayer session over DirectPlay 8, as the server or as one client. The transport's
 * threads enter through MessageCallback, which queues events and notes hosts that answer; the main
 * thread empties the queue in ProcessEvents, and Dispatch picks a handler by the message's type
 * byte. Joining is a state machine kept in each slot's connectionState, moved on by
 * AdvanceConnections and by the handlers. Update then sends the running game's world states and
 * watches for silence. _countLock guards the receive counts both sides use, hostLock the host
 * list. Init must come first, since it makes the queue and the transport objects that Close
 * destroys.
 */
#include "net/NetworkSession.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "foundation/WorkCounts.h"
#include "rules/PlayerSlot.h"
#include "net/NetworkLinks.h"
#include "net/NetworkMessage.h"
#include "net/messages/GameMessages.h"
#include "net/state/WorldState.h"
#include "net/state/WorldStateLinks.h"
#include "platform/core/CodePage.h"
#include "platform/threads/Time.h"

// {4F10B8A2-21B5-4BD7-ADA8-FB6189D2803F}
const GUID kNetworkApplicationGuid = {0x4F10B8A2, 0x21B5, 0x4BD7, {0xAD, 0xA8, 0xFB, 0x61, 0x89, 0xD2, 0x80, 0x3F}};

namespace {

constexpr int kPlayerSlots = 16;
constexpr DWORD kGuaranteed = DPNSEND_GUARANTEED;
// A message to the all-players group would also come back to the sender's own receive callback;
// no-loopback prevents that.
constexpr DWORD kGuaranteedNoLoopback = DPNSEND_GUARANTEED | DPNSEND_NOLOOPBACK;
constexpr int kNameSize = PlayerSlot::kNameSize;
using namespace netmsg;
// Notify flags of RemovePlayer.
constexpr int kNotifyDestroy = 1;
constexpr int kNotifyBroadcast = 2;
// Reasons of a removal the session makes.
constexpr int kReasonTimedOut = 2;
constexpr int kReasonSessionEnded = 3;
// Level load flags of a client: no spawning, keep the chests.
constexpr int kClientLoadFlags = 9;
// The character type of a client's being.
constexpr const char* kClientCharType = "player_knez";
// A clock correction is made when the error is above this and above the
// tolerance.
constexpr int64_t kClockSlack = 70000;
// Counted in a row: a single clock correction sets the count back to 0 in OnPong.
constexpr uint32_t kGoodPingsNeeded = 3;
constexpr uint32_t kWorldStateTimeOutMs = 600;
// A client's state after its second world state: waits for the third.
constexpr uint8_t kClientPlacedStateApplied = 8;
// The own being's entry in a player's being table: known and due.
constexpr int32_t kDueLow = -4;
constexpr int32_t kDueHigh = 0x7FFFFFFF;
// The clocks count microseconds, so kClockSlack above is 0.07 s.
constexpr int64_t kSecond = 1000000;
// Long enough before any real time that every place of a relay budget is free.
constexpr int64_t kLongAgo = std::numeric_limits<int64_t>::min() / 2;

// A level name a client may load: no folder parts, no drive, no control
// characters.
bool IsPlainLevelName(const std::string& name)
{
    // The test for two dots matches anywhere in the name, so a name such as a..b is refused along
    // with a real parent folder.
    if (name.empty() || name.find("..") != std::string::npos)
        return false;
    // The loop variable is unsigned so that code page letters of 0x80 and above do not turn
    // negative and fall under 0x20.
    for (unsigned char c : name)
        if (c < 0x20 || c == '/' || c == '\\' || c == ':')
            return false;
    return true;
}

// The name without control characters, cut to a player slot's field.
void CopyName(char* npField, const std::string& raw)
{
    // Control characters go first and the cut comes after, so they take up none of the field's
    // room.
    const std::string name = StripControls(raw);
    const size_t length = std::min(name.size(), size_t(kNameSize - 1));
    std::memcpy(npField, name.data(), length);
    // The length is at most kNameSize - 1, so the terminator lies inside the field. Bytes after it
    // keep their old content, which is why the senders read the name up to its first zero.
    npField[length] = 0;
}

} // namespace

// The handlers of the types a server takes from its clients and a client
// from its server; anything else is dropped.
const NetworkSession::Handler NetworkSession::kServerHandlers[kMessageTypes] = {
    nullptr,                                 // 0
    nullptr,                                 // 1
    nullptr,                                 // 2
    nullptr,                                 // 3
    &NetworkSession::OnReady,                // 4
    &NetworkSession::OnCharacterType,        // 5
    nullptr,                                 // 6
    &NetworkSession::OnPing,                 // 7
    nullptr,                                 // 8
    &NetworkSession::OnMovementRequest,      // 9
    &NetworkSession::HandleActionRequest,    // 10
    nullptr,                                 // 11
    &NetworkSession::OnClientPlayerName,     // 12
    &NetworkSession::OnKeepAlive,            // 13
    nullptr,                                 // 14
    &NetworkSession::OnPartyCommand,         // 15
    nullptr,                                 // 16
    &NetworkSession::OnCastRequest,          // 17
    &NetworkSession::OnShootRequest,         // 18
    &NetworkSession::OnChatLine,             // 19
    &NetworkSession::OnQuickWeapons,         // 20
    nullptr,                                 // 21
    &NetworkSession::OnPanelRequest,         // 22
    nullptr,                                 // 23
    &NetworkSession::OnUseItemRequest,       // 24
    nullptr,                                 // 25
    &NetworkSession::OnEstimateTarget,       // 26
    &NetworkSession::OnDestroyItemRequest,   // 27
    nullptr,                                 // 28
    &NetworkSession::OnSpendPoints,          // 29
    &NetworkSession::OnConfirmPoints,        // 30
};
// The index is the type byte, so an entry's place in the table is part of the protocol. Dispatch
// drops a type whose entry is null. Types 19 and 20 stand in both tables, so their handlers have
// to work on either side.
const NetworkSession::Handler NetworkSession::kClientHandlers[kMessageTypes] = {
    &NetworkSession::OnAddPlayer,            // 0
    &NetworkSession::OnRemovePlayer,         // 1
    &NetworkSession::OnSlotAssigned,         // 2
    &NetworkSession::OnLevelName,            // 3
    nullptr,                                 // 4
    nullptr,                                 // 5
    &NetworkSession::OnWorldState,           // 6
    nullptr,                                 // 7
    &NetworkSession::OnPong,                 // 8
    nullptr,                                 // 9
    nullptr,                                 // 10
    &NetworkSession::OnServerPlayerName,     // 11
    nullptr,                                 // 12
    nullptr,                                 // 13
    &NetworkSession::OnDialogue,             // 14
    nullptr,                                 // 15
    &NetworkSession::OnFame,                 // 16
    nullptr,                                 // 17
    nullptr,                                 // 18
    &NetworkSession::OnChatLine,             // 19
    &NetworkSession::OnQuickWeapons,         // 20
    &NetworkSession::OnPlayerPanel,          // 21
    nullptr,                                 // 22
    &NetworkSession::OnPlaySound,            // 23
    nullptr,                                 // 24
    &NetworkSession::OnConsoleMessage,       // 25
    nullptr,                                 // 26
    nullptr,                                 // 27
    &NetworkSession::OnBeltSlot,             // 28
    nullptr,                                 // 29
    nullptr,                                 // 30
};

// A null npLinks selects the game's own links. Nothing is opened here; that is left to Init.
NetworkSession::NetworkSession(NetworkLinks* npLinks)
    : _links(npLinks ? npLinks : CreateGameNetworkLinks())
{
}

// Close sets the pointers it releases to null, so a session closed earlier releases nothing a
// second time here.
NetworkSession::~NetworkSession() { Close(); }

// ---- setting up ----------------------------------------------------------------------------------

bool NetworkSession::Init(bool isServer)
{
    // Must come before server changes: Stop, called from Close, uses the old value to decide which
    // transport object it has to close.
    Close();
    server = isServer;
    running = false;
    pingSentAt = 0;
    goodPings = 0;
    levelName[0] = 0;
    _timeSyncing = false;
    // Made before the transport is initialised, because callbacks may push from then on. PushEvent
    // refuses everything while this is null.
    events = new (std::nothrow) LockedRingBuffer<kEventCapacity, NetworkEvent>;
    if (!events)
        return false;
    {
        // Counts left from an earlier session would take room away from the new one's receives.
        std::lock_guard lock(_countLock);
        _receivesQueued = 0;
        _receivesBySender.clear();
        _senders.clear();
        _heard.clear();
    }
    _floodPasses.clear();
    // kLongAgo is half the lowest 64-bit value, so now - kLongAgo still fits in an int64_t; the
    // lowest value itself would overflow in WithinRelayBound.
    for (RelayBudget& budget : _relays)
        budget.Reset(kLongAgo);
    bool ok;
    if (server) {
        ok = SUCCEEDED(DirectPlay8Create(CLSID_DirectPlay8Server, reinterpret_cast<void**>(&dpServer))) &&
             SUCCEEDED(dpServer->Initialize(this, &NetworkSession::MessageCallback, 0));
    } else {
        ok = SUCCEEDED(DirectPlay8Create(CLSID_DirectPlay8Client, reinterpret_cast<void**>(&dpClient))) &&
             SUCCEEDED(dpClient->Initialize(this, &NetworkSession::MessageCallback, 0)) &&
             SUCCEEDED(DirectPlay8Create(CLSID_DirectPlay8Address, reinterpret_cast<void**>(&hostAddress)));
    }
    ok = ok && SUCCEEDED(DirectPlay8Create(CLSID_DirectPlay8Address, reinterpret_cast<void**>(&deviceAddress)));
    // The chain above stops at its first failure, so some objects may exist and others not; Close
    // releases whichever were made.
    if (!ok)
        Close();
    return ok;
}

// Needs a successful Init, and must come before EnumHosts, which copies the provider from this
// address to the host's.
bool NetworkSession::SetServiceProvider()
{
    return deviceAddress && SUCCEEDED(deviceAddress->SetSP(&CLSID_DP8SP_TCPIP));
}

// On a client the port is the host's and is just remembered until EnumHosts builds the host
// address. On a server it is the local port the session listens on, and 0 takes an earlier choice
// away so that the port is left to DirectPlay.
bool NetworkSession::SetPort(uint16_t port)
{
    if (!server) {
        hostPort = port;
        return true;
    }
    if (!deviceAddress)
        return false;
    if (port != 0) {
        const DWORD value = port;
        return SUCCEEDED(deviceAddress->AddComponent(DPNA_KEY_PORT, &value, sizeof value, DPNA_DATATYPE_DWORD));
    }
    // Rebuild the address from every component but the port.
    IDirectPlay8Address* copy = nullptr;
    // The address interface has no call that removes a single component, so the copy serves as the
    // source for rebuilding and as the backup if that fails.
    if (FAILED(deviceAddress->Duplicate(&copy)))
        return false;
    bool ok = SUCCEEDED(deviceAddress->Clear());
    DWORD count = 0;
    ok = ok && SUCCEEDED(copy->GetNumComponents(&count));
    for (DWORD i = 0; ok && i < count; ++i) {
        DWORD nameChars = 0, size = 0, type = 0;
        // With null buffers this call just reports the sizes needed. Its result is not tested
        // because asking this way counts as a too small buffer; the second call's result is the
        // one that matters.
        copy->GetComponentByIndex(i, nullptr, &nameChars, nullptr, &size, &type);
        std::u16string name(nameChars, u'\0');
        std::vector<uint8_t> data(size);
        ok = SUCCEEDED(copy->GetComponentByIndex(i, name.data(), &nameChars, data.data(), &size, &type));
        // DirectPlay counts the terminator in nameChars. Without cutting it off, "port" would have
        // five characters and fail the length test below.
        name.resize(nameChars ? nameChars - 1 : 0);
        // Setting bit 0x20 turns an ASCII capital into its small letter, so "PORT" and "Port"
        // match too.
        const bool isPort = name.size() == 4 && (name[0] | 0x20) == u'p' && (name[1] | 0x20) == u'o' &&
                            (name[2] | 0x20) == u'r' && (name[3] | 0x20) == u't';
        if (ok && !isPort)
            ok = SUCCEEDED(deviceAddress->AddComponent(name.c_str(), data.data(), size, type));
    }
    // A rebuild that stopped halfway would leave an address with components missing, so the old
    // one, port included, is put back.
    if (!ok)
        deviceAddress->SetEqual(copy);
    copy->Release();
    return ok;
}

// The name takes one of several ways. A running server tells all clients; a running client tells
// the server, which passes it on in OnClientPlayerName; a client not yet connected gives it to
// DirectPlay as client info, where the server's OnCreatePlayer finds it. A server that is not
// running yet just stores it.
bool NetworkSession::SetPlayerName(const char* npName)
{
    if (!npName)
        return false;
    PlayerSlot* local = Links().Player(Links().LocalPlayerSlot());
    if (local)
        CopyName(local->name, npName);
    if (server) {
        if (running && local)
            return SendPlayerName(DPNID_ALL_PLAYERS_GROUP, local->networkId, local->name);
        return true;
    }
    if (running) {
        MessageWriter message(kClientPlayerName);
        message.AnsiText(local ? local->name : npName);
        return Send(message.Data(), message.Size(), 0, kGuaranteedNoLoopback);
    }
    if (!dpClient)
        return false;
    // Cut to what a slot's name field holds, so the server receives no more than it can keep.
    std::u16string wide = CodePageToWide(std::string_view(npName, strnlen(npName, kNameSize - 1)));
    DPN_PLAYER_INFO info{sizeof info, DPNINFO_NAME, wide.data(), nullptr, 0, 0};
    return SUCCEEDED(dpClient->SetClientInfo(&info, nullptr, nullptr, 0));
}

// The session is opened for one player fewer than asked: 16 gives dwMaxPlayers 15. A request for 1
// would give 0, which DirectPlay takes as no limit at all, so anything below 2 is refused.
bool NetworkSession::Host(const char* npSessionName, int maxPlayers)
{
    if (maxPlayers < 2 || maxPlayers > kPlayerSlots || !dpServer || !deviceAddress)
        return false;
    std::u16string name = CodePageToWide(npSessionName ? npSessionName : "");
    uint8_t gameType = Links().GameType();
    DPN_APPLICATION_DESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DPNSESSION_CLIENT_SERVER;
    desc.guidApplication = kNetworkApplicationGuid;
    desc.dwMaxPlayers = DWORD(maxPlayers - 1);
    desc.pwszSessionName = name.data();
    // This one byte travels with each answer to a host search. OnHostAnswer stores it in the entry
    // and Connect sets it as the client's game type before joining.
    desc.pvApplicationReservedData = &gameType;
    desc.dwApplicationReservedDataSize = 1;
    IDirectPlay8Address* devices[] = {deviceAddress};
    if (FAILED(dpServer->Host(&desc, devices, 1, nullptr, nullptr, nullptr, 0)))
        return false;
    running = true;
    Links().SetDeviceReady();
    return true;
}

// Starts the search and returns without waiting. Answers come in on the transport's threads
// through OnHostAnswer, WaitForHost waits for the first one, and enumHandle is kept so that the
// search can be cancelled. The pending code DirectPlay returns here is a success code, so
// SUCCEEDED accepts it.
bool NetworkSession::EnumHosts(const char* npHostName)
{
    chosenHost = -1;
    if (!dpClient || !hostAddress || !deviceAddress)
        return false;
    // The old host address is emptied first, or a name or port from an earlier search would remain
    // in it.
    GUID provider{};
    if (FAILED(hostAddress->Clear()) || FAILED(deviceAddress->GetSP(&provider)) ||
        FAILED(hostAddress->SetSP(&provider)))
        return false;
    // Without a host name DirectPlay searches the local network by broadcast.
    if (npHostName) {
        std::u16string wide = CodePageToWide(npHostName);
        // The size is in bytes and includes the terminator: a name of 3 characters gives (3 + 1) *
        // 2 = 8.
        if (FAILED(hostAddress->AddComponent(DPNA_KEY_HOSTNAME, wide.c_str(), DWORD((wide.size() + 1) * 2),
                                             DPNA_DATATYPE_STRING)))
            return false;
    }
    if (hostPort != 0) {
        const DWORD value = hostPort;
        if (FAILED(hostAddress->AddComponent(DPNA_KEY_PORT, &value, sizeof value, DPNA_DATATYPE_DWORD)))
            return false;
    }
    DPN_APPLICATION_DESC desc{};
    desc.dwSize = sizeof desc;
    desc.guidApplication = kNetworkApplicationGuid;
    return SUCCEEDED(dpClient->EnumHosts(&desc, hostAddress, deviceAddress, nullptr, 0, 0, 0, 0, nullptr,
                                         &enumHandle, 0));
}

// May be called when no search is running, as Connect does; the zero handle then skips the call to
// DirectPlay.
void NetworkSession::CancelHostEnumeration()
{
    if (enumHandle && dpClient)
        dpClient->CancelAsyncOperation(enumHandle, DPNCANCEL_ENUM);
    enumHandle = 0;
}

// Each entry owns one reference to each of its addresses. chosenHost is an index into the list, so
// it has to go when the list is emptied.
void NetworkSession::ClearHosts()
{
    CriticalSectionLock lock(hostLock);
    for (HostEntry& entry : hosts) {
        if (entry.host)
            entry.host->Release();
        if (entry.device)
            entry.device->Release();
    }
    hosts.clear();
    chosenHost = -1;
}

// Returns true as soon as one host is listed. On false, npQuit tells a player who quit from a
// search that ran out of time. A limit of 0 still looks at the list once.
bool NetworkSession::WaitForHost(uint32_t limitMs, bool* npQuit)
{
    if (npQuit)
        *npQuit = false;
    const ULONGLONG end = GetTickCount64() + limitMs;
    for (;;) {
        {
            // Held for the look alone: OnHostAnswer needs this lock to add the very entry being
            // waited for.
            CriticalSectionLock lock(hostLock);
            if (!hosts.empty())
                return true;
        }
        if (GetTickCount64() >= end)
            return false;
        // A player who ends the game (Ctrl-C, the window closed) does not
        // wait out the search.
        if (!Links().PumpWindowEvents()) {
            if (npQuit)
                *npQuit = true;
            return false;
        }
        Sleep(1);
    }
}

bool NetworkSession::Connect()
{
    // Done before hostLock is taken, so the search is already being wound up while the entry is
    // read.
    CancelHostEnumeration();
    // The entry is copied out: the transport's thread may still be waiting
    // for the lock with a late answer, and the connection needs that thread.
    GUID instance{};
    IDirectPlay8Address* host = nullptr;
    IDirectPlay8Address* device = nullptr;
    uint8_t gameType = 0;
    {
        CriticalSectionLock lock(hostLock);
        if (chosenHost < 0 || size_t(chosenHost) >= hosts.size() || !dpClient)
            return false;
        const HostEntry& entry = hosts[size_t(chosenHost)];
        instance = entry.instance;
        host = entry.host;
        device = entry.device;
        gameType = entry.gameType;
        // References of its own keep both addresses alive through the connection, because a late
        // answer in OnHostAnswer may release the ones the entry holds. They are released below
        // whether or not the connection succeeds.
        host->AddRef();
        device->AddRef();
    }
    DPN_APPLICATION_DESC desc{};
    desc.dwSize = sizeof desc;
    desc.guidInstance = instance;
    desc.guidApplication = kNetworkApplicationGuid;
    Links().SetGameType(gameType);
    const HRESULT result =
        dpClient->Connect(&desc, host, device, nullptr, nullptr, nullptr, 0, nullptr, nullptr, DPNCONNECT_SYNC);
    host->Release();
    device->Release();
    if (SUCCEEDED(result))
        running = true;
    Links().SetDeviceReady();
    return SUCCEEDED(result);
}

// Ends the session but keeps the transport objects and the queue, which Close takes down.
// ProcessEvents calls this from inside its own loop and goes on to return through the same queue,
// so the queue must not be deleted here.
void NetworkSession::Stop()
{
    if (running) {
        if (server && dpServer) {
            for (int slot = 1; slot < kPlayerSlots; ++slot) {
                PlayerSlot* player = Links().Player(slot);
                if (player && player->active)
                    Links().RemovePlayer(slot, kNotifyDestroy, kReasonSessionEnded);
            }
            ProcessEvents(true);
            dpServer->CancelAsyncOperation(0, DPNCANCEL_SEND);
            dpServer->CancelAsyncOperation(0, DPNCANCEL_ENUM);
            dpServer->Close(0);
        } else if (!server && dpClient) {
            dpClient->Close(0);
        }
    }
    running = false;
    // Closing the transport can queue further events, such as players being destroyed; they belong
    // to the ended session and are thrown away too.
    ProcessEvents(true);
}

// The order matters: the session stops while the transport still exists, then the transport
// objects close, and the queue goes last.
void NetworkSession::Close()
{
    Stop();
    ClearHosts();
    if (deviceAddress) {
        deviceAddress->Release();
        deviceAddress = nullptr;
    }
    // Closing the transport object frees the receive buffers still out.
    if (dpServer) {
        // Stop closes the transport of a running session alone; this also covers a server that was
        // initialised but did not get as far as hosting.
        dpServer->Close(0);
        dpServer->Release();
        dpServer = nullptr;
    }
    if (hostAddress) {
        hostAddress->Release();
        hostAddress = nullptr;
    }
    if (dpClient) {
        dpClient->Close(0);
        dpClient->Release();
        dpClient = nullptr;
    }
    ProcessEvents(true);
    // MessageCallback can push into the queue for as long as a transport object is open, so it is
    // deleted after both are gone.
    delete events;
    events = nullptr;
    enumHandle = 0;
}

// ---- the transport's threads ---------------------------------------------------------------------

bool NetworkSession::PushEvent(const NetworkEvent& event, bool guaranteed)
{
    // Runs on the transport's threads. False tells MessageCallback that nothing was kept, and the
    // message's buffer then stays with DirectPlay.
    if (!events)
        return false;
    const bool isReceive = event.id == DPN_MSGID_RECEIVE;
    if (isReceive) {
        // Receives leave room for the connection events, and no sender may
        // take more than its share; unguaranteed ones leave part of it to
        // the guaranteed. Kept or not, a message is a sign of life.
        std::lock_guard lock(_countLock);
        // Making the entry is itself the sign of life that CheckSenders looks for. Its value
        // counts refusals, so 0 means heard from with nothing refused.
        uint32_t& refused = _heard[event.player];
        // Once a guaranteed message is lost the sender's ordered stream has a gap, so later
        // messages are refused as well rather than handled out of context.
        if (_broken.count(event.player)) {
            ++refused;
            return false;
        }
        auto bySender = _receivesBySender.try_emplace(event.player, 0).first;
        const uint32_t share = guaranteed ? ShareLocked() : UnguaranteedRoom(ShareLocked());
        if (_receivesQueued >= kReceiveRoom || bySender->second >= share) {
            ++refused;
            // The value false means that CheckSenders has not dealt with this sender yet.
            if (guaranteed)
                _broken.try_emplace(event.player, false);
            // Takes back the entry made just above, so a sender with nothing queued does not stay
            // in the table.
            if (bySender->second == 0)
                _receivesBySender.erase(bySender);
            return false;
        }
        // Counted before the push. Once the event is in the queue the main thread may take it and
        // count it down in ReturnEventBuffer, which must not happen before it was counted up.
        ++_receivesQueued;
        ++bySender->second;
    }
    if (events->Push(event))
        return true;
    // The push failed after the message was counted, so the counting is undone. A guaranteed
    // message lost here breaks the stream just as a refusal above does.
    if (isReceive) {
        std::lock_guard lock(_countLock);
        --_receivesQueued;
        --_receivesBySender[event.player];
        if (guaranteed)
            _broken.try_emplace(event.player, false);
    }
    return false;
}

// Called by DirectPlay on its own threads, so game state is not touched here. For a receive the
// return value decides who owns the buffer: DPNSUCCESS_PENDING keeps it with the session until
// ReturnBuffer, while S_OK gives it back at once.
HRESULT NetworkSession::MessageCallback(void* npContext, DWORD messageId, void* npMessage)
{
    NetworkSession* self = static_cast<NetworkSession*>(npContext);
    if (!self || !npMessage)
        return S_OK;
    switch (messageId) {
    case DPN_MSGID_CREATE_PLAYER: {
        const auto* m = static_cast<DPNMSG_CREATE_PLAYER*>(npMessage);
        {
            std::lock_guard lock(self->_countLock);
            self->_senders.insert(m->dpnidPlayer);
        }
        self->PushEvent(NetworkEvent{messageId, m->dpnidPlayer, nullptr, 0, 0});
        return S_OK;
    }
    case DPN_MSGID_DESTROY_PLAYER: {
        const auto* m = static_cast<DPNMSG_DESTROY_PLAYER*>(npMessage);
        {
            std::lock_guard lock(self->_countLock);
            self->_senders.erase(m->dpnidPlayer);
            self->_broken.erase(m->dpnidPlayer);
        }
        // The fields of an event change meaning with its id: sizeOrReason is a reason here and a
        // byte count for a receive, and player holds a result code when the session is terminated.
        self->PushEvent(NetworkEvent{messageId, m->dpnidPlayer, nullptr, m->dwReason, 0});
        return S_OK;
    }
    case DPN_MSGID_RECEIVE: {
        const auto* m = static_cast<DPNMSG_RECEIVE*>(npMessage);
        // A full queue gives the buffer back at once.
        if (self->PushEvent(
                NetworkEvent{messageId, m->dpnidSender, m->pReceiveData, m->dwReceiveDataSize, m->hBufferHandle},
                (m->dwReceiveFlags & DPNRECEIVE_GUARANTEED) != 0))
            return DPNSUCCESS_PENDING;
        return S_OK;
    }
    case DPN_MSGID_TERMINATE_SESSION: {
        const auto* m = static_cast<DPNMSG_TERMINATE_SESSION*>(npMessage);
        self->PushEvent(NetworkEvent{messageId, DWORD(m->hResultCode), nullptr, 0, 0});
        return S_OK;
    }
    case DPN_MSGID_ENUM_HOSTS_RESPONSE:
        self->OnHostAnswer(*static_cast<DPNMSG_ENUM_HOSTS_RESPONSE*>(npMessage));
        return S_OK;
    default:
        return S_OK;
    }
}

// Runs on the transport's thread while the main thread may be reading the list in WaitForHost or
// Connect, hence the lock over the whole update.
void NetworkSession::OnHostAnswer(const DPNMSG_ENUM_HOSTS_RESPONSE& answer)
{
    const DPN_APPLICATION_DESC* desc = answer.pApplicationDescription;
    if (!desc || !answer.pAddressSender || !answer.pAddressDevice)
        return;
    CriticalSectionLock lock(hostLock);
    HostEntry* entry = nullptr;
    // A host answers repeatedly during a search. Finding it by its instance refreshes the entry
    // instead of listing the host twice.
    for (HostEntry& existing : hosts)
        if (existing.instance == desc->guidInstance)
            entry = &existing;
    if (!entry) {
        // When there is no memory for a new entry the answer is ignored; the exception must not
        // travel up into the transport.
        try {
            hosts.emplace_back();
        } catch (...) {
            return;
        }
        entry = &hosts.back();
    }
    const std::string name = WideToCodePage(desc->pwszSessionName ? desc->pwszSessionName : u"");
    const size_t length = std::min(name.size(), sizeof entry->name - 1);
    std::memcpy(entry->name, name.data(), length);
    entry->name[length] = 0;
    entry->instance = desc->guidInstance;
    // A refreshed entry still owns the addresses of the previous answer; overwriting them without
    // a release would leak them.
    if (entry->host)
        entry->host->Release();
    if (entry->device)
        entry->device->Release();
    entry->host = entry->device = nullptr;
    // The entry ends with both addresses or with neither: when the second copy fails the first is
    // released. Testing host alone at the end is therefore enough.
    if (FAILED(answer.pAddressDevice->Duplicate(&entry->device))) {
        entry->device = nullptr;
    } else if (FAILED(answer.pAddressSender->Duplicate(&entry->host))) {
        entry->host = nullptr;
        entry->device->Release();
        entry->device = nullptr;
    }
    if (desc->dwApplicationReservedDataSize > 0 && desc->pvApplicationReservedData)
        entry->gameType = *static_cast<const uint8_t*>(desc->pvApplicationReservedData);
    // An entry without its addresses cannot be joined.
    if (!entry->host)
        hosts.erase(hosts.begin() + (entry - hosts.data()));
}

// ---- the main thread -------------------------------------------------------------------------------

void NetworkSession::ReturnEventBuffer(NetworkEvent& event)
{
    // Other events carry no buffer and were not counted by PushEvent, so there is nothing to undo
    // for them.
    if (event.id != DPN_MSGID_RECEIVE)
        return;
    {
        std::lock_guard lock(_countLock);
        if (_receivesQueued > 0)
            --_receivesQueued;
        auto it = _receivesBySender.find(event.player);
        if (it != _receivesBySender.end() && --it->second == 0)
            _receivesBySender.erase(it);
    }
    if (event.buffer) {
        if (dpServer)
            dpServer->ReturnBuffer(event.buffer, 0);
        else if (dpClient)
            dpClient->ReturnBuffer(event.buffer, 0);
    }
    // Emptying the event makes a second call on it do nothing, so its buffer cannot be returned
    // twice.
    event = NetworkEvent{};
}

// Gives -1 when no active slot has the id. Inactive slots are passed over because their networkId
// says nothing about a present player.
int NetworkSession::SlotOfId(DPNID id)
{
    for (int slot = 0; slot < kPlayerSlots; ++slot) {
        PlayerSlot* player = Links().Player(slot);
        if (player && player->active && player->networkId == id)
            return slot;
    }
    return -1;
}

int64_t NetworkSession::RealTime() { return Links().RealTime(); }

uint32_t NetworkSession::ReceiveShare()
{
    std::lock_guard lock(_countLock);
    return ShareLocked();
}

uint32_t NetworkSession::ReceivesWaiting()
{
    std::lock_guard lock(_countLock);
    return _receivesQueued;
}

// The value of since decides how the budget starts. kLongAgo makes every place free at once, while
// the present time, as OnCreatePlayer passes it, makes a newcomer wait a second before anything of
// his is passed on.
void NetworkSession::RelayBudget::Reset(int64_t since)
{
    std::fill(std::begin(chat), std::end(chat), since);
    std::fill(std::begin(names), std::end(names), since);
    chatNext = namesNext = 0;
    refusedSince = since;
    refused = 0;
}

// Decides whether a chat line or a name change of this player may go out to the others. It may
// remove the player when it returns false, so a caller must not touch the slot's player after
// that.
bool NetworkSession::WithinRelayBound(int slot, bool chat)
{
    if (slot < 0 || slot >= kPlayerSlots)
        return false;
    RelayBudget& budget = _relays[slot];
    const int64_t now = Links().RealTime();
    // The oldest of the last ones passed on must be a second old.
    int64_t* times = chat ? budget.chat : budget.names;
    int& next = chat ? budget.chatNext : budget.namesNext;
    const int places = chat ? kChatLinesPerSecond : kNameChangesPerSecond;
    // The times form a ring in which next points to the oldest. With three places filled at 0, 0.1
    // and 0.2 s, a fourth request at 0.5 s finds the entry of 0 s and is refused; at 1.0 s it
    // passes and takes that place.
    if (now - times[next] >= kSecond) {
        times[next] = now;
        next = (next + 1) % places;
        return true;
    }
    // Refusals of chat and of names share one count, which starts again when the last window began
    // a second or more ago.
    if (now - budget.refusedSince >= kSecond) {
        budget.refusedSince = now;
        budget.refused = 0;
    }
    Drop(slot, chat ? netmsg::kChatLine : netmsg::kClientPlayerName, "more than a player may have passed on");
    if (++budget.refused < kRelayFloodLimit)
        return false;
    // Done before the removal so that the next player in this slot does not inherit the refusals.
    budget.Reset(kLongAgo);
    char line[128];
    std::snprintf(line, sizeof line, "WARNING: Network player dropped for flooding the other players: slot %d", slot);
    Links().Log(line);
    Links().RemovePlayer(slot, kNotifyDestroy | kNotifyBroadcast, kReasonTimedOut);
    return false;
}

// Acts on what PushEvent noted since the last pass: senders whose stream is broken and senders who
// keep flooding. False means that a client's session has ended and there is nothing left to
// process.
bool NetworkSession::CheckSenders()
{
    std::unordered_map<DPNID, uint32_t> heard;
    std::vector<DPNID> broken;
    {
        std::lock_guard lock(_countLock);
        // Both tables are taken over under the lock and worked through after it is released, so
        // the transport's threads are not held up by logging and removals.
        heard.swap(_heard);
        // Setting the mark to true makes each broken sender be dealt with once. On a server the
        // entry stays, so PushEvent keeps refusing that sender until its destroy event erases it.
        for (auto& [id, ended] : _broken)
            if (!ended) {
                broken.push_back(id);
                ended = true;
            }
        if (!server)
            _broken.clear();
    }
    if (!server) {
        if (broken.empty())
            return true;
        // A message of the server's ordered stream is lost: the session
        // cannot go on without it.
        Links().LogEnding("ERROR: Network connection lost: the server's messages came faster than they could be "
                          "taken in; the session ends");
        Stop();
        Links().SessionEnded();
        return false;
    }
    for (DPNID id : broken) {
        const int slot = SlotOfId(id);
        if (slot == Links().LocalPlayerSlot())
            continue;
        // The transport knows this sender but it has no player slot, so there is no player to
        // remove and just the connection is ended.
        if (slot < 0) {
            DestroyClient(id);
            continue;
        }
        char line[128];
        std::snprintf(line, sizeof line, "WARNING: Network player dropped: its messages came faster than they could be "
                                         "taken in: slot %d", slot);
        Links().Log(line);
        Links().RemovePlayer(slot, kNotifyDestroy | kNotifyBroadcast, kReasonTimedOut);
    }
    // Flooding has to last for passes in a row: a pass without refusals, or without any message,
    // wipes the sender's count.
    for (auto it = _floodPasses.begin(); it != _floodPasses.end();) {
        auto h = heard.find(it->first);
        it = h == heard.end() || h->second == 0 ? _floodPasses.erase(it) : std::next(it);
    }
    const int64_t now = Links().RealTime();
    for (const auto& [id, refused] : heard) {
        const int slot = SlotOfId(id);
        if (slot < 0 || slot == Links().LocalPlayerSlot())
            continue;
        // Refused messages do not reach ProcessEvents, which otherwise sets this time. Without
        // this line a player whose messages were all refused would look silent to Update.
        Links().Player(slot)->lastMessageTime = now;
        // The count rises just for a pass with refusals, as the test for 0 comes first. The player
        // is removed in the pass where it reaches kFloodPasses.
        if (refused == 0 || ++_floodPasses[id] < kFloodPasses)
            continue;
        _floodPasses.erase(id);
        char line[128];
        std::snprintf(line, sizeof line, "WARNING: Network player dropped for flooding: slot %d", slot);
        Links().Log(line);
        Links().RemovePlayer(slot, kNotifyDestroy | kNotifyBroadcast, kReasonTimedOut);
    }
    return true;
}

// Empties the queue on the main thread. With discard the events are dropped unhandled, which Stop
// and Close use. False comes back when there is no queue or when a handler asked to stop; events
// still queued then wait for the next call.
bool NetworkSession::ProcessEvents(bool discard)
{
    if (!events)
        return false;
    if (!discard && !CheckSenders())
        return true;
    // Lives across the turns of the loop: the buffer of the event just handled is given back at
    // the top of the next turn, so each continue below still returns it.
    NetworkEvent event{};
    // A pass handles at most a queue's worth: senders that refill the queue
    // while it is emptied wait for the next pass.
    for (uint32_t taken = 0;; ++taken) {
        if (discard) {
            // The transport object is closed or about to be: its buffers go with it.
            if (event.id == DPN_MSGID_RECEIVE) {
                // With the handle cleared, ReturnEventBuffer corrects the counts without calling
                // the transport.
                event.buffer = 0;
                ReturnEventBuffer(event);
            }
        } else {
            ReturnEventBuffer(event);
        }
        // The limit is tested before Pop; the other way round, an event would be taken out of the
        // queue and lost.
        if ((!discard && taken == kEventCapacity) || !events->Pop(event)) {
            if (!discard)
                ApplyWorldStates();
            return true;
        }
        if (discard)
            continue;

        int slot = -1;
        if (server) {
            // On a server any event from a known player is a sign of life. An event from an id
            // without a slot is skipped unless it can create the player or end the session.
            slot = SlotOfId(event.player);
            if (slot >= 0)
                Links().Player(slot)->lastMessageTime = Links().RealTime();
            else if (event.id != DPN_MSGID_CREATE_PLAYER && event.id != DPN_MSGID_TERMINATE_SESSION)
                continue;
        } else {
            slot = Links().LocalPlayerSlot();
            // A client's world states are applied together, each run of them
            // before the next event of another kind and at the pass's end,
            // in the order they came (ApplyWorldStates).
            if (event.id == DPN_MSGID_RECEIVE && event.data && event.sizeOrReason > 0 &&
                event.data[0] == kWorldState) {
                // The copy takes over the buffer handle, and ApplyWorldStates returns it after
                // use. The bytes have to stay valid until then because the list points to them.
                _pendingStates.push_back(event);
                event = NetworkEvent{}; // its buffer stays until it is applied
                continue;
            }
            ApplyWorldStates();
        }

        switch (event.id) {
        case DPN_MSGID_CREATE_PLAYER:
            if (server)
                OnCreatePlayer(event.player);
            break;
        case DPN_MSGID_DESTROY_PLAYER:
            if (server && slot >= 0) {
                char line[96];
                std::snprintf(line, sizeof line, "INFO: Network player left: slot %d, reason %u", slot,
                              unsigned(event.sizeOrReason));
                Links().Log(line);
                // No kNotifyDestroy here: the transport has already dropped this player, so just
                // the other clients need to be told.
                Links().RemovePlayer(slot, kNotifyBroadcast, int(event.sizeOrReason));
            }
            break;
        case DPN_MSGID_RECEIVE:
            if (event.data && event.sizeOrReason > 0 && !Dispatch(slot, event.data, event.sizeOrReason)) {
                // Leaving the function skips the return at the top of the loop, so the buffer is
                // given back here.
                ReturnEventBuffer(event);
                return false;
            }
            break;
        case DPN_MSGID_TERMINATE_SESSION:
            Links().LogEnding("INFO: Network session ended by the server");
            // Stop calls ProcessEvents again to discard the rest of the queue, so this call has to
            // return without popping anything more.
            Stop();
            if (!server)
                Links().SessionEnded();
            return true;
        default:
            break;
        }
    }
}

// Handlers get the reader already past the type byte. They return true to go on; false makes
// ProcessEvents stop for this pass.
bool NetworkSession::Dispatch(int slot, const uint8_t* npData, uint32_t size)
{
    MessageReader message(npData, size);
    const uint8_t type = message.Type();
    // An empty message reports type 0, which is a valid type. Start fails for it, so it is dropped
    // here and does not reach a handler.
    if (type >= kMessageTypes || !message.Start())
        return Drop(slot, type, "unknown type");
    const Handler handler = (server ? kServerHandlers : kClientHandlers)[type];
    if (!handler)
        return Drop(slot, type, "wrong direction");
    if (server)
        return (this->*handler)(slot, message);
    // Raised around each handler on a client. The result is kept in a variable so that the mark is
    // taken down again before returning.
    Links().HandlingServerMessage(true);
    const bool goOn = (this->*handler)(slot, message);
    Links().HandlingServerMessage(false);
    return goOn;
}

// Gives a new connection a player slot or ends it. The name is read first because the same call
// shows whether this is the server's own player, which must not get a slot here.
void NetworkSession::OnCreatePlayer(DPNID id)
{
    // 1. The client's name from its connection.
    std::vector<uint64_t> buffer(64);
    // The buffer is made of 64-bit units so that the structure with its pointers is aligned: 64
    // units give 512 bytes.
    DWORD size = DWORD(buffer.size() * sizeof(uint64_t));
    HRESULT result = dpServer ? dpServer->GetClientInfo(id, reinterpret_cast<DPN_PLAYER_INFO*>(buffer.data()),
                                                         &size, 0)
                              : E_FAIL;
    if (result == DPNERR_BUFFERTOOSMALL) {
        // The division rounds down, hence the extra unit: a needed size of 520 gives 65 + 1 = 66
        // units, or 528 bytes.
        buffer.resize(size / sizeof(uint64_t) + 1);
        size = DWORD(buffer.size() * sizeof(uint64_t));
        result = dpServer->GetClientInfo(id, reinterpret_cast<DPN_PLAYER_INFO*>(buffer.data()), &size, 0);
    }
    if (result == DPNERR_INVALIDPLAYER)
        return; // the server's own player
    if (FAILED(result)) {
        DestroyClient(id);
        return;
    }
    // info and the name it points to lie inside buffer, which therefore has to live until the name
    // is copied below.
    const DPN_PLAYER_INFO* info = reinterpret_cast<const DPN_PLAYER_INFO*>(buffer.data());
    // 2.
    const int slot = Links().AddPlayer(-1);
    PlayerSlot* player = Links().Player(slot);
    if (!player) {
        Links().Log("INFO: Network player refused: no free player slot");
        DestroyClient(id);
        return;
    }
    // 3.
    _relays[slot].Reset(Links().RealTime());
    // The slot is filled in before anything is sent, as SendAddPlayer reads the id, the level slot
    // and the name from it. A fresh lastMessageTime keeps Update from timing the player out at
    // once.
    player->networkId = id;
    player->connectionState = kJustAdded;
    player->lastMessageTime = Links().RealTime();
    player->runMode = 1;
    player->attackMode = 0;
    player->levelSlot = 0;
    CopyName(player->name, WideToCodePage(info->pwszName ? info->pwszName : u""));
    char line[96];
    std::snprintf(line, sizeof line, "INFO: Network player joined: slot %d, name %s", slot, player->name);
    Links().Log(line);
    // 4.
    SendAddPlayer(DPNID_ALL_PLAYERS_GROUP, slot);
    // The newcomer must hear of itself first, through the group message above: OnAddPlayer on a
    // client takes the first player it adds for the local one. Sending the others earlier would
    // make it take a stranger's slot for its own until the slot message arrives.
    for (int other = 0; other < kPlayerSlots; ++other) {
        PlayerSlot* p = Links().Player(other);
        if (other != slot && p && p->active)
            SendAddPlayer(id, other);
    }
    SendFame(slot);
}

// Takes the joining steps that do not wait for a message. The server assigns the slot, the client
// syncs its clock and reports ready, then gets a level name, loads the level here and asks for its
// character. Three world states follow: the first view, the placed being and the final one. The
// client reports ready after the first two, and the server does not send the next state before
// that.
bool NetworkSession::AdvanceConnections()
{
    if (!server) {
        const int local = Links().LocalPlayerSlot();
        PlayerSlot* player = Links().Player(local);
        if (!player || player->connectionState != kLevelNameSent)
            return true;
        Links().UnloadLevel(0, 0);
        // Loading happens here and not in OnLevelName, so the old level is not unloaded while the
        // message is still being handled.
        const int levelSlot = Links().LoadLevel(levelName, kClientLoadFlags);
        if (levelSlot < 0) {
            Links().LogEnding("ERROR: Network level cannot be loaded; the session ends");
            Stop();
            Links().SessionEnded();
            return false;
        }
        SendToServer(Write(CharacterType{kClientCharType}), kGuaranteed);
        char line[96];
        std::snprintf(line, sizeof line, "INFO: Network character requested: %s", kClientCharType);
        Links().Log(line);
        Links().SetCurrentLevel(levelSlot);
        // The slot may have been replaced while the level loaded.
        if (PlayerSlot* again = Links().Player(Links().LocalPlayerSlot()))
            again->connectionState = kBeingCreated;
        return true;
    }
    for (int slot = 1; slot < kPlayerSlots; ++slot) {
        PlayerSlot* player = Links().Player(slot);
        if (!player || !player->active)
            continue;
        switch (player->connectionState) {
        case kJustAdded:
            SendSlotAssigned(slot);
            player->connectionState = kTimeSync;
            break;
        case kBeingCreated:
            Links().ResetPlayerView(slot);
            SendWorldState(slot, 2);
            player->connectionState = kFirstStateSent;
            break;
        case kStateApplied: {
            if (player->newPlayerFlag) {
                int levelSlot = -1, x = 0, y = 0;
                // Without the server character's position the newcomer cannot be placed. The state
                // and the flag stay as they are, so the next call tries again; later slots wait
                // for that call too.
                if (!Links().GetServerCharacterCentre(&levelSlot, &x, &y))
                    return false;
                Links().PlaceBeing(player->levelSlot, slot, x, y);
                player->newPlayerFlag = 0;
            }
            SendWorldState(slot, 0);
            player->connectionState = kPlacedStateSent;
            break;
        }
        case kReady:
            // A player's being has the number of his slot, so the slot is also the index of his
            // own entry; the test keeps it inside the table.
            if (slot < PlayerSlot::kBeings)
                player->perBeingA[slot] = PlayerBeingView{kDueLow, kDueHigh};
            Links().SetPlayerBeing(slot, slot);
            // Sent before the state becomes kPlaying: SendWorldState may skip a playing client
            // with a backlog, or send nothing when nothing changed, and this client would then
            // wait for its third state without end.
            SendWorldState(slot, 1);
            player->connectionState = kPlaying;
            break;
        default:
            break;
        }
    }
    return true;
}

// Drops clients whose send queue has grown past DirectPlay's limits. A count exactly at a limit is
// still accepted, and a player whose queue cannot be read is left alone for this pass.
void NetworkSession::CheckBacklogs()
{
    for (int slot = 1; slot < kPlayerSlots; ++slot) {
        PlayerSlot* player = Links().Player(slot);
        DWORD messages = 0, bytes = 0;
        if (!player || !player->active || slot == Links().LocalPlayerSlot() || !dpServer ||
            FAILED(dpServer->GetSendQueueInfo(player->networkId, &messages, &bytes, 0)))
            continue;
        // Past either bound only guaranteed messages are left: the client
        // does not take them in.
        if (messages <= DPN_SENDQUEUE_MAX_MESSAGES && bytes <= DPN_SENDQUEUE_MAX_BYTES)
            continue;
        char line[160];
        std::snprintf(line, sizeof line,
                      "WARNING: Network player dropped for not taking its messages: slot %d (%u messages, %u bytes "
                      "waiting)",
                      slot, unsigned(messages), unsigned(bytes));
        Links().Log(line);
        Links().RemovePlayer(slot, kNotifyDestroy | kNotifyBroadcast, kReasonTimedOut);
    }
}

// Keeps the change queues of a player who is still joining from growing without end while the game
// goes on around him.
void NetworkSession::BoundJoiningQueues(int slot, PlayerSlot& player)
{
    // Before its view is sent nothing queued for it is needed: the view's
    // reset (connection state 3) queues the whole level anew.
    if (player.connectionState < kBeingCreated) {
        player.itemChanges.RemoveRange(0, player.itemChanges.count);
        player.updates.RemoveRange(0, player.updates.count);
        return;
    }
    // From kBeingCreated on the queued changes may be needed for the view, so they can no longer
    // be thrown away. If either queue passes the limit the player goes instead.
    if (player.itemChanges.count <= kJoiningQueueLimit && player.updates.count <= kJoiningQueueLimit)
        return;
    char line[160];
    std::snprintf(line, sizeof line,
                  "WARNING: Network player dropped for not finishing joining: slot %d (%u item changes, %u updates "
                  "waiting)",
                  slot, unsigned(player.itemChanges.count), unsigned(player.updates.count));
    Links().Log(line);
    // After this the player reference must not be used; Update moves on to the next slot at once.
    Links().RemovePlayer(slot, kNotifyDestroy | kNotifyBroadcast, kReasonTimedOut);
}

// Runs the regular upkeep. The server drops stalled and silent players and sends each playing one
// a snapshot; a client repeats a lost ping and keeps itself from looking silent.
bool NetworkSession::Update()
{
    // A player in a menu, or in a game whose clock stands, stays in the game:
    // silence is measured on the real clock.
    const int64_t now = Links().RealTime();
    if (server) {
        CheckBacklogs();
        for (int slot = 1; slot < kPlayerSlots; ++slot) {
            PlayerSlot* player = Links().Player(slot);
            if (!player || !player->active)
                continue;
            // A joining client has its own limit, separate from that of a player in the game.
            const int64_t timeout = player->connectionState == kPlaying ? kPlayingTimeout : kJoiningTimeout;
            if (player->lastMessageTime + timeout < now) {
                char line[96];
                std::snprintf(line, sizeof line, "INFO: Network player timed out: slot %d", slot);
                Links().Log(line);
                Links().RemovePlayer(slot, kNotifyDestroy | kNotifyBroadcast, kReasonTimedOut);
                continue;
            }
            if (player->connectionState != kPlaying) {
                BoundJoiningQueues(slot, *player);
                continue;
            }
            if (player->flags & kFameUpdate) {
                // Cleared before sending, so one change leads to one message and not to one in
                // each update.
                player->flags &= ~kFameUpdate;
                SendFame(slot);
            }
            SendWorldState(slot, 0);
        }
        return true;
    }
    PlayerSlot* local = Links().Player(Links().LocalPlayerSlot());
    if (local && local->active) {
        // A pong may be lost: the clock sync asks again.
        if (_timeSyncing && local->connectionState == kTimeSync && Links().LiveTime() - pingSentAt > kPingRetry)
            SendPing();
        // On a client lastMessageTime is the time of its own last send, which Send records. Any
        // other message therefore puts the keep-alive off, and it goes out just after a quiet
        // period.
        const int64_t period = local->connectionState == kPlaying ? kPlayingKeepAlive : kJoiningKeepAlive;
        if (now - local->lastMessageTime > period)
            SendKeepAlive();
    }
    return true;
}

// ---- sending -----------------------------------------------------------------------------------------

bool NetworkSession::Send(const void* npData, uint32_t size, uint32_t timeOutMs, uint32_t flags)
{
    // This is what Update measures the keep-alive period from.
    if (PlayerSlot* local = Links().Player(Links().LocalPlayerSlot()))
        local->lastMessageTime = Links().RealTime();
    if (!dpClient || !npData || size == 0)
        return false;
    // Without DPNSEND_NOCOPY DirectPlay copies the bytes during the call, so callers can pass
    // local variables, as SendReady does with its single byte.
    DPN_BUFFER_DESC buffer{size, static_cast<BYTE*>(const_cast<void*>(npData))};
    DPNHANDLE handle = 0;
    // The send is asynchronous and normally returns a pending code, which is not a failure. True
    // means the message was accepted, not that it arrived.
    return !FAILED(dpClient->Send(&buffer, 1, timeOutMs, nullptr, &handle, flags));
}

// The server's counterpart of Send; player may also be the id of a group. It leaves
// lastMessageTime alone, because on a server that is the time a player was last heard.
bool NetworkSession::SendTo(DPNID player, const void* npData, uint32_t size, uint32_t timeOutMs, uint32_t flags)
{
    if (!dpServer || !npData || size == 0)
        return false;
    DPN_BUFFER_DESC buffer{size, static_cast<BYTE*>(const_cast<void*>(npData))};
    DPNHANDLE handle = 0;
    return !FAILED(dpServer->SendTo(player, &buffer, 1, timeOutMs, nullptr, &handle, flags));
}

HRESULT NetworkSession::DestroyClient(uint32_t networkId)
{
    return dpServer ? dpServer->DestroyClient(networkId, nullptr, 0, 0) : E_FAIL;
}

// Gives 0 when the queue cannot be read too, so SendWorldState then goes ahead instead of skipping
// the snapshot.
uint32_t NetworkSession::GetSendQueueLength(int playerSlot)
{
    PlayerSlot* player = Links().Player(playerSlot);
    DWORD messages = 0;
    if (!player || !dpServer || FAILED(dpServer->GetSendQueueInfo(player->networkId, &messages, nullptr, 0)))
        return 0;
    return messages;
}

bool NetworkSession::SendAddPlayer(DPNID to, int playerSlot)
{
    PlayerSlot* player = Links().Player(playerSlot);
    if (!player)
        return false;
    MessageWriter message(kAddPlayer);
    // OnAddPlayer reads the fields in this same order. The type, id, level slot and player slot
    // take 1 + 4 + 2 + 2 = 9 bytes, so a name of 3 letters with its terminator makes 13.
    message.I32(int32_t(player->networkId))
        .U16(uint16_t(player->levelSlot))
        .U16(uint16_t(playerSlot))
        .AnsiText(std::string(player->name, strnlen(player->name, kNameSize)).c_str());
    return SendTo(to, message.Data(), message.Size(), 0, kGuaranteedNoLoopback);
}

bool NetworkSession::SendPlayerRemoved(uint32_t networkId, int32_t reason)
{
    MessageWriter message(kRemovePlayer);
    message.I32(int32_t(networkId)).I32(reason);
    return SendTo(DPNID_ALL_PLAYERS_GROUP, message.Data(), message.Size(), 0, kGuaranteedNoLoopback);
}

bool NetworkSession::SendSlotAssigned(int playerSlot)
{
    PlayerSlot* player = Links().Player(playerSlot);
    if (!player)
        return false;
    MessageWriter message(kSlotAssigned);
    message.U16(uint16_t(playerSlot));
    return SendTo(player->networkId, message.Data(), message.Size(), 0, kGuaranteed);
}

bool NetworkSession::SendLevelName(int playerSlot, const char* npLevelName)
{
    PlayerSlot* player = Links().Player(playerSlot);
    if (!player || !npLevelName)
        return false;
    MessageWriter message(kLevelToLoad);
    message.AnsiText(npLevelName);
    return SendTo(player->networkId, message.Data(), message.Size(), 0, kGuaranteed);
}

// The same message as during joining: OnLevelName accepts it in any state and goes back to
// kLevelNameSent, so the client loads the level and asks for its character again.
bool NetworkSession::SendLevelChange(int playerSlot, const char* npLevelName)
{
    return SendLevelName(playerSlot, npLevelName);
}

// The message carries nothing but its type. OnReady takes its meaning from the state the server
// holds for the player, so it is guaranteed: a lost one would stop the joining.
bool NetworkSession::SendReady()
{
    const uint8_t message = kClientReady;
    return Send(&message, 1, 0, kGuaranteed);
}

bool NetworkSession::SendPing()
{
    // Taken before the send so that OnPong can work out the round trip, and so that Update knows
    // when to ask again.
    pingSentAt = Links().LiveTime();
    const uint8_t message = kPing;
    return Send(&message, 1, 0, kGuaranteed);
}

bool NetworkSession::SendPong(DPNID to)
{
    // Not guaranteed: a client that pings without taking the answers in
    // must not pile them up; a client whose pong is lost pings again.
    MessageWriter message(kPong);
    // OnPong insists on exactly these 8 bytes after the type; a message with anything added would
    // be dropped as malformed.
    message.I64(Links().LiveTime());
    return SendTo(to, message.Data(), message.Size(), 0, 0);
}

bool NetworkSession::SendKeepAlive()
{
    const uint8_t message = kKeepAlive;
    return Send(&message, 1, 0, 0);
}

bool NetworkSession::SendFame(int playerSlot)
{
    PlayerSlot* player = Links().Player(playerSlot);
    if (!player)
        return false;
    MessageWriter message(kFame);
    // OnFame skips the four zero bytes, so they have to stay in front of the value.
    message.Zeros(4).I32(Links().Fame());
    return SendTo(player->networkId, message.Data(), message.Size(), 0, kGuaranteed);
}

bool NetworkSession::SendPlayerName(DPNID to, DPNID about, const char* npName)
{
    MessageWriter message(kServerPlayerName);
    // The name goes in a field of fixed size padded with zeros, unlike the terminated text a
    // client sends. Only the bytes up to the first zero are copied from the slot, so remains of a
    // longer old name do not go out.
    message.I32(int32_t(about)).Zeros(4).AnsiField(npName, kNameSize);
    return SendTo(to, message.Data(), message.Size(), 0, kGuaranteedNoLoopback);
}

// ---- message handlers ----------------------------------------------------------------------------------

bool NetworkSession::OnAddPlayer(int slot, MessageReader& message)
{
    int32_t id = 0;
    uint16_t levelSlot = 0, playerSlot = 0;
    std::string name;
    if (server || !message.I32(&id) || !message.U16(&levelSlot) || !message.U16(&playerSlot) ||
        !message.AnsiText(&name, size_t(message.Left())) || playerSlot >= kPlayerSlots)
        return true;
    // Looked up before anything changes: after the removal or the adding below, the table would no
    // longer tell whether this is the first player the client hears of.
    bool anyActive = false;
    for (int i = 0; i < kPlayerSlots; ++i)
        if (PlayerSlot* p = Links().Player(i); p && p->active)
            anyActive = true;
    // Flags of 0, since a client just brings its own table in line with the server's and has
    // nobody to tell.
    if (PlayerSlot* p = Links().Player(playerSlot); p && p->active)
        Links().RemovePlayer(playerSlot, 0, 0);
    if (Links().AddPlayer(playerSlot) != playerSlot)
        return true;
    PlayerSlot* player = Links().Player(playerSlot);
    player->networkId = DPNID(id);
    player->connectionState = kJustAdded;
    player->levelSlot = levelSlot;
    player->lastMessageTime = 0;
    if (!anyActive)
        Links().SetLocalPlayer(playerSlot);
    CopyName(player->name, name);
    return true;
}

bool NetworkSession::OnRemovePlayer(int slot, MessageReader& message)
{
    int32_t id = 0, reason = 0;
    if (server || !message.I32(&id) || !message.I32(&reason))
        return true;
    // An id the client does not know is ignored.
    const int removed = SlotOfId(DPNID(id));
    if (removed >= 0)
        Links().RemovePlayer(removed, 0, 0);
    return true;
}

bool NetworkSession::OnSlotAssigned(int slot, MessageReader& message)
{
    uint16_t assigned = 0;
    if (server || !message.U16(&assigned) || assigned >= kPlayerSlots)
        return true;
    Links().SetLocalPlayer(assigned);
    PlayerSlot* local = Links().Player(assigned);
    if (!local)
        return true;
    local->levelSlot = 0;
    goodPings = 0;
    // OnPong asks for both this flag and the kTimeSync state, so both are set before the first
    // ping goes out.
    _timeSyncing = true;
    local->connectionState = kTimeSync;
    // Must precede the ping: its send time is read from the game clock, and a restart afterwards
    // would make the round trip a difference between two clocks.
    Links().RestartGameTime();
    SendPing();
    return true;
}

bool NetworkSession::OnLevelName(int slot, MessageReader& message)
{
    std::string name;
    PlayerSlot* local = Links().Player(slot);
    // A level outside the game's own folders is never loaded.
    if (server || !local || !message.AnsiText(&name, kLevelNameSize - 1) || !IsPlainLevelName(name))
        return true;
    // The text was limited to kLevelNameSize - 1 characters, so it fits together with its
    // terminator.
    std::memcpy(levelName, name.c_str(), name.size() + 1);
    // AdvanceConnections sees this state on its next call and loads the level.
    local->connectionState = kLevelNameSent;
    return true;
}

bool NetworkSession::OnReady(int slot, MessageReader& message)
{
    PlayerSlot* player = Links().Player(slot);
    if (!server || !player)
        return true;
    // Three states wait for a client's ready. In any other the message changes nothing, so a
    // repeated one cannot skip a step.
    switch (player->connectionState) {
    case kTimeSync:
        if (const char* name = Links().LevelName(player->levelSlot)) {
            SendLevelName(slot, name);
            player->connectionState = kLevelNameSent;
        }
        break;
    case kFirstStateSent:
        player->connectionState = kStateApplied;
        break;
    case kPlacedStateSent:
        player->connectionState = kReady;
        break;
    default:
        break;
    }
    return true;
}

bool NetworkSession::OnPing(int slot, MessageReader& message)
{
    PlayerSlot* player = Links().Player(slot);
    if (server && player)
        SendPong(player->networkId);
    return true;
}

bool NetworkSession::OnPong(int slot, MessageReader& message)
{
    int64_t serverTime = 0;
    PlayerSlot* local = Links().Player(slot);
    if (server || !local || local->connectionState != kTimeSync || !_timeSyncing)
        return true;
    // A game time no server can have would throw the clock arithmetic off.
    if (!message.I64(&serverTime) || !message.AtEnd() || serverTime < 0 || serverTime > kMaxClockTime)
        return Drop(slot, kPong, "malformed");
    // The server's time is taken as read halfway through the round trip. Sent at 1000000 and back
    // at 1200000, the trip is 200000; a server time of 1350000 gives an estimate of 1450000, which
    // is 250000 away from now.
    const int64_t now = Links().FrameTime();
    const int64_t roundTrip = now - pingSentAt;
    const int64_t estimate = serverTime + roundTrip / 2;
    const int64_t difference = std::llabs(now - estimate);
    const int64_t tolerance = roundTrip * 30 / 100;
    // Both bounds must be passed. In the example 250000 is over the tolerance of 60000 and over
    // kClockSlack, so the clock is set. A difference of 50000 would count as a good ping. For
    // trips shorter than about 0.23 s the fixed slack is the larger bound.
    if (difference > tolerance && difference > kClockSlack) {
        goodPings = 0;
        Links().SetGameTime(estimate);
    } else {
        ++goodPings;
    }
    if (goodPings >= kGoodPingsNeeded) {
        _timeSyncing = false;
        SendReady();
        // From here on the field holds the newest world state time, so it must not start from the
        // time of a ping.
        pingSentAt = 0;
    } else {
        SendPing();
    }
    return true;
}

bool NetworkSession::OnServerPlayerName(int slot, MessageReader& message)
{
    int32_t id = 0;
    std::string name;
    if (server || !message.I32(&id) || !message.Skip(4) || !message.AnsiField(&name, kNameSize))
        return true;
    if (PlayerSlot* player = Links().Player(SlotOfId(DPNID(id))))
        CopyName(player->name, name);
    return true;
}

bool NetworkSession::OnClientPlayerName(int slot, MessageReader& message)
{
    std::string name;
    PlayerSlot* sender = Links().Player(slot);
    if (!server || !sender || !message.AnsiText(&name, message.Left()))
        return true;
    sender->lastMessageTime = Links().RealTime();
    // Asked before the name is stored, so a refused change is not kept on the server either and
    // everyone still sees the same name. The sender may have been removed when this returns false.
    if (!WithinRelayBound(slot, false))
        return true;
    CopyName(sender->name, name);
    // Sent to each client in turn rather than to the group, which would include the sender. What
    // goes out is the stored name, already stripped and cut.
    for (int other = 1; other < kPlayerSlots; ++other) {
        PlayerSlot* p = Links().Player(other);
        if (other != slot && p && p->active)
            SendPlayerName(p->networkId, sender->networkId, sender->name);
    }
    return true;
}

bool NetworkSession::OnKeepAlive(int slot, MessageReader& message)
{
    // The time stamp was set when the event was taken.
    return true;
}

bool NetworkSession::OnFame(int slot, MessageReader& message)
{
    int32_t fame = 0;
    if (server || !message.Skip(4) || !message.I32(&fame))
        return true;
    Links().SetFame(fame);
    return true;
}

// Builds and sends one snapshot. The joining steps use modes 2, 0 and 1 in that order, and the
// regular updates use 0. True also covers the cases where sending was skipped on purpose.
bool NetworkSession::SendWorldState(int playerSlot, int mode)
{
    PlayerSlot* player = Links().Player(playerSlot);
    WorldStateLinks* world = Links().WorldState();
    if (!running || !server || !player || !world)
        return false;
    // A slow client gets fewer snapshots, not later ones; the tables keep
    // the changes for the next. The snapshots of joining are never skipped:
    // each one is answered, and nothing else would send it again.
    if ((player->connectionState == kPlaying && GetSendQueueLength(playerSlot) > 1) || player->levelSlot < 0)
        return true;
    bool guaranteed = false;
    const int64_t now = Links().FrameTime();
    CountWork(Work::kWorldStateBuilt);
    switch (worldstate::Build(Links(), *world, playerSlot, mode, now, &worldState, &guaranteed)) {
    case worldstate::BuildResult::kFailed: return false;
    case worldstate::BuildResult::kNothing:
        if (player->connectionState == kPlaying)
            return true;
        // A joining client answers every snapshot, an empty one too.
        worldState.assign(1, kWorldState);
        // The stand-alone snapshot is the type and the time, lowest byte first, 9 bytes in all: a
        // time of 1000000, or 0xF4240, begins with 40 42 0F.
        for (int i = 0; i < 8; ++i)
            worldState.push_back(uint8_t(uint64_t(now) >> (8 * i)));
        // The client moves its joining on by the snapshots that arrive, so this one must not get
        // lost.
        guaranteed = true;
        break;
    case worldstate::BuildResult::kSend: break;
    }
    return SendTo(player->networkId, worldState.data(), uint32_t(worldState.size()), kWorldStateTimeOutMs,
                  guaranteed ? kGuaranteed : 0);
}

bool NetworkSession::OnWorldState(int slot, MessageReader& message)
{
    // ProcessEvents sets world states aside before they reach Dispatch; a single one that does
    // come this way is applied as a run of one.
    std::vector<worldstate::Received> one{{message}};
    ApplyWorldStates(slot, one);
    return true;
}

void NetworkSession::ApplyWorldStates()
{
    if (_pendingStates.empty())
        return;
    // This local list hides the queue member of the same name. The swap empties _pendingStates
    // before anything is applied, so a call made meanwhile finds nothing to apply twice.
    std::vector<NetworkEvent> events;
    events.swap(_pendingStates);
    std::vector<worldstate::Received> received;
    for (const NetworkEvent& e : events) {
        MessageReader message(e.data, e.sizeOrReason);
        // Skips the type byte, which Dispatch would otherwise have done.
        message.Start();
        received.push_back({message});
    }
    Links().HandlingServerMessage(true);
    ApplyWorldStates(Links().LocalPlayerSlot(), received);
    Links().HandlingServerMessage(false);
    // Returned after the whole run is applied, because the readers point straight into these
    // buffers.
    for (NetworkEvent& e : events)
        ReturnEventBuffer(e);
}

void NetworkSession::ApplyWorldStates(int slot, std::vector<worldstate::Received>& messages)
{
    PlayerSlot* local = Links().Player(slot);
    WorldStateLinks* world = Links().WorldState();
    // pingSentAt keeps the newest header time once the clocks agree.
    if (server || !local || !world || _timeSyncing) {
        for (size_t i = 0; i < messages.size(); ++i)
            Drop(slot, kWorldState, "not expected now");
        return;
    }
    // Prefers the player's own level slot, then slot 0 if a level is loaded there; with neither
    // there is nothing to apply the states to.
    const int levelSlot = local->levelSlot >= 0 ? local->levelSlot : Links().LevelName(0) ? 0 : -1;
    if (levelSlot < 0)
        return;
    worldstate::Apply(*world, messages, levelSlot, &pingSentAt);
    for (const worldstate::Received& message : messages) {
        // A malformed state neither moves the joining on nor gets an answer.
        if (!message.whole) {
            Drop(slot, kWorldState, "malformed");
            continue;
        }
        // The slot may have changed while the sections were applied.
        local = Links().Player(Links().LocalPlayerSlot());
        if (!local)
            return;
        // Each whole state takes the joining one step further. The first two are answered with a
        // ready, which lets the server send the next; the third needs none, as the server counts
        // the client as playing once it has sent it.
        switch (local->connectionState) {
        case kBeingCreated:
            local->connectionState = kStateApplied;
            SendReady();
            break;
        case kStateApplied:
            local->connectionState = kClientPlacedStateApplied;
            SendReady();
            break;
        case kClientPlacedStateApplied:
            local->connectionState = kPlaying;
            Links().SetCurrentLevel(levelSlot);
            Links().Log("INFO: Network world state applied: playing");
            break;
        default:
            break;
        }
    }
}
