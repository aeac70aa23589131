// Playback graphs: RenderFile with the file splitter, the decoders and the
// renderers, running to EC_COMPLETE, stopping and running again, damaged
// data, the pieces intelligent connection refuses, the media-type blocks,
// and the video window's painting, full-screen window and message drain.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/CodePage.h"
#include "platform/window/Window.h"
#include "platform/dshow/Decoders.h"
#include "platform/dshow/FilterGraphManager.h"
#include "platform/dshow/MediaFormats.h"
#include "platform/dshow/Renderers.h"
#include "platform/dshow/VideoWindow.h"
#include "tests/common/Ffmpeg.h"
#include "tests/common/VideoClips.h"
#include "tests/platform/TestFolder.h"

namespace {

// A number in the WM_APP range, which is left to applications, so a search of the owner's queue
// for it cannot match a system message.
constexpr UINT kNotify = WM_APP + 7;

// PeekMessageA does not wait, so this returns as soon as the thread's queue is empty and callers
// can alternate it with other work.
void PumpMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// The events of the graph until EC_COMPLETE or the time runs out, pumping
// the thread's messages meanwhile (the video window paints through them).
std::vector<long> EventsUntilComplete(IMediaEventEx* events, int milliseconds = 8000)
{
    std::vector<long> codes;
    // A steady clock, so that setting the system time during a test neither shortens nor stretches
    // the limit.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        PumpMessages();
        long code;
        LONG_PTR p1, p2;
        // The 10 ms wait keeps the loop from spinning and still lets the messages be pumped often.
        // A call that fails for want of an event just starts the next round.
        if (SUCCEEDED(events->GetEvent(&code, &p1, &p2, 10))) {
            codes.push_back(code);
            if (code == EC_COMPLETE)
                break;
        }
    }
    // Anything that would come after the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // This second pass does not wait. A duplicate EC_COMPLETE is appended like any other code, so
    // a test that compares with a list of exactly one completion notices it.
    long code;
    LONG_PTR p1, p2;
    while (SUCCEEDED(events->GetEvent(&code, &p1, &p2, 0)))
        codes.push_back(code);
    // Running out of time is not reported separately: the list then simply lacks EC_COMPLETE, and
    // the caller has to look for it.
    return codes;
}

// Gives the first filter whose dynamic type is T, or null. No reference is added here, so the
// pointer is good only while something else, normally the graph, keeps the filter alive.
template <class T>
T* FindFilter(FilterGraphManager* graph)
{
    for (IBaseFilter* f : graph->Filters())
        if (auto* found = dynamic_cast<T*>(f))
            return found;
    return nullptr;
}

// Each test gets a fresh graph and a folder for its clips. The fixture owns one reference to the
// graph, so a test that replaces the pointer must leave it holding a reference that TearDown can
// release.
class Playback : public ::testing::Test {
protected:
    void SetUp() override
    {
        IGraphBuilder* builder = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&builder)),
                  S_OK);
        // The cast relies on CLSID_FilterGraph creating a FilterGraphManager. It gives the tests
        // Filters(), and the reference from CoCreateInstance passes to the member.
        graph = static_cast<FilterGraphManager*>(builder);
    }
    void TearDown() override
    {
        // TearDown runs even after an assertion in SetUp has failed, and the pointer is still null
        // then.
        if (graph) {
            graph->Stop();
            graph->Release();
        }
        // Takes out messages that stopping and releasing the graph may have left, so the next test
        // does not start with them in the queue.
        PumpMessages();
    }

    // Returns the result of RenderFile unjudged, because some tests want a failure. The write is
    // checked with EXPECT_TRUE, since a fatal assertion cannot be used in a function that returns
    // a value.
    HRESULT RenderClip(const std::vector<uint8_t>& bytes, const char* name = "clip.wmv")
    {
        EXPECT_TRUE(testkit::WriteFileBytes(folder / name, bytes));
        return graph->RenderFile(CodePageToWide(folder.Game(name)).c_str(), nullptr);
    }

    // Being a member, the folder is destroyed after TearDown, so the clip is still in place while
    // the graph that reads it is stopped and released.
    TestFolder folder;
    FilterGraphManager* graph = nullptr;
};

