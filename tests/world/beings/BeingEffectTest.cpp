// The effect list, its ticks and ends, animations, and regeneration.
#include <gtest/gtest.h>

#include "tests/world/beings/BeingKit.h"

using namespace beingkit;

namespace {

// Fixture for tests that set rules.now by hand, call UpdateEffects and read back the effect list,
// the recorded damage and the fake graphics. An index from AddEffect holds only until the list
// changes: a new addition goes in at the front and a removal closes the gap, so tests below may
// read an effect under another index than it was given.
class BeingEffects : public BeingFixture {
protected:
    std::unique_ptr<Being> WithGfx(int index = 20)
    {
        auto being = Plain(index);
        being->gfx = std::make_unique<FakeGfx>("Animations\\orc.chr", kGfxFullLoad);
        return being;
    }
    // Runs the frame step at each time.
    static void StepTo(FakeRules& rules, Being& being, std::initializer_list<int64_t> times)
    {
        // The clock is set before the update and stays at the last time afterwards, so a later
        // AddEffect starts from there. Times far apart act as one late frame with several ticks to
        // catch up on.
        for (int64_t t : times) {
            rules.now = t;
            being.UpdateEffects();
        }
    }
};

} // namespace

TEST_F(BeingEffects, MultipliersComeLastAndApplyAfterAdditions)
{
    auto being = Plain();
    being->attribs.atts[kAttrStrength] = 10;
    EXPECT_EQ(being->AddEffect(0, 0, 255, kAttrStrength, kModeAdd, -1, 3, kNever, 0, 0, 0, 0), 0);
    EXPECT_EQ(being->AddEffect(0, 0, 255, kAttrStrength, kModeAdd, -1, 2, kNever, 0, 0, 0, 0), 0);
    // The two additions each landed at index 0, while the multiplier goes behind them to index 2.
    // One more addition gives (10 + 3 + 2 + 1) x 2 = 32, though it was added after the multiplier.
    EXPECT_EQ(being->AddEffect(0, 0, 255, kAttrStrength, kModeMultiply, -1, 2.0f, kNever, 0, 0, 0, 0), 2);
    EXPECT_EQ(being->GetAttribute(kAttrStrength), 30) << "(10 + 3 + 2) x 2";
    EXPECT_EQ(being->AddEffect(0, 0, 255, kAttrStrength, kModeAdd, -1, 1, kNever, 0, 0, 0, 0), 0);
    EXPECT_EQ(being->GetAttribute(kAttrStrength), 32);
    EXPECT_EQ(being->GetEffect(0).flags & 0xFF, 0xFFu);
    EXPECT_EQ(being->GetEffect(0).chance, 100);
    EXPECT_EQ(being->GetEffect(0).sourceSpell, kNoSource);
}

TEST_F(BeingEffects, NotificationsForThePlayer)
{
    auto being = Plain(0);
    // The player slot equals the session's local slot, which makes this being the local player's;
    // the count in localEffectUpdates depends on it.
    being->playerSlot = 0;
    session.localSlot = 0;
    being->AddEffect(0, 0, 255, kAttrStrength, kModeAdd, -1, 1, kNever, 0, 0, 0, 0);
    EXPECT_EQ(session.updateFlags[0] & 1, 1u);
    EXPECT_EQ(session.localEffectUpdates, 2);
    being->RemoveEffect(0);
    EXPECT_EQ(session.localEffectUpdates, 4);
    EXPECT_EQ(being->GetEffectCount(), 0);
    EXPECT_TRUE(being->RemoveEffect(3)) << "an index outside the list changes nothing";
}

TEST_F(BeingEffects, EndsAndTicks)
{
    auto being = Plain();
    const int64_t start = rules.now;
    being->AddEffect(0, 0, 255, kAttrStrength, kModeAdd, -1, 1, kNever, 0, 0, 0, 0);
    being->AddEffect(0, 0, 255, kAttrDexterity, kModeAdd, -1, 1, 1000, 0, 0, 0, 0);
    // Ticks of +1 to attribute 20 every 100 ms, but no tick duration: never ticks.
    being->AddEffect(0, 0, 255, 21, kModeAdd, -1, 0, kNever, 1, 100, 0, 0);
    StepTo(rules, *being, {start + 1000});
    EXPECT_EQ(being->GetEffectCount(), 3) << "an effect ends once its time has passed";
    // The first step is 1 ms past the end and removes the Dexterity effect. The huge leap shows
    // that kNever has no end and that a tick duration of 0 leaves the value of the third effect at
    // 0, however many periods have gone by.
    StepTo(rules, *being, {start + 1001, start + 1000000000});
    ASSERT_EQ(being->GetEffectCount(), 2);
    EXPECT_EQ(being->FindEffectByAttribute(kAttrDexterity), -1);
    EXPECT_EQ(being->GetEffect(being->FindEffectByAttribute(21)).value, 0.0f);
}

