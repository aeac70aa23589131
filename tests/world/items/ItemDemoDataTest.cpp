// The demo data set's item files and texts work together: every item the
// table can produce has a name and a description, and every attribute text
// fits the arguments it is given.
#include <gtest/gtest.h>

#include "tests/scene/KitLog.h"
#include "tests/world/items/ItemTestKit.h"
#include "tools/kit/world/ItemTableWriter.h"
#include "world/items/ItemAttributes.h"

using namespace itemkit;

namespace {
// The single test loads the demo type table and descriptions into the fixture's db, then creates
// items from the loaded types and asks for their names and descriptions. A second loop puts one
// attribute at a time on a copper ring and formats its description. Texts must be loaded before
// these lookups, and a log capture around both loops catches errors that the return values do not
// show.
class DemoItems : public ItemFixture {};
} // namespace

TEST_F(DemoItems, AreNamedAndDescribed)
{
    LocalizedTextsWriter t;
    AddDemoItemTexts(t);
    t.Add(u"CharConvert", u"aAbBcC");
    // Adds Abil_Skill70 to Abil_Skill102, both ends included. The digits are widened one by one
    // because std::to_string gives a narrow string.
    for (int skill = 70; skill <= 102; ++skill) {
        std::u16string id = u"Abil_Skill";
        for (char c : std::to_string(skill))
            id += static_cast<char16_t>(c);
        t.Add(id, u"skill");
    }
    LoadTexts(t);
    const std::string table = folder / "main.itm", descriptions = folder / "itdesc.txt";
    ASSERT_TRUE(TagTableWriter::WriteBytes(table, DemoItemTable()));
    ASSERT_TRUE(TagTableWriter::WriteBytes(descriptions, DemoItemDescriptions()));
    ASSERT_TRUE(db.Load(table.c_str()));
    ASSERT_TRUE(db.LoadDescriptions(descriptions.c_str()));

    // Capture starts after loading and lasts to the end of the test, so the final check covers
    // both loops.
    scenekit::LogCapture log;
    for (int round = 0; round < 40; ++round) {
        for (int type = 0; type < db.GetTypeCount(); ++type) {
            ItemRecord item;
            // No spells are set up in this test, so a refused scroll is accepted; a refusal for
            // another class fails the test.
            if (!db.CreateItem(item, type, kCreateStandardPotion)) {
                EXPECT_EQ(db.GetType(type)->itemClass, kItemScroll) << "only scrolls need spells";
                continue;
            }
            if (db.GetType(item.type)->itemClass == kItemPotion && item.AttributeCount() == 0)
                continue; // a bare basic potion is no potion yet
            std::u16string text;
            EXPECT_TRUE(db.GetItemName(text, &item)) << db.GetType(type)->name;
            EXPECT_TRUE(db.GetItemDescription(text, &item)) << db.GetType(type)->name;
            if (db.GetType(type)->itemClass != kItemScroll) {
                // Setting the flag on the same record checks the name in its identified state too.
                item.flags |= kItemIdentified;
                EXPECT_TRUE(db.GetItemName(text, &item)) << db.GetType(type)->name;
            }
        }
        ItemRecord item;
        // Even rounds pass true and odd rounds false, so both settings get 20 potions.
        ASSERT_TRUE(db.CreateRandomPotion(item, round % 2 == 0));
        std::u16string text;
        EXPECT_TRUE(db.GetItemName(text, &item));
    }
    // Every attribute's description format fits its arguments.
    const int ring = db.FindType("ring_copper");
    ASSERT_GE(ring, 0);
    for (int id = 0; id <= kRelicLast; ++id) {
        if (FindItemAttributeName(id) == nullptr)
            continue;
        int value = 7 | (8 << 6) | (9 << 12); // skills 77, 78 and 79
        // These ids take one plain number instead of three packed six-bit fields. Id 86 carries
        // two: 2 in the low 16 bits and 20 above them.
        if (id == 56 || id == 58 || id == 206 || id == 208)
            value = 7;
        else if (id == 86)
            value = 2 | (20 << 16);
        ItemRecord item = MakeItem(ring, 0, 0, kItemIdentified);
        SetAttributes(item, {{static_cast<uint8_t>(id), value}});
        std::u16string text;
        EXPECT_TRUE(db.GetAttributeDescription(text, item, 0)) << id;
    }
    EXPECT_EQ(log.Text().find("ERROR"), std::string::npos) << log.Text();
}
