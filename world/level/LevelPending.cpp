// Level services whose files are not written yet.
#include "app/Placeholder.h"
#include "world/level/Level.h"

void Level::RevealMapAround(int x, int y) { TM_PLACEHOLDER_VOID(); }
void Level::UpdateDaylight() { TM_PLACEHOLDER_VOID(); }
