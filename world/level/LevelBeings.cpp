#include "app/Placeholder.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"
#include "world/level/LevelLinks.h"

int Level::AddBeing(const char* npCharTypeName, bool isPlayer, int slot, const uint8_t* npBlob, size_t blobSize)
{
    TM_PLACEHOLDER(-1);
}

void Level::RemoveBeing(int slot)
{
    if (slot < 0 || slot >= kBeingSlots || !beings[slot])
        return;
    delete beings[slot];
    beings[slot] = nullptr;
}

int Level::SpawnBeing(int spawnIndex, int x, int y) { TM_PLACEHOLDER(-1); }

int Level::AddBeingFromBlob(const uint8_t* npBlob, size_t blobSize, int x, int y) { TM_PLACEHOLDER(-1); }
