// Missiles and projectile flight: launching arrows, bolts and thrown weapons
// at the frame of the shot, moving every projectile of every loaded level
// once per rules step, finding what it strikes, resolving the hit (a weapon
// hit, a spell or seal, or a small area burst) and removing finished
// projectiles once every player has been told.
//
// The five value words of a projectile: a weapon's attack rating, the
// shooter's level, the element id and the element value (spellId, value1,
// value2, value3); a spell's or seal's id, level or power, rank, chance and
// the chain lightning's remaining jumps (spellId, value1, value2, value3,
// endTime); an area burst's lo, hi, seconds, hi2 and kind (the same five).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "chargfx/moves/MovesDatabase.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "rules/magic/SpellCommon.h"
#include "rules/world/Footprint.h"
#include "scene/Interactive.h"
#include "world/beings/Being.h"
#include "world/chartypes/CharTypeTable.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"
#include "world/projectiles/ProjectileTable.h"

namespace {

// The low three bits of a projectile's flags hold one state at a time. A flight runs from flying
// to hit, finishing and to-remove. UpdateProjectile tests the later states one after the other, so
// a single call can carry a projectile from the hit to its removal. A client parks a projectile
// that struck something in the awaiting state.
constexpr uint32_t kStateMask = 7;
constexpr uint32_t kFlying = 0, kHit = 1, kFinishing = 2, kToRemove = 3, kAwaitingServer = 4;
// Set on a new projectile and cleared by its first flight step, which leaves the projectile at its
// launch point.
constexpr uint32_t kJustLaunched = 0x10;
// These bits choose how ResolveProjectileHit reads the five value words, so they must agree with
// whatever filled the words in.
constexpr uint32_t kEffectMask = 0xF00;
constexpr uint32_t kEffectWeapon = 0x000, kEffectBurst = 0x100, kEffectSpell = 0x200;
// Lets the finishing state end at once, whatever move the graphics are still playing.
constexpr uint32_t kNoExplosion = 0x40000000u;
// A projectile with this bit never has its hit resolved, and with target mode 0 it does not fly
// either.
constexpr uint32_t kVisualOnly = 0x80000000u;
// Per player, a network byte of 0 means not yet told of the removal, kPlayerTold means the message
// went out, and kPlayerDone means this player no longer holds the projectile back.
constexpr uint8_t kPlayerDone = 0xFE, kPlayerTold = 2;
// Weapon ids below 31 cannot shoot. Ids 31 and 32 use up the weapon itself, and from kLauncher
// upwards the shot is taken from the quiver.
constexpr int kRangedWeapon = 31;
constexpr int kLauncher = 33;
constexpr int kLevelEventEmptySlot = 11;
// This is 160 * 160 + 1. The test against it is "greater or equal", so a being exactly 160 away is
// still caught.
constexpr int64_t kBurstSquared = 25601;
constexpr int kSkillPerception = 80;

// Replaces the state bits only; the target mode, effect and other flags stay as they were.
void SetState(Projectile& p, uint32_t state) { p.flags = (p.flags & ~kStateMask) | state; }

// The centre of the graphics' base rectangle relative to their position,
// and its size.
bool BaseOf(Projectile& p, Rect* npBase)
{
    // A null graphics pointer also ends here, since dynamic_cast turns null into null. On false
    // the caller's rectangle is left untouched.
    auto* movable = dynamic_cast<Movable*>(p.gfx);
    const Rect* base = movable != nullptr ? movable->GetBaseRect() : nullptr;
    if (base == nullptr)
        return false;
    *npBase = *base;
    return true;
}

// Keeps the exact float position in the projectile and places the graphics so that the centre of
// their base lies on it. With a base from -10 to 30 the centre is 10, so x = 100.4 puts the
// graphics at 90. Without a base only the float position changes.
void MoveGfx(Projectile& p, float x, float y)
{
    p.x = x;
    p.y = y;
    Rect base{};
    if (auto* movable = dynamic_cast<Movable*>(p.gfx); movable != nullptr && BaseOf(p, &base))
        movable->SetPosition(int(std::lround(x)) - (base.left + base.right) / 2,
                             int(std::lround(y)) - (base.top + base.bottom) / 2);
}

// The element suffix of enchanted ammunition.
const char* ElementSuffix(int element)
{
    // Element -1, meaning plain ammunition, falls to the default, and the null result tells
    // ShootMissile to keep the name as it is.
    switch (element) {
    case 32: return "_ohen";
    case 33: return "_mraz";
    case 34: return "_blesk";
    case 35: return "_jed";
    default: return nullptr;
    }
}

} // namespace

