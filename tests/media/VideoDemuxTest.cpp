// The Windows Media demultiplexer over the data-source filter, on short
// WMV2/WMA2 files made with the ffmpeg command line when the tests start.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/DirectShowPlayer/DataSourceFilter.h"
#include "media/DirectShowPlayer/FileSource.h"
#include "media/DirectShowPlayer/MemorySource.h"
#include "media/DirectShowPlayer/WMFDemuxFilter.h"
#include "platform/dshow/FilterGraph.h"
#include "tests/common/Ffmpeg.h"
#include "tests/media/VideoTestSink.h"

namespace {

// UNITS is the number of 100-nanosecond units in a second, 10,000,000. Fractions below multiply
// before dividing to stay in whole numbers: 19 * kSecond / 10 is 1.9 s.
constexpr REFERENCE_TIME kSecond = UNITS;

// The fixtures, each made with the ffmpeg command line when first asked for.
class Fixtures {
public:
    // A function-local static: the object is built on the first call and shared by the tests of
    // the process, so a clip that was made once is not encoded again.
    static Fixtures& Get()
    {
        static Fixtures fixtures;
        return fixtures;
    }
    bool Available() const { return _ffmpeg; }
    // Two seconds: 10 frames a second of 64x48 video and a 22050 Hz tone.
    const std::vector<BYTE>& AudioVideo()
    {
        // An empty vector means not made yet, so a failed attempt is repeated on the next call.
        // The video input comes first, which makes video output pin 1 and audio pin 2. With -g 5
        // the 20 frames have key frames at 0, 5, 10 and 15, that is every half second; the seek
        // and flag tests rely on this.
        if (_av.empty())
            _av = Make("av.wmv", "-f lavfi -i testsrc=size=64x48:rate=10 "
                                 "-f lavfi -i sine=frequency=440:sample_rate=22050 "
                                 "-t 2 -c:v wmv2 -g 5 -c:a wmav2 -b:a 32k -ac 1");
        return _av;
    }
    // Two seconds of 32x24 video only, 150 frames a second: more samples than
    // an output pin has buffers.
    const std::vector<BYTE>& Dense()
    {
        // 150 frames a second for two seconds make 300 samples, against the 200 buffers of a pin.
        if (_dense.empty())
            _dense = Make("dense.wmv", "-f lavfi -i testsrc=size=32x24:rate=150 -t 2 -c:v wmv2 -g 30");
        return _dense;
    }

private:
    Fixtures() { _ffmpeg = testkit::HaveFfmpeg(); }

    std::vector<BYTE> Make(const std::string& name, const std::string& arguments)
    {
        if (!_ffmpeg)
            return {};
        std::vector<BYTE> bytes = testkit::FfmpegBytes(name, arguments);
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value. The test is marked as failed and goes on with whatever bytes came back.
        EXPECT_GT(bytes.size(), 1000u) << "ffmpeg did not make " << name;
        return bytes;
    }

    bool _ffmpeg = false;
    std::vector<BYTE> _av;
    std::vector<BYTE> _dense;
};

// The ffmpeg command comes with the project's dependencies: without it the
// video tests fail rather than skip.
#define REQUIRE_FIXTURES() \
    ASSERT_TRUE(Fixtures::Get().Available()) << "the ffmpeg command is missing: run scripts/install-deps.sh"

// A graph of a memory source, the data-source filter, the demultiplexer and
// one sink per output pin.
class DemuxGraph {
public:
    // A caller that passes its own source gives empty bytes, and _memory then wraps nothing and
    // stays idle. The caller's source must outlive this object, since the filters read from it
    // until the destructor has run.
    explicit DemuxGraph(std::vector<BYTE> bytes, Orvel::DataSource* source = nullptr)
        : _bytes(std::move(bytes)), _memory(_bytes.data(), _bytes.size()), _source(source ? source : &_memory)
    {
        _graph = new FilterGraph();
        _graph->AddRef();
        HRESULT hr = S_OK;
        sourceFilter = new Orvel::DataSourceFilter(_source, &hr);
        sourceFilter->AddRef();
        demux = new WMFDemuxFilter(nullptr, &hr);
        // Each filter is held here as well as by the graph, so the tests can still use it directly
        // and the destructor can release it after the graph has gone.
        demux->AddRef();
        _graph->AddFilter(sourceFilter, u"source");
        _graph->AddFilter(demux, u"demux");
    }

    // The order matters. Stopping ends the streaming before anything is taken apart, and releasing
    // the graph breaks the connections before the filters lose their last references. The members
    // _memory and _bytes are destroyed after this body, so the source is there until the end.
    ~DemuxGraph()
    {
        _graph->Stop();
        _graph->Release(); // disconnects and lets go of every filter
        for (auto* sink : sinks)
            sink->Release();
        demux->Release();
        sourceFilter->Release();
    }

    // Joins the source's output to the demultiplexer's input. The demultiplexer opens the file
    // during this call, so its result tells whether the file could be opened, and the output pins
    // exist once it succeeds. The two pin references from EnumPin are given back whatever the
    // result.
    HRESULT Connect()
    {
        IPin* out = nullptr;
        IPin* in = nullptr;
        sourceFilter->EnumPin(0, &out);
        demux->EnumPin(0, &in);
        HRESULT hr = _graph->ConnectDirect(out, in, nullptr);
        out->Release();
        in->Release();
        return hr;
    }

    // One sink on each output pin.
    void ConnectSinks()
    {
        // Pin 0 is the input, so outputs start at 1 and the sink of pin n is sinks[n - 1].
        for (int n = 1; n < demux->GetPinCount(); ++n) {
            auto* sink = new VideoTestSink();
            sink->AddRef();
            sinks.push_back(sink);
            _graph->AddFilter(sink, u"sink");
            ASSERT_EQ(_graph->ConnectDirect(Output(n), sink->InputPin(), nullptr), S_OK);
        }
    }

