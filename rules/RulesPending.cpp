// Operations of the rules engine that are not built yet.
#include "rules/RulesEngine.h"

#include "app/Placeholder.h"

void RulesEngine::AllowMoveInterrupt(int levelSlot, int being) { TM_PLACEHOLDER_VOID(); }
int RulesEngine::FindCurrentMoveEntry(int levelSlot, int being, MoveSet* npSet) { TM_PLACEHOLDER(-1); }
bool RulesEngine::FindFreeCell(int levelSlot, int* npX, int* npY, int ringLimit) { TM_PLACEHOLDER(false); }
void RulesEngine::OnBeingAttacked(int levelSlot, int victim, int attacker) { TM_PLACEHOLDER_VOID(); }
bool RulesEngine::IsAwareOf(int levelSlot, int noticed, int noticing) { TM_PLACEHOLDER(false); }
bool RulesEngine::PrepareSeal(Being& being, int place, int index, bool flag) { TM_PLACEHOLDER(false); }
bool RulesEngine::CastSeal(Being& being, int aimBeing, int x, int y) { TM_PLACEHOLDER(false); }
void RulesEngine::DamageBeing(int levelSlot, int being, int attacker, int amount, int type, int flags)
{
    TM_PLACEHOLDER_VOID();
}
int RulesEngine::ApplyResistance(int levelSlot, int being, int damageType, int amount) { TM_PLACEHOLDER(0); }
bool RulesEngine::GetHandlePosition(int levelSlot, int32_t handle, int* npX, int* npY, bool includeDead)
{
    TM_PLACEHOLDER(false);
}
int RulesEngine::GetAttackRating(int levelSlot, int attacker, int32_t target, bool noAmbush, const ItemRecord* npWeapon)
{
    TM_PLACEHOLDER(0);
}
int RulesEngine::GetDefenceRating(int levelSlot, int defender, int attacker, int flags, bool aware)
{
    TM_PLACEHOLDER(0);
}
int RulesEngine::GetArmourRating(int levelSlot, int being, int flags) { TM_PLACEHOLDER(0); }
int RulesEngine::GetHitChance(int levelSlot, int attacker, int victim, int rating, int v) { TM_PLACEHOLDER(0); }
int RulesEngine::GetMinDamage(int levelSlot, int being, const ItemRecord* npWeapon) { TM_PLACEHOLDER(0); }
int RulesEngine::GetMaxDamage(int levelSlot, int being, const ItemRecord* npWeapon) { TM_PLACEHOLDER(0); }
int RulesEngine::RollDamage(int levelSlot, int being, bool aware, const ItemRecord* npWeapon) { TM_PLACEHOLDER(0); }
void RulesEngine::StartAttackRecovery(int levelSlot, int being) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ResolveMeleeBlow(int levelSlot, int being) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ResolveWeaponHit(int levelSlot, int attacker, int victim, int rating, int attackerLevel,
    const ItemRecord* npWeapon, int element, int elementValue, int flags)
{
    TM_PLACEHOLDER_VOID();
}
void RulesEngine::ApplyMagicWeaponDamage(int levelSlot, int attacker, int victim) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ProjectileHitBeing(int levelSlot, int shooter, int victim, int rating, int shooterLevel,
    const ItemRecord* npWeapon, int element, int elementValue)
{
    TM_PLACEHOLDER_VOID();
}
int RulesEngine::FindMapObjectInReach(int levelSlot, int being, int move, int facing, int wanted) { TM_PLACEHOLDER(0); }
bool RulesEngine::WearWeapon(int levelSlot, int being, ItemRecord& weapon, int chance) { TM_PLACEHOLDER(false); }
int RulesEngine::FindWeaponActionIndex(int levelSlot, int being) { TM_PLACEHOLDER(-1); }
int RulesEngine::GetExperienceForLevel(int levelSlot, int being, int characterLevel) { TM_PLACEHOLDER(0); }
void RulesEngine::AwardExperience(int levelSlot, int killer, int victim, int amount) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::HandleItemMove(ItemMoveRequest request) { TM_PLACEHOLDER_VOID(); }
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
bool RulesEngine::IsTradeOpen(int levelSlot, int playerSlot, int being) { TM_PLACEHOLDER(false); }
bool RulesEngine::IsChestOpenedBy(int levelSlot, int playerSlot, int32_t container) { TM_PLACEHOLDER(false); }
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
void RulesEngine::UpdateRunMode(int playerSlot) { TM_PLACEHOLDER_VOID(); }
bool RulesEngine::ShowItemInfo(int sourceKind, int place, int index) { TM_PLACEHOLDER(false); }
void RulesEngine::ShowPanel(const char* npPanel) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowCurrentBasePanel() { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ToggleInventoryPanel(bool close) { TM_PLACEHOLDER_VOID(); }
bool RulesEngine::CheckSkillModePanel() { TM_PLACEHOLDER(false); }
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
void RulesEngine::ShowQuestBookPage(int entry, int backwards) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowNoteBookPage(int entry, int backwards) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowProofBookPage(int entry, int backwards) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowSkillBookPage() { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowSpellBookPage(int school) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowSkillInfoPage(int skill) { TM_PLACEHOLDER_VOID(); }
void RulesEngine::ShowSpellInfoPage(int spell, int playerSlot) { TM_PLACEHOLDER_VOID(); }
bool RulesEngine::FillJournalPages(int entries, int anchor, int backwards) { TM_PLACEHOLDER(false); }
void RulesEngine::RefreshStatsPage(bool onlyWhenDirty) { TM_PLACEHOLDER_VOID(); }
bool RulesEngine::SpendPoints(int playerSlot, int attribute, int skill, int amount) { TM_PLACEHOLDER(false); }
void RulesEngine::ConfirmPointSpending(int playerSlot) { TM_PLACEHOLDER_VOID(); }
