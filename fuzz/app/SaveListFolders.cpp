// The save list beyond one "info.dat": a save root made from the input (any
// number of entries of any name and kind: save folders with or without an
// info file of any bytes, plain files, links to folders and files outside
// the root, an "info.dat" that is itself a folder or a link) is listed by the
// demo game's own Load and Save pages, every row's buttons set, a row chosen
// and deleted through the game's delete state. The list holds only real
// folders right under the root under names a save can have, each once; a
// delete removes only the chosen save, and nothing outside the root changes.
//
// Input: entries one after another, each a kind byte, a name length byte and
// the name's bytes (a '/' or a 0 byte becomes '_'), and for a save folder
// with an info file its length byte and bytes. The last byte, when left
// over, chooses the row deleted.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "app/game/Game.h"
#include "fuzz/DemoGame.h"
#include "fuzz/FuzzPaths.h"
#include "scene/trees/TileGfx.h"
#include "ui/pages/UIComponentManager.h"

namespace {

constexpr int kMaxEntries = 40;

struct Setup {
    fuzz::DemoGame& demo = fuzz::DemoGame::Get(fuzz::DemoGame::Start::kMenu);
    const std::string root = demo.root + "/saves/";
    const std::string outside = demo.root + "/outside/";
    Game* game = demo.game;

    Setup()
    {
        std::filesystem::create_directories(outside + "folder");
        WriteFile(outside + "folder/save.npk", "outside", 7);
        WriteFile(outside + "folder/info.dat", "outside", 7);
        WriteFile(outside + "file", "outside", 7);
        game->saveGamesFolder = root;
        // The pictures of the rows and of the controls page stay loaded:
        // every list the game builds would otherwise decode them again
        // (the list is built anew after each change, and the last row that
        // goes lets them go).
        for (const char* rows : {"graphics\\UI\\menu\\load_save_floatbox.gfx",
                                 "graphics\\UI\\menu\\options_controls_float.gfx"})
            if (TileGfx* tree = UIComponentManager::LoadTree(rows))
                pictures.emplace_back(tree);
    }
    std::vector<std::unique_ptr<TileGfx>> pictures;
    static Setup& Get()
    {
        static Setup setup;
        return setup;
    }
    static void WriteFile(const std::string& path, const void* npData, size_t size)
    {
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            if (size)
                std::fwrite(npData, 1, size, f);
            std::fclose(f);
        }
    }
    // What lies outside the root is as the set-up made it.
    bool OutsideUntouched() const
    {
        std::error_code e;
        return std::filesystem::file_size(outside + "folder/save.npk", e) == 7 &&
               std::filesystem::file_size(outside + "folder/info.dat", e) == 7 &&
               std::filesystem::file_size(outside + "file", e) == 7;
    }
};

// Reads the input's entries into the root; the names of the save folders made.
std::set<std::string> MakeRoot(const Setup& setup, const uint8_t*& data, size_t& size)
{
    std::set<std::string> folders;
    const auto take = [&](size_t n) {
        const uint8_t* at = data;
        data += n;
        size -= n;
        return at;
    };
    for (int entry = 0; entry < kMaxEntries && size >= 3; ++entry) {
        const uint8_t kind = *take(1) % 7;
        size_t length = *take(1);
        if (length == 0 || length > size)
            break;
        std::string name(reinterpret_cast<const char*>(take(length)), length);
        for (char& c : name)
            if (c == '/' || c == 0)
                c = '_';
        if (name == "." || name == "..")
            continue;
        const std::string path = setup.root + name;
        std::error_code e;
        if (std::filesystem::symlink_status(path, e).type() != std::filesystem::file_type::not_found)
            continue; // a name met before
        switch (kind) {
        case 0: { // a save folder with an info file
            size_t infoLength = size ? *take(1) : 0;
            if (infoLength > size)
                infoLength = size;
            std::filesystem::create_directory(path, e);
            Setup::WriteFile(path + "/info.dat", take(infoLength), infoLength);
            Setup::WriteFile(path + "/save.npk", "x", 1);
            folders.insert(name);
            break;
        }
        case 1: // a folder without an info file
            std::filesystem::create_directory(path, e);
            folders.insert(name);
            break;
        case 2: // a plain file
            Setup::WriteFile(path, "file", 4);
            break;
        case 3: // a link to a folder outside
            std::filesystem::create_directory_symlink(setup.outside + "folder", path, e);
            break;
        case 4: // a link to a file outside
            std::filesystem::create_symlink(setup.outside + "file", path, e);
            break;
        case 5: // a save folder whose "info.dat" is a folder
            std::filesystem::create_directories(path + "/info.dat", e);
            folders.insert(name);
            break;
        default: // a save folder whose "info.dat" is a link to a file outside
            std::filesystem::create_directory(path, e);
            std::filesystem::create_symlink(setup.outside + "file", path + "/info.dat", e);
            folders.insert(name);
            break;
        }
    }
    return folders;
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
    Game& game = *setup.game;
    std::error_code e;
    std::filesystem::remove_all(setup.root, e);
    std::filesystem::create_directories(setup.root, e);
    const std::set<std::string> folders = MakeRoot(setup, data, size);

    // Both pages of the menu over a running game show the list.
    game.state = Game::kGameMenu;
    game.RefreshSaveLoadMenu();
    std::set<std::string> listed;
    for (uint32_t i = 0; i < game.saveList.count; ++i) {
        const char* name = game.saveList.data[i].folderName;
        struct stat status;
        if (strnlen(name, sizeof game.saveList.data[i].folderName) == sizeof game.saveList.data[i].folderName ||
            !Game::IsValidSaveName(name) || !folders.count(name) || !listed.insert(name).second ||
            lstat((setup.root + name).c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            std::abort(); // only the root's own save folders, each once
        const size_t description = strnlen(game.saveList.data[i].description, sizeof game.saveList.data[i].description);
        if (description == sizeof game.saveList.data[i].description)
            std::abort();
    }
    // Every row chosen once, as a click on its button does.
    for (int32_t i = -1; i < int32_t(game.saveList.count); ++i) {
        game.selectedSave = i;
        game.UpdateSaveSlotButtons();
    }
    // The chosen row deleted, as the delete question's yes does.
    if (size > 0 && game.saveList.count > 0) {
        const uint32_t chosen = data[size - 1] % game.saveList.count;
        const std::string name = game.saveList.data[chosen].folderName;
        game.selectedSave = int32_t(chosen);
        game.SetState(Game::kDeleteSelected, false);
        setup.demo.Frame();
        for (const std::string& other : folders)
            if (other != name && !std::filesystem::exists(setup.root + other, e))
                std::abort(); // another save went
    }
    if (!setup.OutsideUntouched())
        std::abort();
    return 0;
}
