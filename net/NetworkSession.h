// The network session of the cooperative and deathmatch games: hosting,
// joining and the traffic between the players.
//
// One process is the server and plays in player slot 0; the others are
// clients. The transport's threads only add host answers to the host list
// and push events into a queue of 1000 records; everything else runs on the
// main thread: ProcessEvents handles the queued events, AdvanceConnections
// moves every joining player through its connection states, and Update
// drops silent players (server) or sends keep-alives (client). Silence is
// measured on the real clock; the stamps of messages, pings and pongs are
// game times.
//
// Hostile peers: the queue's room for received messages is shared fairly
// among the senders, so that a flooding sender loses only its own messages
// (and is dropped when it keeps doing so); every message received, kept or
// not, keeps its sender from timing out; a client whose guaranteed messages
// pile up because it does not take them in is dropped; what the world queues
// for a client that is still joining stays bounded however long it joins;
// a client reads the world states of a pass together, so that what a server
// names again and again in them costs the game one change a pass.
//
// Every message is one transport message: a type byte 0..30 and a packed
// little-endian payload. Each handler reads its message through a bounded
// reader and ignores a message shorter than its layout.
//
// There is no authentication: anybody who reaches the server's port may join.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/CriticalSection.h"
#include "foundation/LockedRingBuffer.h"
#include "platform/dplay8/DPlay8.h"

class NetworkLinks;
struct PlayerSlot;
class MessageReader;
class MessageWriter;
namespace worldstate {
struct Received;
}

// One transport notification as it crosses to the main thread.
struct NetworkEvent {
    DWORD id;            // DPN_MSGID_*
    DWORD player;        // the player, or the result code of a terminate event
    BYTE* data;          // receive only
    DWORD sizeOrReason;  // receive: the data's size; destroy: the reason
    DPNHANDLE buffer;    // receive only
};

// A session found by host enumeration.
struct HostEntry {
    char name[100] = {};
    GUID instance{};
    IDirectPlay8Address* host = nullptr;
    IDirectPlay8Address* device = nullptr;
    uint8_t gameType = 0;
};

class NetworkSession {
public:
    static constexpr uint32_t kEventCapacity = 1000;
    // Records kept free for create, destroy and terminate events.
    static constexpr uint32_t kReservedEvents = 100;
    // The records received messages may take. Each sender may have at most
    // its share waiting: the room divided by one more than the number of
    // players the transport announced (the spare share is a newcomer's), so
    // that the others' messages always find room.
    static constexpr uint32_t kReceiveRoom = kEventCapacity - kReservedEvents;
    // What unguaranteed messages may take of a sender's share: the rest is
    // kept for its guaranteed ones, so that however many unguaranteed
    // messages a sender sends, its guaranteed ones still find room. A
    // guaranteed message that finds none breaks the sender's ordered
    // stream: its connection ends (a client's session, a server's player).
    static constexpr uint32_t UnguaranteedRoom(uint32_t room) { return room - room / 4; }
    // A player whose messages were refused for its share in this many passes
    // in a row is dropped.
    static constexpr uint32_t kFloodPasses = 25;
    // What one player may make the server pass on to every other player in
    // any second of the real clock: chat lines and name changes. Past that
    // they are refused (not shown, not passed on), and a player with this
    // many refused within one second is dropped: the flooder goes, and the
    // players who take in what the game sends stay.
    static constexpr int kChatLinesPerSecond = 10;
    static constexpr int kNameChangesPerSecond = 2;
    static constexpr uint32_t kRelayFloodLimit = 50;
    // The largest game time (microseconds) a server sends in a pong: about
    // 285 years.
    static constexpr int64_t kMaxClockTime = int64_t(1) << 53;
    // A client that syncing its clock has waited this long (microseconds)
    // for a pong pings again: pongs are not guaranteed.
    static constexpr int64_t kPingRetry = 1000000;
    static constexpr int kMessageTypes = 31;
    static constexpr int kLevelNameSize = 256;
    // Time-outs and keep-alive periods (microseconds of the real clock: a
    // player whose game clock stands, in a menu for one, stays joined).
    static constexpr int64_t kPlayingTimeout = 30000000;
    static constexpr int64_t kJoiningTimeout = 120000000;
    static constexpr int64_t kPlayingKeepAlive = 5000000;
    static constexpr int64_t kJoiningKeepAlive = 20000000;
    // Connection states.
    enum : uint8_t {
        kJustAdded = 0,
        kTimeSync = 1,
        kLevelNameSent = 2,
        kBeingCreated = 3,
        kFirstStateSent = 4,
        kStateApplied = 5,
        kPlacedStateSent = 6,
        kReady = 7,
        kPlaying = 9,
    };
    // Update flag of a player slot: its fame is to be sent.
    static constexpr uint32_t kFameUpdate = 4;
    // The item changes, and the updates, a player still joining may have
    // waiting for it once its view is sent (only the world states of its
    // joining and of its play take them): past either, it is dropped. An
    // honest client answers long before the busiest world queues that many.
    static constexpr uint32_t kJoiningQueueLimit = 16384;

