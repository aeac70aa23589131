/*
 * Builds playback chains out of the platform's filters and runs them on one clock. RenderFile puts
 * a FileSplitter into the graph and RenderPin works downstream from each of its pins, while
 * ConnectThrough finds decoders to put between two given pins. Run waits a limited time for the
 * first data and then gives every filter the same start time. Events travel from a filter through
 * Graph::Notify to OnFilterEvent and QueueEvent, and GetEvent takes them out. That path uses
 * _eventMutex and not _lock, because Stop holds _lock while filter threads wind down.
 */
#include "platform/dshow/FilterGraphManager.h"

#include <algorithm>
#include <chrono>

#include "platform/core/CodePage.h"
#include "platform/dshow/Decoders.h"
#include "platform/dshow/FileSplitter.h"
#include "platform/dshow/Renderers.h"

namespace {

// How far in the future the graph's start time lies when it runs.
constexpr REFERENCE_TIME kStartLatency = UNITS / 100;
// Decoders between two pins, at most.
constexpr int kMaxChain = 3;

// The platform's filters that intelligent connection tries, in order.
struct FilterTemplate {
    GUID major;
    bool renderer;
    IBaseFilter* (*create)();
};

template <class T>
IBaseFilter* Make()
{
    // The caller owns this one reference; the graph adds its own in AddFilter.
    IBaseFilter* filter = new T();
    filter->AddRef();
    return filter;
}

// Renderers stand first, so RenderPin puts in a decoder only when no renderer takes the pin as it
// is.
const FilterTemplate kTemplates[] = {
    {MEDIATYPE_Video, true, &Make<VideoRenderer>},
    {MEDIATYPE_Audio, true, &Make<AudioRenderer>},
    {MEDIATYPE_Video, false, &Make<VideoDecoder>},
    {MEDIATYPE_Audio, false, &Make<AudioDecoder>},
};

// The first pin of the direction (with a reference), or null.
IPin* PinOf(IBaseFilter* filter, PIN_DIRECTION wanted)
{
    for (ULONG i = 0;; ++i) {
        IPin* pin = nullptr;
        if (filter->EnumPin(i, &pin) != S_OK || !pin)
            return nullptr;
        PIN_DIRECTION dir;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == wanted)
            return pin;
        pin->Release();
    }
}

bool OffersMajorType(IPin* pin, const GUID& major)
{
    for (ULONG i = 0; i < 64; ++i) {
        AM_MEDIA_TYPE type;
        if (pin->EnumMediaType(i, &type) != S_OK)
            return false;
        if (type.majortype == major)
            return true;
    }
    return false;
}

// A renderer: pins, all of them inputs, at least one connected.
bool IsRenderer(IBaseFilter* filter)
{
    // One output pin rules the filter out at once. A filter without pins, or with only unconnected
    // inputs, gives false, so Run does not count on an end of stream from it.
    bool connected = false;
    for (ULONG i = 0;; ++i) {
        IPin* pin = nullptr;
        if (filter->EnumPin(i, &pin) != S_OK || !pin)
            return connected;
        PIN_DIRECTION dir;
        IPin* other = nullptr;
        const bool input = SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_INPUT;
        if (input && pin->ConnectedTo(&other) == S_OK && other) {
            connected = true;
            other->Release();
        }
        pin->Release();
        if (!input)
            return false;
    }
}

} // namespace

// The inner graph: holds the filters and passes their events on.
class FilterGraphManager::Graph : public FilterGraph {
public:
    explicit Graph(FilterGraphManager* manager) : _manager(manager) {}
    HRESULT Notify(long code, LONG_PTR param1, LONG_PTR param2) override
    {
        // Held during the call, so Detach waits for an event in progress and later ones are
        // dropped.
        std::lock_guard<std::mutex> lock(_managerMutex);
        if (_manager)
            _manager->OnFilterEvent(code, param1, param2);
        return S_OK;
    }
    void Detach()
    {
        std::lock_guard<std::mutex> lock(_managerMutex);
        _manager = nullptr;
    }

private:
    std::mutex _managerMutex;
    FilterGraphManager* _manager;
};

FilterGraphManager::FilterGraphManager() : _graph(new Graph(this)) { _graph->AddRef(); }

