// The dialog-window manager: windows for "_ca_sb" and "_dw" objects and how
// they are found, the HUD page's named windows, text boxes kept inside the
// page, float boxes opened and closed with what was made inside them.
#include <gtest/gtest.h>

#include <string>

#include "scene/trees/TileGfx.h"
#include "tests/ui/UIWindowKit.h"
#include "ui/pages/UIComponentManager.h"

namespace {

class UIDlgWnds : public uikit::WindowFixture {
protected:
    void TearDown() override
    {
        UIComponentManager::SetTreeLoaderForTesting(nullptr);
        WindowFixture::TearDown();
    }
    void InstallHud()
    {
        ui.mainPage = builder.Release();
        ui.mainPage->SetViewPos(0, 0);
        ui.dialogWindows.SetUpDlgWnds(ui.mainPage->root);
    }
    uikit::PageBuilder builder;
    UI ui;
};

TEST_F(UIDlgWnds, WindowsAreFoundByTheirScrollBarOrObjectName)
{
    builder.Button("dialogbox_ca_sb", 10, 10, 300, 100);
    builder.Button("Journal-LeftPage_dw", 10, 200, 300, 300);
    builder.Button("_ca_sb", 400, 10, 100, 100);
    builder.Button("consoleinfobox_ca_sb", 400, 200, 300, 100);
    builder.Button("cashcounterbagleft_dw", 400, 400, 300, 20);
    InstallHud();
    EXPECT_EQ(ui.dialogWindows.GetScrollBarCount(), 2) << "\"_ca_sb\" alone makes no window";
    EXPECT_EQ(ui.dialogWindows.GetWindowCount(), 2);

    DialogWindow* dialog = ui.FindDlgWnd("dialogbox_sb");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->clientRect, (Rect{10, 10, 310, 110}));
    EXPECT_EQ(ui.FindDlgWnd("DialogBox_sb"), nullptr) << "scroll bars are named with case";
    EXPECT_EQ(ui.FindDlgWnd("dialogbox_ca_sb"), nullptr) << "never under the client area's name";
    DialogWindow* journal = ui.FindDlgWnd("journal-leftpage_dw");
    ASSERT_NE(journal, nullptr);
    EXPECT_EQ(ui.FindDlgWnd("JOURNAL-LEFTPAGE_DW"), journal);
    EXPECT_EQ(ui.FindDlgWnd(nullptr), nullptr);
    DialogWindow* free = ui.CreateTextBox(0, 0, u"box", u"NosferatuS", 1, 1, 4, 2, 1, 1, 500, true, 0xb5222222);
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(ui.dialogWindows.FindOwner(free), ui.dialogWindows.freeWindows.front());

    // The HUD's named windows.
    EXPECT_EQ(dialog->defaultFontName, u"Nosferatu");
    EXPECT_EQ(journal->clientRect, (Rect{38, 200, 282, 500})) << "narrowed by 28 on each side";
    DialogWindow* console = ui.FindDlgWnd("consoleinfobox_sb");
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->partsDistance, 0);
    EXPECT_EQ(console->topMargin, 12);
    DialogWindow* cash = ui.FindDlgWnd("cashcounterbagleft_dw");
    ASSERT_NE(cash, nullptr);
    ASSERT_EQ(cash->GetTextPartCount(), 1);
    EXPECT_EQ(cash->GetTextPart(0)->colour, 0xffe4c38fu);
    EXPECT_EQ(cash->GetTextPart(0)->rect.right, 700) << "against the right edge";

    // The windows go with their tree and leave the nodes' chains.
    TileGfx* root = ui.mainPage->root;
    ui.TearDownPage(*ui.mainPage);
    EXPECT_EQ(ui.dialogWindows.GetScrollBarCount(), 0);
    EXPECT_EQ(ui.dialogWindows.GetWindowCount(), 0);
    EXPECT_EQ(root->callbacks, nullptr);
    EXPECT_EQ(ui.FindDlgWnd("dialogbox_sb"), nullptr);
    EXPECT_EQ(ui.dialogWindows.GetFreeWindowCount(), 1) << "text boxes are the game's to delete";
    EXPECT_TRUE(ui.dialogWindows.DeleteWindow(free));
    EXPECT_FALSE(ui.dialogWindows.DeleteWindow(free));
}

