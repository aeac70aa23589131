// What the game session asks of the world model: making, loading and saving
// level objects, their events, and the beings of their 216 slots (0..15 the
// players' own characters, 16..215 the others).
//
// The game holds one GameWorld for its whole life. Being calls take the
// level and the being's index; a slot without a being answers the neutral
// value given with each call and ignores the setters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "world/items/ItemTypes.h"

class Interactive;
class Level;
struct BeingEffect;
struct Inventory;
struct ItemRecord;
namespace levelstate {
struct LevelFit;
}

// What the developer tool is shown of one being.
struct BeingToolSnapshot {
    bool hasGfx = false;            // the rest of the graphics values are 0 without graphics
    uint16_t displacement[2] = {};  // the two displacement values of the graphics status
    int32_t x = 0, y = 0;           // the graphics position (not the base position)
    int32_t automatState = -1;      // the graphics automat state; -1 none
    uint8_t strategy = 0;           // the strategy index 0..5
    uint8_t behaviourState = 0;     // 0..9, 2 following a path
    int32_t pathPosition = 0;       // the value a being blob carries under tag 18
    int32_t pathPlanning = 0;       // the value a being blob carries under tag 17
    int32_t health = 0;
};

// What the game shows of one effect of a being.
struct GameEffectView {
    uint8_t kind = 0;
    int32_t parameter = 0; // a disease: its type in the low byte
    float value = 0;
    int64_t endTime = 0; // rules-engine milliseconds; INT64_MAX never
};

// One entry of a level's ground-item list.
struct GameGroundItem {
    int32_t x = 0, y = 0;
    int32_t container = -1; // -1: on the ground
    bool shown = false;
    ItemRecord item;
};

class GameWorld {
public:
    virtual ~GameWorld() = default;

    // ---- levels
    // A new, empty level; null when none can be made.
    virtual Level* CreateLevel() = 0;
    // Loads the level by name: flag 1 no scene, 2 no map, path sectors and
    // plug-in, 4 the chests are not filled with random items.
    virtual bool Load(Level& level, const char* npName, int loadFlags) = 0;
    // Writes the level's state file into the current-game folder; flag 1
    // leaves out the living player characters and their companions.
    virtual bool SaveState(Level& level, int flags) = 0;
    // Calls the level plug-in's initialisation function, when it has one.
    virtual void InitPlugin(Level& level, int levelSlot) = 0;
    // Takes ownership of an event record (32-bit total size, 64-bit due
    // time, 16-bit kind, payload); false when the level refuses it (the
    // record is freed then too).
    virtual bool AddEvent(Level& level, uint8_t* npRecord) = 0;
    // Runs the level's due events.
    virtual void ProcessEvents(Level& level) = 0;
    // Writes the tint colours and the global alpha of the level's daylight.
    virtual void UpdateDaylight(Level& level) = 0;
    // The number of entries of the level's ground-item list.
    virtual int GetGroundItemCount(Level& level) = 0;
    // An entry of the list; false for an index outside it.
    virtual bool GetGroundItem(Level& level, int index, GameGroundItem* npOut) = 0;
    // The level's reveal mask: columns x rows bytes, row by row, the low 5
    // bits of each the cell's brightness; null (0 x 0) when it has none.
    virtual const uint8_t* GetRevealMask(Level& level, int* npColumns, int* npRows) = 0;

    // ---- the global script variables
    // 0 when the variable is not set.
    virtual int GetScriptVariable(const char16_t* npName) = 0;
    virtual void SetScriptVariable(const char16_t* npName, int value) = 0;

    // ---- being slots
    // A being from a spawn entry of the map at (x, y); its index, -1 when
    // the level is full.
    virtual int SpawnBeing(Level& level, int spawnEntry, int x, int y) = 0;
    virtual void RemoveBeing(Level& level, int index) = 0;
    virtual bool HasBeing(Level& level, int index) = 0;

