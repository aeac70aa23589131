// The game's input step: the delayed item move, the mouse movement for the
// interface, every queued input event (text entry, the debug key, mouse
// buttons, the keys of the menus and of the running game) and, at the end
// of the pass, a walking step from the held direction keys.
#include <cstdio>
#include <cstring>

#include "app/Application.h"
#include "app/DebugLink.h"
#include "app/Input.h"
#include "app/StartConfig.h"
#include "app/game/Game.h"
#include "app/game/GameServices.h"
#include "app/game/GameWorld.h"
#include "foundation/GameClock.h"
#include "foundation/LocalizedTexts.h"
#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "net/NetworkSession.h"
#include "platform/core/CodePage.h"
#include "platform/threads/Time.h"
#include "render/device/D3DFramework.h"
#include "render/device/SpriteDraw.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "world/chartypes/CharAttributes.h"
#include "world/inventory/Inventory.h"
#include "world/level/Level.h"
#include "world/level/LevelsInfo.h"

namespace {

// Actions of the input bindings.
enum Action : uint32_t {
    // Codes 0 to 7 have no name here: they are the walking directions, tested as a range in
    // GameKey and turned into signs by SignsOf.
    kActRunMode = 0x10,
    kActAttackMode = 0x11,
    kActPrimaryButton = 0x12,
    kActSecondaryButton = 0x13,
    kActConsoleLine = 0x14,
    kActInventory = 0x15,
    kActLabels = 0x16,
    kActQuickWeapons = 0x17,
    kActQuestBook = 0x18,
    kActNoteBook = 0x19,
    kActProofBook = 0x1A,
    kActSkillBook = 0x1B,
    kActSpellBook = 0x1C,
    kActCharacterSheet = 0x1D,
    kActLevelMap = 0x1E,
    kActGroupDrinking = 0x1F,
    // The belt codes must stay consecutive: GameKey subtracts the first one, so 0x20 to 0x29
    // become belt slots 0 to 9.
    kActBeltFirst = 0x20,
    kActBeltLast = 0x29,
    kActWheelUp = 0x30,
    kActWheelDown = 0x31,
    kActPermanentTooltips = 0x35,
    kActPause = 0x100,
    kActEscape = 0x101,
    kActQuickSave = 0x110,
    kActQuickLoad = 0x111,
    kActDebug = 0x1006,
    kActScreenshot = 0x1007,
    kActPositionAndTime = 0x1008,
    kActAdvanceTime = 0x1009,
    kActReloadAmbient = 0x100A,
    // The first three party codes are consecutive as well, because their distance from this one is
    // the command number passed on: 0, 1 and 2. The attack command has its number written out in
    // GameKey.
    kActCharge = 0x1100,
    kActHoldWeapons = 0x1101,
    kActStayHere = 0x1102,
    kActFightMode = 0x1103,
    kActAttackThis = 0x1104,
};

constexpr char kEscape = 27;
constexpr char kBackspace = 8;
constexpr char kEnter = 13;

// A press of the world waits this long before a stored item move is made.
constexpr uint32_t kItemMoveDelayMs = 250;
// One minute is a sixtieth of this, the 2500000 that TimeOfDay divides by.
constexpr int64_t kHourOfGameTime = 150000000;
constexpr int64_t kNoonOffset = 1800000000; // game time 0 is 12:00 of day 1
constexpr uint32_t kNoGroupDrinking = 1u << 17;
// Counts the text without its closing zero, which ChatCharacter writes behind the last character;
// the line buffer therefore needs at least 1000 bytes.
constexpr int kChatLineLength = 999;
constexpr int kSaveNameLength = 49;
constexpr int kCharacterNameLength = kVisibleNameSize - 1;

// The debug key's count of this run.
int g_debugKeyCount = 0;

// The walking of one pass: kind -1 none, 0 an orthogonal key, 1 a diagonal
// key, 3 a world click; the signs of the direction.
struct Movement {
    // The kind also works as a rank: orthogonal keys write only below 1 and diagonal keys only
    // below 2, while 3 makes GameKey ignore every later key of the pass.
    int kind = -1;
    int dx = 0;
    int dy = 0;
};

// The direction 0..7 of a pair of signs; -1 for (0, 0).
int DirectionOf(int dx, int dy)
{
    // This is the inverse of the table in SignsOf and must change together with it: (-1, -1) reads
    // row 0, column 0 and gives 1, and action 1 there gives (-1, -1) again.
    static const int kDirections[3][3] = {{1, 0, 7}, {2, -1, 6}, {3, 4, 5}}; // [dx + 1][dy + 1]
    return kDirections[dx + 1][dy + 1];
}

// The signs of a walking action 0..7.
void SignsOf(uint32_t action, int* dx, int* dy)
{
    // The caller must keep the action at 7 or less, as there is no check here. The odd entries are
    // those with both signs set, which GameKey relies on when it tests the lowest bit for a
    // diagonal.
    static const int kSigns[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};
    *dx = kSigns[action][0];
    *dy = kSigns[action][1];
}

// A game time as the day and the time of day.
void TimeOfDay(int64_t gameTime, int* day, int* hours, int* minutes)
{
    // The sum has to be 64 bits wide: the noon offset alone nearly fills a signed 32-bit value.
    // Days count from 1. Within an hour, a remainder of 75000000 divided by 2500000 gives minute
    // 30.
    const int64_t t = gameTime + kNoonOffset;
    *day = int(t / GameClock::DayLength + 1);
    *hours = int((t % GameClock::DayLength) / kHourOfGameTime);
    *minutes = int((t % kHourOfGameTime) / 2500000);
}

// Buttons show by the state "lock" that they are the chosen one, so this is how the pass learns
// which page or tab is open. A null state counts as not locked.
bool IsLocked(GameServices& services, const char* npButton)
{
    const char* state = services.GetButtonState(npButton);
    return state && std::strcmp(state, "lock") == 0;
}

// The save-name characters refused as they are typed: control characters
// and the characters a file name may not hold.
bool IsRefusedSaveNameChar(unsigned char c)
{
    // The parameter is unsigned so that characters from 128 up are not taken for negative values
    // and refused as control characters. A zero, which strchr would find at the end of its string,
    // is already caught by the first test.
    return c < 32 || c == 127 || std::strchr("/\\:*?\"><|", c) != nullptr;
}

} // namespace

