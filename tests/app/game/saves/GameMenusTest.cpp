// The menu states, the list of saved games, the slot buttons, the question
// box and the act page.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/game/Game.h"
#include "foundation/LocalizedTexts.h"
#include "tests/app/game/saves/GameSaveKit.h"
#include "tools/kit/foundation/TagTableWriter.h"

namespace {

// Tests begin in kRunning with the local player in level slot 1, so a page that is refused shows
// as a state that is still kRunning.
class MenusTest : public savekit::SaveTest {
protected:
    void SetUp() override
    {
        SaveTest::SetUp();
        village = Put(1, "village", "village_pri");
        self = &MakeLocalPlayer(1);
        game->state = Game::kRunning;
    }
    // A save folder with an info.dat of the time and level (no info.dat
    // when the level is null).
    void AddSave(const std::string& name, const SYSTEMTIME& time, const char* npLevel)
    {
        std::filesystem::create_directories(root + name);
        // An empty level name still writes an info.dat, so the time comes from there; null leaves
        // the folder's own time to count.
        if (npLevel)
            testkit::WriteFileBytes(root + name + "/info.dat", savefile::MakeInfo(time, npLevel));
    }
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (const SaveEntry& e : game->saveList)
            names.push_back(e.folderName);
        return names;
    }

    Level* village = nullptr;
    gamekit::FakeBeing* self = nullptr;
};

} // namespace

TEST_F(MenusTest, TheSaveListShowsTheNewestFirst)
{
    game->ReadSaveList();
    EXPECT_EQ(game->saveList.count, 0u) << "no folders, no saves";

    LocalizedTextsWriter texts;
    // The text is looked up as level_ plus the level's name. The level hillbrandt has one and
    // nowhere has none, so the latter's description ends after the time.
    texts.Add(u"level_hillbrandt", u"Hillbrandt");
    LoadTexts(texts);
    // SYSTEMTIME holds the weekday between month and day, so 2020, 5, 0, 3 is 3 May 2020, with the
    // weekday left at 0.
    AddSave("old", {2020, 5, 0, 3, 10, 20, 30, 0}, "hillbrandt");
    AddSave("new", {2023, 1, 0, 2, 8, 9, 10, 0}, "nowhere");
    AddSave("same a", {2021, 1, 0, 1, 0, 0, 0, 0}, "");
    AddSave("same b", {2021, 1, 0, 1, 0, 0, 0, 0}, "");
    AddSave("bare", {}, nullptr);
    // From here on nothing added may be listed: a save's temporary folder, a link to a folder and
    // a plain file. Of the eight entries in the save root, five remain.
    AddSave(".saving-x", {}, nullptr);
    std::filesystem::create_directories(folder.path + "/elsewhere");
    std::filesystem::create_directory_symlink(folder.path + "/elsewhere", root + "linked");
    testkit::WriteFileBytes(root + "file.txt", std::string("x"));
    game->ReadSaveList();

    const std::vector<std::string> names = Names();
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], "bare") << "a folder without info.dat counts from its own time (now)";
    EXPECT_EQ(names[1], "new");
    // Equal times leave the order of these two open, so either passes.
    EXPECT_TRUE((names[2] == "same a" && names[3] == "same b") || (names[2] == "same b" && names[3] == "same a"));
    EXPECT_EQ(names[4], "old");
    EXPECT_STREQ(game->saveList.data[4].description, "2020-05-03  10:20:30, Hillbrandt");
    EXPECT_STREQ(game->saveList.data[1].description, "2023-01-02  08:09:10") << "a level without a text";
    // Ten characters of date, two spaces and eight of time make 20.
    EXPECT_EQ(std::strlen(game->saveList.data[0].description), 20u) << "date and time only";

    const SaveEntry& a = game->saveList.data[1];
    const SaveEntry& b = game->saveList.data[4];
    // The comparison has the form qsort uses: -1 puts the first argument, here the 2023 save,
    // ahead of the 2020 one.
    EXPECT_EQ(Game::CompareSaveEntries(&a, &b), -1);
    EXPECT_EQ(Game::CompareSaveEntries(&b, &a), 1);
    EXPECT_EQ(Game::CompareSaveEntries(&a, &a), 0);
}

