// Rules engine benchmarks on one level of 40 x 20 pixel cells (100 x 100
// cells, a few walls) with N beings scattered over it: the player's
// character with a quarter of them as its companions, and two hostile sides.
//
//  FrameStep/N: the frame step with the rules clock advancing 16 ms a frame
//    (the perception pass runs on every 13th frame or so); the average time
//    of a frame.
//  PerceptionPass/N/S/spread: one forced perception pass on its own, with
//    its shortcuts (S = 1) and testing every pair in full (S = 0, as
//    before); spread 0 crowds the beings into 2000 x 1000 pixels whatever
//    their number, spread 1 gives them a level that grows with them, as many
//    beings to the square pixel as 50 in the crowd.
//  SightLine/grid/blocked: 4096 lines of sight within the sight range
//    between random points of the spread-out level of 200 beings, walked
//    cell by cell (grid 0) or over the pass's grid of see-through cells
//    (grid 1); all of them or only the blocked ones.
//  SightGridBuild: building that grid over the whole level.
//  BeingStep/N: the being step of every being, the six strategies spread
//    over them (guards, ambushers, patrollers and companions with their
//    points), on a map with path sectors; the frame time shown leaves out
//    the steps that started a path search, which are counted apart
//    (searches per frame and their time per frame).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFolder.h"
#include "platform/core/Random.h"
#include "rules/PlayerSlot.h"
#include "rules/PerceptionOptions.h"
#include "rules/RulesEngine.h"
#include "rules/SightGrid.h"
#include "tests/rules/HeadlessRulesSession.h"
#include "tests/world/beings/NullBeingLinks.h"
#include "world/beings/Being.h"
#include "world/inventory/InventoryManager.h"
#include "world/level/Level.h"
#include "world/map/Map.h"
#include "world/path/PathSectorMap.h"
#include "tools/kit/world/SectorLayout.h"

namespace {

class BenchBeingRules : public NullBeingRules {
public:
    BenchBeingRules() { now = 1000; }
};

// The beings of the one level, and its map.
class BenchBeingSession : public NullBeingSession {
public:
    Being* GetBeing(int, int index) override { return level != nullptr ? level->GetBeing(index) : nullptr; }
    const Map* GetMap(int) override { return level != nullptr ? level->map : nullptr; }

    Level* level = nullptr;
};

class BenchRulesSession : public HeadlessRulesSession {
public:
    int64_t GetGameTime() override { return gameTime; }
    ItemDatabase* GetItemDatabase() override { return nullptr; }
    Level* GetLevel(int slot) override { return slot == 1 ? level : nullptr; }
    PlayerSlot* GetPlayer(int slot) override { return slot >= 0 && slot < 16 ? &players[slot] : nullptr; }
    bool GetPlayerBeing(int slot, int* levelSlot, int* being) override
    {
        if (slot != 0)
            return false;
        *levelSlot = 1;
        *being = 0;
        return true;
    }
    bool GetBeingFrame(Being& being, BeingFrame* frame) override
    {
        *frame = frames[being.index];
        return true;
    }
    int GetBeingAlpha(Being& being) override { return alphas[being.index]; }
    void SetBeingAlpha(Being& being, int alpha) override { alphas[being.index] = alpha; }
    int GetBeingAnimation(Being& being) override { return being.index & 7; }
    const char16_t* GetLocalizedText(const char*, bool) override { return nullptr; }
    void GetMouseInLevel(int* x, int* y, bool*) override { *x = *y = 500; }

    int64_t gameTime = 0;
    Level* level = nullptr;
    PlayerSlot players[16];
    BeingFrame frames[Level::kBeingSlots];
    int alphas[Level::kBeingSlots] = {};
};

struct World {
    BenchBeingRules beingRules;
    BenchBeingSession beingSession;
    InventoryManager inventory;
    BeingLinks links;
    BenchRulesSession session;
    std::unique_ptr<Level> level = std::make_unique<Level>();
    RulesEngine rules;

