// One pass of the game: the update and render of every state, the HUD bars
// and the video and audio options pages.
#include <cstdio>
#include <string>

#include "app/Application.h"
#include "app/Input.h"
#include "app/game/Game.h"
#include "app/game/GameWorld.h"
#include "foundation/Archive/LHFS.h"
#include "media/Sound/SoundManager.h"
#include "net/NetworkSession.h"
#include "render/device/D3DFramework.h"
#include "render/device/SpriteDraw.h"
#include "rules/RulesEngine.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "ui/UI.h"
#include "world/beings/Being.h"
#include "world/chartypes/CharTypeTable.h"
#include "world/level/Level.h"

namespace {

constexpr DWORD kTrapOutline = 0xFFFF0000u;
constexpr DWORD kHoveredTrapOutline = 0xFFC80064u;
constexpr uint32_t kTrapDetectedMask = 0xC0000000u;
constexpr uint32_t kTrapDetected = 0x40000000u;
constexpr int32_t kTrapAreaHandle = 3 << 28;

// The category volumes ResetVolumes restores (categories 0 to 6).
constexpr float kDefaultVolumes[] = {0.5f, 0.78f, 0.85f, 0.72f, 0.65f, 1.0f, 0.78f};

RulesEngine* Rules() { return theApplication ? theApplication->rules : nullptr; }

NetworkSession* ActiveSession()
{
    NetworkSession* session = theApplication ? theApplication->network : nullptr;
    return session && session->running ? session : nullptr;
}

// The current device of the current adapter; null before a device exists.
DeviceEntry* CurrentDevice()
{
    if (g_NumAdapters == 0 || g_CurrentAdapter >= g_NumAdapters)
        return nullptr;
    AdapterEntry& adapter = g_Adapters[g_CurrentAdapter];
    if (adapter.deviceCount == 0 || adapter.currentDevice >= adapter.deviceCount)
        return nullptr;
    return &adapter.devices[adapter.currentDevice];
}

// A percentage of a value against its maximum; a maximum of 0 counts as 1.
float Percent(int value, int maximum) { return float(value) * 100.0f / float(maximum == 0 ? 1 : maximum); }

} // namespace

bool Game::IsInGame()
{
    if (state != kRunning || localPlayerSlot < 0 || localPlayerSlot >= kPlayerSlots)
        return false;
    const PlayerSlot& local = players[localPlayerSlot];
    return GetLevel(local.levelSlot) && local.beingIndex != -1 && !IsLevelChangeReady();
}

// ---- Update ------------------------------------------------------------------------------------

bool Game::Update()
{
    // 1. A display mode chosen in the video options.
    if (displayModeChangeRequested) {
        displayModeChangeRequested = 0;
        ApplyChosenDisplayMode();
    }

    // Files may have come or gone since the last frame.
    groundPictureFiles.clear();
    AnnounceSaves();

    // 2.
    LHFS::PollBatchReads();

    // 3. The view of the local player's level.
    if (Level* level = GetLevel(GetLocalPlayerLevelIndex()); level && level->scene)
        SetViewRect(level->scene->viewRect);

    // 4. One-shot states.
    switch (state) {
    case kIntro:
        PlayVideo("movie01.wmv");
        if (!NewGame())
            EndGame();
        ui->loadingScreen->Stop();
        ShowStateUI();
        break;
    case kLoadSelected:
        if (selectedSave < 0 || uint32_t(selectedSave) >= saveList.count ||
            !LoadGame(saveList.data[selectedSave].folderName)) {
            // A refused save leaves a running game running: back to the
            // menu over it.
            SetState(GetLocalPlayerLevelIndex() >= 0 ? kGameMenu : kMainMenu, false);
            ShowStateUI();
        }
        break;
    case kSaveSelected: {
        std::string name;
        if (selectedSave == -1)
            name = saveName;
        else if (selectedSave >= 0 && uint32_t(selectedSave) < saveList.count)
            name = saveList.data[selectedSave].folderName;
        // The page follows its save to the disk: back to the menu, with the
        // player told, when it was not made.
        const bool saved = !name.empty() && SaveGame(name.c_str()) && FinishSaves(name.c_str());
        SetState(saved ? kRunning : kGameMenu, true);
        if (!saved && !name.empty())
            ShowQuestionBox(0, "SaveFailed");
        break;
    }
    case kDeleteSelected:
        FinishSaves();
        if (selectedSave >= 0 && uint32_t(selectedSave) < saveList.count) {
            const std::string folder = saveGamesFolder + saveList.data[selectedSave].folderName;
            DeleteFileA((folder + "\\save.npk").c_str());
            DeleteFileA((folder + "\\info.dat").c_str());
            RemoveDirectoryA(folder.c_str());
            RefreshSaveLoadMenu();
        }
        SetState(kGameMenu, true);
        break;
    default:
        break;
    }

    // 5.
    UpdateTooltip(false);
    UpdateTextBoxes(0);

    if (state != kRunning) {
        // 6. Menus and maps. A networked game goes on behind them: its
        // messages are taken in and its keep-alives and snapshots sent.
        if (!UpdateNetworkBehindPages())
            return false;
        HandleKeyboard();
        if (state == kWorldMap) {
            if (HitTestWorldMap() != -1)
                ui->cursors.SetCursor(ui->worldMapCursor);
            else
                UpdateMouseCursor(true, false);
        } else if (state == kActScreen) {
            ChangeLevel();
        }
    } else if (!UpdateRunningGame()) {
        // 7. The game step ended the pass.
        return false;
    }

    // The portraits of beings whose party leader changed this frame, and the
    // list laid out once for all of them.
    for (Level* level : levels)
        for (int i = 0; level && i < kBeingSlots; ++i)
            if (Being* being = level->GetBeing(i); being && being->portraitDue)
                being->RefreshPortrait();
    if (ui)
        ui->portraits.LayoutIfDue();

    // 8 - 10.
    if (permanentTooltips)
        ShowGroundItemLabels(7);
    UpdateTextBoxes(0);
    if (theApplication && theApplication->input)
        theApplication->input->Update();

    // 11.
    if (endGameRequested) {
        EndGame();
        SetState(kMainMenu, true);
        endGameRequested = 0;
        if (networkGameEnded) {
            networkGameEnded = 0;
            ShowQuestionBox(0, "NetworkGame_Ended");
        }
    }
    return true;
}

