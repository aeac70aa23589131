// Attributes, skill levels and ranks, and the queries derived from them.
#include <gtest/gtest.h>

#include "tests/world/beings/BeingKit.h"

using namespace beingkit;

namespace {

// The tests write raw values straight into a being's attribute block, effects, equipment or the
// session, then query again with no refresh step in between. So each expected number is what the
// current state yields at that moment, and modifiers or skills set early in a test still count in
// its later checks.
class BeingAttributes : public BeingFixture {
protected:
    // An effect on an attribute; from an item when the slot is not 255.
    int Modifier(Being& being, int attribute, int mode, float value, int slot = kNotFromItem)
    {
        // Returns the index of the new effect, which ChancesRollPerQuery hands to GetEffect to
        // alter the effect in place.
        return being.AddEffect(kEffectGeneral, 0, slot, attribute, mode, -1, value, kNever, 0, 0, 0, 0);
    }
    // Activates an activated skill by hand.
    void SwitchOn(Being& being, int skill)
    {
        // The entries start at kFirstSkillId, so an id below it would index before the array.
        CharSkillEntry& entry = being.attribs.skills[skill - kFirstSkillId];
        entry.state = kSkillStateActive;
        // Ten milliseconds in the past: SkillActivity depends on this exact age, where a query for
        // 10 passes and one for 11 fails.
        entry.activationTime = rules.now - 10;
    }
};

} // namespace

// The multiplication is attached first on purpose of the check: applied in order of attachment the
// result would be 10 x 1.5 + 5 = 20, not 22.
TEST_F(BeingAttributes, AdditionsThenMultiplications)
{
    auto being = Plain();
    being->attribs.atts[kAttrStrength] = 10;
    Modifier(*being, kAttrStrength, kModeMultiply, 1.5f);
    Modifier(*being, kAttrStrength, kModeAdd, 5);
    int base = 0;
    EXPECT_EQ(being->GetAttribute(kAttrStrength, &base), 22) << "(10 + 5) x 1.5, truncated";
    EXPECT_EQ(base, 10);

    // Below the lower bound of 1 the result is 1; the base too.
    being->attribs.atts[kAttrDexterity] = 0;
    Modifier(*being, kAttrDexterity, kModeAdd, -7);
    EXPECT_EQ(being->GetAttribute(kAttrDexterity, &base), 1);
    EXPECT_EQ(base, 1);
}

// Attribute 8 reads imunities[0]. The raise-to-30 effect stays attached throughout: it lifts 10 to
// 30, but leaves 50 alone, and 95 is cut to the cap of 90.
TEST_F(BeingAttributes, RaiseToAndResistanceCap)
{
    auto being = Plain();
    being->attribs.imunities[0] = 10;
    Modifier(*being, 8, kModeRaiseTo, 30);
    EXPECT_EQ(being->GetAttribute(8), 30);
    being->attribs.imunities[0] = 95;
    int base = 0;
    EXPECT_EQ(being->GetAttribute(8, &base), 90);
    EXPECT_EQ(base, 90) << "the base is clamped too";
    being->attribs.imunities[0] = 50;
    EXPECT_EQ(being->GetAttribute(8), 50) << "raising to a lower value changes nothing";
}

TEST_F(BeingAttributes, SkillBonusesNeedLearntSkills)
{
    auto being = Plain();
    Modifier(*being, kAttrAllSkills, kModeAdd, 3, kSlotRing1);
    Modifier(*being, kAttrActivatedSkills, kModeAdd, 2);
    // Asked before SetSkill, while the bonuses of 3 and 2 are already attached: a skill without
    // raw points stays at 0 instead of becoming 3.
    EXPECT_EQ(being->GetAttribute(kSkillFightShort), 0) << "0 raw points: no modifiers at all";
    SetSkill(*being, kSkillFightShort, 5);
    SetSkill(*being, kSkillSmith, 5);
    EXPECT_EQ(being->GetAttribute(kSkillFightShort), 8) << "every skill";
    EXPECT_EQ(being->GetAttribute(kSkillSmith), 10) << "and the activated ones";
    EXPECT_EQ(being->GetAttribute(kSkillFightShort, nullptr, kAttrWithoutItems), 5) << "the ring is an item";
    // The earlier bonuses still count, so the sum is 5 + 3 + 30 = 38 before the cap.
    Modifier(*being, kAttrAllSkills, kModeAdd, 30);
    EXPECT_EQ(being->GetAttribute(kSkillFightShort), 20) << "skills stop at 20";
}

