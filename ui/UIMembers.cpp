// The members and operations of the UI whose workings come with the panels,
// text windows, HUD widgets, layout, new-game screens and automap.
#include "ui/UI.h"

#include "foundation/Placeholder.h"
#include "scene/level/LevelGfx.h"

UIItemGfx* UIItemAreaManager::CreateItemGfx(const char* npPath) { TM_PLACEHOLDER(nullptr); }
void UIItemAreaManager::ClearArea(TileGfx* npRoot, const char* npComponent) { TM_PLACEHOLDER_VOID(); }
void UIItemAreaManager::ClearAll(TileGfx* npRoot) { TM_PLACEHOLDER_VOID(); }
void UIItemAreaManager::ResetBeltSlotLooks(TileGfx* npRoot) { TM_PLACEHOLDER_VOID(); }
void UIItemAreaManager::ResetPaperDollSlotLooks(TileGfx* npRoot) { TM_PLACEHOLDER_VOID(); }
void UIItemAreaManager::RefreshWeaponSlots(TileGfx* npRoot) { TM_PLACEHOLDER_VOID(); }

void UIPortraitList::Draw() { TM_PLACEHOLDER_VOID(); }

void UIProgressBar::SetPercent(float percent) { TM_PLACEHOLDER_VOID(); }

LevelGfx* UIMap::GetPage() { TM_PLACEHOLDER(nullptr); }
void UIMap::Draw() { TM_PLACEHOLDER_VOID(); }

// The new-game pages belong to this object and are deleted with it; a page that is null is skipped
// by delete. Nothing here calls UI::TearDownPage, so a page that went through UI::SetUpPage needs
// its tear-down before this destructor runs. Pointers kept elsewhere to either page, or to nodes
// inside them, dangle afterwards.
UINewGame::~UINewGame()
{
    delete classPage;
    delete attributePage;
}
void UINewGame::ShowClassSelection() { TM_PLACEHOLDER_VOID(); }
void UINewGame::ShowAttributes() { TM_PLACEHOLDER_VOID(); }
void UINewGame::Update() { TM_PLACEHOLDER_VOID(); }
void UINewGame::DisplayPages() { TM_PLACEHOLDER_VOID(); }
void UINewGame::SetStartTime(int64_t time, bool force) { TM_PLACEHOLDER_VOID(); }
void UINewGame::SelectClass(UI* npUI, int chosenClass) { TM_PLACEHOLDER_VOID(); }
void UINewGame::NextPortrait() { TM_PLACEHOLDER_VOID(); }
void UINewGame::PreviousPortrait() { TM_PLACEHOLDER_VOID(); }

bool UI::UpdateScreenSize() { TM_PLACEHOLDER(false); }
void UI::SetBar(Bar bar, float percent) { TM_PLACEHOLDER_VOID(); }
void UI::ScreenToUICoords(int* x, int* y, bool force) { TM_PLACEHOLDER_VOID(); }
void UI::SetItemCursor(UIItemGfx* npPicture) { TM_PLACEHOLDER_VOID(); }
void UI::DeleteItemGfx(UIItemGfx* npPicture) { TM_PLACEHOLDER_VOID(); }
// Null is a regular answer, as it also stands for a missing main page, so callers must test the
// picture before they use it.
UIItemGfx* UI::TakeItemFromArea(const char* npPanel, const char* npArea, const Rect* npRect)
{
    TM_PLACEHOLDER(nullptr);
}
void UI::ClearChestItemAreas() { TM_PLACEHOLDER_VOID(); }
void UI::ClearShopItemAreas() { TM_PLACEHOLDER_VOID(); }
void UI::UpdateMoneyCounters(int amount) { TM_PLACEHOLDER_VOID(); }
void UI::SetGoodEvilIndicator(float value) { TM_PLACEHOLDER_VOID(); }
void UI::InitDefCursors(uint8_t npClass) { TM_PLACEHOLDER_VOID(); }