TEST_F(MenusTest, TheSlotButtonsFollowTheSelection)
{
    // Cuts off the 15 characters of the call's name and the space after it. Emptying the record of
    // calls lets each check see just the update before it.
    const auto states = [&] {
        std::vector<std::string> out;
        for (const std::string& call : services->Of("SetButtonState"))
            out.push_back(call.substr(15));
        services->calls.clear();
        return out;
    };
    game->state = Game::kGameMenu;
    // With -1 the slot with the question mark, the one for a new save, is the selected one and so
    // locked. Saving is possible from the game menu, while loading and deleting need an existing
    // save.
    game->selectedSave = -1;
    game->UpdateSaveSlotButtons();
    EXPECT_EQ(states(), (std::vector<std::string>{"save_?_menu-fb-loadsave_bt2 lock", "menu-savegame-save_btr normal",
                                                  "menu-savegame-delete_btr unuse", "menu-loadgame-load_btr unuse",
                                                  "menu-loadgame-delete_btr unuse"}));
    AddSave("one", {2020, 1, 0, 1, 0, 0, 0, 0}, "");
    AddSave("two", {2021, 1, 0, 1, 0, 0, 0, 0}, "");
    game->ReadSaveList();
    game->state = Game::kMainMenu;
    // Newest first, two (2021) is entry 0 and one (2020) is entry 1, so the buttons of one are
    // locked. In the main menu there is no game to save, so the save button is out of use while
    // load and delete work.
    game->selectedSave = 1;
    game->UpdateSaveSlotButtons();
    EXPECT_EQ(states(), (std::vector<std::string>{
                            "save_?_menu-fb-loadsave_bt2 normal", "load_two_menu-fb-loadsave_bt2 normal",
                            "save_two_menu-fb-loadsave_bt2 normal", "load_one_menu-fb-loadsave_bt2 lock",
                            "save_one_menu-fb-loadsave_bt2 lock", "menu-savegame-save_btr unuse",
                            "menu-savegame-delete_btr normal", "menu-loadgame-load_btr normal",
                            "menu-loadgame-delete_btr normal"}));
    // A selection past the list (its save deleted) becomes none.
    std::filesystem::remove_all(root + "one");
    // One entry is left, so the selected index 1 lies past the end.
    game->ReadSaveList();
    game->UpdateSaveSlotButtons();
    EXPECT_EQ(game->selectedSave, -1);
}

TEST_F(MenusTest, StateChangesPauseAndResume)
{
    game->SetState(Game::kGameMenu, false);
    EXPECT_TRUE(game->pauseReasons[Game::kPauseMenu]);
    EXPECT_EQ(game->textEntryMode, 2);
    // The action states change the number only.
    game->SetState(Game::kSaveSelected, true);
    EXPECT_EQ(game->state, Game::kSaveSelected);
    EXPECT_EQ(game->textEntryMode, 2);
    game->SetState(Game::kRunning, false);
    EXPECT_FALSE(game->pauseReasons[Game::kPauseMenu]);
    EXPECT_EQ(game->textEntryMode, 0);
    // Set directly, so that the change to kActScreen is what brings it back.
    game->mouseMode = Game::kMouseFight;
    game->SetState(Game::kActScreen, false);
    EXPECT_EQ(game->mouseMode, Game::kMouseNormal) << "pages of their own reset the mouse mode";
}

TEST_F(MenusTest, TheMenuAndTheLevelMapOpenOnlyWhenNothingIsHeldOrOpen)
{
    game->mouseMode = Game::kMouseHeldItem;
    EXPECT_FALSE(game->OpenGameMenu());
    EXPECT_FALSE(game->OpenLevelMap());
    EXPECT_EQ(game->state, Game::kRunning);
    EXPECT_TRUE(services->Has("MessageToPlayer 0 1 LevelMap_CantShow_Now"));
    game->mouseMode = Game::kMouseNormal;
    game->players[0].panelMode = Game::kPanelShop;
    EXPECT_FALSE(game->OpenGameMenu());
    EXPECT_EQ(game->state, Game::kRunning);
    game->players[0].panelMode = Game::kPanelNone;
    EXPECT_TRUE(game->OpenGameMenu());
    EXPECT_EQ(game->state, Game::kGameMenu);
    EXPECT_TRUE(services->Has("ToggleInventoryPanel close"));
    // Assigned directly to get back to a running game without the other work SetState does.
    game->state = Game::kRunning;
    EXPECT_TRUE(game->OpenLevelMap());
    EXPECT_EQ(game->state, Game::kLevelMap);
}

TEST_F(MenusTest, TheQuestionBoxAndTheActPage)
{
    // Starts from 0, so the check after the refused call shows that no question was stored.
    game->pendingQuestion = 0;
    EXPECT_FALSE(game->ShowQuestionBox(3, "DeleteSave")) << "a key without a text shows nothing";
    EXPECT_EQ(game->pendingQuestion, 0);
    LocalizedTextsWriter texts;
    texts.Add(u"DeleteSave", u"Delete?");
    LoadTexts(texts);
    EXPECT_TRUE(game->ShowQuestionBox(3, "DeleteSave"));
    EXPECT_EQ(game->pendingQuestion, 3);
    EXPECT_FALSE(game->PlaceQuestionBox(Rect{0, 0, 640, 480}, 2, 2, 2, 2, 0, 0)) << "no box scene";

    // Acts 0 and 4 are refused and must leave the state alone; 2 lies between them and is
    // accepted.
    EXPECT_FALSE(game->ShowActIntro(0, "castle", 1, 2));
    EXPECT_FALSE(game->ShowActIntro(4, "castle", 1, 2));
    EXPECT_EQ(game->state, Game::kRunning);
    EXPECT_TRUE(game->ShowActIntro(2, "castle", 10, 20));
    EXPECT_EQ(game->state, Game::kActScreen);
    EXPECT_STREQ(game->levelChangeRequest.targetLevel, "castle");
    EXPECT_EQ(game->levelChangeRequest.x, 10);
    EXPECT_EQ(game->levelChangeRequest.pending, 0) << "the act page's button carries it out";
}
