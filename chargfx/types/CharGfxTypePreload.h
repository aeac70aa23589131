// Preloading character types: the scene's preload list (CharGfxTypePreload
// of the caches) makes a handle per character it will need soon, whose type
// starts reading the character's folder in the background; taking the handle
// then finishes the type and enters it into the CharGfxType cache.
#pragma once

class CharGfxType;
class CharGfxTypePreloadHandle;

// The type a new handle of the name holds: the cached type (one more
// reference, *npInCache true), else a new empty type of that name with a
// bitmap group whose folder read is queued (*npInCache false). Null without
// a name or while folder reads of characters are off.
CharGfxType* StartCharGfxTypePreload(const char* npName, bool* npInCache);
// The handle's finished type with one more reference (the caller's): a
// pending folder read is completed, and a type not yet in the cache is
// loaded, given its walk tables and entered into the cache. Null for a
// handle without a type.
CharGfxType* TakePreloadedCharGfxType(CharGfxTypePreloadHandle* npHandle);
