// The harmful effects: refusals, resistance rolls, what each adds, its
// animation and its message.
#include <gtest/gtest.h>

#include <functional>

#include "tests/world/beings/BeingKit.h"

using namespace beingkit;

namespace {

// Gives a being one harmful effect after another and reads back what the Gain calls did to it. A
// test takes a living player's being from Victim, calls a Gain method, and then looks at the
// effect list, the attributes, the messages gathered in rules and the animation paths gathered in
// gfx. A gain normally answers with the index of an effect it added, or -1 when it refuses, though
// a few answer with another value when something resists them. rules is shared by the beings of
// one test, so the message list is cleared before a check that needs it empty or exact.
class HarmfulEffects : public BeingFixture {
protected:
    // A player's being with graphics, constitution 10.
    std::unique_ptr<Being> Victim()
    {
        // The slot makes the being a player's, which the messages depend on, and the graphics let
        // its effects load animations. The attributes of 10 are the base of the sums below: a loss
        // of 8 leaves 2.
        auto being = Plain(2);
        being->playerSlot = 2;
        SetAtts(*being, {10, 10, 10, 10, 10});
        being->gfx = std::make_unique<FakeGfx>("Animations\\hero.chr", kGfxFullLoad);
        return being;
    }
    // Makes the being resist (or not) through an effect on the attribute.
    static void Resistance(Being& being, int attribute, int value)
    {
        // The resistance is itself an entry in the effect list, so a being that has refused
        // everything still counts one effect. It ends at kNever, so the tests remove it by hand
        // where it would be in the way.
        being.AddEffect(kEffectGeneral, 0, kNotFromItem, attribute, kModeAdd, -1, float(value), kNever, 0, 0, 0, 0);
    }
    int Count(Being& being, int kind)
    {
        int n = 0;
        // The comparison adds 1 or 0. One gain can add several effects of its kind, so this counts
        // effects and not gains.
        for (int i = 0; i < being.GetEffectCount(); ++i)
            n += being.GetEffect(i).kind == kind;
        return n;
    }
    std::vector<std::string> Animations() const
    {
        std::vector<std::string> out;
        for (const auto& entry : gfx.animationPaths)
            out.push_back(entry.second);
        // Sorted so that the comparison does not hang on the order in which gfx holds its entries.
        std::sort(out.begin(), out.end());
        return out;
    }
};

using Gain = std::function<int(Being&)>;

// One row of the refusal table: the name labels a failed check, and gain makes the call with
// arguments that succeed on a living being without resistance.
struct Refusal {
    const char* name;
    // With -1 the resistance step is skipped. Weakness, paralysis and effect 13 stand so because
    // they answer a resistance in their own way, which later tests check.
    int resistance; // the attribute that resists it, -1 none
    Gain gain;
};

std::vector<Refusal> AllHarmfulEffects()
{
    // The lambdas take the being as an argument, so one row can be tried on the same being dead,
    // resisting and unprotected.
    return {
        {"disease", kAttrResistDisease, [](Being& b) { return b.GainDisease(0, 20, 5, 7); }},
        {"insanity", kAttrResistInsanity, [](Being& b) { return b.GainInsanity(5, 1000, 5, 7); }},
        {"poison", kAttrResistPoison, [](Being& b) { return b.GainPoison(5, 5, 7); }},
        {"curse", kAttrResistCurse, [](Being& b) { return b.GainCurse(5, 5, 7, 1000); }},
        {"weakness", -1, [](Being& b) { return b.GainWeakness(1000, 5); }},
        {"fear", kAttrResistFear, [](Being& b) { return b.GainFear(5, 10, 20, 5, 7, 1000); }},
        {"drunkenness", -1, [](Being& b) { return b.GainDrunkenness(3, 5, 7); }},
        {"blindness", kAttrResistBlindness, [](Being& b) { return b.GainBlindness(5, 1000, 5, 7); }},
        {"paralysis", -1, [](Being& b) { return b.GainParalysis(200, 5, 1000, true); }},
        {"fuzziness", kAttrResistFuzziness, [](Being& b) { return b.GainFuzziness(5, 1000, 5, 7); }},
        {"slowing", kAttrResistSlowing, [](Being& b) { return b.GainSpeedChange(0.5f, 1000); }},
        {"effect 13", -1, [](Being& b) { return b.GainEffect13(1000); }},
        {"invisibility", -1, [](Being& b) { return b.GainInvisibility(1000, 5); }},
    };
}

} // namespace

