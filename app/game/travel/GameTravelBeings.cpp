// Named beings moved to another level or place, or killed, also in levels
// that are not loaded (which are loaded for the while); work on a busy being
// waits as a level event. The being-blob readers forward to the world's
// codec, and the nearness test of a being and a player.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/game/Game.h"
#include "app/game/GameServices.h"
#include "app/game/GameWorld.h"
#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "world/beings/blob/BeingBlob.h"
#include "world/level/Level.h"

namespace {

// Level event kinds.
constexpr uint16_t kEventAddBeing = 1;
constexpr uint16_t kEventMoveBeing = 2;
constexpr uint16_t kEventKillBeing = 10;
// Counts the terminating zero, so the longest name that fits the kill event has 254 characters;
// KillBeingInLevel refuses longer ones before it copies.
constexpr int kKillEventNameSize = 255;
// Compared with what GetPlayer returns: a being with this value counts as busy in IsBeingBusy.
constexpr int kArriving = -3;
// Load flags of a level loaded for the while: no scene, no map.
constexpr int kTemporaryLoad = 6;
// Half the width and, below, half the height of the box around the player's base centre that
// IsBeingNearPlayer tests; both limits are inclusive.
constexpr int64_t kNearX = 1200;
constexpr int64_t kNearY = 900;

// Writes the lowest byte first whatever the host's byte order, so 0x00000102 becomes 02 01 00 00.
// Negative coordinates pass through the cast unchanged in their bits: -1 is stored as four bytes
// FF.
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// A level event record (size, due time 0, kind) with room for the payload,
// behind the level-name field when npLevel is given; null when out of memory.
uint8_t* NewEvent(const char* npLevel, uint16_t kind, size_t payload)
{
    const size_t prefix = npLevel ? Game::kEventNameSize : 0;
    // The size kept in the record counts header and payload but not the level-name prefix, so it
    // is the same for both forms of the record.
    const size_t size = Game::kEventHeaderSize + payload;
    // The trailing parentheses zero the whole block. The due time, the end of the level name and
    // any unused payload bytes rely on that, as nothing below writes them.
    auto* record = new (std::nothrow) uint8_t[prefix + size]();
    if (!record)
        return nullptr;
    // Copies at most one byte less than the field, which leaves the last byte zero and the name
    // terminated.
    if (npLevel)
        std::memcpy(record, npLevel, strnlen(npLevel, Game::kEventNameSize - 1));
    uint8_t* event = record + prefix;
    Put32(event, uint32_t(size));
    event[12] = uint8_t(kind);
    event[13] = uint8_t(kind >> 8);
    return record;
}

// Lets through an empty name and "-", which the callers treat as special cases, besides names that
// IsPlainName accepts.
bool IsSpecialOrPlainName(const char* npName) { return !npName[0] || std::strcmp(npName, "-") == 0 || IsPlainName(npName); }

} // namespace

// Decides whether a move or kill must wait. Zero health (attribute 5) also counts as busy, so
// KillBeingInLevel has to skip the dead before it asks here.
bool Game::IsBeingBusy(Level& level, int being)
{
    if (world->GetAttribute(level, being, 5) == 0)
        return true;
    const int gfxState = world->GetGfxState(level, being);
    if (gfxState == -1) // without character graphics only health counts
        return false;
    // Clearing the low three bits groups the graphics states in blocks of eight: states 16 to 23
    // all match a type state of 16. Outside that block a being is still busy while it has an
    // action target or is arriving.
    return (gfxState & ~7) == world->GetTypeGfxState(level, being) ||
           world->GetActionTarget(level, being, nullptr) != -1 || world->GetPlayer(level, being) == kArriving;
}

