#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/rules/scenarios/ScenarioKit.h"

namespace {

class ArenaTest : public scenariokit::ScenarioFixture {
protected:
    static void Points(Being& b, const std::vector<BeingPoint>& points)
    {
        ASSERT_TRUE(b.behaviour.patrol.Grow(uint32_t(points.size())));
        for (const BeingPoint& p : points)
            b.behaviour.patrol.data[b.behaviour.patrol.count++] = p;
    }
    std::string Alive() const
    {
        std::string out;
        for (int i = 0; i < Level::kBeingSlots; ++i)
            if (const Being* b = level->GetBeing(i); b != nullptr && b->health > 0) {
                if (!out.empty())
                    out += ' ';
                out += std::to_string(i) + ':' + std::to_string(b->health);
            }
        return out;
    }
};

// The players' side: the player's being (it stands, as no player gives
// orders), its companion and an allied guard at its post; the hostile side:
// a patrol walking towards them and an ambusher waiting off its path.
TEST_F(ArenaTest, TwoSidesFightToADeterministicEnd)
{
    Being& leader = Armed(0, 100, 240, 0);
    SetPlayer(0, *level, 0);
    Being& companion = Armed(1, 140, 250, 0);
    companion.behaviour.strategyKind = 5;
    companion.behaviour.patrolIndex = 0;
    Being& guard = Armed(20, 200, 300, 240);
    guard.behaviour.strategyKind = 1;
    Points(guard, {{4, 0}, {200, 300}});
    Being& patrol = Armed(30, 500, 240, 241);
    patrol.behaviour.strategyKind = 4;
    Points(patrol, {{500, 240}, {260, 240}});
    Being& ambusher = Armed(31, 560, 400, 241);
    ambusher.behaviour.strategyKind = 2;
    Points(ambusher, {{560, 400}, {380, 300}});
    for (Being* b : {&leader, &companion, &guard, &patrol, &ambusher})
        b->health = 80;
    Face(leader, 4);
    Face(companion, 4);
    Face(patrol, 0);
    Face(ambusher, 0);
    GameSRand(11);
    auto sideDown = [&](std::initializer_list<Being*> side) {
        for (Being* b : side)
            if (b->health > 0)
                return false;
        return true;
    };
    std::vector<std::string> deaths;
    std::set<int> fallen;
    const int frames = Run(1500, 100, [&]() {
        for (Being* b : {&leader, &companion, &guard, &patrol, &ambusher})
            if (b->health <= 0 && fallen.insert(b->index).second)
                deaths.push_back(std::to_string(game.gameTime / 1000 - start) + " " + std::to_string(b->index));
        return sideDown({&leader, &companion, &guard}) || sideDown({&patrol, &ambusher});
    });
    // The guard meets the patrol first; the ambusher springs its ambush
    // (and leaves its strategy) once an enemy comes near its place; the
    // companion joins in when the fight comes within reach of its leader.
    EXPECT_EQ(deaths, (std::vector<std::string>{"5000 30", "11600 31"}));
    EXPECT_EQ(frames, 116);
    EXPECT_EQ(Alive(), "0:80 1:64 20:43");
    EXPECT_EQ(ambusher.behaviour.strategyKind, 0);
}

} // namespace