TEST_F(Playback, RenderFilePlaysEveryStreamToOneCompletion)
{
    REQUIRE_VIDEO_CLIPS();
    ASSERT_EQ(RenderClip(testkit::VideoClips::OneSecond()), S_OK);
    ASSERT_EQ(graph->Filters().size(), 5u) << "the splitter, a decoder and a renderer per stream";
    auto* video = FindFilter<VideoRenderer>(graph);
    auto* audio = FindFilter<AudioRenderer>(graph);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_NE(FindFilter<VideoDecoder>(graph), nullptr);
    EXPECT_NE(FindFilter<AudioDecoder>(graph), nullptr);

    // A child of a window of ours, notifying it.
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "PlaybackOwner";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    HWND owner = CreateWindowExA(0, "PlaybackOwner", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 64, 48, nullptr,
                                 nullptr, nullptr, nullptr);
    // Style, owner and notification are set before Run, so the video already belongs to the owner
    // when the first frame arrives.
    ASSERT_EQ(graph->put_WindowStyle(long(WS_CHILD)), S_OK);
    ASSERT_EQ(graph->put_Owner(reinterpret_cast<OAHWND>(owner)), S_OK);
    // The 5 is a value of the test's own choosing. It comes back as the lParam of each kNotify
    // message, which is how the loop at the end recognises it.
    ASSERT_EQ(graph->SetNotifyWindow(reinterpret_cast<OAHWND>(owner), kNotify, 5), S_OK);

    // Run may answer S_FALSE while the change of state is still under way, which is a success too,
    // so the exact code is not compared.
    ASSERT_TRUE(SUCCEEDED(graph->Run()));
    long state = -1;
    // With a timeout of 0 the call does not wait for a pending change, so S_OK means the graph is
    // already running.
    EXPECT_EQ(graph->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    const std::vector<long> events = EventsUntilComplete(graph);
    EXPECT_EQ(events, std::vector<long>{EC_COMPLETE}) << "one completion for the two renderers";
    EXPECT_GE(video->Window().FramesReceived(), 9) << "ten frames a second";
    // One paint is enough to ask for, because frames that arrive between two paints are covered by
    // a single one.
    EXPECT_GE(video->Window().FramesPainted(), 1);
    // A second of 22050 Hz mono 16-bit sound, give or take a packet.
    EXPECT_GT(audio->BytesWritten() + audio->BytesDropped(), 40000u);
    EXPECT_LT(audio->BytesWritten() + audio->BytesDropped(), 50000u);
    // UNITS is one second in steps of 100 ns, so this asks for at least 9,000,000, or 0.9 seconds.
    EXPECT_GE(video->StreamTime(), UNITS * 9 / 10);

    // The graph told the owner of its event.
    graph->Stop();
    MSG msg{};
    bool notified = false;
    // The filter leaves other messages alone, and the loop removes every notification so that none
    // is left when the window goes. One with the right lParam is enough.
    while (PeekMessageA(&msg, owner, kNotify, kNotify, PM_REMOVE))
        notified = notified || msg.lParam == 5;
    EXPECT_TRUE(notified);
    // The graph lets go of the owner before the window is destroyed, so it does not keep a handle
    // to a window that is gone.
    EXPECT_EQ(graph->put_Owner(0), S_OK);
    DestroyWindow(owner);
}

TEST_F(Playback, StoppedHalfWayItPlaysAgainFromTheStart)
{
    REQUIRE_VIDEO_CLIPS();
    ASSERT_EQ(RenderClip(testkit::VideoClips::VideoOnly()), S_OK);
    auto* video = FindFilter<VideoRenderer>(graph);
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(SUCCEEDED(graph->Run()));
    // Waits at most 400 times 5 ms, two seconds in all, for the third frame. No messages are
    // pumped here, so frames have to be counted on arrival and not when they are painted.
    for (int i = 0; i < 400 && video->Window().FramesReceived() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(video->Window().FramesReceived(), 3);
    ASSERT_EQ(graph->Stop(), S_OK);
    EXPECT_EQ(video->StreamTime(), 0);
    // The counter is not reset by Stop, so the second run is measured as a difference: 3 frames
    // before and 13 after would make 10.
    const int before = video->Window().FramesReceived();
    ASSERT_TRUE(SUCCEEDED(graph->Run()));
    EXPECT_EQ(EventsUntilComplete(graph), std::vector<long>{EC_COMPLETE}) << "no completion of the stopped run";
    EXPECT_GE(video->Window().FramesReceived() - before, 9) << "every frame again";
}

TEST_F(Playback, DamagedOrCutFilesStillEnd)
{
    REQUIRE_VIDEO_CLIPS();
    std::vector<uint8_t> damaged = testkit::VideoClips::OneSecond();
    // Changes every seventh byte of the middle third and leaves the beginning and the end intact.
    // Of 3000 bytes these would be 1000, 1007 and so on up to 1994. XOR with a value other than
    // zero changes every byte it touches.
    for (size_t i = damaged.size() / 3; i < damaged.size() * 2 / 3; i += 7)
        damaged[i] ^= 0x5A;
    std::vector<uint8_t> cut = testkit::VideoClips::OneSecond();
    cut.resize(cut.size() / 3); // the header promises more packets than there are
    for (const auto* bytes : {&damaged, &cut}) {
        SCOPED_TRACE(bytes == &cut ? "cut" : "damaged");
        // Each case needs an empty graph, so the one before is released with its filters. The
        // reference taken on the new graph is the one that the next round or TearDown gives back.
        graph->Release();
        graph = new FilterGraphManager();
        graph->AddRef();
        // Any success code will do, since a damaged file may be rendered only in part and still
        // has to play to its end.
        ASSERT_TRUE(SUCCEEDED(RenderClip(*bytes)));
        ASSERT_TRUE(SUCCEEDED(graph->Run()));
        const std::vector<long> events = EventsUntilComplete(graph);
        // This has to be a fatal assertion, because back() on an empty vector is undefined.
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), EC_COMPLETE);
    }
}

