#include "world/items/ItemDatabase.h"

#include "app/Placeholder.h"

bool ItemDatabase::Load(const char* npFileName) { TM_PLACEHOLDER(false); }
bool ItemDatabase::LoadDescriptions(const char* npFileName) { TM_PLACEHOLDER(false); }
