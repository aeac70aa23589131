// The level's map mask and frame light: revealing the level map around a
// player and the daylight of the current level.
#include "world/level/Daylight.h"
#include "world/level/Level.h"
#include "world/level/LevelLinks.h"
#include "world/level/LevelMask.h"
#include "world/level/LevelsInfo.h"

void Level::RevealMapAround(int x, int y)
{
    LevelMask::RevealAround(mask, maskWidth, maskHeight, x, y);
}

void Level::UpdateDaylight()
{
    // A level the levels table does not know is an indoor level; one
    // without a scene has no light of its own and is drawn in full light.
    LevelGameLink* link = GetGameLink();
    LevelsInfo* info = link ? link->GetLevelsInfo() : nullptr;
    const LevelsInfoEntry* entry = info ? info->GetEntry(levelsInfoIndex) : nullptr;
    UpdateFrameDaylight(entry != nullptr && entry->IsOutdoor(), scene ? scene->sceneByte : 255);
}
