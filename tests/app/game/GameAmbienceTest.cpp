// The ambient sound driver on a game with a map of sound areas, a stepped
// clock and a double of the sound manager and the beings' graphics.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/game/GameAmbience.h"
#include "tests/app/game/GameKit.h"
#include "world/map/Map.h"

namespace {

using gamekit::GameTest;

// Steps the game's ambient sound driver by hand and checks which tracks and waves it asks for. The
// fixture puts areas and sounds straight into the level's map, moves the player and the clocks,
// and calls UpdateAmbience; the driver then reads the world and sends its requests through
// FakeAmbience, whose lists the tests compare. Two clocks matter: the game clock gives the time of
// day and the due times of sounds, while the fake's rulesTime measures how long ago an area was
// left and when a track slot is free. Step moves both, so a test that sets only one does so to
// look at that one alone.
constexpr int64_t kDay = kAmbientDayLength;
// The offset between the two ways of counting time: the game clock reads 0 at noon, while ambient
// times count from midnight.
constexpr int64_t kMidday = kDay / 2;

// A time of day in clock units.
constexpr int64_t At(int hours, int minutes) { return (int64_t(hours) * 60 + minutes) * 2500000; }

// The remainder of a negative number is negative in C++, so a day is added before the second one:
// 6:00 minus noon is -6 hours and becomes 18 hours.
int64_t DayMod(int64_t x) { return ((x % kDay) + kDay) % kDay; }

// The sound manager, the rules clock and the beings' graphics as the driver
// sees them; every sound call is recorded.
class FakeAmbience final : public GameAmbienceLinks {
public:
    // One request for a streamed track. Slot 0 carries the music and the slots from 1 on the
    // ambient streams; an empty name asks for the slot to stop. The defaulted comparison lets
    // tests compare whole lists of requests.
    struct Track {
        int slot;
        std::string name;
        SoundCategory category;
        int pause, fade;
        bool operator==(const Track&) const = default;
    };
    // One wave start; gain is -1 when the request had no position.
    struct Play {
        int wave;
        SoundCategory category;
        double gain;
        int flags, fade;
    };
    struct Stop {
        int wave;
        bool fade;
        int ms;
        bool operator==(const Stop&) const = default;
    };

    bool active = true;
    // Starts above 0 because a leave time of 0 marks an area the player is still in.
    int64_t rulesTime = 10000;
    int screenWidth = 800, screenHeight = 600;
    // An index that is not in the map is a being the driver cannot see; GetBeing then answers
    // false and leaves the output untouched.
    std::map<int, AmbientBeingView> beings;
    std::set<int> hostile;
    std::set<std::string> missingWaves;
    std::map<std::string, int> waveIds; // name -> id handed out
    std::map<int, int> waveFlags;       // id -> load flags
    std::vector<Track> tracks;
    std::vector<Play> plays;
    std::vector<Stop> stops;
    std::vector<int> released;

    bool IsActive() override { return active; }
    int64_t GetRulesTime() override { return rulesTime; }
    void GetScreenSize(int* w, int* h) override
    {
        *w = screenWidth;
        *h = screenHeight;
    }
    bool GetBeing(Level&, int index, AmbientBeingView* out) override
    {
        auto it = beings.find(index);
        if (it == beings.end())
            return false;
        *out = it->second;
        return true;
    }
    // Hostility depends only on the other being; who is asking is ignored.
    bool IsHostile(Level&, int, int other) override { return hostile.count(other) != 0; }
    int LoadWave(const char* name, int flags) override
    {
        if (missingWaves.count(name))
            return 0;
        // Ids start at 100, clear of 0, which means that loading failed, and of the small slot
        // numbers that streams keep in the same handle field.
        const int id = 100 + int(waveIds.size());
        waveIds[name] = id;
        waveFlags[id] = flags;
        return id;
    }
    void ReleaseWave(int id) override { released.push_back(id); }
    bool PlayWave(const SoundPlayRequest& r) override
    {
        plays.push_back({r.waveId, r.category, r.position ? r.position->gain : -1, r.flags, r.fadeTime});
        return true;
    }
    void StopWave(int id, bool fade, int ms) override { stops.push_back({id, fade, ms}); }
    bool PlayTrack(int slot, const char* name, SoundCategory category, int pause, int fade) override
    {
        tracks.push_back({slot, name, category, pause, fade});
        return true;
    }

