// The filter-graph base classes: the allocator's pool, the output queue's
// ordering and flushing, pin connection with partial media types, and the
// graph's state changes and events.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/dshow/AsyncReader.h"
#include "platform/dshow/FilterGraph.h"

namespace {

// The caller owns the one reference added here and must Release it. A failed SetProperties is
// recorded as a test failure, but the allocator is still returned.
CMemAllocator* MakeAllocator(LONG buffers, LONG size, LONG align = 1, LONG prefix = 0)
{
    auto* allocator = new CMemAllocator();
    allocator->AddRef();
    ALLOCATOR_PROPERTIES request, actual;
    request.cBuffers = buffers;
    request.cbBuffer = size;
    request.cbAlign = align;
    request.cbPrefix = prefix;
    EXPECT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    return allocator;
}

// A filter with one input pin recording what reaches it, in order.
class RecordingFilter : public CBaseFilter {
public:
    // The base only receives the address of _lock at this point, because bases are built before
    // members.
    RecordingFilter() : CBaseFilter(nullptr, &_lock, GUID_NULL), pin(this) {}
    int GetPinCount() override { return 1; }
    // The pointer is handed out without an added reference, and any index but 0 gives null.
    CBasePin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }

    class Pin : public CBaseInputPin {
    public:
        explicit Pin(RecordingFilter* f) : CBaseInputPin(f, &f->_lock, nullptr, u"In"), owner(f) {}
        HRESULT CheckMediaType(const CMediaType* type) override
        {
            // Only the major type counts, so any video subtype is accepted. That lets the tests
            // steer the subtype through the type passed to the connection.
            return type->majortype == MEDIATYPE_Video ? S_OK : S_FALSE;
        }
        HRESULT GetMediaType(int position, CMediaType* type) override
        {
            if (position != 0)
                return VFW_S_NO_MORE_ITEMS;
            *type = CMediaType(MEDIATYPE_Video, FourCCGuid(MAKEFOURCC('T', 'E', 'S', 'T')));
            return S_OK;
        }
        HRESULT Receive(IMediaSample* sample) override
        {
            // The base class decides first whether the sample may be taken. Anything but S_OK,
            // including a success code such as S_FALSE, goes straight back and leaves no entry in
            // the log.
            HRESULT hr = CBaseInputPin::Receive(sample);
            if (hr != S_OK)
                return hr;
            // The sleep comes before the mutex is taken, so a slow Receive does not block a test
            // thread calling Log().
            if (delay.count() > 0)
                std::this_thread::sleep_for(delay);
            REFERENCE_TIME start = 0, end = 0;
            sample->GetTime(&start, &end);
            std::lock_guard<std::mutex> lock(mutex);
            log.push_back(start);
            return S_OK;
        }
        HRESULT EndOfStream() override
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Events share the log with sample start times, so they need values no sample uses: -1
            // here for the end of the stream and -2 in NewSegment. The tests give their samples
            // positive start times.
            log.push_back(-1);
            return S_OK;
        }
        HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override
        {
            std::lock_guard<std::mutex> lock(mutex);
            log.push_back(-2);
            return S_OK;
        }
        // Returns a copy made under the mutex, since a queue's thread may still be appending while
        // the test compares.
        std::vector<REFERENCE_TIME> Log()
        {
            std::lock_guard<std::mutex> lock(mutex);
            return log;
        }
        RecordingFilter* owner;
        std::mutex mutex;
        std::vector<REFERENCE_TIME> log;
        std::chrono::milliseconds delay{0};
    };

    // Declared before the pin, whose constructor takes its address. Members are destroyed in
    // reverse order, so the lock also outlives the pin.
    CCritSec _lock;
    Pin pin;
};

