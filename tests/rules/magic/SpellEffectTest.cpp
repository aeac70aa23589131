// Spell and seal effects: the success roll, the repeat guard, the effects
// each spell leaves on its target or caster, areas, the chain lightning
// and identification.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/rules/RulesKit.h"
#include "tests/world/items/ItemTestKit.h"
#include "tests/world/level/events/LevelTestLink.h"

namespace {

constexpr int kCaster = 0;
constexpr int kTarget = 20;
constexpr uint8_t kFriends = 240; // side 0
constexpr uint8_t kFoes = 241;    // side 1: hostile to side 0

class SpellEffectTest : public ruleskit::RulesFixture {
protected:
    void SetUp() override
    {
        RulesFixture::SetUp();
        level = &MakeLevel(0, std::vector<std::string>(40, std::string(40, '.')));
        std::strcpy(level->name, "crypt");
        caster = &Add(kCaster, 200, 200, kFriends);
        target = &Add(kTarget, 300, 200, kFoes);
        SetPlayer(0, *level, kCaster);
        game.texts["SpellFailed_Def"] = u"Resisted";
        game.texts["NotEnoughMana"] = u"No mana";
        game.texts["Spell20_NoItems"] = u"Nothing";
        game.texts["Spell20_IdentXItems"] = u"%d identified";
        now = rules.now;
    }

    // A being with graphics (effect animations need them) and full pools.
    Being& Add(int index, int x, int y, uint8_t side)
    {
        Being& b = AddBeing(*level, index, x, y, side);
        b.gfx = std::make_unique<beingkit::FakeGfx>("being", 0);
        b.health = 50;
        return b;
    }
    void Cast(int spell, int L, int R, int32_t aim = kTarget, int x = 300, int y = 200)
    {
        engine.ApplySpellEffect(0, kCaster, aim, x, y, spell, L, R, 100, 0, nullptr, 0, false);
    }
    // The effects of the being that the spell caused.
    static std::vector<const BeingEffect*> Of(Being& b, int spell)
    {
        std::vector<const BeingEffect*> out;
        for (int i = 0; i < b.GetEffectCount(); ++i)
            if (b.GetEffect(i).sourceSpell == spell)
                out.push_back(&b.GetEffect(i));
        return out;
    }
    static bool Shows(Being& b, const char* path)
    {
        for (int i = 0; i < b.GetEffectCount(); ++i)
            if (const EffectAnimations* a = b.GetEffect(i).animations)
                if (a->frontPath == path || a->backPath == path)
                    return true;
        return false;
    }

