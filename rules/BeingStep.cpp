// The being step: once per frame for every being, the being's own
// clockwork (delayed sounds, effects, potions, discreetness, damaging
// floors, getting unstuck), the action phases that carry a started blow,
// shot or cast to the moment it takes effect, automatic conversations and
// idle sounds, and finally the being's strategy.
#include <algorithm>

#include "foundation/StrUtil.h"
#include "platform/core/Random.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "rules/ai/BeingQueries.h"
#include "rules/ai/Strategy.h"
#include "rules/world/Footprint.h"
#include "scene/Interactive.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/level/Level.h"

using namespace beingquery;

namespace {

// Moves one being on by a frame, as a chain of gates in which an early return ends the frame. A
// being able to act first goes through its own clockwork, an incapacitated one only through its
// conversation; then come a stop, a strike or an aimed shot in progress, and a being that none of
// these holds up reaches talk, idle sounds and its strategy. What lasts between frames is kept in
// the behaviour: the phase and target in its walk record, and timers compared with the clock.
// Potions, damage and strategies can remove the being, so it is fetched from the level again after
// them.
constexpr uint32_t kStaticType = 0x20;          // character-type flag: a being that never acts
constexpr uint32_t kBeingNoStrategy = 4;
constexpr uint32_t kBeingMayInterrupt = 8;
constexpr uint32_t kBeingNoGroupDrinking = 0x20000;
constexpr uint32_t kTalkBegun = 0x80000000u;
constexpr uint32_t kTalkTrading = 0x40000000u;
constexpr int kClosedObjectCommand = 22;
constexpr uint8_t kPhaseReady = 1;
constexpr uint8_t kPhaseStopping = 2;
// A base value that is counted up: a cast runs 16 (turn), 17 (stance), 18 (strike), a shot 32, 33,
// 34, and both then return to 1. New phases must stay clear of these runs.
constexpr uint8_t kPhaseCast = 16;
constexpr uint8_t kPhaseShoot = 32;
constexpr int64_t kDiscreetStart = 250;        // ms before a started discreetness takes hold
constexpr int64_t kDiscreetRenew = 150000;     // ms after which its strength is rolled again
constexpr int64_t kStuckPatience = 3000;       // ms on a blocked cell before the being is moved
constexpr int64_t kEnemySeenQuiet = 10000;     // ms between two enemy-seen sounds
constexpr int64_t kIdleSoundBase = 15000;      // 15 to 25 s between idle sounds
constexpr int kIdleSoundSpread = 10001;
constexpr int kDamageFloorType = 1;
constexpr int kDamageFloorFlags = 22;

// Leaves out states 0 and 3. A being in a player's slot thinks through its strategy only in the
// states accepted here.
bool IsOrderState(int state) { return state == 1 || state == 2 || (state >= 4 && state <= 8); }

// A potion effect that already works on the attribute.
bool HasPotionAt(const Being& being, int attribute)
{
    for (int i = 0; i < being.GetEffectCount(); ++i) {
        const BeingEffect& e = being.GetEffect(i);
        // Only a positive, adding potion effect counts, so a harmful one does not keep the being
        // from drinking.
        if ((e.flags & kEffectPotion) != 0 && e.attribute == attribute && e.mode == kModeAdd && e.value > 0)
            return true;
    }
    return false;
}

} // namespace

