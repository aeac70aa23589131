// Potions: the ingredients of a potion and what their mixture does.
#include "rules/magic/Potions.h"

#include <algorithm>
#include <string>

#include "foundation/LocalizedTexts.h"
#include "platform/core/Random.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "world/beings/Being.h"
#include "world/items/ItemDatabase.h"

namespace {

constexpr int kSkillAlchemy = 85;
// Set in the player's flags when a potion has changed a base attribute for good.
constexpr uint32_t kAttributesChanged = 0x10;

// Takes strength from each effect of the kind; an effect whose value the
// strength outweighs is removed. `lowers` is for values that count upward.
void Weaken(Being& being, int kind, int strength, int attribute = -1, bool lowers = false)
{
    // Runs backwards so that a removal does not disturb the indices still to come. An attribute of
    // -1 matches any. Harmful values are normally negative: -12 weakened by 5 becomes -7, and a
    // strength of 12 or more removes the effect.
    for (int i = being.GetEffectCount() - 1; i >= 0; --i) {
        BeingEffect& e = being.GetEffect(i);
        if (e.kind != kind || (attribute >= 0 && e.attribute != attribute))
            continue;
        if (lowers ? float(strength) >= e.value : float(strength) >= -e.value)
            being.RemoveEffect(i);
        else
            e.value += lowers ? -float(strength) : float(strength);
    }
}

// A bonus by a pair or triple of ingredients: the attribute and the
// multiple of the strength.
struct Bonus {
    // A c of 0 marks a pair; Matches then leaves it out of the test.
    int a, b, c;
    int attribute;
    float factor;
};

// A pair of 240 and 241 at strength 6 raises attribute 22 by 3 * 6 = 18.
const Bonus kPairs[] = {
    {240, 241, 0, 22, 3}, {240, 242, 0, 10, 4}, {240, 243, 0, 16, 5}, {240, 244, 0, 41, 0.1f},
    {241, 242, 0, 12, 4}, {241, 243, 0, 80, 4}, {241, 244, 0, 24, 3}, {242, 243, 0, 9, 4},
    {242, 244, 0, 11, 4}, {243, 244, 0, 42, 4},
};
// Six of the ten triples that 240 to 244 can form. The other four (240 and 244 with 242 or 243,
// 241 with 242 and 244, and 242 with 243 and 244) have branches of their own in
// ApplyPotionMixture.
const Bonus kTriples[] = {
    {240, 241, 242, 8, 3}, {240, 241, 243, 39, 2}, {240, 241, 244, 38, 2}, {240, 242, 243, 15, 5},
    {241, 242, 243, 13, 2}, {241, 243, 244, kAttrActivatedSkills, 1},
};

bool Matches(const PotionMixture& mix, const Bonus& bonus)
{
    return mix.Has(bonus.a) && mix.Has(bonus.b) && (bonus.c == 0 || mix.Has(bonus.c));
}

bool Restore(RulesEngine& rules, Being& being, const PotionMixture& mix, int alchemy)
{
    // Expects 245, 246 or 247 in the mixture, and 245 wins over 246, as in the caller. A false
    // result means that this mixture does not restore, and the caller then tries its cures.
    const int h = mix.strength;
    int attribute = -1, maximum = 0;
    if (mix.Has(245)) {
        attribute = kAttrHealth;
        maximum = kAttrMaxHealth;
    } else if (mix.Has(246)) {
        attribute = kAttrMana;
        maximum = kAttrMaxMana;
    } else {
        attribute = kAttrStamina;
        maximum = kAttrMaxStamina;
    }
    const bool healthOrMana = attribute != kAttrStamina;
    // Restoring needs the ingredient alone, or together with 244, or, for health and mana only,
    // with 240.
    if (!(mix.count == 1 || mix.Has(244) || (healthOrMana && mix.Has(240))))
        return false;
    // With a maximum of 100 and strength 3 this is 100 * 80 / 100 = 80 points; ingredient 240 adds
    // another 30.
    int64_t amount = int64_t(being.GetAttribute(maximum)) * (10 * h + 50) / 100;
    if (healthOrMana && mix.Has(240))
        amount += 10 * h;
    // Strength and skill shorten the time, and 244 shortens it further. At strength 3 and alchemy
    // 10 the total is 1600, leaving 1900 of 3500; with 244 the limit is 2300 and 700 are left.
    const int64_t total = 200 * int64_t(h) + 100 * int64_t(alchemy);
    const int64_t limit = mix.Has(244) ? 3500 - 400 * int64_t(h) : 3500;
    // The duration never falls below the amount, which keeps the tick period at 1 or more. One
    // point is restored per tick: 110 points in 1900 give a period of 17.
    int64_t duration = amount;
    if (limit >= total + amount)
        duration = limit - total;
    // Nothing to restore gives no ticks.
    if (amount > 0)
        being.AddEffect(kEffectGeneral, mix.code, kNotFromItem, attribute, kModeAdd, -1, 0.0f, duration + 1, 1,
                        std::max<int64_t>(duration / amount, 1), kNever, kEffectPotion);
    (void)rules;
    return true;
}

} // namespace

