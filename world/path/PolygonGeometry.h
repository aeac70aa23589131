// Polygon areas (PolyArea, kept by the map): inside tests and distances,
// and a convexity test for plain point lists.
//
// An area keeps its points sorted by their angle around its centre
// (PolyAreaAngle of point - centre, whole degrees 0..359), so a point is
// tested against one edge only: the edge of the angular wedge it lies in.
// The wedge edge of p runs from point k-1 to point k for the first k whose
// angle is above p's angle; from the last point to point 0 when that is the
// first point or no point is.
#pragma once

#include <cstdint>

#include "platform/core/Types.h"
#include "world/map/MapLists.h"

// True when the point lies inside the area or on its edge. Areas with fewer
// than 3 points (and a null area) contain nothing, and nothing outside the
// bounding box is inside.
bool IsPointInPolyArea(int x, int y, const PolyArea* npArea);

// Distance in whole pixels (truncated) from the point to the area, 0 inside.
// With fewer than 3 points: the distance to the nearest point (46340 for no
// points or a null area). With maxDistance not 0, a point more than
// maxDistance outside the bounding box along one axis answers that axis
// distance at once.
int GetDistanceToPolyArea(int x, int y, const PolyArea* npArea, int maxDistance);

// True when the closed polygon turns one way only and winds once. Repeated
// points are ignored; 2 points or fewer are convex.
bool IsConvexPolygon(const POINT* npPoints, int count);
