// The demo's HUD pages hold what the item areas, the widgets and the layout
// look up, so that the running demo shows them, and label their controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Archive/LHFS.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "render/textures/Bitmap.h"
#include "tests/common/TempFolder.h"
#include "tests/render/RenderFixture.h"
#include "tools/kit/demo/DemoData.h"
#include "ui/UI.h"

namespace {

TEST(DemoHud, EveryClassPageHoldsTheAreasAndWidgets)
{
    testkit::TempFolder folder("tm_demohud_", true);
    std::string error;
    ASSERT_TRUE(demo::WriteDemoData(".", &error)) << error;
    ASSERT_TRUE(LHFS::Open("main.dat", 1));
    for (const char* page : {"graphics\\UI\\thief.gfx", "graphics\\UI\\priest.gfx", "graphics\\UI\\paladin.gfx"}) {
        SCOPED_TRACE(page);
        LevelGfx scene(page);
        ASSERT_NE(scene.root, nullptr);
        TileGfx* belt = scene.root->FindByName("unislots_uic", false);
        ASSERT_NE(belt, nullptr);
        EXPECT_TRUE(belt->IsShown());
        for (const char* name : {"unislot1_ia", "unislot10_ia", "#r_#2_mapchar_head_ia", "#r_#2_mapchar_shield_ia",
                                 "#x7_#y5_#l_#2_bag_ia", "#x0_#y0_#r_#2_bag_ia", "cashcounterbagleft_dw",
                                 "cashcounterbagright_dw", "stats-goodevil-shaft_lct", "stats-goodevil-rider_lct"})
            EXPECT_NE(scene.root->FindAnyInteractive(name), nullptr) << name;
        for (const char* panel : {"invbtns-left_uic", "mapchardt-left_uic", "mapcharq3dt-right_uic", "bag4dt-left_uic",
                                  "bag1dt-right_uic", "shop5dt_uic", "chest1dt_uic"})
            EXPECT_NE(scene.root->FindByName(panel, false), nullptr) << panel;
    }
    for (int i = 0; i < 14; ++i) {
        const char* const files[] = {"default_pri", "dialog_pri", "fight_pri", "pick_pri", "stairs_pri",
                                     "kradeni", "open_pri", "push_pri", "drop_pri", "oprava",
                                     "kzasah", "prozreni_pri", "identifikace_pri", "zlodejstvi_pri"};
        Animation cursor((std::string("graphics\\UI\\cursor\\") + files[i] + ".ani").c_str());
        EXPECT_GE(cursor.GetFrameCount(), 2) << files[i];
    }
    LevelGfx map("Graphics\\UI\\automap\\village.GFX");
    ASSERT_NE(map.root, nullptr);
    EXPECT_GE(map.root->sprites.count, 2);
    LHFS::Close();
}

} // namespace

namespace {

// The demo's HUD drawn on the software device: the belt's slots, and the
// bag's cells once the inventory is shown.
class DemoHudDrawn : public testing_render::RenderFixture {
protected:
    void SetUp() override
    {
        StartDevice(1024, 768);
        std::string error;
        ASSERT_TRUE(demo::WriteDemoData(".", &error)) << error;
        ASSERT_TRUE(LHFS::Open("main.dat", 1));
    }
    void TearDown() override
    {
        ui.reset();
        LHFS::Close();
        ResetBitmapRegistryForTesting();
        StopDevice();
    }
    DWORD PixelAfterFrame(int x, int y)
    {
        ClearTarget(0xFF00FF00u);
        ui->Render();
        EndDrawSpritesD3D8();
        UINT w = 0, h = 0;
        const std::vector<DWORD> pixels = ReadBackBuffer(&w, &h);
        return pixels.at(size_t(y) * w + x);
    }

    // Whether the object of the page root shows a label: inside its edges
    // (3 px) it is drawn in more than one flat colour. An item area is a
    // small mark at its slot's top-left corner: the slot is the flat field
    // from there to its outline.
    bool Labelled(TileGfx* root, const char* name)
    {
        Interactive* object = root != nullptr ? root->FindAnyInteractive(name) : nullptr;
        Rect box;
        if (object == nullptr || !object->GetBoundingRect(box))
            return false;
        ClearTarget(0xFF00FF00u);
        ui->Render();
        EndDrawSpritesD3D8();
        UINT w = 0, h = 0;
        const std::vector<DWORD> pixels = ReadBackBuffer(&w, &h);
        auto at = [&](int x, int y) { return pixels.at(size_t(y) * w + x) & 0xFFFFFFu; };
        if (box.right - box.left < 16 || box.bottom - box.top < 16) {
            const int x0 = box.left + 2, y0 = box.top + 2;
            const DWORD field = at(x0, y0);
            int right = x0, bottom = y0;
            while (right + 1 < int(w) && at(right + 1, y0) == field)
                ++right;
            while (bottom + 1 < int(h) && at(x0, bottom + 1) == field)
                ++bottom;
            box = Rect{box.left, box.top, right + 3, bottom + 3};
        }
        std::map<DWORD, int> colours;
        for (int y = box.top + 3; y < box.bottom - 3 && y < int(h); ++y)
            for (int x = box.left + 3; x < box.right - 3 && x < int(w); ++x)
                ++colours[at(x, y)];
        int others = 0, most = 0;
        for (const auto& [colour, count] : colours)
            most = std::max(most, count);
        for (const auto& [colour, count] : colours)
            others += count;
        return others - most >= 8;
    }

