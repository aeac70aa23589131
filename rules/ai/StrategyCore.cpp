// The behaviour-state machine of the strategies and the decisions they
// share: wandering, going to a point, stepping away, joining a fight that
// is heard, healing an ally and stepping up to a map object.
#include "platform/core/Random.h"
#include "rules/RulesEngine.h"
#include "rules/ai/BeingQueries.h"
#include "rules/ai/Strategy.h"
#include "rules/world/Footprint.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"

using namespace beingquery;

namespace {

// Runs one decision step of a being and holds the moves its handlers share. Think calls PreThink,
// then the handler of the current state, and goes on to the next state for as long as handlers
// report a change. The shared moves act through the engine: a walk is a planned path followed by
// state 2, a single step or turn is a SetAction call. What has to last until the next step, such
// as the phase of wandering, is kept in the being's behaviour record, because many beings share
// one strategy object.
constexpr int kStateCount = 10; // 0 idle .. 9 none
constexpr int kHealingTouch = 43;
constexpr int64_t kWanderPause = 1000;    // ms after an action before the next wander decision
constexpr int64_t kWanderWalkAfter = 5000; // ms without a step after which the being walks on
constexpr int64_t kGoToMinimum2 = 10000;   // 100 px
constexpr uint32_t kAbilityOpensDoors = 0x40;

int Draw(int n) { return int(int64_t(GameRand()) * n / (GAME_RAND_MAX + 1)); }

// Leaves out 0 idle, 3 flee and 9 none: for a being under player control Think runs just the
// states that carry out an order.
bool IsOrderState(int state) { return state == 1 || state == 2 || (state >= 4 && state <= 8); }

// Whether a step in the direction is free; the blocking cell when the map blocks it.
bool StepFree(RulesEngine& engine, int levelSlot, int being, int direction, int* npColumn = nullptr,
              int* npRow = nullptr)
{
    return engine.FindWalkDirection(levelSlot, being, direction & 7, nullptr, nullptr, npColumn, npRow, 0, -1);
}

// A closed door without lock, trap or trigger script in the cell; its index or 0.
int PlainClosedDoorAt(const Level& level, int column, int row)
{
    // Negative cells are turned away before the casts below, which would make large unsigned
    // numbers of them.
    if (level.map == nullptr || column < 0 || row < 0)
        return 0;
    const Map& map = *level.map;
    if (uint32_t(column) >= map.cols || uint32_t(row) >= map.rows)
        return 0;
    const uint32_t object = rulesworld::CellObject(map.GetCell(uint32_t(column), uint32_t(row)));
    if (object == 0 || object >= map.objects.count)
        return 0;
    const IAObj& o = map.objects.data[object];
    if (rulesworld::KindOf(o) != rulesworld::kKindDoor || (o.state & (IAObj::kStateValueMask | IAObj::kOpen)) != 0 ||
        o.scriptName[0] != 0)
        return 0;
    return int(object);
}

} // namespace

bool Strategy::PreThink(int levelSlot, int being) { return false; }
bool StrategyCore::PreThink(int levelSlot, int being) { return false; }