void RulesEngine::StepBeing(int levelSlot, int being)
{
    Level* level = FindLevel(levelSlot);
    Being* self = level != nullptr ? level->GetBeing(being) : nullptr;
    if (self == nullptr || _session == nullptr || levelSlot > kRulesLevelSlots)
        return;
    BeingBehaviour& bh = self->behaviour;
    BeingWalk& rec = bh.walk;
    const int64_t now = clock;

    // Delayed sound.
    if (bh.delayedSoundTime != 0 && now > bh.delayedSoundTime) {
        self->PlaySound(kSoundEventStep);
        bh.delayedSoundTime = 0;
    }
    // Static beings only keep their automaton aligned.
    if ((uint32_t(self->attribs.AIFlags) & kStaticType) != 0) {
        _session->SetBeingLastInput(*self, -2);
        return;
    }
    BeingFrame frame;
    const bool framed = _session->GetBeingFrame(*self, &frame);
    // The step started last is complete once the graphics left its start.
    if (framed && rec.stepKind != -1 && (frame.x != rec.stepX || frame.y != rec.stepY)) {
        rec.lastStep = rec.stepKind;
        rec.stepKind = -1;
    }
    BeingMotion motion = MotionOf(*this, *self);
    // A move under way ends the frame here unless the being may be interrupted, so its effects are
    // not updated either; -1 and -5 let the frame go on.
    if (motion.pendingMove != -1 && motion.pendingMove != -5 && (self->flags & kBeingMayInterrupt) == 0)
        return;
    self->UpdateEffects();
    // Effects have been updated by now, but without a real position nothing below can be worked
    // out.
    if (!framed || (frame.x == 0 && frame.y == 0))
        return;

    const bool alive = IsAlive(*self);
    const bool incapacitated = !alive || IsIncapacitated(*self);
    // The box edges are offsets from the position: x = 400 with left = -20 and right = 30 gives a
    // centre of 400 + 10 / 2 = 405.
    int cx = frame.x + (frame.left + frame.right) / 2;
    int cy = frame.y + (frame.top + frame.bottom) / 2;
    if (incapacitated) {
        // Drops a shot or cast that was being prepared, so that it does not resume once the being
        // recovers.
        rec.phase = kPhaseReady;
        const int32_t partner = bh.conversationPartner;
        if (partner != -1 && (bh.conversationState & kTalkTrading) == 0)
            StepConversationStart(levelSlot, being, motion);
    } else {
        // False means that the being is gone or stands on a blocked cell; either way it neither
        // acts nor thinks in this frame.
        if (!StepOwnClockwork(levelSlot, being, frame))
            return;
    }
    self = level->GetBeing(being);
    if (self == nullptr)
        return;
    // Read again because the clockwork may have changed what the being is doing since the first
    // reading.
    motion = MotionOf(*this, *self);

    // A stopping being waits for its move to end, then stands.
    if (rec.phase == kPhaseStopping) {
        if (motion.pendingMove != -1 && !IsIdleRow(motion.row))
            return;
        // Row 13 completes the stop. Otherwise action 19 is requested and the phase stays, so the
        // test is repeated in the next frame.
        if (motion.row == 13)
            rec.phase = kPhaseReady;
        else
            SetAction(levelSlot, being, 19, 0, 0, 0, 0, -1);
        return;
    }
    if (!IsAlive(*self))
        return;

    // A blow or cast takes effect once its move passed the middle.
    if (IsStrikeRow(motion.row) && _session->IsBeingPastHalf(*self)) {
        ActionRecord* action = _session->GetBeingAction(*self);
        if (action != nullptr && action->resolved == 0) {
            // Marked before the effect is carried out, because the move stays past its middle for
            // several frames and the blow must land only once.
            action->resolved = 1;
            if (action->type == kActionBlow) {
                ResolveMeleeBlow(levelSlot, being);
                StartAttackRecovery(levelSlot, being);
            } else if (action->type == kActionCast) {
                ReleaseSpell(*self, false);
            }
            rec.lastActionStart = now;
        }
        // Also returns when the action was resolved earlier, which keeps the rest of the move free
        // of new decisions.
        return;
    }

    // A shot or cast turns to its target, takes its stance, then strikes.
    if (rec.phase == kPhaseShoot || rec.phase == kPhaseCast) {
        int tx = rec.targetX, ty = rec.targetY;
        // With a handle the current position of the target is used, and the shot or cast is
        // dropped when it cannot be found. Without one the stored point is the aim.
        if (bh.target != objecthandle::kNone && !GetHandlePosition(levelSlot, bh.target, &tx, &ty, true)) {
            rec.phase = kPhaseReady;
            return;
        }
        // Masked to the eight directions 0 to 7, the form in which the facing is compared.
        const int d = GetDirection(int64_t(tx) - cx, int64_t(ty) - cy) & 7;
        if (Facing(motion) != d) {
            // A walking being stops first and turns in a later frame (one
            // action a frame). One standing in the last pose of its walk
            // turns at once: realigning would not move it out of that row,
            // and it would never turn.
            if (IsWalkRow(motion.row) && InMove(motion))
                SetAction(levelSlot, being, -2, 0, 0, 0, 0, -1);
            else if (Strategy::TurnToward(motion, d))
                SetAction(levelSlot, being, d, 0, 0, 0, 0, -1);
            return;
        }
        // A being already in a strike gives up the new one. Otherwise the phase moves from 32 to
        // 33 or from 16 to 17, and the next block runs in this same frame.
        if (IsStrikeRow(motion.row))
            rec.phase = kPhaseReady;
        else
            ++rec.phase;
    }
    if (rec.phase == kPhaseShoot + 1 || rec.phase == kPhaseCast + 1) {
        // The phase is left unchanged while the stance is requested, so this test repeats until an
        // attack row is reached. A being without row 10 has no stance and goes straight on to the
        // strike.
        if (!IsAttackRow(motion.row) && _session->HasActionRow(*self, 10)) {
            SetAction(levelSlot, being, 13, 0, 0, 0, 0, -1);
            return;
        }
        ++rec.phase;
    }
    if (rec.phase == kPhaseShoot + 2 || rec.phase == kPhaseCast + 2) {
        int tx = rec.targetX, ty = rec.targetY;
        if (bh.target != objecthandle::kNone)
            GetHandlePosition(levelSlot, bh.target, &tx, &ty, true);
        // Has to be read before the phase is reset on the next line.
        const bool cast = rec.phase == kPhaseCast + 2;
        rec.phase = kPhaseReady;
        if (cast) {
            SetAction(levelSlot, being, 14, 0, tx, ty, 12, -1);
            return;
        }
        SetAction(levelSlot, being, 14, ChooseAttackMove(levelSlot, being), tx, ty, 8, -1);
    }

    self = level->GetBeing(being);
    if (self == nullptr)
        return;
    motion = MotionOf(*this, *self);
    // A move in progress or a strike just begun ends the frame; what follows is for a being at
    // rest.
    if ((motion.pendingMove != -1 && !IsIdleRow(motion.row)) || IsStrikeRow(motion.row))
        return;

    // Automatic conversations, once a second: a being with something to say
    // goes to the first player's character that may hear it.
    if (now - secondTimer > 1000 && self->dialog != nullptr && bh.conversationPartner == -1 && bh.state != 4) {
        for (int p = 0; p < kRulesPlayerSlots; ++p) {
            Being* player = level->GetBeing(p);
            if (player == nullptr || !IsPlayerControlled(*player) || !CanTalk(levelSlot, p, being, false))
                continue;
            SetBeingState(levelSlot, being, 4);
            // This and the goal must follow SetBeingState, which sets interruptible to 1 and the
            // path goal to 8 for state 4. The goal then names the player: slot 2 gives 11.
            bh.interruptible = 0;
            bh.pathGoal = uint8_t(9 + p);
            break;
        }
    }
    // Idle sound.
    if (bh.state == 0 && !IsPlayerControlled(*self) && now >= self->nextIdleSound) {
        self->PlaySound(kSoundEventIdle);
        // The random number divided by its range stays below 1, so the addition is 0 to 10000 ms;
        // half the range gives about 15000 + 5000 = 20000 ms. The product is formed in 64 bits so
        // that it cannot overflow.
        self->nextIdleSound = now + kIdleSoundBase + int64_t(GameRand()) * kIdleSoundSpread / (GAME_RAND_MAX + 1);
    }
    if (IsIncapacitated(*self) || (self->flags & kBeingNoStrategy) != 0)
        return;

    const int slot = self->playerSlot;
    if (slot >= 0 && slot < kRulesPlayerSlots) {
        PlayerSlot* player = _session->GetPlayer(slot);
        if (player == nullptr || !player->active)
            self->playerSlot = kNoPlayer;
    }
    int candidate = -1;
    if (slot == kNoPlayer) {
        candidate = FindNearestHostile(levelSlot, being, false);
        if (candidate != -1) {
            // The sound needs a being without a target and a gap of more than ten seconds since
            // the last sighting. The time is renewed at each sighting, so an enemy who stays in
            // view does not set it off again.
            if (bh.targetBeing == -1 && now - bh.lastEnemySeen > kEnemySeenQuiet)
                self->PlaySound(kSoundEventEnemySeen);
            bh.lastEnemySeen = now;
        }
    }
    if (slot == kUncontrolledCharacter)
        return;
    // Lets each strategy think at most once a frame. If strategy 0 hands over to 5 and 5 hands
    // back to 0, the loop stops there instead of running forever.
    bool ran[kStrategyCount] = {};
    int strategy = bh.strategyKind;
    for (;;) {
        // The unsigned comparison also sorts out negative slots. The test is repeated in each
        // round because a strategy may have changed the state.
        if (uint32_t(slot) < uint32_t(kRulesPlayerSlots) && !IsOrderState(bh.state))
            break;
        Strategy* thinker = GetStrategy(strategy);
        if (thinker == nullptr)
            break;
        ran[strategy] = true;
        // The candidate is passed by address, so a strategy can alter it for the next one. True
        // means that another strategy may take over in this same frame.
        const bool changed = thinker->Think(levelSlot, being, &candidate);
        self = level->GetBeing(being);
        if (!changed || self == nullptr)
            break;
        strategy = self->behaviour.strategyKind;
        if (strategy >= kStrategyCount || ran[strategy])
            break;
    }
}

