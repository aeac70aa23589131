// The loose tool records of vertex colours ("a000" with "c000" / "R000") and
// transparency maps ("M000" and the untagged body), written to disk and read
// back through the archive file interface; and the map's debug outline.
#include <gtest/gtest.h>

#include "foundation/Archive/LHFS.h"
#include "platform/files/Files.h"
#include "render/device/VertexBuffers.h"
#include "scene/animation/Animation.h"
#include "scene/sprites/TransparencyMap.h"
#include "scene/sprites/VertexColors.h"
#include "tests/render/RenderFixture.h"
#include "tests/scene/KitBytes.h"
#include "tests/scene/KitLooseFile.h"
#include "tests/scene/KitLog.h"

using scenekit::ByteBuilder;
using scenekit::LooseFile;

namespace {

// Writes the loose tool records of vertex colours and transparency maps to a real file, reads them
// back through LHFS handles and compares the fields. Hand-built bytes then check refused versions,
// records cut short and holders without a record. The order of reads on one handle matters: a
// vertex colour read ends behind its 12-byte head, so the next record needs a seek, while a
// transparency map read ends where the following body begins. The last test draws a map's outline
// and checks the recorded vertices.
TEST(LooseVertexColors, RoundTripBothKinds)
{
    LooseFile f;
    SpriteVertexColors keys(SpriteVertexColors::kColorAnim);
    // The first argument is a corner counted from 1 and the second the key index: corner 2 of key
    // 0 is read back below as colors[1], corner 4 of key 1 as colors[3].
    keys.SetKey(2, 0, 0x11223344u, 30, false, false, 0xFFFFFFFFu);
    keys.SetKey(4, 1, 0x55667788u, 40, false, false, 0xFFFFFFFFu);
    SpriteVertexColors rnd(SpriteVertexColors::kRandom);
    rnd.InitRandom(5, 9, 1, 2, 3, 4, 700);
    HANDLE out = f.Create();
    ASSERT_TRUE(keys.WriteSvc(out));
    // Remembers where the second record starts, because reading the first one does not leave the
    // handle there.
    const DWORD second = SetFilePointer(out, 0, nullptr, FILE_CURRENT);
    ASSERT_TRUE(rnd.WriteSvc(out));
    f.CloseOut();

    HANDLE in = f.Open();
    SpriteVertexColors a, b;
    ASSERT_TRUE(a.ReadSvc(in));
    EXPECT_EQ(LHFS::SetFilePointer(in, 0, nullptr, FILE_CURRENT), 12u); // back behind the offset field
    LHFS::SetFilePointer(in, LONG(second), nullptr, FILE_BEGIN);
    ASSERT_TRUE(b.ReadSvc(in));
    ASSERT_EQ(a.GetKeyCount(), 2);
    EXPECT_EQ(a.GetColorAnim()->keys[0].colors[1], 0x11223344u);
    EXPECT_EQ(a.GetColorAnim()->keys[0].durationMs, 30);
    EXPECT_EQ(a.GetColorAnim()->keys[1].colors[3], 0x55667788u);
    EXPECT_EQ(a.GetColorAnim()->keys[1].durationUs, 40000);
    uint8_t p[7];
    // The 700 given last to InitRandom comes back third as 7, in hundreds, ahead of the four
    // values 1 to 4.
    ASSERT_TRUE(b.GetRandomParams(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6]));
    EXPECT_EQ(std::vector<int>(p, p + 7), (std::vector<int>{5, 9, 7, 1, 2, 3, 4}));
}

TEST(LooseVertexColors, BadAndEmptyRecords)
{
    scenekit::LogCapture log;
    LooseFile f;
    struct Case {
        ByteBuilder bytes;
        bool ok;
        int kind;
        const char* message;
    };
    // A wrong holder tag stops before the kind is read, so the kind stays 0. When the inner record
    // is refused, the kind already read remains but no record does. The messages differ from case
    // to case, so one log can serve them all.
    Case cases[] = {
        {ByteBuilder().Tag("a001").I32(1), false, 0, "Unknown version of SVC file"},
        {ByteBuilder().Tag("a000").I32s({1, 0}), true, 1, nullptr},  // offset 0: the kind without a record
        {ByteBuilder().Tag("a000").I32s({1, 12}).Tag("c001"), false, 1, "Unknown version of CAN file"},
        {ByteBuilder().Tag("a000").I32s({2, 12}).Tag("R001"), false, 2, "Unknown version of RCA file"},
        {ByteBuilder().Tag("a000").I32s({1, 12}).Tag("c000").I32(3).I32(1), false, 1, nullptr}, // cut short
    };
    for (Case& c : cases) {
        f.Write(c.bytes.bytes);
        SpriteVertexColors v;
        EXPECT_EQ(v.ReadSvc(f.Open()), c.ok);
        EXPECT_EQ(v.GetKind(), c.kind);
        EXPECT_FALSE(v.HasRecord());
        if (c.message) {
            EXPECT_TRUE(log.Contains(c.message)) << c.message;
        }
    }

    // A first key of default colours and no duration is not created.
    f.Write(ByteBuilder().Tag("a000").I32s({1, 12}).Tag("c000").I32(2)
                .U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(0xFFFFFFFF).I32(0)
                .U32(0xFF00FF00).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(0xFF0000FF).I32(25).bytes);
    // The file announces two keys of four colours and a duration. The first is all white with
    // duration 0 and is skipped, so the second one lands at index 0 and the count is 1.
    SpriteVertexColors first;
    ASSERT_TRUE(first.ReadSvc(f.Open()));
    ASSERT_EQ(first.GetKeyCount(), 1);
    EXPECT_EQ(first.GetColorAnim()->keys[0].colors[0], 0xFF00FF00u);
    EXPECT_EQ(first.GetColorAnim()->keys[0].colors[3], 0xFF0000FFu);
    EXPECT_EQ(first.GetColorAnim()->keys[0].durationUs, 25000);

    // An animation drops a holder it could not read.
    f.Write(ByteBuilder().Tag("zzzz").bytes);
    Animation a;
    // Gives the animation a holder before the load, so the null pointer below shows that the
    // failed load dropped it.
    a.SetVertexColorKey(1, 0, 0xFF, 0, 0, 1);
    EXPECT_FALSE(a.LoadVertexColors(f.Open()));
    EXPECT_EQ(a.GetVertexColors(), nullptr);
}

