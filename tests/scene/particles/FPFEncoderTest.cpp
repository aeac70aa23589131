// The conversion of PDC particle frames into FPF particle streams: golden
// streams of the typical frames, run selection, shapes and refusals.
#include <gtest/gtest.h>

#include <memory>

#include "scene/particles/FPFBuffer.h"
#include "scene/particles/FPFBufferCreator.h"
#include "scene/particles/PDCParticles.h"
#include "tests/scene/ParticleTestSupport.h"
#include "tools/kit/scene/PDCWriter.h"

using namespace particle_test;

namespace {

// The byte vector dies when this returns, so callers use the parsed system after its source has
// been freed. The raw pointer from ReadPDC goes straight into the unique_ptr.
std::unique_ptr<PDCParticleSystem> Parse(const PDCWriter& w)
{
    const auto bytes = w.Bytes();
    return std::unique_ptr<PDCParticleSystem>(ReadPDC(bytes.data(), bytes.size()));
}

// Owns what a conversion hands out: the destructor deletes the shapes one by one and then their
// vector. Pass it by reference, as Convert does, since a copy would delete the same sprites twice.
// A null `shapes` is skipped.
struct Converted {
    bool ok = false;
    std::vector<uint8_t> stream;
    std::vector<Sprite*>* shapes = nullptr;
    ~Converted()
    {
        if (shapes)
            for (Sprite* s : *shapes)
                delete s;
        delete shapes;
    }
};

// Runs one whole conversion with the same 100 that the tests pass to ChooseFPFRuns, so a stream
// can be checked against the run choice.
void Convert(const PDCParticleSystem& sys, Animation* owner, Converted& out, float zoom = 1.0f)
{
    FPFBufferCreator creator(&sys, owner, 100, 0, 0, zoom, zoom);
    uint8_t* data = nullptr;
    uint32_t size = 0;
    out.ok = CreateFPFBuffer(&creator, &data, &size, &out.shapes);
    if (out.ok)
        out.stream.assign(data, data + size);
    // The bytes are already copied into `out.stream`. On failure `data` may still be null, which
    // delete[] accepts.
    delete[] data;
}

// Appends the low `bytes` bytes of x, lowest first: 300 as four bytes becomes 2C 01 00 00.
void PutLE(std::vector<uint8_t>& v, uint32_t x, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}

class FPFEncoder : public ::testing::Test {
protected:
    // The three sizes differ, so a shape's corner offsets show which sprite it came from.
    void SetUp() override { owner.reset(MakeOwner({{8, 8}, {6, 4}, {4, 2}})); }
    std::unique_ptr<Animation> owner;
};

} // namespace

// Group codes are bit sets, and the expected bytes here and below build on them: 0x02 a four-byte
// count, 0x04 position (4 bytes), 0x08 shape (2), 0x10 alpha (1), 0x20 colour (3). Without 0x02 a
// group sets state for the particles that follow.
TEST_F(FPFEncoder, PositionOnlyFrame)
{
    // The values probe rounding: -3.5 gives -4, -4.5 is negated and gives 5, 0.5 gives -1, and
    // 100.4 drops to 100. The third coordinate, 9, leaves no trace in the stream.
    auto sys = Parse(PDCWriter(3)
                         .VectorArray("position", {{1, 2, 0}, {-3.5, -4.5, 0}, {100.4, 0.5, 9}})
                         .Int("spriteNum", 1));
    Converted c;
    Convert(*sys, owner.get(), c);
    ASSERT_TRUE(c.ok);
    // Header group: the shape; then one counted group 0x06 of three positions
    // (y negated, halves rounded away from zero).
    std::vector<uint8_t> expected{0x08, 0x00, 0x00, 0x06, 3, 0, 0, 0};
    for (auto [x, y] : {std::pair{1, -2}, {-4, 5}, {100, -1}}) {
        // Going through int16_t and uint16_t keeps the two's complement bits, so -4 is stored as
        // FC FF.
        PutLE(expected, uint32_t(uint16_t(int16_t(x))), 2);
        PutLE(expected, uint32_t(uint16_t(int16_t(y))), 2);
    }
    EXPECT_EQ(c.stream, expected);
    ASSERT_EQ(c.shapes->size(), 1u);
    const Sprite* shape = (*c.shapes)[0];
    EXPECT_EQ(shape->bitmapId, 1);
    // The shape points at the owner's bitmap itself, not at a copy. The stream calls this shape 0
    // although it is sprite 1, because shapes are numbered as they are made.
    EXPECT_EQ(shape->bitmap, owner->GetSprite(1)->bitmap);
    EXPECT_EQ(shape->x1, -3); // centred on the particle
    EXPECT_EQ(shape->y1, -2);
    EXPECT_FALSE(shape->HasExplicitCorners());
}

