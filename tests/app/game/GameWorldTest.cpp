// The game's world adapter over the level object, and the link it gives
// levels into the game session.
#include <climits>
#include <memory>

#include "app/game/display/GameTextBox.h"
#include "tests/app/game/GameKit.h"
#include "world/level/LevelLinks.h"

namespace {

using gamekit::GameTest;

class GameWorldAdapter : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        // Taken before the adapter is created, because creating it replaces the link. The tests
        // compare against this value once the adapter has gone.
        previous = Level::GetGameLink();
        adapter.reset(CreateDefaultGameWorld());
        link = Level::GetGameLink();
    }
    void TearDown() override
    {
        // Destroyed before the base teardown, which puts the previous link back while the
        // fixture's objects still exist.
        adapter.reset();
        GameTest::TearDown();
    }

    std::unique_ptr<GameWorld> adapter;
    LevelGameLink* previous = nullptr;
    LevelGameLink* link = nullptr;
};

TEST_F(GameWorldAdapter, TheWorldIsTheLevelsLinkWhileItLives)
{
    ASSERT_NE(link, nullptr);
    EXPECT_NE(link, previous);
    // Destroying the adapter must restore the link that was there before it, whatever that was,
    // and not simply clear it.
    adapter.reset();
    EXPECT_EQ(Level::GetGameLink(), previous);
}

TEST_F(GameWorldAdapter, TheLinkReadsAndWritesTheGamesPlayers)
{
    game->playerMainType = 2;
    EXPECT_EQ(link->GetPlayerClass(), 2);
    EXPECT_EQ(link->GetLevelsInfo(), game->levelsInfo);
    ASSERT_EQ(game->AddPlayer(3), 3);
    game->players[3].levelSlot = 5;
    EXPECT_TRUE(link->IsPlayerInUse(3));
    EXPECT_EQ(link->GetPlayerLevel(3), 5);
    EXPECT_FALSE(link->IsPlayerInUse(4));
    // A slot that is not in use answers -1 as its level, which cannot be mistaken for slot 0.
    EXPECT_EQ(link->GetPlayerLevel(4), -1);
    EXPECT_FALSE(link->IsPlayerInUse(-1));
    // Slot 16 is refused like -1: the lookup checks both ends of the range before it reads a
    // player.
    EXPECT_FALSE(link->IsPlayerInUse(16));

    // The boolean picks the table, false for perBeingA and true for perBeingB. The next number is
    // the being's index, and the last two become a and b. INT_MAX must arrive unchanged, without
    // being clipped.
    link->SetUpdateRecord(3, false, 40, -2, INT_MAX);
    link->SetUpdateRecord(3, true, 41, 5, INT_MAX);
    EXPECT_EQ(game->players[3].perBeingA[40].a, -2);
    EXPECT_EQ(game->players[3].perBeingA[40].b, INT_MAX);
    EXPECT_EQ(game->players[3].perBeingB[41].a, 5);
    EXPECT_EQ(game->players[3].perBeingA[41].a, -1); // untouched
    // Out of range: nothing happens.
    link->SetUpdateRecord(16, false, 0, 7, 7);
    // The player slot is valid here, so it is the being index, first too high and then negative,
    // that has to be refused. Nothing is read back: the calls only have to return.
    link->SetUpdateRecord(3, false, 216, 7, 7);
    link->SetUpdateRecord(3, false, -1, 7, 7);
}

TEST_F(GameWorldAdapter, TheEventCallsReachTheRunningGame)
{
    // A level alone answers no direction and no state folder; the game's link
    // asks the rules and the session.
    EXPECT_EQ(link->GetDirection(10, 0), 4);
    EXPECT_EQ(link->GetDirection(-10, 10), 7);
    game->currentGameFolder = "state/";
    EXPECT_STREQ(link->GetCurrentGameFolder(), "state/");
    // A folder of "?" marks that no game is running. The link turns it into null, so its callers
    // never take the marker for a path.
    game->currentGameFolder = "?";
    EXPECT_EQ(link->GetCurrentGameFolder(), nullptr) << "no running game";
    EXPECT_FALSE(link->MoveBeingAcrossLevels("nowhere", "guard", "castle", 1, 2, false));
}

