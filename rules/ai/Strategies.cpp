// The six strategies: what a being does when nothing else happens (its
// idle state) and the few hooks each adds to the shared state machine.
#include "foundation/Report.h"
#include "platform/core/Random.h"
#include "rules/RulesEngine.h"
#include "rules/ai/BeingQueries.h"
#include "rules/ai/Strategy.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"

using namespace beingquery;

namespace {

// Picks the next step of a being in state 0 for six strategies, and for some of them also screens
// targets or watches a walk along a path. StrategyCore::Think sets candidate and runs PreThink
// before the state handlers, so the code here reads the enemy through that pointer and leaves its
// decision in the being's behaviour record: state, target, path, patrol index and wait time.
// Returning true lets Think run the handler of the new state, or hand over to a new strategy, in
// the same step; false ends the step. Limits ending in 2 are compared with squared distances, the
// others with plain ones.
constexpr int64_t kPostReach2 = 1600;       // 40 px: a guard this near its post stays
constexpr int64_t kAmbushReach2 = 10000;    // 100 px around the ambush place
constexpr uint32_t kAmbushDistance = 200;   // an enemy this near springs the ambush
constexpr int64_t kPatrolLeash2 = 90000;    // 300 px around a party patroller's post
constexpr int64_t kPatrolLookPause = 900;   // ms between looks around at a patrol point
constexpr int64_t kPatrolWanderTime = 5000; // ms of wandering after a patrol path failed
// Combined with the index in patrolIndex: point 2 becomes 0x80000002 on arrival. The value -1 has
// this bit set as well, so code must test for -1 before testing the bit.
constexpr uint32_t kArrived = 0x80000000u;
constexpr uint32_t kLeaderReach = 500;     // a companion fights enemies this near its leader
// Larger than kCompanionFollow on purpose of the state change: a companion sets out at 211 or more
// and stops at 156 or less, so small moves of the leader in between do not make it start and stop.
constexpr uint32_t kCompanionStay = 211;   // a companion nearer than this to its leader stays
constexpr uint32_t kCompanionFollow = 156; // a following companion stops this near its leader
// The order is a whole value held in bits 4 to 7 of the being's flags. Mask first and compare for
// equality; do not test the order constants as single bits.
constexpr uint32_t kOrderMask = 0xF0;
constexpr uint32_t kOrderHoldWeapons = 0x20;
constexpr uint32_t kOrderAttackThis = 0x40;

// Scales a random number to 0..n-1. The product is widened to 64 bits before the division so that
// it cannot overflow; a draw in the middle of the range with n = 9 gives 4.
int Draw(int n) { return int(int64_t(GameRand()) * n / (GAME_RAND_MAX + 1)); }

// Folds a null pointer into -1, so handlers treat "no Think call" and "no enemy" alike.
int CandidateOf(const int* npCandidate) { return npCandidate != nullptr ? *npCandidate : -1; }

// State 1 against the being.
bool Attack(RulesEngine& engine, int levelSlot, int being, int target)
{
    Being* self = engine.FindBeing(levelSlot, being);
    if (self == nullptr)
        return false;
    engine.SetBeingState(levelSlot, being, 1);
    // Written after SetBeingState, so the target that stands at the end is the caller's, whatever
    // the state change did to the record.
    self->behaviour.targetBeing = target;
    return true;
}

// On false the coordinates must not be used: the slot is empty or the being has no centre to give.
bool CentreOf(RulesEngine& engine, int levelSlot, int being, int* npX, int* npY)
{
    Being* b = engine.FindBeing(levelSlot, being);
    return b != nullptr && engine.GetBeingCentre(*b, npX, npY);
}

} // namespace

// ---- Freelance

