// The base classes filters are built on: locks and events, the non-delegating
// unknown, filters, input and output pins with media types, the memory
// allocator and its samples, and the output queue that delivers samples to a
// downstream pin on a thread of its own.
//
// Reference counts follow the usual filter-graph convention: an object made
// with new starts at 0 and its creator takes the first reference. Ordinary
// pins share their filter's count.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dshow/DShow.h"

// A recursive lock.
class CCritSec {
public:
    void Lock() { _mutex.lock(); }
    void Unlock() { _mutex.unlock(); }

private:
    std::recursive_mutex _mutex;
};

class CAutoLock {
public:
    explicit CAutoLock(CCritSec* lock) : _lock(lock) { _lock->Lock(); }
    ~CAutoLock() { _lock->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCritSec* _lock;
};

// An event: manual-reset (stays set until Reset) or auto-reset (a successful
// wait resets it).
class CAMEvent {
public:
    explicit CAMEvent(bool manualReset = false) : _manual(manualReset) {}
    void Set();
    void Reset();
    // True when the event was set within the time (milliseconds, INFINITE_WAIT for none).
    bool Wait(DWORD milliseconds = 0xFFFFFFFFu);
    bool Check() { return Wait(0); }

private:
    std::mutex _mutex;
    std::condition_variable _cv;
    bool _manual;
    bool _set = false;
};

// The identity and lifetime part of an object with several interfaces.
struct INonDelegatingUnknown {
    virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG NonDelegatingAddRef() = 0;
    virtual ULONG NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};

class CUnknown : public INonDelegatingUnknown {
public:
    // owner: the object whose count and identity this one shares (its filter,
    // an aggregating object), or null for the object itself.
    explicit CUnknown(INonDelegatingUnknown* owner = nullptr) : _owner(owner ? owner : this) {}
    virtual ~CUnknown() = default;
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    ULONG NonDelegatingAddRef() override;
    ULONG NonDelegatingRelease() override;

    INonDelegatingUnknown* GetOwner() const { return _owner; }

protected:
    std::atomic<LONG> _refs{0};

private:
    INonDelegatingUnknown* _owner;
};

// Every interface of a CUnknown object forwards to its owner.
#define DECLARE_IUNKNOWN                                                                                  \
    HRESULT QueryInterface(const GUID& iid, void** object) override                                      \
    {                                                                                                     \
        return GetOwner()->NonDelegatingQueryInterface(iid, object);                                      \
    }                                                                                                     \
    ULONG AddRef() override { return GetOwner()->NonDelegatingAddRef(); }                                 \
    ULONG Release() override { return GetOwner()->NonDelegatingRelease(); }

// Hands out an interface with a reference.
HRESULT GetInterface(IUnknown* unknown, void** object);

// A media type with value semantics.
class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType() = default;
    CMediaType(const AM_MEDIA_TYPE& type) : AM_MEDIA_TYPE(type) {}
    explicit CMediaType(const GUID& major, const GUID& sub = GUID_NULL)
    {
        majortype = major;
        subtype = sub;
    }
    bool operator==(const CMediaType& other) const { return Equals(*this, other); }
    bool operator!=(const CMediaType& other) const { return !Equals(*this, other); }
    static bool Equals(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b);
    // True when this (possibly partial) type admits the full type: null GUIDs match anything.
    bool MatchesPartial(const AM_MEDIA_TYPE& full) const;
    bool IsPartiallySpecified() const;
    bool IsValid() const { return !(majortype == GUID_NULL); }
    void SetFormat(const BYTE* data, size_t size) { format.assign(data, data + size); }
};

class CBaseAllocator;

// One buffer of a CMemAllocator; going back to the allocator when its last reference goes.
class CMediaSample : public IMediaSample {
public:
    CMediaSample(CBaseAllocator* allocator, BYTE* buffer, LONG size)
        : _allocator(allocator), _buffer(buffer), _size(size)
    {
    }
    virtual ~CMediaSample() = default;

    HRESULT QueryInterface(const GUID& iid, void** object) override;
    ULONG AddRef() override { return ++_refs; }
    ULONG Release() override;

