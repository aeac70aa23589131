// The low-level sound layer over the offline mixer: wave channels (volume,
// pan, reuse, release), Ogg streams (ring refills, wraps, loop, end, seek),
// the hold protocol, bad files and shutdown.
#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "foundation/Archive/HarnelArchive.h"
#include "foundation/Archive/LHFS.h"
#include "foundation/Report.h"
#include "media/Sound/TrwSoundLL.h"
#include "platform/threads/Handle.h"
#include "platform/threads/Sync.h"
#include "platform/threads/Time.h"
#include "tests/media/SoundFixtures.h"
#include "tools/kit/foundation/ArchiveKit.h"

using namespace soundtest;

namespace {

std::atomic<uint64_t> g_now{5000000};
uint64_t FakeMilliseconds()
{
    return g_now.load();
}

double Rms(const std::vector<int16_t>& stereo, int channel, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(stereo[2 * i + channel]) * stereo[2 * i + channel];
    return std::sqrt(sum / double(to - from));
}

// The smallest peak over windows of `window` frames in [from, to).
int MinWindowPeak(const std::vector<int16_t>& stereo, size_t from, size_t to, size_t window)
{
    int least = 1 << 30;
    for (size_t w = from; w + window <= to; w += window) {
        int peak = 0;
        for (size_t i = w; i < w + window; ++i)
            peak = std::max(peak, std::abs(int(stereo[2 * i])));
        least = std::min(least, peak);
    }
    return least;
}

int MaxAbs(const std::vector<int16_t>& stereo, size_t from, size_t to)
{
    int peak = 0;
    for (size_t i = from; i < to; ++i)
        peak = std::max({peak, std::abs(int(stereo[2 * i])), std::abs(int(stereo[2 * i + 1]))});
    return peak;
}

class SoundLayer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The temporary folder is the game folder: loose files are named relative to it.
        gameFolder = std::make_unique<testkit::TempFolder>("snd", true);
        ASSERT_FALSE(gameFolder->path.empty());
        logPath = gameFolder->path + "/log.txt";
        ErrorLog::SetLogFile(logPath.c_str());
        // oggenc comes with the project's dependencies: without it the
        // stream tests fail.
        haveOggenc = HaveOggenc();
        ASSERT_TRUE(haveOggenc) << kNoOggenc;
        // 10 s of 441 Hz at 22050 Hz mono: the 176400-byte ring holds 4 s.
        ASSERT_TRUE(EncodeOgg(folder + "/long.ogg", Sine(22050, 441, 22050 * 10, 12000), 22050, 1));
        // 1 s of 441 Hz at 44100 Hz stereo: exactly one ring, whole cycles.
        ASSERT_TRUE(EncodeOgg(folder + "/short.ogg", Sine(44100, 441, 44100, 12000, 2), 44100, 2));
        // 0.7 s of a 523 Hz tone at 44100 Hz stereo: not a whole number of
        // rings, and its end does not join its start.
        ASSERT_TRUE(EncodeOgg(folder + "/odd.ogg", Sine(44100, 523, 30870, 12000, 2), 44100, 2));
        // 5 s of silence, then 5 s of tone.
        auto halves = Sine(22050, 441, 22050 * 10, 12000);
        std::fill(halves.begin(), halves.begin() + 22050 * 5, 0);
        ASSERT_TRUE(EncodeOgg(folder + "/halves.ogg", halves, 22050, 1));
    }
    static void TearDownTestSuite()
    {
        ErrorLog::CloseLogFile();
        gameFolder.reset();
    }

    void SetUp() override
    {
        DirectSoundSetOfflineForTesting(true);
        SetMillisecondSourceForTesting(&FakeMilliseconds);
        ASSERT_EQ(layer.Init(), S_OK);
        ASSERT_TRUE(layer.IsInitialised());
        ASSERT_EQ(DirectSoundGetOutputRate(layer.GetDirectSound()), 44100u);
        dispatchedBase = layer.GetDispatchedNotifications();
    }
    void TearDown() override
    {
        layer.Shutdown();
        SetMillisecondSourceForTesting(nullptr);
        DirectSoundSetOfflineForTesting(false);
        DirectSoundRefuseRatesForTesting(nullptr, 0);
    }


    std::string Wave(const std::string& name, const std::vector<uint8_t>& image)
    {
        std::string path = folder + "/" + name;
        EXPECT_TRUE(WriteFileBytes(path, image));
        return path;
    }
    std::string SineWave(const std::string& name, uint32_t rate = 44100, uint32_t frames = 44100)
    {
        WaveSpec spec;
        spec.rate = rate;
        return Wave(name, WaveImage(spec, Bytes(Sine(rate, 1000, frames, 20000))));
    }

    std::vector<int16_t> Render(DWORD frames)
    {
        std::vector<int16_t> out(size_t(frames) * 2);
        EXPECT_EQ(DirectSoundRenderOffline(layer.GetDirectSound(), out.data(), frames), DS_OK);
        return out;
    }

    // Renders `frames` output frames of streams whose half rings last
    // `halfRingFrames` output frames each, started together at frame 0 of the
    // ring. Steps are small enough that each passes at most one notification
    // per stream, and each step waits until the layer has refilled every
    // notification passed so far, so the result does not depend on timing.
    std::vector<int16_t> Pump(DWORD frames, const std::vector<DWORD>& halfRingFrames)
    {
        std::vector<int16_t> out;
        DWORD step = *std::min_element(halfRingFrames.begin(), halfRingFrames.end()) / 4;
        while (frames) {
            DWORD n = std::min(frames, step);
            auto part = Render(n);
            out.insert(out.end(), part.begin(), part.end());
            frames -= n;
            pumped += n;
            int expected = dispatchedBase;
            for (DWORD half : halfRingFrames)
                expected += int(pumped / half);
            for (int i = 0; i < 10000 && layer.GetDispatchedNotifications() < expected; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_EQ(layer.GetDispatchedNotifications(), expected);
        }
        return out;
    }

    std::string Log()
    {
        auto bytes = ReadFileBytes(logPath);
        return std::string(bytes.begin(), bytes.end());
    }

    static inline std::unique_ptr<testkit::TempFolder> gameFolder;
    static inline std::string folder = ".";
    static inline std::string logPath;
    static inline bool haveOggenc = false;
    TrwSoundLL layer;
    int dispatchedBase = 0;
    uint64_t pumped = 0;
};