TEST_F(UIDlgWnds, TextBoxesArePushedBackInsideThePageKeepingTheirSize)
{
    InstallHud(); // 1024 x 768
    // "abc" is 24 x 12; insets 4 and 2 make a window of 32 x 16.
    struct Case {
        int x, y, hAlign, vAlign;
        Rect window;
    } cases[] = {
        {100, 50, 1, 1, {100, 50, 132, 66}},
        {1000, 50, 1, 1, {992, 50, 1024, 66}},  // past the right edge
        {100, 760, 1, 1, {100, 752, 132, 768}}, // past the bottom
        {-20, -5, 1, 1, {0, 0, 32, 16}},        // before the left and the top
        {500, 400, 2, 3, {484, 384, 516, 400}}, // centred, above the point
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        DialogWindow* box = ui.CreateTextBox(c.x, c.y, u"abc", u"NosferatuS", 1, 1, 4, 2, c.hAlign, c.vAlign, 500,
                                             true, 0xb5222222);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowRect, c.window);
        EXPECT_EQ(box->clientRect, (Rect{c.window.left + 4, c.window.top + 2, c.window.right - 4,
                                         c.window.bottom - 2}));
        ASSERT_EQ(box->GetTextPartCount(), 1);
        EXPECT_EQ(box->GetTextPart(0)->rect.left, c.window.left + 4);
        EXPECT_TRUE(box->drawBackground);
    }
    // Wider than the bound: the left edge stays on it.
    UIDialogWindow* wide = ui.dialogWindows.CreateFreeWindow();
    const Rect bound{0, 0, 100, 100};
    ASSERT_TRUE(ui.dialogWindows.SetUpTextBox(wide, 50, 10, 500, u"abcdefghijklmnopqrstuvwxyz", &bound,
                                              u"NosferatuS", 1, 1, 4, 2, 1, 1, false, 0));
    EXPECT_EQ(wide->window.windowRect, (Rect{0, 10, 216, 26}));
    // No such font: no window is left behind.
    const int before = ui.dialogWindows.GetFreeWindowCount();
    EXPECT_EQ(ui.CreateTextBox(0, 0, u"x", u"Missing", 1, 1, 4, 2, 1, 1, 500, true, 0), nullptr);
    EXPECT_EQ(ui.dialogWindows.GetFreeWindowCount(), before);
}

// The float box the loader hands out: a button, a text window, a scrolled
// list and a slider.
TileGfx* FloatBox(const char*)
{
    uikit::PageBuilder box(200, 60, "row");
    box.Button("ok_btn", 0, 0, 40, 20);
    box.Button("note_dw", 50, 0, 100, 20);
    box.Button("vol_shaft_hsl", 0, 30, 100, 10);
    box.Button("vol_rider_hsl", 0, 30, 10, 10);
    LevelGfx* page = box.Release();
    TileGfx* root = page->root;
    page->root = nullptr;
    delete page;
    return root;
}

