// Operations of the session whose parts are not built yet.
#include "app/game/Game.h"

#include "app/Placeholder.h"
#include "foundation/Stream/BufferedFile.h"

// Menu states and pages.
bool Game::SetState(int32_t newState, bool resetPage)
{
    state = newState;
    TM_PLACEHOLDER(true);
}
void Game::ShowStateUI() { TM_PLACEHOLDER_VOID(); }
void Game::RefreshSaveLoadMenu() { TM_PLACEHOLDER_VOID(); }
void Game::ShowControlsPage() { TM_PLACEHOLDER_VOID(); }

// New games, saving and loading.
bool Game::EndGame() { TM_PLACEHOLDER(true); }
void Game::ResetSessionTimers() { TM_PLACEHOLDER_VOID(); }
bool Game::LoadGame(const char* npSaveName) { TM_PLACEHOLDER(false); }
bool Game::SaveGame(const char* npSaveName) { TM_PLACEHOLDER(false); }
void Game::ClearCurrentGameFolder() { TM_PLACEHOLDER_VOID(); }

// Level states.
bool Game::CreateItemOnGroundGfx(int levelSlot, int index) { TM_PLACEHOLDER(false); }

// Menu pages, saving and character creation called by the input step.
void Game::RequestSave() { TM_PLACEHOLDER_VOID(); }
void Game::OpenGameMenu() { TM_PLACEHOLDER_VOID(); }
void Game::OpenLevelMap() { TM_PLACEHOLDER_VOID(); }

// The question box and the act screen.
bool Game::ShowQuestionBox(int32_t id, const char* npTextKey)
{
    pendingQuestion = id;
    TM_PLACEHOLDER(false);
}
bool Game::ShowActIntro(int32_t act, const char* npLevelName, int32_t x, int32_t y) { TM_PLACEHOLDER(false); }

// Ambient sounds: the update answers true and the stop does nothing until
// the ambient sounds are built.
void Game::StopAmbientSounds(int32_t area) { TM_PLACEHOLDER_VOID(); }
bool Game::UpdateAmbientSounds() { TM_PLACEHOLDER(true); }
