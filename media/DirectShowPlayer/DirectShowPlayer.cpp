/*
 * Plays one video at a time by building a DirectShow filter graph, tying it to the caller's window
 * and running a message loop until playback ends. Play drives the whole sequence: claim the
 * process-wide slot, create the graph, hook the window procedure, render the file or data source,
 * place the video, run, wait and undo. The hooked procedure and the graph's events end the wait by
 * clearing _playing. Failures are thrown as exceptions carrying a short tag, and the graph
 * interfaces stay with the player until Release.
 */
#include "media/DirectShowPlayer/DirectShowPlayer.h"

#include <cassert>

#include "foundation/Exception.h"
#include "media/DirectShowPlayer/DataSourceFilter.h"
#include "media/DirectShowPlayer/WMFDemuxFilter.h"
#include "platform/core/Process.h"
#include "platform/dshow/GraphBuilder.h"

namespace Orvel {

namespace {

constexpr WPARAM kSpaceKey = 0x20;
constexpr long kChildStyles = long(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
constexpr long kTopLevelStyles = long(WS_POPUP | WS_OVERLAPPEDWINDOW);
constexpr long kFullScreenExStyles = long(WS_EX_TOPMOST | WS_EX_TOOLWINDOW);

[[noreturn]] void Fail(const char* npTag) { throw InternalError(npTag); }

// The cast to unsigned makes %x print the plain bit pattern: E_FAIL from Run gives
// "orvel-dsp-run(80004005)".
[[noreturn]] void Fail(const char* npFormat, HRESULT hr)
{
    throw InternalError(StringBase::Format(npFormat, static_cast<unsigned>(hr)));
}

// S_FALSE is an ordinary answer to some calls, such as CoInitializeEx when COM is already
// initialised on the thread, or Run while the graph is still changing state.
bool IsSuccessOrFalse(HRESULT hr) { return hr == S_OK || hr == S_FALSE; }

// Takes the pointer by reference so that the member itself becomes null; Init and Release count
// the non-null members to tell what exists.
template <class T>
void ReleaseInterface(T*& npInterface)
{
    if (npInterface) {
        npInterface->Release();
        npInterface = nullptr;
    }
}

} // namespace

// PlayerWindowProc is static and gets no object from Windows, so it finds the player here. A
// non-null value also marks a Play in progress and makes another one fail.
std::atomic<DirectShowPlayer*> DirectShowPlayer::s_playingPlayer{nullptr};

DirectShowPlayer::DirectShowPlayer() = default;

DirectShowPlayer::~DirectShowPlayer()
{
    // Release can throw, and an exception leaving a destructor would end the program.
    try {
        Release();
    } catch (const Exception&) {
        assert(0);
    }
}

void DirectShowPlayer::PlayFile(const char16_t* npFileName, HWND window, RECT rect, bool fullScreen,
                                Observer* npObserver)
{
    Play(npFileName, nullptr, window, rect, fullScreen, npObserver);
}

void DirectShowPlayer::PlayDataSource(DataSource* npSource, HWND window, RECT rect, bool fullScreen,
                                      Observer* npObserver)
{
    Play(nullptr, npSource, window, rect, fullScreen, npObserver);
}

// ---------------------------------------------------------------- graph

void DirectShowPlayer::Init()
{
    // The four interfaces exist together or not at all. A count of 1 to 3 is a broken state; 4
    // means an earlier call made them, and they are reused without initialising COM again.
    const int present = (_graphBuilder != nullptr) + (_mediaControl != nullptr) + (_mediaEvent != nullptr) +
                        (_videoWindow != nullptr);
    if (present != 0 && present != 4)
        Fail("orvel-dsp-init");
    if (present == 4)
        return;
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (!IsSuccessOrFalse(hr))
        Fail("orvel-dsp-coinit(%x)", hr);
    hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                          reinterpret_cast<void**>(&_graphBuilder));
    if (FAILED(hr)) {
        _graphBuilder = nullptr;
        CoUninitialize();
        Fail("orvel-dsp-coinit(%x)", hr);
    }
    hr = _graphBuilder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&_mediaControl));
    if (SUCCEEDED(hr))
        hr = _graphBuilder->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&_mediaEvent));
    if (SUCCEEDED(hr))
        hr = _graphBuilder->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&_videoWindow));
    // Brings the count back to 0 and balances CoInitializeEx, so a later Init can start afresh.
    if (FAILED(hr)) {
        ReleaseInterface(_videoWindow);
        ReleaseInterface(_mediaEvent);
        ReleaseInterface(_mediaControl);
        ReleaseInterface(_graphBuilder);
        CoUninitialize();
        Fail("orvel-dsp-coinit(%x)", hr);
    }
}