// ---- Wave channels ----------------------------------------------------------

TEST_F(SoundLayer, WaveVolumeFollowsTheAttenuationLaw)
{
    int source = layer.RegisterWaveSource(SineWave("vol.wav").c_str(), false);
    ASSERT_GT(source, 0);
    const double full = 20000 / std::sqrt(2.0);
    // volume 0.01 -> -5000 hundredths of a dB -> amplitude 10^-2.5
    struct Case {
        float volume;
        double factor;
    } cases[] = {{1.0f, 1.0}, {0.01f, std::pow(10.0, -2.5)}, {0.5f, std::pow(10.0, -752 / 2000.0)}, {0.0f, 0.0}};
    for (const auto& c : cases) {
        int channel = layer.Play(source, c.volume, 0);
        ASSERT_NE(channel, 0);
        auto out = Render(22050);
        EXPECT_NEAR(Rms(out, 0, 0, 22050) / full, c.factor, c.factor * 0.03 + 1e-4) << c.volume;
        EXPECT_NEAR(Rms(out, 1, 0, 22050) / full, c.factor, c.factor * 0.03 + 1e-4) << c.volume;
        EXPECT_EQ(layer.StopChannel(channel), S_OK);
    }
    // The channel's volume can change while it plays.
    int channel = layer.Play(source, 1.0f, 0);
    ASSERT_EQ(layer.SetChannelVolume(channel, 0.0f), S_OK);
    EXPECT_EQ(MaxAbs(Render(1000), 0, 1000), 0);
    EXPECT_EQ(layer.SetChannelVolume(-5, 1.0f), E_FAIL);
}

TEST_F(SoundLayer, WavePanAttenuatesTheOppositeSide)
{
    int source = layer.RegisterWaveSource(SineWave("pan.wav").c_str(), false);
    const double full = 20000 / std::sqrt(2.0);
    const double cut = std::pow(10.0, -1.5);
    struct Case {
        float pan;
        double left, right;
    } cases[] = {{-3000, 1.0, cut}, {3000, cut, 1.0}, {25000, 0.0, 1.0}};
    for (const auto& c : cases) {
        int channel = layer.Play(source, 1.0f, c.pan);
        ASSERT_NE(channel, 0);
        auto out = Render(22050);
        EXPECT_NEAR(Rms(out, 0, 0, 22050) / full, c.left, 0.01) << c.pan;
        EXPECT_NEAR(Rms(out, 1, 0, 22050) / full, c.right, 0.01) << c.pan;
        layer.StopChannel(channel);
    }
}

