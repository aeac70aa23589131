// The game's side of the menu pages and of character creation: what each
// requested state change of a menu object does, and the default video mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/LocalizedTexts.h"
#include "render/device/D3DFramework.h"
#include "tests/app/game/InteractionKit.h"
#include "tools/kit/foundation/TagTableWriter.h"

namespace {

using gamekit::FakeServices;
using gamekit::GameTest;

// Compared as a whole string by Clicks, so a different volume or distance does not count as a
// click.
constexpr const char* kClick = "PlaySound UI\\add_point 5 750";

// Sends menu events to the handler with the plain recording double, starting in the main menu.
// Flag 1 only asks whether the change is allowed, 2 carries it out and 3 does both in one event;
// the tests rely on this difference throughout.
class MenuEvents : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        services = new FakeServices;
        game->SetServices(services);
        game->state = Game::kMainMenu;
        // The texts of the questions and errors that the handler can show, written for the test so
        // that it needs no game files.
        LocalizedTextsWriter writer;
        writer.Add(u"StartGame_EndGameQ", u"End the game?")
            .Add(u"DeleteSave", u"Delete?")
            .Add(u"SaveOverwrite", u"Overwrite?")
            .Add(u"NewGame_Err_PointsLeft", u"Points left")
            .Add(u"NewGame_Err_BooksLeft", u"Books left");
        LoadTexts(writer);
    }
    // Clears the calls first, so Has and Clicks look at the last event only. The game's state,
    // selection and pending question stay from one event to the next. No handler may set `cancel`.
    bool Event(const char* object, const char* current, const char* requested, uint8_t flags)
    {
        services->calls.clear();
        bool cancel = false;
        const bool answer = Game::OnUIEvent(object, current, requested, flags, &cancel);
        EXPECT_FALSE(cancel);
        return answer;
    }
    int Clicks() const { return int(std::count(services->calls.begin(), services->calls.end(), kClick)); }
    // Appends in the given order, so a name's place in the list is the index that selectedSave is
    // expected to hold.
    void AddSaves(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            const uint32_t i = game->saveList.count;
            // Grow only makes room; the count is raised by hand. The entry is reached by index
            // afterwards, since growing may move the data.
            ASSERT_TRUE(game->saveList.Grow(1));
            ++game->saveList.count;
            // Starts from a default entry, so the fields other than the folder name are defined as
            // well.
            game->saveList.data[i] = SaveEntry();
            std::snprintf(game->saveList.data[i].folderName, sizeof game->saveList.data[i].folderName, "%s", name);
        }
    }

    FakeServices* services = nullptr;
};

// The click sounds when a change is carried out, not when it is asked: the exit button is silent
// with flag 1 and sounds with 2, and a flag of 3 sounds once. None of the rows may change the
// game's state.
TEST_F(MenuEvents, MenuButtonsSoundOnDoAndUnknownNamesPassThrough)
{
    const struct {
        const char* object;
        const char* requested;
        uint8_t flags;
        bool result;
        int clicks;
    } cases[] = {
        {"menu-newgame_btn", "lock", 3, true, 1},
        {"menu-options_btn", "lock", 3, true, 1},
        {"menu-credits_btn", "lock", 3, true, 1},
        {"menu-exit_btr", "lock", 1, true, 0},
        {"menu-exit_btr", "normal", 2, true, 1},
        {"menu-questionbox-no_btr", "normal", 2, true, 1},
        {"some-label_btn", "lock", 3, true, 1},
        {"some-label_btn", "lock", 1, true, 0},
        {"menu-resumegame_btr", "normal", 2, true, 1}, // no game runs: only the click
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Event(c.object, "normal", c.requested, c.flags), c.result) << c.object;
        EXPECT_EQ(Clicks(), c.clicks) << c.object << " flags " << int(c.flags);
        EXPECT_EQ(game->state, Game::kMainMenu) << c.object;
    }
}

