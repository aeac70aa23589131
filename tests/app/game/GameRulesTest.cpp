// The rules engine in the running game: the application links it to the
// game, the item database and the beings, and the game's frame steps it over
// the loaded levels.
#include <cstring>

#include "app/game/links/GameRulesSession.h"
#include "net/NetworkSession.h"
#include "rules/RulesEngine.h"
#include "tests/app/game/GameKit.h"
#include "world/beings/SkillDefinitions.h"
#include "world/items/ItemDatabase.h"

namespace {

using gamekit::GameTest;

// Checks the joints between the game, the rules engine, the items and the beings, mostly by
// setting state on one side and asking through the link of the other. The application builds the
// link objects, and the engine and the item database hold pointers to them. A frame of the running
// game passes queued events to their levels, steps those levels and moves the engine's clock,
// which counts milliseconds where the game's clock counts microseconds. Beings ask the engine
// through their own links about time and about who has noticed whom.
class GameRules : public GameTest {
protected:
    // A level event for the named level: the name field, then size, due
    // time and kind.
    static uint8_t* EventFor(const char* npLevel)
    {
        // The parentheses zero the whole record, so the due time stays 0 and the event is due at
        // once. The name must be shorter than the name field, because the copy is not bounded.
        auto* record = new uint8_t[Game::kEventNameSize + Game::kEventHeaderSize]();
        std::strcpy(reinterpret_cast<char*>(record), npLevel);
        record[Game::kEventNameSize] = Game::kEventHeaderSize;
        return record;
    }
};

TEST_F(GameRules, TheApplicationLinksTheEngineTheItemsAndTheBeings)
{
    ASSERT_NE(app->rulesLinks, nullptr);
    EXPECT_EQ(app->rules->GetSession(), app->rulesLinks->session.get());
    const ItemLinks& links = app->items->GetLinks();
    EXPECT_EQ(links.skills, app->rulesLinks->skills.get());
    EXPECT_EQ(links.spells, app->rulesLinks->spells.get());
    EXPECT_EQ(links.game, app->rulesLinks->itemGame.get());
    EXPECT_NE(app->rulesLinks->beingRules, nullptr);

    // The spell table answers from the engine's definitions.
    int school = -1, circle = -1, mana = 0;
    ASSERT_TRUE(links.spells->GetSpellDefinition(0, &school, &circle));
    EXPECT_EQ(school, GetSpellDefinition(0)->school);
    EXPECT_EQ(circle, GetSpellDefinition(0)->circle);
    EXPECT_TRUE(links.spells->GetSpellInfo(0, &mana));
    EXPECT_GE(mana, 1);
    // The spell count is the first index past the table and -1 lies just before it; both must be
    // refused rather than read.
    EXPECT_FALSE(links.spells->GetSpellDefinition(kSpellCount, &school, &circle));
    EXPECT_FALSE(links.spells->GetSpellInfo(-1, &mana));

    // The skill table: names of the definitions, the class of each range.
    EXPECT_STREQ(links.skills->GetSkillName(kSkillTheologia), GetSkillDefinition(kSkillTheologia)->name);
    EXPECT_EQ(links.skills->GetSkillName(69), nullptr);
    EXPECT_EQ(links.skills->GetSkillName(103), nullptr);
    // Both ends of each range are tried, so a limit that is off by one shows: 70 to 80 give class
    // 3, 81 to 87 class 0, 88 to 94 class 1, 95 to 101 class 2, and 102 is class 3 again.
    const std::pair<int, int> classes[] = {{70, 3}, {80, 3}, {81, 0}, {87, 0}, {88, 1},
                                           {94, 1}, {95, 2}, {101, 2}, {102, 3}};
    for (auto [skill, skillClass] : classes)
        EXPECT_EQ(links.skills->GetSkillClass(skill), skillClass) << skill;
}

TEST_F(GameRules, TheItemsSeeTheSessionState)
{
    ItemGameLink& link = *app->items->GetLinks().game;
    // Set after the link was made: the link has to read the game on each call and not keep values
    // from when it was built.
    game->gameDifficulty = 2;
    game->playerMainType = 1;
    EXPECT_EQ(link.GetDifficulty(), 2);
    EXPECT_EQ(link.GetLocalPlayerClass(), 1);
    EXPECT_FALSE(link.HasLocalPlayerBeing());
    EXPECT_FALSE(link.HasLocalPlayerCharacter());
    EXPECT_EQ(link.GetSkillRank(kSkillTheologia), 0);
    PutLevel(1, "village");
    MakeLocalPlayer(1);
    EXPECT_TRUE(link.HasLocalPlayerBeing());
}

TEST_F(GameRules, TheRunningGameStepsTheEngineOverTheLoadedLevels)
{
    Level* village = PutLevel(1, "village");
    Level* creation = PutLevel(17, "");
    MakeLocalPlayer(1);
    game->state = Game::kRunning;
    ASSERT_TRUE(game->QueueLevelEvent(EventFor("village")));

    AdvanceMs(250);
    ASSERT_TRUE(game->Update());
    // Handing the event over runs the level's due events once, the level's
    // step once more.
    EXPECT_EQ(world->Of(village).events.size(), 1u) << "the step hands queued events to their level";
    EXPECT_EQ(world->Of(village).processed, 2);
    EXPECT_EQ(world->Of(creation).processed, 0) << "the creation level is not stepped";
    // The first step's time is kept because the next step is compared with it. Dividing by 1000
    // turns the game's microseconds into the engine's milliseconds.
    const int64_t first = app->rules->GetTime();
    EXPECT_EQ(first, GameClock::gameTime / 1000);
    EXPECT_EQ(app->rules->perceptionTimer, 0);

    AdvanceMs(250);
    ASSERT_TRUE(game->Update());
    EXPECT_EQ(world->Of(village).processed, 3);
    // The timer holds the time of the step before, while the engine's clock already shows the new
    // one, so perception works with the clock as it stood before this step moved it on.
    EXPECT_EQ(app->rules->perceptionTimer, first) << "perception runs once 200 ms have passed";
    EXPECT_EQ(app->rules->GetTime(), GameClock::gameTime / 1000);

    // A paused game: the engine steps no level and its clock stands.
    game->Pause(Game::kPauseKey);
    const int64_t before = app->rules->GetTime();
    AdvanceMs(250);
    ASSERT_TRUE(game->Update());
    EXPECT_EQ(world->Of(village).processed, 3);
    EXPECT_EQ(app->rules->GetTime(), before);
}

TEST_F(GameRules, TheBeingsReachTheEngine)
{
    Level* village = PutLevel(1, "village");
    BeingLinks links;
    links.rules = app->rulesLinks->beingRules.get();
    Being watcher(links), other(links), elsewhere(links);
    watcher.levelSlot = other.levelSlot = 1;
    watcher.index = 20;
    other.index = 21;
    elsewhere.levelSlot = 2;
    // The same index as the other being, on purpose: only the level slot tells them apart. Without
    // a check of the level, the seen relation from 20 to 21 would be taken for this being as well.
    elsewhere.index = 21;
    // The first index is the one who perceives, the second the one perceived. The two directions
    // are separate entries, so 20 can have noticed 21 while 21 has only heard 20.
    village->relations[20][21] = kRelationSeen | 300;
    village->relations[21][20] = kRelationHeard | 300;
    EXPECT_TRUE(links.rules->HasNoticed(watcher, other));
    EXPECT_FALSE(links.rules->HasNoticed(other, watcher)) << "hearing is not noticing";
    EXPECT_FALSE(links.rules->HasNoticed(watcher, elsewhere)) << "beings of other levels";
    EXPECT_FALSE(links.rules->IsHostile(watcher, elsewhere));

    app->rules->SetTime(1234);
    EXPECT_EQ(links.rules->GetTime(), 1234);
}

TEST_F(GameRules, TheSessionIsTheGame)
{
    RulesSession& session = *app->rules->GetSession();
    PutLevel(1, "village");
    MakeLocalPlayer(1);
    EXPECT_EQ(session.GetLevel(1), game->levels[1]);
    EXPECT_EQ(session.GetLevel(18), nullptr);
    EXPECT_EQ(session.GetPlayer(15), &game->players[15]);
    EXPECT_EQ(session.GetPlayer(16), nullptr);
    EXPECT_EQ(session.GetPlayer(-1), nullptr);
    EXPECT_EQ(session.GetLocalPlayerSlot(), 0);
    int levelSlot = -1, being = -1;
    ASSERT_TRUE(session.GetPlayerBeing(0, &levelSlot, &being));
    EXPECT_EQ(levelSlot, 1);
    EXPECT_EQ(being, 0);
    EXPECT_FALSE(session.GetPlayerBeing(1, &levelSlot, &being)) << "an unused slot";

    // Network modes: a server flag without a running session is no server.
    struct Case {
        bool running, server, network, isServer;
    };
    // The engine simulates locally unless it is a client. Only the third case, running but not
    // server, gives false; the second counts as a local game although its server flag is set.
    for (const Case& c : {Case{false, false, false, false}, Case{false, true, false, false},
                          Case{true, false, true, false}, Case{true, true, true, true}}) {
        app->network->running = c.running;
        app->network->server = c.server;
        EXPECT_EQ(session.IsNetworkGame(), c.network);
        EXPECT_EQ(session.IsServer(), c.isServer);
        EXPECT_EQ(app->rules->IsLocalSimulation(), !c.network || c.isServer);
    }
    // The last case left a network session running, and in one a pause reason does not stop the
    // game. The flags must be cleared before the pause below, or the session would not report it.
    app->network->running = app->network->server = false;
    game->gameType = 2;
    EXPECT_EQ(session.GetWorldMode(), 2);
    game->Pause(Game::kPauseMenu);
    EXPECT_TRUE(session.IsPaused());
}

} // namespace
