#include "world/projectiles/ProjectileTable.h"

#include "app/Placeholder.h"

bool ProjectileTable::LoadDetails(const char* npFileName) { TM_PLACEHOLDER(false); }
