/*
 * Shows the latest video frame, either in a top-level window of its own or inside a rectangle of
 * the owner's window. The setters change the wanted state and call Update, which creates, moves or
 * destroys the top-level window to match. ShowFrame copies a frame under the frame mutex and posts
 * a message to a separate message window; the window procedure finds the object through a global
 * registry and paints from there.
 */
#include "platform/dshow/VideoWindow.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

constexpr const char* kClassName = "VideoRenderer";
// Posted to the message window: a frame waits to be painted.
constexpr UINT kPaintFrame = WM_USER + 1;

// The window procedure receives only a handle, so this map leads it back to the object. Handles
// missing from it get default handling, as during CreateWindowExA, before Remember has run.
std::mutex g_registryMutex;
std::map<HWND, VideoWindow*> g_registry;

void RegisterWindowClass(WNDPROC proc)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kClassName;
    // Runs for every VideoWindow; registering the same name again fails and leaves the first class
    // in place, so the result is not read.
    RegisterClassExA(&wc);
}

void Remember(HWND window, VideoWindow* owner)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    if (owner)
        g_registry[window] = owner;
    else
        g_registry.erase(window);
}

bool IsInputMessage(UINT message)
{
    return (message >= WM_KEYDOWN && message <= WM_SYSCHAR) || (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL);
}

// The largest rectangle of the picture's proportions centred in the area.
SDL_Rect FitInside(int areaWidth, int areaHeight, int width, int height)
{
    SDL_Rect r{0, 0, areaWidth, areaHeight};
    if (width <= 0 || height <= 0)
        return r;
    // Compares the proportions by cross-multiplying in 64 bits. A 640x480 picture in a 1920x1080
    // area gives 921600 > 691200, so the height is the limit: the width becomes 1440 and x becomes
    // 240.
    if (int64_t(areaWidth) * height > int64_t(areaHeight) * width)
        r.w = int(int64_t(areaHeight) * width / height);
    else
        r.h = int(int64_t(areaWidth) * height / width);
    r.x = (areaWidth - r.w) / 2;
    r.y = (areaHeight - r.h) / 2;
    return r;
}

} // namespace