// Finds the first being whose type name matches, then either moves it at once or leaves a move
// event for later. True means moved or queued, so a caller can't tell the two apart. With kill set
// the being is damaged first and still moved.
bool Game::MoveBeingAcrossLevels(const char* npSource, const char* npBeing, const char* npDestination, int x, int y,
                                 bool kill)
{
    const std::string name = npBeing ? npBeing : "";
    std::string source = npSource ? npSource : "";
    const std::string destination = npDestination ? npDestination : "";
    // The names come from scripts and level events and become file names.
    if (name.empty() || name.size() >= size_t(kEventNameSize) || source.size() >= size_t(kEventNameSize) ||
        destination.size() >= size_t(kEventNameSize) || !IsSpecialOrPlainName(source.c_str()) ||
        !IsSpecialOrPlainName(destination.c_str())) {
        Report("ERROR: MoveBeingAcrossLevels: a being or level name that is not a plain name was refused");
        return false;
    }
    // Compares type names without regard to case and returns the first match from kFirstOtherBeing
    // on, or -1; lower indices are never considered.
    auto findIn = [&](int slot) {
        for (int i = kFirstOtherBeing; i < kBeingSlots; ++i) {
            const char* type = world->HasBeing(*levels[slot], i) ? world->GetTypeName(*levels[slot], i) : nullptr;
            if (type && StrCmpI(type, name.c_str()) == 0)
                return i;
        }
        return -1;
    };

    // 1. The level and the being.
    int slot = -1;
    int being = -1;
    bool temporary = false;
    bool queueOnly = false;
    if (source == "-") {
        for (int s = 0; s < kGameLevelSlots && slot == -1; ++s)
            if (levels[s] && (being = findIn(s)) >= 0)
                slot = s;
        if (slot == -1)
            return false;
        // Puts the real level name in place of "-", so the same-level test further down can
        // compare it with the destination.
        source = levels[slot]->name;
    } else if (source.empty()) {
        if (!levels[kCreationLevelSlot])
            return false;
        slot = kCreationLevelSlot;
    } else if ((slot = FindLoadedLevel(source.c_str())) >= 0) {
    } else if (StrCmpI(source.c_str(), destination.c_str()) == 0) {
        // Source and destination are the same unloaded level, so it isn't loaded at all. The slot
        // stays -1 on this path, which is why queueOnly is tested before anything indexes levels
        // with it.
        queueOnly = true;
    } else {
        // Each of the three names was checked above to be shorter than kEventNameSize, and the
        // fixed text needs fewer than 64 characters, so the line isn't cut.
        char line[3 * kEventNameSize + 64];
        std::snprintf(line, sizeof line, "INFO: Move being (%s) accross levels %s -> %s", name.c_str(), source.c_str(),
                      destination.c_str());
        Report(line);
        slot = LoadLevel(source.c_str(), kTemporaryLoad, -1);
        if (slot == -1) {
            Report("ERROR: MBAL: Level == 0xFFFFFFFF");
            return false;
        }
        temporary = true;
    }
    // Does nothing for a level that was loaded already. Every return after the load has to pass
    // through here, or the temporary level would keep its slot.
    auto unloadTemporary = [&](bool save) {
        if (temporary)
            UnloadLevel(slot, save ? 1 : 0);
    };
    if (!queueOnly) {
        // The search for "-" has already set the being; the other ways of choosing a level haven't
        // looked for it yet.
        if (being < 0)
            being = findIn(slot);
        if (being < 0) {
            unloadTemporary(false);
            return false;
        }
        Report("INFO: Being found");
    }

    // 3. The move waits for a free being (or for its level).
    if (queueOnly || IsBeingBusy(*levels[slot], being)) {
        // Kill flag, two coordinates, then both names with their zeros. For "guard" to "town" that
        // is 1 + 8 + 5 + 1 + 4 + 1 = 20 bytes, with the names at offsets 9 and 15.
        const size_t payload = 1 + 8 + name.size() + 1 + destination.size() + 1;
        // A level loaded only for the while is treated like an unloaded one: its event goes to
        // QueueLevelEvent under the level's name instead of into the level about to be unloaded.
        const bool loaded = !queueOnly && !temporary;
        uint8_t* record = NewEvent(loaded ? nullptr : source.c_str(), kEventMoveBeing, payload);
        bool queued = false;
        if (record) {
            // Must skip the name prefix under the same condition that made NewEvent add it, or the
            // payload would land at the wrong offset.
            uint8_t* p = record + (loaded ? 0 : kEventNameSize) + kEventHeaderSize;
            p[0] = kill ? 1 : 0;
            Put32(p + 1, uint32_t(x));
            Put32(p + 5, uint32_t(y));
            std::memcpy(p + 9, name.c_str(), name.size() + 1);
            std::memcpy(p + 9 + name.size() + 1, destination.c_str(), destination.size() + 1);
            queued = loaded ? world->AddEvent(*levels[slot], record) : QueueLevelEvent(record);
        }
        // The level itself hasn't been touched yet, so without a queued event it is unloaded with
        // the save flag off.
        unloadTemporary(queued);
        return queued;
    }

    // 2.
    Level& level = *levels[slot];
    // Damage comes after the busy test, because a being with no health counts as busy and its move
    // would be put off instead of carried out.
    if (kill)
        services->DamageBeing(slot, being, -1, -1000000, 0, 2);
    services->SetSinglePatrolPoint(slot, being, x, y);

    // 2c. The same level.
    if (destination == "-" || StrCmpI(destination.c_str(), source.c_str()) == 0) {
        // One negative coordinate discards both: (-1, 300) becomes the base centre of the local
        // player's being, or (0, 0) if there is none.
        if (x < 0 || y < 0) {
            x = y = 0;
            Level* local = nullptr;
            int localBeing = -1;
            if (GetLocalPlayerBeing(&local, &localBeing))
                world->GetBaseCentre(*local, localBeing, &x, &y);
        }
        // The position has to be set first, since the overlaps to resolve are those at the new
        // place.
        services->SetBeingPosition(slot, being, x, y, false, true);
        services->ResolveBeingOverlaps(slot, being, false);
        unloadTemporary(true);
        return true;
    }

    // 2d. Another level: the being leaves only once it has a place to go.
    std::vector<uint8_t> blob;
    // Serialized while the being is still in its level. On failure the level is still saved, as
    // the patrol point and perhaps the health have changed by now.
    if (!world->SerializeBeing(level, being, kBlobWithoutPath, blob)) {
        unloadTemporary(true);
        return false;
    }
    bool placed = false;
    const int arrival = FindLoadedLevel(destination.c_str());
    if (arrival >= 0) {
        placed = world->AddBeingFromBlob(*levels[arrival], blob.data(), blob.size(), x, y);
    } else if (uint8_t* record = NewEvent(destination.c_str(), kEventAddBeing, 12 + blob.size())) {
        // Blob size at offset 0, x at 4, y at 8 and the blob from 12 on, matching the 12 extra
        // bytes asked for in NewEvent.
        uint8_t* p = record + kEventNameSize + kEventHeaderSize;
        Put32(p, uint32_t(blob.size()));
        Put32(p + 4, uint32_t(x));
        Put32(p + 8, uint32_t(y));
        std::memcpy(p + 12, blob.data(), blob.size());
        placed = QueueLevelEvent(record);
    }
    if (placed)
        world->RemoveBeing(level, being);
    else
        Report("ERROR: MoveBeingAcrossLevels: the being could not be placed in its new level and stays");
    unloadTemporary(true);
    return placed;
}

