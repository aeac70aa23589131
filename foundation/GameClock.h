// The game's pausable clock, in microseconds.
//
// The real time is the millisecond timer times 1000; the game time is the real
// time minus a base that grows by the length of every pause, so it stands
// still while paused and continues seamlessly afterwards. The main loop calls
// GameClock::Update once per pass and everything else reads the stored
// GameClock::gameTime, so all readers in one pass see the same value.
//
// One clock per process; no lock guards it, but every value is atomic: while
// a level loads, the loading-screen thread updates the clock that the main
// thread reads (see GameClock.cpp).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/core/Types.h"

struct GameClock {
    // One in-game day in clock units.
    static constexpr int64_t DayLength = 3600000000LL;
    // The latest time the game runs from: 2^52 units, about 142 years of
    // play. Every sum of a clock value and a duration, and every clock value
    // in other units, stays far inside 64 bits.
    static constexpr int64_t kMaxTime = int64_t(1) << 52;

    static inline std::atomic<bool> paused{false};     // the clock is paused
    static inline std::atomic<DWORD> lastRealMs{0};    // last timer value read by Update
    static inline std::atomic<int64_t> gameTime{0};    // current game time, read directly
    static inline std::atomic<int64_t> base{0};        // real time minus game time while running
    static inline std::atomic<int64_t> pausedSpan{0};  // while paused: length of the current pause
    static inline std::atomic<int64_t> realTime{0};    // real time of the last Update

    // The timer in microseconds, read afresh; changes nothing.
    static int64_t GetRealTime();
    // Reads the timer; running: gameTime = realTime - base; paused: measures
    // pausedSpan. Returns the value it set.
    static int64_t Update();
    // First update at start-up; true.
    static bool Start();
    // Sets the game time (running or paused) from now on; a time beyond
    // -kMaxTime..kMaxTime is taken as the nearer end.
    static void SetTime(int64_t time);
    // Paused: the stored time; running: the time computed afresh (not stored).
    static int64_t GetTime();
    // Freezes the game time; nothing when already paused.
    static void Pause();
    // Continues after a pause and returns its length; 0 when running.
    static int64_t Resume();

    // Puts every value back to its start (0, running), for tests.
    static void ResetForTesting();
};
