// Building the plane subdivision from a tree: the segments cover the root
// without holes or overlaps and each holds exactly the tiles that show
// something over it, in tree order; merging neighbours; editing carriers and
// carrying them over from an older subdivision.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "tests/scene/KitLog.h"
#include "tests/scene/trees/TreeKit.h"

using treekit::Node;
using treekit::Picture;

namespace {

bool Inside(const Rect& a, const Rect& b)
{
    return a.left >= b.left && a.right <= b.right && a.top >= b.top && a.bottom <= b.bottom;
}

void Preorder(TileGfx* node, std::vector<TileGfx*>& out)
{
    out.push_back(node);
    for (TileGfx* c : node->children)
        Preorder(c, out);
}

// The segments cover the root's rectangle exactly (the areas add up to it
// and no two overlap), and each segment's set lists, in tree order, the
// nodes that claimed it (the root, or a node whose bounding rectangle holds
// it) and have a sprite of their own over it.
void ExpectSoundSubdivision(LevelGfx& scene)
{
    const Rect level = scene.root->GetNodeRect();
    std::vector<TileGfx*> nodes;
    Preorder(scene.root, nodes);
    int64_t area = 0;
    for (int i = 0; i < scene.GetSegmentCount(); ++i) {
        const LevelGfxSegment& s = *scene.GetSegment(i);
        SCOPED_TRACE(testing::Message() << "segment " << i << " {" << s.rect.left << ", " << s.rect.top << ", "
                                        << s.rect.right << ", " << s.rect.bottom << "}");
        ASSERT_TRUE(s.rect.IsValid());
        ASSERT_TRUE(Inside(s.rect, level));
        area += int64_t(s.rect.Width()) * s.rect.Height();
        for (int j = i + 1; j < scene.GetSegmentCount(); ++j)
            ASSERT_FALSE(s.rect.Intersects(scene.GetSegment(j)->rect)) << "overlaps segment " << j;
        ASSERT_TRUE(s.set);
        std::vector<TileGfx*> expected;
        for (TileGfx* n : nodes) {
            Rect segment = s.rect;
            const bool claimed = n == scene.root || Inside(segment, *n->GetBoundingRect());
            if (claimed && n->AnySpriteIntersects(&segment, false))
                expected.push_back(n);
        }
        EXPECT_EQ(std::vector<TileGfx*>(s.set->tiles.begin(), s.set->tiles.end()), expected);
    }
    EXPECT_EQ(area, int64_t(level.Width()) * level.Height());
}

TileGfx* Child(TileGfx* parent, const char* name, const Rect& r, bool withSprite = true)
{
    TileGfx* n = Node(name, r.left, r.top, r.right - r.left, r.bottom - r.top);
    if (withSprite)
        n->AddSprite(Picture(name, r.left, r.top, r.right - r.left, r.bottom - r.top));
    EXPECT_TRUE(parent->AddChild(n));
    return n;
}

TEST(SubdivisionBuild, ARootAlone)
{
    LevelGfx scene;
    EXPECT_FALSE(scene.BuildSubdivision()); // no root
    scene.root = Node("root", 0, 0, 100, 50);
    scene.root->AddSprite(Picture("ground", 0, 0, 100, 50));
    ASSERT_TRUE(scene.BuildSubdivision());
    ASSERT_EQ(scene.GetSegmentCount(), 1);
    EXPECT_EQ(scene.GetSegment(0)->rect, (Rect{0, 0, 100, 50}));
    ASSERT_EQ(scene.GetSegment(0)->set->tiles.count, 1);
    EXPECT_EQ(scene.GetSegment(0)->set->tiles[0], scene.root);

    // Without a sprite over it the set holds no tile (and draws the objects itself).
    scene.root->RemoveSpriteAt(0);
    ASSERT_TRUE(scene.BuildSubdivision());
    ASSERT_EQ(scene.GetSegmentCount(), 1);
    ASSERT_TRUE(scene.GetSegment(0)->set);
    EXPECT_EQ(scene.GetSegment(0)->set->tiles.count, 0);
}

TEST(SubdivisionBuild, AChildClaimsItsRectangle)
{
    LevelGfx scene;
    scene.root = Node("root", 0, 0, 100, 100);
    scene.root->AddSprite(Picture("ground", 0, 0, 100, 100));
    TileGfx* hut = Child(scene.root, "hut", Rect{20, 20, 50, 40});
    ASSERT_TRUE(scene.BuildSubdivision());
    ExpectSoundSubdivision(scene);
    int withHut = 0;
    for (int i = 0; i < scene.GetSegmentCount(); ++i) {
        const TileGfxSet& set = *scene.GetSegment(i)->set;
        if (set.tiles.count == 2) {
            ++withHut;
            EXPECT_EQ(scene.GetSegment(i)->rect, (Rect{20, 20, 50, 40}));
            EXPECT_EQ(set.tiles[1], hut);
        }
    }
    EXPECT_EQ(withHut, 1);
}

TEST(SubdivisionBuild, ARootPastTheOriginIsCoveredWhereItLies)
{
    // Ground around a level that starts at the origin: the segments cover
    // the negative part too, and none lies past the root's far edges.
    LevelGfx scene;
    scene.root = Node("root", -60, -40, 200, 120);
    scene.root->AddSprite(Picture("ground", 0, 0, 80, 40));
    Child(scene.root, "north", Rect{-60, -40, 140, 0});
    Child(scene.root, "west", Rect{-60, 0, 0, 80});
    ASSERT_TRUE(scene.BuildSubdivision());
    ExpectSoundSubdivision(scene);
}

TEST(SubdivisionBuild, RandomTreesAreCoveredWithoutHolesOrOverlaps)
{
    std::mt19937 random(20240611);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        LevelGfx scene;
        const int w = pick(50, 400), h = pick(50, 300);
        scene.root = Node("root", 0, 0, w, h);
        // Ground under part of the level only, so that some sets lose the root.
        scene.root->AddSprite(Picture("ground", 0, 0, pick(w / 2, w), h));
        std::vector<TileGfx*> parents{scene.root};
        for (int i = pick(1, 8); i > 0; --i) {
            TileGfx* parent = parents[size_t(pick(0, int(parents.size()) - 1))];
            const int pw = parent->width, ph = parent->height;
            if (pw < 4 || ph < 4)
                continue;
            const int x = parent->x + pick(0, pw - 2), y = parent->y + pick(0, ph - 2);
            const Rect r{x, y, x + pick(1, parent->x + pw - x), y + pick(1, parent->y + ph - y)};
            // Some nodes only group others; sprites may cover part of the node.
            TileGfx* n = Child(parent, "n", r, false);
            if (pick(0, 3) > 0)
                n->AddSprite(Picture("s", r.left, r.top, pick(1, r.right - r.left), pick(1, r.bottom - r.top)));
            parents.push_back(n);
        }
        ASSERT_TRUE(scene.BuildSubdivision());
        ExpectSoundSubdivision(scene);
    }
}