TEST_F(HarmfulEffects, TheDeadTakeNoneAndResistancesRefuse)
{
    for (const Refusal& r : AllHarmfulEffects()) {
        auto being = Victim();
        // No health is enough for a refusal, before any resistance has been added.
        being->health = 0;
        EXPECT_EQ(r.gain(*being), -1) << r.name;
        EXPECT_EQ(being->GetEffectCount(), 0) << r.name;

        being->health = 50;
        if (r.resistance >= 0) {
            // A resistance of 100 leaves the roll no chance, so the refusal is certain and the
            // test does not depend on luck.
            Resistance(*being, r.resistance, 100);
            EXPECT_EQ(r.gain(*being), -1) << r.name << " resisted";
            // The one effect left is the resistance added above; a second would mean that the
            // refused gain had left something behind.
            EXPECT_EQ(being->GetEffectCount(), 1) << r.name;
            // Index 0 is the resistance, the sole entry. It has to go, or the gain expected to
            // succeed below would be refused too.
            being->RemoveEffect(0);
        }
        rules.messages.clear();
        EXPECT_GE(r.gain(*being), 0) << r.name << " taken";
        EXPECT_GT(being->GetEffectCount(), 0) << r.name;
    }
}

TEST_F(HarmfulEffects, ZeroStrengthIsNothing)
{
    auto being = Victim();
    // The first 0 is the disease's type, which is a valid one; it is the second 0, the strength,
    // that refuses.
    EXPECT_EQ(being->GainDisease(0, 0, -1, 255), -1);
    EXPECT_EQ(being->GainInsanity(0, 1000, -1, 255), -1);
    EXPECT_EQ(being->GainPoison(0, -1, 255), -1);
    EXPECT_EQ(being->GainCurse(0, -1, 255, 1000), -1);
    EXPECT_EQ(being->GainDrunkenness(0, -1, 255), -1);
    EXPECT_EQ(being->GainBlindness(0, 1000, -1, 255), -1);
    EXPECT_EQ(being->GainFuzziness(0, 1000, -1, 255), -1);
    EXPECT_EQ(being->GetEffectCount(), 0);
    // A gain of no strength is silent as well as refused, so the player is not told of an effect
    // that never came.
    EXPECT_TRUE(rules.messages.empty());
}

