// The item-type file, the description file and the type table.
#include <gtest/gtest.h>

#include <string>

#include "tests/scene/KitLog.h"
#include "tests/world/items/ItemTestKit.h"
#include "tools/kit/world/ItemTableWriter.h"

using namespace itemkit;

namespace {

// The tests write tag files into the fixture's folder, load them through db and compare the
// resulting types or descriptions with what was written. The two loaders treat broken input
// differently: a failed type load leaves the table empty, while a failed description load keeps
// the complete entries before the break. Other tests save a table and read it back, or change the
// table directly and check indexes, lookups and totals. Types are addressed by index, so the order
// in which a test adds them decides what its later checks refer to.
class ItemFiles : public ItemFixture {
protected:
    // Uses EXPECT because gtest's ASSERT macros need a function returning void. A failed save is
    // therefore reported, but the path still comes back and the caller goes on. Calls that keep
    // the default name share one path, so load a file before writing the next.
    std::string Write(const TagTableWriter& table, const char* name = "main.itm")
    {
        const std::string path = folder / name;
        EXPECT_TRUE(table.Save(path));
        return path;
    }
    std::string Write(ItemTableWriter& table) { return Write(table.Table()); }
};

// Gives fields values that differ from one another where possible, so that a loader mixing up two
// of them is noticed. Both the load test and the save test rely on these numbers.
ItemType SampleWeapon()
{
    ItemType sword = MakeType(kItemWeapon, "Sword_Long", 120);
    sword.width = 1;
    sword.height = 4;
    sword.DifOfIdent = 12;
    sword.DifOfRepair = 7;
    // A quarter is exact in binary, so it survives being written as 0.250000 and still compares
    // equal after loading.
    sword.DifOfSteal = 0.25f;
    sword.Percievability = 30;
    sword.price = 250;
    sword.flags = 0x100 | kTypeNotRandom;
    sword.NumPics = 3;
    // The order is id, accuracy, RZA, HitMin, HitMax, ReqLevel, TwoHandedness. Reordering the
    // struct's members would silently change what these numbers mean.
    sword.weapon = {9, 70, 1.5f, 4, 11, 2, 1};
    return sword;
}

} // namespace

