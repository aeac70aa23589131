// What the running game did between two moments, counted: its costlier
// operations (WorkCounts), the lines its log gained and the heap it holds.
// A test compares the tallies of runs that differ only in how many copies
// of a peer's messages came; it times nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/WorkCounts.h"
#include "tests/app/AppFixture.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's runtime: the bytes its allocator has handed out and not
// taken back (its header is not installed with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace apptest {

// The bytes the program's heap holds now (its live allocations).
inline int64_t LiveHeapBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return int64_t(__sanitizer_get_current_allocated_bytes());
#else
    return int64_t(mallinfo2().uordblks);
#endif
}

struct WorkTally {
    uint64_t work[int(Work::kCount)] = {};
    int64_t logLines = 0;
    int64_t heapBytes = 0;

    // The tally since the program started (the log: log.txt in the
    // current folder, the game's own).
    static WorkTally Now()
    {
        WorkTally t;
        for (int w = 0; w < int(Work::kCount); ++w)
            t.work[w] = WorkCount(Work(w));
        const std::string log = ReadText("log.txt");
        for (char c : log)
            t.logLines += c == '\n';
        t.heapBytes = LiveHeapBytes();
        return t;
    }
    // What happened from `earlier` to this tally.
    WorkTally Since(const WorkTally& earlier) const
    {
        WorkTally d;
        for (int w = 0; w < int(Work::kCount); ++w)
            d.work[w] = work[w] - earlier.work[w];
        d.logLines = logLines - earlier.logLines;
        d.heapBytes = heapBytes - earlier.heapBytes;
        return d;
    }
    uint64_t operator[](Work w) const { return work[int(w)]; }
    std::string Text() const
    {
        std::string text;
        for (int w = 0; w < int(Work::kCount); ++w)
            text += std::string(WorkName(Work(w))) + " " + std::to_string(work[w]) + ", ";
        return text + "log lines " + std::to_string(logLines) + ", heap bytes " + std::to_string(heapBytes);
    }
};

} // namespace apptest