// True means that the strategy index changed and the caller has to run the new strategy; every
// other ending, a missing being included, gives false. The candidate pointer is stored first
// because PreThink and the handlers read the enemy through it.
bool StrategyCore::Think(int levelSlot, int being, int* npCandidate)
{
    candidate = npCandidate;
    RulesEngine& engine = GetEngine();
    Being* self = engine.FindBeing(levelSlot, being);
    if (self == nullptr)
        return false;
    const int strategy = self->behaviour.strategyKind;
    if (self->playerSlot == kUncontrolledCharacter)
        return false;

    // Marks the handlers that ran, so each runs at most once per call and the loop must end. A
    // being going from 0 to 2 and back to 0 stops there and continues in the next step.
    bool ran[kStateCount] = {};
    PreThink(levelSlot, being);
    // The hook may have removed the being or changed its strategy, so both are checked before a
    // handler runs.
    self = engine.FindBeing(levelSlot, being);
    if (self == nullptr)
        return false;
    if (self->behaviour.strategyKind != strategy)
        return true;

    // States from 10 up are treated as 9, which has no handler; this also keeps them from indexing
    // past the end of ran.
    int state = self->behaviour.state < kStateCount ? self->behaviour.state : 9;
    for (;;) {
        if (IsPlayerControlled(*self) && !IsOrderState(state))
            break;
        engine.UpdateRunMode(*self);
        ran[state] = true;
        bool changed = false;
        switch (state) {
        case 0: changed = OnIdle(levelSlot, being); break;
        case 1: changed = OnAttack(levelSlot, being); break;
        case 2: changed = OnFollowPath(levelSlot, being); break;
        case 3: changed = OnFlee(levelSlot, being); break;
        case 4: changed = OnTalk(levelSlot, being); break;
        case 5: changed = OnUseObject(levelSlot, being); break;
        case 6: changed = OnPickUp(levelSlot, being); break;
        case 7: changed = OnAttackObject(levelSlot, being); break;
        case 8: changed = OnSteal(levelSlot, being); break;
        default: break;
        }
        if (!changed)
            break;
        self = engine.FindBeing(levelSlot, being);
        if (self == nullptr)
            return false;
        if (self->behaviour.strategyKind != strategy)
            return true;
        state = self->behaviour.state < kStateCount ? self->behaviour.state : 9;
        if (ran[state])
            break;
    }
    return false;
}

// subState holds the phase: 0 walking, 1 letting the current action run out, 2 and 3 turned one
// direction down or up, 4 idle animation. The draw r picks what comes next: 0 walk on, 1 turn
// down, 2 turn up, -1 idle animation.
bool Strategy::Wander(int levelSlot, int being)
{
    RulesEngine& engine = GetEngine();
    Level* level = engine.FindLevel(levelSlot);
    Being* self = engine.FindBeing(levelSlot, being);
    RulesSession* session = engine.GetSession();
    if (level == nullptr || self == nullptr || session == nullptr)
        return false;
    BeingBehaviour& bh = self->behaviour;
    const BeingMotion motion = MotionOf(engine, *self);
    const bool busy = IsBusy(motion);
    const int facing = Facing(motion) < 0 ? 0 : Facing(motion);
    const int64_t now = engine.GetTime();
    const bool idleAnimation = session->HasActionRow(*self, kIdleAnimationRow);

    auto walkOn = [&]() {
        bh.subState = 0;
        engine.SetAction(levelSlot, being, facing, 0, 0, 0, 0, -1);
    };

    if (bh.subState == 1) {
        if (busy)
            return false;
        bh.subState = 0;
    }

    int r = 0;
    if (busy) {
        if (bh.subState != 4) {
            // In mid-walk the being keeps going three times out of four if the next step is free.
            // Otherwise phase 1 lets the walk end before anything new is drawn.
            if (Draw(4) != 0 && StepFree(engine, levelSlot, being, facing)) {
                bh.subState = 0;
                bh.lastStepTime = now;
                engine.SetAction(levelSlot, being, facing, 0, 0, 0, 0, -1);
                return false;
            }
            bh.subState = 1;
            return false;
        }
        // The idle animation is repeated three times out of four; the fourth lets it run out.
        if (Draw(4) == 0) {
            bh.subState = 1;
            return false;
        }
        r = -1;
    } else {
        const int64_t lastAction = bh.walk.lastActionStart;
        if (now < lastAction + kWanderPause)
            return false;
        if (bh.subState == 0) {
            const int n = idleAnimation ? 6 : 4;
            // With an idle animation the draw is 0..6: 0 walks, 1 and 3 turn down, 2 turns up, and
            // 4 to 6 play the animation. Without one it is 0..4, and 4 leads to no action.
            r = Draw(n + 1);
            // Too long without a step overrides the draw, so the being does not turn on the spot
            // for ever.
            if (now - bh.lastStepTime > kWanderWalkAfter)
                r = 0;
            if (r == 3)
                r = 1;
            else if (r > 3)
                r = -1;
        } else {
            // After a turn or an idle animation, one draw in four tries to walk ahead. A blocked
            // step may be a plain closed door, which a being with the ability opens; otherwise it
            // turns.
            r = Draw(4);
            if (r == 0) {
                int column = -1, row = -1;
                if (StepFree(engine, levelSlot, being, facing, &column, &row)) {
                    bh.subState = 0;
                } else {
                    const int door = PlainClosedDoorAt(*level, column, row);
                    if (door != 0 && (self->attribs.abils & kAbilityOpensDoors) != 0) {
                        engine.OperateMapObject(levelSlot, door, being);
                        return false;
                    }
                    r = 1;
                }
            }
            if (r > 0) {
                const int m = idleAnimation ? 4 : 2;
                // One draw in five, or in three without an idle animation, turns further. Phases 2
                // and 3 keep their direction, so the being does not swing back to where it just
                // looked.
                if (Draw(m + 1) == 0) {
                    if (bh.subState == 2)
                        r = 1;
                    else if (bh.subState == 3)
                        r = 2;
                } else {
                    r = -1;
                }
            }
        }
        if (r == 0) {
            if (StepFree(engine, levelSlot, being, facing)) {
                walkOn();
                return false;
            }
            // The way ahead is blocked, so it turns to either side with equal chance.
            r = Draw(2) + 1;
        }
    }

    if (r == -1) {
        if (idleAnimation) {
            bh.subState = 4;
            engine.SetAction(levelSlot, being, 23, 0, 0, 0, 0, -1);
        }
    } else if (r == 1) {
        engine.SetAction(levelSlot, being, (facing + 7) & 7, 0, 0, 0, 0, -1);
        bh.subState = 2;
    } else if (r == 2) {
        engine.SetAction(levelSlot, being, (facing + 1) & 7, 0, 0, 0, 0, -1);
        bh.subState = 3;
    }
    return false;
}

