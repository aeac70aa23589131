// The fight decision every attacking being takes once per step: a spell of
// the priority list, a seal, a ranged weapon or a melee blow; whether it must
// first get closer or find a clear line of fire; and the ally a supporting
// spell goes to.
#include <cstdint>

#include "chargfx/moves/MovesDatabase.h"
#include "foundation/StrUtil.h"
#include "platform/core/Random.h"
#include "rules/RulesEngine.h"
#include "rules/ai/BeingQueries.h"
#include "rules/ai/Strategy.h"
#include "world/beings/Being.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"

namespace {

// Strategy::Fight goes down a chain of choices and leaves once one of them starts an action or has
// to wait. A being no player leads tries the spell list, then a seal; either makes the step a
// ranged one, as a ranged weapon does. The ranged branch closes in, turns and fires; the melee
// branch looks for a move that reaches, walks up if none does, turns and strikes. Behaviour fields
// such as subState, lastStepTime and pathGoal carry state between steps.
// RulesEngine::FindSpellAlly picks the being a supporting spell is aimed at.
constexpr int kAttrQuickness = 4;
constexpr int kRangedWeaponReach = 5000;
constexpr int kSpellReach = 500;
constexpr int kSealWaitDistance2 = 22500; // 150 px, the vertical distance doubled
constexpr int kSpellAllyReach = 501;
constexpr int kSpellHealingTouch = 43;
constexpr int kSpellPainReflection = 45;
constexpr int kSpellStoneSkin = 53;
constexpr int kSealSpell = 254;

// The spells a being not led by a player tries in this order, each with the
// effect on the target that makes it pointless (-1: none) or the spell whose
// effect does (spell >= 0 in the second column), or an ally to find.
struct SpellChoice {
    uint8_t spell;
    int8_t targetEffectKind; // the target must not have an effect of this kind
    int16_t targetSpell;     // the target must not carry an effect of this spell
    bool ally;               // cast on an ally found by FindSpellAlly
};
// The first row that passes its tests wins. Row {0, 12, -1} is skipped while the target has an
// effect of kind 12, and row {14, -1, 14} while the target still carries an effect of spell 14
// itself.
constexpr SpellChoice kSpellPriority[] = {
    {9, -1, -1, false},  {6, -1, -1, false},  {19, -1, -1, false}, {58, -1, -1, false}, {59, -1, -1, false},
    {69, -1, -1, false}, {0, 12, -1, false},  {1, 6, -1, false},   {2, -1, -1, false},  {3, -1, -1, false},
    {5, -1, -1, false},  {12, 9, -1, false},  {14, -1, 14, false}, {18, -1, 18, false}, {25, 3, -1, false},
    {26, -1, -1, false}, {29, -1, -1, false}, {36, -1, -1, false}, {43, -1, -1, true},  {45, -1, -1, true},
    {53, -1, -1, true},
};

using beingquery::AttackMoveCount;
using beingquery::IsAttackRow;

// The five lines of fire: the centre line and four parallel lines around it.
constexpr int kFireLines[5][2] = {{0, 0}, {-20, -15}, {20, -15}, {20, 15}, {-20, 15}};

} // namespace

// ---- the engine operations the decisions go through

void Strategy::StartAction(int levelSlot, int being, int kind, int move, int x, int y, int flags)
{
    _engine.SetAction(levelSlot, being, kind, move, x, y, flags, -1);
}

bool Strategy::HasArrows(int levelSlot, int being)
{
    // The check needs somewhere to write this flag; it is dropped here, so callers learn just the
    // yes or no.
    bool needsArrows = false;
    return _engine.CheckArrows(levelSlot, being, false, &needsArrows);
}

bool Strategy::MayCast(int levelSlot, int being, int spell, const ItemRecord* npSeal, bool* npBlocked)
{
    // With a seal the spell data is read from that item before the check; without one the check
    // gets the record as constructed. npBlocked matters to Fight for seals, where it separates
    // waiting at a distance from giving the seal up.
    SpellInfo info;
    if (npSeal != nullptr)
        _engine.GetSpellInfo(levelSlot, being, spell, npSeal, &info);
    return _engine.CanCastSpell(levelSlot, being, spell, npSeal, &info, false, npBlocked);
}

bool Strategy::LookAtItem(int levelSlot, int being, int place, int index, ItemRecord* npOut)
{
    // Fight passes the same place and index on to PrepareSeal after this call, so the item has to
    // stay where it is.
    return _engine.TakeItem(levelSlot, being, place, index, npOut, true);
}

bool Strategy::MoveReaches(int levelSlot, int being, int target, int move)
{
    return _engine.MoveReachesTarget(levelSlot, being, target, move);
}

int Strategy::LongestReachMove(int levelSlot, int being) { return _engine.GetLongestReachMove(levelSlot, being); }

