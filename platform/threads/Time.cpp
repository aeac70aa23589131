/*
 * Supplies tick counts, sleeping and the local calendar time. All tick functions go through
 * GetTickCount64, so a source set for testing replaces the monotonic clock for each of them, while
 * Sleep and GetLocalTime keep using real time.
 */
#include "platform/threads/Time.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace {

std::atomic<MillisecondSource> g_source{nullptr};

uint64_t MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

} // namespace

ULONGLONG GetTickCount64()
{
    if (MillisecondSource source = g_source.load(std::memory_order_acquire))
        return source();
    return MonotonicNanoseconds() / 1000000ull;
}

// Keeps the low 32 bits, so the value wraps to 0 after 4294967296 ms, about 49.7 days. Unsigned
// subtraction of two readings stays right across one wrap.
DWORD timeGetTime()
{
    return static_cast<DWORD>(GetTickCount64());
}

DWORD GetTickCount()
{
    return static_cast<DWORD>(GetTickCount64());
}

void Sleep(DWORD milliseconds)
{
    if (milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetMillisecondSourceForTesting(MillisecondSource source)
{
    g_source.store(source, std::memory_order_release);
}

void GetLocalTime(SYSTEMTIME* time)
{
    if (!time)
        return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    time->wYear = WORD(local.tm_year + 1900);
    time->wMonth = WORD(local.tm_mon + 1);
    time->wDayOfWeek = WORD(local.tm_wday);
    time->wDay = WORD(local.tm_mday);
    time->wHour = WORD(local.tm_hour);
    time->wMinute = WORD(local.tm_min);
    time->wSecond = WORD(local.tm_sec);
    time->wMilliseconds =
        WORD(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
}
