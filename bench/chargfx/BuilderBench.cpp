// Building a layered character: six layers (body, clothes, weapon and three
// more garments), each with a file per used part, 200 frames in all over the
// eight directions (walk 13 frames per direction, fight, both attacks and the
// spells fewer), from the data folder's layer-part files.
//   FullBuild        a new creator: files loaded (from the layer-part cache
//                    after the first round), every frame z-combined, the
//                    characters read and merged; on the worker thread while
//                    the caller waits
//   RebuildOneLayer  a creator that built once, a garment taken off and put
//                    back: only the parts' frames are combined again
//   LockHold         the time the creator's lock is held at a time: a probe
//                    thread takes it (IsChanged) without pause while builds
//                    run, and times each call (waiting for the lock plus
//                    holding it): mean_us, the 99.9th and 99.999th
//                    percentiles and the longest (max_us, which includes
//                    the probe thread losing the processor). GetPartChrPath, which probes the
//                    data files under the lock, is timed on its own
//                    (chr_path_us).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

#include "chargfx/builder/CharacterGfxCreator2.h"
#include "chargfx/character/CharacterGfx.h"
#include "chargfx/character/CharacterGfxServiceSet.h"
#include "foundation/Report.h"
#include "render/textures/Bitmap.h"
#include "tools/kit/chargfx/LayerPartWriter.h"

namespace fs = std::filesystem;

namespace {

const char* const kLayers[] = {"base_char", "sukne", "dyka_x", "plast", "rukavice", "boty"};
// Frames per direction of the used parts 0, 1, 2, 3, 5, 6: 8 x 25 = 200.
const int kFramesPerDirection[kCharacterPartCount] = {13, 3, 3, 3, 0, 1, 2};

class Data {
public:
    Data()
    {
        char pattern[] = "/tmp/tm_builder_bench_XXXXXX";
        folder = mkdtemp(pattern);
        previous = fs::current_path();
        fs::current_path(folder);
        for (int part = 0; part < kCharacterPartCount; ++part) {
            if (!kFramesPerDirection[part])
                continue;
            std::vector<int32_t> moves = kit::SyntheticPartMoves(part);
            moves.resize(8); // one action: the eight directions
            for (int layer = 0; layer < 6; ++layer) {
                const kit::LayerPartDesc desc = kit::SyntheticLayerPart(
                    0, part, moves, kFramesPerDirection[part], layer, uint16_t(0x8410 + layer * 0x1111), layer == 0);
                std::string path = MakeLayerPartPath(kLayers[layer], "knez", 0, part) + ".lp2";
                for (char& c : path)
                    if (c == '\\')
                        c = '/';
                fs::create_directories(fs::path(path).parent_path());
                const std::vector<uint8_t> bytes = kit::LayerPart(desc);
                std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            std::streamsize(bytes.size()));
            }
        }
        g_LoadBitmapsAtOnce = false;
        RegisterCharacterGfxServices();
    }
    ~Data()
    {
        fs::current_path(previous);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path folder, previous;
};

Data& TheData()
{
    static Data data;
    return data;
}

Ptr<CharacterGfxCreator2> NewCreator()
{
    Ptr<CharacterGfxCreator2> creator = CharacterGfxCreator2::Create();
    creator->SetCharType("knez");
    for (int layer = 1; layer < 6; ++layer)
        creator->AddLayer(kLayers[layer]);
    return creator;
}

bool BuildOnce(CharacterGfxCreator2& creator)
{
    if (!creator.StartBuild())
        return false;
    std::unique_ptr<CharacterGfx> built(creator.WaitForGfx(nullptr));
    return built != nullptr;
}

void FullBuild(benchmark::State& state)
{
    TheData();
    for (auto _ : state) {
        Ptr<CharacterGfxCreator2> creator = NewCreator();
        if (!BuildOnce(*creator))
            state.SkipWithError("no character was built");
    }
}
BENCHMARK(FullBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

void RebuildOneLayer(benchmark::State& state)
{
    TheData();
    Ptr<CharacterGfxCreator2> creator = NewCreator();
    BuildOnce(*creator);
    for (auto _ : state) {
        creator->RemoveLayer("plast");
        creator->AddLayer("plast");
        if (!BuildOnce(*creator))
            state.SkipWithError("no character was built");
    }
}
BENCHMARK(RebuildOneLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

void LockHold(benchmark::State& state)
{
    TheData();
    Ptr<CharacterGfxCreator2> creator = NewCreator();
    std::atomic<bool> running{true};
    std::vector<int64_t> samples;
    samples.reserve(1 << 22);
    std::thread probe([&] {
        while (running.load(std::memory_order_relaxed) && samples.size() < samples.capacity()) {
            const auto start = std::chrono::steady_clock::now();
            creator->IsChanged();
            samples.push_back(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
        }
    });
    for (auto _ : state) {
        creator->RemoveLayer("plast");
        creator->AddLayer("plast");
        BuildOnce(*creator);
    }
    running = false;
    probe.join();
    int64_t chrPathNs = 0;
    for (int i = 0; i < 100; ++i) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(creator->GetPartChrPath("sukne", kPartSAttack1));
        chrPathNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    }
    std::sort(samples.begin(), samples.end());
    auto at = [&](double q) {
        return samples.empty() ? 0.0 : double(samples[size_t(q * double(samples.size() - 1))]) / 1000.0;
    };
    double total = 0;
    for (int64_t ns : samples)
        total += double(ns);
    state.counters["mean_us"] = samples.empty() ? 0.0 : total / double(samples.size()) / 1000.0;
    state.counters["p999_us"] = at(0.999);
    state.counters["p99999_us"] = at(0.99999);
    state.counters["max_us"] = at(1.0);
    state.counters["chr_path_us"] = double(chrPathNs) / 100.0 / 1000.0;
}
BENCHMARK(LockHold)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
