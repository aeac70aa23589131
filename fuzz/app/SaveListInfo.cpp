// The save list's "info.dat" reader on arbitrary bytes: the list always
// holds the save once, with a terminated description that begins with a
// date and names the level only through its text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/Application.h"
#include "app/game/Game.h"
#include "foundation/LocalizedTexts.h"
#include "fuzz/FuzzPaths.h"
#include "fuzz/FuzzSupport.h"
#include "platform/window/MessageBox.h"
#include "tools/kit/foundation/TagTableWriter.h"

namespace {

struct Setup {
    std::string saves;
    Application* app = nullptr;
    Setup()
    {
        SetMessageBoxAnswerForTesting(IDOK);
        const std::string root = fuzz::GameFolder::Path();
        saves = root + "/saves/";
        std::filesystem::create_directories(saves + "s");
        app = new Application;
        theApplication = app;
        LocalizedTextsWriter texts;
        texts.Add(u"level_village", u"The Village");
        if (texts.Save("texts.txt"))
            app->texts->Load("texts.txt");
        app->game->saveGamesFolder = saves;
    }
    static Setup& Get()
    {
        static Setup setup;
        return setup;
    }
};

} // namespace

// The paths of the command line are made absolute before the set-up
// changes the working folder.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::MakePathArgumentsAbsolute(argc, argv);
    Setup::Get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup& setup = Setup::Get();
    if (!fuzz::WriteInputFile((setup.saves + "s/info.dat").c_str(), data, size))
        return 0;
    Game& game = *setup.app->game;
    game.ReadSaveList();
    if (game.saveList.count != 1 || std::strcmp(game.saveList.data[0].folderName, "s") != 0)
        std::abort(); // the save is listed whatever its info says
    const char* description = game.saveList.data[0].description;
    const size_t length = strnlen(description, sizeof game.saveList.data[0].description);
    if (length == sizeof game.saveList.data[0].description || length < 20)
        std::abort(); // "YYYY-MM-DD  hh:mm:ss" at least, and terminated
    const char* level = std::strchr(description, ',');
    if (level && std::strcmp(level, ", The Village") != 0)
        std::abort(); // only a known level's text follows the date
    return 0;
}
