// The server and client objects of the session layer over ENet.
//
// Wire format beside ENet's own protocol:
//  - channel 0 carries the application's messages as they were given;
//  - channel 1 carries the handshake: the client's hello (type 'H', the
//    application GUID, the instance GUID (all zero: any), the name's length
//    in UTF-16 units as uint16 and the name) and the server's welcome (type
//    'W', the client's player id and the host player's id, uint32 each);
//  - enumeration uses raw datagrams on the session's socket: a query ("DP8ENUMQ"
//    and the application GUID) and an answer ("DP8ENUMR", the application and
//    instance GUIDs, the maximum and current player counts as uint32, the
//    application data's size as uint16 and the data, the session name's
//    length in UTF-16 units as uint16 and the name).
// Every integer is little-endian; every record is read length-first and
// checked against the datagram's size.
//
// ENet's handshake is watched through the same hook as the enumeration
// datagrams: a datagram that asks for a new connection (addressed to no peer,
// its first command a CONNECT) is seen before ENet takes a peer for it.
#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/dplay8/DPlay8Internal.h"
#include "platform/threads/Time.h"

// {3A1C2B10-6E21-4C4A-9B0E-5D1F2A7C8E01} and the following: the layer's own identifiers.
const GUID CLSID_DirectPlay8Server = {0x3A1C2B10, 0x6E21, 0x4C4A, {0x9B, 0x0E, 0x5D, 0x1F, 0x2A, 0x7C, 0x8E, 0x01}};
const GUID CLSID_DirectPlay8Client = {0x3A1C2B11, 0x6E21, 0x4C4A, {0x9B, 0x0E, 0x5D, 0x1F, 0x2A, 0x7C, 0x8E, 0x01}};
const GUID CLSID_DirectPlay8Address = {0x3A1C2B12, 0x6E21, 0x4C4A, {0x9B, 0x0E, 0x5D, 0x1F, 0x2A, 0x7C, 0x8E, 0x01}};
const GUID CLSID_DP8SP_TCPIP = {0x3A1C2B13, 0x6E21, 0x4C4A, {0x9B, 0x0E, 0x5D, 0x1F, 0x2A, 0x7C, 0x8E, 0x01}};

namespace dplay8 {
namespace {

constexpr uint8_t kAppChannel = 0;
constexpr uint8_t kControlChannel = 1;
constexpr size_t kChannels = 2;
constexpr uint8_t kHello = 'H';
constexpr uint8_t kWelcome = 'W';
constexpr char kQueryMagic[8] = {'D', 'P', '8', 'E', 'N', 'U', 'M', 'Q'};
constexpr char kAnswerMagic[8] = {'D', 'P', '8', 'E', 'N', 'U', 'M', 'R'};
constexpr size_t kMaxNameChars = 256;
constexpr size_t kMaxAppData = 1024;
constexpr DWORD kDefaultRetryMs = 500;
constexpr DWORD kConnectTimeoutMs = 10000;
constexpr DWORD kCloseDrainMs = 300;
// A player the server dropped is let go when its connection has not closed
// by then.
constexpr ULONGLONG kLeavingTimeoutMs = 5000;
// Peers of a server beyond its players and its connections still joining:
// room for the players it is dropping.
constexpr size_t kLeavingRoom = 8;
// Why a side ends a connection (the data of ENet's disconnect).
enum : enet_uint32 { kLeaving = 1, kDestroyed = 2, kRefused = 3, kFull = 4, kClosing = 5 };

bool StartEnet()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = enet_initialize() == 0; });
    return ready;
}

// Little-endian writing and bounded reading.
void PutU16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
void PutGuid(std::vector<uint8_t>& out, const GUID& g)
{
    PutU32(out, g.Data1);
    PutU16(out, g.Data2);
    PutU16(out, g.Data3);
    out.insert(out.end(), g.Data4, g.Data4 + 8);
}
void PutName(std::vector<uint8_t>& out, const std::u16string& name)
{
    PutU16(out, uint32_t(name.size()));
    for (char16_t c : name)
        PutU16(out, c);
}

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : _data(data), _size(size) {}
    bool Bytes(void* out, size_t n)
    {
        if (n > _size - _pos)
            return false;
        std::memcpy(out, _data + _pos, n);
        _pos += n;
        return true;
    }
    bool U16(uint32_t* v)
    {
        uint8_t b[2];
        if (!Bytes(b, 2))
            return false;
        *v = uint32_t(b[0] | b[1] << 8);
        return true;
    }
    bool U32(uint32_t* v)
    {
        uint8_t b[4];
        if (!Bytes(b, 4))
            return false;
        *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }
    bool Guid(GUID* g)
    {
        uint32_t d1, d2, d3;
        if (!U32(&d1) || !U16(&d2) || !U16(&d3) || !Bytes(g->Data4, 8))
            return false;
        g->Data1 = d1;
        g->Data2 = uint16_t(d2);
        g->Data3 = uint16_t(d3);
        return true;
    }
    // A counted UTF-16 name of at most max units.
    bool Name(std::u16string* name, size_t max)
    {
        uint32_t n;
        if (!U16(&n) || n > max || size_t(n) * 2 > _size - _pos)
            return false;
        name->clear();
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t c = 0;
            U16(&c);
            name->push_back(char16_t(c));
        }
        return true;
    }
    bool AtEnd() const { return _pos == _size; }
    size_t Left() const { return _size - _pos; }

private:
    const uint8_t* _data;
    size_t _size;
    size_t _pos = 0;
};

const GUID kNoGuid = {};

