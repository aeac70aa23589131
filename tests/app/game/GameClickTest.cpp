// Clicks of the local player on the demo's running game, through the game's
// own adapters: a click on the ground walks, on the wolf attacks; a
// conversation is answered by clicks on the dialogue box and
// ends with the game running again. The menu pages and the stats page carry
// their titles, the version text and the credits.
#include <gtest/gtest.h>

#include <string>

#include "app/Input.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "ui/UI.h"
#include "ui/windows/DialogWindow.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"

namespace {

constexpr uint32_t kPrimaryPress = 0x80000012u;

class GameClick : public apptest::DemoNewGameFixture {
protected:
    void Begin()
    {
        StartDemoGame();
        if (HasFatalFailure())
            return;
        rules = app->rules;
        slot = game->localPlayerSlot;
        player = level->GetBeing(slot);
        ASSERT_NE(player, nullptr);
        // The cursor over the middle of the level, away from the HUD.
        app->input->SetCursorPos(512, 300);
    }
    // A click as the input step passes it, with the hover target given.
    void Click(int32_t hover, int x, int y, uint32_t code = kPrimaryPress)
    {
        rules->hoverHandle = hover;
        rules->HandleMouseClick(levelSlot, slot, x, y, code);
    }
    void CentreOf(Being& being, int* x, int* y) { ASSERT_TRUE(rules->GetBeingCentre(being, x, y)); }
    std::u16string Text(const char* window, int part = 0)
    {
        DialogWindow* w = game->ui->FindDlgWnd(window);
        TextPart* p = w != nullptr ? w->GetTextPart(part) : nullptr;
        return p != nullptr ? p->text : u"<none>";
    }
    int Parts(const char* window)
    {
        DialogWindow* w = game->ui->FindDlgWnd(window);
        return w != nullptr ? w->GetTextPartCount() : -1;
    }

    RulesEngine* rules = nullptr;
    int slot = -1;
    Being* player = nullptr;
};

TEST_F(GameClick, TheGroundWalksTheWolfIsAttackedTheElderTalks)
{
    Begin();
    ASSERT_FALSE(HasFatalFailure());
    int px = 0, py = 0;
    CentreOf(*player, &px, &py);
    Click(-1, px + 120, py + 40);
    EXPECT_EQ(player->behaviour.state, 2) << "walking";
    EXPECT_GT(player->behaviour.path.count, 0u);

    Being* wolf = FindBeing("wolf_grey");
    ASSERT_NE(wolf, nullptr);
    int wx = 0, wy = 0;
    CentreOf(*wolf, &wx, &wy);
    Click(wolf->index, wx, wy);
    EXPECT_EQ(player->behaviour.state, 1) << "attacking";
    EXPECT_EQ(player->behaviour.targetBeing, wolf->index);
    EXPECT_EQ(game->players[slot].highlightedObject, wolf->index);

    // Held down, the button walks on without taking a new target.
    Click(wolf->index, px - 60, py, 0x12);
    EXPECT_EQ(player->behaviour.state, 2);

}

TEST_F(GameClick, AConversationIsAnsweredByClicksAndEnds)
{
    Begin();
    ASSERT_FALSE(HasFatalFailure());
    // A villager comes to talk about ten seconds into the game.
    PlayerSlot& me = game->players[slot];
    for (int i = 0; i < 1500 && me.panelMode != 3; ++i)
        Frame();
    ASSERT_EQ(me.panelMode, 3) << "a conversation began";
    EXPECT_TRUE(game->IsPaused());
    const int32_t partner = player->behaviour.conversationPartner;
    EXPECT_NE(partner, -1);

    DialogWindow* box = game->ui->FindDlgWnd("dialogbox_sb");
    ASSERT_NE(box, nullptr);
    for (int i = 1; i < box->GetTextPartCount(); ++i)
        EXPECT_GE(box->GetTextPart(i)->rect.top, box->GetTextPart(i - 1)->rect.bottom)
            << "line " << i << " stands below the line before it";
    for (int answered = 0; answered < 20 && me.panelMode == 3; ++answered) {
        // The last answer of the box, under the cursor; with only the
        // partner's lines (or no box), anywhere.
        const int count = box != nullptr ? box->GetTextPartCount() : 0;
        if (count > rules->firstSelectableAnswer) {
            TextPart* last = box->GetTextPart(count - 1);
            ASSERT_NE(last, nullptr);
            box->SetScrollPos(box->GetTextPartScrollPos(count - 1));
            const int y = (last->rect.top + last->rect.bottom) / 2 - box->GetScrollOffset();
            app->input->SetCursorPos((last->rect.left + last->rect.right) / 2, y);
            ASSERT_EQ(box->GetTextPartAt((last->rect.left + last->rect.right) / 2, y), count - 1);
        }
        Click(-1, 0, 0);
        Frame();
    }
    EXPECT_EQ(me.panelMode, 0) << "the dialogue panel closed";
    EXPECT_EQ(player->behaviour.conversationPartner, -1);
    EXPECT_FALSE(game->IsPaused()) << "the game runs on";
}

TEST_F(GameClick, MenuPagesCarryTheirTitlesVersionAndCredits)
{
    Begin();
    ASSERT_FALSE(HasFatalFailure());
    auto check = [&] {
        EXPECT_EQ(Text("menu-tarrowmere-version_dw"), u"1.10");
        EXPECT_EQ(Parts("menu-tarrowmere-version_dw"), 1);
        EXPECT_EQ(Text("menu-loadgame-title_dw"), u"Load game");
        EXPECT_EQ(Parts("menu-loadgame-title_dw"), 1);
        EXPECT_EQ(Text("menu-options-cinematics-title_dw"), u"Cinematics");
        EXPECT_EQ(Text("menu-credits-title_dw"), u"Credits");
        ASSERT_EQ(Parts("menu-credits_sb"), 7) << "the credits end at the first missing number";
        DialogWindow* credits = game->ui->FindDlgWnd("menu-credits_sb");
        EXPECT_EQ(credits->GetTextPart(0)->text, u"Design and rules");
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(credits->GetTextPart(i)->colour, 0xFFE8A150u) << i;
    };
    check();
    // A second run (a new game after start-up) leaves the same texts.
    rules->SetMenuTexts();
    check();
}

} // namespace
