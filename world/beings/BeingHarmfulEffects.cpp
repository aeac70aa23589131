// The harmful effects: each checks its refusals (a dead being takes none; a
// resistance attribute n resists when a roll 1..100 is at most n), adds its
// effects recording the spell that caused them, shows its animation and
// tells the being's player.
#include <algorithm>

#include "platform/core/Random.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"

namespace {

constexpr int kBehaviourFlight = 3;
// The poison lasts until 10 x constitution plus its growing period reaches this. With constitution
// 50 the period can grow to 2100.
constexpr int kPoisonLimit = 2600; // against 10 x constitution + the period
// AdjustPoisonPeriod has the same 10 written into its arithmetic, so the two must change together.
constexpr int64_t kPoisonPeriodGrowth = 10;

// A draw of 0 gives 1 and a draw of GAME_RAND_MAX gives 100.
int PercentRoll() { return GameRand() * 100 / (GAME_RAND_MAX + 1) + 1; }

bool SpellGiven(int spell) { return spell >= 0 && spell != kNoSource; }

} // namespace

// A resistance of 0 or less never resists and one of 100 or more always does. Callers test for
// death first, so no random number is drawn for a dead being.
bool Being::Resisted(int attribute)
{
    const int roll = PercentRoll();
    return GetAttribute(attribute) >= roll;
}

void Being::Message(const char* npTextId, int colourKind, int number)
{
    // Beings not controlled by a player are skipped, so the Gain methods can call this for
    // whomever they affect.
    if (IsPlayerControlled())
        _links->rules->MessageToPlayer(playerSlot, colourKind, npTextId, number);
}

namespace {

// Records the spell in a new effect.
void SetSpell(Being& being, int index, int spell)
{
    // A negative index means that no effect was added, so callers can pass AddEffect's result
    // straight in. The spell is kept in one byte, so -1 would read back as 255.
    if (index >= 0)
        being.GetEffect(index).sourceSpell = static_cast<uint8_t>(spell);
}

// The index of an effect after a visual effect was put in front of it.
int AfterVisual(int index, int visual) { return index >= 0 && visual >= 0 ? index + 1 : index; }

} // namespace

int Being::GainDisease(int type, int strength, int source, int spell)
{
    // A being has one disease at a time: a second is refused, however strong.
    if (health == 0 || strength <= 0 || type < 0 || type > 4 || HasEffectKind(kEffectDisease))
        return -1;
    const int constitution = GetAttribute(kAttrConstitution);
    // Half the constitution is a threshold that comes before any roll. Constitution 40 stops every
    // disease up to strength 20.
    if (constitution / 2 >= strength || Resisted(kAttrResistDisease))
        return -1;
    const int64_t base = type == 1 ? 150 : (type == 3 || type == 4) ? 200 : 100;
    // A stronger disease ticks faster. Constitution 40, type 0 and strength 50 give 140 * 1000 /
    // 50 = 2800.
    const int64_t period = (constitution + base) * 1000 / strength;
    // The type sits in the low bits and the strength in the top byte: type 2 with strength 50
    // gives 0x32000002. The top byte has room for strengths up to 255.
    const int32_t parameter = static_cast<int32_t>(static_cast<uint32_t>(type) | (static_cast<uint32_t>(strength) << 24));
    int last = -1;
    // Each base attribute gets an effect of its own, apart from constitution for types 3 and 4 and
    // intelligence for type 1.
    for (int a = 0; a < kBaseAttributeCount; ++a) {
        if ((type == 3 || type == 4) && a == kAttrConstitution)
            continue;
        if (type == 1 && a == kAttrIntelligence)
            continue;
        const int64_t value = GetAttribute(a);
        // The tick count sets how far the disease goes. For an attribute of 30 it is 29 for types
        // 0 and 4, 15 for type 2, and 27 for types 1 and 3.
        const int64_t ticks = type == 0 || type == 4 ? std::max<int64_t>(0, value - 1)
                              : type == 2            ? value * 5 / 10
                                                     : value * 9 / 10;
        // The extra 1 puts the end just past the last tick: 29 ticks of 2800 give 81201.
        const int index = AddEffect(kEffectDisease, parameter, kNotFromItem, a, kModeAdd, source, 0.0f, kNever, -1,
                                    period, ticks * period + 1, 0);
        SetSpell(*this, index, spell);
        if (index >= 0)
            last = index;
    }
    const int visual = AddVisualEffect("graphics\\spells\\mor-front.ani", "graphics\\spells\\mor-back.ani", 0,
                                       kEffectGeneral);
    SetSpell(*this, visual, spell);
    Message("GainNEff_Disea", 1);
    // The visual effect went in front of the others, so an index taken before it is one too low by
    // now.
    return AfterVisual(last, visual);
}

