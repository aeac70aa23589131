// A client reading the largest item-change section a world state can carry,
// on the demo level's new game: 65,535 ground items put in one message, the
// next frame of the game, then a second message taking all of them away
// again, oldest first (BM_ReadItemChanges), or the game ended with them
// still there (BM_EndGameWithItems). Reported in milliseconds: "put_ms" and
// "remove_ms" for reading each message, "frame_ms" for the frame after the
// puts ("draw_ms" of it drawing the picture), "end_ms" for ending the game.
//   /0: the items lie in the map's far corner, out of the player's sight.
//   /1: they lie around the player's being, so the frame shows every one
//       (a picture each, and name labels as many as the game keeps) and
//       taking them away removes those.
//   BM_EndGameWithItems: as /1, but the game ends instead: the level's
//       scene goes with every picture in it, and the labels with it.
// BM_FramesWithItems: as /1, the frames after the first, drawn as the game
//       draws piles and as before, in turns (processor time).
// BM_ReadPolyAreas: 90,000 queued polygon-area updates (a world state of
// about 4 MB) read into the same level, of which the level keeps its bound
// (Map::kMaxReceivedPolyAreas), then the next frame.
// Run by hand; one iteration is the figure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/game/Game.h"
#include "app/game/links/GameWorldStateLinks.h"
#include "bench/BenchClock.h"
#include "bench/BenchRenderer.h"
#include "bench/app/BenchGame.h"
#include "chargfx/character/CharacterGfx.h"
#include "foundation/GameClock.h"
#include "net/NetworkMessage.h"
#include "net/state/WorldState.h"
#include "scene/level/LevelGfx.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"
#include "world/map/Map.h"

