#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/rules/scenarios/ScenarioKit.h"

namespace {

class DuelTest : public scenariokit::ScenarioFixture {};

// A member of the players' party and a hostile being, both with a blade,
// face each other and trade blows until one falls; the killer's party gets
// the experience.
TEST_F(DuelTest, TwoArmedEnemiesTradeBlowsUntilOneFalls)
{
    Being& a = Armed(0, 200, 200, 0);
    Being& b = Armed(21, 260, 200, 241);
    b.inventory.stored[0] = Item(helm);
    a.health = 60;
    b.health = 45;
    Face(a, 4);
    Face(b, 0);
    GameSRand(7);
    Watch({&a, &b}, 600, 100, [&, after = 0]() mutable { return b.health <= 0 && ++after > 30; });
    const std::vector<std::string> expected = {
        "700 0 health 60->44",    "700 0 bleeds",         "700 21 health 45->31", "700 21 bleeds",
        "700 number -14",         "700 number -16",       "3500 0 health 44->32", "3500 21 health 31->17",
        "3500 21 bleeds",         "3500 number -14",      "3500 number -12",      "6300 0 health 32->16",
        "6300 0 bleeds",          "6300 21 health 17->4", "6300 number -13",      "6300 number -16",
        "7700 0 experience 0->1", "7700 21 health 4->0",  "7700 number -4",
    };
    EXPECT_EQ(story, expected);
    EXPECT_EQ(a.health, 16);
    // The loser's blade and the helm it carried lie on the ground.
    ASSERT_EQ(level->groundItems.count, 2u);
    EXPECT_EQ(level->groundItems.data[0].item.type, blade);
    EXPECT_EQ(level->groundItems.data[1].item.type, helm);
    EXPECT_EQ(std::make_pair(level->groundItems.data[1].x, level->groundItems.data[1].y), std::make_pair(260, 200));
}

} // namespace
