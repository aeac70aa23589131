// The software mixer, rendered offline: volume and pan laws, resampling,
// one-shot and looping play, Lock regions, cursors and notifications.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/threads/Sync.h"
#include "platform/dsound/DSound.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Derives the two dependent fields, so callers can't set them inconsistently: Pcm(44100, 2, 16)
// gives a block of 2 * 16 / 8 = 4 bytes and 44100 * 4 = 176400 bytes per second. Tests that need a
// malformed format change a field afterwards.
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

// Phase starts at zero, so sample 0 is 0. The amplitude must stay within 32767 to fit the cast.
// With a whole number of hertz and frames == rate, the data holds whole cycles and loops without a
// step at the seam, which the spectrum tests rely on.
std::vector<int16_t> Sine(DWORD rate, double hz, int frames, double amplitude)
{
    std::vector<int16_t> s(frames);
    for (int i = 0; i < frames; ++i)
        s[i] = static_cast<int16_t>(std::lrint(amplitude * std::sin(2 * kPi * hz * i / rate)));
    return s;
}

// The range [from, to) counts stereo frames, not samples, and must not be empty because its length
// is the divisor. Channel 0 is left, 1 is right.
double Rms(const std::vector<int16_t>& stereo, int channel, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i) {
        double v = stereo[2 * i + channel];
        sum += v * v;
    }
    return std::sqrt(sum / static_cast<double>(to - from));
}

// Gives each test its own device whose primary buffer runs at 44100 Hz, 16-bit stereo. Time
// advances when a test calls Render, so cursor positions and events can be checked to the exact
// frame.
class OfflineMixer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The mode is chosen before the device is created; ExpectMixerThreadRuns does the same
        // with false and then finds offline rendering refused.
        DirectSoundSetOfflineForTesting(true);
        ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
        ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
        // A primary buffer is described with no size and no format; its format is set through
        // SetFormat below.
        DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
        ASSERT_EQ(ds->CreateSoundBuffer(&d, &primary, nullptr), DS_OK);
        WAVEFORMATEX out = Pcm(44100, 2, 16);
        ASSERT_EQ(primary->SetFormat(&out), DS_OK);
    }
    void TearDown() override
    {
        // Secondary buffers go first, then the primary, then the device that made them. The null
        // checks below matter because GoogleTest runs TearDown even when an ASSERT in SetUp has
        // failed.
        for (auto* b : buffers)
            b->Release();
        if (primary)
            primary->Release();
        if (ds)
            ds->Release();
        // Neither of these two hooks is given a device, so their settings are put back here for
        // the tests that follow. A null list of length 0 withdraws the refused rates.
        DirectSoundSetOfflineForTesting(false);
        DirectSoundRefuseRatesForTesting(nullptr, 0);
    }

    // Creates a secondary buffer and, if data is given, fills it; data must then hold at least
    // `bytes` bytes. The fixture keeps the reference and drops it in TearDown, so tests must not
    // release the result. Returns null, with a recorded failure, if creation fails.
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
            // Locking the entire buffer from offset 0 yields one region that doesn't wrap, so n1
            // covers all the data and the second region is unlocked with length 0.
            EXPECT_EQ(b->Lock(0, bytes, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
            std::memcpy(p1, data, n1);
            EXPECT_EQ(b->Unlock(p1, n1, p2, 0), DS_OK);
        }
        return b;
    }

    // Advances the mixer by `frames` output frames and returns them interleaved: frame i is out[2
    // * i] on the left and out[2 * i + 1] on the right. Successive calls continue where the last
    // one stopped, so tests can step playback in pieces.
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

