// Small services of the session: the player type and difficulty, the
// interface of the player's class, the loading page with a tip, following a
// change of display mode, reloading the ambient table, the timed autosave
// and menu coordinates.
#include <cstdio>
#include <memory>
#include <string>

#include "app/Application.h"
#include "app/Input.h"
#include "app/StartConfig.h"
#include "app/game/Game.h"
#include "app/game/GameWorld.h"
#include "foundation/GameClock.h"
#include "foundation/LocalizedTexts.h"
#include "foundation/ParamList.h"
#include "foundation/Report.h"
#include "foundation/Settings/SettingsWriter.h"
#include "media/Sound/SoundManager.h"
#include "platform/core/Random.h"
#include "platform/threads/Time.h"
#include "render/device/D3DFramework.h"
#include "render/device/D3DParams.h"
#include "rules/RulesEngine.h"
#include "scene/level/LevelGfx.h"
#include "world/level/Level.h"
#include "world/level/LevelsInfo.h"

namespace {

// Null when there is no application object or it has no rules engine, so callers must test the
// result.
RulesEngine* Rules() { return theApplication ? theApplication->rules : nullptr; }

} // namespace

// A type outside 0 to 2 leaves everything unchanged. An accepted one is written both to the
// session and to StartConfig, so the two copies agree.
void Game::SetPlayerType(int type)
{
    if (type < 0 || type > 2)
        return;
    playerMainType = uint8_t(type);
    StartConfig::player_maintype = uint8_t(type);
}

void Game::SetDifficulty(int difficulty) { gameDifficulty = uint8_t(difficulty); }

// Fails only when the loading page cannot be started. A missing tip is no failure: the page then
// gets an empty text.
bool Game::ShowLoadingScreen(const char* npLevelName)
{
    // 1. The page of the level's loading picture.
    std::string picture = "venkov";
    const int entry = levelsInfo ? levelsInfo->FindLevel(npLevelName ? npLevelName : "", false) : -1;
    if (entry >= 0 && size_t(entry) < levelsInfo->entries.size())
        picture = levelsInfo->entries[size_t(entry)].loadingPicture;
    const std::string page = "graphics\\ui\\loading_" + picture + "_pri.gfx";

    // 2.
    if (!ui->loadingScreen->Start(page.c_str()))
        return false;

    // 3. The tips are counted once.
    LocalizedTexts* texts = theApplication ? theApplication->texts : nullptr;
    // -1 means not counted yet. Tip ids must run from 1 without gaps, because counting stops at
    // the first missing one: with GameTip_1, GameTip_2 and GameTip_4 the count is 2.
    if (tipCount == -1) {
        int n = 0;
        char id[32];
        while (texts) {
            std::snprintf(id, sizeof id, "GameTip_%d", n + 1);
            if (!texts->Get(id, false))
                break;
            ++n;
        }
        tipCount = n;
    }

    // 4. A random tip.
    const char16_t* tip = nullptr;
    if (tipCount > 0 && texts) {
        char id[32];
        // Scales a random number below 32768 to an id from 1 to tipCount. With 10 tips, 0 gives 1
        // and 32767 gives 327670 / 32768 + 1 = 10. The product is formed in 64 bits so that it
        // cannot overflow.
        std::snprintf(id, sizeof id, "GameTip_%d", int(int64_t(GameRand()) * tipCount / 32768 + 1));
        tip = texts->Get(id, false);
    }
    ui->loadingScreen->SetText(0.0f, tip ? tip : u"");
    return true;
}

// Tries the chosen mode and goes back to the previous one when the device refuses it. The screen
// size is adapted in either case, but only a mode that was not refused is saved.
void Game::ApplyChosenDisplayMode()
{
    DeviceEntry* device = nullptr;
    if (g_NumAdapters > 0 && g_CurrentAdapter < g_NumAdapters) {
        AdapterEntry& adapter = g_Adapters[g_CurrentAdapter];
        if (adapter.currentDevice < adapter.deviceCount)
            device = &adapter.devices[adapter.currentDevice];
    }
    bool applied = true;
    if (device) {
        const uint32_t previous = device->currentMode;
        // An index past the end of the mode list is ignored; the current mode is then applied
        // again.
        if (chosenDisplayMode < device->modeCount)
            device->currentMode = chosenDisplayMode;
        if (g_pD3DDevice && device->currentMode < device->modeCount) {
            const AdapterEntry& adapter = g_Adapters[g_CurrentAdapter];
            const bool windowed = g_Windowed != FALSE;
            // Copied before the first attempt, because the fallback must restore the size in use,
            // which for a window can differ from the size of the listed mode.
            const UINT oldWidth = g_PresentParams.BackBufferWidth, oldHeight = g_PresentParams.BackBufferHeight;
            // A windowed back buffer takes the client area's size, so the
            // window is sized first.
            const auto reset = [&](const DisplayModeEntry& mode, UINT width, UINT height) {
                if (windowed)
                    SizeWindowClient(width, height);
                SetPresentParamsForMode(windowed, adapter, mode);
                return SUCCEEDED(ResetD3DDevice());
            };
            const DisplayModeEntry& mode = device->modes[device->currentMode];
            if (!reset(mode, mode.width, mode.height)) {
                applied = false;
                char line[128];
                std::snprintf(line, sizeof line, "WARNING: The display mode %u x %u could not be set; it stays %u x %u",
                              mode.width, mode.height, oldWidth, oldHeight);
                ErrorLog::WriteLine(line);
                // The index goes back before the second reset, which picks its mode through it.
                if (previous < device->modeCount)
                    device->currentMode = previous;
                if (!reset(device->modes[device->currentMode], oldWidth, oldHeight))
                    ShowGfxError(GfxErrorKind::Fatal, D3DAPPERR_RESIZEFAILED);
            }
        }
    }
    AdaptToScreenSize();
    if (applied)
        SaveDisplayMode();
}

