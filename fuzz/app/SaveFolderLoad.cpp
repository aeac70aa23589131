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

#include "app/Application.h"
#include "app/StartConfig.h"
#include "app/game/Game.h"
#include "foundation/Archive/LHFS.h"
#include "fuzz/FuzzSupport.h"
#include "platform/window/MessageBox.h"
#include "tools/kit/demo/DemoData.h"

namespace {

struct Setup {
    std::string root, saves, current;
    Game* game = nullptr;
    Setup()
    {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        SetMessageBoxAnswerForTesting(IDOK);
        root = fuzz::GameFolder::Path();
        saves = root + "/saves/";
        current = root + "/current/";
        std::filesystem::create_directories(saves + "f");
        std::filesystem::create_directories(current);
        // The settings the start-up reads and writes stay in the game folder.
        setenv("XDG_DOCUMENTS_DIR", (root + "/documents").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        std::string error;
        // Without the video archive the start-up plays no intro.
        if (!demo::WriteDemoData(root, &error) || !std::filesystem::remove(root + "/" + demo::kVideoArchive) ||
            !LHFS::Open("main.dat", 1)) {
            std::fprintf(stderr, "SaveFolderLoad: no demo data: %s\n", error.c_str());
            std::abort();
        }
        ReadStartConfig("");
        StartConfig::sound = false;
        static char instance = 0;
        app = new Application;
        theApplication = app;
        app->Init(reinterpret_cast<HINSTANCE>(&instance));
        game = app->game;
        game->saveGamesFolder = saves;
        game->currentGameFolder = current;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            if (!entry.is_directory())
                before.insert(entry.path().string());
    }
    ~Setup()
    {
        theApplication = nullptr;
        delete app;
    }
    std::set<std::string> before; // the files of the game folder after the start-up
    Application* app = nullptr;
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    FILE* f = std::fopen((setup.saves + "f/save.npk").c_str(), "wb");
    if (!f)
        return 0;
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    if (!written)
        return 0;
    setup.game->LoadGame("f");
    CheckFiles(setup);
    setup.game->EndGame();
    return 0;
}
