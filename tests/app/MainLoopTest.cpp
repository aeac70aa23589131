// The main loop's passes around an inactive window: a single-player game
// whose window is minimised draws nothing and waits for the next window
// message on every pass, its world standing still, and turns at full speed
// again once the window is back; a networked game keeps drawing at its
// pace and never waits for messages; a run that ends after its frames
// draws them whatever the focus.
#include <gtest/gtest.h>

#include "app/ScriptedRun.h"
#include "app/WinMain.h"
#include "app/game/Game.h"
#include "platform/window/Window.h"
#include "render/device/D3DFramework.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "tests/render/Recorder.h"

namespace {

class MainLoop : public apptest::DemoNewGameFixture {
protected:
    void TearDown() override
    {
        SetScriptedRun(ScriptedRun{});
        HoldWindowFocus(false);
        if (g_pD3DDevice)
            SetD3D8CallObserver(g_pD3DDevice, nullptr);
        StartConfig::gametype = StartConfig::kSingle;
        DemoNewGameFixture::TearDown();
    }
    // Passes of the real loop, each a scripted 20 ms later.
    void Passes(int n)
    {
        for (int i = 0; i < n; ++i) {
            nowMs += 20;
            int exitCode = 0;
            ASSERT_TRUE(MainLoopPass(exitCode));
        }
    }
    Recorder calls;
};

TEST_F(MainLoop, AMinimisedSinglePlayerGameWaitsForMessagesInsteadOfTurning)
{
    StartDemoGame();
    SetD3D8CallObserver(g_pD3DDevice, &calls);
    Passes(3);
    EXPECT_GE(calls.Count("Present"), 3) << "an active window draws every pass";

    SetWindowMinimizedForTesting(g_hMainWindow, true);
    Passes(1); // takes the messages of the minimised window
    EXPECT_FALSE(g_DeviceReady && g_WindowActive);
    EXPECT_TRUE(game->IsPaused()) << "the world stands still";
    calls.calls.clear();
    const uint64_t waits = WindowMessageWaitsForTesting();
    Passes(20);
    EXPECT_EQ(WindowMessageWaitsForTesting() - waits, 20u) << "each pass waits for the next message";
    EXPECT_EQ(calls.Count("Present"), 0);
    EXPECT_TRUE(game->IsPaused());

    SetWindowMinimizedForTesting(g_hMainWindow, false);
    Passes(3);
    EXPECT_EQ(WindowMessageWaitsForTesting() - waits, 20u) << "an active window does not wait";
    EXPECT_GE(calls.Count("Present"), 2);
    EXPECT_FALSE(game->IsPaused());
}

TEST_F(MainLoop, ANetworkedGameKeepsItsPaceWhileItsWindowIsInactive)
{
    StartDemoGame();
    StartConfig::gametype = StartConfig::kServerCoop;
    SetWindowMinimizedForTesting(g_hMainWindow, true);
    Passes(1);
    const uint64_t waits = WindowMessageWaitsForTesting();
    SetD3D8CallObserver(g_pD3DDevice, &calls);
    Passes(5);
    EXPECT_EQ(WindowMessageWaitsForTesting(), waits);
    EXPECT_GE(calls.Count("BeginScene") + calls.Count("Clear"), 5) << "it goes on drawing";
}

// A run that ends after its frames (TM_EXIT_AFTER_FRAMES) presents them and
// ends whatever the focus: with a window that lost it, and a minimised one.
TEST_F(MainLoop, ARunWithAnEndPresentsItsFramesAndEndsWhateverTheFocus)
{
    StartDemoGame();
    // The display server's own focus changes (on a real one) stay out of it.
    HoldWindowFocus(true);
    for (const bool minimised : {false, true}) {
        if (minimised)
            SetWindowMinimizedForTesting(g_hMainWindow, true);
        else
            SendMessageA(g_hMainWindow, WM_ACTIVATE, WA_INACTIVE, 0);
        Passes(1); // takes the window's messages
        ASSERT_FALSE(g_DeviceReady) << minimised;
        EXPECT_TRUE(game->IsPaused()) << "the world stands still";
        ScriptedRun run;
        run.framesLeft = 4;
        SetScriptedRun(run);
        SetD3D8CallObserver(g_pD3DDevice, &calls);
        calls.calls.clear();
        Passes(4);
        SetD3D8CallObserver(g_pD3DDevice, nullptr);
        EXPECT_EQ(calls.Count("Present"), 4) << minimised;
        MSG msg;
        EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the run ends: " << minimised;
        EXPECT_EQ(ScriptedRunFramesLeft(), 0);
        if (minimised)
            SetWindowMinimizedForTesting(g_hMainWindow, false);
        else
            SendMessageA(g_hMainWindow, WM_ACTIVATE, WA_ACTIVE, 0);
        Passes(1);
    }
}

} // namespace

TEST_F(MainLoop, AScriptedRunPansAcrossTheLevelItDraws)
{
    // TM_LEVEL and TM_SCENE runs pan their view across the scene's root,
    // which in the demo reaches past the village on every side: the view
    // stays on what the scene draws, and a run of 300 frames ends over the
    // village.
    StartDemoGame();
    ASSERT_TRUE(level->scene && level->scene->root);
    const TileGfx& root = *level->scene->root;
    const Rect scene{root.x, root.y, root.x + root.width, root.y + root.height};
    EXPECT_LT(scene.left, 0);
    EXPECT_LT(scene.top, 0);
    for (int frame = 0; frame < 3000; ++frame) {
        const Rect view = ScriptedSceneView(scene, frame, 1024, 768);
        ASSERT_EQ(view.right - view.left, 1024);
        ASSERT_EQ(view.bottom - view.top, 768);
        ASSERT_TRUE(view.left >= scene.left && view.top >= scene.top && view.right <= scene.right &&
                    view.bottom <= scene.bottom)
            << "frame " << frame;
    }
    const Rect last = ScriptedSceneView(scene, 299, 1024, 768);
    EXPECT_TRUE(last.Contains(640, 480)) << last.left << ", " << last.top; // the well and the road
    // A screen larger than the scene keeps the view at its corner.
    const Rect small{-10, -20, 90, 80};
    for (int frame : {0, 1, 300})
        EXPECT_EQ(ScriptedSceneView(small, frame, 1024, 768), (Rect{-10, -20, 1014, 748}));
}
