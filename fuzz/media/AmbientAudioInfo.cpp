// The ambient environments "Data\AmbientAudioInfo.txt" on arbitrary bytes,
// as a mod's loose file reaches the running demo game: the table is read
// again through the game's own reload (which copies each environment into
// the village's sound areas of its name), and the ambient driver then runs
// on what was read at several times of the day: every sound's daily window,
// fade, repeat period and range, volume and file name.
//
// The game is kept from input to input; its clock only moves on, by hours
// the input chooses.
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "app/game/Game.h"
#include "foundation/GameClock.h"
#include "fuzz/DemoGame.h"
#include "fuzz/FuzzSupport.h"
#include "media/Sound/AmbientAudioInfo.h"
#include "render/device/D3DFramework.h"

namespace {

constexpr int kInputsPerGame = 1000;
constexpr int kRuns = 4;
// The table is a text file of a few kilobytes; a mod's larger one reads the same way.
constexpr size_t kMaxInput = 1 << 20;

bool WriteTable(const uint8_t* data, size_t size)
{
    std::filesystem::create_directories("Data");
    return fuzz::WriteInputFile("Data/AmbientAudioInfo.txt", data, size);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::DemoGame::StartNewGame(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    fuzz::DemoGame& demo = fuzz::DemoGame::NewGameInput(kInputsPerGame);
    Game& game = *demo.game;
    if (!WriteTable(data, size))
        return 0;
    game.ReloadAmbientAudioInfo();
    // The driver runs only for an active window.
    g_DeviceReady = g_WindowActive = TRUE;
    for (int run = 0; run < kRuns; ++run) {
        // 1 to 24 hours on (one minute of the day is 2,500,000 units).
        const int hours = 1 + (size > size_t(run) ? data[size - 1 - size_t(run)] % 24 : run);
        const int64_t now = GameClock::GetTime() + int64_t(hours) * 60 * 2500000;
        GameClock::SetTime(now);
        if (game.IsPaused())
            game.pauseTime = now;
        game.ambientRefresh = 1;
        game.UpdateAmbience();
    }
    game.StopAmbientSounds(-1);
    return 0;
}
