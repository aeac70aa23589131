// The track slots and the track thread over the offline mixer and an
// injected clock: opening and fading in, a change of track with its
// cross-fade, same-name requests, stopping, repeat pauses, the two path
// forms and missing files.
#include <cstring>

#include "tests/media/SoundManagerFixture.h"

using namespace soundtest;

namespace {

class TrackTest : public SoundManagerTestBase {
protected:
    void SetUp() override
    {
        SoundManagerTestBase::SetUp();
        ASSERT_TRUE(PrepareStreams()) << soundtest::kNoOggenc;
        Make();
    }

    // Waits (in real time) until the track thread has brought the slot to
    // the state asked for; requests are handled on the thread's own time.
    bool WaitSlot(int slot, const std::function<bool(const TrackSlotInfo&)>& condition)
    {
        return WaitFor([&] { return condition(Slot(slot)); });
    }
    static bool HasStream(const TrackSlotInfo& s) { return s.channel != 0; }

    // Plays until the condition holds; the milliseconds it took, or -1.
    int PlayUntil(const std::function<bool()>& condition, int limitMs)
    {
        for (int done = 0; done <= limitMs; done += 50) {
            if (condition())
                return done;
            Play(50);
        }
        return -1;
    }
};

} // namespace

TEST_F(TrackTest, OpensFadesInAndChangesWithACrossFade)
{
    ASSERT_TRUE(manager->PlayTrack(0, "a", SoundCategory::Music, 300000, 400));
    ASSERT_TRUE(WaitSlot(0, HasStream));
    TrackSlotInfo slot = Slot(0);
    ASSERT_NE(slot.channel, 0);
    EXPECT_STREQ(slot.name, "a");
    EXPECT_EQ(slot.fadeState, 1);
    EXPECT_EQ(slot.length, 20000);
    EXPECT_EQ(slot.repeatPause, 300000);
    Play(500);
    slot = Slot(0);
    EXPECT_EQ(slot.fadeState, 0);
    EXPECT_EQ(slot.fadeLevel, 1.0f);
    const int firstChannel = slot.channel;

    // Another track: the old one fades out over its fade time, closes, and
    // the new one opens once it is gone.
    ASSERT_TRUE(manager->PlayTrack(0, "b", SoundCategory::Music, 300000, 400));
    ASSERT_TRUE(WaitSlot(0, [](const TrackSlotInfo& s) { return s.fadeState == 2; }));
    slot = Slot(0);
    EXPECT_STREQ(slot.name, "a");
    EXPECT_EQ(slot.fadeState, 2);
    EXPECT_EQ(slot.repeatPause, 1);
    std::vector<float> levels;
    const int took = PlayUntil(
        [&] {
            TrackSlotInfo now = Slot(0);
            if (std::strcmp(now.name, "a") == 0 && now.channel)
                levels.push_back(now.fadeLevel);
            return std::strcmp(now.name, "b") == 0 && now.channel != 0;
        },
        2000);
    EXPECT_GE(took, 400);
    EXPECT_LE(took, 550);
    for (size_t i = 1; i < levels.size(); ++i)
        EXPECT_LE(levels[i], levels[i - 1]);
    ASSERT_GE(levels.size(), 5u);
    EXPECT_LT(levels[levels.size() - 1], 0.25f);
    slot = Slot(0);
    EXPECT_NE(slot.channel, firstChannel);
    EXPECT_EQ(slot.fadeState, 1);
    EXPECT_LT(slot.position, 200);
    EXPECT_EQ(manager->GetSoundLayer().GetChannelCount(), 1) << "the old stream is closed";

    // Back to the first track: it resumes about where it stopped.
    ASSERT_TRUE(manager->PlayTrack(0, "a", SoundCategory::Music, 300000, 400));
    ASSERT_GE(PlayUntil([&] { return std::strcmp(Slot(0).name, "a") == 0 && Slot(0).channel != 0; }, 2000), 0);
    EXPECT_GE(Slot(0).position, 800);
    EXPECT_LE(Slot(0).position, 1300);
}

