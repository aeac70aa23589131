// Damage and healing of beings, with everything that protects a victim,
// shows its wounds or answers its attacker; the map object within reach of
// a blow, the position of any object handle, the hit chance and whether a
// being has noticed another.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "chargfx/moves/MovesDatabase.h"
#include "foundation/StrUtil.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "rules/combat/Combat.h"
#include "rules/world/Footprint.h"
#include "world/beings/Being.h"
#include "world/chartypes/CharType.h"
#include "world/level/Level.h"

using namespace combat;

namespace {

// Applies signed amounts to a being's health and answers the questions about reach, position and
// notice that go with a blow. In DamageBeing a blow runs through resistance, the Defence skill and
// salvation, then wounds the victim, who may flee or go on to KillBeing. Last come the answers to
// the attacker, where reflected pain calls DamageBeing again with the roles swapped. That order
// matters, since each step works on the damage the one before it left.
constexpr int kFlagKeepLastDamage = 1;
// Skips the multiplier, Flagellant, resistance and Defence; salvation and the answers to the
// attacker still apply.
constexpr int kFlagRaw = 2;
// Holds back only the hit action. The hit sound and a possible flight remain.
constexpr int kFlagNoReaction = 4;
// Gets past the first test for zero health, which lets healing through; a blow still stops at the
// test of the health field.
constexpr int kFlagEvenIfDead = 8;
constexpr int kFlagSilent = 16;

constexpr int kStateFlee = 3;
constexpr int kHitReactionAction = 19;
constexpr int kLightningDamage = 3;
constexpr uint32_t kPlayerChanged = 8;

constexpr uint32_t kAbilityBlackBlood = 1u << 26;
constexpr uint32_t kAbilityGreenBlood = 1u << 27;
constexpr uint32_t kHolyTargets = (1u << 3) | (1u << 31);
// Spares a being only the Authority part of the flee threshold; cowardice and fear effects still
// work on it.
constexpr uint32_t kAIFearless = 1u << 6;

// Set while a reflected blow is dealt: pain reflected back is not
// reflected again, so two reflecting beings cannot hurt each other forever.
thread_local bool s_reflecting = false;

int CountEffects(const Being& being, int kind)
{
    int n = 0;
    for (int i = 0; i < being.GetEffectCount(); ++i)
        n += being.GetEffect(i).kind == kind ? 1 : 0;
    return n;
}

} // namespace

