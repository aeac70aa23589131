// The plane subdivision: which tile of a segment's set carries the movable
// objects, sets without tiles, shared and exclusive sets, the searches and
// the segment array.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "scene/trees/PlaneSubdivision.h"
#include "scene/trees/TileGfx.h"
#include "tests/scene/KitLog.h"
#include "tests/scene/trees/TreeKit.h"

using treekit::DrawLog;
using treekit::LoggedMovable;
using treekit::Node;
using treekit::Picture;

namespace {

using Strings = std::vector<std::string>;

// Builds a small scene, a root tile with a wall as its child and one movable object, and checks
// tile sets and segments by the order of names in a shared log. Pictures and the object append
// their names when drawn, so an expected list shows both what was drawn and what lies over what.
// Set() makes a tile set from tiles and carrier indices, and Draw() draws one set with the hero
// and returns the log.
class PlaneSubdivisionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.reset(Node("root", 0, 0, 100, 100));
        root->AddSprite(Picture("root", 0, 0, 100, 100, &log));
        root->backCount = 1;
        wall = Node("wall", 0, 0, 50, 50);
        wall->AddSprite(Picture("wall", 0, 0, 50, 50, &log));
        wall->backCount = 1;
        root->AddChild(wall);
        hero = std::make_unique<LoggedMovable>("hero", 10, 10, Rect{10, 10, 20, 20}, &log);
    }

    // Returns a new set that nothing holds yet, so the caller must put it in a Ptr. Carriers are
    // indices into tiles, and bad ones are stored unchecked so that tests can pass them.
    TileGfxSet* Set(std::vector<TileGfx*> tiles, std::vector<int32_t> carriers)
    {
        auto* s = new TileGfxSet;
        for (TileGfx* t : tiles)
            s->tiles.Append(t);
        for (int32_t c : carriers)
            s->carriers.Append(c);
        return s;
    }
    // Holds the set for this call only, so an unshared set is gone on return. Clearing the log
    // first keeps earlier draws out of the result.
    Strings Draw(TileGfxSet* set)
    {
        Ptr<TileGfxSet> hold(set);
        log.clear();
        Movable* list[] = {hero.get()};
        const Rect clip{0, 0, 50, 50};
        set->Draw(&clip, list, 0, 1);
        return log;
    }

    // Declared before root and hero, which keep pointers to it, so that it is destroyed after
    // them.
    DrawLog log;
    std::unique_ptr<TileGfx> root;
    // Handed to root by AddChild; the fixture does not delete it.
    TileGfx* wall = nullptr;
    std::unique_ptr<LoggedMovable> hero;
};

