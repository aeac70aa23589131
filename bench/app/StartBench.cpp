// The game's start-up and its main loop on the demo data, 1024 x 768 on the
// software device: from creating the application to the first presented
// frame, and one pass of the main loop in the empty menu state. Runs without
// a display (SDL's dummy driver) unless SDL_VIDEODRIVER says otherwise.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/Application.h"
#include "app/StartConfig.h"
#include "app/WinMain.h"
#include "foundation/Archive/LHFS.h"
#include "foundation/Report.h"
#include "platform/window/Window.h"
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

} // namespace