// A negative amount hurts and a positive one heals. Inside the blow branch the damage d is
// positive, so signs flip on the way in and again for the floating number.
void RulesEngine::DamageBeing(int levelSlot, int being, int attacker, int amount, int type, int flags)
{
    Level* level = FindLevel(levelSlot);
    Being* v = FindBeing(levelSlot, being);
    if (level == nullptr || v == nullptr || v->HasEffectKind(kEffectInvulnerable))
        return;
    if (amount < 0 && v->IsPlayerControlled() && _session != nullptr && _session->IsInvincibleMode())
        return;
    if ((flags & kFlagEvenIfDead) == 0 && v->GetAttribute(kHealth) == 0)
        return;
    const int maximum = v->GetAttribute(kMaxHealth);

    // Zero counts as a blow: OnBeingAttacked still hears of it, then the method ends with no
    // health lost.
    if (amount < 1) {
        if (v->health == 0)
            return;
        Being* a = FindBeing(levelSlot, attacker);
        if (a != nullptr)
            OnBeingAttacked(levelSlot, being, attacker);
        int64_t d = 0;
        if (flags & kFlagRaw) {
            d = -int64_t(amount);
        } else {
            int64_t scaled = int64_t(amount) * v->GetAttribute(kDamageMultiplier);
            if (scaled == 0)
                return;
            // Each Flagellant level takes off 2 percent: at level 10 a scaled blow of -200 becomes
            // -160.
            if (v->GetSkillRank(kFlagellant) >= 1)
                scaled = scaled * (100 - 2 * v->GetAttribute(kFlagellant)) / 100;
            // The product is kept in 64 bits until here and clamped so that it fits the int that
            // ApplyResistance takes.
            d = ApplyResistance(levelSlot, being, type, int(std::clamp<int64_t>(-scaled, INT32_MIN, INT32_MAX)));
        }
        if (d == 0)
            return;

        // The Defence skill takes part of the blow from the stamina.
        if ((flags & kFlagRaw) == 0 && v->IsSkillActive(kDefence) && v->GetSkillRank(kDefence) >= 1) {
            const int level93 = v->GetAttribute(kDefence);
            int share = 50;
            // The share is what the stamina pays, in percent of the damage. From the second rank
            // it shrinks with the level: at 15 it is 50 - 3 * 10 / 2 = 35.
            if (v->GetSkillRank(kDefence) >= 2)
                share = std::max(0, 50 - 3 * std::max(level93 - 5, 0) / 2);
            const int64_t s = v->stamina;
            if (s != 0) {
                const int64_t absorb = std::max<int64_t>(d * share / 100, 1);
                const int64_t used = std::min(s, absorb);
                v->ChangeStamina(int(-used), true);
                // The damage falls in proportion to the stamina really paid. With 100 damage,
                // level 15 and share 35, full payment takes off 40 percent and leaves 60; with
                // only 20 stamina, 40 * 20 / 35 = 22 percent goes and 78 is left.
                d = d * std::max<int64_t>(100 - (2 * int64_t(level93) + 10) * used / absorb, 0) / 100;
                // Used below absorb means the stamina ran out before the price was paid.
                if (v->GetSkillRank(kDefence) >= 4 && d >= v->health && used < absorb)
                    ApplyDefencePenalty(*v, v->health, d);
            }
        }

        // Salvation keeps the being alive for mana.
        if (v->HasEffectKind(kEffectSalvation) && v->health > 0 && d >= v->health) {
            // The excess is what must go to leave one point of health, at two mana a point. With
            // 30 health and 50 damage it is 21, so 42 mana is spent and 29 damage remains.
            const int64_t excess = d - v->health + 1;
            if (v->mana >= 2 * excess) {
                v->ChangeMana(int(-2 * excess), true);
                d = v->health - 1;
            } else {
                // With too little mana all of it is spent and the blow still kills: 20 mana turns
                // 50 damage into 40 against 30 health.
                d -= v->mana / 2;
                v->mana = 0;
            }
        }

        // The attacker, not the victim, loses a protective circle for hurting a being with either
        // of these ability bits.
        if (a != nullptr && d != 0 && (uint32_t(v->attribs.abils) & kHolyTargets) != 0) {
            const int circle = a->FindEffectKind(kEffectProtectiveCircle);
            if (circle >= 0)
                a->RemoveEffect(circle);
        }

        BleedOnHit(*v, d);

        if (d < v->health) {
            if ((flags & kFlagKeepLastDamage) == 0)
                v->behaviour.lastDamage = int32_t(d);
            v->health -= int32_t(d);
            v->ChangeStamina(int(-d), true);
            // One blow in three starts the hit action; the others play the hit sound unless
            // silenced.
            if ((flags & kFlagNoReaction) == 0 && GameRand() * 3 / (GAME_RAND_MAX + 1) == 0)
                SetAction(levelSlot, being, kHitReactionAction, 0, 0, 0, 0, -1);
            else if ((flags & kFlagSilent) == 0)
                v->PlaySound(kSoundEventHit);
            // Runs after the health is lowered, because ReactToHit judges by what is left.
            if (a != nullptr && a->health > 0 && !IsIncapacitated(*a) && !v->HasEffectKind(kEffectPossessed))
                ReactToHit(*level, *v, *a);
        } else {
            if ((flags & kFlagKeepLastDamage) == 0)
                v->behaviour.lastDamage = v->health;
            // Capped at the health that was there, so reflected pain and the floating number don't
            // count the surplus of a killing blow.
            d = v->health;
            // Must come before KillBeing, which takes health above zero after the dialogue as a
            // sign that the being was healed and lives on.
            v->health = 0;
            KillBeing(levelSlot, being, attacker);
        }

        // The answers to the attacker.
        a = FindBeing(levelSlot, attacker);
        if (a != nullptr) {
            double reflected = 0;
            bool reflects = false;
            for (int i = 0; i < v->GetEffectCount(); ++i)
                if (v->GetEffect(i).kind == kEffectPainReflection) {
                    // Several reflecting effects add up: values of 0.25 and 0.5 send back 30 of 40
                    // damage.
                    reflected += v->GetEffect(i).value;
                    reflects = true;
                }
            const int64_t back = int64_t(double(d) * reflected);
            if (reflects && back != 0 && !s_reflecting) {
                s_reflecting = true;
                // The lower bound is INT32_MIN + 1 so that the negated value fits an int. The blow
                // isn't raw, so the attacker's own resistance and skills lessen it.
                DamageBeing(levelSlot, attacker, being, int(-std::clamp<int64_t>(back, INT32_MIN + 1, INT32_MAX)),
                            kLightningDamage, kFlagKeepLastDamage);
                s_reflecting = false;
            }
            const int halo = v->FindEffectKind(kEffectHalo);
            // Fetched afresh, since the reflected blow may just have run KillBeing on the
            // attacker.
            a = FindBeing(levelSlot, attacker);
            if (halo >= 0 && a != nullptr) {
                const BeingEffect& e = v->GetEffect(halo);
                const int64_t left = e.endTime - clock;
                const int q = e.parameter;
                // A halo below the third rank does not answer.
                if (left > 0 && q >= 3) {
                    // A higher rank makes the divisor larger and the resulting number smaller:
                    // rank 5 with a dice total of 10 gives 25, and 1000 / 25 = 40. The effect gets
                    // the halo's remaining time.
                    const int divisor = (q - 2) * 5 + RollDice(unsigned(q - 2), 10);
                    a->AddEffect(kEffectModifier, 0, kNotFromItem, kHealth, kModeAdd, being, 0.0f, left, -1,
                                 std::max(1, 1000 / divisor), left, 0);
                }
            }
        }
        _session->ShowFloatingNumber(*level, being, int(-d));
    } else {
        const int before = v->health;
        // Health already above the maximum is kept, not cut: 120 of 100 stays 120, while 95 healed
        // by 10 stops at 100.
        v->health = int32_t(std::min<int64_t>(int64_t(before) + amount, std::max(maximum, before)));
        if (v->health > before)
            _session->ShowFloatingNumber(*level, being, v->health - before);
    }

    // The early returns above skip this, so a blow that was stopped marks no player as changed.
    if (being < kRulesPlayerSlots)
        if (PlayerSlot* player = _session->GetPlayer(being))
            player->flags |= kPlayerChanged;
    v->UpdatePortraits();
}