    explicit World(int count, bool spread = false)
    {
        GameSRand(7);
        links.inventory = &inventory;
        links.rules = &beingRules;
        links.session = &beingSession;
        level->slot = 1;
        level->map = new Map();
        const double scale = spread ? std::sqrt(count / 50.0) : 1.0;
        const int areaWidth = int(2000 * scale), areaHeight = int(1000 * scale);
        level->map->Init(spread ? uint32_t(areaWidth + 400) / 40 * 40 : 4000,
                         spread ? uint32_t(areaHeight + 400) / 20 * 20 : 2000, 40, 20);
        for (uint32_t r = 0; r < level->map->rows; ++r)
            for (uint32_t c = 0; c < level->map->cols; ++c)
                level->map->cells[r][c] = (c % 20 == 10 && r % 10 < 6) ? 1u | Map::kBlocked : 1u | Map::kSeeThrough;
        beingSession.level = level.get();
        session.level = level.get();
        session.players[0].active = 1;
        session.players[0].levelSlot = 1;
        session.players[0].beingIndex = 0;
        for (int n = 0; n < count; ++n) {
            const int index = n == 0 ? 0 : 15 + n;
            auto* being = new Being(links);
            being->index = index;
            being->levelSlot = 1;
            being->health = 40;
            // A quarter are the player's companions, the rest two hostile sides.
            being->partyLeader = n % 4 == 0 ? 0 : static_cast<uint8_t>(n % 2 ? 241 : 240);
            being->attribs.VisRange = 500;
            being->attribs.VisAngle = 60;
            being->attribs.HearRange = 300;
            being->behaviour.noise = 300;
            being->behaviour.footstep = static_cast<uint8_t>(n % 3 == 0);
            level->beings[index] = being;
            // Scattered over the area.
            const int x = 100 + GameRand() * areaWidth / 32768;
            const int y = 100 + GameRand() * areaHeight / 32768;
            session.frames[index] = BeingFrame{x, y, -10, -5, 10, 5};
            session.alphas[index] = 255;
        }
        rules.SetSession(&session);
        rules.Init();
    }
    ~World()
    {
        // The level deletes its beings with their links still alive.
        level.reset();
    }

    // Path sectors over the open cells, so that the strategies can plan.
    void AddPathSectors()
    {
        const Map& map = *level->map;
        SectorLayout layout(int(map.cols), int(map.rows), int(map.cellWidth), int(map.cellHeight));
        layout.FillFromCells(
            [&](int c, int r) {
                LayoutCell cell;
                cell.kind = (map.cells[r][c] & Map::kBlocked) != 0 ? LayoutCell::kSolid : LayoutCell::kOpen;
                return cell;
            },
            8);
        // The file interface opens loose files only inside the working
        // folder: the file is written to a scratch folder of its own and
        // loaded from inside it; the folder goes once it is loaded.
        level->pathSectors = new PathSectorMap();
        const BenchFolder folder("tm_rules_bench_");
        const EnteredFolder inside(folder.Path());
        if (!folder.Made() || !inside.Entered() || !layout.WriteFile("sectors.mps"))
            std::fprintf(stderr, "the bench's path sectors were not written\n");
        else if (!level->pathSectors->Load(level->map, "sectors.mps"))
            std::fprintf(stderr, "the bench's path sectors did not load\n");
    }

