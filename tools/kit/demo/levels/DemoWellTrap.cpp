#include "tools/kit/demo/levels/DemoWellTrap.h"

#include <utility>

#include "world/map/MapLists.h"

namespace demo {

namespace {

constexpr int kWellTrapId = 2;
// Across the path between the square and the well's rim.
constexpr mapkit::Rect kWellTrapArea{592, 536, 688, 584};

} // namespace

void AddDemoArrowTrap(mapkit::MapFile& file, int id, const mapkit::Rect& rect, int startX, int startY)
{
    mapkit::Trap trap;
    trap.id = id;
    // Fire (kind 0): the burst at the arrow's end hurts by the first value
    // up to the second, here always 6.
    trap.values[0] = 6;
    trap.values[1] = 6;
    trap.startX = startX, trap.startY = startY;
    trap.projectile = "arrow";
    trap.sound = "Projectiles\\arrow_hit";
    file.traps.push_back(trap);
    file.polyAreas.push_back(DemoTrapArea(id, rect));
}

mapkit::PolyArea DemoTrapArea(int id, const mapkit::Rect& rect)
{
    mapkit::PolyArea area;
    area.id = id;
    area.trapId = id;
    area.minX = rect.x1, area.minY = rect.y1, area.maxX = rect.x2, area.maxY = rect.y2;
    area.centreX = (rect.x1 + rect.x2) / 2, area.centreY = (rect.y1 + rect.y2) / 2;
    // Corners clockwise on screen, which is by their rising angle around
    // the centre, as the game keeps an area's points.
    for (const auto& [x, y] : {std::pair{rect.x1, rect.y1}, std::pair{rect.x2, rect.y1}, std::pair{rect.x2, rect.y2},
                               std::pair{rect.x1, rect.y2}})
        area.points.push_back({x, y, uint16_t(PolyAreaAngle(int64_t(x) - area.centreX, int64_t(y) - area.centreY))});
    return area;
}

void AddDemoWellTrap(mapkit::MapFile& file)
{
    // Stepping in looses an arrow from the bushes west of the path.
    AddDemoArrowTrap(file, kWellTrapId, kWellTrapArea, 520, 520);
}

} // namespace demo
