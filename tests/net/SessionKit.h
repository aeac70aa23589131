// A server and a client session in one process over 127.0.0.1, each with
// its own player slots and a clock the test sets; the requests and notices
// a game receives are recorded as text.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "net/NetworkLinks.h"
#include "net/NetworkMessage.h"
#include "net/NetworkSession.h"
#include "rules/PlayerSlot.h"

namespace nettest {

struct Removal {
    int slot, notify, reason;
    bool operator==(const Removal&) const = default;
};

// The player slots and clock of one game.
class FakeGame : public NetworkLinks {
public:
    explicit FakeGame(NetworkSession** npSession) : session(npSession) {}

    int64_t FrameTime() override { return frame; }
    int64_t LiveTime() override { return frame + liveAhead; }
    int64_t RealTime() override { return real; }
    void SessionEnded() override { ++sessionEnds; }
    void SetGameTime(int64_t time) override { frame = time; }
    PlayerSlot* Player(int slot) override { return slot >= 0 && slot < 16 ? &players[slot] : nullptr; }
    int LocalPlayerSlot() override { return local; }
    void SetLocalPlayer(int slot) override { local = slot; }
    int AddPlayer(int slot) override
    {
        if (slot == -1) {
            for (int i = 0; i < 16 && slot == -1; ++i)
                if (!players[i].active)
                    slot = i;
            if (slot == -1)
                return -1;
        } else {
            RemovePlayer(slot, 0, 0);
        }
        players[slot].active = 1;
        players[slot].levelSlot = -1;
        players[slot].newPlayerFlag = 1;
        players[slot].name[0] = 0;
        return slot;
    }
    void RemovePlayer(int slot, int notify, int reason) override
    {
        if (!players[slot].active)
            return;
        NetworkSession* s = *session;
        if (s->running && s->server && slot != local) {
            if (notify & 1)
                s->DestroyClient(players[slot].networkId);
            if (notify & 2)
                s->SendPlayerRemoved(players[slot].networkId, reason);
        }
        removals.push_back({slot, notify, reason});
        players[slot].active = 0;
    }
    void ResetPlayerView(int slot) override { viewResets.push_back(slot); }
    bool SetPlayerBeing(int slot, int being) override
    {
        players[slot].beingIndex = being;
        return true;
    }
    uint8_t GameType() override { return gameType; }
    void SetGameType(uint8_t type) override { gameType = type; }
    int32_t Fame() override { return fame; }
    void SetFame(int32_t value) override { fame = value; }
    void SetDeviceReady() override { deviceReady = true; }
    void ShowErrorBox(const char* npMessage) override { errors.push_back(npMessage); }
    bool PumpWindowEvents() override
    {
        ++pumps;
        return !quitAfterPumps || pumps < quitAfterPumps;
    }
    void Log(const char* npLine) override { log.push_back(npLine); }
    const char* LevelName(int levelSlot) override
    {
        return levelSlot == 0 && !level.empty() ? level.c_str() : nullptr;
    }
    void UnloadLevel(int levelSlot, int flags) override
    {
        if (levelSlot == 0)
            level.clear();
    }
    int LoadLevel(const char* npName, int flags) override
    {
        loads.push_back(npName);
        if (failLoads)
            return -1;
        level = npName;
        return 0;
    }
    void SetCurrentLevel(int levelSlot) override
    {
        if (PlayerSlot* p = Player(local))
            p->levelSlot = levelSlot;
    }
    bool GetServerCharacterCentre(int* npLevelSlot, int* npX, int* npY) override
    {
        *npLevelSlot = 0;
        *npX = 640;
        *npY = 480;
        return hasCharacter;
    }
    void PlaceBeing(int levelSlot, int being, int x, int y) override { placed.emplace_back(being, x, y); }
    bool GetPlayerBeing(int slot, int* npLevelSlot, int* npBeing) override
    {
        if (players[slot].beingIndex < 0)
            return false;
        *npLevelSlot = players[slot].levelSlot;
        *npBeing = players[slot].beingIndex;
        return true;
    }
    bool CreatePlayerBeing(int levelSlot, const char* npCharType, int slot) override
    {
        made.emplace_back(levelSlot, npCharType, slot);
        return makeBeings;
    }
    void ProcessChatLine(int author, const char16_t* npText) override { chat.emplace_back(author, npText); }
    WorldStateLinks* WorldState() override { return world; }

