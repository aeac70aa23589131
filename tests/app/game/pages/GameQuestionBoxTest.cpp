// The demo's question box and save lists, clicked through the window's own
// input: a list of saves longer than its window, where rows past the
// window's end and rows scrolled away take no click; the box centred and
// answered at every screen size the video options offer; and Escape, which
// closes the box over the running game, and answers the quit page as its
// No does: Quit asks again at the next click.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "app/Input.h"
#include "foundation/GameClock.h"
#include "platform/dinput/DInput.h"
#include "platform/files/Files.h"
#include "render/device/D3DFramework.h"
#include "scene/trees/TileGfx.h"
#include "tests/app/game/ClickFixture.h"
#include "ui/UI.h"
#include "ui/windows/DialogWindow.h"

namespace {

class QuestionBox : public apptest::ClickFixture {
protected:
    // Clicks the screen point (x, y).
    void ClickAt(int x, int y)
    {
        app->input->SetCursorPos(x, y);
        Frame();
        Button(true, x, y);
        Button(false, x, y);
    }
    // The middle of the named object of the page that takes the input (in
    // the page's own coordinates).
    bool MiddleOf(const char* npName, int* x, int* y)
    {
        TileGfx* root = game->ui->GetCurrentPageRoot();
        Interactive* object = root ? root->FindAnyInteractive(npName) : nullptr;
        Rect box;
        if (!object || !object->GetBoundingRect(box))
            return false;
        *x = (box.left + box.right) / 2;
        *y = (box.top + box.bottom) / 2;
        return true;
    }
    // The game menu's load page over a list of the saves "save00" ...
    void OpenLoadPage(int saves)
    {
        // The suite's tests share one documents folder.
        std::filesystem::remove_all(SaveFolder(""));
        for (int i = 0; i < saves; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "save%02d", i);
            std::filesystem::create_directories(SaveFolder(name));
        }
        ASSERT_TRUE(game->SetState(Game::kGameMenu, true));
        Frame();
        Click("menu-loadgame_btn");
        ASSERT_TRUE(game->ui->IsComponentActive("menu-loadgame_uic"));
        ASSERT_EQ(game->saveList.count, uint32_t(saves));
    }
    std::string SaveFolder(const std::string& name) { return ResolvePath((game->saveGamesFolder + name).c_str()); }
    std::string SaveRow(int i)
    {
        return std::string("load_") + game->saveList.data[i].folderName + "_menu-fb-loadsave_bt2";
    }
};

TEST_F(QuestionBox, ADeleteClickReachesNoSaveRowPastTheListsWindow)
{
    StartDemoGame();
    OpenLoadPage(16);
    ASSERT_FALSE(HasFatalFailure());
    // The rows run on below the list's window, under the Delete button.
    DialogWindow* list = game->ui->FindDlgWnd("menu-loadgame_sb");
    ASSERT_NE(list, nullptr);
    int x = 0, y = 0;
    ASSERT_TRUE(MiddleOf("menu-loadgame-delete_btr", &x, &y));
    ASSERT_GE(y, list->clientRect.bottom);

    Click(SaveRow(0).c_str());
    ASSERT_EQ(game->selectedSave, 0);
    const std::string chosen = game->saveList.data[0].folderName;
    Click("menu-loadgame-delete_btr");
    ASSERT_TRUE(game->ui->IsModalPageShown());
    EXPECT_EQ(game->pendingQuestion, 3);
    EXPECT_EQ(game->selectedSave, 0) << "the click reached a row that the list does not show";
    Click("menu-questionbox-yes_btr");
    Frame();
    EXPECT_FALSE(std::filesystem::exists(SaveFolder(chosen)));
    for (int i = 0; i < 16; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "save%02d", i);
        EXPECT_EQ(std::filesystem::exists(SaveFolder(name)), chosen != name) << name;
    }

    // Scrolled by a page, rows lie above the window, under the page's title:
    // a click there chooses none of them.
    ASSERT_EQ(game->saveList.count, 15u);
    ASSERT_EQ(game->selectedSave, -1);
    list = game->ui->FindDlgWnd("menu-loadgame_sb");
    ASSERT_NE(list, nullptr);
    list->SetScrollPos(list->GetPageStep());
    ASSERT_TRUE(MiddleOf("menu-loadgame-title_dw", &x, &y));
    ASSERT_LT(y, list->clientRect.top);
    Click("menu-loadgame-title_dw");
    EXPECT_EQ(game->selectedSave, -1);
    EXPECT_STREQ(game->ui->GetButtonState("menu-loadgame-load_btr"), "unuse");
}

