// The menu states, the save and load pages with their list of saved games,
// the controls page, the question box and the act page.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "app/Application.h"
#include "app/game/Game.h"
#include "app/game/saves/GameSaveFormat.h"
#include "app/game/GameServices.h"
#include "app/game/GameWorld.h"
#include "foundation/LocalizedTexts.h"
#include "foundation/Stream/BufferedFile.h"
#include "foundation/StrUtil.h"
#include "media/Sound/SoundManager.h"
#include "platform/files/Files.h"
#include "render/device/D3DFramework.h"
#include "scene/trees/TileGfx.h"
#include "world/level/Level.h"

namespace {

// Runs the game's menu side around one stored state. SetState stores the new state, then does the
// work of leaving the old one and entering the new one, while ShowStateUI puts up the interface
// that belongs to whatever state is stored. In the two menu states that means rebuilding the save
// and load lists: RefreshSaveLoadMenu has ReadSaveList fill saveList from the disk, opens a row
// per save in both lists, and UpdateSaveSlotButtons then marks the row selectedSave points at.
// Rows have no handles; they are reached by window names built from a prefix and the save's folder
// name, so the code opening a row and the code changing it must build the same name.
constexpr const char* kLoadList = "menu-loadgame_sb";
constexpr const char* kSaveList = "menu-savegame_sb";
constexpr const char* kFloatBox = "graphics\\UI\\menu\\load_save_floatbox.gfx";
// The three names below are completed by a row's prefix: the title window of a save "Crypt" in the
// load list is "load_Crypt_menu-fb-loadsave-title_dw".
constexpr const char* kTitleWindow = "menu-fb-loadsave-title_dw";
constexpr const char* kCommentWindow = "menu-fb-loadsave-comment_dw";
constexpr const char* kSlotButton = "menu-fb-loadsave_bt2";

// The buffer has one wide character per byte plus the terminator. The result is rebuilt up to the
// first zero, so that a caller can append to it; otherwise the appended text would land behind the
// terminator.
std::u16string Widen(const char* npText)
{
    std::u16string wide(std::strlen(npText) + 1, u'\0');
    NarrowToWide(wide.data(), npText, int(wide.size()));
    return std::u16string(wide.c_str());
}

// A text that may be missing: the end of a numbered list is no error.
const char16_t* ProbeText(const char* npKey)
{
    LocalizedTexts* texts = theApplication ? theApplication->texts : nullptr;
    return texts ? texts->Get(npKey, false) : nullptr;
}

// Replaces the window's text rather than adding to it, so it can be called again for the same
// window. A window that is not found is passed over.
void SetWindowText(UI& ui, const std::string& window, const char16_t* npText, int a, int b, int c, int d)
{
    if (DialogWindow* w = ui.FindDlgWnd(window.c_str())) {
        w->RemoveTextParts();
        w->AddTextPart(npText, a, b, c, d, nullptr, 1.0f, 1.0f, nullptr);
    }
}

} // namespace

// ---- states -----------------------------------------------------------------------------------

bool Game::SetState(int32_t newState, bool resetPage)
{
    // 1.
    const int32_t old = state;
    // Stored before any of the steps below, because ShowStateUI takes no argument and reads this
    // field to choose the interface.
    state = newState;
    // 2. Leaving a state.
    if (old != newState) {
        if (old == kLevelMap && ui && ui->IsAutomapShown())
            ui->SetScreen(0);
        // Paired with the Resume further down, under the same pause reason. Going from kRunning to
        // kGameMenu pauses, moving on to kLevelMap does not pause again, and coming back to
        // kRunning resumes.
        if (old == kRunning)
            Pause(kPauseMenu);
        if (old == kWorldMap)
            SetMouseMode(kMouseNormal);
        if (old == kActScreen && ui && ui->HasCustomPage())
            ui->SetScreen(0);
    }
    // 3.
    if (newState != kLoadSelected && newState != kSaveSelected && newState != kDeleteSelected) {
        // LoadGame passes false here and calls ShowStateUI itself once the new state is set, so
        // the lists are not built twice. The three "selected" states skip this whole block and
        // leave the page in view as it is.
        if (resetPage)
            ShowStateUI();
        UpdateTooltip(true);
        UpdateTextBoxes(2);
        if (newState == kMainMenu || newState == kGameMenu) {
            UpdateMouseCursor(true, false);
            SetTextEntryMode(2);
        } else {
            SetTextEntryMode(0);
        }
        ApplyLocalPlayerEffects();
    }
    // 4. Entering a state.
    if (newState == kWorldMap) {
        ShowWorldMap();
    } else if (newState == kLevelMap) {
        ShowLevelMap();
        if (ui && !ui->IsAutomapShown())
            ui->SetScreen(1);
    } else if (newState == kRunning) {
        // The entering steps run even when the state was already the new one; only the leaving
        // steps depend on a change.
        Resume(kPauseMenu);
    }
    if (newState == kWorldMap || newState == kLevelMap || newState == kActScreen) {
        if (theApplication && theApplication->rules)
            theApplication->rules->hoverHandle = -1;
        SetMouseMode(kMouseNormal);
    }
    // 5.
    return UpdateMouseCursor(true, false);
}

