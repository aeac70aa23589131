// A fixed-capacity first-in first-out queue of N records of type T under its
// own critical section, for handing records from any number of producer
// threads to consumer threads. Records are copied in and out as raw bytes, so
// T must be trivially copyable. Nothing is allocated after construction; a
// full queue refuses new records rather than dropping old ones.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/threads/Sync.h"

template <uint32_t N, class T>
class LockedRingBuffer {
    static_assert(N > 0, "a ring buffer holds at least one record");
    static_assert(std::is_trivially_copyable_v<T>, "records are copied as raw bytes");

public:
    LockedRingBuffer() : head(0), count(0)
    {
        // When the section cannot be set up every operation is refused.
        lockReady = InitializeCriticalSectionAndSpinCount(&lock, 0) != FALSE;
    }
    ~LockedRingBuffer()
    {
        if (lockReady)
            DeleteCriticalSection(&lock);
    }
    LockedRingBuffer(const LockedRingBuffer&) = delete;
    LockedRingBuffer& operator=(const LockedRingBuffer&) = delete;

    // Appends a copy of the record; false (record dropped) when full.
    bool Push(const T& record)
    {
        if (!lockReady)
            return false;
        EnterCriticalSection(&lock);
        if (count == N) {
            LeaveCriticalSection(&lock);
            return false;
        }
        uint32_t slot = head + count;
        if (slot >= N)
            slot -= N;
        std::memcpy(static_cast<void*>(&items[slot]), &record, sizeof(T));
        ++count;
        LeaveCriticalSection(&lock);
        return true;
    }

    // Takes the oldest record; false (out record untouched) when empty.
    bool Pop(T& record)
    {
        if (!lockReady)
            return false;
        EnterCriticalSection(&lock);
        if (count == 0) {
            LeaveCriticalSection(&lock);
            return false;
        }
        std::memcpy(static_cast<void*>(&record), &items[head], sizeof(T));
        if (++head > N - 1)
            head -= N;
        --count;
        LeaveCriticalSection(&lock);
        return true;
    }

    static constexpr uint32_t Capacity() { return N; }

private:
    CRITICAL_SECTION lock;
    bool lockReady;
    T items[N];
    uint32_t head;
    uint32_t count;
};
