// The UI's part of the frame, drawn last over the level.
#include "ui/UI.h"

#include "scene/level/LevelGfx.h"
#include "ui/pages/UIRenderer.h"

namespace {

// The console box keeps its newest parts.
constexpr int kConsoleParts = 400;

} // namespace

void UI::Render()
{
    UIRenderer& r = renderer ? *renderer : UIRenderer::Default();
    // 1.
    r.Begin();
    // 2.
    if (DialogWindow* console = dialogWindows.FindDlgWnd("consoleinfobox_sb"))
        while (console->GetTextPartCount() > kConsoleParts)
            console->RemoveTextPart(0, true);
    // 3. One page: the first that applies.
    bool mainPageDrawn = false;
    if (newGame) {
        newGame->Update();
        newGame->DisplayPages();
    } else if (automap.shown) {
        if (LevelGfx* page = automap.GetPage())
            page->Update();
        automap.Draw();
    } else if (customPage) {
        r.DrawPage(*customPage, false, true);
    } else if (menuMode) {
        if (menuPage)
            r.DrawPage(*menuPage, true, true);
    } else if (IsMainPageShown()) {
        r.SetMainPageView(mainPage->viewRect);
        // The world's labels lie under the HUD and its panels.
        dialogWindows.DrawWindowsBelowPage(0, 0);
        portraits.Draw();
        r.DrawPage(*mainPage, true, true);
        mainPageDrawn = true;
    }
    // 4 - 9.
    if (!mainPageDrawn)
        dialogWindows.DrawWindowsBelowPage(0, 0);
    dialogWindows.DrawWindows(0, 0);
    if (mainPageDrawn)
        r.SetBestFiltering();
    modalPage.Draw(r);
    if (mainPageDrawn)
        r.SetPointFiltering();
    cursors.Draw(this);
    r.End();
}
