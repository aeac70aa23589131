// The demo's menu over a running game, clicked through the window's own
// input: a save into a new slot and its loading back, the delete question,
// the options' defaults, the HUD's frame and shop buttons, and a click on a
// row of the save list.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/Input.h"
#include "app/game/GameWorld.h"
#include "app/game/saves/GameSaveFormat.h"
#include "platform/files/Files.h"
#include "scene/trees/TileGfx.h"
#include "tests/app/game/ClickFixture.h"
#include "tests/app/game/saves/FailingDisk.h"
#include "tests/app/game/saves/HeldDisk.h"
#include "tests/common/TempFolder.h"
#include "tools/kit/demo/levels/DemoHillbrandt.h"
#include "ui/UI.h"
#include "ui/windows/DialogWindow.h"
#include "ui/windows/UIDlgWndManager.h"

namespace {

class MenuFlow : public apptest::ClickFixture {
protected:
    const char* State(const char* name) { return game->ui->GetButtonState(name); }
};

TEST_F(MenuFlow, SaveIntoANewSlotAndLoadItBack)
{
    StartDemoGame();
    int x = 0, y = 0;
    ASSERT_TRUE(game->World().GetPosition(*level, game->GetLocalPlayerBeingIndex(), &x, &y));

    ASSERT_TRUE(game->SetState(Game::kGameMenu, true));
    Frame();
    Click("menu-savegame_btn");
    ASSERT_TRUE(game->ui->IsComponentActive("menu-savegame_uic"));
    EXPECT_EQ(game->selectedSave, -1);
    Click("menu-savegame-save_btr");
    Frame();
    EXPECT_EQ(game->state, Game::kRunning) << "saved and back in the game";

    // The menu again: the save is listed and can be chosen, deleted only
    // after a question, and loaded.
    ASSERT_TRUE(game->SetState(Game::kGameMenu, true));
    Frame();
    Click("menu-loadgame_btn");
    ASSERT_TRUE(game->ui->IsComponentActive("menu-loadgame_uic"));
    ASSERT_GE(game->saveList.count, 1u);
    const std::string slot = std::string("load_") + game->saveList.data[0].folderName + "_menu-fb-loadsave_bt2";
    game->ui->SetButtonStateByName(slot.c_str(), "lock", kUIEventClick, true);
    EXPECT_EQ(game->selectedSave, 0);
    Click("menu-loadgame-delete_btr");
    ASSERT_TRUE(game->ui->IsModalPageShown()) << "graphics\\ui\\menu\\question_box.gfx";
    EXPECT_EQ(game->pendingQuestion, 3);
    Click("menu-questionbox-no_btr");
    EXPECT_FALSE(game->ui->IsModalPageShown());
    EXPECT_EQ(game->saveList.count, 1u) << "nothing deleted";

    ASSERT_TRUE(game->World().SetGfxPosition(*level, game->GetLocalPlayerBeingIndex(), x + 40, y));
    Click("menu-loadgame-load_btr");
    Frame();
    EXPECT_EQ(game->state, Game::kRunning);
    level = game->GetLevel(game->GetLocalPlayerLevelIndex());
    ASSERT_NE(level, nullptr);
    int loadedX = -1, loadedY = -1;
    ASSERT_TRUE(game->World().GetPosition(*level, game->GetLocalPlayerBeingIndex(), &loadedX, &loadedY));
    EXPECT_EQ(loadedX, x);
    EXPECT_EQ(loadedY, y);
}

TEST_F(MenuFlow, ASaveNameThatCannotBeUsedIsRefusedWithItsReason)
{
    StartDemoGame();
    ASSERT_TRUE(game->SetState(Game::kGameMenu, true));
    Frame();
    Click("menu-savegame_btn");
    ASSERT_TRUE(game->ui->IsComponentActive("menu-savegame_uic"));
    const uint32_t saves = game->saveList.count;
    for (const char* name : {" lead", "trail ", "..", ".hidden", "dot."}) {
        SCOPED_TRACE(name);
        std::snprintf(game->saveName, sizeof game->saveName, "%s", name);
        Click("menu-savegame-save_btr");
        ASSERT_TRUE(game->ui->IsModalPageShown()) << "the reason, on the save page";
        DialogWindow* text = game->ui->FindDlgWnd("menu-questionbox-text_dw");
        ASSERT_NE(text, nullptr);
        ASSERT_EQ(text->GetTextPartCount(), 1);
        EXPECT_EQ(text->GetTextPart(0)->text, u"A save name may not begin or end with a space or a dot.");
        // Nothing to answer: one button closes the box.
        TileGfx* box = game->ui->GetCurrentPageRoot();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->FindAnyInteractive("menu-questionbox-yes_btr"), nullptr);
        EXPECT_EQ(box->FindAnyInteractive("menu-questionbox-no_btr"), nullptr);
        Click("menu-questionbox-ok_btr");
        EXPECT_FALSE(game->ui->IsModalPageShown());
        EXPECT_EQ(game->state, Game::kGameMenu) << "nothing saved, still on the page";
        EXPECT_TRUE(game->ui->IsComponentActive("menu-savegame_uic"));
    }
    game->RefreshSaveLoadMenu();
    EXPECT_EQ(game->saveList.count, saves);
    // A question after it has its two answers again.
    ASSERT_TRUE(game->ShowQuestionBox(3, "DeleteSave"));
    EXPECT_NE(game->ui->GetCurrentPageRoot()->FindAnyInteractive("menu-questionbox-yes_btr"), nullptr);
    Click("menu-questionbox-no_btr");
    EXPECT_FALSE(game->ui->IsModalPageShown());
}