TEST_F(Playback, FramesLargerThanTheLargestPictureAreRefused)
{
    REQUIRE_VIDEO_CLIPS();
    // H.264 frames carry their own size: two seconds of 64 x 48, which the
    // stream header states, then frames of kMaxVideoSide + 32 a side (one
    // flat colour, a few kilobytes).
    const std::string side = std::to_string(kMaxVideoSide + 32);
    const char* encode = " -c:v libx264 -preset ultrafast -pix_fmt yuv420p";
    const std::vector<uint8_t> small =
        testkit::FfmpegBytes("small.h264", std::string("-f lavfi -i color=c=red:size=64x48:rate=10 -t 2") + encode);
    // 0.2 seconds at ten frames a second are two large frames, after the twenty small ones of two
    // seconds. The count of 20 at the end of the test therefore means that neither large frame
    // came through.
    const std::vector<uint8_t> large = testkit::FfmpegBytes(
        "large.h264", "-f lavfi -i color=c=blue:size=" + side + "x" + side + ":rate=10 -t 0.2" + encode);
    ASSERT_FALSE(small.empty() || large.empty());
    // Raw H.264 streams can be joined by appending their bytes, because each part begins with its
    // own parameter sets. The decoder thus meets the new size in the middle of one stream.
    std::vector<uint8_t> stream = small;
    stream.insert(stream.end(), large.begin(), large.end());
    ASSERT_TRUE(testkit::WriteFileBytes(folder / "both.h264", stream));
    // The raw stream has no timestamps, so -r 10 and genpts supply them. With -c copy the coded
    // frames stay as they are; a new encode would bring them all to one size and take away what is
    // being tested.
    const std::vector<uint8_t> clip =
        testkit::FfmpegBytes("both.wmv", "-fflags +genpts -r 10 -i '" + (folder / "both.h264") + "' -c copy");
    ASSERT_FALSE(clip.empty());
    // Building the graph succeeds because the stated size is within the limit, so the refusal has
    // to come while frames are being decoded.
    ASSERT_EQ(RenderClip(clip), S_OK);
    auto* video = FindFilter<VideoRenderer>(graph);
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(SUCCEEDED(graph->Run()));
    const std::vector<long> events = EventsUntilComplete(graph);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), EC_COMPLETE) << "the video still ends";
    EXPECT_EQ(video->Window().FramesReceived(), 20) << "the frames within the limit, none past it";
}

