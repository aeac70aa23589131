// A click on the name label over a ground item, through the game's own input:
// the labels that name their item (those shown while permanent tooltips are
// on) make the click pick the item up; the label shown once when an item is
// first seen names nothing, and a click on it walks to the spot.
#include <gtest/gtest.h>

#include "app/Input.h"
#include "app/game/GameServices.h"
#include "app/game/display/GameTextBox.h"
#include "rules/RulesEngine.h"
#include "tests/app/game/ClickFixture.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"

namespace {

constexpr int kStatePickUp = 6;
constexpr int kStateWalk = 2;

class GameItemLabelClick : public apptest::ClickFixture {
protected:
    // The first box of the kind over a ground item; false without one.
    bool FindLabel(int kind, int32_t* npTarget, Rect* npRect)
    {
        for (const GameTextBox& box : game->textBoxes)
            if (box.kind == kind && (box.target & GameTextBox::kHandleKindMask) == GameTextBox::kGroundItemHandle) {
                *npTarget = box.target;
                *npRect = game->Services().GetWindowRect(box.window);
                return true;
            }
        return false;
    }
};

TEST_F(GameItemLabelClick, ALabelThatNamesItsItemPicksItUp)
{
    StartDemoGame();
    ASSERT_FALSE(HasFatalFailure());
    Being* player = level->GetBeing(game->localPlayerSlot);
    ASSERT_NE(player, nullptr);
    for (int i = 0; i < 5; ++i)
        Frame();

    const struct {
        int kind;
        int state;
    } cases[] = {{GameTextBox::kShortMessage, kStateWalk}, {GameTextBox::kPermanentLabel, kStatePickUp}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        if (c.kind == GameTextBox::kPermanentLabel) {
            game->UpdateTextBoxes(2);
            game->SetPermanentTooltips(true);
            Frame();
        }
        int32_t target = -1;
        Rect r{};
        ASSERT_TRUE(FindLabel(c.kind, &target, &r)) << "the items by the start are labelled";
        const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        app->input->SetCursorPos(x, y);
        Frame();
        EXPECT_EQ(app->rules->hoverHandle, c.state == kStatePickUp ? target : -1);
        Button(true, x, y);
        Button(false, x, y);
        EXPECT_EQ(player->behaviour.state, c.state);
        if (c.state == kStatePickUp) {
            EXPECT_EQ(int32_t(player->behaviour.stateParam), target & GameTextBox::kHandleIndexMask);
        }
        app->rules->SetBeingState(levelSlot, player->index, 0);
    }
}

} // namespace
