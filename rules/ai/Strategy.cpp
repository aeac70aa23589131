// Helpers shared by the AI strategies.
#include "rules/ai/Strategy.h"

#include "rules/RulesLinks.h"

// Works out whether a being has to turn and how long it pauses between decisions, from the
// arguments alone and without touching any being.
bool Strategy::TurnToward(const BeingMotion& motion, int direction)
{
    const int facing = motion.animation >= 0 ? (motion.animation & 7) : 0;
    direction &= 7;
    if (facing == direction)
        return false;
    if (motion.moveState < 5 || motion.moveState > 7)
        return true;
    if (motion.row >= 1 && motion.row <= 9)
        return !(facing == ((direction + 7) & 7) || facing == ((direction + 1) & 7));
    return true;
}

uint32_t Strategy::GetReactionDelay(uint32_t value)
{
    static const uint32_t kTable[11] = {5000, 4000, 3750, 3500, 3250, 3000, 2750, 2500, 2250, 2000, 1500};
    if (value <= 10)
        return kTable[value];
    // Integer division makes steps: 11 gives 29 / 2 = 14, so 1400 ms, and 20 gives 1000.
    if (value <= 20)
        return (40 - value) / 2 * 100;
    if (value <= 56)
        return (60 - value) / 4 * 100;
    return 0;
}
