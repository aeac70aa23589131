// What a weapon blow or a weapon projectile does to its victim: the victim
// search of a melee blow, the victim's reaction and its friends', the hit
// roll, armour wear, dodges and counter-blows, stunning blows, the weapon's
// magic properties, the attacker's innate special attack and the skills
// that follow the damage.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "dialogue/conversation/Dialog.h"
#include "foundation/StrUtil.h"
#include "rules/RulesEngine.h"
#include "rules/combat/Combat.h"
#include "world/beings/Being.h"
#include "world/inventory/Inventory.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

using namespace combat;

namespace {

// This bit travels on as the flags argument of GetDefenceRating and GetArmourRating, which test
// the same bit, so its value must not change in one place alone.
constexpr int kFlagRanged = 1;
constexpr int kStateAttack = 1;
constexpr int kStateUse = 5;
constexpr int kStateAttackObject = 7;
constexpr uint32_t kNoticedAll = 0xE0000000u;
constexpr int kNoSpell = 255;
constexpr int kRefusalColour = 1;
constexpr int kElementFire = 32;
constexpr int kElementPoison = 35;
// Values of partyLeader from here up name sides, while lower ones belong to the players' parties.
// OnBeingAttacked relies on this split.
constexpr uint8_t kFirstSide = 240;
constexpr uint8_t kFriendlySideA = 242;
constexpr uint8_t kFriendlySideB = 243;
constexpr uint8_t kDefendersSide = 246;
constexpr uint32_t kAbilityJoinsDefence = 1u << 29;

// The value of the first of the weapon's magic properties present; false
// when none is.
bool FirstProperty(const ItemRecord* npWeapon, std::initializer_list<uint8_t> ids, int* npValue)
{
    if (npWeapon == nullptr)
        return false;
    // The order of the ids decides, not the size of the values: the first one found on the weapon
    // wins. The caller's value is left untouched when none is found.
    for (uint8_t id : ids) {
        const int slot = GetItemAttributeSlot(*npWeapon, id);
        if (slot != kAttributeEnd && slot < kItemAttributeSlots) {
            *npValue = npWeapon->attributes[slot].value;
            return true;
        }
    }
    return false;
}

ItemDatabase* ItemsOf(RulesSession* npSession) { return npSession != nullptr ? npSession->GetItemDatabase() : nullptr; }

} // namespace

// Called for a swing that lands now. It wears the weapon, picks one victim and hands over to
// ResolveWeaponHit; with no victim in reach, the blow goes to a map object instead.
void RulesEngine::ResolveMeleeBlow(int levelSlot, int being)
{
    Level* level = FindLevel(levelSlot);
    Being* self = FindBeing(levelSlot, being);
    if (level == nullptr || self == nullptr || _session == nullptr)
        return;
    ItemDatabase* items = ItemsOf(_session);
    bool isDefault = false;
    const ItemRecord* weapon = GetWeapon(levelSlot, being, &isDefault);
    if (weapon == nullptr)
        return;
    if (!isDefault) {
        WearWeapon(levelSlot, being, const_cast<ItemRecord&>(*weapon), 12);
        // The weapon is fetched again because the wear above may have changed what the being
        // holds. The swing costs its wear roll whether or not it strikes anything.
        weapon = GetWeapon(levelSlot, being, &isDefault);
        if (weapon == nullptr)
            return;
    }
    const ItemType* type = TypeOf(items, weapon);
    if (type == nullptr || (type->itemClass == kItemWeapon && type->weapon.id > kMeleeRange))
        return;
    const int move = FindWeaponActionIndex(levelSlot, being);
    if (move < 0)
        return;

    BeingBehaviour& bh = self->behaviour;
    int victim = -1;
    uint32_t nearest = 0;
    for (int i = 0; i < Level::kBeingSlots; ++i) {
        Being* other = level->GetBeing(i);
        if (i == being || other == nullptr || other->health <= 0 || IsIncapacitated(*other))
            continue;
        // The being that the attacker has chosen as its target qualifies even when it is not
        // hostile. Everyone else must be hostile.
        const bool target = bh.state == kStateAttack && bh.targetBeing == i;
        if (!target && !IsHostile(levelSlot, being, i))
            continue;
        if (!CanReach(levelSlot, being, i, 0x7FFFFFFF, 0, move) ||
            GetFacingDifference(levelSlot, being, i, 0x7FFFFFFF, 0) == 0xFFFF)
            continue;
        // The chosen target ends the search at once, even if a nearer enemy was found before.
        // Otherwise the nearest hostile being in reach and in front wins, and on equal distance
        // the lower slot.
        if (target) {
            victim = i;
            break;
        }
        const uint32_t distance = level->relations[being][i] & kRelationDistance;
        if (victim < 0 || distance < nearest) {
            victim = i;
            nearest = distance;
        }
    }

    bool aware = true;
    if (victim >= 0) {
        // Awareness must be read before the next line marks the attacker as noticed, or no victim
        // could ever count as surprised.
        aware = (level->relations[victim][being] & kRelationSeen) != 0;
        level->relations[victim][being] |= kNoticedAll;
    }
    int rating = GetAttackRating(levelSlot, being, victim, aware, weapon);
    if (victim >= 0) {
        // Flags of 0 mark the blow as melee, and kNoSpell lies outside the element range, so no
        // elemental damage is added for it.
        ResolveWeaponHit(levelSlot, being, victim, rating, self->attribs.level, weapon, kNoSpell, 0, 0);
        return;
    }

    // An object the attacker is working on is preferred, taken from its attack or use action. Trap
    // areas cannot be struck, so using one leaves the wish at -1.
    int wanted = -1;
    if (bh.state == kStateAttackObject)
        wanted = int(bh.stateParam & objecthandle::kIndexMask);
    else if (bh.state == kStateUse && bh.usedObject >= 0 &&
             (uint32_t(bh.usedObject) & objecthandle::kKindMask) != objecthandle::kTrapArea)
        wanted = int(uint32_t(bh.usedObject) & objecthandle::kIndexMask);
    const int object = FindMapObjectInReach(levelSlot, being, move, -1, wanted);
    if (object < 0 || level->map == nullptr)
        return;
    const int64_t defence = level->map->objects.data[object].defence;
    // The chance is the rating's share of rating plus defence: 150 against 50 hits in 75 percent
    // of cases. A sum of zero or less would break the division and counts as a sure hit.
    const int64_t chance = int64_t(rating) + defence > 0 ? int64_t(rating) * 100 / (int64_t(rating) + defence) : 100;
    if (PercentRoll() <= chance)
        DamageMapObject(levelSlot, object, being, RollDamage(levelSlot, being, aware, weapon));
}