TEST_F(TrackTest, SameNameInAnotherCaseOnlyUpdatesTheRequest)
{
    ASSERT_TRUE(manager->PlayTrack(0, "a", SoundCategory::Music, 300000, 400));
    ASSERT_TRUE(WaitSlot(0, HasStream));
    Play(500); // the fade-in ends: the thread now sleeps until near the end
    const TrackSlotInfo before = Slot(0);
    ASSERT_NE(before.channel, 0);
    ASSERT_EQ(before.fadeState, 0);

    const int passes = manager->GetTrackThreadPasses();
    EXPECT_TRUE(manager->PlayTrack(0, "A", SoundCategory::AmbientTrack, 5000, 300));
    TrackRequest request{};
    ASSERT_TRUE(manager->GetTrackRequest(0, &request));
    EXPECT_STREQ(request.name, "a");
    EXPECT_EQ(request.repeatPause, 5000);
    EXPECT_EQ(request.fadeTime, 300);
    EXPECT_EQ(request.category, SoundCategory::AmbientTrack);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(manager->GetTrackThreadPasses(), passes) << "nothing woke the thread";
    SyncTracks();
    const TrackSlotInfo after = Slot(0);
    EXPECT_EQ(after.channel, before.channel);
    EXPECT_EQ(after.fadeState, 0);
}

TEST_F(TrackTest, StopTrack)
{
    // An empty slot confirms at once.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(manager->StopTrack(5));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    ASSERT_TRUE(manager->PlayTrack(1, "a", SoundCategory::AmbientTrack, 300000, 400));
    ASSERT_TRUE(WaitSlot(1, HasStream));
    EXPECT_TRUE(manager->StopTrack(1));
    EXPECT_EQ(Slot(1).channel, 0);
    TrackRequest request{};
    ASSERT_TRUE(manager->GetTrackRequest(1, &request));
    EXPECT_STREQ(request.name, "");
    // It stays silent, also when its restart time comes.
    g_managerNow += 400000;
    Play(100);
    EXPECT_EQ(Slot(1).channel, 0);
    EXPECT_EQ(manager->GetSoundLayer().GetChannelCount(), 0);
    EXPECT_FALSE(manager->StopTrack(7));
    EXPECT_FALSE(manager->PlayTrack(-1, "a", SoundCategory::Music, 0, 0));
}

TEST_F(TrackTest, PlayOnceThenStayEmpty)
{
    ASSERT_TRUE(manager->PlayTrack(3, "short", SoundCategory::AmbientTrack, -1, 200));
    ASSERT_TRUE(WaitSlot(3, HasStream));
    EXPECT_EQ(Slot(3).length, 1000);
    // It fades out within fade time + 100 ms of its end and closes.
    const int took = PlayUntil([&] { return Slot(3).channel == 0; }, 3000);
    EXPECT_GE(took, 850);
    EXPECT_LE(took, 1200);
    EXPECT_FALSE(Slot(3).restartPending);
    g_managerNow += 1000000;
    Play(200);
    EXPECT_EQ(Slot(3).channel, 0);
}

TEST_F(TrackTest, RepeatsAfterItsPause)
{
    ASSERT_TRUE(manager->PlayTrack(4, "short", SoundCategory::AmbientTrack, 2000, 200));
    ASSERT_TRUE(WaitSlot(4, HasStream));
    ASSERT_GE(PlayUntil([&] { return Slot(4).channel == 0; }, 3000), 0);
    TrackSlotInfo slot = Slot(4);
    ASSERT_TRUE(slot.restartPending);
    EXPECT_GT(slot.restartTime, g_managerNow.load());
    EXPECT_LE(slot.restartTime, g_managerNow.load() + 2000);
    const uint64_t restart = slot.restartTime;

    g_managerNow = restart - 1;
    SyncTracks();
    EXPECT_EQ(Slot(4).channel, 0);
    g_managerNow = restart;
    SyncTracks();
    slot = Slot(4);
    EXPECT_NE(slot.channel, 0);
    EXPECT_EQ(slot.fadeState, 1);
    EXPECT_LT(slot.position, 100) << "a stream that ended starts again from its beginning";
}

TEST_F(TrackTest, PathFormsAndMissingFiles)
{
    // A leading backslash names a path below "Audio\".
    ASSERT_TRUE(manager->PlayTrack(1, "\\Ambient\\wind", SoundCategory::AmbientTrack, 0, 200));
    // Any other name lives in "Audio\Music\": there is no wind there.
    ASSERT_TRUE(manager->PlayTrack(2, "wind", SoundCategory::AmbientTrack, 0, 200));
    ASSERT_TRUE(manager->PlayTrack(0, "a", SoundCategory::Music, 300000, 200));
    ASSERT_TRUE(WaitSlot(1, HasStream));
    ASSERT_TRUE(WaitSlot(0, HasStream)) << "the other slots play on";
    ASSERT_TRUE(WaitFor([] { return Log().find("Audio\\Music\\wind.ogg") != std::string::npos; }));
    SyncTracks();
    EXPECT_STREQ(Slot(1).name, "\\Ambient\\wind");
    EXPECT_EQ(Slot(2).channel, 0);
    EXPECT_FALSE(Slot(2).restartPending);

    // Asked again under the same name, a missing file is not retried; a
    // new name is.
    const std::string before = Log();
    ASSERT_TRUE(manager->PlayTrack(2, "WIND", SoundCategory::AmbientTrack, 0, 200));
    SyncTracks();
    EXPECT_EQ(Log(), before);
    ASSERT_TRUE(manager->PlayTrack(2, "b", SoundCategory::AmbientTrack, 0, 200));
    EXPECT_TRUE(WaitSlot(2, HasStream));
}

