// The menu page (made once, its sub-pages loaded on first use), the act
// title screens, and the UI side of the menu and new-game buttons once the
// game has accepted a change.
#include <strings.h>

#include <cstdio>
#include <string>

#include "foundation/GameClock.h"
#include "foundation/Report.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "ui/UI.h"
#include "ui/pages/UIComponentManager.h"

namespace {

constexpr const char* kMenuPage = "graphics\\ui\\menu\\main_menu.gfx";
constexpr const char* kActDialog = "graphics\\ui\\act\\act_dialog.gfx";
constexpr const char* kQuitPage = "graphics\\ui\\quitgame.gfx";

// Ignores case, unlike the lookup in the table of menu files; a null name matches nothing.
bool NameIs(const char* name, const char* other) { return name && strcasecmp(name, other) == 0; }

bool NameIsAny(const char* name, std::initializer_list<const char*> others)
{
    for (const char* other : others)
        if (NameIs(name, other))
            return true;
    return false;
}

} // namespace

// ---- the menu page -------------------------------------------------------------------------------------

void UI::LoadMenuPage(const char* npPage)
{
    // 1. Once; the page lives as long as the UI.
    if (!menuPage) {
        auto* page = new LevelGfx(kMenuPage);
        // A missing root is the sign of a failed load. menuPage stays null, so the next call tries
        // again, and no sub-page is loaded this time.
        if (!page->root) {
            delete page;
            Report((std::string("ERROR: the menu page ") + kMenuPage + " cannot be loaded").c_str(), false);
            return;
        }
        // The root's buttons, dialog windows and objects are prepared before the page is stored in
        // menuPage; LoadMenuComponent does the same for each sub-page it adds.
        UIButtonManager::SetAllButtonsToNormal(page->root);
        dialogWindows.CreateDlgWnds(page->root);
        CreateUIObjects(page->root, objects);
        // Without a main page the menu page keeps its own size.
        if (designWidth > 0 && designHeight > 0)
            page->SetViewSize(designWidth, designHeight);
        else
            page->SetViewSize(page->root->width, page->root->height);
        page->SetViewPos(0, 0);
        menuPage = page;
    }
    // 2.
    UIComponentManager::LoadMenuComponent(this, npPage);
}

bool UI::ShowActScreen(int act)
{
    // 1, 2.
    if (act < 1 || act > 3)
        return false;
    char file[40];
    std::snprintf(file, sizeof file, "graphics\\ui\\act\\act%d.gfx", act);
    LevelGfx* page = LoadPage(file);
    if (!page)
        return false;
    // 3. The dialog over the picture; the page stays without it when it is
    // missing or does not fit.
    if (TileGfx* dialog = UIComponentManager::LoadTree(kActDialog)) {
        UIButtonManager::SetAllButtonsToNormal(dialog);
        dialogWindows.CreateDlgWnds(dialog);
        CreateUIObjects(dialog, objects);
        // Once added, the dialog belongs to the page's tree. If it is refused it is still owned
        // here, so its parts leave the UI's registers before it is deleted.
        if (!page->root->AddChild(dialog)) {
            Report((std::string("ERROR: ") + kActDialog + " does not fit on " + file).c_str(), false);
            buttons.ForgetPressedButtonIn(dialog);
            dialogWindows.RemoveDlgWnds(dialog, this);
            objects.RemoveObjectsIn(dialog);
            delete dialog;
        }
    } else {
        Report((std::string("ERROR: the act dialog ") + kActDialog + " cannot be loaded").c_str(), false);
    }
    // 4.
    SetCustomPage(page);
    // True even without the dialog: only the act number and the picture page decide the result.
    return true;
}

// ---- menu and new-game buttons ------------------------------------------------------------------------------