    Level* level = nullptr;
    Being* caster = nullptr;
    Being* target = nullptr;
    int64_t now = 0;
};

// One effect a spell is expected to leave.
struct Expected {
    int kind;
    int attribute;
    int mode;
    float value;
    int64_t durationMin, durationMax; // ms
    int tick = 0;
    int64_t period = 0;
    const char* front = nullptr;
    const char* back = nullptr;
};
struct Row {
    int spell, L, R;
    bool onCaster;
    std::vector<Expected> effects;
};

TEST_F(SpellEffectTest, TheEffectsOfEachSpell)
{
    const Row rows[] = {
        {11, 5, 2, false, {{0, 9, 0, 7, 60000, 60000, 0, 0, "graphics\\spells\\ochrana_proti_ohni-front.ANI",
                            "graphics\\spells\\ochrana_proti_ohni-back.ANI"}}},
        {30, 4, 4, false, {{0, 10, 0, 10, 100000, 100000}}},
        {44, 2, 1, false, {{0, 11, 0, 2, 30000, 30000}}},
        {52, 3, 3, false, {{0, 12, 0, 6, 40000, 40000}}},
        {14, 4, 3, false, {{0, 5, 0, 0, 8000, 8000, -1, 0}}},
        {15, 2, 4, false, {{21, 255, 0, 0, 8000, 9000, 0, 0, "graphics\\spells\\kouzlo-zmrazeni-front.ani",
                            "graphics\\spells\\kouzlo-zmrazeni-back.ani"}}},
        {16, 4, 2, false,
         {{22, 5, 0, 0, 3000, 6000}, {24, 5, 0, 0, 3000, 6000}, {25, 5, 0, 0, 3000, 6000, 0, 0,
                                                                 "Graphics\\spells\\posedlost.ANI"}}},
        {23, 3, 4, true,
         {{26, 5, 0, 0, 90000, 180000}, {0, 46, 0, 6, 90000, 180000, 0, 0, "graphics\\spells\\svetlo.ANI"}}},
        {25, 4, 3, false, {{3, 255, 0, 0, 5000, 8000, 0, 0, "graphics\\spells\\kouzlo-ukrizovani-front.ani",
                            "graphics\\spells\\kouzlo-ukrizovani-back.ani"}}},
        {28, 4, 1, false, {{22, 0, 0, 0, 2500, 4000, 0, 0, "graphics\\spells\\stigma.ani"}}},
        {33, 6, 3, false, {{0, 8, 0, 9, 22000, 22000, 0, 0, nullptr, "graphics\\spells\\ochrana_tela.ANI"}}},
        {34, 2, 1, false, {{0, 13, 0, 3, 2000, 4000, 0, 0, "graphics\\spells\\stit_viry.ani"}}},
        {40, 2, 1, false, {{0, 22, 0, 4, 12000, 20000}, {0, 39, 0, 4, 12000, 20000, 0, 0, nullptr,
                                                          "graphics\\spells\\pozehnani.ANI"}}},
        {41, 3, 2, false, {{0, 6, 0, 0, 13000, 22000, 1, 500, nullptr, "graphics\\spells\\vytrvalost.ANI"}}},
        {41, 3, 0, false, {{0, 6, 0, 0, 13000, 16000, 1, 1000}}}, // a rank below 1 counts as 1
        {42, 2, 4, false,
         {{0, 24, 0, 4, 40000, 50000}, {0, 13, 0, 4, 40000, 50000}, {0, 12, 0, 2, 40000, 50000},
          {0, 9, 0, 2, 40000, 50000}, {0, 11, 0, 2, 40000, 50000}}},
        {45, 4, 3, false, {{20, 255, 0, 0.5f, 21000, 21000, 0, 0, nullptr, "graphics\\spells\\zrcadlo_bolesti.ANI"}}},
        {51, 4, 1, true, {{0, 46, 0, 8, 30000, 30000}, {0, 23, 0, 8, 30000, 30000}}},
        {53, 5, 1, false, {{0, 24, 0, 7.5f, 70000, 70000, 0, 0, "graphics\\spells\\kamenna_kuze.ani"}}},
        {53, 3, 1, false, {{0, 24, 0, 4.5f, 25000, 25000}}},
        {54, 4, 2, false,
         {{0, 0, 0, 4, 4000, 4000}, {0, 22, 0, 4, 4000, 4000}, {0, 40, 1, 0.5f, 4000, 4000, 0, 0,
                                                                 "Graphics\\spells\\zurivost_front.ani", "Graphics\\spells\\zurivost_back.ani"}}},
        {57, 4, 2, false, {{0, 5, 0, 0, 6000, 6000, 1, 280}}},
        {57, 4, 4, false, {{0, 5, 0, 0, 4000, 4000, 1, 260}}},
        {60, 2, 3, false, {{0, 46, 0, 6, 40000, 40000}, {0, 39, 0, 2, 40000, 40000, 0, 0, "graphics\\spells\\zreni.ani"}}},
        {62, 2, 1, false, {{0, 27, 0, 3, 12000, 12000}}},
        {65, 3, 2, true, {{28, 5, 0, 0, 16000, 16000, 0, 0, "graphics\\spells\\spasa.ani"}}},
        {65, 3, 4, true, {{28, 5, 0, 0, 42000, 42000}}},
        {67, 2, 4, true, {{29, 5, 0, 0, 13000, 13000, 0, 0, "graphics\\spells\\svatozar.ani"}}},
        {68, 3, 1, false,
         {{0, 39, 0, 6, 6000, 6000}, {0, 8, 0, 3, 6000, 6000}, {0, 9, 0, 3, 6000, 6000}, {0, 10, 0, 3, 6000, 6000},
          {0, 11, 0, 3, 6000, 6000}, {0, 12, 0, 3, 6000, 6000}, {0, 13, 0, 6, 6000, 6000},
          {0, 24, 0, 6, 6000, 6000}, {0, 22, 0, 6, 6000, 6000}, {0, 36, 0, 3, 6000, 6000}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("spell " + std::to_string(row.spell) + " L " + std::to_string(row.L) + " R " +
                     std::to_string(row.R));
        for (Being* b : {caster, target})
            while (b->GetEffectCount() > 0)
                b->RemoveEffect(0);
        Cast(row.spell, row.L, row.R);
        Being& b = row.onCaster ? *caster : *target;
        const auto made = Of(b, row.spell);
        EXPECT_EQ(made.size(), row.effects.size());
        for (const Expected& e : row.effects) {
            const BeingEffect* found = nullptr;
            for (const BeingEffect* m : made)
                if (m->kind == e.kind && m->attribute == e.attribute && m->mode == e.mode && found == nullptr)
                    found = m;
            ASSERT_NE(found, nullptr) << "kind " << e.kind << " attribute " << e.attribute;
            if (e.attribute == 27 && row.spell == 62) {
                EXPECT_GE(found->value, 3.0f);
                EXPECT_LE(found->value, 8.0f);
            } else {
                EXPECT_FLOAT_EQ(found->value, e.value) << "attribute " << e.attribute;
            }
            EXPECT_GE(found->endTime - now, e.durationMin) << "attribute " << e.attribute;
            EXPECT_LE(found->endTime - now, e.durationMax) << "attribute " << e.attribute;
            EXPECT_EQ(found->tickAmount, e.tick);
            if (e.period != 0) {
                EXPECT_EQ(found->tickPeriod, e.period);
            }
            if (e.tick != 0) {
                EXPECT_EQ(found->tickEnd, kNever) << "ticks run until the effect ends";
            }
            EXPECT_EQ(found->sourceBeing, kCaster);
            if (e.front != nullptr || e.back != nullptr) {
                ASSERT_NE(found->animations, nullptr);
                EXPECT_EQ(found->animations->frontPath, e.front ? e.front : "");
                EXPECT_EQ(found->animations->backPath, e.back ? e.back : "");
            }
        }
    }
}

TEST_F(SpellEffectTest, ProtectionsReplaceTheirOwnEffectAndIdsOutsideTheTableDoNothing)
{
    Cast(11, 2, 1);
    Cast(11, 6, 1);
    ASSERT_EQ(Of(*target, 11).size(), 1u);
    EXPECT_FLOAT_EQ(Of(*target, 11)[0]->value, 6.0f);

    const int before = target->GetEffectCount();
    for (int spell : {70, 200, 253, 255, -1})
        Cast(spell, 5, 4);
    EXPECT_EQ(target->GetEffectCount(), before);
    EXPECT_EQ(caster->GetEffectCount(), 0);
}

TEST_F(SpellEffectTest, DecayDrainsStrengthAndConstitutionAndKillsWhenTheyRunOut)
{
    target->attribs.atts[0] = 7;
    target->attribs.atts[2] = 9;
    Cast(6, 3, 4); // 2d3 x 1000 + 3000 is at least 5000: the full 4000 ms
    const auto made = Of(*target, 6);
    ASSERT_EQ(made.size(), 3u);
    int drains = 0;
    for (const BeingEffect* e : made) {
        if (e->attribute == kAttrHealth) {
            EXPECT_EQ(e->tickAmount, -1000000);
            EXPECT_EQ(e->tickPeriod, 4001);
            EXPECT_EQ(e->endTime, kNever);
        } else {
            EXPECT_TRUE(e->attribute == 0 || e->attribute == 2);
            EXPECT_EQ(e->tickAmount, -2);
            EXPECT_EQ(e->tickPeriod, 1000);
            EXPECT_EQ(e->endTime - now, 4000);
            ++drains;
        }
    }
    EXPECT_EQ(drains, 2);
    EXPECT_TRUE(Shows(*target, "graphics\\spells\\rozklad.ANI"));

    // A second cast on a being already decaying adds nothing.
    Cast(6, 3, 4);
    EXPECT_EQ(Of(*target, 6).size(), 3u);
}

TEST_F(SpellEffectTest, AreaSpellsTakeOnlyEnemiesWithinTheirRadius)
{
    Being& near = Add(21, 300 + 499, 200, kFoes);
    Being& far = Add(22, 300 + 501, 200, kFoes);
    Being& friendly = Add(23, 310, 200, kFriends);
    Being& dead = Add(24, 320, 200, kFoes);
    dead.health = 0;
    Cast(9, 3, 1, -1);
    EXPECT_EQ(Of(*target, 9).size(), 1u);
    EXPECT_EQ(Of(near, 9).size(), 1u) << "499 px away";
    EXPECT_TRUE(Of(far, 9).empty()) << "501 px away";
    EXPECT_TRUE(Of(friendly, 9).empty());
    EXPECT_TRUE(Of(dead, 9).empty());
    EXPECT_TRUE(Of(*caster, 9).empty());
    const BeingEffect& e = *Of(near, 9)[0];
    EXPECT_EQ(e.tickPeriod, 1000);
    EXPECT_LE(e.tickAmount, -(3 + 3));
    EXPECT_GE(e.tickAmount, -(3 + 9));
    EXPECT_EQ(e.endTime - now, 5000);

    // Spell 19: four periodic fire, lightning, cold and poison drains.
    Cast(19, 2, 1, -1);
    std::vector<int> types;
    for (const BeingEffect* drain : Of(near, 19))
        types.push_back(drain->parameter);
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<int>{1, 2, 3, 4}));

    // Dispel (35) takes every spell's effect off every being around, friend or foe.
    ASSERT_GE(friendly.AddEffect(0, 0, kNotFromItem, 8, 0, -1, 5, kNever, 0, 0, 0, 0), 0);
    friendly.GetEffect(0).sourceSpell = 40;
    Cast(35, 1, 1, -1);
    EXPECT_TRUE(Of(near, 9).empty());
    EXPECT_TRUE(Of(friendly, 40).empty());
}

TEST_F(SpellEffectTest, ADefendingCircleSendsAttackersBackToIdle)
{
    target->behaviour.state = 1;
    target->behaviour.targetBeing = kCaster;
    Being& other = Add(21, 350, 200, kFoes);
    other.behaviour.state = 1;
    other.behaviour.targetBeing = 50;
    Cast(38, 4, 1, -1);
    ASSERT_EQ(Of(*caster, 38).size(), 1u);
    EXPECT_EQ(Of(*caster, 38)[0]->kind, 27);
    EXPECT_EQ(target->behaviour.state, 0);
    EXPECT_EQ(other.behaviour.state, 1);
}

TEST_F(SpellEffectTest, PurifyAndCureDiseaseEndOnlyWhatTheirStrengthReaches)
{
    auto disease = [&](int strength) {
        const int i = target->AddEffect(kEffectDisease, (strength << 24) | 2, kNotFromItem, kAttrNone, 0, -1, 0,
                                        kNever, 0, 0, 0, 0);
        ASSERT_GE(i, 0);
    };
    disease(5);
    disease(60);
    Cast(31, 4, 1); // s = 2 + 1d4: 3..6
    int left = 0;
    for (int i = 0; i < target->GetEffectCount(); ++i)
        left += target->GetEffect(i).kind == kEffectDisease;
    EXPECT_GE(left, 1);
    EXPECT_LE(left, 2);

    // Purify with s = 4 + 20: a strength-60 disease stays; a curse of 10 and a spell's effect go.
    while (target->GetEffectCount() > 0)
        target->RemoveEffect(0);
    disease(60);
    ASSERT_GE(target->AddEffect(kEffectCurse, 10, kNotFromItem, kAttrNone, 0, -1, 0, kNever, 0, 0, 0, 0), 0);
    ASSERT_GE(target->AddEffect(0, 0, kNotFromItem, 8, 0, -1, 5, kNever, 0, 0, 0, 0), 0);
    target->GetEffect(0).sourceSpell = 40;
    ASSERT_GE(target->AddEffect(kEffectCurse, 90, kNotFromItem, kAttrNone, 0, -1, 0, kNever, 0, 0, 0, 0), 0);
    Cast(32, 4, 1);
    std::vector<int> kinds;
    for (int i = 0; i < target->GetEffectCount(); ++i)
        if (!(target->GetEffect(i).flags & kEffectVisualOnly))
            kinds.push_back(target->GetEffect(i).kind * 1000 + target->GetEffect(i).parameter % 1000);
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<int>{kEffectDisease * 1000 + ((60 << 24) | 2) % 1000, kEffectCurse * 1000 + 90}));
}

