// The demo's menu: opened from the running game and clicked through the
// window's own input (mouse-button events of SDL) to the options, one of
// their pages and back; the quit box closes on "no" and ends the program
// on "yes".
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "app/Input.h"
#include "platform/window/Window.h"
#include "scene/trees/TileGfx.h"
#include "tests/app/game/ClickFixture.h"
#include "ui/UI.h"

namespace {

class MenuClick : public apptest::ClickFixture {};

TEST_F(MenuClick, TheMenuLeadsToTheOptionsAndBack)
{
    StartDemoGame();
    ASSERT_TRUE(game->SetState(Game::kGameMenu, true));
    Frame();
    UI& ui = *game->ui;
    ASSERT_NE(ui.GetMenuPageRoot(), nullptr) << "graphics\\ui\\menu\\main_menu.gfx";
    EXPECT_TRUE(ui.menuMode);
    EXPECT_TRUE(ui.IsComponentActive("menu-titlepage_uic"));
    EXPECT_NE(ui.FindDlgWnd("menu-loadgame_sb"), nullptr) << "the save lists' windows";

    Click("menu-options_btn");
    EXPECT_TRUE(ui.IsComponentActive("menu-options_uic"));
    EXPECT_FALSE(ui.IsComponentActive("menu-titlepage_uic"));
    EXPECT_STREQ(ui.GetButtonState("menu-options_btn"), "lock");

    Click("menu-options-audio_btr");
    EXPECT_TRUE(ui.IsComponentActive("menu-options-audio_uic"));
    EXPECT_NE(ui.FindSlider("00opt-horiz-slider"), nullptr) << "the music volume's row";
    Click("menu-options-audio-back_btr");
    EXPECT_TRUE(ui.IsComponentActive("menu-options_uic"));
    EXPECT_FALSE(ui.IsComponentActive("menu-options-audio_uic"));

    // Exit asks first; "no" closes the box and the game goes on.
    Click("menu-exit_btr");
    ASSERT_TRUE(ui.IsModalPageShown()) << "graphics\\ui\\quitgame.gfx";
    Click("quitno_btr");
    EXPECT_FALSE(ui.IsModalPageShown());
    EXPECT_TRUE(ui.menuMode);
    // "Yes" asks the program to end with exit code 0.
    Click("menu-exit_btr");
    ASSERT_TRUE(ui.IsModalPageShown());
    Click("quityes_btr");
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 0u);
}

} // namespace
