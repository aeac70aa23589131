// The application started on the demo data's new game, on a scripted
// millisecond clock that each Frame moves on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "foundation/GameClock.h"
#include "platform/threads/Time.h"
#include "tests/app/AppFixture.h"
#include "world/beings/Being.h"
#include "world/level/Level.h"

namespace apptest {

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
    void StartDemoGame()
    {
        startConfigAccepted = ReadStartConfig(demo::kStartConfigName);
        ASSERT_TRUE(startConfigAccepted);
        StartConfig::sound = false;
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