// Lowers the attack bonus by twice the excess damage over the Defence level above 15. With 30
// health, 50 damage and level 20 that is 2 * 21 / 5 = 8. It lasts 1000 clock units for each point
// of constitution below 100.
void RulesEngine::ApplyDefencePenalty(Being& victim, int health, int64_t damage)
{
    // Halving the limit keeps the doubling two lines on within an int.
    const int excess = int(std::min<int64_t>(damage - health + 1, INT32_MAX / 2));
    const int divisor = std::max(1, victim.GetAttribute(kDefence) - 15);
    const float value = -float(std::max(2 * excess / divisor, 1));
    const int64_t t = int64_t(100 - victim.GetAttribute(kConstitution)) * 1000;
    bool found = false;
    for (int i = 0; i < victim.GetEffectCount(); ++i) {
        BeingEffect& e = victim.GetEffect(i);
        if (e.kind != kEffectModifier || e.sourceSlot != kNotFromItem || e.attribute != kAttackBonus)
            continue;
        found = true;
        // Repeated penalties don't add up: the lower value stays and only the time grows, with
        // kNever as the ceiling.
        e.value = std::min(e.value, value);
        if (e.endTime != kNever)
            e.endTime = e.endTime > kNever - t ? kNever : e.endTime + t;
    }
    if (!found)
        victim.AddEffect(kEffectModifier, 0, kNotFromItem, kAttackBonus, kModeAdd, victim.index, value, t, 0, 0, 0, 0);
}

// Picks up to two blood animations, sized by the damage against maximum health. With a maximum of
// 100, damage below 25 may show none, 25 to 49 shows at least the first, and 50 or more shows
// both.
void RulesEngine::BleedOnHit(Being& victim, int64_t damage)
{
    // Tested once for both animations, so a being with two may end up with four.
    if (CountEffects(victim, kEffectBlood) >= 3)
        return;
    const uint32_t abils = uint32_t(victim.attribs.abils);
    const bool black = (abils & kAbilityBlackBlood) != 0, green = (abils & kAbilityGreenBlood) != 0;
    // Both colour bits together mean no blood at all; with neither set the red files are used.
    if (black && green)
        return;
    const char* colour = black ? "cerna" : green ? "zelena" : "cervena";
    const int64_t m = victim.GetAttribute(kMaxHealth);
    int64_t u, w;
    if (damage < m / 4) {
        u = RangeRoll(0, 2);
        w = RangeRoll(0, 2);
    } else if (damage < m / 2) {
        u = RangeRoll(1, 3);
        w = RangeRoll(0, 3);
    } else {
        u = RangeRoll(2, 3);
        w = RangeRoll(1, 3);
    }
    const int shift = victim.charType != nullptr ? victim.charType->BloodShift : 0;
    char path[96];
    if (u > 0) {
        snprintf(path, sizeof path, "Graphics\\fx\\krev_%s%d_1.ANI", colour, int(u));
        victim.AddVisualEffect(path, nullptr, shift, kEffectBlood);
    }
    if (w > 0) {
        snprintf(path, sizeof path, "Graphics\\fx\\krev_%s%d_2.ANI", colour, int(w));
        victim.AddVisualEffect(path, nullptr, shift, kEffectBlood);
    }
}

