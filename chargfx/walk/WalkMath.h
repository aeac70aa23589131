// Small helpers of the walk tables and the walk alignment: frame counts,
// delays and durations of move animations, sprite positions, and the
// conversion of fractional pixels to whole ones.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "scene/animation/Animation.h"

namespace walk {

inline int32_t FrameCount(const Animation* npAnimation) { return npAnimation ? npAnimation->GetSpriteCount() : 0; }

// A frame's delay in milliseconds (stored as an unsigned value).
inline uint32_t Delay(const Animation& animation, int32_t frame)
{
    return uint32_t(animation.sprites[size_t(frame)]->delay);
}

// The delays of frames 1 to n-1 (frame 0 is shown when the move starts);
// 0 without an animation or with fewer than two frames.
inline uint64_t Duration(const Animation* npAnimation)
{
    uint64_t sum = 0;
    for (int32_t j = 1; j < FrameCount(npAnimation); ++j)
        sum += Delay(*npAnimation, j);
    return sum;
}

// The position of a sprite (its first corner).
inline int64_t SpriteX(const Animation& animation, int32_t frame) { return animation.sprites[size_t(frame)]->x1; }
inline int64_t SpriteY(const Animation& animation, int32_t frame) { return animation.sprites[size_t(frame)]->y1; }

// How far an animation moves from its first sprite to its last.
inline int64_t TravelX(const Animation& animation)
{
    return animation.sprites.empty() ? 0 : SpriteX(animation, FrameCount(&animation) - 1) - SpriteX(animation, 0);
}
inline int64_t TravelY(const Animation& animation)
{
    return animation.sprites.empty() ? 0 : SpriteY(animation, FrameCount(&animation) - 1) - SpriteY(animation, 0);
}

// Whole pixels of a fractional value, halves away from zero; values beyond
// the 32-bit range are held at its ends and values that are not numbers
// give 0.
inline int32_t Nearest(double value)
{
    if (std::isnan(value))
        return 0;
    const double rounded = value >= 0.0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5);
    if (rounded >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (rounded <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(rounded);
}

// A 64-bit sum stored in a 32-bit field wraps as the field does.
inline int32_t Wrap32(int64_t value) { return int32_t(uint32_t(uint64_t(value))); }

} // namespace walk
