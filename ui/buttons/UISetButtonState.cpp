// The one operation that changes a UI object's state at once: the game is
// asked first, then the UI keeps its pages consistent - the HUD's groups and
// panels, the menu and new-game pages - or the object simply takes the state.
#include "ui/UI.h"

#include <cstring>

#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"

bool UI::SetButtonState(Interactive* npObject, UIObjectId state, uint8_t flags, bool skipIfSame)
{
    // 1 - 3.
    TileGfx* root = GetMainPageRoot();
    if (!npObject || !root)
        return false;
    const UIObjectId current = UIButtonManager::GetState(npObject);
    if (skipIfSame && state == current)
        return true;
    // 4. The game may refuse; a refused do-only request still shows the state.
    const uint32_t modalShows = modalPage.shows;
    if (eventCallback && flags) {
        bool cancel = false;
        const bool accepted = eventCallback(npObject->GetName(), current, state, flags, &cancel);
        // The game's reaction may have taken the object away with its page or
        // float box: nothing is left to show.
        if (!HoldsObject(npObject))
            return accepted && !cancel;
        if (!accepted) {
            if ((flags & kUIEventAsk) || cancel)
                return false;
            UIButtonManager::SetState(npObject, state);
            return false;
        }
    }
    // 5, 6. The HUD's own objects.
    bool handled = false;
    const bool result = SetHudButtonState(npObject, current, state, root, &handled);
    if (handled)
        return result;
    // 7. The menu and new-game pages.
    const char* name = npObject->GetName();
    if (name && std::strncmp(name, "menu-", 5) == 0)
        return HandleMenuButton(npObject, state, root, modalPage.shows != modalShows);
    if (name && std::strncmp(name, "newgame-", 8) == 0)
        return HandleNewGameButton(npObject, state, root);
    // 8.
    return UIButtonManager::SetState(npObject, state);
}
