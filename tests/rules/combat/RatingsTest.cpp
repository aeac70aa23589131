/*
 * Pins down the numbers behind a fight: attack, armour and defence ratings, damage, resistance,
 * recovery time, and which entry of a move set is playing. Each test builds a fighter with known
 * attributes, adds equipment, skills or effects, and compares the engine's answer with an exact
 * integer, so rounding and the order of the steps count. Where chance is involved, the random
 * generator is first seeded so that its draws are known. Tests that loop over cases remove the
 * fighter after each one, because skills and effects would otherwise pile up.
 */
#include <gtest/gtest.h>

#include "chargfx/character/UniMove.h"
#include "chargfx/moves/MovesDatabase.h"
#include "rules/combat/Combat.h"
#include "tests/rules/combat/CombatKit.h"

namespace {

class RatingsTest : public combatkit::CombatFixture {};

TEST_F(RatingsTest, AttackRatingOverSkillsRanksBlindnessAndExhaustion)
{
    // Dexterity 80, a blade of accuracy 100: 180 without skills.
    struct Case {
        const char* what;
        int fightLevel, fightRank;
        bool blind, exhausted;
        int perceptionLevel, flagellantLevel;
        int expected;
    };
    // Level 10 adds 30 to the base of 180, level 20 at rank 4 adds 80. Blindness or exhaustion
    // halves the resulting 260 to 130. A skill wins part of that back: perception 16 brings it to
    // 60 %, or 156, and perception 20 to the full 260, while flagellant 15 brings an exhausted
    // fighter to 80 %, or 208.
    const Case cases[] = {
        {"no skill", 0, 0, false, false, 0, 0, 180},
        {"rank 1", 10, 1, false, false, 0, 0, 210},
        {"rank 4 adds the bonus above 10", 20, 4, false, false, 0, 0, 260},
        {"blind", 20, 4, true, false, 0, 0, 130},
        {"blind, perception 16 at rank 4", 20, 4, true, false, 16, 0, 156},
        {"blind, perception 20 at rank 4", 20, 4, true, false, 20, 0, 260},
        {"exhausted", 20, 4, false, true, 0, 0, 130},
        {"exhausted, flagellant 15", 20, 4, false, true, 0, 15, 208},
    };
    for (const Case& c : cases) {
        Being& b = Fighter(20);
        Equip(b, kSlotWeapon, blade);
        if (c.fightLevel)
            Train(b, 77, c.fightLevel, c.fightRank);
        if (c.perceptionLevel) {
            // SetSkill takes points and not a level, so the wanted level is converted first.
            SetSkill(b, 80, PointsFor(c.perceptionLevel));
            b.attribs.level = 24; // Perception's fourth rank
        }
        if (c.flagellantLevel)
            SetSkill(b, 82, PointsFor(c.flagellantLevel));
        if (c.blind)
            AddEffect(b, kEffectBlindness);
        if (c.exhausted)
            b.stamina = b.GetAttribute(kAttrMaxStamina) / 10;
        EXPECT_EQ(engine.GetAttackRating(0, 20, -1, true, &b.inventory.equipment[kSlotWeapon]), c.expected) << c.what;
        Remove(*level, 20);
    }
}

TEST_F(RatingsTest, AmbushEstimationRangedWeaponsAndSeals)
{
    Being& b = Fighter(20);
    const ItemRecord sword = Item(blade);
    Train(b, 97, 10, 1);
    // The fourth argument tells whether the target is aware. Unaware, ambush 10 raises 180 to 190;
    // the calls that follow pass true so that ambush stays out of them.
    EXPECT_EQ(engine.GetAttackRating(0, 20, 21, false, &sword), 190) << "an ambush adds its level";
    EXPECT_EQ(engine.GetAttackRating(0, 20, 21, true, &sword), 180);

    Train(b, 91, 15, 4);
    b.behaviour.estimatedBeing = 21;
    EXPECT_EQ(engine.GetAttackRating(0, 20, 21, true, &sword), 190) << "the estimated target";
    EXPECT_EQ(engine.GetAttackRating(0, 20, 22, true, &sword), 180) << "another target";
    // The handle carries the number 21 but is marked as a map object, so it must not be taken for
    // the estimated being 21.
    EXPECT_EQ(engine.GetAttackRating(0, 20, int32_t(objecthandle::kMapObject | 21), true, &sword), 180);

    const ItemRecord longbow = Item(bow);
    b.AddEffect(0, 0, kNotFromItem, 23, kModeAdd, -1, 7.0f, kNever, 0, 0, 0, 0);
    EXPECT_EQ(engine.GetAttackRating(0, 20, -1, true, &longbow), 187) << "the ranged bonus";
    const ItemRecord sigil = Item(seal, 2);
    // 196 is the bow's 187 and 9 more, so the effect of 7 added above counts for the seal too.
    EXPECT_EQ(engine.GetAttackRating(0, 20, -1, true, &sigil), 196) << "no accuracy; grade 2 adds 9";
    EXPECT_EQ(engine.GetAttackRating(0, 99, -1, true, &sigil), 1) << "no attacker";
}

TEST_F(RatingsTest, ArmourAndDefenceRatings)
{
    Being& b = Fighter(20);
    Equip(b, kSlotBody, mail);
    Equip(b, kSlotShield, shield);
    Equip(b, kSlotHead, helm);
    EXPECT_EQ(engine.GetArmourRating(0, 20, 0), 35);
    EXPECT_EQ(engine.GetArmourRating(0, 20, 0x40000000), 0) << "worn armour ignored";
    Train(b, 79, 10, 2);
    // The worn 35 grows by a fifth to 42, and a further 5 is added on top. The skill is then set
    // to 0 so that the shield skill can be measured from 35 again.
    EXPECT_EQ(engine.GetArmourRating(0, 20, 0), 42 + 5);
    SetSkill(b, 79, 0);
    Train(b, 88, 10, 1);
    EXPECT_EQ(engine.GetArmourRating(0, 20, 0), 37) << "the shield's part grows by a fifth";
    SetSkill(b, 88, 0);

    // Defence: armour 35, speed / 2 and dexterity / 2 when aware.
    EXPECT_EQ(engine.GetDefenceRating(0, 20, -1, 0, true), 115);
    EXPECT_EQ(engine.GetDefenceRating(0, 20, -1, 0, false), 35);
    const int blind = AddEffect(b, kEffectBlindness);
    EXPECT_EQ(engine.GetDefenceRating(0, 20, -1, 0, true), 75) << "a blind defender keeps its speed part";
    // Blindness goes before paralysis is added, so the next value shows paralysis alone.
    b.RemoveEffect(blind);
    AddEffect(b, kEffectParalysis);
    EXPECT_EQ(engine.GetDefenceRating(0, 20, -1, 0, true), 35) << "a paralysed one neither";

    Being& naked = Fighter(21);
    EXPECT_EQ(engine.GetDefenceRating(0, 21, -1, 0, false), 1) << "at least 1";
    // The estimated attacker has to exist in the level and be alive to count, which the last check
    // shows by marking it as dying.
    Fighter(22);
    Train(naked, 91, 14, 4);
    naked.behaviour.estimatedBeing = 22;
    EXPECT_EQ(engine.GetDefenceRating(0, 21, 22, 0, false), 8) << "the estimated attacker";
    game.dying.insert(level->GetBeing(22));
    EXPECT_EQ(engine.GetDefenceRating(0, 21, 22, 0, false), 1) << "a dying attacker does not count";
}

TEST_F(RatingsTest, DamageRangesAndScriptedRolls)
{
    const ItemRecord sword = Item(blade);
    EXPECT_EQ(engine.GetMinDamage(0, -1, &sword), 4);
    EXPECT_EQ(engine.GetMaxDamage(0, -1, &sword), 8);
    EXPECT_EQ(engine.GetMinDamage(0, -1, nullptr), 1) << "a minimum of 0 is raised to 1";
    ItemRecord none;
    EXPECT_EQ(engine.GetMaxDamage(0, -1, &none), 1);

    // Strength 80 adds 8; Fight-Short 15 at rank 4 adds 30 %.
    Being& b = Fighter(20);
    Train(b, 77, 15, 4);
    // The skill's percentage applies to the weapon alone and is cut to an integer before the
    // attribute is added: 4 * 1.3 gives 5, 8 * 1.3 gives 10, then 8 each.
    EXPECT_EQ(engine.GetMinDamage(0, 20, &sword), 5 + 8);
    EXPECT_EQ(engine.GetMaxDamage(0, 20, &sword), 10 + 8);
    const ItemRecord longbow = Item(bow);
    SetSkill(b, 77, 0);
    EXPECT_EQ(engine.GetMinDamage(0, 20, &longbow), 4 + 8) << "dexterity for a ranged weapon";

    // The roll: min + rand * (max - min + 1) / 32768, then ambush and criticals.
    Train(b, 97, 15, 4); // +150 % against an unaware victim
    b.AddEffect(0, 0, kNotFromItem, 38, kModeAdd, -1, 50.0f, kNever, 0, 0, 0, 0);
    for (bool critical : {false, true}) {
        // Looks for a seed whose two draws suit the case. The first draw picks the damage, the
        // second decides on a critical blow, which happens at 50 % or below.
        const std::vector<int> draws =
            SeedWhere(2, [&](const std::vector<int>& d) { return (Percent(d[1]) <= 50) == critical; });
        // The range is 12 to 16, five values. A first draw of 16384 gives 12 + 2 = 14, the ambush
        // makes it 35, and a critical blow 52. Each step cuts to an integer, so the multipliers
        // have to be applied in this order.
        int expected = 12 + draws[0] * 5 / 32768;
        expected = expected * 250 / 100;
        if (critical)
            expected = expected * 3 / 2;
        EXPECT_EQ(engine.RollDamage(0, 20, false, &sword), expected) << critical;
    }
    // A second draw above 50 rules out a critical blow, so what is missing from the result is the
    // ambush bonus alone.
    const std::vector<int> draws = SeedWhere(2, [&](const std::vector<int>& d) { return Percent(d[1]) > 50; });
    EXPECT_EQ(engine.RollDamage(0, 20, true, &sword), 12 + draws[0] * 5 / 32768) << "an aware victim";
}

TEST_F(RatingsTest, Resistances)
{
    EXPECT_EQ(combat::ResistedAmount(80, 100), 0);
    EXPECT_EQ(combat::ResistedAmount(80, -50), 120) << "a negative resistance adds";
    // Half of 7 is 3.5, and the remainder is cut to 3 instead of rounded.
    EXPECT_EQ(combat::ResistedAmount(7, 50), 3);

    Being& b = Fighter(20);
    b.attribs.imunities[1] = 50;
    b.attribs.imunities[4] = 100;
    EXPECT_EQ(engine.ApplyResistance(0, 20, 1, 80), 40);
    EXPECT_EQ(engine.ApplyResistance(0, 20, 0, 80), 80);
    // The stored 100 counts as 90, so a tenth of 80 still gets through.
    EXPECT_EQ(engine.ApplyResistance(0, 20, 4, 80), 8) << "the being holds a resistance at 90 at most";
    EXPECT_EQ(engine.ApplyResistance(0, 20, 9, 80), 80) << "no such damage type";
}

TEST_F(RatingsTest, RecoveryTimesByRank)
{
    // A one-second blade: 1000 ms, minus 100 ms per rank above the first.
    struct Case {
        int skillLevel, rank;
        bool weak, exhausted;
        int64_t expected;
    };
    // Without the skill the blade takes 1100 ms. Rank 1 takes 1000 and rank 4 takes 1000 - 3 * 100
    // = 700. Weakness doubles that to 1400, and exhaustion doubles the untrained 1100 to 2200.
    const Case cases[] = {
        {0, 0, false, false, 1100}, {5, 1, false, false, 1000}, {20, 4, false, false, 700},
        {20, 4, true, false, 1400}, {0, 0, false, true, 2200},
    };
    for (const Case& c : cases) {
        Being& b = Fighter(20);
        Equip(b, kSlotWeapon, blade);
        if (c.skillLevel)
            Train(b, 77, c.skillLevel, c.rank);
        if (c.weak)
            AddEffect(b, kEffectWeakness);
        if (c.exhausted)
            b.stamina = 0;
        engine.StartAttackRecovery(0, 20);
        // Recovery is held as an effect of kind 34 on the attacker itself, so its length is the
        // effect's end time less the current time.
        const int index = b.FindEffectKind(34);
        ASSERT_GE(index, 0);
        EXPECT_EQ(b.GetEffect(index).endTime - rules.now, c.expected) << c.skillLevel << " " << c.weak;
        EXPECT_EQ(b.GetEffect(index).sourceBeing, 20);
        Remove(*level, 20);
    }
    Being& b = Fighter(20);
    // Body armour in the weapon slot: the slot is filled, but not with a weapon, so no recovery
    // effect may appear.
    Equip(b, kSlotWeapon, mail);
    engine.StartAttackRecovery(0, 20);
    EXPECT_FALSE(b.HasEffectKind(34)) << "not after a blow without a weapon";
}

} // namespace

