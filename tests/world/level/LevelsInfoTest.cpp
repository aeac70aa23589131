// The levels-information table: reading, lookups and faulty files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/TempFolder.h"
#include "tests/scene/KitLog.h"
#include "tools/kit/world/LevelsInfoWriter.h"
#include "world/level/LevelsInfo.h"

namespace {

// Each test writes a table into a temporary folder and loads it into the one info object. A test
// may load several times, and every load replaces what the last one read.
class LevelsInfoFile : public testing::Test {
protected:
    bool Load(const LevelsInfoWriter& writer) { return Load(writer.Table()); }
    // A failed save is reported here, so the result tells only whether the reader accepted the
    // table.
    bool Load(const TagTableWriter& table)
    {
        const std::string path = folder / "LevelsInfo.txt";
        EXPECT_TRUE(table.Save(path));
        return info.Load(path.c_str());
    }
    // Looks a level up without adding it. A missing name fails the test but still yields a
    // reference, to an entry with default values, so the remaining checks can run. The reference
    // points into info and must not be used after the next Load.
    const LevelsInfoEntry& Entry(const char* name)
    {
        const int index = info.FindLevel(name, false);
        EXPECT_GE(index, 0) << name;
        static const LevelsInfoEntry none;
        return index >= 0 ? info.entries[size_t(index)] : none;
    }

    testkit::TempFolder folder{"tm_levelsinfo_", true};
    LevelsInfo info;
};

// Turns the four numbers into a vector, which gtest can compare and print as a whole.
std::vector<int> Mapping(const int32_t (&values)[4]) { return {values[0], values[1], values[2], values[3]}; }

} // namespace

TEST_F(LevelsInfoFile, ReadsEveryFieldAndOrdersTheMappings)
{
    LevelsInfoWriter writer;
    KitLevelInfo village{u"Village"};
    village.outdoor = u"true";
    village.startVisibleMap = u"true";
    village.mapTravelPos = std::array<int, 2>{1200, -40};
    // The blanks and line breaks around the word have to be trimmed away, leaving "venkov".
    village.loadingScreen = u"  venkov\n  ";
    village.startAct = 2;
    village.firstScript = u"say \u0159ek\n  twice";
    // The two mappings are mixed on purpose: the first has the larger pair at the front, the
    // second the larger pair at the back.
    village.mapMapping1 = std::array<int, 4>{10, 200, 30, 5};
    village.mapMapping2 = std::array<int, 4>{0, 100, 40, 50};
    writer.Add(village);
    writer.Add({u"cellar"});
    ASSERT_TRUE(Load(writer));
    ASSERT_EQ(info.entries.size(), 2u);

    const LevelsInfoEntry& v = Entry("village");
    EXPECT_EQ(v.name, "Village");
    EXPECT_EQ(v.flags, LevelsInfoEntry::kOutdoor | LevelsInfoEntry::kStartVisibleMap);
    EXPECT_EQ(v.mapTravelX, 1200);
    EXPECT_EQ(v.mapTravelY, -40);
    EXPECT_EQ(v.loadingPicture, "venkov");
    EXPECT_EQ(v.startAct, 2);
    // Line breaks and runs of blanks become one blank; the text stays UTF-16.
    EXPECT_EQ(v.firstScript, u"say \u0159ek twice");
    // Each of the four positions is ordered by itself, the smaller number going to mapMapping1.
    // From 10 and 0 it gets 0, from 200 and 100 it gets 100, from 30 and 40 it gets 30, and from 5
    // and 50 it gets 5. The larger ones make up mapMapping2.
    EXPECT_EQ(Mapping(v.mapMapping1), (std::vector<int>{0, 100, 30, 5}));
    EXPECT_EQ(Mapping(v.mapMapping2), (std::vector<int>{10, 200, 40, 50}));

    // A level without children keeps the defaults.
    const LevelsInfoEntry& c = Entry("CELLAR");
    EXPECT_EQ(c.flags, 0);
    EXPECT_FALSE(c.IsOutdoor());
    EXPECT_EQ(c.startAct, 0);
    // -1 in all four places means that the file gave no mapping.
    EXPECT_EQ(Mapping(c.mapMapping1), (std::vector<int>{-1, -1, -1, -1}));
    EXPECT_TRUE(c.loadingPicture.empty());
    EXPECT_TRUE(c.firstScript.empty());
}