// Colour is constant while alpha and sprite number alternate, so colour is the one thing
// neighbours share. It is then written once instead of 300 times.
TEST_F(FPFEncoder, SharedColourRunOf300)
{
    const int n = 300;
    std::vector<PDCVec3> pos, rgb;
    std::vector<double> opacity;
    std::vector<int32_t> sprite;
    for (int i = 0; i < n; ++i) {
        pos.push_back({double(i), 0, 0});
        rgb.push_back({1.0, 0.5, 0.0});
        opacity.push_back(i % 2 ? 1.0 : 0.5);
        sprite.push_back(i % 2);
    }
    auto sys = Parse(PDCWriter(n)
                         .VectorArray("position", pos)
                         .VectorArray("rgbPP", rgb)
                         .DoubleArray("opacityPP", opacity)
                         .IntArray("spriteNumPP", sprite));
    const auto runs = ChooseFPFRuns(*sys, 100);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first, 0);
    EXPECT_EQ(runs[0].last, 299);
    EXPECT_EQ(runs[0].shared, 0x20);

    Converted c;
    Convert(*sys, owner.get(), c);
    ASSERT_TRUE(c.ok);
    // State group 0x20 with blue, green, red; then 300 records of 7 bytes.
    std::vector<uint8_t> expected{0x20, 0, 128, 255, 0x1E};
    // 300 does not fit in one byte, so this also checks the byte order of the count.
    PutLE(expected, n, 4);
    for (int i = 0; i < n; ++i) {
        PutLE(expected, uint32_t(i), 2);
        PutLE(expected, 0, 2);
        PutLE(expected, uint32_t(i % 2), 2); // shapes made in order: sprite 0 -> 0, sprite 1 -> 1
        // 0.5 x 255 is 127.5, which rounds up to 128.
        expected.push_back(i % 2 ? 255 : 128);
    }
    EXPECT_EQ(c.stream, expected);
    EXPECT_EQ(c.shapes->size(), 2u);
}

TEST_F(FPFEncoder, HeaderGroupPrecedesRunsAndOmitsPerParticleBits)
{
    // Once-only colour and alpha with per-particle alpha: the header keeps
    // only the colour; 0.5 opacity rounds to 128.
    auto sys = Parse(PDCWriter(2)
                         .VectorArray("position", {{0, 0, 0}, {1, 1, 1}})
                         .DoubleArray("opacityPP", {0.5, 1})
                         .Int("spriteNum", 0)
                         .Double("colorRed", 1.0)
                         .Double("opacity", 0.2));
    Converted c;
    Convert(*sys, owner.get(), c);
    ASSERT_TRUE(c.ok);
    // Header: shape 0, colour blue 255 (absent), green 255 (absent), red 255.
    const std::vector<uint8_t> head{0x28, 0, 0, 255, 255, 255, 0x16, 2, 0, 0, 0};
    // Guards the iterator range below, which would run past the end of a shorter stream.
    ASSERT_GE(c.stream.size(), head.size());
    EXPECT_EQ(std::vector<uint8_t>(c.stream.begin(), c.stream.begin() + ptrdiff_t(head.size())), head);
    // Each record is a 4-byte position and one alpha byte, so the stream has 11 + 10 = 21 bytes.
    EXPECT_EQ(c.stream.size(), head.size() + 2 * 5);
    // The first record's alpha follows its two 2-byte coordinates. It comes from the per-particle
    // 0.5, not from the frame's 0.2.
    EXPECT_EQ(c.stream[head.size() + 4], 128);
}

TEST_F(FPFEncoder, RunsSavingUnder100BytesAreDropped)
{
    const int n = 40;
    std::vector<PDCVec3> pos, rgb;
    std::vector<double> opacity;
    for (int i = 0; i < n; ++i) {
        pos.push_back({0, double(i), 0});
        // A step of 1/64 is about 4 in a 0-255 channel, so neighbours still differ after
        // conversion to bytes.
        rgb.push_back({i / 64.0, 0, 0}); // differs from every neighbour
        // Makes two alpha runs of 20 particles. Sharing one alpha byte in each saves 20 bytes,
        // which is under 100 but not under 19.
        opacity.push_back(i < 20 ? 0.5 : 0.25);
    }
    auto sys = Parse(PDCWriter(n)
                         .VectorArray("position", pos)
                         .VectorArray("rgbPP", rgb)
                         .DoubleArray("opacityPP", opacity)
                         .Int("spriteNum", 2));
    const auto runs = ChooseFPFRuns(*sys, 100);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first, 0);
    EXPECT_EQ(runs[0].last, n - 1);
    // Zero means nothing is shared, so the one remaining run carries colour and alpha in every
    // record.
    EXPECT_EQ(runs[0].shared, 0);
    Converted c;
    Convert(*sys, owner.get(), c);
    ASSERT_TRUE(c.ok);
    // Three header bytes for the shape, five for code and count, then 40 records of position 4,
    // colour 3 and alpha 1.
    ASSERT_EQ(c.stream.size(), 3u + 5u + 8u * n);
    EXPECT_EQ(c.stream[3], 0x36);
    // The same alpha runs survive when the minimum saving is lowered.
    EXPECT_EQ(ChooseFPFRuns(*sys, 19).size(), 2u);
}

