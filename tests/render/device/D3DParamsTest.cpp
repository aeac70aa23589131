/*
 * Checks where the display settings get their values: built-in defaults, single key and value
 * pairs, and d3dparams.ini, looked for in the save-games folder under the documents folder and
 * then in the working folder. The tests share the global g_D3DSettings, so the fixture resets it
 * before and after each one, and it points XDG_DOCUMENTS_DIR and the working folder at a temporary
 * tree. A save goes to the documents copy when its folder exists, else to the working folder. The
 * last test kills a save in a child process.
 */
#include <gtest/gtest.h>

#include "foundation/ParamList.h"
#include "platform/d3d8/D3D8.h"
#include "render/device/D3DParams.h"
#include "tests/common/TempFolder.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Each test runs with its own documents folder and working folder.
class D3DParamsFiles : public testing::Test
{
protected:
    // docs_ is only named here, not made, because the first test checks that applying the settings
    // makes it.
    void SetUp() override
    {
        ResetD3DSettings();
        docs_ = root_ / "docs";
        work_ = root_ / "work";
        ASSERT_EQ(mkdir(work_.c_str(), 0755), 0);
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        oldCwd_ = cwd;
        const char* xdg = std::getenv("XDG_DOCUMENTS_DIR");
        // An unset variable is kept apart from an empty one, so that TearDown can restore either.
        // The text is copied because the setenv below may invalidate the pointer from getenv.
        hadXdg_ = xdg != nullptr;
        if (hadXdg_)
            oldXdg_ = xdg;
        setenv("XDG_DOCUMENTS_DIR", docs_.c_str(), 1);
        ASSERT_EQ(chdir(work_.c_str()), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
        if (hadXdg_)
            setenv("XDG_DOCUMENTS_DIR", oldXdg_.c_str(), 1);
        else
            unsetenv("XDG_DOCUMENTS_DIR");
        ResetD3DSettings();
    }

    std::string SaveGamesFolder() const { return docs_ + "/Tarrowmere_SaveGames"; }
    // mkdir makes a single level, so docs_ must exist by now: call ApplyD3DParams or SaveD3DParams
    // first, as both make it.
    void MakeSaveGamesFolder() const { ASSERT_EQ(mkdir(SaveGamesFolder().c_str(), 0755), 0); }
    static void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    testkit::TempFolder root_{"tm_d3dparams_"};
    std::string docs_, work_, oldCwd_, oldXdg_;
    bool hadXdg_ = false;
};

} // namespace

TEST_F(D3DParamsFiles, NoFileAnywhereKeepsTheDefaults)
{
    EXPECT_FALSE(ApplyD3DParams());
    const D3DSettings& s = g_D3DSettings;
    EXPECT_TRUE(s.StartWindowed);
    EXPECT_EQ(s.InitialScreenWidth, 800u);
    EXPECT_EQ(s.InitialScreenHeight, 600u);
    EXPECT_EQ(s.BackBufferFormat, uint32_t(D3DFMT_A8R8G8B8));
    EXPECT_TRUE(s.UseDepthBuffer);
    EXPECT_EQ(s.MinDepthBits, 16);
    EXPECT_EQ(s.MinStencilBits, 0);
    EXPECT_EQ(s.NumBackBuffers, 1u);
    EXPECT_EQ(s.SwapEffect, uint32_t(D3DSWAPEFFECT_DISCARD));
    EXPECT_EQ(s.DesiredCreateDeviceBehaviorFlags, 0x50u);
    EXPECT_EQ(s.MaxLinePrimitiveCount, 32767u);
    EXPECT_EQ(s.MaxTrianglePrimitiveCount, 21845u);
    EXPECT_EQ(s.VertexBufferFlushNumVertices, 0u);
    EXPECT_EQ(s.RefreshRate, 0xFFFFFFFFu);
    EXPECT_EQ(s.MotionBlurRatio, 0x80FFFFFFu);
    EXPECT_FALSE(s.LockableBackBuffer);
    EXPECT_EQ(s.RenderStateOverrides.count, 0);
    // The documents folder itself is made when missing.
    struct stat info;
    EXPECT_EQ(stat(docs_.c_str(), &info), 0);
}

