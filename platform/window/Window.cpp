// Windows over SDL2: see Window.h.
#include "platform/window/Window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/core/CodePage.h"
#include "platform/window/MessageBox.h"
#include "platform/threads/Sync.h"

#include <signal.h>
#include <unistd.h>

namespace {

// Implements the Win32 window and message calls over SDL2. Each window is a heap record whose
// address is its handle; one recursive mutex guards the records, the class list and the message
// queue. SDL events and pending quit signals become queued messages when a thread peeks or waits,
// and dispatching a message calls the procedure stored in the window's record. Without a display
// the same records, sizes and messages work with no SDL window behind them. Window procedures and
// surface give-back callbacks are called with the mutex released, so they can take locks of their
// own.
struct WindowRecord {
    // Null without a display, for a WS_CHILD window, or when SDL could not create the window;
    // users of this field test it and carry on with the record alone.
    SDL_Window* sdl = nullptr;
    std::string className;
    std::string title;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT windowRect{0, 0, 0, 0}; // screen coordinates, frame included
    // Never null: class registration refuses a null procedure and SetWindowLongPtrA refuses to
    // store 0, so SendMessageA calls it unchecked.
    WNDPROC proc = nullptr;
    HGDIOBJ background = nullptr;
    bool visible = false;
    bool minimized = false;
    // The surface lent out (LendWindowSurface), and to whom.
    SDL_Surface* lent = nullptr;
    // Called with borrower when the window is destroyed while its surface is still lent.
    void (*giveBack)(void*) = nullptr;
    void* borrower = nullptr;
    // Set once destruction has passed WM_DESTROY; from then on LendWindowSurface refuses, so no
    // new loan can begin while the lock is open for giveBack.
    bool destroying = false;
};

struct ClassRecord {
    std::string name;
    WNDPROC proc = nullptr; // null once unregistered
    HGDIOBJ background = nullptr;
};

// The stock black brush.
HGDIOBJ const kBlackBrush = reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(0x4B00 + BLACK_BRUSH));

// Recursive because the public calls use each other while holding it, for example SetWindowPos
// calling ShowWindow, which can call SetWindowMinimizedForTesting.
std::recursive_mutex g_mutex;
std::set<WindowRecord*> g_windows;
// One queue for all windows and threads, in order of arrival. Messages with a null window, such as
// WM_QUIT, belong to no window and survive any window's destruction.
std::deque<MSG> g_queue;
// Records are emptied when unregistered but not erased, so the positions of the later ones hold.
std::deque<ClassRecord> g_classes;
bool g_videoTried = false;
// True only when SDL video started with a driver that really shows something; the dummy and
// offscreen drivers leave it false although video is initialised.
bool g_display = false;
// Whether the last key-down was an auto-repeat. SDL's text event does not say so itself, so
// Translate keeps it here for the WM_CHAR messages that follow.
bool g_lastKeyRepeated = false;
int g_cursorCount = 0;
HCURSOR g_cursor = nullptr;
HWND g_active = nullptr;
bool g_swappedButtons = false;
// Atomic because HoldWindowFocus and WindowFocusHeld use it without taking g_mutex.
std::atomic<bool> g_focusHeld{false};

// Frame sizes of the decorated styles; the client area is the window
// rectangle minus these.
constexpr LONG kCaption = 24, kBorder = 4;

// Works out the frame thickness on each side from the style bits. A style with both caption and
// thick frame gives left 4, top 24 + 4 = 28, right 4, bottom 4; a popup has no frame whatever its
// other bits. All conversions between window and client coordinates go through here, so they agree
// with each other.
void FrameOf(DWORD style, LONG& left, LONG& top, LONG& right, LONG& bottom)
{
    left = top = right = bottom = 0;
    if (style & WS_POPUP)
        return;
    // WS_CAPTION is made of more than one bit in Win32, so the whole mask is compared; a style
    // with just one of them, such as a plain border, gets no caption height.
    if ((style & WS_CAPTION) == WS_CAPTION)
        top += kCaption;
    if (style & WS_THICKFRAME) {
        left += kBorder;
        right += kBorder;
        top += kBorder;
        bottom += kBorder;
    }
}

void InstallQuitSignals();

// Starts SDL video on the first call only; a failed start is not tried again. The result tells
// whether SDL video is running, which is also true for drivers that show nothing, so code that
// needs a real screen checks g_display. Call it with g_mutex held.
bool EnsureVideo()
{
    if (!g_videoTried) {
        g_videoTried = true;
        // Frames are drawn in software: a window's surface goes to the
        // display as it is rather than through an OpenGL texture, which
        // without a graphics card is a second software renderer (and its
        // start-up). SDL_FRAMEBUFFER_ACCELERATION in the environment still
        // decides.
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
        // Closing the last window is that window's close command (its
        // procedure decides), not a request to end the process; and the
        // interrupt and termination signals are ours, handled before SDL
        // would put handlers of its own in their place.
        SDL_SetHintWithPriority(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0", SDL_HINT_OVERRIDE);
        SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
        // Comes before SDL_InitSubSystem so that the process's own handlers are in place by the
        // time SDL starts.
        InstallQuitSignals();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            const char* driver = SDL_GetCurrentVideoDriver();
            g_display = driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
        }
    }
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

// Turns a handle into its record by looking the address up, without reading through it. A null,
// stale or foreign handle therefore gives null instead of a bad access. The record stays valid
// only while g_mutex is held, since DestroyWindow deletes it.
WindowRecord* Find(HWND window)
{
    auto* rec = reinterpret_cast<WindowRecord*>(window);
    return g_windows.count(rec) ? rec : nullptr;
}

WindowRecord* FindSdl(Uint32 id)
{
    for (WindowRecord* w : g_windows)
        if (w->sdl && SDL_GetWindowID(w->sdl) == id)
            return w;
    return nullptr;
}

// The null test matters: windows without a display have a null sdl, and a null argument would
// otherwise match the first of them.
WindowRecord* FindSdl(const SDL_Window* window)
{
    for (WindowRecord* w : g_windows)
        if (window && w->sdl == window)
            return w;
    return nullptr;
}

// The client size is the window rectangle minus the frame, never below zero. With caption and
// thick frame a 648 x 512 window has 648 - 8 = 640 by 512 - 32 = 480; one only 20 high gives 0
// rather than -12.
void ClientSize(const WindowRecord& w, LONG& cw, LONG& ch)
{
    LONG l, t, r, b;
    FrameOf(w.style, l, t, r, b);
    cw = std::max<LONG>(0, w.windowRect.right - w.windowRect.left - l - r);
    ch = std::max<LONG>(0, w.windowRect.bottom - w.windowRect.top - t - b);
}

// Appends a message to the queue; the caller must hold g_mutex. It does not check the window,
// which is PostMessageA's part. The time is 0 as long as SDL's timer subsystem is not running.
void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG m{};
    m.hwnd = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = SDL_WasInit(SDL_INIT_TIMER) ? SDL_GetTicks() : 0;
    g_queue.push_back(m);
}