int Strategy::MapObjectInReach(int levelSlot, int being, int move, int facing, int wanted)
{
    return _engine.FindMapObjectInReach(levelSlot, being, move, facing, wanted);
}

bool Strategy::MayTalk(int levelSlot, int playerBeing, int being, bool force)
{
    return _engine.CanTalk(levelSlot, playerBeing, being, force);
}

int Strategy::StealChance(int levelSlot, int thief, int victim)
{
    // The victim's money, as an item of the money type.
    RulesSession* session = _engine.GetSession();
    ItemDatabase* items = session != nullptr ? session->GetItemDatabase() : nullptr;
    ItemRecord money;
    if (items != nullptr)
        items->CreateMoney(money);
    return _engine.GetStealChance(levelSlot, thief, victim, money);
}

// ---- the fight decision

void Strategy::Fight(int levelSlot, int being)
{
    RulesEngine& engine = _engine;
    RulesSession* session = engine.GetSession();
    Level* level = engine.FindLevel(levelSlot);
    Being* self = engine.FindBeing(levelSlot, being);
    if (session == nullptr || level == nullptr || self == nullptr)
        return;
    BeingBehaviour& bh = self->behaviour;
    const int target = bh.targetBeing;
    Being* foe = target >= 0 && target < Level::kBeingSlots ? level->GetBeing(target) : nullptr;
    const int moveCount = AttackMoveCount(*self);
    // This comes before the spells, so a being without attack moves does not cast or use seals
    // here either. It also keeps the random picks below from drawing out of an empty list.
    if (foe == nullptr || moveCount == 0)
        return;

    const int stamina = self->GetAttribute(kAttrStamina);
    const ItemRecord* weapon = engine.GetWeapon(levelSlot, being, nullptr);
    ItemDatabase* items = session->GetItemDatabase();
    const ItemType* weaponType = weapon != nullptr && items != nullptr ? items->GetType(weapon->type) : nullptr;
    const bool playerLed = self->IsPlayerControlled();
    const int extraMode = playerLed ? 1 : 0;

    int aim = target;
    int spell = kSpellNone;
    // The type's first data byte decides: 31 and up is ranged, 30 and below is melee.
    bool ranged = weaponType != nullptr && weaponType->FirstTypeDataByte() > 30;
    int reach = kRangedWeaponReach;
    bool sealFound = false;
    int sealPlace = 0, sealIndex = 0;

    BeingMotion motion;
    session->GetBeingMotion(*self, &motion);
    // The low three bits of the animation number are the facing, so animation 21 faces 5. Without
    // an animation, -1 matches none of the eight facings.
    const int facing = motion.animation >= 0 ? (motion.animation & 7) : -1;
    int cx = 0, cy = 0, tx = 0, ty = 0;
    const bool placed = engine.GetBeingCentre(*self, &cx, &cy);

    // Spells, only for beings no player leads.
    if (!playerLed) {
        for (const SpellChoice& choice : kSpellPriority) {
            bool blocked = false;
            if (!MayCast(levelSlot, being, choice.spell, nullptr, &blocked))
                continue;
            if (choice.targetEffectKind >= 0 && foe->HasEffectKind(choice.targetEffectKind))
                continue;
            if (choice.targetSpell >= 0 && foe->HasSpellEffect(choice.targetSpell))
                continue;
            if (choice.ally) {
                int ally = -1;
                // When no ally needs the spell the search goes on with the next row, and aim still
                // names the foe because ally is a separate variable.
                if (!engine.FindSpellAlly(levelSlot, being, choice.spell, &ally))
                    continue;
                aim = ally;
            }
            spell = choice.spell;
            // A chosen spell takes the ranged branch even when the being holds a melee weapon.
            ranged = true;
            reach = kSpellReach;
            break;
        }
    }

    // The seal, as the spells only for beings no player leads: a player's
    // character fights with its weapon and keeps its seals for its player.
    if (!playerLed && spell == kSpellNone && self->FindSeal(&sealPlace, &sealIndex, true, -1)) {
        ItemRecord seal;
        if (LookAtItem(levelSlot, being, sealPlace, sealIndex, &seal)) {
            bool blocked = false;
            if (MayCast(levelSlot, being, kSealSpell, &seal, &blocked)) {
                sealFound = true;
                ranged = true;
                reach = kSpellReach;
            } else if (blocked && placed && engine.GetBeingCentre(*foe, &tx, &ty)) {
                const int64_t dx = int64_t(tx) - cx, dy = int64_t(ty) - cy;
                // A blocked seal makes a distant being stand and face its foe instead of closing
                // in. With dx 90 and dy 60 the sum is 8100 + 14400 = 22500, which is not above the
                // limit, so it falls through to its weapon; dy 61 would make it wait.
                if (dx * dx + 4 * dy * dy > kSealWaitDistance2) {
                    const int d = RulesEngine::GetDirection(int(dx), int(2 * dy));
                    if (facing != d && TurnToward(motion, d))
                        StartAction(levelSlot, being, d, 0, 0, 0, 1);
                    return;
                }
            }
        }
    }

    // aim may have moved from the foe to an ally or to the being itself, so it is looked up again;
    // foe keeps pointing at the enemy.
    Being* aimed = level->GetBeing(aim);
    if (aimed == nullptr)
        return;

    if (ranged) {
        if (!playerLed) {
            const uint32_t distance = level->relations[being][aim] & kRelationDistance;
            bool tooFar = false;
            // A walking being keeps going until it is within four fifths of the reach, 400 of 500
            // for a spell. A standing one may act at the full 500, so small shifts of the target
            // around the limit don't make it start and stop.
            if (motion.row >= 1 && motion.row <= 9)
                tooFar = distance > uint32_t(reach) * 4 / 5;
            int ax = 0, ay = 0;
            if (!tooFar && placed && engine.GetBeingCentre(*aimed, &ax, &ay)) {
                // Both ends get the same shift, which keeps the lines parallel. One blocked line
                // is enough to count as too far, so the being moves on even when the distance
                // alone would do.
                for (const auto& shift : kFireLines)
                    if (!engine.IsLineClear(levelSlot, cx + shift[0], cy + shift[1], ax + shift[0], ay + shift[1],
                                            false, false)) {
                        tooFar = true;
                        break;
                    }
            }
            if (!tooFar)
                tooFar = distance > uint32_t(reach);
            if (tooFar) {
                // Without a usable path the being wanders for this step rather than standing
                // still.
                if (!engine.PlanPath(levelSlot, being, aim, 0, 0) || bh.path.count == 0) {
                    bh.subState = 0; // the wander sub-state, which is also the path detour state
                    Wander(levelSlot, being);
                    return;
                }
                // The goal is stored as slot plus 9 in one byte, so being 12 becomes 21.
                bh.pathGoal = uint8_t(aim + 9);
                // True ends the step here. On false the being goes on to turn and fire from where
                // it stands.
                if (engine.FollowPathStep(levelSlot, being, 2 + extraMode))
                    return;
            }
        }
        int ax = 0, ay = 0;
        if (!placed || !engine.GetBeingCentre(*aimed, &ax, &ay))
            return;
        const int d = RulesEngine::GetDirection(ax - cx, ay - cy);
        if (facing != d) {
            if (TurnToward(motion, d))
                StartAction(levelSlot, being, d, 0, 0, 0, 1);
            // Nothing is fired while the facing is off; a later step that finds it equal to d gets
            // past this point.
            return;
        }
        // For a supporting spell this is the ally, while targetBeing still holds the foe for the
        // next decision.
        bh.target = aim;
        if (sealFound) {
            engine.PrepareSeal(*self, sealPlace, sealIndex, false);
            engine.CastSeal(*self, aim, 0, 0);
            return;
        }
        if (spell == kSpellNone) {
            // Scales the draw to a move index: a draw of 20000 with 4 moves gives 80000 / 32768,
            // so move 2.
            const int move = int(uint32_t(GameRand()) * uint32_t(moveCount) / 32768u);
            StartAction(levelSlot, being, 14, move, ax, ay, 0);
            return;
        }
        // The action call has no argument for the spell, so the number must be stored before it.
        // Flag 4 sets the cast apart from a shot, which passes 0.
        bh.selectedSpell = uint8_t(spell);
        StartAction(levelSlot, being, 14, 0, ax, ay, 4);
        return;
    }

    // Melee: a combination goes on while an attack move plays.
    const bool attacking = IsAttackRow(motion.row);
    const bool inFront = engine.GetFacingDifference(levelSlot, being, target, 0x7FFFFFFF, 0) != 0xFFFF;
    if (attacking) {
        if (moveCount == 0)
            return;
        if (inFront) {
            int move = int(uint32_t(GameRand()) * uint32_t(moveCount) / 32768u);
            // If the drawn move falls short, the longest one replaces it when that reaches;
            // otherwise the drawn move is started all the same. This path returns before the
            // stamina and reaction tests, so neither holds up a running combination.
            if (!MoveReaches(levelSlot, being, target, move)) {
                const int longest = LongestReachMove(levelSlot, being);
                if (longest >= 0 && longest != move && MoveReaches(levelSlot, being, target, longest))
                    move = longest;
            }
            StartAction(levelSlot, being, 14, move, 0, 0, 0);
            return;
        }
    }

    int move = -1;
    if (inFront) {
        for (int m = 0; m < moveCount; ++m) {
            if (!MoveReaches(levelSlot, being, target, m))
                continue;
            // The first move that reaches is taken, and each later one replaces it on a draw below
            // 16384, about half the time. With three that reach, the chances are roughly 1/4, 1/4
            // and 1/2, so later moves are favoured.
            if (move < 0 || GameRand() * 2 / 32768 == 0)
                move = m;
        }
    }
    if (move < 0) {
        if (!engine.PlanPath(levelSlot, being, target, 0, 0) || bh.path.count == 0) {
            bh.subState = 0;
            Wander(levelSlot, being);
            return;
        }
        bh.pathGoal = uint8_t(target + 9);
        if (engine.FollowPathStep(levelSlot, being, 2 + extraMode))
            return;
        move = LongestReachMove(levelSlot, being);
    }

    // A being in the middle of another move is left to finish it; rows 19 and 20 do not hold it
    // back.
    if (motion.moveState >= 5 && motion.moveState <= 7 && motion.row != 19 && motion.row != 20)
        return;
    if (!placed || !engine.GetBeingCentre(*foe, &tx, &ty))
        return;
    const int d = RulesEngine::GetDirection(tx - cx, ty - cy);
    if (facing != d) {
        if (TurnToward(motion, d))
            StartAction(levelSlot, being, d, 0, 0, 0, 1);
        return;
    }
    // Tested after walking and turning, so a being without stamina still follows and faces its foe
    // but starts no new blow.
    if (stamina == 0)
        return;
    // The delay runs from lastStepTime and must be exceeded: with 1000 stored and a delay of 300,
    // time 1300 still waits and 1301 strikes. Beings led by a player skip it.
    if (!playerLed && !attacking &&
        engine.GetTime() <= bh.lastStepTime + int64_t(GetReactionDelay(uint32_t(self->GetAttribute(kAttrQuickness)))))
        return;
    // The wander sub-state marks the first blow of a combination.
    if (!attacking) {
        bh.subState = 0;
    } else if (bh.subState == 0) {
        bh.subState = 1;
    } else {
        // Reached once subState has left 0, so the next reaction delay counts from this later blow
        // and not from the first.
        bh.lastStepTime = engine.GetTime();
    }
    StartAction(levelSlot, being, 14, move, 0, 0, 0);
}

