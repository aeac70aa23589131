#include "world/chartypes/CharTypeTable.h"

#include "app/Placeholder.h"

bool CharTypeTable::Load(const char* npFileName) { TM_PLACEHOLDER(false); }
bool CharTypeTable::LoadNames(const char* npFileName) { TM_PLACEHOLDER(false); }
void CharTypeTable::ReleaseUnusedSounds() { TM_PLACEHOLDER_VOID(); }
