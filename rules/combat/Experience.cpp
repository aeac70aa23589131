// Experience: the points each character level needs, sharing the points of
// a kill or a grant among the players' parties, level gains and the points
// party members spend at once.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/StrUtil.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "rules/combat/Combat.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/level/Level.h"

using namespace combat;

namespace {

// Characters stop at this level, and ExperienceFor answers anything above it with the largest
// 32-bit value, which the callers treat as "no further level".
constexpr int kLevelCap = 100;
constexpr int kPointsPerLevel = 4;
constexpr int kDeathmatch = 2;
constexpr uint32_t kPlayerExperienceChanged = 8;
constexpr uint32_t kPlayerLevelGained = 16;
constexpr int kSuccessColour = 3;
constexpr int kNewLevelColour = 4;
constexpr int kPointsColour = 7;

// The points needed are (3 * level) to the power 2.6, cut to a whole number and rounded up to a
// multiple of ten. Level 2 gives 6^2.6 = 105.49, cut to 105 and rounded up to 110. Levels below 2
// cost nothing.
uint32_t ExperienceFor(int characterLevel)
{
    if (characterLevel > kLevelCap)
        return 0xFFFFFFFFu;
    if (characterLevel < 2)
        return 0;
    const float v = float(std::pow(double(3 * characterLevel), double(2.6f)));
    const uint32_t whole = uint32_t(v);
    return (whole + 9) / 10 * 10;
}

// The first index whose running sum of weights reaches the target.
template <typename T>
int PickWeighted(const std::vector<T>& weights, T target)
{
    T running = 0;
    for (size_t k = 0; k < weights.size(); ++k) {
        running += weights[k];
        if (running >= target)
            return int(k);
    }
    // Rounding in a float sum can leave the running total just short of the target, so the last
    // index is the fallback. An empty list would give -1, so callers must pass at least one
    // weight.
    return int(weights.size()) - 1;
}

} // namespace

int RulesEngine::GetExperienceForLevel(int levelSlot, int being, int characterLevel)
{
    // Two negative values are requests rather than levels: -1 asks for the level after the being's
    // present one and -2 for the level cap. Other values are used as they stand, without looking
    // up the being.
    if (characterLevel == -1) {
        Being* self = FindBeing(levelSlot, being);
        if (self == nullptr)
            return 0;
        characterLevel = self->attribs.level + 1;
    } else if (characterLevel == -2) {
        characterLevel = kLevelCap;
    }
    return int(ExperienceFor(characterLevel));
}

// With a victim of 0 or more the points come from the dead being and the amount is ignored; with a
// negative victim the amount is granted as it is. Each eligible being receives its own full gain,
// not a fraction of a shared pot.
void RulesEngine::AwardExperience(int levelSlot, int killer, int victim, int amount)
{
    Level* level = FindLevel(levelSlot);
    if (level == nullptr || _session == nullptr)
        return;
    Being* dead = victim >= 0 ? FindBeing(levelSlot, victim) : nullptr;
    if (victim >= 0 && dead == nullptr)
        return;
    int64_t base = dead != nullptr ? dead->attribs.ExperienceGain : amount;
    if (dead != nullptr) {
        const int local = _session->GetLocalPlayerSlot();
        const PlayerSlot* player = _session->GetPlayer(local);
        Level* own = player != nullptr ? FindLevel(player->levelSlot) : nullptr;
        Being* character = own != nullptr ? own->GetBeing(local) : nullptr;
        // The reduction is measured from the local player's character and then applies to everyone
        // who gains. A level 10 character and a level 7 victim give d = 3, so 300 points become
        // 100. An equal or stronger victim leaves the base whole, which also keeps the divisor
        // above zero.
        const int d = character != nullptr ? character->attribs.level - dead->attribs.level : 0;
        if (d > 0)
            base /= d;
    }

    const int first = _session->GetWorldMode() == kDeathmatch ? kRulesPlayerSlots : 0;
    for (int i = first; i < Level::kBeingSlots; ++i) {
        Being* b = level->GetBeing(i);
        // Receivers must be alive, belong to a party led from a player slot and not be hostile to
        // the killer.
        if (b == nullptr || b->health <= 0 || b->partyLeader >= kRulesPlayerSlots || IsHostile(levelSlot, killer, i))
            continue;
        int64_t gain = base;
        if (dead != nullptr)
            gain = b->GetAttribute(kExperiencePercent) * base / 100;
        if (gain == 0)
            continue;
        const uint32_t next = ExperienceFor(b->attribs.level + 1);
        const uint32_t old = uint32_t(b->attribs.experience);
        // At the cap there is no next threshold, so the sum is thrown away and the points stay at
        // the cap's threshold, or at the old value if that is higher.
        uint32_t experience = old + uint32_t(gain);
        if (next == 0xFFFFFFFFu)
            experience = std::max(ExperienceFor(b->attribs.level), old);
        b->attribs.experience = int32_t(experience);
        PlayerSlot* player = i < kRulesPlayerSlots ? _session->GetPlayer(i) : nullptr;
        if (i < kRulesPlayerSlots && experience != old) {
            MessageToPlayer(i, kSuccessColour, "GainedXExp", {int(experience - old)});
            if (player != nullptr)
                player->flags |= kPlayerExperienceChanged;
        }
        if (experience < next)
            continue;
        // One large gain can carry a being over several levels, and each of them brings its own
        // attribute and ability points.
        while (ExperienceFor(b->attribs.level + 1) <= experience && b->attribs.level < kLevelCap) {
            ++b->attribs.level;
            b->attributePoints += kPointsPerLevel;
            b->abilityPoints += kPointsPerLevel;
        }
        if (ExperienceFor(b->attribs.level + 1) == 0xFFFFFFFFu)
            b->attribs.experience = int32_t(ExperienceFor(b->attribs.level));

        if (i < kRulesPlayerSlots) {
            MessageToPlayer(i, kNewLevelColour, "BeingNextLevel", {int(gain)});
            _session->PlayPlayerSound(i, "UI\\new_level", true);
            if (player != nullptr)
                player->flags |= kPlayerLevelGained;
        } else {
            const char16_t* text = _session->GetLocalizedText("PGroupChar_LevelUp", true);
            char16_t name[kCharNameSize];
            NarrowToWide(name, b->name, kCharNameSize);
            std::u16string line = name;
            line += u" - ";
            line += text != nullptr ? text : u"";
            ShowConsoleMessage(b->partyLeader, kPointsColour, line.c_str());
            // Party members that are not player characters have their points spent here at once.
            // The maxima used for the refill below are read after that, so they see the raised
            // attributes.
            SpendLevelPoints(*b);
        }
        _session->ShowFloatingText(*level, i, "BeingNextLevel");
        b->ChangeStamina(b->GetAttribute(kMaxStamina) - b->stamina, true);
        b->ChangeMana(b->GetAttribute(kMaxMana) - b->mana, true);
        DamageBeing(levelSlot, i, -1, b->GetAttribute(kMaxHealth) - b->health, 0, 0);
    }
}

