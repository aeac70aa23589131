// The sound manager's waves and volumes over the offline mixer and an
// injected clock: name limits, reuse of entries, distance gain and pan, fades,
// the clean-up, the stored volumes and the start configuration.
#include <climits>
#include <cstring>

#include <sys/stat.h>

#include "platform/files/Registry.h"
#include "foundation/Archive/LHFS.h"
#include "net/NetworkMessage.h"
#include "net/messages/GameMessages.h"
#include "tools/kit/foundation/ArchiveKit.h"
#include "tools/kit/foundation/TagTableWriter.h"
#include "tools/kit/net/ClientFloods.h"
#include "tests/media/SoundManagerFixture.h"

using namespace soundtest;

namespace {

class SoundManagerTest : public SoundManagerTestBase {
protected:
    bool PlayAt(int wave, double dx, double gain, SoundCategory category = SoundCategory::Interface, int flags = 0,
                int fadeTime = 0)
    {
        SoundPosition position{dx, 0, gain};
        SoundPlayRequest request;
        request.waveId = wave;
        request.category = category;
        request.position = &position;
        request.flags = flags;
        request.fadeTime = fadeTime;
        return manager->PlayWave(request);
    }
    bool PlayFrom(int wave, int x, int y)
    {
        SoundPlayRequest request;
        request.waveId = wave;
        request.category = SoundCategory::Interface;
        request.sourceX = x;
        request.sourceY = y;
        return manager->PlayWave(request);
    }
    SoundInstance Instance(int index)
    {
        SoundInstance instance{};
        EXPECT_TRUE(manager->GetInstance(index, &instance));
        return instance;
    }