    // ---- the requests and notices that reach the game, recorded
    void RequestWalkTo(int levelSlot, int slot, int x, int y, uint32_t flags) override
    {
        Record("RequestWalkTo", levelSlot, slot, x, y, flags);
    }
    void ChooseDialogueAnswer(int levelSlot, int slot, int answer, int listId, uint32_t flags) override
    {
        Record("ChooseDialogueAnswer", levelSlot, slot, answer, listId, flags);
    }
    void HandleItemMove(int levelSlot, int slot, int mouseMode, const char* npArea, int cellX, int cellY,
                        uint32_t flags) override
    {
        Record("HandleItemMove", levelSlot, slot, mouseMode, npArea, cellX, cellY, flags);
    }
    const char* TravelByWorldMap(int slot, const char* npLevelName) override
    {
        Record("TravelByWorldMap", slot, npLevelName);
        return travelRefusal;
    }
    void SelectQuickWeapons(int slot, int set) override { Record("SelectQuickWeapons", slot, set); }
    void UseItem(int levelSlot, int being, int place, int index) override
    {
        Record("UseItem", levelSlot, being, place, index);
    }
    void DestroyItem(int slot, int sourceKind, int place, int index) override
    {
        Record("DestroyItem", slot, sourceKind, place, index);
    }
    void SpendPoints(int slot, int attribute, int skill, int amount) override
    {
        Record("SpendPoints", slot, attribute, skill, amount);
    }
    void ConfirmPointSpending(int slot) override { Record("ConfirmPointSpending", slot); }
    void AssignSpellToBelt(int slot, int beltSlot, int spell) override
    {
        Record("AssignSpellToBelt", slot, beltSlot, spell);
    }
    void AssignSkillToBelt(int slot, int beltSlot, int skill) override
    {
        Record("AssignSkillToBelt", slot, beltSlot, skill);
    }
    void LinkConversationPartners(int slot, int32_t partner) override
    {
        Record("LinkConversationPartners", slot, partner);
    }
    void ShowDialogueAnswers(int slot, int listId, const std::vector<uint8_t>& ids,
                             const std::vector<std::u16string>& texts, int visible) override
    {
        std::string pairs;
        for (size_t i = 0; i < ids.size() && i < texts.size(); ++i) {
            pairs += std::to_string(ids[i]) + ":";
            for (char16_t c : texts[i])
                pairs.push_back(c < 128 ? char(c) : '?');
            pairs += ";";
        }
        Record("ShowDialogueAnswers", slot, listId, pairs, visible);
    }
    void EndConversation(int slot) override { Record("EndConversation", slot); }

    template <typename... Args>
    void Record(const char* npName, Args... args)
    {
        std::string line = npName;
        ((line += " " + ToText(args)), ...);
        calls.push_back(line);
    }
    static std::string ToText(const std::string& s) { return s; }
    static std::string ToText(const char* s) { return s; }
    template <typename T>
    static std::string ToText(T v)
    {
        return std::to_string(v);
    }

