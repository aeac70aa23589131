// The sound areas of the demo village's map (see DemoAmbience.cpp).
#pragma once

#include <vector>

#include "tools/kit/world/MapWriter.h"

namespace demo {

// "village" (the default, the whole level), "square", "woods" and the
// non-exclusive "brook"; their sounds and music come from the ambient table.
std::vector<mapkit::SoundArea> DemoSoundAreas();
// Area objects whose cells name the exclusive areas, so that the area under
// the player is known at once.
std::vector<mapkit::SmallObject> DemoAreaObjects();

} // namespace demo
