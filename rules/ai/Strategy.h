// The AI strategies: one shared instance of each, indexed by the strategy
// index a being stores (0 Freelance, 1 Guard, 2 Trap1, 3 Trap2, 4 Patrol,
// 5 FollowPlayer). The engine creates one of each; beings share them, so a
// strategy keeps nothing of its own between calls: all AI memory lives in
// the being.
#pragma once

#include <cstdint>

struct BeingMotion;
struct ItemRecord;
class RulesEngine;

class Strategy {
public:
    Strategy(RulesEngine& engine, int index) : _engine(engine), _index(index) {}
    virtual ~Strategy() = default;
    Strategy(const Strategy&) = delete;
    Strategy& operator=(const Strategy&) = delete;

    int GetIndex() const { return _index; }
    RulesEngine& GetEngine() const { return _engine; }

    // One decision for the being; true when its strategy index changed
    // (the caller then runs the new strategy in the same step). candidate
    // points to the caller's candidate enemy (a being index or -1), which
    // every handler of this call may read and replace.
    virtual bool Think(int levelSlot, int being, int* npCandidate) = 0;
    virtual bool PreThink(int levelSlot, int being);
    // The combat decision against the being's target: at most one action.
    virtual void Fight(int levelSlot, int being);
    // Random idle behaviour; always false.
    virtual bool Wander(int levelSlot, int being);
    virtual bool GoTo(int levelSlot, int being, int x, int y);
    // Always false.
    virtual bool StepAwayFrom(int levelSlot, int being, int x, int y);

    // Whether a turn toward the direction (0..7) is needed: not when the
    // graphics already face it, nor during a walking move one step away.
    static bool TurnToward(const BeingMotion& motion, int direction);
    // The pause between two decisions of a being of that quickness
    // (attribute 4), in milliseconds.
    static uint32_t GetReactionDelay(uint32_t value);

    bool JoinNearbyFight(int levelSlot, int being);
    bool CastHealingTouchOnAlly(int levelSlot, int being);
    bool StepTowardMapObject(int levelSlot, int being, int object);

protected:
    // The candidate enemy of the current Think call; null outside one.
    int* candidate = nullptr;

    // ---- the fight decision and the state handlers: the engine operations
    // they act and ask through (tests replace them)
    // Starts an action (RulesEngine::SetAction).
    virtual void StartAction(int levelSlot, int being, int kind, int move, int x, int y, int flags);
    // False when the being's bow cannot shoot for lack of arrows (the being's
    // player is told).
    virtual bool HasArrows(int levelSlot, int being);
    // Whether the spell (254: the seal item) may be cast now; *npBlocked is
    // set when it is refused only for a while.
    virtual bool MayCast(int levelSlot, int being, int spell, const ItemRecord* npSeal, bool* npBlocked);
    // Reads the item of a place of the being without taking it.
    virtual bool LookAtItem(int levelSlot, int being, int place, int index, ItemRecord* npOut);
    virtual bool MoveReaches(int levelSlot, int being, int target, int move);
    virtual int LongestReachMove(int levelSlot, int being);
    // The map object a move swung in a direction hits (0 none).
    virtual int MapObjectInReach(int levelSlot, int being, int move, int facing, int wanted);
    virtual bool MayTalk(int levelSlot, int playerBeing, int being, bool force);
    virtual int StealChance(int levelSlot, int thief, int victim);

private:
    RulesEngine& _engine;
    int _index;
};

// The behaviour-state machine: one handler per state (0 idle .. 8 steal).
// A handler returns true when it changed the state (or the strategy) so
// that the new state's handler runs in the same step.
class StrategyCore : public Strategy {
public:
    using Strategy::Strategy;

    bool Think(int levelSlot, int being, int* npCandidate) override;
    bool PreThink(int levelSlot, int being) override;

    virtual bool OnIdle(int levelSlot, int being) = 0;
    virtual bool OnAttack(int levelSlot, int being);
    virtual bool OnFollowPath(int levelSlot, int being);
    virtual bool OnFlee(int levelSlot, int being);
    virtual bool OnTalk(int levelSlot, int being);
    virtual bool OnUseObject(int levelSlot, int being);
    virtual bool OnPickUp(int levelSlot, int being);
    virtual bool OnAttackObject(int levelSlot, int being);
    virtual bool OnSteal(int levelSlot, int being);
};

class StrategyFreelance final : public StrategyCore {
public:
    explicit StrategyFreelance(RulesEngine& engine) : StrategyCore(engine, 0) {}
    bool OnIdle(int levelSlot, int being) override;
};
class StrategyGuard final : public StrategyCore {
public:
    explicit StrategyGuard(RulesEngine& engine) : StrategyCore(engine, 1) {}
    bool OnIdle(int levelSlot, int being) override;
};
class StrategyTrap1 final : public StrategyCore {
public:
    explicit StrategyTrap1(RulesEngine& engine) : StrategyCore(engine, 2) {}
    bool OnIdle(int levelSlot, int being) override;
    bool OnFollowPath(int levelSlot, int being) override;
};
class StrategyTrap2 final : public StrategyCore {
public:
    explicit StrategyTrap2(RulesEngine& engine) : StrategyCore(engine, 3) {}
    bool OnIdle(int levelSlot, int being) override;
};
class StrategyPatrol final : public StrategyCore {
public:
    explicit StrategyPatrol(RulesEngine& engine) : StrategyCore(engine, 4) {}
    bool PreThink(int levelSlot, int being) override;
    bool OnIdle(int levelSlot, int being) override;
};
class StrategyFollowPlayer final : public StrategyCore {
public:
    explicit StrategyFollowPlayer(RulesEngine& engine) : StrategyCore(engine, 5) {}
    bool PreThink(int levelSlot, int being) override;
    bool OnIdle(int levelSlot, int being) override;
    bool OnFollowPath(int levelSlot, int being) override;
};
