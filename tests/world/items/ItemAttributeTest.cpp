// The attribute table, which attribute may go where, attribute values and
// the random attributes of new items.
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "tests/world/items/ItemTestKit.h"
#include "world/items/ItemAttributes.h"

using namespace itemkit;

namespace {

// Fixture for the attribute tests. SetUp registers one item type for each case the attribute rules
// tell apart, and the tests build records of these types with Fresh, hand them to db and read the
// slots back. Tests that depend on the player set game.playerClass or game.difficulty before
// calling db, since the values and counts drawn follow them.
class ItemAttributes : public ItemFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first, because every type below is added to the db it prepares.
        ItemFixture::SetUp();
        sword_ = AddTypeTo(db, MakeType(kItemWeapon, "sword"));
        armour_ = AddTypeTo(db, MakeType(kItemArmour, "mail"));
        helmet_ = AddTypeTo(db, MakeType(kItemHelmet, "helmet"));
        ring_ = AddTypeTo(db, MakeType(kItemRing, "ring"));
        potion_ = AddTypeTo(db, MakeType(kItemPotion, "flask"));
        // By class this relic is a ring. Only NumRelictAttribs makes it a relic, and seven is more
        // than the five attributes an item ends up with, so the cap can be tested.
        ItemType relic = MakeType(kItemRing, "relic_ring");
        relic.NumRelictAttribs = 7;
        relic_ = AddTypeTo(db, relic);
        // Differs from the plain ring by name and flag only, so a different result for it comes
        // from kTypeQuest.
        ItemType quest = MakeType(kItemRing, "quest_ring");
        quest.flags = kTypeQuest;
        quest_ = AddTypeTo(db, quest);
    }
    // A fresh item of the type as creation leaves it before attributes.
    ItemRecord Fresh(int type, int maximum = 100) { return MakeItem(type, maximum, maximum); }

    // Type numbers returned by AddTypeTo. They hold nothing usable until SetUp has run.
    int sword_, armour_, helmet_, ring_, potion_, relic_, quest_;
};

// Whether a value fits the attribute's value rule for a player of the class.
bool ValueFits(int id, int value, int playerClass)
{
    const ItemAttributeInfo& info = GetItemAttributeInfo(id);
    FakeSkills skills;
    // Skills are stored less 70, so skill 77 is kept as 7 and skill 102 as 32, which both fit a
    // six-bit field. Class 3 in the skill table means open to every class.
    auto classSkill = [&](int v) {
        const int c = skills.GetSkillClass(v + 70);
        return v + 70 >= 77 && v + 70 <= 102 && (c == 3 || c == playerClass);
    };
    auto school = [](int v) { return v >= 0 && v <= 6; };
    // Checks n six-bit numbers packed from the lowest bits up. Skills 77 and 80 are stored as 7
    // and 10, packed as 7 + 10 * 64 = 647. Reading back gives 647 & 0x3F = 7, then 647 >> 6 = 10.
    auto fields = [&](int n, auto fits) {
        std::set<int> seen;
        for (int k = 0; k < n; ++k) {
            const int v = (value >> (6 * k)) & 0x3F;
            // insert reports false in second when the number is already there, so a repeated skill
            // or school fails as well as one out of range.
            if (!fits(v) || !seen.insert(v).second)
                return false;
        }
        // Bits above the last field must be clear, otherwise a value with one field too many would
        // pass.
        return (value >> (6 * n)) == 0;
    };
    switch (info.value) {
    case AttributeValue::None: return value == 0;
    case AttributeValue::Range: return value >= info.low && value <= info.high;
    // Two separate numbers, one in the low and one in the high 16 bits, each held to the same
    // range.
    case AttributeValue::Twice:
        return (value & 0xFFFF) >= info.low && (value & 0xFFFF) <= info.high && (value >> 16) >= info.low &&
               (value >> 16) <= info.high;
    case AttributeValue::OneSkill: return classSkill(value);
    case AttributeValue::TwoSkills: return fields(2, classSkill);
    case AttributeValue::ThreeSkills: return fields(3, classSkill);
    case AttributeValue::OneSchool: return school(value);
    case AttributeValue::TwoSchools: return fields(2, school);
    case AttributeValue::ThreeSchools: return fields(3, school);
    // The low half selects one of five attributes, 0 to 4, and the high half is the amount.
    // 0x00140002 is attribute 2 with amount 20.
    case AttributeValue::BaseAttribute:
        return (value & 0xFFFF) <= 4 && (value >> 16) >= 16 && (value >> 16) <= 24;
    }
    // Reached only by a value rule without a case above. Such a rule counts as not fitting, so a
    // new one has to be added here before its ids can pass.
    return false;
}

} // namespace

