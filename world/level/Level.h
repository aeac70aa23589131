// One loaded level: its map, beings and graphics scene.
#pragma once

class LevelGfx;

class Level {
public:
    Level() = default;
    ~Level() = default;
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    LevelGfx* scene = nullptr; // null when loaded without graphics
};
