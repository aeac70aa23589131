// Small helpers shared by the combat rules: the random rolls, skill
// bonuses, and the numbers of effects and skills the combat code reads.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/core/Random.h"
#include "world/items/ItemDatabase.h"

namespace combat {

// Effect kinds the combat rules read or give.
constexpr int kEffectModifier = 0;
constexpr int kEffectBlind = 2;
constexpr int kEffectParalysed = 3;
constexpr int kEffectWeak = 8;
constexpr int kEffectFuzzy = 12;
constexpr int kEffectNoSpell = 17;
constexpr int kEffectPainReflection = 20;
constexpr int kEffectFrozen = 21;
constexpr int kEffectPossessed = 25;
constexpr int kEffectProtectiveCircle = 27;
constexpr int kEffectSalvation = 28;
constexpr int kEffectHalo = 29;
constexpr int kEffectAttackRecovery = 34;
constexpr int kEffectLoweredAttribute = 35;
constexpr int kEffectInvulnerable = 36;
constexpr int kEffectBlood = 37;

// Skills.
constexpr int kFightShort = 77;
constexpr int kFightLong = 78;
constexpr int kArmourSkill = 79;
constexpr int kPerceptionSkill = 80;
constexpr int kSaint = 81;
constexpr int kFlagellant = 82;
constexpr int kAuthority = 83;
constexpr int kShieldSkill = 88;
constexpr int kEstimation = 91;
constexpr int kDivineStrike = 92;
constexpr int kDefence = 93;
constexpr int kSwiftness = 96;
constexpr int kAmbush = 97;
constexpr int kMagicalStrike = 101;

// Attributes.
constexpr int kDexterity = 1;
constexpr int kConstitution = 2;
constexpr int kSpeed = 4;
constexpr int kHealth = 5;
constexpr int kStamina = 6;
constexpr int kMana = 7;
constexpr int kMagicDefence = 13;
constexpr int kMaxHealth = 14;
constexpr int kMaxStamina = 15;
constexpr int kMaxMana = 16;
constexpr int kDamageMultiplier = 17;
constexpr int kAttackBonus = 22;
constexpr int kRangedAttackBonus = 23;
constexpr int kArmourBonus = 24;
constexpr int kDefenceBonus = 25;
constexpr int kDamageBonus = 26;
constexpr int kFireDamage = 27; // 27..30 fire, cold, lightning, poison per hit
constexpr int kDamagePercent = 36;
constexpr int kExperiencePercent = 37;
constexpr int kCriticalChance = 38;
constexpr int kCowardice = 43;
constexpr int kExtraRecovery = 58;

// Weapons whose range byte is above this are ranged.
constexpr int kMeleeRange = 30;

// 1..100.
inline int PercentRoll() { return GameRand() * 100 / (GAME_RAND_MAX + 1) + 1; }
// a..b.
inline int64_t RangeRoll(int64_t a, int64_t b) { return a + int64_t(GameRand()) * (b - a + 1) / (GAME_RAND_MAX + 1); }
// The part of a skill level above a threshold, never negative.
inline int Above(int level, int threshold) { return std::max(0, level - threshold); }
// An amount lessened by a resistance in percent (negative resistances add).
inline int64_t ResistedAmount(int64_t amount, int resistance) { return amount * (100 - resistance) / 100; }

// The item's type; null for none or an empty record.
inline const ItemType* TypeOf(ItemDatabase* npItems, const ItemRecord* npItem)
{
    return npItems != nullptr && npItem != nullptr && !npItem->IsEmpty() ? npItems->GetType(npItem->type) : nullptr;
}

// A weapon whose range byte is above 30, or a seal (*npSeal then set).
inline bool IsRangedWeapon(ItemDatabase* npItems, const ItemRecord* npWeapon, bool* npSeal = nullptr)
{
    if (npSeal != nullptr)
        *npSeal = false;
    const ItemType* type = TypeOf(npItems, npWeapon);
    if (type == nullptr)
        return false;
    if (type->itemClass == kItemSeal) {
        if (npSeal != nullptr)
            *npSeal = true;
        return true;
    }
    return type->itemClass == kItemWeapon && type->weapon.id > kMeleeRange;
}

// The weapon skill of a weapon: 78 for a ranged one, else 77.
inline int WeaponSkill(ItemDatabase* npItems, const ItemRecord* npWeapon)
{
    return IsRangedWeapon(npItems, npWeapon) ? kFightLong : kFightShort;
}

} // namespace combat
