// The demo level "hillbrandt" (DemoHillbrandt.cpp): where a character made
// on the new-game pages starts, and its way to the village.
#pragma once

#include <string>

#include "tools/kit/world/MapWriter.h"

namespace demo {

class DemoSet;

constexpr const char* kHillbrandtName = "hillbrandt";
constexpr const char* kHillbrandtGraphics = "demo_hillbrandt";
// Its loading page is "graphics\ui\loading_hills_pri.gfx".
constexpr const char* kHillbrandtLoadingPicture = "hills";
constexpr int kHillbrandtWidth = 8960;
constexpr int kHillbrandtHeight = 7680;
// Where the game puts a new character.
constexpr int kHillbrandtStartX = 7610;
constexpr int kHillbrandtStartY = 6160;
// The waymark east of the start: the transfer object to the village, its
// cells, and where it puts the travellers in the village (the east end of
// the village road, facing left, back into the village).
constexpr const char* kHillbrandtExitName = "road to the village";
constexpr mapkit::Rect kHillbrandtExit{8000, 6128, 8048, 6160};
constexpr int kVillageArrivalX = 1220;
constexpr int kVillageArrivalY = 480;
constexpr int kVillageArrivalFacing = 0; // left

// The scene, map and path sectors of the level and their pictures.
bool AddDemoHillbrandt(DemoSet& set, std::string* error);

} // namespace demo
