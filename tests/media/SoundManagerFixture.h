// A sound manager over the offline mixer with an injected millisecond clock,
// a stand-in for the game, loose audio files in a fresh working folder and
// the settings file in a fresh configuration folder.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Report.h"
#include "media/Sound/SoundManager.h"
#include "platform/threads/Time.h"
#include "platform/dsound/DSound.h"
#include "tests/media/SoundFixtures.h"

namespace soundtest {

inline std::atomic<uint64_t> g_managerNow{10000000};
inline uint64_t ManagerMilliseconds()
{
    return g_managerNow.load();
}

// The game as the sound manager sees it.
class FakeGame : public SoundGameLink {
public:
    bool IsWindowActive() override { return active; }
    bool GetListenerPosition(int* x, int* y) override
    {
        *x = listenerX;
        *y = listenerY;
        return hasListener;
    }
    HWND GetMainWindow() override { return nullptr; }
    bool GetStartVolume(int category, float* npVolume) override
    {
        if (category < 0 || category >= SoundCategoryCount || startVolumes[category] < 0.0f)
            return false;
        *npVolume = startVolumes[category];
        return true;
    }

    bool active = true;
    float startVolumes[SoundCategoryCount] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    bool hasListener = false;
    int listenerX = 0;
    int listenerY = 0;
};

class SoundManagerTestBase : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = MakeTempFolder();
        ASSERT_FALSE(folder.empty());
        logPath = folder + "/log.txt";
        ErrorLog::SetLogFile(logPath.c_str());
        std::filesystem::create_directories(folder + "/Audio/Music");
        std::filesystem::create_directories(folder + "/Audio/Ambient");
        std::filesystem::create_directories(folder + "/Data");
        WaveSpec spec;
        // 200 ms and 2 s of a 1000 Hz tone, 44100 Hz mono.
        ASSERT_TRUE(WriteFileBytes(folder + "/Audio/beep.wav", WaveImage(spec, Bytes(Sine(44100, 1000, 8820, 20000)))));
        ASSERT_TRUE(WriteFileBytes(folder + "/Audio/long.wav", WaveImage(spec, Bytes(Sine(44100, 1000, 88200, 20000)))));
    }

    // Encodes the streams on first use (only the tests that play tracks pay
    // for oggenc); false when oggenc is missing.
    static bool PrepareStreams()
    {
        if (streamsTried)
            return haveOggenc;
        streamsTried = true;
        haveOggenc = HaveOggenc();
        if (!haveOggenc)
            return false;
        auto tone = [](double hz, uint32_t seconds) { return Sine(22050, hz, 22050 * seconds, 12000); };
        // Long enough (20 s) that a stream closed early keeps its position.
        bool ok = EncodeOgg(folder + "/Audio/Music/a.ogg", tone(441, 20), 22050, 1) &&
                  EncodeOgg(folder + "/Audio/Music/b.ogg", tone(882, 10), 22050, 1) &&
                  EncodeOgg(folder + "/Audio/Music/short.ogg", tone(441, 1), 22050, 1) &&
                  EncodeOgg(folder + "/Audio/Ambient/wind.ogg", tone(220, 10), 22050, 1);
        EXPECT_TRUE(ok) << "oggenc failed";
        haveOggenc = ok;
        return ok;
    }
    static void TearDownTestSuite()
    {
        ErrorLog::CloseLogFile();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        streamsTried = haveOggenc = false;
    }

    void SetUp() override
    {
        static int counter = 0;
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        configFolder = folder + "/config" + std::to_string(++counter);
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        hadXdg = xdg != nullptr;
        if (xdg)
            savedXdg = xdg;
        setenv("XDG_CONFIG_HOME", configFolder.c_str(), 1);
        DirectSoundSetOfflineForTesting(true);
        SetMillisecondSourceForTesting(&ManagerMilliseconds);
    }
    void TearDown() override
    {
        manager.reset();
        SetMillisecondSourceForTesting(nullptr);
        DirectSoundSetOfflineForTesting(false);
        if (hadXdg)
            setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::error_code ignored;
        std::filesystem::current_path(previousFolder, ignored);
    }

    // A manager linked to the fake game; started unless told otherwise.
    SoundManager& Make(bool init = true)
    {
        manager = std::make_unique<SoundManager>();
        manager->SetGameLink(&game);
        if (init) {
            EXPECT_TRUE(manager->Init());
        }
        return *manager;
    }

    // Mixes `ms` milliseconds of output and moves the clock on as far.
    std::vector<int16_t> Render(int ms)
    {
        const DWORD frames = static_cast<DWORD>(44100LL * ms / 1000);
        std::vector<int16_t> out(size_t(frames) * 2);
        EXPECT_EQ(DirectSoundRenderOffline(manager->GetSoundLayer().GetDirectSound(), out.data(), frames), DS_OK);
        g_managerNow += static_cast<uint64_t>(ms);
        return out;
    }

    static double Rms(const std::vector<int16_t>& stereo, int channel)
    {
        double sum = 0;
        const size_t frames = stereo.size() / 2;
        for (size_t i = 0; i < frames; ++i)
            sum += double(stereo[2 * i + channel]) * stereo[2 * i + channel];
        return frames ? std::sqrt(sum / double(frames)) : 0;
    }

    static bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }

    // Lets the track thread run two full passes that start after this call,
    // so that it has seen everything rendered or requested before it.
    void SyncTracks()
    {
        const int start = manager->GetTrackThreadPasses();
        for (int pass = 1; pass <= 2; ++pass) {
            manager->WakeTrackThread();
            ASSERT_TRUE(WaitFor([&] { return manager->GetTrackThreadPasses() >= start + pass; }));
        }
    }

    // Renders in steps of 50 ms, letting the track thread follow each step.
    void Play(int ms)
    {
        for (int done = 0; done < ms; done += 50) {
            Render(50);
            SyncTracks();
        }
    }

    TrackSlotInfo Slot(int slot)
    {
        TrackSlotInfo info{};
        EXPECT_TRUE(manager->GetTrackSlotInfo(slot, &info));
        return info;
    }

    static std::string Log()
    {
        auto bytes = ReadFileBytes(logPath);
        return std::string(bytes.begin(), bytes.end());
    }

    static inline std::string folder;
    static inline std::string logPath;
    static inline bool haveOggenc = false;
    static inline bool streamsTried = false;

    FakeGame game;
    std::unique_ptr<SoundManager> manager;
    std::string configFolder;
    std::filesystem::path previousFolder;
    bool hadXdg = false;
    std::string savedXdg;
};

} // namespace soundtest
