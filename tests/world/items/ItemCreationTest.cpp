// Creating items, random items, potions and alchemy.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>

#include "tests/world/items/ItemTestKit.h"
#include "world/items/ItemAttributes.h"

using namespace itemkit;

namespace {

// Fixture for the creation tests. SetUp registers types of the classes that creation treats
// differently, and the tests then create many records from them and compare ranges and shares,
// because most results are random. Game difficulty and the spell table are changed through the
// members of the base fixture before the calls that read them.
class ItemCreation : public ItemFixture {
protected:
    void SetUp() override
    {
        ItemFixture::SetUp();
        // A second weapon that random choice must pass over. It is registered ahead of the usable
        // sword, so a search that ignores kTypeNotRandom would come across it.
        ItemType hiddenSword = MakeType(kItemWeapon, "hidden_sword");
        hiddenSword.flags = kTypeNotRandom;
        hiddenSword_ = AddTypeTo(db, hiddenSword);
        ItemType sword = MakeType(kItemWeapon, "sword", 100);
        // Three pictures give the variants 1 to 3 that QualityAndVariant expects.
        sword.NumPics = 3;
        sword_ = AddTypeTo(db, sword);
        helmet_ = AddTypeTo(db, MakeType(kItemHelmet, "helmet", 60));
        ring_ = AddTypeTo(db, MakeType(kItemRing, "ring", 1));
        arrows_ = AddTypeTo(db, MakeType(kItemArrows, "arrows", 1));
        // Two money types with maxima of 100 and 1000, because amounts above a hundred are
        // possible only for the larger one.
        coins_ = AddTypeTo(db, MakeType(kItemMoney, "coins", 100));
        purse_ = AddTypeTo(db, MakeType(kItemMoney, "purse", 1000));
        gem_ = AddTypeTo(db, MakeType(kItemValuable, "gem", 1));
        // potion.type is not set here, unlike in the loop below. This is the basic potion that the
        // standard ones turn into.
        flask_ = AddTypeTo(db, MakeType(kItemPotion, "flask", 1));
        for (int potionType = 1; potionType <= 3; ++potionType) {
            ItemType standard = MakeType(kItemPotion, ("standard" + std::to_string(potionType)).c_str(), 1);
            standard.potion.type = static_cast<uint8_t>(potionType);
            standard_[potionType] = AddTypeTo(db, standard);
        }
        scroll_ = AddTypeTo(db, MakeType(kItemScroll, "scroll", 1));
        seal_ = AddTypeTo(db, MakeType(kItemSeal, "seal", 5));
        key_ = AddTypeTo(db, MakeType(kItemKey, "key"));
        book_ = AddTypeTo(db, MakeType(kItemBookMagic, "book", 1));
    }
    // Builds a potion that has only its ingredients and count set. The tests give it the type
    // flask_ before mixing.
    static ItemRecord Potion(std::initializer_list<ItemAttribute> ingredients, int count = 1)
    {
        ItemRecord potion = MakeItem(0, count, 0);
        SetAttributes(potion, ingredients);
        return potion;
    }

    int hiddenSword_, sword_, helmet_, ring_, arrows_, coins_, purse_, gem_, flask_, scroll_, seal_, key_, book_;
    // Indexed by potion type 1 to 3, with entry 0 unused.
    int standard_[4] = {};
};

} // namespace

