// The demo's game in a networked session of its own: it goes on behind its
// menu, tells its player when the session ends, keeps one player's flood of
// chat lines and names from the others, refuses requests against another
// player's character outside a deathmatch, and keeps a server's answer lists
// from piling up in its dialogue box.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/StartConfig.h"
#include "app/game/GameWorld.h"
#include "foundation/GameClock.h"
#include "net/NetworkLinks.h"
#include "net/NetworkSession.h"
#include "net/messages/GameMessages.h"
#include "platform/window/MessageBox.h"
#include "rules/RulesEngine.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "tests/net/SessionKit.h"
#include "tools/kit/demo/DemoData.h"
#include "tools/kit/demo/levels/DemoHillbrandt.h"
#include "tools/kit/net/HostilePeers.h"
#include "ui/UI.h"
#include "ui/windows/DialogWindow.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"
#include "world/level/LevelsInfo.h"

namespace {

constexpr DPNID kServerId = 0x100;
constexpr DPNID kClientId = 0x101;
constexpr int kClientSlot = 1;

class NetworkedGame : public apptest::DemoNewGameFixture {
protected:
    void TearDown() override
    {
        if (app && app->network)
            app->network->Close();
        DemoNewGameFixture::TearDown();
    }

    // The application's session takes a message from a player as the
    // transport hands it over, and handles it.
    void Deliver(DPNID from, std::vector<uint8_t> message)
    {
        DPNMSG_RECEIVE receive{sizeof receive, from, nullptr, message.data(), DWORD(message.size()), 0};
        NetworkSession::MessageCallback(app->network, DPN_MSGID_RECEIVE, &receive);
        app->network->ProcessEvents(false);
    }

    // The session's steps of one pass of a server's game, without its world.
    void ServerPass()
    {
        app->network->ProcessEvents(false);
        app->network->AdvanceConnections();
        app->network->Update();
    }

    // The demo game, a cooperative server, hosts on a free port of 127.0.0.1.
    void HostTheGame(uint16_t* npPort)
    {
        StartDemoGame();
        game->gameType = 1;
        ASSERT_TRUE(nettest::HostOnLoopback(*app->network, npPort));
    }

    // The demo game as a cooperative server that its client in slot 1 has
    // joined: the client's being 1 stands beside the server's character.
    // The session takes the client's messages without a transport.
    void ServeAJoinedClient()
    {
        StartDemoGame();
        game->gameType = 1;
        ASSERT_TRUE(app->network->Init(true));
        app->network->running = true;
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
        serverCharacter = game->players[game->localPlayerSlot].beingIndex;
        ASSERT_GE(serverCharacter, 0);
        ASSERT_NE(serverCharacter, kClientSlot);
    }

