// Scene-tree files: the packed record and the loose "T002" record read from
// the kit's independent writer and written back byte for byte; the older
// loose tags and the untagged body; and damaged, truncated and hostile
// records refused without harm.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Stream/MemoryWriter.h"
#include "render/textures/Bitmap.h"
#include "scene/GfxIni.h"
#include "scene/objects/IGfxMan.h"
#include "scene/sprites/TransparencyMap.h"
#include "scene/trees/TileGfx.h"
#include "scene/trees/VirtualTileGfx.h"
#include "tests/scene/KitBytes.h"
#include "tests/scene/KitClock.h"
#include "tests/scene/KitLog.h"
#include "tests/scene/KitLooseFile.h"
#include "tools/kit/scene/TileGfxWriter.h"

using kit::TileDesc;
using scenekit::SpanReader;

namespace {

// Scales milliseconds to the unit of the test clock, so the fixture's clock starts at 1000 * 1000
// = 1000000.
constexpr int64_t kMs = 1000;

// A held picture of one of the registered 16 x 8 bitmaps at (x, y).
kit::AniDesc Still(const char* bitmap, int x, int y, int state = 3)
{
    // One looping frame whose size matches the 16 x 8 fake bitmaps that SetUp registers. A name
    // used here must also be in SetUp's list.
    kit::AniDesc a = kit::LoopAni({bitmap}, 100);
    a.frames[0].width = 16, a.frames[0].height = 8;
    a.x = x, a.y = y, a.width = 16, a.height = 8, a.state = state;
    return a;
}

// A lever over sprites 1 and 2 (the node's second and third sprite).
kit::AutDesc Lever()
{
    // The kit's automaton plays moves 0 and 1. Raising each move by one, in fallbacks and
    // transitions alike, turns them into 1 and 2. Every state and its fallback must be set, since
    // both are dereferenced without a test.
    kit::AutDesc d = kit::OnOffAutomat(20, 21);
    for (auto& state : d.states) {
        for (auto& step : state->fallback->steps)
            ++step.move;
        for (auto& t : state->transitions)
            for (auto& step : t.steps)
                ++step.move;
    }
    return d;
}

// house (two back sprites, two front sprites, a grid, a lever, a hidden
// window group) with the children "door" and a nameless one.
TileDesc House()
{
    TileDesc t;
    t.name = "house";
    t.flags = 3;
    t.x = 0, t.y = 0, t.width = 64, t.height = 32;
    // Back sprites come before front sprites in the node's one list, so floor is 0, wall 1, lever
    // 2 and window 3. The group numbers below count in that order: the lever covers 1 and 2, the
    // virtual group covers 3, and the two do not overlap.
    t.back = {Still("pics\\floor.tga", 0, 0), Still("pics\\wall.tga", 16, 0)};
    t.front = {Still("pics\\lever.tga", 32, 8), Still("pics\\window.tga", 48, 8, 6)};
    // Two columns and one row of 32 x 32 cells cover exactly the 64 x 32 node.
    t.grid = kit::AniMap{0, 0, 2, 1, 32, 32, {2, 0xFFFF}};
    t.groups = {kit::TileGroupDesc{"lever", 0, Lever()}};
    t.virtuals = {kit::TileVirtualDesc{"window", 22, {3}}};
    TileDesc door;
    door.name = "door";
    // Both children lie inside the 64 x 32 rectangle. The loose reader leaves out a child that
    // sticks out, and ExpectHouse counts on two.
    door.x = 8, door.y = 8, door.width = 16, door.height = 16;
    door.front = {Still("pics\\door.tga", 8, 8)};
    TileDesc nameless;
    nameless.x = 32, nameless.y = 0, nameless.width = 8, nameless.height = 8;
    t.children = {door, nameless};
    return t;
}

class TileGfxFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These switches and the bitmap registry are global, so TearDown has to put them back or
        // later tests in the same program would run with them.
        g_LoadBitmapsAtOnce = false;
        g_GfxSettings.TimeBiasAnimationsOnLoad = false;
        for (const char* name : {"pics\\floor.tga", "pics\\wall.tga", "pics\\lever.tga", "pics\\window.tga",
                                 "pics\\door.tga"})
            RegisterBitmap(new scenekit::FakeBitmap(name, 16, 8));
    }
    void TearDown() override
    {
        g_LoadBitmapsAtOnce = true;
        ResetGfxSettingsForTesting();
        ResetBitmapRegistryForTesting();
    }

    // EXPECT is used because gtest's ASSERT macros need a function returning void. After a failed
    // write the bytes written so far are still returned, and the caller's comparison goes ahead.
    static std::vector<uint8_t> Packed(TileGfx& t)
    {
        MemoryWriter w;
        EXPECT_TRUE(t.WritePacked(w));
        return scenekit::BytesOf(w);
    }
    std::vector<uint8_t> Loose(TileGfx& t)
    {
        scenekit::LooseFile out("written.bin");
        EXPECT_TRUE(t.WriteTileGfx(out.Create()));
        return out.Bytes();
    }
    // Writes the whole buffer to the file and starts reading at `at`. Offsets inside a loose
    // record count from the start of the file, not from the record, so a record placed at 4 names
    // itself with offset 4.
    bool ReadLoose(TileGfx& t, const std::vector<uint8_t>& bytes, DWORD at = 0)
    {
        file.Write(bytes);
        HANDLE h = file.Open();
        LHFS::SetFilePointer(h, LONG(at), nullptr, FILE_BEGIN);
        return t.ReadTileGfx(h);
    }

    // What the house holds once read, whichever form it came from.
    static void ExpectHouse(TileGfx& t)
    {
        EXPECT_STREQ(t.name, "house");
        EXPECT_EQ(t.GetNodeRect(), (Rect{0, 0, 64, 32}));
        ASSERT_EQ(t.sprites.count, 4);
        EXPECT_EQ(t.backCount, 2);
        EXPECT_STREQ(t.sprites[0]->sprites[0]->GetBitmapName(), "pics\\floor.tga");
        EXPECT_STREQ(t.sprites[2]->sprites[0]->GetBitmapName(), "pics\\lever.tga");
        ASSERT_NE(t.grid, nullptr);
        EXPECT_EQ(t.grid->GetCell(0, 0), 2);
        ASSERT_EQ(t.GetInteractiveCount(), 1);
        IGfxMan* lever = t.GetInteractive(0);
        EXPECT_STREQ(lever->name, "lever");
        // The interactive object points into the node's own sprite array and holds no copy.
        // Whatever moves that array has to renew this pointer too.
        EXPECT_EQ(lever->animations, t.sprites.data);
        EXPECT_EQ(lever->owner, nullptr); // it shares no animation with a virtual group
        ASSERT_EQ(t.GetVirtualTileGfxCount(), 1);
        VirtualTileGfx* window = t.GetVirtualTileGfx(0);
        EXPECT_STREQ(window->name, "window");
        EXPECT_EQ(window->lastCommand, 22);
        ASSERT_EQ(window->entries.size(), 1u);
        EXPECT_EQ(window->entries[0].animation, t.sprites[3]);
        // The group keeps the state its sprite has when shown, while the sprite itself stands at
        // STOPPED. A writer must therefore bring the saved state back first, or the stored bytes
        // would differ from those read.
        EXPECT_EQ(window->entries[0].savedState, Animation::PLAY_LOOP);
        EXPECT_EQ(t.sprites[3]->state, Animation::STOPPED); // stored hidden: hidden at once
        ASSERT_EQ(t.children.count, 2);
        EXPECT_STREQ(t.children[0]->name, "door");
        EXPECT_EQ(t.children[0]->sprites.count, 1);
    }

    scenekit::TestClock clock{1000 * kMs};
    scenekit::LooseFile file;
};