// True means that a path was planned and state 2 set. Near the place or without a path the being
// wanders and the result is false; an offset of 80 and 60 px gives exactly 10000, which still
// counts as near.
bool Strategy::GoTo(int levelSlot, int being, int x, int y)
{
    RulesEngine& engine = GetEngine();
    Being* self = engine.FindBeing(levelSlot, being);
    int cx = 0, cy = 0;
    if (self == nullptr)
        return false;
    if (engine.GetBeingCentre(*self, &cx, &cy) && SquaredDistance(cx, cy, x, y) > kGoToMinimum2 &&
        engine.PlanPath(levelSlot, being, -1, x, y)) {
        engine.SetBeingState(levelSlot, being, 2);
        return true;
    }
    return Wander(levelSlot, being);
}

bool Strategy::StepAwayFrom(int levelSlot, int being, int x, int y)
{
    RulesEngine& engine = GetEngine();
    Being* self = engine.FindBeing(levelSlot, being);
    int cx = 0, cy = 0;
    if (self == nullptr || !engine.GetBeingCentre(*self, &cx, &cy))
        return false;
    // Points from the given place to the being, so a step this way leads straight away from it.
    const int d = RulesEngine::GetDirection(cx - x, cy - y) & 7;
    const int facing = Facing(MotionOf(engine, *self));
    int order[8] = {d};
    if (d == facing) {
        // Already facing away: the other directions are tried in turn on both sides, by growing
        // angle, with straight back last.
        const int offsets[7] = {-1, 1, -2, 2, -3, 3, 4};
        for (int k = 0; k < 7; ++k)
            order[k + 1] = (d + offsets[k] + 8) & 7;
    } else {
        const int f = facing < 0 ? 0 : facing;
        // Otherwise the search sweeps from d toward the current facing by the shorter way round.
        // With d = 6 and f = 1 it goes up through 6, 7, 0, 1; with d = 1 and f = 6 it goes down
        // through 1, 0, 7, 6.
        const bool upward = d - f >= 4 || (d < f && f - d < 4);
        for (int k = 1; k < 8; ++k)
            order[k] = (d + (upward ? k : -k) + 8) & 7;
    }
    // The first free direction wins; when all eight are blocked, no action starts.
    for (int direction : order)
        if (StepFree(engine, levelSlot, being, direction)) {
            engine.SetAction(levelSlot, being, direction, 0, 0, 0, 0, -1);
            break;
        }
    return false;
}

