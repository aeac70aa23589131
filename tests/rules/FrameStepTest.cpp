/*
 * Checks what one frame update of the engine does, in which order, and what holds parts of it
 * back. The tests start from a small level with two beings, move time on with Frame, whose
 * argument is in milliseconds, and then read the engine's clock and timers, the state of the
 * beings, or the trace of calls that reached the game. The trace grows until it is taken or
 * cleared, so a test that compares a whole trace must first remove what earlier frames left in it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "rules/ai/Strategy.h"
#include "scene/Interactive.h"
#include "tests/rules/RulesKit.h"

namespace {

class FrameStepTest : public ruleskit::RulesFixture {
protected:
    void SetUp() override
    {
        RulesFixture::SetUp();
        // Level slot 1 is the number that the engine calls below pass and that trace lines such as
        // "events 1" and "scene 1" carry.
        level = &MakeLevel(1, std::vector<std::string>(10, std::string(20, '.')));
        // Static beings: their step only realigns them, which shows where it runs.
        AddBeing(*level, 0, 100, 100, 0).attribs.AIFlags = 0x20;
        AddBeing(*level, 20, 300, 100, 241).attribs.AIFlags = 0x20;
        SetPlayer(0, *level, 0);
    }
    // The trace since the last look.
    std::vector<std::string> Steps()
    {
        std::vector<std::string> out;
        out.swap(game.trace);
        return out;
    }

    Level* level = nullptr;
};

TEST_F(FrameStepTest, TheOrderOfThePasses)
{
    engine.statsPageDirty = 1;
    ASSERT_TRUE(level->groundItems.Grow(2));
    level->groundItems.count = 2;
    level->groundItems.data[0] = ItemOnGround();
    level->groundItems.data[1] = ItemOnGround();
    MovableGfx shown; // the items have graphics already: no label
    for (ItemOnGround& item : level->groundItems) {
        item.x = 120, item.y = 100, item.hiddenThreshold = 0;
        item.gfx = &shown;
    }
    // A timer this far back makes the hidden-item pass due in the very first frame, while the
    // clock is still near 0.
    engine.hiddenItemTimer = -1000;
    Frame(16);
    EXPECT_EQ(level->groundItems.data[0].hiddenThreshold, -1) << "the hidden-item pass ran";
    level->groundItems.data[0].hiddenThreshold = 0;
    // The reveal stands between the two "last input" lines because it belongs to the step of the
    // player's character: being 0 finishes its step, map reveal included, before being 20 starts.
    const std::vector<std::string> expected = {
        "deliver events", "object highlights 1", "events 1", "last input 0 -2", "reveal 1 100,100", "last input 20 -2",
        "scene 1",
    };
    EXPECT_EQ(Steps(), expected);
    EXPECT_EQ(engine.statsPageDirty, 0) << "the stats page was refreshed";
    EXPECT_EQ(engine.clock, 16);

    // The timer is made due again and the threshold was put back to 0, so only the changed game
    // state can keep the hidden-item pass from running in this frame.
    game.gameState = 1;
    engine.statsPageDirty = 0;
    engine.hiddenItemTimer = -1000;
    Frame(16);
    const std::vector<std::string> notRunning = {"deliver events", "object highlights 1",
                                                 "events 1", "last input 0 -2",
                                                 "reveal 1 100,100", "last input 20 -2", "scene 1"};
    EXPECT_EQ(Steps(), notRunning);
    EXPECT_EQ(level->groundItems.data[0].hiddenThreshold, 0) << "hidden items wait for a running game";
    // The items only borrow the local graphics, which end with this test body while the level
    // lives on in the fixture, so the pointers must go first.
    for (ItemOnGround& item : level->groundItems)
        item.gfx = nullptr;
}

TEST_F(FrameStepTest, PausedTheClockStandsAndNoBeingActs)
{
    Frame(100);
    Steps();
    game.paused = true;
    engine.statsPageDirty = 1;
    Frame(500);
    EXPECT_TRUE(Steps().empty());
    EXPECT_EQ(engine.statsPageDirty, 0) << "the stats page is refreshed while paused";
    EXPECT_EQ(engine.clock, 100);
    game.paused = false;
    // Game time ran on during the pause and only the engine's clock stood still. The first frame
    // afterwards makes up the whole gap: 100 + 500 + 16 = 616.
    Frame(16);
    EXPECT_EQ(engine.clock, 616);
}

TEST_F(FrameStepTest, AClientStepsNoBeingButPerceivesAndHovers)
{
    game.network = true;
    Face(*level->GetBeing(0), 4);
    Frame(300);
    // The second frame is needed for perception. The first one starts with both clock and timer at
    // 0, so nothing is due; this one starts at clock 300, more than 200 past the timer.
    Frame(300);
    const std::vector<std::string> steps = Steps();
    EXPECT_EQ(std::count_if(steps.begin(), steps.end(), [](const std::string& s) { return s.starts_with("last input"); }), 0);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "events 1"), 0);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "scene 1"), 0);
    EXPECT_EQ(level->relations[0][20] & kRelationSeen, kRelationSeen) << "the perception pass ran";
    EXPECT_EQ(engine.nextHoverUpdate, 600) << "the hover update ran with the new clock";
    EXPECT_EQ(engine.clock, 600);

    // The network flag stays set, so this frame shows that the server flag alone brings the
    // beings' steps back, one for each of the two beings.
    game.server = true;
    Frame(16);
    const std::vector<std::string> server = Steps();
    EXPECT_EQ(std::count_if(server.begin(), server.end(), [](const std::string& s) { return s.starts_with("last input"); }),
              2)
        << "a server simulates";
}

TEST_F(FrameStepTest, BothTimedPassesRunRightAfterALevelChange)
{
    Frame(1000);
    Steps();
    EXPECT_EQ(engine.perceptionTimer, 0);
    Frame(100);
    EXPECT_EQ(engine.perceptionTimer, 1000) << "ran at the clock of the previous frame";
    // This frame starts at clock 1100, only 100 after the last perception pass, so the timer stays
    // at 1000.
    Frame(50);
    EXPECT_EQ(engine.perceptionTimer, 1000);
    engine.hoverHandle = 20;
    game.trace.clear();
    EXPECT_TRUE(engine.ResetLevelState());
    // The reset value lies just beyond the interval of 200, which makes the pass due even if the
    // clock stands at 0.
    EXPECT_EQ(engine.perceptionTimer, -201);
    EXPECT_EQ(engine.hiddenItemTimer, -301);
    EXPECT_EQ(engine.hoverHandle, -1);
    EXPECT_EQ(engine.nextHoverUpdate, 0);
    EXPECT_EQ(game.trace, std::vector<std::string>{"default cursor"});
    Frame(16);
    // The pass notes the clock at which the frame began: 1000 + 100 + 50 = 1150, without the 16 of
    // this frame.
    EXPECT_EQ(engine.perceptionTimer, 1150);
}

TEST_F(FrameStepTest, ANegativeTimeShiftIsLoggedOnce)
{
    scenekit::LogCapture log;
    Frame(5000);
    // Game time counts in microseconds and the engine's clock in milliseconds, so this sets the
    // time back to 3000 ms, behind the 5000 ms already reached.
    game.gameTime = 3000000;
    engine.Update();
    EXPECT_EQ(engine.clock, 3000);
    EXPECT_TRUE(log.Contains("ERROR: NEGATIVE TIME SHIFT! (5000 ms -> 3000 ms)"));
    Frame(10);
    const std::string text = log.Text();
    // First and last match are at the same place, so the message stands in the log once, although
    // another frame ran after the jump.
    EXPECT_EQ(text.find("NEGATIVE"), text.rfind("NEGATIVE"));
}

TEST_F(FrameStepTest, HighlightsOfVanishedAndDeadBeingsAreCleared)
{
    Being& enemy = AddBeing(*level, 21, 200, 100, 241);
    // The arguments are the level slot, the player slot, the target's handle and the look to give
    // it. The look shows on the being at once, before a frame runs.
    engine.SetHighlightedObject(1, 0, 21, 1);
    EXPECT_EQ(enemy.highlight, 1);
    Frame(16);
    EXPECT_EQ(game.players[0].highlightedObject, 21);
    enemy.health = 0;
    Frame(16);
    EXPECT_EQ(game.players[0].highlightedObject, -1);
    EXPECT_EQ(enemy.highlight, -1);

    // The target is alive again, so the next clearing can only come from the death of the player's
    // own character.
    enemy.health = 10;
    engine.SetHighlightedObject(1, 0, 21, 1);
    game.dying.insert(level->GetBeing(0)); // the player's own character dies
    Frame(16);
    EXPECT_EQ(game.players[0].highlightedObject, -1);
    game.dying.clear();

    engine.SetHighlightedObject(1, 0, 21, 1);
    Remove(*level, 21);
    Frame(16);
    EXPECT_EQ(game.players[0].highlightedObject, -1) << "a vanished being is forgotten directly";
    // The top hexadecimal digit of a handle tells its kind: 0 is a being and 1 a map object, so
    // this handle names object 3 and the frame leaves it alone.
    game.players[0].highlightedObject = 0x10000003;
    Frame(16);
    EXPECT_EQ(game.players[0].highlightedObject, 0x10000003) << "only beings are checked";
}

TEST_F(FrameStepTest, FootstepsSoundAfterHalfASecond)
{
    Being& walker = *level->GetBeing(20);
    walker.behaviour.footstep = 1;
    walker.behaviour.lastFootstepTime = 0;
    // With the last footstep at 0, these two frames end at 416 ms, before the limit of 500; the
    // next two end at 616 and 632 ms, beyond it.
    Frame(400);
    Frame(16);
    EXPECT_EQ(walker.lastSoundPriority, 0);
    Frame(200);
    Frame(16);
    EXPECT_NE(walker.lastSoundTime, 0) << "the clock is past 500 ms since the last footstep";
}

TEST_F(FrameStepTest, StrategiesAndReset)
{
    for (int i = 0; i < kStrategyCount; ++i) {
        ASSERT_NE(engine.GetStrategy(i), nullptr);
        EXPECT_EQ(engine.GetStrategy(i)->GetIndex(), i);
    }
    EXPECT_EQ(engine.GetStrategy(6), nullptr);
    EXPECT_TRUE(engine.Init()) << "a second Init keeps the strategies";
    // Moves the clock away from 0, so that the zero after the reset means something.
    Frame(3000);
    engine.ResetForNewGame();
    EXPECT_EQ(engine.clock, 0);
    EXPECT_EQ(engine.secondTimer, 0);
    EXPECT_EQ(engine.perceptionTimer, 0);
    EXPECT_EQ(engine.nextHoverUpdate, 0);
    RulesEngine idle;
    idle.Update(); // without a session nothing happens
    EXPECT_EQ(idle.clock, 0);
}

} // namespace
