// A conversation with the demo's elder in the running game, through the
// game's own adapters: the start, the being step that
// begins it, the answers, and the end that closes the panel and resumes.
#include "app/game/Game.h"
#include "dialogue/conversation/Dialog.h"
#include "rules/RulesEngine.h"
#include "tests/app/game/DemoNewGameFixture.h"

namespace {

using DemoConversation = apptest::DemoNewGameFixture;

TEST_F(DemoConversation, TheElderIsTalkedToThroughTheRulesEngine)
{
    StartDemoGame();
    RulesEngine& rules = *app->rules;
    const int slot = game->localPlayerSlot;
    Being* elder = FindBeing("elder");
    ASSERT_NE(elder, nullptr);
    Being* player = level->GetBeing(slot);
    ASSERT_NE(player, nullptr);
    const int money = player->money;

    EXPECT_TRUE(rules.CanTalk(levelSlot, slot, elder->index, true));
    ASSERT_TRUE(rules.StartConversation(levelSlot, slot, elder->index, true));
    EXPECT_EQ(player->behaviour.conversationPartner, elder->index);
    EXPECT_EQ(elder->behaviour.conversationPartner, slot);
    EXPECT_FALSE(rules.CanTalk(levelSlot, slot, elder->index, true)) << "the elder is busy";

    // The being step begins the conversation once the elder stands ready.
    for (int i = 0; i < 50 && (player->behaviour.conversationState & 0x80000000u) == 0; ++i)
        Frame();
    ASSERT_NE(player->behaviour.conversationState & 0x80000000u, 0u);
    EXPECT_EQ(game->players[slot].panelMode, 3) << "the dialogue panel";
    EXPECT_TRUE(game->IsPaused());
    EXPECT_EQ(rules.shownLineCount, 3) << "the greeting and two answers";
    EXPECT_EQ(rules.answerCount, 2);

    // The wolf's quest: money, then the elder's reply and the farewell.
    ASSERT_TRUE(rules.SubmitDialogueAnswer(levelSlot, slot, elder->index, 0));
    EXPECT_EQ(player->money, money + 10);
    ASSERT_TRUE(rules.AdvanceConversation(levelSlot, slot, elder->index));
    EXPECT_EQ(rules.answerCount, 1);
    EXPECT_TRUE(rules.SubmitDialogueAnswer(levelSlot, slot, elder->index, 0)) << "farewell ends the dialogue";
    rules.EndConversation(levelSlot, slot, elder->index);
    EXPECT_EQ(player->behaviour.conversationPartner, -1);
    EXPECT_EQ(elder->behaviour.conversationPartner, -1);
    EXPECT_EQ(game->players[slot].panelMode, 0);
    EXPECT_FALSE(game->IsPaused());
}

} // namespace
