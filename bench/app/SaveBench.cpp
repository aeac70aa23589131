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
//        LD_PRELOAD=build/release/bench/slow_fsync.so build/release/bench/bench_app
//            --benchmark_filter=SaveFrames
//    The run says whether the slow disk is in place.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "platform/files/Files.h"
#include "tools/kit/demo/levels/DemoHillbrandt.h"
#include "rules/RulesEngine.h"
#include "ui/UI.h"
#include "world/beings/Being.h"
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
    double cpu = 0; // processor time of the four steps
    int runs = 0;
    double Sum() const { return start + menu + loadPage + choose; }
};

// One start of the demo game with the save folder, then its game menu, its
// Load page and a click on the newest save, each with the frame after it.
bool RunSaveList(int count, Steps& steps)
{
    setenv("XDG_DOCUMENTS_DIR", DocumentsWithSaves(count).c_str(), 1);
    const double cpu = ThreadSeconds();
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
    steps.cpu += ThreadSeconds() - cpu;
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
        state.counters[std::string(name) + "_cpu_s"] = s.cpu / n;
    };
    put("few", few);
    put("many", many);
    const double more = many.Sum() / std::max(many.runs, 1) - few.Sum() / std::max(few.runs, 1);
    const double moreCpu = many.cpu / std::max(many.runs, 1) - few.cpu / std::max(few.runs, 1);
    state.counters["more_s"] = more;
    state.counters["more_cpu_s"] = moreCpu;
    std::printf("Start, game menu, Load page and a chosen save: %.2f s with %d saves, %.2f s with %d (%.2f s more; "
                "%.2f s more of the game thread's processor time)\n",
                few.Sum() / std::max(few.runs, 1), kFew, many.Sum() / std::max(many.runs, 1), kMany, more, moreCpu);
}
BENCHMARK(BM_ManySaves)->Unit(benchmark::kSecond)->Iterations(3);

// The longest pass of the main loop by the wall clock, with its processor
// time. A villager who comes to talk is sent on his way after the pass (a
// conversation pauses the game and holds a journey back).
struct Longest {
    double wall = 0, cpu = 0;
    void Pass(Application* app)
    {
        const Clock::time_point t = Clock::now();
        const double c = ThreadSeconds();
        MainLoopPass(app);
        const double w = Since(t);
        if (w > wall) {
            wall = w;
            cpu = ThreadSeconds() - c;
        }
        benchgame::EndConversation(app);
    }
};

// A key stroke as the window system delivers it, each edge in its own pass.
void Key(Application* app, SDL_Scancode key, Longest& longest)
{
    for (const bool down : {true, false}) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = key;
        SDL_PushEvent(&e);
        longest.Pass(app);
    }
}

// The identity of the save's info file: it changes when a new save takes
// the save's place.
uint64_t SaveMark(Game* game, const char* npSave)
{
    struct stat status;
    const std::string path = ResolvePath((game->saveGamesFolder + npSave + "\\info.dat").c_str());
    return stat(path.c_str(), &status) == 0 ? uint64_t(status.st_ino) : 0;
}

// Passes until the named save is made, then until it is in its place on
// the disk, then 60 more; the time from the pass that made it to its place
// is added to *npOnDisk. False when it was not made or never got there.
bool PassesUntilSaved(Application* app, const char* npSave, uint64_t before, Longest& longest, double* npOnDisk)
{
    Game* game = app->game;
    const auto placed = [&] { return !game->IsSavePending(npSave) && SaveMark(game, npSave) != before; };
    int pass = 0;
    for (; pass < 500 && !game->IsSavePending(npSave) && !placed(); ++pass)
        longest.Pass(app);
    const Clock::time_point made = Clock::now();
    for (; pass < 20000 && !placed(); ++pass)
        longest.Pass(app);
    *npOnDisk += Since(made);
    for (int after = 0; after < 60; ++after)
        longest.Pass(app);
    return placed();
}

