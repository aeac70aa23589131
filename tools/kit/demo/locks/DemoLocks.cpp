// The strongbox and the drillmaster's cellar in the hills (DemoLocks.h).
#include "tools/kit/demo/locks/DemoLocks.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <tuple>

#include "tools/kit/demo/levels/DemoHillbrandt.h"
#include "tools/kit/scene/AniWriter.h"
#include "tools/kit/scene/AutomatWriter.h"

namespace demo {

namespace {

constexpr const char* kFolder = "graphics\\hillbrandt\\";
constexpr int kWallFoot = 32;   // the blocked depth of a wall
constexpr int kWallHeight = 64; // its picture above the foot, for a wall along x
constexpr int kFrontWallHeight = 16;
// A box's pictures stand this far above its cells.
constexpr int kBoxRise = 8;
// The sounds: "Audio\Environment\<name>.wav".
constexpr const char* kStrongboxSound = "strongbox_open";
constexpr const char* kDoorOpenSound = "cellar_door_open";
constexpr const char* kDoorCloseSound = "cellar_door_close";
constexpr const char* kLockSound = "lock_rattle";

// The cellar's walls: the two halves of the north wall beside the doorway,
// west, east and south.
constexpr mapkit::Rect kWalls[] = {
    {kCellar.x1, kCellar.y1, kCellarDoor.x1, kCellar.y1 + kWallFoot},
    {kCellarDoor.x2, kCellar.y1, kCellar.x2, kCellar.y1 + kWallFoot},
    {kCellar.x1, kCellar.y1, kCellar.x1 + kWallFoot, kCellar.y2},
    {kCellar.x2 - kWallFoot, kCellar.y1, kCellar.x2, kCellar.y2},
    {kCellar.x1, kCellar.y2 - kWallFoot, kCellar.x2, kCellar.y2},
};

struct Placed {
    int x, top, w, h;
};
// The south wall, which faces the onlooker, stands low: the inside shows
// over it.
Placed WallPicture(const mapkit::Rect& wall)
{
    const bool alongX = wall.x2 - wall.x1 > wall.y2 - wall.y1;
    const bool front = alongX && wall.y2 == kCellar.y2;
    const int top = wall.y1 - (front ? kFrontWallHeight : alongX ? kWallHeight : kWallHeight - kWallFoot);
    return {wall.x1, top, wall.x2 - wall.x1, wall.y2 - top};
}
std::string WallPictureName(const mapkit::Rect& wall)
{
    const Placed p = WallPicture(wall);
    return std::string(kFolder) + "cellar_wall_" + std::to_string(p.w) + "x" + std::to_string(p.h) + ".tga";
}
// The doorway's pictures: as high as the wall around it.
Placed DoorPicture()
{
    const int top = kCellarDoor.y1 - kWallHeight;
    return {kCellarDoor.x1, top, kCellarDoor.x2 - kCellarDoor.x1, kCellarDoor.y2 - top};
}

// A box's picture, shut or open, named by its size.
std::string BoxPicture(const mapkit::Rect& box, bool open)
{
    return std::string(kFolder) + "box_" + std::to_string(box.x2 - box.x1) + "x" + std::to_string(box.y2 - box.y1) +
           (open ? "_open.tga" : ".tga");
}

bool Holds(const kit::TileDesc& field, const Placed& p) { return HoldsProp(field, p.x, p.top, p.w, p.h); }

} // namespace

kit::TileDesc DemoTwoStateNode(const std::string& nodeName, const std::string& objectName, int x, int y, int w,
                               int h, const std::string& shutPicture, const std::string& openPicture)
{
    kit::TileDesc node = Leaf(nodeName, x, y, w, h);
    auto still = [&](const std::string& picture, int32_t state) {
        kit::AniDesc a = kit::LoopAni({picture}, 100);
        a.frames[0].width = w, a.frames[0].height = h;
        a.x = x, a.y = y, a.width = w, a.height = h;
        a.state = state;
        return a;
    };
    node.front = {still(shutPicture, 3), still(openPicture, 0)};
    node.groups = {kit::TileGroupDesc{objectName, 0, kit::ShutOrOpenAutomat(21, 22)}};
    return node;
}

std::vector<mapkit::SmallObject> DemoLockedObjects()
{
    mapkit::SmallObject box;
    box.name = kStrongboxName;
    box.kind = 1; // a container
    box.state = uint32_t(kStrongboxLock) | uint32_t(kStrongboxDifficulty) << 16;
    box.area = kStrongbox;
    box.approach = {{(kStrongbox.x1 + kStrongbox.x2) / 2, kStrongbox.y2 + 40}};
    box.sound = kStrongboxSound;

    mapkit::SmallObject door;
    door.name = kCellarDoorName;
    door.kind = 0; // a door: its cells block while it is shut
    door.state = uint32_t(kCellarLock);
    door.area = kCellarDoor;
    door.sound = kDoorOpenSound;
    mapkit::SmallObject crate;
    crate.name = kCellarCrateName;
    crate.kind = 1; // a container, not locked
    crate.area = kCellarCrate;
    crate.approach = {{kCellarCrate.x1 - 32, (kCellarCrate.y1 + kCellarCrate.y2) / 2 + 16}}; // west of it
    crate.sound = kStrongboxSound;
    return {box, door, crate};
}

void FinishDemoLocks(mapkit::MapFile& file)
{
    for (mapkit::Object& object : file.objects) {
        if (object.name == kStrongboxName) {
            object.sounds[2] = kLockSound;
            object.script = kStrongboxName;
        } else if (object.name == kCellarDoorName) {
            object.sounds[1] = kDoorCloseSound;
            object.sounds[2] = kLockSound;
            const int x = (kCellarDoor.x1 + kCellarDoor.x2) / 2;
            object.points = {{x, kCellarDoor.y1 - 40}, {x, kCellarDoor.y2 + 56}};
        } else if (object.name == kCellarCrateName) {
            object.script = kCellarCrateName;
        }
    }
    // What lies in the boxes is handed over as they open: an item placed on
    // the map is made as the level loads, and its making draws from the
    // game's one random sequence, which every later roll of whoever passes
    // through the hills would then follow.
    file.scripts.push_back({kStrongboxName, u"givenewitem key_cellar;"});
    file.scripts.push_back({kCellarCrateName, u"givenewitem flask_health; givenewitem flask_mana;"});
}

std::vector<mapkit::Rect> DemoCellarWalls() { return {std::begin(kWalls), std::end(kWalls)}; }

// Adds to the field the props it holds (the last field each reaches into).
void AddDemoLocksProps(kit::TileDesc& field)
{
    int n = 0;
    for (const mapkit::Rect& wall : kWalls) {
        const Placed p = WallPicture(wall);
        if (Holds(field, p))
            field.children.push_back(HillsProp("cellar wall " + std::to_string(n), WallPictureName(wall), p.x, p.top,
                                               p.w, p.h, p.h - kWallFoot / 2));
        ++n;
    }
    const Placed door = DoorPicture();
    if (Holds(field, door))
        field.children.push_back(DemoTwoStateNode("cellar doorway", kCellarDoorName, door.x, door.top, door.w, door.h,
                                                  std::string(kFolder) + "cellar_door.tga",
                                                  std::string(kFolder) + "cellar_door_open.tga"));
    for (const auto& [node, name, area] : {std::tuple{"strongbox lid", kStrongboxName, kStrongbox},
                                           std::tuple{"cellar crate lid", kCellarCrateName, kCellarCrate}}) {
        const int top = area.y1 - kBoxRise;
        if (Holds(field, {area.x1, top, area.x2 - area.x1, area.y2 - top}))
            field.children.push_back(DemoTwoStateNode(node, name, area.x1, top, area.x2 - area.x1, area.y2 - top,
                                                      BoxPicture(area, false), BoxPicture(area, true)));
    }
}

std::vector<DemoMapShape> DemoLocksMapShapes()
{
    std::vector<DemoMapShape> shapes;
    for (const mapkit::Rect& wall : kWalls)
        shapes.push_back({wall.x1, wall.y1, wall.x2, wall.y2, 0xFF5A5248u});
    shapes.push_back({kCellarDoor.x1, kCellarDoor.y1, kCellarDoor.x2, kCellarDoor.y2, 0xFF7A5A32u});
    for (const mapkit::Rect& box : {kStrongbox, kCellarCrate})
        shapes.push_back({box.x1, box.y1, box.x2, box.y2, 0xFF6A4A2Au});
    return shapes;
}

void PackDemoLocks(DemoSet& set)
{
    // Rough fieldstones, brown-grey, in uneven courses.
    auto stones = [](int w, int h) {
        return Picture(w, h, [h](int x, int y) {
            const int course = y / 20;
            const bool joint = (y % 20) < 2 || ((x + course * 13) % 28) < 2;
            const uint32_t g = 0x6A + uint32_t((x * 5 + y * 9) % 22) - uint32_t(y * 20 / std::max(h, 1));
            return joint ? 0xFF3A342Au : 0xFF000000u | ((g + 6) << 16) | (g << 8) | (g - 12);
        });
    };
    for (const mapkit::Rect& wall : kWalls) {
        const Placed p = WallPicture(wall);
        if (!set.Packed(WallPictureName(wall)))
            set.Pack(WallPictureName(wall), stones(p.w, p.h));
    }
    // The door: oak planks with two iron bands and a lock plate in its
    // stone frame; open, the leaf swung in against the west jamb and the
    // dark inside.
    const Placed door = DoorPicture();
    auto frame = [](int x, int y, int w) { return x < 6 || x >= w - 6 || y < 8; };
    set.Pack(std::string(kFolder) + "cellar_door.tga", Picture(door.w, door.h, [&](int x, int y) {
                 if (frame(x, y, door.w))
                     return 0xFF6A6258u;
                 const bool band = (y >= 24 && y < 28) || (y >= 64 && y < 68);
                 const bool plate = x >= 42 && x < 50 && y >= 40 && y < 52;
                 if (band || plate)
                     return 0xFF3A3A40u;
                 return x % 10 == 0 ? 0xFF5A3A1Eu : 0xFF8A5E32u;
             }));
    set.Pack(std::string(kFolder) + "cellar_door_open.tga", Picture(door.w, door.h, [&](int x, int y) {
                 if (frame(x, y, door.w))
                     return 0xFF6A6258u;
                 if (x < 14)
                     return x % 10 == 0 ? 0xFF5A3A1Eu : 0xFF8A5E32u;
                 return 0xFF161210u;
             }));
    // The strongbox and the crate: iron-bound, a hasp on the front; open,
    // the lid stands up behind over the dark inside.
    for (const mapkit::Rect& box : {kStrongbox, kCellarCrate}) {
        if (set.Packed(BoxPicture(box, false)))
            continue; // a box of the same size
        const int bw = box.x2 - box.x1, bh = box.y2 - box.y1 + kBoxRise;
        set.Pack(BoxPicture(box, false), Picture(bw, bh, [&](int x, int y) {
                     const bool band = x < 3 || x >= bw - 3 || (y >= 10 && y < 13);
                     const bool hasp = x >= bw / 2 - 3 && x < bw / 2 + 3 && y >= 10 && y < 19;
                     return band || hasp ? 0xFF34343Au : y < 10 ? 0xFF6E5030u : 0xFF5E4026u;
                 }));
        set.Pack(BoxPicture(box, true), Picture(bw, bh, [&](int x, int y) {
                     if (y < 6)
                         return x < 3 || x >= bw - 3 ? 0xFF34343Au : 0xFF6E5030u;
                     if (y < 13)
                         return x < 3 || x >= bw - 3 ? 0xFF34343Au : 0xFF140E08u;
                     return x < 3 || x >= bw - 3 || y < 15 ? 0xFF34343Au : 0xFF5E4026u;
                 }));
    }
    for (const char* sound : {kStrongboxSound, kDoorOpenSound, kDoorCloseSound, kLockSound})
        set.Pack(std::string("Audio\\Environment\\") + sound + ".wav", MakeDemoWave(sound));
}

} // namespace demo
