// Item moves by click: the double-click rule, the routing of a client's
// click, the plain moves in each mouse mode (pick up, put down with merge
// or swap, throw to the ground, a spell into a belt slot, use by double
// click) and a remote player's requests checked against its reach.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "rules/items/ItemClick.h"
#include "rules/items/ItemGrid.h"
#include "tests/rules/items/ItemsKit.h"

namespace {

using itemclick::kDoubleClickFlag;
using itemrules::ItemRulesFixture;

constexpr int32_t kChest = 3; // the container id of the chest

class ItemMoveTest : public ItemRulesFixture {
protected:
    void SetUp() override
    {
        ItemRulesFixture::SetUp();
        ItemType flask = itemkit::MakeType(kItemPotion, "flask", 1);
        potion = Add(flask, 1, 1);
        seal = Add(itemkit::MakeType(kItemSeal, "seal", 5), 1, 1);
        coins = Add(itemkit::MakeType(kItemMoney, "coins", 100000), 1, 1);
    }

    // A click of player 0 (the local player) with the area already
    // translated: the deferred single click of the double-click rule.
    bool Click(const char* area, int x, int y, int mode, uint32_t flags = 0, int slot = 0, bool stored = true)
    {
        ItemMoveRequest request;
        request.levelSlot = 1;
        request.playerSlot = slot;
        request.mouseMode = uint8_t(mode);
        request.area = area;
        request.cellX = x;
        request.cellY = y;
        request.inputFlags = flags | uint32_t(mode) << 4;
        request.useStoredTarget = stored;
        return engine.HandleItemMove(request);
    }
    void Hold(const ItemRecord& item, int slot = 0)
    {
        game.players[slot].heldItem = item;
        game.mouseMode = 2;
    }
    const ItemRecord& Held(int slot = 0) { return game.players[slot].heldItem; }
    bool Has(const std::string& line) const
    {
        return std::find(game.trace.begin(), game.trace.end(), line) != game.trace.end();
    }
    bool Played(const std::string& sound) const
    {
        return std::any_of(game.played.begin(), game.played.end(), [&](auto& s) { return s.name == sound; });
    }
    void PutInChest(const ItemRecord& item, int column, int row)
    {
        // (The picture of an open chest is not shown here: the answer is false then.)
        engine.AddGroundItem(1, column, row, kChest, item, -1, RulesEngine::kNeverExpires, 0, 0);
        ASSERT_GE(engine.FindChestItemAt(1, kChest, column, row), 0);
    }
    const ItemOnGround* ChestItemAt(int column, int row)
    {
        const int at = engine.FindChestItemAt(1, kChest, column, row);
        return at < 0 ? nullptr : &level->groundItems.data[at];
    }
    void OpenChest(int slot = 0)
    {
        game.players[slot].panelMode = 2;
        game.players[slot].panelTarget = kChest;
    }
    void FillBelt()
    {
        for (BeltEntry& entry : player->inventory.belt) {
            entry.kind = kBeltSpell;
            entry.value = 1;
        }
    }
    ItemRecord Sealed() { return Item(seal, 5); }

