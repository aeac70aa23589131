// Item areas: pictures made, placed into grid and one-cell areas of panel
// pairs, taken out and cleared, the cell under a point, and the slot looks
// that follow what the areas hold.
#include <gtest/gtest.h>

#include <string>

#include "render/textures/Bitmap.h"
#include "tests/scene/KitBitmaps.h"
#include "tests/ui/UIKit.h"
#include "ui/items/UIItemGfx.h"

using scenekit::FakeBitmap;

namespace {

// Drives the item-area calls of a UI against a small page built in memory, then reads back sprite
// positions, panel membership and slot animation states. The fixture lays out mirrored left and
// right panels, so one placement can be checked in both halves. A picture starts in the manager's
// unplaced list, moves to the placements when put into an area, and has to be taken out again
// before it can be deleted. The tests share no state, because the page, the UI and the bitmap
// registry are set up anew for each one.
constexpr int kCell = 30;

class ItemAreas : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The picture is 20 x 40, smaller than the areas the tests centre it in, so the expected
        // boxes below follow from these two numbers.
        RegisterBitmap(new FakeBitmap("sword.tga", 20, 40));
        uikit::PageBuilder page;
        // The bag pages: 4 x 3 cells of 30 pixels, left at (100, 100), right
        // at (600, 100).
        for (const char* side : {"l", "r"}) {
            const bool left = side[0] == 'l';
            TileGfx* bag = page.Node(left ? "bag1dt-left_uic" : "bag1dt-right_uic", left ? 100 : 600, 100, 200, 200);
            for (int column = 0; column < 4; ++column)
                for (int row = 0; row < 3; ++row) {
                    // Column 3, row 1 of the left bag becomes "#x3_#y1_#l_#2_bag_ia". The tests
                    // pass only the tail "#2_bag_ia" and leave the cell and side parts to the
                    // manager.
                    names.push_back("#x" + std::to_string(column) + "_#y" + std::to_string(row) + "_#" + side +
                                    "_#2_bag_ia");
                    page.Button(names.back().c_str(), bag->x + column * kCell, 100 + row * kCell, kCell, kCell,
                                bag);
                }
            // The paper doll with its head slot, and quick-weapon set 1 with
            // its weapon and shield slots.
            TileGfx* doll = page.Node(left ? "mapchardt-left_uic" : "mapchardt-right_uic", left ? 100 : 600, 400,
                                      200, 100);
            // The two head slots differ only in the "#l_" or "#r_" prefix, so the tail
            // "#2_mapchar_head_ia" stands for both.
            page.Button(left ? "#l_#2_mapchar_head_ia" : "#r_#2_mapchar_head_ia", doll->x, 400, 40, 40, doll);
            TileGfx* quick = page.Node(left ? "mapcharq1dt-left_uic" : "mapcharq1dt-right_uic", left ? 100 : 600,
                                       520, 200, 100);
            page.Button(left ? "#l_#2_mapchar_weapons_ia" : "#r_#2_mapchar_weapons_ia", quick->x, 520, 40, 60,
                        quick);
            // The shield slot starts 50 pixels right of the weapon slot, which is 40 wide, so the
            // two never overlap.
            page.Button(left ? "#l_#2_mapchar_shield_ia" : "#r_#2_mapchar_shield_ia", quick->x + 50, 520, 40, 60,
                        quick);
        }
        TileGfx* belt = page.Node("unislots_uic", 0, 700, 400, 40);
        page.Button("unislot3_ia", 80, 700, 40, 40, belt);
        TileGfx* shop = page.Node("shop1dt_uic", 400, 0, 100, 100);
        page.Button("#x0_#y0_shop_ia", 400, 0, kCell, kCell, shop);
        // Release empties the builder, so every node and button has to be added before this. The
        // page goes in directly, without SetUpPage.
        ui.mainPage = page.Release();
        root = ui.GetMainPageRoot();
    }
    // The areas are cleared while the page and the registered bitmap still exist. ClearItemAreas
    // refuses to work while a picture is the cursor, so a test that sets one has to take it off
    // again itself.
    void TearDown() override
    {
        ui.ClearItemAreas();
        ResetBitmapRegistryForTesting();
    }

    // Goes through the manager, not UIItemGfx::Create, because PutItemIntoArea accepts only
    // pictures the manager knows.
    UIItemGfx* NewPicture() { return ui.itemAreas.CreateItemGfx("sword.tga"); }
    // The play state of the named slot object's animation.
    int LookOf(const char* name)
    {
        Interactive* object = root->FindAnyInteractive(name);
        Animation* animation = object ? object->GetAnimation(0) : nullptr;
        // A missing object or animation gives -1, so a wrong slot name shows up as a failed
        // comparison and not as a null access.
        return animation ? animation->GetState() : -1;
    }

    static Rect Box(Animation* animation)
    {
        Rect box = Rect::Empty();
        // The expectation is not fatal, so an animation without bounds reports a failure here and
        // the caller still gets a box to compare.
        EXPECT_TRUE(animation->GetBoundingRect(box));
        return box;
    }

    std::vector<std::string> names;
    UI ui;
    // Borrowed from ui's main page; valid only as long as that page is.
    TileGfx* root = nullptr;
};

