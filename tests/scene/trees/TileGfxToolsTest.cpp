// Scene-tree content tools: list tools, searches by sprite, moving content in
// grid-aligned steps, cropping a node to its content and cropping the
// pictures of its sprites.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "render/textures/Bitmap.h"
#include "scene/sprites/TransparencyMap.h"
#include "scene/trees/TileGfx.h"
#include "tests/common/TempFolder.h"
#include "tests/scene/KitLog.h"
#include "tests/scene/trees/TreeKit.h"

using treekit::Node;
using treekit::Picture;

namespace {

// These tests drive the editing tools of a TileGfx tree on small nodes built by the kit, then read
// the nodes back. Ownership runs through them all: a node or animation that was added belongs to
// its parent, while one that was handed back or refused stays with the test and sits in a
// unique_ptr. The moving and cropping tools take their offsets by pointer and write back the shift
// they applied. The last test shares one bitmap between two animations to check that cropping
// treats the bitmap once but corrects each frame that shows it.
std::vector<std::string> ChildNames(const TileGfx& t)
{
    std::vector<std::string> names;
    for (const TileGfx* c : t.children)
        names.push_back(c->name);
    return names;
}

TEST(TileGfxTools, ListToolsAndDissolvingAChild)
{
    std::unique_ptr<TileGfx> root(Node("root", 0, 0, 100, 100));
    TileGfx* group = Node("group", 0, 0, 50, 50);
    for (const char* n : {"first", "second", "third"})
        group->AddChild(Node(n, 0, 0, 10, 10));
    root->AddChild(Node("before", 0, 0, 10, 10));
    root->AddChild(group);
    root->AddChild(Node("after", 0, 0, 10, 10));

    // The group's children take its place at index 1, in reverse order, and the emptied group goes
    // back to the caller, who must delete it. With five children left, index 9 is out of range and
    // gives null.
    std::unique_ptr<TileGfx> emptied(root->DissolveChild(1));
    ASSERT_EQ(emptied.get(), group);
    EXPECT_EQ(group->children.count, 0);
    EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"before", "third", "second", "first", "after"}));
    EXPECT_EQ(root->DissolveChild(9), nullptr);

    std::vector<std::string> names;
    root->CollectNames(&names);
    EXPECT_EQ(names.front(), "root");
    // The node's own name comes first, followed by its five children, which makes six. A null list
    // is accepted and ignored.
    EXPECT_EQ(names.size(), 6u);
    root->CollectNames(nullptr);

    EXPECT_TRUE(root->InsertChild(Node("far", 500, 500, 10, 10), 0)); // no rectangle test here
    EXPECT_FALSE(root->InsertChild(nullptr, 0));
    std::unique_ptr<TileGfx> refused(Node("x", 0, 0, 1, 1));
    // A refused insert leaves ownership with the caller, so the unique_ptr still has to delete
    // this node.
    EXPECT_FALSE(root->InsertChild(refused.get(), 99));
    // RemoveChildAt hands the child back alive, whereas DeleteChildAt destroys it; "before" is at
    // index 0 again by the time of the second call.
    std::unique_ptr<TileGfx> taken(root->RemoveChildAt(0));
    EXPECT_STREQ(taken->name, "far");
    root->DeleteChildAt(0);
    EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"third", "second", "first", "after"}));

    // Fitting children to the node's size, and growing a node over another.
    EXPECT_TRUE(root->FitChildrenToSize());
    EXPECT_EQ(root->children[0]->width, 100);
    TileGfx other;
    other.x = -10, other.y = 20, other.width = 200, other.height = 10;
    root->ExtendToInclude(&other);
    // The other node spans x -10 to 190 and y 20 to 30. Its union with 0 to 100 both ways moves
    // the left edge to -10 and the right edge to 190, and leaves top and bottom alone.
    EXPECT_EQ(root->GetNodeRect(), (Rect{-10, 0, 190, 100}));
}

