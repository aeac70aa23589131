// The demo level "village": the demo scene as its graphics, a logical map
// with the houses' walls, the well as a container with a few items in it,
// two villagers (a guard and a patroller), the village elder, an archer of
// the watch, a grey wolf, a talking signpost, the waymark onto the world map
// (DemoSignpost.cpp), the garden fence with its gate (DemoGate.cpp), items
// on the ground and a trap area; its path sectors; the line of "graphics\Levels.txt" that maps the
// level to its graphics; and its entry of "Data\LevelsInfo.txt".
#include <string>
#include <vector>

#include "tools/kit/world/CharTypeTableWriter.h"
#include "tools/kit/world/ItemTableWriter.h"
#include "tools/kit/world/LevelsInfoWriter.h"
#include "tools/kit/world/MapWriter.h"
#include "tools/kit/world/SectorLayout.h"
#include "tools/kit/demo/media/DemoAmbience.h"
#include "tools/kit/demo/DemoData.h"
#include "tools/kit/demo/crypt/DemoCrypt.h"
#include "tools/kit/demo/levels/DemoGate.h"
#include "tools/kit/demo/levels/DemoHillbrandt.h"
#include "tools/kit/demo/levels/DemoSignpost.h"
#include "tools/kit/demo/levels/DemoWalls.h"
#include "tools/kit/demo/levels/DemoWellTrap.h"

