// The signs by the village's ways: the talking signpost by the road, and
// the waymark at the south edge of the village, the way onto the world map,
// away from where the villagers and the wolf go about. Their pictures in the
// scene are found by name by their map objects.
#pragma once

#include "tools/kit/demo/DemoData.h"
#include "tools/kit/scene/TileGfxWriter.h"
#include "tools/kit/world/MapWriter.h"

namespace demo {

kit::TileDesc DemoSignpostNode();

// The waymark: a transfer object whose link is the world map ("map"), and
// its cells. A traveller coming back to the village by the world map
// arrives just north of it (the village's travel-map position,
// LevelsInfoWriter.cpp).
constexpr const char* kVillageWaymarkName = "way to the wide world";
constexpr mapkit::Rect kVillageWaymark{500, 904, 548, 936};
mapkit::SmallObject DemoWaymarkObject();
// Takes the waymark's approach points away once the map is made: a
// traveller walks toward it where it was clicked and travels once the walk
// ends.
void FinishDemoWaymark(mapkit::Object& waymark);
kit::TileDesc DemoWaymarkNode();

// Packs the signpost's and the waymark's pictures.
void PackDemoSignpost(DemoSet& set);

} // namespace demo