// Works from the stored state alone, so it may be called again to redraw the same state. In the
// menu states each call reads the saves from the disk again.
void Game::ShowStateUI()
{
    if (!ui)
        return;
    switch (state) {
    case kMainMenu:
    case kGameMenu: {
        ui->ActivateComponent("menu-main_uic");
        Level* level = GetLevel(GetLocalPlayerLevelIndex());
        const int being = GetLocalPlayerCharacterIndex();
        // The order of the tests matters: the level pointer and the being's index are checked
        // before the world is asked about them. In the main menu the first test already fails, so
        // saving is off there.
        const bool canSave = state == kGameMenu && level && being >= 0 && world->HasBeing(*level, being) &&
                             world->GetAttribute(*level, being, 5) != 0;
        Services().SetButtonState("menu-savegame_btn", canSave ? "normal" : "unuse", 0, true);
        // If the save page is in view when saving is not possible, the player is moved to the load
        // page instead of staying on a page that cannot be used.
        if (!canSave && Services().IsComponentActive("menu-savegame_uic"))
            ui->ActivateComponent("menu-loadgame_uic");
        Services().SetButtonState("menu-resumegame_btr", state == kGameMenu ? "normal" : "unuse", 0, true);
        RefreshSaveLoadMenu();
        ShowControlsPage();
        break;
    }
    case kWorldMap:
        ui->ActivateComponent("noui");
        break;
    // Nothing to activate: ShowActIntro opens the act page itself after SetState has returned.
    case kActScreen:
        break;
    default: {
        ui->ActivateComponent("main_uic");
        // A panel a networked game's server opened while the player was in
        // the game menu or a map.
        const uint8_t panel = localPlayerSlot >= 0 && localPlayerSlot < kPlayerSlots
                                  ? players[localPlayerSlot].panelMode
                                  : static_cast<uint8_t>(kPanelNone);
        // The level map reaches this branch too, so the state is tested again and the panel comes
        // back only in the running game. Any panel mode other than chest or shop shows the dialog
        // box.
        if (state == kRunning && panel != kPanelNone)
            Services().ShowPanel(panel == kPanelChest ? "chestbg_uic" : panel == kPanelShop ? "shoppingbg_uic"
                                                                                             : "dialogbox_uic");
        break;
    }
    }
}

// Refuses without a message while an item is held on the mouse or a panel is open; the caller
// learns it from the return value. The slot is checked before it indexes players, since it can be
// negative.
bool Game::OpenGameMenu()
{
    if (mouseMode == kMouseHeldItem)
        return false;
    if (localPlayerSlot >= 0 && localPlayerSlot < kPlayerSlots && players[localPlayerSlot].panelMode != kPanelNone)
        return false;
    Services().ToggleInventoryPanel(true);
    SetState(kGameMenu, true);
    return true;
}

// Refuses under the same conditions as OpenGameMenu, but tells the player why.
bool Game::OpenLevelMap()
{
    const bool busy = mouseMode == kMouseHeldItem || (localPlayerSlot >= 0 && localPlayerSlot < kPlayerSlots &&
                                                      players[localPlayerSlot].panelMode != kPanelNone);
    if (busy) {
        Services().MessageToPlayer(localPlayerSlot, 1, "LevelMap_CantShow_Now");
        return false;
    }
    Services().ToggleInventoryPanel(true);
    SetState(kLevelMap, true);
    return true;
}

// ---- the save and load pages ------------------------------------------------------------------

int Game::CompareSaveEntries(const SaveEntry* a, const SaveEntry* b)
{
    // The halves are joined in 64 bits, since shifting a 32-bit value by 32 is undefined. High 1
    // with low 0 is 4294967296 and so beats high 0 with low 4294967295. The later time gives -1
    // and sorts first; equal times give 0, and the stable sort keeps them in the order they were
    // found.
    const uint64_t ta = uint64_t(a->sortTimeHigh) << 32 | a->sortTimeLow;
    const uint64_t tb = uint64_t(b->sortTimeHigh) << 32 | b->sortTimeLow;
    return ta > tb ? -1 : ta < tb ? 1 : 0;
}

