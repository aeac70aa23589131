/*
 * Implements the base parts of a DirectShow filter graph: reference counting, media types, pooled
 * samples, filter states, pin connection and a queue for delivery. Connecting starts at one pin,
 * which tries media types against the other; a CBaseOutputPin then settles on an allocator shared
 * with the input pin. Pausing a filter commits that allocator, and stopping decommits it. In
 * between, samples go from GetBuffer through Deliver or COutputQueue to the input pin, and their
 * last Release puts them back into the pool.
 */
#include "platform/dshow/BaseClasses.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- events

void CAMEvent::Set()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _set = true;
    // An auto-reset event lets one waiter through, and that waiter clears the flag; a manual one
    // stays set for all until Reset.
    if (_manual)
        _cv.notify_all();
    else
        _cv.notify_one();
}

void CAMEvent::Reset()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _set = false;
}

bool CAMEvent::Wait(DWORD milliseconds)
{
    std::unique_lock<std::mutex> lock(_mutex);
    auto ready = [this] { return _set; };
    if (milliseconds == 0xFFFFFFFFu)
        _cv.wait(lock, ready);
    else if (!_cv.wait_for(lock, std::chrono::milliseconds(milliseconds), ready))
        return false;
    // Cleared under the same lock as the test, so two waiters cannot both take one Set. Two Sets
    // before a Wait count as one.
    if (!_manual)
        _set = false;
    return true;
}

// ---------------------------------------------------------------- unknown

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef()
{
    return static_cast<ULONG>(++_refs);
}

ULONG CUnknown::NonDelegatingRelease()
{
    LONG left = --_refs;
    if (left == 0) {
        // Guard against a release from inside the destructor.
        _refs = 1;
        // With the count at 1, an AddRef and Release pair made during destruction goes to 2 and
        // back, and does not delete again.
        delete this;
        return 0;
    }
    return static_cast<ULONG>(left < 0 ? 0 : left);
}

// Stores the pointer as passed, so callers first cast this to the wanted interface; with several
// bases, another cast could hand out the wrong method table. The reference added here belongs to
// the caller.
HRESULT GetInterface(IUnknown* unknown, void** object)
{
    if (!object)
        return E_POINTER;
    *object = unknown;
    unknown->AddRef();
    return S_OK;
}

// ---------------------------------------------------------------- media type

bool CMediaType::Equals(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b)
{
    return a.majortype == b.majortype && a.subtype == b.subtype && a.formattype == b.formattype &&
           a.format == b.format;
}

// A null GUID in this type matches whatever full has there, but a null in full does not match a
// GUID set here. The format block counts only when formattype is set, and an empty one accepts
// any.
bool CMediaType::MatchesPartial(const AM_MEDIA_TYPE& full) const
{
    if (!(majortype == GUID_NULL) && !(majortype == full.majortype))
        return false;
    if (!(subtype == GUID_NULL) && !(subtype == full.subtype))
        return false;
    if (!(formattype == GUID_NULL)) {
        if (!(formattype == full.formattype))
            return false;
        if (!format.empty() && format != full.format)
            return false;
    }
    return true;
}

bool CMediaType::IsPartiallySpecified() const
{
    return majortype == GUID_NULL || subtype == GUID_NULL || formattype == GUID_NULL;
}

// ---------------------------------------------------------------- samples

HRESULT CMediaSample::QueryInterface(const GUID& iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IMediaSample || iid == IID_IUnknown)
        return GetInterface(this, object);
    *object = nullptr;
    return E_NOINTERFACE;
}

// At zero the sample is not deleted but goes back to its allocator. ReleaseBuffer may destroy the
// sample, or even the allocator, so the result comes from a local and no member is touched
// afterwards.
ULONG CMediaSample::Release()
{
    ULONG left = --_refs;
    if (left == 0)
        _allocator->ReleaseBuffer(this);
    return left;
}

HRESULT CMediaSample::GetPointer(BYTE** buffer)
{
    if (!buffer)
        return E_POINTER;
    *buffer = _buffer;
    return S_OK;
}

HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end)
{
    if (!start || !end)
        return E_POINTER;
    if (!_hasStart)
        return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = _start;
    // A start without a stop reports a stop one unit later: start 500 gives end 501, with a
    // success code other than S_OK.
    if (!_hasEnd) {
        *end = _start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *end = _end;
    return S_OK;
}

HRESULT CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end)
{
    // A null start clears both times, even if an end is passed; a start without an end drops an
    // earlier end.
    if (!start) {
        _hasStart = _hasEnd = false;
        return S_OK;
    }
    _start = *start;
    _hasStart = true;
    _hasEnd = end != nullptr;
    if (end)
        _end = *end;
    return S_OK;
}

HRESULT CMediaSample::SetActualDataLength(LONG length)
{
    if (length < 0 || length > _size)
        return E_INVALIDARG;
    _actual = length;
    return S_OK;
}

// GetBuffer calls this on each sample it takes from the pool, so length, times and flags of the
// former user do not carry over.
void CMediaSample::ResetForUse()
{
    _actual = 0;
    _hasStart = _hasEnd = false;
    _sync = _preroll = _discontinuity = false;
}

// ---------------------------------------------------------------- allocator

CBaseAllocator::~CBaseAllocator()
{
    std::lock_guard<std::mutex> lock(_mutex);
    FreeLocked();
}

HRESULT CBaseAllocator::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IMemAllocator || iid == IID_IUnknown)
        return GetInterface(static_cast<IMemAllocator*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual)
{
    if (!request || !actual)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(_mutex);
    // Commit lays out the memory from these values, so they may change only while decommitted and
    // with no sample in use.
    if (_committed)
        return VFW_E_ALREADY_COMMITTED;
    if (_outstanding > 0)
        return VFW_E_BUFFERS_OUTSTANDING;
    LONG align = request->cbAlign <= 0 ? 1 : request->cbAlign;
    // A power of two has a single bit: 16 & 15 is 0 and passes, 12 & 11 is 8 and fails.
    if ((align & (align - 1)) != 0)
        return VFW_E_BADALIGN;
    if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0)
        return E_INVALIDARG;
    // Each buffer, with its prefix, starts on the alignment.
    int64_t stride = (int64_t(request->cbBuffer) + request->cbPrefix + align - 1) / align * align;
    if (stride * request->cBuffers > 0x7FFFFFFF)
        return E_OUTOFMEMORY;
    FreeLocked();
    _props.cBuffers = request->cBuffers;
    _props.cbBuffer = request->cbBuffer;
    _props.cbAlign = align;
    _props.cbPrefix = request->cbPrefix;
    _propsSet = true;
    *actual = _props;
    return S_OK;
}

HRESULT CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* props)
{
    if (!props)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(_mutex);
    *props = _props;
    return S_OK;
}

HRESULT CBaseAllocator::Commit()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_committed)
        return S_OK;
    if (!_propsSet || _props.cBuffers == 0 || _props.cbBuffer == 0)
        return VFW_E_SIZENOTSET;
    // Samples still exist here if the last Decommit found some of them in use. The pool is then
    // taken up again as it is, without a new allocation.
    if (_samples.empty()) {
        if (_outstanding > 0)
            return VFW_E_BUFFERS_OUTSTANDING;
        LONG align = _props.cbAlign;
        // For cbBuffer 1000, cbPrefix 10 and cbAlign 16, 1010 rounds up to a stride of 1024. The
        // data of the second buffer then begins at 1024 + 10 = 1034, behind its aligned prefix.
        size_t stride = (size_t(_props.cbBuffer) + _props.cbPrefix + align - 1) / align * align;
        size_t base = std::max<size_t>(size_t(align), alignof(std::max_align_t));
        // aligned_alloc wants a size that is a multiple of the alignment, so the total is rounded
        // up to base.
        size_t total = (stride * size_t(_props.cBuffers) + base - 1) / base * base;
        _memory = static_cast<BYTE*>(std::aligned_alloc(base, total));
        if (!_memory)
            return E_OUTOFMEMORY;
        for (LONG i = 0; i < _props.cBuffers; ++i) {
            _samples.push_back(
                std::make_unique<CMediaSample>(this, _memory + stride * i + _props.cbPrefix, _props.cbBuffer));
            _free.push_back(_samples.back().get());
        }
    }
    _committed = true;
    return S_OK;
}

