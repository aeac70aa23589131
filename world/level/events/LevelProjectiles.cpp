// The level's projectiles: launching them with their direction's graphics,
// the fanned ball lightning, and ending a flight.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/Report.h"
#include "platform/core/Random.h"
#include "render/device/SpriteDraw.h"
#include "scene/Interactive.h"
#include "scene/level/LevelGfx.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"
#include "world/level/LevelLinks.h"
#include "world/level/events/LevelEvents.h"
#include "world/beings/gfx/CharacterGfxLink.h"
#include "chargfx/character/CharacterGfx.h"
#include "world/projectiles/ProjectileTable.h"

namespace {

// File suffixes of the directions 0..7 (left, left-up, up, right-up, right,
// right-down, down, left-down).
const char* const kDirectionSuffixes[8] = {"_l", "_lu", "_u", "_ru", "_r", "_rd", "_d", "_ld"};

// Both defaults apply to a projectile aimed at a point when the link has no details for its base
// name. The range is kept squared, so 25000000 stands for a distance of 5000.
constexpr float kDefaultSpeed = 700.0f;
constexpr int32_t kDefaultSquaredRange = 25000000;
constexpr int kPointBlankX = 70;
constexpr int kPointBlankY = 35;
constexpr int kBallLightningSpell = 58;
// The low three bits of a projectile's flags hold its state. LaunchProjectile clears them from the
// flags it is given, and ProjectileHit writes 1 or 2 there.
constexpr uint32_t kStateMask = 7;
constexpr uint32_t kLaunched = 0x10;
constexpr uint32_t kExplosionStarted = 0x20000000;
constexpr uint32_t kNoExplosion = 0x40000000;
constexpr uint32_t kNotDangerous = 0x80000000;

// Whether the name already carries a direction suffix before ".pro".
bool HasDirectionSuffix(const char* npName)
{
    const size_t length = std::strlen(npName);
    // The shortest ending, "_l.pro", is six characters long, so a name needs at least one more in
    // front of it. "arrow_ru.pro" passes both tests and matches "_ru"; "arrow.pro" matches no
    // suffix.
    if (length <= 6 || std::strcmp(npName + length - 4, ".pro") != 0)
        return false;
    for (const char* suffix : kDirectionSuffixes) {
        const size_t n = std::strlen(suffix);
        if (length >= 4 + n && std::strncmp(npName + length - 4 - n, suffix, n) == 0)
            return true;
    }
    return false;
}

// The centre of an object's base rectangle (relative to its position).
bool BaseCentre(Interactive* object, int* npX, int* npY)
{
    // A null object casts to null and ends in false. The outputs are then left untouched, so the
    // caller sets them beforehand.
    Movable* movable = dynamic_cast<Movable*>(object);
    const Rect* base = movable ? movable->GetBaseRect() : nullptr;
    if (!base)
        return false;
    *npX = (base->left + base->right) / 2;
    *npY = (base->top + base->bottom) / 2;
    return true;
}

// The length of the base rectangle's diagonal, 50 for a base of 30 by 40. A null object or one
// without a base counts as 0, which lets LaunchBallLightning pass a caster that has no character
// graphics.
double BaseDiagonal(Interactive* object)
{
    Movable* movable = dynamic_cast<Movable*>(object);
    const Rect* base = movable ? movable->GetBaseRect() : nullptr;
    if (!base)
        return 0.0;
    const double w = base->right - base->left;
    const double h = base->bottom - base->top;
    return std::sqrt(w * w + h * h);
}

// Takes a graphics object made here out of the scene and deletes it.
void DropObject(LevelGfx* scene, Interactive* object)
{
    if (!object)
        return;
    // The object leaves the scene before it is deleted, so the scene is not left holding a pointer
    // to it.
    if (scene)
        scene->RemoveInteractive(object, true);
    delete object;
}

void LogTooLong(const char* npName)
{
    char line[200];
    std::snprintf(line, sizeof line, "ERROR: LaunchProjectile: the file name \"%.120s\" is too long", npName);
    ErrorLog::WriteLine(line);
}

} // namespace

