// The HUD widgets: bars, the good/evil indicator, the portraits with their
// frames and blood, and the layout of the main page for other screen sizes
// with the conversion of mouse points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/device/D3DFramework.h"
#include "render/textures/Bitmap.h"
#include "scene/GfxIni.h"
#include "tests/common/TempFolder.h"
#include "tests/scene/KitBitmaps.h"
#include "tests/ui/UIKit.h"
#include "tools/kit/scene/AniWriter.h"
#include "ui/hud/UIPortraits.h"

namespace {

// An object that records the commands it is given.
class CommandRecorder : public Interactive {
public:
    void Update() override {}
    bool HitTest(int, int, bool) override { return false; }
    int DoCommand(int command, int a, int b) override
    {
        // Each command is kept as a triple in the order it was given, so a test can compare the
        // whole sequence and not just the last call.
        commands.push_back({command, a, b});
        return 0;
    }
    int GetAutomatState(int) override { return -1; }
    bool SetEventCallback(void (*)(int, const void*), void*) override { return false; }
    std::vector<std::vector<int>> commands;
};

using Commands = std::vector<std::vector<int>>;

// Each case builds a bar on its own recorder, then checks both the command sent and the value
// kept. Range and kind are separate matters: a percentage outside 0 to 100 changes neither, while
// kind 8 at 50 sends nothing but still stores 50.
TEST(UIHudBars, KindsClipTheirSideByThePercentage)
{
    struct Case {
        int kind;
        float percent;
        Commands sent;
    };
    // The two arguments are the whole percent and the rest in thousandths, so 37.25 becomes 37 and
    // 250. Kinds 4 and 7 send what is left to 100 instead: 30 becomes 70 and 0, and 99.5 becomes 0
    // and 500.
    const Case cases[] = {
        {3, 37.25f, {{26, 37, 250}}}, {4, 30.0f, {{29, 70, 0}}},   {0, 12.5f, {{28, 12, 500}}},
        {1, 100.0f, {{29, 100, 0}}},  {2, 0.0f, {{27, 0, 0}}},     {7, 99.5f, {{27, 0, 500}}},
        {3, 100.5f, {}},              {3, -0.5f, {}},              {8, 50.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CommandRecorder bar;
        UIProgressBar progress(&bar, c.kind);
        EXPECT_EQ(bar.commands, (Commands{{25, 0, 0}})) << "the sprites are prepared for clipping";
        // The value before the call is what a refused percentage must leave in place. The recorder
        // is emptied next, so the constructor's command 25 is not counted among those sent by
        // SetValue.
        const float before = progress.value;
        bar.commands.clear();
        progress.SetValue(c.percent);
        EXPECT_EQ(bar.commands, c.sent);
        // Both ends belong to the range, as the cases with exactly 0 and 100 show.
        const bool inRange = c.percent >= 0.0f && c.percent <= 100.0f;
        EXPECT_EQ(progress.value, inRange ? c.percent : before);
    }
    UIProgressBar none(nullptr, 3);
    none.SetValue(20.0f);
    EXPECT_EQ(none.value, 100.0f) << "without an object nothing is kept";
}

TEST(UIHudBars, TheUIsBarsAndTheirRefresh)
{
    UI ui;
    ui.SetHealthBar(50.0f); // no bars: nothing happens
    CommandRecorder health, mana, stamina;
    ui.healthBar = new UIProgressBar(&health, 3);
    ui.manaBar = new UIProgressBar(&mana, 3);
    ui.staminaBar = new UIProgressBar(&stamina, 3);
    ui.SetHealthBar(25.0f);
    ui.SetManaBar(60.0f);
    ui.SetStaminaBar(80.0f);
    // Only the last command is compared, because the constructor has already put its own command
    // 25 in the list.
    EXPECT_EQ(health.commands.back(), (std::vector<int>{26, 25, 0}));
    EXPECT_EQ(mana.commands.back(), (std::vector<int>{26, 60, 0}));
    EXPECT_EQ(stamina.commands.back(), (std::vector<int>{26, 80, 0}));
    health.commands.clear();
    // Refresh sends the stored percentage again without being given one, so the 25 set earlier
    // reappears as the only command after the list was emptied.
    ui.healthBar->Refresh();
    EXPECT_EQ(health.commands, (Commands{{26, 25, 0}}));
    // The recorders are declared after the UI and so are destroyed before it. Deleting the bars
    // here and setting the pointers to null leaves the UI's destructor no bar that still refers to
    // a recorder that is gone.
    for (UIProgressBar** bar : {&ui.healthBar, &ui.manaBar, &ui.staminaBar}) {
        delete *bar;
        *bar = nullptr;
    }
}

// The rider's left edge runs from the shaft's left edge to the point where the right edges meet.
// With a shaft 200 wide at 150 and a rider 20 wide there are 180 pixels of travel, so 0.25 gives
// 150 + 45 = 195.
TEST(UIHudIndicator, TheRiderTravelsAlongTheShaft)
{
    UI ui;
    EXPECT_FALSE(ui.SetGoodEvilIndicator(0.5f)) << "no main page";
    uikit::PageBuilder page;
    TileGfx* stats = page.Node("stats_uic", 100, 100, 400, 100);
    page.Button("stats-goodevil-shaft_lct", 150, 150, 200, 10, stats);
    IGfxMan* rider = page.Button("STATS-goodevil-rider_lct", 170, 145, 20, 20, stats);
    ui.mainPage = page.Release();
    auto riderLeft = [&] {
        Rect box = Rect::Empty();
        // A lambda that returns a value can't use the ASSERT macros, which return void. On failure
        // the box stays empty and the test goes on.
        EXPECT_TRUE(rider->GetBoundingRect(box));
        return box.left;
    };
    struct Case {
        float fraction;
        bool ok;
        int left;
    };
    // The order matters: the last two fractions are refused, and the expected 195 is where the
    // 0.25 case before them left the rider.
    const Case cases[] = {{0.5f, true, 240}, {1.0f, true, 330}, {0.0f, true, 150}, {0.25f, true, 195},
                          {1.01f, false, 195}, {-0.1f, false, 195}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        EXPECT_EQ(ui.SetGoodEvilIndicator(c.fraction), c.ok);
        EXPECT_EQ(riderLeft(), c.left);
    }
}

// Portraits loaded from animation files in a folder of their own.
class UIHudPortraits : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetGfxSettingsForTesting();
        g_GfxSettings.TimeBiasAnimationsOnLoad = false;
        // The animation files written below name their pictures, and these registered bitmaps
        // carry the same names and sizes. A frame is written for one player class only, and the
        // failure cases in the tests depend on the others having none.
        RegisterBitmap(new scenekit::FakeBitmap("face.tga", 60, 80));
        RegisterBitmap(new scenekit::FakeBitmap("blood.tga", 50, 70));
        RegisterBitmap(new scenekit::FakeBitmap("frame.tga", 90, 100));
        Write("face.ani", "face.tga", 60, 80);
        Write("graphics/ui/portraits/npc_blood.ani", "blood.tga", 50, 70);
        Write("graphics/ui/portraits/knez_ui_npc-cell.ani", "frame.tga", 90, 100);
    }
    void TearDown() override { ResetBitmapRegistryForTesting(); }

