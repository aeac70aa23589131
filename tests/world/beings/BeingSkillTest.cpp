// Activating and ending the skills that must be activated.
#include <gtest/gtest.h>

#include "tests/world/beings/BeingKit.h"

using namespace beingkit;

namespace {

// Checks what switching a skill on or off does to the skill's entry, the being's effects and
// pools, and the local player's mouse mode. Player builds the local character directly, without
// the creation path; ActivateSkill then returns 1 or 0, and the tests compare the entry's state
// and times with what session and rules recorded. Time stands still unless a test moves rules.now,
// so end times can be compared exactly. The session keeps a bare pointer to the latest Player,
// which the test has to keep alive while it is in use.
class BeingSkills : public BeingFixture {
protected:
    // The local player's character with graphics, a type and the skill's points.
    std::unique_ptr<Being> Player(int skill, int points)
    {
        auto being = Plain(0);
        being->playerSlot = 0;
        session.localSlot = 0;
        session.localBeing = being.get();
        // Some tests call Player twice, and the type must be added just once.
        if (table.FindByName("hero") < 0)
            AddType("hero");
        being->charType = table.GetType(table.FindByName("hero"));
        being->gfx = std::make_unique<FakeGfx>("Animations\\hero.chr", kGfxFullLoad);
        SetSkill(*being, skill, points);
        return being;
    }
    // Skill ids start at kFirstSkillId while the array starts at 0, so a lower id would index
    // before its beginning.
    static const CharSkillEntry& Entry(Being& being, int skill) { return being.attribs.skills[skill - kFirstSkillId]; }
};

} // namespace

// Defence goes on first and has to survive two later activations, while Divine strike has to give
// way to Insight. The session's mouse mode follows, from 21 back to 0.
TEST_F(BeingSkills, OnlyDefenceStaysBesideAnother)
{
    auto being = Player(kSkillDivineStrike, 5);
    SetSkill(*being, kSkillDefence, 5);
    SetSkill(*being, kSkillInsight, 5);
    ASSERT_EQ(being->ActivateSkill(kSkillDefence), 1);
    ASSERT_EQ(being->ActivateSkill(kSkillDivineStrike), 1);
    EXPECT_EQ(session.mouseMode, 21);
    EXPECT_EQ(session.playerSounds.back().second, "UI\\skill_uder");
    ASSERT_EQ(being->ActivateSkill(kSkillInsight), 1);
    EXPECT_EQ(Entry(*being, kSkillDivineStrike).state, 0) << "Insight ends Divine strike";
    EXPECT_EQ(session.mouseMode, 0) << "and its mouse mode";
    EXPECT_EQ(Entry(*being, kSkillDefence).state, kSkillStateActive) << "Defence stays";
    EXPECT_EQ(Entry(*being, kSkillInsight).state, kSkillStateActive);
    EXPECT_EQ(Entry(*being, kSkillInsight).activationTime, rules.now);

    // Three separate grounds for refusal, each giving 0: the skill is running, it is not one to
    // activate, or no points were put into it.
    EXPECT_EQ(being->ActivateSkill(kSkillInsight), 0) << "already on";
    EXPECT_EQ(being->ActivateSkill(kSkillRhetoric), 0) << "a passive skill";
    EXPECT_EQ(being->ActivateSkill(kSkillSteal), 0) << "rank 0";
}

