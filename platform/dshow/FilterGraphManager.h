// The filter graph manager: a FilterGraph with the application's interfaces
// (IGraphBuilder, IMediaControl, IMediaEventEx, IVideoWindow).
//
// Intelligent connection tries the platform's own filters in a fixed order:
// for a pin to render, a renderer of its major type first (video renderer,
// audio renderer), then a decoder of its major type whose output is rendered
// in turn; for a connection, the pins directly first, then a decoder in
// between. A filter that did not fit is taken out of the graph again.
//
// Running the graph pauses every filter, gives the renderers up to a second
// to receive their first data, then runs them all with one start time on the
// reference clock. EC_COMPLETE reaches the application once every renderer
// of the run has reported its end.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/window/Window.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/GraphBuilder.h"

class FilterGraphManager : public CUnknown,
                           public IGraphBuilder,
                           public IMediaControl,
                           public IMediaEventEx,
                           public IVideoWindow {
public:
    // How long Run waits for the renderers' first data, in milliseconds.
    static constexpr DWORD kPrerollWait = 1000;

    FilterGraphManager();
    ~FilterGraphManager() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IFilterGraph
    HRESULT AddFilter(IBaseFilter* filter, const char16_t* name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override;
    HRESULT Disconnect(IPin* pin) override;
    // IGraphBuilder
    HRESULT Connect(IPin* out, IPin* in) override;
    HRESULT Render(IPin* out) override;
    HRESULT RenderFile(const char16_t* file, const char16_t* playList) override;
    // IMediaControl
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(long milliseconds, long* state) override;
    // IMediaEventEx
    HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long milliseconds) override;
    HRESULT FreeEventParams(long code, LONG_PTR param1, LONG_PTR param2) override;
    HRESULT SetNotifyWindow(OAHWND window, long message, LONG_PTR instanceData) override;
    // IVideoWindow: passed to the graph's video renderer.
    HRESULT put_Owner(OAHWND owner) override;
    HRESULT get_Owner(OAHWND* owner) override;
    HRESULT put_MessageDrain(OAHWND drain) override;
    HRESULT get_MessageDrain(OAHWND* drain) override;
    HRESULT put_WindowStyle(long style) override;
    HRESULT get_WindowStyle(long* style) override;
    HRESULT put_WindowStyleEx(long style) override;
    HRESULT get_WindowStyleEx(long* style) override;
    HRESULT put_Left(long left) override;
    HRESULT put_Top(long top) override;
    HRESULT put_Width(long width) override;
    HRESULT put_Height(long height) override;
    HRESULT GetWindowPosition(long* left, long* top, long* width, long* height) override;
    HRESULT put_FullScreenMode(long mode) override;
    HRESULT get_FullScreenMode(long* mode) override;
    HRESULT SetWindowForeground(long focus) override;

    // The filters in the order they were added (no references).
    std::vector<IBaseFilter*> Filters();

private:
    class Graph;
    struct Event {
        long code;
        LONG_PTR param1, param2;
    };

    // Called by the filters' event sink, on any thread.
    void OnFilterEvent(long code, LONG_PTR param1, LONG_PTR param2);
    void QueueEvent(long code, LONG_PTR param1, LONG_PTR param2);
    HRESULT ConnectThrough(IPin* out, IPin* in, int depth);
    HRESULT RenderPin(IPin* out, int depth);
    // The video renderer's window interface (with a reference), or null.
    IVideoWindow* VideoWindowOf();
    template <class F>
    HRESULT WithVideoWindow(F f);

    Graph* _graph; // counted
    CCritSec _lock;
    std::vector<IBaseFilter*> _filters;
    FILTER_STATE _state = State_Stopped;
    REFERENCE_TIME _start = 0;
    REFERENCE_TIME _pausedAt = 0;

    std::mutex _eventMutex;
    std::condition_variable _eventCv;
    std::deque<Event> _events;
    int _renderersLeft = 0;
    HWND _notifyWindow = nullptr;
    UINT _notifyMessage = 0;
    LONG_PTR _notifyData = 0;
};
