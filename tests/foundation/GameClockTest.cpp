/*
 * Drives GameClock from a hand-moved counter, so elapsed time is exact and no test has to sleep.
 * FakeNow feeds g_nowMs to the clock through the millisecond hook; Advance moves it in
 * milliseconds, while the clock counts in microseconds, a factor of 1000. The clock's state is
 * static and outlives a test, so the fixture resets it before and after each one.
 */
#include "foundation/GameClock.h"

#include <gtest/gtest.h>

#include "platform/threads/Time.h"

namespace {

uint64_t g_nowMs = 0;
uint64_t FakeNow()
{
    return g_nowMs;
}

class GameClockTest : public testing::Test {
protected:
    void SetUp() override
    {
        SetMillisecondSourceForTesting(FakeNow);
        g_nowMs = 1000000;
        GameClock::ResetForTesting();
    }
    void TearDown() override
    {
        SetMillisecondSourceForTesting(nullptr);
        GameClock::ResetForTesting();
    }
    static void Advance(uint64_t ms) { g_nowMs += ms; }
};

TEST_F(GameClockTest, RunningClockFollowsTheTimerInMicroseconds)
{
    ASSERT_TRUE(GameClock::Start());
    EXPECT_EQ(GameClock::lastRealMs, 1000000u);
    EXPECT_EQ(GameClock::realTime, 1000000000LL);
    GameClock::SetTime(0);
    Advance(16);
    EXPECT_EQ(GameClock::Update(), 16000);
    EXPECT_EQ(GameClock::gameTime, 16000);
    EXPECT_EQ(GameClock::GetRealTime(), 1000016000LL);

    // GetTime while running is computed afresh and not stored.
    Advance(5);
    EXPECT_EQ(GameClock::GetTime(), 21000);
    EXPECT_EQ(GameClock::gameTime, 16000);
}

TEST_F(GameClockTest, PauseFreezesAndResumeContinuesFromTheFrozenValue)
{
    GameClock::SetTime(7000000);
    Advance(100);
    GameClock::Pause();
    EXPECT_TRUE(GameClock::paused);
    EXPECT_EQ(GameClock::gameTime, 7100000);
    int64_t baseBefore = GameClock::base;

    Advance(2000);
    EXPECT_EQ(GameClock::Update(), 2000000); // while paused: the length of the pause
    EXPECT_EQ(GameClock::gameTime, 7100000);
    EXPECT_EQ(GameClock::GetTime(), 7100000);

    EXPECT_EQ(GameClock::Resume(), 2000000);
    EXPECT_FALSE(GameClock::paused);
    EXPECT_EQ(GameClock::pausedSpan, 0);
    // Resume moves base forward by the length of the pause, which drops the pause out of game
    // time: 30 ms later the clock reads 7100000 + 30000.
    EXPECT_EQ(GameClock::base, baseBefore + 2000000);
    Advance(30);
    EXPECT_EQ(GameClock::Update(), 7130000);
}

TEST_F(GameClockTest, DoublePauseAndDoubleResumeActAsOne)
{
    GameClock::SetTime(0);
    Advance(10);
    GameClock::Pause();
    Advance(500);
    GameClock::Pause(); // no update: the frozen value stays
    EXPECT_EQ(GameClock::gameTime, 10000);
    Advance(500);
    // Counted from the first Pause: 500 ms + 500 ms. Had the second Pause restarted the
    // measurement, this would be 500000.
    EXPECT_EQ(GameClock::Resume(), 1000000);
    EXPECT_EQ(GameClock::Resume(), 0);
    Advance(1);
    EXPECT_EQ(GameClock::Update(), 11000);
}

TEST_F(GameClockTest, SetTimeWhileRunningAndWhilePaused)
{
    GameClock::Start();
    GameClock::SetTime(5000000);
    Advance(40);
    EXPECT_EQ(GameClock::Update(), 5040000);

    GameClock::Pause();
    Advance(300);
    GameClock::SetTime(9000000); // changes the frozen time
    EXPECT_EQ(GameClock::gameTime, 9000000);
    EXPECT_EQ(GameClock::GetTime(), 9000000);
    Advance(200);
    // The pause is measured from the SetTime call.
    EXPECT_EQ(GameClock::Resume(), 200000);
    Advance(10);
    EXPECT_EQ(GameClock::Update(), 9010000);
}

TEST_F(GameClockTest, TheThirtyTwoBitTimerWrapDoesNotMoveTheClockBack)
{
    // The low 32 bits start at 0xFFFFFFF6 and stand at 10 after 20 ms. Only a difference taken
    // modulo 2^32 gives 20 here.
    g_nowMs = (1ull << 32) - 10;
    GameClock::SetTime(0);
    Advance(20);
    EXPECT_EQ(GameClock::lastRealMs, 0xFFFFFFF6u); // not updated yet
    EXPECT_EQ(GameClock::Update(), 20000);
    EXPECT_EQ(GameClock::lastRealMs, 10u);
}

TEST_F(GameClockTest, OneDayIsThreeBillionSixHundredMillionUnits)
{
    GameClock::SetTime(0);
    // 3600000 ms * 1000 = 3600000000, more than a signed 32-bit integer holds, so game time has to
    // stay 64 bits wide.
    Advance(3600000);
    EXPECT_EQ(GameClock::Update(), GameClock::DayLength);
}

} // namespace