FilterGraphManager::~FilterGraphManager()
{
    // Detach comes before Release since another reference could keep the graph alive; after it no
    // event from the graph reaches this object.
    _graph->Stop();
    _graph->Detach();
    _graph->Release();
}

HRESULT FilterGraphManager::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    // IUnknown has to give the same pointer every time, so it is answered through one fixed base.
    if (iid == IID_IGraphBuilder || iid == IID_IFilterGraph || iid == IID_IUnknown)
        return GetInterface(static_cast<IGraphBuilder*>(this), object);
    if (iid == IID_IMediaControl)
        return GetInterface(static_cast<IMediaControl*>(this), object);
    if (iid == IID_IMediaEventEx)
        return GetInterface(static_cast<IMediaEventEx*>(this), object);
    if (iid == IID_IVideoWindow)
        return GetInterface(static_cast<IVideoWindow*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

std::vector<IBaseFilter*> FilterGraphManager::Filters()
{
    CAutoLock lock(&_lock);
    return _filters;
}

// ---------------------------------------------------------------- building

HRESULT FilterGraphManager::AddFilter(IBaseFilter* filter, const char16_t* name)
{
    CAutoLock lock(&_lock);
    HRESULT hr = _graph->AddFilter(filter, name);
    // This list is not counted; the entry stays valid because the graph holds a reference until
    // RemoveFilter.
    if (SUCCEEDED(hr))
        _filters.push_back(filter);
    return hr;
}

HRESULT FilterGraphManager::RemoveFilter(IBaseFilter* filter)
{
    CAutoLock lock(&_lock);
    auto it = std::find(_filters.begin(), _filters.end(), filter);
    if (it == _filters.end())
        return E_INVALIDARG;
    _filters.erase(it);
    return _graph->RemoveFilter(filter);
}

HRESULT FilterGraphManager::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type)
{
    return _graph->ConnectDirect(out, in, type);
}

HRESULT FilterGraphManager::Disconnect(IPin* pin) { return _graph->Disconnect(pin); }

HRESULT FilterGraphManager::Connect(IPin* out, IPin* in)
{
    if (!out || !in)
        return E_POINTER;
    CAutoLock lock(&_lock);
    if (_state != State_Stopped)
        return VFW_E_NOT_STOPPED;
    return ConnectThrough(out, in, 0);
}

// Tries the two pins directly, then puts in one decoder and calls itself for the rest of the way.
// With kMaxChain at 3, decoders go in at depths 0, 1 and 2, and depth 3 makes only the direct
// attempt.
HRESULT FilterGraphManager::ConnectThrough(IPin* out, IPin* in, int depth)
{
    HRESULT direct = _graph->ConnectDirect(out, in, nullptr);
    if (SUCCEEDED(direct))
        return S_OK;
    if (direct == VFW_E_ALREADY_CONNECTED || depth >= kMaxChain)
        return direct;
    for (const FilterTemplate& t : kTemplates) {
        if (t.renderer || !OffersMajorType(out, t.major))
            continue;
        IBaseFilter* filter = t.create();
        bool done = false;
        if (SUCCEEDED(AddFilter(filter, nullptr))) {
            IPin* filterIn = PinOf(filter, PINDIR_INPUT);
            IPin* filterOut = PinOf(filter, PINDIR_OUTPUT);
            // The input is connected first, because a decoder's output type follows from the
            // stream it is given.
            done = filterIn && filterOut && SUCCEEDED(_graph->ConnectDirect(out, filterIn, nullptr)) &&
                   SUCCEEDED(ConnectThrough(filterOut, in, depth + 1));
            if (filterIn)
                filterIn->Release();
            if (filterOut)
                filterOut->Release();
            // Removal also disconnects out, so the next template finds the pin free.
            if (!done)
                RemoveFilter(filter);
        }
        filter->Release();
        if (done)
            return S_OK;
    }
    return VFW_E_CANNOT_CONNECT;
}

HRESULT FilterGraphManager::Render(IPin* out)
{
    if (!out)
        return E_POINTER;
    CAutoLock lock(&_lock);
    if (_state != State_Stopped)
        return VFW_E_NOT_STOPPED;
    PIN_DIRECTION dir;
    if (FAILED(out->QueryDirection(&dir)) || dir != PINDIR_OUTPUT)
        return E_INVALIDARG;
    IPin* other = nullptr;
    if (out->ConnectedTo(&other) == S_OK) {
        if (other)
            other->Release();
        return VFW_E_ALREADY_CONNECTED;
    }
    return RenderPin(out, 0);
}

