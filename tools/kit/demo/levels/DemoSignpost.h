// The talking signpost by the path south of the square: its picture in the
// scene, which the map object "signpost" finds by name.
#pragma once

#include "tools/kit/demo/DemoData.h"
#include "tools/kit/scene/TileGfxWriter.h"

namespace demo {

kit::TileDesc DemoSignpostNode();
// Packs the signpost's picture.
void PackDemoSignpost(DemoSet& set);

} // namespace demo
