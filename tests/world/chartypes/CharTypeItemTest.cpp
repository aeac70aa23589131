// The items a character type hands out.
#include <gtest/gtest.h>

#include <set>

#include "foundation/TagReader.h"
#include "tests/world/chartypes/CharTypeKit.h"
#include "world/items/ItemAttributes.h"

using namespace chtkit;

namespace {

// Builds one-entry character types for the tests below. Each test loads such a type and asks it
// for items by position in its list, so position 0 is the entry given to TypeWith.
class CharTypeItems : public CharTypeFixture {
protected:
    // A loaded type of that name with one items entry.
    const CharType& TypeWith(const char16_t* typeName, const char16_t* itemName, int chtFlags)
    {
        // Every call rewrites and reloads the table, so the tests fetch a fresh reference after
        // each load and use none from an earlier one.
        KitCharType type = NamedType(typeName);
        type.items = {{itemName, chtFlags, {}, {}}};
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only return from a void
        // function.
        EXPECT_TRUE(LoadTypes({type}));
        return *table.GetType(0);
    }
};

} // namespace

TEST_F(CharTypeItems, AttributesByFlags)
{
    struct Case {
        int chtFlags;
        bool expectGreater;
    };
    // The two cases also differ in kChtMarkItem, so the item's mark is checked both set and clear.
    for (const Case c : {Case{kChtGreaterAttributes, true}, Case{kChtNoAttributes | kChtMarkItem, false}}) {
        const CharType& type = TypeWith(u"jeweller", u"ring", c.chtFlags);
        for (int round = 0; round < 20; ++round) {
            ItemRecord item;
            ASSERT_TRUE(type.CreateItem(item, 0, db));
            EXPECT_EQ(item.type, db.FindType("ring"));
            EXPECT_EQ(item.count, static_cast<int>(db.GetMaxDurability(item))) << "starts at its maximum";
            // The two flags are separate constants, so each test is reduced to a bool before they
            // are compared.
            EXPECT_EQ((item.flags & kItemFromCharType) != 0, (c.chtFlags & kChtMarkItem) != 0);
            const int count = item.AttributeCount();
            if (c.expectGreater) {
                EXPECT_GE(count, 1);
                EXPECT_LE(count, 2);
            }
        }
    }
}

TEST_F(CharTypeItems, BasicPotionsAreRandomEachTime)
{
    const CharType& type = TypeWith(u"herbalist", u"flask", 0);
    // Lists of ingredient ids in slot order; attribute values play no part. Equal lists collapse
    // into one element, so a size above 1 means at least two of the thirty potions differed.
    std::set<std::vector<int>> kinds;
    for (int round = 0; round < 30; ++round) {
        ItemRecord item;
        ASSERT_TRUE(type.CreateItem(item, 0, db));
        ASSERT_EQ(db.GetType(item.type)->itemClass, kItemPotion);
        std::vector<int> ingredients;
        for (int s = 0; s < item.AttributeCount(); ++s)
            ingredients.push_back(item.attributes[s].id);
        EXPECT_FALSE(ingredients.empty()) << "a potion with at least one ingredient";
        kinds.insert(ingredients);
    }
    EXPECT_GT(kinds.size(), 1u);
}

TEST_F(CharTypeItems, ElementalArrowsOfTheArcherTypes)
{
    for (const char16_t* archer : {u"Olfghard", u"VOJAK_LUK_VEDLEJSI"}) {
        // The element is expected even though the entry asks for no attributes.
        const CharType& type = TypeWith(archer, u"arrows", kChtNoAttributes);
        for (int round = 0; round < 20; ++round) {
            ItemRecord item;
            ASSERT_TRUE(type.CreateItem(item, 0, db));
            // Four consecutive ids are accepted, kArrowElementFirst up to kArrowElementFirst + 3.
            EXPECT_GE(item.attributes[0].id, kArrowElementFirst);
            EXPECT_LT(item.attributes[0].id, kArrowElementFirst + 4);
            EXPECT_EQ(item.attributes[0].value, 6);
            // The end marker directly after the first slot means the element is the sole
            // attribute.
            EXPECT_EQ(item.attributes[1].id, kAttributeEnd);
            EXPECT_EQ(item.count, static_cast<int>(db.GetMaxDurability(item)));
        }
    }
    // Other types' arrows are plain or elemental by chance.
    const CharType& type = TypeWith(u"hunter", u"arrows", kChtNoAttributes);
    int plain = 0;
    for (int round = 0; round < 40; ++round) {
        ItemRecord item;
        ASSERT_TRUE(type.CreateItem(item, 0, db));
        plain += item.AttributeCount() == 0;
    }
    // Both bounds are strict: 1 to 39 plain results pass, while 0 or 40 would mean that chance
    // played no part.
    EXPECT_GT(plain, 0);
    EXPECT_LT(plain, 40);
}

TEST_F(CharTypeItems, EntriesOutsideTheList)
{
    const CharType& type = TypeWith(u"smith", u"sword", 0);
    ItemRecord item;
    // A type set beforehand shows that a refused call empties the record instead of leaving old
    // contents in it.
    item.type = 3;
    EXPECT_FALSE(type.CreateItem(item, 1, db));
    EXPECT_TRUE(item.IsEmpty());
    EXPECT_FALSE(type.CreateItem(item, -1, db));
    EXPECT_TRUE(type.CreateItem(item, 0, db));
    EXPECT_EQ(item.type, db.FindType("sword"));
}

TEST_F(CharTypeItems, SavedItemBodyReadsBack)
{
    ItemRecord item;
    ASSERT_TRUE(db.CreateItem(item, db.FindType("sword"), 0));
    item.flags = 0x4B;
    // The negative value checks that the sign survives being written as text.
    itemkit::SetAttributes(item, {{20, 7}, {40, -2}});
    std::u16string body = u"<DefaultWeapon>\n";
    table.SaveItem(body, u"    ", item);
    body += u"</DefaultWeapon>\n";
    // Attributes are indented two spaces deeper than the indent passed in, and the end marker is
    // written out as 255 0.
    EXPECT_NE(body.find(u"    <attribs>\n      <attrib>20 7</attrib>\n      <attrib>40 -2</attrib>\n"
                        u"      <attrib>255 0</attrib>\n    </attribs>\n"),
              std::u16string::npos);

    TagTableWriter writer;
    writer.Raw(body);
    const std::string path = folder / "item.txt";
    ASSERT_TRUE(writer.Save(path));
    TagReader reader;
    ASSERT_TRUE(reader.Open(path.c_str()));
    // Steps past the opening DefaultWeapon tag, since ReadItem starts from inside the element.
    ASSERT_TRUE(reader.NextTag(nullptr));
    ASSERT_TRUE(reader.SkipTagEnd());
    ItemRecord back;
    ASSERT_TRUE(table.ReadItem(reader, back));
    EXPECT_EQ(back.type, item.type);
    EXPECT_EQ(back.flags, item.flags);
    // The 255 entry ends the list on reading and isn't counted, so two attributes come back from
    // three lines.
    ASSERT_EQ(back.AttributeCount(), 2);
    EXPECT_EQ(back.attributes[0].id, 20);
    EXPECT_EQ(back.attributes[0].value, 7);
    EXPECT_EQ(back.attributes[1].value, -2);

    std::u16string none;
    // An empty record appends nothing at all, not even an empty attribs block.
    table.SaveItem(none, u"  ", ItemRecord());
    EXPECT_TRUE(none.empty());
}