void DirectShowPlayer::Release()
{
    ReleaseFilters();
    const int present = (_graphBuilder != nullptr) + (_mediaControl != nullptr) + (_mediaEvent != nullptr) +
                        (_videoWindow != nullptr);
    if (present != 0 && present != 4)
        Fail("orvel-dsp-rel");
    if (present == 0)
        return;
    // The interfaces go before CoUninitialize, which may unload the libraries that implement them.
    // It balances the one CoInitializeEx of the Init that built the graph; a second Release finds
    // a count of 0 and returns above.
    ReleaseInterface(_videoWindow);
    ReleaseInterface(_mediaEvent);
    ReleaseInterface(_mediaControl);
    ReleaseInterface(_graphBuilder);
    CoUninitialize();
}

void DirectShowPlayer::SetMediaFile(const char16_t* npFileName)
{
    if (!npFileName || !_graphBuilder)
        Fail("orvel-dsp-smf-param");
    const HRESULT hr = _graphBuilder->RenderFile(npFileName, nullptr);
    if (FAILED(hr))
        Fail("orvel-dsp-smf-rf(%x)", hr);
}

void DirectShowPlayer::InitFilters(DataSource* npSource)
{
    assert(npSource != 0);
    ReleaseFilters();
    HRESULT hr = S_OK;
    _sourceFilter = new DataSourceFilter(npSource, &hr);
    if (FAILED(hr)) {
        delete _sourceFilter;
        _sourceFilter = nullptr;
        Fail("orvel-dsp-if-assf-ctor(%x)", hr);
    }
    // From here the player holds a reference of its own, which ReleaseFilters gives up. Before
    // this point a failed construction is undone with a plain delete.
    static_cast<IBaseFilter*>(_sourceFilter)->AddRef();
    hr = S_OK;
    _demux = new WMFDemuxFilter(nullptr, &hr);
    if (FAILED(hr)) {
        delete _demux;
        _demux = nullptr;
        ReleaseFilters();
        Fail("orvel-dsp-if-wdf-ctor(%x)", hr);
    }
    static_cast<IBaseFilter*>(_demux)->AddRef();
}

void DirectShowPlayer::ReleaseFilters()
{
    if (_sourceFilter) {
        static_cast<IBaseFilter*>(_sourceFilter)->Release();
        _sourceFilter = nullptr;
    }
    if (_demux) {
        static_cast<IBaseFilter*>(_demux)->Release();
        _demux = nullptr;
    }
}

