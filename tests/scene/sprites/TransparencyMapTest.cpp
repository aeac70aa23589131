// Transparency map: sizes, lookups inside and outside the grid, the clamped
// lookup with an origin, and the packed record.
#include <gtest/gtest.h>

#include "foundation/Stream/MemoryWriter.h"
#include "scene/sprites/TransparencyMap.h"
#include "tests/scene/KitBytes.h"
#include "tests/scene/KitLog.h"

using scenekit::ByteBuilder;
using scenekit::SpanReader;

namespace {

TEST(TransparencyMapTest, CreateRoundsCellsUp)
{
    TransparencyMap m;
    ASSERT_TRUE(m.Create(100, 50, 32, 32));
    EXPECT_EQ(m.columns, 4u);
    EXPECT_EQ(m.rows, 2u);
    EXPECT_EQ(m.cellCount, 8);
    EXPECT_FALSE(m.Create(0, 50, 32, 32));
    EXPECT_FALSE(m.Create(100, 50, 32, 0));
    EXPECT_EQ(m.columns, 4u); // a refused size keeps the old grid
}

TEST(TransparencyMapTest, Lookups)
{
    TransparencyMap m(100, 50, 32, 32);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 2; ++r)
            m.SetCell(c, r, uint16_t(r * 10 + c));
    m.originColumn = 1;

    struct Case {
        int x, y;
        int atPixel, cellAtPixel;
    };
    const Case cases[] = {
        {0, 0, 0, 0},        // column 0 - origin 1 = -1, clamped to 0
        {-1, 0, -1, 0},      // floor(-1 / 32) = -1, minus the origin: clamped
        {40, 40, 11, 10},    // (1, 1) plainly, (0, 1) with the origin
        {127, 63, 13, 12},   // the last pixel of the grid
        {128, 0, -1, 3},     // beyond the grid: -1 plainly, the last column clamped
        {100000, -500, -1, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m.GetAtPixel(c.x, c.y), c.atPixel) << c.x << "," << c.y;
        EXPECT_EQ(m.GetCellAtPixel(c.x, c.y), c.cellAtPixel) << c.x << "," << c.y;
    }
    EXPECT_EQ(m.GetCell(4, 0), -1);
    EXPECT_EQ(m.GetCell(-1, 0), -1);
    EXPECT_FALSE(m.SetCell(0, 2, 5));
    EXPECT_TRUE(m.SetAtPixel(127, 63, 0xFFFF));
    EXPECT_EQ(m.GetCell(3, 1), -1); // "none" reads as -1 too

    TransparencyMap empty;
    EXPECT_EQ(empty.GetCellAtPixel(0, 0), -1);
    EXPECT_EQ(empty.GetAtPixel(0, 0), -1);
    EXPECT_FALSE(empty.SetAtPixel(0, 0, 1));
}

TEST(TransparencyMapTest, ScaleAndClone)
{
    TransparencyMap m(64, 64, 16, 16);
    m.Fill(7);
    m.Scale(1.5f, 0.5f);
    EXPECT_EQ(m.cellWidth, 24);
    EXPECT_EQ(m.cellHeight, 8);
    EXPECT_EQ(m.columns, 4u);
    std::unique_ptr<TransparencyMap> c(m.Clone());
    c->SetCell(0, 0, 1);
    EXPECT_EQ(m.GetCell(0, 0), 7);
    EXPECT_EQ(c->GetCell(3, 3), 7);
}

TEST(TransparencyMapTest, PackedRecord)
{
    TransparencyMap m(20, 10, 10, 10);
    m.originColumn = -3;
    m.originRow = 2;
    m.SetCell(0, 0, 0x1234);
    m.SetCell(1, 0, 0xFFFF);
    MemoryWriter w;
    ASSERT_TRUE(m.Write(w));
    const auto bytes = scenekit::BytesOf(w);
    ByteBuilder expected;
    expected.I32s({0, -3, 2, 2, 1, 10, 10}).U16(0x1234).U16(0xFFFF);
    EXPECT_EQ(bytes, expected.bytes);

    TransparencyMap back;
    SpanReader r(bytes);
    ASSERT_TRUE(back.Read(r));
    EXPECT_EQ(back.originColumn, -3);
    EXPECT_EQ(back.GetCell(0, 0), 0x1234);
    EXPECT_EQ(back.GetCell(1, 0), -1);

    for (size_t n = 0; n < bytes.size(); ++n) {
        SpanReader cut(bytes.data(), n);
        TransparencyMap partial;
        EXPECT_FALSE(partial.Read(cut)) << n;
        EXPECT_EQ(partial.cells, nullptr);
    }
}

TEST(TransparencyMapTest, PackedRecordEdges)
{
    scenekit::LogCapture log;
    // A zero column count: no cells, true, and the bytes after it are left.
    ByteBuilder zero;
    zero.I32s({0, 0, 0, 0, 5, 8, 8}).U16(1).U16(2);
    SpanReader zr(zero.bytes);
    TransparencyMap z;
    EXPECT_TRUE(z.Read(zr));
    EXPECT_EQ(z.cells, nullptr);
    EXPECT_EQ(zr.Remaining(), 4u);

    ByteBuilder version;
    version.I32(1);
    SpanReader vr(version.bytes);
    TransparencyMap v;
    EXPECT_FALSE(v.Read(vr));
    EXPECT_TRUE(log.Contains("Unknown version of transparency map"));

    // Sizes that promise more cells than any picture: refused before allocating.
    ByteBuilder huge;
    huge.I32s({0, 0, 0, 0x10000, 0x10000, 1, 1});
    SpanReader hr(huge.bytes);
    TransparencyMap h;
    EXPECT_FALSE(h.Read(hr));
    EXPECT_EQ(h.cells, nullptr);
}

} // namespace