// ---- the area burst --------------------------------------------------------------------------

void RulesEngine::ApplyAreaBurst(int levelSlot, int32_t ignored, int x, int y, int lo, int hi, int seconds, int hi2,
                                 int kind)
{
    Level* level = FindLevel(levelSlot);
    if (level == nullptr || _session == nullptr)
        return;
    // Maps a random number from 0 to 32767 evenly onto a..b with both ends included: for 10 to 20,
    // a draw of 16384 gives 10 + 16384 * 11 / 32768 = 15. The product is taken in 64 bits so that
    // wide ranges do not overflow.
    auto roll = [](int a, int b) { return a + int(int64_t(GameRand()) * (int64_t(b) - a + 1) / 32768); };
    for (int i = 0; i < Level::kBeingSlots; ++i) {
        Being* b = level->GetBeing(i);
        int cx = 0, cy = 0;
        if (b == nullptr || !spells::IsValidBeing(*this, levelSlot, i) || !GetBeingCentre(*b, &cx, &cy))
            continue;
        // Distances are compared as squares, in 64 bits, which avoids a root and keeps far
        // coordinates from overflowing.
        const int64_t dx = cx - x, dy = cy - y;
        if (dx * dx + dy * dy >= kBurstSquared)
            continue;
        // The percentage of the burst that gets through. Above rank 1, each point of the attribute
        // over 5 takes off 4 percent: 15 leaves 60, and from 30 upwards nothing is left.
        int f = 100;
        if (b->GetSkillRank(kSkillPerception) > 1)
            f = std::max(0, 100 - 4 * std::max(0, b->GetAttribute(kSkillPerception) - 5));
        // The meaning of lo, hi and hi2 depends on the kind. Kinds 0 and 4 roll damage from lo to
        // hi, kind 1 uses lo alone as poison strength, and kind 2 rolls from lo to hi2 because hi
        // is its slowing percentage. Other kinds do nothing.
        switch (kind) {
        case 0: DamageBeing(levelSlot, i, -1, -roll(lo, hi) * f / 100, 1, 1); break;
        case 1:
            spells::Show(*b, "graphics\\spells\\kouzlo-jedova-slina-front.ANI",
                         "graphics\\spells\\kouzlo-jedova-slina-back.ANI");
            // The poison is scaled by f but not rolled: lo 20 at f 60 gives 12.
            b->GainPoison(lo * f / 100, -1, kSpellNone);
            break;
        case 2:
            spells::Show(*b, "graphics\\spells\\kouzlo-zmrazeni-front.ANI", "graphics\\spells\\kouzlo-zmrazeni-back.ANI");
            DamageBeing(levelSlot, i, -1, -roll(lo, hi2) * f / 100, 2, 1);
            // The being is fetched again because the damage may have killed or removed it, and the
            // old pointer must not be used then. A survivor is slowed: hi = 30 gives a speed
            // factor of 0.7 for the given seconds.
            if ((b = level->GetBeing(i)) != nullptr && b->health > 0)
                b->GainSpeedChange(float(100 - hi) / 100.0f, int64_t(seconds) * 1000);
            break;
        case 4: DamageBeing(levelSlot, i, -1, -roll(lo, hi) * f / 100, 3, 1); break;
        default: break;
        }
    }
}

// ---- shooting --------------------------------------------------------------------------------