HRESULT FilterGraphManager::RenderPin(IPin* out, int depth)
{
    // A compressed video pin that VideoRenderer refuses gets a VideoDecoder, and the call for its
    // output at depth 1 tries VideoRenderer again. The depth limit holds only for decoders, so up
    // to three of them can stand before a renderer.
    for (const FilterTemplate& t : kTemplates) {
        if (!OffersMajorType(out, t.major) || (!t.renderer && depth >= kMaxChain))
            continue;
        IBaseFilter* filter = t.create();
        bool done = false;
        if (SUCCEEDED(AddFilter(filter, nullptr))) {
            IPin* filterIn = PinOf(filter, PINDIR_INPUT);
            done = filterIn && SUCCEEDED(_graph->ConnectDirect(out, filterIn, nullptr));
            // A decoder counts only when its own output can be rendered too.
            if (done && !t.renderer) {
                IPin* filterOut = PinOf(filter, PINDIR_OUTPUT);
                done = filterOut && SUCCEEDED(RenderPin(filterOut, depth + 1));
                if (filterOut)
                    filterOut->Release();
            }
            if (filterIn)
                filterIn->Release();
            if (!done)
                RemoveFilter(filter);
        }
        filter->Release();
        if (done)
            return S_OK;
    }
    return VFW_E_CANNOT_RENDER;
}

HRESULT FilterGraphManager::RenderFile(const char16_t* file, const char16_t* playList)
{
    if (!file)
        return E_POINTER;
    if (playList)
        return E_INVALIDARG;
    CAutoLock lock(&_lock);
    if (_state != State_Stopped)
        return VFW_E_NOT_STOPPED;
    HRESULT hr = S_OK;
    auto* source = new FileSplitter(WideToCodePage(file), &hr);
    // Taken before the checks, so Release destroys the splitter when it could not open the file.
    source->AddRef();
    if (FAILED(hr) || FAILED(hr = AddFilter(source, file))) {
        source->Release();
        return hr;
    }
    const int pins = source->GetPinCount();
    int rendered = 0;
    // A pin that cannot be rendered does not stop the others. With two pins and one rendered the
    // result is VFW_S_PARTIAL_RENDER and the graph stays; with none the source is taken out again.
    for (int i = 0; i < pins; ++i)
        if (SUCCEEDED(RenderPin(source->GetPin(i), 0)))
            ++rendered;
    if (rendered == 0)
        RemoveFilter(source);
    source->Release();
    if (rendered == 0)
        return VFW_E_CANNOT_RENDER;
    return rendered == pins ? S_OK : VFW_S_PARTIAL_RENDER;
}

// ---------------------------------------------------------------- running

HRESULT FilterGraphManager::Run()
{
    CAutoLock lock(&_lock);
    if (_state == State_Running)
        return S_OK;
    if (_state == State_Stopped) {
        // Counted before the filters start, so the number is ready when the first EC_COMPLETE
        // arrives.
        int renderers = 0;
        for (IBaseFilter* f : _filters)
            if (IsRenderer(f))
                ++renderers;
        std::lock_guard<std::mutex> events(_eventMutex);
        _renderersLeft = renderers;
    }
    HRESULT hr = _graph->Pause();
    if (FAILED(hr))
        return hr;
    // The renderers' first data (their pause completes).
    HRESULT result = S_OK;
    // One deadline for all filters: each wait gets only what is left, and once it has passed a
    // wait of 0 just asks for the state. Data that is late gives S_FALSE, but the graph runs all
    // the same.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPrerollWait);
    for (IBaseFilter* f : _filters) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        FILTER_STATE state;
        if (f->GetState(DWORD(std::max<int64_t>(left.count(), 0)), &state) == VFW_S_STATE_INTERMEDIATE)
            result = S_FALSE;
    }
    // Shifted back by the time already played. At clock 50,000,000 with 20,000,000 played, the
    // start is 50,000,000 + 100,000 - 20,000,000 = 30,100,000, so stream time reaches 20,000,000
    // again after the latency of 10 ms.
    _start = ReferenceClockNow() + kStartLatency - _pausedAt;
    // Each filter is run from here and not through _graph->Run, which would pass 0 as the start
    // time. The reverse order starts filters added later, the downstream ones, before the source.
    for (auto it = _filters.rbegin(); it != _filters.rend(); ++it) {
        hr = (*it)->Run(_start);
        if (FAILED(hr)) {
            _graph->Stop();
            _state = State_Stopped;
            _pausedAt = 0;
            return hr;
        }
    }
    _state = State_Running;
    return result;
}

