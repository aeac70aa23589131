// A whole saved game loaded into a running game: any "save.npk" fails or
// loads without a read or write outside the buffers, and nothing is written
// anywhere but the current-game folder, whatever the archive's entries are
// named. The game runs on the demo data, so the levels a save names load and
// the level states and being blobs inside it are read.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "app/game/Game.h"
#include "fuzz/DemoGame.h"
#include "fuzz/FuzzPaths.h"
#include "fuzz/FuzzSupport.h"

namespace {

struct Setup {
    fuzz::DemoGame& demo = fuzz::DemoGame::Get(fuzz::DemoGame::Start::kMenu);
    const std::string root = demo.root;
    const std::string saves = root + "/saves/";
    const std::string current = root + "/current/";
    Game* game = demo.game;
    std::set<std::string> before; // the files of the game folder after the start-up

    Setup()
    {
        std::filesystem::create_directories(saves + "f");
        std::filesystem::create_directories(current);
        game->saveGamesFolder = saves;
        game->currentGameFolder = current;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            if (!entry.is_directory())
                before.insert(entry.path().string());
    }
    static Setup& Get()
    {
        static Setup setup;
        return setup;
    }
};

// Every file below the game folder must be the input, in the current-game
// folder, a file the game keeps in its own folder (the log) or one that was
// there before the first load (the demo data).
void CheckFiles(const Setup& setup)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(setup.root)) {
        if (entry.is_directory())
            continue;
        const std::string path = entry.path().string();
        const bool allowed = path == setup.saves + "f/save.npk" || path.rfind(setup.current, 0) == 0 ||
                             entry.path().parent_path() == std::filesystem::path(setup.root) ||
                             setup.before.count(path) != 0;
        if (!allowed)
            std::abort();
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
    if (!fuzz::WriteInputFile((setup.saves + "f/save.npk").c_str(), data, size))
        return 0;
    setup.game->LoadGame("f");
    CheckFiles(setup);
    setup.game->EndGame();
    return 0;
}