// The order is notice, armour wear, dodge, hit roll, stun roll, weapon properties, special attack,
// damage and follow-up skills. Several steps can run dialogue or deal damage, so beings are looked
// up again by slot before their pointers are used further.
void RulesEngine::ResolveWeaponHit(int levelSlot, int attacker, int victim, int rating, int attackerLevel,
                                   const ItemRecord* npWeapon, int element, int elementValue, int flags)
{
    Level* level = FindLevel(levelSlot);
    Being* v = FindBeing(levelSlot, victim);
    if (level == nullptr || v == nullptr || _session == nullptr || v->health <= 0 || IsIncapacitated(*v))
        return;
    Being* a = FindBeing(levelSlot, attacker);
    // A shooter may be gone or dying when its projectile lands. The hit then goes on without an
    // attacker, which works because rating and level arrive as arguments.
    if (a == nullptr || _session->IsPlayingDeath(*a)) {
        a = nullptr;
        attacker = -1;
    }
    ItemDatabase* items = ItemsOf(_session);
    const bool ranged = (flags & kFlagRanged) != 0;

    // Whether the victim had noticed the shooter is read before the attack
    // marks the attacker as noticed.
    const bool noticed = a != nullptr && (level->relations[victim][attacker] & kRelationSeen) != 0;
    OnBeingAttacked(levelSlot, victim, attacker);
    // OnBeingAttacked can run a dialogue event, so the victim is checked to be the same being
    // before its equipment is read.
    if (FindBeing(levelSlot, victim) != v)
        return;

    bool bodyDefault = false;
    const ItemRecord* shield = GetShield(levelSlot, victim, nullptr);
    const ItemRecord* body = GetBodyArmour(levelSlot, victim, &bodyDefault);
    const ItemRecord* gloves = GetGloves(levelSlot, victim, nullptr);
    const ItemRecord* boots = GetBoots(levelSlot, victim, nullptr);
    const ItemRecord* helmet = GetHelmet(levelSlot, victim, nullptr);
    auto armourOf = [&](const ItemRecord* npPiece) {
        return npPiece != nullptr && items != nullptr ? int64_t(items->GetArmourQuality(*npPiece)) : 0;
    };
    if (GetWeapon(levelSlot, victim, nullptr) == nullptr)
        return;

    // Just a ranged hit with a living attacker can find the victim unaware here. A melee blow
    // keeps aware as true, its surprise having already gone into the rating.
    bool aware = true;
    if (a != nullptr && ranged) {
        aware = noticed;
        level->relations[victim][attacker] |= kNoticedAll;
    }
    const int defence = GetDefenceRating(levelSlot, victim, attacker, flags, aware);
    if (a != nullptr)
        a->OnDiscreetDiscovered();

    // At most one piece of armour wears.
    ItemRecord* worn = nullptr;
    // The better a piece is compared with the whole defence, the likelier it takes the wear: a
    // shield of 40 in a defence of 100 has a bound of 40 * 25 / 100 = 10. Default body armour does
    // not wear, and helmet, gloves and boots use a fixed bound of 11.
    if (shield != nullptr && PercentRoll() < armourOf(shield) * 25 / defence)
        worn = const_cast<ItemRecord*>(shield);
    else if (body != nullptr && !bodyDefault && PercentRoll() < armourOf(body) * 25 / defence)
        worn = const_cast<ItemRecord*>(body);
    else
        for (const ItemRecord* piece : {helmet, gloves, boots})
            if (piece != nullptr && PercentRoll() < 11) {
                worn = const_cast<ItemRecord*>(piece);
                break;
            }
    // The wear follows the defence calculation, so it does not weaken the defence against this
    // same blow.
    if (worn != nullptr)
        ReduceDurability(v, *worn, 1);

    // Saint protection lowers the attack rating.
    if (a != nullptr && v->GetSkillRank(kSaint) >= 1) {
        const int saint = v->GetAttribute(kSaint);
        // The protection works when twice the skill exceeds the attacker's level less half its
        // alignment. A level 20 attacker with alignment 10 sets the bar at 15, so skill 8 is
        // enough with 16. A higher alignment lowers the bar.
        if (2 * saint > attackerLevel - a->attribs.Alignment / 2) {
            const int reduction = 10 + (v->GetSkillRank(kSaint) > 1 ? Above(saint, 5) : 0);
            rating = std::max(1, int(int64_t(rating) * std::max(0, 100 - reduction) / 100));
        }
    }

    // Damage is rolled before the dodge and hit rolls because the counter-blow below is a
    // percentage of it.
    int64_t damage = RollDamage(levelSlot, attacker, aware, npWeapon);

    // Swiftness: the victim dodges and may strike back.
    const int swiftRank = v->GetSkillRank(kSwiftness);
    if (swiftRank != 0) {
        const int swift = v->GetAttribute(kSwiftness);
        int64_t dodge = 2 * int64_t(swift);
        if (a != nullptr && swiftRank > 2) {
            const int64_t levels = int64_t(attackerLevel) - v->attribs.level, factor = (swift - 10) / 2;
            // From rank 3 the skill makes up for a stronger attacker. Skill 20 gives 40, and an
            // attacker four levels above the victim adds 4 * 5, for a dodge value of 60. That
            // value stands in for the defence in the dodge roll.
            if (levels > 0 && factor > 0)
                dodge += levels * factor;
        }
        if (PercentRoll() > GetHitChance(levelSlot, attacker, victim, rating, int(std::min<int64_t>(dodge, INT32_MAX)))) {
            if (!ranged && a != nullptr && swiftRank > 1) {
                // The counter-blow returns 4 percent of the rolled damage for each point from
                // Above: 50 damage and 5 points give 10. It answers melee blows and needs rank 2
                // or more.
                const int64_t back = damage * 4 * Above(swift, 5) / 100;
                if (back > 0)
                    DamageBeing(levelSlot, attacker, victim, int(-std::min<int64_t>(back, INT32_MAX)), 0, 5);
                ApplyMagicWeaponDamage(levelSlot, victim, attacker);
                // The counter-blow and its magic damage may have removed the attacker, so it is
                // looked up again before it is dazed.
                a = FindBeing(levelSlot, attacker);
                if (swiftRank > 3 && a != nullptr && !a->HasEffectKind(kEffectFuzzy) && v->health > 0 &&
                    !IsIncapacitated(*v)) {
                    a->GainFuzziness(std::max(1, swift - 15), std::max<int64_t>(1000, int64_t(swift - 15) * 1000),
                                     victim, kNoSpell);
                    a->FlashLight();
                }
            }
            // A dodged blow ends here: the roll against the defence rating, the weapon's
            // properties and the damage are all skipped.
            return;
        }
    }

    // The hit roll.
    const int chance = a == nullptr ? 100 : GetHitChance(levelSlot, attacker, victim, rating, defence);
    if (PercentRoll() > chance) {
        bool attackerDefault = false;
        const ItemRecord* own = a != nullptr ? GetWeapon(levelSlot, attacker, &attackerDefault) : nullptr;
        // A missed melee blow gives the weapon a further wear roll besides the one in
        // ResolveMeleeBlow. The weapon is fetched afresh, and a default weapon is spared.
        if (!ranged && own != nullptr && !attackerDefault)
            WearWeapon(levelSlot, attacker, const_cast<ItemRecord&>(*own), 12);
        return;
    }

    // A stunning blow.
    const int victimLevel = v->attribs.level;
    // A paralysed victim counts as stunned without a roll, and so takes the stronger damage below.
    bool stunned = v->HasEffectKind(kEffectParalysed);
    if (!stunned) {
        // A fifth of the rating's lead over the defence goes into the chance: 200 against 150
        // brings 10 on top of the fixed 15. Levels, skills and the weapon's property then shift
        // it.
        int64_t s = (int64_t(rating) - defence) / 5 + 15 + (int64_t(victimLevel) - attackerLevel);
        if (a != nullptr) {
            if (a->IsSkillActive(kDivineStrike)) {
                const int divine = a->GetAttribute(kDivineStrike);
                s += divine;
                // The level lead times half the skill above 10 is a percentage on the whole chance
                // so far. A lead of 4 with skill 20 gives 20 percent, turning 50 into 60. From
                // rank 3 it applies, and a negative value is ignored so that it cannot lower the
                // chance.
                const int64_t bonus = (int64_t(attackerLevel) - victimLevel) * ((divine - 10) / 2);
                if (a->GetSkillRank(kDivineStrike) > 2 && bonus > 0)
                    s = (bonus + 100) * s / 100;
            }
            if (!aware && a->GetSkillRank(kAmbush) > 2)
                s += Above(a->GetAttribute(kAmbush), 10);
        }
        if (v->GetSkillRank(kArmourSkill) > 2)
            s -= Above(v->GetAttribute(kArmourSkill), 10);
        int property = 0;
        if (FirstProperty(npWeapon, {40, 117, 190}, &property))
            s += property;
        if (v->GetSkillRank(kShieldSkill) > 3)
            s -= 2 * Above(v->GetAttribute(kShieldSkill), 15);
        stunned = PercentRoll() <= s;
    }

    // This call may raise the damage through its pointer, so it must come before the percentages
    // below.
    ApplyWeaponProperties(levelSlot, a, *v, npWeapon, &damage);
    // The weapon's properties may have changed who is in the slot, so the attacker's special
    // attack runs when the same being is still there.
    if (a != nullptr && FindBeing(levelSlot, attacker) == a)
        ApplySpecialAttack(levelSlot, *a, *v);
    if (FindBeing(levelSlot, victim) != v)
        return;

    if (damage < 0)
        return;
    if (stunned) {
        if (!aware && a != nullptr && a->GetSkillRank(kAmbush) > 3) {
            // From ambush rank 4, stunning an unaware victim deals the largest loss an int can
            // hold, bypassing the rolled damage and its percentages.
            DamageBeing(levelSlot, victim, attacker, INT32_MIN, 0, 6);
            return;
        }
        const bool divine = a != nullptr && a->IsSkillActive(kDivineStrike);
        const int divineLevel = a != nullptr ? a->GetAttribute(kDivineStrike) : 0;
        int64_t t = 500;
        // The hold lasts 500 by default. From rank 4 an active strike replaces this with 500 for
        // each point from Above, so 4 points give 2000. Freezing and the ban on spells share that
        // time.
        if (divine && a->GetSkillRank(kDivineStrike) > 3)
            t = int64_t(Above(divineLevel, 15)) * 1000 / 2;
        v->AddEffect(kEffectFrozen, 0, kNotFromItem, kAttrNone, kModeAdd, attacker, 0.0f, t, 0, 0, 0, 0);
        v->AddEffect(kEffectNoSpell, 0, kNotFromItem, kAttrNone, kModeAdd, attacker, 0.0f, t, 0, 0, 0, 0);
        // A stunning blow does one and a half times the damage, and from rank 2 the strike adds 2
        // percent per point from Above. A damage of 40 becomes 60 without it.
        int64_t p = 150;
        if (divine && a->GetSkillRank(kDivineStrike) > 1)
            p += 2 * Above(divineLevel, 5);
        damage = damage * p / 100;
        // A stunned victim stops what it was doing, whatever its skills.
        SetAction(levelSlot, victim, -1, 0, 0, 0, 8 | 2, -1);
    }
    if (a != nullptr) {
        damage = damage * a->GetAttribute(kDamagePercent) / 100;
        const uint32_t abils = uint32_t(v->attribs.abils);
        // Each pair ties a bit of the victim's abilities to the attacker's percentage attribute
        // against it. A victim with several of the bits has the percentages multiplied in turn;
        // 100 leaves the damage as it was.
        const std::pair<uint32_t, int> slayers[] = {{1u << 3, 32}, {1u << 2, 33}, {1u << 31, 34}, {1u << 30, 35}};
        for (const auto& slayer : slayers)
            if (abils & slayer.first)
                damage = damage * a->GetAttribute(slayer.second) / 100;
    }
    DamageBeing(levelSlot, victim, attacker, int(-std::min<int64_t>(damage, INT32_MAX)), 0, stunned ? 0 : 4);
    // The follow-up effects need the living attacker's attributes, so they are dropped when it is
    // gone.
    if (a == nullptr || FindBeing(levelSlot, attacker) != a)
        return;
    ApplyMagicWeaponDamage(levelSlot, attacker, victim);
    // Elements 32 to 35 turn into damage types 1 to 4, so 33 becomes 2. Anything else, kNoSpell
    // included, adds nothing.
    if (ranged && element >= kElementFire && element <= kElementPoison)
        DamageBeing(levelSlot, victim, attacker, -elementValue, element - kElementFire + 1, 5);
    FollowUpHit(levelSlot, a, *v, npWeapon, int(std::min<int64_t>(damage, INT32_MAX)));
}

