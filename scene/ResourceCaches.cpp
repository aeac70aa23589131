/*
 * Divides physical memory into budgets for three resource caches. SetCacheBudgets only reads the
 * memory size and passes it on; setting and clearing both end in SetBudgets, while
 * DropUnreferencedCacheEntries sets no budget.
 */
#include "scene/ResourceCaches.h"

#include "platform/core/Memory.h"
#include "scene/caches/AnimationCache.h"
#include "scene/caches/CharGfxTypeCache.h"
#include "scene/caches/ProjectileDefCache.h"

namespace {

void SetBudgets(uint32_t charGfxTypes, uint32_t projectileDefs, uint32_t animations)
{
    CharGfxTypeCache::Cache().SetBudget(charGfxTypes);
    CharGfxTypeCache::Trim();
    ProjectileDefCache::Cache().SetBudget(projectileDefs);
    ProjectileDefCache::Trim();
    AnimationCache::Cache().SetBudget(animations);
    AnimationCache::Trim();
}

} // namespace

void SetCacheBudgets()
{
    MEMORYSTATUS status{};
    status.dwLength = sizeof(status);
    GlobalMemoryStatus(&status);
    SetCacheBudgetsFor(status.dwTotalPhys);
}

void SetCacheBudgetsFor(uint32_t totalPhysicalBytes)
{
    constexpr uint32_t kMiB = 1u << 20;
    if (totalPhysicalBytes < 64 * kMiB) {
        SetBudgets(0, 0, 0);
        return;
    }
    // The 64 MiB check above also keeps this subtraction from wrapping. With 128 MiB, 80 remain
    // and a tenth is 8, giving budgets of 32, 8 and 16 MiB.
    const uint32_t tenth = (totalPhysicalBytes - 48 * kMiB) / 10;
    SetBudgets(tenth * 4, tenth, tenth * 2);
}

void ClearCacheBudgets() { SetBudgets(0, 0, 0); }

void DropUnreferencedCacheEntries()
{
    CharGfxTypeCache::Cache().DropUnreferenced();
    ProjectileDefCache::Cache().DropUnreferenced();
    AnimationCache::Cache().DropUnreferenced();
}