// Decides whether the victim flees. A fear effect whose parameter exceeds the health left comes
// first; otherwise the percentage of health must be below cowardice plus the attacker's Authority.
void RulesEngine::ReactToHit(Level& level, Being& victim, Being& attacker)
{
    const int maximum = std::max(1, victim.GetAttribute(kMaxHealth));
    const int64_t percent = int64_t(victim.health) * 100 / maximum;
    int64_t until = -1;
    const int fear = victim.FindEffectKind(kEffectFear);
    if (fear >= 0 && victim.GetEffect(fear).parameter > victim.health) {
        until = clock + int64_t(victim.GetEffect(fear).parameter) * 1000;
    } else {
        int t = victim.GetAttribute(kCowardice);
        if ((uint32_t(victim.attribs.AIFlags) & kAIFearless) == 0 && attacker.GetAttribute(kAuthority) > 0)
            t += attacker.GetAttribute(kAuthority);
        if (percent < t) {
            victim.behaviour.fleeThreshold = t;
            // The weaker the victim, the longer the flight: at 20 percent health it lasts 80000
            // clock units.
            until = clock + (100 - percent) * 1000;
        }
    }
    if (until < 0)
        return;
    SetBeingState(level.slot, victim.index, kStateFlee);
    // Only the low 32 bits of the clock are stored, so anything compared with this must be cut the
    // same way.
    victim.behaviour.fleeEnd = int32_t(uint32_t(uint64_t(until)));
    int x = 0, y = 0;
    if (GetBeingCentre(attacker, &x, &y))
        victim.behaviour.fleePoint = {x, y};
}

// Splits the handle into kind and index. Whatever is neither a map object nor a ground item is
// looked up as a being, and includeDead matters only there.
bool RulesEngine::GetHandlePosition(int levelSlot, int32_t handle, int* npX, int* npY, bool includeDead)
{
    Level* level = FindLevel(levelSlot);
    if (handle == objecthandle::kNone || level == nullptr)
        return false;
    const uint32_t kind = uint32_t(handle) & objecthandle::kKindMask;
    const uint32_t index = uint32_t(handle) & objecthandle::kIndexMask;
    if (kind == objecthandle::kMapObject)
        return level->map != nullptr && index < level->map->objects.count &&
               level->map->GetIAObjCentre(int(index), npX, npY);
    if (kind == objecthandle::kGroundItem) {
        if (index >= level->groundItems.count)
            return false;
        *npX = level->groundItems.data[index].x;
        *npY = level->groundItems.data[index].y;
        return true;
    }
    Being* b = level->GetBeing(int(index));
    if (b == nullptr || (!includeDead && _session->IsPlayingDeath(*b)))
        return false;
    return GetBeingCentre(*b, npX, npY);
}