void Game::NetworkGameEnded()
{
    endGameRequested = 1;
    networkGameEnded = 1;
}

bool Game::UpdateNetworkBehindPages()
{
    NetworkSession* session = ActiveSession();
    if (!session || state == kMainMenu || state == kIntro)
        return true;
    return session->ProcessEvents(false) && session->AdvanceConnections() && session->Update();
}

bool Game::UpdateRunningGame()
{
    RulesEngine* rules = Rules();
    NetworkSession* session = ActiveSession();

    UpdateAutosaveTimer();
    if ((!session || session->server) && !SpawnRandomBeings())
        return false;
    // Blobs made after a game step carry -1 under tag 31.
    for (int slot = 0; slot < kGameLevelSlots; ++slot)
        if (Level* level = levels[slot])
            for (int i = 0; i < kBeingSlots; ++i)
                if (world->HasBeing(*level, i))
                    world->SetBlobValue31(*level, i, -1);
    if (session && (!session->ProcessEvents(false) || !session->AdvanceConnections()))
        return false;
    HandleKeyboard();
    if (rules)
        rules->Update();
    if (Level* level = GetLevel(GetLocalPlayerLevelIndex()))
        world->UpdateDaylight(*level);
    if (session && !session->Update())
        return false;
    if (!ChangeLevel())
        return false;
    // A client's world map opens where a local player's would: the server
    // had it opened when the being reached a way onto the map.
    if (worldMapFromServer) {
        worldMapFromServer = 0;
        if (session && !session->server && state == kRunning && GetLocalPlayerCharacterIndex() >= 0 &&
            players[localPlayerSlot].connectionState == NetworkSession::kPlaying)
            SetState(kWorldMap, true);
    }
    if (!UpdateAmbience())
        return false;
    UpdateHudBars();
    if (theApplication && theApplication->charTypes)
        theApplication->charTypes->TrimMoves();
    return true;
}

void Game::UpdateHudBars()
{
    const int index = GetLocalPlayerCharacterIndex();
    Level* level = GetLevel(GetLocalPlayerLevelIndex());
    if (index < 0 || !level)
        return;
    PlayerSlot& local = players[localPlayerSlot];
    const float health = Percent(world->GetAttribute(*level, index, 5), world->GetAttribute(*level, index, 14));
    const float mana = Percent(world->GetAttribute(*level, index, 7), world->GetAttribute(*level, index, 16));
    const float stamina = Percent(world->GetAttribute(*level, index, 6), world->GetAttribute(*level, index, 15));
    if (health != local.healthBar) {
        local.healthBar = health;
        ui->SetHealthBar(health);
    }
    if (mana != local.manaBar) {
        local.manaBar = mana;
        ui->SetManaBar(mana);
    }
    if (stamina != local.staminaBar) {
        local.staminaBar = stamina;
        ui->SetStaminaBar(stamina);
    }
    // The Run button follows the run mode however it changed (R, the button,
    // a new player); a click of its own waits for its animation first.
    if (local.runMode != hudRunMode) {
        hudRunMode = local.runMode;
        TileGfx* root = ui->GetMainPageRoot();
        if (Interactive* button = root ? root->FindAnyInteractive(kRunModeButton) : nullptr)
            ui->SetButtonState(button, local.runMode ? kUIStateLock : kUIStateNormal, 0, true);
    }
}

// ---- Render ------------------------------------------------------------------------------------