TEST_F(SpellEffectTest, ARecentlyHitBeingIsNotTouchedAgain)
{
    EXPECT_TRUE(engine.CanBeHitBySpell(0, kTarget, 58));
    ASSERT_GE(target->AddEffect(19, 255, kNotFromItem, kAttrNone, 0, -1, 58.0f, 2000, 0, 0, 0, 0), 0);
    EXPECT_FALSE(engine.CanBeHitBySpell(0, kTarget, 58));
    EXPECT_TRUE(engine.CanBeHitBySpell(0, kTarget, 57));
    EXPECT_TRUE(engine.CanBeHitBySpell(0, 99, 58)) << "an empty slot";

    target->GetEffect(0).value = 11.0f;
    const int before = target->GetEffectCount();
    Cast(11, 3, 1);
    EXPECT_EQ(target->GetEffectCount(), before) << "the guarded spell adds nothing";
}

TEST_F(SpellEffectTest, TheSuccessChanceAgainstMagicDefence)
{
    int percent = -1;
    // Without magic defence every spell lands.
    EXPECT_TRUE(engine.RollSpellSuccess(0, kCaster, kTarget, 0, 0, 1, 1, 1, &percent));
    EXPECT_EQ(percent, 100);

    ASSERT_GE(target->AddEffect(0, 0, kNotFromItem, 13, 0, -1, 20.0f, kNever, 0, 0, 0, 0), 0);
    engine.RollSpellSuccess(0, kCaster, kTarget, 0, 0, 5, 2, 40, &percent);
    EXPECT_EQ(percent, 20) << "5 x 40 x 2 / 20";
    engine.RollSpellSuccess(0, kCaster, kTarget, 0, 0, 20, 4, 90, &percent);
    EXPECT_EQ(percent, 360) << "the chance may exceed 100";

    // A tired caster (stamina at most a tenth) halves it.
    caster->stamina = caster->GetAttribute(kAttrMaxStamina) / 10;
    engine.RollSpellSuccess(0, kCaster, kTarget, 0, 0, 5, 2, 40, &percent);
    EXPECT_EQ(percent, 10);
    caster->stamina = caster->GetAttribute(kAttrMaxStamina);

    // Without a target being: the strongest defence of the enemies around the point.
    Being& strong = Add(21, 600, 200, kFoes);
    ASSERT_GE(strong.AddEffect(0, 0, kNotFromItem, 13, 0, -1, 40.0f, kNever, 0, 0, 0, 0), 0);
    Being& away = Add(22, 1300, 200, kFoes);
    ASSERT_GE(away.AddEffect(0, 0, kNotFromItem, 13, 0, -1, 400.0f, kNever, 0, 0, 0, 0), 0);
    engine.RollSpellSuccess(0, kCaster, -1, 300, 200, 5, 2, 40, &percent);
    EXPECT_EQ(percent, 10) << "400 / 40";
    engine.RollSpellSuccess(0, kCaster, -1, 1900, 200, 5, 2, 40, &percent);
    EXPECT_EQ(percent, 100) << "nobody near";

    // Rolls: a chance of 30 succeeds about 30 times in 100.
    while (target->GetEffectCount() > 0)
        target->RemoveEffect(0);
    ASSERT_GE(target->AddEffect(0, 0, kNotFromItem, 13, 0, -1, 10.0f, kNever, 0, 0, 0, 0), 0);
    int hits = 0;
    for (int i = 0; i < 1000; ++i)
        hits += engine.RollSpellSuccess(0, kCaster, kTarget, 0, 0, 3, 1, 100, &percent);
    EXPECT_EQ(percent, 30);
    EXPECT_GT(hits, 240);
    EXPECT_LT(hits, 360);
}