TEST_F(LevelsInfoFile, ANameListedTwiceInAnyCaseUpdatesOneEntry)
{
    LevelsInfoWriter writer;
    KitLevelInfo first{u"Mill"};
    first.startAct = 1;
    first.mapTravelPos = std::array<int, 2>{5, 6};
    writer.Add(first);
    writer.Add({u"forest"});
    // This element merges into entry 0 although another level stands between the two, so the table
    // has two entries and not three.
    KitLevelInfo second{u"MILL"};
    second.outdoor = u"TRUE";
    second.mapTravelPos = std::array<int, 2>{7, 8};
    writer.Add(second);
    ASSERT_TRUE(Load(writer));
    ASSERT_EQ(info.entries.size(), 2u);
    const LevelsInfoEntry& mill = info.entries[0];
    EXPECT_EQ(mill.name, "Mill") << "the first spelling names the entry";
    EXPECT_EQ(mill.startAct, 1) << "what the second element leaves out stays";
    EXPECT_TRUE(mill.IsOutdoor());
    // A value given again replaces the earlier one, so the position goes from 5, 6 to 7, 8.
    EXPECT_EQ(mill.mapTravelX, 7);
    EXPECT_EQ(mill.mapTravelY, 8);

    // The last name attribute of a tag wins.
    TagTableWriter table;
    table.Open(u"level", {{u"name", u"ignored"}, {u"name", u"chosen"}}).Close();
    ASSERT_TRUE(Load(table));
    ASSERT_EQ(info.entries.size(), 1u) << "loading again starts afresh";
    EXPECT_EQ(info.entries[0].name, "chosen");
}

TEST_F(LevelsInfoFile, OnlyTrueInAnyCaseSetsAFlag)
{
    // The text is compared after its outer blanks are removed. A blank inside is kept, so "tr ue"
    // does not match, and neither do other usual words for yes.
    const struct {
        const char16_t* text;
        bool set;
    } cases[] = {{u"true", true},  {u"TRUE", true},  {u"True", true},  {u"\n  true\n", true},
                 {u"yes", false},  {u"1", false},    {u"false", false}, {u"", false},
                 {u"truth", false}, {u"tr ue", false}};
    for (const auto& c : cases) {
        // The same text is tried on two levels, once for each element. Comparing the whole flags
        // value then shows that an element sets its own bit and no other.
        LevelsInfoWriter writer;
        KitLevelInfo outside{u"outside"};
        outside.outdoor = c.text;
        KitLevelInfo mapped{u"mapped"};
        mapped.startVisibleMap = c.text;
        writer.Add(outside).Add(mapped);
        ASSERT_TRUE(Load(writer));
        // c refers to the array element itself, so the pointer difference is the case number, used
        // in place of the UTF-16 text in messages.
        const size_t index = size_t(&c - cases);
        EXPECT_EQ(Entry("outside").flags, c.set ? LevelsInfoEntry::kOutdoor : 0) << "case " << index;
        EXPECT_EQ(Entry("mapped").flags, c.set ? LevelsInfoEntry::kStartVisibleMap : 0) << "case " << index;
    }
}

