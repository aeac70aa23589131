// The neutral answers of the game link's calls for events, projectiles and
// the state file: what a level does with no game around it. The game's link
// hands them to the rules engine and the game session; a link made for a test
// overrides what it needs.
#include "scene/objects/CreateObject.h"
#include "world/level/LevelLinks.h"
#include "world/map/Map.h"
#include "world/map/MapGameLink.h"

int64_t LevelGameLink::GetRulesTime()
{
    MapGameLink* map = Map::GetGameLink();
    return map ? int64_t(map->GetRulesTime()) : 0;
}

void LevelGameLink::OperateMapObject(int levelSlot, int object, int being) {}

void LevelGameLink::KillBeing(int levelSlot, int being, int killer) {}

bool LevelGameLink::TakeItem(int levelSlot, int being, int place, int index, ItemRecord* npOut) { return false; }

void LevelGameLink::PlaceItem(int levelSlot, int being, int place, int index, const ItemRecord& item) {}

bool LevelGameLink::MoveBeingAcrossLevels(const char* npFromLevel, const char* npBeingName, const char* npToLevel,
                                          int x, int y, bool kill)
{
    return false;
}

bool LevelGameLink::RequestLevelChange(int value18, int value22, const char* npLevelName, int x, int y,
                                       int direction, int value30, bool armNow, bool flag26, const char* npVideo)
{
    return false;
}

int LevelGameLink::GetDirection(int dx, int dy) { return -1; }

bool LevelGameLink::IsLineClear(int levelSlot, int x0, int y0, int x1, int y1) { return true; }

bool LevelGameLink::GetHandlePosition(int levelSlot, int32_t handle, int* npX, int* npY) { return false; }

Interactive* LevelGameLink::CreateGfxObject(const char* npPath, int x, int y, int direction, LevelGfx* npScene,
                                            BeingCharacterGfx* npShooter)
{
    // The shooter's graphics are used for the launch offset only by the
    // character graphics themselves; the object is placed without them.
    return CreateObject(npPath, x, y, direction, npScene, nullptr);
}

const ProjectileDetails* LevelGameLink::GetProjectileDetails(const char* npBaseName) { return nullptr; }

void LevelGameLink::PlayWave(const char* npName) {}

const char* LevelGameLink::GetCurrentGameFolder() { return nullptr; }