// Writes nothing unless adapter, device and mode indices are all within their lists.
void Game::SaveDisplayMode()
{
    if (g_NumAdapters == 0 || g_CurrentAdapter >= g_NumAdapters)
        return;
    const AdapterEntry& adapter = g_Adapters[g_CurrentAdapter];
    if (adapter.currentDevice >= adapter.deviceCount)
        return;
    const DeviceEntry& device = adapter.devices[adapter.currentDevice];
    if (device.currentMode >= device.modeCount)
        return;
    const DisplayModeEntry& mode = device.modes[device.currentMode];
    ParamList params;
    // The stored parameters are loaded first, so that replacing these three values keeps the
    // others in the text written back.
    LoadD3DParams(params);
    params.Set("InitialScreenWidth", int32_t(mode.width));
    params.Set("InitialScreenHeight", int32_t(mode.height));
    params.Set("MaxRefreshRate", int32_t(mode.refreshRate));
    // Written through and renamed into place on the settings' writer's
    // thread: the game's thread never waits for the disk. The newest mode
    // is on the disk when the game ends.
    if (!settingsWriter)
        settingsWriter = std::make_unique<SettingsWriter>();
    // The text is built here and captured by value, so the job does not depend on the local
    // parameter list, which is gone once this method returns.
    settingsWriter->Hand([text = params.Text()] { WriteD3DParams(text); });
}

void Game::WaitForSettingsWrites()
{
    // The writer is created by the first save; without one there is nothing to wait for.
    if (settingsWriter)
        settingsWriter->Wait();
}

// Takes the size from the back buffer, not from the chosen mode, so it also fits after a fallback.
// The cursor is put in the middle: 512, 384 for 1024 x 768.
void Game::AdaptToScreenSize()
{
    const int width = int(g_BackBufferDesc.Width), height = int(g_BackBufferDesc.Height);
    if (Level* level = GetLevel(GetLocalPlayerLevelIndex()); level && level->scene)
        level->scene->SetViewSize(width, height);
    ui->UpdateScreenSize();
    if (Input* input = theApplication ? theApplication->input : nullptr) {
        input->SetCursorArea(0, 0, width, height);
        input->SetCursorPos(width / 2, height / 2);
    }
    UpdateTextBoxes(2);
}

// The sound areas of loaded levels hold their own copies of table entries, so loading the table is
// not enough: each bound area must be filled again. If loading fails, the areas keep their copies,
// but the ambient sounds have already been stopped.
void Game::ReloadAmbientAudioInfo()
{
    StopAmbientSounds(-1);
    ambientArea = -1;
    RulesEngine* rules = Rules();
    auto say = [&](int kind, const char16_t* npText) {
        if (rules)
            rules->ShowConsoleMessage(localPlayerSlot, kind, npText);
    };
    say(0, u"Reloading AmbientAudioInfo.txt (NOT FROM THE ARCHIVE!)");
    SoundManager* sound = theApplication ? theApplication->sound : nullptr;
    if (!sound || !sound->GetAmbientAudioInfo().Load("Data\\AmbientAudioInfo.txt", true)) {
        say(1, u"!!! ERROR !!!");
        return;
    }
    AmbientAudioInfo& table = sound->GetAmbientAudioInfo();
    for (int slot = 0; slot < kGameLevelSlots; ++slot) {
        Map* map = levels[slot] ? levels[slot]->map : nullptr;
        for (uint32_t a = 0; map && a < map->soundAreas.count; ++a) {
            SoundArea& area = map->soundAreas.data[a];
            if (!area.bound)
                continue;
            // An area whose name is not in the new table keeps its former entry.
            if (const AmbientInfo* entry = table.Find(area.name)) {
                area.ambient.Clear();
                area.ambient.CopyFrom(*entry);
            }
        }
    }
    say(3, u"Success");
}

// Meant to be called repeatedly: while a condition fails, the time of the last autosave stays as
// it is, so an overdue save is made on the first call that passes them all.
void Game::UpdateAutosaveTimer()
{
    // 1.
    if (!StartConfig::timersave || state != kRunning || localPlayerSlot < 0 || localPlayerSlot >= kPlayerSlots ||
        players[localPlayerSlot].panelMode != 0)
        return;
    // 2, 3. Game time stands still while paused.
    const int64_t now = IsPaused() ? pauseTime : int64_t(GameClock::gameTime);
    if (now < autosaveTime + kAutosavePeriod)
        return;
    // 4. Only while the character lives.
    Level* level = nullptr;
    int being = -1;
    if (!GetLocalPlayerBeing(&level, &being) || world->GetAttribute(*level, being, 5) <= 0)
        return;
    // 5, 6.
    SYSTEMTIME t{};
    GetLocalTime(&t);
    char name[64];
    // Local time without the year: 7 March, 09:05:02 gives "AutoSave-Timer-03-07--09-05-02". Saves
    // made at different times thus get separate names.
    std::snprintf(name, sizeof name, "AutoSave-Timer-%02d-%02d--%02d-%02d-%02d", t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    SaveGame(name);
    // The next period counts from this save, not from when it was due, so a long delay leads to
    // one save rather than several in a row.
    autosaveTime = now;
}

// The flag is true on the world map and the level map, the two states for which the interface is
// told to convert differently.
void Game::ScreenToMenuCoords(int* x, int* y) { ui->ScreenToUICoords(x, y, state == kWorldMap || state == kLevelMap); }