// Fills a shown window that has a background brush (the only one is black).
void PaintBackground(WindowRecord& w)
{
    // A lent surface holds the borrower's pixels: its next present paints.
    if (!w.sdl || !w.visible || w.background != kBlackBrush || w.lent)
        return;
    SDL_Surface* surface = SDL_GetWindowSurface(w.sdl);
    if (!surface)
        return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_UpdateWindowSurface(w.sdl);
}

void ApplyStyleToSdl(WindowRecord& w)
{
    if (!w.sdl)
        return;
    SDL_SetWindowBordered(w.sdl, (w.style & WS_POPUP) ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowResizable(w.sdl, (w.style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
}

// SDL places and sizes the client area while the record holds the outer rectangle, so the frame is
// added to the position and taken off the size. SDL needs a size of at least 1, hence the lower
// bound for a client area that has shrunk to 0.
void ApplyRectToSdl(WindowRecord& w)
{
    if (!w.sdl)
        return;
    LONG l, t, r, b, cw, ch;
    FrameOf(w.style, l, t, r, b);
    ClientSize(w, cw, ch);
    SDL_SetWindowPosition(w.sdl, w.windowRect.left + l, w.windowRect.top + t);
    SDL_SetWindowSize(w.sdl, std::max<LONG>(1, cw), std::max<LONG>(1, ch));
}

// Maps an SDL key to its Win32 virtual key code, 0 for a key without one; Translate then drops the
// event. The ranges rely on both sides numbering their keys in sequence: SDLK_c gives 'A' + 2 =
// 'C', and keypad 3 gives 0x61 + 2 = 0x63. Keypad 0 is handled apart because SDL numbers it after
// keypad 9. Left and right Shift, Ctrl and Alt share one code each.
WPARAM VirtualKey(SDL_Keycode k)
{
    if (k >= SDLK_a && k <= SDLK_z)
        return WPARAM('A' + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9)
        return WPARAM(k);
    if (k >= SDLK_F1 && k <= SDLK_F12)
        return WPARAM(0x70 + (k - SDLK_F1));
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9)
        return WPARAM(0x61 + (k - SDLK_KP_1));
    switch (k) {
    case SDLK_KP_0: return 0x60;
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_TAB: return 0x09;
    case SDLK_RETURN: case SDLK_KP_ENTER: return 0x0D;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return 0x10;
    case SDLK_LCTRL: case SDLK_RCTRL: return 0x11;
    case SDLK_LALT: case SDLK_RALT: return 0x12;
    case SDLK_PAUSE: return 0x13;
    case SDLK_CAPSLOCK: return 0x14;
    case SDLK_ESCAPE: return 0x1B;
    case SDLK_SPACE: return 0x20;
    case SDLK_PAGEUP: return 0x21;
    case SDLK_PAGEDOWN: return 0x22;
    case SDLK_END: return 0x23;
    case SDLK_HOME: return 0x24;
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return 0x26;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return 0x28;
    case SDLK_PRINTSCREEN: return 0x2C;
    case SDLK_INSERT: return 0x2D;
    case SDLK_DELETE: return 0x2E;
    case SDLK_KP_MULTIPLY: return 0x6A;
    case SDLK_KP_PLUS: return 0x6B;
    case SDLK_KP_MINUS: return 0x6D;
    case SDLK_KP_PERIOD: return 0x6E;
    case SDLK_KP_DIVIDE: return 0x6F;
    case SDLK_SEMICOLON: return 0xBA;
    case SDLK_EQUALS: return 0xBB;
    case SDLK_COMMA: return 0xBC;
    case SDLK_MINUS: return 0xBD;
    case SDLK_PERIOD: return 0xBE;
    case SDLK_SLASH: return 0xBF;
    case SDLK_BACKQUOTE: return 0xC0;
    case SDLK_LEFTBRACKET: return 0xDB;
    case SDLK_BACKSLASH: return 0xDC;
    case SDLK_RIGHTBRACKET: return 0xDD;
    case SDLK_QUOTE: return 0xDE;
    default: return 0;
    }
}

// Builds the button bits that Win32 mouse messages carry in wParam. They show the state at the
// time of translation, so events translated in one go may carry the same bits.
WPARAM MouseButtons()
{
    const Uint32 b = SDL_GetMouseState(nullptr, nullptr);
    WPARAM w = 0;
    if (b & SDL_BUTTON(SDL_BUTTON_LEFT))
        w |= 0x1;
    if (b & SDL_BUTTON(SDL_BUTTON_RIGHT))
        w |= 0x2;
    if (b & SDL_BUTTON(SDL_BUTTON_MIDDLE))
        w |= 0x10;
    return w;
}

// The request to end the process is the thread's quit message, whatever
// the windows show: every message loop, a modal one too (a video, the
// search for a server), ends on it and leaves it for the loop around it. It
// is not a window's close command, which a window may take its own way (a
// video window skips the video and stays).
void PostQuitRequest()
{
    Post(nullptr, WM_QUIT, 0, 0);
}

// Turns one SDL event into queued messages and updates the record to match; it runs under g_mutex
// from PumpSdl. Events for windows that are not in g_windows, for instance those still waiting
// when their window was destroyed, are dropped.
void Translate(const SDL_Event& e)
{
    switch (e.type) {
    case SDL_WINDOWEVENT: {
        WindowRecord* w = FindSdl(e.window.windowID);
        if (!w)
            return;
        HWND h = reinterpret_cast<HWND>(w);
        switch (e.window.event) {
        // SDL reports the client size, so the frame is added back to keep the outer rectangle
        // right. With caption and thick frame at (100, 50), a client of 800 x 600 gives right 100
        // + 800 + 8 = 908 and bottom 50 + 600 + 32 = 682.
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            LONG l, t, r, b;
            FrameOf(w->style, l, t, r, b);
            w->windowRect.right = w->windowRect.left + e.window.data1 + l + r;
            w->windowRect.bottom = w->windowRect.top + e.window.data2 + t + b;
            Post(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(WORD(e.window.data1), WORD(e.window.data2)));
            Post(h, WM_EXITSIZEMOVE, 0, 0);
            break;
        }
        // The event gives the client area's corner, so the frame is subtracted for the outer one.
        // Width and height are read before the corner changes; otherwise the move would also
        // resize the window.
        case SDL_WINDOWEVENT_MOVED: {
            LONG l, t, r, b;
            FrameOf(w->style, l, t, r, b);
            const LONG width = w->windowRect.right - w->windowRect.left;
            const LONG height = w->windowRect.bottom - w->windowRect.top;
            w->windowRect.left = e.window.data1 - l;
            w->windowRect.top = e.window.data2 - t;
            w->windowRect.right = w->windowRect.left + width;
            w->windowRect.bottom = w->windowRect.top + height;
            Post(h, WM_MOVE, 0, MAKELPARAM(WORD(e.window.data1), WORD(e.window.data2)));
            break;
        }
        case SDL_WINDOWEVENT_MINIMIZED:
            w->minimized = true;
            Post(h, WM_SIZE, SIZE_MINIMIZED, 0);
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
        // Neither event carries a size, so WM_SIZE reports the one last stored in the record.
        case SDL_WINDOWEVENT_RESTORED: {
            w->minimized = false;
            LONG cw, ch;
            ClientSize(*w, cw, ch);
            Post(h, WM_SIZE, e.window.event == SDL_WINDOWEVENT_MAXIMIZED ? SIZE_MAXIMIZED : SIZE_RESTORED,
                 MAKELPARAM(WORD(cw), WORD(ch)));
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            // While focus is held, changes are dropped and not kept for later: releasing the hold
            // posts no activation message by itself.
            if (!g_focusHeld)
                Post(h, WM_ACTIVATE, WA_ACTIVE, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            if (!g_focusHeld)
                Post(h, WM_ACTIVATE, WA_INACTIVE, 0);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            // Painted here at once, so a window with the black brush is filled even if its
            // procedure ignores the WM_PAINT that follows.
            PaintBackground(*w);
            Post(h, WM_PAINT, 0, 0);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            // Goes in as the system menu's close command. A procedure that passes it to
            // DefWindowProcA gets WM_CLOSE next, and passing that on too destroys the window, so
            // the procedure can stop the close at either step.
            Post(h, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        default:
            break;
        }
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        WindowRecord* w = FindSdl(e.key.windowID);
        const WPARAM vk = VirtualKey(e.key.keysym.sym);
        if (!w || !vk)
            return;
        // Keys pressed with Alt go out as WM_SYSKEY messages; the Alt key itself (0x12) does not
        // count as being pressed with Alt and stays a plain key message.
        const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0 && vk != 0x12;
        // The Win32 key layout: repeat count 1 in the low word and the scan code in bits 16 to 23.
        // The code is SDL's own scancode, cut to 8 bits. Bit 30 below marks a key that was already
        // down.
        LPARAM lp = 1 | LPARAM(e.key.keysym.scancode & 0xFF) << 16;
        if (e.type == SDL_KEYDOWN) {
            g_lastKeyRepeated = e.key.repeat != 0;
            if (e.key.repeat)
                lp |= LPARAM(1) << 30;
            Post(reinterpret_cast<HWND>(w), alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, lp);
        } else {
            // A release has both top bits set: bit 30 for the key having been down, bit 31 for its
            // going up.
            lp |= LPARAM(3) << 30;
            Post(reinterpret_cast<HWND>(w), alt ? WM_SYSKEYUP : WM_KEYUP, vk, lp);
        }
        break;
    }
    case SDL_TEXTINPUT: {
        WindowRecord* w = FindSdl(e.text.windowID);
        if (!w)
            return;
        // One event can hold several characters; after conversion to the 8-bit code page each byte
        // becomes a WM_CHAR of its own. The unsigned loop variable keeps bytes from 0x80 up
        // positive in wParam.
        const std::string text = Utf8ToCodePage(e.text.text);
        for (unsigned char ch : text) {
            const LPARAM lp = g_lastKeyRepeated ? (2 | (LPARAM(1) << 30)) : 1;
            Post(reinterpret_cast<HWND>(w), WM_CHAR, WPARAM(ch), lp);
        }
        break;
    }
    case SDL_MOUSEMOTION: {
        WindowRecord* w = FindSdl(e.motion.windowID);
        if (w)
            Post(reinterpret_cast<HWND>(w), WM_MOUSEMOVE, MouseButtons(),
                 MAKELPARAM(WORD(e.motion.x), WORD(e.motion.y)));
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        WindowRecord* w = FindSdl(e.button.windowID);
        if (!w)
            return;
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        UINT msg = 0;
        if (e.button.button == SDL_BUTTON_LEFT)
            msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        else if (e.button.button == SDL_BUTTON_RIGHT)
            msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        // Other buttons, the middle one included, post no message of their own; the middle button
        // still shows in the bits from MouseButtons.
        if (msg)
            Post(reinterpret_cast<HWND>(w), msg, MouseButtons(), MAKELPARAM(WORD(e.button.x), WORD(e.button.y)));
        break;
    }
    case SDL_QUIT:
        PostQuitRequest();
        break;
    default:
        break;
    }
}

// SIGINT and SIGTERM ask the process to end in whatever state it is, even
// when it was started with them ignored or before any window exists: the
// handler only counts the request, and the message loop turns it into the
// same messages as SDL's quit event. A second request while the first one
// is still pending (the loop no longer runs) ends the process at once, unless
// it comes within a second of the first: wrappers such as timeout(1) pass one
// interrupt on to the process and again to its whole process group. A request
// the loop has not taken within kQuitGraceSeconds (its thread waits in a
// message box, for a connection or on a load) ends the process then.
constexpr unsigned kQuitGraceSeconds = 2;
// Signals received so far, against those the message loop has taken in g_quitSignalsSeen. A
// request is pending exactly while the two differ. Only the handler raises the first and only
// TakeQuitSignals sets the second.
std::atomic<int> g_quitSignals{0};
std::atomic<int> g_quitSignalsSeen{0};
// When the oldest pending request came; it has meaning only while the two counters differ.
std::atomic<int64_t> g_firstPendingQuitMs{0};
std::atomic<bool> g_quitSignalsInstalled{false};

int64_t MonotonicMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now); // async-signal-safe
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Runs as a signal handler, so it keeps to atomics and async-signal-safe calls: no lock, no
// allocation, no SDL. The message is posted later by TakeQuitSignals in ordinary code.
void OnQuitSignal(int)
{
    const int64_t now = MonotonicMs();
    // fetch_add returns the count before this signal. With 0 received and 0 taken the first signal
    // sees 0 == 0 and starts the grace period; a second one sees 1 against 0 and falls through to
    // the one-second test below.
    if (g_quitSignals.fetch_add(1) == g_quitSignalsSeen) {
        g_firstPendingQuitMs = now;
        alarm(kQuitGraceSeconds); // async-signal-safe
        return;
    }
    if (now - g_firstPendingQuitMs.load() >= 1000) {
        EndMessageBoxes();
        _exit(0);
    }
}

// The grace of a request is over: one the loop has not taken yet ends the
// process; a taken one is ending it in order already.
void OnQuitDeadline(int)
{
    if (g_quitSignals.load() != g_quitSignalsSeen.load()) {
        EndMessageBoxes();
        _exit(0);
    }
}

void InstallQuitSignals()
{
    // The exchange lets one caller install the handlers and turns later calls into no-ops, which
    // matters because every PeekMessageA comes through here.
    if (g_quitSignalsInstalled.exchange(true))
        return;
    struct sigaction action {};
    action.sa_handler = &OnQuitSignal;
    sigemptyset(&action.sa_mask);
    // Lets interrupted calls that can be restarted, such as read, go on after the handler instead
    // of failing with EINTR in code that does not expect it.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    struct sigaction deadline {};
    deadline.sa_handler = &OnQuitDeadline;
    sigemptyset(&deadline.sa_mask);
    deadline.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &deadline, nullptr);
}

// Posts a single WM_QUIT however many signals have come: with 3 received and 0 taken, the taken
// count becomes 3 and one message is queued. The count is read once, so a signal arriving
// meanwhile stays pending for the next call. Needs g_mutex, as it posts.
void TakeQuitSignals()
{
    const int count = g_quitSignals.load();
    if (count == g_quitSignalsSeen)
        return;
    g_quitSignalsSeen = count;
    PostQuitRequest();
}

void PumpSdl()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    SDL_Event e;
    while (SDL_PollEvent(&e))
        Translate(e);
}

// A null window accepts messages of all windows, and lo and hi both 0 accept all messages;
// otherwise the range includes both ends. WM_QUIT gets past this filter in PeekMessageA, not here.
bool Matches(const MSG& m, HWND window, UINT lo, UINT hi)
{
    if (window && m.hwnd != window)
        return false;
    if (lo == 0 && hi == 0)
        return true;
    return m.message >= lo && m.message <= hi;
}

} // namespace

