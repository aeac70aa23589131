// The demo's new-game screens and automap.
//
// "graphics\UI\menu\select_player.gfx": a 1024 x 768 page with, for each
// class (paladin, priest, thief), a loiter animation "<class>-loiter" (a
// figure that sways) and an intro "<class>-intro" (the figure stepping
// forward, played once on command 21 by its automaton), a choice button
// "newgame-selectplayer-<class>_btr" under it and the back button
// "newgame-selectplayer-back_btr".
//
// "graphics\UI\menu\attrib.gfx": the attribute page with the portrait
// position "newgame-attribs-portraitpos" and the buttons of the portraits,
// the start and the way back; the portraits of each class are
// "graphics\ui\menu\attribute\portrait_<class>_1.ani" to "_4.ani".
//
// The automap: its frame page "graphics\ui\automap\automap_back.gfx", the
// markers "hrac.ani" (the player) and "pomocnik.ani" (a companion), and the
// map scenes of the demo levels ("Graphics\UI\automap\<level>.GFX", made
// by PackDemoLevelMap), whose roots hold the parchment as sprite 0 and the
// drawn level as sprite 1, shown through the exploration mask. Each map
// shows its level from (0, 0) to the far corner of its walkable part; the
// levels' calibration in the levels information says the same.
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/kit/demo/DemoPictures.h"
#include "tools/kit/demo/levels/DemoHillbrandt.h"