TEST_F(BeingAttributes, SkillLevelsFromRawPoints)
{
    // Pairs of raw points and level. The rows fit a price of 1 point per level up to 5, then 2 up
    // to 10, 3 up to 15 and 4 up to 20. Points short of the next level are ignored: 6 still gives
    // 5, and 31 still gives 15.
    const int table[][2] = {{0, 0}, {5, 5}, {6, 5}, {7, 6}, {15, 10}, {16, 10}, {18, 11},
                            {30, 15}, {31, 15}, {34, 16}, {50, 20}};
    for (const auto& row : table)
        EXPECT_EQ(GetSkillLevelFromPoints(row[0]), row[1]) << row[0];
}

TEST_F(BeingAttributes, SpeedHalvesWhenExhausted)
{
    auto being = Plain();
    being->attribs.atts[kAttrSpeed] = 21;
    being->stamina = 0;
    // 21 / 2 is truncated to 10. A single point of stamina is enough to bring the full speed back.
    EXPECT_EQ(being->GetAttribute(kAttrSpeed), 10);
    being->stamina = 1;
    EXPECT_EQ(being->GetAttribute(kAttrSpeed), 21);
}

// The skill keeps its 50 points (level 20) while the character level and intelligence are lowered
// in turn, so each drop in rank comes from one requirement. The climb stops at the first rank
// whose needs are not met.
TEST_F(BeingAttributes, RanksClimbWhileRequirementsHold)
{
    auto being = Plain(20);
    // Magic-Theologia: rank 2 at level 15 with intelligence 18, rank 3 at 35 / 38.
    SetSkill(*being, kSkillTheologia, 50);
    being->attribs.level = 40;
    being->attribs.atts[kAttrIntelligence] = 40;
    EXPECT_EQ(being->GetSkillRank(kSkillTheologia), 3);
    being->attribs.atts[kAttrIntelligence] = 20;
    EXPECT_EQ(being->GetSkillRank(kSkillTheologia), 2) << "intelligence 20 stops at rank 2";
    being->attribs.level = 10;
    EXPECT_EQ(being->GetSkillRank(kSkillTheologia), 1) << "character level 10 stops at rank 1";
    SetSkill(*being, kSkillTheologia, 0);
    EXPECT_EQ(being->GetSkillRank(kSkillTheologia), 0);

    // A paladin's magic stops at level 10 for its rank: rank 2 at most.
    auto paladin = Plain(3);
    // The class belongs to the session, not to the being. GetAttribute still reports the full
    // level 20 for the paladin; only the rank takes the class maximum into account.
    session.playerClass = 1;
    SetSkill(*paladin, kSkillTheologia, 50);
    paladin->attribs.level = 50;
    paladin->attribs.atts[kAttrIntelligence] = 80;
    EXPECT_EQ(paladin->GetAttribute(kSkillTheologia), 20);
    EXPECT_EQ(paladin->GetSkillRank(kSkillTheologia), 2);
    EXPECT_EQ(being->GetClassMaxSkillLevel(kSkillTheologia), 20) << "other beings have no class";
}

TEST_F(BeingAttributes, ClassMaximaAndTheirPoints)
{
    auto player = Plain(0);
    struct Case {
        int playerClass, skill, level, points;
    };
    // The points column is the price of the level column, the reverse of GetSkillLevelFromPoints:
    // level 10 costs 15, level 15 costs 30 and level 20 costs 50.
    const Case cases[] = {{0, 70, 20, 50}, {0, 77, 10, 15}, {0, 78, 15, 30}, {1, 76, 10, 15}, {1, 79, 20, 50},
                          {2, 70, 15, 30}, {2, 78, 20, 50}, {2, 80, 20, 50}};
    for (const Case& c : cases) {
        session.playerClass = c.playerClass;
        EXPECT_EQ(player->GetClassMaxSkillLevel(c.skill), c.level) << c.playerClass << " " << c.skill;
        EXPECT_EQ(player->GetMaxSkillPoints(c.skill), c.points) << c.playerClass << " " << c.skill;
    }
}

