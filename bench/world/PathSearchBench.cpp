// Path search on a generated level of about 5,000 sectors (open ground cut
// into sectors of one to three cells a side, solid blocks, walls with open
// ends, corridors and open doors).
//
// Routes are drawn at random (fixed seed) between points of connected
// sectors and sorted by their straight length:
//   short    up to 300 pixels
//   medium   800 to 1,500 pixels
//   cross    at least 60 % of the level's width
//   unreachable  any length, the goal in a part of the level no portal
//            leads to (a fenced field)
// Each benchmark times every route once per iteration and reports the
// median, the 90th and 99th percentiles and the worst microseconds of one
// search, on the wall clock and (cpu_*) in processor time of the thread,
// which on a shared machine leaves out the time other work holds the
// processor; and how many searches found a path:
//   FindPath        a fresh search (no previous result)
//   FindPathReuse   the same request again with the previous result
//   FindPathWithoutComponents  FindPath without the immediate answer for
//                   goals in another group of sectors (as it was before)
//   FindPathWithoutMemo  FindPath without remembered detours (as it was
//                   before; the same paths, found more slowly)
//   ReferenceAStar  a plain A* over the same sector graph (sector to
//                   neighbouring sector through every passable portal,
//                   costs between sector centres, straight-line estimate),
//                   giving the sector sequence only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "bench/BenchClock.h"
#include "bench/BenchFolder.h"
#include "tools/kit/world/SectorLayout.h"
#include "world/path/MapObjectStates.h"
#include "world/path/PathSectorMap.h"

namespace {

constexpr int kCell = 32;
constexpr int kRoutesPerClass = 200;
constexpr int kUnreachableRoutes = 20; // each takes the whole time limit without the groups

// Doors 1..15 of the generated level, all open.
class OpenDoors : public MapObjectStates {
public:
    uint32_t GetObjectCount() const override { return 16; }
    uint32_t GetObjectState(uint32_t) const override { return kOpen; }
    uint32_t GetObjectKind(uint32_t) const override { return 0; }
};

// The plain A* of the comparison, over the loaded sectors.
class ReferenceAStar {
public:
    explicit ReferenceAStar(const PathSectorMap& map)
    {
        const int n = map.GetSectorCount();
        _cx.resize(size_t(n));
        _cy.resize(size_t(n));
        _first.assign(size_t(n) + 1, 0);
        PathRequest any;
        for (int s = 0; s < n; ++s) {
            const PathSector& sector = map.GetSector(s);
            const PathVertex* v = map.GetVertices(s);
            _cx[size_t(s)] = (v[sector.tr].x + v[sector.bl].x) / 2.0;
            _cy[size_t(s)] = (v[sector.tr].y + v[sector.bl].y) / 2.0;
            _first[size_t(s)] = uint32_t(_next.size());
            for (int k = 0; k < sector.n; ++k) {
                const uint32_t link = v[k].link;
                if (!(link & PathSectorMap::kPortal))
                    continue;
                const int to = int(link & PathSectorMap::kSectorMask);
                if (!map.IsSectorBlocked(map.GetSector(to).governing, any))
                    _next.push_back(to);
            }
        }
        _first[size_t(n)] = uint32_t(_next.size());
        _g.assign(size_t(n), 0);
        _parent.assign(size_t(n), -1);
        _seen.assign(size_t(n), 0);
        _closed.assign(size_t(n), 0);
    }

    // The number of sectors on the route, 0 when there is none.
    int Search(const PathRequest& r)
    {
        ++_generation;
        using Entry = std::pair<double, int>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
        auto h = [&](int s) { return std::hypot(_cx[size_t(s)] - r.x1, _cy[size_t(s)] - r.y1); };
        Visit(r.startSector, 0, -1);
        open.emplace(h(r.startSector), r.startSector);
        while (!open.empty()) {
            const int s = open.top().second;
            open.pop();
            if (_closed[size_t(s)] == _generation)
                continue;
            _closed[size_t(s)] = _generation;
            if (s == r.goalSector) {
                int steps = 1;
                for (int p = s; _parent[size_t(p)] >= 0; p = _parent[size_t(p)])
                    ++steps;
                return steps;
            }
            for (uint32_t e = _first[size_t(s)]; e < _first[size_t(s) + 1]; ++e) {
                const int t = _next[e];
                if (_closed[size_t(t)] == _generation)
                    continue;
                const double g = _g[size_t(s)] + std::hypot(_cx[size_t(t)] - _cx[size_t(s)], _cy[size_t(t)] - _cy[size_t(s)]);
                if (_seen[size_t(t)] == _generation && g >= _g[size_t(t)])
                    continue;
                Visit(t, g, s);
                open.emplace(g + h(t), t);
            }
        }
        return 0;
    }

private:
    void Visit(int s, double g, int parent)
    {
        _seen[size_t(s)] = _generation;
        _g[size_t(s)] = g;
        _parent[size_t(s)] = parent;
    }