VideoWindow::VideoWindow()
{
    RegisterWindowClass(&VideoWindow::Proc);
    _messages = CreateWindowExA(0, kClassName, "", WS_CHILD, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (_messages)
        Remember(_messages, this);
}

VideoWindow::~VideoWindow()
{
    for (HWND* window : {&_top, &_messages}) {
        if (!*window)
            continue;
        // Forgotten before it is destroyed, so the messages sent during destruction no longer
        // reach this object.
        Remember(*window, nullptr);
        DestroyWindow(*window);
        *window = nullptr;
    }
}

void VideoWindow::SetOwner(HWND owner)
{
    _owner = owner;
    Update();
}

void VideoWindow::SetStyle(DWORD style)
{
    _style = style;
    Update();
}

void VideoWindow::SetLeft(long left)
{
    // Moving keeps the size: edges 10 and 330 moved to left 50 become 50 and 370. SetWidth and
    // SetHeight instead hold the left or top edge still.
    const LONG width = _position.right - _position.left;
    _position.left = LONG(left);
    _position.right = LONG(left) + width;
    Update();
}

void VideoWindow::SetTop(long top)
{
    const LONG height = _position.bottom - _position.top;
    _position.top = LONG(top);
    _position.bottom = LONG(top) + height;
    Update();
}

void VideoWindow::SetWidth(long width)
{
    _position.right = _position.left + LONG(width);
    Update();
}

void VideoWindow::SetHeight(long height)
{
    _position.bottom = _position.top + LONG(height);
    Update();
}

void VideoWindow::SetFullScreen(bool on)
{
    _fullScreen = on;
    Update();
}

void VideoWindow::SetVisible(bool visible)
{
    _visible = visible;
    Update();
}

void VideoWindow::Foreground(bool focus)
{
    HWND target = _top ? _top : _owner;
    if (!target)
        return;
    SetForegroundWindow(target);
    if (focus)
        SetFocus(target);
}

void VideoWindow::Update()
{
    // A visible child-style picture outside full screen needs no window here; Paint draws it into
    // the owner's.
    const bool own = _visible && (_fullScreen || !(_style & WS_CHILD));
    if (!own) {
        if (_top) {
            Remember(_top, nullptr);
            DestroyWindow(_top);
            _top = nullptr;
        }
        return;
    }
    RECT r = _position;
    if (_fullScreen) {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        // If the monitor can't be queried, the normal position is kept.
        if (GetMonitorInfoA(MonitorFromWindow(_owner, MONITOR_DEFAULTTONEAREST), &info))
            r = info.rcMonitor;
    }
    // Styles are given only at creation, so switching full screen on or off means building the
    // window anew.
    if (_top && _topFullScreen != _fullScreen) {
        Remember(_top, nullptr);
        DestroyWindow(_top);
        _top = nullptr;
    }
    if (!_top) {
        // The window has no parent, so the child style is removed; visibility is added back in the
        // call below.
        const DWORD style = _fullScreen ? WS_POPUP : (_style & ~(WS_CHILD | WS_VISIBLE));
        const DWORD exStyle = _fullScreen ? (_exStyle | WS_EX_TOPMOST) : _exStyle;
        _top = CreateWindowExA(exStyle, kClassName, "Video", style | WS_VISIBLE, r.left, r.top,
                               std::max<LONG>(1, r.right - r.left), std::max<LONG>(1, r.bottom - r.top), nullptr,
                               nullptr, nullptr, nullptr);
        _topFullScreen = _fullScreen;
        if (!_top)
            return;
        Remember(_top, this);
        if (_fullScreen)
            SetForegroundWindow(_top);
    } else {
        SetWindowPos(_top, nullptr, r.left, r.top, std::max<LONG>(1, r.right - r.left),
                     std::max<LONG>(1, r.bottom - r.top), SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void VideoWindow::ShowFrame(const BYTE* pixels, int width, int height, bool topDown)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(_frameMutex);
        const size_t row = size_t(width) * 4;
        _frame.resize(row * size_t(height));
        if (topDown) {
            std::memcpy(_frame.data(), pixels, _frame.size());
        } else {
            // Bottom-up frames are turned over while copying: with 480 rows, row 0 comes from
            // source row 479.
            for (int y = 0; y < height; ++y)
                std::memcpy(_frame.data() + row * size_t(y), pixels + row * size_t(height - 1 - y), row);
        }
        _frameWidth = width;
        _frameHeight = height;
        // At most one paint message is outstanding. Frames that arrive before it is handled
        // overwrite the stored one, so a slow painter skips frames instead of building up a queue.
        post = !_paintPending;
        _paintPending = true;
    }
    ++_received;
    if (post && _messages)
        PostMessageA(_messages, kPaintFrame, 0, 0);
}

void VideoWindow::Paint()
{
    std::lock_guard<std::mutex> lock(_frameMutex);
    // Cleared even when nothing can be drawn, or later frames would not post a message.
    _paintPending = false;
    if (_frame.empty())
        return;
    ++_painted;
    SDL_Window* target = nullptr;
    SDL_Rect area{};
    bool fit = false;
    if (_top) {
        target = GetSDLWindow(_top);
        if (target)
            SDL_GetWindowSize(target, &area.w, &area.h);
        fit = _topFullScreen;
    } else if ((_style & WS_CHILD) && _owner) {
        target = GetSDLWindow(_owner);
        area = {_position.left, _position.top, _position.right - _position.left, _position.bottom - _position.top};
    }
    if (!target || area.w <= 0 || area.h <= 0)
        return;
    SDL_Surface* surface = WindowSurfaceToPaint(target);
    // The surface uses the frame's memory without copying it, so the frame mutex stays held until
    // the surface is freed.
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(_frame.data(), _frameWidth, _frameHeight, 32,
                                                              _frameWidth * 4, SDL_PIXELFORMAT_ARGB8888);
    if (surface && picture) {
        // Without this the unused fourth byte of each pixel would be blended as alpha.
        SDL_SetSurfaceBlendMode(picture, SDL_BLENDMODE_NONE);
        SDL_Rect destination = area;
        // Only full screen keeps the proportions, with black around the picture; otherwise it is
        // stretched over the whole area.
        if (fit) {
            SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
            destination = FitInside(area.w, area.h, _frameWidth, _frameHeight);
        }
        SDL_BlitScaled(picture, nullptr, surface, &destination);
        SDL_UpdateWindowSurface(target);
    }
    SDL_FreeSurface(picture);
}

LRESULT VideoWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    VideoWindow* self = nullptr;
    {
        // The lock ends before Handle runs, because a handler may create or destroy windows, which
        // takes this mutex again.
        std::lock_guard<std::mutex> lock(g_registryMutex);
        auto it = g_registry.find(window);
        if (it != g_registry.end())
            self = it->second;
    }
    return self ? self->Handle(window, message, wParam, lParam) : DefWindowProcA(window, message, wParam, lParam);
}

LRESULT VideoWindow::Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kPaintFrame || (message == WM_PAINT && window == _top)) {
        Paint();
        return 0;
    }
    // Input stops here whether or not a drain is set; without one it is dropped.
    if (IsInputMessage(message)) {
        if (_drain)
            PostMessageA(_drain, message, wParam, lParam);
        return 0;
    }
    // The low four bits of a system command are used by Windows itself and are masked off: 0xF063
    // still matches SC_CLOSE, 0xF060. Default handling would destroy the window, so closing is
    // left to the callback.
    if (message == WM_CLOSE || (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE)) {
        if (_onClose)
            _onClose();
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
