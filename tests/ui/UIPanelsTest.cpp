// Panels: showing a panel with its ancestors, the active test, adding a
// panel beside an active one, the inventory halves, menu sub-pages loaded on
// first use, and the UI's entry points.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/ui/UIKit.h"
#include "ui/pages/UIComponentManager.h"

namespace {

using uikit::StateOf;

// A tree of named nodes, every node covering the page.
class PanelTree {
public:
    // The parent is looked up by name, so it must be added before its children; at() throws for an
    // unknown one. A repeated name replaces the map entry.
    TileGfx* Add(const char* name, const char* parent = nullptr)
    {
        TileGfx* node = builder.Node(name, 0, 0, 1024, 768, parent ? nodes.at(parent) : nullptr);
        nodes[name] = node;
        return node;
    }
    // Reads the node's own flag only. A node can be shown here and still be invisible because an
    // ancestor is hidden; IsComponentActive covers that.
    bool Shown(const char* name) { return nodes.at(name)->IsShown(); }
    // "name" for each shown node of the list.
    std::string ShownOf(std::initializer_list<const char*> names)
    {
        std::string out;
        for (const char* name : names)
            if (Shown(name))
                out += std::string(out.empty() ? "" : " ") + name;
        return out;
    }
    TileGfx* Root() { return builder.Root(); }

    uikit::PageBuilder builder;
    std::map<std::string, TileGfx*> nodes;
};

TEST(UIComponentManager, ActivateShowsThePathAndHidesTheRest)
{
    PanelTree t;
    t.Add("a_uic");
    t.Add("a1_uic", "a_uic");
    t.Add("a1x_uic", "a1_uic");
    t.Add("a2_uic", "a_uic");
    t.Add("b_uic");
    t.Add("b1_uic", "b_uic");
    // The path starts out hidden at a_uic, so activation has to show the ancestor as well as the
    // target. The hidden root lets the test see that its flag is left alone.
    t.Root()->Hide();
    t.nodes["a_uic"]->Hide();

    // The second round starts from the finished state and must give the same result.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(UIComponentManager::ActivateUIComponent(t.Root(), "a1_uic"));
        // The panel opens on its own background: its sub-panels are hidden.
        EXPECT_EQ(t.ShownOf({"a_uic", "a1_uic", "a1x_uic", "a2_uic", "b_uic"}), "a_uic a1_uic");
        // Sub-trees off the path keep their own flags.
        EXPECT_TRUE(t.Shown("b1_uic"));
        // The root's own flag is not touched.
        EXPECT_FALSE(t.Root()->IsShown());
    }

    EXPECT_FALSE(UIComponentManager::ActivateUIComponent(t.Root(), "missing_uic"));
    EXPECT_FALSE(UIComponentManager::ActivateUIComponent(t.Root(), nullptr));
    EXPECT_EQ(t.ShownOf({"a_uic", "a1_uic", "a2_uic", "b_uic"}), "a_uic a1_uic");
}

TEST(UIComponentManager, ActiveMeansShownUpToTheRoot)
{
    PanelTree t;
    t.Add("a_uic");
    t.Add("a1_uic", "a_uic");
    // The root's flag counts too.
    EXPECT_TRUE(UIComponentManager::IsComponentActive(t.Root(), "a1_uic"));
    // Only the parent is hidden. The child keeps its own flag, so it counts as shown but no longer
    // as active.
    t.nodes["a_uic"]->Hide();
    EXPECT_FALSE(UIComponentManager::IsComponentActive(t.Root(), "a1_uic"));
    EXPECT_TRUE(UIComponentManager::IsComponentShown(t.Root(), "a1_uic"));
    EXPECT_FALSE(UIComponentManager::IsComponentActive(t.Root(), "missing_uic"));
    EXPECT_FALSE(UIComponentManager::IsComponentShown(t.Root(), "missing_uic"));
    EXPECT_FALSE(UIComponentManager::IsComponentActive(nullptr, "a1_uic"));
    EXPECT_FALSE(UIComponentManager::IsComponentActive(t.Root(), nullptr));
}

