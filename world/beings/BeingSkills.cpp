// The skills that must be activated: activation, deactivation and the
// discovery of a sneaking being.
//
// An active skill's entry holds state 2 (Discreetness: 1 while it starts),
// its activation time and its end time (kNever: none). Effects a skill makes
// carry its id as their source skill and end with it.
#include <algorithm>

#include "platform/core/Random.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/chartypes/CharType.h"

namespace {

// Not zero, so ActivateSkill refuses a second start, yet different from the active state that its
// loop over the other skills looks for.
constexpr uint8_t kSkillStateStarting = 1;

// Mouse modes of the skills that aim with the cursor.
constexpr int kMouseEstimation = 20;
constexpr int kMouseDivineStrike = 21;
constexpr int kMouseSteal = 22;
constexpr int kMouseThieving = 23;

// Scales the random number to 1..100. As the roll is never 0, a chance of 0 never succeeds.
int PercentRoll() { return GameRand() * 100 / (GAME_RAND_MAX + 1) + 1; }

} // namespace

bool Being::IsLocalPlayerBeing() { return _links->session->GetLocalPlayerBeing() == this; }

// Adds an effect with zero amounts that carries the skill's animation. Returns its index, or -1
// when no effect could be added.
int Being::AddMarkerEffect(int skill, int attribute, const char* npBackAnimation)
{
    const int index = AddEffect(kEffectGeneral, 0, kNotFromItem, attribute, kModeAdd, -1, 0.0f, kNever, 0, 0, 0, 0);
    if (index < 0)
        return -1;
    // DeactivateSkill finds the effect by this id; without it the marker would outlive the skill.
    effects.data[index].sourceSkill = static_cast<uint8_t>(skill);
    AttachEffectAnimations(index, 129, nullptr, npBackAnimation, 0);
    return index;
}

