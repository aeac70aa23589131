// Radio groups of the HUD and menu pages.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/ui/UIKit.h"

namespace {

using uikit::StateOf;

// Builds a page of named buttons for each test, lets the button manager select or refresh one
// group, and compares the resulting states as text. A selected button is "lock", a free one
// "normal" and one that cannot be chosen "unuse". The manager reads the current selection back
// from the buttons' states, so the steps within a test build on each other and their order
// matters. Make has to run before anything looks up a button or passes the tree on.
class UIButtonGroups : public ::testing::Test {
protected:
    // A page with every named button.
    void Make(std::initializer_list<const char*> names)
    {
        // Buttons are 10 wide and start 12 apart, so neighbours do not overlap.
        int x = 0;
        for (const char* name : names) {
            buttons[name] = builder.Button(name, x, 0, 10, 10);
            x += 12;
        }
    }
    // at() throws for a name that Make was not given, where operator[] would quietly add a null
    // button.
    std::string State(const char* name) { return StateOf(buttons.at(name)); }
    // "name=state" for the names, in order.
    std::string States(std::initializer_list<const char*> names)
    {
        std::string out;
        // Each pair ends in a space, the last one too, which is why the expected strings have a
        // trailing space.
        for (const char* name : names)
            out += std::string(name) + "=" + State(name) + " ";
        return out;
    }