    std::vector<double> _cx, _cy, _g;
    std::vector<uint32_t> _first;
    std::vector<int> _next, _parent;
    std::vector<uint32_t> _seen, _closed;
    uint32_t _generation = 0;
};

struct Level {
    Level()
        : layout(MakeGeneratedLevel(11, 5000, kCell))
    {
        // The sector file goes to a folder of its own, loaded from there
        // (the file layer reads loose files in the working folder only),
        // and goes again once it is loaded.
        {
            const BenchFolder folder("tm_path_bench_");
            const EnteredFolder inside(folder.Path());
            loaded = folder.Made() && inside.Entered() && layout.WriteFile("level.mps") &&
                     map.Load(&doors, "level.mps") && map.GetSectorCount() == layout.SectorCount();
        }
        if (!loaded)
            return;
        reference = std::make_unique<ReferenceAStar>(map);

        // Draw routes between connected points and sort them into classes.
        uint32_t seed = 12345;
        auto next = [&](int n) {
            seed = seed * 1664525u + 1013904223u;
            return int((uint64_t(seed >> 8) * uint64_t(n)) >> 24);
        };
        const int width = layout.cols * kCell, height = layout.rows * kCell;
        for (int tries = 0; tries < 200000 && !Full(); ++tries) {
            PathRequest r;
            r.x0 = next(width);
            r.y0 = next(height);
            r.x1 = next(width);
            r.y1 = next(height);
            r.startSector = layout.SectorAt(r.x0, r.y0);
            r.goalSector = layout.SectorAt(r.x1, r.y1);
            if (r.startSector < 0 || r.goalSector < 0)
                continue;
            const double length = std::hypot(r.x1 - r.x0, r.y1 - r.y0);
            std::vector<PathRequest>* target = nullptr;
            if (map.IsUnreachable(r)) {
                if (routes[3].size() < size_t(kUnreachableRoutes))
                    routes[3].push_back(r);
                continue;
            }
            if (length <= 300)
                target = &routes[0];
            else if (length >= 800 && length <= 1500)
                target = &routes[1];
            else if (length >= 0.6 * width)
                target = &routes[2];
            if (target == nullptr || target->size() >= size_t(kRoutesPerClass))
                continue;
            if (reference->Search(r) > 0)
                target->push_back(r);
        }
    }
    bool Full() const
    {
        return std::all_of(std::begin(routes), std::begin(routes) + 3,
                           [](const auto& v) { return v.size() >= size_t(kRoutesPerClass); }) &&
               routes[3].size() >= size_t(kUnreachableRoutes);
    }

