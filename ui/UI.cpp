#include "ui/UI.h"

#include "foundation/Placeholder.h"

void Ui::Slider::SetCallback(Callback* npCallback) { TM_PLACEHOLDER_VOID(); }
void Ui::Slider::SetRiderPos(float fraction) { TM_PLACEHOLDER_VOID(); }

bool DialogWindow::AddTextPart(const char16_t* npText, int a, int b, int c, int d, const char16_t* npFont,
                               float scaleX, float scaleY, const Rect* npRect)
{
    TM_PLACEHOLDER(false);
}

void DialogWindow::ResetTextColours() { TM_PLACEHOLDER_VOID(); }
void DialogWindow::RemoveTextParts() { TM_PLACEHOLDER_VOID(); }
int DialogWindow::GetTextWidth() { TM_PLACEHOLDER(0); }
int DialogWindow::GetScrollOffset() { TM_PLACEHOLDER(0); }
void DialogWindow::ScrollTo(int offset, float speed) { TM_PLACEHOLDER_VOID(); }
bool DialogWindow::GetWindowRect(Rect* npRect) { TM_PLACEHOLDER(false); }

UIItemGfx* UIItemAreaManager::CreateItemGfx(const char* npPath) { TM_PLACEHOLDER(nullptr); }
void UIItemAreaManager::ClearArea(TileGfx* npRoot, const char* npComponent) { TM_PLACEHOLDER_VOID(); }

void UI::Init(int classNumber) { TM_PLACEHOLDER_VOID(); }
void UI::InstallGameButtonHandler() { TM_PLACEHOLDER_VOID(); }
void UI::UpdateScreenSize() { TM_PLACEHOLDER_VOID(); }
void UI::Draw() { TM_PLACEHOLDER_VOID(); }
void UI::SetBar(Bar bar, float percent) { TM_PLACEHOLDER_VOID(); }
void UI::SetStartTime(int64_t time, bool force) { TM_PLACEHOLDER_VOID(); }
void UI::ScreenToUICoords(int* x, int* y, bool force) { TM_PLACEHOLDER_VOID(); }
bool UI::LoadMenuPage(const char* npPage) { TM_PLACEHOLDER(false); }
bool UI::OpenFloatBox(const char* npList, const char* npFile, const char* npPrefix, int a, int b, int c, int d,
                      int e)
{
    TM_PLACEHOLDER(false);
}
void UI::ClearFloatBoxes(const char* npList) { TM_PLACEHOLDER_VOID(); }
DialogWindow* UI::FindDlgWnd(const char* npName) { TM_PLACEHOLDER(nullptr); }
Ui::Slider* UI::FindSlider(const char* npName) { TM_PLACEHOLDER(nullptr); }
void UI::MouseMoved(int previousX, int previousY, int x, int y, int a, int b) { TM_PLACEHOLDER_VOID(); }
void UI::MouseLeftClicked(int x, int y, const char* npObject, int flag) { TM_PLACEHOLDER_VOID(); }
void UI::MouseLeftButtonReleased(int x, int y, const char* npObject, int flag) { TM_PLACEHOLDER_VOID(); }
bool UI::IsComponentActive(const char* npPanel) { TM_PLACEHOLDER(false); }
const char* UI::GetButtonState(const char* npObject) { TM_PLACEHOLDER(nullptr); }
bool UI::SetButtonStateByName(const char* npObject, const char* npState, int flags, bool skipIfSame)
{
    TM_PLACEHOLDER(false);
}
void UI::SetItemCursor(UIItemGfx* npPicture) { TM_PLACEHOLDER_VOID(); }
void UI::DeleteItemGfx(UIItemGfx* npPicture) { TM_PLACEHOLDER_VOID(); }
UIItemGfx* UI::TakeItemFromArea(const char* npPanel, const char* npArea, const Rect* npRect)
{
    TM_PLACEHOLDER(nullptr);
}
TileGfx* UI::GetMainPageRoot() { TM_PLACEHOLDER(nullptr); }
void UI::ClearChestItemAreas() { TM_PLACEHOLDER_VOID(); }
void UI::ClearShopItemAreas() { TM_PLACEHOLDER_VOID(); }
void UI::SelectInventoryTab(int tab) { TM_PLACEHOLDER_VOID(); }
void UI::UpdateMoneyCounters(int amount) { TM_PLACEHOLDER_VOID(); }
void UI::ActivateComponent(const char* npPanel) { TM_PLACEHOLDER_VOID(); }
void UI::SetScreen(int screen) { TM_PLACEHOLDER_VOID(); }
int UI::GetScreen() { TM_PLACEHOLDER(0); }
bool UI::ShowPopupPage(const char* npFile) { TM_PLACEHOLDER(false); }
TileGfx* UI::GetPopupScene() { TM_PLACEHOLDER(nullptr); }
bool UI::ShowActScreen(const char* npPicture, const char* npDialog) { TM_PLACEHOLDER(false); }
