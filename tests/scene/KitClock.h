// Test kit: an injectable game clock and the seeded 15-bit generator.
#pragma once

#include <cstdint>

#include "foundation/GameClock.h"
#include "platform/core/Random.h"
#include "platform/threads/Time.h"

namespace scenekit {

// Drives the game clock by hand: the millisecond source is replaced, and
// Set / Advance put the game time where the test wants it. Restores a
// running clock at 0 and the real timer afterwards.
class TestClock {
public:
    explicit TestClock(int64_t startUs = 1000000)
    {
        s_ms = 0;
        SetMillisecondSourceForTesting(&Source);
        GameClock::ResetForTesting();
        Set(startUs);
    }
    ~TestClock()
    {
        GameClock::ResetForTesting();
        SetMillisecondSourceForTesting(nullptr);
    }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    void Set(int64_t us)
    {
        GameClock::SetTime(us);
        GameClock::gameTime = us;
    }
    void Advance(int64_t us) { Set(GameClock::gameTime + us); }
    int64_t Now() const { return GameClock::gameTime; }

private:
    static uint64_t Source() { return s_ms; }
    static inline uint64_t s_ms = 0;
};

// Seeds the game's generator for a test and puts the start seed back after.
class SeededRandom {
public:
    explicit SeededRandom(uint32_t seed) { GameSRand(seed); }
    ~SeededRandom() { GameSRand(1); }
};

} // namespace scenekit