    SectorLayout layout;
    OpenDoors doors;
    PathSectorMap map;
    bool loaded = false;
    std::unique_ptr<ReferenceAStar> reference;
    std::vector<PathRequest> routes[4];
};

Level& TheLevel()
{
    static Level level;
    return level;
}

// The level, or null (and the benchmark skipped) when it did not load.
Level* LoadedLevel(benchmark::State& state)
{
    Level& level = TheLevel();
    if (!level.loaded) {
        state.SkipWithError("level did not load");
        return nullptr;
    }
    return &level;
}

// Times fn(route) for every route and reports the median and the worst.
template <class Fn>
void TimeRoutes(benchmark::State& state, const std::vector<PathRequest>& routes, Fn&& fn)
{
    std::vector<double> sorted, cpu;
    int found = 0;
    for (auto _ : state) {
        found = 0;
        for (size_t i = 0; i < routes.size(); ++i) {
            const double cpuStart = ThreadSeconds();
            const auto start = std::chrono::steady_clock::now();
            const bool ok = fn(routes[i], i);
            const auto end = std::chrono::steady_clock::now();
            cpu.push_back(1e6 * (ThreadSeconds() - cpuStart));
            sorted.push_back(std::chrono::duration<double, std::micro>(end - start).count());
            found += ok ? 1 : 0;
        }
    }
    std::sort(sorted.begin(), sorted.end());
    std::sort(cpu.begin(), cpu.end());
    state.counters["cpu_median_us"] = cpu.empty() ? 0 : cpu[cpu.size() / 2];
    state.counters["cpu_p99_us"] = cpu.empty() ? 0 : cpu[cpu.size() * 99 / 100];
    state.counters["cpu_worst_us"] = cpu.empty() ? 0 : cpu.back();
    state.counters["median_us"] = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    state.counters["worst_us"] = sorted.empty() ? 0 : sorted.back();
    state.counters["p90_us"] = sorted.empty() ? 0 : sorted[sorted.size() * 9 / 10];
    state.counters["p99_us"] = sorted.empty() ? 0 : sorted[sorted.size() * 99 / 100];
    state.counters["over_1ms"] = double(std::count_if(sorted.begin(), sorted.end(), [](double us) { return us > 1000; })) /
                                 double(std::max<size_t>(1, sorted.size() / routes.size()));
    state.counters["found"] = found;
    state.counters["routes"] = double(routes.size());
    state.counters["sectors"] = TheLevel().map.GetSectorCount();
}

// Times the search over the level's routes of the benchmark's class.
void TimeFindPath(benchmark::State& state, Level& level)
{
    TimeRoutes(state, level.routes[state.range(0)], [&](const PathRequest& r, size_t) {
        uint32_t* path = nullptr;
        const bool ok = level.map.FindPath(r, &path);
        std::free(path);
        return ok;
    });
}

void BM_FindPath(benchmark::State& state)
{
    Level* loaded = LoadedLevel(state);
    if (loaded == nullptr)
        return;
    Level& level = *loaded;
    TimeFindPath(state, level);
}

void BM_FindPathWithoutComponents(benchmark::State& state)
{
    Level* loaded = LoadedLevel(state);
    if (loaded == nullptr)
        return;
    Level& level = *loaded;
    level.map.UseComponentAnswers(false);
    TimeFindPath(state, level);
    level.map.UseComponentAnswers(true);
}

void BM_FindPathWithoutMemo(benchmark::State& state)
{
    Level* loaded = LoadedLevel(state);
    if (loaded == nullptr)
        return;
    Level& level = *loaded;
    level.map.UseDetourMemo(false);
    TimeFindPath(state, level);
    level.map.UseDetourMemo(true);
}

void BM_FindPathReuse(benchmark::State& state)
{
    Level* loaded = LoadedLevel(state);
    if (loaded == nullptr)
        return;
    Level& level = *loaded;
    const auto& routes = level.routes[state.range(0)];
    std::vector<uint32_t*> previous(routes.size(), nullptr);
    for (size_t i = 0; i < routes.size(); ++i)
        level.map.FindPath(routes[i], &previous[i]);
    TimeRoutes(state, routes, [&](const PathRequest& r, size_t i) { return level.map.FindPath(r, &previous[i]); });
    for (uint32_t* p : previous)
        std::free(p);
}

void BM_ReferenceAStar(benchmark::State& state)
{
    Level* loaded = LoadedLevel(state);
    if (loaded == nullptr)
        return;
    Level& level = *loaded;
    TimeRoutes(state, level.routes[state.range(0)],
               [&](const PathRequest& r, size_t) { return level.reference->Search(r) > 0; });
}

void Classes(benchmark::internal::Benchmark* b)
{
    b->ArgName("class")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Iterations(5)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_FindPath)->Apply(Classes);
BENCHMARK(BM_FindPathWithoutComponents)->ArgName("class")->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPathWithoutMemo)->ArgName("class")->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPathReuse)->Apply(Classes);
BENCHMARK(BM_ReferenceAStar)->Apply(Classes);