TEST_F(Playback, FilesThatCannotBePlayed)
{
    REQUIRE_VIDEO_CLIPS();
    std::vector<uint8_t> garbage(3000, 0x41);
    EXPECT_EQ(graph->RenderFile(CodePageToWide(folder.Game("missing.wmv")).c_str(), nullptr), VFW_E_NOT_FOUND);
    EXPECT_EQ(RenderClip(garbage), VFW_E_UNKNOWN_FILE_TYPE);
    // An empty file exists, so it is reported as an unknown type like the garbage and not as
    // missing.
    EXPECT_EQ(RenderClip({}, "empty.wmv"), VFW_E_UNKNOWN_FILE_TYPE);
    // The play list argument must be null. The answer is about that argument and not about whether
    // a file called x.wmv can be found.
    EXPECT_EQ(graph->RenderFile(u"x.wmv", u"list"), E_INVALIDARG);
    // All the failed calls above used this one graph, so a filter left behind by any of them would
    // show up here.
    EXPECT_TRUE(graph->Filters().empty()) << "nothing stays of a failed build";
    long style;
    EXPECT_EQ(graph->get_WindowStyle(&style), E_NOINTERFACE) << "no video renderer, no video window";
}

// A source whose one output pin offers a type nothing in the graph takes.
class OddSource : public CBaseFilter {
public:
    OddSource() : CBaseFilter(nullptr, &_lock, GUID_NULL), pin(this) {}
    int GetPinCount() override { return 1; }
    // An index other than 0 gives null, in step with the count of one pin.
    CBasePin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }
    class Pin : public CBaseOutputPin {
    public:
        explicit Pin(OddSource* f) : CBaseOutputPin(f, &f->_lock, nullptr, u"Out") {}
        // Accepts its one exact type and nothing else, so a connection cannot come about through a
        // type that the other side proposes.
        HRESULT CheckMediaType(const CMediaType* type) override { return *type == Type() ? S_OK : S_FALSE; }
        // Position 0 is the only offer and any other number ends the list, so a search through the
        // types of this pin stops after one try.
        HRESULT GetMediaType(int position, CMediaType* type) override
        {
            if (position != 0)
                return VFW_S_NO_MORE_ITEMS;
            *type = Type();
            return S_OK;
        }
        // The base class leaves this function abstract. It comes into play only after two pins
        // have agreed on a type, which does not happen with this pin.
        HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return S_OK; }
        static CMediaType Type()
        {
            // Video of a code no decoder knows, with a complete header.
            VideoFormat f;
            f.width = 16;
            f.height = 16;
            f.bitCount = 24;
            // The same code goes into the header and into the subtype, so the two agree and the
            // refusal is due to the code alone.
            f.compression = MAKEFOURCC('Q', 'Q', 'Q', 'Q');
            return MakeVideoType(f, FourCCGuid(f.compression));
        }
    } pin;

private:
    CCritSec _lock;
};