TEST_F(SpellEffectTest, AFailedSpellTellsItsCasterThePercentClamped)
{
    ASSERT_GE(target->AddEffect(0, 0, kNotFromItem, 13, 0, -1, 50.0f, kNever, 0, 0, 0, 0), 0);
    Cast(12, 0, 1); // level 0: no chance at all
    ASSERT_EQ(game.console.lines.size(), 1u);
    EXPECT_EQ(game.console.lines[0].first, u"Resisted (0 %)");
    EXPECT_EQ(game.console.lines[0].second, GetMessageColour(1));
    EXPECT_TRUE(Of(*target, 12).empty());

    // A projectile's failure is not told.
    engine.ApplySpellEffect(0, kCaster, kTarget, 0, 0, 12, 0, 1, 100, 0, nullptr, 0, true);
    EXPECT_EQ(game.console.lines.size(), 1u);
}

TEST_F(SpellEffectTest, HolyGroundIsStoredAndReturnedTo)
{
    target->attribs.abils = 8; // undead
    target->attribs.level = 50;
    Cast(47, 3, 4, -1);
    EXPECT_EQ(caster->behaviour.holyGroundLevel, "crypt");
    EXPECT_EQ(caster->behaviour.holyGround.x, 200);
    EXPECT_EQ(caster->behaviour.holyGround.y, 200);
    // Too strong an undead burns slowly instead of falling at once.
    ASSERT_EQ(target->GetEffectCount(), 1);
    EXPECT_EQ(target->GetEffect(0).tickPeriod, 500);
    EXPECT_EQ(target->GetEffect(0).endTime - now, 3000);
    EXPECT_EQ(target->GetEffect(0).sourceSpell, kNoSource);
}

