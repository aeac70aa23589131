// The input step, driven through the real input queue: walking from the
// direction keys, world clicks and the delayed item move, the Escape chain,
// the chat line, save and character names, the wheel, the modal page, the
// keys of the running game and the menus, and the pass of Update that runs
// it.
#include "app/StartConfig.h"
#include "foundation/GameClock.h"
#include "foundation/LocalizedTexts.h"
#include "net/NetworkSession.h"
#include "render/device/D3DFramework.h"
#include "tests/app/game/InteractionKit.h"
#include "tests/common/TempFolder.h"
#include "tools/kit/foundation/TagTableWriter.h"

namespace {

using gamekit::InteractionTest;
using Lines = std::vector<std::string>;

// The start configuration's test mode for a scope.
class TestMode {
public:
    // The old value is read in the initialiser, before the body overwrites the global. Scopes may
    // therefore nest: the last one made is destroyed first and puts back the value of the one
    // around it.
    explicit TestMode(bool on) : was(StartConfig::testmode) { StartConfig::testmode = on; }
    ~TestMode() { StartConfig::testmode = was; }
    TestMode(const TestMode&) = delete;
    TestMode& operator=(const TestMode&) = delete;

private:
    bool was;
};

// Keys, characters and wheel turns are fed into the same queue that the input step reads, and each
// helper runs a pass so that they are handled before it returns. What the game did is then read
// from the calls recorded by the fake services.
class Keyboard : public InteractionTest {
protected:
    // The steps taken in one pass with the keys held, then lets them go.
    Lines WalkWith(std::initializer_list<BYTE> keys)
    {
        // Older records go first, so that the returned steps come from this call alone.
        services->calls.clear();
        // All keys go down before the one pass, so the game sees them together and has to choose a
        // single direction.
        for (BYTE key : keys)
            DirectInputFeedKey(key, true);
        Pass();
        // Copied before the release pass, which therefore cannot add to the result.
        const Lines steps = services->Of("StepInDirection");
        // Without the releases the keys would stay held and the next case would walk with them
        // too.
        for (BYTE key : keys)
            DirectInputFeedKey(key, false);
        Pass();
        return steps;
    }
    // Characters in passes of at most 30 (the input queue holds 40 events).
    void TypeLong(const std::string& text)
    {
        // A text of 1005 characters takes 34 passes: 33 of 30 characters and a last one of 15,
        // since substr stops at the end of the text.
        for (size_t i = 0; i < text.size(); i += 30)
            Type(text.substr(i, 30));
    }
    // A positive turn scrolls towards the start of a list: 120 is expected as -1 line and -120 as
    // 1.
    void Wheel(int dz)
    {
        DirectInputFeedMouseWheel(dz);
        Pass();
    }
};

TEST_F(Keyboard, TheDirectionKeys)
{
    struct Case {
        std::initializer_list<BYTE> keys;
        int direction; // -1: no step
    };
    // Directions count in eighths of a turn, clockwise on the screen from left: 0 is left, 2 up, 4
    // right and 6 down, and the odd numbers are the diagonals between them, so 1 is up and left.
    const Case cases[] = {
        {{DIK_LEFT}, 0},
        {{DIK_NUMPAD8}, 2},
        {{DIK_RIGHT}, 4},
        {{DIK_DOWN}, 6},
        {{DIK_LEFT, DIK_UP}, 1},
        {{DIK_RIGHT, DIK_UP}, 3},
        {{DIK_RIGHT, DIK_DOWN}, 5},
        {{DIK_NUMPAD7}, 1},
        {{DIK_NUMPAD9}, 3},
        {{DIK_NUMPAD3}, 5},
        {{DIK_NUMPAD1}, 7},
        {{DIK_LEFT, DIK_NUMPAD9}, 3}, // the numpad diagonal wins
        {{DIK_DOWN, DIK_NUMPAD7}, 1},
        {{DIK_LEFT, DIK_RIGHT}, 4},   // the later key of the pass
        {{DIK_R}, -1},
    };
    for (const Case& c : cases) {
        // The trace gives the direction and not the keys. Direction 3 belongs to three cases, so a
        // failure there has to be told apart by its place in the table.
        SCOPED_TRACE(c.direction);
        const Lines steps = WalkWith(c.keys);
        // Exactly one step is expected even when two keys are held. The list is compared as a
        // whole, so a second step would fail as well as a wrong one.
        EXPECT_EQ(steps, c.direction < 0 ? Lines{} : Lines{"StepInDirection 1 0 " + std::to_string(c.direction)});
    }
}

TEST_F(Keyboard, AHeldKeyWalksEveryPass)
{
    game->players[0].runMode = 1;
    // The key is fed down once and never again in the three passes below. The steps after the
    // first pass can therefore only come from the key's held state, while the scrolling belongs to
    // the press event and stays at one.
    DirectInputFeedKey(DIK_UP, true);
    Pass();
    EXPECT_EQ(services->Of("ScrollView"), Lines{"ScrollView 0 -1"}) << "the press scrolls the view once";
    Pass();
    Pass();
    EXPECT_EQ(services->Count("StepInDirection"), 3);
    EXPECT_EQ(services->Count("ScrollView"), 1);
    EXPECT_EQ(services->Count("SetBeingState 1 0 0"), 3);
    EXPECT_EQ(services->Count("SetHighlightedObject 1 0 -1"), 3);
    EXPECT_EQ(self->pathsCleared, 3);
    EXPECT_EQ(self->running, 1);

    // With Control down the press scrolls a whole screen.
    g_ScreenWidth = 800;
    // Control is fed ahead of the arrow, so it is already down when the arrow's press is handled.
    // The width of 800 set above is then the distance scrolled, in place of the single unit of a
    // plain press.
    DirectInputFeedKey(DIK_LCONTROL, true);
    DirectInputFeedKey(DIK_RIGHT, true);
    Pass();
    EXPECT_EQ(services->Of("ScrollView").back(), "ScrollView 800 0");
    // The width is a global that outlives the test, so it is set back.
    g_ScreenWidth = 0;

    // No step for a dead character, in a menu, or with a panel open.
    DirectInputFeedKey(DIK_RIGHT, false);
    services->calls.clear();
    // The up key is still held, so each of the three passes below would take a step if nothing
    // stopped it. Each obstacle is removed before the next is set, which lets one pass test one
    // reason: no life, an open panel, a menu.
    self->attributes[5] = 0;
    Pass();
    self->attributes[5] = 10;
    game->players[0].panelMode = Game::kPanelChest;
    Pass();
    game->players[0].panelMode = 0;
    game->state = Game::kGameMenu;
    Pass();
    EXPECT_EQ(services->Count("StepInDirection"), 0);
}

TEST_F(Keyboard, AWorldClickSuppressesWalkingInItsPass)
{
    // The key and the button go down in the same pass, so the click has to win over a walk that is
    // already asked for.
    DirectInputFeedKey(DIK_LEFT, true);
    DirectInputFeedMouseButton(0, true);
    Pass();
    // The mouse is at (320, 240) on the screen, as the release below shows, and the world click
    // arrives at (1320, 2240): the view's origin of (1000, 2000) has been added.
    EXPECT_EQ(services->Of("HandleMouseClick"), Lines{"HandleMouseClick 1 0 1320 2240 80000012"});
    EXPECT_EQ(services->Count("StepInDirection"), 0);
    EXPECT_EQ(game->lastPressX, 1320);
    EXPECT_EQ(game->lastPressY, 2240);
    DirectInputFeedMouseButton(0, false);
    Pass();
    EXPECT_TRUE(services->Has("MouseLeftButtonReleased 320 240"));
    EXPECT_EQ(services->Count("StepInDirection"), 1) << "walking again once the click is over";

    // A click the interface takes never reaches the world.
    services->calls.clear();
    // Setting this flag is how the interface tells the input step that it has used the click.
    services->onInterfaceClick = [this] { game->uiClickHandled = 1; };
    Click(0);
    EXPECT_EQ(services->Count("HandleMouseClick"), 0);
    // The left key is still held, and both the press pass and the release pass of the click take a
    // step. Only a click that reaches the world stops the walking.
    EXPECT_EQ(services->Count("StepInDirection"), 2);
    // The secondary button's release is dropped; its press acts on the world.
    services->onInterfaceClick = nullptr;
    services->calls.clear();
    Click(1);
    EXPECT_EQ(services->Of("HandleMouseClick"), Lines{"HandleMouseClick 1 0 1320 2240 80000013"});
    EXPECT_EQ(services->Count("MouseLeftClicked"), 0);
    EXPECT_EQ(services->Count("MouseLeftButtonReleased"), 0);
}

TEST_F(Keyboard, TheDelayedItemMoveAndItsCancel)
{
    // The rules engine asks for the delay on the first click only.
    int asks = 1;
    // The hook stands in for the rules engine. The counter is tested before it is lowered: at 1
    // the move is requested and the counter falls to 0, and from then on the hook returns at once.
    // Otherwise a later click could request a new move and hide whether the old one was cancelled.
    services->onWorldClick = [&] {
        if (asks-- <= 0)
            return;
        game->itemMovePending = 1;
        game->pendingItemMove.area = "unislot2_ia";
        game->pendingItemMove.cellX = 3;
        game->pendingItemMove.cellY = 4;
        game->pendingItemMove.inputFlags = 0x80000012;
    };
    game->mouseMode = Game::kMouseShopSell;
    Click(0);
    // The two waits mark the exact limit: after 249 ms nothing has moved, and the one further
    // millisecond that makes 250 lets the move run.
    AdvanceMs(249);
    Pass();
    EXPECT_EQ(services->Count("HandleItemMove"), 0);
    AdvanceMs(1);
    Pass();
    // The flags come through unchanged from the request: 2147483666 is 0x80000012 written in
    // decimal.
    EXPECT_EQ(services->Of("HandleItemMove"), Lines{"HandleItemMove 1 0 15 unislot2_ia 3 4 2147483666 stored"});
    EXPECT_EQ(game->itemMovePending, 0);

    // A second press within the delay cancels it.
    asks = 1;
    // The hook may request one more move, for the first click. The second click comes after 100
    // ms, inside the 250 ms, and the 1000 ms that follow would be ample for a move that was still
    // waiting.
    services->calls.clear();
    Click(0);
    AdvanceMs(100);
    Click(0);
    AdvanceMs(1000);
    Pass();
    EXPECT_EQ(services->Count("HandleItemMove"), 0);
    EXPECT_EQ(game->itemMovePending, 0);

    // Without a level the waiting move is dropped.
    game->itemMovePending = 1;
    game->players[0].levelSlot = 9;
    Pass();
    EXPECT_EQ(game->itemMovePending, 0);
    EXPECT_EQ(services->Count("HandleItemMove"), 0);
    // The rules engine's own value 3 is left alone.
    game->itemMovePending = 3;
    Pass();
    EXPECT_EQ(game->itemMovePending, 3);
}

TEST_F(Keyboard, EscapeTakesOneStepPerPress)
{
    // Everything Escape can close is set up at once, so that the presses reveal the order: item
    // information, attack mode, chosen spell, panel, inventory, and at last the game menu.
    services->shown = {"iteminfoboxdt_uic", "framebtns_uic"};
    game->players[0].attackMode = 1;
    ASSERT_TRUE(game->SelectSpell(0, 12));
    game->players[0].panelMode = Game::kPanelChest;

    // Both call logs are emptied before the key, so each check sees the effect of one press only.
    auto press = [this] {
        services->calls.clear();
        ClearCalls();
        Tap(DIK_ESCAPE);
    };
    press();
    EXPECT_TRUE(services->Has("ShowCurrentBasePanel"));
    EXPECT_EQ(game->players[0].attackMode, 1);
    // The test keeps the list of shown windows itself. The box is taken off by hand, so that the
    // next press finds it closed and goes on to the attack mode.
    services->shown.erase("iteminfoboxdt_uic");
    press();
    EXPECT_EQ(game->players[0].attackMode, 0);
    EXPECT_EQ(game->mouseMode, 24);
    press();
    EXPECT_EQ(game->mouseMode, 0);
    EXPECT_EQ(game->players[0].cursorPicture, nullptr);
    EXPECT_EQ(game->players[0].panelMode, Game::kPanelChest);
    // A targeting mode entered while the chest is still open must be left first, and the chest
    // must survive that press.
    ASSERT_TRUE(game->SetMouseMode(21));
    press();
    EXPECT_EQ(game->mouseMode, 0);
    EXPECT_EQ(game->players[0].panelMode, Game::kPanelChest);
    press();
    EXPECT_EQ(game->players[0].panelMode, Game::kPanelNone);
    // The press that closed the chest must stop there and not go on to the inventory, whose turn
    // comes with the next one.
    EXPECT_EQ(services->Count("ToggleInventoryPanel"), 0);
    press();
    EXPECT_TRUE(services->Has("ToggleInventoryPanel close"));
    EXPECT_EQ(game->state, Game::kRunning);
    services->shown.clear();
    press();
    EXPECT_EQ(game->state, Game::kGameMenu) << "the game menu opens";
    game->state = Game::kRunning;
    services->calls.clear();

    // The Escape character of that key stroke is swallowed.
    input->SetCharMode(true);
    // The key stroke has already acted as a key. If its character were delivered too, one press of
    // Escape would count twice once characters are being read.
    input->PostChar(27, kInputPress);
    InputEvent event{};
    EXPECT_FALSE(input->GetEvent(&event));
    input->PostChar(27, kInputRelease);
    input->SetCharMode(false);

    // During a conversation Escape does nothing.
    game->players[0].panelMode = Game::kPanelDialogue;
    // Outside a conversation this attack mode would be the first thing for Escape to end, so its
    // survival shows that the press was ignored.
    game->players[0].attackMode = 1;
    press();
    EXPECT_TRUE(services->Actions().empty());
    EXPECT_EQ(game->state, Game::kRunning);
    EXPECT_EQ(game->players[0].attackMode, 1);
}

TEST_F(Keyboard, TheChatLine)
{
    Tap(DIK_GRAVE);
    ASSERT_EQ(game->textEntryMode, 1);
    EXPECT_TRUE(input->IsCharMode());
    // Six of the 1005 characters are refused. The line is then full, and the edit below shows that
    // it still works: two characters go, two come, and the length is 999 again.
    TypeLong(std::string(1005, 'x'));
    EXPECT_EQ(std::strlen(game->chatLine), 999u) << "the 1000th character is refused";
    Type("\b\bab");
    EXPECT_EQ(std::strlen(game->chatLine), 999u);
    // Offset 995 leaves the last four characters of the 999: two of the old ones and the two just
    // typed.
    EXPECT_STREQ(game->chatLine + 995, "xxab");

    // Escape closes the line and keeps it; Enter hands it on.
    Type("\x1b");
    EXPECT_EQ(game->textEntryMode, 0);
    EXPECT_EQ(std::strlen(game->chatLine), 999u);
    Tap(DIK_GRAVE);
    EXPECT_STREQ(game->chatLine, "") << "the key starts a new line";
    Type("\\hello\r");
    EXPECT_EQ(services->Count("RunScript"), 1) << "the line runs as the local player's script";
    EXPECT_EQ(game->textEntryMode, 0);
    EXPECT_FALSE(input->IsCharMode());
    // While the line is typed the keys do not act.
    Tap(DIK_GRAVE);
    // Running would be switched off if R acted as a key here, so a run mode still at 1 shows that
    // it did not.
    DirectInputFeedKey(DIK_R, true);
    Pass();
    DirectInputFeedKey(DIK_R, false);
    EXPECT_EQ(game->players[0].runMode, 1) << "players start running";
}

class SaveNames : public Keyboard {
protected:
    void SetUp() override
    {
        Keyboard::SetUp();
        folder = std::make_unique<testkit::TempFolder>("tm_savename_", true);
        LocalizedTextsWriter writer;
        // This text is the suggested name that typing has to recognise. The fixture puts it into
        // the field in small letters, so the first test also shows that case does not matter in
        // the comparison.
        writer.Add(u"NewSaveId", u"New Save");
        ASSERT_TRUE(writer.Save("texts.txt"));
        ASSERT_TRUE(app->texts->Load("texts.txt"));
        game->state = Game::kGameMenu;
        game->SetTextEntryMode(2);
        services->shown = {"menu-savegame_uic"};
        std::snprintf(game->saveName, sizeof game->saveName, "new save");
    }
    void TearDown() override
    {
        folder.reset();
        Keyboard::TearDown();
    }
    std::unique_ptr<testkit::TempFolder> folder;
};

TEST_F(SaveNames, TypingReplacesTheSuggestedName)
{
    Type("a");
    EXPECT_STREQ(game->saveName, "a");
    // The window shows the name with an underscore after it as the caret; the stored name does not
    // contain it.
    EXPECT_EQ(services->Of("SetTextWindowLine"), Lines{"SetTextWindowLine save_?_menu-fb-loadsave-title_dw a_"});
    std::snprintf(game->saveName, sizeof game->saveName, "New Save");
    Type("\b");
    EXPECT_STREQ(game->saveName, "") << "Backspace empties the suggested name";
    // Backspace takes the e, E follows, and the other twelve characters are refused: nine that may
    // not stand in a file name and three control characters.
    Type("My game\bE/\\:*?\"<>|\x01\x7f\t");
    EXPECT_STREQ(game->saveName, "My gamE");
    // The first two refreshes come from the a and the Backspace above. The long string has 21
    // characters, counting the Backspace and the twelve refused ones.
    EXPECT_EQ(services->Count("SetTextWindowLine"), 2 + 21) << "every character refreshes the window";
    // Seven characters are there already, so 42 of the 60 fit and 18 are refused.
    TypeLong(std::string(60, 'z'));
    EXPECT_EQ(std::strlen(game->saveName), 49u) << "the 50th character is refused";
    // Without the save page shown nothing is typed.
    services->shown.clear();
    Type("\b");
    EXPECT_EQ(std::strlen(game->saveName), 49u);
}

TEST_F(SaveNames, EnterSavesOnlyUnderAUsableName)
{
    const struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"quest", true}, {"My game 2", true}, {"a.b", true}, {"a..b", true}, {"", false},    {".", false},
        {"..", false},   {".hidden", false},  {"end.", false}, {" x", false}, {"x ", false},
        {"a/b", false},  {"a\tb", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Game::IsValidSaveName(c.name), c.valid);
        // The name is written straight into the field, because typing would refuse the slash and
        // the tab before Enter could judge them.
        std::snprintf(game->saveName, sizeof game->saveName, "%s", c.name);
        const int32_t menu = game->state;
        Type("\r");
        EXPECT_EQ(game->state, c.valid ? Game::kSaveSelected : menu) << "a usable name is saved";
        // A usable name has moved the game out of the menu, so the state is put back for the next
        // case to start from the same place.
        game->state = menu;
    }
    EXPECT_FALSE(Game::IsValidSaveName(nullptr));
    // Fifty characters are one more than typing can enter, so the check and the field agree on a
    // limit of 49.
    EXPECT_FALSE(Game::IsValidSaveName(std::string(50, 'a').c_str()));

    // Escape leaves the menu for the game.
    Type("\x1b");
    EXPECT_EQ(game->state, Game::kRunning);
}

