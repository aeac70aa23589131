// Items on the ground and in containers: adding with new and known unique
// ids, scattering around blocked spots, removal with the renumbering of the
// handles of the entry that takes the removed one's place, container cells
// and drop spots.
#include <algorithm>

#include "render/device/SpriteDraw.h"
#include "tests/rules/items/ItemsKit.h"

namespace {

using itemrules::ItemRulesFixture;

// Or-ed with an entry's index this makes the handle of an item on the ground: kGroundItem | 2
// names entry 2. The handle names a place in the list and not an item, so it has to be rewritten
// when an entry moves.
constexpr int32_t kGroundItem = int32_t(objecthandle::kGroundItem);

class GroundItemsTest : public ItemRulesFixture {
protected:
    // Puts one item into level 1. idLow and idHigh are the two halves of the unique id: (2, 0)
    // names id 2, while the default pair asks the level for a new one. With a container given, x
    // and y are cells in it instead of a point on the ground.
    bool Add(int x, int y, int type, int32_t idLow = -1, int32_t idHigh = 0x7FFFFFFF, int flags = 0,
             int container = -1)
    {
        // The placement holds a pointer to this local, so it has to stay alive until AddGroundItem
        // returns.
        const ItemRecord item = Item(type);
        GroundItemPlacement placement;
        placement.levelSlot = 1;
        placement.x = x;
        placement.y = y;
        placement.container = container;
        placement.item = &item;
        placement.hiddenThreshold = -1;
        placement.idLow = idLow;
        placement.idHigh = idHigh;
        placement.flags = flags;
        return engine.AddGroundItem(placement);
    }
    // Unchecked: i must be below groundItems.count. An add can move the list's block and a removal
    // can put another item at i, so don't keep the reference across either.
    const ItemOnGround& Entry(int i) const { return level->groundItems.data[i]; }
};

TEST_F(GroundItemsTest, AKnownIdReplacesItsEntryAndRemovalRenumbersTheHandles)
{
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(Add(100 + 40 * i, 100, smallValuable));
    ASSERT_EQ(level->groundItems.count, 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Entry(i).uniqueId, uint64_t(i + 1)) << "ids come from the level's counter";
    EXPECT_TRUE(std::count(game.trace.begin(), game.trace.end(), "item gfx 1 4") == 1) << "visible: shown at once";

    // Id 2 sits at index 1. Its entry is removed, the last one (id 5) drops into index 1, and the
    // new item is appended at index 4. The ids then read 1, 5, 3, 4, 2.
    ASSERT_TRUE(Add(500, 500, bigValuable, 2, 0));
    ASSERT_EQ(level->groundItems.count, 5u) << "the entry of id 2 was replaced";
    EXPECT_EQ(Entry(4).uniqueId, 2u);
    EXPECT_EQ(Entry(4).item.type, bigValuable);
    EXPECT_EQ(Entry(1).uniqueId, 5u) << "the last entry took the removed one's place";
    ASSERT_TRUE(Add(500, 500, smallValuable, -1, -1));
    EXPECT_EQ(Entry(5).uniqueId, 6u) << "(-1, -1) asks for a new id too";
    // The list is no longer in id order here, so this holds only if the lookup by id was kept up
    // to date through the moves.
    for (uint64_t id = 1; id <= 6; ++id)
        EXPECT_EQ(Entry(level->FindGroundItem(id)).uniqueId, id);
    EXPECT_EQ(level->FindGroundItem(7), -1);

    // Being 21 goes for item 5 (the last), being 22 for item 2; text boxes
    // name items 2, 5 and 4; player 1 has item 2 highlighted, player 2 item 5.
    Being& picker = AddBeing(*level, 21, 600, 600);
    Being& other = AddBeing(*level, 22, 650, 600);
    // A being's stateParam holds the bare index of the entry, whereas text boxes and highlights
    // hold the index with kGroundItem or-ed in. A removal has to renumber both forms.
    picker.behaviour.state = other.behaviour.state = 6;
    picker.behaviour.stateParam = 5;
    other.behaviour.stateParam = 2;
    // The fourth box has the bare target 5, the same number as the last entry's index but without
    // kGroundItem. It must come through the renumbering untouched.
    game.textBoxes = {RulesTextBox{0, 0, 10, 10, 2, kGroundItem | 2}, RulesTextBox{0, 0, 10, 10, 2, kGroundItem | 5},
                      RulesTextBox{0, 0, 10, 10, 2, kGroundItem | 4}, RulesTextBox{0, 0, 10, 10, 1, 5}};
    for (int slot : {1, 2}) {
        game.players[slot].active = 1;
        game.players[slot].levelSlot = 1;
    }
    game.players[1].highlightedObject = kGroundItem | 2;
    game.players[2].highlightedObject = kGroundItem | 5;
    // A copy, since the removal overwrites index 2 with the last entry.
    const ItemOnGround third = Entry(2);

    ItemRecord out;
    // Entry 5 (id 6) moves to index 2. What named 2 has to be let go before what named 5 is
    // renamed to 2, otherwise the moved item's references would be dropped as well.
    ASSERT_TRUE(engine.RemoveGroundItem(1, 2, &out));
    EXPECT_EQ(out, third.item);
    ASSERT_EQ(level->groundItems.count, 5u);
    EXPECT_EQ(Entry(2).uniqueId, 6u) << "the last entry moves into the gap";
    EXPECT_EQ(Entry(3).uniqueId, 4u) << "the others stay where they are";
    EXPECT_EQ(level->FindGroundItem(third.uniqueId), -1);
    EXPECT_EQ(level->FindGroundItem(6), 2);
    EXPECT_EQ(picker.behaviour.state, 6);
    EXPECT_EQ(picker.behaviour.stateParam, 2u) << "the same item, renumbered";
    EXPECT_EQ(other.behaviour.state, 0) << "its item is gone";
    ASSERT_EQ(game.textBoxes.size(), 3u);
    EXPECT_EQ(game.textBoxes[0].target, kGroundItem | 2) << "the moved item's box follows it";
    EXPECT_EQ(game.textBoxes[1].target, kGroundItem | 4);
    EXPECT_EQ(game.textBoxes[2].target, 5) << "a being's text box stays";
    EXPECT_EQ(game.players[1].highlightedObject, -1);
    EXPECT_EQ(game.players[2].highlightedObject, kGroundItem | 2);
    // Five entries are left, so index 5 is just past the end and is refused. A null last argument
    // means that the caller doesn't want the removed item.
    EXPECT_FALSE(engine.RemoveGroundItem(1, 5, nullptr));

    // The last entry itself goes without moving another.
    ASSERT_TRUE(engine.RemoveGroundItem(1, 4, nullptr));
    EXPECT_EQ(level->groundItems.count, 4u);
    EXPECT_EQ(level->FindGroundItem(2), -1);
    EXPECT_EQ(level->FindGroundItem(4), 3);
}

// A client is told about items by their unique ids, tens of thousands in
// one world state: each put and each removal moves a bounded number of
// entries, however long the list is.
TEST_F(GroundItemsTest, ManyItemsPutAndTakenByIdMoveFewEntries)
{
    constexpr int kItems = 20000;
    // The high half of these ids is 5, so they don't fit into 32 bits and both halves have to
    // reach the list.
    constexpr uint64_t kFirst = 0x500000000ull;
    const ItemRecord gem = Item(smallValuable);
    int blocks = 0;
    const ItemOnGround* block = level->groundItems.data;
    for (int i = 0; i < kItems; ++i) {
        // The positions repeat after 50 * 50 = 2500 items, so eight items share each spot. With
        // flags 0 they stay where they are put, and the final check relies on that x.
        ASSERT_TRUE(engine.AddGroundItem(1, 100 + i % 50, 100 + i / 50 % 50, -1, gem, 0, int64_t(kFirst + i), 0, 0));
        if (level->groundItems.data != block) {
            block = level->groundItems.data;
            ++blocks;
        }
    }
    ASSERT_EQ(level->groundItems.count, uint32_t(kItems));
    // Doubling from one entry gets past 20000 in about 15 steps, while growing by a fixed 100
    // entries would take 200 blocks.
    EXPECT_LE(blocks, 40) << "the list's block grows geometrically";

    // The same ids again replace their entries; the oldest half then goes
    // first to last. Each removal moves the last entry into the gap alone.
    for (int i = 0; i < kItems; i += 7)
        ASSERT_TRUE(engine.AddGroundItem(1, 300, 300, -1, gem, 0, int64_t(kFirst + i), 0, 0));
    ASSERT_EQ(level->groundItems.count, uint32_t(kItems));
    for (int i = 0; i < kItems / 2; ++i) {
        const int stored = level->FindGroundItem(kFirst + i);
        ASSERT_GE(stored, 0) << i;
        const uint32_t last = level->groundItems.count - 1;
        const uint64_t lastId = Entry(int(last)).uniqueId;
        // The index is clamped to the last entry so that nothing is read past the end when stored
        // is the last one itself.
        const uint64_t nextId = Entry(std::min<int>(stored + 1, int(last))).uniqueId;
        ASSERT_TRUE(engine.RemoveGroundItem(1, stored, nullptr));
        if (uint32_t(stored) != last) {
            ASSERT_EQ(Entry(stored).uniqueId, lastId) << i;
            // With last = 9 and stored = 8, entry 9 moves to 8 and index 9 is gone, so there is no
            // neighbour left to compare.
            if (uint32_t(stored) + 1 < last) {
                ASSERT_EQ(Entry(stored + 1).uniqueId, nextId) << i;
            }
        }
    }
    ASSERT_EQ(level->groundItems.count, uint32_t(kItems / 2));
    for (int i = 0; i < kItems; ++i) {
        const int stored = level->FindGroundItem(kFirst + i);
        if (i < kItems / 2) {
            EXPECT_EQ(stored, -1) << i;
            continue;
        }
        ASSERT_GE(stored, 0) << i;
        EXPECT_EQ(Entry(stored).uniqueId, kFirst + i);
        // Ids put a second time lie at x 300, the others where they were first put: 10003 is 7 *
        // 1429 and gives 300, while 10004 gives 100 + 4.
        EXPECT_EQ(Entry(stored).x, i % 7 == 0 ? 300 : 100 + i % 50) << i;
    }
}

TEST_F(GroundItemsTest, ScatteringLooksForAFreeSpotAroundABlockedOne)
{
    // One wall cell (160..199, 60..79) under the right part of the item's footprint.
    Level& walled = MakeLevel(2, {"..........", "..........", "..........", "....#.....", "..........",
                                  "..........", "..........", "..........", ".........."});
    // Around (150, 70) this covers x 120..180 and y 50..90, which overlaps the wall cell.
    const Rect footprint{-30, -20, 30, 20};
    auto add = [&](int flags) {
        const ItemRecord item = Item(smallValuable);
        // The seventh argument carries the unique id in the test above; kNeverExpires stands there
        // when no known id is given.
        return engine.AddGroundItem(2, 150, 70, -1, item, -1, RulesEngine::kNeverExpires, 0, flags);
    };
    // The starting point must really be blocked, otherwise the loop below would prove nothing
    // about the search.
    ASSERT_NE(engine.FindObstacle(2, -1, &footprint, 150, 70, 0, -1), -1);
    int placed = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        // An attempt may find no spot and fail, so just the successful ones are judged, and at
        // least one is required at the end.
        if (!add(GroundItemPlacement::kScatter | GroundItemPlacement::kFailWhenFull))
            continue;
        // A new item is appended, so the last entry is the one just placed.
        const ItemOnGround& item = walled.groundItems.data[walled.groundItems.count - 1];
        EXPECT_LE(std::abs(item.x - 150), 50);
        EXPECT_LE(std::abs(item.y - 70), 25);
        EXPECT_EQ(engine.FindObstacle(2, -1, &footprint, item.x, item.y, 0, -1), -1) << "a free spot";
        ++placed;
    }
    EXPECT_GT(placed, 0);