TEST_F(MenuFlow, QuickLoadWithoutAQuickSaveTellsThePlayer)
{
    StartDemoGame();
    // The suite's tests share one documents folder.
    std::filesystem::remove_all(ResolvePath((game->saveGamesFolder + "quicksave").c_str()));
    // The console's lines (a load sets the interface up anew).
    auto lines = [&] {
        std::vector<std::u16string> out;
        if (DialogWindow* console = game->ui->FindDlgWnd("consoleinfobox_sb"))
            for (int i = 0; i < console->GetTextPartCount(); ++i)
                out.push_back(console->GetTextPart(i)->text);
        return out;
    };
    const std::u16string noSave = u"There is no quick save to load.";
    Key(SDL_SCANCODE_F9);
    EXPECT_EQ(game->state, Game::kRunning) << "the game goes on";
    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(lines().back(), noSave);

    // With one, F9 loads it and says nothing of the kind.
    Key(SDL_SCANCODE_F6);
    Frame();
    Key(SDL_SCANCODE_F9);
    Frame();
    EXPECT_EQ(game->state, Game::kRunning);
    EXPECT_NE(Log().find("INFO: Loading game \"quicksave\""), std::string::npos);
    for (const std::u16string& line : lines())
        EXPECT_NE(line, noSave);

    // A quick save that is there and refused (its archive damaged) is said
    // as such, and the game goes on.
    const std::string archive = ResolvePath((game->saveGamesFolder + "quicksave").c_str()) + "/save.npk";
    ASSERT_TRUE(std::filesystem::is_regular_file(archive));
    std::filesystem::resize_file(archive, 10);
    Key(SDL_SCANCODE_F9);
    EXPECT_EQ(game->state, Game::kRunning) << "the game goes on";
    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(lines().back(), u"The saved game was not loaded: the log tells why.");
    for (const std::u16string& line : lines())
        EXPECT_NE(line, noSave);
}

