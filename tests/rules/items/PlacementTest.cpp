// Where items fit and who may use them: bag and container grids, the
// equipment slots with two-handed weapons and shields, stacking flags,
// the refusal reasons, identification thresholds, arrows and traders.
#include "rules/magic/Spells.h"
#include "tests/rules/items/ItemsKit.h"
#include "world/chartypes/CharType.h"

namespace {

using itemrules::ItemRulesFixture;

// Bits of the flags argument, joined with |. A merge that fits completely needs no flag; kMerge
// also allows a partial one, kSwap lets one item be displaced and kIgnore accepts items in the
// way.
constexpr int kMerge = 1, kIgnore = 2, kSwap = 4;

// GoogleTest builds a new fixture object for each test, so bags, skills and equipment changed by
// one test do not reach the next.
class ItemPlacementTest : public ItemRulesFixture {};

// Both grids have 8 columns and pages of 11 rows, and an item may not straddle two pages. The idol
// is 2 by 3: from row 8 it covers rows 8 to 10, from row 9 it would reach row 11, the first row of
// page 2. The bag ends after 4 * 11 = 44 rows, the chest after 5 * 11 = 55.
TEST_F(ItemPlacementTest, BagAndChestCellsKeepItemsInsideTheirPages)
{
    struct Case {
        int type, column, row;
        bool bag, chest;
    };
    const Case cases[] = {
        {bigValuable, 6, 0, true, true},    {bigValuable, 7, 0, false, false}, // leaves the 8 columns
        {bigValuable, 0, 8, true, true},    {bigValuable, 0, 9, false, false}, // crosses into page 2
        {bigValuable, 0, 30, true, true},   {bigValuable, 0, 31, false, false},
        {smallValuable, 0, 43, true, true}, {smallValuable, 0, 44, false, true}, // after the 4th bag page
        {smallValuable, 0, 54, false, true}, {smallValuable, 0, 55, false, false}, // after the 5th chest page
        {smallValuable, 0, -1, false, false}, {smallValuable, -1, 0, false, false},
    };
    // Nothing has been stored in the bag or in container 3, so the bounds alone decide each case.
    for (const Case& c : cases) {
        const ItemRecord item = Item(c.type);
        EXPECT_EQ(engine.CanPlaceItem(1, 0, c.column, c.row, item, 0), c.bag) << c.column << "," << c.row;
        EXPECT_EQ(engine.CanPlaceInChest(1, 3, item, c.column, c.row, 0), c.chest) << c.column << "," << c.row;
    }
    EXPECT_EQ(engine.GetBagPageCount(1, 0), 4);
}

// The first idol covers columns 2 and 3 of rows 11 to 13, and the gem lies at column 4, row 14. An
// idol at (1, 12) touches just the first idol, while one at (3, 12) covers columns 3 and 4 down to
// row 14 and so touches both.
TEST_F(ItemPlacementTest, OverlapsInTheBagSwapWithOneItemOnlyWhenAsked)
{
    PutInBag(*player, Item(bigValuable), 2, 11);
    PutInBag(*player, Item(smallValuable), 4, 14);
    // The flags start opposite to the expected result, so a call that left them unwritten would
    // fail the test.
    bool merge = true, swap = false;
    int place = 0, index = 0;
    const ItemRecord idol = Item(bigValuable);
    EXPECT_FALSE(engine.CanPlaceItem(1, 0, 1, 12, idol, 0)) << "overlapping one item without the swap flag";
    ASSERT_TRUE(engine.CanPlaceItem(1, 0, 1, 12, idol, kSwap, &merge, &swap, &place, &index));
    EXPECT_FALSE(merge);
    EXPECT_TRUE(swap);
    // For the bag, place and index give the column and row where the displaced item starts, not
    // the cell asked for, which was (1, 12).
    EXPECT_EQ(place, 2);
    EXPECT_EQ(index, 11);
    EXPECT_FALSE(engine.CanPlaceItem(1, 0, 3, 12, idol, kSwap)) << "two items under it";
    EXPECT_TRUE(engine.CanPlaceItem(1, 0, 3, 12, idol, kIgnore));
    // The variables still hold the swap result from above, so the checks below also show that a
    // plain fit resets them.
    EXPECT_TRUE(engine.CanPlaceItem(1, 0, 0, 0, idol, 0, &merge, &swap, &place, &index));
    EXPECT_FALSE(merge || swap);
    EXPECT_EQ(place, 0);
}

TEST_F(ItemPlacementTest, TwoHandedWeaponsAndShields)
{
    // Without these ranks the placements could be refused for lack of skill, which would hide the
    // slot rules under test.
    SetRank(*player, kSkillFightShort, 1); // mastery 0 asks for rank 1
    SetRank(*player, kSkillArmour, 1);
    Inventory& worn = player->inventory;
    const ItemRecord great = Item(twoHanded);
    // The slots are written directly, so no placement rule has a say in this starting state.
    worn.equipment[kSlotWeapon] = Item(sword);
    worn.equipment[kSlotShield] = Item(shield);
    // The great sword would displace two items, and a swap can hand back only one.
    EXPECT_FALSE(engine.CanPlaceItem(1, 0, kPlaceEquipment, kSlotWeapon, great, kSwap))
        << "a one-handed weapon and a shield are worn";
    EXPECT_TRUE(engine.CanPlaceItem(1, 0, kPlaceEquipment, kSlotWeapon, great, kIgnore));

    worn.equipment[kSlotWeapon].MakeEmpty();
    EXPECT_FALSE(engine.CanPlaceItem(1, 0, kPlaceEquipment, kSlotWeapon, great, 0));
    bool swap = false;
    int index = -1;
    // The target is the weapon slot, but index names the slot that has to be emptied, here the
    // shield's.
    ASSERT_TRUE(engine.CanPlaceItem(1, 0, kPlaceEquipment, kSlotWeapon, great, kSwap, nullptr, &swap, nullptr, &index));
    EXPECT_TRUE(swap);
    EXPECT_EQ(index, kSlotShield) << "the shield comes onto the cursor";

    worn.equipment[kSlotShield].MakeEmpty();
    worn.equipment[kSlotWeapon] = great;
    const ItemRecord buckler = Item(shield);
    // The same rule from the other side: the shield slot is empty, yet the two-handed weapon
    // blocks it.
    EXPECT_FALSE(engine.CanPlaceItem(1, 0, kPlaceEquipment, kSlotShield, buckler, 0));
    ASSERT_TRUE(engine.CanPlaceItem(1, 0, kPlaceEquipment, kSlotShield, buckler, kSwap, nullptr, &swap, nullptr, &index));
    EXPECT_TRUE(swap);
    EXPECT_EQ(index, kSlotWeapon) << "the shield swaps with the two-handed weapon";

    // Slot classes, the quick-weapon slots and the belt.
    EXPECT_FALSE(engine.CanPlaceItem(1, 0, kPlaceEquipment, kSlotBody, buckler, 0));
    EXPECT_FALSE(engine.CanPlaceItem(1, 0, kPlaceEquipment, 11, buckler, 0));
    // The index within the quick-weapon slots matters: the shield fits at 1 but not at 2.
    EXPECT_TRUE(engine.CanPlaceItem(1, 0, kPlaceStoredWeapons, 1, buckler, 0));
    EXPECT_FALSE(engine.CanPlaceItem(1, 0, kPlaceStoredWeapons, 2, buckler, 0));
    EXPECT_FALSE(engine.CanPlaceItem(1, 0, kPlaceStoredWeapons, 4, Item(sword), 0));
    EXPECT_FALSE(engine.CanPlaceItem(1, 0, kPlaceBelt, 0, buckler, 0));
    // A spell in the belt is no obstacle even with flags 0, so no swap is asked for or needed.
    player->inventory.belt[3].kind = kBeltSpell;
    EXPECT_TRUE(engine.CanPlaceItem(1, 0, kPlaceBelt, 3, Item(db.FindType("flask")), 0))
        << "a spell in the belt slot gives way";
    EXPECT_FALSE(engine.CanPlaceItem(1, 0, kPlaceBelt, 10, Item(db.FindType("flask")), 0));
}

// The bolts are 1 by 2, so the stacks cover rows 0 to 1 and 2 to 3 of column 0, and the new one at
// row 1 touches both. A stack holds 50: 48 + 10 is too much, 30 + 10 = 40 fits. That limit does
// not come from the records, whose maximum equals their count here.
TEST_F(ItemPlacementTest, StacksMergeByTheFlags)
{
    // Two partly filled stacks; the new stack lies over both.
    PutInBag(*player, Item(arrows, 48), 0, 0);
    PutInBag(*player, Item(arrows, 30), 0, 2);
    const ItemRecord ten = Item(arrows, 10);
    bool merge = false, swap = false;
    int place = -1, index = -1;
    ASSERT_TRUE(engine.CanPlaceItem(1, 0, 0, 1, ten, 0, &merge, &swap, &place, &index));
    EXPECT_TRUE(merge);
    EXPECT_EQ(index, 2) << "the first stack has no room for all ten";
    // With a partial merge allowed, the first stack qualifies through its two free places, and the
    // search no longer goes on to the one that could take all ten.
    ASSERT_TRUE(engine.CanPlaceItem(1, 0, 0, 1, ten, kMerge, &merge, &swap, &place, &index));
    EXPECT_EQ(index, 0) << "a partial merge goes to the first stack in row order";
    // With no room left in either stack a merge is out, and a swap would have to lift two items.
    player->inventory.bag.data[0].item.count = 50;
    player->inventory.bag.data[1].item.count = 50;
    EXPECT_FALSE(engine.CanPlaceItem(1, 0, 0, 1, ten, kMerge | kSwap)) << "two full stacks";

    // The quiver: 45 of 50 take 5 more only as a partial merge.
    player->inventory.equipment[kSlotQuiver] = Item(arrows, 45);
    EXPECT_FALSE(engine.CanPlaceItem(1, 0, kPlaceEquipment, kSlotQuiver, ten, 0));
    EXPECT_TRUE(engine.CanPlaceItem(1, 0, kPlaceEquipment, kSlotQuiver, ten, kMerge, &merge));
    EXPECT_TRUE(merge);
    // Without kMerge the five free places are not used, and the whole stack is exchanged instead.
    EXPECT_TRUE(engine.CanPlaceItem(1, 0, kPlaceEquipment, kSlotQuiver, ten, kSwap, &merge, &swap));
    EXPECT_FALSE(merge);
    EXPECT_TRUE(swap);
}

// Contents of a container are ground items of the level that carry the container's number, with x
// and y as the cell. The engine must therefore filter by that number: the idol in container 4 may
// not block cells of container 3.
TEST_F(ItemPlacementTest, ContainersMergeSwapAndFindFreeCells)
{
    // The ASSERT returns from the lambda only, so a failed store does not end the test at that
    // point.
    auto store = [&](int type, int count, int x, int y, int container) {
        const ItemRecord item = Item(type, count);
        ASSERT_TRUE(engine.AddGroundItem(1, x, y, container, item, 0, RulesEngine::kNeverExpires, 0, 0));
    };
    store(arrows, 20, 0, 0, 3);
    store(bigValuable, 1, 1, 1, 3);
    store(bigValuable, 1, 0, 0, 4); // another chest
    bool merge = false, swap = false;
    int stored = -2;
    // The ten bolts cover rows 1 and 2 of column 0 and meet the stack of 20 at row 1; 30 together
    // stay within 50.
    ASSERT_TRUE(engine.CanPlaceInChest(1, 3, Item(arrows, 10), 0, 1, 0, &merge, &swap, &stored));
    EXPECT_TRUE(merge);
    EXPECT_EQ(stored, 0);
    EXPECT_FALSE(engine.CanPlaceInChest(1, 3, Item(smallValuable), 2, 2, 0));
    ASSERT_TRUE(engine.CanPlaceInChest(1, 3, Item(smallValuable), 2, 2, kSwap, &merge, &swap, &stored));
    EXPECT_TRUE(swap);
    // Here the result is the index of the stored item in the order of adding: the bolts are 0, the
    // idol 1.
    EXPECT_EQ(stored, 1);
    EXPECT_FALSE(engine.CanPlaceInChest(1, 3, Item(bigValuable), 0, 0, kSwap)) << "two items under it";

    int column = -1, row = -1;
    // The search goes along row 0 first. Column 0 meets the bolts, and columns 1 and 2 meet the
    // idol, which covers columns 1 and 2 from row 1 down, so column 3 is the first fit for a 2 by
    // 3 item.
    ASSERT_TRUE(engine.FindFreeChestCell(1, 3, Item(bigValuable), &column, &row));
    EXPECT_EQ(column, 3);
    EXPECT_EQ(row, 0);

    // Four full pages: the fifth is not searched.
    for (int y = 0; y < 44; ++y)
        for (int x = 0; x < 8; ++x)
            store(smallValuable, 1, x, y, 5);
    // The loops filled 44 * 8 = 352 cells, rows 0 to 43. Row 44 is free and can be named directly,
    // as the next check shows, but the automatic search stops before it.
    EXPECT_FALSE(engine.FindFreeChestCell(1, 5, Item(smallValuable), &column, &row));
    EXPECT_TRUE(engine.CanPlaceInChest(1, 5, Item(smallValuable), 0, 44, 0));
}

TEST_F(ItemPlacementTest, UseRulesAndTheirReasons)
{
    int circle3 = -1;
    // Spell numbers may have gaps, hence the null check; the first spell of circle 3 will do,
    // whatever its school.
    for (int s = 0; s < 70 && circle3 < 0; ++s)
        if (GetSpellDefinition(s) != nullptr && GetSpellDefinition(s)->circle == 3)
            circle3 = s;
    ASSERT_GE(circle3, 0);
    const int school = SchoolSkill(GetSpellDefinition(circle3)->school);
    ItemRecord spellScroll = Item(scroll);
    spellScroll.attributes[0] = {kAttributeScrollSpell, circle3};
    ItemRecord unknown = Item(mail);
    // Item() marks its result as identified, so the flag has to be cleared by hand.
    unknown.flags = 0;
    unknown.attributes[0] = {10, 2};

    struct Case {
        const char* what;
        int being;
        ItemRecord item;
        int skill, rank;
        bool known;
        bool usable;
        const char* reason;
    };
    // A null reason normally goes with a usable item, but the two are separate results: a book of
    // a learnt school is usable and still gives a reason. For scrolls the rank in the spell's
    // school must reach the circle, so rank 2 fails for circle 3 and rank 3 passes.
    const Case cases[] = {
        {"long weapon, rank 1", 0, Item(longSword), kSkillFightLong, 1, false, false, "Dress_ReqMasteryNotMet"},
        {"long weapon, rank 2", 0, Item(longSword), kSkillFightLong, 2, false, true, nullptr},
        {"short skill does not count", 0, Item(longSword), kSkillFightShort, 4, false, false,
         "Dress_ReqMasteryNotMet"},
        {"a monster wears anything", 20, Item(longSword), kSkillFightLong, 0, false, true, nullptr},
        {"armour, rank 2 of mastery 2", 0, Item(mail), kSkillArmour, 2, false, false, "Dress_ReqMasteryNotMet"},
        {"armour, rank 3", 0, Item(mail), kSkillArmour, 3, false, true, nullptr},
        {"unidentified", 0, unknown, kSkillArmour, 4, false, false, "ItemStatus_NotIdentified"},
        {"scroll, no school", 0, spellScroll, school, 0, false, false, "Scroll_NoAbil"},
        {"scroll, circle above rank", 0, spellScroll, school, 2, false, false, "Scroll_LowAbil"},
        {"scroll, rank reaches circle", 0, spellScroll, school, 3, false, true, nullptr},
        {"scroll, known spell", 0, spellScroll, school, 4, true, false, "Scroll_NoNeedToLearn"},
        {"scroll for a monster", 20, spellScroll, school, 0, false, true, nullptr},
        {"book of a school learnt", 0, Item(tome), SchoolSkill(2), 1, false, true, "BookMagic_NoNeedToLearn"},
        {"book of a new school", 0, Item(tome), SchoolSkill(2), 0, false, true, nullptr},
    };
    // The cases share two beings, so skills are cleared and the spell flag rewritten each time;
    // otherwise a rank from one row would carry over into the next.
    for (const Case& c : cases) {
        Being& being = c.being == 0 ? *player : *monster;
        for (int s = kFirstSkillId; s <= kLastSkillId; ++s)
            SetSkill(being, s, 0);
        SetRank(being, c.skill, c.rank);
        being.attribs.SpellsFlags[circle3] = c.known ? 1 : 0;
        // A non-null start value proves that the call itself writes null when it has nothing to
        // report.
        const char* reason = "untouched";
        EXPECT_EQ(engine.CanUseItem(1, c.being, c.item, &reason), c.usable) << c.what;
        EXPECT_STREQ(reason, c.reason) << c.what;
    }

    // The reason goes only to a being a player controls.
    SetRank(*player, kSkillFightLong, 1);
    // The being is still refused without a player, unlike the monster above; only the reason is
    // withheld.
    player->playerSlot = -1;
    const char* reason = "untouched";
    EXPECT_FALSE(engine.CanUseItem(1, 0, Item(longSword), &reason));
    EXPECT_EQ(reason, nullptr);
    // An empty record is refused, and a caller that does not want the reason may pass null for it.
    EXPECT_FALSE(engine.CanUseItem(1, 0, ItemRecord(), nullptr));
}

// Two conditions must both hold: the rank of skill 102 must suit the attribute, and its level must
// reach the item's grade. The first loop keeps the level high and varies the rank, the second part
// keeps the requirements fixed and varies the level.
TEST_F(ItemPlacementTest, IdentificationNeedsTheRankOfTheStrongestAttribute)
{
    struct Case {
        int attribute, rank;
        bool identified;
    };
    const Case cases[] = {
        {10, 1, false}, {10, 2, true},  {100, 2, false}, {100, 3, true},
        {170, 3, false}, {170, 4, true}, {148, 2, false}, {209, 3, false},
    };
    // The skill at level 20; the character's level and intelligence give the rank.
    const int need[5][2] = {{1, 1}, {1, 1}, {7, 15}, {12, 25}, {25, 40}};
    // The table of requirements is indexed by rank: rank 3, for example, is reached with character
    // level 12 and intelligence 25.
    for (const Case& c : cases) {
        // The ring is made anew for each case because AutoIdentify sets the identified flag in the
        // record it is given.
        ItemRecord ring = itemkit::MakeItem(db.FindType("ring"), 110, 110);
        ring.attributes[0] = {uint8_t(c.attribute), 1};
        // By the costs that fit SetRank's table, 50 points are exactly level 20: 5 + 10 + 15 + 20.
        SetSkill(*player, 102, 50);
        player->attribs.level = need[c.rank][0];
        player->attribs.atts[kAttrIntelligence] = need[c.rank][1];
        // These two checks confirm the setup, so that a refusal below can only be blamed on the
        // rank.
        ASSERT_EQ(player->GetSkillRank(102), c.rank);
        ASSERT_LE(int(db.GetItemGrade(ring)), player->GetAttribute(102)) << "the level is not what stops it";
        EXPECT_EQ(engine.AutoIdentify(1, 0, ring), c.identified) << c.attribute << " rank " << c.rank;
        EXPECT_EQ(ring.IsIdentified(), c.identified);
    }
    // The skill's level must reach the item's grade: a scroll of a circle-4
    // spell (spell 3 of the item kit's spell table) is of grade 12.
    ItemRecord spellScroll = itemkit::MakeItem(scroll, 1, 1);
    spellScroll.attributes[0] = {kAttributeScrollSpell, 3};
    ASSERT_EQ(db.GetItemGrade(spellScroll), 12);
    player->attribs.level = need[2][0];
    player->attribs.atts[kAttrIntelligence] = need[2][1];
    SetSkill(*player, 102, 18); // level 11
    ASSERT_EQ(player->GetSkillRank(102), 2);
    // Level 11 is below grade 12, while 24 points give level 13, which passes; nothing but the
    // points changes between the two calls.
    EXPECT_FALSE(engine.AutoIdentify(1, 0, spellScroll));
    EXPECT_FALSE(spellScroll.IsIdentified());
    SetSkill(*player, 102, 24); // level 13
    EXPECT_TRUE(engine.AutoIdentify(1, 0, spellScroll));
    ItemRecord ring = itemkit::MakeItem(db.FindType("ring"), 110, 110);
    ring.flags |= kItemIdentified;
    // Rank 0 means no points at all, so the success must come from the flag set above.
    SetRank(*player, 102, 0);
    EXPECT_TRUE(engine.AutoIdentify(1, 0, ring)) << "an identified item stays so";
}

// The return value tells whether the weapon can be used, and needs whether it uses arrows at all.
// The third argument suppresses the console message.
TEST_F(ItemPlacementTest, BowsNeedArrowsInTheQuiver)
{
    game.texts["OutOfArrows"] = u"No arrows";
    player->inventory.equipment[kSlotWeapon] = Item(bow);
    bool needs = false;
    EXPECT_FALSE(engine.CheckArrows(1, 0, true, &needs));
    EXPECT_TRUE(needs);
    EXPECT_TRUE(game.console.lines.empty()) << "quiet";
    EXPECT_FALSE(engine.CheckArrows(1, 0, false, &needs));
    ASSERT_EQ(game.console.lines.size(), 1u);
    EXPECT_EQ(game.console.lines[0].first, u"No arrows");

    // A stack with count 0 still occupies the slot, so the engine has to look at the count and not
    // just at whether the quiver is empty.
    player->inventory.equipment[kSlotQuiver] = Item(arrows, 0);
    EXPECT_FALSE(engine.CheckArrows(1, 0, true, &needs)) << "an empty stack";
    player->inventory.equipment[kSlotQuiver].count = 3;
    EXPECT_TRUE(engine.CheckArrows(1, 0, true, &needs));

    player->inventory.equipment[kSlotWeapon] = Item(sword);
    player->inventory.equipment[kSlotQuiver].MakeEmpty();
    // A sword passes with an empty quiver, and needs is cleared although the bow had set it.
    EXPECT_TRUE(engine.CheckArrows(1, 0, false, &needs));
    EXPECT_FALSE(needs);
}

// Wares go to the end of the trader's bag, row by row.
bool ReceiveWare(void* context, int levelSlot, int trader, ItemRecord& item)
{
    // The context is the engine pointer handed to SetWareReceiverForTesting, so it must be cast
    // back to exactly that type.
    auto* engine = static_cast<RulesEngine*>(context);
    Being* being = engine->FindBeing(levelSlot, trader);
    // Since the item count is used as the row, stopping at 44 also keeps the row within the bag's
    // rows 0 to 43.
    if (being == nullptr || being->inventory.bag.count >= 44)
        return false;
    const int n = int(being->inventory.bag.count);
    return engine->PlaceItem(levelSlot, trader, 0, n, &item);
}

TEST_F(ItemPlacementTest, APotionTraderGetsTheStandardPotionsFirst)
{
    CharType& type = AddType("herbalist");
    type.ShopItems[kItemPotion] = 1;
    type.trader = 1;
    monster->charType = &type;
    engine.SetWareReceiverForTesting(&ReceiveWare, &engine);

    // Each call adds one ware. The order of this list is the order in which the trader is expected
    // to receive its standard potions, each with a single ingredient of strength 3.
    for (int ingredient : {kIngredientMan, kIngredientSta, kIngredientHea}) {
        ASSERT_TRUE(engine.AddTraderWare(1, 20, true));
        const ItemRecord& ware = monster->inventory.bag.data[monster->inventory.bag.count - 1].item;
        EXPECT_EQ(ware.attributes[0].id, ingredient);
        EXPECT_EQ(ware.attributes[0].value, 3);
        EXPECT_EQ(ware.attributes[1].id, kAttributeEnd);
        EXPECT_TRUE(ware.IsIdentified());
    }
    // All three standard potions are in stock now, so a fourth call with the flag finds nothing to
    // add.
    EXPECT_FALSE(engine.AddTraderWare(1, 20, true)) << "only the standard potions with the potions-only flag";

    EXPECT_TRUE(engine.RestockTrader(1, 20));
    const uint32_t count = monster->inventory.bag.count;
    EXPECT_GT(count, 3u);
    EXPECT_LE(count, 44u);
    // Wares 0 to 2 are the standard potions from above. Whatever the restock added must be
    // something else, that is, not a lone ingredient from the standard range.
    for (uint32_t i = 3; i < count; ++i) {
        const ItemRecord& ware = monster->inventory.bag.data[i].item;
        const bool pureStandard = ware.attributes[1].id == kAttributeEnd && ware.attributes[0].id >= kIngredientHea &&
                                  ware.attributes[0].id <= kIngredientCle;
        EXPECT_FALSE(pureStandard) << "ware " << i;
        EXPECT_TRUE(ware.IsIdentified());
    }
}

// Two classes are on sale and the bag starts with a weapon, so armour is the first class missing.
TEST_F(ItemPlacementTest, ATraderRestocksTheFirstClassItLacks)
{
    CharType& type = AddType("smith");
    type.ShopItems[kItemWeapon] = 1;
    type.ShopItems[kItemArmour] = 1;
    type.trader = 1;
    monster->charType = &type;
    engine.SetWareReceiverForTesting(&ReceiveWare, &engine);
    ASSERT_TRUE(engine.PlaceItem(1, 20, 0, 0, Item(sword)));

    ASSERT_TRUE(engine.AddTraderWare(1, 20, false));
    // Index 0 is the sword placed above, which makes 1 the new ware.
    const ItemRecord& ware = monster->inventory.bag.data[1].item;
    ASSERT_NE(db.GetType(ware.type), nullptr);
    EXPECT_EQ(db.GetType(ware.type)->itemClass, kItemArmour) << "armour: it holds a weapon already";
    EXPECT_TRUE(ware.IsIdentified());
    // New stock comes at full durability.
    EXPECT_EQ(ware.count, int(db.GetMaxDurability(ware)));
    EXPECT_FALSE(engine.AddTraderWare(1, 20, true)) << "it sells no potions";

    // The monster points to this same type, so the change takes effect at once; the classes on
    // sale alone do not make a trader.
    type.trader = 0;
    EXPECT_FALSE(engine.AddTraderWare(1, 20, false)) << "no trader";
}

} // namespace
