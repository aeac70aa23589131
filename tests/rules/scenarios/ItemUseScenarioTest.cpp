// Beings no player controls use their items in whole frame steps: a wounded
// one drinks its health potion, a hostile one readies its seal and casts it
// at its enemy.
#include <gtest/gtest.h>

#include "tests/rules/scenarios/ScenarioKit.h"

namespace {

class ItemUseScenario : public scenariokit::ScenarioFixture {};

// Nothing here orders the being to drink: the potion is only put in its bag, and the frame steps
// must lead it to use the item by itself.
TEST_F(ItemUseScenario, AWoundedBeingDrinksItsHealthPotion)
{
    ItemType flaskType = itemkit::MakeType(kItemPotion, "flask", 1);
    const int flask = itemkit::AddTypeTo(db, flaskType);
    Being& b = Armed(21, 200, 200, 241);
    ItemRecord potion = itemkit::MakeItem(flask, 1, 1, kItemIdentified);
    potion.attributes[0] = {kIngredientHea, 5};
    ASSERT_TRUE(engine.PlaceItem(0, 21, 0, 0, potion));
    // Multiplying before dividing keeps the integer result near 40 percent; 4 / 10 on its own
    // would be 0.
    b.health = b.GetAttribute(kAttrMaxHealth) * 4 / 10;
    const int wounded = b.health;

    // Ends at the first frame with a gain above 10, or after 100 frames of 100 ms.
    Watch({&b}, 100, 100, [&] { return b.health > wounded + 10; });
    EXPECT_GT(b.health, wounded + 10);
    EXPECT_TRUE(b.inventory.bag.count == 0) << "the potion is drunk";
}

TEST_F(ItemUseScenario, AHostileBeingReadiesItsSealAndCastsIt)
{
    Being& carrier = Armed(21, 200, 200, 241);
    Being& enemy = Armed(0, 420, 200, 0);
    enemy.flags |= 4; // stands still
    ASSERT_TRUE(engine.PlaceItem(0, 21, 0, 0, itemkit::MakeItem(seal, 5, 5, kItemIdentified)));
    MoveSet sealMoves;
    ASSERT_TRUE(sealMoves.entries.Grow(1));
    sealMoves.entries.data[sealMoves.entries.count++] = MoveSetEntry{nullptr, 15, 0, nullptr, 0};
    game.spellMoves = &sealMoves;
    Face(carrier, 4);
    GameSRand(5);

    bool cast = false;
    // The flag latches, so the run stops in the first frame that shows the seal's move. Looking it
    // up with find avoids creating an empty action entry for the carrier, which operator[] would
    // do.
    Watch({&carrier, &enemy}, 200, 100, [&] {
        auto it = game.actions.find(&carrier);
        cast = cast || (it != game.actions.end() && it->second.spell == kSpellSeal);
        return cast;
    });
    EXPECT_TRUE(cast) << "the casting move of the seal started";
    EXPECT_EQ(carrier.behaviour.castSeal.type, seal) << "the seal was readied";
    EXPECT_EQ(game.actions[&carrier].weapon.type, seal);
    EXPECT_EQ(carrier.inventory.bag.data[0].item.count, 5) << "a being no player controls spends no use";
    // The session holds a plain pointer to the local move set, so it is cleared before that set is
    // destroyed. Only EXPECT checks follow the assignment, so no early return skips this line.
    game.spellMoves = nullptr;
}

} // namespace