// Started as a service or a cron job starts it (no HOME, no runtime or cache
// folder, no documents folder): the running game keeps its state in the
// user's own folder in the temporary folder, private to it, and what
// start-up says holds: F6 saves, in the folder the game runs in.
TEST_F(MenuFlow, WithoutHomeOrRuntimeFolderTheGameStillSaves)
{
    const testkit::TempFolder temporary("tm_tmpdir_");
    Remember("HOME", "");
    Remember("TMPDIR", temporary.path);
    for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME"})
        unsetenv(name);
    StartDemoGame();
    const std::string here = std::filesystem::current_path().string();
    const std::string mine = temporary.path + "/tarrowmere-" + std::to_string(geteuid());
    EXPECT_EQ(ResolvePath(game->currentGameFolder.c_str()), mine + "/Tarrowmere_CurrentGame/");
    for (const std::string& folder : {mine, mine + "/Tarrowmere_CurrentGame"}) {
        struct stat info {};
        ASSERT_EQ(lstat(folder.c_str(), &info), 0) << folder;
        EXPECT_TRUE(S_ISDIR(info.st_mode)) << folder;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
    EXPECT_NE(Log().find("There is no documents folder for saved games (HOME is not set): games are saved in " +
                         here + "/Tarrowmere_SaveGames, in the folder the game runs in"),
              std::string::npos)
        << Log();
    EXPECT_EQ(Log().find("Saving is off"), std::string::npos);
    EXPECT_EQ(Log().find("no private folder"), std::string::npos);

    Key(SDL_SCANCODE_F6);
    ASSERT_TRUE(game->FinishSaves()) << Log();
    EXPECT_EQ(Log().find("was not saved"), std::string::npos) << Log();
    EXPECT_TRUE(std::filesystem::is_regular_file(here + "/Tarrowmere_SaveGames/quicksave/save.npk"));
    Stop();
    std::filesystem::remove_all(here + "/Tarrowmere_SaveGames");
}

// A save the disk refuses is said in the game: F6's on the message line,
// the save page's also in a box over the menu it goes back to. The quick
// save made before stays whole.
TEST_F(MenuFlow, ASaveTheDiskRefusesIsSaid)
{
    StartDemoGame();
    const std::string root = ResolvePath(game->saveGamesFolder.c_str());
    std::filesystem::remove_all(root + "/quicksave");
    const auto lines = [&] {
        std::vector<std::u16string> out;
        if (DialogWindow* console = game->ui->FindDlgWnd("consoleinfobox_sb"))
            for (int i = 0; i < console->GetTextPartCount(); ++i)
                out.push_back(console->GetTextPart(i)->text);
        return out;
    };
    const auto quicksave = [&] { return testkit::ReadFileBytes(root + "/quicksave/save.npk"); };
    Key(SDL_SCANCODE_F6);
    ASSERT_TRUE(game->FinishSaves());
    const std::vector<uint8_t> before = quicksave();
    ASSERT_FALSE(before.empty());

    const std::u16string notSaved = u"The game was not saved: the log tells why.";
    savekit::FailingDisk disk(root, 0, EIO);
    Key(SDL_SCANCODE_F6);
    // The key's frames may already have heard of the commit and told it; what
    // counts is that it is said once it is done.
    game->FinishSaves();
    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(lines().back(), notSaved);
    EXPECT_NE(Log().find("ERROR: SaveGame: \"quicksave\" was not saved: the archive cannot be written through"),
              std::string::npos);
    EXPECT_EQ(game->state, Game::kRunning);

    ASSERT_TRUE(game->SetState(Game::kGameMenu, true));
    Frame();
    Click("menu-savegame_btn");
    ASSERT_TRUE(game->ui->IsComponentActive("menu-savegame_uic"));
    std::snprintf(game->saveName, sizeof game->saveName, "%s", "refused");
    const auto saving = [&] {
        const std::string log = Log();
        int n = 0;
        for (size_t at = log.find("Saving game"); at != std::string::npos; at = log.find("Saving game", at + 1))
            ++n;
        return n;
    };
    const int savesBefore = saving();
    Click("menu-savegame-save_btr");
    Frame();
    EXPECT_EQ(game->state, Game::kGameMenu) << "back on the menu";
    EXPECT_EQ(saving(), savesBefore + 1) << "the click's release saves nothing more";
    ASSERT_TRUE(game->ui->IsModalPageShown());
    DialogWindow* text = game->ui->FindDlgWnd("menu-questionbox-text_dw");
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->GetTextPartCount(), 1);
    EXPECT_EQ(text->GetTextPart(0)->text, notSaved);
    Click("menu-questionbox-ok_btr");
    EXPECT_FALSE(game->ui->IsModalPageShown());
    EXPECT_FALSE(std::filesystem::exists(root + "/refused"));
    EXPECT_EQ(quicksave(), before);
}

