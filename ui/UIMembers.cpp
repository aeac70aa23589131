// The members and operations of the UI whose workings come with the panels,
// text windows, HUD widgets, layout, new-game screens and automap.
#include "ui/UI.h"

#include "foundation/Placeholder.h"
#include "scene/level/LevelGfx.h"

bool DialogWindow::AddTextPart(const char16_t* npText, int a, int b, int c, int d, const char16_t* npFont,
                               float scaleX, float scaleY, const Rect* npRect)
{
    TM_PLACEHOLDER(false);
}
void DialogWindow::ResetTextColours() { TM_PLACEHOLDER_VOID(); }
void DialogWindow::RemoveTextParts() { TM_PLACEHOLDER_VOID(); }
void DialogWindow::RemoveTextPart(int index, bool relayout) { TM_PLACEHOLDER_VOID(); }
int DialogWindow::GetTextPartCount() { TM_PLACEHOLDER(0); }
int DialogWindow::GetTextWidth() { TM_PLACEHOLDER(0); }
int DialogWindow::GetScrollOffset() { TM_PLACEHOLDER(0); }
void DialogWindow::ScrollTo(int offset, float speed) { TM_PLACEHOLDER_VOID(); }
bool DialogWindow::GetWindowRect(Rect* npRect) { TM_PLACEHOLDER(false); }

void UIDlgWndManager::CreateDlgWnds(TileGfx* npRoot) { TM_PLACEHOLDER_VOID(); }
void UIDlgWndManager::SetUpDlgWnds(TileGfx* npRoot) { TM_PLACEHOLDER_VOID(); }
void UIDlgWndManager::RemoveDlgWnds(TileGfx* npRoot) { TM_PLACEHOLDER_VOID(); }
DialogWindow* UIDlgWndManager::FindDlgWnd(const char* npName) { TM_PLACEHOLDER(nullptr); }
void UIDlgWndManager::DrawWindows(int x, int y) { TM_PLACEHOLDER_VOID(); }
void UIDlgWndManager::OnMouseMoved(int oldX, int oldY, int x, int y) { TM_PLACEHOLDER_VOID(); }
void UIDlgWndManager::OnMouseReleased(int x, int y) { TM_PLACEHOLDER_VOID(); }
void UIDlgWndManager::OnScrollBarPressed(Interactive* npObject, int x, int y) { TM_PLACEHOLDER_VOID(); }

bool UINewGame::HandleButton(Interactive* npObject, const char* npState, TileGfx* npRoot) { TM_PLACEHOLDER(false); }

bool UI::LoadMenuPage(const char* npPage) { TM_PLACEHOLDER(false); }
bool UI::OpenFloatBox(const char* npList, const char* npFile, const char* npPrefix, int a, int b, int c, int d,
                      int e)
{
    TM_PLACEHOLDER(false);
}
void UI::ClearFloatBoxes(const char* npList) { TM_PLACEHOLDER_VOID(); }
DialogWindow* UI::FindDlgWnd(const char* npName) { TM_PLACEHOLDER(nullptr); }
void UI::SelectInventoryTab(int tab) { TM_PLACEHOLDER_VOID(); }
bool UI::ShowActScreen(const char* npPicture, const char* npDialog) { TM_PLACEHOLDER(false); }
bool UI::SetHudButtonState(Interactive* npObject, UIObjectId current, UIObjectId state, TileGfx* npRoot,
                           bool* npHandled)
{
    *npHandled = false;
    TM_PLACEHOLDER(false);
}
bool UI::SetMenuButtonState(Interactive* npObject, UIObjectId state, TileGfx* npRoot) { TM_PLACEHOLDER(false); }
