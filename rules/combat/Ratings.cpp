// The numbers of weapon combat: attack, armour and defence ratings, damage
// ranges and rolls, resistances, the rest after a blow and weapon wear.
#include <algorithm>
#include <cstdint>

#include "chargfx/character/UniMove.h"
#include "chargfx/moves/MovesDatabase.h"
#include "rules/RulesEngine.h"
#include "rules/combat/Combat.h"
#include "world/beings/Being.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

using namespace combat;

namespace {

ItemDatabase* ItemsOf(RulesSession* npSession) { return npSession != nullptr ? npSession->GetItemDatabase() : nullptr; }

} // namespace

// Works in a fixed order: skill and weapon accuracy as percentages, then flat bonuses, then the
// penalties for blindness and exhaustion on the whole sum. Moving a bonus across one of these
// steps changes how strongly it counts. A missing being rates 1.
int RulesEngine::GetAttackRating(int levelSlot, int attacker, int32_t target, bool noAmbush, const ItemRecord* npWeapon)
{
    Being* self = FindBeing(levelSlot, attacker);
    if (self == nullptr)
        return 1;
    ItemDatabase* items = ItemsOf(_session);
    bool seal = false;
    const bool ranged = IsRangedWeapon(items, npWeapon, &seal);
    const ItemType* type = TypeOf(items, npWeapon);
    const int skill = ranged ? kFightLong : kFightShort;
    const int skillLevel = self->GetAttribute(skill);
    const int skillRank = self->GetSkillRank(skill);

    int64_t r = 100;
    // A trained skill adds 3 per level to the base of 100, and the weapon's accuracy then scales
    // the result. Skill 10 gives 130, and an accuracy of 120 makes it 156.
    if (skillRank != 0)
        r = 3 * int64_t(skillLevel) + 100;
    if (type != nullptr && type->itemClass == kItemWeapon)
        r = items->GetWeaponAccuracy(*npWeapon) * r / 100;
    r += self->GetAttribute(kDexterity) + self->GetAttribute(kAttackBonus);
    if (seal)
        r += (npWeapon->Quality() + 1) * 3;
    if (ranged)
        r += self->GetAttribute(kRangedAttackBonus);
    // The estimation bonus needs a target handle without kind bits, which means a being and not an
    // object, and that being must be the one the attacker has estimated.
    if (target >= 0 && (uint32_t(target) & objecthandle::kKindMask) == 0 &&
        self->GetSkillRank(kEstimation) > 2 && self->behaviour.estimatedBeing == target)
        r += 2 * Above(self->GetAttribute(kEstimation), 10);
    if (skillRank > 2)
        r += 2 * Above(skillLevel, 10);
    // ResolveMeleeBlow passes the victim's awareness as noAmbush, so the ambush skill counts
    // against a victim that has not noticed the attacker.
    if (!noAmbush && self->GetSkillRank(kAmbush) != 0)
        r += self->GetAttribute(kAmbush);
    if (self->HasEffectKind(kEffectBlind)) {
        int factor = 50;
        // Blindness halves the rating. At perception rank 4 or more each point returned by Above
        // gives back 10 percent: 3 points leave 80 percent, and 5 or more cancel the penalty.
        if (self->GetSkillRank(kPerceptionSkill) > 3)
            factor = std::min(100, 50 + Above(self->GetAttribute(kPerceptionSkill), 15) * 20 / 2);
        r = r * factor / 100;
    }
    // Stamina at or below a tenth of its maximum costs half the rating, on top of any blindness. A
    // rating of 200 falls to 100 when blind and to 50 when exhausted as well.
    if (self->stamina <= self->GetAttribute(kMaxStamina) / 10) {
        int penalty = 50;
        if (self->GetSkillRank(kFlagellant) > 1)
            penalty = std::max(0, 50 - 3 * Above(self->GetAttribute(kFlagellant), 5));
        r = (100 - penalty) * r / 100;
    }
    return int(std::clamp<int64_t>(r, 1, INT32_MAX));
}