    HRESULT GetPointer(BYTE** buffer) override;
    LONG GetSize() override { return _size; }
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    HRESULT IsSyncPoint() override { return _sync ? S_OK : S_FALSE; }
    HRESULT SetSyncPoint(BOOL sync) override
    {
        _sync = sync != FALSE;
        return S_OK;
    }
    HRESULT IsPreroll() override { return _preroll ? S_OK : S_FALSE; }
    HRESULT SetPreroll(BOOL preroll) override
    {
        _preroll = preroll != FALSE;
        return S_OK;
    }
    LONG GetActualDataLength() override { return _actual; }
    HRESULT SetActualDataLength(LONG length) override;
    HRESULT IsDiscontinuity() override { return _discontinuity ? S_OK : S_FALSE; }
    HRESULT SetDiscontinuity(BOOL discontinuity) override
    {
        _discontinuity = discontinuity != FALSE;
        return S_OK;
    }

    // Clears times, flags and length for the next use.
    void ResetForUse();

private:
    friend class CBaseAllocator;
    CBaseAllocator* _allocator;
    BYTE* _buffer;
    LONG _size;
    LONG _actual = 0;
    REFERENCE_TIME _start = 0, _end = 0;
    bool _hasStart = false, _hasEnd = false;
    bool _sync = false, _preroll = false, _discontinuity = false;
    std::atomic<ULONG> _refs{0};
};

// A fixed pool of equal buffers. GetBuffer waits for a free one; Decommit
// wakes the waiters and frees the memory once every sample is back.
class CBaseAllocator : public CUnknown, public IMemAllocator {
public:
    CBaseAllocator() = default;
    ~CBaseAllocator() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override;
    HRESULT Commit() override;
    HRESULT Decommit() override;
    HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;
    HRESULT ReleaseBuffer(IMediaSample* sample) override;

    // Samples handed out and not yet back.
    LONG Outstanding();

private:
    void FreeLocked();

    std::mutex _mutex;
    std::condition_variable _cv;
    ALLOCATOR_PROPERTIES _props;
    bool _propsSet = false;
    bool _committed = false;
    std::vector<std::unique_ptr<CMediaSample>> _samples;
    std::vector<CMediaSample*> _free;
    BYTE* _memory = nullptr;
    LONG _outstanding = 0;
};
using CMemAllocator = CBaseAllocator;

class CBasePin;
class CBaseFilter;

class CBaseFilter : public CUnknown, public IBaseFilter {
public:
    CBaseFilter(INonDelegatingUnknown* owner, CCritSec* lock, const GUID& clsid);
    ~CBaseFilter() override = default;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;
    HRESULT EnumPin(ULONG position, IPin** pin) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, const char16_t* name) override;

    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int n) = 0;

    // Sends an event to the graph the filter is in (E_NOTIMPL when in none).
    HRESULT NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2);
    bool IsStopped() const { return _state == State_Stopped; }
    bool IsActive() const { return _state != State_Stopped; }
    FILTER_STATE State() const { return _state; }
    GUID ClassId() const { return _clsid; }
    IFilterGraph* Graph() const { return _graph; }

protected:
    CCritSec* _lock;
    std::atomic<FILTER_STATE> _state{State_Stopped};
    REFERENCE_TIME _start = 0;
    GUID _clsid;
    IFilterGraph* _graph = nullptr;   // not counted: the graph holds the filter
    IMediaEventSink* _sink = nullptr; // not counted
    std::u16string _name;
};

class CBasePin : public CUnknown, public IPin {
public:
    CBasePin(CBaseFilter* filter, CCritSec* lock, HRESULT* result, const char16_t* name, PIN_DIRECTION dir);
    ~CBasePin() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    // Pins live and die with their filter.
    ULONG NonDelegatingAddRef() override;
    ULONG NonDelegatingRelease() override;

    HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* dir) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT EnumMediaType(ULONG position, AM_MEDIA_TYPE* type) override;
    HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;
    HRESULT EndOfStream() override { return S_OK; }
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // What derived pins decide.
    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    virtual HRESULT GetMediaType(int position, CMediaType* type);
    virtual HRESULT SetMediaType(const CMediaType* type);
    virtual HRESULT CheckConnect(IPin* pin);
    virtual HRESULT BreakConnect() { return S_OK; }
    virtual HRESULT CompleteConnect(IPin* receivePin) { return S_OK; }
    // The filter leaves or enters the stopped state.
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }
    virtual HRESULT Run(REFERENCE_TIME start) { return S_OK; }

    bool IsConnected() const { return _connected != nullptr; }
    IPin* GetConnected() const { return _connected; }
    bool IsStopped() const { return _filter->IsStopped(); }
    const std::u16string& Name() const { return _pinName; }
    const CMediaType& CurrentMediaType() const { return _mt; }
    CBaseFilter* Filter() const { return _filter; }

protected:
    HRESULT AgreeMediaType(IPin* receivePin, const CMediaType* partial);
    HRESULT AttemptConnection(IPin* receivePin, const CMediaType* type);

    std::u16string _pinName;
    CBaseFilter* _filter;
    CCritSec* _lock;
    IPin* _connected = nullptr; // counted
    PIN_DIRECTION _dir;
    CMediaType _mt;
    REFERENCE_TIME _segmentStart = 0, _segmentStop = MAX_REFERENCE_TIME;
    double _segmentRate = 1.0;
};

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* result, const char16_t* name);
    ~CBaseOutputPin() override;

    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Output pins take no stream control from upstream.
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    HRESULT BeginFlush() override { return E_UNEXPECTED; }
    HRESULT EndFlush() override { return E_UNEXPECTED; }

    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    virtual HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator);

    virtual HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                      DWORD flags);
    virtual HRESULT Deliver(IMediaSample* sample);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

protected:
    IMemAllocator* _allocator = nullptr; // counted
    IMemInputPin* _inputPin = nullptr;   // counted
};

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* result, const char16_t* name);
    ~CBaseInputPin() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override { return E_NOTIMPL; }
    // The base checks the streaming state: S_OK to take the sample, S_FALSE while flushing.
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT ReceiveMultiple(IMediaSample** samples, long count, long* processed) override;
    HRESULT ReceiveCanBlock() override { return S_OK; }

    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT BreakConnect() override;
    HRESULT Inactive() override;

    bool IsFlushing() const { return _flushing; }

protected:
    IMemAllocator* _allocator = nullptr; // counted
    bool _readOnly = false;
    std::atomic<bool> _flushing{false};
};

// Delivers samples and stream-control calls to a downstream input pin in
// order, from a thread of its own (or directly when not queueing).
class COutputQueue {
public:
    COutputQueue(IPin* inputPin, HRESULT* result, BOOL autoMode = TRUE, BOOL queue = TRUE, LONG batchSize = 1,
                 BOOL batchExact = FALSE, LONG listSize = 10, DWORD priority = 0);
    ~COutputQueue();
    COutputQueue(const COutputQueue&) = delete;
    COutputQueue& operator=(const COutputQueue&) = delete;

    // Takes over one reference of each sample, also when it fails.
    HRESULT Receive(IMediaSample* sample);
    HRESULT ReceiveMultiple(IMediaSample** samples, long count, long* processed);
    void EOS();
    void NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    // Drops what waits and passes the flush downstream at once.
    void BeginFlush();
    void EndFlush();
    // Sends what the queue holds without waiting for a full batch.
    void SendAnyway();
    bool IsIdle();

private:
    struct Item {
        enum Kind { Sample, EndOfStream, Segment } kind;
        IMediaSample* sample;
        REFERENCE_TIME start, stop;
        double rate;
    };
    void ThreadMain();
    void DropQueuedLocked(std::deque<Item>& dropped);

    IPin* _pin;                // counted
    IMemInputPin* _input;      // counted
    bool _queue;
    LONG _batchSize;
    std::mutex _mutex;
    std::condition_variable _cv;
    std::deque<Item> _items;
    bool _sendAnyway = false;
    bool _terminate = false;
    bool _flushing = false;
    bool _busy = false;
    HRESULT _hr = S_OK;
    std::thread _thread;
};