bool UI::HandleMenuButton(Interactive* npObject, UIObjectId requested, TileGfx* npRoot, bool modalShownAgain)
{
    if (!npObject)
        return false;
    const char* name = npObject->GetName();
    // Read before SetState at the end changes the button. True only for a step from normal to
    // locked; a request to lock a button that is locked already gives false.
    const bool opens = UIButtonManager::GetState(npObject) == kUIStateNormal && requested == kUIStateLock;
    // No test of opens here: the difficulty panel is asked for whatever state is requested.
    if (NameIs(name, "menu-newgame_btn")) {
        ActivateComponent("menu-newgame-difficulty_uic");
    } else if (NameIs(name, "menu-savegame_btn")) {
        // A request that does not open the page still reaches SetState at the end. The options and
        // credits buttons differ: they return false and keep their state.
        if (opens)
            ActivateComponent("menu-savegame_uic");
    } else if (NameIs(name, "menu-loadgame_btn")) {
        if (opens)
            ActivateComponent("menu-loadgame_uic");
    } else if (NameIs(name, "menu-options_btn")) {
        if (!opens)
            return false;
        ActivateComponent("menu-options_uic");
    } else if (NameIsAny(name, {"menu-options-audio-ok_btr", "menu-options-audio-back_btr", "menu-options-video-ok_btr",
                                "menu-options-video-back_btr", "menu-options-controls-ok_btr",
                                "menu-options-controls-back_btr", "menu-options-cinemtics-back_btr"})) {
        ActivateComponent("menu-options_uic");
    } else if (NameIs(name, "menu-options-audio_btr")) {
        ActivateComponent("menu-options-audio_uic");
    } else if (NameIs(name, "menu-options-video_btr")) {
        ActivateComponent("menu-options-video_uic");
    } else if (NameIs(name, "menu-options-controls_btr")) {
        ActivateComponent("menu-options-controls_uic");
    } else if (NameIs(name, "menu-options-cinematics_btr")) {
        ActivateComponent("menu-options-cinematics_uic");
    } else if (NameIs(name, "menu-credits_btn")) {
        if (!opens)
            return false;
        ActivateComponent("menu-credits_uic");
    } else if (NameIs(name, "menu-exit_btr")) {
        // These changes go to nodes found under the handed root, not to the pressed button, and
        // are made before the quit page opens.
        UIButtonManager::SetStateByName(npRoot, "maintop_bt2", kUIStateNormal);
        UIButtonManager::SetStateByName(npRoot, "mainmiddle_bt2", kUIStateNormal);
        UIButtonManager::SetStateByName(npRoot, "mainbottom_bt2", kUIStateLock);
        OpenModalPage(kQuitPage);
    } else if (NameIsAny(name, {"menu-questionbox-yes_btr", "menu-questionbox-no_btr", "menu-questionbox-ok_btr"})) {
        // The box closes unless the answer asked the next question in it.
        if (!modalShownAgain) {
            // Resuming the clock and hiding the page belong together: the box is up while the game
            // is paused, and hiding it alone would leave the pause in force. The page stays loaded
            // for its next use.
            GameClock::Resume();
            modalPage.shown = false;
        }
    } else if (NameIsAny(name, {"menu-newgame-single_btr", "menu-newgame-difficulty-easy_btr",
                                "menu-newgame-difficulty-medium_btr", "menu-newgame-difficulty-hard_btr"})) {
        // Which difficulty was picked is not looked at here; all four names lead to the class
        // selection.
        SetScreen(kScreenClassSelection);
    }
    // A name without a branch above only changes its state. The result is that of the state
    // change, not of the page that was opened.
    return UIButtonManager::SetState(npObject, requested);
}

bool UI::HandleNewGameButton(Interactive* npObject, UIObjectId requested, TileGfx*)
{
    if (!npObject)
        return false;
    const char* name = npObject->GetName();
    // This branch and the next leave the new-game screen and return true without setting the
    // pressed button's state.
    if (NameIsAny(name, {"newgame-selectplayer-back_btr", "newgame-attribs-mainmenu_btr"})) {
        SetScreen(kScreenNormal);
        ActivateComponent("menu-newgame-difficulty_uic");
        return true;
    }
    if (NameIs(name, "newgame-attribs-startgame_btr")) {
        SetScreen(kScreenNormal);
        ActivateComponent("main_uic");
        return true;
    }
    // The position in the list is the class number given to SelectClass: paladin 0, priest 1,
    // thief 2. Reordering the names changes which class a button chooses.
    static const char* const kClasses[] = {"newgame-selectplayer-paladin_btr", "newgame-selectplayer-priest_btr",
                                           "newgame-selectplayer-thief_btr"};
    for (int chosen = 0; chosen < 3; ++chosen)
        if (NameIs(name, kClasses[chosen])) {
            // Without a new game to receive the choice the button is refused and keeps its state.
            if (!newGame)
                return false;
            newGame->SelectClass(this, chosen);
            return UIButtonManager::SetState(npObject, requested);
        }
    // Both names are tested together so that a missing new game refuses either one; the inner test
    // then picks the direction.
    if (NameIs(name, "newgame-attribs-nextportrait_btr") || NameIs(name, "newgame-attribs-prevportrait_btr")) {
        if (!newGame)
            return false;
        if (NameIs(name, "newgame-attribs-nextportrait_btr"))
            newGame->NextPortrait();
        else
            newGame->PreviousPortrait();
    }
    return UIButtonManager::SetState(npObject, requested);
}
