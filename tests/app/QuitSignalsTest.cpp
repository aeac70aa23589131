// SIGINT and SIGTERM end the game through its message loop with status 0,
// on every screen, whichever loop takes the messages then (the intro video's,
// a video's in the running game, the search for a server's, the main loop),
// also once the player's character lies dead; a second request while the
// first is not yet taken ends the process at once, unless it comes within a
// second of the first (timeout(1) passes one interrupt on to the process and
// again to its process group), and a request the loop does not take within
// its grace ends the process then.
#include <gtest/gtest.h>

#include <SDL.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <string>

#include "app/WinMain.h"
#include "media/DirectShowPlayer/DirectShowPlayer.h"
#include "platform/window/Window.h"
#include "rules/RulesEngine.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "tests/net/SessionKit.h"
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

// ---- every screen

// A window of the test: the message it is posted, taken by whichever loop
// runs then, raises the signal there, or asks for a video from the loop that
// takes it, as a script of the running game does.
constexpr UINT kRaiseSignal = WM_USER + 11;
constexpr UINT kPlayVideo = WM_USER + 12;
int g_signal = 0;
std::function<bool()> g_atScreen;
int g_raised = 0, g_raisedElsewhere = 0;

LRESULT SignalWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kRaiseSignal) {
        if (!g_atScreen())
            ++g_raisedElsewhere;
        ++g_raised;
        raise(g_signal);
        return 0;
    }
    if (message == kPlayVideo && theApplication && theApplication->game) {
        theApplication->game->PlayVideo("movie00.wmv"); // the demo's intro
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class QuitSignalsOnEveryScreen : public apptest::AppFixture {
protected:
    // Passes of the program's loop until it ends (the application deleted
    // with it), at most `passes`; its exit code, or -1 when it went on.
    int PassesUntilQuit(int passes)
    {
        int status = 0;
        for (int i = 0; i < passes; ++i)
            if (!MainLoopPass(status)) {
                app = nullptr;
                return status;
            }
        return -1;
    }
};

TEST_F(QuitSignalsOnEveryScreen, ASignalEndsTheGameWhateverLoopTakesIt)
{
    // A port of 127.0.0.1 on which nobody serves.
    uint16_t deadPort = 0;
    {
        nettest::Side gone;
        ASSERT_TRUE(nettest::HostOnLoopback(*gone.session, &deadPort));
        gone.session->Close();
    }
    auto playing = [] { return Orvel::DirectShowPlayer::PlayingPlayer() != nullptr; };
    auto inState = [](int state) {
        return [state] {
            return theApplication && theApplication->game && theApplication->game->state == state &&
                   !Orvel::DirectShowPlayer::PlayingPlayer();
        };
    };
    enum When { kBeforeStart, kAfterStart, kInAVideo };
    const struct {
        const char* screen;
        const char* config; // null: the main menu, after the intro when there is one
        bool intro;         // the demo's video archive in place
        bool fullScreen;
        When when;
        std::function<bool()> reached; // where the signal comes
    } screens[] = {
        {"the intro video", nullptr, true, false, kBeforeStart, playing},
        {"the intro video, full screen", nullptr, true, true, kBeforeStart, playing},
        {"the main menu", nullptr, false, false, kAfterStart, inState(Game::kMainMenu)},
        {"a video of the running game", demo::kStartConfigName, true, false, kInAVideo, playing},
        {"a video of the running game, full screen", demo::kStartConfigName, true, true, kInAVideo, playing},
        {"the running game", demo::kStartConfigName, false, false, kAfterStart, inState(Game::kRunning)},
        {"the search for a server", demo::kClientConfigName, false, false, kBeforeStart,
         [] { return theApplication && theApplication->network && !Orvel::DirectShowPlayer::PlayingPlayer(); }},
    };
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = SignalWindowProc;
    wc.lpszClassName = "QuitSignalRaiser";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    InstallHandlers();
    for (const auto& screen : screens) {
        for (const int signal : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(screen.screen) + (signal == SIGINT ? ", SIGINT" : ", SIGTERM"));
            std::filesystem::remove(demo::kVideoArchive);
            if (screen.intro)
                std::ofstream(demo::kVideoArchive, std::ios::binary) << videoArchive;
            std::ofstream("d3dparams.ini", std::ios::binary)
                << d3dParams << (screen.fullScreen ? "StartWindowed=0\r\n" : "");
            ResetD3DSettings();
            ReadStartConfig("");
            StartConfig::sound = false;
            startConfigAccepted = false;
            if (screen.config) {
                ASSERT_TRUE(ReadStartConfig(screen.config));
                startConfigAccepted = true;
                StartConfig::net_port = deadPort;
            }
            g_signal = signal;
            g_atScreen = screen.reached;
            g_raised = g_raisedElsewhere = 0;
            HWND raiser =
                CreateWindowExA(0, "QuitSignalRaiser", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
            ASSERT_NE(raiser, nullptr);
            if (screen.when == kBeforeStart)
                PostMessageA(raiser, kRaiseSignal, 0, 0);
            Start();
            if (screen.when == kInAVideo)
                PostMessageA(raiser, kPlayVideo, 0, 0);
            if (screen.when != kBeforeStart)
                PostMessageA(raiser, kRaiseSignal, 0, 0);

            EXPECT_EQ(PassesUntilQuit(50), 0) << "the game went on";

            EXPECT_EQ(g_raised, 1);
            EXPECT_EQ(g_raisedElsewhere, 0) << "the signal came on another screen";
            Stop();
            DestroyWindow(raiser);
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            }
        }
    }
    UnregisterClassA("QuitSignalRaiser", nullptr);
    std::filesystem::remove(demo::kVideoArchive);
    std::ofstream("d3dparams.ini", std::ios::binary) << d3dParams;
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
