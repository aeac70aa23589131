// The interactive class tree: MovableGfx update, ending, bounds, drawing of
// tints and marks, draw indices, and the visitors.
#include <gtest/gtest.h>

#include <vector>

#include "scene/animation/Animation.h"
#include "scene/Interactive.h"
#include "scene/sprites/TransparencyMap.h"
#include "tests/scene/KitBitmaps.h"
#include "tests/scene/KitClock.h"

using scenekit::FakeBitmap;
using scenekit::TestClock;

namespace {

// Microseconds in a millisecond: the game clock counts microseconds, so 300 * kMs is 300 ms.
constexpr int64_t kMs = 1000;

// Stands in for the owner that a MovableGfx asks to delete it when its end condition is met. The
// recorded pointers are dangling after the delete, so tests may only count them or compare
// addresses.
struct RecordingOwner : InteractiveOwner {
    void DeleteInteractive(Interactive* object) override
    {
        deleted.push_back(object);
        delete object;
    }
    std::vector<Interactive*> deleted;
};

// A one-frame animation of a w x h fake bitmap at (x, y).
Animation* Picture(int w, int h, int x, int y, FakeBitmap** out = nullptr)
{
    auto* b = new FakeBitmap("*pic", w, h);
    auto* s = new Sprite(100);
    s->SetBitmap(b);
    // Drops the creator's reference, so the sprite keeps the bitmap alive. The pointer handed back
    // through out is therefore good only as long as the animation lives.
    b->Release();
    auto* a = new Animation;
    a->AddSprite(s);
    a->SetPos(x, y);
    a->ShowFrame(0);
    if (out)
        *out = b;
    return a;
}

class MovableGfxTest : public ::testing::Test {
protected:
    TestClock clock{50 * 1000 * kMs};
    RecordingOwner owner;
};

TEST_F(MovableGfxTest, EndWhenFinishedWithoutPartsEndsAtOnce)
{
    // Objects expected to end are made with new, because the owner deletes them; those expected to
    // survive can sit on the stack.
    auto* m = new MovableGfx;
    m->owner = &owner;
    m->endMode = MovableGfx::kEndWhenFinished;
    m->endAction = MovableGfx::kEndActionDelete;
    // With no parts there is nothing still playing, so the first Update already counts as
    // finished.
    m->Update();
    ASSERT_EQ(owner.deleted.size(), 1u);
    EXPECT_EQ(owner.deleted[0], m);
}

TEST_F(MovableGfxTest, EndAtTimeIncludesTheExactEnd)
{
    auto* m = new MovableGfx;
    m->owner = &owner;
    m->endMode = MovableGfx::kEndAtTime;
    m->endAction = MovableGfx::kEndActionDelete;
    m->startTime = clock.Now();
    m->duration = 300 * kMs;
    // The clock starts at 50000000, so the end is 50300000. At 50299999 the object must still
    // live, and one microsecond later it must go.
    clock.Advance(300 * kMs - 1);
    m->Update();
    EXPECT_TRUE(owner.deleted.empty());
    clock.Advance(1);
    m->Update(); // start + duration equal to the clock: ends
    EXPECT_EQ(owner.deleted.size(), 1u);
}

TEST_F(MovableGfxTest, WithoutStartOrDurationThereIsNoEndTime)
{
    MovableGfx m;
    m.owner = &owner;
    m.endMode = MovableGfx::kEndAtTime;
    m.endAction = MovableGfx::kEndActionDelete;
    m.duration = 10;
    m.Update(); // unset start
    // Adding the duration of 10 passes INT64_MAX by 5. A sum that wrapped to a negative time would
    // look long past and end the object at once.
    m.startTime = INT64_MAX - 5; // the end lies past the 64-bit range
    m.Update();
    EXPECT_TRUE(owner.deleted.empty());
    EXPECT_EQ(m.expired, 0);
}

TEST_F(MovableGfxTest, OtherEndActionsOnlyStopChecking)
{
    MovableGfx m;
    FakeBitmap* b = nullptr;
    m.AddPart(Picture(4, 4, 0, 0, &b));
    m.owner = &owner;
    m.endMode = MovableGfx::kEndWhenFinished;
    // Any action other than kEndActionDelete leaves the object with its owner. The mode falls back
    // to kEndNever, so later updates do not test for the end again.
    m.endAction = 0;
    m.Update();
    EXPECT_EQ(m.endMode, MovableGfx::kEndNever);
    EXPECT_TRUE(owner.deleted.empty());
    m.DrawAbove(0, 0, nullptr); // still drawn
    EXPECT_EQ(b->draws.size(), 1u);
}

TEST_F(MovableGfxTest, PartsUpdateAndPlayingPartsKeepItAlive)
{
    auto* m = new MovableGfx;
    Animation* a = new Animation;
    a->AddSprite(new Sprite(100));
    a->AddSprite(new Sprite(100));
    a->PlayOnce(0, 1);
    m->AddPart(a);
    m->owner = &owner;
    m->endMode = MovableGfx::kEndWhenFinished;
    m->endAction = MovableGfx::kEndActionDelete;
    m->Update();
    EXPECT_TRUE(owner.deleted.empty());
    // Two sprites of 100 ms play for 200 ms, so a step of 250 ms is past the end of the single
    // run.
    clock.Advance(250 * kMs);
    m->Update(); // the play-once is over: every part finished
    EXPECT_EQ(owner.deleted.size(), 1u);
}

TEST_F(MovableGfxTest, BoundsAndHitTests)
{
    MovableGfx m;
    m.AddPart(Picture(10, 5, 2, 3));
    // Moving shifts only a valid cache; an invalid one is left for GetBoundingRect to fill. The
    // part at (2, 3) of size 10 x 5 then gives left 100 + 2, top 200 + 3, right 102 + 10 and
    // bottom 203 + 5.
    m.SetPosition(100, 200); // empty cache: stays empty
    EXPECT_FALSE(m.cachedBounds.IsValid());
    Rect r{};
    ASSERT_TRUE(m.GetBoundingRect(r));
    EXPECT_EQ(r, (Rect{102, 203, 112, 208}));
    m.SetPosition(0, 0); // a valid cache moves along
    EXPECT_EQ(m.cachedBounds, (Rect{2, 3, 12, 8}));

    EXPECT_TRUE(m.HitTest(2, 3, true));
    EXPECT_TRUE(m.HitTest(11, 7, false));
    // Right and bottom are exclusive: with bounds of 2, 3, 12, 8 the last pixel inside is (11, 7).
    EXPECT_FALSE(m.HitTest(12, 7, false)); // right edge
    EXPECT_FALSE(m.HitTest(11, 8, true));  // bottom edge
    // This view begins at x = 12, where the bounds end, and a shared edge is no overlap. The next
    // view shares just the pixel (11, 7).
    const Rect view{12, 0, 20, 20};
    EXPECT_FALSE(m.IntersectsRect(&view));
    const Rect view2{11, 7, 20, 20};
    EXPECT_TRUE(m.IntersectsRect(&view2));
    EXPECT_FALSE(m.IntersectsRect(nullptr));
    EXPECT_EQ(m.GetAnimation(1), nullptr);
    EXPECT_EQ(m.GetAnimationCount(), 1);
}

TEST_F(MovableGfxTest, BackAndAbovePartsAndTime)
{
    MovableGfx m;
    FakeBitmap *b0 = nullptr, *b1 = nullptr;
    m.AddPart(Picture(2, 2, 0, 0, &b0));
    m.AddPart(Picture(2, 2, 0, 0, &b1));
    // The first backCount parts are drawn by Draw and the rest by DrawAbove, so each bitmap must
    // record its draw from one call only.
    m.backCount = 1;
    m.SetPosition(30, 40);
    m.Draw(1, 1, nullptr);
    ASSERT_EQ(b0->draws.size(), 1u);
    EXPECT_TRUE(b1->draws.empty());
    // Position 30 plus the draw offset 1 plus the part's own 0.
    EXPECT_FLOAT_EQ(b0->draws[0].quad.x1, 31.0f);
    m.DrawAbove(0, 0, nullptr);
    EXPECT_EQ(b1->draws.size(), 1u);

    m.SetTime(1234);
    EXPECT_EQ(m.GetAnimation(0)->GetStartTime(), 1234);
    EXPECT_EQ(m.GetAnimation(1)->GetStartTime(), 1234);
}

TEST_F(MovableGfxTest, DrawIndexFromTheGrid)
{
    MovableGfx m;
    TransparencyMap grid(64, 64, 32, 32);
    grid.SetCell(1, 0, 7);
    grid.SetCell(0, 1, 0xFFFF);
    m.SetPosition(40, 5);
    // Position (40, 5) in cells of 32 x 32 is column 1, row 0, which holds 7.
    m.UpdateDrawIndex(&grid, 0, 0);
    EXPECT_EQ(m.drawIndex, 7);
    // With the offset added the point is (0, 35), in column 0, row 1, whose 0xFFFF comes out as
    // -1.
    m.UpdateDrawIndex(&grid, -40, 30);
    EXPECT_EQ(m.drawIndex, -1);
    m.UpdateDrawIndex(nullptr, 0, 0);
    EXPECT_EQ(m.drawIndex, -1);
    // An index of -2 opts out of the lookup: the same position gave 7 above, yet the value stays.
    m.drawIndex = -2; // never looked up
    m.UpdateDrawIndex(&grid, 0, 0);
    EXPECT_EQ(m.drawIndex, -2);
}

// ---- DrawAnimation: tints and marks -------------------------------------------------------------

struct Probe : MovableGfx {};

// Returns the first corner's colour of each recorded draw, with 0xDEADBEEF for a draw without
// colours, and empties the record so that the next check sees only its own passes.
std::vector<DWORD> DrawColors(FakeBitmap* b)
{
    std::vector<DWORD> out;
    for (const auto& d : b->draws)
        out.push_back(d.hasColors ? d.colors.c[0] : 0xDEADBEEFu);
    b->draws.clear();
    return out;
}

TEST(DrawAnimationTest, BlendKindsChooseThePasses)
{
    g_CurrentAlphaMark = 1;
    FakeBitmap* b = nullptr;
    std::unique_ptr<Animation> a(Picture(2, 2, 0, 0, &b));
    Probe p;

    p.DrawAnimation(a.get(), 0, 0, nullptr); // opaque, plain
    EXPECT_EQ(DrawColors(b), (std::vector<DWORD>{0xFFFFFFFFu}));
    p.SetAlphaMark(0x40000000u);
    p.DrawAnimation(a.get(), 0, 0, nullptr);
    // The mark adds a second pass over the same picture, after the colour pass.
    EXPECT_EQ(DrawColors(b), (std::vector<DWORD>{0xFFFFFFFFu, 0x40000000u}));

    p.ClearHighlight();
    p.SetTintColor(0xFF102030u); // tinted without a mark: the current mark value
    p.DrawAnimation(a.get(), 0, 0, nullptr);
    // The current mark of 1 lands in the alpha byte of the second pass, giving 0x01000000.
    EXPECT_EQ(DrawColors(b), (std::vector<DWORD>{0xFF102030u, 0x01000000u}));

    a->blend = 0x65; // blended: a tint with alpha 0 hides it, any other is not used
    p.SetTintColor(0x00FFFFFFu);
    p.DrawAnimation(a.get(), 0, 0, nullptr);
    EXPECT_TRUE(DrawColors(b).empty());
    p.SetTintColor(0x80102030u);
    p.DrawAnimation(a.get(), 0, 0, nullptr);
    EXPECT_EQ(DrawColors(b), (std::vector<DWORD>{0xFFFFFFFFu}));

    a->SetRenderState(0x0404'48'22u); // min-alpha: the complement of the tint
    p.DrawAnimation(a.get(), 0, 0, nullptr);
    // Every bit of 0x80102030 is inverted: 80 to 7F, 10 to EF, 20 to DF and 30 to CF.
    EXPECT_EQ(DrawColors(b), (std::vector<DWORD>{0x7FEFDFCFu}));
    p.ClearHighlight();
    p.SetAlphaMark(0x40000000u); // no mark pass for kind 2
    p.DrawAnimation(a.get(), 0, 0, nullptr);
    EXPECT_EQ(DrawColors(b).size(), 1u);

    g_DrawPhase = 5; // phase 5 skips blended pictures
    p.DrawAnimation(a.get(), 0, 0, nullptr);
    EXPECT_TRUE(DrawColors(b).empty());
    // The phase is a global, so it goes back to 0 before other drawing tests can run.
    g_DrawPhase = 0;
    p.DrawAnimation(nullptr, 0, 0, nullptr);
}

// ---- visitors -----------------------------------------------------------------------------------------

struct ListTree : InteractiveTree {
    // Not owned: the tests list objects that live on their own stack.
    std::vector<Interactive*> objects;
    // Stops and returns false as soon as a visitor returns false, so false from a search means it
    // was cut short by a match.
    bool EnumerateInteractives(InteractivesVisitor& visitor, bool, int) override
    {
        for (Interactive* o : objects)
            if (!visitor.Visit(o, nullptr))
                return false;
        return true;
    }
};

TEST(InteractiveVisitors, FindByExactName)
{
    MovableGfx a, b, c;
    a.SetName("door");
    c.SetName("Door");
    ListTree tree;
    // The search must tell "door" from "Door" and get past the nameless b before it reaches c.
    tree.objects = {&a, &b, &c};
    FindInteractiveVisitor find("Door");
    EXPECT_FALSE(tree.EnumerateInteractives(find, true, 0));
    EXPECT_EQ(find.result, &c);
    FindInteractiveVisitor none("window");
    EXPECT_TRUE(tree.EnumerateInteractives(none, true, 0));
    EXPECT_EQ(none.result, nullptr);
}

TEST(InteractiveVisitors, UniqueNames)
{
    MovableGfx lone, a, b, named;
    lone.SetName("tree");
    a.SetName("12tree");
    ListTree tree;
    tree.objects = {&lone, &b};
    // Prefix mode: the largest prefix number among names ending in "tree".
    UniqueNamesGenerator prefix(&tree, true);
    EXPECT_TRUE(prefix.Visit(&lone, nullptr));
    // The number is padded with spaces to six columns, here five spaces and a 0.
    EXPECT_STREQ(lone.GetName(), "     0tree");

    // The generator reads the tree at each Visit, so swapping the objects after it was built
    // changes the number it finds.
    tree.objects = {&a};
    named.SetName("tree");
    prefix.Visit(&named, nullptr);
    EXPECT_STREQ(named.GetName(), "    12tree");

    MovableGfx s1, s2;
    s1.SetName("lamp31");
    s2.SetName("lamp");
    tree.objects = {&s1};
    // In suffix mode the number is looked for and written after the name, again six columns wide.
    UniqueNamesGenerator suffix(&tree, false);
    suffix.Visit(&s2, nullptr);
    EXPECT_STREQ(s2.GetName(), "lamp    31");
    EXPECT_TRUE(suffix.Visit(&b, nullptr));   // nameless objects are passed over
    EXPECT_EQ(b.GetName(), nullptr);
}

} // namespace