bool StrategyFreelance::OnIdle(int levelSlot, int being)
{
    // The order of the checks is the priority: heal an ally, attack the candidate, join a fight
    // that is heard, run to one that is seen, pick up an item, wander.
    RulesEngine& engine = GetEngine();
    Level* level = engine.FindLevel(levelSlot);
    Being* self = engine.FindBeing(levelSlot, being);
    if (level == nullptr || self == nullptr)
        return false;
    // Healing starts an action but leaves the state at 0. Returning true is still no endless loop,
    // because Think stops at a state whose handler already ran in this call.
    if (CastHealingTouchOnAlly(levelSlot, being))
        return true;
    const int enemy = CandidateOf(candidate);
    if (enemy >= 0)
        return Attack(engine, levelSlot, being, enemy);
    if (JoinNearbyFight(levelSlot, being))
        return true;

    // An enemy seen fighting someone: run to that fight.
    for (int i = 0; i < Level::kBeingSlots; ++i) {
        Being* other = level->GetBeing(i);
        if (i == being || other == nullptr || !Perceives(*level, being, i) || !IsAlive(*other) ||
            engine.IsIncapacitated(*other) || !engine.IsHostile(levelSlot, being, i) || other->behaviour.state != 1)
            continue;
        // The path leads to the being under attack, not to the hostile one that was seen. If that
        // target is gone or cannot be reached, the search goes on with the next slot.
        const int target = other->behaviour.targetBeing;
        if (level->GetBeing(target) == nullptr || !engine.PlanPath(levelSlot, being, target, 0, 0))
            continue;
        engine.SetBeingState(levelSlot, being, 2);
        return true;
    }

    const int item = engine.FindItemToPickUp(levelSlot, being);
    if (item >= 0) {
        engine.SetBeingState(levelSlot, being, 6);
        self->behaviour.stateParam = uint32_t(item);
    }
    // Wander returns false, so Think ends here even when state 6 was just set; the pick-up handler
    // then has its turn in a later step.
    return Wander(levelSlot, being);
}

// ---- Guard: point 0's x the guard direction (8 and above: also practise
// swings), point 1 the post.

bool StrategyGuard::OnIdle(int levelSlot, int being)
{
    RulesEngine& engine = GetEngine();
    Being* self = engine.FindBeing(levelSlot, being);
    if (self == nullptr)
        return false;
    if (CastHealingTouchOnAlly(levelSlot, being))
        return true;
    const int enemy = CandidateOf(candidate);
    if (enemy >= 0)
        return Attack(engine, levelSlot, being, enemy);
    if (CastHealingTouchOnAlly(levelSlot, being))
        return true;

    BeingBehaviour& bh = self->behaviour;
    // Point 0 is read below for the direction, so an empty list has to leave here.
    if (bh.patrol.count == 0)
        return false;
    int cx = 0, cy = 0;
    const bool placed = engine.GetBeingCentre(*self, &cx, &cy);
    if (bh.patrol.count >= 2 && placed) {
        const BeingPoint post = bh.patrol.data[1];
        // Standing 30 px off on both axes gives 1800, which is more than 1600, so the guard walks
        // back; 20 px on both gives 800 and it stays.
        if (SquaredDistance(cx, cy, post.x, post.y) > kPostReach2) {
            engine.PlanPath(levelSlot, being, -1, post.x, post.y);
            engine.SetBeingState(levelSlot, being, 2);
        }
    }
    const int64_t now = engine.GetTime();
    // For a guard patrolWait is the time of the next decision, in the future. StrategyPatrol
    // stores a past moment in the same field and adds its pauses when it compares.
    if (now < bh.patrolWait)
        return false;
    int64_t next = now + 500 + Draw(1001);
    // Brought into 0..300, with a negative time counting as 300, so the draws below get a range of
    // at least 1. With p = 200 the next decision comes 200 to 400 ms from now; without an action
    // it comes after 500 to 1500 ms.
    int64_t p = self->GetTimeTillAttackEffective(0, true);
    if (p > 300 || p < 0)
        p = 300;
    // The low three bits are the direction and anything from 8 up adds the practice: 10 means
    // direction 2 with swings, 2 the same direction without.
    const int value = bh.patrol.data[0].x;
    const int direction = value & 7;
    const BeingMotion motion = MotionOf(engine, *self);
    if (Facing(motion) == direction) {
        // Practice stops at half the stamina or below, which leaves the guard a reserve for a real
        // fight.
        if (value >= 8 && self->GetAttribute(kAttrStamina) > self->GetAttribute(kAttrMaxStamina) / 2) {
            engine.SetAction(levelSlot, being, 14, -1, 0, 0, 0, -1);
            next = now + p + Draw(int(p) + 1);
        }
    } else if (TurnToward(motion, direction)) {
        engine.SetAction(levelSlot, being, direction, 0, 0, 0, 0, -1);
        next = now + p + Draw(int(p) + 1);
    }
    bh.patrolWait = next;
    return false;
}

// ---- Trap1: point 0 the waiting place, point 1 the ambush place.

