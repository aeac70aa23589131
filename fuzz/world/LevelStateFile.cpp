// Fuzz target: level state files (".sta") on arbitrary bytes.
//
// A file that decodes must encode back to exactly its bytes, and restore
// into a level shaped like it (a map with as many objects and traps, a mask
// of its size) or be refused; a refused file is only ever reported. The
// beings it holds are made through the level's game link, with the
// character types their blobs name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/world/LevelBeingKit.h"
#include "world/level/Level.h"
#include "world/level/state/LevelStateFile.h"
#include "world/map/Map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    levelstate::LevelState state;
    if (!levelstate::Decode(data, size, state, nullptr))
        return 0;
    std::vector<uint8_t> again;
    if (!levelstate::Encode(state, again) || again != std::vector<uint8_t>(data, data + size))
        std::abort(); // what was read writes back the same

    static fuzzworld::BeingWorld world;
    static fuzzworld::BeingLink link(world);
    fuzzworld::LinkScope scope(link);
    Level level;
    level.slot = 1;
    if (!state.objects.empty() || !state.traps.empty() || !state.areas.empty()) {
        level.map = new Map;
        const uint32_t objects = uint32_t(state.objects.size());
        if (level.map->objects.count < objects)
            level.map->objects.InsertRange(level.map->objects.count, objects - level.map->objects.count);
        level.map->traps.InsertRange(0, uint32_t(state.traps.size()));
        level.map->spawns.InsertRange(0, 2);
    }
    if (state.maskWidth && state.maskHeight && (size & 1)) {
        // Half the inputs meet a level that has its mask already.
        level.maskWidth = int32_t(state.maskWidth);
        level.maskHeight = int32_t(state.maskHeight);
        level.mask = new uint8_t[state.mask.size()]();
    }
    levelstate::Apply(level, state);
    return 0;
}