HRESULT FilterGraphManager::Pause()
{
    CAutoLock lock(&_lock);
    // Only a running graph has a new position to keep; a second Pause leaves it as it is. Pausing
    // within the start latency would give a negative time, so it is raised to 0.
    if (_state == State_Running)
        _pausedAt = std::max<REFERENCE_TIME>(ReferenceClockNow() - _start, 0);
    HRESULT hr = _graph->Pause();
    if (SUCCEEDED(hr))
        _state = State_Paused;
    return hr;
}

HRESULT FilterGraphManager::Stop()
{
    CAutoLock lock(&_lock);
    HRESULT hr = _graph->Stop();
    _state = State_Stopped;
    _pausedAt = 0;
    return SUCCEEDED(hr) ? S_OK : hr;
}

// Reports the state last set and does not wait for a change to finish; the time-out is ignored.
HRESULT FilterGraphManager::GetState(long, long* state)
{
    if (!state)
        return E_POINTER;
    CAutoLock lock(&_lock);
    *state = _state;
    return S_OK;
}

// ---------------------------------------------------------------- events

void FilterGraphManager::OnFilterEvent(long code, LONG_PTR param1, LONG_PTR param2)
{
    // Only the last renderer's end is passed on. With two renderers the first EC_COMPLETE takes
    // the count from 2 to 1 and is dropped, the second takes it to 0 and is queued; any later one
    // finds 0 and is dropped.
    if (code == EC_COMPLETE) {
        {
            // This scope ends before QueueEvent, which locks the same mutex and would otherwise
            // deadlock.
            std::lock_guard<std::mutex> lock(_eventMutex);
            if (_renderersLeft <= 0 || --_renderersLeft > 0)
                return;
        }
        QueueEvent(EC_COMPLETE, S_OK, 0);
        return;
    }
    QueueEvent(code, param1, param2);
}

void FilterGraphManager::QueueEvent(long code, LONG_PTR param1, LONG_PTR param2)
{
    HWND window;
    UINT message;
    LONG_PTR data;
    {
        std::lock_guard<std::mutex> lock(_eventMutex);
        _events.push_back(Event{code, param1, param2});
        _eventCv.notify_all();
        window = _notifyWindow;
        message = _notifyMessage;
        data = _notifyData;
    }
    // Posted after the lock is released, from the copies made under it. The message only says that
    // something is queued; the receiver gets the event itself from GetEvent.
    if (window)
        PostMessageA(window, message, 0, data);
}

HRESULT FilterGraphManager::GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long milliseconds)
{
    if (!code || !param1 || !param2)
        return E_POINTER;
    std::unique_lock<std::mutex> lock(_eventMutex);
    auto ready = [this] { return !_events.empty(); };
    // A negative time waits without limit, 0 only looks.
    if (milliseconds < 0)
        _eventCv.wait(lock, ready);
    else if (!_eventCv.wait_for(lock, std::chrono::milliseconds(milliseconds), ready))
        return E_ABORT;
    const Event e = _events.front();
    _events.pop_front();
    *code = e.code;
    *param1 = e.param1;
    *param2 = e.param2;
    return S_OK;
}

HRESULT FilterGraphManager::FreeEventParams(long, LONG_PTR, LONG_PTR)
{
    return S_OK; // no event carries allocated parameters
}

HRESULT FilterGraphManager::SetNotifyWindow(OAHWND window, long message, LONG_PTR instanceData)
{
    HWND target = reinterpret_cast<HWND>(window);
    // Null is accepted and turns the messages off. Events already queued are not announced to a
    // new window.
    if (target && !IsWindow(target))
        return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(_eventMutex);
    _notifyWindow = target;
    _notifyMessage = UINT(message);
    _notifyData = instanceData;
    return S_OK;
}

// ---------------------------------------------------------------- video window