// A filter with one output pin offering a fixed video type.
class SourceFilter : public CBaseFilter {
public:
    SourceFilter() : CBaseFilter(nullptr, &_lock, GUID_NULL), pin(this) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }

    class Pin : public CBaseOutputPin {
    public:
        explicit Pin(SourceFilter* f) : CBaseOutputPin(f, &f->_lock, nullptr, u"Out") {}
        HRESULT CheckMediaType(const CMediaType* type) override
        {
            return type->majortype == MEDIATYPE_Video ? S_OK : S_FALSE;
        }
        HRESULT GetMediaType(int position, CMediaType* type) override
        {
            // This is the only type on offer, and its subtype differs from the sink's. A
            // connection that asks for the sink's subtype therefore cannot settle on this entry.
            if (position != 0)
                return VFW_S_NO_MORE_ITEMS;
            *type = CMediaType(MEDIATYPE_Video, FourCCGuid(MAKEFOURCC('O', 'W', 'N', ' ')));
            type->formattype = FORMAT_VideoInfo;
            return S_OK;
        }
        HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
        {
            // Copying the request keeps the alignment and prefix already asked for, and only count
            // and size are replaced. The queue test relies on the pool holding exactly three
            // buffers.
            ALLOCATOR_PROPERTIES props = *request, actual;
            props.cBuffers = 3;
            props.cbBuffer = 64;
            return allocator->SetProperties(&props, &actual);
        }
    };

    CCritSec _lock;
    Pin pin;
};

} // namespace

TEST(DShowAllocator, HandsOutAlignedBuffersAndWaitsForAFreeOne)
{
    CMemAllocator* allocator = MakeAllocator(2, 100, 16, 4);
    IMediaSample* sample = nullptr;
    // Properties alone are not enough: until Commit the call fails at once, even though it was not
    // asked to skip waiting.
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ALLOCATOR_PROPERTIES request{}, actual;
    request.cBuffers = 1;
    request.cbBuffer = 1;
    EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);

    IMediaSample* a = nullptr;
    IMediaSample* b = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&a, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(allocator->GetBuffer(&b, nullptr, nullptr, 0), S_OK);
    BYTE* data = nullptr;
    a->GetPointer(&data);
    // The 4-byte prefix begins on the 16-byte boundary and the data follows it. If the prefix
    // began at 0x1000, the data pointer would be 0x1004, and (0x1004 - 4) % 16 is 0.
    EXPECT_EQ((reinterpret_cast<uintptr_t>(data) - 4) % 16, 0u); // the prefix comes before the aligned start
    EXPECT_EQ(a->GetSize(), 100);
    // Both buffers are out, so without the no-wait flag this call would block the test forever.
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

    // A waiting GetBuffer gets the sample released on another thread.
    std::thread releaser([a] {
        // The pause gives the main thread time to start waiting. If the release came first,
        // GetBuffer would simply find a free buffer and the result would be the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        a->Release();
    });
    // With b still held, the only buffer that can come back is the one a had. From here on a must
    // not be used, because its reference was given up on the other thread.
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    releaser.join();
    EXPECT_EQ(sample->GetActualDataLength(), 0); // reset for the new user
    EXPECT_EQ(sample->IsDiscontinuity(), S_FALSE);

    // Decommit wakes a waiter with an error.
    std::atomic<HRESULT> waited{S_OK};
    // The pool is empty again, with sample and b both held, so this call has to wait. The result
    // starts as S_OK, so the check below passes only if the thread really stored the error.
    std::thread waiter([&] {
        IMediaSample* s = nullptr;
        waited = allocator->GetBuffer(&s, nullptr, nullptr, 0);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(allocator->Decommit(), S_OK);
    waiter.join();
    EXPECT_EQ(waited.load(), VFW_E_NOT_COMMITTED);

    // Outstanding samples stay usable after the decommit and go back later.
    EXPECT_EQ(allocator->Outstanding(), 2);
    sample->Release();
    b->Release();
    EXPECT_EQ(allocator->Outstanding(), 0);
    allocator->Release();
}

TEST(DShowAllocator, RefusesBadProperties)
{
    auto* allocator = new CMemAllocator();
    allocator->AddRef();
    // Commit has nothing to allocate until a count and size have been set.
    EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
    ALLOCATOR_PROPERTIES request{}, actual;
    request.cBuffers = 2;
    request.cbBuffer = 10;
    // An alignment has to be a power of two, which 3 is not.
    request.cbAlign = 3;
    EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_BADALIGN);
    request.cbAlign = 1;
    // 0x40000 buffers of 0x10000 bytes make 2^34 bytes, or 16 GiB. In 32-bit arithmetic that
    // product wraps to 0, so the total must be worked out in a wider type for the request to be
    // refused.
    request.cBuffers = 0x40000;
    request.cbBuffer = 0x10000;
    EXPECT_EQ(allocator->SetProperties(&request, &actual), E_OUTOFMEMORY);
    // The large buffer size is still set, so this also shows that a negative count is reported as
    // a bad argument and not as a lack of memory.
    request.cBuffers = -1;
    EXPECT_EQ(allocator->SetProperties(&request, &actual), E_INVALIDARG);
    allocator->Release();
}

