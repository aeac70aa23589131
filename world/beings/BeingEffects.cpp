// The effect list: adding and removing effects, their per-frame ticks and
// ends, their animations, and the regeneration of stamina and mana.
#include <algorithm>
#include <climits>

#include "foundation/GameClock.h"
#include "scene/animation/Animation.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"

namespace {

constexpr int kDamageFlagsOfTicks = 23;
constexpr int kLevelEventEffectEnded = 4;
constexpr int64_t kStaminaStartDelay = 500;     // ms before the first stamina gain
// Divided by maximum stamina times the regeneration rate, this gives the milliseconds per point:
// maximum 50 at rate 100 yields 10000000 / 5000 = 2000 ms.
constexpr int64_t kStaminaIntervalScale = 10000000;
constexpr int64_t kDiscreetnessDrainPeriod = 1000; // ms per stamina point while sneaking
constexpr int kManaRatePeriod = 10000;          // the mana rate counts points per 10 s
constexpr int64_t kAnimationCyclePeriod = 3000; // ms each member of an animation group shows

// now + a duration, kNever for a duration without end.
int64_t EndAfter(int64_t now, int64_t duration)
{
    if (duration == kNever)
        return kNever;
    // A finite end that would reach kNever or overflow stops one short of it, so a very long
    // effect is not mistaken for an endless one.
    if (duration > 0 && now > kNever - duration)
        return kNever - 1;
    return now + duration;
}

// a x b held inside the 64-bit range.
int64_t SaturatingProduct(int64_t a, int64_t b)
{
    int64_t result = 0;
    // On overflow the signs of the factors decide which end of the range the true product lies
    // beyond.
    if (__builtin_mul_overflow(a, b, &result))
        return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
    return result;
}

int64_t SaturatingSum(int64_t a, int64_t b)
{
    int64_t result = 0;
    // A sum can overflow only when both terms have the same sign, so the sign of b alone picks the
    // limit.
    if (__builtin_add_overflow(a, b, &result))
        return b < 0 ? INT64_MIN : INT64_MAX;
    return result;
}

} // namespace

// ---- adding, removing, finding ---------------------------------------------------------------

int Being::AddEffect(int kind, int parameter, int sourceSlot, int attribute, int mode, int sourceBeing, float value,
                     int64_t duration, int tickAmount, int64_t tickPeriod, int64_t tickDuration, uint32_t effectFlags)
{
    // Additions and raise-to effects go to the front and multipliers to the end, the order
    // GetAttribute relies on. An insertion at the front shifts the index of every existing effect
    // by one, so indices kept from before are stale.
    const uint32_t position = mode == kModeMultiply ? effects.count : 0;
    if (!effects.InsertRange(position, 1))
        return -1;
    // UpdateEffects compares this counter before and after a tick to learn whether its position in
    // the list still holds. Code that inserts or removes entries has to raise it.
    ++_effectChanges;
    const int64_t now = Now();
    BeingEffect& e = effects.data[position];
    e = BeingEffect();
    e.flags = effectFlags | kEffectFlagsLowBits;
    e.kind = static_cast<uint8_t>(kind);
    e.parameter = parameter;
    e.sourceSlot = static_cast<uint8_t>(sourceSlot);
    e.sourceBeing = sourceBeing;
    e.attribute = static_cast<uint8_t>(attribute);
    e.mode = static_cast<uint8_t>(mode);
    e.value = value;
    e.endTime = EndAfter(now, duration);
    // A tickEnd of 0 marks an effect without ticks, so a zero amount, period or duration switches
    // them off. Otherwise the first tick falls one full period after now, not at once.
    if (tickAmount == 0 || tickDuration == 0 || tickPeriod == 0)
        e.tickEnd = 0;
    else
        e.tickEnd = EndAfter(now, tickDuration);
    e.tickPeriod = tickPeriod;
    e.tickAmount = tickAmount;
    e.nextTick = SaturatingSum(now, tickPeriod);
    // Has to follow the filling of the entry, since the speed and the other derived values are
    // worked out again from the list.
    NotifyEffectsChanged(kind);
    return static_cast<int>(position);
}