TEST_F(ItemCreation, StandardPotions)
{
    const std::pair<int, int> ingredientOf[] = {{1, kIngredientMan}, {2, kIngredientSta}, {3, kIngredientHea}};
    for (auto [potionType, ingredient] : ingredientOf) {
        ItemRecord potion;
        // The flag swaps the standard type for the basic flask and stores what it stood for as an
        // ingredient of strength 1 to 5.
        ASSERT_TRUE(db.CreateItem(potion, standard_[potionType], kCreateStandardPotion));
        EXPECT_EQ(potion.type, flask_);
        EXPECT_EQ(potion.attributes[0].id, ingredient);
        EXPECT_GE(potion.attributes[0].value, 1);
        EXPECT_LE(potion.attributes[0].value, 5);
        EXPECT_EQ(potion.attributes[1].id, kAttributeEnd);
        EXPECT_EQ(potion.count, 0);
        // The same record is used again without the flag. It keeps the standard type this time,
        // and the ingredient from the first call must be gone.
        ASSERT_TRUE(db.CreateItem(potion, standard_[potionType], 0));
        EXPECT_EQ(potion.type, standard_[potionType]);
        EXPECT_EQ(potion.AttributeCount(), 0);
    }

    // Potion types past the three standard ones have no fixed ingredient.
    ItemType odd = MakeType(kItemPotion, "odd");
    odd.potion.type = 7;
    ItemRecord oddPotion;
    ASSERT_TRUE(db.CreateItem(oddPotion, AddTypeTo(db, odd), kCreateStandardPotion));
    EXPECT_EQ(oddPotion.type, flask_);
    EXPECT_EQ(oddPotion.AttributeCount(), 0);

    // Without a basic potion type there are no standard or random potions.
    ItemDatabase noBasic;
    ItemType mana = MakeType(kItemPotion, "mana");
    mana.potion.type = 1;
    const int manaType = AddTypeTo(noBasic, mana);
    // The record starts out filled, so IsEmpty below proves that a failed creation clears it.
    ItemRecord potion = MakeItem(manaType);
    EXPECT_FALSE(noBasic.CreateItem(potion, manaType, kCreateStandardPotion));
    EXPECT_TRUE(potion.IsEmpty());
    EXPECT_FALSE(noBasic.CreateRandomPotion(potion, false));
    EXPECT_FALSE(noBasic.CreateRandomPotion(potion, true));

    ItemRecord item = MakeItem(sword_);
    // The type count is one past the last valid number, the smallest that is too large. The call
    // below covers the other side with -1.
    EXPECT_FALSE(db.CreateItem(item, db.GetTypeCount(), 0));
    EXPECT_TRUE(item.IsEmpty());
    EXPECT_FALSE(db.CreateItem(item, -1, 0));
}

TEST_F(ItemCreation, MoneyAmounts)
{
    for (auto [type, maximum] : {std::pair{coins_, 100}, {purse_, 1000}}) {
        // low starts at 1073741824, above any amount of these types, so the first pile replaces
        // it.
        int low = 1 << 30, high = 0, aboveHundred = 0;
        for (int i = 0; i < 3000; ++i) {
            ItemRecord money;
            ASSERT_TRUE(db.CreateItem(money, type, kCreateStandardPotion));
            EXPECT_EQ(money.maximum, maximum);
            low = std::min(low, money.count);
            high = std::max(high, money.count);
            aboveHundred += money.count > 100;
        }
        EXPECT_GE(low, 3);
        EXPECT_LE(high, maximum);
        // Together with the lower limit of 3 this shows that small amounts really occur, and not
        // just that none is too small.
        EXPECT_LE(low, 10);
        if (maximum == 100) {
            EXPECT_EQ(aboveHundred, 0);
        } else {
            // Half of the purses should hold more than 100, which is 1500 of 3000, give or take
            // 150.
            EXPECT_NEAR(aboveHundred / 3000.0, 0.5, 0.05);
        }
    }
    ItemRecord money;
    ASSERT_TRUE(db.CreateMoney(money));
    // Both money types are registered at this point, and CreateMoney takes coins_ rather than the
    // purse.
    EXPECT_EQ(money.type, coins_);
    // The largest piles are computed without overflow.
    const int hoard = AddTypeTo(db, MakeType(kItemMoney, "hoard", INT32_MAX));
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(db.CreateItem(money, hoard, 0));
        EXPECT_GE(money.count, 3);
    }
}

