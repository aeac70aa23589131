// The UI side of a click once the game has accepted it: the HUD's name
// tables (inventory tabs, quick weapons, trade tabs, frame toggles, the quit
// page, panel buttons, book tabs), the menu page's and the new-game
// screens' buttons, the inventory tab chosen by the game and the act screen.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/scene/KitLog.h"
#include "tests/ui/UIKit.h"

namespace {

using uikit::StateOf;

// Builds a HUD page and a menu page in memory, hands both to a UI object and then asks it for
// button state changes, as a click or the game would. The tests check three results of a request:
// the return value, the states of the button and its group, and the panels, modes or clock that
// change with it. These need not agree: a request may return false after doing its work, or return
// true and leave the button's state alone. Most requests go through Set, which does not ask the
// game; the event test installs a recorder and calls SetButtonState itself. Pages must be complete
// before SetUpPage sees them.
class ButtonTables : public uikit::ClockFixture {
protected:
    void SetUp() override
    {
        ClockFixture::SetUp();
        // The HUD: panels (each covering the page) and the buttons of the tables.
        uikit::PageBuilder hud;
        // A parent is looked up with at(), so it has to be created before its children, and a
        // mistyped parent name throws. The pointers are kept for the visibility checks in Shown.
        auto node = [&](const char* name, const char* parent = nullptr) {
            nodes[name] = hud.Node(name, 0, 0, 1024, 768, parent ? nodes.at(parent) : nullptr);
        };
        node("main_uic");
        node("framebtns_uic");
        node("invbtns-left_uic", "framebtns_uic");
        node("mapcharbg-left_uic", "invbtns-left_uic");
        node("bagbg-left_uic", "invbtns-left_uic");
        // For i = 2 this makes "bag2dt-left_uic" below the left bag panel and "bag2dt-right_uic"
        // directly below the frame panel.
        for (int i = 1; i <= 4; ++i) {
            node(("bag" + std::to_string(i) + "dt-left_uic").c_str(), "bagbg-left_uic");
            node(("bag" + std::to_string(i) + "dt-right_uic").c_str(), "framebtns_uic");
        }
        for (int i = 1; i <= 3; ++i) {
            node(("mapcharq" + std::to_string(i) + "dt-left_uic").c_str(), "mapcharbg-left_uic");
            node(("mapcharq" + std::to_string(i) + "dt-right_uic").c_str(), "framebtns_uic");
        }
        node("shoppingbg_uic", "framebtns_uic");
        node("shop1dt_uic", "shoppingbg_uic");
        node("shop2dt_uic", "shoppingbg_uic");
        node("journal_uic", "framebtns_uic");
        // The 29 buttons are 20 wide and start 30 apart, so the last one ends at 860, inside the
        // page's 1024.
        int x = 0;
        for (const char* name :
             {"lmapchar_btn", "lbag1_btn", "lbag2_btn", "lbag3_btn", "lbag4_btn", "rmapchar_btn", "rbag1_btn",
              "rbag2_btn", "rbag3_btn", "rbag4_btn", "lqweapon1_btn", "lqweapon2_btn", "lqweapon3_btn",
              "rqweapon1_btn", "rqweapon2_btn", "rqweapon3_btn", "shop1_btn", "shop2_btn", "maintop_bt2",
              "mainmiddle_bt2", "mainbottom_bt2", "quitno_btr", "inv_btn", "journal_btn", "automap_btr",
              "questbook_btn", "notebook_btn", "provebook_btn", "plain_btn"}) {
            hud.Button(name, x, 700, 20, 20);
            x += 30;
        }
        // The finished tree passes from the builder to the UI before the builder goes out of
        // scope; the pointers in nodes refer into this tree.
        ui.mainPage = hud.Release();
        ui.SetUpPage(*ui.mainPage);

        // The menu page with its sub-pages already there.
        uikit::PageBuilder menu(1024, 768, "menu-main_uic");
        // Having the sub-pages in the tree lets the tests activate them without any page files on
        // disk.
        for (const char* page : {"menu-titlepage_uic", "menu-options_uic", "menu-credits_uic",
                                 "menu-newgame-difficulty_uic", "menu-options-audio_uic"})
            nodes[page] = menu.Node(page, 300, 80, 680, 620);
        x = 0;
        // Buttons are looked up by exactly these strings, so the spelling "cinemtics" has to stay
        // the same here and in the test that uses it.
        for (const char* name : {"menu-newgame_btn", "menu-options_btn", "menu-credits_btn", "menu-exit_btr",
                                 "menu-options-cinemtics-back_btr", "menu-options-audio_btr",
                                 "menu-questionbox-no_btr", "newgame-selectplayer-priest_btr",
                                 "newgame-selectplayer-back_btr", "newgame-attribs-startgame_btr"}) {
            menu.Button(name, x, 10, 20, 20);
            x += 30;
        }
        ui.menuPage = menu.Release();
        ui.SetUpPage(*ui.menuPage);
    }