bool RulesEngine::ShootMissile(Being& being)
{
    // Fires the current action's shot. It passes through four stages, each of which can end it:
    // the action and weapon, the ammunition, the launch data, and the launch points that match the
    // animation and frame now shown.
    Level* level = FindLevel(being.levelSlot);
    ItemDatabase* items = _session != nullptr ? _session->GetItemDatabase() : nullptr;
    ActionRecord* action = being.gfx != nullptr ? being.gfx->GetCurrentAction() : nullptr;
    if (level == nullptr || items == nullptr || action == nullptr || action->finished)
        return false;
    // Marked before the checks that follow, so one action gets one attempt. A later call for the
    // same action stops at the test above, even when this attempt launched nothing.
    action->finished = 1;
    const ItemType* weaponType = items->GetType(action->weapon.type);
    // Anything that is not a weapon counts as 0 and fails the next test.
    const int range = weaponType != nullptr && weaponType->itemClass == kItemWeapon ? weaponType->weapon.id : 0;
    if (range < kRangedWeapon)
        return false;
    const int move = FindWeaponActionIndex(being.levelSlot, being.index);
    if (move < 0)
        return false;

    // Ammunition.
    const ItemRecord* launchItem = &action->weapon;
    // An element of -1 travels with the projectile as "no element".
    int element = -1, elementValue = 0;
    int usedSlot = -1;
    if (range >= kLauncher) {
        const ItemRecord& quiver = being.inventory.equipment[kSlotQuiver];
        if (quiver.IsEmpty() || quiver.count == 0)
            return false;
        launchItem = &quiver;
        // Only the first attribute of the ammunition decides the element and its value.
        if (quiver.attributes[0].id != kAttributeEnd) {
            element = quiver.attributes[0].id;
            elementValue = quiver.attributes[0].value;
        }
        usedSlot = kSlotQuiver;
    } else {
        usedSlot = kSlotWeapon;
    }
    // The copy is taken before the slot is charged, so the type looked up below does not depend on
    // what happens to the inventory in between.
    const ItemRecord launchCopy = *launchItem;
    // Only beings under a player's control use up ammunition; others shoot without limit as long
    // as the quiver check above passes.
    if (being.IsPlayerControlled()) {
        ItemRecord& slot = being.inventory.equipment[usedSlot];
        if (!slot.IsEmpty() && slot.count != 0) {
            // The last piece is not counted down to 0 here. A queued level event empties the slot
            // instead, while a count of 5 simply becomes 4.
            if (slot.count < 2) {
                const int32_t values[3] = {being.index, kPlaceEquipment, usedSlot};
                _session->QueueLevelEvent(level->name, kLevelEventEmptySlot, values, 3);
            } else {
                --slot.count;
            }
        }
    }

    // The launch data of the character and the weapon or ammunition.
    const CharTypeTable* types = being.GetLinks().charTypes;
    ProjectileTable* table = types != nullptr ? types->GetLinks().projectiles : nullptr;
    const ItemType* launchType = items->GetType(launchCopy.type);
    int characterEntry = -1, itemEntry = -1;
    if (table == nullptr || launchType == nullptr ||
        !FindProjectileEntries(being, launchType->name, &characterEntry, &itemEntry, true, nullptr))
        return false;
    const PrjCharEntry* entry = table->GetCharEntry(characterEntry);
    // The negative test has to come before the cast, which would turn -1 into a huge index.
    if (entry == nullptr || itemEntry < 0 || uint32_t(itemEntry) >= entry->items.count)
        return false;
    const PrjItem& prjItem = entry->items.data[itemEntry];

    BeingMotion motion;
    _session->GetBeingMotion(being, &motion);
    const int animation = motion.animation;
    const int frame = _session->GetBeingAnimationFrame(being);
    // The animation the weapon move should be playing. The low three bits of an animation are its
    // direction, so a first animation of 40 and a current one of 123 give 40 + 3 = 43. A launch
    // point may match either number. Without a usable move entry both are the same.
    int expected = animation;
    if (being.weaponMoves != nullptr && uint32_t(move) < being.weaponMoves->entries.count) {
        const MoveSetEntry& played = being.weaponMoves->entries.data[move];
        if (played.uniMove != nullptr)
            expected = played.firstAnimation + (animation & 7);
    }
    int bx = 0, by = 0;
    GetBeingCentre(being, &bx, &by);
    BeingFrame position;
    _session->GetBeingFrame(being, &position);

    bool launched = false;
    // Each point that matches the animation and the frame launches its own projectile, so one shot
    // can release several at once.
    for (uint32_t g = 0; g < prjItem.projs.count; ++g) {
        const PrjProj& group = prjItem.projs.data[g];
        for (uint32_t m = 0; m < group.moves.count; ++m) {
            const PrjMove& point = group.moves.data[m];
            if ((point.move != animation && point.move != expected) || point.sprite != frame)
                continue;
            // The target.
            const BeingWalk& walk = being.behaviour.walk;
            int tx = walk.targetX, ty = walk.targetY;
            int32_t handle = being.behaviour.target;
            // The action's own target takes precedence over the being's general one; -1 means the
            // action names none.
            if (action->target != -1)
                handle = action->target;
            // Without a target, or with one that is not a being, the shot goes to the walk target.
            // That point is used only if it is at least 5/4 of the launch offset away on both
            // axes: an offset of 40 needs 50. A nearer point could lie behind the launch point and
            // turn the flight round.
            if (handle == -1 || (uint32_t(handle) & objecthandle::kKindMask) != 0) {
                if (!(std::abs(tx - position.x) >= std::abs(point.dx) * 5 / 4 &&
                      std::abs(ty - position.y) >= std::abs(point.dy) * 5 / 4)) {
                    int dx = 0, dy = 0;
                    // The replacement is a far point straight ahead in the direction the being
                    // faces. A negative animation has no direction bits to use, so direction 0 is
                    // taken.
                    GetDirectionOffset(animation >= 0 ? animation & 7 : 0, &dx, &dy, 1000, 500);
                    tx = position.x + dx;
                    ty = position.y + dy;
                }
            } else if (!GetHandlePosition(being.levelSlot, handle, &tx, &ty, false)) {
                // The target has no position any more. Projectiles already launched by earlier
                // points stay, and the result still reports them.
                return launched;
            }
            // The name, with the element of enchanted ammunition.
            std::string name = group.name;
            // The suffix goes before the first underscore or, if there is none, at the end: for
            // element 33 "arrow_x" becomes "arrow_mraz_x" and "arrow" becomes "arrow_mraz".
            if (const char* suffix = ElementSuffix(element)) {
                const size_t bar = name.find('_');
                name.insert(bar == std::string::npos ? name.size() : bar, suffix);
            }
            const int index = level->LaunchProjectile(name.c_str(), &being, float(point.dx), float(point.dy), float(tx),
                                                      float(ty), handle, -1, Projectile::kTargetPoint, false);
            if (index < 0)
                continue;
            // The hit is resolved from these fields, so they must be filled in before the
            // projectile can strike. The rating and level are fixed at launch; later changes to
            // the shooter do not alter them. The item stored is the weapon, not the ammunition,
            // and damage to map objects is rolled from it.
            Projectile& p = level->projectiles.data[index];
            p.item = action->weapon;
            p.spellId = GetAttackRating(being.levelSlot, being.index, handle, true, &action->weapon);
            p.value1 = being.attribs.level;
            p.value2 = element;
            p.value3 = elementValue;
            launched = true;
        }
    }
    return launched;
}

