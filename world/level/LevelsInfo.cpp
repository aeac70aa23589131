#include "world/level/LevelsInfo.h"

#include "app/Placeholder.h"

bool LevelsInfo::Load(const char* npFileName) { TM_PLACEHOLDER(false); }
int LevelsInfo::FindLevel(const char* npName, bool addIfMissing) { TM_PLACEHOLDER(-1); }
