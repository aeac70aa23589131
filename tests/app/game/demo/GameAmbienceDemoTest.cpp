// The ambient driver on the demo's new game with the sound manager running:
// the village's areas are bound to the ambient table, the square's music and
// fountain play where the player starts, the wolf's fight music plays while
// it is near and hostile, and the woods take over when the player walks in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/game/GameWorld.h"
#include "media/Sound/SoundManager.h"
#include "rules/RulesEngine.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "tools/kit/demo/DemoData.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"
#include "world/map/Map.h"

namespace {

class AmbienceDemo : public apptest::DemoNewGameFixture {
protected:
    // The demo's new game with sound.
    void StartWithSound()
    {
        StartDemoGame({.sound = true});
        if (HasFatalFailure())
            return;
        ASSERT_NE(level->map, nullptr);
        player = game->GetLocalPlayerBeingIndex();
        ASSERT_GE(player, 0);
    }
    // A little more than one second of frames.
    void Second()
    {
        for (int i = 0; i < 28; ++i)
            Frame(40);
    }
    std::string Request(int slot)
    {
        TrackRequest request{};
        EXPECT_TRUE(app->sound->GetTrackRequest(slot, &request));
        return request.name;
    }
    // Whether one of the ambient slots asks for the stream.
    bool SlotPlays(const char* npName)
    {
        for (int slot = 1; slot <= 6; ++slot)
            if (Request(slot) == npName)
                return true;
        return false;
    }
    int Find(const char* npArea)
    {
        for (uint32_t i = 0; i < level->map->soundAreas.count; ++i)
            if (std::strcmp(level->map->soundAreas.data[i].name, npArea) == 0)
                return int(i);
        return -1;
    }

    int player = -1;
};

TEST_F(AmbienceDemo, TheVillageSquareTheWoodsAndTheWolf)
{
    StartWithSound();
    // The areas took their sounds from the ambient table.
    const Map& map = *level->map;
    ASSERT_EQ(map.soundAreas.count, 4u);
    const int square = Find("square"), woods = Find("woods"), brook = Find("brook");
    ASSERT_TRUE(square > 0 && woods > 0 && brook > 0);
    for (const SoundArea& area : map.soundAreas)
        EXPECT_EQ(area.bound, 1) << area.name;
    EXPECT_EQ(map.soundAreas.data[brook].ambient.flags & AmbientInfo::kNotExclusive, AmbientInfo::kNotExclusive);
    EXPECT_STREQ(map.soundAreas.data[woods].ambient.music, "woods");

    int wolf = -1;
    for (int i = Game::kPlayerSlots; i < Level::kBeingSlots && wolf < 0; ++i)
        if (Being* being = level->GetBeing(i); being && std::strcmp(being->attribs.name, "wolf_grey") == 0)
            wolf = i;
    ASSERT_GE(wolf, 0);

    // The wolf waits near the player's start, sees it and is hostile: its
    // fight music plays over the square's.
    Second();
    EXPECT_EQ(game->ambientArea, square);
    EXPECT_EQ(game->ambientTrack, wolf);
    TrackRequest music{};
    ASSERT_TRUE(app->sound->GetTrackRequest(0, &music));
    EXPECT_STREQ(music.name, "fight_wolf");
    EXPECT_EQ(music.repeatPause, 10000);
    EXPECT_TRUE(SlotPlays("\\Environment\\fountain"));

    // Once it is dead the square's music comes back.
    game->World().SetHealth(*level, wolf, 0);
    Second();
    EXPECT_EQ(game->ambientTrack, -1);
    EXPECT_EQ(Request(0), "village");

    // Into the woods, whose cells name them.
    app->rules->SetBeingPosition(levelSlot, player, 1200, 120, false, true);
    Second();
    EXPECT_EQ(game->ambientArea, woods);
    EXPECT_EQ(Request(0), "woods");
    EXPECT_TRUE(SlotPlays("\\Environment\\forest_wind"));
    EXPECT_EQ(Log().find("Audio\\"), std::string::npos) << "every sound and stream was found:\n" << Log();
}

} // namespace