TEST(DShowConnection, NegotiatesTypesAndSharesTheDownstreamAllocator)
{
    auto* graph = new FilterGraph();
    graph->AddRef();
    auto* source = new SourceFilter();
    auto* sink = new RecordingFilter();
    // The test takes no reference of its own on either filter. The graph keeps them alive, so both
    // pointers are good only while it holds them.
    ASSERT_EQ(graph->AddFilter(source, u"source"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink, u"sink"), S_OK);
    // Adding the same filter twice is refused even under a new name.
    EXPECT_EQ(graph->AddFilter(sink, u"again"), VFW_E_DUPLICATE_NAME);

    // A partial type that excludes the source's own type takes the sink's.
    CMediaType partial(MEDIATYPE_Video, FourCCGuid(MAKEFOURCC('T', 'E', 'S', 'T')));
    ASSERT_EQ(graph->ConnectDirect(&source->pin, &sink->pin, &partial), S_OK);
    CMediaType agreed;
    EXPECT_EQ(sink->pin.ConnectionMediaType(&agreed), S_OK);
    EXPECT_TRUE(agreed.subtype == partial.subtype);
    EXPECT_EQ(source->pin.Connect(&sink->pin, nullptr), VFW_E_ALREADY_CONNECTED);

    // Both ends agree and the source writes into the sink's allocator.
    IPin* peer = nullptr;
    ASSERT_EQ(sink->pin.ConnectedTo(&peer), S_OK);
    EXPECT_EQ(peer, static_cast<IPin*>(&source->pin));
    // ConnectedTo returned the peer with a reference added, which has to be given back.
    peer->Release();
    // Delivery needs an active graph: pausing makes the connection's allocator ready to give out
    // buffers. It also means the pins can no longer be disconnected.
    ASSERT_EQ(graph->Pause(), S_OK);
    EXPECT_EQ(source->pin.Disconnect(), VFW_E_NOT_STOPPED);
    IMediaSample* sample = nullptr;
    ASSERT_EQ(source->pin.GetDeliveryBuffer(&sample, nullptr, nullptr, 0), S_OK);
    REFERENCE_TIME start = 5, end = 6;
    sample->SetTime(&start, &end);
    EXPECT_EQ(source->pin.Deliver(sample), S_OK);
    // Deliver leaves the caller's reference alone, so it is released here. This differs from the
    // output queue, whose Receive takes it over.
    sample->Release();
    EXPECT_EQ(sink->pin.Log(), std::vector<REFERENCE_TIME>{5});
    // The graph has to be stopped first, as the refused Disconnect above shows.
    ASSERT_EQ(graph->Stop(), S_OK);

    // Only the sink's pin is named, yet both ends must come out unconnected.
    EXPECT_EQ(graph->Disconnect(&sink->pin), S_OK);
    EXPECT_FALSE(source->pin.IsConnected());
    EXPECT_FALSE(sink->pin.IsConnected());

    // An input pin cannot connect to another input pin; a refused type fails.
    CMediaType audio(MEDIATYPE_Audio, GUID_NULL);
    // Both pins answer S_FALSE to an audio major type, so neither side's list can supply a match.
    EXPECT_EQ(graph->ConnectDirect(&source->pin, &sink->pin, &audio), VFW_E_NO_ACCEPTABLE_TYPES);
    EXPECT_TRUE(FAILED(sink->pin.Connect(&sink->pin, nullptr)));
    graph->Release();
}

