/*
 * Drives the shared strategy code on one being and checks the state, path and inputs it leaves
 * behind. The Think tests run a scripted strategy directly and look at which handlers it recorded,
 * while the wander, path, step and fight tests call the engine's strategy 0 and read the inputs
 * collected by the fake session. Time is set by hand and random draws are scripted before the call
 * that takes them, so each outcome is fixed. Tables reuse the same being from row to row, so the
 * fields a row depends on are set again before its call.
 */
#include <gtest/gtest.h>

#include <map>

#include "rules/ai/Strategy.h"
#include "tests/rules/RulesKit.h"
#include "tests/rules/ai/AiKit.h"

namespace {

using aikit::ScriptedStrategy;
using aikit::ScriptDraws;
using Input = ruleskit::FakeRulesSession::Input;

// The being under test is number 16, on an open level of 20 by 10 cells. Distances in the tests
// count from its place at (200, 100), and facing 4 means it looks to the right.
class StrategyCoreTest : public ruleskit::RulesFixture {
protected:
    void SetUp() override
    {
        RulesFixture::SetUp();
        level = &MakeLevel(0, std::vector<std::string>(10, std::string(20, '.')));
        self = &AddBeing(*level, 16, 200, 100, 240);
        Face(*self, 4);
        engine.SetTime(20000);
        // A being that has stood for more than five seconds walks whatever it draws. Dating the
        // last step now keeps that rule out of the tests that script their draws.
        self->behaviour.lastStepTime = engine.GetTime();
    }
    Strategy& Freelance() { return *engine.GetStrategy(0); }
    // Hands over the inputs sent so far and empties the list, so a second call gives just what
    // came after the first.
    std::vector<Input> Inputs()
    {
        std::vector<Input> out = game.inputs;
        game.inputs.clear();
        return out;
    }

