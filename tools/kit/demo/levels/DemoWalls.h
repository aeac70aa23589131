// The path sectors of the demo levels: which cells lie under a wall.
#pragma once

#include <vector>

#include "tools/kit/world/MapWriter.h"

namespace demo {

// Whether the square cell of side `size` whose top-left corner is (x, y)
// overlaps one of the walls.
inline bool UnderAWall(const std::vector<mapkit::Rect>& walls, int x, int y, int size)
{
    for (const mapkit::Rect& wall : walls)
        if (x < wall.x2 && wall.x1 < x + size && y < wall.y2 && wall.y1 < y + size)
            return true;
    return false;
}

} // namespace demo