TEST_F(Keyboard, TheNewCharactersName)
{
    Level* creation = PutLevel(Game::kCreationLevelSlot, "", false);
    gamekit::FakeBeing& being = world->Being(creation, 0);
    game->state = Game::kMainMenu;
    game->SetTextEntryMode(2);
    Type("x");
    EXPECT_EQ(std::u16string(being.visibleName), u"") << "no name is typed without the new-game pages";
    game->ui->SetScreen(UI::kScreenAttributes);
    ASSERT_NE(game->NewGameScreen(), nullptr);
    // Opening the page may write the name as well, so the count of refreshes starts after it.
    services->calls.clear();
    Type("Ab\x01\r\x1b");
    EXPECT_EQ(std::u16string(being.visibleName), u"Ab") << "control characters are refused";
    Type("\b");
    EXPECT_EQ(std::u16string(being.visibleName), u"A");
    // One letter is left from before, so 38 of the 45 are taken and 7 refused. The refused ones
    // still refresh the sheet, as the count below requires.
    TypeLong(std::string(45, 'q'));
    EXPECT_EQ(std::u16string(being.visibleName).size(), 39u) << "the name keeps its terminator";
    // The sheet shows the name after every change.
    EXPECT_EQ(services->Count("SetWindowText newgame-attribs-name_dw"), 5 + 1 + 45);
    game->ui->SetScreen(UI::kScreenNormal);
    EXPECT_EQ(game->NewGameScreen(), nullptr) << "the pages closed";
}