TEST_F(BeingEffects, TicksGrowValuesAndDamage)
{
    auto being = Plain();
    const int64_t start = rules.now;
    // +2 to its value every 100 ms for 350 ms.
    const int growing = being->AddEffect(0, 0, 255, 22, kModeAdd, -1, 0, kNever, 2, 100, 350, 0);
    EXPECT_EQ(growing, 0);
    // Fire damage of 3 every second from being 7 (kind 0: the parameter is the damage type).
    being->AddEffect(0, 1, 255, kAttrHealth, kModeAdd, 7, 0, 2500, -3, 1000, kNever, 0);
    // A tick runs once its time has passed, so each frame lands 1 ms after one is due. At 401 the
    // tick due at 400 still runs although the tick end was at 350, which makes 4 x 2 = 8; the tick
    // end is then cleared to 0.
    StepTo(rules, *being, {start + 101, start + 201, start + 301, start + 401});
    EXPECT_EQ(being->GetEffect(1).value, 8.0f) << "ticks at 100 .. 400; the tick end is checked after them";
    EXPECT_EQ(being->GetEffect(1).tickEnd, 0);
    StepTo(rules, *being, {start + 1001});
    ASSERT_EQ(rules.damage.size(), 1u);
    EXPECT_EQ(rules.damage[0].amount, -3);
    EXPECT_EQ(rules.damage[0].attacker, 7);
    EXPECT_EQ(rules.damage[0].type, 1);
    EXPECT_EQ(rules.damage[0].flags, 23);
    // One late frame makes up the missed tick at 2000 and then ends the effect; the tick due at
    // 3000 does not happen. The removal moves the growing effect from index 1 back to index 0.
    StepTo(rules, *being, {start + 5000});
    EXPECT_EQ(rules.damage.size(), 2u) << "the tick at 2000 is the last before the end at 2500";
    EXPECT_EQ(being->GetEffect(0).value, 8.0f) << "ticking stopped at its end";

    // No tick acts on a dead being or one that talks.
    being->AddEffect(0, 0, 255, 23, kModeAdd, -1, 0, kNever, 1, 10, kNever, 0);
    being->behaviour.conversationPartner = 3;
    // The ticks due from 5010 to 5090 have passed and are used up without acting. The one due
    // exactly at 5100 has not passed yet, so it is still there when the talk is over.
    StepTo(rules, *being, {start + 5100});
    EXPECT_EQ(being->GetEffect(0).value, 0.0f);
    being->behaviour.conversationPartner = -1;
    StepTo(rules, *being, {start + 5125});
    EXPECT_EQ(being->GetEffect(0).value, 3.0f) << "ticks at 5100, 5110, 5120; the missed ones are gone";
}

TEST_F(BeingEffects, ATickThatChangesTheListStopsThatEffect)
{
    // The rules end an effect whenever they deal damage.
    rules.onDamage = [](Being& victim) {
        if (victim.GetEffectCount() > 0)
            victim.RemoveEffect(0);
    };
    auto being = Plain();
    for (int i = 0; i < 3; ++i)
        being->AddEffect(0, 0, 255, kAttrHealth, kModeAdd, -1, 0, kNever, -2, 10, kNever, 0);
    // In 100 ms several ticks of 10 ms are due for each effect. Because the first tick of an
    // effect changes the list, the rest of its ticks are dropped: three effects give three ticks
    // of -2, 6 points in all.
    StepTo(rules, *being, {rules.now + 100});
    EXPECT_EQ(being->GetEffectCount(), 0);
    EXPECT_EQ(rules.damage.size(), 3u) << "one tick per remaining effect, none from a stale place";
    EXPECT_EQ(being->health, 44);
}

TEST_F(BeingEffects, PoisonTicksComeFurtherApart)
{
    auto being = Plain();
    being->attribs.atts[kAttrConstitution] = 10;
    const int64_t start = rules.now;
    const int index = being->GainPoison(5, 3, 12);
    ASSERT_GE(index, 0);
    const BeingEffect& poison = being->GetEffect(index);
    EXPECT_EQ(poison.tickPeriod, 950);
    EXPECT_EQ(poison.periodChange, 10);
    std::vector<int64_t> tickTimes;
    // Frames 10 ms apart are as fine as the period change of 10, so a growing gap shows as a
    // strictly larger one. The first tick is due at 950, has not yet passed in that frame and is
    // seen at 960.
    for (int64_t t = start; t < start + 8000; t += 10) {
        const size_t before = rules.damage.size();
        StepTo(rules, *being, {t});
        if (rules.damage.size() != before)
            tickTimes.push_back(t - start);
    }
    ASSERT_GE(tickTimes.size(), 4u);
    EXPECT_EQ(tickTimes[0], 960) << "one period after the start";
    for (size_t i = 2; i < tickTimes.size(); ++i)
        EXPECT_GT(tickTimes[i] - tickTimes[i - 1], tickTimes[i - 1] - tickTimes[i - 2]);
}

