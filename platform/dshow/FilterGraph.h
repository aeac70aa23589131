// A filter graph: holds its filters, connects their pins, changes the state
// of all of them together (downstream filters first, the reverse of the order
// they were added in) and collects the events filters send.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/dshow/BaseClasses.h"

class FilterGraph : public CUnknown, public IFilterGraph, public IMediaEventSink {
public:
    FilterGraph() = default;
    ~FilterGraph() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT AddFilter(IBaseFilter* filter, const char16_t* name) override;
    // Disconnects the filter's pins and lets it go.
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override;
    // Breaks the pin's connection at both ends.
    HRESULT Disconnect(IPin* pin) override;
    HRESULT Notify(long code, LONG_PTR param1, LONG_PTR param2) override;

    HRESULT Run();
    HRESULT Pause();
    HRESULT Stop();
    FILTER_STATE State() const { return _state; }

    // Takes the oldest event, waiting up to the time given; E_ABORT when none came.
    HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, DWORD milliseconds);

private:
    struct Event {
        long code;
        LONG_PTR param1, param2;
    };
    HRESULT ForEachFilter(HRESULT (*step)(IBaseFilter*));
    void DisconnectAll(IBaseFilter* filter);

    CCritSec _lock;
    std::vector<IBaseFilter*> _filters; // counted
    FILTER_STATE _state = State_Stopped;
    std::mutex _eventMutex;
    std::condition_variable _eventCv;
    std::deque<Event> _events;
};
