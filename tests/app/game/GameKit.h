// A game on a world of recorded fake levels and beings, for the tests of the
// session: an application object made without its start-up (so that the game
// reaches the rules engine and the other managers), a clock the test moves,
// and the calls the test's own doubles note, by short name.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/Application.h"
#include "app/game/Game.h"
#include "app/game/GameWorld.h"
#include "foundation/GameClock.h"
#include "foundation/LocalizedTexts.h"
#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "platform/core/Random.h"
#include "platform/threads/Time.h"
#include "platform/window/MessageBox.h"
#include "tests/common/TempFolder.h"
#include "tools/kit/foundation/TagTableWriter.h"
#include "world/beings/Being.h"
#include "world/inventory/Inventory.h"
#include "world/level/Level.h"

namespace gamekit {

// The whole state of one being in plain fields: FakeWorld's getters read them, its setters write
// them, and a test may touch them directly. SerializeBeing stores a copy of the whole struct, so a
// field added here travels with the blob without further code; only facing is reset on the way.
struct FakeBeing {
    int player = -1;
    int side = 255;
    int partyLeader = 255;
    std::u16string name;
    int characterLevel = 1;
    std::map<int, int> skillRanks, skillLevels; // by skill id
    std::map<int, int> losses;                  // attribute losses without items
    std::vector<GameEffectView> effectList;
    std::set<int> perceives; // beings this one perceives
    int estimateTarget = -1;
    // A slot with no entry reads as kind 0, id 0, and GetBeltEntry still succeeds for it.
    std::map<int, std::pair<int, int>> belt; // slot: kind, id
    int spawnEntry = -1;
    int size = 0;
    int x = 0, y = 0; // the position; the base centre lies 10 pixels below it
    // Valid indices are 0 to 16; GetAttribute answers 0 outside them. Health is kept at 5 and its
    // maximum at 14, as the Health helper below writes them.
    int attributes[17] = {};
    int32_t actionTarget = -1;
    uint32_t actionFlags = 0;
    int gfxState = -1;
    int typeGfxState = -1;
    int facing = -1; // the direction the saves' links read and turn (-1: none)
    int alignment = 0;
    int32_t blob31 = 0;
    std::set<int> effects;
    // Counters rather than flags, so that a test can tell one call from a repeated one.
    int restarts = 0, lightUpdates = 0, speedUpdates = 0, rebuilds = 0, idleSounds = 0;
    // What the player's interaction reads and changes.
    std::set<int> activeSkills;
    // Grows with each call, while activeSkills holds a skill once: activating 92 twice leaves one
    // member there and two "+92" here.
    std::vector<std::string> skillChanges; // "+92", "-92"
    Inventory inventory;
    int money = 0;
    uint32_t flags = 0;
    int32_t currentTarget = -1;
    int pathsCleared = 0;
    // Stays -1 until SetRunning is called, then 0 or 1, so "never told" differs from "told to
    // walk".
    int running = -1;
    // GetVisibleName hands out this array itself, so the game can write the name in place; it has
    // room for 39 characters and the terminating zero.
    char16_t visibleName[40] = {};
    std::string holyGroundLevel;
    int holyX = 0, holyY = 0;
    // Travelling: the character-type name, the effect list, the facing of
    // the last respawn (-1 none), the values the developer tool is shown.
    std::string typeName;
    std::vector<BeingEffect> beingEffects;
    int respawnDirection = -1;
    int followedPaths = 0;
    // Its hasGfx also decides whether SetGfxPosition accepts a move, so a test that wants the
    // being moved that way must set it first.
    BeingToolSnapshot snapshot;

    // Character creation: the stored base attributes, the free points and
    // the level bytes of the skill table (by skill id); current stamina and
    // mana are attributes 6 and 7.
    int baseAttributes[5] = {};
    int freePoints = 0;
    std::map<int, int> skillTable;