    uikit::PageBuilder builder;
    std::map<std::string, IGfxMan*> buttons;
    UIButtonManager manager;
    TileGfx* Tree() { return builder.Root(); }
};

TEST_F(UIButtonGroups, ShopTabsFollowTheTabCount)
{
    Make({"shop1_btn", "shop2_btn", "shop3_btn", "shop4_btn", "shop5_btn"});
    // The tab count is not set yet, so this also shows that the default count admits a fifth tab.
    manager.SelectShopButton(Tree(), "shop5_btn");
    EXPECT_EQ(States({"shop1_btn", "shop5_btn"}), "shop1_btn=normal shop5_btn=lock ");

    manager.shopTabCount = 2;
    // Tab 4 is beyond the count of 2, so the selection falls back to tab 2 and tabs 3 to 5 become
    // "unuse".
    manager.SelectShopButton(Tree(), "shop4_btn");
    EXPECT_EQ(States({"shop1_btn", "shop2_btn", "shop3_btn", "shop4_btn", "shop5_btn"}),
              "shop1_btn=normal shop2_btn=lock shop3_btn=unuse shop4_btn=unuse shop5_btn=unuse ");

    manager.shopTabCount = 0;
    // With no tabs even the requested one is "unuse"; nothing gets locked.
    manager.SelectShopButton(Tree(), "shop1_btn");
    EXPECT_EQ(States({"shop1_btn", "shop2_btn", "shop3_btn", "shop4_btn", "shop5_btn"}),
              "shop1_btn=unuse shop2_btn=unuse shop3_btn=unuse shop4_btn=unuse shop5_btn=unuse ");

    // Raising the count does not touch the buttons, which are all still "unuse" from the step
    // before. The refresh therefore finds no locked tab, picks the first one and locks it.
    manager.shopTabCount = 5;
    EXPECT_STREQ(manager.RefreshShopButtons(Tree()).Get(), "shop1_btn") << "none locked: the default";
    EXPECT_EQ(State("shop1_btn"), "lock");
}

TEST_F(UIButtonGroups, BagsKeepTheTwoHalvesApart)
{
    Make({"lmapchar_btn", "lbag1_btn", "lbag2_btn", "lbag3_btn", "lbag4_btn", "rmapchar_btn", "rbag1_btn",
          "rbag2_btn", "rbag3_btn", "rbag4_btn", "lqweapon1_btn", "lqweapon2_btn", "lqweapon3_btn",
          "rqweapon1_btn", "rqweapon2_btn", "rqweapon3_btn"});
    // The left half comes first, then the right, in the order of the expected strings below.
    const auto all = {"lmapchar_btn", "lbag1_btn", "lbag2_btn", "lbag3_btn", "lbag4_btn",
                      "rmapchar_btn", "rbag1_btn", "rbag2_btn", "rbag3_btn", "rbag4_btn"};

    // Four bags, the same bag on both sides: the right one gives way.
    manager.SelectBagButtons(Tree(), "lbag2_btn", "rbag2_btn", "rqweapon2_btn");
    // Bag 2 is locked on the left, so it is "unuse" on the right and the right half takes bag 1
    // instead.
    EXPECT_EQ(States(all), "lmapchar_btn=normal lbag1_btn=unuse lbag2_btn=lock lbag3_btn=normal lbag4_btn=normal "
                           "rmapchar_btn=normal rbag1_btn=lock rbag2_btn=unuse rbag3_btn=normal rbag4_btn=normal ");
    // Quick weapons are not split like the bags: asking for number 2 on the right locks number 2
    // on both sides.
    EXPECT_EQ(States({"lqweapon1_btn", "lqweapon2_btn", "rqweapon2_btn", "rqweapon3_btn"}),
              "lqweapon1_btn=normal lqweapon2_btn=lock rqweapon2_btn=lock rqweapon3_btn=normal ");

    // One bag: the left falls to bag 1, the right moves to the map view.
    manager.bagCount = 1;
    // Bag 3 is beyond the count, so the left takes bag 1, the very bag asked for on the right.
    // With no other bag left the right half gets the map view, which in turn makes the left map
    // button "unuse". The name "nothing" matches no quick weapon button.
    manager.SelectBagButtons(Tree(), "lbag3_btn", "rbag1_btn", "nothing");
    EXPECT_EQ(States(all), "lmapchar_btn=unuse lbag1_btn=lock lbag2_btn=unuse lbag3_btn=unuse lbag4_btn=unuse "
                           "rmapchar_btn=lock rbag1_btn=unuse rbag2_btn=unuse rbag3_btn=unuse rbag4_btn=unuse ");
    EXPECT_EQ(States({"lqweapon1_btn", "rqweapon1_btn"}), "lqweapon1_btn=normal rqweapon1_btn=normal ");

    // A refresh keeps what is selected.
    UIObjectId left, right, quick;
    manager.RefreshBagButtons(Tree(), &left, &right, &quick);
    EXPECT_STREQ(left.Get(), "lbag1_btn");
    EXPECT_STREQ(right.Get(), "rmapchar_btn");
    // No quick weapon was locked by the call above, so the refresh reports the first one, under
    // its left name.
    EXPECT_STREQ(quick.Get(), "lqweapon1_btn");
}

TEST_F(UIButtonGroups, BooksSchoolsAndFrameLockOneMember)
{
    // Members of three separate groups share the page; each selection below is checked within its
    // own group.
    Make({"questbook_btn", "notebook_btn", "provebook_btn", "fire_btn", "skillbook_bt2", "inv_btn", "automap_btr"});
    manager.SelectBookButton(Tree(), "notebook_btn");
    EXPECT_EQ(States({"questbook_btn", "notebook_btn", "provebook_btn"}),
              "questbook_btn=normal notebook_btn=lock provebook_btn=normal ");
    EXPECT_STREQ(manager.RefreshBookButtons(Tree()).Get(), "notebook_btn");

    manager.SelectSpellSchoolButton(Tree(), "skillbook_bt2");
    EXPECT_EQ(States({"fire_btn", "skillbook_bt2"}), "fire_btn=normal skillbook_bt2=lock ");

    // No frame button has been selected yet, so the refresh answers with inv_btn.
    EXPECT_STREQ(manager.RefreshFrameButtons(Tree()).Get(), "inv_btn");
    manager.SelectFrameButton(Tree(), "automap_btr");
    EXPECT_EQ(States({"inv_btn", "automap_btr"}), "inv_btn=normal automap_btr=lock ");
}

TEST_F(UIButtonGroups, MenuButtonsLeaveDisabledEntriesAlone)
{
    Make({"menu-newgame_btn", "menu-savegame_btn", "menu-exit_btr"});
    // The reset comes before the disabling, so the refresh below meets one "unuse" entry among
    // normal ones.
    UIButtonManager::SetAllButtonsToNormal(Tree());
    UIButtonManager::SetState(buttons["menu-savegame_btn"], "unuse");
    // Unlike the shop and frame groups, the menu has no default: with nothing locked the returned
    // id is null.
    EXPECT_EQ(manager.RefreshMenuButtons(Tree()).Get(), nullptr);
    EXPECT_EQ(States({"menu-newgame_btn", "menu-savegame_btn", "menu-exit_btr"}),
              "menu-newgame_btn=normal menu-savegame_btn=unuse menu-exit_btr=normal ");
    manager.SelectMenuButton(Tree(), "menu-newgame_btn");
    // The second selection releases the first, yet the disabled entry between them keeps its
    // "unuse".
    manager.SelectMenuButton(Tree(), "menu-exit_btr");
    EXPECT_EQ(States({"menu-newgame_btn", "menu-savegame_btn", "menu-exit_btr"}),
              "menu-newgame_btn=normal menu-savegame_btn=unuse menu-exit_btr=lock ");
}

} // namespace
