// Game::PlayVideo on the running application: the game paused, quiet and
// given back its window around the video; the load modes; what stops a video;
// every failure reported with the game going on; the full-screen round trip
// behind the blank window; and the demo's intro at start-up.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/Input.h"
#include "foundation/GameClock.h"
#include "media/Sound/SoundManager.h"
#include "platform/window/Window.h"
#include "scene/animation/Animation.h"
#include "scene/trees/TileGfx.h"
#include "tests/app/AppFixture.h"
#include "tests/app/game/input/WindowManagerClose.h"
#include "tests/common/VideoClips.h"
#include "ui/UI.h"

namespace {

using apptest::AppFixture;

// The virtual-key code of the space bar, which WM_KEYDOWN carries in its wParam. The SDL events
// further down use SDL's own key names instead.
constexpr WPARAM kSpace = 0x20;

class GameVideo : public AppFixture {
protected:
    // The error_code overloads do not throw, so a test that wrote no clip or no archive, or
    // stopped before writing one, is torn down the same way as the others.
    void TearDown() override
    {
        AppFixture::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(data->path + "/Video", ignored);
        std::filesystem::remove(data->path + "/" + demo::kVideoArchive, ignored);
    }
    // An animation on the HUD page that shows when the pages start again.
    void WatchPages()
    {
        // Needs Start to have run, because it reaches through the running game to its UI. An
        // ASSERT in a helper leaves only the helper, so a missing root shows up again as the null
        // check in ExpectPagesRestarted.
        TileGfx* root = app->game->ui->GetMainPageRoot();
        ASSERT_NE(root, nullptr);
        watched = new Animation;
        root->AddSprite(watched);
        // The start time of -1 is a marker. A restart of the pages replaces it with a real time,
        // which ExpectPagesRestarted compares with the game's pauseTime.
        watched->SetStartTime(-1, true);
    }
    // Call it after PlayVideo and before anything else that could restart the pages or move
    // pauseTime, since it compares the two for equality.
    void ExpectPagesRestarted()
    {
        ASSERT_NE(watched, nullptr);
        EXPECT_FALSE(app->game->IsPaused());
        EXPECT_EQ(watched->GetStartTime(), app->game->pauseTime) << "the pages start again at the pause's time";
        // Puts the marker back, so that the next pass of a loop cannot succeed on the time left by
        // the previous video.
        watched->SetStartTime(-1, true);
    }
    // Null until WatchPages has run. The page root gets the same raw pointer and the fixture never
    // deletes it.
    Animation* watched = nullptr;

    // The one-second clip as the loose file Video\clip.wmv.
    static void WriteClip()
    {
        // An existing directory is no error here. The name and the folder must match what the
        // tests pass to PlayVideo and what TearDown removes.
        std::filesystem::create_directories(data->path + "/Video");
        ASSERT_TRUE(testkit::WriteFileBytes(data->path + "/Video/clip.wmv", testkit::VideoClips::OneSecond()));
    }

    // The null window filter takes messages for any window of this thread, and they are thrown
    // away undispatched. A key or close left over from earlier would otherwise stop the next video
    // too soon.
    static void DrainMessages()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            ;
    }

    // The message is posted, not sent, so it waits in the queue. The tests can therefore post
    // first and then call PlayVideo, which meets the message while it runs.
    static void PostToMainWindow(UINT message, WPARAM wParam = 0)
    {
        ASSERT_TRUE(PostMessageA(g_hMainWindow, message, wParam, 0));
    }
};

