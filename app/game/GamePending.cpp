// Operations of the session whose parts are not built yet.
#include "app/game/Game.h"

#include "foundation/Placeholder.h"
#include "foundation/Stream/BufferedFile.h"

// Level states.
bool Game::CreateItemOnGroundGfx(int levelSlot, int index) { TM_PLACEHOLDER(false); }

// Ambient sounds: the update answers true and the stop does nothing until
// the ambient sounds are built.
void Game::StopAmbientSounds(int32_t area) { TM_PLACEHOLDER_VOID(); }
bool Game::UpdateAmbientSounds() { TM_PLACEHOLDER(true); }