TEST_F(SpellEffectTest, SealsHitTheirTargetAndTheGuardStopsTheSameType)
{
    const int fire = itemkit::AddTypeTo(db, [] {
        ItemType t = itemkit::MakeType(kItemSeal, "ember_seal", 5);
        t.seal.type = 2;
        return t;
    }());
    ItemRecord seal;
    seal.type = fire;
    target->attribs.abils |= 3 << 26; // bloodless: only the seal's own effect stays
    engine.ApplySpellEffect(0, kCaster, kTarget, 300, 200, kSpellSeal, 10, 2, 100, 0, &seal, 10, true);
    ASSERT_EQ(target->GetEffectCount(), 1);
    EXPECT_EQ(target->GetEffect(0).kind, 32);
    EXPECT_FLOAT_EQ(target->GetEffect(0).value, 2.25f);
    EXPECT_EQ(target->GetEffect(0).endTime - now, 1000);
    EXPECT_EQ(target->GetEffect(0).sourceSpell, kNoSource);

    // A second seal of the same type within the second does nothing.
    engine.ApplySpellEffect(0, kCaster, kTarget, 300, 200, kSpellSeal, 10, 2, 100, 0, &seal, 10, true);
    EXPECT_EQ(target->GetEffectCount(), 1);

    // A non-seal item or none at all does nothing.
    ItemRecord notSeal;
    notSeal.type = db.FindType("sword");
    engine.ApplySpellEffect(0, kCaster, 21, 300, 200, kSpellSeal, 10, 2, 100, 0, &notSeal, 10, true);
    engine.ApplySpellEffect(0, kCaster, 21, 300, 200, kSpellSeal, 10, 2, 100, 0, nullptr, 10, true);
}

