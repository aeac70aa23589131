// Operations of the session whose parts are not built yet.
#include "app/game/Game.h"

#include "foundation/Placeholder.h"
#include "foundation/Stream/BufferedFile.h"
