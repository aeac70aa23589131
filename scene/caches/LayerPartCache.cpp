/*
 * Shares layer part files by name and charges each against a byte budget. Get finds an entry or
 * loads and files a new one; Release lowers the count and lets the cache trim.
 */
#include "scene/caches/LayerPartCache.h"

#include "render/textures/SharedResourceLock.h"
#include "scene/CharacterGfxServices.h"

namespace {

class LayerPartResourceCache : public ResourceCache {
public:
    LayerPartResourceCache() : ResourceCache(CompareNamesCodePage, LayerPartCache::kBudget) {}

protected:
    uint32_t SizeOf(const CachedResource* entry) const override
    {
        // A file of 1000 bytes counts as 1036. The size is computed anew when the entry leaves, so
        // its data must keep its length while listed, or the total drifts.
        return static_cast<const LayerPartEntry*>(entry)->GetByteSize();
    }
};

} // namespace

ResourceCache& LayerPartCache::Cache()
{
    // Never destroyed: entries may still be held while the program ends.
    static auto* cache = new LayerPartResourceCache;
    return *cache;
}

LayerPartEntry* LayerPartCache::Find(const char* name, ResourcePool* pool)
{
    return static_cast<LayerPartEntry*>(Cache().Find(name, pool));
}

LayerPartEntry* LayerPartCache::Get(const char* name)
{
    CriticalSectionLock shared(SharedResourceLock());
    if (!name)
        return nullptr;
    if (LayerPartEntry* found = Find(name))
        return found;
    auto* entry = new LayerPartEntry(name);
    CharacterGfxServices* services = GetCharacterGfxServices();
    if (!services || !services->LoadLayerPart(*entry)) {
        delete entry;
        return nullptr;
    }
    Add(entry);
    return entry;
}

bool LayerPartCache::Add(LayerPartEntry* entry) { return Cache().Add(entry); }

void LayerPartCache::Release(LayerPartEntry* entry)
{
    CriticalSectionLock shared(SharedResourceLock());
    if (!entry)
        return;
    // The count stops at 0: from -1 the next Find would raise it only to 0, and a trim could
    // delete an entry in use.
    if (entry->refCount > 0)
        --entry->refCount;
    if (entry->refCount <= 0)
        Cache().OnUnreferenced();
}

void LayerPartCache::Trim() { Cache().Trim(); }