void DirectShowPlayer::SetMediaDataSource(DataSource* npSource)
{
    if (!npSource || !_graphBuilder)
        Fail("orvel-dsp-smds-param");
    InitFilters(npSource);
    HRESULT hr = _graphBuilder->AddFilter(_sourceFilter, nullptr);
    if (FAILED(hr))
        Fail("orvel-dsp-smds-af(%x)", hr);
    hr = _graphBuilder->AddFilter(_demux, nullptr);
    if (FAILED(hr))
        Fail("orvel-dsp-smb-af-2(%x)", hr);
    IPin* output = nullptr;
    IPin* input = nullptr;
    _sourceFilter->EnumPin(0, &output);
    _demux->EnumPin(0, &input);
    // A pin that could not be had counts as a failed connection. The pin references taken for this
    // call are dropped before the result is tested, so a throw does not leak them.
    hr = output && input ? _graphBuilder->Connect(output, input) : E_UNEXPECTED;
    if (output)
        output->Release();
    if (input)
        input->Release();
    if (FAILED(hr))
        Fail("orvel-dsp-smb-cnct(%x)", hr);
    // The connection opened the reader: one output pin per stream now.
    const int pins = _demux->GetPinCount();
    // Pin 0 is the input connected above, so the outputs start at 1: a count of 3 renders pins 1
    // and 2. One stream that cannot be rendered fails the whole load.
    for (int i = 1; i < pins; ++i) {
        IPin* pin = nullptr;
        hr = _demux->EnumPin(ULONG(i), &pin);
        if (hr == S_OK && pin) {
            hr = _graphBuilder->Render(pin);
            pin->Release();
        } else {
            hr = E_UNEXPECTED;
        }
        if (FAILED(hr))
            Fail("orvel-dsp-smb-r(%x)", hr);
    }
}

// ---------------------------------------------------------------- window

void DirectShowPlayer::SetRect(RECT rect)
{
    if (!_videoWindow)
        Fail("orvel-dsp-sr-no-vw");
    if (rect.left >= rect.right || rect.top >= rect.bottom)
        Fail("orvel-dsp-sr-inv-rect");
    HRESULT hr = _videoWindow->put_Left(rect.left);
    if (hr != S_OK)
        Fail("orvel-dsp-sr-lft(%x)", hr);
    hr = _videoWindow->put_Top(rect.top);
    if (hr != S_OK)
        Fail("orvel-dsp-sr-tp(%x)", hr);
    // The video window takes a size, not the far edges: left 100 and right 740 give a width of
    // 640.
    hr = _videoWindow->put_Width(rect.right - rect.left);
    if (hr != S_OK)
        Fail("orvel-dsp-sr-w(%x)", hr);
    hr = _videoWindow->put_Height(rect.bottom - rect.top);
    if (hr != S_OK)
        Fail("orvel-dsp-sr-h(%x)", hr);
}

void DirectShowPlayer::SetMessageDrain(HWND window)
{
    if (!_videoWindow)
        Fail("orvel-dsp-smd-no-vw");
    const HRESULT hr = _videoWindow->put_MessageDrain(reinterpret_cast<OAHWND>(window));
    if (FAILED(hr))
        Fail("orvel-dsp-smd(%x)", hr);
}

void DirectShowPlayer::SetNotifyWindow(HWND window)
{
    if (!_mediaEvent)
        Fail("orvel-dsp-snw-no-ev");
    const HRESULT hr = _mediaEvent->SetNotifyWindow(reinterpret_cast<OAHWND>(window), kGraphNotify, 0);
    if (FAILED(hr))
        Fail("orvel-dsp-snw(%x)", hr);
}

void DirectShowPlayer::AdjustWindowStyle(long add, long remove)
{
    if (!_videoWindow)
        Fail("orvel-dsp-aws-no-vw");
    long style = 0;
    HRESULT hr = _videoWindow->get_WindowStyle(&style);
    if (FAILED(hr))
        Fail("orvel-dsp-aws-gws(%x)", hr);
    // Clears first and sets last, so a bit in both masks ends up set and bits in neither are kept.
    hr = _videoWindow->put_WindowStyle((style & ~remove) | add);
    if (FAILED(hr))
        Fail("orvel-dsp-aws-sws(%x)", hr);
}

void DirectShowPlayer::AdjustWindowStyleEx(long add, long remove)
{
    if (!_videoWindow)
        Fail("orvel-dsp-awsx-no-vw");
    long style = 0;
    HRESULT hr = _videoWindow->get_WindowStyleEx(&style);
    if (FAILED(hr))
        Fail("orvel-dsp-awsx-gwsx(%x)", hr);
    hr = _videoWindow->put_WindowStyleEx((style & ~remove) | add);
    if (FAILED(hr))
        Fail("orvel-dsp-awsx-pwsx(%x)", hr);
}

