// The black window that covers the monitor while the game has left
// full-screen mode for a video. It is the video player's observer: hidden
// while the video plays, shown again when it stops or ends. Without a window
// (Create did nothing) it does nothing.
#pragma once

#include "media/DirectShowPlayer/DirectShowPlayer.h"

class BlankGdiWindow : public Orvel::DirectShowPlayer::Observer
{
public:
    BlankGdiWindow() = default;
    // Destroys the window and unregisters its class.
    ~BlankGdiWindow();
    BlankGdiWindow(const BlankGdiWindow&) = delete;
    BlankGdiWindow& operator=(const BlankGdiWindow&) = delete;

    // A topmost borderless black window of the screen's size at (x, y), of
    // the program's instance, the system cursor hidden. Nothing when the
    // window class cannot be registered.
    void Create(HINSTANCE instance, int x, int y);
    HWND GetWindow() const { return _window; }

    void OnPlaybackStarted() override;
    void OnPlaybackStopped() override;
    void OnPlaybackComplete() override;

private:
    HWND _window = nullptr;
    HINSTANCE _instance = nullptr;
};