bool StrategyTrap1::OnIdle(int levelSlot, int being)
{
    RulesEngine& engine = GetEngine();
    Level* level = engine.FindLevel(levelSlot);
    Being* self = engine.FindBeing(levelSlot, being);
    if (level == nullptr || self == nullptr)
        return false;
    BeingBehaviour& bh = self->behaviour;
    // Both points are read below without another check, so this test has to stay ahead of them.
    if (bh.patrol.count < 2) {
        Report("StrategyTrap1 : This being must have at least 2 points defined");
        return false;
    }
    const int enemy = CandidateOf(candidate);
    const BeingPoint ambush = bh.patrol.data[1];
    int cx = 0, cy = 0;
    if (enemy >= 0 && Distance(*level, being, enemy) < kAmbushDistance && engine.GetBeingCentre(*self, &cx, &cy)) {
        // Three cases follow for an enemy closer than 200: at the ambush place the trap springs,
        // away from it the being runs there, and without a path it falls back to the waiting
        // place.
        if (SquaredDistance(cx, cy, ambush.x, ambush.y) < kAmbushReach2) {
            // This is the call that StrategyTrap2::OnIdle listens for; beings of that strategy
            // within earshot run to their own point.
            self->PlaySound(kSoundEventCallTrap);
            // The strategy changes before the attack begins, so that state 1 and the target are
            // the last things written. Think notices the new strategy index and returns true to
            // its caller.
            engine.SetBeingStrategy(levelSlot, being, 0);
            return Attack(engine, levelSlot, being, enemy);
        }
        if (engine.PlanPath(levelSlot, being, -1, ambush.x, ambush.y)) {
            engine.SetBeingState(levelSlot, being, 2);
            // Without this, OnFollowPath would see the same near enemy in this very step and go
            // back to state 0, and the being would not get to its ambush place.
            bh.interruptible = 0;
            return true;
        }
    }
    const BeingPoint wait = bh.patrol.data[0];
    // GoTo wanders once the being is within 100 px, so it idles around the waiting place instead
    // of standing on it.
    return GoTo(levelSlot, being, wait.x, wait.y);
}

// A near enemy breaks off an interruptible walk, such as the one to the waiting place, and OnIdle
// decides anew. The run to the ambush place has interruptible at 0 and goes on.
bool StrategyTrap1::OnFollowPath(int levelSlot, int being)
{
    RulesEngine& engine = GetEngine();
    Level* level = engine.FindLevel(levelSlot);
    Being* self = engine.FindBeing(levelSlot, being);
    if (level == nullptr || self == nullptr)
        return false;
    const int enemy = CandidateOf(candidate);
    if (enemy >= 0 && self->behaviour.interruptible != 0 && Distance(*level, being, enemy) < kAmbushDistance) {
        engine.SetBeingState(levelSlot, being, 0);
        return true;
    }
    engine.FollowPathStep(levelSlot, being, 0);
    // Looked up again because the being may no longer be there after the step. One remaining path
    // entry already counts as arrival.
    self = engine.FindBeing(levelSlot, being);
    if (self != nullptr && self->behaviour.path.count <= 1) {
        engine.SetBeingState(levelSlot, being, 0);
        return true;
    }
    return false;
}

// ---- Trap2: point 0 the place to run to when an ambusher calls.

bool StrategyTrap2::OnIdle(int levelSlot, int being)
{
    RulesEngine& engine = GetEngine();
    Level* level = engine.FindLevel(levelSlot);
    Being* self = engine.FindBeing(levelSlot, being);
    if (level == nullptr || self == nullptr)
        return false;
    if (self->behaviour.patrol.count < 1) {
        Report("StrategyTrap2 : This being must have at least one point defined");
        return false;
    }
    const int enemy = CandidateOf(candidate);
    if (enemy >= 0)
        return Attack(engine, levelSlot, being, enemy);
    const int64_t now = engine.GetTime();
    for (int i = 0; i < Level::kBeingSlots; ++i) {
        Being* other = level->GetBeing(i);
        // The priority of a sound doubles as its range: with priority 300 it is heard at a
        // distance of 300 but not at 301.
        if (i == being || other == nullptr || RecentSoundEvent(*other, now) != kSoundEventCallTrap ||
            uint32_t(other->lastSoundPriority) < Distance(*level, being, i))
            continue;
        const BeingPoint place = self->behaviour.patrol.data[0];
        // The place is the same whoever called, so a failed plan ends the search instead of trying
        // the next caller.
        if (!engine.PlanPath(levelSlot, being, -1, place.x, place.y))
            return false;
        // The new strategy keeps the path just planned.
        self->behaviour.strategyKind = 0;
        engine.SetBeingState(levelSlot, being, 2);
        // Think finds strategy index 0 in place of 3 and returns true, so Freelance takes over in
        // the same step with state 2 and the path.
        return true;
    }
    return false;
}