TEST_F(Playback, APinNothingTakesIsNotRenderedAndLeavesNoFilterBehind)
{
    // The test holds a reference of its own beside the graph's, so source->pin stays valid until
    // the Release at the end.
    auto* source = new OddSource();
    source->AddRef();
    ASSERT_EQ(graph->AddFilter(source, u"odd"), S_OK);
    EXPECT_EQ(graph->Render(&source->pin), VFW_E_CANNOT_RENDER);
    // Only the source may be left: any filter that was added while looking for a way to render the
    // pin has to be out of the graph again.
    EXPECT_EQ(graph->Filters().size(), 1u);
    auto* renderer = new VideoRenderer();
    renderer->AddRef();
    ASSERT_EQ(graph->AddFilter(renderer, u"renderer"), S_OK);
    // Here both ends are given, so the failure has a different code from that of Render, which has
    // to find the other end itself.
    EXPECT_EQ(graph->Connect(&source->pin, renderer->InputPin()), VFW_E_CANNOT_CONNECT);
    EXPECT_EQ(graph->Filters().size(), 2u);
    renderer->Release();
    source->Release();
}

TEST(MediaFormats, BlocksWhoseSizesLieAreRefused)
{
    VideoFormat video;
    video.width = 64;
    // A negative height stands for rows stored from the top down, and the sign has to survive the
    // way into the block and back.
    video.height = -48;
    video.bitCount = 32;
    video.compression = MAKEFOURCC('W', 'M', 'V', '2');
    video.frameTime = UNITS / 10;
    // These bytes follow the 88 bytes of the fixed header, 48 of its own fields and 40 of the
    // bitmap header, so the whole block has 92.
    video.extra = {1, 2, 3, 4};
    const CMediaType good = MakeVideoType(video, FourCCGuid(video.compression));
    VideoFormat back;
    ASSERT_TRUE(ParseVideoFormat(good, &back));
    EXPECT_EQ(back.width, 64);
    EXPECT_EQ(back.height, -48);
    EXPECT_EQ(back.frameTime, UNITS / 10);
    EXPECT_EQ(back.extra, video.extra);

    // Each bad block below is a copy of the good one with a single change, so its refusal can have
    // only that cause.
    CMediaType shortBlock = good;
    // One byte less than the 88 that the fixed header needs.
    shortBlock.format.resize(87);
    CMediaType lyingSize = good;
    lyingSize.format[48] = 40 + 5; // five bytes of private data, four there
    CMediaType hugeSize = good;
    // Byte 51 is the highest of the little-endian size at 48, which becomes 0xFF00002C instead of
    // 44. That is close to 4 GB unsigned and negative if read as signed.
    hugeSize.format[51] = 0xFF;
    CMediaType wrongKind = good;
    // The bytes stay correct and only their label changes, so the parser has to check the kind of
    // format before it reads the block.
    wrongKind.formattype = FORMAT_WaveFormatEx;
    for (const CMediaType* bad : {&shortBlock, &lyingSize, &hugeSize, &wrongKind})
        EXPECT_FALSE(ParseVideoFormat(*bad, &back));

    AudioFormat audio;
    audio.tag = 0x161;
    audio.channels = 2;
    audio.rate = 22050;
    audio.blockAlign = 743;
    audio.extra = {9, 9};
    const CMediaType goodAudio = MakeAudioType(audio, FourCCGuid(0x161));
    AudioFormat audioBack;
    ASSERT_TRUE(ParseAudioFormat(goodAudio, &audioBack));
    EXPECT_EQ(audioBack.extra, audio.extra);
    CMediaType lyingAudio = goodAudio;
    // Byte 16 is the low byte of the size field at the end of WAVEFORMATEX. It now claims three
    // bytes of private data where two follow.
    lyingAudio.format[16] = 3;
    CMediaType shortAudio = goodAudio;
    shortAudio.format.resize(16); // only plain PCM may stop before the size field
    EXPECT_FALSE(ParseAudioFormat(lyingAudio, &audioBack));
    EXPECT_FALSE(ParseAudioFormat(shortAudio, &audioBack));
}