TEST_F(SoundLayer, OverlappingPlaysGetChannelsAndEndedOnesAreReused)
{
    int source = layer.RegisterWaveSource(SineWave("overlap.wav").c_str(), false);
    int first = layer.Play(source, 1.0f, 0);
    int second = layer.Play(source, 1.0f, 0);
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(layer.GetChannelCount(), 2);
    EXPECT_TRUE(layer.IsChannelActive(first));
    EXPECT_EQ(layer.GetChannelLength(first), 1000);

    // Still active within half a second after its 1000 ms end: a new channel.
    g_now += 1400;
    int third = layer.Play(source, 1.0f, 0);
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    EXPECT_EQ(layer.GetChannelCount(), 3);
    // Past it: the first idle channel of the source plays again.
    g_now += 101;
    EXPECT_FALSE(layer.IsChannelActive(first));
    EXPECT_EQ(layer.Play(source, 1.0f, 0), first);
    EXPECT_EQ(layer.GetChannelCount(), 3);

    // Another source never takes these channels.
    int other = layer.RegisterWaveSource(SineWave("other.wav").c_str(), false);
    g_now += 5000;
    int otherChannel = layer.Play(other, 1.0f, 0);
    EXPECT_NE(otherChannel, 0);
    EXPECT_EQ(layer.GetChannelCount(), 4);
}

TEST_F(SoundLayer, WavePositionAndLoopingSources)
{
    int source = layer.RegisterWaveSource(SineWave("looped.wav", 22050, 22050).c_str(), true);
    int channel = layer.Play(source, 1.0f, 0);
    ASSERT_NE(channel, 0);
    Render(11026);
    EXPECT_EQ(layer.GetChannelPosition(channel, false), 250);
    // A looping wave keeps playing past its end and stays active; the turns
    // seen by position queries (the sound manager asks every frame) count.
    g_now += 100000;
    EXPECT_TRUE(layer.IsChannelActive(channel));
    std::vector<int16_t> out;
    for (int i = 0; i < 8; ++i) {
        auto part = Render(11025);
        out.insert(out.end(), part.begin(), part.end());
        layer.GetChannelPosition(channel, true);
    }
    EXPECT_GT(MinWindowPeak(out, 0, 88200, 441), 15000);
    EXPECT_EQ(layer.GetChannelPosition(channel, true), 2250) << "wraps counted";
    EXPECT_EQ(layer.GetChannelPosition(channel, false), 250);
    // Seeking a wave channel is not possible.
    EXPECT_EQ(layer.SeekChannel(channel, 5000), E_FAIL);
    // Pause keeps it active and silent; resume continues.
    ASSERT_EQ(layer.PauseChannel(channel), S_OK);
    EXPECT_TRUE(layer.IsChannelActive(channel));
    EXPECT_EQ(MaxAbs(Render(1000), 0, 1000), 0);
    ASSERT_EQ(layer.ResumeChannel(channel), S_OK);
    EXPECT_GT(MaxAbs(Render(1000), 0, 1000), 15000);
}

TEST_F(SoundLayer, WaveHeaderWithWrongRatesStillPlaysByItsFormat)
{
    // Byte rate and frame size are 0 in the header, and the data ends in half
    // a frame: the channel goes by channels, bits and rate, whole frames only.
    WaveSpec spec;
    spec.channels = 2;
    auto image = WaveImage(spec, Bytes(Sine(44100, 1000, 4410, 20000, 2)));
    for (size_t at : {28, 29, 30, 31, 32, 33})
        image[at] = 0;
    image.insert(image.end(), {1, 2});
    for (int i = 0; i < 4; ++i) // the data size counts the 2 extra bytes
        image[40 + i] = uint8_t((4410 * 4 + 2) >> (8 * i));
    int source = layer.RegisterWaveSource(Wave("rates.wav", image).c_str(), false);
    int channel = layer.Play(source, 1.0f, 0);
    ASSERT_NE(channel, 0);
    EXPECT_EQ(layer.GetChannelLength(channel), 100);
    Render(2205);
    EXPECT_EQ(layer.GetChannelPosition(channel, false), 50);
}