int Being::GainInsanity(int strength, int64_t duration, int source, int spell)
{
    if (health == 0 || strength == 0 || Resisted(kAttrResistInsanity))
        return -1;
    // The check for a stronger insanity is a pass of its own, so nothing is removed if the new one
    // is refused. An equal one is replaced.
    for (int i = 0; i < GetEffectCount(); ++i)
        if (effects.data[i].kind == kEffectInsanity && effects.data[i].parameter > strength)
            return -1;
    // Counting down keeps the indices still to be visited valid while entries are removed.
    for (int i = GetEffectCount() - 1; i >= 0; --i)
        if (effects.data[i].kind == kEffectInsanity)
            RemoveEffect(i);
    const float value = -static_cast<float>(strength);
    // Insanity is a pair of effects with the same value, one on intelligence and one on attribute
    // 39. The second carries the animation, and its index is returned.
    SetSpell(*this, AddEffect(kEffectInsanity, strength, kNotFromItem, kAttrIntelligence, kModeAdd, source, value,
                              duration, 0, 0, 0, 0),
             spell);
    const int index = AddEffect(kEffectInsanity, strength, kNotFromItem, 39, kModeAdd, source, value, duration, 0, 0, 0, 0);
    SetSpell(*this, index, spell);
    // Unlike the other effects here, insanity shows its animation only if a spell caused it.
    if (index >= 0 && SpellGiven(spell))
        AttachEffectAnimations(index, 66, "graphics\\spells\\Silenstvi-.ANI", nullptr, 0);
    Message("GainNEff_Insan", 1);
    return index;
}

int Being::GainPoison(int strength, int source, int spell)
{
    if (health == 0 || strength == 0 || Resisted(kAttrResistPoison))
        return -1;
    const int reduced = _links->rules->ApplyResistance(*this, 4, strength);
    const int existing = FindEffectKind(kEffectPoison);
    // A further dose adds no second effect and sends no message. It shortens the period of the
    // present poison, which makes it tick faster and moves its end.
    if (existing >= 0) {
        AdjustPoisonPeriod(existing, -static_cast<int64_t>(reduced));
        return existing;
    }
    // A reduced strength of 30 gives a period of 700. From a strength of 100 on, the lower limit
    // of 1 applies.
    const int64_t period = std::max<int64_t>(1, 1000 - 10 * int64_t(reduced));
    // With constitution 50 and period 700 the room is 2600 - 500 - 700 = 1400, enough for 140
    // steps of 10. Less than one step is refused below.
    const int64_t room = kPoisonLimit - 10 * int64_t(GetAttribute(kAttrConstitution)) - period;
    if (room < 0 || room / 10 == 0)
        return -1; // it would end at once
    const int index = AddEffect(kEffectPoison, reduced, kNotFromItem, kAttrHealth, kModeAdd, source, 0.0f, kNever, -1,
                                period, kNever, 0);
    if (index < 0)
        return -1;
    // The effect was added without an end, and AdjustPoisonPeriod works out the real one. Both
    // uses of index must come before AddVisualEffect, which shifts it.
    effects.data[index].periodChange = kPoisonPeriodGrowth;
    SetSpell(*this, index, spell);
    AdjustPoisonPeriod(index, 0);
    const int visual = AddVisualEffect("Graphics\\spells\\kouzlo-jedova-slina-front.ANI",
                                       "Graphics\\spells\\kouzlo-jedova-slina-back.ANI", 0, kEffectGeneral);
    SetSpell(*this, visual, spell);
    Message("GainNEff_Pois", 1);
    return AfterVisual(index, visual);
}

