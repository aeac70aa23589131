// The game's pseudo-random generator. Every random formula of the game uses
// these functions, never the C library's rand: the sequence for a seed is the
// same on every platform (the classic linear congruential step, 15-bit output).
//
// One generator per process, seeded at start-up; safe to call from any thread
// (each step is atomic), though the game draws from it on the main thread.
#pragma once

#include <cstdint>

constexpr int GAME_RAND_MAX = 32767;

// Sets the generator's state (srand semantics; the initial seed is 1).
void GameSRand(uint32_t seed);

// Next value in 0 .. GAME_RAND_MAX: seed = seed * 214013 + 2531011, and the
// result is bits 16 to 30 of the new seed.
int GameRand();
