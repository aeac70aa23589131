// The game's side of the menu pages (the main menu, the question box, new
// game and difficulty, the save and load pages, the video and audio
// options) and of the character-creation pages, while a menu state is up.
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/Application.h"
#include "app/game/Game.h"
#include "app/game/GameServices.h"
#include "render/device/D3DFramework.h"

namespace {

constexpr const char* kClickSound = "UI\\add_point";
constexpr const char* kSaveSlotEnding = "menu-fb-loadsave_bt2";
constexpr const char* kVideoModeEnding = "menu-fb-video_bt2";
// "save_" or "load_" before a slot's save name.
constexpr size_t kSlotPrefixLength = 5;
// "vidmode_", three digits and "_" before a mode toggle's ending.
constexpr size_t kModePrefixLength = 12;
constexpr size_t kModeDigitsAt = 8;

// The question ids of the question box.
enum Question : int32_t {
    kQuestionEndGame = 1,
    kQuestionOverwrite = 2,
    kQuestionDelete = 3,
    kQuestionPointsLeft = 4,
    kQuestionBooksLeft = 5,
};

DeviceEntry* CurrentDisplayDevice()
{
    if (g_NumAdapters == 0 || g_CurrentAdapter >= g_NumAdapters)
        return nullptr;
    AdapterEntry& adapter = g_Adapters[g_CurrentAdapter];
    if (adapter.deviceCount == 0 || adapter.currentDevice >= adapter.deviceCount)
        return nullptr;
    return &adapter.devices[adapter.currentDevice];
}

// The name of the save a save-slot toggle stands for; false when the name
// is no slot toggle.
bool SaveSlotName(const char* npObject, std::string* npOut)
{
    const size_t length = std::strlen(npObject);
    const size_t ending = std::strlen(kSaveSlotEnding);
    if (!StrEndsWith(npObject, kSaveSlotEnding) || length <= ending + 6)
        return false;
    // From the sixth character to the "_" before the ending.
    npOut->assign(npObject + kSlotPrefixLength, length - ending - 1 - kSlotPrefixLength);
    return true;
}

} // namespace

int ChooseDefaultDisplayMode(const DisplayModeEntry* npModes, uint32_t count)
{
    int best = -1;
    for (uint32_t i = 0; npModes && i < count; ++i) {
        const DisplayModeEntry& mode = npModes[i];
        if (mode.height != 768)
            continue;
        if (best < 0) {
            best = int(i);
            continue;
        }
        const DisplayModeEntry& chosen = npModes[best];
        if (mode.width == 1024 && chosen.width != 1024)
            best = int(i);
        else if (mode.refreshRate > chosen.refreshRate)
            best = int(i);
    }
    return best;
}

