// The projectile details and the .prj launch tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/common/TempFolder.h"
#include "tools/kit/world/ProjectileTableWriter.h"
#include "world/projectiles/ProjectileTable.h"

namespace {

// Writes small detail and launch files with the kit's writers into a temporary folder, loads them
// into a fresh table and checks the lookups, the counts and what is left after a failed load. Each
// test gets its own folder and table, and later steps of a test often build on what earlier ones
// loaded. The details are all or nothing, while launch tables add to what is there and keep what
// they read before a fault. The last test also compares saved text exactly, so a change of layout
// shows up there.
class Projectiles : public testing::Test {
protected:
    bool LoadDetails(const ProjectileDetailsWriter& writer)
    {
        const std::string path = folder / "ProjDetails.txt";
        EXPECT_TRUE(writer.Save(path));
        return table.LoadDetails(path.c_str());
    }
    // Writes the file "<name>.prj" into the folder and loads it by its path.
    bool LoadPrj(const std::string& name, const std::vector<uint8_t>& bytes, bool keep = true)
    {
        // The file gets the extension but the load gets the path without it, so this also covers
        // LoadPrj adding ".prj" itself.
        EXPECT_TRUE(TagTableWriter::WriteBytes(folder / (name + ".prj"), bytes));
        return table.LoadPrj((folder / name).c_str(), keep, false);
    }
    // The key of an entry loaded through LoadPrj: the full path without the extension.
    std::string Key(const std::string& name) const { return folder / name; }

    testkit::TempFolder folder{"tm_proj_", true};
    ProjectileTable table;
};

KitPrjMove Move(int move, int sprite, int dx, int dy) { return {move, sprite, dx, dy}; }

// The smallest useful launch file: one char element, one item, one projectile and one move. The
// char name is "ignored" because entries are keyed by the file.
std::vector<uint8_t> OneMovePrj(const char16_t* item, const char16_t* proj, KitPrjMove move)
{
    PrjFileWriter writer;
    writer.Add({u"ignored", {{item, {{proj, {move}}}}}});
    return writer.Bytes();
}

} // namespace

// The entries are written out of order on purpose. The table sorts them by name regardless of
// case, so fireball, written first, ends up at index 3 and the long name at 0.
TEST_F(Projectiles, DetailsAreFoundByNameInAnyCase)
{
    EXPECT_EQ(table.FindDetails("arrow"), -1) << "empty table";
    ProjectileDetailsWriter writer;
    writer.Add({u"fireball", 1, 650, 4000, u"Spells\\boom"});
    writer.Add({u"arrow", {}, 900, {}, {}});
    writer.Add({u"Bolt", {}, {}, 7000, {}});
    writer.Add({u"a_projectile_with_a_name_longer_than_39_characters", {}, {}, {}, {}});
    ASSERT_TRUE(LoadDetails(writer));
    ASSERT_EQ(table.GetDetailsCount(), 4);
    EXPECT_EQ(table.FindDetails("bolt"), 2);
    EXPECT_EQ(table.FindDetails("ARROW"), 1);
    EXPECT_EQ(table.FindDetails("FireBall"), 3);
    // The name searched for has exactly 39 characters, the length to which the stored name was
    // cut.
    EXPECT_EQ(table.FindDetails("a_projectile_with_a_name_longer_than_39"), 0);
    EXPECT_EQ(table.FindDetails("dart"), -1);
    EXPECT_EQ(table.FindDetails(nullptr), -1);

    const ProjectileDetails& fireball = *table.GetDetails(3);
    EXPECT_EQ(fireball.moveType, 1);
    EXPECT_EQ(fireball.speed, 650);
    EXPECT_EQ(fireball.range, 4000);
    EXPECT_STREQ(fireball.soundHit, "Spells\\boom");
    // What a projectile leaves out is the level's default.
    EXPECT_EQ(table.GetDetails(1)->range, kDefaultProjectileRange);
    // Bolt gives only a range and arrow only a speed, so each shows a default for the value it
    // leaves out.
    EXPECT_EQ(table.GetDetails(2)->speed, kDefaultProjectileSpeed);
    EXPECT_EQ(table.GetDetails(2)->moveType, 0);
    // Four entries make 3 the last index; one past it gives null.
    EXPECT_EQ(table.GetDetails(4), nullptr);
}