    // The requests for one slot, in order.
    std::vector<Track> TracksOf(int slot) const
    {
        std::vector<Track> out;
        for (const Track& t : tracks)
            if (t.slot == slot)
                out.push_back(t);
        return out;
    }
    // Counts plays under the id last handed out for the name, and gives 0 for a wave never loaded.
    // Waves are loaded with the prefix "Environment\", while streams are asked for with a leading
    // backslash as well.
    int PlaysOf(const std::string& wave) const
    {
        auto it = waveIds.find("Environment\\" + wave);
        int n = 0;
        for (const Play& p : plays)
            n += it != waveIds.end() && p.wave == it->second;
        return n;
    }
};

class Ambience : public GameTest {
protected:
    // The fake must exist before MoveTo, which writes the player's view into it. Tests start at
    // noon with the player at (500, 500).
    void SetUp() override
    {
        GameTest::SetUp();
        level = PutLevel(1, "village");
        MakeLocalPlayer(1);
        fake = new FakeAmbience;
        game->SetAmbienceLinks(fake);
        SetTimeOfDay(At(12, 0));
        MoveTo(500, 500);
    }

    // An area of one rectangle; its index.
    int AddArea(const char* name, MapRect rect, const char* music = "", bool exclusive = true)
    {
        DynArray<SoundArea>& areas = level->map->soundAreas;
        const uint32_t i = areas.count;
        EXPECT_TRUE(areas.Grow(1));
        ++areas.count;
        SoundArea& area = areas.data[i];
        std::snprintf(area.name, sizeof area.name, "%s", name);
        EXPECT_TRUE(area.rectangles.Grow(1));
        area.rectangles.data[area.rectangles.count++] = rect;
        area.ComputeBoundingBox();
        std::snprintf(area.ambient.name, sizeof area.ambient.name, "%s", name);
        std::snprintf(area.ambient.music, sizeof area.ambient.music, "%s", music);
        area.ambient.flags = exclusive ? 0 : AmbientInfo::kNotExclusive;
        return int(i);
    }
    // A sound of an area (mode: a loop kind or the repeat period); its index.
    int AddSound(int area, const char* file, int mode, int range = 0, int64_t from = 0, int64_t to = kDay,
                 int64_t fade = 0, int volume = 100)
    {
        DynArray<AmbientSound>& sounds = Area(area).ambient.sounds;
        const uint32_t i = sounds.count;
        EXPECT_TRUE(sounds.Grow(1));
        ++sounds.count;
        AmbientSound& s = sounds.data[i];
        std::snprintf(s.file, sizeof s.file, "%s", file);
        s.mode = mode;
        s.repeatRange = range;
        s.from = from;
        s.to = to;
        s.fade = fade;
        s.volume = volume;
        return int(i);
    }
    SoundArea& Area(int i) { return level->map->soundAreas.data[i]; }
    AmbientSound& Sound(int area, int i) { return Area(area).ambient.sounds.data[i]; }

    // The player's being stands with its centre at (x, y).
    void MoveTo(int x, int y)
    {
        AmbientBeingView& self = fake->beings[0];
        self.hasGfx = true;
        self.health = 10;
        self.x = x;
        self.y = y;
        self.left = -10, self.right = 10, self.top = -20, self.bottom = 20;
    }
    // Sets the clock within a single day, so no count of days is kept: noon tomorrow gives the
    // same clock value as noon today.
    static void SetTimeOfDay(int64_t tod)
    {
        GameClock::SetTime(DayMod(tod - kMidday));
        GameClock::Update();
    }
    // The clocks move on together; then one update.
    void Step(int64_t ms)
    {
        AdvanceMs(uint64_t(ms));
        fake->rulesTime += ms;
        game->UpdateAmbience();
    }
    // An update at once, whatever the time.
    void Force()
    {
        game->ambientRefresh = 1;
        game->UpdateAmbience();
    }