// Bit 0x40000000 of flags leaves out all worn equipment, while the skill and attribute bonuses
// still count. Bit 1 is the ranged flag that ResolveWeaponHit passes down through
// GetDefenceRating. The result may be zero or negative; GetDefenceRating is what lifts it to at
// least 1.
int RulesEngine::GetArmourRating(int levelSlot, int being, int flags)
{
    Being* self = FindBeing(levelSlot, being);
    ItemDatabase* items = ItemsOf(_session);
    if (self == nullptr)
        return 0;
    int64_t a = 0, shieldValue = 0;
    const ItemRecord* shield = nullptr;
    if ((flags & 0x40000000) == 0 && items != nullptr) {
        shield = GetShield(levelSlot, being, nullptr);
        const ItemRecord* pieces[] = {shield, GetBodyArmour(levelSlot, being, nullptr), GetGloves(levelSlot, being, nullptr),
                                      GetBoots(levelSlot, being, nullptr), GetHelmet(levelSlot, being, nullptr)};
        for (const ItemRecord* piece : pieces)
            if (piece != nullptr)
                a += items->GetArmourQuality(*piece);
        shieldValue = shield != nullptr ? items->GetArmourQuality(*shield) : 0;
    }
    const int armourRank = self->GetSkillRank(kArmourSkill);
    const int armourLevel = self->GetAttribute(kArmourSkill);
    // The armour skill scales the sum of all pieces, the shield included. Level 10 on a sum of 80
    // gives 120 * 80 / 100 = 96.
    if (armourRank != 0)
        a = (2 * int64_t(armourLevel) + 100) * a / 100;
    if (armourRank > 1)
        a += Above(armourLevel, 5);
    const int shieldRank = self->GetSkillRank(kShieldSkill);
    const int shieldLevel = self->GetAttribute(kShieldSkill);
    if (shieldRank != 0) {
        // The shield's plain value is already in the sum, so just the surplus from the shield
        // skill is added. Level 20 with a shield of 50 gives 70 - 50 = 20.
        const int64_t extra = (2 * int64_t(shieldLevel) + 100) * shieldValue / 100 - shieldValue;
        if (extra > 0)
            a += extra;
    }
    if (shieldRank > 1 && (flags & 1) != 0)
        a += 2 * Above(shieldLevel, 5);
    // Unlike the ranged bonus above, this one needs a shield to be worn, so it also drops out when
    // the flags exclude equipment.
    if (shieldRank > 2 && shield != nullptr)
        a += Above(shieldLevel, 10);
    if (self->IsSkillActive(kDefence, 0) && self->GetSkillRank(kDefence) > 2)
        a += Above(self->GetAttribute(kDefence), 10);
    return int(std::clamp<int64_t>(self->GetAttribute(kArmourBonus) + a, INT32_MIN, INT32_MAX));
}

int RulesEngine::GetDefenceRating(int levelSlot, int defender, int attacker, int flags, bool aware)
{
    Being* self = FindBeing(levelSlot, defender);
    if (self == nullptr)
        return 1;
    int64_t d = GetArmourRating(levelSlot, defender, flags);
    Being* other = FindBeing(levelSlot, attacker);
    // An attacker that is playing its death no longer earns the victim its estimation bonus.
    const bool attackerCounts = other != nullptr && (_session == nullptr || !_session->IsPlayingDeath(*other));
    if (attackerCounts && self->GetSkillRank(kEstimation) >= 3 && self->behaviour.estimatedBeing == attacker)
        d += 2 * Above(self->GetAttribute(kEstimation), 10);
    if (flags & 1)
        d += self->GetAttribute(kDefenceBonus);
    // Speed and dexterity help a defender that knows of the attack and can move. Blindness, fear
    // and spell effect 54 take away the dexterity half but leave the speed half.
    if (aware && !self->HasEffectKind(kEffectParalysed)) {
        d += self->GetAttribute(kSpeed) / 2;
        if (!self->HasEffectKind(kEffectBlind) && !self->HasEffectKind(kEffectFear) && !self->HasSpellEffect(54))
            d += self->GetAttribute(kDexterity) / 2;
    }
    // The lower bound of 1 matters to ResolveWeaponHit, which divides by this rating when it rolls
    // armour wear.
    return int(std::clamp<int64_t>(d, 1, INT32_MAX));
}