// The name's last word gives the difficulty: hard is 2 and easy is 0. Without a running game the
// release sets it and opens the class choice straight away.
TEST_F(MenuEvents, DifficultyOpensTheNewGameAtOnceOrAsksOverARunningGame)
{
    // The press alone is only asked.
    EXPECT_TRUE(Event("menu-newgame-difficulty-hard_btr", "normal", "lock", 1));
    EXPECT_TRUE(services->calls.empty());

    EXPECT_TRUE(Event("menu-newgame-difficulty-hard_btr", "lock", "normal", 2));
    EXPECT_EQ(game->newGameDifficulty, 2);
    EXPECT_EQ(game->gameDifficulty, 2);
    EXPECT_TRUE(services->Has("SetScreen 2"));
    EXPECT_EQ(Clicks(), 1);

    // "single" keeps the chosen difficulty.
    EXPECT_TRUE(Event("menu-newgame-single_btr", "lock", "normal", 2));
    EXPECT_EQ(game->newGameDifficulty, 2);

    // Over a running game: question 1, refused, nothing opened yet.
    game->state = Game::kGameMenu;
    EXPECT_FALSE(Event("menu-newgame-difficulty-easy_btr", "lock", "normal", 2));
    EXPECT_EQ(game->pendingQuestion, 1);
    EXPECT_EQ(game->newGameDifficulty, 0);
    EXPECT_FALSE(services->Has("SetScreen 2"));

    // Yes ends the game, starts the menu music and opens the class choice.
    EXPECT_TRUE(Event("menu-questionbox-yes_btr", "lock", "normal", 2));
    EXPECT_EQ(game->state, Game::kMainMenu);
    EXPECT_TRUE(services->Has("PlayTrack 0 Chram 0 300000 2000"));
    // Counted and not just looked for, because this one event sets the same screen twice.
    EXPECT_EQ(services->Count("SetScreen 2"), 2) << "the answer's and the new-game screen's";
    EXPECT_EQ(game->gameDifficulty, 0);
    EXPECT_EQ(Clicks(), 1);
}

// The answer depends on pendingQuestion alone, so it is set here directly: yes to 2 saves over the
// selected save and yes to 3 deletes it. No leaves the state as it was and only sounds.
TEST_F(MenuEvents, QuestionBoxYesActsOnItsQuestionOnlyWithDo)
{
    game->state = Game::kGameMenu;
    game->pendingQuestion = 2;
    EXPECT_TRUE(Event("menu-questionbox-yes_btr", "normal", "lock", 1));
    EXPECT_EQ(game->state, Game::kGameMenu) << "the press does nothing";
    EXPECT_TRUE(Event("menu-questionbox-yes_btr", "lock", "normal", 2));
    EXPECT_EQ(game->state, Game::kSaveSelected);

    game->state = Game::kGameMenu;
    game->pendingQuestion = 3;
    Event("menu-questionbox-yes_btr", "lock", "normal", 2);
    EXPECT_EQ(game->state, Game::kDeleteSelected);

    game->state = Game::kGameMenu;
    // Set again together with the state, so that only the button differs from the case above.
    game->pendingQuestion = 3;
    Event("menu-questionbox-no_btr", "lock", "normal", 2);
    EXPECT_EQ(game->state, Game::kGameMenu);
    EXPECT_EQ(Clicks(), 1);
}

// The save's name is what stands between "load_" or "save_" and "_menu-fb-loadsave_bt2".
// Underscores inside it belong to the name, so load_Beta_2_menu-fb-loadsave_bt2 finds "Beta_2" at
// index 1. A name that is not in the list clears the selection to -1 without a sound.
TEST_F(MenuEvents, SaveSlotsSelectByTheirSaveNameOnly)
{
    AddSaves({"Alpha", "Beta_2", "x"});
    game->state = Game::kGameMenu;
    const struct {
        const char* object;
        int selected; // -2: the name is no slot, the selection stays
        int clicks;
    } cases[] = {
        {"load_Beta_2_menu-fb-loadsave_bt2", 1, 1},
        {"save_Alpha_menu-fb-loadsave_bt2", 0, 1},
        {"save_?_menu-fb-loadsave_bt2", -1, 0}, // the new save
        {"load_Gamma_menu-fb-loadsave_bt2", -1, 0},
        {"load_../Alpha_menu-fb-loadsave_bt2", -1, 0},
        {"load_alpha_menu-fb-loadsave_bt2", -1, 0}, // names are case-sensitive
        {"load_x_menu-fb-loadsave_bt2", 2, 1},
        {"lo_x_menu-fb-loadsave_bt2", -2, 1},       // too short to be a slot: a plain click
        {"menu-fb-loadsave_bt2", -2, 1},
    };
    for (const auto& c : cases) {
        // Starts each row with a valid selection, so that clearing it to -1 can be told from
        // leaving it alone.
        game->selectedSave = 1;
        EXPECT_TRUE(Event(c.object, "normal", "lock", 3)) << c.object;
        EXPECT_EQ(game->selectedSave, c.selected == -2 ? 1 : c.selected) << c.object;
        EXPECT_EQ(Clicks(), c.clicks) << c.object;
        // Every slot name, found or not, also updates the load button: it is usable with a
        // selected save and "unuse" without one. Names that are no slot must not be held to this.
        if (c.selected != -2) {
            EXPECT_TRUE(services->Has(std::string("SetButtonState menu-loadgame-load_btr ") +
                                      (c.selected < 0 ? "unuse" : "normal")))
                << c.object;
        }
    }
    // A selected slot cannot be switched off by clicking it.
    game->selectedSave = 0;
    // Refusing the release keeps the button's state in step with the selection, which stays at 0.
    EXPECT_FALSE(Event("load_Alpha_menu-fb-loadsave_bt2", "lock", "normal", 3));
    EXPECT_EQ(game->selectedSave, 0);
}