TEST_F(ItemFiles, LoadsEveryFieldAndTypeData)
{
    // The order of adding fixes the indexes checked below: sword 0, shield 1, seal 2, key 3, book
    // 4, relic 5. The hand-written items follow as 6, 7 and 8.
    ItemTableWriter w;
    ItemType shield = MakeType(kItemShield, "buckler", 50);
    shield.armour = {7, 3, 2, 0.75f};
    ItemType seal = MakeType(kItemSeal, "seal", 4);
    seal.seal = {2, 300};
    ItemType key = MakeType(kItemKey, "key");
    key.key = {17, 3};
    ItemType book = MakeType(kItemBookMagic, "book");
    book.book.MagicType = 5;
    ItemType relic = MakeType(kItemRing, "relic");
    relic.NumRelictAttribs = 3;
    relic.ScriptDestroy = u"Say(\"gone\")";
    w.Add(SampleWeapon()).Add(shield).Add(seal).Add(key).Add(book).Add(relic);
    // Fields the loader ignores, and children it does not know.
    w.Table().Open(u"item", {{u"type", u"2"}}).Element(u"name", {}, u"bow").Element(u"unknown", {}, u"x");
    // HitMax comes after the range fields, so reading 9 for it shows that ignored elements do not
    // end the parsing of the type data. The first Close ends typedata, the second ends the item.
    w.Table().Open(u"typedata").Element(u"id", {}, u"40").Element(u"range1", {}, u"300");
    w.Table().Element(u"range2", {}, u"600").Element(u"HitMax", {}, u"9").Close().Close();
    // Here typedata comes before MaxDurability. Reading 5000 afterwards shows that the loader
    // returns to the item's own fields once typedata is closed.
    w.Table().Open(u"item", {{u"type", u"13"}}).Open(u"typedata").Element(u"NumPictures", {}, u"3").Close();
    w.Table().Element(u"MaxDurability", {}, u"5000").Close();
    // No type attribute: an armour with the default size.
    w.Table().Open(u"item").Element(u"name", {}, u"plain").Close();
    ASSERT_TRUE(db.Load(Write(w).c_str()));
    ASSERT_EQ(db.GetTypeCount(), 9);

    const ItemType& sword = *db.GetType(0);
    EXPECT_STREQ(sword.name, "Sword_Long");
    EXPECT_STREQ(sword.picture1, "i_Sword_Long");
    EXPECT_STREQ(sword.picture2, "g_Sword_Long");
    EXPECT_EQ(sword.height, 4);
    EXPECT_EQ(sword.MaxDurability, 120);
    EXPECT_EQ(sword.DifOfIdent, 12);
    EXPECT_EQ(sword.DifOfRepair, 7);
    EXPECT_FLOAT_EQ(sword.DifOfSteal, 0.25f);
    EXPECT_EQ(sword.Percievability, 30);
    EXPECT_EQ(sword.price, 250);
    // The unnamed bit 0x100 must survive beside kTypeNotRandom, which is 2: 0x100 | 2 = 0x102.
    EXPECT_EQ(sword.flags, 0x102);
    EXPECT_EQ(sword.NumPics, 3);
    EXPECT_EQ(sword.weapon.id, 9);
    EXPECT_EQ(sword.weapon.accuracy, 70);
    EXPECT_FLOAT_EQ(sword.weapon.RZA, 1.5f);
    EXPECT_EQ(sword.weapon.HitMin, 4);
    EXPECT_EQ(sword.weapon.HitMax, 11);
    EXPECT_EQ(sword.weapon.ReqLevel, 2);
    EXPECT_EQ(sword.weapon.TwoHandedness, 1);
    EXPECT_EQ(db.GetType(1)->armour.quality, 7);
    EXPECT_FLOAT_EQ(db.GetType(1)->armour.RZO, 0.75f);
    EXPECT_EQ(db.GetType(2)->seal.RestTime, 300);
    EXPECT_EQ(db.GetType(3)->key.value, 17);
    EXPECT_EQ(db.GetType(3)->key.MaxUses, 3);
    EXPECT_EQ(db.GetType(4)->book.MagicType, 5);
    EXPECT_EQ(db.GetType(5)->NumRelictAttribs, 3);
    EXPECT_EQ(*db.GetType(5)->ScriptDestroy, u"Say(\"gone\")");
    // An item without the script element has no value at all, which is different from an empty
    // script.
    EXPECT_FALSE(db.GetType(0)->ScriptDestroy.has_value());
    EXPECT_EQ(db.GetType(6)->weapon.id, 40);
    EXPECT_EQ(db.GetType(6)->weapon.HitMax, 9);
    EXPECT_EQ(db.GetType(7)->MaxDurability, 5000);
    EXPECT_EQ(db.GetType(8)->itemClass, kItemArmour);
    EXPECT_EQ(db.GetType(8)->width, 1);
    EXPECT_EQ(db.GetType(8)->height, 1);
}

