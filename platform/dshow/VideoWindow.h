// The window a video renderer shows its frames in.
//
// A child video window (WS_CHILD in its style) is drawn into its owner's
// client area at its position, scaled to its size. Otherwise, once shown, it
// is a window of its own: at its position, or in full-screen mode a topmost
// borderless window over the owner's monitor with the picture scaled to fit
// (black bars keep the picture's proportions). Keyboard and mouse messages
// that reach it are posted on to the message drain; closing it calls the
// close handler (the renderer reports a user abort).
//
// Frames may come from any thread: the newest is kept and a message to the
// window's own message window asks the thread that pumps the messages (the
// main thread) to paint it. Everything else runs on that thread.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/window/Window.h"

class VideoWindow {
public:
    // The default style of a new video window.
    static constexpr DWORD kDefaultStyle = WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

    VideoWindow();
    ~VideoWindow();
    VideoWindow(const VideoWindow&) = delete;
    VideoWindow& operator=(const VideoWindow&) = delete;

    void SetOwner(HWND owner);
    HWND Owner() const { return _owner; }
    void SetDrain(HWND drain) { _drain = drain; }
    HWND Drain() const { return _drain; }
    void SetStyle(DWORD style);
    DWORD Style() const { return _style; }
    void SetExStyle(DWORD style) { _exStyle = style; }
    DWORD ExStyle() const { return _exStyle; }
    void SetLeft(long left);
    void SetTop(long top);
    void SetWidth(long width);
    void SetHeight(long height);
    RECT Position() const { return _position; }
    void SetFullScreen(bool on);
    bool FullScreen() const { return _fullScreen; }
    // Shown while the graph is active (paused or running).
    void SetVisible(bool visible);
    // Raises the window, or the owner of a child window; with focus the
    // keyboard goes there too.
    void Foreground(bool focus);
    void SetCloseHandler(std::function<void()> handler) { _onClose = std::move(handler); }

    // Any thread: a frame of 32-bit pixels (blue, green, red, unused).
    void ShowFrame(const BYTE* pixels, int width, int height, bool topDown);
    // Frames handed in and frames painted so far.
    int FramesReceived() const { return _received.load(); }
    int FramesPainted() const { return _painted.load(); }
    // The window of its own (null while it has none).
    HWND OwnWindow() const { return _top; }

private:
    static LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Paint();
    // Makes, moves or drops the window of its own to match the settings.
    void Update();

    HWND _messages = nullptr; // posted paint requests arrive here
    HWND _top = nullptr;
    bool _topFullScreen = false;
    HWND _owner = nullptr;
    HWND _drain = nullptr;
    DWORD _style = kDefaultStyle;
    DWORD _exStyle = 0;
    RECT _position{0, 0, 320, 240};
    bool _fullScreen = false;
    bool _visible = false;
    std::function<void()> _onClose;

    std::mutex _frameMutex;
    std::vector<BYTE> _frame;
    int _frameWidth = 0, _frameHeight = 0;
    bool _paintPending = false;
    std::atomic<int> _received{0};
    std::atomic<int> _painted{0};
};