// ---- save names ---------------------------------------------------------------------------------

bool Game::IsValidSaveName(const char* npName)
{
    if (!npName || !npName[0] || std::strcmp(npName, ".") == 0 || std::strcmp(npName, "..") == 0)
        return false;
    // The empty name has been turned away above, so n is at least 1 and the look at the last
    // character further down stays inside the string.
    const size_t n = std::strlen(npName);
    if (n > size_t(kSaveNameLength))
        return false;
    for (size_t i = 0; i < n; ++i)
        if (IsRefusedSaveNameChar(static_cast<unsigned char>(npName[i])))
            return false;
    // Dots and spaces are refused only at the ends. The typing filter cannot do this, since a
    // space typed last may still be followed by another character.
    const char first = npName[0], last = npName[n - 1];
    return first != '.' && first != ' ' && last != '.' && last != ' ';
}

// ---- the pass -----------------------------------------------------------------------------------

namespace {

// What one pass of the input step works with.
class KeyboardPass {
public:
    explicit KeyboardPass(Game& game)
        : game(game), world(game.World()), services(game.Services()),
          input(theApplication ? theApplication->input : nullptr)
    {
        // Read once here, so every event of the pass works with the level, being and character it
        // began with. An index of -1 means there is none, and the level and its scene may be null.
        levelSlot = game.GetLocalPlayerLevelIndex();
        level = game.GetLevel(levelSlot);
        scene = level ? level->scene : nullptr;
        being = game.GetLocalPlayerBeingIndex();
        character = game.GetLocalPlayerCharacterIndex();
        slot = game.localPlayerSlot;
    }

    void Run();

private:
    bool HasLocalSlot() const { return slot >= 0 && slot < Game::kPlayerSlots; }
    // Null when the slot number is out of range, so callers test the pointer before using it.
    PlayerSlot* Local() { return HasLocalSlot() ? &game.players[slot] : nullptr; }
    // The local character is there and alive.
    bool CharacterAlive() { return character != -1 && world.GetAttribute(*level, character, 5) != 0; }

    void RunDelayedItemMove();
    void Character(unsigned char c);
    void ChatCharacter(unsigned char c);
    void MenuTextCharacter(unsigned char c);
    void SaveNameCharacter(unsigned char c);
    void DebugKey();
    void MouseButton(const InputEvent& event);
    bool ClosePanelOfButtonAt(int x, int y);
    void WorldClick(const InputEvent& event, uint32_t action);
    void MenuKey(const InputEvent& event, uint32_t action);
    void GameKey(const InputEvent& event, uint32_t action);
    void Escape();
    void WheelInGame(const InputEvent& event, int pages);
    void BookToggle(const char* npPanel, const char* npTab, void (GameServices::*showPage)());
    void SpellBook();
    void ShowPositionAndTime();
    void AdvanceTime();
    void Walk();

