// The left click over a page whose list rows lie partly outside their text
// window, and over a page that the click's own reactions change: rows are hit
// only where the window shows them, a reaction may add, remove and delete
// nodes and float boxes under the walk, and a modal page that a reaction
// opens takes the rest of the click.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "scene/trees/TileGfx.h"
#include "tests/ui/UIWindowKit.h"
#include "ui/pages/UIComponentManager.h"

namespace {

using uikit::StateOf;

// Every event asked of the game, as "name current->requested"; the hook
// runs as the game's reaction.
std::vector<std::string> g_events;
std::function<void(const std::string&)> g_reaction;

bool RecordAndReact(UIObjectId object, UIObjectId current, UIObjectId requested, uint8_t, bool*)
{
    const std::string name = object.Get() ? object.Get() : "";
    g_events.push_back(name + " " + (current.Get() ? current.Get() : "") + "->" +
                       (requested.Get() ? requested.Get() : ""));
    if (g_reaction)
        g_reaction(name);
    return true;
}

// A list row: one toggle across its whole box.
TileGfx* Row(const char*)
{
    uikit::PageBuilder row(300, 40, "row");
    row.Button("pick_bt2", 0, 0, 300, 40);
    LevelGfx* page = row.Release();
    TileGfx* root = page->root;
    page->root = nullptr;
    delete page;
    return root;
}

class UIClickWalk : public uikit::WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        g_events.clear();
        g_reaction = nullptr;
        ui.eventCallback = &RecordAndReact;
        UIComponentManager::SetTreeLoaderForTesting(&Row);
    }
    void TearDown() override
    {
        g_reaction = nullptr;
        UIComponentManager::SetTreeLoaderForTesting(nullptr);
        WindowFixture::TearDown();
    }
    void Install()
    {
        ui.mainPage = builder.Release();
        ui.mainPage->SetViewPos(0, 0);
        ui.SetUpPage(*ui.mainPage);
    }
    // Rows "r0_" .. in the list "list_sb", one below the other: the first
    // at 115 (the window's top margin), each 40 high and 3 below the last.
    void OpenRows(int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_NE(ui.OpenFloatBox("list_sb", "row.gfx", ('r' + std::to_string(i) + '_').c_str(), 2, 3, 2, 1,
                                      true),
                      nullptr);
    }
    Interactive* RowToggle(int i)
    {
        return ui.GetMainPageRoot()->FindAnyInteractive(('r' + std::to_string(i) + "_pick_bt2").c_str());
    }
    static Rect Box(Interactive* object)
    {
        Rect box{};
        EXPECT_TRUE(object && object->GetBoundingRect(box));
        return box;
    }
    std::vector<std::string> Click(int x, int y)
    {
        g_events.clear();
        ui.MouseLeftClicked(x, y, nullptr, false);
        return g_events;
    }

    uikit::PageBuilder builder;
    UI ui;
};

using Events = std::vector<std::string>;

TEST_F(UIClickWalk, ListRowsAreHitOnlyWhereTheWindowShowsThem)
{
    // The list's window shows 100 - 300; a page button lies under row 5
    // (330 - 370), below the window.
    builder.Button("list_ca_sb", 100, 100, 300, 200);
    IGfxMan* below = builder.Button("below_btn", 100, 330, 300, 40);
    Install();
    OpenRows(12);
    ASSERT_EQ(Box(RowToggle(4)), (Rect{100, 287, 400, 327})) << "row 4 shows its top 13 pixels";

    EXPECT_EQ(Click(150, 350), (Events{"below_btn normal->lock"})) << "row 5 is past the window's end";
    EXPECT_EQ(StateOf(below), "lock");
    EXPECT_EQ(StateOf(RowToggle(5)), "normal");
    EXPECT_EQ(Click(150, 310), Events{}) << "row 4 below the window's bottom";
    EXPECT_EQ(Click(150, 295), (Events{"r4_pick_bt2 normal->lock"})) << "where row 4 shows";

    // Scrolled down by 200: rows 0 - 3 went up out of the window; row 3 now
    // lies at 44 - 84, above it.
    DialogWindow* list = ui.FindDlgWnd("list_sb");
    ASSERT_NE(list, nullptr);
    list->SetScrollPos(200);
    ASSERT_EQ(Box(RowToggle(3)), (Rect{100, 44, 400, 84}));
    EXPECT_EQ(Click(150, 60), Events{}) << "a row scrolled away";
    EXPECT_EQ(StateOf(RowToggle(3)), "normal");
    EXPECT_EQ(Click(150, 230), (Events{"r7_pick_bt2 normal->lock"})) << "row 7 scrolled into the window";
}