// Walks through the three buttons on one fixture. Deleting goes through question 3, while saving
// and loading show up as a change of the game's state.
TEST_F(MenuEvents, SaveLoadAndDeleteButtons)
{
    AddSaves({"Alpha"});
    game->state = Game::kGameMenu;
    // Delete asks only with a selected save.
    game->selectedSave = -1;
    EXPECT_TRUE(Event("menu-savegame-delete_btr", "lock", "normal", 2));
    EXPECT_EQ(game->pendingQuestion, 0);
    EXPECT_EQ(Clicks(), 0);
    // The same click as above, now with a save selected, so the selection alone makes the question
    // appear.
    game->selectedSave = 0;
    EXPECT_TRUE(Event("menu-loadgame-delete_btr", "lock", "normal", 2));
    EXPECT_EQ(game->pendingQuestion, 3);
    EXPECT_EQ(Clicks(), 1);
    EXPECT_EQ(game->state, Game::kGameMenu) << "nothing is deleted before the answer";

    // Save without a slot and without a name does nothing, nor does a name
    // that is no plain folder name.
    game->selectedSave = -1;
    // The press is accepted for each of these names and the state stays put, so a name that is
    // empty, goes up a folder or holds a slash leads to no save.
    for (const char* name : {"", "..", "../elsewhere", "a/b"}) {
        std::snprintf(game->saveName, sizeof game->saveName, "%s", name);
        EXPECT_TRUE(Event("menu-savegame-save_btr", "normal", "lock", 1)) << name;
        EXPECT_EQ(game->state, Game::kGameMenu) << name;
    }
    // A new name saves at once (on the press already; only the release sounds).
    std::snprintf(game->saveName, sizeof game->saveName, "%s", "Fresh");
    // The selection is still -1 from above, so the typed name alone is enough to save.
    Event("menu-savegame-save_btr", "normal", "lock", 1);
    EXPECT_EQ(game->state, Game::kSaveSelected);
    EXPECT_EQ(Clicks(), 0);

    game->state = Game::kMainMenu;
    EXPECT_TRUE(Event("menu-loadgame-load_btr", "normal", "lock", 1));
    EXPECT_EQ(game->state, Game::kLoadSelected);

    // Opening either page clears the selection.
    game->state = Game::kGameMenu;
    // Set to a valid save first, so that the -1 expected below has to come from opening the page.
    game->selectedSave = 0;
    EXPECT_TRUE(Event("menu-loadgame_btn", "normal", "lock", 3));
    EXPECT_EQ(game->selectedSave, -1);
    EXPECT_TRUE(services->Has("SetButtonState menu-loadgame-delete_btr unuse"));
}