TEST_F(SoundLayer, ReleasingASourceFreesItsChannels)
{
    int keep = layer.RegisterWaveSource(SineWave("keep.wav").c_str(), false);
    int gone = layer.RegisterWaveSource(SineWave("gone.wav").c_str(), false);
    int a = layer.Play(gone, 1.0f, 0);
    int b = layer.Play(gone, 1.0f, 0);
    int c = layer.Play(keep, 1.0f, 0);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(layer.GetChannelCount(), 3);
    layer.ReleaseWaveSource(gone);
    EXPECT_EQ(layer.GetChannelCount(), 1);
    EXPECT_FALSE(layer.IsChannelActive(a));
    EXPECT_EQ(layer.GetChannelPosition(b, true), -1);
    EXPECT_EQ(layer.StopChannel(a), E_FAIL);
    EXPECT_TRUE(layer.IsChannelActive(c));
    EXPECT_EQ(layer.Play(gone, 1.0f, 0), 0) << "a released source plays no more";
    layer.ReleaseWaveSource(12345); // unknown ids are harmless
}

TEST_F(SoundLayer, BadWavesGiveNoChannelAndALogLine)
{
    auto good = WaveImage(WaveSpec{}, Bytes(Sine(44100, 1000, 100, 1000)));
    auto set32 = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
        return b;
    };
    WaveSpec adpcm;
    adpcm.tag = 2;
    adpcm.bits = 4;
    adpcm.extra = {0, 0, 0, 0};
    WaveSpec bits24;
    bits24.bits = 24;
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
    } cases[] = {
        {"nofmt.wav", [&] { auto b = good; b[12] = 'x'; return b; }()},
        {"nodata.wav", [&] { auto b = good; b[36] = 'x'; return b; }()},
        {"empty.wav", WaveImage(WaveSpec{}, {})},
        {"truncated.wav", set32(good, 40, 5000)},
        {"adpcm.wav", WaveImage(adpcm, std::vector<uint8_t>(64, 0))},
        {"bits24.wav", WaveImage(bits24, std::vector<uint8_t>(300, 0))},
        {"garbage.wav", std::vector<uint8_t>(100, 0x5A)},
    };
    for (const auto& c : cases) {
        std::string path = Wave(c.name, c.image);
        int source = layer.RegisterWaveSource(path.c_str(), false);
        EXPECT_EQ(layer.Play(source, 1.0f, 0), 0) << c.name;
        EXPECT_NE(Log().find(std::string("Can't load wave \"") + path), std::string::npos) << c.name;
    }
    // A missing wave asked for again and again (a being's sound, as often as
    // a server plays it) is named once.
    const std::string missingPath = folder + "/missing.wav";
    int missing = layer.RegisterWaveSource(missingPath.c_str(), false);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(layer.Play(missing, 1.0f, 0), 0);
    EXPECT_EQ(layer.GetChannelCount(), 0);
    const std::string log = Log(), line = "Can't load wave \"" + missingPath + "\"";
    const size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(log.find(line, first + 1), std::string::npos);
    EXPECT_EQ(layer.Play(9999, 1.0f, 0), 0) << "unregistered source";
}

TEST_F(SoundLayer, WavesAndStreamsComeFromTheArchives)
{
    std::vector<kit::ArchiveFile> files;
    auto wave = WaveImage(WaveSpec{}, Bytes(Sine(44100, 1000, 4410, 20000)));
    files.push_back({"Audio\\Packed.wav", std::string(wave.begin(), wave.end())});
    ASSERT_TRUE(haveOggenc) << kNoOggenc;
    {
        auto ogg = ReadFileBytes(folder + "/short.ogg");
        files.push_back({"Audio\\Music\\Packed.ogg", std::string(ogg.begin(), ogg.end())});
    }
    std::string archive = folder + "/sound.dat";
    std::string error;
    ASSERT_TRUE(kit::WriteArchive(archive, files, &error)) << error;
    ASSERT_EQ(LHFS::GetArchive().OpenArchive(archive.c_str(), GENERIC_READ), 0u);

    // Archive paths: backslashes, any letter case.
    int source = layer.RegisterWaveSource("audio\\PACKED.WAV", false);
    int channel = layer.Play(source, 1.0f, 0);
    EXPECT_NE(channel, 0);
    EXPECT_EQ(layer.GetChannelLength(channel), 100);
    EXPECT_GT(MaxAbs(Render(2000), 0, 2000), 19000);
    ASSERT_TRUE(haveOggenc) << kNoOggenc;
    {
        int stream = layer.CreateOGGChannel("Audio\\Music\\Packed.ogg", false);
        ASSERT_NE(stream, 0);
        EXPECT_NEAR(layer.GetChannelLength(stream), 1000, 1);
        ASSERT_EQ(layer.StartChannel(stream, false), S_OK);
        layer.StopChannel(channel);
        auto out = Pump(22050, {22050});
        EXPECT_GT(MinWindowPeak(out, 0, 22050, 200), 9000);
        layer.DestroyChannel(stream);
    }
    layer.ReleaseWaveSource(source);
    LHFS::GetArchive().CloseArchives();
}