TEST_F(HarmfulEffects, DiseasesTickEveryBaseAttribute)
{
    struct Case {
        int type;
        std::vector<int> attributes;
        // The period is a factor divided by the strength of 20, so a stronger disease ticks
        // faster: 110 * 1000 / 20 is 5500, 210 * 1000 / 20 is 10500.
        int64_t period;
        // At -1 a tick, 9 ticks take an attribute from 10 down to 1, and the 5 ticks of type 2
        // take it down to 5.
        int64_t ticks; // per attribute of value 10
    };
    // Constitution 10, strength 20.
    const Case cases[] = {{0, {0, 1, 2, 3, 4}, 110 * 1000 / 20, 9}, {1, {0, 1, 2, 4}, 160 * 1000 / 20, 9},
                          {2, {0, 1, 2, 3, 4}, 110 * 1000 / 20, 5}, {3, {0, 1, 3, 4}, 210 * 1000 / 20, 9},
                          {4, {0, 1, 3, 4}, 210 * 1000 / 20, 9}};
    for (const Case& c : cases) {
        auto being = Victim();
        rules.messages.clear();
        const int index = being->GainDisease(c.type, 20, 5, 7);
        ASSERT_GE(index, 0) << c.type;
        std::vector<int> attributes;
        // Read from the last effect to the first, the attributes come out ascending, so they lie
        // in the list in falling order. A change in the order of adding would break the comparison
        // with c.attributes.
        for (int i = being->GetEffectCount() - 1; i >= 0; --i) {
            const BeingEffect& e = being->GetEffect(i);
            if (e.kind != kEffectDisease)
                continue;
            attributes.push_back(e.attribute);
            EXPECT_EQ(e.tickPeriod, c.period) << c.type;
            // The end lies 1 past the last tick: for type 0 that is 9 * 5500 + 1 = 49501 after
            // now.
            EXPECT_EQ(e.tickEnd, rules.now + c.ticks * c.period + 1) << c.type;
            EXPECT_EQ(e.tickAmount, -1);
            // The effect itself does not run out; tickEnd stops the losses, not the disease.
            EXPECT_EQ(e.endTime, kNever);
            // Type and strength share one number, with the type in the low bits and the strength
            // in the top byte: type 1 at strength 20 gives 335544321.
            EXPECT_EQ(e.parameter, c.type | (20 << 24));
            EXPECT_EQ(e.sourceSpell, 7);
            EXPECT_EQ(e.sourceBeing, 5);
        }
        EXPECT_EQ(attributes, c.attributes) << c.type;
        EXPECT_EQ(being->GetEffect(index).kind, kEffectDisease) << "the index names a disease effect";
        // Four or five effects are added, yet one back and one front animation are loaded for the
        // whole disease.
        EXPECT_EQ(Animations(), (std::vector<std::string>{"graphics\\spells\\mor-back.ani",
                                                          "graphics\\spells\\mor-front.ani"}));
        // Likewise one message stands for the whole group of effects.
        EXPECT_EQ(rules.MessageTexts(), std::vector<std::string>{"GainNEff_Disea"});
        EXPECT_EQ(rules.messages[0].slot, 2);
        EXPECT_EQ(rules.messages[0].colour, 1);

        EXPECT_EQ(being->GainDisease(c.type, 20, 5, 7), -1) << "one disease at a time";
    }
    auto strong = Victim();
    // 40 / 2 = 20 meets the strength of 20 and refuses, while the usual constitution of 10 gives 5
    // and lets it through.
    strong->attribs.atts[kAttrConstitution] = 40;
    EXPECT_EQ(strong->GainDisease(0, 20, 5, 7), -1) << "constitution / 2 >= strength";
}

TEST_F(HarmfulEffects, InsanityAndCurseKeepTheStrongest)
{
    auto being = Victim();
    ASSERT_GE(being->GainInsanity(5, 1000, 3, 9), 0);
    EXPECT_EQ(being->GainInsanity(4, 1000, 3, 9), -1) << "a stronger insanity holds";
    // Source spell 255 means that no spell lies behind the effect, which the missing animation
    // below relies on.
    const int index = being->GainInsanity(8, 1000, 3, 255);
    ASSERT_GE(index, 0);
    EXPECT_EQ(Count(*being, kEffectInsanity), 2) << "the weaker pair was replaced";
    EXPECT_EQ(being->GetEffect(index).attribute, 39);
    // 10 - 8 = 2. Had the insanity of 5 stayed beside the new one, the losses would have added up
    // to 13.
    EXPECT_EQ(being->GetAttribute(kAttrIntelligence), 2);
    EXPECT_EQ(being->GetEffect(index).animations, nullptr) << "without a spell no animation";

    auto cursed = Victim();
    ASSERT_GE(cursed->GainCurse(3, 1, 4, 1000), 0);
    const int curse = cursed->GainCurse(6, 1, 4, 1000);
    ASSERT_GE(curse, 0);
    EXPECT_EQ(Count(*cursed, kEffectCurse), 2) << "the weaker curse went";
    EXPECT_EQ(cursed->GetEffect(curse).attribute, 24);
    EXPECT_EQ(cursed->GetEffect(curse).value, -6.0f);
    // Fatal on purpose: the lines below read through this pointer.
    ASSERT_NE(cursed->GetEffect(curse).animations, nullptr);
    EXPECT_EQ(cursed->GetEffect(curse).animations->frontPath, "Graphics\\spells\\prokleti.ANI");
    EXPECT_EQ(cursed->GetEffect(curse).animations->flags, 66u);
    EXPECT_EQ(cursed->GainCurse(4, 1, 4, 1000), -1) << "a stronger curse refuses";
    EXPECT_EQ(Count(*cursed, kEffectCurse), 2);
}