class ChainLightningTest : public SpellEffectTest {
protected:
    void SetUp() override
    {
        SpellEffectTest::SetUp();
        chain = itemkit::AddTypeTo(db, [] {
            ItemType t = itemkit::MakeType(kItemSeal, "storm_seal", 5);
            t.seal.type = 4;
            return t;
        }());
        seal.type = chain;
    }
    void Strike(int power, int jumps)
    {
        engine.ApplySpellEffect(0, kCaster, kTarget, 300, 200, kSpellSeal, power, 3, 70, jumps, &seal, power, true);
    }
    leveltest::LinkScope scope;
    int chain = -1;
    ItemRecord seal;
};

TEST_F(ChainLightningTest, EachJumpFliesTowardOneEnemyWithOneJumpLess)
{
    Add(21, 400, 250, kFoes);
    Add(22, 250, 200, kFriends);
    Strike(12, 3);
    ASSERT_EQ(level->projectiles.count, 1u);
    const Projectile& p = level->projectiles.data[0];
    EXPECT_EQ(p.pointBlankTarget, 21) << "the only enemy near";
    EXPECT_EQ(p.shooter, kCaster);
    EXPECT_EQ(p.spellId, kSpellSeal);
    EXPECT_EQ(p.value1, 12);
    EXPECT_EQ(p.value2, 3);
    EXPECT_EQ(p.value3, 70);
    EXPECT_EQ(p.endTime, 2);
    EXPECT_EQ(p.item.type, chain);
    EXPECT_EQ(p.flags & 0xF00, 0x200u);
    EXPECT_EQ(std::string(p.fileName).rfind("azriah-lightning", 0), 0u);
    // It starts on the line from the target toward the enemy (100, 50 away).
    EXPECT_NEAR(p.startX - 300, 100, 1);
    EXPECT_NEAR(p.startY - 200, 50, 1);
}

TEST_F(ChainLightningTest, WithoutAnEnemyItJumpsAwayAndTheLastJumpStops)
{
    Strike(12, 1);
    ASSERT_EQ(level->projectiles.count, 1u);
    const Projectile& p = level->projectiles.data[0];
    EXPECT_EQ(p.pointBlankTarget, -1);
    EXPECT_EQ(p.endTime, 0);
    // A short random offset is stretched to the type box's diagonal + 35.
    const double w = std::hypot(20.0, 10.0) + 35.0;
    EXPECT_NEAR(std::hypot(p.startX - 300.0, p.startY - 200.0), w, 1.5);

    level->projectiles.count = 0;
    while (!scope.link.live.empty())
        delete *scope.link.live.begin();
    while (target->GetEffectCount() > 0)
        target->RemoveEffect(0);
    Strike(12, 0);
    Strike(1, 3); // half the power is nothing
    EXPECT_EQ(level->projectiles.count, 0u);
}

TEST_F(SpellEffectTest, IdentifyingPaysOnlyWhenThereIsSomethingToIdentify)
{
    caster->attribs.SpellsFlags[20] = 1;
    SetSkill(*caster, SchoolSkill(GetSpellDefinition(20)->school), 50);
    SpellInfo info;
    ASSERT_TRUE(engine.GetSpellInfo(0, kCaster, 20, nullptr, &info));
    const int cost = info.manaCost;
    ASSERT_GT(cost, 0);
    caster->mana = cost;
    engine.CastIdentifyAll(0, kCaster);
    EXPECT_EQ(caster->mana, cost);
    ASSERT_EQ(game.console.lines.size(), 1u);
    EXPECT_EQ(game.console.lines[0].first, u"Nothing");

    // An unidentified seal in the bag and one on the belt.
    const int sealType = itemkit::AddTypeTo(db, itemkit::MakeType(kItemSeal, "odd_seal", 5));
    ASSERT_TRUE(caster->inventory.bag.Grow(1));
    caster->inventory.bag.count = 1;
    caster->inventory.bag.data[0] = {};
    caster->inventory.bag.data[0].item.type = sealType;
    caster->inventory.belt[4].kind = kBeltItem;
    caster->inventory.belt[4].item.type = sealType;
    caster->mana = cost - 1;
    engine.CastIdentifyAll(0, kCaster);
    EXPECT_EQ(game.console.lines.back().first, u"No mana");
    EXPECT_EQ(caster->mana, cost - 1);

    caster->mana = cost + 3;
    engine.CastIdentifyAll(0, kCaster);
    EXPECT_EQ(game.console.lines.back().first, u"2 identified");
    EXPECT_EQ(caster->mana, 3);
}

