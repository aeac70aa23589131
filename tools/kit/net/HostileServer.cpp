#include "tools/kit/net/HostileServer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "net/NetworkLinks.h"
#include "net/NetworkMessage.h"
#include "net/NetworkSession.h"
#include "net/state/WorldState.h"
#include "net/state/WorldStateLinks.h"
#include "rules/PlayerSlot.h"
#include "tools/kit/net/ClientFloods.h"
#include "tools/kit/net/ServerFloods.h"

namespace kit {
namespace {

constexpr int kClientSlot = 1;
// The beings of the speeds flood: their slots and how many.
constexpr int kFirstBeing = 40;
constexpr int kBeings = 40;
// Flood items in one message at most, and sent in one step at most.
constexpr uint64_t kPerMessage = 400;
constexpr uint64_t kMaxBurst = 4000;

int64_t Microseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The server's side of the game as the session sees it: player slots, a
// level by name, clocks; nothing that a being or a world would need.
class HostileServer::Links final : public NetworkLinks {
public:
    explicit Links(std::string level) : _level(std::move(level)) {}

    int64_t FrameTime() override { return Microseconds() - _start; }
    int64_t LiveTime() override { return FrameTime(); }
    int64_t RealTime() override { return FrameTime(); }
    void SetGameTime(int64_t) override {}
    PlayerSlot* Player(int slot) override { return slot >= 0 && slot < 16 ? &_players[slot] : nullptr; }
    int LocalPlayerSlot() override { return 0; }
    void SetLocalPlayer(int) override {}
    int AddPlayer(int slot) override
    {
        for (int i = 0; i < 16 && slot == -1; ++i)
            if (!_players[i].active)
                slot = i;
        if (slot < 0 || slot >= 16)
            return -1;
        // Its lists stay: a slot is not copied over.
        PlayerSlot& player = _players[slot];
        player.active = 1;
        player.newPlayerFlag = 1;
        player.levelSlot = -1;
        player.beingIndex = -1;
        player.connectionState = 0;
        player.updates.RemoveRange(0, player.updates.count);
        player.itemChanges.RemoveRange(0, player.itemChanges.count);
        return slot;
    }
    void RemovePlayer(int slot, int, int) override
    {
        if (PlayerSlot* p = Player(slot))
            p->active = 0;
    }
    void ResetPlayerView(int) override {}
    bool SetPlayerBeing(int slot, int being) override
    {
        _players[slot].beingIndex = being;
        return true;
    }
    uint8_t GameType() override { return 1; }
    void SetGameType(uint8_t) override {}
    int32_t Fame() override { return 0; }
    void SetFame(int32_t) override {}
    void SetDeviceReady() override {}
    void ShowErrorBox(const char*) override {}
    bool PumpWindowEvents() override { return true; }
    void Log(const char*) override {}
    const char* LevelName(int levelSlot) override { return levelSlot == 0 ? _level.c_str() : nullptr; }
    void UnloadLevel(int, int) override {}
    int LoadLevel(const char*, int) override { return 0; }
    void SetCurrentLevel(int) override {}
    bool GetServerCharacterCentre(int* npLevelSlot, int* npX, int* npY) override
    {
        *npLevelSlot = 0;
        *npX = 1000;
        *npY = 1000;
        return true;
    }
    void PlaceBeing(int, int, int, int) override {}
    bool GetPlayerBeing(int slot, int* npLevelSlot, int* npBeing) override
    {
        if (_players[slot].beingIndex < 0)
            return false;
        *npLevelSlot = 0;
        *npBeing = _players[slot].beingIndex;
        return true;
    }
    bool CreatePlayerBeing(int, const char*, int slot) override
    {
        _players[slot].beingIndex = slot;
        return true;
    }

private:
    std::string _level;
    PlayerSlot _players[16];
    int64_t _start = Microseconds();
};

bool HostileServer::ParseFlood(const std::string& text, ServerFlood* npFlood)
{
    const struct {
        const char* name;
        ServerFlood flood;
    } kinds[] = {{"areas", ServerFlood::kAreas},
                 {"speeds", ServerFlood::kSpeeds},
                 {"projectiles", ServerFlood::kProjectiles},
                 {"levels", ServerFlood::kLevels},
                 {"names", ServerFlood::kNames},
                 {"leaders", ServerFlood::kLeaders},
                 {"leaders-kept", ServerFlood::kLeadersKept},
                 {"effects", ServerFlood::kEffects},
                 {"effects-few", ServerFlood::kEffectsFew},
                 {"sounds", ServerFlood::kSounds},
                 {"sound-missing", ServerFlood::kSoundMissing},
                 {"sound-repeat", ServerFlood::kSoundRepeat}};
    for (const auto& kind : kinds)
        if (text == kind.name) {
            *npFlood = kind.flood;
            return true;
        }
    return false;
}

bool HostileServer::ParseFlood(const std::string& text, Options* npOptions)
{
    if (ParseFlood(text, &npOptions->flood))
        return true;
    if (!serverfloods::FindFlood(text))
        return false;
    npOptions->flood = ServerFlood::kRecords;
    npOptions->records = text;
    return true;
}

HostileServer::HostileServer(const Options& options) : _options(options), _links(new Links(options.level))
{
    _session = new NetworkSession(_links);
    _links->AddPlayer(0);
    _links->Player(0)->levelSlot = 0;
    _links->Player(0)->connectionState = NetworkSession::kPlaying;
    if (!_session->Init(true) || !_session->SetServiceProvider())
        return;
    const char16_t loopback[] = u"127.0.0.1";
    _session->deviceAddress->AddComponent(DPNA_KEY_HOSTNAME, loopback, sizeof loopback, DPNA_DATATYPE_STRING);
    if (!_session->SetPort(options.port) || !_session->SetPlayerName("Hostile") ||
        !_session->Host("TestSession", 16))
        return;
    IDirectPlay8Address* bound = nullptr;
    DWORD count = 1;
    if (_session->dpServer->GetLocalHostAddresses(&bound, &count, 0) != S_OK)
        return;
    DWORD value = 0, size = sizeof value, type = 0;
    bound->GetComponentByName(DPNA_KEY_PORT, &value, &size, &type);
    bound->Release();
    _port = uint16_t(value);
    _last = std::chrono::steady_clock::now();
}

HostileServer::~HostileServer()
{
    if (_session)
        _session->Close();
    delete _session;
}

bool HostileServer::Send(const std::vector<uint8_t>& message, bool guaranteed, uint64_t items, uint32_t timeOutMs)
{
    const PlayerSlot* client = _links->Player(kClientSlot);
    // A flood message (items) goes out as a harmless one of its size.
    const std::vector<uint8_t> harmless =
        _options.harmless && items ? serverfloods::Harmless(_time += 1000, message.size()) : std::vector<uint8_t>();
    const std::vector<uint8_t>& out = harmless.empty() ? message : harmless;
    const bool sent = client && client->active &&
                      _session->SendTo(client->networkId, out.data(), uint32_t(out.size()), timeOutMs,
                                       guaranteed ? DPNSEND_GUARANTEED : 0);
    (sent ? _sent : _refused) += items;
    return sent;
}

void HostileServer::Step()
{
    if (!Ready())
        return;
    _session->ProcessEvents(false);
    _session->AdvanceConnections();
    _session->Update();
    const PlayerSlot* client = _links->Player(kClientSlot);
    if (!client || !client->active) {
        _flooding = _beingsAdded = _clientSetUp = false;
        return;
    }
    // The client asked for its being: it has loaded the level.
    if (!_flooding && client->connectionState >= NetworkSession::kBeingCreated) {
        _flooding = true;
        _credit = 0;
        _last = std::chrono::steady_clock::now();
    }
    if (!_flooding)
        return;
    const auto now = std::chrono::steady_clock::now();
    _credit = std::min(_credit + std::chrono::duration<double>(now - _last).count() * _options.rate, double(kMaxBurst));
    _last = now;
    const uint64_t count = uint64_t(_credit);
    _credit -= double(count);
    for (uint64_t done = 0; done < count; done += kPerMessage)
        Flood(std::min(kPerMessage, count - done));
}

void HostileServer::Flood(uint64_t count)
{
    if (_options.flood == ServerFlood::kNames && _missingLevelSent)
        return;
    if (_options.flood == ServerFlood::kRecords) {
        for (uint64_t i = 0; i < count; ++i)
            RecordsFlood();
        return;
    }
    if (_options.flood >= ServerFlood::kLeaders) {
        for (uint64_t i = 0; i < count; ++i)
            ClientFlood();
        return;
    }
    if (_options.flood == ServerFlood::kLevels) {
        for (uint64_t i = 0; i < count; ++i) {
            MessageWriter m(3); // the level to load
            m.AnsiText(_options.level.c_str());
            Send(m.bytes, true, 1);
        }
        return;
    }
    MessageWriter m(worldstate::kMessageType);
    m.I64(_time += 1000);
    switch (_options.flood) {
    case ServerFlood::kAreas:
        for (uint64_t i = 0; i < count; ++i, ++_nextId) {
            // Three points in the map's far corner, as an update of kind 0.
            m.U8(worldstate::kQueuedUpdate).U8(0).U8(2).I32(40 + 3 * 10);
            m.I32(int32_t(_nextId)).I32(0).I32(-1);
            for (int f = 0; f < 6; ++f)
                m.I32(0);
            m.I32(3);
            m.I32(9000).I32(9000).U16(0).I32(9010).I32(9000).U16(0).I32(9000).I32(9010).U16(0);
        }
        break;
    case ServerFlood::kSpeeds: {
        if (!_beingsAdded) {
            m.U8(worldstate::kBeingsAdded);
            for (int b = kFirstBeing; b < kFirstBeing + kBeings; ++b)
                m.I16(int16_t(b)).U8(0).AnsiText(_options.beingType.c_str());
            m.I16(-1);
            _beingsAdded = true;
        }
        m.U8(worldstate::kBeingStates);
        for (uint64_t i = 0; i < count; ++i) {
            // Each being's ratio goes to 0 and back to 1.
            const int being = kFirstBeing + int((_nextId / 2) % kBeings);
            const float ratio = _nextId++ % 2 ? 1.0f : 0.0f;
            uint32_t bits = 0;
            std::memcpy(&bits, &ratio, 4);
            m.I16(int16_t(being)).U8(0).U8(1).U8(uint8_t(worldstate::kStatusFlags));
            m.I32(0).I32(int32_t(bits)).U16(0).U8(0xFF);              // time, ratio, state 0, no input
            m.U16(uint16_t(1000 + 30 * (being - kFirstBeing))).U16(1000); // where it stands
            m.U8(0).U8(0).U8(0xFF).U8(0).U8(0);                     // no move, no queued input
        }
        m.I16(-1);
        break;
    }
    case ServerFlood::kProjectiles:
        m.U8(worldstate::kProjectiles);
        for (uint64_t i = 0; i < count; ++i)
            m.I64(int64_t(_nextId++)).I32(0).I32(-1).AnsiText("fireball").I64(0).I32(0).I32(0).I32(0).I32(0);
        m.I64(-1);
        break;
    case ServerFlood::kNames:
        m.U8(worldstate::kProjectiles);
        for (uint64_t i = 0; i < count; ++i) {
            // "fire" and the number in letters: a name like no other.
            std::string name = "fire";
            for (uint64_t n = _nextId; n; n /= 26)
                name += char('a' + n % 26);
            m.I64(int64_t(_nextId++)).I32(0).I32(-1).AnsiText((name + ".pro").c_str()).I64(0).I32(0).I32(0).I32(0).I32(0);
        }
        m.I64(-1);
        break;
    case ServerFlood::kLevels: break;
    default: return;
    }
    Send(m.bytes, false, count);
    if (_options.flood == ServerFlood::kNames && _sent >= kNamesBeforeLevel) {
        // Right after the names, the level the client does not have (again
        // after the next names while the transport has no room for it),
        // kept however long the names before it take to reach the client.
        MessageWriter level(3);
        level.AnsiText(kMissingLevel);
        _missingLevelSent = Send(level.bytes, true, 0, 0);
    }
}

void HostileServer::ClientFlood()
{
    namespace floods = clientfloods;
    const uint64_t n = _nextId++;
    switch (_options.flood) {
    case ServerFlood::kLeaders:
    case ServerFlood::kLeadersKept: {
        if (!_clientSetUp)
            _clientSetUp = Send(floods::AddSquires(_time += 1000), true, 0);
        const bool in = _options.flood == ServerFlood::kLeadersKept || n % 2 == 0;
        Send(floods::SquireLeaders(_time += 1000, in ? uint8_t(kClientSlot) : floods::kOutOfParty), true, 1);
        break;
    }
    case ServerFlood::kEffects:
    case ServerFlood::kEffectsFew: {
        if (!_clientSetUp)
            _clientSetUp = Send(floods::ClientBeing(_time += 1000, _options.beingType), true, 0);
        const int count = _options.flood == ServerFlood::kEffectsFew ? floods::kFewEffects
                          : n % 2 == 0                               ? floods::kManyEffects
                                                                     : 0;
        Send(floods::Effects(_time += 1000, count), true, 1);
        break;
    }
    case ServerFlood::kSounds:
        Send(floods::PlaySound("Environment\\missing" + std::to_string(n)), true, 1);
        break;
    case ServerFlood::kSoundMissing:
        Send(floods::PlaySound("Environment\\missing"), true, 1);
        break;
    case ServerFlood::kSoundRepeat:
        Send(floods::PlaySound(floods::kExistingSound), true, 1);
        break;
    default: break;
    }
}

void HostileServer::RecordsFlood()
{
    namespace floods = serverfloods;
    const floods::Flood* flood = floods::FindFlood(_options.records);
    if (!flood)
        return;
    static const floods::Targets targets = floods::DemoTargets();
    if (!_clientSetUp) {
        _clientSetUp = Send(floods::ClientBeing(_time += 1000, targets), true, 0);
        if (_clientSetUp && flood->setUp)
            _clientSetUp = Send(flood->setUp(_time += 1000, targets), true, 0);
    }
    Send(flood->message(_time += 1000, _nextId++, targets), true, 1);
}

} // namespace kit
