// The field-of-view test of one observer: whether the whole-degree angle of
// a vector, as RulesEngine::GetAngle gives it, lies within the half width of
// the facing (RulesEngine::IsInSector). The answer is the same on every
// input; the arc tangent is only taken for directions within two degrees of
// the sector's edges.
#pragma once

class ViewSector {
public:
    ViewSector() = default;
    ViewSector(int facing, int halfWidth);

    // IsInSector(facing, GetAngle(dx, dy), halfWidth).
    bool Contains(int dx, int dy) const
    {
        if (_all >= 0)
            return _all != 0;
        if (dx > kNear || dx < -kNear || dy > kNear || dy < -kNear || (dx == 0 && dy == 0))
            return Exact(dx, dy);
        // Against the direction (-dx, -2 dy), as the angles count.
        const double x = -double(dx), y = -2.0 * double(dy);
        const double dot = x * _cos + y * _sin;
        const double lengthSquared = x * x + y * y;
        // The angle to the facing is below a limit where dot / length is
        // above the limit's cosine.
        if (_inner >= -1.0 && Above(dot, lengthSquared, _inner))
            return true;
        if (_outer >= -1.0 && !Above(dot, lengthSquared, _outer))
            return false;
        return Exact(dx, dy);
    }

private:
    // Beyond this the doubled vertical part leaves an int.
    static constexpr int kNear = 1 << 28;

    bool Exact(int dx, int dy) const;

    // dot / sqrt(lengthSquared) > c, for -1 <= c <= 1.
    static bool Above(double dot, double lengthSquared, double c)
    {
        if (c >= 0.0)
            return dot > 0.0 && dot * dot > lengthSquared * c * c;
        return dot >= 0.0 || dot * dot < lengthSquared * c * c;
    }

    int _facing = 0, _halfWidth = 0;
    int _all = -1;        // 1 every angle is inside, 0 none, -1 tested
    double _cos = 1.0, _sin = 0.0;
    double _inner = -2.0; // cosine of the half width less two degrees; below -1 when there is none
    double _outer = -2.0; // cosine of the half width plus two degrees; below -1 when there is none
};
