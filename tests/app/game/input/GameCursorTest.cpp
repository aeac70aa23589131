// The cursor of the running demo game through the game's own interface: a
// blind player sees none while it goes on following the mouse, the pictures
// of held items and chosen skills go when they leave the cursor, and come
// back as the cursor after the game menu or the attack mode showed their own.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/Input.h"
#include "app/game/Game.h"
#include "platform/d3d8/D3D8.h"
#include "render/device/D3DFramework.h"
#include "rules/PlayerSlot.h"
#include "tests/app/game/ClickFixture.h"
#include "ui/UI.h"
#include "ui/items/UIItemAreaManager.h"
#include "ui/items/UIItemGfx.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/level/Level.h"

namespace {

// The colour of the body of the demo's arrow cursors.
constexpr uint32_t kArrow = 0xF4F0E8u;

class GameCursor : public apptest::ClickFixture {
protected:
    void SetUp() override
    {
        ClickFixture::SetUp();
        StartDemoGame();
        if (!HasFatalFailure())
            Frame();
    }
    // The mouse to (x, y), seen by the game's input step.
    void MoveMouse(int x, int y)
    {
        app->input->SetCursorPos(x, y);
        Frame();
    }
    // Draws a frame; the pixels of the arrow's colour in the 24 x 24 box at
    // (x, y).
    int ArrowPixelsAt(int x, int y)
    {
        app->Render();
        IDirect3DSurface8* back = nullptr;
        if (!g_pD3DDevice || FAILED(g_pD3DDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back)
            return -1;
        int count = -1;
        D3DSURFACE_DESC desc{};
        D3DLOCKED_RECT locked{};
        if (SUCCEEDED(back->GetDesc(&desc)) && D3D8FormatBytes(desc.Format) == 4 &&
            SUCCEEDED(back->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            count = 0;
            for (int py = y; py < y + 24 && py < int(desc.Height); ++py)
                for (int px = x; px < x + 24 && px < int(desc.Width); ++px) {
                    uint32_t pixel = 0;
                    std::memcpy(&pixel, static_cast<const uint8_t*>(locked.pBits) + py * locked.Pitch + px * 4, 4);
                    count += (pixel & 0xFFFFFFu) == kArrow;
                }
            back->UnlockRect();
        }
        back->Release();
        return count;
    }
    Being& Me() { return *level->GetBeing(game->GetLocalPlayerBeingIndex()); }
    PlayerSlot& Local() { return game->players[game->localPlayerSlot]; }
    // A skill chosen by a click on its line, whose icon is the cursor.
    static int PassiveSkill()
    {
        for (int id = kFirstSkillId; id < kFirstSkillId + kSkillCount; ++id)
            if (const SkillDefinition* definition = GetSkillDefinition(id); definition && !definition->activated)
                return id;
        return -1;
    }
};

TEST_F(GameCursor, ABlindPlayerSeesNoCursorWhichKeepsFollowingTheMouse)
{
    ASSERT_FALSE(HasFatalFailure());
    MoveMouse(400, 300);
    ASSERT_GT(ArrowPixelsAt(400, 300), 20) << "the cursor is drawn at the mouse";
    MoveMouse(600, 200);
    ASSERT_EQ(ArrowPixelsAt(400, 300), 0);

    Me().AddEffect(kEffectBlindness, 0, kNotFromItem, 0, kModeAdd, -1, 0.0f, kNever, 0, 0, 0, 0);
    Frame();
    MoveMouse(400, 300);
    EXPECT_EQ(ArrowPixelsAt(400, 300), 0) << "blind: no cursor";
    ASSERT_NE(game->ui->cursors.GetCurrent(), nullptr);
    EXPECT_EQ(game->ui->cursors.GetCurrent()->x, 400) << "it follows the mouse all the same";
    EXPECT_EQ(game->ui->cursors.GetCurrent()->y, 300);

    Me().RemoveEffect(Me().FindEffectKind(kEffectBlindness));
    Frame();
    EXPECT_GT(ArrowPixelsAt(400, 300), 20) << "back where the mouse is";
}

TEST_F(GameCursor, PicturesLeaveWithTheCursorAndTheDefaultCursorComesBack)
{
    ASSERT_FALSE(HasFatalFailure());
    UI& ui = *game->ui;
    const size_t unplaced = ui.itemAreas.GetUnplaced().size();
    Animation* arrow = ui.cursors.animations[UICursors::kDefault];
    ASSERT_NE(arrow, nullptr);
    ASSERT_GT(Me().inventory.bag.count, 0u);
    const ItemRecord item = Me().inventory.bag.data[0].item;
    const uint32_t slot = uint32_t(game->localPlayerSlot);

    // Picked up and put down, twenty times.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(game->SetHeldItem(slot, &item));
        ASSERT_NE(Local().cursorPicture, nullptr);
        ASSERT_TRUE(ui.cursors.IsItemCursor());
        ASSERT_TRUE(game->SetHeldItem(slot, nullptr));
    }
    EXPECT_EQ(ui.itemAreas.GetUnplaced().size(), unplaced) << "a picture was left behind";
    EXPECT_EQ(ui.cursors.GetCurrent(), arrow);

    // One held item for another; the mode left for another.
    ASSERT_TRUE(game->SetHeldItem(slot, &item));
    ASSERT_TRUE(game->SetHeldItem(slot, &item));
    EXPECT_EQ(ui.itemAreas.GetUnplaced().size(), unplaced + 1) << "the new picture alone";
    ASSERT_TRUE(game->SetMouseMode(Game::kMouseNormal));
    EXPECT_EQ(ui.itemAreas.GetUnplaced().size(), unplaced);
    EXPECT_EQ(Local().cursorPicture, nullptr);
    EXPECT_FALSE(ui.cursors.IsItemCursor());

    // A chosen skill's icon, chosen again, then none.
    const int skill = PassiveSkill();
    ASSERT_GE(skill, 0);
    ASSERT_TRUE(game->SelectSkill(slot, uint8_t(skill)));
    ASSERT_TRUE(ui.cursors.IsItemCursor()) << "its icon is the cursor";
    ASSERT_TRUE(game->SelectSkill(slot, uint8_t(skill)));
    EXPECT_EQ(ui.itemAreas.GetUnplaced().size(), unplaced + 1);
    ASSERT_TRUE(game->SelectSkill(slot, Game::kNoSpell));
    EXPECT_EQ(ui.itemAreas.GetUnplaced().size(), unplaced);
    EXPECT_EQ(ui.cursors.GetCurrent(), arrow);
}

TEST_F(GameCursor, APictureIsTheCursorAgainAfterTheMenuOrTheAttackModeShowedTheirOwn)
{
    ASSERT_FALSE(HasFatalFailure());
    UI& ui = *game->ui;
    const uint32_t slot = uint32_t(game->localPlayerSlot);
    const int skill = PassiveSkill();
    ASSERT_GE(skill, 0);
    ASSERT_GT(Me().inventory.bag.count, 0u);
    const ItemRecord item = Me().inventory.bag.data[0].item;

    // A chosen skill through the game menu, opened by the HUD's button and
    // left by its Resume button.
    ASSERT_TRUE(game->SelectSkill(slot, uint8_t(skill)));
    ASSERT_NE(Local().cursorPicture, nullptr);
    Click("mainmiddle_bt2");
    ASSERT_EQ(game->state, Game::kGameMenu);
    EXPECT_FALSE(ui.cursors.IsItemCursor()) << "the menu has the arrow";
    Click("menu-resumegame_btr");
    ASSERT_EQ(game->state, Game::kRunning);
    ASSERT_EQ(game->mouseMode, Game::kMouseSkillChosen);
    EXPECT_EQ(ui.cursors.GetCurrent(), Local().cursorPicture->main) << "the skill's icon again";
    ASSERT_TRUE(game->SelectSkill(slot, Game::kNoSpell));

    // A held item through the attack mode, which shows the fight cursor.
    ASSERT_TRUE(game->SetHeldItem(slot, &item));
    ASSERT_TRUE(game->SetPlayerAttackMode(game->localPlayerSlot, true));
    Frame();
    EXPECT_EQ(ui.cursors.GetCurrent(), ui.cursors.animations[UICursors::kFight]);
    ASSERT_TRUE(game->SetPlayerAttackMode(game->localPlayerSlot, false));
    Frame();
    EXPECT_EQ(ui.cursors.GetCurrent(), Local().cursorPicture->main) << "the item's picture again";
    ASSERT_TRUE(game->SetHeldItem(slot, nullptr));
}

} // namespace