HRESULT CBaseAllocator::Decommit()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_committed)
        return S_OK;
    _committed = false;
    // Buffers in use must stay valid. With samples still out, the freeing is left to the
    // ReleaseBuffer that brings back the last one.
    if (_outstanding == 0)
        FreeLocked();
    _cv.notify_all();
    return S_OK;
}

// Call with _mutex held and no sample in use, since the buffers lie inside _memory. A second call
// does no harm: the lists are empty and free accepts null.
void CBaseAllocator::FreeLocked()
{
    _free.clear();
    _samples.clear();
    std::free(_memory);
    _memory = nullptr;
}

HRESULT CBaseAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD flags)
{
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    CMediaSample* taken = nullptr;
    {
        std::unique_lock<std::mutex> lock(_mutex);
        // The flag is tested again after each wake-up, because a Decommit ends the wait just as a
        // returned sample does. With AM_GBF_NOWAIT an empty pool gives VFW_E_TIMEOUT instead of
        // blocking.
        for (;;) {
            if (!_committed)
                return VFW_E_NOT_COMMITTED;
            if (!_free.empty())
                break;
            if (flags & AM_GBF_NOWAIT)
                return VFW_E_TIMEOUT;
            _cv.wait(lock);
        }
        taken = _free.back();
        _free.pop_back();
        ++_outstanding;
    }
    // An outstanding sample keeps its allocator alive.
    NonDelegatingAddRef();
    taken->ResetForUse();
    taken->_refs = 1;
    *sample = taken;
    return S_OK;
}

HRESULT CBaseAllocator::ReleaseBuffer(IMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _free.push_back(static_cast<CMediaSample*>(sample));
        --_outstanding;
        // The last sample is back after a Decommit, so the freeing put off there happens now and
        // destroys this sample too.
        if (!_committed && _outstanding == 0)
            FreeLocked();
        _cv.notify_one();
    }
    // Pairs with the NonDelegatingAddRef in GetBuffer. It can delete the allocator, whose
    // destructor takes _mutex, so it has to come after the lock is let go.
    NonDelegatingRelease();
    return S_OK;
}

LONG CBaseAllocator::Outstanding()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _outstanding;
}

// ---------------------------------------------------------------- filter

CBaseFilter::CBaseFilter(INonDelegatingUnknown* owner, CCritSec* lock, const GUID& clsid)
    : CUnknown(owner), _lock(lock), _clsid(clsid)
{
}

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IUnknown)
        return GetInterface(static_cast<IBaseFilter*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

// Goes on to the remaining pins after one fails, so that each connected pin gets its Inactive. The
// first failure is returned, and the filter counts as stopped either way.
HRESULT CBaseFilter::Stop()
{
    CAutoLock lock(_lock);
    HRESULT result = S_OK;
    if (_state != State_Stopped) {
        int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Inactive();
                if (FAILED(hr) && SUCCEEDED(result))
                    result = hr;
            }
        }
    }
    _state = State_Stopped;
    return result;
}

HRESULT CBaseFilter::Pause()
{
    CAutoLock lock(_lock);
    // From running to paused only the state changes, as the pins are already active.
    if (_state == State_Stopped) {
        int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Active();
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    _state = State_Paused;
    return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME start)
{
    CAutoLock lock(_lock);
    _start = start;
    // Pins have to be active before they run, so a stopped filter passes through Pause first.
    // Pause enters _lock again on the same thread, so the lock must allow nesting.
    if (_state == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    if (_state != State_Running) {
        int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Run(start);
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    _state = State_Running;
    return S_OK;
}

HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* state)
{
    if (!state)
        return E_POINTER;
    *state = _state;
    return S_OK;
}

HRESULT CBaseFilter::EnumPin(ULONG position, IPin** pin)
{
    if (!pin)
        return E_POINTER;
    *pin = nullptr;
    CAutoLock lock(_lock);
    if (position >= static_cast<ULONG>(GetPinCount()))
        return S_FALSE;
    CBasePin* found = GetPin(static_cast<int>(position));
    if (!found)
        return S_FALSE;
    found->AddRef();
    *pin = found;
    return S_OK;
}

// A null graph means that the filter leaves. _sink is then null and NotifyEvent answers E_NOTIMPL,
// as it does for a graph without IMediaEventSink.
HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, const char16_t* name)
{
    CAutoLock lock(_lock);
    _graph = graph;
    _sink = nullptr;
    if (graph) {
        IMediaEventSink* sink = nullptr;
        if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) && sink) {
            _sink = sink;
            sink->Release(); // the graph outlives its filters' membership
        }
    }
    _name = name ? name : u"";
    return S_OK;
}