    // n must be 1 or more: pin 0 is the input and is not a WMFOutputPin. Unlike with EnumPin, the
    // pointer is used without a Release. It must not be used after the input is disconnected,
    // because that drops the output pins.
    WMFOutputPin* Output(int n) { return static_cast<WMFOutputPin*>(demux->GetPin(n)); }
    IMediaSeeking* Seeking(int n) { return static_cast<IMediaSeeking*>(Output(n)); }
    FilterGraph& Graph() { return *_graph; }

    // Waits for the sinks one after another, each with the full timeout, so two sinks may take
    // twice the given time before the last one fails.
    bool WaitForAllEndOfStream(int count = 1, int milliseconds = 20000)
    {
        for (auto* sink : sinks)
            if (!sink->WaitForEndOfStream(count, milliseconds))
                return false;
        return true;
    }

    Orvel::DataSourceFilter* sourceFilter = nullptr;
    WMFDemuxFilter* demux = nullptr;
    std::vector<VideoTestSink*> sinks;

private:
    // Members are initialised in this order: _bytes must come before _memory, which is built on
    // its data and size.
    std::vector<BYTE> _bytes;
    MemorySource _memory;
    Orvel::DataSource* _source;
    FilterGraph* _graph = nullptr;
};

bool IsVideo(WMFOutputPin* pin)
{
    return pin->StreamType().majortype == MEDIATYPE_Video;
}

} // namespace

TEST(VideoDemux, OpensOneOutputPinPerStream)
{
    REQUIRE_FIXTURES();
    DemuxGraph g(Fixtures::Get().AudioVideo());
    ASSERT_EQ(g.Connect(), S_OK);
    // The input pin plus one output for each of the two streams. Index 3 is then the first one
    // past the end and gives null.
    ASSERT_EQ(g.demux->GetPinCount(), 3);
    EXPECT_EQ(g.demux->GetPin(3), nullptr);

    WMFOutputPin* video = g.Output(1);
    WMFOutputPin* audio = g.Output(2);
    // The number in the name is the pin's index, not a count per kind of stream: the one audio pin
    // is called Audio 2.
    EXPECT_EQ(video->Name(), u"Video 1");
    EXPECT_EQ(audio->Name(), u"Audio 2");
    EXPECT_TRUE(video->StreamType().majortype == MEDIATYPE_Video);
    EXPECT_TRUE(video->StreamType().subtype == FourCCGuid(MAKEFOURCC('W', 'M', 'V', '2')));
    EXPECT_TRUE(video->StreamType().formattype == FORMAT_VideoInfo);
    EXPECT_TRUE(audio->StreamType().majortype == MEDIATYPE_Audio);
    EXPECT_TRUE(audio->StreamType().subtype == FourCCGuid(0x161));
    // 18 bytes is the size of a WAVEFORMATEX, whose first two bytes are the format tag, low byte
    // first: 0x61 | 0x01 << 8 gives 0x161, the tag of Windows Media Audio 2 and also the start of
    // the subtype.
    ASSERT_GE(audio->StreamType().format.size(), 18u);
    EXPECT_EQ(audio->StreamType().format[0] | audio->StreamType().format[1] << 8, 0x161); // format tag
    EXPECT_GT(video->MaxSampleSize(), 0u);
    EXPECT_GT(audio->MaxSampleSize(), 0u);

    // The pins offer exactly their stream's type.
    CMediaType offered;
    EXPECT_EQ(video->EnumMediaType(0, &offered), S_OK);
    EXPECT_TRUE(offered == video->StreamType());
    // The end of the list is reported with a success code, so a loop over the types must compare
    // with S_OK.
    EXPECT_EQ(video->EnumMediaType(1, &offered), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(video->QueryAccept(&audio->StreamType()), S_FALSE);

    LONGLONG duration = 0;
    EXPECT_EQ(g.Seeking(1)->GetDuration(&duration), S_OK);
    // The clip was cut at two seconds, but the duration in the file need not be exact, hence the
    // range of 1.9 to 2.3 seconds.
    EXPECT_GT(duration, 19 * kSecond / 10);
    EXPECT_LT(duration, 23 * kSecond / 10);
    LONGLONG stop = 0;
    // No stop position has been set, so the duration is reported in its place.
    EXPECT_EQ(g.Seeking(2)->GetStopPosition(&stop), S_OK);
    EXPECT_EQ(stop, duration);
}

namespace {

// The buffers a pin asks of a fresh allocator, or the failure.
HRESULT AskedBuffers(WMFOutputPin* pin, ALLOCATOR_PROPERTIES* props)
{
    auto* allocator = new CMemAllocator();
    allocator->AddRef();
    ALLOCATOR_PROPERTIES request{};
    HRESULT hr = pin->DecideBufferSize(allocator, &request);
    if (SUCCEEDED(hr))
        allocator->GetProperties(props);
    allocator->Release();
    return hr;
}

} // namespace

TEST(VideoDemux, PinBuffersAreBoundedWhateverSampleSizeTheFileClaims)
{
    // The file tells each stream's largest sample: real files get 200
    // buffers of it, huge samples fewer, at most 64 MB a pin.
    REQUIRE_FIXTURES();
    {
        DemuxGraph g(Fixtures::Get().AudioVideo());
        ASSERT_EQ(g.Connect(), S_OK);
        // Both pins of a real file stay under the limit, so they get the full 200 buffers of
        // exactly the largest sample.
        for (int n : {1, 2}) {
            ALLOCATOR_PROPERTIES props{};
            ASSERT_EQ(AskedBuffers(g.Output(n), &props), S_OK);
            EXPECT_EQ(props.cBuffers, 200);
            EXPECT_EQ(DWORD(props.cbBuffer), g.Output(n)->MaxSampleSize());
        }
    }
    // 64 MB is 67,108,864 bytes, and a 200th of it is 335,544. One byte more, 335,545, times 200
    // gives 67,109,000, which is too much, so 199 buffers remain. Samples of 32 MB fit twice. With
    // one byte more a single buffer would fit, and the pin refuses rather than work with fewer
    // than two.
    const struct {
        DWORD largest;
        HRESULT result;
        LONG buffers;
    } cases[] = {
        {1000, S_OK, 200},
        {(64u << 20) / 200 + 1, S_OK, 199},
        {1u << 20, S_OK, 64},
        {32u << 20, S_OK, 2},
        {(32u << 20) + 1, E_OUTOFMEMORY, 0},
        {0xFFFFFFFFu, E_OUTOFMEMORY, 0},
    };
    HRESULT hr = S_OK;
    // No file is needed here: the pins are made by hand with the claimed sample size. The
    // demultiplexer and the lock are passed to each pin and stay alive until the pins are
    // released.
    auto* demux = new WMFDemuxFilter(nullptr, &hr);
    demux->AddRef();
    CCritSec lock;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.largest);
        auto* pin = new WMFOutputPin(u"Video 1", demux, &lock, &hr, CMediaType(MEDIATYPE_Video, GUID_NULL), c.largest);
        pin->AddRef();
        ALLOCATOR_PROPERTIES props{};
        EXPECT_EQ(AskedBuffers(pin, &props), c.result);
        if (c.result == S_OK) {
            EXPECT_EQ(props.cBuffers, c.buffers);
            EXPECT_EQ(DWORD(props.cbBuffer), c.largest);
            // Widened to 64 bits before multiplying, so that a product above 4 GB can't wrap round
            // and pass the check.
            EXPECT_LE(uint64_t(props.cBuffers) * DWORD(props.cbBuffer), uint64_t(64) << 20);
        }
        pin->Release();
    }
    demux->Release();
}