// ---- flight ----------------------------------------------------------------------------------

void RulesEngine::UpdateProjectiles()
{
    // A clock of 0 gives no earlier time to measure the step from.
    if (_session == nullptr || clock == 0)
        return;
    // A single game or the server decides hits. A client moves projectiles for show and waits for
    // the server's word.
    const bool authoritative = !_session->IsNetworkGame() || _session->IsServer();
    const bool server = _session->IsNetworkGame() && _session->IsServer();
    // The step's length, with clock still holding the time of the previous step; were it advanced
    // before this call, nothing would move. A game time of 5050000 and a clock of 5000 give 50,
    // hence 0.05.
    const float dt = float(_session->GetGameTime() / 1000 - clock) / 1000.0f;
    const int64_t now = _session->GetGameTime() / 1000;
    for (int l = 0; l < kRulesLevelSlots; ++l) {
        Level* level = _session->GetLevel(l);
        if (level == nullptr)
            continue;
        // Runs backwards because an update may remove its projectile. The entries that then move
        // down have already had their turn, so none is skipped or moved twice.
        for (int i = int(level->projectiles.count) - 1; i >= 0; --i) {
            // Guards against a step that shortened the list by more than its own entry.
            if (uint32_t(i) >= level->projectiles.count)
                continue;
            UpdateProjectile(*level, l, i, dt, now, authoritative, server);
        }
    }
}

