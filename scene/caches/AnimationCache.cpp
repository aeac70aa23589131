/*
 * Shares loaded animations by name through one process-wide ResourceCache and gives each user a
 * private copy. Create asks Get for an entry, Get finds it or loads and files it, and the
 * CachedAnimation keeps that reference until its destructor returns it through Release.
 */
#include "scene/caches/AnimationCache.h"

namespace {

class AnimationResourceCache : public ResourceCache {
public:
    AnimationResourceCache() : ResourceCache(CompareNamesCodePage, AnimationCache::kDefaultBudget) {}

protected:
    uint32_t SizeOf(const CachedResource* entry) const override
    {
        return static_cast<const AnimationCacheEntry*>(entry)->byteSize;
    }
};

} // namespace

ResourceCache& AnimationCache::Cache()
{
    // Never destroyed: entries may still be held while the program ends.
    static auto* cache = new AnimationResourceCache;
    return *cache;
}

AnimationCacheEntry* AnimationCache::Find(const char* name, ResourcePool* pool)
{
    return static_cast<AnimationCacheEntry*>(Cache().Find(name, pool));
}

AnimationCacheEntry* AnimationCache::Get(const char* name)
{
    if (!name)
        return nullptr;
    if (AnimationCacheEntry* found = Find(name))
        return found;
    auto* entry = new AnimationCacheEntry(name);
    // The entry owns the animation from here on, so deleting the entry after a failed load frees
    // both.
    entry->animation = new Animation;
    if (!entry->animation->Load(name)) {
        delete entry;
        return nullptr;
    }
    // The count of 1 that the entry was made with is the caller's reference, so it is not raised
    // here.
    Add(entry);
    return entry;
}

bool AnimationCache::Add(AnimationCacheEntry* entry) { return Cache().Add(entry); }

void AnimationCache::Release(AnimationCacheEntry* entry) { Cache().Release(entry); }

void AnimationCache::Trim() { Cache().Trim(); }

// The entry must not be null, as it is dereferenced at once; Create checks that first.
CachedAnimation::CachedAnimation(AnimationCacheEntry* e) : animation(*e->animation), entry(e) {}

CachedAnimation::~CachedAnimation() { AnimationCache::Release(entry); }

CachedAnimation* CachedAnimation::Create(const char* name)
{
    AnimationCacheEntry* entry = AnimationCache::Get(name);
    return entry ? new CachedAnimation(entry) : nullptr;
}