    // Strategy n % 6 for the n-th being past the player's, with its points.
    void AssignStrategies()
    {
        for (int i = kPlayerCharacters; i < Level::kBeingSlots; ++i) {
            Being* being = level->GetBeing(i);
            if (being == nullptr)
                continue;
            const int strategy = i % kStrategyCount;
            const BeingFrame& f = session.frames[i];
            std::vector<BeingPoint> points;
            switch (strategy) {
            case 1: points = {{11, 0}, {f.x, f.y}}; break;
            case 2: points = {{f.x, f.y}, {f.x + 150, f.y}}; break;
            case 3: points = {{f.x + 300, f.y + 100}}; break;
            case 4: points = {{f.x, f.y}, {f.x + 200, f.y}, {f.x + 200, f.y + 150}}; break;
            default: break;
            }
            rules.SetBeingStrategy(1, i, strategy);
            DynArray<BeingPoint>& list = being->behaviour.patrol;
            list.count = 0;
            if (!points.empty() && list.Grow(uint32_t(points.size())))
                for (const BeingPoint& p : points)
                    list.data[list.count++] = p;
            if (strategy == 5) {
                being->partyLeader = 0;
                being->behaviour.patrolIndex = 0;
            }
            being->nextIdleSound = 0;
        }
    }
};

void FrameStep(benchmark::State& state)
{
    World world(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        world.session.gameTime += 16000;
        world.beingRules.now = world.session.gameTime / 1000;
        world.rules.Update();
    }
}
BENCHMARK(FrameStep)->Arg(25)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

void PerceptionPass(benchmark::State& state)
{
    World world(static_cast<int>(state.range(0)), state.range(2) != 0);
    UsePerceptionShortcuts(state.range(1) != 0);
    for (auto _ : state)
        world.rules.UpdatePerception(true);
    UsePerceptionShortcuts(true);
    // The pairs a pass must test in full (within sight range, or seen and
    // within twice the range): what a spatial index cannot leave out.
    int64_t candidates = 0;
    for (int j = 0; j < Level::kBeingSlots; ++j)
        for (int i = 0; world.level->GetBeing(j) != nullptr && i < Level::kBeingSlots; ++i) {
            if (i == j)
                continue;
            const uint32_t word = world.level->relations[j][i];
            const int64_t range = world.level->GetBeing(j)->attribs.VisRange * ((word & kRelationSeen) ? 2 : 1);
            candidates += world.level->GetBeing(i) != nullptr && int64_t(word & kRelationDistance) <= range;
        }
    state.counters["pairs_in_range"] = double(candidates);
}
BENCHMARK(PerceptionPass)
    ->ArgNames({"beings", "shortcuts", "spread"})
    ->ArgsProduct({{25, 50, 100, 200}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BeingStep(benchmark::State& state)
{
    World world(static_cast<int>(state.range(0)));
    world.AddPathSectors();
    world.AssignStrategies();
    using Clock = std::chrono::steady_clock;
    int64_t searches = 0, frames = 0;
    double searchSeconds = 0;
    std::vector<BeingPoint> before;
    for (auto _ : state) {
        world.session.gameTime += 16000;
        const int64_t now = world.session.gameTime / 1000;
        world.beingRules.now = now;
        world.rules.SetTime(now);
        world.rules.UpdatePerception(false);
        double stepSeconds = 0;
        for (int i = 0; i < Level::kBeingSlots; ++i) {
            Being* being = world.level->GetBeing(i);
            if (being == nullptr)
                continue;
            being->behaviour.actionSetThisFrame = 0;
            const DynArray<BeingPoint>& path = being->behaviour.path;
            before.assign(path.data, path.data + path.count);
            const int64_t failedBefore = being->behaviour.walk.failedTime;
            const Clock::time_point start = Clock::now();
            world.rules.StepBeing(1, i);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            // A search leaves a new path at its first waypoint, or a failed plan.
            bool searched = being->behaviour.walk.failedTime != failedBefore;
            if (!searched && path.count > 0 && being->behaviour.pathPosition == 1) {
                searched = path.count != before.size();
                for (uint32_t k = 0; !searched && k < path.count; ++k)
                    searched = path.data[k].x != before[k].x || path.data[k].y != before[k].y;
            }
            if (searched) {
                ++searches;
                searchSeconds += seconds;
            } else {
                stepSeconds += seconds;
            }
        }
        if (now - world.rules.secondTimer > 1000)
            world.rules.secondTimer = now;
        ++frames;
        state.SetIterationTime(stepSeconds);
    }
    state.counters["searches/frame"] = frames ? double(searches) / double(frames) : 0.0;
    state.counters["search_us/frame"] = frames ? searchSeconds * 1e6 / double(frames) : 0.0;
}
BENCHMARK(BeingStep)->Arg(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

void SightLine(benchmark::State& state)
{
    World world(200, true);
    const Map& map = *world.level->map;
    SightGrid grid;
    grid.Build(map, 0, 0, map.cols - 1, map.rows - 1);
    // Lines of sight within the beings' sight range (500), between random
    // points of the level: all, or only the blocked ones.
    std::vector<std::array<int, 4>> lines;
    const int width = int(map.cols * map.cellWidth), height = int(map.rows * map.cellHeight);
    while (lines.size() < 4096) {
        const int x1 = GameRand() * width / 32768, y1 = GameRand() * height / 32768;
        const int x2 = x1 + GameRand() % 1001 - 500, y2 = y1 + GameRand() % 501 - 250;
        if (x2 >= 0 && y2 >= 0 && x2 < width && y2 < height && (x2 - x1) * (x2 - x1) + 4 * (y2 - y1) * (y2 - y1) <= 250000 &&
            (state.range(1) == 0 || !IsSightLineClear(map, x1, y1, x2, y2, nullptr)))
            lines.push_back({x1, y1, x2, y2});
    }
    const SightGrid* used = state.range(0) != 0 ? &grid : nullptr;
    int64_t clear = 0;
    for (auto _ : state)
        for (const auto& l : lines)
            clear += IsSightLineClear(map, l[0], l[1], l[2], l[3], used);
    state.counters["clear"] = double(clear) / double(state.iterations() * int64_t(lines.size()));
    state.SetItemsProcessed(state.iterations() * int64_t(lines.size()));
}
BENCHMARK(SightLine)->ArgNames({"grid", "blocked"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

void SightGridBuild(benchmark::State& state)
{
    World world(200, true);
    const Map& map = *world.level->map;
    SightGrid grid;
    for (auto _ : state)
        grid.Build(map, 0, 0, map.cols - 1, map.rows - 1);
    state.counters["cells"] = double(map.cols * map.rows);
}
BENCHMARK(SightGridBuild)->Unit(benchmark::kMicrosecond);

} // namespace
