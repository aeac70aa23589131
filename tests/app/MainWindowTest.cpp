// The main window's class and procedure: sizes, activation, closing, the
// system menu, characters and the cursor.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "app/Input.h"
#include "app/MainWindow.h"
#include "media/Sound/SoundManager.h"
#include "platform/files/Registry.h"
#include "tests/app/AppFixture.h"

namespace {

// The program's fsync and fdatasync calls, counted by thread: on the
// process's first thread (the game's, in these tests) and on the others.
std::atomic<int> g_gameThreadSyncs{0}, g_otherThreadSyncs{0};

// On Linux the thread id equals the process id only on the first thread, which picks the counter.
// The counters are atomic because several threads may sync at once.
void CountSync()
{
    (gettid() == getpid() ? g_gameThreadSyncs : g_otherThreadSyncs)++;
}

} // namespace

extern "C" int fsync(int fd)
{
    CountSync();
    // RTLD_NEXT finds the definition that comes after this one in the search order; calling fsync
    // by name here would call this function again. The static keeps the pointer, so the lookup is
    // done once.
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    return real ? real(fd) : -1;
}

extern "C" int fdatasync(int fd)
{
    // Counted before the call is passed on, so a sync that fails counts too.
    CountSync();
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    return real ? real(fd) : -1;
}

