// The cache of projectile graphics definitions (.PRO files), shared by name
// without regard to the case of A to Z. Definitions count no bytes, so the
// budget never deletes one: an unreferenced definition stays cached.
#pragma once

#include <cstdint>

#include "scene/caches/ResourceCache.h"

class ProjectileDef;

class ProjectileDefCache {
public:
    // 32 MiB until the start-up sets the budgets.
    static constexpr uint32_t kDefaultBudget = 32u << 20;

    // The definition of the file (one more reference), loading it on first
    // use; null for a null name or a file that does not load.
    static ProjectileDef* Get(const char* name);
    static ProjectileDef* Find(const char* name, ResourcePool* pool = nullptr);
    static bool Add(ProjectileDef* def);
    static void Release(ProjectileDef* def);
    static void Trim();

    static ResourceCache& Cache();
};