// Raw points are held within 0 to 50: 0 + 60 stops at 50, and 50 - 70 stops at 0.
TEST_F(BeingAttributes, SkillPointsStayInRangeAndFlagThePlayer)
{
    auto being = Plain(4);
    being->playerSlot = 2;
    being->AddSkillPoints(kSkillSmith, 60);
    EXPECT_EQ(being->attribs.skills[kSkillSmith - kFirstSkillId].points, 50);
    being->AddSkillPoints(kSkillSmith, -70);
    EXPECT_EQ(being->attribs.skills[kSkillSmith - kFirstSkillId].points, 0);
    // The flag lands at the index held in playerSlot (2), not at the 4 given to Plain.
    EXPECT_EQ(session.updateFlags[2], 0x10u);
}

TEST_F(BeingAttributes, DerivedMaxima)
{
    auto being = Plain(20);
    SetAtts(*being, {12, 9, 10, 8, 7});
    // 3 x 10 + 2 x 12: the third and the first value of the list. The same formula returns below
    // with constitution 15.
    EXPECT_EQ(being->GetAttribute(kAttrMaxHealth), 54);
    EXPECT_EQ(being->GetAttribute(kAttrMaxStamina), 12 + 9 + 20 + 8);
    EXPECT_EQ(being->GetAttribute(kAttrMaxMana), 40);
    session.difficulty = 0;
    EXPECT_EQ(being->GetAttribute(kAttrMaxHealth), 27) << "halved for other beings in an easy game";
    session.difficulty = 2;
    EXPECT_EQ(being->GetAttribute(kAttrMaxHealth), 108);
    // Same attributes as the other being and the same difficulty of 2; only the number given to
    // Plain differs, and with it the doubling to 108 is gone.
    auto player = Plain(5);
    SetAtts(*player, {12, 9, 10, 8, 7});
    EXPECT_EQ(player->GetAttribute(kAttrMaxHealth), 54) << "not for player characters";

    // Persistence 12 (rank 2 needs level 9 and constitution 15).
    session.difficulty = 1;
    // Difficulty is back at 1 first, so neither halving nor doubling mixes into the skill's share.
    being->attribs.level = 9;
    being->attribs.atts[kAttrConstitution] = 15;
    SetSkill(*being, kSkillPersistence, 20); // level 11
    ASSERT_EQ(being->GetSkillRank(kSkillPersistence), 2);
    // Skill level 11 adds 11 percent: 69 x 111 / 100 = 76, and with 12 more 88. The 12 comes after
    // the percentage; added before it, the result would be 81 x 111 / 100 = 89.
    EXPECT_EQ(being->GetAttribute(kAttrMaxHealth), (3 * 15 + 2 * 12) * 111 / 100 + 2 * 6);
    EXPECT_EQ(being->GetAttribute(kAttrMaxStamina), 12 + 9 + 30 + 8) << "only rank 3 adds stamina";
}

TEST_F(BeingAttributes, SpellDefenceAndResistancesFromSkills)
{
    auto being = Plain(20);
    being->attribs.imunities[5] = 10;
    being->attribs.atts[kAttrIntelligence] = 9;
    being->attribs.level = 7;
    // The stored 10, half the intelligence (9 / 2 = 4) and half the level (7 / 2 = 3), each half
    // truncated by itself.
    EXPECT_EQ(being->GetAttribute(kAttrSpellDefence), 10 + 4 + 3);

    // Holy protection level 20 at rank 4: x 1.2, + 10, + 30; resistances 9-11 + 30.
    being->attribs.level = 45;
    being->attribs.atts[kAttrConstitution] = 48;
    SetSkill(*being, kSkillHolyProtection, 50);
    ASSERT_EQ(being->GetSkillRank(kSkillHolyProtection), 4);
    // Level 45 now gives 22. The skill's 20 percent applies to the sum of 36, making 43, and the
    // flat 10 and 30 follow: 83.
    EXPECT_EQ(being->GetAttribute(kAttrSpellDefence), (10 + 4 + 22) * 120 / 100 + 10 + 30);
    EXPECT_EQ(being->GetAttribute(9), 30);
    EXPECT_EQ(being->GetAttribute(8), 0) << "not physical damage";

    // Persistence level 20 at rank 4: poison + 40.
    being->attribs.level = 40;
    // Constitution is still 48 from the step above, which this rank needs as well as the level.
    SetSkill(*being, kSkillPersistence, 50);
    being->attribs.imunities[4] = 60;
    ASSERT_EQ(being->GetSkillRank(kSkillPersistence), 4);
    EXPECT_EQ(being->GetAttribute(kAttrPoisonResistance), 90) << "60 + 40, capped";
}