TEST(UIComponentManager, AddingKeepsActiveSiblingsOpen)
{
    PanelTree t;
    t.Add("left_uic");
    t.Add("right_uic");
    t.Add("other_uic");
    t.Add("r1_uic", "right_uic");
    t.Add("r2_uic", "right_uic");
    ASSERT_TRUE(UIComponentManager::ActivateUIComponent(t.Root(), "left_uic"));
    // Opens right_uic and r1_uic on the path. left_uic was active and stays, other_uic was hidden
    // and stays so, and r2_uic is closed although its flag was set.
    EXPECT_TRUE(UIComponentManager::AddActiveUIComponent(t.Root(), "r1_uic"));
    // The new panel's siblings were shown but below a hidden parent: inactive.
    EXPECT_EQ(t.ShownOf({"left_uic", "right_uic", "other_uic", "r1_uic", "r2_uic"}), "left_uic right_uic r1_uic");
    EXPECT_FALSE(UIComponentManager::AddActiveUIComponent(t.Root(), "missing_uic"));

    ASSERT_TRUE(UIComponentManager::ActivateUIComponent(t.Root(), "r2_uic"));
    EXPECT_EQ(t.ShownOf({"left_uic", "right_uic", "r1_uic", "r2_uic"}), "right_uic r2_uic");
}

// The HUD's inventory: the left half under "invbtns-left_uic", the right
// half in a sibling container.
class InventoryTree : public ::testing::Test {
protected:
    // The halves are not built alike: the left bags sit one level deeper, under bagbg-left_uic,
    // while the right bags are direct children of invbtns-right_uic.
    void SetUp() override
    {
        t.Add("framebtns_uic");
        t.Add("invbtns-left_uic", "framebtns_uic");
        t.Add("bagbg-left_uic", "invbtns-left_uic");
        for (const char* bag : {"bag1dt-left_uic", "bag2dt-left_uic", "bag3dt-left_uic", "bag4dt-left_uic"})
            t.Add(bag, "bagbg-left_uic");
        for (const char* set : {"mapcharq1dt-left_uic", "mapcharq2dt-left_uic", "mapcharq3dt-left_uic"})
            t.Add(set, "invbtns-left_uic");
        t.Add("invbtns-right_uic", "framebtns_uic");
        for (const char* panel : {"bag1dt-right_uic", "bag2dt-right_uic", "bag3dt-right_uic", "bag4dt-right_uic",
                                  "mapcharq1dt-right_uic", "mapcharq2dt-right_uic", "mapcharq3dt-right_uic"})
            t.Add(panel, "invbtns-right_uic");
        t.Add("journal_uic", "framebtns_uic");
    }
    // Every detail panel shown only as listed.
    void ShowOnly(std::initializer_list<const char*> names)
    {
        // Clears the containers too, so a listed panel is not active until its ancestors are
        // shown. The root is not in the map and keeps its flag.
        for (auto& [name, node] : t.nodes)
            node->Hide();
        for (const char* name : names)
            t.nodes.at(name)->Show();
    }
    std::string Active()
    {
        std::string out;
        // The dt- part picks the bag and character panels and skips containers such as
        // bagbg-left_uic. The map iterates in name order, which is why the expected texts list bag
        // panels before mapcharq panels.
        for (auto& [name, node] : t.nodes)
            if (name.find("dt-") != std::string::npos && UIComponentManager::IsComponentActive(t.Root(), name.c_str()))
                out += (out.empty() ? "" : " ") + name;
        return out;
    }

    PanelTree t;
};

TEST_F(InventoryTree, HalvesShowABagBesideTheCharacterView)
{
    struct Case {
        std::vector<const char*> shown;
        const char* active; // sorted by name
    };
    // The flag of bagbg-left_uic decides the layout: when set, the left half shows a bag and the
    // right a mapcharq panel, otherwise the reverse. A half with no fitting panel shown falls back
    // to number 1, so bagbg-left_uic alone gives bag1dt-left_uic and mapcharq1dt-right_uic.
    const Case cases[] = {
        // A bag on the left: the right shows the quick-weapon set shown there.
        {{"bagbg-left_uic", "bag3dt-left_uic"}, "bag3dt-left_uic mapcharq1dt-right_uic"},
        {{"bagbg-left_uic", "bag3dt-left_uic", "mapcharq3dt-right_uic"}, "bag3dt-left_uic mapcharq3dt-right_uic"},
        {{"bagbg-left_uic"}, "bag1dt-left_uic mapcharq1dt-right_uic"},
        // The character view on the left: the right shows a bag.
        {{"mapcharq2dt-left_uic", "bag4dt-right_uic"}, "bag4dt-right_uic mapcharq2dt-left_uic"},
        {{}, "bag1dt-right_uic mapcharq1dt-left_uic"},
    };
    for (const Case& c : cases) {
        // The call under test changes flags, so each row starts all hidden, containers included,
        // and the call has to show those itself.
        ShowOnly({});
        for (const char* name : c.shown)
            t.nodes.at(name)->Show();
        UIComponentManager::ShowInventoryPanels(t.Root());
        EXPECT_EQ(Active(), c.active);
        EXPECT_FALSE(t.Shown("journal_uic"));
    }
}