    int serverCharacter = -1;
};

// ---- a client's clock while it joins

// The game of a client runs its clock while it joins. The server's giving it
// its player slot starts that clock again at 0, and the rules' clock with
// it: nothing is logged of time going back. A step back after that, the
// clock sync taking the server's time when it is behind, is still logged.
TEST_F(NetworkedGame, AClientsClockStartsAgainQuietlyWhenJoiningAndAStepBackIsLogged)
{
    nettest::LoopbackPair pair;
    ASSERT_TRUE(pair.Start());
    startConfigAccepted = ReadStartConfig(demo::kClientConfigName);
    ASSERT_TRUE(startConfigAccepted);
    StartConfig::net_port = pair.port;
    Start();
    game = app->game;
    ASSERT_NE(app->network, nullptr);
    for (int i = 0; i < 10; ++i)
        Frame(50);
    ASSERT_EQ(app->rules->GetTime(), 500) << "the client's game ran while it joined";

    auto slotGiven = [&] {
        Frame(0);
        const int local = game->localPlayerSlot;
        return local == kClientSlot && game->players[local].connectionState == NetworkSession::kTimeSync;
    };
    ASSERT_TRUE(pair.Pump(slotGiven));
    Frame(40);
    EXPECT_EQ(GameClock::gameTime, 40000) << "the clock started again at 0";
    EXPECT_EQ(app->rules->GetTime(), 40) << "the rules' clock with it";
    const std::string joined = Log("client_log.txt");
    ASSERT_NE(joined.find("INFO: Joined the network game"), std::string::npos) << "the client's own log";
    EXPECT_EQ(joined.find("NEGATIVE TIME SHIFT"), std::string::npos) << joined;

    // The server, its clock at 0, answers the client's ping only now: the
    // sync sets the client's clock back to the server's, from 500 ms to the
    // 250 ms it takes for it. (A ping the link dropped is sent again once a
    // retry period has passed on the client's clock.)
    Frame(460);
    int64_t stored = 0;
    auto lastTry = std::chrono::steady_clock::now();
    ASSERT_TRUE(pair.Pump([&] {
        if (std::chrono::steady_clock::now() - lastTry > std::chrono::seconds(2)) {
            lastTry = std::chrono::steady_clock::now();
            Frame(int(NetworkSession::kPingRetry / 1000) + 1);
        }
        stored = app->rules->GetTime();
        Frame(0);
        return GameClock::gameTime / 1000 < stored;
    }));
    const std::string line = "ERROR: NEGATIVE TIME SHIFT! (" + std::to_string(stored) + " ms -> " +
                             std::to_string(GameClock::gameTime / 1000) + " ms)";
    const std::string synced = Log("client_log.txt");
    EXPECT_NE(synced.find(line), std::string::npos) << line << "\n" << synced;
}

// ---- a client that never finishes joining

// The server's play queues every item it moves for each other player of its
// level; a client that joined but never gets as far as its view (it only
// keeps its connection alive) is queued nothing that lasts: its view's reset
// would send the level anew.
TEST_F(NetworkedGame, AClientThatNeverFinishesJoiningIsKeptNothing)
{
    StartDemoGame();
    game->gameType = 1;
    ASSERT_TRUE(app->network->Init(true));
    app->network->running = true;
    ASSERT_EQ(game->AddPlayer(kClientSlot), kClientSlot);
    PlayerSlot& client = game->players[kClientSlot];
    client.networkId = kClientId;
    client.connectionState = NetworkSession::kTimeSync;
    client.levelSlot = levelSlot;
    const int own = game->players[game->localPlayerSlot].beingIndex;
    ItemRecord flask;
    ASSERT_TRUE(app->rules->TakeItem(levelSlot, own, 0, 0, &flask, true)) << "the flask in the bag's first cell";
    for (int move = 0; move < 500; ++move) {
        client.lastMessageTime = app->network->RealTime(); // its keep-alives
        ItemRecord item;
        ASSERT_TRUE(app->rules->TakeItem(levelSlot, own, 0, 0, &item, false));
        ASSERT_TRUE(app->rules->PlaceItem(levelSlot, own, 0, 0, item));
        ASSERT_EQ(client.itemChanges.count, 2u) << "each move: the flask taken and placed";
        ServerPass();
        ASSERT_TRUE(client.active);
        ASSERT_EQ(client.itemChanges.count, 0u) << move;
    }
}

// ---- a client whose player is in its menu, and whose session ends

// A server whose player sits in its game menu goes on serving: a client
// that joins meanwhile is taken in, gets its slot, its level and its being.
TEST_F(NetworkedGame, AServerInItsMenuTakesAJoiningClientIn)
{
    uint16_t port = 0;
    HostTheGame(&port);
    ASSERT_TRUE(game->OpenGameMenu());
    ASSERT_EQ(game->state, Game::kGameMenu);
    nettest::LoopbackPair pair;
    pair.port = port;
    ASSERT_TRUE(pair.Join(pair.client));
    ASSERT_TRUE(pair.Pump([&] {
        Frame();
        return game->players[kClientSlot].active &&
               game->players[kClientSlot].connectionState == NetworkSession::kFirstStateSent;
    }));
    EXPECT_EQ(pair.client.game->loads, std::vector<std::string>{level->name});
    EXPECT_NE(level->GetBeing(kClientSlot), nullptr) << "the client's being was made";
    EXPECT_EQ(game->state, Game::kGameMenu);
}

// A client whose session ends without its player leaving (the server ended
// it or dropped the player) is taken back to the main menu, which says so;
// in whatever page the player was.
TEST_F(NetworkedGame, AClientWhoseSessionEndsIsToldAndBackInTheMainMenu)
{
    for (const bool inMenu : {false, true}) {
        SCOPED_TRACE(inMenu ? "in the game menu" : "playing");
        StartDemoGame();
        ASSERT_TRUE(app->network->Init(false));
        app->network->running = true;
        if (inMenu) {
            ASSERT_TRUE(game->OpenGameMenu());
        }
        Frame();
        ASSERT_NE(game->state, Game::kMainMenu);
        DPNMSG_TERMINATE_SESSION ended{sizeof ended, DPNERR_CONNECTIONLOST, nullptr, 0};
        NetworkSession::MessageCallback(app->network, DPN_MSGID_TERMINATE_SESSION, &ended);
        Frame();
        EXPECT_FALSE(app->network->running);
        EXPECT_EQ(game->state, Game::kMainMenu);
        EXPECT_EQ(game->GetLevel(levelSlot), nullptr) << "the game ended";
        ASSERT_TRUE(game->ui->IsModalPageShown());
        DialogWindow* text = game->ui->FindDlgWnd("menu-questionbox-text_dw");
        ASSERT_NE(text, nullptr);
        ASSERT_EQ(text->GetTextPartCount(), 1);
        EXPECT_EQ(text->GetTextPart(0)->text, Game::LocalText("NetworkGame_Ended", false));
        EXPECT_NE(Log().find("INFO: Network session ended by the server"), std::string::npos);
        Stop();
    }
}

// A client that finds no server says so where it was started and in its
// log, in plain words: without a display nobody could answer an error box,
// so none is put on the terminal; with one, the box is shown as well.
TEST_F(NetworkedGame, AClientThatFindsNoServerSaysSoPlainly)
{
    StartDemoGame();
    uint16_t port = 0;
    {
        // A port on which nobody serves now.
        nettest::Side gone;
        ASSERT_TRUE(nettest::HostOnLoopback(*gone.session, &port));
        gone.session->Close();
    }
    StartConfig::net_port = port;
    NetworkSession* session = new NetworkSession;
    session->hostWaitMs = 300;
    // The search waits on the millisecond clock: the system's here.
    SetMillisecondSourceForTesting(nullptr);
    const std::string line = "ERROR: No server found: no game answered on UDP port " + std::to_string(port) +
                             " of 127.0.0.1 within 1 s";

    Remember("SDL_VIDEODRIVER", "dummy");
    SetMessageBoxAnswerForTesting(0);
    const unsigned boxes = MessageBoxCountForTesting();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(StartNetworkSession(session, false, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tarrowmere: " + line + "\n");
    EXPECT_EQ(MessageBoxCountForTesting(), boxes) << "no prompt that nobody can answer";
    EXPECT_NE(Log().find(line + "\r\n"), std::string::npos);

    SetMessageBoxAnswerForTesting(IDYES);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(StartNetworkSession(session, false, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tarrowmere: " + line + "\n");
    EXPECT_EQ(MessageBoxCountForTesting(), boxes + 1);
    EXPECT_EQ(LastMessageBoxForTesting().text.rfind("No server found\n( YES:", 0), 0u);
    delete session;
    SetMillisecondSourceForTesting([] { return nowMs; });
}

// ---- one player's flood of what the server passes on

// An honest client on a slow link (ENet's narrowest window, taken in every
// 100 ms) beside a player that sends 1,000 chat lines of 999 characters a
// second, or 3,000 name changes, and joins again whenever it is dropped: the
// flooder is dropped each time before anything of it reaches the others, and
// the honest client stays. (What a player within the bound may have passed
// on is NetworkSessionRelay's.)
TEST_F(NetworkedGame, OnePlayersFloodOfChatOrNamesDropsTheFlooderNotASlowClient)
{
    uint16_t port = 0;
    HostTheGame(&port);
    kit::HostilePeers::Options slowOptions;
    slowOptions.role = kit::HostileRole::kSlowReader;
    slowOptions.port = port;
    slowOptions.app = kNetworkApplicationGuid;
    slowOptions.readEveryMs = 100;
    kit::HostilePeers slow(slowOptions);
    ASSERT_TRUE(slow.Ready());
    auto joined = [&] { return slow.Joined() == 1 && game->players[kClientSlot].active; };
    for (int i = 0; i < 30000 && !joined(); ++i) {
        slow.Step();
        ServerPass();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(joined());
    const std::vector<uint8_t> line = kit::HostilePeers::ChatLine(std::u16string(999, u'x'));
    const struct {
        const char* name;
        std::vector<uint8_t> message;
        uint32_t rate;
        uint8_t relayed; // the message type the others receive
        int perSecond;
    } cases[] = {
        {"chat flood", line, 1000, 19, NetworkSession::kChatLinesPerSecond},
        {"names flood", kit::HostilePeers::PlayerName("Flooder"), 3000, 11, NetworkSession::kNameChangesPerSecond},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::HostilePeers::Options options;
        options.role = kit::HostileRole::kFlooder;
        options.port = port;
        options.app = kNetworkApplicationGuid;
        options.floodRate = c.rate;
        options.floodMessage = c.message;
        options.floodGuaranteed = true;
        options.reconnect = true;
        options.reconnectDelayMs = 100;
        kit::HostilePeers flood(options);
        ASSERT_TRUE(flood.Ready());
        const uint64_t before = slow.Counts().receivedTypes[c.relayed];
        const std::string logBefore = Log();
        const auto start = std::chrono::steady_clock::now();
        auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
        // Three seconds of it at least, and a flooder back and dropped again;
        // or until the slow client is dropped.
        while ((elapsed() < 3.0 || flood.Counts().dropped < 2) && slow.Joined() == 1) {
            ASSERT_LT(elapsed(), 120.0) << "the flooder was not dropped twice";
            flood.Step();
            slow.Step();
            ServerPass();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const double seconds = elapsed();
        EXPECT_EQ(slow.Joined(), 1) << "the slow client stays";
        EXPECT_TRUE(game->players[kClientSlot].active);
        const uint64_t relayed = slow.Counts().receivedTypes[c.relayed] - before;
        EXPECT_LE(relayed, uint64_t(c.perSecond * (seconds + 1)));
        const std::string log = Log().substr(logBefore.size());
        EXPECT_EQ(log.find("dropped for not taking its messages"), std::string::npos);
        EXPECT_EQ(log.find("slot 1"), std::string::npos) << log;
        EXPECT_NE(log.find("dropped for flooding"), std::string::npos);
    }
}

// ---- requests against another player's character

// Outside a deathmatch the players are friends: a request of message 10
// that acts on another player's character, whatever its kind, mouse mode or
// attack mode, is refused; in a deathmatch it goes to the rules. Requests
// that name a point or an item go through in both.
TEST_F(NetworkedGame, OutsideADeathmatchNoRequestActsOnAnotherPlayersCharacter)
{
    ServeAJoinedClient();
    Being* self = level->GetBeing(kClientSlot);
    Being* other = level->GetBeing(serverCharacter);
    ASSERT_NE(self, nullptr);
    ASSERT_NE(other, nullptr);
    Being* wolf = FindBeing("wolf_grey");
    ASSERT_NE(wolf, nullptr);
    const int wolfIndex = wolf->index;
    ASSERT_GE(wolfIndex, Game::kPlayerSlots);
    int otherX = 0, otherY = 0;
    ASSERT_TRUE(game->World().GetPosition(*level, serverCharacter, &otherX, &otherY));
    constexpr uint32_t kAttackMode = netmsg::ActionRequest::kAttackMode;
    auto request = [](uint32_t word, uint8_t mode, int32_t a, int32_t b, const char* npText = "") {
        netmsg::ActionRequest m;
        m.word = word;
        m.mouseMode = mode;
        m.a = a;
        m.b = b;
        m.text = npText;
        return netmsg::Write(m).bytes;
    };
    const struct {
        const char* name;
        uint32_t word; // kind and flags
        uint8_t mode;
        int32_t a, b;
        const char* text;
        bool shopOfTheOther; // the client's shop panel names the other player's character
        uint8_t gameType;
        bool refused;
        int state; // the client's being's state after it (-1: not looked at)
    } cases[] = {
        {"forced attack", 1, 21, serverCharacter, 0, "", false, 1, true, 0},
        {"forced attack", 1, 21, serverCharacter, 0, "", false, 2, false, 1},
        {"steal", 1, 22, serverCharacter, 0, "", false, 1, true, 0},
        {"steal", 1, 22, serverCharacter, 0, "", false, 2, false, 8},
        {"attack mode", 1 | kAttackMode, 0, serverCharacter, 0, "", false, 1, true, 0},
        {"attack mode", 1 | kAttackMode, 0, serverCharacter, 0, "", false, 2, false, 1},
        {"plain click", 1, 0, serverCharacter, 0, "", false, 1, true, 0},
        {"plain click", 1, 0, serverCharacter, 0, "", false, 2, false, -1},
        {"the other's wares", 7, 0, 0, 0, itemclick::kPartnerArea, true, 1, true, 0},
        {"the other's wares", 7, 0, 0, 0, itemclick::kPartnerArea, true, 2, false, -1},
        {"forced attack on a wolf", 1, 21, wolfIndex, 0, "", false, 1, false, 1},
        {"walk to the other", 0, 0, otherX, otherY, "", false, 1, false, -1},
        {"pick up", 3, 0, 0, 1, "", false, 1, false, -1},
        {"put down beside the other", 5, 0, otherX, otherY, "", false, 1, false, -1},
        {"own bag", 7, 2, 0, 0, "bag", false, 1, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in game type " + std::to_string(c.gameType));
        game->gameType = c.gameType;
        app->rules->SetBeingState(levelSlot, kClientSlot, 0);
        self->behaviour.targetBeing = -1;
        PlayerSlot& client = game->players[kClientSlot];
        client.panelMode = c.shopOfTheOther ? 4 : 0;
        client.panelTarget = c.shopOfTheOther ? serverCharacter : 0;
        client.attackMode = 0;
        const uint32_t dropped = app->network->droppedMessages;
        Deliver(kClientId, request(c.word, c.mode, c.a, c.b, c.text));
        EXPECT_EQ(app->network->droppedMessages - dropped, c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(client.attackMode, 0) << "a refused request changes nothing";
        }
        if (c.state >= 0) {
            EXPECT_EQ(self->behaviour.state, c.state);
        }
    }
}

// A cooperative client's forced attacks on the server's character, fifty of
// them while the game runs, change nothing: no fight, no wound.
TEST_F(NetworkedGame, ACoopClientsForcedAttackOnAnotherPlayerChangesNothing)
{
    ServeAJoinedClient();
    Being* self = level->GetBeing(kClientSlot);
    Being* other = level->GetBeing(serverCharacter);
    const int health = other->GetAttribute(5);
    netmsg::ActionRequest attack;
    attack.word = 1;
    attack.mouseMode = 21;
    attack.a = serverCharacter;
    for (int i = 0; i < 50; ++i) {
        Deliver(kClientId, netmsg::Write(attack).bytes);
        EXPECT_NE(self->behaviour.state, 1) << "no fight";
        Frame();
        Frame();
    }
    EXPECT_EQ(other->GetAttribute(5), health);
    EXPECT_EQ(app->network->droppedMessages, 50u);
}

// A thief's being sent to rob another player's character leaves it alone
// outside a deathmatch, whoever set it on its way.
TEST_F(NetworkedGame, OutsideADeathmatchNoThiefRobsAnotherPlayersCharacter)
{
    ServeAJoinedClient();
    Being* self = level->GetBeing(kClientSlot);
    Being* other = level->GetBeing(serverCharacter);
    for (const uint8_t gameType : {uint8_t(1), uint8_t(2)}) {
        SCOPED_TRACE(int(gameType));
        game->gameType = gameType;
        other->money = 500;
        other->behaviour.stealAttempts = 0;
        self->stamina = 100; // what a steal costs, and more
        app->rules->SetBeingState(levelSlot, kClientSlot, 8);
        self->behaviour.pathGoal = uint8_t(serverCharacter + 9);
        for (int f = 0; f < 200 && self->behaviour.state == 8; ++f)
            Frame();
        EXPECT_EQ(self->behaviour.state, 0);
        EXPECT_EQ(other->behaviour.stealAttempts, gameType == 2 ? 1 : 0) << "a deathmatch opponent may be robbed";
        if (gameType == 1) {
            EXPECT_EQ(other->money, 500);
        }
    }
}

// ---- a remote player's pick on its world map

// A client's pick on the world map is taken only as the server would take
// its own player's: once for each time the server had the map opened for
// it, for a place the map shows, that the levels table knows and that is not
// the player's own level, while no other level change waits to be carried
// out. Anything else is refused, counted and logged within the log's bound,
// and changes nothing; the pick taken arms the player's level change to the
// level's travel-map position.
TEST_F(NetworkedGame, AClientsWorldMapPickIsCheckedWhole)
{
    ServeAJoinedClient();
    PlayerSlot& client = game->players[kClientSlot];
    auto pick = [](const std::string& level) {
        netmsg::ActionRequest m;
        m.word = netmsg::ActionRequest::kMapTravel;
        m.text = level;
        return netmsg::Write(m).bytes;
    };
    const std::u16string shown = u"_vislevel_" + std::u16string(demo::kHillbrandtName, demo::kHillbrandtName +
                                                                                        std::strlen(demo::kHillbrandtName));
    ASSERT_EQ(game->World().GetScriptVariable(shown.c_str()), 1);
    const struct {
        const char* name;
        bool mapShown;
        std::string level;
        bool hidden;   // the hills are no place the map shows
        bool underWay; // another level change is armed
        bool taken;
    } cases[] = {
        {"no map shown", false, demo::kHillbrandtName, false, false, false},
        {"a level the table does not have", true, "nowhere", false, false, false},
        {"a place the map does not show", true, demo::kHillbrandtName, true, false, false},
        {"the player's own level", true, demo::kDemoLevelName, false, false, false},
        {"another change under way", true, demo::kHillbrandtName, false, true, false},
        {"a level name with a folder", true, std::string("..\\") + demo::kHillbrandtName, false, false, false},
        {"the hills, in another case", true, "HILLBRANDT", false, false, true},
        {"once only", false, demo::kHillbrandtName, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.taken)
            game->levelChangeRequest = LevelChangeRequest();
        game->levelChangeRequest.pending = c.underWay ? 1 : 0;
        client.worldMapShown = c.mapShown ? 1 : client.worldMapShown;
        game->World().SetScriptVariable(shown.c_str(), c.hidden ? 0 : 1);
        const uint32_t dropped = app->network->droppedMessages;
        Deliver(kClientId, pick(c.level));
        EXPECT_EQ(app->network->droppedMessages - dropped, c.taken ? 0u : 1u);
        EXPECT_EQ(client.worldMapShown, 0) << "one pick each time";
        const LevelChangeRequest& request = game->levelChangeRequest;
        if (!c.taken) {
            EXPECT_EQ(request.targetLevel[0], 0);
            continue;
        }
        const int entry = game->levelsInfo->FindLevel(demo::kHillbrandtName, false);
        ASSERT_GE(entry, 0);
        EXPECT_EQ(request.pending, 1);
        EXPECT_STREQ(request.targetLevel, demo::kHillbrandtName);
        EXPECT_EQ(request.player, kClientSlot);
        EXPECT_EQ(request.sourceLevel, levelSlot);
        EXPECT_EQ(request.x, game->levelsInfo->entries[size_t(entry)].mapTravelX);
        EXPECT_EQ(request.y, game->levelsInfo->entries[size_t(entry)].mapTravelY);
        EXPECT_EQ(request.direction, 6);
        EXPECT_EQ(request.allPlayers, 0);
    }
    game->levelChangeRequest = LevelChangeRequest();

    // A thousand refused picks add a few lines to the log.
    const size_t before = Log().size();
    for (int i = 0; i < 1000; ++i)
        Deliver(kClientId, pick(demo::kHillbrandtName));
    EXPECT_LE(Log().size() - before, 4u * 160);
    EXPECT_EQ(game->levelChangeRequest.targetLevel[0], 0);
}

// ---- a server's answer lists

// A server that sends answer list after answer list without waiting for an
// answer: each list replaces the one before; and the history of answered
// exchanges the box keeps is bounded, the newest lines whole.
TEST_F(NetworkedGame, AServersAnswerListsReplaceTheUnansweredOneInABoundedBox)
{
    StartDemoGame();
    ASSERT_TRUE(app->network->Init(false));
    app->network->running = true;
    DialogWindow* box = game->ui->FindDlgWnd("dialogbox_sb");
    ASSERT_NE(box, nullptr);
    auto list = [](int number, int count) {
        netmsg::Dialogue m;
        m.subtype = netmsg::Dialogue::kAnswers;
        m.listId = uint8_t(number);
        m.visible = uint8_t(count - 1);
        for (int i = 0; i < count; ++i) {
            const std::string text = "list " + std::to_string(number) + " line " + std::to_string(i);
            m.answers.push_back({uint8_t(i), std::u16string(text.begin(), text.end())});
        }
        return netmsg::Write(m).bytes;
    };
    auto text = [&](int part) {
        const std::u16string& t = box->GetTextPart(part)->text;
        return std::string(t.begin(), t.end());
    };
    for (int i = 0; i < 300; ++i)
        Deliver(kServerId, list(i, netmsg::kMaxAnswers));
    ASSERT_EQ(box->GetTextPartCount(), netmsg::kMaxAnswers) << "the last list alone";
    EXPECT_EQ(text(0), "list 299 line 0");
    EXPECT_EQ(app->rules->firstSelectableAnswer, 1);

    // Answered exchanges stay above as the conversation's history, up to the bound.
    for (int i = 0; i < 150; ++i) {
        Deliver(kServerId, list(i, 3));
        ASSERT_TRUE(app->rules->ChooseDialogueAnswer(levelSlot, game->localPlayerSlot, 1, 0));
    }
    Deliver(kServerId, list(150, netmsg::kMaxAnswers));
    ASSERT_EQ(box->GetTextPartCount(), RulesEngine::kMaxDialogueBoxParts);
    const int first = RulesEngine::kMaxDialogueBoxParts - netmsg::kMaxAnswers;
    EXPECT_EQ(text(first), "list 150 line 0");
    EXPECT_EQ(text(first - 1), "list 149 line 2") << "the answer chosen before";
    EXPECT_EQ(app->rules->firstSelectableAnswer, first + 1);
}

} // namespace
