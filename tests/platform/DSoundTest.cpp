// The software mixer, rendered offline: volume and pan laws, resampling,
// one-shot and looping play, Lock regions, cursors and notifications.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Sync.h"
#include "platform/dsound/DSound.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

WAVEFORMATEX Pcm(DWORD rate, WORD channels, WORD bits)
{
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

std::vector<int16_t> Sine(DWORD rate, double hz, int frames, double amplitude)
{
    std::vector<int16_t> s(frames);
    for (int i = 0; i < frames; ++i)
        s[i] = static_cast<int16_t>(std::lrint(amplitude * std::sin(2 * kPi * hz * i / rate)));
    return s;
}

double Rms(const std::vector<int16_t>& stereo, int channel, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i) {
        double v = stereo[2 * i + channel];
        sum += v * v;
    }
    return std::sqrt(sum / static_cast<double>(to - from));
}

class OfflineMixer : public ::testing::Test {
protected:
    void SetUp() override
    {
        DirectSoundSetOfflineForTesting(true);
        ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
        ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
        DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
        ASSERT_EQ(ds->CreateSoundBuffer(&d, &primary, nullptr), DS_OK);
        WAVEFORMATEX out = Pcm(44100, 2, 16);
        ASSERT_EQ(primary->SetFormat(&out), DS_OK);
    }
    void TearDown() override
    {
        for (auto* b : buffers)
            b->Release();
        if (primary)
            primary->Release();
        if (ds)
            ds->Release();
        DirectSoundSetOfflineForTesting(false);
        DirectSoundRefuseRatesForTesting(nullptr, 0);
    }

