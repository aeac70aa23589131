// Polygon areas: inside tests and distances, and a convexity test for plain
// point lists.
//
// An area keeps its points sorted by their angle around its centre
// (AngleFromVector of point - centre, whole degrees 0..359), so a point is
// tested against one edge only: the edge of the angular wedge it lies in.
// The wedge edge of p runs from point k-1 to point k for the first k whose
// angle is above p's angle; from the last point to point 0 when that is the
// first point or no point is.
#pragma once

#include <cstdint>

#include "platform/Types.h"

struct PolyAreaPoint {
    int32_t x = 0, y = 0;
    uint16_t angle = 0;
};

// The geometry of a polygon area as the map stores it: bounding box,
// centre, and the points in ascending angle order.
struct PolyAreaShape {
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    int32_t centreX = 0, centreY = 0;
    int32_t count = 0;
    const PolyAreaPoint* npPoints = nullptr;
};

// True when the point lies inside the area or on its edge. Areas with fewer
// than 3 points contain nothing, and nothing outside the bounding box is
// inside.
bool IsPointInPolyArea(int x, int y, const PolyAreaShape& area);

// Distance in whole pixels (truncated) from the point to the area, 0 inside.
// With fewer than 3 points: the distance to the nearest point (46340 for no
// points). With maxDistance not 0, a point more than maxDistance outside the
// bounding box along one axis answers that axis distance at once.
int GetDistanceToPolyArea(int x, int y, const PolyAreaShape& area, int maxDistance);

// True when the closed polygon turns one way only and winds once. Repeated
// points are ignored; 2 points or fewer are convex.
bool IsConvexPolygon(const POINT* npPoints, int count);
