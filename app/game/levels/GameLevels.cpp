// Level slots: loading and unloading levels, the queue of level events
// addressed by level name, and the random spawning of beings.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/Application.h"
#include "app/DebugLink.h"
#include "app/StartConfig.h"
#include "app/game/Game.h"
#include "app/game/GameWorld.h"
#include "net/NetworkSession.h"
#include "foundation/GameClock.h"
#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "foundation/Stream/BufferedFile.h"
#include "platform/core/Random.h"
#include "render/device/D3DFramework.h"
#include "rules/RulesEngine.h"
#include "world/chartypes/CharTypeTable.h"
#include "world/level/Level.h"
#include "world/level/LevelBeingCount.h"
#include "world/level/state/LevelStateFile.h"

namespace {

// Level::Load flags.
constexpr int kLevelNoScene = 1;
// LoadLevel passes this only when spawning is off as well, because the spawn list lives in the
// map.
constexpr int kLevelNoMap = 2;
constexpr int kLevelKeepChests = 4;

// Spawn times are pushed on by these when the place is taken or watched.
constexpr int64_t kSpawnRetryBlocked = 5000;
// Serves a watched point and a taken one alike. Both delays are added to the entry's old time, not
// to the current time, so an overdue entry can still be due: with a time of 10000 and a clock at
// 13000 it moves to 12000 and is tried again on the next call.
constexpr int64_t kSpawnRetryWatched = 2000;

RulesEngine* Rules() { return theApplication ? theApplication->rules : nullptr; }

void Log(const char* npText) { Report(npText); }
// The line that says why a load ended, written whatever else the log takes in.
void LogEnding(const char* npText) { ReportEnding(npText); }

// Reads the number low byte first and byte by byte, so the record needs no alignment. Each byte is
// widened to unsigned before its shift, which keeps a high top byte from overflowing a signed int.
// The bytes 16, 1, 0, 0 give 272.
int32_t ReadI32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// The map's area list, freed after a failed restore.
void FreeAreas(Map& map)
{
    map.FreePolyAreas();
}

// A character type that may be spawned while only characters with a
// dialogue spawn.
bool HasDialogue(const char* npCharType)
{
    CharTypeTable* table = theApplication ? theApplication->charTypes : nullptr;
    if (!table)
        return false;
    const CharType* type = table->GetType(table->FindByName(npCharType));
    // A type with an empty dialogue name counts as having none, and so does a type that is not
    // found.
    return type && type->attribs.dialogue[0] != 0;
}

// Whether the spawn record's being may be made at all while the start
// configuration limits spawning.
bool SpawnAllowed(const BeingSpawn& spawn)
{
    // Under any other setting every record passes and the character type table is not asked.
    return StartConfig::spawn_beings != StartConfig::kSpawnDialog || HasDialogue(spawn.charType);
}

} // namespace

// ---- loading -------------------------------------------------------------------------------------

bool Game::SpawnsWithLevel(const BeingSpawn& spawn)
{
    // Records that fail only the second test have a respawn rectangle and a time;
    // SpawnRandomBeings makes their beings later.
    return SpawnAllowed(spawn) && spawn.respawn.x2 == BeingSpawn::kNoRespawn;
}

// Foretells how many beings the spawn loop of LoadLevel will ask for. Both go through
// SpawnsWithLevel, and they must keep doing so, or the room check would reckon with a different
// number than the loop makes. Without a type table the count is 0.
int Game::CountSpawnsWithLevel(const Map& map)
{
    // A spawn record of a character type the game does not have makes no being.
    const CharTypeTable* table = theApplication ? theApplication->charTypes : nullptr;
    int count = 0;
    for (const BeingSpawn& spawn : map.spawns)
        count += SpawnsWithLevel(spawn) && table && table->FindByName(spawn.charType) >= 0 ? 1 : 0;
    return count;
}

// Looks at the queue without taking anything from it. Each result points past the name, at the
// event's size field inside the queued record, so it must be used before DeliverLevelEvents
// deletes that record. A null name matches the records with an empty name.
std::vector<levelbeings::Event> Game::QueuedEventsFor(const char* npLevelName) const
{
    std::vector<levelbeings::Event> events;
    for (const uint8_t* record : levelEvents)
        if (StrCmpI(reinterpret_cast<const char*>(record), npLevelName ? npLevelName : "") == 0)
            events.push_back({record + kEventNameSize, size_t(ReadI32(record + kEventNameSize))});
    return events;
}