// ---- Ogg channels -------------------------------------------------------------

TEST_F(SoundLayer, OggRingRefillsAtZeroAndHalfAndCountsWraps)
{
    ASSERT_TRUE(haveOggenc) << kNoOggenc;
    int channel = layer.CreateOGGChannel((folder + "/long.ogg").c_str(), false);
    ASSERT_NE(channel, 0);
    EXPECT_NEAR(layer.GetChannelLength(channel), 10000, 1);
    ASSERT_EQ(layer.SetChannelVolume(channel, 1.0f), S_OK);
    ASSERT_EQ(layer.StartChannel(channel, false), S_OK);
    // 22050 Hz mono: the ring lasts 4 s (176400 output frames); half = 88200.
    auto out = Pump(44100 * 6, {88200});
    EXPECT_EQ(layer.GetDispatchedNotifications() - dispatchedBase, 3) << "half, zero, half";
    EXPECT_EQ(layer.GetChannelPosition(channel, true), 6000);
    EXPECT_EQ(layer.GetChannelPosition(channel, false), 2000);
    // The tone runs on without a gap through every refill.
    EXPECT_GT(MinWindowPeak(out, 0, 44100 * 6, 200), 9000);
    EXPECT_TRUE(layer.IsChannelActive(channel));
}

TEST_F(SoundLayer, NonLoopingStreamEndsInSilence)
{
    ASSERT_TRUE(haveOggenc) << kNoOggenc;
    int channel = layer.CreateOGGChannel((folder + "/short.ogg").c_str(), false);
    ASSERT_NE(channel, 0);
    ASSERT_EQ(layer.StartChannel(channel, false), S_OK);
    auto out = Pump(44100 * 3, {22050});
    EXPECT_GT(MinWindowPeak(out, 0, 44000, 200), 9000);
    EXPECT_EQ(MaxAbs(out, 44100 + 64, 44100 * 3), 0);
    // The channel keeps playing (silence) until it is destroyed.
    EXPECT_TRUE(layer.IsChannelActive(channel));
    EXPECT_EQ(layer.GetChannelPosition(channel, true), 3000);
    EXPECT_EQ(layer.DestroyChannel(channel), 0);
    EXPECT_EQ(layer.GetChannelCount(), 0);
}

// The whole stream decoded in one pass, interleaved.
std::vector<int16_t> DecodeOgg(const std::string& path)
{
    std::vector<int16_t> pcm;
    OggVorbis_File vf;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f || ov_open(f, &vf, nullptr, 0) != 0) {
        if (f)
            std::fclose(f);
        return pcm;
    }
    char buffer[4096];
    int section = 0;
    long n;
    while ((n = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section)) > 0)
        pcm.insert(pcm.end(), reinterpret_cast<int16_t*>(buffer), reinterpret_cast<int16_t*>(buffer + n));
    ov_clear(&vf);
    return pcm;
}

TEST_F(SoundLayer, LoopingStreamContinuesWithoutAGap)
{
    // A stream of 30870 frames loops in a ring of 44100: the restarts fall
    // anywhere in the ring. At the output's own rate the mixer copies the
    // samples, so the output is the stream's decode over and over, exactly.
    ASSERT_TRUE(haveOggenc) << kNoOggenc;
    const std::vector<int16_t> reference = DecodeOgg(folder + "/odd.ogg");
    ASSERT_EQ(reference.size(), 30870u * 2);
    int channel = layer.CreateOGGChannel((folder + "/odd.ogg").c_str(), true);
    ASSERT_NE(channel, 0);
    ASSERT_EQ(layer.StartChannel(channel, false), S_OK);
    const size_t frames = 44100 * 3;
    auto out = Pump(DWORD(frames), {22050});
    size_t mismatches = 0, first = frames;
    for (size_t i = 0; i < frames * 2; ++i)
        if (out[i] != reference[i % reference.size()] && mismatches++ == 0)
            first = i / 2;
    EXPECT_EQ(mismatches, 0u) << "first differing frame " << first;
}

