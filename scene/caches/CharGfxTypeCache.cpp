/*
 * Shares character graphics types by name and keeps a second list of handles for types whose load
 * was started ahead of use. Both go through a ResourceCache: Get finds or creates under the shared
 * resource lock, and a release either leaves the entry listed or takes it out and deletes it. The
 * ResourceCache calls inside take the same lock again, so it has to allow re-entry by the thread
 * that holds it.
 */
#include "scene/caches/CharGfxTypeCache.h"

#include "render/textures/SharedResourceLock.h"
#include "scene/CharacterGfxServices.h"

namespace {

class CharGfxTypeResourceCache : public ResourceCache {
public:
    CharGfxTypeResourceCache() : ResourceCache(CompareNamesAscii, CharGfxTypeCache::kDefaultBudget) {}

protected:
    uint32_t SizeOf(const CachedResource* entry) const override
    {
        return static_cast<const CharGfxTypeCacheElement*>(entry)->memorySize;
    }
};

} // namespace

// ---- CharGfxTypeCache -------------------------------------------------------------------------------

ResourceCache& CharGfxTypeCache::Cache()
{
    // Never destroyed: types may still be held while the program ends.
    static auto* cache = new CharGfxTypeResourceCache;
    return *cache;
}

CharGfxTypeCacheElement* CharGfxTypeCache::Find(const char* name, ResourcePool* pool)
{
    return static_cast<CharGfxTypeCacheElement*>(Cache().Find(name, pool));
}

CharGfxTypeCacheElement* CharGfxTypeCache::Get(const char* name, int flags, ResourcePool* pool)
{
    CriticalSectionLock shared(SharedResourceLock());
    if (!name)
        return nullptr;
    // The pool only widens the search; a freshly loaded type goes to the cache's list, not into
    // the pool.
    if (CharGfxTypeCacheElement* found = Find(name, pool))
        return found;
    CharacterGfxServices* services = GetCharacterGfxServices();
    CharGfxTypeCacheElement* type = services ? services->LoadCharGfxType(name, flags) : nullptr;
    if (!type)
        return nullptr;
    // Find compares this name, so it has to be the requested one before the type is filed. The
    // loader must have set memorySize by then too, since Add counts it.
    type->SetName(name);
    Add(type);
    return type;
}

bool CharGfxTypeCache::Add(CharGfxTypeCacheElement* type) { return Cache().Add(type); }

void CharGfxTypeCache::ReleaseKeep(CharGfxTypeCacheElement* type) { Cache().Release(type); }

void CharGfxTypeCache::Release(CharGfxTypeCacheElement* type, ResourcePool* pool)
{
    CriticalSectionLock shared(SharedResourceLock());
    // From a count of 2 the first call leaves 1 and returns; the second reaches 0 and goes on to
    // delete, even when the cache is far under its budget.
    if (!type || --type->refCount > 0)
        return;
    // The type is looked for by identity: a pool deletes what it gives up,
    // the list does not.
    if (Cache().Remove(type, pool) != ResourceCache::kPool)
        delete type;
}

void CharGfxTypeCache::ReleaseByMode(CharGfxTypeCacheElement* type, ResourcePool* pool)
{
    if (type && type->releaseMode)
        Release(type, pool);
    else
        ReleaseKeep(type);
}

void CharGfxTypeCache::Trim() { Cache().Trim(); }

// ---- CharGfxTypePreload ------------------------------------------------------------------------------

CharGfxTypePreloadHandle::~CharGfxTypePreloadHandle()
{
    if (!type)
        return;
    if (inCache) {
        CharGfxTypeCache::ReleaseByMode(type);
    } else {
        // Outside the cache nobody counts the type, so the handle is its owner and frees the
        // pictures before the object.
        type->ReleaseBitmaps();
        delete type;
    }
}

ResourceCache& CharGfxTypePreload::List()
{
    // No budget: handles leave the list when their count reaches 0.
    static auto* list = new ResourceCache(CompareNamesCodePage, 0xFFFFFFFFu);
    return *list;
}

CharGfxTypePreloadHandle* CharGfxTypePreload::Get(const char* name, int flags, ResourcePool* pool)
{
    CriticalSectionLock shared(SharedResourceLock());
    if (!name)
        return nullptr;
    if (auto* found = static_cast<CharGfxTypePreloadHandle*>(List().Find(name, pool)))
        return found;
    // The handle is filed even when no load could be started: its type then stays null, and later
    // calls that find it make no new attempt.
    auto* handle = new CharGfxTypePreloadHandle(name);
    if (CharacterGfxServices* services = GetCharacterGfxServices()) {
        bool inCache = false;
        handle->type = services->StartCharGfxTypePreload(name, flags, &inCache);
        handle->inCache = inCache ? 1 : 0;
    }
    // For a pool not registered with List, pass the same pool to Release; otherwise the handle is
    // deleted while the pool still points to it.
    if (pool)
        pool->Insert(handle);
    else
        List().Add(handle);
    return handle;
}

void CharGfxTypePreload::Release(CharGfxTypePreloadHandle* handle, ResourcePool* pool)
{
    CriticalSectionLock shared(SharedResourceLock());
    if (!handle || --handle->refCount > 0)
        return;
    // kPool means the pool has already deleted the handle; after kList or kNowhere it still
    // exists.
    if (List().Remove(handle, pool) != ResourceCache::kPool)
        delete handle;
}