TEST_F(Keyboard, WheelTargets)
{
    // The menus scroll the list of the page whose button is locked.
    game->state = Game::kGameMenu;
    // Only the locked button decides. The options page has two lists and both are scrolled, which
    // gives two calls for each turn of the wheel.
    services->buttonStates = {{"menu-savegame_btn", "normal"}, {"menu-options_btn", "lock"}};
    Wheel(120);
    Wheel(-120);
    EXPECT_EQ(services->Of("ScrollTextWindow"),
              (Lines{"ScrollTextWindow menu-options-controls_sb -1", "ScrollTextWindow menu-options-video_sb -1",
                     "ScrollTextWindow menu-options-controls_sb 1", "ScrollTextWindow menu-options-video_sb 1"}));
    game->state = Game::kLevelMap;
    services->calls.clear();
    Wheel(120);
    EXPECT_EQ(services->Count("ScrollTextWindow"), 0);

    // The running game: the dialogue, the spell book half under the cursor
    // (right and bottom edges outside), the item information.
    game->state = Game::kRunning;
    game->players[0].panelMode = Game::kPanelDialogue;
    Wheel(-120);
    game->players[0].panelMode = Game::kPanelNone;
    services->shown = {"ssbook_uic", "iteminfoboxdt_uic"};
    // The halves meet at x = 320, exactly where the cursor is. The left half ends before that
    // point and the right half begins on it, so the right one scrolls.
    services->windowRects = {{"ssbookleft_sb", Rect{0, 0, 320, 480}}, {"ssbookright_sb", Rect{320, 0, 640, 480}}};
    Wheel(120);
    // Moved to 321, the right half no longer holds the cursor and neither does the left. This turn
    // scrolls nothing, and the item information does not get it either although it is shown,
    // because the book is open.
    services->windowRects["ssbookright_sb"] = Rect{321, 0, 640, 480};
    Wheel(120);
    services->shown = {"iteminfoboxdt_uic"};
    Wheel(120);
    EXPECT_EQ(services->Of("ScrollTextWindow"),
              (Lines{"ScrollTextWindow dialogbox_sb 1", "ScrollTextWindow ssbookright_sb -1",
                     "ScrollTextWindow iteminfo_sb -1"}));
}