// Kills each living match, not just the first as a move does, until it meets a busy one. Returns
// true if at least one died now and no KillBeing call failed; a kill that was merely queued
// doesn't count as success.
bool Game::KillBeingInLevel(const char* npLevel, const char* npBeing)
{
    const std::string name = npBeing ? npBeing : "";
    const char* levelName = npLevel ? npLevel : "";
    if (name.empty() || name.size() >= size_t(kKillEventNameSize))
        return false;

    // 1.
    int slot = -1;
    bool temporary = false;
    if (std::strcmp(levelName, "-") == 0) {
        // "-" stands for the local player's level, which requires that player to have a being.
        if (!GetLocalPlayerBeing(nullptr, nullptr))
            return false;
        slot = GetLocalPlayerLevelIndex();
    } else if ((slot = FindLoadedLevel(levelName)) == -1) {
        char line[kKillEventNameSize + 64];
        std::snprintf(line, sizeof line, "INFO: Kill being (%s) in level", name.c_str());
        Report(line);
        slot = LoadLevel(levelName, kTemporaryLoad, -1);
        if (slot == -1)
            return false;
        temporary = true;
    }
    Level& level = *levels[slot];

    // 2. A dead being has nothing left to die of; a busy one dies later.
    bool killed = false;
    bool allDied = true;
    // Starts at index 0, so unlike the search for a move this also covers the beings below
    // kFirstOtherBeing.
    for (int i = 0; i < kBeingSlots; ++i) {
        const char* type = world->HasBeing(level, i) ? world->GetTypeName(level, i) : nullptr;
        if (!type || StrCmpI(type, name.c_str()) != 0 || world->GetAttribute(level, i, 5) == 0)
            continue;
        if (IsBeingBusy(level, i)) {
            // The event carries the type name and not an index, so one record is enough and the
            // loop stops here; later matches are left alone in this call.
            if (uint8_t* record = NewEvent(nullptr, kEventKillBeing, 4 + kKillEventNameSize)) {
                Put32(record + kEventHeaderSize, uint32_t(-1));
                std::memcpy(record + kEventHeaderSize + 4, name.c_str(), name.size() + 1);
                world->AddEvent(level, record);
            }
            break;
        }
        world->SetHealth(level, i, 0);
        // The call stands on the left of && so that it still runs for later beings once an earlier
        // one has returned false.
        allDied = services->KillBeing(slot, i, -1) && allDied;
        killed = true;
    }

    // 3.
    if (temporary)
        UnloadLevel(slot, 1);
    return killed && allDied;
}