// Brings everything derived from the effect list up to date. The light is recomputed only when
// kind is kEffectLight, so callers have to pass the kind of the effect that came or went.
void Being::NotifyEffectsChanged(int kind)
{
    BeingSession& session = *_links->session;
    const bool local = IsPlayerControlled() && playerSlot == session.GetLocalPlayerSlot();
    if (IsPlayerControlled())
        session.SetPlayerUpdateFlags(playerSlot, 1);
    if (local)
        session.ApplyLocalPlayerEffects();
    UpdateSpeedRatio();
    if (local)
        session.ApplyLocalPlayerEffects();
    if (kind == kEffectLight)
        UpdateLight();
    UpdatePortraits();
}

// An index outside the list also returns true, so the result does not tell whether something was
// removed. Later effects move down by one.
bool Being::RemoveEffect(int index)
{
    if (index < 0 || index >= GetEffectCount())
        return true;
    // The animations go first because the entry holds the pointer to them, and the kind is copied
    // because the entry is gone by the time the notifications need it.
    DetachEffectAnimations(index);
    const int kind = effects.data[index].kind;
    effects.RemoveRange(static_cast<uint32_t>(index), 1);
    ++_effectChanges;
    NotifyEffectsChanged(kind);
    if (kind == kEffectAnnouncedEnd && !_links->session->IsNetworkClient())
        _links->session->AddLevelEvent(levelSlot, kLevelEventEffectEnded, this->index);
    return true;
}

// Swaps the whole list and notifies once, as a light change if either the old or the new list
// holds a light. If the storage cannot grow, the list stays empty and the result is false.
// npEffects must not point into this being's own list, which is emptied before the copy.
bool Being::ReplaceEffects(const BeingEffect* npEffects, int count)
{
    bool light = false;
    for (int i = 0; i < GetEffectCount(); ++i) {
        light = light || effects.data[i].kind == kEffectLight;
        DetachEffectAnimations(i);
    }
    effects.RemoveRange(0, effects.count);
    const bool grown = count <= 0 || effects.Grow(static_cast<uint32_t>(count));
    for (int i = 0; grown && i < count; ++i) {
        BeingEffect& e = effects.data[effects.count++];
        e = npEffects[i];
        // The copied pointer still belongs to the source entry; keeping it would make two lists
        // delete the same animations.
        e.animations = nullptr;
        light = light || e.kind == kEffectLight;
    }
    ++_effectChanges;
    NotifyEffectsChanged(light ? kEffectLight : kEffectGeneral);
    return grown;
}

// Frees the storage without any notification, so speed, light and portraits stay as they were
// until something else updates them.
void Being::ClearEffects()
{
    for (int i = 0; i < GetEffectCount(); ++i)
        DetachEffectAnimations(i);
    effects.Free();
    ++_effectChanges;
}

bool Being::HasEffectKind(int kind) const { return FindEffectKind(kind) >= 0; }

// Passing the last result plus 1 as start walks through all effects of a kind; a negative start
// begins at the front.
int Being::FindEffectKind(int kind, int start) const
{
    for (int i = std::max(0, start); i < GetEffectCount(); ++i)
        if (effects.data[i].kind == kind)
            return i;
    return -1;
}

int Being::FindEffectByAttribute(int attribute) const
{
    for (int i = 0; i < GetEffectCount(); ++i)
        if (effects.data[i].attribute == attribute)
            return i;
    return -1;
}

bool Being::HasSpellEffect(int spellId) const
{
    for (int i = 0; i < GetEffectCount(); ++i)
        if (effects.data[i].sourceSpell == spellId)
            return true;
    return false;
}

void Being::RemoveSpellEffects(int spellId)
{
    // Runs backwards because a removal shifts the later entries down. The repeated count check
    // covers removals that take more than one entry with them.
    for (int i = GetEffectCount() - 1; i >= 0; --i)
        if (i < GetEffectCount() && effects.data[i].sourceSpell == spellId)
            RemoveEffect(i);
}

