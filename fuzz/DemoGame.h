// The application started on the demo data in the fuzz process's game
// folder, for targets that drive the game's own code: made once per process
// and kept for every input.
//
// The demo data is copied from the folder TM_TEST_DEMO_DATA names (written
// once by the mkdemo tool: the test run and scripts/fuzz.sh do so) and only
// written here when that is not set, which takes far longer. The video
// archive is left out, so that the start-up plays no intro. The game runs on
// a scripted millisecond clock that only Frame moves on, so that a replay
// does the same whatever the machine's speed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/Application.h"
#include "app/StartConfig.h"
#include "app/WinMain.h"
#include "app/game/Game.h"
#include "foundation/Archive/LHFS.h"
#include "foundation/GameClock.h"
#include "fuzz/FuzzSupport.h"
#include "platform/threads/Time.h"
#include "platform/window/MessageBox.h"
#include "tools/kit/demo/DemoData.h"

namespace fuzz {

class DemoGame {
public:
    enum class Start {
        kMenu,    // the start-up without a game (the default start configuration)
        kNewGame, // the demo's start configuration: a new game in the demo level
    };

    // The process's game, started the first time; a process uses one kind.
    static DemoGame& Get(Start start)
    {
        static DemoGame game(start);
        return game;
    }

    // For a process that plays the new game: counts an input, and starts
    // the game anew every `inputsPerGame` inputs and whenever the inputs
    // before left no running game with the local player's being, so that
    // the inputs that follow still meet the demo level with its beings.
    void NextInput(int inputsPerGame)
    {
        if (++_inputs <= inputsPerGame && game->state == Game::kRunning && game->GetLocalPlayerBeingIndex() >= 0)
            return;
        _inputs = 1;
        if (!game->NewGame() || game->state != Game::kRunning) {
            std::fprintf(stderr, "fuzz: the demo game did not start again\n");
            std::abort();
        }
    }

    // One frame of the running game, ms later on the scripted clock.
    void Frame(int ms = 40)
    {
        nowMs += ms;
        app->Update();
    }

    std::string root; // the game folder, where the demo data lies
    Application* app = nullptr;
    Game* game = nullptr;

private:
    explicit DemoGame(Start start)
    {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        SetMessageBoxAnswerForTesting(IDOK);
        root = GameFolder::Path();
        // What the start-up reads and writes outside the data stays in the game folder.
        for (const char* name : {"XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
            const std::string folder = root + "/env/" + name;
            std::error_code ignored;
            std::filesystem::create_directories(folder, ignored);
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, ignored);
            setenv(name, folder.c_str(), 1);
        }
        std::string error;
        if (!PutDemoData(&error) || !LHFS::Open("main.dat", 1)) {
            std::fprintf(stderr, "fuzz: no demo data: %s\n", error.c_str());
            std::abort();
        }
        GameClock::ResetForTesting();
        SetMillisecondSourceForTesting([] { return nowMs; });
        GameClock::Start();
        startConfigAccepted = ReadStartConfig(start == Start::kNewGame ? demo::kStartConfigName : "");
        StartConfig::sound = false;
        static char instance = 0;
        app = new Application;
        theApplication = app;
        app->Init(reinterpret_cast<HINSTANCE>(&instance));
        game = app->game;
        if (!game || (start == Start::kNewGame && game->state != Game::kRunning)) {
            std::fprintf(stderr, "fuzz: the demo game did not start\n");
            std::abort();
        }
    }
    ~DemoGame()
    {
        theApplication = nullptr;
        delete app;
    }

    bool PutDemoData(std::string* error) const
    {
        const char* written = std::getenv("TM_TEST_DEMO_DATA");
        if (!written || !*written)
            return demo::WriteDemoData(root, error) && std::filesystem::remove(root + "/" + demo::kVideoArchive);
        std::error_code failed;
        for (const auto& entry : std::filesystem::directory_iterator(written, failed)) {
            if (entry.path().filename() == demo::kVideoArchive)
                continue;
            std::filesystem::copy(entry.path(), std::filesystem::path(root) / entry.path().filename(),
                                  std::filesystem::copy_options::recursive, failed);
            if (failed)
                break;
        }
        if (failed)
            *error = std::string("copying the demo data from ") + written + ": " + failed.message();
        return !failed;
    }

    int _inputs = 0;
    inline static uint64_t nowMs = 1000;
};

} // namespace fuzz
