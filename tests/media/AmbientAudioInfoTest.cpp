// The ambient environments of "Data\AmbientAudioInfo.txt": times of day,
// sound attributes in file order, exclusive flags, damaged files, copies,
// and the sound manager loading the table at start.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "media/Sound/AmbientAudioInfo.h"
#include "tests/common/TempFolder.h"
#include "tests/media/SoundManagerFixture.h"
#include "tools/kit/foundation/TagTableWriter.h"

namespace {

using Attributes = TagTableWriter::Attributes;
// One minute in the unit of the table's times. The 1440 minutes of a day make 3600000000, more
// than a signed 32-bit number holds, hence the 64-bit type.
constexpr int64_t kMinute = 2500000;

class AmbientTableTest : public ::testing::Test {
protected:
    // Loads into the same table object each time, so a test can see what a second load does to the
    // first one's contents. EXPECT is used for the save because ASSERT cannot be used in a
    // function that returns a value.
    bool Load(const TagTableWriter& w)
    {
        EXPECT_TRUE(w.Save(folder / "AmbientAudioInfo.txt"));
        return table.Load((folder / "AmbientAudioInfo.txt").c_str(), true);
    }
    // The attributes are a list, not a map: their order in the file decides the result when "loop"
    // and "repeat" meet.
    static void Sound(TagTableWriter& w, const Attributes& attributes, std::u16string_view file)
    {
        w.Element(u"sound", attributes, file);
    }

    testkit::TempFolder folder{"tm_ambient_"};
    AmbientAudioInfo table;
};

} // namespace

TEST(AmbientDayTime, HoursAndMinutes)
{
    struct Case {
        const char16_t* text;
        int64_t minutes;
    };
    // Minutes above 59 are added up, so 1:75 is 60 + 75 = 135. A sum of 1440 or more gives 0, as
    // 23:60 does with 1380 + 60. In the last case the hour counts but the minutes after its long
    // run of zeros do not.
    const Case cases[] = {
        {u"12:00", 720},   {u"12", 720},     {u"22:00", 1320}, {u"4:00", 240}, {u"0:10", 10},
        {u"1:75", 135},    {u"1:59", 119},   {u"25", 0},       {u"23:60", 0},  {u"24:00", 0},
        {u"24:01", 0},     {u"23:59", 1439}, {u"", 0},         {u"x", 0},      {u"000000001:30", 60},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AmbientAudioInfo::ParseDayTime(c.text), c.minutes * kMinute) << std::string(c.text, c.text + 5);
    // Written as a plain number, 720 * 2500000, so that this check does not lean on kMinute.
    EXPECT_EQ(AmbientAudioInfo::ParseDayTime(u"12:00"), 1800000000);
    EXPECT_EQ(AmbientAudioInfo::ParseDayTime(nullptr), 0);
}

TEST_F(AmbientTableTest, EnvironmentsAndTheirSounds)
{
    TagTableWriter w;
    w.Open(u"infos").NewLine();
    // "colour" is an attribute the table does not know; it must not make the load fail.
    w.Open(u"info", {{u"name", u"Forest"}, {u"exclusive", u"False"}, {u"colour", u"green"}});
    w.Element(u"musicNormal", {}, u"forest   day");
    Sound(w, {{u"loop", u"ogg"}, {u"from", u"22:00"}, {u"to", u"4:00"}, {u"fade", u"0:10"}, {u"volume", u"80"}},
          u"night");
    Sound(w, {{u"loop", u"simple"}, {u"repeat", u"5000"}, {u"reprange", u"70"}}, u"after");
    // The same attributes as the sound above in another order. Here "repeat" first sets the mode
    // to 5000 and the range to 70; "loop" then replaces the mode and leaves the range.
    Sound(w, {{u"repeat", u"5000"}, {u"reprange", u"70"}, {u"loop", u"simple"}}, u"before");
    Sound(w, {{u"loop", u"wobble"}, {u"repeat", u"5000"}, {u"reprange", u"250"}}, u"owl");
    Sound(w, {{u"loop", u"BIDI"}, {u"from", u"6:00"}, {u"to", u"6:00"}}, u"always");
    w.Close().NewLine();
    w.Open(u"info", {{u"name", u"Cave"}, {u"exclusive", u"true"}}).Close();
    w.Open(u"info", {{u"name", u"Hall"}}).Close();
    w.Close();
    ASSERT_TRUE(Load(w));
    ASSERT_EQ(table.GetCount(), 3u);

    const AmbientInfo* forest = table.Find("FOREST");
    ASSERT_NE(forest, nullptr);
    // The flag marks the opposite of the attribute: "False" sets it, while "true" and a missing
    // attribute both leave the flags at 0, as Cave and Hall show below.
    EXPECT_EQ(forest->flags, AmbientInfo::kNotExclusive);
    // The three blanks in the file arrive as one.
    EXPECT_STREQ(forest->music, "forest day");
    EXPECT_STREQ(forest->music2, "");
    // An ASSERT, since the lines below index the array up to 4.
    ASSERT_EQ(forest->sounds.count, 5u);
    const AmbientSound& night = forest->sounds.data[0];
    EXPECT_STREQ(night.file, "night");
    EXPECT_EQ(night.mode, AmbientSound::kLoopOgg);
    EXPECT_EQ(night.from, 1320 * kMinute); // a window through midnight
    EXPECT_EQ(night.to, 240 * kMinute);
    // The fade is read as a time of day: 0:10 is 10 minutes, 10 * 2500000.
    EXPECT_EQ(night.fade, 25000000);
    EXPECT_EQ(night.volume, 80);
    EXPECT_EQ(forest->sounds.data[1].mode, AmbientSound::kLoopSimple); // repeat after loop is ignored
    EXPECT_EQ(forest->sounds.data[1].repeatRange, 0);
    EXPECT_EQ(forest->sounds.data[2].mode, AmbientSound::kLoopSimple); // loop after repeat wins
    EXPECT_EQ(forest->sounds.data[2].repeatRange, 70);
    const AmbientSound& owl = forest->sounds.data[3];
    // The mode holds either a loop kind or the repeat number itself.
    EXPECT_EQ(owl.mode, 5000); // an unknown loop kind is ignored
    EXPECT_EQ(owl.repeatRange, 250);
    EXPECT_EQ(owl.from, 0);
    EXPECT_EQ(owl.to, kAmbientDayLength); // no "to": the end of the day
    EXPECT_EQ(owl.volume, 100);
    const AmbientSound& always = forest->sounds.data[4];
    EXPECT_EQ(always.mode, AmbientSound::kLoopBidi);
    EXPECT_EQ(always.from, always.to); // equal times: no window

    EXPECT_EQ(table.Find("cave")->flags, 0u);
    EXPECT_EQ(table.Find("Hall")->flags, 0u);
    EXPECT_EQ(table.Find("Hall")->sounds.count, 0u);
    EXPECT_EQ(table.Find("Meadow"), nullptr);

    // Copies take everything; Clear empties.
    AmbientInfo copy;
    ASSERT_TRUE(copy.CopyFrom(*forest));
    EXPECT_STREQ(copy.name, "Forest");
    ASSERT_EQ(copy.sounds.count, 5u);
    // The copy has its own array, so clearing it further down does not touch the sounds of the
    // table.
    EXPECT_NE(copy.sounds.data, forest->sounds.data);
    EXPECT_EQ(copy.sounds.data[0].fade, 25000000);
    copy.Clear();
    EXPECT_STREQ(copy.name, "");
    EXPECT_EQ(copy.sounds.count, 0u);

    // Loading again replaces the table.
    TagTableWriter one;
    one.Open(u"infos").Open(u"info", {{u"name", u"Only"}}).Close().Close();
    ASSERT_TRUE(Load(one));
    EXPECT_EQ(table.GetCount(), 1u);
}