void InstallQuitSignalHandlers()
{
    InstallQuitSignals();
}

// Returns -1 when no request is pending, otherwise its age in milliseconds, held at 0 or more so
// that it cannot be mistaken for -1. ShowInOwnProcess polls it while a message box is up and ends
// the program at 1000 ms, before the two-second alarm would.
int64_t QuitRequestWaitingMs()
{
    if (g_quitSignals.load() == g_quitSignalsSeen.load())
        return -1;
    return std::max<int64_t>(0, MonotonicMs() - g_firstPendingQuitMs.load());
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* controls) { return controls ? TRUE : FALSE; }

// Registering a live name again replaces its procedure and background instead of adding a second
// record, so a name matches one live class at most. Windows that exist already keep the values
// copied at their creation. Returns 0 if the class, its name or its procedure is null.
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass)
{
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc)
        return 0;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (ClassRecord& c : g_classes)
        if (c.proc && c.name == windowClass->lpszClassName) {
            c.proc = windowClass->lpfnWndProc;
            c.background = windowClass->hbrBackground;
            return ATOM(&c - &g_classes[0] + 1);
        }
    g_classes.push_back({windowClass->lpszClassName, windowClass->lpfnWndProc, windowClass->hbrBackground});
    return ATOM(g_classes.size());
}