TEST_F(ItemFiles, BadFilesLoadNothing)
{
    struct Case {
        const char* what;
        std::u16string text;
    };
    // A well-formed item. Cases that place it after a correct version and before the broken part
    // show that a type already read is dropped again when the load fails.
    const std::u16string item = u"<item type=\"2\"><name>a</name></item>";
    const Case cases[] = {
        {"no version first", item + u"<version>2</version>"},
        {"version 1", u"<version>1</version>" + item},
        {"version 3", u"<version>3</version>" + item},
        {"version without number", u"<version>two</version>" + item},
        {"other top-level element", u"<version>2</version>" + item + u"<thing></thing>"},
        {"missing closing tag", u"<version>2</version>" + item + u"<item type=\"1\"><name>b</name>"},
        {"unquoted attribute", u"<version>2</version><item type=2><name>b</name></item>"},
        {"class above the table", u"<version>2</version>" + item + u"<item type=\"17\"><name>b</name></item>"},
        {"negative class", u"<version>2</version><item type=\"-1\"></item>"},
        {"empty file", u""},
    };
    for (const Case& c : cases) {
        TagTableWriter w;
        // Raw takes the text as it stands, which the malformed cases need.
        w.Raw(c.text);
        EXPECT_FALSE(db.Load(Write(w).c_str())) << c.what;
        EXPECT_EQ(db.GetTypeCount(), 0) << c.what;
    }
    EXPECT_FALSE(db.Load((folder / "absent.itm").c_str()));
}

TEST_F(ItemFiles, ClassOutsideTheTableIsNamedInTheLog)
{
    scenekit::LogCapture log;
    TagTableWriter w;
    // The first item is good and the second is not, so the message must say item 2: the log counts
    // items from one.
    w.Raw(u"<version>2</version><item type=\"2\"></item><item type=\"40\"></item>");
    EXPECT_FALSE(db.Load(Write(w).c_str()));
    EXPECT_TRUE(log.Contains("item 2 of")) << log.Text();
    EXPECT_TRUE(log.Contains("unknown class 40")) << log.Text();
}

TEST_F(ItemFiles, NameLengthLimits)
{
    // The longest texts that fit are 49 characters for a name and 39 for a picture. With extra = 1
    // they become 50 and 40, and the load must fail rather than shorten them.
    const std::u16string name49(49, u'n');
    const std::u16string picture39(39, u'p');
    for (int extra = 0; extra <= 1; ++extra) {
        const bool fits = extra == 0;
        TagTableWriter name;
        name.Raw(u"<version>2</version><item type=\"0\"><name>ok</name></item>");
        name.Raw(u"<item type=\"0\"><name>" + name49 + std::u16string(extra, u'n') + u"</name></item>");
        EXPECT_EQ(db.Load(Write(name).c_str()), fits);
        // The long name is in the second item, so a count of 0 instead of 1 shows that the good
        // first item goes too.
        EXPECT_EQ(db.GetTypeCount(), fits ? 2 : 0);
        for (const char16_t* field : {u"picture1", u"picture2"}) {
            TagTableWriter picture;
            picture.Raw(u"<version>2</version><item type=\"0\">");
            picture.Element(field, {}, picture39 + std::u16string(extra, u'p')).Raw(u"</item>");
            EXPECT_EQ(db.Load(Write(picture).c_str()), fits);
            EXPECT_EQ(db.GetTypeCount(), fits ? 1 : 0);
            if (fits) {
                // Each pass fills just one of the two picture fields. Joining both gives the 39
                // letters whichever was set, and also proves that the other stayed empty.
                EXPECT_EQ(std::string(db.GetType(0)->picture1) + db.GetType(0)->picture2, std::string(39, 'p'));
            }
        }
    }
}