IVideoWindow* FilterGraphManager::VideoWindowOf()
{
    // Looked up anew for each call, as filters come and go. The reference QueryInterface gave
    // passes to the caller.
    CAutoLock lock(&_lock);
    for (IBaseFilter* f : _filters) {
        IVideoWindow* window = nullptr;
        if (SUCCEEDED(f->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window))) && window)
            return window;
    }
    return nullptr;
}

// Runs f on the video window while the reference keeps it alive; _lock is no longer held by then.
// Without such a filter, as in a graph with sound only, the result is E_NOINTERFACE.
template <class F>
HRESULT FilterGraphManager::WithVideoWindow(F f)
{
    IVideoWindow* window = VideoWindowOf();
    if (!window)
        return E_NOINTERFACE;
    HRESULT hr = f(window);
    window->Release();
    return hr;
}

// This and the calls below keep no values here: a property set before the graph has a video window
// is refused and not remembered.
HRESULT FilterGraphManager::put_Owner(OAHWND owner)
{
    return WithVideoWindow([&](IVideoWindow* w) { return w->put_Owner(owner); });
}

HRESULT FilterGraphManager::get_Owner(OAHWND* owner)
{
    return WithVideoWindow([&](IVideoWindow* w) { return w->get_Owner(owner); });
}

HRESULT FilterGraphManager::put_MessageDrain(OAHWND drain)
{
    return WithVideoWindow([&](IVideoWindow* w) { return w->put_MessageDrain(drain); });
}

HRESULT FilterGraphManager::get_MessageDrain(OAHWND* drain)
{
    return WithVideoWindow([&](IVideoWindow* w) { return w->get_MessageDrain(drain); });
}

HRESULT FilterGraphManager::put_WindowStyle(long style)
{
    return WithVideoWindow([&](IVideoWindow* w) { return w->put_WindowStyle(style); });
}

HRESULT FilterGraphManager::get_WindowStyle(long* style)
{
    return WithVideoWindow([&](IVideoWindow* w) { return w->get_WindowStyle(style); });
}

HRESULT FilterGraphManager::put_WindowStyleEx(long style)
{
    return WithVideoWindow([&](IVideoWindow* w) { return w->put_WindowStyleEx(style); });
}

HRESULT FilterGraphManager::get_WindowStyleEx(long* style)
{
    return WithVideoWindow([&](IVideoWindow* w) { return w->get_WindowStyleEx(style); });
}

HRESULT FilterGraphManager::put_Left(long left)
{
    return WithVideoWindow([&](IVideoWindow* w) { return w->put_Left(left); });
}

HRESULT FilterGraphManager::put_Top(long top)
{
    return WithVideoWindow([&](IVideoWindow* w) { return w->put_Top(top); });
}

HRESULT FilterGraphManager::put_Width(long width)
{
    return WithVideoWindow([&](IVideoWindow* w) { return w->put_Width(width); });
}

HRESULT FilterGraphManager::put_Height(long height)
{
    return WithVideoWindow([&](IVideoWindow* w) { return w->put_Height(height); });
}

HRESULT FilterGraphManager::GetWindowPosition(long* left, long* top, long* width, long* height)
{
    return WithVideoWindow([&](IVideoWindow* w) { return w->GetWindowPosition(left, top, width, height); });
}

HRESULT FilterGraphManager::put_FullScreenMode(long mode)
{
    return WithVideoWindow([&](IVideoWindow* w) { return w->put_FullScreenMode(mode); });
}

HRESULT FilterGraphManager::get_FullScreenMode(long* mode)
{
    return WithVideoWindow([&](IVideoWindow* w) { return w->get_FullScreenMode(mode); });
}

HRESULT FilterGraphManager::SetWindowForeground(long focus)
{
    return WithVideoWindow([&](IVideoWindow* w) { return w->SetWindowForeground(focus); });
}

// ---------------------------------------------------------------- creation

HRESULT CoCreateInstance(const GUID& clsid, IUnknown* outer, DWORD, const GUID& iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!(clsid == CLSID_FilterGraph))
        return REGDB_E_CLASSNOTREG;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* manager = new FilterGraphManager();
    // A reference for the time of the query: if the interface is missing, Release destroys the
    // manager; otherwise the caller's is left.
    manager->AddRef();
    HRESULT hr = manager->QueryInterface(iid, object);
    manager->Release();
    return hr;
}