TEST_F(TileGfxFilesTest, PackedRecordReadsAndWritesBackByteForByte)
{
    const std::vector<uint8_t> bytes = kit::PackedTileGfx(House());
    TileGfx t;
    SpanReader r(bytes);
    ASSERT_TRUE(t.ReadPacked(r));
    // Nothing may be left over: a reader that stopped early could still have filled in the fields
    // checked next.
    EXPECT_EQ(r.Remaining(), 0u);
    ExpectHouse(t);
    EXPECT_EQ(t.children[1]->name, nullptr); // a stored length of 0 leaves no name
    EXPECT_EQ(Packed(t), bytes);
    // Writing showed the hidden group only for the time of writing.
    EXPECT_EQ(t.sprites[3]->state, Animation::STOPPED);
    EXPECT_EQ(t.GetVirtualTileGfx(0)->lastCommand, 22);
}

TEST_F(TileGfxFilesTest, LooseRecordReadsAndWritesBackByteForByte)
{
    const std::vector<uint8_t> bytes = kit::LooseTileGfx(House());
    TileGfx t;
    ASSERT_TRUE(ReadLoose(t, bytes));
    ExpectHouse(t);
    EXPECT_STREQ(t.children[1]->name, "<nameless>"); // a name offset of 0 keeps the default
    TileDesc stored = House();
    // Reading gave the nameless child the default name, and writing now stores that as a real
    // name. The expected record is therefore built from a changed description instead of being
    // compared with `bytes`.
    stored.children[1].name = "<nameless>";
    EXPECT_EQ(Loose(t), kit::LooseTileGfx(stored));
    EXPECT_EQ(t.sprites[3]->state, Animation::STOPPED);
}