HRESULT CBaseFilter::NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2)
{
    IMediaEventSink* sink = _sink;
    if (!sink)
        return E_NOTIMPL;
    return sink->Notify(code, param1, param2);
}

// ---------------------------------------------------------------- pins

CBasePin::CBasePin(CBaseFilter* filter, CCritSec* lock, HRESULT*, const char16_t* name, PIN_DIRECTION dir)
    : CUnknown(nullptr), _pinName(name ? name : u""), _filter(filter), _lock(lock), _dir(dir)
{
}

// BreakConnect is not called here, because a virtual call from this destructor would not reach the
// derived pin. Derived pins release what they hold in their own destructors.
CBasePin::~CBasePin()
{
    if (_connected) {
        _connected->Release();
        _connected = nullptr;
    }
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IPin || iid == IID_IUnknown)
        return GetInterface(static_cast<IPin*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

// A pin has no lifetime of its own: references to it count on the filter, so holding a pin keeps
// its whole filter alive.
ULONG CBasePin::NonDelegatingAddRef()
{
    return _filter->AddRef();
}

ULONG CBasePin::NonDelegatingRelease()
{
    return _filter->Release();
}

HRESULT CBasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type)
{
    if (!receivePin)
        return E_POINTER;
    CAutoLock lock(_lock);
    if (_connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    CMediaType partial;
    if (type)
        partial = CMediaType(*type);
    return AgreeMediaType(receivePin, type ? &partial : nullptr);
}

HRESULT CBasePin::AgreeMediaType(IPin* receivePin, const CMediaType* partial)
{
    if (partial && !partial->IsPartiallySpecified())
        return AttemptConnection(receivePin, partial);
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    // Our own types first, then the ones the other pin proposes.
    for (int pass = 0; pass < 2; ++pass) {
        for (ULONG i = 0;; ++i) {
            CMediaType candidate;
            HRESULT hr = pass == 0 ? GetMediaType(static_cast<int>(i), &candidate)
                                   : receivePin->EnumMediaType(i, &candidate);
            // The end of a list comes as a success code, so only a comparison with S_OK finds it.
            if (hr != S_OK)
                break;
            if (partial && !partial->MatchesPartial(candidate))
                continue;
            hr = AttemptConnection(receivePin, &candidate);
            if (SUCCEEDED(hr))
                return S_OK;
            last = hr;
            // Without a partial type, a pin that keeps on supplying types is given up after the
            // failed try at position 1001.
            if (i > 1000)
                break;
        }
    }
    return last == VFW_E_TYPE_NOT_ACCEPTED ? VFW_E_NO_ACCEPTABLE_TYPES : last;
}

// Makes one try with one type and leaves this pin unconnected if a step fails. The caller holds
// _lock and has checked that the pin is free and stopped.
HRESULT CBasePin::AttemptConnection(IPin* receivePin, const CMediaType* type)
{
    HRESULT hr = CheckConnect(receivePin);
    // CheckConnect may already have taken something, such as the IMemInputPin reference in
    // CBaseOutputPin, so even this early failure goes through BreakConnect.
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    if (CheckMediaType(type) != S_OK) {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Peer and type are stored before the other pin is called, so this pin can already answer
    // ConnectedTo and ConnectionMediaType if asked during ReceiveConnection.
    _connected = receivePin;
    _connected->AddRef();
    SetMediaType(type);
    hr = receivePin->ReceiveConnection(static_cast<IPin*>(this), type);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(receivePin);
        if (SUCCEEDED(hr))
            return S_OK;
        // The other pin has completed its side by now and must undo it. After a refused
        // ReceiveConnection a CBasePin has already cleaned up by itself.
        receivePin->Disconnect();
    }
    _connected->Release();
    _connected = nullptr;
    BreakConnect();
    return hr;
}

HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type)
{
    if (!connector || !type)
        return E_POINTER;
    CAutoLock lock(_lock);
    if (_connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(connector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    CMediaType mt(*type);
    if (CheckMediaType(&mt) != S_OK) {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    _connected = connector;
    _connected->AddRef();
    SetMediaType(&mt);
    hr = CompleteConnect(connector);
    if (FAILED(hr)) {
        _connected->Release();
        _connected = nullptr;
        BreakConnect();
        return hr;
    }
    return S_OK;
}

// Breaks this side alone; the other pin keeps its reference until its own Disconnect.
HRESULT CBasePin::Disconnect()
{
    CAutoLock lock(_lock);
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    if (!_connected)
        return S_FALSE;
    HRESULT hr = BreakConnect();
    if (FAILED(hr))
        return hr;
    _connected->Release();
    _connected = nullptr;
    return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pin)
{
    if (!pin)
        return E_POINTER;
    CAutoLock lock(_lock);
    *pin = _connected;
    if (!_connected)
        return VFW_E_NOT_CONNECTED;
    _connected->AddRef();
    return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    CAutoLock lock(_lock);
    if (!_connected) {
        *type = AM_MEDIA_TYPE();
        return VFW_E_NOT_CONNECTED;
    }
    *type = _mt;
    return S_OK;
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info)
{
    if (!info)
        return E_POINTER;
    info->pFilter = _filter;
    _filter->AddRef();
    info->dir = _dir;
    // Names are cut to 127 characters so that the terminator still fits: one of 200 ends with a
    // zero at achName[127].
    size_t n = std::min<size_t>(_pinName.size(), 127);
    std::memcpy(info->achName, _pinName.data(), n * sizeof(char16_t));
    info->achName[n] = 0;
    return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* dir)
{
    if (!dir)
        return E_POINTER;
    *dir = _dir;
    return S_OK;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    CMediaType mt(*type);
    HRESULT hr = CheckMediaType(&mt);
    return FAILED(hr) ? S_FALSE : hr;
}

HRESULT CBasePin::EnumMediaType(ULONG position, AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    CMediaType mt;
    HRESULT hr = GetMediaType(static_cast<int>(position), &mt);
    if (hr == S_OK)
        *type = mt;
    return hr;
}

HRESULT CBasePin::QueryInternalConnections(IPin**, ULONG*)
{
    return E_NOTIMPL;
}

HRESULT CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    _segmentStart = start;
    _segmentStop = stop;
    _segmentRate = rate;
    return S_OK;
}

HRESULT CBasePin::GetMediaType(int, CMediaType*)
{
    return VFW_S_NO_MORE_ITEMS;
}

HRESULT CBasePin::SetMediaType(const CMediaType* type)
{
    _mt = *type;
    return S_OK;
}

HRESULT CBasePin::CheckConnect(IPin* pin)
{
    PIN_DIRECTION other;
    HRESULT hr = pin->QueryDirection(&other);
    if (FAILED(hr))
        return hr;
    return other == _dir ? VFW_E_INVALIDMEDIATYPE : S_OK;
}

// ---------------------------------------------------------------- output pin

CBaseOutputPin::CBaseOutputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* result, const char16_t* name)
    : CBasePin(filter, lock, result, name, PINDIR_OUTPUT)
{
}

CBaseOutputPin::~CBaseOutputPin()
{
    if (_allocator)
        _allocator->Release();
    if (_inputPin)
        _inputPin->Release();
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pin)
{
    HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr))
        return hr;
    IMemInputPin* input = nullptr;
    hr = pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input));
    if (FAILED(hr) || !input)
        return E_NOINTERFACE;
    if (_inputPin)
        _inputPin->Release();
    _inputPin = input;
    return S_OK;
}