// ---- Patrol: the points in order; the current point index with bit 31
// set once the being arrived there.

bool StrategyPatrol::PreThink(int levelSlot, int being)
{
    RulesEngine& engine = GetEngine();
    Level* level = engine.FindLevel(levelSlot);
    Being* self = engine.FindBeing(levelSlot, being);
    // The hook works through the state alone, as its result is false on every way out. Think reads
    // the state afterwards, so an attack begun here goes straight to the attack handler.
    if (level == nullptr || self == nullptr || IsPlayerControlled(*self))
        return false;
    BeingBehaviour& bh = self->behaviour;
    if (bh.patrol.count == 0)
        return false;
    const BeingPoint post = bh.patrol.data[0];
    // A single point with a zero coordinate stands for no post at all; OnIdle applies the same
    // rule.
    if (bh.patrol.count == 1 && (post.x == 0 || post.y == 0))
        return false;

    // Members of a party are held to their post: they drop a target that is dead, incapacitated,
    // without a centre or more than 300 px from point 0. Other patrollers keep theirs.
    if (bh.state == 1 && self->partyLeader < kPlayerCharacters && bh.targetBeing >= 0 &&
        bh.targetBeing < Level::kBeingSlots) {
        Being* target = level->GetBeing(bh.targetBeing);
        int tx = 0, ty = 0;
        if (target == nullptr || !IsAlive(*target) || engine.IsIncapacitated(*target) ||
            !engine.GetBeingCentre(*target, &tx, &ty) || SquaredDistance(tx, ty, post.x, post.y) > kPatrolLeash2)
            engine.SetBeingState(levelSlot, being, 0);
    }
    const int enemy = CandidateOf(candidate);
    // Reads the state again, so a being that just dropped its target can take the candidate in the
    // same call. The leash is checked here too, or a far enemy would be taken up and dropped in
    // turn.
    if (bh.state == 0 && enemy >= 0) {
        int ex = 0, ey = 0;
        if (self->partyLeader < kPlayerCharacters && CentreOf(engine, levelSlot, enemy, &ex, &ey) &&
            SquaredDistance(ex, ey, post.x, post.y) > kPatrolLeash2)
            return false;
        Attack(engine, levelSlot, being, enemy);
    }
    return false;
}