TEST_F(QuestionBox, ItIsCentredAndAnsweredAtEveryScreenSizeTheOptionsOffer)
{
    StartDemoGame();
    ASSERT_TRUE(game->SetState(Game::kGameMenu, true));
    Frame();
    // The screen sizes the video options list (800 x 600 and up), each one
    // a back buffer of that size that the game has adapted to.
    for (auto [w, h] : {std::pair<UINT, UINT>{800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1600, 900},
                        {1920, 1080}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        g_PresentParams.BackBufferWidth = w;
        g_PresentParams.BackBufferHeight = h;
        ASSERT_EQ(ResetD3DDevice(), S_OK);
        ASSERT_EQ(g_BackBufferDesc.Width, w);
        game->AdaptToScreenSize();
        Frame();

        ASSERT_TRUE(game->ShowQuestionBox(3, "DeleteSave"));
        TileGfx* box = game->ui->modalPage.GetRoot();
        ASSERT_NE(box, nullptr);
        // Centred in the interface's 1024 x 768, which the screen shows whole.
        const Rect bounds = *box->GetBoundingRect();
        EXPECT_EQ(bounds.left + bounds.right, 1024);
        EXPECT_EQ(bounds.top + bounds.bottom, 768);
        // No, clicked where the screen shows it, closes the box.
        int x = 0, y = 0;
        ASSERT_TRUE(MiddleOf("menu-questionbox-no_btr", &x, &y));
        const int sx = int(int64_t(x) * w / 1024), sy = int(int64_t(y) * h / 768);
        ASSERT_TRUE(sx < int(w) && sy < int(h)) << sx << "," << sy;
        ClickAt(sx, sy);
        EXPECT_FALSE(game->ui->IsModalPageShown());
    }
}

TEST_F(QuestionBox, EscapeClosesItOverTheRunningGame)
{
    StartDemoGame();
    Frame();
    ASSERT_TRUE(game->ShowQuestionBox(3, "DeleteSave"));
    ASSERT_TRUE(game->ui->IsModalPageShown());
    ASSERT_TRUE(GameClock::paused);
    DirectInputFeedKey(DIK_ESCAPE, true);
    Frame();
    DirectInputFeedKey(DIK_ESCAPE, false);
    Frame();
    EXPECT_FALSE(game->ui->IsModalPageShown());
    EXPECT_FALSE(GameClock::paused) << "the clock goes on";
    EXPECT_EQ(game->state, Game::kRunning) << "the same key opened nothing else";
}

// Quit, from the HUD's bar and from the game menu: Escape leaves the
// question as No does (the bar's Quit unlit, the clock going on), and the
// next click on Quit asks again.
TEST_F(QuestionBox, EscapeAnswersQuitAsNoAndQuitAsksAgain)
{
    StartDemoGame();
    Frame();
    Interactive* quit = game->ui->GetMainPageRoot()->FindAnyInteractive("mainbottom_bt2");
    ASSERT_NE(quit, nullptr);
    auto quitAsks = [&] {
        return game->ui->IsModalPageShown() && game->ui->modalPage.path &&
               *game->ui->modalPage.path == "graphics\\ui\\quitgame.gfx";
    };
    for (const char* button : {"mainbottom_bt2", "menu-exit_btr"}) {
        SCOPED_TRACE(button);
        if (std::string(button) == "menu-exit_btr") {
            ASSERT_TRUE(game->SetState(Game::kGameMenu, true));
            Frame();
        }
        Click(button);
        ASSERT_TRUE(quitAsks());
        EXPECT_TRUE(UIButtonManager::GetState(quit) == kUIStateLock) << "the bar's Quit is lit while it asks";
        // The Escape key, and its character (the game menu takes typed
        // characters: the save name).
        DirectInputFeedKey(DIK_ESCAPE, true);
        SendMessageA(g_hMainWindow, WM_CHAR, WPARAM(27), 1);
        Frame();
        DirectInputFeedKey(DIK_ESCAPE, false);
        Frame();
        EXPECT_FALSE(game->ui->IsModalPageShown());
        EXPECT_FALSE(GameClock::paused);
        EXPECT_TRUE(UIButtonManager::GetState(quit) == kUIStateNormal) << "unlit, as No leaves it";
        Click(button);
        EXPECT_TRUE(quitAsks()) << "Quit asks again";
        Click("quitno_btr");
        EXPECT_FALSE(game->ui->IsModalPageShown());
    }
}

} // namespace
