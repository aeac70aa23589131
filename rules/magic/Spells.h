// The spell table: every spell of the game, its school and circle, and the
// seal types. GetSpellInfo (a RulesEngine member) turns a spell and a caster
// into the numbers casting, the AI, the book, prices and items use.
#pragma once

#include <cstdint>

#include "world/items/ItemLinks.h"

constexpr int kSpellCount = 70;        // spell ids 0..69
constexpr uint8_t kSpellSeal = 254;    // the seal the casting being holds
constexpr uint8_t kSpellNone = 255;
constexpr int kSchoolCount = 7;
constexpr int kSealTypeCount = 9;

// One row of the spell table.
struct SpellDefinition {
    char name[100];      // internal name; the player sees "SpellName_%d"
    uint8_t school;      // 0..6; its skill is 70 + school
    uint8_t circle;      // 1..4: the least school level that casts it
    uint8_t unopposed;   // 1: no success roll, the target is not told it is attacked
    char icon[20];       // "k6_s01": "Graphics\icons\%s_a.tga" and "%s_n.tga"
};

// The values of one spell for one caster.
struct SpellInfo {
    uint8_t manaCost = 0;
    uint8_t castTime = 0;  // shown on the book page only
    uint32_t restTime = 0; // ms without another spell (a seal: without another seal)
    uint8_t chance = 0;    // percent
    uint8_t targetMode = 0;
    uint8_t direct = 0;    // 1 a spell (acts at once), 0 a seal (flies)
    uint8_t powerMin = 0;  // seals only
    uint8_t powerMax = 0;
};

// What a seal type launches.
struct SealTypeDefinition {
    const char* projectile;
    uint8_t damageType; // 1 fire, 2 cold, 3 lightning
    uint8_t powerMin;
    uint8_t powerMax;
    uint8_t manaPerQuality; // mana = manaPerQuality x Q + manaBase
    uint8_t manaBase;
};

// The row of a spell id; null outside 0..69.
const SpellDefinition* GetSpellDefinition(int spellId);
// The row of a seal type; null outside 0..8.
const SealTypeDefinition* GetSealTypeDefinition(int sealType);
// The values of a spell (0..69) for a school level and rank, before
// Wisdom; direct is 1 and the power bounds are left as they are. False for
// another id.
bool ComputeSpellInfo(int spellId, int level, int rank, SpellInfo* npOut);
// Wisdom (skill 84) of the level and rank applied to a spell's values.
void ApplyWisdom(SpellInfo& info, int level, int rank);

// The skill id that casts the school (70 + school).
inline int SchoolSkill(int school) { return 70 + school; }

class RulesEngine;

// The spell table as the item database reads it.
class RulesSpellTable final : public SpellTable {
public:
    explicit RulesSpellTable(RulesEngine& rules) : _rules(rules) {}
    bool GetSpellDefinition(int spellId, int* school, int* circle) override;
    bool GetSpellInfo(int spellId, int* manaCost) override;

private:
    RulesEngine& _rules;
};
