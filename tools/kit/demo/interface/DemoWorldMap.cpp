// The pictures the game loads when it starts, besides the level's own: the
// world map ("Graphics\map_pri.gfx": a parchment with the demo's two levels
// as its places, the village and the hills east of it, joined by a road) and
// the three selection circles under a being's feet
// ("graphics\select\kruh_*.ani": friend, enemy, companion).
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/kit/chargfx/CharWriter.h"
#include "tools/kit/demo/DemoData.h"
#include "tools/kit/demo/levels/DemoHillbrandt.h"
#include "tools/kit/scene/AniWriter.h"
#include "tools/kit/scene/SceneFileWriter.h"

namespace demo {

namespace {

constexpr int kMapWidth = 1024, kMapHeight = 768;

kit::AniDesc Still(const std::string& picture, int x, int y, int w, int h, int32_t state)
{
    kit::AniDesc a = kit::LoopAni({picture}, 100);
    a.frames[0].width = w, a.frames[0].height = h;
    a.x = x, a.y = y, a.width = w, a.height = h;
    a.state = state;
    return a;
}

// A place of the map: a picture at its spot, shown as the root's virtual
// group named after its level.
struct Place {
    const char* level;
    const char* picture;
    int x, y, w, h;
};

void AddWorldMap(DemoSet& set)
{
    const std::string parchment = "graphics\\worldmap\\parchment.tga";
    const Place places[] = {{kDemoLevelName, "graphics\\worldmap\\village.tga", 480, 360, 64, 48},
                            {kHillbrandtName, "graphics\\worldmap\\hills.tga", 680, 320, 96, 64}};
    const std::string road = "graphics\\worldmap\\road.tga";
    const std::string place = places[0].picture;
    // Four tiles of parchment with a faint grid of roads.
    set.Pack(parchment, Picture(kMapWidth / 2, kMapHeight / 2, [](int x, int y) {
                 const uint32_t shade = 0xC8 + uint32_t((x * 7 + y * 3) % 17);
                 if (x % 64 == 0 || y % 64 == 0)
                     return 0xFF000000u | ((shade - 40) << 16) | ((shade - 48) << 8) | (shade - 70);
                 return 0xFF000000u | (shade << 16) | ((shade - 12) << 8) | (shade - 50);
             }));
    // The village: three roofs around a well.
    set.Pack(place, Picture(64, 48, [](int x, int y) {
                 const int houses[3][2] = {{12, 14}, {40, 10}, {26, 32}};
                 for (const auto& h : houses) {
                     const int dx = x - h[0], dy = y - h[1];
                     if (dy >= -6 && dy < 0 && std::abs(dx) <= 6 + dy)
                         return 0xFF9A3020u;
                     if (dy >= 0 && dy < 8 && std::abs(dx) <= 5)
                         return 0xFF8A6A48u;
                 }
                 return 0u;
             }));
    // The hills: three green humps on one foot line, each with a darker rim.
    set.Pack(places[1].picture, Picture(96, 64, [](int x, int y) {
                 constexpr int kFoot = 60;
                 const int humps[3][2] = {{58, 30}, {24, 22}, {82, 14}}; // centre x, radius; the tallest first
                 for (const auto& h : humps) {
                     const int dx = x - h[0], dy = y - kFoot, d2 = dx * dx + dy * dy;
                     if (dy <= 0 && d2 <= h[1] * h[1])
                         return d2 >= (h[1] - 3) * (h[1] - 3) ? 0xFF3A5A22u : 0xFF5C8A34u;
                 }
                 return 0u;
             }));
    // The road between them, a dotted track.
    const int roadX = 544, roadY = 380, roadW = 136;
    set.Pack(road, Picture(roadW, 8, [](int x, int y) {
                 return (x / 6) % 2 == 0 && y >= 2 && y < 6 ? 0xFF7A5A30u : 0u;
             }));

    kit::TileDesc root;
    root.name = "worldmap";
    root.x = 0, root.y = 0, root.width = kMapWidth, root.height = kMapHeight;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column)
            root.back.push_back(Still(parchment, column * kMapWidth / 2, row * kMapHeight / 2, kMapWidth / 2,
                                      kMapHeight / 2, 1));
    root.front.push_back(Still(road, roadX, roadY, roadW, 8, 3));
    // Each place shows once its level is known (its "_vislevel_" variable).
    for (const Place& p : places) {
        kit::TileVirtualDesc group;
        group.name = p.level;
        group.sprites = {int32_t(root.back.size() + root.front.size())};
        root.front.push_back(Still(p.picture, p.x, p.y, p.w, p.h, 3));
        root.virtuals.push_back(group);
    }

    kit::SceneDesc scene;
    scene.viewRight = kMapWidth, scene.viewBottom = kMapHeight;
    scene.root = root;
    const std::vector<uint8_t> bytes = kit::PackedScene(scene, 0);
    set.Pack("Graphics\\map_pri.gfx", std::string(bytes.begin(), bytes.end()));
}

// A flat ring on the ground, pulsing in two frames.
void AddCircle(DemoSet& set, const std::string& name, uint32_t rgb)
{
    constexpr int kW = 64, kH = 32;
    const std::string base = "graphics\\select\\" + name;
    std::vector<kit::AniFrame> frames;
    for (int f = 0; f < 2; ++f) {
        const std::string picture = base + "_" + std::to_string(f) + ".tga";
        const double width = f == 0 ? 0.12 : 0.18;
        set.Pack(picture, Picture(kW, kH, [=](int x, int y) {
                     const double dx = (x + 0.5 - kW / 2.0) / (kW / 2.0), dy = (y + 0.5 - kH / 2.0) / (kH / 2.0);
                     const double d = std::sqrt(dx * dx + dy * dy);
                     return d > 1.0 - width && d <= 0.98 ? 0xC0000000u | rgb : 0u;
                 }));
        kit::AniFrame frame;
        frame.bitmap = picture;
        frame.width = kW, frame.height = kH;
        frame.delay = 400;
        frames.push_back(frame);
    }
    kit::AniDesc ani;
    ani.frames = frames;
    ani.width = kW, ani.height = kH;
    ani.last = int32_t(frames.size()) - 1;
    const std::vector<uint8_t> bytes = kit::PackedAni(ani);
    set.Pack(base + ".ani", std::string(bytes.begin(), bytes.end()));
}

} // namespace

bool AddDemoWorldMap(DemoSet& set, std::string*)
{
    AddWorldMap(set);
    AddCircle(set, "kruh_pritel", 0x40D040u);
    AddCircle(set, "kruh_nepritel", 0xE03030u);
    AddCircle(set, "kruh_spolecnost", 0x40A0E0u);
    return true;
}

} // namespace demo