// F6 and a journey's autosave do not wait for the disk: while it holds
// their writing-through the frames go on, the game travels to the hills,
// and the player hears of each save once it is in its place.
TEST_F(MenuFlow, SavesLeaveTheWaitingForTheDiskToTheirOwnThread)
{
    StartDemoGame();
    for (const char* name : {"quicksave", "AutoSave-Level"})
        std::filesystem::remove_all(ResolvePath((game->saveGamesFolder + name).c_str()));
    const auto told = [&] {
        int n = 0;
        if (DialogWindow* console = game->ui->FindDlgWnd("consoleinfobox_sb"))
            for (int i = 0; i < console->GetTextPartCount(); ++i)
                n += console->GetTextPart(i)->text == u"The game was saved.";
        return n;
    };
    const auto saved = [&](const char* name) {
        return std::filesystem::exists(ResolvePath((game->saveGamesFolder + name + "\\save.npk").c_str()));
    };
    savekit::HeldDisk disk;
    Key(SDL_SCANCODE_F6);
    disk.NextHeld();
    EXPECT_FALSE(saved("quicksave"));
    ASSERT_TRUE(game->RequestLevelChange(levelSlot, game->GetLocalPlayerBeingIndex(), demo::kHillbrandtName,
                                         demo::kHillbrandtStartX, demo::kHillbrandtStartY, 0, game->localPlayerSlot,
                                         true, false, nullptr));
    for (int i = 0; i < 50 && game->GetLevel(game->GetLocalPlayerLevelIndex()) == level; ++i)
        Frame();
    Level* hills = game->GetLevel(game->GetLocalPlayerLevelIndex());
    ASSERT_NE(hills, nullptr);
    EXPECT_STREQ(hills->name, demo::kHillbrandtName) << "travelled while the disk held the saves";
    EXPECT_EQ(game->state, Game::kRunning);
    EXPECT_NE(Log().find("Saving game \"AutoSave-Level\""), std::string::npos);
    EXPECT_EQ(told(), 0);
    EXPECT_FALSE(saved("quicksave"));
    EXPECT_FALSE(saved("AutoSave-Level"));

    disk.Run();
    game->FinishSaves();
    EXPECT_EQ(told(), 2);
    EXPECT_TRUE(saved("quicksave"));
    EXPECT_TRUE(saved("AutoSave-Level"));
    const std::vector<savekit::HeldDisk::Sync> syncs = disk.Syncs();
    EXPECT_EQ(syncs.size(), 8u);
    for (const auto& sync : syncs)
        EXPECT_NE(sync.thread, std::this_thread::get_id()) << sync.path;
}

// The pages find the saves' rows and their windows and buttons through
// indexes: the work of opening the game menu, showing the Load page and
// choosing a save (the windows and trees the lookups look at) grows with
// the number of saves, not with its square.
TEST_F(MenuFlow, TheSaveListsWorkGrowsLinearlyWithTheSaves)
{
    StartDemoGame();
    const std::string root = ResolvePath(game->saveGamesFolder.c_str());
    const auto work = [&](int saves) {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        for (int i = 0; i < saves; ++i) {
            const std::string folder = root + "/save" + std::to_string(1000 + i);
            std::filesystem::create_directories(folder);
            SYSTEMTIME time{};
            time.wYear = 2024;
            time.wMonth = 1;
            time.wDay = WORD(1 + i % 28);
            time.wHour = WORD(i % 24);
            time.wMinute = WORD(i % 60);
            const std::vector<uint8_t> info = savefile::MakeInfo(time, "village");
            FILE* f = std::fopen((folder + "/info.dat").c_str(), "wb");
            EXPECT_NE(f, nullptr);
            if (f) {
                std::fwrite(info.data(), 1, info.size(), f);
                std::fclose(f);
            }
        }
        const uint64_t before = UIDlgWndManager::StepsForTesting() + DialogWindow::TreesSearchedForTesting();
        EXPECT_TRUE(game->OpenGameMenu());
        Frame();
        game->ui->ActivateComponent("menu-loadgame_uic");
        Frame();
        EXPECT_EQ(game->saveList.count, uint32_t(saves));
        const std::string slot = std::string("load_") + game->saveList.data[saves / 2].folderName + "_menu-fb-loadsave_bt2";
        game->ui->SetButtonStateByName(slot.c_str(), "lock", kUIEventClick, true);
        EXPECT_EQ(game->selectedSave, saves / 2);
        EXPECT_STREQ(game->ui->GetButtonState(slot.c_str()), "lock");
        game->SetState(Game::kRunning, true);
        Frame();
        return UIDlgWndManager::StepsForTesting() + DialogWindow::TreesSearchedForTesting() - before;
    };
    const uint64_t few = work(25), many = work(100);
    EXPECT_GT(few, 0u);
    EXPECT_LE(many, 5 * few) << few << " for 25 saves, " << many << " for 100";
}

