// The stored volumes on the game's thread, in one run: the demo game
// (1024 x 768, see BenchGame.h for the display) takes in turn an activation
// of its window (which re-applies the volumes), a volume change (as the
// options' slider makes one) and a main-loop pass (the yardstick). Wall
// time on the game's thread: "activation_ms", "change_ms" and "pass_ms" are
// the medians of the rounds, with their min and max; "ratio" is the median
// of the rounds' (activation + change) / pass. Run it with the slow disk of
// slow_fsync.so (built beside the benchmarks), whose fsync and fdatasync
// take TM_SLOW_FSYNC_MS (500) ms longer, to see whether the game's thread
// waits for the disk; the run then also counts the calls it made there:
//     LD_PRELOAD=build/release/bench/slow_fsync.so build/release/bench/bench_app
//         --benchmark_filter=VolumesOnTheGameThread
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/Application.h"
#include "bench/BenchSpread.h"
#include "bench/app/BenchGame.h"
#include "media/Sound/SoundManager.h"
#include "platform/window/Window.h"
#include "render/device/D3DFramework.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_VolumesOnTheGameThread(benchmark::State& state)
{
    const void* slow = dlsym(RTLD_DEFAULT, "tm_slow_fsync_ms");
    auto* onGameThread = static_cast<volatile int*>(dlsym(RTLD_DEFAULT, "tm_slow_fsync_main_thread_calls"));
    std::printf("%s\n", slow ? "The slow disk (slow_fsync.so) is in place." : "No slow disk: the machine's own.");
    Application* app = benchgame::StartGame();
    for (int warm = 0; warm < 10; ++warm)
        benchgame::MainLoopPass(app);
    const int callsBefore = onGameThread ? *onGameThread : 0;
    std::vector<double> activation, change, pass, ratio;
    int round = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        SendMessageA(g_hMainWindow, WM_ACTIVATE, WA_ACTIVE, 0);
        activation.push_back(MsSince(start));
        start = Clock::now();
        app->sound->SetVolume(int(SoundCategory::Player), round % 2 ? 0.4f : 0.6f, false);
        change.push_back(MsSince(start));
        start = Clock::now();
        benchgame::MainLoopPass(app);
        pass.push_back(MsSince(start));
        ratio.push_back((activation.back() + change.back()) / pass.back());
        ++round;
    }
    const int calls = onGameThread ? *onGameThread - callsBefore : -1;
    const Spread a = SpreadOf(activation), c = SpreadOf(change), p = SpreadOf(pass), r = SpreadOf(ratio);
    state.counters["activation_ms"] = a.median;
    state.counters["change_ms"] = c.median;
    state.counters["pass_ms"] = p.median;
    state.counters["ratio"] = r.median;
    std::printf("game thread, min/median/max of %d rounds: activation %.3f/%.3f/%.3f ms, volume change "
                "%.3f/%.3f/%.3f ms, main-loop pass %.3f/%.3f/%.3f ms, (activation + change) / pass "
                "%.4f/%.4f/%.4f; fsync and fdatasync calls on the game thread: %s\n",
                round, a.min, a.median, a.max, c.min, c.median, c.max, p.min, p.median, p.max, r.min, r.median,
                r.max, calls < 0 ? "not counted without the slow disk" : std::to_string(calls).c_str());
    benchgame::StopGame();
}
BENCHMARK(BM_VolumesOnTheGameThread)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