    // The stored value, or empty when there is none.
    std::vector<uint8_t> StoredVolumes()
    {
        if (manager)
            manager->WaitForStoredVolumes(); // written on the store's thread
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, SoundManager::kRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return {};
        std::vector<uint8_t> data(256);
        DWORD size = DWORD(data.size());
        LONG result = RegQueryValueExA(key, SoundManager::kRegistryValue, nullptr, nullptr, data.data(), &size);
        RegCloseKey(key);
        data.resize(result == ERROR_SUCCESS ? size : 0);
        return data;
    }
    void Store(const std::vector<uint8_t>& bytes)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, SoundManager::kRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, SoundManager::kRegistryValue, 0, REG_BINARY, bytes.data(), DWORD(bytes.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void PutFloat(std::vector<uint8_t>& out, float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        Put32(out, bits);
    }
};

} // namespace

TEST_F(SoundManagerTest, WaveNameLengthLimits)
{
    Make();
    // Nothing has to exist on disk to register a source.
    EXPECT_NE(manager->LoadWave(std::string(79, 'n').c_str(), 0), 0);
    EXPECT_EQ(manager->LoadWave(std::string(80, 'n').c_str(), 0), 0);
    EXPECT_NE(Log().find("ERROR !!!: Sound file name (" + std::string(80, 'n') + ") is too long, maximum length is 79"),
              std::string::npos);
    EXPECT_EQ(manager->LoadWave(std::string(5000, 'x').c_str(), 0), 0);
    EXPECT_EQ(manager->LoadWave("", 0), 0);
    EXPECT_EQ(manager->LoadWave(nullptr, 0), 0);
    EXPECT_FALSE(manager->PlaySoundFile(std::string(80, 'n').c_str(), SoundCategory::Interface, 1000, 0, 0));

    // Track names have the same limit; a refused request changes nothing.
    EXPECT_TRUE(manager->PlayTrack(2, std::string(79, 't').c_str(), SoundCategory::AmbientTrack, 0, 100));
    EXPECT_FALSE(manager->PlayTrack(2, std::string(80, 'u').c_str(), SoundCategory::AmbientTrack, 5, 5));
    TrackRequest request{};
    ASSERT_TRUE(manager->GetTrackRequest(2, &request));
    EXPECT_EQ(std::string(request.name), std::string(79, 't'));
    EXPECT_EQ(request.repeatPause, 0);
    EXPECT_NE(Log().find("Track name (" + std::string(80, 'u') + ") is too long"), std::string::npos);
}

TEST_F(SoundManagerTest, WaveIsReusedOnlyHalfASecondAfterItsLastUse)
{
    Make();
    const int first = manager->LoadWave("beep", 0);
    ASSERT_NE(first, 0);
    ASSERT_TRUE(PlayAt(first, 0, 1000)); // 200 ms long
    manager->ReleaseWave(first);
    EXPECT_EQ(manager->GetInstanceCount(), 1);

    // While it plays a load gets a fresh entry (and source), case ignored.
    Render(100);
    const int second = manager->LoadWave("BEEP", 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(manager->GetWaveEndTime(first), int64_t(g_managerNow.load()) * 1000); // playing: now
    manager->ReleaseWave(second);

    // 0.6 s after its end the instance is gone and the old entry comes back.
    Render(700);
    manager->Update(false);
    EXPECT_EQ(manager->GetInstanceCount(), 0);
    WaveEntry entry{};
    ASSERT_TRUE(manager->GetWaveEntry(first, &entry));
    EXPECT_EQ(entry.playCount, 0);
    EXPECT_EQ(manager->GetWaveEndTime(first), entry.lastUse);
    EXPECT_EQ(manager->LoadWave("beep", 0), first);
    ASSERT_TRUE(manager->GetWaveEntry(first, &entry));
    EXPECT_EQ(entry.referenceCount, 1);

    // Held entries are never reused; released by name they are.
    Render(600);
    EXPECT_NE(manager->LoadWave("beep", 0), first);
    manager->ReleaseWaveByName("Beep");
    ASSERT_TRUE(manager->GetWaveEntry(first, &entry));
    EXPECT_EQ(entry.referenceCount, 0);
}

TEST_F(SoundManagerTest, IdleWavesAreFreedAfterThirtySeconds)
{
    Make();
    const int idle = manager->LoadWave("beep", 0);
    const int held = manager->LoadWave("long", 0);
    ASSERT_TRUE(PlayAt(idle, 0, 1000));
    manager->ReleaseWave(idle);
    Render(300);
    manager->Update(false);

    g_managerNow += 29000; // 29.3 s after the start, 29.1 s after the end
    manager->Update(false);
    WaveEntry entry{};
    EXPECT_TRUE(manager->GetWaveEntry(idle, &entry));

    g_managerNow += 1500;
    manager->Update(false);
    EXPECT_FALSE(manager->GetWaveEntry(idle, &entry));
    EXPECT_EQ(manager->GetWaveEndTime(idle), 0);
    EXPECT_TRUE(manager->GetWaveEntry(held, &entry)) << "a held wave stays";
    EXPECT_FALSE(PlayAt(idle, 0, 1000)) << "a freed id plays nothing";
}

// A server's play-sound messages (hostilepeers server sound-repeat and
// sounds), read as the game reads them and played as a peer's sound: one
// sound asked for again and again faster than its copies come free keeps
// kMaxBusyCopies copies, and the requests beyond them play nothing; the
// game's own loads of the name still get a copy each, as a character type's
// sounds do. Once the copies have ended and half a second has passed the
// sound plays again from its first copy. New names each time get an entry
// each, freed by the clean-up 30 s on.
TEST_F(SoundManagerTest, ASoundAPeerRepeatsKeepsAFewCopiesAndTheGamesOwnLoadsTheirs)
{
    Make();
    auto play = [&](const std::string& name) {
        const std::vector<uint8_t> bytes = kit::clientfloods::PlaySound(name);
        MessageReader reader(bytes.data(), uint32_t(bytes.size()));
        reader.Start();
        netmsg::PlaySound message;
        EXPECT_TRUE(netmsg::Read(reader, &message));
        return manager->PlayPeerSoundFile(message.name.c_str(), SoundCategory::Ambient, message.gain, message.dx,
                                          message.dy);
    };
    int played = 0;
    for (int i = 0; i < 200; ++i, ++g_managerNow)
        played += play("beep");
    EXPECT_EQ(played, SoundManager::kMaxBusyCopies);
    EXPECT_EQ(manager->GetWaveCount(), SoundManager::kMaxBusyCopies);
    EXPECT_EQ(manager->GetInstanceCount(), SoundManager::kMaxBusyCopies);

    int firstId = 0;
    WaveEntry first{};
    for (int id = 1; id < 1000 && !firstId; ++id)
        firstId = manager->GetWaveEntry(id, &first) ? id : 0;
    ASSERT_NE(firstId, 0);

    // The game's own sounds of that name are not the peer's to use up.
    const int held = manager->LoadWave("Beep", 0);
    EXPECT_NE(held, 0) << "a character type's load of a busy name";
    EXPECT_TRUE(manager->PlaySoundFile("beep", SoundCategory::Interface, 1000, 0, 0));
    EXPECT_EQ(manager->GetInstanceCount(), SoundManager::kMaxBusyCopies + 1);
    EXPECT_EQ(manager->GetWaveCount(), SoundManager::kMaxBusyCopies + 2);

    Render(800);
    manager->Update(false);
    EXPECT_EQ(manager->GetInstanceCount(), 0);
    EXPECT_TRUE(play("BEEP"));
    ASSERT_TRUE(manager->GetWaveEntry(firstId, &first));
    EXPECT_EQ(first.playCount, 1) << "the first copy plays again";
    EXPECT_EQ(manager->GetWaveCount(), SoundManager::kMaxBusyCopies + 2);

    // (A few: each missing file is a line of the log, which the process's
    // other tests share.)
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(play("gone" + std::to_string(i))) << "no such file";
    EXPECT_EQ(manager->GetWaveCount(), SoundManager::kMaxBusyCopies + 2 + 20);
    Render(400);
    g_managerNow += 31000;
    manager->Update(false);
    EXPECT_EQ(manager->GetWaveCount(), 1) << "all but the held copy freed";
    EXPECT_TRUE(play("beep"));
    EXPECT_EQ(manager->GetWaveCount(), 2);
}

TEST_F(SoundManagerTest, DistanceGainAndPan)
{
    double dx = 0, dy = 0, gain = 0;
    SoundManager::GetDistanceGain(100, 100, 1100, 100, &dx, &dy, &gain);
    EXPECT_EQ(dx, 1000);
    EXPECT_EQ(gain, 0);
    SoundManager::GetDistanceGain(100, 100, 100, 1099, &dx, &dy, &gain);
    EXPECT_EQ(dy, 999);
    EXPECT_EQ(gain, 1);
    SoundManager::GetDistanceGain(0, 0, 300, 400, &dx, &dy, &gain);
    EXPECT_EQ(gain, 500);
    SoundManager::GetDistanceGain(0, 0, 5000, 5000, &dx, &dy, &gain);
    EXPECT_EQ(gain, 0);

    Make();
    game.hasListener = true;
    game.listenerX = 500;
    game.listenerY = 500;
    const int wave = manager->LoadWave("long", 0);
    // 1000 pixels away: out of range, nothing starts, still true.
    EXPECT_TRUE(PlayFrom(wave, 1500, 500));
    EXPECT_EQ(manager->GetInstanceCount(), 0);
    // 999 pixels: gain 1.
    ASSERT_TRUE(PlayFrom(wave, 1499, 500));
    ASSERT_EQ(manager->GetInstanceCount(), 1);
    EXPECT_EQ(Instance(0).gain, 1);
    EXPECT_EQ(Instance(0).dx, 999);
    // No source point (or no listener): full gain at the listener.
    ASSERT_TRUE(PlayFrom(wave, -1, 0));
    EXPECT_EQ(Instance(1).gain, 1000);
    game.hasListener = false;
    ASSERT_TRUE(PlayFrom(wave, 3000, 3000));
    EXPECT_EQ(Instance(2).gain, 1000);
    manager->StopWave(wave, false, 0);
    EXPECT_EQ(manager->GetInstanceCount(), 0);

    // A caller's position is used as given (gain truncated): a source on
    // the right is louder on the right.
    SoundPosition right{3000, 0, 800.7};
    SoundPlayRequest request;
    request.waveId = wave;
    request.category = SoundCategory::Interface;
    request.position = &right;
    ASSERT_TRUE(manager->PlayWave(request));
    EXPECT_EQ(right.gain, 800);
    auto out = Render(200);
    EXPECT_GT(Rms(out, 1), 20 * Rms(out, 0));
    manager->StopAllWaves();
    ASSERT_TRUE(PlayAt(wave, -3000, 1000));
    out = Render(200);
    EXPECT_GT(Rms(out, 0), 20 * Rms(out, 1));
    // A caller's gain of 0 starts a silent channel.
    ASSERT_TRUE(PlayAt(wave, 0, 0));
    EXPECT_EQ(manager->GetInstanceCount(), 2);
}

TEST_F(SoundManagerTest, FadeOutLowersTheLevelAndEndsTheInstance)
{
    Make();
    const int wave = manager->LoadWave("long", 0);
    ASSERT_TRUE(PlayAt(wave, 0, 1000));
    const double full = Rms(Render(100), 0);
    manager->Update(false);
    manager->StopWave(wave, true, 400);

    std::vector<double> levels;
    std::vector<double> loudness;
    int rendered = 0;
    while (manager->GetInstanceCount() > 0 && rendered < 1000) {
        loudness.push_back(Rms(Render(100), 0));
        rendered += 100;
        manager->Update(false);
        if (manager->GetInstanceCount() > 0)
            levels.push_back(Instance(0).fadeLevel);
    }
    EXPECT_EQ(manager->GetInstanceCount(), 0);
    EXPECT_GE(rendered, 400);
    EXPECT_LE(rendered, 500);
    ASSERT_GE(levels.size(), 3u);
    for (size_t i = 1; i < levels.size(); ++i)
        EXPECT_LT(levels[i], levels[i - 1]);
    EXPECT_NEAR(levels[0], 750, 30);
    // Volumes change at each Update: the first 100 ms still play at full level.
    ASSERT_GE(loudness.size(), 3u);
    EXPECT_NEAR(loudness[0], full, full * 0.01);
    EXPECT_LT(loudness[1], 0.8 * full);
    EXPECT_LT(loudness.back(), loudness[1]);
    // The channel was stopped: silence after the fade.
    EXPECT_EQ(Rms(Render(100), 0), 0);
    WaveEntry entry{};
    ASSERT_TRUE(manager->GetWaveEntry(wave, &entry));
    EXPECT_EQ(entry.playCount, 0);
}

TEST_F(SoundManagerTest, FadeOutContinuesFromTheFadeInLevel)
{
    Make();
    const int wave = manager->LoadWave("long", 0);
    ASSERT_TRUE(PlayAt(wave, 0, 1000, SoundCategory::Interface, SoundPlayRequest::kFadeIn, 1000));
    EXPECT_EQ(Instance(0).fadeState, 1);
    EXPECT_EQ(Instance(0).fadeLevel, 0);
    Render(300);
    manager->Update(false);
    EXPECT_NEAR(Instance(0).fadeLevel, 300, 10);

    manager->StopWave(wave, true, 1000);
    manager->Update(false);
    EXPECT_EQ(Instance(0).fadeState, 2);
    EXPECT_NEAR(Instance(0).fadeLevel, 300, 10);
    Render(100);
    manager->Update(false);
    EXPECT_NEAR(Instance(0).fadeLevel, 200, 10);
    // Asking again changes nothing; stopping without fade ends it at once.
    manager->StopWave(wave, true, 50);
    EXPECT_EQ(Instance(0).fadeTime, 1000);
    manager->StopWave(wave, false, 0);
    EXPECT_EQ(manager->GetInstanceCount(), 0);
}

TEST_F(SoundManagerTest, InactiveWindowAndUninitialisedLayer)
{
    Make(false);
    EXPECT_FALSE(manager->IsInitialised());
    const int dummy = manager->LoadWave("beep", 0);
    EXPECT_NE(dummy, 0);
    EXPECT_FALSE(PlayAt(dummy, 0, 1000));
    EXPECT_FALSE(manager->GetWaveEntry(dummy, nullptr));
    manager->Update(true);
    manager->ReleaseWave(dummy);
    // Requests are stored but nothing can confirm a stop.
    EXPECT_TRUE(manager->PlayTrack(0, "a", SoundCategory::Music, 300000, 2000));
    EXPECT_FALSE(manager->StopTrack(0));

    Make();
    game.active = false;
    const int wave = manager->LoadWave("beep", 0);
    EXPECT_TRUE(PlayAt(wave, 0, 1000));
    EXPECT_EQ(manager->GetInstanceCount(), 0);
    EXPECT_TRUE(manager->PlayTrack(0, "a", SoundCategory::Music, 300000, 2000));
    TrackRequest request{};
    ASSERT_TRUE(manager->GetTrackRequest(0, &request));
    EXPECT_STREQ(request.name, "");
    game.active = true;
    EXPECT_TRUE(PlayAt(wave, 0, 1000));
    EXPECT_EQ(manager->GetInstanceCount(), 1);
}

TEST_F(SoundManagerTest, VolumesDefaultAndPersistOnlyWhenChanged)
{
    Make(false);
    for (int i = 0; i < SoundCategoryCount; ++i)
        EXPECT_EQ(manager->GetVolume(i), DefaultSoundVolumes[i]) << i;
    // The same value without force writes nothing.
    manager->SetVolume(0, 0.5f, false);
    EXPECT_TRUE(StoredVolumes().empty());
    manager->SetVolume(7, 0.1f, true);
    EXPECT_TRUE(StoredVolumes().empty());

    manager->SetVolume(2, 0.3f, false);
    auto stored = StoredVolumes();
    ASSERT_EQ(stored.size(), 28u);
    std::vector<uint8_t> expected;
    for (int i = 0; i < SoundCategoryCount; ++i)
        PutFloat(expected, i == 2 ? 0.3f : DefaultSoundVolumes[i]);
    EXPECT_EQ(stored, expected);
    const auto before = std::filesystem::last_write_time(RegistryFilePath());
    struct stat file {};
    ASSERT_EQ(stat(RegistryFilePath().c_str(), &file), 0);
    manager->SetVolume(2, 0.3f, false);
    // Re-applied by force (as the window's activation does), the same
    // volumes are not stored again: the file is the one written before.
    manager->SetVolume(0, 0.5f, true);
    EXPECT_EQ(StoredVolumes(), expected);
    struct stat after {};
    ASSERT_EQ(stat(RegistryFilePath().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, file.st_ino);
    EXPECT_EQ(std::filesystem::last_write_time(RegistryFilePath()), before);

    // A new manager reads them back.
    Make(false);
    EXPECT_EQ(manager->GetVolume(2), 0.3f);
    EXPECT_EQ(manager->GetVolume(3), DefaultSoundVolumes[3]);
}

TEST_F(SoundManagerTest, ShortOrDamagedStoredValueOverlaysWhatItHolds)
{
    auto floats = [](std::vector<float> values, size_t size) {
        std::vector<uint8_t> bytes;
        for (float f : values)
            PutFloat(bytes, f);
        bytes.resize(size, 0x77);
        return bytes;
    };
    // expected -1: the category keeps its default.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<float> expected;
    } cases[] = {
        {"three volumes and half of a fourth", floats({0.1f, 0.2f, 0.25f, 0.9f}, 14), {0.1f, 0.2f, 0.25f}},
        {"not numbers and out of range", floats({NAN, 1.5f, -0.2f, 0.4f}, 16), {-1, -1, -1, 0.4f}},
        {"a longer value", floats({0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.9f}, 32),
         {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}},
        {"three bytes", floats({}, 3), {}},
        {"empty", floats({}, 0), {}},
    };
    for (const auto& c : cases) {
        Store(c.bytes);
        Make(false);
        for (int i = 0; i < SoundCategoryCount; ++i) {
            float want = i < int(c.expected.size()) && c.expected[i] >= 0 ? c.expected[i] : DefaultSoundVolumes[i];
            EXPECT_EQ(manager->GetVolume(i), want) << c.what << " category " << i;
        }
    }
}

TEST_F(SoundManagerTest, StartConfigurationOverridesStoredVolumes)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < SoundCategoryCount; ++i)
        PutFloat(bytes, 0.2f);
    Store(bytes);
    game.startVolumes[0] = 0.9f;
    game.startVolumes[1] = game.startVolumes[6] = 0.4f;
    Make();
    EXPECT_EQ(manager->GetVolume(0), 0.9f);
    EXPECT_EQ(manager->GetVolume(1), 0.4f);
    EXPECT_EQ(manager->GetVolume(6), 0.4f);
    EXPECT_EQ(manager->GetVolume(2), 0.2f);
}