TEST_F(Keyboard, AModalPageTakesOnlyTheMouseButtonsAndEscape)
{
    // The clock is stopped first, so that the checks can tell whether closing the page also starts
    // it again.
    GameClock::Pause();
    game->ui->modalPage.shown = true;
    Tap(DIK_K); // the K key's action is no Escape
    Tap(DIK_R);
    EXPECT_TRUE(game->ui->modalPage.shown);
    EXPECT_TRUE(GameClock::paused);
    EXPECT_EQ(game->players[0].runMode, 1) << "R did not switch running off";
    EXPECT_EQ(services->Count("ShowPanel"), 0);
    Click(0);
    EXPECT_EQ(services->Count("MouseLeftClicked"), 1);
    // The Escape key outside text entry.
    game->state = Game::kRunning;
    Tap(DIK_ESCAPE);
    EXPECT_FALSE(game->ui->modalPage.shown);
    EXPECT_FALSE(GameClock::paused);
    EXPECT_EQ(game->state, Game::kRunning) << "the key did nothing more: no game menu";

    // The Escape character in text entry.
    GameClock::Pause();
    game->ui->modalPage.shown = true;
    // Only the input is switched to characters here, with no text field opened, so Escape arrives
    // as a character and not as a key.
    input->SetCharMode(true);
    Type("a\x1b");
    EXPECT_FALSE(game->ui->modalPage.shown);
    EXPECT_FALSE(GameClock::paused);
    EXPECT_STREQ(game->chatLine, "") << "the characters went nowhere";
}

