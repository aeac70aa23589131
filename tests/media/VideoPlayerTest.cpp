// The video player: modal playback of a data source or a file on disk in a
// window, what stops it (space, closing a window, the video window's user
// abort), the playing slot, the window procedure it borrows, and the failures
// of each step. The clips are made by the ffmpeg command line.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "media/DirectShowPlayer/DirectShowPlayer.h"
#include "media/DirectShowPlayer/MemorySource.h"
#include "platform/core/CodePage.h"
#include "platform/window/Window.h"
#include "tests/common/TempFolder.h"
#include "tests/common/VideoClips.h"

namespace {

using Orvel::DirectShowPlayer;

// Plays real clips through the player inside a real window and checks what the observer counted
// and what state the window and the player are left in. Playing blocks the calling thread until
// the clip ends, so a test acts on a running playback from the observer's start hook. The hook
// posts messages or inspects the player while the play call is still on the stack. Once that call
// returns, the test reads the counters. Observer, player and window belong to the fixture and are
// new for each test, while the message queue and the playing slot outlive a test and are emptied
// or checked around it.
class CountingObserver : public DirectShowPlayer::Observer {
public:
    void OnPlaybackStarted() override
    {
        // The count goes up before the hook runs, so a hook that reads it already sees this start
        // included.
        ++started;
        if (onStarted)
            onStarted();
    }
    void OnPlaybackStopped() override { ++stopped; }
    void OnPlaybackComplete() override { ++complete; }

    int started = 0, stopped = 0, complete = 0;
    std::function<void()> onStarted;
};

std::vector<UINT> g_ownMessages;

LRESULT OwnProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_ownMessages.push_back(message);
    // DefWindowProcA destroys a window on WM_CLOSE, so a close message that got past the player
    // would show up as a lost window.
    return DefWindowProcA(window, message, wParam, lParam);
}

class VideoPlayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = OwnProc;
        wc.lpszClassName = "PlayerTest";
        ASSERT_NE(RegisterClassExA(&wc), 0);
        window = CreateWindowExA(0, "PlayerTest", "player", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        g_ownMessages.clear();
        // Posted messages belong to the thread, not to the test. Anything left over would be read
        // by the first playback and could stop it early.
        DrainMessages();
    }

    void TearDown() override
    {
        // PlayBytes has usually released the player already, so this also demands that a repeated
        // Release does not throw. It comes before the window is destroyed, while everything handed
        // to the player still exists.
        EXPECT_NO_THROW(player.Release());
        EXPECT_EQ(DirectShowPlayer::PlayingPlayer(), nullptr);
        if (IsWindow(window))
            DestroyWindow(window);
        DrainMessages();
    }

    static void DrainMessages()
    {
        MSG msg;
        // Messages are taken out without being dispatched, so none of them acts on a window. A
        // pending WM_QUIT is removed as well and cannot end the next test's playback.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            ;
    }

    // Plays the bytes in the window as a child; the failure's message, or
    // empty after a normal return.
    std::string PlayBytes(const std::vector<uint8_t>& bytes, RECT rect = {0, 0, 320, 240}, bool fullScreen = false)
    {
        MemorySource source(bytes.data(), bytes.size());
        std::string failure;
        try {
            // The call returns only when playback is over, so the observer's counters are final
            // once this function returns.
            player.PlayDataSource(&source, window, rect, fullScreen, &observer);
        } catch (const Orvel::Exception& e) {
            failure = e.GetMessage().GetBegin();
        }
        EXPECT_NO_THROW(player.Release()); // before the source goes
        return failure;
    }

    // Sets the hook that feeds input to a running playback. The messages are posted, not sent, so
    // they wait in the queue until the hook has returned and the player's own loop fetches them.
    // The list is copied into the hook, and a message without a target goes to the fixture's
    // window. Assigning a new observer drops the hook, so call this after such a reset.
    void PostAtStart(std::vector<MSG> messages)
    {
        observer.onStarted = [this, messages] {
            for (const MSG& m : messages)
                PostMessageA(m.hwnd ? m.hwnd : window, m.message, m.wParam, m.lParam);
        };
    }

    HWND window = nullptr;
    DirectShowPlayer player;
    CountingObserver observer;
};

// Leaving the target null makes PostAtStart fill in the fixture's window, which need not be known
// when a table of cases is built.
MSG Message(UINT message, WPARAM wParam = 0, HWND target = nullptr)
{
    MSG m{};
    m.hwnd = target;
    m.message = message;
    m.wParam = wParam;
    return m;
}

constexpr WPARAM kSpace = 0x20;

