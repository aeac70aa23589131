// The scaling of the game's generator used by every random choice of the
// items: GameRand() * n / 32768 in integer arithmetic gives 0 .. n - 1.
#pragma once

#include <cstdint>

#include "platform/core/Random.h"

namespace itemrandom
{

inline int Below(int64_t n)
{
    return static_cast<int>(static_cast<int64_t>(GameRand()) * n / (int64_t(GAME_RAND_MAX) + 1));
}

// 1 .. 100.
inline int Percent() { return Below(100) + 1; }

} // namespace itemrandom
