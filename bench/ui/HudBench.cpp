// The interface's share of a frame: the demo level's new game at 1024 x 768
// on the software device, drawn through the game's renderer with the HUD,
// the open inventory (every cell of the shown bag holding a picture) and the
// cursor, against the same frame with the interface hidden. Runs without a
// display (SDL's dummy driver) unless SDL_VIDEODRIVER says otherwise.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/game/Game.h"
#include "bench/BenchClock.h"
#include "bench/app/BenchGame.h"
#include "scene/trees/TileGfx.h"
#include "ui/UI.h"

namespace {

// Shows or hides everything the interface draws over the level.
void ShowInterface(UI& ui, bool shown)
{
    for (const char* name : {"main_uic", "unislots_uic", "invbtns-left_uic"})
        if (TileGfx* panel = ui.GetMainPageRoot()->FindByName(name, false))
            shown ? panel->Show() : panel->Hide();
    ui.cursors.shown = shown;
}

void BM_DemoFrameWithInterface(benchmark::State& state)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    Application* app = benchgame::StartGame();
    UI* ui = app->game ? app->game->ui : nullptr;
    if (!ui || !app->game->IsInGame() || !ui->GetMainPageRoot()) {
        state.SkipWithError("the demo's start configuration did not start the game with its HUD");
        return;
    }
    // The inventory open, every cell of the shown bag page (the right half) filled.
    int filled = 0;
    for (int row = 0; row < 11; ++row)
        for (int column = 0; column < 8; ++column) {
            UIItemGfx* picture = ui->itemAreas.CreateItemGfx("Graphics\\Items\\weapons\\g_sword_short_k1.tga");
            const Rect cells{column, row, column, row};
            filled += picture && ui->PutItemIntoArea(picture, "bag1dt-right_uic", "#2_bag_ia", &cells);
        }
    ui->cursors.MoveTo(512, 384);
    constexpr int kFrames = 20;
    double seconds[2] = {}, frames[2] = {};
    for (int warm = 0; warm < 5; ++warm)
        benchgame::MainLoopPass(app);
    for (auto _ : state) {
        for (int way = 0; way < 2; ++way) {
            ShowInterface(*ui, way == 0);
            app->Render();
            const double start = ThreadSeconds();
            for (int i = 0; i < kFrames; ++i)
                app->Render();
            seconds[way] += ThreadSeconds() - start;
            frames[way] += kFrames;
        }
    }
    ShowInterface(*ui, true);
    const double with = 1000.0 * seconds[0] / std::max(frames[0], 1.0);
    const double without = 1000.0 * seconds[1] / std::max(frames[1], 1.0);
    state.counters["with_ui_ms"] = with;
    state.counters["without_ui_ms"] = without;
    state.counters["ui_share"] = without > 0 ? with / without - 1.0 : 0.0;
    state.counters["cells_filled"] = filled;
    std::printf("CPU per frame, demo level 1024 x 768: with the interface %.2f ms, without %.2f ms, "
                "the interface adds %.1f %% (%d bag cells filled)\n",
                with, without, without > 0 ? 100.0 * (with / without - 1.0) : 0.0, filled);
    benchgame::StopGame();
}
BENCHMARK(BM_DemoFrameWithInterface)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