void Game::ReadSaveList()
{
    // The saves on their way to the disk are listed in their places.
    FinishSaves();
    // 3 - 5. Every sub-folder of the save root (not the temporary ones).
    saveList.count = 0;
    std::vector<SaveEntry> entries;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA((saveGamesFolder + "*.*").c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // Only folders under a name a save may have: the temporary and
            // set-aside folders of a save being written start with '.'.
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !IsValidSaveName(data.cFileName))
                continue;
            // Only real folders: deleting a listed save must not reach elsewhere.
            struct stat status;
            const std::string path = ResolvePath((saveGamesFolder + data.cFileName).c_str());
            // lstat reports on a link itself and does not follow it, so a link to a folder fails
            // the directory test and is left out.
            if (lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
                continue;
            SaveEntry entry;
            SafeStrCopy(entry.folderName, sizeof entry.folderName, data.cFileName);
            // The folder's creation time is the starting value. A save whose info file is missing
            // or cannot be parsed is still listed, under this time.
            entry.sortTimeLow = data.ftCreationTime.dwLowDateTime;
            entry.sortTimeHigh = data.ftCreationTime.dwHighDateTime;
            SYSTEMTIME time;
            savefile::FileTime64ToSystemTime(uint64_t(entry.sortTimeHigh) << 32 | entry.sortTimeLow, &time);
            std::string levelText;

            BufferedFile info;
            const std::string infoPath = saveGamesFolder + data.cFileName + "\\" + savefile::kInfoName;
            if (info.Open(infoPath.c_str(), nullptr, true)) {
                uint8_t bytes[savefile::kInfoSize] = {};
                DWORD got = 0;
                info.Read(bytes, sizeof bytes, &got);
                info.Close();
                SYSTEMTIME saved;
                bool hasTime = false;
                std::string level;
                // Only the bytes really read are handed over, so a short info file is judged by
                // its true length and not by the zeroed rest of the buffer.
                if (savefile::ParseInfo(bytes, got, &saved, &hasTime, &level)) {
                    uint64_t fileTime = 0;
                    if (hasTime && savefile::SystemTimeToFileTime64(saved, &fileTime)) {
                        time = saved;
                        // The shown time and the sort key change together, so the order of the
                        // list agrees with the times in it. The cast keeps the low 32 bits:
                        // 0x0000000512345678 splits into low 0x12345678 and high 5.
                        entry.sortTimeLow = uint32_t(fileTime);
                        entry.sortTimeHigh = uint32_t(fileTime >> 32);
                    }
                    if (!level.empty()) {
                        // A level without a text leaves levelText empty, and the description then
                        // ends after the time, without the comma.
                        if (const char16_t* text = LocalText(("level_" + level).c_str(), false)) {
                            char narrow[1000];
                            WideToNarrow(narrow, text, sizeof narrow);
                            levelText = narrow;
                        }
                    }
                }
            }
            // Fields are padded with zeros to a fixed width: hour 9, minute 5, second 7 reads
            // "09:05:07", followed by ", " and the level's text if there is one. A long level text
            // is cut to the size of the field.
            std::snprintf(entry.description, sizeof entry.description, "%04u-%02u-%02u  %02u:%02u:%02u%s%s",
                          time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond,
                          levelText.empty() ? "" : ", ", levelText.c_str());
            entries.push_back(entry);
        } while (FindNextFileA(search, &data));
        FindClose(search);
    }
    // 6. Newest first.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SaveEntry& a, const SaveEntry& b) { return CompareSaveEntries(&a, &b) < 0; });
    // saveList was emptied at the start, so with no saves found, or when InsertRange fails,
    // nothing is copied.
    if (!entries.empty() && saveList.InsertRange(0, uint32_t(entries.size())))
        std::copy(entries.begin(), entries.end(), saveList.data);

}