TEST_F(ItemCreation, Arrows)
{
    constexpr int kArrows = 3000;
    int elemental = 0;
    std::set<int> strengths, elements;
    for (int i = 0; i < kArrows; ++i) {
        ItemRecord arrows;
        ASSERT_TRUE(db.CreateItem(arrows, arrows_, kCreateStandardPotion));
        // A bundle holds 12 to 50 arrows with a maximum of 50, although the type was registered
        // with 1. Creation does not take the type's figure for arrows.
        EXPECT_GE(arrows.count, 12);
        EXPECT_LE(arrows.count, 50);
        EXPECT_EQ(arrows.maximum, 50);
        EXPECT_EQ(arrows.Quality(), 0);
        if (arrows.attributes[0].id != kAttributeEnd) {
            ++elemental;
            elements.insert(arrows.attributes[0].id);
            strengths.insert(arrows.attributes[0].value);
            // An element is the only attribute an arrow bundle gets, so the list must end right
            // behind it.
            EXPECT_EQ(arrows.attributes[1].id, kAttributeEnd);
        }
        ItemRecord plain;
        // kCreatePlain suppresses the element. Checked on every round, since about half of the
        // ordinary bundles have none anyway.
        ASSERT_TRUE(db.CreateItem(plain, arrows_, kCreatePlain));
        EXPECT_EQ(plain.attributes[0].id, kAttributeEnd);
    }
    // About 1530 of the 3000 bundles should carry an element, within 90.
    EXPECT_NEAR(elemental / double(kArrows), 0.51, 0.03);
    // Comparing whole sets works both ways: no other id may occur, and each of the four must turn
    // up. The strengths below are tested in the same manner.
    EXPECT_EQ(elements, (std::set<int>{32, 33, 34, 35}));
    EXPECT_EQ(strengths, (std::set<int>{3, 6, 12}));
}

TEST_F(ItemCreation, QualityAndVariant)
{
    std::array<int, 4> sealGrades{}, swordGrades{};
    std::set<int> variants;
    for (int i = 0; i < 6000; ++i) {
        ItemRecord seal, sword;
        ASSERT_TRUE(db.CreateItem(seal, seal_, kCreateStandardPotion));
        ASSERT_TRUE(db.CreateItem(sword, sword_, kCreatePlain));
        ++sealGrades[seal.Quality()];
        ++swordGrades[sword.Quality()];
        variants.insert(sword.Variant());
        // The maximum stays at the type's 100 whatever the grade, while the count is compared with
        // what GetMaxDurability gives for this very record.
        EXPECT_EQ(sword.count, static_cast<int>(db.GetMaxDurability(sword))) << "full durability";
        EXPECT_EQ(sword.maximum, 100);
    }
    // Seal grades follow the weights 4, 3, 2, 1 out of 10, so 6000 seals give about 2400, 1800,
    // 1200 and 600.
    EXPECT_NEAR(sealGrades[0] / 6000.0, 0.4, 0.03);
    EXPECT_NEAR(sealGrades[1] / 6000.0, 0.3, 0.03);
    EXPECT_NEAR(sealGrades[2] / 6000.0, 0.2, 0.03);
    EXPECT_NEAR(sealGrades[3] / 6000.0, 0.1, 0.03);
    // Swords use the weights 3, 2, 1 out of 6, about 3000, 2000 and 1000, and never reach grade 3.
    EXPECT_NEAR(swordGrades[0] / 6000.0, 0.5, 0.03);
    EXPECT_NEAR(swordGrades[1] / 6000.0, 1 / 3.0, 0.03);
    EXPECT_NEAR(swordGrades[2] / 6000.0, 1 / 6.0, 0.03);
    EXPECT_EQ(swordGrades[3], 0);
    EXPECT_EQ(variants, (std::set<int>{1, 2, 3}));

    // Classes without a quality, and quest and relic types, stay at grade 0.
    ItemType quest = MakeType(kItemHelmet, "quest_helmet");
    quest.flags = kTypeQuest;
    ItemType relic = MakeType(kItemWeapon, "relic");
    relic.NumRelictAttribs = 1;
    const int questType = AddTypeTo(db, quest), relicType = AddTypeTo(db, relic);
    // Grade 0 is common even for items that do have grades, so a single creation would prove
    // nothing. Over 200 rounds a wrongly graded type is bound to show.
    for (int i = 0; i < 200; ++i)
        for (int type : {key_, coins_, gem_, book_, flask_, arrows_, questType, relicType}) {
            ItemRecord item;
            ASSERT_TRUE(db.CreateItem(item, type, kCreateStandardPotion));
            EXPECT_EQ(item.Quality(), 0) << type;
        }
}

