// The offering chest of the wayside shrine in the level "crypt": the seals
// pilgrims leave for those who go against the dead, one of each type the
// crypt's own chest lacks (seal types 0, 2, 3, 5, 6, 7 and 8). It stands
// open (its picture always shown) by the path from the crypt's gate to the
// shrine, out of the keeper's sight and hearing and away from the crypt's
// yard and its traps, and is reached from any of its four sides.
#pragma once

#include "tools/kit/demo/DemoData.h"
#include "tools/kit/scene/TileGfxWriter.h"
#include "tools/kit/world/MapWriter.h"

namespace demo {

constexpr const char* kShrineChestName = "offering chest";
// Its cells.
constexpr mapkit::Rect kShrineChest{1856, 1864, 1904, 1896};

// The chest (a container, open) and the seals in it.
void AddShrineChest(mapkit::SmallMap& level);
// Its picture, when its top-left corner lies in the field of the scene.
void AddShrineChestProp(kit::TileDesc& field);
void PackShrineChestPicture(DemoSet& set);

} // namespace demo
