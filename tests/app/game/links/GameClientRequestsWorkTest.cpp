// What a client's messages cost the host, kind by kind. Every kind a host
// takes from a client (each type of the message table a server takes, and
// each kind of the action request, so that a kind added later is measured
// as well) reaches the demo's running game through the application's
// network session and the game's links, many copies before each frame, as
// a hostile client sends them; the work the game does (its counted
// operations, its log, its heap) must follow what the messages name, not
// how many copies of them came.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/game/GameWorld.h"
#include "net/NetworkLinks.h"
#include "net/NetworkSession.h"
#include "net/messages/GameMessages.h"
#include "rules/RulesEngine.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "tests/app/game/links/WorkTally.h"
#include "tests/net/SessionKit.h"
#include "tools/kit/net/ClientFloods.h"
#include "tools/kit/net/HostilePeers.h"
#include "ui/UI.h"
#include "ui/windows/DialogWindow.h"
#include "world/beings/Being.h"
#include "world/inventory/Inventory.h"
#include "world/level/Level.h"
#include "world/map/Map.h"

namespace {

namespace floods = kit::clientfloods;

constexpr DPNID kClientId = 0x101;
constexpr int kClientSlot = floods::kClientSlot;
// Copies of a message before each frame, in a run of few and in one of
// many. Work that follows the copies grows by a step at least every few
// extra copies; the game's own frames (a villager that walks, an ambient
// sound) add a handful of steps at most, to either run.
constexpr int kFewCopies = 16;
constexpr int kManyCopies = 128;
constexpr int kFrames = 2;
constexpr int64_t kExtraCopies = int64_t(kManyCopies - kFewCopies) * kFrames;
constexpr int64_t kGrowthBound = kExtraCopies / 4;
// What a run of many copies may leave held on the heap.
constexpr int64_t kMemoryBound = int64_t(16) << 20;

class ClientRequestsWork : public apptest::DemoNewGameFixture {
protected:
    void TearDown() override
    {
        if (app && app->network)
            app->network->Close();
        DemoNewGameFixture::TearDown();
    }

    // The demo game, a cooperative server, with sound; its session takes
    // the client's messages as the transport hands them over.
    void Serve()
    {
        StartDemoGame({.sound = true});
        game->gameType = 1;
        ASSERT_TRUE(app->network->Init(true));
        app->network->running = true;
    }

    // The client's player and being, joined anew beside the server's
    // character: what an earlier kind did to them is gone. The requests
    // name what lies around: a point beside the being, another being, a map
    // object, a ground item, the bag cell of an item the being carries.
    void JoinClient()
    {
        std::unique_ptr<NetworkLinks> links(CreateGameNetworkLinks());
        ASSERT_EQ(game->AddPlayer(kClientSlot), kClientSlot);
        PlayerSlot& client = game->players[kClientSlot];
        client.networkId = kClientId;
        client.connectionState = NetworkSession::kPlaying;
        client.levelSlot = levelSlot;
        client.lastMessageTime = app->network->RealTime();
        ASSERT_TRUE(links->CreatePlayerBeing(levelSlot, "player_knez", kClientSlot));
        int ls = -1, x = 0, y = 0;
        ASSERT_TRUE(links->GetServerCharacterCentre(&ls, &x, &y));
        links->PlaceBeing(levelSlot, kClientSlot, x, y);
        ASSERT_TRUE(game->SetPlayerBeing(kClientSlot, kClientSlot));
        Being* self = level->GetBeing(kClientSlot);
        ASSERT_NE(self, nullptr);
        ASSERT_GT(level->groundItems.count, 0u);
        if (self->inventory.bag.count == 0) {
            ASSERT_TRUE(app->rules->PlaceItem(levelSlot, kClientSlot, 0, 0, level->groundItems.data[0].item));
        }
        self->attributePoints = 100;
        targets.slot = kClientSlot;
        ASSERT_TRUE(game->World().GetPosition(*level, kClientSlot, &targets.x, &targets.y));
        targets.x += 60;
        const Being* other = FindBeing("elder");
        ASSERT_NE(other, nullptr);
        targets.being = other->index;
        targets.object = level->map && level->map->objects.count > 1 ? 1 : 0;
        targets.groundItem = int64_t(level->groundItems.data[0].uniqueId);
        targets.bagPlace = self->inventory.bag.data[0].x;
        targets.bagIndex = self->inventory.bag.data[0].y;
    }

