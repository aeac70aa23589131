// Sprite: corner classification, geometry, hit tests through the quad, and
// the packed records.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/Stream/MemoryWriter.h"
#include "render/textures/Bitmap.h"
#include "foundation/Archive/LHFS.h"
#include "platform/files/Files.h"
#include "scene/sprites/Sprite.h"
#include "tests/common/TempFolder.h"
#include "tests/scene/KitBitmaps.h"
#include "tests/scene/KitBytes.h"
#include "tests/scene/KitLog.h"

using scenekit::ByteBuilder;
using scenekit::FakeBitmap;
using scenekit::SpanReader;

namespace {

// Checks Sprite as a picture stretched over four corners: how the corners are classified, moved,
// bounded, hit and drawn, and how sprites are packed and read back. Corner tests set the corners,
// reclassify them and then ask for hits, because the flags describe the corners at the time of
// classification. Fake bitmaps supply size, alpha and a list of draws without a device.
// Unregistered ones are kept alive by the sprite alone, while registered ones are found by name
// when a record is read. Record tests compare exact bytes, then read them back, also from cut and
// odd input.
class SpriteTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The placeholder counter is global. At -1 no placeholder is made, so later tests do not
        // inherit the names of an earlier one.
        g_SpritePlaceholderCounter = -1;
        ResetBitmapRegistryForTesting();
    }

    // A registered fake bitmap; the registry holds the creation reference.
    FakeBitmap* Registered(const char* name, int w, int h)
    {
        auto* b = new FakeBitmap(name, w, h);
        RegisterBitmap(b);
        return b;
    }

    // Takes x and y of the corners showing the picture's top left, top right, bottom left and
    // bottom right, in that order; the list must hold eight values. The flags are not updated
    // here, so callers run ClassifyCorners before relying on them.
    static void SetCorners(Sprite& s, std::initializer_list<int> c)
    {
        auto it = c.begin();
        s.x1 = it[0], s.y1 = it[1], s.x2 = it[2], s.y2 = it[3];
        s.x3 = it[4], s.y3 = it[5], s.x4 = it[6], s.y4 = it[7];
    }
};

TEST_F(SpriteTest, CornerClassification)
{
    struct Case {
        int w, h;
        std::initializer_list<int> corners;
        uint8_t flags;
    };
    // Corners are the outermost pixels themselves, so a bitmap 11 wide spans 10. The span of 10 is
    // therefore unstretched for width 11 but stretched for width 8. Bits 0x01 and 0x02 mean
    // mirrored in x and y, 0x04 and 0x08 stretched in x and y, and 0x10 deformed. A sprite whose
    // last three corners are all zero is axis-aligned and uses the bitmap's own size.
    const Case cases[] = {
        {11, 6, {10, 0, 0, 0, 10, 5, 0, 5}, 0x01},   // mirrored left to right
        {8, 6, {10, 0, 0, 0, 10, 5, 0, 5}, 0x05},    // ... and stretched
        {11, 6, {0, 5, 10, 5, 0, 0, 10, 0}, 0x02},   // mirrored top to bottom
        {11, 6, {0, 0, 10, 0, 0, 9, 10, 9}, 0x08},   // stretched vertically
        {11, 6, {0, 0, 10, 0, 0, 5, 10, 5}, 0x00},   // the bitmap's own rectangle
        {11, 6, {0, 0, 10, 1, 0, 5, 10, 5}, 0x10},   // deformed
        {11, 6, {5, 5, 0, 0, 0, 0, 0, 0}, 0x00},     // axis-aligned
        // Corners from a file as far apart as 32 bits allow.
        {11, 6, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX}, 0x0C},
        {11, 6, {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MIN}, 0x0F},
    };
    for (const Case& c : cases) {
        auto* b = new FakeBitmap("*b", c.w, c.h);
        Sprite s;
        s.SetBitmap(b);
        b->Release(); // the sprite holds the only reference now
        SetCorners(s, c.corners);
        s.flags = 0xE0 | 0x1F; // bits 5-7 survive, 0-4 are recomputed
        s.ClassifyCorners();
        EXPECT_EQ(s.flags, 0xE0 | c.flags) << c.w << "x" << c.h << " flags " << int(c.flags);
    }
}

