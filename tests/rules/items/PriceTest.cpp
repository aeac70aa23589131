/*
 * Checks how the engine values items and turns that value into trade and repair prices, and which
 * items it refuses to buy. The fixture registers a few types with round base prices, so expected
 * results can be worked out by hand. The tests start from the plain value, go on to scaling by
 * quantity and durability, then to the trader's popularity and the rhetoric skill, and last to
 * repair costs and sell blockers. Trade prices need a player's being for the skill, which Trader
 * sets up.
 */
#include <gtest/gtest.h>

#include <climits>

#include "tests/rules/RulesKit.h"
#include "world/items/ItemDatabase.h"

namespace {

using itemkit::AddTypeTo;
using itemkit::MakeItem;
using itemkit::MakeType;

// Passed in place of the trader's popularity.
constexpr int kPlain = INT_MAX; // the plain value, without trade

class RulesPriceTest : public ruleskit::RulesFixture {
protected:
    void SetUp() override
    {
        RulesFixture::SetUp();
        ItemType valuable = MakeType(kItemValuable, "gem", 1);
        valuable.price = 100;
        gem = AddTypeTo(db, valuable);
        ItemType blade = MakeType(kItemWeapon, "blade", 60);
        blade.price = 200;
        blade.weapon.id = 10;
        sword = AddTypeTo(db, blade);
        ItemType shafts = MakeType(kItemArrows, "shafts", 1);
        shafts.price = 5;
        arrows = AddTypeTo(db, shafts);
        ItemType flask = MakeType(kItemPotion, "brew", 1);
        flask.price = 10;
        flask.potion.type = 0;
        potion = AddTypeTo(db, flask);
        ItemType paper = MakeType(kItemScroll, "paper", 1);
        paper.price = 1;
        scroll = AddTypeTo(db, paper);
        ItemType relic = MakeType(kItemValuable, "idol", 1);
        relic.price = 100;
        relic.flags = kTypeQuest;
        quest = AddTypeTo(db, relic);
    }

    // Quality, attributes, count and maximum feed the price separately, so each can be varied
    // alone. The maximum defaults to 0, meaning no durability to scale by.
    ItemRecord Item(int type, int quality, std::initializer_list<ItemAttribute> attributes = {}, int count = 1,
                    int maximum = 0)
    {
        ItemRecord item = MakeItem(type, count, maximum, kItemIdentified);
        item.SetQuality(quality);
        itemkit::SetAttributes(item, attributes);
        return item;
    }

    // The player's being of slot 0 with the trade skill at the rank.
    Being& Trader(int rank)
    {
        Level& level = MakeLevel(0, {"...."});
        Being& b = AddBeing(level, 0, 20, 10);
        SetPlayer(0, level, 0);
        b.attribs.level = 60;
        SetAtts(b, {100, 100, 100, 100, 100});
        for (int points = 0; points <= kMaxSkillPoints && b.GetSkillRank(kSkillRhetoric) < rank; ++points)
            SetSkill(b, kSkillRhetoric, points);
        EXPECT_EQ(b.GetSkillRank(kSkillRhetoric), rank);
        return b;
    }

