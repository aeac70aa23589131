// Operations of the rules engine that are not built yet.
#include "rules/RulesEngine.h"

#include "foundation/Placeholder.h"

bool RulesEngine::PrepareSeal(Being& being, int place, int index, bool flag) { TM_PLACEHOLDER(false); }
bool RulesEngine::CastSeal(Being& being, int aimBeing, int x, int y) { TM_PLACEHOLDER(false); }
bool RulesEngine::UseItem(Being& being, int place, int index, ItemRecord* npItem, int32_t target, int x, int y)
{
    TM_PLACEHOLDER(false);
}
void RulesEngine::UseBeltSlot(int playerSlot, int beltSlot, bool activate) { TM_PLACEHOLDER_VOID(); }
bool RulesEngine::SelectQuickWeapons(int playerSlot, int set, int flags) { TM_PLACEHOLDER(false); }
bool RulesEngine::DestroyItem(int playerSlot, int sourceKind, int place, int index, bool checkOnly)
{
    TM_PLACEHOLDER(false);
}
bool RulesEngine::ShowChestItem(int levelSlot, int storedItem) { TM_PLACEHOLDER(false); }
bool RulesEngine::HideChestItem(int levelSlot, int storedItem) { TM_PLACEHOLDER(false); }
UIItemGfx* RulesEngine::LoadItemIcon(const ItemRecord& item, bool active) { TM_PLACEHOLDER(nullptr); }
UIItemGfx* RulesEngine::LoadItemInfoPicture(const ItemRecord& item) { TM_PLACEHOLDER(nullptr); }
void RulesEngine::RefreshStatsPage(bool onlyWhenDirty) { TM_PLACEHOLDER_VOID(); }