HRESULT CBaseOutputPin::BreakConnect()
{
    if (_allocator) {
        // Decommit comes first because the other pin may still hold this allocator: threads
        // blocked in GetBuffer wake up and no further samples go out.
        _allocator->Decommit();
        _allocator->Release();
        _allocator = nullptr;
    }
    if (_inputPin) {
        _inputPin->Release();
        _inputPin = nullptr;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*)
{
    if (!_inputPin)
        return E_UNEXPECTED;
    return DecideAllocator(_inputPin, &_allocator);
}

// Tries the downstream pin's allocator first and falls back to one of our own if getting, sizing
// or announcing it fails. The slot is overwritten without a Release, so it must hold no reference
// on entry. On success it holds one reference, on failure null.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator)
{
    ALLOCATOR_PROPERTIES props;
    pin->GetAllocatorRequirements(&props);
    if (props.cbAlign == 0)
        props.cbAlign = 1;
    *allocator = nullptr;
    HRESULT hr = pin->GetAllocator(allocator);
    if (SUCCEEDED(hr) && *allocator) {
        hr = DecideBufferSize(*allocator, &props);
        if (SUCCEEDED(hr)) {
            hr = pin->NotifyAllocator(*allocator, FALSE);
            if (SUCCEEDED(hr))
                return S_OK;
        }
    }
    if (*allocator) {
        (*allocator)->Release();
        *allocator = nullptr;
    }
    // The downstream pin has none to offer: our own.
    CMemAllocator* own = new CMemAllocator();
    own->AddRef();
    *allocator = own;
    hr = DecideBufferSize(own, &props);
    if (SUCCEEDED(hr))
        hr = pin->NotifyAllocator(own, FALSE);
    if (FAILED(hr)) {
        own->Release();
        *allocator = nullptr;
    }
    return hr;
}

// Reached from CBaseFilter::Pause; until this Commit, GetBuffer of a CBaseAllocator answers
// VFW_E_NOT_COMMITTED.
HRESULT CBaseOutputPin::Active()
{
    if (!_allocator)
        return VFW_E_NO_ALLOCATOR;
    return _allocator->Commit();
}

HRESULT CBaseOutputPin::Inactive()
{
    if (!_allocator)
        return VFW_E_NO_ALLOCATOR;
    return _allocator->Decommit();
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                          DWORD flags)
{
    if (!_allocator)
        return VFW_E_NO_ALLOCATOR;
    return _allocator->GetBuffer(sample, start, end, flags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample)
{
    if (!_inputPin)
        return VFW_E_NOT_CONNECTED;
    return _inputPin->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream()
{
    if (!_connected)
        return VFW_E_NOT_CONNECTED;
    return _connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush()
{
    if (!_connected)
        return VFW_E_NOT_CONNECTED;
    return _connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush()
{
    if (!_connected)
        return VFW_E_NOT_CONNECTED;
    return _connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    if (!_connected)
        return VFW_E_NOT_CONNECTED;
    return _connected->NewSegment(start, stop, rate);
}

// ---------------------------------------------------------------- input pin

CBaseInputPin::CBaseInputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* result, const char16_t* name)
    : CBasePin(filter, lock, result, name, PINDIR_INPUT)
{
}

CBaseInputPin::~CBaseInputPin()
{
    if (_allocator)
        _allocator->Release();
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IMemInputPin)
        return GetInterface(static_cast<IMemInputPin*>(this), object);
    return CBasePin::NonDelegatingQueryInterface(iid, object);
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** allocator)
{
    if (!allocator)
        return E_POINTER;
    CAutoLock lock(_lock);
    // Made on first demand and kept, so repeated calls get the same allocator. One reference stays
    // with the pin, the other goes to the caller.
    if (!_allocator) {
        _allocator = new CMemAllocator();
        _allocator->AddRef();
    }
    _allocator->AddRef();
    *allocator = _allocator;
    return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly)
{
    if (!allocator)
        return E_POINTER;
    CAutoLock lock(_lock);
    // AddRef comes before Release because the allocator passed can be the one already held, and
    // the other order could delete it.
    allocator->AddRef();
    if (_allocator)
        _allocator->Release();
    _allocator = allocator;
    _readOnly = readOnly != FALSE;
    return S_OK;
}

// Only checks whether a sample may be taken now; it neither stores nor releases the sample. During
// a flush S_FALSE turns it away without reporting an error.
HRESULT CBaseInputPin::Receive(IMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    if (!_connected)
        return VFW_E_NOT_CONNECTED;
    if (IsStopped())
        return VFW_E_WRONG_STATE;
    if (_flushing)
        return S_FALSE;
    return S_OK;
}

HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** samples, long count, long* processed)
{
    if (!samples || !processed)
        return E_POINTER;
    HRESULT hr = S_OK;
    *processed = 0;
    while (count-- > 0) {
        hr = Receive(samples[*processed]);
        // Stops at the first answer other than S_OK: if the second of 3 samples gets S_FALSE,
        // *processed is 1 and S_FALSE is returned.
        if (hr != S_OK)
            break;
        ++*processed;
    }
    return hr;
}

HRESULT CBaseInputPin::BeginFlush()
{
    _flushing = true;
    return S_OK;
}

HRESULT CBaseInputPin::EndFlush()
{
    _flushing = false;
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect()
{
    if (_allocator) {
        _allocator->Decommit();
        _allocator->Release();
        _allocator = nullptr;
    }
    return S_OK;
}

HRESULT CBaseInputPin::Inactive()
{
    // A flush cut short by the stop must not make the pin refuse samples after the next start.
    _flushing = false;
    if (_allocator)
        return _allocator->Decommit();
    return S_OK;
}

// ---------------------------------------------------------------- output queue

COutputQueue::COutputQueue(IPin* inputPin, HRESULT* result, BOOL, BOOL queue, LONG batchSize, BOOL, LONG, DWORD)
    : _pin(inputPin), _input(nullptr), _queue(queue != FALSE), _batchSize(batchSize < 1 ? 1 : batchSize)
{
    _pin->AddRef();
    HRESULT hr = _pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&_input));
    // Without IMemInputPin nothing can be delivered: _hr keeps the error for ReceiveMultiple and
    // no thread is started.
    if (FAILED(hr) || !_input) {
        _input = nullptr;
        if (result)
            *result = E_NOINTERFACE;
        _hr = E_NOINTERFACE;
        return;
    }
    if (_queue)
        _thread = std::thread([this] { ThreadMain(); });
}

COutputQueue::~COutputQueue()
{
    {
        // The thread tests _terminate under _mutex, so setting it under the same lock keeps the
        // wake-up from slipping between its test and its wait.
        std::lock_guard<std::mutex> lock(_mutex);
        _terminate = true;
        _cv.notify_all();
    }
    if (_thread.joinable())
        _thread.join();
    // The thread has ended and may have left items behind. They are not delivered, but their
    // samples must go back to the allocator.
    std::deque<Item> dropped;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        DropQueuedLocked(dropped);
    }
    for (auto& item : dropped)
        if (item.sample)
            item.sample->Release();
    if (_input)
        _input->Release();
    _pin->Release();
}