void RulesEngine::UpdateProjectile(Level& level, int levelSlot, int index, float dt, int64_t now, bool authoritative,
                                   bool server)
{
    // This pointer is taken again after calls that may change the projectile list, because its
    // storage can move.
    Projectile* p = &level.projectiles.data[index];
    // 1. Its time is up. Only a projectile that has not hit yet ends so: a
    // finishing one would otherwise hit a second time.
    const uint32_t state = p->flags & kStateMask;
    if (p->time <= now && (state == kFlying || state == kAwaitingServer)) {
        level.ProjectileHit(index, -1, true);
        p = &level.projectiles.data[index];
    }
    const uint32_t mode = p->flags & Projectile::kTargetModeMask;
    const bool visualOnly = (p->flags & kVisualOnly) != 0;

    // 2. Flight.
    if ((p->flags & kStateMask) == kFlying && !(visualOnly && mode == 0)) {
        // Only a proposed position; the projectile goes there once nothing is found in the way.
        float nx = p->x + p->vx * dt, ny = p->y + p->vy * dt;
        // The step's time mostly passed before the launch, so the first update stays put. The
        // obstacle test below still runs, at the launch point, and catches something standing
        // right there.
        if (p->flags & kJustLaunched) {
            nx = p->x;
            ny = p->y;
            p->flags &= ~kJustLaunched;
        }
        // The range is measured from the start point in squares. Only the deciding side ends a
        // flight this way; a client flies on.
        const double rx = double(nx) - p->startX, ry = double(ny) - p->startY;
        const bool beyondRange =
            authoritative && mode == Projectile::kTargetPoint && rx * rx + ry * ry > double(p->squaredRange);
        if (beyondRange)
            level.ProjectileHit(index, -1, true);
        int hit = -1;
        if (beyondRange) {
            // ended without a hit
        } else if (mode == Projectile::kTargetPoint) {
            Rect base{};
            if (BaseOf(*p, &base)) {
                // At least 1, since the sizes are divisors below.
                const int w = std::max(1, base.right - base.left), h = std::max(1, base.bottom - base.top);
                const float mx = nx - p->x, my = ny - p->y;
                // A move longer than half the base is cut into steps no longer than the base, so a
                // fast projectile cannot jump over a thin obstacle. With a base of 20 by 10 and a
                // move of 50 to the side, ceil(2.5) gives 3 tests.
                int steps = 1;
                if (std::fabs(mx) > w / 2.0f || std::fabs(my) > h / 2.0f)
                    steps = std::max(1, int(std::ceil(std::max(std::fabs(mx) / w, std::fabs(my) / h))));
                const int cx = (base.left + base.right) / 2, cy = (base.top + base.bottom) / 2;
                for (int s = 1; s <= steps && hit == -1; ++s) {
                    const float sx = p->x + mx * s / steps, sy = p->y + my * s / steps;
                    const int gx = int(std::lround(sx)) - cx, gy = int(std::lround(sy)) - cy;
                    // A being other than the point-blank target is searched for again at the same
                    // place with the second set of flags, and that answer replaces the first.
                    int found = FindObstacle(levelSlot, -1, &base, gx, gy, 0x11, p->shooter);
                    if (found >= 0 && found < Level::kBeingSlots && found != p->pointBlankTarget)
                        found = FindObstacle(levelSlot, -1, &base, gx, gy, 0x19, p->shooter);
                    // A client ignores beings in the way; striking one is for the server to
                    // decide.
                    if (found >= 0 && found < Level::kBeingSlots && !authoritative)
                        found = -1;
                    hit = found;
                }
            }
            // After a hit the projectile is not moved to the point of contact but keeps the
            // position of the previous step.
            if (hit == -1)
                MoveGfx(*p, nx, ny);
        } else if (mode == Projectile::kTargetBeing) {
            // A projectile bound to a being sits on its centre and makes no obstacle test. Once
            // the being is gone or dying, the binding is dropped and the projectile stays where it
            // was last.
            Being* target = level.GetBeing(p->target);
            int tx = 0, ty = 0;
            if (target != nullptr && !_session->IsPlayingDeath(*target) && GetBeingCentre(*target, &tx, &ty)) {
                MoveGfx(*p, float(tx), float(ty));
            } else {
                p->flags &= ~Projectile::kTargetModeMask;
                p->target = -1;
            }
        }
        if (hit != -1) {
            if (authoritative) {
                // Only doors, chests and barrels are kept as struck objects. Other scenery, and
                // the bare map object value without an index, becomes -1: the flight still ends,
                // but with no target, so a weapon does nothing while a burst or spell still takes
                // effect on the spot.
                if (uint32_t(hit) == objecthandle::kMapObject) {
                    hit = -1;
                } else if ((uint32_t(hit) & objecthandle::kKindMask) == objecthandle::kMapObject) {
                    const uint32_t object = uint32_t(hit) & objecthandle::kIndexMask;
                    const uint32_t kind = level.map != nullptr && object < level.map->objects.count
                                              ? rulesworld::KindOf(level.map->objects.data[object])
                                              : 1;
                    if (kind != rulesworld::kKindDoor && kind != rulesworld::kKindChest &&
                        kind != rulesworld::kKindBarrel)
                        hit = -1;
                }
                level.ProjectileHit(index, hit, false);
            } else {
                // Flight stops here for the client. The expiry test at the top covers this state
                // too, so a projectile the server never mentions does not hang for ever.
                SetState(*p, kAwaitingServer);
            }
        }
        p = &level.projectiles.data[index];
    }

    // 3. The hit.
    if ((p->flags & kStateMask) == kHit) {
        // The state moves on to finishing right afterwards, whether or not the hit was resolved,
        // so a hit cannot be applied twice.
        if (authoritative && !visualOnly)
            ResolveProjectileHit(level, levelSlot, index);
        p = &level.projectiles.data[index];
        SetState(*p, kFinishing);
    }
    // 4. Finishing.
    if ((p->flags & kStateMask) == kFinishing) {
        auto* movable = dynamic_cast<Movable*>(p->gfx);
        // Graphics that cannot move count as state 0 and are removed at once. Move states 5, 6 and
        // 7 keep the projectile in the list until they are over.
        const int moveState = movable != nullptr ? movable->GetMoveState() : 0;
        if ((moveState != 5 && moveState != 6 && moveState != 7) || (p->flags & kNoExplosion))
            SetState(*p, kToRemove);
    }
    // 5. Removal.
    if ((p->flags & kStateMask) == kToRemove) {
        // The level must let go of the graphics before they are deleted. The pointer is then
        // cleared because this block runs again on each step while players are still outstanding.
        if (p->gfx != nullptr) {
            level.RemoveInteractive(p->gfx);
            delete p->gfx;
            p->gfx = nullptr;
        }
        // The server keeps the entry until each active remote player's byte is kPlayerDone. At
        // most one message per projectile goes out in a step: with three players untold, it takes
        // three steps to tell them.
        if (server) {
            const int local = _session->GetLocalPlayerSlot();
            bool pending = false;
            bool toldOne = false;
            for (int s = 0; s < kRulesPlayerSlots; ++s) {
                PlayerSlot* player = _session->GetPlayer(s);
                if (s == local || player == nullptr || !player->active || p->networkBytes[s] == kPlayerDone)
                    continue;
                pending = true;
                if (p->networkBytes[s] == 0 && !toldOne) {
                    p->networkBytes[s] = kPlayerTold;
                    _session->SendProjectileRemoved(s, levelSlot, p->serial);
                    toldOne = true;
                }
            }
            if (pending)
                return;
        }
        // Later entries shift down here, so p must not be used after this line.
        level.projectiles.RemoveRange(uint32_t(index), 1);
    }
}

