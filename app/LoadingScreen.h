// The loading screen: a thread that keeps drawing a loading page while the
// main thread loads a level or a saved game.
#pragma once

class LoadingScreen {
public:
    LoadingScreen() = default;
    ~LoadingScreen() = default;
    LoadingScreen(const LoadingScreen&) = delete;
    LoadingScreen& operator=(const LoadingScreen&) = delete;

    // Ends the drawing thread; nothing unless it runs.
    void Stop();
};