    // Returns the being itself so that setup calls can be chained. The value is not limited to the
    // maximum.
    FakeBeing& Health(int value, int maximum)
    {
        attributes[5] = value;
        attributes[14] = maximum;
        return *this;
    }
};

// What the fake knows of one Level, kept beside the real object and found by its address. Some
// fields are prepared by the test and read by the game, others count or record the game's calls.
struct FakeLevel {
    // Which CreateLevel call made the level (1 the first): a level made in
    // the place of a deleted one may get its address, never its serial.
    int serial = 0;
    // Keyed by being index. A std::map leaves its other nodes in place on insertion and erasure,
    // so a FakeBeing reference stays good until that being is removed or the level's record is
    // replaced.
    std::map<int, FakeBeing> beings;
    std::vector<GameGroundItem> items;
    std::vector<uint8_t> mask; // maskColumns x maskRows
    int maskColumns = 0, maskRows = 0;
    // Each entry is a full copy of a record, its four size bytes included; refused records are not
    // kept.
    std::vector<std::vector<uint8_t>> events; // the records the level took
    int processed = 0;                        // ProcessEvents calls
    int daylight = 0;
    int saves = 0;
    int pluginInits = 0;
    // Stays -1 until Load is called, which tells a level never loaded from one loaded with flags
    // 0.
    int loadFlags = -1;
    // A bare count, answered only while items is empty. With 5 here and no items,
    // GetGroundItemCount gives 5 but GetGroundItem refuses all indices; once items holds two
    // entries the count is 2.
    int groundItems = 0;
    // Items stored in containers: container id and record.
    std::vector<std::pair<int32_t, ItemRecord>> storedItems;
    // Projectiles launched: name, x, y and flags; the next result (-1: refused).
    struct Launch {
        std::string name;
        int x, y;
        uint32_t flags;
    };
    std::vector<Launch> launches;
    // The answer of LaunchProjectile until the test changes it; it does not advance by itself.
    int nextAreaEffect = 0;
    // Area-effect marks: index -> (flag bits, owner).
    std::map<int, std::pair<uint32_t, int>> areaMarks;
};

// A spawned being: the entry and the point it was asked for.
struct Spawn {
    int entry, x, y;
    // Lets a test compare the whole list of spawns with an expected one in a single check.
    bool operator==(const Spawn&) const = default;
};

// Orders byte strings as std::less does, in a plain loop: GCC 12 warns
// falsely about the library's inlined memcmp for byte vectors.
struct BlobOrder {
    // Compares the first differing byte as an unsigned number; if one string is the start of the
    // other, the shorter comes first. So {2, 46} sorts before {2, 46, 0}, and {2, 200} after {2,
    // 46, 0}. Equal strings give false both ways, as the map's key order requires.
    bool operator()(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const
    {
        const size_t common = a.size() < b.size() ? a.size() : b.size();
        for (size_t i = 0; i < common; ++i)
            if (a[i] != b[i])
                return a[i] < b[i];
        return a.size() < b.size();
    }
};

// A world without map files or graphics. The overrides find the level's record by its address and
// the being by its index, then read or change plain fields. Asked about a being that is not there,
// the getters give a neutral value such as 0, -1, 255 or null, and setters that look the being up
// first do nothing. The test prepares state through Of and Being and afterwards reads what was
// recorded.
class FakeWorld final : public GameWorld {
public:
    // What Load does: the result, and what it gives the level (a map).
    bool loadResult = true;
    // Run by Load only when loadResult is true, so a failed load leaves the level as it was.
    std::function<void(Level&)> onLoad;
    bool addEventResult = true;
    std::vector<Spawn> spawns;
    int nextSpawnIndex = 16; // -1: the level is full
    int created = 0;         // CreateLevel calls
    int saved = 0;           // SaveState calls
    std::vector<std::string> savedNames; // the names of the levels saved, in order
    // Being blobs: the ones written, each standing for a copy of the being;
    // serialising fails for the indices in failSerialize; the level named
    // refuseLevel takes refuseAfter beings, then no more.
    std::map<std::vector<uint8_t>, FakeBeing, BlobOrder> blobs;
    std::set<int> failSerialize;
    std::string refuseLevel;
    int refuseAfter = 0;
    // Beings put at a place by AddBeingFromBlob: level, x, y.
    struct Placed {
        const Level* level;
        int index, x, y;
    };
    std::vector<Placed> placed;

    // The addresses serve as keys only. A record outlives its Level, so a test can still read what
    // happened to a level the game has deleted.
    std::map<const Level*, FakeLevel> levels;
    // Creates an empty record for an address not seen before, so a level made without CreateLevel
    // works too, with serial 0.
    FakeLevel& Of(const Level* level) { return levels[level]; }
    // Creates the being if it is missing, after which HasBeing answers true. Use it to set a being
    // up; to ask whether one exists, use Find or HasBeing.
    FakeBeing& Being(const Level* level, int index) { return levels[level].beings[index]; }