Interactive* Level::CreateProjectileGfx(const char* npFileName, int x, int y, int direction,
                                        BeingCharacterGfx* npShooterGfx, char* npOutBaseName)
{
    return MakeProjectileGfx(npFileName, x, y, direction, scene, npShooterGfx, npOutBaseName);
}

// The part before the last '_' is the base name and also the folder: "arrow_r.pro" gives the base
// "arrow" and the path Animations\Proj\arrow\arrow_r.pro. A name without '_' is its own base,
// extension included. The base name is written out before the link is asked for the graphics, so
// it is filled even when null comes back.
Interactive* Level::MakeProjectileGfx(const char* npFileName, int x, int y, int direction, LevelGfx* npScene,
                                      BeingCharacterGfx* npShooterGfx, char* npOutBaseName)
{
    if (!npFileName)
        return nullptr;
    const char* bar = std::strrchr(npFileName, '_');
    const std::string base = bar ? std::string(npFileName, size_t(bar - npFileName)) : std::string(npFileName);
    if (npOutBaseName)
        std::snprintf(npOutBaseName, Projectile::kNameSize, "%s", base.c_str());
    if (!s_link)
        return nullptr;
    const std::string path = "Animations\\Proj\\" + base + "\\" + npFileName;
    return s_link->CreateGfxObject(path.c_str(), x, y, direction, npScene, npShooterGfx);
}

// Tests a name by really making the graphics, with no scene and no shooter, and deleting it at
// once. levelstate::CheckFit relies on this to try stored projectiles before a level is changed.
bool Level::CanMakeProjectileGfx(const char* npFileName)
{
    Interactive* gfx = MakeProjectileGfx(npFileName, 0, 0, 0, nullptr, nullptr, nullptr);
    delete gfx;
    return gfx != nullptr;
}

