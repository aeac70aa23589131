// Strategy decisions that are not built yet.
#include "rules/ai/Strategy.h"

#include "app/Placeholder.h"

// Gives Strategy::Fight and the StrategyCore decision hooks bodies that hold nothing but a
// placeholder macro: Fight uses the void form, the hooks pass false as their answer, and neither
// the level slot nor the being is read here.
void Strategy::Fight(int levelSlot, int being) { TM_PLACEHOLDER_VOID(); }

bool StrategyCore::OnAttack(int levelSlot, int being) { TM_PLACEHOLDER(false); }
bool StrategyCore::OnFollowPath(int levelSlot, int being) { TM_PLACEHOLDER(false); }
bool StrategyCore::OnFlee(int levelSlot, int being) { TM_PLACEHOLDER(false); }
bool StrategyCore::OnTalk(int levelSlot, int being) { TM_PLACEHOLDER(false); }
bool StrategyCore::OnUseObject(int levelSlot, int being) { TM_PLACEHOLDER(false); }
bool StrategyCore::OnPickUp(int levelSlot, int being) { TM_PLACEHOLDER(false); }
bool StrategyCore::OnAttackObject(int levelSlot, int being) { TM_PLACEHOLDER(false); }
bool StrategyCore::OnSteal(int levelSlot, int being) { TM_PLACEHOLDER(false); }