    // Links to the game: null for the application's running game.
    explicit NetworkSession(NetworkLinks* npLinks = nullptr);
    ~NetworkSession();
    NetworkSession(const NetworkSession&) = delete;
    NetworkSession& operator=(const NetworkSession&) = delete;

    // ---- setting up
    bool Init(bool isServer);
    bool SetServiceProvider();
    // Server: the port of the device address (0 removes it). Client: the
    // port the search and the connection go to (0: the transport's default).
    bool SetPort(uint16_t port);
    bool SetPlayerName(const char* npName);
    bool Host(const char* npSessionName, int maxPlayers);
    // Null: searches the local network.
    bool EnumHosts(const char* npHostName);
    void CancelHostEnumeration();
    void ClearHosts();
    bool Connect();
    void Stop();
    // Ends the session; nothing when none runs.
    void Close();
    // Client: waits (pumping window events) until a host answers, the time
    // runs out or the process is asked to end; true when a host answered.
    // *npQuit, when given, tells whether the process's end stopped the wait.
    bool WaitForHost(uint32_t limitMs, bool* npQuit = nullptr);

    // The transport's message handler.
    static HRESULT MessageCallback(void* npContext, DWORD messageId, void* npMessage);

    // ---- the per-pass steps of a running game; false ends the game's pass
    bool ProcessEvents(bool discard);
    bool AdvanceConnections();
    bool Update();

    // ---- sending
    bool Send(const void* npData, uint32_t size, uint32_t timeOutMs, uint32_t flags);
    bool SendTo(DPNID player, const void* npData, uint32_t size, uint32_t timeOutMs, uint32_t flags);
    // Drops a client's connection.
    HRESULT DestroyClient(uint32_t networkId);
    // Messages waiting for the player; 0 when unknown.
    uint32_t GetSendQueueLength(int playerSlot);
    // The messages a sender may have waiting in the event queue now.
    uint32_t ReceiveShare();
    // The received messages waiting in the event queue now.
    uint32_t ReceivesWaiting();
    // The real clock that measures the players' silence (microseconds).
    int64_t RealTime();

    // Message 0 about a slot to a player (0: to all).
    bool SendAddPlayer(DPNID to, int playerSlot);
    // Tells everybody that a player left (message 1).
    bool SendPlayerRemoved(uint32_t networkId, int32_t reason);
    // Message 2 to a joining player.
    bool SendSlotAssigned(int playerSlot);
    // Message 3: the level the player's client is to load.
    bool SendLevelName(int playerSlot, const char* npLevelName);
    bool SendReady();
    bool SendPing();
    bool SendPong(DPNID to);
    bool SendKeepAlive();
    bool SendFame(int playerSlot);
    // The world-state snapshot of a mode for a player (message 6).
    bool SendWorldState(int playerSlot, int mode);