// Needs _mutex held. Takes out control items as well, so a flush also discards a queued end of
// stream or segment. Callers release the samples after unlocking, because a Release runs allocator
// code that takes another lock.
void COutputQueue::DropQueuedLocked(std::deque<Item>& dropped)
{
    for (auto& item : _items)
        dropped.push_back(item);
    _items.clear();
}

HRESULT COutputQueue::Receive(IMediaSample* sample)
{
    long processed = 0;
    return ReceiveMultiple(&sample, 1, &processed);
}

// Takes over one reference per sample, whether the samples are delivered, queued or refused, so
// callers must not release them afterwards. Only the E_POINTER return leaves them alone.
HRESULT COutputQueue::ReceiveMultiple(IMediaSample** samples, long count, long* processed)
{
    if (!samples || !processed)
        return E_POINTER;
    *processed = 0;
    if (!_queue) {
        HRESULT hr = _input ? _input->ReceiveMultiple(samples, count, processed) : _hr;
        for (long i = 0; i < count; ++i)
            samples[i]->Release();
        return hr;
    }
    std::unique_lock<std::mutex> lock(_mutex);
    // A failure stored by the thread reaches the sender here and goes before the S_FALSE of a
    // flush or shutdown.
    if (FAILED(_hr) || _flushing || _terminate) {
        HRESULT hr = FAILED(_hr) ? _hr : S_FALSE;
        lock.unlock();
        for (long i = 0; i < count; ++i)
            samples[i]->Release();
        return hr;
    }
    for (long i = 0; i < count; ++i)
        _items.push_back(Item{Item::Sample, samples[i], 0, 0, 0});
    *processed = count;
    LONG queued = 0;
    for (auto& item : _items)
        queued += item.kind == Item::Sample;
    // Control items do not count towards a batch. With _batchSize 4, the third waiting sample
    // wakes nobody here and the fourth does.
    if (queued >= _batchSize)
        _cv.notify_all();
    return S_OK;
}

