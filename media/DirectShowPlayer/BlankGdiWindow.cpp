/*
 * Registers a window class, opens one maximised window of it over the screen, and switches its
 * visibility from the playback callbacks. A null window handle turns the callbacks and the
 * destructor into no-ops, so they may run whether or not Create succeeded.
 */
#include "media/DirectShowPlayer/BlankGdiWindow.h"

namespace {

constexpr const char* kClassName = "BlankGdi";

} // namespace

BlankGdiWindow::~BlankGdiWindow()
{
    if (!_window)
        return;
    // The window goes first, since Windows refuses to unregister a class that still has windows.
    DestroyWindow(_window);
    UnregisterClassA(kClassName, _instance);
    _window = nullptr;
}

void BlankGdiWindow::Create(HINSTANCE instance, int x, int y)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = instance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kClassName;
    if (!RegisterClassExA(&wc))
        return;
    _window = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kClassName, "Tarrowmere",
                              WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_MAXIMIZE, x, y,
                              GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                              instance, nullptr);
    if (!_window)
        return;
    // Kept only once the window exists; the destructor needs the same instance to unregister the
    // class.
    _instance = instance;
    SetWindowPos(_window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ShowWindow(_window, SW_SHOWMAXIMIZED);
    ShowCursor(FALSE);
    SetForegroundWindow(_window);
}

void BlankGdiWindow::OnPlaybackStarted()
{
    if (_window)
        ShowWindow(_window, SW_HIDE);
}

void BlankGdiWindow::OnPlaybackStopped()
{
    if (_window)
        ShowWindow(_window, SW_SHOWMAXIMIZED);
}

void BlankGdiWindow::OnPlaybackComplete()
{
    if (_window)
        ShowWindow(_window, SW_SHOWMAXIMIZED);
}
