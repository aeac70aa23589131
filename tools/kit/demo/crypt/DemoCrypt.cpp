// The level "crypt": a stretch of the hills with the old crypt and the
// wayside shrine, reached from the road west of where a new character starts.
//
// The crypt is a walled yard north of the road: three skeletons and a grave fiend guard it
// (the skeletons undead, the fiend a demon: the holy spells single them
// out), a chest by its north wall holds two seals,
// and six traps wait for whoever comes in: one of each effect kind, set off
// by stepping into their areas or by opening the chest; one fires at the
// being, one at a fixed point, one at the being's feet, two show a hidden
// picture of the scene (a bell, fallen rubble). Each can be found (its
// detection difficulty is below a watchful party's perception) and disarmed
// (its removal difficulty is below a thief's skill).
//
// East of the crypt, by the road, a keeper tends a wayside shrine and sells
// seals, books of magic and scrolls. Further east on the road a waymark leads
// back to the hills.
#include "tools/kit/demo/crypt/DemoCrypt.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "tools/kit/demo/DemoData.h"
#include "tools/kit/demo/crypt/DemoShrineChest.h"
#include "tools/kit/demo/levels/DemoHillbrandt.h"
#include "tools/kit/demo/levels/DemoWellTrap.h"
#include "tools/kit/demo/locks/DemoLocks.h"

