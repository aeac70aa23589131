// Operations of the rules engine that are not built yet.
#include "rules/RulesEngine.h"

#include "foundation/Placeholder.h"

void RulesEngine::AllowMoveInterrupt(int levelSlot, int being) { TM_PLACEHOLDER_VOID(); }
bool RulesEngine::FindFreeCell(int levelSlot, int* npX, int* npY, int ringLimit) { TM_PLACEHOLDER(false); }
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
bool RulesEngine::EnterRepairMode() { TM_PLACEHOLDER(false); }
bool RulesEngine::ShowChestItem(int levelSlot, int storedItem) { TM_PLACEHOLDER(false); }
bool RulesEngine::HideChestItem(int levelSlot, int storedItem) { TM_PLACEHOLDER(false); }
UIItemGfx* RulesEngine::LoadItemIcon(const ItemRecord& item, bool active) { TM_PLACEHOLDER(nullptr); }
UIItemGfx* RulesEngine::LoadItemInfoPicture(const ItemRecord& item) { TM_PLACEHOLDER(nullptr); }
void RulesEngine::HandleMouseClick(int levelSlot, int playerSlot, int x, int y, uint32_t code)
{
    TM_PLACEHOLDER_VOID();
}
int RulesEngine::GetBeingClickAction(int levelSlot, int playerSlot, int mouseMode, int target, bool useCache)
{
    TM_PLACEHOLDER(0);
}
int RulesEngine::RequestBeingAction(int levelSlot, int playerSlot, int mouseMode, int target, uint32_t inputFlags)
{
    TM_PLACEHOLDER(0);
}
bool RulesEngine::RequestWalkTo(PointRequest request) { TM_PLACEHOLDER(false); }
void RulesEngine::RequestDropHeldItem(PointRequest request) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::RequestPickUp(int levelSlot, int playerSlot, int item, uint32_t inputFlags) { TM_PLACEHOLDER_VOID(); }
bool RulesEngine::RequestUseObject(
    int levelSlot, int playerSlot, int mouseMode, int object, int x, int y, int useMode, uint32_t inputFlags)
{
    TM_PLACEHOLDER(false);
}
void RulesEngine::RequestDisarmTrap(int levelSlot, int playerSlot, int mouseMode, int trapArea, uint32_t inputFlags)
{
    TM_PLACEHOLDER_VOID();
}
void RulesEngine::SetMenuTexts() { TM_PLACEHOLDER_VOID(); }
bool RulesEngine::CanTalk(int levelSlot, int playerBeing, int being, bool force) { TM_PLACEHOLDER(false); }
bool RulesEngine::CanTalkTo(int levelSlot, int playerSlot, int32_t target, bool useCache) { TM_PLACEHOLDER(false); }
bool RulesEngine::StartConversation(int levelSlot, int playerSlot, int32_t partner, bool partnerFirst)
{
    TM_PLACEHOLDER(false);
}
bool RulesEngine::BeginConversation(int levelSlot, int playerSlot, int32_t partner) { TM_PLACEHOLDER(false); }
bool RulesEngine::AdvanceConversation(int levelSlot, int playerSlot, int32_t partner) { TM_PLACEHOLDER(false); }
bool RulesEngine::LinkConversationPartners(int levelSlot, int playerSlot, int32_t partner) { TM_PLACEHOLDER(false); }
bool RulesEngine::ShowDialogueAnswers(
    int levelSlot, int playerSlot, int32_t partner, const char16_t* const* npLines, int lineCount, int answerCount)
{
    TM_PLACEHOLDER(false);
}
bool RulesEngine::SubmitDialogueAnswer(int levelSlot, int playerSlot, int32_t partner, int answer)
{
    TM_PLACEHOLDER(false);
}
bool RulesEngine::ChooseDialogueAnswer(int levelSlot, int playerCharacter, int answer, uint32_t inputFlags)
{
    TM_PLACEHOLDER(false);
}
void RulesEngine::KeepChosenAnswer(int answer) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ColourDialogueLines(int partUnderMouse) { TM_PLACEHOLDER_VOID(); }
bool RulesEngine::CloseConversationPanel(int levelSlot, int playerSlot, int32_t partner) { TM_PLACEHOLDER(false); }
void RulesEngine::EndConversation(int levelSlot, int being, int32_t partner) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::UpdateDialogueBox() { TM_PLACEHOLDER_VOID(); }
void RulesEngine::RefreshStatsPage(bool onlyWhenDirty) { TM_PLACEHOLDER_VOID(); }
bool RulesEngine::SpendPoints(int playerSlot, int attribute, int skill, int amount) { TM_PLACEHOLDER(false); }