// Returns the new projectile's index, or -1 when nothing was launched. A valid index does not mean
// the projectile is still flying: a blocked line or a point-blank target makes ProjectileHit end
// the flight before this returns.
int Level::LaunchProjectile(const char* npName, Being* npShooter, float x0, float y0, float x1, float y1,
                            int pointBlankTarget, int targetSlot, uint32_t flags, bool directionFromVector)
{
    LevelGameLink* link = s_link;
    if (!npName || !link)
        return -1;
    const uint32_t mode = flags & Projectile::kTargetModeMask;
    // In this mode the projectile starts at the target's own centre, replacing x0 and y0, and the
    // shooter is dropped. The direction then comes from the vector and the shooter is stored as
    // -1.
    if (mode == Projectile::kTargetBeing) {
        Being* target = GetBeing(targetSlot);
        if (!target || (target->gfx && target->gfx->IsInDeathState()))
            return -1;
        if (target->gfx) {
            int cx = 0, cy = 0;
            target->gfx->GetCentre(&cx, &cy);
            x0 = float(cx);
            y0 = float(cy);
        }
        npShooter = nullptr;
    }
    BeingCharacterGfx* shooterGfx = npShooter ? npShooter->gfx.get() : nullptr;

    int direction = -1;
    if (shooterGfx) {
        // The low three bits of the automat state are the facing, 0 to 7. A negative state gives
        // no direction, and the file name then gets neither a suffix nor ".pro".
        const int state = shooterGfx->GetAutomatState();
        direction = state >= 0 ? (state & 7) : -1;
    }
    if (!npShooter || directionFromVector)
        direction = link->GetDirection(int(x1 - x0), int(y1 - y0));

    char fileName[Projectile::kNameSize];
    // snprintf returns the length the full text needs, so a result below the buffer size proves
    // that nothing was cut. "arrow" with direction 4 becomes "arrow_r.pro"; a name that already
    // has its suffix is taken as it is.
    const bool named = HasDirectionSuffix(npName)
                           ? std::snprintf(fileName, sizeof fileName, "%s", npName) < int(sizeof fileName)
                           : std::snprintf(fileName, sizeof fileName, "%s%s%s", npName,
                                           direction >= 0 && direction < 8 ? kDirectionSuffixes[direction] : "",
                                           direction >= 0 && direction < 8 ? ".pro" : "") < int(sizeof fileName);
    if (!named) {
        LogTooLong(npName);
        return -1;
    }

    char baseName[Projectile::kNameSize] = {};
    Interactive* gfx = CreateProjectileGfx(fileName, int(x0), int(y0), direction, shooterGfx, baseName);
    if (!gfx)
        return -1;
    // Until the array has room the graphics belongs to this method, so a failed insert has to drop
    // it here.
    if (!projectiles.InsertRange(projectiles.count, 1)) {
        DropObject(scene, gfx);
        return -1;
    }
    const int index = int(projectiles.count - 1);
    Projectile& p = projectiles.data[index];
    p = Projectile();
    p.item.type = -1;
    p.gfx = gfx;
    p.pointBlankTarget = pointBlankTarget;
    p.hit = -1;
    std::memcpy(p.fileName, fileName, sizeof fileName);
    std::memcpy(p.baseName, baseName, sizeof baseName);
    p.serial = ++projectileSerial;
    p.flags = (flags & ~kStateMask) | kLaunched;

    int cx = 0, cy = 0;
    // Without a base rectangle the centre stays 0:0 and the object's own position counts as the
    // start.
    BaseCentre(gfx, &cx, &cy);
    Movable* movable = dynamic_cast<Movable*>(gfx);
    if (!npShooter) {
        // Places the object so that its base centre lies on the start point: with a base from -10
        // to 30 the centre is 10, and x0 = 200 puts the object at 190. With a shooter the object
        // stays where its creation put it.
        if (movable)
            movable->SetPosition(int(x0) - cx, int(y0) - cy);
        p.shooter = -1;
    } else {
        p.shooter = npShooter->index;
    }
    p.startX = (movable ? movable->x : 0) + cx;
    p.startY = (movable ? movable->y : 0) + cy;
    p.x = float(p.startX);
    p.y = float(p.startY);

    if (mode == Projectile::kTargetPoint) {
        int dx = int(x1 - p.x);
        int dy = int(y1 - p.y);
        double d = std::sqrt(double(dx) * dx + double(dy) * dy);
        // The offsets are whole numbers, so this holds only when both are 0. The target mode is
        // then cleared and the loop below picks a random way to fly.
        if (d < 0.001)
            p.flags &= ~Projectile::kTargetModeMask;
        double speed = kDefaultSpeed;
        p.squaredRange = kDefaultSquaredRange;
        if (const ProjectileDetails* details = link->GetProjectileDetails(p.baseName)) {
            p.squaredRange = details->range * details->range;
            speed = details->speed;
        }
        while (d < 0.1) {
            // A draw of 0 gives -10 and one of 32767 gives 10. The loop repeats until the offset
            // is not 0:0, because d is a divisor below.
            dx = GameRand() * 21 / 32768 - 10;
            dy = GameRand() * 21 / 32768 - 10;
            d = std::sqrt(double(dx) * dx + double(dy) * dy);
        }
        // Full speed along x, half of it along y (the view is isometric).
        const double a = dx != 0 ? std::atan(2.0 * dy / dx) : (dy > 0 ? M_PI / 2 : -M_PI / 2);
        // The doubled slope makes (qs, ps) parallel to (dx, dy), so s is the speed along the real
        // direction. At speed 700, an offset of 100:0 gives 700:0, 0:100 gives 0:350 and 100:50
        // gives about 495:247.
        const double ps = std::sin(a) * speed / 2.0;
        const double qs = std::cos(a) * speed;
        const double s = std::sqrt(ps * ps + qs * qs);
        p.vx = float(dx * s / d);
        p.vy = float(dy * s / d);
    } else {
        p.vx = p.vy = 0;
        p.squaredRange = 0;
        p.target = targetSlot;
    }
    std::memset(p.networkBytes, 0, sizeof p.networkBytes);
    p.time = levelevent::kNever;

    if (shooterGfx) {
        int bx = 0, by = 0;
        shooterGfx->GetBasePos(&bx, &by);
        // Something between the shooter's base and the start point ends the flight at once, before
        // the point-blank test.
        if (!link->IsLineClear(slot, bx, by, int(p.x), int(p.y))) {
            ProjectileHit(index, -1, true);
            return index;
        }
    }
    int tx = 0, ty = 0;
    if (pointBlankTarget != -1 && link->GetHandlePosition(slot, pointBlankTarget, &tx, &ty)) {
        const Projectile& q = projectiles.data[index];
        if (std::abs(q.startX - tx) < kPointBlankX && std::abs(q.startY - ty) < kPointBlankY)
            ProjectileHit(index, pointBlankTarget, true);
    }
    return index;
}

