// A server and a client session in one process over 127.0.0.1, each with
// its own player slots and a clock the test sets.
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
#include "net/messages/GameMessages.h"
#include "rules/PlayerSlot.h"
#include "tests/net/FakeWorldState.h"
#include "tests/net/SessionKit.h"
#include "tools/kit/net/HostilePeers.h"

namespace {

using nettest::Removal;
using nettest::SessionPair;
using nettest::Side;

TEST_F(SessionPair, ClientJoinsSyncsItsClockAndLoadsTheServersLevel)
{
    host.game->frame = 5000000;
    ASSERT_TRUE(Join(client));
    EXPECT_TRUE(client.game->deviceReady);
    EXPECT_EQ(client.game->gameType, 1); // taken from the host's answer
    ASSERT_TRUE(Pump([&] { return client.game->local == 1 && client.Slot(1).connectionState == 3; }));

    // The server's slot 1 is the client, with the name it joined with.
    EXPECT_TRUE(host.Slot(1).active);
    EXPECT_STREQ(host.Slot(1).name, "Guest");
    EXPECT_GE(host.Slot(1).connectionState, NetworkSession::kLevelNameSent);
    // The client knows both players and the fame; its clock follows the server's.
    EXPECT_TRUE(client.Slot(0).active);
    EXPECT_STREQ(client.Slot(0).name, "Host");
    EXPECT_STREQ(client.Slot(1).name, "Guest");
    EXPECT_EQ(client.Slot(1).networkId, host.Slot(1).networkId);
    EXPECT_EQ(client.game->fame, 1234);
    EXPECT_EQ(client.game->frame, 5000000);
    EXPECT_EQ(client.session->goodPings, 3u);
    EXPECT_EQ(client.session->pingSentAt, 0);
    // It loaded the level the server named and sent its character type.
    EXPECT_STREQ(client.session->levelName, "village");
    EXPECT_EQ(client.game->loads, std::vector<std::string>{"village"});
}

TEST_F(SessionPair, ServerConnectionStatesFollowTheClientsReadyMessages)
{
    JoinToLevelName();
    // The being is made (the character-type message): the first world state.
    EXPECT_EQ(host.game->made, (std::vector<std::tuple<int, std::string, int>>{{0, "player_knez", 1}}));
    EXPECT_EQ(host.Slot(1).flags & 2, 2u); // the player-control table goes out
    EXPECT_EQ(host.game->viewResets, std::vector<int>{1});
    EXPECT_NE(std::find(host.game->log.begin(), host.game->log.end(),
                        "INFO: Network player being created: slot 1"),
              host.game->log.end());
    // Applied: placed next to the server's character.
    ASSERT_TRUE(client.session->SendReady());
    ASSERT_TRUE(Pump([&] { return host.Slot(1).connectionState == NetworkSession::kPlacedStateSent; }));
    ASSERT_EQ(host.game->placed.size(), 1u);
    EXPECT_EQ(host.game->placed[0], std::make_tuple(1, 640, 480));
    EXPECT_EQ(host.Slot(1).newPlayerFlag, 0);
    // Ready: the player controls its own being, which is due.
    ASSERT_TRUE(client.session->SendReady());
    ASSERT_TRUE(Pump([&] { return host.Slot(1).connectionState == NetworkSession::kPlaying; }));
    EXPECT_EQ(host.Slot(1).beingIndex, 1);
    EXPECT_EQ(host.Slot(1).perBeingA[1].a, -4);
    EXPECT_EQ(host.Slot(1).perBeingA[1].b, 0x7FFFFFFF);
    // A ready message in any other state changes nothing.
    ASSERT_TRUE(client.session->SendReady());
    Pump([] { return false; }, nullptr, 100);
    EXPECT_EQ(host.Slot(1).connectionState, NetworkSession::kPlaying);
}

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(SessionPair, WorldStatesTakeTheClientFromJoiningToPlaying)
{
    FakeWorld hostWorld, clientWorld;
    hostWorld.beings[{0, 0}].type = "player_host";
    hostWorld.beings[{0, 1}].type = "player_knez";
    hostWorld.beings[{0, 1}].near = true; // its own being
    hostWorld.beings[{0, 50}].type = "wolf";
    host.game->world = &hostWorld;
    client.game->world = &clientWorld;
    ASSERT_TRUE(Join(client));
    ASSERT_TRUE(Pump([&] {
        return client.Slot(1).connectionState == NetworkSession::kPlaying &&
               host.Slot(1).connectionState == NetworkSession::kPlaying;
    })) << int(client.Slot(1).connectionState) << " " << int(host.Slot(1).connectionState) << " "
        << clientWorld.calls.size() << " " << client.session->droppedMessages;
    // The first snapshot added every being of the level, players as players.
    const std::vector<std::string> added = {"add 0 0 player_host 1", "add 0 1 player_knez 1", "add 0 50 wolf 0"};
    ASSERT_GE(clientWorld.calls.size(), added.size());
    EXPECT_EQ(std::vector<std::string>(clientWorld.calls.begin(), clientWorld.calls.begin() + 3), added);
    EXPECT_TRUE(Has(client.game->log, "INFO: Network world state applied: playing"));
    EXPECT_EQ(client.game->players[1].levelSlot, 0);

    // From now on every frame may carry the player's state.
    hostWorld.controls = true;
    hostWorld.values = {80, 10, 20, 321, 5};
    host.Slot(1).flags |= 8;
    ASSERT_TRUE(Pump([&] { return Has(clientWorld.calls, "values 80 10 20 321 5"); }));
    EXPECT_EQ(host.Slot(1).flags & 8, 0u);
}

TEST_F(SessionPair, AWorldStateStoppedAtABoundSendsNoAnswer)
{
    JoinToLevelName();
    FakeWorld clientWorld;
    client.game->world = &clientWorld;
    const uint32_t dropped = client.session->droppedMessages;
    const uint8_t bad[] = {6, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x2C, 0x01, 0, 'a', 0, 0xFF, 0xFF}; // being 300
    ASSERT_TRUE(host.session->SendTo(host.Slot(1).networkId, bad, sizeof bad, 0, DPNSEND_GUARANTEED));
    ASSERT_TRUE(Pump([&] { return client.session->droppedMessages == dropped + 1; }));
    Pump([] { return false; }, nullptr, 100);
    EXPECT_EQ(client.Slot(1).connectionState, 3);
    EXPECT_EQ(host.Slot(1).connectionState, NetworkSession::kFirstStateSent);
    EXPECT_TRUE(clientWorld.calls.empty());
    // A good one, even an empty one, is answered.
    const uint8_t good[] = {6, 1, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(host.session->SendTo(host.Slot(1).networkId, good, sizeof good, 0, DPNSEND_GUARANTEED));
    ASSERT_TRUE(Pump([&] { return host.Slot(1).connectionState >= NetworkSession::kPlacedStateSent; }));
    EXPECT_EQ(client.session->pingSentAt, 1);
}

TEST_F(SessionPair, ReadyWithoutALoadedLevelWaitsInTimeSync)
{
    host.game->level.clear();
    ASSERT_TRUE(Join(client));
    ASSERT_TRUE(Pump([&] { return client.session->pingSentAt == 0 && client.session->goodPings == 3; }));
    Pump([] { return false; }, nullptr, 100);
    EXPECT_EQ(host.Slot(1).connectionState, NetworkSession::kTimeSync);
    EXPECT_EQ(client.Slot(1).connectionState, NetworkSession::kTimeSync);
}

TEST_F(SessionPair, FailedLevelLoadStopsTheClient)
{
    client.game->failLoads = true;
    ASSERT_TRUE(Join(client));
    ASSERT_TRUE(Pump([&] { return !client.session->running; }));
    EXPECT_EQ(client.game->loads.size(), 1u);
    EXPECT_EQ(client.game->sessionEnds, 1) << "the player is told";
}

// Silence is measured on the real clock: a game clock that stands (a menu)
// or races does not count.
TEST_F(SessionPair, SilentPlayersAreRemovedAfterTheirTimeOut)
{
    struct Case {
        uint8_t state;
        int64_t silence;     // of the real clock
        int64_t gameClock;   // how far the game's clock moved meanwhile
        bool removed;
    } cases[] = {
        {NetworkSession::kLevelNameSent, 120000000, 120000000, false},
        {NetworkSession::kLevelNameSent, 120000001, 0, true},
        {NetworkSession::kPlaying, 30000000, 30000000, false},
        {NetworkSession::kPlaying, 30000001, 0, true},
        {NetworkSession::kPlaying, 1000000, 3600000000, false},
        {NetworkSession::kLevelNameSent, 1000000, 3600000000, false},
    };
    JoinToLevelName();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.silence));
        if (!host.Slot(1).active) {
            // A player with no client behind it any more.
            host.game->AddPlayer(1);
            host.Slot(1).networkId = 0xABC;
        }
        host.game->removals.clear();
        host.Slot(1).connectionState = c.state;
        host.Slot(1).lastMessageTime = host.game->real;
        host.game->real += c.silence;
        host.game->frame += c.gameClock;
        ASSERT_TRUE(host.session->Update());
        if (c.removed)
            EXPECT_EQ(host.game->removals, (std::vector<Removal>{{1, 3, 2}}));
        else
            EXPECT_TRUE(host.game->removals.empty());
    }
    // The client was dropped: its session ends, and its game is told.
    ASSERT_TRUE(Pump([&] { return !client.session->running; }));
    EXPECT_EQ(client.game->sessionEnds, 1);
}