TEST_F(InventoryTree, RefreshOnlyWhileTheInventoryIsShown)
{
    ShowOnly({"framebtns_uic", "journal_uic"});
    UIComponentManager::RefreshInventoryPanels(t.Root());
    EXPECT_TRUE(t.Shown("journal_uic"));
    EXPECT_EQ(Active(), "");
    // This one flag makes the refresh act. No bag or character panel is shown yet, so both halves
    // take their number 1 panels, the character view on the left.
    t.nodes["invbtns-left_uic"]->Show();
    UIComponentManager::RefreshInventoryPanels(t.Root());
    EXPECT_EQ(Active(), "bag1dt-right_uic mapcharq1dt-left_uic");
}

// ---- menu sub-pages and the UI's entry points ------------------------------------------------------------

// Counts the files asked for; gives a sub-page named by the table with a
// button and a slider.
struct LoaderSpy {
    // The path is noted before anything is decided, so requests that yield no tree are counted
    // too.
    static TileGfx* Load(const char* path)
    {
        paths.push_back(path);
        if (std::string(path) != "graphics\\ui\\menu\\options_audio.gfx")
            return nullptr;
        uikit::PageBuilder page(1024, 768, "menu-options-audio_uic");
        page.Node("audio-inner_uic", 0, 0, 100, 100);
        IGfxMan* ok = page.Button("menu-options-audio-ok_btr", 10, 10, 20, 20);
        // Starts locked so that the test can tell whether the loaded page had its buttons reset to
        // normal.
        ok->SetState(128, "lock");
        page.Button("00vol_shaft_hsl", 100, 100, 140, 20);
        page.Button("00vol_rider_hsl", 100, 100, 20, 20);
        LevelGfx* level = page.Release();
        TileGfx* tree = level->root;
        // The tree is handed to the caller and the page around it is thrown away. Clearing root
        // first keeps the tree out of the page's destruction.
        level->root = nullptr;
        delete level;
        return tree;
    }
    // Static because the loader is a plain function without an object; the list outlives a test,
    // so SetUp clears it.
    inline static std::vector<std::string> paths;
};

class UIPanels : public uikit::ClockFixture {
protected:
    void SetUp() override
    {
        ClockFixture::SetUp();
        LoaderSpy::paths.clear();
        // The loader is set for the whole class, not for one UI, so TearDown must take it out
        // again before later tests run.
        UIComponentManager::SetTreeLoaderForTesting(&LoaderSpy::Load);
    }
    void TearDown() override
    {
        UIComponentManager::SetTreeLoaderForTesting(nullptr);
        ClockFixture::TearDown();
    }
    // Main and menu pages from the builders.
    void Install(bool withMain = true)
    {
        if (withMain) {
            // Takes the page out of the builder and prepares it, so panels and buttons have to be
            // added before Install is called.
            ui.mainPage = hud.builder.Release();
            ui.SetUpPage(*ui.mainPage);
        }
        ui.menuPage = menu.builder.Release();
        ui.SetUpPage(*ui.menuPage);
    }
    std::string State(const char* name)
    {
        // Needs a main page, as it is read without a null check. A name on both pages gives the
        // state of the main one.
        Interactive* object = ui.mainPage->root->FindAnyInteractive(name);
        if (!object)
            object = ui.menuPage->root->FindAnyInteractive(name);
        return StateOf(object);
    }
    void Buttons(PanelTree& tree, std::initializer_list<const char*> names)
    {
        int x = 0;
        for (const char* name : names) {
            tree.builder.Button(name, x, 700, 10, 10);
            x += 12;
        }
    }

    PanelTree hud, menu;
    UI ui;
};