// Searches the first kGameLevelSlots slots and gives the lowest match. DeliverLevelEvents reaches
// the creation slot in another way, through an empty name.
int Game::FindLoadedLevel(const char* npName)
{
    for (int slot = 0; slot < kGameLevelSlots; ++slot)
        if (levels[slot] && StrCmpI(levels[slot]->name, npName) == 0)
            return slot;
    return -1;
}

// Returns the slot, or -1 on failure. Loading runs in a fixed order: slot, level object, state
// file, map, room check, beings, then plugin or saved state, and last the queued events. Once the
// level sits in its slot, failures are gathered in ok and end in one shared clean-up. A caller
// that names an occupied slot loses the level in it even when the new load fails.
int Game::LoadLevel(const char* npName, int flags, int slot, bool* npFresh, int characters)
{
    // The name becomes part of file names (and of the log).
    const char* name = npName ? npName : "";
    // The length must be below kNameSize, not equal to it, since the copy into level->name also
    // needs room for the ending zero.
    if (!IsPlainName(name) || std::strlen(name) >= size_t(Level::kNameSize)) {
        LogEnding("ERROR: LoadLevel: a level name that is not a plain name was refused");
        return -1;
    }
    char line[Level::kNameSize + 64];
    std::snprintf(line, sizeof line, "INFO: LOADING LEVEL: %s (flags: %d)", name, flags);
    Log(line);
    // The map may be left out only together with the spawning, so a request for no map alone is
    // dropped here.
    if (!(flags & kLoadNoSpawning))
        flags &= ~kLoadNoMap;
    if (slot < -1 || slot >= kLevelSlots) {
        LogEnding("ERROR: LoadLevel: no such level slot");
        return -1;
    }

    // 2. The slot.
    if (slot == -1) {
        // Takes the lowest free slot; the second condition ends the search once one is found.
        for (int i = 0; i < kGameLevelSlots && slot == -1; ++i)
            if (!levels[i])
                slot = i;
        if (slot == -1)
            return -1;
    } else if (levels[slot]) {
        // Flags of 0 mean that the state of the level being replaced is not saved here.
        UnloadLevel(slot, 0);
    }

    // 3. The level object.
    Level* level = world->CreateLevel();
    if (!level) {
        LogEnding("ERROR: LoadLevel failed!");
        return -1;
    }
    // From here the slot holds the level, and the failure path depends on that: UnloadLevel finds
    // the object through the slot and deletes it.
    levels[slot] = level;
    level->slot = slot;
    std::strcpy(level->name, name);
    DebugLink::FindToolWindow();
    DebugLink::Open(theApplication);
    DebugLink::SendCurrentDirectory();

    // 4, 5. The state file the running game left for the level.
    BufferedFile file;
    // Whether a state file was opened steers the rest of the load. With one, chests are kept, the
    // spawn list makes no beings and the saved state is applied; without one, the beings come from
    // the map and the plugin is initialised.
    const bool stateFile = OpenLevelState(name, slot, file);
    if (npFresh)
        *npFresh = !stateFile;
    std::snprintf(line, sizeof line, "      LoadingSave: %s", stateFile ? "Yes" : "No");
    Log(line);
    Log("      Preparing to load");

    // 6. The level itself.
    int loadFlags = 0;
    if (flags & kLoadNoGraphics)
        loadFlags |= kLevelNoScene;
    if (flags & kLoadNoMap)
        loadFlags |= kLevelNoMap;
    if ((flags & kLoadKeepChests) || stateFile)
        loadFlags |= kLevelKeepChests;
    bool ok = world->Load(*level, name, loadFlags);
    levelstate::LevelState state;
    if (ok) {
        Log("      Load successful");
        // The state is only read at this point and applied near the end, because the room check
        // needs its contents before any being is made.
        ok = !stateFile || ReadLevelState(slot, file, state);
    }
    // Stays null after a good load without a map, so the later steps test it separately from ok.
    Map* map = ok ? level->map : nullptr;
    if (ok && characters > 0) {
        // The characters the caller places here must find room beside the
        // beings this load makes, before any of them is made.
        levelbeings::Inputs beings;
        beings.level = name;
        beings.state = stateFile ? &state : nullptr;
        beings.spawns = map && !(flags & kLoadNoSpawning) ? CountSpawnsWithLevel(*map) : 0;
        // The queued events count too, since DeliverLevelEvents hands them to this level at the
        // end of the load.
        beings.loads.push_back({name, beings.state, QueuedEventsFor(name)});
        beings.now = Level::EventClock();
        beings.characters = characters;
        beings.makesBeing = [&](const uint8_t* blob, size_t size) { return world->CheckBeingBlob(blob, size); };
        const levelbeings::Tally tally = levelbeings::Count(beings);
        if (!tally.CharactersFit()) {
            Report(("ERROR: LoadLevel: " + std::string(name) + " has no room for the characters placed in it (" +
                    tally.Describe() + "; " + std::to_string(levelbeings::kRoom) + " slots)")
                       .c_str());
            // Nothing has been spawned yet, so the refusal can take the shared failure path.
            ok = false;
        }
    }
    if (ok) {
        // 7. The beings of the map's spawn list.
        if (map && !(flags & kLoadNoSpawning) && !stateFile) {
            RulesEngine* rules = Rules();
            for (uint32_t e = 0; e < map->spawns.count; ++e) {
                const BeingSpawn& spawn = map->spawns.data[e];
                // A record with a respawn rectangle is given its time instead of a being. One
                // barred by the start configuration gets neither here.
                if (!SpawnsWithLevel(spawn)) {
                    if (SpawnAllowed(spawn))
                        map->ScheduleRespawn(e);
                    continue;
                }
                // For a record without respawn, x1 and y1 are the point itself and not the corner
                // of a rectangle.
                const int being = world->SpawnBeing(*level, int(e), spawn.respawn.x1, spawn.respawn.y1);
                // A failed spawn skips just this record. Without a rules engine the being stays
                // where it was put.
                if (being < 0 || !rules)
                    continue;
                rules->ResolveBeingOverlaps(slot, being, false);
                int x = 0, y = 0;
                // The position is read back because resolving the overlaps may have moved the
                // being away from the point in its record.
                world->GetPosition(*level, being, &x, &y);
                if (rules->FindObstacle(slot, being, nullptr, x, y, 0, -1) != -1)
                    rules->SetBeingPosition(slot, being, 0, 0, false, true);
            }
        } else if (map) {
            // Holds the entries back from SpawnRandomBeings, which passes over an entry whose time
            // has not come. It must run before the saved state is applied, so that it cannot
            // overwrite anything set there.
            for (BeingSpawn& spawn : map->spawns)
                spawn.nextSpawn = kNever;
        }

        // 8.
        if (!(flags & kLoadNoGraphics) && level->scene)
            level->scene->SetViewSize(int(g_BackBufferDesc.Width), int(g_BackBufferDesc.Height));

        // 9, 10.
        if (!stateFile)
            world->InitPlugin(*level, slot);
        else
            ok = levelstate::Apply(*level, state);
    }
    file.Close();

    // The request to change level is cleared by every load, good or not.
    levelChangeRequest.pending = 0;
    levelChangeRequest.targetLevel[0] = 0;
    if (!ok) {
        LogEnding("ERROR: LoadLevel failed!");
        if (level->map)
            FreeAreas(*level->map);
        // Flags of 0 keep a half-loaded level from being saved. The call deletes the level, so the
        // pointer must not be used after it.
        UnloadLevel(slot, 0);
        return -1;
    }

    // 11.
    DeliverLevelEvents();
    // Comes after the events are delivered, so it covers the beings the level holds once those
    // have taken effect.
    for (int i = 0; i < kBeingSlots; ++i)
        if (world->HasBeing(*level, i))
            world->ScheduleIdleSound(*level, i);
    return slot;
}