TEST(VideoDemux, PlaysToOneEndOfStreamWithOrderedTimesAndFlags)
{
    REQUIRE_FIXTURES();
    DemuxGraph g(Fixtures::Get().AudioVideo());
    ASSERT_EQ(g.Connect(), S_OK);
    g.ConnectSinks();
    ASSERT_EQ(g.Graph().Run(), S_OK);
    ASSERT_TRUE(g.WaitForAllEndOfStream());
    // Leaves time for a second end of stream to arrive, which the count of exactly one below would
    // then catch.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    for (int n = 1; n <= 2; ++n) {
        VideoTestSink* sink = g.sinks[n - 1];
        SCOPED_TRACE(n);
        EXPECT_EQ(sink->EndOfStreamCount(), 1);
        auto samples = sink->Samples();
        ASSERT_GT(samples.size(), 5u);
        EXPECT_TRUE(samples[0].discontinuity); // the first sample after activation
        EXPECT_TRUE(samples[0].sync);
        // Starts may be equal but must not go back. Beginning at -1 lets a first sample at 0 pass.
        REFERENCE_TIME last = -1;
        for (size_t i = 0; i < samples.size(); ++i) {
            EXPECT_TRUE(samples[i].hasTime);
            EXPECT_GE(samples[i].start, last) << i;
            EXPECT_GE(samples[i].end, samples[i].start);
            EXPECT_FALSE(samples[i].preroll);
            EXPECT_GT(samples[i].length, 0);
            last = samples[i].start;
        }
        EXPECT_LT(last, 23 * kSecond / 10);
        // One segment, starting at 0: the pin announces it once for the whole run and not for each
        // sample.
        EXPECT_EQ(sink->SegmentStarts(), std::vector<REFERENCE_TIME>{0});
        if (IsVideo(g.Output(n))) {
            // Two seconds at 10 frames a second are 20 frames, with one either way allowed.
            EXPECT_GE(samples.size(), 19u);
            EXPECT_LE(samples.size(), 21u);
            // Counts the samples marked as key frames. Four are expected and three suffice. The
            // upper check makes sure that the mark isn't simply set on every frame.
            int keys = 0;
            for (auto& s : samples)
                keys += s.sync;
            EXPECT_GE(keys, 3); // a key frame every five frames
            EXPECT_LT(keys, static_cast<int>(samples.size()));
        } else {
            // Later audio samples drop the reader's discontinuity.
            for (size_t i = 1; i < samples.size(); ++i)
                EXPECT_FALSE(samples[i].discontinuity) << i;
        }
    }
    EXPECT_EQ(g.Graph().Stop(), S_OK);
}