TEST_F(SpellEffectTest, TheTargetGetsALightFlashUnlessAPlayerControlsIt)
{
    auto flashes = [](Being& b) { return static_cast<beingkit::FakeGfx&>(*b.gfx).lightChanges; };
    Cast(11, 2, 1);
    EXPECT_EQ(flashes(*target), 1);
    Cast(11, 2, 1, kCaster);
    EXPECT_EQ(flashes(*caster), 0);
}

} // namespace

namespace {

class SummoningTest : public SpellEffectTest {
protected:
    void SetUp() override
    {
        SpellEffectTest::SetUp();
        AddType("PekelnyPes");
        AddType("beranek");
        scope.link.beingLinks = &links;
    }
    std::vector<Being*> Summoned()
    {
        std::vector<Being*> out;
        for (int i = kRulesPlayerSlots; i < Level::kBeingSlots; ++i)
            if (Being* b = level->GetBeing(i); b != nullptr && i != kTarget)
                out.push_back(b);
        return out;
    }
    leveltest::LinkScope scope;
};

TEST_F(SummoningTest, HellDogsFollowTheirPlayerAndLiveShorterAtTheHighestRank)
{
    for (int rank : {2, 4}) {
        for (Being* dog : Summoned())
            level->RemoveBeing(dog->index);
        Cast(17, 2, rank, -1);
        const std::vector<Being*> dogs = Summoned();
        ASSERT_GE(dogs.size(), 2u);
        ASSERT_LE(dogs.size(), 6u);
        for (Being* dog : dogs) {
            EXPECT_EQ(dog->partyLeader, 0) << "the caster's player";
            EXPECT_EQ(dog->behaviour.strategyKind, 5);
            const int life = dog->FindEffectKind(kEffectAnnouncedEnd);
            ASSERT_GE(life, 0);
            const int64_t left = dog->GetEffect(life).endTime - now;
            if (rank == 4) {
                EXPECT_GE(left, 32000);
                EXPECT_LE(left, 34000);
            } else {
                EXPECT_GE(left, 63000);
                EXPECT_LE(left, 66000);
            }
            EXPECT_EQ(dog->GetEffect(life).sourceSpell, kNoSource);
        }
    }
}

TEST_F(SummoningTest, TranssubstanceTurnsAWeakEnoughBeingIntoALamb)
{
    target->attribs.level = 9;
    caster->attribs.level = 5;
    Cast(48, 4, 4); // 9 is not below 4 + 5
    EXPECT_EQ(level->GetBeing(kTarget), target);
    EXPECT_TRUE(Summoned().empty());

    Cast(48, 5, 4);
    EXPECT_EQ(level->GetBeing(kTarget), nullptr) << "the target is gone";
    session.beings.erase({0, kTarget});
    const std::vector<Being*> made = Summoned();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->partyLeader, 243);
    EXPECT_TRUE(Shows(*made[0], "Graphics\\spells\\transsubstance.ani"));
}

// The damage the spells deal goes through the damage rules; each blow or
// healing that changes a being's health shows one floating number.
TEST_F(SpellEffectTest, DamageCallsOfSpellsAndSeals)
{
    // Every being back to all but 50 points of its health and to full mana,
    // so that each cast finds its victims alive and a healing shows.
    auto Refill = [&] {
        for (int i = 0; i < Level::kBeingSlots; ++i)
            if (Being* b = level->GetBeing(i)) {
                b->health = std::max(1, b->GetAttribute(kAttrMaxHealth) - 50);
                b->mana = b->GetAttribute(kAttrMaxMana);
            }
    };
    Add(21, 350, 220, kFoes);
    Add(22, 900, 200, kFoes); // too far for any area
    struct Case {
        int spell, L, R;
        int32_t aim;
        int calls;
    };
    const Case cases[] = {
        {3, 4, 2, kTarget, 1},  {4, 3, 1, -1, 2},  {5, 4, 4, kTarget, 2}, // the health lost is drained back to the caster
        {21, 3, 1, kTarget, 1}, {26, 2, 4, kTarget, 1}, {29, 2, 1, kTarget, 1}, {36, 3, 1, kTarget, 1},
        {43, 3, 2, kTarget, 1}, {61, 3, 1, kTarget, 1}, {69, 2, 1, -1, 2}, {8, 1, 1, kTarget, 1},
        {8, 0, 1, kTarget, 0}, // the target's level is not below 0 + the caster's
    };
    for (const Case& c : cases) {
        Refill();
        game.floating.clear();
        Cast(c.spell, c.L, c.R, c.aim);
        EXPECT_EQ(int(game.floating.size()), c.calls) << "spell " << c.spell;
    }
    const int fire = itemkit::AddTypeTo(db, [] {
        ItemType t = itemkit::MakeType(kItemSeal, "blast_seal", 5);
        t.seal.type = 1;
        return t;
    }());
    ItemRecord seal;
    seal.type = fire;
    Refill();
    game.floating.clear();
    engine.ApplySpellEffect(0, kCaster, kTarget, 300, 200, kSpellSeal, 10, 2, 100, 0, &seal, 10, true);
    EXPECT_EQ(game.floating.size(), 2u) << "the target and the one enemy within 200 px";
}

} // namespace