void DirectShowPlayer::SetParentWindow(HWND window, bool child)
{
    if (!_videoWindow)
        Fail("orvel-dsp-spw-no-init");
    // WS_CHILD and WS_POPUP exclude each other, so the top-level styles are removed in the same
    // step, before the owner is set.
    if (child)
        AdjustWindowStyle(kChildStyles, kTopLevelStyles);
    HRESULT hr = _videoWindow->put_Owner(reinterpret_cast<OAHWND>(window));
    if (FAILED(hr))
        Fail("orvel-dsp-spw-ownr(%x)", hr);
    if (child) {
        hr = _videoWindow->SetWindowForeground(OATRUE);
        if (!IsSuccessOrFalse(hr))
            Fail("orvel-dsp-spw-swf(%x)", hr);
    }
}

void DirectShowPlayer::SetFullScreen(bool on)
{
    if (!_videoWindow)
        Fail("orvel-dsp-sfs-no-vw");
    AdjustWindowStyleEx(kFullScreenExStyles, long(WS_EX_APPWINDOW));
    AdjustWindowStyle(0, long(WS_OVERLAPPEDWINDOW));
    const HRESULT hr = _videoWindow->put_FullScreenMode(on ? OATRUE : OAFALSE);
    if (!IsSuccessOrFalse(hr))
        Fail("orvel-dsp-sfs-pfsm(%x)", hr);
}

// ---------------------------------------------------------------- control

void DirectShowPlayer::Run()
{
    if (!_mediaControl)
        Fail("orvel-dsp-run-no-init");
    const HRESULT hr = _mediaControl->Run();
    if (!IsSuccessOrFalse(hr))
        Fail("orvel-dsp-run(%x)", hr);
}

void DirectShowPlayer::Stop()
{
    if (!_mediaControl)
        Fail("orvel-dsp-stp-no-init");
    // Cleared before the graph call, so the flag is down even when that call fails and throws.
    _playing = false;
    const HRESULT hr = _mediaControl->Stop();
    if (hr != S_OK)
        Fail("orvel-dsp-stp(%x)", hr);
}

void DirectShowPlayer::Pause()
{
    if (!_mediaControl)
        Fail("orvel-dsp-ps-no-init");
    const HRESULT hr = _mediaControl->Pause();
    if (!IsSuccessOrFalse(hr))
        Fail("orvel-dps-ps(%x)", hr);
}

// ---------------------------------------------------------------- playing

