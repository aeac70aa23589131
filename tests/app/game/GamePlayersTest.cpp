// Player slots: adding into a full or an occupied table, the local player's
// accessors, taking over beings, dropping a held item, and moving the local
// player within and between levels.
#include <cstring>

#include "app/Input.h"
#include "tests/app/game/GameKit.h"
#include "tests/ui/UIKit.h"

namespace {

using gamekit::FakeBeing;
using gamekit::GameTest;

// Runs the player table of the game against fake beings, where slot 0 is the local player and its
// own character is being 0. Most tests put a level in, make the local player in it, call one game
// method, then read the slot and the beings' fields back. Control is kept on both sides, the
// slot's level and being index and the being's player number, so both are checked after a change.
// Being 0 shows -2 once it is let go and creatures show -1. Fields are often preset to odd values,
// so that a write, or its absence, can be seen.
class GamePlayers : public GameTest {};

TEST_F(GamePlayers, AddingFillsTheFirstFreeSlotAndAFullTableRefuses)
{
    // Slot 0 is taken, so the search with -1 must land on slot 1. The leftover flag 0x100 survives
    // because the new bits are or-ed in: 0x100 | 0x19 = 0x119. The cleared level mark must come
    // back as 1.
    game->players[0].active = 1;
    game->players[1].flags = 0x100;
    game->players[1].levelMarks[5] = 0;
    ASSERT_EQ(game->AddPlayer(-1), 1);
    const PlayerSlot& p = game->players[1];
    EXPECT_EQ(p.active, 1);
    EXPECT_EQ(p.runMode, 1);
    EXPECT_EQ(p.flags, 0x119u) << "the new player's flags are added to what was there";
    EXPECT_EQ(p.newPlayerFlag, 1);
    EXPECT_EQ(p.healthBar, -1.0f);
    EXPECT_EQ(p.levelMarks[5], 1) << "the view is reset";
    EXPECT_EQ(p.levelSlot, -1);
    EXPECT_EQ(p.beingIndex, -1);

    // Slots 2 up to the last are handed out in order, which leaves the table full. After that the
    // search finds nothing, and 16 is refused as an index past the end.
    for (int i = 2; i < Game::kPlayerSlots; ++i)
        ASSERT_EQ(game->AddPlayer(-1), i);
    EXPECT_EQ(game->AddPlayer(-1), -1);
    EXPECT_EQ(game->AddPlayer(16), -1);
}

TEST_F(GamePlayers, AddingIntoAnOccupiedSlotRemovesThatPlayersCharacter)
{
    Level* level = PutLevel(4, "castle");
    ASSERT_EQ(game->AddPlayer(3), 3);
    game->players[3].levelSlot = 4;
    // A player's own character has the index of its slot, here being 3 for slot 3. Beings 40 and
    // 41 tell the two ways of leaving apart: the character is removed, a being that was merely
    // controlled stays and is freed, and one of another player is untouched.
    game->players[3].beingIndex = 3;
    FakeBeing& character = world->Being(level, 3).Health(10, 10);
    character.player = 3;
    character.actionTarget = 30; // talking: its action may not be interrupted
    world->Being(level, 40).player = 3;
    world->Being(level, 41).player = 5;

    EXPECT_EQ(game->AddPlayer(3), 3);
    EXPECT_FALSE(world->HasBeing(*level, 3)) << "the old player's character left the level";
    EXPECT_EQ(world->Being(level, 40).player, -1) << "beings it controlled are free";
    EXPECT_EQ(world->Being(level, 41).player, 5);
    EXPECT_EQ(game->players[3].levelSlot, -1);

    // A character whose action may be interrupted just leaves.
    game->players[3].levelSlot = 4;
    // The character was removed above, so this call puts a fresh being at index 3. The slot's
    // level had to be set again too, since adding the player reset it to -1.
    world->Being(level, 3).actionTarget = 30;
    world->Being(level, 3).actionFlags = 0x40000000;
    game->RemovePlayer(3, 0, 0);
    EXPECT_EQ(game->players[3].active, 0);
}

TEST_F(GamePlayers, TheLocalPlayersBeingAndOwnCharacter)
{
    EXPECT_EQ(game->GetLocalPlayerLevelIndex(), -1);
    EXPECT_EQ(game->GetLocalPlayerBeingIndex(), -1);
    Level* level = PutLevel(1, "village");
    MakeLocalPlayer(1);
    EXPECT_EQ(game->GetLocalPlayerLevelIndex(), 1);
    EXPECT_EQ(game->GetLocalPlayerCharacterIndex(), 0);

    // Controlling another being while its own character is not in the level.
    world->RemoveBeing(*level, 0);
    world->Being(level, 20).Health(3, 3);
    // The slot's being and its own character are looked up separately: the first follows
    // beingIndex to 20, the second wants being 0 in the level and gives -1 now that it is gone.
    game->players[0].beingIndex = 20;
    EXPECT_EQ(game->GetLocalPlayerCharacterIndex(), -1);
    EXPECT_EQ(game->GetLocalPlayerBeingIndex(), 20);
    Level* found = nullptr;
    int index = -1;
    EXPECT_TRUE(game->GetPlayerBeing(0, &found, &index));
    EXPECT_EQ(found, level);
    EXPECT_EQ(index, 20);

    // A level slot that emptied gives nothing.
    game->players[0].levelSlot = 2;
    // The being index is still 20, but no level is loaded in slot 2, so the lookup must check the
    // level before it uses the index.
    EXPECT_EQ(game->GetLocalPlayerLevelIndex(), -1);
    EXPECT_FALSE(game->GetPlayerBeing(0, &found, &index));
    EXPECT_FALSE(game->GetPlayerBeing(5, &found, &index)) << "an inactive slot";
}

TEST_F(GamePlayers, TakingOverBeings)
{
    Level* level = PutLevel(1, "village");
    FakeBeing& self = MakeLocalPlayer(1);
    FakeBeing& other = world->Being(level, 2);
    other.player = 2; // another player's character
    FakeBeing& creature = world->Being(level, 30);
    // The HUD's quick-weapon tab of the being's set shows when the inventory
    // page is rebuilt.
    uikit::PageBuilder hud;
    Interactive* quickWeapon = hud.Button("lqweapon1_btn", 0, 0, 20, 20);
    game->ui->mainPage = hud.Release();
    game->ui->SetUpPage(*game->ui->mainPage);

    EXPECT_FALSE(game->SetPlayerBeing(0, 2)) << "another player controls it";
    EXPECT_FALSE(game->SetPlayerBeing(0, 99)) << "no such being";
    // Cleared so that any bit set by the call would show. Taking the being already controlled
    // succeeds but must have no side effects, neither flags nor a page rebuild.
    game->players[0].flags = 0;
    EXPECT_TRUE(game->SetPlayerBeing(0, 0)) << "the being it controls already";
    EXPECT_EQ(game->players[0].flags, 0u) << "nothing changed";
    EXPECT_EQ(uikit::StateOf(quickWeapon), "normal") << "no inventory page rebuilt";

    // A real change of control updates both sides: the old being is released, the new one gets
    // player 0, and both have their light updated. Flag 2 goes to all slots, even the unused slot
    // 5, while slot 0 ends with 0x13.
    ASSERT_TRUE(game->SetPlayerBeing(0, 30));
    EXPECT_EQ(game->players[0].beingIndex, 30);
    EXPECT_EQ(creature.player, 0);
    EXPECT_EQ(self.player, -2) << "a player character without its player";
    EXPECT_EQ(self.lightUpdates, 1);
    EXPECT_EQ(creature.lightUpdates, 1);
    EXPECT_EQ(creature.speedUpdates, 1);
    EXPECT_EQ(game->players[0].flags, 0x13u);
    EXPECT_EQ(game->players[5].flags & 2u, 2u) << "every slot hears that control changed";
    EXPECT_EQ(uikit::StateOf(quickWeapon), "lock") << "the inventory page rebuilt";

    // An index of -1 gives control up without taking another being. The slot stays in its level,
    // but no being is left for it.
    ASSERT_TRUE(game->SetPlayerBeing(0, -1));
    EXPECT_EQ(creature.player, -1) << "a creature without its player";
    EXPECT_EQ(game->GetLocalPlayerBeingIndex(), -1);
    EXPECT_GE(creature.rebuilds, 1) << "a deferred rebuild of the local player's being runs first";
}

TEST_F(GamePlayers, GivingUpABeingDropsTheHeldItemWhereItStands)
{
    Level* level = PutLevel(1, "village");
    FakeBeing& self = MakeLocalPlayer(1);
    self.x = 500;
    self.y = 600;
    world->Being(level, 30);
    game->mouseMode = 2;
    game->players[0].heldItem.type = 12;

    // The item is dropped through the old being, so this being must still be in the level when
    // control changes. Mouse mode 2 goes back to 0 along with the drop.
    ASSERT_TRUE(game->SetPlayerBeing(0, 30));
    ASSERT_EQ(level->groundItems.count, 1u);
    EXPECT_EQ(level->groundItems.data[0].item.type, 12);
    EXPECT_EQ(game->mouseMode, 0);
    EXPECT_TRUE(game->players[0].heldItem.IsEmpty());

    // Without an old being the item is only let go.
    world->RemoveBeing(*level, 30);
    // Being 30, the one controlled, has just been removed, so there is no place to drop the item.
    // The count stays at the 1 from the first drop, the held item is emptied and the mouse mode is
    // left at 2.
    game->mouseMode = 2;
    game->players[0].heldItem.type = 12;
    ASSERT_TRUE(game->SetPlayerBeing(0, 0));
    EXPECT_EQ(level->groundItems.count, 1u);
    EXPECT_EQ(game->mouseMode, 2);
    EXPECT_TRUE(game->players[0].heldItem.IsEmpty());
}

TEST_F(GamePlayers, MovingToTheSameLevelResetsTheViewAndDeliversEventsButKeepsTheBeing)
{
    Level* level = PutLevel(1, "village");
    MakeLocalPlayer(1);
    game->players[0].levelMarks[7] = 0;
    uint8_t* record = new uint8_t[Game::kEventNameSize + 14]();
    // The level is named "village" in lower case and the event still reaches it, so the names are
    // matched without regard to case.
    std::strcpy(reinterpret_cast<char*>(record), "Village");
    record[Game::kEventNameSize] = 14;
    ASSERT_TRUE(game->QueueLevelEvent(record));

    game->SetCurrentLevel(1);
    EXPECT_EQ(game->players[0].levelMarks[7], 1);
    EXPECT_EQ(game->players[0].beingIndex, 0);
    EXPECT_EQ(world->Of(level).events.size(), 1u);
    EXPECT_EQ(game->levelEvents.count, 0u);

    // To another level: the being is given up and the view reset there.
    PutLevel(3, "castle");
    // Unlike the move within level 1, this one releases the character: being 0 stays behind in the
    // old level with player -2, and the slot has no being in the new one.
    game->SetCurrentLevel(3);
    EXPECT_EQ(game->players[0].levelSlot, 3);
    EXPECT_EQ(game->players[0].beingIndex, -1);
    EXPECT_EQ(world->Being(level, 0).player, -2);

    // Unloading the local player's level takes the player out of it.
    game->UnloadLevel(3, 0);
    EXPECT_EQ(game->players[0].levelSlot, -1);
    EXPECT_EQ(game->levels[3], nullptr);
}

TEST_F(GamePlayers, NearMeansWithin900Across700Down)
{
    Level* level = PutLevel(1, "village");
    FakeBeing& b = world->Being(level, 20);
    b.x = 1000;
    b.y = 1000; // base centre (1000, 1010)
    struct Case {
        int x, y;
        bool near;
    };
    // Distances are taken from the base centre and the limits belong to the near area: 1900 - 1000
    // = 900 and 1710 - 1010 = 700 are near, while 901 across or 701 up or down is not.
    for (const Case& c : {Case{1900, 1010, true}, Case{100, 1710, true}, Case{1901, 1010, false},
                          Case{1000, 309, false}, Case{1000, 1711, false}}) {
        EXPECT_EQ(game->IsNear(1, 20, c.x, c.y), c.near) << c.x << "," << c.y;
    }
    EXPECT_FALSE(game->IsNear(1, 21, 1000, 1000)) << "no such being";
}

TEST_F(GamePlayers, RunAndAttackModes)
{
    PutLevel(0, "village");
    MakeLocalPlayer(0);
    EXPECT_FALSE(game->SetPlayerRunMode(16, true));
    EXPECT_TRUE(game->SetPlayerRunMode(0, false));
    EXPECT_EQ(game->players[0].runMode, 0);
    // A stale hover target shows whether the engine looked again: nothing
    // lies under the mouse here.
    app->rules->hoverHandle = 0x10000005;
    // The first call turns the mode on and clears the stale handle to -1. The second sets the same
    // mode again, so the handle put back in between must survive.
    EXPECT_TRUE(game->SetPlayerAttackMode(0, true));
    EXPECT_EQ(app->rules->hoverHandle, -1);
    app->rules->hoverHandle = 0x10000005;
    EXPECT_TRUE(game->SetPlayerAttackMode(0, true));
    EXPECT_EQ(app->rules->hoverHandle, 0x10000005) << "only a change looks for the hover target again";
    EXPECT_FALSE(game->SetPlayerAttackMode(-1, true));
}

TEST_F(GamePlayers, UpdatesQueueWithKindAndSubkind)
{
    PlayerSlot& p = game->players[0];
    PlayerUpdate* u = p.QueueUpdate(7, 9);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->bytes[0], 7);
    EXPECT_EQ(u->bytes[1], 9);
    p.QueueUpdate(1, 2);
    // Updates are appended, so the oldest stays at index 0 and the second does not overwrite it.
    EXPECT_EQ(p.updates.count, 2u);
    EXPECT_EQ(p.updates.data[0].bytes[0], 7);
}

} // namespace