// Setting the media time format on a pin makes it the one that controls seeking. The other pin is
// refused until the holder gives the format up with TIME_FORMAT_NONE, and the steps below depend
// on who holds it at that moment.
TEST(VideoDemux, TimeFormatBelongsToOnePinAtATime)
{
    REQUIRE_FIXTURES();
    DemuxGraph g(Fixtures::Get().AudioVideo());
    ASSERT_EQ(g.Connect(), S_OK);
    IMediaSeeking* first = g.Seeking(1);
    IMediaSeeking* second = g.Seeking(2);

    EXPECT_EQ(first->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(second->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), E_NOTIMPL);
    EXPECT_EQ(first->SetTimeFormat(&TIME_FORMAT_FRAME), E_NOTIMPL);
    // Positions set through the other pin are ignored.
    LONGLONG position = 5 * kSecond;
    // The pin without control still answers S_OK, so the result doesn't tell that the position was
    // dropped. The unchanged position does.
    EXPECT_EQ(second->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    EXPECT_EQ(g.demux->CurrentPosition(), 0);
    EXPECT_EQ(second->SetTimeFormat(&TIME_FORMAT_NONE), S_OK); // not the holder: changes nothing
    EXPECT_EQ(second->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), E_NOTIMPL);

    EXPECT_EQ(first->SetTimeFormat(&TIME_FORMAT_NONE), S_OK);
    EXPECT_EQ(second->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    // The same call now takes effect. Five seconds is beyond the two-second clip, and the position
    // is stored as given, not cut to the duration.
    EXPECT_EQ(second->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    EXPECT_EQ(g.demux->CurrentPosition(), position);

    // The fixed answers of the seeking interface.
    DWORD caps = 0;
    EXPECT_EQ(first->GetCapabilities(&caps), S_OK);
    // 0x37 is absolute, forward and backward seeking (1 + 2 + 4), stop position (0x10) and
    // duration (0x20). The bit for the current position (8) is missing, which agrees with the
    // S_FALSE and the E_NOTIMPL below.
    EXPECT_EQ(caps, 0x37u);
    DWORD ask = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration;
    EXPECT_EQ(first->CheckCapabilities(&ask), S_OK);
    ask = AM_SEEKING_CanGetCurrentPos;
    EXPECT_EQ(first->CheckCapabilities(&ask), S_FALSE);
    EXPECT_EQ(ask, AM_SEEKING_CanGetCurrentPos);
    LONGLONG value = 0;
    EXPECT_EQ(first->GetCurrentPosition(&value), E_NOTIMPL);
    // A null format stands for the current one, media time, so the value passes through unchanged.
    // Frames can't be converted.
    EXPECT_EQ(first->ConvertTimeFormat(&value, nullptr, 42, &TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(first->ConvertTimeFormat(&value, &TIME_FORMAT_FRAME, 42, nullptr), E_INVALIDARG);
    EXPECT_EQ(first->IsFormatSupported(&TIME_FORMAT_FRAME), S_FALSE);
    LONGLONG earliest = -1, latest = -1;
    EXPECT_EQ(first->GetAvailable(&earliest, &latest), S_OK);
    EXPECT_EQ(earliest, 0);
    EXPECT_EQ(latest, g.demux->Duration());
}

// The calls build on each other: each block starts from the positions that the one before it left.
TEST(VideoDemux, SetPositionsByFlags)
{
    REQUIRE_FIXTURES();
    DemuxGraph g(Fixtures::Get().AudioVideo());
    ASSERT_EQ(g.Connect(), S_OK);
    IMediaSeeking* seeking = g.Seeking(1);
    const LONGLONG duration = g.demux->Duration();

    // Neither position: nothing to do.
    LONGLONG current = 7, stop = 9;
    // With both flags at 0 the values 7 and 9 are ignored. A stop position of -1 means that none
    // is set.
    EXPECT_EQ(seeking->SetPositions(&current, 0, &stop, 0), S_FALSE);
    EXPECT_EQ(g.demux->CurrentPosition(), 0);
    EXPECT_EQ(g.demux->StopPosition(), -1);

    // Relative stop with no stop set counts from the duration.
    stop = -kSecond;
    EXPECT_EQ(seeking->SetPositions(nullptr, 0, &stop, AM_SEEKING_RelativePositioning), S_OK);
    EXPECT_EQ(g.demux->StopPosition(), duration - kSecond);

    // The current position is applied before the stop, and an incremental stop counts from the new
    // current position: 0.5 s + 0.25 s = 0.75 s. Counted from the old position of 0 it would be
    // 0.25 s.
    current = kSecond / 2;
    stop = kSecond / 4;
    EXPECT_EQ(seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop,
                                    AM_SEEKING_IncrementalPositioning),
              S_OK);
    LONGLONG gotCurrent = 0, gotStop = 0;
    EXPECT_EQ(seeking->GetPositions(&gotCurrent, &gotStop), S_OK);
    EXPECT_EQ(gotCurrent, kSecond / 2);
    EXPECT_EQ(gotStop, kSecond / 2 + kSecond / 4);

    // Relative to the 0.5 s set above, which gives 0.75 s. The stop has no flag and a null
    // pointer, so it stays.
    current = kSecond / 4;
    EXPECT_EQ(seeking->SetPositions(&current, AM_SEEKING_RelativePositioning, nullptr, 0), S_OK);
    EXPECT_EQ(g.demux->CurrentPosition(), 3 * kSecond / 4);
    EXPECT_EQ(g.demux->StopPosition(), kSecond / 2 + kSecond / 4); // kept
}

TEST(VideoDemux, StopOnlyPositionsDoNotFlushARunningGraph)
{
    REQUIRE_FIXTURES();
    DemuxGraph g(Fixtures::Get().AudioVideo());
    ASSERT_EQ(g.Connect(), S_OK);
    g.ConnectSinks();
    // Pausing is enough to make the data flow: the sinks get the whole clip without a call to Run.
    ASSERT_EQ(g.Graph().Pause(), S_OK);
    // Beyond the end of the clip, so the streams end where the file does. A stop position alone
    // doesn't move the reader, so there is nothing to flush.
    LONGLONG stop = 10 * kSecond;
    EXPECT_EQ(g.Seeking(1)->SetPositions(nullptr, 0, &stop, AM_SEEKING_AbsolutePositioning), S_OK);
    EXPECT_EQ(g.demux->StopPosition(), 10 * kSecond);
    ASSERT_TRUE(g.WaitForAllEndOfStream());
    for (auto* sink : g.sinks)
        EXPECT_EQ(sink->FlushCount(), 0);
}

TEST(VideoDemux, SeekingWhileRunningFlushesAndRestartsFromThePosition)
{
    REQUIRE_FIXTURES();
    DemuxGraph g(Fixtures::Get().AudioVideo());
    ASSERT_EQ(g.Connect(), S_OK);
    g.ConnectSinks();
    ASSERT_EQ(g.Graph().Run(), S_OK);
    ASSERT_TRUE(g.WaitForAllEndOfStream());
    // Forgets the first run. Otherwise its end of stream would satisfy the next wait at once,
    // before the seek had delivered anything.
    for (auto* sink : g.sinks)
        sink->Clear();

    LONGLONG position = kSecond;
    ASSERT_EQ(g.Seeking(1)->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    ASSERT_TRUE(g.WaitForAllEndOfStream());
    for (int n = 1; n <= 2; ++n) {
        VideoTestSink* sink = g.sinks[n - 1];
        SCOPED_TRACE(n);
        // The seek came through pin 1, yet both sinks must see exactly one flush, because the
        // streams share one reader and one position.
        EXPECT_EQ(sink->FlushCount(), 1);
        EXPECT_EQ(sink->SegmentStarts(), std::vector<REFERENCE_TIME>{kSecond});
        auto samples = sink->Samples();
        ASSERT_FALSE(samples.empty());
        EXPECT_TRUE(samples[0].discontinuity);
        // Times count from the new position; samples before it are preroll.
        for (auto& s : samples) {
            // Sample times are media time minus the seek position, so a frame at 0.9 s arrives as
            // -0.1 s and is preroll. A sample from the very start would be at -1 s exactly, so
            // this check shows that the reader did not begin again from zero.
            EXPECT_GT(s.start, -kSecond);
            EXPECT_LT(s.start, 13 * kSecond / 10);
            EXPECT_EQ(s.preroll, s.start < 0);
        }
        if (IsVideo(g.Output(n))) {
            EXPECT_TRUE(samples[0].sync); // starts at a key frame
        }
    }
}

TEST(VideoDemux, ReaderRateIsClampedButTimesUseTheStoredRate)
{
    struct Case {
        double rate;
        float reader;
    } cases[] = {{0.5, 1.0f}, {20, 10.0f}, {-0.5, -1.0f}, {1, 1.0f}, {2.5, 2.5f}, {-20, -10.0f}, {0, 1.0f}};
    for (auto& c : cases)
        EXPECT_EQ(WMFDemuxFilter::ReaderRate(c.rate), c.reader) << c.rate;

    REQUIRE_FIXTURES();
    DemuxGraph g(Fixtures::Get().AudioVideo());
    ASSERT_EQ(g.Connect(), S_OK);
    g.ConnectSinks();
    // Set through one pin and read through the other: the rate belongs to the demultiplexer, not
    // to the pin. It is set before Run, so it holds from the first sample on.
    ASSERT_EQ(g.Seeking(1)->SetRate(0.5), S_OK);
    double rate = 0;
    EXPECT_EQ(g.Seeking(2)->GetRate(&rate), S_OK);
    EXPECT_EQ(rate, 0.5);
    ASSERT_EQ(g.Graph().Run(), S_OK);
    ASSERT_TRUE(g.WaitForAllEndOfStream());
    for (auto* sink : g.sinks) {
        auto samples = sink->Samples();
        ASSERT_FALSE(samples.empty());
        // At half speed the two seconds span four.
        EXPECT_GT(samples.back().start, 3 * kSecond);
        EXPECT_EQ(sink->SegmentStarts().size(), 1u);
    }
}

TEST(VideoDemux, StopPositionEndsTheStreamsEarly)
{
    REQUIRE_FIXTURES();
    DemuxGraph g(Fixtures::Get().AudioVideo());
    ASSERT_EQ(g.Connect(), S_OK);
    g.ConnectSinks();
    // The reader works in steps of a second, so a stop at 0.5 s still lets the samples of the
    // first second through. That is why the limits below are 1.1 s and 15 of the 20 frames rather
    // than half a second and 5.
    LONGLONG stop = kSecond / 2;
    ASSERT_EQ(g.Seeking(1)->SetPositions(nullptr, 0, &stop, AM_SEEKING_AbsolutePositioning), S_OK);
    ASSERT_EQ(g.Graph().Run(), S_OK);
    ASSERT_TRUE(g.WaitForAllEndOfStream());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (auto* sink : g.sinks) {
        EXPECT_EQ(sink->EndOfStreamCount(), 1);
        auto samples = sink->Samples();
        ASSERT_FALSE(samples.empty());
        // The reader delivers whole steps of one second.
        for (auto& s : samples)
            EXPECT_LE(s.start, 11 * kSecond / 10);
    }
    EXPECT_LT(g.sinks[0]->Samples().size(), 15u);
    EXPECT_TRUE(g.demux->EndOfStreamSent());
}

TEST(VideoDemux, StopAndPauseAgainReplaysFromTheCurrentPosition)
{
    REQUIRE_FIXTURES();
    DemuxGraph g(Fixtures::Get().AudioVideo());
    ASSERT_EQ(g.Connect(), S_OK);
    g.ConnectSinks();
    ASSERT_EQ(g.Graph().Run(), S_OK);
    ASSERT_TRUE(g.WaitForAllEndOfStream());
    // Kept before Clear empties the sink. No seek took place, so the second run has to deliver the
    // same number of samples.
    const size_t firstRun = g.sinks[0]->Samples().size();
    ASSERT_EQ(g.Graph().Stop(), S_OK);
    for (auto* sink : g.sinks)
        sink->Clear();
    ASSERT_EQ(g.Graph().Run(), S_OK);
    ASSERT_TRUE(g.WaitForAllEndOfStream());
    EXPECT_EQ(g.sinks[0]->Samples().size(), firstRun);
    // Starting again activates the pins anew, and the first sample after that is marked as a
    // break, as in the first run.
    EXPECT_TRUE(g.sinks[0]->Samples()[0].discontinuity);
}

TEST(VideoDemux, UnconnectedOutputsDoNotHoldUpTheOthers)
{
    REQUIRE_FIXTURES();
    DemuxGraph g(Fixtures::Get().AudioVideo());
    ASSERT_EQ(g.Connect(), S_OK);
    // Only the video pin gets a sink.
    auto* sink = new VideoTestSink();
    sink->AddRef();
    // Handing the sink to the graph's list lets the DemuxGraph destructor release it.
    g.sinks.push_back(sink);
    g.Graph().AddFilter(sink, u"sink");
    ASSERT_EQ(g.Graph().ConnectDirect(g.Output(1), sink->InputPin(), nullptr), S_OK);
    ASSERT_EQ(g.Graph().Run(), S_OK);
    ASSERT_TRUE(sink->WaitForEndOfStream(1, 20000));
    EXPECT_GE(sink->Samples().size(), 19u);
}

TEST(VideoDemux, DisconnectingTheInputDropsTheOutputs)
{
    REQUIRE_FIXTURES();
    DemuxGraph g(Fixtures::Get().AudioVideo());
    ASSERT_EQ(g.Connect(), S_OK);
    g.ConnectSinks();
    ASSERT_EQ(g.demux->GetPinCount(), 3);
    // EnumPin gives a reference of its own, which keeps the pin valid through Disconnect and is
    // released after it.
    IPin* in = nullptr;
    g.demux->EnumPin(0, &in);
    EXPECT_EQ(g.Graph().Disconnect(in), S_OK);
    in->Release();
    EXPECT_EQ(g.demux->GetPinCount(), 1);
    // The sinks are still in the graph and held by the list, but their pins must be free again,
    // not left pointing at outputs that have gone.
    for (auto* sink : g.sinks) {
        IPin* peer = nullptr;
        EXPECT_EQ(sink->InputPin()->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    }
    // And it opens again.
    EXPECT_EQ(g.Connect(), S_OK);
    EXPECT_EQ(g.demux->GetPinCount(), 3);
}

// Bad input: every case fails the connection or ends the streams, quickly.
TEST(VideoDemux, RefusesFilesWithoutStreamsOrHeaders)
{
    // An ASF header with file properties and no stream, then an empty data object.
    std::vector<BYTE> empty;
    // Appends v in n bytes, lowest first: put(3200, 4) gives 80 0C 00 00. From the ninth byte on
    // it writes zeros, since shifting a 64-bit value by 64 or more is undefined; put(0, 16) relies
    // on this.
    auto put = [&](uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            empty.push_back(i < 8 ? static_cast<BYTE>(v >> (8 * i)) : 0);
    };
    // In the file the first three parts of a GUID are stored low byte first and the last eight
    // bytes in the order written.
    auto guid = [&](uint32_t a, uint16_t b, uint16_t c, std::initializer_list<BYTE> d) {
        put(a, 4);
        put(b, 2);
        put(c, 2);
        empty.insert(empty.end(), d.begin(), d.end());
    };
    guid(0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C});
    // The size of the header object: 30 bytes of its own (16 for the GUID, 8 for this size, 4 for
    // the object count, two single bytes) plus the one object of 104 bytes inside. The sizes must
    // agree with the bytes written, or the file would be refused for another reason than its
    // missing streams.
    put(30 + 104, 8);
    put(1, 4);
    put(1, 1);
    put(2, 1);
    guid(0x8CABDCA1, 0xA947, 0x11CF, {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
    // 16 + 8 + 16 + 6 * 8 + 4 * 4 = 104 bytes, so any field added or removed here changes this
    // number and the header size above.
    put(104, 8);
    put(0, 16); // file id
    for (int i = 0; i < 6; ++i)
        put(0, 8); // size, date, packets, play and send duration, preroll
    put(2, 4);     // flags: seekable
    put(3200, 4);  // packet sizes
    put(3200, 4);
    put(0, 4);     // bit rate
    guid(0x75B22636, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C});
    // 16 + 8 + 16 + 8 + 2 = 50 bytes: GUID, size, file id, a packet count of zero and two closing
    // bytes.
    put(50, 8);
    put(0, 16);
    put(0, 8);
    put(0x101, 2);

    std::vector<std::vector<BYTE>> inputs;
    inputs.push_back(empty);
    inputs.push_back({});
    std::vector<BYTE> noise(4096);
    // Computed from the index and not random, so a failure can be repeated with the same bytes.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<BYTE>((i * 2654435761u) >> 13);
    inputs.push_back(noise);
    REQUIRE_FIXTURES();
    {
        const auto& av = Fixtures::Get().AudioVideo();
        inputs.emplace_back(av.begin(), av.begin() + 200); // cut inside the header
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        auto started = std::chrono::steady_clock::now();
        // A new graph for each input, so that nothing carries over from the case before. Its
        // destructor also has to cope with a connection that failed.
        DemuxGraph g(inputs[i]);
        HRESULT hr = g.Connect();
        EXPECT_TRUE(FAILED(hr));
        // The header alone is sound, so this case gets past opening and must fail with its own
        // code. The others may fail with any error.
        if (i == 0) {
            EXPECT_EQ(hr, E_INVALIDARG); // opened, but no stream
        }
        // A failed connection must leave the input pin alone, with no outputs from a half-finished
        // opening.
        EXPECT_EQ(g.demux->GetPinCount(), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }
}

TEST(VideoDemux, TruncatedFileEndsItsStreams)
{
    REQUIRE_FIXTURES();
    const auto& av = Fixtures::Get().AudioVideo();
    // Cuts the data to 60 percent. The header is at the front and stays whole, so connecting works
    // and the loss shows during playback, as an early end of stream with fewer frames.
    DemuxGraph g(std::vector<BYTE>(av.begin(), av.begin() + av.size() * 6 / 10));
    ASSERT_EQ(g.Connect(), S_OK);
    g.ConnectSinks();
    ASSERT_EQ(g.Graph().Run(), S_OK);
    ASSERT_TRUE(g.WaitForAllEndOfStream(1, 10000));
    EXPECT_LT(g.sinks[0]->Samples().size(), 19u);
}

namespace {

// A source whose reads wait until the test lets them go: a stalled archive.
class StalledSource : public MemorySource {
public:
    using MemorySource::MemorySource;
    HRESULT Read(BYTE* buffer, DWORD count, bool aligned, DWORD* read) override
    {
        std::unique_lock<std::mutex> lock(_mutex);
        // The predicate covers wake-ups without a reason, and reads that start after the release:
        // those pass straight through.
        _cv.wait(lock, [this] { return _released; });
        // Unlocked before the actual read, so that the mutex guards the flag alone and isn't held
        // while data is copied.
        lock.unlock();
        return MemorySource::Read(buffer, count, aligned, read);
    }
    void ReleaseReads()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Set under the mutex, so a reader can't miss the change between checking the flag and
        // going to sleep. It is not reset: once let go, the source stays open.
        _released = true;
        _cv.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _cv;
    bool _released = false;
};

} // namespace

TEST(VideoDemux, AReaderThatNeverAnswersTimesOut)
{
    std::vector<BYTE> bytes(4096, 0);
    // Declared outside the graph's block on purpose. The reader's thread may still be inside Read
    // when the graph is gone, so the source must live until that thread has ended.
    StalledSource stalled(bytes.data(), bytes.size());
    {
        DemuxGraph g({}, &stalled);
        // Must come before Connect, because the wait being limited takes place inside it.
        g.demux->SetOperationTimeout(200);
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(g.Connect(), HRESULT_TIMEOUT);
        // The wait itself, plus the reader's grace time to end its thread.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_EQ(g.demux->GetPinCount(), 1);
    }
    // Lets the waiting thread finish, then waits up to ten seconds for the thread count to reach
    // zero. Returning earlier would destroy the source while the thread might still use it.
    stalled.ReleaseReads();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (WMReaderThreadsRunning() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(WMReaderThreadsRunning(), 0);
}

namespace {

// A source whose reads past a point fail once armed: a damaged archive.
class FailingSource : public MemorySource {
public:
    FailingSource(const BYTE* data, uint64_t size, int64_t failFrom)
        : MemorySource(data, size), _failFrom(failFrom)
    {
    }
    // Read isn't told where it reads, so the position is followed here for the comparison with
    // _failFrom.
    HRESULT Seek(int64_t position) override
    {
        _position = position;
        return MemorySource::Seek(position);
    }
    HRESULT Read(BYTE* buffer, DWORD count, bool aligned, DWORD* read) override
    {
        // A read that merely reaches over the limit fails as a whole: with a limit of 500, 100
        // bytes from 400 are delivered, 100 bytes from 450 are not.
        if (armed && _position + count > _failFrom) {
            *read = 0;
            return E_FAIL;
        }
        _position += count;
        return MemorySource::Read(buffer, count, aligned, read);
    }
    // Atomic because the test sets it while the reader's thread may be reading. It starts off, so
    // the file can be opened normally.
    std::atomic<bool> armed{false};

private:
    int64_t _position = 0;
    int64_t _failFrom;
};

} // namespace

TEST(VideoDemux, AReadFailureAbortsWithAnErrorEventAndEndsTheStreams)
{
    REQUIRE_FIXTURES();
    const auto& av = Fixtures::Get().AudioVideo();
    FailingSource failing(av.data(), av.size(), static_cast<int64_t>(av.size() / 2));
    DemuxGraph g({}, &failing);
    ASSERT_EQ(g.Connect(), S_OK);
    g.ConnectSinks();
    // Armed after the connection, which needs its reads of the header to succeed, and before Run,
    // so playback meets the failure halfway through the file.
    failing.armed = true;
    ASSERT_EQ(g.Graph().Run(), S_OK);
    // A failure must still end every stream, or the sinks would wait for data that will not come.
    ASSERT_TRUE(g.WaitForAllEndOfStream(1, 10000));
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // The error is also reported to the graph. For EC_ERRORABORT the first parameter carries the
    // HRESULT, here the failure of the read.
    ASSERT_EQ(g.Graph().GetEvent(&code, &p1, &p2, 1000), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
    EXPECT_TRUE(FAILED(static_cast<HRESULT>(p1)));
    EXPECT_LT(g.sinks[0]->Samples().size(), 19u);
}

TEST(VideoDemux, StreamsAFileThroughFileSource)
{
    REQUIRE_FIXTURES();
    testkit::TempFolder folder("videofile", true);
    ASSERT_FALSE(folder.path.empty());
    std::string path = folder / "movie00.wmv";
    ASSERT_TRUE(testkit::WriteFileBytes(path, Fixtures::Get().AudioVideo()));
    {
        // Declared before the graph and so destroyed after it: the filter reads from the file
        // until the graph has gone.
        FileSource file(StringBase(path.c_str()));
        DemuxGraph g({}, &file);
        ASSERT_EQ(g.Connect(), S_OK);
        EXPECT_EQ(g.demux->GetPinCount(), 3);
        g.ConnectSinks();
        ASSERT_EQ(g.Graph().Run(), S_OK);
        ASSERT_TRUE(g.WaitForAllEndOfStream());
        EXPECT_GE(g.sinks[0]->Samples().size(), 19u);
    }
}

TEST(VideoDemux, AStalledRendererHoldsTheReaderBackWithoutBlockingStopOrSeek)
{
    REQUIRE_FIXTURES();
    DemuxGraph g(Fixtures::Get().Dense());
    ASSERT_EQ(g.Connect(), S_OK);
    ASSERT_EQ(g.demux->GetPinCount(), 2);
    g.ConnectSinks();
    VideoTestSink* sink = g.sinks[0];
    // A held sample keeps its buffer from going back to the allocator. With 300 frames and 200
    // buffers the pool runs dry before the clip ends.
    sink->HoldSamples(true);
    ASSERT_EQ(g.Graph().Run(), S_OK);
    // All 200 buffers end up held; the reader waits for one.
    ASSERT_TRUE(sink->WaitForSamples(200, 10000));
    // Gives the reader time to deliver a 201st sample if it could. The end of stream is also still
    // out, as there are frames left to send.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sink->Samples().size(), 200u);
    EXPECT_EQ(sink->EndOfStreamCount(), 0);

    // A seek flushes: the held buffers come back and the reader moves on.
    // New samples are no longer held (held ones stay until the flush), so
    // the reader can't fill the pool again before the test lets go.
    sink->HoldSamples(false);
    LONGLONG position = kSecond;
    // The limit is generous: it is there to tell a seek that returns from one that is stuck behind
    // the reader's wait for a buffer.
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(g.Seeking(1)->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    ASSERT_TRUE(sink->WaitForEndOfStream(1, 10000));

    // Stopping while the reader waits for a buffer ends promptly too.
    sink->Clear();
    sink->HoldSamples(true);
    ASSERT_EQ(g.Graph().Stop(), S_OK);
    ASSERT_EQ(g.Graph().Run(), S_OK);
    ASSERT_TRUE(sink->WaitForSamples(200, 10000));
    started = std::chrono::steady_clock::now();
    EXPECT_EQ(g.Graph().Stop(), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
}

TEST(VideoDemux, SampleFlagsFollowTheReadersFlags)
{
    HRESULT hr = S_OK;
    // Drives output pins by hand, with no file, reader or graph, so the flags passed in are
    // exactly known.
    auto* demux = new WMFDemuxFilter(nullptr, &hr);
    demux->AddRef();
    CCritSec lock;
    // The two kinds differ in one point: audio drops a plain discontinuity after its first sample,
    // video keeps it.
    struct Case {
        GUID major;
        bool laterDiscontinuity; // a reader discontinuity after the first sample
    } kinds[] = {{MEDIATYPE_Audio, false}, {MEDIATYPE_Video, true}};
    for (auto& kind : kinds) {
        auto* pin = new WMFOutputPin(u"Stream", demux, &lock, &hr, CMediaType(kind.major, GUID_NULL), 64);
        pin->AddRef();
        auto* sink = new VideoTestSink();
        sink->AddRef();
        ASSERT_EQ(pin->Connect(sink->InputPin(), nullptr), S_OK);
        // The order is needed: the sink has to be ready to take samples before Active gives the
        // pin its queue and buffers.
        ASSERT_EQ(sink->Pause(), S_OK);
        ASSERT_EQ(pin->Active(), S_OK);

        // Does what the reader does for each sample: takes a buffer, stamps and fills it, hands it
        // to the pin and releases its own reference. The start is passed a second time to
        // DeliverSample, together with the reader's flags.
        auto deliver = [&](REFERENCE_TIME start, DWORD flags) {
            IMediaSample* sample = nullptr;
            ASSERT_EQ(pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0), S_OK);
            REFERENCE_TIME end = start + 1;
            sample->SetTime(&start, &end);
            sample->SetActualDataLength(1);
            EXPECT_EQ(pin->DeliverSample(sample, start, flags), S_OK);
            sample->Release();
        };
        // One sample for each rule: a key frame that opens the stream, a plain discontinuity, lost
        // data, and a negative time, which makes the sample preroll.
        deliver(0, WM_SF_CLEANPOINT | WM_SF_DISCONTINUITY);
        deliver(10, WM_SF_DISCONTINUITY);
        deliver(20, WM_SF_DATALOSS);
        deliver(-5, 0);
        // Waits, because the pin passes samples on through its queue and they may arrive after
        // DeliverSample has returned.
        ASSERT_TRUE(sink->WaitForSamples(4, 5000));
        auto samples = sink->Samples();
        ASSERT_EQ(samples.size(), 4u);
        EXPECT_TRUE(samples[0].sync && samples[0].discontinuity);
        EXPECT_FALSE(samples[1].sync);
        EXPECT_EQ(samples[1].discontinuity, kind.laterDiscontinuity);
        EXPECT_TRUE(samples[2].discontinuity); // lost data is always a break
        EXPECT_TRUE(samples[3].preroll);
        EXPECT_FALSE(samples[2].preroll);
        EXPECT_EQ(sink->SegmentStarts().size(), 1u);

        // Without a queue (inactive) nothing is delivered.
        pin->Inactive();
        IMediaSample* none = nullptr;
        EXPECT_EQ(pin->GetDeliveryBuffer(&none, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
        sink->Stop();
        // Each end is disconnected by itself, since a pin's Disconnect ends its own side and there
        // is no graph here to do both. The connection must be gone before the references are
        // released.
        pin->Disconnect();
        sink->InputPin()->Disconnect();
        pin->Release();
        sink->Release();
    }
    demux->Release();
}