void Game::RefreshSaveLoadMenu()
{
    if (!ui)
        return;
    // 1, 2.
    ui->LoadMenuPage("menu-loadgame_uic");
    ui->LoadMenuPage("menu-savegame_uic");
    // Both pages are loaded and both lists filled whichever one is in view, because each save gets
    // a row in each. If either window is missing, neither list is touched.
    DialogWindow* loadList = ui->FindDlgWnd(kLoadList);
    DialogWindow* saveListWindow = ui->FindDlgWnd(kSaveList);
    if (!loadList || !saveListWindow)
        return;
    ui->ClearFloatBoxes(kLoadList);
    ui->ClearFloatBoxes(kSaveList);
    loadList->RemoveTextParts();
    saveListWindow->RemoveTextParts();

    ReadSaveList();

    // 7.
    if (const char16_t* proposed = LocalText("NewSaveId", false))
        WideToNarrow(saveName, proposed, sizeof saveName);
    else
        saveName[0] = 0;

    // Every row of the two lists is placed below the rows before it.
    // 8. A new save, in the game menu only.
    if (state == kGameMenu) {
        // The row for a new save has "?" where the others have a folder name.
        // UpdateSaveSlotButtons addresses it by the same prefix, as index -1.
        ui->OpenFloatBox(kSaveList, kFloatBox, "save_?_", 1, 3, 1, 1, true);
        const std::u16string title = Widen(saveName) + u"_";
        SetWindowText(*ui, std::string("save_?_") + kTitleWindow, title.c_str(), 1, 2, 1, 2);
        SetWindowText(*ui, std::string("save_?_") + kCommentWindow, u"", 1, 2, 1, 2);
    }
    // 9.
    for (const SaveEntry& entry : saveList) {
        const std::u16string title = Widen(entry.folderName);
        const std::u16string comment = Widen(entry.description);
        for (const char* kind : {"load_", "save_"}) {
            const std::string prefix = std::string(kind) + entry.folderName + "_";
            ui->OpenFloatBox(kind[0] == 'l' ? kLoadList : kSaveList, kFloatBox, prefix.c_str(), 1, 3, 1, 1, true);
            SetWindowText(*ui, prefix + kTitleWindow, title.c_str(), 1, 2, 1, 2);
            SetWindowText(*ui, prefix + kCommentWindow, comment.c_str(), 1, 2, 1, 2);
        }
    }
    // 10.
    selectedSave = -1;
    // The selection is dropped first, because an index into the old list could now mean a
    // different save. In the save list -1 is the row for a new save; in the load list it means
    // nothing is chosen.
    UpdateSaveSlotButtons();
}

void Game::UpdateSaveSlotButtons()
{
    // An index past the end falls back to -1: with 3 saves the valid indices are 0 to 2, so 3 is
    // reset.
    if (selectedSave >= int32_t(saveList.count))
        selectedSave = -1;
    GameServices& s = Services();
    // Starts at -1 for the new-save row. The cast keeps the comparison signed; against an unsigned
    // count, -1 would become the largest value and the loop would not run at all.
    for (int i = -1; i < int(saveList.count); ++i) {
        // This local hides the member of the same name, which is why the game's state is read
        // through this-> below.
        const char* state = i == selectedSave ? "lock" : "normal";
        if (i < 0) {
            s.SetButtonState((std::string("save_?_") + kSlotButton).c_str(), state, 0, true);
            continue;
        }
        const std::string name = saveList.data[i].folderName;
        s.SetButtonState(("load_" + name + "_" + kSlotButton).c_str(), state, 0, true);
        s.SetButtonState(("save_" + name + "_" + kSlotButton).c_str(), state, 0, true);
    }
    // Saving needs no selected save, since -1 stands for a new one. Deleting and loading need an
    // existing save and are off at -1.
    s.SetButtonState("menu-savegame-save_btr", this->state == kGameMenu ? "normal" : "unuse", 0, true);
    s.SetButtonState("menu-savegame-delete_btr", selectedSave == -1 ? "unuse" : "normal", 0, true);
    s.SetButtonState("menu-loadgame-load_btr", selectedSave < 0 ? "unuse" : "normal", 0, true);
    s.SetButtonState("menu-loadgame-delete_btr", selectedSave < 0 ? "unuse" : "normal", 0, true);
}

void Game::ShowControlsPage()
{
    if (!ui)
        return;
    ui->LoadMenuPage("menu-options_uic");
    ui->LoadMenuPage("menu-options-controls_uic");
    DialogWindow* list = ui->FindDlgWnd("menu-options-controls_sb");
    if (!list)
        return;
    ui->ClearFloatBoxes("menu-options-controls_sb");
    list->RemoveTextParts();
    // Row 3 takes its title from "GameControlsText_03a" and its text from "GameControlsText_03b".
    // The list ends at the first number lacking either, so a gap hides every row after it.
    for (int n = 1; n < 100; ++n) {
        char key[40];
        std::snprintf(key, sizeof key, "GameControlsText_%02da", n);
        const char16_t* title = ProbeText(key);
        std::snprintf(key, sizeof key, "GameControlsText_%02db", n);
        const char16_t* text = ProbeText(key);
        if (!title || !text)
            break;
        char prefix[40];
        std::snprintf(prefix, sizeof prefix, "GameControlsText_%02db", n);
        ui->OpenFloatBox("menu-options-controls_sb", "graphics\\UI\\menu\\options_controls_float.gfx", prefix, 1,
                         3, 1, 1, true);
        // The prefix has no trailing underscore here, unlike the save rows, so the two parts are
        // joined directly: "GameControlsText_03bmenu-fb-opt-control-title_dw".
        SetWindowText(*ui, std::string(prefix) + "menu-fb-opt-control-title_dw", title, 2, 2, 2, 2);
        SetWindowText(*ui, std::string(prefix) + "menu-fb-opt-control-text_dw", text, 2, 2, 2, 2);
    }
}