TEST_F(UIPanels, MenuSubPageLoadsOnceOnFirstUse)
{
    menu.Add("menu-main_uic");
    menu.Add("menu-titlepage_uic", "menu-main_uic");
    Buttons(menu, {"menu-options_btn", "menu-credits_btn"});
    Buttons(hud, {"maintop_bt2"});
    Install();
    // Locked beforehand so the switch of tabs is visible: opening an options page must release
    // this button and lock menu-options_btn.
    UIButtonManager::SetStateByName(ui.menuPage->root, "menu-credits_btn", kUIStateLock);

    ui.ActivateComponent("menu-options-audio_uic");
    EXPECT_TRUE(ui.menuMode);
    EXPECT_EQ(State("maintop_bt2"), "lock");
    EXPECT_EQ(State("menu-options_btn"), "lock");
    EXPECT_EQ(State("menu-credits_btn"), "normal");
    EXPECT_EQ(LoaderSpy::paths, std::vector<std::string>{"graphics\\ui\\menu\\options_audio.gfx"});
    // Loaded, prepared and shown: buttons reset, sliders made, no sub-panel open.
    EXPECT_TRUE(ui.IsComponentActive("menu-options-audio_uic"));
    EXPECT_FALSE(ui.IsComponentActive("menu-main_uic"));
    EXPECT_FALSE(ui.IsComponentActive("audio-inner_uic"));
    EXPECT_EQ(State("menu-options-audio-ok_btr"), "normal");
    EXPECT_NE(ui.FindSlider("00vol"), nullptr);

    ui.ActivateComponent("menu-titlepage_uic");
    EXPECT_FALSE(ui.IsComponentActive("menu-options-audio_uic"));
    // The second opening finds the page already in the menu tree: still one path requested, and
    // still one widget, so the slider was not made twice.
    ui.ActivateComponent("menu-options-audio_uic");
    EXPECT_TRUE(ui.IsComponentActive("menu-options-audio_uic"));
    EXPECT_EQ(LoaderSpy::paths.size(), 1u);
    EXPECT_EQ(ui.objects.Count(), 1u);

    // Off the table: only activated when the menu page holds it; a file
    // that gives no tree leaves the menu page as it was.
    UIButtonManager::SetStateByName(ui.menuPage->root, "menu-options_btn", kUIStateNormal);
    // Asking for the main panel leads to the title page inside it, whereas plain activation would
    // leave the sub-panels hidden.
    ui.ActivateComponent("menu-main_uic");
    EXPECT_TRUE(ui.IsComponentActive("menu-titlepage_uic"));
    // The unknown name asks for no file; only credits does, so the count rises from 1 to 2. No
    // tree comes back for it, and the title page stays open.
    ui.ActivateComponent("menu-unknown_uic");
    ui.ActivateComponent("menu-credits_uic");
    EXPECT_EQ(LoaderSpy::paths.back(), "graphics\\ui\\menu\\credits.gfx");
    EXPECT_EQ(LoaderSpy::paths.size(), 2u);
    EXPECT_TRUE(ui.IsComponentActive("menu-titlepage_uic"));
}

TEST_F(UIPanels, NothingOpensWithoutTheMainPage)
{
    menu.Add("menu-titlepage_uic");
    menu.nodes["menu-titlepage_uic"]->Hide();
    Install(false);
    // The mode follows the requested name even when nothing can be opened.
    ui.ActivateComponent("menu-titlepage_uic");
    EXPECT_TRUE(ui.menuMode);
    EXPECT_FALSE(ui.IsComponentActive("menu-titlepage_uic"));
    // Without the main page the call ends without asking the loader.
    ui.ActivateComponent("menu-options-audio_uic");
    EXPECT_TRUE(LoaderSpy::paths.empty());
    ui.ActivateComponent("main_uic");
    EXPECT_FALSE(ui.menuMode);
    EXPECT_FALSE(ui.IsComponentActive("main_uic"));
}