TEST_F(SpriteTest, RotateByPiTurnsTheSquareAboutTheOrigin)
{
    auto* b = new FakeBitmap("*b", 4, 4);
    Sprite s;
    s.SetBitmap(b);
    b->Release();
    // Half a turn maps (x, y) to (-x, -y), so the corner pixel 3 goes to -3. The span stays 3,
    // which gives both mirror bits and no stretch bits.
    s.Rotate(M_PI);
    EXPECT_EQ((std::vector<int>{s.x1, s.y1, s.x2, s.y2, s.x3, s.y3, s.x4, s.y4}),
              (std::vector<int>{0, 0, -3, 0, 0, -3, -3, -3}));
    EXPECT_EQ(s.flags, 0x03);
}

TEST_F(SpriteTest, ScaleKeepsWholePixelsAboutTheOrigin)
{
    auto* b = new FakeBitmap("*b", 10, 4);
    Sprite s;
    s.SetBitmap(b);
    b->Release();
    s.x1 = 3, s.y1 = 1;
    // The 10 x 4 picture at (3, 1) has corners 3 to 12 and 1 to 4. The offset (5, 0) is added
    // before scaling and its own scaled value is taken off afterwards.
    s.Scale(0.5f, 2.0f, 5, 0);
    // x: round(0.5 * (5 + p)) - round(0.5 * 5) with halves away from zero.
    EXPECT_EQ(s.x1, 1);  // round(4) - 3
    EXPECT_EQ(s.x2, 6);  // round(8.5) - 3
    EXPECT_EQ(s.y1, 2);
    EXPECT_EQ(s.y3, 8);
    // In x a span of 9 shrinks to 5 and in y a span of 3 grows to 6, so both stretch bits are set.
    EXPECT_EQ(s.flags, 0x0C);
}

TEST_F(SpriteTest, PointToTextureAtTheCornersOfADeformedQuad)
{
    Sprite s;
    // Not a parallelogram, so one linear mapping cannot fit all four corners. The quad is mapped
    // as two triangles that share the corners (10, 0) and (0, 10).
    SetCorners(s, {0, 0, 10, 0, 0, 10, 12, 11});
    float u = -1, v = -1;
    ASSERT_TRUE(s.PointToTexture(0, 0, u, v));
    EXPECT_FLOAT_EQ(u, 0.0f);
    EXPECT_FLOAT_EQ(v, 0.0f);
    ASSERT_TRUE(s.PointToTexture(12, 11, u, v)); // second triangle
    EXPECT_FLOAT_EQ(u, 1.0f);
    EXPECT_FLOAT_EQ(v, 1.0f);
    ASSERT_TRUE(s.PointToTexture(10, 0, u, v));
    EXPECT_FLOAT_EQ(u, 1.0f);
    EXPECT_FLOAT_EQ(v, 0.0f);
    ASSERT_TRUE(s.PointToTexture(0, 10, u, v));
    EXPECT_FLOAT_EQ(u, 0.0f);
    EXPECT_FLOAT_EQ(v, 1.0f);

    Sprite flat; // a degenerate quad has no mapping
    // All four corners lie on one line, so the triangles have no area.
    SetCorners(flat, {0, 0, 10, 0, 20, 0, 30, 0});
    EXPECT_FALSE(flat.PointToTexture(5, 0, u, v));
}