void RulesEngine::StepConversationStart(int levelSlot, int being, const BeingMotion& motion)
{
    Level* level = FindLevel(levelSlot);
    Being* self = level != nullptr ? level->GetBeing(being) : nullptr;
    if (self == nullptr)
        return;
    const BeingBehaviour& bh = self->behaviour;
    const int32_t partner = bh.conversationPartner;
    // An object partner is looked up by the index part of its handle; a being's handle is its
    // slot, so it is used whole further down.
    const bool objectPartner = (uint32_t(partner) & objecthandle::kKindMask) == objecthandle::kMapObject;
    const int index = int(uint32_t(partner) & objecthandle::kIndexMask);
    if ((bh.conversationState & kTalkBegun) != 0) {
        // Face the partner while talking.
        int px = 0, py = 0, cx = 0, cy = 0;
        bool known = false;
        if (objectPartner)
            known = level->map != nullptr && level->map->GetIAObjCentre(index, &px, &py);
        else if (Being* other = level->GetBeing(partner))
            known = GetBeingCentre(*other, &px, &py);
        if (!known || !GetBeingCentre(*self, &cx, &cy))
            return;
        const int d = GetDirection(px - cx, py - cy) & 7;
        // Turns only when the facing differs, so a being that already looks at its partner gets no
        // new action.
        if (Facing(motion) != d && Strategy::TurnToward(motion, d))
            SetAction(levelSlot, being, d, 0, 0, 0, 2, -1);
        return;
    }
    // A conversation is opened only from the side of a player's character, and only once that
    // character is no longer busy.
    if (being >= kPlayerCharacters || IsBusy(motion))
        return;
    bool ready = false;
    if (objectPartner) {
        IAObj* object = level->map != nullptr && uint32_t(index) < level->map->objects.count
                            ? &level->map->objects.data[index]
                            : nullptr;
        Interactive* part = object != nullptr ? object->parts[0] : nullptr;
        // The object must have finished its one-time animation and left the state it had at the
        // start, which shows that it has reacted.
        ready = part != nullptr && !part->IsPlayingOnce() && part->GetAutomatState(0) != bh.objectStartState;
        if (ready && object->scriptName[0] == 0)
            part->DoCommand(kClosedObjectCommand, 0, 0);
    } else if (Being* other = level->GetBeing(partner)) {
        ready = !IsBusy(MotionOf(*this, *other));
    }
    // A conversation that cannot begin is ended in the same frame.
    if (ready && !BeginConversation(levelSlot, being, partner))
        EndConversation(levelSlot, being, partner);
}