TEST_F(GameVideo, AClipPlaysInTheMainWindowWithTheGamePausedAndSilent)
{
    REQUIRE_VIDEO_CLIPS();
    WriteClip();
    Start();
    WatchPages();
    DrainMessages();
    // The pause of 300000 and the fade of 2000 are given so that they can be recognised
    // afterwards: the video must clear the track's name but keep these settings and the category.
    ASSERT_TRUE(app->sound->PlayTrack(0, "Chram", SoundCategory::Music, 300000, 2000));
    const LONG_PTR mainProc = GetWindowLongPtrA(g_hMainWindow, GWLP_WNDPROC);
    const std::string logBefore = Log();
    // Brings the clock up to date just before the video, so that gameTime is a close lower bound
    // for the pauseTime checked below.
    GameClock::Update();
    const int64_t gameTime = GameClock::gameTime;
    // Any value but zero would do: the check after the video looks for 0, which proves a reset
    // only if the field held something else before.
    app->game->ambientLastRun = 123;

    EXPECT_TRUE(app->game->PlayVideo("clip.wmv"));

    ExpectPagesRestarted();
    EXPECT_FALSE(app->game->IsPaused());
    EXPECT_GE(app->game->pauseTime, gameTime);
    // PlayVideo sets no time of its own apart from the pause: had the one-second clip counted,
    // gameTime would now be about a second past pauseTime.
    EXPECT_EQ(GameClock::gameTime, app->game->pauseTime) << "the time of the video is dropped";
    EXPECT_EQ(app->game->ambientLastRun, 0);
    TrackRequest music{};
    ASSERT_TRUE(app->sound->GetTrackRequest(0, &music));
    EXPECT_STREQ(music.name, "") << "the music stays off: the caller starts the next";
    EXPECT_EQ(music.repeatPause, 300000);
    EXPECT_EQ(music.fadeTime, 2000);
    EXPECT_EQ(music.category, SoundCategory::Music);
    // The procedure must be the very one read before the video. A different one left behind would
    // keep the main window's messages from the game.
    EXPECT_EQ(GetWindowLongPtrA(g_hMainWindow, GWLP_WNDPROC), mainProc);
    EXPECT_TRUE(g_Windowed) << "a windowed game stays windowed";
    EXPECT_EQ(Log(), logBefore) << "nothing to report";
    EXPECT_EQ(Orvel::DirectShowPlayer::PlayingPlayer(), nullptr);
}

// Each way of stopping is queued before the video starts, and PlayVideo must still return true: a
// video cut short counts as played.
TEST_F(GameVideo, SpaceOrClosingStopsAndTheGameGoesOn)
{
    REQUIRE_VIDEO_CLIPS();
    WriteClip();
    Start();
    WatchPages();
    // With a display, the key and the close also come as the window system's
    // events, through the whole window layer.
    SDL_Window* sdl = GetSDLWindow(g_hMainWindow);
    // The event carries the window's ID so that it is meant for the main window. The lambda may be
    // built with a null window, but the loop calls it only when there is one.
    auto pushKey = [sdl] {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = SDL_GetWindowID(sdl);
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = SDLK_SPACE;
        e.key.keysym.scancode = SDL_SCANCODE_SPACE;
        SDL_PushEvent(&e);
    };
    auto pushClose = [sdl] {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(sdl);
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        SDL_PushEvent(&e);
    };
    // On an X server, the window manager's close: the close box a player
    // clicks, of the program's last window.
    const bool onXServer = sdl && std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0;
    // ASSERT_TRUE returns from the lambda alone, not from the test, so after a failed close the
    // case still goes on to PlayVideo.
    auto closeByWindowManager = [sdl] { ASSERT_TRUE(apptest::CloseAsTheWindowManagerDoes(sdl)); };
    // What a case requires of the machine. Cases with kNothing use posted window messages and run
    // everywhere; the others are passed over when their display or X server is absent.
    enum Needs { kNothing, kDisplay, kXServer };
    const struct {
        const char* what;
        // A std::function, because the table mixes lambdas that capture the SDL window with others
        // that capture nothing.
        std::function<void()> inject;
        Needs needs;
    } cases[] = {
        {"space", [] { PostToMainWindow(WM_KEYDOWN, kSpace); }, kNothing},
        {"closing the window", [] { PostToMainWindow(WM_CLOSE); }, kNothing},
        {"the close command", [] { PostToMainWindow(WM_SYSCOMMAND, SC_CLOSE); }, kNothing},
        {"the space key", pushKey, kDisplay},
        {"the window's close box", pushClose, kDisplay},
        {"the window manager's close", closeByWindowManager, kXServer},
    };
    for (const auto& c : cases) {
        if ((c.needs == kDisplay && !sdl) || (c.needs == kXServer && !onXServer))
            continue;
        SCOPED_TRACE(c.what);
        // The drain has to come before the injection. The other way round it would throw away the
        // very message that is to stop the video.
        DrainMessages();
        c.inject();
        EXPECT_TRUE(app->game->PlayVideo("clip.wmv"));
        ExpectPagesRestarted();
        EXPECT_TRUE(IsWindow(g_hMainWindow)) << "the window stays";
        // What the stop left waiting goes through the windows as the main
        // loop would take it: nothing of it ends the game.
        MSG msg;
        bool quit = false;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // PeekMessage hands out WM_QUIT like any other message, so it has to be looked for by
            // hand. The flag gathers over the whole drain, as messages after it may hide it.
            quit |= msg.message == WM_QUIT;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        EXPECT_FALSE(quit) << "the game does not end";
    }
    // A whole frame after the last stop shows that the game can still update and draw.
    app->Update();
    app->Render();
}