namespace {

class MoveEntryTest : public combatkit::CombatFixture {};

TEST_F(MoveEntryTest, TheEntryOfTheMovePlayingNow)
{
    Being& b = Fighter(20);
    // Two moves of the character's own (inputs 14 and 15), then a UniMove
    // whose direction 3 is played in place of a move.
    MoveSet moves;
    ASSERT_TRUE(moves.entries.Grow(3));
    moves.entries.count = 3;
    moves.entries.data[0].input = 14;
    moves.entries.data[1].input = 15;
    auto* uniMove = new UniMove;
    moves.entries.data[2].uniMove = uniMove;
    // Shares input 14 with the first entry. Row 11 below must still find entry 0, so a UniMove's
    // entry is not taken while no UniMove is playing.
    moves.entries.data[2].input = 14;
    UniMoveEntry* slot = new UniMoveEntry;
    slot->direction = 3;
    uniMove->entries[3] = slot;
    b.weaponMoves = &moves;

    struct Case {
        int row, expected;
    };
    // Row 11 finds input 14 and row 12 finds input 15, a distance of 3. Row 15 would need input
    // 18, which no entry has, hence -1. Row 0 gives the first entry.
    const Case ownMoves[] = {{11, 0}, {12, 1}, {15, -1}, {0, 0}};
    for (const Case& c : ownMoves) {
        game.motions[&b] = BeingMotion{88, c.row, 5, -1};
        EXPECT_EQ(engine.FindCurrentMoveEntry(0, 20, &moves), c.expected) << "row " << c.row;
    }
    EXPECT_EQ(engine.FindWeaponActionIndex(0, 20), 0);

    // Once an entry of a UniMove is playing, it decides the answer and the row no longer does.
    game.uniMoveEntries[&b] = slot;
    EXPECT_EQ(engine.FindCurrentMoveEntry(0, 20, &moves), 2) << "the UniMove that holds the entry";
    UniMoveEntry stranger;
    // Has the same direction as the entry in the set, yet is not found: the match goes by the
    // entry's address, not by its contents.
    stranger.direction = 3;
    game.uniMoveEntries[&b] = &stranger;
    EXPECT_EQ(engine.FindCurrentMoveEntry(0, 20, &moves), -1) << "an entry no move of the set holds";
    EXPECT_EQ(engine.FindCurrentMoveEntry(0, 20, nullptr), -1);
    EXPECT_EQ(engine.FindCurrentMoveEntry(0, 99, &moves), -1);
    game.uniMoveEntries.clear();
    // The move set is a local of this test, so the fighter must let go of it before it is
    // destroyed.
    b.weaponMoves = nullptr;
}

} // namespace
