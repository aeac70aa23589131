/*
 * Derives the tick functions from one 64-bit millisecond reading, taken from an installed source
 * or else from the monotonic clock, which setting the system's date does not move. Sleep waits in
 * real time whatever source is installed.
 */
#include "platform/Time.h"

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

DWORD timeGetTime()
{
    // Keeps the low 32 bits, so the value wraps to 0 after 4294967296 ms, about 49.7 days.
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