TEST_F(MenuFlow, TheHudFrameOpensTheMenuAndStealingNeedsAThief)
{
    StartDemoGame();
    TileGfx* root = game->ui->GetMainPageRoot();
    ASSERT_NE(root, nullptr);
    for (const char* name : {"mainmiddle_bt2", "mainbottom_bt2", "rqweapon3_btn", "shopsteal_bt2",
                             "shopexit_bt2", "chest5_btn", "ldropitem_bt2"})
        EXPECT_NE(root->FindAnyInteractive(name), nullptr) << name;

    // The demo's priest is no thief: stealing is refused.
    game->ui->SetButtonStateByName("shopsteal_bt2", "lock", kUIEventClick, true);
    EXPECT_STREQ(State("shopsteal_bt2"), "normal");
    EXPECT_EQ(game->mouseMode, Game::kMouseNormal);
    game->ui->SetButtonStateByName("shopsell_bt2", "lock", kUIEventClick, true);
    EXPECT_STREQ(State("shopsell_bt2"), "lock");
    EXPECT_EQ(game->mouseMode, Game::kMouseShopSell);
    game->ui->SetButtonStateByName("shopsell_bt2", "normal", kUIEventClick, true);
    EXPECT_EQ(game->mouseMode, Game::kMouseNormal);

    Click("mainmiddle_bt2");
    EXPECT_EQ(game->state, Game::kGameMenu);
    EXPECT_TRUE(game->ui->menuMode);
    Click("menu-resumegame_btr");
    EXPECT_EQ(game->state, Game::kRunning);
}

TEST_F(MenuFlow, TheOptionsDefaultsAndTheDifficultyQuestionOverARunningGame)
{
    StartDemoGame();
    ASSERT_TRUE(game->SetState(Game::kGameMenu, true));
    Frame();
    Click("menu-options_btn");
    Click("menu-options-audio_btr");
    ASSERT_TRUE(game->ui->IsComponentActive("menu-options-audio_uic"));
    Click("menu-options-audio-default_btr");
    Click("menu-options-audio-back_btr");

    Click("menu-newgame_btn");
    ASSERT_TRUE(game->ui->IsComponentActive("menu-newgame-difficulty_uic"));
    Click("menu-newgame-difficulty-hard_btr");
    ASSERT_TRUE(game->ui->IsModalPageShown());
    EXPECT_EQ(game->pendingQuestion, 1);
    EXPECT_EQ(game->state, Game::kGameMenu) << "the game runs on until the answer";
    Click("menu-questionbox-no_btr");
    EXPECT_FALSE(game->ui->IsModalPageShown());
    EXPECT_EQ(game->state, Game::kGameMenu);
    EXPECT_NE(game->GetLevel(game->GetLocalPlayerLevelIndex()), nullptr);
}

TEST_F(MenuFlow, OneClickOnASaveRowChoosesThatRowAlone)
{
    StartDemoGame();
    // The suite's tests share one documents folder: three saves of its own.
    std::filesystem::remove_all(ResolvePath(game->saveGamesFolder.c_str()));
    for (const char* name : {"first", "second", "third"})
        std::filesystem::create_directories(ResolvePath((game->saveGamesFolder + name).c_str()));
    ASSERT_TRUE(game->SetState(Game::kGameMenu, true));
    Frame();
    Click("menu-loadgame_btn");
    ASSERT_TRUE(game->ui->IsComponentActive("menu-loadgame_uic"));
    ASSERT_EQ(game->saveList.count, 3u);

    // The rows' buttons, top to bottom, keep apart.
    TileGfx* root = game->ui->GetCurrentPageRoot();
    ASSERT_NE(root, nullptr);
    std::vector<Rect> rows;
    for (uint32_t i = 0; i < game->saveList.count; ++i) {
        const std::string name = std::string("load_") + game->saveList.data[i].folderName + "_menu-fb-loadsave_bt2";
        Interactive* button = root->FindAnyInteractive(name.c_str());
        ASSERT_NE(button, nullptr) << name;
        Rect box;
        ASSERT_TRUE(button->GetBoundingRect(box)) << name;
        for (const Rect& above : rows)
            EXPECT_FALSE(box.Intersects(above)) << name;
        rows.push_back(box);
    }

    // A click low on the first row, where the raised second row reached up
    // to, chooses the first row and no other.
    const int x = (rows[0].left + rows[0].right) / 2, y = rows[0].bottom - 2;
    app->input->SetCursorPos(x, y);
    Frame();
    Button(true, x, y);
    Button(false, x, y);
    EXPECT_EQ(game->selectedSave, 0);
    EXPECT_STREQ(State("menu-loadgame-load_btr"), "normal");
}

} // namespace
