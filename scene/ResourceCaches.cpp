#include "scene/ResourceCaches.h"

#include "app/Placeholder.h"

void SetCacheBudgets() { TM_PLACEHOLDER_VOID(); }
