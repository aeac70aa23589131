// Peak memory of the demo game with the huge pages its screen-sized surfaces
// ask for, against the same run with huge pages refused, in one run: the
// start configuration's new game at the size of the argument (width x
// height in d3dparams.ini, windowed, motion blur on as in the demo), 300
// main-loop passes, its peak resident size (VmHWM). Each game runs in a
// process of its own (a fork of this one), the two kinds taking turns; the
// refused kind has transparent huge pages switched off for the process
// (prctl PR_SET_THP_DISABLE), which overrides what the surfaces ask for.
// "on_mb" and "off_mb" are the medians of the peaks, "ratio" the median of
// the pairs' ratios (min and max beside it).
//
//     build/release/bench/bench_app --benchmark_filter=HugePagePeak
#include <benchmark/benchmark.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/game/Game.h"
#include "bench/BenchSpread.h"
#include "bench/app/BenchGame.h"

namespace {

long PeakKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// The peak of one game in a child process, in KB; -1 when it failed.
long GamePeakKb(bool hugePages, int passes)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return -1;
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        close(pipeEnds[0]);
        if (!hugePages)
            prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
        Application* app = benchgame::StartGame();
        long peak = -1;
        if (app->game && app->game->IsInGame()) {
            for (int i = 0; i < passes; ++i)
                benchgame::MainLoopPass(app);
            peak = PeakKb();
        }
        const ssize_t written = write(pipeEnds[1], &peak, sizeof peak);
        _exit(written == ssize_t(sizeof peak) ? 0 : 1);
    }
    close(pipeEnds[1]);
    long peak = -1;
    if (read(pipeEnds[0], &peak, sizeof peak) != ssize_t(sizeof peak))
        peak = -1;
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? peak : -1;
}

void BM_HugePagePeak(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    benchgame::DemoFolder();
    {
        std::ofstream ini("d3dparams.ini", std::ios::binary | std::ios::trunc);
        ini << "InitialScreenWidth=" << width << "\r\nInitialScreenHeight=" << height
            << "\r\nStartWindowed=1\r\nLockableBackBuffer=1\r\nWantMotionBlur=1\r\n";
    }
    std::vector<double> on, off, ratio;
    int64_t rounds = 0;
    for (auto _ : state) {
        long peak[2] = {0, 0};
        for (int turn = 0; turn < 2; ++turn) {
            const int kind = int((turn + rounds) % 2); // 0: huge pages asked for, 1: refused
            peak[kind] = GamePeakKb(kind == 0, 300);
        }
        if (peak[0] <= 0 || peak[1] <= 0) {
            state.SkipWithError("a game did not start or did not report its peak");
            return;
        }
        on.push_back(peak[0] / 1024.0);
        off.push_back(peak[1] / 1024.0);
        ratio.push_back(double(peak[0]) / double(peak[1]));
        ++rounds;
    }
    const Spread a = SpreadOf(on), b = SpreadOf(off), r = SpreadOf(ratio);
    state.counters["on_mb"] = a.median;
    state.counters["off_mb"] = b.median;
    state.counters["ratio"] = r.median;
    state.counters["ratio_min"] = r.min;
    state.counters["ratio_max"] = r.max;
    std::printf("%d x %d, peak resident size (min/median/max of %lld pairs): huge pages %.1f/%.1f/%.1f MB, "
                "refused %.1f/%.1f/%.1f MB, ratio %.3f/%.3f/%.3f\n",
                width, height, static_cast<long long>(rounds), a.min, a.median, a.max, b.min, b.median, b.max,
                r.min, r.median, r.max);
}
BENCHMARK(BM_HugePagePeak)
    ->Args({1280, 1024})
    ->Args({1024, 768})
    ->Args({800, 600})
    ->Unit(benchmark::kSecond)
    ->Iterations(5);

} // namespace
