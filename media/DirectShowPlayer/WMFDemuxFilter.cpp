/*
 * Splits a Windows Media file into one output pin per selected stream, without decoding it.
 * Connecting the input pin opens the reader and creates the output pins; pausing from the stopped
 * state activates the pins and starts the reader. The reader then calls back: AllocateForStream
 * lends it a buffer of a pin, OnStreamSample stamps the filled sample and puts it on that pin's
 * queue, and OnTime lets it run on a second at a time. Open, stop and close are asynchronous: the
 * caller sets the pending operation, makes the request and waits until OnStatus answers.
 */
#include "media/DirectShowPlayer/WMFDemuxFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "foundation/Report.h"
#include "media/DirectShowPlayer/EncapsulateSample.h"
#include "media/DirectShowPlayer/StreamOnAsyncReader.h"

namespace {

// Media time to 64 bits, cut toward zero and held inside the range.
REFERENCE_TIME ToTime(double value)
{
    // Both range tests below are false for NaN, so it would reach the cast, which is undefined for
    // it.
    if (std::isnan(value))
        return 0;
    // The limits sit just below 2^63, about 9.223e18, because casting a double outside the 64-bit
    // range is undefined.
    if (value >= 9.2e18)
        return MAX_REFERENCE_TIME;
    if (value <= -9.2e18)
        return -MAX_REFERENCE_TIME;
    return static_cast<REFERENCE_TIME>(value);
}

} // namespace

// ---------------------------------------------------------------- input pin

StreamInput::StreamInput(WMFDemuxFilter* npFilter, CCritSec* npLock, HRESULT* npResult)
    : CBasePin(npFilter, npLock, npResult, u"Input", PINDIR_INPUT), _demux(npFilter)
{
}

HRESULT StreamInput::CheckMediaType(const CMediaType* type)
{
    if (type->majortype == MEDIATYPE_Stream && type->subtype == MEDIASUBTYPE_Asf)
        return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT StreamInput::GetMediaType(int position, CMediaType* type)
{
    if (position != 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_Asf);
    return S_OK;
}

// The connection succeeds only if the upstream pin offers IAsyncReader and the media reader can
// open its data. The call therefore blocks for the whole open, and the output pins exist once it
// has returned success.
HRESULT StreamInput::CompleteConnect(IPin* receivePin)
{
    HRESULT hr = CBasePin::CompleteConnect(receivePin);
    if (FAILED(hr))
        return hr;
    IAsyncReader* reader = nullptr;
    if (FAILED(receivePin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader))) || !reader)
        return E_NOINTERFACE;
    // This was only a test; GetStream asks for the interface again when Open calls it.
    reader->Release();
    return _demux->Open();
}

// Close also drops the output pins, so breaking the input connection disconnects everything
// downstream of them as well.
HRESULT StreamInput::BreakConnect()
{
    return _demux->Close();
}

// Makes a new stream that starts at byte 0. It needs _connected to be set already when
// CompleteConnect reaches it through Open.
HRESULT StreamInput::GetStream(IStream** stream)
{
    *stream = nullptr;
    if (!_connected)
        return VFW_E_NOT_CONNECTED;
    IAsyncReader* reader = nullptr;
    if (FAILED(_connected->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader))) || !reader)
        return E_NOINTERFACE;
    StreamOnAsyncReader* adapter = new StreamOnAsyncReader(reader, 0);
    // The adapter took a reference of its own in its constructor.
    reader->Release();
    return GetInterface(static_cast<IStream*>(adapter), reinterpret_cast<void**>(stream));
}

// ---------------------------------------------------------------- output pin

WMFOutputPin::WMFOutputPin(const char16_t* npName, WMFDemuxFilter* npFilter, CCritSec* npLock, HRESULT* npResult,
                           const CMediaType& type, DWORD maxSampleSize)
    : CBaseOutputPin(npFilter, npLock, npResult, npName), _type(type), _maxSample(maxSampleSize), _demux(npFilter)
{
}

WMFOutputPin::~WMFOutputPin()
{
    std::lock_guard<std::mutex> lock(_queueMutex);
    _queue.reset();
}

HRESULT WMFOutputPin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), object);
    return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
}

