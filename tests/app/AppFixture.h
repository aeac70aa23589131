// An application started on the demo data in a scratch folder: the data is
// written once per test run or program and copied for each suite, each test
// starts in that folder with the default settings, and the application and
// its log files are gone after it.
// The demo's video archive is kept aside, so that a start-up does not play
// the intro (the video tests put it back).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "app/Application.h"
#include "app/game/Game.h"
#include "app/StartConfig.h"
#include "app/WinMain.h"
#include "foundation/Archive/LHFS.h"
#include "foundation/Report.h"
#include "platform/window/MessageBox.h"
#include "render/device/D3DFramework.h"
#include "render/device/D3DParams.h"
#include "scene/GfxIni.h"
#include "tests/common/TempFolder.h"
#include "tools/kit/demo/DemoData.h"

namespace apptest {

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class AppFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        data = new testkit::TempFolder("tm_appdata_");
        std::string error;
        ASSERT_TRUE(CopyDemoData(data->path, &error)) << error;
        gfxIni = ReadText(data->path + "/gfx.ini");
        d3dParams = ReadText(data->path + "/d3dparams.ini");
        const std::string videos = data->path + "/" + demo::kVideoArchive;
        videoArchive = ReadText(videos);
        std::filesystem::remove(videos);
    }
    static void TearDownTestSuite()
    {
        delete data;
        data = nullptr;
    }

    void SetUp() override
    {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd = cwd;
        ASSERT_EQ(chdir(data->path.c_str()), 0);
        Remember("XDG_DOCUMENTS_DIR", data->path + "/documents");
        Remember("XDG_CONFIG_HOME", data->path + "/config");
        // The running game's folder too is this test program's own: test
        // programs run side by side must not share their level states.
        std::filesystem::create_directories(data->path + "/runtime");
        std::filesystem::permissions(data->path + "/runtime", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        Remember("XDG_RUNTIME_DIR", data->path + "/runtime");
        std::filesystem::create_directories(data->path + "/cache");
        Remember("XDG_CACHE_HOME", data->path + "/cache");
        std::ofstream("gfx.ini", std::ios::binary) << gfxIni;
        std::ofstream("d3dparams.ini", std::ios::binary) << d3dParams;
        ResetD3DSettings();
        ResetGfxSettingsForTesting();
        ReadStartConfig(""); // the defaults
        StartConfig::sound = false;
        startConfigAccepted = false;
        SetMessageBoxAnswerForTesting(IDOK);
    }

    void TearDown() override
    {
        Stop();
        ErrorLog::CloseLogFile();
        ErrorLog::SetFlags(0);
        for (const auto& entry : std::filesystem::directory_iterator(data->path)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with("log.txt") || name.starts_with("Tarrowmere_screenshot_"))
                std::filesystem::remove(entry.path());
        }
        EXPECT_EQ(chdir(oldCwd.c_str()), 0);
        for (const auto& [name, value] : savedEnvironment) {
            if (value.second)
                setenv(name.c_str(), value.first.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        SetMessageBoxAnswerForTesting(0);
    }

    // Mounts the archives, makes the application and runs its start-up.
    void Start()
    {
        ASSERT_TRUE(LHFS::Open("main.dat", 1));
        app = new Application;
        theApplication = app;
        app->Init(reinterpret_cast<HINSTANCE>(&instanceToken));
    }

    void Stop()
    {
        if (!app)
            return;
        theApplication = nullptr;
        delete app;
        app = nullptr;
    }

    // The demo data is written once: by the test run (its folder named by
    // TM_TEST_DEMO_DATA) or else by this program, and each suite starts on
    // a fresh copy of it.
    // A failed write fails every suite, not only the first.
    static bool CopyDemoData(const std::string& folder, std::string* error)
    {
        std::string source;
        if (const char* shared = std::getenv("TM_TEST_DEMO_DATA"); shared && *shared) {
            source = shared;
        } else {
            static const testkit::TempFolder written("tm_demodata_");
            static const std::string writeError = [] {
                std::string failure;
                return demo::WriteDemoData(written.path, &failure) ? std::string() : "writing the demo data: " + failure;
            }();
            if (!writeError.empty()) {
                *error = writeError;
                return false;
            }
            source = written.path;
        }
        std::error_code failed;
        std::filesystem::copy(source, folder,
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                              failed);
        if (failed)
            *error = "copying the demo data from " + source + ": " + failed.message();
        return !failed;
    }

    static std::string Log(const char* name = "log.txt") { return ReadText(data->path + "/" + name); }
    static bool Exists(const std::string& name) { return std::filesystem::exists(data->path + "/" + name); }

    void Remember(const std::string& name, const std::string& value)
    {
        const char* old = std::getenv(name.c_str());
        savedEnvironment[name] = {old ? old : "", old != nullptr};
        setenv(name.c_str(), value.c_str(), 1);
    }

    inline static testkit::TempFolder* data = nullptr;
    inline static std::string gfxIni, d3dParams, videoArchive;
    inline static char instanceToken = 0;
    Application* app = nullptr;
    std::string oldCwd;
    std::map<std::string, std::pair<std::string, bool>> savedEnvironment;
};

} // namespace apptest