    IDirectSoundBuffer* Make(const WAVEFORMATEX& f, const void* data, DWORD bytes,
                             DWORD flags = DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME)
    {
        WAVEFORMATEX fmt = f;
        DSBUFFERDESC d{sizeof(DSBUFFERDESC), flags, bytes, 0, &fmt};
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
        if (!b)
            return nullptr;
        buffers.push_back(b);
        if (data) {
            void *p1, *p2;
            DWORD n1, n2;
            EXPECT_EQ(b->Lock(0, bytes, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
            std::memcpy(p1, data, n1);
            EXPECT_EQ(b->Unlock(p1, n1, p2, 0), DS_OK);
        }
        return b;
    }

    std::vector<int16_t> Render(DWORD frames)
    {
        std::vector<int16_t> out(frames * 2);
        EXPECT_EQ(DirectSoundRenderOffline(ds, out.data(), frames), DS_OK);
        return out;
    }

    IDirectSound8* ds = nullptr;
    IDirectSoundBuffer* primary = nullptr;
    std::vector<IDirectSoundBuffer*> buffers;
};

TEST_F(OfflineMixer, FullVolumeCopiesSamplesExactlyToBothChannels)
{
    auto sine = Sine(44100, 1000, 4410, 12000);
    auto* b = Make(Pcm(44100, 1, 16), sine.data(), 4410 * 2);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    auto out = Render(4410);
    for (int i = 0; i < 4410; ++i) {
        ASSERT_EQ(out[2 * i], sine[i]) << i;
        ASSERT_EQ(out[2 * i + 1], sine[i]) << i;
    }
}

TEST_F(OfflineMixer, VolumeFollowsTheAttenuationLaw)
{
    // amplitude = 10^(volume / 2000): -5000 is 10^-2.5 of full, -2000 a tenth.
    struct Case {
        LONG volume;
        double factor;
    } cases[] = {{0, 1.0}, {-2000, 0.1}, {-5000, std::pow(10.0, -2.5)}, {-600, std::pow(10.0, -0.3)}};
    auto sine = Sine(44100, 1000, 44100, 30000);
    const double full = 30000 / std::sqrt(2.0);
    for (const auto& c : cases) {
        auto* b = Make(Pcm(44100, 1, 16), sine.data(), 44100 * 2);
        ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
        LONG got = 1;
        ASSERT_EQ(b->GetVolume(&got), DS_OK);
        EXPECT_EQ(got, c.volume);
        ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
        auto out = Render(44100);
        EXPECT_NEAR(Rms(out, 0, 0, 44100) / full, c.factor, c.factor * 0.02 + 0.0002) << c.volume;
        EXPECT_NEAR(Rms(out, 1, 0, 44100) / full, c.factor, c.factor * 0.02 + 0.0002) << c.volume;
    }
    // Silence at the minimum; out-of-range values are refused.
    auto* b = Make(Pcm(44100, 1, 16), sine.data(), 44100 * 2);
    ASSERT_EQ(b->SetVolume(DSBVOLUME_MIN), DS_OK);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    auto out = Render(4410);
    for (int16_t v : out)
        ASSERT_EQ(v, 0);
    EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetVolume(-10001), DSERR_INVALIDPARAM);
}

TEST_F(OfflineMixer, PanAttenuatesTheOppositeChannel)
{
    auto sine = Sine(44100, 500, 44100, 20000);
    const double full = 20000 / std::sqrt(2.0);
    const double cut = std::pow(10.0, -3000 / 2000.0);
    struct Case {
        LONG pan;
        double left, right;
    } cases[] = {{-3000, 1.0, cut}, {3000, cut, 1.0}, {0, 1.0, 1.0}, {DSBPAN_LEFT, 1.0, 0.0}};
    for (const auto& c : cases) {
        auto* b = Make(Pcm(44100, 1, 16), sine.data(), 44100 * 2);
        ASSERT_EQ(b->SetPan(c.pan), DS_OK);
        ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
        auto out = Render(44100);
        EXPECT_NEAR(Rms(out, 0, 0, 44100) / full, c.left, 0.01) << c.pan;
        EXPECT_NEAR(Rms(out, 1, 0, 44100) / full, c.right, 0.01) << c.pan;
        b->Stop();
    }
    // A buffer created without pan control refuses it.
    auto* plain = Make(Pcm(44100, 1, 16), nullptr, 400, DSBCAPS_CTRLVOLUME);
    EXPECT_EQ(plain->SetPan(100), DSERR_CONTROLUNAVAIL);
}

TEST_F(OfflineMixer, ResamplesA22050MonoStream)
{
    // One second at 22050 Hz plays for two seconds of 44100 Hz output and
    // keeps its pitch: the output matches the ideal 441 Hz sine closely.
    auto sine = Sine(22050, 441, 22050, 16000);
    auto* b = Make(Pcm(22050, 1, 16), sine.data(), 22050 * 2);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    auto out = Render(44100 + 2000);
    double maxError = 0;
    for (int i = 0; i < 44100 - 2; ++i) {
        double ideal = 16000 * std::sin(2 * kPi * 441 * i / 44100.0);
        maxError = std::max(maxError, std::fabs(out[2 * i] - ideal));
        ASSERT_EQ(out[2 * i], out[2 * i + 1]);
    }
    // Linear interpolation of a 441 Hz tone at 22050 Hz is within a few tenths of a percent.
    EXPECT_LT(maxError, 16000 * 0.005);
    for (int i = 44100 + 2; i < 44100 + 2000; ++i)
        ASSERT_EQ(out[2 * i], 0) << "the one-shot stream ended";
    DWORD status = 1;
    ASSERT_EQ(b->GetStatus(&status), DS_OK);
    EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
}

TEST_F(OfflineMixer, EightBitStereoAndUpsamplingRatesPlay)
{
    // 8-bit unsigned stereo: left at +64, right at -64 (of 128) becomes +-16384.
    std::vector<uint8_t> data(2 * 11025);
    for (size_t i = 0; i < data.size(); i += 2) {
        data[i] = 128 + 64;
        data[i + 1] = 128 - 64;
    }
    auto* b = Make(Pcm(11025, 2, 8), data.data(), static_cast<DWORD>(data.size()));
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    auto out = Render(1000);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(out[2 * i], 16384);
        ASSERT_EQ(out[2 * i + 1], -16384);
    }
    DWORD play = 0;
    ASSERT_EQ(b->GetCurrentPosition(&play, nullptr), DS_OK);
    EXPECT_EQ(play, 250u * 2) << "1000 frames at 44100 are 250 frames at 11025";
}