TEST_F(BeingEffects, VisualEffectsEndWithTheirAnimations)
{
    auto being = WithGfx();
    const int index = being->AddVisualEffect("hit.ani", nullptr, 5, kEffectGeneral);
    ASSERT_EQ(index, 0);
    FakeGfx& character = GfxOf(*being);
    ASSERT_EQ(character.attached.size(), 1u);
    EXPECT_EQ(character.attached[0].depth, 100 + 1000000);
    EXPECT_EQ(being->GetEffect(0).flags & kEffectVisualOnly, kEffectVisualOnly);
    EXPECT_EQ(being->GetEffect(0).animations->flags, 4u | kAnimNoBack);
    being->UpdateEffects();
    EXPECT_EQ(being->GetEffectCount(), 1) << "still playing";

    // The event only marks the front animation as finished; the effect itself goes at the next
    // UpdateEffects. No back animation was given, so there is no second one to wait for.
    const AttachedAnimationEnd end{being.get(), 0};
    Being::OnGfxEvent(kGfxEventLayerAnimationEnd, &end);
    EXPECT_TRUE(being->GetEffect(0).animations->flags & kAnimFrontFinished);
    being->UpdateEffects();
    EXPECT_EQ(being->GetEffectCount(), 0);
    EXPECT_TRUE(character.attached.empty());
    EXPECT_TRUE(gfx.animationPaths.empty());

    EXPECT_GE(being->ShowMagicHitEffect(2), 0);
    EXPECT_EQ(gfx.animationPaths.begin()->second, "graphics\\skills\\magic-att-icexplo.ANI");
    EXPECT_EQ(being->ShowMagicHitEffect(5), -1);
}

TEST_F(BeingEffects, AnimationsStackInDepthAndFailCleanly)
{
    auto being = WithGfx();
    const int first = being->AddEffect(0, 0, 255, 22, kModeAdd, -1, 0, kNever, 0, 0, 0, 0);
    ASSERT_TRUE(being->AttachEffectAnimations(first, 0, "a.ani", "b.ani", 0));
    const int second = being->AddEffect(0, 0, 255, 22, kModeAdd, -1, 0, kNever, 0, 0, 0, 0);
    ASSERT_TRUE(being->AttachEffectAnimations(second, 0, "c.ani", nullptr, 0));
    FakeGfx& character = GfxOf(*being);
    ASSERT_EQ(character.attached.size(), 3u);
    EXPECT_EQ(character.attached[0].depth, 1000100);
    EXPECT_EQ(character.attached[1].depth, -1000100);
    EXPECT_EQ(character.attached[2].depth, 1000101);
    EXPECT_EQ(character.attached[0].animation->GetState(), Animation::PLAY_LOOP);

    gfx.missing.insert("missing.ani");
    // Index 0 is the second effect, since an addition goes in at the front. Its c.ani is given up
    // for the new pair, and when missing.ani fails d.ani goes too, so a.ani and b.ani of the first
    // effect are what remains.
    EXPECT_FALSE(being->AttachEffectAnimations(0, 4, "d.ani", "missing.ani", 0));
    EXPECT_EQ(being->GetEffect(0).animations, nullptr);
    EXPECT_EQ(character.attached.size(), 2u) << "the old pair went, the half-made one too";
    EXPECT_EQ(gfx.animationPaths.size(), 2u);

    const int visual = being->AddVisualEffect("missing.ani", nullptr, 0, 0);
    EXPECT_EQ(visual, -1);
    EXPECT_EQ(being->GetEffectCount(), 2) << "a visual effect without its animation is removed";
}

