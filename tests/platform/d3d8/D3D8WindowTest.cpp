// The window layer: window procedures (and swapping them), the message queue,
// window state, the messages of minimising and closing, window classes with
// a background and child windows.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/window/Window.h"

namespace {

// Each test registers a window class, creates a window and drives it with direct calls, posted
// messages or both, then checks the window's state or the messages it received. The two recording
// procedures append to one shared log, and Pump empties the queue into them and adds WM_QUIT
// itself. The log outlives a single test, so a test clears it just before the steps whose messages
// it compares. Where that clearing stands relative to Pump decides which messages count.
std::vector<UINT> g_seen;

// Logs before handling, so messages that DefWindowProcA sends from inside the call appear after
// the one that caused them. Destroying a window with this procedure also leaves a quit message to
// be pumped.
LRESULT RecordingProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp)
{
    g_seen.push_back(msg);
    if (msg == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcA(wnd, msg, wp, lp);
}

// Returns once the queue is empty instead of waiting for input. WM_QUIT belongs to no window and
// would reach no procedure, so it is logged here, and the loop goes on so that nothing stays
// queued behind it.
void Pump()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            g_seen.push_back(WM_QUIT);
            continue;
        }
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

TEST(D3D8Window, CreationSizesAndStyles)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "WindowTest";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "t", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);

    // The rectangle grows outwards from a 640 x 480 client area, so left and top may turn negative
    // and the window size has to be taken as differences.
    RECT r{0, 0, 640, 480};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    HWND w = CreateWindowExA(0, "WindowTest", "Test", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                             r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    RECT client;
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    EXPECT_EQ(DWORD(GetWindowLongA(w, GWL_STYLE)), WS_OVERLAPPEDWINDOW);
    // A popup has no frame: its client area is the whole window.
    SetWindowLongA(w, GWL_STYLE, LONG(WS_POPUP | WS_VISIBLE | WS_SYSMENU));
    SetWindowPos(w, HWND_NOTOPMOST, 0, 0, 800, 600, SWP_SHOWWINDOW);
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);

    // Cleared after the resize, so the WM_SIZE looked for below has to come out of the queue
    // during Pump.
    g_seen.clear();
    Pump();
    EXPECT_NE(std::find(g_seen.begin(), g_seen.end(), WM_SIZE), g_seen.end()) << "a new client size is announced";

    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(w, MONITOR_DEFAULTTOPRIMARY), &mi));
    EXPECT_GT(mi.rcMonitor.right, mi.rcMonitor.left);
    DestroyWindow(w);
    EXPECT_FALSE(IsWindow(w));
}

TEST(D3D8Window, MinimiseRestoreAndClose)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "WindowTest2";
    RegisterClassExA(&wc);
    HWND w = CreateWindowExA(0, "WindowTest2", "Test", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    // Drains the creation messages, and any quit left by a window destroyed earlier, so that the
    // exact comparison below starts from an empty queue.
    Pump();
    g_seen.clear();
    SetWindowMinimizedForTesting(w, true);
    EXPECT_TRUE(IsIconic(w));
    Pump();
    EXPECT_EQ(g_seen, (std::vector<UINT>{WM_SIZE, WM_ACTIVATE}));
    SetWindowMinimizedForTesting(w, false);
    EXPECT_FALSE(IsIconic(w));
    // The log is cleared but the queue is not: the messages of restoring are still waiting and
    // therefore lead the list expected below.
    g_seen.clear();
    // The close box: SC_CLOSE -> WM_CLOSE -> WM_DESTROY -> WM_QUIT.
    PostMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0);
    Pump();
    EXPECT_EQ(g_seen, (std::vector<UINT>{WM_SIZE, WM_ACTIVATE, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_QUIT}));
    EXPECT_FALSE(IsWindow(w));
}

TEST(D3D8Window, KeyDownOfControlKeysGivesCharacters)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "WindowTest3";
    RegisterClassExA(&wc);
    HWND w = CreateWindowExA(0, "WindowTest3", "Test", WS_POPUP, 0, 0, 20, 20, nullptr, nullptr, nullptr, nullptr);
    Pump();
    g_seen.clear();
    PostMessageA(w, WM_KEYDOWN, 0x0D, 1);
    PostMessageA(w, WM_KEYUP, 0x0D, 1);
    Pump();
    // Both key messages are queued before Pump runs, so the character that TranslateMessage posts
    // for the key-down lands behind the key-up.
    EXPECT_EQ(g_seen, (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP, WM_CHAR}));
    DestroyWindow(w);
    Pump();
}

} // namespace

