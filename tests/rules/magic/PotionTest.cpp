#include <gtest/gtest.h>

#include "rules/magic/Potions.h"
#include "tests/rules/RulesKit.h"

namespace {

ItemRecord Potion(std::initializer_list<std::pair<int, int>> ingredients)
{
    ItemRecord potion;
    potion.type = 0;
    int i = 0;
    for (auto [id, value] : ingredients)
        potion.attributes[i++] = {uint8_t(id), value};
    return potion;
}

class PotionTest : public ruleskit::RulesFixture {
protected:
    void SetUp() override
    {
        RulesFixture::SetUp();
        level = &MakeLevel(0, {"....", "...."});
        drinker = &AddBeing(*level, 20, 60, 20);
        SetAtts(*drinker, {10, 10, 10, 10, 10});
    }
    void Clear()
    {
        while (drinker->GetEffectCount() > 0)
            drinker->RemoveEffect(0);
    }
    // Sets an attribute to the value through an effect (no potion mark).
    void Force(int attribute, int value)
    {
        const int base = drinker->GetAttribute(attribute);
        drinker->AddEffect(0, 0, kNotFromItem, attribute, kModeAdd, -1, float(value - base), kNever, 0, 0, 0, 0);
        ASSERT_EQ(drinker->GetAttribute(attribute), value);
    }
    const BeingEffect* PotionEffect(int attribute)
    {
        for (int i = 0; i < drinker->GetEffectCount(); ++i) {
            const BeingEffect& e = drinker->GetEffect(i);
            if ((e.flags & kEffectPotion) != 0 && e.attribute == attribute)
                return &e;
        }
        return nullptr;
    }
    bool Drink(const ItemRecord& potion) { return ApplyPotionMixture(engine, 0, *drinker, potion); }