    void Write(const std::string& path, const std::string& picture, int w, int h)
    {
        // The size is set on every frame as well as on the animation, because the expected boxes
        // in the tests are worked out from it.
        kit::AniDesc ani = kit::LoopAni({picture}, 100);
        for (kit::AniFrame& f : ani.frames)
            f.width = w, f.height = h;
        ani.width = w, ani.height = h;
        // The directory is made relative to the working directory. A bare name such as "face.ani"
        // has an empty parent path, so "." is used in its place.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path().empty()
                                                ? std::filesystem::path(".")
                                                : std::filesystem::path(path).parent_path());
        // A failed ASSERT leaves only this helper, not SetUp, but the framework then skips the
        // test body because a fatal failure was recorded.
        ASSERT_TRUE(folder.Write(path, kit::PackedAni(ani)));
    }
    static Rect Box(Animation* animation)
    {
        Rect box = Rect::Empty();
        // A null animation fails the expectation before it is dereferenced, and the caller gets
        // the empty box.
        EXPECT_TRUE(animation && animation->GetBoundingRect(box));
        return box;
    }

    testkit::TempFolder folder{"tm_portraits_", true};
};

TEST_F(UIHudPortraits, PlacementFramesAndFailures)
{
    UIPortrait own;
    ASSERT_TRUE(own.Load("face.ani", 0, 2));
    ASSERT_EQ(own.GetAnimationCount(), 1);
    // The picture is 60 x 80, so its left edge is 39 - 30 = 9 and its top is 53 - 40 = 13.
    EXPECT_EQ(Box(own.GetAnimation(0)), (Rect{9, 13, 69, 93})) << "centred on (39, 53)";
    EXPECT_FALSE(own.SetBloodLevel(50.0f)) << "the own picture has no blood";

    UIPortrait cell;
    ASSERT_TRUE(cell.Load("face.ani", 1, 1));
    ASSERT_EQ(cell.GetAnimationCount(), 3) << "picture, blood, frame";
    EXPECT_EQ(cell.blood, cell.GetAnimation(1));
    // Everything centred on the 90 x 100 frame at (0, 0).
    EXPECT_EQ(Box(cell.GetAnimation(0)), (Rect{15, 10, 75, 90}));
    // The blood is 50 x 70, which leaves (90 - 50) / 2 = 20 at the sides and (100 - 70) / 2 = 15
    // above and below.
    EXPECT_EQ(Box(cell.GetAnimation(1)), (Rect{20, 15, 70, 85}));
    EXPECT_EQ(Box(cell.GetAnimation(2)), (Rect{0, 0, 90, 100}));

    struct Case {
        const char* path;
        int kind, playerClass;
    };
    // These are a missing picture, two classes without a frame file, and kind 2 with a class that
    // loads as kind 1. In the last three the picture itself exists, so a load that fails later
    // must also leave nothing behind.
    const Case failures[] = {{"none.ani", 0, 1}, {"face.ani", 1, 3}, {"face.ani", 2, 1}, {"face.ani", 1, 0}};
    for (const Case& c : failures) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.kind) + " " + std::to_string(c.playerClass));
        UIPortrait portrait;
        EXPECT_FALSE(portrait.Load(c.path, c.kind, c.playerClass));
        EXPECT_EQ(portrait.GetAnimationCount(), 0) << "left empty";
        EXPECT_EQ(portrait.blood, nullptr);
    }
}

