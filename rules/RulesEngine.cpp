#include "rules/RulesEngine.h"

#include "app/Placeholder.h"

bool RulesEngine::Init() { TM_PLACEHOLDER(true); }
void RulesEngine::Update() { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ResolveBeingOverlaps(int levelSlot, int being, bool clearOnly) { TM_PLACEHOLDER_VOID(); }
int RulesEngine::FindObstacle(int levelSlot, int being, const Rect* rect, int x, int y, int flags, int ignore)
{
    TM_PLACEHOLDER(-1);
}
void RulesEngine::SetBeingPosition(int levelSlot, int being, int x, int y, bool onlyIfFree, bool stayHere)
{
    TM_PLACEHOLDER_VOID();
}
void RulesEngine::AddGroundItem(int levelSlot, int x, int y, int container, const ItemRecord& item, int value,
                                int64_t expiry, int value2, bool flag)
{
    TM_PLACEHOLDER_VOID();
}
void RulesEngine::EndConversation(int levelSlot, int being, int32_t partner) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::UpdateHoverTarget(int x, int y, int a, bool force, int b) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ResetLevelState() { TM_PLACEHOLDER_VOID(); }
void RulesEngine::UpdateAreaOverlays() { TM_PLACEHOLDER_VOID(); }
void RulesEngine::SendPolyArea(int levelSlot, int area, int playerSlot) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::SendAreaState(int levelSlot, int trap, int playerSlot) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::QueueItemChange(int levelSlot, int playerSlot, int kind, int a, int b, int c, int d,
                                  const ItemRecord* npItem, int e, int f, int g, int skipPlayer)
{
    TM_PLACEHOLDER_VOID();
}
void RulesEngine::MessageToPlayer(int playerSlot, int colourKind, const char* npTextId) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowConsoleMessage(int playerSlot, int colourKind, const char16_t* npText)
{
    TM_PLACEHOLDER_VOID();
}
void RulesEngine::SetButtonState(const char* npObjectName, const char* npState, int flags, bool skipIfSame)
{
    TM_PLACEHOLDER_VOID();
}
void RulesEngine::SetMenuTexts() { TM_PLACEHOLDER_VOID(); }

void RulesEngine::HandleMouseClick(int levelSlot, int playerSlot, int x, int y, uint32_t code)
{
    TM_PLACEHOLDER_VOID();
}
void RulesEngine::HandleItemMove(ItemMoveRequest request) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::SetHighlightedObject(int levelSlot, int playerSlot, int32_t object, int colour)
{
    TM_PLACEHOLDER_VOID();
}
bool RulesEngine::AutoIdentify(int levelSlot, int being, ItemRecord& item) { TM_PLACEHOLDER(false); }
UIItemGfx* RulesEngine::LoadItemIcon(const ItemRecord& item, bool active) { TM_PLACEHOLDER(nullptr); }
const char* RulesEngine::GetSpellIconName(int spell) { TM_PLACEHOLDER(nullptr); }
int RulesEngine::GetPopularity(int levelSlot, int being) { TM_PLACEHOLDER(0); }
void RulesEngine::RestockTrader(int levelSlot, int being) { TM_PLACEHOLDER_VOID(); }
bool RulesEngine::TakeItem(int levelSlot, int being, int place, int index, ItemRecord* npOut, bool lookOnly)
{
    TM_PLACEHOLDER(false);
}
void RulesEngine::PlaceItem(int levelSlot, int being, int place, int index, const ItemRecord& item)
{
    TM_PLACEHOLDER_VOID();
}
void RulesEngine::ShowPanel(const char* npPanel) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowChestItem(int levelSlot, int storedItem) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowItemInSlot(int levelSlot, int being, const ItemRecord& item, int place, int index, bool shop)
{
    TM_PLACEHOLDER_VOID();
}
void RulesEngine::ShowBeltSpellIcon(int levelSlot, int being, int beltSlot, bool active) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowBeltSkillIcon(int levelSlot, int being, int beltSlot, bool active) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ClearBeltSlot(int playerSlot, int beltSlot) { TM_PLACEHOLDER_VOID(); }
bool RulesEngine::AssignSpellToBelt(int playerSlot, int beltSlot, int spell, bool active) { TM_PLACEHOLDER(false); }
bool RulesEngine::AssignSkillToBelt(int playerSlot, int beltSlot, int skill, bool active) { TM_PLACEHOLDER(false); }
void RulesEngine::UseBeltSlot(int playerSlot, int beltSlot, bool flag) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowCurrentBasePanel() { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ToggleInventoryPanel(bool close) { TM_PLACEHOLDER_VOID(); }
bool RulesEngine::SelectQuickWeapons(int playerSlot, int set, int flags) { TM_PLACEHOLDER(false); }
void RulesEngine::ShowQuestBookPage(int entry, int backwards) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowNoteBookPage(int entry, int backwards) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowProofBookPage(int entry, int backwards) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowSkillBookPage() { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowSpellBookPage(int school) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ConfirmPointSpending(int playerSlot) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::IssuePartyCommand(int command, int32_t target, int playerSlot) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::SetBeingState(int levelSlot, int being, int state) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::SetAction(int levelSlot, int being, int kind, int a, int b, int c, int d, int e)
{
    TM_PLACEHOLDER_VOID();
}
bool RulesEngine::IsTradeOpen(int levelSlot, int playerSlot, int being) { TM_PLACEHOLDER(false); }
bool RulesEngine::IsChestOpenedBy(int levelSlot, int playerSlot, int32_t container) { TM_PLACEHOLDER(false); }

void RulesEngine::SetSinglePatrolPoint(int levelSlot, int being, int x, int y) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::DamageBeing(int levelSlot, int being, int attacker, int amount, int type, int flags)
{
    TM_PLACEHOLDER_VOID();
}
bool RulesEngine::KillBeing(int levelSlot, int being, int killer) { TM_PLACEHOLDER(false); }
bool RulesEngine::PlanPath(int levelSlot, int being, int target, int x, int y) { TM_PLACEHOLDER(false); }
void RulesEngine::UpdatePerception(bool force) { TM_PLACEHOLDER_VOID(); }
