// Writer of layer-part files (".lp2") of layered player characters, byte by
// byte: the frame section (texture format, frame count, one record per frame
// with the layer's picture as run-length coded 16-bit colours and 8-bit
// depths) followed by the container chunks (the part's character, whose
// sprites name the combined frames by handle, event frames, properties).
// Also synthetic layers - a body, clothes and a weapon drawn as simple shapes
// turned toward each direction - for tests, fuzz seeds, benchmarks and the
// demo data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/kit/chargfx/CharWriter.h"

namespace kit {

constexpr int32_t kFormatR5G6B5 = 23;
constexpr int32_t kFormatA1R5G5B5 = 25;
constexpr uint16_t kColourKey16 = 0x7C1F;

// One layer's picture in a frame, placed in the part's coordinates.
struct LayerPicture {
    int32_t left = 0, top = 0, width = 0, height = 0;
    std::vector<uint16_t> colours; // width x height, rows top to bottom
    std::vector<uint8_t> depths;   // the same
};

struct LayerPartDesc {
    int32_t textureFormat = kFormatR5G6B5;
    std::vector<std::optional<LayerPicture>> frames; // nullopt: an empty frame
    bool markLast = true;     // the last record carries the last-record mark
    int32_t frameCount = -1;  // the stored count; -1 for the number of frames
    std::optional<CharDesc> character;
    IntPairs eventFrames, properties;
};

// Run-length code: blocks of up to 128 elements, a control byte with bit 7
// set for a run of the run value, else literal elements follow.
std::vector<uint8_t> RunLength16(const std::vector<uint16_t>& values, uint16_t runValue = kColourKey16);
std::vector<uint8_t> RunLength8(const std::vector<uint8_t>& values, uint8_t runValue = 0);

// One frame record; `last` gives the last-record marks.
std::vector<uint8_t> LayerFrameRecord(const std::optional<LayerPicture>& picture, bool last);
// The frame section: an unused byte, the format, the count and the records.
std::vector<uint8_t> LayerFrameSection(const LayerPartDesc& part);
// The whole file.
std::vector<uint8_t> LayerPart(const LayerPartDesc& part);

// A box of one colour and one depth, its rim of `border` pixels transparent
// (the colour key at depth 0).
LayerPicture BoxPicture(int32_t left, int32_t top, int32_t width, int32_t height, uint16_t colour, uint8_t depth,
                        int32_t border = 0);

// The frame handle of a combined frame: the part in the top 8 bits.
constexpr int32_t LayerFrameHandle(int part, int index) { return int32_t((uint32_t(part) << 24) | uint32_t(index)); }

// The character of a part: each of the moves plays `frames` frames, frame f
// of the i-th move naming the part's combined frame i x frames + f by handle;
// a walking step plays WholeStepFrames(frames) frames through the same
// pictures, and the walk moves stand their whole steps behind the position.
CharDesc LayeredPartChar(uint16_t creatureType, int part, const std::vector<int32_t>& moves, int frames,
                         int32_t delay = 100);

// A synthetic layer of a part: for every move (in order) and frame, a shape
// of the layer's kind turned toward the move's direction (kind 0 a body,
// 1 clothes over it, 2 a weapon held in front of the body when it faces the
// viewer and behind it otherwise, others a band at the feet). The character
// chunk is written when withCharacter is set.
LayerPartDesc SyntheticLayerPart(uint16_t creatureType, int part, const std::vector<int32_t>& moves, int frames,
                                 int kind, uint16_t colour, bool withCharacter);

// The moves of a part of a synthetic layered character of creature type 0
// (whose action a starts at move 8 a): walk the actions 0 to 8, fight 9,
// sattack1 10, sattack2 11, lattack 10 and 11, spell1 12, spell2 13.
std::vector<int32_t> SyntheticPartMoves(int part);

} // namespace kit
