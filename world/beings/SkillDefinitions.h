// The 33 skills (ids 70..102): names, icons, the requirements of ranks 2 to
// 4, whether a skill must be activated, and the level a number of raw points
// gives.
#pragma once

#include <cstdint>

#include "world/chartypes/CharAttributes.h"

constexpr int kLastSkillId = kFirstSkillId + kSkillCount - 1; // 102
constexpr int kMaxSkillPoints = 50;
constexpr int kMaxSkillLevel = 20;

enum SkillId : int {
    kSkillTheologia = 70, // 70..76 the seven schools of magic
    kSkillLiberLuc = 76,
    kSkillFightShort = 77,
    kSkillFightLong = 78,
    kSkillArmour = 79,
    kSkillPerception = 80,
    kSkillFlagellant = 82,
    kSkillManaRestore = 86,
    kSkillInsight = 87,
    kSkillPersistence = 89,
    kSkillHolyProtection = 90,
    kSkillEstimation = 91,
    kSkillDivineStrike = 92,
    kSkillDefence = 93,
    kSkillSmith = 94,
    kSkillRhetoric = 95,
    kSkillDiscreetness = 98,
    kSkillSteal = 99,
    kSkillThieving = 100,
    kSkillMagicalStrike = 101,
};

// What a rank asks of a being: a character level and a minimum of each of
// the five stored base attributes.
struct SkillRankRequirement {
    int level;
    int atts[kBaseAttributeCount]; // strength, dexterity, constitution, intelligence, speed
};

struct SkillDefinition {
    const char* name;
    const char* icon;
    SkillRankRequirement ranks[3]; // ranks 2, 3 and 4
    bool activated;                // must be activated to work
};

inline bool IsSkillId(int id) { return id >= kFirstSkillId && id <= kLastSkillId; }
// Null for an id outside 70..102.
const SkillDefinition* GetSkillDefinition(int skillId);
bool IsActivatedSkill(int skillId);
// The level 0..20 of a number of raw points (50 points give level 20).
int GetSkillLevelFromPoints(int points);
