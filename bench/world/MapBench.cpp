// Map loading and cell-query benchmarks.
//
//  MapLoad: a 1000 x 1000-cell map with 2,000 objects (and a few hundred
//    sound areas, spawns, items and traps) loaded from a loose file.
//  IsCellBlocked / IsCellSightClear / GetHeightAt: one query per iteration
//    over a million precomputed random cells of that map (ns per query).
//  MillionQueries: a million of each of the three queries per iteration.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchFolder.h"
#include "tools/kit/world/MapWriter.h"
#include "world/map/Map.h"

namespace {

constexpr uint32_t kSide = 1000;
constexpr uint32_t kObjects = 2000;
constexpr uint32_t kCell = 32;
// A power of two, 1,048,576, so that a running index can wrap with a bit mask instead of a
// division. It must also stay at or above the 1,000,000 queries that MillionQueries reads without
// wrapping.
constexpr size_t kQueries = 1u << 20;

// The map file's folder, made and written once per process, removed at its
// end. The map is loaded from inside it, by the file's own name.
constexpr const char* kMapName = "big.map";

const BenchFolder& MapFolder()
{
    static const BenchFolder folder("tm_map_bench_");
    // Declared after the folder, because the initializer writes into it. A failed write is
    // reported once and not repeated; the benchmarks then skip themselves when the load fails.
    static const bool written = [] {
        std::mt19937 random(12345);
        mapkit::MapFile m;
        m.Resize(kSide, kSide);
        m.cellWidth = m.cellHeight = kCell;
        const int kinds[] = {0, 1, 5, 6, 7, 9};
        for (uint32_t i = 0; i < kObjects; ++i) {
            mapkit::Object o;
            // The kind goes in above the two lowest flag bits: kind 9 gives 9 << 2 = 36. The six
            // kinds take turns.
            o.flags = static_cast<uint32_t>(kinds[i % 6]) << 2;
            o.state = (i & 2) ? 0x4000 : 0;
            o.name = "object number " + std::to_string(i);
            o.script = "script";
            o.link = "linked object " + std::to_string(i + 1);
            // x and y lie in 0 to 31,999 (1000 cells of 32). The seed is fixed and the draws come
            // in a fixed order, so adding or moving a draw changes the rest of the map and makes
            // timings hard to compare with earlier runs.
            const int32_t x = static_cast<int32_t>(random() % (kSide * kCell));
            const int32_t y = static_cast<int32_t>(random() % (kSide * kCell));
            o.points = {{x, y}, {x + 64, y}, {x + 64, y + 64}, {x, y + 64}};
            o.x = x + 32;
            o.y = y + 32;
            o.sounds[0] = "open";
            o.sounds[1] = "close";
            m.objects.push_back(o);
        }
        for (uint32_t& word : m.cells) {
            const uint32_t r = static_cast<uint32_t>(random());
            // Takes bits 0-3, 14, 15 and 24 straight from the random number and fills bits 16-23
            // from its bits 8-15. Bits 4-13 stay zero, free for the object number set below.
            word = (r & 0x0100C00F) | ((r >> 8) & 0xFF) << 16;
            if ((r >> 20) % 8 == 0) // one cell in eight belongs to an object (at most 1023 fit)
                word |= ((1 + (r >> 3) % 1023) << 4);
        }
        for (int i = 0; i < 300; ++i) {
            mapkit::SoundArea area;
            area.name = "area " + std::to_string(i);
            area.rects = {{i * 10, i * 10, i * 10 + 500, i * 10 + 300}};
            area.sounds = {{"bird", 5000, 1000}};
            m.soundAreas.push_back(area);
            mapkit::Spawn spawn;
            spawn.charType = "Goblin";
            spawn.points = {{i, i}, {i + 100, i}};
            m.spawns.push_back(spawn);
            mapkit::Item item;
            item.x = i;
            item.name = "Sword";
            m.items.push_back(item);
            mapkit::Trap trap;
            trap.id = i;
            trap.animation = "boom";
            m.traps.push_back(trap);
        }
        const bool ok = folder.Made() && mapkit::SaveMap(folder / kMapName, m, 38);
        if (!ok)
            std::fprintf(stderr, "the map file could not be written\n");
        return ok;
    }();
    (void)written;
    return folder;
}

// One precomputed question. The cell and the point are drawn independently, so x, y need not lie
// in col, row.
struct Query {
    uint32_t col, row;
    int x, y;
};

// The map the queries run on, loaded once; null (and the benchmark
// skipped) when it does not load.
const Map* LoadedMap(benchmark::State& state)
{
    static Map loaded;
    // The lambda enters the folder just for the load, and the working folder is needed no longer
    // once it returns. A failure is remembered as null, so later benchmarks skip without trying
    // again.
    static const Map* map = [] {
        const EnteredFolder inside(MapFolder().Path());
        return loaded.Load(kMapName) && loaded.rows == kSide ? &loaded : nullptr;
    }();
    if (map == nullptr)
        state.SkipWithError("the map did not load");
    return map;
}

const std::vector<Query>& Queries()
{
    // Filled on the first call. The benchmarks call this ahead of their timing loops, which keeps
    // the drawing of random numbers out of the measured time.
    static const std::vector<Query> queries = [] {
        std::mt19937 random(777);
        std::vector<Query> q(kQueries);
        for (Query& one : q) {
            one.col = static_cast<uint32_t>(random() % kSide);
            one.row = static_cast<uint32_t>(random() % kSide);
            one.x = static_cast<int>(random() % (kSide * kCell));
            one.y = static_cast<int>(random() % (kSide * kCell));
        }
        return q;
    }();
    return queries;
}

void MapLoad(benchmark::State& state)
{
    const EnteredFolder inside(MapFolder().Path());
    for (auto _ : state) {
        // Built and destroyed within the iteration, so the time covers freeing the map as well as
        // loading it.
        Map map;
        // The loaded count is one more than the objects written: 2,001 for 2,000.
        if (!map.Load(kMapName) || map.objects.count != kObjects + 1 || map.rows != kSide) {
            state.SkipWithError("the map did not load");
            break;
        }
        benchmark::DoNotOptimize(map.cells);
    }
    state.counters["objects"] = kObjects;
}
BENCHMARK(MapLoad)->Unit(benchmark::kMillisecond);

void IsCellBlocked(benchmark::State& state)
{
    const Map* loaded = LoadedMap(state);
    if (loaded == nullptr)
        return;
    const Map& map = *loaded;
    const std::vector<Query>& q = Queries();
    size_t i = 0;
    for (auto _ : state) {
        // i is raised here, before the flag below is chosen: query 0 is asked with kCrossable,
        // query 1 with 0, and so on. As kQueries is even, a query keeps its flag after the index
        // wraps.
        const Query& one = q[i++ & (kQueries - 1)];
        benchmark::DoNotOptimize(map.IsCellBlocked(one.col, one.row, (i & 1) ? Map::kCrossable : 0));
    }
}
BENCHMARK(IsCellBlocked);

void IsCellSightClear(benchmark::State& state)
{
    const Map* loaded = LoadedMap(state);
    if (loaded == nullptr)
        return;
    const Map& map = *loaded;
    const std::vector<Query>& q = Queries();
    size_t i = 0;
    for (auto _ : state) {
        const Query& one = q[i++ & (kQueries - 1)];
        benchmark::DoNotOptimize(map.IsCellSightClear(one.col, one.row));
    }
}
BENCHMARK(IsCellSightClear);

void GetHeightAt(benchmark::State& state)
{
    const Map* loaded = LoadedMap(state);
    if (loaded == nullptr)
        return;
    const Map& map = *loaded;
    const std::vector<Query>& q = Queries();
    size_t i = 0;
    for (auto _ : state) {
        const Query& one = q[i++ & (kQueries - 1)];
        benchmark::DoNotOptimize(map.GetHeightAt(one.x, one.y));
    }
}
BENCHMARK(GetHeightAt);

void MillionQueries(benchmark::State& state)
{
    const Map* loaded = LoadedMap(state);
    if (loaded == nullptr)
        return;
    const Map& map = *loaded;
    const std::vector<Query>& q = Queries();
    for (auto _ : state) {
        // Adding up the three results makes them all count towards a value the compiler must keep,
        // at less cost than a DoNotOptimize for each query.
        int sum = 0;
        for (size_t i = 0; i < 1000000; ++i) {
            const Query& one = q[i];
            sum += map.IsCellBlocked(one.col, one.row, 0);
            sum += map.IsCellSightClear(one.col, one.row);
            sum += map.GetHeightAt(one.x, one.y);
        }
        benchmark::DoNotOptimize(sum);
    }
    // The rate is 3 million queries times the iterations, divided by the time; inverting it gives
    // seconds per query. An iteration of 30 ms yields 0.03 / 3,000,000 = 1e-8, or 10 ns.
    state.counters["ns_per_query"] =
        benchmark::Counter(3.0e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(MillionQueries)->Unit(benchmark::kMillisecond);

} // namespace