// Runs potions, discreetness, the damaging floor and the blocked-cell test in that order. True
// lets the frame go on; false ends it.
bool RulesEngine::StepOwnClockwork(int levelSlot, int being, const BeingFrame& frame)
{
    Level* level = FindLevel(levelSlot);
    Being* self = level != nullptr ? level->GetBeing(being) : nullptr;
    if (self == nullptr)
        return false;
    BeingBehaviour& bh = self->behaviour;
    const int64_t now = clock;

    // Potions of beings without a player, their own or their leader's.
    if (!IsPlayerControlled(*self)) {
        struct Need {
            int attribute;
            bool low;
            // A pointer to the search method, so that the same entry can look through the being's
            // own things and then its leader's.
            bool (Being::*find)(int*, int*);
        };
        const int health = self->GetAttribute(kAttrHealth), maxHealth = self->GetAttribute(kAttrMaxHealth);
        // Whole-number limits: with maxima of 90, health is low below 45, mana below 30 and
        // stamina below 22. In state 3 any loss of health is enough.
        const Need needs[3] = {
            {kAttrHealth, health < maxHealth / 2 || (bh.state == 3 && health < maxHealth), &Being::FindHealthPotion},
            {kAttrMana, self->GetAttribute(kAttrMana) < self->GetAttribute(kAttrMaxMana) / 3, &Being::FindManaPotion},
            {kAttrStamina, self->GetAttribute(kAttrStamina) < self->GetAttribute(kAttrMaxStamina) / 4,
             &Being::FindStaminaPotion},
        };
        for (const Need& need : needs) {
            // Fetched in each round, since the potion drunk in the round before may have removed
            // the being.
            self = level->GetBeing(being);
            if (self == nullptr)
                return false;
            if (!need.low || HasPotionAt(*self, need.attribute))
                continue;
            int place = 0, index = 0;
            if ((self->*need.find)(&place, &index)) {
                UseItem(*self, place, index, nullptr, objecthandle::kNone, 0, 0);
                continue;
            }
            const int leaderSlot = self->partyLeader;
            // The leader's slot also serves as his being number on this level, and only player
            // characters lend their potions.
            Being* leader = leaderSlot < kPlayerCharacters ? level->GetBeing(leaderSlot) : nullptr;
            if (leader == nullptr || (leader->flags & kBeingNoGroupDrinking) != 0 || !(leader->*need.find)(&place, &index))
                continue;
            ItemRecord potion;
            if (!TakeItem(levelSlot, leaderSlot, place, index, &potion, false))
                continue;
            DrinkPotion(levelSlot, being, potion);
            // The whole stack was taken, so all but one potion goes back to the same place: of
            // five, one is drunk and four return.
            if (potion.count > 1) {
                ItemRecord rest = potion;
                --rest.count;
                PlaceItem(levelSlot, leaderSlot, place, index, rest);
            }
        }
        self = level->GetBeing(being);
        if (self == nullptr)
            return false;
    }

    // Discreetness: a started one takes hold after a moment; its strength is
    // rolled when it does and again every 150 s.
    CharSkillEntry& discreet = self->attribs.skills[kSkillDiscreetness - kFirstSkillId];
    if (discreet.state == 1 && now - discreet.activationTime > kDiscreetStart) {
        // An activation time equal to now is the signal for the roll below, so the strength is set
        // in the same frame in which the skill takes hold.
        discreet.activationTime = now;
        discreet.state = kSkillStateActive;
    }
    if (self->IsSkillActive(kSkillDiscreetness)) {
        if (self->IsSkillActive(kSkillDiscreetness, kDiscreetRenew))
            discreet.activationTime = now;
        if (discreet.activationTime == now) {
            const int level98 = self->GetAttribute(kSkillDiscreetness);
            // A negative skill value rolls no dice. From rank 2 the value less 5 is added: at 8,
            // eight dice and 3 more.
            int strength = RollDice(unsigned(std::max(0, level98)), 6);
            if (self->GetSkillRank(kSkillDiscreetness) >= 2)
                strength += level98 - 5;
            discreet.strength = strength;
        }
    }

    int bx = 0, by = 0;
    // Without a base position or a map the floor and blocked-cell tests are skipped, but the being
    // may still act.
    if (!_session->GetBeingBasePos(*self, false, &bx, &by) || level->map == nullptr)
        return true;
    const Map& map = *level->map;

    // A damaging floor under a party member hurts at its rate per second.
    {
        const int width = rulesworld::MapWidth(map), height = rulesworld::MapHeight(map);
        // Clamped to the map, so the cell lookup stays within it even when the box reaches over
        // the edge.
        const int cx = std::clamp(frame.x + (frame.left + frame.right) / 2, 0, std::max(0, width - 1));
        const int cy = std::clamp(frame.y + (frame.top + frame.bottom) / 2, 0, std::max(0, height - 1));
        const uint32_t object = rulesworld::CellObject(map.GetCellAt(cx, cy));
        const IAObj* floor = object != 0 && object < map.objects.count ? &map.objects.data[object] : nullptr;
        // The low 12 bits of the floor's state hold the damage per second; a rate of 0 is ruled
        // out below, which also protects the division.
        const uint32_t rate = floor != nullptr ? (floor->state & 0xFFF) : 0;
        if (floor != nullptr && rulesworld::KindOf(*floor) == rulesworld::kKindDamageFloor &&
            (floor->state & IAObj::kOpen) != 0 && rate != 0 && !self->IsImmobile() &&
            self->partyLeader < kPlayerCharacters) {
            if (bh.damageFloorTimer == 0) {
                // The first frame on the floor only starts the timer; damage comes with the time
                // that passes afterwards.
                bh.damageFloorTimer = now;
            } else {
                const int64_t n = (now - bh.damageFloorTimer) * rate / 1000;
                if (n > 0) {
                    // Advances only by the time paid for, so fractions are not lost: at 30 per
                    // second, 50 ms give 1 point, the timer moves 33 ms and 17 ms carry over.
                    bh.damageFloorTimer += n * 1000 / rate;
                    DamageBeing(levelSlot, being, -1, int(-n), kDamageFloorType, kDamageFloorFlags);
                }
            }
        } else {
            // Leaving the floor discards the unpaid time, so a later visit starts afresh.
            bh.damageFloorTimer = 0;
        }
    }
    self = level->GetBeing(being);
    if (self == nullptr)
        return false;

    // Getting unstuck from a blocked cell.
    const int left = (frame.x + frame.left) / int(map.cellWidth), right = (frame.x + frame.right) / int(map.cellWidth);
    const int top = (frame.y + frame.top) / int(map.cellHeight), bottom = (frame.y + frame.bottom) / int(map.cellHeight);
    // The pixel test is needed besides the cell test because division rounds toward zero: -5 / 32
    // is 0, not -1. Boxes touching the first row or column are left out as well.
    if (frame.x + frame.left >= 0 && frame.y + frame.top >= 0 && left > 0 && top > 0 && right < int(map.cols) &&
        bottom < int(map.rows)) {
        // Any change of position starts the patience again and also lifts the -1 mark of a failed
        // push.
        if (frame.x != bh.stuckPosition.x || frame.y != bh.stuckPosition.y) {
            bh.stuckTimer = 0;
            bh.stuckPosition = BeingPoint{frame.x, frame.y};
        }
        bool blocked = false;
        const uint32_t mask = rulesworld::BlockMask(self);
        // One blocked cell anywhere under the box is enough, and both loops stop at it.
        for (int r = top; r <= bottom && !blocked; ++r)
            for (int c = left; c <= right && !blocked; ++c)
                blocked = map.IsCellBlocked(uint32_t(c), uint32_t(r), mask);
        if (blocked) {
            if (bh.stuckTimer == 0) {
                bh.stuckTimer = now;
                return false;
            }
            // While blocked, the being waits out the 3000 ms without acting. The value -1 marks a
            // push that did not move it, and no further push is tried until its position changes.
            if (bh.stuckTimer == -1 || now - bh.stuckTimer < kStuckPatience)
                return false;
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            GetBeingCentre(*self, &x0, &y0);
            ResolveBeingOverlaps(levelSlot, being, false);
            if (Being* moved = level->GetBeing(being)) {
                GetBeingCentre(*moved, &x1, &y1);
                // The centres before and after tell whether the push worked: 0 lets a new wait
                // begin if the being is still blocked, -1 stops further attempts at this spot.
                moved->behaviour.stuckTimer = (x0 == x1 && y0 == y1) ? -1 : 0;
            }
            return false;
        }
    }
    return true;
}
