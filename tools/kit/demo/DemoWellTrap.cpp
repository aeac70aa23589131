#include "tools/kit/demo/DemoWellTrap.h"

namespace demo {

namespace {

constexpr int kWellTrapId = 2;
// Across the path between the square and the well's rim.
constexpr mapkit::Rect kWellTrapArea{592, 536, 688, 584};

} // namespace

void AddDemoWellTrap(mapkit::MapFile& file)
{
    // Stepping in looses an arrow from the bushes west of the path.
    mapkit::Trap trap;
    trap.id = kWellTrapId;
    trap.values[0] = 6;
    trap.startX = 520, trap.startY = 520;
    trap.projectile = "arrow";
    trap.sound = "Projectiles\\arrow_hit";
    file.traps.push_back(trap);
    mapkit::PolyArea area;
    area.id = kWellTrapId;
    area.trapId = kWellTrapId;
    area.minX = kWellTrapArea.x1, area.minY = kWellTrapArea.y1;
    area.maxX = kWellTrapArea.x2, area.maxY = kWellTrapArea.y2;
    area.centreX = (kWellTrapArea.x1 + kWellTrapArea.x2) / 2, area.centreY = (kWellTrapArea.y1 + kWellTrapArea.y2) / 2;
    // Corners clockwise on screen.
    area.points = {{kWellTrapArea.x1, kWellTrapArea.y1, 0}, {kWellTrapArea.x2, kWellTrapArea.y1, 0},
                   {kWellTrapArea.x2, kWellTrapArea.y2, 0}, {kWellTrapArea.x1, kWellTrapArea.y2, 0}};
    file.polyAreas.push_back(area);
}

} // namespace demo