void Being::AdjustPoisonPeriod(int index, int64_t delta)
{
    if (index < 0 || index >= GetEffectCount())
        return;
    BeingEffect& e = effects.data[index];
    e.tickPeriod += delta;
    if (e.tickPeriod <= 0)
        e.tickPeriod = 1;
    // n is the number of growth steps left, and the end is about the sum of n growing periods.
    // Constitution 50 and period 700 give n = 140 and 140 * 2800 / 2 = 196000. A dose that cuts
    // the period to 500 gives n = 160 and 208000, so the poison also lasts longer.
    const int64_t n = (kPoisonLimit - 10 * int64_t(GetAttribute(kAttrConstitution)) - e.tickPeriod) / 10;
    const int64_t now = Now();
    // With no step left the end is put in the past, so the poison is already over.
    e.endTime = n > 0 ? now + n * (10 * n + 2 * e.tickPeriod) / 2 : now - 1;
}

int Being::GainCurse(int strength, int source, int spell, int64_t duration)
{
    if (health == 0 || strength == 0 || Resisted(kAttrResistCurse))
        return -1;
    for (int i = GetEffectCount() - 1; i >= 0; --i) {
        if (effects.data[i].kind != kEffectCurse)
            continue;
        // Curse values are negative, so smaller means stronger: -30 holds against a new curse of
        // 20. Both effects of a curse carry the same value, so the first one met decides before
        // anything is removed.
        if (effects.data[i].value < -static_cast<float>(strength))
            return -1; // a stronger curse holds
        RemoveEffect(i);
    }
    const float value = -static_cast<float>(strength);
    SetSpell(*this, AddEffect(kEffectCurse, strength, kNotFromItem, 22, kModeAdd, source, value, duration, 0, 0, 0, 0),
             spell);
    const int index = AddEffect(kEffectCurse, strength, kNotFromItem, 24, kModeAdd, source, value, duration, 0, 0, 0, 0);
    SetSpell(*this, index, spell);
    if (index >= 0)
        AttachEffectAnimations(index, 66, "Graphics\\spells\\prokleti.ANI", nullptr, 0);
    Message("GainNEff_Curse", 1);
    return index;
}

int Being::GainWeakness(int64_t duration, int source)
{
    if (health == 0)
        return -1;
    // Any effect on this attribute makes the being immune, whatever its value, and that effect's
    // index is returned.
    const int immunity = FindEffectByAttribute(kAttrResistWeakness);
    if (immunity >= 0)
        return immunity;
    // The value is 0, so stamina itself is not changed. What counts is the kind, which for example
    // stops the fast run in ComputeSpeedRatio.
    const int index = AddEffect(kEffectWeakness, 0, kNotFromItem, kAttrStamina, kModeAdd, source, 0.0f, duration, 0, 0,
                                0, 0);
    if (index >= 0)
        AttachEffectAnimations(index, 129, nullptr, "graphics\\spells\\malatnost.ANI", 0);
    Message("GainNEff_Weak", 1);
    return index;
}