TEST_F(UIPanels, FrameButtonsChooseThePanel)
{
    hud.Add("main_uic");
    hud.Add("framebtns_uic");
    hud.Add("invbtns-left_uic", "framebtns_uic");
    hud.Add("bagbg-left_uic", "invbtns-left_uic");
    hud.Add("bag1dt-left_uic", "bagbg-left_uic");
    hud.Add("bag2dt-left_uic", "bagbg-left_uic");
    hud.Add("mapcharq1dt-left_uic", "invbtns-left_uic");
    hud.Add("mapcharq3dt-left_uic", "invbtns-left_uic");
    hud.Add("invbtns-right_uic", "framebtns_uic");
    for (const char* name : {"bag1dt-right_uic", "bag2dt-right_uic", "mapcharq1dt-right_uic", "mapcharq3dt-right_uic"})
        hud.Add(name, "invbtns-right_uic");
    hud.Add("journal_uic", "framebtns_uic");
    Buttons(hud, {"maintop_bt2", "mainmiddle_bt2", "inv_btn", "journal_btn", "lmapchar_btn", "lbag1_btn",
                  "lbag2_btn", "rmapchar_btn", "rbag1_btn", "rbag2_btn", "lqweapon1_btn", "lqweapon3_btn"});
    Install();
    TileGfx* root = ui.mainPage->root;

    // The locked frame button decides which panel framebtns_uic opens: here the journal instead of
    // the inventory.
    UIButtonManager::SetStateByName(root, "journal_btn", kUIStateLock);
    ui.ActivateComponent("framebtns_uic");
    EXPECT_FALSE(ui.menuMode);
    EXPECT_EQ(State("maintop_bt2"), "lock");
    EXPECT_TRUE(ui.IsComponentActive("journal_uic"));
    EXPECT_FALSE(ui.IsComponentActive("invbtns-left_uic"));

    // Nothing locked: the inventory, its halves kept as they are shown.
    UIButtonManager::SetStateByName(root, "journal_btn", kUIStateNormal);
    UIButtonManager::SetStateByName(root, "lqweapon3_btn", kUIStateLock);
    ui.ActivateComponent("framebtns_uic");
    EXPECT_EQ(State("inv_btn"), "lock");
    EXPECT_FALSE(ui.IsComponentActive("journal_uic"));
    EXPECT_TRUE(ui.IsComponentActive("bag2dt-left_uic"));
    EXPECT_TRUE(ui.IsComponentActive("mapcharq3dt-right_uic"));

    // The clash rule: both halves on the character turn the left to bag 1;
    // bag 2 on both sides turns the left to the character.
    struct Clash {
        // left and right are locked before the call; locked is the left-half button expected to be
        // locked afterwards. panels holds the open panel of each half, left first.
        const char* left;
        const char* right;
        const char* locked;
        const char* unusable[2];
        const char* panels[2];
    };
    // A half may not pick what the other shows. In the first row the right keeps the character and
    // the left turns to bag 1, so lmapchar_btn and rbag1_btn become unusable. In the second, bag 2
    // on the right blocks lbag2_btn and the character on the left blocks rmapchar_btn.
    const Clash clashes[] = {
        {"lmapchar_btn", "rmapchar_btn", "lbag1_btn", {"lmapchar_btn", "rbag1_btn"}, {"bag1dt-left_uic", "mapcharq3dt-right_uic"}},
        {"lbag2_btn", "rbag2_btn", "lmapchar_btn", {"lbag2_btn", "rmapchar_btn"}, {"mapcharq3dt-left_uic", "bag2dt-right_uic"}},
    };
    for (const Clash& c : clashes) {
        SCOPED_TRACE(c.left);
        // Sets all six buttons anew, since the previous row leaves some locked or unusable.
        // UIObjectId compares the text, as equal literals need not share an address.
        for (const char* name : {"lmapchar_btn", "lbag1_btn", "lbag2_btn", "rmapchar_btn", "rbag1_btn", "rbag2_btn"})
            UIButtonManager::SetStateByName(root, name, (UIObjectId(name) == c.left || UIObjectId(name) == c.right) ? kUIStateLock : kUIStateNormal);
        ui.ActivateComponent("invbtns-left_uic");
        EXPECT_EQ(State(c.locked), "lock");
        EXPECT_EQ(State(c.unusable[0]), "unuse");
        EXPECT_EQ(State(c.unusable[1]), "unuse");
        EXPECT_TRUE(ui.IsComponentActive(c.panels[0]));
        EXPECT_TRUE(ui.IsComponentActive(c.panels[1]));
    }

    // A main tab resets the frame tabs; "noui" hides the whole page content.
    ui.ActivateComponent("main_uic");
    EXPECT_EQ(State("maintop_bt2"), "normal");
    EXPECT_TRUE(ui.IsComponentActive("main_uic"));
    EXPECT_FALSE(ui.IsComponentActive("framebtns_uic"));
    // No panel added here carries this name, yet the call still closes the main panel opened just
    // before.
    ui.ActivateComponent("noui");
    EXPECT_FALSE(ui.IsComponentActive("main_uic"));
}

} // namespace
