// The scene's view: clamping to the root without the free view, scrolling,
// resizing, zooming, and screen coordinates back to level coordinates.
#include <gtest/gtest.h>

#include "scene/level/LevelGfx.h"
#include "tests/scene/level/LevelKit.h"

using levelkit::SceneState;

namespace {

// Checks the rectangle of level that a scene shows: where it may lie against the root node, and
// how the screen's size and the view scale act on it. Setup gives every case a 1000 x 800 root, a
// 640 x 480 view and the free view off. Cases then set the view or the globals directly, call one
// scene method and compare the resulting rectangle or point. Since FreeView, the screen size and
// the scales are shared by the whole program, a saved state puts them back afterwards.
class LevelGfxViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FreeView = false;
        scene.root = treekit::Node("root", 0, 0, 1000, 800);
        scene.viewRect = Rect{0, 0, 640, 480};
    }

    // Built before SetUp runs, so it records FreeView before the fixture turns it off.
    SceneState state;
    LevelGfx scene;
};

// The largest corner is the root's size less the view's: 1000 - 640 = 360 and 800 - 480 = 320. For
// the 1200 wide view that limit is -200, and 0 wins over it.
TEST_F(LevelGfxViewTest, SetViewPosKeepsTheViewOnTheRoot)
{
    struct Case {
        const char* what;
        bool freeView;
        Rect view;
        int x, y;
        Rect expected;
    };
    const Case cases[] = {
        {"negative: raised to 0", false, {0, 0, 640, 480}, -50, -50, {0, 0, 640, 480}},
        {"past the edge: lowered", false, {0, 0, 640, 480}, 900, 700, {360, 320, 1000, 800}},
        {"wider than the scene: at 0", false, {0, 0, 1200, 480}, 300, 10, {0, 10, 1200, 490}},
        {"inside: as asked", false, {0, 0, 640, 480}, 12, 34, {12, 34, 652, 514}},
        {"free view: unclamped", true, {0, 0, 640, 480}, -50, 700, {-50, 700, 590, 1180}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreeView = c.freeView;
        // The rows share one scene, so each must put its own view back first.
        scene.viewRect = c.view;
        scene.SetViewPos(c.x, c.y);
        EXPECT_EQ(scene.viewRect, c.expected);
    }

    // The clamp uses the root's size, not its position.
    FreeView = false;
    scene.root->x = 500;
    scene.viewRect = Rect{0, 0, 640, 480};
    scene.SetViewPos(900, 0);
    // Counting the root's x would allow 1500 - 640 = 860.
    EXPECT_EQ(scene.viewRect.left, 360);

    // Without a root only the free view moves.
    LevelGfx empty;
    empty.viewRect = Rect{0, 0, 10, 10};
    empty.SetViewPos(5, 5);
    EXPECT_EQ(empty.viewRect, (Rect{0, 0, 10, 10}));
    FreeView = true;
    empty.SetViewPos(5, 5);
    EXPECT_EQ(empty.viewRect, (Rect{5, 5, 15, 15}));
}

// A step is cut short rather than the view shrunk: from left 30, a step of -50 would give -20, so
// the view stops at 0 and its right edge is 640, not 620.
TEST_F(LevelGfxViewTest, ScrollByStopsAtTheEdgesKeepingTheSize)
{
    struct Case {
        const char* what;
        bool freeView;
        Rect view;
        int dx, dy;
        Rect expected;
    };
    const Case cases[] = {
        {"inside", false, {100, 100, 740, 580}, 10, -20, {110, 80, 750, 560}},
        {"past the left and top edges", false, {30, 20, 670, 500}, -50, -50, {0, 0, 640, 480}},
        {"past the right and bottom edges", false, {300, 300, 940, 780}, 100, 100, {360, 320, 1000, 800}},
        {"a view wider than the scene", false, {0, 0, 1200, 480}, 10, 0, {0, 0, 1200, 480}},
        {"free view", true, {0, 0, 640, 480}, -50, 900, {-50, 900, 590, 1380}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreeView = c.freeView;
        scene.viewRect = c.view;
        scene.ScrollBy(c.dx, c.dy);
        EXPECT_EQ(scene.viewRect, c.expected);
    }

    // Without a root nothing scrolls, free view or not.
    LevelGfx empty;
    // FreeView is still true from the last row, so unlike SetViewPos, ScrollBy needs a root even
    // then.
    empty.ScrollBy(5, 5);
    EXPECT_EQ(empty.viewRect, (Rect{0, 0, 0, 0}));
}

TEST_F(LevelGfxViewTest, SetViewSizeScrollsBackByTheOverhang)
{
    scene.viewRect = Rect{600, 500, 640, 520};
    // The new size first reaches 600 + 640 = 1240 and 500 + 480 = 980, which is 240 and 180 past
    // the root, so the corner moves back by that much.
    scene.SetViewSize(640, 480);
    EXPECT_EQ(scene.viewRect, (Rect{360, 320, 1000, 800}));
    scene.SetViewSize(1200, 480); // wider than the scene
    // Going back by the whole overhang of 560 would put left at -200; it stops at 0 and the view
    // still reaches past the root.
    EXPECT_EQ(scene.viewRect, (Rect{0, 320, 1200, 800}));

    FreeView = true;
    scene.viewRect = Rect{600, 500, 640, 520};
    scene.SetViewSize(640, 480);
    EXPECT_EQ(scene.viewRect, (Rect{600, 500, 1240, 980}));
    LevelGfx empty;
    empty.SetViewSize(640, 480);
    EXPECT_EQ(empty.viewRect, (Rect{0, 0, 0, 0}));
}

TEST_F(LevelGfxViewTest, ScreenToLevelRoundsHalfAwayFromZero)
{
    g_ScreenWidth = 640;
    g_ScreenHeight = 480;
    scene.viewRect = Rect{100, 200, 1380, 1160}; // twice the screen
    struct Case {
        int x, y, levelX, levelY;
    };
    for (const Case& c : {Case{1, 1, 102, 202}, Case{-1, -1, 98, 198}, Case{0, 0, 100, 200}, Case{320, 240, 740, 680}}) {
        // ScreenToLevel overwrites its arguments, so the row's values are copied.
        int x = c.x, y = c.y;
        scene.ScreenToLevel(x, y);
        EXPECT_EQ(x, c.levelX) << c.x;
        EXPECT_EQ(y, c.levelY) << c.y;
    }
    // 1.5 times the screen: halves go away from zero.
    scene.viewRect = Rect{0, 0, 960, 720};
    int x = 1, y = -1;
    scene.ScreenToLevel(x, y);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, -2);
    // Without a screen size every point is the view's corner.
    g_ScreenWidth = g_ScreenHeight = 0;
    x = 50, y = 60;
    scene.ScreenToLevel(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST_F(LevelGfxViewTest, ZoomAndRecentreKeepTheCentre)
{
    g_ScreenWidth = 640;
    g_ScreenHeight = 480;
    g_ViewScaleX = g_ViewScaleY = 1.0f;
    scene.viewRect = Rect{200, 200, 840, 680};
    // A nonzero mark, so that the reset by Zoom shows.
    g_BackgroundValidRect[0] = 7;
    scene.Zoom(2.0f, 1.0f);
    // Halved horizontally around the old centre (520); the screen's height.
    EXPECT_EQ(scene.viewRect, (Rect{360, 200, 680, 680}));
    EXPECT_FLOAT_EQ(g_ViewScaleX, 2.0f);
    EXPECT_FLOAT_EQ(g_ViewScaleY, 1.0f);
    EXPECT_EQ(g_BackgroundValidRect[0], 0); // the whole background again
    scene.Zoom(0.0f, 2.0f);
    // A zero scale on one axis refuses the whole call: the height stays 480 although the other
    // scale is 2.
    EXPECT_EQ(scene.viewRect, (Rect{360, 200, 680, 680}));

    scene.viewRect = Rect{400, 300, 500, 400};
    scene.RecentreView();
    // The centre (450, 350) stays, while the size becomes the screen's 640 x 480: 450 - 320 = 130
    // and 350 - 240 = 110.
    EXPECT_EQ(scene.viewRect, (Rect{130, 110, 770, 590}));
}

} // namespace
