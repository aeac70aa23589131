// The game link's calls for events, projectiles and the state file, handed
// to the running application. A link made for a test overrides them.
#include <string>

#include "app/Application.h"
#include "app/game/Game.h"
#include "media/Sound/SoundManager.h"
#include "rules/RulesEngine.h"
#include "scene/objects/CreateObject.h"
#include "world/level/LevelLinks.h"
#include "world/map/Map.h"
#include "world/map/MapGameLink.h"
#include "world/projectiles/ProjectileTable.h"

int64_t LevelGameLink::GetRulesTime()
{
    MapGameLink* map = Map::GetGameLink();
    return map ? int64_t(map->GetRulesTime()) : 0;
}

namespace {
RulesEngine* Rules() { return theApplication ? theApplication->rules : nullptr; }
} // namespace

void LevelGameLink::OperateMapObject(int levelSlot, int object, int being)
{
    if (RulesEngine* rules = Rules())
        rules->OperateMapObject(levelSlot, object, being);
}

void LevelGameLink::KillBeing(int levelSlot, int being, int killer)
{
    if (RulesEngine* rules = Rules())
        rules->KillBeing(levelSlot, being, killer);
}

bool LevelGameLink::TakeItem(int levelSlot, int being, int place, int index, ItemRecord* npOut)
{
    RulesEngine* rules = Rules();
    return rules && rules->TakeItem(levelSlot, being, place, index, npOut, false);
}

void LevelGameLink::PlaceItem(int levelSlot, int being, int place, int index, const ItemRecord& item)
{
    if (RulesEngine* rules = Rules())
        rules->PlaceItem(levelSlot, being, place, index, item);
}

bool LevelGameLink::MoveBeingAcrossLevels(const char* npFromLevel, const char* npBeingName, const char* npToLevel,
                                          int x, int y, bool kill)
{
    Game* game = theApplication ? theApplication->game : nullptr;
    return game && game->MoveBeingAcrossLevels(npFromLevel, npBeingName, npToLevel, x, y, kill);
}

bool LevelGameLink::RequestLevelChange(int value18, int value22, const char* npLevelName, int x, int y,
                                       int direction, int value30, bool armNow, bool flag26, const char* npVideo)
{
    Game* game = theApplication ? theApplication->game : nullptr;
    return game && game->RequestLevelChange(value18, value22, npLevelName, x, y, direction, value30, armNow, flag26,
                                            npVideo);
}

int LevelGameLink::GetDirection(int dx, int dy) { return RulesEngine::GetDirection(dx, dy); }

// A projectile's line: the passability test of things that fly.
bool LevelGameLink::IsLineClear(int levelSlot, int x0, int y0, int x1, int y1)
{
    RulesEngine* rules = Rules();
    return !rules || rules->IsLineClear(levelSlot, x0, y0, x1, y1, true, false);
}

// Where a handle's object is, the dead not counted.
bool LevelGameLink::GetHandlePosition(int levelSlot, int32_t handle, int* npX, int* npY)
{
    RulesEngine* rules = Rules();
    return rules && rules->GetHandlePosition(levelSlot, handle, npX, npY, false);
}

Interactive* LevelGameLink::CreateGfxObject(const char* npPath, int x, int y, int direction, LevelGfx* npScene,
                                            BeingCharacterGfx* npShooter)
{
    // The shooter's graphics are used for the launch offset only by the
    // character graphics themselves; the object is placed without them.
    return CreateObject(npPath, x, y, direction, npScene, nullptr);
}

const ProjectileDetails* LevelGameLink::GetProjectileDetails(const char* npBaseName)
{
    ProjectileTable* table = theApplication ? theApplication->projectiles : nullptr;
    return table ? table->GetDetails(table->FindDetails(npBaseName)) : nullptr;
}

void LevelGameLink::PlayWave(const char* npName)
{
    SoundManager* sound = theApplication ? theApplication->sound : nullptr;
    if (!sound)
        return;
    const int wave = sound->LoadWave(npName, 0);
    if (!wave)
        return;
    SoundPlayRequest request;
    request.waveId = wave;
    request.category = SoundCategory::OtherAction;
    sound->PlayWave(request);
}

const char* LevelGameLink::GetCurrentGameFolder()
{
    Game* game = theApplication ? theApplication->game : nullptr;
    if (!game || game->currentGameFolder.empty() || game->currentGameFolder == "?")
        return nullptr;
    return game->currentGameFolder.c_str();
}