    Level* level = nullptr;
    Being* drinker = nullptr;
};

TEST_F(PotionTest, ReadingTheIngredients)
{
    const PotionMixture mix = ReadPotionMixture(Potion({{245, 5}, {244, 6}}));
    EXPECT_EQ(mix.count, 2);
    EXPECT_EQ(mix.strength, 5);
    EXPECT_EQ(mix.code, (11 * 12 / 2) | (2 << 24));
    EXPECT_TRUE(mix.Has(245) && mix.Has(244) && !mix.Has(240));
    EXPECT_EQ(ReadPotionMixture(Potion({})).count, 0);
}

TEST_F(PotionTest, RestoringPotionsTickOverTheirTime)
{
    struct Case {
        std::initializer_list<std::pair<int, int>> ingredients;
        int attribute;
        int64_t duration, period;
    };
    // Maximum health 80, no Alchemy: o = 80, T = 1000. Alone: v = 3500 - 1000;
    // with speed the limit is 1500, v = 500.
    const Case cases[] = {
        {{{245, 5}}, kAttrHealth, 2501, 31},
        {{{245, 5}, {244, 5}}, kAttrHealth, 501, 6},
        {{{246, 5}, {240, 5}}, kAttrMana, -1, -1}, // mana with strength: 80 + 50
        {{{247, 5}}, kAttrStamina, 2501, 31},
    };
    Force(kAttrMaxHealth, 80);
    Force(kAttrMaxMana, 80);
    Force(kAttrMaxStamina, 80);
    for (const Case& c : cases) {
        const int64_t now = rules.now;
        ASSERT_TRUE(Drink(Potion(c.ingredients)));
        const BeingEffect* e = PotionEffect(c.attribute);
        ASSERT_NE(e, nullptr) << c.attribute;
        EXPECT_EQ(e->kind, 0);
        EXPECT_EQ(e->tickAmount, 1);
        if (c.duration > 0) {
            EXPECT_EQ(e->endTime - now, c.duration);
            EXPECT_EQ(e->tickPeriod, c.period);
        } else {
            // o = 80 + 10h = 130, v = 3500 - 1000 = 2500: one point every 19 ms.
            EXPECT_EQ(e->endTime - now, 2501);
            EXPECT_EQ(e->tickPeriod, 19);
        }
        drinker->RemoveEffect(int(e - &drinker->GetEffect(0)));
    }
}

TEST_F(PotionTest, NothingToRestoreGivesNoTick)
{
    Force(kAttrMaxHealth, 0);
    EXPECT_TRUE(Drink(Potion({{245, 5}})));
    EXPECT_EQ(PotionEffect(kAttrHealth), nullptr);
    // Regeneration of strength 0.
    EXPECT_TRUE(Drink(Potion({{240, 0}, {242, 0}, {244, 0}})));
    EXPECT_EQ(PotionEffect(kAttrHealth), nullptr);
}

TEST_F(PotionTest, BonusesByIngredientTable)
{
    struct Bonus {
        int attribute;
        float value;
    };
    struct Case {
        std::initializer_list<std::pair<int, int>> ingredients;
        std::vector<Bonus> bonuses;
    };
    const Case cases[] = {
        {{{243, 3}}, {{kAttrIntelligence, 3}}},
        {{{240, 4}, {241, 4}}, {{22, 12}}},
        {{{240, 10}, {244, 10}}, {{41, 1}}},
        {{{243, 4}, {244, 4}}, {{42, 16}}},
        {{{240, 4}, {241, 4}, {243, 4}}, {{39, 8}}},
        {{{241, 3}, {243, 3}, {244, 3}}, {{kAttrActivatedSkills, 3}}},
        {{{242, 2}, {243, 2}, {244, 2}}, {{9, 4}, {10, 4}, {12, 4}, {11, 4}}},
        {{{240, 5}, {242, 5}, {244, 5}}, {{kAttrHealth, 0}}},
        {{{240, 5}, {243, 5}, {244, 5}}, {{kAttrMana, 0}}},
        {{{240, 5}, {248, 5}}, {}}, // no rule: drunk, does nothing
    };
    for (const Case& c : cases) {
        Clear();
        const PotionMixture mix = ReadPotionMixture(Potion(c.ingredients));
        EXPECT_TRUE(Drink(Potion(c.ingredients)));
        int potionEffects = 0;
        for (int i = 0; i < drinker->GetEffectCount(); ++i)
            potionEffects += (drinker->GetEffect(i).flags & kEffectPotion) != 0;
        EXPECT_EQ(potionEffects, int(c.bonuses.size())) << mix.code;
        for (const Bonus& b : c.bonuses) {
            const BeingEffect* e = PotionEffect(b.attribute);
            ASSERT_NE(e, nullptr) << b.attribute;
            EXPECT_EQ(e->kind, 1);
            EXPECT_EQ(e->parameter, mix.code);
            EXPECT_FLOAT_EQ(e->value, b.value) << b.attribute;
            if (b.attribute == kAttrHealth || b.attribute == kAttrMana) {
                EXPECT_EQ(e->tickAmount, 1);
                EXPECT_EQ(e->tickPeriod, 5000 / (2 * mix.strength));
            }
        }
    }
}

TEST_F(PotionTest, ALastingEffectLastsByStrengthAndConstitution)
{
    SetAtts(*drinker, {10, 10, 21, 10, 10});
    const int64_t now = rules.now;
    engine.AddPotionEffect(*drinker, 4 * 12, 22, 0, 3.0f, 0, 0, 0);
    const BeingEffect* e = PotionEffect(22);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->endTime - now, (4 + 10) * 60000);
    EXPECT_EQ(e->tickEnd, 0) << "no ticks, no limit";
    EXPECT_EQ(e->sourceBeing, -1);
    EXPECT_EQ(e->sourceSlot, kNotFromItem);
}

