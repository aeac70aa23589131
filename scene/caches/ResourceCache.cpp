/*
 * Finds shared resources by folded name, counts their references and deletes unreferenced ones
 * when their bytes exceed a budget. Add charges an entry's SizeOf to the total, Find raises its
 * count, Release lowers it and may trim, and Remove or a trim takes the size off again. SizeOf
 * must therefore give the same value on the way in and out. The cache's public operations nest and
 * take the shared lock each time, while a pool's Find, Insert and Remove take none and rely on
 * their caller.
 */
#include "scene/caches/ResourceCache.h"

#include <algorithm>
#include <cstring>

#include "render/textures/SharedResourceLock.h"

namespace {

uint8_t FoldAscii(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; }

// The game's code page: Latin-1 capitals (but the multiplication sign) and
// the caron capitals S, T, Z of the 0x8A..0x8E row have their small letters
// 0x20, respectively 0x10, above them.
uint8_t FoldCodePage(uint8_t c)
{
    // 0xC4 becomes 0xE4, for example. Without the exception the multiplication sign 0xD7 would
    // fold to 0xF7, the division sign, and the two would match.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return uint8_t(c + 32);
    if (c == 0x8A || c == 0x8D || c == 0x8E)
        return uint8_t(c + 16);
    return c;
}

template <uint8_t (*Fold)(uint8_t)>
int CompareFolded(const char* a, const char* b)
{
    const auto* p = reinterpret_cast<const uint8_t*>(a ? a : "");
    const auto* q = reinterpret_cast<const uint8_t*>(b ? b : "");
    for (;; ++p, ++q) {
        const uint8_t x = Fold(*p), y = Fold(*q);
        // A shorter name sorts first: "fire" against "fire2" compares 0 with '2' and gives -1.
        // Equal bytes that are 0 mean both names ended together.
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

char* CopyText(const char* text)
{
    if (!text)
        return nullptr;
    const size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

} // namespace

int CompareNamesAscii(const char* a, const char* b) { return CompareFolded<FoldAscii>(a, b); }

int CompareNamesCodePage(const char* a, const char* b) { return CompareFolded<FoldCodePage>(a, b); }

// ---- CachedResource --------------------------------------------------------------------------------

CachedResource::CachedResource(const char* newName) : name(CopyText(newName)) {}

CachedResource::~CachedResource() { delete[] name; }

void CachedResource::SetName(const char* newName)
{
    // The copy is made before the old name is freed, so newName may point into the old name. An
    // entry in a pool must not be renamed, since the pool's searches depend on its sort order.
    char* copy = CopyText(newName);
    delete[] name;
    name = copy;
}

// ---- ResourcePool ----------------------------------------------------------------------------------

ResourcePool::~ResourcePool()
{
    // Unregistering comes first because it reads the size of each entry. The entries are then
    // deleted whatever their counts.
    if (cache)
        cache->UnregisterPool(this);
    for (CachedResource* e : entries)
        delete e;
}

size_t ResourcePool::LowerBound(const char* name) const
{
    const auto it = std::lower_bound(entries.begin(), entries.end(), name, [](const CachedResource* e, const char* n) {
        return CompareNamesCodePage(e->name, n) < 0;
    });
    return size_t(it - entries.begin());
}

CachedResource* ResourcePool::Find(const char* name) const
{
    const size_t i = LowerBound(name);
    // LowerBound gives the first entry not less than the name, so "not greater" is the only check
    // left for equality.
    if (i < entries.size() && CompareNamesCodePage(name, entries[i]->name) >= 0)
        return entries[i];
    return nullptr;
}

void ResourcePool::Insert(CachedResource* entry)
{
    if (!entry)
        return;
    // The upper bound puts an equal name last: a new "b" among a, b, b, c goes to index 3. Find in
    // a pool thus returns the earliest of equals, while the cache's list gives the newest.
    const auto it = std::upper_bound(entries.begin(), entries.end(), entry->name,
                                     [](const char* n, const CachedResource* e) {
                                         return CompareNamesCodePage(n, e->name) < 0;
                                     });
    entries.insert(it, entry);
    if (cache)
        cache->AddToTotal(cache->SizeOf(entry));
}

bool ResourcePool::Holds(const CachedResource* entry) const
{
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

bool ResourcePool::Remove(CachedResource* entry)
{
    // The search goes by address, as several entries may share a name.
    const auto it = std::find(entries.begin(), entries.end(), entry);
    if (it == entries.end())
        return false;
    entries.erase(it);
    // The size has to be read before the entry is deleted.
    if (cache)
        cache->TakeFromTotal(cache->SizeOf(entry));
    delete entry;
    if (entries.empty() && unregisterWhenEmpty && cache)
        cache->UnregisterPool(this);
    return true;
}

// ---- ResourceCache ---------------------------------------------------------------------------------

void ResourceCache::AddToTotal(uint32_t bytes) { total += bytes; }

// Stops at 0: taking 150 from 100 would otherwise wrap to a huge total and make each trim delete
// all it can.
void ResourceCache::TakeFromTotal(uint32_t bytes) { total = bytes < total ? total - bytes : 0; }

CachedResource* ResourceCache::Find(const char* name, ResourcePool* pool)
{
    CriticalSectionLock shared(SharedResourceLock());
    CachedResource* found = pool ? pool->Find(name) : nullptr;
    // The list uses the cache's own comparison, whereas pools always compare in code-page order.
    for (int32_t i = list.count - 1; !found && i >= 0; --i)
        if (compare(list[i]->name, name) == 0)
            found = list[i];
    for (int32_t i = 0; !found && i < pools.count; ++i)
        if (pools[i] != pool)
            found = pools[i]->Find(name);
    // The count rises while the lock is held, so no trim on another thread can delete the entry
    // before the caller has its reference.
    if (found)
        ++found->refCount;
    return found;
}

bool ResourceCache::Add(CachedResource* entry)
{
    CriticalSectionLock shared(SharedResourceLock());
    if (!entry)
        return false;
    // The new size counts before the trim, but the entry is listed after it, so the trim makes
    // room without considering the newcomer. With a budget of 100 and a total of 90, adding 30
    // gives 120 and older entries must yield 20. Names are not checked for duplicates.
    AddToTotal(SizeOf(entry));
    if (total > budget && trimHint == kHintTrimOnAdd)
        Trim();
    list.Append(entry);
    return true;
}

void ResourceCache::Release(CachedResource* entry)
{
    CriticalSectionLock shared(SharedResourceLock());
    if (!entry)
        return;
    if (--entry->refCount <= 0)
        OnUnreferenced();
}

void ResourceCache::OnUnreferenced()
{
    CriticalSectionLock shared(SharedResourceLock());
    if (trimHint == kHintNothingToTrim)
        trimHint = kHintTrimOnAdd;
    Trim();
}

void ResourceCache::Trim()
{
    CriticalSectionLock shared(SharedResourceLock());
    if (total <= budget)
        return;
    // Example with a budget of 100 and sizes 60 (held), 30 and 40 (both free): the 30 goes, the
    // total is 100 and the walk stops. The hint stays as it was, since the 40 could still go.
    // After a deletion i stays put because the next entry has moved into its place.
    for (int32_t i = 0; i < list.count;) {
        CachedResource* e = list[i];
        if (e->refCount > 0) {
            ++i;
            continue;
        }
        TakeFromTotal(SizeOf(e));
        list.RemoveAt(i);
        delete e;
        if (total <= budget) {
            if (i == list.count) // the deleted entry was the newest
                trimHint = kHintNothingToTrim;
            return;
        }
    }
    // The whole list was walked, so what remains in it is referenced and another walk on Add would
    // be wasted until a release.
    trimHint = kHintNothingToTrim;
    for (int32_t i = 0; i < pools.count; ++i) {
        // Trimming may unregister the pool (its last entry gone).
        ResourcePool* pool = pools[i];
        if (TrimPool(pool))
            return;
        // If the pool unregistered itself, the next one has moved into slot i; stepping back keeps
        // the loop from skipping it.
        if (i < pools.count && pools[i] != pool)
            --i;
    }
}

bool ResourceCache::TrimPool(ResourcePool* pool)
{
    // Pools record no age, so entries go in name order. Remove deletes the entry and lowers the
    // total, which is why the budget is checked after each one.
    for (size_t i = 0; i < pool->entries.size();) {
        CachedResource* e = pool->entries[i];
        if (e->refCount > 0) {
            ++i;
            continue;
        }
        const bool last = pool->entries.size() == 1;
        pool->Remove(e);
        if (total <= budget)
            return true;
        if (last)
            break;
    }
    return total <= budget;
}

ResourceCache::Holder ResourceCache::Remove(CachedResource* entry, ResourcePool* pool)
{
    CriticalSectionLock shared(SharedResourceLock());
    if (!entry)
        return kNowhere;
    // The reference count is not consulted. After kPool the entry is already deleted and the
    // caller must not touch it.
    if (pool && pool->Remove(entry))
        return kPool;
    for (int32_t i = 0; i < list.count; ++i)
        if (list[i] == entry) {
            TakeFromTotal(SizeOf(entry));
            list.RemoveAt(i);
            return kList;
        }
    for (int32_t i = 0; i < pools.count; ++i)
        if (pools[i] != pool && pools[i]->Remove(entry))
            return kPool;
    return kNowhere;
}

void ResourceCache::RegisterPool(ResourcePool* pool)
{
    CriticalSectionLock shared(SharedResourceLock());
    if (!pool || pool->cache == this)
        return;
    // A pool belongs to one cache at a time, so its sizes leave the old total before they join the
    // new one. Joining does not trim, even when it takes the total over budget.
    if (pool->cache)
        pool->cache->UnregisterPool(pool);
    pools.Append(pool);
    pool->cache = this;
    for (CachedResource* e : pool->entries)
        AddToTotal(SizeOf(e));
}

void ResourceCache::UnregisterPool(ResourcePool* pool)
{
    CriticalSectionLock shared(SharedResourceLock());
    for (int32_t i = 0; i < pools.count; ++i)
        if (pools[i] == pool) {
            pools.RemoveAt(i);
            // Only the bytes leave the cache; the pool keeps its entries and still owns them.
            for (CachedResource* e : pool->entries)
                TakeFromTotal(SizeOf(e));
            pool->cache = nullptr;
            return;
        }
}

void ResourceCache::DropUnreferenced()
{
    CriticalSectionLock shared(SharedResourceLock());
    // Only the list is walked; unreferenced entries in pools stay.
    for (int32_t i = 0; i < list.count;) {
        if (list[i]->refCount > 0) {
            ++i;
            continue;
        }
        CachedResource* e = list[i];
        TakeFromTotal(SizeOf(e));
        list.RemoveAt(i);
        delete e;
    }
}

void ResourceCache::ResetForTesting(uint32_t defaultBudget)
{
    CriticalSectionLock shared(SharedResourceLock());
    DropUnreferenced();
    // Each call removes the first pool from the array, so index 0 is the next one until none is
    // left. Entries still referenced stay listed and counted.
    while (pools.count > 0)
        UnregisterPool(pools[0]);
    budget = defaultBudget;
    trimHint = kHintNothingToTrim;
}