bool Game::OnMenuUIEvent(UIObjectId object, UIObjectId current, UIObjectId requested, uint8_t flags,
                         bool* npMatched)
{
    *npMatched = true;
    const bool ask = (flags & kUIEventAsk) != 0;
    const bool act = (flags & kUIEventDo) != 0;
    auto click = [&] {
        if (act)
            PlayPlayerSound(localPlayerSlot, kClickSound, true);
    };

    // ---- the question box
    if (object == "menu-questionbox-yes_btr") {
        click();
        if (!act)
            return true;
        switch (pendingQuestion) {
        case kQuestionEndGame:
            EndGame();
            services->PlayTrack(0, "Chram", 0, 300000, 2000);
            services->SetScreen(2);
            OpenNewGameScreen();
            break;
        case kQuestionOverwrite:
            SetState(kSaveSelected, true);
            break;
        case kQuestionDelete:
            SetState(kDeleteSelected, true);
            break;
        case kQuestionPointsLeft:
            DistributeRemainingPoints();
            ConfirmNewCharacter(kUIEventAsk);
            break;
        case kQuestionBooksLeft:
            ChooseRemainingMagicBooks();
            ConfirmNewCharacter(kUIEventAsk);
            break;
        default:
            break;
        }
        return true;
    }
    if (object == "menu-questionbox-no_btr" || object == "menu-questionbox-ok_btr") {
        click();
        return true;
    }

    // ---- the main menu and new game
    if (object == "menu-newgame_btn") {
        click();
        return true;
    }
    if (object == "menu-savegame_btn" || object == "menu-loadgame_btn") {
        click();
        selectedSave = -1;
        UpdateSaveSlotButtons();
        return true;
    }
    {
        static const char* const kDifficulties[] = {"menu-newgame-difficulty-easy_btr",
                                                    "menu-newgame-difficulty-medium_btr",
                                                    "menu-newgame-difficulty-hard_btr"};
        int difficulty = -2;
        if (object == "menu-newgame-single_btr")
            difficulty = -1;
        for (int d = 0; d < 3; ++d)
            if (object == kDifficulties[d])
                difficulty = d;
        if (difficulty > -2) {
            if (ask && !act)
                return true;
            click();
            if (difficulty >= 0)
                newGameDifficulty = uint8_t(difficulty);
            if (state == kGameMenu) {
                ShowQuestionBox(kQuestionEndGame, "StartGame_EndGameQ");
                return false;
            }
            OpenNewGameScreen();
            return true;
        }
    }
    if (object == "menu-options_btn" || object == "menu-credits_btn" || object == "menu-exit_btr") {
        click();
        return true;
    }
    if (object == "menu-resumegame_btr" && state == kGameMenu) {
        click();
        SetState(kRunning, true);
        return true;
    }

    // ---- the save and load pages
    if (object == "menu-savegame-save_btr") {
        click();
        // The press and the release both ask; a refused name is told once.
        // Not while a box is up: the release of the press that saved comes
        // after a failed save has put the menu and its box back, and must
        // not save again under the name the page then proposes.
        if (!ui || !ui->IsModalPageShown())
            RequestSave(act);
        return true;
    }
    if (object == "menu-loadgame-load_btr") {
        click();
        SetState(kLoadSelected, true);
        return true;
    }
    if (object == "menu-savegame-delete_btr" || object == "menu-loadgame-delete_btr") {
        if (selectedSave >= 0) {
            click();
            ShowQuestionBox(kQuestionDelete, "DeleteSave");
        }
        return true;
    }
    if (std::string save; object.Get() && SaveSlotName(object.Get(), &save)) {
        // A slot cannot be switched off by clicking it.
        if (requested == kUIStateNormal)
            return false;
        selectedSave = -1;
        for (uint32_t i = 0; i < saveList.count; ++i) {
            if (save == saveList.data[i].folderName) {
                click();
                selectedSave = int32_t(i);
                break;
            }
        }
        UpdateSaveSlotButtons();
        return true;
    }

    // ---- character creation
    {
        static const char* const kClasses[] = {"newgame-selectplayer-priest_vbe", "newgame-selectplayer-paladin_vbe",
                                               "newgame-selectplayer-thief_vbe"};
        for (int type = 0; type < 3; ++type) {
            if (object == kClasses[type]) {
                click();
                if (act) {
                    SetPlayerType(type);
                    CreateNewGameCharacter();
                }
                return true;
            }
        }
    }
    {
        // The attribute numbers of the buttons' attribute names.
        static const struct {
            const char* name;
            int attribute;
        } kAttributes[] = {{"strength", 0}, {"dex", 1}, {"int", 3}, {"const", 2}, {"speed", 4}};
        for (const auto& a : kAttributes) {
            for (int delta : {-1, 1}) {
                const std::string name =
                    std::string("newgame-attribs-") + (delta < 0 ? "down-" : "up-") + a.name + "_btr";
                if (object == name.c_str()) {
                    click();
                    if (act)
                        ChangeNewCharacterAttribute(a.attribute, delta, false);
                    return true;
                }
            }
        }
    }
    for (const char* book : {"newgame-attribs-whitemagic1_bt2", "newgame-attribs-whitemagic2_bt2",
                             "newgame-attribs-whitemagic3_bt2", "newgame-attribs-blackmagic1_bt2",
                             "newgame-attribs-blackmagic2_bt2", "newgame-attribs-blackmagic3_bt2"}) {
        if (object == book) {
            // The book's button is set by the toggle itself.
            ToggleMagicBook(book, flags, false);
            return false;
        }
    }
    if (object == "newgame-attribs-startgame_btr") {
        if (!ConfirmNewCharacter(flags) && ask)
            return false;
        click();
        return true;
    }

    // ---- the video options
    if (object == "menu-options-video_btr") {
        if (act)
            ShowVideoOptions();
        return true;
    }
    if (object == "menu-options-video-default_btr") {
        if (act) {
            DeviceEntry* device = CurrentDisplayDevice();
            const int mode = device ? ChooseDefaultDisplayMode(device->modes, device->modeCount) : -1;
            if (mode >= 0) {
                chosenDisplayMode = uint32_t(mode);
                UpdateVideoModeButtons();
                displayModeChangeRequested = 1;
            }
        }
        return true;
    }
    if (object == "menu-options-video-ok_btr") {
        if (act)
            displayModeChangeRequested = 1;
        return true;
    }
    if (object.Get() && StrEndsWith(object.Get(), kVideoModeEnding) &&
        std::strlen(object.Get()) == std::strlen(kVideoModeEnding) + kModePrefixLength) {
        if (requested == kUIStateNormal)
            return false;
        const char digits[4] = {object.Get()[kModeDigitsAt], object.Get()[kModeDigitsAt + 1],
                                object.Get()[kModeDigitsAt + 2], 0};
        chosenDisplayMode = uint32_t(std::atoi(digits));
        UpdateVideoModeButtons();
        return true;
    }

    // ---- the audio options
    if (object == "menu-options-audio-default_btr") {
        click();
        ResetVolumes();
        UpdateAudioSliders();
        return true;
    }

    *npMatched = false;
    (void)current;
    return true;
}
