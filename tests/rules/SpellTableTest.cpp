/*
 * Pins the numbers the spell rules produce: mana cost, cast time, rest, chance and target mode.
 * Asking the engine with -1, -1 gives the ideal caster's values without a being, while a real
 * level and slot bring in the checks on the caster's spell flag and school level. ComputeSpellInfo
 * is called directly where a test picks its own level and rank, and ApplyWisdom then adjusts that
 * result in place. Expected results are mostly Row literals compared by ExpectRow. Seals, icons
 * and the RulesSpellTable wrapper are checked on their own.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "rules/magic/Spells.h"
#include "tests/rules/RulesKit.h"

namespace {

// The tables below fill this by position, so swapping two fields would compile and quietly shift
// the expected values.
struct Row {
    int mana, cast, rest, chance, target;
};

// Every spell for a school level of 20 at rank 4 (the ideal caster).
const Row kIdeal[kSpellCount] = {
    {5, 1, 3000, 60, 1},     {11, 1, 5000, 80, 3},    {8, 1, 1000, 100, 1},    {14, 1, 1000, 100, 1},
    {33, 2, 2000, 50, 2},    {20, 1, 2000, 100, 1},   {20, 2, 8000, 80, 10},   {41, 2, 6000, 60, 2},
    {48, 2, 5000, 80, 1},    {90, 4, 10000, 65, 2},   {5, 2, 2000, 100, 1},    {10, 1, 4000, 100, 1},
    {8, 1, 3000, 100, 1},    {9, 2, 5000, 70, 1},     {25, 3, 5000, 100, 1},   {11, 1, 3000, 60, 1},
    {20, 1, 6000, 60, 1},    {120, 6, 10000, 100, 0}, {42, 4, 7000, 90, 2},    {120, 3, 12000, 80, 2},
    {15, 3, 2000, 40, 0},    {11, 1, 2000, 100, 1},   {18, 1, 5000, 100, 1},   {25, 2, 5000, 100, 0},
    {19, 2, 3000, 20, 1},    {22, 2, 5000, 60, 1},    {40, 1, 1000, 100, 1},   {24, 3, 10000, 100, 0},
    {35, 2, 10000, 100, 1},  {88, 2, 1000, 100, 1},   {10, 1, 4000, 100, 1},   {5, 1, 5000, 100, 1},
    {13, 2, 5000, 100, 1},   {37, 1, 5000, 100, 1},   {21, 2, 5000, 100, 1},   {25, 2, 7000, 100, 2},
    {20, 1, 4000, 100, 1},   {60, 1, 6000, 100, 1},   {44, 1, 12000, 70, 0},   {72, 1, 10000, 50, 3},
    {9, 2, 2000, 100, 1},    {15, 2, 6000, 100, 1},   {25, 1, 5000, 100, 1},   {16, 2, 2000, 100, 1},
    {10, 1, 4000, 100, 1},   {30, 2, 7000, 100, 1},   {12, 3, 10000, 100, 0},  {45, 2, 10000, 100, 0},
    {60, 2, 12000, 50, 1},   {100, 8, 20000, 100, 8}, {12, 1, 1000, 80, 1},    {23, 1, 5000, 100, 0},
    {10, 1, 4000, 100, 1},   {18, 2, 6000, 50, 1},    {16, 1, 5000, 100, 1},   {20, 4, 4000, 40, 6},
    {44, 3, 5000, 100, 2},   {40, 5, 22000, 100, 1},  {82, 1, 6000, 100, 3},   {125, 3, 22000, 100, 2},
    {5, 1, 5000, 80, 1},     {12, 1, 2000, 90, 1},    {17, 2, 2000, 80, 1},    {19, 1, 2000, 75, 1},
    {30, 1, 4000, 80, 9},    {20, 6, 9000, 100, 0},   {7, 1, 2000, 80, 0},     {30, 2, 12000, 80, 0},
    {30, 1, 2000, 80, 1},    {100, 1, 15000, 80, 2},
};

// EXPECT rather than ASSERT lets one run report each field that differs, and the text in what
// tells which row it was.
void ExpectRow(const SpellInfo& info, const Row& row, const std::string& what)
{
    EXPECT_EQ(info.manaCost, row.mana) << what;
    EXPECT_EQ(info.castTime, row.cast) << what;
    EXPECT_EQ(info.restTime, uint32_t(row.rest)) << what;
    EXPECT_EQ(info.chance, row.chance) << what;
    EXPECT_EQ(info.targetMode, row.target) << what;
    // Not part of Row because it is 1 for each spell compared here; a seal gives 0 instead.
    EXPECT_EQ(info.direct, 1) << what;
}

class SpellTableTest : public ruleskit::RulesFixture {};

TEST_F(SpellTableTest, TheIdealCasterGetsEveryRowAtLevelTwentyRankFour)
{
    for (int id = 0; id < kSpellCount; ++id) {
        SpellInfo info;
        // Stops at the first refused id, since comparing an unfilled record would only add noise.
        ASSERT_TRUE(engine.GetSpellInfo(-1, -1, id, nullptr, &info)) << id;
        ExpectRow(info, kIdeal[id], "spell " + std::to_string(id));
    }
    SpellInfo info;
    // Valid ids run from 0 to 69, so 70 is the first one past the table.
    EXPECT_FALSE(engine.GetSpellInfo(-1, -1, 70, nullptr, &info));
    EXPECT_FALSE(engine.GetSpellInfo(-1, -1, 253, nullptr, &info));
}

TEST_F(SpellTableTest, LevelAndRankFormulas)
{
    struct Case {
        int id, level, rank;
        Row row;
    };
    // Neighbouring cases isolate one input. Spell 35 at level 9 costs 55 at rank 2 and 40 at rank
    // 3, so a rank saves 15. Spell 8 rests 22000 at level 3 and 5000 at level 20, which is 1000
    // less per level; at level 30 that would give -5000, and 0 is expected. Spell 51 casts in 1 at
    // rank 0 but in 5, 3 and 2 at ranks 1 to 3, so rank 0 is not on the same slope.
    const Case cases[] = {
        {1, 3, 1, {11, 1, 5000, 50, 1}},    {1, 3, 4, {11, 1, 5000, 80, 3}},
        {6, 3, 1, {47, 2, 8000, 60, 10}},   {6, 40, 4, {0, 2, 8000, 80, 10}}, // below 0 is kept at 0
        {8, 3, 1, {48, 2, 22000, 80, 1}},   {8, 30, 1, {48, 2, 0, 80, 1}},
        {17, 3, 1, {120, 6, 27000, 100, 0}}, {20, 3, 0, {15, 3, 2000, 0, 0}},
        {32, 3, 1, {30, 5, 5000, 100, 1}},  {35, 9, 3, {40, 2, 7000, 100, 2}},
        {35, 9, 2, {55, 2, 7000, 100, 2}},  {46, 3, 3, {29, 6, 10000, 100, 0}},
        {51, 3, 0, {23, 1, 5000, 100, 0}},  {51, 3, 1, {23, 5, 5000, 100, 0}},
        {51, 3, 2, {23, 3, 5000, 100, 0}},  {51, 3, 3, {23, 2, 5000, 100, 0}},
        {55, 2, 4, {58, 4, 4000, 40, 6}},   {55, 3, 1, {56, 4, 4000, 40, 6}}, // steps by level, not rank
        {55, 4, 1, {52, 4, 4000, 40, 6}},   {57, 3, 1, {67, 5, 22000, 100, 1}},
        {60, 3, 1, {22, 1, 20000, 80, 1}},  {61, 3, 1, {12, 1, 2000, 60, 1}},
        {64, 3, 2, {67, 1, 4000, 80, 1}},   {64, 3, 3, {67, 1, 4000, 80, 9}},
        {67, 3, 1, {57, 2, 12000, 80, 0}},  {69, 3, 1, {117, 1, 15000, 80, 2}},
    };
    for (const Case& c : cases) {
        SpellInfo info;
        ASSERT_TRUE(ComputeSpellInfo(c.id, c.level, c.rank, &info));
        ExpectRow(info, c.row,
                  "spell " + std::to_string(c.id) + " L " + std::to_string(c.level) + " R " + std::to_string(c.rank));
    }
}

// ApplyWisdom overwrites the record it is given, so each check starts from a fresh
// ComputeSpellInfo; otherwise the bonuses would stack.
TEST_F(SpellTableTest, WisdomLowersCostAndRestAndRaisesChance)
{
    SpellInfo info;
    ComputeSpellInfo(31, 20, 4, &info); // cost 5, rest 5000
    // At level 20 and rank 4 both values drop by 40 percent: 5 to 3 and 5000 to 3000.
    ApplyWisdom(info, 20, 4);
    EXPECT_EQ(info.manaCost, 3);
    EXPECT_EQ(info.restTime, 3000u);

    ComputeSpellInfo(62, 20, 4, &info); // chance 80
    ApplyWisdom(info, 20, 3);
    // Level 20 adds 15 percent of the chance, not 15 points: 80 * 115 / 100 = 92.
    EXPECT_EQ(info.chance, 92);
    EXPECT_EQ(info.restTime, 2000u) << "rest shrinks only from rank 4";

    ComputeSpellInfo(66, 20, 4, &info); // cost 7
    ApplyWisdom(info, 50, 1);
    EXPECT_EQ(info.manaCost, 1) << "a cost that would reach 0 becomes 1";
    EXPECT_EQ(info.chance, 80) << "chance grows only from rank 3";

    ComputeSpellInfo(6, 40, 4, &info); // cost pushed below 0
    ApplyWisdom(info, 5, 1);
    // ComputeSpellInfo leaves 0 for this level and rank, so the minimum of 1 comes from
    // ApplyWisdom.
    EXPECT_EQ(info.manaCost, 1);

    ComputeSpellInfo(0, 20, 4, &info);
    ApplyWisdom(info, 20, 0);
    EXPECT_EQ(info.manaCost, 5) << "no Wisdom rank, no change";
    ComputeSpellInfo(0, 20, 4, &info);
    ApplyWisdom(info, 20, 4);
    EXPECT_EQ(info.chance, 60 * 115 / 100);
}

TEST_F(SpellTableTest, ACasterNeedsTheSpellAndTheCircle)
{
    Level& level = MakeLevel(1, {"...."});
    Being& caster = AddBeing(level, 20, 20, 10);
    SpellInfo info;
    // Spell 26 (Stones): school 3, circle 3.
    SetSkill(caster, 73, 3);
    // The school level is already high enough here, which leaves the missing flag as the only
    // reason to refuse.
    EXPECT_FALSE(engine.GetSpellInfo(1, 20, 26, nullptr, &info)) << "the spell's flag is not set";
    caster.attribs.SpellsFlags[26] = 1;
    EXPECT_TRUE(engine.GetSpellInfo(1, 20, 26, nullptr, &info)) << "level equal to the circle";
    EXPECT_EQ(info.manaCost, 40);
    // The flag stays set, so this refusal comes from the school level alone.
    SetSkill(caster, 73, 2);
    EXPECT_FALSE(engine.GetSpellInfo(1, 20, 26, nullptr, &info)) << "one level below the circle";
    EXPECT_FALSE(engine.GetSpellInfo(1, 21, 26, nullptr, &info)) << "no being in the slot";
    EXPECT_FALSE(engine.GetSpellInfo(1, 20, 26, nullptr, nullptr));
}

TEST_F(SpellTableTest, SealsScaleTheirPowerByQuality)
{
    ItemType sealType = itemkit::MakeType(kItemSeal, "seal", 3);
    sealType.seal.type = 8;
    sealType.seal.RestTime = 1500;
    ItemRecord seal;
    seal.type = itemkit::AddTypeTo(db, sealType);
    seal.SetQuality(3);
    SpellInfo info;
    // A leftover value that the call must wipe, checked at the end of this group.
    info.castTime = 9;
    // This test places no being, yet the call succeeds: a seal's values come from the item, not
    // from a caster.
    ASSERT_TRUE(engine.GetSpellInfo(1, 20, kSpellSeal, &seal, &info));
    EXPECT_EQ(info.powerMin, 12);
    EXPECT_EQ(info.powerMax, 150);
    EXPECT_EQ(info.manaCost, 27);
    EXPECT_EQ(info.restTime, 1500u);
    EXPECT_EQ(info.chance, 100);
    EXPECT_EQ(info.direct, 0);
    EXPECT_EQ(info.castTime, 0) << "the record is cleared";

    seal.SetQuality(0);
    // Same item type as before, so only quality differs: from 0 to 3 the power range goes from
    // 5-60 to 12-150 and the cost from 12 to 27.
    ASSERT_TRUE(engine.GetSpellInfo(-1, -1, kSpellSeal, &seal, &info));
    EXPECT_EQ(info.powerMin, 5);
    EXPECT_EQ(info.powerMax, 60);
    EXPECT_EQ(info.manaCost, 12);

    sealType.seal.type = 9;
    seal.type = itemkit::AddTypeTo(db, sealType);
    ASSERT_TRUE(engine.GetSpellInfo(-1, -1, kSpellSeal, &seal, &info)) << "an unknown seal type still succeeds";
    // The record still held 5, 60 and 12 from the previous call, so the zeros show that old values
    // do not survive an unknown type.
    EXPECT_EQ(info.powerMin, 0);
    EXPECT_EQ(info.powerMax, 0);
    EXPECT_EQ(info.manaCost, 0);
}

TEST_F(SpellTableTest, SchoolsAndIcons)
{
    // Icon prefixes by school, the place in the school, and the exception of spell 49.
    const char* const prefixes[kSchoolCount] = {"k4", "k5", "k3", "k7", "k6", "k2", "k1"};
    for (int id = 0; id < kSpellCount; ++id) {
        const SpellDefinition* s = GetSpellDefinition(id);
        ASSERT_NE(s, nullptr);
        char icon[20];
        // The number is the place within a block of ten, counted from 1: id 0 ends in s01 and id
        // 39 in s10.
        std::snprintf(icon, sizeof icon, "%s_s%02d", prefixes[s->school], id % 10 + 1);
        EXPECT_STREQ(s->icon, icon) << id;
        const int place = id % 10;
        // Places 0-2 are circle 1, 3-5 circle 2, 6-7 circle 3 and 8-9 circle 4. Spell 49 must be
        // tested first, because its place 9 would otherwise give 4.
        const int circle = id == 49 ? 2 : place < 3 ? 1 : place < 6 ? 2 : place < 8 ? 3 : 4;
        EXPECT_EQ(s->circle, circle) << id;
    }
    EXPECT_STREQ(GetSpellDefinition(49)->name, "Resurrection");
    EXPECT_EQ(GetSpellDefinition(70), nullptr);
    EXPECT_STREQ(engine.GetSpellIconName(0), "k6_s01");
    EXPECT_EQ(engine.GetSpellIconName(-1), nullptr);

    RulesSpellTable table(engine);
    // No expected value is -1, so an output the table failed to write would show up.
    int school = -1, circle = -1, mana = -1;
    EXPECT_TRUE(table.GetSpellDefinition(39, &school, &circle));
    // School numbers do not follow the id blocks: id 39 is in school 1, while id 0 has the k6
    // prefix of school 4.
    EXPECT_EQ(school, 1);
    EXPECT_EQ(circle, 4);
    EXPECT_TRUE(table.GetSpellInfo(31, &mana));
    // Same cost as row 31 of kIdeal, so the wrapper answers for the ideal caster.
    EXPECT_EQ(mana, 5);
    EXPECT_FALSE(table.GetSpellInfo(254, &mana));
}

} // namespace