// ENet's datagrams start with a big-endian header word: the receiving peer's
// index (ENET_PROTOCOL_MAXIMUM_PEER_ID: none), a session number and flags,
// then the sending time when the flag says so; then the commands, each
// headed by its number. A datagram for no peer whose first command is a
// whole CONNECT makes ENet take a peer for the request (a compressed one is
// dropped by ENet, which has no compressor here). connectId gets the
// request's identifier as ENet keeps it (in the datagram's byte order).
bool IsConnectRequest(const uint8_t* data, size_t size, enet_uint32* connectId)
{
    if (size < 2)
        return false;
    const uint32_t word = uint32_t(data[0]) << 8 | data[1];
    const uint32_t flags = word & ENET_PROTOCOL_HEADER_FLAG_MASK;
    if ((word & ~uint32_t(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK)) !=
            ENET_PROTOCOL_MAXIMUM_PEER_ID ||
        (flags & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED))
        return false;
    const size_t header = (flags & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader) : 2;
    if (size < header + sizeof(ENetProtocolConnect) ||
        (data[header] & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_CONNECT)
        return false;
    std::memcpy(connectId, data + header + offsetof(ENetProtocolConnect, connectID), sizeof *connectId);
    return true;
}

// How many enumeration answers a server may still send this second, to each
// address and in all. An address is noted only when it is answered, so the
// table holds at most the answers of one second.
class AnswerBudget {
public:
    bool Take(enet_uint32 host, ULONGLONG now)
    {
        if (now < _second || now - _second >= 1000) {
            _second = now;
            _total = 0;
            _bySource.clear();
        }
        if (_total >= DPN_ENUM_ANSWERS_PER_SECOND)
            return false;
        DWORD& answered = _bySource[host];
        if (answered >= DPN_ENUM_ANSWERS_PER_SOURCE)
            return false;
        ++answered;
        ++_total;
        return true;
    }

private:
    ULONGLONG _second = 0;
    DWORD _total = 0;
    std::unordered_map<enet_uint32, DWORD> _bySource;
};

std::u16string NameOf(const char16_t* text, size_t max)
{
    std::u16string name;
    for (size_t i = 0; text && text[i] && i < max; ++i)
        name.push_back(text[i]);
    return name;
}

bool SendControl(ENetPeer* peer, const std::vector<uint8_t>& bytes)
{
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (!packet)
        return false;
    if (enet_peer_send(peer, kControlChannel, packet) < 0) {
        enet_packet_destroy(packet);
        return false;
    }
    return true;
}

std::string DottedHost(enet_uint32 host)
{
    char text[64] = {};
    ENetAddress address{host, 0};
    if (enet_address_get_host_ip(&address, text, sizeof text) < 0)
        return "0.0.0.0";
    return text;
}

// A message waiting for room in ENet's reliable window.
struct Outgoing {
    ENetPacket* packet;
    ULONGLONG expires; // tick count; 0 never
};

bool IsGuaranteed(const ENetPacket* packet) { return (packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0; }

// One connection and the messages queued for it.
struct Link {
    DPNID id = 0;
    ENetPeer* peer = nullptr;
    bool joined = false;  // the handshake is done
    bool leaving = false; // the server dropped it
    DWORD destroyReason = 0;
    // Tick count of the connection (until it joins) or of its drop.
    ULONGLONG since = 0;
    std::u16string name;
    std::deque<Outgoing> queue;
    size_t queuedBytes = 0;
    size_t unguaranteed = 0;      // messages of the queue that may be dropped
    size_t unguaranteedBytes = 0; // and their size

    void DropQueue()
    {
        for (Outgoing& o : queue)
            enet_packet_destroy(o.packet);
        queue.clear();
        queuedBytes = 0;
        unguaranteed = unguaranteedBytes = 0;
    }
    // Queues a message within the queue's bounds: the oldest unguaranteed
    // messages make room first; an unguaranteed message that would not fit
    // beside the guaranteed ones is dropped, a guaranteed one is always
    // queued.
    void Enqueue(ENetPacket* packet, ULONGLONG expires)
    {
        const bool guaranteed = IsGuaranteed(packet);
        auto over = [&](size_t count, size_t bytes) {
            return count + 1 > DPN_SENDQUEUE_MAX_MESSAGES || bytes + packet->dataLength > DPN_SENDQUEUE_MAX_BYTES;
        };
        if (!guaranteed && over(queue.size() - unguaranteed, queuedBytes - unguaranteedBytes)) {
            enet_packet_destroy(packet);
            return;
        }
        for (auto it = queue.begin(); unguaranteed > 0 && over(queue.size(), queuedBytes) && it != queue.end();)
            it = IsGuaranteed(it->packet) ? std::next(it) : Erase(it);
        queue.push_back(Outgoing{packet, expires});
        queuedBytes += packet->dataLength;
        if (!guaranteed) {
            ++unguaranteed;
            unguaranteedBytes += packet->dataLength;
        }
    }
    // Hands queued messages to ENet while its reliable window has room; drops
    // the unguaranteed ones whose time ran out. A guaranteed message is never
    // dropped: the ones after it would arrive without it.
    void Feed(ULONGLONG now)
    {
        for (auto it = queue.begin(); it != queue.end();) {
            if (it->expires && now >= it->expires && !IsGuaranteed(it->packet))
                it = Erase(it);
            else
                ++it;
        }
        if (!peer || peer->state != ENET_PEER_STATE_CONNECTED || !enet_list_empty(&peer->outgoingCommands))
            return;
        size_t handed = 0;
        while (!queue.empty()) {
            Outgoing o = queue.front();
            const size_t inTransit = peer->reliableDataInTransit + handed;
            if (inTransit > 0 && inTransit + o.packet->dataLength > peer->windowSize)
                break;
            queue.pop_front();
            Forget(o.packet);
            handed += o.packet->dataLength;
            if (enet_peer_send(peer, kAppChannel, o.packet) < 0)
                enet_packet_destroy(o.packet);
        }
    }

private:
    // A message leaves the queue's counts.
    void Forget(const ENetPacket* packet)
    {
        queuedBytes -= packet->dataLength;
        if (!IsGuaranteed(packet)) {
            --unguaranteed;
            unguaranteedBytes -= packet->dataLength;
        }
    }
    std::deque<Outgoing>::iterator Erase(std::deque<Outgoing>::iterator it)
    {
        Forget(it->packet);
        enet_packet_destroy(it->packet);
        return queue.erase(it);
    }
};

// What the server and the client share: the ENet host, the transport thread,
// the handler and the receive buffers handed out.
class Endpoint {
public:
    virtual ~Endpoint() = default;

protected:
    // The handler calls collected under the lock and made after it.
    using Call = std::function<void()>;

    HRESULT InitializeEndpoint(void* npContext, PFNDPNMESSAGEHANDLER handler)
    {
        std::lock_guard lock(_mutex);
        if (!handler)
            return DPNERR_INVALIDPARAM;
        if (_handler)
            return DPNERR_ALREADYINITIALIZED;
        if (!StartEnet())
            return DPNERR_GENERIC;
        _context = npContext;
        _handler = handler;
        return S_OK;
    }

    void StartThread()
    {
        _stopping = false;
        _thread = std::thread([this] { Run(); });
    }
    void StopThread()
    {
        {
            std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _wake.notify_all();
        if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id())
            _thread.join();
    }

    // Runs ENet on the calling thread for up to the time, without handler
    // calls, until done says so (under the lock).
    template <class Done>
    void Drain(DWORD ms, Done done)
    {
        const ULONGLONG end = GetTickCount64() + ms;
        while (_host && !done() && GetTickCount64() < end) {
            ENetEvent event;
            while (enet_host_service(_host, &event, 0) > 0) {
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                    enet_packet_destroy(event.packet);
                else if (event.type == ENET_EVENT_TYPE_DISCONNECT)
                    OnDrainDisconnect(event.peer);
            }
            enet_host_flush(_host);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    virtual void OnDrainDisconnect(ENetPeer* peer) {}

    void DestroyHost()
    {
        if (_host) {
            enet_host_destroy(_host);
            _host = nullptr;
        }
        std::lock_guard lock(_bufferMutex);
        for (auto& [handle, packet] : _buffers)
            enet_packet_destroy(packet);
        _buffers.clear();
    }

    // Under the lock, on the transport thread: BeforeService before ENet is
    // serviced, OnEvent for each of its events, OnTick after them. The hook
    // hands OnConnectRequest the datagrams that ask for a connection (true:
    // ENet takes a peer for it; false: dropped) and OnRaw the others (true:
    // taken, not ENet's).
    virtual void BeforeService(ULONGLONG now) {}
    virtual void OnEvent(ENetEvent& event) = 0;
    virtual void OnTick(ULONGLONG now) = 0;
    virtual bool OnRaw(const ENetAddress& from, const uint8_t* npData, size_t size) = 0;
    virtual bool OnConnectRequest(const ENetAddress& from, enet_uint32 connectId) = 0;

    // A receive message for the handler; the packet is kept while the
    // handler holds it.
    void QueueReceive(DPNID sender, ENetPacket* packet)
    {
        DPNHANDLE handle;
        {
            std::lock_guard lock(_bufferMutex);
            handle = _nextBuffer++;
            if (_nextBuffer == 0)
                _nextBuffer = 1;
            _buffers[handle] = packet;
        }
        _calls.push_back([this, sender, packet, handle] {
            DPNMSG_RECEIVE message{sizeof(DPNMSG_RECEIVE), sender, nullptr, packet->data,
                                   static_cast<DWORD>(packet->dataLength), handle,
                                   IsGuaranteed(packet) ? DPNRECEIVE_GUARANTEED : 0};
            if (_handler(_context, DPN_MSGID_RECEIVE, &message) != DPNSUCCESS_PENDING)
                ReturnBufferHandle(handle);
        });
    }
    void QueueCreate(DPNID player)
    {
        _calls.push_back([this, player] {
            DPNMSG_CREATE_PLAYER message{sizeof(DPNMSG_CREATE_PLAYER), player, nullptr};
            _handler(_context, DPN_MSGID_CREATE_PLAYER, &message);
        });
    }
    void QueueDestroy(DPNID player, DWORD reason)
    {
        _calls.push_back([this, player, reason] {
            DPNMSG_DESTROY_PLAYER message{sizeof(DPNMSG_DESTROY_PLAYER), player, nullptr, reason};
            _handler(_context, DPN_MSGID_DESTROY_PLAYER, &message);
        });
    }
    void QueueTerminate(HRESULT result)
    {
        _calls.push_back([this, result] {
            DPNMSG_TERMINATE_SESSION message{sizeof(DPNMSG_TERMINATE_SESSION), result, nullptr, 0};
            _handler(_context, DPN_MSGID_TERMINATE_SESSION, &message);
        });
    }

    HRESULT ReturnBufferHandle(DPNHANDLE handle)
    {
        std::lock_guard lock(_bufferMutex);
        auto it = _buffers.find(handle);
        if (it == _buffers.end())
            return DPNERR_INVALIDHANDLE;
        enet_packet_destroy(it->second);
        _buffers.erase(it);
        return S_OK;
    }

    // One packet of the caller's buffers.
    static ENetPacket* MakePacket(const DPN_BUFFER_DESC* npBuffers, DWORD count, DWORD flags)
    {
        size_t total = 0;
        for (DWORD i = 0; i < count; ++i) {
            if (npBuffers[i].dwBufferSize && !npBuffers[i].pBufferData)
                return nullptr;
            total += npBuffers[i].dwBufferSize;
        }
        if (total == 0 || total > ENET_HOST_DEFAULT_MAXIMUM_PACKET_SIZE)
            return nullptr;
        ENetPacket* packet =
            enet_packet_create(nullptr, total, (flags & DPNSEND_GUARANTEED) ? ENET_PACKET_FLAG_RELIABLE : 0);
        if (!packet)
            return nullptr;
        size_t at = 0;
        for (DWORD i = 0; i < count; ++i) {
            if (npBuffers[i].dwBufferSize)
                std::memcpy(packet->data + at, npBuffers[i].pBufferData, npBuffers[i].dwBufferSize);
            at += npBuffers[i].dwBufferSize;
        }
        return packet;
    }
    static void Enqueue(Link& link, ENetPacket* packet, DWORD timeOutMs)
    {
        link.Enqueue(packet, timeOutMs ? GetTickCount64() + timeOutMs : 0);
    }

    void SetIntercept() { _host->intercept = &Endpoint::Intercept; }

    std::recursive_mutex _mutex;
    std::condition_variable_any _wake;
    ENetHost* _host = nullptr;
    void* _context = nullptr;
    PFNDPNMESSAGEHANDLER _handler = nullptr;
    std::vector<Call> _calls;
    DPNHANDLE _nextSend = 1;

private:
    static thread_local Endpoint* tServicing;

    static int ENET_CALLBACK Intercept(ENetHost* host, ENetEvent*)
    {
        if (!tServicing)
            return 0;
        enet_uint32 connectId = 0;
        if (IsConnectRequest(host->receivedData, host->receivedDataLength, &connectId))
            return tServicing->OnConnectRequest(host->receivedAddress, connectId) ? 0 : 1;
        return tServicing->OnRaw(host->receivedAddress, host->receivedData, host->receivedDataLength) ? 1 : 0;
    }

    void Run()
    {
        std::unique_lock lock(_mutex);
        while (!_stopping) {
            if (_host) {
                tServicing = this;
                BeforeService(GetTickCount64());
                ENetEvent event;
                for (int i = 0; i < 1000 && enet_host_service(_host, &event, 0) > 0; ++i)
                    OnEvent(event);
                OnTick(GetTickCount64());
                enet_host_flush(_host);
                tServicing = nullptr;
            }
            if (!_calls.empty()) {
                std::vector<Call> calls = std::move(_calls);
                _calls.clear();
                lock.unlock();
                for (Call& call : calls)
                    call();
                lock.lock();
                continue;
            }
            _wake.wait_for(lock, std::chrono::milliseconds(2));
        }
        // Calls not made: their receive buffers are freed with the host.
        _calls.clear();
    }

    std::thread _thread;
    bool _stopping = false;
    std::mutex _bufferMutex;
    std::unordered_map<DPNHANDLE, ENetPacket*> _buffers;
    DPNHANDLE _nextBuffer = 1;
};

thread_local Endpoint* Endpoint::tServicing = nullptr;

GUID NewInstanceGuid()
{
    std::random_device random;
    GUID g;
    g.Data1 = random();
    g.Data2 = uint16_t(random());
    g.Data3 = uint16_t((random() & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = uint8_t(random());
    g.Data4[0] = uint8_t((g.Data4[0] & 0x3F) | 0x80);
    return g;
}

// ---- the server ---------------------------------------------------------------------------------

class Server final : public RefCounted<IDirectPlay8Server>, public Endpoint {
public:
    ~Server() override { Close(0); }

    HRESULT Initialize(void* npContext, PFNDPNMESSAGEHANDLER handler, DWORD flags) override
    {
        return InitializeEndpoint(npContext, handler);
    }

    HRESULT Host(const DPN_APPLICATION_DESC* npDesc, IDirectPlay8Address** npDevices, DWORD deviceCount,
                 const void* npSecurity, const void* npCredentials, void* npPlayerContext, DWORD flags) override
    {
        if (!npDesc || !npDevices || deviceCount == 0 || !npDevices[0] ||
            npDesc->dwApplicationReservedDataSize > kMaxAppData ||
            (npDesc->dwApplicationReservedDataSize && !npDesc->pvApplicationReservedData))
            return DPNERR_INVALIDPARAM;
        std::unique_lock lock(_mutex);
        if (!_handler)
            return DPNERR_UNINITIALIZED;
        if (_host)
            return DPNERR_ALREADYINITIALIZED;
        std::string hostName;
        uint16_t port = 0;
        if (!ReadHostAndPort(npDevices[0], &hostName, &port))
            return DPNERR_ADDRESSING;
        ENetAddress address{ENET_HOST_ANY, port};
        if (!hostName.empty() && enet_address_set_host_ip(&address, hostName.c_str()) < 0)
            return DPNERR_ADDRESSING;
        _appGuid = npDesc->guidApplication;
        _instanceGuid = NewInstanceGuid();
        _maxPlayers = npDesc->dwMaxPlayers;
        _sessionName = NameOf(npDesc->pwszSessionName, kMaxNameChars);
        const uint8_t* data = static_cast<const uint8_t*>(npDesc->pvApplicationReservedData);
        _appData.assign(data, data + npDesc->dwApplicationReservedDataSize);
        // Room for the players, for the connections still joining (one more
        // than their bound: a new one arrives before the oldest makes way),
        // for the players being dropped and, apart from them, for the
        // requests still in ENet's handshake (as much of that as ENet's
        // bound of peers leaves to a session of very many players).
        const size_t joining = (_maxPlayers ? _maxPlayers : 64) + DPN_MAX_PENDING_CONNECTIONS + 1 + kLeavingRoom;
        const size_t bound = ENET_PROTOCOL_MAXIMUM_PEER_ID;
        const size_t peers = joining < bound ? std::min(joining + DPN_MAX_HALFOPEN_CONNECTIONS, bound) : joining;
        _host = enet_host_create(&address, peers, kChannels, 0, 0);
        if (!_host)
            return DPNERR_ADDRESSING;
        _halfOpen.assign(_host->peerCount, HalfOpen{});
        _requestPeers.reserve(_host->peerCount);
        _halfOpenOrder = 0;
        _nextHalfOpenCheck = 0;
        _unseenRoom = 0;
        _answers = AnswerBudget();
        SetIntercept();
        _hostId = _nextId++;
        QueueCreate(_hostId);
        StartThread();
        return S_OK;
    }

    HRESULT SendTo(DPNID player, const DPN_BUFFER_DESC* npBuffers, DWORD bufferCount, DWORD timeOutMs,
                   void* npContext, DPNHANDLE* npHandle, DWORD flags) override
    {
        if (!npBuffers || bufferCount == 0)
            return DPNERR_INVALIDPARAM;
        std::unique_lock lock(_mutex);
        if (!_host)
            return DPNERR_NOCONNECTION;
        const bool toAll = player == DPNID_ALL_PLAYERS_GROUP;
        bool found = toAll;
        if (toAll || player == _hostId) {
            found = true;
            if (player == _hostId || !(flags & DPNSEND_NOLOOPBACK)) {
                ENetPacket* packet = MakePacket(npBuffers, bufferCount, flags);
                if (!packet)
                    return DPNERR_INVALIDPARAM;
                QueueReceive(_hostId, packet);
            }
        }
        for (auto& [id, link] : _links) {
            if (!link.joined || link.leaving || (!toAll && id != player))
                continue;
            found = true;
            ENetPacket* packet = MakePacket(npBuffers, bufferCount, flags);
            if (!packet)
                return DPNERR_INVALIDPARAM;
            Enqueue(link, packet, timeOutMs);
        }
        if (!found)
            return DPNERR_INVALIDPLAYER;
        if (npHandle)
            *npHandle = _nextSend++;
        lock.unlock();
        _wake.notify_all();
        return DPNSUCCESS_PENDING;
    }

    HRESULT GetClientInfo(DPNID player, DPN_PLAYER_INFO* npInfo, DWORD* npSize, DWORD flags) override
    {
        if (!npSize)
            return DPNERR_INVALIDPARAM;
        std::lock_guard lock(_mutex);
        const Link* link = FindJoined(player);
        if (!link)
            return DPNERR_INVALIDPLAYER;
        const DWORD needed = static_cast<DWORD>(sizeof(DPN_PLAYER_INFO) + (link->name.size() + 1) * 2);
        if (!npInfo || *npSize < needed) {
            *npSize = needed;
            return DPNERR_BUFFERTOOSMALL;
        }
        char16_t* name = reinterpret_cast<char16_t*>(npInfo + 1);
        std::memcpy(name, link->name.c_str(), (link->name.size() + 1) * 2);
        *npInfo = DPN_PLAYER_INFO{sizeof(DPN_PLAYER_INFO), DPNINFO_NAME | DPNINFO_DATA, name, nullptr, 0, 0};
        *npSize = needed;
        return S_OK;
    }

    HRESULT DestroyClient(DPNID player, const void* npData, DWORD size, DWORD flags) override
    {
        std::unique_lock lock(_mutex);
        Link* link = FindJoined(player);
        if (!link || link->leaving)
            return DPNERR_INVALIDPLAYER;
        link->leaving = true;
        link->since = GetTickCount64();
        link->destroyReason = DPNDESTROYPLAYERREASON_HOSTDESTROYEDPLAYER;
        link->DropQueue();
        enet_peer_disconnect(link->peer, kDestroyed);
        lock.unlock();
        _wake.notify_all();
        return S_OK;
    }

    HRESULT GetSendQueueInfo(DPNID player, DWORD* npMessages, DWORD* npBytes, DWORD flags) override
    {
        std::lock_guard lock(_mutex);
        const Link* link = FindJoined(player);
        if (!link)
            return DPNERR_INVALIDPLAYER;
        if (npMessages)
            *npMessages = static_cast<DWORD>(link->queue.size());
        if (npBytes)
            *npBytes = static_cast<DWORD>(link->queuedBytes);
        return S_OK;
    }

    HRESULT ReturnBuffer(DPNHANDLE buffer, DWORD flags) override { return ReturnBufferHandle(buffer); }

    HRESULT CancelAsyncOperation(DPNHANDLE operation, DWORD flags) override
    {
        std::lock_guard lock(_mutex);
        if (flags & DPNCANCEL_SEND)
            for (auto& [id, link] : _links)
                link.DropQueue();
        return S_OK;
    }

    HRESULT GetLocalHostAddresses(IDirectPlay8Address** npAddresses, DWORD* npCount, DWORD flags) override
    {
        if (!npCount)
            return DPNERR_INVALIDPARAM;
        std::lock_guard lock(_mutex);
        if (!_host)
            return DPNERR_NOCONNECTION;
        if (!npAddresses || *npCount < 1) {
            *npCount = 1;
            return DPNERR_BUFFERTOOSMALL;
        }
        ENetAddress bound{};
        if (enet_socket_get_address(_host->socket, &bound) < 0)
            return DPNERR_GENERIC;
        npAddresses[0] = MakeIpAddress("127.0.0.1", bound.port);
        *npCount = 1;
        return npAddresses[0] ? S_OK : DPNERR_OUTOFMEMORY;
    }

    HRESULT Close(DWORD flags) override
    {
        StopThread();
        std::lock_guard lock(_mutex);
        if (_host) {
            for (auto& [id, link] : _links) {
                link.DropQueue();
                enet_peer_disconnect(link.peer, kClosing);
            }
            Drain(kCloseDrainMs, [this] { return _links.empty(); });
            for (auto& [id, link] : _links)
                enet_peer_reset(link.peer);
            _links.clear();
        }
        DestroyHost();
        _halfOpen.clear();
        _calls.clear();
        _handler = nullptr;
        return S_OK;
    }

private:
    // A request for a connection still in ENet's handshake (ENet answered
    // it, the peer has not acknowledged the answer), by its peer's index.
    struct HalfOpen {
        uint64_t order = 0; // when it came among the others; 0: no request
        ULONGLONG since = 0;
        enet_uint32 connectId = 0;
        ENetAddress address{};
    };
    // How often the requests' time-outs are looked at, and how many new
    // requests a full room makes way for at once.
    static constexpr ULONGLONG kHalfOpenCheckMs = 50;
    static constexpr size_t kHalfOpenBatch = DPN_MAX_HALFOPEN_CONNECTIONS / 16;

    // Looks at every peer: notes the requests ENet has taken since the last
    // look (as newer than every one noted before; ENet takes at most one a
    // datagram), drops the ones whose time is up and, when room is asked
    // for, the oldest, until the next kHalfOpenBatch requests fit in their
    // room and find free peers. Until the room that is left is used up, new
    // requests need no look: a flood costs one look in kHalfOpenBatch
    // requests.
    void LookAtHalfOpen(ULONGLONG now, bool makeRoom)
    {
        const size_t room = DPN_MAX_HALFOPEN_CONNECTIONS;
        _requestPeers.clear();
        size_t freePeers = 0;
        const uint64_t newer = ++_halfOpenOrder;
        for (size_t i = 0; i < _host->peerCount; ++i) {
            ENetPeer& peer = _host->peers[i];
            HalfOpen& request = _halfOpen[i];
            if (peer.state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT) {
                if (request.order)
                    request = HalfOpen{};
                freePeers += peer.state == ENET_PEER_STATE_DISCONNECTED;
                continue;
            }
            if (!request.order || request.connectId != peer.connectID || request.address.host != peer.address.host ||
                request.address.port != peer.address.port)
                request = HalfOpen{newer, now, peer.connectID, peer.address};
            if (now - request.since > DPN_HALFOPEN_TIMEOUT_MS) {
                enet_peer_reset(&peer);
                request = HalfOpen{};
                ++freePeers;
                continue;
            }
            _requestPeers.push_back(i);
        }
        size_t count = _requestPeers.size();
        if (makeRoom) {
            const size_t overRoom = count + kHalfOpenBatch > room ? count + kHalfOpenBatch - room : 0;
            const size_t tooFewFree = freePeers < kHalfOpenBatch ? kHalfOpenBatch - freePeers : 0;
            const size_t drop = std::min(std::max(overRoom, tooFewFree), count);
            if (drop > 0) {
                auto older = [this](size_t a, size_t b) { return _halfOpen[a].order < _halfOpen[b].order; };
                std::nth_element(_requestPeers.begin(), _requestPeers.begin() + ptrdiff_t(drop - 1),
                                 _requestPeers.end(), older);
                for (size_t k = 0; k < drop; ++k) {
                    enet_peer_reset(&_host->peers[_requestPeers[k]]);
                    _halfOpen[_requestPeers[k]] = HalfOpen{};
                }
                count -= drop;
                freePeers += drop;
            }
        }
        _unseenRoom = std::min(count < room ? room - count : 0, freePeers);
        _nextHalfOpenCheck = now + kHalfOpenCheckMs;
    }

    // Before ENet is serviced: a request whose time is up goes before ENet
    // could answer it once more.
    void BeforeService(ULONGLONG now) override
    {
        if (now >= _nextHalfOpenCheck)
            LookAtHalfOpen(now, false);
    }

    // A request keeps to the room of the requests: when what was left of it
    // at the last look is used up, the oldest make way.
    bool OnConnectRequest(const ENetAddress& from, enet_uint32 connectId) override
    {
        if (_unseenRoom == 0)
            LookAtHalfOpen(GetTickCount64(), true);
        if (_unseenRoom > 0)
            --_unseenRoom;
        return true;
    }

    Link* FindJoined(DPNID player)
    {
        auto it = _links.find(player);
        return it != _links.end() && it->second.joined ? &it->second : nullptr;
    }
    Link* LinkOf(ENetPeer* peer)
    {
        for (auto& [id, link] : _links)
            if (link.peer == peer)
                return &link;
        return nullptr;
    }
    size_t JoinedCount() const
    {
        size_t n = 0;
        for (const auto& [id, link] : _links)
            n += link.joined && !link.leaving;
        return n;
    }
    size_t PendingCount() const
    {
        size_t n = 0;
        for (const auto& [id, link] : _links)
            n += !link.joined;
        return n;
    }
    void DropOldestPending()
    {
        auto oldest = _links.end();
        for (auto it = _links.begin(); it != _links.end(); ++it)
            if (!it->second.joined && (oldest == _links.end() || it->second.since < oldest->second.since))
                oldest = it;
        if (oldest != _links.end())
            DropNow(oldest);
    }
    // Ends a connection at once (no disconnect event follows); a player is
    // reported gone.
    std::map<DPNID, Link>::iterator DropNow(std::map<DPNID, Link>::iterator it)
    {
        Link& link = it->second;
        if (link.joined)
            QueueDestroy(link.id, link.destroyReason ? link.destroyReason : DPNDESTROYPLAYERREASON_CONNECTIONLOST);
        link.DropQueue();
        enet_peer_disconnect_now(link.peer, link.joined ? kDestroyed : kRefused);
        return _links.erase(it);
    }

    void OnDrainDisconnect(ENetPeer* peer) override
    {
        for (auto it = _links.begin(); it != _links.end(); ++it)
            if (it->second.peer == peer) {
                _links.erase(it);
                return;
            }
    }

    void OnEvent(ENetEvent& event) override
    {
        switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT: {
            // Connections still joining keep to their own room: the oldest
            // makes way for the new one.
            if (PendingCount() >= DPN_MAX_PENDING_CONNECTIONS)
                DropOldestPending();
            Link link;
            link.id = _nextId++;
            if (_nextId == DPNID_ALL_PLAYERS_GROUP)
                _nextId = 1;
            link.peer = event.peer;
            link.since = GetTickCount64();
            _links.emplace(link.id, std::move(link));
            break;
        }
        case ENET_EVENT_TYPE_RECEIVE: {
            Link* link = LinkOf(event.peer);
            if (!link || link->leaving || event.packet->dataLength == 0) {
                enet_packet_destroy(event.packet);
            } else if (event.channelID == kControlChannel) {
                if (!link->joined)
                    OnHello(*link, event.packet->data, event.packet->dataLength);
                enet_packet_destroy(event.packet);
            } else if (!link->joined) {
                enet_packet_destroy(event.packet);
            } else {
                QueueReceive(link->id, event.packet);
            }
            break;
        }
        case ENET_EVENT_TYPE_DISCONNECT: {
            Link* link = LinkOf(event.peer);
            if (!link)
                break;
            if (link->joined) {
                DWORD reason = link->destroyReason;
                if (!reason)
                    reason = event.data == kLeaving ? DPNDESTROYPLAYERREASON_NORMAL
                                                    : DPNDESTROYPLAYERREASON_CONNECTIONLOST;
                QueueDestroy(link->id, reason);
            }
            link->DropQueue();
            _links.erase(link->id);
            break;
        }
        default:
            break;
        }
    }

    void OnHello(Link& link, const uint8_t* npData, size_t size)
    {
        Reader in(npData, size);
        uint8_t type = 0;
        GUID app{}, instance{};
        std::u16string name;
        if (!in.Bytes(&type, 1) || type != kHello || !in.Guid(&app) || !in.Guid(&instance) ||
            !in.Name(&name, kMaxNameChars) || !in.AtEnd() || !(app == _appGuid) ||
            !(instance == kNoGuid || instance == _instanceGuid)) {
            link.leaving = true;
            enet_peer_disconnect(link.peer, kRefused);
            return;
        }
        // The host player counts as one of the session's players.
        if (_maxPlayers && JoinedCount() + 1 >= _maxPlayers) {
            link.leaving = true;
            enet_peer_disconnect(link.peer, kFull);
            return;
        }
        std::vector<uint8_t> welcome{kWelcome};
        PutU32(welcome, link.id);
        PutU32(welcome, _hostId);
        if (!SendControl(link.peer, welcome)) {
            link.leaving = true;
            enet_peer_disconnect(link.peer, kRefused);
            return;
        }
        link.name = std::move(name);
        link.joined = true;
        QueueCreate(link.id);
    }

    void OnTick(ULONGLONG now) override
    {
        for (auto it = _links.begin(); it != _links.end();) {
            Link& link = it->second;
            // A connection that said no valid hello in time, and a dropped
            // player whose connection does not close, are ended.
            const ULONGLONG age = now > link.since ? now - link.since : 0;
            const bool overdue = !link.joined ? age > DPN_HELLO_TIMEOUT_MS : link.leaving && age > kLeavingTimeoutMs;
            if (overdue) {
                it = DropNow(it);
                continue;
            }
            link.Feed(now);
            ++it;
        }
    }

    bool OnRaw(const ENetAddress& from, const uint8_t* npData, size_t size) override
    {
        if (size < sizeof kQueryMagic || std::memcmp(npData, kQueryMagic, sizeof kQueryMagic) != 0)
            return false;
        Reader in(npData + sizeof kQueryMagic, size - sizeof kQueryMagic);
        GUID app{};
        if (!in.Guid(&app) || !in.AtEnd() || !(app == _appGuid) || !_answers.Take(from.host, GetTickCount64()))
            return true;
        std::vector<uint8_t> answer(kAnswerMagic, kAnswerMagic + sizeof kAnswerMagic);
        PutGuid(answer, _appGuid);
        PutGuid(answer, _instanceGuid);
        PutU32(answer, _maxPlayers);
        PutU32(answer, static_cast<uint32_t>(JoinedCount() + 1));
        PutU16(answer, static_cast<uint32_t>(_appData.size()));
        answer.insert(answer.end(), _appData.begin(), _appData.end());
        PutName(answer, _sessionName);
        ENetBuffer buffer{answer.data(), answer.size()};
        enet_socket_send(_host->socket, &from, &buffer, 1);
        return true;
    }

    GUID _appGuid{};
    GUID _instanceGuid{};
    DWORD _maxPlayers = 0;
    std::u16string _sessionName;
    std::vector<uint8_t> _appData;
    DPNID _hostId = 0;
    DPNID _nextId = 0x100;
    std::map<DPNID, Link> _links;
    std::vector<HalfOpen> _halfOpen;
    std::vector<size_t> _requestPeers; // of the last look
    uint64_t _halfOpenOrder = 0;
    ULONGLONG _nextHalfOpenCheck = 0;
    size_t _unseenRoom = 0; // new requests that fit without a look
    AnswerBudget _answers;
};

// ---- the client ---------------------------------------------------------------------------------

class Client final : public RefCounted<IDirectPlay8Client>, public Endpoint {
public:
    ~Client() override { Close(0); }

    HRESULT Initialize(void* npContext, PFNDPNMESSAGEHANDLER handler, DWORD flags) override
    {
        return InitializeEndpoint(npContext, handler);
    }

    HRESULT SetClientInfo(const DPN_PLAYER_INFO* npInfo, void* npContext, DPNHANDLE* npHandle, DWORD flags) override
    {
        if (!npInfo)
            return DPNERR_INVALIDPARAM;
        std::lock_guard lock(_mutex);
        if (npInfo->dwInfoFlags & DPNINFO_NAME)
            _name = NameOf(npInfo->pwszName, kMaxNameChars);
        return S_OK;
    }

    HRESULT EnumHosts(const DPN_APPLICATION_DESC* npDesc, IDirectPlay8Address* npHost, IDirectPlay8Address* npDevice,
                      const void* npUserData, DWORD userDataSize, DWORD count, DWORD retryMs, DWORD timeOutMs,
                      void* npContext, DPNHANDLE* npHandle, DWORD flags) override
    {
        if (!npDesc || !npHost || !npDevice)
            return DPNERR_INVALIDPARAM;
        std::unique_lock lock(_mutex);
        if (!_handler)
            return DPNERR_UNINITIALIZED;
        std::string hostName;
        uint16_t port = 0;
        if (!ReadHostAndPort(npHost, &hostName, &port))
            return DPNERR_ADDRESSING;
        ENetAddress target{ENET_HOST_BROADCAST, port ? port : DPN_DEFAULT_PORT};
        if (!hostName.empty() && enet_address_set_host(&target, hostName.c_str()) < 0)
            return DPNERR_ADDRESSING;
        const HRESULT made = MakeHost(npDevice);
        if (FAILED(made))
            return made;
        if (hostName.empty())
            enet_socket_set_option(_host->socket, ENET_SOCKOPT_BROADCAST, 1);
        npDevice->Duplicate(&_enumDevice);
        _enum.active = true;
        _enum.appGuid = npDesc->guidApplication;
        _enum.target = target;
        _enum.left = count;
        _enum.retryMs = retryMs ? retryMs : kDefaultRetryMs;
        _enum.next = 0;
        _enum.end = timeOutMs ? GetTickCount64() + timeOutMs : 0;
        _enum.handle = _nextSend++;
        if (npHandle)
            *npHandle = _enum.handle;
        lock.unlock();
        _wake.notify_all();
        return DPNSUCCESS_PENDING;
    }

    HRESULT CancelAsyncOperation(DPNHANDLE operation, DWORD flags) override
    {
        std::lock_guard lock(_mutex);
        if ((flags & DPNCANCEL_ENUM) || (operation && operation == _enum.handle))
            _enum.active = false;
        if (flags & DPNCANCEL_SEND)
            _link.DropQueue();
        return S_OK;
    }

    HRESULT Connect(const DPN_APPLICATION_DESC* npDesc, IDirectPlay8Address* npHost, IDirectPlay8Address* npDevice,
                    const void* npSecurity, const void* npCredentials, const void* npData, DWORD dataSize,
                    void* npContext, DPNHANDLE* npHandle, DWORD flags) override
    {
        if (!npDesc || !npHost || !npDevice || !(flags & DPNCONNECT_SYNC))
            return DPNERR_INVALIDPARAM;
        std::unique_lock lock(_mutex);
        if (!_handler)
            return DPNERR_UNINITIALIZED;
        if (_state != kIdle)
            return DPNERR_ALREADYINITIALIZED;
        std::string hostName;
        uint16_t port = 0;
        if (!ReadHostAndPort(npHost, &hostName, &port) || hostName.empty())
            return DPNERR_ADDRESSING;
        ENetAddress target{0, port ? port : DPN_DEFAULT_PORT};
        if (enet_address_set_host(&target, hostName.c_str()) < 0)
            return DPNERR_ADDRESSING;
        const HRESULT made = MakeHost(npDevice);
        if (FAILED(made))
            return made;
        _appGuid = npDesc->guidApplication;
        _instanceGuid = npDesc->guidInstance;
        _link = Link();
        _link.peer = enet_host_connect(_host, &target, kChannels, 0);
        if (!_link.peer)
            return DPNERR_NOCONNECTION;
        _state = kConnecting;
        _connectResult = DPNERR_TIMEDOUT;
        _wake.notify_all();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
        while (_state == kConnecting && std::chrono::steady_clock::now() < deadline)
            _wake.wait_until(lock, deadline);
        if (_state == kConnecting) {
            enet_peer_reset(_link.peer);
            _link = Link();
            _state = kIdle;
        }
        if (_state != kConnected) {
            _state = kIdle;
            return _connectResult;
        }
        return S_OK;
    }

    HRESULT Send(const DPN_BUFFER_DESC* npBuffers, DWORD bufferCount, DWORD timeOutMs, void* npContext,
                 DPNHANDLE* npHandle, DWORD flags) override
    {
        if (!npBuffers || bufferCount == 0)
            return DPNERR_INVALIDPARAM;
        std::unique_lock lock(_mutex);
        if (_state != kConnected)
            return DPNERR_NOCONNECTION;
        ENetPacket* packet = MakePacket(npBuffers, bufferCount, flags);
        if (!packet)
            return DPNERR_INVALIDPARAM;
        Enqueue(_link, packet, timeOutMs);
        if (npHandle)
            *npHandle = _nextSend++;
        lock.unlock();
        _wake.notify_all();
        return DPNSUCCESS_PENDING;
    }

    HRESULT GetSendQueueInfo(DWORD* npMessages, DWORD* npBytes, DWORD flags) override
    {
        std::lock_guard lock(_mutex);
        if (_state != kConnected)
            return DPNERR_NOCONNECTION;
        if (npMessages)
            *npMessages = static_cast<DWORD>(_link.queue.size());
        if (npBytes)
            *npBytes = static_cast<DWORD>(_link.queuedBytes);
        return S_OK;
    }

    HRESULT ReturnBuffer(DPNHANDLE buffer, DWORD flags) override { return ReturnBufferHandle(buffer); }

    HRESULT Close(DWORD flags) override
    {
        StopThread();
        std::lock_guard lock(_mutex);
        if (_host && _link.peer) {
            _link.DropQueue();
            if (_state == kConnected) {
                enet_peer_disconnect(_link.peer, kLeaving);
                Drain(kCloseDrainMs, [this] { return _link.peer == nullptr; });
            }
            if (_link.peer)
                enet_peer_reset(_link.peer);
        }
        _link = Link();
        _state = kIdle;
        _enum.active = false;
        _enumDevice.Reset();
        _device.Reset();
        DestroyHost();
        _calls.clear();
        _handler = nullptr;
        return S_OK;
    }

private:
    enum State { kIdle, kConnecting, kConnected };

    HRESULT MakeHost(IDirectPlay8Address* npDevice)
    {
        if (_host)
            return S_OK;
        std::string hostName;
        uint16_t port = 0;
        if (!ReadHostAndPort(npDevice, &hostName, &port))
            return DPNERR_ADDRESSING;
        ENetAddress local{ENET_HOST_ANY, port};
        if (!hostName.empty() && enet_address_set_host_ip(&local, hostName.c_str()) < 0)
            return DPNERR_ADDRESSING;
        _host = enet_host_create(&local, 1, kChannels, 0, 0);
        if (!_host)
            return DPNERR_ADDRESSING;
        npDevice->Duplicate(&_device);
        SetIntercept();
        StartThread();
        return S_OK;
    }

    void OnDrainDisconnect(ENetPeer* peer) override
    {
        if (peer == _link.peer)
            _link.peer = nullptr;
    }

    // A client takes no connections: a request to its port would take the
    // one peer its own connection needs.
    bool OnConnectRequest(const ENetAddress& from, enet_uint32 connectId) override { return false; }

    void OnEvent(ENetEvent& event) override
    {
        if (event.peer != _link.peer) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
            return;
        }
        switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT: {
            std::vector<uint8_t> hello{kHello};
            PutGuid(hello, _appGuid);
            PutGuid(hello, _instanceGuid);
            PutName(hello, _name);
            if (!SendControl(event.peer, hello)) {
                enet_peer_reset(event.peer);
                Finish(DPNERR_NOCONNECTION);
            }
            break;
        }
        case ENET_EVENT_TYPE_RECEIVE:
            if (event.channelID == kControlChannel) {
                Reader in(event.packet->data, event.packet->dataLength);
                uint8_t type = 0;
                uint32_t self = 0, hostId = 0;
                if (_state == kConnecting && in.Bytes(&type, 1) && type == kWelcome && in.U32(&self) &&
                    in.U32(&hostId) && in.AtEnd()) {
                    _link.id = self;
                    _link.joined = true;
                    _hostId = hostId;
                    _state = kConnected;
                    _connectResult = S_OK;
                    _wake.notify_all();
                }
                enet_packet_destroy(event.packet);
            } else if (_state == kConnected && event.packet->dataLength > 0) {
                QueueReceive(_hostId, event.packet);
            } else {
                enet_packet_destroy(event.packet);
            }
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            _link.DropQueue();
            _link.peer = nullptr;
            if (_state == kConnecting) {
                Finish(event.data == kFull      ? DPNERR_SESSIONFULL
                       : event.data == kRefused ? DPNERR_HOSTREJECTEDCONNECTION
                                                : DPNERR_NOCONNECTION);
            } else if (_state == kConnected) {
                _state = kIdle;
                QueueTerminate(event.data == kDestroyed || event.data == kClosing ? DPNERR_HOSTTERMINATEDSESSION
                                                                                  : DPNERR_CONNECTIONLOST);
            }
            break;
        default:
            break;
        }
    }

    void Finish(HRESULT result)
    {
        _link.peer = nullptr;
        _state = kIdle;
        _connectResult = result;
        _wake.notify_all();
    }

    void OnTick(ULONGLONG now) override
    {
        if (_enum.active) {
            if ((_enum.end && now >= _enum.end)) {
                _enum.active = false;
            } else if (now >= _enum.next) {
                std::vector<uint8_t> query(kQueryMagic, kQueryMagic + sizeof kQueryMagic);
                PutGuid(query, _enum.appGuid);
                ENetBuffer buffer{query.data(), query.size()};
                enet_socket_send(_host->socket, &_enum.target, &buffer, 1);
                _enum.sentAt = now;
                _enum.next = now + _enum.retryMs;
                if (_enum.left && --_enum.left == 0)
                    _enum.end = now + _enum.retryMs; // answers to the last query still count
            }
        }
        _link.Feed(now);
    }

    bool OnRaw(const ENetAddress& from, const uint8_t* npData, size_t size) override
    {
        if (size < sizeof kAnswerMagic || std::memcmp(npData, kAnswerMagic, sizeof kAnswerMagic) != 0)
            return false;
        if (!_enum.active)
            return true;
        Reader in(npData + sizeof kAnswerMagic, size - sizeof kAnswerMagic);
        GUID app{}, instance{};
        uint32_t maxPlayers = 0, players = 0, dataSize = 0;
        if (!in.Guid(&app) || !in.Guid(&instance) || !in.U32(&maxPlayers) || !in.U32(&players) ||
            !in.U16(&dataSize) || dataSize > kMaxAppData || dataSize > in.Left())
            return true;
        auto data = std::make_shared<std::vector<uint8_t>>(dataSize);
        in.Bytes(data->data(), dataSize);
        auto name = std::make_shared<std::u16string>();
        if (!in.Name(name.get(), kMaxNameChars) || !in.AtEnd() || !(app == _enum.appGuid))
            return true;
        IDirectPlay8Address* sender = MakeIpAddress(DottedHost(from.host), from.port);
        IDirectPlay8Address* device = nullptr;
        if (!sender || !_enumDevice || FAILED(_enumDevice->Duplicate(&device))) {
            if (sender)
                sender->Release();
            return true;
        }
        const DWORD latency = static_cast<DWORD>(GetTickCount64() - _enum.sentAt);
        _calls.push_back([this, sender, device, data, name, app, instance, maxPlayers, players, latency] {
            DPN_APPLICATION_DESC desc{};
            desc.dwSize = sizeof desc;
            desc.dwFlags = DPNSESSION_CLIENT_SERVER;
            desc.guidInstance = instance;
            desc.guidApplication = app;
            desc.dwMaxPlayers = maxPlayers;
            desc.dwCurrentPlayers = players;
            desc.pwszSessionName = name->data();
            desc.pvApplicationReservedData = data->empty() ? nullptr : data->data();
            desc.dwApplicationReservedDataSize = static_cast<DWORD>(data->size());
            DPNMSG_ENUM_HOSTS_RESPONSE message{sizeof message, sender, device, &desc, nullptr, 0, nullptr, latency};
            _handler(_context, DPN_MSGID_ENUM_HOSTS_RESPONSE, &message);
            sender->Release();
            device->Release();
        });
        return true;
    }

    struct Enumeration {
        bool active = false;
        GUID appGuid{};
        ENetAddress target{};
        DWORD left = 0; // queries still to send; 0 forever
        DWORD retryMs = kDefaultRetryMs;
        ULONGLONG next = 0;
        ULONGLONG end = 0; // 0 never
        ULONGLONG sentAt = 0;
        DPNHANDLE handle = 0;
    };

    State _state = kIdle;
    HRESULT _connectResult = S_OK;
    std::u16string _name;
    GUID _appGuid{};
    GUID _instanceGuid{};
    DPNID _hostId = 0;
    Link _link;
    Enumeration _enum;
    ComPtr<IDirectPlay8Address> _device;
    ComPtr<IDirectPlay8Address> _enumDevice;
};

} // namespace

IDirectPlay8Server* NewServer() { return new (std::nothrow) Server; }
IDirectPlay8Client* NewClient() { return new (std::nothrow) Client; }

} // namespace dplay8

HRESULT DirectPlay8Create(const GUID& classId, void** npObject)
{
    if (!npObject)
        return E_POINTER;
    *npObject = nullptr;
    if (classId == CLSID_DirectPlay8Server)
        *npObject = dplay8::NewServer();
    else if (classId == CLSID_DirectPlay8Client)
        *npObject = dplay8::NewClient();
    else if (classId == CLSID_DirectPlay8Address)
        *npObject = dplay8::NewAddress();
    else
        return E_NOINTERFACE;
    return *npObject ? S_OK : E_OUTOFMEMORY;
}
