// The game's handler of the UI's events: every state change that the player
// asks of a named UI object passes here before the UI carries it out. The
// reactions of the menu pages and of the HUD are in events/.
#include "app/game/Game.h"

#include <cstring>

#include "app/Application.h"
#include "rules/RulesEngine.h"
#include "ui/UI.h"

namespace {

// The UI's class numbers of the player types (priest, paladin, thief).
constexpr uint8_t kInterfaceClass[] = {UI::kPriest, UI::kPaladin, UI::kThief};

} // namespace

bool StrEndsWith(const char* npText, const char* npSuffix)
{
    if (!npText || !npSuffix)
        return false;
    const size_t length = std::strlen(npText);
    const size_t suffixLength = std::strlen(npSuffix);
    return suffixLength <= length && std::memcmp(npText + length - suffixLength, npSuffix, suffixLength) == 0;
}

void Game::InitUI()
{
    ui->Init(kInterfaceClass[playerMainType <= 2 ? playerMainType : 0]);
    ui->eventCallback = &Game::OnUIEvent;
    hudRunMode = -1; // the new page's Run button is unlit
    if (RulesEngine* rules = theApplication ? theApplication->rules : nullptr)
        rules->SetMenuTexts();
    RefreshSaveLoadMenu();
    ShowControlsPage();
}

bool Game::OnUIEvent(UIObjectId object, UIObjectId current, UIObjectId requested, uint8_t flags, bool* cancel)
{
    Game* game = theApplication ? theApplication->game : nullptr;
    if (!game)
        return true;
    bool matched = false;
    switch (game->state) {
    case kMainMenu:
    case kGameMenu: {
        // 1. A menu page is up.
        const bool result = game->OnMenuUIEvent(object, current, requested, flags, &matched);
        if (matched)
            return result;
        if (flags & kUIEventDo)
            game->PlayPlayerSound(game->localPlayerSlot, "UI\\add_point", true);
        return true;
    }
    case kActScreen:
        // 2. Only the act page's button reacts, on its release.
        if (object == "act-ok_btr" && (flags & kUIEventDo)) {
            game->PlayPlayerSound(game->localPlayerSlot, "UI\\add_point", true);
            game->CommitLevelChange();
            return false;
        }
        return true;
    default: {
        // 3. The click is the interface's: the world does not get it.
        game->uiClickHandled = 1;
        const bool result = game->OnGameUIEvent(object, current, requested, flags, &matched);
        return matched ? result : true;
    }
    }
}