namespace {

constexpr int kItems = 65535;
constexpr int64_t kFirstId = 0x5000000000LL;

// One item-change section of `kItems` ground-item records: puts at (x, y)
// and the 20 x 20 pixels below it, or removals of the same ids.
std::vector<uint8_t> ItemChanges(bool put, const ItemRecord& item, int x, int y)
{
    MessageWriter m(6);
    m.I64(GameClock::gameTime).U8(8).U16(uint16_t(kItems));
    for (int i = 0; i < kItems; ++i) {
        m.U8(put ? 4 : 0).I64(kFirstId + i).I32(x + i % 20).I32(y + i / 20 % 20).I32(-1).I32(0).I32(0);
        m.I32(item.type).I32(item.count).I32(item.maximum).U8(item.flags);
        for (const ItemAttribute& a : item.attributes)
            m.U8(a.id).I32(a.value);
    }
    return m.bytes;
}

double ApplyMs(const std::vector<uint8_t>& message, int levelSlot)
{
    const auto start = std::chrono::steady_clock::now();
    MessageReader reader(message.data(), uint32_t(message.size()));
    reader.Start();
    int64_t newest = 0;
    worldstate::Apply(*GameWorldStateLinks(), reader, levelSlot, &newest);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One pass of the main loop (benchgame::MainLoopPass) in milliseconds; the
// part spent drawing is added to *npDrawMs.
double FrameMs(Application* app, double* npDrawMs)
{
    const auto start = std::chrono::steady_clock::now();
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    app->Update();
    const auto drawn = std::chrono::steady_clock::now();
    app->Render();
    const auto end = std::chrono::steady_clock::now();
    *npDrawMs += std::chrono::duration<double, std::milli>(end - drawn).count();
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// The demo's new game with the local player's being and a ground item to
// copy: the level, its slot and the being's centre. False, with the
// benchmark skipped and the game stopped, when it has none.
struct ItemGame {
    Application* app = nullptr;
    int levelSlot = -1;
    Level* level = nullptr;
    int x = 0, y = 0;
};

bool StartItemGame(benchmark::State& state, ItemGame* npDemo)
{
    Application* app = benchgame::StartGame();
    Game* game = app->game;
    const int levelSlot = game && game->IsInGame() ? game->GetLocalPlayerLevelIndex() : -1;
    Level* level = levelSlot >= 0 ? game->GetLevel(levelSlot) : nullptr;
    Being* player = level ? level->GetBeing(game->GetLocalPlayerBeingIndex()) : nullptr;
    if (!player || !player->gfx || level->groundItems.count == 0) {
        state.SkipWithError("the demo's new game has no player's being or no ground item");
        benchgame::StopGame();
        return false;
    }
    *npDemo = ItemGame{app, levelSlot, level};
    player->gfx->GetCentre(&npDemo->x, &npDemo->y);
    return true;
}

void BM_ReadItemChanges(benchmark::State& state)
{
    ItemGame demo;
    if (!StartItemGame(state, &demo))
        return;
    Application* app = demo.app;
    const int levelSlot = demo.levelSlot;
    Level* level = demo.level;
    int x = demo.x, y = demo.y;
    if (state.range(0) == 0 && level->map) {
        x = int(level->map->cols * level->map->cellWidth) - 60;
        y = int(level->map->rows * level->map->cellHeight) - 60;
    }
    const ItemRecord item = level->groundItems.data[0].item;
    const uint32_t before = level->groundItems.count;
    const std::vector<uint8_t> puts = ItemChanges(true, item, x - 10, y - 10);
    const std::vector<uint8_t> removals = ItemChanges(false, item, x - 10, y - 10);
    double put = 0, frame = 0, draw = 0, remove = 0;
    for (auto _ : state) {
        put += ApplyMs(puts, levelSlot);
        if (level->groundItems.count != before + kItems)
            state.SkipWithError("the items were not all put");
        frame += FrameMs(app, &draw);
        remove += ApplyMs(removals, levelSlot);
        if (level->groundItems.count != before)
            state.SkipWithError("the items were not all taken away");
    }
    const double n = double(state.iterations());
    state.counters["put_ms"] = put / n;
    state.counters["frame_ms"] = frame / n;
    state.counters["draw_ms"] = draw / n;
    state.counters["remove_ms"] = remove / n;
    std::printf("%d ground items %s: read in %.1f ms, the next frame %.1f ms (%.1f ms of it drawing), taken away "
                "in %.1f ms\n",
                kItems, state.range(0) == 0 ? "out of sight" : "around the player", put / n, frame / n, draw / n,
                remove / n);
    benchgame::StopGame();
}
BENCHMARK(BM_ReadItemChanges)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_EndGameWithItems(benchmark::State& state)
{
    ItemGame demo;
    if (!StartItemGame(state, &demo))
        return;
    const std::vector<uint8_t> puts =
        ItemChanges(true, demo.level->groundItems.data[0].item, demo.x - 10, demo.y - 10);
    double put = 0, frame = 0, draw = 0, end = 0;
    for (auto _ : state) {
        put += ApplyMs(puts, demo.levelSlot);
        frame += FrameMs(demo.app, &draw);
        const auto start = std::chrono::steady_clock::now();
        benchgame::StopGame();
        end += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["put_ms"] = put;
    state.counters["frame_ms"] = frame;
    state.counters["draw_ms"] = draw;
    state.counters["end_ms"] = end;
    std::printf("%d ground items around the player: read in %.1f ms, the next frame %.1f ms (%.1f ms of it "
                "drawing), the game ended in %.1f ms\n",
                kItems, put, frame, draw, end);
}
BENCHMARK(BM_EndGameWithItems)->Unit(benchmark::kMillisecond)->Iterations(1);

// Frames with the 65,535 items around the player's being (every one in
// view), after the frame that follows their message, drawn as the game
// draws piles and as before (every item in every segment of the view), in
// turns: milliseconds of processor time per main-loop pass with their
// spread ("frame_ms", min, median, max) and of it drawing ("draw_ms");
// "ratio" is the frame's over the frame drawn as before.
void BM_FramesWithItems(benchmark::State& state)
{
    ItemGame demo;
    if (!StartItemGame(state, &demo))
        return;
    const std::vector<uint8_t> puts =
        ItemChanges(true, demo.level->groundItems.data[0].item, demo.x - 10, demo.y - 10);
    ApplyMs(puts, demo.levelSlot);
    struct Way {
        bool piles;
        int frames;
        std::vector<double> ms, drawMs;
    } ways[2] = {{true, 10, {}, {}}, {false, 2, {}, {}}};
    for (int warm = 0; warm < 2; ++warm)
        benchgame::MainLoopPass(demo.app);
    TakeD3D8RasterCounts(g_pD3DDevice);
    int64_t rounds = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            Way& way = ways[(turn + rounds) % 2];
            LevelGfx::s_markPiles = way.piles;
            for (int i = 0; i < way.frames; ++i) {
                const double start = ThreadSeconds();
                demo.app->Update();
                const double drawn = ThreadSeconds();
                demo.app->Render();
                const double end = ThreadSeconds();
                way.ms.push_back(1000.0 * (end - start));
                way.drawMs.push_back(1000.0 * (end - drawn));
            }
        }
        ++rounds;
    }
    LevelGfx::s_markPiles = true;
    auto spread = [](std::vector<double> v, double* median, double* max) {
        std::sort(v.begin(), v.end());
        *median = v[v.size() / 2];
        *max = v.back();
        return v.front();
    };
    double median[2], max[2], min[2], drawMedian[2], drawMax[2];
    for (int w = 0; w < 2; ++w) {
        min[w] = spread(ways[w].ms, &median[w], &max[w]);
        spread(ways[w].drawMs, &drawMedian[w], &drawMax[w]);
    }
    state.counters["frame_ms"] = median[0];
    state.counters["frame_min_ms"] = min[0];
    state.counters["frame_max_ms"] = max[0];
    state.counters["draw_ms"] = drawMedian[0];
    state.counters["before_ms"] = median[1];
    state.counters["ratio"] = median[0] / median[1];
    std::printf("%d ground items around the player, processor time a frame: %.1f ms (min %.1f, median %.1f, max "
                "%.1f; drawing %.1f); as before %.1f ms (min %.1f, max %.1f; drawing %.1f); ratio %.3f\n",
                kItems, median[0], min[0], median[0], max[0], drawMedian[0], median[1], min[1], max[1],
                drawMedian[1], median[0] / median[1]);
    benchgame::StopGame();
}
BENCHMARK(BM_FramesWithItems)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr int kPolyAreas = 90000;

void BM_ReadPolyAreas(benchmark::State& state)
{
    Application* app = benchgame::StartGame();
    Game* game = app->game;
    const int levelSlot = game && game->IsInGame() ? game->GetLocalPlayerLevelIndex() : -1;
    Level* level = levelSlot >= 0 ? game->GetLevel(levelSlot) : nullptr;
    if (!level || !level->map) {
        state.SkipWithError("the demo's new game has no level");
        benchgame::StopGame();
        return;
    }
    // Queued updates of kind 0 (a polygon area), subkind 2: a 40-byte head
    // without points, trap -1, in the map's far corner.
    const int x = int(level->map->cols * level->map->cellWidth) - 60;
    const int y = int(level->map->rows * level->map->cellHeight) - 60;
    MessageWriter m(6);
    m.I64(GameClock::gameTime);
    for (int i = 0; i < kPolyAreas; ++i)
        m.U8(uint8_t(worldstate::kQueuedUpdate)).U8(0).U8(2).I32(40).I32(i + 1).I32(0).I32(-1).I32(x).I32(y)
            .I32(x).I32(y).I32(x).I32(y).I32(0);
    const uint32_t before = level->map->polyAreas.count;
    double put = 0, frame = 0, draw = 0;
    for (auto _ : state) {
        put += ApplyMs(m.bytes, levelSlot);
        if (level->map->polyAreas.count != before + std::min<uint32_t>(kPolyAreas, Map::kMaxReceivedPolyAreas))
            state.SkipWithError("the areas were not added up to the bound");
        frame += FrameMs(app, &draw);
    }
    state.counters["put_ms"] = put;
    state.counters["frame_ms"] = frame;
    std::printf("%d polygon areas (%.2f MB): read in %.1f ms, the next frame %.1f ms (%.1f ms of it drawing)\n",
                kPolyAreas, double(m.bytes.size()) / 1e6, put, frame, draw);
    benchgame::StopGame();
}
BENCHMARK(BM_ReadPolyAreas)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