// Marks the skill active first, then lets its case charge the cost, set an end time or call it
// off. Returns 1 when the activation succeeded, 0 when it was refused or failed.
uint8_t Being::ActivateSkill(int skill)
{
    if (!IsSkillId(skill))
        return 0;
    CharSkillEntry& entry = attribs.skills[skill - kFirstSkillId];
    // Thieving that is already on is ended first, so it passes the state check below and starts
    // anew; other skills that are on are refused.
    if (skill == kSkillThieving && entry.state == kSkillStateActive)
        DeactivateSkill(kSkillThieving);
    if (!IsActivatedSkill(skill) || entry.state != 0)
        return 0;
    const int rank = GetSkillRank(skill);
    if (rank <= 0)
        return 0;

    // Only Defence stays on beside another activated skill.
    for (int other = kFirstSkillId; other <= kSkillMagicalStrike; ++other)
        if (other != skill && other != kSkillDefence &&
            attribs.skills[other - kFirstSkillId].state == kSkillStateActive)
            DeactivateSkill(other);
    // The other skills have ended by now, even if the cost of this one turns out to be too high.
    const int64_t now = Now();
    entry.activationTime = now;
    entry.state = kSkillStateActive;
    entry.endTime = kNever;

    BeingSession& session = *_links->session;
    const int level = GetAttribute(skill);
    bool goesOn = true;
    switch (skill) {
    case kSkillManaRestore: {
        const int current = stamina;
        // From rank 2 each level above 5 lowers the share of stamina spent by 3 points: level 10
        // pays 65 percent, so 65 of 100 stamina.
        const int share = rank >= 2 ? std::max(1, 80 - 3 * std::max(0, level - 5)) : 80;
        const int cost = static_cast<int>(int64_t(current) * share / 100);
        goesOn = cost > 0 && ChangeStamina(-cost, true);
        if (goesOn) {
            if (IsPlayerControlled())
                session.PlayPlayerSound(playerSlot, "UI\\skill_obnova", false);
            // The gain is reckoned from 80 percent of the stamina held before payment, so a
            // cheaper cost does not shrink it. Level 10 with 100 stamina: 55 * 80 / 100 = 44 mana.
            int64_t gain = (3 * int64_t(level) + 25) * (int64_t(current) * 80 / 100) / 100;
            if (rank >= 3)
                gain += 2 * std::max(0, level - 10);
            const int64_t base = rank == 4 ? 80 - 7 * std::max(0, level - 15) : 80;
            if (gain > 0) {
                // The gain is spread over 100 * base: 8000 / 44 gives an interval of 181. The
                // check above prevents a division by zero, and the lower limit of 1 keeps a large
                // gain from making the interval zero.
                AddEffect(kEffectGeneral, 0, kNotFromItem, kAttrMana, kModeAdd, -1, 0.0f, 100 * base + 1, 1,
                          std::max<int64_t>(1, 100 * base / gain), kNever, 0);
                AddVisualEffect("graphics\\skills\\dovednosti-retrieve-mana-front.ani",
                                "graphics\\skills\\dovednosti-retrieve-mana-back.ANI", 0, kEffectGeneral);
            }
        }
        // The skill is spent at once, whether or not it worked, so its entry is free for the next
        // use.
        DeactivateSkill(kSkillManaRestore);
        break;
    }
    case kSkillInsight:
        AddMarkerEffect(kSkillInsight, kAttrStrength, "graphics\\skills\\dovednosti-vhled.ANI");
        if (IsPlayerControlled())
            session.PlayPlayerSound(playerSlot, "UI\\skill_vhled", false);
        // Level 10 at rank 2 lasts 10000 + 10000 + 5000 ms, which is 25 seconds.
        entry.endTime = now + 1000 * int64_t(level) + 5000 * rank + 5000;
        break;
    case kSkillEstimation:
        if (IsLocalPlayerBeing() && session.GetMouseMode() != kMouseEstimation)
            session.SetMouseMode(kMouseEstimation);
        break;
    // The aiming skills charge nothing here and keep kNever as their end time; only the local
    // player's cursor changes.
    case kSkillDivineStrike:
        if (IsLocalPlayerBeing()) {
            session.PlayPlayerSound(playerSlot, "UI\\skill_uder", false);
            session.SetMouseMode(kMouseDivineStrike);
        }
        break;
    case kSkillDefence:
        AddMarkerEffect(kSkillDefence, kAttrHealth, "graphics\\skills\\dovednosti-obrana.ANI");
        entry.endTime = now + 1000 * int64_t(level) + 5000 * rank + 5000;
        break;
    case kSkillDiscreetness: {
        const int cost = std::max(1, rank <= 2 ? 25 - std::max(0, level - 5) : 25);
        // With false the call only asks whether the stamina is there; the call with true below
        // takes it.
        if (!ChangeStamina(-cost, false)) {
            if (IsLocalPlayerBeing())
                Message("NotEnoughStamina", 1);
            DeactivateSkill(kSkillDiscreetness);
            goesOn = false;
            break;
        }
        // Paid before the search for observers, so the stamina is gone even when one of them stops
        // the skill.
        ChangeStamina(-cost, true);
        // A hostile being that has noticed this one may stop it.
        for (int i = 0; i < kBeingSlots && goesOn; ++i) {
            Being* other = session.GetBeing(levelSlot, i);
            if (other == nullptr || other == this || !other->CanBeAffected())
                continue;
            if (!_links->rules->IsHostile(*other, *this) || !_links->rules->HasNoticed(*other, *this))
                continue;
            // Below rank 3 one such observer is enough. From rank 3 the being rolls against each
            // in turn until one roll fails: at level 14 a roll up to 36 passes, at level 10 none
            // does.
            if (rank < 3 || PercentRoll() > 9 * std::max(0, level - 10))
                goesOn = false;
        }
        if (goesOn) {
            entry.state = kSkillStateStarting;
            entry.endTime = now + 1000 * int64_t(level) + 10000 * rank + 10000;
        }
        break;
    }
    case kSkillSteal:
        if (IsLocalPlayerBeing())
            session.SetMouseMode(kMouseSteal);
        break;
    case kSkillThieving:
        if (IsLocalPlayerBeing())
            session.SetMouseMode(kMouseThieving);
        break;
    case kSkillMagicalStrike: {
        int cost = 5 * level;
        // Rank 4 takes off 10 percent per level above 15: level 18 pays 70 percent of 90, which is
        // 63. From level 25 the result is zero or less, and the limit below makes it 1.
        if (rank == 4)
            cost = (100 - 10 * std::max(0, level - 15)) * 5 * level / 100;
        cost = std::max(1, cost);
        // The same cost is due from both pools. Both are asked before either is charged, so a lack
        // of one leaves the other untouched.
        const bool manaEnough = ChangeMana(-cost, false);
        if (manaEnough && ChangeStamina(-cost, false)) {
            ChangeMana(-cost, true);
            ChangeStamina(-cost, true);
            // From rank 3 each level above 10 adds a minute: level 14 gives 9 minutes.
            const int minutes = 5 + (rank >= 3 ? std::max(0, level - 10) : 0);
            entry.endTime = now + 60000 * int64_t(minutes);
            AddMarkerEffect(kSkillMagicalStrike, kAttrStrength, "graphics\\skills\\dovednosti-magical_strike.ANI");
        } else {
            DeactivateSkill(kSkillMagicalStrike);
            // When both pools are short, mana is the one named.
            Message(manaEnough ? "NotEnoughStamina" : "NotEnoughMana", 1);
            goesOn = false;
        }
        break;
    }
    default:
        break;
    }
    // A successful Mana Restore passes here too, although its entry is already cleared, and so
    // still gets its sound.
    if (!goesOn)
        return 0;

    // The skill's own sound for its player.
    if (IsPlayerControlled() && charType != nullptr && gfx != nullptr) {
        const std::string sound = _links->gfx->GetAbilitySound(*charType, skill);
        if (!sound.empty()) {
            int x = 0;
            int y = 0;
            gfx->GetCentre(&x, &y);
            _links->rules->PlaySoundForPlayer(playerSlot, sound.c_str(), x, y, IsLocalPlayerBeing() ? 2 : 3);
        }
    }
    return 1;
}

