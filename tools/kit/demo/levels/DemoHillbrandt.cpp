// The demo level "hillbrandt": the open hills where every character made on
// the new-game pages starts, at the place the game gives a new character.
//
// The scene is large (kHillbrandtWidth x kHillbrandtHeight) but cheap: the
// ground is a grid of fields, each a node of 320 x 160 tiles drawn from three
// shared pictures (two grasses and the dirt of the east road), so that the
// scene's segments draw only the fields in view and the level loads a handful
// of pictures. A few props stand near the start: stone ruins (walls in the
// map), rocks and trees. East of the start, where the road leaves the hills, a
// waymark is the level's way out: a transfer object linked to the village,
// whose arrival point is the east end of the village road. West of the start
// another waymark leads to the old crypt (tools/kit/demo/crypt/DemoCrypt.cpp),
// a level of the same hills. By the start an old drillmaster trains
// newcomers, and north of the road a huntress may join the player.
//
// Beyond the ruins, rocks and trees, a rim half a view wide around the hills
// is blocked, so that the view never reaches past the ground.
//
// Written here: the scene, the map, the path sectors, the loading page, the
// level map and the pictures under "graphics\hillbrandt\"; the level's line of
// "graphics\Levels.txt" and its levels-information entry come with the
// village's (DemoLevel.cpp, LevelsInfoWriter.cpp).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "render/textures/Bitmap.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "tools/kit/chargfx/CharWriter.h"
#include "tools/kit/demo/crypt/DemoCrypt.h"
#include "tools/kit/demo/DemoData.h"
#include "tools/kit/demo/levels/DemoHillbrandt.h"
#include "tools/kit/demo/levels/DemoWalls.h"
#include "tools/kit/demo/locks/DemoLocks.h"
#include "tools/kit/foundation/ByteBuilder.h"
#include "tools/kit/scene/SceneFileWriter.h"
#include "tools/kit/world/MapWriter.h"
#include "tools/kit/world/SectorLayout.h"

