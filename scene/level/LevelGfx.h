// A level's graphics scene and its view.
#pragma once

#include <cstdint>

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
    // Places the view's top-left corner (level coordinates).
    void SetViewPos(int x, int y);
    // The width and height of the scene's root; false without a root.
    bool GetRootSize(int* npWidth, int* npHeight) const;
    // Advances the scene's animations to the current game time.
    void Update();
    // Draws the scene (a level passes 0, 0; the world map 0, 1; a loading page 1, 1).
    void Display(bool a, bool b);
    // The object the camera follows (null: none) and its history.
    void SetFollowedInteractive(Interactive* npObject);
    void ResetCameraHistory();
    // A new start time for the root and every interactive of the scene.
    void SetStartTime(int64_t time, bool force);
    // Appends the object to the scene's dynamic interactives, which own it
    // from then on; null is ignored.
    void AddInteractive(Interactive* object);

    Rect viewRect{0, 0, 0, 0}; // in level coordinates
    TileGfx* root = nullptr;   // the scene's node tree (owned); null for an empty scene
};