    Level* CreateLevel() override
    {
        auto* level = new Level;
        // The allocator may hand out the address of a deleted level again. Replacing the record
        // keeps the old level's beings and counters from showing up in the new one.
        levels[level] = FakeLevel();
        levels[level].serial = ++created;
        return level;
    }
    bool Load(Level& level, const char* npName, int loadFlags) override
    {
        // Noted before the result is decided, so the flags of a failed load can be checked as
        // well.
        Of(&level).loadFlags = loadFlags;
        if (loadResult && onLoad)
            onLoad(level);
        return loadResult;
    }
    // Run inside SaveState (writing the state file); its answer is SaveState's.
    std::function<bool(Level&, int)> onSaveState;
    bool SaveState(Level& level, int flags) override
    {
        // Counted before onSaveState runs, so a save that the hook makes fail still appears in the
        // counts and in savedNames.
        ++Of(&level).saves;
        ++saved;
        savedNames.push_back(level.name);
        return onSaveState ? onSaveState(level, flags) : true;
    }
    void InitPlugin(Level& level, int levelSlot) override { ++Of(&level).pluginInits; }
    // Takes ownership of the record, which must come from new[]: it is deleted whether the event
    // is accepted or refused, and the caller must not use it afterwards.
    bool AddEvent(Level& level, uint8_t* npRecord) override
    {
        // The record begins with its total size, lowest byte first, and these four bytes count as
        // part of it. The bytes 12, 0, 0, 0 mean 12 bytes in all, 8 of them after the size.
        const int32_t size = int32_t(npRecord[0] | npRecord[1] << 8 | npRecord[2] << 16 | npRecord[3] << 24);
        if (addEventResult)
            Of(&level).events.emplace_back(npRecord, npRecord + size);
        delete[] npRecord;
        return addEventResult;
    }
    void ProcessEvents(Level& level) override { ++Of(&level).processed; }
    void UpdateDaylight(Level& level) override { ++Of(&level).daylight; }
    int GetGroundItemCount(Level& level) override
    {
        return Of(&level).items.empty() ? Of(&level).groundItems : int(Of(&level).items.size());
    }
    bool GetGroundItem(Level& level, int index, GameGroundItem* npOut) override
    {
        auto& items = Of(&level).items;
        if (index < 0 || size_t(index) >= items.size())
            return false;
        *npOut = items[size_t(index)];
        return true;
    }
    // The pointer leads into the mask vector and holds until that is changed. An empty mask gives
    // null, yet the columns and rows are still written.
    const uint8_t* GetRevealMask(Level& level, int* npColumns, int* npRows) override
    {
        FakeLevel& l = Of(&level);
        *npColumns = l.maskColumns;
        *npRows = l.maskRows;
        return l.mask.empty() ? nullptr : l.mask.data();
    }

    std::map<std::u16string, int> variables;
    int variableClears = 0;
    void ClearScriptVariables() override
    {
        variables.clear();
        ++variableClears;
    }
    // A variable that was never set reads as 0. Looking it up with find avoids creating it, so
    // variables lists only what was really set.
    int GetScriptVariable(const char16_t* npName) override
    {
        auto it = variables.find(npName);
        return it == variables.end() ? 0 : it->second;
    }
    void SetScriptVariable(const char16_t* npName, int value) override { variables[npName] = value; }

    int SpawnBeing(Level& level, int spawnEntry, int x, int y) override
    {
        // Recorded before the check for a full level, so refused requests are seen too. The entry
        // is kept only here; the being's own spawnEntry changes through SetSpawnEntry.
        spawns.push_back({spawnEntry, x, y});
        if (nextSpawnIndex < 0)
            return -1;
        FakeBeing& being = Being(&level, nextSpawnIndex);
        being.x = x;
        being.y = y;
        being.Health(10, 10);
        // Gives the index just used and moves on: starting from 16, two spawns answer 16 and 17.
        // An index already taken is not skipped; that being gets the new position and health and
        // keeps its other fields.
        return nextSpawnIndex++;
    }
    void RemoveBeing(Level& level, int index) override { Of(&level).beings.erase(index); }
    bool HasBeing(Level& level, int index) override { return Of(&level).beings.count(index) != 0; }