TEST_F(FPFEncoder, RunChoicePrefersMoreKindsAndTrimsOthers)
{
    // Particles 0-99 share colour and alpha, 100-149 only colour. Candidates:
    // (0-99, colour+alpha), (0-149, colour), (100-149, colour). The two-kind
    // run wins, the long colour run is trimmed to 100-149, and the later
    // duplicate disappears against it.
    const int n = 150;
    std::vector<PDCVec3> pos, rgb;
    std::vector<double> opacity;
    for (int i = 0; i < n; ++i) {
        pos.push_back({0, 0, 0});
        rgb.push_back({0.5, 0.5, 0.5});
        // From particle 100 on, alpha changes by 0.001 each time. Even where neighbours round to
        // the same byte, such stretches are about four particles long and save far less than 100
        // bytes.
        opacity.push_back(i < 100 ? 0.75 : i / 1000.0);
    }
    auto sys = Parse(
        PDCWriter(n).VectorArray("position", pos).VectorArray("rgbPP", rgb).DoubleArray("opacityPP", opacity).Int(
            "spriteNum", 0));
    const auto runs = ChooseFPFRuns(*sys, 100);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].first, 0);
    EXPECT_EQ(runs[0].last, 99);
    EXPECT_EQ(runs[0].shared, 0x30);
    EXPECT_EQ(runs[1].first, 100);
    EXPECT_EQ(runs[1].last, 149);
    EXPECT_EQ(runs[1].shared, 0x20);
    Converted c;
    Convert(*sys, owner.get(), c);
    ASSERT_TRUE(c.ok);
    // header 3 + (state 5 + group 5 + 100 x 4) + (state 4 + group 5 + 50 x 5)
    ASSERT_EQ(c.stream.size(), 3u + 5 + 5 + 400 + 4 + 5 + 250);
    // The offsets follow from the sizes above: 3 + 5 = 8, 8 + 5 + 400 = 413, 413 + 4 = 417. The
    // second run states its colour again although it has not changed, and its records carry alpha,
    // hence 0x16 instead of 0x06.
    EXPECT_EQ(c.stream[3], 0x30);
    EXPECT_EQ(c.stream[8], 0x06);
    EXPECT_EQ(c.stream[413], 0x20);
    EXPECT_EQ(c.stream[417], 0x16);
}

TEST_F(FPFEncoder, TwistedShapeIsSharedByAllParticles)
{
    auto sys = Parse(PDCWriter(3)
                         .VectorArray("position", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}})
                         .Int("spriteNum", 2)
                         .Double("spriteTwist", 90));
    Converted c;
    Convert(*sys, owner.get(), c);
    ASSERT_TRUE(c.ok);
    // The twist is given once for the frame, so the three particles need a single shape. The turn
    // lives in that shape's corners and takes no bytes in the stream.
    ASSERT_EQ(c.shapes->size(), 1u);
    const Sprite* s = (*c.shapes)[0];
    EXPECT_EQ(s->bitmapId, 2);
    // The 4x2 sprite centred at (-2, -1)..(1, 0), turned a quarter: (x, y) -> (-y, x).
    EXPECT_EQ((std::vector<int>{s->x1, s->y1, s->x2, s->y2, s->x3, s->y3, s->x4, s->y4}),
              (std::vector<int>{1, -2, 1, 1, 0, -2, 0, 1}));
    EXPECT_EQ(c.stream[0], 0x08);
}

