// The HUD of the demo game: drawn over the level and clicked through the
// window's own input (mouse-button events of SDL, as the window system
// delivers them).
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <string>

#include "app/Input.h"
#include "scene/trees/TileGfx.h"
#include "tests/app/game/ClickFixture.h"
#include "ui/UI.h"

namespace {

class HudClick : public apptest::ClickFixture {
protected:
    // Puts the game's cursor on the point (as the game centres it) and lets
    // a frame see the move.
    void MoveCursorTo(int x, int y)
    {
        app->input->SetCursorPos(x, y);
        Frame();
    }
};

TEST_F(HudClick, TheClassHudIsUpAndAClickChangesAButtonsState)
{
    StartDemoGame();
    ASSERT_NE(game->ui, nullptr);
    TileGfx* root = game->ui->GetMainPageRoot();
    ASSERT_NE(root, nullptr) << "the priest's HUD page";
    EXPECT_STREQ(root->GetName(), "hud");
    EXPECT_EQ(game->ui->playerClass, UI::kPriest);
    EXPECT_EQ(game->ui->eventCallback, &Game::OnUIEvent);
    EXPECT_NE(game->ui->healthBar, nullptr);
    EXPECT_NE(game->ui->manaBar, nullptr);
    EXPECT_NE(game->ui->staminaBar, nullptr);
    EXPECT_TRUE(game->ui->IsMainPageShown());

    Interactive* button = root->FindAnyInteractive("inv_btn");
    ASSERT_NE(button, nullptr);
    ASSERT_STREQ(button->GetState(), "normal");
    Rect box;
    ASSERT_TRUE(button->GetBoundingRect(box));
    const int x = (box.left + box.right) / 2, y = (box.top + box.bottom) / 2;
    MoveCursorTo(x, y);
    int cursor[2] = {0, 0};
    app->input->GetCursorPos(cursor);
    EXPECT_EQ(cursor[0], x);
    EXPECT_EQ(cursor[1], y);
    Button(true, x, y);
    Button(false, x, y);
    EXPECT_STREQ(button->GetState(), "lock");

    // The map's release button opens the level map on the press, which is
    // refused: the button never stays pressed.
    Interactive* release = root->FindAnyInteractive("automap_btr");
    ASSERT_NE(release, nullptr);
    ASSERT_TRUE(release->GetBoundingRect(box));
    MoveCursorTo((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    Button(true, (box.left + box.right) / 2, (box.top + box.bottom) / 2);
    EXPECT_STREQ(release->GetState(), "normal");
    EXPECT_EQ(game->ui->buttons.GetPressedButton(), nullptr);
    EXPECT_EQ(game->state, Game::kLevelMap);
    Button(false, (box.left + box.right) / 2, (box.top + box.bottom) / 2);
    EXPECT_EQ(game->ui->buttons.GetPressedButton(), nullptr);
}

} // namespace