// The first usable carrier in list order takes the hero: {7, -1, 1} skips two indices outside the
// two tiles and settles on the wall. An empty list falls back to the last shown tile, but a list
// whose carriers are all hidden falls back to the last tile even if hidden, and the hero is then
// not drawn.
TEST_F(PlaneSubdivisionTest, CarrierTable)
{
    struct Case {
        const char* what;
        std::vector<int32_t> carriers;
        bool wallShown;
        Strings drawn;
    };
    const std::vector<Case> cases = {
        {"no carriers: the last shown tile", {}, true, {"root", "wall", "hero"}},
        {"carrier 0: the root, the wall over it", {0}, true, {"root", "hero", "wall"}},
        {"carriers 1, 0 with 1 hidden: the root", {1, 0}, false, {"root", "hero"}},
        {"no carriers, last tile hidden: the root", {}, false, {"root", "hero"}},
        {"bad carriers are passed over", {7, -1, 1}, true, {"root", "wall", "hero"}},
        {"no carrier shown: the last tile, hidden, draws nothing", {1}, false, {"root"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The wall is shared by all cases, so its state is set each time.
        if (c.wallShown)
            wall->Show();
        else
            wall->Hide();
        EXPECT_EQ(Draw(Set({root.get(), wall}, c.carriers)), c.drawn);
    }
}

// Without tiles there is no carrier, so the set itself filters the list: the null entry is skipped
// and the box at 80..90 misses the clip 0..50.
TEST_F(PlaneSubdivisionTest, ASetWithoutTilesDrawsTheObjectsThatMeetTheClip)
{
    LoggedMovable away("away", 80, 80, Rect{80, 80, 90, 90}, &log);
    Ptr<TileGfxSet> empty(new TileGfxSet);
    Movable* list[] = {hero.get(), nullptr, &away};
    const Rect clip{0, 0, 50, 50};
    empty->Draw(&clip, list, 0, 3);
    EXPECT_EQ(log, (Strings{"hero"}));
}

TEST_F(PlaneSubdivisionTest, DisplayVisitorClipsEachSegmentToTheView)
{
    SimplePlaneSubdivision s;
    Ptr<TileGfxSet> walls(Set({wall}, {}));
    s.Append(LevelGfxSegment(Rect{0, 0, 50, 50}, walls));
    s.Append(LevelGfxSegment(Rect{50, 0, 100, 50}, nullptr)); // nothing, not even the objects
    s.Append(LevelGfxSegment(Rect{200, 0, 300, 50}, walls));  // outside the view
    Movable* list[] = {hero.get()};
    DisplayVisitor display(Rect{0, 0, 120, 120}, list, 0, 1);
    EXPECT_TRUE(s.VisitSegments(display));
    EXPECT_EQ(log, (Strings{"wall", "hero"}));
    // The segment lies wholly inside the view, so its own rectangle arrives as the clip.
    EXPECT_EQ(hero->lastClip, (Rect{0, 0, 50, 50}));
}

TEST_F(PlaneSubdivisionTest, FindingSetsByTheirTiles)
{
    TileGfx* a = root.get();
    SimplePlaneSubdivision s;
    Ptr<TileGfxSet> base(Set({a}, {0}));
    Ptr<TileGfxSet> otherCarriers(Set({a, wall}, {1}));
    Ptr<TileGfxSet> sameCarriers(Set({a, wall}, {0}));
    Ptr<TileGfxSet> alone(Set({wall}, {}));
    s.Append(LevelGfxSegment(Rect{0, 0, 10, 10}, otherCarriers));
    s.Append(LevelGfxSegment(Rect{10, 0, 20, 10}, sameCarriers));
    s.Append(LevelGfxSegment(Rect{20, 0, 30, 10}, alone));

    // Looks for the base tiles plus the wall with the base's carriers. The first segment has the
    // right tiles but carrier 1 instead of 0, so the second one matches and ends the visit.
    FindTileGfxSet withTile(base, wall);
    EXPECT_FALSE(s.VisitSegments(withTile));
    EXPECT_EQ(withTile.result.Get(), sameCarriers.Get());
    FindTileGfxSet single(nullptr, wall);
    s.VisitSegments(single);
    EXPECT_EQ(single.result.Get(), alone.Get());
    // A false return also comes with no result, so callers must test result, not the return value.
    FindTileGfxSet nothing(nullptr, nullptr);
    EXPECT_FALSE(s.VisitSegments(nothing));
    EXPECT_EQ(nothing.result.Get(), nullptr);

    // By value: the first equal set, else the given one.
    Ptr<TileGfxSet> copy(new TileGfxSet(*sameCarriers));
    EXPECT_EQ(s.FindEqualTileGfxSet(copy).Get(), sameCarriers.Get());
    // Same tiles in reverse order: order counts for equality, so no stored set matches.
    Ptr<TileGfxSet> unique(Set({wall, a}, {}));
    EXPECT_EQ(s.FindEqualTileGfxSet(unique).Get(), unique.Get());
    EXPECT_EQ(s.FindEqualTileGfxSet(nullptr).Get(), nullptr);

    // Spans x 5..15, so it meets the segments at 0..10 and 10..20 but not the one at 20..30.
    EnumTileGfxSetsByRect near(Rect{5, 5, 15, 6});
    s.VisitSegments(near);
    ASSERT_EQ(near.sets.size(), 2u);
    EXPECT_EQ(near.sets[1].Get(), sameCarriers.Get());

    // The prefix compares tiles alone; the differing carriers matter only to Equals below.
    EXPECT_EQ(sameCarriers->CommonPrefixLength(*otherCarriers), 2);
    EXPECT_EQ(unique->CommonPrefixLength(*sameCarriers), 0);
    // Shared tiles are counted regardless of position, unlike the prefix.
    EXPECT_EQ(unique->CountSharedTiles(*base), 1);
    EXPECT_FALSE(sameCarriers->Equals(*otherCarriers));
}

TEST_F(PlaneSubdivisionTest, ExclusiveSetsAndTheSegmentArray)
{
    // Hides the fixture's draw log; this one captures logged messages.
    scenekit::LogCapture log;
    SimplePlaneSubdivision s;
    Ptr<TileGfxSet> shared(Set({wall}, {}));
    Ptr<TileGfxSet> own(Set({root.get()}, {}));
    s.Append(LevelGfxSegment(Rect{0, 0, 10, 10}, own));
    s.Append(LevelGfxSegment(Rect{10, 0, 20, 10}, shared));
    s.Append(LevelGfxSegment(Rect{20, 0, 30, 10}, new TileGfxSet(*shared))); // equal, not the same
    // Exclusive means no other segment holds the same set object. The equal copy at 20..30 does
    // not count against segment 1, but the fourth segment, which reuses the object, does.
    EXPECT_TRUE(s.GetSegment(0)->IsTileGfxSetExclusive(&s));
    EXPECT_TRUE(s.GetSegment(1)->IsTileGfxSetExclusive(&s));
    s.Append(LevelGfxSegment(Rect{30, 0, 40, 10}, shared));
    EXPECT_FALSE(s.GetSegment(1)->IsTileGfxSetExclusive(&s));
    EXPECT_EQ(shared->refCount, 3);

    // Not an element of the array, so the query logs an error and answers true, even though
    // segments there use the same set.
    LevelGfxSegment stranger(Rect{0, 0, 1, 1}, shared);
    EXPECT_TRUE(stranger.IsTileGfxSetExclusive(&s));
    EXPECT_TRUE(log.Contains("ERROR in LevelGfxSegment::IsTileGfxSetExclusive: invalid plane subdivision"));
    EXPECT_FALSE(LevelGfxSegment().IsTileGfxSetExclusive(&s));
    EXPECT_EQ(LevelGfxSegment().rect, Rect::Empty());

    s.RemoveAt(-1); // the last
    EXPECT_EQ(s.GetSegmentCount(), 3);
    EXPECT_EQ(shared->refCount, 3); // this test, segment 1 and the stranger
    // Only -1 is shown to mean the last; -9 and 3, one past the end, change nothing.
    s.RemoveAt(-9);
    s.RemoveAt(3);
    EXPECT_EQ(s.GetSegmentCount(), 3);
    EXPECT_FALSE(s.Remove(&stranger));
    EXPECT_TRUE(s.Remove(s.GetSegment(0)));
    EXPECT_EQ(s.GetSegmentCount(), 2);
    // Removal released the segment's reference, leaving this test's Ptr, and the later segments
    // moved down one place.
    EXPECT_EQ(own->refCount, 1);
    EXPECT_EQ(s.GetSegment(0)->rect.left, 10);
}

} // namespace