TEST_F(LevelsInfoFile, FindLevelAddsDefaultEntries)
{
    LevelsInfoWriter writer;
    KitLevelInfo known{u"known"};
    known.outdoor = u"true";
    writer.Add(known);
    ASSERT_TRUE(Load(writer));
    EXPECT_EQ(info.FindLevel("unlisted", false), -1);
    EXPECT_EQ(info.entries.size(), 1u);
    // A new entry goes to the end, so its index is the former size, 1. Entries found earlier keep
    // their index.
    const int added = info.FindLevel("unlisted", true);
    ASSERT_EQ(added, 1);
    EXPECT_EQ(info.FindLevel("UNLISTED", true), 1) << "added once";
    // The pointer is taken after both adding calls, and nothing is appended while it is in use.
    const LevelsInfoEntry& entry = *info.GetEntry(added);
    EXPECT_EQ(entry.name, "unlisted");
    EXPECT_FALSE(entry.IsOutdoor());
    EXPECT_EQ(entry.flags, 0);
    EXPECT_EQ(entry.startAct, 0);
    EXPECT_EQ(Mapping(entry.mapMapping1), (std::vector<int>{-1, -1, -1, -1}));
    EXPECT_EQ(Mapping(entry.mapMapping2), (std::vector<int>{-1, -1, -1, -1}));
    EXPECT_EQ(entry.mapTravelX, 0);
    EXPECT_EQ(entry.mapTravelY, 0);
    // Without a name there is nothing to add, even though adding is asked for.
    EXPECT_EQ(info.FindLevel(nullptr, true), -1);
    EXPECT_EQ(info.entries.size(), 2u);
    // With two entries the valid indexes are 0 and 1. The first index past the end and a negative
    // one both give null.
    EXPECT_EQ(info.GetEntry(2), nullptr);
    EXPECT_EQ(info.GetEntry(-1), nullptr);
}

TEST_F(LevelsInfoFile, NumbersReadAsFarAsTheyGo)
{
    TagTableWriter table;
    table.Open(u"level", {{u"name", u"partial"}});
    // Only x is given, so y keeps its default of 0.
    table.Element(u"mapTravelPos", {}, u"17");
    table.Element(u"startAct", {}, u"3rd");
    // Reading stops at the x, and the 9 behind it is never reached. That leaves 1, 2, -1, -1.
    table.Element(u"mapMapping1", {}, u"1 2 x 9");
    table.Element(u"LOADINGSCREEN", {}, u"pic");
    table.Close();
    ASSERT_TRUE(Load(table));
    const LevelsInfoEntry& entry = Entry("partial");
    EXPECT_EQ(entry.mapTravelX, 17);
    EXPECT_EQ(entry.mapTravelY, 0);
    EXPECT_EQ(entry.startAct, 3);
    // mapMapping2 is not in the file and counts as four times -1. As -1 is smaller than 1 and 2,
    // the ordering moves the numbers that were read over to mapMapping2.
    EXPECT_EQ(Mapping(entry.mapMapping1), (std::vector<int>{-1, -1, -1, -1})) << "ordered against mapMapping2";
    EXPECT_EQ(Mapping(entry.mapMapping2), (std::vector<int>{1, 2, -1, -1}));
    EXPECT_EQ(entry.loadingPicture, "pic") << "element names ignore case";

    // A loading picture that is too long is cut to the limit and the load succeeds, whereas a
    // level name that is too long is a fault.
    std::u16string longName(12000, u'p');
    TagTableWriter big;
    big.Open(u"level", {{u"name", u"big"}}).Element(u"loadingScreen", {}, longName).Close();
    ASSERT_TRUE(Load(big));
    EXPECT_EQ(Entry("big").loadingPicture.size(), LevelsInfo::kMaxLoadingPictureLength);
}