bool StrategyPatrol::OnIdle(int levelSlot, int being)
{
    RulesEngine& engine = GetEngine();
    // Think ran the hook before the first handler, perhaps in another state. Running it again lets
    // a being that only now became idle take the candidate; if it does, the state is no longer 0
    // and the patrol stops here.
    PreThink(levelSlot, being);
    Being* self = engine.FindBeing(levelSlot, being);
    if (self == nullptr || self->behaviour.state != 0)
        return false;
    if (CastHealingTouchOnAlly(levelSlot, being))
        return true;
    BeingBehaviour& bh = self->behaviour;
    const int count = int(bh.patrol.count);
    if (count == 0)
        return false;
    if (count == 1) {
        const BeingPoint point = bh.patrol.data[0];
        if (point.x == 0 || point.y == 0)
            return false;
        return GoTo(levelSlot, being, point.x, point.y);
    }

    const int64_t now = engine.GetTime();
    // Three forms: -1 for no point chosen, a plain index while walking there, and an index with
    // bit 31 set while looking around at the point.
    int cur = bh.patrolIndex;
    bool go = false;
    if (cur == -1) {
        // A wait time of 0 means that no path has failed yet, so a fresh patroller picks its point
        // at once. After a failure it wanders for 5000 ms before choosing again.
        if (bh.patrolWait != 0 && now < bh.patrolWait + kPatrolWanderTime) {
            // A planned path leaves -1 here, which is none of Wander's own phases; 0 starts it
            // from the walking phase.
            if (bh.subState == -1)
                bh.subState = 0;
            return Wander(levelSlot, being);
        }
        // The point nearest to the map's origin (the last of equals).
        int64_t best = -1;
        for (int k = 0; k < count; ++k) {
            const BeingPoint p = bh.patrol.data[k];
            const int64_t d = int64_t(p.x) * p.x + int64_t(p.y) * p.y;
            if (best < 0 || d <= best) {
                best = d;
                cur = k;
            }
        }
        go = true;
    } else if ((uint32_t(cur) & kArrived) == 0) {
        // On the way a new path is planned only when the old one is used up; otherwise the being
        // just goes on walking.
        go = bh.path.count == 0;
    } else {
        if (now < bh.patrolWait + kPatrolLookPause)
            return false;
        bh.patrolWait = now;
        // Of nine equal draws, 0 moves on to the next point, 1 and 2 turn one direction down, and
        // 3 to 8 turn one up. Facing 0 therefore becomes 7 or 1.
        const int r = Draw(9);
        if (r == 0) {
            // Clears the arrival bit before counting on: 0x80000002 gives 3, which wraps to 0 when
            // there are three points.
            cur = int(uint32_t(cur) & ~kArrived) + 1;
            if (cur >= count)
                cur = 0;
            go = true;
        } else {
            const BeingMotion motion = MotionOf(engine, *self);
            const int facing = Facing(motion) < 0 ? 0 : Facing(motion);
            const int direction = r <= 2 ? (facing + 7) & 7 : (facing + 1) & 7;
            if (TurnToward(motion, direction))
                engine.SetAction(levelSlot, being, direction, 0, 0, 0, 0, -1);
            else
                engine.SetAction(levelSlot, being, -1, 0, 0, 0, 0, -1);
            return false;
        }
    }
    if (go) {
        // The list can have become shorter since the index was stored, so an index outside it
        // starts over at point 0.
        if (cur < 0 || cur >= count)
            cur = 0;
        bh.patrolIndex = cur;
        const BeingPoint p = bh.patrol.data[cur];
        if (!engine.PlanPath(levelSlot, being, -1, p.x, p.y)) {
            // Starts the wandering time above. The arrival bit set further down does no harm to
            // this value, since -1 has all bits set already.
            bh.patrolIndex = -1;
            bh.patrolWait = now;
        } else {
            bh.subState = -1;
        }
    }
    // A patrol of several points walks while still in state 0, not in state 2. That keeps PreThink
    // able to take up an enemy on the way, as it attacks only from state 0.
    const bool moved = engine.FollowPathStep(levelSlot, being, 0);
    self = engine.FindBeing(levelSlot, being);
    if (self != nullptr && (!moved || self->behaviour.path.count == 0)) {
        // No movement counts as arrival just like an empty path, so a blocked patroller starts
        // looking around and later moves on to another point.
        self->behaviour.patrolIndex = int(uint32_t(self->behaviour.patrolIndex) | kArrived);
        self->behaviour.patrolWait = now;
    }
    return false;
}

// ---- FollowPlayer: the current patrol point index names the leader (its
// player slot and being index).

bool StrategyFollowPlayer::PreThink(int levelSlot, int being)
{
    RulesEngine& engine = GetEngine();
    Level* level = engine.FindLevel(levelSlot);
    Being* self = engine.FindBeing(levelSlot, being);
    RulesSession* session = engine.GetSession();
    if (level == nullptr || self == nullptr)
        return false;
    BeingBehaviour& bh = self->behaviour;
    const int leader = bh.patrolIndex;
    // The unsigned comparison turns away -1 and other negative indices together with those past
    // the last slot.
    Being* leaderBeing = uint32_t(leader) < uint32_t(Level::kBeingSlots) ? level->GetBeing(leader) : nullptr;
    if (leaderBeing == nullptr || (session != nullptr && session->IsPlayingDeath(*leaderBeing))) {
        // Without a living leader the companion becomes Freelance; Think sees the changed index
        // right after this hook and returns true.
        engine.SetBeingStrategy(levelSlot, being, 0);
        return false;
    }
    const uint32_t order = self->flags & kOrderMask;
    const int enemy = CandidateOf(candidate);
    // Distance is measured from the leader, not from the companion, so a fight does not draw it
    // away from the one it follows. The order to attack a given target lifts this limit.
    if (order != kOrderAttackThis && bh.state == 1 && bh.targetBeing != -1 && enemy >= 0 &&
        Distance(*level, leader, enemy) > kLeaderReach) {
        bh.targetBeing = -1;
        engine.SetBeingState(levelSlot, being, 0);
    }
    // A being sent back to state 0 just above can get a new target here in the same call.
    if (order != kOrderHoldWeapons && bh.state == 0 && enemy >= 0) {
        if (Distance(*level, leader, enemy) <= kLeaderReach) {
            Attack(engine, levelSlot, being, enemy);
        } else {
            // The companion's own candidate is too far from the leader, so the hostile being
            // nearest to the leader is tried under the same limit of 500.
            const int near = engine.FindNearestHostile(levelSlot, leader, false);
            if (near >= 0 && Distance(*level, leader, near) <= kLeaderReach)
                Attack(engine, levelSlot, being, near);
        }
    }
    return false;
}

