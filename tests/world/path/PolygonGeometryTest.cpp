// Polygon areas: inside tests, distances and convexity.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "world/map/Map.h"
#include "world/path/PolygonGeometry.h"

namespace {

// Areas made as the game makes them: added to a map, which works out the
// centre, the bounding box and the points' angles and order.
class Areas {
public:
    // Builds the area point by point, hands it to the map and returns the entry stored in the
    // map's slot. The pointer refers to the map's data, so this object must outlive its use.
    const PolyArea* Add(const std::vector<POINT>& corners)
    {
        auto* area = new PolyArea;
        for (const POINT& p : corners) {
            const uint32_t i = area->points.count;
            // Grow makes room but does not raise the count, so the count is raised separately. The
            // data pointer is read after growing, as growth may move the array.
            EXPECT_TRUE(area->points.Grow(1));
            ++area->points.count;
            // The angle starts at 0 and is filled in when the map takes the area.
            area->points.data[i] = {p.x, p.y, 0};
        }
        const int slot = map.AddPolyArea(area, false);
        EXPECT_GE(slot, 0);
        return map.polyAreas.data[slot];
    }
    Map map;
};

const std::vector<POINT> kSquare = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};

TEST(PolygonGeometry, PointsInsideAreas)
{
    Areas areas;
    const PolyArea* square = areas.Add(kSquare);
    // The slanted edge is the line x + y = 100. The point (50, 50) lies on it and counts as
    // inside, while (60, 60) sums to 120 and is outside, although the box from 0 to 100 holds it.
    const PolyArea* triangle = areas.Add({{0, 0}, {100, 0}, {0, 100}});
    // Far-apart corners: the edge products pass 2^31.
    const PolyArea* wide = areas.Add({{0, 0}, {200000, 0}, {0, 200000}});
    struct Case {
        const char* name;
        const PolyArea* area;
        int x, y;
        bool inside;
    };
    // Points on edges and corners count as inside. The point (0, 40) comes before the first corner
    // in angle order, so the edge that joins the last corner to the first has to decide.
    const Case cases[] = {
        {"centre", square, 50, 50, true},
        {"on the right edge", square, 100, 50, true},
        {"on the top edge", square, 50, 0, true},
        {"on a corner", square, 0, 0, true},
        {"on the left edge, at a smaller angle than every point", square, 0, 40, true},
        {"just outside the box", square, 101, 50, false},
        {"triangle inside", triangle, 20, 20, true},
        {"triangle on the slanted edge", triangle, 50, 50, true},
        {"triangle beyond the slanted edge, inside the box", triangle, 60, 60, false},
        {"wide triangle inside", wide, 50000, 50000, true},
        {"wide triangle beyond the slanted edge", wide, 120000, 120000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsPointInPolyArea(c.x, c.y, c.area), c.inside);
    }

    // The bounding box decides first, even when it is smaller than the points.
    PolyArea* clipped = const_cast<PolyArea*>(areas.Add(kSquare));
    clipped->maxX = clipped->maxY = 50;
    EXPECT_TRUE(IsPointInPolyArea(40, 40, clipped));
    EXPECT_FALSE(IsPointInPolyArea(75, 75, clipped));

    // Fewer than three points enclose nothing: (50, 50) lies right between the two corners and is
    // still outside.
    EXPECT_FALSE(IsPointInPolyArea(50, 50, areas.Add({{0, 0}, {100, 100}})));
    EXPECT_FALSE(IsPointInPolyArea(0, 0, areas.Add({})));
    EXPECT_FALSE(IsPointInPolyArea(0, 0, nullptr));
}

TEST(PolygonGeometry, DistancesToAreas)
{
    Areas areas;
    const PolyArea* square = areas.Add(kSquare);
    const PolyArea* pair = areas.Add({{0, 0}, {30, 40}});
    const PolyArea* single = areas.Add({{10, 10}});
    const PolyArea* none = areas.Add({});
    struct Case {
        const char* name;
        const PolyArea* area;
        int x, y, maxDistance, expected;
    };
    // Distances drop their fraction: (150, 150) is 70.7 from the nearest corner and gives 70, and
    // (-50, -20) is 53.8 away and gives 53. A limit of 0 turns the axis shortcut off, or the first
    // of these would give 50. With a limit of 20, (200, -100) is 100 beyond the right side and
    // returns that at once, not the true 141. With one or two points the distance is to the
    // nearest point.
    const Case cases[] = {
        {"right of the square", square, 150, 50, 0, 50},
        {"below the square", square, 50, 150, 0, 50},
        {"left of the square, at a smaller angle than every point", square, -30, 40, 0, 30},
        {"inside", square, 30, 70, 0, 0},
        {"on an edge", square, 0, 50, 0, 0},
        {"beyond a corner, before the edge", square, 150, 150, 0, 70},
        {"beyond a corner, past the edge", square, -50, -20, 0, 53},
        {"clearly above: the axis distance at once", square, 50, -40, 20, 40},
        {"axes tested in order: x first", square, 200, -100, 20, 100},
        {"within the limit: measured", square, 50, -15, 20, 15},
        {"two points: the nearer one", pair, 33, 44, 0, 5},
        {"two points, both far", pair, -3, -4, 0, 5},
        {"one point", single, 13, 14, 0, 5},
        {"no points", none, 0, 0, 0, 46340},
        {"no area", nullptr, 0, 0, 0, 46340},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetDistanceToPolyArea(c.x, c.y, c.area, c.maxDistance), c.expected);
    }
}

