// Level services whose files are not written yet.
#include "app/Placeholder.h"
#include "world/level/Level.h"

void Level::UpdateDaylight() { TM_PLACEHOLDER_VOID(); }
