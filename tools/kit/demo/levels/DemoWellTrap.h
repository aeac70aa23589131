// The village's arrow traps: one on the wolf's way to the square, a second on
// the way from the square down to the well (away from the wolf's hunting
// ground, so that it waits for the player).
#pragma once

#include "tools/kit/world/MapWriter.h"

namespace demo {

// Adds an arrow trap, loosed from (startX, startY) at whoever steps into the
// rectangle, and its area (of the trap's id) to the map.
void AddDemoArrowTrap(mapkit::MapFile& file, int id, const mapkit::Rect& area, int startX, int startY);

// The area of a trap: the rectangle's corners, kept as the game keeps an
// area's points (by their angle around its centre).
mapkit::PolyArea DemoTrapArea(int id, const mapkit::Rect& rect);

// Adds the well's trap and the area that sets it off to the map.
void AddDemoWellTrap(mapkit::MapFile& file);

} // namespace demo
