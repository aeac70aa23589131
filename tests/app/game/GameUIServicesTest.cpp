// The game's default services reach the interface's item areas, objects,
// portraits' list and automap through the application's UI.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/game/GameServices.h"
#include "tests/app/game/GameKit.h"
#include "tests/ui/UIKit.h"
#include "ui/UI.h"

namespace {

// The main page is built by hand: one item area inside a bag node and one button apart from it, so
// that a point can hit either or neither.
class GameUIServices : public gamekit::GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        services.reset(CreateDefaultGameServices());
        uikit::PageBuilder page;
        TileGfx* bag = page.Node("bag1dt-left_uic", 100, 100, 200, 200);
        page.Button("#x1_#y0_#l_#2_bag_ia", 130, 100, 30, 30, bag);
        page.Button("inv_btn", 400, 700, 72, 32);
        // The page leaves the builder here and becomes the UI's main page, where the services look
        // for it.
        game->ui->mainPage = page.Release();
    }

    std::unique_ptr<GameServices> services;
};

TEST_F(GameUIServices, ItemAreasAndObjectsUnderThePoint)
{
    std::string area;
    // Both start at -1, so the expected 1 and 0 must have been written by the call.
    int column = -1, row = -1;
    // The area spans 130 to 160 across and 100 to 130 down, so (140, 110) is inside. Column 1 and
    // row 0 agree with the #x1 and #y0 of its name.
    ASSERT_TRUE(services->GetItemAreaTarget(140, 110, &area, &column, &row));
    EXPECT_EQ(area, "#x1_#y0_#l_#2_bag_ia");
    EXPECT_EQ(column, 1);
    EXPECT_EQ(row, 0);
    EXPECT_FALSE(services->GetItemAreaTarget(10, 10, &area, &column, &row));
    EXPECT_TRUE(services->HitTestObject("inv_btn", 410, 710));
    EXPECT_FALSE(services->HitTestObject("inv_btn", 10, 10));
    // The point lies on inv_btn, so the false answer comes from the name alone.
    EXPECT_FALSE(services->HitTestObject("none_btn", 410, 710));
    EXPECT_EQ(services->CreateItemGfx(nullptr), nullptr);
}

TEST_F(GameUIServices, TheAutomapWithoutAMap)
{
    EXPECT_FALSE(services->LoadMap("Graphics\\UI\\automap\\none.GFX"));
    EXPECT_EQ(services->GetMapScene(), nullptr);
    services->CreateMask(4, 4); // no device: no mask
    // Starts as null and must still be null after the refused lock, so a caller never gets a stale
    // address.
    uint8_t* texels = nullptr;
    int pitch = 0;
    EXPECT_FALSE(services->LockMask(&texels, &pitch));
    EXPECT_EQ(texels, nullptr);
    EXPECT_FALSE(services->IsPortraitUnderPoint(1, 0, 10, 10)) << "no such level";
}

} // namespace