bool Strategy::JoinNearbyFight(int levelSlot, int being)
{
    RulesEngine& engine = GetEngine();
    Level* level = engine.FindLevel(levelSlot);
    Being* self = engine.FindBeing(levelSlot, being);
    if (level == nullptr || self == nullptr || IsPlayerControlled(*self))
        return false;
    const int64_t now = engine.GetTime();
    for (int i = 0; i < Level::kBeingSlots; ++i) {
        Being* other = level->GetBeing(i);
        if (i == being || other == nullptr || !IsAlive(*other) || engine.IsIncapacitated(*other))
            continue;
        // A hostile being gives its fight away by this sound, and the priority is also the
        // distance at which it can be heard.
        if (RecentSoundEvent(*other, now) != kSoundEventEnemySeen ||
            uint32_t(other->lastSoundPriority) < Distance(*level, being, i) || !engine.IsHostile(levelSlot, being, i))
            continue;
        // The being runs to the one the hostile being is after. The first fitting sound decides:
        // if its target is gone or out of reach, later slots are not tried.
        Being* target = level->GetBeing(other->behaviour.targetBeing);
        RulesSession* session = engine.GetSession();
        int tx = 0, ty = 0;
        if (target == nullptr || (session != nullptr && session->IsPlayingDeath(*target)) ||
            !engine.GetBeingCentre(*target, &tx, &ty) || !engine.PlanPath(levelSlot, being, -1, tx, ty))
            return false;
        // The new strategy keeps the path just planned.
        self->behaviour.strategyKind = 0;
        engine.SetBeingState(levelSlot, being, 2);
        // For a being that was already Freelance the index does not change, so Think goes straight
        // on to follow the path; for another strategy Think returns true first.
        return true;
    }
    return false;
}

bool Strategy::CastHealingTouchOnAlly(int levelSlot, int being)
{
    RulesEngine& engine = GetEngine();
    Level* level = engine.FindLevel(levelSlot);
    Being* self = engine.FindBeing(levelSlot, being);
    if (level == nullptr || self == nullptr)
        return false;
    SpellInfo info;
    int ally = -1;
    // Both must hold: the spell can be cast now, and there is an ally to receive it. Otherwise
    // nothing in the being is changed.
    if (!engine.CanCastSpell(levelSlot, being, kHealingTouch, nullptr, &info, false, nullptr) ||
        !engine.FindSpellAlly(levelSlot, being, kHealingTouch, &ally))
        return false;
    Being* target = level->GetBeing(ally);
    int x = 0, y = 0;
    if (target != nullptr)
        engine.GetBeingCentre(*target, &x, &y);
    // Ally and spell are stored before the action starts, so the action finds them in the record.
    // The state is not touched; true tells an idle handler that its step is used up.
    self->behaviour.target = ally;
    self->behaviour.selectedSpell = kHealingTouch;
    engine.SetAction(levelSlot, being, 14, 0, x, y, 4, -1);
    return true;
}

bool Strategy::StepTowardMapObject(int levelSlot, int being, int object)
{
    RulesEngine& engine = GetEngine();
    Level* level = engine.FindLevel(levelSlot);
    Being* self = engine.FindBeing(levelSlot, being);
    if (level == nullptr || level->map == nullptr || self == nullptr)
        return false;
    const int moves = AttackMoveCount(*self);
    int ox = 0, oy = 0, cx = 0, cy = 0;
    if (moves == 0 || !level->map->GetIAObjCentre(object, &ox, &oy) || !engine.GetBeingCentre(*self, &cx, &cy))
        return false;
    const int d = RulesEngine::GetDirection(ox - cx, oy - cy) & 7;
    // If one of the attack moves reaches the object from here, no step is needed, and false tells
    // the caller so.
    for (int m = 0; m < moves; ++m)
        if (engine.FindMapObjectInReach(levelSlot, being, m, d, object) == object)
            return false;
    if (!StepFree(engine, levelSlot, being, d))
        return false;
    const BeingMotion motion = MotionOf(engine, *self);
    if (Facing(motion) == d)
        engine.SetAction(levelSlot, being, d, 0, 0, 0, 0, -1);
    else if (TurnToward(motion, d))
        engine.SetAction(levelSlot, being, d, 0, 0, 0, 1, -1);
    // True as soon as the way is free, even if TurnToward asked for no new action because the
    // being is already walking nearly that way.
    return true;
}
