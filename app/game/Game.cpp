// The game object: construction, start-up, the save and current-game folders
// and destruction.
#include "app/game/Game.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/Application.h"
#include "app/LoadingScreen.h"
#include "app/game/GameServices.h"
#include "app/game/GameWorld.h"
#include "app/game/saves/SaveCommits.h"
#include "app/game/saves/SaveRootLock.h"
#include "foundation/Settings/SettingsWriter.h"
#include "dialogue/journal/Journal.h"
#include "foundation/LocalizedTexts.h"
#include "foundation/Report.h"
#include "media/Sound/SoundManager.h"
#include "platform/files/Files.h"
#include "platform/files/ShellFolder.h"
#include "scene/animation/Animation.h"
#include "scene/level/LevelGfx.h"
#include "scene/sprites/Sprite.h"
#include "world/level/Level.h"
#include "world/level/LevelsInfo.h"

namespace {

constexpr const char* kSaveGamesFolderName = "Tarrowmere_SaveGames\\";
constexpr const char* kCurrentGameFolderName = "Tarrowmere_CurrentGame";
constexpr const char* kWorldMapFile = "Graphics\\map_pri.gfx";
constexpr DWORD kPathRoom = 1000;

// The sound categories of the audio options, in row order.
constexpr const char* kVolumeTexts[] = {"SoundVolume_Music",       "SoundVolume_Ambient",
                                        "SoundVolume_Player",      "SoundVolume_OtherChar",
                                        "SoundVolume_OtherAction", "SoundVolume_UI"};
constexpr int kAudioRows = 6;

// Loads a selection circle and centres each of its sprites on the point
// where the circle is drawn.
Animation* LoadCircle(const char* npPath)
{
    auto* circle = new Animation;
    circle->Load(npPath);
    for (int i = 0; i < circle->GetSpriteCount(); ++i) {
        Sprite* sprite = circle->GetSprite(i);
        Rect r;
        if (sprite && sprite->GetBoundingRect(r))
            sprite->Move(-int((int64_t(r.right) - r.left) / 2), -int((int64_t(r.bottom) - r.top) / 2));
    }
    circle->InvalidateBounds();
    return circle;
}

// The save root; `canSave` tells whether the running game can save at all
// (it has a private folder for its state), which its warning then says.
std::string MakeSaveGamesFolder(bool canSave)
{
    char path[kPathRoom + 1] = {};
    std::string folder;
    if (SHGetSpecialFolderPathA(nullptr, path, CSIDL_PERSONAL, TRUE, sizeof path)) {
        folder = path;
    } else {
        // The saves are not where the player looks for them: that is said on
        // the terminal and in the log, with why.
        std::string text = std::string("WARNING: There is no documents folder for saved games (") +
                           DocumentsFolderProblem() + "): ";
        const DWORD n = GetCurrentDirectoryA(kPathRoom, path);
        if (n == 0 || n > kPathRoom) {
            text += "the folder the game runs in cannot be found either, so games cannot be saved";
            ErrorLog::WriteLineAndSay(text.c_str());
            return "?";
        }
        folder = path;
        std::error_code failed;
        const std::filesystem::path here = std::filesystem::current_path(failed);
        const std::string saves = failed ? folder : (here / "Tarrowmere_SaveGames").string();
        text += canSave ? "games are saved in " + saves + ", in the folder the game runs in"
                        : "saved games are looked for in " + saves +
                              ", in the folder the game runs in; saving is off (the next line tells why)";
        ErrorLog::WriteLineAndSay(text.c_str());
    }
    if (folder.empty() || (folder.back() != '\\' && folder.back() != '/'))
        folder += '\\';
    folder += kSaveGamesFolderName;
    CreateDirectoryA(folder.c_str(), nullptr); // an existing folder is fine
    return folder;
}

} // namespace

// ---- GameShare --------------------------------------------------------------------------------

int16_t GameShare::GetAlignment()
{
    Game* game = theApplication ? theApplication->game : nullptr;
    if (!game)
        return 0;
    const int index = game->GetLocalPlayerCharacterIndex();
    Level* level = game->GetLevel(game->GetLocalPlayerLevelIndex());
    if (index < 0 || !level)
        return 0;
    return int16_t(std::clamp(game->World().GetAlignment(*level, index), -50, 50));
}

void GameShare::SetAlignment(int value)
{
    Game* game = theApplication ? theApplication->game : nullptr;
    if (!game)
        return;
    const int index = game->GetLocalPlayerCharacterIndex();
    Level* level = game->GetLevel(game->GetLocalPlayerLevelIndex());
    if (index < 0 || !level || game->World().GetAlignment(*level, index) == value)
        return;
    game->World().SetAlignment(*level, index, std::clamp(value, -50, 50));
}

// ---- the slider callback -----------------------------------------------------------------------

bool Game::ForwardSliderCallback::OnRiderPosChange(Ui::Slider* slider, float fraction)
{
    return game ? game->OnVolumeSliderChange(slider, fraction) : false;
}

// ---- construction -----------------------------------------------------------------------------

