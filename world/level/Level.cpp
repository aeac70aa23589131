#include "world/level/Level.h"

#include <cstdlib>

#include "app/Placeholder.h"
#include "platform/Module.h"
#include "world/beings/Being.h"
#include "world/level/LevelLinks.h"

Level::Level() = default;

Level::~Level()
{
    delete[] mask;
    mask = nullptr;
    if (library)
        FreeLibrary(library);
    library = nullptr;
    objectEntry = nullptr;
    initEntry = nullptr;
    for (uint8_t* record : events)
        delete[] record;
    events.Free();
    for (int i = 0; i < kBeingSlots; ++i)
        RemoveBeing(i);
    delete scene;
    scene = nullptr;
    delete pathSectors;
    pathSectors = nullptr;
    // The map is deleted as itself, never through a base.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
    delete map;
#pragma GCC diagnostic pop
    map = nullptr;
    groundItems.Free();
    projectiles.Free();
}

LevelGameLink* Level::SetGameLink(LevelGameLink* npLink)
{
    LevelGameLink* old = s_link;
    s_link = npLink;
    return old;
}

bool Level::Load(const char* npName, uint32_t flags) { TM_PLACEHOLDER(false); }

bool Level::RemoveInteractive(const Interactive* object)
{
    TM_PLACEHOLDER(true);
}

void* LevelDllServices(const char* npModule, const char* npFunction, int levelSlot, int unused, void* npArgument)
{
    TM_PLACEHOLDER(nullptr);
}
