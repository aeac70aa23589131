// The application started on the demo data's new game, on a scripted
// millisecond clock that each Frame moves on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foundation/GameClock.h"
#include "platform/threads/Time.h"
#include "tests/app/AppFixture.h"
#include "tools/kit/demo/crypt/DemoCrypt.h"
#include "tools/kit/demo/levels/DemoHillbrandt.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"

namespace apptest {

// How the demo's start configuration is changed before the game starts.
struct DemoStart {
    // The level started instead of the configuration's own (none: its own);
    // the player stands where that level's travellers arrive.
    const char* level = nullptr;
    bool beings = true; // false: the level spawns none
    bool sound = false;
};

class DemoNewGameFixture : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        GameClock::ResetForTesting();
        nowMs = 1000;
        SetMillisecondSourceForTesting([] { return nowMs; });
        GameClock::Start();
    }
    void TearDown() override
    {
        AppFixture::TearDown();
        SetMillisecondSourceForTesting(nullptr);
        GameClock::ResetForTesting();
    }

    // Starts the new game of the demo's start configuration; the local
    // player's level is `level` in slot `levelSlot`.
    void StartDemoGame(const DemoStart& start = {})
    {
        startConfigAccepted = ReadStartConfig(demo::kStartConfigName);
        ASSERT_TRUE(startConfigAccepted);
        if (start.level) {
            std::snprintf(StartConfig::level_name, sizeof StartConfig::level_name, "%s", start.level);
            if (std::strcmp(start.level, demo::kHillbrandtName) == 0) {
                StartConfig::player_x = demo::kHillbrandtStartX;
                StartConfig::player_y = demo::kHillbrandtStartY;
            } else if (std::strcmp(start.level, demo::kCryptLevelName) == 0) {
                StartConfig::player_x = demo::kCryptArrivalX;
                StartConfig::player_y = demo::kCryptArrivalY;
            }
        }
        if (!start.beings)
            StartConfig::spawn_beings = 0;
        StartConfig::sound = start.sound;
        Start();
        game = app->game;
        ASSERT_EQ(game->state, Game::kRunning);
        levelSlot = game->GetLocalPlayerLevelIndex();
        ASSERT_GE(levelSlot, 0);
        level = game->GetLevel(levelSlot);
        ASSERT_NE(level, nullptr);
    }
    // The first being of the character type among the non-player slots.
    Being* FindBeing(const char* npTypeName)
    {
        for (int i = Game::kPlayerSlots; i < Level::kBeingSlots; ++i)
            if (Being* being = level->GetBeing(i); being && std::strcmp(being->attribs.name, npTypeName) == 0)
                return being;
        return nullptr;
    }
    // One frame of the running game, `ms` later.
    void Frame(int ms = 40)
    {
        nowMs += ms;
        app->Update();
    }

    inline static uint64_t nowMs = 0;
    Game* game = nullptr;
    int levelSlot = -1;
    Level* level = nullptr;
};

} // namespace apptest