// Rating and level are the values handed in for the shot rather than ones read now, since the
// shooter may no longer exist.
void RulesEngine::ProjectileHitBeing(int levelSlot, int shooter, int victim, int rating, int shooterLevel,
                                    const ItemRecord* npWeapon, int element, int elementValue)
{
    ResolveWeaponHit(levelSlot, shooter, victim, rating, shooterLevel, npWeapon, element, elementValue, kFlagRanged);
}

// Runs through the weapon's properties one kind after another. Drain and mana theft need an
// attacker to receive them; the others work without one, with -1 as their source. The damage is
// both read and raised here.
void RulesEngine::ApplyWeaponProperties(int levelSlot, Being* npAttacker, Being& victim, const ItemRecord* npWeapon,
                                        int64_t* npDamage)
{
    if (npWeapon == nullptr)
        return;
    int value = 0;
    const int attacker = npAttacker != nullptr ? npAttacker->index : -1;
    // A victim that already bleeds gets no second effect, so repeated hits do not pile it up.
    if (FirstProperty(npWeapon, {41, 118}, &value) && !victim.HasEffectKind(kEffectBleeding))
        victim.AddEffect(kEffectBleeding, 0, kNotFromItem, kHealth, 5, attacker, 0.0f, 30000, -value, 1000, 30000, 0);
    if (npAttacker != nullptr && FirstProperty(npWeapon, {42, 119}, &value)) {
        const int64_t left = std::max<int64_t>(0, int64_t(victim.health) - *npDamage);
        // The drain is extra damage, limited to the health the blow would leave. With 50 health,
        // 40 damage and a value of 50, the 20 is cut to 10: the damage rises to 50 and the
        // attacker heals 10.
        const int64_t drained = std::clamp<int64_t>(*npDamage * value / 100, 0, left);
        if (drained > 0) {
            *npDamage += drained;
            DamageBeing(levelSlot, attacker, -1, int(drained), 0, 0);
        }
    }
    if (npAttacker != nullptr && FirstProperty(npWeapon, {43, 120, 191}, &value)) {
        // This percentage is taken from the damage after the drain was added. The attacker gains
        // just what the victim had to lose.
        const int64_t burnt = std::clamp<int64_t>(*npDamage * value / 100, 0, victim.mana);
        if (burnt > 0) {
            victim.ChangeMana(int(-burnt), true);
            npAttacker->ChangeMana(int(burnt), true);
        }
    }
    const struct {
        uint8_t id;
        int64_t duration;
    } blinding[] = {{44, 2000}, {121, 3000}, {192, 3000}};
    for (const auto& b : blinding)
        if (FirstProperty(npWeapon, {b.id}, &value)) {
            if (PercentRoll() <= value)
                victim.GainBlindness(value, b.duration, attacker, kNoSpell);
            // The first blinding property found settles the matter, even when its roll fails. Its
            // value serves as the percentage chance and as the strength.
            break;
        }
    int breaking = 0;
    bool breaks = false;
    for (uint8_t id : {45, 122, 193})
        if (FirstProperty(npWeapon, {id}, &value)) {
            // Unlike the other kinds, these properties add up before a single roll: values of 20
            // and 15 make a chance of 35.
            breaking += value;
            breaks = true;
        }
    if (breaks && PercentRoll() <= breaking) {
        bool isDefault = false;
        const ItemRecord* body = GetBodyArmour(levelSlot, victim.index, &isDefault);
        // The huge loss is meant to use up whatever durability is left. Default armour is spared.
        if (body != nullptr && !isDefault)
            ReduceDurability(&victim, const_cast<ItemRecord&>(*body), 1000000);
    }
}