// Stamina is paid at once and the mana arrives in small ticks from a timed effect. The skill
// itself does not stay on, so its state is 0 right after activation.
TEST_F(BeingSkills, ManaRestore)
{
    // Level 10, rank 2 (level 10, intelligence 16), 50 stamina.
    auto being = Player(kSkillManaRestore, 15);
    being->attribs.level = 10;
    SetAtts(*being, {20, 10, 10, 16, 10});
    ASSERT_EQ(being->GetSkillRank(kSkillManaRestore), 2);
    being->stamina = 50;
    being->mana = 0;
    ASSERT_EQ(being->ActivateSkill(kSkillManaRestore), 1);
    // The exact cost is 32.5 and the fraction is dropped, which leaves 50 - 32 = 18.
    EXPECT_EQ(being->stamina, 18) << "50 x 65 % = 32";
    EXPECT_EQ(Entry(*being, kSkillManaRestore).state, 0) << "an instant skill";
    const int index = being->FindEffectByAttribute(kAttrMana);
    ASSERT_GE(index, 0);
    // Whole division gives 363 ms. Twenty-two ticks take 7986 ms and fit before the end at 8001, a
    // twenty-third would need 8349, so exactly 22 mana arrive.
    EXPECT_EQ(being->GetEffect(index).tickPeriod, 8000 / 22);
    EXPECT_EQ(being->GetEffect(index).endTime, rules.now + 8001);
    EXPECT_EQ(session.playerSounds.front().second, "UI\\skill_obnova");
    const int64_t start = rules.now;
    // Steps of 50 ms are shorter than a tick, and the run goes past the end so that the effect's
    // removal is seen too.
    for (int64_t t = start; t <= start + 9000; t += 50) {
        rules.now = t;
        being->UpdateEffects();
    }
    EXPECT_EQ(being->mana, 22);
    EXPECT_EQ(being->FindEffectByAttribute(kAttrMana), -1);

    auto tired = Player(kSkillManaRestore, 5);
    tired->stamina = 0;
    EXPECT_EQ(tired->ActivateSkill(kSkillManaRestore), 0);
    EXPECT_EQ(tired->GetEffectCount(), 0) << "nothing paid, nothing given";
    EXPECT_EQ(Entry(*tired, kSkillManaRestore).state, 0);
}

// A lasting skill keeps a marker effect that carries its animation and names it in sourceSkill.
// Deactivating takes the marker away and resets both times in the entry.
TEST_F(BeingSkills, InsightAndDefenceLast)
{
    // Insight level 8 at rank 2 (level 8, intelligence 26).
    auto being = Player(kSkillInsight, 11);
    being->attribs.level = 8;
    being->attribs.atts[kAttrIntelligence] = 26;
    ASSERT_EQ(being->GetAttribute(kSkillInsight), 8);
    ASSERT_EQ(being->GetSkillRank(kSkillInsight), 2);
    const int64_t start = rules.now;
    ASSERT_EQ(being->ActivateSkill(kSkillInsight), 1);
    EXPECT_EQ(Entry(*being, kSkillInsight).endTime, start + 23000);
    ASSERT_EQ(being->GetEffectCount(), 1);
    // The marker is looked at only before DeactivateSkill, which removes the effect it refers to.
    const BeingEffect& marker = being->GetEffect(0);
    EXPECT_EQ(marker.sourceSkill, kSkillInsight);
    ASSERT_NE(marker.animations, nullptr);
    EXPECT_EQ(marker.animations->backPath, "graphics\\skills\\dovednosti-vhled.ANI");
    EXPECT_EQ(marker.animations->flags, 129u);
    EXPECT_EQ(rules.sounds.size(), 1u);
    EXPECT_EQ(rules.sounds[0].name, "Abil87");
    EXPECT_EQ(rules.sounds[0].category, 2) << "the local player's own being";
    EXPECT_EQ(rules.sounds[0].x, 300);

    being->DeactivateSkill(kSkillInsight);
    EXPECT_EQ(being->GetEffectCount(), 0);
    EXPECT_EQ(Entry(*being, kSkillInsight).endTime, kNever);
    EXPECT_EQ(Entry(*being, kSkillInsight).activationTime, 0);
}

