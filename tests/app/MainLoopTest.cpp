// The main loop's passes around an inactive window: a single-player game
// whose window is minimised draws nothing and waits for the next window
// message on every pass, its world standing still, and turns at full speed
// again once the window is back; a networked game keeps drawing at its
// pace and never waits for messages.
#include <gtest/gtest.h>

#include "app/WinMain.h"
#include "app/game/Game.h"
#include "platform/window/Window.h"
#include "render/device/D3DFramework.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "tests/render/Recorder.h"

namespace {

class MainLoop : public apptest::DemoNewGameFixture {
protected:
    void TearDown() override
    {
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

} // namespace