    testkit::TempFolder folder{"tm_demohud_drawn_", true};
    std::unique_ptr<UI> ui = std::make_unique<UI>();
};

TEST_F(DemoHudDrawn, TheBeltAndTheOpenedBag)
{
    ASSERT_TRUE(ui->Init(UI::kPriest));
    // The border of belt slot 1 at (302, 598) and a bag cell's inside.
    EXPECT_EQ(PixelAfterFrame(302, 600) & 0xFFFFFFu, 0x8A7350u);
    const DWORD before = PixelAfterFrame(16 + 80 + 20, 40 + 120 + 20);
    EXPECT_EQ(before & 0xFFFFFFu, 0x00FF00u) << "the inventory is closed";
    ui->GetMainPageRoot()->FindByName("invbtns-left_uic", false)->Show();
    EXPECT_NE(PixelAfterFrame(16 + 80 + 20, 40 + 120 + 20) & 0xFFFFFFu, 0x00FF00u) << "a bag cell shows";
}

TEST_F(DemoHudDrawn, ControlsAndFieldsCarryTheirLabels)
{
    ASSERT_TRUE(ui->Init(UI::kPriest));
    TileGfx* hud = ui->GetMainPageRoot();
    ASSERT_NE(hud, nullptr);
    // The tabs of the books and the slots of the paper doll (the right half
    // shows it while the left shows the bag), each with its panel shown alone.
    const struct {
        const char* panel;
        std::vector<const char*> objects;
    } panels[] = {
        {"journal_uic", {"questbook_btn", "notebook_btn", "provebook_btn"}},
        {"ssbook_uic", {"skillbook_bt2"}},
        {"invbtns-left_uic",
         {"#r_#2_mapchar_head_ia", "#r_#2_mapchar_neck_ia", "#r_#2_mapchar_body_ia", "#r_#2_mapchar_hands_ia",
          "#r_#2_mapchar_belt_ia", "#r_#2_mapchar_ring1_ia", "#r_#2_mapchar_ring2_ia", "#r_#2_mapchar_feet_ia",
          "#r_#2_mapchar_quiver_ia"}},
    };
    for (const auto& p : panels) {
        TileGfx* panel = hud->FindByName(p.panel, false);
        ASSERT_NE(panel, nullptr) << p.panel;
        panel->Show();
        for (const char* object : p.objects)
            EXPECT_TRUE(Labelled(hud, object)) << object;
        panel->Hide();
    }
    // The statistics page has a title window for every field.
    for (const char* title : {"stats-skillstable-title_dw", "stats-exp-title_dw", "stats-level-title_dw",
                              "stats-health-title_dw", "stats-stamina-title_dw", "stats-mana-title_dw",
                              "stats-strength-title_dw", "stats-dex-title_dw", "stats-int-title_dw",
                              "stats-const-title_dw", "stats-speed-title_dw", "stats-resfire-title_dw",
                              "stats-resfreeze-title_dw", "stats-reslightning-title_dw", "stats-respoison-title_dw",
                              "stats-resmagic-title_dw", "stats-attack-title_dw", "stats-demage-title_dw",
                              "stats-defense-title_dw", "stats-attrpoints-title_dw", "stats-skillpoints-title_dw"})
        EXPECT_NE(ui->FindDlgWnd(title), nullptr) << title;

    // The new-game pages: the classes, and the portraits' way, back and start.
    ui->SetScreen(UI::kScreenClassSelection);
    for (const char* button : {"newgame-selectplayer-priest_btr", "newgame-selectplayer-paladin_btr",
                               "newgame-selectplayer-thief_btr", "newgame-selectplayer-back_btr"})
        EXPECT_TRUE(Labelled(ui->GetCurrentPageRoot(), button)) << button;
    ui->SetScreen(UI::kScreenAttributes);
    for (const char* button : {"newgame-attribs-prevportrait_btr", "newgame-attribs-nextportrait_btr",
                               "newgame-attribs-mainmenu_btr", "newgame-attribs-startgame_btr"})
        EXPECT_TRUE(Labelled(ui->GetCurrentPageRoot(), button)) << button;
}

} // namespace