bool Being::IsEffectHarmful(int index) const
{
    if (index < 0 || index >= GetEffectCount())
        return false;
    const BeingEffect& e = effects.data[index];
    // A multiplier harms below 1, the other modes below 0. The tick amount is not consulted, so an
    // effect with value 0 that drains health by ticks is not reported.
    return e.mode == kModeMultiply ? e.value < 1 : e.value < 0;
}

// ---- the frame step --------------------------------------------------------------------------

bool Being::CanBeAffected()
{
    // While this is false, ticks in UpdateEffects pass without acting and regeneration is skipped.
    return health > 0 && !(gfx != nullptr && gfx->IsInDeathState()) && behaviour.conversationPartner == -1 &&
           playerSlot != kChangingLevel;
}

bool Being::UpdateEffects()
{
    if (_links->session->IsNetworkClient())
        return true;
    const int64_t now = Now();

    // 1. Skills whose time is up.
    for (int s = kFirstSkillId; s <= kLastSkillId; ++s) {
        const CharSkillEntry& entry = attribs.skills[s - kFirstSkillId];
        if (IsActivatedSkill(s) && entry.endTime != kNever && entry.endTime < now)
            DeactivateSkill(s);
    }

    // 2. and 3. Ticks and ends, from the last effect to the first.
    for (int i = GetEffectCount() - 1; i >= 0; --i) {
        if (i >= GetEffectCount())
            continue; // a tick removed effects
        bool listChanged = false;
        BeingEffect* e = &effects.data[i];
        const bool ticks = e->tickPeriod != 0 && e->tickPeriod != kNever && e->tickEnd != 0 && e->nextTick != 0;
        if (ticks) {
            // Catches up on every tick missed since the last frame: with a period of 1000,
            // nextTick at 5000 and now at 7500, it acts for 5000, 6000 and 7000 and leaves
            // nextTick at 8000.
            while (e->nextTick < now && e->nextTick < e->endTime) {
                const int amount = e->tickAmount;
                // The period changes before the next tick is placed: 1000 with a change of -200
                // gives gaps of 800, then 600. Advancing by at least 1 keeps the loop finite once
                // the period has shrunk to zero or below.
                e->tickPeriod = SaturatingSum(e->tickPeriod, e->periodChange);
                e->nextTick = SaturatingSum(e->nextTick, e->tickPeriod > 0 ? e->tickPeriod : 1);
                // The tick is already used up at this point, so a being in a conversation skips it
                // and does not get it later.
                if (!CanBeAffected())
                    continue;
                const uint32_t changes = _effectChanges;
                switch (e->attribute) {
                case kAttrHealth:
                    _links->rules->DamageBeing(*this, e->sourceBeing, amount, e->kind == kEffectGeneral ? e->parameter : 0,
                                               kDamageFlagsOfTicks);
                    break;
                case kAttrStamina: ChangeStamina(amount, true); break;
                case kAttrMana: ChangeMana(amount, true); break;
                // For other attributes a tick alters the modifier itself, which lets a bonus or
                // penalty grow or fade over time as GetAttribute reads it.
                default: e->value += static_cast<float>(amount); break;
                }
                if (changes != _effectChanges) {
                    // The action changed the list (an effect ended, the being died):
                    // this effect's place is no longer known.
                    listChanged = true;
                    break;
                }
            }
            // The pointer e may now refer to another entry or to freed memory, so the end checks
            // are skipped for this pass.
            if (listChanged)
                continue;
            // Stops the ticks for good while the effect itself lives on until endTime.
            if (e->tickEnd < now)
                e->tickEnd = 0;
        }
        bool ended = e->endTime < now;
        // A visual effect is over once each animation it has is marked finished by
        // OnEffectAnimationFinished; a side without an animation counts as finished.
        if (!ended && (e->flags & kEffectVisualOnly)) {
            const EffectAnimations* a = e->animations;
            ended = a == nullptr || ((a->front == nullptr || (a->flags & kAnimFrontFinished)) &&
                                     (a->back == nullptr || (a->flags & kAnimBackFinished)));
        }
        if (ended)
            RemoveEffect(i);
    }

    // 4. Regeneration.
    if (CanBeAffected())
        RegenerateStaminaAndMana();
    return true;
}

