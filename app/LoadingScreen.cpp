/*
 * Shows a page with a line of text while the game loads, redrawn by a thread of its own or, in
 * drawn-by-caller mode, by the calling thread in Start and SetText. Start readies the font, mutex,
 * page and render target before it creates the thread. SetText hands over text and progress under
 * the mutex, and the thread copies the text out before it draws a frame. Stop clears running,
 * wakes the thread and waits for its end before it deletes the page the thread draws.
 */
#include "app/LoadingScreen.h"

#include <algorithm>
#include <cstring>

#include "app/Application.h"
#include "foundation/Exception.h"
#include "foundation/GameClock.h"
#include "foundation/Report.h"
#include "platform/threads/Sync.h"
#include "platform/threads/Thread.h"
#include "platform/threads/Time.h"
#include "render/device/D3DFramework.h"
#include "render/device/SpriteDraw.h"
#include "render/fonts/D3D8FontW.h"
#include "scene/level/LevelGfx.h"

namespace {

constexpr HRESULT kOutOfVideoMemory = static_cast<HRESULT>(0x8876017Cu);

// Holds the mutex while in scope; a wait that times out holds nothing.
class MutexHold {
public:
    MutexHold(HANDLE mutex, DWORD wait) : _mutex(mutex)
    {
        const DWORD result = mutex ? WaitForSingleObject(mutex, wait) : WAIT_FAILED;
        // An abandoned mutex is owned by the waiter as well and has to be released; a null mutex
        // counts as not held.
        _held = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    }
    ~MutexHold()
    {
        if (_held)
            ReleaseMutex(_mutex);
    }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;
    bool Held() const { return _held; }

private:
    HANDLE _mutex;
    bool _held;
};

} // namespace

LoadingScreen::~LoadingScreen()
{
    // Stop returns early when nothing runs, so the page is deleted here as well. The mutex and the
    // event outlive Stop for use by a later Start and are closed here, after the thread has ended.
    Stop();
    delete page;
    page = nullptr;
    running = false;
    if (mutex)
        CloseHandle(mutex);
    mutex = nullptr;
    if (wake)
        CloseHandle(wake);
    wake = nullptr;
    threadId = DWORD(-1);
    progress = 0.0f;
    text[0] = 0;
    target = nullptr;
}

bool LoadingScreen::Start(const char* npPagePath)
{
    // A screen that still runs is stopped first, so that its thread never
    // draws a page that is gone.
    Stop();

    // 1. The font, looked up once and kept.
    if (!font) {
        Application::LoadFontW("Local\\fnt\\Nosferatu.bfi", "Local\\fnt\\Nosferatu.bmp");
        font = FindFontW(u"Nosferatu");
    }

    // 2. The mutex (an earlier Start's is used again).
    if (!mutex)
        mutex = CreateMutexA(nullptr, FALSE, nullptr);
    if (!mutex) {
        Report("ERROR crating loading mutex.", true);
        return false;
    }

    // 3. The page.
    delete page;
    page = new LevelGfx(npPagePath ? npPagePath : "");
    int width = 0, height = 0;
    if (page->GetRootSize(&width, &height)) {
        page->SetViewPos(0, 0);
        page->SetViewSize(width, height);
    }

    // The render target of the thread: without video memory for it (or a
    // device) the thread draws straight to the back buffer.
    target = nullptr;
    if (g_pD3DDevice) {
        try {
            target = new D3D8Wrapper::RenderTargetTexture(1024, 768, D3DFMT_A8R8G8B8);
        } catch (const Orvel::SystemError& e) {
            // Running out of video memory is passed over in silence, while other failures are
            // reported; either way loading goes on without a target.
            if (e.GetCode() != kOutOfVideoMemory)
                Report("WARNING: LoadingScreen: no render target; the page is drawn to the back buffer");
        } catch (const Orvel::Exception&) {
            Report("WARNING: LoadingScreen: no render target; the page is drawn to the back buffer");
        }
    }

    // 4. The thread, or one frame drawn here.
    progress = 0.0f;
    text[0] = 0;
    // Set before the thread is created, because ThreadProc leaves its loop as soon as it finds
    // running false.
    running = true;
    // Copied, so that SetDrawnByCaller takes effect at the next Start and not in a running screen.
    drawnByCaller = s_drawnByCaller;
    if (drawnByCaller) {
        page->Update();
        DrawFrame(text);
        return true;
    }
    if (!wake)
        wake = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The event is manual-reset and stays set after Stop; without the reset a second run would
    // draw with no pause between frames.
    if (wake)
        ResetEvent(wake);
    thread = CreateThread(nullptr, 0, &LoadingScreen::ThreadProc, this, 0, &threadId);
    if (!thread) {
        delete page;
        page = nullptr;
        running = false;
        target = nullptr;
        CloseHandle(mutex);
        mutex = nullptr;
        threadId = DWORD(-1);
        Report("ERROR creating loading thread.", true);
        return false;
    }
    return true;
}