// In all cases but the version one a good arrow is written before the fault, so a count of zero
// shows that entries already read are dropped. The version case replaces the whole writer and
// holds no arrow.
TEST_F(Projectiles, BrokenDetailsLeaveNoDetails)
{
    struct Case {
        const char* what;
        std::function<void(ProjectileDetailsWriter&)> build;
    };
    const std::vector<Case> cases = {
        {"version 2.0", [](ProjectileDetailsWriter& w) { w = ProjectileDetailsWriter(u"2.0"); }},
        {"unknown child", [](ProjectileDetailsWriter& w) { w.Table().Raw(u"<projectile name=\"x\"><damage>4</damage></projectile>"); }},
        {"other element", [](ProjectileDetailsWriter& w) { w.Table().Raw(u"<missile name=\"x\"></missile>"); }},
        {"speed not a number", [](ProjectileDetailsWriter& w) { w.Table().Raw(u"<projectile name=\"x\"><speed>fast</speed></projectile>"); }},
        {"unclosed element", [](ProjectileDetailsWriter& w) { w.Table().Raw(u"<projectile name=\"x\"><speed>4</speed>"); }},
    };
    for (const Case& c : cases) {
        ProjectileDetailsWriter writer;
        writer.Add({u"arrow", {}, 900, 6000, {}});
        c.build(writer);
        EXPECT_FALSE(LoadDetails(writer)) << c.what;
        EXPECT_EQ(table.GetDetailsCount(), 0) << c.what;
        EXPECT_EQ(table.FindDetails("arrow"), -1) << c.what;
    }
    // A file that does not exist fails as well.
    EXPECT_FALSE(table.LoadDetails((folder / "missing.txt").c_str()));
}

TEST_F(Projectiles, LaunchTablesLoadAndAppend)
{
    PrjFileWriter hero;
    // The second move gives only move and dx, and the third gives nothing, so both depend on the
    // values carried over from the move before.
    hero.Add({u"hero", {{u"Bow", {{u"arrow", {Move(40, 6, 10, -20), {41, {}, -10, {}}, {}}}}}}});
    // The second char element has another name and spells bow and arrow in another case, yet must
    // merge into the same item and projectile. That makes 3 + 1 = 4 moves for arrow.
    hero.Add({u"other name", {{u"bow", {{u"ARROW", {Move(42, 7, 1, 2)}}, {u"ember", {Move(1, 2, 3, 4)}}}},
                              {u"seal_fire", {}}}});
    ASSERT_TRUE(LoadPrj("hero", hero.Bytes()));
    ASSERT_TRUE(LoadPrj("mage", OneMovePrj(u"staff", u"spark", Move(5, 1, 0, 0))));
    ASSERT_EQ(table.GetCharEntryCount(), 2) << "two files, two entries";

    // Passing false looks only among loaded entries. The upper-case name shows that keys are
    // compared without regard to case.
    const int entry = table.FindCharEntry(Key("HERO").c_str(), false);
    ASSERT_EQ(entry, 0);
    const PrjCharEntry& h = *table.GetCharEntry(entry);
    EXPECT_EQ(h.key, Key("hero")) << "keyed by the file, not the char element";
    ASSERT_EQ(h.items.count, 2u);
    EXPECT_EQ(table.FindItemEntry(entry, "BOW"), 0);
    EXPECT_EQ(table.FindItemEntry(entry, "Seal_Fire"), 1);
    EXPECT_EQ(table.FindProjEntry(entry, 0, "ember"), 1);
    const PrjProj& arrow = h.items.data[0].projs.data[0];
    ASSERT_EQ(arrow.moves.count, 4u);
    // Missing attributes repeat the previous move's.
    EXPECT_EQ(arrow.moves.data[1].move, 41);
    EXPECT_EQ(arrow.moves.data[1].sprite, 6);
    EXPECT_EQ(arrow.moves.data[1].dx, -10);
    EXPECT_EQ(arrow.moves.data[1].dy, -20);
    EXPECT_EQ(arrow.moves.data[2].move, 41);
    EXPECT_EQ(arrow.moves.data[3].move, 42) << "a second char element adds to the same entry";

    // A second load of the same file appends the moves again.
    ASSERT_TRUE(LoadPrj("hero", hero.Bytes()));
    EXPECT_EQ(table.GetCharEntryCount(), 2);
    // The four moves are read again and added to the four already there; nothing is recognised as
    // a duplicate.
    EXPECT_EQ(table.GetCharEntry(0)->items.data[0].projs.data[0].moves.count, 8u);
    // Without keep every entry goes first.
    ASSERT_TRUE(LoadPrj("mage", OneMovePrj(u"staff", u"spark", Move(5, 1, 0, 0)), false));
    // Both hero and the earlier mage entry are gone, and only the mage just read remains, now at
    // index 0.
    EXPECT_EQ(table.GetCharEntryCount(), 1);

    // Indexes out of range and a null name give -1: there is no entry 5, and the remaining entry
    // has one item, so item 3 does not exist either.
    EXPECT_EQ(table.FindItemEntry(5, "bow"), -1);
    EXPECT_EQ(table.FindItemEntry(0, nullptr), -1);
    EXPECT_EQ(table.FindProjEntry(0, 3, "spark"), -1);
    EXPECT_EQ(table.FindProjEntry(0, 0, "SPARK"), 0);
    table.ClearPrj();
    EXPECT_EQ(table.GetCharEntryCount(), 0);
}