namespace {

// Sets bit 0x10000 to tell its entries from those of RecordingProc: WM_CLOSE, 0x10, is logged as
// 0x10010. Since it never calls the default procedure, WM_CLOSE does not destroy the window.
LRESULT SwapInProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp)
{
    g_seen.push_back(msg | 0x10000);
    return 0;
}

} // namespace

TEST(D3D8Window, TheWindowProcedureCanBeSwappedAndRestored)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "WindowTestSwap";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    HWND w = CreateWindowExA(0, "WindowTestSwap", "Test", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GetWindowLongPtrA(w, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&RecordingProc));
    const LONG_PTR old = SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SwapInProc));
    EXPECT_EQ(old, reinterpret_cast<LONG_PTR>(&RecordingProc));
    EXPECT_EQ(SetWindowLongPtrA(w, GWLP_WNDPROC, 0), 0) << "no window without a procedure";
    g_seen.clear();
    // SendMessageA calls the procedure directly, so no Pump is needed before the log is compared.
    SendMessageA(w, WM_CLOSE, 0, 0);
    EXPECT_EQ(g_seen, std::vector<UINT>{WM_CLOSE | 0x10000});
    EXPECT_TRUE(IsWindow(w));
    // Restored before the window is destroyed, so RecordingProc handles WM_DESTROY and the final
    // Pump removes the resulting quit.
    SetWindowLongPtrA(w, GWLP_WNDPROC, old);
    EXPECT_EQ(GetWindowLongPtrA(w, GWLP_WNDPROC), old);
    EXPECT_EQ(GetWindowLongPtrA(w, GWL_STYLE), LONG_PTR(WS_OVERLAPPEDWINDOW)) << "the styles as with the 32-bit call";
    DestroyWindow(w);
    Pump();
}

TEST(D3D8Window, ClassesGoOnceTheirLastWindowIsGone)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = "WindowTestBlack";
    ASSERT_NE(wc.hbrBackground, nullptr);
    ASSERT_NE(RegisterClassExA(&wc), 0);
    HWND w = CreateWindowExA(0, "WindowTestBlack", "", WS_POPUP | WS_VISIBLE, 0, 0, 30, 20, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    HWND child = CreateWindowExA(0, "WindowTestBlack", "", WS_CHILD, 0, 0, 30, 20, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetSDLWindow(child), nullptr) << "a child window is drawn by its owner";
    // The pixel check runs only if the window has an SDL window behind it.
    if (SDL_Window* sdl = GetSDLWindow(w)) {
        SDL_Surface* surface = SDL_GetWindowSurface(sdl);
        ASSERT_NE(surface, nullptr);
        Uint32 pixel = 0;
        // Reads the pixel at (10, 10), inside the 30 x 20 window, at four bytes per pixel. The
        // mask below ignores the top byte, which holds no colour.
        std::memcpy(&pixel, static_cast<BYTE*>(surface->pixels) + 10 * surface->pitch + 10 * 4, 4);
        EXPECT_EQ(pixel & 0xFFFFFF, 0u) << "the black background";
    }
    EXPECT_FALSE(UnregisterClassA("WindowTestBlack", nullptr)) << "its windows still exist";
    // Both windows use the class, so both must go before it can be unregistered. After that a
    // second unregistration and a new window fail alike.
    DestroyWindow(child);
    DestroyWindow(w);
    EXPECT_TRUE(UnregisterClassA("WindowTestBlack", nullptr));
    EXPECT_FALSE(UnregisterClassA("WindowTestBlack", nullptr));
    EXPECT_EQ(CreateWindowExA(0, "WindowTestBlack", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    ASSERT_NE(RegisterClassExA(&wc), 0) << "and it can be registered again";
    w = CreateWindowExA(0, "WindowTestBlack", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(w, nullptr);
    DestroyWindow(w);
    Pump();
}