TEST_F(TileGfxFilesTest, EmptyAndNamelessRecordsHoldOnlyTheirCounts)
{
    TileDesc empty;
    const std::vector<uint8_t> packed = kit::PackedTileGfx(empty);
    TileGfx p;
    SpanReader r(packed);
    ASSERT_TRUE(p.ReadPacked(r));
    EXPECT_EQ(p.name, nullptr);
    // Counts do not go below zero, so one sum of 0 shows that all four are empty.
    EXPECT_EQ(p.sprites.count + p.children.count + p.GetInteractiveCount() + p.GetVirtualTileGfxCount(), 0);
    EXPECT_EQ(p.grid, nullptr);
    EXPECT_EQ(Packed(p), packed);
    // This node came from the packed form and has a null name. A node read from the loose form
    // would carry the default name and write it out, which is why `l` below is not written back.
    EXPECT_EQ(Loose(p), kit::LooseTileGfx(empty)); // no name: the name offset stays 0

    TileGfx l;
    ASSERT_TRUE(ReadLoose(l, kit::LooseTileGfx(empty)));
    EXPECT_STREQ(l.name, "<nameless>");
    EXPECT_EQ(l.sprites.count + l.children.count, 0);
}

TEST_F(TileGfxFilesTest, OlderTagsAndTheUntaggedBody)
{
    TileDesc t = House();
    TileGfx t0;
    // The second argument picks the tag the kit writes: 0 for T000 and 1 for T001. The same house
    // goes into each, so what differs after reading is what the older form cannot hold.
    ASSERT_TRUE(ReadLoose(t0, kit::LooseTileGfx(t, 0)));
    EXPECT_STREQ(t0.name, "<nameless>"); // T000 stores no name
    EXPECT_EQ(t0.sprites.count, 4);
    EXPECT_EQ(t0.GetInteractiveCount(), 1);
    EXPECT_EQ(t0.GetVirtualTileGfxCount(), 0); // nor virtual groups

    TileGfx t1;
    ASSERT_TRUE(ReadLoose(t1, kit::LooseTileGfx(t, 1)));
    EXPECT_STREQ(t1.name, "house");
    EXPECT_STREQ(t1.children[0]->name, "door");
    EXPECT_EQ(t1.GetVirtualTileGfxCount(), 0);

    TileGfx body;
    // Written and opened directly, because ReadLoose goes through ReadTileGfx, which expects a tag
    // first.
    file.Write(kit::UntaggedTileGfx(t));
    ASSERT_TRUE(body.ReadUntaggedBody(file.Open()));
    EXPECT_STREQ(body.name, "<nameless>");
    EXPECT_EQ(body.sprites.count, 4);
    EXPECT_EQ(body.backCount, 2);
    EXPECT_EQ(body.children.count, 2);
    // The untagged body carries sprites, children and the grid, but no interactive groups, unlike
    // T000 above.
    EXPECT_EQ(body.GetInteractiveCount(), 0);
    ASSERT_NE(body.grid, nullptr);
}

TEST_F(TileGfxFilesTest, LooseBackSpritesComeFirstAndCountOnlyTheirOffsets)
{
    TileDesc t;
    t.width = t.height = 64;
    t.front = {Still("pics\\lever.tga", 0, 0)};
    t.back = {Still("pics\\floor.tga", 0, 0), Still("pics\\wall.tga", 0, 0), Still("pics\\door.tga", 0, 0)};
    std::vector<uint8_t> bytes = kit::LooseTileGfx(t);
    // tag, name offset, rectangle, no children, one front offset, the back count, then the back offsets.
    const size_t secondBack = 4 + 4 + 16 + 4 + 4 + 4 + 4 + 4;
    scenekit::ByteBuilder patch;
    patch.bytes = bytes;
    // The sum is 44: tag to 4, name offset to 8, rectangle to 24, child count to 28, front count
    // to 32, front offset to 36, back count to 40, first back offset to 44. Zeroing the entry
    // there drops wall.tga, so the stored count of 3 back sprites must come out as 2.
    patch.PatchU32(secondBack, 0);
    TileGfx n;
    ASSERT_TRUE(ReadLoose(n, patch.bytes));
    ASSERT_EQ(n.sprites.count, 3);
    EXPECT_EQ(n.backCount, 2);
    EXPECT_STREQ(n.sprites[0]->sprites[0]->GetBitmapName(), "pics\\floor.tga");
    EXPECT_STREQ(n.sprites[1]->sprites[0]->GetBitmapName(), "pics\\door.tga");
    EXPECT_STREQ(n.sprites[2]->sprites[0]->GetBitmapName(), "pics\\lever.tga");
}