TEST_F(FPFEncoder, ShapeCacheKeysOnNumberScaleAndTwist)
{
    // A null particle system is enough here because the test calls nothing but GetShapeNum, which
    // needs the owner's sprites.
    FPFBufferCreator creator(nullptr, owner.get(), 100, 0, 0, 1, 1);
    int16_t a = -1, b = -1, c = -1, d = -1;
    ASSERT_TRUE(creator.GetShapeNum(1, 1, 1, 0, &a));
    ASSERT_TRUE(creator.GetShapeNum(1, 2, 1, 0, &b));
    ASSERT_TRUE(creator.GetShapeNum(1, 1, 1, 0, &c));
    ASSERT_TRUE(creator.GetShapeNum(0, 1, 1, 0, &d));
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    // Asking again for sprite 1 at the same scale returns the first number and makes no new shape,
    // so the next new one, for sprite 0, gets 2.
    EXPECT_EQ(c, 0);
    EXPECT_EQ(d, 2);
    const Sprite* scaled = (*creator.shapes)[1];
    Rect r;
    ASSERT_TRUE(scaled->GetBoundingRect(r));
    EXPECT_EQ(r.Width(), 11); // inclusive corners -3..2 doubled to -6..4

    CapturedLog log;
    int16_t e = 0;
    // The owner has sprites 0 to 2, so 7 must fail with a message.
    EXPECT_FALSE(creator.GetShapeNum(7, 1, 1, 0, &e));
    EXPECT_TRUE(log.Has("FPFBufferCreator::GetShapeNum: sprite num out of bounds"));
}

TEST_F(FPFEncoder, RefusedFrames)
{
    struct Case {
        const char* label;
        PDCWriter writer;
        bool withOwner;
        const char* message;
    };
    // Each case lacks or breaks one input and is otherwise complete, so its message can be tied to
    // that input.
    std::vector<Case> cases = {
        {"no owner", PDCWriter(1).VectorArray("position", {{0, 0, 0}}).Int("spriteNum", 0), false,
         "CreateFPFBuffer: no PDCParticleSystem or sprites given"},
        {"no position", PDCWriter(1).Int("spriteNum", 0), true, "PDC doesn't contain required position information!"},
        {"no sprite number", PDCWriter(1).VectorArray("position", {{0, 0, 0}}), true,
         "PDC doesn't contain required sprite number information ( SPRITENUM or SPRITENUMPP )"},
        {"sprite out of range", PDCWriter(1).VectorArray("position", {{0, 0, 0}}).IntArray("spriteNumPP", {9}), true,
         "FPFBufferCreator::GetShapeNum: sprite num out of bounds"},
    };
    for (Case& k : cases) {
        SCOPED_TRACE(k.label);
        auto sys = Parse(k.writer);
        // Reading succeeds even for incomplete frames; the refusal has to come from the
        // conversion.
        ASSERT_TRUE(sys);
        // A new log for each case keeps an earlier message from satisfying a later check.
        CapturedLog log;
        Converted c;
        Convert(*sys, k.withOwner ? owner.get() : nullptr, c);
        EXPECT_FALSE(c.ok);
        EXPECT_TRUE(log.Has(k.message)) << log.Text();
    }
}

TEST_F(FPFEncoder, WriteParticleGroupChecksRoom)
{
    auto sys = Parse(PDCWriter(2).VectorArray("position", {{0, 0, 0}, {1, 1, 1}}).Int("spriteNum", 0));
    FPFBufferCreator creator(sys.get(), owner.get(), 100, 0, 0, 1, 1);
    // Eight bytes would hold the code and the count but not the two positions, so the group as a
    // whole has to be refused.
    ASSERT_TRUE(creator.Reserve(8));
    CapturedLog log;
    EXPECT_FALSE(creator.WriteParticleGroup(0x06, 2)); // 1 + 4 + 8 bytes needed
    EXPECT_TRUE(log.Has("not enough space in buffer(5)"));
    ASSERT_TRUE(creator.Reserve(0));
    // With no room at all, even a state group's code byte does not fit. The number in the message
    // tells this refusal from the first, as both share one log.
    EXPECT_FALSE(creator.WriteParticleGroup(0x08, -1));
    EXPECT_TRUE(log.Has("not enough space in buffer(1)"));
    // A code that keeps no bits writes nothing.
    EXPECT_TRUE(creator.Reserve(1));
    EXPECT_TRUE(creator.WriteParticleGroup(0x06, 0));
    // Success alone does not show that bytes were written: with a count of zero, not even the code
    // and the count are emitted.
    EXPECT_EQ(creator.length, 0u);
}

TEST_F(FPFEncoder, ZoomScalesPositions)
{
    auto sys = Parse(PDCWriter(1).VectorArray("position", {{10, 3, 0}}).Int("spriteNum", 0));
    Converted c;
    Convert(*sys, owner.get(), c, 0.5f);
    ASSERT_TRUE(c.ok);
    ASSERT_EQ(c.stream.size(), 3u + 5u + 4u);
    // The position starts at byte 8, after the 3-byte header group and the 5-byte group head. The
    // cast restores the sign, so FE FF reads as -2.
    EXPECT_EQ(int16_t(c.stream[8] | (c.stream[9] << 8)), 5);
    // Rounding comes after scaling: 3 x 0.5 = 1.5 becomes 2 and is stored negated.
    EXPECT_EQ(int16_t(c.stream[10] | (c.stream[11] << 8)), -2); // -round(1.5)
}