// What the world queues for a player still joining (its item changes and
// updates) empties only through the world states of its joining and its
// play: before its view is sent (the view's reset queues the level anew)
// nothing is kept; once sent, what waits for its answer is kept up to a bound
// past which the player is dropped. A playing player's queues are its
// snapshots' business.
TEST_F(SessionPair, WhatWaitsForAJoiningPlayerIsBounded)
{
    constexpr uint32_t kLimit = NetworkSession::kJoiningQueueLimit;
    struct Case {
        uint8_t state;
        uint32_t queued; // item changes and updates each
        uint32_t kept;
        bool dropped;
    } cases[] = {
        {NetworkSession::kTimeSync, kLimit + 1, 0, false},
        {NetworkSession::kLevelNameSent, 300, 0, false},
        {NetworkSession::kFirstStateSent, kLimit, kLimit, false},
        {NetworkSession::kPlacedStateSent, kLimit + 1, kLimit + 1, true},
        {NetworkSession::kPlaying, kLimit + 1, kLimit + 1, false},
    };
    JoinToLevelName();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.state));
        if (!host.Slot(1).active) {
            host.game->AddPlayer(1);
            host.Slot(1).networkId = 0xABC;
        }
        host.game->removals.clear();
        PlayerSlot& player = host.Slot(1);
        player.connectionState = c.state;
        player.lastMessageTime = host.game->real;
        player.levelSlot = -1; // no snapshot goes out
        player.itemChanges.RemoveRange(0, player.itemChanges.count);
        player.updates.RemoveRange(0, player.updates.count);
        ASSERT_TRUE(player.itemChanges.Grow(c.queued));
        player.itemChanges.count = c.queued;
        for (uint32_t i = 0; i < c.queued; ++i)
            ASSERT_NE(player.QueueUpdate(0, 2), nullptr);
        ASSERT_TRUE(host.session->Update());
        EXPECT_EQ(player.itemChanges.count, c.kept);
        EXPECT_EQ(player.updates.count, c.kept);
        if (c.dropped) {
            EXPECT_EQ(host.game->removals, (std::vector<Removal>{{1, 3, 2}}));
            EXPECT_TRUE(std::any_of(host.game->log.begin(), host.game->log.end(), [](const std::string& line) {
                return line.starts_with("WARNING: Network player dropped for not finishing joining: slot 1 (16385 "
                                        "item changes, 16385 updates waiting)");
            }));
        } else {
            EXPECT_TRUE(host.game->removals.empty());
        }
    }
}

// The keep-alive goes out by the real clock: a client whose game clock
// stands (its player in a menu) keeps sending it, one whose game clock races
// sends no more than it needs.
TEST_F(SessionPair, KeepAlivesKeepTheClientsSlotFresh)
{
    struct Case {
        uint8_t state;
        int64_t quiet;     // of the real clock
        int64_t gameClock; // how far the client's game clock moved meanwhile
        bool sent;
    } cases[] = {
        {NetworkSession::kBeingCreated, 20000000, 20000000, false},
        {NetworkSession::kBeingCreated, 20000001, 0, true},
        {NetworkSession::kPlaying, 5000000, 5000000, false},
        {NetworkSession::kPlaying, 5000001, 0, true},
        {NetworkSession::kPlaying, 1000000, 3600000000, false},
    };
    JoinToLevelName();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.quiet));
        // Let whatever is on its way arrive first.
        Pump([] { return false; }, nullptr, 50);
        client.Slot(1).connectionState = c.state;
        client.Slot(1).lastMessageTime = client.game->real;
        client.game->real += c.quiet;
        client.game->frame += c.gameClock;
        host.game->real += 1000;
        const int64_t serverNow = host.game->real;
        ASSERT_TRUE(client.session->Update());
        const bool arrived =
            Pump([&] { return host.Slot(1).lastMessageTime == serverNow; }, nullptr, c.sent ? 3000 : 300);
        EXPECT_EQ(arrived, c.sent);
        if (c.sent) {
            EXPECT_EQ(client.Slot(1).lastMessageTime, client.game->real);
        }
    }
}

TEST_F(SessionPair, FameGoesOutWhenFlaggedToPlayingPlayers)
{
    JoinToLevelName();
    host.Slot(1).connectionState = NetworkSession::kPlaying;
    host.game->fame = 77;
    host.Slot(1).flags |= NetworkSession::kFameUpdate;
    ASSERT_TRUE(Pump([&] { return client.game->fame == 77; }));
    EXPECT_EQ(host.Slot(1).flags & NetworkSession::kFameUpdate, 0u);
}

