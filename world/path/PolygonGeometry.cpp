/*
 * Tests points against polygon areas, measures their distance to them, and checks plain point
 * lists for convexity. For areas of 3 or more points both queries let WedgeEdge pick one edge by
 * the point's angle around the centre, so they depend on the area's box, centre and sorted angles
 * agreeing with its points. The distance query runs the inside test first and measures only what
 * fails it. The convexity test stands apart and works from edge vectors alone.
 */
#include "world/path/PolygonGeometry.h"

#include <climits>
#include <cmath>
#include <initializer_list>

namespace {

// The wedge edge of a point: its ends A and B (the area has points).
void WedgeEdge(int x, int y, const PolyArea& area, const PolyPoint** npA, const PolyPoint** npB)
{
    const int angle = PolyAreaAngle(int64_t(x) - area.centreX, int64_t(y) - area.centreY);
    const int n = int(area.points.count);
    const PolyPoint* points = area.points.data;
    int k = 0;
    // With angles 10, 100 and 200, a point at 100 passes the equal entry and stops at k = 2, the
    // edge from point 1 to point 2. Points at 5 (k = 0) and 250 (k = n) both get the edge from
    // point 2 to point 0.
    while (k < n && !(angle < points[k].angle))
        ++k;
    if (k == 0 || k == n) {
        *npA = &points[n - 1];
        *npB = &points[0];
    } else {
        *npA = &points[k - 1];
        *npB = &points[k];
    }
}

// Worked in doubles: the legs of points far apart (up to 2^32) square past
// 64 bits, and the distance itself may pass INT_MAX.
double SquaredLength(int64_t dx, int64_t dy)
{
    return double(dx) * double(dx) + double(dy) * double(dy);
}

int Distance(int64_t dx, int64_t dy)
{
    const double d = std::sqrt(SquaredLength(dx, dy));
    // Clamped before the cast: converting a double beyond int's range is undefined.
    return d >= double(INT_MAX) ? INT_MAX : int(d);
}

} // namespace

bool IsPointInPolyArea(int x, int y, const PolyArea* npArea)
{
    if (npArea == nullptr || npArea->points.count < 3)
        return false;
    const PolyArea& area = *npArea;
    if (x < area.minX || x > area.maxX || y < area.minY || y > area.maxY)
        return false;
    const PolyPoint *npA = nullptr, *npB = nullptr;
    WedgeEdge(x, y, area, &npA, &npB);
    const PolyPoint& a = *npA;
    const PolyPoint& b = *npB;
    // Differences of 32-bit coordinates take 33 bits, their products 66.
    const __int128 side = __int128(int64_t(x) - a.x) * (int64_t(b.y) - a.y) -
                          __int128(int64_t(y) - a.y) * (int64_t(b.x) - a.x);
    // With a = (0, 0) and b = (10, 0), point (5, 3) gives 5 * 0 - 3 * 10 = -30, inside; (5, -3)
    // gives 30, outside.
    return side <= 0;
}

int GetDistanceToPolyArea(int x, int y, const PolyArea* npArea, int maxDistance)
{
    if (npArea == nullptr || npArea->points.count < 3) {
        // The starting value also caps the answer: a squared distance not below INT_MAX leaves it
        // alone, and its root truncates to 46340.
        double best = INT_MAX;
        for (uint32_t i = 0; npArea != nullptr && i < npArea->points.count; ++i) {
            const PolyPoint& p = npArea->points.data[i];
            const double d = SquaredLength(int64_t(x) - p.x, int64_t(y) - p.y);
            if (d < best)
                best = d;
        }
        return int(std::sqrt(best));
    }
    const PolyArea& area = *npArea;
    if (maxDistance != 0) {
        // The first excess found is returned, not the largest: with maxDistance 100, a point 150
        // past maxX and 300 past maxY answers 150.
        for (int64_t d : {int64_t(x) - area.maxX, int64_t(area.minX) - x, int64_t(y) - area.maxY,
                          int64_t(area.minY) - y})
            if (d > maxDistance)
                return d > INT_MAX ? INT_MAX : int(d);
    }
    if (IsPointInPolyArea(x, y, npArea))
        return 0;

    const PolyPoint *npA = nullptr, *npB = nullptr;
    WedgeEdge(x, y, area, &npA, &npB);
    const PolyPoint& a = *npA;
    const PolyPoint& b = *npB;
    // An edge of no length would make the divisor of t zero.
    if (a.x == b.x && a.y == b.y)
        return Distance(int64_t(x) - a.x, int64_t(y) - a.y);
    const float dx = float(int64_t(b.x) - a.x), dy = float(int64_t(b.y) - a.y);
    // t is where the point projects onto the edge's line, 0 at a and 1 at b; outside that range
    // the nearer end is measured instead.
    const float t = ((float(x) - float(a.x)) * dx + (float(y) - float(a.y)) * dy) / (dx * dx + dy * dy);
    if (t < 0)
        return Distance(int64_t(x) - a.x, int64_t(y) - a.y);
    if (t > 1)
        return Distance(int64_t(x) - b.x, int64_t(y) - b.y);
    const int64_t qx = a.x + int64_t(t * dx), qy = a.y + int64_t(t * dy);
    return Distance(x - qx, y - qy);
}

bool IsConvexPolygon(const POINT* npPoints, int count)
{
    if (count <= 2 || npPoints == nullptr)
        return true;
    // 64-bit edge vectors; their cross products need 128 bits.
    struct Vec {
        int64_t x, y;
    };
    // Sorts directions into two opposite half-planes. One convex turn changes half twice: a
    // square's edges (10, 0), (0, 10), (-10, 0), (0, -10) class as -1, -1, 1, 1, and the closing
    // turn adds the second flip. A star that turns one way but winds twice flips four times.
    auto classOf = [](const Vec& v) { return (v.x > 0 || (v.x == 0 && v.y > 0)) ? -1 : 1; };

    Vec first{0, 0}, previous{0, 0};
    bool haveEdge = false;
    int sign = 0, flips = 0;
    auto turn = [&](const Vec& e, const Vec& v) {
        const __int128 cross = __int128(e.x) * v.y - __int128(e.y) * v.x;
        const int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
        if (s != 0) {
            if (sign != 0 && s != sign)
                return false;
            sign = s;
        }
        if (classOf(v) == -classOf(e))
            ++flips;
        return true;
    };
    for (int i = 0; i < count; ++i) {
        const POINT& p = npPoints[i];
        const POINT& q = npPoints[(i + 1) % count];
        const Vec v{int64_t(q.x) - p.x, int64_t(q.y) - p.y};
        // A zero vector has no direction, yet classOf would put it in class 1 and could count
        // false flips.
        if (v.x == 0 && v.y == 0)
            continue;
        if (!haveEdge) {
            first = v;
            haveEdge = true;
        } else if (!turn(previous, v)) {
            return false;
        }
        previous = v;
    }
    if (!haveEdge)
        return true;
    // The corner between the last edge and the first is still untested here.
    if (!turn(previous, first))
        return false;
    return flips < 3;
}