// Refuses while a window of the class still exists, as well as for a null or unknown name. An
// unregistered class can be registered again under the same name and then gets a new record.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE)
{
    if (!className)
        return FALSE;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (ClassRecord& c : g_classes) {
        if (!c.proc || c.name != className)
            continue;
        for (const WindowRecord* w : g_windows)
            if (w->className == className)
                return FALSE;
        // The record stays (atoms are positions); it no longer matches.
        c.proc = nullptr;
        c.background = nullptr;
        c.name.clear();
        return TRUE;
    }
    return FALSE;
}

HGDIOBJ GetStockObject(int object) { return object == BLACK_BRUSH ? kBlackBrush : nullptr; }

// Grows a client rectangle to the window rectangle that holds it, the inverse of ClientSize. With
// caption and thick frame {0, 0, 640, 480} becomes {-4, -28, 644, 484}, which is 648 x 512
// outside. The menu flag has no effect.
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL)
{
    if (!rect)
        return FALSE;
    LONG l, t, r, b;
    FrameOf(style, l, t, r, b);
    rect->left -= l;
    rect->top -= t;
    rect->right += r;
    rect->bottom += b;
    return TRUE;
}

// Copies procedure and background from the class, so the window does not depend on the class
// record afterwards. It sends no messages during creation. An unknown or null class name gives
// null with the last error set. If SDL cannot create its window, the call still succeeds with a
// record that has no SDL window.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND, HMENU, HINSTANCE, LPVOID)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    WNDPROC proc = nullptr;
    HGDIOBJ background = nullptr;
    for (const ClassRecord& c : g_classes)
        if (className && c.proc && c.name == className) {
            proc = c.proc;
            background = c.background;
        }
    if (!proc) {
        SetLastError(1407); // no such window class
        return nullptr;
    }
    auto* w = new WindowRecord;
    w->className = className;
    w->title = title ? title : "";
    w->style = style;
    w->exStyle = exStyle;
    w->proc = proc;
    w->background = background;
    if (x == CW_USEDEFAULT)
        x = 0;
    if (y == CW_USEDEFAULT)
        y = 0;
    if (width == CW_USEDEFAULT)
        width = 640;
    if (height == CW_USEDEFAULT)
        height = 480;
    w->windowRect = {x, y, x + std::max(0, width), y + std::max(0, height)};
    EnsureVideo();
    // Child windows get no SDL window, since each of those would be a separate top-level window on
    // the desktop.
    if (g_display && !(style & WS_CHILD)) {
        LONG cw, ch, l, t, r, b;
        ClientSize(*w, cw, ch);
        FrameOf(style, l, t, r, b);
        // Starts hidden and is shown through ShowWindow below, so visibility, style bit and
        // background painting are handled in one place.
        Uint32 flags = SDL_WINDOW_HIDDEN;
        if (style & WS_THICKFRAME)
            flags |= SDL_WINDOW_RESIZABLE;
        if (style & WS_POPUP)
            flags |= SDL_WINDOW_BORDERLESS;
        w->sdl = SDL_CreateWindow(CodePageToUtf8(w->title).c_str(),
                                  x + l, y + t, std::max<LONG>(1, cw), std::max<LONG>(1, ch), flags);
    }
    // Must come before ShowWindow, which looks the handle up in this set and would otherwise find
    // no window.
    g_windows.insert(w);
    if (style & WS_VISIBLE)
        ShowWindow(reinterpret_cast<HWND>(w), SW_SHOW);
    return reinterpret_cast<HWND>(w);
}