void COutputQueue::EOS()
{
    if (!_queue) {
        _pin->EndOfStream();
        return;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    _items.push_back(Item{Item::EndOfStream, nullptr, 0, 0, 0});
    _cv.notify_all();
}

void COutputQueue::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    if (!_queue) {
        _pin->NewSegment(start, stop, rate);
        return;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    _items.push_back(Item{Item::Segment, nullptr, start, stop, rate});
    _cv.notify_all();
}

void COutputQueue::BeginFlush()
{
    std::deque<Item> dropped;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _flushing = true;
        DropQueuedLocked(dropped);
    }
    for (auto& item : dropped)
        if (item.sample)
            item.sample->Release();
    // Called without waiting for the thread: its delivery may be blocked downstream, and this call
    // is what can end that block.
    _pin->BeginFlush();
}

void COutputQueue::EndFlush()
{
    // Wait until the thread has finished what it was sending when the flush began.
    {
        std::unique_lock<std::mutex> lock(_mutex);
        // _flushing has to stay set until the thread is done, or a failure from the interrupted
        // delivery could be stored in _hr after the reset below.
        _cv.wait(lock, [this] { return !_busy || _terminate; });
    }
    _pin->EndFlush();
    std::lock_guard<std::mutex> lock(_mutex);
    _flushing = false;
    // A flush wipes a stored failure, except for the lack of an IMemInputPin, which lasts.
    _hr = _input ? S_OK : _hr;
}

