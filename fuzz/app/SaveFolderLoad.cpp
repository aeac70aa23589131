// A whole saved game loaded over the running demo game, as the load page and
// the quick-load key load one: any save fails or loads without a read or
// write outside the buffers, within a bound on the processor time and the
// memory one load takes, and nothing is written anywhere but the
// current-game folder, whatever the archive's entries are named. A save the
// load refuses leaves the running game going: the load checks everything
// placing the save would fail on before it ends that game.
//
// The input describes the save's plain entries (tools/kit/app/
// SaveFolderInput.h): given whole, or as entries of the save the running new
// game writes at the start (the "base" save: its real level states, main
// record and character) with bytes written into them, padded, repeated under
// numbered or equal names and sharing their stored data. They are packed
// with the game's archive writer, so the fuzzer works on the entries rather
// than on the scrambled, compressed archive bytes.
#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/game/Game.h"
#include "app/game/saves/GameSaveFormat.h"
#include "fuzz/DemoGame.h"
#include "fuzz/FuzzPaths.h"
#include "fuzz/FuzzSupport.h"
#include "platform/files/Files.h"
#include "tools/kit/app/SaveFolderInput.h"
#include "tools/kit/foundation/ArchiveKit.h"
#include "world/level/Level.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SAVE_LOAD_HEAP_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SAVE_LOAD_HEAP_HOOKS 1
#endif
#ifdef SAVE_LOAD_HEAP_HOOKS
// The sanitizer allocator's hooks (declared here: not every compiler ships
// their header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*npMallocHook)(const volatile void*, size_t),
                                                         void (*npFreeHook)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

namespace {

constexpr int kInputsPerGame = 200;
// What one load may take: the processor time of reading the most a save may
// hold many times over, and the memory of holding it twice over beside the
// levels it loads.
constexpr double kMaxLoadSeconds = 30;
constexpr uint64_t kMaxLoadGrowth = 2 * savefile::kMaxLoadedBytes + (uint64_t(256) << 20);

// The heap's growth above its size when the load began (with the
// sanitizer's allocator; without it the process's peak resident size).
class HeapWatch {
public:
    HeapWatch()
    {
#ifdef SAVE_LOAD_HEAP_HOOKS
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
        (void)installed;
#endif
        s_live = s_peak = 0;
        s_on = true;
    }
    ~HeapWatch() { s_on = false; }
    static uint64_t Growth() { return uint64_t(s_peak.load()); }
    static bool Counted()
    {
#ifdef SAVE_LOAD_HEAP_HOOKS
        return true;
#else
        return false;
#endif
    }

private:
#ifdef SAVE_LOAD_HEAP_HOOKS
    static void OnMalloc(const volatile void*, size_t size)
    {
        if (!s_on)
            return;
        const int64_t now = s_live += int64_t(size);
        int64_t peak = s_peak.load();
        while (now > peak && !s_peak.compare_exchange_weak(peak, now)) {
        }
    }
    static void OnFree(const volatile void* p)
    {
        if (s_on)
            s_live -= int64_t(__sanitizer_get_allocated_size(p));
    }
#endif
    static inline std::atomic<bool> s_on{false};
    static inline std::atomic<int64_t> s_live{0}, s_peak{0};
};

uint64_t PeakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return uint64_t(usage.ru_maxrss) * 1024;
}

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Setup {
    fuzz::DemoGame& demo = fuzz::DemoGame::Get(fuzz::DemoGame::Start::kNewGame);
    const std::string root = demo.root;
    const std::string saves = root + "/saves/";
    Game* game = demo.game;
    std::vector<std::pair<std::string, std::string>> base; // the base save's entries
    std::set<std::string> before; // the files of the game folder after the set-up
    uint64_t residentAtStart = 0;

    Setup()
    {
        std::filesystem::create_directories(saves + "f");
        game->saveGamesFolder = saves;
        std::vector<kit::ArchiveListing> listing;
        if (!game->SaveGame("base") || !(game->FinishSaves(), kit::ListArchive(saves + "base/save.npk", &listing))) {
            std::fprintf(stderr, "SaveFolderLoad: the new game was not saved\n");
            std::abort();
        }
        for (const kit::ArchiveListing& e : listing) {
            std::string bytes;
            if (kit::ReadArchiveEntry(saves + "base/save.npk", e.path, &bytes))
                base.emplace_back(e.path, std::move(bytes));
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            if (!entry.is_directory())
                before.insert(entry.path().string());
        residentAtStart = PeakResidentBytes();
    }
    static Setup& Get()
    {
        static Setup setup;
        return setup;
    }
};

// Every file below the game folder must be the input, in the current-game
// folder, a file the game keeps in its own folder (the log) or one that was
// there before the first load (the demo data, the base save).
void CheckFiles(const Setup& setup)
{
    const std::string current = ResolvePath(setup.game->currentGameFolder.c_str());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(setup.root)) {
        if (entry.is_directory())
            continue;
        const std::string path = entry.path().string();
        const bool allowed = path == setup.saves + "f/save.npk" || path.rfind(current, 0) == 0 ||
                             entry.path().parent_path() == std::filesystem::path(setup.root) ||
                             setup.before.count(path) != 0;
        if (!allowed) {
            std::fprintf(stderr, "SaveFolderLoad: the load wrote %s\n", path.c_str());
            std::abort();
        }
    }
}

} // namespace

