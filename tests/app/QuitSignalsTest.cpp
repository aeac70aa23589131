// SIGINT and SIGTERM end the game through its message loop with status 0,
// also once the player's character lies dead; a second request while the
// first is not yet taken ends the process at once, unless it comes within a
// second of the first (timeout(1) passes one interrupt on to the process and
// again to its process group), and a request the loop does not take within
// its grace ends the process then.
#include <gtest/gtest.h>

#include <SDL.h>

#include <csignal>
#include <string>

#include "app/WinMain.h"
#include "platform/window/Window.h"
#include "rules/RulesEngine.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"

namespace {

// The first message call installs the program's signal handlers.
void InstallHandlers()
{
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
}

// Takes every waiting message, as the loop would; how many ask to quit.
int TakeMessages()
{
    MSG msg;
    int quits = 0;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        quits += msg.message == WM_QUIT;
    return quits;
}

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

// The stuck process runs in a fresh copy of this program: a forked child
// would share the parent's display connection, and its window calls would
// take the parent's replies and events.
class QuitSignalsStuck : public testing::Test {
protected:
    void SetUp() override
    {
        style = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void TearDown() override { GTEST_FLAG_SET(death_test_style, style); }
    std::string style;
};

TEST_F(QuitSignalsStuck, ASecondRequestEndsTheProcessAtOnce)
{
    EXPECT_EXIT(
        {
            InstallHandlers();
            raise(SIGINT); // not taken: the loop does not run
            SDL_Delay(1100);
            raise(SIGTERM); // ends the process
            std::_Exit(3);
        },
        testing::ExitedWithCode(0), "");
}

// A thread that pumps no messages for long (a message box nobody answers, a
// connection or a load that waits) does not keep a single request from
// ending the process.
TEST_F(QuitSignalsStuck, ARequestTheLoopNeverTakesEndsTheProcessSoon)
{
    EXPECT_EXIT(
        {
            InstallHandlers();
            raise(SIGTERM);
            for (int i = 0; i < 600; ++i)
                SDL_Delay(100);
            std::_Exit(3);
        },
        testing::ExitedWithCode(0), "");
}

// Taken by the loop, the request ends the process in order: the grace
// passing later changes nothing.
TEST_F(QuitSignalsStuck, ATakenRequestIsLeftToTheLoop)
{
    EXPECT_EXIT(
        {
            InstallHandlers();
            raise(SIGINT);
            TakeMessages();
            for (int i = 0; i < 40; ++i)
                SDL_Delay(100);
            std::_Exit(5);
        },
        testing::ExitedWithCode(5), "");
}

TEST_F(QuitSignalsStuck, ARequestPassedOnTwiceAtOnceIsOneRequest)
{
    EXPECT_EXIT(
        {
            InstallHandlers();
            raise(SIGINT);
            raise(SIGINT);
            std::_Exit(TakeMessages() == 1 ? 7 : 8);
        },
        testing::ExitedWithCode(7), "");
}

} // namespace
