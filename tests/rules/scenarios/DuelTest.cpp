#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/rules/scenarios/ScenarioKit.h"

namespace {

class DuelTest : public scenariokit::ScenarioFixture {};

// A member of the players' party and a hostile being, both with a blade,
// face each other and trade blows until one falls: its death events run, the
// killer's party gets the experience and its belongings drop.
TEST_F(DuelTest, TwoArmedEnemiesTradeBlowsUntilOneFalls)
{
    Being& a = Armed(0, 200, 200, 0);
    Being& b = Armed(21, 260, 200, 241);
    b.inventory.stored[0] = Item(helm);
    b.dialog = std::make_unique<scenariokit::SilentDialog>();
    a.health = 60;
    b.health = 45;
    Face(a, 4);
    Face(b, 0);
    GameSRand(7);
    Watch({&a, &b}, 600, 100, [&, after = 0]() mutable { return b.health <= 0 && ++after > 30; });
    const std::vector<std::string> expected = {
        "300 0 health 60->44",    "300 0 bleeds",         "300 21 health 45->31", "300 21 bleeds",
        "300 number -14",         "300 number -16",       "3100 0 health 44->32", "3100 21 health 31->17",
        "3100 21 bleeds",         "3100 number -14",      "3100 number -12",      "5900 0 health 32->16",
        "5900 0 bleeds",          "5900 21 health 17->4", "5900 number -13",      "5900 number -16",
        "7300 0 experience 0->1", "7300 21 health 4->0",
        "7300 dialogue 21 KILLED", "7300 dialogue 21 PKILLED", "7300 number -4",
    };
    EXPECT_EQ(story, expected);
    EXPECT_EQ(a.health, 16);
    // The loser's blade and the helm it carried lie on the ground.
    ASSERT_EQ(level->groundItems.count, 2u);
    EXPECT_EQ(level->groundItems.data[0].item.type, blade);
    EXPECT_EQ(level->groundItems.data[1].item.type, helm);
    EXPECT_EQ(std::make_pair(level->groundItems.data[1].x, level->groundItems.data[1].y), std::make_pair(260, 200));
}

// Standing after a hit plays its reaction through; the being is ready again
// and goes on fighting instead of standing frozen.
TEST_F(DuelTest, ABeingThatReelsFromAHitFightsOn)
{
    Being& a = Armed(0, 200, 200, 0);
    Being& b = Armed(21, 260, 200, 241);
    Face(a, 4);
    Face(b, 0);
    GameSRand(7);
    engine.SetAction(0, 21, 19, 0, 0, 0, 0, -1);
    ASSERT_EQ(b.behaviour.walk.phase, 2);
    EXPECT_LT(Run(50, 100, [&]() { return b.behaviour.walk.phase == 1; }), 50) << "ready again";
    game.inputs.clear();
    const auto struck = [&]() {
        for (const auto& input : game.inputs)
            if (input.being == 21 && input.input == 1000)
                return true;
        return false;
    };
    EXPECT_LT(Run(100, 100, struck), 100) << "and strikes";
}

} // namespace