namespace demo {

namespace {

constexpr int kPathCell = 32;
// The wolf waits north of the square, nearer to the player's start than to
// anyone of the village.
constexpr int kWolfX = 600, kWolfY = 150;
constexpr int kTrapId = 1;
constexpr mapkit::Rect kTrapArea{590, 280, 670, 340};

// The houses' walls as the scene draws them (see DemoScene.cpp).
std::vector<mapkit::Rect> Walls()
{
    std::vector<mapkit::Rect> walls;
    for (const auto& [x, y] : {std::pair{120, 180}, std::pair{760, 160}})
        walls.push_back(mapkit::Rect{x + 16, y + 64, x + 144, y + 128});
    return walls;
}

std::string ToNarrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

// The name of the first item type of a class (or of any class when none).
std::string ItemName(int itemClass)
{
    const std::vector<ItemType> types = DemoItemTypes();
    for (const ItemType& type : types)
        if (type.itemClass == itemClass && type.name[0])
            return type.name;
    return types.empty() ? std::string() : std::string(types[0].name);
}

} // namespace

uint32_t DemoGateIndex()
{
    // After the well, the areas' objects and the signpost (object 0 is reserved).
    return uint32_t(DemoAreaObjects().size()) + 3;
}

bool AddDemoLevel(DemoSet& set, std::string* error)
{
    const std::vector<KitCharType> types = DemoCharTypes();
    if (types.empty()) {
        if (error)
            *error = "the demo level needs a character type";
        return false;
    }

    // The logical map.
    mapkit::SmallMap level;
    level.width = kDemoSceneWidth;
    level.height = kDemoSceneHeight;
    level.walls = Walls();
    for (const mapkit::Rect& fence : DemoFenceWalls())
        level.walls.push_back(fence);
    mapkit::SmallObject well;
    well.name = "well";
    well.kind = 1; // a container
    well.state = 0x4000; // open: its picture stays shown
    well.area = mapkit::Rect{616, 620, 664, 660};
    well.approach = {{640, 600}, {600, 640}, {680, 640}, {640, 676}}; // beside it, off its cells
    level.objects.push_back(well);
    for (const mapkit::SmallObject& area : DemoAreaObjects())
        level.objects.push_back(area);

    mapkit::Spawn villager;
    villager.charType = ToNarrow(types[0].name);
    villager.beingName = "Villager";
    villager.respawn = mapkit::Rect{400, 560, -1, -1};
    villager.party = 0xF2; // the village folk: friends of the players
    villager.strategy = 1; // a guard facing direction 2
    villager.points = {{2, 0}};
    level.spawns.push_back(villager);
    mapkit::Spawn walker = villager;
    walker.charType = ToNarrow(types[types.size() > 1 ? 1 : 0].name);
    walker.beingName = "Walker";
    walker.respawn = mapkit::Rect{700, 700, 1000, 900}; // comes back in this area
    walker.strategy = 4;
    walker.period = 120;
    walker.points = {{700, 720}, {980, 720}, {980, 880}};
    level.spawns.push_back(walker);
    // An archer of the watch by the eastern house: a being with attack moves.
    for (const KitCharType& type : types)
        if (type.name == u"guard_archer") {
            mapkit::Spawn guard = villager;
            guard.charType = ToNarrow(type.name);
            guard.beingName = "Archer";
            guard.respawn = mapkit::Rect{940, 420, -1, -1};
            guard.points = {{6, 0}, {940, 420}}; // facing west, posted by the house
            level.spawns.push_back(guard);
        }
    // The village elder by the south-western house, out of the wolf's sight,
    // and a talking signpost by the path.
    for (const KitCharType& type : types)
        if (type.name == u"elder") {
            mapkit::Spawn elder = villager;
            elder.charType = ToNarrow(type.name);
            elder.beingName = "Elder";
            elder.respawn = mapkit::Rect{160, 760, -1, -1};
            level.spawns.push_back(elder);
        }
    // The herb trader keeps a stall south of the well; the walker of the
    // same type comes only later, by its respawn area.
    if (types.size() > 1) {
        mapkit::Spawn herbalist = villager;
        herbalist.charType = ToNarrow(types[1].name);
        herbalist.beingName = "Herbalist";
        herbalist.respawn = mapkit::Rect{560, 780, -1, -1};
        level.spawns.push_back(herbalist);
    }
    mapkit::SmallObject signpost;
    signpost.name = "signpost";
    signpost.kind = 10;
    signpost.link = "signpost";
    signpost.state = 0x4000; // open: its picture stays shown
    signpost.area = mapkit::Rect{520, 420, 536, 436};
    level.objects.push_back(signpost);
    level.objects.push_back(DemoGateObject());
    const uint32_t gateIndex = uint32_t(level.objects.size()); // object 0 is reserved
    if (gateIndex != DemoGateIndex()) {
        if (error)
            *error = "the demo gate is not at its index";
        return false;
    }
    level.objects.push_back(DemoWaymarkObject());
    // A grey wolf in the north: a free roamer of the wild (the second
    // side) that hunts the player and the villagers once it perceives them.
    for (const KitCharType& type : types)
        if (type.name == u"wolf_grey") {
            mapkit::Spawn wolf;
            wolf.charType = ToNarrow(type.name);
            wolf.beingName = "Wolf";
            wolf.party = 0xF1;
            wolf.strategy = 0;
            wolf.respawn = mapkit::Rect{kWolfX, kWolfY, -1, -1};
            level.spawns.push_back(wolf);
        }

    mapkit::Item onGround;
    onGround.x = 560, onGround.y = 520;
    onGround.name = ItemName(0);
    mapkit::Item inWell;
    inWell.flags = 1;
    inWell.x = 640, inWell.y = 640;
    inWell.name = ItemName(1);
    mapkit::Item potions;
    potions.flags = 1;
    potions.x = 640, potions.y = 640;
    potions.count = 3;
    potions.generator = 3;
    mapkit::Item coins;
    coins.x = 300, coins.y = 500;
    coins.count = 2;
    coins.generator = 2;
    // The well also hides a flask of health and a dagger; another dagger
    // lies in the grass west of the square, a flask of health by the path.
    mapkit::Item wellFlask = inWell;
    wellFlask.name = "flask_health";
    mapkit::Item wellDagger = inWell;
    wellDagger.name = "dagger";
    mapkit::Item dagger = onGround;
    dagger.x = 480, dagger.y = 600;
    dagger.name = "dagger";
    mapkit::Item flask = onGround;
    flask.x = 760, flask.y = 540;
    flask.name = "flask_health";
    level.items = {onGround, inWell, potions, coins, wellFlask, wellDagger, dagger, flask};

    mapkit::MapFile file = mapkit::MakeSmallMap(level);
    for (mapkit::Object& object : file.objects)
        if (object.name == "gate")
            FinishDemoGate(object);
        else if (object.name == kVillageWaymarkName)
            FinishDemoWaymark(object);
    // A trap on the wolf's way to the square: stepping into the area looses
    // an arrow from the corner of the eastern house at whoever stepped in.
    AddDemoArrowTrap(file, kTrapId, kTrapArea, 760, 300);
    AddDemoWellTrap(file);

    file.soundAreas = DemoSoundAreas();

    const std::vector<uint8_t> map = mapkit::WriteMap(file);
    const std::string base = std::string("graphics\\") + kDemoLevelGraphics + "_pri";
    set.Pack(base + ".map", std::string(map.begin(), map.end()));

    // The path sectors: every cell not under a wall; the gate's cells form
    // the sector it governs.
    const std::vector<mapkit::Rect> walls = level.walls;
    const mapkit::Rect gate = DemoGateObject().area;
    SectorLayout layout(kDemoSceneWidth / kPathCell, kDemoSceneHeight / kPathCell, kPathCell, kPathCell);
    layout.FillFromCells(
        [&](int col, int row) {
            LayoutCell cell;
            const int x1 = col * kPathCell, y1 = row * kPathCell;
            if (UnderAWall(walls, x1, y1, kPathCell))
                cell.kind = LayoutCell::kSolid;
            if (x1 >= gate.x1 && x1 < gate.x2 && y1 >= gate.y1 && y1 < gate.y2) {
                cell.kind = LayoutCell::kGoverned;
                cell.object = gateIndex;
            }
            return cell;
        },
        8);
    const std::vector<uint8_t> sectors = layout.Writer().Bytes();
    set.Pack(base + ".mps", std::string(sectors.begin(), sectors.end()));

    set.Pack("graphics\\Levels.txt", std::string(kDemoLevelName) + "," + kDemoLevelGraphics + "\r\n" +
                                          kHillbrandtName + "," + kHillbrandtGraphics + "\r\n" + kCryptLevelName +
                                          "," + kCryptGraphics + "\r\n");

    const std::vector<uint8_t> infoBytes = DemoLevelsInfoBytes();
    set.Pack("Data\\LevelsInfo.txt", std::string(infoBytes.begin(), infoBytes.end()));
    return true;
}

} // namespace demo