TEST_F(TileGfxFilesTest, LooseChildOutsideTheNodeIsLeftOut)
{
    TileDesc t;
    t.width = t.height = 20;
    TileDesc inside, outside;
    inside.width = inside.height = 10;
    // It spans 15 to 25 in a node that ends at 20, so overlapping is not enough to be kept. Placed
    // first, it also shows that reading goes on to the next child, and that the node itself still
    // reads.
    outside.x = 15, outside.width = outside.height = 10;
    t.children = {outside, inside};
    TileGfx n;
    ASSERT_TRUE(ReadLoose(n, kit::LooseTileGfx(t)));
    ASSERT_EQ(n.children.count, 1);
    EXPECT_EQ(n.children[0]->x, 0);
}

TEST_F(TileGfxFilesTest, PackedGroupArraysOfAnotherVersionAreLeftOut)
{
    // The third argument is the version of the group arrays. The reader has to step over their
    // bytes exactly, or the children stored after them would be read from the wrong place.
    const std::vector<uint8_t> bytes = kit::PackedTileGfx(House(), 0, 3);
    TileGfx t;
    SpanReader r(bytes);
    ASSERT_TRUE(t.ReadPacked(r));
    EXPECT_EQ(t.GetInteractiveCount(), 0);
    EXPECT_EQ(t.GetVirtualTileGfxCount(), 0);
    EXPECT_EQ(t.children.count, 2); // read on after them
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST_F(TileGfxFilesTest, GroupsSharingAVirtualGroupKeepTheNodeAsOwner)
{
    TileDesc t = House();
    // The lever covers sprites 1 and 2, so it now shares sprite 2 with the virtual group. That
    // overlap is what sets the owner; in the plain house it is null.
    t.virtuals[0].sprites = {2}; // the lever's picture
    const std::vector<uint8_t> bytes = kit::PackedTileGfx(t);
    TileGfx n;
    SpanReader r(bytes);
    ASSERT_TRUE(n.ReadPacked(r));
    EXPECT_EQ(n.GetInteractive(0)->owner, static_cast<Animation::Callback*>(&n));
}

TEST_F(TileGfxFilesTest, UnknownVersionsAndTagsAreRefused)
{
    scenekit::LogCapture log;
    TileGfx p;
    const std::vector<uint8_t> v1 = kit::PackedTileGfx(House(), 1);
    SpanReader r(v1);
    EXPECT_FALSE(p.ReadPacked(r));
    EXPECT_TRUE(log.Contains("Unknown version of TILEGFX file"));
    // The version is checked before the name is taken over, so a refused node keeps its default
    // name.
    EXPECT_STREQ(p.name, "<nameless>");

    std::vector<uint8_t> t3 = kit::LooseTileGfx(House());
    // Changes the last character of the tag, turning T002 into T003.
    t3[3] = '3';
    TileGfx l;
    EXPECT_FALSE(ReadLoose(l, t3));
    EXPECT_EQ(l.sprites.count, 0);
}

TEST_F(TileGfxFilesTest, EveryTruncationIsAFailedRead)
{
    const std::vector<uint8_t> packed = kit::PackedTileGfx(House());
    // Stops one byte short of the full record, which would read. Each length gets a fresh node, so
    // nothing from an earlier failed read carries over.
    for (size_t n = 0; n < packed.size(); ++n) {
        TileGfx t;
        SpanReader r(packed.data(), n);
        ASSERT_FALSE(t.ReadPacked(r)) << "packed, " << n << " bytes";
    }
    const std::vector<uint8_t> loose = kit::LooseTileGfx(House());
    for (size_t n = 0; n < loose.size(); n += 3) {
        TileGfx t;
        ASSERT_FALSE(ReadLoose(t, std::vector<uint8_t>(loose.begin(), loose.begin() + long(n))))
            << "loose, " << n << " bytes";
    }
}

TEST_F(TileGfxFilesTest, LyingCountsAndOffsetsAreRefused)
{
    scenekit::LogCapture log;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        DWORD at;
    };
    using scenekit::ByteBuilder;
    // A record whose child offset points back at the record itself, placed
    // after four bytes so that its offset is not 0.
    ByteBuilder loop;
    // The tag sits at offset 4, and the record claims one child at offset 4. Following it without
    // a check would never end.
    loop.U32(0).Tag("T002").I32(0).I32s({0, 0, 10, 10}).I32(1).I32(4).I32(0).I32(0).I32(0).I32(0).I32(0);
    // In the grid case, tag, rectangle and three counts take 32 bytes and the grid offset four
    // more, so the grid starts at 36. It claims 4096 * 4096 = 16777216 cells in a file of 52
    // bytes.
    const std::vector<Case> cases = {
        {"child count", ByteBuilder().Tag("T001").I32(0).I32s({0, 0, 10, 10}).I32(0x7FFFFFFF).bytes, 0},
        {"child offset past the end", ByteBuilder().Tag("T001").I32(0).I32s({0, 0, 10, 10}).I32(1).I32(9999).bytes, 0},
        {"a record inside itself", loop.bytes, 4},
        {"sprite count", ByteBuilder().Tag("T000").I32s({0, 0, 10, 10}).I32(0).I32(-1).bytes, 0},
        {"name offset past the end", ByteBuilder().Tag("T002").I32(5000).I32s({0, 0, 10, 10}).bytes, 0},
        {"grid larger than the file",
         ByteBuilder().Tag("T000").I32s({0, 0, 10, 10}).I32(0).I32(0).I32(0).I32(36).I32s({4096, 4096, 1, 1}).bytes, 0},
        {"group count", ByteBuilder().Tag("T000").I32s({0, 0, 10, 10}).I32(0).I32(0).I32(0).I32(0).I32(1000).bytes, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TileGfx t;
        EXPECT_FALSE(ReadLoose(t, c.bytes, c.at));
    }
    EXPECT_TRUE(log.Contains("ERROR: Damaged TILEGFX record"));

    // Packed: counts far beyond the data end with the data.
    TileGfx p;
    // Version, name, flags, rectangle and a back count of 0 are valid; the data ends right after
    // the huge count, so the first sprite cannot be read.
    const std::vector<uint8_t> many = ByteBuilder().I32(0).Name("x").U8(3).I32s({0, 0, 1, 1, 0, 0x7FFFFFFF}).bytes;
    SpanReader r(many);
    EXPECT_FALSE(p.ReadPacked(r));
}

TEST_F(TileGfxFilesTest, DeepNestingIsRefusedWithoutExhaustingTheStack)
{
    TileDesc chain;
    // Each pass wraps the chain in one more node, giving 201 levels in the end. Both readers must
    // set their depth limit below that.
    for (int i = 0; i < 200; ++i) {
        TileDesc outer;
        outer.children = {chain};
        chain = outer;
    }
    const std::vector<uint8_t> bytes = kit::PackedTileGfx(chain);
    TileGfx t;
    SpanReader r(bytes);
    EXPECT_FALSE(t.ReadPacked(r));
    TileGfx l;
    EXPECT_FALSE(ReadLoose(l, kit::LooseTileGfx(chain)));
}

TEST_F(TileGfxFilesTest, PackedBackCountBeyondTheSpritesIsClamped)
{
    scenekit::LogCapture log;
    TileDesc t;
    t.front = {Still("pics\\floor.tga", 0, 0)};
    std::vector<uint8_t> bytes = kit::PackedTileGfx(t);
    // version, name length, flags, rectangle: then the back count.
    scenekit::ByteBuilder patch;
    patch.bytes = bytes;
    // The node has no name, so no characters follow the name length and the back count lies at 4 +
    // 4 + 1 + 16 = 25. The record says 7 with one sprite stored; the read succeeds and the count
    // drops to 1.
    patch.PatchU32(4 + 4 + 1 + 16, 7);
    TileGfx n;
    SpanReader r(patch.bytes);
    ASSERT_TRUE(n.ReadPacked(r));
    EXPECT_EQ(n.backCount, 1);
    EXPECT_TRUE(log.Contains("has 7 back sprites of 1"));
}

} // namespace