TEST_F(LevelsInfoFile, AFaultEndsTheLoadKeepingEarlierEntries)
{
    // The two names lie on either side of the limit: the longest one must load, and one character
    // more must fail.
    const std::u16string tooLong(LevelsInfo::kMaxNameLength + 1, u'n');
    const std::u16string longest(LevelsInfo::kMaxNameLength, u'n');
    // Every text but the first two holds one fault. The name with U+015C is there because its low
    // byte is 0x5C, a backslash: it looks harmless as UTF-16 and becomes a path separator once cut
    // to bytes, so the check has to catch that form as well.
    const struct {
        const char* what;
        std::u16string text; // written after a good first level
        bool ok;
    } cases[] = {
        {"nothing more", u"", true},
        {"the longest name", u"<level name=\"" + longest + u"\"></level>", true},
        {"another element", u"<levels name=\"b\"></levels>", false},
        {"an unknown attribute", u"<level name=\"b\" act=\"2\"></level>", false},
        {"no name", u"<level></level>", false},
        {"an empty name", u"<level name=\"\"></level>", false},
        {"a name with a folder", u"<level name=\"..\\\\up\"></level>", false},
        {"a name with a slash", u"<level name=\"a/b\"></level>", false},
        {"a drive", u"<level name=\"c:b\"></level>", false},
        {"a name that narrows to a backslash", u"<level name=\"a\u015Cb\"></level>", false},
        {"a control character", u"<level name=\"a\u0001b\"></level>", false},
        {"a name too long", u"<level name=\"" + tooLong + u"\"></level>", false},
        {"an unknown child", u"<level name=\"b\"><indoor>true</indoor></level>", false},
        {"an unclosed level", u"<level name=\"b\"><startAct>2</startAct>", false},
        {"a wrong closing tag", u"<level name=\"b\"></levels>", false},
        {"an unclosed child", u"<level name=\"b\"><startAct>2</level>", false},
        {"a stray closing tag", u"</level>", false},
        {"text between levels", u"words", false},
        {"an unquoted attribute", u"<level name=b></level>", false},
    };
    for (const auto& c : cases) {
        TagTableWriter table;
        table.Open(u"level", {{u"name", u"first"}}).Element(u"startAct", {}, u"1").Close().NewLine();
        // Raw puts the text into the file as it stands, since the writer's own calls would produce
        // well-formed elements.
        table.Raw(c.text);
        EXPECT_EQ(Load(table), c.ok) << c.what;
        ASSERT_GE(info.entries.size(), 1u) << c.what;
        // The good level in front must survive whatever follows it, with its child values.
        EXPECT_EQ(info.entries[0].name, "first") << c.what;
        EXPECT_EQ(info.entries[0].startAct, 1) << c.what;
        // A refused element may not leave a half-made entry without a name behind.
        for (const LevelsInfoEntry& entry : info.entries)
            EXPECT_FALSE(entry.name.empty()) << c.what;
        // Level names may not lead to another folder, so a name with a path must never get into
        // the table.
        EXPECT_EQ(info.FindLevel("..\\up", false), -1) << c.what;
    }
}

TEST_F(LevelsInfoFile, AMissingFileIsReportedAndLeavesAnEmptyTable)
{
    LevelsInfoWriter writer;
    writer.Add({u"somewhere"});
    // The table is filled first, so that the failing load below has something to clear.
    ASSERT_TRUE(Load(writer));
    scenekit::LogCapture log;
    // Without an argument the game's own path is read, and no such file exists yet.
    EXPECT_FALSE(info.Load());
    EXPECT_TRUE(log.Contains("Error loafing Data\\LevelsInfo.txt")) << log.Text();
    EXPECT_TRUE(info.entries.empty());
    EXPECT_FALSE(info.Load(nullptr));

    // The game's own file, in the game folder.
    std::filesystem::create_directories(folder / "Data");
    // The file is written below the temporary folder and found by the Load without a path, so that
    // folder has to be the current one in this test.
    ASSERT_TRUE(writer.Save(folder / "Data/LevelsInfo.txt"));
    EXPECT_TRUE(info.Load());
    EXPECT_EQ(info.FindLevel("somewhere", false), 0);
}

TEST_F(LevelsInfoFile, TheDemoTableReads)
{
    // The demo bytes go to disk unchanged, so the reader meets the very file the kit produces.
    TagTableWriter::WriteBytes(folder / "LevelsInfo.txt", DemoLevelsInfoBytes());
    ASSERT_TRUE(info.Load((folder / "LevelsInfo.txt").c_str()));
    // Names that differ only in case would merge, so equal counts also show that each demo level
    // has its own name.
    ASSERT_EQ(info.entries.size(), DemoLevelsInfo().size());
    const LevelsInfoEntry& village = Entry("village");
    EXPECT_TRUE(village.IsOutdoor());
    EXPECT_EQ(Mapping(village.mapMapping2), (std::vector<int>{1280, 960, 1024, 768}));
}