TEST_F(AmbientTableTest, DamagedFilesKeepTheEnvironmentsBeforeTheFault)
{
    // "kept" is the number of environments that must remain after the failed load.
    struct Case {
        const char* what;
        std::u16string text;
        uint32_t kept;
    };
    const std::u16string good = u"<info name=\"A\"><sound>s</sound></info>";
    // An environment counts once it has been read to its end: the broken "B" is dropped whole, and
    // "A" stays where it came first. The load answers false even when something was kept.
    const Case cases[] = {
        {"a child of another name", u"<infos>" + good + u"<info name=\"B\"><volume>3</volume></info></infos>", 1},
        {"another element in the list", u"<infos>" + good + u"<sounds></sounds></infos>", 1},
        {"no list element", u"<info name=\"A\"></info>", 0},
        {"a missing end of the list", u"<infos>" + good, 1},
        {"a missing end of an environment", u"<infos>" + good + u"<info name=\"B\"><sound>x</sound>", 1},
        {"an unclosed sound", u"<infos><info name=\"B\"><sound>x</info></infos>", 0},
        {"an empty file", u"", 0},
    };
    for (const Case& c : cases) {
        TagTableWriter w;
        // Raw puts the text in as it stands, so the broken markup reaches the reader.
        w.Raw(c.text);
        EXPECT_FALSE(Load(w)) << c.what;
        EXPECT_EQ(table.GetCount(), c.kept) << c.what;
        // With nothing kept there is no first environment to look at.
        if (c.kept) {
            EXPECT_STREQ(table.Get(0).name, "A");
        }
    }
    EXPECT_FALSE(table.Load((folder / "missing.txt").c_str(), true));
    EXPECT_EQ(table.GetCount(), 0u);
}

class AmbientSoundManagerTest : public soundtest::SoundManagerTestBase {};

TEST_F(AmbientSoundManagerTest, InitLoadsTheTable)
{
    TagTableWriter w;
    w.Open(u"infos").Open(u"info", {{u"name", u"Swamp"}}).Element(u"sound", {{u"repeat", u"3000"}}, u"frog");
    w.Close().Close();
    // Has to be on disk before Make(), because the manager reads the table while it is being set
    // up.
    ASSERT_TRUE(w.Save(folder + "/Data/AmbientAudioInfo.txt"));
    Make();
    // With the file gone, the environment found below can only have been read during Make(), not
    // on the first request.
    std::filesystem::remove(folder + "/Data/AmbientAudioInfo.txt");
    const AmbientInfo* swamp = manager->GetAmbientAudioInfo().Find("swamp");
    ASSERT_NE(swamp, nullptr);
    ASSERT_EQ(swamp->sounds.count, 1u);
    // With no "loop" attribute, the repeat number becomes the mode.
    EXPECT_EQ(swamp->sounds.data[0].mode, 3000);
}
