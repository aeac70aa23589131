// Two's-complement arithmetic of positions and clock values: positions and
// times come from files and network records, so sums and differences wrap
// as the 32-bit and 64-bit values of the game's formats do.
#pragma once

#include <cstdint>

inline int32_t WrapAdd32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t WrapSub32(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int64_t WrapAdd64(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
inline int64_t WrapSub64(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
