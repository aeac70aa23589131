// The light of a level through the day, indoors and outdoors.
#include <gtest/gtest.h>

#include "foundation/GameClock.h"
#include "render/device/D3DFramework.h"
#include "render/device/SpriteDraw.h"
#include "tests/world/level/events/LevelTestLink.h"
#include "world/level/Daylight.h"
#include "world/level/Level.h"
#include "world/level/LevelsInfo.h"

namespace {

// The length of one light cycle: times that differ by it must give the same light.
constexpr int64_t kDay = GameClock::DayLength;

// A game link that hands out a levels table.
class InfoLink : public leveltest::FakeLink {
public:
    // The table is a member, so the pointer is good for as long as the link lives.
    LevelsInfo* GetLevelsInfo() override { return &info; }
    LevelsInfo info;
};

} // namespace

TEST(Daylight, OutdoorLightFollowsTheClock)
{
    // Alpha is 255 minus brightness but at least 1: 255 - 190 = 65, while full brightness gives 1
    // and not 0. Dusk runs from 1050000000 to 1350000000, so halfway the brightness is (190 + 130)
    // / 2 = 160 and the red 40 / 2 = 20.
    const struct {
        int64_t time;
        int brightness, red, alpha;
    } table[] = {
        {0, 255, 0, 1},                          // full day
        {899999999, 222, 20, 33},                // glow rising before dusk
        {1050000000, 190, 40, 65},               // the start of dusk: the deepest glow
        {1200000000, 160, 20, 95},               // half through dusk, the glow fading
        {1350000000, 130, 0, 125},               // night
        {1350000001, 130, 0, 125},
        {2250000000, 130, 0, 125},               // the start of dawn
        {2400000000, 192, 0, 63},                // half through dawn
        {2549999999, 254, 0, 1},
        {2550000000, 255, 0, 1},                 // day again
        {kDay + 1050000000, 190, 40, 65},        // every day alike
        {-kDay, 255, 0, 1},                      // a time before 0 continues the cycle
        {-kDay + 1050000000, 190, 40, 65},
        {-2250000000, 130, 0, 125},
        {INT64_MAX, 255, 0, 1},                  // the ends of the clock's range stay in the cycle
        {INT64_MIN, 255, 0, 1},
    };
    for (const auto& row : table) {
        // Indoors a scene light of 7 would give alpha 248, which no row expects, so this also
        // shows that it is ignored outdoors.
        const Daylight light = ComputeDaylight(true, 7, row.time);
        EXPECT_EQ(light.brightness, row.brightness) << row.time;
        EXPECT_EQ(light.red, row.red) << row.time;
        EXPECT_EQ(light.alpha, row.alpha) << row.time;
        EXPECT_EQ(light.tint, 0xFF000000u | uint32_t(row.red) << 16) << row.time;
    }
}

TEST(Daylight, IndoorLightIsTheScenes)
{
    // Again 255 minus the light with a floor of 1: 200 gives 55, and both 254 and 255 give 1.
    const struct {
        int sceneLight, alpha;
    } table[] = {{200, 55}, {255, 1}, {254, 1}, {0, 255}, {130, 125}};
    for (const auto& row : table)
        for (int64_t time : {int64_t(0), int64_t(1050000000), int64_t(1350000000)}) {
            // One of the times is the reddest moment of dusk, which must leave no red indoors.
            const Daylight light = ComputeDaylight(false, uint8_t(row.sceneLight), time);
            EXPECT_EQ(light.alpha, row.alpha) << row.sceneLight;
            EXPECT_EQ(light.tint, 0xFF000000u) << row.sceneLight;
            EXPECT_EQ(light.red, 0);
        }
}

TEST(Daylight, TheFrameTakesTheLightOfTheCurrentTime)
{
    // The clock is shared by the whole program, so it is reset before and after the test.
    GameClock::ResetForTesting();
    GameClock::gameTime = 1050000000;
    UpdateFrameDaylight(true, 0);
    EXPECT_EQ(g_GlobalAlpha, 65);
    for (DWORD corner : g_TintColors)
        EXPECT_EQ(corner, 0xFF280000u);
    // The clock is still at dusk, so the red of the previous call must be overwritten.
    UpdateFrameDaylight(false, 200);
    EXPECT_EQ(g_GlobalAlpha, 55);
    for (DWORD corner : g_TintColors)
        EXPECT_EQ(corner, 0xFF000000u);
    GameClock::ResetForTesting();
}

TEST(Daylight, ALevelTakesItsEntrysLight)
{
    GameClock::ResetForTesting();
    GameClock::gameTime = 1050000000;
    InfoLink link;
    // Keeps the former link, which must be put back before the local one goes out of scope.
    LevelGameLink* const old = Level::SetGameLink(&link);
    // Adds the cellar as entry 0, indoors; the field on the next line becomes entry 1, outdoors.
    link.info.FindLevel("cellar", true);
    link.info.entries[size_t(link.info.FindLevel("field", true))].flags = LevelsInfoEntry::kOutdoor;
    {
        Level level;
        level.scene = new LevelGfx;
        level.scene->sceneByte = 200;
        // Entries -1 and 2 lie outside the table of two and count as indoors, with the scene light
        // of 200.
        const struct {
            int entry;
            int alpha;
            DWORD tint;
        } cases[] = {{0, 55, 0xFF000000u}, {1, 65, 0xFF280000u}, {-1, 55, 0xFF000000u}, {2, 55, 0xFF000000u}};
        for (const auto& c : cases) {
            level.levelsInfoIndex = c.entry;
            level.UpdateDaylight();
            EXPECT_EQ(g_GlobalAlpha, c.alpha) << "entry " << c.entry;
            EXPECT_EQ(g_TintColors[3], c.tint) << "entry " << c.entry;
        }
        delete level.scene;
        // Cleared after the delete so that the next update finds no scene instead of a freed one.
        level.scene = nullptr;
        level.levelsInfoIndex = 0;
        level.UpdateDaylight();
        EXPECT_EQ(g_GlobalAlpha, 1) << "no scene: full light";
    }
    Level::SetGameLink(old);
    Level level;
    // Index 1 was the outdoor field, and the clock is still at dusk, so an outdoor level would
    // give 65 here.
    level.levelsInfoIndex = 1;
    level.UpdateDaylight();
    EXPECT_EQ(g_GlobalAlpha, 1) << "without a game link a level is indoors";
    GameClock::ResetForTesting();
}