    Interactive* Hud(const char* name) { return ui.GetMainPageRoot()->FindAnyInteractive(name); }
    Interactive* Menu(const char* name) { return ui.GetMenuPageRoot()->FindAnyInteractive(name); }
    std::string HudState(const char* name) { return StateOf(Hud(name)); }
    bool Shown(const char* name) { return nodes.at(name)->IsShown(); }
    // A change by program: the game is not asked.
    bool Set(Interactive* object, const char* state) { return ui.SetButtonState(object, state, 0, false); }

    UI ui;
    std::map<std::string, TileGfx*> nodes;
};

TEST_F(ButtonTables, InventoryTabsKeepTheHalvesApart)
{
    // One request changes more than its button: the tab locks, its twin on the right becomes
    // "unuse" and the panel of bag 2 becomes active.
    EXPECT_TRUE(Set(Hud("lbag2_btn"), "lock"));
    EXPECT_EQ(HudState("lbag2_btn"), "lock");
    EXPECT_EQ(HudState("lmapchar_btn"), "normal");
    EXPECT_EQ(HudState("rbag2_btn"), "unuse") << "the same bag on the right";
    EXPECT_TRUE(ui.IsComponentActive("bag2dt-left_uic"));

    // The map view follows the same rule as the bags: locked on the right, it is "unuse" on the
    // left.
    EXPECT_TRUE(Set(Hud("rmapchar_btn"), "lock"));
    EXPECT_EQ(HudState("lmapchar_btn"), "unuse");
    EXPECT_EQ(HudState("rbag1_btn"), "normal");

    // Other requests: a left tab takes the plain change, a right tab is refused.
    EXPECT_TRUE(Set(Hud("lbag1_btn"), "unuse"));
    EXPECT_EQ(HudState("lbag1_btn"), "unuse");
    EXPECT_FALSE(Set(Hud("rbag1_btn"), "unuse"));
    EXPECT_EQ(HudState("rbag1_btn"), "normal");

    // The game's choice of a tab is skipped when it is selected already.
    ui.SelectInventoryTab(3);
    EXPECT_EQ(HudState("lbag3_btn"), "lock");
    EXPECT_EQ(HudState("rbag3_btn"), "unuse");
    // The recorder is installed only after the first choice of tab 3, so the list starts empty.
    // Choosing 3 again and choosing 9, for which this page has no bag, must both raise no event.
    uikit::EventRecorder recorder;
    ui.eventCallback = &uikit::EventRecorder::Callback;
    ui.SelectInventoryTab(3);
    ui.SelectInventoryTab(9);
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(ButtonTables, QuickWeaponsAndTradeTabsSwitchTheirGroups)
{
    // Both sides share one quick weapon choice, so a request on the right button locks number 3 on
    // the left as well and swaps the detail panels.
    EXPECT_TRUE(Set(Hud("rqweapon3_btn"), "lock"));
    EXPECT_EQ(HudState("lqweapon3_btn"), "lock");
    EXPECT_EQ(HudState("rqweapon3_btn"), "lock");
    EXPECT_EQ(HudState("lqweapon1_btn"), "normal");
    EXPECT_TRUE(Shown("mapcharq3dt-left_uic"));
    EXPECT_FALSE(Shown("mapcharq1dt-left_uic"));
    EXPECT_FALSE(Shown("mapcharq2dt-right_uic"));
    // This button is "normal" because number 3 is selected; a refused request has to leave it so.
    EXPECT_FALSE(Set(Hud("lqweapon2_btn"), "unuse")) << "only normal to lock";
    EXPECT_EQ(HudState("lqweapon2_btn"), "normal");

    // A change by program still switches the shop tabs.
    EXPECT_TRUE(Set(Hud("shop2_btn"), "lock"));
    EXPECT_EQ(HudState("shop2_btn"), "lock");
    EXPECT_EQ(HudState("shop1_btn"), "normal");
    EXPECT_TRUE(ui.IsComponentActive("shoppingbg_uic"));
}

TEST_F(ButtonTables, TheFrameTogglesTheQuitPageAndTheBooks)
{
    // The button works as a toggle: "lock" opens the left inventory panels and "normal" goes back
    // to the main component.
    EXPECT_TRUE(Set(Hud("maintop_bt2"), "lock"));
    EXPECT_TRUE(ui.IsComponentActive("invbtns-left_uic"));
    EXPECT_EQ(HudState("maintop_bt2"), "lock");
    EXPECT_TRUE(Set(Hud("maintop_bt2"), "normal"));
    EXPECT_EQ(HudState("maintop_bt2"), "normal");
    EXPECT_TRUE(ui.IsComponentActive("main_uic"));
    EXPECT_FALSE(Set(Hud("maintop_bt2"), "unuse")) << "neither transition";

    EXPECT_TRUE(Set(Hud("mainmiddle_bt2"), "lock"));
    EXPECT_TRUE(ui.menuMode) << "the in-game menu";
    // Back to the HUD, since the step above switched to menu mode and the rest of the test works
    // on the main page.
    ui.ActivateComponent("main_uic");

    // The quit page closes on "no": the clock runs again.
    GameClock::Pause();
    // The open quit page is imitated by hand: a stopped clock, the shown flag and a locked bottom
    // button. The click has to undo all three.
    ui.modalPage.shown = true;
    UIButtonManager::SetStateByName(ui.GetMainPageRoot(), "mainbottom_bt2", kUIStateLock);
    // False does not mean that nothing happened here: the page closes and the clock resumes all
    // the same.
    EXPECT_FALSE(Set(Hud("quitno_btr"), "normal"));
    EXPECT_FALSE(ui.modalPage.shown);
    EXPECT_FALSE(GameClock::paused);
    EXPECT_EQ(HudState("mainbottom_bt2"), "normal");

    // Book tabs stay locked when clicked again; panel buttons take no state.
    EXPECT_TRUE(Set(Hud("notebook_btn"), "lock"));
    // The request is accepted, but the tab keeps its lock, so a book stays selected.
    EXPECT_TRUE(Set(Hud("notebook_btn"), "normal"));
    EXPECT_EQ(HudState("notebook_btn"), "lock");
    EXPECT_EQ(HudState("questbook_btn"), "normal");
    EXPECT_TRUE(Set(Hud("journal_btn"), "lock"));
    EXPECT_TRUE(ui.IsComponentActive("journal_uic"));
    EXPECT_EQ(HudState("journal_btn"), "lock") << "selected by the panel, not by the click";
    // The button is locked directly first, so that the request for "normal" is a real release, and
    // the release is what opens the automap.
    UIButtonManager::SetState(Hud("automap_btr"), kUIStateLock); // pressed
    EXPECT_TRUE(Set(Hud("automap_btr"), "normal"));
    EXPECT_TRUE(ui.IsAutomapShown());
    EXPECT_EQ(HudState("automap_btr"), "normal") << "released";
    // A button without special handling simply takes the state asked for, even "unuse".
    EXPECT_TRUE(Set(Hud("plain_btn"), "unuse"));
    EXPECT_EQ(HudState("plain_btn"), "unuse");
}

TEST_F(ButtonTables, TheGameIsAskedFirstAndADoOnlyRefusalStillShowsTheState)
{
    uikit::EventRecorder recorder;
    ui.eventCallback = &uikit::EventRecorder::Callback;
    // With true as the last argument a request for the state the button already has succeeds at
    // once, without asking the game.
    EXPECT_TRUE(ui.SetButtonState(Hud("shop2_btn"), "normal", kUIEventClick, true));
    EXPECT_TRUE(recorder.events.empty()) << "the same state, skipped";
    // From here on the recorder answers every event with a refusal. A refused click leaves the
    // button as it was.
    recorder.answer = false;
    EXPECT_FALSE(ui.SetButtonState(Hud("shop2_btn"), "lock", kUIEventClick, false));
    EXPECT_EQ(HudState("shop2_btn"), "normal");
    UIButtonManager::SetState(Hud("automap_btr"), kUIStateLock);
    // A refused "do" event also returns false, yet the button still goes to "normal"; only the
    // action behind it, opening the automap, is left out.
    EXPECT_FALSE(ui.SetButtonState(Hud("automap_btr"), "normal", kUIEventDo, false));
    EXPECT_EQ(HudState("automap_btr"), "normal");
    EXPECT_FALSE(ui.IsAutomapShown()) << "the UI side did not run";
    // The two events are the refused click and the refused "do". Neither the skipped request nor
    // the direct SetState adds one.
    ASSERT_EQ(recorder.events.size(), 2u);
    // The fields are the button, its old state, the requested state and the kind of event.
    EXPECT_EQ(recorder.events[1], (uikit::UIEvent{"automap_btr", "lock", "normal", kUIEventDo}));
}

TEST_F(ButtonTables, MenuButtonsOpenTheirPages)
{
    ui.ActivateComponent("menu-main_uic");
    ASSERT_TRUE(ui.menuMode);
    EXPECT_TRUE(Set(Menu("menu-options_btn"), "lock"));
    EXPECT_EQ(StateOf(Menu("menu-options_btn")), "lock");
    EXPECT_TRUE(ui.IsComponentActive("menu-options_uic"));
    EXPECT_FALSE(Shown("menu-titlepage_uic"));
    // Opening a menu page also reaches the other tree: the top button of the HUD is locked with
    // it.
    EXPECT_EQ(HudState("maintop_bt2"), "lock");

    // A lock asked of a button that is not "normal" is refused.
    UIButtonManager::SetState(Menu("menu-credits_btn"), kUIStateUnuse);
    EXPECT_FALSE(Set(Menu("menu-credits_btn"), "lock"));
    EXPECT_EQ(StateOf(Menu("menu-credits_btn")), "unuse");
    EXPECT_FALSE(ui.IsComponentActive("menu-credits_uic"));

    // These buttons are "normal" already and still open their pages: Set passes false as the last
    // argument, so an unchanged state is not skipped.
    EXPECT_TRUE(Set(Menu("menu-options-audio_btr"), "normal"));
    EXPECT_TRUE(ui.IsComponentActive("menu-options-audio_uic"));
    EXPECT_TRUE(Set(Menu("menu-options-cinemtics-back_btr"), "normal"));
    EXPECT_TRUE(ui.IsComponentActive("menu-options_uic"));

    // Exit asks in the quit box (here its file is missing: nothing opens).
    EXPECT_TRUE(Set(Menu("menu-exit_btr"), "normal"));
    // The lock in the HUD moves from the top button to the bottom one, even though no box opens.
    EXPECT_EQ(HudState("mainbottom_bt2"), "lock");
    EXPECT_EQ(HudState("maintop_bt2"), "normal");
    EXPECT_FALSE(ui.IsModalPageShown());
    // No box could open, so its paused clock and shown flag are set by hand for the "no" button to
    // undo. Unlike the quit page's button in the HUD, this one returns true.
    GameClock::Pause();
    ui.modalPage.shown = true;
    EXPECT_TRUE(Set(Menu("menu-questionbox-no_btr"), "normal"));
    EXPECT_FALSE(ui.IsModalPageShown());
    EXPECT_FALSE(GameClock::paused);
}

TEST_F(ButtonTables, NewGameButtonsWithoutTheScreens)
{
    // Choosing a player needs the new-game screens, so the request fails and the button keeps its
    // state.
    EXPECT_FALSE(Set(Menu("newgame-selectplayer-priest_btr"), "lock")) << "no new-game screens";
    EXPECT_EQ(StateOf(Menu("newgame-selectplayer-priest_btr")), "normal");
    // Going back works without those screens: it returns true and activates the difficulty page,
    // but never locks the button.
    EXPECT_TRUE(Set(Menu("newgame-selectplayer-back_btr"), "lock"));
    EXPECT_TRUE(ui.menuMode);
    EXPECT_TRUE(ui.IsComponentActive("menu-newgame-difficulty_uic"));
    EXPECT_EQ(StateOf(Menu("newgame-selectplayer-back_btr")), "normal") << "no state set";
    EXPECT_TRUE(Set(Menu("newgame-attribs-startgame_btr"), "lock"));
    // Starting the game leaves menu mode even though no new-game screen exists.
    EXPECT_FALSE(ui.menuMode);
}

TEST_F(ButtonTables, ActScreensAndMenuPagesWithoutTheirFiles)
{
    EXPECT_FALSE(ui.ShowActScreen(0));
    EXPECT_FALSE(ui.ShowActScreen(4));
    EXPECT_FALSE(ui.ShowActScreen(1)) << "no act file here";
    // A failed act screen must not leave a custom page behind.
    EXPECT_FALSE(ui.HasCustomPage());

    UI bare;
    // The capture has to exist before the load, or the message would be missed.
    scenekit::LogCapture log;
    bare.LoadMenuPage("menu-options_uic");
    EXPECT_EQ(bare.GetMenuPageRoot(), nullptr);
    // A sub-page was asked for, but the error names the main menu's file, as the whole menu page
    // has to load first.
    EXPECT_TRUE(log.Contains("ERROR: the menu page graphics\\ui\\menu\\main_menu.gfx cannot be loaded"));
    // Without a menu page the mode still switches, and the missing root must not be used on the
    // way.
    bare.ActivateComponent("menu-main_uic");
    EXPECT_TRUE(bare.menuMode) << "nothing to show, nothing used";
}

} // namespace
