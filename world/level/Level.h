// One loaded level: its map, beings and graphics scene.
#pragma once

#include <cstdint>

#include "scene/level/LevelGfx.h"
#include "world/map/Map.h"

class Level {
public:
    static constexpr int kNameSize = 256; // names of at most 255 characters

    Level() = default;
    // Frees the map and the scene.
    ~Level()
    {
        // The map is deleted as itself, never through a base.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
        delete map;
#pragma GCC diagnostic pop
        map = nullptr;
        delete scene;
        scene = nullptr;
    }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    int32_t slot = -1;              // the game's level slot holding it
    char name[kNameSize] = {};      // the level name; empty for the character-creation level
    LevelGfx* scene = nullptr;      // null when loaded without graphics
    Map* map = nullptr;             // null when loaded without a map
};
