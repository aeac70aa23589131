// The demo level scene: a village square larger than the screen, stored as a
// packed scene file with its plane subdivision ("graphics\demo_scene.gfx").
//
// The root "square" holds the grass and a cobbled road as static back
// sprites; it reaches past the village on every side, where fields of grass
// (the road going on through them) fill a view centred on someone standing
// at the village's edge. Its other children are two houses (a wall behind, a roof and a burning
// torch in front), a well, a lone tree, a grove of three trees, the
// garden fence with its gate (DemoGate.cpp), the signpost and the waymark at
// the village's south edge (DemoSignpost.cpp). The
// segments are computed from the tree by the scene's own builder. The houses,
// the trees and the well have tile grids, so that a character standing in
// front of one is drawn over it and one standing behind it under it. The grass,
// the walls and the torches are the pictures of the demo tree; the rest lie
// under "graphics\demo\" too.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "render/textures/Bitmap.h"
#include "scene/GfxIni.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "tools/kit/foundation/ByteBuilder.h"
#include "tools/kit/chargfx/CharWriter.h"
#include "tools/kit/scene/SceneFileWriter.h"
#include "tools/kit/demo/DemoData.h"
#include "tools/kit/demo/levels/DemoGate.h"
#include "tools/kit/demo/levels/DemoSignpost.h"