TEST_F(BeingAttributes, InsightLendsIntelligenceAndMagic)
{
    auto being = Plain(20);
    being->attribs.atts[kAttrIntelligence] = 30;
    being->attribs.level = 20;
    SetSkill(*being, kSkillInsight, 50);   // level 20; intelligence 30 allows rank 2
    SetSkill(*being, kSkillTheologia, 30); // level 15
    // Rank 2 alone lends nothing: the two queries before SwitchOn return the plain 30 and 15.
    ASSERT_EQ(being->GetSkillRank(kSkillInsight), 2);
    EXPECT_EQ(being->GetAttribute(kAttrIntelligence), 30);
    EXPECT_EQ(being->GetAttribute(kSkillTheologia), 15);
    SwitchOn(*being, kSkillInsight);
    // 30 plus the skill level of 20.
    EXPECT_EQ(being->GetAttribute(kAttrIntelligence), 50);
    // 15 x 3 x 15 / 200 = 3.375, truncated to 3, so the skill stands at 18.
    EXPECT_EQ(being->GetAttribute(kSkillTheologia), 15 + 15 * 3 * 15 / 200);
    EXPECT_EQ(being->GetAttribute(kSkillFightShort), 0);
}

TEST_F(BeingAttributes, AlignmentScalesTheSchools)
{
    auto being = Plain();
    SetSkill(*being, 70, 10); // level 7
    SetSkill(*being, 73, 10);
    // One alignment works in opposite directions: 50 raises skill 70 by half and lowers 73 by
    // half. Without the flag the level stays unscaled at 7.
    being->attribs.Alignment = 50;
    EXPECT_EQ(being->GetAttribute(70, nullptr, kAttrAlignmentScaled), 11) << "7 x 1.5 rounded up";
    EXPECT_EQ(being->GetAttribute(73, nullptr, kAttrAlignmentScaled), 4) << "7 x 0.5 rounded up";
    EXPECT_EQ(being->GetAttribute(70), 7);
    SetSkill(*being, 73, 1);
    being->attribs.Alignment = 50;
    EXPECT_EQ(being->GetAttribute(73, nullptr, kAttrAlignmentScaled), 1) << "never below 1";
}

// By default 10 + 4 - 3 - 20 = -9, which the lower bound turns into 1. Without items only the -3
// remains, giving 7. With only losses the stored 10 and the gain of 4 are left out, and -3 - 20 is
// returned unbounded.
TEST_F(BeingAttributes, FlagsChooseTheModifiers)
{
    auto being = Plain();
    being->attribs.atts[kAttrStrength] = 10;
    Modifier(*being, kAttrStrength, kModeAdd, 4, kSlotRing1);
    Modifier(*being, kAttrStrength, kModeAdd, -3);
    Modifier(*being, kAttrStrength, kModeAdd, -20, kSlotHead);
    EXPECT_EQ(being->GetAttribute(kAttrStrength), 1);
    EXPECT_EQ(being->GetAttribute(kAttrStrength, nullptr, kAttrWithoutItems), 7);
    int base = -1;
    EXPECT_EQ(being->GetAttribute(kAttrStrength, &base, kAttrOnlyLosses), -23) << "no lower bound";
    EXPECT_EQ(base, 1) << "a base of 0 clamped to the bound";
}

TEST_F(BeingAttributes, QuiverModifiersNeedARangedWeapon)
{
    ItemType bow = itemkit::MakeType(kItemWeapon, "bow", 50);
    bow.weapon.id = 31;
    const int bowType = itemkit::AddTypeTo(db, bow);
    auto being = Plain();
    being->attribs.atts[kAttrDexterity] = 10;
    // This effect stays attached for the whole test. Whether it counts is decided at each query by
    // the weapon then in the hand, so changing weapons needs no change to the effects.
    Modifier(*being, kAttrDexterity, kModeAdd, 5, kSlotQuiver);
    EXPECT_EQ(being->GetAttribute(kAttrDexterity), 10);
    being->inventory.equipment[kSlotWeapon] = itemkit::MakeItem(db.FindType("sword"), 10, 10);
    EXPECT_EQ(being->GetAttribute(kAttrDexterity), 10) << "a sword shoots nothing";
    being->inventory.equipment[kSlotWeapon] = itemkit::MakeItem(bowType, 10, 10);
    EXPECT_EQ(being->GetAttribute(kAttrDexterity), 15);
}