    Game& game;
    GameWorld& world;
    GameServices& services;
    Input* input;
    int levelSlot = -1;
    Level* level = nullptr;
    LevelGfx* scene = nullptr;
    int being = -1;
    int character = -1;
    int slot = -1;
    // Filled by the events of one pass and read by Walk after the last of them; nothing is carried
    // over to the next pass.
    Movement move;
};

void KeyboardPass::Run()
{
    // Comes before the test for input, so a stored item move is still made when there is no input
    // object.
    RunDelayedItemMove();
    if (!input)
        return;

    // 3. The devices, and the mouse movement for the interface.
    input->Update();
    int cursor[2] = {0, 0};
    input->GetCursorPos(cursor);
    // A negative value means that no earlier position is known; the first pass then only stores
    // one and reports no movement.
    if (game.prevCursorX >= 0) {
        int px = game.prevCursorX, py = game.prevCursorY, x = cursor[0], y = cursor[1];
        game.ScreenToMenuCoords(&px, &py);
        game.ScreenToMenuCoords(&x, &y);
        services.MouseMoved(px, py, x, y);
    }
    // Stored in screen coordinates, so that the next pass converts the old and the new position in
    // the same way.
    game.prevCursorX = cursor[0];
    game.prevCursorY = cursor[1];

    InputEvent event{};
    // The game state is looked at anew for each event: when one key changes it, the following
    // events of the same pass go to the handler of the new state.
    while (input->GetEvent(&event)) {
        const uint32_t action = event.code & kInputActionMask;
        // Inside this loop the name hides the member holding the character index; here it tells
        // whether the event is a typed character instead of an action.
        const bool character = (event.code & kInputCharacter) != 0;
        // 1. A modal page takes only the mouse buttons; Escape ends it as
        // its No would: the Escape character in text entry, the Escape key's
        // action outside it (the keyboard then gives no characters).
        if (game.ui->modalPage.shown) {
            if ((character && (event.code & 0xFF) == uint32_t(kEscape)) || (!character && action == kActEscape))
                game.ui->DismissModalPage();
            // Both kinds of Escape end here too, so the key stroke that dismissed the page does
            // not go on to close a menu or open one.
            if (character || (action != kActPrimaryButton && action != kActSecondaryButton))
                continue;
        }
        // 2. Characters of text entry: the first of a key stroke only.
        if (character) {
            if (event.code & kInputPress)
                Character(static_cast<unsigned char>(event.code & 0xFF));
            // Also skips character events without the press flag, which must not go on to the
            // action tests below.
            continue;
        }
        // 3 - 5. The debug key ends the game without a question: it is the
        // developers', and only the test mode has it.
        if (action == kActDebug) {
            // Outside the test mode the key is dropped here and does not reach the menu or game
            // keys.
            if (StartConfig::testmode)
                DebugKey();
        } else if (action == kActPrimaryButton || action == kActSecondaryButton)
            MouseButton(event);
        else if (game.state == Game::kMainMenu || game.state == Game::kGameMenu || game.state == Game::kWorldMap ||
                 game.state == Game::kLevelMap)
            MenuKey(event, action);
        else
            GameKey(event, action);
    }
    // Runs after the queue is empty, so that several direction keys of one pass join into a single
    // step.
    Walk();
}

void KeyboardPass::RunDelayedItemMove()
{
    // The unsigned subtraction stays right when the tick counter wraps: a press at 4294967200 and
    // a present count of 100 give 196, still below the 250 of the delay.
    if (game.itemMovePending != 1 || uint32_t(GetTickCount() - uint32_t(game.lastPressTime)) < kItemMoveDelayMs)
        return;
    if (levelSlot != -1) {
        // Works on a copy of the stored request and fills in the slots and the mouse mode as they
        // are now, not as they were at the press.
        ItemMoveRequest request = game.pendingItemMove;
        request.levelSlot = levelSlot;
        request.playerSlot = slot;
        request.mouseMode = game.mouseMode;
        request.useStoredTarget = true;
        services.HandleItemMove(request);
    }
    // Cleared without a level as well, so that a move that cannot be made is dropped and does not
    // wait for the next level.
    game.itemMovePending = 0;
}

// ---- text entry ---------------------------------------------------------------------------------

void KeyboardPass::Character(unsigned char c)
{
    // Mode 1 is the chat line and mode 2 the text fields of the menus; in any other mode the
    // character is ignored.
    if (game.textEntryMode == 1)
        ChatCharacter(c);
    else if (game.textEntryMode == 2)
        MenuTextCharacter(c);
}

void KeyboardPass::ChatCharacter(unsigned char c)
{
    char* line = game.chatLine;
    const size_t length = std::strlen(line);
    if (c == kEscape) {
        // The typed text stays in the buffer; it is emptied when the console line is opened the
        // next time.
        game.SetTextEntryMode(0);
    } else if (c == kBackspace) {
        if (length > 0)
            line[length - 1] = 0;
    } else if (c == kEnter) {
        // Without a valid slot there is no sender for the line, so it is dropped, but text entry
        // ends all the same.
        if (HasLocalSlot()) {
            // Has as many 16-bit units as the chat line has bytes, enough for one unit per byte
            // and the closing zero.
            char16_t wide[sizeof game.chatLine];
            CodePageToWide(wide, line, sizeof wide / sizeof wide[0]);
            game.HandleConsoleLine(uint8_t(slot), wide);
        }
        game.SetTextEntryMode(0);
    } else if (length < size_t(kChatLineLength)) {
        // At the limit of 999 the last character lands at index 998 and the zero at 999.
        line[length] = char(c);
        line[length + 1] = 0;
    }
}

void KeyboardPass::MenuTextCharacter(unsigned char c)
{
    // 1.
    if (c == kEnter) {
        // The three parts of this method do not exclude each other: after Enter is handled here,
        // the same character still goes through the name parts below if their conditions hold.
        if (services.IsComponentActive("menu-loadgame_uic"))
            game.SetState(Game::kLoadSelected, true);
        else if (services.IsComponentActive("menu-options-video_uic"))
            game.displayModeChangeRequested = 1;
    }
    // 2. The name of the new character.
    if (game.state == Game::kMainMenu && game.NewGameScreen()) {
        // The new character is index 0 of the creation level, and its visible name is edited in
        // place.
        Level* creation = game.GetLevel(Game::kCreationLevelSlot);
        char16_t* name = creation ? world.GetVisibleName(*creation, 0) : nullptr;
        if (name) {
            size_t length = 0;
            // The bound keeps the count inside the buffer even when the name fills it without a
            // closing zero.
            while (length < size_t(kVisibleNameSize) && name[length])
                ++length;
            if (c == kBackspace) {
                if (length > 0)
                    name[length - 1] = 0;
            } else if (c >= 32 && length < size_t(kCharacterNameLength)) {
                // Enter and Escape are below 32 and so never become part of the name. The limit is
                // one less than the buffer, which leaves the last unit for the zero.
                name[length] = CodePageToWideChar(c);
                name[length + 1] = 0;
            }
            game.UpdateNewCharacterSheet();
        }
    }
    // 3. The save name.
    if (game.state == Game::kGameMenu) {
        // Escape is taken before the save page is looked at, so it leaves the game menu from any
        // of its pages and is not passed on as part of a name.
        if (c == kEscape)
            game.SetState(Game::kRunning, true);
        else if (services.IsComponentActive("menu-savegame_uic"))
            SaveNameCharacter(c);
    }
}

void KeyboardPass::SaveNameCharacter(unsigned char c)
{
    char* name = game.saveName;
    // The suggested name that the first typed character replaces.
    bool suggested = false;
    // The suggestion is recognised by its text alone, compared without regard to case. When the
    // text cannot be found, the name counts as typed by the player and is edited character by
    // character.
    LocalizedTexts* texts = theApplication ? theApplication->texts : nullptr;
    if (const char16_t* text = texts ? texts->Get("NewSaveId", false) : nullptr) {
        char newSave[sizeof game.saveName];
        WideToCodePage(newSave, text, sizeof newSave);
        suggested = StrCmpI(name, newSave) == 0;
    }
    if (c == kEnter) {
        game.RequestSave();
    } else if (c == kBackspace) {
        // Backspace removes a suggested name as a whole; the length measured afterwards is 0 and
        // nothing more is taken off.
        if (suggested)
            name[0] = 0;
        const size_t length = std::strlen(name);
        if (length > 0)
            name[length - 1] = 0;
    } else if (!IsRefusedSaveNameChar(c)) {
        // Must come before the length is measured: with the suggestion cleared, the typed
        // character lands at index 0 and starts a new name.
        if (suggested)
            name[0] = 0;
        const size_t length = std::strlen(name);
        // With 48 characters present the new one goes to index 48 and the zero to 49; one more key
        // stroke then changes nothing.
        if (length < size_t(kSaveNameLength)) {
            name[length] = char(c);
            name[length + 1] = 0;
        }
    }
    // The typed name with a cursor mark.
    std::u16string shown = CodePageToWide(name);
    // The mark is added to the displayed copy only, so it never gets into the saved name.
    shown += u'_';
    services.SetTextWindowLine("save_?_menu-fb-loadsave-title_dw", shown.c_str());
}

// ---- the debug key ------------------------------------------------------------------------------

void KeyboardPass::DebugKey()
{
    char line[64];
    std::snprintf(line, sizeof line, "INFO: Debug key pressed (#%d)", ++g_debugKeyCount);
    // Written before the quit script is started, so that the log tells why the run ended.
    ErrorLog::WriteLine(line);
    services.RunScript(0, 0, 0, u"quitgame");
}

// ---- mouse buttons ------------------------------------------------------------------------------

void KeyboardPass::MouseButton(const InputEvent& event)
{
    const uint32_t action = event.code & kInputActionMask;
    const bool press = (event.code & kInputPress) != 0;
    const bool release = (event.code & kInputRelease) != 0;
    int x = event.x, y = event.y;
    game.ScreenToMenuCoords(&x, &y);
    if (action == kActPrimaryButton && press) {
        // 1. The interface first; its click sounds may play.
        PlayerSlot* local = Local();
        if (local)
            local->soundFlag = 1;
        // Reset first, so that a value left from an earlier click cannot swallow this one.
        game.uiClickHandled = 0;
        services.MouseLeftClicked(x, y);
        if (local)
            local->soundFlag = 0;
        // The order matters: closing a panel is a side effect and is tried only when neither the
        // handled flag nor a pressed button shows that the interface took the click.
        if (game.uiClickHandled || game.ui->buttons.GetPressedButton() || ClosePanelOfButtonAt(x, y)) {
            // Keeps the button, while it is still held, from acting on the world behind the
            // interface.
            input->BlockUntilRelease(kActPrimaryButton);
            return;
        }
    } else if (release) {
        // 2, 3.
        if (action == kActPrimaryButton)
            services.MouseLeftButtonReleased(x, y);
        // A release of either button ends here. Presses the interface did not take, and events
        // with neither flag, go on to the world.
        return;
    }
    // Gets the event itself and not the converted x and y, because the world needs level
    // coordinates, worked out from the screen position.
    WorldClick(event, action);
}

// A click on the lit button of the side panel shown (which the interface
// leaves alone, the button being chosen already) closes the panel, as a
// second press of the panel's key does.
bool KeyboardPass::ClosePanelOfButtonAt(int x, int y)
{
    static const struct {
        const char* button;
        const char* panel;
    } kPanels[] = {{"inv_btn", "invbtns-left_uic"},
                   {"journal_btn", "journal_uic"},
                   {"ssbook_btn", "ssbook_uic"},
                   {"stats_btn", "stats_uic"}};
    // The side panels listed here can be open while the panel mode is none; in any other mode the
    // click is left alone.
    if (game.state != Game::kRunning || !HasLocalSlot() || game.players[slot].panelMode != Game::kPanelNone)
        return false;
    // The panel must be open, its button locked and the click inside that button. The first match
    // ends the search, so one click toggles once.
    for (const auto& row : kPanels)
        if (services.IsComponentActive(row.panel) && IsLocked(services, row.button) &&
            services.HitTestObject(row.button, x, y)) {
            services.ToggleInventoryPanel(true);
            return true;
        }
    return false;
}

void KeyboardPass::WorldClick(const InputEvent& event, uint32_t action)
{
    const bool release = (event.code & kInputRelease) != 0;
    game.UpdateTooltip(true);
    if (game.state == Game::kWorldMap) {
        // A click beside every place gives -1 and leaves the map open.
        const int32_t location = game.HitTestWorldMap();
        if (location != -1 && level && being != -1) {
            const char* name = game.GetWorldMapPlaceName(location);
            // Stays -1 when the place has no name, the level table is not loaded or the name is
            // not in it; no travel follows then.
            const int entry = name && game.levelsInfo ? game.levelsInfo->FindLevel(name, false) : -1;
            if (entry >= 0 && size_t(entry) < game.levelsInfo->entries.size()) {
                const LevelsInfoEntry& info = game.levelsInfo->entries[size_t(entry)];
                // A client's travel is the server's: it is asked for it.
                const NetworkSession* session = theApplication ? theApplication->network : nullptr;
                // Without a running session, or when this side is the server, the level change is
                // requested directly.
                const bool client = session && session->running && !session->server;
                if (StrCmpI(info.name.c_str(), level->name) != 0 && client)
                    services.SendMapTravelRequest(info.name.c_str());
                else if (StrCmpI(info.name.c_str(), level->name) != 0)
                    game.RequestLevelChange(levelSlot, being, info.name.c_str(), info.mapTravelX, info.mapTravelY, 6,
                                            slot, true, false, nullptr);
            }
            // The map closes after a click on any place, also when that place is the present level
            // and no travel was started.
            game.SetState(Game::kRunning, true);
        }
        // Otherwise the held button would count as a click on the ground as soon as the game runs
        // again.
        input->BlockUntilRelease(action);
        return;
    }
    if (game.state != Game::kRunning || !scene)
        return;
    int x = event.x, y = event.y;
    services.ScreenToLevel(*scene, &x, &y);
    if (!release)
        services.SetHighlightedObject(levelSlot, slot, -1);
    // Read before the click is handled, so that only a move already waiting is cancelled below,
    // not one stored while this click is handled.
    const bool itemMoveWaited = game.itemMovePending == 1;
    if (CharacterAlive()) {
        services.HandleMouseClick(levelSlot, slot, x, y, event.code);
        // From here on the click decides the pass: later keys are ignored by GameKey, and Walk
        // makes no step that would clear the path.
        move.kind = 3;
    }
    if (!release) {
        game.lastPressX = x;
        game.lastPressY = y;
        // Goes through the unsigned type so that large tick counts are not stored as negative;
        // RunDelayedItemMove narrows it again before subtracting.
        game.lastPressTime = int64_t(uint32_t(GetTickCount()));
        // A second press within the delay cancels the waiting item move.
        if (itemMoveWaited)
            game.itemMovePending = 0;
    }
}

// ---- the menus ----------------------------------------------------------------------------------

void KeyboardPass::MenuKey(const InputEvent& event, uint32_t action)
{
    // Kept in a local so that a state change made inside the switch does not affect the tests that
    // follow it.
    const int state = game.state;
    switch (action) {
    case kActLabels:
        game.UpdateTextBoxes(2);
        if (state == Game::kWorldMap)
            game.ShowWorldMapLabels();
        break;
    case kActLevelMap:
        // The key that opened the level map closes it again; in the other menu states it does
        // nothing.
        if (state == Game::kLevelMap)
            game.SetState(Game::kRunning, true);
        break;
    case kActWheelUp:
    case kActWheelDown: {
        if (state != Game::kMainMenu && state != Game::kGameMenu)
            break;
        const int pages = action == kActWheelUp ? -1 : 1;
        // The open page is known by its locked button, and the first locked one decides which list
        // scrolls.
        if (IsLocked(services, "menu-savegame_btn")) {
            services.ScrollTextWindow("menu-savegame_sb", pages);
        } else if (IsLocked(services, "menu-loadgame_btn")) {
            services.ScrollTextWindow("menu-loadgame_sb", pages);
        } else if (IsLocked(services, "menu-options_btn")) {
            // Both option lists are told to scroll, without asking which of the two is showing.
            services.ScrollTextWindow("menu-options-controls_sb", pages);
            services.ScrollTextWindow("menu-options-video_sb", pages);
        } else if (IsLocked(services, "menu-credits_btn")) {
            services.ScrollTextWindow("menu-credits_sb", pages);
        }
        break;
    }
    case kActEscape:
        // The main menu is left out: Escape there does not switch to the running state.
        if (state == Game::kGameMenu || state == Game::kWorldMap || state == Game::kLevelMap)
            game.SetState(Game::kRunning, true);
        break;
    default:
        break;
    }
}

// ---- the running game ---------------------------------------------------------------------------

void KeyboardPass::GameKey(const InputEvent& event, uint32_t action)
{
    // After a world click the rest of the keys of this pass are dropped, Escape included. The
    // tests here also guarantee a level and a valid slot for everything below and for Escape and
    // WheelInGame.
    if (move.kind == 3 || being == -1 || !scene || !HasLocalSlot())
        return;
    PlayerSlot& local = game.players[slot];

    // The wheel, Escape, the screenshot and the quick load come before the test for a living
    // character, so that the player can still reach the menu or load after dying.
    if (action == kActWheelUp || action == kActWheelDown) {
        WheelInGame(event, action == kActWheelUp ? -1 : 1);
        return;
    }
    if (action == kActEscape) {
        Escape();
        return;
    }
    if (action == kActScreenshot) {
        g_ScreenshotRequested = true;
        return;
    }
    if (action == kActQuickLoad) {
        // Without a quick save nothing changes: the player is told (a quick
        // save that is refused is said by the load).
        bool missing = false;
        // The tests run from left to right: with a panel open nothing is loaded, and the message
        // comes only when the load failed, the game still runs and the save was reported missing.
        if (local.panelMode == Game::kPanelNone && !game.LoadGame("quicksave", &missing) &&
            game.state == Game::kRunning && missing)
            services.MessageToPlayer(slot, 1, "QuickLoad_NoSave");
        return;
    }
    if (local.panelMode != Game::kPanelNone || !CharacterAlive())
        return;

    if (action <= 7) {
        int dx = 0, dy = 0;
        SignsOf(action, &dx, &dy);
        const bool diagonal = (action & 1) != 0;
        if (diagonal) {
            // A diagonal key replaces the signs of earlier orthogonal keys, and of an earlier
            // diagonal one.
            if (move.kind < 2) {
                move.dx = dx;
                move.dy = dy;
                move.kind = 1;
            }
            return;
        }
        // Orthogonal keys join: action 0 sets dx to -1, action 2 sets dy to -1, and together they
        // walk in direction 1. Of two opposite keys the later one wins, and after a diagonal key
        // neither counts.
        if (move.kind < 1) {
            if (dx != 0)
                move.dx = dx;
            else
                move.dy = dy;
            move.kind = 0;
        }
        // The view scrolls on the first press only, while the walking signs above are set by every
        // event of the key. With Control held it moves by a whole screen instead of one unit.
        if (event.code & kInputPress) {
            const bool control = input->IsKeyDown(DIK_LCONTROL) || input->IsKeyDown(DIK_RCONTROL);
            const int stepX = control ? int(g_ScreenWidth) : 1, stepY = control ? int(g_ScreenHeight) : 1;
            services.ScrollView(*scene, dx * stepX, dy * stepY);
        }
        return;
    }
    if (action >= kActBeltFirst && action <= kActBeltLast) {
        services.UseBeltSlot(slot, int(action - kActBeltFirst));
        return;
    }

    switch (action) {
    case kActRunMode:
        game.SetPlayerRunMode(slot, !local.runMode);
        break;
    case kActAttackMode:
        game.SetPlayerAttackMode(slot, !local.attackMode);
        break;
    case kActConsoleLine:
        // Emptied here because leaving the line by Escape or Enter keeps its text.
        game.chatLine[0] = 0;
        game.SetTextEntryMode(1);
        break;
    case kActInventory:
        services.ToggleInventoryPanel(false);
        break;
    case kActLabels:
        game.UpdateTextBoxes(2);
        game.ShowGroundItemLabels(3);
        game.ShowBeingLabels();
        break;
    case kActQuickWeapons: {
        const Inventory* inventory = world.GetInventory(*level, character);
        // Steps to the next set and wraps from the last to 0; without an inventory set 0 is asked
        // for.
        const int next = inventory ? (inventory->quickSets[0] + 1) % kQuickWeaponSets : 0;
        if (services.SelectQuickWeapons(slot, next))
            game.PlayPlayerSound(slot, "UI\\qweapchange", true);
        break;
    }
    case kActQuestBook:
        BookToggle("journal_uic", "questbook_btn", &GameServices::ShowQuestBookPage);
        break;
    case kActNoteBook:
        BookToggle("journal_uic", "notebook_btn", &GameServices::ShowNoteBookPage);
        break;
    case kActProofBook:
        BookToggle("journal_uic", "provebook_btn", &GameServices::ShowProofBookPage);
        break;
    case kActSkillBook:
        BookToggle("ssbook_uic", "skillbook_bt2", &GameServices::ShowSkillBookPage);
        break;
    case kActSpellBook:
        SpellBook();
        break;
    case kActCharacterSheet:
        if (services.IsComponentActive("stats_uic")) {
            services.ShowPanel("main_uic");
        } else {
            services.ShowPanel("stats_uic");
            services.ConfirmPointSpending(slot);
            game.UpdateMouseCursor(true, false);
        }
        break;
    case kActLevelMap:
        game.OpenLevelMap();
        break;
    case kActGroupDrinking:
        // Only a character index below the number of player slots has this setting changed.
        if (character < Game::kPlayerSlots) {
            // The flag is a prohibition: when the flip sets it, group drinking is off, and when
            // the flip clears it, it is allowed.
            const uint32_t flags = world.GetFlags(*level, character) ^ kNoGroupDrinking;
            world.SetFlags(*level, character, flags);
            if (flags & kNoGroupDrinking)
                services.MessageToPlayer(slot, 1, "GroupDrink_Disallowed");
            else
                services.MessageToPlayer(slot, 3, "GroupDrink_Allowed");
        }
        break;
    case kActPermanentTooltips:
        game.SetPermanentTooltips(!game.permanentTooltips);
        // Reads the setting after the change, so the message tells the new state.
        services.MessageToPlayer(slot, 1, game.permanentTooltips ? "PermTooltips_On" : "PermTooltips_Off");
        break;
    case kActPause:
        // The key adds and removes only its own pause reason; the others are not touched.
        if (game.pauseReasons[Game::kPauseKey])
            game.Resume(Game::kPauseKey);
        else
            game.Pause(Game::kPauseKey);
        break;
    case kActQuickSave:
        game.SaveGame("quicksave");
        break;
    case kActPositionAndTime:
        ShowPositionAndTime();
        break;
    case kActAdvanceTime:
        if (StartConfig::testmode)
            AdvanceTime();
        break;
    case kActReloadAmbient:
        if (StartConfig::testmode)
            game.ReloadAmbientAudioInfo();
        break;
    case kActCharge:
    case kActHoldWeapons:
    case kActStayHere:
        services.IssuePartyCommand(int(action - kActCharge), 0, slot);
        break;
    case kActFightMode:
        game.SetMouseMode(Game::kMouseFight);
        break;
    case kActAttackThis: {
        // The being's own target comes first, and the object highlighted for the player is used
        // when there is none.
        int32_t target = world.GetCurrentTarget(*level, being);
        if (target < 0)
            target = local.highlightedObject;
        // The top four bits hold the kind of the object: 0x10000005 is kind 1 and is accepted,
        // 0x20000005 is kind 2 and is not.
        const uint32_t kind = uint32_t(target) >> 28;
        if (target >= 0 && (kind == 0 || kind == 1))
            services.IssuePartyCommand(3, target, slot);
        break;
    }
    default:
        break;
    }
}

void KeyboardPass::Escape()
{
    PlayerSlot& local = game.players[slot];
    const uint8_t mode = game.mouseMode;
    // One press undoes one thing, the first that applies in this order, and the game menu opens
    // only when nothing is left to undo. Moving a branch changes what the player loses first.
    if (services.IsComponentActive("iteminfoboxdt_uic")) {
        services.ShowCurrentBasePanel();
    } else if (local.panelMode == Game::kPanelDialogue) {
        // A conversation ends by its own answers.
    } else if (local.attackMode) {
        game.SetPlayerAttackMode(slot, false);
    } else if (mode == Game::kMouseSpellChosen) {
        // The choice is taken back along with the mouse mode, so that no spell stays selected
        // under the normal cursor.
        game.SelectSpell(uint32_t(slot), Game::kNoSpell);
        game.SetMouseMode(Game::kMouseNormal);
    } else if (mode == Game::kMouseSkillChosen) {
        game.SelectSkill(uint32_t(slot), Game::kNoSpell);
        game.SetMouseMode(Game::kMouseNormal);
    } else if (mode == Game::kMouseFight || (mode >= Game::kMouseDrop && mode <= Game::kMouseThieving)) {
        game.SetMouseMode(Game::kMouseNormal);
    } else if (local.panelMode != Game::kPanelNone) {
        game.RequestPanel(Game::kPanelNone, 0);
    } else if (services.IsComponentActive("framebtns_uic")) {
        services.ToggleInventoryPanel(true);
    } else {
        game.OpenGameMenu();
        // The Escape character of the same key stroke must not close the menu again.
        input->SwallowEscape();
    }
}

void KeyboardPass::WheelInGame(const InputEvent& event, int pages)
{
    // A conversation has the wheel to itself, even if one of the other windows is active.
    if (game.players[slot].panelMode == Game::kPanelDialogue) {
        services.ScrollTextWindow("dialogbox_sb", pages);
    } else if (services.IsComponentActive("ssbook_uic")) {
        int x = event.x, y = event.y;
        game.ScreenToMenuCoords(&x, &y);
        for (const char* window : {"ssbookleft_sb", "ssbookright_sb"}) {
            Rect r{};
            // The left and top edges belong to a window and the right and bottom ones do not, so a
            // point on a shared edge scrolls only one of the two pages.
            if (services.GetTextWindowRect(window, &r) && x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
                services.ScrollTextWindow(window, pages);
                break;
            }
        }
    } else if (services.IsComponentActive("iteminfoboxdt_uic")) {
        services.ScrollTextWindow("iteminfo_sb", pages);
    }
}

void KeyboardPass::BookToggle(const char* npPanel, const char* npTab, void (GameServices::*showPage)())
{
    // The book open on that tab closes.
    if (services.IsComponentActive(npPanel) && IsLocked(services, npTab)) {
        // Closing means showing the main panel in its place.
        services.ShowPanel("main_uic");
        return;
    }
    services.ShowPanel(npPanel);
    // The tab is chosen as a click on it chooses it (asked and done), so that
    // the game shows its page as it does for the HUD's buttons.
    if (!IsLocked(services, npTab))
        services.SetButtonState(npTab, "lock", kUIEventClick, true);
    else
        (services.*showPage)();
    game.UpdateMouseCursor(true, false);
}

void KeyboardPass::SpellBook()
{
    // Skills and spells share this panel. It closes only when the skill tab is not the chosen one;
    // from the skill page the key changes over to the spells.
    if (services.IsComponentActive("ssbook_uic") && !IsLocked(services, "skillbook_bt2")) {
        services.ShowPanel("main_uic");
    } else {
        services.ShowPanel("ssbook_uic");
        // As in BookToggle, a button that is already locked is not clicked again, so its page has
        // to be shown directly.
        if (!IsLocked(services, "fire_btn"))
            services.SetButtonState("fire_btn", "lock", kUIEventClick, true);
        else
            services.ShowSpellBookPage(4);
    }
    game.UpdateMouseCursor(true, false);
}

void KeyboardPass::ShowPositionAndTime()
{
    // These stay 0 when there is no character, and the message then shows 0 : 0.
    int x = 0, y = 0;
    if (character != -1)
        world.GetPosition(*level, character, &x, &y);
    int day = 0, hours = 0, minutes = 0;
    TimeOfDay(GameClock::gameTime, &day, &hours, &minutes);
    char line[96];
    std::snprintf(line, sizeof line, "Position: %d : %d", x, y);
    services.ShowConsoleMessage(slot, 0, CodePageToWide(line).c_str());
    std::snprintf(line, sizeof line, "Time of day: %.2d:%.2d", hours, minutes);
    services.ShowConsoleMessage(slot, 0, CodePageToWide(line).c_str());
}

void KeyboardPass::AdvanceTime()
{
    game.SetGameTime(GameClock::gameTime + kHourOfGameTime);
    // The autosave mark moves along with the clock, so the skipped hour is not counted as time
    // passed since then.
    game.autosaveTime = GameClock::gameTime;
    int day = 0, hours = 0, minutes = 0;
    TimeOfDay(GameClock::gameTime, &day, &hours, &minutes);
    char line[96];
    std::snprintf(line, sizeof line, "Day: %d, time of day: %.2d:%.2d", day, hours, minutes);
    services.ShowConsoleMessage(slot, 0, CodePageToWide(line).c_str());
}

// ---- walking ------------------------------------------------------------------------------------

void KeyboardPass::Walk()
{
    // Without direction keys, or after a world click, there is nothing to do; a click keeps the
    // path it may have started.
    if (game.state != Game::kRunning || (move.kind != 0 && move.kind != 1))
        return;
    const int direction = DirectionOf(move.dx, move.dy);
    if (direction == -1 || !HasLocalSlot())
        return;
    // Done before the test for a being, so a direction key takes the highlight away even when
    // nobody can walk.
    services.SetHighlightedObject(levelSlot, slot, -1);
    if (being == -1 || !level)
        return;
    services.SetBeingState(levelSlot, being, 0);
    // The old path has to go before the step, or the being would still have it to follow; the
    // debug link is told with a null path.
    world.ClearPath(*level, being);
    DebugLink::SendPath(being, nullptr);
    // Set before the step, so that a run mode changed earlier in this pass already applies to it.
    world.SetRunning(*level, being, game.players[slot].runMode != 0);
    services.StepInDirection(levelSlot, being, direction);
}

} // namespace

// Each call builds a new pass, so the level, the player and the gathered movement are never older
// than this call.
void Game::HandleKeyboard() { KeyboardPass(*this).Run(); }