TEST_F(UIClickWalk, AReactionMayChangeThePageUnderTheClick)
{
    // Three buttons under one point, each in a panel of its own: the first
    // one's reaction adds a hundred panels to the page and deletes the
    // second's.
    builder.Button("first_btn", 0, 0, 100, 40, builder.Node("a_uic", 0, 0, 100, 40));
    builder.Button("second_btn", 0, 0, 100, 40, builder.Node("b_uic", 0, 0, 100, 40));
    IGfxMan* third = builder.Button("third_btn", 0, 0, 100, 40, builder.Node("c_uic", 0, 0, 100, 40));
    Install();
    TileGfx* root = ui.GetMainPageRoot();
    g_reaction = [&](const std::string& name) {
        if (name != "first_btn")
            return;
        for (int i = 0; i < 100; ++i) {
            auto* node = new TileGfx;
            node->SetName(("added" + std::to_string(i) + "_uic").c_str());
            if (!root->AddChild(node))
                delete node;
        }
        root->DeleteChildAt(1);
    };
    EXPECT_EQ(Click(50, 20), (Events{"first_btn normal->lock", "third_btn normal->lock"}))
        << "the deleted button is left out";
    EXPECT_EQ(StateOf(third), "lock");
    EXPECT_EQ(root->FindAnyInteractive("second_btn"), nullptr);
}

TEST_F(UIClickWalk, AReactionMayRefillTheListItWasClickedIn)
{
    // A row's reaction empties the list and fills it again (as the save
    // pages do): the rows under the click are new ones, and none of them
    // takes the same click.
    builder.Button("list_ca_sb", 100, 100, 300, 200);
    Install();
    OpenRows(3);
    g_reaction = [&](const std::string& name) {
        if (name != "r0_pick_bt2")
            return;
        ui.ClearFloatBoxes("list_sb");
        OpenRows(3);
    };
    EXPECT_EQ(Click(150, 130), (Events{"r0_pick_bt2 normal->lock"}));
    EXPECT_EQ(StateOf(RowToggle(0)), "normal") << "a new row";
}

TEST_F(UIClickWalk, AModalPageOpenedByAReactionTakesTheRestOfTheClick)
{
    builder.Button("open_btn", 0, 0, 100, 40);
    IGfxMan* beneath = builder.Button("beneath_btn", 0, 0, 100, 40);
    Install();
    uikit::PageBuilder box(1024, 768, "box");
    IGfxMan* inBox = box.Button("yes_btn", 0, 0, 100, 40);
    ui.modalPage.page = box.Release();
    ui.SetUpPage(*ui.modalPage.page);
    g_reaction = [&](const std::string& name) {
        if (name == "open_btn")
            ui.modalPage.shown = true;
    };
    EXPECT_EQ(Click(50, 20), (Events{"open_btn normal->lock"}));
    EXPECT_EQ(StateOf(beneath), "normal");
    EXPECT_EQ(StateOf(inBox), "normal") << "nor does the new page take it";
    // The next click is the page's.
    EXPECT_EQ(Click(50, 20), (Events{"yes_btn normal->lock"}));
}

} // namespace