TEST_F(SoundLayer, SeekMovesTheDecoder)
{
    ASSERT_TRUE(haveOggenc) << kNoOggenc;
    int seeked = layer.CreateOGGChannel((folder + "/halves.ogg").c_str(), false);
    ASSERT_NE(seeked, 0);
    ASSERT_EQ(layer.SeekChannel(seeked, 5000), S_OK);
    ASSERT_EQ(layer.StartChannel(seeked, true), S_OK);
    auto out = Pump(22050, {88200});
    EXPECT_GT(MinWindowPeak(out, 200, 22050, 200), 9000) << "playing from 5 s: the tone";
    layer.DestroyChannel(seeked);

    int fromStart = layer.CreateOGGChannel((folder + "/halves.ogg").c_str(), false);
    ASSERT_EQ(layer.SeekChannel(fromStart, 5000), S_OK);
    ASSERT_EQ(layer.StartChannel(fromStart, false), S_OK) << "without keep position it starts again";
    out = Render(22050);
    EXPECT_LT(MaxAbs(out, 0, 22050), 50);
    EXPECT_EQ(layer.SeekChannel(fromStart, 60000), E_FAIL) << "beyond the end";
}

TEST_F(SoundLayer, BadOggFilesGiveNoChannelAndALogLine)
{
    ASSERT_TRUE(haveOggenc) << kNoOggenc;
    auto ogg = ReadFileBytes(folder + "/long.ogg");
    ASSERT_GT(ogg.size(), 4000u);
    auto garbage = ogg;
    for (size_t i = 0; i < garbage.size(); i += 7)
        garbage[i] ^= 0xA5;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"headers-cut.ogg", std::vector<uint8_t>(ogg.begin(), ogg.begin() + 100)},
        {"noise.ogg", garbage},
        {"empty.ogg", {}},
        {"wave.ogg", WaveImage(WaveSpec{}, std::vector<uint8_t>(1000, 1))},
        {"cut.ogg", std::vector<uint8_t>(ogg.begin(), ogg.begin() + ogg.size() / 3)},
    };
    for (const auto& c : cases) {
        std::string path = Wave(c.name, c.bytes);
        EXPECT_EQ(layer.CreateOGGChannel(path.c_str(), true), 0) << c.name;
        EXPECT_NE(Log().find("Can't open Ogg stream \"" + path), std::string::npos) << c.name;
    }
    EXPECT_EQ(layer.CreateOGGChannel((folder + "/missing.ogg").c_str(), true), 0);
    EXPECT_EQ(layer.GetChannelCount(), 0);
}

TEST_F(SoundLayer, TooManyStreamsAreRefusedNotFatal)
{
    ASSERT_TRUE(haveOggenc) << kNoOggenc;
    // One thread waits on at most 64 events: quit, hold and 62 streams.
    std::vector<int> channels;
    for (int i = 0; i < 62; ++i) {
        int id = layer.CreateOGGChannel((folder + "/short.ogg").c_str(), true);
        ASSERT_NE(id, 0) << i;
        channels.push_back(id);
    }
    EXPECT_EQ(layer.CreateOGGChannel((folder + "/short.ogg").c_str(), true), 0);
    layer.DestroyChannel(channels.back());
    int again = layer.CreateOGGChannel((folder + "/short.ogg").c_str(), true);
    EXPECT_NE(again, 0);
    // The thread still serves the streams.
    ASSERT_EQ(layer.StartChannel(again, false), S_OK);
    Pump(22050, {22050});
}

// ---- Hold protocol, initialisation and shutdown ------------------------------