// With equal source and output rates and no attenuation, nothing may alter a sample, hence exact
// equality instead of a tolerance. The mono source must reach both channels at full level, not
// split between them.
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
        // Starts at 1, which is not a legal volume, so a GetVolume that left it untouched would
        // fail the comparison.
        LONG got = 1;
        ASSERT_EQ(b->GetVolume(&got), DS_OK);
        EXPECT_EQ(got, c.volume);
        ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
        // The render is as long as the one-shot buffer, so this buffer is used up and cannot leak
        // into the next case's measurement.
        auto out = Render(44100);
        // The absolute part of the tolerance covers rounding to 16 bits at low levels: at -5000
        // the peak is only about 95 steps, the factor is 0.00316 and the allowance 0.00006 +
        // 0.0002.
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
    // The legal range is -10000 to 0; these two values lie one step outside either end.
    EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetVolume(-10001), DSERR_INVALIDPARAM);
}

// The sign of the pan picks the channel that is cut, while the other stays at full level: -3000
// leaves the left at 1.0 and brings the right to 10^-1.5, about 0.032.
TEST_F(OfflineMixer, PanAttenuatesTheOppositeChannel)
{
    auto sine = Sine(44100, 500, 44100, 20000);
    const double full = 20000 / std::sqrt(2.0);
    const double cut = std::pow(10.0, -3000 / 2000.0);
    struct Case {
        LONG pan;
        double left, right;
    } cases[] = {{-3000, 1.0, cut}, {3000, cut, 1.0}, {0, 1.0, 1.0}, {DSBPAN_LEFT, 1.0, 0.0}};
    // DSBPAN_LEFT is -10000, a factor of 10^-5; a peak of 20000 becomes 0.2 there, which is why
    // the expected right level is simply 0.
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

TEST_F(OfflineMixer, ResampledToneKeepsItsPitchAndLevel)
{
    // One second of 441 Hz at 22050 Hz plays for two seconds of 44100 Hz
    // output: away from the abrupt start and end (where a band-limited
    // resampler rings, as it must) the output is the ideal sine, at its
    // exact level.
    auto sine = Sine(22050, 441, 22050, 16000);
    auto* b = Make(Pcm(22050, 1, 16), sine.data(), 22050 * 2);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    auto out = Render(44100 + 2000);
    double maxError = 0, sum = 0;
    // 441 Hz at 44100 Hz repeats every 100 frames, so the range spans 430 full cycles and its RMS
    // is exactly amplitude / sqrt(2) for an ideal sine. It ends 900 frames before the source runs
    // out.
    const int from = 200, to = 200 + 43000; // whole cycles of 100 frames
    for (int i = from; i < to; ++i) {
        const double ideal = 16000 * std::sin(2 * kPi * 441 * i / 44100.0);
        maxError = std::max(maxError, std::fabs(out[2 * i] - ideal));
        sum += double(out[2 * i]) * out[2 * i];
        ASSERT_EQ(out[2 * i], out[2 * i + 1]);
    }
    // At most 32 steps of error at amplitude 16000, checked sample by sample, so a shift in phase
    // or delay fails as well as a wrong pitch.
    EXPECT_LT(maxError, 16000 * 0.002);
    EXPECT_NEAR(std::sqrt(sum / (to - from)) / (16000 / std::sqrt(2.0)), 1.0, 0.0005);
    // The source ends at output frame 44100; the 200 frames after that are left unchecked for the
    // resampler's tail to die away.
    for (int i = 44100 + 200; i < 44100 + 2000; ++i)
        ASSERT_EQ(out[2 * i], 0) << "the one-shot stream ended";
    // Preset to 1, the value of DSBSTATUS_PLAYING, so the check below fails unless GetStatus
    // really writes the status.
    DWORD status = 1;
    ASSERT_EQ(b->GetStatus(&status), DS_OK);
    EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
}

// Magnitudes of the spectrum of one channel of `frames` output frames from
// `from` on, under a 4-term Blackman-Harris window (side lobes below -92 dB).
std::vector<double> Spectrum(const std::vector<int16_t>& stereo, size_t from, size_t frames)
{
    // The transform below is an in-place radix-2 FFT, so `frames` must be a power of two, and the
    // input must hold from + frames stereo frames.
    std::vector<std::complex<double>> a(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double t = 2 * kPi * double(i) / double(frames - 1);
        const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        a[i] = stereo[2 * (from + i)] * w;
    }
    // Puts the input into bit-reversed order. j counts upwards with the carry running from the top
    // bit down: for 8 frames it takes the values 4, 2, 6, 1, 5, 3, 7 as i goes from 1 to 7. The i
    // < j test swaps a pair once; without it the second visit would undo the swap.
    for (size_t i = 1, j = 0; i < frames; ++i) {
        size_t bit = frames >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // Each pass joins pairs of finished transforms of len / 2 points into transforms of len
    // points, with w walking round the unit circle by one step per k.
    for (size_t len = 2; len <= frames; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2 * kPi / double(len));
        for (size_t i = 0; i < frames; i += len) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < len / 2; ++k, w *= step) {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    // The input is real, so the upper half of the spectrum mirrors the lower and is left out. Bin
    // k stands for k * rate / frames Hz.
    std::vector<double> m(frames / 2 + 1);
    for (size_t k = 0; k < m.size(); ++k)
        m[k] = std::abs(a[k]);
    return m;
}

TEST_F(OfflineMixer, ResamplingKeepsImagesAndAliasesFarBelowTheTone)
{
    // A tone of up to 0.45 times the lower of the two rates: its level stays,
    // and the strongest other component (an image when rising, an alias when
    // falling) is at least 60 dB below it.
    struct Case {
        DWORD source, output;
        double hz;
    } cases[] = {
        {22050, 44100, 441},   {22050, 44100, 5000},  {22050, 44100, 9922}, {11025, 44100, 4961},
        {32000, 44100, 14400}, {48000, 44100, 19845}, {44100, 22050, 9922}, {8000, 22050, 3600},
    };
    constexpr size_t kFrames = 8192;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " -> " + std::to_string(c.output) + ", " + std::to_string(c.hz));
        WAVEFORMATEX f = Pcm(c.output, 2, 16);
        ASSERT_EQ(primary->SetFormat(&f), DS_OK);
        // One second of a whole number of hertz, so looping adds no click that would be counted as
        // a spur.
        auto sine = Sine(c.source, c.hz, int(c.source), 16000);
        auto* b = Make(Pcm(c.source, 1, 16), sine.data(), c.source * 2);
        ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        // The first 1024 frames are rendered but not analysed, which keeps the abrupt start of the
        // tone out of the spectrum.
        auto out = Render(1024 + kFrames);
        // The fixture keeps the buffer alive until TearDown, so a loop left running would be mixed
        // into the next case.
        b->Stop();
        const auto m = Spectrum(out, 1024, kFrames);
        // Nearest bin to the tone: 441 Hz at 44100 Hz gives 81.92, so bin 82. A tone that falls
        // between two bins reads a little low, which the 1 dB level tolerance allows for.
        const size_t toneBin = size_t(std::lrint(c.hz * kFrames / c.output));
        double tone = 0, spur = 0;
        for (size_t k = 0; k < m.size(); ++k) {
            // Bins within 8 of the tone belong to the window's main lobe and its surroundings, not
            // to spurs: for bin 82 that is 74 to 90. Adding 8 to k, instead of subtracting it from
            // toneBin, keeps the unsigned arithmetic from wrapping for low bins.
            if (k + 8 >= toneBin && k <= toneBin + 8)
                tone = std::max(tone, m[k]);
            else
                spur = std::max(spur, m[k]);
        }
        // A full-scale-16000 sine under the window peaks at 16000 x N x 0.35875 / 2.
        EXPECT_NEAR(20 * std::log10(tone / (16000 * kFrames * 0.35875 / 2)), 0.0, 1.0);
        EXPECT_LT(20 * std::log10(spur / tone), -60.0);
    }
    // Played at the lower output rate, a tone above its Nyquist frequency is
    // removed, not folded back into the band (15 kHz would fold to 7050 Hz).
    WAVEFORMATEX f22 = Pcm(22050, 2, 16);
    ASSERT_EQ(primary->SetFormat(&f22), DS_OK);
    auto high = Sine(44100, 15000, 44100, 16000);
    auto* b = Make(Pcm(44100, 1, 16), high.data(), 44100 * 2);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    auto out = Render(1024 + kFrames);
    // No component should survive here, so the RMS of the whole output is compared with that of
    // the source tone; -60 dB of 11314 is about 11 steps.
    EXPECT_LT(20 * std::log10(Rms(out, 0, 1024, 1024 + kFrames) / (16000 / std::sqrt(2.0))), -60.0);
}

