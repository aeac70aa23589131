// Item moves by click in the running demo game: the game's click record
// holds a single click back for the double-click time, its input step then
// runs it through the rules engine, the held item follows the cursor, falls
// to the ground outside the item areas, and an open chest gives its items.
// An item never lies in two places nor in none: a click leaves it where it
// lies while the cursor may not take it, and an item put down leaves the
// cursor also while a conversation holds the mouse mode.
#include <gtest/gtest.h>

#include "app/game/Game.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "ui/UI.h"
#include "ui/items/UIItemAreaManager.h"
#include "world/items/ItemDatabase.h"

namespace {

class GameItemMoves : public apptest::DemoNewGameFixture {
protected:
    Being& Self() { return *level->GetBeing(game->GetLocalPlayerBeingIndex()); }
    PlayerSlot& Me() { return game->players[game->localPlayerSlot]; }
    ItemRecord Dagger()
    {
        ItemRecord item;
        EXPECT_TRUE(app->items->CreateItem(item, app->items->FindType("dagger"), 0));
        item.flags |= kItemIdentified;
        return item;
    }
    // The places that hold an item of the type: the bag's entries and the
    // cursor.
    int Copies(int type)
    {
        int n = Me().heldItem.type == type;
        for (const BagEntry& entry : Self().inventory.bag)
            n += entry.item.type == type;
        return n;
    }
    // The click on a bag cell as the game runs it once the double-click time
    // has passed.
    void ClickBagCell(int column, int row)
    {
        ItemMoveRequest request = Request("#2_bag_ia", column, row);
        request.useStoredTarget = true;
        EXPECT_TRUE(app->rules->HandleItemMove(request));
    }
    ItemMoveRequest Request(const char* area, int x, int y)
    {
        ItemMoveRequest request;
        request.levelSlot = levelSlot;
        request.playerSlot = game->localPlayerSlot;
        request.mouseMode = game->mouseMode;
        request.area = area;
        request.cellX = x;
        request.cellY = y;
        request.inputFlags = uint32_t(game->mouseMode) << 4;
        return request;
    }
};

TEST_F(GameItemMoves, AClickWaitsForTheDoubleClickTimeThenPicksTheItemUp)
{
    StartDemoGame();
    ASSERT_FALSE(HasFatalFailure());
    RulesEngine& rules = *app->rules;
    const int being = game->GetLocalPlayerBeingIndex();
    const int dagger = app->items->FindType("dagger");
    ASSERT_GE(dagger, 0);
    ItemRecord item;
    ASSERT_TRUE(app->items->CreateItem(item, dagger, 0));
    item.flags |= kItemIdentified;
    ASSERT_TRUE(rules.PlaceItem(levelSlot, being, 6, 0, item));
    PlayerSlot& me = game->players[game->localPlayerSlot];

    game->lastPressTime = int64_t(nowMs);
    EXPECT_TRUE(rules.HandleItemMove(Request("#2_bag_ia", 6, 0)));
    EXPECT_EQ(game->itemMovePending, 1);
    EXPECT_EQ(game->pendingItemMove.cellX, 6);
    Frame(100);
    EXPECT_TRUE(me.heldItem.IsEmpty()) << "still within the double-click time";
    Frame(200);
    EXPECT_EQ(game->itemMovePending, 0);
    EXPECT_EQ(me.heldItem.type, dagger);
    EXPECT_EQ(game->mouseMode, Game::kMouseHeldItem);
    ItemRecord there;
    EXPECT_FALSE(rules.TakeItem(levelSlot, being, 6, 0, &there, true));

    // Outside every item area it falls to the ground.
    const uint32_t onGround = level->groundItems.count;
    EXPECT_TRUE(rules.HandleItemMove(Request("", 0, 0)));
    EXPECT_TRUE(me.heldItem.IsEmpty());
    EXPECT_EQ(game->mouseMode, 0);
    ASSERT_EQ(level->groundItems.count, onGround + 1);
    EXPECT_EQ(level->groundItems.data[onGround].item.type, dagger);
    EXPECT_EQ(level->groundItems.data[onGround].container, -1);
}

TEST_F(GameItemMoves, AnOpenChestGivesItsItems)
{
    StartDemoGame();
    ASSERT_FALSE(HasFatalFailure());
    int stored = -1;
    for (uint32_t i = 0; i < level->groundItems.count && stored < 0; ++i)
        if (level->groundItems.data[i].container >= 0)
            stored = int(i);
    ASSERT_GE(stored, 0) << "the demo level has a container with items";
    const ItemOnGround entry = level->groundItems.data[stored];
    PlayerSlot& me = game->players[game->localPlayerSlot];
    me.panelMode = Game::kPanelChest;
    me.panelTarget = entry.container;

    const int32_t moneyBefore = level->GetBeing(game->GetLocalPlayerBeingIndex())->money;
    ItemMoveRequest request = Request("cokoliv", entry.x, entry.y);
    request.useStoredTarget = true;
    EXPECT_TRUE(app->rules->HandleItemMove(request));
    EXPECT_EQ(app->rules->FindChestItemAt(levelSlot, entry.container, entry.x, entry.y), -1);
    const bool money = app->items->GetType(entry.item.type)->itemClass == kItemMoney;
    const bool held = me.heldItem.type == entry.item.type;
    const bool inBag = level->GetBeing(game->GetLocalPlayerBeingIndex())->FindItem(
        nullptr, entry.item.type, -1, nullptr, nullptr, 0);
    const bool paid = level->GetBeing(game->GetLocalPlayerBeingIndex())->money > moneyBefore;
    EXPECT_TRUE(money ? paid : (held || inBag));
}

TEST_F(GameItemMoves, AClickLeavesTheItemWhereItLiesWhileTheCursorMayNotTakeIt)
{
    StartDemoGame();
    ASSERT_FALSE(HasFatalFailure());
    RulesEngine& rules = *app->rules;
    const ItemRecord dagger = Dagger();
    ASSERT_TRUE(rules.PlaceItem(levelSlot, Self().index, 6, 0, dagger));
    ASSERT_EQ(Copies(dagger.type), 1);

    // The fight mode chosen while the click waits for the double-click
    // time: the click runs in a mode the held item's may not follow.
    game->lastPressTime = int64_t(nowMs);
    EXPECT_TRUE(rules.HandleItemMove(Request("#2_bag_ia", 6, 0)));
    ASSERT_TRUE(game->SetMouseMode(Game::kMouseFight));
    Frame(300);
    EXPECT_EQ(game->itemMovePending, 0) << "the click has run";
    EXPECT_EQ(Copies(dagger.type), 1);
    EXPECT_TRUE(rules.TakeItem(levelSlot, Self().index, 6, 0, nullptr, true)) << "still in its cell";
    EXPECT_EQ(game->mouseMode, Game::kMouseFight);
    ASSERT_TRUE(game->SetMouseMode(Game::kMouseNormal));

    // A conversation begun with the elder, before his answer: the mode may
    // not change.
    Being* elder = FindBeing("elder");
    ASSERT_NE(elder, nullptr);
    ASSERT_TRUE(rules.StartConversation(levelSlot, game->localPlayerSlot, elder->index, false));
    ASSERT_NE(Self().behaviour.conversationPartner, -1);
    ClickBagCell(6, 0);
    EXPECT_EQ(Copies(dagger.type), 1);
    EXPECT_TRUE(rules.TakeItem(levelSlot, Self().index, 6, 0, nullptr, true)) << "still in its cell";
    EXPECT_EQ(game->mouseMode, Game::kMouseNormal);
}

TEST_F(GameItemMoves, AnItemPutDownLeavesTheCursorWhileAConversationHoldsTheMode)
{
    // A being held in a conversation while its player holds an item, as a
    // network client's may be, whose cursor its server keeps.
    StartDemoGame();
    ASSERT_FALSE(HasFatalFailure());
    const ItemRecord dagger = Dagger();
    const size_t pictures = game->ui->itemAreas.GetUnplaced().size();
    ASSERT_TRUE(game->SetHeldItem(uint32_t(game->localPlayerSlot), &dagger));
    Being* elder = FindBeing("elder");
    ASSERT_NE(elder, nullptr);
    Self().behaviour.conversationPartner = elder->index;
    Self().behaviour.conversationState = 0;
    ASSERT_FALSE(game->SetMouseMode(Game::kMouseFight, true)) << "the mode is held";

    ClickBagCell(6, 0);
    EXPECT_TRUE(app->rules->TakeItem(levelSlot, Self().index, 6, 0, nullptr, true)) << "put in the bag";
    EXPECT_EQ(Copies(dagger.type), 1);
    EXPECT_TRUE(Me().heldItem.IsEmpty());
    EXPECT_EQ(game->mouseMode, Game::kMouseNormal);
    EXPECT_EQ(Me().cursorPicture, nullptr);
    EXPECT_EQ(game->ui->itemAreas.GetUnplaced().size(), pictures) << "the cursor's picture is gone";
    EXPECT_FALSE(game->ui->cursors.IsItemCursor());
}

} // namespace