TEST_F(UIDlgWnds, FloatBoxesAreOpenedWithPrefixesAndClosedWithEverythingMadeInside)
{
    builder.Button("ok_btn", 600, 600, 40, 20); // a HUD object of the same name
    builder.Button("list_ca_sb", 100, 100, 400, 300);
    InstallHud();
    UIComponentManager::SetTreeLoaderForTesting(&FloatBox);
    EXPECT_EQ(ui.OpenFloatBox("missing_sb", "row.gfx", "r1_", 2, 3, 2, 1, true), nullptr);

    TileGfx* first = ui.OpenFloatBox("list_sb", "row.gfx", "r1_", 2, 3, 2, 1, true);
    ASSERT_NE(first, nullptr);
    Interactive* ok = first->FindAnyInteractive("r1_ok_btn");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(uikit::StateOf(ok), "normal");
    EXPECT_NE(ui.FindDlgWnd("r1_note_dw"), nullptr);
    EXPECT_NE(ui.FindSlider("r1_vol"), nullptr);
    // Placed centred at the top of the empty window, then the next below it.
    Rect r = *first->GetBoundingRect();
    EXPECT_EQ(r.top, 100 + 15);
    EXPECT_EQ((r.left + r.right) / 2, 300);
    TileGfx* second = ui.OpenFloatBox("list_sb", "row.gfx", "r2_", 2, 3, 2, 1, true);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetBoundingRect()->top, r.bottom + 3);
    // Without a prefix the names are made to differ from the HUD page's.
    TileGfx* third = ui.OpenFloatBox("list_sb", "row.gfx", nullptr, 2, 3, 2, 1, false);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->FindAnyInteractive("ok_btn"), nullptr);
    // The page's visitors reach the boxes' objects through the window.
    EXPECT_EQ(ui.GetMainPageRoot()->FindAnyInteractive("r2_ok_btn"), second->FindAnyInteractive("r2_ok_btn"));

    ui.ClearFloatBoxes("list_sb");
    EXPECT_EQ(ui.FindDlgWnd("r1_note_dw"), nullptr);
    EXPECT_EQ(ui.FindDlgWnd("r2_note_dw"), nullptr);
    EXPECT_EQ(ui.FindSlider("r1_vol"), nullptr);
    EXPECT_EQ(ui.objects.Count(), 0u) << "no slider of a closed box is left";
    EXPECT_EQ(ui.dialogWindows.GetWindowCount(), 0);
    EXPECT_TRUE(ui.FindDlgWnd("list_sb")->treeParts.empty());
}

TEST_F(UIDlgWnds, IconsAndTextsStackBelowTheContent)
{
    builder.Button("ssbookleft_ca_sb", 100, 100, 300, 400);
    InstallHud();
    UIDialogWindow* list = ui.dialogWindows.FindUIDlgWnd("ssbookleft_sb");
    ASSERT_NE(list, nullptr);
    auto icon = [] {
        auto* a = new Animation;
        auto* bitmap = new scenekit::FakeBitmap("icon", 30, 30);
        auto* sprite = new Sprite(100);
        sprite->SetBitmap(bitmap);
        bitmap->Release();
        a->AddSprite(sprite);
        a->ShowFrame(0);
        return a;
    };
    EXPECT_EQ(ui.AddSpellBookSpell(icon(), u"fire"), 0);
    Rect first{};
    ASSERT_TRUE(list->window.animations.at(0)->GetBoundingRect(first));
    EXPECT_EQ(first, (Rect{45, 20, 75, 50})) << "20 pixels below the client top, in client coordinates";
    const Rect text = list->window.GetTextPart(0)->rect;
    EXPECT_EQ(text.left, 100 + 75 + 8) << "beside the icon";
    EXPECT_EQ((text.top + text.bottom) / 2, 100 + 35) << "centred on it";
    EXPECT_EQ(ui.AddSpellBookSkill(icon(), u"earth"), 1);
    Rect second{};
    ASSERT_TRUE(list->window.animations.at(1)->GetBoundingRect(second));
    EXPECT_EQ(second, (Rect{16, 70, 46, 100})) << "20 pixels below the first entry";
    EXPECT_EQ(list->window.GetTextPart(1)->rect.left, 100 + 46 + 6);
    EXPECT_EQ(ui.dialogWindows.AddIconAndText(list, nullptr, u"x", 45, 20, 8, 0, 3, 2, 1, 2), -1);
}

} // namespace