// Each case breaks one rule of the nesting, the attributes or the closing tags, and the load must
// report it. The incomplete move fails because no earlier move can supply its dy, whereas a later
// move may leave values out.
TEST_F(Projectiles, BrokenLaunchTablesFailAndKeepWhatTheyAdded)
{
    struct Case {
        const char* what;
        std::u16string text;
    };
    const std::u16string good = u"<char name=\"a\"><item name=\"bow\"><proj name=\"arrow\">"
                                u"<move move=\"1\" sprite=\"2\" dx=\"3\" dy=\"4\"></move></proj></item></char>";
    const std::vector<Case> cases = {
        {"second level not item", u"<char name=\"a\"><weapon name=\"bow\"></weapon></char>"},
        {"top level not char", u"<item name=\"bow\"></item>"},
        {"third level not proj", u"<char><item name=\"b\"><move move=\"1\"></move></item></char>"},
        {"first move of the load incomplete",
         u"<char><item name=\"b\"><proj name=\"p\"><move move=\"1\" sprite=\"2\" dx=\"3\"></move></proj></item></char>"},
        {"move value not a number",
         u"<char><item name=\"b\"><proj name=\"p\"><move move=\"x\" sprite=\"2\" dx=\"3\" dy=\"4\"></move></proj></item>"
         u"</char>"},
        {"missing closing tag", u"<char><item name=\"b\"><proj name=\"p\"></item></char>"},
        {"cut file", u"<char><item name=\"b\">"},
    };
    for (const Case& c : cases) {
        // Clearing before each case keeps entries left by one failed load out of the next.
        table.ClearPrj();
        PrjFileWriter writer;
        writer.Table().Raw(c.text);
        EXPECT_FALSE(LoadPrj("broken", writer.Bytes())) << c.what;
    }
    // What was read before the fault stays.
    PrjFileWriter writer;
    // The first char element is complete. The second fails at the unknown child of its item, after
    // that item has been opened.
    writer.Table().Raw(good + u"<char><item name=\"sling\"><oops></oops></item></char>");
    table.ClearPrj();
    EXPECT_FALSE(LoadPrj("partial", writer.Bytes()));
    ASSERT_EQ(table.GetCharEntryCount(), 1);
    EXPECT_EQ(table.FindItemEntry(0, "bow"), 0);
    // The item was added before its child was read, so it stays in the table with no projectiles.
    EXPECT_EQ(table.FindItemEntry(0, "sling"), 1);

    // A wrong version and a file that does not exist make the load fail too.
    PrjFileWriter wrongVersion(u"2.0");
    EXPECT_FALSE(LoadPrj("v2", wrongVersion.Bytes()));
    EXPECT_FALSE(table.LoadPrj((folder / "absent").c_str(), true, false));
}

// Item and projectile names keep their first 51 characters: the 60 and the 55 letters written here
// both come back as 51, and the load still succeeds.
TEST_F(Projectiles, LongNamesAreCut)
{
    const std::u16string item(60, u'i'), proj(55, u'p');
    ASSERT_TRUE(LoadPrj("long", OneMovePrj(item.c_str(), proj.c_str(), Move(1, 1, 1, 1))));
    const PrjItem& loaded = table.GetCharEntry(0)->items.data[0];
    EXPECT_EQ(std::string(loaded.name), std::string(51, 'i'));
    EXPECT_EQ(std::string(loaded.projs.data[0].name), std::string(51, 'p'));
}