// The three digits in the name are the mode's index, so vidmode_007 chooses 7. Clicking the chosen
// toggle again is refused, which keeps one mode chosen. The mode is requested only by the release
// of the ok button.
TEST_F(MenuEvents, VideoModeTogglesChooseTheirModeAndOkAppliesIt)
{
    EXPECT_TRUE(Event("vidmode_007_menu-fb-video_bt2", "normal", "lock", 3));
    EXPECT_EQ(game->chosenDisplayMode, 7u);
    EXPECT_EQ(game->displayModeChangeRequested, 0) << "choosing alone changes nothing";
    EXPECT_FALSE(Event("vidmode_007_menu-fb-video_bt2", "lock", "normal", 3));
    EXPECT_EQ(game->chosenDisplayMode, 7u);
    // A name of another length is no mode toggle.
    EXPECT_TRUE(Event("vidmode_07_menu-fb-video_bt2", "normal", "lock", 3));
    EXPECT_EQ(game->chosenDisplayMode, 7u);
    EXPECT_EQ(Clicks(), 1);

    EXPECT_TRUE(Event("menu-options-video-ok_btr", "normal", "lock", 1));
    EXPECT_EQ(game->displayModeChangeRequested, 0);
    EXPECT_TRUE(Event("menu-options-video-ok_btr", "lock", "normal", 2));
    EXPECT_EQ(game->displayModeChangeRequested, 1);
}

