#include "rules/ViewSector.h"

#include <cmath>

#include "rules/RulesEngine.h"

// The whole-degree angle of a vector differs from its direction by less
// than a degree (plus the arc tangent's rounding, far below a millionth): a
// direction more than two degrees inside the half width gives an angle
// inside it, one more than two degrees outside an angle outside it.
ViewSector::ViewSector(int facing, int halfWidth) : _facing(facing), _halfWidth(halfWidth)
{
    if (facing < 0 || facing >= 360)
        return; // every vector is tested
    if (halfWidth >= 180) {
        _all = 1;
        return;
    }
    if (halfWidth < 0) {
        _all = 0;
        return;
    }
    const double toRadians = 3.14159265358979323846 / 180.0;
    _cos = std::cos(facing * toRadians);
    _sin = std::sin(facing * toRadians);
    if (halfWidth - 2 >= 0)
        _inner = std::cos((halfWidth - 2) * toRadians);
    if (halfWidth + 2 <= 180)
        _outer = std::cos((halfWidth + 2) * toRadians);
}

bool ViewSector::Exact(int dx, int dy) const
{
    return RulesEngine::IsInSector(_facing, RulesEngine::GetAngle(dx, dy), _halfWidth);
}