namespace {

// The minimum or the maximum damage of a blow.
int DamageBound(RulesEngine& engine, int levelSlot, int being, const ItemRecord* npWeapon, bool maximum)
{
    RulesSession* session = engine.GetSession();
    ItemDatabase* items = session != nullptr ? session->GetItemDatabase() : nullptr;
    // An empty item record counts as bare hands: the weapon part is then 0 and the being's own
    // bonuses make up the damage.
    if (npWeapon != nullptr && npWeapon->IsEmpty())
        npWeapon = nullptr;
    int64_t b = 0;
    if (npWeapon != nullptr && items != nullptr)
        b = maximum ? items->GetWeaponMaxDamage(*npWeapon) : items->GetWeaponMinDamage(*npWeapon);
    if (Being* self = engine.FindBeing(levelSlot, being)) {
        const bool ranged = IsRangedWeapon(items, npWeapon);
        const int skill = ranged ? kFightLong : kFightShort;
        const int rank = self->GetSkillRank(skill);
        const int level = self->GetAttribute(skill);
        // The percentage applies to the weapon's damage alone, as the flat bonuses follow it. With
        // 10 points from Above, a bound of 20 becomes 130 * 20 / 100 = 26.
        if (rank > 1)
            b = (3 * int64_t(Above(level, 5)) + 100) * b / 100;
        if (rank > 3)
            b += 2 * Above(level, 15);
        // A tenth of dexterity for ranged weapons, or of attribute 0 for melee, is added to both
        // bounds alike, so it shifts the range without widening it. The damage bonus counts in
        // full.
        b += self->GetAttribute(ranged ? kDexterity : 0) / 10 + self->GetAttribute(kDamageBonus);
    }
    return int(std::clamp<int64_t>(b, 1, INT32_MAX));
}

} // namespace

int RulesEngine::GetMinDamage(int levelSlot, int being, const ItemRecord* npWeapon)
{
    return DamageBound(*this, levelSlot, being, npWeapon, false);
}

int RulesEngine::GetMaxDamage(int levelSlot, int being, const ItemRecord* npWeapon)
{
    return DamageBound(*this, levelSlot, being, npWeapon, true);
}

// Rolls between the two bounds, then applies the ambush bonus and last the critical hit, so a
// critical multiplies the ambush damage too. A roll of 20 with 4 points from Above becomes 32, and
// a critical makes it 48. Without a being neither step happens.
int RulesEngine::RollDamage(int levelSlot, int being, bool aware, const ItemRecord* npWeapon)
{
    if (npWeapon != nullptr && npWeapon->IsEmpty())
        npWeapon = nullptr;
    const int low = GetMinDamage(levelSlot, being, npWeapon);
    const int high = GetMaxDamage(levelSlot, being, npWeapon);
    int64_t d = RangeRoll(low, high);
    if (Being* self = FindBeing(levelSlot, being)) {
        if (!aware && self->GetSkillRank(kAmbush) > 1)
            d = (15 * int64_t(Above(self->GetAttribute(kAmbush), 5)) + 100) * d / 100;
        if (PercentRoll() <= self->GetAttribute(kCriticalChance))
            d = d * 3 / 2;
    }
    return int(std::clamp<int64_t>(d, 1, INT32_MAX));
}

int RulesEngine::ApplyResistance(int levelSlot, int being, int damageType, int amount)
{
    Being* self = FindBeing(levelSlot, being);
    // Damage types 0 to 4 map to the resistance attributes 8 to 12. Any other type passes through
    // unreduced.
    if (self == nullptr || damageType < 0 || damageType > 4)
        return amount;
    const int64_t resisted = ResistedAmount(amount, self->GetAttribute(8 + damageType));
    return int(std::clamp<int64_t>(resisted, INT32_MIN, INT32_MAX));
}