HRESULT WMFOutputPin::CheckMediaType(const CMediaType* type)
{
    // The pin accepts just the one type read from the stream's configuration; a peer that wants
    // another cannot connect.
    return *type == _type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT WMFOutputPin::GetMediaType(int position, CMediaType* type)
{
    if (position != 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = _type;
    return S_OK;
}

HRESULT WMFOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    // 200 buffers of the stream's largest sample, but the file tells that
    // size: a pin's buffers take at most kWMFPinPoolBytes, so streams of huge
    // samples get fewer (and one whose two samples would not fit is refused).
    ALLOCATOR_PROPERTIES props = *request;
    props.cBuffers = kWMFPinBuffers;
    // Refusing samples above half the pool guarantees that the division below gives at least 2
    // buffers; a sample of exactly half the pool gives 2.
    if (_maxSample > kWMFPinPoolBytes / 2) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "ERROR: WMFDemuxFilter: a stream's samples of up to %lu bytes are more than its buffers can hold.",
                      static_cast<unsigned long>(_maxSample));
        ErrorLog::WriteLine(text);
        return E_OUTOFMEMORY;
    }
    // A largest size of 0 keeps the full buffer count, which also avoids a division by zero.
    if (_maxSample > 0)
        props.cBuffers = static_cast<LONG>(std::min<DWORD>(kWMFPinBuffers, kWMFPinPoolBytes / _maxSample));
    props.cbBuffer = static_cast<LONG>(_maxSample);
    ALLOCATOR_PROPERTIES actual;
    return allocator->SetProperties(&props, &actual);
}

// Returns a shared copy, so a delivery can use the queue without holding the mutex, and Inactive
// can drop the pin's pointer meanwhile without destroying the queue under that delivery.
std::shared_ptr<COutputQueue> WMFOutputPin::Queue()
{
    std::lock_guard<std::mutex> lock(_queueMutex);
    return _queue;
}

// Makes a new queue for each activation of a connected pin, and sets the flags so that the first
// sample opens a new segment. An unconnected pin gets no queue, and Deliver then discards its
// samples with S_FALSE.
HRESULT WMFOutputPin::Active()
{
    _newSegment = true;
    _firstSample = true;
    if (!IsConnected())
        return S_OK;
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    hr = S_OK;
    // The queue has a thread of its own and collects exact batches of 10 samples, which is why
    // DeliverSample calls SendAnyway to push out an incomplete batch.
    auto queue = std::make_shared<COutputQueue>(_connected, &hr, FALSE, TRUE, 10, TRUE, 10, 0);
    if (FAILED(hr))
        return hr;
    std::lock_guard<std::mutex> lock(_queueMutex);
    _queue = std::move(queue);
    return S_OK;
}

HRESULT WMFOutputPin::Inactive()
{
    // The base class decommits the allocator first, which releases a reader thread that waits for
    // a free buffer.
    HRESULT hr = CBaseOutputPin::Inactive();
    std::shared_ptr<COutputQueue> dropped;
    {
        std::lock_guard<std::mutex> lock(_queueMutex);
        dropped = std::move(_queue);
    }
    // The queue's thread ends here, or with the last delivery that still holds it.
    dropped.reset();
    return hr;
}

// Translates the reader's flags into the sample's properties and then queues the sample. The
// caller keeps its own reference and releases it afterwards.
HRESULT WMFOutputPin::DeliverSample(IMediaSample* sample, REFERENCE_TIME start, DWORD flags)
{
    // A negative time lies before the position playback started from: a decoder needs the sample
    // to build later ones, but it is not to be shown.
    if (start < 0)
        sample->SetPreroll(TRUE);
    if (flags & WM_SF_CLEANPOINT)
        sample->SetSyncPoint(TRUE);
    if (_firstSample.exchange(false)) {
        // The first sample after activation keeps all its flags.
    } else if (_type.majortype == MEDIATYPE_Audio) {
        // Later audio samples lose the reader's discontinuity flag. Data loss still marks them
        // below, and Deliver marks the first sample of a segment.
        flags &= ~WM_SF_DISCONTINUITY;
    }
    if (flags & (WM_SF_DISCONTINUITY | WM_SF_DATALOSS))
        sample->SetDiscontinuity(TRUE);
    HRESULT hr = Deliver(sample);
    if (auto queue = Queue())
        queue->SendAnyway();
    return hr;
}

HRESULT WMFOutputPin::Deliver(IMediaSample* sample)
{
    std::shared_ptr<COutputQueue> queue = Queue();
    if (!queue)
        return S_FALSE;
    // The exchange lets just one sample announce the segment, and the announcement has to enter
    // the queue ahead of that sample. A stop below 0 means that none is set, so the largest time
    // is sent.
    if (_newSegment.exchange(false)) {
        sample->SetDiscontinuity(TRUE);
        LONGLONG stop = _demux->StopPosition();
        queue->NewSegment(_demux->CurrentPosition(), stop < 0 ? MAX_REFERENCE_TIME : stop, _demux->Rate());
    }
    // The queue releases the samples it receives, so it is given a reference of its own and the
    // caller's stays valid.
    sample->AddRef();
    return queue->Receive(sample);
}

HRESULT WMFOutputPin::DeliverEndOfStream()
{
    if (auto queue = Queue())
        queue->EOS();
    return S_OK;
}

HRESULT WMFOutputPin::DeliverBeginFlush()
{
    if (auto queue = Queue())
        queue->BeginFlush();
    return S_OK;
}