TEST_F(ItemCreation, ScrollsCarryASpellOfOneSchool)
{
    // Spell 3 costs 1 and spell 4 costs 1000: weights 1000 and 1.
    spells.cost = {{3, 1}, {4, 1000}};
    // Of spells 0 to 9 only 3 and 4 remain, so these two compete directly and their weights show
    // in the counts.
    spells.missing = {0, 1, 2, 5, 6, 7, 8, 9, 19, 35};
    std::map<int, int> counts;
    for (int i = 0; i < 3000; ++i) {
        ItemRecord scroll;
        // Leaves the loop but lets the checks after it run, where an ASSERT would end the whole
        // test.
        if (!db.CreateScroll(scroll)) {
            ADD_FAILURE() << "no spell";
            break;
        }
        ASSERT_EQ(scroll.attributes[0].id, kAttributeScrollSpell);
        ASSERT_EQ(scroll.attributes[1].id, kAttributeEnd);
        const int spell = scroll.attributes[0].value;
        ASSERT_TRUE(spell >= 0 && spell < 70);
        EXPECT_EQ(spells.missing.count(spell), 0u) << spell;
        ++counts[spell];
    }
    EXPECT_GT(counts[3], 300);
    // Against a weight of 1000 for spell 3, spell 4 should hardly appear. If it never did, the map
    // lookup creates a zero and the check still holds.
    EXPECT_LT(counts[4], 10);

    // A group without any spell leaves the bare scroll type.
    spells.missing.clear();
    for (int s = 0; s < 70; ++s)
        spells.missing.insert(s);
    ItemRecord scroll;
    // Fails differently from a bad type number: the record keeps the scroll type and only lacks
    // its spell. A caller that ignores the result would hold a scroll without one.
    EXPECT_FALSE(db.CreateItem(scroll, scroll_, 0));
    EXPECT_EQ(scroll.type, scroll_);
    EXPECT_EQ(scroll.attributes[0].id, kAttributeEnd);
}