// The innate attack is packed into the attacker's ability bits: kind in bits 7 to 12, strength in
// 13 to 19 and seconds in 20 to 25. The value 5572224 unpacks to kind 13, strength 40 and 5
// seconds, which blinds the victim. Kind 0 and unlisted kinds do nothing.
void RulesEngine::ApplySpecialAttack(int levelSlot, Being& attacker, Being& victim)
{
    const uint32_t abils = uint32_t(attacker.attribs.abils);
    const int kind = int((abils >> 7) & 0x3F);
    const int s = int((abils >> 13) & 0x7F);
    const int64_t d = int64_t((abils >> 20) & 0x3F) * 1000;
    const int source = attacker.index;
    auto tell = [&](const char* npText, FormatArg arg) {
        // These messages are for players, so other victims get the effect in silence.
        if (victim.IsPlayerControlled())
            MessageToPlayer(victim.playerSlot, kRefusalColour, npText, {arg});
    };
    int ax = 0, ay = 0;
    GetBeingCentre(attacker, &ax, &ay);
    static const char* const kResistanceTexts[] = {"GainNEff_ImunPhys",  "GainNEff_ImunFire", "GainNEff_ImunCold",
                                                   "GainNEff_ImunLight", "GainNEff_ImunPois", "GainNEff_ImunMagic"};
    static const char* const kAttributeTexts[] = {"GainNEff_AttrStr", "GainNEff_AttrDex", "GainNEff_AttrCon",
                                                  "GainNEff_AttrInt", "GainNEff_AttrSpd"};
    static const char* const kPermanentTexts[] = {"GainNEff_AttrStrPerm", "GainNEff_AttrDexPerm",
                                                  "GainNEff_AttrConPerm", "GainNEff_AttrIntPerm",
                                                  "GainNEff_AttrSpdPerm"};
    switch (kind) {
    case 1: {
        // The old effect is removed first, so the victim carries a single one of this kind and its
        // time starts afresh.
        const int old = victim.FindEffectKind(kEffectDisorientation);
        if (old >= 0)
            victim.RemoveEffect(old);
        victim.AddEffect(kEffectDisorientation, 0, kNotFromItem, kAttrNone, kModeAdd, source, 0.0f, d, 0, 0, 0, 0);
        tell("GainNEff_Disorient", 0);
        break;
    }
    case 2: case 3: case 4: case 5: case 6: case 7:
        // Kinds 2 to 7 lower the attributes 8 to 13, and the same kind picks the text, so the
        // table must keep the order of the attributes. Kind 3 lowers attribute 9 and shows the
        // second text.
        victim.AddEffect(kEffectLoweredAttribute, 0, kNotFromItem, kind + 6, kModeAdd, source, float(-s), d, 0, 0, 0, 0);
        tell(kResistanceTexts[kind - 2], -s);
        break;
    case 8: case 9: case 10: case 11: case 12:
        victim.AddEffect(kEffectLoweredAttribute, 0, kNotFromItem, kind - 8, kModeAdd, source, float(-s), d, 0, 0, 0, 0);
        tell(kAttributeTexts[kind - 8], -s);
        break;
    case 13: victim.GainBlindness(s, d, source, kNoSpell); break;
    case 14: victim.GainParalysis(s, source, d, true); break;
    case 15: victim.GainInsanity(s, d, source, kNoSpell); break;
    case 16: victim.GainDisease(2, s, source, kNoSpell); break;
    case 17: victim.GainFear(s, ax, ay, source, kNoSpell, d); break;
    case 18: victim.GainCurse(s, source, kNoSpell, d); break;
    case 19: victim.GainWeakness(d, source); break;
    case 20: victim.GainPoison(s, source, kNoSpell); break;
    case 21:
    case 22: {
        bool isDefault = false;
        const ItemRecord* item = kind == 21 ? GetWeapon(levelSlot, victim.index, &isDefault)
                                            : GetBodyArmour(levelSlot, victim.index, &isDefault);
        if (item != nullptr && !isDefault)
            ReduceDurability(&victim, const_cast<ItemRecord&>(*item), 5);
        break;
    }
    case 23: case 24: case 25: case 26: case 27:
        // This lowers the stored attribute itself and adds no effect, so nothing runs out to give
        // the point back. An attribute at 0 stays there and no message is sent.
        if (victim.attribs.atts[kind - 23] != 0) {
            --victim.attribs.atts[kind - 23];
            tell(kPermanentTexts[kind - 23], -1);
        }
        break;
    case 28:
        victim.ChangeMana(-s, true);
        tell("GainNEff_Mana", -s);
        break;
    case 29:
        victim.ChangeStamina(-victim.stamina, true);
        tell("GainNEff_Stamina", -s);
        break;
    case 30:
        for (int tries = 0; tries < 30; ++tries) {
            // Draws skills from 70 to 102 and takes a point from the first that has at least two,
            // so a skill is never emptied. After 30 fruitless tries the victim loses nothing.
            const int skill = 70 + GameRand() * 33 / (GAME_RAND_MAX + 1);
            if (victim.attribs.skills[skill - kFirstSkillId].points < 2)
                continue;
            victim.AddSkillPoints(skill, -1);
            char id[32];
            snprintf(id, sizeof id, "SkillName_%d", skill);
            tell("GainNEff_SkillPnt", _session->GetLocalizedText(id, false));
            break;
        }
        break;
    case 31: victim.GainFuzziness(s, d, source, kNoSpell); break;
    case 32: {
        ItemDatabase* items = ItemsOf(_session);
        if (items == nullptr)
            break;
        std::vector<int> slots;
        for (int slot = 0; slot < kEquipmentSlots; ++slot) {
            const ItemRecord& item = victim.inventory.equipment[slot];
            const ItemType* type = TypeOf(items, &item);
            // Armour, shields and weapons are exempt, as are items whose quantity kind is not 1.
            // One of the remaining slots is then drawn with equal chance.
            if (type != nullptr && type->itemClass != kItemArmour && type->itemClass != kItemShield &&
                type->itemClass != kItemWeapon && items->GetQuantityKind(&item, item.type, nullptr) == 1)
                slots.push_back(slot);
        }
        if (slots.empty())
            break;
        const int slot = slots[size_t(GameRand()) * slots.size() / (GAME_RAND_MAX + 1)];
        ItemRecord taken;
        // The item goes into a local record that is not stored anywhere afterwards, so it is lost.
        // Its script runs after it has left the equipment.
        if (TakeItem(levelSlot, victim.index, kPlaceEquipment, slot, &taken, false)) {
            RunItemScript(levelSlot, victim.index, taken);
            tell("GainNEff_DestroyItem", 0);
        }
        break;
    }
    case 33: {
        const int index = victim.GainSpeedChange(0.5f, d);
        // A negative index means no effect was added, so there is nothing to attach the animation
        // to and nothing to report.
        if (index >= 0) {
            victim.AttachEffectAnimations(index, 0x48, "graphics\\spells\\kouzlo-boure-front.ani",
                                          "graphics\\spells\\kouzlo-boure-back.ani", 0);
            tell("GainNEff_Slow", 0);
        }
        break;
    }
    default: break;
    }
}