// ---- the question box and the act page --------------------------------------------------------

bool Game::ShowQuestionBox(int32_t question, const char* npTextKey)
{
    // Looked up before anything changes: with no text the call returns false and a question
    // already pending stays as it was.
    const char16_t* text = LocalText(npTextKey, false);
    if (!text)
        return false;
    // Recorded even when there is no interface to show the box, and the call still succeeds then.
    pendingQuestion = question;
    if (!ui)
        return true;
    // A question has its yes and no; a box that only tells has its OK.
    ui->OpenModalPage(question == 0 ? "graphics\\ui\\menu\\message_box.gfx"
                                    : "graphics\\ui\\menu\\question_box.gfx");
    // The box is a full-screen page: drawn into the 1024 x 768 space of the
    // interface, stretched to the screen, and clicked in that space too,
    // whatever the screen's size.
    PlaceQuestionBox(Rect{0, 0, 1024, 768}, 2, 2, 2, 2, 0, 0);
    SetWindowText(*ui, "menu-questionbox-text_dw", text, 2, 2, 2, 2);
    return true;
}

bool Game::PlaceQuestionBox(const Rect& reference, int pointX, int edgeX, int pointY, int edgeY, int offsetX,
                            int offsetY)
{
    TileGfx* scene = ui ? ui->modalPage.GetRoot() : nullptr;
    Rect* bounds = scene ? scene->GetBoundingRect() : nullptr;
    if (!bounds || bounds->IsEmpty() || bounds->Width() <= 0 || bounds->Height() <= 0)
        return false;
    // The box's content need not start at the root's origin: the root moves
    // by as much as the content's box must.
    Rect placed = *bounds;
    // Aligns a copy, so that the original corner is still there to measure the move from. The
    // parameters of this method pair up by axis, while AlignTo takes both points first and then
    // both edges.
    placed.AlignTo(reference, pointX, pointY, edgeX, edgeY);
    // Move takes a distance, not a position: content starting at 100 that belongs at 312, with no
    // offset, moves the root by 212. The sum is made in 64 bits so that adding the offset cannot
    // overflow.
    scene->Move(int(int64_t(placed.left) + offsetX - bounds->left), int(int64_t(placed.top) + offsetY - bounds->top),
                true, false);
    return true;
}

bool Game::ShowActIntro(int act, const char* npLevelName, int x, int y)
{
    if (act < 1 || act > 3)
        return false;
    const int being = GetLocalPlayerBeingIndex();
    // The level change is requested from the player's present level and being, before the state
    // changes and the act page goes up.
    RequestLevelChange(GetLocalPlayerLevelIndex(), being, npLevelName, x, y, 0, localPlayerSlot, false, false,
                       nullptr);
    SetState(kActScreen, true);
    if (ui)
        ui->ShowActScreen(act);
    if (DialogWindow* window = ui ? ui->FindDlgWnd("actintro_dw") : nullptr) {
        window->RemoveTextParts();
        std::u16string text;
        // Act 2 reads "Act2_Intro_01", "Act2_Intro_02" and so on up to the first missing number,
        // 99 at most. The parts are joined with nothing between them, so spaces and line breaks
        // must be in the texts themselves.
        for (int n = 1; n <= 99; ++n) {
            char key[40];
            std::snprintf(key, sizeof key, "Act%d_Intro_%02d", act, n);
            const char16_t* part = ProbeText(key);
            if (!part)
                break;
            text += part;
        }
        window->AddTextPart(text.c_str(), 0, 0, 2, 2, u"NosferatuSBlack", 1.0f, 1.0f, nullptr);
        Services().SetTextColour(window, 0, 0xffc4d0e2u);
    }
    char track[16];
    std::snprintf(track, sizeof track, "act%d", act);
    if (SoundManager* sound = theApplication ? theApplication->sound : nullptr)
        sound->PlayTrack(0, track, SoundCategory(0), 300000, 2000);
    // True once the act number was accepted, even without an interface or sound: the level change
    // has been requested and the state set by then.
    return true;
}
