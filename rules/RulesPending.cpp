// Operations of the rules engine that are not built yet.
#include "rules/RulesEngine.h"

#include "foundation/Placeholder.h"

// Each body in this group is a single placeholder macro, in its VOID form where there is no result
// and otherwise with a literal of the return type, false for bool and 0 for int. The code written
// here reads no parameter, touches no engine state and calls no other method, so the methods can
// be replaced one at a time in any order.
void RulesEngine::AllowMoveInterrupt(int levelSlot, int being) { TM_PLACEHOLDER_VOID(); }
// Neither npX nor npY is written here, so a caller has to treat the coordinates as unset when the
// result is false.
bool RulesEngine::FindFreeCell(int levelSlot, int* npX, int* npY, int ringLimit) { TM_PLACEHOLDER(false); }
bool RulesEngine::EnterRepairMode() { TM_PLACEHOLDER(false); }
void RulesEngine::HandleMouseClick(int levelSlot, int playerSlot, int x, int y, uint32_t code)
{
    TM_PLACEHOLDER_VOID();
}
// The literal is the int 0 and not false, because callers receive an action number; useCache has
// no influence, as no cache is consulted.
int RulesEngine::GetBeingClickAction(int levelSlot, int playerSlot, int mouseMode, int target, bool useCache)
{
    TM_PLACEHOLDER(0);
}
int RulesEngine::RequestBeingAction(int levelSlot, int playerSlot, int mouseMode, int target, uint32_t inputFlags)
{
    TM_PLACEHOLDER(0);
}
// The request arrives by value, so a body that adjusts it changes only its own copy and the caller
// sees nothing of that.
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
bool RulesEngine::ShowItemInfo(int sourceKind, int place, int index) { TM_PLACEHOLDER(false); }
void RulesEngine::ShowPanel(const char* npPanel) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowCurrentBasePanel() { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ToggleInventoryPanel(bool close) { TM_PLACEHOLDER_VOID(); }
bool RulesEngine::CheckSkillModePanel() { TM_PLACEHOLDER(false); }
// No current state is compared here, so skipIfSame makes no difference to what happens.
void RulesEngine::SetButtonState(const char* npObjectName, const char* npState, int flags, bool skipIfSame)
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
// The conversation methods do not call one another here; a caller that gets false from one of them
// cannot assume that another has undone or completed anything.
bool RulesEngine::BeginConversation(int levelSlot, int playerSlot, int32_t partner) { TM_PLACEHOLDER(false); }
bool RulesEngine::AdvanceConversation(int levelSlot, int playerSlot, int32_t partner) { TM_PLACEHOLDER(false); }
bool RulesEngine::LinkConversationPartners(int levelSlot, int playerSlot, int32_t partner) { TM_PLACEHOLDER(false); }
// Both the line array and the UTF-16 texts are const through npLines, so a body that wants to
// alter or keep a line needs its own copy.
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
void RulesEngine::ShowQuestBookPage(int entry, int backwards) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowNoteBookPage(int entry, int backwards) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowProofBookPage(int entry, int backwards) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowSkillBookPage() { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowSpellBookPage(int school) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowSkillInfoPage(int skill) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowSpellInfoPage(int spell, int playerSlot) { TM_PLACEHOLDER_VOID(); }
// None of the book page methods above calls this one, so its result reaches only callers
// elsewhere.
bool RulesEngine::FillJournalPages(int entries, int anchor, int backwards) { TM_PLACEHOLDER(false); }
// No points are deducted along with the false, and ConfirmPointSpending below has no pending
// amount from here to work on.
bool RulesEngine::SpendPoints(int playerSlot, int attribute, int skill, int amount) { TM_PLACEHOLDER(false); }
void RulesEngine::ConfirmPointSpending(int playerSlot) { TM_PLACEHOLDER_VOID(); }