// The attacker must not be null, as it is dereferenced at once; ResolveWeaponHit checks it before
// the call. The damage passed in is the final one, after all percentages.
void RulesEngine::FollowUpHit(int levelSlot, Being* npAttacker, Being& victim, const ItemRecord* npWeapon, int damage)
{
    Being& a = *npAttacker;
    const int attacker = a.index;
    if (victim.health > 0 && a.GetSkillRank(kAuthority) > 2 && !IsRangedWeapon(ItemsOf(_session), npWeapon)) {
        const int authority = a.GetAttribute(kAuthority);
        // The magic defence is a divisor below, so it is kept at 1 or more.
        const int64_t r = std::max(1, victim.GetAttribute(kMagicDefence));
        int ax = 0, ay = 0;
        GetBeingCentre(a, &ax, &ay);
        // The chance grows with the damage and shrinks with the magic defence: 5 points from
        // Above, 40 damage and a defence of 60 give 5 * 3 * 40 / 60 = 10 percent.
        if (PercentRoll() <= int64_t(Above(authority, 10)) * 3 * damage / r) {
            const int fear = victim.GainFear(Above(authority, 10), ax, ay, attacker, kNoSpell, kNever);
            if (fear >= 0)
                victim.AttachEffectAnimations(fear, 0, "Graphics\\spells\\des-front.ani",
                                              "Graphics\\spells\\des-back.ani", 0);
        }
        // Rank 4 brings a separate roll for paralysis, which can succeed whether or not the fear
        // did.
        if (a.GetSkillRank(kAuthority) > 3 && PercentRoll() < int64_t(Above(authority, 15)) * 3 * damage / r) {
            const int paralysis = victim.GainParalysis(1, attacker, int64_t(Above(authority, 15)) * 1000, false);
            if (paralysis >= 0)
                victim.AttachEffectAnimations(paralysis, 0x48, "graphics\\spells\\kouzlo-solny-sloup-front.ani",
                                              "graphics\\spells\\kouzlo-solny-sloup-back.ani", 0);
        }
    }
    if (a.IsSkillActive(kMagicalStrike)) {
        const int level = a.GetAttribute(kMagicalStrike);
        int64_t cost = 2 * int64_t(level);
        if (a.GetSkillRank(kMagicalStrike) > 3)
            cost = cost * (100 - 10 * Above(level, 15)) / 100;
        cost = std::max<int64_t>(cost, 1);
        // Without enough mana the strike is left out altogether and costs nothing.
        if (a.mana >= cost) {
            a.ChangeMana(int(-cost), true);
            int amount = level;
            if (a.GetSkillRank(kMagicalStrike) > 1)
                amount += RollDice(1, unsigned(Above(level, 5)));
            // One draw chooses the element for the visible effect and for the damage, so the two
            // agree.
            const int element = int(RangeRoll(1, 4));
            victim.ShowMagicHitEffect(element);
            DamageBeing(levelSlot, victim.index, attacker, -amount, element, 5);
        }
    }
}

