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
bool RulesEngine::ShowItemInfo(int sourceKind, int place, int index) { TM_PLACEHOLDER(false); }
void RulesEngine::ShowPanel(const char* npPanel) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowCurrentBasePanel() { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ToggleInventoryPanel(bool close) { TM_PLACEHOLDER_VOID(); }
bool RulesEngine::CheckSkillModePanel() { TM_PLACEHOLDER(false); }
void RulesEngine::SetButtonState(const char* npObjectName, const char* npState, int flags, bool skipIfSame)
{
    TM_PLACEHOLDER_VOID();
}
void RulesEngine::ShowQuestBookPage(int entry, int backwards) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowNoteBookPage(int entry, int backwards) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowProofBookPage(int entry, int backwards) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowSkillBookPage() { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowSpellBookPage(int school) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowSkillInfoPage(int skill) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowSpellInfoPage(int spell, int playerSlot) { TM_PLACEHOLDER_VOID(); }
bool RulesEngine::FillJournalPages(int entries, int anchor, int backwards) { TM_PLACEHOLDER(false); }
void RulesEngine::RefreshStatsPage(bool onlyWhenDirty) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ConfirmPointSpending(int playerSlot) { TM_PLACEHOLDER_VOID(); }