    // ---- the game messages (false when the message could not be sent)
    // Client requests of the local player.
    bool SendMovementRequest(int kind, int value, int x, int y, uint8_t flags);
    // Message 10: the request kind 0..7 with its input flags; the player's
    // attack and run modes, its being's running state and its spell or skill
    // selection are added here.
    bool SendActionRequest(int kind, uint32_t flags, int mouseMode, int32_t a, int32_t b, int32_t c,
                           const char* npText);
    // The level the player picked on the world map the server showed it
    // (message 10 of kind 8, guaranteed).
    bool SendMapTravelRequest(const char* npLevelName);
    bool SendPartyCommand(int command, int32_t target);
    bool SendCastRequest(int being, int spell, int32_t target, int x, int y);
    bool SendShootRequest(int being, int32_t target, int x, int y);
    bool SendQuickWeaponsRequest(int set);
    // A client asks the server to open or close its panel (message 22).
    bool SendPanelRequest(int kind, int32_t target);
    bool SendUseItemRequest(int32_t place, int32_t index, int32_t target, int32_t x, int32_t y);
    // A client tells the server which being its player estimates (message
    // 26; -1 none).
    bool SendEstimateTarget(int32_t being);
    bool SendDestroyItemRequest(int kind, int32_t place, int32_t index);
    bool SendSpendPointsRequest(int32_t attribute, int32_t skill, int32_t amount);
    bool SendConfirmPointsRequest();
    // Server notices to a remote player's client.
    bool SendDialogueStarted(int playerSlot, int32_t partner);
    bool SendDialogueAnswers(int playerSlot, int listId, const uint8_t* npIds, const char16_t* const* npTexts,
                             int count, int visible);
    bool SendDialogueEnded(int playerSlot);
    bool SendQuickWeapons(int playerSlot, int set);
    // A server tells a player's client that its panel changed (message 21).
    bool SendPlayerPanel(int playerSlot, int kind, int32_t target, int32_t param);
    // A server tells a player's client to play an interface sound (message 23).
    bool SendPlaySound(int playerSlot, const char* npSound, double gain, double dx, double dy, double extra);
    bool SendConsoleMessage(int playerSlot, int colourKind, const char16_t* npText);
    // Message 28: a spell or a skill (by its number) the server put into one
    // of the player's belt slots.
    bool SendBeltSlotRequest(int playerSlot, int beltSlot, int spell);
    // A server tells a player's client to change to the level (message 3).
    bool SendLevelChange(int playerSlot, const char* npLevelName);
    // A server tells a player's client to open its world map: its being
    // reached a way onto it (a queued update of the world state).
    bool SendWorldMap(int playerSlot);
    // Message 19: a server sends the author's line to every other client, a
    // client its own line to the server; true on success.
    bool SendChatText(int playerSlot, const char16_t* npLine);
    // Messages from peers that were dropped: the wrong direction, malformed
    // or naming what the sender may not act on.
    uint32_t droppedMessages = 0;

    // ---- state
    bool running = false; // a session is hosted or joined
    bool server = false;  // this process hosts it
    IDirectPlay8Server* dpServer = nullptr;
    IDirectPlay8Client* dpClient = nullptr;
    IDirectPlay8Address* deviceAddress = nullptr;
    IDirectPlay8Address* hostAddress = nullptr;
    int64_t pingSentAt = 0;
    uint32_t goodPings = 0;
    int32_t chosenHost = -1;
    DPNHANDLE enumHandle = 0;
    uint16_t hostPort = 0; // client: the port searched and joined
    uint32_t hostWaitMs = 30000; // client: how long StartNetworkSession waits for a host
    LockedRingBuffer<kEventCapacity, NetworkEvent>* events = nullptr;
    std::vector<uint8_t> worldState;
    char levelName[kLevelNameSize] = {};
    CriticalSection hostLock;
    std::vector<HostEntry> hosts; // under hostLock

private:
    using Handler = bool (NetworkSession::*)(int slot, MessageReader& message);
    // The handlers of the types each side takes; null: dropped.
    static const Handler kServerHandlers[kMessageTypes];
    static const Handler kClientHandlers[kMessageTypes];

    NetworkLinks& Links() { return *_links; }
    // The active slot of a player id; -1 none.
    int SlotOfId(DPNID id);
    void ReturnEventBuffer(NetworkEvent& event);
    bool PushEvent(const NetworkEvent& event, bool guaranteed = false);
    void OnHostAnswer(const DPNMSG_ENUM_HOSTS_RESPONSE& answer);
    void OnCreatePlayer(DPNID id);
    bool Dispatch(int slot, const uint8_t* npData, uint32_t size);

