// The demo's HUD pages hold what the item areas, the widgets and the layout
// look up, so that the running demo shows them: laid out for every screen
// size the video options offer, with the panels in the frames the game
// asks about, and their controls labelled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "foundation/Archive/LHFS.h"
#include "render/fonts/D3D8FontW.h"
#include "render/textures/Bitmap.h"
#include "scene/level/LevelGfx.h"
#include "scene/objects/IGfxMan.h"
#include "scene/trees/TileGfx.h"
#include "tests/common/TempFolder.h"
#include "tests/render/RenderFixture.h"
#include "tools/kit/demo/DemoData.h"
#include "ui/UI.h"
#include "ui/windows/UIDlgWndManager.h"

namespace {

const char* const kClassPages[] = {"graphics\\UI\\thief.gfx", "graphics\\UI\\priest.gfx", "graphics\\UI\\paladin.gfx"};

// Whether the node lies under the ancestor (or is it).
bool Under(TileGfx* ancestor, const char* name)
{
    TileGfx* node = ancestor ? ancestor->FindByName(name, false) : nullptr;
    return node != nullptr;
}

TEST(DemoHud, EveryClassPageHoldsTheAreasAndWidgets)
{
    testkit::TempFolder folder("tm_demohud_", true);
    std::string error;
    ASSERT_TRUE(demo::WriteDemoData(".", &error)) << error;
    ASSERT_TRUE(LHFS::Open("main.dat", 1));
    for (const char* page : kClassPages) {
        SCOPED_TRACE(page);
        LevelGfx scene(page);
        ASSERT_NE(scene.root, nullptr);
        TileGfx* belt = scene.root->FindByName("unislots_uic", false);
        ASSERT_NE(belt, nullptr);
        EXPECT_TRUE(belt->IsShown());
        for (const char* name : {"unislot1_ia", "unislot10_ia", "#l_#2_mapchar_head_ia", "#l_#2_mapchar_shield_ia",
                                 "#x7_#y5_#l_#2_bag_ia", "#x0_#y0_#r_#2_bag_ia", "cashcounterbagleft_dw",
                                 "cashcounterbagright_dw", "stats-goodevil-shaft_lct", "stats-goodevil-rider_lct"})
            EXPECT_NE(scene.root->FindAnyInteractive(name), nullptr) << name;
        for (const char* panel : {"invbtns-left_uic", "mapchardt-left_uic", "mapcharq3dt-right_uic", "bag4dt-left_uic",
                                  "bag1dt-right_uic", "shop5dt_uic", "chest1dt_uic"})
            EXPECT_NE(scene.root->FindByName(panel, false), nullptr) << panel;

        // The panels the game asks about lie in the frames it asks about:
        // the inventory's frame holds the inventory, the statistics and the
        // trade pages (so that "framebtns_uic" is active while one of them
        // is shown) but no book (the rules take that frame for the
        // inventory's); the books lie beside it in the centred frame; the
        // weapon sets lie in the paper doll (so that showing a set keeps
        // the doll), and the item-info box is centred with its own node.
        TileGfx* frame = scene.root->FindByName("frame_uic", false);
        TileGfx* panels = frame ? frame->FindByName("framebtns_uic", false) : nullptr;
        ASSERT_NE(panels, nullptr);
        for (const char* panel : {"invbtns-left_uic", "stats_uic", "shoppingbg_uic", "chestbg_uic"})
            EXPECT_TRUE(Under(panels, panel)) << panel;
        for (const char* panel : {"journal_uic", "ssbook_uic"}) {
            EXPECT_TRUE(Under(frame, panel)) << panel;
            EXPECT_FALSE(Under(panels, panel)) << panel;
        }
        for (const char* side : {"left", "right"})
            for (const char* set : {"q1", "q2", "q3"}) {
                const std::string doll = std::string("mapchardt-") + side + "_uic";
                EXPECT_TRUE(Under(scene.root->FindByName(doll.c_str(), false),
                                  (std::string("mapchar") + set + "dt-" + side + "_uic").c_str()))
                    << doll << " " << set;
            }
        EXPECT_TRUE(Under(scene.root->FindByName("iteminfobox_uic", false), "iteminfoboxdt_uic"));

        // The inventory's tabs, and the spell book's school tabs in the book.
        for (const char* tab : {"lmapchar_btn", "lbag1_btn", "lbag4_btn", "rmapchar_btn", "rbag1_btn", "rbag4_btn",
                                "lqweapon3_btn", "rdropitem_bt2"})
            EXPECT_NE(panels->FindAnyInteractive(tab), nullptr) << tab;
        TileGfx* book = frame->FindByName("ssbook_uic", false);
        ASSERT_NE(book, nullptr);
        for (const char* tab : {"fire_btn", "earth_btn", "air_btn", "water_btn", "body_btn", "magic_btn", "human_btn",
                                "skillbook_bt2"})
            EXPECT_NE(book->FindAnyInteractive(tab), nullptr) << tab;
    }
    for (int i = 0; i < 14; ++i) {
        const char* const files[] = {"default_pri", "dialog_pri", "fight_pri", "pick_pri", "stairs_pri",
                                     "kradeni", "open_pri", "push_pri", "drop_pri", "oprava",
                                     "kzasah", "prozreni_pri", "identifikace_pri", "zlodejstvi_pri"};
        Animation cursor((std::string("graphics\\UI\\cursor\\") + files[i] + ".ani").c_str());
        EXPECT_GE(cursor.GetFrameCount(), 2) << files[i];
    }
    for (const char* level : {"village", "hillbrandt"}) {
        LevelGfx map((std::string("Graphics\\UI\\automap\\") + level + ".GFX").c_str());
        ASSERT_NE(map.root, nullptr) << level;
        EXPECT_GE(map.root->sprites.count, 2) << level;
        EXPECT_EQ(map.root->width, demo::kDemoLevelMapWidth) << level;
        EXPECT_EQ(map.root->height, demo::kDemoLevelMapHeight) << level;
    }
    LHFS::Close();
}

// ---- the demo's HUD page in the UI ----------------------------------------------------------------

// The demo data, written once for the suites below.
class DemoHudData {
public:
    static void Write()
    {
        if (folder)
            return;
        folder = std::make_unique<testkit::TempFolder>("tm_demohud_data_");
        std::string error;
        ASSERT_TRUE(demo::WriteDemoData(folder->path, &error)) << error;
    }
    // The data folder becomes the game folder (loose files are read only
    // inside it) and its archive is mounted.
    static void Enter()
    {
        std::error_code error;
        previous = std::filesystem::current_path(error);
        std::filesystem::current_path(folder->path, error);
        ASSERT_FALSE(error) << folder->path;
        ASSERT_TRUE(LHFS::Open("main.dat", 1));
    }
    static void Leave()
    {
        LHFS::Close();
        std::error_code ignored;
        std::filesystem::current_path(previous, ignored);
    }
    inline static std::unique_ptr<testkit::TempFolder> folder; // removed when the program ends
    inline static std::filesystem::path previous;
};

class DemoHudFixture : public testing_render::RenderFixture {
protected:
    static void SetUpTestSuite() { DemoHudData::Write(); }
    void SetUp() override
    {
        Restart(1024, 768);
        DemoHudData::Enter();
    }
    void TearDown() override
    {
        ui.reset();
        DemoHudData::Leave();
        ResetBitmapRegistryForTesting();
        StopDevice();
    }
    // A new UI on a device of that size.
    void Init(UINT width, UINT height)
    {
        ui.reset();
        Restart(width, height);
        ui = std::make_unique<UI>();
        ASSERT_TRUE(ui->Init(UI::kPriest));
    }
    void Restart(UINT width, UINT height)
    {
        if (rec && width == deviceWidth && height == deviceHeight)
            return;
        ResetBitmapRegistryForTesting();
        StopDevice();
        StartDevice(width, height);
        deviceWidth = width, deviceHeight = height;
    }
    TileGfx* Root() { return ui->GetMainPageRoot(); }
    Interactive* Object(const char* name) { return Root()->FindAnyInteractive(name); }
    std::string State(const char* name)
    {
        Interactive* object = Object(name);
        const char* state = object ? object->GetState() : nullptr;
        return state ? state : "-";
    }
    DWORD PixelAfterFrame(int x, int y)
    {
        const std::vector<DWORD> pixels = Frame();
        return pixels.at(size_t(y) * g_BackBufferDesc.Width + x);
    }
    std::vector<DWORD> Frame()
    {
        ClearTarget(0xFF00FF00u);
        ui->Render();
        EndDrawSpritesD3D8();
        UINT w = 0, h = 0;
        return ReadBackBuffer(&w, &h);
    }

