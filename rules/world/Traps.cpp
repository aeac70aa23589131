// Map traps (firing once, disarming) and the lookup of the projectile
// definitions a shooter launches for a spell, a seal or a weapon.
#include <cstring>
#include <string>
#include <strings.h>

#include "chargfx/moves/MovesDatabase.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "world/beings/Being.h"
#include "world/chartypes/CharType.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"
#include "world/map/Map.h"
#include "world/map/MapLists.h"
#include "world/map/MapObject.h"
#include "world/projectiles/ProjectileTable.h"

namespace {

// Firing and disarming share one flag, kFired: whichever comes first sets it, and both return at
// once when they find it set. Firing then plays the local effects, and outside a network client it
// also launches the projectile and queues the trap's id for the other players in the level. The
// projectile lookup is a separate path in two steps. GetProjectileKey turns a spell or seal into a
// key, and FindProjectileEntries works out a name for the shooter and looks up that name and the
// key in the projectile table.
constexpr uint32_t kTrapProjectile = 0x100;
constexpr uint8_t kUpdateWorld = 1;
constexpr uint8_t kUpdateTrapFired = 3;

// The file name without its folder and extension.
std::string FileTitle(const std::string& path)
{
    // Both slash styles are accepted, and the folder is cut before the dot is searched for, so a
    // dot in a folder name does no harm: "a.b\\wolf.ani" gives "wolf".
    const size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

// A prefix test that ignores case, so "Seal3" and "seal0" both match; null gives false.
bool IsSealKey(const char* npKey) { return npKey != nullptr && strncasecmp(npKey, "Seal", 4) == 0; }

} // namespace

// The being may be negative, meaning nobody set the trap off: the animation still plays, but sound
// and projectile need a being that can be found. A network client stops after the local effects.
void RulesEngine::TriggerTrap(int levelSlot, int being, int trap)
{
    Level* level = FindLevel(levelSlot);
    if (level == nullptr || level->map == nullptr || _session == nullptr || trap < 0 ||
        uint32_t(trap) >= level->map->traps.count)
        return;
    Map& map = *level->map;
    MapTrap& record = map.traps.data[trap];
    if ((record.flags & MapTrap::kFired) != 0)
        return;
    // Set before any effect starts, so a second trigger arriving while this one runs ends at the
    // test above.
    record.flags |= MapTrap::kFired;

    for (uint32_t o = 0; o < map.objects.count; ++o)
        if (map.objects.data[o].trapId == record.id)
            map.objects.data[o].UpdateHighlight();
    if (record.animation[0] != '\0')
        _session->CommandInteractive(*level, record.animation, 21);

    Being* victim = being >= 0 ? FindBeing(levelSlot, being) : nullptr;
    if (victim != nullptr && record.sound[0] != '\0') {
        int x = 0, y = 0;
        GetBeingCentre(*victim, &x, &y);
        _session->PlayWaveAt(record.sound, 4, x, y);
    }
    if (_session->IsNetworkGame() && !_session->IsServer())
        return; // the server launches the projectile and reports it

    if (victim != nullptr && record.projectile[0] != '\0') {
        // The projectile works from the being's base position; the centre stands in when the
        // session cannot give one.
        int bx = 0, by = 0;
        if (!_session->GetBeingBasePos(*victim, false, &bx, &by))
            GetBeingCentre(*victim, &bx, &by);
        float sx = float(bx), sy = float(by), tx = 0, ty = 0;
        int aimed = -1;
        uint32_t flags = 0;
        // A start of (0, 0) counts as unset, while one non-zero coordinate is enough, so (0, 50)
        // is a start. With a start, a target of (0, 0) aims at the being; any other target is a
        // fixed point and leaves aimed at -1.
        if (record.startX != 0 || record.startY != 0) {
            sx = float(record.startX);
            sy = float(record.startY);
            flags = Projectile::kTargetPoint;
            if (record.targetX == 0 && record.targetY == 0) {
                tx = float(bx);
                ty = float(by);
                aimed = being;
            } else {
                tx = float(record.targetX);
                ty = float(record.targetY);
            }
        }
        const int index = level->LaunchProjectile(record.projectile, nullptr, sx, sy, tx, ty, aimed, -1, flags, false);
        if (index >= 0 && uint32_t(index) < level->projectiles.count) {
            // The projectile's value words carry the trap's four values and its kind.
            Projectile& p = level->projectiles.data[index];
            // All these fields must be filled before ProjectileHit below, which can act on the
            // projectile at once.
            p.item = ItemRecord();
            // This flag marks that the fields below hold trap data: spellId is the trap's first
            // value and no spell number, and endTime holds effect bits and no time.
            p.flags |= kTrapProjectile;
            p.spellId = record.values[0];
            p.value1 = record.values[1];
            p.value2 = record.values[2];
            p.value3 = record.values[3];
            p.endTime = int32_t(record.flags & MapTrap::kEffectMask);
            // Without a start point the projectile rises at the being's feet
            // with no point to fly to: it bursts there at once (left to
            // fly, it would stand there for good and never act).
            if (flags == 0)
                level->ProjectileHit(index, -1, false);
        }
    }

    const int local = _session->GetLocalPlayerSlot();
    for (int s = 0; s < kRulesPlayerSlots; ++s) {
        PlayerSlot* player = _session->GetPlayer(s);
        if (s == local || player == nullptr || !player->active || player->levelSlot != levelSlot)
            continue;
        // The id goes into bytes 2 to 5, low byte first, so 0x0102 is stored as 02 01 00 00. Bytes
        // 0 and 1 stay as QueueUpdate left them.
        if (PlayerUpdate* update = player->QueueUpdate(kUpdateWorld, kUpdateTrapFired)) {
            const uint32_t id = uint32_t(record.id);
            for (int b = 0; b < 4; ++b)
                update->bytes[2 + b] = uint8_t(id >> (8 * b));
        }
    }
}

// Uses the fired flag without playing any effect, so TriggerTrap later ignores the trap. A trap
// that has already fired is left alone and nothing is sent.
void RulesEngine::DisarmTrap(int levelSlot, int trap)
{
    Level* level = FindLevel(levelSlot);
    if (level == nullptr || level->map == nullptr || trap < 0 || uint32_t(trap) >= level->map->traps.count)
        return;
    MapTrap& record = level->map->traps.data[trap];
    if ((record.flags & MapTrap::kFired) != 0)
        return;
    record.flags |= MapTrap::kFired;
    // Must follow the flag change, since SendAreaState reads the flags from the map.
    SendAreaState(levelSlot, trap, -1);
}

// Writes a key such as "Spell12", or "Seal3" for a seal, whose number comes from its item type and
// not from spellId. On false, npOut is left untouched.
bool RulesEngine::GetProjectileKey(int spellId, const ItemRecord* npSeal, std::string* npOut)
{
    if (npOut == nullptr)
        return false;
    // Large enough for the longest result: "Spell-2147483648" takes 17 bytes with its terminator.
    char text[32];
    if (spellId == kSpellSeal) {
        ItemDatabase* items = _session != nullptr ? _session->GetItemDatabase() : nullptr;
        const ItemType* type = items != nullptr && npSeal != nullptr && !npSeal->IsEmpty()
                                   ? items->GetType(npSeal->type)
                                   : nullptr;
        if (type == nullptr || type->itemClass != kItemSeal)
            return false;
        std::snprintf(text, sizeof text, "Seal%d", int(type->FirstTypeDataByte()));
    } else {
        std::snprintf(text, sizeof text, "Spell%d", spellId);
    }
    *npOut = text;
    return true;
}

// Tries three sources for the shooter's name in turn: the weapon action's move, the current
// action's spell moves, and, for layered beings, a layer's path. The outputs may be null. They
// stay untouched if no character entry is found, but are written even when the item entry is
// missing and the result is false.
bool RulesEngine::FindProjectileEntries(Being& being, const char* npKey, int* npCharacterEntry, int* npItemEntry,
                                        bool weapon, CharacterGfxBuilder* npBuilder)
{
    if (_session == nullptr || npKey == nullptr)
        return false;
    ProjectileTable* table = _session->GetProjectileTable();
    if (table == nullptr)
        return false;
    // A being without a character type counts as not layered.
    const bool layered = being.charType != nullptr && being.charType->LayersType == 1;
    // The projectile-definition name of a move-set entry is the file title
    // of its move's file; an entry without one takes the graphics type's.
    auto entryName = [&](const MoveSetEntry& entry) {
        if (entry.moveDef != nullptr && !entry.moveDef->file.empty())
            return FileTitle(entry.moveDef->file);
        // The empty name for a layered being is what sends it to the layer lookup further down.
        return layered ? std::string() : _session->GetBeingTypeFileTitle(being);
    };

    std::string name;
    const int weaponEntry = FindWeaponActionIndex(being.levelSlot, being.index);
    // A usable weapon move takes precedence; the current action is looked at only without one.
    if (weaponEntry >= 0 && being.weaponMoves != nullptr && uint32_t(weaponEntry) < being.weaponMoves->entries.count) {
        name = entryName(being.weaponMoves->entries.data[weaponEntry]);
    } else {
        ActionRecord* record = _session->GetCurrentAction(being);
        if (record == nullptr)
            return false;
        if (record->spell != kSpellNone) {
            int error = 0;
            MoveSet* moves = _session->AcquireSpellMoves(being, record->spell,
                                                         record->spell == kSpellSeal ? &record->weapon : nullptr,
                                                         &error);
            if (moves == nullptr)
                return false;
            // The cast turns a negative index into a huge number, so -1, like 5 in a set of 3,
            // falls back to entry 0. An empty set is caught by the count test that follows.
            const uint32_t at = uint32_t(record->moveIndex) < moves->entries.count ? uint32_t(record->moveIndex) : 0;
            if (moves->entries.count > 0)
                name = entryName(moves->entries.data[at]);
            // Each acquired set must be released; the name is a copy and outlives it.
            _session->ReleaseSpellMoves(moves);
        }
    }

    if (layered && name.empty()) {
        if (npBuilder == nullptr)
            return false;
        // Seals take the name from the base character layer. Other keys need a held weapon, the
        // weapon argument set and a layer name for that item, or the lookup fails.
        if (IsSealKey(npKey)) {
            name = _session->GetLayerPartPath(being, "base_char", 6);
        } else {
            bool isDefault = false;
            const ItemRecord* held = GetWeapon(being.levelSlot, being.index, &isDefault);
            std::string layer;
            if (held == nullptr || held->IsEmpty() || !weapon ||
                !GetItemLayerName(*held, &layer, nullptr, nullptr, nullptr))
                return false;
            name = _session->GetLayerPartPath(being, layer.c_str(), 4);
        }
        // Removes the 11 characters of the leading folder whatever their case, but keeps deeper
        // folders: "animations\\wolf\\bite" becomes "wolf\\bite".
        if (name.size() >= 11 && strncasecmp(name.c_str(), "animations\\", 11) == 0)
            name.erase(0, 11);
    }

    const int characterEntry = table->FindCharEntry(name.c_str(), true);
    if (characterEntry < 0)
        return false;
    int itemEntry = table->FindItemEntry(characterEntry, npKey);
    // A seal with no entry of its own shares "Seal0", so "Seal7" can still succeed; spell keys
    // have no such fallback.
    if (itemEntry < 0 && IsSealKey(npKey))
        itemEntry = table->FindItemEntry(characterEntry, "Seal0");
    if (npCharacterEntry != nullptr)
        *npCharacterEntry = characterEntry;
    if (npItemEntry != nullptr)
        *npItemEntry = itemEntry;
    return itemEntry >= 0;
}