TEST_F(GameWorldAdapter, TheBoxesOfARemovedBeingGo)
{
    // Being 20 has two boxes that are not neighbours. The map object's handle has the same low
    // number with one more flag, and -1 belongs to no being.
    for (int target : {20, 21, 20, GameTextBox::kMapObjectHandle | 20, -1}) {
        ASSERT_TRUE(game->textBoxes.Grow(1));
        game->textBoxes.data[game->textBoxes.count++].target = target;
    }
    // Targets are compared as whole values, so the handle with the flag survives. Both boxes of 20
    // go, and the remaining three close up in their old order: 21, the map object, -1.
    link->RemoveTextBoxes(20);
    ASSERT_EQ(game->textBoxes.count, 3u);
    EXPECT_EQ(game->textBoxes.data[0].target, 21);
    EXPECT_EQ(game->textBoxes.data[1].target, GameTextBox::kMapObjectHandle | 20);
    EXPECT_EQ(game->textBoxes.data[2].target, -1);
}

TEST_F(GameWorldAdapter, LevelOperationsGoToTheLevel)
{
    // The caller owns the level that CreateLevel returns, so it is held by a unique_ptr and freed
    // when the test ends.
    std::unique_ptr<Level> level(adapter->CreateLevel());
    ASSERT_NE(level, nullptr);
    EXPECT_FALSE(adapter->Load(*level, "..\\save", 0));
    EXPECT_FALSE(adapter->HasBeing(*level, 16));
    EXPECT_FALSE(adapter->HasBeing(*level, 216));
    EXPECT_EQ(adapter->GetPlayer(*level, -1), -1);
    // 255 is the answer for a being that is not there, so callers must not use it as a real side.
    EXPECT_EQ(adapter->GetSide(*level, 20), 255);
    // Removing an absent being has to be harmless: there is no result to check, only the return.
    adapter->RemoveBeing(*level, 20);
    adapter->InitPlugin(*level, 3); // no plug-in: nothing

    // Grow provides the room and count makes the entries valid. Entry 0 keeps its defaults, and
    // entry 1 gets values that show whether the right index is read.
    ASSERT_TRUE(level->groundItems.Grow(2));
    level->groundItems.count = 2;
    level->groundItems.data[1].container = 7;
    level->groundItems.data[1].item.type = 4;
    EXPECT_EQ(adapter->GetGroundItemCount(*level), 2);
    EXPECT_EQ(adapter->GetStoredItemCount(*level), 2);
    int32_t container = 0;
    ItemRecord* item = adapter->GetStoredItem(*level, 1, &container);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->type, 4);
    EXPECT_EQ(container, 7);
    // With two items, index 2 equals the count and is the first one past the end. It gives null,
    // as -1 does.
    EXPECT_EQ(adapter->GetStoredItem(*level, 2, &container), nullptr);
    EXPECT_EQ(adapter->GetStoredItem(*level, -1, &container), nullptr);
    GameGroundItem entry;
    ASSERT_TRUE(adapter->GetGroundItem(*level, 1, &entry));
    EXPECT_EQ(entry.container, 7);
    EXPECT_FALSE(entry.shown);
    EXPECT_FALSE(adapter->GetGroundItem(*level, 2, &entry));

    int columns = -1, rows = -1;
    // Without a mask the result is null, and the size is still written: columns goes from -1 to 0,
    // so a caller's loop over it does nothing.
    EXPECT_EQ(adapter->GetRevealMask(*level, &columns, &rows), nullptr);
    EXPECT_EQ(columns, 0);
    level->maskWidth = 3;
    level->maskHeight = 2;
    // Three columns by two rows take six bytes, one per cell. The next check compares addresses:
    // the adapter hands out the level's own buffer, not a copy.
    level->mask = new uint8_t[6]{};
    EXPECT_EQ(adapter->GetRevealMask(*level, &columns, &rows), level->mask);
    EXPECT_EQ(columns, 3);
    EXPECT_EQ(rows, 2);

    // The first index is the one who perceives and the second the one perceived, so the two
    // directions are separate. 0x40000000 is enough, while 0x3FFFFFFF, one less and with all lower
    // bits set, is not.
    level->relations[3][4] = 0x40000000u;
    level->relations[4][3] = 0x3FFFFFFFu;
    EXPECT_TRUE(adapter->Perceives(*level, 3, 4));
    EXPECT_FALSE(adapter->Perceives(*level, 4, 3));
    EXPECT_FALSE(adapter->Perceives(*level, 216, 3));
}

} // namespace