void BM_SaveFrames(benchmark::State& state)
{
    const void* slow = dlsym(RTLD_DEFAULT, "tm_slow_fsync_ms");
    auto* onGameThread = static_cast<volatile int*>(dlsym(RTLD_DEFAULT, "tm_slow_fsync_main_thread_calls"));
    std::printf("Slow disk (slow_fsync.so): %s\n",
                slow ? "in place" : "not in place: the figures are those of this machine's disk");
    setenv("XDG_DOCUMENTS_DIR", (DemoFolder() + "/documents").c_str(), 1);
    // The running game's level states lie in the session's memory-backed
    // runtime folder, as on a desktop (else in the cache folder on the disk).
    std::error_code ignored;
    const std::string runtime = "/dev/shm/tm_bench_runtime_" + std::to_string(getpid());
    if (std::filesystem::create_directories(runtime, ignored)) {
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ignored);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    Application* app = StartGame();
    Game* game = app->game;
    Level* village = game && game->IsInGame() ? game->GetLevel(game->GetLocalPlayerLevelIndex()) : nullptr;
    if (!village) {
        state.SkipWithError("the demo's start configuration did not start the game");
        StopGame();
        return;
    }
    Longest calm, quick, travel;
    for (int warm = 0; warm < 20; ++warm)
        calm.Pass(app);
    calm = Longest();
    double quickOnDisk = 0, travelOnDisk = 0;
    int quickSaves = 0, travelSaves = 0;
    for (int pass = 0; pass < 60; ++pass)
        calm.Pass(app);
    const int fsyncsBefore = onGameThread ? *onGameThread : 0;
    bool ok = true;
    for (auto _ : state) {
        // F6.
        uint64_t before = SaveMark(game, "quicksave");
        Key(app, SDL_SCANCODE_F6, quick);
        ok = ok && PassesUntilSaved(app, "quicksave", before, quick, &quickOnDisk);
        quickSaves += ok;
        // The journey to the hills and back, each with its autosave.
        for (const char* target : {demo::kHillbrandtName, "village"}) {
            const bool hills = target == demo::kHillbrandtName;
            before = SaveMark(game, "AutoSave-Level");
            ok = ok && game->RequestLevelChange(game->GetLocalPlayerLevelIndex(), game->GetLocalPlayerBeingIndex(),
                                                target, hills ? demo::kHillbrandtStartX : 640,
                                                hills ? demo::kHillbrandtStartY : 480, 0, game->localPlayerSlot, true,
                                                false, nullptr);
            ok = ok && PassesUntilSaved(app, "AutoSave-Level", before, travel, &travelOnDisk);
            travelSaves += ok;
        }
    }
    const int fsyncsOnGameThread = onGameThread ? *onGameThread - fsyncsBefore : -1;
    if (!ok)
        state.SkipWithError("a save was not made or did not reach its place");
    state.counters["fsyncs_on_game_thread"] = fsyncsOnGameThread;
    state.counters["calm_longest_ms"] = 1000 * calm.wall;
    state.counters["quicksave_longest_ms"] = 1000 * quick.wall;
    state.counters["quicksave_longest_cpu_ms"] = 1000 * quick.cpu;
    state.counters["quicksave_on_disk_ms"] = 1000 * quickOnDisk / std::max(quickSaves, 1);
    state.counters["travel_longest_ms"] = 1000 * travel.wall;
    state.counters["travel_longest_cpu_ms"] = 1000 * travel.cpu;
    state.counters["travel_save_on_disk_ms"] = 1000 * travelOnDisk / std::max(travelSaves, 1);
    std::printf("Longest frame: %.1f ms without a save; %.1f ms (%.1f ms of processor time) with F6, whose save "
                "reached the disk %.0f ms after it was made; %.1f ms (%.1f ms) on a journey, its autosave on the "
                "disk after %.0f ms\n",
                1000 * calm.wall, 1000 * quick.wall, 1000 * quick.cpu, 1000 * quickOnDisk / std::max(quickSaves, 1),
                1000 * travel.wall, 1000 * travel.cpu, 1000 * travelOnDisk / std::max(travelSaves, 1));
    std::printf("fsync calls on the game's thread during the saves: %d\n", fsyncsOnGameThread);
    StopGame();
    std::filesystem::remove_all(runtime, ignored);
}
BENCHMARK(BM_SaveFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