void Game::Render()
{
    // 1. States with their own rules.
    bool levelStep = true;
    if (state == kActScreen) {
        levelStep = false;
    } else if (state == kWorldMap) {
        if (worldMapGfx)
            worldMapGfx->Display(false, true);
        levelStep = false;
    } else if (state == kLevelMap && !levelMapLoaded) {
        if (RulesEngine* rules = Rules())
            rules->MessageToPlayer(localPlayerSlot, 1, "LevelMap_CantShow_NonExistent");
        SetState(kRunning, true);
        levelStep = false; // the level is drawn from the next frame on
    } else if (state == kIntro) {
        return; // the video draws itself
    }

    // 2. The level of the local player.
    Level* level = GetLevel(GetLocalPlayerLevelIndex());
    if (levelStep && level && GetLocalPlayerBeingIndex() != -1) {
        if (IsLevelChangeReady())
            return; // neither the level nor the interface while a level change waits
        if (state == kRunning) {
            if (level->scene)
                level->scene->Display(false, false);
            DrawScreenTint();
            DrawDetectedTraps(*level);
            if (theApplication)
                theApplication->PresentFrameTarget();
        }
    }

    // 3.
    ui->Render();
}

void Game::DrawDetectedTraps(Level& level)
{
    Map* map = level.map;
    if (!map)
        return;
    const RulesEngine* rules = Rules();
    const int32_t hover = rules ? rules->hoverHandle : -1;
    for (uint32_t a = 0; a < map->polyAreas.count; ++a) {
        const PolyArea* area = map->polyAreas.data[a];
        const int trap = area ? map->FindTrap(area->trapId) : -1;
        if (trap < 0 || (map->traps.data[trap].flags & kTrapDetectedMask) != kTrapDetected)
            continue;
        const DWORD colour = hover == (kTrapAreaHandle | int32_t(a)) ? kHoveredTrapOutline : kTrapOutline;
        const uint32_t n = area->points.count;
        for (uint32_t p = 0; p < n; ++p) {
            const PolyPoint& from = area->points.data[p];
            const PolyPoint& to = area->points.data[(p + 1) % n];
            DrawSingleLineD3D8(float(from.x), float(from.y), float(to.x), float(to.y), colour);
        }
    }
}

// ---- options pages ----------------------------------------------------------------------------

void Game::ShowVideoOptions()
{
    ui->LoadMenuPage("menu-options-video_uic");
    DeviceEntry* device = CurrentDevice();
    if (device)
        chosenDisplayMode = device->currentMode;
    ui->ClearFloatBoxes("menu-options-video_sb");
    for (uint32_t i = 0; device && i < device->modeCount; ++i) {
        const DisplayModeEntry& mode = device->modes[i];
        if (mode.width <= 799 || mode.height <= 599)
            continue;
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "vidmode_%03u_", i);
        ui->OpenFloatBox("menu-options-video_sb", "graphics\\UI\\menu\\options_video_float.gfx", prefix, 2, 3, 2, 1,
                         1);
        const D3DFORMAT f = mode.displayFormat;
        const int bits = (f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8 || f == D3DFMT_R8G8B8) ? 32 : 16;
        char text[96];
        int n = std::snprintf(text, sizeof text, "%u x %u x %d bpp", mode.width, mode.height, bits);
        if (mode.refreshRate && n > 0 && n < int(sizeof text))
            std::snprintf(text + n, sizeof text - size_t(n), " x %u Hz", mode.refreshRate);
        const std::string window = std::string(prefix) + "menu-fb-opt-video-text_dw";
        if (DialogWindow* box = ui->FindDlgWnd(window.c_str())) {
            std::u16string wide(text, text + std::char_traits<char>::length(text));
            box->AddTextPart(wide.c_str(), 1, 2, 1, 2, nullptr, 1.0f, 1.0f, nullptr);
        }
    }
    UpdateVideoModeButtons();
}

void Game::UpdateVideoModeButtons()
{
    RulesEngine* rules = Rules();
    DeviceEntry* device = CurrentDevice();
    if (!rules || !device)
        return;
    for (uint32_t i = 0; i < device->modeCount; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "vidmode_%03u_%s", i, "menu-fb-video_bt2");
        rules->SetButtonState(name, i == chosenDisplayMode ? "lock" : "normal", 0, false);
    }
}

int Game::UpdateAudioSliders()
{
    SoundManager* sound = theApplication ? theApplication->sound : nullptr;
    for (int i = 0; i < 6; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%02d%s", i, "opt-horiz-slider");
        if (Ui::Slider* slider = ui->FindSlider(name))
            slider->SetRiderPos(sound ? sound->GetVolume(i) : 0.0f);
    }
    return 6;
}

void Game::ResetVolumes()
{
    SoundManager* sound = theApplication ? theApplication->sound : nullptr;
    if (!sound)
        return;
    for (int category = 0; category < 7; ++category)
        sound->SetVolume(category, kDefaultVolumes[category], false);
}

void Game::SetPermanentTooltips(bool on)
{
    permanentTooltips = on ? 1 : 0;
    if (!on)
        UpdateTextBoxes(4);
}