// ---- the ally of a supporting spell

bool RulesEngine::FindSpellAlly(int levelSlot, int being, int spellId, int* npBeing)
{
    Level* level = FindLevel(levelSlot);
    Being* caster = FindBeing(levelSlot, being);
    if (level == nullptr || caster == nullptr)
        return false;
    int found = -1;
    int best = -1;
    for (int i = 0; i < Level::kBeingSlots; ++i) {
        Being* other = level->GetBeing(i);
        if (other == nullptr || other->GetAttribute(kAttrHealth) == 0 || IsIncapacitated(*other))
            continue;
        const uint32_t word = level->relations[being][i];
        // The caster is exempt from the perception and distance tests. Others must be seen or
        // heard and at most 500 away, the same reach Fight uses for spells.
        if (i != being && ((word & (kRelationSeen | kRelationHeard)) == 0 || (word & kRelationDistance) >= kSpellAllyReach))
            continue;
        if (IsHostile(levelSlot, being, i))
            continue;
        int priority = 0;
        // The caster ranks 2, a member of its party or named group 1, any other being that is not
        // hostile 0. Group names are compared only when at least one of the two has no party
        // leader.
        if (i == being)
            priority = 2;
        else if (caster->partyLeader < kNoPartyLeader && other->partyLeader < kNoPartyLeader)
            priority = caster->partyLeader == other->partyLeader ? 1 : 0;
        else if (!caster->behaviour.groupName.empty() &&
                 StrCmpI(caster->behaviour.groupName.c_str(), other->behaviour.groupName.c_str()) == 0)
            priority = 1;
        // Equal rank does not replace an earlier find, so the lowest slot wins a tie.
        if (priority <= best)
            continue;
        bool needs = false;
        // Healing is due below two thirds of full health: 66 of 100 gives 198 < 200 and qualifies,
        // 67 gives 201 and does not. Multiplying in 64 bits avoids both rounding and overflow.
        if (spellId == kSpellHealingTouch)
            needs = int64_t(other->GetAttribute(kAttrHealth)) * 3 < int64_t(other->GetAttribute(kAttrMaxHealth)) * 2;
        else if (spellId == kSpellPainReflection || spellId == kSpellStoneSkin)
            needs = !other->HasSpellEffect(spellId);
        if (!needs)
            continue;
        best = priority;
        found = i;
        // No rank is higher, so the search can stop.
        if (priority == 2)
            break;
    }
    if (found < 0)
        return false;
    if (npBeing != nullptr)
        *npBeing = found;
    return true;
}
