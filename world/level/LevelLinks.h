// What a level uses of the rest of the game: the game session (its players,
// text boxes, network records and developer link), the rules engine and the
// user interface's map-object events.
//
// The application installs one link for the whole run (Level::SetGameLink).
// Without a link a level still loads its scene, map and path sectors, but it
// places no items, creates no beings and tells nobody of removals.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scene/objects/GfxEvents.h"

class Being;
class BeingCharacterGfx;
class Interactive;
class ItemDatabase;
class LevelGfx;
class LevelsInfo;
struct BeingLinks;
struct ItemRecord;
struct PolyArea;
struct ProjectileDetails;

class LevelGameLink {
public:
    virtual ~LevelGameLink() = default;

    // ---- what beings and items are made with
    // The links every being of a level is created with; null: no beings.
    virtual const BeingLinks* GetBeingLinks() = 0;
    // The item database; null: no items are placed.
    virtual ItemDatabase* GetItems() = 0;
    // The levels-information table; null: none.
    virtual LevelsInfo* GetLevelsInfo() = 0;

    // ---- the game session
    // The local player's class: 0 priest, 1 paladin, 2 thief.
    virtual int GetPlayerClass() = 0;
    // The being the local player controls in the local player's level; null.
    virtual Being* GetLocalPlayerBeing() = 0;
    // Player slots 0..15: in use, and the level slot the player is on (-1 none).
    virtual bool IsPlayerInUse(int playerSlot) = 0;
    virtual int GetPlayerLevel(int playerSlot) = 0;
    // The being lies within 1200 x 900 pixels of the player's being.
    virtual bool IsBeingNearPlayer(int playerSlot, int beingIndex) = 0;
    // Gives the player control of a being of its level (-1: none).
    virtual void SetPlayerBeing(int playerSlot, int beingIndex) = 0;
    // Removes every text box attached to the being index, last first.
    virtual void RemoveTextBoxes(int beingIndex) = 0;
    // A networked game in which this machine is the server.
    virtual bool IsNetworkServer() = 0;
    // Sets a player's update record of a being slot: the one kept for level
    // slot 17 when forLevel17, else the one of the player's current level.
    virtual void SetUpdateRecord(int playerSlot, bool forLevel17, int beingIndex, int32_t first,
                                 int32_t second) = 0;
    // The quest and note conditions after a player being arrives.
    virtual void CheckQuestConditions() = 0;
    // The start configuration's test switch, and writing every quest of
    // the quest book (what a test player starts with).
    virtual bool IsTestMode() = 0;
    virtual void WriteAllQuests() = 0;
    // Developer link: the level's graphics folder (as the game names it; the
    // link sends its full path), a being's path, its base rectangle, and the
    // being list of level slot 0.
    virtual void SendLevelFolder(const char* npPath) = 0;
    virtual void SendBeingPath(int beingIndex, Being& being) = 0;
    virtual void SendBeingRect(int beingIndex, Being& being) = 0;
    virtual void RefreshBeingList() = 0;

    // ---- the rules engine
    // Places an item (container -1: on the ground); idLow -1 and idHigh
    // INT_MAX ask for a new unique id. flags bit 0: scatter.
    virtual void AddGroundItem(int levelSlot, int x, int y, int container, const ItemRecord& item,
                               int hiddenThreshold, int32_t idLow, int32_t idHigh, int value, int flags) = 0;
    // The first free cell of a container for the item; false when none.
    virtual bool FindFreeChestCell(int levelSlot, int container, const ItemRecord& item, int* npX, int* npY) = 0;
    virtual void SetBeingStrategy(int levelSlot, int beingIndex, int strategy) = 0;
    virtual void SetBeingPosition(int levelSlot, int beingIndex, int x, int y, bool onlyIfFree, bool stay) = 0;
    virtual void SetSinglePatrolPoint(int levelSlot, int beingIndex, int x, int y) = 0;
    virtual void ResolveBeingOverlaps(int levelSlot, int beingIndex, bool clearOnly) = 0;
    // Adds a polygon area to the level's map (a plug-in's service); the map
    // owns the area from then on.
    virtual void AddPolyArea(int levelSlot, PolyArea* npArea, int flags) = 0;

    // ---- what the events, the projectiles and the state file use. Their
    // bodies give the answers of a level with no game around it (nothing
    // happens, nothing is found, lines are clear, no direction); the game's
    // link hands them to the rules engine and the game session.
    // The rules clock (ms).
    virtual int64_t GetRulesTime();
    // Toggles a map object (being -1: nobody operates it).
    virtual void OperateMapObject(int levelSlot, int object, int being);
    virtual void KillBeing(int levelSlot, int being, int killer);
    // Takes an item out of a being's place (npOut null: it is dropped);
    // false when there is none.
    virtual bool TakeItem(int levelSlot, int being, int place, int index, ItemRecord* npOut);
    virtual void PlaceItem(int levelSlot, int being, int place, int index, const ItemRecord& item);
    // Moves a being (looked up by name in the source level) to another level.
    virtual bool MoveBeingAcrossLevels(const char* npFromLevel, const char* npBeingName, const char* npToLevel,
                                       int x, int y, bool kill);
    // A level change: the record's values passed on in order.
    virtual bool RequestLevelChange(int value18, int value22, const char* npLevelName, int x, int y,
                                    int direction, int value30, bool armNow, bool flag26, const char* npVideo);
    // Direction 0..7 of a vector (0 left, 2 up, 4 right, 6 down); -1 none.
    virtual int GetDirection(int dx, int dy);
    // Whether a walking being passes every map cell on the line.
    virtual bool IsLineClear(int levelSlot, int x0, int y0, int x1, int y1);
    // The position of an object handle, the dead not counted; false when unknown.
    virtual bool GetHandlePosition(int levelSlot, int32_t handle, int* npX, int* npY);
    // A graphics object of a file placed in the scene (CreateObject).
    virtual Interactive* CreateGfxObject(const char* npPath, int x, int y, int direction, LevelGfx* npScene,
                                         BeingCharacterGfx* npShooter);
    // The projectile table's details of a name; null when none.
    virtual const ProjectileDetails* GetProjectileDetails(const char* npBaseName);
    // Plays a wave once (a projectile's hit sound).
    virtual void PlayWave(const char* npName);
    // The folder the running game keeps its level state files in, ending
    // in a separator; null when there is none.
    virtual const char* GetCurrentGameFolder();

    // ---- the user interface
    // The callback every map object's first graphics part reports to (with
    // the map object as its data); null: none is set.
    virtual GfxEventCallback GetMapObjectEventCallback() = 0;
};