    std::unique_ptr<UI> ui;
    UINT deviceWidth = 0, deviceHeight = 0;
};

// Every object of a tree with its place, by name (nodes and the anchoring
// objects, which have no kind, left out).
class PlaceCollector : public InteractivesVisitor {
public:
    bool Visit(Interactive* object, void* owner) override
    {
        const char* name = object ? object->GetName() : nullptr;
        Rect box = Rect::Empty();
        if (owner && name && !std::string(name).ends_with("_align") && object->GetBoundingRect(box) && box.IsValid())
            places.emplace_back(name, box);
        return true;
    }
    std::vector<std::pair<std::string, Rect>> places;
};

std::vector<std::pair<std::string, Rect>> PlacesIn(TileGfx* tree, bool recursive = true)
{
    PlaceCollector collector;
    if (tree)
        tree->EnumerateInteractives(collector, recursive, 0);
    return collector.places;
}

bool Overlap(const Rect& a, const Rect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::string Text(const Rect& r)
{
    char text[64];
    std::snprintf(text, sizeof text, "(%d, %d, %d, %d)", r.left, r.top, r.right, r.bottom);
    return text;
}

// The player's portrait: its 60 x 80 picture centred on (39, 53) of the
// screen, under the main page.
constexpr Rect kPortrait{9, 13, 69, 93};

struct ScreenSize {
    UINT width, height;
};
// The sizes of the video options' list (the smallest it offers is 800 x 600).
const ScreenSize kScreenSizes[] = {{800, 600},   {1024, 768}, {1152, 864},  {1280, 720},
                                   {1280, 1024}, {1600, 900}, {1920, 1080}};

class DemoHudLayout : public DemoHudFixture {
protected:
    // Everything of the page on the screen; the panels clear the bar, the
    // belt and the portrait; the bar's and the belt's objects clear each
    // other.
    void ExpectLaidOut(UINT width, UINT height)
    {
        const Rect screen{0, 0, int(width), int(height)};
        TileGfx* root = Root();
        ASSERT_NE(root, nullptr);
        for (const auto& [name, box] : PlacesIn(root))
            EXPECT_TRUE(screen.Contains(box.left, box.top) && box.right <= screen.right && box.bottom <= screen.bottom)
                << name << " at " << Text(box) << " is off the screen";
        for (UIScrollBar* bar : ui->dialogWindows.scrollBars)
            if (bar->window) {
                const Rect& box = bar->window->window.windowRect;
                EXPECT_TRUE(box.left >= 0 && box.top >= 0 && box.right <= screen.right && box.bottom <= screen.bottom)
                    << "a scrolled window at " << Text(box);
            }
        for (UIDlgWndWithoutScrollBar* window : ui->dialogWindows.windows) {
            const Rect& box = window->window.windowRect;
            EXPECT_TRUE(box.left >= 0 && box.top >= 0 && box.right <= screen.right && box.bottom <= screen.bottom)
                << (window->object ? window->object->GetName() : "a window") << " at " << Text(box);
        }

        TileGfx* main = root->FindByName("main_uic", false);
        TileGfx* belt = root->FindByName("unislots_uic", false);
        ASSERT_NE(main, nullptr);
        const auto bar = PlacesIn(main, false);
        const auto slots = PlacesIn(belt, false);
        ASSERT_GE(bar.size(), 12u);
        ASSERT_EQ(slots.size(), 10u);
        std::vector<std::pair<std::string, Rect>> fixed = bar;
        fixed.insert(fixed.end(), slots.begin(), slots.end());
        fixed.emplace_back("the portrait", kPortrait);
        for (const char* panel : {"frame_uic", "iteminfobox_uic", "dialogbox_uic"})
            for (const auto& [name, box] : PlacesIn(root->FindByName(panel, false)))
                for (const auto& [other, place] : fixed)
                    EXPECT_FALSE(Overlap(box, place)) << name << " at " << Text(box) << " covers " << other << " at "
                                                      << Text(place);
        for (size_t i = 0; i < fixed.size(); ++i)
            for (size_t j = i + 1; j < fixed.size(); ++j) {
                const bool scrollBarParts = fixed[i].first.starts_with("consoleinfobox") &&
                                            fixed[j].first.starts_with("consoleinfobox");
                if (!scrollBarParts) {
                    EXPECT_FALSE(Overlap(fixed[i].second, fixed[j].second))
                        << fixed[i].first << " at " << Text(fixed[i].second) << " and " << fixed[j].first << " at "
                        << Text(fixed[j].second);
                }
            }
    }
};

TEST_F(DemoHudLayout, EveryScreenSizeHoldsTheWholeHud)
{
    for (const ScreenSize& size : kScreenSizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        Init(size.width, size.height);
        ExpectLaidOut(size.width, size.height);
    }
}

TEST_F(DemoHudLayout, ANewScreenSizeLaysThePageOutAsAFreshStart)
{
    // The page laid out at the start, and after a change of display mode
    // (from the design size and from another mode), places every object alike.
    for (const ScreenSize& size : {ScreenSize{800, 600}, ScreenSize{1280, 1024}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        Init(size.width, size.height);
        std::map<std::string, std::string> fresh;
        for (const auto& [name, box] : PlacesIn(Root()))
            fresh[name] = Text(box);
        Init(1024, 768);
        for (const ScreenSize& step : {ScreenSize{1280, 720}, size}) {
            g_BackBufferDesc.Width = step.width, g_BackBufferDesc.Height = step.height;
            ui->UpdateScreenSize();
        }
        ExpectLaidOut(size.width, size.height);
        for (const auto& [name, box] : PlacesIn(Root()))
            EXPECT_EQ(Text(box), fresh[name]) << name;
    }
}

// ---- the panels and their tabs ----------------------------------------------------------------------

class DemoHudPanels : public DemoHudFixture {
protected:
    void SetUp() override
    {
        DemoHudFixture::SetUp();
        Init(1024, 768);
    }
    // A change by program: the game is not asked.
    bool Set(const char* name, const char* state) { return ui->SetButtonState(Object(name), state, 0, false); }
    bool Active(const char* panel) { return ui->IsComponentActive(panel); }
};

TEST_F(DemoHudPanels, TheFramesAreActiveWhileTheirPanelsAreShown)
{
    for (const char* panel : {"invbtns-left_uic", "journal_uic", "ssbook_uic", "stats_uic"}) {
        SCOPED_TRACE(panel);
        const bool book = std::string(panel) == "journal_uic" || std::string(panel) == "ssbook_uic";
        ui->ActivateComponent(panel);
        EXPECT_TRUE(Active(panel));
        EXPECT_EQ(Active("framebtns_uic"), !book) << "the inventory's frame shows with its own panels alone";
        EXPECT_TRUE(ui->IsPointInFrame(500, 300));
        ui->ActivateComponent("main_uic");
        EXPECT_FALSE(Active(panel));
        EXPECT_FALSE(Active("framebtns_uic"));
    }
    ui->ActivateComponent("iteminfoboxdt_uic");
    EXPECT_TRUE(Active("iteminfoboxdt_uic"));
    EXPECT_FALSE(Active("framebtns_uic"));
    EXPECT_FALSE(ui->IsPointInFrame(500, 700)) << "the bar is outside the frame";
}

TEST_F(DemoHudPanels, TheInventoryTabsSwitchTheHalves)
{
    ui->ActivateComponent("invbtns-left_uic");
    EXPECT_EQ(State("lmapchar_btn"), "lock");
    EXPECT_EQ(State("rbag1_btn"), "lock");
    EXPECT_EQ(State("rmapchar_btn"), "unuse");
    EXPECT_TRUE(Active("mapcharq1dt-left_uic"));
    EXPECT_TRUE(Active("mapchardt-left_uic")) << "the paper doll stays with its weapon set";
    EXPECT_TRUE(Active("bag1dt-right_uic"));

    EXPECT_TRUE(Set("lbag2_btn", "lock"));
    EXPECT_TRUE(Active("bag2dt-left_uic"));
    EXPECT_FALSE(Active("mapchardt-left_uic"));
    EXPECT_EQ(State("rbag2_btn"), "unuse") << "the other half may not show the same bag";
    EXPECT_TRUE(Active("bag1dt-right_uic"));

    EXPECT_TRUE(Set("lmapchar_btn", "lock"));
    EXPECT_TRUE(Active("mapcharq1dt-left_uic"));
    EXPECT_TRUE(Set("lqweapon3_btn", "lock"));
    EXPECT_EQ(State("rqweapon3_btn"), "lock");
    EXPECT_TRUE(Active("mapcharq3dt-left_uic"));
    EXPECT_FALSE(Active("mapcharq1dt-left_uic"));
    EXPECT_TRUE(Active("mapchardt-left_uic")) << "the paper doll stays with its weapon set";

    EXPECT_TRUE(Set("rbag3_btn", "lock"));
    EXPECT_TRUE(Active("bag3dt-right_uic"));
    EXPECT_TRUE(Active("mapchardt-left_uic"));
    EXPECT_TRUE(Active("invbtns-left_uic"));

    // The shop shows the right half's bag beside its own pages.
    ui->ActivateComponent("shoppingbg_uic");
    EXPECT_TRUE(Active("shop1dt_uic"));
    EXPECT_TRUE(Active("bag3dt-right_uic"));
    EXPECT_FALSE(Active("mapchardt-left_uic"));
    EXPECT_FALSE(ui->HitTestObject("lbag1_btn", 258 + 30, 136 + 14, true, false)) << "the left tabs are hidden";
    EXPECT_TRUE(ui->HitTestObject("shop2_btn", 184 + 4 + 52 + 20, 136 + 14, true, false));
}

TEST_F(DemoHudPanels, TheSpellBookShowsItsSchoolTabs)
{
    ui->ActivateComponent("ssbook_uic");
    EXPECT_EQ(State("fire_btn"), "lock");
    for (const char* tab : {"fire_btn", "earth_btn", "air_btn", "water_btn", "body_btn", "magic_btn", "human_btn",
                            "skillbook_bt2"}) {
        Rect box = Rect::Empty();
        ASSERT_TRUE(Object(tab)->GetBoundingRect(box)) << tab;
        EXPECT_TRUE(ui->HitTestObject(tab, (box.left + box.right) / 2, (box.top + box.bottom) / 2, true, false))
            << tab << " is shown where it lies";
    }
    EXPECT_TRUE(ui->SetButtonState(Object("water_btn"), "lock", 0, false));
    EXPECT_EQ(State("water_btn"), "lock");
    EXPECT_EQ(State("fire_btn"), "normal");
}

// ---- drawn --------------------------------------------------------------------------------------------

// With the game's fonts, so that the text windows write.
class DemoHudDrawn : public DemoHudFixture {
protected:
    void SetUp() override
    {
        DemoHudFixture::SetUp();
        for (const char* font : {"nosferatu", "nosferatus"})
            Application::LoadFontW((std::string("local\\fnt\\") + font + ".bfi").c_str(),
                                   (std::string("local\\fnt\\") + font + ".bmp").c_str());
    }
    void TearDown() override
    {
        DeleteAllFontsW();
        DemoHudFixture::TearDown();
    }
};

TEST_F(DemoHudDrawn, TheBeltAndTheOpenedBag)
{
    Init(1024, 768);
    // The border of belt slot 1 along the top, and a left bag cell's inside.
    EXPECT_EQ(PixelAfterFrame(620, 10) & 0xFFFFFFu, 0x8A7350u);
    const DWORD before = PixelAfterFrame(184 + 18 + 20, 200 + 16 + 20);
    EXPECT_EQ(before & 0xFFFFFFu, 0x00FF00u) << "the inventory is closed";
    ui->ActivateComponent("invbtns-left_uic");
    ASSERT_TRUE(ui->SetButtonState(Object("lbag1_btn"), "lock", 0, false));
    EXPECT_NE(PixelAfterFrame(184 + 18 + 20, 200 + 16 + 20) & 0xFFFFFFu, 0x00FF00u) << "a bag cell shows";
}

TEST_F(DemoHudDrawn, TheShopModesShowTheirWholeLabels)
{
    Init(1024, 768);
    ui->ActivateComponent("shoppingbg_uic");
    const std::vector<DWORD> pixels = Frame();
    auto at = [&](int x, int y) { return pixels.at(size_t(y) * g_BackBufferDesc.Width + size_t(x)) & 0xFFFFFFu; };
    for (const char* mode : {"shopbuy_bt2", "shopsell_bt2", "shopidentify_bt2", "shoprepair_bt2", "shopsteal_bt2",
                             "shopexit_bt2"}) {
        SCOPED_TRACE(mode);
        Rect box = Rect::Empty();
        ASSERT_TRUE(Object(mode)->GetBoundingRect(box));
        // Inside the face's 2-pixel border, the two columns along each side
        // show the face's fill alone: a label that does not fit reaches them.
        const DWORD fill = at(box.left + 2, box.top + 2);
        int touched = 0;
        for (int y = box.top + 2; y < box.bottom - 2; ++y)
            for (int x : {box.left + 2, box.left + 3, box.right - 4, box.right - 3})
                touched += at(x, y) != fill;
        EXPECT_EQ(touched, 0) << "the label at " << box.left << "," << box.top << " - " << box.right << ","
                              << box.bottom << " is cut";
    }
}

TEST_F(DemoHudDrawn, TheMoneyCountersShowTheirAmount)
{
    Init(1024, 768);
    // Both halves show a bag: bag 2 on the left, bag 1 on the right.
    ui->ActivateComponent("invbtns-left_uic");
    ASSERT_TRUE(ui->SetButtonState(Object("lbag2_btn"), "lock", 0, false));
    for (const char* counter : {"cashcounterbagleft_dw", "cashcounterbagright_dw"}) {
        SCOPED_TRACE(counter);
        Rect box = Rect::Empty();
        ASSERT_TRUE(Object(counter)->GetBoundingRect(box));
        auto brightInBox = [&](int amount) {
            ui->UpdateMoneyCounters(amount);
            const std::vector<DWORD> pixels = Frame();
            int bright = 0;
            for (int y = box.top - 4; y < box.bottom; ++y)
                for (int x = box.left; x < box.right; ++x) {
                    const DWORD p = pixels.at(size_t(y) * g_BackBufferDesc.Width + size_t(x));
                    bright += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) > 3 * 0x90;
                }
            return bright;
        };
        const int empty = brightInBox(0);
        EXPECT_GT(brightInBox(88888888), empty + 100) << "the digits show over the counter's box";
    }
}

// Whether the object of the page root shows a label: inside its edges (3 px)
// it is drawn in more than one flat colour. An item area is a small mark at
// its slot's top-left corner: the slot is the outline that runs from there.
bool Labelled(const std::vector<DWORD>& pixels, UINT w, UINT h, TileGfx* root, const char* name)
{
    Interactive* object = root != nullptr ? root->FindAnyInteractive(name) : nullptr;
    Rect box;
    if (object == nullptr || !object->GetBoundingRect(box))
        return false;
    auto at = [&](int x, int y) { return pixels.at(size_t(y) * w + x) & 0xFFFFFFu; };
    if (box.right - box.left < 16 || box.bottom - box.top < 16) {
        // The slot's outline runs right and down from the mark's corner.
        const DWORD outline = at(box.left, box.top);
        int right = box.left, bottom = box.top;
        while (right + 1 < int(w) && at(right + 1, box.top) == outline)
            ++right;
        while (bottom + 1 < int(h) && at(box.left, bottom + 1) == outline)
            ++bottom;
        box = Rect{box.left, box.top, right + 1, bottom + 1};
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

TEST_F(DemoHudDrawn, ControlsAndFieldsCarryTheirLabels)
{
    // The tabs of the books and the slots of the paper doll, each with its
    // panel shown alone.
    const struct {
        const char* panel;
        std::vector<const char*> objects;
    } panels[] = {
        {"journal_uic", {"questbook_btn", "notebook_btn", "provebook_btn"}},
        {"ssbook_uic", {"skillbook_bt2"}},
        {"iteminfoboxdt_uic", {"itemdestroy_btr"}},
        {"invbtns-left_uic",
         {"#l_#2_mapchar_head_ia", "#l_#2_mapchar_neck_ia", "#l_#2_mapchar_body_ia", "#l_#2_mapchar_hands_ia",
          "#l_#2_mapchar_belt_ia", "#l_#2_mapchar_ring1_ia", "#l_#2_mapchar_ring2_ia", "#l_#2_mapchar_feet_ia",
          "#l_#2_mapchar_quiver_ia", "#l_#2_mapchar_weapons_ia", "#l_#2_mapchar_shield_ia"}},
    };
    for (const auto& p : panels) {
        Init(1024, 768);
        ui->ActivateComponent(p.panel);
        const std::vector<DWORD> pixels = Frame();
        for (const char* object : p.objects)
            EXPECT_TRUE(Labelled(pixels, g_BackBufferDesc.Width, g_BackBufferDesc.Height, Root(), object))
                << p.panel << ": " << object;
    }
    // The good/evil slider of the statistics page says what it shows: words
    // in the bands over and under its shaft, bright on the dark panel.
    Init(1024, 768);
    ui->ActivateComponent("stats_uic");
    {
        const std::vector<DWORD> pixels = Frame();
        Rect shaft = Rect::Empty();
        ASSERT_TRUE(Object("stats-goodevil-shaft_lct")->GetBoundingRect(shaft));
        int bright = 0;
        for (int y = shaft.top - 28; y < shaft.bottom + 28; ++y)
            for (int x = shaft.left; x < shaft.right; ++x) {
                if (y >= shaft.top - 8 && y < shaft.bottom + 8)
                    continue; // the shaft and its rider
                const DWORD p = pixels.at(size_t(y) * g_BackBufferDesc.Width + size_t(x));
                bright += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) > 3 * 0x90;
            }
        EXPECT_GE(bright, 40) << "the slider is labelled";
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
    auto labelled = [&](const char* button) {
        const std::vector<DWORD> pixels = Frame();
        return Labelled(pixels, g_BackBufferDesc.Width, g_BackBufferDesc.Height, ui->GetCurrentPageRoot(), button);
    };
    ui->SetScreen(UI::kScreenClassSelection);
    for (const char* button : {"newgame-selectplayer-priest_btr", "newgame-selectplayer-paladin_btr",
                               "newgame-selectplayer-thief_btr", "newgame-selectplayer-back_btr"})
        EXPECT_TRUE(labelled(button)) << button;
    ui->SetScreen(UI::kScreenAttributes);
    for (const char* button : {"newgame-attribs-prevportrait_btr", "newgame-attribs-nextportrait_btr",
                               "newgame-attribs-mainmenu_btr", "newgame-attribs-startgame_btr"})
        EXPECT_TRUE(labelled(button)) << button;
}

} // namespace
