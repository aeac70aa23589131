// The demo level "hillbrandt" (DemoHillbrandt.cpp): where a character made
// on the new-game pages starts, and its way to the village.
#pragma once

#include <string>
#include <vector>

#include "tools/kit/demo/DemoData.h"
#include "tools/kit/scene/TileGfxWriter.h"
#include "tools/kit/world/MapWriter.h"

namespace demo {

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
// West of the start, the waymark to the old crypt, a level of the same
// hills (tools/kit/demo/crypt/DemoCrypt.h), and where the crypt's waymark
// puts its travellers here: beside this one, facing east.
constexpr const char* kHillbrandtCryptWayName = "path to the crypt";
constexpr mapkit::Rect kHillbrandtCryptWay{6720, 6128, 6768, 6160};
constexpr int kHillbrandtCryptArrivalX = 6840;
constexpr int kHillbrandtCryptArrivalY = 6176;
constexpr int kHillbrandtCryptArrivalFacing = 4; // right

// The scene, map and path sectors of the level and their pictures.
bool AddDemoHillbrandt(DemoSet& set, std::string* error);

// The hills' ground and what their levels share (the crypt's lies in the
// same hills): fields of kHillsFieldWidth x kHillsFieldHeight, each a node
// of grass tiles with the road's row of tiles at `roadTop`; a prop that
// stands on its base line; the blocked rim around a level of the hills and
// its shapes (with the road's) on the level map; the scene file of a level
// with its segments, divided by the scene's own builder; a waymark's arrival point
// and facing in the level it leads to; and the path sectors, every cell not
// under a wall, a door's cells the sector it governs.
constexpr int kHillsFieldWidth = 1280, kHillsFieldHeight = 960;
constexpr int kHillsRimX = 512, kHillsRimY = 384;
kit::TileDesc HillsField(int column, int row, int roadTop);
bool InsideField(const kit::TileDesc& field, int x, int y);
// Whether the field holds the prop whose picture is w x h at (x, y): the
// last field the picture reaches into, the one its bottom-right corner lies
// in. Fields are drawn in their order, each over what earlier fields hold,
// so a prop held by an earlier field would lose what reaches into a later.
bool HoldsProp(const kit::TileDesc& field, int x, int y, int w, int h);
kit::TileDesc HillsProp(const std::string& name, const std::string& picture, int x, int y, int w, int h, int baseLine);
std::vector<mapkit::Rect> HillsRim(int width, int height);
std::vector<DemoMapShape> HillsMapShapes(int width, int height, int roadTop);
bool PackHillsScene(DemoSet& set, const std::string& path, const kit::TileDesc& root, std::string* error);
void SetWaymark(mapkit::Object& object, int arrivalX, int arrivalY, int facing);
struct HillsDoor {
    mapkit::Rect cells; // whole path cells
    uint32_t object;    // its map-object index
};
void PackHillsSectors(DemoSet& set, const std::string& path, int width, int height,
                      const std::vector<mapkit::Rect>& walls, const std::vector<HillsDoor>& doors = {});

} // namespace demo
