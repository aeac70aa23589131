/*
 * Writes short configuration texts to a temporary file, has ReadStartConfig read them, and checks
 * the result it returns, the StartConfig globals it fills and the error boxes it raises. The
 * fixture's Read makes that round trip, with an answer to message boxes set beforehand so that the
 * tests need no user. The settings are globals shared by all tests and some outlast a reading, so
 * SetUp puts those back first. The last test calls the line splitter directly, without a file.
 */
#include <gtest/gtest.h>

#include "app/StartConfig.h"
#include "platform/window/MessageBox.h"
#include "tests/common/TempFolder.h"
#include "tests/scene/KitLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <unistd.h>

namespace
{

class StartConfigFile : public testing::Test
{
protected:
    void SetUp() override
    {
        path_ = dir_ / "start.cfg";
        SetMessageBoxAnswerForTesting(IDOK);
        // A reading leaves these three as they are when the file does not name them, so without
        // this a value from one test would show up in the next.
        StartConfig::gamedifficulty = 255;
        StartConfig::testmode = false;
        StartConfig::timersave = false;
    }
    void TearDown() override
    {
        SetMessageBoxAnswerForTesting(0);
    }

    // Writes the text as the file and reads it; counts the error boxes.
    bool Read(const std::string& text)
    {
        // The temporary stream closes at the end of this statement, so the text is on file before
        // it is read. Binary mode keeps the line ends exactly as the test gives them.
        std::ofstream(path_, std::ios::binary) << text;
        // The box count runs on across readings, so the difference is taken; boxes_ speaks for the
        // latest Read alone.
        unsigned before = MessageBoxCountForTesting();
        bool result = ReadStartConfig(path_.c_str());
        boxes_ = MessageBoxCountForTesting() - before;
        return result;
    }

    testkit::TempFolder dir_{"tm_startcfg_"};
    std::string path_;
    unsigned boxes_ = 0;
};

} // namespace

TEST_F(StartConfigFile, EveryKeyIsStored)
{
    EXPECT_TRUE(Read("gametype=server_coop\r\n"
                     "gamedifficulty=2\r\n"
                     "net_address=192.168.0.7\r\n"
                     "net_port=2302\r\n"
                     "level_name=Town\r\n"
                     "player_chartype=Hero Priest\r\n"
                     "player_maintype=thief\r\n"
                     "player_x=-120\r\n"
                     "player_y=4096\r\n"
                     "spawn_beings=dialog\r\n"
                     "sound=no\r\n"
                     "democaching=yes\r\n"
                     "testmode=yes\r\n"
                     "volume_music=10\r\n"
                     "volume_ambient=50\r\n"
                     "volume_player=20\r\n"
                     "volume_otherchar=30\r\n"
                     "volume_otheraction=40\r\n"
                     "volume_ui=60\r\n"
                     "timersave=yes\r\n"
                     "invincible=yes\r\n"));
    EXPECT_EQ(boxes_, 0u);
    using namespace StartConfig;
    EXPECT_EQ(gametype, kServerCoop);
    EXPECT_EQ(gamedifficulty, 2);
    EXPECT_STREQ(net_address, "192.168.0.7");
    EXPECT_EQ(net_port, 2302);
    EXPECT_STREQ(level_name, "Town");
    EXPECT_STREQ(player_chartype, "Hero Priest");
    EXPECT_EQ(player_maintype, kThief);
    EXPECT_EQ(player_x, -120);
    EXPECT_EQ(player_y, 4096);
    EXPECT_EQ(spawn_beings, kSpawnDialog);
    EXPECT_FALSE(sound);
    EXPECT_FALSE(democaching);
    EXPECT_TRUE(testmode);
    EXPECT_TRUE(timersave);
    EXPECT_TRUE(invincible);
    // Volumes are given in percent and stored as fractions, 10 becoming 0.1, in the order of the
    // volume lines above. The seventh has no line of its own: it ends at 0.5 here and at -1 after
    // a reading without volume lines.
    const float expected[7] = {0.1f, 0.5f, 0.2f, 0.3f, 0.4f, 0.6f, 0.5f};
    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ(volumes[i], expected[i]) << i;

    // A second reading resets what it should and keeps the three sticky values.
    EXPECT_FALSE(Read("; nothing\r\n"));
    EXPECT_EQ(gametype, kSingle);
    EXPECT_EQ(net_address[0], 0);
    EXPECT_EQ(net_port, 0);
    EXPECT_EQ(spawn_beings, kSpawnAll);
    EXPECT_TRUE(sound);
    EXPECT_FALSE(invincible);
    EXPECT_FLOAT_EQ(volumes[6], -1.0f);
    EXPECT_EQ(gamedifficulty, 2);
    EXPECT_TRUE(testmode);
    EXPECT_TRUE(timersave);

    // Needed because testmode survives a reading: the one above left it on.
    ResetStartConfigTestOptions();
    EXPECT_FALSE(testmode);
    EXPECT_EQ(spawn_beings, kSpawnAll);
}