TEST_F(OfflineMixer, NonPcmAndMalformedFormatsAreRefused)
{
    WAVEFORMATEX adpcm = Pcm(22050, 1, 16);
    adpcm.wFormatTag = 2;
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_CTRLVOLUME, 4000, 0, &adpcm};
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_BADFORMAT);
    EXPECT_EQ(b, nullptr);
    WAVEFORMATEX bits24 = Pcm(22050, 1, 24);
    d.lpwfxFormat = &bits24;
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_BADFORMAT);
    WAVEFORMATEX badAlign = Pcm(22050, 2, 16);
    badAlign.nBlockAlign = 3;
    d.lpwfxFormat = &badAlign;
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_BADFORMAT);
    WAVEFORMATEX ok = Pcm(22050, 2, 16);
    d.lpwfxFormat = &ok;
    d.dwBufferBytes = 0;
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_INVALIDPARAM);
    d.dwBufferBytes = DSBSIZE_MAX + 1;
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_INVALIDPARAM);
}

TEST_F(OfflineMixer, PrimaryFormatFallsBackWhenARateIsRefused)
{
    const DWORD refused[] = {44100};
    DirectSoundRefuseRatesForTesting(refused, 1);
    WAVEFORMATEX f44 = Pcm(44100, 2, 16);
    EXPECT_EQ(primary->SetFormat(&f44), DSERR_BADFORMAT);
    WAVEFORMATEX f22 = Pcm(22050, 2, 16);
    EXPECT_EQ(primary->SetFormat(&f22), DS_OK);
    EXPECT_EQ(DirectSoundGetOutputRate(ds), 22050u);
    WAVEFORMATEX got{};
    ASSERT_EQ(primary->GetFormat(&got, sizeof(got), nullptr), DS_OK);
    EXPECT_EQ(got.nSamplesPerSec, 22050u);
    EXPECT_EQ(got.nAvgBytesPerSec, 88200u);
    // A 44100 Hz buffer now plays at half its number of frames per output frame.
    std::vector<int16_t> ramp(100);
    for (int i = 0; i < 100; ++i)
        ramp[i] = static_cast<int16_t>(i * 100);
    auto* b = Make(Pcm(44100, 1, 16), ramp.data(), 200);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    auto out = Render(10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(out[2 * i], ramp[2 * i]);
}

TEST_F(OfflineMixer, LockGivesTwoRegionsAcrossTheEndAndUnlockCommits)
{
    auto* b = Make(Pcm(44100, 1, 16), nullptr, 1000);
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    ASSERT_EQ(b->Lock(800, 400, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 200u);
    EXPECT_EQ(n2, 200u);
    ASSERT_NE(p2, nullptr);
    // A second lock while one is open is refused.
    void *q1, *q2;
    DWORD m1, m2;
    EXPECT_EQ(b->Lock(0, 10, &q1, &m1, &q2, &m2, 0), DSERR_INVALIDCALL);
    for (DWORD i = 0; i < n1 / 2; ++i)
        static_cast<int16_t*>(p1)[i] = 1000;
    for (DWORD i = 0; i < n2 / 2; ++i)
        static_cast<int16_t*>(p2)[i] = 2000;
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DSERR_INVALIDPARAM) << "nothing is locked any more";
    ASSERT_EQ(b->SetCurrentPosition(800), DS_OK);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    auto out = Render(200);
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[2 * 99], 1000);
    EXPECT_EQ(out[2 * 100], 2000);
    EXPECT_EQ(out[2 * 199], 2000);
    // Bad ranges.
    EXPECT_EQ(b->Lock(1000, 4, &q1, &m1, &q2, &m2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 1002, &q1, &m1, &q2, &m2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetCurrentPosition(1000), DSERR_INVALIDPARAM);
}

TEST_F(OfflineMixer, LoopingBufferWrapsAndCursorsFollow)
{
    std::vector<int16_t> data(100);
    for (int i = 0; i < 100; ++i)
        data[i] = static_cast<int16_t>(i);
    auto* b = Make(Pcm(44100, 1, 16), data.data(), 200);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    DWORD status = 0;
    ASSERT_EQ(b->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    auto out = Render(250);
    for (int i = 0; i < 250; ++i)
        ASSERT_EQ(out[2 * i], i % 100);
    DWORD play = 0, write = 0;
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, 100u);
    EXPECT_NE(write, play) << "the write cursor runs ahead while playing";
    EXPECT_EQ(write % 2, 0u);
    ASSERT_EQ(b->Stop(), DS_OK);
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, write);
    auto after = Render(10);
    EXPECT_EQ(after[0], 0) << "stopped buffers are silent";
}

