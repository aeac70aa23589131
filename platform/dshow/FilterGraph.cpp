/*
 * Applies each state change to its filters one after another and hands the events they send to
 * whoever calls GetEvent. Two locks keep these apart: _lock covers the filter list and the state,
 * _eventMutex only the event queue, so a filter's thread can call Notify while Stop holds _lock
 * and waits for that thread. _lock is taken again by nested calls (Run calls Pause, RemoveFilter
 * reaches Disconnect), so it has to be recursive.
 */
#include "platform/dshow/FilterGraph.h"

#include <algorithm>
#include <chrono>

FilterGraph::~FilterGraph()
{
    // Stopping first lets every worker thread wind down before pins go.
    for (auto it = _filters.rbegin(); it != _filters.rend(); ++it)
        (*it)->Stop();
    // RemoveFilter erases the entry, which is what ends this loop.
    while (!_filters.empty())
        RemoveFilter(_filters.back());
}

HRESULT FilterGraph::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IFilterGraph || iid == IID_IUnknown)
        return GetInterface(static_cast<IFilterGraph*>(this), object);
    if (iid == IID_IMediaEventSink)
        return GetInterface(static_cast<IMediaEventSink*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT FilterGraph::AddFilter(IBaseFilter* filter, const char16_t* name)
{
    if (!filter)
        return E_POINTER;
    CAutoLock lock(&_lock);
    if (std::find(_filters.begin(), _filters.end(), filter) != _filters.end())
        return VFW_E_DUPLICATE_NAME;
    HRESULT hr = filter->JoinFilterGraph(this, name);
    if (FAILED(hr))
        return hr;
    // The reference is taken only once the filter has joined; RemoveFilter gives it back.
    filter->AddRef();
    _filters.push_back(filter);
    return S_OK;
}

void FilterGraph::DisconnectAll(IBaseFilter* filter)
{
    for (ULONG i = 0;; ++i) {
        IPin* pin = nullptr;
        if (filter->EnumPin(i, &pin) != S_OK || !pin)
            break;
        Disconnect(pin);
        pin->Release();
    }
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter* filter)
{
    CAutoLock lock(&_lock);
    auto it = std::find(_filters.begin(), _filters.end(), filter);
    if (it == _filters.end())
        return E_INVALIDARG;
    // Stopped before its pins are disconnected, and released last because that may destroy the
    // filter.
    filter->Stop();
    DisconnectAll(filter);
    filter->JoinFilterGraph(nullptr, nullptr);
    _filters.erase(it);
    filter->Release();
    return S_OK;
}

HRESULT FilterGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type)
{
    if (!out || !in)
        return E_POINTER;
    CAutoLock lock(&_lock);
    return out->Connect(in, type);
}

HRESULT FilterGraph::Disconnect(IPin* pin)
{
    if (!pin)
        return E_POINTER;
    CAutoLock lock(&_lock);
    IPin* other = nullptr;
    if (pin->ConnectedTo(&other) != S_OK || !other)
        return S_FALSE;
    // Both ends are disconnected even when the first fails, and the first one's error wins.
    // S_FALSE from the other end counts as success.
    HRESULT hr = pin->Disconnect();
    HRESULT hr2 = other->Disconnect();
    other->Release();
    return FAILED(hr) ? hr : hr2 == S_FALSE ? S_OK : hr2;
}

HRESULT FilterGraph::Notify(long code, LONG_PTR param1, LONG_PTR param2)
{
    std::lock_guard<std::mutex> lock(_eventMutex);
    _events.push_back(Event{code, param1, param2});
    _eventCv.notify_all();
    return S_OK;
}

HRESULT FilterGraph::GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, DWORD milliseconds)
{
    if (!code || !param1 || !param2)
        return E_POINTER;
    std::unique_lock<std::mutex> lock(_eventMutex);
    auto ready = [this] { return !_events.empty(); };
    // 0xFFFFFFFF waits without limit; 0 only checks the queue.
    if (milliseconds == 0xFFFFFFFFu)
        _eventCv.wait(lock, ready);
    else if (!_eventCv.wait_for(lock, std::chrono::milliseconds(milliseconds), ready))
        return E_ABORT;
    Event e = _events.front();
    _events.pop_front();
    *code = e.code;
    *param1 = e.param1;
    *param2 = e.param2;
    return S_OK;
}

HRESULT FilterGraph::ForEachFilter(HRESULT (*step)(IBaseFilter*))
{
    // Downstream filters were added later; they change state first.
    HRESULT result = S_OK;
    // A failure does not stop the walk: every filter gets the step and the first error is
    // returned. Success codes such as S_FALSE come back as S_OK.
    for (auto it = _filters.rbegin(); it != _filters.rend(); ++it) {
        HRESULT hr = step(*it);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}

HRESULT FilterGraph::Pause()
{
    CAutoLock lock(&_lock);
    HRESULT hr = ForEachFilter([](IBaseFilter* f) { return f->Pause(); });
    if (SUCCEEDED(hr))
        _state = State_Paused;
    return hr;
}

HRESULT FilterGraph::Run()
{
    CAutoLock lock(&_lock);
    // Filters go from stopped to running by way of paused; a failed pause ends the call.
    if (_state == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    HRESULT hr = ForEachFilter([](IBaseFilter* f) { return f->Run(0); });
    if (SUCCEEDED(hr))
        _state = State_Running;
    return hr;
}

HRESULT FilterGraph::Stop()
{
    CAutoLock lock(&_lock);
    HRESULT hr = ForEachFilter([](IBaseFilter* f) { return f->Stop(); });
    // Counts as stopped even when a filter reported an error.
    _state = State_Stopped;
    return hr;
}
