// One path-planning request: from a point in a start sector to a point in a
// goal sector, with the walker's passage flags.
#pragma once

#include <cstdint>
#include <initializer_list>

struct PathRequest {
    // Flag bits.
    static constexpr uint8_t kPassUnlocked = 0x01; // may pass closed governing objects whose state value is 0
    static constexpr uint8_t kPassMarked = 0x02;   // sectors marked with bit 30 are passable

    int32_t x0 = 0, y0 = 0, startSector = 0;
    int32_t x1 = 0, y1 = 0, goalSector = 0;
    uint8_t flags = 0;

    bool operator==(const PathRequest&) const = default;
};

// A hash of every field: equal requests hash alike.
inline uint64_t HashOf(const PathRequest& r)
{
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (int32_t v : {r.x0, r.y0, r.startSector, r.x1, r.y1, r.goalSector, int32_t(r.flags)})
        h = (h ^ uint32_t(v)) * 0x100000001B3ull;
    return h;
}
