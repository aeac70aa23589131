// Level changes: the world map, moves inside a level, travel to another level
// (fresh, reused, making room), companions that hold the party back, effect
// times moved on by the loading time, and travellers put back when the new
// level fails.
#include <algorithm>
#include <cstring>
#include <string>

#include "net/NetworkSession.h"
#include "world/level/LevelsInfo.h"
#include "tests/app/game/InteractionKit.h"

namespace {

using gamekit::FakeBeing;
using gamekit::FakeServices;
using gamekit::GameTest;

// Every test starts with a running game, the village in level slot 1 and the player's being at
// index 0. In the recorded calls the first number is mostly the level slot and the second the
// being, so "1 20" is being 20 of the village.
class Travel : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        services = new FakeServices;
        game->SetServices(services);
        village = PutLevel(1, "village");
        self = &MakeLocalPlayer(1);
        self->side = 0;
        self->x = 1000;
        self->y = 2000;
        self->typeName = "hero";
        game->state = Game::kRunning;
        // Moving the clock inside the load hook gives the loading time a known length, which the
        // effect times are checked against.
        world->onLoad = [this](Level&) { AdvanceMs(250); }; // the load takes 250 ms
        // The castle has an entry script.
        LevelsInfoEntry castle;
        // Only the castle gets an entry script, so a recorded RunScript shows whether it was
        // treated as a fresh level.
        castle.name = "castle";
        castle.firstScript = u"castlescript";
        game->levelsInfo->entries.push_back(castle);
    }

    // A companion of player 0 at an offset from the player's being.
    FakeBeing& Companion(int index, int dx, int dy)
    {
        // Sharing side 0 with the player is what makes this being a companion. Its place is worked
        // out from the player's, so that has to be set first.
        FakeBeing& being = world->Being(village, index);
        being.Health(5, 5);
        being.side = 0;
        being.x = self->x + dx;
        being.y = self->y + dy;
        being.typeName = "dog";
        being.gfxState = 8; // standing, with graphics
        being.typeGfxState = 64;
        return being;
    }
    void Request(const char* npTarget, bool allPlayers = false, int direction = 3)
    {
        // The true after the player number arms the request at once; with false it would only be
        // stored until CommitLevelChange. The being is given as -1 and the target place is 70, 80
        // for every test that uses this helper.
        ASSERT_TRUE(game->RequestLevelChange(1, -1, npTarget, 70, 80, direction, 0, true, allPlayers, nullptr));
    }
    bool Armed() const { return game->levelChangeRequest.pending == 1; }

    FakeServices* services = nullptr;
    Level* village = nullptr;
    FakeBeing* self = nullptr;
};

TEST_F(Travel, TheWorldMapInAnyCaseMovesNobody)
{
    gamekit::LogCapture log;
    for (const char* name : {"map", "MAP", "Map"}) {
        SCOPED_TRACE(name);
        // The pass before left the game on the world map, so the state has to be set back.
        game->state = Game::kRunning;
        Request(name);
        EXPECT_TRUE(game->ChangeLevel());
        EXPECT_EQ(game->state, Game::kWorldMap);
        // Opening the map uses the request up, otherwise the next pass would open it again.
        EXPECT_FALSE(Armed());
        EXPECT_TRUE(world->HasBeing(*village, 0));
        EXPECT_EQ(services->Count("SetBeingPosition"), 0);
        EXPECT_EQ(log.Count("Saving game \"AutoSave-Level\""), 0);
    }
}

TEST_F(Travel, TheActScreenCarriesOutItsRequestWhenUpdated)
{
    game->state = Game::kActScreen;
    Request("map", true);
    // ChangeLevel is not called here: Update itself has to find the armed request while the act
    // screen is up.
    EXPECT_TRUE(game->Update());
    EXPECT_EQ(game->state, Game::kWorldMap);
}