void RulesEngine::StartAttackRecovery(int levelSlot, int being)
{
    Being* self = FindBeing(levelSlot, being);
    if (self == nullptr)
        return;
    ItemDatabase* items = ItemsOf(_session);
    const ItemRecord* weapon = GetWeapon(levelSlot, being, nullptr);
    const ItemType* type = TypeOf(items, weapon);
    if (type == nullptr || type->itemClass != kItemWeapon)
        return;
    int64_t t = int64_t((self->GetArmourSpeedFactor() + type->weapon.RZA) * 1000.0f);
    // The first skill rank is the neutral one: each rank beyond it takes 100 off the time, down to
    // 0, while rank 0 adds 100. A time of 1500 at rank 4 becomes 1200.
    const int k = self->GetSkillRank(WeaponSkill(items, weapon)) - 1;
    t = 100 * k > t ? 0 : t - 100 * k;
    if (self->HasEffectKind(kEffectWeak) || self->stamina <= self->GetAttribute(kMaxStamina) / 10)
        t *= 2;
    // The rest of the running move and the extra recovery are added after the doubling, so
    // weakness or exhaustion does not lengthen them.
    t += self->GetRemainingMoveTime() + self->GetAttribute(kExtraRecovery);
    self->AddEffect(kEffectAttackRecovery, 0, kNotFromItem, kAttrNone, kModeAdd, being, 0.0f, t, 0, 0, 0, 0);
}

// The chance is a percentage which a weapon skill of rank 4 or more reduces. Returns true when the
// weapon lost durability, so callers should fetch the weapon again before using it further.
bool RulesEngine::WearWeapon(int levelSlot, int being, ItemRecord& weapon, int chance)
{
    Being* self = FindBeing(levelSlot, being);
    if (self == nullptr)
        return false;
    const int skill = WeaponSkill(ItemsOf(_session), &weapon);
    if (self->GetSkillRank(skill) > 3)
        chance -= 2 * Above(self->GetAttribute(skill), 15);
    if (PercentRoll() >= chance)
        return false;
    ReduceDurability(self, weapon, 1);
    return true;
}

int RulesEngine::FindWeaponActionIndex(int levelSlot, int being)
{
    Being* self = FindBeing(levelSlot, being);
    if (self == nullptr || self->weaponMoves == nullptr || self->weaponMoves->entries.count == 0)
        return -1;
    return FindCurrentMoveEntry(levelSlot, being, self->weaponMoves);
}

// Returns the index of the set's entry that matches the move being played, or -1. ResolveMeleeBlow
// needs it because the reach test works on that entry.
int RulesEngine::FindCurrentMoveEntry(int levelSlot, int being, MoveSet* npSet)
{
    Being* self = FindBeing(levelSlot, being);
    if (self == nullptr || npSet == nullptr || _session == nullptr)
        return -1;
    const uint32_t count = npSet->entries.count;
    const UniMoveEntry* playing = _session->GetBeingUniMoveEntry(*self);
    if (playing == nullptr) {
        // The graphics play their own moves: the entry is the one of the
        // attack input whose row plays now.
        BeingMotion motion;
        if (!_session->GetBeingMotion(*self, &motion))
            motion.row = 0;
        // Rows 12, 15 and 16 stand for inputs 15, 16 and 17, and any other row counts as input 14.
        // A being whose motion cannot be read gets row 0 and so also ends up at 14. Entries with a
        // move of their own are skipped here.
        const int wanted = motion.row == 12 ? 15 : motion.row == 15 ? 16 : motion.row == 16 ? 17 : 14;
        for (uint32_t i = 0; i < count; ++i) {
            const MoveSetEntry& entry = npSet->entries.data[i];
            if (entry.uniMove == nullptr && entry.input == wanted)
                return static_cast<int>(i);
        }
        return -1;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const UniMove* uniMove = npSet->entries.data[i].uniMove;
        if (uniMove != nullptr && playing->BelongsTo(uniMove))
            return static_cast<int>(i);
    }
    return -1;
}
