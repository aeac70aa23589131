// A networked client's travel by the village's waymark, the demo's way onto
// the world map: the server walks the client's being to the waymark its
// request names, has the client's own world map opened (never the host's),
// and takes the client's pick there to that level as a local pick would,
// where the client joins its being again; the host plays on where it is,
// its pages as they were. On the client, the server's word opens its map
// and its pick there is asked of the server, not travelled alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/Input.h"
#include "app/game/GameServices.h"
#include "app/game/GameWorld.h"
#include "net/NetworkSession.h"
#include "net/messages/GameMessages.h"
#include "render/device/D3DFramework.h"
#include "rules/RulesEngine.h"
#include "scene/animation/Animation.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "scene/trees/VirtualTileGfx.h"
#include "tests/app/game/ClickFixture.h"
#include "tests/app/game/travel/WorldMapPlaces.h"
#include "tests/net/FakeWorldState.h"
#include "tests/net/SessionKit.h"
#include "tools/kit/demo/levels/DemoHillbrandt.h"
#include "tools/kit/demo/levels/DemoSignpost.h"
#include "world/level/Level.h"
#include "world/level/LevelsInfo.h"
#include "world/map/Map.h"

namespace {

constexpr int kClientSlot = 1;
constexpr DPNID kServerId = 0x100;
constexpr const char* kInventory = "invbtns-left_uic";

class NetworkTravel : public apptest::ClickFixture {
protected:
    void TearDown() override
    {
        if (app && app->network)
            app->network->Close();
        ClickFixture::TearDown();
    }
    // The demo's village with nobody spawned in it.
    void StartVillage()
    {
        apptest::DemoStart start;
        start.beings = false;
        StartDemoGame(start);
    }
    // The waymark's middle, and the point a few steps north of it where the
    // world-map test stands its character.
    static int WaymarkX() { return (demo::kVillageWaymark.x1 + demo::kVillageWaymark.x2) / 2; }
    static int WaymarkY() { return (demo::kVillageWaymark.y1 + demo::kVillageWaymark.y2) / 2; }
    bool PlaceOnScreen(const char* npLevel, int* sx, int* sy)
    {
        return apptest::WorldMapPlaceOnScreen(*game, npLevel, sx, sy);
    }
    void ClickAt(int x, int y)
    {
        app->input->SetCursorPos(x, y);
        Frame();
        app->Render();
        Frame();
        app->Render();
        Button(true, x, y);
        Button(false, x, y);
    }
    // Pumps both sessions with a frame of the game each time until the
    // condition holds, at most `frames` frames; the fake client's real clock
    // follows the wall clock, so that it keeps its connection alive.
    bool Run(nettest::LoopbackPair& pair, const std::function<bool()>& done, int frames)
    {
        int run = 0;
        pair.Pump(
            [&] {
                pair.client.game->real = std::chrono::duration_cast<std::chrono::microseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count();
                if (done())
                    return true;
                Frame();
                return ++run >= frames;
            },
            nullptr, 600000);
        return done();
    }
    bool Calls(const std::vector<std::string>& calls, const char* npCall)
    {
        return std::find(calls.begin(), calls.end(), npCall) != calls.end();
    }
};

// The whole way with the server's real adapters and a client session over
// the loopback: the waymark walked to, the client's world map opened, its
// pick of the hills travelled, and the client playing there again.
TEST_F(NetworkTravel, AClientsWaymarkOpensItsOwnMapWhosePickTakesItThere)
{
    StartVillage();
    Level* village = level;
    game->gameType = 1;
    uint16_t port = 0;
    ASSERT_TRUE(nettest::HostOnLoopback(*app->network, &port));
    FakeWorld clientWorld;
    nettest::LoopbackPair pair;
    pair.port = port;
    pair.client.game->world = &clientWorld;
    ASSERT_TRUE(pair.Join(pair.client));
    PlayerSlot& remote = game->players[kClientSlot];
    auto playing = [&] {
        return pair.client.game->local == kClientSlot &&
               pair.client.Slot(kClientSlot).connectionState == NetworkSession::kPlaying &&
               remote.active && remote.connectionState == NetworkSession::kPlaying;
    };
    ASSERT_TRUE(Run(pair, playing, 20000));
    ASSERT_NE(village->GetBeing(kClientSlot), nullptr);

    // The client's being a few steps north of the waymark; the host reads
    // its bag and types a chat line meanwhile.
    app->rules->SetBeingPosition(levelSlot, kClientSlot, WaymarkX(), demo::kVillageWaymark.y1 - 120, false, true);
    game->ui->ActivateComponent(kInventory);
    ASSERT_TRUE(game->Services().IsComponentActive(kInventory));
    game->SetTextEntryMode(1);

    // The request names the waymark, not a point of it.
    const int waymark = village->map->FindIAObj(demo::kVillageWaymarkName);
    ASSERT_GT(waymark, 0);
    ASSERT_TRUE(pair.client.session->SendActionRequest(2, 0, 0, waymark, int32_t(1u << 28), 0, nullptr));
    ASSERT_TRUE(Run(pair, [&] { return Calls(clientWorld.calls, "world map"); }, 600))
        << "the client's world map did not open";
    int x = 0, y = 0;
    ASSERT_TRUE(game->World().GetBaseCentre(*village, kClientSlot, &x, &y));
    EXPECT_LT(std::abs(x - WaymarkX()) + std::abs(y - WaymarkY()), 150) << "at the waymark: " << x << "," << y;
    EXPECT_EQ(game->state, Game::kRunning) << "the host's own map stays shut";
    EXPECT_TRUE(game->Services().IsComponentActive(kInventory));
    EXPECT_EQ(game->textEntryMode, 1);

    // The pick of the hills on the client's map: the client's being goes
    // there, and the client, told the level, loads it and plays there.
    pair.client.game->loads.clear();
    ASSERT_TRUE(pair.client.session->SendMapTravelRequest(demo::kHillbrandtName));
    const int hillsEntry = game->levelsInfo->FindLevel(demo::kHillbrandtName, false);
    ASSERT_GE(hillsEntry, 0);
    const LevelsInfoEntry& hills = game->levelsInfo->entries[size_t(hillsEntry)];
    ASSERT_TRUE(Run(pair, [&] { return !pair.client.game->loads.empty() && playing(); }, 600))
        << "client state " << int(pair.client.Slot(kClientSlot).connectionState) << ", server's "
        << int(remote.connectionState);
    EXPECT_EQ(pair.client.game->loads, std::vector<std::string>{demo::kHillbrandtName});
    const int hillsSlot = game->FindLoadedLevel(demo::kHillbrandtName);
    ASSERT_GE(hillsSlot, 0);
    EXPECT_EQ(remote.levelSlot, hillsSlot);
    Level* arrival = game->GetLevel(hillsSlot);
    ASSERT_NE(arrival->GetBeing(kClientSlot), nullptr);
    EXPECT_EQ(village->GetBeing(kClientSlot), nullptr);
    ASSERT_TRUE(game->World().GetPosition(*arrival, kClientSlot, &x, &y));
    EXPECT_EQ(x, hills.mapTravelX);
    EXPECT_EQ(y, hills.mapTravelY);

    // The host plays on in the village, its pages as they were.
    EXPECT_EQ(game->GetLevel(game->GetLocalPlayerLevelIndex()), village);
    EXPECT_EQ(game->state, Game::kRunning);
    EXPECT_TRUE(game->Services().IsComponentActive(kInventory));
    EXPECT_EQ(game->textEntryMode, 1);
    const std::string log = Log();
    EXPECT_NE(log.find("INFO: Network player arrived in its new level: slot 1"), std::string::npos);
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

// The client's side with its real game: the server's word opens the
// player's world map only while the player plays; a pick there is sent to
// the server, and the client travels nowhere by itself.
TEST_F(NetworkTravel, TheServersWordOpensTheClientsMapWhosePickIsAskedFor)
{
    StartVillage();
    ASSERT_TRUE(app->network->Init(false));
    app->network->running = true;
    PlayerSlot& local = game->players[game->localPlayerSlot];
    ASSERT_EQ(local.connectionState, NetworkSession::kPlaying);
    int64_t time = 1000;
    auto openTheMap = [&] {
        // A world state of one queued update: kind 3, subkind 0, no data.
        std::vector<uint8_t> message = {6};
        time += 1000;
        for (int i = 0; i < 8; ++i)
            message.push_back(uint8_t(uint64_t(time) >> (8 * i)));
        message.insert(message.end(), {12, 3, 0, 0, 0, 0, 0});
        DPNMSG_RECEIVE receive{sizeof receive, kServerId, nullptr, const_cast<uint8_t*>(message.data()),
                               DWORD(message.size()), 0};
        NetworkSession::MessageCallback(app->network, DPN_MSGID_RECEIVE, &receive);
        Frame();
        Frame();
    };
    // Still joining: nothing opens, then or later.
    local.connectionState = NetworkSession::kTimeSync;
    openTheMap();
    EXPECT_EQ(game->state, Game::kRunning);
    local.connectionState = NetworkSession::kPlaying;
    Frame();
    EXPECT_EQ(game->state, Game::kRunning);
    openTheMap();
    ASSERT_EQ(game->state, Game::kWorldMap);

    // A server over the loopback takes the pick.
    nettest::LoopbackPair pair;
    ASSERT_TRUE(pair.Start());
    ASSERT_TRUE(pair.JoinToFirstState());
    pair.host.Slot(kClientSlot).beingIndex = kClientSlot;
    int hx = 0, hy = 0;
    ASSERT_TRUE(PlaceOnScreen(demo::kHillbrandtName, &hx, &hy));
    NetworkSession* own = app->network;
    app->network = pair.client.session;
    ClickAt(hx, hy);
    app->network = own;
    EXPECT_EQ(game->state, Game::kRunning) << "the map closes";
    ASSERT_TRUE(pair.Pump([&] { return !pair.host.game->calls.empty(); }));
    EXPECT_EQ(pair.host.game->calls, std::vector<std::string>{"TravelByWorldMap 1 hillbrandt"});
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(game->levelChangeRequest.targetLevel[0], 0) << "no travel of its own";
    EXPECT_EQ(game->GetLevel(game->GetLocalPlayerLevelIndex()), level);
}

} // namespace
