#include "foundation/GameClock.h"

#include "platform/threads/Time.h"

// No lock guards the clock: the main loop updates it, and while a level loads
// the loading-screen thread updates it too (the main thread is busy loading
// then and only reads it). Each value is atomic, so no reader sees a torn
// value; the two threads never update it at the same time.
//
// The real time is read from the 64-bit millisecond timer, so the 32-bit
// timer's wrap after 49.7 days of uptime does not make the clock jump back;
// lastRealMs still holds the 32-bit value of the last reading.

int64_t GameClock::GetRealTime()
{
    return static_cast<int64_t>(GetTickCount64()) * 1000;
}

int64_t GameClock::Update()
{
    ULONGLONG now = GetTickCount64();
    lastRealMs = static_cast<DWORD>(now);
    realTime = static_cast<int64_t>(now) * 1000;
    if (paused) {
        pausedSpan = realTime - base - gameTime;
        return pausedSpan;
    }
    gameTime = realTime - base;
    return gameTime;
}

bool GameClock::Start()
{
    Update();
    return true;
}

void GameClock::SetTime(int64_t time)
{
    time = time > kMaxTime ? kMaxTime : time < -kMaxTime ? -kMaxTime : time;
    Update();
    base = realTime - time;
    gameTime = time;
}

int64_t GameClock::GetTime()
{
    if (paused)
        return gameTime;
    return GetRealTime() - base;
}

void GameClock::Pause()
{
    if (paused)
        return;
    Update();
    paused = true;
}

int64_t GameClock::Resume()
{
    if (!paused)
        return 0;
    Update();
    int64_t span = pausedSpan;
    base += span;
    pausedSpan = 0;
    paused = false;
    return span;
}

void GameClock::ResetForTesting()
{
    paused = false;
    lastRealMs = 0;
    gameTime = 0;
    base = 0;
    pausedSpan = 0;
    realTime = 0;
}