// Only modes 768 high can be chosen; without one the answer is -1. The first two rows hold the
// same modes in opposite order and both expect index 1, so the order of the list matters: a later
// mode wins by a higher refresh rate, or by being 1024 wide when the one before it is not.
TEST(DefaultDisplayMode, PrefersTenTwentyFourWideElseTheHigherRefreshAmong768High)
{
    // The braces set the fields that are not named here to zero.
    auto mode = [](uint32_t w, uint32_t h, uint32_t hz) {
        DisplayModeEntry m{};
        m.width = w, m.height = h, m.refreshRate = hz;
        return m;
    };
    const struct {
        std::vector<DisplayModeEntry> modes;
        // An index into the row's list, or -1 for none. In the third row 85 Hz at index 2 beats
        // the 60 before it and the 70 after it; in the fourth both have 60 Hz and the earlier one
        // stays.
        int chosen;
    } cases[] = {
        {{mode(1024, 768, 60), mode(1280, 768, 75)}, 1},
        {{mode(1280, 768, 75), mode(1024, 768, 60)}, 1},
        {{mode(800, 600, 60), mode(1024, 768, 60), mode(1024, 768, 85), mode(1024, 768, 70)}, 2},
        {{mode(1280, 768, 60), mode(1360, 768, 60)}, 0},
        {{mode(800, 600, 60), mode(1280, 1024, 60)}, -1},
        {{}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseDefaultDisplayMode(c.modes.data(), uint32_t(c.modes.size())), c.chosen);
    // A null list has to be caught even when the count says that there are entries.
    EXPECT_EQ(ChooseDefaultDisplayMode(nullptr, 3), -1);
}

// Character creation through the handler.
class CreationEvents : public MenuEvents {
protected:
    // The button states have to be kept here, since the tests read the books' states back from the
    // double. The base's SetUp comes first because it makes the services.
    void SetUp() override
    {
        MenuEvents::SetUp();
        services->keepButtonStates = true;
        PutLevel(Game::kCreationLevelSlot, "", false);
    }
    // The character being made is being 0 of the creation level. It is looked up anew on each
    // call.
    gamekit::FakeBeing& Being() { return world->Being(game->levels[Game::kCreationLevelSlot], 0); }
};

// Each class has its own type number, which does not follow the order of the table: priest 0,
// paladin 1, thief 2. The rows run one after another, so a later choice has to replace an earlier
// character.
TEST_F(CreationEvents, TheChosenClassMakesItsCharacterOnDo)
{
    const struct {
        const char* object;
        int type;
    } cases[] = {{"newgame-selectplayer-paladin_vbe", 1},
                 {"newgame-selectplayer-priest_vbe", 0},
                 {"newgame-selectplayer-thief_vbe", 2}};
    for (const auto& c : cases) {
        EXPECT_TRUE(Event(c.object, "normal", "lock", 1));
        EXPECT_FALSE(services->Has("SetScreen 3")) << "the ask alone makes nothing";
        EXPECT_TRUE(Event(c.object, "normal", "lock", 3));
        EXPECT_EQ(game->playerMainType, c.type);
        EXPECT_TRUE(services->Has("SetScreen 3"));
        EXPECT_EQ(Clicks(), 1);
    }
}

// The button's own click is the first sound, and a point that really moves adds a second one. A
// step that is not possible is still accepted but leaves just the one click.
TEST_F(CreationEvents, AttributeClicksSoundTwiceOnlyWhenThePointMoves)
{
    Event("newgame-selectplayer-thief_vbe", "normal", "lock", 3);
    gamekit::FakeBeing& thief = Being();
    // The starting value is read from the character and not written down, so the test does not
    // depend on the thief's actual attributes. Index 3 is intelligence.
    const int intelligence = thief.baseAttributes[3];
    EXPECT_TRUE(Event("newgame-attribs-up-int_btr", "lock", "normal", 2));
    EXPECT_EQ(thief.baseAttributes[3], intelligence + 1);
    EXPECT_EQ(Clicks(), 2);
    EXPECT_TRUE(Event("newgame-attribs-up-int_btr", "normal", "lock", 1));
    EXPECT_EQ(thief.baseAttributes[3], intelligence + 1) << "the press only asks";
    EXPECT_TRUE(Event("newgame-attribs-down-const_btr", "lock", "normal", 2));
    EXPECT_EQ(Clicks(), 1) << "constitution is at its base already";
    EXPECT_TRUE(Event("newgame-attribs-down-int_btr", "lock", "normal", 2));
    EXPECT_EQ(thief.baseAttributes[3], intelligence);
}

// The handler sets a book's button itself through the services and answers false, so that the
// interface does not change it a second time. The expected result is therefore read from the
// button states and not from the answer.
TEST_F(CreationEvents, BooksFollowTheAllowanceAndAreAlwaysRefused)
{
    // The thief may take one white and one black book.
    Event("newgame-selectplayer-thief_vbe", "normal", "lock", 3);
    EXPECT_FALSE(Event("newgame-attribs-whitemagic1_bt2", "normal", "lock", 3));
    EXPECT_EQ(services->buttonStates["newgame-attribs-whitemagic1_bt2"], "lock");
    EXPECT_FALSE(Event("newgame-attribs-whitemagic2_bt2", "normal", "lock", 3));
    // The count is 0 only if no state was ever set for this book; reading it with [] would create
    // an empty entry instead.
    EXPECT_EQ(services->buttonStates.count("newgame-attribs-whitemagic2_bt2"), 0u) << "beyond the allowance";
    EXPECT_FALSE(Event("newgame-attribs-whitemagic1_bt2", "lock", "normal", 3));
    EXPECT_EQ(services->buttonStates["newgame-attribs-whitemagic1_bt2"], "normal") << "released again";
    // The paladin may take no black book.
    Event("newgame-selectplayer-paladin_vbe", "normal", "lock", 3);
    EXPECT_FALSE(Event("newgame-attribs-blackmagic2_bt2", "normal", "lock", 3));
    EXPECT_EQ(services->buttonStates.count("newgame-attribs-blackmagic2_bt2"), 0u);
}

// Points are checked before books, and each yes settles one of the two: the first answers question
// 4 and brings up question 5, the second chooses the books. Neither starts the game.
TEST_F(CreationEvents, StartWithPointsLeftAsksAndYesCompletesTheCharacter)
{
    Event("newgame-selectplayer-priest_vbe", "normal", "lock", 3);
    // The question comes up on the press already, which is refused without a sound.
    EXPECT_FALSE(Event("newgame-attribs-startgame_btr", "normal", "lock", 1));
    EXPECT_EQ(game->pendingQuestion, 4);
    EXPECT_EQ(Clicks(), 0);

    EXPECT_TRUE(Event("menu-questionbox-yes_btr", "lock", "normal", 2));
    EXPECT_EQ(Being().freePoints, 0);
    EXPECT_EQ(game->pendingQuestion, 5) << "the books are still missing";
    EXPECT_EQ(game->state, Game::kMainMenu);

    EXPECT_TRUE(Event("menu-questionbox-yes_btr", "lock", "normal", 2));
    int white = 0, black = 0;
    // The priest's books were chosen by the yes alone, with no click on a book: two white and one
    // black.
    game->CountChosenMagicBooks(&white, &black);
    EXPECT_EQ(white, 2);
    EXPECT_EQ(black, 1);
    EXPECT_EQ(game->state, Game::kMainMenu) << "the player presses start again";

    // Now the press is accepted and the release starts the game.
    EXPECT_TRUE(Event("newgame-attribs-startgame_btr", "normal", "lock", 1));
    EXPECT_TRUE(Event("newgame-attribs-startgame_btr", "lock", "normal", 2));
    EXPECT_EQ(game->state, Game::kIntro);
    EXPECT_FALSE(game->creationBlob.empty());
}

} // namespace
