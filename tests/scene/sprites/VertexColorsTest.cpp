// Vertex colours: key edits, time evaluation and interpolation, the random
// grey walk, and the packed record.
#include <gtest/gtest.h>

#include <set>

#include "foundation/Stream/MemoryWriter.h"
#include "scene/sprites/VertexColors.h"
#include "tests/scene/KitBytes.h"
#include "tests/scene/KitClock.h"
#include "tests/scene/KitLog.h"

using scenekit::ByteBuilder;
using scenekit::SpanReader;
using scenekit::TestClock;

namespace {

constexpr int64_t kMs = 1000;

class VertexColorsTest : public ::testing::Test {
protected:
    TestClock clock{5 * 1000 * kMs};
};

TEST_F(VertexColorsTest, SetKeyAppendsWithTheDefaultColour)
{
    SpriteVertexColors v(SpriteVertexColors::kColorAnim);
    ASSERT_TRUE(v.SetKey(2, 0, 0x11223344, 40, false, false, 0xFF000000));
    ColorAnim* a = v.GetColorAnim();
    ASSERT_EQ(a->GetKeyCount(), 1);
    EXPECT_EQ(a->keys[0].colors[0], 0xFF000000u);
    EXPECT_EQ(a->keys[0].colors[1], 0x11223344u);
    EXPECT_EQ(a->keys[0].durationUs, 40000);
    v.SetKey(3, 0, 0x55, 60, false, false, 0); // an existing key: one corner and the duration
    EXPECT_EQ(a->keys[0].colors[2], 0x55u);
    EXPECT_EQ(a->keys[0].colors[1], 0x11223344u);
    EXPECT_EQ(a->keys[0].durationMs, 60);
    v.SetKey(9, 0, 0x77, 10, true, false, 0xABCDEF01); // inserted; a corner outside 1..4: all default
    EXPECT_EQ(a->GetKeyCount(), 2);
    EXPECT_EQ(a->keys[0].colors[3], 0xABCDEF01u);
    v.SetKey(1, -1, 0, 0, false, false, 0);
    EXPECT_EQ(a->GetKeyCount(), 2);

    SpriteVertexColors r(SpriteVertexColors::kRandom);
    EXPECT_FALSE(r.SetKey(1, 0, 0, 0, false, false, 0)); // not a colour animation
    EXPECT_TRUE(r.SetKey(1, 0, 0, 0, false, true, 0));   // may replace
    EXPECT_EQ(r.GetKind(), SpriteVertexColors::kColorAnim);
}

TEST_F(VertexColorsTest, InterpolatesBetweenKeysAndLoops)
{
    SpriteVertexColors v(SpriteVertexColors::kColorAnim);
    for (int c = 1; c <= 4; ++c) {
        v.SetKey(c, 0, 0xFF000000, 100, false, false, 0);
        v.SetKey(c, 1, 0x00FFFFFF, 100, false, false, 0);
    }
    CornerColors out{};
    v.Evaluate(6, 4, 4, &out); // starts the clock
    EXPECT_EQ(out.c[0], 0xFF000000u);
    clock.Advance(50 * kMs);
    v.Evaluate(6, 4, 4, &out);
    EXPECT_EQ(out.c[0], 0x80808080u); // 127.5 rounds away from zero both ways
    clock.Advance(75 * kMs);
    v.Evaluate(6, 4, 4, &out); // 25 ms into the second key, back toward the first
    EXPECT_EQ(out.c[3], 0x40BFBFBFu);
    clock.Advance(100 * kMs);
    v.Evaluate(6, 4, 4, &out); // looped: 25 ms into the first key again
    EXPECT_EQ(out.c[1], 0xBF404040u);

    v.Evaluate(0, 4, 4, &out); // a stopped animation draws the neutral colour
    EXPECT_EQ(out.c[2], 0xFFFFFFFFu);
    SpriteVertexColors none;
    none.Evaluate(6, 7, 4, &out);
    EXPECT_EQ(out.c[0], 0xFF000000u); // add: black is neutral
    none.Evaluate(6, 4, 8, &out);
    EXPECT_EQ(out.c[0], 0x00FFFFFFu);
}

TEST_F(VertexColorsTest, PlayOnceStaysOnTheLastKey)
{
    SpriteVertexColors v(SpriteVertexColors::kColorAnim);
    v.SetKey(1, 0, 0xFF000000, 100, false, false, 0);
    v.SetKey(1, 1, 0xFF0000FF, 100, false, false, 0);
    v.SetKey(1, 2, 0xFF00FF00, 100, false, false, 0);
    v.GetColorAnim()->playMode = 1;
    v.Update(1.0f);
    EXPECT_FALSE(v.IsFinished());
    clock.Advance(1000 * kMs);
    v.Update(0.0f); // a speed of 0 moves nothing
    EXPECT_EQ(v.GetColorAnim()->currentKey, 0);
    v.Update(1.0f);
    EXPECT_EQ(v.GetColorAnim()->currentKey, 2);
    EXPECT_TRUE(v.IsFinished());
    CornerColors out{};
    v.Evaluate(6, 4, 4, &out);
    EXPECT_EQ(out.c[0], 0xFF00FF00u);
}

TEST_F(VertexColorsTest, RandomWalkRules)
{
    scenekit::SeededRandom seed(12345);
    RandomColorAnim r;
    EXPECT_FALSE(r.Init(20, 10, 0, 0, 0, 0, 300)); // max below min: refused ...
    EXPECT_EQ(r.periodMs, 300);                     // ... but the period is taken
    EXPECT_EQ(r.maximum, 0);

    ASSERT_TRUE(r.Init(7, 7, 1, 5, 1, 5, 100));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(r.Next(), 7);

    // An upward step that wraps past 255 drops the level to the minimum;
    // one that only overshoots stops at the maximum.
    ASSERT_TRUE(r.Init(10, 200, 0, 0, 255, 255, 100));
    std::set<int> seen;
    for (int i = 0; i < 60; ++i) {
        r.current = 100;
        seen.insert(r.Next());
    }
    EXPECT_EQ(seen, (std::set<int>{10, 200}));

    // A long walk never leaves its bounds and reaches both.
    ASSERT_TRUE(r.Init(40, 90, 0, 30, 0, 30, 100));
    EXPECT_EQ(r.current, 65);
    int lo = 255, hi = 0;
    for (int i = 0; i < 2000; ++i) {
        const int v = r.Next();
        ASSERT_GE(v, 40);
        ASSERT_LE(v, 90);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_EQ(lo, 40);
    EXPECT_EQ(hi, 90);

    SpriteVertexColors v(SpriteVertexColors::kRandom);
    EXPECT_FALSE(v.IsFinished());
    ASSERT_TRUE(v.InitRandom(50, 50, 0, 0, 0, 0, 0)); // a period of 0: no blend, no division by zero
    CornerColors out{};
    v.Evaluate(6, 4, 4, &out);
    clock.Advance(10 * kMs);
    v.Evaluate(6, 4, 4, &out);
    EXPECT_EQ(out.c[0], 0x32323232u);
}

TEST_F(VertexColorsTest, PackedRecordsRoundTrip)
{
    SpriteVertexColors v(SpriteVertexColors::kColorAnim);
    v.SetKey(1, 0, 0x01020304, 10, false, false, 0xFFFFFFFF);
    v.SetKey(4, 1, 0x0A0B0C0D, 20, false, false, 0xFFFFFFFF);
    v.GetColorAnim()->currentKey = 1;
    MemoryWriter w;
    ASSERT_TRUE(v.WritePacked(w));
    const auto bytes = scenekit::BytesOf(w);
    ByteBuilder expected;
    expected.I32s({0, 1}).U8(1).I32s({0, 0, 2});
    expected.U32(0x01020304).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(0xFFFFFFFF).I32(10);
    expected.U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(0x0A0B0C0D).I32(20).I32(1);
    EXPECT_EQ(bytes, expected.bytes);

    SpriteVertexColors back;
    SpanReader r(bytes);
    ASSERT_TRUE(back.ReadPacked(r));
    ASSERT_EQ(back.GetKeyCount(), 2);
    EXPECT_EQ(back.GetColorAnim()->keys[1].durationUs, 20000);
    EXPECT_EQ(back.GetColorAnim()->currentKey, 1);
    for (size_t n = 0; n < bytes.size(); ++n) {
        SpanReader cut(bytes.data(), n);
        SpriteVertexColors partial;
        EXPECT_FALSE(partial.ReadPacked(cut)) << n;
    }

    SpriteVertexColors rnd(SpriteVertexColors::kRandom);
    ASSERT_TRUE(rnd.InitRandom(10, 20, 1, 2, 3, 4, 500));
    MemoryWriter rw;
    rnd.WritePacked(rw);
    SpriteVertexColors rback;
    const auto rbytes = scenekit::BytesOf(rw);
    SpanReader rr(rbytes);
    ASSERT_TRUE(rback.ReadPacked(rr));
    uint8_t p[7];
    ASSERT_TRUE(rback.GetRandomParams(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6]));
    EXPECT_EQ(std::vector<int>(p, p + 7), (std::vector<int>{10, 20, 15, 1, 2, 3, 4}));
    EXPECT_EQ(rback.GetRandom()->periodUs, 500000);
}

TEST_F(VertexColorsTest, BadPackedRecordsAreRefusedWithAReason)
{
    scenekit::LogCapture log;
    struct Case {
        ByteBuilder bytes;
        const char* message;
    };
    Case cases[] = {
        {ByteBuilder().I32s({1, 1}), "Unknown version of sprite vertex colors"},
        {ByteBuilder().I32s({0, 1}).U8(1).I32(2), "Unknown version of color anim"},
        {ByteBuilder().I32s({0, 2}).U8(1).I32(5), "Unknown version of random color anim"},
        {ByteBuilder().I32s({0, 1}).U8(1).I32s({0, 0, 0x7FFFFFFF}), nullptr}, // a lying key count
    };
    for (Case& c : cases) {
        SpriteVertexColors v;
        SpanReader r(c.bytes.bytes);
        EXPECT_FALSE(v.ReadPacked(r));
        if (c.message) {
            EXPECT_TRUE(log.Contains(c.message)) << c.message;
        }
    }

    // A current key beyond the keys starts from the first.
    ByteBuilder b;
    b.I32s({0, 1}).U8(1).I32s({0, 0, 1}).U32(1).U32(2).U32(3).U32(4).I32(10).I32(9);
    SpriteVertexColors v;
    SpanReader r(b.bytes);
    ASSERT_TRUE(v.ReadPacked(r));
    EXPECT_EQ(v.GetColorAnim()->currentKey, 0);
    CornerColors out{};
    v.Evaluate(1, 4, 4, &out);
    EXPECT_EQ(out.c[3], 4u);

    // Another key-array version: no keys are read, the current key follows,
    // and the record after it is read on.
    ByteBuilder k;
    k.I32s({0, 1}).U8(1).I32s({0, 3, 7}).U8(0xAB);
    SpriteVertexColors noKeys;
    SpanReader kr(k.bytes);
    ASSERT_TRUE(noKeys.ReadPacked(kr));
    ASSERT_NE(noKeys.GetColorAnim(), nullptr);
    EXPECT_EQ(noKeys.GetKeyCount(), 0);
    EXPECT_EQ(noKeys.GetColorAnim()->currentKey, 0);
    uint8_t next = 0;
    ASSERT_TRUE(kr.Read(&next, 1));
    EXPECT_EQ(next, 0xAB);

    // An absent record: the kind stays, without one.
    SpriteVertexColors empty;
    ByteBuilder e;
    e.I32s({0, 2}).U8(0);
    SpanReader er(e.bytes);
    ASSERT_TRUE(empty.ReadPacked(er));
    EXPECT_EQ(empty.GetKind(), SpriteVertexColors::kRandom);
    EXPECT_TRUE(empty.IsFinished());
}

} // namespace