// Runs in three steps, with the lock released between them: WM_DESTROY to the procedure, return of
// a lent surface, then removal. As other code can destroy the window in the gaps, each step looks
// it up again, and a window already gone by then counts as success. Returns FALSE only if the
// handle was unknown at the start.
BOOL DestroyWindow(HWND window)
{
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        WindowRecord* w = Find(window);
        if (!w)
            return FALSE;
        proc = w->proc;
    }
    if (proc)
        proc(window, WM_DESTROY, 0, 0);
    // The borrower of the surface gives it back (outside the lock: it takes
    // its own first, as it does when it lends).
    void (*giveBack)(void*) = nullptr;
    void* borrower = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        if (WindowRecord* w = Find(window)) {
            w->destroying = true;
            giveBack = w->lent ? w->giveBack : nullptr;
            borrower = w->borrower;
        }
    }
    if (giveBack)
        giveBack(borrower);
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    WindowRecord* w = Find(window);
    if (!w)
        return TRUE;
    w->lent = nullptr;
    // Follows the return of the surface, because SDL frees a window's own surface together with
    // the window.
    if (w->sdl)
        SDL_DestroyWindow(w->sdl);
    g_windows.erase(w);
    if (g_active == window)
        g_active = nullptr;
    // The handle is the record's address, and a later window may be allocated at the same one;
    // messages left behind would then reach the wrong window.
    std::erase_if(g_queue, [window](const MSG& m) { return m.hwnd == window; });
    delete w;
    return TRUE;
}

BOOL IsWindow(HWND window)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return Find(window) ? TRUE : FALSE;
}

// Returns whether the window was visible before the call, not whether the call worked. Commands
// without a case of their own simply show the window, and a minimised window still counts as
// visible.
BOOL ShowWindow(HWND window, int command)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    WindowRecord* w = Find(window);
    if (!w)
        return FALSE;
    const BOOL wasVisible = w->visible ? TRUE : FALSE;
    switch (command) {
    case SW_HIDE:
        w->visible = false;
        if (w->sdl)
            SDL_HideWindow(w->sdl);
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        w->visible = true;
        if (w->sdl)
            SDL_MinimizeWindow(w->sdl);
        else
            SetWindowMinimizedForTesting(window, true);
        break;
    case SW_RESTORE:
        if (w->sdl)
            SDL_RestoreWindow(w->sdl);
        else if (w->minimized)
            SetWindowMinimizedForTesting(window, false);
        [[fallthrough]];
    default:
        w->visible = true;
        if (w->sdl)
            SDL_ShowWindow(w->sdl);
        PaintBackground(*w);
        break;
    }
    // Keeps the WS_VISIBLE bit that GetWindowLongA reports in step with the real visibility.
    w->style = w->visible ? (w->style | WS_VISIBLE) : (w->style & ~WS_VISIBLE);
    return wasVisible;
}

BOOL IsIconic(HWND window)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    WindowRecord* w = Find(window);
    if (!w)
        return FALSE;
    // SDL's flag is asked first, as it can change before the matching event has been pumped into
    // the record.
    if (w->sdl && (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_MINIMIZED))
        return TRUE;
    return w->minimized ? TRUE : FALSE;
}

