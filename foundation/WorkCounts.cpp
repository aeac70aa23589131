/*
 * Keeps one process-wide counter for each kind of work, which threads may raise and read at once;
 * values outside the enumeration's kinds are not counted and read as 0.
 */
#include "foundation/WorkCounts.h"

#include <atomic>

namespace {

std::atomic<uint64_t> g_counts[int(Work::kCount)];

} // namespace

void CountWork(Work what)
{
    // Relaxed order is enough because a count publishes no other data; the addition itself is
    // still indivisible, so no increment is lost.
    if (what >= Work::kTextLaidOut && what < Work::kCount)
        g_counts[int(what)].fetch_add(1, std::memory_order_relaxed);
}

uint64_t WorkCount(Work what)
{
    return what >= Work::kTextLaidOut && what < Work::kCount ? g_counts[int(what)].load(std::memory_order_relaxed)
                                                            : 0;
}

const char* WorkName(Work what)
{
    switch (what) {
    case Work::kTextLaidOut: return "text laid out";
    case Work::kSoundLoaded: return "sounds loaded";
    case Work::kPathSearch: return "path searches";
    case Work::kGfxRebuilt: return "graphics rebuilt";
    case Work::kMapObjectOperated: return "map objects operated";
    case Work::kItemMoved: return "item moves";
    case Work::kControlChanged: return "controlled-being changes";
    case Work::kWorldStateBuilt: return "world states built";
    default: return "?";
    }
}