TEST_F(SpriteTest, HitTestMapsThroughMirrorsAndScales)
{
    auto* b = new FakeBitmap("*b", 4, 2);
    b->FillAlpha(0);
    b->SetAlpha(0, 0, 0xFF); // only the picture's top-left pixel is opaque
    Sprite s;
    s.SetBitmap(b);
    b->Release();

    s.x1 = 10, s.y1 = 20; // axis-aligned
    // The same opaque pixel is looked for in each layout, and a neighbour that maps to a
    // transparent one must miss.
    EXPECT_TRUE(s.HitTest(10, 20, 0));
    EXPECT_FALSE(s.HitTest(11, 20, 0));

    SetCorners(s, {13, 20, 10, 20, 13, 21, 10, 21}); // mirrored: the top-left pixel shows at the right
    s.ClassifyCorners();
    ASSERT_EQ(s.flags, 0x01);
    EXPECT_TRUE(s.HitTest(13, 20, 0));
    EXPECT_FALSE(s.HitTest(10, 20, 0));

    SetCorners(s, {0, 0, 7, 0, 0, 3, 7, 3}); // twice the size
    s.ClassifyCorners();
    ASSERT_EQ(s.flags, 0x0C);
    EXPECT_TRUE(s.HitTest(1, 1, 0));
    // At this size x = 3 falls in picture column 1, which is transparent.
    EXPECT_FALSE(s.HitTest(3, 0, 0));

    // The y of 1 in the lower corners also matters: with the last three corners all zero the
    // sprite would count as axis-aligned and skip the division.
    SetCorners(s, {0, 0, 0, 0, 0, 1, 0, 1}); // one pixel wide but stretched: no division by zero
    s.ClassifyCorners();
    EXPECT_TRUE(s.HitTest(0, 0, 0));

    Sprite none;
    EXPECT_FALSE(none.HitTest(0, 0, 0));
}

TEST_F(SpriteTest, BoundsWithAndWithoutBitmap)
{
    Sprite s;
    Rect r{};
    EXPECT_FALSE(s.GetBoundingRect(r)); // axis-aligned without a bitmap
    SetCorners(s, {5, 1, 2, 8, 0, 0, 9, 3});
    ASSERT_TRUE(s.GetBoundingRect(r)); // explicit corners bound themselves
    // Right and bottom are exclusive: the largest corner x of 9 gives 10 and the largest y of 8
    // gives 9.
    EXPECT_EQ(r, (Rect{0, 0, 10, 9}));

    auto* b = new FakeBitmap("*b", 6, 4);
    Sprite a;
    a.SetBitmap(b);
    b->Release();
    a.x1 = -2, a.y1 = 3;
    ASSERT_TRUE(a.GetBoundingRect(r));
    EXPECT_EQ(r, (Rect{-2, 3, 4, 7}));
    // The sprite covers x -2 to 3 and y 3 to 6, so the two overlap in the single pixel (3, 6).
    const Rect view{3, 6, 10, 10};
    EXPECT_TRUE(a.IntersectsRect(&view));
    EXPECT_FALSE(a.IsInsideRect(&view));
    // 64 bytes count for the sprite and 1000 for the fake bitmap.
    EXPECT_EQ(a.GetMemorySize(), 64 + 1000);
}

