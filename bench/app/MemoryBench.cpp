// Steady memory: the demo game left running in the village (the start
// configuration's new game, 1024 x 768, a real window when DISPLAY is set;
// villagers who come to talk are sent on their way so that the world goes
// on) for TM_MEMORY_MINUTES minutes of the wall clock (30 when unset). Every
// 30 seconds a line gives the resident size, the anonymous resident size,
// malloc's bytes in use and held, and the anonymous mapping of most resident
// pages (its address range, size and resident size); at the end the growth
// of the resident size after the fifth minute.
//
//     DISPLAY=:99 SDL_VIDEODRIVER=x11 build/release/bench/bench_app --benchmark_filter=SteadyMemory
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/Application.h"
#include "app/game/Game.h"
#include "bench/app/BenchGame.h"

namespace {

using benchgame::EndConversation;
using benchgame::MainLoopPass;
using benchgame::StartGame;
using benchgame::StopGame;
using Clock = std::chrono::steady_clock;

struct Sample {
    long rssKb = 0, anonKb = 0;
    size_t inUse = 0, held = 0;
    std::string mapping; // the anonymous mapping of most resident pages
    long mappingKb = 0, mappingRssKb = 0;
};

long StatusKb(const std::string& text, const char* key)
{
    const size_t at = text.find(key);
    return at == std::string::npos ? 0 : std::atol(text.c_str() + at + std::string(key).size());
}

Sample Take()
{
    Sample s;
    std::ifstream status("/proc/self/status");
    std::stringstream text;
    text << status.rdbuf();
    s.rssKb = StatusKb(text.str(), "VmRSS:");
    s.anonKb = StatusKb(text.str(), "RssAnon:");
    const struct mallinfo2 m = mallinfo2();
    s.inUse = m.uordblks + m.hblkhd;
    s.held = m.arena + m.hblkhd;
    // Mappings without a name (the heap is "[heap]").
    std::ifstream maps("/proc/self/smaps");
    std::string line, range;
    bool anonymous = false;
    long size = 0;
    while (std::getline(maps, line)) {
        const std::string first = line.substr(0, line.find(' '));
        if (!first.empty() && first.find('-') != std::string::npos && first.find(':') == std::string::npos &&
            std::isxdigit(static_cast<unsigned char>(first[0]))) {
            std::istringstream fields(line);
            std::string perms, offset, device, inode, name;
            fields >> range >> perms >> offset >> device >> inode >> name;
            anonymous = name.empty() && perms.find('w') != std::string::npos;
        } else if (line.rfind("Size:", 0) == 0) {
            size = std::atol(line.c_str() + 5);
        } else if (line.rfind("Rss:", 0) == 0 && anonymous) {
            const long rss = std::atol(line.c_str() + 4);
            if (rss > s.mappingRssKb) {
                s.mappingRssKb = rss;
                s.mappingKb = size;
                s.mapping = range;
            }
        }
    }
    return s;
}

void BM_SteadyMemory(benchmark::State& state)
{
    const char* minutesText = std::getenv("TM_MEMORY_MINUTES");
    const double minutes = minutesText ? std::atof(minutesText) : 30.0;
    Application* app = StartGame();
    if (!app->game || !app->game->IsInGame()) {
        state.SkipWithError("the demo's start configuration did not start the game");
        StopGame();
        return;
    }
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        Clock::time_point next = start;
        long afterFive = -1, last = 0;
        long passes = 0;
        for (;;) {
            MainLoopPass(app);
            EndConversation(app);
            ++passes;
            const Clock::time_point now = Clock::now();
            if (now < next)
                continue;
            const double elapsed = std::chrono::duration<double>(now - start).count();
            const Sample s = Take();
            std::printf("%6.0f s  rss %7ld KB  anon %7ld KB  malloc in use %9zu held %9zu  top anon %s %ld KB, "
                        "%ld KB resident  (%ld passes)\n",
                        elapsed, s.rssKb, s.anonKb, s.inUse, s.held, s.mapping.c_str(), s.mappingKb, s.mappingRssKb,
                        passes);
            std::fflush(stdout);
            if (afterFive < 0 && elapsed >= 300)
                afterFive = s.rssKb;
            last = s.rssKb;
            if (elapsed >= minutes * 60)
                break;
            next += std::chrono::seconds(30);
        }
        state.counters["rss_growth_after_5_min_kb"] = afterFive < 0 ? 0 : last - afterFive;
        state.counters["passes"] = double(passes);
    }
    StopGame();
}
BENCHMARK(BM_SteadyMemory)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
