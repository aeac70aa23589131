// A character's position model and timing: the frame interpolator, base and
// target positions, the speed ratio, the walk-step queries and the draw index.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "scene/sprites/TransparencyMap.h"
#include "tests/chargfx/character/CharacterKit.h"

using namespace charkit;

namespace {

// Characters are driven here on a hand-moved clock, and their base point, frame and timings are
// compared with worked values. A command or input queues a transition and sets the target position
// at once. A step of 0 ms then runs the update that starts the move, and later steps bring the
// base point towards the target. Its place is the target minus the displacement still to travel,
// which is the full displacement times remaining time over duration. The step of 0 ms has to come
// first, or the elapsed times below would not count from the start of the move.
class CharacterMove : public CharacterTest {
protected:
    // A walk1 character whose walk step in direction 0 (move 0) carries it
    // 30 pixels right in 300 ms, standing with its base point at (100, 50).
    std::unique_ptr<CharacterGfx> Walker(int32_t restX = 0)
    {
        CharGfxType* type = MakeType(5);
        type->moveInfos.data[0].dx = 30;
        type->moveInfos.data[0].restDx = restX;
        std::unique_ptr<CharacterGfx> c(MakeCharacter(type));
        c->SetPosition(100, 50);
        return c;
    }
    static std::string Base(const CharacterGfx& c)
    {
        int bx = 0, by = 0;
        c.GetBasePos(&bx, &by);
        return std::to_string(bx) + "," + std::to_string(by);
    }
};

int Count(const std::string& text, const std::string& needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// A constant factor for GetNextStepTime, so that the effect of the callback can be told apart from
// that of the speed ratio.
float Double(int32_t, Being*) { return 2.0f; }

} // namespace

TEST(FrameInterpolatorTest, RoundsHalvesAwayFromZeroAndStopsAtTheEnd)
{
    struct Case {
        int64_t duration;
        int32_t moveX, moveY;
        int64_t remaining;
        int32_t dx, dy;
    } cases[] = {
        {4, 1, -1, 2, 1, -1},      // 0.5 and -0.5
        {4, 1, -1, 6, 2, -2},      // 1.5 and -1.5
        {4, 1, -1, 5, 1, -1},      // 1.25
        {300, 30, -7, 150, 15, -4}, // -3.5
        {300, 30, -7, 300, 30, -7},
        {300, 30, -7, 0, 0, 0},
        {300, 30, -7, -20, 0, 0},
        {0, 30, -7, 100, 0, 0}, // a move without time has nothing to travel
    };
    for (const Case& c : cases) {
        FrameInterpolator f;
        // A marker value that no case expects, so an Init that already wrote a result would show
        // up.
        f.dx = 99;
        f.Init(c.duration, c.moveX, c.moveY);
        EXPECT_EQ(f.dx, 99); // left alone until evaluated
        f.Evaluate(c.remaining);
        EXPECT_EQ(f.dx, c.dx) << c.duration << " " << c.remaining;
        EXPECT_EQ(f.dy, c.dy) << c.duration << " " << c.remaining;
    }
    FrameInterpolator huge;
    huge.Init(1, INT32_MAX, INT32_MIN);
    // The product needs far more than 64 bits and the quotient far more than 32, so this only
    // passes if the result is clamped, not wrapped.
    huge.Evaluate(INT64_MAX); // held at the limits
    EXPECT_EQ(huge.dx, INT32_MAX);
    EXPECT_EQ(huge.dy, INT32_MIN);
}

TEST_F(CharacterMove, BaseGlidesAlongTheWalkStep)
{
    std::unique_ptr<CharacterGfx> c = Walker();
    EXPECT_EQ(Base(*c), "100,50");
    c->DoCommand(0, 0, 0);
    EXPECT_EQ(c->targetX, 130);
    Step(*c, 0);
    EXPECT_EQ(c->x, 130); // the animation jumps, the base point does not
    EXPECT_EQ(Base(*c), "100,50");
    // Half of the 300 ms remain, so 30 x 150 / 300 = 15 pixels are taken off the target: 130 - 15
    // = 115. At 250 ms it is 130 - 5 = 125.
    Step(*c, 150);
    EXPECT_EQ(Base(*c), "115,50");
    Step(*c, 100);
    EXPECT_EQ(Base(*c), "125,50");
    Step(*c, 60); // over: standing at the end of the step
    EXPECT_EQ(c->GetMoveState(), Animation::HELD_FRAME);
    EXPECT_EQ(Base(*c), "130,50");
}

TEST_F(CharacterMove, InputDisplacementAddsToTheTarget)
{
    std::unique_ptr<CharacterGfx> c = Walker();
    c->SendInput(0, 64, 32, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(c->nextTransition->target, 0);
    EXPECT_EQ(c->targetX, 130 + 64);
    EXPECT_EQ(c->targetY, 50 + 32);
    Step(*c, 0);
    EXPECT_EQ(Base(*c), "100,50");
    Step(*c, 150);
    // The input is spread over the same 300 ms as the walk step: halfway, 194 - (30 + 64) / 2 =
    // 147 and 82 - 32 / 2 = 66.
    EXPECT_EQ(Base(*c), "147,66");
    Run(*c, 200);
    EXPECT_EQ(Base(*c), "194,82");
}

TEST_F(CharacterMove, SetPositionPlacesTheBasePointExactly)
{
    std::unique_ptr<CharacterGfx> c = Walker(-12);
    c->DoCommand(0, 0, 0);
    Step(*c, 0);
    Step(*c, 110);
    // Called in the middle of a step, when the animation's position and the base point differ, and
    // with coordinates that do not fit 16 bits.
    c->SetPosition(-40000, 70000);
    EXPECT_EQ(Base(*c), "-40000,70000");
    // A layer follows to the same base point.
    CharacterGfx* layer = MakeCharacter(MakeType(5));
    layer->SetLayerDepth(1);
    ASSERT_TRUE(c->AddLayer(layer));
    // No update runs before the checks, so SetPosition itself has to carry the layer along.
    c->SetPosition(5, 6);
    EXPECT_EQ(Base(*c), "5,6");
    EXPECT_EQ(Base(*layer), "5,6");
}

TEST_F(CharacterMove, SpeedRatioChangedMidMoveKeepsThePartPlayed)
{
    CharGfxType* type = MakeType(5, 11, 100); // 1000 ms moves
    type->moveInfos.data[0].dx = 100;
    std::unique_ptr<CharacterGfx> c(MakeCharacter(type));
    c->DoCommand(0, 0, 0);
    Step(*c, 0);
    Step(*c, 500);
    EXPECT_EQ(c->GetRemainingMoveTime(true), 500);
    const std::string half = Base(*c);
    c->SetSpeedRatio(2.0f);
    EXPECT_EQ(c->GetMoveDuration(0, true), 500);
    EXPECT_EQ(c->GetMoveDuration(0, false), 1000);
    // The half already played is kept: 500 ms of elapsed time become 250, leaving 250 of the new
    // 500. Against the unscaled 1000 ms the same 250 elapsed leave 750.
    EXPECT_EQ(c->GetRemainingMoveTime(true), 250);
    EXPECT_EQ(c->GetRemainingMoveTime(false), 750);
    c->Update();
    EXPECT_EQ(Base(*c), half);
    // Frame 0 takes no time in a move, so five frames' worth of play shows frame 5 + 1 = 6.
    EXPECT_EQ(c->currentFrame, 6);
    Step(*c, 130); // the animation runs twice as fast too
    // Now 250 + 130 = 380 ms at 50 ms a frame: seven whole frames, so frame 8.
    EXPECT_EQ(c->currentFrame, 8);
    Run(*c, 130);
    EXPECT_EQ(c->GetMoveState(), Animation::HELD_FRAME);
    EXPECT_EQ(Base(*c), "100,0");
}

TEST_F(CharacterMove, AStoredRatioOfZeroCountsAsOne)
{
    std::unique_ptr<CharacterGfx> c = Walker();
    c->DoCommand(0, 0, 0);
    Step(*c, 0);
    c->SetSpeedRatio(0.0f);
    EXPECT_EQ(c->speedRatio, 0.0f);
    c->SetSpeedRatio(0.0f); // already stored: nothing
    EXPECT_EQ(c->GetMoveDuration(0, true), 300);
    Step(*c, 150);
    EXPECT_EQ(Base(*c), "115,50");
    EXPECT_EQ(c->currentFrame, 2);
    c->SetSpeedRatio(1.0f);
    c->SetSpeedRatio(1.0f);
    // Of the four calls above, exactly one may write the warning.
    EXPECT_EQ(Count(log.Text(), "WARNING: speedRatio is 0.0f in CharacterGfx::SetSpeedRatio."), 1);
    EXPECT_EQ(Base(*c), "115,50");
    // Values no clock can run at are stored and timed as 1.
    for (float ratio : {-2.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        // NaN never compares equal to itself, so a check for an already stored ratio cannot catch
        // it. The steps add up to 180 ms, which keeps the move running for each value.
        c->SetSpeedRatio(ratio);
        EXPECT_EQ(c->GetMoveDuration(0, true), 300);
        Step(*c, 10);
    }
}

TEST_F(CharacterMove, NextStepFollowsTheWalkActions)
{
    // A move is action x 8 + direction, and the next step changes the action but keeps the
    // direction: 13 is action 1 in direction 5 and leads to 21, action 2 in direction 5.
    std::unique_ptr<CharacterGfx> c(MakeCharacter(MakeType(0)));
    struct Case {
        int32_t move, next;
    } cases[] = {
        {27, 3},       // standing after a walk (action 3): the walk start
        {8 + 5, 16 + 5}, // first step: the second
        {0 + 2, 8 + 2},  // start: the first step
        {16 + 6, 8 + 6}, // second step: the first again
        {-1, -1},        // no move: no direction
    };
    for (const Case& k : cases) {
        c->currentMove = k.move;
        EXPECT_EQ(c->GetNextStep(), k.next) << k.move;
    }
    std::unique_ptr<CharacterGfx> walk1(MakeCharacter(MakeType(12)));
    walk1->currentMove = 16 + 4; // a hit: walk1 types only have action 0
    EXPECT_EQ(walk1->GetNextStep(), 4);

    // Built without MakeCharacter, so it is never respawned and only has a type, whose walk type
    // is unknown.
    CharacterGfx bare;
    bare.type = new CharGfxType(uint16_t(0xFFFF));
    bare.type->releaseMode = 1;
    EXPECT_EQ(bare.GetNextStep(), -1);
    EXPECT_TRUE(log.Contains("ERROR: Unknown walk type in GetNextStep."));
}

TEST_F(CharacterMove, NextStepTime)
{
    CharGfxType* type = MakeType(0, 4, 100);
    SetMoveFrames(*type, 3, {10, 20, 30, 40}); // the start of a walk facing direction 3
    std::unique_ptr<CharacterGfx> c(MakeCharacter(type));
    c->RespawnCharacter(3, -1);
    // The times below are only meaningful if the next step is move 3, the one with uneven delays;
    // the other moves last 300 ms.
    ASSERT_EQ(c->GetNextStep(), 3);
    // 20 + 30 + 40: the first frame's 10 ms do not count.
    EXPECT_EQ(c->GetNextStepTime(true, nullptr, nullptr), 90);
    c->SetSpeedRatio(2.0f);
    EXPECT_EQ(c->GetNextStepTime(true, nullptr, nullptr), 45);
    EXPECT_EQ(c->GetNextStepTime(false, nullptr, nullptr), 90);
    // The callback's factor multiplies the time, 90 x 2, and the stored ratio of 2 is not applied
    // as well, which would give 90.
    EXPECT_EQ(c->GetNextStepTime(true, nullptr, &Double), 180);
    c->currentMove = -1;
    // The error value is -1 as an unsigned 32-bit number, widened to 64 bits, so it reads as a
    // very long time and not as a negative one.
    EXPECT_EQ(c->GetNextStepTime(true, nullptr, nullptr), 4294967295LL);
    EXPECT_TRUE(log.Contains("ERROR: Unknown move type in GetNextStepTime."));
}

TEST_F(CharacterMove, DrawIndexFromTheGridAtTheBasePoint)
{
    TransparencyMap grid(64, 64, 16, 16);
    grid.SetCell(2, 1, 7);
    grid.SetCell(3, 1, 0xFFFF);
    std::unique_ptr<CharacterGfx> c = Walker();
    c->SetPosition(30, 10);
    c->UpdateDrawIndex(&grid, 4, 8); // (34, 18): cell (2, 1)
    EXPECT_EQ(c->drawIndex, 7);
    // (50, 18) falls in cell (3, 1), whose 0xFFFF comes back as -1.
    c->UpdateDrawIndex(&grid, 20, 8);
    EXPECT_EQ(c->drawIndex, -1);

    c->DoCommand(20, 0, 0); // death
    Step(*c, 10);
    c->UpdateDrawIndex(&grid, 4, 8); // still dying
    EXPECT_EQ(c->drawIndex, 7);
    Run(*c, 400);
    c->UpdateDrawIndex(&grid, 4, 8);
    EXPECT_EQ(c->drawIndex, -2);
    // Move 0 would find cell value 7 again, so this shows that -2 stays even when the character no
    // longer plays its death.
    c->currentMove = 0;
    c->UpdateDrawIndex(&grid, 4, 8);
    EXPECT_EQ(c->drawIndex, -2); // never looked up again
}

TEST_F(CharacterMove, TargetOfATransitionWithoutSetupIsReported)
{
    auto* automat = new Automat(0, 112);
    automat->CreateState(0);
    automat->SetDefault(0, 0, new AnimationSetup(-1, -1, 1, Animation::HELD_FRAME));
    // The null setup is what the test is about: the transition can be taken but has no sprite
    // indices to offer.
    automat->AddTransition(0, 3, 0, 1, nullptr);
    CharGfxType* type = MakeType(0);
    // The type gives up its reference to the standard automaton and takes over the new one's, so
    // the new one is not released here.
    type->automat->Release();
    type->automat = automat;
    std::unique_ptr<CharacterGfx> c(MakeCharacter(type));
    c->RespawnCharacter(-1, 0);
    c->targetX = 77;
    c->DoCommand(3, 0, 0);
    EXPECT_TRUE(log.Contains("ERROR: cannot get start sprite index of nextActivePrechod in CharacterGfx::UpdatePosition."));
    EXPECT_EQ(c->targetX, 77);
    // Made active by hand so that the next command meets the missing setup at the end of the
    // current move, not at the start of the following one. Both times the target must keep its 77.
    c->activeTransition = c->nextTransition;
    c->DoCommand(-1, 0, 0);
    EXPECT_TRUE(log.Contains("ERROR: cannot get end sprite index of activePrechod in CharacterGfx::UpdatePosition."));
    EXPECT_EQ(c->targetX, 77);
}