bool StrategyFollowPlayer::OnIdle(int levelSlot, int being)
{
    RulesEngine& engine = GetEngine();
    Level* level = engine.FindLevel(levelSlot);
    Being* self = engine.FindBeing(levelSlot, being);
    if (level == nullptr || self == nullptr)
        return false;
    if (CastHealingTouchOnAlly(levelSlot, being))
        return true;
    const int leader = self->behaviour.patrolIndex;
    Being* leaderBeing = uint32_t(leader) < uint32_t(Level::kBeingSlots) ? level->GetBeing(leader) : nullptr;
    // The state stays 0, so Think stops after this; the next PreThink replaces the strategy.
    if (leaderBeing == nullptr)
        return true;
    if (Distance(*level, being, leader) < kCompanionStay)
        return false;
    int lx = 0, ly = 0;
    if (!engine.GetBeingCentre(*leaderBeing, &lx, &ly))
        return false;
    return GoTo(levelSlot, being, lx, ly);
}

bool StrategyFollowPlayer::OnFollowPath(int levelSlot, int being)
{
    RulesEngine& engine = GetEngine();
    Level* level = engine.FindLevel(levelSlot);
    Being* self = engine.FindBeing(levelSlot, being);
    if (level == nullptr || self == nullptr)
        return false;
    const int leader = self->behaviour.patrolIndex;
    const bool leaderKnown = uint32_t(leader) < uint32_t(Level::kBeingSlots);
    if ((self->flags & kOrderMask) == kOrderAttackThis || !leaderKnown ||
        Distance(*level, being, leader) > kCompanionFollow || !Perceives(*level, being, leader)) {
        // Planned anew on every call, since the leader moves and an older path would end where it
        // used to be.
        if (leaderKnown)
            engine.PlanPath(levelSlot, being, leader, 0, 0);
        const uint8_t interruptible = self->behaviour.interruptible;
        // The walk after the leader is made uninterruptible just for the shared handler. The old
        // value is put back afterwards, if the being still exists.
        self->behaviour.interruptible = 0;
        const bool result = StrategyCore::OnFollowPath(levelSlot, being);
        if (Being* still = engine.FindBeing(levelSlot, being))
            still->behaviour.interruptible = interruptible;
        return result;
    }
    // Near enough and in sight of the leader. OnIdle runs next in the same step and, at 156 or
    // less, finds the companion inside its staying distance.
    engine.SetBeingState(levelSlot, being, 0);
    return true;
}

// ---- the patrol of one point

void RulesEngine::SetSinglePatrolPoint(int levelSlot, int being, int x, int y)
{
    Being* self = FindBeing(levelSlot, being);
    if (self == nullptr)
        return;
    // The strategy is set before the points are written, so the new point is in place after
    // whatever the change does to the record.
    SetBeingStrategy(levelSlot, being, 4);
    DynArray<BeingPoint>& points = self->behaviour.patrol;
    // The count stays 0 until the entry is filled. If the array cannot grow, the list is left
    // empty, which StrategyPatrol treats as having no post.
    points.count = 0;
    if (!points.Grow(1))
        return;
    // One negative coordinate is enough to replace both with the centre of the being the local
    // player controls. If there is none, the values given are stored as they are.
    if ((x < 0 || y < 0) && _session != nullptr) {
        int localLevel = -1, localBeing = -1;
        const int local = _session->GetLocalPlayerSlot();
        Being* controlled = local >= 0 && _session->GetPlayerBeing(local, &localLevel, &localBeing)
                                ? FindBeing(localLevel, localBeing)
                                : nullptr;
        if (controlled != nullptr)
            GetBeingCentre(*controlled, &x, &y);
    }
    points.data[0] = BeingPoint{x, y};
    points.count = 1;
}
