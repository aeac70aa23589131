#include "rules/ViewSector.h"

#include <array>
#include <cmath>

#include "rules/RulesEngine.h"

namespace {

// Cosines of whole degrees 0..359.
const std::array<double, 360>& Cosines()
{
    static const std::array<double, 360> table = [] {
        std::array<double, 360> t{};
        for (int d = 0; d < 360; ++d)
            t[size_t(d)] = std::cos(d * (3.14159265358979323846 / 180.0));
        return t;
    }();
    return table;
}

} // namespace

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
    const std::array<double, 360>& cosines = Cosines();
    _cos = cosines[size_t(facing)];
    _sin = cosines[size_t((facing + 270) % 360)];
    if (halfWidth - 2 >= 0)
        _inner = cosines[size_t(halfWidth - 2)];
    if (halfWidth + 2 <= 180)
        _outer = cosines[size_t(halfWidth + 2)];
}

bool ViewSector::Exact(int dx, int dy) const
{
    return RulesEngine::IsInSector(_facing, RulesEngine::GetAngle(dx, dy), _halfWidth);
}