Game::Game()
    : saveList(1268), levelEvents(1), world(CreateDefaultGameWorld()), services(CreateDefaultGameServices()),
      saveRootLock(std::make_unique<SaveRootLock>())
{
    // The player slots, lists and strings are constructed with their start
    // values; every level slot is empty and no player is local.
    ui = new UI(std::make_unique<LoadingScreen>());
    noteBook = new NoteBook;
    noteBook->Load();
    questBook = new QuestBook;
    questBook->Load();
    levelsInfo = new LevelsInfo;
    levelsInfo->Load("Data\\LevelsInfo.txt");
    SetDifficulty(1);
}

Game::~Game()
{
    // A save made just before the game ends still goes to the disk.
    ReportUnannouncedSaves();
    // The markers leave the automap's page through this game's own interface:
    // the services may no longer reach it while the game is destroyed.
    if (ui)
        for (Movable* marker : levelMapMarkers)
            ui->automap.RemoveMarker(marker);
    ClearLevelMapMarkers();
    for (int slot = 0; slot < kLevelSlots; ++slot)
        UnloadLevel(slot, 0);
    for (uint8_t* record : levelEvents)
        delete[] record;
    levelEvents.Free();
    delete worldMapGfx;
    worldMapGfx = nullptr;
    delete ui;
    ui = nullptr;
    delete noteBook;
    noteBook = nullptr;
    delete questBook;
    questBook = nullptr;
    delete levelsInfo;
    levelsInfo = nullptr;
    delete friendCircle;
    delete enemyCircle;
    delete partyCircle;
    friendCircle = enemyCircle = partyCircle = nullptr;
    if (sliderCallback)
        sliderCallback->game = nullptr;
    sliderCallback = nullptr;
}

void Game::SetWorld(GameWorld* npWorld)
{
    if (npWorld)
        world.reset(npWorld);
}

void Game::SetServices(GameServices* npServices)
{
    if (npServices)
        services.reset(npServices);
}

Level* Game::GetLevel(int slot) const { return slot >= 0 && slot < kLevelSlots ? levels[slot] : nullptr; }

// ---- folders ----------------------------------------------------------------------------------

std::string Game::MakeCurrentGameFolder(PrivateFolderHold& hold)
{
    char path[kPathRoom + 1] = {};
    if (!hold.Take(kCurrentGameFolderName, path, sizeof path)) {
        // Saving is off for the whole run: the player is told at start, and
        // what to set.
        ErrorLog::WriteLineAndSay(("WARNING: Saving is off: there is no private folder for the running game's state "
                                   "(neither XDG_RUNTIME_DIR, XDG_CACHE_HOME nor HOME names a folder of yours, and " +
                                   TemporaryUserFolder() +
                                   " cannot be made or is not a folder of yours); set XDG_RUNTIME_DIR to a folder of "
                                   "yours to save games")
                                      .c_str());
        return "?";
    }
    return path;
}

// ---- Init -------------------------------------------------------------------------------------

bool Game::Init()
{
    // 1.
    displayModeChangeRequested = 0;
    Report("INFO: Game::Init()");

    // 2, 3. The folders.
    currentGameFolder = MakeCurrentGameFolder(currentGameHold);
    saveGamesFolder = MakeSaveGamesFolder(currentGameFolder != "?");
    RemoveLeftoverSaveFolders();
    if (currentGameFolder != "?")
        ClearCurrentGameFolder();

    // 4.
    InitUI();

    // 5. The world map.
    auto* map = new LevelGfx;
    if (!map->Load(kWorldMapFile)) {
        delete map;
        Report("Error loading map of the world: map_pri.gfx");
        return false;
    }
    worldMapGfx = map;

    // 6. The level of character creation: no spawning, graphics or map.
    LoadLevel("", kLoadNoSpawning | kLoadNoGraphics | kLoadNoMap, kCreationLevelSlot);

    // 7. The selection circles.
    friendCircle = LoadCircle("graphics\\select\\kruh_pritel.ani");
    enemyCircle = LoadCircle("graphics\\select\\kruh_nepritel.ani");
    partyCircle = LoadCircle("graphics\\select\\kruh_spolecnost.ani");

    // 8. The audio options: a row per sound category.
    ui->LoadMenuPage("menu-options-audio_uic");
    LocalizedTexts* texts = theApplication ? theApplication->texts : nullptr;
    for (int i = 0; i < kAudioRows; ++i) {
        char row[16];
        std::snprintf(row, sizeof row, "%02d", i);
        ui->OpenFloatBox("menu-options-audio_sb", "graphics\\UI\\menu\\options_audio_bar.gfx", row, 2, 3, 2, 1, 1);
        char name[64];
        std::snprintf(name, sizeof name, "%02d%s", i, "menu-fb-opt-slider-title_dw");
        if (DialogWindow* title = ui->FindDlgWnd(name)) {
            const char16_t* text = texts ? texts->Get(kVolumeTexts[i]) : nullptr;
            title->AddTextPart(text ? text : u"", 2, 2, 2, 2, nullptr, 1.0f, 1.0f, nullptr);
        }
        std::snprintf(name, sizeof name, "%02d%s", i, "opt-horiz-slider");
        if (Ui::Slider* slider = ui->FindSlider(name)) {
            if (!sliderCallback)
                sliderCallback = new ForwardSliderCallback(this);
            slider->SetCallback(sliderCallback.Get());
        }
    }

    // 9.
    UpdateAudioSliders();
    return true;
}