TEST_F(D3DParamsFiles, KeysOverridesAndTheirByteOrder)
{
    // known is the expected return of SetD3DParam: true when the key was recognised, whatever its
    // value.
    struct Case
    {
        const char* key;
        int value;
        bool known;
    };
    const Case cases[] = {
        {"RenderState_Lighting", 137, true},
        {"RenderState_Lighting2", 35072, true}, // 0x8900: state 137, value 0
        {"TextureStage0", (D3DTSS_COLOROP << 8) | D3DTOP_MODULATE, true},
        {"TextureStage0_anything", 0x12345, true},
        {"lockablebackbuffer", 1, false}, // case matters
        {"NoSuchKey", 1, false},
        {"LockableBackBuffer", 5, true},
        {"InitialScreenWidth", 1024, true},
        {"MinDepthBits", 24, true},
        {"StartWindowed", 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SetD3DParam(c.key, c.value), c.known) << c.key;
    EXPECT_FALSE(SetD3DParam(nullptr, 1));

    // An override packs the state in the high byte and the value in the low one. 35072 is 0x8900,
    // so state 0x89 (137) and value 0; a plain 137 is 0x0089, so state 0 and value 137. Refused
    // keys append nothing, which leaves two entries in each list.
    const D3DSettings& s = g_D3DSettings;
    ASSERT_EQ(s.RenderStateOverrides.count, 2);
    EXPECT_EQ(D3DOverrideState(s.RenderStateOverrides[0]), 0u);
    EXPECT_EQ(D3DOverrideValue(s.RenderStateOverrides[0]), 137u);
    EXPECT_EQ(D3DOverrideState(s.RenderStateOverrides[1]), uint32_t(D3DRS_LIGHTING));
    EXPECT_EQ(D3DOverrideValue(s.RenderStateOverrides[1]), 0u);
    ASSERT_EQ(s.TextureStageOverrides.count, 2);
    EXPECT_EQ(D3DOverrideState(s.TextureStageOverrides[0]), uint32_t(D3DTSS_COLOROP));
    EXPECT_EQ(D3DOverrideValue(s.TextureStageOverrides[0]), uint32_t(D3DTOP_MODULATE));
    EXPECT_EQ(s.TextureStageOverrides[1], 0x2345u); // only the two low bytes are carried
    EXPECT_TRUE(s.LockableBackBuffer);
    EXPECT_EQ(s.InitialScreenWidth, 1024u);
    EXPECT_EQ(s.MinDepthBits, 24);
    EXPECT_FALSE(s.StartWindowed);

    // The flush size from the file is at least 32; only an absent key leaves 0.
    const int64_t flush[][2] = {{10, 32}, {0, 32}, {33, 33}, {-1, 0xFFFFFFFF}};
    // The minimum is applied to the unsigned value: 10 and 0 rise to 32 and 33 stays, while -1 is
    // already 0xFFFFFFFF and is left alone. The table is 64 bits wide to hold both -1 and
    // 0xFFFFFFFF.
    for (const auto& f : flush)
    {
        ASSERT_TRUE(SetD3DParam("VertexBufferFlushNumVertices", int(f[0])));
        EXPECT_EQ(s.VertexBufferFlushNumVertices, uint32_t(f[1])) << f[0];
    }
}

TEST_F(D3DParamsFiles, DocumentsCopyComesFirstThenTheWorkingFolder)
{
    Write(work_ + "/d3dparams.ini", "[Display]\nInitialScreenWidth=640\nRenderState_Lighting=35072\n");
    ASSERT_TRUE(ApplyD3DParams());
    EXPECT_EQ(g_D3DSettings.InitialScreenWidth, 640u);
    EXPECT_EQ(g_D3DSettings.RenderStateOverrides.count, 1);

    // The first ApplyD3DParams has made docs_, so the folder can be added inside it now.
    MakeSaveGamesFolder();
    Write(SaveGamesFolder() + "/d3dparams.ini", "InitialScreenWidth=1280\nRenderState_Lighting=35072\n");
    // There is no reset in between, so the count of 2 below is one override from each reading. Had
    // this call read the working folder's file as well, it would be 3.
    ASSERT_TRUE(ApplyD3DParams());
    EXPECT_EQ(g_D3DSettings.InitialScreenWidth, 1280u);
    // A second reading appends its overrides again.
    EXPECT_EQ(g_D3DSettings.RenderStateOverrides.count, 2);

    // The path comes back with backslashes after the documents folder, though the tests reach the
    // same file with forward slashes.
    EXPECT_EQ(GetD3DParamsDocumentsPath(), docs_ + "\\Tarrowmere_SaveGames\\d3dparams.ini");
}

TEST_F(D3DParamsFiles, AMissingDocumentsCopyFallsThroughWithoutAnError)
{
    // Only the working folder has the file: its values, and not a word about
    // the documents folder, with or without its save-games folder.
    for (bool folder : {false, true}) {
        if (folder)
            MakeSaveGamesFolder();
        // Written anew each time, since the save of the first round replaced this copy.
        Write(work_ + "/d3dparams.ini", "InitialScreenWidth=640\n");
        ResetD3DSettings();
        testing::internal::CaptureStdout();
        // Results are held in variables and checked after the capture ends, so that the captured
        // text is only what loading and saving print.
        const bool loaded = ApplyD3DParams();
        ParamList list;
        ASSERT_TRUE(list.Set("InitialScreenHeight", 480));
        const bool saved = SaveD3DParams(list);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(loaded);
        EXPECT_EQ(g_D3DSettings.InitialScreenWidth, 640u);
        EXPECT_TRUE(saved);
        EXPECT_EQ(printed.find("ERROR"), std::string::npos) << printed;
        if (folder) // the save went to the documents copy, read from then on
            EXPECT_NE(Read(SaveGamesFolder() + "/d3dparams.ini").find("InitialScreenHeight=480"), std::string::npos);
        else
            EXPECT_NE(Read(work_ + "/d3dparams.ini").find("InitialScreenHeight=480"), std::string::npos);
    }
}

TEST_F(D3DParamsFiles, SavingFallsBackToTheWorkingFolder)
{
    // The documents folder exists but has no "Tarrowmere_SaveGames" folder.
    ParamList list;
    ASSERT_TRUE(list.Set("InitialScreenWidth", 1024));
    ASSERT_TRUE(list.Set("MaxRefreshRate", 75));
    ASSERT_TRUE(SaveD3DParams(list));
    std::string saved = Read(work_ + "/d3dparams.ini");
    EXPECT_NE(saved.find("InitialScreenWidth=1024"), std::string::npos);
    EXPECT_NE(saved.find("MaxRefreshRate=75"), std::string::npos);

    // With the folder, the documents copy is written and read back.
    MakeSaveGamesFolder();
    ParamList options;
    // The save-games folder exists but is still empty, so the load falls through to the working
    // folder while the next save does not.
    ASSERT_TRUE(LoadD3DParams(options)); // the working folder's copy
    ASSERT_TRUE(options.Set("InitialScreenHeight", 768));
    ASSERT_TRUE(SaveD3DParams(options));
    EXPECT_NE(Read(SaveGamesFolder() + "/d3dparams.ini").find("InitialScreenHeight=768"), std::string::npos);
    // The fallback copy must stay byte for byte as it was once the documents copy is in use.
    EXPECT_EQ(Read(work_ + "/d3dparams.ini"), saved);

    ParamList again;
    // Only the documents copy holds InitialScreenHeight, so finding 768 shows which file was read.
    ASSERT_TRUE(LoadD3DParams(again));
    int32_t value = 0;
    ASSERT_TRUE(again.Get("InitialScreenHeight", &value));
    EXPECT_EQ(value, 768);
}

// The display settings of a game killed while it writes them stay whole, and
// the next start removes what the write left beside them.
TEST_F(D3DParamsFiles, AKilledSaveKeepsTheSettingsAndTheNextStartTidiesUp)
{
    std::filesystem::create_directories(SaveGamesFolder());
    const std::string file = SaveGamesFolder() + "/d3dparams.ini";
    const std::string old = "InitialScreenWidth=1280\r\nInitialScreenHeight=1024\r\nStartWindowed=0\r\n";
    Write(file, old);
    // The style is a global flag, put back after the check. "fast" forks at the statement, so the
    // child works in this test's folders; "threadsafe" would start the program again and run the
    // test from its beginning.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    // Runs only in the child, so the limits set here end with it and the parent can still write
    // files.
    const auto write = [&] {
        ParamList params;
        LoadD3DParams(params);
        params.Set("InitialScreenWidth", 800);
        params.Set("InitialScreenHeight", 600);
        // Files may grow to 16 bytes: the system ends the process that
        // writes past them, in the middle of its write.
        const rlimit noCore{0, 0}, small{16, 16};
        // SIGXFSZ dumps core by default; a limit of zero keeps a core file from being left behind.
        setrlimit(RLIMIT_CORE, &noCore);
        setrlimit(RLIMIT_FSIZE, &small);
        SaveD3DParams(params);
        // Reached only if the save was not killed. A normal exit then fails the KilledBySignal
        // check.
        std::exit(0);
    };
    EXPECT_EXIT(write(), testing::KilledBySignal(SIGXFSZ), "");
    GTEST_FLAG_SET(death_test_style, style);
    // The old text is intact, so the killed save was writing to another file and had not yet
    // replaced this one.
    EXPECT_EQ(Read(file), old);
    // Directory order is unspecified, so with two entries only the number is compared; the names
    // are compared once a single file should remain.
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(SaveGamesFolder()))
            found.push_back(entry.path().filename().string());
        return found;
    };
    EXPECT_EQ(names().size(), 2u) << "the killed write's file";

    // Applying the settings both clears the leftover and reads the old file: the width is 1280,
    // not the 800 of the killed save.
    ASSERT_TRUE(ApplyD3DParams());
    EXPECT_EQ(g_D3DSettings.InitialScreenWidth, 1280u);
    EXPECT_FALSE(g_D3DSettings.StartWindowed);
    EXPECT_EQ(names(), std::vector<std::string>({"d3dparams.ini"}));
}