TEST_F(UIHudPortraits, TheListMakesUIPortraitsAndDrawsThem)
{
    UI ui;
    Portrait* portrait = ui.portraits.Add("face.ani", PortraitList::kPartyPortrait, UI::kPriest);
    ASSERT_NE(portrait, nullptr);
    EXPECT_EQ(portrait->GetAnimationCount(), 3);
    EXPECT_EQ(ui.portraits.Add("face.ani", PortraitList::kPartyPortrait, UI::kThief), nullptr)
        << "the thief's frame is missing here";
    // A portrait is placed when the list is next looked at.
    ui.portraits.LayoutIfDue();
    // The first point is the middle of the 90 x 100 frame once it stands at x = 110. The second
    // lies inside the frame where Load put it, at (0, 0), so missing it shows that the portrait
    // has moved.
    EXPECT_TRUE(HitTestAnimations(*portrait, 110 + 45, 50, 0));
    EXPECT_FALSE(HitTestAnimations(*portrait, 10, 50, 0));
    ui.portraits.Draw();
}

// The main page laid out for other back-buffer sizes.
class UIHudLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        uikit::PageBuilder page;
        TileGfx* slots = page.Node("unislots_uic", 0, 0, 1024, 768);
        frame = page.Node("main_uic", 0, 640, 1024, 128, slots);
        corner = page.Button("corner_what(100,100)_where(100,100)_align", 1000, 740, 24, 28, frame);
        plain = page.Button("plain_btn", 10, 650, 20, 20, frame);
        slotSprite = new Animation;
        auto* sprite = new Sprite(100);
        auto* bitmap = new scenekit::FakeBitmap("slot", 10, 10);
        sprite->SetBitmap(bitmap);
        // The test gives up its own reference once the sprite has the bitmap.
        bitmap->Release();
        slotSprite->AddSprite(sprite);
        slotSprite->SetPos(900, 700);
        slots->AddSprite(slotSprite);
        for (const char* name : {"iteminfobox_uic", "dialogbox_uic", "frame_uic"})
            page.Node(name, 300, 200, 100, 100);
        ui.mainPage = page.Release();
        // UpdateScreenSize compares the back buffer with this recorded size. Setting both to 1024
        // x 768 makes the page count as already laid out, so later moves are measured from here.
        ui.laidOutWidth = 1024, ui.laidOutHeight = 768;
        SetBackBuffer(1024, 768);
    }
    void TearDown() override { ResetD3DFrameworkStateForTesting(); }
    static void SetBackBuffer(uint32_t w, uint32_t h)
    {
        g_BackBufferDesc.Width = w, g_BackBufferDesc.Height = h;
    }
    static Rect Box(Interactive* object)
    {
        Rect box = Rect::Empty();
        EXPECT_TRUE(object->GetBoundingRect(box));
        return box;
    }
    TileGfx* Node(const char* name) { return ui.GetMainPageRoot()->FindByName(name, false); }

    UI ui;
    // These point into the tree of ui.mainPage. A test that replaces the page must set the ones it
    // uses again.
    TileGfx* frame = nullptr;
    IGfxMan* corner = nullptr;
    IGfxMan* plain = nullptr;
    Animation* slotSprite = nullptr;
};