TEST_F(PotionTest, Cures)
{
    // Health and constitution: diseases up to 5h go.
    drinker->AddEffect(kEffectDisease, 10 << 24, kNotFromItem, kAttrNone, 0, -1, 0, kNever, 0, 0, 0, 0);
    drinker->AddEffect(kEffectDisease, 11 << 24, kNotFromItem, kAttrNone, 0, -1, 0, kNever, 0, 0, 0, 0);
    EXPECT_TRUE(Drink(Potion({{245, 2}, {242, 2}})));
    ASSERT_EQ(drinker->GetEffectCount(), 1);
    EXPECT_EQ(drinker->GetEffect(0).parameter, 11 << 24);
    Clear();

    // Mana and constitution: curses weakened by 5h, removed when outweighed.
    drinker->AddEffect(kEffectCurse, 0, kNotFromItem, 22, 0, -1, -8.0f, kNever, 0, 0, 0, 0);
    drinker->AddEffect(kEffectCurse, 0, kNotFromItem, 23, 0, -1, -5.0f, kNever, 0, 0, 0, 0);
    EXPECT_TRUE(Drink(Potion({{246, 1}, {242, 1}})));
    ASSERT_EQ(drinker->GetEffectCount(), 1);
    EXPECT_FLOAT_EQ(drinker->GetEffect(0).value, -3.0f);
    Clear();

    // Stamina and strength reduce fear rather than restore stamina.
    drinker->AddEffect(kEffectFear, 30, kNotFromItem, kAttrNone, 0, -1, 0, kNever, 0, 0, 0, 0);
    drinker->AddEffect(kEffectFear, 20, kNotFromItem, kAttrNone, 0, -1, 0, kNever, 0, 0, 0, 0);
    EXPECT_TRUE(Drink(Potion({{247, 5}, {240, 5}})));
    EXPECT_EQ(PotionEffect(kAttrStamina), nullptr);
    ASSERT_EQ(drinker->GetEffectCount(), 1);
    EXPECT_EQ(drinker->GetEffect(0).parameter, 5);
    Clear();

    // Cleansing removes potion effects up to twice its strength.
    engine.AddPotionEffect(*drinker, 10 * 12, 22, 0, 1.0f, 0, 0, 0);
    engine.AddPotionEffect(*drinker, 11 * 12, 23, 0, 1.0f, 0, 0, 0);
    EXPECT_TRUE(Drink(Potion({{248, 5}})));
    EXPECT_EQ(PotionEffect(22), nullptr);
    EXPECT_NE(PotionEffect(23), nullptr);
}

TEST_F(PotionTest, FourIngredientsGiveAPermanentPoint)
{
    const int strength = drinker->attribs.atts[0];
    EXPECT_TRUE(Drink(Potion({{240, 1}, {241, 90}, {242, 3}, {243, 1}})));
    EXPECT_EQ(drinker->attribs.atts[0], strength + 1);
    const int dexterity = drinker->attribs.atts[1];
    SetPlayer(2, *level, 20, false);
    EXPECT_TRUE(Drink(Potion({{241, 1}, {242, 1}, {243, 1}, {244, 1}})));
    EXPECT_EQ(drinker->attribs.atts[1], dexterity + 1);
    EXPECT_NE(game.players[2].flags & 0x10, 0u);
}

TEST_F(PotionTest, FiveOrNoIngredientsAreRefused)
{
    EXPECT_FALSE(Drink(Potion({{240, 1}, {241, 1}, {242, 1}, {243, 1}, {244, 1}})));
    EXPECT_FALSE(Drink(Potion({})));
    EXPECT_FALSE(Drink(Potion({{200, 5}}))) << "an unknown single ingredient";
    EXPECT_EQ(drinker->GetEffectCount(), 0);
    EXPECT_TRUE(Drink(Potion({{245, 1}, {240, 1}, {241, 1}, {242, 1}, {243, 1}}))) << "five that heal";
}

TEST_F(PotionTest, TheLocalPlayersSideHearsOfIt)
{
    game.texts["Lang_PotionXDrank"] = u"Drank %s";
    SetPlayer(0, *level, 20);
    drinker->playerSlot = -1;
    drinker->partyLeader = 0;
    EXPECT_TRUE(Drink(Potion({{243, 3}})));
    ASSERT_EQ(game.console.lines.size(), 1u);
    EXPECT_EQ(game.console.lines[0].first.rfind(u"Drank", 0), 0u);
    ASSERT_FALSE(game.played.empty());
    EXPECT_EQ(game.played.back().name, "UI\\UseItem_Potion");
    drinker->partyLeader = kNoPartyLeader;
    EXPECT_TRUE(Drink(Potion({{243, 3}})));
    EXPECT_EQ(game.console.lines.size(), 1u);
}

} // namespace