    // The lookup behind the overrides. Unlike Being it returns null for a missing being instead of
    // creating one, so a mere question leaves the level's beings unchanged.
    FakeBeing* Find(Level& level, int index)
    {
        auto& beings = Of(&level).beings;
        auto it = beings.find(index);
        return it == beings.end() ? nullptr : &it->second;
    }
    int GetAttribute(Level& level, int index, int attribute) override
    {
        FakeBeing* b = Find(level, index);
        return b && attribute >= 0 && attribute < 17 ? b->attributes[attribute] : 0;
    }
    int GetPlayer(Level& level, int index) override { return Find(level, index) ? Find(level, index)->player : -1; }
    void SetPlayer(Level& level, int index, int player) override
    {
        if (FakeBeing* b = Find(level, index))
            b->player = player;
    }
    int GetSide(Level& level, int index) override { return Find(level, index) ? Find(level, index)->side : 255; }
    int GetSpawnEntry(Level& level, int index) override
    {
        return Find(level, index) ? Find(level, index)->spawnEntry : -1;
    }
    void SetSpawnEntry(Level& level, int index, int spawnEntry) override
    {
        if (FakeBeing* b = Find(level, index))
            b->spawnEntry = spawnEntry;
    }
    int GetSize(Level& level, int index) override { return Find(level, index) ? Find(level, index)->size : 0; }
    bool GetPosition(Level& level, int index, int* npX, int* npY) override
    {
        FakeBeing* b = Find(level, index);
        if (!b)
            return false;
        *npX = b->x;
        *npY = b->y;
        return true;
    }
    bool GetBaseCentre(Level& level, int index, int* npX, int* npY) override
    {
        FakeBeing* b = Find(level, index);
        if (!b)
            return false;
        *npX = b->x;
        *npY = b->y + 10;
        return true;
    }
    int32_t GetActionTarget(Level& level, int index, uint32_t* npFlags) override
    {
        FakeBeing* b = Find(level, index);
        // The flags are optional for the caller. For a missing being they are cleared to 0, to go
        // with the target -1.
        if (npFlags)
            *npFlags = b ? b->actionFlags : 0;
        return b ? b->actionTarget : -1;
    }
    int GetGfxState(Level& level, int index) override { return Find(level, index) ? Find(level, index)->gfxState : -1; }
    int GetTypeGfxState(Level& level, int index) override
    {
        return Find(level, index) ? Find(level, index)->typeGfxState : -1;
    }
    Interactive* GetGfxObject(Level& level, int index) override { return nullptr; }
    bool HasEffect(Level& level, int index, int effectKind) override
    {
        FakeBeing* b = Find(level, index);
        return b && b->effects.count(effectKind);
    }
    int GetAlignment(Level& level, int index) override { return Find(level, index) ? Find(level, index)->alignment : 0; }
    void SetAlignment(Level& level, int index, int alignment) override
    {
        if (FakeBeing* b = Find(level, index))
            b->alignment = alignment;
    }
    void SetBlobValue31(Level& level, int index, int32_t value) override
    {
        if (FakeBeing* b = Find(level, index))
            b->blob31 = value;
    }
    std::u16string GetDisplayName(Level& level, int index) override
    {
        return Find(level, index) ? Find(level, index)->name : std::u16string();
    }
    int GetPartyLeader(Level& level, int index) override
    {
        return Find(level, index) ? Find(level, index)->partyLeader : 255;
    }
    bool Perceives(Level& level, int observer, int other) override
    {
        return Find(level, observer) && Find(level, observer)->perceives.count(other);
    }
    // A missing key counts as 0, so a test fills in only the skills or losses it cares about.
    // Indexing the map instead would add entries, and the table is const here.
    static int Lookup(const std::map<int, int>& table, int key)
    {
        auto it = table.find(key);
        return it == table.end() ? 0 : it->second;
    }
    int GetSkillRank(Level& level, int index, int skill) override
    {
        return Find(level, index) ? Lookup(Find(level, index)->skillRanks, skill) : 0;
    }
    int GetSkillLevel(Level& level, int index, int skill) override
    {
        return Find(level, index) ? Lookup(Find(level, index)->skillLevels, skill) : 0;
    }
    int GetCharacterLevel(Level& level, int index) override
    {
        return Find(level, index) ? Find(level, index)->characterLevel : 0;
    }
    int GetAttributeLosses(Level& level, int index, int attribute) override
    {
        return Find(level, index) ? Lookup(Find(level, index)->losses, attribute) : 0;
    }
    int GetEffectCount(Level& level, int index) override
    {
        return Find(level, index) ? int(Find(level, index)->effectList.size()) : 0;
    }
    bool GetEffect(Level& level, int index, int effect, GameEffectView* npOut) override
    {
        FakeBeing* b = Find(level, index);
        if (!b || effect < 0 || size_t(effect) >= b->effectList.size())
            return false;
        *npOut = b->effectList[size_t(effect)];
        return true;
    }
    int GetEstimateTarget(Level& level, int index) override
    {
        return Find(level, index) ? Find(level, index)->estimateTarget : -1;
    }
    void SetEstimateTarget(Level& level, int index, int target) override
    {
        if (FakeBeing* b = Find(level, index))
            b->estimateTarget = target;
    }
    // Fails only when the being is missing. An empty slot is a success with kind and id both 0, so
    // callers must look at the kind and not just at the result.
    bool GetBeltEntry(Level& level, int index, int slot, int* npKind, int* npId) override
    {
        FakeBeing* b = Find(level, index);
        if (!b)
            return false;
        auto it = b->belt.find(slot);
        *npKind = it == b->belt.end() ? 0 : it->second.first;
        *npId = it == b->belt.end() ? 0 : it->second.second;
        return true;
    }
    void RestartAnimation(Level& level, int index) override { ++Find(level, index)->restarts; }
    void RebuildGfxIfPending(Level& level, int index) override { ++Find(level, index)->rebuilds; }
    void UpdateLight(Level& level, int index) override { ++Find(level, index)->lightUpdates; }
    void UpdateSpeedRatio(Level& level, int index) override { ++Find(level, index)->speedUpdates; }
    void ScheduleIdleSound(Level& level, int index) override { ++Find(level, index)->idleSounds; }