TEST_F(UIHudLayout, LargerAndBackAgain)
{
    EXPECT_TRUE(ui.UpdateScreenSize());
    EXPECT_EQ(Node("iteminfobox_uic")->x, 300) << "the same size changes nothing";

    SetBackBuffer(1280, 1024);
    EXPECT_TRUE(ui.UpdateScreenSize());
    EXPECT_EQ(ui.laidOutWidth, 1280u);
    EXPECT_EQ(ui.laidOutHeight, 1024u);
    TileGfx* root = ui.GetMainPageRoot();
    EXPECT_EQ(root->GetNodeRect(), (Rect{0, 0, 1280, 1024}));
    EXPECT_EQ(frame->x + frame->width, 1280);
    EXPECT_EQ(frame->y + frame->height, 1024);
    // The width grew by 256, and the sprite moves by all of it: 900 + 256 = 1156.
    EXPECT_EQ(slotSprite->x, 1156) << "the slots' sprites keep to the right edge";
    for (const char* name : {"iteminfobox_uic", "dialogbox_uic", "frame_uic"}) {
        SCOPED_TRACE(name);
        // The panels move by half the growth in each direction: 300 + 128 = 428 and 200 + 128 =
        // 328.
        EXPECT_EQ(Node(name)->x, 428);
        EXPECT_EQ(Node(name)->y, 328);
    }
    EXPECT_EQ(Box(corner).right, 1280);
    EXPECT_EQ(Box(corner).bottom, 1024);
    EXPECT_EQ(Box(plain), (Rect{10, 650, 30, 670})) << "no tag, no move";
    EXPECT_EQ(ui.mainPage->viewRect.right - ui.mainPage->viewRect.left, 1280);

    SetBackBuffer(1024, 768);
    EXPECT_TRUE(ui.UpdateScreenSize());
    EXPECT_EQ(root->GetNodeRect(), (Rect{0, 0, 1024, 768}));
    EXPECT_EQ(frame->GetNodeRect(), (Rect{0, 640, 1024, 768}));
    EXPECT_EQ(slotSprite->x, 900);
    EXPECT_EQ(Node("dialogbox_uic")->x, 300) << "the round trip puts every panel back";
    EXPECT_EQ(Node("dialogbox_uic")->y, 200);
    EXPECT_EQ(Box(corner), (Rect{1000, 740, 1024, 768}));
}

