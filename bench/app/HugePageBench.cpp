// Peak memory of the demo game with the huge pages its screen-sized surfaces
// and its textures' pixel arena ask for, against the same run with huge
// pages refused, in one run: the start configuration's new game at the size
// of the argument (width x height in d3dparams.ini, windowed, motion blur on
// as in the demo), 300 main-loop passes, its peak resident size (VmHWM).
// Each game runs in a process of its own (a fork of this one), the two
// kinds taking turns; the refused kind has transparent huge pages switched
// off for the process (prctl PR_SET_THP_DISABLE), which overrides what the
// surfaces ask for.
// "on_mb" and "off_mb" are the medians of the peaks, "ratio" the median of
// the pairs' ratios (min and max beside it); the line also says how much of
// the run with huge pages they held at its end (AnonHugePages).
//
//     build/release/bench/bench_app --benchmark_filter=HugePagePeak
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/game/Game.h"
#include "bench/BenchSpread.h"
#include "bench/app/BenchGame.h"

namespace {

// A "Name:  N kB" figure of a /proc file; -1 when it has none.
long ProcKb(const char* file, const char* name)
{
    std::ifstream in(file);
    std::string line;
    const size_t length = std::strlen(name);
    while (std::getline(in, line))
        if (line.compare(0, length, name) == 0)
            return std::atol(line.c_str() + length);
    return -1;
}

struct Peak {
    long peakKb = -1; // VmHWM
    long hugeKb = -1; // AnonHugePages at the end: what the huge pages hold
};

// The figures of one game in a child process; -1 when it failed.
Peak GamePeak(bool hugePages, int passes)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    const pid_t child = fork();
    if (child < 0)
        return {};
    if (child == 0) {
        close(pipeEnds[0]);
        if (!hugePages)
            prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
        Application* app = benchgame::StartGame();
        Peak peak;
        if (app->game && app->game->IsInGame()) {
            for (int i = 0; i < passes; ++i)
                benchgame::MainLoopPass(app);
            peak.peakKb = ProcKb("/proc/self/status", "VmHWM:");
            peak.hugeKb = ProcKb("/proc/self/smaps_rollup", "AnonHugePages:");
        }
        const ssize_t written = write(pipeEnds[1], &peak, sizeof peak);
        _exit(written == ssize_t(sizeof peak) ? 0 : 1);
    }
    close(pipeEnds[1]);
    Peak peak;
    if (read(pipeEnds[0], &peak, sizeof peak) != ssize_t(sizeof peak))
        peak = Peak{};
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? peak : Peak{};
}

void BM_HugePagePeak(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    benchgame::DemoFolder();
    // Writing the demo data leaves this process's heap with memory it has
    // freed but still holds; a game forked from it would count that memory
    // in its peak, and reuse it or not as its allocations fall. It goes back
    // to the system before the games are forked.
    malloc_trim(0);
    {
        std::ofstream ini("d3dparams.ini", std::ios::binary | std::ios::trunc);
        ini << "InitialScreenWidth=" << width << "\r\nInitialScreenHeight=" << height
            << "\r\nStartWindowed=1\r\nLockableBackBuffer=1\r\nWantMotionBlur=1\r\n";
    }
    std::vector<double> on, off, ratio, huge;
    int64_t rounds = 0;
    for (auto _ : state) {
        Peak peak[2];
        for (int turn = 0; turn < 2; ++turn) {
            const int kind = int((turn + rounds) % 2); // 0: huge pages asked for, 1: refused
            peak[kind] = GamePeak(kind == 0, 300);
        }
        if (peak[0].peakKb <= 0 || peak[1].peakKb <= 0) {
            state.SkipWithError("a game did not start or did not report its peak");
            return;
        }
        on.push_back(peak[0].peakKb / 1024.0);
        off.push_back(peak[1].peakKb / 1024.0);
        ratio.push_back(double(peak[0].peakKb) / double(peak[1].peakKb));
        huge.push_back(peak[0].hugeKb / 1024.0);
        ++rounds;
    }
    const Spread a = SpreadOf(on), b = SpreadOf(off), r = SpreadOf(ratio), h = SpreadOf(huge);
    state.counters["on_mb"] = a.median;
    state.counters["off_mb"] = b.median;
    state.counters["ratio"] = r.median;
    state.counters["ratio_min"] = r.min;
    state.counters["ratio_max"] = r.max;
    std::printf("%d x %d, peak resident size (min/median/max of %lld pairs): huge pages %.1f/%.1f/%.1f MB "
                "(%.0f MB of them in huge pages at the end), refused %.1f/%.1f/%.1f MB, ratio %.3f/%.3f/%.3f\n",
                width, height, static_cast<long long>(rounds), a.min, a.median, a.max, h.median, b.min, b.median,
                b.max, r.min, r.median, r.max);
}
BENCHMARK(BM_HugePagePeak)
    ->Args({1280, 1024})
    ->Args({1024, 768})
    ->Args({800, 600})
    ->Unit(benchmark::kSecond)
    ->Iterations(5);

} // namespace