    int gem = -1, sword = -1, arrows = -1, potion = -1, scroll = -1, quest = -1;
};

// A grade adds a tenth of the base price, and attribute bands add to a factor: 1 for ordinary, 2
// for strong, 3 for relic. So grade 2 with a strong attribute gives 120 * 3 = 360, and an ordinary
// plus a relic one gives 100 * (1 + 1 + 3) = 500.
TEST_F(RulesPriceTest, ValueOfQualityAttributeBandsAndFlatAmounts)
{
    struct Case {
        const char* what;
        ItemRecord item;
        int value;
    };
    // Flat amounts come on top of the factor: 100 * 2 + 500 = 700 for the strength attribute.
    // Behind the end marker the band no longer counts but the flat amount does, hence 120 + 500 =
    // 620.
    const Case cases[] = {
        {"plain, grade 2", Item(gem, 2), 120},
        {"one ordinary attribute", Item(gem, 2, {{10, 5}}), 240},
        {"one strong attribute", Item(gem, 2, {{90, 5}}), 360},
        {"one relic attribute", Item(gem, 2, {{170, 5}}), 480},
        {"an ordinary band and a relic band", Item(gem, 0, {{10, 1}, {170, 1}}), 500},
        {"a strength attribute adds 500", Item(gem, 0, {{0, 2}}), 700},
        {"a strong one 1000", Item(gem, 0, {{80, 2}}), 1300},
        {"the prophet 5000", Item(gem, 0, {{85, 2}}), 5300},
        {"skill ids 134 and 136 add 3000", Item(gem, 0, {{134, 1}}), 3300},
        {"flat amounts count behind the end of the list", Item(gem, 2, {{255, 0}, {0, 3}}), 620},
        {"an id in no band", Item(gem, 0, {{70, 1}}), 100},
        {"potion: ingredients and their mean strength", Item(potion, 0, {{245, 3}, {246, 5}}), 28},
        {"potion without ingredients", Item(potion, 3), 10},
        {"arrows of strength 5", Item(arrows, 0, {{32, 5}}, 1), 6},
        {"arrows of a negative strength count as strong", Item(arrows, 0, {{32, -1}}, 1), 6},
        {"plain arrows keep their grade", Item(arrows, 1, {}, 1), 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine.GetItemPrice(0, c.item, kPlain, 0, false), c.value) << c.what;
}

TEST_F(RulesPriceTest, QuantityScalesUnlessIgnored)
{
    const ItemRecord stack = Item(arrows, 0, {}, 20);
    EXPECT_EQ(engine.GetItemPrice(0, stack, kPlain, 0, false), 100) << "20 arrows of 5";
    // Ignoring the quantity gives the price of a single arrow, and for a worn weapon the price at
    // full durability.
    EXPECT_EQ(engine.GetItemPrice(0, stack, kPlain, 0, true), 5);

    const ItemRecord full = Item(sword, 0, {}, 60, 60);
    const ItemRecord half = Item(sword, 0, {}, 30, 60);
    EXPECT_EQ(engine.GetItemPrice(0, full, kPlain, 0, false), 200);
    EXPECT_EQ(engine.GetItemPrice(0, half, kPlain, 0, false), 100) << "half the durability, half the value";
    EXPECT_EQ(engine.GetItemPrice(0, half, kPlain, 0, true), 200);
    const ItemRecord broken = Item(sword, 0, {}, 0, 60);
    // 200 * 0 / 60 would be 0; the lower limit lifts it to 1.
    EXPECT_EQ(engine.GetItemPrice(0, broken, kPlain, 0, false), 1) << "at least 1";
}

TEST_F(RulesPriceTest, ScrollsArePricedByTheirSpell)
{
    SpellInfo info;
    ASSERT_TRUE(engine.GetSpellInfo(-1, -1, 3, nullptr, &info));
    // With a cost of 0 the price would look like that of the undescribable spell below.
    ASSERT_GT(info.manaCost, 0);
    EXPECT_EQ(engine.GetItemPrice(0, Item(scroll, 3, {{253, 3}}), kPlain, 0, false), info.manaCost * 10)
        << "the grade does not count";
    // The lower limit of 1 does not apply here: 0 stays 0, in trade as well.
    EXPECT_EQ(engine.GetItemPrice(0, Item(scroll, 0, {{253, 200}}), kPlain, 0, false), 0)
        << "a spell that cannot be described";
    EXPECT_EQ(engine.GetItemPrice(0, Item(scroll, 0, {{253, 200}}), 50, 1, false), 0);
}

// The fourth argument is 1 when the player sells and 0 when he buys. Selling gives value *
// (popularity + 100) / 300, so 100 * 150 / 300 = 50; buying costs value * (400 - popularity) /
// 200, so 100 * 350 / 200 = 175.
TEST_F(RulesPriceTest, TradersPayHalfAndAskSevenQuartersAtFifty)
{
    Trader(1);
    const ItemRecord item = Item(gem, 0, {}, 1); // worth 100
    EXPECT_EQ(engine.GetItemPrice(0, item, 50, 1, false), 50);
    EXPECT_EQ(engine.GetItemPrice(0, item, 50, 0, false), 175) << "rhetoric below rank 2 counts nothing";
    EXPECT_EQ(engine.GetTradePrice(0, 100.0f, 200, 1), 100.0f);
    EXPECT_EQ(engine.GetTradePrice(0, 100.0f, 400, 0), 1.0f) << "at least 1";
    // 7 * 150 / 300 is 3.5, and the fraction is dropped.
    EXPECT_EQ(engine.GetTradePrice(5, 7.0f, 50, 1), 3.0f) << "a player without a being has no skill";
}

// From rank 2 on, five times the skill value is added to the popularity. The amounts 300 and 200
// cancel the divisors, so rounding plays no part.
TEST_F(RulesPriceTest, RhetoricFromRankTwoMovesThePopularity)
{
    Being& b = Trader(2);
    const int s = b.GetAttribute(kSkillRhetoric);
    ASSERT_GT(s, 0);
    EXPECT_EQ(engine.GetTradePrice(0, 300.0f, 50, 1), float(300 * (50 + 5 * s + 100) / 300));
    EXPECT_EQ(engine.GetTradePrice(0, 200.0f, 50, 0), float(200 * (400 - (50 + 5 * s)) / 200));
}

TEST_F(RulesPriceTest, RepairCostsFollowTheMissingDurability)
{
    Trader(1);
    // GetRepairPrice takes no popularity argument and reads it from the player instead.
    game.players[0].panelParam = 50; // the trader's popularity when the shop opened
    EXPECT_EQ(engine.GetRepairPrice(0, Item(sword, 0, {}, 60, 60)), 1) << "nothing to repair";
    // Worth 200, sold for 100; a quarter missing is worth 25, half of it paid.
    EXPECT_EQ(engine.GetRepairPrice(0, Item(sword, 0, {}, 45, 60)), 12);
    EXPECT_EQ(engine.GetRepairPrice(0, Item(sword, 0, {}, 0, 60)), 50);
    EXPECT_EQ(engine.GetRepairPrice(0, Item(sword, 0, {}, 90, 60)), 1) << "above the maximum";
    EXPECT_EQ(engine.GetRepairPrice(0, Item(sword, 0, {}, 5, 0)), 1) << "no maximum: no division by zero";
    // The gem is worth 100 and sells for 50, of which half is 25.
    EXPECT_EQ(engine.GetRepairPrice(0, Item(gem, 0)), 25) << "without a durability: half the price";
}

TEST_F(RulesPriceTest, SellBlockersInTheirOrder)
{
    ItemRecord unknownCursed = Item(gem, 0, {{10, 1}});
    // Assigning drops the identified bit, while the |= used for the others keeps it.
    unknownCursed.flags = kItemCursed;
    ItemRecord cursed = Item(gem, 0, {{10, 1}});
    cursed.flags |= kItemCursed;
    ItemRecord questCursed = Item(quest, 0);
    questCursed.flags |= kItemCursed;
    EXPECT_EQ(engine.GetSellBlocker(unknownCursed), 1) << "not identified wins";
    EXPECT_EQ(engine.GetSellBlocker(cursed), 2);
    EXPECT_EQ(engine.GetSellBlocker(questCursed), 2) << "cursed before quest";
    EXPECT_EQ(engine.GetSellBlocker(Item(quest, 0)), 3);
    EXPECT_EQ(engine.GetSellBlocker(Item(gem, 0, {{10, 1}})), 0);

    Trader(1);
    game.texts["SellResult_NotIdentified"] = u"unknown";
    game.texts["SellResult_Cursed"] = u"cursed";
    game.texts["SellResult_QuestItem"] = u"quest";
    // 0 means that nothing blocks the sale and 4 is no known blocker; both return false and print
    // nothing.
    EXPECT_FALSE(engine.ReportSellBlocker(0, 0));
    EXPECT_FALSE(engine.ReportSellBlocker(0, 4));
    EXPECT_TRUE(game.console.lines.empty()) << "other values are silent";
    for (int blocker = 1; blocker <= 3; ++blocker)
        EXPECT_TRUE(engine.ReportSellBlocker(0, blocker));
    ASSERT_EQ(game.console.lines.size(), 3u);
    EXPECT_EQ(game.console.lines[0].first, u"unknown");
    EXPECT_EQ(game.console.lines[1].first, u"cursed");
    EXPECT_EQ(game.console.lines[2].first, u"quest");
    EXPECT_EQ(game.console.lines[0].second, GetMessageColour(1));
}

} // namespace
