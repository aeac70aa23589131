// Scene-tree display: back sprites, objects placed by the tile grid among the
// front sprites (equal indices by y, indices past the sprites, objects that
// never look up), clipping, hidden nodes, children and the callbacks' draws.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "render/device/D3DParams.h"
#include "scene/trees/TileGfx.h"
#include "scene/trees/VirtualTileGfx.h"
#include "tests/scene/KitLog.h"
#include "tests/scene/trees/TreeKit.h"

using treekit::DrawLog;
using treekit::LoggedMovable;
using treekit::Node;
using treekit::Picture;

namespace {

using Strings = std::vector<std::string>;

class TileGfxDisplayTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (LoggedMovable* m : objects)
            delete m;
        g_D3DSettings.UseBackgroundBuffer = false;
        g_DrawPhase = 0;
    }

    // An object standing at (px, py) that covers a 4 x 4 box there.
    LoggedMovable* Object(const std::string& label, int px, int py, int drawIndex = 0)
    {
        auto* m = new LoggedMovable(label, px, py, Rect{px, py, px + 4, py + 4}, &log);
        m->drawIndex = drawIndex;
        objects.push_back(m);
        return m;
    }
    Movable** List() { return reinterpret_cast<Movable**>(objects.data()); }
    void Display(TileGfx& node, const Rect* clip = nullptr, int dx = 0, int dy = 0, bool recurse = false)
    {
        log.clear();
        node.Display(clip, List(), 0, int(objects.size()), dx, dy, recurse, false, false);
    }

    DrawLog log;
    std::vector<LoggedMovable*> objects;
};

// b0 (back), then the front sprites f1, f2, f3 over a 40 x 10 node whose
// four 10-pixel cells name front sprite 1, 2, none and 9.
std::unique_ptr<TileGfx> GridNode(DrawLog* log)
{
    std::unique_ptr<TileGfx> t(Node("n", 0, 0, 40, 10));
    for (const char* n : {"b0", "f1", "f2", "f3"})
        t->AddSprite(Picture(n, 0, 0, 40, 10, log));
    t->backCount = 1;
    t->grid = treekit::Grid(4, 1, 10, 10, {1, 2, 0xFFFF, 9});
    return t;
}

TEST_F(TileGfxDisplayTest, ObjectsInterleaveWithTheFrontSpritesByIndexThenY)
{
    auto t = GridNode(&log);
    Object("B", 15, 8);     // cell 2, lower
    Object("A", 5, 1);      // cell 1
    Object("C", 12, 3);     // cell 2, higher: before B
    Object("G", 18, 3);     // cell 2, same y as C, later in the list
    Object("D", 35, 1);     // cell 9: past every sprite
    Object("E", 1, 1, -2);  // never looks up: right after the back sprites
    Object("H", 25, 1);     // a cell without sprite: not drawn here
    Object("F", 90, 1);     // outside the node
    Display(*t);
    EXPECT_EQ(log, (Strings{"b0", "E", "A", "f1", "C", "G", "B", "f2", "f3", "D"}));
    EXPECT_EQ(objects[0]->drawIndex, -1); // consumed
    EXPECT_EQ(objects[7]->drawIndex, -1); // outside
    EXPECT_EQ(objects[5]->drawIndex, -2); // kept
    EXPECT_EQ(objects[1]->lastClip, (Rect{0, 0, 40, 10}));
}

TEST_F(TileGfxDisplayTest, WithoutGridObjectsComeAfterTheBackSprites)
{
    std::unique_ptr<TileGfx> t(Node("n", 0, 0, 40, 40));
    for (const char* n : {"b0", "b1", "f2"})
        t->AddSprite(Picture(n, 0, 0, 40, 40, &log));
    t->backCount = 2;
    Object("late", 10, 20);
    Object("early", 10, 5);
    Display(*t);
    EXPECT_EQ(log, (Strings{"b0", "b1", "early", "late", "f2"}));
}

TEST_F(TileGfxDisplayTest, ACellNamingABackSpriteDoesNotDrawTheBackSpritesAgain)
{
    auto t = GridNode(&log);
    t->grid->cells[0] = 0;
    Object("O", 5, 1);
    Display(*t);
    EXPECT_EQ(log, (Strings{"b0", "O", "f1", "f2", "f3"}));
}

