// The game's start-up and its main loop on the demo data, 1024 x 768 on the
// software device: from creating the application to the first presented
// frame, one pass of the main loop in the empty menu state, frames of the
// demo level's new game with motion blur on and off (drawing and presenting
// apart), and the frame of a crowd of beings in view. With a display
// (DISPLAY set, as under Xvfb) the window is a real one on SDL's x11 driver,
// so that presenting is in the figures; without one SDL's dummy driver runs
// and nothing is presented, which the run says. SDL_VIDEODRIVER chooses
// otherwise.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/Application.h"
#include "app/StartConfig.h"
#include "app/WinMain.h"
#include "app/game/Game.h"
#include "bench/BenchClock.h"
#include "bench/app/BenchGame.h"
#include "bench/BenchRenderer.h"
#include "foundation/Archive/LHFS.h"
#include "foundation/Report.h"
#include "platform/d3d8/D3D8.h"
#include "platform/window/Window.h"
#include "render/device/D3DFramework.h"
#include "render/device/D3DParams.h"
#include "scene/GfxIni.h"
#include "tools/kit/demo/DemoData.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"
#include "world/map/Map.h"

namespace {

using benchgame::DemoFolder;
using benchgame::MainLoopPass;
using benchgame::StartGame;
using benchgame::StopGame;

void BM_StartToFirstFrame(benchmark::State& state)
{
    DemoFolder(); // the demo data is written before the timing starts
    for (auto _ : state) {
        Application* app = StartGame();
        MainLoopPass(app);
        state.PauseTiming();
        StopGame();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartToFirstFrame)->Unit(benchmark::kMillisecond);

void BM_MainLoopPassInTheMenu(benchmark::State& state)
{
    Application* app = StartGame();
    for (auto _ : state)
        MainLoopPass(app);
    StopGame();
}
BENCHMARK(BM_MainLoopPassInTheMenu)->Unit(benchmark::kMicrosecond);

// Processor time per frame of the real main loop in the demo level's new
// game (the start configuration's), with the shipped settings: motion blur
// on and off, each with the shaded rows of the full-screen passes and with
// those passes drawn pixel by pixel through the pipeline (as before the
// rows), in interleaved rounds of a fixed number of frames. After each
// round the same number of frames is presented alone (the back buffer into
// the window): "present_ms"; "draw_ms" is the pass less that.
void BM_DemoLevelFrame(benchmark::State& state)
{
    Application* app = StartGame();
    if (!app->game || !app->game->IsInGame()) {
        state.SkipWithError("the demo's start configuration did not start the game");
        StopGame();
        return;
    }
    const bool shippedBlur = g_D3DSettings.WantMotionBlur;
    constexpr int kFrames = 20;
    struct Way {
        const char* name;
        bool blur, rows;
        double seconds = 0;
        int frames = 0;
    };
    Way ways[] = {{"blur_on", true, true}, {"blur_off", false, true}, {"blur_on_pixelwise", true, false},
                  {"blur_off_pixelwise", false, false}};
    double presentSeconds = 0, wallSeconds = 0;
    int presents = 0, wallFrames = 0;
    for (int warm = 0; warm < 10; ++warm)
        MainLoopPass(app);
    for (auto _ : state) {
        for (Way& way : ways) {
            g_D3DSettings.WantMotionBlur = way.blur;
            UseD3D8ShadedRows(way.rows);
            MainLoopPass(app); // the frame targets follow the setting
            const auto wall = std::chrono::steady_clock::now();
            const double start = ThreadSeconds();
            for (int i = 0; i < kFrames; ++i)
                MainLoopPass(app);
            way.seconds += ThreadSeconds() - start;
            way.frames += kFrames;
            if (way.blur == shippedBlur && way.rows) {
                wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
                wallFrames += kFrames;
            }
            const double presentStart = ThreadSeconds();
            for (int i = 0; i < kFrames; ++i)
                PresentBackBuffer();
            presentSeconds += ThreadSeconds() - presentStart;
            presents += kFrames;
        }
    }
    UseD3D8ShadedRows(true);
    g_D3DSettings.WantMotionBlur = shippedBlur;
    auto ms = [](const Way& w) { return w.frames ? 1000.0 * w.seconds / w.frames : 0.0; };
    for (const Way& way : ways)
        state.counters[std::string(way.name) + "_ms"] = ms(way);
    state.counters["blur_ratio"] = ms(ways[1]) > 0 ? ms(ways[0]) / ms(ways[1]) : 0;
    state.counters["blur_ratio_pixelwise"] = ms(ways[3]) > 0 ? ms(ways[2]) / ms(ways[3]) : 0;
    const double presentMs = presents ? 1000.0 * presentSeconds / presents : 0.0;
    const double shippedMs = ms(ways[shippedBlur ? 0 : 1]);
    const double drawMs = shippedMs - presentMs;
    const double wallMs = wallFrames ? 1000.0 * wallSeconds / wallFrames : 0.0;
    state.counters["present_ms"] = presentMs;
    state.counters["draw_ms"] = drawMs;
    state.counters["present_share_of_draw"] = drawMs > 0 ? presentMs / drawMs : 0;
    state.counters["wall_ms"] = wallMs;
    std::printf("CPU per frame, demo level 1024 x 768: blur on %.2f ms (%.1f fps), blur off %.2f ms (%.1f fps), "
                "ratio %.2f; pixel by pixel: blur on %.2f ms, blur off %.2f ms, ratio %.2f\n",
                ms(ways[0]), 1000.0 / std::max(ms(ways[0]), 1e-9), ms(ways[1]), 1000.0 / std::max(ms(ways[1]), 1e-9),
                ms(ways[0]) / std::max(ms(ways[1]), 1e-9), ms(ways[2]), ms(ways[3]),
                ms(ways[2]) / std::max(ms(ways[3]), 1e-9));
    std::printf("Shipped settings (blur %s): %.2f ms a frame of processor time, of which drawing %.2f ms and "
                "presenting %.2f ms (%.2f of the drawing); %.2f ms a frame by the wall clock\n",
                shippedBlur ? "on" : "off", shippedMs, drawMs, presentMs, drawMs > 0 ? presentMs / drawMs : 0.0,
                wallMs);
    StopGame();
}
BENCHMARK(BM_DemoLevelFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

// The beings whose graphics' centre lies in the level's view.
int BeingsInView(Level& level)
{
    if (!level.scene)
        return 0;
    const Rect& view = level.scene->viewRect;
    int n = 0;
    for (Being* being : level.beings) {
        if (!being || !being->gfx)
            continue;
        int x = 0, y = 0;
        being->gfx->GetCentre(&x, &y);
        n += view.Contains(x, y);
    }
    return n;
}

// Frames of a crowd: the demo level's new game with beings of the map's own
// spawn records added around the player's character until the argument's
// number stand in view (each with the light the demo's beings carry), then
// frames drawn without the world's update (processor time of
// Application::Render, presenting included where there is a display).
void BM_DemoCrowd(benchmark::State& state)
{
    const int wanted = int(state.range(0));
    Application* app = StartGame();
    Game* game = app->game;
    Level* level = game && game->IsInGame() ? game->GetLevel(game->GetLocalPlayerLevelIndex()) : nullptr;
    Being* player = level ? level->GetBeing(game->GetLocalPlayerBeingIndex()) : nullptr;
    if (!level || !level->map || level->map->spawns.count == 0 || !player || !player->gfx) {
        state.SkipWithError("the demo's start configuration did not start the game in a level with spawns");
        StopGame();
        return;
    }
    for (int warm = 0; warm < 3; ++warm)
        MainLoopPass(app);
    int px = 0, py = 0;
    player->gfx->GetCentre(&px, &py);
    // Places on a spiral around the player, 40 pixels apart.
    for (int k = 1; BeingsInView(*level) < wanted && k < 2000; ++k) {
        const double angle = 0.6 * std::sqrt(double(k)) * 6.2832, radius = 22.0 * std::sqrt(double(k));
        const int x = px + int(radius * std::cos(angle) * 1.4), y = py + int(radius * std::sin(angle));
        level->SpawnBeing(k % int(level->map->spawns.count), x, y);
    }
    MainLoopPass(app);
    const int inView = BeingsInView(*level);
    double seconds = 0;
    int frames = 0;
    TakeD3D8RasterCounts(g_pD3DDevice);
    for (auto _ : state) {
        const double start = ThreadSeconds();
        for (int i = 0; i < 10; ++i)
            app->Render();
        seconds += ThreadSeconds() - start;
        frames += 10;
    }
    state.SetLabel(RasterPathLabel(g_pD3DDevice, double(frames)));
    state.counters["beings_in_view"] = inView;
    state.counters["frame_ms"] = frames ? 1000.0 * seconds / frames : 0.0;
    std::printf("Crowd: %d beings in view, %.2f ms of processor time a frame drawn\n", inView,
                frames ? 1000.0 * seconds / frames : 0.0);
    StopGame();
}
BENCHMARK(BM_DemoCrowd)->Arg(6)->Arg(56)->Arg(106)->Arg(201)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