    // Nowhere to go: with bit 1 the add fails, without it the item stays put.
    Level& solid = MakeLevel(3, std::vector<std::string>(10, std::string(10, '#')));
    const ItemRecord gem = Item(smallValuable);
    EXPECT_FALSE(engine.AddGroundItem(3, 200, 100, -1, gem, -1, RulesEngine::kNeverExpires, 0,
                                      GroundItemPlacement::kScatter | GroundItemPlacement::kFailWhenFull));
    EXPECT_EQ(solid.groundItems.count, 0u);
    ASSERT_TRUE(engine.AddGroundItem(3, 200, 100, -1, gem, -1, RulesEngine::kNeverExpires, 0,
                                     GroundItemPlacement::kScatter));
    EXPECT_EQ(solid.groundItems.data[0].x, 200);
    EXPECT_EQ(solid.groundItems.data[0].y, 100);
    // An empty record is refused even without the flag that lets an add fail.
    EXPECT_FALSE(engine.AddGroundItem(3, 200, 100, -1, ItemRecord(), -1, RulesEngine::kNeverExpires, 0, 0));

    int x = 200, y = 100;
    engine.FindDropPosition(3, &x, &y);
    EXPECT_TRUE(x == 200 && y == 100) << "no free spot: the drop point stays";
    x = 100, y = 100;
    // On level 1 the drop point has to leave the given spot, within the same 50 by 25 reach as
    // scattering.
    engine.FindDropPosition(1, &x, &y);
    EXPECT_TRUE(x != 100 || y != 100);
    EXPECT_LE(std::abs(x - 100), 50);
    EXPECT_LE(std::abs(y - 100), 25);
}