TEST_F(ItemCreation, MixingPotions)
{
    struct Case {
        const char* what;
        ItemRecord a, b;
        bool mixes;
    };
    // The rows pin the mixing rules. One basic ingredient goes with one plain one at most, no
    // ingredient may occur twice, four need strength 5 each, and five are too many. In the row of
    // four weak ones a single 4 is enough to refuse the mixture.
    const Case cases[] = {
        {"basic with plain", Potion({{kIngredientHea, 3}}), Potion({{kIngredientStr, 2}}), true},
        {"basic pair takes no third", Potion({{kIngredientHea, 3}, {kIngredientStr, 2}}),
         Potion({{kIngredientDex, 1}}), false},
        {"same ingredient twice", Potion({{kIngredientStr, 2}}), Potion({{kIngredientStr, 4}, {kIngredientDex, 1}}),
         false},
        {"clear mind never mixes", Potion({{kIngredientCle, 1}}), Potion({{kIngredientStr, 1}}), false},
        {"clear mind in the second", Potion({{kIngredientStr, 1}}), Potion({{kIngredientCle, 1}}), false},
        {"two basic ones", Potion({{kIngredientHea, 1}}), Potion({{kIngredientMan, 1}}), false},
        {"three plain ones", Potion({{kIngredientStr, 1}, {kIngredientDex, 2}}), Potion({{kIngredientCon, 3}}), true},
        {"four weak ones", Potion({{kIngredientStr, 5}, {kIngredientDex, 5}}),
         Potion({{kIngredientCon, 5}, {kIngredientInt, 4}}), false},
        {"four of strength 5", Potion({{kIngredientStr, 5}, {kIngredientDex, 5}}),
         Potion({{kIngredientCon, 5}, {kIngredientInt, 5}}), true},
        {"five ingredients", Potion({{kIngredientStr, 5}, {kIngredientDex, 5}, {kIngredientCon, 5}}),
         Potion({{kIngredientInt, 5}, {kIngredientSpd, 5}}), false},
    };
    for (const Case& c : cases) {
        // MixPotions changes both records, so it works on copies and the originals remain for
        // comparing the counts.
        ItemRecord a = c.a, b = c.b;
        a.type = b.type = flask_;
        EXPECT_EQ(db.MixPotions(a, b), c.mixes) << c.what;
        if (c.mixes) {
            // Both potions have a count of 1 here, so the second is used up entirely and its
            // record becomes empty.
            EXPECT_EQ(a.AttributeCount(), c.a.AttributeCount() + c.b.AttributeCount()) << c.what;
            EXPECT_TRUE(b.IsEmpty()) << c.what;
        } else {
            EXPECT_EQ(a.AttributeCount(), c.a.AttributeCount()) << c.what;
            EXPECT_EQ(b.type, flask_) << c.what;
        }
    }

    // Stacks: the mixture has the smaller count, the rest keeps its own.
    ItemRecord two = Potion({{kIngredientStr, 2}}, 2), five = Potion({{kIngredientDex, 3}}, 5);
    two.type = five.type = flask_;
    // Two of each are mixed, since 2 is the smaller count. The second record keeps 5 - 2 = 3
    // unmixed potions.
    ASSERT_TRUE(db.MixPotions(two, five));
    EXPECT_EQ(two.count, 2);
    EXPECT_EQ(two.AttributeCount(), 2);
    EXPECT_EQ(five.count, 3);
    EXPECT_EQ(five.AttributeCount(), 1);
    EXPECT_EQ(five.attributes[0].id, kIngredientDex);
    ItemRecord many = Potion({{kIngredientStr, 2}}, 5), one = Potion({{kIngredientDex, 3}}, 1);
    many.type = one.type = flask_;
    // Now the larger stack comes first. The mixture still goes to the first record, with count 1,
    // and the 5 - 1 = 4 potions left over move to the second one.
    ASSERT_TRUE(db.MixPotions(many, one));
    EXPECT_EQ(many.count, 1) << "the records change places";
    EXPECT_EQ(many.AttributeCount(), 2);
    EXPECT_EQ(one.count, 4);
    EXPECT_EQ(one.attributes[0].id, kIngredientStr);
}

TEST_F(ItemCreation, RandomPotionsFollowTheMixingRules)
{
    std::array<int, 6> sizes{};
    int standard = 0;
    // Two settings: difficulty 0 with standard potions allowed, and difficulty 2 with them refused
    // by the second argument.
    for (int difficulty : {0, 2}) {
        game.difficulty = difficulty;
        for (int i = 0; i < 2000; ++i) {
            ItemRecord potion;
            ASSERT_TRUE(db.CreateRandomPotion(potion, difficulty == 2));
            ASSERT_EQ(potion.type, flask_);
            const int n = potion.AttributeCount();
            ASSERT_GE(n, 1);
            ASSERT_LE(n, 4);
            // A standard potion shows as a single basic ingredient. Only the first setting is
            // counted, so the 1600 demanded below are out of 2000 potions.
            if (difficulty == 0 && n == 1 && potion.attributes[0].id >= kIngredientHea &&
                potion.attributes[0].id <= kIngredientSta)
                ++standard;
            ++sizes[n];
            std::set<int> ids;
            int basic = 0;
            for (int k = 0; k < n; ++k) {
                const int id = potion.attributes[k].id;
                EXPECT_TRUE(id >= kIngredientStr && id <= kIngredientSta) << id;
                EXPECT_GE(potion.attributes[k].value, 1);
                EXPECT_LE(potion.attributes[k].value, 5);
                ids.insert(id);
                // Relies on the basic ingredient ids lying above all the plain ones that can occur
                // here.
                basic += id >= kIngredientHea;
            }
            EXPECT_EQ(ids.size(), static_cast<size_t>(n));
            // The same limits as in MixingPotions: no basic ingredient at all, or exactly one with
            // at most one other beside it.
            EXPECT_TRUE(basic == 0 || (basic == 1 && n <= 2));
            // The condition on n keeps the loop from running unless there are four ingredients,
            // and then each needs strength 5.
            for (int k = 0; n == 4 && k < n; ++k)
                EXPECT_EQ(potion.attributes[k].value, 5);
        }
    }
    EXPECT_GT(standard, 1600) << "most potions are standard ones unless refused";
    // Sizes two and three must occur. Four is not demanded, so a run without any such potion
    // passes.
    EXPECT_GT(sizes[2], 0);
    EXPECT_GT(sizes[3], 0);
}

