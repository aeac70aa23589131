// Level services whose files are not written yet.
#include "app/Placeholder.h"
#include "world/level/Level.h"

void Level::UpdateDaylight() { TM_PLACEHOLDER_VOID(); }
bool Level::AddEvent(uint8_t* npRecord)
{
    delete[] npRecord;
    TM_PLACEHOLDER(false);
}
void Level::ProcessEvents() { TM_PLACEHOLDER_VOID(); }
bool Level::SaveState(int flags) { TM_PLACEHOLDER(false); }