TEST_F(SoundManagerTest, VolumeChangeReappliesToPlayingWaves)
{
    Make();
    const int wave = manager->LoadWave("long", 0);
    ASSERT_TRUE(PlayAt(wave, 0, 1000, SoundCategory::Player));
    const double loud = Rms(Render(100), 0);
    EXPECT_GT(loud, 1000);
    manager->SetVolume(int(SoundCategory::Player), 0.0f, false);
    EXPECT_EQ(Rms(Render(100), 0), 0);
    manager->SetVolume(int(SoundCategory::OtherChar), 0.0f, false);
    manager->SetVolume(int(SoundCategory::Player), 1.0f, false);
    EXPECT_GT(Rms(Render(100), 0), loud);
}

TEST_F(SoundManagerTest, LoadsTheSoundEffectTableAtInit)
{
    TagTableWriter w;
    w.Element(u"version", {}, u"1.0").Open(u"effect", {{u"name", u"Cave"}}).Close();
    ASSERT_TRUE(w.Save(folder + "/Data/SndEffs.txt"));
    Make();
    std::filesystem::remove(folder + "/Data/SndEffs.txt");
    const SoundEffect* found = nullptr;
    EXPECT_TRUE(manager->FindSoundEffect("cave", &found));
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->name, "Cave");
    EXPECT_TRUE(manager->FindSoundEffect("none", &found));
    EXPECT_EQ(found, nullptr);
}

