/*
 * Checks the rule that decides whether one being sees another as an enemy. The side byte of a
 * being is either 240 + n for side n or the slot of the player whose party it belongs to. The
 * tests place beings with chosen bytes in level 1 and ask about ordered pairs, the viewer first
 * and the target second. The side table gives the basic answer; effects, control by a player and
 * deathmatch can change it.
 */
#include <gtest/gtest.h>

#include "tests/rules/RulesKit.h"

namespace {

class HostilityTest : public ruleskit::RulesFixture {
protected:
    void SetUp() override
    {
        RulesFixture::SetUp();
        level = &MakeLevel(1, {"........"});
    }
    Being& Add(int index, uint8_t side) { return AddBeing(*level, index, 20 + index, 10, side); }
    void Mark(Being& being, int kind)
    {
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on
        // without the effect.
        ASSERT_GE(being.AddEffect(kind, 0, kNotFromItem, kAttrNone, kModeAdd, -1, 0, kNever, 0, 0, 0, 0), 0);
    }

    Level* level = nullptr;
};

TEST_F(HostilityTest, TheSideTable)
{
    // Rows are the viewer's side and columns the target's. The table is symmetric, side 3 has no
    // enemies at all, and only side 5 is hostile to itself.
    const uint8_t table[7][7] = {
        {0, 1, 0, 0, 1, 1, 1}, {1, 0, 1, 0, 1, 1, 1}, {0, 1, 0, 0, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 0},
        {1, 1, 1, 0, 0, 1, 1}, {1, 1, 1, 0, 1, 1, 1}, {1, 1, 0, 0, 1, 1, 0},
    };
    for (int a = 0; a < 7; ++a) {
        for (int b = 0; b < 7; ++b) {
            EXPECT_EQ(IsSideHostile(a, b), table[a][b] != 0) << a << " " << b;
            Add(20, uint8_t(240 + a));
            Add(21, uint8_t(240 + b));
            EXPECT_EQ(engine.IsHostile(1, 20, 21), table[a][b] != 0) << a << " " << b;
            Remove(*level, 20);
            Remove(*level, 21);
        }
    }
    // Players' parties count as side 0; bytes that name no side are nobody's enemy.
    Add(20, 3);
    Add(21, 241);
    // Neither 100 nor 250 names a side: 250 - 240 gives 10, while the table ends at side 6.
    Add(22, 100);
    Add(23, 250);
    EXPECT_TRUE(engine.IsHostile(1, 20, 21));
    EXPECT_FALSE(engine.IsHostile(1, 22, 21));
    EXPECT_FALSE(engine.IsHostile(1, 21, 23));
    EXPECT_FALSE(IsSideHostile(7, 0));
}

TEST_F(HostilityTest, SelfMissingAndNegativeBeingsAreNotEnemies)
{
    // Two beings of side 5 would be enemies by the table, so each refusal below comes from the
    // check for self, a missing being or a missing level.
    Add(20, 245);
    Add(21, 245);
    EXPECT_TRUE(engine.IsHostile(1, 20, 21)) << "side 5 is hostile to itself";
    EXPECT_FALSE(engine.IsHostile(1, 20, 20));
    EXPECT_FALSE(engine.IsHostile(1, -1, 21));
    EXPECT_FALSE(engine.IsHostile(1, 20, 30));
    EXPECT_FALSE(engine.IsHostile(1, 20, 216));
    EXPECT_FALSE(engine.IsHostile(5, 20, 21));
    Add(22, 244);
    Add(23, 244);
    EXPECT_FALSE(engine.IsHostile(1, 22, 23));
}

TEST_F(HostilityTest, EffectsOverrideTheSides)
{
    // Side 3 is neutral to itself, so hostility here can only come from an effect. Stigma works on
    // its bearer as a target: the reverse question still gives false.
    Being& a = Add(20, 243);
    Being& b = Add(21, 243);
    EXPECT_FALSE(engine.IsHostile(1, 20, 21));
    Mark(b, 22); // stigma: everybody's enemy
    EXPECT_TRUE(engine.IsHostile(1, 20, 21));
    EXPECT_FALSE(engine.IsHostile(1, 21, 20));
    Mark(a, 24); // possession: sees everybody as an enemy
    EXPECT_TRUE(engine.IsHostile(1, 20, 21));

    Being& c = Add(22, 240);
    Being& d = Add(23, 241);
    Mark(d, 27); // protective circle
    EXPECT_TRUE(engine.IsHostile(1, 22, 23)) << "only the marked creature classes respect the circle";
    // Either class bit is enough. The cast is needed because the top bit does not fit a positive
    // int32_t.
    for (int32_t classes : {0x8, int32_t(0x80000000u)}) {
        c.attribs.abils = classes;
        EXPECT_FALSE(engine.IsHostile(1, 22, 23));
    }
    // The viewer still has the class bit from the last round, so the circle would apply if stigma
    // did not win.
    Mark(d, 22);
    EXPECT_TRUE(engine.IsHostile(1, 22, 23)) << "stigma comes before the circle";
}

TEST_F(HostilityTest, ControlledBeingsTakeTheirMastersSide)
{
    Add(0, 0);       // player 0's character
    Add(20, 0);      // its companion
    Add(21, 241);    // an enemy side
    Being& controlled = Add(22, 241);
    // Beings 21 and 22 share side 1 and would be friends by the table, and 22 would be an enemy of
    // 20. Taking side 0 from the master turns both answers round.
    controlled.playerSlot = 0; // player 0 controls a being of side 1
    EXPECT_TRUE(engine.IsHostile(1, 22, 21)) << "hostile to its master's enemies";
    EXPECT_FALSE(engine.IsHostile(1, 22, 20)) << "friendly to its master's friends";
    EXPECT_TRUE(engine.IsHostile(1, 21, 22));
}

TEST_F(HostilityTest, DeathmatchSetsPlayersAndTheirPartiesAgainstEachOther)
{
    Add(0, 0);
    Add(1, 1);
    Add(20, 0);
    Add(21, 1);
    Add(22, 0);
    game.worldMode = 1;
    EXPECT_FALSE(engine.IsHostile(1, 0, 1)) << "cooperative: both are side 0";
    EXPECT_FALSE(engine.IsHostile(1, 20, 21));
    // In world mode 2 the party bytes themselves are compared, so 0 and 1 are enemies although
    // both count as side 0 elsewhere.
    game.worldMode = 2;
    EXPECT_TRUE(engine.IsHostile(1, 0, 1));
    EXPECT_TRUE(engine.IsHostile(1, 20, 21));
    EXPECT_TRUE(engine.IsHostile(1, 20, 1));
    EXPECT_FALSE(engine.IsHostile(1, 20, 22)) << "one party";
    EXPECT_FALSE(engine.IsHostile(1, 20, 0));
}

} // namespace