PotionMixture ReadPotionMixture(const ItemRecord& potion)
{
    PotionMixture mix;
    int64_t sum = 0;
    for (const ItemAttribute& entry : potion.attributes) {
        if (entry.id == kAttributeEnd)
            break;
        // Each entry counts, even one outside 240 to 248. Such an entry sets no flag but still
        // shifts the count and the average, and with them the branch that ApplyPotionMixture
        // takes.
        ++mix.count;
        sum += entry.value;
        if (entry.id >= 240 && entry.id <= 248)
            mix.has[entry.id - 240] = true;
    }
    if (mix.count > 0) {
        // The average, rounded down: values 4 and 7 give 11 / 2 = 5.
        mix.strength = uint8_t(sum / mix.count);
        // Holds the average in twelfths in the low 24 bits and the count in the top byte. For 4
        // and 7 that is 66 with a count of 2. Twelfths stay exact for up to four ingredients;
        // readers mask off the count and divide by 12 to get the strength back.
        mix.code = int32_t((uint32_t(sum * 12 / mix.count) & 0xFFFFFFu) | (uint32_t(mix.count) << 24));
    }
    return mix;
}

bool ApplyPotionMixture(RulesEngine& rules, int levelSlot, Being& being, const ItemRecord& potion)
{
    const PotionMixture mix = ReadPotionMixture(potion);
    if (mix.count == 0)
        return false;
    const int h = mix.strength;
    const int alchemy = std::max(being.GetAttribute(kSkillAlchemy), 0);
    // A plain bonus without ticks; AddPotionEffect works out how long it lasts.
    auto bonus = [&](int attribute, float value) { rules.AddPotionEffect(being, mix.code, attribute, 0, value, 0, 0, 0); };

    // These three ingredients are looked at before the count, so the branches by count below never
    // see them.
    if (mix.Has(245) || mix.Has(246) || mix.Has(247)) {
        // The cures run only if Restore declined. Within one group they are independent, so a
        // mixture with several curing ingredients applies each of them.
        if (!Restore(rules, being, mix, alchemy)) {
            if (mix.Has(245)) {
                // Cures by health potions.
                if (mix.Has(241))
                    for (int i = being.GetEffectCount() - 1; i >= 0; --i)
                        if (being.GetEffect(i).kind == kEffectPoison)
                            being.AdjustPoisonPeriod(i, 100 * int64_t(h));
                if (mix.Has(242))
                    for (int i = being.GetEffectCount() - 1; i >= 0; --i) {
                        // The top byte of the parameter is compared with five times the strength:
                        // strength 4 cures up to 20. The unsigned cast keeps the shift from
                        // dragging the sign along.
                        const BeingEffect& e = being.GetEffect(i);
                        if (e.kind == kEffectDisease && int(uint32_t(e.parameter) >> 24) <= 5 * h)
                            being.RemoveEffect(i);
                    }
                if (mix.Has(243))
                    Weaken(being, kEffectInsanity, 5 * h);
            } else if (mix.Has(246)) {
                if (mix.Has(241))
                    for (int i = 0; i < being.GetEffectCount(); ++i) {
                        BeingEffect& e = being.GetEffect(i);
                        // Paralysis ends 5000 sooner per point of strength. One without an end is
                        // left alone, since subtracting from kNever would turn it into an ordinary
                        // end time.
                        if (e.kind == kEffectParalysis && e.endTime != kNever)
                            e.endTime -= 5000 * int64_t(h);
                    }
                if (mix.Has(242))
                    Weaken(being, kEffectCurse, 5 * h);
                if (mix.Has(243)) {
                    // Fuzziness of attribute 22 is weakened five times as much as the rest:
                    // strength 4 takes 20 here but only 4 in the loop below, which skips attribute
                    // 22 for that reason.
                    Weaken(being, kEffectFuzziness, 5 * h, 22);
                    for (int i = being.GetEffectCount() - 1; i >= 0; --i) {
                        BeingEffect& e = being.GetEffect(i);
                        if (e.kind != kEffectFuzziness || e.attribute == 22)
                            continue;
                        if (float(h) >= -e.value)
                            being.RemoveEffect(i);
                        else
                            e.value += float(h);
                    }
                }
            } else {
                if (mix.Has(240))
                    for (int i = being.GetEffectCount() - 1; i >= 0; --i) {
                        BeingEffect& e = being.GetEffect(i);
                        if (e.kind != kEffectFear)
                            continue;
                        // Fear counts upward in its parameter: strength 3 lowers 20 to 5, and
                        // strength 4 removes it.
                        if (5 * h < e.parameter)
                            e.parameter -= 5 * h;
                        else
                            being.RemoveEffect(i);
                    }
                // With a maximum of 80 and strength 3 this is 80 * 3 / 10 + 30 = 54 mana.
                if (mix.Has(241))
                    being.ChangeMana(being.GetAttribute(kAttrMaxMana) * h / 10 + 10 * h, true);
                if (mix.Has(242)) {
                    for (int i = being.GetEffectCount() - 1; i >= 0; --i) {
                        BeingEffect& e = being.GetEffect(i);
                        if (e.kind != kEffectDrunkenness)
                            continue;
                        // Drunkenness raises attribute 0 and lowers the others, so the value is
                        // moved towards zero from whichever side it lies on.
                        const bool lowers = e.attribute == 0;
                        if (lowers ? float(5 * h) >= e.value : float(5 * h) >= -e.value)
                            being.RemoveEffect(i);
                        else
                            e.value += lowers ? -float(5 * h) : float(5 * h);
                    }
                }
                // Blindness is removed whole or not at all; one stronger than five times the
                // strength is not reduced.
                if (mix.Has(243))
                    for (int i = being.GetEffectCount() - 1; i >= 0; --i)
                        if (being.GetEffect(i).kind == kEffectBlindness && being.GetEffect(i).parameter <= 5 * h)
                            being.RemoveEffect(i);
            }
        }
    } else if (mix.count == 1) {
        // Stays 0 for an ingredient outside the known range, which ends in the false below.
        int id = 0;
        for (int i = 240; i <= 248; ++i)
            if (mix.Has(i))
                id = i;
        if (id >= 240 && id <= 244) {
            // Ingredients 240 to 244 map directly onto attributes 0 to 4.
            bonus(id - 240, float(h));
        } else if (id == 248) {
            // Removes the effects of other potions up to twice this one's strength. The parameter
            // is the code from ReadPotionMixture, so a low part of 66 means strength 5 and needs a
            // strength of at least 3 here.
            for (int i = being.GetEffectCount() - 1; i >= 0; --i) {
                const BeingEffect& e = being.GetEffect(i);
                if ((e.flags & kEffectPotion) != 0 && e.sourceSlot == kNotFromItem &&
                    (e.parameter & 0xFFFFFF) / 12 <= 2 * h)
                    being.RemoveEffect(i);
            }
        } else {
            return false;
        }
    } else if (mix.count == 2) {
        // A pair without a row has no effect, but the potion still counts as drunk.
        for (const Bonus& b : kPairs)
            if (Matches(mix, b)) {
                bonus(b.attribute, b.factor * float(h));
                break;
            }
    } else if (mix.count == 3) {
        bool done = false;
        for (const Bonus& b : kTriples)
            if (Matches(mix, b)) {
                bonus(b.attribute, b.factor * float(h));
                done = true;
                break;
            }
        const bool regenerates = mix.Has(244) && mix.Has(240) && (mix.Has(242) || mix.Has(243));
        // Regenerates one point per tick, health with 242 and mana with 243. Strength 5 gives a
        // period of 5000 / 10 = 500.
        if (!done && regenerates) {
            // A strength of 0 gives no ticks.
            if (h > 0)
                rules.AddPotionEffect(being, mix.code, mix.Has(242) ? kAttrHealth : kAttrMana, 0, 0.0f, 1,
                                      5000 / (2 * h), 0);
        } else if (!done && mix.Has(241) && mix.Has(242) && mix.Has(244)) {
            // Each paralysis effect gets its own roll from 1 to 100 against five times the
            // strength, so strength 20 removes them for certain.
            for (int i = being.GetEffectCount() - 1; i >= 0; --i)
                if (being.GetEffect(i).kind == kEffectParalysis && GameRand() * 100 / 32768 + 1 <= 5 * h)
                    being.RemoveEffect(i);
        } else if (!done && mix.Has(242) && mix.Has(243) && mix.Has(244)) {
            for (int attribute : {9, 10, 12, 11})
                bonus(attribute, float(2 * h));
        }
    } else if (mix.count == 4) {
        // The one base ingredient that is absent chooses the attribute.
        int attribute = -1;
        if (!mix.Has(244))
            attribute = kAttrStrength;
        else if (!mix.Has(243))
            attribute = kAttrConstitution;
        else if (!mix.Has(242))
            attribute = kAttrSpeed;
        else if (!mix.Has(241))
            attribute = kAttrIntelligence;
        else if (!mix.Has(240))
            attribute = kAttrDexterity;
        // Only the five base ingredients make a permanent point.
        const int base = mix.Has(240) + mix.Has(241) + mix.Has(242) + mix.Has(243) + mix.Has(244);
        // Fewer than four base ingredients means that a foreign or repeated one filled the count;
        // such a mixture changes nothing.
        if (attribute >= 0 && base == 4) {
            // Written into the base attributes rather than added as an effect, so it does not run
            // out.
            ++being.attribs.atts[attribute];
            if (being.IsPlayerControlled())
                if (PlayerSlot* player = rules.GetSession()->GetPlayer(being.playerSlot))
                    player->flags |= kAttributesChanged;
        }
    } else {
        return false;
    }

    RulesSession* session = rules.GetSession();
    const int local = session != nullptr ? session->GetLocalPlayerSlot() : -1;
    // Reached only if the mixture was accepted. The message and sound go to the local player
    // alone, and only for a being whose party that player leads.
    if (session != nullptr && local >= 0 && being.partyLeader == local) {
        // The name starts the line: its first letter goes through the
        // texts' character map ("good potion" -> "Good potion").
        std::u16string name;
        if (ItemDatabase* items = session->GetItemDatabase()) {
            items->GetItemName(name, &potion);
            if (LocalizedTexts* texts = items->GetLinks().texts; texts != nullptr && !name.empty())
                name[0] = texts->MapChar(name[0]);
        }
        rules.MessageToPlayer(local, 0, "Lang_PotionXDrank", {name.c_str()});
        session->PlayPlayerSound(local, "UI\\UseItem_Potion", false);
    }
    (void)levelSlot;
    // True means the potion was drunk, even if no combination matched.
    return true;
}