// Corners read from a file may lie anywhere in the 32-bit range.
TEST_F(SpriteTest, ExtremeCornersMoveBoundAndDrawWithoutOverflow)
{
    auto* b = new FakeBitmap("*b", 6, 4);
    b->memory = INT32_MAX;
    Sprite a;
    a.SetBitmap(b);
    b->Release();
    // Six pixels from here would end at INT32_MAX + 4, which a 32-bit edge cannot hold, so the
    // bound stops at INT32_MAX.
    a.x1 = INT32_MAX - 2, a.y1 = INT32_MIN;
    Rect r{};
    ASSERT_TRUE(a.GetBoundingRect(r));
    EXPECT_EQ(r, (Rect{INT32_MAX - 2, INT32_MIN, INT32_MAX, INT32_MIN + 4})); // held at the end
    const Rect edge{INT32_MAX - 1, INT32_MIN, INT32_MAX, INT32_MIN + 1};
    EXPECT_TRUE(a.IntersectsRect(&edge));
    EXPECT_FALSE(a.IsInsideRect(&edge));
    // The sprite's 64 bytes on top of the bitmap's INT32_MAX must hold at the limit instead of
    // turning negative.
    EXPECT_EQ(a.GetMemorySize(), INT32_MAX);
    a.Draw(INT32_MAX, 0, nullptr);
    ASSERT_EQ(b->draws.size(), 1u);
    // The draw offset INT32_MAX plus the left edge INT32_MAX - 2 plus 5 pixels to the last column
    // make 2 * INT32_MAX + 3, so the sum has to be formed in more than 32 bits.
    EXPECT_FLOAT_EQ(b->draws[0].quad.x4, float(int64_t(INT32_MAX) * 2 + 3));
    EXPECT_FLOAT_EQ(b->draws[0].quad.y4, float(INT32_MIN + 3));

    // Moves wrap around the range, so a position can always be set exactly.
    a.Move(3, -1);
    // INT32_MAX - 2 + 3 is one past the top and wraps to INT32_MIN; in y, INT32_MIN - 1 wraps to
    // INT32_MAX.
    EXPECT_EQ(a.x1, INT32_MIN);
    EXPECT_EQ(a.y1, INT32_MAX);
    a.SetPos(INT32_MAX, INT32_MIN);
    EXPECT_EQ(a.x1, INT32_MAX);
    EXPECT_EQ(a.y1, INT32_MIN);

    Sprite e;
    SetCorners(e, {INT32_MIN, 0, INT32_MAX, 0, INT32_MIN, 5, INT32_MAX, 5});
    ASSERT_TRUE(e.GetBoundingRect(r));
    EXPECT_EQ(r, (Rect{INT32_MIN, 0, INT32_MAX, 6}));
    e.Move(INT32_MAX, 0);
    // INT32_MIN + INT32_MAX is -1 without wrapping. INT32_MAX + INT32_MAX is 2^32 - 2, which wraps
    // to -2.
    EXPECT_EQ(e.x1, -1);
    EXPECT_EQ(e.x4, -2);
    Sprite m;
    m.x1 = 2;
    m.MoveByScaledPosition(0.5f, 1.0f, INT32_MAX, 0); // by round((2^31 - 1 + 2) / 2)
    // The exact half is 1073741824.5, rounded up to 1073741825 and added to the old x of 2.
    EXPECT_EQ(m.x1, 2 + 1073741825);
}

TEST_F(SpriteTest, HitTestsAndTextureMappingOfExtremeCorners)
{
    auto* b = new FakeBitmap("*b", 4, 2);
    b->FillAlpha(0);
    b->SetAlpha(0, 0, 0xFF);
    Sprite s;
    s.SetBitmap(b);
    b->Release();

    s.x1 = INT32_MAX, s.y1 = INT32_MAX; // axis-aligned
    EXPECT_TRUE(s.HitTest(INT32_MAX, INT32_MAX, 0));
    // The distance between the two points is 2^32 - 1 in each direction, which 32-bit subtraction
    // would fold into 1.
    EXPECT_FALSE(s.HitTest(INT32_MIN, INT32_MIN, 0));

    // Mirrored and stretched across the whole range.
    SetCorners(s, {INT32_MAX, 0, INT32_MIN, 0, INT32_MAX, 1, INT32_MIN, 1});
    s.ClassifyCorners();
    // Only x is mirrored and stretched. In y the span of 1 matches the bitmap's height of 2.
    ASSERT_EQ(s.flags, 0x05);
    EXPECT_TRUE(s.HitTest(INT32_MAX, 0, 0));
    EXPECT_FALSE(s.HitTest(INT32_MIN, 0, 0)); // maps to column 4, outside
    EXPECT_FALSE(s.HitTest(INT32_MAX, INT32_MIN, 0));

    // A deformed quad spanning the range maps its corners exactly.
    SetCorners(s, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX - 1});
    s.ClassifyCorners();
    ASSERT_EQ(s.flags, 0x10);
    float u = -1, v = -1;
    ASSERT_TRUE(s.PointToTexture(INT32_MIN, INT32_MIN, u, v));
    EXPECT_EQ(u, 0.0f);
    EXPECT_EQ(v, 0.0f);
    ASSERT_TRUE(s.PointToTexture(INT32_MAX, INT32_MAX - 1, u, v));
    EXPECT_FLOAT_EQ(u, 1.0f);
    EXPECT_FLOAT_EQ(v, 1.0f);
    ASSERT_TRUE(s.PointToTexture(0, 0, u, v));
    EXPECT_NEAR(u, 0.5f, 1e-6);
    EXPECT_NEAR(v, 0.5f, 1e-6);
    EXPECT_TRUE(s.HitTest(INT32_MIN, INT32_MIN, 0));
    // The middle maps to about (0.5, 0.5), far from the one opaque pixel at the top left.
    EXPECT_FALSE(s.HitTest(0, 0, 0));
}

