#include "ui/UI.h"

#include "app/Placeholder.h"

void Ui::Slider::SetCallback(Callback* npCallback) { TM_PLACEHOLDER_VOID(); }
void Ui::Slider::SetRiderPos(float fraction) { TM_PLACEHOLDER_VOID(); }

bool DialogWindow::AddTextPart(const char16_t* npText, int a, int b, int c, int d, const char16_t* npFont,
                               float scaleX, float scaleY, const Rect* npRect)
{
    TM_PLACEHOLDER(false);
}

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