namespace {

using MainWindowTest = apptest::AppFixture;

// Takes the posted messages of the window (and WM_QUIT) off the queue.
std::vector<UINT> Posted(HWND window)
{
    std::vector<UINT> out;
    MSG m;
    // The null window takes messages for every window of the thread, so a call also empties the
    // queue, and callers use it just for that. WM_QUIT belongs to no window and needs its own
    // test.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        if (m.hwnd == window || m.message == WM_QUIT)
            out.push_back(m.message);
    return out;
}

TEST_F(MainWindowTest, ClassTitleAndClientSize)
{
    // Set before the window is created, since the visible style checked below depends on it.
    g_D3DSettings.StartWindowed = true;
    CreateMainWindow(nullptr, 300, 200);
    ASSERT_NE(g_hMainWindow, nullptr);
    RECT r{};
    GetClientRect(g_hMainWindow, &r);
    EXPECT_EQ(r.right, 300);
    EXPECT_EQ(r.bottom, 200);
    // WS_OVERLAPPEDWINDOW is several bits, so the masked style is compared with the whole set; a
    // plain test for non-zero would pass with one of them.
    EXPECT_EQ(DWORD(GetWindowLongA(g_hMainWindow, GWL_STYLE)) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    EXPECT_TRUE(GetWindowLongA(g_hMainWindow, GWL_STYLE) & WS_VISIBLE) << "shown when starting windowed";
    DestroyWindow(g_hMainWindow);
    Posted(g_hMainWindow);

    g_D3DSettings.StartWindowed = false;
    CreateMainWindow(nullptr, 300, 200);
    EXPECT_FALSE(GetWindowLongA(g_hMainWindow, GWL_STYLE) & WS_VISIBLE) << "the device set-up shows it";
    DestroyWindow(g_hMainWindow);
    Posted(g_hMainWindow);
    g_hMainWindow = nullptr;
}

TEST_F(MainWindowTest, MinimisingStopsTheFramesAndActivationPausesAndReacquires)
{
    Start();
    HWND w = g_hMainWindow;
    Posted(w);
    // SendMessageA runs the window procedure before it returns, so the flags can be checked at
    // once without pumping messages.
    SendMessageA(w, WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_FALSE(g_DeviceReady) << "a minimised game does not render";
    SendMessageA(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(1024, 768));
    EXPECT_TRUE(g_DeviceReady);

    SendMessageA(w, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_FALSE(app->input->IsMouseAcquired());
    EXPECT_FALSE(app->input->IsKeyboardAcquired());
    EXPECT_FALSE(g_DeviceReady);
    EXPECT_TRUE(app->game->pauseReasons[Game::kPauseInactiveWindow]);
    SendMessageA(w, WM_ACTIVATE, WA_CLICKACTIVE, 0);
    EXPECT_TRUE(app->input->IsMouseAcquired());
    EXPECT_TRUE(app->input->IsKeyboardAcquired());
    EXPECT_TRUE(g_DeviceReady);
    EXPECT_FALSE(app->game->IsPaused());

    // After a finished move or resize the cursor is centred in the new area.
    app->input->SetCursorPos(3, 3);
    SendMessageA(w, WM_EXITSIZEMOVE, 0, 0);
    int p[2];
    app->input->GetCursorPos(p);
    // Half of the 1024 by 768 client area: 512 and 384.
    EXPECT_EQ(p[0], 512);
    EXPECT_EQ(p[1], 384);
}

// The stored volumes are written through to the disk, never on the game's
// thread: a windowed start, an activation (which re-applies the volumes)
// and a volume change wait for no disk there.
TEST_F(MainWindowTest, AStartAnActivationAndAVolumeChangeWaitForNoDiskOnTheGameThread)
{
    g_gameThreadSyncs = 0;
    g_otherThreadSyncs = 0;
    Start();
    ASSERT_TRUE(g_Windowed) << "the demo's settings start windowed";
    SendMessageA(g_hMainWindow, WM_ACTIVATE, WA_ACTIVE, 0);
    app->sound->SetVolume(int(SoundCategory::Player), 0.25f, false);
    // Checked before the wait and again after it: neither the volume change nor waiting for the
    // store may sync on this thread.
    EXPECT_EQ(g_gameThreadSyncs, 0);
    // The store works on its own thread, so its counter and the registry value are read only after
    // this wait.
    app->sound->WaitForStoredVolumes();
    EXPECT_GE(g_otherThreadSyncs, 1) << "the change is written through on the store's thread";
    EXPECT_EQ(g_gameThreadSyncs, 0);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, SoundManager::kRegistryKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    uint8_t stored[SoundManager::kRegistryValueSize] = {};
    DWORD size = sizeof stored;
    EXPECT_EQ(RegQueryValueExA(key, SoundManager::kRegistryValue, nullptr, nullptr, stored, &size), ERROR_SUCCESS);
    RegCloseKey(key);
    float player = 0;
    // The value holds one 4-byte float per category, at four times the category's index. 0.25 is
    // exact in binary, so it can be compared for equality.
    std::memcpy(&player, stored + 4 * int(SoundCategory::Player), 4);
    EXPECT_EQ(player, 0.25f);
}

TEST_F(MainWindowTest, CloseCommandSystemMenuCursorAndHitTest)
{
    Start();
    HWND w = g_hMainWindow;
    Posted(w);
    EXPECT_EQ(SendMessageA(w, WM_SYSCOMMAND, SC_KEYMENU, 0), 0);
    EXPECT_TRUE(Posted(w).empty()) << "Alt alone opens nothing";
    // Windows keeps the low four bits of a system command for itself; with 3 in them the command
    // must still be taken as SC_CLOSE.
    EXPECT_EQ(SendMessageA(w, WM_SYSCOMMAND, SC_CLOSE | 3, 0), 0);
    EXPECT_EQ(Posted(w), std::vector<UINT>{WM_DESTROY});
    EXPECT_TRUE(IsWindow(w)) << "the window goes with the application";
    // Posted took the WM_DESTROY off the queue without dispatching it, so the test delivers it by
    // hand to see the WM_QUIT that follows.
    SendMessageA(w, WM_DESTROY, 0, 0);
    EXPECT_EQ(Posted(w), std::vector<UINT>{WM_QUIT});

    EXPECT_EQ(SendMessageA(w, WM_SETCURSOR, 0, 0), 1);
    EXPECT_EQ(SendMessageA(w, WM_NCHITTEST, 0, 0), HTCLIENT);
    for (UINT m : {WM_INITMENU, WM_MENUSELECT, WM_MENUCHAR, WM_ENTERMENULOOP})
        EXPECT_EQ(SendMessageA(w, m, 0, 0), 0);
}

TEST_F(MainWindowTest, CharactersReachTheInput)
{
    Start();
    HWND w = g_hMainWindow;
    app->input->SetCharMode(true);
    SendMessageA(w, WM_CHAR, 'x', 1);
    // Bit 30 says the key was already down. The low bits hold a repeat count of 3, yet one event
    // is expected, not three.
    SendMessageA(w, WM_CHAR, 'x', 3 | (LPARAM(1) << 30)); // a repeated key: no press flag
    SendMessageA(w, WM_KEYUP, 0x158, 0);
    std::vector<uint32_t> codes;
    InputEvent e{};
    while (app->input->GetEvent(&e))
        codes.push_back(e.code);
    // The release is expected with 0x58, the low byte of the 0x158 sent, plus its flags.
    EXPECT_EQ(codes, (std::vector<uint32_t>{'x' | kInputCharacter | kInputPress, 'x' | kInputCharacter,
                                            0x58 | kInputCharacter | kInputRelease}));
}

} // namespace
