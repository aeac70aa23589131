// One loaded level of the world while it is played: its scene, its logical
// map and path sectors, up to 216 beings and the relations between them, the
// projectiles in flight, the items lying on the ground or in containers, its
// scheduled events, the level-map mask and an optional plug-in library.
//
// Source files: Level.cpp (construction, loading, the plug-in library and its
// services, destruction), LevelBeings.cpp (the being slots),
// LevelGroundItems.cpp (the list of ground items and its index by unique
// id); the level-map mask and the daylight, the events, the projectiles and
// the state file have files of their own.
//
// Being slots 0..15 hold the player characters, 16..215 every other being;
// a being's slot is its index for as long as it lives in the level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "foundation/Containers/DynArray.h"
#include "platform/core/Types.h"
#include "scene/level/LevelGfx.h"
#include "world/items/ItemTypes.h"
#include "world/map/Map.h"
#include "world/path/PathSectorMap.h"

class Being;
class BeingCharacterGfx;
class Interactive;
class LevelGameLink;

// An item lying in the level or in one of its containers.
struct ItemOnGround {
    int32_t x = 0;
    int32_t y = 0;
    int32_t container = -1;       // the containing map object; -1 on the ground
    uint64_t uniqueId = 0;
    int32_t hiddenThreshold = 0;  // compared with the party's perception
    ItemRecord item;
    int32_t value = 0;
    Interactive* gfx = nullptr;   // null until shown
};

// A projectile in flight (the rules engine moves it).
struct Projectile {
    static constexpr int kNameSize = 50;
    static constexpr uint32_t kTargetModeMask = 0xE0;
    static constexpr uint32_t kTargetPoint = 0x20;
    static constexpr uint32_t kTargetBeing = 0x40;

    char fileName[kNameSize] = {};
    char baseName[kNameSize] = {};
    uint32_t flags = 0;
    uint64_t serial = 0;
    Interactive* gfx = nullptr;   // owned by the scene
    int64_t time = 0;
    float x = 0, y = 0;
    float vx = 0, vy = 0;
    int32_t target = -1;          // target being slot; -1 none
    int32_t shooter = -1;
    int32_t pointBlankTarget = -1;
    int32_t hit = -1;
    int32_t startX = 0, startY = 0;
    int32_t squaredRange = 0;
    ItemRecord item;
    int32_t spellId = 0;
    int32_t value1 = 0, value2 = 0, value3 = 0;
    int32_t endTime = 0;
    uint8_t networkBytes[16] = {};
};

// The service table a plug-in library calls back: (module, function, level
// slot, unused, argument).
using LevelDllServicesFunction = void* (*)(const char* npModule, const char* npFunction, int levelSlot,
                                           int unused, void* npArgument);
// A plug-in library's entries "TDFuncInit" and "TDFuncIObject":
// (application, level slot or code word, 0, services).
using LevelPluginEntry = void (*)(void* npApplication, int value, int reserved, LevelDllServicesFunction services);

void* LevelDllServices(const char* npModule, const char* npFunction, int levelSlot, int unused, void* npArgument);

class Level {
public:
    static constexpr int kBeingSlots = 216;
    static constexpr int kPlayerSlots = 16;
    static constexpr int kNameSize = 256;         // names of at most 255 characters
    static constexpr int kGraphicsBaseSize = 257;

    // Load flags.
    static constexpr uint32_t kNoGraphics = 1;    // no scene, no mask
    static constexpr uint32_t kNoMap = 2;         // no map, path sectors or item placement
    static constexpr uint32_t kNoItemPlacement = 4;

    // The relation word's bit 30: the row being sees the column being.
    static constexpr uint32_t kRelationSees = 0x40000000u;

    Level();
    ~Level();
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    // Loads the level's scene, map, path sectors, item placements and
    // plug-in library; false on failure (the destructor frees what was built).
    bool Load(const char* npName, uint32_t flags);
    // Takes the object out of the scene's interactives; true when there is
    // no scene or the object was found.
    bool RemoveInteractive(const Interactive* object);

    // ---- being slots (LevelBeings.cpp)
    // Creates a being in the slot (-1: a free one) from a character type or
    // a being blob of blobSize bytes; its slot, or -1.
    int AddBeing(const char* npCharTypeName, bool isPlayer, int slot, const uint8_t* npBlob, size_t blobSize);
    // Deletes the being of a slot (nothing when the slot is free).
    void RemoveBeing(int slot);
    // A being from the map's spawn record at (x, y); its slot, or -1.
    int SpawnBeing(int spawnIndex, int x, int y);
    // A being from a blob placed at (x, y) (negative: at the local player's
    // being); its slot, or -1.
    int AddBeingFromBlob(const uint8_t* npBlob, size_t blobSize, int x, int y);
    // The being of a slot; null for a free slot or an index outside 0..215.
    Being* GetBeing(int slot) const
    {
        return slot >= 0 && slot < kBeingSlots ? beings[slot] : nullptr;
    }

