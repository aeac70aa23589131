// Ground-item pictures: images and animations centred on the position, the
// loose record, what each failure logs, and the scene-facing operations.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/Report.h"
#include "render/textures/Bitmap.h"
#include "scene/GfxIni.h"
#include "scene/animation/Animation.h"
#include "scene/objects/GroundItemGfx.h"
#include "scene/sprites/TransparencyMap.h"
#include "tests/common/TempFolder.h"
#include "tests/scene/KitBitmaps.h"
#include "tests/scene/KitBytes.h"
#include "tests/scene/KitCharacterGfx.h"
#include "tests/scene/KitLog.h"
#include "tools/kit/scene/AniWriter.h"

using scenekit::FakeBitmap;

namespace {

// Both pictures are registered by name before each test, so the loader finds them without image
// files on disk. The sizes matter: 33 is odd, so centring has to round, and 10 by 10 is smaller
// than the canvas of the animation that uses it.
class GroundItemGfxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetGfxSettingsForTesting();
        // Has to follow the reset, which would otherwise overwrite it.
        g_GfxSettings.TimeBiasAnimationsOnLoad = false;
        RegisterBitmap(new FakeBitmap("items\\gem.TGA", 33, 20));
        RegisterBitmap(new FakeBitmap("items\\ring.tga", 10, 10));
    }
    // The registry is global and outlives a test, so it is emptied here before the next SetUp
    // registers the same names again.
    void TearDown() override { ResetBitmapRegistryForTesting(); }

    // A log that stays on through the ground items' restore of the saved flags.
    struct Log : scenekit::LogCapture {
        // The base constructor has already begun the capture when this body runs, so the saved
        // flags are the capturing ones. A load that restores the saved flags then leaves the
        // capture working.
        Log() { ErrorLog::SaveFlags(); }
    };

    std::string Path(const std::string& name) const { return folder / name; }

    testkit::TempFolder folder{"ground_", true};
};

TEST_F(GroundItemGfxTest, AnImageIsCentredOnThePosition)
{
    std::unique_ptr<GroundItemGfx> gem(CreateGroundItemGfx("items\\gem.TGA"));
    ASSERT_NE(gem, nullptr);
    ASSERT_NE(gem->animation, nullptr);
    // Half the size, rounded down, is taken off the position: 33 / 2 = 16 and 20 / 2 = 10. The odd
    // pixel falls on the right, so the footprint runs from -16 to -16 + 33 = 17, with its right
    // and bottom edges exclusive.
    EXPECT_EQ(gem->animation->x, -16);
    EXPECT_EQ(gem->animation->y, -10);
    EXPECT_EQ(gem->footprint, (Rect{-16, -10, 17, 10}));
    EXPECT_EQ(gem->animation->GetState(), Animation::HELD_FRAME);
    EXPECT_EQ(gem->drawIndex, -2);
    TransparencyMap grid(40, 40, 10, 10);
    gem->UpdateDrawIndex(&grid, 0, 0);
    EXPECT_EQ(gem->drawIndex, -2) << "never looked up";

    gem->SetPosition(100, 100);
    // At (100, 100) the left edge is 100 - 16 = 84 and the top is 100 - 10 = 90; both belong to
    // the picture. The right edge 117 is exclusive and misses.
    EXPECT_TRUE(gem->HitTest(84, 90, false));
    EXPECT_FALSE(gem->HitTest(117, 90, false));
    // The picture spans x 84..116: a view starting at 110 still shows it.
    const Rect edge{110, 0, 200, 200};
    const Rect beside{117, 0, 200, 200};
    EXPECT_TRUE(gem->IntersectsRect(&edge));
    EXPECT_FALSE(gem->IntersectsRect(&beside));
    EXPECT_FALSE(gem->IntersectsRect(nullptr));
    // A ground item has no automaton: commands return 0, the state is -1 and a callback is
    // refused.
    EXPECT_EQ(gem->DoCommand(20, 0, 0), 0);
    EXPECT_EQ(gem->GetAutomatState(0), -1);
    EXPECT_FALSE(gem->SetEventCallback(nullptr, nullptr));
}