LONG GetWindowLongA(HWND window, int index)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    WindowRecord* w = Find(window);
    if (!w)
        return 0;
    if (index == GWL_STYLE)
        return LONG(w->style);
    if (index == GWL_EXSTYLE)
        return LONG(w->exStyle);
    return 0;
}

// Returns the old value, and 0 for an unknown window or index as well, so 0 alone does not show a
// failure. The window rectangle stays as it is: a style with another frame changes the client size
// that GetClientRect gives at once.
LONG SetWindowLongA(HWND window, int index, LONG value)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    WindowRecord* w = Find(window);
    if (!w)
        return 0;
    LONG old = 0;
    if (index == GWL_STYLE) {
        old = LONG(w->style);
        w->style = DWORD(value);
        ApplyStyleToSdl(*w);
        // The bit is already in the style here, so the separate visible field is what shows that
        // the window has yet to be shown.
        if ((w->style & WS_VISIBLE) && !w->visible)
            ShowWindow(window, SW_SHOW);
    } else if (index == GWL_EXSTYLE) {
        old = LONG(w->exStyle);
        w->exStyle = DWORD(value);
    }
    return old;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index)
{
    if (index != GWLP_WNDPROC)
        return GetWindowLongA(window, index);
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    WindowRecord* w = Find(window);
    return w ? reinterpret_cast<LONG_PTR>(w->proc) : 0;
}

// Only the window procedure is handled at full pointer width; other indexes go to SetWindowLongA
// and are cut to LONG. The old procedure is returned so that a subclassing one can pass messages
// on through CallWindowProcA.
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value)
{
    if (index != GWLP_WNDPROC)
        return SetWindowLongA(window, index, LONG(value));
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    WindowRecord* w = Find(window);
    if (!w || !value) {
        SetLastError(87); // ERROR_INVALID_PARAMETER
        return 0;
    }
    const LONG_PTR old = reinterpret_cast<LONG_PTR>(w->proc);
    w->proc = reinterpret_cast<WNDPROC>(value);
    return old;
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    WindowRecord* w = Find(window);
    if (!w || !rect)
        return FALSE;
    *rect = w->windowRect;
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    WindowRecord* w = Find(window);
    if (!w || !rect)
        return FALSE;
    LONG cw, ch;
    ClientSize(*w, cw, ch);
    *rect = {0, 0, cw, ch};
    return TRUE;
}

// Applies position and size separately, each skipped by its flag. Moving {100, 100, 740, 580} to
// (10, 20) without sizing gives {10, 20, 650, 500}: the corner moves and 640 x 480 stays. Negative
// sizes count as 0, and the insert-after window is ignored.
BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    WindowRecord* w = Find(window);
    if (!w)
        return FALSE;
    LONG oldW, oldH;
    ClientSize(*w, oldW, oldH);
    RECT r = w->windowRect;
    if (!(flags & SWP_NOMOVE)) {
        const LONG ww = r.right - r.left, wh = r.bottom - r.top;
        r = {x, y, x + ww, y + wh};
    }
    if (!(flags & SWP_NOSIZE)) {
        r.right = r.left + std::max(0, width);
        r.bottom = r.top + std::max(0, height);
    }
    w->windowRect = r;
    ApplyRectToSdl(*w);
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(window, SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(window, SW_HIDE);
    LONG cw, ch;
    ClientSize(*w, cw, ch);
    // Compares client sizes, so a plain move posts no WM_SIZE from here.
    if (cw != oldW || ch != oldH)
        Post(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(WORD(cw), WORD(ch)));
    return TRUE;
}

// Adds the corner of the client area to the point. For a window at (100, 50) with caption and
// thick frame, client point (0, 0) is (104, 78) on the screen; ScreenToClient takes the same
// offset off again.
BOOL ClientToScreen(HWND window, POINT* point)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    WindowRecord* w = Find(window);
    if (!w || !point)
        return FALSE;
    LONG l, t, r, b;
    FrameOf(w->style, l, t, r, b);
    point->x += w->windowRect.left + l;
    point->y += w->windowRect.top + t;
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    WindowRecord* w = Find(window);
    if (!w || !point)
        return FALSE;
    LONG l, t, r, b;
    FrameOf(w->style, l, t, r, b);
    point->x -= w->windowRect.left + l;
    point->y -= w->windowRect.top + t;
    return TRUE;
}

BOOL SetWindowTextA(HWND window, LPCSTR text)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    WindowRecord* w = Find(window);
    if (!w)
        return FALSE;
    w->title = text ? text : "";
    if (w->sdl)
        SDL_SetWindowTitle(w->sdl, CodePageToUtf8(w->title).c_str());
    return TRUE;
}

HMENU GetMenu(HWND) { return nullptr; }
BOOL DestroyMenu(HMENU menu) { return menu ? TRUE : FALSE; }

HCURSOR SetCursor(HCURSOR cursor)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    HCURSOR old = g_cursor;
    g_cursor = cursor;
    if (g_display)
        SDL_ShowCursor(cursor ? SDL_ENABLE : SDL_DISABLE);
    return old;
}

// Nothing is loaded: the handle is a fixed non-null token, enough for SetCursor, which only tells
// null (hide) from non-null (show).
HCURSOR LoadCursorA(HINSTANCE, LPCSTR) { return reinterpret_cast<HCURSOR>(static_cast<intptr_t>(1)); }
HICON LoadIconA(HINSTANCE, LPCSTR) { return reinterpret_cast<HICON>(static_cast<intptr_t>(1)); }

// Keeps a count as Win32 does, with the cursor shown from 0 up. After two hides it stands at -2,
// and two shows are needed before the cursor is back.
int ShowCursor(BOOL show)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_cursorCount += show ? 1 : -1;
    if (g_display)
        SDL_ShowCursor(g_cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return g_cursorCount;
}

BOOL GetCursorPos(POINT* point)
{
    if (!point)
        return FALSE;
    int x = 0, y = 0;
    if (g_display)
        SDL_GetGlobalMouseState(&x, &y);
    *point = {x, y};
    return TRUE;
}

