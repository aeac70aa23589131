// A second trap of the village, on the way from the square down to the well:
// away from the wolf's hunting ground, so that it waits for the player.
#pragma once

#include "tools/kit/world/MapWriter.h"

namespace demo {

// Adds the trap and the area that sets it off to the map.
void AddDemoWellTrap(mapkit::MapFile& file);

} // namespace demo