TEST_F(VideoPlayer, AOneSecondClipPlaysToItsEndOnceAndGivesTheWindowBack)
{
    REQUIRE_VIDEO_CLIPS();
    const LONG_PTR ownProc = GetWindowLongPtrA(window, GWLP_WNDPROC);
    LONG_PTR procDuringPlay = 0;
    bool playingDuringPlay = false;
    // The borrowed procedure and the playing slot can be seen only while the clip runs, so the
    // hook copies them for the checks after the call.
    observer.onStarted = [&] {
        procDuringPlay = GetWindowLongPtrA(window, GWLP_WNDPROC);
        playingDuringPlay = player.IsPlaying() && DirectShowPlayer::PlayingPlayer() == &player;
    };
    EXPECT_EQ(PlayBytes(testkit::VideoClips::OneSecond()), "");
    EXPECT_EQ(observer.started, 1);
    EXPECT_EQ(observer.complete, 1);
    EXPECT_EQ(observer.stopped, 0);
    EXPECT_TRUE(playingDuringPlay);
    EXPECT_NE(procDuringPlay, ownProc);
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), ownProc) << "the window procedure is the old one again";
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(DirectShowPlayer::PlayingPlayer(), nullptr);
}

TEST_F(VideoPlayer, SpaceOrClosingStopsOnceAndOtherKeysDoNothing)
{
    REQUIRE_VIDEO_CLIPS();
    // Each case ends in exactly one of the two ways. Two space messages still give one stop, while
    // other keys and the release of space let the clip run to its end, which counts as complete.
    const struct {
        const char* what;
        std::vector<MSG> messages;
        int stopped, complete;
    } cases[] = {
        {"space, twice", {Message(WM_KEYDOWN, kSpace), Message(WM_KEYDOWN, kSpace)}, 1, 0},
        {"space with alt", {Message(WM_SYSKEYDOWN, kSpace)}, 1, 0},
        {"closing", {Message(WM_CLOSE)}, 1, 0},
        {"the close command", {Message(WM_SYSCOMMAND, SC_CLOSE)}, 1, 0},
        {"other keys", {Message(WM_KEYDOWN, 'A'), Message(WM_SYSKEYDOWN, 'B'), Message(WM_KEYUP, kSpace)}, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the counts of the case before and its hook, so it must precede PostAtStart.
        observer = CountingObserver();
        PostAtStart(c.messages);
        EXPECT_EQ(PlayBytes(testkit::VideoClips::OneSecond()), "");
        EXPECT_EQ(observer.stopped, c.stopped);
        EXPECT_EQ(observer.complete, c.complete);
        EXPECT_TRUE(IsWindow(window)) << "the window stays";
        // The second space may still be queued when the first has ended the clip, and would then
        // stop the clip of the next case.
        DrainMessages();
    }
}

TEST_F(VideoPlayer, ANestedPlayIsRefusedWhileTheFirstGoesOn)
{
    REQUIRE_VIDEO_CLIPS();
    DirectShowPlayer second;
    std::string refusal;
    bool firstStillPlaying = false;
    // The second player is started from inside the first one's start hook, the point where the
    // first is surely playing. The refusal must come as an exception, before the second observer
    // hears of any start.
    observer.onStarted = [&] {
        const std::vector<uint8_t>& clip = testkit::VideoClips::OneSecond();
        MemorySource source(clip.data(), clip.size());
        CountingObserver secondObserver;
        try {
            second.PlayDataSource(&source, window, RECT{0, 0, 320, 240}, false, &secondObserver);
        } catch (const Orvel::Exception& e) {
            refusal = e.GetMessage().GetBegin();
        }
        EXPECT_EQ(secondObserver.started, 0);
        firstStillPlaying = player.IsPlaying() && DirectShowPlayer::PlayingPlayer() == &player;
        // Ends the first clip by a key after the refusal. The single stop counted below shows that
        // the first player still reads its messages.
        PostMessageA(window, WM_KEYDOWN, kSpace, 0);
    };
    EXPECT_EQ(PlayBytes(testkit::VideoClips::OneSecond()), "");
    EXPECT_EQ(refusal, "orvel-dsp-alrd-plng");
    EXPECT_TRUE(firstStillPlaying);
    EXPECT_EQ(observer.stopped, 1);
    // This player never got as far as playing, and releasing it must still not throw.
    EXPECT_NO_THROW(second.Release());
}

TEST_F(VideoPlayer, FailuresGiveTheSlotAndTheWindowBack)
{
    REQUIRE_VIDEO_CLIPS();
    const LONG_PTR ownProc = GetWindowLongPtrA(window, GWLP_WNDPROC);
    std::vector<uint8_t> garbage(4096);
    // A fixed pattern keeps the failure repeatable: the bytes run 11, 48, 85 and so on, and wrap
    // at i = 7, where 270 becomes 14.
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = uint8_t(i * 37 + 11);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string failure;
    } cases[] = {
        {"no ASF data", garbage, "orvel-dsp-smb-cnct("},
        {"an empty source", {}, "orvel-dsp-smb-cnct("},
        // Without a picture there is no video window to take the messages.
        {"sound only", testkit::VideoClips::AudioOnly(), "orvel-dsp-smd(80004002)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string failure = PlayBytes(c.bytes);
        // Only the expected prefix is compared, so the first two cases leave the code after the
        // bracket open while the third pins it. A play that did not fail gives an empty string,
        // which does not match.
        EXPECT_EQ(failure.substr(0, c.failure.size()), c.failure);
        EXPECT_EQ(observer.started, 0);
        EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), ownProc);
        EXPECT_EQ(DirectShowPlayer::PlayingPlayer(), nullptr);
    }
    // The next video plays.
    PostAtStart({Message(WM_KEYDOWN, kSpace)});
    EXPECT_EQ(PlayBytes(testkit::VideoClips::OneSecond()), "");
    // The observer was not reset after the failing cases, so a total of one means that only this
    // last clip started.
    EXPECT_EQ(observer.started, 1);
    EXPECT_EQ(observer.stopped, 1);
}

