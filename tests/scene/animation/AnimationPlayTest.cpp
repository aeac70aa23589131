// Animation: frames, play states and timing on the game clock, callbacks,
// bounds, copies and the memory estimate.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include "foundation/GameClock.h"
#include "scene/animation/Animation.h"
#include "scene/sprites/TransparencyMap.h"
#include "tests/scene/KitBitmaps.h"
#include "tests/scene/KitClock.h"
#include "tests/scene/KitLog.h"

using scenekit::FakeBitmap;
using scenekit::TestClock;

namespace {

// Plays small animations on a clock that the test moves by hand and compares the frame, state and
// start time after each step. Times on the clock are microseconds and frame delays are
// milliseconds, so kMs converts between them. A play call stamps the start time from the clock. An
// update then passes the frames whose delay has run out and moves the start time along by the same
// amount, so most tests follow the order play, advance, update, check. The later tests cover
// callbacks, bounds, frame list edits, copies, memory size and the hand-over of play and timing to
// a particle system.
constexpr int64_t kMs = 1000;

// An animation of frames without bitmaps with the given delays.
Animation* MakeAnimation(std::initializer_list<int> delays)
{
    // The caller owns the result, so the tests wrap it in a unique_ptr.
    auto* a = new Animation;
    // A delay of -1 makes a frame part of the group before it; a delay of 0 makes a frame without
    // length.
    for (int d : delays)
        a->AddSprite(new Sprite(d));
    return a;
}

// The current frame after each of `steps` updates, the clock moving by `dt`
// before each one.
std::vector<int> Frames(Animation& a, TestClock& clock, int steps, int64_t dt)
{
    std::vector<int> out;
    for (int i = 0; i < steps; ++i) {
        // The clock moves before the update, so the first entry is the frame after one dt and not
        // the frame the play began with.
        clock.Advance(dt);
        a.Update();
        out.push_back(a.GetCurrentFrame());
    }
    return out;
}

class AnimationPlayTest : public ::testing::Test {
protected:
    // Ten seconds in microseconds. Times are compared with Now() or with a stored start, so the
    // tests do not depend on this number.
    TestClock clock{10 * 1000 * kMs};
};

TEST_F(AnimationPlayTest, NewAnimationDefaults)
{
    Animation a;
    EXPECT_EQ(a.GetState(), Animation::STOPPED);
    EXPECT_EQ(a.step, 1);
    EXPECT_EQ(a.GetStartTime(), kUnsetTime);
    EXPECT_EQ(a.GetRenderState(), 0x0404'1F'00u);
    // The bounds start out invalid, while GetBoundingRect below still succeeds and returns an
    // empty rectangle.
    EXPECT_FALSE(a.bounds.IsValid());
    Rect r{};
    EXPECT_TRUE(a.GetBoundingRect(r)); // nothing to bound: the empty rectangle
    EXPECT_EQ(r, Rect::Empty());
}

TEST_F(AnimationPlayTest, PlayRangesCountFromTheEndAndRefuseOutside)
{
    std::unique_ptr<Animation> a(MakeAnimation({100, 100, 100, 100}));
    // Negative ends count from the end of the list: with four frames, -1 is frame 3. Passing
    // kUnsetTime as the start means "now".
    EXPECT_TRUE(a->Play(-1, -1, 1, Animation::HELD_FRAME, kUnsetTime, false));
    EXPECT_EQ(a->GetCurrentFrame(), 3);
    EXPECT_EQ(a->GetStartTime(), clock.Now());
    // Four frames have the indexes 0 to 3, so 4 is one too far as either end.
    EXPECT_FALSE(a->Play(0, 4, 1, Animation::PLAY_LOOP, kUnsetTime, false));
    EXPECT_FALSE(a->Play(4, 0, 1, Animation::PLAY_LOOP, kUnsetTime, false));
    // -5 is still outside after counting from the end: 4 - 5 = -1.
    EXPECT_FALSE(a->Play(-5, 0, 1, Animation::PLAY_LOOP, kUnsetTime, false));
    EXPECT_EQ(a->GetState(), Animation::HELD_FRAME); // refusals change nothing
    EXPECT_FALSE(a->SetCurrentFrame(4));

    a->ShowFrame(7); // out of range: nothing
    a->PlayOnce(0, 9);
    // Unlike Play, PlayLoop does not count from the end. If it did, -1 would become 3 and the
    // state would change to PLAY_LOOP.
    a->PlayLoop(-1, 2);
    EXPECT_EQ(a->GetState(), Animation::HELD_FRAME);
    EXPECT_EQ(a->GetCurrentFrame(), 3);

    a->PlayOnce(2, 2); // equal ends hold the frame
    EXPECT_EQ(a->GetState(), Animation::HELD_FRAME);
    EXPECT_EQ(a->GetCurrentFrame(), 2);
}

TEST_F(AnimationPlayTest, PlayStateTables)
{
    // One row holds the delays, the arguments for Play, the number and length of the clock steps,
    // the frame expected after each step and the state at the end. The delay lists are views of
    // arrays that live as long as `cases`, because its initialiser binds them.
    struct Case {
        const char* what;
        std::initializer_list<int> delays;
        int first, last, step, state;
        int updates;
        int64_t dt;
        std::vector<int> frames;
        int endState;
    };
    // A play-once stays on its last frame when that frame's delay is over, so "once with step 2"
    // goes 0, 2, 4 and then holds 4. The reversed loop jumps from 2 back to 5. In "groups", frames
    // 0 to 2 last 100 ms together and frames 3 and 4 last 200 ms, which gives 3, 3, 0, 3 in steps
    // of 100 ms.
    const Case cases[] = {
        {"once forward", {100, 100, 100}, 0, 2, 1, Animation::PLAY_ONCE, 4, 100 * kMs, {1, 2, 2, 2},
         Animation::HELD_FRAME},
        {"once with step -1", {100, 100, 100, 100}, 3, 1, -1, Animation::PLAY_ONCE, 3, 100 * kMs, {2, 1, 1},
         Animation::HELD_FRAME},
        {"once with step 2", {100, 100, 100, 100, 100}, 0, 4, 2, Animation::PLAY_ONCE, 3, 100 * kMs, {2, 4, 4},
         Animation::HELD_FRAME},
        {"reversed loop", {10, 10, 10, 10, 10, 10}, 5, 2, -1, Animation::PLAY_LOOP, 5, 10 * kMs, {4, 3, 2, 5, 4},
         Animation::PLAY_LOOP},
        {"half a frame", {100, 100}, 0, 1, 1, Animation::PLAY_LOOP, 3, 50 * kMs, {0, 1, 1}, Animation::PLAY_LOOP},
        {"groups", {100, -1, -1, 200, -1}, 0, 2, 1, Animation::PLAY_GROUPS, 4, 100 * kMs, {3, 3, 0, 3},
         Animation::PLAY_GROUPS},
        {"held frames ignore time", {10, 10}, 0, 1, 1, Animation::HELD_FRAME, 2, 50 * kMs, {0, 0},
         Animation::HELD_FRAME},
    };
    // The clock is not reset between rows. That works because Play stamps the present time, so the
    // frames depend on the time passed since then.
    for (const Case& c : cases) {
        std::unique_ptr<Animation> a(MakeAnimation(c.delays));
        // A refused play ends the whole test here, as the remaining checks of the row would have
        // nothing to measure.
        ASSERT_TRUE(a->Play(c.first, c.last, c.step, c.state, kUnsetTime, false)) << c.what;
        EXPECT_EQ(Frames(*a, clock, c.updates, c.dt), c.frames) << c.what;
        EXPECT_EQ(a->GetState(), c.endState) << c.what;
    }
}

TEST_F(AnimationPlayTest, GroupsSpanTheirFramesAndLastTheFirstFramesDuration)
{
    std::unique_ptr<Animation> a(MakeAnimation({100, -1, -1, 200, -1}));
    ASSERT_TRUE(a->Play(0, 2, 1, Animation::PLAY_GROUPS, kUnsetTime, false));
    // The group 0 to 2 lasts as long as its first frame, 100 ms, so this step reaches the next
    // group exactly.
    clock.Advance(100 * kMs);
    a->Update();
    // The range itself moves in this state: first and last describe the group being shown, not the
    // range passed to Play.
    EXPECT_EQ(a->first, 3);
    EXPECT_EQ(a->last, 4);
    // One millisecond short of the 200 ms of frame 3, so the group must stay; the next millisecond
    // completes it and play wraps to the first group.
    clock.Advance(199 * kMs);
    a->Update();
    EXPECT_EQ(a->first, 3);
    clock.Advance(1 * kMs);
    a->Update();
    EXPECT_EQ(a->first, 0);
    EXPECT_EQ(a->last, 2);
}

TEST_F(AnimationPlayTest, LongPauseSkipsFramesAndKeepsThePhase)
{
    std::unique_ptr<Animation> a(MakeAnimation({100, 100, 100, 100}));
    a->PlayLoop(0, 3);
    // The start time is that of the current frame and advances as frames pass, so the value at the
    // beginning has to be kept for the comparisons below.
    const int64_t t0 = a->GetStartTime();
    // 1050 ms hold ten whole frames of 100 ms. Ten steps in a loop of four end on frame 2, and the
    // 50 ms left over stay as progress within it.
    clock.Advance(1050 * kMs);
    a->Update();
    EXPECT_EQ(a->GetCurrentFrame(), 2); // ten frames later
    EXPECT_EQ(a->GetStartTime(), t0 + 1000 * kMs);

    // An hour later (and a bit): whole turns are skipped, the phase is kept.
    const int64_t hour = 3600LL * 1000 * kMs;
    // With the 50 ms left from before, an hour and 150 ms have to pass. The hour is 9000 turns of
    // 400 ms and changes no frame; the rest is one frame and again 50 ms.
    clock.Advance(hour + 100 * kMs);
    a->Update();
    EXPECT_EQ(a->GetCurrentFrame(), 3);
    EXPECT_EQ(a->GetStartTime(), t0 + 1000 * kMs + hour + 100 * kMs);
}

TEST_F(AnimationPlayTest, ClockValuesAtTheEndOfTheRangeNeitherOverflowNorHang)
{
    // The clock takes no time past its range; an animation met by a clock at
    // the very end (as a save's impossible time once set it) catches up in
    // whole turns at any speed and ends at once.
    GameClock::SetTime(INT64_MAX);
    EXPECT_EQ(GameClock::gameTime, GameClock::kMaxTime);
    for (const float factor : {1.0f, 2.0f, 0.5f}) {
        SCOPED_TRACE(factor);
        // Puts the clock back to an ordinary time, so that each factor begins with a start far
        // away from the end of the range.
        clock.Set(10 * 1000 * kMs);
        std::unique_ptr<Animation> a(MakeAnimation({100, 100, 100, 100}));
        a->PlayLoop(0, 3);
        // Written to the field directly, because SetTime would limit it and the extreme value
        // would not reach the update.
        GameClock::gameTime = INT64_MAX;
        // The real time of one loop over four frames: 400,000 microseconds at factor 1, 200,000 at
        // 2 and 800,000 at 0.5.
        const int64_t turn = int64_t(400 * kMs / factor);
        a->UpdateByFactor(factor);
        // The distance is taken by subtracting from INT64_MAX; adding a turn to a start this close
        // to the end could overflow in the test itself.
        EXPECT_LE(INT64_MAX - a->GetStartTime(), turn) << "within a turn of the clock";
        a->UpdateByFactor(factor); // started at the end: nothing more to pass
        EXPECT_LE(INT64_MAX - a->GetStartTime(), turn);
    }
}

TEST_F(AnimationPlayTest, ZeroDelayFrameStopsTheUpdateAndPassesAtTheNext)
{
    std::unique_ptr<Animation> a(MakeAnimation({100, 0, 100}));
    a->PlayLoop(0, 2);
    // This is enough to leave frame 0. Frame 1 has no length, yet the update stops on it, so a
    // frame with delay 0 is seen for one update.
    clock.Advance(100 * kMs);
    a->Update();
    EXPECT_EQ(a->GetCurrentFrame(), 1);
    a->Update(); // same time: the zero-length frame is passed
    EXPECT_EQ(a->GetCurrentFrame(), 2);
    // Frame 2 needs 100 ms of its own and the clock has stood still, so nothing moves.
    a->Update();
    EXPECT_EQ(a->GetCurrentFrame(), 2);

    // After a long pause the update walks up to the zero-length frame and
    // stops there; whole turns are not skipped past it.
    std::vector<int> delays(100, 10);
    // The other 99 frames last 10 ms each, so a turn takes 990 ms.
    delays[80] = 0;
    std::unique_ptr<Animation> b(new Animation);
    for (int d : delays)
        b->AddSprite(new Sprite(d));
    b->PlayLoop(0, 99);
    const int64_t t0 = b->GetStartTime();
    // Far more than one turn. The update still passes just frames 0 to 79, which is 800 ms, and
    // leaves the rest of the time for later updates.
    clock.Advance(10000 * kMs);
    b->Update();
    EXPECT_EQ(b->GetCurrentFrame(), 80);
    EXPECT_EQ(b->GetStartTime(), t0 + 800 * kMs);
    // From 80 back to 80 takes 190 ms for frames 81 to 99 and 800 ms for frames 0 to 79. Together
    // with the first 800 ms that makes 1790 ms.
    b->Update(); // one more turn: 81 .. 99, 0 .. 79, then 80 again
    EXPECT_EQ(b->GetCurrentFrame(), 80);
    EXPECT_EQ(b->GetStartTime(), t0 + 1790 * kMs);
}

TEST_F(AnimationPlayTest, UpdateByFactor)
{
    std::unique_ptr<Animation> a(MakeAnimation({100, 100, 100, 100}));
    std::unique_ptr<Animation> b(MakeAnimation({100, 100, 100, 100}));
    a->PlayLoop(0, 3);
    b->PlayLoop(0, 3);
    const int64_t t0 = a->GetStartTime();

    clock.Advance(250 * kMs);
    // A factor of 0 leaves the start time alone as well, so the 250 ms are not lost: the next call
    // at normal speed still sees them.
    a->UpdateByFactor(0.0f); // nothing at all
    EXPECT_EQ(a->GetCurrentFrame(), 0);
    EXPECT_EQ(a->GetStartTime(), t0);
    // `b` began at the same time with the same frames and serves as the reference for a normal
    // update.
    a->UpdateByFactor(1.0f); // exactly Update
    b->Update();
    EXPECT_EQ(a->GetCurrentFrame(), b->GetCurrentFrame());
    EXPECT_EQ(a->GetStartTime(), b->GetStartTime());

    std::unique_ptr<Animation> c(MakeAnimation({100, 100, 100, 100}));
    c->PlayLoop(0, 3);
    const int64_t t1 = c->GetStartTime();
    clock.Advance(100 * kMs);
    // 100 ms at double speed count as 200 ms, two frames. The start moves by the real 100 ms,
    // otherwise it would run ahead of the clock.
    c->UpdateByFactor(2.0f); // twice as fast: two frames, start on the real clock
    EXPECT_EQ(c->GetCurrentFrame(), 2);
    EXPECT_EQ(c->GetStartTime(), t1 + 100 * kMs);

    // Never started: starts now instead of measuring from the unset time.
    std::unique_ptr<Animation> d(MakeAnimation({100, 100}));
    // State and range are set by hand because a play call would stamp the start time, which has to
    // stay unset here.
    d->state = Animation::PLAY_LOOP;
    d->first = 0, d->last = 1;
    ASSERT_EQ(d->GetStartTime(), kUnsetTime);
    d->UpdateByFactor(2.0f);
    EXPECT_EQ(d->GetStartTime(), clock.Now());
    EXPECT_EQ(d->GetCurrentFrame(), 0);
}

TEST_F(AnimationPlayTest, FinishHoldsTheLastFrame)
{
    std::unique_ptr<Animation> a(MakeAnimation({100, 100, 100}));
    a->PlayOnce(0, 2);
    // Finishing jumps straight to the last frame of the range, although no time has passed since
    // the play began.
    a->Finish();
    EXPECT_EQ(a->GetState(), Animation::HELD_FRAME);
    EXPECT_EQ(a->GetCurrentFrame(), 2);
    a->PlayLoop(0, 2);
    a->Finish(); // only a play-once finishes
    EXPECT_EQ(a->GetState(), Animation::PLAY_LOOP);
}

// Records the requested states and answers with a fixed state, or with the request itself while
// `answer` is negative. Tests can therefore tell what was asked from what was applied.
struct AnswerCallback : Animation::ObjectCallback {
    explicit AnswerCallback(int a) : answer(a) {}
    int OnStateChange(Animation*, int requested) override
    {
        seen.push_back(requested);
        return answer < 0 ? requested : answer;
    }
    void OnDraw(Animation*, int, int, const Rect*) override { ++draws; }
    int answer;
    std::vector<int> seen;
    int draws = 0;
};

TEST_F(AnimationPlayTest, CallbackPrecedence)
{
    scenekit::LogCapture log;
    std::unique_ptr<Animation> a(MakeAnimation({100, 100}));
    auto* named = new FakeBitmap("*trees\\oak.tga", 2, 2);
    a->GetSprite(0)->SetBitmap(named);
    // SetBitmap took its own hold on the bitmap, so the creator's hold is given up here and the
    // sprite keeps the bitmap alive.
    named->Release();

    // Lives on the stack, unlike `own` below, which is created with new and counted by the
    // animations that hold it.
    AnswerCallback global(Animation::HELD_RANGE);
    Animation::s_pGlobalCallback = &global;
    // With a single callback there is nothing to disagree with: its answer replaces the request
    // and no warning is logged.
    a->SetState(Animation::PLAY_LOOP);
    EXPECT_EQ(a->GetState(), Animation::HELD_RANGE); // the process-wide answer alone
    EXPECT_FALSE(log.Contains("WARNING"));

    auto* own = new AnswerCallback(Animation::STATIC_FRAME);
    a->SetCallback(own);
    EXPECT_EQ(own->refCount, 1);
    // The two callbacks now answer HELD_RANGE and STATIC_FRAME. The difference is what triggers
    // the warning, which names the picture of the animation.
    a->SetState(Animation::PLAY_LOOP);
    EXPECT_EQ(a->GetState(), Animation::STATIC_FRAME); // the own answer wins
    EXPECT_EQ(global.seen.back(), Animation::PLAY_LOOP); // both were asked the request
    EXPECT_EQ(own->seen.back(), Animation::PLAY_LOOP);
    EXPECT_TRUE(log.Contains("WARNING: Animation callbacks returned different states:"));
    EXPECT_TRUE(log.Contains("*trees\\oak.tga"));
    // The callback is a local variable, so the process-wide pointer must be cleared before the
    // test ends; later state changes would otherwise call a dead object.
    Animation::s_pGlobalCallback = nullptr;

    // The end of a play-once goes through the callbacks too.
    own->answer = -1;
    a->PlayOnce(0, 1);
    // Longer than the 200 ms of both frames, so the play-once ends in this update and asks for
    // HELD_FRAME.
    clock.Advance(300 * kMs);
    a->Update();
    EXPECT_EQ(own->seen.back(), Animation::HELD_FRAME);

    // A copy shares the callback.
    Animation copy(*a);
    EXPECT_EQ(own->refCount, 2);
}

TEST_F(AnimationPlayTest, PlayByNameFindsTheFirstRun)
{
    Animation a;
    // The first run is frames 1 and 2. "*walk2" ends it, so the later "*run3" does not join the
    // range.
    const char* names[] = {"*walk1", "*run1", "*run2", "*walk2", "*run3"};
    for (const char* n : names) {
        auto* b = new FakeBitmap(n, 1, 1);
        auto* s = new Sprite(50);
        s->SetBitmap(b);
        b->Release();
        a.AddSprite(s);
    }
    EXPECT_TRUE(a.PlayByName("run", Animation::PLAY_LOOP, 1));
    EXPECT_EQ(a.first, 1);
    EXPECT_EQ(a.last, 2);
    EXPECT_EQ(a.GetState(), Animation::PLAY_LOOP);
    // A name that is not found still changes the animation: it ends up stopped on the last of its
    // five frames.
    EXPECT_FALSE(a.PlayByName("RUN", Animation::PLAY_LOOP, 1)); // case matters
    EXPECT_EQ(a.GetState(), Animation::STOPPED);
    EXPECT_EQ(a.GetCurrentFrame(), 4);
}

TEST_F(AnimationPlayTest, BoundsFollowThePosition)
{
    Animation a;
    auto* b = new FakeBitmap("*b", 10, 20);
    auto* s = new Sprite(0);
    s->SetBitmap(b);
    b->Release();
    // The corner is relative to the animation, so at x 100 a picture 10 wide covers 95 to 105. The
    // right and bottom edges do not belong to the rectangle.
    s->x1 = -5;
    a.AddSprite(s);
    a.SetPos(100, 200);
    Rect r{};
    ASSERT_TRUE(a.GetBoundingRect(r));
    EXPECT_EQ(r, (Rect{95, 200, 105, 220}));
    // Moving shifts the stored bounds along with the position, so they can be read without calling
    // GetBoundingRect again.
    a.Move(1, 2);
    EXPECT_EQ(a.bounds, (Rect{96, 202, 106, 222}));
    EXPECT_TRUE(a.ContainsPoint(96, 202));
    EXPECT_FALSE(a.ContainsPoint(106, 202));
    // Starts exactly at the right edge of the bounds, 106, which is already outside them. Touching
    // is therefore not an intersection.
    const Rect touching{106, 0, 200, 300};
    EXPECT_FALSE(a.IntersectsRect(&touching));
    const Rect around{0, 0, 200, 300};
    EXPECT_TRUE(a.IsInsideRect(&around));
    EXPECT_FALSE(a.IntersectsRect(nullptr));
}

TEST_F(AnimationPlayTest, NormalizeOriginMovesTheAnimationInstead)
{
    Animation a;
    for (int i = 0; i < 2; ++i) {
        auto* b = new FakeBitmap("*b", 4 + i, 3);
        auto* s = new Sprite(0);
        s->SetBitmap(b);
        b->Release();
        // The corners are (10, 5) and (7, 6), so the smallest x and the smallest y come from
        // different frames.
        s->x1 = 10 - i * 3, s->y1 = 5 + i;
        a.AddSprite(s);
    }
    a.SetPos(100, 100);
    // The smallest corner values, 7 and 5, move into the position. The picture stays in place:
    // frame 0 was at 100 + 10 and is now at 107 + 3.
    a.NormalizeOrigin();
    EXPECT_EQ(a.x, 107);
    EXPECT_EQ(a.y, 105);
    EXPECT_EQ(a.width, 7);  // 7..14 and 10..14
    EXPECT_EQ(a.height, 4); // 5..8 and 6..9
    EXPECT_EQ(a.GetSprite(0)->x1, 3);
    EXPECT_EQ(a.GetSprite(-1)->x1, 0);

    Animation e; // explicit corners: inclusive extents
    auto* s = new Sprite(0);
    // With the corners given, x runs from 2 to 6 inclusive, which is 6 - 2 + 1 = 5 wide, and y
    // from 2 to 4, which is 3 high.
    s->x1 = 2, s->y1 = 2, s->x2 = 6, s->y2 = 2, s->x3 = 2, s->y3 = 4, s->x4 = 6, s->y4 = 4;
    e.AddSprite(s);
    e.NormalizeOrigin();
    EXPECT_EQ(e.x, 2);
    EXPECT_EQ(e.width, 5);
    EXPECT_EQ(e.height, 3);
    EXPECT_EQ(s->x4, 4);
}

TEST_F(AnimationPlayTest, FrameListEdits)
{
    std::unique_ptr<Animation> a(MakeAnimation({10, 20, 30}));
    a->Play(1, 2, 1, Animation::PLAY_LOOP, kUnsetTime, false);
    Sprite* extra = new Sprite(5);
    a->InsertSprite(extra, 3); // at the count: refused, stays with the caller
    // -4 counts from the end of three frames to -1, which is outside as well, so `extra` still
    // belongs to the test.
    a->InsertSprite(extra, -4);
    EXPECT_EQ(a->GetSpriteCount(), 3);
    a->InsertSprite(extra, -1); // before the last
    EXPECT_EQ(a->GetSprite(2), extra);
    // Four frames become three. The last index 2 still fits and is not touched.
    a->RemoveSprite(3);
    EXPECT_EQ(a->last, 2);
    // Index 2 is `extra` itself at this point, so its pointer is not used again below.
    a->RemoveSprite(2);
    EXPECT_EQ(a->last, 1); // clamped to the new end
    a->RemoveSprite(0);
    EXPECT_EQ(a->last, 0);
    EXPECT_EQ(a->GetState(), Animation::PLAY_LOOP);
    a->RemoveSprite(0);
    EXPECT_EQ(a->GetState(), Animation::STOPPED); // no frame left
    EXPECT_EQ(a->GetSprite(0), nullptr);
    // A null frame is ignored and adds no empty entry.
    a->AddSprite(nullptr);
    EXPECT_EQ(a->GetSpriteCount(), 0);
}

TEST_F(AnimationPlayTest, CloneWithoutSpritesKeepsTheRange)
{
    std::unique_ptr<Animation> a(MakeAnimation({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    a->Play(2, 8, 1, Animation::PLAY_LOOP, kUnsetTime, false);
    a->SetCurrentFrame(5);
    a->SetTransparencyMap(new TransparencyMap(8, 8, 4, 4));
    a->SetVertexColorKey(1, 0, 0xFF112233, 100, 0, 1);
    // Without its sprites the copy keeps a range and a current frame that point at no frame of its
    // own, so frames have to be added before it can show them.
    std::unique_ptr<Animation> c(a->Clone(false));
    EXPECT_EQ(c->GetSpriteCount(), 0);
    EXPECT_EQ(c->GetCurrentFrame(), 5);
    EXPECT_EQ(c->first, 2);
    EXPECT_EQ(c->last, 8);
    ASSERT_NE(c->GetTransparencyMap(), nullptr);
    // The map is copied rather than shared, so each animation has its own.
    EXPECT_NE(c->GetTransparencyMap(), a->GetTransparencyMap());
    EXPECT_EQ(c->GetColorKeyCount(), 1);
    std::unique_ptr<Animation> full(a->Clone(true));
    EXPECT_EQ(full->GetSpriteCount(), 10);
    EXPECT_FALSE(full->IsEqual(a.get())); // frames without bitmaps never compare equal
    // Both play frames 2 to 8, whose delays 3 to 9 add up to 42 ms.
    EXPECT_EQ(full->GetPlayDuration(), a->GetPlayDuration());
}

TEST_F(AnimationPlayTest, PlayDurationAndRandomPhase)
{
    std::unique_ptr<Animation> a(MakeAnimation({100, 200, 300, 400}));
    a->Play(1, 3, 1, Animation::PLAY_LOOP, kUnsetTime, false);
    EXPECT_EQ(a->GetPlayDuration(), 900u);
    a->Play(3, 0, -1, Animation::PLAY_LOOP, kUnsetTime, false);
    EXPECT_EQ(a->GetPlayDuration(), 1000u);
    // Set directly, as Play would refuse an index of 7 with four frames. Going down from 3, the
    // count ends when it leaves the list.
    a->last = 7; // a last frame outside the list ends after one pass
    EXPECT_EQ(a->GetPlayDuration(), 1000u);
    a->Play(2, 1, 1, Animation::PLAY_LOOP, kUnsetTime, false); // first == last + step: empty
    EXPECT_EQ(a->GetPlayDuration(), 0u);

    a->Play(0, 3, 1, Animation::PLAY_LOOP, kUnsetTime, false);
    const int64_t start = a->GetStartTime();
    scenekit::SeededRandom seed(77);
    GameSRand(77);
    // The first number after seeding is thrown away, because the offset is computed from the
    // second one.
    GameRand();
    const int r = GameRand();
    // Seeding again makes RandomizePhase draw the same numbers that were just read.
    GameSRand(77);
    a->RandomizePhase();
    // For r from 0 to 32767 this gives -1000 to 0 ms, so the start moves back by at most one full
    // turn of 1000 ms.
    const int64_t expected = -1000 + int64_t(r) * 1001 / 32768;
    EXPECT_EQ(a->GetStartTime(), start + expected * 1000);

    Animation unset;
    unset.AddRandomDelay(-5, 5); // nothing without a start time
    EXPECT_EQ(unset.GetStartTime(), kUnsetTime);
}

TEST_F(AnimationPlayTest, RestAndFinishedStates)
{
    std::unique_ptr<Animation> a(MakeAnimation({100, 100}));
    a->PlayLoop(0, 1);
    EXPECT_FALSE(a->IsAtRest());
    EXPECT_TRUE(a->IsRunning());
    a->ShowFrame(1);
    EXPECT_TRUE(a->IsFinished());
    // The colour keys run on their own: with two of them looping, an animation that holds its
    // frame is not finished yet.
    a->SetVertexColorKeyAllCorners(0, 0xFF000000, 100, 0, 1);
    a->SetVertexColorKeyAllCorners(1, 0xFFFFFFFF, 100, 0, 1);
    EXPECT_FALSE(a->IsFinished()); // the colours still loop
    a->state = Animation::STATIC_FRAME;
    EXPECT_FALSE(a->IsStatic());
    a->RemoveVertexColors();
    EXPECT_TRUE(a->IsStatic());

    Animation single;
    single.AddSprite(new Sprite(10));
    // A loop over one frame has nothing to change to and counts as resting despite its state.
    single.state = Animation::PLAY_LOOP;
    EXPECT_TRUE(single.IsAtRest());
}

TEST_F(AnimationPlayTest, SetStartTimeRespectsUnsetUnlessForced)
{
    Animation a;
    // An unset start means the animation has not started, and an unforced call does not alter
    // that. Once a start exists, as after the forced call below, plain calls replace it.
    a.SetStartTime(500, false);
    EXPECT_EQ(a.GetStartTime(), kUnsetTime);
    a.SetStartTime(500, true);
    EXPECT_EQ(a.GetStartTime(), 500);
    a.SetStartTime(700, false);
    EXPECT_EQ(a.GetStartTime(), 700);
}

TEST_F(AnimationPlayTest, MemorySize)
{
    std::unique_ptr<Animation> a(MakeAnimation({1, 2}));
    auto* b = new FakeBitmap("*b", 2, 2);
    // An odd size, so that dividing it between two holders needs rounding.
    b->memory = 301;
    a->GetSprite(0)->SetBitmap(b);
    a->GetSprite(1)->SetBitmap(b);
    b->Release(); // two holders share the bitmap: 151 (150.5 rounded) each
    // 104 + 8 + 2 x 215 = 542. The map and the two colour keys below add 36 and 112, which makes
    // 690.
    EXPECT_EQ(a->GetMemorySize(), 104 + 8 + 2 * (64 + 151));
    a->SetTransparencyMap(new TransparencyMap(64, 32, 32, 32));
    a->SetVertexColorKeyAllCorners(0, 0xFFFFFFFF, 10, 0, 1);
    a->SetVertexColorKeyAllCorners(1, 0xFFFFFFFF, 10, 0, 1);
    EXPECT_EQ(a->GetMemorySize(), 104 + 8 + 2 * (64 + 151) + (32 + 2 * 2) + (8 + 32 + 36 * 2));
    // A bitmap whose size came from a file: the total stops at the largest int.
    b->memory = INT32_MAX;
    EXPECT_EQ(a->GetMemorySize(), INT32_MAX);
}

} // namespace

#include "scene/particles/SampledParticleSystem.h"

namespace {

TEST_F(AnimationPlayTest, ParticleStateHandsPlayAndTimingToTheSystem)
{
    Animation a;
    a.AddSprite(new Sprite(50));
    a.CreateSampledParticleSystem(true);
    SampledParticleSystem* ps = a.GetParticleSystem();
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(a.GetState(), Animation::SAMPLED_PARTICLE_SYSTEM);
    EXPECT_EQ(a.blend, 0x65);
    EXPECT_EQ(ps->state, Animation::PLAY_LOOP);
    // The frames go to the system, while the animation keeps its single sprite. The count of 3 and
    // the 300 ms below therefore come from the system.
    for (int i = 0; i < 3; ++i)
        ps->AddFrame(new SPSFrame(nullptr, nullptr, 100));
    EXPECT_EQ(a.GetFrameCount(), 3);
    EXPECT_EQ(a.GetPlayDuration(), 300u);
    EXPECT_TRUE(a.IsRunning());
    EXPECT_FALSE(a.IsAtRest());

    // particleOnly plays the system's frames; the animation stays in state 8.
    EXPECT_FALSE(a.Play(0, 3, 1, Animation::PLAY_ONCE, kUnsetTime, true));
    ASSERT_TRUE(a.Play(0, 2, 1, Animation::PLAY_ONCE, kUnsetTime, true));
    EXPECT_EQ(a.GetState(), Animation::SAMPLED_PARTICLE_SYSTEM);
    EXPECT_EQ(ps->state, Animation::PLAY_ONCE);
    // The start is expected in whole milliseconds, rounded down from the clock.
    EXPECT_EQ(a.GetStartTime(), clock.Now() / 1000 * 1000);
    clock.Advance(150 * kMs);
    a.Update();
    EXPECT_EQ(a.GetCurrentFrame(), 1);
    // The system was playing once over frames 0 to 2, so finishing it holds frame 2.
    a.Finish(true);
    EXPECT_EQ(ps->state, Animation::HELD_FRAME);
    EXPECT_EQ(a.GetCurrentFrame(), 2);
    EXPECT_TRUE(a.IsAtRest()); // the effect has stopped

    // Negative indexes count from the end of the system's three frames: 3 - 3 = 0.
    ASSERT_TRUE(a.SetCurrentFrame(-3));
    EXPECT_EQ(ps->current, 0);
    a.SetStep(-1, true); // kept while the system plays
    EXPECT_EQ(a.step, 1);

    // Leaving out the sprites does not leave out the system: the copy gets one of its own with the
    // same three frames.
    std::unique_ptr<Animation> copy(a.Clone(false));
    ASSERT_NE(copy->GetParticleSystem(), nullptr);
    EXPECT_NE(copy->GetParticleSystem(), ps);
    EXPECT_EQ(copy->GetFrameCount(), 3);
    EXPECT_GT(a.GetMemorySize(), 104 + 4 + 64 + 64 + 4 * 3);
}

TEST_F(AnimationPlayTest, ParticleFallbackFrameShowsThePdcSprite)
{
    Animation a;
    // Two names end in the wanted extension in different case. Frame 1 must win, which shows that
    // case is ignored and the first match is taken.
    const char* names[] = {"*a.tga", "*b.PDC", "*c.pdc"};
    for (const char* n : names) {
        auto* b = new FakeBitmap(n, 1, 1);
        auto* s = new Sprite(10);
        s->SetBitmap(b);
        b->Release();
        a.AddSprite(s);
    }
    a.CreateSampledParticleSystem(false);
    a.ShowParticleFallbackFrame();
    EXPECT_EQ(a.GetState(), Animation::HELD_FRAME);
    EXPECT_EQ(a.GetCurrentFrame(), 1);
}

} // namespace