TEST_F(OfflineMixer, BuffersOfDifferentRatesFollowTheOutputRate)
{
    // Two looping tones at their own rates, mixed while the output rate
    // changes under them: each keeps its pitch at both output rates, and
    // the play cursors move at the buffers' own rates.
    auto low = Sine(11025, 1000, 11025, 8000);
    auto mid = Sine(32000, 3000, 32000, 8000);
    auto* a = Make(Pcm(11025, 1, 16), low.data(), 11025 * 2);
    auto* b = Make(Pcm(32000, 1, 16), mid.data(), 32000 * 2);
    ASSERT_EQ(a->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // Going down and back up shows that a rate change works in both directions while the buffers
    // keep playing.
    for (DWORD rate : {44100u, 22050u, 44100u}) {
        SCOPED_TRACE(rate);
        WAVEFORMATEX f = Pcm(rate, 2, 16);
        ASSERT_EQ(primary->SetFormat(&f), DS_OK);
        DWORD before = 0, after = 0;
        ASSERT_EQ(b->GetCurrentPosition(&before, nullptr), DS_OK);
        auto out = Render(1024 + 4096);
        ASSERT_EQ(b->GetCurrentPosition(&after, nullptr), DS_OK);
        // The 5120 rendered frames use 5120 * 32000 / 44100, about 3715, source frames at the
        // higher rate and about 7430 at the lower.
        const double expectedFrames = 5120.0 * 32000 / rate;
        // Distance in bytes round the 64000-byte buffer, halved to frames. Adding 64000 before the
        // modulo handles a wrapped cursor: from 60000 to 3000 it gives 7000 bytes. The render must
        // stay shorter than one lap, or the modulo would hide it.
        EXPECT_NEAR(double((after - before + 64000) % 64000) / 2, expectedFrames, 80);
        const auto m = Spectrum(out, 1024, 4096);
        std::vector<size_t> peaks;
        // Collects local maxima within 3 dB of a full 8000 tone. The strict test on the left and
        // the loose one on the right count two equal neighbours once. Bins are visited upwards, so
        // the 1000 Hz peak comes first.
        for (size_t k = 1; k + 1 < m.size(); ++k)
            if (m[k] > m[k - 1] && m[k] >= m[k + 1] && 20 * std::log10(m[k] / (8000 * 4096 * 0.35875 / 2)) > -3)
                peaks.push_back(k);
        ASSERT_EQ(peaks.size(), 2u);
        // The tolerance is one bin: about 10.8 Hz at 44100 Hz output and 5.4 Hz at 22050.
        EXPECT_NEAR(double(peaks[0]) * rate / 4096, 1000, double(rate) / 4096);
        EXPECT_NEAR(double(peaks[1]) * rate / 4096, 3000, double(rate) / 4096);
    }
}

TEST_F(OfflineMixer, EightBitStereoAndUpsamplingRatesPlay)
{
    // 8-bit unsigned stereo: left at +64, right at -64 (of 128) becomes +-16384.
    std::vector<uint8_t> data(2 * 11025);
    // 8-bit PCM is centred on 128, so 192 becomes (192 - 128) * 256 = 16384 and 64 becomes -16384.
    // The level is constant, and the checks below demand it exactly from the very first output
    // frame, despite the fourfold upsampling.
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
    // The cursor counts bytes, and a frame of 8-bit stereo takes 2 of them.
    EXPECT_EQ(play, 250u * 2) << "1000 frames at 44100 are 250 frames at 11025";
}

TEST_F(OfflineMixer, NonPcmAndMalformedFormatsAreRefused)
{
    WAVEFORMATEX adpcm = Pcm(22050, 1, 16);
    // The remaining fields still describe valid PCM, so the tag alone must cause the refusal.
    adpcm.wFormatTag = 2;
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_CTRLVOLUME, 4000, 0, &adpcm};
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_BADFORMAT);
    EXPECT_EQ(b, nullptr);
    WAVEFORMATEX bits24 = Pcm(22050, 1, 24);
    d.lpwfxFormat = &bits24;
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_BADFORMAT);
    WAVEFORMATEX badAlign = Pcm(22050, 2, 16);
    // 16-bit stereo needs 4 bytes per frame, so 3 contradicts the other fields.
    badAlign.nBlockAlign = 3;
    d.lpwfxFormat = &badAlign;
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_BADFORMAT);
    // Back to a valid format, so that the two refusals below come from the buffer size and carry a
    // different error code.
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
    // SetUp has already set this same format successfully; the refusal applies to calls made after
    // the list is installed.
    EXPECT_EQ(primary->SetFormat(&f44), DSERR_BADFORMAT);
    WAVEFORMATEX f22 = Pcm(22050, 2, 16);
    EXPECT_EQ(primary->SetFormat(&f22), DS_OK);
    EXPECT_EQ(DirectSoundGetOutputRate(ds), 22050u);
    WAVEFORMATEX got{};
    ASSERT_EQ(primary->GetFormat(&got, sizeof(got), nullptr), DS_OK);
    EXPECT_EQ(got.nSamplesPerSec, 22050u);
    // 22050 frames of 4 bytes each.
    EXPECT_EQ(got.nAvgBytesPerSec, 88200u);
    // A 44100 Hz buffer now plays two of its frames per output frame.
    auto tone = Sine(44100, 1000, 44100, 10000);
    // 44100 Hz is refused as an output rate, yet a source buffer at that rate must still be
    // created and played.
    auto* b = Make(Pcm(44100, 1, 16), tone.data(), 44100 * 2);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    // The samples are not needed; the call is made to move the cursor by 2000 source frames, or
    // 4000 bytes.
    Render(1000);
    DWORD play = 0;
    ASSERT_EQ(b->GetCurrentPosition(&play, nullptr), DS_OK);
    EXPECT_NEAR(double(play) / 2, 2000.0, 2.0);
}

