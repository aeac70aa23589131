// The game's start-up and its main loop on the demo data, 1024 x 768 on the
// software device: from creating the application to the first presented
// frame, one pass of the main loop in the empty menu state, and frames of
// the demo level's new game with motion blur on and off. Runs without a
// display (SDL's dummy driver) unless SDL_VIDEODRIVER says otherwise.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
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
#include "foundation/Archive/LHFS.h"
#include "foundation/Report.h"
#include "platform/d3d8/D3D8.h"
#include "platform/window/Window.h"
#include "render/device/D3DFramework.h"
#include "render/device/D3DParams.h"
#include "scene/GfxIni.h"
#include "tools/kit/demo/DemoData.h"

namespace {

char g_instance;

// The demo data in a scratch folder, made once; the process works there.
const std::string& DemoFolder()
{
    static const std::string folder = [] {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        char pattern[] = "/tmp/tm_bench_app_XXXXXX";
        std::string path = mkdtemp(pattern) ? pattern : "";
        std::string error;
        if (path.empty() || !demo::WriteDemoData(path, &error) || chdir(path.c_str()) != 0)
            std::abort();
        setenv("XDG_DOCUMENTS_DIR", (path + "/documents").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (path + "/config").c_str(), 1);
        static char removeAtExit[sizeof pattern];
        std::memcpy(removeAtExit, pattern, sizeof pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return path;
    }();
    return folder;
}

// What WinMain does before its loop.
Application* StartGame()
{
    DemoFolder();
    ResetD3DSettings();
    ResetGfxSettingsForTesting();
    LHFS::Open("main.dat", 1);
    startConfigAccepted = ReadStartConfig("start.cfg");
    theApplication = new Application;
    theApplication->Init(reinterpret_cast<HINSTANCE>(&g_instance));
    return theApplication;
}

void StopGame()
{
    Application* app = theApplication;
    theApplication = nullptr;
    delete app;
    ErrorLog::CloseLogFile();
}

// One pass of the main loop in the single-player game type.
void MainLoopPass(Application* app)
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    app->Update();
    app->Render();
}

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
// rows), in interleaved rounds of a fixed number of frames.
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
    for (int warm = 0; warm < 10; ++warm)
        MainLoopPass(app);
    for (auto _ : state) {
        for (Way& way : ways) {
            g_D3DSettings.WantMotionBlur = way.blur;
            UseD3D8ShadedRows(way.rows);
            MainLoopPass(app); // the frame targets follow the setting
            const double start = ThreadSeconds();
            for (int i = 0; i < kFrames; ++i)
                MainLoopPass(app);
            way.seconds += ThreadSeconds() - start;
            way.frames += kFrames;
        }
    }
    UseD3D8ShadedRows(true);
    g_D3DSettings.WantMotionBlur = shippedBlur;
    auto ms = [](const Way& w) { return w.frames ? 1000.0 * w.seconds / w.frames : 0.0; };
    for (const Way& way : ways)
        state.counters[std::string(way.name) + "_ms"] = ms(way);
    state.counters["blur_ratio"] = ms(ways[1]) > 0 ? ms(ways[0]) / ms(ways[1]) : 0;
    state.counters["blur_ratio_pixelwise"] = ms(ways[3]) > 0 ? ms(ways[2]) / ms(ways[3]) : 0;
    std::printf("CPU per frame, demo level 1024 x 768: blur on %.2f ms (%.1f fps), blur off %.2f ms (%.1f fps), "
                "ratio %.2f; pixel by pixel: blur on %.2f ms, blur off %.2f ms, ratio %.2f\n",
                ms(ways[0]), 1000.0 / std::max(ms(ways[0]), 1e-9), ms(ways[1]), 1000.0 / std::max(ms(ways[1]), 1e-9),
                ms(ways[0]) / std::max(ms(ways[1]), 1e-9), ms(ways[2]), ms(ways[3]),
                ms(ways[2]) / std::max(ms(ways[3]), 1e-9));
    StopGame();
}
BENCHMARK(BM_DemoLevelFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
