/*
 * Checks how experience is awarded to a party and what follows from it. AwardExperience takes
 * either a victim, whose worth is scaled by level and multipliers, or -1 and a number of points to
 * grant. The tests then read experience, levels and unspent points from the beings, and messages
 * from the console. GetExperienceForLevel supplies the thresholds that decide how many levels an
 * award brings, so the amounts used here are chosen to fall between its values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "tests/rules/combat/CombatKit.h"

namespace {

// The local player's character 0 and its companion 16 share what is
// awarded; 40 is a monster of level 2 worth 90 points.
class ExperienceTest : public combatkit::CombatFixture {
protected:
    // The monster's leader 245 puts it on another side than the hero and companion, who share
    // leader 0; that difference keeps it out of the awards. The texts have to be set because the
    // tests compare whole console lines.
    void SetUp() override
    {
        CombatFixture::SetUp();
        hero = &Fighter(0);
        hero->partyLeader = 0;
        SetPlayer(0, *level, 0);
        companion = &Fighter(16);
        companion->partyLeader = 0;
        std::strcpy(companion->name, "Hilda");
        monster = &Fighter(40);
        monster->partyLeader = 245;
        monster->attribs.level = 2;
        monster->attribs.ExperienceGain = 90;
        game.texts["GainedXExp"] = u"+%d";
        game.texts["BeingNextLevel"] = u"level %d";
        game.texts["PGroupChar_LevelUp"] = u"Level up!";
    }
    std::vector<std::u16string> Lines()
    {
        std::vector<std::u16string> lines;
        for (const auto& line : game.console.lines)
            lines.push_back(line.first);
        return lines;
    }
    static int Sum(const int32_t* values, int n) { return std::accumulate(values, values + n, 0); }

    Being* hero = nullptr;
    Being* companion = nullptr;
    Being* monster = nullptr;
};

TEST_F(ExperienceTest, TheExperienceTable)
{
    // Gives -1 in the table its meaning: the level after the character's own. At level 4 that is
    // level 5, hence 1150.
    hero->attribs.level = 4;
    const std::pair<int, int> table[] = {{2, 110},  {3, 310},   {4, 640}, {5, 1150}, {10, 6930}, {20, 42000},
                                         {1, 0},    {0, 0},     {101, -1}, {-1, 1150}};
    for (const auto& [characterLevel, points] : table)
        EXPECT_EQ(engine.GetExperienceForLevel(0, 0, characterLevel), points) << characterLevel;
    // The argument -2 asks for the highest level, 100; beyond it, 101 yields -1 in the table
    // above.
    EXPECT_EQ(engine.GetExperienceForLevel(0, 0, -2), engine.GetExperienceForLevel(0, 0, 100));
    EXPECT_GT(engine.GetExperienceForLevel(0, 0, 100), engine.GetExperienceForLevel(0, 0, 99));
}

TEST_F(ExperienceTest, DivisionsAndMultipliers)
{
    // Three levels above the victim: a third of its worth; the companion's
    // multiplier of 200 % doubles its share.
    hero->attribs.level = 5;
    // The 100 is added to the normal 100 %. The companion's part is therefore 90 / 3 = 30, doubled
    // to 60.
    companion->AddEffect(0, 0, kNotFromItem, 37, kModeAdd, -1, 100.0f, kNever, 0, 0, 0, 0);
    Being& dead = Fighter(17);
    dead.partyLeader = 0;
    dead.health = 0;
    engine.AwardExperience(0, 0, 40, 0);
    EXPECT_EQ(hero->attribs.experience, 30);
    EXPECT_EQ(companion->attribs.experience, 60);
    EXPECT_EQ(dead.attribs.experience, 0) << "the dead get nothing";
    EXPECT_EQ(monster->attribs.experience, 0) << "nor those of other sides";
    EXPECT_EQ(Lines(), std::vector<std::u16string>{u"+30"});
    EXPECT_NE(game.players[0].flags & 8, 0u);

    // The victim now outranks the hero, 9 to 5, so nothing is divided: the hero goes from 30 to
    // 120 and the companion from 60 to 60 + 180 = 240.
    monster->attribs.level = 9;
    engine.AwardExperience(0, 0, 40, 0);
    EXPECT_EQ(hero->attribs.experience, 30 + 90) << "a stronger victim gives its full worth";

    // A victim of -1 turns the call into a grant of the last argument. The companion gets 50, not
    // 100, and stands at 290.
    engine.AwardExperience(0, 0, -1, 50);
    EXPECT_EQ(companion->attribs.experience, 60 + 180 + 50) << "a grant ignores the multipliers";

    engine.AwardExperience(0, 0, 41, 0);
    EXPECT_EQ(companion->attribs.experience, 290) << "a victim that is not there gives nothing";
}

TEST_F(ExperienceTest, SeveralLevelsAtOnce)
{
    hero->health = 100;
    hero->mana = 3;
    hero->stamina = 4;
    // 700 lies between the thresholds of level 4, 640, and level 5, 1150, so the hero climbs three
    // levels in one call. Each level gives 4 attribute and 4 ability points, 12 of each in all.
    engine.AwardExperience(0, 0, -1, 700);
    EXPECT_EQ(hero->attribs.level, 4);
    EXPECT_EQ(hero->attribs.experience, 700);
    EXPECT_EQ(hero->attributePoints, 12);
    EXPECT_EQ(hero->abilityPoints, 12);
    // The number in the second line is the experience, 700, and not the level reached. The hero's
    // lines come before the companion's.
    EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"+700", u"level 700", u"Hilda - Level up!"}));
    EXPECT_EQ(companion->attribs.level, 4) << "the grant goes to the companion too";
    EXPECT_EQ(game.players[0].flags & 24, 24u);
    EXPECT_TRUE(std::any_of(game.played.begin(), game.played.end(),
                            [](const auto& sound) { return sound.slot == 0 && sound.name == "UI\\new_level"; }));
    EXPECT_NE(std::find(game.trace.begin(), game.trace.end(), "floating text 0 BeingNextLevel"), game.trace.end());
    EXPECT_EQ(hero->health, 400) << "restored";
    EXPECT_EQ(hero->mana, hero->GetAttribute(kAttrMaxMana));
    EXPECT_EQ(hero->stamina, hero->GetAttribute(kAttrMaxStamina));
}

TEST_F(ExperienceTest, TheLevelCap)
{
    // At the cap the experience is lifted to the threshold whatever the award: from 1000 below, a
    // grant of 5 lands exactly on top.
    const int top = engine.GetExperienceForLevel(0, 0, 100);
    hero->attribs.level = 100;
    hero->attribs.experience = top - 1000;
    engine.AwardExperience(0, 0, -1, 5);
    EXPECT_EQ(hero->attribs.experience, top);
    // Already above the threshold, the value must survive. Simply assigning the threshold would
    // take 500 points away.
    hero->attribs.experience = top + 500;
    engine.AwardExperience(0, 0, -1, 5);
    EXPECT_EQ(hero->attribs.experience, top + 500) << "never lowered";
    EXPECT_EQ(hero->attribs.level, 100);
    EXPECT_EQ(hero->attributePoints, 0);
}

TEST_F(ExperienceTest, NoSharedExperienceForPlayersInDeathmatch)
{
    // World mode 2 is deathmatch. The player's own character is passed over, while its companion
    // still receives the grant.
    game.worldMode = 2;
    engine.AwardExperience(0, 0, -1, 50);
    EXPECT_EQ(hero->attribs.experience, 0);
    EXPECT_EQ(companion->attribs.experience, 50);
}

TEST_F(ExperienceTest, ACompanionSpendsItsPointsAtOnce)
{
    // One attribute far below the others makes it the favoured choice when points are spread. The
    // sum is taken after this and before the award, so it measures just what the award adds.
    SetAtts(*companion, {10, 80, 80, 80, 80});
    SetSkill(*companion, 77, 5);
    SetSkill(*companion, 80, 10);
    const int atts = Sum(companion->attribs.atts, 5);
    // 120 passes the 110 of level 2 but not the 310 of level 3: one level, with 4 points of each
    // kind to spend.
    engine.AwardExperience(0, 0, -1, 120);
    EXPECT_EQ(companion->attribs.level, 2);
    EXPECT_EQ(companion->attributePoints, 0);
    EXPECT_EQ(companion->abilityPoints, 0);
    EXPECT_EQ(Sum(companion->attribs.atts, 5), atts + 4);
    EXPECT_GT(companion->attribs.atts[0], 10) << "the weakest attribute is the likeliest";
    // Skill numbers start at 70, so skill 77 is entry 7. The two began with 5 and 10 points; the 4
    // new ones must all have landed on them.
    EXPECT_EQ(companion->attribs.skills[77 - 70].points + companion->attribs.skills[80 - 70].points, 15 + 4)
        << "only skills it has";
    const std::vector<std::u16string> lines = Lines();
    // Stops the test here if nothing was printed, since back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), u"Hilda - Level up!");
    EXPECT_EQ(game.console.lines.back().second, GetMessageColour(7));
}

} // namespace
