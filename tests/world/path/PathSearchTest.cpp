// Path search over path sectors: straight lines, detours around walls,
// governed sectors, reuse of the previous result and the search's limits.
// Every search runs with a frozen tick source unless a test steps it, so
// slow machines never hit the time limit.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/world/path/PathKit.h"
#include "tools/kit/world/MapWriter.h"
#include "world/map/Map.h"

namespace {

using pathkit::Between;
using pathkit::LoadedMap;
using pathkit::Plan;
using pathkit::Points;

constexpr int kCell = 32;

// Centre of a cell.
int At(int cell) { return cell * kCell + kCell / 2; }

class PathSearch : public testing::Test {
protected:
    pathkit::SteppingTicks frozen{0};
};

TEST_F(PathSearch, StraightLinesGiveStartAndGoal)
{
    SectorLayout corridor = MakeCorridorLayout(12, kCell);
    LoadedMap m;
    ASSERT_TRUE(m.Load(corridor));
    // The same sector, then across all of them.
    EXPECT_EQ(Plan(m.map, Between(corridor, 40, 10, 50, 20)), (Points{{40, 10}, {50, 20}}));
    EXPECT_EQ(Plan(m.map, Between(corridor, 5, 16, At(11), 16)), (Points{{5, 16}, {At(11), 16}}));
    EXPECT_EQ(Plan(m.map, Between(corridor, At(11), 3, 5, 29)), (Points{{At(11), 3}, {5, 29}}));
}

TEST_F(PathSearch, DetoursAroundTheShorterEndOfAWall)
{
    struct Case {
        const char* name;
        int cols, wallCol0, wallCol1;
        int x0, y0, x1, y1;
        Points expected;
    };
    const Case cases[] = {
        // Wall over columns 2..8 of 10: the right end is nearer.
        {"right end nearer", 10, 2, 9, At(6), At(4), At(6), At(1), {{At(6), At(4)}, {288, 96}, {At(6), At(1)}}},
        // Wall over columns 1..9 of 11, walker in the middle: equal detours,
        // side A (backward around the ring of the sector stopped in) wins.
        {"tie going up takes side A", 11, 1, 10, At(5), At(4), At(5), At(1), {{At(5), At(4)}, {32, 96}, {At(5), At(1)}}},
        {"tie going down takes side A", 11, 1, 10, At(5), At(1), At(5), At(4), {{At(5), At(1)}, {320, 96}, {At(5), At(4)}}},
        // Open at the left end only.
        {"one open end", 8, 1, 8, At(6), At(5), At(6), At(0), {{At(6), At(5)}, {32, 96}, {At(6), At(0)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SectorLayout layout = MakeWallLayout(c.cols, 6, kCell, 3, c.wallCol0, c.wallCol1);
        LoadedMap m;
        ASSERT_TRUE(m.Load(layout));
        EXPECT_EQ(Plan(m.map, Between(layout, c.x0, c.y0, c.x1, c.y1)), c.expected);
    }
}

TEST_F(PathSearch, WallsThatMayNotBeWalkedAroundEndTheSearch)
{
    SectorLayout layout = MakeWallLayout(10, 6, kCell, 3, 2, 9);
    layout.AddWallAcross(3, 5, 7, kMpsNoDetour); // the part the straight line meets
    LoadedMap m;
    ASSERT_TRUE(m.Load(layout));
    EXPECT_TRUE(Plan(m.map, Between(layout, At(6), At(4), At(6), At(1))).empty());
    // Met at an ordinary part of the same wall, it is walked around.
    EXPECT_FALSE(Plan(m.map, Between(layout, At(3), At(4), At(3), At(1))).empty());
}

TEST_F(PathSearch, AlternatingGatesNeedTheSecondPass)
{
    // Gates every three columns, open at the top and at the bottom in turn:
    // the first pass keeps walking around in one sense and fails.
    SectorLayout layout(12, 5, kCell, kCell);
    layout.AddWallDown(3, 1, 5);
    layout.AddWallDown(6, 0, 4);
    layout.AddWallDown(9, 1, 5);
    layout.FillFromCells([](int, int) { return LayoutCell{}; });
    LoadedMap m;
    ASSERT_TRUE(m.Load(layout));
    EXPECT_EQ(Plan(m.map, Between(layout, 16, 80, 368, 80)),
              (Points{{16, 80}, {96, 32}, {192, 128}, {288, 32}, {368, 80}}));
}

TEST_F(PathSearch, LongChainsOfDetoursKeepEveryCornerInOrder)
{
    // Two combs of 30 teeth on either side of a wall open only at the top;
    // the start and the goal lie on the lines of the comb openings, so no
    // corner can be straightened away: 30 + 1 + 30 points in one slot.
    const int teeth = 30, m0 = 2 * teeth + 2, floor = 6;
    SectorLayout layout(m0 + 2 * teeth + 2, floor + 2, kCell, kCell);
    for (int t = 1; t <= teeth; ++t) {
        layout.AddWallDown(2 * t, 0, floor - 1);
        layout.AddWallDown(m0 + 2 * t, 0, floor);
    }
    layout.AddWallDown(m0, 1, floor + 2);
    layout.FillFromCells([&](int c, int r) {
        return (c < m0 && r == floor + 1) ? LayoutCell{LayoutCell::kSolid} : LayoutCell{};
    });
    LoadedMap m;
    ASSERT_TRUE(m.Load(layout));
    const int goalX = layout.cols * kCell - 16;
    const Points path = Plan(m.map, Between(layout, 16, (floor - 1) * kCell, goalX, floor * kCell));
    ASSERT_EQ(path.size(), size_t(2 * teeth + 3));
    for (int t = 1; t <= teeth; ++t) {
        EXPECT_EQ(path[size_t(t)], std::make_pair(2 * t * kCell, (floor - 1) * kCell));
        EXPECT_EQ(path[size_t(teeth + 1 + t)], std::make_pair((m0 + 2 * t) * kCell, floor * kCell));
    }
    EXPECT_EQ(path[size_t(teeth + 1)], std::make_pair(m0 * kCell, kCell));
}

TEST(PathJoin, DetoursThatWouldOverflowASlotAreRefused)
{
    PathSlot first, second, out;
    for (uint32_t i = 0; i < PathSlot::kMaxPoints; ++i) {
        first.points[i] = {int32_t(i), 0, 1};
        second.points[i] = {int32_t(100 + i), 0, 2};
    }
    first.n = 40;
    second.n = 31; // 40 + corner + 31 = 72: fits exactly
    ASSERT_TRUE(PathSectorMap::JoinLegs(first, {99, 9, 7}, second, out));
    ASSERT_EQ(out.n, 72u);
    EXPECT_EQ(out.points[39].x, 39);
    EXPECT_EQ(out.points[40].x, 99);
    EXPECT_EQ(out.points[40].sector, 7);
    EXPECT_EQ(out.points[41].x, 100);
    EXPECT_EQ(out.points[71].x, 130);

    second.n = 32; // one more would overflow: refused, nothing written
    out.n = 5;
    out.points[0] = {-1, -1, -1};
    EXPECT_FALSE(PathSectorMap::JoinLegs(first, {99, 9, 7}, second, out));
    EXPECT_EQ(out.n, 5u);
    EXPECT_EQ(out.points[0].x, -1);
    first.n = 0;
    second.n = PathSlot::kMaxPoints;
    EXPECT_FALSE(PathSectorMap::JoinLegs(first, {99, 9, 7}, second, out));
}

TEST_F(PathSearch, RepeatedRequestReturnsTheStoredPathWithoutSearching)
{
    SectorLayout layout = MakeDoorLayout(3, 4, kCell, 1, 1);
    LoadedMap m;
    const uint32_t door = m.objects.Add(0, MapObjectStates::kOpen);
    ASSERT_EQ(door, 1u);
    ASSERT_TRUE(m.Load(layout));
    const PathRequest through = Between(layout, At(1), At(2), At(5), At(2));
    uint32_t* path = nullptr;
    ASSERT_TRUE(m.map.FindPath(through, &path));
    uint32_t* const first = path;
    const Points firstPoints = pathkit::PointsOf(path);
    EXPECT_GT(firstPoints.size(), 2u);

    // The door closes: the same start and goal still get the stored path.
    m.objects.objects[door].state = 0;
    EXPECT_TRUE(m.map.FindPath(through, &path));
    EXPECT_EQ(path, first);
    EXPECT_EQ(pathkit::PointsOf(path), firstPoints);

    // A new goal is searched again (and the old block freed): now blocked.
    PathRequest moved = through;
    moved.y1 += 1;
    EXPECT_FALSE(m.map.FindPath(moved, &path));
    EXPECT_EQ(path, nullptr);
}

TEST_F(PathSearch, GovernedSectorsBlockByTheirObjectsState)
{
    constexpr uint32_t kOpen = MapObjectStates::kOpen;
    struct Case {
        const char* name;
        uint32_t kind, state, passage;
        uint8_t flags;
        bool passable;
    };
    const Case cases[] = {
        {"open door", 0, kOpen, 0, 0, true},
        {"closed door", 0, 0, 0, 0, false},
        {"closed unlocked door, walker may open it", 0, 0, 0, PathRequest::kPassUnlocked, true},
        {"closed locked door, walker may open unlocked ones", 0, 7, 0, PathRequest::kPassUnlocked, false},
        {"open door, leaf sector", 0, kOpen, kMpsPassage, 0, false},
        {"closed door, leaf sector", 0, 0, kMpsPassage, 0, true},
        {"barrel closed", 9, 0, 0, PathRequest::kPassUnlocked, false},
        {"bridge not fallen", 5, 0, kMpsPassage, 0, true},
        {"bridge fallen", 5, kOpen, kMpsPassage, 0, false},
        {"marked sector", 0, kOpen, kMpsMarked, 0, false},
        {"marked sector, walker may pass marked ones", 0, 0, kMpsMarked, PathRequest::kPassMarked, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SectorLayout layout = MakeDoorLayout(3, 4, kCell, 1, 1, c.passage);
        LoadedMap m;
        m.objects.Add(c.kind, c.state);
        ASSERT_TRUE(m.Load(layout));
        EXPECT_EQ(!Plan(m.map, Between(layout, At(1), At(2), At(5), At(2), c.flags)).empty(), c.passable);
    }
}

TEST(PathBlocking, GoverningWordTable)
{
    pathkit::ObjectTable objects;
    const uint32_t door = objects.Add(0, 0);    // kind 0
    const uint32_t bridge = objects.Add(5, 0);  // flags & 0x3C == 0x14
    const uint32_t barrel = objects.Add(9, 0);  // flags & 0x3C == 0x24
    const uint32_t chest = objects.Add(1, 0);
    PathSectorMap map;
    pathkit::LoadedMap loaded; // any map: the table reads only the objects
    ASSERT_TRUE(loaded.Load(MakeCorridorLayout(1, 32)));
    ASSERT_TRUE(map.Load(&objects, (loaded.folder / "level.mps").c_str()));

    constexpr uint32_t B = PathSectorMap::kPassage, M = PathSectorMap::kMarked;
    constexpr uint32_t kOpen = MapObjectStates::kOpen;
    constexpr uint8_t F0 = PathRequest::kPassUnlocked, F1 = PathRequest::kPassMarked;
    struct Row {
        const char* name;
        uint32_t word, object, state;
        uint8_t flags;
        bool blocked;
    };
    const Row rows[] = {
        {"marked, walker passes marked", M | door, door, 0, F1, false},
        {"marked, bridge closed", M | B | bridge, bridge, 0, 0, false},
        {"marked, bridge open with B", M | B | bridge, bridge, kOpen, 0, true},
        {"marked, bridge open without B", M | bridge, bridge, kOpen, 0, false},
        {"marked, other object", M | door, door, kOpen, 0, true},
        {"marked, no object", M, 0, 0, F0, true},
        {"no object, B clear", 0, 0, 0, 0, false},
        {"no object, B set", B, 0, 0, 0, true},
        {"bridge open with B", B | bridge, bridge, kOpen, 0, true},
        {"bridge open without B", bridge, bridge, kOpen, 0, false},
        {"bridge closed with B", B | bridge, bridge, 0, 0, false},
        {"barrel open", barrel, barrel, kOpen, 0, false},
        {"barrel closed", B | barrel, barrel, 0, F0, true},
        {"door open, B set", B | door, door, kOpen, 0, true},
        {"door open, B clear", door, door, kOpen, 0, false},
        {"door closed, B set", B | door, door, 0, 0, false},
        {"door closed, B clear, no flag", door, door, 0, 0, true},
        {"door closed, state 0, flag 0", door, door, 0, F0, false},
        {"door closed, state 3, flag 0", door, door, 3, F0, true},
        {"chest closed, state 0, flag 0", chest, chest, 0, F0, false},
        {"object at the count", 5, 0, 0, F1, true},
        {"object at the count, marked, flag 1", M | 5, 0, 0, F1, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.object != 0)
            objects.objects[r.object].state = r.state;
        PathRequest request;
        request.flags = r.flags;
        EXPECT_EQ(map.IsSectorBlocked(r.word, request), r.blocked);
    }
}

TEST_F(PathSearch, RefusedRequestsFailWithoutAPath)
{
    SectorLayout layout = MakeDoorLayout(3, 4, kCell, 1, 1);
    LoadedMap m;
    m.objects.Add(0, 0); // closed door
    ASSERT_TRUE(m.Load(layout));
    const int door = layout.SectorAt(At(3), At(1));
    ASSERT_GE(door, 0);
    const PathRequest fine = Between(layout, At(1), At(2), At(1), At(3));
    struct Case {
        const char* name;
        PathRequest request;
    };
    const Case cases[] = {
        {"start sector blocked", PathRequest{At(3), At(1), door, At(1), At(1), fine.startSector}},
        {"goal sector blocked", PathRequest{At(1), At(1), fine.startSector, At(3), At(1), door}},
        {"start sector out of range", PathRequest{At(1), At(1), 99, At(1), At(2), fine.startSector}},
        {"goal sector negative", PathRequest{At(1), At(1), fine.startSector, At(1), At(2), -1}},
        {"point out of range", PathRequest{At(1), 1 << 30, fine.startSector, At(1), At(2), fine.startSector}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t* path = nullptr;
        EXPECT_FALSE(m.map.FindPath(c.request, &path));
        EXPECT_EQ(path, nullptr);
    }
    EXPECT_EQ(Plan(m.map, fine).size(), 2u);
}

TEST(PathLimits, SearchesThatOverrunTheTimeLimitFail)
{
    SectorLayout layout = MakeWallLayout(10, 6, kCell, 3, 2, 9);
    LoadedMap m;
    ASSERT_TRUE(m.Load(layout));
    const PathRequest detour = Between(layout, At(6), At(4), At(6), At(1));
    const PathRequest straight = Between(layout, At(6), At(4), At(7), At(5));
    {
        // 60 ms per reading: the first level starts in time, its legs do not.
        pathkit::SteppingTicks slow(60);
        EXPECT_TRUE(Plan(m.map, detour).empty());
        EXPECT_EQ(Plan(m.map, straight).size(), 2u);
    }
    {
        pathkit::SteppingTicks fast(1);
        EXPECT_EQ(Plan(m.map, detour).size(), 3u);
    }
}

TEST(PathLimits, PortalsLeadingInCirclesEndTheTrace)
{
    // Three sectors on one box whose right edges lead round in a circle,
    // and a goal sector the trace can never reach.
    MpsWriter w;
    for (uint32_t i = 0; i < 3; ++i)
        w.sectors.push_back(MpsRectangle(0, 0, 100, 100, kMpsWall, MpsPortal((i + 1) % 3)));
    w.sectors.push_back(MpsRectangle(400, 0, 500, 100));
    LoadedMap m;
    ASSERT_TRUE(m.Load(w));
    pathkit::SteppingTicks frozen(0);
    EXPECT_TRUE(Plan(m.map, PathRequest{50, 50, 0, 450, 50, 3}).empty());
    EXPECT_EQ(m.map.FindPathByCentres(PathRequest{50, 50, 0, 450, 50, 3}), -1);
}

TEST_F(PathSearch, SearchOverSectorCentres)
{
    SectorLayout layout = MakeWallLayout(5, 4, kCell, 2, 0, 4); // open at the right end only
    LoadedMap m;
    ASSERT_TRUE(m.Load(layout));
    const PathRequest request = Between(layout, At(0), At(3), At(0), At(0));
    const int slot = m.map.FindPathByCentres(request);
    ASSERT_GE(slot, 0);
    const PathSlot& s = m.map.GetSlot(slot);
    // Along the bottom half to the open column, up, and back along the top.
    ASSERT_GE(s.n, 5u);
    for (uint32_t i = 0; i < s.n; ++i) {
        const int sector = s.points[i].sector;
        EXPECT_EQ(s.points[i].x, layout.CentreX(sector));
        EXPECT_EQ(s.points[i].y, layout.CentreY(sector));
        EXPECT_NE(sector, request.startSector);
        EXPECT_NE(sector, request.goalSector);
    }
    bool throughGap = false;
    for (uint32_t i = 0; i < s.n; ++i)
        throughGap |= s.points[i].x == At(4);
    EXPECT_TRUE(throughGap);
    m.map.FreeSlot(slot);

    // A straight line needs no centres; a walled-off goal has no path.
    const int straight = m.map.FindPathByCentres(Between(layout, At(0), At(3), At(3), At(2)));
    ASSERT_GE(straight, 0);
    EXPECT_EQ(m.map.GetSlot(straight).n, 0u);
    m.map.FreeSlot(straight);

    SectorLayout closed = MakeWallLayout(5, 4, kCell, 2, 0, 5);
    LoadedMap c;
    ASSERT_TRUE(c.Load(closed));
    EXPECT_EQ(c.map.FindPathByCentres(Between(closed, At(0), At(3), At(0), At(0))), -1);

    // Every call keeps its slot until freed: with none free there is no search.
    for (int i = 0; i < PathSectorMap::kSlotCount; ++i)
        ASSERT_GE(m.map.FindPathByCentres(request), 0);
    EXPECT_EQ(m.map.FindPathByCentres(request), -1);
    m.map.FreeSlot(3);
    EXPECT_EQ(m.map.FindPathByCentres(request), 3);
}

// Two rooms of 4 x 3 cells parted by a solid column, the right one's
// middle row reached through a door sector governed by object 1 when
// `door` is set, else no way across at all.
SectorLayout TwoRooms(bool door)
{
    SectorLayout layout(9, 3, kCell, kCell);
    layout.FillFromCells(
        [door](int col, int row) {
            LayoutCell cell;
            if (col == 4) {
                cell.kind = door && row == 1 ? LayoutCell::kGoverned : LayoutCell::kSolid;
                cell.object = 1;
            }
            return cell;
        },
        1);
    return layout;
}

TEST_F(PathSearch, GoalsWithNoWayAtAllFailWithoutASearch)
{
    SectorLayout apart = TwoRooms(false);
    LoadedMap m;
    ASSERT_TRUE(m.Load(apart));
    const PathRequest across = Between(apart, At(0), At(1), At(8), At(1));
    EXPECT_TRUE(m.map.IsUnreachable(across));
    const uint64_t readings = pathkit::SteppingTicks::Readings();
    EXPECT_TRUE(Plan(m.map, across).empty());
    EXPECT_EQ(m.map.FindPathByCentres(across), -1);
    EXPECT_EQ(pathkit::SteppingTicks::Readings(), readings) << "answered before the search started its clock";

    // A goal point inside a box of the start's rooms is reached by the
    // trace, whatever sector the request names for it.
    PathRequest named = Between(apart, At(0), At(1), At(3), At(2));
    named.goalSector = across.goalSector;
    EXPECT_FALSE(m.map.IsUnreachable(named));
    EXPECT_EQ(Plan(m.map, named), (Points{{At(0), At(1)}, {At(3), At(2)}}));
    // So is a walk that starts on its goal.
    PathRequest standing = across;
    standing.x1 = standing.x0;
    standing.y1 = standing.y0;
    EXPECT_FALSE(m.map.IsUnreachable(standing));
    // Inside one room nothing changes.
    EXPECT_FALSE(m.map.IsUnreachable(Between(apart, At(0), At(0), At(3), At(2))));

    // A door joins the rooms whatever its state: the search decides.
    SectorLayout joined = TwoRooms(true);
    LoadedMap d;
    d.objects.Add(0, 0); // closed
    ASSERT_TRUE(d.Load(joined));
    const PathRequest through = Between(joined, At(0), At(1), At(8), At(1));
    EXPECT_FALSE(d.map.IsUnreachable(through));
    EXPECT_TRUE(Plan(d.map, through).empty());
    d.objects.objects[1].state = MapObjectStates::kOpen;
    EXPECT_EQ(Plan(d.map, through).size(), 2u);
}

// The immediate answers change no result: random requests on generated
// levels (fenced fields, governed doors, some of them closed) and on
// levels strewn with solid cells (pockets cut off), searched with and
// without them.
TEST(PathComponents, AnswersMatchTheFullSearch)
{
    pathkit::SteppingTicks frozen(0);
    int unreachable = 0, found = 0;
    for (uint32_t seed : {3u, 17u, 29u}) {
        uint32_t rng = seed * 7919u + 1;
        auto next = [&](int n) {
            rng = rng * 1664525u + 1013904223u;
            return int((uint64_t(rng >> 8) * uint64_t(n)) >> 24);
        };
        SectorLayout generated = MakeGeneratedLevel(seed, 250, kCell);
        SectorLayout strewn(24, 16, kCell, kCell);
        strewn.FillFromCells(
            [&](int, int) {
                LayoutCell cell;
                if (next(100) < 35)
                    cell.kind = LayoutCell::kSolid;
                return cell;
            },
            3);
        for (const SectorLayout* layout : {&generated, &strewn}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << (layout == &strewn ? " strewn" : " generated"));
            LoadedMap m;
            for (int i = 1; i <= 15; ++i)
                m.objects.Add(0, i % 3 == 0 ? 0 : MapObjectStates::kOpen);
            ASSERT_TRUE(m.Load(*layout));
            const int w = layout->cols * kCell, h = layout->rows * kCell;
            for (int i = 0; i < 150; ++i) {
                const PathRequest r = Between(*layout, next(w), next(h), next(w), next(h));
                if (r.startSector < 0 || r.goalSector < 0)
                    continue;
                unreachable += m.map.IsUnreachable(r);
                m.map.UseComponentAnswers(true);
                const Points quick = Plan(m.map, r);
                const int quickSlot = m.map.FindPathByCentres(r);
                const uint32_t quickCentres = quickSlot >= 0 ? m.map.GetSlot(quickSlot).n : 0;
                m.map.FreeSlot(quickSlot);
                m.map.UseComponentAnswers(false);
                const Points full = Plan(m.map, r);
                const int fullSlot = m.map.FindPathByCentres(r);
                const uint32_t fullCentres = fullSlot >= 0 ? m.map.GetSlot(fullSlot).n : 0;
                m.map.FreeSlot(fullSlot);
                ASSERT_EQ(quick, full) << "request " << i;
                ASSERT_EQ(quickSlot >= 0, fullSlot >= 0) << "request " << i;
                ASSERT_EQ(quickCentres, fullCentres) << "request " << i;
                found += !full.empty();
            }
        }
    }
    EXPECT_GT(unreachable, 20) << "the pockets give unreachable goals";
    EXPECT_GT(found, 100);
}

} // namespace

TEST(PathBlocking, ALoadedMapGovernsSectorsThroughItsObjects)
{
    mapkit::SmallMap level;
    mapkit::SmallObject door;
    door.name = "gate";
    door.kind = 0;
    door.area = {32, 32, 64, 64};
    level.objects.push_back(door);
    pathkit::LoadedMap loaded;
    ASSERT_TRUE(loaded.Load(MakeCorridorLayout(1, 32)));
    const std::string mapPath = loaded.folder / "level.map";
    ASSERT_TRUE(mapkit::SaveMap(mapPath, mapkit::MakeSmallMap(level)));
    Map map;
    ASSERT_TRUE(map.Load(mapPath.c_str()));
    ASSERT_EQ(map.GetObjectCount(), 2u);

    PathSectorMap sectors;
    ASSERT_TRUE(sectors.Load(&map, std::string(loaded.folder / "level.mps").c_str()));
    PathRequest request;
    request.flags = 0;
    map.GetObject(1).state = 0;
    EXPECT_TRUE(sectors.IsSectorBlocked(1, request));   // a closed door
    map.GetObject(1).state = MapObjectStates::kOpen;
    EXPECT_FALSE(sectors.IsSectorBlocked(1, request));  // open
}
