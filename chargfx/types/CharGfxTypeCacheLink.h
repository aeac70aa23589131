// What the character type loaders need of the CharGfxType cache.
#pragma once

class CharGfxType;

// The cached type of the name (no reference added); null when absent.
CharGfxType* FindCachedCharGfxType(const char* npName);
// Enters a type with its one reference into the cache; false when the cache
// refused it (the caller still owns it).
bool AddCharGfxTypeToCache(CharGfxType* npType);
// Gives back one reference of a type from the cache.
void ReleaseCachedCharGfxType(CharGfxType* npType);
