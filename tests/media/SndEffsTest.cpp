// The sound-effect table read from "Data\SndEffs.txt": version rule, echoes
// and their parts, name limits, damaged elements and the archive door.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/Archive/HarnelArchive.h"
#include "media/Sound/SoundEffectTable.h"
#include "tests/media/SoundFixtures.h"
#include "tools/kit/foundation/ArchiveKit.h"
#include "tools/kit/foundation/TagTableWriter.h"

namespace {

using Attributes = TagTableWriter::Attributes;

class SndEffsTest : public ::testing::Test {
protected:
    // Writes the table and loads it.
    bool Load(const TagTableWriter& writer)
    {
        // The folder is ".", so this path is relative to the current folder.
        std::string path = folder + "/SndEffs.txt";
        EXPECT_TRUE(writer.Save(path));
        return table.Load(path.c_str());
    }

    // Starts a table with its version element, which must be there for the load to succeed;
    // callers append their effects to it.
    static TagTableWriter Versioned(std::u16string_view version = u"1.0")
    {
        TagTableWriter w;
        w.Element(u"version", {}, version).NewLine();
        return w;
    }
    // Takes the numbers as text so that a test can also write signs, letters and values that are
    // too large. The views are turned into strings explicitly because C++ has no implicit
    // conversion from a view to a string.
    static void Part(TagTableWriter& w, std::u16string_view delay, std::u16string_view left, std::u16string_view right)
    {
        w.Open(u"part", {{u"delay", std::u16string(delay)}, {u"left", std::u16string(left)},
                         {u"right", std::u16string(right)}})
            .Close();
    }

    // The game folder; loose files are named relative to it.
    testkit::TempFolder gameFolder{"snd", true};
    std::string folder = ".";
    SoundEffectTable table;
};

} // namespace

TEST_F(SndEffsTest, DefaultRecordAndEmptyList)
{
    // A new table already holds record 0, the default effect, so every count in these tests is one
    // more than the number of effects loaded. A delay of 0 in the first part means that it has no
    // echoes.
    ASSERT_EQ(table.GetCount(), 1u);
    EXPECT_STREQ(table.Get(0).name, "");
    EXPECT_EQ(table.Get(0).feedback, 64);
    EXPECT_EQ(table.Get(0).parts[0].delay, 0);

    EXPECT_TRUE(Load(Versioned()));
    EXPECT_EQ(table.GetCount(), 1u);
    // Record 0 has an empty name, yet a search for an empty name does not return it.
    EXPECT_EQ(table.Find(""), nullptr);
    EXPECT_EQ(table.Find(nullptr), nullptr);

    // The version must be exactly 1.0.
    for (auto version : {u"1.1", u"", u"10"}) {
        TagTableWriter w = Versioned(version);
        w.Open(u"effect", {{u"name", u"Cave"}}).Close();
        EXPECT_FALSE(Load(w));
        // The refused table leaves the default record and nothing else, although its effect is
        // well formed.
        EXPECT_EQ(table.GetCount(), 1u);
    }
    TagTableWriter noVersion;
    noVersion.Open(u"effect", {{u"name", u"Cave"}}).Close();
    EXPECT_FALSE(Load(noVersion));
    EXPECT_EQ(table.GetCount(), 1u);

    // A missing file gives false and leaves the default.
    EXPECT_FALSE(table.Load((folder + "/missing.txt").c_str()));
    EXPECT_EQ(table.GetCount(), 1u);
}