    Level* level = nullptr;
    FakeAmbience* fake = nullptr;
};

// ---- when the driver runs ------------------------------------------------------------------------

TEST_F(Ambience, RunsOncePerSecondOfGameTimeAndStandsStillWhilePausedOrInactive)
{
    AddArea("village", {0, 0, 2000, 2000});
    AddSound(0, "tick", 0); // a repeated wave with no delay: one play per run
    Force();                // the first run only schedules it
    ASSERT_EQ(fake->PlaysOf("tick"), 0);

    // A run needs more than a second since the last one. After four steps exactly 1000 ms have
    // passed and nothing happens; the fifth, at 1250 ms, runs, and so does the tenth, at 2500 ms.
    for (int i = 0; i < 10; ++i)
        Step(250);
    EXPECT_EQ(fake->PlaysOf("tick"), 2) << "runs after 1.25 s and 2.5 s";

    game->Pause(Game::kPauseKey);
    for (int i = 0; i < 20; ++i)
        Step(250);
    EXPECT_EQ(fake->PlaysOf("tick"), 2) << "the ambient time stands still while paused";
    game->Resume(Game::kPauseKey);

    fake->active = false;
    for (int i = 0; i < 20; ++i)
        Step(250);
    EXPECT_EQ(fake->PlaysOf("tick"), 2) << "nothing while the application is inactive";
    fake->active = true;
    // Five seconds went by while inactive, yet the missed runs are not made up: one short step
    // gives one play, and the next gives none.
    Step(10);
    EXPECT_EQ(fake->PlaysOf("tick"), 3);
    Step(10);
    EXPECT_EQ(fake->PlaysOf("tick"), 3) << "and then again a second later";
}

TEST_F(Ambience, WithoutAreasTheMusicStopsAndWithoutAPlayerNothingHappens)
{
    Force();
    // Having no area counts as having no music: an empty name is sent to slot 0, with the same
    // pause and fade a tune would get.
    EXPECT_EQ(fake->tracks, (std::vector<FakeAmbience::Track>{{0, "", SoundCategory::Music, 300000, 2000}}));
    fake->tracks.clear();
    AddArea("village", {0, 0, 2000, 2000}, "tune");
    fake->beings.erase(0); // the player's being has no graphics
    Force();
    EXPECT_TRUE(fake->tracks.empty());
    MoveTo(500, 500);
    // Called without Force and without moving the clock, so it can only run because the refresh
    // flag is still set.
    game->UpdateAmbience();
    EXPECT_EQ(fake->tracks, (std::vector<FakeAmbience::Track>{{0, "tune", SoundCategory::Music, 300000, 2000}}))
        << "the refresh waited for a run that finds the player";
}

// ---- the per-sound state machine -----------------------------------------------------------------

TEST_F(Ambience, ALoopThroughMidnightFadesInForWhatIsLeftOfItsFadeAndOutBeforeItsEnd)
{
    // At 22:15 a quarter of the one-hour fade has passed. The other 45 minutes are 45 x 2.5 s =
    // 112500 ms, used both for fading in and for fading out, which therefore starts at 6:00 less
    // 45 minutes. At 23:00 nothing of the fade is left: one unit remains before the end, and the
    // track fades over 2000 ms instead.
    const struct {
        int64_t enteredAt;
        int fadeInMs;
        int64_t dueAt; // time of day of the fade-out
        int fadeOutMs;
    } cases[] = {
        {At(22, 15), 112500, At(5, 15), 112500},
        {At(23, 0), 2000, At(6, 0) - 1, 2000}, // its fade is over: F becomes 1
    };
    AddArea("village", {0, 0, 2000, 2000});
    AddSound(0, "night", AmbientSound::kLoopOgg, 0, At(22, 0), At(6, 0), At(1, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.enteredAt);
        // Each case needs a sound that has not started and a free first slot; otherwise the stream
        // left over from the case before would still be playing.
        game->StopAmbientSounds(-1);
        game->ResetAmbientTrackSlots();
        fake->tracks.clear();
        SetTimeOfDay(c.enteredAt);
        Force();
        AmbientSound& night = Sound(0, 0);
        EXPECT_EQ(fake->TracksOf(1), (std::vector<FakeAmbience::Track>{
                                         {1, "\\Environment\\night", SoundCategory::AmbientTrack, 0, c.fadeInMs}}));
        // State 0 is a sound not yet scheduled, 1 one that waits for its time, and 2 one that
        // plays.
        EXPECT_EQ(night.state, 2);
        EXPECT_EQ(DayMod(night.nextTime), c.dueAt);

        // nextTime counts from midnight and the clock from noon, so half a day is taken off to
        // land exactly on the due time.
        GameClock::SetTime(night.nextTime - kMidday);
        GameClock::Update();
        fake->tracks.clear();
        // Updates this one sound directly, so the areas and the music add no requests of their
        // own.
        game->UpdateAmbientSound(night, 0);
        EXPECT_EQ(fake->TracksOf(1),
                  (std::vector<FakeAmbience::Track>{{1, "", SoundCategory::AmbientTrack, -1, c.fadeOutMs}}));
        EXPECT_EQ(night.state, 1);
        EXPECT_EQ(DayMod(night.nextTime), At(22, 0)) << "due again when the window opens";
        EXPECT_EQ(night.handle, 0);
    }
}

TEST_F(Ambience, ALoopOutsideItsWindowWaitsForItAndOneWithoutWindowPlaysOn)
{
    AddArea("village", {0, 0, 2000, 2000});
    AddSound(0, "birds", AmbientSound::kLoopSimple, 0, At(6, 0), At(20, 0));
    AddSound(0, "hum", AmbientSound::kLoopBidi, 0, 0, 0); // from = to: no window
    SetTimeOfDay(At(21, 0));
    Force();
    EXPECT_EQ(Sound(0, 0).state, 1);
    EXPECT_EQ(DayMod(Sound(0, 0).nextTime), At(6, 0));
    EXPECT_EQ(fake->PlaysOf("birds"), 0);
    ASSERT_EQ(fake->PlaysOf("hum"), 1);
    EXPECT_EQ(fake->waveFlags[fake->waveIds["Environment\\hum"]], 2) << "a bidi wave is not asked to loop";
    EXPECT_EQ(fake->plays.back().flags, SoundPlayRequest::kFadeIn);
    EXPECT_EQ(fake->plays.back().fade, 2000);

    // A day later the hum still plays and was never stopped.
    for (int i = 0; i < 5; ++i) {
        // Goes on in steps of five hours: 2:00, 7:00, 12:00, 17:00 and 22:00. The birds, due at
        // 6:00, are found at the second step.
        SetTimeOfDay(At(21, 0) + (i + 1) * At(5, 0));
        Step(10);
    }
    EXPECT_EQ(fake->PlaysOf("hum"), 1);
    EXPECT_TRUE(fake->stops.empty());
    EXPECT_EQ(fake->PlaysOf("birds"), 1) << "the birds began at 6:00";
    EXPECT_EQ(fake->waveFlags[fake->waveIds["Environment\\birds"]], 1) << "a simple loop is a looping wave";
}

TEST_F(Ambience, AWaveThatCannotBeLoadedStaysSilent)
{
    AddArea("village", {0, 0, 2000, 2000});
    AddSound(0, "gone", 0);
    fake->missingWaves.insert("Environment\\gone");
    Force();
    // The forced run only scheduled the wave; this one tries to load it and fails.
    Step(1100);
    EXPECT_EQ(Sound(0, 0).nextTime, INT64_MAX) << "it never comes due again";
    Step(1100);
    EXPECT_TRUE(fake->plays.empty());
}

TEST_F(Ambience, RepeatedWavesFollowTheirDelaysAndWindows)
{
    AddArea("village", {0, 0, 2000, 2000});
    const int wave = AddSound(0, "bird", 10000, 2000);
    AmbientSound& bird = Sound(0, wave);
    const int64_t base = game->GetAmbientTime();
    // The scripted generator: the same seed gives the same draws.
    for (uint32_t seed : {1u, 7u, 12345u}) {
        // The seed is set again before each call because each call draws from the generator; r is
        // the draw the call will see.
        GameSRand(seed);
        const int64_t r = GameRand();
        GameSRand(seed);
        bird.state = 0;
        // With r from 0 to 32767 the division gives whole milliseconds from 0 to 6000, half the
        // longest delay of 12000. The last factor turns them into clock units.
        EXPECT_EQ(game->GetNextRepeatTime(bird), base + r * 6001 / 32768 * 1000) << "first: 0 to 6 s";
        GameSRand(seed);
        bird.state = 1;
        EXPECT_EQ(game->GetNextRepeatTime(bird), base + (8000 + r * 4001 / 32768) * 1000) << "then 8 to 12 s";
    }
    for (int i = 0; i < 200; ++i) {
        bird.state = 0;
        const int64_t first = game->GetNextRepeatTime(bird) - base;
        bird.state = 1;
        const int64_t later = game->GetNextRepeatTime(bird) - base;
        ASSERT_TRUE(first >= 0 && first <= 6000000) << first;
        ASSERT_TRUE(later >= 8000000 && later <= 12000000) << later;
    }

    // With a window from 8:00 to 9:00, at 7:00.
    SetTimeOfDay(At(7, 0));
    const int64_t now = game->GetAmbientTime();
    bird.from = At(8, 0);
    bird.to = At(9, 0);
    bird.state = 1;
    for (int i = 0; i < 50; ++i) {
        const int64_t next = game->GetNextRepeatTime(bird);
        ASSERT_GE(DayMod(next), At(8, 0) + 8000000) << "the same delay after the window opens";
        ASSERT_LE(DayMod(next), At(8, 0) + 12000000);
        // The window opens later the same day, so the wait must equal the plain difference between
        // the times of day, with no extra day in it.
        ASSERT_EQ(next - now, DayMod(next) - At(7, 0));
    }
    // A delay longer than the window wraps round inside it.
    bird.mode = 3 * 3600 * 1000; // three hours
    bird.repeatRange = 0;
    for (int64_t tod : {At(7, 0), At(8, 30), At(23, 0)}) {
        SetTimeOfDay(tod);
        const int64_t next = game->GetNextRepeatTime(bird);
        EXPECT_GT(next, game->GetAmbientTime());
        EXPECT_GE(DayMod(next), At(8, 0));
        EXPECT_LE(DayMod(next), At(9, 0));
    }
}

TEST_F(Ambience, VolumesFadeAtBothEndsOfTheWindowAndAfterLeaving)
{
    AddArea("village", {0, 0, 2000, 2000});
    AddSound(0, "bell", 5000, 0, At(8, 0), At(20, 0), At(1, 0));
    AmbientSound& bell = Sound(0, 0);
    // Inside the window the volume never falls below 1, even at the very ends, where the fade
    // alone would give 0; only a time outside gives 0. At 8:30 half the fade has passed, so 100
    // becomes 50 and 50 becomes 25. Values above 255 are cut to 255 and a negative one is raised
    // to 1.
    const struct {
        int64_t tod;
        int volume;
        int percent;
    } cases[] = {
        {At(7, 59), 100, 0},  {At(8, 0), 100, 1},   {At(8, 30), 100, 50},  {At(12, 0), 100, 100},
        {At(19, 30), 100, 50}, {At(20, 0), 100, 1}, {At(20, 1), 100, 0},   {At(12, 0), 50, 50},
        {At(8, 30), 50, 25},  {At(12, 0), 255, 255}, {At(12, 0), 400, 255}, {At(12, 0), -20, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tod / 2500000) + " min, volume " + std::to_string(c.volume));
        SetTimeOfDay(c.tod);
        bell.volume = c.volume;
        EXPECT_EQ(game->GetAmbientVolume(bell, 0), c.percent);
    }