TEST(SubdivisionBuild, NeighboursWithEqualSetsMergeAlongAWholeSide)
{
    TileGfx a;
    auto set = [&](int carrier) {
        auto* s = new TileGfxSet;
        s->tiles.Append(&a);
        if (carrier >= 0)
            s->carriers.Append(carrier);
        return s;
    };
    struct Case {
        const char* what;
        Rect second;
        bool sameObject;
        int secondCarrier;
        int segmentsAfter;
    };
    const Case cases[] = {
        {"a whole side, the same set", {10, 0, 20, 10}, true, -1, 1},
        {"a whole side, an equal set", {0, 10, 10, 30}, false, -1, 1},
        {"a whole side, other carriers", {10, 0, 20, 10}, false, 0, 2},
        {"part of a side", {10, 5, 20, 15}, true, -1, 2},
        {"overlapping", {5, 0, 15, 10}, true, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimplePlaneSubdivision s;
        Ptr<TileGfxSet> first(set(-1));
        s.Append(LevelGfxSegment(Rect{0, 0, 10, 10}, first));
        s.Append(LevelGfxSegment(c.second, c.sameObject ? first : Ptr<TileGfxSet>(set(c.secondCarrier))));
        MergeAllSegments pass(&s);
        s.VisitSegments(pass);
        EXPECT_EQ(pass.merged, c.segmentsAfter == 1);
        ASSERT_EQ(s.GetSegmentCount(), c.segmentsAfter);
        if (c.segmentsAfter == 1) {
            Rect both = Rect{0, 0, 10, 10};
            both.Include(c.second);
            EXPECT_EQ(s.GetSegment(0)->rect, both);
        }
    }
}

TEST(SubdivisionBuild, EditingCarriers)
{
    TileGfx t0, t1, t2;
    TileGfxSet set;
    for (TileGfx* t : {&t0, &t1, &t2})
        set.tiles.Append(t);
    set.ToggleCarrier(1);
    set.ToggleCarrier(2);
    set.ToggleCarrier(3);  // outside: nothing
    set.ToggleCarrier(-1);
    set.RemoveTile(1);
    ASSERT_EQ(set.tiles.count, 2);
    EXPECT_EQ(set.tiles[1], &t2);
    ASSERT_EQ(set.carriers.count, 1);
    EXPECT_EQ(set.carriers[0], 1);
    set.RemoveTile(5);
    EXPECT_EQ(set.tiles.count, 2);

    // Carriers by tile: the other set's carriers 2 (t2) and 0 (t0); 5 is not a tile.
    TileGfxSet other;
    for (TileGfx* t : {&t0, &t1, &t2})
        other.tiles.Append(t);
    for (int32_t c : {2, 0, 5})
        other.carriers.Append(c);
    EXPECT_TRUE(set.CopyCarriersFrom(other)); // set: {t0, t2}
    ASSERT_EQ(set.carriers.count, 2);
    EXPECT_EQ(set.carriers[0], 1);
    EXPECT_EQ(set.carriers[1], 0);
}

TEST(SubdivisionBuild, ToggledTwiceASegmentSharesItsOldSetAgain)
{
    TileGfx t0, t1;
    Ptr<TileGfxSet> shared(new TileGfxSet);
    shared->tiles.Append(&t0);
    shared->tiles.Append(&t1);
    SimplePlaneSubdivision s;
    s.Append(LevelGfxSegment(Rect{0, 0, 10, 10}, shared));
    s.Append(LevelGfxSegment(Rect{10, 0, 20, 10}, shared));
    LevelGfxSegment& second = *s.GetSegment(1);
    second.ToggleCarrier(0, &s);
    EXPECT_NE(second.set.Get(), shared.Get()); // a copy of its own
    EXPECT_EQ(shared->carriers.count, 0);      // the first segment's set is untouched
    EXPECT_EQ(second.set->carriers.count, 1);
    second.ToggleCarrier(0, &s);
    EXPECT_EQ(second.set.Get(), shared.Get()); // equal again: the earlier segment's object

    // A segment without a set gets an empty one of its own.
    s.Append(LevelGfxSegment(Rect{20, 0, 30, 10}, nullptr));
    s.GetSegment(2)->ToggleCarrier(0, &s); // no tile 0: only the set is made
    ASSERT_TRUE(s.GetSegment(2)->set);
    EXPECT_EQ(s.GetSegment(2)->set->tiles.count, 0);
}

TEST(SubdivisionBuild, CarriersCarryOverToARebuiltSubdivision)
{
    LevelGfx scene;
    scene.root = Node("root", 0, 0, 100, 100);
    scene.root->AddSprite(Picture("ground", 0, 0, 100, 100));
    TileGfx* hut = Child(scene.root, "hut", Rect{20, 20, 50, 40});
    ASSERT_TRUE(scene.BuildSubdivision());
    // The old choice: the root carries the objects over the hut.
    SimplePlaneSubdivision old;
    for (int i = 0; i < scene.GetSegmentCount(); ++i) {
        old.Append(*scene.GetSegment(i));
        if (scene.GetSegment(i)->set->tiles.count == 2)
            old.GetSegment(i)->ToggleCarrier(0, &old);
    }
    // A second hut: its segment shares the most tiles with the root's.
    Child(scene.root, "shed", Rect{60, 60, 80, 80});
    ASSERT_TRUE(scene.BuildSubdivision());
    TransferCarriersVisitor transfer(&old, &scene);
    scene.VisitSegments(transfer);
    for (int i = 0; i < scene.GetSegmentCount(); ++i) {
        const TileGfxSet& set = *scene.GetSegment(i)->set;
        if (set.tiles.count == 2 && set.tiles[1] == hut) {
            ASSERT_EQ(set.carriers.count, 1); // the exact same tiles: copied
            EXPECT_EQ(set.carriers[0], 0);
        } else {
            EXPECT_EQ(set.carriers.count, 0);
        }
    }

    // A target segment over no source segment is a hole.
    scenekit::LogCapture log;
    SimplePlaneSubdivision empty;
    TransferCarriersVisitor none(&empty, &scene);
    scene.VisitSegments(none);
    EXPECT_TRUE(log.Contains("ERROR: Plane subdivision has hole in it."));
}

} // namespace