HRESULT WMFOutputPin::DeliverEndFlush()
{
    if (auto queue = Queue())
        queue->EndFlush();
    // Sample times count from a new position after a flush, so the next sample has to announce a
    // new segment.
    _newSegment = true;
    return S_OK;
}

// IMediaSeeking

namespace {
constexpr DWORD kCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
}

HRESULT WMFOutputPin::GetCapabilities(DWORD* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    *capabilities = kCapabilities;
    return S_OK;
}

HRESULT WMFOutputPin::CheckCapabilities(DWORD* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    // S_OK needs every requested bit to be supported; asking for AM_SEEKING_CanGetCurrentPos as
    // well gives S_FALSE.
    return (*capabilities & ~kCapabilities) ? S_FALSE : S_OK;
}

HRESULT WMFOutputPin::IsFormatSupported(const GUID* format)
{
    if (!format)
        return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT WMFOutputPin::QueryPreferredFormat(GUID* format)
{
    if (!format)
        return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT WMFOutputPin::GetTimeFormat(GUID* format)
{
    return QueryPreferredFormat(format);
}

HRESULT WMFOutputPin::IsUsingTimeFormat(const GUID* format)
{
    if (!format)
        return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT WMFOutputPin::SetTimeFormat(const GUID* format)
{
    if (!format)
        return E_POINTER;
    // Choosing media time claims the seeking role of the filter, and choosing no format gives it
    // up so that another pin can claim it.
    if (*format == TIME_FORMAT_MEDIA_TIME)
        return _demux->ClaimSeeking(this) ? S_OK : E_NOTIMPL;
    if (*format == TIME_FORMAT_NONE) {
        _demux->ReleaseSeeking(this);
        return S_OK;
    }
    return E_NOTIMPL;
}

HRESULT WMFOutputPin::GetDuration(LONGLONG* duration)
{
    if (!duration)
        return E_POINTER;
    *duration = _demux->Duration();
    return S_OK;
}

HRESULT WMFOutputPin::GetStopPosition(LONGLONG* stop)
{
    if (!stop)
        return E_POINTER;
    // A negative stop position means that none is set; the duration is reported instead.
    LONGLONG value = _demux->StopPosition();
    *stop = value >= 0 ? value : _demux->Duration();
    return S_OK;
}

HRESULT WMFOutputPin::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                        const GUID* sourceFormat)
{
    if (!target)
        return E_POINTER;
    // A null format stands for the current one. Media time is the one format supported, so the
    // value passes through unchanged.
    if ((targetFormat && !(*targetFormat == TIME_FORMAT_MEDIA_TIME)) ||
        (sourceFormat && !(*sourceFormat == TIME_FORMAT_MEDIA_TIME)))
        return E_INVALIDARG;
    *target = source;
    return S_OK;
}

HRESULT WMFOutputPin::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags)
{
    // The graph may send the same seek through several pins. Only the pin that holds the claim
    // acts on it; the others answer S_OK, so the reader is not flushed and restarted once per pin.
    if (!_demux->ClaimSeeking(this))
        return S_OK;
    const LONGLONG oldCurrent = _demux->CurrentPosition();
    const LONGLONG oldStop = _demux->StopPosition();
    const double oldRate = _demux->Rate();
    const DWORD currentBits = currentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopBits = stopFlags & AM_SEEKING_PositioningBitsMask;
    if ((currentBits == AM_SEEKING_AbsolutePositioning || currentBits == AM_SEEKING_RelativePositioning) &&
        !current)
        return E_POINTER;
    if (stopBits != AM_SEEKING_NoPositioning && !stop)
        return E_POINTER;

    // The sums here and below are made with unsigned numbers, because signed overflow is undefined
    // and the caller's values are not range-checked.
    LONGLONG newCurrent = oldCurrent;
    if (currentBits == AM_SEEKING_AbsolutePositioning)
        newCurrent = *current;
    else if (currentBits == AM_SEEKING_RelativePositioning)
        newCurrent = static_cast<LONGLONG>(static_cast<ULONGLONG>(oldCurrent) + static_cast<ULONGLONG>(*current));

    // In units of 100 ns: an incremental stop of 20000000 with a new current position of 100000000
    // gives 120000000. A relative stop of -100000000 with no stop set counts from the duration, so
    // 600000000 gives 500000000.
    LONGLONG newStop = oldStop;
    if (stopBits == AM_SEEKING_AbsolutePositioning)
        newStop = *stop;
    else if (stopBits == AM_SEEKING_IncrementalPositioning)
        newStop = static_cast<LONGLONG>(static_cast<ULONGLONG>(newCurrent) + static_cast<ULONGLONG>(*stop));
    else if (stopBits == AM_SEEKING_RelativePositioning)
        newStop = static_cast<LONGLONG>(static_cast<ULONGLONG>(oldStop >= 0 ? oldStop : _demux->Duration()) +
                                        static_cast<ULONGLONG>(*stop));

    // A new current position needs the filter's flush and restart. A new stop alone is just
    // stored, and OnTime compares against it from then on.
    if (currentBits != AM_SEEKING_NoPositioning)
        return _demux->SetPositions(newCurrent, newStop, oldRate);
    if (stopBits != AM_SEEKING_NoPositioning) {
        _demux->SetStopPosition(newStop);
        return S_OK;
    }
    return S_FALSE;
}

HRESULT WMFOutputPin::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    if (current)
        *current = _demux->CurrentPosition();
    if (stop)
        GetStopPosition(stop);
    return S_OK;
}