namespace {

TEST_F(GamePlayers, TheLocalCharactersEffectsReachTheControls)
{
    ASSERT_TRUE(Input::Create(app->input, nullptr, nullptr, 800, 600, false));
    PutLevel(1, "village");
    FakeBeing& self = MakeLocalPlayer(1);
    self.effects = {2, 12};
    game->state = Game::kRunning;
    game->ApplyLocalPlayerEffects();
    EXPECT_TRUE(app->input->mouseJitter);
    EXPECT_FALSE(app->input->mouseInverted);
    EXPECT_FALSE(game->ui->cursors.shown) << "blind";
    // The effects are worked out anew on each call: with 2 and 12 gone, the jitter ends and the
    // cursor returns, though nothing cleared them by hand.
    self.effects = {15};
    game->ApplyLocalPlayerEffects();
    EXPECT_FALSE(app->input->mouseJitter);
    EXPECT_TRUE(app->input->mouseInverted);
    EXPECT_TRUE(game->ui->cursors.shown);
    game->state = Game::kGameMenu; // outside the running game nothing applies
    // Effect 15 is still on the character, yet the inversion is lifted. Leaving the running state
    // has to undo the effects, or the menu would get inverted mouse input.
    game->ApplyLocalPlayerEffects();
    EXPECT_FALSE(app->input->mouseInverted);
}

TEST_F(GamePlayers, TheSharedAlignmentIsTheLocalCharacters)
{
    EXPECT_EQ(game->gameShare.GetAlignment(), 0) << "no character";
    // Setting the alignment with no character present must be harmless, as there is nowhere to
    // store it.
    game->gameShare.SetAlignment(20);
    PutLevel(1, "village");
    FakeBeing& self = MakeLocalPlayer(1);
    self.alignment = -70;
    // The value is limited to -50..50 in both directions: -70 on the character reads as -50, and
    // 80 written through the share is stored as 50.
    EXPECT_EQ(game->gameShare.GetAlignment(), -50);
    game->gameShare.SetAlignment(80);
    EXPECT_EQ(self.alignment, 50);
    game->gameShare.SetFame(12);
    EXPECT_EQ(game->gameShare.fame, 12);
}

} // namespace
