// Windows and window messages over SDL2.
//
// A window is an SDL2 window behind an HWND. Its window procedure receives
// the messages the game handles: SDL events become WM_SIZE, WM_ACTIVATE,
// WM_CLOSE, WM_SYSCOMMAND, WM_KEYDOWN/WM_KEYUP, WM_CHAR, WM_MOUSEMOVE and
// friends, queued per thread and delivered by the usual message loop
// (PeekMessageA/GetMessageA, TranslateMessage, DispatchMessageA). A request
// to end the process (SIGINT, SIGTERM, the system's quit event) is WM_QUIT,
// whatever the windows show: every message loop ends on it, a modal one
// passing it on to the loop around it. A window's close box is that
// window's WM_SYSCOMMAND with SC_CLOSE, the last window's too, and its
// procedure decides what closing means. A signal whose request no message
// loop takes within two seconds (the thread that pumps waits elsewhere) ends
// the process at once with status 0, and so does one that waits a second
// while a message box is up (MessageBox.h).
//
// Without a display (no video driver, or SDL_VIDEODRIVER=dummy/offscreen) the
// window still exists as a headless record with its size, style and
// procedure, so the game and the tests run the same code.
//
// A window made with WS_CHILD lives inside another one and never gets an SDL
// window of its own (what it shows is drawn by its owner); it receives the
// messages sent and posted to it like any other. A window class may name a
// stock brush as its background: a shown or exposed window of that class is
// filled with it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Types.h"

struct SDL_Window;
struct SDL_Surface;

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using ATOM = WORD;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using HCURSOR = struct HCURSOR__*;
using HICON = struct HICON__*;
using HBRUSH = struct HBRUSH__*;
using HMENU = struct HMENU__*;
using HMONITOR = struct HMONITOR__*;
using HGDIOBJ = void*;
using LONG_PTR = intptr_t;

// Messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_INITMENU = 0x0116;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_MENUSELECT = 0x011F;
constexpr UINT WM_MENUCHAR = 0x0120;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_ENTERMENULOOP = 0x0211;
constexpr UINT WM_EXITMENULOOP = 0x0212;
constexpr UINT WM_POWERBROADCAST = 0x0218;
constexpr UINT WM_ENTERSIZEMOVE = 0x0231;
constexpr UINT WM_EXITSIZEMOVE = 0x0232;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;
constexpr WPARAM SIZE_MAXSHOW = 3;
constexpr WPARAM SIZE_MAXHIDE = 4;
constexpr WORD WA_INACTIVE = 0;
constexpr WORD WA_ACTIVE = 1;
constexpr WORD WA_CLICKACTIVE = 2;

constexpr WPARAM SC_SIZE = 0xF000;
constexpr WPARAM SC_MOVE = 0xF010;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_MAXIMIZE = 0xF030;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_KEYMENU = 0xF100;
constexpr WPARAM SC_RESTORE = 0xF120;
constexpr WPARAM SC_SCREENSAVE = 0xF140;
constexpr WPARAM SC_MONITORPOWER = 0xF170;

constexpr WPARAM PBT_APMQUERYSUSPEND = 0;
constexpr WPARAM PBT_APMRESUMESUSPEND = 7;
constexpr LRESULT HTCLIENT = 1;

// Styles, window-long indices and placement.
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_WNDPROC = -4;
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);
constexpr UINT CS_VREDRAW = 0x1;
constexpr UINT CS_HREDRAW = 0x2;
constexpr UINT CS_OWNDC = 0x20;

#define HWND_TOP (reinterpret_cast<HWND>(0))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-2)))
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;

constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;

// Common controls (accepted; the platform has nothing to register).
constexpr DWORD ICC_BAR_CLASSES = 0x4;
struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* controls);

inline WORD LOWORD(uintptr_t v) { return WORD(v & 0xFFFF); }
inline WORD HIWORD(uintptr_t v) { return WORD((v >> 16) & 0xFFFF); }
inline LPARAM MAKELPARAM(WORD lo, WORD hi) { return LPARAM(DWORD(lo) | (DWORD(hi) << 16)); }

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

struct MONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};

struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
// FALSE when no such class is registered or a window of it still exists.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
// Stock objects: only the black brush is known (null for the others).
constexpr int BLACK_BRUSH = 4;
HGDIOBJ GetStockObject(int object);
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL ShowWindow(HWND window, int command);
BOOL IsIconic(HWND window);
LONG GetWindowLongA(HWND window, int index);
LONG SetWindowLongA(HWND window, int index, LONG value);
// GWLP_WNDPROC: the window procedure (replacing it takes effect with the next
// message); the style indices as with the 32-bit calls.
LONG_PTR GetWindowLongPtrA(HWND window, int index);
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
BOOL SetWindowTextA(HWND window, LPCSTR text);
HMENU GetMenu(HWND window);
BOOL DestroyMenu(HMENU menu);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
int ShowCursor(BOOL show);
BOOL GetCursorPos(POINT* point);
HWND GetForegroundWindow();
// Raise the window and give it the keyboard focus (with a display); the
// previous active window, or null.
HWND SetActiveWindow(HWND window);
BOOL SetForegroundWindow(HWND window);
// Gives the window the keyboard focus (raising it); the previous focus window.
HWND SetFocus(HWND window);

// System metrics: the primary display's size, and whether the left and right
// mouse buttons are swapped (a left-handed mouse).
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_SWAPBUTTON = 23;
int GetSystemMetrics(int index);
// Test hook: the answer of GetSystemMetrics(SM_SWAPBUTTON).
void SetMouseButtonsSwappedForTesting(bool swapped);

HMONITOR MonitorFromWindow(HWND window, DWORD flags);
BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info);
// The monitor of display index n (0-based), null when there is no such display.
HMONITOR MonitorFromDisplayIndex(int display);

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Takes the next message (pumping SDL events first); false when none waits.
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove);
// Waits for the next message; returns 0 for WM_QUIT.
BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax);
// Waits, without taking it, until a message is in the queue (window events
// pumped as they come) or the time-out passes: WAIT_OBJECT_0 or
// WAIT_TIMEOUT (platform/threads/Sync.h). Call it from the thread that
// pumps the windows.
DWORD WaitForWindowMessage(DWORD milliseconds);
// Test hook: how many WaitForWindowMessage calls found the queue empty and
// waited, since the process started.
uint64_t WindowMessageWaitsForTesting();
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
// Puts the handlers of SIGINT and SIGTERM in place (the first message call
// does it too): from now on they ask the process to end as described above.
void InstallQuitSignalHandlers();
// How long, in milliseconds, a request to end the process has waited for a
// message loop to take it; -1 when none waits.
int64_t QuitRequestWaitingMs();

// The SDL window behind a handle; null for a headless window.
SDL_Window* GetSDLWindow(HWND window);
// True when windows are shown on a real display.
bool WindowsHaveDisplay();
// Why windows are not shown on a display although nobody asked for that:
// empty with a display, and when SDL_VIDEODRIVER asks for none ("dummy" or
// "offscreen"); otherwise what was looked for and not found, such as
// 'no display was found: DISPLAY ":5" cannot be opened'.
std::string WindowsMissingDisplay();

// A window's surface lent to a party that draws into its pixels between
// presents (the software device keeps its back buffer there while the
// window can show it as it is, so that a present copies nothing). SDL frees
// a window's surface when it is fetched again after the window changed size,
// and with the window; so while the surface is lent the window layer does
// not fetch it: the background is left to the next present, a painter (a
// video) is given the lent surface (SDL_UpdateWindowSurface refuses it once
// the window changed size, and the pixels stay the borrower's), and
// DestroyWindow calls giveBack first, which must end the loan. The borrower
// ends it before it fetches the surface itself. Lend only the surface that
// SDL_GetWindowSurface has just given; false when the window is unknown,
// being destroyed or lent already.
bool LendWindowSurface(SDL_Window* window, SDL_Surface* surface, void (*giveBack)(void* borrower), void* borrower);
void EndWindowSurfaceLoan(SDL_Window* window, void* borrower);
// The surface to paint a window through: the lent one while it is lent,
// else SDL_GetWindowSurface's.
SDL_Surface* WindowSurfaceToPaint(SDL_Window* window);

// While held, the windows keep the focus they have: the display server's
// focus changes reach neither the window procedures (no WM_ACTIVATE) nor
// DirectInput's devices. A run played from recorded input holds it, so that
// another window of the display, or the moment the server's focus events
// arrive, neither pauses the game nor drops its input.
void HoldWindowFocus(bool hold);
bool WindowFocusHeld();

// Test hook: the window becomes minimised (or restored) as if the user had
// done it: its state changes and WM_SIZE/WM_ACTIVATE messages are queued.
void SetWindowMinimizedForTesting(HWND window, bool minimized);