    // Message handlers: the slot is the sender's (server) or the local one
    // (client); false only when the pass must end.
    bool OnAddPlayer(int slot, MessageReader& message);
    bool OnRemovePlayer(int slot, MessageReader& message);
    bool OnSlotAssigned(int slot, MessageReader& message);
    bool OnLevelName(int slot, MessageReader& message);
    bool OnReady(int slot, MessageReader& message);
    bool OnPing(int slot, MessageReader& message);
    bool OnPong(int slot, MessageReader& message);
    bool OnServerPlayerName(int slot, MessageReader& message);
    bool OnClientPlayerName(int slot, MessageReader& message);
    bool OnKeepAlive(int slot, MessageReader& message);
    bool OnFame(int slot, MessageReader& message);
    // The messages the players exchange in the game.
    bool OnCharacterType(int slot, MessageReader& message);
    bool OnWorldState(int slot, MessageReader& message);
    // A client's world states of one run of the pass, taken together; then
    // what each whole one advances of the joining.
    void ApplyWorldStates();
    void ApplyWorldStates(int slot, std::vector<worldstate::Received>& messages);
    std::vector<NetworkEvent> _pendingStates;
    bool OnMovementRequest(int slot, MessageReader& message);
    bool HandleActionRequest(int slot, MessageReader& message);
    bool OnDialogue(int slot, MessageReader& message);
    bool OnPartyCommand(int slot, MessageReader& message);
    bool OnCastRequest(int slot, MessageReader& message);
    bool OnShootRequest(int slot, MessageReader& message);
    bool OnChatLine(int slot, MessageReader& message);
    bool OnQuickWeapons(int slot, MessageReader& message);
    bool OnPlayerPanel(int slot, MessageReader& message);
    bool OnPanelRequest(int slot, MessageReader& message);
    bool OnPlaySound(int slot, MessageReader& message);
    bool OnUseItemRequest(int slot, MessageReader& message);
    bool OnConsoleMessage(int slot, MessageReader& message);
    bool OnEstimateTarget(int slot, MessageReader& message);
    bool OnDestroyItemRequest(int slot, MessageReader& message);
    bool OnBeltSlot(int slot, MessageReader& message);
    bool OnSpendPoints(int slot, MessageReader& message);
    bool OnConfirmPoints(int slot, MessageReader& message);

    // Counts and logs a message that is ignored; true (the pass goes on).
    bool Drop(int slot, uint8_t type, const char* npWhy);
    // The sender's being and level for a request; false (dropped) without.
    bool RequestContext(int slot, uint8_t type, int* npLevelSlot, int* npBeing);
    // A server's message to a remote player's client.
    bool SendToPlayer(int playerSlot, const MessageWriter& message, uint32_t flags);
    // A client's message to the server.
    bool SendToServer(const MessageWriter& message, uint32_t flags);

    bool SendPlayerName(DPNID to, DPNID about, const char* npName);

    std::unique_ptr<NetworkLinks> _links;
    // Between message 2 and the ready message of a client.
    bool _timeSyncing = false;
    // Under _countLock, between the transport's threads and the main
    // thread: the receive events waiting in the queue, in all and by sender;
    // the players the transport announced; the senders heard from since the
    // last pass, with the number of their messages refused for their share.
    std::mutex _countLock;
    uint32_t _receivesQueued = 0;
    std::unordered_map<DPNID, uint32_t> _receivesBySender;
    std::unordered_set<DPNID> _senders;
    std::unordered_map<DPNID, uint32_t> _heard;
    // The senders a guaranteed message of which found no room, and whether
    // their connection was ended for it: every later message of theirs is
    // refused until the transport says they are gone.
    std::unordered_map<DPNID, bool> _broken;
    // Main thread: the passes in a row in which a sender was refused.
    std::unordered_map<DPNID, uint32_t> _floodPasses;
    uint32_t ShareLocked() const { return kReceiveRoom / (uint32_t(_senders.size()) + 1); }
    // Refreshes the senders heard from and drops the ones that keep flooding
    // or broke their stream; false when that ended a client's session.
    bool CheckSenders();
    // Drops the clients that do not take in their guaranteed messages.
    void CheckBacklogs();
    // Keeps what waits for a player that is still joining within its bound.
    void BoundJoiningQueues(int slot, PlayerSlot& player);

    // Main thread, server: the chat lines and name changes of each player
    // slot passed on to the others lately, and the ones refused. A player
    // joining counts as having had its fill in the second before, so that
    // one who joins again and again gets nothing passed on by that.
    struct RelayBudget {
        int64_t chat[kChatLinesPerSecond] = {}; // real times of the last ones passed on, oldest at chatNext
        int64_t names[kNameChangesPerSecond] = {};
        int chatNext = 0;
        int namesNext = 0;
        int64_t refusedSince = 0; // the second the refused ones are counted in
        uint32_t refused = 0;
        // Every place taken at the time given, nothing refused.
        void Reset(int64_t since);
    };
    RelayBudget _relays[16];
    // True when the player may have one more chat line (or name change)
    // passed on now; otherwise the message is refused, and a player that
    // keeps on is dropped.
    bool WithinRelayBound(int slot, bool chat);
};

// The default port of a session.
constexpr uint16_t kDefaultNetworkPort = 100;
// The game's application GUID: hosts, searches and connections name it.
extern const GUID kNetworkApplicationGuid;

// Starts the application's session from the start configuration: a server
// hosts on net_port, a client searches 127.0.0.1 (local), net_address or the
// local network on net_port and joins the first host that answers. Makes the
// session when there is none; false when it cannot start.
bool StartNetworkSession(NetworkSession*& session, bool isServer, bool localClient);