// Follows one picture from creation to deletion without placing it. The 20 x 40 bitmap spans
// -10..10 and -20..20 around its position, and the second animation has sprites of its own so that
// it can stand in the other panel.
TEST_F(ItemAreas, PicturesAreCentredAndTinted)
{
    EXPECT_EQ(ui.itemAreas.CreateItemGfx(nullptr), nullptr);
    EXPECT_EQ(ui.itemAreas.CreateItemGfx("none.ani"), nullptr);
    UIItemGfx* picture = NewPicture();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetWidth(), 20);
    EXPECT_EQ(picture->GetHeight(), 40);
    Rect box = Rect::Empty();
    ASSERT_TRUE(picture->main->GetBoundingRect(box));
    EXPECT_EQ(box, (Rect{-10, -20, 10, 20})) << "centred on the position";
    EXPECT_NE(picture->second, picture->main);
    EXPECT_EQ(picture->second->sprites.size(), 1u);
    EXPECT_NE(picture->second->sprites[0], picture->main->sprites[0]) << "frames of its own";

    picture->SetTint(UIItemGfx::kBroken);
    ASSERT_NE(picture->main->vertexColors, nullptr);
    ASSERT_NE(picture->second->vertexColors, nullptr);
    CornerColors colours{};
    SpriteVertexColors::Evaluate(picture->main, &colours);
    EXPECT_EQ(colours.c[0], 0xffff6666u);
    EXPECT_EQ(colours.c[3], 0xffff6666u);
    // Before the tint neither animation had vertex colours set by it, so removing the tint has to
    // bring back the null pointer and not a neutral colour.
    picture->SetTint(UIItemGfx::kNoTint);
    EXPECT_EQ(picture->main->vertexColors, nullptr) << "the saved look is back";
    // Three creations were tried but only one picture is listed, so the two failed ones left no
    // entry behind.
    EXPECT_EQ(ui.itemAreas.GetUnplaced().size(), 1u);
    EXPECT_TRUE(ui.DeleteItemGfx(picture));
    EXPECT_TRUE(ui.itemAreas.GetUnplaced().empty());
    EXPECT_FALSE(ui.DeleteItemGfx(nullptr));
}