bool RulesEngine::DrinkPotion(int levelSlot, int being, const ItemRecord& potion)
{
    Being* self = FindBeing(levelSlot, being);
    if (self == nullptr)
        return false;
    const char* reason = nullptr;
    // A refusal is explained only to a player who controls the being, and only if a reason was
    // given.
    if (!CanUseItem(levelSlot, being, potion, &reason)) {
        if (self->IsPlayerControlled() && reason != nullptr)
            MessageToPlayer(self->playerSlot, 1, reason);
        return false;
    }
    return ApplyPotionMixture(*this, levelSlot, *self, potion);
}

void RulesEngine::AddPotionEffect(Being& being, int code, int attribute, int mode, float value, int tickAmount,
                                  int64_t tickPeriod, int64_t finalLimit)
{
    // Drops the ingredient count from the top byte and turns twelfths back into whole strength.
    const int64_t strength = (code & 0xFFFFFF) / 12;
    // Strength 5 with a constitution of 20 gives (5 + 10) * 60000 = 900000. From rank 3 the
    // alchemy attribute adds 4 percent per point, so 25 doubles it.
    int64_t duration = (strength + being.GetAttribute(kAttrConstitution) / 2) * 60000;
    if (being.GetSkillRank(kSkillAlchemy) >= 3)
        duration = duration * (4 * int64_t(being.GetAttribute(kSkillAlchemy)) + 100) / 100;
    // For a ticking effect, 0 stands for "no limit given" and becomes kNever; an effect without
    // ticks keeps the 0.
    if (finalLimit == 0 && tickAmount != 0)
        finalLimit = kNever;
    being.AddEffect(1, code, kNotFromItem, attribute, mode, -1, value, duration, tickAmount, tickPeriod, finalLimit,
                    kEffectPotion);
}
