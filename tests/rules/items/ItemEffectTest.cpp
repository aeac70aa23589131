/*
 * Checks how equipped items turn into lasting effects on a being, and how durability and destroy
 * scripts change the item itself. The fixture registers a few item types and one being; the tests
 * build records of those types, hand them to the engine with an equipment slot and read the
 * being's effects back by that slot. The slot is what ties an effect to its item, so adding,
 * removing, breaking and repairing are all judged by what one slot gives. Table tests empty the
 * being's effects before each row, since effects pile up otherwise.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "tests/rules/RulesKit.h"
#include "world/items/ItemAttributes.h"
#include "world/items/ItemDatabase.h"

namespace {

using itemkit::AddTypeTo;
using itemkit::MakeItem;
using itemkit::MakeType;

// One lasting effect as the test compares it: attribute, value, mode.
struct Effect {
    int attribute;
    float value;
    // A table row with two numbers therefore means an added value; multiplying rows name their
    // mode.
    int mode = kModeAdd;
    // Orders by all three fields, so that two lists with the same effects sort alike whatever
    // order the engine added them in.
    bool operator<(const Effect& o) const
    {
        return std::tie(attribute, value, mode) < std::tie(o.attribute, o.value, o.mode);
    }
    // The floats are compared exactly, so an expected 0.9f has to be the very float that the
    // engine stored.
    bool operator==(const Effect& o) const { return attribute == o.attribute && value == o.value && mode == o.mode; }
};

// GoogleTest prints an effect with this when a comparison fails; a multiplying one shows as {19,
// 1.5 x}.
std::ostream& operator<<(std::ostream& out, const Effect& e)
{
    return out << "{" << e.attribute << ", " << e.value << (e.mode ? " x" : "") << "}";
}

// Skills 70 + g.
std::vector<Effect> Range(int first, int last, float value)
{
    std::vector<Effect> out;
    // The last attribute is included: Range(0, 4, 2) makes five effects.
    for (int a = first; a <= last; ++a)
        out.push_back({a, value});
    return out;
}

class RulesItemEffectTest : public ruleskit::RulesFixture {
protected:
    void SetUp() override
    {
        // The database, levels and beings used below come from the base fixture, so its setup has
        // to run first.
        RulesFixture::SetUp();
        ring = AddTypeTo(db, MakeType(kItemRing, "band", 1));
        ItemType plate = MakeType(kItemArmour, "plate", 50);
        // The armour id decides the weight: 3 makes the body armour add 3 to attribute 25 and slow
        // its wearer, 1 makes the shield add just 1. The helmet has id 3 too, to show that it
        // still adds nothing.
        plate.armour.id = 3;
        heavy = AddTypeTo(db, plate);
        ItemType mail = MakeType(kItemShield, "buckler", 50);
        mail.armour.id = 1;
        light = AddTypeTo(db, mail);
        ItemType cap = MakeType(kItemHelmet, "hood", 50);
        cap.armour.id = 3;
        helmet = AddTypeTo(db, cap);
        ItemType relic = MakeType(kItemValuable, "urn", 1);
        relic.ScriptDestroy = u"setvar urn 1";
        urn = AddTypeTo(db, relic);
        level = &MakeLevel(0, {"...."});
        being = &AddBeing(*level, 0, 20, 10);
    }

    // An item with one magic attribute. With count and maximum left at 0 it has no durability,
    // which suits the ring; armour needs a count above 0, or it counts as broken.
    static ItemRecord With(int type, int id, int32_t value, bool cursed, int count = 0, int maximum = 0)
    {
        ItemRecord item = MakeItem(type, count, maximum, cursed ? kItemCursed : 0);
        itemkit::SetAttributes(item, {{uint8_t(id), value}});
        return item;
    }

    // The effects a slot gave the being, sorted.
    std::vector<Effect> EffectsOf(int slot)
    {
        std::vector<Effect> out;
        for (int i = 0; i < being->GetEffectCount(); ++i) {
            const BeingEffect& e = being->GetEffect(i);
            // Effects from other slots are left out, so a test can wear several items and look at
            // one.
            if (e.sourceSlot == slot)
                out.push_back({e.attribute, e.value, e.mode});
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    int ring = -1, heavy = -1, light = -1, helmet = -1, urn = -1;
    Level* level = nullptr;
    Being* being = nullptr;
};

TEST_F(RulesItemEffectTest, EveryMagicAttributeWhileWorn)
{
    struct Case {
        int id;
        int32_t v;
        bool cursed;
        std::vector<Effect> effects;
    };
    // Groups are packed six bits apiece from the bottom, and group g is skill 70 + g. The unused
    // third field is 0 and must not add skill 70.
    const int32_t skills2 = 5 | (10 << 6);          // skills 75 and 80
    // A group above 32 is passed over without ending the list: 40 gives nothing, yet the 7 after
    // it still gives skill 77.
    const int32_t skills3 = 2 | (40 << 6) | (7 << 12); // 72, a group above 32, 77
    // Two values in one: the high half 3 goes to attribute 2, and the low half 2 becomes -4 on
    // attributes 0, 1, 3 and 4. Cursed, just the -3 on attribute 2 is left.
    const int32_t devil = (3 << 16) | 2;
    // A curse mostly flips the sign, but not everywhere. Id 26 keeps its -2 on attribute 24 either
    // way, and ids 39 and 116 turn +50 or +100 kinds of bonus into -25 and -50. Some values are
    // bounded: 150 under id 112 gives 50. Id 55 is a percentage, so 50 multiplies by 1.5, or by
    // 0.5 when cursed. Id 56 reads the low six bits, so 64 + 9 is group 9, skill 79. An empty list
    // means that AddItemEffects must add nothing.
    const std::vector<Case> cases = {
        {0, 3, false, {{0, 3}}},
        {0, 3, true, {{0, -3}}},
        {4, 2, false, {{4, 2}}},
        {5, 10, false, {{8, 10}}},
        {9, 10, true, {{12, -10}}},
        {15, 20, false, {{47, 20}}},
        {19, 20, false, {{51, 20}}},
        {20, 20, false, {{55, 20}}},
        {22, 20, true, {{57, -20}}},
        {138, 7, false, {{47, 7}}},
        {143, 7, false, {{55, 7}}},
        {146, 7, false, {{57, 7}}},
        {173, 9, false, {{47, 9}}},
        {180, 9, false, {{57, 9}}},
        {23, 4, false, {{52, 4}}},
        {147, 4, true, {{52, -4}}},
        {24, 6, false, {{22, 6}}},
        {182, 6, false, {{22, 6}}},
        {26, (2 << 16) | 9, false, {{22, 9}, {24, -2}}},
        {26, (2 << 16) | 9, true, {{22, -9}, {24, -2}}},
        {27, 5, false, {{25, 5}}},
        {184, 5, false, {{25, 5}}},
        {28, 5, false, {{24, 5}}},
        {183, 5, true, {{24, -5}}},
        {29, 3, false, {{26, 3}}},
        {185, 3, false, {{26, 3}}},
        {32, 4, false, {{27, 4}}},
        {195, 4, false, {{28, 4}}},
        {34, 4, false, {{29, 4}}},
        {197, 4, true, {{30, -4}}},
        {36, 1, false, {{32, 50}}},
        {39, 1, true, {{35, -25}}},
        {186, 30, false, {{32, 30}}},
        {189, 30, true, {{35, -50}}},
        {112, 150, false, {{32, 50}}},
        {115, 150, true, {{35, -25}}},
        {116, 1, false, {{36, 100}}},
        {116, 1, true, {{36, -50}}},
        {49, 5, false, {{16, 5}, {38, 5}}},
        {49, 5, true, {{16, -5}, {38, -5}}},
        {50, 8, false, {{16, 8}}},
        {201, 8, false, {{16, 8}}},
        {51, 8, false, {{15, 8}}},
        {128, 8, false, {{15, 8}}},
        {52, 8, false, {{14, 8}}},
        {203, 8, true, {{14, -8}}},
        {53, 8, false, {{37, 8}}},
        {130, 8, false, {{37, 8}}},
        {55, 50, false, {{19, 1.5f, kModeMultiply}}},
        {132, 50, true, {{19, 0.5f, kModeMultiply}}},
        {131, 2, false, {{20, 2}}},
        {200, 2, false, {{20, 2}}},
        {56, 64 + 9, false, {{79, 1}}},
        {58, 9, true, {{79, -1}}},
        {206, 9, false, {{79, 2}}},
        {208, 40, false, {}},
        {59, skills2, false, {{75, 1}, {80, 1}}},
        {57, skills2, true, {{75, -1}, {80, -1}}},
        {133, skills3, false, {{72, 1}, {77, 1}}},
        {135, skills3, false, {{72, 1}, {77, 1}}},
        {80, 3, false, {{0, 3}}},
        {84, 3, true, {{4, -3}}},
        {85, 2, false, Range(0, 4, 2)},
        {165, 2, true, Range(0, 4, -2)},
        {86, devil, false, {{0, -4}, {1, -4}, {2, 3}, {3, -4}, {4, -4}}},
        {86, devil, true, {{2, -3}}},
        {87, 6, false, {{8, 6}}},
        {91, 6, false, {{12, 6}}},
        {93, 6, false, Range(8, 12, 6)},
        {98, (5 << 16) | 4, false, {{22, 4}}},
        {99, (5 << 16) | 4, true, {{22, -4}}},
        {100, (5 << 16) | 4, false, {{22, 4}, {24, -5}}},
        {101, 3, false, {{24, 3}}},
        {102, 3, false, {{24, 3}}},
        {103, 3, false, {{25, 3}}},
        {104, 3, false, {{26, 3}}},
        {107, 3, false, {{26, 3}}},
        {108, 3, false, {{27, 3}}},
        {111, 3, false, {{30, 3}}},
        {134, 1, false, Range(77, 102, 1)},
        {207, 1, true, Range(77, 102, -2)},
        {136, 1, false, Range(70, 76, 1)},
        {209, 1, false, Range(70, 76, 2)},
        {145, 9, false, {{53, 0}}},
        {148, 4, false, {{13, 4}}},
        {181, 4, true, {{13, -4}}},
        {160, 2, false, {{0, 2}}},
        {164, 2, false, {{4, 2}}},
        {166, 2, false, {{8, 2}}},
        {170, 2, false, {{12, 2}}},
        {172, 2, false, Range(9, 12, 2)},
        // Ids whose rules live elsewhere, and ids of 210 and more.
        {10, 5, false, {}},
        {45, 5, false, {}},
        {60, 5, false, {}},
        {120, 5, false, {}},
        {198, 5, false, {}},
        {205, 5, false, {}},
        {210, 5, false, {}},
        {253, 5, false, {}},
    };
    for (const Case& c : cases) {
        // Removes from the front until none is left, as the indices shift with each removal.
        while (being->GetEffectCount() > 0)
            being->RemoveEffect(0);
        // The ring type brings no effects of its own, so what appears comes from the attribute
        // alone.
        engine.AddItemEffects(*being, With(ring, c.id, c.v, c.cursed), kSlotRing1);
        std::vector<Effect> expected = c.effects;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(EffectsOf(kSlotRing1), expected) << "id " << c.id << (c.cursed ? " cursed" : "");
        // Goes over the being's whole list and not just the slot's, so an effect filed under
        // another slot is checked too.
        for (int i = 0; i < being->GetEffectCount(); ++i) {
            const BeingEffect& e = being->GetEffect(i);
            EXPECT_EQ(e.kind, kEffectGeneral);
            EXPECT_EQ(e.endTime, kNever) << "worn effects last";
            EXPECT_EQ(e.sourceBeing, -1);
        }
    }
}

// The period is 10000 / v and at least 1: 50 gives 200, and 20000 would give 0 and is raised to 1.
// Zero and negative values can't give a period, so no effect is made. A curse turns the amount
// round and leaves the period alone.
TEST_F(RulesItemEffectTest, RegenerationTicksAndRefusesPeriodsItCannotMake)
{
    struct Case {
        int32_t v;
        bool cursed;
        int ticks; // effects made
        int amount;
        int64_t period;
    };
    const Case cases[] = {
        {50, false, 1, 1, 200}, {50, true, 1, -1, 200}, {20000, false, 1, 1, 1}, {0, false, 0, 0, 0},
        {-5, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        while (being->GetEffectCount() > 0)
            being->RemoveEffect(0);
        engine.AddItemEffects(*being, With(ring, 199, c.v, c.cursed), kSlotRing2);
        ASSERT_EQ(being->GetEffectCount(), c.ticks) << c.v;
        // Without an effect there is no entry 0 to read.
        if (c.ticks == 0)
            continue;
        const BeingEffect& e = being->GetEffect(0);
        EXPECT_EQ(e.attribute, kAttrHealth);
        // The effect doesn't shift health itself; it works through its ticks alone.
        EXPECT_EQ(e.value, 0.0f);
        EXPECT_EQ(e.tickAmount, c.amount);
        EXPECT_EQ(e.tickPeriod, c.period);
        EXPECT_EQ(e.tickEnd, kNever) << "ticks without end";
    }
}

TEST_F(RulesItemEffectTest, ArmourWeightAndSpeed)
{
    SetAtts(*being, {10, 10, 10, 10, 50});
    // Read before anything is worn, as the base for the 10 % check and for the return to normal at
    // the end.
    const int speed = being->GetAttribute(kAttrSpeed);
    engine.AddItemEffects(*being, MakeItem(heavy, 50, 50), kSlotBody);
    EXPECT_EQ(EffectsOf(kSlotBody), (std::vector<Effect>{{4, 0.9f, kModeMultiply}, {25, 3}}));
    EXPECT_NEAR(being->GetAttribute(kAttrSpeed), speed * 0.9, 1.0) << "a heavy armour makes its wearer 10 % slower";
    engine.AddItemEffects(*being, MakeItem(light, 50, 50), kSlotShield);
    EXPECT_EQ(EffectsOf(kSlotShield), (std::vector<Effect>{{25, 1}}));
    engine.AddItemEffects(*being, MakeItem(helmet, 50, 50), kSlotHead);
    EXPECT_TRUE(EffectsOf(kSlotHead).empty()) << "helmets weigh nothing here";

    engine.RemoveItemEffects(*being, MakeItem(heavy, 50, 50), kSlotBody);
    EXPECT_TRUE(EffectsOf(kSlotBody).empty());
    EXPECT_EQ(EffectsOf(kSlotShield).size(), 1u) << "only the slot's effects go";
    // The multiplier is taken away with its effect, so the speed returns exactly. The shield is
    // still worn, but its weight doesn't touch speed.
    EXPECT_EQ(being->GetAttribute(kAttrSpeed), speed);
}

TEST_F(RulesItemEffectTest, QuiverAndBrokenItemsGiveNothing)
{
    engine.AddItemEffects(*being, With(ring, 0, 3, false), kSlotQuiver);
    engine.AddItemEffects(*being, ItemRecord(), kSlotRing1);
    // A count of 0 out of 50 is a broken item, which gives nothing although its type would weigh
    // and slow.
    engine.AddItemEffects(*being, MakeItem(heavy, 0, 50), kSlotBody);
    EXPECT_EQ(being->GetEffectCount(), 0);

    // An effect that happens to carry slot 0 is never removed by the quiver.
    being->AddEffect(kEffectGeneral, 0, kSlotQuiver, 0, kModeAdd, -1, 1.0f, kNever, 0, 0, 0, 0);
    engine.RemoveItemEffects(*being, With(ring, 0, 3, false), kSlotQuiver);
    EXPECT_EQ(being->GetEffectCount(), 1);
}

TEST_F(RulesItemEffectTest, RepairingAWornBrokenItemStartsItsEffects)
{
    // AddItemDurability isn't told a slot, so the record passed has to be the one in the equipment
    // and not a copy, or it couldn't be known as worn.
    ItemRecord& worn = being->inventory.equipment[kSlotBody];
    worn = MakeItem(heavy, 0, 50);
    engine.OnItemEquipped(*being, worn, kSlotBody);
    EXPECT_TRUE(EffectsOf(kSlotBody).empty()) << "broken: no effects";
    // 0 + 70 stops at the maximum. Leaving 0 is what starts the effects.
    engine.AddItemDurability(being, worn, 70);
    EXPECT_EQ(worn.count, int(db.GetMaxDurability(worn))) << "not above the maximum";
    EXPECT_EQ(EffectsOf(kSlotBody).size(), 2u) << "repaired while worn: the effects start";
    engine.AddItemDurability(being, worn, 5);
    // Equipping it again would have made four effects.
    EXPECT_EQ(EffectsOf(kSlotBody).size(), 2u) << "an intact item is not equipped twice";

    ItemRecord ringItem = With(ring, 0, 3, false, 1, 1);
    engine.AddItemDurability(being, ringItem, 5);
    EXPECT_EQ(ringItem.count, 1) << "only durability items are repaired";
}

TEST_F(RulesItemEffectTest, WhatDoesNotWear)
{
    ItemRecord ringItem = With(ring, 0, 3, false, 1, 1);
    EXPECT_FALSE(engine.ReduceDurability(being, ringItem, 1)) << "no durability";
    ItemRecord lasting = With(heavy, kAttrIndestructible, 1, false, 40, 50);
    EXPECT_FALSE(engine.ReduceDurability(being, lasting, 1));
    EXPECT_EQ(lasting.count, 40);
    ItemRecord cursedLasting = With(heavy, kAttrIndestructible, 1, true, 40, 50);
    // Returns true when the item is subject to wear. The curse turns the indestructible attribute
    // off, so 40 goes to 39.
    EXPECT_TRUE(engine.ReduceDurability(being, cursedLasting, 1)) << "a cursed one wears";
    EXPECT_EQ(cursedLasting.count, 39);

    // No player slot but a party leader makes the being a companion.
    being->playerSlot = kNoPlayer;
    being->partyLeader = 3;
    ItemRecord companions = MakeItem(heavy, 40, 50);
    EXPECT_FALSE(engine.ReduceDurability(being, companions, 1)) << "companions' items do not wear";
    // With no being at all the same record does wear, so it was the owner that spared it.
    EXPECT_TRUE(engine.ReduceDurability(nullptr, companions, 1));
    EXPECT_EQ(companions.count, 39);
    ItemRecord broken = MakeItem(heavy, 0, 50);
    // True doesn't mean that the count changed: a broken item still counts as one that wears, and
    // it stays at 0.
    EXPECT_TRUE(engine.ReduceDurability(nullptr, broken, 1));
    EXPECT_EQ(broken.count, 0);
}

TEST_F(RulesItemEffectTest, WearingOutTellsThePlayerOnceAndStopsTheEffects)
{
    // The message goes to the being's player, so player 0 is tied to the being and the text is set
    // before anything wears out.
    SetPlayer(0, *level, 0);
    game.texts["PlayerItemDurabilityZero"] = u"%s is worn out";
    ItemRecord& worn = being->inventory.equipment[kSlotBody];
    worn = MakeItem(heavy, 3, 50);
    engine.OnItemEquipped(*being, worn, kSlotBody);
    ASSERT_EQ(EffectsOf(kSlotBody).size(), 2u);

    // 3 - 5 stops at 0 instead of going negative. Reaching 0 is what takes the effects away and
    // writes the line.
    EXPECT_TRUE(engine.ReduceDurability(being, worn, 5));
    EXPECT_EQ(worn.count, 0);
    EXPECT_TRUE(EffectsOf(kSlotBody).empty()) << "a broken item stops working";
    ASSERT_EQ(game.console.lines.size(), 1u);
    std::u16string name;
    db.GetItemName(name, &worn);
    EXPECT_EQ(game.console.lines[0].first, name + u" is worn out");
    EXPECT_EQ(game.console.lines[0].second, GetMessageColour(1));

    // The item is at 0 already, so no step to 0 happens and no second line is written.
    EXPECT_TRUE(engine.ReduceDurability(being, worn, 5));
    EXPECT_EQ(game.console.lines.size(), 1u) << "told once";
}

TEST_F(RulesItemEffectTest, DestroyScriptsRunAndEmptyTheItem)
{
    ItemRecord item = MakeItem(urn, 1, 1);
    EXPECT_TRUE(engine.RunItemScript(0, 16, item));
    EXPECT_TRUE(item.IsEmpty());
    ASSERT_EQ(game.trace.size(), 1u);
    EXPECT_EQ(game.trace[0], "script 0 16 -1 setvar urn 1");

    // An item without a destroy script is emptied just the same, and the call still returns true.
    ItemRecord plain = With(ring, 0, 1, false);
    EXPECT_TRUE(engine.RunItemScript(0, 16, plain));
    EXPECT_TRUE(plain.IsEmpty());
    EXPECT_EQ(game.trace.size(), 1u) << "no script, nothing run";
}

} // namespace