    void SetActionTarget(Level& level, int index, int32_t target, uint32_t flags) override
    {
        if (FakeBeing* b = Find(level, index)) {
            b->actionTarget = target;
            b->actionFlags = flags;
        }
    }
    int32_t GetCurrentTarget(Level& level, int index) override
    {
        return Find(level, index) ? Find(level, index)->currentTarget : -1;
    }
    bool IsSkillActive(Level& level, int index, int skill) override
    {
        return Find(level, index) && Find(level, index)->activeSkills.count(skill);
    }
    void ActivateSkill(Level& level, int index, int skill) override
    {
        if (FakeBeing* b = Find(level, index)) {
            b->activeSkills.insert(skill);
            b->skillChanges.push_back('+' + std::to_string(skill));
        }
    }
    void DeactivateSkill(Level& level, int index, int skill) override
    {
        if (FakeBeing* b = Find(level, index)) {
            b->activeSkills.erase(skill);
            b->skillChanges.push_back('-' + std::to_string(skill));
        }
    }
    // Points at the being's own inventory, so what the game changes through it is seen by the test
    // at once. It holds while the being stays in the level.
    Inventory* GetInventory(Level& level, int index) override
    {
        return Find(level, index) ? &Find(level, index)->inventory : nullptr;
    }
    int GetMoney(Level& level, int index) override { return Find(level, index) ? Find(level, index)->money : 0; }
    uint32_t GetFlags(Level& level, int index) override { return Find(level, index) ? Find(level, index)->flags : 0; }
    void SetFlags(Level& level, int index, uint32_t flags) override
    {
        if (FakeBeing* b = Find(level, index))
            b->flags = flags;
    }
    void ClearPath(Level& level, int index) override
    {
        if (FakeBeing* b = Find(level, index))
            ++b->pathsCleared;
    }
    void SetRunning(Level& level, int index, bool on) override
    {
        if (FakeBeing* b = Find(level, index))
            b->running = on ? 1 : 0;
    }
    char16_t* GetVisibleName(Level& level, int index) override
    {
        return Find(level, index) ? Find(level, index)->visibleName : nullptr;
    }
    bool GetHolyGround(Level& level, int index, const char** npLevelName, int* npX, int* npY) override
    {
        FakeBeing* b = Find(level, index);
        if (!b)
            return false;
        *npLevelName = b->holyGroundLevel.c_str();
        *npX = b->holyX;
        *npY = b->holyY;
        return true;
    }
    int GetStoredItemCount(Level& level) override { return int(Of(&level).storedItems.size()); }
    // Returns the stored record itself, so the caller can change it in place. The container is
    // written only on success, and the pointer holds until storedItems is resized.
    ItemRecord* GetStoredItem(Level& level, int index, int32_t* npContainer) override
    {
        auto& items = Of(&level).storedItems;
        if (index < 0 || size_t(index) >= items.size())
            return nullptr;
        *npContainer = items[size_t(index)].first;
        return &items[size_t(index)].second;
    }
    // Keeps the name, the starting point and the flags; shooter and targets are not recorded. The
    // launch is noted even when the answer is -1.
    int LaunchProjectile(Level& level, const char* npName, int shooter, int x, int y, int targetX, int targetY,
                         int targetObject, int targetBeing, uint32_t flags) override
    {
        FakeLevel& fake = Of(&level);
        fake.launches.push_back({npName, x, y, flags});
        return fake.nextAreaEffect;
    }
    void MarkAreaEffect(Level& level, int index, uint32_t flagBits, int owner) override
    {
        // A second mark on the same index replaces the first, so the map holds the latest flags
        // and owner.
        Of(&level).areaMarks[index] = {flagBits, owner};
    }

