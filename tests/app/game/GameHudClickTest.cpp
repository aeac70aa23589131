// The HUD of the demo game: drawn over the level and clicked through the
// window's own input (mouse-button events of SDL, as the window system
// delivers them).
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "app/Input.h"
#include "app/game/GameWorld.h"
#include "platform/dinput/DInput.h"
#include "render/device/D3DFramework.h"
#include "scene/trees/TileGfx.h"
#include "tests/app/game/ClickFixture.h"
#include "tools/kit/demo/DemoData.h"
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
    void ClickAt(int x, int y)
    {
        MoveCursorTo(x, y);
        Button(true, x, y);
        Button(false, x, y);
    }
    // The demo's new game without the beings of the level, who would come
    // to talk.
    void StartAlone()
    {
        std::string config = demo::DemoNewGameConfig();
        const size_t at = config.find("spawn_beings=all");
        ASSERT_NE(at, std::string::npos);
        config.replace(at, 16, "spawn_beings=none");
        std::ofstream("alone.cfg", std::ios::binary) << config;
        startConfigAccepted = ReadStartConfig("alone.cfg");
        ASSERT_TRUE(startConfigAccepted);
        StartConfig::sound = false;
        Start();
        game = app->game;
        ASSERT_EQ(game->state, Game::kRunning);
        level = game->GetLevel(game->GetLocalPlayerLevelIndex());
        ASSERT_NE(level, nullptr);
    }
    // A click on the road `dx` pixels beside the middle of the screen:
    // how far the local character gets in 20 passes; then it walks on
    // until it stands.
    int WalkAlongTheRoad(int dx, bool* npRunning)
    {
        const int being = game->GetLocalPlayerBeingIndex();
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        game->World().GetPosition(*level, being, &x0, &y0);
        ClickAt(int(g_BackBufferDesc.Width) / 2 + dx, int(g_BackBufferDesc.Height) / 2);
        for (int i = 0; i < 16; ++i) // the click's own passes are four
            Frame();
        game->World().GetPosition(*level, being, &x1, &y1);
        *npRunning = level->GetBeing(being)->running != 0;
        const int walked = int(std::lround(std::hypot(x1 - x0, y1 - y0)));
        for (int still = 0, pass = 0; still < 5 && pass < 200; ++pass) {
            int x = x1, y = y1;
            Frame();
            game->World().GetPosition(*level, being, &x1, &y1);
            still = x == x1 && y == y1 ? still + 1 : 0;
        }
        return walked;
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

TEST_F(HudClick, TheRunButtonSwitchesRunningAsRDoesAndShowsTheRunMode)
{
    StartAlone();
    Frame();
    TileGfx* root = game->ui->GetMainPageRoot();
    ASSERT_NE(root, nullptr);
    Interactive* button = root->FindAnyInteractive(Game::kRunModeButton);
    ASSERT_NE(button, nullptr);
    const PlayerSlot& local = game->players[game->localPlayerSlot];
    ASSERT_EQ(local.runMode, 1);
    EXPECT_STREQ(button->GetState(), "lock") << "the character runs from the start";
    Rect box;
    ASSERT_TRUE(button->GetBoundingRect(box));

    // Each switch by the button or by R, then a walk along the road: east
    // while walking, back west while running.
    struct Switch {
        bool byButton;
        int runMode;
    };
    const Switch switches[] = {{true, 0}, {false, 1}, {false, 0}, {true, 1}};
    int walked[4] = {};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        if (switches[i].byButton) {
            ClickAt((box.left + box.right) / 2, (box.top + box.bottom) / 2);
            // The toggle acts once its animation has run in the drawn frames.
            for (int pass = 0; pass < 25 && local.runMode != switches[i].runMode; ++pass) {
                Frame();
                app->Render();
            }
        } else {
            DirectInputFeedKey(DIK_R, true);
            Frame();
            DirectInputFeedKey(DIK_R, false);
            Frame();
        }
        EXPECT_EQ(local.runMode, switches[i].runMode);
        EXPECT_STREQ(button->GetState(), switches[i].runMode ? "lock" : "normal");
        bool running = false;
        walked[i] = WalkAlongTheRoad(i % 2 == 0 ? 400 : -400, &running);
        EXPECT_EQ(running, switches[i].runMode != 0);
    }
    // The walks start off the road's cells in their own ways: a few pixels
    // either way, while running goes half as far again.
    EXPECT_NEAR(walked[0], walked[2], 6) << "walking: switched by the button, then by R";
    EXPECT_NEAR(walked[1], walked[3], 6) << "running: switched by R, then by the button";
    EXPECT_GT(std::min(walked[1], walked[3]), std::max(walked[0], walked[2]) + 20);
}

} // namespace