namespace demo {

namespace {

constexpr const char* kFolder = "graphics\\demo\\";
constexpr int kWidth = kDemoSceneWidth, kHeight = kDemoSceneHeight;

void AddPictures(DemoSet& set)
{
    set.Pack(std::string(kFolder) + "cobbles.tga", Picture(160, 80, [](int x, int y) {
                 const bool joint = (y % 20) < 2 || ((x + (y / 20) * 13) % 26) < 2;
                 const uint32_t g = 0x78 + uint32_t((x * 5 + y * 11) % 20);
                 return joint ? 0xFF404040u : 0xFF000000u | (g << 16) | (g << 8) | (g - 8);
             }));
    // A gable: transparent above the two slopes.
    set.Pack(std::string(kFolder) + "roof.tga", Picture(160, 72, [](int x, int y) {
                 const int slope = std::abs(x - 80) * 72 / 80;
                 if (y < slope / 2)
                     return 0u;
                 return (y / 8) % 2 ? 0xFF8C2A1Cu : 0xFFA33A24u;
             }));
    set.Pack(std::string(kFolder) + "tree.tga", Picture(80, 120, [](int x, int y) {
                 if (y >= 80)
                     return x >= 34 && x < 46 ? 0xFF5A3A1Eu : 0u; // the trunk
                 const double dx = x - 40.0, dy = y - 42.0;
                 const double d = std::sqrt(dx * dx + dy * dy);
                 if (d > 39.0)
                     return 0u;
                 const uint32_t g = 0x70 + uint32_t(std::fmod(x * 3.0 + y * 7.0, 40.0));
                 return 0xFF000000u | (0x20u << 16) | (g << 8) | 0x18u;
             }));
    set.Pack(std::string(kFolder) + "well.tga", Picture(48, 40, [](int x, int y) {
                 const double dx = (x - 23.5) / 24.0, dy = (y - 19.5) / 20.0;
                 const double d = dx * dx + dy * dy;
                 if (d > 1.0)
                     return 0u;
                 return d < 0.45 ? 0xFF102030u : 0xFF8A8A90u;
             }));
}

// A still picture at (x, y); `state` 1 for the static back sprites.
kit::AniDesc Still(const std::string& picture, int x, int y, int w, int h, int32_t state = 3)
{
    kit::AniDesc a = kit::LoopAni({kFolder + picture}, 100);
    a.frames[0].width = w, a.frames[0].height = h;
    a.x = x, a.y = y, a.width = w, a.height = h;
    a.state = state;
    return a;
}

kit::AniDesc Torch(int x, int y, int32_t delay)
{
    kit::AniDesc a = kit::LoopAni({kFolder + std::string("torch1.tga"), kFolder + std::string("torch2.tga")}, delay);
    for (kit::AniFrame& f : a.frames)
        f.width = 12, f.height = 24;
    a.x = x, a.y = y, a.width = 12, a.height = 24;
    return a;
}

kit::TileDesc House(const char* name, int x, int y)
{
    kit::TileDesc house = Leaf(name, x, y, 160, 136);
    house.back = {Still("wall.tga", x + 16, y + 64, 128, 64)};
    house.front = {Still("roof.tga", x, y, 160, 72), Torch(x + 28, y + 88, 150)};
    house.grid = BaseLineGrid(house, 128); // the foot of the wall
    return house;
}

kit::TileDesc Tree(const char* name, int x, int y)
{
    kit::TileDesc tree = Leaf(name, x, y, 80, 120);
    tree.front = {Still("tree.tga", x, y, 80, 120)};
    tree.grid = BaseLineGrid(tree, 112); // the foot of the trunk
    return tree;
}

// The grass around the village, as far as a view centred on someone at the
// village's edge reaches (the running game leaves the view unclamped); the
// road goes on through the western and eastern fields.
constexpr int kOutskirtsX = 640, kOutskirtsY = 400; // whole tiles, past half of the 1024 x 768 view

kit::TileDesc Outskirt(const std::string& name, int x, int y, int w, int h)
{
    kit::TileDesc field = Leaf(name, x, y, w, h);
    for (int row = y; row < y + h; row += 80)
        for (int column = x; column < x + w; column += 160)
            field.back.push_back(Still("ground.tga", column, row, 160, 80, 1));
    if (y <= 440 && 520 <= y + h)
        for (int column = x; column < x + w; column += 160)
            field.back.push_back(Still("cobbles.tga", column, 440, 160, 80, 1));
    return field;
}

std::vector<kit::TileDesc> Outskirts()
{
    std::vector<kit::TileDesc> fields;
    for (int x = -kOutskirtsX; x < kWidth + kOutskirtsX; x += kOutskirtsX) {
        fields.push_back(Outskirt("outskirts north " + std::to_string(x), x, -kOutskirtsY, kOutskirtsX, kOutskirtsY));
        fields.push_back(Outskirt("outskirts south " + std::to_string(x), x, kHeight, kOutskirtsX, kOutskirtsY));
    }
    fields.push_back(Outskirt("outskirts west", -kOutskirtsX, 0, kOutskirtsX, kHeight));
    fields.push_back(Outskirt("outskirts east", kWidth, 0, kOutskirtsX, kHeight));
    return fields;
}

kit::TileDesc Square()
{
    kit::TileDesc square =
        Leaf("square", -kOutskirtsX, -kOutskirtsY, kWidth + 2 * kOutskirtsX, kHeight + 2 * kOutskirtsY);
    for (int row = 0; row < kHeight / 80; ++row)
        for (int column = 0; column < kWidth / 160; ++column)
            square.back.push_back(Still("ground.tga", column * 160, row * 80, 160, 80, 1));
    for (int column = 0; column < kWidth / 160; ++column)
        square.back.push_back(Still("cobbles.tga", column * 160, 440, 160, 80, 1));
    kit::TileDesc well = Leaf("well", 616, 620, 48, 40);
    well.front = {Still("well.tga", 616, 620, 48, 40)};
    well.grid = BaseLineGrid(well, 24); // the middle of the shaft
    kit::TileDesc grove = Leaf("grove", 900, 600, 300, 300);
    grove.children = {Tree("oak", 920, 620), Tree("ash", 1040, 680), Tree("elm", 960, 760)};
    square.children = Outskirts();
    for (const kit::TileDesc& node : {House("house west", 120, 180), House("house east", 760, 160), well,
                                Tree("lone tree", 300, 620), grove})
        square.children.push_back(node);
    square.children.push_back(DemoGateNode());
    square.children.push_back(DemoSignpostNode());
    square.children.push_back(DemoWaymarkNode());
    return square;
}

} // namespace

kit::TileDesc Leaf(const std::string& name, int x, int y, int w, int h)
{
    kit::TileDesc t;
    t.name = name;
    t.x = x, t.y = y, t.width = w, t.height = h;
    return t;
}

// The tile grid of a node: an object whose feet stand at or below the base
// line (node pixels from its top) is drawn after every front sprite, one
// standing above it before the first front sprite.
kit::AniMap BaseLineGrid(const kit::TileDesc& node, int baseLine)
{
    constexpr int kCell = 8;
    kit::AniMap grid;
    grid.cellWidth = grid.cellHeight = kCell;
    grid.columns = uint32_t((node.width + kCell - 1) / kCell);
    grid.rows = uint32_t((node.height + kCell - 1) / kCell);
    const uint16_t behind = uint16_t(node.back.size());
    const uint16_t inFront = uint16_t(node.back.size() + node.front.size());
    for (uint32_t row = 0; row < grid.rows; ++row)
        for (uint32_t column = 0; column < grid.columns; ++column)
            grid.cells.push_back(int(row) * kCell >= baseLine ? inFront : behind);
    return grid;
}

// The segments of a scene: its tree read back (pictures by name only) and
// divided by the scene's own builder.
bool DivideScene(kit::SceneDesc& file)
{
    const bool loadAtOnce = g_LoadBitmapsAtOnce;
    g_LoadBitmapsAtOnce = false;
    bool divided = false;
    {
        LevelGfx scene;
        const std::vector<uint8_t> tree = kit::PackedScene(file, 0);
        kit::SpanReader reader(tree);
        if (scene.Read(reader) && scene.root && scene.BuildSubdivision()) {
            divided = true;
            for (int i = 0; i < scene.GetSegmentCount(); ++i) {
                const LevelGfxSegment& s = *scene.GetSegment(i);
                kit::SceneSegmentDesc segment{0, s.rect.left, s.rect.top, s.rect.right, s.rect.bottom, std::nullopt};
                if (s.set) {
                    segment.set = kit::SceneSetDesc{};
                    for (TileGfx* t : s.set->tiles)
                        segment.set->tiles.push_back(scene.root->PreorderIndexOf(t));
                    segment.set->carriers.assign(s.set->carriers.begin(), s.set->carriers.end());
                }
                file.segments.push_back(segment);
            }
        }
    }
    g_LoadBitmapsAtOnce = loadAtOnce;
    return divided;
}

bool AddDemoScene(DemoSet& set, std::string* error)
{
    AddPictures(set);
    PackDemoGate(set);
    PackDemoSignpost(set);
    kit::SceneDesc file;
    file.viewRight = 1024, file.viewBottom = 768;
    file.root = Square();

    if (!DivideScene(file)) {
        if (error)
            *error = "can't divide the demo scene";
        return false;
    }
    const std::vector<uint8_t> bytes = kit::PackedScene(file);
    set.Pack("graphics\\demo_scene.gfx", std::string(bytes.begin(), bytes.end()));
    // The demo level's scene.
    set.Pack(std::string("graphics\\") + kDemoLevelGraphics + "_pri.gfx", std::string(bytes.begin(), bytes.end()));
    // The loading page shown while a level loads ("venkov", the default
    // picture) is a view of the same village.
    set.Pack("graphics\\ui\\loading_venkov_pri.gfx", std::string(bytes.begin(), bytes.end()));
    return true;
}

} // namespace demo