void Being::RegenerateStaminaAndMana()
{
    const int64_t now = Now();

    // Stamina: A is the last Discreetness drain, B the last gain.
    const int64_t rate = GetAttribute(kAttrStaminaRegeneration);
    int64_t& lastCheck = staminaCheckTime;
    int64_t& lastGain = staminaGainTime;
    // On the first call both times are set half a second ahead, so that a clock still at its
    // initial value does not count as a huge backlog of stamina.
    if (lastGain <= 1) {
        lastCheck = now + kStaminaStartDelay + 1;
        lastGain = now + kStaminaStartDelay;
    } else if (now > lastGain) {
        lastCheck = now;
        const int64_t divisor = SaturatingProduct(GetAttribute(kAttrMaxStamina), rate);
        // A rate or maximum of zero gives no stamina, and the test also keeps the division below
        // from dividing by zero.
        if (divisor > 0) {
            const int64_t interval = std::max<int64_t>(1, kStaminaIntervalScale / divisor);
            const int64_t behind = now - lastGain;
            if (behind > interval) {
                const int64_t points = behind / interval;
                // While Discreetness is active the points are dropped rather than saved, as the
                // gain time moves on in either case.
                if (!IsSkillActive(kSkillDiscreetness))
                    ChangeStamina(static_cast<int>(std::min<int64_t>(points, INT_MAX)), true);
                lastGain = SaturatingSum(lastGain, SaturatingProduct(behind, points));
            }
        }
    } else if (behaviour.movementFlag != 0 && IsSkillActive(kSkillDiscreetness)) {
        const int64_t behind = now - lastCheck;
        if (behind > kDiscreetnessDrainPeriod) {
            const int64_t points = behind / kDiscreetnessDrainPeriod;
            ChangeStamina(static_cast<int>(-std::min<int64_t>(points, INT_MAX)), true);
            lastCheck = SaturatingSum(lastCheck, SaturatingProduct(behind, points));
        }
    }

    // Mana: rate points per 10 s, negative rates drain.
    const int manaRate = GetAttribute(kAttrManaRegeneration);
    // Resetting the time while the rate is 0 keeps the idle period from being paid out in one go
    // when a rate appears.
    if (manaTime == 0 || manaRate == 0) {
        manaTime = now;
        return;
    }
    const int64_t magnitude = manaRate < 0 ? -int64_t(manaRate) : manaRate;
    const int64_t step = std::max<int64_t>(1, kManaRatePeriod / magnitude);
    // Time advances by whole steps and not to now, so the remainder carries over: rate 4 means a
    // step of 2500 ms, and 6000 ms yield 2 points with 1000 ms left for the next call.
    while (manaTime + step < now) {
        ChangeMana(manaRate > 0 ? 1 : -1, true);
        manaTime += step;
    }
}

// With apply false nothing changes and the result tells whether the being can pay: at stamina 5 a
// delta of -5 is possible and -6 is not. With apply true the change is cut at 0 or the maximum and
// the result is true even if the cost was not fully covered.
bool Being::ChangeStamina(int delta, bool apply)
{
    if (!apply)
        return !(delta < 0 && int64_t(-int64_t(delta)) > stamina);
    const int maximum = GetAttribute(kAttrMaxStamina);
    const int before = stamina;
    if (delta < 0)
        stamina = static_cast<int32_t>(std::max<int64_t>(0, int64_t(stamina) + delta));
    else
        stamina = static_cast<int32_t>(std::min<int64_t>(int64_t(stamina) + delta, maximum));
    // Running out of stamina ends sneaking, whatever caused the loss.
    if (delta < 0 && stamina == 0 && IsSkillActive(kSkillDiscreetness))
        DeactivateSkill(kSkillDiscreetness);
    const int tenth = maximum / 10;
    // Speed is recomputed only when stamina crosses a tenth of its maximum: with a maximum of 50,
    // going from 6 to 5 triggers it and from 5 to 4 does not.
    if ((before > tenth) != (stamina > tenth))
        UpdateSpeedRatio();
    if (index >= 0 && index < kPlayerCharacters)
        _links->session->SetPlayerUpdateFlags(index, 8);
    return true;
}