TEST(Decoders, StreamsTheyCannotOrMustNotDecodeAreRefused)
{
    auto video = [](int width, int height, DWORD code) {
        VideoFormat f;
        f.width = width;
        f.height = height;
        f.bitCount = 24;
        f.compression = code;
        return MakeVideoType(f, FourCCGuid(code));
    };
    const DWORD wmv2 = MAKEFOURCC('W', 'M', 'V', '2');
    // Each refused row differs from an accepted one in a single value. The limit itself is allowed
    // and one more is not, and for the height it applies to the size without its sign.
    const struct {
        const char* what;
        CMediaType type;
        bool accepted;
    } videoCases[] = {
        {"WMV2", video(64, 48, wmv2), true},
        {"rows top-down", video(64, -48, wmv2), true},
        {"the largest picture", video(kMaxVideoSide, kMaxVideoSide, wmv2), true},
        {"wider than that", video(kMaxVideoSide + 1, 48, wmv2), false},
        {"taller than that", video(64, -kMaxVideoSide - 1, wmv2), false},
        {"no picture", video(0, 48, wmv2), false},
        {"an unknown code", video(64, 48, MAKEFOURCC('Q', 'Q', 'Q', 'Q')), false},
        {"uncompressed", video(64, 48, 0), false},
    };
    auto* videoDecoder = new VideoDecoder();
    videoDecoder->AddRef();
    // QueryAccept only asks and connects nothing, so one decoder without a graph serves all the
    // rows. A refusal is S_FALSE, not an error code.
    for (const auto& c : videoCases)
        EXPECT_EQ(videoDecoder->InputPin()->QueryAccept(&c.type), c.accepted ? S_OK : S_FALSE) << c.what;
    videoDecoder->Release();

    auto audio = [](uint16_t tag, uint16_t channels, uint32_t rate) {
        AudioFormat f;
        f.tag = tag;
        f.channels = channels;
        f.rate = rate;
        f.bytesPerSecond = 4000;
        f.blockAlign = 743;
        f.extra = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        return MakeAudioType(f, FourCCGuid(tag));
    };
    // Block size, byte rate and private data are the same in all rows, so only the tag, the
    // channels or the rate can decide.
    const struct {
        const char* what;
        CMediaType type;
        bool accepted;
    } audioCases[] = {
        {"WMA2", audio(0x161, 2, 22050), true},
        {"too many channels", audio(0x161, kMaxAudioChannels + 1, 22050), false},
        {"no rate", audio(0x161, 1, 0), false},
        {"PCM needs no decoder", audio(1, 2, 22050), false},
        {"an unknown tag", audio(0x7777, 2, 22050), false},
    };
    auto* audioDecoder = new AudioDecoder();
    audioDecoder->AddRef();
    for (const auto& c : audioCases)
        EXPECT_EQ(audioDecoder->InputPin()->QueryAccept(&c.type), c.accepted ? S_OK : S_FALSE) << c.what;
    audioDecoder->Release();
}