namespace {

TEST_F(SpellEffectTest, AreaSpellsLeaveTheirEffectsOnEveryEnemy)
{
    Being& foe = Add(21, 350, 260, kFoes);
    Being& friendly = Add(23, 330, 200, kFriends);
    struct Case {
        int spell, L, R;
        int kind, attribute, mode;
        float value;
    };
    const Case cases[] = {
        {39, 2, 1, kEffectParalysis, 17, kModeMultiply, 10.0f}, {56, 2, 1, kEffectGeneral, 58, kModeAdd, 500.0f},
        {56, 2, 1, kEffectGeneral, 23, kModeAdd, -6.0f},        {56, 2, 1, kEffectSpeedChange, -1, -1, 0.0f},
        {18, 2, 1, kEffectGeneral, 5, kModeAdd, 0.0f},          {59, 2, 1, kEffectGeneral, 5, kModeAdd, 0.0f},
        {7, 2, 1, kEffectDisease, -1, -1, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("spell " + std::to_string(c.spell));
        for (Being* b : {target, &foe, &friendly})
            while (b->GetEffectCount() > 0)
                b->RemoveEffect(0);
        Cast(c.spell, c.L, c.R, -1);
        for (Being* b : {target, &foe}) {
            bool found = false;
            for (const BeingEffect* e : Of(*b, c.spell))
                found |= e->kind == c.kind && (c.attribute < 0 || (e->attribute == c.attribute && e->mode == c.mode &&
                                                                   e->value == c.value));
            EXPECT_TRUE(found) << "being " << b->index;
        }
        EXPECT_TRUE(Of(friendly, c.spell).empty());
    }
    // Infernal flames burn as fire (the parameter is the damage type).
    EXPECT_FALSE(Of(foe, 7).empty());
    Cast(18, 2, 1, -1);
    ASSERT_FALSE(Of(foe, 18).empty());
    EXPECT_EQ(Of(foe, 18)[0]->parameter, 1);
    EXPECT_EQ(Of(foe, 18)[0]->tickAmount, -1);
}

TEST_F(SpellEffectTest, PartySpellsReachEveryMemberOfTheCastersParty)
{
    caster->partyLeader = 0;
    Being& member = Add(23, 330, 200, 0);
    Being& outsider = Add(24, 340, 200, kFriends);
    Cast(27, 4, 2, -1);
    for (Being* b : {caster, &member}) {
        ASSERT_EQ(Of(*b, 27).size(), 1u) << b->index;
        EXPECT_EQ(Of(*b, 27)[0]->kind, kEffectInvisibility);
    }
    EXPECT_TRUE(Of(outsider, 27).empty());
    EXPECT_TRUE(Of(*target, 27).empty());

    Cast(64, 3, 1, 23);
    for (Being* b : {caster, &member}) {
        ASSERT_EQ(Of(*b, 64).size(), 1u) << b->index;
        EXPECT_EQ(Of(*b, 64)[0]->kind, kEffectHeld);
        EXPECT_EQ(Of(*b, 64)[0]->endTime - now, 3000);
    }
    EXPECT_TRUE(Of(outsider, 64).empty());
    Cast(64, 3, 1, 24); // a being outside the party lifts nobody
    EXPECT_TRUE(Of(outsider, 64).empty());
}

TEST_F(SpellEffectTest, ResurrectionRaisesAFallenPartyMemberToFollowTheCaster)
{
    Being& fallen = Add(23, 330, 200, 3);
    fallen.health = 0;
    game.dying.insert(&fallen);
    Cast(49, 2, 1, 23);
    EXPECT_GT(fallen.health, 0);
    EXPECT_EQ(fallen.partyLeader, 0);
    EXPECT_EQ(fallen.behaviour.strategyKind, 5);
    EXPECT_EQ(fallen.behaviour.patrolIndex, kCaster);
    EXPECT_TRUE(Shows(fallen, "graphics\\spells\\zmrtvychvstani.ani"));

    // One that is not lying dead is left alone.
    Being& standing = Add(24, 340, 200, 3);
    Cast(49, 2, 1, 24);
    EXPECT_EQ(standing.partyLeader, 3);
}

} // namespace