    int potion = -1, seal = -1, coins = -1;
};

TEST_F(ItemMoveTest, ASingleClickWaitsAndASecondClickUsesTheItem)
{
    PutInBag(*player, Item(potion), 0, 14);
    game.activeComponents = {"bag2dt-right_uic"};

    // The first click is stored with its translated place and index.
    EXPECT_TRUE(Click("#2_bag_ia", 0, 3, 0, 0, 0, false));
    EXPECT_EQ(game.itemClickState, 1);
    EXPECT_EQ(game.storedClick.area, "#2_bag_ia");
    EXPECT_EQ(game.storedClick.cellX, 0);
    EXPECT_EQ(game.storedClick.cellY, 14) << "page 2 of the bag";
    EXPECT_EQ(player->inventory.bag.count, 1u);
    EXPECT_TRUE(Held().IsEmpty());

    // A click while it waits is a double click: the item is used.
    EXPECT_FALSE(Click("#2_bag_ia", 0, 3, 0, 0, 0, false)) << "the use's answer: a flask of nothing";
    EXPECT_EQ(player->inventory.bag.count, 1u);
    EXPECT_TRUE(Held().IsEmpty()) << "used, not picked up";

    // Run later by the game, the stored click picks the item up.
    game.itemClickState = 0;
    ItemMoveRequest stored = game.storedClick;
    stored.useStoredTarget = true;
    EXPECT_TRUE(engine.HandleItemMove(stored));
    EXPECT_EQ(Held().type, potion);
    EXPECT_EQ(player->inventory.bag.count, 0u);
    EXPECT_TRUE(Played("UI\\getitem"));

    // Other modes act at once; so does a click on no item area.
    EXPECT_TRUE(Click("#2_bag_ia", 0, 3, 2, 0, 0, false));
    EXPECT_EQ(game.itemClickState, 0);
    EXPECT_EQ(player->inventory.bag.count, 1u) << "put back at once";
}

TEST_F(ItemMoveTest, ADoubleClickPutsASealIntoTheFirstFreeBeltSlot)
{
    PutInBag(*player, Sealed(), 2, 0);
    player->inventory.belt[0].kind = kBeltSpell;
    game.itemClickState = 1;
    EXPECT_TRUE(Click("#2_bag_ia", 2, 0, 0, 0, 0, false));
    EXPECT_EQ(player->inventory.belt[1].kind, kBeltItem);
    EXPECT_EQ(player->inventory.belt[1].item.type, seal);
    EXPECT_EQ(player->inventory.bag.count, 0u);

    // With every belt slot taken the seal stays.
    player->inventory.belt[1] = BeltEntry();
    PutInBag(*player, Sealed(), 2, 0);
    FillBelt();
    game.itemClickState = 1;
    EXPECT_TRUE(Click("#2_bag_ia", 2, 0, 0, 0, 0, false));
    EXPECT_EQ(player->inventory.bag.count, 1u);
}

TEST_F(ItemMoveTest, ADoubleClickInAChestUsesWhatLiesThere)
{
    PutInChest(Sealed(), 1, 1);
    OpenChest();
    game.activeComponents = {"chestbg_uic"};
    FillBelt();
    game.itemClickState = 1;
    EXPECT_TRUE(Click("#l_#2_bag_ia", 1, 1, 0, 0, 0, false));
    ASSERT_NE(ChestItemAt(1, 1), nullptr) << "a full belt leaves the seal in the chest";
    EXPECT_EQ(ChestItemAt(1, 1)->item.type, seal);

    player->inventory.belt[4] = BeltEntry();
    game.itemClickState = 1;
    EXPECT_TRUE(Click("#l_#2_bag_ia", 1, 1, 0, 0, 0, false));
    EXPECT_EQ(ChestItemAt(1, 1), nullptr);
    EXPECT_EQ(player->inventory.belt[4].item.type, seal);

    // Another item is used and what is left goes back; an empty cell or no
    // open chest answers false.
    PutInChest(Item(potion), 5, 12);
    game.activeComponents.insert("chest2dt_uic");
    game.itemClickState = 1;
    EXPECT_FALSE(Click("#l_#2_bag_ia", 5, 1, 0, 0, 0, false)) << "page 1: row 1 + 11";
    ASSERT_NE(ChestItemAt(5, 12), nullptr) << "a flask of nothing is not drunk and goes back";
    EXPECT_TRUE(Held().IsEmpty());
    game.itemClickState = 1;
    EXPECT_FALSE(Click("#l_#2_bag_ia", 7, 7, 0, 0, 0, false));
    game.players[0].panelMode = 4;
    game.itemClickState = 1;
    EXPECT_FALSE(Click("#l_#2_bag_ia", 5, 1, 0, 0, 0, false));
}

TEST_F(ItemMoveTest, AHeldStackMergesIntoAChestStackAndTheRestStaysHeld)
{
    PutInChest(Item(arrows, 40), 0, 0);
    PutInChest(Item(smallValuable), 4, 4);
    OpenChest();
    Hold(Item(arrows, 30));
    EXPECT_TRUE(Click("cokoliv", 0, 0, 2));
    ASSERT_NE(ChestItemAt(0, 0), nullptr);
    EXPECT_EQ(ChestItemAt(0, 0)->item.count, 50);
    EXPECT_EQ(Held().count, 20);
    EXPECT_TRUE(Played("item " + std::to_string(arrows)));

    // A click on the lower cell of a stack standing on two cells: the grown
    // stack stays where the stack lay.
    PutInChest(Item(arrows, 10), 2, 0);
    Hold(Item(arrows, 5));
    EXPECT_TRUE(Click("cokoliv", 2, 1, 2));
    ASSERT_NE(ChestItemAt(2, 0), nullptr);
    EXPECT_EQ(ChestItemAt(2, 0)->y, 0);
    EXPECT_EQ(ChestItemAt(2, 0)->item.count, 15);
    EXPECT_TRUE(Held().IsEmpty());
    // With an item below the stack the same click would cover both: refused,
    // nothing merged.
    PutInChest(Item(smallValuable), 2, 2);
    Hold(Item(arrows, 5));
    EXPECT_TRUE(Click("cokoliv", 2, 1, 2));
    EXPECT_EQ(ChestItemAt(2, 0)->y, 0);
    EXPECT_EQ(ChestItemAt(2, 0)->item.count, 15);
    EXPECT_EQ(ChestItemAt(2, 2)->item.type, smallValuable);
    EXPECT_EQ(Held().count, 5);

    // A swap with the one item under the cell, then a free cell.
    Hold(Item(sword));
    EXPECT_TRUE(Click("cokoliv", 4, 3, 2));
    EXPECT_EQ(Held().type, smallValuable);
    EXPECT_EQ(ChestItemAt(4, 4)->item.type, sword);
    EXPECT_TRUE(Click("cokoliv", 7, 20, 2));
    EXPECT_TRUE(Held().IsEmpty());
    EXPECT_EQ(ChestItemAt(7, 20)->item.type, smallValuable);
}

TEST_F(ItemMoveTest, PuttingDownMergesSwapsOrRefuses)
{
    struct Case {
        const char* what;
        ItemRecord there;  // in the bag at (0, 0), or nothing
        ItemRecord held;
        int x, y;
        int bagType;       // the type at (0, 0) afterwards
        int heldType;      // on the cursor afterwards (-1 none)
        int heldCount;
    };
    const Case cases[] = {
        {"free cell", ItemRecord(), Item(sword), 0, 0, sword, -1, 0},
        {"merge", Item(arrows, 45), Item(arrows, 10), 0, 1, arrows, arrows, 5},
        {"swap", Item(smallValuable), Item(sword), 0, 0, sword, smallValuable, 1},
        {"outside the grid", ItemRecord(), Item(sword), 0, 42, -1, sword, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        player->inventory.bag.count = 0;
        if (!c.there.IsEmpty())
            PutInBag(*player, c.there, 0, 0);
        Hold(c.held);
        EXPECT_TRUE(Click("#2_bag_ia", c.x, c.y, 2));
        ItemRecord at;
        EXPECT_EQ(engine.TakeItem(1, 0, 0, 0, &at, true), c.bagType != -1);
        EXPECT_EQ(at.type, c.bagType);
        EXPECT_EQ(Held().type, c.heldType);
        if (c.heldType != -1) {
            EXPECT_EQ(Held().count, c.heldCount);
        }
    }
}

TEST_F(ItemMoveTest, ABeltSlotWithASpellTakesAPotionButNoSword)
{
    player->inventory.belt[3] = BeltEntry{kBeltSpell, 7};
    Hold(Item(sword));
    EXPECT_TRUE(Click("unislot4_ia", kPlaceBelt, 3, 2));
    EXPECT_EQ(player->inventory.belt[3].kind, kBeltSpell);
    EXPECT_EQ(Held().type, sword);
    EXPECT_TRUE(game.console.lines.empty()) << "a usable sword gets no reason";

    ItemRecord unknown = Item(sword);
    unknown.flags = 0;
    itemkit::SetAttributes(unknown, {{10, 1}});
    Hold(unknown);
    game.texts["ItemStatus_NotIdentified"] = u"Not identified";
    EXPECT_TRUE(Click("unislot4_ia", kPlaceBelt, 3, 2));
    ASSERT_EQ(game.console.lines.size(), 1u);
    EXPECT_EQ(game.console.lines[0].first, u"Not identified");

    Hold(Item(potion));
    EXPECT_TRUE(Click("unislot4_ia", kPlaceBelt, 3, 2));
    EXPECT_EQ(player->inventory.belt[3].kind, kBeltItem);
    EXPECT_EQ(player->inventory.belt[3].item.type, potion);
    EXPECT_TRUE(Held().IsEmpty());
    EXPECT_TRUE(Has("select spell 0 7"));
}

TEST_F(ItemMoveTest, ASpellGoesIntoTheBeltAndTheFormerContentOntoTheCursor)
{
    ASSERT_TRUE(engine.PlaceItem(1, 0, kPlaceBelt, 2, Item(potion)));
    game.activeBeltSlot = 2;
    game.players[0].selectedSpellOrSkill = 12;
    EXPECT_TRUE(Click("unislot3_ia", kPlaceBelt, 2, 24));
    EXPECT_EQ(player->inventory.belt[2].kind, kBeltSpell);
    EXPECT_EQ(player->inventory.belt[2].value, 12);
    EXPECT_EQ(game.activeBeltSlot, -1);
    EXPECT_TRUE(Has("deactivate belt 2"));
    EXPECT_EQ(Held().type, potion);
    EXPECT_TRUE(Played("UI\\put_icon"));

    // A skill over that spell: the spell becomes the selected one.
    game.players[0].selectedSpellOrSkill = 94;
    EXPECT_TRUE(Click("unislot3_ia", kPlaceBelt, 2, 25));
    EXPECT_EQ(player->inventory.belt[2].kind, kBeltSkill);
    EXPECT_TRUE(Has("select spell 0 12"));
    // Anywhere but a belt slot nothing happens.
    game.trace.clear();
    EXPECT_TRUE(Click("#2_bag_ia", 0, 0, 24));
    EXPECT_TRUE(game.trace.empty());

    // A click in the normal mode takes the skill back.
    EXPECT_TRUE(Click("unislot3_ia", kPlaceBelt, 2, 0));
    EXPECT_TRUE(Has("select skill 0 94"));
    EXPECT_EQ(player->inventory.belt[2].kind, kBeltEmpty);
}

TEST_F(ItemMoveTest, AHeldItemClickedOutsideTheAreasFallsAtTheFeet)
{
    for (int i = 0; i < 5; ++i) {
        Hold(Item(sword));
        EXPECT_TRUE(Click("", 0, 0, 2));
        EXPECT_TRUE(Held().IsEmpty());
        ASSERT_EQ(level->groundItems.count, uint32_t(i + 1));
        const ItemOnGround& dropped = level->groundItems.data[i];
        EXPECT_EQ(dropped.container, -1);
        // Within 50 x 25 px of the centre, and the ground code may move
        // it as far again off the being standing there.
        EXPECT_LE(std::abs(dropped.x - 300), 100);
        EXPECT_LE(std::abs(dropped.y - 300), 50);
    }
    // The drop mode throws a bag item down; nothing held: nothing happens.
    PutInBag(*player, Item(smallValuable), 6, 6);
    EXPECT_TRUE(Click("#2_bag_ia", 6, 6, 3, 0x30));
    EXPECT_EQ(player->inventory.bag.count, 0u);
    EXPECT_EQ(level->groundItems.count, 6u);
    EXPECT_TRUE(Click("", 0, 0, 0));
    EXPECT_EQ(level->groundItems.count, 6u);
}

TEST_F(ItemMoveTest, MoneyGoesToThePurse)
{
    PutInChest(Item(coins, 75), 2, 2);
    PutInChest(Item(smallValuable), 3, 3);
    OpenChest();
    player->money = 10;
    EXPECT_TRUE(Click("cokoliv", 2, 2, 0));
    EXPECT_EQ(player->money, 85);
    EXPECT_TRUE(Held().IsEmpty());
    EXPECT_TRUE(Played("UI\\getitem_gold"));
    EXPECT_TRUE(Click("cokoliv", 3, 3, 0));
    EXPECT_EQ(player->inventory.bag.count, 1u) << "a chest item goes into the bag when it fits";

    // Money swapped out of the bag onto the cursor goes to the purse too.
    player->inventory.bag.count = 0;
    PutInBag(*player, Item(coins, 5), 0, 0);
    Hold(Item(smallValuable));
    EXPECT_TRUE(Click("#2_bag_ia", 0, 0, 2));
    EXPECT_EQ(player->money, 90);
    EXPECT_TRUE(Held().IsEmpty());
}

TEST_F(ItemMoveTest, AClientSendsTheClickAndChangesNothing)
{
    game.network = true;
    PutInBag(*player, Item(sword), 0, 0);
    game.players[0].selectedSpellOrSkill = 5;
    EXPECT_TRUE(Click("#2_bag_ia", 0, 0, 14, 0x1000));
    EXPECT_TRUE(Has("send item move " + std::to_string(0x1000 | 14 << 4 | 7) + " 14 5 0,0 #2_bag_ia"));
    EXPECT_EQ(player->inventory.bag.count, 1u);
    EXPECT_TRUE(Held().IsEmpty());

    // A double click is sent as clicked, marked as one.
    PutInBag(*player, Item(potion), 1, 0);
    game.trace.clear();
    game.itemClickState = 1;
    EXPECT_TRUE(Click("#2_bag_ia", 1, 0, 0, 0, 0, false));
    EXPECT_EQ(game.trace, (std::vector<std::string>{"send item move " + std::to_string(kDoubleClickFlag | 7) +
                                                    " 0 5 1,0 #2_bag_ia"}));
    EXPECT_EQ(player->inventory.bag.count, 2u);
}

TEST_F(ItemMoveTest, AClientsDoubleClickInAChestChangesNothingThereAndTheServerActsOnIt)
{
    // The client: a seal double-clicked in the chest stays there until the
    // server answers, and the belt stays empty.
    game.network = true;
    PutInChest(Sealed(), 1, 1);
    OpenChest();
    game.activeComponents = {"chestbg_uic"};
    game.players[0].selectedSpellOrSkill = 5;
    game.trace.clear();
    game.itemClickState = 1;
    EXPECT_TRUE(Click("#l_#2_bag_ia", 1, 1, 0, 0, 0, false));
    EXPECT_EQ(game.trace, (std::vector<std::string>{"send item move " + std::to_string(kDoubleClickFlag | 7) +
                                                    " 0 5 1,1 cokoliv"}));
    ASSERT_NE(ChestItemAt(1, 1), nullptr);
    EXPECT_EQ(ChestItemAt(1, 1)->item.type, seal);
    EXPECT_EQ(player->inventory.belt[0].kind, kBeltEmpty);

    // The server: that request of player 1 moves the seal into player 1's
    // belt, from the cell it names.
    game.server = true;
    Being& other = AddBeing(*level, 1, 340, 300);
    SetPlayer(1, *level, 1, false);
    Map& map = *level->map;
    while (map.objects.count <= uint32_t(kChest)) {
        ASSERT_TRUE(map.objects.Grow(1));
        map.objects.data[map.objects.count++].map = &map;
    }
    OpenChest(1);
    PutInBag(other, Item(potion), 0, 0);
    EXPECT_TRUE(Click("cokoliv", 1, 1, 0, kDoubleClickFlag, 1));
    EXPECT_EQ(ChestItemAt(1, 1), nullptr);
    EXPECT_EQ(other.inventory.belt[0].item.type, seal);
    EXPECT_EQ(other.inventory.bag.count, 1u) << "the item in bag cell (0,0) is untouched";
    EXPECT_EQ(player->inventory.belt[0].kind, kBeltEmpty) << "the local player is untouched";
    // A belt slot is its own machine's: the server does not use one.
    EXPECT_FALSE(Click("x", kPlaceBelt, 0, 0, kDoubleClickFlag, 1));
    EXPECT_EQ(other.inventory.belt[0].item.type, seal);
}

TEST_F(ItemMoveTest, ARemoteRequestOutOfReachIsRefused)
{
    game.network = game.server = true;
    Being& other = AddBeing(*level, 1, 340, 300);
    SetPlayer(1, *level, 1, false);
    Being& trader = AddBeing(*level, 30, 360, 300);
    PutInBag(other, Item(sword), 0, 0);
    PutInBag(trader, Item(smallValuable), 0, 0);
    PutInChest(Item(smallValuable), 0, 0);
    PutInChest(Item(smallValuable), 7, 54);
    // The level's map objects 0..3; object 3 is the chest.
    Map& map = *level->map;
    while (map.objects.count <= uint32_t(kChest)) {
        ASSERT_TRUE(map.objects.Grow(1));
        map.objects.data[map.objects.count++].map = &map;
    }

    struct Case {
        const char* what;
        const char* area;
        int x, y;
        uint8_t panel;
        int32_t target;
    };
    const Case cases[] = {
        {"equipment slot 11", "x", kPlaceEquipment, 11, 0, 0},
        {"quick-weapon slot 4", "x", kPlaceStoredWeapons, 4, 0, 0},
        {"belt slot -1", "x", kPlaceBelt, -1, 0, 0},
        {"bag column 8", "x", 8, 0, 0, 0},
        {"bag row 44", "x", 0, 44, 0, 0},
        {"no panel open", "cokoliv", 0, 0, 0, 0},
        {"a chest row past the fifth page", "cokoliv", 0, 55, 2, kChest},
        {"a chest that is no map object", "cokoliv", 0, 0, 2, 99},
        {"a shop of nobody", "cokoliv", 0, 0, 4, 31},
        {"its own bag as a shop", "cokoliv", 0, 0, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game.players[1].panelMode = c.panel;
        game.players[1].panelTarget = c.target;
        EXPECT_FALSE(Click(c.area, c.x, c.y, 0, 0, 1));
        EXPECT_TRUE(game.players[1].heldItem.IsEmpty());
        EXPECT_EQ(other.inventory.bag.count, 1u);
        EXPECT_EQ(trader.inventory.bag.count, 1u);
    }
    // Within reach the server carries it out for that player.
    game.players[1].panelMode = 0;
    EXPECT_TRUE(Click("#2_bag_ia", 0, 0, 0, 0, 1));
    EXPECT_EQ(game.players[1].heldItem.type, sword);
    EXPECT_EQ(other.inventory.bag.count, 0u);
    game.players[1].heldItem = ItemRecord();
    OpenChest(1);
    EXPECT_TRUE(Click("cokoliv", 0, 0, 0, 0, 1));
    EXPECT_EQ(other.inventory.bag.count, 1u) << "the chest's item went into its bag";
    EXPECT_TRUE(Held().IsEmpty()) << "the local player is untouched";
}

TEST_F(ItemMoveTest, APlayerWithoutABeingGetsFalse)
{
    game.players[0].beingIndex = 99;
    EXPECT_FALSE(Click("#2_bag_ia", 0, 0, 0));
    EXPECT_FALSE(Click("#2_bag_ia", 0, 0, 0, 0, 7));
}

} // namespace
