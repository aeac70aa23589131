// The garden gate of the demo village: a wooden fence between the square and
// the western woods with a gate in it. The fence is a wall of the map; the
// gate is a door map object whose cells block while it is closed, and whose
// path sector it governs, so that a closed gate sends walkers round the
// fence's eastern end. Its graphics are an automaton-driven object "gate"
// over two pictures (closed, open) in the scene node "garden fence"; a click
// opens it with the sound "gate_open" and a second use closes it again.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/kit/chargfx/CharWriter.h"
#include "tools/kit/demo/DemoData.h"
#include "tools/kit/demo/levels/DemoGate.h"
#include "tools/kit/scene/AniWriter.h"
#include "tools/kit/scene/AutomatWriter.h"

namespace demo {

namespace {

constexpr const char* kFolder = "graphics\\demo\\";
// The fence runs along one row of path cells, from the western edge to
// beyond the western house; the gate fills a gap of two path cells.
constexpr int kFenceTop = 320, kFenceBottom = 352, kFenceEnd = 448;
constexpr mapkit::Rect kGateArea{288, kFenceTop, 352, kFenceBottom};
// The pictures stand a little above the fence's cells.
constexpr int kRise = 16;

// Upright planks with a rail across.
uint32_t Plank(int x, int y, uint32_t light, uint32_t dark)
{
    if (y >= 10 && y < 14)
        return dark;
    return x % 8 == 0 ? dark : light;
}

kit::AniDesc Still(const std::string& picture, int x, int y, int w, int h, int32_t state)
{
    kit::AniDesc a = kit::LoopAni({kFolder + picture}, 100);
    a.frames[0].width = w, a.frames[0].height = h;
    a.x = x, a.y = y, a.width = w, a.height = h;
    a.state = state;
    return a;
}

} // namespace

std::vector<mapkit::Rect> DemoFenceWalls()
{
    return {mapkit::Rect{0, kFenceTop, kGateArea.x1, kFenceBottom},
            mapkit::Rect{kGateArea.x2, kFenceTop, kFenceEnd, kFenceBottom}};
}

mapkit::SmallObject DemoGateObject()
{
    mapkit::SmallObject gate;
    gate.name = "gate";
    gate.kind = 0;  // a door
    gate.state = 0; // closed, without a lock
    gate.area = kGateArea;
    gate.sound = "gate_open";
    return gate;
}

void FinishDemoGate(mapkit::Object& gate)
{
    gate.sounds[1] = "gate_close";
    const int x = (kGateArea.x1 + kGateArea.x2) / 2;
    gate.points = {{x, kFenceBottom + 48}, {x, kFenceTop - 48}};
}

kit::TileDesc DemoGateNode()
{
    const int top = kFenceTop - kRise, height = kFenceBottom - top;
    kit::TileDesc fence;
    fence.name = "garden fence";
    fence.x = 0, fence.y = top, fence.width = kFenceEnd, fence.height = height;
    fence.back = {Still("fence_west.tga", 0, top, kGateArea.x1, height, 1),
                  Still("fence_east.tga", kGateArea.x2, top, kFenceEnd - kGateArea.x2, height, 1)};
    kit::TileDesc gate;
    gate.name = "garden gate";
    gate.x = kGateArea.x1, gate.y = top, gate.width = kGateArea.x2 - kGateArea.x1, gate.height = height;
    // Moves 0 and 1 of the gate's automaton: closed, and swung open.
    gate.front = {Still("gate_closed.tga", kGateArea.x1, top, gate.width, height, 3),
                  Still("gate_open.tga", kGateArea.x1, top, gate.width, height, 0)};
    gate.groups = {kit::TileGroupDesc{"gate", 0, kit::ShutOrOpenAutomat(21, 22)}};
    fence.children = {gate};
    return fence;
}

void PackDemoGate(DemoSet& set)
{
    const int height = kFenceBottom - kFenceTop + kRise, width = kGateArea.x2 - kGateArea.x1;
    auto fence = [](int x, int y) { return y < 6 && x % 8 > 1 ? 0u : Plank(x, y, 0xFF8B6A3Eu, 0xFF5C4326u); };
    set.Pack(std::string(kFolder) + "fence_west.tga", Picture(kGateArea.x1, height, fence));
    set.Pack(std::string(kFolder) + "fence_east.tga", Picture(kFenceEnd - kGateArea.x2, height, fence));
    set.Pack(std::string(kFolder) + "gate_closed.tga", Picture(width, height, [](int x, int y) {
                 if (x < 4 || x >= 60)
                     return 0xFF4A3520u; // the posts
                 return Plank(x, y, 0xFFA07848u, 0xFF6B4E2Cu);
             }));
    // Open: the posts, and the leaf swung back against the western post.
    set.Pack(std::string(kFolder) + "gate_open.tga", Picture(width, height, [](int x, int y) {
                 if (x < 4 || x >= 60)
                     return 0xFF4A3520u;
                 return x < 12 ? Plank(x, y, 0xFFA07848u, 0xFF6B4E2Cu) : 0u;
             }));
    for (const char* sound : {"gate_open", "gate_close"})
        set.Pack(std::string("Audio\\Environment\\") + sound + ".wav", MakeDemoWave(sound));
}

} // namespace demo
