// The AI strategies: one shared instance of each, indexed by the strategy
// index a being stores (0 Freelance, 1 Guard, 2 Trap1, 3 Trap2, 4 Patrol,
// 5 FollowPlayer). What they decide is the strategy framework's business.
#pragma once

class Strategy {
public:
    explicit Strategy(int index) : _index(index) {}
    virtual ~Strategy() = default;
    Strategy(const Strategy&) = delete;
    Strategy& operator=(const Strategy&) = delete;

    int GetIndex() const { return _index; }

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