    // After leaving: a linear fade over the 2000 ms the area runs on.
    SetTimeOfDay(At(12, 0));
    bell.volume = 100;
    // The player left area 0 at rules time 10000. The second argument 1 below asks for the volume
    // in this previous area: after 500 of the 2000 ms, 75 percent is left.
    game->ambientPrevious = {0, 10000};
    for (auto [since, percent] : {std::pair{0, 100}, {500, 75}, {1000, 50}, {1999, 1}, {2500, 1}}) {
        fake->rulesTime = 10000 + since;
        EXPECT_EQ(game->GetAmbientVolume(bell, 1), percent) << since;
    }
    game->ambientVisits.count = 0;
    ASSERT_TRUE(game->ambientVisits.Grow(2));
    game->ambientVisits.count = 2;
    // One visit has leave time 0 and the other was left at 9000, which is 1000 ms before the time
    // set below: half of the run-on, so half the volume. The tag added to the index tells visits
    // from the current and the previous area.
    game->ambientVisits.data[0] = {3, 0};
    game->ambientVisits.data[1] = {4, 9000};
    fake->rulesTime = 10000;
    EXPECT_EQ(game->GetAmbientVolume(bell, kAmbientVisitTag + 1), 50);
    EXPECT_EQ(game->GetAmbientVolume(bell, kAmbientVisitTag + 0), 100) << "the player is inside";
}

