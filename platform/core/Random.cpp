/*
 * Keeps one process-wide generator state and advances it atomically; from seed 1 the first draw is
 * 41.
 */
#include "platform/core/Random.h"

#include <atomic>

namespace {
std::atomic<uint32_t> g_seed{1};
}

void GameSRand(uint32_t seed)
{
    g_seed.store(seed, std::memory_order_relaxed);
}

int GameRand()
{
    uint32_t seed = g_seed.load(std::memory_order_relaxed);
    uint32_t next;
    // A failed exchange reloads seed, so next must be recomputed inside the loop.
    do {
        next = seed * 214013u + 2531011u;
    } while (!g_seed.compare_exchange_weak(seed, next, std::memory_order_relaxed));
    return static_cast<int>((next >> 16) & 0x7FFFu);
}
