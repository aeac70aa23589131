// A save taken while the player holds an item on the cursor: the item goes
// back where it was picked up, else into the bag, else to the ground at the
// player's feet, and the save holds it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/game/Game.h"
#include "rules/PlayerSlot.h"
#include "rules/RulesEngine.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "world/items/ItemDatabase.h"

namespace {

// Both tests lay a dagger in the local player's bag, lift it onto the cursor through the rules
// engine and then call SaveGame. The helpers share the fixture's level and levelSlot and the
// dagger's type number, which SetUp looks up once the demo game runs. The first test leaves the
// old cell free and loads the save again. The second blocks that cell, then fills the whole bag,
// and follows the dagger to the level's list of ground items.
constexpr int kBagColumn = 6;

class SaveHeldItem : public apptest::DemoNewGameFixture {
protected:
    void SetUp() override
    {
        DemoNewGameFixture::SetUp();
        StartDemoGame();
        // A fatal assertion in a called function returns only from that function, so SetUp checks
        // for one here before it reads the rules and the item types.
        ASSERT_FALSE(HasFatalFailure());
        rules = app->rules;
        dagger = app->items->FindType("dagger");
        ASSERT_GE(dagger, 0);
    }
    // Looked up through level on each call, so level must point at the current game's level before
    // this is used after a load.
    Being& Self() { return *level->GetBeing(game->GetLocalPlayerBeingIndex()); }
    PlayerSlot& Me() { return game->players[game->localPlayerSlot]; }
    ItemRecord Make(int type)
    {
        ItemRecord item;
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(app->items->CreateItem(item, type, 0));
        item.flags |= kItemIdentified;
        return item;
    }
    // The click that picks up what lies at a bag cell, as the game runs it
    // once the double-click time has passed.
    void PickUp(int column, int row)
    {
        ItemMoveRequest request;
        request.levelSlot = levelSlot;
        request.playerSlot = game->localPlayerSlot;
        request.area = "#2_bag_ia";
        request.cellX = column;
        request.cellY = row;
        request.useStoredTarget = true;
        ASSERT_TRUE(rules->HandleItemMove(request));
        ASSERT_FALSE(Me().heldItem.IsEmpty());
        ASSERT_EQ(game->mouseMode, Game::kMouseHeldItem);
    }
    bool DaggerAt(int column, int row)
    {
        ItemRecord there;
        // Both start at the asked cell and must still hold it after the call, so a dagger reported
        // under another cell does not count.
        int place = column, index = row;
        return rules->TakeItem(levelSlot, Self().index, column, row, &there, true, &place, &index) &&
               there.type == dagger && place == column && index == row;
    }
    bool HasDagger() { return Self().FindItem(nullptr, dagger, -1, nullptr, nullptr, 0); }

    RulesEngine* rules = nullptr;
    int dagger = -1;
};

TEST_F(SaveHeldItem, TheItemGoesBackWhereItWasPickedUpAndTheSaveHoldsIt)
{
    ASSERT_TRUE(rules->PlaceItem(levelSlot, Self().index, kBagColumn, 0, Make(dagger)));
    PickUp(kBagColumn, 0);
    // Shows that the dagger has left the bag, so finding it there after the save means that the
    // save put it back.
    EXPECT_FALSE(HasDagger());

    ASSERT_TRUE(game->SaveGame("quicksave")) << Log();
    EXPECT_TRUE(Me().heldItem.IsEmpty());
    EXPECT_EQ(game->mouseMode, 0);
    EXPECT_TRUE(DaggerAt(kBagColumn, 0));

    ASSERT_TRUE(game->LoadGame("quicksave")) << Log();
    // Self and DaggerAt work on these two fields, so both are fetched again from the loaded game.
    level = game->GetLevel(game->GetLocalPlayerLevelIndex());
    levelSlot = game->GetLocalPlayerLevelIndex();
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(DaggerAt(kBagColumn, 0)) << "the loaded game has it";
}

TEST_F(SaveHeldItem, ATakenPlaceSendsTheItemIntoTheBagAndAFullBagToTheGround)
{
    ASSERT_TRUE(rules->PlaceItem(levelSlot, Self().index, kBagColumn, 0, Make(dagger)));
    PickUp(kBagColumn, 0);
    const int key = app->items->FindType("key_cellar");
    ASSERT_GE(key, 0);
    // The key fills the cell while the dagger is on the cursor, so the way back is closed.
    ASSERT_TRUE(rules->PlaceItem(levelSlot, Self().index, kBagColumn, 0, Make(key)));
    ASSERT_TRUE(game->SaveGame("quicksave")) << Log();
    EXPECT_TRUE(Me().heldItem.IsEmpty());
    EXPECT_FALSE(DaggerAt(kBagColumn, 0));
    EXPECT_TRUE(HasDagger()) << "elsewhere in the bag";

    // Every bag cell taken: the dagger falls at the player's feet.
    ItemRecord filler = Make(key);
    while (rules->GiveItem(levelSlot, Self().index, filler, 2))
        filler = Make(key);
    ItemRecord held;
    int place = -1, index = -1;
    ASSERT_TRUE(Self().FindItem(nullptr, dagger, -1, &place, &index, 0));
    // The dagger is taken out and a key fills its gap, which leaves the bag full without it.
    ASSERT_TRUE(rules->TakeItem(levelSlot, Self().index, place, index, &held, false));
    ASSERT_TRUE(rules->PlaceItem(levelSlot, Self().index, place, index, Make(key)));
    ASSERT_TRUE(game->SetHeldItem(uint32_t(game->localPlayerSlot), &held));
    const uint32_t onGround = level->groundItems.count;
    ASSERT_TRUE(game->SaveGame("quicksave")) << Log();
    EXPECT_TRUE(Me().heldItem.IsEmpty());
    ASSERT_EQ(level->groundItems.count, onGround + 1);
    // The old count is the index of the appended item: with 3 items before, the dagger is entry 3
    // of 4.
    const ItemOnGround& dropped = level->groundItems.data[onGround];
    EXPECT_EQ(dropped.item.type, dagger);
    EXPECT_EQ(dropped.container, -1);
    int cx = 0, cy = 0;
    ASSERT_NE(Self().gfx, nullptr);
    Self().gfx->GetBasePos(&cx, &cy);
    // The drop may land a little off the feet: 119 on an axis passes, 120 fails.
    EXPECT_LT(std::abs(dropped.x - cx), 120);
    EXPECT_LT(std::abs(dropped.y - cy), 120);
}

} // namespace
