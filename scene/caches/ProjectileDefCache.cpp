/*
 * Shares projectile definitions by name: Get returns a listed one with its count raised, or
 * creates and files a new one. The plain ResourceCache used here counts 0 bytes for an entry.
 */
#include "scene/caches/ProjectileDefCache.h"

#include "scene/projectiles/ProjectileDef.h"

ResourceCache& ProjectileDefCache::Cache()
{
    // Never destroyed: definitions may still be held while the program ends.
    static auto* cache = new ResourceCache(CompareNamesAscii, kDefaultBudget);
    return *cache;
}

ProjectileDef* ProjectileDefCache::Find(const char* name, ResourcePool* pool)
{
    return static_cast<ProjectileDef*>(Cache().Find(name, pool));
}

ProjectileDef* ProjectileDefCache::Get(const char* name)
{
    if (!name)
        return nullptr;
    if (ProjectileDef* found = Find(name))
        return found;
    ProjectileDef* def = ProjectileDef::Create(name);
    // A failed load leaves nothing in the cache, so the next request for that name tries again.
    if (def)
        Add(def);
    return def;
}

bool ProjectileDefCache::Add(ProjectileDef* def) { return Cache().Add(def); }

void ProjectileDefCache::Release(ProjectileDef* def) { Cache().Release(def); }

void ProjectileDefCache::Trim() { Cache().Trim(); }
