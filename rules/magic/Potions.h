// What a potion's mixture does to the being that drinks it, once the
// drinker may use it.
#pragma once

#include <cstdint>

class Being;
class RulesEngine;
struct ItemRecord;

// The ingredients of a potion: their count n (0..5), the strength h (the
// truncated average of their values) and the potion code (twelve times the
// average in the low 24 bits, n in the top 8).
struct PotionMixture {
    int count = 0;
    int strength = 0;
    int32_t code = 0;
    bool has[9] = {}; // ingredients 240..248
    bool Has(int id) const { return id >= 240 && id <= 248 && has[id - 240]; }
};
PotionMixture ReadPotionMixture(const ItemRecord& potion);

// Applies the mixture and announces it to the local player; false when the
// mixture is refused (no ingredient, or five that restore nothing).
bool ApplyPotionMixture(RulesEngine& rules, int levelSlot, Being& being, const ItemRecord& potion);