// ---- areas ---------------------------------------------------------------------------------------

TEST_F(Ambience, TheSameStreamAcrossTwoAreasIsNotRestarted)
{
    // The village covers both small areas, which lie side by side, so the player goes from a to b
    // without a gap.
    AddArea("village", {0, 0, 2000, 2000}, "village_tune");
    const int a = AddArea("a", {0, 0, 99, 99}, "a_tune");
    const int b = AddArea("b", {100, 0, 199, 99}, "b_tune");
    for (int area : {a, b}) {
        AddSound(area, "River", AmbientSound::kLoopOgg);
        AddSound(area, "wind", AmbientSound::kLoopSimple);
    }
    Sound(b, 0).file[0] = 'r'; // names compare without regard to case
    MoveTo(50, 50);
    Force();
    EXPECT_EQ(fake->TracksOf(1), (std::vector<FakeAmbience::Track>{
                                     {1, "\\Environment\\River", SoundCategory::AmbientTrack, 0, 2000}}));
    EXPECT_EQ(fake->TracksOf(0).back().name, "a_tune");
    EXPECT_EQ(fake->PlaysOf("wind"), 1);

    MoveTo(150, 50);
    Step(1100);
    EXPECT_EQ(game->ambientArea, b);
    EXPECT_EQ(fake->TracksOf(0).back().name, "b_tune");
    EXPECT_EQ(Sound(b, 0).handle, 1) << "b's stream took over the slot";
    EXPECT_EQ(Sound(a, 0).handle, 0);
    EXPECT_NE(Sound(b, 1).handle, 0) << "and the looping wave";
    Step(1100);
    // Area a ends 2000 ms after it was left. One step makes 1100 ms, and only the second, at 2200
    // ms, goes past that, so both are needed to show that ending a does not stop the stream b has
    // taken over.
    Step(1100); // a stops for good
    EXPECT_EQ(game->ambientPrevious.area, -1);
    for (const FakeAmbience::Track& t : fake->tracks)
        if (t.slot != 0) {
            EXPECT_EQ(t.slot, 1) << "the area left started nothing again";
            EXPECT_FALSE(t.name.empty()) << "the stream was never stopped";
        }
    EXPECT_EQ(fake->PlaysOf("wind"), 1) << "the looping wave was not started twice";
    EXPECT_TRUE(fake->stops.empty());
}

