// The AI strategies: one shared instance of each, indexed by the strategy
// index a being stores (0 Freelance, 1 Guard, 2 Trap1, 3 Trap2, 4 Patrol,
// 5 FollowPlayer). What they decide is the strategy framework's business.
#pragma once

#include <cstdint>

struct BeingMotion;

class Strategy {
public:
    explicit Strategy(int index) : _index(index) {}
    virtual ~Strategy() = default;
    Strategy(const Strategy&) = delete;
    Strategy& operator=(const Strategy&) = delete;

    int GetIndex() const { return _index; }

    // Whether a turn toward the direction (0..7) is needed: not when the
    // graphics already face it, nor during a walking move one step away.
    static bool TurnToward(const BeingMotion& motion, int direction);
    // The pause between two decisions of a being of that quickness
    // (attribute 4), in milliseconds.
    static uint32_t GetReactionDelay(uint32_t value);

private:
    int _index;
};

class StrategyFreelance final : public Strategy {
public:
    StrategyFreelance() : Strategy(0) {}
};
class StrategyGuard final : public Strategy {
public:
    StrategyGuard() : Strategy(1) {}
};
class StrategyTrap1 final : public Strategy {
public:
    StrategyTrap1() : Strategy(2) {}
};
class StrategyTrap2 final : public Strategy {
public:
    StrategyTrap2() : Strategy(3) {}
};
class StrategyPatrol final : public Strategy {
public:
    StrategyPatrol() : Strategy(4) {}
};
class StrategyFollowPlayer final : public Strategy {
public:
    StrategyFollowPlayer() : Strategy(5) {}
};
