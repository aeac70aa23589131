// The demo game for the application's benchmarks: the demo data written
// once into a scratch folder that the process works in, and the start and
// stop of the application as WinMain does them.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/Application.h"
#include "app/StartConfig.h"
#include "app/game/Game.h"
#include "app/WinMain.h"
#include "foundation/Archive/LHFS.h"
#include "foundation/Report.h"
#include "platform/window/Window.h"
#include "render/device/D3DParams.h"
#include "rules/RulesEngine.h"
#include "scene/GfxIni.h"
#include "tools/kit/demo/DemoData.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"

namespace benchgame {

inline char g_instance;

// The demo data in a scratch folder, made once; the process works there.
inline const std::string& DemoFolder()
{
    static const std::string folder = [] {
        const char* display = std::getenv("DISPLAY");
        setenv("SDL_VIDEODRIVER", display && *display ? "x11" : "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        if (std::strcmp(driver, "dummy") == 0)
            std::printf("No display: SDL's dummy driver, frames are drawn but not presented.\n");
        else
            std::printf("Video driver %s on display %s; SDL_FRAMEBUFFER_ACCELERATION=%s\n", driver,
                        display ? display : "(none)",
                        std::getenv("SDL_FRAMEBUFFER_ACCELERATION") ? std::getenv("SDL_FRAMEBUFFER_ACCELERATION")
                                                                    : "(unset)");
        char pattern[] = "/tmp/tm_bench_app_XXXXXX";
        std::string path = mkdtemp(pattern) ? pattern : "";
        std::string error;
        if (path.empty() || !demo::WriteDemoData(path, &error) || chdir(path.c_str()) != 0)
            std::abort();
        setenv("XDG_DOCUMENTS_DIR", (path + "/documents").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (path + "/config").c_str(), 1);
        static char removeAtExit[sizeof pattern];
        std::memcpy(removeAtExit, pattern, sizeof pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return path;
    }();
    return folder;
}

// What WinMain does before its loop.
inline Application* StartGame()
{
    DemoFolder();
    ResetD3DSettings();
    ResetGfxSettingsForTesting();
    LHFS::Open("main.dat", 1);
    startConfigAccepted = ReadStartConfig("start.cfg");
    theApplication = new Application;
    theApplication->Init(reinterpret_cast<HINSTANCE>(&g_instance));
    return theApplication;
}

inline void StopGame()
{
    Application* app = theApplication;
    theApplication = nullptr;
    delete app;
    ErrorLog::CloseLogFile();
}

// One pass of the main loop in the single-player game type.
inline void MainLoopPass(Application* app)
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    app->Update();
    app->Render();
}

// Sends a villager who came to talk on his way: a conversation pauses the
// game (and holds a journey back), where a benchmark wants the world to go on.
inline void EndConversation(Application* app)
{
    Game* game = app->game;
    const int levelSlot = game ? game->GetLocalPlayerLevelIndex() : -1;
    Level* level = game ? game->GetLevel(levelSlot) : nullptr;
    Being* player = level ? level->GetBeing(game->GetLocalPlayerBeingIndex()) : nullptr;
    if (player && player->behaviour.conversationPartner != -1)
        app->rules->EndConversation(levelSlot, game->localPlayerSlot, player->behaviour.conversationPartner);
}

} // namespace benchgame