    const char* GetTypeName(Level& level, int index) override
    {
        return Find(level, index) ? Find(level, index)->typeName.c_str() : nullptr;
    }
    void SetHealth(Level& level, int index, int health) override
    {
        if (FakeBeing* b = Find(level, index))
            b->attributes[5] = health;
    }
    bool SerializeBeing(Level& level, int index, int flags, std::vector<uint8_t>& out) override
    {
        FakeBeing* b = Find(level, index);
        if (!b || failSerialize.count(index))
            return false;
        // A version byte, a name record of a number of its own, the end.
        const std::string mark = std::to_string(blobs.size()) + "/" + std::to_string(flags);
        // The number of blobs written so far makes the bytes unique, even for two copies of one
        // being. The first blob written with flags 0 carries the mark "0/0" and is 2, 46, 48, 47,
        // 48, 0, 255: seven bytes that also pass CheckBeingBlob.
        out.assign({2, 46});
        out.insert(out.end(), mark.begin(), mark.end());
        out.insert(out.end(), {0, 255});
        // The copy is taken at this moment; later changes to the living being do not reach the
        // blob. The bytes carry no state themselves, they are the key under which the copy is
        // found.
        blobs[out] = *b;
        blobs[out].facing = -1; // the facing is the graphics', not the blob's
        return true;
    }
    // Beings made from a type alone (no blob): the type names the fake
    // refuses, and the beings added so (level name, type, index).
    std::set<std::string> unknownTypes;
    struct Added {
        std::string level, type;
        int index;
    };
    std::vector<Added> addedFromType;
    // Two ways in. With a type name and no blob, a fresh being is made at the given index; with a
    // blob, the copy stored by SerializeBeing is put back and the type name is ignored. Both
    // answer the index used, or -1 with the beings unchanged.
    int AddBeing(Level& level, const char* npTypeName, bool asPlayer, int index, const uint8_t* npBlob,
                 size_t size) override
    {
        if (!npBlob && npTypeName) {
            const std::string type = npTypeName ? npTypeName : "";
            // A being made from its type must be a player's, at a free index inside the being
            // table. Nothing is recorded in addedFromType when one of these conditions fails.
            if (!asPlayer || index < 0 || index >= Game::kBeingSlots || Of(&level).beings.count(index) ||
                unknownTypes.count(type))
                return -1;
            FakeBeing& made = Of(&level).beings[index];
            made.typeName = type;
            made.player = index;
            addedFromType.push_back({level.name, type, index});
            return index;
        }
        // The bytes must match a written blob exactly: change one and the being is unknown, which
        // is how damaged data is refused here.
        auto it = blobs.find(std::vector<uint8_t>(npBlob, npBlob + size));
        if (it == blobs.end())
            return -1;
        // The count drops with each known blob offered to the named level. With refuseAfter 2, the
        // first two pass this check (2, then 1) and the third finds 0 and is refused, as are those
        // after it.
        if (!refuseLevel.empty() && refuseLevel == level.name && refuseAfter-- <= 0)
            return -1;
        auto& beings = Of(&level).beings;
        // For others than players the index passed in is ignored and the lowest free one from
        // kFirstOtherBeing on is taken. If none is free, index stays -1 and the check below
        // refuses the being.
        if (!asPlayer) {
            index = -1;
            for (int i = Game::kFirstOtherBeing; i < Game::kBeingSlots && index < 0; ++i)
                if (!beings.count(i))
                    index = i;
        }
        if (index < 0 || beings.count(index))
            return -1;
        // Stored by copy, so one blob can be added several times or to several levels. The player
        // field comes from the blob and is not set to the new index.
        beings[index] = it->second;
        return index;
    }
    bool AddBeingFromBlob(Level& level, const uint8_t* npBlob, size_t size, int x, int y) override
    {
        const int index = AddBeing(level, nullptr, false, -1, npBlob, size);
        if (index < 0)
            return false;
        // The requested place is only recorded here; the being's own x and y remain those saved in
        // the blob.
        placed.push_back({&level, index, x, y});
        return true;
    }
    // What a save may carry: every level but these (names and state file
    // names as given, case ignored), and blobs that end in the end tag.
    std::set<std::string> unknownLevels;
    bool KnowsLevel(const char* npLevelName) override
    {
        for (const std::string& name : unknownLevels)
            if (StrCmpI(name.c_str(), npLevelName) == 0)
                return false;
        // An empty name is no level, even when unknownLevels is empty.
        return npLevelName && *npLevelName;
    }
    bool KnowsLevelState(const char* npFileName) override
    {
        for (const std::string& name : unknownLevels)
            if (StrCmpI(name.c_str(), npFileName) == 0)
                return false;
        return true;
    }
    bool CheckBeingBlob(const uint8_t* npBlob, size_t size) override
    {
        // The size is checked before the last byte is read, as size - 1 would wrap round for an
        // empty blob. Only the two ends are examined: {2, 255} passes and {3, 255} fails, and a
        // blob that passes may still be unknown to AddBeing.
        return npBlob && size >= 2 && npBlob[0] <= 2 && npBlob[size - 1] == 255;
    }
    // Levels with no files to read what a state must fit, or what they spawn.
    bool GetLevelFit(const char*, int, levelstate::LevelFit*) override { return false; }
    int CountBeingsSpawnedWithLevel(const char*, int) override { return 0; }
    void RespawnCharacter(Level& level, int index, int direction) override
    {
        if (FakeBeing* b = Find(level, index))
            b->respawnDirection = direction;
    }
    BeingEffect* GetEffects(Level& level, int index, int* npCount) override
    {
        FakeBeing* b = Find(level, index);
        *npCount = b ? int(b->beingEffects.size()) : 0;
        // Go by the count, not the pointer: data() of an empty vector may or may not be null. The
        // effects can be changed in place through the pointer.
        return b ? b->beingEffects.data() : nullptr;
    }
    bool GetToolSnapshot(Level& level, int index, BeingToolSnapshot* npOut) override
    {
        FakeBeing* b = Find(level, index);
        if (b)
            *npOut = b->snapshot;
        return b != nullptr;
    }
    // Base attributes are a table of their own, with indices 0 to 4. Setting one does not alter
    // the matching entry of attributes, as the fake derives nothing.
    int GetBaseAttribute(Level& level, int index, int attribute) override
    {
        FakeBeing* b = Find(level, index);
        return b && attribute >= 0 && attribute < 5 ? b->baseAttributes[attribute] : 0;
    }
    void SetBaseAttribute(Level& level, int index, int attribute, int value) override
    {
        if (FakeBeing* b = Find(level, index); b && attribute >= 0 && attribute < 5)
            b->baseAttributes[attribute] = value;
    }
    int GetFreeAttributePoints(Level& level, int index) override
    {
        return Find(level, index) ? Find(level, index)->freePoints : 0;
    }
    void SetFreeAttributePoints(Level& level, int index, int points) override
    {
        if (FakeBeing* b = Find(level, index))
            b->freePoints = points;
    }
    // Separate from skillRanks and skillLevels: a value written with SetSkillTableLevel does not
    // change what GetSkillRank or GetSkillLevel answer.
    int GetSkillTableLevel(Level& level, int index, int skill) override
    {
        return Find(level, index) ? Lookup(Find(level, index)->skillTable, skill) : 0;
    }
    void SetSkillTableLevel(Level& level, int index, int skill, int value) override
    {
        if (FakeBeing* b = Find(level, index))
            b->skillTable[skill] = value;
    }
    // Writes the three values as given, without holding them to a maximum, so a test sees exactly
    // what the game asked for.
    void SetVitals(Level& level, int index, int health, int stamina, int mana) override
    {
        if (FakeBeing* b = Find(level, index)) {
            b->attributes[5] = health;
            b->attributes[6] = stamina;
            b->attributes[7] = mana;
        }
    }
    void FollowNewPath(Level& level, int index) override
    {
        if (FakeBeing* b = Find(level, index))
            ++b->followedPaths;
    }
    bool SetGfxPosition(Level& level, int index, int x, int y) override
    {
        FakeBeing* b = Find(level, index);
        if (!b || !b->snapshot.hasGfx)
            return false;
        // Moves the same position that GetPosition and GetBaseCentre read, so the change shows
        // there at once.
        b->x = x;
        b->y = y;
        return true;
    }
};

// The log written while it lives, to count the lines that hold a text.
class LogCapture {
public:
    // The process id keeps test programs running side by side from writing to one file. Two
    // captures alive in the same process would share it, so use one at a time.
    LogCapture() : _path("/tmp/gamekit_log_" + std::to_string(::getpid()) + ".txt")
    {
        // Must come before SetFlags, or the destructor would restore the capture's own flags
        // instead of the earlier ones.
        ErrorLog::SaveFlags();
        ErrorLog::SetLogFile(_path.c_str());
        ErrorLog::SetFlags(ErrorLog::kWriteFile);
    }
    ~LogCapture()
    {
        ErrorLog::CloseLogFile();
        ErrorLog::RestoreFlags();
        std::remove(_path.c_str());
    }
    // A copy would close the log, restore the flags and remove the file a second time when it is
    // destroyed.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    int Count(const std::string& text) const
    {
        std::FILE* file = std::fopen(_path.c_str(), "rb");
        if (!file)
            return 0;
        std::string all;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            all.append(buffer, n);
        std::fclose(file);
        int count = 0;
        // Counts occurrences, not lines: a line holding the text twice adds two. The search
        // resumes one character further on, so overlapping matches count as well, and "aa" is
        // found twice in "aaa".
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++count;
        return count;
    }

private:
    std::string _path;
};

// Sets an environment variable (null: unsets it) until the end of the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* npName, const char* npValue) : _name(npName)
    {
        const char* old = std::getenv(npName);
        _had = old != nullptr;
        // Copied at once, because the text getenv points to may change or vanish with the setenv
        // below.
        if (old)
            _old = old;
        if (npValue)
            setenv(npName, npValue, 1);
        else
            unsetenv(npName);
    }
    ~ScopedEnv()
    {
        if (_had)
            setenv(_name.c_str(), _old.c_str(), 1);
        else
            unsetenv(_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string _name, _old;
    // Tells a variable that was unset from one set to an empty text; both leave _old empty, but
    // the first must be unset again at the end.
    bool _had = false;
};

// The base of the session's tests. Before each test it makes a clock that stands still until
// moved, a fixed random sequence and an Application whose game runs on a FakeWorld. A derived
// fixture with its own SetUp must call this one first, since app, game and world are null until
// then.
class GameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GameClock::ResetForTesting();
        // The time is static and outlives the fixture, so it is set back here; otherwise a test
        // would start at the time the previous one reached.
        nowMs = 1000;
        // Installed before the clock starts, so that whatever Start reads is the test's time. The
        // lambda captures nothing and can therefore use nowMs only because that is static.
        SetMillisecondSourceForTesting([] { return nowMs; });
        GameClock::Start();
        // A fixed seed gives each test the same random numbers whatever ran before it.
        GameSRand(1);
        // The game is made in the test folder, which holds none of its data
        // files: what it reports is answered, never shown (a real display
        // would wait for a click).
        SetMessageBoxAnswerForTesting(IDOK);
        app = new Application;
        theApplication = app;
        game = app->game;
        world = new FakeWorld;
        game->SetWorld(world);
        // The list is static, so it may still hold calls of the previous test, as well as those
        // noted while the application was being made.
        Calls().clear();
    }
    // The texts of the test, loaded into the application's table.
    void LoadTexts(LocalizedTextsWriter& writer)
    {
        testkit::TempFolder folder("tm_texts_", true);
        // A failed ASSERT leaves only this function. A test that cannot go on without its texts
        // has to check HasFatalFailure after the call. The folder is a local object, so the file
        // is also read back before it goes out of scope.
        ASSERT_TRUE(writer.Save("texts.txt"));
        ASSERT_TRUE(app->texts->Load("texts.txt"));
    }
    // The global pointer is cleared first, so nothing can reach the application through it during
    // its destruction. The message box answer and the test's time stay in place until the delete
    // is done, since the destructor may still report or ask the time.
    void TearDown() override
    {
        theApplication = nullptr;
        delete app;
        SetMessageBoxAnswerForTesting(0);
        SetMillisecondSourceForTesting(nullptr);
        GameClock::ResetForTesting();
    }