// The game starts before the first input, after the paths of the command
// line are made absolute: it changes the working folder.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::MakePathArgumentsAbsolute(argc, argv);
    Setup::Get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup& setup = Setup::Get();
    fuzz::DemoGame::NewGameInput(kInputsPerGame);
    const std::vector<kit::SaveEntry> entries = kit::ExpandSaveInput(kit::DecodeSaveInput(data, size), setup.base);
    std::error_code ignored;
    std::filesystem::remove_all(setup.saves + "f", ignored);
    std::filesystem::create_directories(setup.saves + "f", ignored);
    if (!kit::PackSaveEntries(setup.saves + "f/save.npk", entries))
        return 0;

    // The running game a refused load must leave alone.
    Game& game = *setup.game;
    const int levelSlot = game.GetLocalPlayerLevelIndex();
    const Level* level = game.GetLevel(levelSlot);
    const int being = game.GetLocalPlayerBeingIndex();
    const bool playing = game.state == Game::kRunning && level && level->GetBeing(being);

    double seconds = 0;
    uint64_t growth = 0;
    bool loaded = false;
    {
        HeapWatch watch;
        const double start = ThreadSeconds();
        loaded = game.LoadGame("f");
        seconds = ThreadSeconds() - start;
        growth = HeapWatch::Counted() ? HeapWatch::Growth() : 0;
    }
    if (!HeapWatch::Counted()) {
        const uint64_t resident = PeakResidentBytes();
        growth = resident > setup.residentAtStart ? resident - setup.residentAtStart : 0;
    }
    if (seconds > kMaxLoadSeconds || growth > kMaxLoadGrowth) {
        std::fprintf(stderr,
                     "SaveFolderLoad: one load took %.1f s of processor time (at most %.0f) and %llu MB more memory "
                     "(at most %llu)\n",
                     seconds, kMaxLoadSeconds, static_cast<unsigned long long>(growth >> 20),
                     static_cast<unsigned long long>(kMaxLoadGrowth >> 20));
        std::abort();
    }
    if (!loaded && playing &&
        (game.state != Game::kRunning || game.GetLocalPlayerLevelIndex() != levelSlot ||
         game.GetLevel(levelSlot) != level || game.GetLocalPlayerBeingIndex() != being || !level->GetBeing(being))) {
        std::fprintf(stderr, "SaveFolderLoad: a refused load ended the running game\n");
        std::abort();
    }
    CheckFiles(setup);
    return 0;
}