// Estimation, Steal and Thieving each have a mouse mode, 20, 22 and 23, and a new one replaces the
// one before.
TEST_F(BeingSkills, MouseModesOfTheLocalPlayer)
{
    auto being = Player(kSkillEstimation, 5);
    SetSkill(*being, kSkillSteal, 5);
    SetSkill(*being, kSkillThieving, 5);
    being->ActivateSkill(kSkillEstimation);
    EXPECT_EQ(session.mouseModes, std::vector<int>{20});
    being->ActivateSkill(kSkillSteal);
    EXPECT_EQ(session.mouseMode, 22);
    being->ActivateSkill(kSkillThieving);
    EXPECT_EQ(session.mouseMode, 23) << "Steal ended, Thieving on";
    // A running Insight refuses a second activation, but Thieving ends up active with its mode
    // set.
    being->ActivateSkill(kSkillThieving);
    EXPECT_EQ(session.mouseMode, 23) << "Thieving starts again";
    EXPECT_EQ(Entry(*being, kSkillThieving).state, kSkillStateActive);

    auto other = Plain(30);
    SetSkill(*other, kSkillSteal, 5);
    // mouseModes is a history, so clearing it lets the check catch even a mode that was set and
    // taken back.
    session.mouseModes.clear();
    other->ActivateSkill(kSkillSteal);
    EXPECT_TRUE(session.mouseModes.empty()) << "other beings leave the mouse alone";
}

// The skill costs 60 of each pool here, 100 down to 40, and lasts seven minutes. Both pools must
// suffice before either is touched.
TEST_F(BeingSkills, MagicalStrikeCostsManaAndStamina)
{
    // Level 12 at rank 3 (level 14, intelligence 28).
    auto being = Player(kSkillMagicalStrike, 21);
    being->attribs.level = 14;
    SetAtts(*being, {30, 30, 30, 28, 30});
    ASSERT_EQ(being->GetAttribute(kSkillMagicalStrike), 12);
    ASSERT_EQ(being->GetSkillRank(kSkillMagicalStrike), 3);
    being->mana = 100;
    being->stamina = 100;
    ASSERT_EQ(being->ActivateSkill(kSkillMagicalStrike), 1);
    EXPECT_EQ(being->mana, 40);
    EXPECT_EQ(being->stamina, 40);
    EXPECT_EQ(Entry(*being, kSkillMagicalStrike).endTime, rules.now + 7 * 60000);
    EXPECT_EQ(being->GetEffect(0).sourceSkill, kSkillMagicalStrike);

    being->DeactivateSkill(kSkillMagicalStrike);
    being->mana = 100;
    // One short of the 60 needed, with plenty of mana.
    being->stamina = 59;
    EXPECT_EQ(being->ActivateSkill(kSkillMagicalStrike), 0);
    EXPECT_EQ(being->mana, 100) << "nothing is taken";
    EXPECT_EQ(Entry(*being, kSkillMagicalStrike).state, 0);
    // Now both pools are too low, yet only the mana message is added: mana is checked first, and
    // one refusal gives one message.
    being->mana = 10;
    being->ActivateSkill(kSkillMagicalStrike);
    EXPECT_EQ(rules.MessageTexts(), (std::vector<std::string>{"NotEnoughStamina", "NotEnoughMana"}));
}