TEST(VideoWindowTest, AChildIsPaintedIntoItsOwnerAtItsPosition)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "VideoOwner";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    // A popup without a frame has a client area that starts at its corner, so the positions set
    // below are also pixel positions in its surface.
    HWND owner = CreateWindowExA(0, "VideoOwner", "", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    {
        // The inner scope destroys the video window before the owner that it paints into.
        VideoWindow video;
        video.SetStyle(WS_CHILD);
        video.SetOwner(owner);
        video.SetLeft(10);
        video.SetTop(5);
        video.SetWidth(20);
        video.SetHeight(10);
        video.SetVisible(true);
        EXPECT_EQ(video.OwnWindow(), nullptr) << "a child has no window of its own";
        // 2x2 pure red (blue, green, red, unused), twice before a paint.
        const std::vector<BYTE> red = {0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0};
        video.ShowFrame(red.data(), 2, 2, true);
        video.ShowFrame(red.data(), 2, 2, false);
        // Painting happens through messages, so nothing is painted until this call. By then the
        // second frame has taken the place of the first.
        PumpMessages();
        EXPECT_EQ(video.FramesReceived(), 2);
        EXPECT_EQ(video.FramesPainted(), 1) << "the newest frame is painted once";
        // The pixels can be read only if an SDL window stands behind the handle; otherwise the
        // counters above are the whole check.
        if (SDL_Window* sdl = GetSDLWindow(owner)) {
            SDL_Surface* surface = SDL_GetWindowSurface(sdl);
            ASSERT_NE(surface, nullptr);
            auto pixel = [&](int x, int y) {
                Uint32 value = 0;
                // Rows are pitch bytes apart, which may be more than the width needs. SDL_GetRGB
                // then applies the surface's own format, so the comparison does not depend on the
                // order of the channels.
                std::memcpy(&value, static_cast<BYTE*>(surface->pixels) + y * surface->pitch +
                                        x * surface->format->BytesPerPixel,
                            surface->format->BytesPerPixel);
                Uint8 r, g, b;
                SDL_GetRGB(value, surface->format, &r, &g, &b);
                return std::vector<int>{r, g, b};
            };
            // The video covers x from 10 to 29 and y from 5 to 14. This pixel is 5 right and 3
            // down from its corner, outside an unscaled 2x2 picture, so red here also shows that
            // the frame was stretched.
            EXPECT_EQ(pixel(15, 8), (std::vector<int>{255, 0, 0})) << "inside the video's rectangle";
            EXPECT_NE(pixel(5, 8), (std::vector<int>{255, 0, 0})) << "left of it";
        }
    }
    DestroyWindow(owner);
    PumpMessages();
}

TEST(VideoWindowTest, FullScreenHasAWindowOfItsOwnThatPassesInputOnAndReportsClosing)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "VideoDrain";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    HWND drain = CreateWindowExA(0, "VideoDrain", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // Declared outside the scope of the video window, because the close handler refers to it and
    // must not outlive it.
    int closes = 0;
    {
        VideoWindow video;
        video.SetCloseHandler([&] { ++closes; });
        video.SetDrain(drain);
        video.SetFullScreen(true);
        EXPECT_EQ(video.OwnWindow(), nullptr) << "shown only when the graph is active";
        video.SetVisible(true);
        HWND own = video.OwnWindow();
        ASSERT_NE(own, nullptr);
        MONITORINFO info{};
        info.cbSize = sizeof info;
        ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(own, MONITOR_DEFAULTTONEAREST), &info));
        RECT r{};
        GetWindowRect(own, &r);
        // The edges are those of the whole monitor, not of the work area, which would leave out a
        // task bar.
        EXPECT_EQ(r.left, info.rcMonitor.left);
        EXPECT_EQ(r.right, info.rcMonitor.right);
        EXPECT_EQ(r.bottom, info.rcMonitor.bottom);
        EXPECT_EQ(GetForegroundWindow(), own);

        // The key is sent to the video's own window but looked for in the drain's queue, so the
        // window must have posted it on. The 7 only makes the message recognisable.
        SendMessageA(own, WM_KEYDOWN, 0x20, 7);
        MSG msg{};
        ASSERT_TRUE(PeekMessageA(&msg, drain, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, WM_KEYDOWN);
        EXPECT_EQ(msg.lParam, 7);
        // The count is read right after the call, so the handler has to run before SendMessageA
        // returns.
        EXPECT_EQ(SendMessageA(own, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
        EXPECT_EQ(closes, 1);
        EXPECT_TRUE(IsWindow(own)) << "closing is only reported";

        // Leaving full screen with the child style takes the reason for an own window away, so the
        // old handle must be dead afterwards.
        video.SetFullScreen(false);
        video.SetStyle(WS_CHILD);
        EXPECT_FALSE(IsWindow(own));
        EXPECT_EQ(video.OwnWindow(), nullptr);
    }
    DestroyWindow(drain);
    PumpMessages();
}

} // namespace