TEST_F(Travel, TheOwnLevelMovesTheTravellersWithoutAnAutosave)
{
    gamekit::LogCapture log;
    Companion(20, 100, 100);
    // Its side is left unset, so it must not appear among the calls below.
    world->Being(village, 30).Health(5, 5); // no companion
    Request("VILLAGE");
    EXPECT_TRUE(game->ChangeLevel());
    // Each traveller is stopped before it is moved. Both land on 70, 80, so the overlaps are
    // resolved once, after the last of them has its place.
    EXPECT_EQ(services->calls, (std::vector<std::string>{
                                   "SetCursor 0", "SetAction 1 0 -2", "SetBeingPosition 1 0 70 80 0 1",
                                   "SetAction 1 20 -2", "SetBeingPosition 1 20 70 80 0 1",
                                   "ResolveBeingOverlaps 1 0 1"}));
    EXPECT_EQ(log.Count("Saving game \"AutoSave-Level\""), 0);
    EXPECT_FALSE(Armed());
    // The name is emptied along with the pending mark, so the spent request cannot be armed again
    // by a commit.
    EXPECT_EQ(game->levelChangeRequest.targetLevel[0], 0);
}

TEST_F(Travel, ACompanionTooFarOrBusyHoldsThePartyBack)
{
    struct Case {
        int dx, dy;
        int32_t target;
        bool moves;
    };
    // The limit is 800 on each axis, itself included, so the corner at 800, -800 passes though it
    // is over 1100 away in a straight line. In the last row the companion stands next to the
    // player and only its action target holds the party back.
    const Case cases[] = {
        {800, -800, -1, true}, {801, 0, -1, false}, {0, -801, -1, false}, {0, 0, 0x10000005, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        services->calls.clear();
        Companion(20, c.dx, c.dy).actionTarget = c.target;
        Request("village");
        EXPECT_TRUE(game->ChangeLevel());
        EXPECT_FALSE(Armed()) << "a refused change is dropped";
        EXPECT_EQ(services->Has("MessageToPlayer 0 1 LevelChange_CompErr"), !c.moves);
        // One call is for the player and one for the companion. A refusal moves neither of them,
        // not just the companion at fault.
        EXPECT_EQ(services->Count("SetBeingPosition"), c.moves ? 2 : 0);
    }
}

TEST_F(Travel, ARequestWaitsForTheActionAndIsDroppedWithoutItsBeing)
{
    // A busy traveller delays the change, while a busy companion, as tested above, cancels it.
    self->actionTarget = 0x10000002;
    Request("castle");
    EXPECT_FALSE(game->IsLevelChangeReady());
    EXPECT_TRUE(game->ChangeLevel());
    EXPECT_TRUE(Armed()) << "tried again on a later pass";
    self->actionTarget = -1;
    EXPECT_TRUE(game->IsLevelChangeReady());

    // The travelling player's being is no longer in the level.
    self->player = 5;
    EXPECT_TRUE(game->ChangeLevel());
    EXPECT_FALSE(Armed());
    // Only the village was ever made, so the request was dropped before any castle was loaded.
    EXPECT_EQ(world->created, 1);
}

TEST_F(Travel, AnotherLevelLoadsFreshAndTakesTheParty)
{
    gamekit::LogCapture log;
    BeingEffect lasting, ticking;
    // The three kinds of time an effect can hold: one that never ends, real times at 1000 and
    // 5000, and a 0 for a time that is not set.
    lasting.endTime = RulesEngine::kNeverExpires;
    ticking.endTime = 1000;
    ticking.tickEnd = 0;
    ticking.nextTick = 5000;
    self->beingEffects = {lasting, ticking};
    Companion(20, 10, 10);
    Request("castle", false, 9);
    ClearCalls();

    EXPECT_TRUE(game->ChangeLevel());
    const int castle = game->FindLoadedLevel("castle");
    // The village is in slot 1, so the castle takes the free slot 0. The calls checked below
    // therefore begin with 0.
    ASSERT_EQ(castle, 0);
    Level* arrival = game->levels[castle];
    EXPECT_FALSE(world->HasBeing(*village, 0));
    EXPECT_FALSE(world->HasBeing(*village, 20));
    ASSERT_TRUE(world->HasBeing(*arrival, 0));
    ASSERT_TRUE(world->HasBeing(*arrival, 16)) << "companions take any free slot";

    FakeBeing& hero = world->Being(arrival, 0);
    EXPECT_EQ(hero.player, 0) << "given back to its player";
    EXPECT_EQ(hero.respawnDirection, 0) << "a direction above 7 faces 0";
    EXPECT_EQ(hero.beingEffects[0].endTime, RulesEngine::kNeverExpires);
    // The 250 ms of loading are added to real times only: 1000 becomes 1250 and 5000 becomes 5250.
    // Adding them to the never-expires mark or to the 0 would turn those into ordinary times.
    EXPECT_EQ(hero.beingEffects[1].endTime, 1250);
    EXPECT_EQ(hero.beingEffects[1].tickEnd, 0);
    EXPECT_EQ(hero.beingEffects[1].nextTick, 5250);
    EXPECT_EQ(game->players[0].levelSlot, castle);
    EXPECT_EQ(game->GetLocalPlayerBeingIndex(), 0);
    EXPECT_TRUE(game->players[0].flags & 1);

    EXPECT_TRUE(services->Has("SetBeingPosition 0 0 70 80 0 1"));
    EXPECT_TRUE(services->Has("SetBeingPosition 0 16 70 80 0 1"));
    EXPECT_EQ(services->Of("ResolveBeingOverlaps"), std::vector<std::string>{"ResolveBeingOverlaps 0 0 1"});
    EXPECT_TRUE(services->Has("ShowPanel main_uic"));
    EXPECT_TRUE(services->Has("UpdatePerception"));
    EXPECT_EQ(log.Count("Saving game \"AutoSave-Level\""), 1);
    EXPECT_EQ(services->Of("RunScript"), std::vector<std::string>{"RunScript -1 -1 -1 castlescript"})
        << "a fresh level runs its entry script";
    EXPECT_FALSE(Armed()) << "the load clears the request";
}

TEST_F(Travel, ALevelStillLoadedIsReusedWithoutItsEntryScript)
{
    // The level is loaded already and the request spells it in another case. A match that minded
    // case would load a second castle.
    Level* castle = PutLevel(2, "castle");
    Request("Castle");
    EXPECT_TRUE(game->ChangeLevel());
    EXPECT_EQ(game->levels[2], castle);
    EXPECT_EQ(game->levels[1], village) << "the source stays loaded";
    EXPECT_EQ(world->created, 2) << "nothing new is made";
    EXPECT_EQ(world->saved, 0);
    EXPECT_TRUE(world->HasBeing(*castle, 0));
    // The castle does have an entry script, but it belongs to a fresh load and must not run again
    // on a return.
    EXPECT_EQ(services->Count("RunScript"), 0);
    // The request stays until the next pass finds the traveller gone.
    EXPECT_TRUE(Armed());
    // This pass looks for the traveller in level slot 1, does not find it and drops the request
    // without moving anybody.
    EXPECT_TRUE(game->ChangeLevel());
    EXPECT_FALSE(Armed());
}

TEST_F(Travel, TheOlderLevelIsUnloadedWithItsStateBeforeTheThird)
{
    // With the village this makes two loaded levels. The village is being left and stays, so the
    // crypt is the one to go.
    PutLevel(0, "crypt");
    Request("castle");
    EXPECT_TRUE(game->ChangeLevel());
    // Saves are counted by name, so that other levels being saved along the way does not matter.
    EXPECT_EQ(std::count(world->savedNames.begin(), world->savedNames.end(), "crypt"), 1);
    EXPECT_STREQ(game->levels[0]->name, "castle") << "the castle took the freed slot";
    EXPECT_EQ(game->levels[1], village);
}

// Another player's level is never the one that makes room: the first level
// left from before that nobody is in does.
TEST_F(Travel, ALevelAnotherPlayerIsInStaysLoaded)
{
    Level* crypt = PutLevel(0, "crypt");
    PutLevel(2, "hills");
    ASSERT_EQ(game->AddPlayer(3), 3);
    // The level slot alone marks the crypt as occupied; player 3 needs no being there. Without
    // this line the crypt, first in order, would be unloaded in place of the hills.
    game->players[3].levelSlot = 0;
    Request("castle");
    EXPECT_TRUE(game->ChangeLevel());
    EXPECT_EQ(game->levels[0], crypt);
    EXPECT_EQ(std::count(world->savedNames.begin(), world->savedNames.end(), "crypt"), 0);
    EXPECT_EQ(std::count(world->savedNames.begin(), world->savedNames.end(), "hills"), 1);
    EXPECT_STREQ(game->levels[2]->name, "castle") << "the castle took the hills' slot";
}

// Another player travelling alone: the host's pages stay as they are; the
// world map opens on that player's client, which may pick from it once;
// a change that fails leaves the client in its level, never told to leave.
TEST_F(Travel, AnotherPlayerTravellingAloneLeavesTheHostsPages)
{
    ASSERT_EQ(game->AddPlayer(3), 3);
    PlayerSlot& other = game->players[3];
    other.levelSlot = 1;
    // The being's index, its player number and the request below all have to say 3, as the change
    // looks for the traveller by them.
    other.beingIndex = 3;
    other.connectionState = 9;
    FakeBeing& being = world->Being(village, 3);
    being.Health(5, 5);
    being.player = 3;
    being.side = 3;
    auto request = [&](const char* npTarget) {
        ASSERT_TRUE(game->RequestLevelChange(1, 3, npTarget, 70, 80, 6, 3, true, false, nullptr));
    };
    request("map");
    EXPECT_TRUE(game->ChangeLevel());
    // The host would go to the world map for its own request; here only the client is sent one and
    // the host's game runs on.
    EXPECT_EQ(game->state, Game::kRunning);
    EXPECT_EQ(services->Of("SendWorldMap"), std::vector<std::string>{"SendWorldMap 3"});
    EXPECT_EQ(other.worldMapShown, 1);
    EXPECT_FALSE(Armed());

    services->calls.clear();
    world->loadResult = false;
    // The request has to be made anew each time, because the map and the failed change both use
    // theirs up.
    request("castle");
    EXPECT_FALSE(game->ChangeLevel());
    EXPECT_EQ(services->Count("SendLevelChange"), 0);
    // 9 is the value set above. It may become 2 only once the change has succeeded and the client
    // has been told of the new level.
    EXPECT_EQ(other.connectionState, 9);
    EXPECT_EQ(other.levelSlot, 1);
    EXPECT_TRUE(world->HasBeing(*village, 3));

    services->calls.clear();
    world->loadResult = true;
    request("castle");
    EXPECT_TRUE(game->ChangeLevel());
    const int castle = game->FindLoadedLevel("castle");
    EXPECT_EQ(services->Of("SendLevelChange"), std::vector<std::string>{"SendLevelChange 3 castle"});
    EXPECT_EQ(other.levelSlot, castle);
    EXPECT_EQ(other.connectionState, 2);
    // A completed journey closes the map again, so the client cannot pick a second destination
    // from it.
    EXPECT_EQ(other.worldMapShown, 0);
    EXPECT_EQ(services->Count("ShowPanel"), 0) << "the host's page stays";
    EXPECT_EQ(game->state, Game::kRunning);
    EXPECT_EQ(game->players[0].levelSlot, 1) << "the host stays";
}

// The party of a failed change stands where it stood, and the player has
// its level and being again.
void ExpectPutBack(Game* game, gamekit::FakeWorld* world, FakeServices* services, Level* village,
                   bool companionLeft = true)
{
    EXPECT_FALSE(game->levelChangeRequest.pending) << "not tried again";
    ASSERT_TRUE(world->HasBeing(*village, 0));
    FakeBeing& hero = world->Being(village, 0);
    EXPECT_EQ(hero.player, 0);
    int back = -1;
    // A companion put back may get a different index from the 20 it had, so it is searched for
    // among the slots from 16 up.
    for (int i = 16; i < Game::kBeingSlots && back < 0; ++i)
        if (world->HasBeing(*village, i))
            back = i;
    ASSERT_GE(back, 16) << "the companion is back";
    // The old place is restored exactly, with a last argument of 0 where an arrival has 1.
    EXPECT_TRUE(services->Has("SetBeingPosition 1 0 1000 2000 0 0"));
    // The companion stood 30, 40 from the player, hence 1030, 2040. One that was never taken out
    // of the village needs no such call, which is the case when companionLeft is false.
    EXPECT_EQ(services->Has("SetBeingPosition 1 " + std::to_string(back) + " 1030 2040 0 0"), companionLeft);
    EXPECT_EQ(game->players[0].levelSlot, 1);
    EXPECT_EQ(game->GetLocalPlayerBeingIndex(), 0);
    // The new level may or may not still be loaded after a failure. If it is, a being left in it
    // would exist twice.
    if (int castle = game->FindLoadedLevel("castle"); castle >= 0) {
        EXPECT_TRUE(world->Of(game->levels[castle]).beings.empty()) << "nobody is left in the new level";
    }
}

TEST_F(Travel, ALevelThatFailsToLoadPutsTheTravellersBack)
{
    Companion(20, 30, 40);
    world->loadResult = false;
    Request("castle");
    EXPECT_FALSE(game->ChangeLevel());
    ExpectPutBack(game, world, services, village);
}

TEST_F(Travel, ATravellerNotMadeInTheNewLevelTakesThePartyBack)
{
    Companion(20, 30, 40);
    world->refuseLevel = "castle";
    // The castle takes one being and refuses the next, so the party is split when the change
    // fails. The one that arrived has to come out of the new level again.
    world->refuseAfter = 1;
    Request("castle");
    EXPECT_FALSE(game->ChangeLevel());
    ExpectPutBack(game, world, services, village);
}

TEST_F(Travel, ATravellerThatCannotBeWrittenKeepsThePartyHome)
{
    Companion(20, 30, 40);
    // The player's being has already been taken out when the companion's turn fails, so it is put
    // back while the companion never left.
    world->failSerialize = {20};
    Request("castle");
    EXPECT_FALSE(game->ChangeLevel());
    ExpectPutBack(game, world, services, village, false);
    // The travellers are written before the new level is loaded, so this failure costs no load.
    EXPECT_EQ(game->FindLoadedLevel("castle"), -1);
}

TEST_F(Travel, AllPlayersTakeTheOtherClientsAlong)
{
    ASSERT_EQ(game->AddPlayer(3), 3);
    game->players[3].levelSlot = 1;
    game->players[3].beingIndex = 3;
    FakeBeing& other = world->Being(village, 3);
    other.Health(5, 5);
    other.player = 3;
    // A side of its own keeps this being from counting as a companion; it travels only because the
    // request is for all players.
    other.side = 3;
    Request("castle", true);
    EXPECT_TRUE(game->ChangeLevel());
    const int castle = game->FindLoadedLevel("castle");
    EXPECT_TRUE(services->Has("SendLevelChange 3 castle"));
    EXPECT_EQ(services->Count("SendLevelChange"), 1) << "not to the local player";
    EXPECT_EQ(game->players[3].connectionState, 2);
    EXPECT_EQ(game->players[3].levelSlot, castle);
    // The player number must be the real one again in the new level, or the client's being would
    // belong to nobody.
    EXPECT_EQ(world->Being(game->levels[castle], 3).player, 3) << "no longer arriving";
}

// ---- requests and the console line -------------------------------------------------------------

TEST_F(Travel, RequestsAreStoredAndArmed)
{
    // An empty destination is stored but cannot be armed.
    EXPECT_FALSE(game->RequestLevelChange(1, 7, "", 1, 2, 3, 0, true, false, nullptr));
    EXPECT_FALSE(Armed());
    EXPECT_EQ(game->levelChangeRequest.being, 7);
    // Committing checks the stored destination again, so an empty one cannot be armed by this way
    // either.
    EXPECT_FALSE(game->CommitLevelChange());

    // A later request replaces the earlier one; a long name is cut.
    EXPECT_TRUE(game->RequestLevelChange(1, -1, "crypt", 5, 6, 2, 0, false, true, "intro.wmv"));
    const std::string longName(300, 'a');
    EXPECT_TRUE(game->RequestLevelChange(1, -1, longName.c_str(), 9, 10, 4, 0, false, false, nullptr));
    // This is a reference to the live request, so the later checks through it see what the refused
    // requests did to it.
    const LevelChangeRequest& r = game->levelChangeRequest;
    // 255 characters are kept, which leaves room for the terminator in a field of 256.
    EXPECT_EQ(std::string(r.targetLevel), longName.substr(0, 255));
    EXPECT_EQ(r.video[0], 0);
    EXPECT_EQ(r.allPlayers, 0);
    EXPECT_EQ(r.x, 9);
    EXPECT_FALSE(Armed());
    EXPECT_TRUE(game->CommitLevelChange());
    EXPECT_TRUE(Armed());

    // Names that would leave the game's folders are refused.
    for (const char* bad : {"..\\secret", "a/b", "x:y"}) {
        // The video name goes through the same check as the level name. A parent folder, a
        // separator and a drive colon are each enough for a refusal.
        EXPECT_FALSE(game->RequestLevelChange(1, -1, bad, 0, 0, 0, 0, true, false, nullptr)) << bad;
        EXPECT_FALSE(game->RequestLevelChange(1, -1, "crypt", 0, 0, 0, 0, true, false, bad)) << bad;
    }
    EXPECT_EQ(std::string(r.targetLevel), longName.substr(0, 255)) << "a refused request changes nothing";
}

TEST_F(Travel, ConsoleLinesRunForTheLocalPlayerAndAreChatOtherwise)
{
    std::snprintf(game->players[0].name, sizeof game->players[0].name, "Ann");
    ASSERT_EQ(game->AddPlayer(2), 2);
    std::snprintf(game->players[2].name, sizeof game->players[2].name, "Bob");
    struct Case {
        const char* what;
        bool running, server;
        int slot;
        const char16_t* line;
        bool withCharacter;
        std::vector<std::string> calls;
    };
    // A leading backslash makes a script only for the local player; from player 2 the same line is
    // chat and keeps its backslash. The server sends on lines of others, while a client sends its
    // own line only and just shows the rest. An empty line does nothing and still succeeds.
    const Case cases[] = {
        {"empty", true, true, 0, u"", true, {}},
        {"local script", false, false, 0, u"\\SetVar(a, 1)", true,
         {"ShowConsoleMessage 0 0 Executing script \"SetVar(a, 1)\"", "RunScript 1 0 -1 SetVar(a, 1)"}},
        {"no character, no session: dropped", false, false, 0, u"\\x", false, {}},
        {"remote backslash line is chat", true, true, 2, u"\\kill", true,
         {"ShowConsoleMessage 0 5 Bob: \\kill", "SendChatText 2 \\kill"}},
        {"client, own line", true, false, 0, u"hi", true, {"ShowConsoleMessage 0 5 Ann: hi", "SendChatText 0 hi"}},
        // A line is shown in the local console, whoever wrote it.
        {"client, another's line", true, false, 2, u"yo", true, {"ShowConsoleMessage 0 5 Bob: yo"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        services->calls.clear();
        app->network->running = c.running;
        app->network->server = c.server;
        // The being stays erased for the later rows, so the script row, whose call names being 0,
        // has to come before this one.
        if (!c.withCharacter)
            world->Of(village).beings.erase(0);
        EXPECT_TRUE(game->HandleConsoleLine(uint8_t(c.slot), c.line));
        EXPECT_EQ(services->calls, c.calls);
    }
    // The send's result is the line's.
    services->sent = false;
    app->network->running = app->network->server = true;
    EXPECT_FALSE(game->HandleConsoleLine(2, u"lost"));
}

} // namespace
