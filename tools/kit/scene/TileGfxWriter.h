// Writer of scene-tree records from a plain description, byte by byte and
// independent of the game's own writers: the packed TileGfx record (any
// version numbers, for refusals), the loose "T000" to "T002" records, the
// untagged body of the oldest scene files, and the VirtualTileGfx records
// they hold. Fixtures for tests, fuzz seeds and the demo data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/kit/scene/AniWriter.h"
#include "tools/kit/scene/AutomatWriter.h"

namespace kit {

// An automaton-driven object over the node's sprites (move n = sprite n).
struct TileGroupDesc {
    std::string name;
    int32_t state = 0;
    AutDesc automat;
};

// A virtual group: sprite numbers into the node's sprite list.
struct TileVirtualDesc {
    std::string name; // empty: none
    int32_t lastCommand = -1;
    std::vector<int32_t> sprites;
};

struct TileDesc {
    std::optional<std::string> name; // nullopt: none stored
    uint8_t flags = 3;               // packed only
    int32_t x = 0, y = 0, width = 0, height = 0;
    std::vector<AniDesc> back;       // drawn first
    std::vector<AniDesc> front;
    std::optional<AniMap> grid;      // the tile grid (its origin is packed only)
    std::vector<TileGroupDesc> groups;
    std::vector<TileVirtualDesc> virtuals;
    std::vector<TileDesc> children;
};

// The packed record; arrayVersion is written for both group arrays (any
// value but 0 leaves the arrays out, as the reader expects).
std::vector<uint8_t> PackedTileGfx(const TileDesc& tile, int32_t version = 0, int32_t arrayVersion = 0);
// The loose record of the tag "T00" + tagVersion (0 to 2) as it lies at
// file position `base`; records it points at follow it.
std::vector<uint8_t> LooseTileGfx(const TileDesc& tile, int tagVersion = 2, uint32_t base = 0);
// The untagged body (rectangle, child, front and back tables, grid offset).
std::vector<uint8_t> UntaggedTileGfx(const TileDesc& tile, uint32_t base = 0);

std::vector<uint8_t> PackedVirtualTileGfx(const TileVirtualDesc& group, int32_t version = 0);
std::vector<uint8_t> LooseVirtualTileGfx(const TileVirtualDesc& group, uint32_t base = 0);

} // namespace kit