void DirectShowPlayer::Play(const char16_t* npFileName, DataSource* npSource, HWND window, RECT rect,
                            bool fullScreen, Observer* npObserver)
{
    DirectShowPlayer* expected = nullptr;
    // Claimed outside the try block, so a refused call never reaches the handler below, which
    // would clear the other playback's claim. A nested Play on this same object, say from an
    // observer callback, is refused too.
    if (!s_playingPlayer.compare_exchange_strong(expected, this))
        Fail("orvel-dsp-alrd-plng");

    bool procReplaced = false;
    LONG_PTR savedProc = 0;
    bool quit = false;
    int quitCode = 0;
    try {
        _observer = npObserver;
        Init();

        // Set before the procedure is hooked, so a stop request that arrives while the graph is
        // being built clears it and the loop below does not wait.
        _playing = true;
        savedProc = GetWindowLongPtrA(window, GWLP_WNDPROC);
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DirectShowPlayer::PlayerWindowProc));
        // Zero means the old procedure could not be read, and then there is nothing to put back.
        procReplaced = savedProc != 0;

        if (npFileName)
            SetMediaFile(npFileName);
        else
            SetMediaDataSource(npSource);

        // Sends the video window's mouse and keyboard messages to the caller's window, where the
        // hooked procedure can see the space key.
        SetMessageDrain(window);
        SetNotifyWindow(window);

        // SetRect throws on an empty rectangle, so one such as {0, 0, 0, 0} is skipped here and
        // leaves the video's placement alone.
        const bool validRect = rect.left < rect.right && rect.top < rect.bottom;
        if (fullScreen) {
            SetParentWindow(window, false);
            if (validRect)
                SetRect(rect);
            SetFullScreen(true);
        } else {
            SetParentWindow(window, true);
            if (validRect)
                SetRect(rect);
        }

        Run();
        if (_observer)
            _observer->OnPlaybackStarted();

        // The flag is tested before each wait: the loop ends after the
        // message that stopped or completed the video.
        MSG msg;
        while (_playing) {
            if (!GetMessageA(&msg, nullptr, 0, 0)) {
                quit = true;
                quitCode = int(msg.wParam);
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }

        // Reached after completion, a user's stop or WM_QUIT; after a user's stop this is the
        // second Stop. Notifications and ownership are detached while the hook is still in place,
        // and the window's own procedure comes back last.
        Stop();
        SetNotifyWindow(nullptr);
        _videoWindow->put_Owner(0);
        if (procReplaced)
            SetWindowLongPtrA(window, GWLP_WNDPROC, savedProc);
        procReplaced = false;
    } catch (const Exception& e) {
        if (procReplaced)
            SetWindowLongPtrA(window, GWLP_WNDPROC, savedProc);
        _observer = nullptr;
        s_playingPlayer.store(nullptr);
        // Stop and the calls after it can throw once WM_QUIT has been taken from the queue, so the
        // request is posted again on this path as well.
        if (quit)
            PostQuitMessage(quitCode);
        // Callers receive a plain Exception with the same message, whatever derived type was
        // thrown.
        throw Exception(e.GetMessage());
    }

    _observer = nullptr;
    expected = this;
    const bool mine = s_playingPlayer.compare_exchange_strong(expected, nullptr);
    // The loop took the request to end the program; the main loop needs it.
    if (quit)
        PostQuitMessage(quitCode);
    if (!mine)
        Fail("orvel-dsp-wrng-plng");
}

void DirectShowPlayer::StopByUser()
{
    // The observer hears of the stop before the graph is halted, while _playing is not yet
    // cleared.
    if (_observer)
        _observer->OnPlaybackStopped();
    Stop();
}

void DirectShowPlayer::HandleGraphEvents()
{
    long code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    // With a timeout of 0, GetEvent fails at once when the queue is empty, which ends the loop.
    // The queue is drained because one notification may stand for several events.
    while (_mediaEvent && SUCCEEDED(_mediaEvent->GetEvent(&code, &param1, &param2, 0))) {
        // Completion only lowers the flag; Play stops the graph after its loop. A user abort
        // counts only while _playing is set, so one that follows a stop is not reported again.
        if (code == EC_COMPLETE) {
            _playing = false;
            if (_observer)
                _observer->OnPlaybackComplete();
        } else if (code == EC_USERABORT && _playing) {
            StopByUser();
        }
        // GetEvent may attach resources to the parameters, so each event it returns has to be
        // freed.
        _mediaEvent->FreeEventParams(code, param1, param2);
    }
}

// Space, close and destroy stop the video and return 0, so closing does not destroy the window
// during playback. Other messages go to DefWindowProcA, not to the saved procedure: the window's
// own handling is suspended until Play restores it.
LRESULT DirectShowPlayer::PlayerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DirectShowPlayer* player = s_playingPlayer.load();
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (wParam != kSpaceKey)
            break;
        [[fallthrough]];
    case WM_CLOSE:
    case WM_DESTROY:
        if (!player)
            break;
        if (player->_playing)
            player->StopByUser();
        return 0;
    case kGraphNotify:
        if (player)
            player->HandleGraphEvents();
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace Orvel