// Places a picture over several cells, tries the calls that must be refused while it is there, and
// takes it out by the other half's name.
TEST_F(ItemAreas, BagCellsOfBothHalves)
{
    UIItemGfx* picture = NewPicture();
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(ui.PutItemIntoArea(picture, "bag1dt-left_uic", "#2_bag_ia", nullptr)) << "a bag needs cells";
    // Both ends are inclusive: columns 0 to 1 and rows 0 to 2, six cells in all.
    const Rect cells{0, 0, 1, 2};
    // Named by its right half: both halves are used, the left one first.
    ASSERT_TRUE(ui.PutItemIntoArea(picture, "bag1dt-right_uic", "#2_bag_ia", &cells));
    // Centred on the union of columns 0..1 and rows 0..2: (100, 100) to
    // (160, 190), and the same in the right bag.
    EXPECT_EQ(Box(picture->main), (Rect{120, 125, 140, 165}));
    // The right bag's cells span 600 to 660, so the centre is 630 and the 20 pixel wide picture
    // runs from 620 to 640. The height is the same as on the left.
    EXPECT_EQ(Box(picture->second), (Rect{620, 125, 640, 165}));
    TileGfx* left = root->FindByName("bag1dt-left_uic", false);
    TileGfx* right = root->FindByName("bag1dt-right_uic", false);
    // The animations become sprites of the panel nodes themselves, main in the left one and second
    // in the right one.
    EXPECT_GE(left->IndexOfSprite(picture->main), 0);
    EXPECT_GE(right->IndexOfSprite(picture->second), 0);
    EXPECT_TRUE(ui.itemAreas.IsPlaced(picture));
    EXPECT_FALSE(ui.PutItemIntoArea(picture, "bag1dt-left_uic", "#2_bag_ia", &cells)) << "placed twice";
    EXPECT_FALSE(ui.DeleteItemGfx(picture)) << "a placed picture stays";
    EXPECT_EQ(ui.itemAreas.GetPlacements().size(), 1u);

    // This cell lies inside the occupied block. Taking out needs the same rectangle that was used
    // for placing, so touching one of its cells is not enough.
    const Rect other{0, 0, 0, 0};
    EXPECT_EQ(ui.TakeItemFromArea("bag1dt-left_uic", "#2_bag_ia", &other), nullptr) << "other cells";
    EXPECT_EQ(ui.TakeItemFromArea("bag1dt-left_uic", "#2_bag_ia", nullptr), nullptr) << "a bag needs cells";
    // A name contained in the stored one matches.
    EXPECT_EQ(ui.TakeItemFromArea("bag1dt-left_uic", "bag_ia", &cells), picture);
    // Taking out detaches both animations and gives back the same picture, which is unplaced again
    // and can therefore be deleted.
    EXPECT_EQ(left->IndexOfSprite(picture->main), -1);
    EXPECT_EQ(right->IndexOfSprite(picture->second), -1);
    EXPECT_FALSE(ui.itemAreas.IsPlaced(picture));
    EXPECT_TRUE(ui.DeleteItemGfx(picture));
}

TEST_F(ItemAreas, MissingPanelsAndCellsChangeNothing)
{
    UIItemGfx* picture = NewPicture();
    // Column 3 exists but column 4 does not, so the request is half valid. Every cell has to be
    // found before a picture is placed.
    const Rect outside{3, 0, 4, 0};
    struct Case {
        const char* panel;
        const char* area;
        const Rect* cells;
    };
    const Case cases[] = {
        {"bag2dt-left_uic", "#2_bag_ia", &outside}, // no such panel
        {"bag1dt-left_uic", "#2_bag_ia", &outside}, // column 4 is missing
        {"shop1dt_uic", "#2_shop_ia", nullptr},     // "#2_" without a second panel
        {"unislots_uic", "unislot9_ia", nullptr},   // no such slot
    };
    // One picture serves all cases. A refusal that left it placed would make the following cases
    // fail for the wrong reason, so its state is checked after each.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.area);
        EXPECT_FALSE(ui.PutItemIntoArea(picture, c.panel, c.area, c.cells));
        EXPECT_FALSE(ui.itemAreas.IsPlaced(picture));
        EXPECT_EQ(root->FindByName("bag1dt-left_uic", false)->IndexOfSprite(picture->main), -1);
    }
    // Made without the manager, so it is in none of its lists and the test has to delete it
    // itself.
    UIItemGfx* stray = UIItemGfx::Create("sword.tga");
    EXPECT_FALSE(ui.PutItemIntoArea(stray, "unislots_uic", "unislot3_ia", nullptr)) << "not the manager's";
    delete stray;
}