TEST(TileGfxTools, SearchesBySprite)
{
    std::unique_ptr<TileGfx> root(Node("root", 0, 0, 100, 100));
    TileGfx* child = Node("child", 0, 0, 50, 50);
    for (const char* n : {"a", "b", "c", "d"})
        child->AddSprite(Picture(n, 0, 0, 10, 10));
    root->AddChild(child);
    Animation** s = child->sprites.data;
    // Indices 2 and 1 are neighbours although listed backwards, so order does not matter; 1 and 3
    // leave a gap. A single sprite does not count as a consecutive run.
    Animation* bc[] = {s[2], s[1]};
    Animation* bd[] = {s[1], s[3]};
    Animation* one[] = {s[0]};
    EXPECT_EQ(root->FindNodeWithSprites(bc, 2), child);
    EXPECT_EQ(root->FindNodeWithSprites(nullptr, 2), nullptr);
    EXPECT_TRUE(child->AreSpritesConsecutive(bc, 2));
    EXPECT_FALSE(child->AreSpritesConsecutive(bd, 2));
    EXPECT_FALSE(child->AreSpritesConsecutive(one, 1));

    // This picture is added to no node, so only rectangles can decide: it spans 40 to 60, past the
    // child's 50 but inside the root's 100.
    std::unique_ptr<Animation> wide(Picture("wide", 40, 40, 20, 20));
    EXPECT_FALSE(child->ContainsAnimation(wide.get()));
    EXPECT_TRUE(root->ContainsAnimation(wide.get()));
}

TEST(TileGfxTools, MovingContentKeepsTheGridAligned)
{
    // The grid of 6 x 4 cells of 10 pixels covers the node exactly. Cells are numbered row by row
    // from 1, so cell (column, row) holds row * 6 + column + 1, and (1, 1) holds 8.
    std::unique_ptr<TileGfx> t(Node("n", 0, 0, 60, 40));
    std::vector<uint16_t> cells;
    for (uint16_t v = 1; v <= 24; ++v)
        cells.push_back(v);
    t->grid = treekit::Grid(6, 4, 10, 10, cells);
    Animation* pic = Picture("p", 0, 0, 10, 10);
    t->AddSprite(pic);
    TileGfx* child = Node("c", 0, 0, 10, 10);
    t->AddChild(child);

    int dx = 25, dy = 0;
    EXPECT_TRUE(t->MoveTileGfxContent(&dx, &dy, 4, 4)); // dy = 0: nothing at all
    EXPECT_EQ(pic->x, 0);

    dy = 20;
    // A shift has to be a whole number of steps and of cells, so its unit is the least common
    // multiple of 4 and 10. The 25 asked for drops to 20, which is written back to dx.
    ASSERT_TRUE(t->MoveTileGfxContent(&dx, &dy, 4, 4)); // units: 20 (of the step 4 and the cell 10)
    EXPECT_EQ(dx, 20);
    EXPECT_EQ(dy, 20);
    EXPECT_EQ(pic->x, 20);
    EXPECT_EQ(child->y, 20);
    const TransparencyMap& g = *t->grid;
    EXPECT_EQ(g.GetCell(3, 3), 8);  // the cell (1, 1) moved by two cells
    // Row 0 has no source after the move. Its nearest moved row is 2, where column 2 now holds the
    // old cell (0, 0), which is 1.
    EXPECT_EQ(g.GetCell(2, 0), 1);  // an uncovered row copies its nearest moved row
    EXPECT_EQ(g.GetCell(1, 3), 7);  // an uncovered column its nearest moved column
    EXPECT_EQ(g.GetCell(0, 0), 0);  // uncovered both ways

    scenekit::LogCapture log;
    struct Case {
        const char* what;
        int dx, dy;
        unsigned stepX, stepY;
    };
    // The picture now spans 20 to 30 both ways. A shift of 31 would bring its right edge to 61 in
    // a node 60 wide; a step of 7 with cells of 10 gives a unit of 70, wider than the node.
    for (const Case& c : {Case{"as wide as the node", 60, 10, 1, 1}, Case{"the content would leave", 31, 10, 1, 1},
                          Case{"no unit below the width", -10, -10, 7, 1}}) {
        SCOPED_TRACE(c.what);
        // The tool takes pointers it may write through, so each case works on copies.
        int x = c.dx, y = c.dy;
        EXPECT_FALSE(t->MoveTileGfxContent(&x, &y, c.stepX, c.stepY));
    }
    EXPECT_TRUE(log.Contains("Can't find the biggest common multiplier in TileGfx::MoveTileGfxContent(1)"));
    EXPECT_EQ(pic->x, 20);
}