TEST_F(UIHudLayout, TextWindowsMoveWithTheirAnchoredObjects)
{
    TileGfx* root = nullptr;
    IGfxMan* label = nullptr;
    {
        // Built straight into the page: a tagged and an untagged "_dw" object in "main_uic".
        uikit::PageBuilder page;
        TileGfx* slots = page.Node("unislots_uic", 0, 0, 1024, 768);
        frame = page.Node("main_uic", 0, 640, 1024, 128, slots);
        label = page.Button("count_what(100,100)_where(100,100)_align_dw", 900, 740, 100, 20, frame);
        page.Button("still_dw", 10, 650, 100, 20, frame);
        // The fixture's page goes here, and corner, plain and slotSprite pointed into it, so they
        // must not be used in the rest of this test. Only frame has been set anew.
        delete ui.mainPage;
        ui.mainPage = page.Release();
        root = ui.GetMainPageRoot();
    }
    ui.dialogWindows.CreateDlgWnds(root);
    DialogWindow* moving = ui.FindDlgWnd("count_what(100,100)_where(100,100)_align_dw");
    DialogWindow* still = ui.FindDlgWnd("still_dw");
    ASSERT_NE(moving, nullptr);
    ASSERT_NE(still, nullptr);
    // A copy is taken, since the window's own rectangle is what a wrong move would change.
    const Rect stillRect = still->windowRect;

    SetBackBuffer(1280, 1024);
    ui.UpdateScreenSize();
    EXPECT_EQ(Box(label), (Rect{1180, 1004, 1280, 1024}));
    EXPECT_EQ(moving->windowRect, (Rect{1180, 1004, 1280, 1024})) << "the window went with its object";
    EXPECT_EQ(moving->clientRect, (Rect{1180, 1004, 1280, 1024}));
    EXPECT_EQ(still->windowRect, stillRect);

    SetBackBuffer(1024, 768);
    ui.UpdateScreenSize();
    // The tag puts the object flush with the bottom right corner instead of shifting it by the
    // change in size. It began at (900, 740), but after the round trip its 100 x 20 box starts at
    // 1024 - 100 = 924 and 768 - 20 = 748.
    EXPECT_EQ(moving->windowRect, (Rect{924, 748, 1024, 768}));
    EXPECT_EQ(still->windowRect, stillRect);
    // The windows are taken off while the tree they were made for still exists.
    ui.dialogWindows.RemoveDlgWnds(root);
}

TEST_F(UIHudLayout, ASmallerScreenMovesByHalfRoundedDown)
{
    SetBackBuffer(1021, 765);
    EXPECT_TRUE(ui.UpdateScreenSize());
    // Dividing -3 by 2 would cut towards zero and give -1, leaving the panel at 299. The shift
    // gives 300 - 2 = 298.
    EXPECT_EQ(Node("frame_uic")->x, 298) << "-3 >> 1 is -2";
    EXPECT_EQ(Node("frame_uic")->y, 198);
    EXPECT_EQ(ui.GetMainPageRoot()->GetNodeRect(), (Rect{0, 0, 1021, 765}));
}

TEST_F(UIHudLayout, ScreenPointsIntoTheInterfaceSpace)
{
    // Mouse points are scaled by the presentation size, not by the back-buffer description that
    // the layout tests change.
    g_PresentParams.BackBufferWidth = 1280, g_PresentParams.BackBufferHeight = 1024;
    struct Case {
        int x, y;
        bool force;
        int ux, uy;
    };
    // Points are scaled to 1024 x 768 and rounded to the nearest whole number: 640 * 1024 / 1280 =
    // 512, while 1 becomes 0.8 across and 0.75 down, both rounded to 1. Cutting off the fraction
    // would give 0.
    const Case cases[] = {
        {640, 512, true, 512, 384}, {1, 1, true, 1, 1}, {0, 0, true, 0, 0}, {-1, -1, true, -1, -1},
        {1279, 1023, true, 1023, 767}, {640, 512, false, 640, 512}, // the HUD alone is not scaled
    };
    for (const Case& c : cases) {
        int x = c.x, y = c.y;
        ui.ScreenToUICoords(&x, &y, c.force);
        EXPECT_EQ(x, c.ux) << c.x << "," << c.y;
        EXPECT_EQ(y, c.uy) << c.x << "," << c.y;
    }
    ui.modalPage.shown = true;
    int x = 640, y = 512;
    ui.ScreenToUICoords(&x, &y, false);
    EXPECT_EQ(x, 512) << "a full-screen page is up";
    ui.modalPage.shown = false;
    // A zero width can't be divided by, so the point has to come back unchanged even when scaling
    // is forced.
    g_PresentParams.BackBufferWidth = 0;
    x = 640;
    ui.ScreenToUICoords(&x, &y, true);
    EXPECT_EQ(x, 640) << "no presentation size";
}

} // namespace
