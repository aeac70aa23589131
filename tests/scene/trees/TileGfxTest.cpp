// Scene-tree nodes: showing, hiding and updating, the callback chain and its
// stop rules, resizing with the tile grid, inserting and removing sprites
// with the automaton bookkeeping, searches and visits.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/device/D3DFramework.h"
#include "scene/objects/IGfxMan.h"
#include "scene/trees/TileGfx.h"
#include "scene/trees/VirtualTileGfx.h"
#include "tests/scene/KitClock.h"
#include "tests/scene/KitLog.h"
#include "tests/scene/trees/TreeKit.h"

using treekit::DrawLog;
using treekit::Node;
using treekit::Picture;

namespace {

// Scales milliseconds to the unit of the test clock: Advance(150 * kMs) moves it by 150000.
constexpr int64_t kMs = 1000;

// Notes every call; the visits answer as told.
class NotingCallback : public TileGfx::TileGfxCallback {
public:
    // The vector is borrowed, not owned. Several callbacks write to the same one, so the order of
    // calls along a chain can be compared, and it has to outlive them.
    NotingCallback(std::string label, std::vector<std::string>* notes) : tag(std::move(label)), log(notes) {}
    void OnShow(TileGfx* node) override
    {
        Note("show");
        // The base class method is what changes the node's shown bit. With passOn off the call is
        // noted but the node stays as it was.
        if (passOn)
            TileGfxCallback::OnShow(node);
    }
    void OnHide(TileGfx* node) override
    {
        Note("hide");
        if (passOn)
            TileGfxCallback::OnHide(node);
    }
    // The offsets are changed in place before the node uses them: with extraX at 5, a move by (10,
    // 10) becomes (15, 0).
    void OnMove(TileGfx*, int* dx, int* dy) override
    {
        Note("move");
        *dx += extraX;
        *dy = 0;
    }
    bool Visit(TileGfxVisitor&, int) override { return Answer("visit"); }
    bool EnumerateInteractives(InteractivesVisitor&, bool, int) override { return Answer("enumerate"); }
    bool VisitAnimations(AnimationVisitor&, int) override { return Answer("animations"); }
    bool VisitSprites(SpriteVisitor&, int) override { return Answer("sprites"); }
    bool EnumerateShownInteractives(InteractivesVisitor&, bool, int) override { return Answer("shown"); }
    bool VisitPathTo(const char*, TileGfxVisitor&) override { return Answer("path"); }
    bool VisitSiblingsOf(const char*, TileGfxVisitor&) override { return Answer("siblings"); }

    void Note(const char* what) { log->push_back(tag + ":" + what); }
    // Returns the preset answer without visiting anything itself. For walks true means go on; for
    // the name searches true means found.
    bool Answer(const char* what)
    {
        Note(what);
        return answer;
    }