// Areas read from files or sent by servers may have any 32-bit points, and
// the points asked about lie anywhere too.
TEST(PolygonGeometry, AreasAndPointsAtTheEndsOfTheCoordinates)
{
    Areas areas;
    // A triangle with legs of 100 at the very top of the range, where adding to a coordinate would
    // overflow 32 bits.
    const PolyArea* corner = areas.Add({{INT_MAX - 100, INT_MAX - 100}, {INT_MAX, INT_MAX - 100}, {INT_MAX, INT_MAX}});
    const PolyArea* all = areas.Add({{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}});
    const PolyArea* pair = areas.Add({{INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}});
    const PolyArea* slanted = areas.Add({{INT_MIN, INT_MAX}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}});
    // A point keeps the angle of its direction from the centre, however far.
    const int64_t far = int64_t(UINT32_MAX);
    EXPECT_EQ(PolyAreaAngle(far, far), PolyAreaAngle(1, 1));
    // The value is odd, so halving it drops a half and the direction differs very slightly from
    // (-2, 1). The angles are equal because they are coarser than that difference.
    EXPECT_EQ(PolyAreaAngle(-far, far / 2), PolyAreaAngle(-2, 1));
    EXPECT_EQ(PolyAreaAngle(int64_t(INT_MIN), 0), PolyAreaAngle(-1, 0));

    struct Case {
        const char* name;
        const PolyArea* area;
        int x, y;
        bool inside;
        int distance;
    };
    // Distances too large for an int stop at INT_MAX: the last point is about 3.04 * 10^9 from the
    // slant, beyond 2.15 * 10^9. The two-point area stops at 46340 instead, the same value that an
    // area without points gives.
    const Case cases[] = {
        {"the far corner, from the other end", corner, INT_MIN, INT_MIN, false, INT_MAX},
        {"the far corner, inside", corner, INT_MAX - 1, INT_MAX - 50, true, 0},
        {"the far corner, beside it", corner, INT_MAX - 200, INT_MAX - 100, false, 100},
        {"everything, at a corner", all, INT_MIN, INT_MIN, true, 0},
        {"everything, in the middle", all, 0, 0, true, 0},
        {"two points, far from both: the cap of few points", pair, INT_MIN, INT_MAX, false, 46340},
        {"the slanted half, on its side", slanted, INT_MAX - 1, INT_MAX - 1, true, 0},
        {"the slanted half, beyond its slant", slanted, INT_MIN + 1, INT_MIN + 1, false, INT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsPointInPolyArea(c.x, c.y, c.area), c.inside);
        // A limit of 0 asks for the measured distance, so the caps come from the measuring and not
        // from the axis shortcut.
        EXPECT_EQ(GetDistanceToPolyArea(c.x, c.y, c.area, 0), c.distance);
    }
}

TEST(PolygonGeometry, Convexity)
{
    struct Case {
        const char* name;
        std::vector<POINT> points;
        bool convex;
    };
    // Either winding is accepted, but the turns must agree. The arrowhead turns by cross products
    // of 10000 and 3500 at two corners and by -3000 at its notch (30, 50). Repeated points make
    // edges of no length, which must not count as a turn. The pentagram has no opposite turn at
    // all, so the total turning has to be checked too: 720 degrees where a convex outline makes
    // 360.
    const Case cases[] = {
        {"triangle clockwise", {{0, 0}, {100, 0}, {50, 80}}, true},
        {"triangle counter-clockwise", {{0, 0}, {50, 80}, {100, 0}}, true},
        {"square with repeated points", {{0, 0}, {0, 0}, {100, 0}, {100, 100}, {100, 100}, {0, 100}}, true},
        {"two points", {{0, 0}, {5, 5}}, true},
        {"all the same point", {{7, 7}, {7, 7}, {7, 7}}, true},
        {"arrowhead", {{0, 0}, {100, 50}, {0, 100}, {30, 50}}, false},
        {"five-point star outline",
         {{50, 0}, {61, 35}, {98, 35}, {68, 57}, {79, 91}, {50, 70}, {21, 91}, {32, 57}, {2, 35}, {39, 35}},
         false},
        // Always turning the same way but winding twice.
        {"pentagram", {{50, 0}, {79, 91}, {2, 35}, {98, 35}, {21, 91}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsConvexPolygon(c.points.data(), int(c.points.size())), c.convex);
    }
    // No points count as convex, and a null pointer is accepted with a count of 0.
    EXPECT_TRUE(IsConvexPolygon(nullptr, 0));
}

} // namespace
