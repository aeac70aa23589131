// Scroll bars through the UI's mouse path: paging by buttons and shaft (a
// page no longer than the window is high), holding, dragging the rider
// (past the ends, off to the side), the IDLE rule and windows whose content
// fits.
#include <gtest/gtest.h>

#include "scene/objects/IGfxMan.h"
#include "tests/scene/KitLog.h"
#include "tests/ui/UIWindowKit.h"

namespace {

// Client area (100, 100) - (400, 300); up button at (410, 100); shaft
// 120 - 380 with a rider of 60: 200 pixels of travel; down button at (410, 380).
constexpr int kBarX = 420, kShaftTop = 120, kShaftBottom = 380;

class UIScrollBarTest : public uikit::WindowFixture {
protected:
    // The page with the list "list_sb"; content of `height` pixels (from the client top).
    DialogWindow* Install(int height, int shaftHeight = 260)
    {
        builder.Button("list_ca_sb", 100, 100, 300, 200);
        builder.Button("list_btnup_sb", 410, 100, 20, 20);
        builder.Button("list_shaft_sb", 410, kShaftTop, 20, shaftHeight);
        builder.Button("list_rider_sb", 410, kShaftTop, 20, 60);
        builder.Button("list_btndn_sb", 410, kShaftBottom, 20, 20);
        ui.mainPage = builder.Release();
        ui.SetUpPage(*ui.mainPage);
        DialogWindow* w = ui.FindDlgWnd("list_sb");
        EXPECT_NE(w, nullptr);
        if (w) {
            Rect r{0, 0, 10, height};
            w->AddTextPart(u"x", 0, 0, 0, 0, nullptr, 1.0f, 1.0f, &r);
        }
        bar = ui.dialogWindows.scrollBars.empty() ? nullptr : ui.dialogWindows.scrollBars.front();
        return w;
    }
    int RiderTop()
    {
        Rect r{};
        EXPECT_TRUE(bar->rider->GetBoundingRect(r));
        return r.top;
    }
    // A frame later: the window's own scroll step, then the UI's.
    void Settle(DialogWindow* w, uint64_t ms = 1000)
    {
        Advance(ms);
        w->UpdateScroll();
        ui.dialogWindows.DrawWindows(0, 0);
    }