// With its second argument true, FindCharEntry reads a missing entry from the Animations folder
// under the current directory, so the test builds that folder and moves there.
TEST_F(Projectiles, CharEntriesLoadLazilyOnce)
{
    ASSERT_TRUE(std::filesystem::create_directories(folder / "Animations"));
    ASSERT_TRUE(TagTableWriter::WriteBytes(folder / "Animations/hero.prj", OneMovePrj(u"bow", u"arrow", Move(1, 2, 3, 4))));
    const std::filesystem::path saved = std::filesystem::current_path();
    // The current directory belongs to the whole process, so it must be set back at the end. The
    // checks in between are EXPECT rather than ASSERT, because a failed ASSERT would return before
    // that happens.
    std::filesystem::current_path(folder.path);

    EXPECT_EQ(table.FindCharEntry("hero.prj", false), -1) << "without load nothing is read";
    EXPECT_EQ(table.FindCharEntry("hero.prj", true), 0);
    // The key drops the extension from the requested name and holds no folder.
    EXPECT_EQ(table.GetCharEntry(0)->key, "hero");
    // With the file gone, the next lookup can succeed only from memory. A second read would also
    // have appended, giving two moves instead of one.
    std::filesystem::remove(folder / "Animations/hero.prj");
    EXPECT_EQ(table.FindCharEntry("HERO", true), 0) << "found again without the file";
    EXPECT_EQ(table.GetCharEntry(0)->items.data[0].projs.data[0].moves.count, 1u) << "read once";
    // A name without a file, an empty name and null all give -1, and the count below shows that
    // none of them leaves an entry behind.
    EXPECT_EQ(table.FindCharEntry("villain", true), -1);
    EXPECT_EQ(table.FindCharEntry("", true), -1);
    EXPECT_EQ(table.FindCharEntry(nullptr, true), -1);
    EXPECT_EQ(table.GetCharEntryCount(), 1);
    std::filesystem::current_path(saved);
}

TEST_F(Projectiles, SavedTablesReadBack)
{
    PrjFileWriter hero;
    // The quotes in the item name check the escaping, and the second item has two projectiles so
    // that siblings appear at each level below the char element.
    hero.Add({u"hero", {{u"bow \"long\"", {{u"arrow", {Move(40, 6, 10, -20), Move(41, 7, -3, 8)}}}},
                        {u"staff", {{u"spark", {Move(2, 0, 0, 0)}}, {u"ember", {Move(3, 1, 1, 1)}}}}}});
    ASSERT_TRUE(LoadPrj("hero", hero.Bytes()));
    ASSERT_TRUE(LoadPrj("mage", OneMovePrj(u"wand", u"bolt", Move(9, 9, 9, 9))));
    const std::string path = folder / "saved.prj";
    ASSERT_TRUE(table.SavePrj(path.c_str()));

    // The writer's layout, line by line.
    const std::vector<uint8_t> bytes = folder.Read("saved.prj");
    ASSERT_GE(bytes.size(), 2u);
    // The file starts with the byte order mark of little-endian UTF-16.
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
    std::string text;
    // Skips the mark and keeps the low byte of each unit, which is enough because the text
    // compared here is plain ASCII.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += static_cast<char>(bytes[i]);
    const std::string heroKey = Key("hero");
    // Only the first of a group of siblings carries approx, the number of elements in that group:
    // 2 for the two items, nothing on staff. The second char element therefore starts with "<char
    // name", and the search for that text cuts the comparison off after the hero entry.
    EXPECT_EQ(text.substr(0, text.find("<char name")),
              "<version>1.0</version>\n"
              "<char approx=\"2\" name=\"" + heroKey + "\">\n"
              "  <item approx=\"2\" name=\"bow \\\"long\\\"\">\n"
              "    <proj approx=\"1\" name=\"arrow\">\n"
              "      <move approx=\"2\" move=\"40\" sprite=\"6\" dx=\"10\" dy=\"-20\"></move>\n"
              "      <move move=\"41\" sprite=\"7\" dx=\"-3\" dy=\"8\"></move>\n"
              "    </proj>\n"
              "  </item>\n"
              "  <item name=\"staff\">\n"
              "    <proj approx=\"2\" name=\"spark\">\n"
              "      <move approx=\"1\" move=\"2\" sprite=\"0\" dx=\"0\" dy=\"0\"></move>\n"
              "    </proj>\n"
              "    <proj name=\"ember\">\n"
              "      <move approx=\"1\" move=\"3\" sprite=\"1\" dx=\"1\" dy=\"1\"></move>\n"
              "    </proj>\n"
              "  </item>\n"
              "</char>\n");

    // Read back into one entry (every char element adds to the file's entry).
    ProjectileTable copy;
    // The two entries saved were keyed by separate files, but now they come from one file and so
    // share one key.
    ASSERT_TRUE(copy.LoadPrj((folder / "saved").c_str(), false, false));
    ASSERT_EQ(copy.GetCharEntryCount(), 1);
    const PrjCharEntry& entry = *copy.GetCharEntry(0);
    // Two items from hero and one from mage, in the order they were saved, which puts the wand
    // with its bolt at index 2.
    ASSERT_EQ(entry.items.count, 3u);
    EXPECT_STREQ(entry.items.data[0].name, "bow \"long\"");
    EXPECT_EQ(entry.items.data[0].projs.data[0].moves.data[1].dx, -3);
    EXPECT_STREQ(entry.items.data[2].projs.data[0].name, "bolt");

    // Saving does not create missing folders, so this path fails.
    EXPECT_FALSE(table.SavePrj((folder / "no/such/folder.prj").c_str()));
}
