/*
 * Builds layer-part files: pictures are run-length coded into frame records, the records form the
 * frame section, and Container joins that to the optional chunks. The synthetic half builds a
 * matching description, in which the part's character refers to frames only by their number.
 * SyntheticLayerPart, which adds the frames, and LayeredPartChar, which names them, must therefore
 * number them alike, as move index times frames plus frame.
 */
#include "tools/kit/chargfx/LayerPartWriter.h"

#include <algorithm>
#include <cmath>

#include "tools/kit/foundation/ByteBuilder.h"

namespace kit {

namespace {

// Alternates runs of the run value with literal blocks; other repeated values are not shortened.
// With run value K, the input K K K 5 6 becomes 0x82, 0x01, 5, 6. Lengths are stored less one, so
// 128 fits in seven bits, and a run of 200 is split into 0xFF and 0xC7. Empty input gives no
// bytes.
template <class T>
void RunLength(const std::vector<T>& values, T runValue, ByteBuilder& b)
{
    size_t i = 0;
    while (i < values.size()) {
        size_t n = 0;
        while (i + n < values.size() && n < 128 && values[i + n] == runValue)
            ++n;
        if (n > 0) {
            b.U8(uint8_t(0x80 | (n - 1)));
            i += n;
            continue;
        }
        // The element at i is known to differ from the run value here, so n is at least 1: the
        // length less one cannot wrap and the outer loop moves on.
        while (i + n < values.size() && n < 128 && values[i + n] != runValue)
            ++n;
        b.U8(uint8_t(n - 1));
        for (size_t k = 0; k < n; ++k) {
            if constexpr (sizeof(T) == 1)
                b.U8(values[i + k]);
            else
                b.U16(values[i + k]);
        }
        i += n;
    }
}

// The direction's unit step as (dx, dy), in the game's order: 0 left, 2 up,
// 4 right, 6 down.
std::pair<int, int> Direction(int d)
{
    static const int kVectors[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};
    return {kVectors[d & 7][0], kVectors[d & 7][1]};
}

} // namespace

std::vector<uint8_t> RunLength16(const std::vector<uint16_t>& values, uint16_t runValue)
{
    ByteBuilder b;
    RunLength<uint16_t>(values, runValue, b);
    return b.bytes;
}

std::vector<uint8_t> RunLength8(const std::vector<uint8_t>& values, uint8_t runValue)
{
    ByteBuilder b;
    RunLength<uint8_t>(values, runValue, b);
    return b.bytes;
}

// The leading number is both length and marker. An empty frame stores 0, or 0xFFFFFFFE when last;
// a picture stores its body length, or 0xFFFFFFFF when last, in which case the length itself is
// not stored.
std::vector<uint8_t> LayerFrameRecord(const std::optional<LayerPicture>& picture, bool last)
{
    ByteBuilder b;
    if (!picture) {
        b.U32(last ? 0xFFFFFFFEu : 0u);
        return b.bytes;
    }
    const std::vector<uint8_t> colours = RunLength16(picture->colours);
    const std::vector<uint8_t> depths = RunLength8(picture->depths);
    ByteBuilder body;
    body.I32s({picture->left, picture->top, picture->left + picture->width, picture->top + picture->height});
    // Only the colours get a length, which marks where the depths begin. A fully transparent 2 x 1
    // picture codes each plane as the single byte 0x81, so its body is 16 + 4 + 1 + 1 = 22 bytes.
    body.I32(int32_t(colours.size())).Raw(colours).Raw(depths);
    b.U32(last ? 0xFFFFFFFFu : uint32_t(body.bytes.size())).Raw(body.bytes);
    return b.bytes;
}

std::vector<uint8_t> LayerFrameSection(const LayerPartDesc& part)
{
    ByteBuilder b;
    b.U8(0).I32(part.textureFormat);
    // A count other than -1 is stored as given, 0 included, while every record in the list is
    // still written.
    b.I32(part.frameCount != -1 ? part.frameCount : int32_t(part.frames.size()));
    for (size_t i = 0; i < part.frames.size(); ++i)
        b.Raw(LayerFrameRecord(part.frames[i], part.markLast && i + 1 == part.frames.size()));
    return b.bytes;
}

// Empty lists leave out their chunk. The frame section is never empty, so a part with no chunks at
// all gets the closing chunk from Container.
std::vector<uint8_t> LayerPart(const LayerPartDesc& part)
{
    std::vector<ContainerChunk> chunks;
    if (part.character)
        chunks.push_back(ContainerChunk{207, PackedChr(*part.character, 1)});
    if (!part.eventFrames.empty())
        chunks.push_back(ContainerChunk{11, PairList(part.eventFrames)});
    if (!part.properties.empty())
        chunks.push_back(ContainerChunk{93, PairList(part.properties)});
    return Container(LayerFrameSection(part), chunks);
}

LayerPicture BoxPicture(int32_t left, int32_t top, int32_t width, int32_t height, uint16_t colour, uint8_t depth,
                        int32_t border)
{
    LayerPicture p;
    p.left = left, p.top = top, p.width = width, p.height = height;
    p.colours.assign(size_t(width) * size_t(height), kColourKey16);
    p.depths.assign(size_t(width) * size_t(height), 0);
    // The planes start out transparent and only the inside is painted: a 24 x 44 box with a border
    // of 1 colours 22 x 42 pixels. A border of half the width or more leaves it all transparent.
    for (int32_t y = border; y < height - border; ++y)
        for (int32_t x = border; x < width - border; ++x) {
            p.colours[size_t(y) * size_t(width) + size_t(x)] = colour;
            p.depths[size_t(y) * size_t(width) + size_t(x)] = depth;
        }
    return p;
}

CharDesc LayeredPartChar(uint16_t creatureType, int part, const std::vector<int32_t>& moves, int frames, int32_t delay)
{
    CharDesc c;
    c.creatureType = creatureType;
    for (int d = 0; d < 8; ++d) {
        const auto [vx, vy] = Direction(d);
        c.stepX[size_t(d)] = vx * kStrideX;
        c.stepY[size_t(d)] = vy * kStrideY;
    }
    const int32_t count = CreatureMoveCount(creatureType);
    // Moves that are not listed stay empty and are written as absent. If a move is listed twice,
    // the later one replaces the earlier.
    c.animations.resize(size_t(std::max(count, 0)));
    for (size_t i = 0; i < moves.size(); ++i) {
        const int32_t move = moves[i];
        // A move outside the type's range is skipped, but i still advances, because
        // SyntheticLayerPart adds pictures for that move too and the later handles must keep
        // pointing at their own.
        if (move < 0 || move >= count)
            continue;
        const int d = move & 7;
        // A walk move's pictures stand its whole steps behind the position
        // (on the base point as it glides); a walking step cycles through
        // the move's pictures for the longer time of a whole step.
        const int behind = WalkStepsBehind(creatureType, move);
        const int played = IsWalkingStep(creatureType, move) ? WholeStepFrames(frames) : frames;
        AniDesc a;
        for (int f = 0; f < played; ++f) {
            AniFrame frame;
            // For part 2 with 4 frames per move, frame 1 of the fourth move is index 3 * 4 + 1 =
            // 13, which gives the handle 0x0200000D. The index must stay below 2^24 or it would
            // run into the part number.
            frame.bitmapId = LayerFrameHandle(part, int(i) * frames + f % frames);
            frame.x = -behind * c.stepX[size_t(d)];
            frame.y = -behind * c.stepY[size_t(d)];
            frame.delay = delay;
            frame.width = 1; // the combined frame brings its own size
            frame.height = 1;
            a.frames.push_back(frame);
        }
        a.last = played - 1;
        a.state = 5;
        c.animations[size_t(move)] = a;
    }
    c.baseRect = {-8, -4, 8, 4};
    return c;
}

LayerPartDesc SyntheticLayerPart(uint16_t creatureType, int part, const std::vector<int32_t>& moves, int frames,
                                 int kind, uint16_t colour, bool withCharacter)
{
    LayerPartDesc desc;
    for (int32_t move : moves) {
        const int d = move & 7;
        const auto [vx, vy] = Direction(d);
        for (int f = 0; f < frames; ++f) {
            // Frames 2 and 3 of every four sit one pixel lower, which makes the body and clothes
            // bob.
            const int bob = (f % 4 < 2) ? 0 : 1;
            switch (kind) {
            case 0: // the body: a tall box with a transparent rim
                desc.frames.push_back(BoxPicture(-12, -44 + bob, 24, 44, colour, 100, 1));
                break;
            case 1: // clothes: a shorter box over the middle of the body
                desc.frames.push_back(BoxPicture(-13, -32 + bob, 26, 18, colour, 110));
                break;
            case 2: { // a weapon: a thin box toward the direction
                // The body has depth 100 and the clothes 110, so 120 and 90 put the weapon on
                // either side of both. It gets 120 in the downward directions 5, 6 and 7.
                const uint8_t depth = vy > 0 ? 120 : 90;
                // Facing right the box spans x 8 to 18, facing left -12 to -2, and straight up or
                // down it is 4 wide around 0. Odd frames shift it one pixel to the right.
                desc.frames.push_back(BoxPicture(vx * 10 - 2 + (f & 1), -36, 4 + 6 * std::abs(vx), 28, colour, depth));
                break;
            }
            default: // a band at the feet, every other frame empty
                if (f % 2)
                    desc.frames.push_back(std::nullopt);
                else
                    desc.frames.push_back(BoxPicture(-10, -6, 20, 6, colour, uint8_t(100 + kind)));
                break;
            }
        }
    }
    if (withCharacter)
        desc.character = LayeredPartChar(creatureType, part, moves, frames);
    return desc;
}

// Part 0 gives moves 0 to 71, and part 6 gives 104 to 111, the last of the 112 moves of creature
// type 0. Part 4 repeats the moves of parts 2 and 3. An unknown part gives an empty list.
std::vector<int32_t> SyntheticPartMoves(int part)
{
    std::vector<int> actions;
    switch (part) {
    case 0: actions = {0, 1, 2, 3, 4, 5, 6, 7, 8}; break;
    case 1: actions = {9}; break;
    case 2: actions = {10}; break;
    case 3: actions = {11}; break;
    case 4: actions = {10, 11}; break;
    case 5: actions = {12}; break;
    case 6: actions = {13}; break;
    default: break;
    }
    std::vector<int32_t> moves;
    for (int a : actions)
        for (int d = 0; d < 8; ++d)
            moves.push_back(8 * a + d);
    return moves;
}

} // namespace kit