TEST(TileGfxTools, CroppingANodeToItsContent)
{
    std::unique_ptr<TileGfx> t(Node("n", 0, 0, 100, 100));
    Animation* pic = Picture("p", 30, 40, 16, 8);
    t->AddSprite(pic);
    int dx = 0, dy = 0;
    // The content box starts at (30, 40), so everything shifts by (-30, -40) and the node shrinks
    // to the picture's 16 x 8. The node's own position stays put.
    ASSERT_TRUE(t->CropTileGfx(&dx, &dy, 1, 1));
    EXPECT_EQ(dx, -30);
    EXPECT_EQ(dy, -40);
    EXPECT_EQ(t->GetNodeRect(), (Rect{0, 0, 16, 8}));
    EXPECT_EQ(pic->x, 0);
    EXPECT_EQ(pic->y, 0);
}

// A picture that "crops" by fixed margins and remembers its calls.
class CroppingBitmap : public scenekit::FakeBitmap {
public:
    using FakeBitmap::FakeBitmap;
    // The margins are filled in even when the call reports failure, so a caller has to look at the
    // result before it moves any frame.
    bool CropTransparent(Rect* margins, bool save) override
    {
        ++calls;
        *margins = Rect{2, 1, -3, -1};
        return succeed;
    }
    int calls = 0;
    bool succeed = true;
};

TEST(TileGfxTools, CroppingThePicturesMovesTheFramesAndKeepsTheOriginal)
{
    testkit::TempFolder folder("crop_");
    const std::string source = folder / "pic.tga";
    // The bitmap is named after a file that really exists, because cropping puts a copy in a
    // "cropped" folder beside it. The three bytes only need to be recognisable afterwards.
    ASSERT_TRUE(testkit::WriteFileBytes(source, std::vector<uint8_t>{1, 2, 3}));
    auto* bitmap = new CroppingBitmap(source.c_str(), 16, 8);
    std::unique_ptr<TileGfx> t(Node("n", 0, 0, 100, 100));
    for (int i = 0; i < 2; ++i) {
        auto* a = new Animation;
        auto* s = new Sprite(100);
        s->SetBitmap(bitmap);
        a->AddSprite(s);
        a->ShowFrame(0);
        t->AddSprite(a);
    }
    bitmap->Release(); // the two frames hold it now

    scenekit::LogCapture log;
    t->CropAnimSpritesTransparentColor();
    // Both frames show the same bitmap, so it is cropped once, yet each frame's corner moves by
    // the margins: x1 to 2 and y1 to 1.
    EXPECT_EQ(bitmap->calls, 1);
    EXPECT_EQ(t->sprites[0]->sprites[0]->x1, 2);
    EXPECT_EQ(t->sprites[1]->sprites[0]->y1, 1);
    EXPECT_TRUE(std::filesystem::exists(folder / "cropped/pic.tga"));
    EXPECT_EQ(testkit::ReadFileBytes(source), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_NE(std::string(bitmap->GetName()).find("cropped"), std::string::npos);
    EXPECT_FALSE(log.Contains("Wrong number of bitmap references"));

    // A third holder: the frames moved no longer match the references.
    auto* extra = new Sprite(100);
    // This sprite belongs to no animation of the node, so the bitmap has three references against
    // two frames moved. That only logs a warning; the crop still goes ahead and x1 grows from 2 to
    // 4.
    extra->SetBitmap(bitmap);
    t->CropAnimSpritesTransparentColor();
    EXPECT_TRUE(log.Contains("WARNING: Wrong number of bitmap references while cropping tile."));
    bitmap->succeed = false;
    t->CropAnimSpritesTransparentColor();
    EXPECT_TRUE(log.Contains("Unable to crop sprite int TileGfx::CropAnimSpritesTransparentColor."));
    // After the failed crop x1 is still 4 rather than 6, so the margins were not applied.
    EXPECT_EQ(t->sprites[0]->sprites[0]->x1, 4);
    delete extra;
}

} // namespace