    // Moves the real clock and updates the game clock.
    static void AdvanceMs(uint64_t ms)
    {
        // The time moves first, because Update works from what the source then returns. Changing
        // nowMs alone leaves the game clock without an update.
        nowMs += ms;
        GameClock::Update();
    }

    // A level put into a slot by hand, with an empty map.
    Level* PutLevel(int slot, const char* npName, bool withMap = true)
    {
        Level* level = world->CreateLevel();
        // A name too long for the array is cut to fit and still ends in a zero.
        std::snprintf(level->name, sizeof level->name, "%s", npName);
        level->slot = slot;
        if (withMap)
            level->map = new Map;
        // The table's index and the level's own slot number must agree, so both are set from the
        // same argument. What was in the slot before is overwritten without being deleted; use an
        // empty one.
        game->levels[slot] = level;
        return level;
    }

    // A local player in slot 0 of the level in levelSlot, controlling its own
    // character (being 0).
    FakeBeing& MakeLocalPlayer(int levelSlot)
    {
        // The lines below use player slot 0 outright, so no other player may have been added
        // before. EXPECT is used because ASSERT needs a function that returns void. The level must
        // already be in its slot, for example through PutLevel.
        EXPECT_EQ(game->AddPlayer(0), 0);
        game->SetLocalPlayer(0);
        game->players[0].levelSlot = levelSlot;
        // Being creates the character here if the level has none at index 0; one prepared earlier
        // keeps its other fields and gets health 10 of 10.
        FakeBeing& self = world->Being(game->levels[levelSlot], 0);
        self.Health(10, 10);
        game->players[0].beingIndex = 0;
        // The link goes both ways: the player names its being by beingIndex, and the being names
        // its player here. Code may follow either one, so keep them in step.
        self.player = 0;
        return self;
    }