TEST_F(SessionPair, NameChangesReachTheOtherPlayers)
{
    JoinToLevelName();
    Side second;
    ASSERT_TRUE(Join(second, "Second"));
    ASSERT_TRUE(Pump([&] { return second.game->local == 2 && second.Slot(1).active; }, &second));
    // A player's first second in the game passes nothing on to the others.
    host.game->real += 1000000;
    // A client's new name: the server and the other client.
    ASSERT_TRUE(client.session->SetPlayerName("Renamed"));
    ASSERT_TRUE(Pump([&] { return std::strcmp(second.Slot(1).name, "Renamed") == 0; }, &second));
    EXPECT_STREQ(host.Slot(1).name, "Renamed");
    EXPECT_STREQ(client.Slot(1).name, "Renamed");
    // The server's own name goes to everybody.
    ASSERT_TRUE(host.session->SetPlayerName("A server name longer than the field holds"));
    ASSERT_TRUE(Pump([&] { return std::strcmp(client.Slot(0).name, "A server name longer than the") == 0; },
                     &second));
    ASSERT_TRUE(Pump([&] { return std::strcmp(second.Slot(0).name, "A server name longer than the") == 0; },
                     &second));
    // A client leaving: the server removes it and tells the others.
    second.session->Close();
    ASSERT_TRUE(Pump([&] { return !client.Slot(2).active; }));
    EXPECT_FALSE(host.Slot(2).active);
}

TEST_F(SessionPair, ClientLeavingIsRemovedWithTheNormalReason)
{
    JoinToLevelName();
    client.session->Close();
    EXPECT_FALSE(client.session->running);
    ASSERT_TRUE(Pump([&] { return !host.Slot(1).active; }));
    EXPECT_EQ(client.game->sessionEnds, 0) << "a player who leaves is not told the session ended";
    EXPECT_EQ(host.game->removals, (std::vector<Removal>{{1, 2, int(DPNDESTROYPLAYERREASON_NORMAL)}}));
    EXPECT_EQ(host.game->log.back(), "INFO: Network player left: slot 1, reason 1");
}

TEST_F(SessionPair, ABeingThatCannotBeMadeClosesTheClientsConnection)
{
    host.game->makeBeings = false;
    ASSERT_TRUE(Join(client));
    ASSERT_TRUE(Pump([&] { return !host.Slot(1).active && !client.session->running; }));
    EXPECT_EQ(host.game->removals, (std::vector<Removal>{{1, 3, 3}}));
    EXPECT_NE(std::find(host.game->log.begin(), host.game->log.end(),
                        "Error creating client being. Connection will be closed"),
              host.game->log.end());
}

TEST_F(SessionPair, ChatLinesCrossInBothDirections)
{
    JoinToLevelName();
    Side second;
    ASSERT_TRUE(Join(second, "Second"));
    ASSERT_TRUE(Pump([&] { return second.game->local == 2 && host.Slot(2).active; }, &second));
    // A player's first second in the game passes nothing on to the others.
    host.game->real += 1000000;
    // A client's own line reaches the server; the server's goes to every client.
    ASSERT_TRUE(client.session->SendChatText(1, u"hello"));
    ASSERT_TRUE(Pump([&] { return !host.game->chat.empty(); }, &second));
    EXPECT_EQ(host.game->chat[0], (std::pair<int, std::u16string>{1, u"hello"}));
    ASSERT_TRUE(host.session->SendChatText(0, u"welcome"));
    ASSERT_TRUE(Pump([&] { return !client.game->chat.empty() && !second.game->chat.empty(); }, &second));
    EXPECT_EQ(client.game->chat[0], (std::pair<int, std::u16string>{0, u"welcome"}));
    EXPECT_EQ(second.game->chat[0], (std::pair<int, std::u16string>{0, u"welcome"}));
    // A line a client passes on goes to the others only, never back to its author.
    ASSERT_TRUE(host.session->SendChatText(1, u"hello"));
    ASSERT_TRUE(Pump([&] { return second.game->chat.size() == 2; }, &second));
    EXPECT_EQ(second.game->chat[1], (std::pair<int, std::u16string>{1, u"hello"}));
    Pump([] { return false; }, &second, 100);
    EXPECT_EQ(client.game->chat.size(), 1u);
    // A client sends no line in another player's name.
    EXPECT_TRUE(client.session->SendChatText(2, u"spoof"));
    Pump([] { return false; }, &second, 100);
    EXPECT_EQ(host.game->chat.size(), 1u);
}

kit::HostilePeers::Options Hostile(kit::HostileRole role, int count, uint16_t port)
{
    kit::HostilePeers::Options options;
    options.role = role;
    options.count = count;
    options.port = port;
    options.app = kNetworkApplicationGuid;
    return options;
}