void RulesEngine::ResolveProjectileHit(Level& level, int levelSlot, int index)
{
    // A copy, because the effects below may launch or remove projectiles and would leave a
    // reference dangling.
    const Projectile p = level.projectiles.data[index];
    const uint32_t effect = p.flags & kEffectMask;
    const int x = int(std::lround(p.x)), y = int(std::lround(p.y));
    // Handles bursts and spells only. For a weapon effect it does nothing, which is why an arrow
    // that struck nothing passes through here without harm.
    auto other = [&](int32_t target) {
        if (effect == kEffectBurst)
            ApplyAreaBurst(levelSlot, target, x, y, p.spellId, p.value1, p.value2, p.value3, p.endTime);
        else if (effect == kEffectSpell)
            ApplySpellEffect(levelSlot, p.shooter, target, x, y, p.spellId, p.value1, p.value2, p.value3, p.endTime,
                             &p.item, p.value1, true);
    };
    if (p.hit == -1) {
        other(-1);
    } else if ((uint32_t(p.hit) & objecthandle::kKindMask) == objecthandle::kMapObject) {
        if (effect != kEffectWeapon) {
            other(p.hit);
            return;
        }
        const uint32_t object = uint32_t(p.hit) & objecthandle::kIndexMask;
        if (level.map == nullptr || object >= level.map->objects.count)
            return;
        const IAObj& o = level.map->objects.data[object];
        // Weapons damage only closed objects that still have lives; a roll of 0 or less is not
        // passed on.
        if (o.lives > 0 && !o.IsOpen()) {
            const int damage = RollDamage(levelSlot, p.shooter, true, &p.item);
            if (damage > 0)
                DamageMapObject(levelSlot, int(object), p.shooter, damage);
        }
    } else if (level.GetBeing(p.hit) != nullptr) {
        // A weapon hit hands over the rating and level stored at launch, then the element and its
        // value.
        if (effect == kEffectWeapon)
            ProjectileHitBeing(levelSlot, p.shooter, p.hit, p.spellId, p.value1, &p.item, p.value2, p.value3);
        else
            other(p.hit);
    }
}
