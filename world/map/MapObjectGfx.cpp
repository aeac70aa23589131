// Binding map objects to their graphics parts in a level scene.
//
// The parts are found in the scene's node tree by the object's name; until
// scenes have their node trees every object is left without parts (found
// nothing), which the game handles like an object whose graphics are missing.
#include <atomic>

#include "foundation/Report.h"
#include "world/map/Map.h"

void Map::FindObjectGfx(const char* npName, LevelGfx* npScene, Interactive* parts[2], TileGfx* nodes[2],
                        int32_t* npValues)
{
    for (int i = 0; i < 2; ++i) {
        parts[i] = nullptr;
        nodes[i] = nullptr;
        if (npValues)
            npValues[i] = 0;
    }
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        ErrorLog::WriteLine("WARNING: Map::FindObjectGfx: scenes have no node trees yet; map objects get no graphics.");
}