int Being::GainFear(int strength, int fleeX, int fleeY, int source, int spell, int64_t duration)
{
    if (health == 0 || Resisted(kAttrResistFear))
        return -1;
    // From rank 3 the skill weakens fear by 10 percent for each level above 10. At level 15 a
    // strength of 40 becomes 20, and from level 20 fear has no hold.
    if (GetSkillRank(kSkillFlagellant) > 2) {
        const int level = GetAttribute(kSkillFlagellant);
        if (level > 10) {
            const int reduction = 10 * level - 100;
            if (reduction > 98)
                return -1;
            strength = (100 - reduction) * strength / 100;
        }
    }
    // This test follows the reduction because the division can round down to 0: strength 5 at
    // level 19 gives 10 * 5 / 100 = 0.
    if (strength == 0)
        return -1;
    // Fear is a pair of effects: one that only marks it, and one that multiplies the fear speed by
    // 0.5.
    SetSpell(*this, AddEffect(kEffectFear, strength, kNotFromItem, kAttrNone, kModeAdd, source, 0.0f, duration, 0, 0, 0, 0),
             spell);
    const int index =
        AddEffect(kEffectFear, strength, kNotFromItem, kAttrFearSpeed, kModeMultiply, source, 0.5f, duration, 0, 0, 0, 0);
    SetSpell(*this, index, spell);
    _links->rules->SetBeingState(*this, kBehaviourFlight);
    behaviour.fleePoint = {fleeX, fleeY};
    // The flight lasts one second for each point of the reduced strength, independent of the
    // effects' duration. Only the low 32 bits of the time are kept, so it must be compared with a
    // time cut the same way.
    behaviour.fleeEnd = static_cast<int32_t>(static_cast<uint32_t>(Now() + int64_t(strength) * 1000));
    const int visual =
        AddVisualEffect("Graphics\\spells\\des-front.ani", "Graphics\\spells\\des-back.ani", 0, kEffectGeneral);
    SetSpell(*this, visual, spell);
    Message("GainNEff_Fear", 1);
    return AfterVisual(index, visual);
}

int Being::GainDrunkenness(int strength, int source, int spell)
{
    if (health == 0 || strength == 0)
        return -1;
    const int first = FindEffectKind(kEffectDrunkenness);
    if (first >= 0) {
        // Further drinks add to the effects already there. Strength 5 and then 3 gives +8 on
        // strength and -8 on intelligence and dexterity.
        for (int i = first; i < GetEffectCount(); ++i) {
            BeingEffect& e = effects.data[i];
            if (e.kind == kEffectDrunkenness)
                e.value += e.attribute == kAttrStrength ? float(strength) : -float(strength);
        }
        return first;
    }
    int index = -1;
    for (int attribute : {kAttrStrength, kAttrIntelligence, kAttrDexterity}) {
        const float value = attribute == kAttrStrength ? float(strength) : -float(strength);
        // Drunkenness has no end time, cannot be resisted and sends no message.
        index = AddEffect(kEffectDrunkenness, strength, kNotFromItem, attribute, kModeAdd, source, value, kNever, 0, 0, 0,
                          0);
        SetSpell(*this, index, spell);
    }
    return index;
}

int Being::GainBlindness(int strength, int64_t duration, int source, int spell)
{
    // A second blindness is refused while one lasts, so it neither extends nor strengthens the
    // first.
    if (health == 0 || strength == 0 || Resisted(kAttrResistBlindness) || HasEffectKind(kEffectBlindness))
        return -1;
    const int index =
        AddEffect(kEffectBlindness, strength, kNotFromItem, kAttrNone, kModeAdd, source, 0.0f, duration, 0, 0, 0, 0);
    SetSpell(*this, index, spell);
    if (index >= 0)
        AttachEffectAnimations(index, 74, "graphics\\spells\\oslepeni.ani", nullptr, 0);
    Message("GainNEff_Blind", 1);
    return index;
}

int Being::GainParalysis(int strength, int source, int64_t duration, bool resist)
{
    if (health == 0)
        return -1;
    if (resist) {
        const int roll = PercentRoll();
        // Here the strength counts against the resistance, unlike in Resisted. Strength 70 against
        // resistance 20 succeeds on rolls 1 to 50. With resist false nothing but death prevents
        // it.
        if (strength - GetAttribute(kAttrResistParalysis) < roll)
            return -1;
    }
    Message("GainNEff_Para", 1);
    const int index =
        AddEffect(kEffectParalysis, strength, kNotFromItem, kAttrNone, kModeAdd, source, 0.0f, duration, 0, 0, 0, 0);
    if (index >= 0)
        AttachEffectAnimations(index, 72, "graphics\\spells\\kouzlo-solny-sloup-front.ani",
                               "graphics\\spells\\kouzlo-solny-sloup-back.ani", 0);
    return index;
}