TEST_F(VideoPlayer, PlaysAFileFromTheDisk)
{
    REQUIRE_VIDEO_CLIPS();
    testkit::TempFolder folder("player_");
    const std::string path = folder / "Clip.wmv";
    ASSERT_TRUE(testkit::WriteFileBytes(path, testkit::VideoClips::VideoOnly()));
    PostAtStart({Message(WM_KEYDOWN, kSpace)});
    // Letter case and separators as the game writes them.
    std::string gamePath = folder / "CLIP.WMV";
    for (char& ch : gamePath)
        if (ch == '/')
            ch = '\\';
    // The temporary wide string lives until the end of the full expression, and so through the
    // whole blocking call.
    EXPECT_NO_THROW(player.PlayFile(CodePageToWide(gamePath).c_str(), window, RECT{0, 0, 0, 0}, false, &observer));
    EXPECT_EQ(observer.started, 1);
    EXPECT_EQ(observer.stopped, 1);
    EXPECT_NO_THROW(player.Release());

    // Drops the counts and the posted space, so the zero starts checked at the end belong to the
    // missing file alone.
    observer = CountingObserver();
    try {
        player.PlayFile(CodePageToWide(folder / "missing.wmv").c_str(), window, RECT{}, false, &observer);
        ADD_FAILURE() << "a missing file played";
    } catch (const Orvel::Exception& e) {
        EXPECT_STREQ(e.GetMessage().GetBegin(), "orvel-dsp-smf-rf(80040216)");
    }
    EXPECT_EQ(observer.started, 0);
}

TEST_F(VideoPlayer, TheVideoWindowsUserAbortStopsAFullScreenVideo)
{
    REQUIRE_VIDEO_CLIPS();
    HWND videoWindow = nullptr;
    observer.onStarted = [&] {
        // Full screen: the video has a window of its own, in front.
        videoWindow = GetForegroundWindow();
        // Closing the playback window would stop the clip too and give the same counts, so the
        // message is posted only to a window that is a different one.
        if (videoWindow != window)
            PostMessageA(videoWindow, WM_CLOSE, 0, 0);
    };
    EXPECT_EQ(PlayBytes(testkit::VideoClips::OneSecond(), RECT{0, 0, 64, 48}, true), "");
    EXPECT_NE(videoWindow, window);
    EXPECT_EQ(observer.stopped, 1);
    EXPECT_EQ(observer.complete, 0);
    // PlayBytes has released the player by now, and the graph's window must have gone with it.
    EXPECT_FALSE(IsWindow(videoWindow)) << "the video window goes with the graph";
}

TEST_F(VideoPlayer, KeysOfTheFullScreenVideoWindowReachThePlaybackWindow)
{
    REQUIRE_VIDEO_CLIPS();
    // The key goes to the window in front, not to the fixture's, so a stop proves that it was
    // passed on.
    observer.onStarted = [&] { PostMessageA(GetForegroundWindow(), WM_KEYDOWN, kSpace, 0); };
    EXPECT_EQ(PlayBytes(testkit::VideoClips::OneSecond(), RECT{0, 0, 64, 48}, true), "");
    EXPECT_EQ(observer.stopped, 1);
}

TEST_F(VideoPlayer, AQuitRequestEndsThePlaybackAndReachesTheMainLoop)
{
    REQUIRE_VIDEO_CLIPS();
    observer.onStarted = [] { PostQuitMessage(3); };
    EXPECT_EQ(PlayBytes(testkit::VideoClips::OneSecond()), "");
    EXPECT_EQ(observer.complete, 0);
    MSG msg{};
    bool quit = false;
    // The player's loop meets WM_QUIT first and has to leave it for this loop, with the exit code
    // 3 still in wParam.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == WM_QUIT) {
            quit = true;
            EXPECT_EQ(msg.wParam, 3u);
        }
    EXPECT_TRUE(quit);
}

} // namespace