// Scans the cells on the facing side for a chest, barrel or door that can be hit, and returns its
// index or -1. When a wanted object isn't met, the result is the last other one found, so the
// caller must compare.
int RulesEngine::FindMapObjectInReach(int levelSlot, int being, int move, int facing, int wanted)
{
    Level* level = FindLevel(levelSlot);
    Being* self = FindBeing(levelSlot, being);
    if (level == nullptr || self == nullptr || level->map == nullptr)
        return -1;
    if (facing == -1) {
        const int animation = _session->GetBeingAnimation(*self);
        // The low three bits of the animation number hold the direction.
        facing = animation >= 0 ? (animation & 7) : -1;
    }
    MoveSet* moves = self->weaponMoves;
    if (moves == nullptr || moves->entries.count == 0 || move < 0 || uint32_t(move) >= moves->entries.count)
        return -1;
    if (facing < 0 || facing > 7)
        return -1;
    const int r = moves->entries.data[move].property;
    int x = 0, y = 0;
    if (!_session->GetBeingBasePos(*self, false, &x, &y))
        return -1;
    // Even facings halve the square: 0 keeps the left, 2 the top, 4 the right, 6 the bottom. Odd
    // ones keep it whole here and are narrowed row by row below.
    int left = x - r, right = x + r, top = y - r, bottom = y + r;
    switch (facing) {
    case 0: right = x; break;
    case 2: bottom = y; break;
    case 4: left = x; break;
    case 6: top = y; break;
    default: break;
    }
    const Map& map = *level->map;
    const int cw = int(map.cellWidth), ch = int(map.cellHeight);
    if (cw <= 0 || ch <= 0)
        return -1;
    // Division truncates toward zero, which already rounds a negative number up; only the others
    // need the added b - 1.
    auto ceilDiv = [](int a, int b) { return a >= 0 ? (a + b - 1) / b : a / b; };
    const int cl = left / cw, ct = top / ch, cr = ceilDiv(right, cw), cb = ceilDiv(bottom, ch);

    int last = -1;
    // True when the scan ends at this cell.
    auto visit = [&](int column, int row) {
        // The box may reach past the map's edge; such cells are passed over before the cell array
        // is read.
        if (column < 0 || row < 0 || uint32_t(column) >= map.cols || uint32_t(row) >= map.rows)
            return false;
        const uint32_t cell = map.cells[row][column];
        const uint32_t index = rulesworld::CellObject(cell);
        if (index == 0 || index >= map.objects.count)
            return false;
        const IAObj& o = map.objects.data[index];
        const uint32_t kind = o.GetFlags() & IAObj::kKindMask;
        // A door counts only through a cell whose blocked bit is clear.
        const bool hittable = kind == rulesworld::kKindChest || kind == rulesworld::kKindBarrel ||
                              (kind == rulesworld::kKindDoor && (cell & Map::kBlocked) == 0);
        if (o.lives <= 0 || o.IsOpen() || !hittable)
            return false;
        last = int(index);
        return wanted < 0 || int(index) == wanted;
    };
    if ((facing & 1) == 0) {
        for (int row = ct; row <= cb; ++row)
            for (int column = cl; column <= cr; ++column)
                if (visit(column, row))
                    return last;
        return last;
    }
    // Diagonal facings scan a triangle in their corner. For facing 1 with columns 0 to 4 and rows
    // 0 to 3, the last column is 3, 2, 1, 0 from top to bottom.
    const int n = cb - ct + 1;
    for (int j = ct; j <= cb; ++j) {
        int from = cl, to = cr;
        switch (facing) {
        case 1: to = cl + (cr - cl) * (cb - j) / n; break;
        case 3: from = cr - (cr - cl) * (cb - j) / n; break;
        case 5: from = cr - (cr - cl) * (j - ct) / n; break;
        case 7: to = cl + (cr - cl) * (j - ct) / n; break;
        default: break;
        }
        for (int column = from; column <= to; ++column)
            if (visit(column, j))
                return last;
    }
    return last;
}

// The chance is the rating's share of rating plus v: 30 against 70 gives 30 percent, halved to 15
// for a blind attacker. The floor of 5 comes last, so blindness can't push below it; no attacker
// means 100.
int RulesEngine::GetHitChance(int levelSlot, int attacker, int victim, int rating, int v)
{
    if (attacker < 0)
        return 100;
    const double sum = double(rating) + double(v);
    int h = sum > 0 ? int(double(rating) * 100.0 / sum) : (rating > 0 ? 100 : 0);
    Being* a = FindBeing(levelSlot, attacker);
    if (a != nullptr && a->HasEffectKind(kEffectBlind))
        h /= 2;
    return std::max(5, h);
}

bool RulesEngine::IsAwareOf(int levelSlot, int noticed, int noticing)
{
    // A negative index on either side counts as aware, even before the level is looked up.
    if (noticed < 0 || noticing < 0)
        return true;
    Level* level = FindLevel(levelSlot);
    if (level == nullptr || noticed >= Level::kBeingSlots || noticing >= Level::kBeingSlots)
        return false;
    // The row belongs to the one who notices, the reverse of the parameter order. Having seen or
    // heard is enough.
    return (level->relations[noticing][noticed] & (kRelationSeen | kRelationHeard)) != 0;
}
