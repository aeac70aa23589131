// The level's map mask and frame light: revealing the level map around a
// player and the daylight of the current level.
#include "world/level/Level.h"
#include "world/level/LevelMask.h"

void Level::RevealMapAround(int x, int y)
{
    LevelMask::RevealAround(mask, maskWidth, maskHeight, x, y);
}