TEST_F(GroundItemsTest, ContainerItemsAreFoundByAnyOfTheirCells)
{
    ASSERT_TRUE(Add(4, 1, bigValuable, -1, 0x7FFFFFFF, 0, 7));
    ASSERT_TRUE(Add(0, 0, smallValuable, -1, 0x7FFFFFFF, 0, 8));
    // The big item at cell (4, 1) covers columns 4..5 and rows 1..3, so (5, 3) hits it while (6,
    // 3) and (4, 4) miss. The result is an index into the level's whole list, which is why
    // container 8's item below is 1.
    EXPECT_EQ(engine.FindChestItemAt(1, 7, 5, 3), 0);
    EXPECT_EQ(engine.FindChestItemAt(1, 7, 6, 3), -1);
    EXPECT_EQ(engine.FindChestItemAt(1, 7, 4, 4), -1);
    EXPECT_EQ(engine.FindChestItemAt(1, 7, 0, 0), -1) << "another container's item";
    EXPECT_EQ(engine.FindChestItemAt(1, 8, 0, 0), 1);

    // Scattered into a container: the first free cell.
    ASSERT_TRUE(Add(0, 0, bigValuable, -1, 0x7FFFFFFF, GroundItemPlacement::kScatter, 7));
    EXPECT_EQ(Entry(2).x, 0);
    EXPECT_EQ(Entry(2).y, 0);
    ASSERT_TRUE(Add(0, 0, bigValuable, -1, 0x7FFFFFFF, GroundItemPlacement::kScatter, 7));
    // The first scattered item fills columns 0..1, so the next one starts at column 2 and fits in
    // before the item at column 4.
    EXPECT_EQ(Entry(3).x, 2);

    // The server tells the other players in the level about the new item.
    game.network = game.server = true;
    game.players[1].active = 1;
    game.players[1].levelSlot = 1;
    // The id (77, 1) isn't in the list yet, so the entry is appended at index 4 under the id as
    // given.
    ASSERT_TRUE(Add(0, 0, smallValuable, 77, 1, 0, 9));
    ASSERT_EQ(game.players[1].itemChanges.count, 1u);
    const PlayerItemChange& added = game.players[1].itemChanges.data[0];
    EXPECT_EQ(added.kind, 4);
    EXPECT_EQ(added.values[0], 77);
    EXPECT_EQ(added.values[1], 1);
    EXPECT_EQ(added.extra[0], 9) << "the container";
    EXPECT_EQ(added.extra[1], -1) << "the hidden threshold";
    ASSERT_TRUE(engine.RemoveGroundItem(1, 4, nullptr));
    ASSERT_EQ(game.players[1].itemChanges.count, 2u);
    // Taken afresh from the list, as adding the second record may have moved the first. A removal
    // is kind 0, names the item by its id and has -1 where the add had the container.
    const PlayerItemChange& removed = game.players[1].itemChanges.data[1];
    EXPECT_EQ(removed.kind, 0);
    EXPECT_EQ(removed.values[0], 77);
    EXPECT_EQ(removed.extra[0], -1);
    EXPECT_EQ(removed.item.type, smallValuable);
}

} // namespace