    std::string tag;
    std::vector<std::string>* log;
    bool answer = true;
    bool passOn = true;
    int extraX = 0;
};

struct NameVisitor : TileGfxVisitor {
    bool Visit(TileGfx* node) override
    {
        // The name is noted before the stop test, so the node that stops a walk is still in the
        // list. With stopAt left empty the walk is never stopped.
        names.push_back(node->name ? node->name : "");
        return stopAt.empty() || names.back() != stopAt;
    }
    std::vector<std::string> names;
    std::string stopAt;
};

struct InteractiveNames : InteractivesVisitor {
    bool Visit(Interactive* object, void* context) override
    {
        // A context that is not null adds "@" to the name. The plain names expected in the tests
        // thus also show that nodes are reported without one.
        names.push_back(std::string(object->name ? object->name : "") + (context ? "@" : ""));
        return true;
    }
    std::vector<std::string> names;
};

// root(a(a1, a2), b)
std::unique_ptr<TileGfx> SmallTree()
{
    // AddChild takes a child only if it fits inside its parent, and its result is not looked at
    // here. Rectangles changed below must keep to that: b, for instance, ends exactly at the
    // root's edge of 100, which is still inside.
    auto root = std::unique_ptr<TileGfx>(Node("root", 0, 0, 100, 100));
    TileGfx* a = Node("a", 0, 0, 50, 50);
    a->AddChild(Node("a1", 0, 0, 10, 10));
    a->AddChild(Node("a2", 10, 0, 10, 10));
    root->AddChild(a);
    root->AddChild(Node("b", 50, 50, 50, 50));
    return root;
}

TEST(TileGfx, DefaultNodeAndCommands)
{
    TileGfx t;
    EXPECT_STREQ(t.name, "<nameless>");
    EXPECT_EQ(t.flags, 3);
    EXPECT_FALSE(t.GetBoundingRect()->IsValid());
    // A value other than 0 is planted so that the 0 found after the command shows that hiding
    // cleared it.
    g_BackgroundValidRect[2] = 40;
    EXPECT_EQ(t.DoCommand(22, 0, 0), 0);
    EXPECT_FALSE(t.IsShown());
    EXPECT_EQ(g_BackgroundValidRect[2], 0);
    EXPECT_EQ(t.DoCommand(21, 0, 0), 0);
    EXPECT_TRUE(t.IsShown());
    // A command the node handles returns 0, as 21 (show) and 22 (hide) do. One it does not know
    // comes back unchanged.
    EXPECT_EQ(t.DoCommand(30, 1, 2), 30);
    Rect r;
    EXPECT_FALSE(static_cast<Interactive&>(t).GetBoundingRect(r)); // the node's rectangle is not an interactive's
    EXPECT_EQ(t.GetAutomatState(0), -1);
}

TEST(TileGfx, HiddenNodeIsNotHitNorEnumeratedAsShownButStillUpdates)
{
    scenekit::TestClock clock{1000 * kMs};
    auto root = SmallTree();
    TileGfx* a = root->FindByName("a", false);
    // The picture covers 5 to 15 on both axes, so (6, 6) is inside and (15, 15) is the first point
    // outside. Both points lie within the root's and a's own rectangles, so the miss at (15, 15)
    // shows that node rectangles alone do not count as hits.
    Animation* looping = Picture("wheel", 5, 5, 10, 10);
    looping->sprites.push_back(new Sprite(100));
    looping->PlayLoop(0, 1);
    a->AddSprite(looping);
    a->Hide();

    EXPECT_FALSE(root->HitTest(6, 6, false));
    a->Show();
    EXPECT_TRUE(root->HitTest(6, 6, false));
    EXPECT_FALSE(root->HitTest(15, 15, false)); // the right and bottom edges are outside
    a->Hide();

    // 150 ms after the loop began the second frame is due, and it appears although a is hidden:
    // hiding does not stop updates.
    clock.Advance(150 * kMs);
    root->Update();
    EXPECT_EQ(looping->GetCurrentFrame(), 1);

    InteractiveNames shown;
    root->EnumerateShownInteractives(shown, true, 0);
    // Hiding a also leaves out a1 and a2, whose own shown bits are still set.
    EXPECT_EQ(shown.names, (std::vector<std::string>{"root", "b"}));
    InteractiveNames all;
    root->EnumerateInteractives(all, true, 1);
    // Order 1 reports children before their parent, order 0 the parent first.
    EXPECT_EQ(all.names, (std::vector<std::string>{"a1", "a2", "a", "b", "root"}));

    // Without the updated bit nothing moves.
    root->flags &= uint8_t(~TileGfx::kUpdated);
    // The bit was cleared on the root alone, yet the animation hangs in a, so the whole subtree
    // stands still. Another 100 ms is the full length of frame 1; an update would have left it.
    clock.Advance(100 * kMs);
    root->Update();
    EXPECT_EQ(looping->GetCurrentFrame(), 1);
}

TEST(TileGfx, CallbackChainStopRules)
{
    std::vector<std::string> notes;
    // The callbacks are declared before the node, so they are destroyed after it and the raw
    // pointers in the chain stay valid for its whole life.
    NotingCallback first("1", &notes), second("2", &notes);
    first.next = &second;
    TileGfx t;
    t.callbacks = &first;

    // Show and hide reach every callback; only the callbacks change the bit.
    first.passOn = second.passOn = false;
    // With neither callback passing on, the node stays shown. The second Hide gets through by
    // `second` alone, and both callbacks are noted each time.
    t.Hide();
    EXPECT_TRUE(t.IsShown());
    second.passOn = true;
    t.Hide();
    EXPECT_FALSE(t.IsShown());
    EXPECT_EQ(notes, (std::vector<std::string>{"1:hide", "2:hide", "1:hide", "2:hide"}));

    // Visits stop at the first callback that answers false, and so does the walk.
    struct Table {
        const char* slot;
        std::function<bool()> walk;
    };
    NameVisitor nodes;
    InteractiveNames objects;
    struct NoSprites : SpriteVisitor {
        bool Visit(Sprite*, int, int) override { return true; }
    } spriteVisitor;
    struct NoAnimations : AnimationVisitor {
        bool Visit(Animation*) override { return true; }
    } animationVisitor;
    // The node was hidden above, and EnumerateShownInteractives would skip it. The "show" notes
    // this adds are cleared before each walk.
    t.Show();
    const std::vector<Table> walks = {
        {"visit", [&] { return t.Visit(nodes, 0); }},
        {"enumerate", [&] { return t.EnumerateInteractives(objects, true, 0); }},
        {"animations", [&] { return t.VisitAnimations(animationVisitor, 1); }},
        {"sprites", [&] { return t.VisitSprites(spriteVisitor, 0); }},
        {"shown", [&] { return t.EnumerateShownInteractives(objects, false, 1); }},
    };
    // With `first` answering false only one note appears and the walk is false. With true, both
    // callbacks are asked and the walk succeeds.
    for (const Table& w : walks) {
        SCOPED_TRACE(w.slot);
        notes.clear();
        first.answer = false;
        EXPECT_FALSE(w.walk());
        EXPECT_EQ(notes, (std::vector<std::string>{std::string("1:") + w.slot}));
        notes.clear();
        first.answer = true;
        EXPECT_TRUE(w.walk());
        EXPECT_EQ(notes.size(), 2u);
    }

    // The name searches stop at the first callback that finds the name.
    notes.clear();
    first.answer = false;
    second.answer = true;
    NameVisitor path;
    // Here false means not found, so the search passes on to `second`, which answers true. The
    // node then visits itself as part of the path.
    EXPECT_TRUE(t.VisitPathTo("elsewhere", path));
    EXPECT_EQ(path.names, (std::vector<std::string>{"<nameless>"})); // the node on the way back up
    first.answer = true;
    // `first` now claims the name, so `second` is not asked and only one note is added.
    EXPECT_TRUE(t.VisitSiblingsOf("elsewhere", path));
    EXPECT_EQ(notes, (std::vector<std::string>{"1:path", "2:path", "1:siblings"}));
    first.answer = second.answer = false;
    EXPECT_FALSE(t.VisitPathTo("elsewhere", path));
    EXPECT_FALSE(t.VisitPathTo(nullptr, path));
}

TEST(TileGfx, MoveLetsCallbacksChangeTheOffsetsAndKeepsTheCache)
{
    std::vector<std::string> notes;
    NotingCallback cb("1", &notes);
    cb.extraX = 5;
    auto root = SmallTree();
    TileGfx* a = root->FindByName("a", false);
    Animation* pic = Picture("p", 10, 10, 4, 4);
    a->AddSprite(pic);
    a->callbacks = &cb;
    // Asking for the bounds also fills cachedBounds, so the move below has a cached rectangle to
    // keep in step.
    ASSERT_EQ(*a->GetBoundingRect(), (Rect{10, 10, 14, 14}));
    // The callback turns (10, 10) into (15, 0). The node goes from x 0 to 15, the picture from 10
    // to 25 and a2 from 10 to 25, while every y stays.
    a->Move(10, 10, true, false);
    EXPECT_EQ(a->x, 15);
    EXPECT_EQ(a->y, 0);
    EXPECT_EQ(pic->x, 25);
    EXPECT_EQ(a->cachedBounds, (Rect{25, 10, 29, 14}));
    EXPECT_EQ(root->FindByName("a2", false)->x, 25);
    a->callbacks = nullptr;
    a->Move(1, 1, false, true); // the node rectangle and the children stay
    EXPECT_EQ(a->x, 15);
    EXPECT_EQ(root->FindByName("a2", false)->x, 25);
    EXPECT_EQ(pic->x, 26);
    // MoveTo works out its offset from the node's rectangle, not from its sprites: 0 - 15 = -15.
    // The picture goes from 26 to 11, keeping the extra 1 it gained over the node just before, and
    // a1 goes from 15 back to 0.
    a->MoveTo(0, 0);
    EXPECT_EQ(pic->x, 11);
    EXPECT_EQ(root->FindByName("a1", false)->x, 0);
}

TEST(TileGfx, ResizeGrowsTheGridCopyingTheLastColumnAndRow)
{
    std::unique_ptr<TileGfx> t(Node("grid", 0, 0, 20, 20));
    t->grid = treekit::Grid(2, 2, 10, 10, {1, 2, 3, 4});
    TransparencyMap* before = t->grid;
    EXPECT_TRUE(t->Resize(20, 20, true)); // the current size: untouched
    EXPECT_EQ(t->grid, before);
    ASSERT_TRUE(t->SetSize(30, 30, true));
    ASSERT_EQ(t->grid->columns, 3u);
    ASSERT_EQ(t->grid->rows, 3u);
    const std::vector<uint16_t> cells(t->grid->cells, t->grid->cells + 9);
    // The old rows are 1 2 and 3 4. The new column repeats 2 and 4, the new row repeats 3 and 4,
    // and the cell where both meet starts as 0.
    EXPECT_EQ(cells, (std::vector<uint16_t>{1, 2, 2, 3, 4, 4, 3, 4, 0}));
    EXPECT_EQ(t->width, 30);
    EXPECT_FALSE(t->SetSize(0, 10, true));

    // A corner inside a sprite or a child is refused; children resized first stay.
    t->AddSprite(Picture("p", 0, 0, 25, 25));
    // The new corner (12, 12) falls inside the 25 x 25 picture, so the call fails and the width
    // stays at 30.
    EXPECT_FALSE(t->Resize(12, 12, false));
    EXPECT_EQ(t->width, 30);
    // A cell width of 0 gives no column count for the new size, so the resize has to be refused
    // before it divides.
    t->grid->cellWidth = 0;
    EXPECT_FALSE(t->Resize(40, 40, false));
}

// The automaton with every move number raised by `by`.
kit::AutDesc Shifted(kit::AutDesc d, int by)
{
    // Works on a copy, so the caller's automaton keeps its numbers. State slots may be empty and a
    // state may lack a fallback, hence the tests before each use.
    for (auto& state : d.states) {
        if (!state)
            continue;
        if (state->fallback)
            for (auto& step : state->fallback->steps)
                step.move += by;
        for (auto& t : state->transitions)
            for (auto& step : t.steps)
                step.move += by;
    }
    return d;
}

TEST(TileGfx, InsertAndRemoveSpritesKeepBackCountAndGroupNumbers)
{
    scenekit::TestClock clock{1000 * kMs};
    scenekit::LogCapture log;
    std::unique_ptr<TileGfx> t(Node("n", 0, 0, 100, 100));
    for (const char* n : {"s0", "s1", "s2"})
        t->AddSprite(Picture(n, 0, 0, 10, 10));
    // s0 and s1 become back sprites and s2 the only front one. An index below this count belongs
    // to the back part in the inserts and removals that follow.
    t->backCount = 2;
    // A lever over sprites 1 and 2, and an object without an automaton,
    // which cannot follow any renumbering.
    auto* lever = new IGfxMan(t.get(), treekit::ReadAutomat(Shifted(kit::OnOffAutomat(20, 21), 1)),
                              t->sprites.data, t->sprites.count);
    lever->SetName("lever");
    t->groups.Append(lever);
    auto* bare = new IGfxMan(t.get(), nullptr, t->sprites.data, t->sprites.count);
    bare->SetName("bare");
    t->groups.Append(bare);

    t->InsertSprite(Picture("new", 0, 0, 10, 10), 1); // s0 new s1 s2
    // Index 1 lies below the count of 2, so the new sprite joins the back part. The lever's
    // numbers 1 and 2 move up to 2 and 3 and still mean s1 and s2.
    EXPECT_EQ(t->backCount, 3);
    EXPECT_EQ(t->sprites.count, 4);
    // Inserting may move the sprite array, so each group's pointer has to be renewed, also for the
    // object that has no automaton.
    EXPECT_EQ(lever->animations, t->sprites.data);
    EXPECT_EQ(bare->animations, t->sprites.data);
    EXPECT_TRUE(lever->UsesAnimation(2));
    EXPECT_TRUE(lever->UsesAnimation(3));
    EXPECT_FALSE(lever->UsesAnimation(1));
    EXPECT_TRUE(log.Contains(
        "WARNING! Insert sprite before sprite 1 had unexpected effects on interactive object \"bare\""));
    EXPECT_FALSE(log.Contains("object \"lever\""));

    t->InsertSprite(Picture("front", 0, 0, 10, 10), 3); // s0 new s1 front s2: before a front sprite
    // Index 3 equals the back count, which already counts as the front part. s2 moves from 3 to 4,
    // while the lever's other number stays at 2.
    EXPECT_EQ(t->backCount, 3);
    EXPECT_TRUE(lever->UsesAnimation(4));
    // A refused insert does not take the animation over, so the test keeps ownership. Index 5
    // equals the sprite count: inserting cannot append, which is left to AddSprite.
    std::unique_ptr<Animation> ignored(Picture("ignored", 0, 0, 10, 10));
    t->InsertSprite(ignored.get(), 5); // past the end: refused
    t->InsertSprite(nullptr, 0);
    EXPECT_EQ(t->sprites.count, 5);

    t->RemoveSpriteAt(0); // new s1 front s2
    // Sprite 0 was a back sprite, so the count falls from 3 to 2, and the lever's 2 and 4 become 1
    // and 3.
    EXPECT_EQ(t->backCount, 2);
    EXPECT_TRUE(lever->UsesAnimation(1));
    EXPECT_TRUE(lever->UsesAnimation(3));
    EXPECT_TRUE(
        log.Contains("Switch sprite 1 with 0 after delete had unexpected effects on interactive object \"bare\""));
    // Removing a sprite the lever plays drops the transitions that play it.
    t->RemoveSpriteAt(1); // new front s2
    // Number 1 was s1 and now means "front", which the lever must not start playing. Its other
    // sprite, s2, moves down from 3 to 2.
    EXPECT_FALSE(lever->UsesAnimation(1));
    EXPECT_TRUE(lever->UsesAnimation(2));
    EXPECT_EQ(t->sprites.count, 3);
    EXPECT_EQ(t->backCount, 1);
    t->RemoveSpriteAt(7);
    EXPECT_EQ(t->sprites.count, 3);

    // RemoveSprite takes the animation out of the whole subtree without deleting it.
    Animation* shared = t->sprites[0];
    TileGfx* child = Node("c", 0, 0, 10, 10);
    child->AddSprite(Picture("x", 0, 0, 5, 5));
    // Appended directly to the list, so the same animation hangs in both the node and its child.
    child->sprites.Append(shared);
    ASSERT_TRUE(t->AddChild(child));
    t->RemoveSprite(shared);
    EXPECT_EQ(t->IndexOfSprite(shared), -1);
    EXPECT_EQ(child->IndexOfSprite(shared), -1);
    EXPECT_EQ(child->sprites.count, 1);
    EXPECT_EQ(t->backCount, 0);
    // No list in the tree holds the animation any longer, so the test has to free it.
    delete shared;
}

TEST(TileGfx, SearchesAndVisits)
{
    auto root = SmallTree();
    TileGfx* a = root->FindByName("a", false);
    a->Hide();
    EXPECT_EQ(root->FindByName("a2", true), a->FindByName("a2", false)); // the shown test is for the start node only
    EXPECT_EQ(a->FindByName("a2", true), nullptr);
    EXPECT_EQ(root->FindByName("A2", false), nullptr);
    EXPECT_EQ(root->FindByName(nullptr, false), nullptr);

    // The group names the root as its node but is stored in b, so finding it shows that the
    // searches go down the tree.
    auto* group = new IGfxMan(root.get(), nullptr, nullptr, 0);
    group->SetName("Chest");
    root->FindByName("b", false)->groups.Append(group);
    EXPECT_EQ(root->FindInteractive("CHEST"), group);
    // FindInteractive ignores case, while FindAnyInteractive compares exactly and also finds
    // nodes.
    EXPECT_EQ(root->FindAnyInteractive("CHEST"), nullptr);
    EXPECT_EQ(root->FindAnyInteractive("Chest"), group);
    EXPECT_EQ(root->FindAnyInteractive("a1"), root->FindByName("a1", false));

    NameVisitor pre, post;
    EXPECT_TRUE(root->Visit(pre, 0));
    EXPECT_TRUE(root->Visit(post, 1));
    EXPECT_EQ(pre.names, (std::vector<std::string>{"root", "a", "a1", "a2", "b"}));
    EXPECT_EQ(post.names, (std::vector<std::string>{"a1", "a2", "a", "b", "root"}));
    NameVisitor stopped;
    stopped.stopAt = "a1";
    EXPECT_FALSE(root->Visit(stopped, 0));
    // Those are root, a and a1: the node that answers false is still counted, and a2 and b are not
    // reached.
    EXPECT_EQ(stopped.names.size(), 3u);

    NameVisitor path;
    EXPECT_TRUE(root->VisitPathTo("a2", path));
    // The walk runs from the node found back up to the start node, with both ends included.
    EXPECT_EQ(path.names, (std::vector<std::string>{"a2", "a", "root"}));
    NameVisitor cut;
    cut.stopAt = "a";
    // False comes back when the visitor stops the walk as well as when the name is not found, so a
    // caller cannot tell the two apart by the result alone.
    EXPECT_FALSE(root->VisitPathTo("a2", cut));
    EXPECT_EQ(cut.names, (std::vector<std::string>{"a2", "a"}));
    EXPECT_FALSE(root->VisitPathTo("none", path));

    NameVisitor siblings;
    EXPECT_TRUE(root->VisitSiblingsOf("a1", siblings));
    EXPECT_EQ(siblings.names, (std::vector<std::string>{"a2"}));
    // The start node has no parent within the search and therefore no siblings to visit.
    EXPECT_FALSE(root->VisitSiblingsOf("root", siblings));

    // Pre-order numbers and back.
    TileGfx* a2 = root->FindByName("a2", false);
    EXPECT_EQ(root->PreorderIndexOf(root.get()), 0);
    EXPECT_EQ(root->PreorderIndexOf(a2), 3);
    TileGfx stranger;
    // A node that is not found gives minus the number of nodes passed, here 5 for the whole tree.
    EXPECT_EQ(root->PreorderIndexOf(&stranger), -5);
    int counter = 3;
    EXPECT_EQ(root->NodeAtPreorderIndex(&counter), a2);
    // The counter is handed over by pointer and is set again before each call. The last valid
    // number is 4, for b, so 5 finds nothing.
    counter = 5;
    EXPECT_EQ(root->NodeAtPreorderIndex(&counter), nullptr);
}

TEST(TileGfx, VisitsOfSpritesAndAnimationsInBothOrders)
{
    auto root = SmallTree();
    root->AddSprite(Picture("r", 0, 0, 5, 5));
    root->FindByName("a1", false)->AddSprite(Picture("a1", 0, 0, 5, 5));
    struct Names : AnimationVisitor, SpriteVisitor {
        bool Visit(Animation* a) override
        {
            names.push_back(a->sprites[0]->GetBitmapName());
            return true;
        }
        bool Visit(Sprite* s, int, int) override
        {
            names.push_back(s->GetBitmapName());
            return true;
        }
        std::vector<std::string> names;
    };
    Names v0, v1, s1;
    root->VisitAnimations(static_cast<AnimationVisitor&>(v0), 0);
    root->VisitAnimations(static_cast<AnimationVisitor&>(v1), 1);
    root->VisitSprites(static_cast<SpriteVisitor&>(s1), 1);
    EXPECT_EQ(v0.names, (std::vector<std::string>{"r", "a1"}));
    EXPECT_EQ(v1.names, (std::vector<std::string>{"a1", "r"}));
    EXPECT_EQ(s1.names, (std::vector<std::string>{"a1", "r"}));
    // The result is 1 when the first animation comes earlier in pre-order, -1 when it comes later,
    // and 0 when neither is in the tree.
    EXPECT_EQ(root->CompareSpriteOrder(root->sprites[0], root->FindByName("a1", false)->sprites[0]), 1);
    EXPECT_EQ(root->CompareSpriteOrder(root->FindByName("a1", false)->sprites[0], root->sprites[0]), -1);
    Animation outside;
    EXPECT_EQ(root->CompareSpriteOrder(&outside, nullptr), 0);
}

TEST(TileGfx, GeometryEditing)
{
    std::unique_ptr<TileGfx> t(Node("n", 10, 10, 100, 50));
    TileGfx* outside = Node("out", 100, 10, 20, 10);
    EXPECT_FALSE(t->AddChild(outside));
    // The child spans 100 to 120 while the node ends at 110. A refused child stays with the
    // caller, who has to delete it.
    delete outside;
    EXPECT_FALSE(t->AddChild(nullptr));
    TileGfx* child = Node("c", 20, 20, 10, 10);
    ASSERT_TRUE(t->AddChild(child));

    // FitToContent: a node without sprites keeps its rectangle, children or not.
    t->FitToContent();
    EXPECT_EQ(t->GetNodeRect(), (Rect{10, 10, 110, 60}));
    Animation* p = Picture("p", -5, 30, 10, 10);
    t->sprites.Append(p); // not normalised: its fields stand as set
    p->width = 10, p->height = 10;
    // With a sprite present the children count too. The picture spans -5 to 5 by 30 to 40 and the
    // child 20 to 30 on both axes, so the union is -5 to 30 by 20 to 40.
    t->FitToContent();
    EXPECT_EQ(t->x, 0); // raised from -5
    EXPECT_EQ(t->y, 20);
    EXPECT_EQ(t->width, 35); // measured from -5
    EXPECT_EQ(t->height, 20);

    // Positions and sizes are both multiplied: width 35 * 2 = 70, y 20 * 0.5 = 10, height 20 * 0.5
    // = 10. The child follows, from x 20 to 40.
    t->Scale(2.0f, 0.5f);
    EXPECT_EQ(t->x, 0);
    EXPECT_EQ(t->width, 70);
    EXPECT_EQ(t->y, 10);
    EXPECT_EQ(t->height, 10);
    EXPECT_EQ(child->x, 40);

    const Rect r{0, 0, 200, 200};
    EXPECT_TRUE(child->IsInsideRect(&r));
    EXPECT_FALSE(child->IsInsideRect(nullptr));
    EXPECT_TRUE(t->AnySpriteIntersects(&r, false));
    const Rect away{500, 500, 600, 600};
    EXPECT_FALSE(t->AnySpriteIntersects(&away, true));
}

TEST(TileGfx, StartTimeReachesSpritesAndChildren)
{
    auto root = SmallTree();
    Animation* top = Picture("t", 0, 0, 5, 5);
    Animation* deep = Picture("d", 0, 0, 5, 5);
    // Both start at 7, so finding 1234 in each shows that the call reached the root's own sprite
    // and one two levels down.
    top->startTime = deep->startTime = 7;
    root->AddSprite(top);
    root->FindByName("a2", false)->AddSprite(deep);
    root->SetStartTime(1234, false);
    EXPECT_EQ(top->startTime, 1234);
    EXPECT_EQ(deep->startTime, 1234);
}

} // namespace
