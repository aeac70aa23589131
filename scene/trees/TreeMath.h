// 32-bit arithmetic of scene-tree geometry. Node and sprite rectangles come
// from files; sums and differences of hostile values wrap around as 32-bit
// values instead of overflowing.
#pragma once

#include <cstdint>

namespace treemath {

inline int32_t Add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t Sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// value + 0.5 truncated, within the int32 range.
inline int32_t RoundUp(double value)
{
    const double v = value + 0.5;
    if (!(v > -2147483648.0))
        return INT32_MIN;
    if (!(v < 2147483647.0))
        return INT32_MAX;
    return int32_t(v);
}

} // namespace treemath