TEST(ItemAttributeTable, FamilyTotalsAndCategories)
{
    // The totals are constants, compared here with a fresh computation. A change to the weights
    // that forgets the constant fails on these lines.
    EXPECT_EQ(ComputeFamilyWeightTotal(AttributeFamily::Magic), kMagicWeightTotal);
    EXPECT_EQ(ComputeFamilyWeightTotal(AttributeFamily::Greater), kGreaterWeightTotal);
    EXPECT_EQ(ComputeFamilyWeightTotal(AttributeFamily::Relic), kRelicWeightTotal);
    struct Case {
        int id;
        int category;
        const char* name;
    };
    // The category holds the class rule in its low three bits, with kCategoryPrefix added for
    // prefixes. Id 205 shows that an id can have a name and still have no category, so a name does
    // not prove that an id is generated.
    const Case cases[] = {
        {0, 7, "OfStr"},          {24, 7 | kCategoryPrefix, "AElven"}, {27, 2 | kCategoryPrefix, "DElven"},
        {29, 1 | kCategoryPrefix, "Soldier"}, {49, 4, "OfChance"},     {10, -1, nullptr},
        {60, -1, nullptr},        {92, -1, nullptr},                  {148, 7, "AOfWill"},
        {205, -1, "RStamRegen"},  {209, 4, "RAbilMagicAll"},           {210, -1, nullptr},
        {253, -1, nullptr},       {240, -1, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ItemDatabase::GetAttributeCategory(c.id), c.category) << c.id;
        // A std::string must not be built from a null pointer, so a missing name is turned into
        // "-" on both sides before comparing.
        const char* name = FindItemAttributeName(c.id);
        EXPECT_EQ(std::string(name ? name : "-"), std::string(c.name ? c.name : "-")) << c.id;
    }
    EXPECT_STREQ(GetIngredientName(kIngredientHea), "Hea");
    EXPECT_STREQ(GetIngredientName(kIngredientCle), "Cle");
    EXPECT_EQ(GetIngredientName(249), nullptr);
}

TEST(ItemAttributeNumbers, FavourLowValues)
{
    // Seeding, drawing once and seeding again reveals the next number in advance. If either call
    // with an empty range used up a number, the GameRand below would return a later one.
    GameSRand(99);
    const int next = GameRand();
    GameSRand(99);
    EXPECT_EQ(ItemDatabase::RandomAttribNumber(5, 5), 5);
    // With the bounds reversed the low bound comes back, here 7.
    EXPECT_EQ(ItemDatabase::RandomAttribNumber(7, 3), 7);
    EXPECT_EQ(GameRand(), next) << "an empty range draws nothing";

    GameSRand(7);
    // Indexed by the value itself, so entry 0 stays unused.
    std::array<int, 6> counts{};
    constexpr int kDraws = 30000;
    for (int i = 0; i < kDraws; ++i) {
        const int v = ItemDatabase::RandomAttribNumber(1, 5);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 5);
        ++counts[v];
    }
    // Value v has weight 6 - v, so the weights 5, 4, 3, 2, 1 add up to 15. Of 30000 draws about
    // 10000 should be 1 and 2000 should be 5, each within 300.
    for (int v = 1; v <= 5; ++v)
        EXPECT_NEAR(counts[v], kDraws * (6 - v) / 15.0, kDraws * 0.01) << v;
    // Covers bounds that start at zero, lie below zero or span 51 values. Only the limits are
    // checked here, not the distribution.
    for (auto [low, high] : {std::pair{200, 250}, {151, 200}, {0, 1}, {-10, 10}})
        for (int i = 0; i < 2000; ++i) {
            const int v = ItemDatabase::RandomAttribNumber(low, high);
            ASSERT_TRUE(v >= low && v <= high) << low << ".." << high << ": " << v;
        }
}

