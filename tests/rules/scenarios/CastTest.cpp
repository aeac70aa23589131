#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/rules/scenarios/ScenarioKit.h"

namespace {

class CastTest : public scenariokit::ScenarioFixture {};

// The player's being is asked to cast a damaging spell at a hostile being
// that stands still.
TEST_F(CastTest, ARequestedSpellIsCastAndHitsItsTarget)
{
    Being& caster = Fighter(0, 200, 200);
    caster.partyLeader = 0;
    SetPlayer(0, *level, 0);
    caster.nextIdleSound = kNever;
    caster.gfx = std::make_unique<beingkit::FakeGfx>("caster", 0);
    constexpr int kSpell = 3;
    caster.attribs.SpellsFlags[kSpell] |= 1;
    SetSkill(caster, SchoolSkill(GetSpellDefinition(kSpell)->school), 50);
    caster.mana = caster.GetAttribute(kAttrMaxMana);
    Being& target = Armed(21, 340, 200, 241);
    target.flags |= 4;
    MoveSet spellMoves;
    ASSERT_TRUE(spellMoves.entries.Grow(1));
    spellMoves.entries.data[spellMoves.entries.count++] = MoveSetEntry{nullptr, 15, 0, nullptr, 0};
    game.spellMoves = &spellMoves;
    GameSRand(3);
    CastRequest request;
    request.levelSlot = 0;
    request.being = 0;
    request.spell = kSpell;
    request.target = 21;
    request.x = 340;
    request.y = 200;
    ASSERT_TRUE(engine.RequestCastSpell(request));
    const int mana = caster.mana;
    Watch({&caster, &target}, 20, 100, [] { return false; });
    // The caster turns to the target, takes its stance and plays the casting
    // move of the spell; past its middle the spell is paid and strikes.
    const std::vector<ruleskit::FakeRulesSession::Input> expectedInputs = {{0, 4, 0, 0}, {0, 13, 0, 0}, {0, 1000, 0, 0}};
    std::vector<ruleskit::FakeRulesSession::Input> inputs;
    for (const auto& input : game.inputs)
        if (input.being == 0)
            inputs.push_back(input);
    EXPECT_EQ(inputs, expectedInputs);
    EXPECT_EQ(game.acquiredSpells, std::vector<int>{kSpell});
    EXPECT_EQ(game.actions[&caster].resolved, 1) << "released once";
    EXPECT_EQ(mana - caster.mana, 14);
    const std::vector<std::string> expected = {"500 21 health 400->333", "500 21 bleeds", "500 number -67"};
    EXPECT_EQ(story, expected);
}

} // namespace