HRESULT WMFOutputPin::GetAvailable(LONGLONG* earliest, LONGLONG* latest)
{
    if (earliest)
        *earliest = 0;
    if (latest)
        *latest = _demux->Duration();
    return S_OK;
}

HRESULT WMFOutputPin::SetRate(double rate)
{
    // The rate is only stored here; the reader itself receives it at its next start.
    if (_demux->ClaimSeeking(this))
        _demux->SetRate(rate);
    return S_OK;
}

HRESULT WMFOutputPin::GetRate(double* rate)
{
    if (!rate)
        return E_POINTER;
    *rate = _demux->Rate();
    return S_OK;
}

HRESULT WMFOutputPin::GetPreroll(LONGLONG* preroll)
{
    if (!preroll)
        return E_POINTER;
    *preroll = 0;
    return S_OK;
}

// ---------------------------------------------------------------- filter

WMFDemuxFilter::WMFDemuxFilter(INonDelegatingUnknown* npOuter, HRESULT* npResult)
    : CBaseFilter(npOuter, &_filterLock, CLSID_WMFDemuxFilter)
{
    HRESULT hr = S_OK;
    _input = new StreamInput(this, &_filterLock, &hr);
    if (npResult && FAILED(hr))
        *npResult = hr;
}

WMFDemuxFilter::~WMFDemuxFilter()
{
    // The reader is closed before anything is destroyed, because its callbacks use this object and
    // its pins.
    Close();
    delete _input;
}