TEST_F(TileGfxDisplayTest, ClipOffsetsAndHiddenNodes)
{
    auto t = GridNode(&log);
    t->MoveTo(100, 0);
    t->sprites[2]->Move(100, 0); // f2 lies outside the clip below
    Object("A", 105, 1);         // cell 0 of the node
    const Rect clip{100, 0, 140, 10};
    Display(*t, &clip);
    EXPECT_EQ(log, (Strings{"b0", "A", "f1", "f3"}));
    EXPECT_EQ(objects[0]->lastClip, clip);

    const Rect far{500, 500, 600, 600};
    g_DrawPhase = 3;
    Display(*t, &far);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(g_DrawPhase, 0);

    t->Hide();
    Object("B", 5, 1);
    Display(*t);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(objects[1]->drawIndex, 0); // untouched
}

TEST_F(TileGfxDisplayTest, ChildrenRecomputeTheDrawIndicesAndDrawAgain)
{
    std::unique_ptr<TileGfx> root(Node("root", 0, 0, 100, 100));
    root->AddSprite(Picture("ground", 0, 0, 100, 100, &log));
    root->backCount = 1;
    TileGfx* wall = Node("wall", 0, 0, 50, 50);
    wall->AddSprite(Picture("wall", 0, 0, 50, 50, &log));
    wall->backCount = 1;
    ASSERT_TRUE(root->AddChild(wall));
    Object("hero", 10, 10);
    Display(*root, nullptr, 0, 0, true);
    EXPECT_EQ(log, (Strings{"ground", "hero", "wall", "hero"}));
}

TEST_F(TileGfxDisplayTest, StaticBackSpritesStayInTheBackgroundBuffer)
{
    std::unique_ptr<TileGfx> t(Node("n", 0, 0, 40, 40));
    t->AddSprite(Picture("static", 0, 0, 40, 40, &log, Animation::STATIC_FRAME));
    t->AddSprite(Picture("held", 0, 0, 40, 40, &log));
    t->AddSprite(Picture("static2", 0, 0, 40, 40, &log, Animation::STATIC_FRAME));
    t->backCount = 3;
    g_D3DSettings.UseBackgroundBuffer = true;
    Display(*t);
    EXPECT_EQ(log, (Strings{"held", "static2"})); // only the leading static ones are skipped
    log.clear();
    t->Display(nullptr, nullptr, 0, 0, 0, 0, false, false, true);
    EXPECT_EQ(log, (Strings{"static", "held", "static2"}));

    // The deprecated background pass draws the leading static ones and warns once.
    ResetTileGfxWarningsForTesting();
    scenekit::LogCapture warnings;
    log.clear();
    const Rect all{0, 0, 100, 100};
    t->RenderToBackground(&all, &all);
    t->RenderToBackground(&all, &all);
    EXPECT_EQ(log, (Strings{"static", "static"}));
    const std::string text = warnings.Text();
    const std::string line = "rendering to bk buffer not supported anymore";
    ASSERT_NE(text.find(line), std::string::npos);
    EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos);
}

TEST_F(TileGfxDisplayTest, CallbacksDrawBehindAndOverAndHiddenGroupsStayStopped)
{
    struct Drawing : TileGfx::TileGfxCallback {
        explicit Drawing(DrawLog* l) : log(l) {}
        void Draw(TileGfx*, const Rect*, Movable**, int, int, int, int) override { log->push_back("draw"); }
        void DrawOver(TileGfx*, const Rect*, Movable**, int, int, int, int) override { log->push_back("over"); }
        DrawLog* log;
    } drawing(&log);
    std::unique_ptr<TileGfx> t(Node("n", 0, 0, 40, 40));
    t->AddSprite(Picture("back", 0, 0, 40, 40, &log));
    t->AddSprite(Picture("front", 0, 0, 40, 40, &log));
    t->backCount = 1;
    t->callbacks = &drawing;
    Animation* front = t->sprites[1];
    VirtualTileGfx* group = t->CreateVirtualTileGfx("door", &front, 1);
    group->DoCommand(22, 0, 0);
    front->state = Animation::PLAY_LOOP; // restarted elsewhere
    Display(*t);
    EXPECT_EQ(log, (Strings{"back", "draw", "over"}));
    EXPECT_EQ(front->state, Animation::STOPPED);
}

} // namespace