TEST_F(StartConfigFile, ResultDependsOnWhatThereIsToStart)
{
    const char* comments = "; a comment\r\n\r\n;another\r\n";
    EXPECT_FALSE(Read(comments));
    // A server without a level has nothing to start, while a client needs no level, and a level
    // name is enough by itself.
    EXPECT_FALSE(Read(std::string(comments) + "gametype=server_dm\r\n"));
    EXPECT_TRUE(Read(std::string(comments) + "gametype=client_local\r\n"));
    EXPECT_TRUE(Read(std::string(comments) + "gametype=client_remote\r\n"));
    EXPECT_TRUE(Read("level_name=x\r\n"));
    EXPECT_EQ(boxes_, 0u);
    {
        // A file that cannot be read is named in the log.
        scenekit::LogCapture log;
        // The folder exists but this file is never written, so opening it fails.
        const std::string absent = dir_ / "absent.cfg";
        EXPECT_FALSE(ReadStartConfig(absent.c_str()));
        EXPECT_TRUE(log.Contains("ERROR: The start configuration \"" + absent + "\" cannot be read"));
    }
    EXPECT_FALSE(ReadStartConfig(""));
    EXPECT_FALSE(ReadStartConfig(nullptr));
}

TEST_F(StartConfigFile, KeysAndWordsIgnoreCaseAndSpacesAreTrimmed)
{
    // False only because no level is named; the type checked below was still stored.
    EXPECT_FALSE(Read("  GAMETYPE   =   Server_DM  \r\n"));
    EXPECT_EQ(boxes_, 0u);
    EXPECT_EQ(StartConfig::gametype, StartConfig::kServerDM);
    // Tabs are not trimmed: they stay part of the text.
    EXPECT_TRUE(Read("gametype=client_local\r\nnet_address=\thost\r\n"));
    EXPECT_STREQ(StartConfig::net_address, "\thost");
}

TEST_F(StartConfigFile, NumbersAndVolumes)
{
    EXPECT_TRUE(Read("level_name=a\r\nvolume_music=150\r\nvolume_ui=-20\r\nplayer_x=12abc\r\nplayer_y=abc\r\n"
                     "net_port=65535\r\n"));
    EXPECT_FLOAT_EQ(StartConfig::volumes[0], 1.5f); // a volume is not clamped
    EXPECT_FLOAT_EQ(StartConfig::volumes[5], -0.2f);
    // Leading digits count and the rest is dropped, so 12abc gives 12 and abc gives 0. Neither
    // ends the reading, unlike a number out of range.
    EXPECT_EQ(StartConfig::player_x, 12);
    EXPECT_EQ(StartConfig::player_y, 0);
    EXPECT_EQ(StartConfig::net_port, 65535);
}