TEST(LooseTransparencyMap, RoundTripAndBody)
{
    LooseFile f;
    // 30 x 20 pixels in cells of 10 x 10 make 3 columns and 2 rows, so cell (2, 1) is the last one
    // stored.
    TransparencyMap m(30, 20, 10, 10);
    m.originColumn = 4;
    m.originRow = -1;
    m.SetCell(2, 1, 0xBEEF);
    HANDLE out = f.Create();
    ASSERT_TRUE(m.WriteTmap(out));
    ASSERT_TRUE(m.WriteBody(out));
    f.CloseOut();

    HANDLE in = f.Open();
    TransparencyMap tagged(in, false);
    EXPECT_EQ(tagged.originColumn, 4);
    EXPECT_EQ(tagged.originRow, -1);
    EXPECT_EQ(uint16_t(tagged.GetCell(2, 1)), 0xBEEF);
    // The flag selects the untagged body, which starts exactly where the tagged read stopped. The
    // body carries no origin, so the origin column stays 0 although the written map had 4.
    TransparencyMap bare(in, true);
    EXPECT_EQ(bare.columns, 3u);
    EXPECT_EQ(bare.originColumn, 0);
    EXPECT_EQ(uint16_t(bare.GetCell(2, 1)), 0xBEEF);

    scenekit::LogCapture log;
    f.Write(ByteBuilder().Tag("M001").bytes);
    TransparencyMap wrong;
    EXPECT_FALSE(wrong.ReadTmap(f.Open()));
    EXPECT_TRUE(log.Contains("Unknown version of TMAP file"));
    f.Write(ByteBuilder().Tag("M000").I32s({0, 0, 2, 2, 8, 8}).U16(1).bytes); // cells cut short
    TransparencyMap cut;
    EXPECT_FALSE(cut.ReadTmap(f.Open()));
    // A failed read leaves no half-filled cell array behind.
    EXPECT_EQ(cut.cells, nullptr);
}

class TransparencyMapDrawTest : public testing_render::RenderFixture {};

TEST_F(TransparencyMapDrawTest, DebugDrawOutlinesTheVisibleCellsByCode)
{
    TransparencyMap m(64, 32, 16, 16);
    // The code is the top three bits: 0x2000 >> 13 is 1 and 0xE004 >> 13 is 7.
    m.SetCell(0, 0, 0x2000);  // code 1
    m.SetCell(1, 0, 0xE004);  // code 7: the colour moves with the value
    rec->Clear();
    ASSERT_TRUE(m.DebugDraw(0, 0, 20, 10, 100, 50));
    ASSERT_EQ(rec->draws.size(), 1u);
    const auto& d = rec->draws[0];
    EXPECT_EQ(d.type, D3DPT_LINELIST);
    // Columns 0..min(4, 0 + 21 / 16 + 2) = 0..2, rows 0..min(2, 0 + 11 / 16 + 2) = 0..1: six cells.
    ASSERT_EQ(d.VertexCount(), 6u * 4 * 2);
    EXPECT_EQ(d.Vertex<SpriteVertex>(0).color, 0x01FF3DEFu);
    // Vertex 8 is the first of the second cell, (1, 0). Its colour is the base less 8 times the
    // cell value: 0x01FF294A - 0x70020 = 0x01F8292A.
    EXPECT_EQ(d.Vertex<SpriteVertex>(8).color, 0x01FF294Au - 8u * 0xE004u);

    TransparencyMap none;
    EXPECT_FALSE(none.DebugDraw(0, 0, 10, 10, 0, 0));
}

} // namespace