TEST_F(Ambience, AnAreaLeftRunsOnForTwoSecondsUnlessThePlayerComesBack)
{
    AddArea("village", {0, 0, 2000, 2000}, "village_tune");
    const int a = AddArea("a", {0, 0, 99, 99}, "a_tune");
    AddSound(a, "hum", AmbientSound::kLoopSimple);
    MoveTo(50, 50);
    Force();
    ASSERT_EQ(fake->PlaysOf("hum"), 1);
    const int hum = fake->waveIds["Environment\\hum"];

    // Out and back within the run-on: nothing stops.
    MoveTo(500, 500);
    Step(1100);
    EXPECT_EQ(game->ambientArea, 0);
    EXPECT_EQ(game->ambientPrevious.area, a);
    EXPECT_EQ(fake->TracksOf(0).back().name, "village_tune");
    MoveTo(50, 50);
    Step(1100);
    EXPECT_EQ(game->ambientArea, a);
    EXPECT_EQ(game->ambientPrevious.area, 0) << "the default area is the one left now";
    // Long enough for the run-on of the village to end too; that must not touch the hum of the
    // area the player is in.
    Step(3000);
    EXPECT_TRUE(fake->stops.empty());
    EXPECT_EQ(fake->PlaysOf("hum"), 1);

    // Out for good: 2000 ms later the hum fades out and is released.
    MoveTo(500, 500);
    // This step notices that the player has gone, and the run-on counts from here: 1100 ms at the
    // next step and 2200 ms at the one after, which stops the hum.
    Step(1100);
    Step(1100);
    EXPECT_TRUE(fake->stops.empty()) << "still running on";
    Step(1100);
    EXPECT_EQ(fake->stops, (std::vector<FakeAmbience::Stop>{{hum, true, 0}}));
    EXPECT_EQ(fake->released, (std::vector<int>{hum}));
    EXPECT_EQ(game->ambientPrevious.area, -1);
    EXPECT_EQ(Sound(a, 0).handle, 0);
}

TEST_F(Ambience, ANonExclusiveAreaPlaysBesideTheCurrentOneAndStopsAfterLeaving)
{
    AddArea("village", {0, 0, 2000, 2000}, "village_tune");
    // The last argument makes the area non-exclusive. The driver keeps such areas in the list of
    // visits, and the village stays the current area with its own music.
    const int brook = AddArea("brook", {400, 400, 599, 599}, "", false);
    AddSound(brook, "brook", AmbientSound::kLoopOgg);
    MoveTo(500, 500);
    Force();
    EXPECT_EQ(game->ambientArea, 0) << "a non-exclusive area is never the current one";
    ASSERT_EQ(game->ambientVisits.count, 1u);
    EXPECT_EQ(game->ambientVisits.data[0].area, brook);
    EXPECT_EQ(fake->TracksOf(1).size(), 1u);

    MoveTo(700, 500);
    Step(1100);
    // The leave time is the rules time of the run that saw the player outside. Coming back sets it
    // to 0, so the next time out gets the full run-on again.
    EXPECT_EQ(game->ambientVisits.data[0].leaveTime, fake->rulesTime);
    MoveTo(500, 500);
    Step(1100);
    EXPECT_EQ(game->ambientVisits.data[0].leaveTime, 0) << "back inside";
    MoveTo(700, 500);
    Step(1100);
    Step(1100);
    EXPECT_EQ(fake->TracksOf(1).size(), 1u);
    Step(1100);
    EXPECT_EQ(game->ambientVisits.count, 0u);
    EXPECT_EQ(fake->TracksOf(1).back(), (FakeAmbience::Track{1, "", SoundCategory::AmbientTrack, -1, 0}));
    // The slots array begins with slot 1, since slot 0 is the music: index 0 here is the slot that
    // the requests call 1.
    EXPECT_TRUE(game->ambientSlots[0].released);
}

