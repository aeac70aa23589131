// Fuzz target: ".mps" path-sector files from arbitrary bytes; what loads is
// searched between a few of its sectors with every walker flag, through both
// searches, and every path found must run from the start to the goal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/threads/Time.h"
#include "world/path/MapObjectStates.h"
#include "world/path/PathSectorMap.h"

namespace {

// Objects 1..8: doors, a bridge and a barrel, open and closed, locked and not.
class Objects : public MapObjectStates {
public:
    uint32_t GetObjectCount() const override { return 9; }
    uint32_t GetObjectState(uint32_t index) const override
    {
        static const uint32_t states[9] = {0x4000, 0, 0x4000, 3, 0, 0x4000, 0, 0x4000, 0x4001};
        return states[index];
    }
    uint32_t GetObjectKind(uint32_t index) const override
    {
        static const uint32_t kinds[9] = {0, 0, 0, 0, 5, 5, 9, 9, 1};
        return kinds[index];
    }
};

// A tick source that advances one millisecond every 64 readings, so a
// search hits its time limit after a bounded amount of work.
uint64_t s_readings = 0;
uint64_t Ticks() { return 1000 + s_readings++ / 64; }

void Centre(const PathSectorMap& map, int sector, int32_t* x, int32_t* y)
{
    const PathSector& s = map.GetSector(sector);
    const PathVertex* v = map.GetVertices(sector);
    *x = int32_t((int64_t(v[0].x) + v[s.tr].x) / 2);
    *y = int32_t((int64_t(v[0].y) + v[s.br].y) / 2);
}

void Search(PathSectorMap& map, int from, int to, uint8_t flags)
{
    PathRequest r;
    r.startSector = from;
    r.goalSector = to;
    r.flags = flags;
    Centre(map, from, &r.x0, &r.y0);
    Centre(map, to, &r.x1, &r.y1);
    uint32_t* path = nullptr;
    if (map.FindPath(r, &path)) {
        const uint32_t m = path[0];
        if (m < 2 || m > PathSlot::kMaxPoints + 2 || int32_t(path[1]) != r.x0 || int32_t(path[2]) != r.y0 ||
            int32_t(path[2 * m - 1]) != r.x1 || int32_t(path[2 * m]) != r.y1)
            abort();
        // Asked again, the stored path comes back untouched.
        uint32_t* const first = path;
        if (!map.FindPath(r, &path) || path != first)
            abort();
    } else if (path != nullptr) {
        abort();
    }
    std::free(path);

    const int slot = map.FindPathByCentres(r);
    if (slot >= 0) {
        if (map.GetSlot(slot).n > PathSlot::kMaxPoints)
            abort();
        map.FreeSlot(slot);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static fuzz::ScratchFile file("mps");
    static Objects objects;
    SetMillisecondSourceForTesting(&Ticks);
    if (!file.Write(data, size))
        return 0;
    PathSectorMap map;
    if (map.Load(&objects, file.CPath())) {
        const int n = map.GetSectorCount();
        if (n > 0) {
            const uint8_t flags = size > 8 ? data[size - 1] & 3 : 0;
            const int pairs[][2] = {{0, n - 1}, {n - 1, 0}, {n / 2, 0}, {0, n / 2}, {n / 3, (2 * n) / 3}};
            for (const auto& p : pairs)
                Search(map, p[0], p[1], flags);
            Search(map, 0, n - 1, uint8_t(flags ^ 3));
        }
    }
    SetMillisecondSourceForTesting(nullptr);
    return 0;
}