    // ---- being values
    // Attribute values (5 health, 6 stamina, 7 mana, 14, 15, 16 their
    // maxima); 0 without a being.
    virtual int GetAttribute(Level& level, int index, int attribute) = 0;
    // The player field: 0..15 the controlling player slot, -1 none, -2 a
    // player character without a slot, -3 arriving with a level change.
    virtual int GetPlayer(Level& level, int index) = 0;
    virtual void SetPlayer(Level& level, int index, int player) = 0;
    // The party a being belongs to: a player slot, 240 and above none (255
    // without a being).
    virtual int GetSide(Level& level, int index) = 0;
    // The spawn entry the being came from; -1 none.
    virtual int GetSpawnEntry(Level& level, int index) = 0;
    virtual void SetSpawnEntry(Level& level, int index, int spawnEntry) = 0;
    // The size value random spawning keeps clear around the being.
    virtual int GetSize(Level& level, int index) = 0;
    // The position of the being's graphics, which is where its feet stand
    // (level coordinates); false without a being or graphics.
    virtual bool GetPosition(Level& level, int index, int* npX, int* npY) = 0;
    // The centre of the being's base rectangle in level coordinates; false
    // without a being or graphics.
    virtual bool GetBaseCentre(Level& level, int index, int* npX, int* npY) = 0;
    // The action target (an object handle, -1 none) and the flags kept with
    // it (bit 30: the action may be interrupted).
    virtual int32_t GetActionTarget(Level& level, int index, uint32_t* npFlags) = 0;
    // The state of the character graphics (-1 without graphics) and the
    // state the graphics type's table gives (-1 none).
    virtual int GetGfxState(Level& level, int index) = 0;
    virtual int GetTypeGfxState(Level& level, int index) = 0;
    // The being's graphics object in the scene; null without one.
    virtual Interactive* GetGfxObject(Level& level, int index) = 0;
    virtual bool HasEffect(Level& level, int index, int effectKind) = 0;
    // The alignment -50..50.
    virtual int GetAlignment(Level& level, int index) = 0;
    virtual void SetAlignment(Level& level, int index, int alignment) = 0;
    // The value a being blob carries under tag 31.
    virtual void SetBlobValue31(Level& level, int index, int32_t value) = 0;
    // The being's display name (empty without a being).
    virtual std::u16string GetDisplayName(Level& level, int index) = 0;
    // The player slot whose party the being follows (240 and above none).
    virtual int GetPartyLeader(Level& level, int index) = 0;
    // Whether the observer perceives the other being (the relation entry of
    // the two is above 0x3FFFFFFF).
    virtual bool Perceives(Level& level, int observer, int other) = 0;
    // The rank 0..4 of a skill (70..102) and its level in the skill table.
    virtual int GetSkillRank(Level& level, int index, int skill) = 0;
    virtual int GetSkillLevel(Level& level, int index, int skill) = 0;
    // The being's character level.
    virtual int GetCharacterLevel(Level& level, int index) = 0;
    // The attribute counting only the losses that do not come from items
    // (below 0 when the attribute is lowered).
    virtual int GetAttributeLosses(Level& level, int index, int attribute) = 0;
    // The being's effects in list order.
    virtual int GetEffectCount(Level& level, int index) = 0;
    virtual bool GetEffect(Level& level, int index, int effect, GameEffectView* npOut) = 0;
    // The being another being estimates (-1 none).
    virtual int GetEstimateTarget(Level& level, int index) = 0;
    virtual void SetEstimateTarget(Level& level, int index, int target) = 0;
    // A belt slot 0..9: its kind (0 empty, 1 item, 2 spell, 3 skill) and the
    // spell or skill id; false without a being.
    virtual bool GetBeltEntry(Level& level, int index, int slot, int* npKind, int* npId) = 0;

    // ---- being refreshes
    virtual void RestartAnimation(Level& level, int index) = 0;
    virtual void RebuildGfxIfPending(Level& level, int index) = 0;
    virtual void UpdateLight(Level& level, int index) = 0;
    virtual void UpdateSpeedRatio(Level& level, int index) = 0;
    virtual void ScheduleIdleSound(Level& level, int index) = 0;

    // ---- what the player's interaction reads and changes
    virtual void SetActionTarget(Level& level, int index, int32_t target, uint32_t flags) = 0;
    // The being's current target (an object handle) while its target flag
    // is set; -1 otherwise.
    virtual int32_t GetCurrentTarget(Level& level, int index) = 0;
    virtual bool IsSkillActive(Level& level, int index, int skill) = 0;
    virtual void ActivateSkill(Level& level, int index, int skill) = 0;
    virtual void DeactivateSkill(Level& level, int index, int skill) = 0;
    // Equipment, extra records, belt, bag and quick-weapon sets; null
    // without a being.
    virtual Inventory* GetInventory(Level& level, int index) = 0;
    virtual int GetMoney(Level& level, int index) = 0;
    // The flags word (bit 17 forbids group drinking for the companions).
    virtual uint32_t GetFlags(Level& level, int index) = 0;
    virtual void SetFlags(Level& level, int index, uint32_t flags) = 0;
    // Drops the being's stored path.
    virtual void ClearPath(Level& level, int index) = 0;
    virtual void SetRunning(Level& level, int index, bool on) = 0;
    // The visible name: 40 UTF-16 units, zero-terminated; null without a being.
    virtual char16_t* GetVisibleName(Level& level, int index) = 0;
    // A player character's holy ground: its level name (empty: none) and
    // position; false without a being.
    virtual bool GetHolyGround(Level& level, int index, const char** npLevelName, int* npX, int* npY) = 0;

