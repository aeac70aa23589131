// A whole saved game loaded into a game: any "save.npk" fails or loads
// without a read or write outside the buffers, and nothing is written
// anywhere but the current-game folder, whatever the archive's entries are
// named.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/game/Game.h"
#include "fuzz/FuzzSupport.h"
#include "platform/window/MessageBox.h"

namespace {

struct Setup {
    std::string root, saves, current;
    Game* game = nullptr;
    Setup()
    {
        SetMessageBoxAnswerForTesting(IDOK);
        root = fuzz::GameFolder::Path();
        saves = root + "/saves/";
        current = root + "/current/";
        std::filesystem::create_directories(saves + "f");
        std::filesystem::create_directories(current);
        game = new Game;
        game->saveGamesFolder = saves;
        game->currentGameFolder = current;
    }
};

// Every file below the game folder must be the input, in the current-game
// folder, or a file the game keeps in its own folder (the log).
void CheckFiles(const Setup& setup)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(setup.root)) {
        if (entry.is_directory())
            continue;
        const std::string path = entry.path().string();
        const bool allowed = path == setup.saves + "f/save.npk" || path.rfind(setup.current, 0) == 0 ||
                             entry.path().parent_path() == std::filesystem::path(setup.root);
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