    uikit::PageBuilder builder;
    UI ui;
    UIScrollBar* bar = nullptr;
};

TEST_F(UIScrollBarTest, TheDownButtonPagesAtOnceAndHoldingAddsLines)
{
    DialogWindow* w = Install(1185); // maximum offset 1000
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(w->GetMaxScrollPos(), 1000);
    ui.MouseLeftClicked(kBarX, 390, nullptr, false);
    EXPECT_EQ(bar->GetState(), UIScrollBar::kDownHeld);
    EXPECT_EQ(uikit::StateOf(bar->downButton), "lock");
    EXPECT_EQ(w->scrollTarget, 200) << "one page: the text width (270), but no more than the window's height";
    EXPECT_EQ(w->scrollSpeed, w->pageScrollSpeed);
    Settle(w);
    EXPECT_EQ(w->GetScrollOffset(), 200);
    EXPECT_EQ(w->scrollTarget, 200 + uikit::kLineGap) << "held at rest: a line more";
    EXPECT_EQ(RiderTop(), kShaftTop + 40) << "the rider follows the window";
    Settle(w);
    EXPECT_EQ(w->GetScrollOffset(), 216);

    // Off the button the hold pauses; the release ends it.
    ui.MouseMoved(kBarX, 390, 600, 390, nullptr, false);
    Settle(w);
    EXPECT_FALSE(w->IsScrolling());
    ui.MouseLeftButtonReleased(600, 390, nullptr, false);
    EXPECT_EQ(bar->GetState(), UIScrollBar::kIdle);
    EXPECT_EQ(uikit::StateOf(bar->downButton), "normal");

    // The up button pages back from the last line reached (232).
    ui.MouseLeftClicked(kBarX, 110, nullptr, false);
    EXPECT_EQ(w->scrollTarget, 232 - 200);
}

TEST_F(UIScrollBarTest, HoldingTheShaftPagesUntilTheRiderReachesTheMouse)
{
    DialogWindow* w = Install(1185);
    ui.MouseLeftClicked(kBarX, 200, nullptr, false); // below the rider's middle (150)
    EXPECT_EQ(bar->GetState(), UIScrollBar::kShaftBelow);
    Settle(w);
    EXPECT_EQ(w->GetScrollOffset(), 200);
    Settle(w);
    EXPECT_EQ(w->GetScrollOffset(), 400);
    Settle(w);
    Settle(w);
    EXPECT_EQ(w->GetScrollOffset(), 400) << "the rider has reached the mouse";
    EXPECT_FALSE(w->IsScrolling());
    ui.MouseLeftButtonReleased(kBarX, 200, nullptr, false);

    // Above the rider's middle: page up.
    ui.MouseLeftClicked(kBarX, kShaftTop + 2, nullptr, false);
    EXPECT_EQ(bar->GetState(), UIScrollBar::kShaftAbove);
    EXPECT_EQ(w->scrollTarget, 200);
}

TEST_F(UIScrollBarTest, DraggingTheRiderJumpsTheContentAndPinsAtTheEnds)
{
    DialogWindow* w = Install(1185);
    ui.MouseLeftClicked(kBarX, 130, nullptr, false);
    ASSERT_EQ(bar->GetState(), UIScrollBar::kDragging);
    EXPECT_EQ(uikit::StateOf(bar->rider), "lock");
    EXPECT_EQ(w->scrollTarget, 0) << "a press on the rider scrolls nothing";

    ui.MouseMoved(kBarX, 130, kBarX, 170, nullptr, false);
    EXPECT_EQ(w->GetScrollOffset(), 200);
    EXPECT_EQ(RiderTop(), kShaftTop + 40);
    // Far to the side nothing moves; back again the drag goes on from there.
    ui.MouseMoved(kBarX, 170, kBarX + 200, 250, nullptr, false);
    EXPECT_EQ(w->GetScrollOffset(), 200);
    ui.MouseMoved(kBarX + 200, 250, kBarX, 270, nullptr, false);
    EXPECT_EQ(w->GetScrollOffset(), 300);
    EXPECT_EQ(RiderTop(), kShaftTop + 60);
    // Past the ends: pinned.
    ui.MouseMoved(kBarX, 270, kBarX, 40, nullptr, false);
    EXPECT_EQ(w->GetScrollOffset(), 0);
    EXPECT_EQ(RiderTop(), kShaftTop);
    ui.MouseMoved(kBarX, 40, kBarX, 700, nullptr, false);
    EXPECT_EQ(w->GetScrollOffset(), 1000);
    EXPECT_EQ(RiderTop(), kShaftBottom - 60);
    ui.MouseLeftButtonReleased(kBarX, 700, nullptr, false);
    EXPECT_EQ(uikit::StateOf(bar->rider), "normal");
}

TEST_F(UIScrollBarTest, ASecondPressWhileHeldIsReportedAndChangesNothing)
{
    DialogWindow* w = Install(1185);
    ui.MouseLeftClicked(kBarX, 390, nullptr, false);
    scenekit::LogCapture log;
    ui.MouseLeftClicked(kBarX, 110, nullptr, false);
    EXPECT_TRUE(
        log.Contains("Error in UIScrollBar::MouseLeftButtonPressed: mouse pressed and scroll bar not in IDLE state!"));
    EXPECT_EQ(bar->GetState(), UIScrollBar::kDownHeld);
    EXPECT_EQ(w->scrollTarget, 200);
    EXPECT_EQ(uikit::StateOf(bar->upButton), "normal");
}

TEST_F(UIScrollBarTest, ContentThatFitsNeitherScrollsNorMovesTheRider)
{
    DialogWindow* w = Install(100);
    ASSERT_EQ(w->GetMaxScrollPos(), 0);
    ui.MouseLeftClicked(kBarX, 390, nullptr, false);
    EXPECT_FALSE(w->IsScrolling()) << "the target is clamped to 0";
    ui.MouseLeftButtonReleased(kBarX, 390, nullptr, false);
    ui.MouseLeftClicked(kBarX, 130, nullptr, false);
    ui.MouseMoved(kBarX, 130, kBarX, 200, nullptr, false);
    EXPECT_EQ(w->GetScrollOffset(), 0);
    ui.dialogWindows.DrawWindows(0, 0);
    EXPECT_EQ(RiderTop(), kShaftTop) << "the rider stays where it is";
}

TEST_F(UIScrollBarTest, AShaftNoTallerThanItsRiderIsReported)
{
    DialogWindow* w = Install(1185, 60);
    scenekit::LogCapture log;
    w->SetScrollPos(500);
    ui.dialogWindows.DrawWindows(0, 0);
    EXPECT_TRUE(log.Contains("ERROR in UIScrollBar::SetRiderPos - Invalid scroll bar components' size."));
    EXPECT_EQ(RiderTop(), kShaftTop);
    // The rider is set every frame: the bar says it once.
    for (int frame = 0; frame < 300; ++frame) {
        w->SetScrollPos(frame % 2 ? 500 : 400);
        ui.dialogWindows.DrawWindows(0, 0);
    }
    const std::string text = log.Text();
    const std::string line = "UIScrollBar::SetRiderPos - Invalid";
    EXPECT_EQ(text.find(line), text.rfind(line));
    float fraction = -1;
    int delta = 10;
    EXPECT_FALSE(bar->CheckRiderPosAfterScroll(&delta, &fraction));
    EXPECT_TRUE(log.Contains("ERROR in UIScrollBar::CheckRiderPosAfterScroll - Invalid scroll bar components' size."));
    // The buttons still page.
    ui.MouseLeftClicked(kBarX, 390, nullptr, false);
    EXPECT_EQ(w->scrollTarget, 700);
}

TEST_F(UIScrollBarTest, APageIsTheTextWidthButNeverMoreThanTheWindowsHeight)
{
    const struct {
        int width, height, page;
    } cases[] = {
        {300, 300, 270}, // a square page: its text width
        {300, 270, 270},
        {300, 269, 269},
        {466, 112, 112}, // a wide, low message box: one window's height
        {40, 100, 10},
        {20, 100, 0},    // margins wider than the window
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        DialogWindow w;
        w.clientRect = Rect{50, 60, 50 + c.width, 60 + c.height};
        EXPECT_EQ(w.GetPageStep(), c.page);
    }
}

} // namespace