TEST(DShowOutputQueue, DeliversInOrderAndDropsWhatWaitsOnAFlush)
{
    auto* graph = new FilterGraph();
    graph->AddRef();
    auto* source = new SourceFilter();
    auto* sink = new RecordingFilter();
    graph->AddFilter(source, u"source");
    graph->AddFilter(sink, u"sink");
    ASSERT_EQ(graph->ConnectDirect(&source->pin, &sink->pin, nullptr), S_OK);
    ASSERT_EQ(graph->Run(), S_OK);

    // Waits for a free buffer if all three are out. The ASSERT inside leaves only this lambda, not
    // the whole test.
    auto deliver = [&](COutputQueue& queue, REFERENCE_TIME t) {
        IMediaSample* sample = nullptr;
        ASSERT_EQ(source->pin.GetDeliveryBuffer(&sample, nullptr, nullptr, 0), S_OK);
        sample->SetTime(&t, nullptr);
        EXPECT_EQ(queue.Receive(sample), S_OK); // the queue takes our reference
    };
    // Polls for about one second at most (500 times 2 ms) and reports nothing on timeout. The log
    // comparison after it is what fails then.
    auto waitIdle = [](COutputQueue& queue) {
        for (int i = 0; i < 500 && !queue.IsIdle(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    {
        HRESULT hr = S_OK;
        // FALSE, TRUE asks for a worker thread without letting the queue decide for itself.
        // Batches are exact at 10 samples, more than the pool's three buffers can ever fill, so
        // samples move on only when something forces them out.
        COutputQueue queue(&sink->pin, &hr, FALSE, TRUE, 10, TRUE, 10, 0);
        ASSERT_EQ(hr, S_OK);
        queue.NewSegment(0, 100, 1.0);
        deliver(queue, 1);
        deliver(queue, 2);
        queue.SendAnyway();
        deliver(queue, 3);
        // Sample 3 is still waiting in a partial batch here. The end of stream has to push it out
        // first, which is why 3 comes before -1 in the log.
        queue.EOS();
        waitIdle(queue);
        EXPECT_EQ(sink->pin.Log(), (std::vector<REFERENCE_TIME>{-2, 1, 2, 3, -1}));

        // A flush drops what has not gone out yet (a batch of 10 waits).
        sink->pin.delay = std::chrono::milliseconds(0);
        deliver(queue, 4);
        queue.BeginFlush();
        EXPECT_EQ(sink->pin.IsFlushing(), true);
        IMediaSample* late = nullptr;
        ASSERT_EQ(source->pin.GetDeliveryBuffer(&late, nullptr, nullptr, 0), S_OK);
        // The test does not release late: the queue takes the reference even when it refuses the
        // sample. Otherwise the check for three free buffers below would fail.
        EXPECT_EQ(queue.Receive(late), S_FALSE); // refused while flushing
        queue.EndFlush();
        // Delivery works again after EndFlush, and sample 4 must not reappear ahead of 5.
        deliver(queue, 5);
        queue.SendAnyway();
        waitIdle(queue);
        EXPECT_EQ(sink->pin.Log(), (std::vector<REFERENCE_TIME>{-2, 1, 2, 3, -1, 5}));
    }
    // Every sample went back to the pool: the three buffers can be taken again.
    IMediaSample* s[3] = {};
    // The queue has been destroyed by now, so nothing may still be held. With the no-wait flag a
    // lost sample shows up as a failure instead of a hang.
    for (auto*& one : s)
        EXPECT_EQ(source->pin.GetDeliveryBuffer(&one, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    for (auto* one : s)
        if (one)
            one->Release();
    graph->Release();
}

TEST(DShowFilterGraph, StateChangesReachEveryFilterAndEventsQueue)
{
    auto* graph = new FilterGraph();
    graph->AddRef();
    auto* source = new SourceFilter();
    auto* sink = new RecordingFilter();
    // This extra reference keeps the source alive after RemoveFilter, since the test goes on
    // calling it. The sink stays in the graph and needs none.
    source->AddRef();
    graph->AddFilter(source, u"source");
    graph->AddFilter(sink, u"sink");
    ASSERT_EQ(graph->Run(), S_OK);
    FILTER_STATE state = State_Stopped;
    source->GetState(0, &state);
    EXPECT_EQ(state, State_Running);
    sink->GetState(0, &state);
    EXPECT_EQ(state, State_Running);
    EXPECT_EQ(graph->Stop(), S_OK);
    EXPECT_TRUE(sink->IsStopped());

    // The filter passes the event to its graph, which queues it with its parameters until GetEvent
    // takes it out.
    EXPECT_EQ(source->NotifyEvent(EC_COMPLETE, 7, 0), S_OK);
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    EXPECT_EQ(graph->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(p1, 7);
    // The queue is empty after one event, so this call gives up after waiting 10 ms.
    EXPECT_EQ(graph->GetEvent(&code, &p1, &p2, 10), E_ABORT);

    EXPECT_EQ(graph->RemoveFilter(source), S_OK);
    EXPECT_EQ(source->NotifyEvent(EC_COMPLETE, 0, 0), E_NOTIMPL); // no longer in a graph
    EXPECT_EQ(graph->RemoveFilter(source), E_INVALIDARG);
    source->Release();
    graph->Release();
}

namespace {

class BytesStream : public CAsyncStream {
public:
    explicit BytesStream(std::vector<BYTE> bytes) : _bytes(std::move(bytes)) {}
    HRESULT SetPointer(LONGLONG position) override
    {
        // A position equal to the size is allowed and means the end, where a read gives 0 bytes.
        // With six bytes, 6 is accepted and 7 is not.
        if (position < 0 || position > static_cast<LONGLONG>(_bytes.size()))
            return S_FALSE;
        _position = static_cast<size_t>(position);
        return S_OK;
    }
    HRESULT Read(BYTE* buffer, LONG count, BOOL, LONG* read) override
    {
        // Clips the read to what is left: asking for 4 at position 4 of 6 bytes gives 2. The
        // subtraction cannot go below zero because SetPointer and this clipping keep the position
        // within the data.
        LONG n = std::min<LONG>(count, static_cast<LONG>(_bytes.size() - _position));
        std::copy(_bytes.begin() + _position, _bytes.begin() + _position + n, buffer);
        _position += n;
        *read = n;
        // A read that ends at position 4 returns a success code other than S_OK, so the reader's
        // handling of such codes gets exercised.
        return _position == 4 ? OLE_S_FIRST : S_OK;
    }
    LONGLONG Size(LONGLONG* available) override
    {
        // The caller may pass null. All the bytes are in memory, so the available amount equals
        // the total.
        if (available)
            *available = static_cast<LONGLONG>(_bytes.size());
        return static_cast<LONGLONG>(_bytes.size());
    }
    DWORD Alignment() override { return 1; }
    void Lock() override {}
    void Unlock() override {}

private:
    std::vector<BYTE> _bytes;
    size_t _position = 0;
};

} // namespace

TEST(DShowAsyncReader, ServesSynchronousReads)
{
    // The reader is given a pointer to this local stream, so the stream must outlive it. The
    // reader is released before the function ends.
    BytesStream stream({1, 2, 3, 4, 5, 6});
    HRESULT hr = S_OK;
    auto* reader = new CAsyncReader(nullptr, &stream, &hr);
    reader->AddRef();
    IAsyncReader* pull = nullptr;
    ASSERT_EQ(reader->GetPin(0)->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&pull)), S_OK);
    BYTE buffer[8] = {};
    EXPECT_EQ(pull->SyncRead(0, 4, buffer), S_OK); // the discontinuity mark is no failure
    // Only bytes 5 and 6 remain, so a request for 4 is a short read and returns S_FALSE. They land
    // in buffer[0] and buffer[1].
    EXPECT_EQ(pull->SyncRead(4, 4, buffer), S_FALSE);
    EXPECT_EQ(buffer[1], 6);
    EXPECT_EQ(pull->SyncRead(-1, 4, buffer), E_INVALIDARG);
    EXPECT_EQ(pull->SyncRead(0, 4, nullptr), E_POINTER);
    // Only the synchronous calls are served; queued requests are turned down.
    EXPECT_EQ(pull->Request(nullptr, 0), E_NOTIMPL);
    pull->Release();
    reader->Release();
}
