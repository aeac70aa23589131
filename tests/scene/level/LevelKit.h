// Test kit for scenes: a movable object that notes every draw with the pass
// it came in, the render base's view state put back after a test, and
// scenes built from a tree in one call.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/device/D3DFramework.h"
#include "render/device/D3DParams.h"
#include "render/device/SpriteDraw.h"
#include "scene/animation/Animation.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "tests/scene/trees/TreeKit.h"

namespace levelkit {

using Strings = std::vector<std::string>;

// A movable object covering `box` that notes "name@phase" when it is drawn
// (and "name^" when it draws above), with its tint at that moment.
class Walker : public Movable {
public:
    Walker(const std::string& label, int px, int py, const Rect& area, Strings* drawLog,
           int* destroyed = nullptr)
        : box(area), log(drawLog), gone(destroyed)
    {
        SetName(label.c_str());
        x = px, y = py;
    }
    // A 10 x 10 box whose bottom centre stands at (px, py).
    Walker(const std::string& label, int px, int py, Strings* drawLog)
        : Walker(label, px, py, Rect{px - 5, py - 10, px + 5, py}, drawLog)
    {
    }
    ~Walker() override
    {
        if (gone)
            ++*gone;
    }
    void Update() override
    {
        ++updates;
        if (onUpdate)
            onUpdate(this);
    }
    bool HitTest(int, int, bool) override { return false; }
    int DoCommand(int, int, int) override { return 0; }
    int GetAutomatState(int) override { return -1; }
    bool SetEventCallback(void (*)(int, const void*), void*) override { return false; }
    bool IntersectsRect(const Rect* view) override { return view && box.Intersects(*view); }
    void Draw(int, int, const Rect* clip) override
    {
        log->push_back(std::string(name) + "@" + std::to_string(g_DrawPhase));
        tints.push_back(tintColor);
        clips.push_back(clip ? *clip : Rect{0, 0, 0, 0});
    }
    void DrawAbove(int, int, const Rect*) override { log->push_back(std::string(name) + "^"); }
    void SetPosition(int nx, int ny) override { x = nx, y = ny; }
    void UpdateDrawIndex(TransparencyMap*, int, int) override {}
    void SetStartTime(int64_t time, bool) override { startTime = time; }

    Rect box;
    Strings* log;
    int* gone;
    std::vector<uint32_t> tints;
    std::vector<Rect> clips; // no clip: all 0
    int updates = 0;
    int64_t startTime = 0;
    void (*onUpdate)(Walker*) = nullptr;
    LevelGfx* scene = nullptr; // for onUpdate
};

// Puts back FreeView, the screen size, the background buffer switch and
// rectangle and the sprite drawing's view state after a test.
class SceneState {
public:
    SceneState() : freeView(FreeView.load()), width(g_ScreenWidth), height(g_ScreenHeight) {}
    ~SceneState()
    {
        FreeView = freeView;
        g_ScreenWidth = width;
        g_ScreenHeight = height;
        g_D3DSettings.UseBackgroundBuffer = false;
        for (auto& v : g_BackgroundValidRect)
            v = 0;
        g_DrawPhase = 0;
        ResetSpriteDrawStateForTesting();
    }
    SceneState(const SceneState&) = delete;
    SceneState& operator=(const SceneState&) = delete;

private:
    bool freeView;
    uint32_t width, height;
};

// A root node of w x h at (0, 0) named "root" with one held back picture
// "ground" over all of it.
inline TileGfx* Ground(int w, int h, Strings* log)
{
    TileGfx* root = treekit::Node("root", 0, 0, w, h);
    root->AddSprite(treekit::Picture("ground", 0, 0, w, h, log));
    root->backCount = 1;
    return root;
}

} // namespace levelkit