TEST_F(ItemCreation, PotionStrengths)
{
    std::array<int, 6> counts{};
    for (int i = 0; i < 20000; ++i)
        ++counts[ItemDatabase::RollPotionStrength()];
    // The shares add up to 1 for strengths 1 to 5. Of 20000 rolls about 4000, 6000, 6000, 3000 and
    // 1000 are expected, each within 300.
    const double expected[] = {0, 0.20, 0.30, 0.30, 0.15, 0.05};
    for (int s = 1; s <= 5; ++s)
        EXPECT_NEAR(counts[s] / 20000.0, expected[s], 0.015) << s;
}

TEST_F(ItemCreation, RandomTypesAndEquipment)
{
    std::set<int> weapons, armour, valuables, rings;
    // Enough rounds for every allowed type to appear, as the sets below must match exactly and not
    // just contain nothing wrong.
    for (int i = 0; i < 500; ++i) {
        weapons.insert(db.GetRandomWeaponType());
        armour.insert(db.GetRandomArmourType());
        rings.insert(db.GetRandomTypeOfClass(kItemRing));
        ItemRecord valuable;
        ASSERT_TRUE(db.CreateRandomValuable(valuable));
        valuables.insert(valuable.type);
    }
    EXPECT_EQ(weapons, std::set<int>{sword_}) << "types never generated are skipped";
    EXPECT_EQ(armour, std::set<int>{helmet_});
    EXPECT_EQ(rings, std::set<int>{ring_});
    // Valuables are drawn from the money types as well as from the gems.
    EXPECT_EQ(valuables, (std::set<int>{coins_, purse_, gem_}));
    // No shoes are registered and no type has class 40. Both give -1, which callers must test
    // before using it as a type number.
    EXPECT_EQ(db.GetRandomTypeOfClass(kItemShoes), -1);
    EXPECT_EQ(db.GetRandomTypeOfClass(40), -1);

    int fromWeapons = 0;
    for (int i = 0; i < 400; ++i) {
        ItemRecord item;
        ASSERT_TRUE(db.CreateRandomEquipment(item, kRandomMagicAttributes));
        ASSERT_TRUE(item.type == sword_ || item.type == helmet_);
        // Weapons and armour should share the 400 items equally, about 200 each with a tolerance
        // of 32.
        fromWeapons += item.type == sword_;
        EXPECT_GE(item.AttributeCount(), 1);
        EXPECT_TRUE(IsMagicAttribute(item.attributes[0].id));
        EXPECT_EQ(item.count, static_cast<int>(db.GetMaxDurability(item)));
    }
    EXPECT_NEAR(fromWeapons / 400.0, 0.5, 0.08);

    // A database without any types: the lookup gives -1, and the create calls built on such
    // lookups must report failure instead of going on with that number.
    ItemDatabase empty;
    ItemRecord item;
    EXPECT_EQ(empty.GetRandomWeaponType(), -1);
    EXPECT_FALSE(empty.CreateRandomEquipment(item, kRandomMagicAttributes));
    EXPECT_FALSE(empty.CreateRandomValuable(item));
    EXPECT_FALSE(empty.CreateMoney(item));
    EXPECT_FALSE(empty.CreateScroll(item));
}