void LoadingScreen::SetDrawnByCaller(bool on) { s_drawnByCaller = on; }

bool LoadingScreen::SetText(float newProgress, const char16_t* npText)
{
    if (!mutex || !running)
        return false;
    {
        MutexHold hold(mutex, INFINITE);
        progress = newProgress;
        // At most kTextSize - 1 characters are copied, which leaves room for the zero; a longer
        // text is cut and null gives an empty line.
        size_t n = 0;
        if (npText)
            while (n < size_t(kTextSize - 1) && npText[n])
                ++n;
        std::copy(npText, npText + n, text);
        text[n] = 0;
    }
    if (drawnByCaller)
        DrawFrame(text);
    return true;
}

void LoadingScreen::Stop()
{
    if (!running || !mutex)
        return;
    {
        MutexHold hold(mutex, INFINITE);
        running = false;
    }
    // Ends the thread's pause between frames early, so the wait below need not last out
    // kFramePause.
    if (wake)
        SetEvent(wake);
    if (thread) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        thread = nullptr;
        threadId = DWORD(-1);
    }
    drawnByCaller = false;
    delete page;
    page = nullptr;
    target = nullptr;
}

std::u16string LoadingScreen::GetText() const
{
    MutexHold hold(mutex, INFINITE);
    return text;
}

float LoadingScreen::GetProgress() const
{
    MutexHold hold(mutex, INFINITE);
    return progress;
}

DWORD LoadingScreen::ThreadProc(LPVOID npParameter)
{
    auto* self = static_cast<LoadingScreen*>(npParameter);
    if (!self || !self->mutex || !self->page)
        return 0;
    char16_t line[kTextSize];
    while (self->running) {
        // The text is read only while the mutex is held.
        line[0] = 0;
        {
            // If the mutex is not free within kMutexWait, this frame is drawn without text. The
            // page is updated and drawn after the mutex is given back, so SetText does not wait
            // for a frame.
            MutexHold hold(self->mutex, kMutexWait);
            if (hold.Held())
                std::memcpy(line, self->text, sizeof line);
        }
        // The game clock keeps advancing while the main thread loads.
        GameClock::Update();
        self->page->Update();
        self->DrawFrame(line);
        if (self->wake)
            WaitForSingleObject(self->wake, kFramePause);
        else
            Sleep(kFramePause);
    }
    return 1;
}

void LoadingScreen::DrawFrame(const char16_t* npText)
{
    if (target)
        BeginRenderToTexture(target);
    ClearBackBuffer(0);
    if (FAILED(BeginSceneD3D8())) {
        // No frame this time (a lost or minimised device); the back buffer
        // becomes the target again.
        if (target) {
            try {
                target->EndRender();
            } catch (const Orvel::Exception&) {
            }
        }
        return;
    }
    page->Display(true, true);
    if (npText[0] && font) {
        const Rect& view = page->viewRect;
        const int w = view.right - view.left, h = view.bottom - view.top;
        // The box is given in ninetieths of the view, multiplied before dividing to lose little to
        // rounding: a view of 800 x 600 gives left 186, top 400, right 524 and bottom 453.
        const Rect box{w * 21 / 90, h * 60 / 90, w * 59 / 90, h * 68 / 90};
        font->SetRenderStates();
        font->DrawTextToRect(box, kTextColour, npText, int(std::char_traits<char16_t>::length(npText)), 0);
        EndDrawSpritesD3D8();
    }
    if (target)
        DrawRenderTargetToBackBuffer(target, true);
    EndSceneD3D8();
    PresentBackBuffer();
}