    // One list for the whole program, made on first use. It takes no lock itself: while other
    // threads may note calls, go through Count, CallsOf, NoteCall or ClearCalls.
    static std::vector<std::string>& Calls()
    {
        static std::vector<std::string> calls;
        return calls;
    }
    static int Count(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(Lock());
        int n = 0;
        for (const std::string& call : Calls())
            n += call == name;
        return n;
    }
    // The recorded calls among the given names, in order.
    static std::vector<std::string> CallsOf(const std::set<std::string>& names)
    {
        std::lock_guard<std::mutex> lock(Lock());
        std::vector<std::string> out;
        for (const std::string& call : Calls())
            if (names.count(call))
                out.push_back(call);
        return out;
    }
    // Notes a call of the test's own doubles among the calls.
    static void NoteCall(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(Lock());
        Calls().push_back(name);
    }
    static void ClearCalls()
    {
        std::lock_guard<std::mutex> lock(Lock());
        Calls().clear();
    }

    // Inline, so that the header can define it and still be included in several source files.
    inline static uint64_t nowMs = 0;
    Application* app = nullptr;
    Game* game = nullptr;
    FakeWorld* world = nullptr;

private:
    static std::mutex& Lock()
    {
        // Not recursive: a function that holds it must not call Count, CallsOf, NoteCall or
        // ClearCalls, or it would wait for itself.
        static std::mutex lock;
        return lock;
    }
};

} // namespace gamekit