TEST_F(OfflineMixer, NotificationsSignalWhenTheCursorPassesTheirOffsets)
{
    constexpr DWORD kBytes = 44100 * 2; // one second, mono 16-bit
    auto* b = Make(Pcm(44100, 1, 16), nullptr, kBytes,
                   DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY);
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
    HANDLE atZero = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE atHalf = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE atStop = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    DSBPOSITIONNOTIFY pos[] = {{0, atZero}, {kBytes / 2, atHalf}, {DSBPN_OFFSETSTOP, atStop}};
    ASSERT_EQ(notify->SetNotificationPositions(3, pos), DS_OK);
    DSBPOSITIONNOTIFY bad{kBytes, atZero};
    EXPECT_EQ(notify->SetNotificationPositions(1, &bad), DSERR_INVALIDPARAM);

    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(notify->SetNotificationPositions(3, pos), DSERR_INVALIDCALL) << "not while playing";
    Render(22049);
    EXPECT_EQ(WaitForSingleObject(atHalf, 0), WAIT_TIMEOUT);
    Render(1);
    EXPECT_EQ(WaitForSingleObject(atHalf, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(atZero, 0), WAIT_TIMEOUT) << "starting at 0 is not passing it";
    Render(22050);
    EXPECT_EQ(WaitForSingleObject(atZero, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(atHalf, 0), WAIT_TIMEOUT);
    // A render longer than the buffer passes both.
    Render(50000);
    EXPECT_EQ(WaitForSingleObject(atZero, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(atHalf, 0), WAIT_OBJECT_0);
    ASSERT_EQ(b->Stop(), DS_OK);
    EXPECT_EQ(WaitForSingleObject(atStop, 0), WAIT_OBJECT_0);

    // A buffer without the notify capability has no notify interface.
    auto* plain = Make(Pcm(44100, 1, 16), nullptr, 400);
    IDirectSoundNotify* none = nullptr;
    EXPECT_EQ(plain->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&none)), E_NOINTERFACE);
    notify->Release();
    CloseHandle(atZero);
    CloseHandle(atHalf);
    CloseHandle(atStop);
}

TEST_F(OfflineMixer, BuffersMixAdditivelyAndClip)
{
    std::vector<int16_t> a(100, 20000), c(100, 20000), d(100, -1000);
    auto* b1 = Make(Pcm(44100, 1, 16), a.data(), 200);
    auto* b2 = Make(Pcm(44100, 1, 16), c.data(), 200);
    ASSERT_EQ(b1->Play(0, 0, 0), DS_OK);
    ASSERT_EQ(b2->Play(0, 0, 0), DS_OK);
    auto out = Render(10);
    EXPECT_EQ(out[0], 32767);
    b2->Stop();
    auto* b3 = Make(Pcm(44100, 1, 16), d.data(), 200);
    ASSERT_EQ(b3->Play(0, 0, 0), DS_OK);
    out = Render(10);
    EXPECT_EQ(out[0], 19000);
}

// With the real output (the SDL dummy driver in tests, or no device at all)
// the mixer thread moves the cursors in real time and notifications arrive.
void ExpectMixerThreadRuns()
{
    DirectSoundSetOfflineForTesting(false);
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    EXPECT_EQ(DirectSoundRenderOffline(ds, nullptr, 10), DSERR_INVALIDCALL);
    DSBUFFERDESC pd{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&pd, &primary, nullptr), DS_OK);
    WAVEFORMATEX out = Pcm(44100, 2, 16);
    ASSERT_EQ(primary->SetFormat(&out), DS_OK);

    WAVEFORMATEX f = Pcm(22050, 1, 16);
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME, 4410, 0, &f};
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    DSBPOSITIONNOTIFY n{2204, event};
    ASSERT_EQ(notify->SetNotificationPositions(1, &n), DS_OK);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // 100 ms of buffer: the event comes within a few tenths of a second.
    EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
    b->Stop();
    notify->Release();
    b->Release();
    primary->Release();
    ds->Release();
    CloseHandle(event);
}

TEST(DSoundDevice, MixerThreadAdvancesPlayingBuffers)
{
    ExpectMixerThreadRuns();
}

TEST(DSoundDevice, WithoutAnAudioDeviceTheMixerStillRunsInRealTime)
{
    const char* previous = std::getenv("SDL_AUDIODRIVER");
    std::string saved = previous ? previous : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    ExpectMixerThreadRuns();
    if (previous)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
}

} // namespace