TEST_F(BeingAttributes, ChancesRollPerQuery)
{
    auto being = Plain();
    being->attribs.atts[kAttrStrength] = 10;
    const int index = Modifier(*being, kAttrStrength, kModeAdd, 5);
    being->GetEffect(index).chance = 50;
    int with = 0;
    // The chance is rolled anew by each call. At one in two about 100 of 200 queries hit, with a
    // standard deviation near 7, so the limits of 60 and 140 lie over five deviations out and a
    // random failure is very unlikely.
    for (int i = 0; i < 200; ++i)
        with += being->GetAttribute(kAttrStrength) == 15;
    EXPECT_GT(with, 60);
    EXPECT_LT(with, 140);
}

TEST_F(BeingAttributes, FixedAndStoredValues)
{
    auto being = Plain();
    being->health = 33;
    being->stamina = 0;
    Modifier(*being, kAttrHealth, kModeAdd, 100);
    EXPECT_EQ(being->GetAttribute(kAttrHealth), 33) << "health, stamina and mana take no modifiers";
    EXPECT_EQ(being->GetAttribute(kAttrStamina), 0);
    // Pairs of attribute number and the value it has while no modifier touches it.
    const int fixed[][2] = {{17, 1}, {18, 0}, {19, 100}, {20, 0}, {36, 100}, {39, 0}, {40, 100}, {42, 100}, {57, 0}};
    for (const auto& row : fixed)
        EXPECT_EQ(being->GetAttribute(row[0]), row[1]) << row[0];
    // From here modifiers do count, within bounds: 0 + 250 stops at 100, and attribute 18 stops at
    // 0 for 0 - 2.
    Modifier(*being, 39, kModeAdd, 250);
    EXPECT_EQ(being->GetAttribute(39), 100);
    Modifier(*being, 18, kModeAdd, -2);
    Modifier(*being, kAttrManaRegeneration, kModeAdd, -2);
    EXPECT_EQ(being->GetAttribute(18), 0);
    EXPECT_EQ(being->GetAttribute(kAttrManaRegeneration), -2) << "a mana rate may drain";
}

TEST_F(BeingAttributes, CowardiceAndStealthComeFromTheBlock)
{
    auto being = Plain();
    being->attribs.Cowardice = 150;
    EXPECT_EQ(being->GetAttribute(kAttrCowardice), 100);
    being->attribs.Cowardice = 35;
    EXPECT_EQ(being->GetAttribute(kAttrCowardice), 35);

    // Stealth: the first invisibility's value, at least the Discreetness
    // strength (skill 98's entry) while that skill is active.
    EXPECT_EQ(being->GetAttribute(kAttrStealth), 0);
    being->AddEffect(kEffectInvisibility, 60, kNotFromItem, kAttrStrength, kModeAdd, -1, 12, kNever, 0, 0, 0, 0);
    EXPECT_EQ(being->GetAttribute(kAttrStealth), 12);
    // The strength alone changes nothing. The skill must be learnt and switched on as well; then
    // the larger of 12 and 25 wins.
    being->attribs.skills[kSkillDiscreetness - kFirstSkillId].strength = 25;
    EXPECT_EQ(being->GetAttribute(kAttrStealth), 12);
    SetSkill(*being, kSkillDiscreetness, 5);
    SwitchOn(*being, kSkillDiscreetness);
    EXPECT_EQ(being->GetAttribute(kAttrStealth), 25);
}

TEST_F(BeingAttributes, PerceptionOfTheParty)
{
    auto leader = Plain(0);
    auto companion = Plain(30);
    auto stranger = Plain(31);
    leader->attribs.atts[kAttrIntelligence] = 10;
    companion->attribs.atts[kAttrIntelligence] = 20;
    stranger->attribs.atts[kAttrIntelligence] = 40;
    SetSkill(*companion, kSkillPerception, 5);
    EXPECT_EQ(companion->GetAttribute(kAttrPerception), 20 * 15 / 10);
    leader->partyLeader = 0;
    companion->partyLeader = 0;
    stranger->partyLeader = 3;
    // The highest value among beings with the same partyLeader: 10 and 30 give 30. Adding them up
    // would give 40, and so would counting the stranger.
    EXPECT_EQ(leader->GetPartyPerception(), 30);
    // Both now hold the same value again, yet kNoPartyLeader must not be matched like a real
    // leader, or the companion's 30 would still count.
    leader->partyLeader = kNoPartyLeader;
    companion->partyLeader = kNoPartyLeader;
    EXPECT_EQ(leader->GetPartyPerception(), 10) << "without a party only its own";
}

