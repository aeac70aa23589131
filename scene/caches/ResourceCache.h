// The common design of the caches of shared graphics resources (.ANI
// animations, character graphics types, .PRO projectile definitions, .lp2
// layer parts and the preload handles of character graphics types).
//
// A cache keeps a list of reference-counted entries, oldest first, found by
// case-insensitive name from the newest entry to the oldest. Entries nobody
// references stay listed, so that a later request finds them without
// loading; they are deleted oldest first only while the cache's byte total
// exceeds its budget. The trim hint saves walks: -1 means the last trim
// found nothing more to delete, so adding an entry does not trim; -2 means
// the next addition over budget trims. A release that drops the last
// reference turns -1 into -2 and trims.
//
// Pools are optional sorted vectors of further entries that a cache
// searches after its list and trims after it. A pool owns its entries; the
// sizes of the entries of a registered pool count in the cache's total. The
// game registers none.
//
// The caches' operations take the shared resource lock
// (render/textures/SharedResourceLock.h), which the character builder's
// worker holds while it builds: the main thread and several builders may
// use them at once.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Containers/SimpleArray.h"

// Name comparisons of the caches, -1, 0 or 1 (a null name counts as empty):
// the plain one folds A to Z only; the code-page one also folds the accented
// capitals of the game's code page. Both compare the folded bytes unsigned.
int CompareNamesAscii(const char* a, const char* b);
int CompareNamesCodePage(const char* a, const char* b);

using NameCompare = int (*)(const char* a, const char* b);

// What every cached resource starts with: its name (an owned copy of the
// request) and its reference count, 1 when made.
class CachedResource {
public:
    explicit CachedResource(const char* name);
    virtual ~CachedResource();
    CachedResource(const CachedResource&) = delete;
    CachedResource& operator=(const CachedResource&) = delete;

    void SetName(const char* newName);
    const char* GetName() const { return name; }

    char* name = nullptr;
    int32_t refCount = 1;
};

class ResourceCache;

// A vector of entries sorted by name in code-page order. It owns them:
// removing an entry deletes it.
class ResourcePool {
public:
    // With unregisterWhenEmpty the pool leaves its cache when its last entry
    // is removed.
    explicit ResourcePool(bool unregisterWhenEmpty = false) : unregisterWhenEmpty(unregisterWhenEmpty) {}
    // Leaves its cache and deletes its entries.
    ~ResourcePool();
    ResourcePool(const ResourcePool&) = delete;
    ResourcePool& operator=(const ResourcePool&) = delete;

    // The index of the first entry whose name is not less than the name.
    size_t LowerBound(const char* name) const;
    // The entry of that name, or null (its count is not changed).
    CachedResource* Find(const char* name) const;
    // Inserts in name order (after entries of an equal name).
    void Insert(CachedResource* entry);
    // Takes the entry out and deletes it; false when the pool does not hold it.
    bool Remove(CachedResource* entry);
    bool Holds(const CachedResource* entry) const;

    int Count() const { return int(entries.size()); }
    CachedResource* At(int index) const { return entries[size_t(index)]; }
    ResourceCache* GetCache() const { return cache; }

private:
    friend class ResourceCache;

    std::vector<CachedResource*> entries;
    ResourceCache* cache = nullptr;
    bool unregisterWhenEmpty;
};

class ResourceCache {
public:
    static constexpr int32_t kHintNothingToTrim = -1;
    static constexpr int32_t kHintTrimOnAdd = -2;

    ResourceCache(NameCompare compare, uint32_t budget) : compare(compare), budget(budget) {}
    virtual ~ResourceCache() = default;
    ResourceCache(const ResourceCache&) = delete;
    ResourceCache& operator=(const ResourceCache&) = delete;

    // Looks in the given pool, then through the list from the newest entry
    // to the oldest, then in the other registered pools. A found entry gets
    // one more reference.
    CachedResource* Find(const char* name, ResourcePool* pool = nullptr);
    // Files a new entry last: its size joins the total, and when the total
    // is then over budget with the hint -2, a trim runs first. False for null.
    bool Add(CachedResource* entry);
    // Keep-mode release: one reference less; at 0 or below a hint of -1
    // becomes -2 and the cache trims. The entry stays listed.
    void Release(CachedResource* entry);
    // What a release does once an entry is unreferenced: a hint of -1
    // becomes -2, then the cache trims.
    void OnUnreferenced();
    // Deletes unreferenced entries, oldest first, while over budget.
    void Trim();
    // Deletes every unreferenced entry, whatever the budget (entries of no
    // counted size included): before the resources they point to go.
    void DropUnreferenced();

    // Takes the entry out of the list or of the pool that holds it (a pool
    // deletes it, the list does not); its size leaves the total. Which one
    // held it, or kNowhere.
    enum Holder { kNowhere, kList, kPool };
    Holder Remove(CachedResource* entry, ResourcePool* pool = nullptr);

    void RegisterPool(ResourcePool* pool);
    void UnregisterPool(ResourcePool* pool);

    void SetBudget(uint32_t bytes) { budget = bytes; }
    uint32_t GetBudget() const { return budget; }
    uint32_t GetTotal() const { return total; }
    int32_t GetTrimHint() const { return trimHint; }
    int GetCount() const { return list.count; }
    CachedResource* GetEntry(int index) const { return index >= 0 && index < list.count ? list[index] : nullptr; }
    bool Compare(const char* a, const char* b) const { return compare(a, b) == 0; }

    // Deletes every unreferenced entry and puts the budget and hint back,
    // for tests that need a clean cache.
    void ResetForTesting(uint32_t defaultBudget);

protected:
    // The bytes an entry counts for.
    virtual uint32_t SizeOf(const CachedResource* entry) const { return 0; }

    void AddToTotal(uint32_t bytes);
    void TakeFromTotal(uint32_t bytes);
    // Removes unreferenced pairs of the pool until the total is within budget;
    // true once it is.
    bool TrimPool(ResourcePool* pool);

private:
    friend class ResourcePool;

    NameCompare compare;
    SimpleArray<CachedResource*> list;
    SimpleArray<ResourcePool*> pools;
    uint32_t total = 0;
    uint32_t budget;
    int32_t trimHint = kHintNothingToTrim;
};