TEST_F(SpriteTest, DelayDurations)
{
    EXPECT_EQ(Sprite(0).duration, 0);
    // The delay is multiplied by 1000 in 32 unsigned bits before it is widened: (2^32 - 1) * 1000
    // wraps to 2^32 - 1000 = 4294966296.
    EXPECT_EQ(Sprite(-1).duration, 4294966296LL);
    EXPECT_EQ(Sprite(250).duration, 250000);
}

TEST_F(SpriteTest, CloneSharesTheBitmap)
{
    FakeBitmap* b = Registered("pic.tga", 4, 4);
    Sprite s("pic.tga");
    ASSERT_EQ(s.bitmap, b);
    // One reference belongs to the registry and one to the sprite. The clone adds a third and
    // gives it back when deleted.
    EXPECT_EQ(b->GetRefCount(), 2);
    s.bitmapId = 7;
    s.flags = 0x20;
    Sprite* copy = s.Clone();
    EXPECT_EQ(b->GetRefCount(), 3);
    // The id is not copied, and IsEqual does not count the difference between 7 and -1.
    EXPECT_EQ(copy->bitmapId, -1);
    EXPECT_EQ(copy->flags, 0x20);
    EXPECT_TRUE(copy->IsEqual(&s));
    delete copy;
    EXPECT_EQ(b->GetRefCount(), 2);
}

TEST_F(SpriteTest, PackedVersion0RoundTrip)
{
    Registered("gfx\\a.tga", 3, 3);
    Sprite s("gfx\\a.tga");
    s.SetDelay(120);
    s.x1 = -4, s.y1 = 9;
    MemoryWriter w;
    ASSERT_TRUE(s.WritePackedV0(w));
    const auto bytes = scenekit::BytesOf(w);
    ByteBuilder expected;
    // The name comes first, then all eight corner values even for an axis-aligned sprite, then the
    // delay in milliseconds.
    expected.Name("gfx\\a.tga").I32s({-4, 9, 0, 0, 0, 0, 0, 0, 120});
    EXPECT_EQ(bytes, expected.bytes);

    Sprite back;
    SpanReader r(bytes);
    ASSERT_TRUE(back.ReadPackedV0(r));
    EXPECT_EQ(back.bitmap, s.bitmap);
    EXPECT_EQ(back.x1, -4);
    EXPECT_EQ(back.duration, 120000);
    EXPECT_EQ(r.Remaining(), 0u);

    // Cut short anywhere: refused.
    for (size_t n = 0; n < bytes.size(); ++n) {
        // Any shorter prefix, including the empty one, must be refused, so no field may quietly
        // fall back to a default.
        Sprite cut;
        SpanReader shortReader(bytes.data(), n);
        EXPECT_FALSE(cut.ReadPackedV0(shortReader)) << n;
    }
    // A lying name length is refused before anything is allocated.
    ByteBuilder lie;
    lie.I32(0x7FFFFFFF);
    SpanReader lr(lie.bytes);
    Sprite liar;
    EXPECT_FALSE(liar.ReadPackedV0(lr));
}

TEST_F(SpriteTest, PackedVersion1RoundTripWithCornersAndSize)
{
    FakeBitmap* b = Registered("b.tga", 5, 7);
    Sprite s("b.tga");
    s.SetDelay(-1);
    SetCorners(s, {4, 0, 0, 0, 4, 6, 0, 6});
    s.ClassifyCorners();
    MemoryWriter w;
    ASSERT_TRUE(s.WritePackedV1(w, nullptr));
    const auto bytes = scenekit::BytesOf(w);
    ByteBuilder expected;
    // The kind byte 1 announces all eight corner values and a name. The -1 shows that the wrapped
    // duration 4294966296 is turned back into the delay it came from.
    expected.U8(1).I32(-1).I32s({4, 0, 0, 0, 4, 6, 0, 6}).Name("b.tga").I32s({5, 7});
    EXPECT_EQ(bytes, expected.bytes);

    b->width = -1; // not known yet: the record's size fills it in
    b->height = 0;
    Sprite back;
    SpanReader r(bytes);
    ASSERT_TRUE(back.ReadPackedV1(r, nullptr));
    EXPECT_EQ(back.bitmap, b);
    EXPECT_EQ(b->width, 5);
    EXPECT_EQ(b->height, 7);
    // The record stores no classification; the flags are recomputed from the corners. A span of 4
    // fits the width of 5 now filled in, so only the mirror bit is set.
    EXPECT_EQ(back.flags, 0x01);
    EXPECT_EQ(back.duration, 4294966296LL);
}

