#include <gtest/gtest.h>

#include <iostream>

#include "tests/rules/scenarios/ScenarioKit.h"

namespace {

class DuelTest : public scenariokit::ScenarioFixture {};

TEST_F(DuelTest, TwoArmedEnemiesFightToTheEnd)
{
    Being& a = Armed(20, 200, 200, 240);
    Being& b = Armed(21, 260, 200, 241);
    Face(a, 4);
    Face(b, 0);
    GameSRand(7);
    const int frames = Run(600, 100, [&]() { return !(a.health > 0 && b.health > 0); });
    std::cout << "frames " << frames << " a " << a.health << " b " << b.health << "\n";
    for (auto& l : game.trace)
        if (l.rfind("scene", 0) && l.rfind("events", 0) && l.rfind("deliver", 0))
            std::cout << l << "\n";
    for (auto& i : game.inputs)
        std::cout << "input " << i.being << " " << i.input << "\n";
}

} // namespace
