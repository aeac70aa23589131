/*
 * Checks how far a being likes the player, how likely it is to be persuaded, and how likely a
 * theft from it is to succeed. The tests share one pair in level slot 0: the player's character as
 * being 0 and a neutral being 16, with equal attributes so that terms built on a difference start
 * at nothing. A test changes fields of the two directly or raises a skill to a wanted rank, then
 * asks the engine for the number. Many expected values are written as a base plus the terms added
 * to it, so a failure points to the term that went wrong.
 */
#include <gtest/gtest.h>

#include "tests/rules/RulesKit.h"
#include "world/items/ItemDatabase.h"

namespace {

constexpr int kSteal = 99;
constexpr int kAuthority = 83;

class RulesPersuasionTest : public ruleskit::RulesFixture {
protected:
    void SetUp() override
    {
        RulesFixture::SetUp();
        level = &MakeLevel(0, {"........"});
        player = &AddBeing(*level, 0, 20, 10);
        SetPlayer(0, *level, 0);
        other = &AddBeing(*level, 16, 100, 10, 243); // a neutral side
        for (Being* b : {player, other}) {
            b->attribs.level = 60;
            SetAtts(*b, {100, 100, 100, 100, 100});
        }
    }

    // Raises the skill's raw points until it reaches the rank.
    static void RaiseTo(Being& b, int skill, int rank)
    {
        // Counts up from 0, so the being ends with the fewest points that give the rank. A being
        // already at the rank keeps its points, and one above it fails the check below, as the
        // loop never lowers a skill that is too high.
        for (int points = 0; points <= kMaxSkillPoints && b.GetSkillRank(skill) < rank; ++points)
            SetSkill(b, skill, points);
        // ASSERT_EQ needs a function returning void, and on failure it leaves this helper but not
        // the test that called it.
        ASSERT_EQ(b.GetSkillRank(skill), rank);
    }