TEST_F(BeingEffects, AnimationGroupsTakeTurns)
{
    auto being = WithGfx();
    for (int i = 0; i < 3; ++i) {
        const int index = being->AddEffect(0, 0, 255, 22, kModeMultiply, -1, 1, kNever, 0, 0, 0, 0);
        ASSERT_TRUE(being->AttachEffectAnimations(index, kAnimGroupA, nullptr, "a.ani", 0));
    }
    const int other = being->AddEffect(0, 0, 255, 22, kModeMultiply, -1, 1, kNever, 0, 0, 0, 0);
    ASSERT_TRUE(being->AttachEffectAnimations(other, kAnimGroupB, "b.ani", nullptr, 0));
    FakeGfx& character = GfxOf(*being);
    for (int64_t phase : {0, 1, 2, 3, 4}) {
        // A turn lasts 3000 ms; the extra 1 keeps the clock off the border between two turns.
        // Phase 3 is 9001, where the three animations of group A start again with the first.
        rules.now = phase * 3000 + 1;
        being->CycleEffectAnimations();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(character.attached[i].visible, i == phase % 3) << phase << " " << i;
        EXPECT_TRUE(character.attached[3].visible) << "alone in its group";
    }
}

TEST_F(BeingEffects, StaminaAndManaChanges)
{
    auto being = Plain(3);
    being->stamina = 20;
    EXPECT_FALSE(being->ChangeStamina(-50, false));
    EXPECT_EQ(being->stamina, 20);
    EXPECT_TRUE(being->ChangeStamina(5, false)) << "gains always pass";
    SetSkill(*being, kSkillDiscreetness, 5);
    CharSkillEntry& discreetness = being->attribs.skills[kSkillDiscreetness - kFirstSkillId];
    discreetness.state = kSkillStateActive;
    discreetness.activationTime = rules.now;
    // With true the cost is taken even if it can't be met: 20 + 5 - 50 stops at 0. With false, as
    // above, a cost larger than what is left is refused and nothing changes.
    EXPECT_TRUE(being->ChangeStamina(-50, true));
    EXPECT_EQ(being->stamina, 0);
    EXPECT_EQ(discreetness.state, 0) << "empty stamina ends Discreetness";
    EXPECT_EQ(session.updateFlags[3], 8u);

    being->ChangeStamina(1000, true);
    EXPECT_EQ(being->stamina, being->GetAttribute(kAttrMaxStamina));
    being->mana = 3;
    EXPECT_FALSE(being->ChangeMana(-4, false));
    EXPECT_TRUE(being->ChangeMana(-4, true));
    EXPECT_EQ(being->mana, 0);
    being->ChangeMana(1000, true);
    EXPECT_EQ(being->mana, being->GetAttribute(kAttrMaxMana));
}

TEST_F(BeingEffects, ManaRates)
{
    for (const int rate : {2, -1}) {
        auto being = Plain();
        being->mana = 2;
        being->AddEffect(0, 0, 255, kAttrManaRegeneration, kModeAdd, -1, float(rate), kNever, 0, 0, 0, 0);
        const int64_t start = 10000000;
        std::vector<int> mana;
        for (int64_t t = start; t <= start + 20000; t += 100) {
            StepTo(rules, *being, {t});
            // Samples fall exactly on a step that has not passed yet, so a change shows one sample
            // later. Rate -1 takes a point per 10000 ms: the first loss shows at 15000, and the
            // second is still open at 20000.
            if (t > start && (t - start) % 5000 == 0)
                mana.push_back(being->mana);
        }
        if (rate == 2)
            EXPECT_EQ(mana, (std::vector<int>{2, 3, 4, 5})) << "a point after each 5000 ms step has passed";
        else
            EXPECT_EQ(mana, (std::vector<int>{2, 2, 1, 1}));
    }
}

TEST_F(BeingEffects, StaminaRegenerationKeepsItsTimestamps)
{
    auto being = Plain();
    SetAtts(*being, {10, 10, 10, 10, 10}); // maximum stamina 50: an interval of 10^7 / 5000 = 2000 ms
    being->stamina = 10;
    const int64_t start = 5000000;
    StepTo(rules, *being, {start});
    EXPECT_EQ(being->staminaGainTime, start + 500);
    EXPECT_EQ(being->staminaCheckTime, start + 501);

    // A late frame three and a half intervals after B.
    const int64_t oldB = being->staminaGainTime;
    const int64_t now = oldB + 7000;
    // 7000 ms hold three whole intervals of 2000, so 10 becomes 13; the half interval gives
    // nothing.
    StepTo(rules, *being, {now});
    EXPECT_EQ(being->stamina, 13);
    EXPECT_EQ(being->staminaGainTime, oldB + 7000 * 3) << "B moves to now + 2 x (now - old B)";
    StepTo(rules, *being, {now + 10000});
    EXPECT_EQ(being->stamina, 13) << "no gain until now passes B again";

    // While B lies ahead, a sneaking, moving being pays a point a second.
    SetSkill(*being, kSkillDiscreetness, 5);
    CharSkillEntry& discreetness = being->attribs.skills[kSkillDiscreetness - kFirstSkillId];
    discreetness.state = kSkillStateActive;
    discreetness.activationTime = now;
    being->staminaCheckTime = now + 10000;
    // This is 19500 ms after the old B and so still short of B at 21000, which keeps gains out of
    // the count. The check time passed 2500 ms ago: two whole seconds cost 2 points, 13 - 2 = 11,
    // and it moves to 2500 ms past the present.
    StepTo(rules, *being, {now + 12500});
    EXPECT_EQ(being->stamina, 11);
    EXPECT_EQ(being->staminaCheckTime, now + 10000 + 2500 * 2);
}