TEST_F(SndEffsTest, EchoesPartsAndNumbers)
{
    TagTableWriter w = Versioned();
    // Three parts: stored, the fourth gets the end mark.
    w.Open(u"effect", {{u"name", u"Cave"}, {u"colour", u"ignored"}}).NewLine();
    // The blank before the number is accepted, and so is the plus sign in the second part below.
    w.Open(u"echo", {{u"feedback", u" -12"}});
    Part(w, u"100", u"80", u"60");
    Part(w, u"+200", u"x", u"70000");
    w.Open(u"part", {{u"left", u"5"}}).Close(); // delay and right missing: 0
    w.Close().Close().NewLine();
    // Ten parts fill the array, an eleventh is read and dropped.
    w.Open(u"effect", {{u"name", u"Hall"}}).Open(u"echo", {{u"feedback", u"30"}});
    for (int i = 1; i <= 11; ++i) {
        std::u16string n;
        // Widens the digits one by one to UTF-16, which works because they are plain ASCII.
        for (char c : std::to_string(i * 10))
            n += char16_t(c);
        Part(w, n, n, n);
    }
    w.Close().Close();
    // The last of several echoes counts, end mark included.
    w.Open(u"effect", {{u"name", u"Twice"}}).Open(u"echo", {{u"feedback", u"1"}});
    Part(w, u"1", u"1", u"1");
    Part(w, u"2", u"2", u"2");
    w.Close().Open(u"echo", {{u"feedback", u"9"}});
    Part(w, u"9", u"9", u"9");
    w.Close().Close();
    // No echo at all: the defaults.
    w.Open(u"effect", {{u"name", u"Plain"}}).Close();
    ASSERT_TRUE(Load(w));
    // The default record and the four effects above.
    ASSERT_EQ(table.GetCount(), 5u);

    const SoundEffect* cave = table.Find("cAVE");
    ASSERT_NE(cave, nullptr);
    // Effects follow the default record in file order, so the first one is record 1.
    EXPECT_EQ(cave, &table.Get(1));
    EXPECT_EQ(cave->feedback, -12);
    EXPECT_EQ(cave->parts[0].delay, 100);
    EXPECT_EQ(cave->parts[0].left, 80);
    EXPECT_EQ(cave->parts[0].right, 60);
    EXPECT_EQ(cave->parts[1].delay, 200);
    EXPECT_EQ(cave->parts[1].left, 0);                         // not a number
    // 70000 does not fit: the low 16 bits remain, 70000 - 65536 = 4464.
    EXPECT_EQ(cave->parts[1].right, static_cast<int16_t>(70000)); // stored in 16 bits
    EXPECT_EQ(cave->parts[2].delay, 0);
    // The third part is stored although its own delay is 0, the same value as the end mark.
    EXPECT_EQ(cave->parts[2].left, 5);
    EXPECT_EQ(cave->parts[3].delay, 0);

    const SoundEffect* hall = table.Find("Hall");
    ASSERT_NE(hall, nullptr);
    // Part i was written with (i + 1) * 10, so the last of the ten holds 100 and the 110 of the
    // eleventh appears nowhere. A full array has no room for an end mark.
    for (int i = 0; i < SoundEffect::kMaxParts; ++i)
        EXPECT_EQ(hall->parts[i].delay, (i + 1) * 10) << i;

    const SoundEffect* twice = table.Find("Twice");
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice->feedback, 9);
    EXPECT_EQ(twice->parts[0].delay, 9);
    // The first echo had left a delay of 2 here; the end mark of the second, shorter echo has
    // overwritten it.
    EXPECT_EQ(twice->parts[1].delay, 0);

    const SoundEffect* plain = table.Find("plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->feedback, 64);
    EXPECT_EQ(plain->parts[0].delay, 0);
    EXPECT_EQ(table.Find("Nothing"), nullptr);
}

TEST_F(SndEffsTest, LongNamesAreCut)
{
    TagTableWriter w = Versioned();
    std::u16string name40(40, u'a');
    // Marks the place of the cut: "Z" at index 28 is the last character kept and "Y" at 29 the
    // first one lost, so a stored name has at most 29 characters.
    name40[28] = u'Z';
    name40[29] = u'Y';
    w.Open(u"effect", {{u"name", name40}}).Close();
    ASSERT_TRUE(Load(w));
    ASSERT_EQ(table.GetCount(), 2u);
    EXPECT_EQ(std::string(table.Get(1).name), std::string(28, 'a') + "Z");
}