int Being::GainFuzziness(int strength, int64_t duration, int source, int spell)
{
    if (health == 0 || strength == 0 || Resisted(kAttrResistFuzziness))
        return -1;
    for (int i = 0; i < GetEffectCount(); ++i) {
        const BeingEffect& e = effects.data[i];
        // Only the effect on attribute 22 holds the full strength, so it alone is compared. An
        // equal fuzziness is enough to refuse the new one, while insanity and curse replace an
        // equal one.
        if (e.kind == kEffectFuzziness && e.attribute == 22 && e.value <= -static_cast<float>(strength))
            return -1;
    }
    for (int i = GetEffectCount() - 1; i >= 0; --i)
        if (effects.data[i].kind == kEffectFuzziness)
            RemoveEffect(i);
    SetSpell(*this,
             AddEffect(kEffectFuzziness, strength, kNotFromItem, 22, kModeAdd, source, -float(strength), duration, 0, 0, 0, 0),
             spell);
    // The halving is done in whole numbers and rounds toward zero, so strength 5 gives -2.
    const int index = AddEffect(kEffectFuzziness, strength, kNotFromItem, 39, kModeAdd, source, float(-strength / 2),
                                duration, 0, 0, 0, 0);
    SetSpell(*this, index, spell);
    if (index >= 0)
        AttachEffectAnimations(index, 64, "graphics\\spells\\zmateni_front.ANI", "graphics\\spells\\zmateni_back.ANI", 0);
    Message("GainNEff_Fuzzy", 1);
    return index;
}

int Being::GainSpeedChange(float factor, int64_t duration)
{
    // Only a slowing can be resisted. A factor of 1 or more skips the roll.
    if (health == 0 || (factor < 1 && Resisted(kAttrResistSlowing)))
        return -1;
    const int64_t now = Now();
    for (int i = GetEffectCount() - 1; i >= 0; --i) {
        const BeingEffect& e = effects.data[i];
        if (e.kind != kEffectSpeedChange)
            continue;
        // An effect without an end has no time to subtract from, so kNever is kept as its time
        // left.
        const int64_t left = e.endTime == kNever ? kNever : e.endTime - now;
        // The break ends only the clearing. The new change is added after the loop in either case,
        // and ComputeSpeedRatio multiplies all that are present.
        if (e.value < factor || (e.value == factor && left >= duration))
            break; // a stronger or as lasting change stays
        RemoveEffect(i);
    }
    return AddEffect(kEffectSpeedChange, 0, kNotFromItem, kAttrNone, kModeMultiply, -1, factor, duration, 0, 0, 0, 0);
}

int Being::GainEffect13(int64_t duration)
{
    if (health == 0)
        return -1;
    const int roll = PercentRoll();
    const int resistance = GetAttribute(kAttrResistEffect13);
    if (resistance >= roll)
        return resistance;
    return AddEffect(kEffect13, 0, kNotFromItem, kAttrNone, kModeAdd, -1, 0.0f, duration, 0, 0, 0, 0);
}

int Being::GainInvisibility(int64_t duration, int strength)
{
    if (health == 0)
        return -1;
    for (int i = GetEffectCount() - 1; i >= 0; --i) {
        if (effects.data[i].kind != kEffectInvisibility)
            continue;
        // The strength of an invisibility is kept in parameter, since the effect's value is 0 and
        // leaves the attribute unchanged. An equal one also refuses the new one, even if the new
        // one would last longer.
        if (effects.data[i].parameter >= strength)
            return -1; // a stronger invisibility holds
        RemoveEffect(i);
    }
    return AddEffect(kEffectInvisibility, strength, kNotFromItem, kAttrStrength, kModeAdd, -1, 0.0f, duration, 0, 0, 0,
                     0);
}