// Clients that flood the server with tiny messages beside an honest one, at
// a pace the server's passes cannot keep up with (a pass every 20 ms or
// more, as a loaded server's frames; its clock runs 400 ms a pass, past the
// time-out of a silent player): the honest client's guaranteed messages all
// arrive, in order, and it stays joined. Its chat lines, one a pass, keep
// well within what a player may have passed on in a second, even when a
// busy pass takes in several passes' worth at once. Flooders the server
// drops come back.
TEST_F(SessionPair, FloodersBesideAnHonestClientLoseNothingOfItsAndKeepItJoined)
{
    JoinToLevelName();
    host.Slot(1).connectionState = NetworkSession::kPlaying;
    client.Slot(1).connectionState = NetworkSession::kPlaying;
    for (int flooders : {1, 3}) {
        SCOPED_TRACE(flooders);
        kit::HostilePeers::Options options = Hostile(kit::HostileRole::kFlooder, flooders, port);
        options.floodRate = 25000;
        options.reconnect = true;
        options.reconnectDelayMs = 100;
        kit::HostilePeers flood(options);
        ASSERT_TRUE(flood.Ready());
        ASSERT_TRUE(Pump([&] {
            flood.Step();
            return flood.Joined() == flooders;
        }));
        host.game->chat.clear();
        // A player's first second in the game passes nothing on to the others.
        host.game->real += 1000000;
        constexpr int kLines = 200;
        const int64_t start = host.game->real;
        int sent = 0;
        while (host.game->chat.size() < size_t(kLines) ||
               host.game->real - start <= NetworkSession::kPlayingTimeout) {
            ASSERT_LT(host.game->real - start, 10 * NetworkSession::kPlayingTimeout)
                << host.game->chat.size() << " of the lines arrived";
            if (sent < kLines) {
                const char16_t line[] = {u'l', char16_t(u'0' + sent % 10), 0};
                ASSERT_TRUE(client.session->SendChatText(1, line));
                ++sent;
            }
            flood.Step();
            host.game->frame += 400000;
            client.game->frame += 400000;
            host.game->real += 400000;
            client.game->real += 400000;
            Pump([] { return true; });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(host.game->chat.size(), size_t(kLines));
        for (int i = 0; i < kLines; ++i)
            ASSERT_EQ(host.game->chat[i].second.back(), char16_t(u'0' + i % 10)) << i;
        EXPECT_TRUE(host.Slot(1).active);
        EXPECT_TRUE(client.session->running);
        EXPECT_GT(flood.Counts().sent, uint64_t(kLines));
        EXPECT_FALSE(Has(host.game->log, "INFO: Network player timed out: slot 1"));
        EXPECT_FALSE(Has(host.game->log, "WARNING: Network player dropped for flooding: slot 1"));
    }
}

// A server that sends a busy client (its game takes nothing in for a while)
// more unguaranteed messages than it has room for, then a guaranteed one:
// the unguaranteed ones past their part of the room are dropped, the
// guaranteed one is kept and handled after the ones before it, and the
// session goes on.
TEST_F(SessionPair, AGuaranteedMessageAfterAFloodOfUnguaranteedOnesReachesTheBusyClient)
{
    JoinToLevelName();
    host.Slot(1).connectionState = NetworkSession::kPlaying;
    client.Slot(1).connectionState = NetworkSession::kPlaying;
    ASSERT_TRUE(Pump([&] { return client.session->ReceivesWaiting() == 0; }));
    const uint8_t keepAlive[1] = {13};
    for (uint32_t i = 0; i < 2 * NetworkSession::kReceiveRoom; ++i)
        ASSERT_TRUE(host.session->SendTo(host.Slot(1).networkId, keepAlive, 1, 0, 0));
    ASSERT_TRUE(host.session->SendChatText(0, u"welcome"));
    // Only the chat line can take the client's queue past the unguaranteed
    // part of its room.
    const uint32_t unguaranteed = NetworkSession::UnguaranteedRoom(client.session->ReceiveShare());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (client.session->ReceivesWaiting() <= unguaranteed && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(client.session->ReceivesWaiting(), unguaranteed + 1);
    ASSERT_TRUE(client.session->ProcessEvents(false));
    EXPECT_EQ(client.game->chat, (std::vector<std::pair<int, std::u16string>>{{0, u"welcome"}}));
    EXPECT_TRUE(client.session->running);
    EXPECT_EQ(client.game->sessionEnds, 0);
}

// A client whose unguaranteed requests fill its part of a busy server's room
// (the server's game takes nothing in for a while: a walk held down on a
// loaded machine): each request a click makes once still arrives, behind
// the ones before it. Unguaranteed, a chosen dialogue answer was lost
// there, and the talk waited for an answer the box no longer offered.
TEST_F(SessionPair, ARequestMadeOnceReachesABusyServerAfterAFloodOfUnguaranteedOnes)
{
    JoinToLevelName();
    host.Slot(1).levelSlot = 0;
    host.Slot(1).beingIndex = 1;
    host.Slot(1).connectionState = NetworkSession::kPlaying;
    client.Slot(1).connectionState = NetworkSession::kPlaying;
    struct Case {
        const char* name;
        int kind;
        std::function<bool(NetworkSession&)> send;
        std::string call;
    };
    using netmsg::ActionRequest;
    const std::vector<Case> cases = {
        {"dialogue answer", ActionRequest::kDialogueAnswer,
         [](NetworkSession& s) { return s.SendActionRequest(ActionRequest::kDialogueAnswer, 0, 0, 2, 7, 0, nullptr); },
         "ChooseDialogueAnswer 0 1 2 7 0"},
        {"world-map pick", ActionRequest::kMapTravel, [](NetworkSession& s) { return s.SendMapTravelRequest("hills"); },
         "TravelByWorldMap 1 hills"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(ActionRequest::IsMadeOnce(c.kind));
        ASSERT_TRUE(Pump([&] { return host.session->ReceivesWaiting() == 0; }));
        host.game->calls.clear();
        for (uint32_t i = 0; i < 2 * NetworkSession::kReceiveRoom; ++i)
            ASSERT_TRUE(client.session->SendActionRequest(0, 0, 0, 30, 40, 0, nullptr));
        ASSERT_TRUE(c.send(*client.session));
        // Only the request made once can take the queue past the
        // unguaranteed part of the client's room.
        const uint32_t unguaranteed = NetworkSession::UnguaranteedRoom(host.session->ReceiveShare());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (host.session->ReceivesWaiting() <= unguaranteed && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(host.session->ReceivesWaiting(), unguaranteed + 1);
        ASSERT_TRUE(host.session->ProcessEvents(false));
        ASSERT_FALSE(host.game->calls.empty());
        EXPECT_EQ(host.game->calls.back(), c.call);
        EXPECT_EQ(std::count(host.game->calls.begin(), host.game->calls.end(), c.call), 1);
        EXPECT_TRUE(host.Slot(1).active);
    }
}

// A client that does not take in what the server sends: the pongs to its
// pings never pile up past the queue's bound and cost it nothing, but a
// guaranteed backlog past the bound drops it with a log line.
TEST_F(SessionPair, AClientThatDoesNotTakeItsMessagesInIsBoundedThenDropped)
{
    kit::HostilePeers::Options options = Hostile(kit::HostileRole::kSlowReader, 1, port);
    options.readEveryMs = 1000;
    kit::HostilePeers slow(options);
    ASSERT_TRUE(slow.Ready());
    ASSERT_TRUE(Pump([&] {
        slow.Step();
        return slow.Joined() == 1 && host.Slot(1).active;
    }));
    for (int burst = 0; burst < 30; ++burst) {
        for (int i = 0; i < 100; ++i)
            slow.Send({7}, false);
        Pump([&] {
            slow.Step();
            return false;
        }, nullptr, 10);
        ASSERT_LE(host.session->GetSendQueueLength(1), DPN_SENDQUEUE_MAX_MESSAGES);
    }
    ASSERT_TRUE(host.session->Update());
    EXPECT_TRUE(host.Slot(1).active);
    EXPECT_TRUE(host.game->removals.empty());

    const std::vector<uint8_t> chunk(1000, 16);
    // Beyond the bound by more than ENet's window towards it takes in.
    for (DWORD bytes = 0; bytes <= DPN_SENDQUEUE_MAX_BYTES + 65536; bytes += DWORD(chunk.size()))
        ASSERT_TRUE(host.session->SendTo(host.Slot(1).networkId, chunk.data(), uint32_t(chunk.size()), 0,
                                         DPNSEND_GUARANTEED));
    ASSERT_TRUE(host.session->Update());
    EXPECT_EQ(host.game->removals, (std::vector<Removal>{{1, 3, 2}}));
    ASSERT_FALSE(host.game->log.empty());
    EXPECT_EQ(host.game->log.back().rfind("WARNING: Network player dropped for not taking its messages: slot 1 (", 0),
              0u)
        << host.game->log.back();
}

TEST_F(SessionPair, StoppingTheServerDropsEveryClient)
{
    JoinToLevelName();
    host.session->Stop();
    EXPECT_FALSE(host.session->running);
    EXPECT_EQ(host.game->removals, (std::vector<Removal>{{1, 1, 3}}));
    ASSERT_TRUE(Pump([&] { return !client.session->running; }));
    EXPECT_EQ(client.game->sessionEnds, 1) << "the client's player is told";
    EXPECT_EQ(host.game->sessionEnds, 0);
    EXPECT_TRUE(host.session->ProcessEvents(false)); // the queue still exists until Close
    host.session->Close();
    EXPECT_FALSE(host.session->ProcessEvents(false));
}

TEST_F(SessionPair, ClientFindingNoFreeSlotIsDropped)
{
    for (int i = 1; i < 16; ++i) {
        host.game->AddPlayer(i);
        host.Slot(i).networkId = 0xF000 + i;
        host.Slot(i).connectionState = 9;
        host.Slot(i).lastMessageTime = host.game->real;
    }
    ASSERT_TRUE(Join(client));
    ASSERT_TRUE(Pump([&] { return !client.session->running; }));
}

TEST_F(SessionPair, MalformedAndUnexpectedMessagesAreIgnored)
{
    JoinToLevelName();
    const DPNID id = host.Slot(1).networkId;
    const std::vector<std::vector<uint8_t>> messages = {
        {0, 1, 0, 0, 0, 0, 0, 5, 0, 'X'},          // add player without its terminator
        {0, 1, 0, 0, 0, 0, 0, 40, 0, 'X', 0},       // add player for slot 40
        {1, 1, 0},                                  // remove player, short
        {2, 20, 0},                                 // slot 20
        {2},                                        // slot assigned, short
        {3, '.', '.', '/', 'x', 0},                 // a level outside the game
        {3, 'a', 'b'},                              // level without terminator
        {8, 1, 2, 3},                               // pong, short
        {11, 1, 0, 0},                              // name, short
        {16, 0, 0, 0, 0, 9},                        // fame, short
        {4},                                        // a client's message sent to a client
        {200, 1, 2},                                // no such type
    };
    for (const auto& m : messages)
        ASSERT_TRUE(host.session->SendTo(id, m.data(), uint32_t(m.size()), 0, DPNSEND_GUARANTEED));
    const uint8_t last[] = {16, 0, 0, 0, 0, 42, 0, 0, 0};
    ASSERT_TRUE(host.session->SendTo(id, last, sizeof last, 0, DPNSEND_GUARANTEED));
    ASSERT_TRUE(Pump([&] { return client.game->fame == 42; }));
    EXPECT_EQ(client.game->local, 1);
    EXPECT_STREQ(client.session->levelName, "village");
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(client.Slot(i).active != 0, i == 0 || i == 1) << i;
    EXPECT_TRUE(client.session->running);
}

// Each request and notice, written by its sender, crosses the transport and
// reaches the receiving game for the sender's (the local) player.
TEST_F(SessionPair, RequestsAndNoticesReachTheOtherSidesGame)
{
    JoinToLevelName();
    host.Slot(1).levelSlot = 0;
    host.Slot(1).beingIndex = 1;
    const uint8_t ids[] = {3, 9};
    const char16_t* const texts[] = {u"Yes", u"No"};
    struct Case {
        const char* name;
        bool fromClient;
        std::function<bool(NetworkSession&)> send;
        std::string call;
    };
    const std::vector<Case> cases = {
        {"10 walk", true, [](NetworkSession& s) { return s.SendActionRequest(0, 0x100, 0, 30, 40, 0, nullptr); },
         "RequestWalkTo 0 1 30 40 256"},
        {"10 answer", true, [](NetworkSession& s) { return s.SendActionRequest(6, 0, 0, 2, 7, 0, nullptr); },
         "ChooseDialogueAnswer 0 1 2 7 0"},
        {"10 item move", true, [](NetworkSession& s) { return s.SendActionRequest(7, 0, 2, 3, 4, 0, "bag"); },
         "HandleItemMove 0 1 2 bag 3 4 0"},
        {"20 quick weapons", true, [](NetworkSession& s) { return s.SendQuickWeaponsRequest(2); },
         "SelectQuickWeapons 1 2"},
        {"24 use item", true, [](NetworkSession& s) { return s.SendUseItemRequest(-1, 3, 9, 1, 2); },
         "UseItem 0 1 -1 3"},
        {"27 destroy", true, [](NetworkSession& s) { return s.SendDestroyItemRequest(1, 2, 3); },
         "DestroyItem 1 1 2 3"},
        {"29 spend", true, [](NetworkSession& s) { return s.SendSpendPointsRequest(-1, 94, 2); },
         "SpendPoints 1 -1 94 2"},
        {"30 confirm", true, [](NetworkSession& s) { return s.SendConfirmPointsRequest(); }, "ConfirmPointSpending 1"},
        {"14 started", false, [](NetworkSession& s) { return s.SendDialogueStarted(1, 0x10000005); },
         "LinkConversationPartners 1 268435461"},
        {"14 answers", false, [&](NetworkSession& s) { return s.SendDialogueAnswers(1, 7, ids, texts, 2, 1); },
         "ShowDialogueAnswers 1 7 3:Yes;9:No; 1"},
        {"14 ended", false, [](NetworkSession& s) { return s.SendDialogueEnded(1); }, "EndConversation 1"},
        {"20 quick weapons", false, [](NetworkSession& s) { return s.SendQuickWeapons(1, 1); },
         "SelectQuickWeapons 1 1"},
        {"28 spell", false, [](NetworkSession& s) { return s.SendBeltSlotRequest(1, 4, 40); },
         "AssignSpellToBelt 1 4 40"},
        {"28 skill", false, [](NetworkSession& s) { return s.SendBeltSlotRequest(1, 9, 94); },
         "AssignSkillToBelt 1 9 94"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Side& from = c.fromClient ? client : host;
        Side& to = c.fromClient ? host : client;
        to.game->calls.clear();
        ASSERT_TRUE(c.send(*from.session));
        ASSERT_TRUE(Pump([&] { return !to.game->calls.empty(); }));
        EXPECT_EQ(to.game->calls, std::vector<std::string>{c.call});
    }
    // A notice is not a request: the senders of each side refuse the other's.
    EXPECT_FALSE(host.session->SendConfirmPointsRequest());
    EXPECT_FALSE(client.session->SendDialogueEnded(0));
}

TEST(NetworkSessionSetup, HostTakesTwoToSixteenPlayers)
{
    for (int players : {1, 17}) {
        Side side;
        ASSERT_TRUE(side.session->Init(true));
        ASSERT_TRUE(side.session->SetServiceProvider());
        EXPECT_FALSE(side.session->Host("TestSession", players)) << players;
        EXPECT_FALSE(side.session->running);
    }
}

TEST(NetworkSessionSetup, PortZeroRemovesThePortComponent)
{
    Side side;
    ASSERT_TRUE(side.session->Init(true));
    ASSERT_TRUE(side.session->SetServiceProvider());
    ASSERT_TRUE(side.session->SetPort(2500));
    DWORD count = 0;
    side.session->deviceAddress->GetNumComponents(&count);
    EXPECT_EQ(count, 2u);
    ASSERT_TRUE(side.session->SetPort(0));
    side.session->deviceAddress->GetNumComponents(&count);
    EXPECT_EQ(count, 1u);
    GUID provider{};
    EXPECT_EQ(side.session->deviceAddress->GetSP(&provider), S_OK);
    EXPECT_TRUE(provider == CLSID_DP8SP_TCPIP);
}

TEST(NetworkSessionSetup, NoHostAnsweringEndsTheWaitAfterItsLimit)
{
    Side side;
    ASSERT_TRUE(side.session->Init(false));
    ASSERT_TRUE(side.session->SetServiceProvider());
    side.session->SetPort(9); // nothing answers there
    ASSERT_TRUE(side.session->EnumHosts("127.0.0.1"));
    EXPECT_FALSE(side.session->WaitForHost(100));
    EXPECT_GT(side.game->pumps, 0);
    side.session->chosenHost = 0;
    EXPECT_FALSE(side.session->Connect());
}

// Ctrl-C or a closed window while the client searches ends the search at
// once, however long it would still wait.
TEST(NetworkSessionSetup, TheProcessAskedToEndEndsTheSearch)
{
    Side side;
    ASSERT_TRUE(side.session->Init(false));
    ASSERT_TRUE(side.session->SetServiceProvider());
    side.session->SetPort(9);
    ASSERT_TRUE(side.session->EnumHosts("127.0.0.1"));
    side.game->quitAfterPumps = 3;
    bool quit = false;
    EXPECT_FALSE(side.session->WaitForHost(600000, &quit));
    EXPECT_TRUE(quit);
    EXPECT_EQ(side.game->pumps, 3);
    side.game->quitAfterPumps = 0;
    EXPECT_FALSE(side.session->WaitForHost(50, &quit));
    EXPECT_FALSE(quit) << "a search that ran out is no end of the process";
}

// Answers as the transport gives them to the handler.
void Answer(NetworkSession& session, const GUID& instance, const char16_t* npName, uint8_t gameType, DWORD port)
{
    IDirectPlay8Address* sender = nullptr;
    IDirectPlay8Address* device = nullptr;
    DirectPlay8Create(CLSID_DirectPlay8Address, reinterpret_cast<void**>(&sender));
    DirectPlay8Create(CLSID_DirectPlay8Address, reinterpret_cast<void**>(&device));
    sender->AddComponent(DPNA_KEY_PORT, &port, sizeof port, DPNA_DATATYPE_DWORD);
    DPN_APPLICATION_DESC desc{};
    desc.guidInstance = instance;
    desc.pwszSessionName = const_cast<char16_t*>(npName);
    desc.pvApplicationReservedData = &gameType;
    desc.dwApplicationReservedDataSize = 1;
    DPNMSG_ENUM_HOSTS_RESPONSE answer{sizeof answer, sender, device, &desc, nullptr, 0, nullptr, 0};
    EXPECT_EQ(NetworkSession::MessageCallback(&session, DPN_MSGID_ENUM_HOSTS_RESPONSE, &answer), S_OK);
    sender->Release();
    device->Release();
}

TEST(NetworkSessionHosts, RepeatedAnswersRefreshTheirEntryAndTheFirstHostStaysFirst)
{
    Side side;
    ASSERT_TRUE(side.session->Init(false));
    const GUID a = {1, 0, 0, {}}, b = {2, 0, 0, {}};
    Answer(*side.session, a, u"First", 1, 3000);
    Answer(*side.session, b, u"Second", 2, 3001);
    Answer(*side.session, a, u"First again", 2, 3002);
    ASSERT_EQ(side.session->hosts.size(), 2u);
    EXPECT_STREQ(side.session->hosts[0].name, "First again");
    EXPECT_EQ(side.session->hosts[0].gameType, 2);
    DWORD port = 0, size = sizeof port, type = 0;
    side.session->hosts[0].host->GetComponentByName(DPNA_KEY_PORT, &port, &size, &type);
    EXPECT_EQ(port, 3002u);
    EXPECT_STREQ(side.session->hosts[1].name, "Second");
    side.session->ClearHosts();
    EXPECT_TRUE(side.session->hosts.empty());
    EXPECT_EQ(side.session->chosenHost, -1);
}

// The transport's handler as it is called for a receive.
HRESULT Receive(NetworkSession& session, DPNID sender, uint8_t* npData, DWORD size, bool guaranteed = false)
{
    DPNMSG_RECEIVE m{sizeof m, sender, nullptr, npData, size, 0, guaranteed ? DPNRECEIVE_GUARANTEED : 0};
    return NetworkSession::MessageCallback(&session, DPN_MSGID_RECEIVE, &m);
}

void Announce(NetworkSession& session, DPNID player, bool created)
{
    DPNMSG_CREATE_PLAYER create{sizeof create, player, nullptr};
    DPNMSG_DESTROY_PLAYER destroy{sizeof destroy, player, nullptr, DPNDESTROYPLAYERREASON_NORMAL};
    NetworkSession::MessageCallback(&session, created ? DPN_MSGID_CREATE_PLAYER : DPN_MSGID_DESTROY_PLAYER,
                                    created ? static_cast<void*>(&create) : static_cast<void*>(&destroy));
}

// The room for received messages is shared by the players the transport
// announced: a flooding sender gets its share, and every other sender still
// finds room for a share of its own. Unguaranteed messages take only part
// of a share: the rest is kept for guaranteed ones.
TEST(NetworkSessionEvents, ASendersShareShrinksAsSendersGrowAndTheOthersAlwaysFindRoom)
{
    for (int players : {1, 2, 5, 16}) {
        SCOPED_TRACE(players);
        Side side;
        ASSERT_TRUE(side.session->Init(false));
        for (int p = 0; p < players; ++p)
            Announce(*side.session, 0x100 + p, true);
        const uint32_t share = NetworkSession::kReceiveRoom / uint32_t(players + 1);
        const uint32_t unguaranteed = NetworkSession::UnguaranteedRoom(share);
        ASSERT_LT(unguaranteed, share);
        EXPECT_EQ(side.session->ReceiveShare(), share);
        uint8_t data[1] = {13};
        int kept = 0;
        for (int i = 0; i < 1000; ++i)
            kept += Receive(*side.session, 0x100, data, 1) == DPNSUCCESS_PENDING;
        EXPECT_EQ(kept, int(unguaranteed));
        for (uint32_t i = unguaranteed; i < share; ++i)
            EXPECT_EQ(Receive(*side.session, 0x100, data, 1, true), DPNSUCCESS_PENDING) << i;
        EXPECT_EQ(side.session->ReceivesWaiting(), share);
        // Each other sender's share in full, and a newcomer's, not yet
        // announced, too.
        for (DPNID other = 0x101; other <= DPNID(0x100 + players); ++other) {
            const DPNID sender = other == DPNID(0x100 + players) ? 0x900 : other;
            int others = 0;
            for (uint32_t i = 0; i < share; ++i)
                others += Receive(*side.session, sender, data, 1, i >= unguaranteed) == DPNSUCCESS_PENDING;
            EXPECT_EQ(others, int(share)) << sender;
        }
        // The room for connection events is kept.
        for (uint32_t i = 0; i < NetworkSession::kReservedEvents; ++i)
            Announce(*side.session, 0x100, false);
        // Handling the events frees the room again; a player gone gives its share back.
        ASSERT_TRUE(side.session->ProcessEvents(false));
        EXPECT_EQ(side.session->ReceiveShare(), NetworkSession::kReceiveRoom / uint32_t(players));
        EXPECT_EQ(Receive(*side.session, 0x100, data, 1), DPNSUCCESS_PENDING);
        side.session->ProcessEvents(true);
    }
}

// A server's session, its own player in slot 0, with the players of slots 1
// and 2 (ids 0x100 and 0x200) playing; announced to it as the transport does
// when asked.
void ServeTwoPlayers(Side& side, bool announce)
{
    ASSERT_TRUE(side.session->Init(true));
    side.game->local = 0;
    side.game->AddPlayer(0);
    for (int slot : {1, 2}) {
        side.game->AddPlayer(slot);
        side.Slot(slot).networkId = DPNID(0x100 * slot);
        side.Slot(slot).connectionState = NetworkSession::kPlaying;
        if (announce)
            Announce(*side.session, side.Slot(slot).networkId, true);
    }
}

// A player that keeps sending more than its share is dropped, once it did in
// so many passes in a row; one that exceeded it once stays, and so does
// every player that keeps to its share.
TEST(NetworkSessionEvents, APlayerThatKeepsFloodingIsDroppedWithALogLine)
{
    Side side;
    ServeTwoPlayers(side, true);
    side.session->ProcessEvents(false);
    uint8_t data[1] = {13};
    auto pass = [&](uint32_t flood) {
        side.game->real += 40000;
        for (uint32_t i = 0; i < flood; ++i)
            Receive(*side.session, 0x100, data, 1);
        Receive(*side.session, 0x200, data, 1);
        return side.session->ProcessEvents(false);
    };
    // What its unguaranteed messages may take of its share.
    const uint32_t share = NetworkSession::UnguaranteedRoom(side.session->ReceiveShare());
    // Over its share in all passes but one, then within it: the count
    // starts again.
    for (uint32_t i = 1; i < NetworkSession::kFloodPasses; ++i)
        ASSERT_TRUE(pass(share + 1));
    ASSERT_TRUE(pass(share));
    for (uint32_t i = 1; i < NetworkSession::kFloodPasses; ++i)
        ASSERT_TRUE(pass(share + 1));
    EXPECT_TRUE(side.game->removals.empty());
    ASSERT_TRUE(pass(share + 1));
    EXPECT_EQ(side.game->removals, (std::vector<Removal>{{1, 3, 2}}));
    ASSERT_FALSE(side.game->log.empty());
    EXPECT_EQ(side.game->log.back(), "WARNING: Network player dropped for flooding: slot 1");
    // The other player's messages all counted, and so did its signs of life.
    EXPECT_TRUE(side.Slot(2).active);
    EXPECT_EQ(side.Slot(2).lastMessageTime, side.game->real);
    side.session->ProcessEvents(true);
}

// A guaranteed message that finds no room breaks its sender's ordered
// stream: nothing more of that sender is taken in, and the next pass ends
// its connection with a log line. A server drops the player and keeps the
// others; a client's session ends as a lost connection.
TEST(NetworkSessionEvents, AGuaranteedMessageThatFindsNoRoomEndsItsSendersConnection)
{
    uint8_t data[1] = {13};
    // Fills the sender's share with guaranteed messages, and one more.
    auto overflow = [&](Side& side, DPNID sender) {
        const uint32_t share = side.session->ReceiveShare();
        for (uint32_t i = 0; i < share; ++i)
            ASSERT_EQ(Receive(*side.session, sender, data, 1, true), DPNSUCCESS_PENDING) << i;
        EXPECT_EQ(Receive(*side.session, sender, data, 1, true), S_OK);
        // Later messages would come out of order: refused, however much room.
        side.session->ProcessEvents(true);
        EXPECT_EQ(Receive(*side.session, sender, data, 1, true), S_OK);
        EXPECT_EQ(Receive(*side.session, sender, data, 1), S_OK);
    };
    {
        SCOPED_TRACE("server");
        Side side;
        ServeTwoPlayers(side, true);
        overflow(side, 0x100);
        EXPECT_EQ(Receive(*side.session, 0x200, data, 1, true), DPNSUCCESS_PENDING);
        ASSERT_TRUE(side.session->ProcessEvents(false));
        EXPECT_EQ(side.game->removals, (std::vector<Removal>{{1, 3, 2}}));
        EXPECT_TRUE(Has(side.game->log, "WARNING: Network player dropped: its messages came faster than they could "
                                        "be taken in: slot 1"));
        EXPECT_TRUE(side.Slot(2).active);
        EXPECT_EQ(side.Slot(2).lastMessageTime, side.game->real);
        // Dropped once; its stream stays closed until the transport says it is gone.
        ASSERT_TRUE(side.session->ProcessEvents(false));
        EXPECT_EQ(side.game->removals.size(), 1u);
        EXPECT_EQ(Receive(*side.session, 0x100, data, 1, true), S_OK);
        Announce(*side.session, 0x100, false);
        EXPECT_EQ(Receive(*side.session, 0x100, data, 1, true), DPNSUCCESS_PENDING);
        side.session->ProcessEvents(true);
    }
    {
        SCOPED_TRACE("client");
        Side side;
        ASSERT_TRUE(side.session->Init(false));
        side.game->AddPlayer(3);
        side.game->local = 3;
        side.session->running = true;
        overflow(side, 1);
        EXPECT_EQ(side.game->sessionEnds, 0);
        ASSERT_TRUE(side.session->ProcessEvents(false));
        EXPECT_EQ(side.game->sessionEnds, 1);
        EXPECT_FALSE(side.session->running);
        EXPECT_TRUE(Has(side.game->log, "ERROR: Network connection lost: the server's messages came faster than they "
                                        "could be taken in; the session ends"));
        ASSERT_TRUE(side.session->ProcessEvents(false));
        EXPECT_EQ(side.game->sessionEnds, 1);
    }
}

// A pass handles at most a queue's worth of events: a sender that refills the
// queue while it is emptied waits for the next pass.
TEST(NetworkSessionEvents, APassEndsAfterAQueuesWorthOfEvents)
{
    // Every chat line handled is followed by another one, as the transport's
    // thread delivers them while the pass runs.
    struct RefillingGame final : nettest::FakeGame {
        using FakeGame::FakeGame;
        void ProcessChatLine(int author, const char16_t* npText) override
        {
            ++handled;
            if (handled < 5000)
                Receive(**session, 1, line.data(), DWORD(line.size()));
        }
        std::vector<uint8_t> line = {19, 0, 'h', 0, 'i', 0, 0, 0};
        uint32_t handled = 0;
    };
    NetworkSession* session = nullptr;
    auto* game = new RefillingGame(&session);
    session = new NetworkSession(game);
    ASSERT_TRUE(session->Init(false));
    game->AddPlayer(0);
    game->AddPlayer(3);
    game->local = 3;
    Receive(*session, 1, game->line.data(), DWORD(game->line.size()));
    ASSERT_TRUE(session->ProcessEvents(false));
    EXPECT_EQ(game->handled, NetworkSession::kEventCapacity);
    ASSERT_TRUE(session->ProcessEvents(false));
    EXPECT_EQ(game->handled, 2 * NetworkSession::kEventCapacity);
    session->ProcessEvents(true);
    delete session;
}

// Starts a client's time sync in slot 3 (message 2), as the server does.
void StartTimeSync(Side& side)
{
    ASSERT_TRUE(side.session->Init(false));
    side.game->AddPlayer(3);
    side.game->local = 3;
    MessageWriter slot(2);
    slot.U16(3);
    Receive(*side.session, 1, slot.bytes.data(), DWORD(slot.bytes.size()));
    ASSERT_TRUE(side.session->ProcessEvents(false));
}

// What one player may make the server pass on to the others: 10 chat lines
// and 2 name changes in any second of the real clock, each player its own;
// more are refused, and a player with 50 refused within a second is dropped
// with a log line.
TEST(NetworkSessionRelay, ChatLinesAndNameChangesAreBoundedForEachPlayer)
{
    Side side;
    ServeTwoPlayers(side, false);
    side.game->real = 50000000;
    auto deliver = [&](DPNID from, std::vector<uint8_t> message) {
        Receive(*side.session, from, message.data(), DWORD(message.size()));
        side.session->ProcessEvents(false);
    };
    const std::vector<uint8_t> line = kit::HostilePeers::ChatLine(u"hi");
    for (int i = 0; i < NetworkSession::kChatLinesPerSecond; ++i)
        deliver(0x100, line);
    EXPECT_EQ(side.game->chat.size(), 10u);
    deliver(0x100, line);
    EXPECT_EQ(side.game->chat.size(), 10u) << "the eleventh within the second";
    EXPECT_EQ(side.session->droppedMessages, 1u);
    deliver(0x200, line);
    EXPECT_EQ(side.game->chat.size(), 11u) << "another player's own";
    // A second after the first line passed on, one more may pass.
    side.game->real += 999999;
    deliver(0x100, line);
    EXPECT_EQ(side.game->chat.size(), 11u);
    side.game->real += 1;
    deliver(0x100, line);
    EXPECT_EQ(side.game->chat.size(), 12u);

    // Name changes: two a second.
    for (const char* name : {"One", "Two", "Three"})
        deliver(0x200, kit::HostilePeers::PlayerName(name));
    EXPECT_STREQ(side.Slot(2).name, "Two");
    side.game->real += 1000000;
    deliver(0x200, kit::HostilePeers::PlayerName("Four"));
    EXPECT_STREQ(side.Slot(2).name, "Four");

    // Refused ones count towards a drop within their second only.
    side.game->real += 1000000;
    for (uint32_t i = 0; i < NetworkSession::kChatLinesPerSecond + NetworkSession::kRelayFloodLimit - 1; ++i)
        deliver(0x100, line);
    side.game->real += 1000000;
    for (uint32_t i = 0; i < NetworkSession::kChatLinesPerSecond + NetworkSession::kRelayFloodLimit - 1; ++i)
        deliver(0x100, line);
    EXPECT_TRUE(side.game->removals.empty());
    deliver(0x100, line);
    EXPECT_EQ(side.game->removals, (std::vector<Removal>{{1, 3, 2}}));
    ASSERT_FALSE(side.game->log.empty());
    EXPECT_EQ(side.game->log.back(), "WARNING: Network player dropped for flooding the other players: slot 1");
    EXPECT_TRUE(side.Slot(2).active);
    side.session->ProcessEvents(true);
}

// Pongs are not guaranteed: a client still syncing pings again when its pong
// is late, and only then.
TEST(NetworkSessionClock, ALatePongIsAskedForAgain)
{
    Side side;
    StartTimeSync(side);
    side.game->frame = 2000000;
    side.session->pingSentAt = side.game->frame - NetworkSession::kPingRetry;
    ASSERT_TRUE(side.session->Update());
    EXPECT_EQ(side.session->pingSentAt, side.game->frame - NetworkSession::kPingRetry);
    side.game->frame += 1;
    ASSERT_TRUE(side.session->Update());
    EXPECT_EQ(side.session->pingSentAt, side.game->frame);
    // Once the clocks agree no ping follows.
    side.Slot(3).connectionState = NetworkSession::kLevelNameSent;
    side.game->frame += 5 * NetworkSession::kPingRetry;
    ASSERT_TRUE(side.session->Update());
    EXPECT_NE(side.session->pingSentAt, side.game->frame);
}

// A pong whose time no server can have is refused whole; the clock keeps its
// time.
TEST(NetworkSessionClock, APongOutsideTheGamesTimesIsRefused)
{
    for (int64_t serverTime : {int64_t(-1), NetworkSession::kMaxClockTime + 1, INT64_MAX - 5, INT64_MIN}) {
        SCOPED_TRACE(serverTime);
        Side side;
        StartTimeSync(side);
        side.game->frame = 10000000;
        side.session->pingSentAt = side.game->frame - 1000;
        MessageWriter pong(8);
        pong.I64(serverTime);
        Receive(*side.session, 1, pong.bytes.data(), DWORD(pong.bytes.size()));
        ASSERT_TRUE(side.session->ProcessEvents(false));
        EXPECT_EQ(side.game->frame, 10000000);
        EXPECT_EQ(side.session->goodPings, 0u);
        EXPECT_EQ(side.session->droppedMessages, 1u);
    }
    // The largest one is taken.
    Side side;
    StartTimeSync(side);
    side.game->frame = 10000000;
    side.session->pingSentAt = side.game->frame - 1000;
    MessageWriter pong(8);
    pong.I64(NetworkSession::kMaxClockTime);
    Receive(*side.session, 1, pong.bytes.data(), DWORD(pong.bytes.size()));
    ASSERT_TRUE(side.session->ProcessEvents(false));
    EXPECT_EQ(side.game->frame, NetworkSession::kMaxClockTime + 500);
}

TEST(NetworkSessionClock, PongTolerance)
{
    // (round trip, client ahead of the estimate) -> corrected
    struct Case {
        int64_t roundTrip;
        int64_t ahead;
        bool corrected;
    } cases[] = {
        {0, 70000, false},       {0, 70001, true},         {0, -70001, true},
        {1000000, 300000, false}, {1000000, 300001, true},  {1000000, -250000, false},
        {100000, 69000, false},  {100000, 71000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.roundTrip << " " << c.ahead);
        Side side;
        ASSERT_TRUE(side.session->Init(false));
        side.game->AddPlayer(3);
        side.game->local = 3;
        // Message 2 starts the time sync; two good pongs so far.
        MessageWriter slot(2);
        slot.U16(3);
        DPNMSG_RECEIVE assigned{sizeof assigned, 1, nullptr, slot.bytes.data(), DWORD(slot.bytes.size()), 0};
        NetworkSession::MessageCallback(side.session, DPN_MSGID_RECEIVE, &assigned);
        ASSERT_TRUE(side.session->ProcessEvents(false));
        side.game->frame = 10000000;
        side.session->pingSentAt = side.game->frame - c.roundTrip;
        side.session->goodPings = 2;
        const int64_t estimate = side.game->frame - c.ahead;
        const int64_t serverTime = estimate - c.roundTrip / 2;
        MessageWriter pong(8);
        pong.I64(serverTime);
        std::vector<uint8_t> bytes = pong.bytes;
        DPNMSG_RECEIVE m{sizeof m, 1, nullptr, bytes.data(), DWORD(bytes.size()), 0};
        NetworkSession::MessageCallback(side.session, DPN_MSGID_RECEIVE, &m);
        ASSERT_TRUE(side.session->ProcessEvents(false));
        if (c.corrected) {
            EXPECT_EQ(side.session->goodPings, 0u);
            EXPECT_EQ(side.game->frame, estimate);
            EXPECT_NE(side.session->pingSentAt, 0); // the next ping (sent or not: the stamp is set)
        } else {
            // The third good pong: ready is sent and the ping stamp cleared.
            EXPECT_EQ(side.session->goodPings, 3u);
            EXPECT_EQ(side.game->frame, 10000000);
            EXPECT_EQ(side.session->pingSentAt, 0);
        }
    }
}

} // namespace