TEST_F(SoundManagerTest, PlaysWavesAndTracksFromAnArchive)
{
    // The data packed into an archive in a working folder of its own.
    const std::string packed = folder + "/packed";
    std::filesystem::create_directories(packed);
    auto bytes = [](const std::string& path) {
        auto data = ReadFileBytes(path);
        return std::string(data.begin(), data.end());
    };
    std::vector<kit::ArchiveFile> files = {{"Audio\\packed.wav", bytes(folder + "/Audio/beep.wav")}};
    ASSERT_TRUE(PrepareStreams()) << soundtest::kNoOggenc;
    files.push_back({"Audio\\Music\\packed.ogg", bytes(folder + "/Audio/Music/short.ogg")});
    ASSERT_TRUE(kit::WriteArchive(packed + "/sound.dat", files));
    std::filesystem::current_path(packed);
    ASSERT_TRUE(LHFS::Open());

    Make();
    const int wave = manager->LoadWave("Packed", 0);
    ASSERT_NE(wave, 0);
    ASSERT_TRUE(PlayAt(wave, 0, 1000));
    EXPECT_GT(Rms(Render(100), 0), 1000);
    {
        ASSERT_TRUE(manager->PlayTrack(0, "packed", SoundCategory::Music, 300000, 100));
        ASSERT_TRUE(WaitFor([&] {
            TrackSlotInfo info{};
            return manager->GetTrackSlotInfo(0, &info) && info.channel != 0;
        }));
    }
    manager.reset();
    LHFS::Close();
}

TEST_F(SoundManagerTest, ReusedChannelReplacesItsFinishedInstance)
{
    Make();
    const int wave = manager->LoadWave("beep", 0); // 200 ms
    ASSERT_TRUE(PlayAt(wave, 0, 1000));
    const int channel = Instance(0).channelId;
    // Without an Update the finished instance is still listed when the
    // layer hands its idle channel to the next play of the same source.
    Render(800);
    ASSERT_TRUE(PlayAt(wave, 0, 1000));
    ASSERT_EQ(manager->GetInstanceCount(), 1);
    EXPECT_EQ(Instance(0).channelId, channel);
    WaveEntry entry{};
    ASSERT_TRUE(manager->GetWaveEntry(wave, &entry));
    EXPECT_EQ(entry.playCount, 1);
    EXPECT_GT(Rms(Render(100), 0), 1000) << "the reused channel plays";
    // While one plays, a second play gets a channel of its own.
    ASSERT_TRUE(PlayAt(wave, 0, 1000));
    EXPECT_EQ(manager->GetInstanceCount(), 2);
    EXPECT_NE(Instance(1).channelId, channel);
    ASSERT_TRUE(manager->GetWaveEntry(wave, &entry));
    EXPECT_EQ(entry.playCount, 2);
}