TEST_F(ItemFiles, SaveThenLoadGivesTheSameTable)
{
    ItemType tricky = MakeType(kItemValuable, "it's <odd> \"one\" \\");
    // Quotes, a comment sign, a carriage return, something like a tag, a backslash and trailing
    // spaces would each be damaged by a writer that escapes too little or a reader that trims.
    tricky.ScriptDestroy = u"'quoted start\n#not a comment\r\n<tag> \\ \"x\"  ";
    ItemType emptyScript = MakeType(kItemPotion, "flask");
    // A script that is present but empty must come back as present. The comparison of the
    // optionals below tells it from an absent one.
    emptyScript.ScriptDestroy = u"";
    emptyScript.potion.type = 2;
    ItemType armour = MakeType(kItemGloves, "gloves");
    armour.armour = {4, 1, 3, -2.5f};
    for (const ItemType& type : {SampleWeapon(), tricky, emptyScript, armour, MakeType(kItemKey, "key")})
        AddTypeTo(db, type);
    const std::string path = folder / "saved.itm";
    ASSERT_TRUE(db.Save(path.c_str()));

    ItemDatabase loaded;
    ASSERT_TRUE(loaded.Load(path.c_str()));
    ASSERT_EQ(loaded.GetTypeCount(), db.GetTypeCount());
    for (int i = 0; i < db.GetTypeCount(); ++i) {
        const ItemType& a = *db.GetType(i);
        const ItemType& b = *loaded.GetType(i);
        EXPECT_EQ(a.itemClass, b.itemClass) << i;
        EXPECT_STREQ(a.name, b.name) << i;
        EXPECT_STREQ(a.picture1, b.picture1) << i;
        EXPECT_EQ(a.MaxDurability, b.MaxDurability) << i;
        EXPECT_EQ(a.flags, b.flags) << i;
        EXPECT_EQ(a.NumPics, b.NumPics) << i;
        EXPECT_EQ(a.DifOfSteal, b.DifOfSteal) << i;
        EXPECT_EQ(a.ScriptDestroy, b.ScriptDestroy) << i;
        // Compares just the first byte of the class-specific data. The three checks after the loop
        // sample later members of it.
        EXPECT_EQ(a.FirstTypeDataByte(), b.FirstTypeDataByte()) << i;
    }
    EXPECT_EQ(loaded.GetType(0)->weapon.HitMax, 11);
    EXPECT_EQ(loaded.GetType(3)->armour.RZO, -2.5f);
    EXPECT_EQ(loaded.GetType(4)->key.MaxUses, 1);

    // The file is the game's layout: byte-order mark, version, blank line, item.
    const std::vector<uint8_t> bytes = testkit::ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
    std::string ascii;
    // Skips the two mark bytes and keeps the low byte of each little-endian UTF-16 unit. That is
    // enough for the plain ASCII parts searched for below.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        ascii += static_cast<char>(bytes[i]);
    // rfind with position 0 can match at the very start and nowhere else, so this is a prefix
    // test.
    EXPECT_EQ(ascii.rfind("<version>2</version>\n\n<item type=\"2\">\n  <name>Sword_Long</name>\n", 0), 0u) << ascii;
    EXPECT_NE(ascii.find("  <DifOfSteal>0.250000</DifOfSteal>\n"), std::string::npos);
    EXPECT_NE(ascii.find("  <typedata>\n    <id>9</id>\n"), std::string::npos);
    EXPECT_FALSE(db.Save((folder / "no/such/folder/x.itm").c_str()));

    // The kit's writer writes the same file.
    ItemTableWriter kit;
    for (int i = 0; i < db.GetTypeCount(); ++i)
        kit.Add(*db.GetType(i));
    // Whole files are compared byte by byte, so a change to the layout in either writer has to be
    // made in both.
    EXPECT_EQ(kit.Bytes(), bytes);
}

