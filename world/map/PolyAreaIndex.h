// The map's index of its polygon-area list: where each block is listed and
// which slots hold each id, so that adding an area needs no walk of the list.
#pragma once

#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>

#include "world/map/Map.h"

struct Map::PolyAreaIndex {
    std::unordered_map<const PolyArea*, uint32_t> slotOf; // each block's first slot
    std::set<std::pair<int32_t, uint32_t>> byId;          // (id, slot) of every listed block
    uint32_t indexed = 0;                                  // the list's entries [0, indexed) are in
    bool stale = false;                                    // slots moved or ids changed: read it all again

    void Clear()
    {
        slotOf.clear();
        byId.clear();
        indexed = 0;
        stale = false;
    }
    void Add(const PolyArea* npArea, uint32_t slot)
    {
        if (!npArea)
            return;
        slotOf.emplace(npArea, slot);
        byId.emplace(npArea->id, slot);
    }
};