TEST_F(SoundLayer, HeldThreadDispatchesNothingUntilReleased)
{
    ASSERT_TRUE(haveOggenc) << kNoOggenc;
    int channel = layer.CreateOGGChannel((folder + "/short.ogg").c_str(), true);
    ASSERT_EQ(layer.StartChannel(channel, false), S_OK);
    ASSERT_EQ(layer.HoldThread(), S_OK);
    ASSERT_EQ(layer.HoldThread(), S_OK); // holds nest
    Render(22050 + 100);                   // passes the middle of the ring
    layer.ReleaseThread();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(layer.GetDispatchedNotifications(), dispatchedBase);
    layer.ReleaseThread();
    for (int i = 0; i < 5000 && layer.GetDispatchedNotifications() == dispatchedBase; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(layer.GetDispatchedNotifications(), dispatchedBase + 1);
    layer.ReleaseThread(); // an unmatched release does nothing
}

TEST_F(SoundLayer, InitFallsBackTo22050AndFailsWithoutAnyRate)
{
    const DWORD no44[] = {44100};
    DirectSoundRefuseRatesForTesting(no44, 1);
    {
        TrwSoundLL second;
        ASSERT_EQ(second.Init(), S_OK);
        EXPECT_EQ(DirectSoundGetOutputRate(second.GetDirectSound()), 22050u);
    }
    const DWORD none[] = {44100, 22050};
    DirectSoundRefuseRatesForTesting(none, 2);
    TrwSoundLL third;
    EXPECT_EQ(third.Init(), DSERR_BADFORMAT);
    EXPECT_FALSE(third.IsInitialised());
    third.Shutdown();
    EXPECT_EQ(third.Play(1, 1.0f, 0), 0);
    EXPECT_EQ(third.CreateOGGChannel("whatever.ogg", false), 0);
}

TEST_F(SoundLayer, ShutdownStopsTheThreadAndFreesEverything)
{
    layer.Shutdown();
    const size_t baseline = OpenHandleCount();
    {
        TrwSoundLL local;
        ASSERT_EQ(local.Init(), S_OK);
        int source = local.RegisterWaveSource(SineWave("shut.wav").c_str(), false);
        EXPECT_NE(local.Play(source, 1.0f, 0), 0);
        ASSERT_TRUE(haveOggenc) << kNoOggenc;
        {
            int stream = local.CreateOGGChannel((folder + "/short.ogg").c_str(), true);
            EXPECT_NE(stream, 0);
            EXPECT_EQ(local.StartChannel(stream, false), S_OK);
        }
        EXPECT_GT(OpenHandleCount(), baseline);
        local.Shutdown();
        EXPECT_FALSE(local.IsInitialised());
        EXPECT_EQ(local.GetChannelCount(), 0);
        EXPECT_EQ(OpenHandleCount(), baseline) << "thread, events and files all closed";
        EXPECT_EQ(local.Play(source, 1.0f, 0), 0);
        // A second shutdown (the destructor's) is harmless.
    }
    EXPECT_EQ(OpenHandleCount(), baseline);
    ASSERT_EQ(layer.Init(), S_OK);
}

// Streams created, started and destroyed and waves played and released on
// this thread while a mixer thread pulls output and the notification thread
// refills. Run under ThreadSanitizer to check the locking.
TEST_F(SoundLayer, ConcurrentPlayAndDestroyWhileRefilling)
{
    ASSERT_TRUE(haveOggenc) << kNoOggenc;
    std::atomic<bool> stop{false};
    std::thread mixer([&] {
        std::vector<int16_t> out(512 * 2);
        while (!stop)
            DirectSoundRenderOffline(layer.GetDirectSound(), out.data(), 512);
    });
    int source = layer.RegisterWaveSource(SineWave("busy.wav", 22050, 2205).c_str(), false);
    std::vector<int> streams;
    for (int round = 0; round < 40; ++round) {
        int id = layer.CreateOGGChannel((folder + (round % 2 ? "/short.ogg" : "/long.ogg")).c_str(), round % 3 == 0);
        ASSERT_NE(id, 0);
        EXPECT_EQ(layer.StartChannel(id, false), S_OK);
        streams.push_back(id);
        layer.Play(source, 0.5f, float(round * 100 - 2000));
        layer.GetChannelPosition(id, true);
        if (streams.size() > 4) {
            layer.DestroyChannel(streams.front());
            streams.erase(streams.begin());
        }
        if (round % 10 == 9) {
            layer.ReleaseWaveSource(source);
            source = layer.RegisterWaveSource((folder + "/busy.wav").c_str(), false);
        }
        g_now += 300;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    mixer.join();
    EXPECT_GT(layer.GetDispatchedNotifications(), dispatchedBase);
    for (int id : streams)
        layer.DestroyChannel(id);
}

} // namespace