namespace demo {

namespace {

constexpr const char* kFolder = "graphics\\crypt\\";
// The road: one row of the ground's tiles across the level, below the crypt.
constexpr int kRoadTop = 2080;
constexpr int kWallFoot = 32;   // the blocked depth of a wall
constexpr int kWallHeight = 64; // its picture above the foot, for a wall along x

// The walls: north, west, east and the two halves of the south wall around
// the gate.
constexpr mapkit::Rect kWalls[] = {
    {kCryptYard.x1, kCryptYard.y1, kCryptYard.x2, kCryptYard.y1 + kWallFoot},
    {kCryptYard.x1, kCryptYard.y1, kCryptYard.x1 + kWallFoot, kCryptYard.y2},
    {kCryptYard.x2 - kWallFoot, kCryptYard.y1, kCryptYard.x2, kCryptYard.y2},
    {kCryptYard.x1, kCryptGate.y1, kCryptGate.x1, kCryptYard.y2},
    {kCryptGate.x2, kCryptGate.y1, kCryptYard.x2, kCryptYard.y2},
};

// Two stone coffins in the yard.
struct Spot {
    int x, y;
};
constexpr Spot kCoffins[] = {{1200, 1264}, {1776, 1264}};
constexpr int kCoffinWidth = 96, kCoffinHeight = 56;
mapkit::Rect CoffinFoot(const Spot& s) { return {s.x + 8, s.y + 24, s.x + kCoffinWidth - 8, s.y + kCoffinHeight}; }

// The chest by the north wall, and where its opener stands.
constexpr mapkit::Rect kChest{1504, 1168, 1552, 1200};
constexpr int kChestRise = 8; // its pictures stand this far above its cells
constexpr Spot kChestApproach{1528, 1232};

// The hidden pictures two traps show: the alarm's bell on the north wall,
// the rubble the falling stones leave before the chest.
constexpr Spot kBell{1400, 1080};
constexpr Spot kRubble{1440, 1224};

// The shrine by the road, and its keeper.
constexpr Spot kAltar{2320, 1952};
constexpr int kAltarWidth = 64, kAltarHeight = 80;
constexpr mapkit::Rect kAltarFoot{kAltar.x + 8, kAltar.y + kAltarHeight - 32, kAltar.x + kAltarWidth - 8,
                                  kAltar.y + kAltarHeight};
constexpr Spot kKeeper{2400, 2048};

// The dead: three skeletons before the coffins and the chest, the fiend by
// the chest; all face the gate (down), off the traps' areas.
constexpr Spot kSkeletons[] = {{1360, 1400}, {1536, 1376}, {1700, 1400}};
constexpr Spot kFiend{1700, 1250};
constexpr int kFacingDown = 6;

// The trap areas (rectangles) and where their projectiles start and fly.
struct CryptTrapDesc {
    int id;
    int kind;             // 0 fire, 1 poison, 2 freezing, 3 alarm, 4 lightning, 5 falling stones
    mapkit::Rect area;    // none for the chest's trap
    int detection, removal;
    int values[4];
    Spot start, target;   // start (0, 0): at the being's feet; target (0, 0): at the being
    const char* animation;
    const char* projectile;
    const char* sound;
};

const CryptTrapDesc kTraps[] = {
    // Across the gate: a dart from the gate's west post at whoever steps in.
    {kTrapGate, 0, {kCryptGate.x1, kCryptGate.y1 - 32, kCryptGate.x2, kCryptGate.y2 + 32}, 10, 6, {6, 10, 0, 0},
     {kCryptGate.x1 - 24, kCryptGate.y1 - 40}, {0, 0}, "", "arrow", "Projectiles\\arrow_hit"},
    // The west aisle: a shard of ice from the north-west corner to a fixed
    // point before the west coffin, freezing whoever stands there.
    {kTrapFrost, 2, {1152, 1456, 1312, 1584}, 30, 12, {4, 30, 5, 10}, {1136, 1176}, {1232, 1520}, "",
     "crypt_frost", "Environment\\crypt_frost"},
    // The chest: lightning from above it at whoever opens it.
    {kTrapChest, 4, {0, 0, 0, 0}, 25, 10, {5, 15, 0, 0}, {1568, 1208}, {0, 0}, "", "crypt_spark",
     "Environment\\crypt_spark"},
    // The east aisle: grave dust bursting at the feet of whoever steps there;
    // too well hidden in the stones for a thief below skill level 18.
    {kTrapDust, 1, {1760, 1456, 1920, 1584}, 40, 18, {12, 0, 0, 0}, {0, 0}, {0, 0}, "", "crypt_dust",
     "Environment\\crypt_dust"},
    // Inside the gate: a bell on the north wall shows and rings.
    {kTrapBell, 3, {kCryptGate.x1, 1584, kCryptGate.x2, kCryptGate.y1 - 32}, 20, 4, {0, 0, 0, 0}, {0, 0}, {0, 0},
     kCryptBellName, "", "Environment\\crypt_bell"},
    // Before the chest: stones fall from the north wall and lie there.
    {kTrapStones, 5, {1440, 1216, 1616, 1296}, 35, 12, {8, 16, 0, 0}, {1480, 1192}, {0, 0}, kCryptRubbleName,
     "crypt_stones", "Environment\\crypt_stones"},
};

kit::TileDesc Prop(const std::string& name, const std::string& picture, int x, int y, int w, int h, int baseLine)
{
    return HillsProp(name, picture, x, y, w, h, baseLine);
}

bool Holds(const kit::TileDesc& field, int x, int y, int w, int h) { return HoldsProp(field, x, y, w, h); }

void AddTrap(mapkit::MapFile& file, const CryptTrapDesc& desc)
{
    mapkit::Trap trap;
    trap.id = desc.id;
    trap.flags = uint32_t(desc.kind);
    trap.detection = uint16_t(desc.detection);
    trap.removal = uint16_t(desc.removal);
    for (int i = 0; i < 4; ++i)
        trap.values[i] = desc.values[i];
    trap.startX = desc.start.x, trap.startY = desc.start.y;
    trap.targetX = desc.target.x, trap.targetY = desc.target.y;
    trap.animation = desc.animation;
    trap.projectile = desc.projectile;
    trap.sound = desc.sound;
    file.traps.push_back(trap);
    const mapkit::Rect& r = desc.area;
    if (r.x2 <= r.x1)
        return; // the chest's trap has no area: opening the chest fires it
    file.polyAreas.push_back(DemoTrapArea(desc.id, r));
}

std::vector<mapkit::Rect> CryptWalls()
{
    std::vector<mapkit::Rect> walls = HillsRim(kCryptWidth, kCryptHeight);
    walls.insert(walls.end(), std::begin(kWalls), std::end(kWalls));
    for (const Spot& coffin : kCoffins)
        walls.push_back(CoffinFoot(coffin));
    walls.push_back(kAltarFoot);
    return walls;
}

// Adds to a field of the scene the crypt's and the shrine's props it
// holds (the last field each reaches into), and the waymark.
void AddCryptProps(kit::TileDesc& field)
{
    int n = 0;
    for (const mapkit::Rect& wall : kWalls) {
        const bool alongX = wall.x2 - wall.x1 > wall.y2 - wall.y1;
        const int w = wall.x2 - wall.x1;
        const int top = wall.y1 - (alongX ? kWallHeight : kWallHeight - kWallFoot);
        const int h = wall.y2 - top;
        if (Holds(field, wall.x1, top, w, h))
            field.children.push_back(Prop("crypt wall " + std::to_string(n), std::string(kFolder) + "wall_" +
                                                                                 std::to_string(w) + "x" +
                                                                                 std::to_string(h) + ".tga",
                                          wall.x1, top, w, h, h - kWallFoot / 2));
        ++n;
    }
    for (const Spot& coffin : kCoffins)
        if (Holds(field, coffin.x, coffin.y, kCoffinWidth, kCoffinHeight))
            field.children.push_back(Prop("crypt coffin " + std::to_string(n++), std::string(kFolder) + "coffin.tga",
                                          coffin.x, coffin.y, kCoffinWidth, kCoffinHeight, kCoffinHeight - 16));
    // The chest: shut, and with its lid thrown back as it opens.
    if (Holds(field, kChest.x1, kChest.y1 - kChestRise, kChest.x2 - kChest.x1, kChest.y2 - kChest.y1 + kChestRise))
        field.children.push_back(DemoTwoStateNode("crypt chest box", kCryptChestName, kChest.x1, kChest.y1 - kChestRise,
                                                  kChest.x2 - kChest.x1, kChest.y2 - kChest.y1 + kChestRise,
                                                  std::string(kFolder) + "chest.tga",
                                                  std::string(kFolder) + "chest_open.tga"));
    // The two pictures the traps show are hidden until then.
    for (const auto& [name, spot, picture, w, h] :
         {std::tuple{kCryptBellName, kBell, "bell.tga", 32, 40}, std::tuple{kCryptRubbleName, kRubble, "rubble.tga", 176, 64}})
        if (Holds(field, spot.x, spot.y, w, h)) {
            // The bell hangs on the wall, behind whoever passes; the
            // rubble lies low, and whoever stands on its front half is
            // drawn over it.
            const int baseLine = std::string(name) == kCryptRubbleName ? h / 2 : h;
            kit::TileDesc hidden = Prop(name, std::string(kFolder) + picture, spot.x, spot.y, w, h, baseLine);
            hidden.flags = 2; // not shown
            field.children.push_back(hidden);
        }
    AddShrineChestProp(field);
    if (Holds(field, kAltar.x, kAltar.y, kAltarWidth, kAltarHeight))
        field.children.push_back(Prop("wayside shrine", std::string(kFolder) + "altar.tga", kAltar.x, kAltar.y,
                                      kAltarWidth, kAltarHeight, kAltarHeight - 16));
    if (Holds(field, kCryptExit.x1, kCryptExit.y1 - 64, 48, 96))
        field.children.push_back(Prop(kCryptExitName, "graphics\\hillbrandt\\waymark.tga", kCryptExit.x1,
                                      kCryptExit.y1 - 64, 48, 96, 88));
}

// The map: the waymark first, then the chest, the dead, the keeper and what
// lies in the chest; then the traps, their areas and the chest's trap mark.
std::vector<uint8_t> CryptMap()
{
    mapkit::SmallMap level;
    level.width = kCryptWidth;
    level.height = kCryptHeight;
    level.walls = CryptWalls();
    level.soundArea = kHillbrandtName; // the hills' tune and wind
    mapkit::SmallObject waymark;
    waymark.name = kCryptExitName;
    waymark.kind = 6;
    waymark.area = kCryptExit;
    waymark.link = kHillbrandtName;
    level.objects.push_back(waymark);

    mapkit::SmallObject chest;
    chest.name = kCryptChestName;
    chest.kind = 1; // a container
    chest.area = kChest;
    chest.approach = {{kChestApproach.x, kChestApproach.y}};
    chest.trapId = kTrapChest;
    chest.sound = kCryptChestSound; // its lid, as it opens
    level.objects.push_back(chest);

    auto guard = [](const std::string& type, const std::string& name, const Spot& at) {
        mapkit::Spawn spawn;
        spawn.charType = type;
        spawn.beingName = name;
        spawn.respawn = mapkit::Rect{at.x, at.y, -1, -1};
        spawn.party = 0xF1; // the wild: hostile to the players
        spawn.strategy = 1; // a guard at its post
        spawn.points = {{kFacingDown, 0}, {at.x, at.y}};
        return spawn;
    };
    int n = 1;
    for (const Spot& at : kSkeletons)
        level.spawns.push_back(guard("skeleton", "Skeleton " + std::to_string(n++), at));
    level.spawns.push_back(guard("grave_fiend", "Grave fiend", kFiend));
    mapkit::Spawn keeper = guard("shrine_keeper", "Keeper", kKeeper);
    keeper.party = 0xF2; // the village folk: friends of the players
    level.spawns.push_back(keeper);

    // In the chest: a fire seal and a lightning seal.
    for (const char* seal : {"seal_ward", "seal_chain"}) {
        mapkit::Item item;
        item.flags = 1; // into the nearest container
        item.x = (kChest.x1 + kChest.x2) / 2, item.y = (kChest.y1 + kChest.y2) / 2;
        item.name = seal;
        level.items.push_back(item);
    }
    // Beside the shrine: the offering chest with the other seals.
    AddShrineChest(level);

    mapkit::MapFile file = mapkit::MakeSmallMap(level);
    SetWaymark(file.objects[0], kHillbrandtCryptArrivalX, kHillbrandtCryptArrivalY, kHillbrandtCryptArrivalFacing);
    for (const CryptTrapDesc& trap : kTraps) {
        AddTrap(file, trap);
        // The chest carries its trap's detection difficulty as its mark.
        if (trap.area.x2 <= trap.area.x1)
            for (mapkit::Object& object : file.objects)
                if (object.name == kCryptChestName)
                    object.mark = uint16_t(trap.detection);
    }
    return mapkit::WriteMap(file);
}

// The scene: the fields of the hills' ground with the props.
kit::TileDesc Scene()
{
    kit::TileDesc root = Leaf("crypt hills", 0, 0, kCryptWidth, kCryptHeight);
    for (int row = 0; row < kCryptHeight / kHillsFieldHeight; ++row)
        for (int column = 0; column < kCryptWidth / kHillsFieldWidth; ++column) {
            kit::TileDesc field = HillsField(column, row, kRoadTop);
            AddCryptProps(field);
            root.children.push_back(field);
        }
    return root;
}

// The level map: the hills' rim and road, the crypt, its walls and coffins,
// the shrine and the waymark.
void PackLevelMap(DemoSet& set)
{
    std::vector<DemoMapShape> shapes = HillsMapShapes(kCryptWidth, kCryptHeight, kRoadTop);
    shapes.push_back({kCryptYard.x1, kCryptYard.y1, kCryptYard.x2, kCryptYard.y2, 0xFF5A5648u});
    for (const mapkit::Rect& wall : kWalls)
        shapes.push_back({wall.x1, wall.y1, wall.x2, wall.y2, 0xFF3A3834u});
    for (const Spot& coffin : kCoffins)
        shapes.push_back({coffin.x, coffin.y + 16, coffin.x + kCoffinWidth, coffin.y + kCoffinHeight, 0xFF76726Au});
    shapes.push_back({kAltar.x, kAltar.y, kAltar.x + kAltarWidth, kAltar.y + kAltarHeight, 0xFFD8C890u});
    shapes.push_back({kShrineChest.x1, kShrineChest.y1, kShrineChest.x2, kShrineChest.y2, 0xFFB8925Cu});
    shapes.push_back({kCryptExit.x1, kCryptExit.y1 - 64, kCryptExit.x2, kCryptExit.y2, 0xFFB08850u});
    PackDemoLevelMap(set, kCryptLevelName, kCryptWidth, kCryptHeight, shapes);
}

} // namespace

bool AddDemoCryptLevel(DemoSet& set, std::string* error)
{
    const std::string base = std::string("graphics\\") + kCryptGraphics + "_pri";
    if (!PackHillsScene(set, base + ".gfx", Scene(), error))
        return false;
    PackLevelMap(set);
    const std::vector<uint8_t> map = CryptMap();
    set.Pack(base + ".map", std::string(map.begin(), map.end()));
    PackHillsSectors(set, base + ".mps", kCryptWidth, kCryptHeight, CryptWalls());
    return true;
}

void PackCryptPictures(DemoSet& set)
{
    // Grey stones in courses, darker joints; the top course broken.
    auto stones = [](int w, int h) {
        return Picture(w, h, [w, h](int x, int y) {
            const int course = y / 16;
            if (y < 8 && ((x / 12 + course) % 3) == 0)
                return 0u; // a gap in the broken top
            const bool joint = (y % 16) < 2 || ((x + course * 11) % 32) < 2;
            const uint32_t g = 0x70 + uint32_t((x * 7 + y * 5) % 20) - uint32_t(y * 24 / std::max(h, 1));
            return joint ? 0xFF38362Eu : 0xFF000000u | (g << 16) | (g << 8) | (g - 8);
        });
    };
    for (const mapkit::Rect& wall : kWalls) {
        const bool alongX = wall.x2 - wall.x1 > wall.y2 - wall.y1;
        const int w = wall.x2 - wall.x1;
        const int h = wall.y2 - (wall.y1 - (alongX ? kWallHeight : kWallHeight - kWallFoot));
        const std::string path = std::string(kFolder) + "wall_" + std::to_string(w) + "x" + std::to_string(h) + ".tga";
        if (!set.Packed(path))
            set.Pack(path, stones(w, h));
    }
    set.Pack(std::string(kFolder) + "coffin.tga", Picture(kCoffinWidth, kCoffinHeight, [](int x, int y) {
                 // A stone lid on a stone box, a cross carved in the lid.
                 const bool cross = (x >= 44 && x < 52 && y >= 4 && y < 28) || (y >= 10 && y < 16 && x >= 34 && x < 62);
                 if (y < 32)
                     return cross ? 0xFF5A5850u : 0xFF9A968Au;
                 return (x < 4 || x >= kCoffinWidth - 4) ? 0xFF4A4842u : 0xFF7A766Cu;
             }));
    set.Pack(std::string(kFolder) + "chest.tga", Picture(48, 40, [](int x, int y) {
                 const bool band = (x >= 6 && x < 10) || (x >= 38 && x < 42) || (y >= 14 && y < 17);
                 return band ? 0xFF4A4A50u : y < 14 ? 0xFF7A4A22u : 0xFF6A3E1Au;
             }));
    // Open: the lid thrown back against the wall, the dark inside showing.
    set.Pack(std::string(kFolder) + "chest_open.tga", Picture(48, 40, [](int x, int y) {
                 const bool band = (x >= 6 && x < 10) || (x >= 38 && x < 42);
                 if (y < 6)
                     return band ? 0xFF4A4A50u : 0xFF7A4A22u; // the lid's edge
                 if (y < 17)
                     return (x < 3 || x >= 45) ? 0xFF6A3E1Au : 0xFF1E140Cu;
                 return band || (y >= 17 && y < 20) ? 0xFF4A4A50u : 0xFF6A3E1Au;
             }));
    set.Pack(std::string(kFolder) + "bell.tga", Picture(32, 40, [](int x, int y) {
                 const double half = 4.0 + y * 0.3;
                 if (y < 4)
                     return (x >= 14 && x < 18) ? 0xFF3A3A3Au : 0u;
                 return std::abs(x - 15.5) < half && y < 34 ? 0xFFB8902Cu : (y >= 34 && x >= 14 && x < 18) ? 0xFF6A5020u
                                                                                                             : 0u;
             }));
    set.Pack(std::string(kFolder) + "rubble.tga", Picture(176, 64, [](int x, int y) {
                 // Stones heaped highest in the middle.
                 const int top = 8 + std::abs(x - 88) / 3;
                 if (y < top)
                     return 0u;
                 const bool edge = ((x / 14 + y / 10) % 4) == 0 && ((x + y) % 14) < 2;
                 const uint32_t g = 0x68 + uint32_t((x * 13 + y * 7) % 40);
                 return edge ? 0xFF302E28u : 0xFF000000u | (g << 16) | (g << 8) | (g - 10);
             }));
    PackShrineChestPicture(set);
    set.Pack(std::string(kFolder) + "altar.tga", Picture(kAltarWidth, kAltarHeight, [](int x, int y) {
                 // A white stone on a step, a golden flame on it.
                 const double fx = (x - 31.5) / 6.0, fy = (y - 14.0) / 10.0;
                 if (fx * fx + fy * fy < 1.0)
                     return 0xFFF0C040u;
                 if (y >= 26 && y < 64 && x >= 12 && x < 52)
                     return 0xFFE0DCD0u;
                 if (y >= 64 && x >= 4 && x < 60)
                     return 0xFFA8A498u;
                 return 0u;
             }));
}

} // namespace demo
