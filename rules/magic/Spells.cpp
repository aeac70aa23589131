/*
 * Holds the fixed tables of spells and seal types and works out what a cast costs: mana, cast
 * time, rest time, chance and target mode. RulesEngine::GetSpellInfo is the main path. A seal
 * takes its numbers from the item, while a spell goes from table lookup through the caster's
 * checks to ComputeSpellInfo, and then to ApplyWisdom if there is a caster. That order matters
 * because ApplyWisdom scales the values already stored in the record. RulesSpellTable offers the
 * same data without a caster. The tables are constant, so the pointers handed out stay valid for
 * the whole run.
 */
#include "rules/magic/Spells.h"

#include <algorithm>
#include <cstring>

#include "rules/RulesEngine.h"
#include "world/beings/Being.h"
#include "world/items/ItemDatabase.h"

namespace {

// A spell's id is its position here, and the cases in ComputeSpellValues use the same numbers, so
// id 23 is Light both here and in case 23. Inserting or reordering rows shifts every later id and
// breaks that match. Rows come in runs of ten that share a school.
const SpellDefinition kSpells[kSpellCount] = {
    {"Fuzziness", 4, 1, 0, "k6_s01"},         {"Terror", 4, 1, 0, "k6_s02"},
    {"DeadBreath", 4, 1, 0, "k6_s03"},        {"AstralAttack", 4, 2, 0, "k6_s04"},
    {"BugCloud", 4, 2, 0, "k6_s05"},          {"Vampirism", 4, 2, 0, "k6_s06"},
    {"Disintegration", 4, 3, 0, "k6_s07"},    {"Plague", 4, 3, 0, "k6_s08"},
    {"Kill", 4, 4, 0, "k6_s09"},              {"DeadDance", 4, 4, 0, "k6_s10"},
    {"Intoxication", 6, 1, 0, "k1_s01"},      {"ProtectionFire", 6, 1, 1, "k1_s02"},
    {"PoisonSpit", 6, 1, 0, "k1_s03"},        {"Insanity", 6, 2, 0, "k1_s04"},
    {"ThornCrown", 6, 2, 0, "k1_s05"},        {"Frost", 6, 2, 0, "k1_s06"},
    {"Posession", 6, 3, 0, "k1_s07"},         {"Simonie", 6, 3, 1, "k1_s08"},
    {"InfernalFlames", 6, 4, 0, "k1_s09"},    {"Sabat", 6, 4, 0, "k1_s10"},
    {"Prevision", 3, 1, 1, "k7_s01"},         {"OpenWounds", 3, 1, 0, "k7_s02"},
    {"Curse", 3, 1, 0, "k7_s03"},             {"Light", 3, 2, 1, "k7_s04"},
    {"Blindness", 3, 2, 0, "k7_s05"},         {"Crucifixion", 3, 2, 0, "k7_s06"},
    {"Stones", 3, 3, 0, "k7_s07"},            {"Invisibility", 3, 3, 1, "k7_s08"},
    {"Stygma", 3, 4, 0, "k7_s09"},            {"Incinerate", 3, 4, 0, "k7_s10"},
    {"ProtectionIce", 1, 1, 1, "k5_s01"},     {"Heal", 1, 1, 1, "k5_s02"},
    {"Purify", 1, 1, 1, "k5_s03"},            {"ProtectionBody", 1, 2, 1, "k5_s04"},
    {"ReligionShield", 1, 2, 1, "k5_s05"},    {"DispellMagic", 1, 2, 1, "k5_s06"},
    {"Lightning", 1, 3, 0, "k5_s07"},         {"Expulsion", 1, 3, 0, "k5_s08"},
    {"ProtectiveCicle", 1, 4, 1, "k5_s09"},   {"SaltPillar", 1, 4, 0, "k5_s10"},
    {"Bless", 0, 1, 1, "k4_s01"},             {"Persistence", 0, 1, 1, "k4_s02"},
    {"FirmBelief", 0, 1, 1, "k4_s03"},        {"HealingTouch", 0, 2, 1, "k4_s04"},
    {"ProtectionLight", 0, 2, 1, "k4_s05"},   {"PainReflection", 0, 2, 1, "k4_s06"},
    {"GodsGrace", 0, 3, 1, "k4_s07"},         {"HolyLand", 0, 3, 0, "k4_s08"},
    {"Transsubstance", 0, 4, 0, "k4_s09"},    {"Resurrection", 0, 2, 1, "k4_s10"},
    {"Weakness", 5, 1, 0, "k2_s01"},          {"SharpSenses", 5, 1, 1, "k2_s02"},
    {"ProtectionPoison", 5, 1, 1, "k2_s03"},  {"StoneSkin", 5, 2, 1, "k2_s04"},
    {"Fury", 5, 2, 1, "k2_s05"},              {"Shatter", 5, 2, 0, "k2_s06"},
    {"Storm", 5, 3, 0, "k2_s07"},             {"Regeneration", 5, 3, 1, "k2_s08"},
    {"BallLightning", 5, 4, 0, "k2_s09"},     {"FireRain", 5, 4, 0, "k2_s10"},
    {"Vision", 2, 1, 1, "k3_s01"},            {"MightyWord", 2, 1, 0, "k3_s02"},
    {"ArchangelBlade", 2, 1, 1, "k3_s03"},    {"Grasshoppers", 2, 2, 0, "k3_s04"},
    {"Levitate", 2, 2, 1, "k3_s05"},          {"Salvation", 2, 2, 1, "k3_s06"},
    {"Sacrifice", 2, 3, 1, "k3_s07"},         {"Halo", 2, 3, 1, "k3_s08"},
    {"ArchangelStrength", 2, 4, 1, "k3_s09"}, {"HeavenWraith", 2, 4, 0, "k3_s10"},
};

// Indexed by the seal type number stored in the item type, so the row order must match the item
// data.
const SealTypeDefinition kSealTypes[kSealTypeCount] = {
    {"fireball", 1, 2, 20, 2, 5},
    {"morath-megafireball", 1, 5, 30, 4, 10},
    {"goraphiel", 1, 15, 30, 5, 15},
    {"marchiel-lightball", 3, 2, 20, 2, 5},
    {"azriah-lightning", 3, 5, 30, 4, 10},
    {"mirael", 3, 20, 30, 5, 12},
    {"ziraliah-iceball", 2, 2, 20, 2, 5},
    {"vidergo", 2, 15, 30, 4, 10},
    {"elgaroth-megaiceball", 2, 5, 60, 5, 12},
};

// The values of one spell before Wisdom, as whole numbers (the caller
// stores them into the record's widths).
struct SpellValues {
    // Signed on purpose, since some formulas go below zero: id 60 at L = 30 gives 25 - 30 = -5,
    // which ToByte later turns into 0.
    int mana;
    int cast;
    int64_t rest;
    int chance;
    int target;
};

// L is the level in the spell's school and R the rank. Everything is integer arithmetic evaluated
// left to right, so 3 * L / 2 at L = 3 is 9 / 2 = 4. An unknown id yields all zeros.
SpellValues ComputeSpellValues(int id, int L, int R)
{
    switch (id) {
    case 0: return {5, 1, 3000, 60, 1};
    case 1: return {11, 1, 5000, 40 + 10 * R, R == 4 ? 3 : 1};
    case 2: return {8, 1, 1000, 100, 1};
    case 3: return {14, 1, 1000, 100, 1};
    case 4: return {33, 2, 2000, 50, 2};
    case 5: return {20, 1, 2000, 100, 1};
    case 6: return {R == 4 ? 50 - 3 * L / 2 : 50 - L, 2, 8000, R == 4 ? 80 : 60, 10};
    case 7: return {61 - L, 2, 6000, 60, 2};
    // Rest shrinks by 1000 per level and stops at 0 from level 25 on; level 20 gives 5 * 1000 =
    // 5000.
    case 8: return {48, 2, int64_t(std::max(25 - L, 0)) * 1000, 80, 1};
    case 9: return {90, 4, 10000, 65, 2};
    case 10: return {5, 2, 2000, 100, 1};
    case 11: return {10, 1, 4000, 100, 1};
    case 12: return {8, 1, 3000, 100, 1};
    case 13: return {9, 2, 5000, 70, 1};
    case 14: return {25, 3, 5000, 100, 1};
    case 15: return {11, 1, 3000, 60, 1};
    case 16: return {R == 4 ? 60 - 2 * L : 60 - L, 1, 6000, 60, 1};
    case 17: return {120, 6, int64_t(std::max(30 - L, 0)) * 1000, 100, 0};
    case 18: return {42, 4, 7000, 90, 2};
    case 19: return {120, 3, 12000, 80, 2};
    case 20: return {15, 3, 2000, 10 * R, 0};
    case 21: return {11, 1, 2000, 100, 1};
    case 22: return {18, 1, 5000, 100, 1};
    case 23: return {25, 2, 5000, 100, 0};
    case 24: return {19, 2, 3000, 20, 1};
    case 25: return {22, 2, 5000, 60, 1};
    case 26: return {40, 1, 1000, 100, 1};
    case 27: return {24, 3, 10000, 100, 0};
    case 28: return {55 - L, 2, 10000, 100, 1};
    case 29: return {88, 2, 1000, 100, 1};
    case 30: return {10, 1, 4000, 100, 1};
    case 31: return {5, 1, 5000, 100, 1};
    case 32: return {33 - L, 6 - R, 5000, 100, 1};
    case 33: return {57 - L, 1, 5000, 100, 1};
    case 34: return {21, 2, 5000, 100, 1};
    case 35: return {R == 4 ? 25 : R == 3 ? 40 : 55, 2, 7000, 100, 2};
    case 36: return {R == 4 ? 60 - 2 * L : 60 - L, 1, 4000, 100, 1};
    case 37: return {R == 4 ? 100 - 2 * L : 100 - L, 1, 6000, 100, 1};
    case 38: return {44, 1, 12000, 70, 0};
    case 39: return {72, 1, 10000, 50, 3};
    case 40: return {9, 2, 2000, 100, 1};
    case 41: return {15, 2, 6000, 100, 1};
    case 42: return {25, 1, 5000, 100, 1};
    case 43: return {16, 2, 2000, 100, 1};
    case 44: return {10, 1, 4000, 100, 1};
    case 45: return {50 - L, 2, 7000, 100, 1};
    case 46: return {32 - L, R == 4 ? 3 : 6, 10000, 100, 0};
    case 47: return {45, 2, 10000, 100, 0};
    case 48: return {60, 2, 12000, 50, 1};
    case 49: return {100, 8, 20000, 100, 8};
    case 50: return {12, 1, 1000, 80, 1};
    case 51: return {23, R == 1 ? 5 : R == 2 ? 3 : R == 3 ? 2 : 1, 5000, 100, 0};
    case 52: return {10, 1, 4000, 100, 1};
    case 53: return {18, 2, 6000, 50, 1};
    case 54: return {16, 1, 5000, 100, 1};
    // The discount steepens with level: L = 2 costs 58, L = 3 costs 60 - 4 = 56, and L = 4 costs
    // 60 - 8 = 52.
    case 55: return {L <= 2 ? 60 - L : L == 3 ? 60 - 3 * L / 2 : 60 - 2 * L, 4, 4000, 40, 6};
    case 56: return {44, 3, 5000, 100, 2};
    case 57: return {R == 4 ? 70 - 3 * L / 2 : 70 - L, 5, 22000, 100, 1};
    case 58: return {82, 1, 6000, 100, 3};
    case 59: return {125, 3, 22000, 100, 2};
    // Here rank shortens the rest while level lowers the mana: rank 1 rests 20000 and rank 4 rests
    // 5000.
    case 60: return {25 - L, 1, int64_t(25 - 5 * R) * 1000, 80, 1};
    case 61: return {12, 1, 2000, 50 + 10 * R, 1};
    case 62: return {17, 2, 2000, 80, 1};
    case 63: return {19, 1, 2000, 75, 1};
    case 64: return {R == 4 ? 70 - 2 * L : 70 - L, 1, 4000, 80, R >= 3 ? 9 : 1};
    case 65: return {40 - L, 6, 9000, 100, 0};
    case 66: return {7, 1, 2000, 80, 0};
    case 67: return {R == 4 ? 60 - 3 * L / 2 : 60 - L, 2, 12000, 80, 0};
    case 68: return {30, 1, 2000, 80, 1};
    case 69: return {120 - L, 1, 15000, 80, 2};
    default: return {0, 0, 0, 0, 0};
    }
}

// A byte field of the record; the formulas can leave 0..255 when a school
// level goes past 20, and such a value is held at the nearest bound.
uint8_t ToByte(int64_t value) { return static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255)); }

