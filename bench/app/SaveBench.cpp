// Saves and the frame, on the demo game (1024 x 768 on the software device;
// see BenchGame.h for the display):
//
//  - BM_ManySaves: the start of the game, the game menu, the Load page and a
//    click on a save with 10 and with 3,000 save folders in the save root,
//    taking turns in one run; "more_s" is what 3,000 cost over 10 (wall
//    clock: the player waits for it).
//  - BM_SaveFrames: the longest frame of an F6 quick save and of a journey
//    to the hills (whose autosave writes a save) and how long each save took
//    to reach its place on the disk. Run it with the slow disk of
//    slow_fsync.so (built beside the benchmarks), whose fsync and fdatasync
//    take TM_SLOW_FSYNC_MS (500) ms longer:
//        LD_PRELOAD=build/release/bench/slow_fsync.so build/release/bench/bench_app \
//            --benchmark_filter=SaveFrames
//    The run says whether the slow disk is in place.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/Application.h"
#include "app/game/Game.h"
#include "app/game/saves/GameSaveFormat.h"
#include "bench/BenchClock.h"
#include "bench/app/BenchGame.h"
#include "tools/kit/demo/levels/DemoHillbrandt.h"
#include "ui/UI.h"
#include "world/level/Level.h"

namespace {

using benchgame::DemoFolder;
using benchgame::MainLoopPass;
using benchgame::StartGame;
using benchgame::StopGame;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A documents folder whose save root holds `count` save folders, each with
// an info.dat of its own time; made once.
std::string DocumentsWithSaves(int count)
{
    const std::string documents = DemoFolder() + "/documents-" + std::to_string(count);
    const std::string root = documents + "/Tarrowmere_SaveGames/";
    std::error_code ignored;
    if (std::filesystem::exists(root, ignored))
        return documents;
    std::filesystem::create_directories(root, ignored);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "save%04d", i);
        std::filesystem::create_directories(root + name, ignored);
        SYSTEMTIME time{};
        time.wYear = 2024;
        time.wMonth = WORD(1 + i % 12);
        time.wDay = WORD(1 + i % 28);
        time.wHour = WORD(i % 24);
        time.wMinute = WORD(i % 60);
        time.wSecond = WORD(i * 7 % 60);
        const std::vector<uint8_t> info = savefile::MakeInfo(time, "village");
        if (FILE* f = std::fopen((root + name + "/info.dat").c_str(), "wb")) {
            std::fwrite(info.data(), 1, info.size(), f);
            std::fclose(f);
        }
    }
    return documents;
}

struct Steps {
    double start = 0, menu = 0, loadPage = 0, choose = 0;
    int runs = 0;
    double Sum() const { return start + menu + loadPage + choose; }
};

// One start of the demo game with the save folder, then its game menu, its
// Load page and a click on the newest save, each with the frame after it.
bool RunSaveList(int count, Steps& steps)
{
    setenv("XDG_DOCUMENTS_DIR", DocumentsWithSaves(count).c_str(), 1);
    Clock::time_point t = Clock::now();
    Application* app = StartGame();
    Game* game = app->game;
    if (!game || !game->IsInGame()) {
        StopGame();
        return false;
    }
    MainLoopPass(app);
    steps.start += Since(t);

    t = Clock::now();
    const bool opened = game->OpenGameMenu();
    MainLoopPass(app);
    steps.menu += Since(t);

    t = Clock::now();
    game->ui->ActivateComponent("menu-loadgame_uic");
    MainLoopPass(app);
    steps.loadPage += Since(t);

    t = Clock::now();
    const bool listed = game->saveList.count == uint32_t(count);
    if (listed) {
        const std::string slot = std::string("load_") + game->saveList.data[0].folderName + "_menu-fb-loadsave_bt2";
        game->ui->SetButtonStateByName(slot.c_str(), "lock", kUIEventClick, true);
    }
    MainLoopPass(app);
    steps.choose += Since(t);
    const bool chosen = game->selectedSave == 0;
    ++steps.runs;
    StopGame();
    return opened && listed && chosen;
}

void BM_ManySaves(benchmark::State& state)
{
    DemoFolder();
    constexpr int kFew = 10, kMany = 3000;
    DocumentsWithSaves(kFew);
    DocumentsWithSaves(kMany);
    Steps few, many;
    for (auto _ : state) {
        if (!RunSaveList(kFew, few) || !RunSaveList(kMany, many)) {
            state.SkipWithError("the save list was not shown or a save could not be chosen");
            return;
        }
    }
    const auto put = [&](const char* name, const Steps& s) {
        const double n = std::max(s.runs, 1);
        state.counters[std::string(name) + "_start_s"] = s.start / n;
        state.counters[std::string(name) + "_menu_s"] = s.menu / n;
        state.counters[std::string(name) + "_load_page_s"] = s.loadPage / n;
        state.counters[std::string(name) + "_choose_s"] = s.choose / n;
    };
    put("few", few);
    put("many", many);
    const double more = many.Sum() / std::max(many.runs, 1) - few.Sum() / std::max(few.runs, 1);
    state.counters["more_s"] = more;
    std::printf("Start, game menu, Load page and a chosen save: %.2f s with %d saves, %.2f s with %d (%.2f s more)\n",
                few.Sum() / std::max(few.runs, 1), kFew, many.Sum() / std::max(many.runs, 1), kMany, more);
}
BENCHMARK(BM_ManySaves)->Unit(benchmark::kSecond)->Iterations(3);