TEST_F(ItemAttributes, ClassRules)
{
    struct Case {
        const char* what;
        int type;
        int id;
        bool accepted;
    };
    const Case cases[] = {
        {"ring takes any", ring_, 0, true},
        {"ring refuses body armour only", ring_, 27, false},
        {"ring refuses weapons only", ring_, 29, false},
        {"ring takes not-weapon not-armour", ring_, 49, true},
        {"ring refuses durability", ring_, kAttrOfDurability, false},
        {"ring refuses great durability", ring_, kAttrGreaterDurability, false},
        {"ring refuses indestructible", ring_, kAttrIndestructible, false},
        {"sword takes weapons only", sword_, 29, true},
        {"sword refuses body armour", sword_, 27, false},
        {"sword refuses not-weapon", sword_, 49, false},
        {"sword takes durability", sword_, kAttrOfDurability, true},
        {"mail takes body armour", armour_, 27, true},
        {"mail refuses not-armour", armour_, 49, false},
        {"helmet takes not-armour", helmet_, 49, true},
        {"helmet refuses body armour", helmet_, 27, false},
        {"potion takes nothing", potion_, 0, false},
        {"never-generated id", ring_, 10, false},
        {"id past the table", ring_, 240, false},
    };
    for (const Case& c : cases) {
        // Rings are made with maximum 0 and the others with 100. The sword therefore has
        // durability to raise, which its durability row needs.
        ItemRecord item = Fresh(c.type, c.type == ring_ ? 0 : 100);
        // Starting from a quality other than 0 makes the clearing visible: an accepted attribute
        // brings it to 0, while a refused one must leave the 2 untouched.
        item.SetQuality(2);
        EXPECT_EQ(db.TryAddAttribute(item, 0, c.id), c.accepted) << c.what;
        EXPECT_EQ(item.attributes[0].id, c.accepted ? c.id : kAttributeEnd) << c.what;
        EXPECT_EQ(item.Quality(), c.accepted ? 0 : 2) << c.what << ": an attribute clears the quality";
    }
    // The same type and id as the accepted row above. Only the maximum of 0 makes the difference.
    ItemRecord wornOut = Fresh(sword_, 0);
    EXPECT_FALSE(db.TryAddAttribute(wornOut, 0, kAttrOfDurability)) << "no durability to raise";
}

// An ordinary item holds at most one prefix and one suffix. Slots are filled in order on the same
// record, so each refusal depends on what the earlier calls stored.
TEST_F(ItemAttributes, PrefixAndSuffixPairing)
{
    ItemRecord sword = Fresh(sword_);
    ASSERT_TRUE(db.TryAddAttribute(sword, 0, 29)); // "Soldier", a prefix
    EXPECT_FALSE(db.TryAddAttribute(sword, 1, 30)) << "a second prefix";
    EXPECT_FALSE(db.TryAddAttribute(sword, 1, 29)) << "the same id";
    ASSERT_TRUE(db.TryAddAttribute(sword, 1, 32)); // "OfFire", a suffix
    EXPECT_FALSE(db.TryAddAttribute(sword, 2, 40)) << "a second suffix";

    ItemRecord ring = Fresh(ring_, 0);
    // Attribute 0 fits a ring in slot 0, so the refusal here is due to the slot. kAttributeEnd
    // closes the list, and anything stored behind it would be lost to readers.
    EXPECT_FALSE(db.TryAddAttribute(ring, 1, 0)) << "after an empty slot";

    // Relics may hold any number of suffixes, but each id once.
    ItemRecord relic = Fresh(relic_, 0);
    ASSERT_TRUE(db.TryAddAttribute(relic, 0, 160));
    ASSERT_TRUE(db.TryAddAttribute(relic, 1, 166));
    EXPECT_FALSE(db.TryAddAttribute(relic, 2, 160));
}

TEST_F(ItemAttributes, EveryGeneratedIdGetsAValueOfItsRule)
{
    // Skill values depend on the player's class, so the whole id range is run once for each of the
    // three classes.
    for (int playerClass = 0; playerClass < 3; ++playerClass) {
        game.playerClass = playerClass;
        for (int id = 0; id <= kRelicLast; ++id) {
            const int category = ItemDatabase::GetAttributeCategory(id);
            if (category == kCategoryNever)
                continue;
            const int rule = category & 7;
            // Picks a type that can carry the id. Weapon and body armour rules need their own
            // class, and the helmet serves for all the others.
            const int type = rule == kRuleWeapons ? sword_ : (rule == kRuleBodyArmour ? armour_ : helmet_);
            // Values are random, so one draw proves little. Each id gets twenty on fresh items, as
            // a used item would refuse the same id.
            for (int draw = 0; draw < 20; ++draw) {
                ItemRecord item = Fresh(type);
                ASSERT_TRUE(db.TryAddAttribute(item, 0, id)) << id;
                EXPECT_TRUE(ValueFits(id, item.attributes[0].value, playerClass))
                    << "id " << id << " value " << item.attributes[0].value << " class " << playerClass;
            }
        }
    }
}

