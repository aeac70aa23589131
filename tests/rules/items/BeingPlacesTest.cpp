// Items put into and taken out of a being's places, the pictures of the
// local player's panels, the item changes for the other players, and the
// spells and skills of the belt.
#include <algorithm>
#include <cstring>

#include "tests/rules/items/ItemsKit.h"

namespace {

using itemrules::ItemRulesFixture;

// Most checks read what the engine left behind in the game object: file look-ups, a trace of panel
// calls and the queued item changes. Tests clear the first two before a step whose effects they
// count. The level is in slot 1, hence the leading 1 in the calls.
class BeingPlacesTest : public ItemRulesFixture {
protected:
    // The item pictures loaded (each is looked for as an ".ani" first).
    int IconLoads() const
    {
        // Counts look-ups and not successful loads, so a picture that is missing as an ".ani"
        // still counts once.
        return int(std::count_if(game.fileChecks.begin(), game.fileChecks.end(), [](const std::string& path) {
            return path.size() > 4 && path.compare(path.size() - 4, 4, ".ani") == 0;
        }));
    }
    // Matches a whole trace line, wherever it stands in the trace.
    bool Has(const std::string& line) const
    {
        return std::find(game.trace.begin(), game.trace.end(), line) != game.trace.end();
    }
    // A server whose player 1 is a client in the same level.
    void MakeServer()
    {
        // Being a server makes item changes queue for the others. Player 1 shares the level and
        // should get them; player 2 is active but elsewhere and should not.
        game.network = game.server = true;
        game.players[1].active = 1;
        game.players[1].levelSlot = 1;
        game.players[2].active = 1;
        game.players[2].levelSlot = 2; // another level
    }
};

TEST_F(BeingPlacesTest, StacksFillUpAndLeaveTheRestWithTheCaller)
{
    player->inventory.equipment[kSlotQuiver] = Item(arrows, 45);
    game.fileChecks.clear();
    // The stack limit is 50: five of the ten fill the quiver up from 45, and the caller's record
    // is reduced to the other five. A refused call leaves that record unchanged.
    ItemRecord ten = Item(arrows, 10);
    ASSERT_TRUE(engine.PlaceItem(1, 0, kPlaceEquipment, kSlotQuiver, &ten));
    EXPECT_EQ(player->inventory.equipment[kSlotQuiver].count, 50);
    EXPECT_EQ(ten.type, arrows);
    EXPECT_EQ(ten.count, 5) << "what did not fit stays with the caller";
    EXPECT_EQ(IconLoads(), 0) << "the picture is not replaced";

    EXPECT_FALSE(engine.PlaceItem(1, 0, kPlaceEquipment, kSlotQuiver, &ten)) << "a full quiver";
    EXPECT_EQ(ten.count, 5);

    ItemRecord armour = Item(mail);
    ASSERT_TRUE(engine.PlaceItem(1, 0, kPlaceEquipment, kSlotBody, &armour));
    // An item that went in completely empties the caller's record, so it cannot exist in two
    // places.
    EXPECT_TRUE(armour.IsEmpty());
    EXPECT_EQ(player->inventory.equipment[kSlotBody].type, mail);
    EXPECT_EQ(IconLoads(), 1) << "an empty slot shows the new picture";
    EXPECT_TRUE(Has("notes 0")) << "notes and quests may depend on what a player character holds";
    ItemRecord other = Item(db.FindType("jerkin"));
    EXPECT_FALSE(engine.PlaceItem(1, 0, kPlaceEquipment, kSlotBody, &other)) << "occupied by a different item";
    EXPECT_EQ(player->inventory.equipment[kSlotBody].type, mail);
    EXPECT_FALSE(engine.PlaceItem(1, 0, kPlaceEquipment, kSlotBody, ItemRecord()));
}

TEST_F(BeingPlacesTest, TheBagKeepsItsOrderAndFindsItemsByAnyCell)
{
    // Put in out of order on purpose: the bag sorts by row and then by column, so (7, 11) comes
    // before (5, 12).
    PutInBag(*player, Item(smallValuable), 5, 12);
    PutInBag(*player, Item(bigValuable), 2, 11);
    PutInBag(*player, Item(smallValuable), 7, 11);
    PutInBag(*player, Item(smallValuable), 0, 3);
    const DynArray<BagEntry>& bag = player->inventory.bag;
    ASSERT_EQ(bag.count, 4u);
    const int order[4][2] = {{0, 3}, {2, 11}, {7, 11}, {5, 12}};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(bag.data[i].x == order[i][0] && bag.data[i].y == order[i][1]) << i;

    MakeServer();
    ItemRecord seen;
    int place = -1, index = -1;
    // The big item starts at (2, 11) and also covers (3, 12), so any of its cells finds it. The
    // last two arguments receive its own upper left cell, with the place as the column and the
    // index as the row. The true asks for a look without taking.
    ASSERT_TRUE(engine.TakeItem(1, 0, 3, 12, &seen, true, &place, &index));
    EXPECT_EQ(seen.type, bigValuable);
    EXPECT_EQ(place, 2);
    EXPECT_EQ(index, 11);
    EXPECT_EQ(bag.count, 4u) << "looking changes nothing";
    EXPECT_EQ(game.players[1].itemChanges.count, 0u) << "and sends nothing";

    ASSERT_TRUE(engine.TakeItem(1, 0, 3, 13, &seen, false));
    EXPECT_EQ(bag.count, 3u);
    // A bag page has 11 rows, so row 11 is row 0 of the second page. The item covers columns 2 to
    // 3 and rows 0 to 2 there.
    EXPECT_TRUE(Has("remove bag2dt-left_uic #2_bag_ia 2,0-3,2"));
    ASSERT_EQ(game.players[1].itemChanges.count, 1u);
    const PlayerItemChange& taken = game.players[1].itemChanges.data[0];
    EXPECT_EQ(taken.kind, 1);
    // The change names the item's own corner, not the clicked cell (3, 13), so the receiver can
    // find the entry.
    EXPECT_EQ(taken.values[2], 2);
    EXPECT_EQ(taken.values[3], 11);
    EXPECT_EQ(taken.extra[0], 0);
    EXPECT_EQ(game.players[2].itemChanges.count, 0u) << "a player in another level";
    EXPECT_FALSE(engine.TakeItem(1, 0, 3, 13, nullptr, false)) << "nothing there any more";
}

TEST_F(BeingPlacesTest, ATradePartnersBagShowsOnTheShopPages)
{
    // Placed before the trade panel opens, so it adds nothing to the trace compared below.
    ASSERT_TRUE(engine.PlaceItem(1, 20, 3, 25, Item(bigValuable)));
    monster->inventory.equipment[kSlotRing1] = Item(db.FindType("ring"));
    game.players[0].panelMode = 4;
    game.players[0].panelTarget = 20;
    ASSERT_TRUE(engine.TakeItem(1, 20, 4, 26, nullptr, false));
    ASSERT_TRUE(engine.TakeItem(1, 20, kPlaceEquipment, kSlotRing1, nullptr, false));
    // Row 25 is 2 * 11 + 3, so the item is on page 3 from row 3. Comparing the whole trace also
    // proves that taking the ring added no line.
    EXPECT_EQ(game.trace, std::vector<std::string>{"remove shop3dt_uic #l_#2_bag_ia 3,3-4,5"})
        << "the partner's worn items are not on this machine's panels";
    game.players[0].panelMode = 0;
    game.trace.clear();
    ASSERT_TRUE(engine.PlaceItem(1, 20, 3, 25, Item(bigValuable)));
    ASSERT_TRUE(engine.TakeItem(1, 20, 3, 25, nullptr, false));
    EXPECT_TRUE(game.trace.empty()) << "nobody trades with it";
}

TEST_F(BeingPlacesTest, PlacesOutsideTheirRangeAreRefused)
{
    // Each pair is just past an end: equipment slots run from 0 to 10, stored weapons to 3, belt
    // slots from 0 to 9, bag columns to 7 and bag rows from 0 to 43. The last pair is a negative
    // place that stands for nothing.
    const int places[][2] = {{kPlaceEquipment, -1}, {kPlaceEquipment, 11}, {kPlaceStoredWeapons, 4},
                             {kPlaceBelt, -1},      {kPlaceBelt, 10},       {8, 0},
                             {0, 44},               {0, -1},                {-4, 0}};
    for (const auto& p : places) {
        ItemRecord gem = Item(smallValuable);
        EXPECT_FALSE(engine.PlaceItem(1, 0, p[0], p[1], &gem)) << p[0] << "," << p[1];
        // A refused item has to stay with the caller, or it would be lost.
        EXPECT_EQ(gem.type, smallValuable);
        EXPECT_FALSE(engine.TakeItem(1, 0, p[0], p[1], nullptr, true)) << p[0] << "," << p[1];
        EXPECT_FALSE(engine.ShowItemInSlot(1, 0, gem, p[0], p[1], false)) << p[0] << "," << p[1];
    }
    EXPECT_EQ(player->inventory.bag.count, 0u);
    EXPECT_FALSE(engine.TakeItem(1, 0, 0, 0, nullptr, true)) << "an empty bag cell";
    EXPECT_FALSE(engine.TakeItem(1, 99, 0, 0, nullptr, true)) << "no such being";
}

TEST_F(BeingPlacesTest, ItemChangesGoToTheOtherPlayersAsZeroFilledRecords)
{
    PutInBag(*player, Item(smallValuable), 1, 1);
    EXPECT_EQ(game.players[1].itemChanges.count, 0u) << "nothing is queued in a single-player game";

    MakeServer();
    ItemRecord stack = Item(arrows, 30);
    stack.attributes[0] = {7, -2};
    player->inventory.stored[0] = Item(sword);
    player->inventory.equipment[kSlotQuiver] = stack;
    // The stack in the quiver must have the same attributes as the one added; only the count
    // differs, with room for five more.
    player->inventory.equipment[kSlotQuiver].count = 45;
    ItemRecord more = stack;
    more.count = 10;
    ASSERT_TRUE(engine.PlaceItem(1, 0, kPlaceEquipment, kSlotQuiver, &more));
    ASSERT_EQ(game.players[1].itemChanges.count, 1u);
    EXPECT_EQ(game.players[0].itemChanges.count, 0u) << "not for the local player";
    const PlayerItemChange& change = game.players[1].itemChanges.data[0];
    // Five of the ten fit, and the change carries those five, not the 50 now in the quiver.
    EXPECT_EQ(change.item.count, 5) << "the pieces placed";

    uint8_t record[kItemChangeRecordSize];
    // Filled with a value other than 0 first, so a byte the writer skips shows up as 0xCD where a
    // zero is expected.
    std::memset(record, 0xCD, sizeof record);
    WriteItemChangeRecord(change, record);
    // Numbers are stored with the low byte first. The fields before the item take 8 + 8 + 4 + 4 +
    // 4 + 8 = 36 bytes. Each attribute is one byte and a four-byte value, so {7, -2} becomes 7,
    // 0xFE, 0xFF, 0xFF, 0xFF, and an unused one has 255 in its first byte.
    const uint8_t expected[kItemChangeRecordSize] = {
        5,    0, 0, 0, 0,    0, 0, 0,  // kind
        0,    0, 0, 0, 0,    0, 0, 0,  // no unique id
        0xFF, 0xFF, 0xFF, 0xFF,        // place -1
        0,    0, 0, 0,                 // index 0
        0,    0, 0, 0,                 // being 0
        0,    0, 0, 0, 0, 0, 0, 0,     // hidden threshold, value
        uint8_t(arrows), 0, 0, 0, 5, 0, 0, 0, 30, 0, 0, 0, kItemIdentified, // the item
        7, 0xFE, 0xFF, 0xFF, 0xFF, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0};
    for (int i = 0; i < kItemChangeRecordSize; ++i)
        EXPECT_EQ(record[i], expected[i]) << "offset " << i;

    // A change for one player only, and the player filter.
    engine.QueueItemChange(1, 1, 2, 0, 0, 0, 0, nullptr, -1, -1, -1, -1);
    // The last argument limits the change to player 3, who is not active yet, so nobody gets it.
    // Once that player joins the level, the same call reaches player 3 and player 1's count stays
    // at 2.
    engine.QueueItemChange(1, -1, 4, 9, 0, 0, 0, nullptr, 0, 0, 0, 3);
    EXPECT_EQ(game.players[1].itemChanges.count, 2u);
    game.players[3].active = 1;
    game.players[3].levelSlot = 1;
    engine.QueueItemChange(1, -1, 4, 9, 0, 0, 0, nullptr, 0, 0, 0, 3);
    EXPECT_EQ(game.players[1].itemChanges.count, 2u);
    ASSERT_EQ(game.players[3].itemChanges.count, 1u);
    WriteItemChangeRecord(game.players[3].itemChanges.data[0], record);
    EXPECT_EQ(record[0], 4);
    EXPECT_EQ(record[8], 9);
    // The item begins at offset 36, and without one even the attribute bytes are 0 instead of 255.
    for (int i = 36; i < kItemChangeRecordSize; ++i)
        EXPECT_EQ(record[i], 0) << "no item: zeros at " << i;
}

TEST_F(BeingPlacesTest, TheBeltHoldsItemsSpellsOrSkills)
{
    const int flask = db.FindType("flask");
    // The last argument picks the active picture, "_a", or the normal one, "_n". Slots count from
    // 0 but the panel's fields from 1, so slot 2 is shown in unislot3.
    ASSERT_TRUE(engine.AssignSpellToBelt(0, 2, 3, true));
    EXPECT_EQ(player->inventory.belt[2].kind, kBeltSpell);
    EXPECT_EQ(player->inventory.belt[2].value, 3);
    EXPECT_TRUE(Has(std::string("picture Graphics\\icons\\") + engine.GetSpellIconName(3) + "_a.tga"));
    EXPECT_TRUE(Has("put unislots_uic unislot3_ia"));
    EXPECT_FALSE(engine.TakeItem(1, 0, kPlaceBelt, 2, nullptr, true)) << "a spell counts as empty";

    // An item put onto the active spell slot of the local player replaces it.
    game.activeBeltSlot = 2;
    game.trace.clear();
    ASSERT_TRUE(engine.PlaceItem(1, 0, kPlaceBelt, 2, Item(flask)));
    EXPECT_EQ(player->inventory.belt[2].kind, kBeltItem);
    EXPECT_EQ(player->inventory.belt[2].item.type, flask);
    EXPECT_TRUE(Has("remove unislots_uic unislot3_ia"));
    EXPECT_TRUE(Has("deactivate belt 2"));

    // A skill assigned over the item takes the item away.
    game.trace.clear();
    ASSERT_TRUE(engine.AssignSkillToBelt(0, 2, 91, false));
    EXPECT_EQ(player->inventory.belt[2].kind, kBeltSkill);
    // The entry keeps an item beside its kind and value, so a change of kind must also empty the
    // item.
    EXPECT_TRUE(player->inventory.belt[2].item.IsEmpty());
    EXPECT_TRUE(Has(std::string("picture Graphics\\icons\\") + GetSkillDefinition(91)->icon + "_n.tga"));
    EXPECT_FALSE(engine.ShowBeltSpellIcon(1, 0, 2, false)) << "not a spell entry";

    engine.ClearBeltSlot(0, 2);
    EXPECT_EQ(player->inventory.belt[2].kind, kBeltEmpty);
    // Slot 10 is one past the last, and player 5 controls no being.
    EXPECT_FALSE(engine.AssignSpellToBelt(0, 10, 3, true));
    EXPECT_FALSE(engine.AssignSpellToBelt(5, 0, 3, true)) << "no being for the player";

    // A remote player on a server is told instead.
    MakeServer();
    Being& remote = AddBeing(*level, 1, 400, 400);
    SetPlayer(1, *level, 1, false);
    game.trace.clear();
    ASSERT_TRUE(engine.AssignSpellToBelt(1, 4, 12, false));
    EXPECT_EQ(remote.inventory.belt[4].kind, kBeltSpell);
    // The whole trace is this one message, so the server draws no picture for another player's
    // belt. It carries player 1, slot 4 and spell 12.
    EXPECT_EQ(game.trace, std::vector<std::string>{"send belt 1 4 2 12"});
}

} // namespace
