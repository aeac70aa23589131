/*
 * Defines the cache link functions through macros, passing null for the lookup and false for
 * adding.
 */
#include "chargfx/types/CharGfxTypeCacheLink.h"

#include "app/Placeholder.h"

CharGfxType* FindCachedCharGfxType(const char* npName) { TM_PLACEHOLDER(nullptr); }
bool AddCharGfxTypeToCache(CharGfxType* npType) { TM_PLACEHOLDER(false); }
void ReleaseCachedCharGfxType(CharGfxType* npType) { TM_PLACEHOLDER_VOID(); }