TEST_F(ItemAttributes, SkillsOfThePlayersClass)
{
    // Class 1 owns skills 77 to 80 and 88 to 94, and 102 is open to all. That makes 4 + 7 + 1 =
    // 12, the number expected in seen.
    game.playerClass = 1;
    std::set<int> seen;
    for (int i = 0; i < 300; ++i) {
        ItemRecord ring = Fresh(ring_, 0);
        ASSERT_TRUE(db.TryAddAttribute(ring, 0, 57));
        const int v = ring.attributes[0].value;
        // Attribute 57 packs two skills of six bits each, stored less 70. The second starts at bit
        // 6.
        const int first = (v & 0x3F) + 70, second = ((v >> 6) & 0x3F) + 70;
        EXPECT_NE(first, second);
        for (int skill : {first, second}) {
            EXPECT_TRUE((skill >= 77 && skill <= 80) || skill == 102 || (skill >= 88 && skill <= 94)) << skill;
            seen.insert(skill);
        }
    }
    EXPECT_EQ(seen.size(), 12u) << "every skill of the class or of all classes turns up";

    // A table that opens no skill of the range to the class ends the draws.
    class Closed : public FakeSkills {
        int GetSkillClass(int) override { return 9; }
    } closed;
    // GetLinks is copied and only the skill table replaced, so the other links stay as the fixture
    // set them.
    ItemLinks closedLinks = db.GetLinks();
    closedLinks.skills = &closed;
    db.SetLinks(closedLinks);
    // With no skill open, the pick falls back to the low end of the range instead of drawing for
    // ever.
    EXPECT_EQ(db.PickClassSkill(77, 102), 77);
    ItemRecord ring = Fresh(ring_, 0);
    // Only success is checked. The value cannot meet the class rule here, but adding the attribute
    // must still come to an end.
    ASSERT_TRUE(db.TryAddAttribute(ring, 0, 133));

    // Without the skill table every skill of the range is open.
    ItemLinks links = db.GetLinks();
    links.skills = nullptr;
    db.SetLinks(links);
    seen.clear();
    for (int i = 0; i < 500; ++i)
        seen.insert(db.PickClassSkill(77, 102));
    // 77 to 102 inclusive is 26 skills, and every one must have turned up.
    EXPECT_EQ(seen.size(), 26u);
}

TEST_F(ItemAttributes, SecondAttributeShareFollowsDifficulty)
{
    // Each difficulty step adds 0.10 to the chance of a second attribute. The tolerance of 0.03
    // keeps the three accepted ranges apart: 0.20 to 0.26, 0.30 to 0.36 and 0.40 to 0.46.
    for (auto [difficulty, share] : {std::pair{0, 0.23}, {1, 0.33}, {2, 0.43}}) {
        game.difficulty = difficulty;
        // Reseeding inside the loop starts each difficulty from the same sequence, so its result
        // does not depend on the draws of the one before.
        GameSRand(2024);
        constexpr int kItems = 3000;
        int two = 0;
        for (int i = 0; i < kItems; ++i) {
            ItemRecord ring = Fresh(ring_, 0);
            ASSERT_TRUE(db.AddRandomAttributes(ring, kRandomMagicAttributes, false, false));
            const int n = ring.AttributeCount();
            ASSERT_GE(n, 1);
            ASSERT_LE(n, 2);
            two += n == 2;
            for (int slot = 0; slot < n; ++slot) {
                const int id = ring.attributes[slot].id;
                EXPECT_TRUE(IsMagicAttribute(id)) << id;
                // The random choice must obey the same class rules as TryAddAttribute, so no ring
                // may come out with a weapon, body armour or durability attribute.
                const int rule = ItemDatabase::GetAttributeCategory(id) & 7;
                EXPECT_TRUE(rule != kRuleWeapons && rule != kRuleBodyArmour) << id;
                EXPECT_TRUE(id != kAttrOfDurability) << id;
            }
            EXPECT_FALSE(ring.IsCursed());
        }
        EXPECT_NEAR(two / double(kItems), share, 0.03) << "difficulty " << difficulty;
    }
}

