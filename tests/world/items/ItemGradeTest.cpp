// Durability, grades, steal factors, scaled values and picture names.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/world/items/ItemTestKit.h"

using namespace itemkit;

namespace {

// The fixture fills db with ten small types and keeps their indexes; the tests build item records
// on them and compare durability, grade, steal factor, scaled values and picture names with fixed
// results. With makes a record from a type, attributes, quality and flags. Picture and Ground turn
// the path calls into strings, with "<false>" standing for a refusal, so one table can hold both
// outcomes. Most expected numbers come from the base values chosen in SetUp, so changing those
// means working out the tables again.
class ItemGrades : public ItemFixture {
protected:
    void SetUp() override
    {
        ItemFixture::SetUp();
        ItemType sword = MakeType(kItemWeapon, "sword");
        // Accuracy 55 and damage 3 to 9 are the bases for the scaled weapon values; the helmet's
        // quality of 20 serves the armour check.
        sword.weapon = {1, 55, 1.0f, 3, 9, 1, 0};
        sword_ = AddTypeTo(db, sword);
        ItemType helmet = MakeType(kItemHelmet, "helmet");
        helmet.armour.quality = 20;
        helmet_ = AddTypeTo(db, helmet);
        ring_ = AddTypeTo(db, MakeType(kItemRing, "ring"));
        ItemType coins = MakeType(kItemMoney, "coins", 1000);
        // With three pictures, a purse can show k1, k2 or k3 depending on how full it is.
        coins.NumPics = 3;
        coins_ = AddTypeTo(db, coins);
        ItemType letter = MakeType(kItemValuable, "letter");
        // The quest flag decides the picture folder: this valuable is looked up under quests, not
        // various.
        letter.flags = kTypeQuest;
        letter_ = AddTypeTo(db, letter);
        flask_ = AddTypeTo(db, MakeType(kItemPotion, "flask"));
        arrows_ = AddTypeTo(db, MakeType(kItemArrows, "arrows"));
        scroll_ = AddTypeTo(db, MakeType(kItemScroll, "scroll"));
        seal_ = AddTypeTo(db, MakeType(kItemSeal, "seal"));
        ItemType tiny = MakeType(kItemShoes, "tiny");
        // A single letter has no "i_" prefix to exchange for "f_", so the inventory and floor
        // names come out the same. The ground name is built from the type's name and is
        // unaffected.
        std::strcpy(tiny.picture1, "x");
        tiny_ = AddTypeTo(db, tiny);
    }
    // By default the record has count 0 and a maximum of 100, so durability results read as
    // percentages. Purse cases pass their own count and maximum.
    static ItemRecord With(int type, std::initializer_list<ItemAttribute> attributes, int quality = 0,
                           uint8_t flags = 0, int count = 0, int maximum = 100)
    {
        ItemRecord item = MakeItem(type, count, maximum, flags);
        item.SetQuality(quality);
        SetAttributes(item, attributes);
        return item;
    }
    // The buffer is always 260 characters; size just tells the call how much of it may be used, so
    // it must not exceed 260.
    std::string Picture(const ItemRecord& item, bool onFloor, int size = 260)
    {
        char path[260] = {};
        return db.GetPictureName(item, path, size, onFloor) ? path : "<false>";
    }
    std::string Ground(const ItemRecord& item, int size = 260)
    {
        char path[260] = {};
        return db.GetGroundPictureName(item, path, size) ? path : "<false>";
    }

    // Indexes into db's type table, set in SetUp. They hold as long as no test removes a type.
    int sword_, helmet_, ring_, coins_, letter_, flask_, arrows_, scroll_, seal_, tiny_;
};

} // namespace