// A key stroke as the window system delivers it, each edge in its own pass.
void Key(Application* app, SDL_Scancode key, double* npLongest)
{
    for (const bool down : {true, false}) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = key;
        SDL_PushEvent(&e);
        const Clock::time_point t = Clock::now();
        MainLoopPass(app);
        *npLongest = std::max(*npLongest, Since(t));
    }
}

// Passes until the save is in its place and `after` more; the longest pass
// and the time the save took are noted. False when it never got there.
bool PassesUntilSaved(Application* app, const char* npSave, Clock::time_point saved, double* npLongest,
                      double* npSaveSeconds)
{
    Game* game = app->game;
    bool done = false;
    for (int pass = 0; pass < 5000 && !done; ++pass) {
        const Clock::time_point t = Clock::now();
        MainLoopPass(app);
        *npLongest = std::max(*npLongest, Since(t));
        if (!game->IsSavePending(npSave)) {
            *npSaveSeconds = Since(saved);
            done = true;
        }
    }
    for (int pass = 0; pass < 60; ++pass) {
        const Clock::time_point t = Clock::now();
        MainLoopPass(app);
        *npLongest = std::max(*npLongest, Since(t));
    }
    return done;
}

void BM_SaveFrames(benchmark::State& state)
{
    const void* slow = dlsym(RTLD_DEFAULT, "tm_slow_fsync_ms");
    std::printf("Slow disk (slow_fsync.so): %s\n",
                slow ? "in place" : "not in place: the figures are those of this machine's disk");
    setenv("XDG_DOCUMENTS_DIR", (DemoFolder() + "/documents").c_str(), 1);
    Application* app = StartGame();
    Game* game = app->game;
    Level* village = game && game->IsInGame() ? game->GetLevel(game->GetLocalPlayerLevelIndex()) : nullptr;
    if (!village) {
        state.SkipWithError("the demo's start configuration did not start the game");
        StopGame();
        return;
    }
    for (int warm = 0; warm < 20; ++warm)
        MainLoopPass(app);
    double quickLongest = 0, quickSave = 0, travelLongest = 0, travelSave = 0, calm = 0;
    for (int pass = 0; pass < 60; ++pass) {
        const Clock::time_point t = Clock::now();
        MainLoopPass(app);
        calm = std::max(calm, Since(t));
    }
    bool ok = true;
    for (auto _ : state) {
        // F6.
        Clock::time_point saved = Clock::now();
        Key(app, SDL_SCANCODE_F6, &quickLongest);
        ok = ok && PassesUntilSaved(app, "quicksave", saved, &quickLongest, &quickSave);
        // The journey to the hills and back, each with its autosave.
        for (const char* target : {demo::kHillbrandtName, "village"}) {
            const bool hills = target == demo::kHillbrandtName;
            saved = Clock::now();
            ok = ok && game->RequestLevelChange(game->GetLocalPlayerLevelIndex(), game->GetLocalPlayerBeingIndex(),
                                                target, hills ? demo::kHillbrandtStartX : 640,
                                                hills ? demo::kHillbrandtStartY : 480, 0, game->localPlayerSlot, true,
                                                false, nullptr);
            ok = ok && PassesUntilSaved(app, "AutoSave-Level", saved, &travelLongest, &travelSave);
        }
    }
    if (!ok)
        state.SkipWithError("a save did not reach its place");
    state.counters["calm_longest_ms"] = 1000 * calm;
    state.counters["quicksave_longest_ms"] = 1000 * quickLongest;
    state.counters["quicksave_on_disk_ms"] = 1000 * quickSave;
    state.counters["travel_longest_ms"] = 1000 * travelLongest;
    state.counters["travel_save_on_disk_ms"] = 1000 * travelSave;
    std::printf("Longest frame: %.1f ms without a save, %.1f ms with F6 (on the disk after %.0f ms), %.1f ms on a "
                "journey (its autosave on the disk after %.0f ms)\n",
                1000 * calm, 1000 * quickLongest, 1000 * quickSave, 1000 * travelLongest, 1000 * travelSave);
    StopGame();
}
BENCHMARK(BM_SaveFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
