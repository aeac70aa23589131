// gfx.ini: defaults, the keys and their rules, and the tree-swing conversion.
#include <gtest/gtest.h>

#include <fstream>

#include "scene/GfxIni.h"
#include "scene/sprites/TreeSwing.h"
#include "tests/scene/KitBitmaps.h"

namespace {

// The graphics settings and the tree-swing settings are globals shared by every test in the
// process, so the fixture resets both around each test. ReadText sends text through the real file
// reader, while some tests call ApplyGfxSetting directly to see one key accepted or refused.
class GfxIniTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetGfxSettingsForTesting();
        dir = scenekit::MakeTempDir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        ResetGfxSettingsForTesting();
        g_TreeSwingSettings = TreeSwingSettings{};
    }

    bool ReadText(const std::string& text)
    {
        const std::string path = dir + "/gfx.ini";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before ReadGfxIni opens it. Binary mode keeps the \r\n line ends as the test
        // wrote them.
        std::ofstream(path, std::ios::binary) << text;
        ::testing::internal::CaptureStdout();
        const bool ok = ReadGfxIni(path.c_str());
        ::testing::internal::GetCapturedStdout();
        return ok;
    }

    std::string dir;
};

TEST_F(GfxIniTest, MissingFileKeepsEveryDefault)
{
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(ReadGfxIni((dir + "/none.ini").c_str()));
    ::testing::internal::GetCapturedStdout();
    const GfxSettings& s = g_GfxSettings;
    EXPECT_TRUE(s.CreateLogFile);
    EXPECT_FALSE(s.IgnoreSpritePaths);
    EXPECT_TRUE(s.TimeBiasAnimationsOnLoad);
    EXPECT_FALSE(s.WriteFPF);
    EXPECT_TRUE(s.BatchLoadCharacterGfx);
    EXPECT_TRUE(s.BackupCropped);
    EXPECT_EQ(s.VideoFileLoadMode, 2);

    FillTreeSwingSettings(s);
    EXPECT_FLOAT_EQ(g_TreeSwingSettings.basicSwing, 0.001f);
    EXPECT_FLOAT_EQ(g_TreeSwingSettings.maxRandomDelta, 0.005f);
    EXPECT_EQ(g_TreeSwingSettings.period, 2500000);
    EXPECT_EQ(g_TreeSwingSettings.maxRandomPeriodDelta, 0);
}

TEST_F(GfxIniTest, KeysSetTheirValuesInFileOrder)
{
    // CreateLogFile is turned off before createlogfile = 1 follows, so a reader that ignored case
    // would end with it on and fail the check below.
    ASSERT_TRUE(ReadText("WriteFPF = 7\r\nCreateLogFile = 0\r\ncreatelogfile = 1\r\nIgnoreSpritePaths = 1\r\n"
                         "TreeAnimationPeriodMs = 4000\r\nTreeAnimationMaxRndPeriodDeltaMS = 250\r\n"
                         "TreeAnimationBasicSwing = 2000\r\nVideoFileLoadMode = 1\r\nUnknownKey = 5\r\n"));
    EXPECT_TRUE(g_GfxSettings.WriteFPF);       // any non-zero value is on
    EXPECT_FALSE(g_GfxSettings.CreateLogFile); // the other spelling is not the key
    EXPECT_TRUE(g_GfxSettings.IgnoreSpritePaths);
    EXPECT_EQ(g_GfxSettings.VideoFileLoadMode, 1);
    FillTreeSwingSettings(g_GfxSettings);
    // Milliseconds become microseconds (4000 to 4000000, 250 to 250000), and the swing is given in
    // millionths (2000 to 0.002).
    EXPECT_EQ(g_TreeSwingSettings.period, 4000000);
    EXPECT_EQ(g_TreeSwingSettings.maxRandomPeriodDelta, 250000);
    EXPECT_FLOAT_EQ(g_TreeSwingSettings.basicSwing, 0.002f);
}

TEST_F(GfxIniTest, VideoModeOutsideItsRangeIsIgnored)
{
    // 3 and -1 lie just outside the accepted 0 to 2.
    for (int bad : {3, -1, 1000}) {
        ResetGfxSettingsForTesting();
        EXPECT_FALSE(ApplyGfxSetting("VideoFileLoadMode", bad)) << bad;
        EXPECT_EQ(g_GfxSettings.VideoFileLoadMode, 2) << bad;
    }
    EXPECT_TRUE(ApplyGfxSetting("VideoFileLoadMode", 0));
    EXPECT_EQ(g_GfxSettings.VideoFileLoadMode, 0);
    EXPECT_FALSE(ApplyGfxSetting(nullptr, 1));
    // BackupCropped is on by default, so matching only the start of the key would switch it off
    // here.
    EXPECT_FALSE(ApplyGfxSetting("BackupCroppedX", 0));
    EXPECT_TRUE(g_GfxSettings.BackupCropped);
}

} // namespace