// Prefers the window SDL reports as focused, then the one last made active, then the first in the
// set, which is ordered by address and not by age. Null comes back only when no window exists and
// none is active.
HWND GetForegroundWindow()
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    for (WindowRecord* w : g_windows)
        if (w->sdl && (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_INPUT_FOCUS))
            return reinterpret_cast<HWND>(w);
    if (g_active)
        return g_active;
    return g_windows.empty() ? nullptr : reinterpret_cast<HWND>(*g_windows.begin());
}

// Null means either an unknown window or that none was active before; SetForegroundWindow checks
// the handle itself to tell the two apart.
HWND SetActiveWindow(HWND window)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    WindowRecord* w = Find(window);
    if (!w)
        return nullptr;
    HWND previous = g_active;
    g_active = window;
    if (w->sdl)
        SDL_RaiseWindow(w->sdl);
    return previous;
}

BOOL SetForegroundWindow(HWND window)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (!Find(window))
        return FALSE;
    SetActiveWindow(window);
    return TRUE;
}

HWND SetFocus(HWND window) { return SetActiveWindow(window); }

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_SWAPBUTTON:
        return g_swappedButtons ? 1 : 0;
    // The screen size is that of display 0, taken from GetMonitorInfoA, so without video it is
    // 1024 x 768.
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (!GetMonitorInfoA(MonitorFromDisplayIndex(0), &info))
            return 0;
        return index == SM_CXSCREEN ? info.rcMonitor.right - info.rcMonitor.left
                                    : info.rcMonitor.bottom - info.rcMonitor.top;
    }
    default:
        return 0;
    }
}

void SetMouseButtonsSwappedForTesting(bool swapped) { g_swappedButtons = swapped; }

// A monitor handle is the display index plus one, so display 0 becomes 1 and null stays free for
// "no monitor"; GetMonitorInfoA subtracts the one again. At least one display is assumed, even
// without video or when SDL cannot count them.
HMONITOR MonitorFromDisplayIndex(int display)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    const int count = EnsureVideo() ? SDL_GetNumVideoDisplays() : 1;
    if (display < 0 || display >= std::max(1, count))
        return nullptr;
    return reinterpret_cast<HMONITOR>(static_cast<intptr_t>(display + 1));
}

HMONITOR MonitorFromWindow(HWND window, DWORD flags)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    WindowRecord* w = Find(window);
    int index = 0;
    if (w && w->sdl)
        index = std::max(0, SDL_GetWindowDisplayIndex(w->sdl));
    // Only an unknown window with this flag gives null. A known window without an SDL window falls
    // back to display 0, as does an unknown one under the other flags.
    if (!w && flags == MONITOR_DEFAULTTONULL)
        return nullptr;
    return MonitorFromDisplayIndex(index);
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info)
{
    if (!monitor || !info)
        return FALSE;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    const int index = int(reinterpret_cast<intptr_t>(monitor)) - 1;
    SDL_Rect bounds{0, 0, 1024, 768}, usable{0, 0, 1024, 768};
    // With video running the values come from SDL, and if the usable area cannot be had the full
    // bounds serve as the work area. Without video, display 0 alone exists, with the 1024 x 768
    // set above.
    if (EnsureVideo() && index < SDL_GetNumVideoDisplays()) {
        if (SDL_GetDisplayBounds(index, &bounds) != 0)
            return FALSE;
        if (SDL_GetDisplayUsableBounds(index, &usable) != 0)
            usable = bounds;
    } else if (index != 0) {
        return FALSE;
    }
    info->rcMonitor = {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
    info->rcWork = {usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
    info->dwFlags = index == 0 ? 1 : 0;
    return TRUE;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSCOMMAND:
        // Win32 keeps the low four bits of a system command for its own use, so they are masked
        // off before comparing.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            // Sent to the window's own procedure rather than handled here, so that the procedure
            // sees WM_CLOSE and can refuse it; only if it passes the message back here is the
            // window destroyed.
            SendMessageA(window, WM_CLOSE, 0, 0);
            return 0;
        case SC_MINIMIZE:
            ShowWindow(window, SW_MINIMIZE);
            return 0;
        case SC_RESTORE:
            ShowWindow(window, SW_RESTORE);
            return 0;
        default:
            return 0;
        }
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_GETMINMAXINFO:
        return 0;
    default:
        (void)lParam;
        return 0;
    }
}

LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return proc ? proc(window, message, wParam, lParam) : 0;
}

// Runs the procedure at once on the calling thread, past the queue. The procedure is copied under
// the lock and called after its release, so a long handler does not stop other threads from
// posting, and a window destroyed in the handler does no harm here. Returns 0 for an unknown
// window.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        WindowRecord* w = Find(window);
        if (!w)
            return 0;
        proc = w->proc;
    }
    return proc(window, message, wParam, lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (window && !Find(window))
        return FALSE;
    Post(window, message, wParam, lParam);
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Post(nullptr, WM_QUIT, WPARAM(exitCode), 0);
}

// Collects signals and SDL events into the queue, then returns the first message that fits the
// filter. Without PM_REMOVE the message stays and the next call finds it again. SDL is pumped with
// g_mutex held.
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    InstallQuitSignals();
    // Taken before SDL is pumped, so a quit request stands in the queue ahead of the events
    // collected in this same call.
    TakeQuitSignals();
    PumpSdl();
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
        // WM_QUIT passes whatever the window or range asked for, so a loop that filters for one
        // window still learns that it has to end.
        if (!Matches(*it, window, filterMin, filterMax) && it->message != WM_QUIT)
            continue;
        if (msg)
            *msg = *it;
        if (remove & PM_REMOVE)
            g_queue.erase(it);
        return TRUE;
    }
    return FALSE;
}

// Blocks by polling every 5 ms; the lock is free during each sleep, so other threads can post.
// Returns FALSE for WM_QUIT, which also has been removed from the queue by then.
BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax)
{
    MSG m{};
    while (!PeekMessageA(&m, window, filterMin, filterMax, PM_REMOVE))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (msg)
        *msg = m;
    return m.message == WM_QUIT ? FALSE : TRUE;
}