TEST_F(Ambience, AnAreaObjectUnderThePlayerChoosesItsArea)
{
    Map& map = *level->map;
    ASSERT_TRUE(map.Init(2000, 2000, 32, 32));
    AddArea("village", {0, 0, 2000, 2000});
    // Both areas have the same rectangle, so the position alone cannot tell them apart. Their
    // names and the object's differ in case, which must not matter.
    const int a = AddArea("a", {0, 0, 99, 99});
    const int b = AddArea("B", {0, 0, 99, 99});
    ASSERT_TRUE(map.objects.Grow(1));
    IAObj& object = map.objects.data[map.objects.count++];
    object.flags = uint32_t(IAObj::kAreaObject) << 2;
    std::snprintf(object.sounds[0], sizeof object.sounds[0], "b");
    MoveTo(50, 50);
    Force();
    EXPECT_EQ(game->ambientArea, b) << "the last area the player is in";
    // Clears the earlier choice, so that the result below comes from the new run.
    game->ambientArea = -1;
    map.SetCellFieldsAt(50, 50, (map.objects.count - 1) << Map::kAreaShift, Map::kSelectArea);
    std::snprintf(object.sounds[0], sizeof object.sounds[0], "A");
    Force();
    EXPECT_EQ(game->ambientArea, a) << "the area the cell's object names";
}

// ---- fight music ---------------------------------------------------------------------------------

