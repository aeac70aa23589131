// The signs by the village's roads: the talking signpost by the path south
// of the square, and the waymark at the west end of the road, the way onto
// the world map. Their pictures in the scene are found by name by their map
// objects.
#pragma once

#include "tools/kit/demo/DemoData.h"
#include "tools/kit/scene/TileGfxWriter.h"
#include "tools/kit/world/MapWriter.h"

namespace demo {

kit::TileDesc DemoSignpostNode();

// The waymark: a transfer object whose link is the world map ("map"), and
// its cells on the road. A traveller coming back to the village by the
// world map arrives on the road east of it (the village's travel-map
// position, LevelsInfoWriter.cpp).
constexpr const char* kVillageWaymarkName = "road to the wide world";
constexpr mapkit::Rect kVillageWaymark{24, 456, 72, 488};
mapkit::SmallObject DemoWaymarkObject();
// Takes the waymark's approach points away once the map is made: a
// traveller walks toward it where it was clicked and travels once the walk
// ends.
void FinishDemoWaymark(mapkit::Object& waymark);
kit::TileDesc DemoWaymarkNode();

// Packs the signpost's and the waymark's pictures.
void PackDemoSignpost(DemoSet& set);

} // namespace demo
