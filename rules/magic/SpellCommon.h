// What the spell and missile code shares: the dice and ranges of the
// game's generator, and the beings a spell's area takes.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/StrUtil.h"
#include "platform/core/Random.h"

class RulesEngine;
class Being;
struct ItemRecord;

namespace spells {

// XdY: 0 when Y is 0 or X is not positive.
inline int Dice(int count, int sides)
{
    if (count <= 0 || sides <= 0)
        return 0;
    return RollDice(unsigned(count), unsigned(sides));
}

// A whole number from lo to hi.
inline int Range(int lo, int hi)
{
    if (hi < lo)
        return lo;
    return lo + int(int64_t(GameRand()) * (int64_t(hi) - lo + 1) / 32768);
}

// A percentage roll 1..100.
inline int Percent() { return GameRand() * 100 / 32768 + 1; }

// Occupied, alive and not incapacitated.
bool IsValidBeing(RulesEngine& rules, int levelSlot, int being);

// Every valid being, in slot order, whose centre lies within the squared
// distance of (x, y) (inclusive) and that is hostile to the caster (every
// one without a caster); the excluded beings are skipped.
std::vector<int> EnemiesWithin(RulesEngine& rules, int levelSlot, int caster, int x, int y, int64_t squared,
                               int excludeA = -1, int excludeB = -1);

// Being::AddEffect without an item slot and without flags; a tick amount
// ticks until the effect ends. The source spell is recorded when it is 0 or
// more.
int AddSpellEffect(Being& being, int kind, int parameter, int attribute, int mode, int source, float value,
                   int64_t duration, int tickAmount, int64_t tickPeriod, int spell);
// Attaches front and back animations to an effect (nothing for index -1).
void Attach(Being& being, int index, uint32_t flags, const char* npFront, const char* npBack);
// A visual effect that ends with its animations.
void Show(Being& being, const char* npFront, const char* npBack);

// What a seal does where its projectile arrives (the caster -1 when none).
void ApplySealEffect(RulesEngine& rules, int levelSlot, int caster, int32_t target, int x, int y, int rank,
                     int chance, int chain, const ItemRecord* npSeal, int power);

} // namespace spells