// The order matters: the state is saved while the level is still in its slot, the current level is
// dropped if it is this one, and the object is deleted last.
void Game::UnloadLevel(int slot, int flags)
{
    Level* level = GetLevel(slot);
    // Bit 0 of the flags asks for the state to be saved.
    if (level && (flags & 1))
        world->SaveState(*level, 3);
    if (slot >= 0 && slot == GetLocalPlayerLevelIndex()) {
        SetCurrentLevel(-1);
        ambientRefresh = 1;
        ambientTrack = -1;
    }
    if (slot >= 0 && slot < kLevelSlots) {
        // The slot is emptied before the delete, so a lookup by slot made while the beings go
        // finds no level. RemoveFromScene in the being session is written for this and remembers
        // the scenes itself. Deleting an empty slot's null pointer does nothing.
        levels[slot] = nullptr;
        delete level;
    }
}

// ---- level events --------------------------------------------------------------------------------

bool Game::QueueLevelEvent(uint8_t* npRecord)
{
    // Takes over the record whatever the outcome: a refused one is deleted here, an accepted one
    // by DeliverLevelEvents. It holds a name field of kEventNameSize bytes followed by the event,
    // whose first four bytes are its size, header included.
    if (!npRecord)
        return false;
    // The ending zero must lie inside the name field before the field is read as a string, or the
    // read would run on into the event.
    const bool terminated = std::memchr(npRecord, 0, kEventNameSize) != nullptr;
    if (!terminated || !IsPlainName(reinterpret_cast<const char*>(npRecord)) ||
        ReadI32(npRecord + kEventNameSize) < kEventHeaderSize) {
        Log("ERROR: QueueLevelEvent: a level event with a bad name or size was dropped");
        delete[] npRecord;
        return false;
    }
    if (!levelEvents.InsertRange(levelEvents.count, 1)) {
        delete[] npRecord;
        return false;
    }
    levelEvents.data[levelEvents.count - 1] = npRecord;
    return true;
}

