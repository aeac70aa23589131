// The Windows Media demultiplexer: takes the byte stream of its input pin
// (pulled through IAsyncReader), hands it to the Windows Media reader and
// puts out the compressed samples of each selected stream on an output pin of
// its own, one per stream.
//
// The reader runs ahead in steps of one second of media time; the output
// pins' allocators (200 buffers each, fewer for streams of huge samples) and
// queues set the pace. Opening,
// stopping and closing the reader are handshakes: the filter asks and waits
// for the matching status from the reader's thread. Each wait is bounded, so
// a reader that never answers (a stalled source) fails the step with
// HRESULT_TIMEOUT instead of hanging the graph.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "platform/dshow/BaseClasses.h"
#include "platform/wmreader/WMReader.h"

constexpr GUID CLSID_WMFDemuxFilter = {0xB1E08311, 0x54C0, 0x4006, {0xB2, 0xD5, 0x74, 0x95, 0xC1, 0x7B, 0xE2, 0x83}};

class WMFDemuxFilter;

// Each output pin asks for this many buffers of its stream's largest sample,
// but for no more memory than kWMFPinPoolBytes in all.
constexpr LONG kWMFPinBuffers = 200;
constexpr DWORD kWMFPinPoolBytes = 64u << 20;

// The input pin: accepts an ASF byte stream from a pin with IAsyncReader.
class StreamInput : public CBasePin
{
public:
    StreamInput(WMFDemuxFilter* npFilter, CCritSec* npLock, HRESULT* npResult);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;
    // The pin pulls its data: nothing comes pushed.
    HRESULT EndOfStream() override { return S_OK; }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }

    // A new IStream over the connected pin's IAsyncReader, at position 0.
    HRESULT GetStream(IStream** stream);

private:
    WMFDemuxFilter* _demux;
};

// One output pin per stream; it keeps its own reference count.
class WMFOutputPin : public CBaseOutputPin, public IMediaSeeking
{
public:
    WMFOutputPin(const char16_t* npName, WMFDemuxFilter* npFilter, CCritSec* npLock, HRESULT* npResult,
                 const CMediaType& type, DWORD maxSampleSize);
    ~WMFOutputPin() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    ULONG NonDelegatingAddRef() override { return CUnknown::NonDelegatingAddRef(); }
    ULONG NonDelegatingRelease() override { return CUnknown::NonDelegatingRelease(); }

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    HRESULT Deliver(IMediaSample* sample) override;
    HRESULT DeliverEndOfStream() override;
    HRESULT DeliverBeginFlush() override;
    HRESULT DeliverEndFlush() override;
    // Sets the sample's flags from the reader's and delivers it.
    HRESULT DeliverSample(IMediaSample* sample, REFERENCE_TIME start, DWORD flags);

    DWORD MaxSampleSize() const { return _maxSample; }
    const CMediaType& StreamType() const { return _type; }

    // IMediaSeeking
    HRESULT GetCapabilities(DWORD* capabilities) override;
    HRESULT CheckCapabilities(DWORD* capabilities) override;
    HRESULT IsFormatSupported(const GUID* format) override;
    HRESULT QueryPreferredFormat(GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT IsUsingTimeFormat(const GUID* format) override;
    HRESULT SetTimeFormat(const GUID* format) override;
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetStopPosition(LONGLONG* stop) override;
    HRESULT GetCurrentPosition(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                              const GUID* sourceFormat) override;
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;
    HRESULT GetPreroll(LONGLONG* preroll) override;

private:
    std::shared_ptr<COutputQueue> Queue();

    CMediaType _type;
    DWORD _maxSample;
    std::atomic<bool> _newSegment{true};
    std::atomic<bool> _firstSample{true};
    WMFDemuxFilter* _demux;
    std::mutex _queueMutex;
    std::shared_ptr<COutputQueue> _queue; // present while the pin is active
};

class WMFDemuxFilter : public CBaseFilter, public IWMReaderCallback, public IWMReaderCallbackAdvanced
{
public:
    // The default bound of each wait for the reader, in milliseconds.
    static constexpr DWORD kDefaultOperationTimeout = 30000;