    NetworkSession** session;
    WorldStateLinks* world = nullptr;
    PlayerSlot players[16];
    int local = -1;
    int64_t frame = 0;
    int64_t liveAhead = 0;
    int64_t real = 0; // the real clock, apart from the game's
    int sessionEnds = 0;
    uint8_t gameType = 1;
    int32_t fame = 0;
    bool deviceReady = false;
    bool failLoads = false;
    bool hasCharacter = true;
    bool makeBeings = true;
    // What TravelByWorldMap answers: null, the pick is taken.
    const char* travelRefusal = nullptr;
    int pumps = 0;
    int quitAfterPumps = 0; // the pump that finds the process asked to end; 0 none
    std::string level;
    std::vector<std::string> loads, errors, log;
    std::vector<Removal> removals;
    std::vector<int> viewResets;
    std::vector<std::tuple<int, int, int>> placed;
    std::vector<std::tuple<int, std::string, int>> made;
    std::vector<std::pair<int, std::u16string>> chat;
    std::vector<std::string> calls;
};

// One game with its session.
struct Side {
    NetworkSession* session = nullptr;
    FakeGame* game = new FakeGame(&session);
    Side() { session = new NetworkSession(game); }
    ~Side() { delete session; }
    PlayerSlot& Slot(int i) { return game->players[i]; }
};

// Hosts the session on a free port of 127.0.0.1; false when it cannot.
inline bool HostOnLoopback(NetworkSession& session, uint16_t* npPort)
{
    if (!session.Init(true) || !session.SetServiceProvider())
        return false;
    const char16_t loopback[] = u"127.0.0.1";
    session.deviceAddress->AddComponent(DPNA_KEY_HOSTNAME, loopback, sizeof loopback, DPNA_DATATYPE_STRING);
    if (!session.SetPort(0) || !session.SetPlayerName("Host") || !session.Host("TestSession", 16))
        return false;
    IDirectPlay8Address* bound = nullptr;
    DWORD count = 1;
    if (session.dpServer->GetLocalHostAddresses(&bound, &count, 0) != S_OK)
        return false;
    DWORD value = 0, size = sizeof value, type = 0;
    bound->GetComponentByName(DPNA_KEY_PORT, &value, &size, &type);
    bound->Release();
    *npPort = uint16_t(value);
    return true;
}

// A server on a free loopback port, its own player in slot 0 on level
// "village", and the clients that join it.
class LoopbackPair {
public:
    // Hosts the session; false when it cannot.
    bool Start()
    {
        host.game->local = 0;
        host.game->AddPlayer(0);
        host.Slot(0).levelSlot = 0;
        host.Slot(0).connectionState = 9;
        host.game->level = "village";
        host.game->fame = 1234;
        return HostOnLoopback(*host.session, &port);
    }

    // Searches 127.0.0.1 and joins; the client's game has no player yet.
    bool Join(Side& client, const char* npName = "Guest")
    {
        if (!client.session->Init(false) || !client.session->SetServiceProvider() ||
            !client.session->SetPlayerName(npName) || !client.session->SetPort(port) ||
            !client.session->EnumHosts("127.0.0.1") || !client.session->WaitForHost(5000))
            return false;
        client.session->chosenHost = 0;
        return client.session->Connect();
    }

    // Runs the passes of both games until the condition holds. A loaded
    // machine may take long (the clock sync, for one, starts over whenever a
    // round trip comes out far slower than the others), so the limit is wide:
    // it only ends a run that will never get there.
    bool Pump(const std::function<bool()>& done, Side* other = nullptr, int ms = 60000)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::milliseconds(ms);
        auto lastRetry = start;
        while (std::chrono::steady_clock::now() < end) {
            for (Side* side : {&host, &client, other}) {
                if (!side || !side->session->events)
                    continue;
                side->session->ProcessEvents(false);
                side->session->AdvanceConnections();
                side->session->Update();
            }
            if (done())
                return true;
            if (std::chrono::steady_clock::now() - lastRetry > std::chrono::milliseconds(200)) {
                lastRetry = std::chrono::steady_clock::now();
                for (Side* side : {&client, other})
                    if (side && side->session->events)
                        LetAPingRetryComeDue(*side);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // A pong is not guaranteed: a busy link drops it, and a client's clock
    // sync asks again once its live clock has run a retry period. These
    // games' clocks stand still, so a clock sync that waits long is given
    // that period for one pass; the ping it sends counts as sent now.
    static void LetAPingRetryComeDue(Side& side)
    {
        const PlayerSlot* local = side.game->Player(side.game->local);
        if (side.session->server || !local || local->connectionState != NetworkSession::kTimeSync)
            return;
        const int64_t sentAt = side.session->pingSentAt;
        side.game->liveAhead += NetworkSession::kPingRetry + 1;
        side.session->Update();
        side.game->liveAhead -= NetworkSession::kPingRetry + 1;
        if (side.session->pingSentAt != sentAt)
            side.session->pingSentAt = side.game->LiveTime();
    }

    // Joins and waits until the server has made the client's being and
    // sent the first world state.
    bool JoinToFirstState()
    {
        return Join(client) && Pump([&] {
                   return client.game->local == 1 && client.Slot(1).connectionState == 3 &&
                          host.Slot(1).connectionState == NetworkSession::kFirstStateSent;
               });
    }

    Side host;
    Side client;
    uint16_t port = 0;
};

class SessionPair : public ::testing::Test, public LoopbackPair {
protected:
    void SetUp() override { ASSERT_TRUE(Start()); }
    void JoinToLevelName() { ASSERT_TRUE(JoinToFirstState()); }
};

} // namespace nettest
