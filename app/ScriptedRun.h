// Runs that end by themselves, for CI and for starting the game without a
// display: TM_EXIT_AFTER_FRAMES=N ends the run after N presented frames, and
// TM_SCREENSHOT=path saves the last of them first (a BMP file of the back
// buffer). The command line stays the start-configuration file's name.
//
// For looking at scene files, TM_SCENE=path (a game path such as
// "graphics\demo_scene.gfx") draws that scene over every frame of such a
// run, its view panning slowly across it. TM_LEVEL=name instead loads the
// level of that name into the game (as a level slot, through the game's own
// level loading) and draws its scene the same way.
#pragma once

#include <string>

#include "platform/d3d8/D3D8.h"
#include "render/device/SpriteDraw.h"

struct ScriptedRun {
    int framesLeft = 0;     // 0: the run ends only when the player ends it
    std::string screenshot; // empty: no picture
    std::string scene;      // empty: none; drawn only in a run that ends by itself
    std::string level;      // empty: none; a level name (a plain name)
};

// Reads the variables; a count that is not a positive number means none.
ScriptedRun ReadScriptedRunFromEnvironment();
void SetScriptedRun(const ScriptedRun& run);
// The frames the run has left to present; 0 for a run that ends only when
// the player ends it (or has ended).
int ScriptedRunFramesLeft();

// Saves a frame (the back buffer) as a BMP file of its colours. The frame's
// alpha is no transparency but what the scene left for the day and night
// tint, so it is left out: kept, it would make viewers show the picture
// nearly blank.
HRESULT SaveFramePicture(const char* path, IDirect3DSurface8* frame);

// Called when a frame is finished, before it is presented. True when this
// was the last frame: the picture is saved and WM_QUIT is posted.
bool ScriptedRunFrameDone();

// The view of the run's scene in a frame: it pans across the scene's root
// (its rectangle in scene pixels, which need not start at 0, 0) and never
// leaves it while the root is larger than the screen.
Rect ScriptedSceneView(const Rect& scene, int frame, int width, int height);

// Draws the scene of the run (loaded on the first call) over the frame.
void DrawScriptedScene();
// Lets the scene go (before the device does).
void ReleaseScriptedScene();