TEST_F(Keyboard, TheDebugKeyRunsQuitGameInEveryStateOfTheTestModeOnly)
{
    // A player's stray Backspace ends nothing.
    const TestMode off(false);
    for (int state : {Game::kMainMenu, Game::kRunning, Game::kGameMenu, Game::kWorldMap}) {
        game->state = state;
        Tap(DIK_BACK);
    }
    EXPECT_EQ(services->Count("RunScript"), 0);
    EXPECT_EQ(game->state, Game::kWorldMap);

    // This scope lies inside the one above: it ends first and puts back false, then the outer one
    // restores the value from before the test.
    const TestMode on(true);
    for (int state : {Game::kMainMenu, Game::kRunning, Game::kGameMenu, Game::kWorldMap}) {
        game->state = state;
        Tap(DIK_BACK);
    }
    // The round brackets build a list of four equal lines, one for each state. Braces would be
    // read as a list of elements.
    EXPECT_EQ(services->Of("RunScript"), Lines(4, "RunScript 0 0 0 quitgame"));
}

TEST_F(Keyboard, QuickLoadNeedsNoLifeQuickSaveDoes)
{
    gamekit::LogCapture log;
    // Both counters add up over the whole test, so a number that stays the same means that the key
    // did nothing.
    const auto loads = [&] { return log.Count("Loading game \"quicksave\""); };
    const auto saves = [&] { return log.Count("Saving game \"quicksave\""); };
    self->attributes[5] = 0;
    Tap(DIK_F9);
    Tap(DIK_F6);
    EXPECT_EQ(loads(), 1);
    EXPECT_EQ(saves(), 0);
    self->attributes[5] = 3;
    Tap(DIK_F6);
    EXPECT_EQ(saves(), 1);
    // The character is alive now, so the open shop alone is what stops both keys.
    game->players[0].panelMode = Game::kPanelShop;
    Tap(DIK_F9);
    Tap(DIK_F6);
    EXPECT_EQ(loads(), 1);
    EXPECT_EQ(saves(), 1);
}

