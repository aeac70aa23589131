// Test kit for path planning: a table of map objects standing in for the
// map, layouts loaded through real ".mps" files, a stepping tick source and
// readers of result paths.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/threads/Time.h"
#include "tests/common/TempFolder.h"
#include "tools/kit/world/MpsWriter.h"
#include "tools/kit/world/SectorLayout.h"
#include "world/path/MapObjectStates.h"
#include "world/path/PathSectorMap.h"

namespace pathkit {

class ObjectTable : public MapObjectStates {
public:
    struct Object {
        uint32_t state = 0;
        uint32_t kind = 0;
    };
    // Entry 0, as every map has it.
    std::vector<Object> objects{{0x4000, 0}};

    uint32_t Add(uint32_t kind, uint32_t state)
    {
        objects.push_back({state, kind});
        return uint32_t(objects.size() - 1);
    }
    uint32_t GetObjectCount() const override { return uint32_t(objects.size()); }
    uint32_t GetObjectState(uint32_t index) const override { return objects[index].state; }
    uint32_t GetObjectKind(uint32_t index) const override { return objects[index].kind; }
};

// A path-sector map loaded from a file written into a fresh folder.
class LoadedMap {
public:
    bool Load(const std::vector<uint8_t>& bytes)
    {
        const std::string path = folder / "level.mps";
        return testkit::WriteFileBytes(path, bytes) && map.Load(&objects, path.c_str());
    }
    bool Load(const MpsWriter& writer) { return Load(writer.Bytes()); }
    bool Load(const SectorLayout& layout) { return Load(layout.Writer()); }

    testkit::TempFolder folder{"tm_path_", true};
    ObjectTable objects;
    PathSectorMap map;
};

// A request between two level pixels of a layout.
inline PathRequest Between(const SectorLayout& layout, int x0, int y0, int x1, int y1, uint8_t flags = 0)
{
    return PathRequest{x0, y0, layout.SectorAt(x0, y0), x1, y1, layout.SectorAt(x1, y1), flags};
}

using Points = std::vector<std::pair<int, int>>;

inline Points PointsOf(const uint32_t* path)
{
    Points out;
    if (path != nullptr)
        for (uint32_t i = 0; i < path[0]; ++i)
            out.emplace_back(int32_t(path[1 + 2 * i]), int32_t(path[2 + 2 * i]));
    return out;
}

// Plans one path and hands back its points (empty when there is none).
inline Points Plan(PathSectorMap& map, const PathRequest& request)
{
    uint32_t* path = nullptr;
    const bool found = map.FindPath(request, &path);
    Points points = PointsOf(path);
    std::free(path);
    return found ? points : Points{};
}

// Replaces the millisecond source: it starts at 1000 and moves on by `step`
// every `readingsPerStep` readings. The detour search reads it once a call,
// so with a step of 1 a search may make about 100 x readingsPerStep calls
// before its time limit, as on a machine that makes that many a millisecond.
class SteppingTicks {
public:
    explicit SteppingTicks(uint64_t step, uint64_t readingsPerStep = 1)
    {
        s_readings = 0;
        s_step = step;
        s_per = readingsPerStep;
        SetMillisecondSourceForTesting(&Source);
    }
    ~SteppingTicks() { SetMillisecondSourceForTesting(nullptr); }
    SteppingTicks(const SteppingTicks&) = delete;
    SteppingTicks& operator=(const SteppingTicks&) = delete;

    // Readings since the source was put in place.
    static uint64_t Readings() { return s_readings; }

private:
    static uint64_t Source() { return 1000 + s_readings++ / s_per * s_step; }
    static inline uint64_t s_readings = 0, s_step = 0, s_per = 1;
};

} // namespace pathkit