// Stands for both directions of a bitmap table: reading resolves only id 3, and writing answers 3
// for whatever name it gets. The caller receives a reference of its own, hence the AddRef. The
// offset is carried in the rectangle's first two values.
struct TableIds : BitmapIdSource, BitmapIdSink {
    Bitmap* bitmap = nullptr;
    Bitmap* GetBitmapById(int id, Rect* offset) override
    {
        if (id != 3 || !bitmap)
            return nullptr;
        bitmap->AddRef();
        *offset = Rect{2, 5, 0, 0};
        return bitmap;
    }
    bool UsesIds() override { return true; }
    int GetBitmapId(const char* name) override { return 3; }
};

TEST_F(SpriteTest, PackedVersion1ById)
{
    // Id -1: no size field follows.
    ByteBuilder none;
    // Kind byte 2 means a plain position and an id instead of a name. The extra byte 0xAB must be
    // the one left over, which shows that no size was consumed.
    none.U8(2).I32(40).I32s({1, 2}).I32(-1).U8(0xAB);
    SpanReader r(none.bytes);
    Sprite s;
    ASSERT_TRUE(s.ReadPackedV1(r, nullptr));
    EXPECT_EQ(s.bitmap, nullptr);
    EXPECT_EQ(r.Remaining(), 1u);

    TableIds ids;
    ids.bitmap = Registered("x.tga", 3, 3);
    ByteBuilder known;
    known.U8(2).I32(40).I32s({1, 2}).I32(3).I32s({3, 3});
    SpanReader kr(known.bytes);
    Sprite k;
    ASSERT_TRUE(k.ReadPackedV1(kr, &ids));
    EXPECT_EQ(k.bitmap, ids.bitmap);
    EXPECT_EQ(k.bitmapId, 3);
    // 1 + 2 = 3 in x and 2 + 5 = 7 in y.
    EXPECT_EQ(k.x1, 3); // moved by the offset rectangle
    EXPECT_EQ(k.y1, 7);

    MemoryWriter w;
    k.WritePackedV1(w, &ids);
    // The moved position (3, 7) is written, not the (1, 2) that was read. Reading this record with
    // the same table would add the offset again.
    EXPECT_EQ(scenekit::BytesOf(w), ByteBuilder().U8(2).I32(40).I32s({3, 7}).I32(3).I32s({3, 3}).bytes);

    scenekit::LogCapture log;
    ByteBuilder unknown;
    unknown.U8(2).I32(40).I32s({1, 2}).I32(9).I32s({3, 3});
    SpanReader ur(unknown.bytes);
    Sprite u;
    // An id the table does not know is no read error: the record is accepted, the sprite has no
    // bitmap, and the log reports it.
    ASSERT_TRUE(u.ReadPackedV1(ur, &ids));
    EXPECT_EQ(u.bitmap, nullptr);
    EXPECT_TRUE(log.Contains("Cannot get bitmap with specified id"));
}

