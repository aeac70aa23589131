// The demo's menu over a running game, clicked through the window's own
// input: a save into a new slot and its loading back, the delete question,
// the options' defaults, the HUD's frame and shop buttons, and a click on a
// row of the save list.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Input.h"
#include "app/game/GameWorld.h"
#include "platform/files/Files.h"
#include "scene/trees/TileGfx.h"
#include "tests/app/game/ClickFixture.h"
#include "ui/UI.h"
#include "ui/windows/DialogWindow.h"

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
