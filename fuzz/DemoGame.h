// The application started on the demo data in the fuzz process's game
// folder, for targets that drive the game's own code: made once per process
// and kept for every input.
//
// The demo data is copied from the folder TM_TEST_DEMO_DATA names (written
// once by the mkdemo tool: the test run and scripts/fuzz.sh do so) and only
// written here when that is not set, which takes far longer. The video
// archive is left out, so that the start-up plays no intro. The game runs on
// a scripted millisecond clock that only Frame moves on, so that a replay
// does the same whatever the machine's speed. The layered characters of the
// beings made after the start combine their frames once for each list of
// layers (fuzz/LayeredBuilds.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/Application.h"
#include "app/Input.h"
#include "app/LoadingScreen.h"
#include "app/StartConfig.h"
#include "app/WinMain.h"
#include "app/game/Game.h"
#include "app/game/links/GameBeingSession.h"
#include "app/game/GameServices.h"
#include "app/game/GameWorld.h"
#include "foundation/Archive/LHFS.h"
#include "foundation/GameClock.h"
#include "fuzz/FuzzPaths.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/LayeredBuilds.h"
#include "net/NetworkSession.h"
#include "platform/threads/Time.h"
#include "platform/window/MessageBox.h"
#include "rules/PlayerSlot.h"
#include "tools/kit/demo/DemoData.h"
#include "world/level/Level.h"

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

    // For a process that plays the new game, from LLVMFuzzerInitialize: the
    // paths of the command line made absolute, then the game started before
    // the first input (it changes the working folder).
    static void StartNewGame(int* npArgc, char*** npArgv)
    {
        MakePathArgumentsAbsolute(npArgc, npArgv);
        Get(Start::kNewGame);
    }

    // The new game, readied for the next input (NextInput).
    static DemoGame& NewGameInput(int inputsPerGame)
    {
        DemoGame& demo = Get(Start::kNewGame);
        demo.NextInput(inputsPerGame);
        return demo;
    }

    // For a process that plays the new game: counts an input and readies
    // the game for it. A new game takes seconds, so the game is kept from
    // input to input and started anew only every `inputsPerGame` inputs and
    // whenever the inputs before left no running game in the new game's
    // level. What an input took from the new game and costs far less to
    // make again is put back instead (PutBack).
    void NextInput(int inputsPerGame)
    {
        RestMouse();
        if (++_inputs <= inputsPerGame && PutBack())
            return;
        _inputs = 1;
        // The new game starts with no player, as the first one did: players
        // that sessions added or left behind go first.
        for (int slot = 0; slot < Game::kPlayerSlots; ++slot)
            game->RemovePlayer(slot, 0, 0);
        if (!game->NewGame() || game->state != Game::kRunning) {
            std::fprintf(stderr, "fuzz: the demo game did not start again\n");
            std::abort();
        }
        NewGameStarted();
    }

    // The number of new games before the running one (0 for the first).
    int Generation() const { return _generation; }

    // Frames of the running game, each ms later on the scripted clock.
    void Frames(int count, int ms = 40)
    {
        for (int i = 0; i < count; ++i)
            Frame(ms);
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
        // The loading page is drawn by the loading code itself, with no
        // thread of its own beside it (as in a scripted run): a new game
        // loads in less time on a busy core, and no frame of the page falls
        // between two steps of the game.
        LoadingScreen::SetDrawnByCaller(true);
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
        if (app->beingLinks) {
            _builds = std::make_unique<LayeredBuilds>(*app->beingLinks->gfx);
            app->beingLinks->links.gfx = _builds.get();
        }
        if (!game || (start == Start::kNewGame && game->state != Game::kRunning)) {
            std::fprintf(stderr, "fuzz: the demo game did not start\n");
            std::abort();
        }
        NewGameStarted();
    }
    ~DemoGame()
    {
        if (_builds) {
            app->beingLinks->links.gfx = app->beingLinks->gfx.get();
            _builds->Clear();
        }
        theApplication = nullptr;
        delete app;
    }

    void NewGameStarted()
    {
        ++_generation;
        _playerSlot = game->localPlayerSlot;
        _levelSlot = game->GetLocalPlayerLevelIndex();
    }

    // True when the game runs in the new game's level with its local
    // player, with what a session's messages took away put back: the level
    // loaded again into its slot as the new game loaded it (a client's
    // session unloads it to load the level its server names), the player's
    // record as the new game made it where it was removed or moved
    // elsewhere, the player made the local one again where another was (a
    // client's session names its own), and a being for it made as the new
    // game makes one (in the player's slot, at the start configuration's
    // place).
    bool PutBack()
    {
        if (game->state != Game::kRunning || _levelSlot < 0 || _playerSlot < 0)
            return false;
        bool loaded = false;
        if (!game->GetLevel(_levelSlot)) {
            const int flags = StartConfig::spawn_beings == StartConfig::kSpawnNone ? Game::kLoadNoSpawning : 0;
            if (game->LoadLevel(StartConfig::level_name, flags, _levelSlot) != _levelSlot)
                return false;
            loaded = true;
        }
        if (loaded || !game->players[_playerSlot].active || game->players[_playerSlot].levelSlot != _levelSlot) {
            if (game->AddPlayer(_playerSlot) != _playerSlot)
                return false;
            game->players[_playerSlot].connectionState = NetworkSession::kPlaying;
            game->SetLocalPlayer(_playerSlot);
            game->SetCurrentLevel(_levelSlot);
        }
        game->SetLocalPlayer(_playerSlot);
        if (game->GetLocalPlayerBeingIndex() >= 0)
            return true;
        if (!StartConfig::player_chartype[0])
            return false;
        Level& level = *game->GetLevel(_levelSlot);
        const int being = game->World().AddBeing(level, StartConfig::player_chartype, true, _playerSlot, nullptr, 0);
        if (being < 0)
            return false;
        game->World().NameAfterVisibleName(level, being);
        game->Services().SetBeingPosition(_levelSlot, being, StartConfig::player_x, StartConfig::player_y, false,
                                          false);
        game->Services().ResolveBeingOverlaps(_levelSlot, being, false);
        return game->SetPlayerBeing(_playerSlot, being) && game->GetLocalPlayerBeingIndex() >= 0;
    }

    // The mouse rests where the game last hid a tooltip (as when a page
    // changed under a resting mouse), and the game looks for no tooltip
    // under it until it moves. Resting where no tooltip is found, the game
    // would search the page's objects by name for one in every frame: a
    // third of the time of a target whose inputs are mostly frames.
    void RestMouse()
    {
        if (game->tooltipWindow)
            game->UpdateTooltip(true);
        int mouse[2] = {game->lastMouseX, game->lastMouseY};
        if (app->input)
            app->input->GetCursorPos(mouse);
        game->tooltipX = mouse[0];
        game->tooltipY = mouse[1];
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

    std::unique_ptr<LayeredBuilds> _builds; // the factory of the beings made after the start
    int _inputs = 0;
    int _generation = -1;
    int _playerSlot = -1; // the new game's local player
    int _levelSlot = -1;  // and its level
    inline static uint64_t nowMs = 1000;
};

} // namespace fuzz