// Follows the same contract as ChangeStamina, but mana has no influence on speed or on active
// skills.
bool Being::ChangeMana(int delta, bool apply)
{
    if (index >= 0 && index < kPlayerCharacters)
        _links->session->SetPlayerUpdateFlags(index, 8);
    if (!apply)
        return !(delta < 0 && int64_t(-int64_t(delta)) > mana);
    if (delta < 0)
        mana = static_cast<int32_t>(std::max<int64_t>(0, int64_t(mana) + delta));
    else
        mana = static_cast<int32_t>(std::min<int64_t>(int64_t(mana) + delta, GetAttribute(kAttrMaxMana)));
    return true;
}

// ---- animations ------------------------------------------------------------------------------

bool Being::AttachEffectAnimations(int index, uint32_t animFlags, const char* npFront, const char* npBack, int offset)
{
    if (index < 0 || index >= GetEffectCount())
        return false;
    // The old pair is released before the depth search, so it is not leaked and does not count as
    // occupied depth. It is gone even if attaching the new pair fails.
    DetachEffectAnimations(index);
    const bool hasFront = npFront != nullptr && npFront[0] != 0;
    const bool hasBack = npBack != nullptr && npBack[0] != 0;
    if (gfx == nullptr)
        return false;

    // The new pair gets one more than the highest depth in use, or kMinEffectDepth when there is
    // none, so newer effects lie outside older ones on both sides of the figure.
    int depth = kMinEffectDepth - 1;
    for (int i = 0; i < GetEffectCount(); ++i)
        if (effects.data[i].animations != nullptr)
            depth = std::max(depth, effects.data[i].animations->depth);
    ++depth;

    auto* animations = new EffectAnimations;
    animations->frontPath = hasFront ? npFront : "";
    animations->backPath = hasBack ? npBack : "";
    animations->depth = depth;
    animations->flags = animFlags | (hasFront ? 0 : kAnimNoFront) | (hasBack ? 0 : kAnimNoBack);
    // Stored in the effect before anything is created, so that DetachEffectAnimations can clean up
    // a half-built pair when one side fails.
    effects.data[index].animations = animations;

    const int state = (animations->flags & kAnimPlayOnce) ? Animation::PLAY_ONCE : Animation::PLAY_LOOP;
    const int64_t start = GameClock::gameTime;
    auto make = [&](const std::string& path, int attachDepth) -> Animation* {
        Animation* animation = _links->gfx->CreateEffectAnimation(path.c_str());
        if (animation == nullptr)
            return nullptr;
        if (!animation->Play(0, -1, 1, state, start, false))
            animation->Play(0, -1, 1, state, start, true);
        animation->Move(0, offset);
        // Ownership stays here when attaching fails, so the animation is released before null is
        // returned.
        if (!gfx->AttachAnimation(animation, attachDepth)) {
            _links->gfx->ReleaseEffectAnimation(animation);
            return nullptr;
        }
        return animation;
    };
    if (hasFront && (animations->front = make(animations->frontPath, depth + kEffectDepthBias)) == nullptr) {
        DetachEffectAnimations(index);
        return false;
    }
    if (hasBack && (animations->back = make(animations->backPath, -(depth + kEffectDepthBias))) == nullptr) {
        DetachEffectAnimations(index);
        return false;
    }
    return true;
}

void Being::DetachEffectAnimations(int index)
{
    if (index < 0 || index >= GetEffectCount())
        return;
    // A reference to the list's own pointer, so clearing it at the end leaves the effect without a
    // dangling pair and makes a second call harmless.
    EffectAnimations*& animations = effects.data[index].animations;
    if (animations == nullptr)
        return;
    for (Animation* animation : {animations->front, animations->back}) {
        if (animation == nullptr)
            continue;
        // Detached from the figure before its release, since the figure still refers to it until
        // then.
        if (gfx != nullptr)
            gfx->DetachAnimation(animation);
        _links->gfx->ReleaseEffectAnimation(animation);
    }
    delete animations;
    animations = nullptr;
}