TEST_F(OfflineMixer, LockGivesTwoRegionsAcrossTheEndAndUnlockCommits)
{
    auto* b = Make(Pcm(44100, 1, 16), nullptr, 1000);
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // Bytes 800 to 1199 of a 1000-byte buffer: 200 up to the end, then 200 more from offset 0.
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
    // Starting at the first locked byte makes playback cross the end in the same order as the two
    // regions: 100 frames of 1000, then 100 of 2000. Looping is needed for the second part, as a
    // one-shot would stop at the end.
    ASSERT_EQ(b->SetCurrentPosition(800), DS_OK);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    auto out = Render(200);
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[2 * 99], 1000);
    EXPECT_EQ(out[2 * 100], 2000);
    EXPECT_EQ(out[2 * 199], 2000);
    // Bad ranges.
    EXPECT_EQ(b->Lock(1000, 4, &q1, &m1, &q2, &m2, 0), DSERR_INVALIDPARAM);
    // A lock may be at most as long as the buffer, and a position must lie below its size, so 1000
    // is already out of range for the cursor.
    EXPECT_EQ(b->Lock(0, 1002, &q1, &m1, &q2, &m2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetCurrentPosition(1000), DSERR_INVALIDPARAM);
}

TEST_F(OfflineMixer, LoopingBufferWrapsAndCursorsFollow)
{
    // A ramp, so that the value of an output sample tells which buffer frame it came from.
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
    // 250 frames are two and a half laps of 100, leaving the cursor at frame 50, byte 100.
    EXPECT_EQ(play, 100u);
    EXPECT_NE(write, play) << "the write cursor runs ahead while playing";
    EXPECT_EQ(write % 2, 0u);
    ASSERT_EQ(b->Stop(), DS_OK);
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, write);
    // Had playback gone on, the first sample would be 50, the ramp value at the cursor, so a 0
    // does show silence.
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
    // These are auto-reset events, created unsignalled: a successful wait clears the event, so a
    // later check reports just what has happened since.
    HANDLE atZero = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE atHalf = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE atStop = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // The half-way offset, byte 44100, is frame 22050. DSBPN_OFFSETSTOP is not a position; it asks
    // for a signal when the buffer stops.
    DSBPOSITIONNOTIFY pos[] = {{0, atZero}, {kBytes / 2, atHalf}, {DSBPN_OFFSETSTOP, atStop}};
    ASSERT_EQ(notify->SetNotificationPositions(3, pos), DS_OK);
    // The buffer size itself is one past the last valid offset.
    DSBPOSITIONNOTIFY bad{kBytes, atZero};
    EXPECT_EQ(notify->SetNotificationPositions(1, &bad), DSERR_INVALIDPARAM);

    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(notify->SetNotificationPositions(3, pos), DSERR_INVALIDCALL) << "not while playing";
    // Leaves the cursor one frame short of the half-way offset; the single frame rendered next
    // reaches it.
    Render(22049);
    EXPECT_EQ(WaitForSingleObject(atHalf, 0), WAIT_TIMEOUT);
    Render(1);
    EXPECT_EQ(WaitForSingleObject(atHalf, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(atZero, 0), WAIT_TIMEOUT) << "starting at 0 is not passing it";
    // Completes the lap, so the cursor wraps to offset 0 and that event fires now, though not at
    // the start.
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
    // QueryInterface handed out a reference of its own, separate from the one the fixture holds on
    // the buffer.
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
    // The sum is 40000, which must saturate at the 16-bit maximum; plain truncation would wrap it
    // to -25536.
    EXPECT_EQ(out[0], 32767);
    b2->Stop();
    auto* b3 = Make(Pcm(44100, 1, 16), d.data(), 200);
    ASSERT_EQ(b3->Play(0, 0, 0), DS_OK);
    out = Render(10);
    // The first buffer is still playing, 10 of its 100 frames in, so the sum is 20000 - 1000.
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
    // While the mixer thread drives the device, rendering by hand must be refused.
    EXPECT_EQ(DirectSoundRenderOffline(ds, nullptr, 10), DSERR_INVALIDCALL);
    DSBUFFERDESC pd{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&pd, &primary, nullptr), DS_OK);
    WAVEFORMATEX out = Pcm(44100, 2, 16);
    ASSERT_EQ(primary->SetFormat(&out), DS_OK);

    WAVEFORMATEX f = Pcm(22050, 1, 16);
    // 4410 bytes are 2205 mono 16-bit frames, 100 ms at 22050 Hz.
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME, 4410, 0, &f};
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // Byte 2204 is frame 1102, about 50 ms into the loop.
    DSBPOSITIONNOTIFY n{2204, event};
    ASSERT_EQ(notify->SetNotificationPositions(1, &n), DS_OK);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // 100 ms of buffer: the event comes within a few tenths of a second.
    EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
    // The buffer is stopped and released before the event handle is closed at the end, so the
    // mixer thread has no closed handle left to signal.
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
    // Copied because setenv may invalidate the string that getenv returned; afterwards `previous`
    // serves just to tell whether the variable was set.
    std::string saved = previous ? previous : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    // A failed ASSERT inside the helper returns from the helper alone, so the environment is still
    // restored below.
    ExpectMixerThreadRuns();
    // An unset variable and an empty one are different states, so the variable is removed again if
    // it did not exist before.
    if (previous)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
}

} // namespace
