// Strategy decisions that are not built yet.
#include "rules/ai/Strategy.h"

#include "app/Placeholder.h"

bool Strategy::PreThink(int levelSlot, int being) { return false; }
bool Strategy::Wander(int levelSlot, int being) { TM_PLACEHOLDER(false); }
bool Strategy::GoTo(int levelSlot, int being, int x, int y) { TM_PLACEHOLDER(false); }
bool Strategy::StepAwayFrom(int levelSlot, int being, int x, int y) { TM_PLACEHOLDER(false); }
bool Strategy::JoinNearbyFight(int levelSlot, int being) { TM_PLACEHOLDER(false); }
bool Strategy::CastHealingTouchOnAlly(int levelSlot, int being) { TM_PLACEHOLDER(false); }
bool Strategy::StepTowardMapObject(int levelSlot, int being, int object) { TM_PLACEHOLDER(false); }

bool StrategyCore::Think(int levelSlot, int being, int* npCandidate) { TM_PLACEHOLDER(false); }
bool StrategyCore::PreThink(int levelSlot, int being) { return false; }

bool StrategyFreelance::OnIdle(int levelSlot, int being) { TM_PLACEHOLDER(false); }
bool StrategyGuard::OnIdle(int levelSlot, int being) { TM_PLACEHOLDER(false); }
bool StrategyTrap1::OnIdle(int levelSlot, int being) { TM_PLACEHOLDER(false); }
bool StrategyTrap1::OnFollowPath(int levelSlot, int being) { TM_PLACEHOLDER(false); }
bool StrategyTrap2::OnIdle(int levelSlot, int being) { TM_PLACEHOLDER(false); }
bool StrategyPatrol::PreThink(int levelSlot, int being) { TM_PLACEHOLDER(false); }
bool StrategyPatrol::OnIdle(int levelSlot, int being) { TM_PLACEHOLDER(false); }
bool StrategyFollowPlayer::PreThink(int levelSlot, int being) { TM_PLACEHOLDER(false); }
bool StrategyFollowPlayer::OnIdle(int levelSlot, int being) { TM_PLACEHOLDER(false); }
bool StrategyFollowPlayer::OnFollowPath(int levelSlot, int being) { TM_PLACEHOLDER(false); }
