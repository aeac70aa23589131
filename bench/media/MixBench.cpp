// Mixing cost of the sound layer: 16 looping wave channels and 16 looping Ogg
// Vorbis streams rendered offline for 10 seconds of 44100 Hz output.
//
// Counters, as fractions of the 10 s of real time the output lasts:
//   mix_fraction  time spent in the mixer itself (resampling, volume, pan, sum)
//   cpu_fraction  process CPU time of the whole run: mixing plus the
//                 notification thread's Vorbis decoding and ring refills
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchFolder.h"
#include "media/Sound/TrwSoundLL.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr DWORD kRate = 44100;
constexpr DWORD kSeconds = 10;

void Put(std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutTag(std::vector<uint8_t>& out, const char (&tag)[5])
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(tag[i]));
}

std::vector<uint8_t> WaveImage(uint32_t rate, int channels, double hz, uint32_t frames)
{
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < frames; ++i) {
        auto v = static_cast<int16_t>(8000 * std::sin(2 * kPi * hz * i / rate) +
                                      3000 * std::sin(2 * kPi * hz * 1.5 * i / rate));
        for (int c = 0; c < channels; ++c)
            Put(data, static_cast<uint16_t>(v), 2);
    }
    std::vector<uint8_t> out;
    out.reserve(44 + data.size());
    PutTag(out, "RIFF");
    Put(out, static_cast<uint32_t>(36 + data.size()), 4);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put(out, 16, 4);
    Put(out, 1, 2);
    Put(out, static_cast<uint32_t>(channels), 2);
    Put(out, rate, 4);
    Put(out, rate * channels * 2, 4);
    Put(out, static_cast<uint32_t>(channels * 2), 2);
    Put(out, 16, 2);
    PutTag(out, "data");
    Put(out, static_cast<uint32_t>(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

// Fixture files in a scratch folder of their own, removed with it at exit:
// wave sources and music-like streams, named relative to the folder (the
// file layer opens loose files only inside the working folder, so the
// benchmark works inside it).
struct Files {
    BenchFolder folder{"tm_mix_bench_"};
    std::vector<std::string> waves;
    std::vector<std::string> streams;
    bool ok = false;

    Files()
    {
        if (!folder.Made())
            return;
        for (int i = 0; i < 4; ++i) {
            std::string path = folder / ("wave" + std::to_string(i) + ".wav");
            bool mono = i % 2 == 0;
            if (!Write(path, WaveImage(mono ? 22050 : 44100, mono ? 1 : 2, 300 + 100 * i, mono ? 22050 : 44100 * 2)))
                return;
            waves.push_back("wave" + std::to_string(i) + ".wav");
        }
        for (int i = 0; i < 2; ++i) {
            std::string wav = folder / ("music" + std::to_string(i) + ".wav");
            std::string ogg = folder / ("music" + std::to_string(i) + ".ogg");
            if (!Write(wav, WaveImage(44100, 2, 220 + 110 * i, 44100 * 12)))
                return;
            std::string command = "oggenc -Q -q 5 -o '" + ogg + "' '" + wav + "' > /dev/null 2>&1";
            if (std::system(command.c_str()) != 0)
                return;
            streams.push_back("music" + std::to_string(i) + ".ogg");
        }
        ok = true;
    }
};

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

void BM_Mix16Waves16Streams(benchmark::State& state)
{
    static Files files;
    if (!files.ok) {
        state.SkipWithError("fixture files could not be made (is oggenc installed?)");
        return;
    }
    const EnteredFolder inside(files.folder.Path());
    if (!inside.Entered()) {
        state.SkipWithError("cannot enter the fixture folder");
        return;
    }
    DirectSoundSetOfflineForTesting(true);
    double mixTotal = 0, cpuTotal = 0;
    int runs = 0;
    std::vector<int16_t> out(8192 * 2);
    for (auto _ : state) {
        state.PauseTiming();
        TrwSoundLL layer;
        if (FAILED(layer.Init())) {
            state.SkipWithError("the sound layer did not start");
            break;
        }
        // A source or stream that did not open would leave the wait for
        // the streams' refills below waiting for ever.
        bool opened = true;
        for (int i = 0; i < 16 && opened; ++i) {
            int source = layer.RegisterWaveSource(files.waves[i % files.waves.size()].c_str(), true);
            opened = source != 0;
            if (opened)
                layer.Play(source, 0.5f, static_cast<float>(i * 500 - 4000));
        }
        for (int i = 0; i < 16 && opened; ++i) {
            int stream = layer.CreateOGGChannel(files.streams[i % files.streams.size()].c_str(), true);
            opened = stream != 0;
            if (opened) {
                layer.SetChannelVolume(stream, 0.3f);
                layer.StartChannel(stream, false);
            }
        }
        if (!opened) {
            layer.Shutdown();
            state.SkipWithError("a fixture file did not open");
            break;
        }
        const int base = layer.GetDispatchedNotifications();
        state.ResumeTiming();

        const double cpuStart = ProcessCpuSeconds();
        double mix = 0;
        // The streams' half ring lasts 22050 frames; quarter steps pass at
        // most one notification per stream, and each step waits for the
        // refills so that every stream always has data.
        const DWORD step = 22050 / 4;
        uint64_t pumped = 0;
        for (DWORD left = kRate * kSeconds; left;) {
            DWORD n = left < step ? left : step;
            auto t0 = std::chrono::steady_clock::now();
            DirectSoundRenderOffline(layer.GetDirectSound(), out.data(), n);
            mix += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            benchmark::DoNotOptimize(out.data());
            left -= n;
            pumped += n;
            const int expected = base + 16 * static_cast<int>(pumped / 22050);
            while (layer.GetDispatchedNotifications() < expected)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        cpuTotal += ProcessCpuSeconds() - cpuStart;
        mixTotal += mix;
        ++runs;

        state.PauseTiming();
        layer.Shutdown();
        state.ResumeTiming();
    }
    DirectSoundSetOfflineForTesting(false);
    if (runs) {
        state.counters["mix_fraction"] = mixTotal / runs / kSeconds;
        state.counters["cpu_fraction"] = cpuTotal / runs / kSeconds;
    }
}
BENCHMARK(BM_Mix16Waves16Streams)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
