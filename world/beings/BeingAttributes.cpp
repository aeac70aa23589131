// Attributes, skills and their ranks, and the queries derived from them.
//
// GetAttribute computes a base from the stored values and the formulas
// below, then applies the effect list in order (additions, put first, before
// multiplications, appended), and clamps the result:
//
//   id        base                                               bounds
//   0-2, 4    the stored base attribute                          1 ..
//   3         intelligence, + the Insight level while it is on   1 ..
//   5, 6, 7   health, stamina, mana as stored: no modifiers, no bounds
//   8-12      resistance bytes (+ Persistence / Holy protection)  0 .. 90
//   13        spell defence + int/2 + level/2 (+ skill bonuses)  0 ..
//   14-16     maximum health, stamina, mana                      0 ..
//   17 1, 19 100, 32-37 40 42 100, 39 0 (.. 100), 43 cowardice (.. 100),
//   45 stealth, 46 perception, all others 0                      0 ..
//   20        the mana rate, 0; negative rates drain mana        none
//   70-102    skill levels from the raw points; 0 points: 0 and no modifiers
#include <algorithm>
#include <climits>

#include "platform/core/Random.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/chartypes/CharType.h"
#include "world/items/ItemDatabase.h"

namespace {

constexpr int kRankMinimumLevel[3] = {6, 11, 16}; // skill levels ranks 2, 3 and 4 need
constexpr int kNoUpperBound = INT_MAX;

// Class maxima of skill levels for player characters by class: schools of
// magic (70-76), Fight-Short, Fight-Long, Armour.
constexpr int kClassMaxima[3][4] = {
    {20, 10, 15, 10},
    {10, 20, 10, 20},
    {15, 10, 20, 15},
};

// The float truncated towards zero, held inside the int range.
int64_t Truncate(double value)
{
    // The negated test also catches NaN, which fails every comparison; it becomes 0 here because
    // casting NaN or an out-of-range double to an integer is undefined.
    if (!(value > double(INT_MIN)))
        return value != value ? 0 : INT_MIN;
    if (value >= double(INT_MAX))
        return INT_MAX;
    return static_cast<int64_t>(value);
}

int ClampToInt(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// Maps a random number from 0 to GAME_RAND_MAX onto 1 to 100, so a chance of 0 never passes the
// test in GetAttribute and a chance of 100 needs no roll.
int PercentRoll() { return GameRand() * 100 / (GAME_RAND_MAX + 1) + 1; }

} // namespace

// Works recursively: derived values ask for their attributes and skills through this same method.
// Those inner calls do not pass attrFlags on, so a caller's kAttrWithoutItems leaves item effects
// inside the inputs and filters just the effects on id itself. Effects with a chance below 100 are
// rolled anew on each call, so two calls in a row can differ.
int Being::GetAttribute(int id, int* npBase, int attrFlags)
{
    int64_t d = 0;
    int64_t lower = 0;
    int64_t upper = kNoUpperBound;
    const bool isSkill = IsSkillId(id);

    // 1. The base and the bounds.
    if (isSkill) {
        const int points = attribs.skills[id - kFirstSkillId].points;
        if (points == 0) {
            if (npBase != nullptr)
                *npBase = 0;
            return 0;
        }
        d = GetSkillLevelFromPoints(points);
        upper = kMaxSkillLevel;
        // 2. The schools of magic: Insight and the alignment.
        if (id <= kSkillLiberLuc) {
            // Adds 1.5 percent per Insight level above 5, rounded down: a school at 10 with
            // Insight 15 gains 10 * 3 * 10 / 200 = 1. Insight must not itself be one of the
            // schools, or this query would call itself without end.
            if (IsSkillActive(kSkillInsight) && GetSkillRank(kSkillInsight) > 1)
                d += d * 3 * std::max(0, GetAttribute(kSkillInsight) - 5) / 200;
            if (attrFlags & kAttrAlignmentScaled) {
                const int alignment = attribs.Alignment;
                // Positive alignment strengthens schools up to id 72 and weakens the later ones.
                // The result is rounded up and is at least 1: level 7 at alignment 25 gives 875
                // and so 9 for id 70, but 525 and so 6 for id 74.
                const int64_t scaled = d * (id <= 72 ? 100 + alignment : 100 - alignment);
                d = scaled < 100 ? 1 : (scaled + 99) / 100;
            }
        }
    } else {
        switch (id) {
        case kAttrStrength:
        case kAttrDexterity:
        case kAttrConstitution:
        case kAttrSpeed:
            d = attribs.atts[id];
            lower = 1;
            break;
        case kAttrIntelligence:
            d = attribs.atts[kAttrIntelligence];
            if (IsSkillActive(kSkillInsight))
                d += GetAttribute(kSkillInsight);
            lower = 1;
            break;
        // These return before the effect loop, so an effect on health, stamina or mana acts
        // through its ticks in UpdateEffects and not as a modifier here.
        case kAttrHealth:
        case kAttrStamina:
        case kAttrMana: {
            const int value = id == kAttrHealth ? health : id == kAttrStamina ? stamina : mana;
            if (npBase != nullptr)
                *npBase = value;
            return value;
        }
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
            d = attribs.imunities[id - kAttrResistance];
            upper = 90;
            // Poison resistance takes its bonus from Persistence instead of Holy Protection. The
            // bonus starts at level 16 with 8 and reaches 40 at level 20.
            if (id == kAttrPoisonResistance) {
                const int level = GetAttribute(kSkillPersistence);
                if (level > 15 && GetSkillRank(kSkillPersistence) > 3)
                    d += 8 * level - 120;
            } else if (id >= 9) {
                const int level = GetAttribute(kSkillHolyProtection);
                if (level > 5 && GetSkillRank(kSkillHolyProtection) >= 2)
                    d += 2 * level - 10;
            }
            break;
        case kAttrSpellDefence: {
            // The percentage from Holy Protection applies to the sum so far, and the flat bonuses
            // follow. With a stored 10, intelligence 15 and being level 9 the sum is 10 + 7 + 4 =
            // 21; Holy Protection 20 at rank 4 makes it 25, then adds 10 and 30 for 65.
            d = attribs.imunities[5] + GetAttribute(kAttrIntelligence) / 2 + attribs.level / 2;
            const int rank = GetSkillRank(kSkillHolyProtection);
            if (rank > 0) {
                const int level = GetAttribute(kSkillHolyProtection);
                if (level > 0)
                    d = d * (level + 100) / 100;
                if (rank > 2)
                    d += std::max(0, level - 10);
                if (rank > 3 && 2 * level - 10 > 0)
                    d += 2 * level - 10;
            }
            if (IsSkillActive(kSkillInsight) && GetSkillRank(kSkillInsight) > 2)
                d += 2 * std::max(0, GetAttribute(kSkillInsight) - 10);
            break;
        }
        case kAttrMaxHealth: {
            // Summed in 64 bits so that large attributes cannot overflow. Constitution 10 and
            // strength 10 give 50; Persistence 20 at rank 2 or higher raises that to 60 and adds 2
            // * 15, for 90.
            d = 3 * int64_t(GetAttribute(kAttrConstitution)) + 2 * int64_t(GetAttribute(kAttrStrength));
            const int rank = GetSkillRank(kSkillPersistence);
            if (rank > 0) {
                const int level = GetAttribute(kSkillPersistence);
                d = d * (level + 100) / 100;
                if (rank > 1)
                    d += 2 * std::max(0, level - 5);
            }
            // Difficulty scales beings outside the player characters, before the effect list is
            // applied, so flat health bonuses from effects are neither halved nor doubled.
            if (index >= kPlayerCharacters) {
                const int difficulty = _links->session->GetDifficulty();
                if (difficulty == 0)
                    d = std::max<int64_t>(1, d / 2);
                else if (difficulty == 2)
                    d *= 2;
            }
            break;
        }
        case kAttrMaxStamina:
            d = int64_t(GetAttribute(kAttrStrength)) + GetAttribute(kAttrDexterity) +
                2 * int64_t(GetAttribute(kAttrConstitution)) + GetAttribute(kAttrIntelligence);
            if (GetSkillRank(kSkillPersistence) > 2)
                d += 3 * std::max(0, GetAttribute(kSkillPersistence) - 10);
            break;
        case kAttrMaxMana:
            d = 5 * int64_t(GetAttribute(kAttrIntelligence));
            break;
        case 17:
            d = 1;
            break;
        case kAttrStaminaRegeneration:
        case 32:
        case 33:
        case 34:
        case 35:
        case 36:
        case 37:
        case kAttrFearSpeed:
        case 42:
            d = 100;
            break;
        case kAttrManaRegeneration:
            lower = INT_MIN;
            break;
        case 39:
            upper = 100;
            break;
        case kAttrCowardice:
            d = attribs.Cowardice;
            upper = 100;
            break;
        case kAttrStealth: {
            // The first invisibility effect in the list and the stored strength of an active
            // Discreetness do not add up; the larger one becomes the base.
            const int invisibility = FindEffectKind(kEffectInvisibility);
            if (invisibility >= 0)
                d = Truncate(effects.data[invisibility].value);
            if (IsSkillActive(kSkillDiscreetness))
                d = std::max<int64_t>(d, attribs.skills[kSkillDiscreetness - kFirstSkillId].strength);
            break;
        }
        case kAttrPerception:
            // Each level of the skill adds a tenth of intelligence: 12 with skill 5 gives 12 * 15
            // / 10 = 18, and without the skill intelligence stands unchanged.
            d = int64_t(GetAttribute(kAttrIntelligence)) * (GetAttribute(kSkillPerception) + 10) / 10;
            break;
        default:
            break;
        }
    }

    // 3. The base the caller sees.
    if (attrFlags & kAttrOnlyLosses)
        d = 0;
    // The base is reported already bounded but before any effect, so a caller can compare it with
    // the return value to see what the effects changed.
    if (npBase != nullptr)
        *npBase = ClampToInt(d <= lower ? lower : std::min(d, upper));

    // 4. The modifiers of the effect list.
    int ranged = -1; // whether the weapon is a ranged one, looked up when a quiver modifier asks
    for (uint32_t i = 0; i < effects.count; ++i) {
        const BeingEffect& e = effects.data[i];
        bool addOnly = false;
        if (e.attribute != id) {
            if (!isSkill)
                continue;
            // Effects aimed at a whole group of skills count as additions whatever their mode: one
            // in multiply mode with value 2 adds 2 levels instead of doubling them.
            if (e.attribute == kAttrAllSkills || (e.attribute == kAttrActivatedSkills && IsActivatedSkill(id)))
                addOnly = true;
            else
                continue;
        }
        if (e.sourceSlot == kSlotQuiver) {
            if (ranged < 0)
                ranged = IsRangedWeaponHeld() ? 1 : 0;
            if (ranged == 0)
                continue;
        }
        if ((attrFlags & kAttrWithoutItems) && e.sourceSlot != kNotFromItem)
            continue;
        // Multipliers below 1 are not negative and drop out as well, which leaves the sum of the
        // flat losses: effects of -3, +5 and -2 on strength give -5.
        if ((attrFlags & kAttrOnlyLosses) && !(e.value < 0))
            continue;
        if (e.chance < 100 && PercentRoll() > e.chance)
            continue;
        // Each step is truncated at once, so the list order matters: base 10 with +4 and then x1.5
        // gives 21, while the reverse order would give 19.
        if (addOnly || e.mode == kModeAdd)
            d += Truncate(e.value);
        else if (e.mode == kModeMultiply)
            d = Truncate(double(d) * e.value);
        else if (e.mode == kModeRaiseTo)
            lower = std::max(lower, Truncate(e.value));
    }

    // 5. Exhaustion halves the speed.
    if (id == kAttrSpeed && stamina == 0)
        d /= 2;

    // 6. The bounds.
    if (attrFlags & (kAttrWithoutItems | kAttrOnlyLosses))
        lower = INT_MIN;
    // The lower bound is tested first because a raise-to effect can lift it past upper, a case for
    // which std::clamp is undefined.
    return ClampToInt(lower >= d ? lower : std::min(d, upper));
}

// Beings that are not player characters, skills past Armour and unknown classes get the general
// maximum. The column arithmetic relies on the two fight skills and Armour following the last
// school directly, in the order of the table's columns.
int Being::GetClassMaxSkillLevel(int skill)
{
    if (index >= kPlayerCharacters || skill < kFirstSkillId || skill > kSkillArmour)
        return kMaxSkillLevel;
    const int playerClass = _links->session->GetPlayerClass();
    if (playerClass < 0 || playerClass > 2)
        return kMaxSkillLevel;
    const int column = skill <= kSkillLiberLuc ? 0 : skill - kSkillLiberLuc;
    return kClassMaxima[playerClass][column];
}

int Being::GetMaxSkillPoints(int skill) { return SkillPointsForLevel(GetClassMaxSkillLevel(skill)); }

// A level costs 1 point up to level 5, then 2, 3 and finally 4 points. The constants 5, 15 and 30
// are the totals at each break, so the pieces join: level 12 needs 15 + 3 * 2 = 21 and level 20
// needs 50.
int Being::SkillPointsForLevel(int level)
{
    if (level <= 5)
        return level;
    if (level <= 10)
        return 5 + 2 * (level - 5);
    if (level <= 15)
        return 15 + 3 * (level - 10);
    return 30 + 4 * (level - 15);
}

// Ranks run from 0 to 4, and the first unmet rank ends the search. The level includes effects but
// is cut at the class maximum, so a maximum of 10 allows rank 2 at most. Attributes are read as
// stored: asking GetAttribute for intelligence here would recurse without end through Insight.
int Being::GetSkillRank(int skill)
{
    if (!IsSkillId(skill))
        return 0;
    const int level = std::min(GetAttribute(skill), GetClassMaxSkillLevel(skill));
    if (level <= 0)
        return 0;
    const SkillDefinition& definition = *GetSkillDefinition(skill);
    int rank = 1;
    for (int r = 2; r <= 4; ++r) {
        const SkillRankRequirement& need = definition.ranks[r - 2];
        if (level < kRankMinimumLevel[r - 2] || attribs.level < need.level)
            break;
        bool attributesMet = true;
        for (int a = 0; a < kBaseAttributeCount; ++a)
            attributesMet = attributesMet && attribs.atts[a] >= need.atts[a];
        if (!attributesMet)
            break;
        rank = r;
    }
    return rank;
}

void Being::AddSkillPoints(int skill, int delta)
{
    if (!IsSkillId(skill))
        return;
    uint8_t& points = attribs.skills[skill - kFirstSkillId].points;
    // The sum is clamped to the general limit, not to the class maximum. Widening to 64 bits keeps
    // an extreme delta from overflowing, and kMaxSkillPoints has to fit in the uint8_t field.
    points = static_cast<uint8_t>(std::clamp<int64_t>(int64_t(points) + delta, 0, kMaxSkillPoints));
    if (IsPlayerControlled())
        _links->session->SetPlayerUpdateFlags(playerSlot, 0x10);
}

// A skill that is not activated counts as active once it has a rank. An activated one must also
// have been running for at least minimumTime, and it reads as inactive if effects push its rank to
// 0.
bool Being::IsSkillActive(int skill, int64_t minimumTime)
{
    if (!IsSkillId(skill))
        return false;
    if (IsActivatedSkill(skill)) {
        const CharSkillEntry& entry = attribs.skills[skill - kFirstSkillId];
        if (entry.state != kSkillStateActive || entry.activationTime == 0)
            return false;
        if (Now() - entry.activationTime < minimumTime)
            return false;
    }
    return GetSkillRank(skill) > 0;
}

int Being::GetPartyPerception()
{
    int best = GetAttribute(kAttrPerception);
    if (partyLeader >= kNoPartyLeader)
        return best;
    // Members are recognised by an equal partyLeader among the beings of the same level slot, so
    // those on other levels do not contribute.
    for (int i = 0; i < kBeingSlots; ++i) {
        Being* other = _links->session->GetBeing(levelSlot, i);
        if (other != nullptr && other != this && other->partyLeader == partyLeader)
            best = std::max(best, other->GetAttribute(kAttrPerception));
    }
    return best;
}

float Being::GetArmourSpeedFactor()
{
    float factor = 0;
    for (int slot : {kSlotBody, kSlotShield, kSlotFeet, kSlotHead, kSlotHands}) {
        const ItemRecord* item = _links->rules->GetWornItem(*this, slot);
        const ItemType* type = item != nullptr ? _links->items->GetType(item->type) : nullptr;
        if (type != nullptr && IsArmourLikeClass(type->itemClass))
            factor += type->armour.RZO;
    }
    if (GetSkillRank(kSkillArmour) >= 4)
        factor *= 1.0f - 0.1f * static_cast<float>(std::max(0, GetAttribute(kSkillArmour) - 15));
    return factor;
}

int Being::GetAttackStaminaCost(const ItemRecord* npWeapon)
{
    const ItemType* type = npWeapon != nullptr ? _links->items->GetType(npWeapon->type) : nullptr;
    const float weight = type != nullptr && type->itemClass == kItemWeapon ? type->weapon.RZA : 0.0f;
    // The roll of 1 to 10 adds 0.1 to 1.0 before truncation, so fractions turn into odds. A weight
    // of 3 costs 7 stamina, or 8 on a roll of 10; bare hands cost 1 or, on a 10, 2.
    const int roll = GameRand() * 10 / (GAME_RAND_MAX + 1) + 1;
    int cost = static_cast<int>(Truncate(weight * 2.0f + 1.0f + static_cast<float>(roll) / 10.0f));
    if (IsSkillActive(kSkillDivineStrike))
        cost *= 2;
    return cost;
}

// The codes do not rise with severity: 4 is the lightest state, followed by 1, 2 and 3. Higher
// constitution moves the thresholds down. At constitution 15 and maximum health 60, health of 20
// or more gives 4, 15 or more gives 1, 12 or more gives 2, and less gives 3.
int Being::GetWoundLevel()
{
    const int constitution = GetAttribute(kAttrConstitution);
    const int64_t step = constitution <= 10 ? 2 : constitution <= 21 ? 3 : constitution <= 31 ? 4 : 5;
    const int64_t maximum = GetAttribute(kAttrMaxHealth);
    const int64_t current = health;
    if (step * current >= maximum)
        return 4;
    if ((step + 1) * current >= maximum)
        return 1;
    if ((step + 2) * current >= maximum)
        return 2;
    return 3;
}