TEST_F(ItemAreas, TheCellUnderAPoint)
{
    int column = -7, row = -7;
    // The point is (195, 159). Column 3 covers x 190 to 219 and row 1 covers y 130 to 159, so this
    // is the last pixel row that still belongs to the cell.
    UIObjectToken hit = ui.GetItemAreaTarget(100 + 3 * kCell + 5, 100 + kCell + 29, &column, &row, true);
    ASSERT_NE(hit.Get(), nullptr);
    EXPECT_STREQ(hit.Get(), "#x3_#y1_#l_#2_bag_ia");
    EXPECT_EQ(column, 3);
    EXPECT_EQ(row, 1);
    // Set back to a value no cell can have, so that an untouched output can be told from a written
    // one.
    column = row = -7;
    hit = ui.GetItemAreaTarget(110, 410, &column, &row, true);
    EXPECT_STREQ(hit.Get(), "#l_#2_mapchar_head_ia");
    EXPECT_EQ(column, -7) << "a one-cell area leaves the outs alone";
    EXPECT_EQ(row, -7);
    EXPECT_EQ(ui.GetItemAreaTarget(100 + 4 * kCell, 100, nullptr, nullptr, true).Get(), nullptr)
        << "right edges are outside";
    // The last argument decides whether hidden panels are skipped: the same point misses with true
    // and hits with false. The cell size is still found with the left bag hidden.
    root->FindByName("bag1dt-left_uic", false)->Hide();
    EXPECT_EQ(ui.GetItemAreaTarget(105, 105, nullptr, nullptr, true).Get(), nullptr) << "hidden panels";
    EXPECT_NE(ui.GetItemAreaTarget(105, 105, nullptr, nullptr, false).Get(), nullptr);
    EXPECT_EQ(ui.GetBagCellWidth(), kCell);
    EXPECT_EQ(ui.GetBagCellHeight(), kCell);
}

