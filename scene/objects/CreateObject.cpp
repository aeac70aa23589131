/*
 * Turns a graphics file name into a scene object, choosing the kind by its extension. Projectiles
 * are created, placed and added to the level in one go, while characters are only placed and
 * respawned, so adding them is left to the caller. A name with an unknown extension is taken as
 * the stem of a directional projectile and completed with a suffix. A load that fails is logged
 * and gives null.
 */
#include "scene/objects/CreateObject.h"

#include <cstring>
#include <string>

#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "scene/CharacterGfxServices.h"
#include "scene/Interactive.h"
#include "scene/caches/ResourceCache.h"
#include "scene/level/LevelGfx.h"
#include "scene/projectiles/ProjectileGfx.h"

namespace {

// The holy-ground effect lies on the ground: it is drawn right after the
// back sprites of its scene node.
constexpr const char* kHolyGroundName = "animations\\proj\\svata puda\\svata puda_l.pro";

// Room for a projectile's file name with its direction suffix.
constexpr size_t kMaxSuffixedName = 260;

// With a parent at (100, 50), an offset of (5, -3) puts the object at (105, 47).
void Place(Movable* object, int x, int y, Movable* parent)
{
    if (parent) {
        x += parent->x;
        y += parent->y;
    }
    object->SetPosition(x, y);
}

Interactive* AddProjectile(ProjectileGfx* projectile, int x, int y, LevelGfx* level, Movable* parent)
{
    Place(projectile, x, y, parent);
    // Without a level the projectile is still placed and returned, but belongs to no scene.
    if (level)
        level->AddInteractive(projectile);
    return projectile;
}

void Log(const char* text, const char* name)
{
    Report(text);
    Report(name);
}

} // namespace

const char* GetProjectileDirectionSuffix(int direction)
{
    static const char* const kSuffixes[8] = {"_l.pro", "_lu.pro", "_u.pro", "_ru.pro",
                                             "_r.pro", "_rd.pro", "_d.pro", "_ld.pro"};
    return direction >= 0 && direction < 8 ? kSuffixes[direction] : nullptr;
}

Interactive* CreateObject(const char* name, int x, int y, int direction, LevelGfx* level, Movable* parent)
{
    if (!name)
        return nullptr;
    if (HasExtension(name, "pro", false)) {
        ProjectileGfx* projectile = CreateProjectileGfx(name);
        if (!projectile) {
            Log("Can't create .PRO object:", name);
            return nullptr;
        }
        // Set before the projectile joins the level, so it is added with its final index.
        if (CompareNamesAscii(name, kHolyGroundName) == 0)
            projectile->drawIndex = -2;
        return AddProjectile(projectile, x, y, level, parent);
    }
    if (HasExtension(name, "eff", false))
        return nullptr;
    // The message does not end the call: "fire" with direction 2 goes on as "fire_u.pro".
    if (!HasExtension(name, "chr", false)) {
        Report("Calling CreateObject with invalid extension.");
        const char* suffix = GetProjectileDirectionSuffix(direction);
        if (!suffix) {
            Report("Invalid direction in CreateObject.");
            return nullptr;
        }
        // The sum must stay below 260: with the 6 characters of "_l.pro" a name may have 253, and
        // 254 is refused.
        if (std::strlen(name) + std::strlen(suffix) >= kMaxSuffixedName) {
            Log("Can't create .PRO object with direction: the name is too long:", name);
            return nullptr;
        }
        const std::string suffixed = std::string(name) + suffix;
        ProjectileGfx* projectile = CreateProjectileGfx(suffixed.c_str());
        if (!projectile) {
            Log("Can't create .PRO object with direction:", suffixed.c_str());
            return nullptr;
        }
        return AddProjectile(projectile, x, y, level, parent);
    }
    CharacterGfxServices* services = GetCharacterGfxServices();
    // A null service and a failed load end in the same branch, so past it the service is known to
    // exist.
    Movable* character = services ? services->CreateCharacterGfx(name, 1) : nullptr;
    if (!character) {
        Log("Can't create .CHR object:", name);
        return nullptr;
    }
    Place(character, x, y, parent);
    services->RespawnCharacter(character, direction, -1);
    return character;
}