// Clears the skill's entry, removes the effects that carry its id and gives the local player's
// cursor back.
void Being::DeactivateSkill(int skill)
{
    if (!IsActivatedSkill(skill))
        return;
    CharSkillEntry& entry = attribs.skills[skill - kFirstSkillId];
    entry.activationTime = 0;
    entry.state = 0;
    entry.endTime = kNever;
    // Runs from the end so that a removal does not shift entries still to be visited. The count is
    // checked again in case RemoveEffect took out more than one.
    for (int i = GetEffectCount() - 1; i >= 0; --i)
        if (i < GetEffectCount() && effects.data[i].sourceSkill == skill)
            RemoveEffect(i);
    if (IsLocalPlayerBeing()) {
        const int mode = _links->session->GetMouseMode();
        // The cursor is reset only while it is still in this skill's own mode, so a mode chosen
        // since then stays.
        if ((skill == kSkillDivineStrike && mode == kMouseDivineStrike) ||
            (skill == kSkillSteal && mode == kMouseSteal) || (skill == kSkillThieving && mode == kMouseThieving))
            _links->session->SetMouseMode(0);
    }
}

// Ends Discreetness unless a rank 4 being passes a roll.
void Being::OnDiscreetDiscovered()
{
    if (!IsSkillActive(kSkillDiscreetness))
        return;
    if (GetSkillRank(kSkillDiscreetness) == 4) {
        const int roll = PercentRoll();
        // Each level above 15 adds 9 percent: level 20 stays hidden on a roll up to 45, level 15
        // never does.
        if (roll <= 9 * std::max(0, GetAttribute(kSkillDiscreetness) - 15))
            return; // stays hidden
    }
    DeactivateSkill(kSkillDiscreetness);
    if (IsLocalPlayerBeing())
        Message("Discreet_Discovered", 1);
}
