// The cache of character graphics types, shared by name without regard to
// the case of A to Z, and the list of preload handles of such types.
//
// A type counts its memory size (set by its loader) in the cache's total.
// Its release mode says what happens when its last user lets go: clear =
// keep it cached until a trim over budget deletes it (ReleaseKeep); set =
// purge, delete it at once (Release). Character graphics release their
// type by its mode (ReleaseByMode).
//
// A preload handle names a type whose asynchronous load it started; it has
// no total and no budget, and it is destroyed as soon as its count reaches 0,
// releasing its type: a type of the cache by the type's release mode, any
// other type by freeing its pictures and deleting it.
#pragma once

#include <cstdint>

#include "scene/caches/ResourceCache.h"

// The part of a character graphics type that its cache works with; the
// type itself derives from it.
class CharGfxTypeCacheElement : public CachedResource {
public:
    explicit CharGfxTypeCacheElement(const char* name) : CachedResource(name) {}

    // Frees the type's pictures.
    virtual void ReleaseBitmaps() {}

    uint32_t memorySize = 0;   // bytes, set by the loader
    uint8_t releaseMode = 0;   // set: purge as soon as unreferenced
};

class CharGfxTypeCache {
public:
    // 64 MiB until the start-up sets the budgets.
    static constexpr uint32_t kDefaultBudget = 64u << 20;

    // The type of that name (one more reference), loaded through the
    // character graphics on first use; null for a null name or a failed load.
    static CharGfxTypeCacheElement* Get(const char* name, int flags, ResourcePool* pool = nullptr);
    static CharGfxTypeCacheElement* Find(const char* name, ResourcePool* pool = nullptr);
    static bool Add(CharGfxTypeCacheElement* type);
    // Keep mode: see ResourceCache::Release.
    static void ReleaseKeep(CharGfxTypeCacheElement* type);
    // Purge mode: at the last reference the type leaves the pool or list
    // that holds it (its size leaving the total) and is deleted; a type held
    // by none is deleted without touching the total.
    static void Release(CharGfxTypeCacheElement* type, ResourcePool* pool = nullptr);
    static void ReleaseByMode(CharGfxTypeCacheElement* type, ResourcePool* pool = nullptr);
    static void Trim();

    static ResourceCache& Cache();
};

class CharGfxTypePreloadHandle : public CachedResource {
public:
    explicit CharGfxTypePreloadHandle(const char* name) : CachedResource(name) {}
    // Releases the type (see the top of this file).
    ~CharGfxTypePreloadHandle() override;

    CharGfxTypeCacheElement* type = nullptr;
    uint8_t inCache = 0; // the type belongs to CharGfxTypeCache
};

class CharGfxTypePreload {
public:
    // The handle of that name (one more reference); else a new handle whose
    // type's load is started, appended to the list or inserted in name
    // order into the given pool. Null for a null name.
    static CharGfxTypePreloadHandle* Get(const char* name, int flags, ResourcePool* pool = nullptr);
    // One reference less; at 0 the handle leaves the pool or list that holds
    // it and is destroyed.
    static void Release(CharGfxTypePreloadHandle* handle, ResourcePool* pool = nullptr);

    static ResourceCache& List();
};