TEST_F(HarmfulEffects, PoisonLastsByConstitutionAndPeriod)
{
    auto being = Victim();
    const int index = being->GainPoison(10, 4, 12);
    ASSERT_GE(index, 0);
    const BeingEffect& poison = being->GetEffect(index);
    // This first period enters the sum for the end time below.
    EXPECT_EQ(poison.tickPeriod, 900);
    // n = (2600 - 100 - 900) / 10 = 160; the end n x (10n + 2p) / 2 later.
    EXPECT_EQ(poison.endTime, rules.now + 160 * (1600 + 1800) / 2);
    EXPECT_EQ(poison.parameter, 10);

    // Remembered so that the second poison can be shown to add no message of its own.
    const size_t messages = rules.messages.size();
    EXPECT_EQ(being->GainPoison(30, 4, 12), index) << "a second poison speeds the first";
    // 900 - 30 = 870: the running poison is shortened by the new strength instead of a second
    // effect being added.
    EXPECT_EQ(being->GetEffect(index).tickPeriod, 870) << "by the second poison's strength";
    EXPECT_EQ(Count(*being, kEffectPoison), 1);
    EXPECT_EQ(rules.messages.size(), messages);

    being->AdjustPoisonPeriod(index, -5000);
    // 870 - 5000 would be far below zero; the period is held at 1, so ticks keep a positive
    // distance.
    EXPECT_EQ(being->GetEffect(index).tickPeriod, 1);
    being->attribs.atts[kAttrConstitution] = 300;
    // A change of 0 leaves the period alone but works out the end again from the new constitution:
    // 2600 - 3000 - 1 is negative, so no ticks remain and the end is put just before now.
    being->AdjustPoisonPeriod(index, 0);
    EXPECT_EQ(being->GetEffect(index).endTime, rules.now - 1) << "a poison that cannot last ends";

    // A tough being shrugs a new poison off without a word.
    auto tough = Victim();
    tough->attribs.atts[kAttrConstitution] = 170; // (2600 - 1700 - 900) / 10 is 0
    rules.messages.clear();
    EXPECT_EQ(tough->GainPoison(10, 4, 12), -1);
    EXPECT_EQ(tough->GetEffectCount(), 0);
    EXPECT_TRUE(rules.messages.empty());

    // The poison resistance lessens it.
    auto resistant = Victim();
    resistant->attribs.imunities[4] = 50;
    // Half resistance does not refuse here; it stretches the period from 900 to 950, so the ticks
    // come more slowly.
    EXPECT_EQ(resistant->GetEffect(resistant->GainPoison(10, 4, 12)).tickPeriod, 950);
}

