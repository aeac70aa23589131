// The loading screen: while the main thread loads a level or a saved game,
// a thread of its own keeps the screen alive. About every 60 ms it advances
// the game clock, updates and draws a loading page (a scene file), draws a
// line of text over it in the "Nosferatu" bitmap font and presents the frame.
//
// Idle -> Start -> running -> Stop -> idle. The mutex guards the text, the
// progress and the running flag; the drawing thread reads the text only while
// it holds it. Between its frames the thread waits on an event that Stop
// sets, so that the game does not wait out the pause once its loading is
// done. The render target the thread draws into is made and freed by
// the main thread (in Start and Stop), because the device objects' registry
// belongs to the main thread.
//
// In a run played from recorded input the page is drawn by the calling
// thread instead (SetDrawnByCaller): Start draws it once, SetText once more
// with its text, and no thread runs beside the loading. A second thread's
// frames would fall at moments of the wall clock between the main thread's
// steps: they move the game clock, update the page's animations (which draw
// from the game's random generator) and set the render states, so the run's
// state after a pass would depend on the machine's speed and load.
#pragma once

#include <atomic>
#include <string>

#include "foundation/Ptr.h"
#include "platform/core/Types.h"
#include "render/device/D3D8Wrapper.h"
#include "ui/pages/LoadingPage.h"

class D3D8FontW;
class LevelGfx;

class LoadingScreen final : public LoadingPage {
public:
    static constexpr int kTextSize = 1024; // at most 1023 characters and the terminator
    static constexpr DWORD kTextColour = 0xFFE4C38Fu;
    static constexpr DWORD kFramePause = 60; // ms between frames
    static constexpr DWORD kMutexWait = 50;  // ms a frame waits for the text

    LoadingScreen() = default;
    // Stops the thread first when it still runs.
    ~LoadingScreen() override;
    LoadingScreen(const LoadingScreen&) = delete;
    LoadingScreen& operator=(const LoadingScreen&) = delete;

    // Starts drawing the page of the scene file (a running screen is stopped
    // first); false, with the reason reported, when the mutex or the thread
    // cannot be made.
    bool Start(const char* npPagePath) override;
    // Stores the progress and the text (null: empty; longer than 1023
    // characters: its first 1023); false while the screen does not run.
    bool SetText(float progress, const char16_t* npText) override;
    // Ends the drawing thread and frees the page; nothing unless it runs.
    void Stop() override;

    bool IsRunning() const override { return running.load(); }

    // From the next Start on: the page is drawn by the thread that starts
    // the screen and sets its text, not by a thread of its own.
    static void SetDrawnByCaller(bool on);
    // The text and progress (read under the mutex).
    std::u16string GetText() const override;
    float GetProgress() const override;

private:
    static DWORD ThreadProc(LPVOID npParameter);
    void DrawFrame(const char16_t* npText);

    float progress = 0.0f;
    char16_t text[kTextSize] = {};
    LevelGfx* page = nullptr;
    std::atomic<bool> running{false};
    HANDLE mutex = nullptr;
    HANDLE wake = nullptr; // set by Stop: the thread's pause ends at once
    HANDLE thread = nullptr;
    DWORD threadId = DWORD(-1);
    D3D8FontW* font = nullptr;
    Ptr<D3D8Wrapper::RenderTargetTexture> target;
    bool drawnByCaller = false; // this run of the screen has no thread

    static inline std::atomic<bool> s_drawnByCaller{false};
};
