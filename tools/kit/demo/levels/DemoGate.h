// The garden gate between the square and the western woods (DemoGate.cpp):
// the fence as walls of the map, the gate as a door map object, and their
// scene node.
#pragma once

#include <vector>

#include "tools/kit/demo/DemoData.h"
#include "tools/kit/scene/TileGfxWriter.h"
#include "tools/kit/world/MapWriter.h"

namespace demo {

std::vector<mapkit::Rect> DemoFenceWalls();
mapkit::SmallObject DemoGateObject();
// What the small map leaves out of the gate's record: its closing sound and
// its approach points in front of and behind it.
void FinishDemoGate(mapkit::Object& gate);
kit::TileDesc DemoGateNode();
// Packs the pictures of the fence and the gate and the gate's sounds.
void PackDemoGate(DemoSet& set);

} // namespace demo
