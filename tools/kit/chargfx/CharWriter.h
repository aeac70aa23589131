// Writer of character files from a plain description, byte by byte and
// independent of the game's own writers: the packed ".chr" file ("CHAR", any
// version number), the loose tool files "C000" to "C003" with their type
// records "T000" to "T004", and the cached character containers (".lp2")
// with their chunks. Also synthetic characters - simple shapes turned toward
// each of the eight directions - with their pictures, for tests, fuzz seeds
// and the demo data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/kit/scene/AniWriter.h"

namespace kit {

using IntPairs = std::vector<std::pair<int32_t, int32_t>>;

struct CharDesc {
    uint16_t creatureType = 5;
    // Per move in order; missing (or nullopt) entries are absent. The loose
    // "C000"/"C001" files take the entries as their old table.
    std::vector<std::optional<AniDesc>> animations;
    std::array<int32_t, 8> stepX{}, stepY{}, shortStepX{}, shortStepY{}, fightStepX{}, fightStepY{};
    IntPairs eventFrames;
    int32_t eventFramesVersion = 0;
    std::array<int32_t, 8> layerZ{};
    std::vector<std::vector<std::array<int32_t, 4>>> extraRecords;
    std::array<int32_t, 4> baseRect{}; // left, top, right, bottom as stored
    IntPairs properties;
    int32_t propertiesVersion = 0;
    int32_t defaultX = 0, defaultY = 0;
    std::optional<AniDesc> death; // version 1 only
};

// The number of moves of a creature type (0 outside 0..19).
int32_t CreatureMoveCount(int creatureType);

// The packed file. Version 0 ends after the default position; any other
// version writes the death animation's present byte and record. The move
// count of the creature type decides how many present bytes are written
// (`moveCount` overrides it, for damaged files).
std::vector<uint8_t> PackedChr(const CharDesc& chr, int32_t version = 1, int32_t moveCount = -1);

// The loose file of the tag "C000" + version (0 to 3). "C002" and "C003"
// embed the type record "T000" + recordVersion (0 to 4; -1 none); "C000" and
// "C001" write the animations as their old table (count = entries given).
std::vector<uint8_t> LooseChr(const CharDesc& chr, int version = 3, int recordVersion = 4);
// The type record alone.
std::vector<uint8_t> LooseTypeRecord(const CharDesc& chr, int recordVersion = 4);

// A versioned pair list: int32 version, int32 count, the pairs.
std::vector<uint8_t> PairList(const IntPairs& pairs, int32_t version = 0);

struct ContainerChunk {
    uint8_t code = 0;
    std::vector<uint8_t> payload;
};
// A container: kind byte 18, the frame section's length and bytes, then the
// chunks, each with the distance to the next one (0 for the last). A frame
// section without chunks is followed by a closing chunk (0, code 0).
std::vector<uint8_t> Container(const std::vector<uint8_t>& frameSection, const std::vector<ContainerChunk>& chunks);

// A character's 20-byte status record: every group written, whatever
// flags its reader is given.
struct CharStatusDesc {
    uint32_t msInMove = 0;
    float speedRatio = 1.0f;
    uint16_t state = 0;
    int8_t input = -1;
    uint16_t targetX = 0, targetY = 0;
    int8_t inputDx = 0, inputDy = 0;
    int8_t lastInput = -1, queuedDx = 0, queuedDy = 0;
};
std::vector<uint8_t> CharStatus(const CharStatusDesc& status);

// A picture for a synthetic character: its path in the game data and its
// bytes (an uncompressed 32-bit TGA).
struct CharPicture {
    std::string path;
    std::vector<uint8_t> bytes;
};

// The whole-step walk of the synthetic characters: one walk step carries a
// character kStrideX pixels across (and kStrideY down), kStrideScale times the
// distance one frame time of the other moves would, so a walking step plays
// kStrideScale times as many frame times to keep the walking speed.
constexpr int32_t kStrideX = 40, kStrideY = 20;
constexpr int kStrideScale = 5;
// The frame count of a walking step (the start and the steps of a walk) of a
// character whose other moves play `frames` frames.
int WholeStepFrames(int frames);
// How many whole steps behind the character's position the pictures of a
// walk move stand (0 for a move that is not part of the walk): the pictures
// then stay on the base point while it glides through the step.
int WalkStepsBehind(int creatureType, int32_t move);
// Whether the move is a walking step (a walk move other than the stops).
bool IsWalkingStep(int creatureType, int32_t move);

// A character of the creature type whose every move plays `frames` pictures
// "<folder>\d<direction>_<frame>.tga": a disc with a nose toward the move's
// direction. Walk moves carry their step offsets and play their walking steps
// in WholeStepFrames(frames) frames (cycling through the pictures); the base rectangle covers
// the disc; layer depths are `depth` in every direction.
CharDesc SyntheticChar(uint16_t creatureType, const std::string& folder, int frames = 2, int32_t delay = 100,
                       int32_t depth = 0);
// The pictures of a synthetic character: `size` x `size` pixels of the colour.
std::vector<CharPicture> SyntheticCharPictures(const std::string& folder, int frames, int size, uint32_t argb);
// An uncompressed 32-bit TGA stored top row first.
std::vector<uint8_t> TgaImage(int width, int height, const std::vector<uint32_t>& argb);

} // namespace kit
