// The controller: which page takes input and which is drawn, the order of a
// frame, screens, the modal page and the failures of Init.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/GameClock.h"
#include "tests/ui/UIKit.h"

namespace {

using Strings = std::vector<std::string>;

// Drives the controller by writing its page pointers and mode flags directly, then reading back
// two things: the root name of the page that takes input, and the ordered steps of one rendered
// frame. The fixture supplies a main page and a recording renderer, and tests add further pages on
// top without removing the earlier ones, so each check shows which page outranks the rest. The
// pages built here are bare: a 1024 x 768 root with one child, which can be hidden to test whether
// the main page counts as shown.
LevelGfx* Page(const char* rootName, bool withShownChild = true)
{
    uikit::PageBuilder builder(1024, 768, rootName);
    TileGfx* child = builder.Node("frame_uic", 0, 600, 1024, 168);
    if (!withShownChild)
        child->Hide();
    return builder.Release();
}

const char* RootName(TileGfx* root) { return root ? root->GetName() : "none"; }

class UIController : public uikit::ClockFixture {
protected:
    void SetUp() override
    {
        ClockFixture::SetUp();
        ui.SetRenderer(&renderer);
        ui.mainPage = Page("main");
        ui.SetUpPage(*ui.mainPage);
    }

    // The page that takes input and the drawing steps of one frame.
    std::string InputRoot() { return RootName(ui.GetCurrentPageRoot()); }
    Strings Frame()
    {
        // Cleared first, so the returned steps belong to this one frame even when a test draws
        // several.
        renderer.log.clear();
        ui.Render();
        return renderer.log;
    }

    UI ui;
    uikit::RecordingRenderer renderer;
};

TEST_F(UIController, InputAndDrawingPrecedence)
{
    EXPECT_EQ(InputRoot(), "main");
    EXPECT_EQ(Frame(), (Strings{"begin", "view", "page main skip whole", "best", "point", "end"}));

    ui.menuPage = Page("menu");
    ui.menuMode = true;
    EXPECT_EQ(InputRoot(), "menu");
    EXPECT_EQ(Frame(), (Strings{"begin", "page menu skip whole", "end"}));

    // Menu mode stays on here and to the end of the test, so the act page wins over the menu
    // rather than replacing it.
    ui.SetCustomPage(Page("act"));
    EXPECT_EQ(InputRoot(), "act");
    EXPECT_EQ(Frame(), (Strings{"begin", "page act whole", "end"}));

    // The modal page takes the input over everything; the page under it is
    // still drawn, and the box over it.
    ui.modalPage.page = Page("box");
    ui.modalPage.shown = true;
    EXPECT_EQ(InputRoot(), "box");
    EXPECT_EQ(Frame(), (Strings{"begin", "page act whole", "page box whole", "end"}));

    // The new-game screens before the custom page.
    ui.newGame = new UINewGame;
    ui.newGame->attributePage = Page("attributes");
    // The box has to go first, since it outranks the new-game screens as well; its page stays
    // loaded, and the flag alone takes it out of the input.
    ui.modalPage.shown = false;
    EXPECT_EQ(InputRoot(), "attributes");
    EXPECT_EQ(Frame(), (Strings{"begin", "end"})) << "the new-game screens draw themselves";
    ui.SetScreen(UI::kScreenNormal);
    EXPECT_EQ(ui.newGame, nullptr);
    EXPECT_EQ(ui.customPage, nullptr) << "any screen closes the act page";
    // Menu mode was never switched off, so with the new-game and act pages gone the menu is next
    // in line, ahead of the main page.
    EXPECT_EQ(InputRoot(), "menu");
}

TEST_F(UIController, MainPageDrawnOnlyWithAShownChild)
{
    // The page from SetUp is replaced by one whose only child is hidden; the frame then lacks even
    // the "view" step, not just the page.
    delete ui.mainPage;
    ui.mainPage = Page("main", false);
    EXPECT_FALSE(ui.IsMainPageShown());
    EXPECT_EQ(Frame(), (Strings{"begin", "end"}));
    ui.menuMode = true;
    EXPECT_TRUE(ui.IsMainPageShown()) << "menu mode counts as shown";
}

TEST_F(UIController, AutomapScreenClosesTheActPage)
{
    ui.SetCustomPage(Page("act"));
    ASSERT_TRUE(ui.HasCustomPage());
    ui.SetScreen(UI::kScreenAutomap);
    EXPECT_FALSE(ui.HasCustomPage());
    EXPECT_TRUE(ui.IsAutomapShown());
    // 7 stands for a mode that SetScreen does not handle: the automap must neither close nor give
    // way.
    ui.SetScreen(7);
    EXPECT_TRUE(ui.IsAutomapShown()) << "other modes do nothing";
    ui.SetScreen(UI::kScreenNormal);
    EXPECT_FALSE(ui.IsAutomapShown());
    ui.SetCustomPage(nullptr);
    EXPECT_FALSE(ui.HasCustomPage());
}

TEST_F(UIController, InitFailuresLeaveNoMainPage)
{
    EXPECT_FALSE(ui.Init(3)) << "an unknown class";
    EXPECT_EQ(ui.GetMainPageRoot(), nullptr);
    EXPECT_EQ(ui.healthBar, nullptr);
    // The failed Init above dropped the fixture's page, so a new one is put in place to show that
    // the second failure, past the class check, drops it too.
    ui.mainPage = Page("main");
    EXPECT_FALSE(ui.Init(UI::kThief)) << "no such page file here";
    EXPECT_EQ(ui.GetMainPageRoot(), nullptr);
    EXPECT_EQ(ui.LoadPage("graphics\\UI\\none.gfx"), nullptr);
}

TEST_F(UIController, ModalPageThatCannotLoadChangesNothing)
{
    ui.OpenModalPage("graphics\\ui\\none.gfx");
    EXPECT_FALSE(ui.IsModalPageShown());
    // A failed open must not leave the clock paused with no box on the screen.
    EXPECT_FALSE(GameClock::paused.load());
    ui.OpenModalPage(nullptr);
    EXPECT_FALSE(ui.IsModalPageShown());
}

TEST_F(UIController, ModalPageAnimatesOnTheUnpausedTime)
{
    ui.modalPage.page = Page("box");
    ui.modalPage.shown = true;
    // The box was put in place by hand, not through OpenModalPage, so the test pauses the clock
    // itself.
    GameClock::Pause();
    const int64_t frozen = GameClock::gameTime.load();
    Advance(500);
    // A renderer that notes the game time while the box is drawn.
    struct TimeRenderer : uikit::RecordingRenderer {
        void DrawPage(LevelGfx& page, bool skip, bool whole) override { times.push_back(GameClock::gameTime.load()); }
        std::vector<int64_t> times;
    } timed;
    ui.SetRenderer(&timed);
    ui.Render();
    ASSERT_EQ(timed.times.size(), 2u) << "the main page, then the box";
    // The 500 advanced during the pause count 1000 units each on the game clock, hence 500000 past
    // the frozen time.
    EXPECT_EQ(timed.times[1], frozen + 500000);
    EXPECT_EQ(GameClock::gameTime.load(), frozen) << "the game time is put back";
    // The clock is static state shared by the whole program, so the pause taken here is released
    // here.
    GameClock::Resume();
}

} // namespace