namespace demo {

namespace {

constexpr const char* kFolder = "graphics\\hillbrandt\\";
constexpr const char* kDemoFolder = "graphics\\demo\\"; // the village's tree picture
constexpr int kTileWidth = 320, kTileHeight = 160;
constexpr int kPathCell = 32;
// The east road: one row of tiles across the whole level, through the start.
constexpr int kRoadTop = 6080;

void AddPictures(DemoSet& set)
{
    // Two grasses that tile seamlessly (their patterns repeat within the tile).
    for (int variant = 0; variant < 2; ++variant)
        set.Pack(std::string(kFolder) + (variant ? "grass_b.tga" : "grass_a.tga"),
                 Picture(kTileWidth, kTileHeight, [variant](int x, int y) {
                     const uint32_t g = 0x68 + uint32_t((x * (5 + variant) + y * 11) % 28);
                     const uint32_t r = 0x3A + uint32_t((x * 3 + y * (7 + variant)) % 12);
                     return 0xFF000000u | (r << 16) | (g << 8) | 0x24u;
                 }));
    set.Pack(std::string(kFolder) + "road.tga", Picture(kTileWidth, kTileHeight, [](int x, int y) {
                 // Dirt between two grass verges, with wheel ruts.
                 if (y < 24 || y >= kTileHeight - 24) {
                     const uint32_t g = 0x64 + uint32_t((x * 5 + y * 11) % 28);
                     return 0xFF000000u | (0x3Cu << 16) | (g << 8) | 0x24u;
                 }
                 const bool rut = std::abs(y - 62) < 3 || std::abs(y - 98) < 3;
                 const uint32_t b = (rut ? 0x70 : 0x8C) + uint32_t((x * 7 + y * 3) % 14);
                 return 0xFF000000u | (b << 16) | ((b - 0x1C) << 8) | (b - 0x40);
             }));
    set.Pack(std::string(kFolder) + "rock.tga", Picture(96, 64, [](int x, int y) {
                 const double dx = (x - 47.5) / 48.0, dy = (y - 40.0) / 28.0;
                 const double d = dx * dx + dy * dy;
                 if (d > 1.0 || y < 6)
                     return 0u;
                 const uint32_t g = uint32_t(0x70 + 0x30 * (1.0 - d)) + uint32_t((x * 3 + y * 5) % 10);
                 return 0xFF000000u | (g << 16) | (g << 8) | (g + 6);
             }));
    set.Pack(std::string(kFolder) + "ruin.tga", Picture(192, 72, [](int x, int y) {
                 // A broken stone wall: its top falls away to the right.
                 const int top = x < 96 ? 0 : (x - 96) / 3;
                 if (y < top)
                     return 0u;
                 const bool joint = (y % 18) < 2 || ((x + (y / 18) * 17) % 34) < 2;
                 const uint32_t g = 0x84 + uint32_t((x * 7 + y * 5) % 18);
                 return joint ? 0xFF4A4A48u : 0xFF000000u | (g << 16) | (g << 8) | (g - 10);
             }));
    set.Pack(std::string(kFolder) + "waymark.tga", Picture(48, 96, [](int x, int y) {
                 // A post with a board pointing east.
                 if (x >= 20 && x < 28)
                     return 0xFF5A3A1Eu;
                 if (y >= 10 && y < 34 && x >= 4 && x < 44 - std::abs(y - 22) / 2)
                     return (y == 10 || y == 33) ? 0xFF3A2410u : 0xFFB08850u;
                 return 0u;
             }));
}

kit::AniDesc Still(const std::string& picture, int x, int y, int w, int h, int32_t state = 3)
{
    kit::AniDesc a = kit::LoopAni({picture}, 100);
    a.frames[0].width = w, a.frames[0].height = h;
    a.x = x, a.y = y, a.width = w, a.height = h;
    a.state = state;
    return a;
}

kit::TileDesc Prop(const std::string& name, const std::string& picture, int x, int y, int w, int h, int baseLine)
{
    return HillsProp(name, picture, x, y, w, h, baseLine);
}

// The ruins' walls (their foot: blocked in the map).
struct Ruin {
    int x, y;
};
constexpr Ruin kRuins[] = {{7200, 5760}, {7960, 6400}, {6880, 6560}};
mapkit::Rect RuinWall(const Ruin& r) { return mapkit::Rect{r.x, r.y + 40, r.x + 192, r.y + 72}; }

struct Spot {
    int x, y;
};
constexpr Spot kRocks[] = {{7420, 5900}, {7780, 6420}, {8300, 5840}, {6960, 6240}};
constexpr Spot kTrees[] = {{7000, 5700}, {7560, 5600}, {8200, 6500}, {8600, 5560}, {6600, 6400}, {7340, 6620}};

kit::TileDesc Field(int column, int row) { return HillsField(column, row, kRoadTop); }

bool Holds(const kit::TileDesc& field, int x, int y, int w, int h) { return HoldsProp(field, x, y, w, h); }

kit::TileDesc Hills()
{
    kit::TileDesc hills = Leaf("hills", 0, 0, kHillbrandtWidth, kHillbrandtHeight);
    for (int row = 0; row < kHillbrandtHeight / kHillsFieldHeight; ++row)
        for (int column = 0; column < kHillbrandtWidth / kHillsFieldWidth; ++column) {
            kit::TileDesc field = Field(column, row);
            // The props join the last field they reach into.
            int n = 0;
            for (const Ruin& r : kRuins)
                if (Holds(field, r.x, r.y, 192, 72))
                    field.children.push_back(
                        Prop("ruin " + std::to_string(n++), kFolder + std::string("ruin.tga"), r.x, r.y, 192, 72, 56));
            for (const Spot& s : kRocks)
                if (Holds(field, s.x, s.y, 96, 64))
                    field.children.push_back(
                        Prop("rock " + std::to_string(n++), kFolder + std::string("rock.tga"), s.x, s.y, 96, 64, 44));
            for (const Spot& s : kTrees)
                if (Holds(field, s.x, s.y, 80, 120))
                    field.children.push_back(
                        Prop("tree " + std::to_string(n++), kDemoFolder + std::string("tree.tga"), s.x, s.y, 80, 120,
                             112));
            for (const auto& [name, area] : {std::pair{kHillbrandtExitName, kHillbrandtExit},
                                             std::pair{kHillbrandtCryptWayName, kHillbrandtCryptWay}})
                if (Holds(field, area.x1, area.y1 - 64, 48, 96))
                    field.children.push_back(
                        Prop(name, kFolder + std::string("waymark.tga"), area.x1, area.y1 - 64, 48, 96, 88));
            AddDemoLocksProps(field);
            hills.children.push_back(field);
        }
    return hills;
}

// The loading page of the hills: one field of them with the waymark and a
// tree, as the level shows them east of the start.
void PackLoadingPage(DemoSet& set)
{
    kit::TileDesc field = Field(5, 6);
    const int x0 = field.x, y0 = field.y;
    auto moved = [&](kit::TileDesc node) {
        node.x -= x0, node.y -= y0;
        for (kit::AniDesc& a : node.back)
            a.x -= x0, a.y -= y0;
        for (kit::AniDesc& a : node.front)
            a.x -= x0, a.y -= y0;
        return node;
    };
    kit::TileDesc page = moved(field);
    page.name = "loading hills";
    page.children = {moved(Prop("waymark", kFolder + std::string("waymark.tga"), x0 + 700, y0 + 260, 48, 96, 88)),
                     moved(Prop("tree", kDemoFolder + std::string("tree.tga"), x0 + 420, y0 + 180, 80, 120, 112))};
    kit::SceneDesc scene;
    scene.viewRight = 1024, scene.viewBottom = 768;
    scene.root = page;
    const std::vector<uint8_t> bytes = kit::PackedScene(scene, 0);
    set.Pack(std::string("graphics\\ui\\loading_") + kHillbrandtLoadingPicture + "_pri.gfx",
             std::string(bytes.begin(), bytes.end()));
}

// The level map: the whole hills, the road, the ruins, rocks and trees
// near the start, the waymark and the blocked rim.
void PackLevelMap(DemoSet& set)
{
    std::vector<DemoMapShape> shapes = HillsMapShapes(kHillbrandtWidth, kHillbrandtHeight, kRoadTop);
    for (const Ruin& r : kRuins)
        shapes.push_back({r.x, r.y, r.x + 192, r.y + 72, 0xFF4A4A48u});
    for (const Spot& s : kRocks)
        shapes.push_back({s.x, s.y + 16, s.x + 96, s.y + 64, 0xFF6A6A68u});
    for (const Spot& s : kTrees)
        shapes.push_back({s.x + 8, s.y, s.x + 72, s.y + 120, 0xFF3E5A2Au});
    for (const mapkit::Rect& way : {kHillbrandtExit, kHillbrandtCryptWay})
        shapes.push_back({way.x1, way.y1 - 64, way.x2, way.y2, 0xFFB08850u});
    for (const DemoMapShape& shape : DemoLocksMapShapes())
        shapes.push_back(shape);
    PackDemoLevelMap(set, kHillbrandtName, kHillbrandtWidth, kHillbrandtHeight, shapes);
}

std::vector<mapkit::Rect> Walls()
{
    std::vector<mapkit::Rect> walls;
    for (const Ruin& r : kRuins)
        walls.push_back(RuinWall(r));
    for (const Spot& s : kRocks)
        walls.push_back(mapkit::Rect{s.x + 16, s.y + 32, s.x + 80, s.y + 60});
    for (const Spot& s : kTrees)
        walls.push_back(mapkit::Rect{s.x + 32, s.y + 104, s.x + 48, s.y + 120}); // the trunk
    for (const mapkit::Rect& rim : HillsRim(kHillbrandtWidth, kHillbrandtHeight))
        walls.push_back(rim);
    for (const mapkit::Rect& wall : DemoCellarWalls())
        walls.push_back(wall);
    return walls;
}

} // namespace

kit::TileDesc HillsProp(const std::string& name, const std::string& picture, int x, int y, int w, int h, int baseLine)
{
    kit::TileDesc prop = Leaf(name, x, y, w, h);
    prop.front = {Still(picture, x, y, w, h)};
    prop.grid = BaseLineGrid(prop, baseLine);
    return prop;
}

kit::TileDesc HillsField(int column, int row, int roadTop)
{
    const int x0 = column * kHillsFieldWidth, y0 = row * kHillsFieldHeight;
    kit::TileDesc field = Leaf("field " + std::to_string(column) + " " + std::to_string(row), x0, y0,
                               kHillsFieldWidth, kHillsFieldHeight);
    for (int y = y0; y < y0 + kHillsFieldHeight; y += kTileHeight)
        for (int x = x0; x < x0 + kHillsFieldWidth; x += kTileWidth) {
            const char* picture = y == roadTop ? "road.tga" : ((x / kTileWidth * 7 + y / kTileHeight * 3) % 5 < 2)
                                                                  ? "grass_b.tga"
                                                                  : "grass_a.tga";
            field.back.push_back(Still(kFolder + std::string(picture), x, y, kTileWidth, kTileHeight, 1));
        }
    return field;
}

bool InsideField(const kit::TileDesc& field, int x, int y)
{
    return x >= field.x && x < field.x + field.width && y >= field.y && y < field.y + field.height;
}

bool HoldsProp(const kit::TileDesc& field, int x, int y, int w, int h)
{
    return InsideField(field, x + std::max(w, 1) - 1, y + std::max(h, 1) - 1);
}

std::vector<mapkit::Rect> HillsRim(int width, int height)
{
    // Half a 1024 x 768 view wide: whoever stands inside it sees grass to
    // the view's edges (the running game does not clamp the view to the
    // level).
    return {mapkit::Rect{0, 0, width, kHillsRimY}, mapkit::Rect{0, height - kHillsRimY, width, height},
            mapkit::Rect{0, 0, kHillsRimX, height}, mapkit::Rect{width - kHillsRimX, 0, width, height}};
}

std::vector<DemoMapShape> HillsMapShapes(int width, int height, int roadTop)
{
    std::vector<DemoMapShape> shapes;
    for (const mapkit::Rect& rim : HillsRim(width, height))
        shapes.push_back({rim.x1, rim.y1, rim.x2, rim.y2, 0xFF4A5A3Au});
    shapes.push_back({kHillsRimX, roadTop + 24, width - kHillsRimX, roadTop + kTileHeight - 24, 0xFF5A4A30u});
    return shapes;
}

bool PackHillsScene(DemoSet& set, const std::string& path, const kit::TileDesc& root, std::string* error)
{
    kit::SceneDesc file;
    file.viewRight = 1024, file.viewBottom = 768;
    file.root = root;
    if (!DivideScene(file)) {
        if (error)
            *error = "can't divide the scene " + path;
        return false;
    }
    const std::vector<uint8_t> bytes = kit::PackedScene(file);
    set.Pack(path, std::string(bytes.begin(), bytes.end()));
    return true;
}

void SetWaymark(mapkit::Object& object, int arrivalX, int arrivalY, int facing)
{
    // No approach points: a traveller walks toward the waymark where it was
    // clicked and travels once the walk ends.
    object.points.clear();
    // The arrival point in the linked level (x low, y high) and the facing there.
    object.extra = uint32_t(arrivalX) | (uint32_t(arrivalY) << 16);
    object.state = 0x4000u | uint32_t(facing); // shown, and the facing
}

void PackHillsSectors(DemoSet& set, const std::string& path, int width, int height,
                      const std::vector<mapkit::Rect>& walls, const std::vector<HillsDoor>& doors)
{
    // Every cell not under a wall; a door's cells form the sector it governs.
    SectorLayout layout(width / kPathCell, height / kPathCell, kPathCell, kPathCell);
    layout.FillFromCells(
        [&](int col, int row) {
            LayoutCell cell;
            const int x1 = col * kPathCell, y1 = row * kPathCell;
            if (UnderAWall(walls, x1, y1, kPathCell))
                cell.kind = LayoutCell::kSolid;
            for (const HillsDoor& door : doors)
                if (x1 >= door.cells.x1 && x1 < door.cells.x2 && y1 >= door.cells.y1 && y1 < door.cells.y2) {
                    cell.kind = LayoutCell::kGoverned;
                    cell.object = door.object;
                }
            return cell;
        },
        16);
    const std::vector<uint8_t> sectors = layout.Writer().Bytes();
    set.Pack(path, std::string(sectors.begin(), sectors.end()));
}

bool AddDemoHillbrandt(DemoSet& set, std::string* error)
{
    AddPictures(set);
    PackDemoLocks(set);
    const std::string base = std::string("graphics\\") + kHillbrandtGraphics + "_pri";
    if (!PackHillsScene(set, base + ".gfx", Hills(), error))
        return false;
    PackLoadingPage(set);
    PackLevelMap(set);

    mapkit::SmallMap level;
    level.width = kHillbrandtWidth;
    level.height = kHillbrandtHeight;
    level.walls = Walls();
    level.soundArea = kHillbrandtName;
    // The old drillmaster, who trains newcomers, by the start, and the
    // huntress north of the road to the village, who may join a player she
    // trusts: friends of the players, each at its post.
    for (const auto& [type, name, x, y] : {std::tuple{"trainer", "Brannoc", kHillbrandtStartX - 220, kHillbrandtStartY + 140},
                                          std::tuple{"hunter", "Edda", kHillbrandtStartX + 190, kHillbrandtStartY - 210}}) {
        mapkit::Spawn spawn;
        spawn.charType = type;
        spawn.beingName = name;
        spawn.party = 0xF2;
        spawn.strategy = 1; // a guard facing east
        spawn.points = {{2, 0}};
        spawn.respawn = mapkit::Rect{x, y, -1, -1};
        level.spawns.push_back(spawn);
    }
    // A snare in the grass by the huntress's post: hidden from a newcomer,
    // found once she walks with him.
    mapkit::Item snare;
    snare.x = kHillbrandtStartX + 60, snare.y = kHillbrandtStartY - 300;
    snare.name = "snare";
    level.items = {snare};
    // The waymark: a transfer object whose cells the cursor finds.
    mapkit::SmallObject waymark;
    waymark.name = kHillbrandtExitName;
    waymark.kind = 6;
    waymark.area = kHillbrandtExit;
    waymark.link = kDemoLevelName;
    level.objects.push_back(waymark);
    // West of the start, the way to the crypt.
    waymark.name = kHillbrandtCryptWayName;
    waymark.area = kHillbrandtCryptWay;
    waymark.link = kCryptLevelName;
    level.objects.push_back(waymark);
    // The strongbox, the cellar's door and its crate; the door governs the
    // path sector of its cells (object 0 is reserved: an object's index is
    // its place in the list plus one).
    std::vector<HillsDoor> doors;
    for (const mapkit::SmallObject& object : DemoLockedObjects()) {
        level.objects.push_back(object);
        if (object.kind == 0)
            doors.push_back({object.area, uint32_t(level.objects.size())});
    }
    mapkit::MapFile file = mapkit::MakeSmallMap(level);
    SetWaymark(file.objects[0], kVillageArrivalX, kVillageArrivalY, kVillageArrivalFacing);
    SetWaymark(file.objects[1], kCryptArrivalX, kCryptArrivalY, kCryptArrivalFacing);
    FinishDemoLocks(file);
    const std::vector<uint8_t> map = mapkit::WriteMap(file);
    set.Pack(base + ".map", std::string(map.begin(), map.end()));
    PackHillsSectors(set, base + ".mps", kHillbrandtWidth, kHillbrandtHeight, Walls(), doors);
    return true;
}

} // namespace demo