TEST_F(ItemFiles, TypeTableOperations)
{
    // Class 17 is the first number past the table and -1 lies below it; both are refused and add
    // no type, so the key below gets index 0.
    EXPECT_FALSE(db.AddType(17));
    EXPECT_FALSE(db.AddType(-1));
    ASSERT_TRUE(db.AddType(kItemKey));
    EXPECT_EQ(db.GetType(0)->key.value, 2);
    EXPECT_EQ(db.GetType(0)->key.MaxUses, 1);
    EXPECT_EQ(db.GetType(0)->NumPics, 1);
    EXPECT_EQ(db.GetType(0)->MaxDurability, 1);
    AddTypeTo(db, MakeType(kItemArrows, "Arrows_Bone"));
    AddTypeTo(db, MakeType(kItemArrows, "arrows_iron"));
    // Lookup ignores case but needs the whole name: "arrows" finds nothing although two names
    // begin with it.
    EXPECT_EQ(db.FindType("ARROWS_IRON"), 2);
    EXPECT_EQ(db.FindType("arrows"), -1);
    EXPECT_EQ(db.FindArrowsType(), 1);
    // Removing index 1 moves the later types down: arrows_iron goes from 2 to 1 and index 2
    // becomes empty. An index kept from before a removal may therefore name another type.
    ASSERT_TRUE(db.RemoveType(1));
    EXPECT_FALSE(db.RemoveType(5));
    EXPECT_EQ(db.FindType("arrows_iron"), 1);
    EXPECT_EQ(db.GetType(2), nullptr);
    // A removed type's spare does not leak into the next one.
    ASSERT_TRUE(db.AddType(kItemWeapon));
    // The new weapon takes index 2, where arrows_iron stood before the removal, and must start
    // without a name.
    EXPECT_STREQ(db.GetType(2)->name, "");
    db.Clear();
    EXPECT_EQ(db.GetTypeCount(), 0);
    EXPECT_EQ(db.FindArrowsType(), -1);
}

TEST_F(ItemFiles, RecountKeepsTotalsAndStandardPotions)
{
    ItemType hidden = MakeType(kItemWeapon, "hidden");
    hidden.flags = kTypeNotRandom;
    ItemType hiddenBasic = MakeType(kItemPotion, "hidden_flask");
    hiddenBasic.flags = kTypeNotRandom;
    ItemType mana = MakeType(kItemPotion, "mana");
    mana.potion.type = 1;
    ItemType health = MakeType(kItemPotion, "health");
    health.potion.type = 3;
    // Indexes follow this list: hidden 0, a 1, h 2, s 3, m 4, v 5, hidden_flask 6, flask 7, mana
    // 8, health 9.
    for (const ItemType& t : {hidden, MakeType(kItemWeapon, "a"), MakeType(kItemHelmet, "h"),
                              MakeType(kItemShield, "s"), MakeType(kItemMoney, "m"), MakeType(kItemValuable, "v"),
                              hiddenBasic, MakeType(kItemPotion, "flask"), mana, health})
        AddTypeTo(db, t);
    // Types flagged kTypeNotRandom are left out of the totals and class counts. Weapons give 1 of
    // 2, and potions give 3 of 4: flask, mana and health.
    EXPECT_EQ(db.GetWeaponTotal(), 1);
    EXPECT_EQ(db.GetArmourTotal(), 2);
    EXPECT_EQ(db.GetMoneyAndValuableTotal(), 2);
    EXPECT_EQ(db.GetBasicPotionTotal(), 1);
    EXPECT_EQ(db.GetClassCount(kItemWeapon), 1);
    EXPECT_EQ(db.GetClassCount(kItemPotion), 3);
    EXPECT_EQ(db.GetBasicPotionType(), 6); // the first one, even if never generated
    EXPECT_EQ(db.GetStandardPotionType(1), 8);
    // No potion of type 2 was added, so the lookup gives -1 rather than a neighbouring type.
    EXPECT_EQ(db.GetStandardPotionType(2), -1);
    EXPECT_EQ(db.GetStandardPotionType(3), 9);
    EXPECT_EQ(db.GetMagicWeightTotal(), kMagicWeightTotal);
    EXPECT_EQ(db.GetGreaterWeightTotal(), kGreaterWeightTotal);
    EXPECT_EQ(db.GetRelicWeightTotal(), kRelicWeightTotal);
}