TEST_F(TrackTest, SilentStreamClosesAtOnceWhenReplaced)
{
    // Right after opening a stream is still silent: replacing it must not
    // bring it up to full volume for a fade-out.
    ASSERT_TRUE(manager->PlayTrack(0, "a", SoundCategory::Music, 300000, 2000));
    ASSERT_TRUE(WaitSlot(0, HasStream));
    ASSERT_EQ(Slot(0).fadeLevel, 0.0f);
    ASSERT_TRUE(manager->PlayTrack(0, "b", SoundCategory::Music, 300000, 2000));
    ASSERT_TRUE(WaitSlot(0, [](const TrackSlotInfo& s) { return s.fadeState == 2 || s.channel == 0; }));
    EXPECT_EQ(Slot(0).fadeLevel, 0.0f);
    const int took = PlayUntil([&] { return std::strcmp(Slot(0).name, "b") == 0 && Slot(0).channel != 0; }, 3000);
    EXPECT_GE(took, 0);
    EXPECT_LE(took, 50);
}

TEST_F(TrackTest, VolumeChangesReachTheStreams)
{
    ASSERT_TRUE(manager->PlayTrack(0, "a", SoundCategory::Music, 300000, 100));
    ASSERT_TRUE(WaitSlot(0, HasStream));
    Play(300);
    ASSERT_EQ(Slot(0).fadeState, 0);
    auto loud = Render(200);
    EXPECT_GT(Rms(loud, 0), 500);
    manager->SetVolume(0, 0.0f, false);
    SyncTracks();
    EXPECT_EQ(Rms(Render(200), 0), 0);
}

TEST_F(TrackTest, LoopingStreamAskedForAgainFadesBackIn)
{
    ASSERT_TRUE(manager->PlayTrack(0, "a", SoundCategory::Music, 0, 400));
    ASSERT_TRUE(WaitSlot(0, HasStream));
    Play(500);
    const int channel = Slot(0).channel;
    ASSERT_TRUE(manager->PlayTrack(0, "b", SoundCategory::Music, 0, 400));
    ASSERT_TRUE(WaitSlot(0, [](const TrackSlotInfo& s) { return s.fadeState == 2; }));
    Play(100);
    const float level = Slot(0).fadeLevel;
    EXPECT_GT(level, 0.6f);
    EXPECT_LT(level, 0.9f);

    // The same stream again before its fade-out ends: it turns back and
    // rises from where it was.
    ASSERT_TRUE(manager->PlayTrack(0, "a", SoundCategory::Music, 0, 400));
    ASSERT_TRUE(WaitSlot(0, [](const TrackSlotInfo& s) { return s.fadeState == 1; }));
    TrackSlotInfo slot = Slot(0);
    EXPECT_EQ(slot.channel, channel);
    EXPECT_EQ(slot.repeatPause, 0);
    Play(50);
    EXPECT_GE(Slot(0).fadeLevel, level);
    Play(400);
    EXPECT_EQ(Slot(0).fadeState, 0);
    EXPECT_EQ(Slot(0).fadeLevel, 1.0f);
    EXPECT_EQ(Slot(0).channel, channel);
}

TEST_F(TrackTest, PauseAndResume)
{
    ASSERT_TRUE(manager->PlayTrack(5, "a", SoundCategory::AmbientTrack, 0, 100));
    ASSERT_TRUE(WaitSlot(5, HasStream));
    Play(300);
    manager->PauseTrack(5);
    SyncTracks();
    const int paused = Slot(5).position;
    EXPECT_GT(paused, 200);
    Play(300);
    EXPECT_EQ(Slot(5).position, paused);
    EXPECT_NE(Slot(5).channel, 0);
    manager->ResumeTrack(5);
    SyncTracks();
    Play(300);
    EXPECT_GE(Slot(5).position, paused + 250);
}