    Level* level = nullptr;
    Being* self = nullptr;
};

// ---- the think loop

TEST_F(StrategyCoreTest, TheThinkLoopChainsHandlersAndRunsEachStateOnce)
{
    // A script step holds the state to change to, the strategy to change to and the handler's
    // return value, with -1 for no change. A player slot of -1 is a being without a player, and -2
    // a player character nobody controls.
    struct Case {
        const char* what;
        int playerSlot;
        int state;
        std::map<int, ScriptedStrategy::Step> script;
        std::vector<int> runs;
        int finalState;
        bool result;
    };
    // In the first row the handler of state 0 moves to 2 and returns true, so the loop goes on;
    // the handler of 2 returns false and ends it, which gives the runs 0, 2 and the result false.
    // In the second row state 2 points back to 0, which has already run, so the loop stops with 0
    // set but not run again.
    const Case cases[] = {
        {"idle hands over to the path", -1, 0, {{0, {2, -1, true}}, {2, {-1, -1, false}}}, {0, 2}, 2, false},
        {"back to a state already run ends the loop", -1, 0, {{0, {2, -1, true}}, {2, {0, -1, true}}}, {0, 2}, 0,
         false},
        {"true without a change ends the loop too", -1, 1, {{1, {-1, -1, true}}}, {1}, 1, false},
        {"a changed strategy ends the call with true", -1, 0, {{0, {1, 3, true}}}, {0}, 1, true},
        {"state 9 has no handler", -1, 0, {{0, {9, -1, true}}}, {0}, 9, false},
        {"a player's being runs only its orders", 0, 0, {{0, {1, -1, true}}}, {}, 0, false},
        {"and leaves them for idle", 0, 1, {{1, {0, -1, true}}}, {1}, 0, false},
        {"a flee is not an order", 0, 2, {{2, {3, -1, true}}}, {2}, 3, false},
        {"an uncontrolled player character is not thought for", -2, 1, {{1, {0, -1, true}}}, {}, 1, false},
    };
    for (const Case& c : cases) {
        ScriptedStrategy strategy(engine, 0);
        strategy.script = c.script;
        self->playerSlot = c.playerSlot;
        self->behaviour.state = uint8_t(c.state);
        // The row that changes the strategy leaves 3 here, so the kind has to go back to 0 before
        // the next row.
        self->behaviour.strategyKind = 0;
        int candidate = -1;
        EXPECT_EQ(strategy.Think(0, 16, &candidate), c.result) << c.what;
        EXPECT_EQ(strategy.runs, c.runs) << c.what;
        EXPECT_EQ(self->behaviour.state, c.finalState) << c.what;
    }
}

TEST_F(StrategyCoreTest, PreThinkThatChangesTheStrategyEndsTheCall)
{
    ScriptedStrategy strategy(engine, 0);
    strategy.script[0] = {1, -1, true};
    // The change comes before any handler is chosen. The script for state 0 is there so that a
    // handler run by mistake would show up in the runs.
    strategy.preThinkStrategy = 4;
    int candidate = -1;
    EXPECT_TRUE(strategy.Think(0, 16, &candidate));
    EXPECT_TRUE(strategy.runs.empty());
}

TEST_F(StrategyCoreTest, HandlersShareTheCandidateOfTheCall)
{
    ScriptedStrategy strategy(engine, 0);
    strategy.script[0] = {1, -1, true};
    strategy.script[1] = {-1, -1, false};
    strategy.replaceCandidate = 42;
    // The first handler sees the caller's 7 and replaces it, so the second one, reached through
    // state 1, sees 42.
    int candidate = 7;
    strategy.Think(0, 16, &candidate);
    EXPECT_EQ(strategy.seenCandidates, (std::vector<int>{7, 42}));
    EXPECT_EQ(candidate, 42) << "the caller sees the replacement";
}

TEST_F(StrategyCoreTest, BeingsWithoutAPlayerRunInAPartyAndWhenNotIdling)
{
    ScriptedStrategy strategy(engine, 0);
    int candidate = -1;
    // With leader 240 the state decides: 0, 2 and 6 walk, while 1, 3 and 7 run. Leader 5 puts the
    // being in a party, and then it runs even in state 0.
    const struct {
        uint8_t leader;
        int state;
        uint8_t running;
    } cases[] = {{240, 0, 0}, {240, 2, 0}, {240, 6, 0}, {240, 1, 1}, {240, 3, 1}, {240, 7, 1}, {5, 0, 1}};
    for (const auto& c : cases) {
        self->partyLeader = c.leader;
        self->behaviour.state = uint8_t(c.state);
        // 9 is neither walking nor running, so finding 0 or 1 afterwards proves that Think wrote
        // the field.
        self->running = 9;
        strategy.Think(0, 16, &candidate);
        EXPECT_EQ(self->running, c.running) << int(c.leader) << " " << c.state;
    }
    self->playerSlot = -2; // an uncontrolled player character is left alone
    self->running = 9;
    strategy.Think(0, 16, &candidate);
    EXPECT_EQ(self->running, 9);
}

// ---- wandering

TEST_F(StrategyCoreTest, WanderSubStatesWithScriptedDraws)
{
    // Sub-state 0 is walking, 1 standing after a step, 2 and 3 a turn to the left and to the
    // right, 4 the idle animation. A draw is a pair of range and value. The being faces 4, so
    // input 4 walks on, 3 and 5 turn it, and 23 plays the idle animation.
    struct Case {
        const char* what;
        int subState;
        bool busy;
        bool idleAnimation; // the type has action row 17
        std::vector<std::pair<int, int>> draws;
        std::vector<int> inputs;
        int subStateAfter;
    };
    // The range depends on the type: a walking being draws from 5 without action row 17 and from 7
    // with it, where a 5 picks the idle animation.
    const Case cases[] = {
        {"standing after a step waits while busy", 1, true, false, {}, {}, 1},
        {"busy: walks on three times in four", 0, true, false, {{4, -1}}, {4}, 0},
        {"busy: else stands after the step", 0, true, false, {{4, 0}}, {}, 1},
        {"idle animation: one in four stops it", 4, true, true, {{4, 0}}, {}, 1},
        {"idle animation: else plays it again", 4, true, true, {{4, -1}}, {23}, 4},
        {"walking on: 3 turns left", 0, false, false, {{5, 3}}, {3}, 2},
        {"walking on: 0 walks", 0, false, false, {{5, 0}}, {4}, 0},
        {"walking on: 5 plays the idle animation", 0, false, true, {{7, 5}}, {23}, 4},
        {"after a left turn: keeps turning left", 2, false, false, {{4, 1}, {3, 0}}, {3}, 2},
        {"after a right turn: a turn keeps the sense", 3, false, false, {{4, 1}, {3, 0}}, {5}, 3},
        {"after a turn: else the idle animation", 2, false, true, {{4, 2}, {5, 3}}, {23}, 4},
        {"... which a type without it skips", 2, false, false, {{4, 2}, {3, 2}}, {}, 2},
        {"after a turn: 0 walks when the way is free", 3, false, false, {{4, 0}}, {4}, 0},
    };
    for (const Case& c : cases) {
        game.missingRows.clear();
        if (!c.idleAnimation)
            game.missingRows.insert(17);
        game.motions[self] = BeingMotion{-1, c.busy ? 2 : 0, c.busy ? 5 : 0, -1};
        // A turn in the row before may have changed the facing, and the expected inputs 3, 4 and 5
        // hold just for a being that faces 4.
        Face(*self, 4);
        self->behaviour.subState = c.subState;
        self->behaviour.actionSetThisFrame = 0;
        // Wandering pauses for a second after an action. With the clock at 20000 a start of 0 is
        // long past, so the pause cannot hide the result of a row.
        engine.FindBeing(0, 16)->behaviour.walk.lastActionStart = 0;
        ScriptDraws(c.draws);
        game.inputs.clear();
        EXPECT_FALSE(Freelance().Wander(0, 16));
        std::vector<int> inputs;
        for (const Input& i : game.inputs)
            inputs.push_back(i.input);
        EXPECT_EQ(inputs, c.inputs) << c.what;
        EXPECT_EQ(self->behaviour.subState, c.subStateAfter) << c.what;
    }
}

TEST_F(StrategyCoreTest, WanderPausesAfterAnActionAndWalksAfterLongStanding)
{
    game.missingRows.insert(17);
    engine.FindBeing(0, 16)->behaviour.walk.lastActionStart = engine.GetTime() - 999;
    // A 0 out of 5 is a step in the table above, so the missing input is due to the pause and not
    // to the draw.
    ScriptDraws({{5, 0}});
    Freelance().Wander(0, 16);
    EXPECT_TRUE(Inputs().empty()) << "within a second of the last action";

    engine.FindBeing(0, 16)->behaviour.walk.lastActionStart = 0;
    self->behaviour.lastStepTime = engine.GetTime() - 5001;
    ScriptDraws({{5, 3}}); // a turn, were it not for the long stand
    Freelance().Wander(0, 16);
    EXPECT_EQ(Inputs(), (std::vector<Input>{{16, 4, 0, 0}}));
}

TEST_F(StrategyCoreTest, AWandererThatMayOpenDoorsOpensAClosedOneInFront)
{
    Level& doors = MakeLevel(1,
                             {
                                 "..........",
                                 "...a......",
                                 "..........",
                             },
                             {ruleskit::ObjectSpec{0, 0}});
    Being& b = AddBeing(doors, 16, 100, 30, 240);
    Face(b, 4);
    // A step of 30 leads from x 100 to 130, into the door's cell, which spans 120 to 160.
    game.stepX = 30;
    b.behaviour.subState = 2;
    b.behaviour.lastStepTime = engine.GetTime();
    ScriptDraws({{4, 0}});
    Freelance().Wander(1, 16);
    EXPECT_FALSE(doors.map->objects.data[1].IsOpen()) << "without the ability it only turns";

    b.attribs.abils |= 0x40;
    // The first call turned the being away, so it has to face the door again before the second try
    // with the same draw.
    Face(b, 4);
    engine.FindBeing(1, 16)->behaviour.walk.lastActionStart = 0;
    b.behaviour.subState = 2;
    b.behaviour.actionSetThisFrame = 0;
    ScriptDraws({{4, 0}});
    Freelance().Wander(1, 16);
    EXPECT_TRUE(doors.map->objects.data[1].IsOpen());
}

// ---- going, stepping away, joining fights

TEST_F(StrategyCoreTest, GoToPlansOnlyBeyondAHundredPixels)
{
    game.missingRows.insert(17);
    EXPECT_FALSE(Freelance().GoTo(0, 16, 300, 100)) << "exactly 100 px: wander";
    EXPECT_EQ(self->behaviour.state, 0);
    EXPECT_EQ(self->behaviour.path.count, 0u);
    // The being stands at x 200, so 301 is 101 px away, the first whole distance that gets a path
    // and state 2.
    EXPECT_TRUE(Freelance().GoTo(0, 16, 301, 100));
    EXPECT_EQ(self->behaviour.state, 2);
    EXPECT_GE(self->behaviour.path.count, 2u) << "the state keeps the planned path";
}

TEST_F(StrategyCoreTest, StepAwayTriesTheOtherDirectionsInItsOrder)
{
    // A wall on the left: the steps 7, 0 and 1 are blocked.
    Level& walled = MakeLevel(1, std::vector<std::string>(6, "#........."));
    Being& b = AddBeing(walled, 16, 60, 50, 240);
    // From x 60 a step to the left ends at 30, inside the wall column, which is 40 px wide. Steps
    // straight up and down stay in the free column.
    game.stepX = 30, game.stepY = 15;
    // The input is the direction of the step, 2 for up and 6 for down. The row shows that the
    // facing decides between them: 3 leads to 2, but 4 leads to 6.
    const struct {
        int facing;
        int expected;
    } cases[] = {{0, 6}, {3, 2}, {4, 6}, {2, 2}, {6, 6}};
    for (const auto& c : cases) {
        Face(b, c.facing);
        game.inputs.clear();
        b.behaviour.actionSetThisFrame = 0;
        // Fleeing from a point on the right means stepping left.
        EXPECT_FALSE(Freelance().StepAwayFrom(1, 16, 200, 50));
        ASSERT_EQ(game.inputs.size(), 1u) << c.facing;
        EXPECT_EQ(game.inputs[0].input, c.expected) << "facing " << c.facing;
    }

    // The one free cell is 40 by 20 px with the being in its middle, so a step of 30 across or 15
    // up or down ends in a wall.
    Level& pocket = MakeLevel(2, {"###", "#.#", "###"});
    Being& trapped = AddBeing(pocket, 16, 60, 30, 240);
    Face(trapped, 0);
    game.inputs.clear();
    Freelance().StepAwayFrom(2, 16, 100, 30);
    EXPECT_TRUE(game.inputs.empty()) << "every way blocked: nothing starts";
}

TEST_F(StrategyCoreTest, JoinNearbyFightFollowsAFreshEnemyCry)
{
    Being& enemy = AddBeing(*level, 20, 400, 100, 241);
    Being& victim = AddBeing(*level, 21, 600, 100, 240);
    enemy.behaviour.targetBeing = 21;
    level->relations[16][20] = 200 | kRelationSeen;
    // The cry is dated by the beings' clock and its age is taken from the engine's, so the two
    // must agree before the sound is played.
    rules.now = engine.GetTime();
    enemy.PlaySound(kSoundEventEnemySeen); // heard 800 px away
    self->behaviour.strategyKind = 1;

    level->relations[16][20] = 801;
    EXPECT_FALSE(Freelance().JoinNearbyFight(0, 16)) << "beyond the cry's reach";
    // 800 is the last distance that still hears the cry. The word no longer carries the seen bit,
    // so hearing is enough to join.
    level->relations[16][20] = 800;
    engine.SetTime(engine.GetTime() + 501);
    EXPECT_FALSE(Freelance().JoinNearbyFight(0, 16)) << "the cry is forgotten after 500 ms";
    // Now the cry is exactly 500 ms old and still counts, so the next two refusals come from the
    // player slot and from the dying victim alone.
    engine.SetTime(engine.GetTime() - 1);
    self->playerSlot = 3;
    EXPECT_FALSE(Freelance().JoinNearbyFight(0, 16)) << "not for a player's being";
    self->playerSlot = -1;
    game.dying.insert(&victim);
    EXPECT_FALSE(Freelance().JoinNearbyFight(0, 16)) << "the fight is over";
    game.dying.clear();

    EXPECT_TRUE(Freelance().JoinNearbyFight(0, 16));
    EXPECT_EQ(self->behaviour.strategyKind, 0);
    EXPECT_EQ(self->behaviour.state, 2);
    ASSERT_GE(self->behaviour.path.count, 2u);
    EXPECT_EQ(self->behaviour.path.data[self->behaviour.path.count - 1].y, 100);

    // A louder call of an ambush hides a later cry only while it lasts.
    rules.now = engine.GetTime();
    enemy.PlaySound(kSoundEventCallTrap);
    engine.SetTime(engine.GetTime() + 600);
    rules.now = engine.GetTime();
    enemy.PlaySound(kSoundEventEnemySeen);
    // Joining set the strategy to 0, so it goes back to 1 to start the second try from the same
    // place as the first.
    self->behaviour.strategyKind = 1;
    EXPECT_TRUE(Freelance().JoinNearbyFight(0, 16)) << "the cry after the call is heard";
}

} // namespace
