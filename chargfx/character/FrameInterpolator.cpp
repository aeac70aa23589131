/*
 * Turns a move's whole displacement into a speed per millisecond, then scales that speed by the
 * time left to get the distance still to travel.
 */
#include "chargfx/character/FrameInterpolator.h"

#include <algorithm>

#include "chargfx/character/CharacterGfx.h"

namespace {

int32_t RoundToInt32(float value)
{
    // Clamped while still 64 bits wide, so a product beyond the int32_t range saturates instead of
    // wrapping.
    const int64_t rounded = RoundHalfAway(double(value));
    return int32_t(std::clamp<int64_t>(rounded, INT32_MIN, INT32_MAX));
}

} // namespace

void FrameInterpolator::Init(int64_t duration, int32_t moveX, int32_t moveY)
{
    if (duration == 0) {
        vx = vy = 0.0f;
        return;
    }
    vx = float(moveX) / float(duration);
    vy = float(moveY) / float(duration);
}

void FrameInterpolator::Evaluate(int64_t remaining)
{
    if (remaining <= 0) {
        dx = dy = 0;
        return;
    }
    const float time = float(remaining);
    dx = RoundToInt32(vx * time);
    dy = RoundToInt32(vy * time);
}
