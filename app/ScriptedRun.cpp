/*
 * Counts down the frames of a run that ends by itself and draws a panning scene over them. The
 * settings and the counter live in file-wide variables that SetScriptedRun fills.
 * DrawScriptedScene takes its scene either from a level loaded into a game slot or from a scene
 * file that g_scene owns; the level wins when both are named. ScriptedRunFrameDone must come after
 * the drawing and before the present, because it reads the back buffer; on the last frame it saves
 * the picture, releases the scene and posts the quit message.
 */
#include "app/ScriptedRun.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "app/Application.h"
#include "app/game/Game.h"
#include "app/script/InputScriptRun.h"
#include "foundation/Report.h"
#include "platform/graphics/Image.h"
#include "platform/d3d8/D3DX8.h"
#include "platform/window/Window.h"
#include "render/device/D3DFramework.h"
#include "render/device/SpriteDraw.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "world/level/Level.h"

namespace {

ScriptedRun g_run;
std::unique_ptr<LevelGfx> g_scene;
int g_levelSlot = -1;      // the game's slot of the run's level
// Set before the load is tried, so a level that fails is reported once and not loaded again each
// frame. ReleaseScriptedScene leaves it set.
bool g_levelTried = false;
int g_sceneFrame = 0;

} // namespace

ScriptedRun ReadScriptedRunFromEnvironment()
{
    ScriptedRun run;
    if (const char* frames = std::getenv("TM_EXIT_AFTER_FRAMES")) {
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(frames, &end, 10);
        // The whole text must be a number: "120" gives 120, while "", "12x", "0" and "-5" leave
        // the count at 0. errno is cleared beforehand because strtol sets it only on overflow, and
        // the upper limit keeps the value within an int.
        if (end && end != frames && *end == '\0' && errno == 0 && n > 0 && n <= 1000000000L)
            run.framesLeft = int(n);
    }
    if (const char* shot = std::getenv("TM_SCREENSHOT"))
        run.screenshot = shot;
    if (const char* scene = std::getenv("TM_SCENE"))
        run.scene = scene;
    if (const char* level = std::getenv("TM_LEVEL"))
        run.level = level;
    return run;
}

void SetScriptedRun(const ScriptedRun& run) { g_run = run; }

int ScriptedRunFramesLeft() { return g_run.framesLeft; }

HRESULT SaveFramePicture(const char* path, IDirect3DSurface8* frame)
{
    D3DSURFACE_DESC desc{};
    if (!path || !frame || FAILED(frame->GetDesc(&desc)))
        return D3DERR_INVALIDCALL;
    // The format is only relabelled as its twin without alpha. Both have the same pixel size and
    // colour bits, so the locked bytes can be written without conversion; other formats go to
    // D3DX.
    D3DFORMAT colours = desc.Format;
    if (colours == D3DFMT_A8R8G8B8)
        colours = D3DFMT_X8R8G8B8;
    else if (colours == D3DFMT_A1R5G5B5)
        colours = D3DFMT_X1R5G5B5;
    else
        return D3DXSaveSurfaceToFileA(path, D3DXIFF_BMP, frame, nullptr, nullptr);
    D3DLOCKED_RECT locked{};
    if (FAILED(frame->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return D3DERR_INVALIDCALL;
    const bool ok = locked.pBits && locked.Pitch > 0 &&
                    SaveBmpFile(path, desc.Width, desc.Height, colours, locked.pBits, uint32_t(locked.Pitch));
    // Runs whether or not the file was written, since the surface must not stay locked.
    frame->UnlockRect();
    return ok ? S_OK : E_FAIL;
}

bool ScriptedRunFrameDone()
{
    if (InputScriptActive() && g_pD3DDevice) {
        IDirect3DSurface8* frame = nullptr;
        if (SUCCEEDED(g_pD3DDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &frame)) && frame) {
            InputScriptFrame(frame);
            // GetBackBuffer adds a reference, which has to be given back every frame, or the
            // device could not be reset later.
            frame->Release();
        }
    }
    // With 3 frames left the calls count to 2, 1 and 0, and only the third goes on. Afterwards the
    // count stays 0, so the first test returns false and the quit message is posted once.
    if (g_run.framesLeft <= 0 || --g_run.framesLeft > 0)
        return false;
    if (!g_run.screenshot.empty() && g_pD3DDevice) {
        IDirect3DSurface8* target = nullptr;
        HRESULT hr = g_pD3DDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &target);
        if (SUCCEEDED(hr) && target) {
            hr = SaveFramePicture(g_run.screenshot.c_str(), target);
            target->Release();
        }
        if (FAILED(hr))
            Report(("ERROR: can't save the last frame to " + g_run.screenshot).c_str());
    }
    ReleaseScriptedScene();
    PostQuitMessage(0);
    return true;
}