TEST_F(StartConfigFile, ABadLineIsReportedAndEndsTheReading)
{
    struct Case
    {
        const char* line;
    };
    // A semicolon marks a comment only in the first column, and a line of spaces is not an empty
    // line, so both are errors here. The numbers are each outside the range of their setting.
    const Case cases[] = {
        {"unknown_key=1"},
        {"gametype=multi"},
        {"democaching=maybe"},
        {"no equals sign"},
        {"   ; indented text without equals"},
        {"    "},
        {"net_port=70000"},  // would silently become port 4464
        {"net_port=-1"},
        {"gamedifficulty=300"},
        {"player_x=99999999999"},
        {"net_address=" /* + 100 characters, below */},
    };
    for (const Case& c : cases)
    {
        std::string line = c.line;
        // 100 characters is one more than the longest address accepted, tested below with 99.
        if (line == "net_address=")
            line += std::string(100, 'a');
        SCOPED_TRACE(line);
        EXPECT_FALSE(Read("level_name=Before\r\n" + line + "\r\nplayer_maintype=paladin\r\nnet_port=7\r\n"));
        EXPECT_EQ(boxes_, 1u);
        EXPECT_EQ(LastMessageBoxForTesting().text, line);
        EXPECT_EQ(LastMessageBoxForTesting().caption, "Error in following line");
        // The lines before it stay applied, the ones after it are not read.
        EXPECT_STREQ(StartConfig::level_name, "Before");
        // The paladin and port 7 stand after the bad line, so neither may appear. Port 0 also
        // shows that 70000 and -1 left nothing behind.
        EXPECT_EQ(StartConfig::player_maintype, StartConfig::kPriest);
        EXPECT_EQ(StartConfig::net_port, 0);
        EXPECT_EQ(StartConfig::net_address[0], 0);
    }
    // A text that fits exactly is taken.
    EXPECT_TRUE(Read("level_name=a\r\nnet_address=" + std::string(99, 'b') + "\r\n"));
    EXPECT_EQ(std::strlen(StartConfig::net_address), 99u);
    // Format characters in a bad line are shown as they are; only the first
    // bad line is reported.
    EXPECT_FALSE(Read("%s%n%s=1\r\nsecond bad line\r\n"));
    EXPECT_EQ(boxes_, 1u);
    EXPECT_EQ(LastMessageBoxForTesting().text, "%s%n%s=1");
}

TEST_F(StartConfigFile, LineEndsAndOverlongLines)
{
    // LF-only and CR-only line ends work as well as CR LF.
    EXPECT_TRUE(Read("gametype=client_local\nnet_port=5\n"));
    EXPECT_EQ(StartConfig::net_port, 5);
    // The last line has no line end at all and is still read.
    EXPECT_TRUE(Read("gametype=client_local\rnet_port=6"));
    EXPECT_EQ(StartConfig::net_port, 6);

    // A line of 998 characters is read; one of 999 ends the reading there.
    std::string fits = "level_name=" + std::string(998 - 11, 'x');
    EXPECT_TRUE(Read(fits + "\r\nnet_port=9\r\n"));
    // The key and its equals sign take 11 of the 998 characters, which leaves 987 for the name.
    EXPECT_EQ(std::strlen(StartConfig::level_name), 987u);
    EXPECT_EQ(StartConfig::net_port, 9);
    std::string tooLong = "level_name=" + std::string(999 - 11, 'x');
    // Still true, as the first line already named a level. The port stays 0 because reading
    // stopped at the long line, and unlike a bad line it raises no box.
    EXPECT_TRUE(Read("level_name=first\r\n" + tooLong + "\r\nnet_port=9\r\n"));
    EXPECT_STREQ(StartConfig::level_name, "first");
    EXPECT_EQ(StartConfig::net_port, 0);
    EXPECT_EQ(boxes_, 0u);
}

TEST(StartConfigLine, SplitsAtTheFirstEqualsAndTrimsSpaces)
{
    // An array rather than a literal, since the splitter takes a pointer to writable text. The
    // space inside the key and the second equals sign must both survive.
    char line[] = "  key name = a=b  ";
    char* key = nullptr;
    char* value = nullptr;
    ASSERT_TRUE(ParseStartConfigLine(line, &key, &value));
    EXPECT_STREQ(key, "key name");
    EXPECT_STREQ(value, "a=b");
    char none[] = "nothing";
    EXPECT_FALSE(ParseStartConfigLine(none, &key, &value));
}