    Level* level = nullptr;
    Being* player = nullptr;
    Being* other = nullptr;
};

TEST_F(RulesPersuasionTest, PopularityByTemperOnceTheFameCounts)
{
    struct Case {
        int arch;
        int a; // the player's alignment
        int d; // the being's alignment
        int expected;
    };
    // Each row starts from a popularity of 50. Temper 0 with alignments 10 and -5 gives 50 - 50 =
    // 0, raised to 1; temper 1 with 3 and 9 gives 10 - 6 / 2 = 7, so 57.
    const Case cases[] = {
        {0, 10, -5, 1},  // opposite alignments cost a x d; never below 1
        {0, 4, 10, 52},  // a below |d|: half of a
        {0, 20, 10, 70}, // else all of a
        {1, 20, 5, 65},  // |d| < |a|: the difference
        {1, 3, 9, 57},   // else 10 - (d - a) / 2
        {2, -10, 10, 55},
        {2, 10, 10, 65},
        {3, 7, 7, 75},   // equal alignments: 25 more
        {3, -20, 20, 35},
        {3, 40, -40, 1},
        {7, 30, 30, 50}, // no such temper
    };
    game.fame = 500;
    // Fame equal to the cognizance is already enough; the 499 at the end is one short and leaves
    // the stored 50.
    other->attribs.Cognizance = 500;
    for (const Case& c : cases) {
        other->attribs.ArchType = uint8_t(c.arch);
        player->attribs.Alignment = int16_t(c.a);
        other->attribs.Alignment = int16_t(c.d);
        other->popularity = 50;
        EXPECT_EQ(engine.GetPopularity(0, 16), c.expected) << c.arch << " " << c.a << " " << c.d;
    }
    game.fame = 499;
    EXPECT_EQ(engine.GetPopularity(0, 16), 50) << "before the fame reaches the cognizance alignments do not count";
}

TEST_F(RulesPersuasionTest, HostileBeingsDislikeTheLocalPlayer)
{
    // A hostile being answers 0, below the floor of 1 that the neutral one gets at the end. The
    // dislike depends on the player's level slot: with slot 3 the same hostile being answers its
    // stored 50.
    other->partyLeader = 241;
    EXPECT_EQ(engine.GetPopularity(0, 16), 0);
    game.players[0].levelSlot = 3; // the player's character is elsewhere
    EXPECT_EQ(engine.GetPopularity(0, 16), 50);
    game.players[0].levelSlot = 0;
    other->partyLeader = 243;
    other->popularity = -30;
    EXPECT_EQ(engine.GetPopularity(0, 16), 1) << "any other being's is at least 1";
}

TEST_F(RulesPersuasionTest, RhetoricRaisesThePopularity)
{
    RaiseTo(*player, kSkillRhetoric, 1);
    // The whole attribute value counts here from rank 1, while a threat gains a fifth of it and
    // needs rank 3.
    const int level95 = player->GetAttribute(kSkillRhetoric);
    EXPECT_EQ(engine.GetPopularity(0, 16), 50 + level95);
}

TEST_F(RulesPersuasionTest, PersuasionTableAndTerms)
{
    // Rows are tempers, columns the kinds of persuasion. Equal intelligence and alignments 50
    // apart leave the bare table value.
    const int table[4][4] = {{5, 4, 1, 7}, {6, 3, 6, 5}, {7, 6, 4, 1}, {6, 8, 7, 2}};
    player->attribs.Alignment = -25;
    other->attribs.Alignment = 25; // far apart: a fair offer adds nothing
    for (int arch = 0; arch < 4; ++arch)
        for (int kind = 0; kind < 4; ++kind) {
            other->attribs.ArchType = uint8_t(arch);
            EXPECT_EQ(engine.GetPersuasionChance(0, 0, 16, kind), table[arch][kind]) << arch << " " << kind;
        }

    other->attribs.ArchType = 0;
    // The fourth attribute is intelligence. The player's 100 against 60 leads by 40, which adds 5
    // to kind 1 and 8 to kind 2, so both come to 9.
    SetAtts(*other, {100, 100, 100, 60, 100});
    EXPECT_EQ(engine.GetPersuasionChance(0, 0, 16, 0), 5) << "money ignores intelligence";
    EXPECT_EQ(engine.GetPersuasionChance(0, 0, 16, 1), 4 + 40 / 8);
    EXPECT_EQ(engine.GetPersuasionChance(0, 0, 16, 2), 1 + 40 / 5);
    // Now the player trails by 50: 1 - 50 / 5 = -9, which is cut off at 0.
    SetAtts(*player, {100, 100, 100, 10, 100});
    EXPECT_EQ(engine.GetPersuasionChance(0, 0, 16, 2), 0) << "a negative sum gives 0";

    struct Fair {
        int e;
        int added;
    };
    // The bonus falls in steps at alignment gaps of 5, 10 and 20. The player's intelligence is
    // still 10 here and the 7 stays whole, so kind 3 ignores intelligence as money does.
    for (const Fair f : {Fair{0, 3}, Fair{4, 3}, Fair{5, 2}, Fair{9, 2}, Fair{10, 1}, Fair{19, 1}, Fair{20, 0}}) {
        player->attribs.Alignment = int16_t(-f.e);
        other->attribs.Alignment = 0;
        EXPECT_EQ(engine.GetPersuasionChance(0, 0, 16, 3), 7 + f.added) << f.e;
    }
    EXPECT_EQ(engine.GetPersuasionChance(0, 0, 16, 4), 0) << "no such kind";
    EXPECT_EQ(engine.GetPersuasionChance(0, 0, 99, 0), 0) << "no such being";
}

TEST_F(RulesPersuasionTest, ThreatsGainFromAuthorityAndRhetoric)
{
    other->attribs.ArchType = 1; // threat 6
    RaiseTo(*player, kAuthority, 1);
    EXPECT_EQ(engine.GetPersuasionChance(0, 0, 16, 2), 6) << "authority counts above rank 1";
    RaiseTo(*player, kAuthority, 2);
    // Read after the rank is raised, because the added points change the attribute value too.
    const int authority = player->GetAttribute(kAuthority) / 5;
    EXPECT_EQ(engine.GetPersuasionChance(0, 0, 16, 2), 6 + authority);
    RaiseTo(*player, kSkillRhetoric, 2);
    EXPECT_EQ(engine.GetPersuasionChance(0, 0, 16, 2), 6 + authority) << "rhetoric counts from rank 3";
    RaiseTo(*player, kSkillRhetoric, 3);
    EXPECT_EQ(engine.GetPersuasionChance(0, 0, 16, 2), 6 + authority + player->GetAttribute(kSkillRhetoric) / 5);
}

TEST_F(RulesPersuasionTest, EveryStealAttemptMakesTheNextHarder)
{
    ItemType purse = itemkit::MakeType(kItemValuable, "purse", 1);
    purse.DifOfSteal = 2.0f;
    const ItemRecord item = itemkit::MakeItem(itemkit::AddTypeTo(db, purse), 1, 1);
    const double f = double(db.GetStealFactor(item)) * 2.0;
    SetAtts(*other, {10, 10, 10, 20, 10});
    RaiseTo(*player, kSteal, 1);
    const double base = (7.0 * player->GetAttribute(kSteal) + 10.0) * f;

    struct Case {
        int attempts;
        double penalty; // of intelligence 20
    };
    // Each earlier attempt adds a quarter of the being's intelligence to the penalty: 20 + 4 * 5 =
    // 40 after four.
    for (const Case c : {Case{0, 20}, Case{1, 25}, Case{4, 40}}) {
        other->behaviour.stealAttempts = c.attempts;
        EXPECT_EQ(engine.GetStealChance(0, 0, 16, item), int(base - c.penalty)) << c.attempts;
    }
    RaiseTo(*player, kSteal, 4);
    // The base is worked out again because the skill has grown. Rank 4 halves just the part that
    // attempts add: 20 + 20 / 2 = 30 instead of 40.
    const double master = (7.0 * player->GetAttribute(kSteal) + 10.0) * f;
    other->behaviour.stealAttempts = 4;
    EXPECT_EQ(engine.GetStealChance(0, 0, 16, item), int(master - 30)) << "a master suffers half as much";
    other->behaviour.stealAttempts = 100000;
    EXPECT_LT(engine.GetStealChance(0, 0, 16, item), 0) << "the chance may be negative";
}

} // namespace