// The same index is used to read both the Wisdom attribute and its skill rank.
constexpr int kSkillWisdom = 84;

} // namespace

// Returns null for a negative id or one at or past kSpellCount, so callers can use it as the
// validity test.
const SpellDefinition* GetSpellDefinition(int spellId)
{
    return spellId >= 0 && spellId < kSpellCount ? &kSpells[spellId] : nullptr;
}

const SealTypeDefinition* GetSealTypeDefinition(int sealType)
{
    return sealType >= 0 && sealType < kSealTypeCount ? &kSealTypes[sealType] : nullptr;
}

// Fills the record before Wisdom. On a bad id or null output it returns false without writing
// anything. The power fields are not set, so they keep whatever the caller had in them.
bool ComputeSpellInfo(int spellId, int level, int rank, SpellInfo* npOut)
{
    if (spellId < 0 || spellId >= kSpellCount || npOut == nullptr)
        return false;
    SpellInfo& info = *npOut;
    const SpellValues v = ComputeSpellValues(spellId, level, rank);
    info.direct = 1;
    info.manaCost = ToByte(v.mana);
    info.castTime = ToByte(v.cast);
    // Rest time is wider than a byte, so it is clamped to the 32-bit range instead of going
    // through ToByte.
    info.restTime = static_cast<uint32_t>(std::clamp<int64_t>(v.rest, 0, UINT32_MAX));
    info.chance = ToByte(v.chance);
    info.targetMode = ToByte(v.target);
    return true;
}