HRESULT WMFDemuxFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    // IWMReaderCallback derives from IWMStatusCallback, so the same pointer answers for both.
    if (iid == IID_IWMReaderCallback || iid == IID_IWMStatusCallback)
        return GetInterface(static_cast<IWMReaderCallback*>(this), object);
    if (iid == IID_IWMReaderCallbackAdvanced)
        return GetInterface(static_cast<IWMReaderCallbackAdvanced*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

int WMFDemuxFilter::GetPinCount()
{
    std::lock_guard<std::mutex> lock(_pinsMutex);
    return _outputCount + 1;
}

// Pin 0 is the input. The outputs follow in the order of their stream numbers, as the map sorts
// them: streams 1 and 3 are pins 1 and 2.
CBasePin* WMFDemuxFilter::GetPin(int n)
{
    if (n == 0)
        return _input;
    std::lock_guard<std::mutex> lock(_pinsMutex);
    if (n < 1 || n > _outputCount)
        return nullptr;
    int place = 1;
    for (auto& entry : _outputs) {
        if (place == n)
            return entry.second;
        ++place;
    }
    // Reached when a pin is counted but not yet in the map, since Open raises the count before it
    // stores the pin.
    return nullptr;
}

WMFOutputPin* WMFDemuxFilter::FindPin(WORD stream)
{
    std::lock_guard<std::mutex> lock(_pinsMutex);
    auto it = _outputs.find(stream);
    if (it == _outputs.end())
        return nullptr;
    // The reference is taken under the mutex, because Close may drop the map's one on another
    // thread. The caller has to release it.
    it->second->AddRef();
    return it->second;
}

// Calls f on a referenced snapshot of the pins with the mutex free, because a delivery may block
// or lead back into the filter's pin lookups.
template <class F>
void WMFDemuxFilter::ForEachOutput(F f)
{
    std::vector<WMFOutputPin*> pins;
    {
        std::lock_guard<std::mutex> lock(_pinsMutex);
        for (auto& entry : _outputs) {
            entry.second->AddRef();
            pins.push_back(entry.second);
        }
    }
    for (WMFOutputPin* pin : pins) {
        f(pin);
        pin->Release();
    }
}

HRESULT WMFDemuxFilter::Stop()
{
    // The reader is stopped before the pins go inactive, outside the filter
    // lock: its thread may be delivering into them.
    if (!IsStopped())
        StopReader();
    return CBaseFilter::Stop();
}

HRESULT WMFDemuxFilter::Pause()
{
    bool wasStopped;
    HRESULT hr;
    {
        CAutoLock lock(&_filterLock);
        wasStopped = IsStopped();
        _endOfStream = false;
        hr = CBaseFilter::Pause();
    }
    // Only the step out of the stopped state starts the reader; pausing a running filter leaves it
    // alone. The base Pause has to come first, since it activates the pins and their queues must
    // exist when the first sample arrives.
    if (SUCCEEDED(hr) && wasStopped)
        hr = StartReader();
    return hr;
}

// Waits for OnStatus to answer a request and returns the reader's own result, or HRESULT_TIMEOUT.
// The caller must have set _pending and reset the event before it made the request.
HRESULT WMFDemuxFilter::WaitForOperation(Operation operation, const char* npName)
{
    if (_operationEvent.Wait(_operationTimeout))
        return _operationResult;
    CAutoLock lock(&_operationLock);
    // The answer may have come just now.
    if (_operationEvent.Check())
        return _operationResult;
    // With the operation withdrawn, an answer that comes late finds nothing pending and OnStatus
    // drops it.
    if (_pending == operation)
        _pending = OpNone;
    char text[160];
    std::snprintf(text, sizeof text, "WARNING: WMFDemuxFilter: the media reader did not answer %s within %u ms.",
                  npName, static_cast<unsigned>(_operationTimeout));
    ErrorLog::WriteLine(text);
    return HRESULT_TIMEOUT;
}

// Goes from the connected pin to a new reader, waits for the open, then makes an output pin for
// each selected stream and reads the duration. A missing duration is no failure and leaves it at
// 0.
HRESULT WMFDemuxFilter::Open()
{
    IStream* stream = nullptr;
    HRESULT hr = _input->GetStream(&stream);
    if (FAILED(hr))
        return hr;

    if (_readerAdvanced) {
        _readerAdvanced->Release();
        _readerAdvanced = nullptr;
    }
    if (_reader) {
        _reader->Release();
        _reader = nullptr;
    }
    hr = WMCreateReader(nullptr, 0, &_reader);
    if (FAILED(hr) || !_reader) {
        _reader = nullptr;
        stream->Release();
        return E_FAIL;
    }
    if (FAILED(_reader->QueryInterface(IID_IWMReaderAdvanced2, reinterpret_cast<void**>(&_readerAdvanced))) ||
        !_readerAdvanced) {
        _readerAdvanced = nullptr;
        stream->Release();
        return E_NOINTERFACE;
    }

    {
        CAutoLock lock(&_operationLock);
        // Set before the request is made, because the reader may answer from its own thread before
        // OpenStream returns.
        _pending = OpOpen;
        _operationEvent.Reset();
    }
    hr = _readerAdvanced->OpenStream(stream, static_cast<IWMReaderCallback*>(this), nullptr);
    // The reader holds its own reference for as long as it uses the stream.
    stream->Release();
    if (FAILED(hr)) {
        CAutoLock lock(&_operationLock);
        _pending = OpNone;
        return hr;
    }
    hr = WaitForOperation(OpOpen, "the open");
    if (FAILED(hr)) {
        _readerAdvanced->Release();
        _readerAdvanced = nullptr;
        _reader->Release();
        _reader = nullptr;
        return hr;
    }

    IWMProfile* profile = nullptr;
    if (FAILED(_reader->QueryInterface(IID_IWMProfile, reinterpret_cast<void**>(&profile))) || !profile)
        return E_NOINTERFACE;
    DWORD count = 0;
    hr = profile->GetStreamCount(&count);
    if (FAILED(hr) || count == 0) {
        profile->Release();
        return E_INVALIDARG;
    }
    {
        std::lock_guard<std::mutex> lock(_pinsMutex);
        _outputCount = 0;
    }
    hr = S_OK;
    for (DWORD i = 0; i < count && SUCCEEDED(hr); ++i) {
        IWMStreamConfig* config = nullptr;
        hr = profile->GetStream(i, &config);
        if (FAILED(hr))
            break;
        WORD number = 0;
        WMT_STREAM_SELECTION selection = WMT_OFF;
        hr = config->GetStreamNumber(&number);
        if (SUCCEEDED(hr))
            hr = _readerAdvanced->GetStreamSelected(number, &selection);
        if (SUCCEEDED(hr) && selection != WMT_OFF) {
            {
                std::lock_guard<std::mutex> lock(_pinsMutex);
                ++_outputCount;
            }
            // The reader is told to hand over this stream's samples still compressed, through
            // OnStreamSample, and to ask AllocateForStream for their buffers, so that it writes
            // straight into the pin's samples.
            _readerAdvanced->SetReceiveStreamSamples(number, TRUE);
            _readerAdvanced->SetAllocateForStream(number, TRUE);

            WORD length = 0;
            std::u16string name;
            // The first call fetches only the length. The buffer has one zero more than that, so
            // the name is terminated in any case.
            if (SUCCEEDED(config->GetStreamName(nullptr, &length)) && length > 0) {
                std::vector<char16_t> buffer(length + 1u, 0);
                if (SUCCEEDED(config->GetStreamName(buffer.data(), &length)))
                    name = buffer.data();
            }
            HRESULT pinResult = S_OK;
            WMFOutputPin* pin = nullptr;

            CMediaType type;
            DWORD maxSample = 0;
            IWMMediaProps* props = nullptr;
            if (FAILED(config->QueryInterface(IID_IWMMediaProps, reinterpret_cast<void**>(&props))) || !props) {
                hr = E_NOINTERFACE;
            } else {
                DWORD size = 0;
                // The structure comes with a format block of varying length behind it, so its full
                // size has to be asked for first.
                hr = props->GetMediaType(nullptr, &size);
                if (SUCCEEDED(hr) && size >= sizeof(WM_MEDIA_TYPE)) {
                    // Whole 64-bit words give the structure its alignment, and the size is rounded
                    // up to them: 89 bytes take 12 words, which is 96 bytes.
                    std::vector<uint64_t> storage((size + 7) / 8);
                    WM_MEDIA_TYPE* wmt = reinterpret_cast<WM_MEDIA_TYPE*>(storage.data());
                    hr = props->GetMediaType(wmt, &size);
                    if (SUCCEEDED(hr)) {
                        type.majortype = wmt->majortype;
                        type.subtype = wmt->subtype;
                        type.bFixedSizeSamples = wmt->bFixedSizeSamples;
                        type.bTemporalCompression = wmt->bTemporalCompression;
                        type.lSampleSize = wmt->lSampleSize;
                        type.formattype = wmt->formattype;
                        // The format is copied only if its stated length fits into the bytes
                        // behind the structure.
                        if (wmt->pbFormat && wmt->cbFormat && wmt->cbFormat <= size - sizeof(WM_MEDIA_TYPE))
                            type.SetFormat(wmt->pbFormat, wmt->cbFormat);
                    }
                } else if (SUCCEEDED(hr)) {
                    hr = E_FAIL;
                }
                props->Release();
                if (SUCCEEDED(hr))
                    hr = _readerAdvanced->GetMaxStreamSampleSize(number, &maxSample);
            }
            if (SUCCEEDED(hr)) {
                pin = new WMFOutputPin(name.c_str(), this, &_filterLock, &pinResult, type, maxSample);
                // This reference belongs to the map; Close releases it.
                pin->AddRef();
                std::lock_guard<std::mutex> lock(_pinsMutex);
                auto old = _outputs.find(number);
                if (old != _outputs.end())
                    old->second->Release();
                _outputs[number] = pin;
            } else {
                std::lock_guard<std::mutex> lock(_pinsMutex);
                // The stream was counted before its type was read, so the count is taken back. The
                // failure also ends the loop and makes Open fail.
                --_outputCount;
            }
        }
        config->Release();
    }
    profile->Release();
    if (FAILED(hr))
        return hr;

    // With a clock provided by the filter, the reader does not pace itself in real time but runs
    // as far as the last DeliverTime allows. OnStatus and OnTime grant that time.
    _readerAdvanced->SetUserProvidedClock(TRUE);

    _duration = 0;
    IWMHeaderInfo* header = nullptr;
    if (SUCCEEDED(_reader->QueryInterface(IID_IWMHeaderInfo, reinterpret_cast<void**>(&header))) && header) {
        WORD streamNumber = 0;
        WMT_ATTR_DATATYPE type = WMT_TYPE_QWORD;
        BYTE value[8] = {};
        WORD length = sizeof value;
        if (SUCCEEDED(header->GetAttributeByName(&streamNumber, u"Duration", &type, value, &length)) &&
            length == 8) {
            uint64_t duration = 0;
            // The value is stored lowest byte first and is built from the highest down: the
            // hexadecimal bytes 80 96 98 and five zeros give 0x989680, which is 10000000 units of
            // 100 ns or one second.
            for (int i = 7; i >= 0; --i)
                duration = (duration << 8) | value[i];
            _duration = static_cast<LONGLONG>(duration);
        }
        header->Release();
    }
    return S_OK;
}

// Closes the reader, waits for its answer and then drops the output pins. BreakConnect and the
// destructor both call it; once the reader and the pins are gone, another call finds nothing to
// do.
HRESULT WMFDemuxFilter::Close()
{
    if (_reader) {
        {
            CAutoLock lock(&_operationLock);
            _pending = OpClose;
            _operationEvent.Reset();
        }
        HRESULT hr = _reader->Close();
        if (SUCCEEDED(hr))
            WaitForOperation(OpClose, "the close");
        else {
            CAutoLock lock(&_operationLock);
            _pending = OpNone;
        }
        if (_readerAdvanced) {
            _readerAdvanced->Release();
            _readerAdvanced = nullptr;
        }
        _reader->Release();
        _reader = nullptr;
    }
    std::map<WORD, WMFOutputPin*> pins;
    {
        std::lock_guard<std::mutex> lock(_pinsMutex);
        // The pins leave the map under the mutex but are disconnected after it is free, because
        // disconnecting runs code of other filters.
        pins.swap(_outputs);
        _outputCount = 0;
    }
    {
        CAutoLock lock(&_positionLock);
        // The pin that holds the claim is about to be released, so the pointer must not outlive
        // it.
        _seekingPin = nullptr;
    }
    for (auto& entry : pins) {
        WMFOutputPin* pin = entry.second;
        IPin* peer = pin->GetConnected();
        if (peer) {
            // Disconnecting our pin drops its reference to the peer, which is still needed for the
            // call after it.
            peer->AddRef();
            pin->Disconnect();
            peer->Disconnect();
            peer->Release();
        }
        pin->Release();
    }
    return S_OK;
}

// Holds the speed between 1 and 10 in either direction: 0.5 becomes 1, 25 becomes 10, -0.5 becomes
// -1, -20 becomes -10, and NaN becomes 1.
float WMFDemuxFilter::ReaderRate(double rate)
{
    float value = static_cast<float>(rate);
    if (std::isnan(value))
        return 1.0f;
    if (value >= 0)
        return value < 1.0f ? 1.0f : value > 10.0f ? 10.0f : value;
    return value > -1.0f ? -1.0f : value < -10.0f ? -10.0f : value;
}

HRESULT WMFDemuxFilter::StartReader()
{
    // A filter without an open reader can still change state along with the rest of the graph.
    if (!_reader)
        return S_OK;
    // A duration of 0 plays to the end of the file. The call only requests the start; when
    // WMT_STARTED arrives, OnStatus grants the first stretch of time.
    return _reader->Start(static_cast<QWORD>(_current.load()), 0, ReaderRate(_rate), nullptr);
}

HRESULT WMFDemuxFilter::StopReader()
{
    if (!_reader)
        return S_OK;
    {
        CAutoLock lock(&_operationLock);
        _pending = OpStop;
        _operationEvent.Reset();
    }
    HRESULT hr = _reader->Stop();
    if (FAILED(hr)) {
        CAutoLock lock(&_operationLock);
        _pending = OpNone;
        return hr;
    }
    return WaitForOperation(OpStop, "the stop");
}

// While running, the order matters. Beginning the flush frees a reader thread that is blocked in a
// delivery, so that it can answer the stop; ending it makes the next sample open a new segment.
// The position and rate change only after the stop, because OnStreamSample computes its times from
// them. When stopped, the values are just stored for the next start.
HRESULT WMFDemuxFilter::SetPositions(LONGLONG current, LONGLONG stop, double rate)
{
    const bool running = !IsStopped();
    if (running) {
        ForEachOutput([](WMFOutputPin* pin) { pin->DeliverBeginFlush(); });
        StopReader();
        _endOfStream = false;
        ForEachOutput([](WMFOutputPin* pin) { pin->DeliverEndFlush(); });
    }
    {
        CAutoLock lock(&_positionLock);
        _rate = rate;
        _current = current;
        _stop = stop;
    }
    return running ? StartReader() : S_OK;
}

// The first pin to ask gets the role and holds it until it releases it or Close clears it. The
// holder may ask again and still gets true.
bool WMFDemuxFilter::ClaimSeeking(WMFOutputPin* npPin)
{
    CAutoLock lock(&_positionLock);
    if (!_seekingPin)
        _seekingPin = npPin;
    return _seekingPin == npPin;
}

void WMFDemuxFilter::ReleaseSeeking(WMFOutputPin* npPin)
{
    CAutoLock lock(&_positionLock);
    if (_seekingPin == npPin)
        _seekingPin = nullptr;
}

void WMFDemuxFilter::SetRate(double rate)
{
    CAutoLock lock(&_positionLock);
    _rate = rate;
}

void WMFDemuxFilter::SetStopPosition(LONGLONG stop)
{
    CAutoLock lock(&_positionLock);
    _stop = stop;
}

void WMFDemuxFilter::DeliverEndOfStreamOnce()
{
    // The end may be reported by either of two statuses or by reaching the stop position; the
    // exchange lets only the first report through. Pause and SetPositions clear the flag for the
    // next stretch of playback.
    if (!_endOfStream.exchange(true))
        ForEachOutput([](WMFOutputPin* pin) { pin->DeliverEndOfStream(); });
}

HRESULT WMFDemuxFilter::OnStatus(WMT_STATUS status, HRESULT result, WMT_ATTR_DATATYPE, BYTE*, void*)
{
    CAutoLock lock(&_operationLock);
    switch (status) {
    case WMT_ERROR:
        // Asks the graph to abort playback. It does not answer an operation that is being waited
        // for.
        NotifyEvent(EC_ERRORABORT, result, 0);
        break;
    case WMT_OPENED:
    case WMT_STOPPED:
    case WMT_CLOSED: {
        Operation answered = status == WMT_OPENED ? OpOpen : status == WMT_STOPPED ? OpStop : OpClose;
        // An answer that does not match the pending request is dropped. The result is stored
        // before the event is set, because the waiting thread reads it as soon as it wakes.
        if (_pending == answered) {
            _pending = OpNone;
            _operationResult = result;
            _operationEvent.Set();
        }
        break;
    }
    case WMT_EOF:
    case WMT_END_OF_STREAMING:
        DeliverEndOfStreamOnce();
        break;
    case WMT_STARTED:
        // Grants the first second past the start position: from 50000000 the reader may run up to
        // 60000000.
        _deliveryTime = static_cast<QWORD>(_current.load()) + UNITS;
        if (_readerAdvanced)
            _readerAdvanced->DeliverTime(_deliveryTime);
        break;
    default:
        break;
    }
    return S_OK;
}

HRESULT WMFDemuxFilter::OnTime(QWORD time, void*)
{
    // Without a further DeliverTime the reader is given no more time after the end has been sent.
    if (_endOfStream)
        return S_FALSE;
    bool stopReached;
    {
        CAutoLock lock(&_positionLock);
        LONGLONG stop = _stop;
        // The stop is tested when a granted second has run out. Starting at 0 with a stop at
        // 25000000, the calls for 10000000 and 20000000 go on, and the one for 30000000 ends the
        // stream.
        stopReached = stop >= 0 && time >= static_cast<QWORD>(stop);
    }
    if (stopReached) {
        DeliverEndOfStreamOnce();
        return S_OK;
    }
    _deliveryTime += UNITS;
    return _readerAdvanced ? _readerAdvanced->DeliverTime(_deliveryTime) : E_UNEXPECTED;
}

HRESULT WMFDemuxFilter::AllocateForStream(WORD stream, DWORD size, INSSBuffer** buffer, void*)
{
    if (!buffer)
        return E_POINTER;
    *buffer = nullptr;
    WMFOutputPin* pin = FindPin(stream);
    if (!pin)
        return E_INVALIDARG;
    IMediaSample* sample = nullptr;
    // This may wait until a filter downstream frees a buffer, which holds the reader back to the
    // pace at which samples are used up.
    HRESULT hr = pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    pin->Release();
    if (FAILED(hr))
        return hr;
    // The reader may write up to the requested size, so a smaller buffer is refused.
    if (sample->GetSize() < 0 || static_cast<DWORD>(sample->GetSize()) < size) {
        sample->Release();
        return E_FAIL;
    }
    EncapsulateSample* wrapper = new EncapsulateSample(sample);
    // The wrapper took its own reference, which keeps the sample alive until OnStreamSample
    // detaches it or the reader releases the wrapper.
    sample->Release();
    return GetInterface(static_cast<INSSBuffer*>(wrapper), reinterpret_cast<void**>(buffer));
}

HRESULT WMFDemuxFilter::OnStreamSample(WORD stream, QWORD time, QWORD duration, DWORD flags, INSSBuffer* buffer,
                                       void*)
{
    WMFOutputPin* pin = FindPin(stream);
    if (!pin)
        return E_INVALIDARG;
    IEncapsulatedAccess* access = nullptr;
    if (!buffer ||
        FAILED(buffer->QueryInterface(IID_IEncapsulatedAccess, reinterpret_cast<void**>(&access))) || !access) {
        pin->Release();
        return E_NOINTERFACE;
    }
    IMediaSample* sample = nullptr;
    // The wrapper's reference passes to this method, which releases it after the delivery; the
    // reader can then let the wrapper go without touching the sample.
    access->DetachSample(&sample);
    access->Release();
    if (!sample) {
        pin->Release();
        return E_INVALIDARG;
    }
    // A rate of 0 (or no number) would make every time infinite: such a rate
    // plays forwards at normal speed, as the reader does.
    double rate = _rate;
    if (rate == 0 || std::isnan(rate))
        rate = 1.0;
    // Times count from the start position and are scaled by the rate. With a start of 100000000
    // and a rate of 2, a sample at 120000000 lasting 400000 runs from 10000000 to 10200000. One at
    // 90000000 gets a negative time, which DeliverSample marks as preroll.
    const double base = static_cast<double>(time) - static_cast<double>(_current.load());
    REFERENCE_TIME start = ToTime(base / rate);
    REFERENCE_TIME stop = ToTime((base + static_cast<double>(duration)) / rate);
    sample->SetTime(&start, &stop);
    HRESULT hr = pin->DeliverSample(sample, start, flags);
    sample->Release();
    pin->Release();
    return hr;
}
