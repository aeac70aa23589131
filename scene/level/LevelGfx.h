// A level's graphics scene and its view.
#pragma once

#include "render/device/SpriteDraw.h"

class Interactive;

// Off at start; the application switches it on at start-up: the view is then
// never clamped to the scene's root.
extern bool FreeView;

class LevelGfx {
public:
    LevelGfx() = default;
    ~LevelGfx() = default;
    LevelGfx(const LevelGfx&) = delete;
    LevelGfx& operator=(const LevelGfx&) = delete;

    // Sizes the view (pixels).
    void SetViewSize(int width, int height);
    // Appends the object to the scene's dynamic interactives, which own it
    // from then on; null is ignored.
    void AddInteractive(Interactive* object);

    Rect viewRect{0, 0, 0, 0}; // in level coordinates
};