TEST_F(HarmfulEffects, WeaknessFearAndBlindness)
{
    auto being = Victim();
    const int immunity = being->AddEffect(0, 0, 255, kAttrResistWeakness, kModeAdd, -1, 1, kNever, 0, 0, 0, 0);
    // The answer is the index of the resisting effect and not -1, so a result of 0 or more does
    // not prove that the weakness was gained.
    EXPECT_EQ(being->GainWeakness(1000, 3), immunity) << "an effect on attribute 53 answers instead";
    being->RemoveEffect(immunity);
    const int weak = being->GainWeakness(1000, 3);
    ASSERT_GE(weak, 0);
    EXPECT_EQ(being->GetEffect(weak).attribute, kAttrStamina);
    EXPECT_EQ(being->GetEffect(weak).animations->backPath, "graphics\\spells\\malatnost.ANI");

    auto afraid = Victim();
    const int fear = afraid->GainFear(5, 100, 200, 3, 1, 1000);
    ASSERT_GE(fear, 0);
    // Fear works on its attribute by a factor, unlike the additive effects elsewhere in these
    // tests.
    EXPECT_EQ(afraid->GetEffect(fear).mode, kModeMultiply);
    EXPECT_EQ(afraid->GetAttribute(kAttrFearSpeed), 50);
    EXPECT_EQ(Count(*afraid, kEffectFear), 2);
    // Fear also steers the being: the point passed to GainFear becomes the place in its behaviour,
    // with an end time of its own.
    EXPECT_EQ(afraid->behaviour.state, 3);
    EXPECT_EQ(afraid->behaviour.fleePoint.x, 100);
    EXPECT_EQ(afraid->behaviour.fleePoint.y, 200);
    EXPECT_EQ(afraid->behaviour.fleeEnd, static_cast<int32_t>(rules.now + 5000));

    auto blind = Victim();
    const int index = blind->GainBlindness(5, 1000, 3, 1);
    ASSERT_GE(index, 0);
    EXPECT_EQ(blind->GetEffect(index).animations->flags, 74u);
    // Equal strength is refused too, so blindness cannot be renewed while it lasts.
    EXPECT_EQ(blind->GainBlindness(5, 1000, 3, 1), -1) << "already blind";
}

TEST_F(HarmfulEffects, FlagellantsFearLess)
{
    // Flagellant level 15 at rank 3: strength x 50 %; level 20: refused.
    struct Case {
        int points, strength, expected;
    };
    // The middle case is reduced, not immune: half of 1 rounds down to 0, and a strength of 0 is
    // refused like any zero gain.
    for (const Case c : {Case{30, 10, 5}, Case{30, 1, 0}, Case{50, 10, 0}}) {
        auto being = Victim();
        // Level and constitution are raised because the skill's rank depends on them as well as on
        // the points.
        being->attribs.level = 24;
        being->attribs.atts[kAttrConstitution] = 37;
        SetSkill(*being, kSkillFlagellant, c.points);
        const int index = being->GainFear(c.strength, 0, 0, 3, 1, 1000);
        if (c.expected == 0) {
            EXPECT_EQ(index, -1) << c.points << " " << c.strength;
        } else {
            ASSERT_GE(index, 0);
            // The parameter keeps the strength after the reduction, 5 and not the 10 passed in.
            EXPECT_EQ(being->GetEffect(index).parameter, c.expected);
        }
    }
}

TEST_F(HarmfulEffects, ParalysisRollsAgainstItsStrength)
{
    auto being = Victim();
    Resistance(*being, kAttrResistParalysis, 50);
    EXPECT_EQ(being->GainParalysis(50, 3, 1000, true), -1) << "50 - 50 is below every roll";
    // The same strength against the same resistance now succeeds, because the last argument
    // switches the roll off.
    const int index = being->GainParalysis(50, 3, 1000, false);
    ASSERT_GE(index, 0);
    // A single message shows that the refused attempt before it was silent.
    EXPECT_EQ(rules.MessageTexts(), std::vector<std::string>{"GainNEff_Para"});
    // The being is already paralysed here, and that alone does not refuse another paralysis.
    EXPECT_EQ(being->GainParalysis(151, 3, 1000, true) >= 0, true) << "151 - 50 beats every roll";
}