TEST_F(ItemAttributes, RandomAttributesByKindAndType)
{
    ItemRecord sword = Fresh(sword_);
    // A count of 3 is far from full, so the check after the call shows that passing true as the
    // last argument refilled the durability.
    sword.count = 3;
    ASSERT_TRUE(db.AddRandomAttributes(sword, kRandomGreaterAttributes, false, true));
    EXPECT_TRUE(IsGreaterAttribute(sword.attributes[0].id));
    EXPECT_EQ(sword.count, static_cast<int>(db.GetMaxDurability(sword))) << "durability fixed";

    ItemRecord other = Fresh(helmet_);
    // The list is filled beforehand, otherwise an emptied list could not be told from one left
    // alone.
    SetAttributes(other, {{0, 3}});
    ASSERT_TRUE(db.AddRandomAttributes(other, 9, false, false));
    EXPECT_EQ(other.attributes[0].id, kAttributeEnd) << "an unknown kind only empties the list";

    ItemRecord quest = Fresh(quest_, 0);
    SetAttributes(quest, {{0, 3}});
    // A quest item reports success although it gets nothing, and its old list is cleared. Relics
    // and potions below report failure instead, so the result alone does not tell whether an
    // attribute was added.
    EXPECT_TRUE(db.AddRandomAttributes(quest, kRandomMagicAttributes, false, false));
    EXPECT_EQ(quest.AttributeCount(), 0);

    ItemRecord relic = Fresh(relic_, 0);
    SetAttributes(relic, {{160, 12}});
    EXPECT_FALSE(db.AddRandomAttributes(relic, kRandomMagicAttributes, false, false));
    EXPECT_EQ(relic.attributes[0].id, 160) << "relics are left alone";
    ItemRecord potion = Fresh(potion_, 0);
    EXPECT_FALSE(db.AddRandomAttributes(potion, kRandomMagicAttributes, false, false));
}

TEST_F(ItemAttributes, TypeAttributes)
{
    // A relic type with seven relic attributes gets five, all different.
    for (int i = 0; i < 50; ++i) {
        // The type asks for seven attributes and the loop below visits every slot of the record.
        // No slot may hold the end mark, and five different ids mean that no draw was repeated.
        ItemRecord relic = Fresh(relic_, 0);
        ASSERT_TRUE(db.AddTypeAttributes(relic, false));
        std::set<int> ids;
        for (const ItemAttribute& a : relic.attributes) {
            EXPECT_TRUE(IsRelicAttribute(a.id)) << int(a.id);
            ids.insert(a.id);
        }
        EXPECT_EQ(ids.size(), 5u);
    }
    // The daemon relic starts with its slayer attribute.
    ItemType daemon = MakeType(kItemWeapon, "Relikvie_TARROWMIRE");
    // The slayer attribute counts towards the two: slot 0 is fixed, slot 1 is drawn and slot 2
    // ends the list.
    daemon.NumRelictAttribs = 2;
    const int daemonType = AddTypeTo(db, daemon);
    ItemRecord relic = Fresh(daemonType);
    ASSERT_TRUE(db.AddTypeAttributes(relic, false));
    EXPECT_EQ(relic.attributes[0].id, kAttrRelicDaemonSlayer);
    EXPECT_TRUE(IsRelicAttribute(relic.attributes[1].id));
    EXPECT_EQ(relic.attributes[2].id, kAttributeEnd);

    // A relic of a class without attributes cannot get them.
    ItemType book = MakeType(kItemBookMagic, "relic_book");
    book.NumRelictAttribs = 1;
    ItemRecord bookItem = Fresh(AddTypeTo(db, book), 0);
    EXPECT_FALSE(db.AddTypeAttributes(bookItem, false));

    // Rings get magic or greater attributes, swords and potions nothing.
    int magic = 0, greater = 0;
    for (int i = 0; i < 300; ++i) {
        ItemRecord ring = Fresh(ring_, 0);
        ASSERT_TRUE(db.AddTypeAttributes(ring, false));
        magic += IsMagicAttribute(ring.attributes[0].id);
        greater += IsGreaterAttribute(ring.attributes[0].id);
    }
    // The sum shows that no ring stayed without an attribute. About 200 of the 300 should be
    // magic, within 24.
    EXPECT_EQ(magic + greater, 300);
    EXPECT_NEAR(magic / 300.0, 2 / 3.0, 0.08);
    ItemRecord sword = Fresh(sword_);
    // Success with an empty list: a plain sword type simply has no attributes of its own, unlike
    // the book above, which fails.
    EXPECT_TRUE(db.AddTypeAttributes(sword, false));
    EXPECT_EQ(sword.AttributeCount(), 0);
}
