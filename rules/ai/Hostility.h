// What decides whether one being treats another as an enemy, read once for
// each being, so that a pass over many pairs reads each being once.
#pragma once

#include <cstdint>

class Level;

struct HostilityKey {
    bool stigma = false;        // marked: every being is its enemy
    bool possession = false;    // possessed: an enemy of every being
    bool circle = false;        // inside a protective circle
    bool circleClasses = false; // of the classes a protective circle keeps away
    int represented = 0;        // the being it stands for (a player's character for the beings that player controls)
    uint8_t leader = 0;         // the party leader of the being it stands for
};

// The key of a being of the level (which must be there).
HostilityKey HostilityKeyOf(const Level& level, int index);

// RulesEngine::IsHostile for two different beings of a level, from their
// keys; `sharedWorld`: the world mode in which the players' parties fight
// each other.
bool IsHostileByKeys(const HostilityKey& a, const HostilityKey& b, bool sharedWorld);