namespace demo {

uint32_t DemoFacePixel(int x, int y, int w, int h, uint32_t hair, int number);
// The attribute page's windows, attribute buttons and book toggles
// (DemoNewGameAttributes.cpp).
void AddDemoAttributeControls(DemoSet& set, kit::TileDesc& root);

namespace {

using namespace pictures;

constexpr const char* kMenuFolder = "graphics\\UI\\menu\\";
constexpr int kPageWidth = 1024, kPageHeight = 768;

struct ClassLook {
    const char* name;
    uint32_t colour;
    uint32_t hair;
    const char* label; // the class button's
};
const ClassLook kClasses[] = {
    {"paladin", 0xFF3C64B4u, 0xFF303030u, "Paladin"},
    {"priest", 0xFFC8A03Cu, 0xFF6A5030u, "Priest"},
    {"thief", 0xFF3C8C46u, 0xFF802818u, "Thief"}};

// A standing figure of the class's colour, swaying by `lean` pixels and
// scaled by `grow` per cent.
uint32_t FigurePixel(int x, int y, uint32_t colour, int lean, int grow)
{
    const double s = grow / 100.0;
    const double cx = 60 + lean * (1.0 - y / 240.0);
    const double head = (x - cx) * (x - cx) + (y - 40 * s) * (y - 40 * s);
    if (head < 400 * s * s)
        return 0xFFE0B890u;
    const double halfWidth = (y - 60 * s) * 0.25 + 12;
    if (y > 60 * s && y < 230 * s && std::abs(x - cx) < halfWidth)
        return colour;
    return 0x00000000u;
}

kit::AutDesc IntroAutomat(int32_t move)
{
    kit::AutDesc a;
    kit::AutState only;
    only.transitions.push_back(kit::AutTransition{21, 0, {kit::AutStep{move, kit::AutSetup{0, -1, 1, 5}}}});
    a.states = {only};
    return a;
}

// A three-state button face ("normal", "lock", "unuse" in the names) with
// its label.
kit::AniDesc Button(DemoSet& set, const std::string& name, int x, int y, int w, int h, uint32_t colour,
                    const char* label)
{
    std::vector<std::string> faces;
    for (const char* state : {"normal", "lock", "unuse"}) {
        const std::string picture = std::string(kMenuFolder) + "demo\\" + name + "_" + state + ".tga";
        const bool lock = std::string(state) == "lock", unuse = std::string(state) == "unuse";
        const uint32_t fill = lock ? colour : unuse ? 0xFF505050u : 0xFF2A2018u;
        std::vector<uint32_t> pixels = Pixels(w, h, Box(w, h, fill, colour));
        DrawText(w, h, pixels, label, 16, lock ? 0x101010u : unuse ? 0x9A9A9Au : 0xE8D8B0u,
                 [w, h](SIZE extent) { return POINT{(w - extent.cx) / 2, (h - extent.cy) / 2}; });
        set.Pack(picture, TgaOfPixels(w, h, pixels));
        faces.push_back(picture);
    }
    return Ani(faces, x, y, w, h, 3);
}

void AddClassPage(DemoSet& set)
{
    kit::TileDesc root = Node("selectplayer", 0, 0, kPageWidth, kPageHeight);
    const std::string back = std::string(kMenuFolder) + "demo\\select_player.tga";
    set.Pack(back, Tga(kPageWidth, kPageHeight, [](int x, int y) {
                 return ((x / 16 + y / 16) % 2) ? 0xFF181410u : 0xFF1C1812u;
             }));
    root.back.push_back(Ani({back}, 0, 0, kPageWidth, kPageHeight, 3));
    for (int c = 0; c < 3; ++c) {
        const ClassLook& look = kClasses[c];
        const int x = 132 + c * 300, y = 200;
        const std::string base = std::string(kMenuFolder) + "demo\\" + look.name;
        std::vector<std::string> loiter, intro;
        for (int frame = 0; frame < 4; ++frame) {
            const std::string sway = base + "_loiter" + std::to_string(frame) + ".tga";
            const int lean = frame == 1 ? 3 : frame == 3 ? -3 : 0;
            set.Pack(sway, Tga(120, 240, [&](int px, int py) { return FigurePixel(px, py, look.colour, lean, 100); }));
            loiter.push_back(sway);
            const std::string step = base + "_intro" + std::to_string(frame) + ".tga";
            const int grow = 100 + frame * 5;
            set.Pack(step, Tga(120, 240, [&](int px, int py) { return FigurePixel(px, py, look.colour, 0, grow); }));
            intro.push_back(step);
        }
        AddObject(root, std::string(look.name) + "-loiter", Ani(loiter, x, y, 120, 240, 6, 250));
        const int32_t move = int32_t(root.back.size() + root.front.size());
        const kit::AutDesc automat = IntroAutomat(move);
        AddObject(root, std::string(look.name) + "-intro", Ani(intro, x, y, 120, 240, 0, 150), &automat);
        AddObject(root, std::string("newgame-selectplayer-") + look.name + "_btr",
                  Button(set, std::string("select_") + look.name, x, 470, 120, 32, look.colour, look.label));
    }
    AddObject(root, "newgame-selectplayer-back_btr",
              Button(set, "select_back", 40, 700, 120, 32, 0xFFA08060u, "Back"));
    set.Pack(std::string(kMenuFolder) + "select_player.gfx", SceneFile(root));
}

void AddAttributePage(DemoSet& set)
{
    kit::TileDesc root = Node("attribs", 0, 0, kPageWidth, kPageHeight);
    const std::string back = std::string(kMenuFolder) + "demo\\attrib.tga";
    set.Pack(back, Tga(kPageWidth, kPageHeight, [](int x, int y) {
                 const bool frame = x >= 96 && x < 264 && y >= 96 && y < 304 && (x < 100 || x >= 260 || y < 100 || y >= 300);
                 return frame ? 0xFF8A7350u : ((x / 16 + y / 16) % 2) ? 0xFF181410u : 0xFF1C1812u;
             }));
    root.back.push_back(Ani({back}, 0, 0, kPageWidth, kPageHeight, 3));
    const std::string spot = std::string(kMenuFolder) + "demo\\portraitpos.tga";
    set.Pack(spot, Tga(160, 200, [](int, int) { return 0x01000000u; }));
    AddObject(root, "newgame-attribs-portraitpos", Ani({spot}, 100, 100, 160, 200, 3));
    AddObject(root, "newgame-attribs-prevportrait_btr",
              Button(set, "attrib_prev", 100, 320, 72, 32, 0xFFA08060u, "< Prev"));
    AddObject(root, "newgame-attribs-nextportrait_btr",
              Button(set, "attrib_next", 188, 320, 72, 32, 0xFFA08060u, "Next >"));
    AddObject(root, "newgame-attribs-startgame_btr",
              Button(set, "attrib_start", 860, 700, 120, 32, 0xFF60A060u, "Start"));
    AddObject(root, "newgame-attribs-mainmenu_btr",
              Button(set, "attrib_back", 40, 700, 120, 32, 0xFFA08060u, "Back"));
    AddDemoAttributeControls(set, root);
    set.Pack(std::string(kMenuFolder) + "attrib.gfx", SceneFile(root));

    // Four portraits per class.
    for (const ClassLook& look : kClasses)
        for (int number = 1; number <= 4; ++number) {
            char name[96];
            std::snprintf(name, sizeof name, "graphics\\ui\\menu\\attribute\\portrait_%s_%d", look.name, number);
            set.Pack(std::string(name) + ".tga", Tga(120, 160, [&](int x, int y) {
                         return DemoFacePixel(x, y, 120, 160, look.hair, number);
                     }));
            set.Pack(std::string(name) + ".ani", AniFile(Ani({std::string(name) + ".tga"}, 0, 0, 120, 160, 3)));
        }
}

} // namespace

bool AddDemoNewGameScreens(DemoSet& set, std::string* error)
{
    (void)error;
    // The buttons' labels are drawn in the demo's TrueType face.
    const DemoFontInUse font(set);
    AddClassPage(set);
    AddAttributePage(set);
    return true;
}

void PackDemoLevelMap(DemoSet& set, const std::string& level, int levelWidth, int levelHeight,
                      const std::vector<DemoMapShape>& shapes)
{
    const std::string folder = "graphics\\ui\\automap\\";
    const int w = kDemoLevelMapWidth, h = kDemoLevelMapHeight;
    // The pictures are the map's size: a sprite draws its picture pixel
    // for pixel. The base is the whole map, the level drawn as shapes over
    // the parchment (a pixel of the drawing shows the level pixel at its
    // place).
    set.Pack(folder + level + "_base.tga", Tga(w, h, [&](int x, int y) {
                 const int64_t lx = int64_t(x) * levelWidth / w, ly = int64_t(y) * levelHeight / h;
                 uint32_t colour = ((x * 7 + y * 13) % 29 < 2) ? 0xFF7A6646u : 0xFF8C7856u;
                 for (const DemoMapShape& shape : shapes)
                     if (lx >= shape.x1 && lx < shape.x2 && ly >= shape.y1 && ly < shape.y2)
                         colour = shape.colour;
                 return colour;
             }));
    // The layer shown through the exploration mask is the fog over what the
    // player has not seen: drawn as the darker of itself and the map, with
    // the mask's grey added, it hides the map where the mask is black and
    // lifts where the player has been (the mask's grey is white there).
    // Every channel of the fog is darker than every colour of the map.
    set.Pack(folder + level + "_layer.tga", Tga(w, h, [](int x, int y) {
                 return ((x + y) % 16 < 2) ? 0xFF1C160Fu : 0xFF241C14u;
             }));
    kit::TileDesc map = Node(level + "-map", 0, 0, w, h);
    map.back.push_back(Ani({folder + level + "_base.tga"}, 0, 0, w, h, 3));
    kit::AniDesc fog = Ani({folder + level + "_layer.tga"}, 0, 0, w, h, 3);
    fog.blend = 0x22; // blending on; the minimum takes no factors
    fog.write = 0x47; // red, green and blue; blend operation 4, the minimum
    map.back.push_back(fog);
    set.Pack("Graphics\\UI\\automap\\" + level + ".GFX", SceneFile(map));
}

bool AddDemoAutomap(DemoSet& set, std::string* error)
{
    (void)error;
    const std::string folder = "graphics\\ui\\automap\\";
    const int w = kDemoLevelMapWidth, h = kDemoLevelMapHeight;
    // The village: the road, the houses, the garden fence with its gate, the
    // well and the trees (DemoScene.cpp, DemoGate.cpp).
    constexpr uint32_t kRoad = 0xFF5A4A30u, kHouse = 0xFF3A2E20u, kFence = 0xFF6A5030u, kWater = 0xFF304060u,
                       kTree = 0xFF3E5A2Au;
    PackDemoLevelMap(set, kDemoLevelName, kDemoSceneWidth, kDemoSceneHeight,
                     {{0, 440, kDemoSceneWidth, 520, kRoad},
                      {120, 180, 280, 316, kHouse},
                      {760, 160, 920, 296, kHouse},
                      {0, 320, 288, 352, kFence},
                      {352, 320, 448, 352, kFence},
                      {616, 620, 664, 660, kWater},
                      {316, 620, 364, 740, kTree},
                      {936, 620, 984, 740, kTree},
                      {1056, 680, 1104, 800, kTree},
                      {976, 760, 1024, 880, kTree}});

    // The frame page: a border with the close button "automap-back_btr".
    kit::TileDesc frame = Node("automap-frame", 0, 0, w, h);
    set.Pack(folder + "automap_frame.tga", Tga(w, h, [w, h](int x, int y) {
                 return x < 6 || y < 6 || x >= w - 6 || y >= h - 6 ? 0xFF4A3A24u : 0x00000000u;
             }));
    frame.back.push_back(Ani({folder + "automap_frame.tga"}, 0, 0, w, h, 3));
    // Its three faces carry the state words, as every button's do: a press
    // shows "lock", and a button without such a face would vanish under the
    // mouse and never act on the release.
    std::vector<std::string> faces;
    for (const char* state : {"normal", "lock", "unuse"}) {
        const std::string face = state;
        faces.push_back(folder + "automap_close_" + face + ".tga");
        set.Pack(faces.back(), Tga(24, 24, Box(24, 24, face == "lock" ? 0xFFA03020u : face == "unuse" ? 0xFF505050u
                                                                                                   : 0xFF6A2018u,
                                              0xFFE0C080u)));
    }
    AddObject(frame, "automap-back_btr", Ani(faces, w - 34, 10, 24, 24, 3));
    set.Pack(folder + "automap_back.gfx", SceneFile(frame));

    // The markers.
    set.Pack(folder + "hrac.tga", Tga(10, 10, Box(10, 10, 0xFFF0E040u, 0xFF000000u, 1)));
    set.Pack(folder + "pomocnik.tga", Tga(8, 8, Box(8, 8, 0xFF40A0F0u, 0xFF000000u, 1)));
    set.Pack(folder + "hrac.ani", AniFile(Ani({folder + "hrac.tga"}, -5, -5, 10, 10, 3)));
    set.Pack(folder + "pomocnik.ani", AniFile(Ani({folder + "pomocnik.tga"}, -4, -4, 8, 8, 3)));
    return true;
}

} // namespace demo
