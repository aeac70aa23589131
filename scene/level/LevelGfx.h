// A level's graphics scene and its view.
#pragma once

#include "render/device/SpriteDraw.h"

class TileGfx;
class Interactive;

// Off at start; the application switches it on at start-up: the view is then
// never clamped to the scene's root.
extern bool FreeView;

class LevelGfx {
public:
    LevelGfx() = default;
    // Loads the scene file; a missing or bad file leaves an empty scene.
    explicit LevelGfx(const char* path);
    // Deletes the node tree.
    ~LevelGfx();
    LevelGfx(const LevelGfx&) = delete;
    LevelGfx& operator=(const LevelGfx&) = delete;

    bool Load(const char* path);

    // Sizes the view (pixels).
    void SetViewSize(int width, int height);
    // Appends the object to the scene's dynamic interactives, which own it
    // from then on; null is ignored.
    void AddInteractive(Interactive* object);

    Rect viewRect{0, 0, 0, 0}; // in level coordinates
    TileGfx* root = nullptr;   // the scene's node tree (owned); null for an empty scene
};