void COutputQueue::SendAnyway()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _sendAnyway = true;
    _cv.notify_all();
}

// Both tests are needed: items leave the queue before they are sent, so an empty queue may still
// have a delivery under way.
bool COutputQueue::IsIdle()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _items.empty() && !_busy;
}

void COutputQueue::ThreadMain()
{
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        // Work is due on shutdown, with a control item in front, after SendAnyway, or once enough
        // samples for a batch are waiting. Without a shutdown, an empty queue keeps the thread
        // asleep.
        auto ready = [this] {
            if (_terminate)
                return true;
            if (_items.empty())
                return false;
            if (_sendAnyway || _items.front().kind != Item::Sample)
                return true;
            LONG queued = 0;
            for (auto& item : _items)
                queued += item.kind == Item::Sample;
            return queued >= _batchSize;
        };
        _cv.wait(lock, ready);
        if (_terminate)
            return;
        // A SendAnyway request holds over several rounds while items remain, and ends with the
        // last one.
        _sendAnyway = _sendAnyway && _items.size() > 1;
        // One run of samples, or one control item, at a time, in order.
        std::vector<IMediaSample*> batch;
        Item control{Item::Sample, nullptr, 0, 0, 0};
        bool haveControl = false;
        // With _batchSize 4 and the queue sample, sample, end of stream, sample, sample, the first
        // round sends two samples and the next the end of stream. A control item met behind
        // samples stays queued for the following round, which keeps the order.
        while (!_items.empty() && static_cast<LONG>(batch.size()) < _batchSize) {
            Item item = _items.front();
            if (item.kind != Item::Sample) {
                if (batch.empty()) {
                    control = item;
                    haveControl = true;
                    _items.pop_front();
                }
                break;
            }
            batch.push_back(item.sample);
            _items.pop_front();
        }
        if (_items.empty())
            _sendAnyway = false;
        // Tells EndFlush and IsIdle about items that have left the queue. The lock is dropped
        // because the calls downstream may block; senders can go on queueing and BeginFlush can
        // get in.
        _busy = true;
        lock.unlock();
        HRESULT hr = S_OK;
        if (!batch.empty()) {
            long processed = 0;
            hr = _input->ReceiveMultiple(batch.data(), static_cast<long>(batch.size()), &processed);
            for (IMediaSample* sample : batch)
                sample->Release();
        } else if (haveControl) {
            if (control.kind == Item::EndOfStream)
                _pin->EndOfStream();
            else
                _pin->NewSegment(control.start, control.stop, control.rate);
        }
        lock.lock();
        _busy = false;
        // A failing downstream fails every later sample until a flush.
        if (FAILED(hr) && !_flushing)
            _hr = hr;
        _cv.notify_all();
    }
}
