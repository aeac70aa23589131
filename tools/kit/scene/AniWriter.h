// Writer of animation files from a plain description, byte by byte and
// independent of the game's own writers: the packed "ANIM" record in
// versions 0 and 1 (or any version number, for refusals) and the loose tool
// files "A000" to "A006", with their sprites, transparency maps, colour keys
// and particle systems. Fixtures for tests, fuzz seeds and the demo data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kit {

struct AniFrame {
    std::string bitmap;               // the picture's name; empty for none
    int32_t x = 0, y = 0;             // top-left corner
    std::array<int32_t, 6> corners{}; // x2, y2, x3, y3, x4, y4; all 0: axis-aligned
    int32_t delay = 100;              // milliseconds
    int32_t width = 0, height = 0;    // the picture's size, stored by packed version 1
    int32_t bitmapId = -2;            // packed version 1: >= -1 names the picture by this id instead
};

struct AniColorKey {
    std::array<uint32_t, 4> colors{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    int32_t durationMs = 0;
};

struct AniMap {
    int32_t originColumn = 0, originRow = 0;
    uint32_t columns = 0, rows = 0;
    int32_t cellWidth = 0, cellHeight = 0;
    std::vector<uint16_t> cells; // columns x rows, row by row
};

struct AniParticleFrame {
    int64_t durationMs = 80;
    std::string buffer; // the particle file of the frame; empty for none
};

struct AniParticles {
    float zoomX = 1.0f, zoomY = 1.0f;
    std::vector<AniParticleFrame> frames;
    int32_t current = 0; // packed only
    int8_t state = 6, step = 1;
    int32_t offsetX = 0, offsetY = 0;
};

struct AniDesc {
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t current = 0, first = 0, last = 0, step = 1, state = 6;
    std::vector<AniFrame> frames;
    uint8_t blend = 0, write = 0x1F, colorOp = 4, alphaOp = 4;
    uint8_t blendOperation = 1;         // the "A005" byte
    std::vector<AniColorKey> colorKeys; // vertex colours; "A002" stores key 0 as its corner colours
    std::optional<AniMap> map;
    std::optional<AniParticles> particles;
};

// The packed record; version 0 writes version 0 sprite records, any other
// version the version 1 records.
std::vector<uint8_t> PackedAni(const AniDesc& ani, int32_t version = 1);
// The loose file of the tag "A000" + version (0 to 6), laid out as it lies
// at file position `base` (its offsets are absolute).
std::vector<uint8_t> LooseAni(const AniDesc& ani, int version = 6, uint32_t base = 0);

// A transparency map: the packed record (version 0, origin, body) and the
// untagged body of the loose files (columns, rows, cell size, cells).
std::vector<uint8_t> PackedTransparencyMap(const AniMap& map);
std::vector<uint8_t> TransparencyMapBody(const AniMap& map);

// An animation that loops over the pictures, `delay` milliseconds each.
AniDesc LoopAni(const std::vector<std::string>& pictures, int32_t delay);

} // namespace kit
