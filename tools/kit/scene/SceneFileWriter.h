// Writer of scene files (".gfx") from a plain description, byte by byte and
// independent of the game's own writers: the packed "LGFX" file in versions 0
// and 1 (or any version number, for refusals) with the plane subdivision, and
// the loose "G000" to "G002" files. Fixtures for tests, fuzz seeds and the
// demo data.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/kit/scene/TileGfxWriter.h"

namespace kit {

// A segment's tile set: tiles as pre-order indices into the tree (0 the root).
struct SceneSetDesc {
    int32_t version = 0;
    std::vector<int32_t> tiles;
    std::vector<int32_t> carriers;
};

struct SceneSegmentDesc {
    int32_t version = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    std::optional<SceneSetDesc> set;
};

struct SceneDesc {
    uint8_t sceneByte = 0; // the level's indoor light ("G002" stores its complement)
    int32_t viewLeft = 0, viewTop = 0, viewRight = 0, viewBottom = 0;
    std::optional<TileDesc> root;
    // Packed version 1: the subdivision record.
    int32_t subdivisionVersion = 0;
    std::optional<int32_t> segmentCount; // the stored count; nullopt: the number of segments
    std::vector<SceneSegmentDesc> segments;
};

// The packed file; version 1 (or any version but 0) writes the subdivision
// after the tree.
std::vector<uint8_t> PackedScene(const SceneDesc& scene, int32_t version = 1);
// The loose file of the tag "G00" + tagVersion (0 to 2): the header, then the
// root's record ("G000": the untagged body; else a tagged record of the tag
// "T00" + treeTagVersion).
std::vector<uint8_t> LooseScene(const SceneDesc& scene, int tagVersion = 2, int treeTagVersion = 2);

} // namespace kit