// Has to run while the animation is still attached, because it is found by its attached index. It
// only sets marks; the effect is removed later by UpdateEffects.
void Being::OnEffectAnimationFinished(int attachedIndex)
{
    if (gfx == nullptr || attachedIndex < 0 || attachedIndex >= gfx->GetAttachedAnimationCount())
        return;
    const Animation* ended = gfx->GetAttachedAnimation(attachedIndex);
    if (ended == nullptr)
        return;
    for (int i = 0; i < GetEffectCount(); ++i) {
        EffectAnimations* animations = effects.data[i].animations;
        if (animations == nullptr)
            continue;
        if (animations->front == ended)
            animations->flags |= kAnimFrontFinished;
        if (animations->back == ended)
            animations->flags |= kAnimBackFinished;
    }
}

// Shows one member of each group at a time and hides the rest; effects in neither group keep their
// visibility. Group A wins if both flags are set.
void Being::CycleEffectAnimations()
{
    if (gfx == nullptr)
        return;
    int groupSize[2] = {0, 0}; // A, B
    auto groupOf = [](const EffectAnimations* a) {
        if (a == nullptr)
            return -1;
        if (a->flags & kAnimGroupA)
            return 0;
        return (a->flags & kAnimGroupB) ? 1 : -1;
    };
    for (int i = 0; i < GetEffectCount(); ++i) {
        const int group = groupOf(effects.data[i].animations);
        if (group >= 0)
            ++groupSize[group];
    }
    if (groupSize[0] == 0 && groupSize[1] == 0)
        return;
    const int64_t phase = Now() / kAnimationCyclePeriod;
    int number[2] = {0, 0};
    const int attached = gfx->GetAttachedAnimationCount();
    for (int i = 0; i < GetEffectCount(); ++i) {
        const EffectAnimations* animations = effects.data[i].animations;
        const int group = groupOf(animations);
        if (group < 0)
            continue;
        // The group's size is at least 1 here, as this member was counted above. With three
        // members the third shows at time 7000, where the phase is 2, and the first again from
        // 9000.
        const bool visible = number[group]++ == phase % groupSize[group];
        for (int k = 0; k < attached; ++k) {
            const Animation* animation = gfx->GetAttachedAnimation(k);
            if (animation != nullptr && (animation == animations->front || animation == animations->back)) {
                gfx->SetAttachedAnimationVisible(k, visible);
                break;
            }
        }
    }
}

int Being::AddVisualEffect(const char* npFront, const char* npBack, int offset, int kind)
{
    // The effect is a mere carrier: value 0, no ticks and no end time, so its life depends on its
    // animations.
    const int index = AddEffect(kind, 0, kNotFromItem, kAttrHealth, kModeAdd, -1, 0.0f, kNever, 0, 0, 0,
                                kEffectVisualOnly);
    if (index < 0)
        return -1;
    if (!AttachEffectAnimations(index, 4, npFront, npBack, offset)) {
        // Without this an effect that has nothing to show would stay in the list when its
        // animations cannot be attached.
        RemoveEffect(index);
        return -1;
    }
    return index;
}

int Being::ShowMagicHitEffect(int element)
{
    static const char* const kHits[] = {
        "graphics\\skills\\magic-att-firexplo.ANI",
        "graphics\\skills\\magic-att-icexplo.ANI",
        "graphics\\skills\\magic-att-lightningexplo.ANI",
        "graphics\\skills\\magic-att-poisonexplo.ANI",
    };
    // The elements count from 1 while the table counts from 0; anything outside 1 to 4 shows
    // nothing and returns -1.
    if (element < 1 || element > 4)
        return -1;
    return AddVisualEffect(kHits[element - 1], nullptr, 0, kEffectGeneral);
}
