// The automap: the level's map picture (a scene whose root holds the base
// layer as sprite 0 and the layers shown through the exploration mask as
// sprites 1 and up), the mask texture with one texel per cell of the level's
// exploration grid, and the automap page (the frame picture and the markers
// of the player and companions) drawn on top.
//
// The mask is X1R5G5B5; the game writes each texel as 0x8000 + 0x421 * v
// (v 0..31, the cell's exploration) and places the mask on the map with
// SetMaskBounds. The masked layers add the mask texel in texture stage 1, so
// explored cells show lighter than unexplored ones.
#pragma once

#include <cstdint>

#include "platform/d3d8/D3D8.h"
#include "render/device/SpriteDraw.h"
#include "scene/level/LevelGfx.h"

class Animation;
class Movable;

class UIMap {
public:
    static constexpr const char* kFramePage = "graphics\\ui\\automap\\automap_back.gfx";

    UIMap();
    ~UIMap();
    UIMap(const UIMap&) = delete;
    UIMap& operator=(const UIMap&) = delete;

    // Loads the level's map scene (the old one goes); false, with no map
    // scene left, when it cannot be loaded or its root holds fewer than two
    // sprites.
    bool Load(const char* npPath);
    LevelGfx* GetMapScene() const { return mapScene; }
    // The automap page: the frame picture and the markers.
    LevelGfx* GetPage() { return &page; }

    // A mask of the grid's size; kept as it is when the size is the same.
    void CreateMask(int width, int height);
    // Locks the mask's texels (null rectangle: all of them); false without
    // a mask, or reported when the lock fails.
    bool LockMask(const RECT* npRect);
    void UnlockMask();
    // Where the mask lies on the map page: its four corner points.
    void SetMaskBounds(const Rect& bounds);
    // The layer's frames draw with the mask in texture stage 1.
    void PrepareLayer(Animation* npLayer);
    // Markers belong to the page while they are on it.
    void AddMarker(Movable* npMarker);
    void RemoveMarker(Movable* npMarker);

    // Draws the automap while it is shown.
    void Draw();

    bool shown = false;
    IDirect3DTexture8* mask = nullptr; // owned
    // The corner points the mask covers (top-left, top-right, bottom-left,
    // bottom-right), read by every masked sprite at each draw.
    SpriteQuad maskCorners{};
    bool locked = false;
    D3DLOCKED_RECT lockedRect{};
    int maskWidth = 0, maskHeight = 0;

private:
    void DeleteMapScene();

    LevelGfx* mapScene = nullptr; // owned
    LevelGfx page;
};