// Goes through the queue in order and leaves records for levels that are not loaded. It returns
// false when memory runs out or the level does not accept an event; the record at hand then stays
// queued, since it is deleted only after its delivery.
bool Game::DeliverLevelEvents()
{
    uint32_t i = 0;
    while (i < levelEvents.count) {
        uint8_t* record = levelEvents.data[i];
        const char* name = reinterpret_cast<const char*>(record);
        // An empty name addresses the creation level, and waits like any other while that slot is
        // empty.
        const int slot = name[0] ? FindLoadedLevel(name) : (levels[kCreationLevelSlot] ? kCreationLevelSlot : -1);
        if (slot == -1) {
            ++i; // waits for its level
            continue;
        }
        const int32_t size = ReadI32(record + kEventNameSize);
        // The level gets a copy that starts at the size field, without the name in front.
        uint8_t* event = new (std::nothrow) uint8_t[size_t(size)];
        if (!event)
            return false;
        std::memcpy(event, record + kEventNameSize, size_t(size));
        if (!world->AddEvent(*levels[slot], event))
            return false;
        world->ProcessEvents(*levels[slot]);
        delete[] record;
        // Removing the record moves the next one to index i, so i is not advanced here.
        levelEvents.RemoveRange(i, 1);
    }
    return true;
}

// ---- random spawning -----------------------------------------------------------------------------