TEST_F(Keyboard, TheKeysOfTheRunningGame)
{
    self->x = 5;
    self->y = 6;
    // With the quick set at 2, the W key is expected to ask for set 0, so the choice goes round to
    // the start.
    self->inventory.quickSets[0] = 2;
    // The same number appears in decimal in the attack command of the X key: 0x10000004 is
    // 268435460.
    self->currentTarget = 0x10000004;
    const struct {
        BYTE key;
        Lines calls;
    } cases[] = {
        {DIK_I, {"ToggleInventoryPanel toggle"}},
        {DIK_A, {"IssuePartyCommand 0 0 0"}},
        {DIK_F, {"IssuePartyCommand 1 0 0"}},
        {DIK_G, {"IssuePartyCommand 2 0 0"}},
        {DIK_X, {"IssuePartyCommand 3 268435460 0"}},
        {DIK_1, {"UseBeltSlot 0 0"}},
        {DIK_0, {"UseBeltSlot 0 9"}},
        {DIK_W, {"SelectQuickWeapons 0 0", "PlaySound UI\\qweapchange 5 750"}},
        {DIK_C, {"ShowPanel stats_uic", "ConfirmPointSpending 0", "SetCursor 0"}},
        {DIK_D, {"MessageToPlayer 0 1 GroupDrink_Disallowed"}},
        {DIK_F4, {"MessageToPlayer 0 1 PermTooltips_On"}},
        {DIK_Q, {"ShowPanel journal_uic", "SetButtonState questbook_btn lock", "SetCursor 0"}},
        {DIK_K, {"ShowPanel ssbook_uic", "SetButtonState skillbook_bt2 lock", "SetCursor 0"}},
        {DIK_S, {"ShowPanel ssbook_uic", "SetButtonState fire_btn lock", "SetCursor 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.key));
        services->calls.clear();
        Tap(c.key);
        EXPECT_EQ(services->Actions(), c.calls);
    }
    EXPECT_EQ(self->flags, 1u << 17);
    EXPECT_EQ(game->permanentTooltips, 1);

    // Game state keys.
    Tap(DIK_R);
    Tap(DIK_T);
    Tap(DIK_Z);
    Tap(DIK_PAUSE);
    Tap(DIK_F7);
    EXPECT_EQ(game->players[0].runMode, 0);
    EXPECT_EQ(game->players[0].attackMode, 1);
    EXPECT_EQ(game->mouseMode, Game::kMouseFight);
    EXPECT_TRUE(game->pauseReasons[Game::kPauseKey]);
    EXPECT_TRUE(g_ScreenshotRequested);
    // The request is a global flag that nothing in this test serves, so it is cleared here and
    // does not reach a later test.
    g_ScreenshotRequested = false;
    Tap(DIK_M);
    EXPECT_EQ(game->state, Game::kLevelMap) << "the level map opens";
    game->SetState(Game::kRunning, false);
    Tap(DIK_PAUSE);
    EXPECT_FALSE(game->pauseReasons[Game::kPauseKey]);

    // Without a target of its own the highlighted object is attacked; a
    // ground item cannot be.
    self->currentTarget = -1;
    // The first press has a ground item under the cursor and must give no command, the second has
    // object 7. The single line expected at the end covers both.
    game->players[0].highlightedObject = 0x20000001;
    services->calls.clear();
    Tap(DIK_X);
    game->players[0].highlightedObject = 7;
    Tap(DIK_X);
    EXPECT_EQ(services->Of("IssuePartyCommand"), Lines{"IssuePartyCommand 3 7 0"});
}

TEST_F(Keyboard, TheBookToggles)
{
    // Open on the tab: closed. Shown on another tab: the tab is chosen.
    // The tab chosen but the book hidden: the book shows on that page.
    services->shown = {"journal_uic"};
    services->buttonStates = {{"questbook_btn", "lock"}, {"skillbook_bt2", "normal"}, {"fire_btn", "lock"}};
    Tap(DIK_Q);
    Tap(DIK_N);
    services->shown.clear();
    Tap(DIK_Q);
    services->shown = {"ssbook_uic"};
    // The fake windows do not follow the calls, so the test sets by hand what is open before each
    // key. Here the fire tab is locked and the skill tab is not, which makes the open book the
    // spell book.
    Tap(DIK_S); // the spell book is open: closed
    services->buttonStates["skillbook_bt2"] = "lock";
    Tap(DIK_S); // the skill book is open: the spells
    Lines calls;
    // The five key presses share one log. A search limited to position 0 tests for a prefix, so
    // only the calls that show something or set a button remain, in their order.
    for (const std::string& call : services->calls)
        if (call.rfind("Show", 0) == 0 || call.rfind("SetButtonState", 0) == 0)
            calls.push_back(call);
    EXPECT_EQ(calls, (Lines{"ShowPanel main_uic", "ShowPanel journal_uic", "SetButtonState notebook_btn lock",
                            "ShowPanel journal_uic", "ShowQuestBookPage", "ShowPanel main_uic",
                            "ShowPanel ssbook_uic", "ShowSpellBookPage 4"}));
}

TEST_F(Keyboard, PositionAndTimeOfDay)
{
    self->x = 5;
    self->y = 6;
    // Day 3, 03:07 (game time 0 is 12:00 of day 1).
    game->SetGameTime(2 * 3600000000LL + 3 * 150000000LL + 7 * 2500000LL - 1800000000LL);
    Tap(DIK_F3);
    Tap(DIK_LBRACKET); // test mode only
    const bool testmode = StartConfig::testmode;
    StartConfig::testmode = true;
    // In test mode the key moves the clock on by one hour, from 03:07 to 04:07.
    Tap(DIK_LBRACKET);
    StartConfig::testmode = testmode;
    EXPECT_EQ(services->Of("ShowConsoleMessage"),
              (Lines{"ShowConsoleMessage 0 0 Position: 5 : 6", "ShowConsoleMessage 0 0 Time of day: 03:07",
                     "ShowConsoleMessage 0 0 Day: 3, time of day: 04:07"}));
    // The autosave time is set to the new time, so the skipped hour does not count as time played
    // since then.
    EXPECT_EQ(game->autosaveTime, GameClock::gameTime);
}

TEST_F(Keyboard, UpdateRunsTheInputStepInEveryStateBeforeTheRules)
{
    const TestMode on(true); // the debug key shows each pass's input step
    for (int state : {Game::kMainMenu, Game::kGameMenu, Game::kWorldMap, Game::kLevelMap, Game::kRunning}) {
        game->state = state;
        // Update is called directly instead of the fixture's pass, because its own order of steps
        // is what is tested. The second Update sees the release, so every state gets a fresh
        // press.
        DirectInputFeedKey(DIK_BACK, true);
        game->Update();
        DirectInputFeedKey(DIK_BACK, false);
        game->Update();
    }
    EXPECT_EQ(services->Count("RunScript"), 5);

    // In the running game after the network's steps (a waiting event has
    // been handled), before the rules' step.
    ASSERT_TRUE(app->network->Init(false));
    app->network->running = true;
    uint8_t keepAlive = 13;
    DPNMSG_RECEIVE received{sizeof received, 1, nullptr, &keepAlive, 1, 0};
    // The callback is called as the network library would call it, and leaves an event waiting for
    // the next Update.
    NetworkSession::MessageCallback(app->network, DPN_MSGID_RECEIVE, &received);
    // The loop above ended in the running game, so its calls have to go before the rules' steps
    // are counted.
    ClearCalls();
    std::vector<int> seen;
    // The hook runs in the middle of the input step and records what has happened by then. A queue
    // with nothing left to pop gives 1, so the network came first; a count of 0 means that the
    // rules have not run yet.
    services->onWorldClick = [&] {
        NetworkEvent left{};
        seen = {app->network->events->Pop(left) ? 0 : 1, Count("RulesEngine::Update")};
    };
    DirectInputFeedMouseButton(0, true);
    game->Update();
    DirectInputFeedMouseButton(0, false);
    EXPECT_EQ(seen, (std::vector<int>{1, 0}));
    app->network->Close();
}

} // namespace