void Level::LaunchBallLightning(int shooterHandle, int casterSlot, float targetX, float targetY, int targetHandle,
                                uint32_t endTime, int value1, int value2)
{
    LevelGameLink* link = s_link;
    Being* caster = GetBeing(casterSlot);
    if (!link || !caster || !caster->gfx)
        return;
    // A spell whose end time has already passed launches nothing.
    if (link->GetRulesTime() > int64_t(endTime))
        return;
    int cx = 0, cy = 0;
    caster->gfx->GetCentre(&cx, &cy);
    // A target exactly on the caster's centre has no direction and would make the length below 0,
    // so it is moved one unit to the left.
    if (targetX == float(cx) && targetY == float(cy))
        targetX = float(cx - 1);

    const int direction = link->GetDirection(int(targetX - float(cx)), int(targetY - float(cy)));
    const std::string name = std::string("kulovy blesk multi") +
                             (direction >= 0 && direction < 8 ? kDirectionSuffixes[direction] : "") + ".pro";

    // This object exists only so that its base can be measured; it is dropped before the real
    // launch.
    Interactive* measure = CreateProjectileGfx(name.c_str(), 0, 0, 0, nullptr, nullptr);
    if (!measure)
        return;
    Interactive* casterObject = nullptr;
    if (auto* character = dynamic_cast<CharacterGfxLink*>(caster->gfx.get()))
        casterObject = &character->Character();
    // Half of each diagonal plus 2 puts the start clear of the caster's base: diagonals of 40 and
    // 30 give an offset of 37.
    const double offset = (BaseDiagonal(measure) + BaseDiagonal(casterObject)) / 2.0 + 2.0;
    DropObject(scene, measure);

    const double vx = double(targetX) - cx;
    const double vy = double(targetY) - cy;
    const double length = std::sqrt(vx * vx + vy * vy);
    const int sx = int(cx + vx * offset / length);
    const int sy = int(cy + vy * offset / length);

    const int index = LaunchProjectile(name.c_str(), nullptr, float(sx), float(sy), targetX, targetY, targetHandle,
                                       -1, 0x220, false);
    if (index < 0)
        return;
    Projectile& p = projectiles.data[index];
    // The launch was made without a shooter and stored -1, so the real handle is filled in
    // afterwards, together with the spell's values.
    p.shooter = shooterHandle;
    p.spellId = kBallLightningSpell;
    p.value1 = value1;
    p.value2 = value2;
    p.value3 = 100;
    p.endTime = int32_t(endTime);
}

void Level::ProjectileHit(int index, int hitHandle, bool allowNoExplosion)
{
    if (index < 0 || uint32_t(index) >= projectiles.count)
        return;
    Projectile& p = projectiles.data[index];
    p.hit = hitHandle;
    // An explosion is skipped only when the caller allows it and the projectile carries
    // kNoExplosion. Otherwise the state becomes 1 and the hit sound, if the details name one, is
    // played.
    if (!allowNoExplosion || !(p.flags & kNoExplosion)) {
        if (p.gfx)
            p.gfx->DoCommand(20, 0, 0);
        p.flags = (p.flags & ~kStateMask) | 1 | kExplosionStarted;
        if (s_link) {
            const ProjectileDetails* details = s_link->GetProjectileDetails(p.baseName);
            if (details && details->soundHit[0])
                s_link->PlayWave(details->soundHit);
        }
    } else {
        p.flags = (p.flags & ~kStateMask) | 2;
        if (!(p.flags & kNotDangerous))
            Report("ERROR: Projectiles with flags PROJ_F_NO_EXPLOSION and _not_ PROJ_F_NOT_DANGEROUS are not "
                   "supported!",
                   false);
    }
    if (s_link && s_link->IsNetworkServer()) {
        // On a server each nonzero byte is rewritten: 255 becomes 1 and other values become 254.
        // Bytes of 0 stay 0.
        for (uint8_t& byte : p.networkBytes) {
            if (byte == 255)
                byte = 1;
            else if (byte != 0)
                byte = 254;
        }
    }
}