namespace {

// The scene of the run's level, loaded by the game on the first call.
LevelGfx* LevelScene()
{
    Game* game = theApplication ? theApplication->game : nullptr;
    if (!game)
        return nullptr;
    if (!g_levelTried) {
        g_levelTried = true;
        g_levelSlot = game->LoadLevel(g_run.level.c_str(), 0);
        if (g_levelSlot < 0)
            Report(("ERROR: the level " + g_run.level + " did not load").c_str());
    }
    // Looked up by slot on each call instead of keeping a pointer, as the level belongs to the
    // game.
    Level* level = game->GetLevel(g_levelSlot);
    return level ? level->scene : nullptr;
}

} // namespace

Rect ScriptedSceneView(const Rect& scene, int frame, int width, int height)
{
    // Four pixels right and two down a frame, back to the start at the far edge.
    const int64_t rangeX = std::max<int64_t>(0, int64_t(scene.right) - scene.left - width);
    const int64_t rangeY = std::max<int64_t>(0, int64_t(scene.bottom) - scene.top - height);
    // The remainder wraps the pan: a scene 1000 wide on a screen 800 wide has a range of 200, so
    // frame 50 stands at 200 and frame 51 at 204 % 201 = 3. A scene smaller than the screen has
    // range 0 and stays at its left edge. Across and down wrap independently.
    const int x = int(scene.left + (int64_t(frame) * 4) % (rangeX + 1));
    const int y = int(scene.top + (int64_t(frame) * 2) % (rangeY + 1));
    return Rect{x, y, x + width, y + height};
}

void DrawScriptedScene()
{
    if ((g_run.scene.empty() && g_run.level.empty()) || g_run.framesLeft <= 0)
        return;
    LevelGfx* scene = nullptr;
    if (!g_run.level.empty()) {
        scene = LevelScene();
    } else {
        // The object is kept even when it has no root, so the error is reported once and later
        // frames leave at the check below.
        if (!g_scene) {
            g_scene = std::make_unique<LevelGfx>(g_run.scene.c_str());
            if (!g_scene->root)
                Report(("ERROR: the scene " + g_run.scene + " has nothing to draw").c_str());
        }
        scene = g_scene.get();
    }
    if (!scene || !scene->root)
        return;
    const int w = int(g_ScreenWidth), h = int(g_ScreenHeight);
    Rect screen{0, 0, w, h};
    SetViewport(&screen, true);
    const TileGfx& root = *scene->root;
    scene->viewRect = ScriptedSceneView(Rect{root.x, root.y, root.x + root.width, root.y + root.height},
                                        g_sceneFrame++, w, h);
    scene->Update();
    scene->Display(false, false);
    // The rest of the frame is drawn in screen coordinates.
    SetViewRect(screen);
    if (g_pD3DDevice) {
        D3DMATRIX identity{};
        identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = identity.m[3][3] = 1.0f;
        g_pD3DDevice->SetTransform(D3DTS_VIEW, &identity);
    }
}

void ReleaseScriptedScene()
{
    g_scene.reset();
    if (g_levelSlot >= 0 && theApplication && theApplication->game)
        theApplication->game->UnloadLevel(g_levelSlot, 0);
    // Forgetting the slot keeps a second call from unloading it again.
    g_levelSlot = -1;
}