TEST_F(ItemFiles, DescriptionsLoad)
{
    ItemDescriptionWriter w;
    w.Add(u"Sword_Long", u"long sword", u"Line one\nline two", 3);
    // An entry without a visible name keeps an empty optional, which is checked apart from its
    // empty description.
    w.Add(u"ring", std::nullopt, u"", 0);
    w.Add(u"big", u"big", u"", 300); // out of range: stays 1
    w.Table().Open(u"item").Element(u"name", {}, u"extra").Element(u"note", {}, u"ignored");
    // Group 0 is refused like 300 above, so the entry keeps the default group 1. The unknown note
    // element before it is skipped.
    w.Table().Element(u"AttribNameGroup", {}, u"0").Close();
    ASSERT_TRUE(db.LoadDescriptions(Write(w.Table(), "itdesc.txt").c_str()));
    ASSERT_EQ(db.GetDescriptionCount(), 4);
    const ItemDescription* sword = db.FindDescription("sword_long");
    ASSERT_NE(sword, nullptr);
    EXPECT_EQ(sword->description, u"Line one\nline two");
    EXPECT_EQ(*sword->visibleName, u"long sword");
    EXPECT_EQ(sword->attribNameGroup, 3);
    EXPECT_FALSE(db.FindDescription("ring")->visibleName.has_value());
    EXPECT_EQ(db.FindDescription("big")->attribNameGroup, 1);
    EXPECT_EQ(db.FindDescription("extra")->attribNameGroup, 1);
    EXPECT_EQ(db.FindDescription("absent"), nullptr);

    // A broken entry ends the load; the complete entries before it stay,
    // and a new load replaces them.
    struct Case {
        const char* what;
        std::u16string tail;
    };
    const Case cases[] = {
        {"first child not name", u"<item><desc>x</desc><name>b</name></item>"},
        {"top-level element not item", u"<entry><name>b</name></entry>"},
        {"unterminated entry", u"<item><name>b</name><desc>x</desc>"},
        {"empty item", u"<item></item>"},
    };
    for (const Case& c : cases) {
        TagTableWriter broken;
        // The good entry comes first in every case. A count of 1 each time shows that it survives
        // the broken tail and that entries from the previous load do not pile up.
        broken.Raw(u"<item><name>a</name><visName>A</visName></item>" + c.tail);
        EXPECT_FALSE(db.LoadDescriptions(Write(broken, "bad.txt").c_str())) << c.what;
        EXPECT_EQ(db.GetDescriptionCount(), 1) << c.what;
        EXPECT_EQ(*db.FindDescription("a")->visibleName, u"A") << c.what;
    }
    EXPECT_FALSE(db.LoadDescriptions((folder / "absent.txt").c_str()));
    // The last broken file left one entry, so 0 here shows that a file that cannot be opened also
    // clears the old descriptions.
    EXPECT_EQ(db.GetDescriptionCount(), 0);
}

TEST_F(ItemFiles, DemoTablesLoad)
{
    const std::string table = folder / "main.itm";
    const std::string descriptions = folder / "itdesc.txt";
    ASSERT_TRUE(TagTableWriter::WriteBytes(table, DemoItemTable()));
    ASSERT_TRUE(TagTableWriter::WriteBytes(descriptions, DemoItemDescriptions()));
    ASSERT_TRUE(db.Load(table.c_str()));
    ASSERT_TRUE(db.LoadDescriptions(descriptions.c_str()));
    const std::vector<ItemType> types = DemoItemTypes();
    ASSERT_EQ(db.GetTypeCount(), static_cast<int>(types.size()));
    // Equal counts, together with the lookup by name in the loop, pair the types with their
    // descriptions.
    EXPECT_EQ(db.GetDescriptionCount(), db.GetTypeCount());
    for (int i = 0; i < db.GetTypeCount(); ++i) {
        EXPECT_STREQ(db.GetType(i)->name, types[i].name);
        EXPECT_NE(db.FindDescription(types[i].name), nullptr) << types[i].name;
    }
    // Class counts leave out types that are never generated at random, so each class needs at
    // least one type that can be.
    for (int itemClass = 0; itemClass < kItemClassCount; ++itemClass)
        EXPECT_GT(db.GetClassCount(itemClass), 0) << itemClass;
    for (int potion = 1; potion <= 3; ++potion)
        EXPECT_GE(db.GetStandardPotionType(potion), 0);
}