TEST_F(BeingAttributes, WoundLevels)
{
    auto being = Plain(20);
    SetAtts(*being, {10, 10, 10, 10, 10}); // maximum health 50, step 2
    // Pairs of health and wound level. The levels do not run in order: 4 is the healthy end, still
    // given at half health, and then 1, 2 and 3 follow as health sinks. Comparing them by size
    // would therefore mislead.
    const int table[][2] = {{50, 4}, {25, 4}, {17, 1}, {13, 2}, {12, 3}, {0, 3}};
    for (const auto& row : table) {
        being->health = row[0];
        EXPECT_EQ(being->GetWoundLevel(), row[1]) << row[0];
    }
}

TEST_F(BeingAttributes, ArmourSlowsAndAttacksTire)
{
    auto being = Plain();
    ItemType plate = itemkit::MakeType(kItemArmour, "plate", 100);
    plate.armour.RZO = 0.5f;
    ItemType helm = itemkit::MakeType(kItemHelmet, "helm", 100);
    helm.armour.RZO = 0.25f;
    being->inventory.equipment[kSlotBody] = itemkit::MakeItem(itemkit::AddTypeTo(db, plate), 1, 1);
    being->inventory.equipment[kSlotHead] = itemkit::MakeItem(itemkit::AddTypeTo(db, helm), 1, 1);
    being->inventory.equipment[kSlotRing1] = itemkit::MakeItem(db.FindType("ring"), 1, 1);
    // Matches the sum of the two RZO values, 0.5 + 0.25; the ring adds nothing. Rank 4 in the
    // armour skill halves it below.
    EXPECT_FLOAT_EQ(being->GetArmourSpeedFactor(), 0.75f);
    being->attribs.level = 27;
    being->attribs.atts[kAttrStrength] = 70;
    SetSkill(*being, kSkillArmour, 50);
    ASSERT_EQ(being->GetSkillRank(kSkillArmour), 4);
    EXPECT_FLOAT_EQ(being->GetArmourSpeedFactor(), 0.75f * 0.5f);

    ItemType axe = itemkit::MakeType(kItemWeapon, "axe", 100);
    axe.weapon.RZA = 2.0f;
    const ItemRecord weapon = itemkit::MakeItem(itemkit::AddTypeTo(db, axe), 1, 1);
    std::set<int> costs;
    // The cost has a random part, so the set gathers the outcomes of many calls. A 6 needs the top
    // draw of 1.0; the other draws end at 5.
    for (int i = 0; i < 100; ++i)
        costs.insert(being->GetAttackStaminaCost(&weapon));
    EXPECT_EQ(costs, (std::set<int>{5, 6})) << "2 x 2 + 1 + 0.1 .. 1.0, truncated";
    SetSkill(*being, kSkillDivineStrike, 1);
    SwitchOn(*being, kSkillDivineStrike);
    costs.clear();
    for (int i = 0; i < 100; ++i)
        costs.insert(being->GetAttackStaminaCost(&weapon));
    // Doubled after truncation, 5 to 10 and 6 to 12. Doubling first would let 11 appear too.
    EXPECT_EQ(costs, (std::set<int>{10, 12}));
}

TEST_F(BeingAttributes, SkillActivity)
{
    auto being = Plain();
    EXPECT_FALSE(being->IsSkillActive(kSkillRhetoric)) << "rank 0";
    SetSkill(*being, kSkillRhetoric, 1);
    EXPECT_TRUE(being->IsSkillActive(kSkillRhetoric)) << "passive";
    SetSkill(*being, kSkillDefence, 1);
    EXPECT_FALSE(being->IsSkillActive(kSkillDefence));
    SwitchOn(*being, kSkillDefence);
    EXPECT_TRUE(being->IsSkillActive(kSkillDefence, 10));
    EXPECT_FALSE(being->IsSkillActive(kSkillDefence, 11)) << "active for 10 ms only";
    // The state is still active here, but an activation time of 0 counts as not activated.
    being->attribs.skills[kSkillDefence - kFirstSkillId].activationTime = 0;
    EXPECT_FALSE(being->IsSkillActive(kSkillDefence));
}