// Three outcomes are told apart. Success returns 1 with state 1, being noticed returns 0 but costs
// stamina and leaves kSkillStateActive without an end, and too little stamina returns 0 with state
// 0.
TEST_F(BeingSkills, DiscreetnessAndItsWatchers)
{
    // Level 20, rank 4 (level 40, dexterity 62).
    auto thief = Player(kSkillDiscreetness, 50);
    thief->attribs.level = 40;
    SetAtts(*thief, {30, 62, 30, 30, 30});
    ASSERT_EQ(thief->GetSkillRank(kSkillDiscreetness), 4);
    thief->stamina = 100;
    ASSERT_EQ(thief->ActivateSkill(kSkillDiscreetness), 1);
    EXPECT_EQ(thief->stamina, 75);
    EXPECT_EQ(Entry(*thief, kSkillDiscreetness).state, 1);
    // The parts add up to 70 seconds.
    EXPECT_EQ(Entry(*thief, kSkillDiscreetness).endTime, rules.now + 20000 + 40000 + 10000);
    thief->DeactivateSkill(kSkillDiscreetness);

    // A hostile guard that has noticed the thief stops it below rank 3.
    auto guard = Plain(40);
    // The pairs hold being ids, watcher first. Every Player has id 0, so they apply to the novice
    // made below.
    rules.hostile.insert({40, 0});
    rules.noticed.insert({40, 0});
    auto novice = Player(kSkillDiscreetness, 10); // level 7, rank 1
    novice->stamina = 100;
    EXPECT_EQ(novice->ActivateSkill(kSkillDiscreetness), 0);
    EXPECT_EQ(novice->stamina, 77) << "25 - 2 paid";
    EXPECT_EQ(Entry(*novice, kSkillDiscreetness).state, kSkillStateActive) << "stopped: state 2 without end";
    EXPECT_EQ(Entry(*novice, kSkillDiscreetness).endTime, kNever);
    EXPECT_EQ(rules.sounds.size(), 1u) << "only the thief's activation sounded";

    // A guard that talks does not watch.
    novice->DeactivateSkill(kSkillDiscreetness);
    // The guard is still hostile and has still noticed the novice; the conversation alone makes
    // the difference.
    guard->behaviour.conversationPartner = 5;
    EXPECT_EQ(novice->ActivateSkill(kSkillDiscreetness), 1);
    EXPECT_EQ(Entry(*novice, kSkillDiscreetness).state, 1);

    // Not enough stamina.
    novice->DeactivateSkill(kSkillDiscreetness);
    // Less than the 23 the novice paid before, so the attempt ends before any watcher matters.
    novice->stamina = 5;
    rules.messages.clear();
    EXPECT_EQ(novice->ActivateSkill(kSkillDiscreetness), 0);
    EXPECT_EQ(rules.MessageTexts(), std::vector<std::string>{"NotEnoughStamina"});
    EXPECT_EQ(Entry(*novice, kSkillDiscreetness).state, 0);
}

// Being discovered is partly a matter of chance, so the test counts over many tries and then takes
// a level at which the outcome is fixed.
TEST_F(BeingSkills, DiscoveredWhileSneaking)
{
    auto thief = Player(kSkillDiscreetness, 50);
    thief->attribs.level = 40;
    SetAtts(*thief, {30, 62, 30, 30, 30});
    ASSERT_EQ(thief->GetSkillRank(kSkillDiscreetness), 4);
    CharSkillEntry& entry = thief->attribs.skills[kSkillDiscreetness - kFirstSkillId];
    thief->OnDiscreetDiscovered();
    EXPECT_TRUE(rules.messages.empty()) << "not sneaking";

    // At level 20 and rank 4 a roll of 45 or less keeps it hidden.
    int stayed = 0;
    // A discovery switches the skill off, so state and activation time are set afresh in each
    // round.
    for (int i = 0; i < 400; ++i) {
        entry.state = kSkillStateActive;
        entry.activationTime = rules.now - 1;
        thief->OnDiscreetDiscovered();
        stayed += entry.state == kSkillStateActive;
    }
    // About 45 in 100 stay hidden, some 180 of 400. The bounds lie 40 to either side, roughly four
    // standard deviations, so chance failures are rare.
    EXPECT_GT(stayed, 140);
    EXPECT_LT(stayed, 220);
    // Each discovery gives one message and each escape none, which ties the two counts together.
    EXPECT_EQ(rules.messages.size(), static_cast<size_t>(400 - stayed));
    EXPECT_EQ(rules.messages.back().text, "Discreet_Discovered");

    SetSkill(*thief, kSkillDiscreetness, 30); // level 15: always found
    entry.state = kSkillStateActive;
    entry.activationTime = rules.now - 1;
    thief->OnDiscreetDiscovered();
    EXPECT_EQ(entry.state, 0);
}