// Changes the record in place, so calling it twice would apply the bonuses twice. The ranks add
// up: rank 1 cuts mana, rank 3 also raises chance, rank 4 also shortens rest.
void ApplyWisdom(SpellInfo& info, int level, int rank)
{
    // Percentage left after 2 points off per level: level 10 keeps 80, and level 50 or more keeps
    // 0.
    const int64_t keep = 100 - std::min(2 * level, 100);
    // Cost never drops below 1, even when keep is 0. At level 10 a cost of 33 becomes 2640 / 100 =
    // 26.
    if (rank >= 1)
        info.manaCost = ToByte(std::max<int64_t>(info.manaCost * keep / 100, 1));
    // Only levels above 15 count, 3 percent each, capped at 100. At level 20 a chance of 60
    // becomes 60 * 115 / 100 = 69.
    if (rank >= 3)
        info.chance = ToByte(std::min<int64_t>(int64_t(info.chance) * (100 + 3 * std::max(level - 15, 0)) / 100, 100));
    if (rank >= 4)
        info.restTime = static_cast<uint32_t>(std::max<int64_t>(int64_t(info.restTime) * keep / 100, 1));
}

// Negative levelSlot or being asks for the values of an ideal caster. For ordinary spells each
// failure returns before the record is written, so the output stays untouched on false.
bool RulesEngine::GetSpellInfo(int levelSlot, int being, int spellId, const ItemRecord* npSeal, SpellInfo* npOut)
{
    if (npOut == nullptr)
        return false;
    SpellInfo& info = *npOut;
    // Seals are settled before the table lookup and need neither a known spell nor a caster, so
    // Wisdom does not affect them.
    if (spellId == kSpellSeal) {
        // The reset matters because the power scaling below reads these fields even when no item
        // type was found.
        info = SpellInfo();
        const int q = npSeal != nullptr ? npSeal->Quality() : 0;
        const ItemDatabase* items = _session != nullptr ? _session->GetItemDatabase() : nullptr;
        const ItemType* type = items != nullptr && npSeal != nullptr ? items->GetType(npSeal->type) : nullptr;
        info.chance = 100;
        info.direct = 0;
        if (type != nullptr) {
            info.restTime = type->seal.RestTime;
            // An unknown seal type leaves power and mana at their defaults, but the rest time from
            // the item type still stands.
            if (const SealTypeDefinition* seal = GetSealTypeDefinition(type->seal.type)) {
                info.powerMin = seal->powerMin;
                info.powerMax = seal->powerMax;
                info.manaCost = ToByte(seal->manaPerQuality * q + seal->manaBase);
            }
        }
        // Quality adds half the base power per step: q = 0 leaves it unchanged and q = 2 doubles
        // it. Multiplying before dividing keeps the half steps, so 15 at q = 1 gives 45 / 2 = 22.
        info.powerMin = ToByte(info.powerMin * (q + 2) / 2);
        info.powerMax = ToByte(info.powerMax * (q + 2) / 2);
        return true;
    }
    const SpellDefinition* definition = GetSpellDefinition(spellId);
    if (definition == nullptr)
        return false;

    Being* caster = levelSlot >= 0 && being >= 0 ? FindBeing(levelSlot, being) : nullptr;
    const bool ideal = levelSlot < 0 || being < 0;
    // Separates a caster that was asked for but not found, which fails, from the ideal case, where
    // null is expected.
    if (!ideal && caster == nullptr)
        return false;
    // Level 20 and rank 4 stand in when there is no caster; a real caster overwrites both.
    int level = 20;
    int rank = 4;
    const int skill = SchoolSkill(definition->school);
    if (caster != nullptr) {
        // The lowest bit of the caster's flag for this spell must be set, or the query fails.
        if ((caster->attribs.SpellsFlags[spellId] & 1) == 0)
            return false;
        level = caster->GetAttribute(skill, nullptr, kAttrAlignmentScaled);
        // The alignment-scaled level must reach the spell's circle, so a circle 3 spell needs at
        // least level 3.
        if (level < definition->circle)
            return false;
        rank = caster->GetSkillRank(skill);
    }

    // The result can be ignored because the id and the output pointer were both checked above.
    ComputeSpellInfo(spellId, level, rank, &info);
    if (caster != nullptr)
        ApplyWisdom(info, caster->GetAttribute(kSkillWisdom), caster->GetSkillRank(kSkillWisdom));
    return true;
}

const char* RulesEngine::GetSpellIconName(int spell)
{
    const SpellDefinition* definition = GetSpellDefinition(spell);
    return definition != nullptr ? definition->icon : nullptr;
}

bool RulesSpellTable::GetSpellDefinition(int spellId, int* school, int* circle)
{
    // The leading :: picks the free function; without it the member of the same name would hide
    // it.
    const SpellDefinition* definition = ::GetSpellDefinition(spellId);
    if (definition == nullptr)
        return false;
    // Either output may be null when the caller wants only the other value.
    if (school != nullptr)
        *school = definition->school;
    if (circle != nullptr)
        *circle = definition->circle;
    return true;
}

bool RulesSpellTable::GetSpellInfo(int spellId, int* manaCost)
{
    SpellInfo info;
    // The range check comes first, so an id outside the table never reaches the seal branch. The
    // two -1 arguments ask for the ideal caster, without Wisdom: id 60 then costs 25 - 20 = 5.
    if (spellId < 0 || spellId >= kSpellCount || !_rules.GetSpellInfo(-1, -1, spellId, nullptr, &info))
        return false;
    // Callers are promised a cost of at least 1.
    if (manaCost != nullptr)
        *manaCost = std::max<int>(info.manaCost, 1);
    return true;
}