    // ---- level contents
    // The items stored in containers such as chests, each with its container id.
    virtual int GetStoredItemCount(Level& level) = 0;
    virtual ItemRecord* GetStoredItem(Level& level, int index, int32_t* npContainer) = 0;
    // Launches a projectile (shooter 0: none); the index of its record in
    // the level's area-effect table, or -1.
    virtual int LaunchProjectile(Level& level, const char* npName, int shooter, int x, int y, int targetX,
                                 int targetY, int targetObject, int targetBeing, uint32_t flags) = 0;
    // Sets bits of an area effect's flags word and its owner being.
    virtual void MarkAreaEffect(Level& level, int index, uint32_t flagBits, int owner) = 0;

    // ---- beings that travel between levels
    // The character-type name that starts the being's attribute block; null
    // without a being.
    virtual const char* GetTypeName(Level& level, int index) = 0;
    virtual void SetHealth(Level& level, int index, int health) = 0;
    // Writes the being's blob into out (flag 1: item records by type name,
    // without the path); false when it cannot be written.
    virtual bool SerializeBeing(Level& level, int index, int flags, std::vector<uint8_t>& out) = 0;
    // A being made from a blob (npTypeName null: the blob's type), as a
    // player character at index or else in any free slot of 16..215 (index
    // -1); its index, or -1.
    virtual int AddBeing(Level& level, const char* npTypeName, bool asPlayer, int index, const uint8_t* npBlob,
                         size_t size) = 0;
    // A being made from a blob in a free slot and put at (x, y), or at the
    // local player's being when x or y is negative; false when none is made.
    virtual bool AddBeingFromBlob(Level& level, const uint8_t* npBlob, size_t size, int x, int y) = 0;
    // Shows the being's character graphics anew facing the direction 0..7.
    virtual void RespawnCharacter(Level& level, int index, int direction) = 0;

    // ---- what a save may carry, checked before a load ends the running game
    // Whether the data has the level: the levels table names it, or its scene
    // or map is there (a mod's level).
    virtual bool KnowsLevel(const char* npLevelName) = 0;
    // Whether a level-state file name ("Level_" + graphics base + ".sta")
    // belongs to a level the data has; "Level_.sta" (slot 17's) always does.
    virtual bool KnowsLevelState(const char* npFileName) = 0;
    // Whether AddBeing would take the blob: every record of it whole, and a
    // character type the game has. False with the reason logged.
    virtual bool CheckBeingBlob(const uint8_t* npBlob, size_t size) = 0;
    // What the level a level-state file name belongs to is like as loading
    // it makes it, before the state is applied (read from the level's map
    // and scene without loading the level), for a player of that class;
    // false when there is nothing to read it from or the state is one the
    // level never takes for that class. "Level_.sta" belongs to the
    // creation level, which loads without a scene or a map.
    virtual bool GetLevelFit(const char* npFileName, int playerClass, levelstate::LevelFit* npOut) = 0;
    // The beings a level makes as it loads without a state, for a player of
    // that class (read from its map); 0 when it has no map to read.
    virtual int CountBeingsSpawnedWithLevel(const char* npLevelName, int playerClass) = 0;
    // The being's effect list and its length; null without a being.
    virtual BeingEffect* GetEffects(Level& level, int index, int* npCount) = 0;

    // ---- character creation: the values the new-game pages show and change.
    // These act on the level's being itself (GameCreationWorld.cpp); a slot
    // without a being answers 0 and ignores the setters.
    // The stored base attribute 0..4 (strength, dexterity, constitution,
    // intelligence, speed), before any modifier.
    virtual int GetBaseAttribute(Level& level, int index, int attribute);
    virtual void SetBaseAttribute(Level& level, int index, int attribute, int value);
    // The attribute points still to distribute.
    virtual int GetFreeAttributePoints(Level& level, int index);
    virtual void SetFreeAttributePoints(Level& level, int index, int points);
    // The level byte of a skill (70..102) in the being's skill table.
    virtual int GetSkillTableLevel(Level& level, int index, int skill);
    virtual void SetSkillTableLevel(Level& level, int index, int skill, int value);
    // The current health, stamina and mana.
    virtual void SetVitals(Level& level, int index, int health, int stamina, int mana);
    // A being without an own name takes its visible name (in the code page):
    // the name typed for a created character, else its type's.
    virtual void NameAfterVisibleName(Level& level, int index);
    // Empties the global script-variable table.
    virtual void ClearScriptVariables();

    // ---- the developer tool
    // False without a being.
    virtual bool GetToolSnapshot(Level& level, int index, BeingToolSnapshot* npOut) = 0;
    // Puts the being straight into following its new path (behaviour
    // target 8, path position 0, strategy flag 0, behaviour state 2).
    virtual void FollowNewPath(Level& level, int index) = 0;
    // Moves the being's character graphics; false without them.
    virtual bool SetGfxPosition(Level& level, int index, int x, int y) = 0;
};

// The world the game uses until a test installs another.
GameWorld* CreateDefaultGameWorld();