TEST_F(GroundItemGfxTest, AnimationsAndTheirFailures)
{
    kit::AniDesc ring = kit::LoopAni({"items\\ring.tga", "items\\ring.tga"}, 100);
    // The canvas is larger than the 10 by 10 frames, which shows that the animation's own size is
    // centred and not that of its bitmaps: 41 / 2 = 20 and 30 / 2 = 15 give -20..21 and -15..15.
    ring.width = 41;
    ring.height = 30;
    ASSERT_TRUE(folder.Write("ring.ani", kit::PackedAni(ring)));
    ASSERT_TRUE(folder.Write("empty.ani", kit::PackedAni(kit::AniDesc{})));
    std::unique_ptr<GroundItemGfx> item(CreateGroundItemGfx(Path("ring.ANI").c_str()));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->animation->x, -20);
    EXPECT_EQ(item->footprint, (Rect{-20, -15, 21, 15}));
    EXPECT_EQ(item->drawIndex, -2);

    // An empty logged list is a check of its own: the path must be refused without a line holding
    // "Error".
    struct Case {
        std::string path;
        std::vector<std::string> logged;
    };
    // An animation without sprites and a missing one share a message, while a missing record is
    // reported as a file that can't be opened. An extension the loader doesn't handle, as in
    // ring.bmp, gives null quietly.
    const Case cases[] = {
        {Path("empty.ani"), {"Error loading GroundItemGfx: .ani doesn't exist or has no sprites: The filename:"}},
        {Path("none.ani"), {"Error loading GroundItemGfx: .ani doesn't exist or has no sprites: The filename:"}},
        {Path("none.tga"), {"Error loading GroundItemGfx: .tga doesn't exist: The filename:"}},
        {Path("none.git"), {"ERROR: Can't open file: " + Path("none.git")}},
        {Path("ring.bmp"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A fresh capture for each case keeps the text of an earlier failure from satisfying a
        // later check.
        Log log;
        EXPECT_EQ(CreateGroundItemGfx(c.path.c_str()), nullptr);
        for (const std::string& text : c.logged) {
            EXPECT_TRUE(log.Contains(text));
            EXPECT_TRUE(log.Contains(c.path));
        }
        if (c.logged.empty()) {
            EXPECT_FALSE(log.Contains("Error"));
        }
    }
    EXPECT_EQ(CreateGroundItemGfx(nullptr), nullptr);
}

TEST_F(GroundItemGfxTest, TheLooseRecord)
{
    std::unique_ptr<GroundItemGfx> gem(CreateGroundItemGfx("items\\gem.TGA"));
    ASSERT_NE(gem, nullptr);
    ASSERT_TRUE(gem->SaveFile(Path("gem.git").c_str()));
    const std::vector<uint8_t> bytes = folder.Read("gem.git");
    // The patches at bytes 20 and 21 and the cut after 22 bytes further down need a record longer
    // than that.
    ASSERT_GT(bytes.size(), 24u);

    Log log;
    std::unique_ptr<GroundItemGfx> read(CreateGroundItemGfx(Path("gem.GIT").c_str()));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->footprint, gem->footprint);
    ASSERT_NE(read->animation, nullptr);
    EXPECT_EQ(read->animation->x, -16);
    EXPECT_EQ(read->animation->GetSpriteCount(), 1);
    // This is where the two sources differ: a picture made from an image keeps -2 and skips the
    // grid, while one read from a record starts at 0 and takes part in the lookup.
    EXPECT_EQ(read->drawIndex, 0) << "a prepared object is looked up in the grid";
    TransparencyMap grid(40, 40, 10, 10);
    // Cells are 10 by 10, so the position (25, 15) falls in column 25 / 10 = 2 and row 15 / 10 =
    // 1.
    grid.SetCell(2, 1, 5);
    read->SetPosition(25, 15);
    read->UpdateDrawIndex(&grid, 0, 0);
    EXPECT_EQ(read->drawIndex, 5);
    read->UpdateDrawIndex(&grid, -100, 0); // left of the grid: no cell
    EXPECT_EQ(read->drawIndex, 65535);
    // Cleared so that the next check can't pass on the 65535 left by the lookup before it.
    read->drawIndex = 0;
    TransparencyMap noCells;
    read->UpdateDrawIndex(&noCells, 0, 0); // a grid without a cell size has no cell either
    EXPECT_EQ(read->drawIndex, 65535);

    // A record may lack an animation. It still loads and keeps its footprint, but with nothing to
    // draw it is never hit and meets no rectangle, not even one that covers the footprint.
    GroundItemGfx bare;
    bare.footprint = Rect{1, 2, 3, 4};
    ASSERT_TRUE(bare.SaveFile(Path("bare.git").c_str()));
    std::unique_ptr<GroundItemGfx> noPicture(CreateGroundItemGfx(Path("bare.git").c_str()));
    ASSERT_NE(noPicture, nullptr);
    EXPECT_EQ(noPicture->footprint, (Rect{1, 2, 3, 4}));
    EXPECT_EQ(noPicture->animation, nullptr);
    EXPECT_FALSE(noPicture->HitTest(0, 0, false));
    const Rect all{-1000, -1000, 1000, 1000};
    EXPECT_FALSE(noPicture->IntersectsRect(&all));

    std::vector<uint8_t> e001 = bytes;
    e001[3] = '1';
    std::vector<uint8_t> farOffset = bytes;
    // With its low bytes F0 FF the offset becomes at least 0xFFF0 = 65520, far beyond the end of
    // this small record.
    farOffset[20] = 0xF0;
    farOffset[21] = 0xFF;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* logged;
    };
    // The log tells which reader gave up. The first two cases fail in the record's own header; the
    // other two get past it and fail in the animation reader, so their messages speak of ANI.
    const Case cases[] = {
        {"another version", e001, "Unknown version of IGT file"},
        {"cut before the offset", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 22), "ERROR: Damaged IGT file."},
        {"offset past the end", farOffset, "Unknown version of ANI file"},
        {"cut inside the animation", std::vector<uint8_t>(bytes.begin(), bytes.end() - 6), "ERROR: Damaged ANI file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(folder.Write("bad.git", c.bytes));
        Log caught;
        EXPECT_EQ(CreateGroundItemGfx(Path("bad.git").c_str()), nullptr);
        EXPECT_TRUE(caught.Contains(c.logged));
    }

    Log failed;
    EXPECT_FALSE(gem->SaveFile(Path("no/such/folder.git").c_str()));
    EXPECT_TRUE(failed.Contains("ERROR: Can't save file: " + Path("no/such/folder.git")));
}

TEST_F(GroundItemGfxTest, CharacterFilesGoToTheCharacterGraphics)
{
    scenekit::FakeCharacterGfx chargfx;
    // The fake makes characters only for the names listed here, so none.chr below stands for a
    // character that can't be loaded.
    chargfx.characters = {"items\\golem.Chr"};
    std::unique_ptr<Movable> golem(CreateGfxFromFile("items\\golem.Chr"));
    ASSERT_NE(golem, nullptr);
    // The cast relies on the character having come from the fake, which remembers the flags it was
    // called with; the dispatcher must pass 1.
    EXPECT_EQ(static_cast<scenekit::FakeCharacter*>(golem.get())->loadFlags, 1);
    std::unique_ptr<Movable> gem(CreateGfxFromFile("items\\gem.TGA"));
    EXPECT_NE(dynamic_cast<GroundItemGfx*>(gem.get()), nullptr);
    EXPECT_EQ(CreateGfxFromFile("items\\none.chr"), nullptr);
    EXPECT_EQ(CreateGfxFromFile(nullptr), nullptr);
}

} // namespace