TEST_F(SndEffsTest, DamagedElementKeepsTheEffectsBeforeIt)
{
    // "fault" appends the damaged piece to a table under construction. A plain function pointer is
    // enough because the lambdas capture nothing.
    struct Case {
        const char* what;
        void (*fault)(TagTableWriter&);
    } cases[] = {
        {"another element inside an effect",
         [](TagTableWriter& w) { w.Open(u"effect", {{u"name", u"Bad"}}).Open(u"reverb").Close().Close(); }},
        {"another element inside an echo",
         [](TagTableWriter& w) {
             w.Open(u"effect", {{u"name", u"Bad"}}).Open(u"echo").Open(u"tap").Close().Close().Close();
         }},
        {"a top-level element other than effect",
         [](TagTableWriter& w) { w.Open(u"sound", {{u"name", u"Bad"}}).Close(); }},
        {"a wrong closing tag", [](TagTableWriter& w) { w.Raw(u"<effect name=\"Bad\"><echo></effect></echo>"); }},
        {"an unquoted attribute", [](TagTableWriter& w) { w.Raw(u"<effect name=Bad></effect>"); }},
        {"an effect cut off by the end of the file",
         [](TagTableWriter& w) { w.Raw(u"<effect name=\"Bad\"><echo feedback=\"3\"><part delay=\"1\">"); }},
    };
    for (const auto& c : cases) {
        // The table is built in a fixed order: version, two good effects, the fault, then one more
        // effect. What is found afterwards shows where reading stopped.
        TagTableWriter w = Versioned();
        w.Open(u"effect", {{u"name", u"First"}}).Open(u"echo", {{u"feedback", u"7"}});
        Part(w, u"11", u"12", u"13");
        w.Close().Close().NewLine();
        w.Open(u"effect", {{u"name", u"Second"}}).Close().NewLine();
        c.fault(w);
        w.NewLine().Open(u"effect", {{u"name", u"After"}}).Close();
        EXPECT_FALSE(Load(w)) << c.what;
        // The default record, "First" and "Second"; the load answers false but keeps them.
        ASSERT_EQ(table.GetCount(), 3u) << c.what;
        ASSERT_NE(table.Find("First"), nullptr) << c.what;
        // 13 is the last value written for "First", so its echo was kept in full and not just its
        // name.
        EXPECT_EQ(table.Find("First")->parts[0].right, 13) << c.what;
        EXPECT_NE(table.Find("Second"), nullptr) << c.what;
        EXPECT_EQ(table.Find("Bad"), nullptr) << c.what;
        // Reading does not pick up again after a fault, so an effect that follows it is lost too.
        EXPECT_EQ(table.Find("After"), nullptr) << c.what;
    }
}

TEST_F(SndEffsTest, ReadsFromAnArchive)
{
    TagTableWriter w = Versioned();
    w.Open(u"effect", {{u"name", u"Packed"}}).Close();
    // The archive writer is given the file's contents as a string, so the bytes are copied into
    // one below.
    auto bytes = w.Bytes();
    std::string archivePath = folder + "/sound.dat";
    ASSERT_TRUE(kit::WriteArchive(archivePath, {{"Data\\SndEffs.txt", std::string(bytes.begin(), bytes.end())}}));
    HarnelArchive archive;
    // Opening an archive answers 0 for success, unlike the bool of Load.
    ASSERT_EQ(archive.OpenArchive(archivePath.c_str(), GENERIC_READ), 0u);
    // This test writes no loose table file, so the effect must come out of the archive passed as
    // the second argument, under the name it was stored with.
    ASSERT_TRUE(table.Load("Data\\SndEffs.txt", &archive));
    EXPECT_NE(table.Find("packed"), nullptr);
    archive.CloseArchives();
}