// Hands out all attribute points, then all ability points, by weighted random draws. Points that
// cannot be placed stay on the being for a later call.
void RulesEngine::SpendLevelPoints(Being& being)
{
    std::vector<int> chances(kBaseAttributeCount, 0);
    int64_t chanceSum = 0;
    if (being.dialog != nullptr)
        for (int k = 0; k < kBaseAttributeCount; ++k) {
            char name[40];
            // The being's dialogue can steer its growth through these variables, and one that is
            // missing counts as chance 0. If the sum stays at 0, the draw below favours low
            // attributes instead.
            snprintf(name, sizeof name, "AttribIncProbability_%d", k);
            int value = 0;
            if (GetDialogueVariable(being, name, &value))
                chances[size_t(k)] = value;
            chanceSum += chances[size_t(k)];
        }
    for (; being.attributePoints > 0; --being.attributePoints) {
        int chosen = -1;
        if (chanceSum > 0) {
            std::vector<int64_t> weights(chances.begin(), chances.end());
            // The added 1 makes the target start at 1, so an attribute with chance 0 cannot be
            // drawn. With chances 30 and 70, targets 1 to 30 pick the first and 31 to 100 the
            // second.
            chosen = PickWeighted<int64_t>(weights, int64_t(GameRand()) * chanceSum / (GAME_RAND_MAX + 1) + 1);
        } else {
            const int m = *std::min_element(being.attribs.atts, being.attribs.atts + kBaseAttributeCount);
            std::vector<float> weights;
            float sum = 0;
            for (int k = 0; k < kBaseAttributeCount; ++k) {
                // The lowest attribute weighs 1 and one that is three points higher weighs 1/4, so
                // growth tends to even the attributes out. Minimum and weights are worked out anew
                // for each point because the last one changed them.
                weights.push_back(1.0f / float(being.attribs.atts[k] - m + 1));
                sum += weights.back();
            }
            if (!(sum > 0))
                break;
            chosen = PickWeighted<float>(weights, float(GameRand()) / 32767.0f * sum);
        }
        ++being.attribs.atts[chosen];
    }
    for (; being.abilityPoints > 0; --being.abilityPoints) {
        std::vector<int> skills, levels;
        for (int skill = kFirstSkillId; skill <= kLastSkillId; ++skill)
            if (being.GetSkillRank(skill) > 0) {
                skills.push_back(skill);
                levels.push_back(being.GetAttribute(skill));
            }
        // A being without a ranked skill has nowhere to put ability points. Leaving the loop here
        // keeps them, as the decrement is skipped.
        if (skills.empty())
            break;
        const int m = *std::min_element(levels.begin(), levels.end());
        std::vector<float> weights;
        float sum = 0;
        for (int level : levels) {
            weights.push_back(1.0f / float(level - m + 1));
            sum += weights.back();
        }
        being.AddSkillPoints(skills[size_t(PickWeighted<float>(weights, float(GameRand()) / 32767.0f * sum))], 1);
    }
}