// Here the slot is a player slot, not a level slot. The index is range-checked before HasBeing
// sees it, and a missing being or base centre gives false.
bool Game::IsBeingNearPlayer(int slot, int being)
{
    Level* level = nullptr;
    int own = -1;
    if (!GetPlayerBeing(slot, &level, &own) || being < 0 || being >= kBeingSlots || !world->HasBeing(*level, being))
        return false;
    int px = 0, py = 0, bx = 0, by = 0;
    if (!world->GetBaseCentre(*level, own, &px, &py) || !world->GetBaseCentre(*level, being, &bx, &by))
        return false;
    // A box and not a circle: offsets of 1200 and 900 together are still near, 1201 alone is not.
    // Widening to 64 bits first keeps the subtraction from overflowing for far-apart coordinates.
    return std::llabs(int64_t(px) - bx) <= kNearX && std::llabs(int64_t(py) - by) <= kNearY;
}

// ---- being blobs -----------------------------------------------------------------------------------

bool Game::ReadBeingBlob(Being& being, const uint8_t* npBlob, size_t size)
{
    // The leading :: picks the global function; without it the member would call itself without
    // end.
    return ::ReadBeingBlob(being, npBlob, size);
}

bool Game::ReadBeingBlobVersion(const uint8_t* npBlob, size_t size, size_t& position, int* npVersion)
{
    return ::ReadBeingBlobVersion(npBlob, size, position, npVersion);
}

bool Game::SkipBeingBlobField(const uint8_t* npBlob, size_t size, size_t& position, int version)
{
    return ::SkipBeingBlobTag(npBlob, size, position, version);
}

int64_t Game::FindBeingBlobField(const uint8_t* npBlob, size_t size, size_t start, int tag, int version)
{
    return FindBeingBlobTag(npBlob, size, start, tag, version);
}