// Also called with the roles swapped, when a dodging victim strikes back. An attacker of -1 has no
// magic damage to deal.
void RulesEngine::ApplyMagicWeaponDamage(int levelSlot, int attacker, int victim)
{
    if (attacker < 0)
        return;
    for (int t = 1; t <= 4; ++t) {
        // Each element's damage may remove either being, so both are looked up again on every
        // round instead of keeping a pointer.
        Being* a = FindBeing(levelSlot, attacker);
        if (a == nullptr || FindBeing(levelSlot, victim) == nullptr)
            return;
        const int value = a->GetAttribute(kFireDamage + t - 1);
        if (value == 0)
            continue;
        DamageBeing(levelSlot, victim, attacker, -value, t, 5);
        if (Being* still = FindBeing(levelSlot, attacker))
            still->ShowMagicHitEffect(t);
    }
}

// Marks the attacker as noticed and, when someone from the players' parties strikes a being on
// side 242 or 243, brings its friends over to the defenders' side.
void RulesEngine::OnBeingAttacked(int levelSlot, int victim, int attacker)
{
    if (victim < 0 || attacker < 0)
        return;
    Level* level = FindLevel(levelSlot);
    Being* v = FindBeing(levelSlot, victim);
    Being* a = FindBeing(levelSlot, attacker);
    if (level == nullptr || v == nullptr || a == nullptr || v->HasEffectKind(kEffectInvulnerable))
        return;
    level->relations[victim][attacker] |= kNoticedAll;
    v->RemoveSpellEffects(27);
    if (v->IsPlayerControlled() || (v->partyLeader != kFriendlySideA && v->partyLeader != kFriendlySideB) ||
        a->partyLeader >= kFirstSide)
        return;
    // The name is copied before the victim's dialogue event runs, so the comparisons below use the
    // group it had when it was struck.
    const std::string group = v->behaviour.groupName;
    JoinFriendsDefence(levelSlot, *v);
    for (int i = 0; i < Level::kBeingSlots; ++i) {
        Being* other = level->GetBeing(i);
        // The players' characters and their parties never change sides.
        if (other == nullptr || i == victim || i == attacker || other->IsPlayerControlled() ||
            other->partyLeader < kFirstSide)
            continue;
        // A being with this ability joins when it has seen either of the two fighters. Members of
        // the victim's group join without having seen anything, and an empty group name matches
        // nobody.
        const bool joins = (uint32_t(other->attribs.abils) & kAbilityJoinsDefence) != 0 &&
                           ((level->relations[i][attacker] & kRelationSeen) != 0 ||
                            (level->relations[i][victim] & kRelationSeen) != 0);
        const bool sameGroup = !group.empty() && StrCmpI(other->behaviour.groupName.c_str(), group.c_str()) == 0;
        if (joins || sameGroup)
            JoinFriendsDefence(levelSlot, *other);
    }
}

void RulesEngine::JoinFriendsDefence(int levelSlot, Being& being)
{
    // The event runs while the being is still on its old side. Once it is on side 246 it no longer
    // passes the test for 242 and 243, so a further attack does not raise the alarm through it
    // again.
    if (being.dialog != nullptr && _session != nullptr)
        _session->RunDialogueEvent(being, "FRIENDATTACK");
    being.SetPartyLeader(kDefendersSide);
}

bool RulesEngine::GetDialogueVariable(Being& being, const char* npName, int* npValue)
{
    int32_t value = 0;
    // On failure the caller's value is left untouched. A null pointer is allowed for callers that
    // just ask whether the variable exists.
    if (!GetBeingDialogueVariable(being, npName, &value))
        return false;
    if (npValue)
        *npValue = value;
    return true;
}
