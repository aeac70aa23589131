// The demo level's frame against today's drawing of the same scene, in one
// run: the game's new game at the size of the argument (width x height in
// d3dparams.ini, windowed), main-loop passes (update, drawing and, with a
// display, presenting into the window) in interleaved rounds of 20 frames
// drawn as the game draws them and as before (BenchDrawing.h: the passes
// drawn one by one, every pile drawn whole). Processor time of the thread:
// "frame_ms" and "before_ms" are the medians of the rounds' frames, with
// their min and max; "ratio" the median of the rounds' ratios (min, max
// beside it). With DISPLAY set the window is a real one (SDL's x11 driver):
// run it under Xvfb for the windowed figure, without for the headless one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/game/Game.h"
#include "bench/BenchClock.h"
#include "bench/BenchSpread.h"
#include "bench/app/BenchDrawing.h"
#include "bench/app/BenchGame.h"

namespace {

void BM_DemoFrameAgainstBefore(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    benchgame::DemoFolder();
    {
        std::ofstream ini("d3dparams.ini", std::ios::binary | std::ios::trunc);
        ini << "InitialScreenWidth=" << width << "\r\nInitialScreenHeight=" << height
            << "\r\nStartWindowed=1\r\nLockableBackBuffer=1\r\nWantMotionBlur=1\r\n";
    }
    Application* app = benchgame::StartGame();
    if (!app->game || !app->game->IsInGame()) {
        state.SkipWithError("the demo's start configuration did not start the game");
        benchgame::StopGame();
        return;
    }
    constexpr int kFrames = 20;
    for (int warm = 0; warm < 10; ++warm)
        benchgame::MainLoopPass(app);
    std::vector<double> now, before, ratio;
    int64_t rounds = 0;
    for (auto _ : state) {
        double ms[2] = {0, 0};
        for (int turn = 0; turn < 2; ++turn) {
            const int way = int((turn + rounds) % 2); // 0: as the game draws, 1: as before
            benchdrawing::DrawAsBefore(way == 1);
            benchgame::MainLoopPass(app); // the frame targets follow
            const double start = ThreadSeconds();
            for (int i = 0; i < kFrames; ++i)
                benchgame::MainLoopPass(app);
            ms[way] = 1000.0 * (ThreadSeconds() - start) / kFrames;
        }
        now.push_back(ms[0]);
        before.push_back(ms[1]);
        ratio.push_back(ms[0] / ms[1]);
        ++rounds;
    }
    benchdrawing::DrawAsBefore(false);
    const Spread n = SpreadOf(now), b = SpreadOf(before), r = SpreadOf(ratio);
    state.counters["frame_ms"] = n.median;
    state.counters["frame_min_ms"] = n.min;
    state.counters["frame_max_ms"] = n.max;
    state.counters["before_ms"] = b.median;
    state.counters["ratio"] = r.median;
    state.counters["ratio_min"] = r.min;
    state.counters["ratio_max"] = r.max;
    std::printf("%d x %d, processor time a frame (min/median/max of %lld rounds of %d): %.3f/%.3f/%.3f ms, before "
                "%.3f/%.3f/%.3f ms, ratio %.3f/%.3f/%.3f\n",
                width, height, static_cast<long long>(rounds), kFrames, n.min, n.median, n.max, b.min, b.median,
                b.max, r.min, r.median, r.max);
    benchgame::StopGame();
}
BENCHMARK(BM_DemoFrameAgainstBefore)
    ->Args({1280, 1024})
    ->Args({1024, 768})
    ->Args({800, 600})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

} // namespace
