// SIGINT and SIGTERM end the game through its message loop with status 0,
// also once the player's character lies dead; a second request while the
// first is not yet taken ends the process at once.
#include <gtest/gtest.h>

#include <csignal>

#include "app/WinMain.h"
#include "platform/window/Window.h"
#include "rules/RulesEngine.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"

namespace {

class QuitSignals : public apptest::DemoNewGameFixture {
protected:
    // The loop of the program: it ends when the request has gone through
    // the windows, deleting the application.
    int RunUntilQuit()
    {
        const int status = RunMessageLoop();
        app = nullptr; // deleted by the loop
        return status;
    }
    static void InstallHandlers()
    {
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
};

TEST_F(QuitSignals, AnInterruptAfterThePlayersDeathEndsTheGame)
{
    StartDemoGame();
    Being* player = level->GetBeing(game->localPlayerSlot);
    ASSERT_NE(player, nullptr);
    app->rules->DamageBeing(levelSlot, game->localPlayerSlot, -1, -1000000, 0, 2);
    for (int i = 0; i < 40; ++i)
        Frame();
    EXPECT_FALSE(player->IsAlive());
    InstallHandlers();
    raise(SIGINT);
    EXPECT_EQ(RunUntilQuit(), 0);
}

TEST_F(QuitSignals, TerminationEndsTheRunningGame)
{
    StartDemoGame();
    InstallHandlers();
    raise(SIGTERM);
    EXPECT_EQ(RunUntilQuit(), 0);
}

TEST(QuitSignalsStuck, ASecondRequestEndsTheProcessAtOnce)
{
    EXPECT_EXIT(
        {
            MSG msg;
            PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
            raise(SIGINT);  // not taken: the loop does not run
            raise(SIGTERM); // ends the process
            std::_Exit(3);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