TEST_F(ItemGrades, MaxDurability)
{
    const struct {
        const char* what;
        ItemRecord item;
        // Unsigned because the large case needs it: 2000000000 * 1.3 = 2600000000, which is beyond
        // a signed 32-bit int. A positive maximum never drops below 1 even when cursed, while a
        // zero or negative one gives 0.
        unsigned durability;
    } cases[] = {
        {"plain", With(sword_, {}), 100},
        {"quality 3", With(sword_, {}, 3), 130},
        {"quality 2 and OfDurability", With(sword_, {{46, 0}}, 2), 153},
        {"the same cursed", With(sword_, {{46, 0}}, 2, kItemCursed), 86},
        {"great durability", With(sword_, {{124, 0}}), 200},
        {"indestructible, not cursed", With(sword_, {{198, 0}}), 100},
        {"cursed to nothing still 1", With(sword_, {{198, 0}, {124, 0}}, 0, kItemCursed, 0, 1), 1},
        {"no maximum", With(sword_, {}, 3, 0, 0, 0), 0},
        {"negative maximum", With(sword_, {}, 0, 0, 0, -5), 0},
        {"large maximum", With(sword_, {}, 3, 0, 0, 2000000000), 2600000000u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(db.GetMaxDurability(c.item), c.durability) << c.what;
}

TEST_F(ItemGrades, GradesAndStealFactors)
{
    // The value of attribute 253 selects a spell and is not its circle: value 4 is a circle 1
    // spell, while value 2 is circle 3. Potions stay at grade 0, and their steal factor depends on
    // the number of attributes and their average strength. Values 2 and 4, for example, count as
    // two of strength 3.
    const struct {
        const char* what;
        ItemRecord item;
        int grade;
        float steal;
    } cases[] = {
        {"ring, relic, quality 1", With(ring_, {{160, 12}}, 1), 18, 1.0f - 0.05f - 0.9f},
        {"ring, greater", With(ring_, {{80, 6}}), 10, 0.5f},
        {"ring, two magic, quality 2", With(ring_, {{0, 1}, {24, 1}}, 2), 6, 1.0f - 0.09f - 0.25f},
        {"sword, one magic, quality 1", With(sword_, {{29, 1}}, 1), 3, 0.8f},
        {"plain helmet", With(helmet_, {}), 0, 1.0f},
        {"scroll of circle 3", With(scroll_, {{253, 2}}), 10, 0.8f},
        {"scroll of circle 4", With(scroll_, {{253, 3}}), 12, 0.6f},
        {"scroll of circle 2", With(scroll_, {{253, 1}}, 1), 9, 0.9f},
        {"scroll of circle 1", With(scroll_, {{253, 4}}), 0, 1.0f},
        {"plain arrows", With(arrows_, {}), 0, 1.0f},
        {"arrows of strength 3", With(arrows_, {{32, 3}}), 1, 0.9f},
        {"arrows of strength 6", With(arrows_, {{33, 6}}), 3, 0.8f},
        {"arrows of strength 12", With(arrows_, {{34, 12}}), 5, 0.7f},
        {"seal of quality 2", With(seal_, {}, 2), 2, 0.7f},
        {"seal of quality 3", With(seal_, {}, 3), 3, 0.5f},
        {"potion, two of strength 3", With(flask_, {{245, 2}, {240, 4}}), 0, 0.75f},
        {"potion, four of strength 5", With(flask_, {{240, 5}, {241, 5}, {242, 5}, {243, 5}}), 0, 0.05f},
        {"potion, one of strength 2", With(flask_, {{240, 2}}), 0, 1.0f},
        {"potion, three of strength 4", With(flask_, {{240, 4}, {241, 4}, {242, 4}}), 0, 0.6f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(db.GetItemGrade(c.item), c.grade) << c.what;
        // The expected factors are built by float subtraction, such as 1 - 0.09 - 0.25 = 0.66, so
        // they are compared with a tolerance.
        EXPECT_NEAR(db.GetStealFactor(c.item), c.steal, 1e-6) << c.what;
    }
}

TEST_F(ItemGrades, ValuesScaledByQuality)
{
    // Each quality step adds a tenth and the fraction is cut off, not rounded: 20 * 1.2 = 24, 55 *
    // 1.3 = 71.5 gives 71, 3 * 1.1 = 3.3 gives 3 and 9 * 1.2 = 10.8 gives 10.
    EXPECT_EQ(db.GetArmourQuality(With(helmet_, {}, 2)), 24);
    EXPECT_EQ(db.GetWeaponAccuracy(With(sword_, {}, 3)), 71);
    EXPECT_EQ(db.GetWeaponMinDamage(With(sword_, {}, 1)), 3);
    EXPECT_EQ(db.GetWeaponMaxDamage(With(sword_, {}, 2)), 10);
    // Asking for a value that the item's class does not have gives 0, whatever the quality.
    EXPECT_EQ(db.GetArmourQuality(With(sword_, {}, 2)), 0);
    EXPECT_EQ(db.GetWeaponAccuracy(With(helmet_, {}, 2)), 0);
}

TEST_F(ItemGrades, PictureNames)
{
    ItemRecord ringMagic = With(ring_, {{0, 2}});
    ringMagic.SetVariant(2);
    // Without magic, the number after k is quality plus one; magic gives 4, greater 5 and relic 6.
    // Ground names ignore quality and show greater items as k4. Purses change picture at a quarter
    // and a half of the maximum: 249 of 1000 is k1, 250 is k2 and 500 is k3. Potions use their
    // average strength, kept within 1 to 5, and name their attributes in id order, so 246 and 245
    // give HeaMan.
    const struct {
        const char* what;
        ItemRecord item;
        const char* inventory;
        const char* floor;
        const char* ground;
    } cases[] = {
        {"plain helmet", With(helmet_, {}), "armours\\i_helmet_v1_k1", "armours\\f_helmet_v1_k1",
         "armours\\g_helmet_k1"},
        {"helmet of quality 2", With(helmet_, {}, 2), "armours\\i_helmet_v1_k3", "armours\\f_helmet_v1_k3",
         "armours\\g_helmet_k1"},
        {"magic helmet", With(helmet_, {{49, 2}}), "armours\\i_helmet_v1_k4", "armours\\f_helmet_v1_k4",
         "armours\\g_helmet_k4"},
        {"greater sword", With(sword_, {{104, 5}}), "weapons\\i_sword_v1_k5", "weapons\\f_sword_v1_k5",
         "weapons\\g_sword_k4"},
        {"relic sword", With(sword_, {{185, 14}}), "weapons\\i_sword_v1_k6", "weapons\\f_sword_v1_k6",
         "weapons\\g_sword_k6"},
        {"magic ring shows its variant", ringMagic, "various\\i_ring_v2_k4", "various\\f_ring_v2_k4",
         "various\\g_ring_k1"},
        {"plain ring", With(ring_, {}, 1), "various\\i_ring_v1_k2", "various\\f_ring_v1_k2", "various\\g_ring_k1"},
        {"quest letter", With(letter_, {}), "quests\\i_letter_v1_k1", "quests\\f_letter_v1_k1",
         "quests\\g_letter_k1"},
        {"full purse", With(coins_, {}, 0, 0, 500, 1000), "various\\i_coins_k3", "various\\f_coins_k3",
         "various\\g_coins_k3"},
        {"half purse", With(coins_, {}, 0, 0, 250, 1000), "various\\i_coins_k2", "various\\f_coins_k2",
         "various\\g_coins_k2"},
        {"few coins", With(coins_, {}, 0, 0, 249, 1000), "various\\i_coins_k1", "various\\f_coins_k1",
         "various\\g_coins_k1"},
        {"potion", With(flask_, {{246, 2}, {245, 4}}), "potions\\i_ItemPot_HeaMan_k3",
         "potions\\f_ItemPot_HeaMan_k3", "potions\\g_lektvar7"},
        {"strong potion", With(flask_, {{245, 9}}), "potions\\i_ItemPot_Hea_k5", "potions\\f_ItemPot_Hea_k5",
         "potions\\g_lektvar1"},
        {"weak potion", With(flask_, {{240, 0}}), "potions\\i_ItemPot_Str_k1", "potions\\f_ItemPot_Str_k1",
         "potions\\g_lektvar6"},
        {"empty potion", With(flask_, {}), "potions\\i_ItemPot__k1", "potions\\f_ItemPot__k1",
         "potions\\g_lektvar_error"},
        {"plain arrows", With(arrows_, {}), "weapons\\i_sipy1", "weapons\\f_sipy1", "weapons\\g_sipy1"},
        {"arrows of 3", With(arrows_, {{32, 3}}), "weapons\\i_sipy2", "weapons\\f_sipy2", "weapons\\g_sipy2"},
        {"arrows of 6", With(arrows_, {{32, 6}}), "weapons\\i_sipy3", "weapons\\f_sipy3", "weapons\\g_sipy2"},
        {"arrows of 12", With(arrows_, {{32, 12}}), "weapons\\i_sipy4", "weapons\\f_sipy4", "weapons\\g_sipy3"},
        {"scroll", With(scroll_, {{253, 12}}), "various\\i_SvitekSKouzlem2_v1_k1",
         "various\\f_SvitekSKouzlem2_v1_k1", "various\\g_SvitekSKouzlem_k1"},
        {"scroll without a spell", With(scroll_, {}), "<false>", "<false>", "various\\g_SvitekSKouzlem_k1"},
        {"one-letter picture", With(tiny_, {}), "armours\\x_v1_k1", "armours\\x_v1_k1", "armours\\g_tiny_k1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Picture(c.item, false), c.inventory) << c.what;
        EXPECT_EQ(Picture(c.item, true), c.floor) << c.what;
        EXPECT_EQ(Ground(c.item), c.ground) << c.what;
    }
    ItemRecord potions[] = {With(flask_, {{246, 1}}), With(flask_, {{247, 1}}), With(flask_, {{248, 1}}),
                            With(flask_, {{240, 5}, {241, 5}, {242, 5}}),
                            With(flask_, {{240, 5}, {241, 5}, {242, 5}, {243, 5}}),
                            With(flask_, {{240, 5}, {241, 5}, {242, 5}, {243, 5}, {244, 5}})};
    // Matches the potions above entry by entry. A single attribute picks its own flask, three and
    // four attributes have one flask each, and five fall through to the error picture.
    const char* grounds[] = {"lektvar2", "lektvar3", "lektvar4", "lektvar8", "lektvar5", "lektvar_error"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Ground(potions[i]), std::string("potions\\g_") + grounds[i]);
}

TEST_F(ItemGrades, PictureNameLimits)
{
    const ItemRecord helmet = With(helmet_, {});
    const std::string name = "armours\\i_helmet_v1_k1";
    // The size must include the terminating zero: the name has 22 characters, so 23 fits and 22 is
    // refused instead of giving a shortened path.
    const int fits = static_cast<int>(name.size()) + 1;
    EXPECT_EQ(Picture(helmet, false, fits), name);
    EXPECT_EQ(Picture(helmet, false, fits - 1), "<false>");
    EXPECT_EQ(Ground(helmet, 20), "armours\\g_helmet_k1");
    EXPECT_EQ(Ground(helmet, 19), "<false>");
    // Type -1 is not in the table, so no name can be built.
    EXPECT_EQ(Picture(MakeItem(-1), false), "<false>");

    // Every kind of picture name respects the buffer.
    const ItemRecord potion = With(flask_, {{245, 1}});
    EXPECT_EQ(Picture(potion, false, 25), "potions\\i_ItemPot_Hea_k1");
    EXPECT_EQ(Picture(potion, false, 24), "<false>");
    EXPECT_EQ(Picture(With(arrows_, {}), false, 16), "weapons\\i_sipy1");
    EXPECT_EQ(Picture(With(arrows_, {}), false, 15), "<false>");
    EXPECT_EQ(Ground(With(scroll_, {}), 28), "various\\g_SvitekSKouzlem_k1");
    EXPECT_EQ(Ground(With(scroll_, {}), 27), "<false>");
    EXPECT_EQ(Picture(potion, false, 0), "<false>");

    char path[64];
    // Works from a type index without an item record, and gives the same name as a plain helmet.
    // Index 99 lies past the ten types and is refused.
    ASSERT_TRUE(db.GetTypeGroundPictureName(helmet_, path, sizeof(path)));
    EXPECT_STREQ(path, "armours\\g_helmet_k1");
    EXPECT_FALSE(db.GetTypeGroundPictureName(99, path, sizeof(path)));
}