    WMFDemuxFilter(INonDelegatingUnknown* npOuter, HRESULT* npResult);
    ~WMFDemuxFilter() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // Pin 0 is the input; pins 1..n the outputs in ascending stream number.
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    HRESULT Stop() override;
    HRESULT Pause() override;

    // IWMStatusCallback, IWMReaderCallback
    HRESULT OnStatus(WMT_STATUS status, HRESULT result, WMT_ATTR_DATATYPE type, BYTE* value,
                     void* context) override;
    HRESULT OnSample(DWORD, QWORD, QWORD, DWORD, INSSBuffer*, void*) override { return S_FALSE; }
    // IWMReaderCallbackAdvanced
    HRESULT OnStreamSample(WORD stream, QWORD time, QWORD duration, DWORD flags, INSSBuffer* sample,
                           void* context) override;
    HRESULT OnTime(QWORD time, void* context) override;
    HRESULT OnStreamSelection(WORD, WORD*, WMT_STREAM_SELECTION*, void*) override { return S_OK; }
    HRESULT OnOutputPropsChanged(DWORD, WM_MEDIA_TYPE*, void*) override { return S_OK; }
    HRESULT AllocateForStream(WORD stream, DWORD size, INSSBuffer** buffer, void* context) override;
    HRESULT AllocateForOutput(DWORD, DWORD, INSSBuffer**, void*) override { return E_NOTIMPL; }

    // Opens the reader on the input's stream and makes the output pins.
    HRESULT Open();
    // Closes the reader and drops the output pins.
    HRESULT Close();
    HRESULT StartReader();
    HRESULT StopReader();
    // Moves the playback; flushes and restarts the reader when running.
    HRESULT SetPositions(LONGLONG current, LONGLONG stop, double rate);

    // The rate the reader is started with: at least 1 and at most 10 forwards,
    // at most -1 and at least -10 backwards.
    static float ReaderRate(double rate);

    // Seeking is owned by at most one output pin. True when the pin owns it now.
    bool ClaimSeeking(WMFOutputPin* npPin);
    void ReleaseSeeking(WMFOutputPin* npPin);

    LONGLONG Duration() const { return _duration; }
    LONGLONG CurrentPosition() const { return _current; }
    LONGLONG StopPosition() const { return _stop; }
    double Rate() const { return _rate; }
    void SetRate(double rate);
    void SetStopPosition(LONGLONG stop);
    bool EndOfStreamSent() const { return _endOfStream; }

    // The bound of each wait for the reader (milliseconds).
    void SetOperationTimeout(DWORD milliseconds) { _operationTimeout = milliseconds; }

    StreamInput* InputPin() { return _input; }

private:
    friend class WMFOutputPin;

    enum Operation { OpNone = 0, OpOpen = 1, OpStop = 2, OpClose = 3 };
    // Waits for the status of the pending operation; its result.
    HRESULT WaitForOperation(Operation operation, const char* npName);
    void DeliverEndOfStreamOnce();
    // The output pin of a stream, with a reference, or null.
    WMFOutputPin* FindPin(WORD stream);
    template <class F>
    void ForEachOutput(F f);

    CCritSec _filterLock;
    StreamInput* _input;
    IWMReader* _reader = nullptr;
    IWMReaderAdvanced2* _readerAdvanced = nullptr;

    std::mutex _pinsMutex; // guards the map against the reader's threads
    std::map<WORD, WMFOutputPin*> _outputs;
    int _outputCount = 0;

    CCritSec _operationLock;
    CAMEvent _operationEvent{true};
    HRESULT _operationResult = S_OK;
    Operation _pending = OpNone;
    DWORD _operationTimeout = kDefaultOperationTimeout;

    std::atomic<bool> _endOfStream{false};
    std::atomic<QWORD> _deliveryTime{0};

    CCritSec _positionLock;
    std::atomic<LONGLONG> _duration{0};
    std::atomic<LONGLONG> _current{0};
    std::atomic<LONGLONG> _stop{-1};
    std::atomic<double> _rate{1.0};
    WMFOutputPin* _seekingPin = nullptr;
};