// A window whose procedure asks for a video in the middle of another.
constexpr UINT kPlayNested = WM_USER + 5;
// A window procedure has no way to the fixture, so the application is passed through this global.
// While it is null the procedure ignores kPlayNested.
Application* g_nestingApp = nullptr;
// Starts at -1 for never asked; the procedure turns it into 1 for played or 0 for refused. The
// test expects 0, so a message that was never dispatched fails too.
int g_nestedResult = -1;

// Runs while the outer PlayVideo is dispatching messages, which makes its own call to PlayVideo a
// nested one on the same thread.
LRESULT NestingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kPlayNested && g_nestingApp)
        g_nestedResult = g_nestingApp->game->PlayVideo("clip.wmv") ? 1 : 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(GameVideo, AVideoAskedForDuringAnotherIsRefusedAndTheFirstGoesOn)
{
    REQUIRE_VIDEO_CLIPS();
    WriteClip();
    Start();
    DrainMessages();
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = NestingProc;
    wc.lpszClassName = "NestingVideo";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    // Created without WS_VISIBLE, so it never shows. It exists only to receive the posted request.
    HWND nesting = CreateWindowExA(0, "NestingVideo", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    g_nestingApp = app;
    g_nestedResult = -1;
    // The order of the two posts matters: the nested request must be reached while the first video
    // still plays, and the space after it then ends that video.
    PostMessageA(nesting, kPlayNested, 0, 0);
    PostToMainWindow(WM_KEYDOWN, kSpace);
    const std::string logBefore = Log();

    EXPECT_TRUE(app->game->PlayVideo("clip.wmv"));

    EXPECT_EQ(g_nestedResult, 0);
    // The log is only added to, so cutting off the earlier length leaves just what this video
    // reported.
    const std::string added = Log().substr(logBefore.size());
    EXPECT_NE(added.find("orvel-dsp-alrd-plng"), std::string::npos) << added;
    EXPECT_EQ(added.find("orvel-dsp-stp"), std::string::npos) << "the first video's graph was left alone: " << added;
    EXPECT_EQ(Orvel::DirectShowPlayer::PlayingPlayer(), nullptr);
    // Cleared before the window is destroyed, so that no later message can reach the application
    // through a stale pointer.
    g_nestingApp = nullptr;
    DestroyWindow(nesting);
}

TEST_F(GameVideo, LoadModesAndTheirFailures)
{
    REQUIRE_VIDEO_CLIPS();
    WriteClip();
    Start();
    WatchPages();
    // A missing file is reported differently by mode: mode 1 fails without a word in the log,
    // modes 0 and 2 each leave their own report. Mode 3 is refused even though its file exists.
    const struct {
        int mode;
        const char* file;
        bool played;
        const char* report; // null: the log stays as it was
    } cases[] = {
        {0, "clip.wmv", true, nullptr},  // the disk file, through the graph's own source
        {1, "CLIP.WMV", true, nullptr},  // read whole into memory
        {2, "clip.wmv", true, nullptr},  // streamed
        {1, "missing.wmv", false, nullptr},
        {2, "missing.wmv", false, "fs-ctor-cf(2)"},
        {0, "missing.wmv", false, "orvel-dsp-smf-rf(80040216)"},
        {3, "clip.wmv", false, "Unknown video file load mode."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.file);
        // Set anew before each call, so that PlayVideo sees this case's mode and not the one
        // before.
        g_GfxSettings.VideoFileLoadMode = c.mode;
        // A case that fails before playing may leave its space in the queue, so the queue is
        // emptied before the next one is posted.
        DrainMessages();
        PostToMainWindow(WM_KEYDOWN, kSpace); // a played video stops at once
        const std::string logBefore = Log();
        EXPECT_EQ(app->game->PlayVideo(c.file), c.played);
        // Asked of the failing cases too: the game has to leave its pause and restart the pages
        // whether or not a video was shown.
        ExpectPagesRestarted();
        const std::string added = Log().substr(logBefore.size());
        if (c.report)
            EXPECT_NE(added.find(c.report), std::string::npos) << added;
        else
            EXPECT_EQ(added, "");
        EXPECT_EQ(Orvel::DirectShowPlayer::PlayingPlayer(), nullptr);
    }
}

TEST_F(GameVideo, FullScreenLeavesForTheVideoBehindABlankWindowAndComesBack)
{
    REQUIRE_VIDEO_CLIPS();
    WriteClip();
    // The stream is a temporary, closed at the end of the statement, so the setting is on disk
    // before Start. Binary mode keeps the line ending exactly as written.
    std::ofstream("d3dparams.ini", std::ios::binary | std::ios::app) << "StartWindowed=0\r\n";
    Start();
    ASSERT_FALSE(g_Windowed);
    WatchPages();
    const LONG_PTR mainProc = GetWindowLongPtrA(g_hMainWindow, GWLP_WNDPROC);
    // A position far from the middle, so that finding the cursor at the centre afterwards shows
    // that the video's round trip put it there.
    app->input->SetCursorPos(3, 4);
    DrainMessages();

    EXPECT_TRUE(app->game->PlayVideo("clip.wmv"));

    EXPECT_FALSE(g_Windowed) << "full screen again";
    EXPECT_EQ(GetWindowLongPtrA(g_hMainWindow, GWLP_WNDPROC), mainProc) << "the blank window took the messages";
    int cursor[2] = {-1, -1};
    app->input->GetCursorPos(cursor);
    EXPECT_EQ(cursor[0], int(g_PresentParams.BackBufferWidth) / 2);
    EXPECT_EQ(cursor[1], int(g_PresentParams.BackBufferHeight) / 2);
    // CreateWindowEx returns null for a class that is not registered, so the null here tells that
    // the class was unregistered and not just its window destroyed.
    EXPECT_EQ(CreateWindowExA(0, "BlankGdi", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr)
        << "the blank window's class is gone with it";
    ExpectPagesRestarted();
}

TEST_F(GameVideo, TheDemoIntroPlaysAtStartFromItsArchive)
{
    ASSERT_FALSE(videoArchive.empty()) << "the demo data has its video archive";
    // Written before Start, as the intro plays during start-up. The temporary stream is closed by
    // then, so the archive is complete.
    std::ofstream(demo::kVideoArchive, std::ios::binary) << videoArchive;
    Start();
    const std::string log = Log();
    EXPECT_EQ(log.find("orvel-"), std::string::npos) << log;
    EXPECT_EQ(log.find("fs-ctor"), std::string::npos) << log;
    TrackRequest music{};
    ASSERT_TRUE(app->sound->GetTrackRequest(0, &music));
    // A video leaves the track's name empty, as the first test shows, so a name here means that
    // music was started again after it.
    EXPECT_STREQ(music.name, "Chram") << "the menu music after the intro";
}

} // namespace