    // The frames, each after `copies` copies of the message came from the
    // client; what the game did meanwhile.
    apptest::WorkTally Flood(const std::vector<uint8_t>& message, bool guaranteed, int copies, int frames)
    {
        const apptest::WorkTally before = apptest::WorkTally::Now();
        for (int f = 0; f < frames; ++f) {
            // The transport's buffers stay the session's until it has taken them.
            std::deque<std::vector<uint8_t>> buffers;
            for (int c = 0; c < copies; ++c) {
                buffers.push_back(message);
                DPNMSG_RECEIVE receive{sizeof receive, kClientId, nullptr, buffers.back().data(),
                                       DWORD(message.size()), 0, guaranteed ? DWORD(DPNRECEIVE_GUARANTEED) : 0};
                NetworkSession::MessageCallback(app->network, DPN_MSGID_RECEIVE, &receive);
            }
            Frame();
            EXPECT_EQ(app->network->ReceivesWaiting(), 0u) << "the frame took every message";
        }
        return apptest::WorkTally::Now().Since(before);
    }

    floods::RequestTargets targets;
};

TEST_F(ClientRequestsWork, EveryKindCostsTheHostByWhatItNamesNotByHowOftenItComes)
{
    ASSERT_NO_FATAL_FAILURE(Serve());
    const std::vector<floods::HostRequest> kinds = floods::HostRequests();
    ASSERT_FALSE(kinds.empty());
    for (const floods::HostRequest& kind : kinds) {
        SCOPED_TRACE("kind " + floods::Name(kind));
        ASSERT_NO_FATAL_FAILURE(JoinClient());
        const std::vector<uint8_t> message = floods::Request(kind, targets);
        ASSERT_FALSE(message.empty()) << "no message of this kind: ClientFloods' Request builds none";
        ASSERT_EQ(message[0], kind.type);
        const bool guaranteed = floods::IsGuaranteed(kind);
        const apptest::WorkTally few = Flood(message, guaranteed, kFewCopies, kFrames);
        const apptest::WorkTally many = Flood(message, guaranteed, kManyCopies, kFrames);
        for (int w = 0; w < int(Work::kCount); ++w)
            EXPECT_LT(int64_t(many[Work(w)]) - int64_t(few[Work(w)]), kGrowthBound)
                << WorkName(Work(w)) << "\n few:  " << few.Text() << "\n many: " << many.Text();
        EXPECT_LT(many.logLines - few.logLines, kGrowthBound) << "\n few:  " << few.Text() << "\n many: " << many.Text();
        EXPECT_LE(many.heapBytes, kMemoryBound) << many.Text();
    }
}

// The host's stats page shows its own player's being: a remote player's
// points, spent or confirmed, leave it as it was, however often they come;
// the host's own confirmations lay it out once, in the frame.
TEST_F(ClientRequestsWork, ARemotePlayersPointsLeaveTheHostsStatsPageAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(Serve());
    ASSERT_NO_FATAL_FAILURE(JoinClient());
    Being* remote = level->GetBeing(kClientSlot);
    ASSERT_NE(remote, nullptr);
    DialogWindow* name = game->ui->FindDlgWnd("stats-name_dw");
    ASSERT_NE(name, nullptr);
    // A page laid out again shows the player's name there instead.
    auto mark = [&] {
        name->RemoveTextParts();
        ASSERT_TRUE(name->AddTextPart(u"as it was", 2, 2, 2, 2, nullptr, 1.0f, 1.0f, nullptr));
    };
    auto shown = [&] { return name->GetTextPartCount() == 1 ? name->GetTextPart(0)->text : std::u16string(); };
    const struct {
        const char* what;
        floods::HostRequest kind;
        int spentAfter; // the remote being's unconfirmed strength afterwards
    } rows[] = {
        {"spent", {netmsg::kSpendPoints}, kFrames * kFewCopies},
        {"confirmed", {netmsg::kConfirmPoints}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(mark());
        Flood(floods::Request(row.kind, targets), true, kFewCopies, kFrames);
        EXPECT_EQ(remote->spentAttributePoints[0], row.spentAfter) << "the requests reached the remote being";
        EXPECT_EQ(shown(), u"as it was");
    }
    ASSERT_NO_FATAL_FAILURE(mark());
    for (int i = 0; i < 3; ++i)
        app->rules->ConfirmPointSpending(game->localPlayerSlot);
    EXPECT_EQ(shown(), u"as it was") << "laid out in the frame, not before";
    Frame();
    EXPECT_NE(shown(), u"as it was") << "the host's own confirmation lays the page out";
}

// A remote player that switches its quick-weapon set back and forth, many
// times a frame: each switch moves its weapons, and the server's world
// states go out once a frame all the same, none for each switch.
TEST_F(ClientRequestsWork, QuickWeaponSwitchesBackAndForthBuildNoWorldStateEach)
{
    ASSERT_NO_FATAL_FAILURE(Serve());
    ASSERT_NO_FATAL_FAILURE(JoinClient());
    Being* remote = level->GetBeing(kClientSlot);
    ASSERT_NE(remote, nullptr);
    const apptest::WorkTally idle = Flood({}, true, 0, kFrames);
    const apptest::WorkTally before = apptest::WorkTally::Now();
    for (int f = 0; f < kFrames; ++f) {
        std::deque<std::vector<uint8_t>> buffers;
        for (int c = 0; c < kFewCopies; ++c) {
            buffers.push_back(netmsg::Write(netmsg::QuickWeapons{uint8_t(1 + c % 2)}).bytes);
            DPNMSG_RECEIVE receive{sizeof receive, kClientId, nullptr, buffers.back().data(),
                                   DWORD(buffers.back().size()), 0, DWORD(DPNRECEIVE_GUARANTEED)};
            NetworkSession::MessageCallback(app->network, DPN_MSGID_RECEIVE, &receive);
        }
        Frame();
    }
    const apptest::WorkTally switches = apptest::WorkTally::Now().Since(before);
    EXPECT_EQ(remote->inventory.quickSets[0], 2) << "the last request's set";
    EXPECT_EQ(switches[Work::kWorldStateBuilt], idle[Work::kWorldStateBuilt])
        << "\n idle:     " << idle.Text() << "\n switches: " << switches.Text();
}

// hostilepeers' flooders of a kind (what the probe of these floods runs)
// join the game over the transport as its client does, and then flood for
// the slot they were given: their requests reach their own being.
TEST_F(ClientRequestsWork, AHostileClientPlaysBeforeItFloodsAndItsRequestsReachItsBeing)
{
    StartDemoGame();
    game->gameType = 1;
    uint16_t port = 0;
    ASSERT_TRUE(nettest::HostOnLoopback(*app->network, &port));
    const floods::HostRequest kind{netmsg::kEstimateTarget};
    const int target = FindBeing("elder")->index;
    kit::HostilePeers::Options options;
    options.role = kit::HostileRole::kFlooder;
    options.port = port;
    options.app = kNetworkApplicationGuid;
    options.floodRate = 100;
    options.floodGuaranteed = floods::IsGuaranteed(kind);
    options.play = true;
    options.floodFor = [&](int slot) {
        floods::RequestTargets t;
        t.slot = slot;
        t.being = target;
        return floods::Request(kind, t);
    };
    kit::HostilePeers flood(options);
    ASSERT_TRUE(flood.Ready());
    auto reached = [&] {
        const int slot = flood.LastSlot();
        return slot >= 0 && level->GetBeing(slot) && game->World().GetEstimateTarget(*level, slot) == target;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!reached() && std::chrono::steady_clock::now() < end) {
        flood.Step();
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(reached()) << "the flooder played and its requests reached its being";
    EXPECT_EQ(flood.Counts().playing, 1u);
    EXPECT_EQ(game->players[flood.LastSlot()].connectionState, NetworkSession::kPlaying);
    EXPECT_GT(flood.Counts().sent, 0u);
}

} // namespace
