/*
 * Turns a plain character description into file bytes, and makes synthetic characters to feed into
 * it. Each writer appends fields to its own ByteBuilder and returns the bytes, so the order of the
 * calls is the file layout; LooseChr alone goes back, to fill in offsets it first wrote as zero.
 * SyntheticChar names the pictures that SyntheticCharPictures draws, so both must be given the
 * same folder and frame count. No state is kept between calls.
 */
#include "tools/kit/chargfx/CharWriter.h"

#include <cmath>

#include "chargfx/types/AnimationTypes.h"
#include "tools/kit/foundation/ByteBuilder.h"

namespace kit {

namespace {

// Row 0 of the animation-type table: the moves of creature types 0..19.
constexpr int32_t kMoveCounts[20] = {112, 32, 64, 56, 80, 24, 40, 40, 120, 72,
                                     64,  88, 32, 48, 96, 96, 88, 40, 48,  88};

void Ints(ByteBuilder& b, const std::array<int32_t, 8>& values)
{
    for (int32_t v : values)
        b.I32(v);
}

// The values are interleaved, x then y for each direction, whereas PackedChr stores each of the
// six arrays whole.
void StepPairs(ByteBuilder& b, const CharDesc& c)
{
    for (auto [xs, ys] : {std::pair{&c.stepX, &c.stepY}, std::pair{&c.shortStepX, &c.shortStepY},
                          std::pair{&c.fightStepX, &c.fightStepY}})
        for (int d = 0; d < 8; ++d)
            b.I32((*xs)[size_t(d)]).I32((*ys)[size_t(d)]);
}

// An index past the end and an empty entry both give null, so the writers can loop over a fixed
// move count however short the list is.
const AniDesc* AnimationAt(const CharDesc& c, size_t m)
{
    return m < c.animations.size() && c.animations[m] ? &*c.animations[m] : nullptr;
}

// The direction's unit step as (dx, dy): 0 left, 2 up, 4 right, 6 down.
std::pair<int, int> DirectionVector(int d)
{
    // Y grows downward, so up is (0, -1), and the odd directions are the diagonals. The mask wraps
    // the index into 0..7.
    static constexpr int kX[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
    static constexpr int kY[8] = {0, -1, -1, -1, 0, 1, 1, 1};
    return {kX[d & 7], kY[d & 7]};
}

} // namespace

int32_t CreatureMoveCount(int creatureType)
{
    return creatureType >= 0 && creatureType < 20 ? kMoveCounts[creatureType] : 0;
}

std::vector<uint8_t> PairList(const IntPairs& pairs, int32_t version)
{
    ByteBuilder b;
    b.I32(version);
    // Only version 0 has a body. With another version the pairs are dropped and the list is the
    // version number alone.
    if (version != 0)
        return b.bytes;
    b.I32(int32_t(pairs.size()));
    for (const auto& [a, v] : pairs)
        b.I32(a).I32(v);
    return b.bytes;
}

std::vector<uint8_t> CharStatus(const CharStatusDesc& s)
{
    ByteBuilder b;
    b.U32(s.msInMove).F32(s.speedRatio);
    b.U16(s.state).I8(s.input).U16(s.targetX).U16(s.targetY).I8(s.inputDx).I8(s.inputDy);
    b.I8(s.lastInput).I8(s.queuedDx).I8(s.queuedDy);
    return b.bytes;
}

std::vector<uint8_t> PackedChr(const CharDesc& c, int32_t version, int32_t moveCount)
{
    ByteBuilder b;
    b.Tag("CHAR").I32(version).U16(c.creatureType);
    // An override of 0 counts as given and writes no moves; only a negative one falls back to the
    // table.
    const int32_t moves = moveCount >= 0 ? moveCount : CreatureMoveCount(c.creatureType);
    for (int32_t m = 0; m < moves; ++m) {
        const AniDesc* a = AnimationAt(c, size_t(m));
        // An absent move still costs its byte, since a move is known only by its position in the
        // sequence. Type 5 has 24 moves, so a list of 3 animations gives 3 records with their
        // present bytes, then 21 zero bytes. Entries past the count are not written.
        b.U8(a ? 1 : 0);
        if (a)
            b.Raw(PackedAni(*a, 1));
    }
    for (const auto* values : {&c.stepX, &c.stepY, &c.shortStepX, &c.shortStepY, &c.fightStepX, &c.fightStepY})
        Ints(b, *values);
    b.Raw(PairList(c.eventFrames, c.eventFramesVersion));
    Ints(b, c.layerZ);
    b.I32(0).I32(int32_t(c.extraRecords.size()));
    for (const auto& list : c.extraRecords) {
        b.I32(0).I32(int32_t(list.size()));
        for (const auto& record : list)
            for (int32_t v : record)
                b.I32(v);
    }
    for (int32_t v : c.baseRect)
        b.I32(v);
    b.Raw(PairList(c.properties, c.propertiesVersion));
    b.I32(c.defaultX).I32(c.defaultY);
    if (version != 0) {
        b.U8(c.death ? 1 : 0);
        if (c.death)
            b.Raw(PackedAni(*c.death, 1));
    }
    return b.bytes;
}

// The record versions differ in three places. Event frames exist from 3 on, and 3 itself pads each
// pair with two zeros (16 bytes instead of 8). Layer depths are missing in 0, padded to 12 bytes
// each in 1, and plain from 2 on. The version must be a single digit to keep the tag at four
// characters.
std::vector<uint8_t> LooseTypeRecord(const CharDesc& c, int recordVersion)
{
    ByteBuilder b;
    b.Tag(("T00" + std::to_string(recordVersion)).c_str());
    if (recordVersion >= 3) {
        b.I32(int32_t(c.eventFrames.size()));
        for (const auto& [move, frame] : c.eventFrames) {
            b.I32(move).I32(frame);
            if (recordVersion == 3)
                b.I32(0).I32(0);
        }
    }
    if (recordVersion == 1)
        for (int32_t z : c.layerZ)
            b.I32(z).I32(0).I32(0);
    if (recordVersion >= 2)
        Ints(b, c.layerZ);
    StepPairs(b, c);
    for (int32_t v : c.baseRect)
        b.I32(v);
    b.I32(0).I32(0);
    return b.bytes;
}

std::vector<uint8_t> LooseChr(const CharDesc& c, int version, int recordVersion)
{
    ByteBuilder b;
    b.Tag(("C00" + std::to_string(version)).c_str());
    // Versions 0 and 1 size the table by the entries given; later versions replace this below with
    // the creature type's move count, so entries past that count are left out.
    size_t count = c.animations.size();
    size_t recordField = 0;
    if (version <= 1) {
        if (version == 1)
            b.U16(0);
        b.I32(int32_t(count)).I32(0).I32(0).I32(c.defaultX).I32(c.defaultY);
        if (version == 0) {
            b.U16(0);
        } else {
            StepPairs(b, c);
            for (int32_t v : c.baseRect)
                b.I32(v);
            b.I32(0).I32(0);
        }
    } else {
        if (version == 3) {
            b.I32(int32_t(c.properties.size()));
            for (const auto& [move, value] : c.properties)
                b.I32(move).I32(value);
        }
        count = size_t(CreatureMoveCount(c.creatureType));
        b.U16(c.creatureType).I32(c.defaultX).I32(c.defaultY);
        // The record's position is not known until the animations are written, so its place is
        // remembered and filled in at the end. It stays 0 when no record is asked for.
        recordField = b.Size();
        b.I32(0);
    }
    // One offset per move, counted from the start of the file; an absent move keeps its 0. In
    // version 3 without properties and with type 5, the table starts at 22 and takes 96 bytes, so
    // the first animation lies at 118.
    const size_t table = b.Size();
    for (size_t m = 0; m < count; ++m)
        b.I32(0);
    for (size_t m = 0; m < count; ++m) {
        if (const AniDesc* a = AnimationAt(c, m)) {
            b.PatchU32(table + 4 * m, uint32_t(b.Size()));
            // The size is read before anything is appended, so LooseAni gets the same position
            // that was just patched into the table.
            b.Raw(LooseAni(*a, 6, uint32_t(b.Size())));
        }
    }
    // The version check also protects the tag: below version 2 the remembered position is still 0,
    // and patching there would overwrite the start of the file.
    if (version >= 2 && recordVersion >= 0) {
        b.PatchU32(recordField, uint32_t(b.Size()));
        b.Raw(LooseTypeRecord(c, recordVersion));
    }
    return b.bytes;
}

std::vector<uint8_t> Container(const std::vector<uint8_t>& frameSection, const std::vector<ContainerChunk>& chunks)
{
    ByteBuilder b;
    b.U8(18).U32(uint32_t(frameSection.size())).Raw(frameSection);
    for (size_t i = 0; i < chunks.size(); ++i) {
        const bool last = i + 1 == chunks.size();
        // The distance runs from the end of the length field to the next chunk's length field, so
        // it counts the code byte: a payload of 8 bytes gives 9. The last chunk stores 0 whatever
        // its size.
        b.U32(last ? 0 : uint32_t(1 + chunks[i].payload.size())).U8(chunks[i].code).Raw(chunks[i].payload);
    }
    // A walk over the chunks starts right after the frame section: without a
    // chunk there it would run past the end, so one closing chunk (length 0,
    // code 0) ends it.
    if (chunks.empty() && !frameSection.empty())
        b.U32(0).U8(0);
    return b.bytes;
}

// The caller must pass width x height pixels, as the header takes the sizes as given. Each pixel
// goes out low byte first, in the blue, green, red, alpha order of the format: 0xFF112233 becomes
// 33 22 11 FF.
std::vector<uint8_t> TgaImage(int width, int height, const std::vector<uint32_t>& argb)
{
    ByteBuilder b;
    // No id, no colour map, uncompressed true colour, 32 bits, 8 alpha bits, top row first.
    b.U8(0).U8(0).U8(2).U16(0).U16(0).U8(0).U16(0).U16(0).U16(uint16_t(width)).U16(uint16_t(height));
    b.U8(32).U8(0x28);
    for (uint32_t p : argb)
        b.U8(uint8_t(p)).U8(uint8_t(p >> 8)).U8(uint8_t(p >> 16)).U8(uint8_t(p >> 24));
    return b.bytes;
}

// The steps between frames are scaled, not the frames: 2 frames have one step, which becomes 5
// steps and so 6 frames; 3 frames become 11. A single frame has no step to stretch and is returned
// as it is.
int WholeStepFrames(int frames) { return frames < 2 ? frames : kStrideScale * (frames - 1) + 1; }

int WalkStepsBehind(int creatureType, int32_t move)
{
    // How many steps behind the position a walk move's pictures stand: the
    // start one, the first walking step and its stop two, the second three
    // (a single-move walk: one).
    static constexpr int kSteps[5] = {1, 2, 3, 1, 2};
    const WalkType walk = GetWalkType(creatureType);
    const int actions = walk == WalkType::Walk5 ? 5 : walk == WalkType::Walk1 ? 1 : 0;
    for (int a = 0; a < actions; ++a) {
        // An action covers eight moves, one per direction. If action 2 starts at move 16, moves 16
        // to 23 give 3. A negative first move means the action is skipped.
        const int32_t first = GetFirstMove(creatureType, a);
        if (first >= 0 && move >= first && move < first + 8)
            return kSteps[a];
    }
    return 0;
}

bool IsWalkingStep(int creatureType, int32_t move)
{
    const int steps = WalkStepsBehind(creatureType, move);
    if (steps == 0)
        return false;
    // The stops of a five-move walk keep the short timing of the other moves.
    if (GetWalkType(creatureType) == WalkType::Walk5)
        for (int a : {3, 4})
            if (const int32_t first = GetFirstMove(creatureType, a); first >= 0 && move >= first && move < first + 8)
                return false;
    return true;
}

// The step offsets are filled in first because the walk frames below are placed from them. With no
// frames the inner loop never runs, so the remainder by `frames` is never taken, and `last`
// becomes -1.
CharDesc SyntheticChar(uint16_t creatureType, const std::string& folder, int frames, int32_t delay, int32_t depth)
{
    CharDesc c;
    c.creatureType = creatureType;
    for (int d = 0; d < 8; ++d) {
        const auto [vx, vy] = DirectionVector(d);
        c.stepX[size_t(d)] = vx * kStrideX;
        c.stepY[size_t(d)] = vy * kStrideY;
        c.layerZ[size_t(d)] = depth;
    }
    const int32_t moves = CreatureMoveCount(creatureType);
    for (int32_t m = 0; m < moves; ++m) {
        // Every move count in the table is a multiple of 8, so the low three bits of the move are
        // its direction.
        const int d = m & 7;
        const auto [vx, vy] = DirectionVector(d);
        const int behind = WalkStepsBehind(creatureType, m);
        const int count = IsWalkingStep(creatureType, m) ? WholeStepFrames(frames) : frames;
        AniDesc a;
        for (int f = 0; f < count; ++f) {
            AniFrame frame;
            // A walking step has more frames than there are pictures and goes round them: with 2
            // pictures its 6 frames show 0, 1, 0, 1, 0, 1.
            frame.bitmap = folder + "\\d" + std::to_string(d) + "_" + std::to_string(f % frames) + ".tga";
            if (behind > 0) {
                // A walk picture stands the move's whole steps behind the
                // position, so that it is drawn on the base point as that
                // glides through the step.
                frame.x = -16 - behind * c.stepX[size_t(d)];
                frame.y = -16 - behind * c.stepY[size_t(d)];
            } else {
                // The picture is centred on the position and drifts along the
                // direction while the move plays.
                frame.x = -16 + vx * f * 2;
                frame.y = -16 + vy * f * 2;
            }
            frame.delay = delay;
            frame.width = 32;
            frame.height = 32;
            a.frames.push_back(frame);
        }
        a.first = a.current = 0;
        a.last = count - 1;
        a.state = 5;
        c.animations.push_back(a);
    }
    c.baseRect = {-8, -4, 8, 4};
    return c;
}

std::vector<CharPicture> SyntheticCharPictures(const std::string& folder, int frames, int size, uint32_t argb)
{
    std::vector<CharPicture> pictures;
    // The centre lies between pixels for an even size: 32 gives 15.5, with a disc radius of 9.6.
    const double r = size * 0.3, c = (size - 1) / 2.0;
    for (int d = 0; d < 8; ++d) {
        const auto [vx, vy] = DirectionVector(d);
        const double length = std::sqrt(double(vx * vx + vy * vy));
        for (int f = 0; f < frames; ++f) {
            std::vector<uint32_t> pixels(size_t(size) * size, 0);
            // The nose grows and shrinks with the frame.
            const double nose = r + size * (0.12 + 0.06 * (f % 2));
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    const double px = x - c, py = y - c;
                    const bool body = px * px + py * py <= r * r;
                    // The pixel is split into its distance along the direction and its distance to
                    // the side of it. The division by the length keeps diagonal noses as long as
                    // straight ones, and no direction has length 0. At size 32 the nose reaches
                    // 13.44 or 15.36 pixels, so it stays inside the picture.
                    const double along = (px * vx + py * vy) / length;
                    const double across = std::fabs(px * vy - py * vx) / length;
                    const bool tip = along >= 0 && along <= nose && across <= size * 0.08;
                    if (body)
                        pixels[size_t(y) * size + x] = argb;
                    else if (tip)
                        pixels[size_t(y) * size + x] = 0xFF202020u;
                }
            }
            pictures.push_back({folder + "\\d" + std::to_string(d) + "_" + std::to_string(f) + ".tga",
                                TgaImage(size, size, pixels)});
        }
    }
    return pictures;
}

} // namespace kit