    // ---- ground items (LevelGroundItems.cpp)
    // The list is groundItems; these keep an index of it by unique id, so
    // that a level with many items finds, adds and removes one in constant
    // time. Code that fills the list directly is seen at the next call (the
    // index is made again when the list's count is not the one it knows).
    // Appends an entry with the unique id, everything else default; null
    // when the list cannot grow.
    ItemOnGround* AppendGroundItem(uint64_t uniqueId);
    // Removes the entry at the index: the last entry moves into its place
    // (its index changes from count - 1 to index). False outside the list.
    bool RemoveGroundItemAt(uint32_t index);
    // The index of an entry with the unique id; -1 when none has it.
    int FindGroundItem(uint64_t uniqueId);

    // ---- level-map mask and daylight
    void RevealMapAround(int x, int y);
    void UpdateDaylight();
    // The mask a scene root of that size gives: one cell per 50 x 50 pixels
    // (none for a size of 0 or less); false when it is too large to make.
    static bool GetMaskSize(int rootWidth, int rootHeight, int32_t* npColumns, int32_t* npRows);

    // ---- events and the state file
    // The graphics base a level of that name loads from: its line of
    // "Graphics\Levels.txt" or the name, with the class suffix whose ".gfx"
    // exists ("_pri" otherwise); empty for the empty name. A line mapping to
    // no plain name is ignored with a warning, reported (not only logged)
    // when asked.
    static std::string FindGraphicsBase(const char* npName, int playerClass, bool reportBadMapping = false);
    // Takes ownership of an event record; false (the record freed) when refused.
    bool AddEvent(uint8_t* npRecord);
    // Runs the events that are due (levelevent::IsDue at EventClock).
    void ProcessEvents();
    // The clock the level events are due by: the game's rules time.
    static int64_t EventClock();
    bool SaveState(int flags);

    // ---- projectiles (events/LevelProjectiles.cpp)
    // Adds a projectile flying from (x0, y0) toward (x1, y1) or sitting on
    // the target being (see Projectile's flags); its index, or -1.
    int LaunchProjectile(const char* npName, Being* npShooter, float x0, float y0, float x1, float y1,
                         int pointBlankTarget, int targetSlot, uint32_t flags, bool directionFromVector);
    // The graphics object of a projectile file at (x, y); outBaseName (50
    // bytes) gets the name cut at its last '_'. Null when none is made.
    Interactive* CreateProjectileGfx(const char* npFileName, int x, int y, int direction,
                                     BeingCharacterGfx* npShooterGfx, char* npOutBaseName);
    // Whether the graphics object of a projectile file can be made (one is
    // made outside any scene and deleted).
    static bool CanMakeProjectileGfx(const char* npFileName);
    // The ball lightning, fanned out of the caster toward the target while
    // the rules clock has not passed endTime.
    void LaunchBallLightning(int shooterHandle, int casterSlot, float targetX, float targetY, int targetHandle,
                             uint32_t endTime, int value1, int value2);
    // Ends a projectile's flight, exploding unless it may end without.
    void ProjectileHit(int index, int hitHandle, bool allowNoExplosion);

    // The link to the game (see LevelLinks.h); returns the previous one.
    static LevelGameLink* SetGameLink(LevelGameLink* npLink);
    static LevelGameLink* GetGameLink() { return s_link; }

    // ---- the record
    LevelGfx* scene = nullptr;
    Being* beings[kBeingSlots] = {};
    Map* map = nullptr;
    PathSectorMap* pathSectors = nullptr;
    int32_t levelsInfoIndex = -1;
    int32_t slot = -1;                 // the game's level slot (0..17)
    uint32_t loadFlags = 0;
    char name[kNameSize] = {};
    char graphicsBase[kGraphicsBaseSize] = {};
    uint32_t relations[kBeingSlots][kBeingSlots] = {};
    DynArray<Projectile> projectiles;
    uint64_t projectileSerial = 0;
    uint64_t groundItemSerial = 0;
    DynArray<ItemOnGround> groundItems;
    LevelPluginEntry objectEntry = nullptr;
    LevelPluginEntry initEntry = nullptr;
    int32_t maskWidth = 0;
    int32_t maskHeight = 0;
    uint8_t* mask = nullptr;
    DynArray<uint8_t*> events;
    HMODULE library = nullptr;

private:
    void BindMapObjects();
    // The ground-item index made again from the list when it does not know
    // the list's count; false when there was no memory for it.
    bool SyncGroundItemIndex();
    void IndexGroundItem(uint64_t uniqueId, uint32_t index);
    void BuildSpawnSectors();
    void PlaceItems();
    void LoadPlugin(const std::string& base);
    int FindReusableSlot();
    static Interactive* MakeProjectileGfx(const char* npFileName, int x, int y, int direction, LevelGfx* npScene,
                                          BeingCharacterGfx* npShooterGfx, char* npOutBaseName);

    static inline LevelGameLink* s_link = nullptr;

    // Unique id -> index into groundItems of an entry with it (the first,
    // when the index was made from the list).
    std::unordered_map<uint64_t, uint32_t> _groundItemIds;
    uint32_t _indexedGroundItems = 0;  // the list's count the index knows
    uint32_t _sharedGroundItemIds = 0; // entries whose id another entry has too
    bool _groundItemIndexLost = false; // made again at the next call
};