TEST_F(SpriteTest, PlaceholdersForRecordsWithoutName)
{
    g_LoadBitmapsAtOnce = false; // placeholders stay unloaded: no device needed
    g_SpritePlaceholderCounter = 5;
    ByteBuilder records;
    // Two records in one buffer, one of each version, both with an empty name. One reader passes
    // through both, so the first must end exactly where the second begins.
    records.Name("").I32s({0, 0, 0, 0, 0, 0, 0, 0, 10});
    records.U8(0).I32(10).I32s({0, 0}).Name("");
    SpanReader r(records.bytes);
    Sprite a, b;
    ASSERT_TRUE(a.ReadPackedV0(r));
    ASSERT_TRUE(b.ReadPackedV1(r, nullptr));
    ASSERT_NE(a.bitmap, nullptr);
    ASSERT_NE(b.bitmap, nullptr);
    // Both versions draw on the same counter: 5 names the first placeholder, 6 the second, and 7
    // is left for the next.
    EXPECT_STREQ(a.bitmap->GetName(), "invalid0005.tga");
    EXPECT_STREQ(b.bitmap->GetName(), "invalid0006.tga");
    EXPECT_EQ(g_SpritePlaceholderCounter, 7);
    EXPECT_EQ(r.Remaining(), 0u);

    // With the counter at -1 the same record is still read, but the sprite stays without a bitmap.
    g_SpritePlaceholderCounter = -1;
    SpanReader again(records.bytes);
    Sprite c;
    ASSERT_TRUE(c.ReadPackedV0(again));
    EXPECT_EQ(c.bitmap, nullptr);
}

TEST_F(SpriteTest, ReplaceBitmapMirrors)
{
    FakeBitmap* a = Registered("a.tga", 4, 2);
    FakeBitmap* b = Registered("b.tga", 4, 2);
    Sprite s("a.tga");
    s.ReplaceBitmap(b, a, 2); // not the sprite's bitmap: nothing
    EXPECT_EQ(s.bitmap, a);
    s.ReplaceBitmap(a, b, 4);
    EXPECT_EQ(s.bitmap, b);
    // The sprite gives up its reference to the old bitmap, leaving the registry's, and takes one
    // on the new.
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(b->GetRefCount(), 2);
    // With 4 as the last argument the 4 x 2 picture is turned in both directions: its first corner
    // moves to (3, 1) and its last to (0, 0).
    EXPECT_EQ((std::vector<int>{s.x1, s.y1, s.x4, s.y4}), (std::vector<int>{3, 1, 0, 0}));
    EXPECT_EQ(s.flags, 0x03);
}

} // namespace

namespace {

TEST_F(SpriteTest, LooseRecordRoundTrip)
{
    FakeBitmap* b = Registered("gfx\\leaf.tga", 4, 4);
    Sprite s("gfx\\leaf.tga");
    // The first corner lies right of the second, 1 against -2, so the 4-pixel picture is mirrored
    // in x at its own size. This gives the flag 0x01 after reading.
    s.x1 = 1, s.y1 = 2, s.x2 = -2, s.y2 = 2, s.x3 = 1, s.y3 = 5, s.x4 = -2, s.y4 = 5;
    s.SetDelay(70);
    Sprite none(5);
    none.x1 = 9;
    const testkit::TempFolder game("scene_", true);
    const std::string path = game / "sprite.bin";
    HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(s.WriteSpriteBin(out));
    ASSERT_TRUE(none.WriteSpriteBin(out));
    // The file was opened without sharing, so it has to be closed before it can be opened for
    // reading.
    CloseHandle(out);

    scenekit::LogCapture log;
    HANDLE in = LHFS::CreateFile(path.c_str(), GENERIC_READ);
    ASSERT_NE(in, INVALID_HANDLE_VALUE);
    // The constructor reads one record and leaves the handle at the next, so the two sprites are
    // read in the order they were written.
    Sprite back(in);
    EXPECT_EQ(back.bitmap, b);
    EXPECT_EQ(back.x2, -2);
    EXPECT_EQ(back.duration, 70000);
    EXPECT_EQ(back.flags, 0x01);
    Sprite second(in); // a reference to no bitmap is reported, the rest is read
    EXPECT_EQ(second.bitmap, nullptr);
    EXPECT_EQ(second.x1, 9);
    EXPECT_TRUE(log.Contains("FATAL ERROR: Bitmap::Load returned NULL in Sprite::LoadSpriteBin."));
    Sprite past;
    EXPECT_FALSE(past.LoadSpriteBin(in)); // nothing left
    LHFS::CloseHandle(in);
}

} // namespace