TEST_F(Ambience, AHostileBeingOnScreenPlaysItsFightMusicUntilItIsGone)
{
    AddArea("village", {0, 0, 2000, 2000}, "village_tune");
    const int wolf = 20;
    AmbientBeingView view;
    view.fightMusic = "wolf_fight";
    view.health = 10;
    view.hasGfx = true;
    view.x = 700, view.y = 500;
    view.left = -30, view.right = 30, view.top = -40, view.bottom = 0;
    fake->beings[wolf] = view;
    fake->hostile.insert(wolf);
    level->relations[0][wolf] = 1u << 30;
    Force();
    // The pause of 10000 ms sets fight music apart from an area's tune, which is asked for with
    // 300000. ambientTrack holds the index of the being whose music plays, or -1.
    EXPECT_EQ(fake->TracksOf(0).back(), (FakeAmbience::Track{0, "wolf_fight", SoundCategory::Music, 10000, 2000}));
    EXPECT_EQ(game->ambientTrack, wolf);

    level->relations[0][wolf] = 0;
    Step(1100);
    EXPECT_EQ(fake->TracksOf(0).back(), (FakeAmbience::Track{0, "village_tune", SoundCategory::Music, 300000, 2000}));
    const size_t requests = fake->tracks.size();
    Step(1100);
    EXPECT_EQ(fake->tracks.size(), requests) << "nothing changed: no new request";
    Force();
    EXPECT_EQ(fake->tracks.size(), requests + 1) << "a refresh (a level change, a view reset) asks again";

    // What keeps a being from starting its music (the player at 500, 500 on
    // a screen of 800 x 600).
    const struct {
        const char* what;
        void (*change)(AmbientBeingView&);
        bool plays;
    } cases[] = {
        {"on screen", [](AmbientBeingView&) {}, true},
        {"no fight music", [](AmbientBeingView& v) { v.fightMusic = ""; }, false},
        {"dead", [](AmbientBeingView& v) { v.health = 0; }, false},
        {"dying", [](AmbientBeingView& v) { v.dying = true; }, false},
        {"talking", [](AmbientBeingView& v) { v.talking = true; }, false},
        {"arriving", [](AmbientBeingView& v) { v.player = -3; }, false},
        {"without graphics", [](AmbientBeingView& v) { v.hasGfx = false; }, false},
        {"right edge at the screen's", [](AmbientBeingView& v) { v.x = 930; }, true},
        {"past the right edge", [](AmbientBeingView& v) { v.x = 931; }, false},
        {"above", [](AmbientBeingView& v) { v.y = 200; }, true},
        {"above the screen", [](AmbientBeingView& v) { v.y = 199; }, false},
        {"below within 150 more", [](AmbientBeingView& v) { v.y = 990; }, true},
        {"below beyond", [](AmbientBeingView& v) { v.y = 991; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AmbientBeingView v = view;
        c.change(v);
        fake->beings[wolf] = v;
        // The relation was cleared above, and without it a being on screen would not start its
        // music, so it is set again for each case.
        level->relations[0][wolf] = 1u << 30;
        Force();
        EXPECT_EQ(game->ambientTrack, c.plays ? wolf : -1);
    }
    fake->beings[wolf] = view;
    fake->hostile.clear();
    Force();
    EXPECT_EQ(game->ambientTrack, -1) << "not hostile";
}

// ---- track slots ---------------------------------------------------------------------------------

TEST_F(Ambience, StreamsTakeSlotsOneToSixAndAReleasedSlotServesTheSameStream)
{
    AddArea("village", {0, 0, 2000, 2000});
    // One stream more than there are slots, named s0 to s6, so that the last finds none free.
    for (int i = 0; i < 7; ++i)
        AddSound(0, ('s' + std::to_string(i)).c_str(), AmbientSound::kLoopOgg);
    Force();
    for (int slot = 1; slot <= 6; ++slot) {
        ASSERT_EQ(fake->TracksOf(slot).size(), 1u) << slot;
        EXPECT_EQ(Sound(0, slot - 1).handle, slot);
        EXPECT_EQ(game->ambientSlots[slot - 1].freeAfter, AmbientTrackSlot::kBusy);
    }
    EXPECT_EQ(fake->tracks.size(), 7u) << "six streams and the music";
    EXPECT_EQ(Sound(0, 6).handle, 0) << "no slot for the seventh";
    EXPECT_EQ(Sound(0, 6).state, 2) << "it still counts as playing";

    // A stopped stream's slot is free 100 ms after its fade, at once for the
    // same stream when it was released.
    game->StopAmbientSound(Sound(0, 0), 500, true);
    // 500 ms of fade and 100 ms more.
    EXPECT_EQ(game->ambientSlots[0].freeAfter, fake->rulesTime + 600);
    SoundPosition centre{0, 0, 1000};
    // The slot still has 600 ms to wait, so another stream is refused, while its own stream gets
    // it back at once.
    EXPECT_FALSE(game->StartAmbientSound(Sound(0, 6), centre, 2000));
    EXPECT_TRUE(game->StartAmbientSound(Sound(0, 0), centre, 2000));
    EXPECT_EQ(Sound(0, 0).handle, 1);
    game->StopAmbientSound(Sound(0, 0), 500, false);
    // One millisecond past the waiting time, so this time the slot goes to the other stream.
    fake->rulesTime += 601;
    EXPECT_TRUE(game->StartAmbientSound(Sound(0, 6), centre, 2000));
    EXPECT_EQ(Sound(0, 6).handle, 1);
    EXPECT_EQ(fake->TracksOf(1).back().name, "\\Environment\\s6");
}

TEST_F(Ambience, EndingAGameStopsTheAreasAndFreesTheSlots)
{
    AddArea("village", {0, 0, 2000, 2000});
    AddSound(0, "fire", AmbientSound::kLoopOgg);
    AddSound(0, "crackle", AmbientSound::kLoopSimple);
    Force();
    ASSERT_EQ(Sound(0, 0).handle, 1);
    const int crackle = fake->waveIds["Environment\\crackle"];
    // The stream has to be stopped through its slot and the looping wave released by its id; both
    // are checked below.
    game->EndGame();
    EXPECT_EQ(fake->TracksOf(1).back().name, "");
    EXPECT_EQ(fake->released, (std::vector<int>{crackle}));
    EXPECT_NE(game->ambientSlots[0].freeAfter, AmbientTrackSlot::kBusy);

    // The rules clock of the next game starts again.
    game->ResetSessionTimers();
    EXPECT_EQ(game->ambientSlots[0].freeAfter, AmbientTrackSlot::kFree);
}

} // namespace