TEST_F(ItemAreas, SlotLooksFollowTheAreas)
{
    // A belt slot always gets command 31; the paper doll 31 or 32.
    UIItemAreaManager::SetBeltSlotLook(root, UIObjectToken(const_cast<char*>("unislot3_ia")), false);
    EXPECT_EQ(LookOf("unislot3_ia"), Animation::HELD_FRAME);
    // The name has no side prefix, so one call changes the slot in both halves.
    UIItemAreaManager::SetPaperDollSlotLook(root, UIObjectToken(const_cast<char*>("#2_mapchar_head_ia")), true);
    EXPECT_EQ(LookOf("#l_#2_mapchar_head_ia"), Animation::HELD_FRAME);
    EXPECT_EQ(LookOf("#r_#2_mapchar_head_ia"), Animation::HELD_FRAME);
    UIItemAreaManager::ResetPaperDollSlotLooks(root);
    EXPECT_EQ(LookOf("#l_#2_mapchar_head_ia"), Animation::STOPPED);
    EXPECT_EQ(LookOf("#r_#2_mapchar_head_ia"), Animation::STOPPED);

    UIItemGfx* helmet = NewPicture();
    ASSERT_TRUE(ui.PutItemIntoArea(helmet, "mapchardt-left_uic", "#2_mapchar_head_ia", nullptr));
    EXPECT_EQ(LookOf("#r_#2_mapchar_head_ia"), Animation::HELD_FRAME);
    // The slot is 40 wide from x 100, so its centre is 120 and the picture starts at 110. The
    // right half is 500 further on.
    EXPECT_EQ(Box(helmet->main).left, 110);
    EXPECT_EQ(Box(helmet->second).left, 610);
    // Put in by the left panel's name and taken out by the right one's: either half identifies the
    // pair.
    ASSERT_EQ(ui.TakeItemFromArea("mapchardt-right_uic", "#2_mapchar_head_ia", nullptr), helmet);
    EXPECT_EQ(LookOf("#l_#2_mapchar_head_ia"), Animation::STOPPED);

    // A two-handed weapon in a set hidden in both halves changes no look
    // until the set is shown and the weapon slots are refreshed.
    root->FindByName("mapcharq1dt-left_uic", false)->Hide();
    root->FindByName("mapcharq1dt-right_uic", false)->Hide();
    UIItemGfx* axe = NewPicture();
    // With this set, the weapon also changes the look of the shield slot, although nothing is
    // placed there.
    axe->coversShield = true;
    ASSERT_TRUE(ui.PutItemIntoArea(axe, "mapcharq1dt-left_uic", "#2_mapchar_weapons_ia", nullptr));
    EXPECT_EQ(LookOf("#l_#2_mapchar_shield_ia"), Animation::STOPPED);
    EXPECT_EQ(LookOf("#l_#2_mapchar_weapons_ia"), Animation::STOPPED);
    // Only the right half is shown again, yet the refresh updates the slots of both halves,
    // including the left one that is still hidden.
    root->FindByName("mapcharq1dt-right_uic", false)->Show();
    ui.itemAreas.RefreshWeaponSlots(root);
    EXPECT_EQ(LookOf("#l_#2_mapchar_weapons_ia"), Animation::HELD_FRAME);
    EXPECT_EQ(LookOf("#r_#2_mapchar_shield_ia"), Animation::HELD_FRAME) << "the shield slot is covered";

    // Clearing everything resets every look.
    ui.itemAreas.ClearAll(root);
    // The axe was placed and the helmet had gone back to unplaced, so both lists held an entry
    // before the clearing.
    EXPECT_TRUE(ui.itemAreas.GetPlacements().empty());
    EXPECT_TRUE(ui.itemAreas.GetUnplaced().empty());
    EXPECT_EQ(LookOf("#l_#2_mapchar_weapons_ia"), Animation::STOPPED);
    EXPECT_EQ(LookOf("#r_#2_mapchar_shield_ia"), Animation::STOPPED);
}

TEST_F(ItemAreas, ShopPagesAndTheCursorPicture)
{
    UIItemGfx* ware = NewPicture();
    const Rect cell{0, 0, 0, 0};
    // The area name has no "#2_" part, so a single panel is enough. The cell spans 400 to 430,
    // which puts the picture's left edge at 415 - 10 = 405.
    ASSERT_TRUE(ui.PutItemIntoArea(ware, "shop1dt_uic", "shop_ia", &cell));
    EXPECT_EQ(Box(ware->main).left, 405);
    EXPECT_EQ(ware->second->x, -1) << "a single panel: the copy stays out";
    ui.ClearShopItemAreas();
    EXPECT_TRUE(ui.itemAreas.GetPlacements().empty());

    // The picture on the mouse cursor is never deleted from under it.
    UIItemGfx* carried = NewPicture();
    EXPECT_FALSE(ui.SetItemCursor(nullptr));
    EXPECT_TRUE(ui.SetItemCursor(carried));
    // The cursor uses the picture's own main animation and not a copy, so deleting the picture
    // would leave the cursor pointing at freed memory.
    EXPECT_EQ(ui.cursors.GetCurrent(), carried->main);
    EXPECT_TRUE(ui.cursors.IsItemCursor());
    EXPECT_FALSE(ui.DeleteItemGfx(carried));
    EXPECT_FALSE(ui.ClearItemAreas()) << "refused while a picture is the cursor";
    // Has to come before the deletion, and before TearDown, whose clearing would otherwise be
    // refused as well.
    ui.cursors.SetCursor(nullptr);
    EXPECT_TRUE(ui.DeleteItemGfx(carried));
}

} // namespace