namespace {
std::atomic<uint64_t> g_messageWaits{0};
} // namespace

// Waits until any message is queued, without removing or filtering it, and returns WAIT_OBJECT_0
// or WAIT_TIMEOUT. The queue is checked before the clock, so 0 milliseconds still pumps once and
// reports what is there.
DWORD WaitForWindowMessage(DWORD milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    bool counted = false;
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> lock(g_mutex);
            InstallQuitSignals();
            TakeQuitSignals();
            PumpSdl();
            if (!g_queue.empty())
                return WAIT_OBJECT_0;
            // Counts a call once, and only if it found the queue empty at first; calls that return
            // straight away do not raise the number the tests read.
            if (!counted) {
                counted = true;
                ++g_messageWaits;
            }
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return WAIT_TIMEOUT;
        // Messages posted by other threads are seen within a slice.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        // The remaining time was rounded up, so the slice is 1 to 5 ms: 0.4 ms left gives 1.
        // Rounded down it would be 0, and the loop would spin until the deadline.
        const int slice = int(std::min<int64_t>(left.count(), 5));
        if (g_display)
            SDL_WaitEventTimeout(nullptr, slice); // wakes for a window event
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    }
}

uint64_t WindowMessageWaitsForTesting() { return g_messageWaits.load(); }

BOOL TranslateMessage(const MSG* msg)
{
    if (!msg || msg->message != WM_KEYDOWN)
        return FALSE;
    // Keys whose characters SDL does not report as text.
    const WPARAM vk = msg->wParam;
    // Backspace, Tab, Enter and Escape. Other characters already arrive as WM_CHAR from SDL's text
    // events in Translate; adding keys that SDL does report as text would deliver them twice.
    if (vk == 0x08 || vk == 0x09 || vk == 0x0D || vk == 0x1B) {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        Post(msg->hwnd, WM_CHAR, vk, msg->lParam);
        return TRUE;
    }
    return FALSE;
}

// Messages without a window, such as WM_QUIT, have no procedure to go to and give 0.
LRESULT DispatchMessageA(const MSG* msg)
{
    if (!msg || !msg->hwnd)
        return 0;
    return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

SDL_Window* GetSDLWindow(HWND window)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    WindowRecord* w = Find(window);
    return w ? w->sdl : nullptr;
}

// Records that a borrower draws into the window's surface, so that PaintBackground leaves it alone
// and WindowSurfaceToPaint hands out the same one. One loan at a time: it is refused while another
// runs, during destruction, for an unknown window, or without a surface or give-back function. The
// caller keeps ownership of borrower.
bool LendWindowSurface(SDL_Window* window, SDL_Surface* surface, void (*giveBack)(void*), void* borrower)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    WindowRecord* w = FindSdl(window);
    if (!w || w->destroying || w->lent || !surface || !giveBack)
        return false;
    w->lent = surface;
    w->giveBack = giveBack;
    w->borrower = borrower;
    return true;
}

void EndWindowSurfaceLoan(SDL_Window* window, void* borrower)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Only the borrower that holds the loan can end it; a late call from an earlier one leaves the
    // present loan untouched.
    if (WindowRecord* w = FindSdl(window); w && w->lent && w->borrower == borrower) {
        w->lent = nullptr;
        w->giveBack = nullptr;
        w->borrower = nullptr;
    }
}

// Gives the lent surface while a loan runs, otherwise SDL's own. An SDL window that has no record
// here is accepted as well and gets its SDL surface.
SDL_Surface* WindowSurfaceToPaint(SDL_Window* window)
{
    if (!window)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (const WindowRecord* w = FindSdl(window); w && w->lent)
        return w->lent;
    return SDL_GetWindowSurface(window);
}

void HoldWindowFocus(bool hold) { g_focusHeld = hold; }

bool WindowFocusHeld() { return g_focusHeld; }

bool WindowsHaveDisplay()
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    EnsureVideo();
    return g_display;
}

// Explains why nothing can be shown, as text for a message. It is empty when a display exists or
// when a driver that draws nowhere was asked for on purpose. With DISPLAY set to ":0" and no
// WAYLAND_DISPLAY it gives: no display was found: DISPLAY ":0" cannot be opened.
std::string WindowsMissingDisplay()
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    EnsureVideo();
    if (g_display)
        return std::string();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked && (std::strcmp(asked, "dummy") == 0 || std::strcmp(asked, "offscreen") == 0))
        return std::string();
    std::string text;
    // The driver is blamed only if video did not start.
    if (asked && *asked && !SDL_WasInit(SDL_INIT_VIDEO))
        text = std::string("the video driver \"") + asked + "\" of SDL_VIDEODRIVER cannot be started; ";
    text += "no display was found: ";
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (x11 && *x11)
        text += std::string("DISPLAY \"") + x11 + "\"";
    if (wayland && *wayland)
        text += std::string(x11 && *x11 ? " and " : "") + "WAYLAND_DISPLAY \"" + wayland + "\"";
    if ((x11 && *x11) || (wayland && *wayland))
        text += " cannot be opened";
    else
        text += "neither DISPLAY nor WAYLAND_DISPLAY is set";
    return text;
}

// Sets the state and posts the size and activation messages that go with it; ShowWindow uses it
// too for windows without an SDL window. A call that changes nothing posts nothing, so repeated
// calls do not pile up messages. It ignores a focus hold and posts WM_ACTIVATE in either case.
void SetWindowMinimizedForTesting(HWND window, bool minimized)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    WindowRecord* w = Find(window);
    if (!w || w->minimized == minimized)
        return;
    w->minimized = minimized;
    if (minimized) {
        Post(window, WM_SIZE, SIZE_MINIMIZED, 0);
        Post(window, WM_ACTIVATE, WA_INACTIVE, 0);
    } else {
        LONG cw, ch;
        ClientSize(*w, cw, ch);
        Post(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(WORD(cw), WORD(ch)));
        Post(window, WM_ACTIVATE, WA_ACTIVE, 0);
    }
}