TEST_F(BeingEffects, ZeroRegenerationDividesNothing)
{
    auto being = Plain();
    being->stamina = 5;
    being->AddEffect(0, 0, 255, kAttrStaminaRegeneration, kModeMultiply, -1, 0.0f, kNever, 0, 0, 0, 0);
    StepTo(rules, *being, {1000, 50000, 900000});
    EXPECT_EQ(being->stamina, 5);
    being->RemoveEffect(0);
    being->AddEffect(0, 0, 255, kAttrMaxStamina, kModeMultiply, -1, 0.0f, kNever, 0, 0, 0, 0);
    StepTo(rules, *being, {1000000, 2000000});
    EXPECT_EQ(being->stamina, 5) << "a maximum stamina of 0 neither";
}

TEST_F(BeingEffects, NothingRunsOnANetworkClient)
{
    auto being = Plain();
    being->AddEffect(0, 0, 255, kAttrStrength, kModeAdd, -1, 1, 10, 0, 0, 0, 0);
    session.networkClient = true;
    // The 10 ms effect is far past its end, yet a client leaves it in place. Once the flag is off,
    // the next update removes the same effect.
    StepTo(rules, *being, {rules.now + 1000});
    EXPECT_EQ(being->GetEffectCount(), 1);
    session.networkClient = false;
    StepTo(rules, *being, {rules.now + 1});
    EXPECT_EQ(being->GetEffectCount(), 0);
}

TEST_F(BeingEffects, AnnouncedEndsAndSpellEffects)
{
    auto being = Plain(25);
    const int index = being->AddEffect(kEffectAnnouncedEnd, 0, 255, 22, kModeAdd, -1, 0, kNever, 0, 0, 0, 0);
    being->RemoveEffect(index);
    EXPECT_EQ(session.levelEvents, (std::vector<std::vector<int>>{{1, 4, 25}}));
    session.networkClient = true;
    being->AddEffect(kEffectAnnouncedEnd, 0, 255, 22, kModeAdd, -1, 0, kNever, 0, 0, 0, 0);
    being->RemoveEffect(0);
    EXPECT_EQ(session.levelEvents.size(), 1u) << "a client leaves it to the server";

    // The spell is stored after the effect is added, at the index just returned. Inserting at the
    // front leaves the order 12, 30, 12, so removing spell 12 has to take two entries that are not
    // neighbours, without skipping one as the list shrinks.
    for (int spell : {12, 30, 12}) {
        const int i = being->AddEffect(0, 0, 255, 22, kModeAdd, -1, -1, kNever, 0, 0, 0, 0);
        being->GetEffect(i).sourceSpell = static_cast<uint8_t>(spell);
    }
    EXPECT_TRUE(being->IsAffectedBySpell(12));
    EXPECT_TRUE(being->IsEffectHarmful(0));
    EXPECT_FALSE(being->IsEffectHarmful(9));
    being->RemoveSpellEffects(12);
    EXPECT_EQ(being->GetEffectCount(), 1);
    EXPECT_FALSE(being->HasSpellEffect(12));
    EXPECT_TRUE(being->HasSpellEffect(30));
}

TEST_F(BeingEffects, SkillsEndWithTheirTime)
{
    auto being = Plain();
    SetSkill(*being, kSkillDefence, 5);
    ASSERT_EQ(being->ActivateSkill(kSkillDefence), 1);
    // ActivateSkill sets the end time and adds one effect as a marker. The skill still runs in the
    // frame at exactly that time and ends with the first one after it.
    const int64_t end = being->attribs.skills[kSkillDefence - kFirstSkillId].endTime;
    ASSERT_EQ(being->GetEffectCount(), 1);
    StepTo(rules, *being, {end});
    EXPECT_TRUE(being->IsSkillActive(kSkillDefence));
    StepTo(rules, *being, {end + 1});
    EXPECT_FALSE(being->IsSkillActive(kSkillDefence));
    EXPECT_EQ(being->GetEffectCount(), 0) << "its marker went with it";
}
