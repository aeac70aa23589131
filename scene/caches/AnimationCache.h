// The cache of .ANI animations (effect animations of beings), shared by name
// without regard to case. Its entries count the bytes of their size field,
// which nothing sets, so the cache's total stays 0 and its budget never
// deletes anything: an unreferenced animation stays cached for the run.
//
// A user holds a CachedAnimation: its own copy of the entry's animation
// (which it may play, move and colour freely) and one reference to the
// entry, released when the copy is destroyed.
#pragma once

#include <cstdint>

#include "scene/animation/Animation.h"
#include "scene/caches/ResourceCache.h"

class AnimationCacheEntry : public CachedResource {
public:
    explicit AnimationCacheEntry(const char* name) : CachedResource(name) {}
    ~AnimationCacheEntry() override { delete animation; }

    Animation* animation = nullptr; // owned; the loaded file
    uint32_t byteSize = 0;
};

class AnimationCache {
public:
    // 32 MiB until the start-up sets the budgets.
    static constexpr uint32_t kDefaultBudget = 32u << 20;

    // The entry of the file (one more reference), loading it on first use;
    // null for a null name or a file that does not load.
    static AnimationCacheEntry* Get(const char* name);
    static AnimationCacheEntry* Find(const char* name, ResourcePool* pool = nullptr);
    static bool Add(AnimationCacheEntry* entry);
    static void Release(AnimationCacheEntry* entry);
    static void Trim();

    static ResourceCache& Cache();
};

class CachedAnimation {
public:
    // Takes over one reference of the entry and copies its animation.
    explicit CachedAnimation(AnimationCacheEntry* entry);
    ~CachedAnimation();
    CachedAnimation(const CachedAnimation&) = delete;
    CachedAnimation& operator=(const CachedAnimation&) = delete;

    // A copy of the named file's animation, or null when it does not load.
    static CachedAnimation* Create(const char* name);

    AnimationCacheEntry* GetEntry() const { return entry; }

    Animation animation;

private:
    AnimationCacheEntry* entry;
};