bool Game::SpawnRandomBeings()
{
    // Each call makes at most one being per due entry. An entry must have a respawn rectangle, no
    // being of its own still about, and a drawn point that is neither watched nor taken.
    RulesEngine* rules = Rules();
    const bool networked = theApplication && theApplication->network && theApplication->network->running;
    for (int slot = 0; slot < kGameLevelSlots; ++slot) {
        Level* level = levels[slot];
        Map* map = level ? level->map : nullptr;
        if (!map)
            continue;
        for (uint32_t e = 0; e < map->spawns.count; ++e) {
            BeingSpawn& spawn = map->spawns.data[e];
            if (spawn.respawn.x2 == BeingSpawn::kNoRespawn || GameClock::gameTime < spawn.nextSpawn)
                continue;

            // 2. A being of this entry that is still about keeps the place.
            bool alive = false;
            for (int i = kFirstOtherBeing; i < kBeingSlots && !alive; ++i) {
                if (!world->HasBeing(*level, i) || world->GetSpawnEntry(*level, i) != int(e))
                    continue;
                const int gfxState = world->GetGfxState(*level, i);
                // The low three bits of the state are ignored. A state of 45 compares as 40, so if
                // the type's own state is 40 the being no longer keeps the place; nor does one
                // with a state of -1.
                alive = gfxState != -1 && (gfxState & ~7) != world->GetTypeGfxState(*level, i);
            }
            if (alive) {
                spawn.nextSpawn += kSpawnRetryBlocked;
                continue;
            }

            // 3. A rectangle by weight (64-bit: weights may be large).
            const int64_t r = GameRand();
            // The threshold runs from 1 to totalArea for random values of 0 to 32767. With areas
            // of 30 and 70, a value of 9830 gives 29 + 1 = 30 and picks the first rectangle; 9831
            // gives 31 and picks the second. The added 1 keeps a rectangle of area 0 from being
            // picked.
            const int64_t threshold = int64_t(spawn.totalArea) * r / 32768 + 1;
            int64_t sum = 0;
            const SpawnSector* sector = nullptr;
            for (const SpawnSector& candidate : spawn.sectors) {
                sum += candidate.area;
                if (sum >= threshold) {
                    sector = &candidate;
                    break;
                }
            }
            // No rectangle reached the threshold, as with an empty list. The entry keeps its time
            // and is tried again on the next call.
            if (!sector)
                continue;

            // 4. A point of the rectangle.
            const int x = int(sector->x1 + GameRand() * (int64_t(sector->x2) - sector->x1 + 1) / 32768);
            // Both edges can be drawn. With y1 = 10 and y2 = 19 the largest value, 32767, gives 10
            // + 9 = 19.
            const int y = int(sector->y1 + GameRand() * (int64_t(sector->y2) - sector->y1 + 1) / 32768);

            // 5. Watched by a player.
            bool watched = false;
            // In a network game every player's being in the level can watch the point; otherwise
            // just the local player's, and only in the level that player is in.
            if (networked) {
                for (int i = 0; i < kBeingSlots && !watched; ++i) {
                    const int player = world->HasBeing(*level, i) ? world->GetPlayer(*level, i) : -1;
                    watched = player >= 0 && player < kPlayerSlots && IsNear(slot, i, x, y);
                }
            } else if (slot == GetLocalPlayerLevelIndex()) {
                const int local = GetLocalPlayerBeingIndex();
                const int player = local >= 0 ? world->GetPlayer(*level, local) : -1;
                watched = player >= 0 && player < kPlayerSlots && IsNear(slot, local, x, y);
            }

            // 6. Taken by a living being that is no player's.
            bool taken = false;
            // The scan is skipped for a watched point, since that alone puts the entry off.
            for (int i = 0; i < kBeingSlots && !taken && !watched; ++i) {
                if (!world->HasBeing(*level, i) || world->GetAttribute(*level, i, 5) <= 0)
                    continue;
                const int player = world->GetPlayer(*level, i);
                if ((player >= 0 && player < kPlayerSlots) || world->GetSide(*level, i) >= 240)
                    continue;
                int cx = 0, cy = 0;
                if (!world->GetBaseCentre(*level, i, &cx, &cy))
                    continue;
                // Each being blocks a square reaching 1.2 times its size from its centre, edges
                // included. A size of 10 gives 12, so a centre at x = 100 blocks 88 to 112.
                const int64_t half = int64_t(world->GetSize(*level, i)) * 12 / 10;
                taken = std::llabs(int64_t(x) - cx) <= half && std::llabs(int64_t(y) - cy) <= half;
            }
            if (watched || taken) {
                spawn.nextSpawn += kSpawnRetryWatched;
                continue;
            }

            // The next time is set before the being is made, so a failed spawn, or a being removed
            // again below, does not leave the entry due at once.
            map->ScheduleRespawn(e);
            const int being = world->SpawnBeing(*level, int(e), x, y);
            if (being < 0) {
                Log("Error random-spawning new being (Maximum number of beings per level reached?)");
                continue;
            }
            // Ties the being to its entry; the check for a being still about finds it by this
            // number.
            world->SetSpawnEntry(*level, being, int(e));
            if (rules) {
                // A being that meets an obstacle at the drawn point is removed again, whereas
                // LoadLevel calls SetBeingPosition for it.
                rules->ResolveBeingOverlaps(slot, being, false);
                if (rules->FindObstacle(slot, being, nullptr, x, y, 0, -1) != -1)
                    world->RemoveBeing(*level, being);
            }
        }
    }
    return true;
}