TEST_F(HarmfulEffects, DrunkennessAndFuzzinessGrow)
{
    auto being = Victim();
    const int index = being->GainDrunkenness(2, 3, 1);
    ASSERT_GE(index, 0);
    // Drunkenness adds its strength to one attribute and takes it from two others, which makes
    // three effects.
    EXPECT_EQ(being->GetAttribute(kAttrStrength), 12);
    EXPECT_EQ(being->GetAttribute(kAttrDexterity), 8);
    EXPECT_EQ(being->GainDrunkenness(3, 3, 1), being->FindEffectKind(kEffectDrunkenness));
    EXPECT_EQ(Count(*being, kEffectDrunkenness), 3) << "stronger, not more";
    // The strengths add up, 2 + 3 = 5, giving 10 + 5 here and 10 - 5 for intelligence.
    EXPECT_EQ(being->GetAttribute(kAttrStrength), 15);
    EXPECT_EQ(being->GetAttribute(kAttrIntelligence), 5);

    auto fuzzy = Victim();
    ASSERT_GE(fuzzy->GainFuzziness(7, 1000, 3, 2), 0);
    EXPECT_EQ(fuzzy->GetAttribute(39), 0);
    // The attribute reads 0, so the size of the loss has to be taken from the effect: 3 for a
    // fuzziness of 7.
    EXPECT_EQ(fuzzy->GetEffect(fuzzy->FindEffectByAttribute(39)).value, -3.0f);
    EXPECT_EQ(fuzzy->GainFuzziness(6, 1000, 3, 2), -1) << "a fuzziness of 7 holds";
    ASSERT_GE(fuzzy->GainFuzziness(9, 1000, 3, 2), 0);
    EXPECT_EQ(Count(*fuzzy, kEffectFuzziness), 2);
    // Attribute 22 takes the full strength of 9, and the -7 of the replaced fuzziness is gone.
    EXPECT_EQ(fuzzy->GetEffect(fuzzy->FindEffectByAttribute(22)).value, -9.0f);
}

TEST_F(HarmfulEffects, SpeedChangesReplaceWeakerOnes)
{
    auto being = Victim();
    ASSERT_GE(being->GainSpeedChange(0.5f, 1000), 0);
    ASSERT_GE(being->GainSpeedChange(2.0f, 1000), 0);
    EXPECT_EQ(Count(*being, kEffectSpeedChange), 2) << "a slower change stays beside a faster one";
    // This change is as slow as the first and lasts longer than both, so it makes them pointless
    // and they are removed.
    ASSERT_GE(being->GainSpeedChange(0.5f, 5000), 0);
    EXPECT_EQ(Count(*being, kEffectSpeedChange), 1) << "the faster and the shorter one went";
    // A shorter change does not displace the one of 5000, so when it ends the longer one still
    // holds.
    ASSERT_GE(being->GainSpeedChange(0.5f, 100), 0);
    EXPECT_EQ(Count(*being, kEffectSpeedChange), 2) << "the longer of the same factor stays";
    // GainSpeedChange takes no source being, and -1 marks that in the effect.
    EXPECT_EQ(being->GetEffect(being->GetEffectCount() - 1).sourceBeing, -1);
}

TEST_F(HarmfulEffects, Effect13AndInvisibility)
{
    auto being = Victim();
    Resistance(*being, kAttrResistEffect13, 150);
    // 150 could pass for an effect index, so the check below asks for the effect itself.
    EXPECT_EQ(being->GainEffect13(1000), 150) << "resisted: the resisting value";
    EXPECT_FALSE(being->HasEffectKind(kEffect13));

    ASSERT_GE(being->GainInvisibility(1000, 40), 0);
    EXPECT_EQ(being->GainInvisibility(1000, 40), -1) << "as strong refuses";
    // Here the weaker effect is replaced, not added to: the parameter ends at 60 and not 100.
    const int stronger = being->GainInvisibility(1000, 60);
    ASSERT_GE(stronger, 0);
    EXPECT_EQ(Count(*being, kEffectInvisibility), 1);
    EXPECT_EQ(being->GetEffect(stronger).parameter, 60);
}

TEST_F(HarmfulEffects, OnlyPlayersAreTold)
{
    auto being = Victim();
    // The graphics stay, so the missing slot is what sets this being apart from the victims of the
    // other tests.
    being->playerSlot = kNoPlayer;
    being->GainCurse(3, 1, 4, 1000);
    being->GainBlindness(3, 1000, 1, 4);
    EXPECT_TRUE(rules.messages.empty());
}
