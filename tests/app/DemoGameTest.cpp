// The demo's new game on the real world: the application's being links make
// the player's character and the level's people, their graphics stand in the
// level's scene, and a save made in the game loads back with the party.
#include <gtest/gtest.h>

#include <cstring>

#include "app/game/links/GameBeingSession.h"
#include "app/game/links/GameRulesSession.h"
#include "app/game/GameWorld.h"
#include "chargfx/character/CharacterGfx.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "world/beings/Being.h"
#include "world/beings/gfx/CharacterGfxLink.h"
#include "world/level/Level.h"
#include "world/level/events/LevelEvents.h"

namespace {

class DemoGame : public apptest::DemoNewGameFixture {
protected:
    // Starts the application on the demo's own start configuration.
    void StartNewGame()
    {
        StartDemoGame();
        if (HasFatalFailure())
            return;
        ASSERT_NE(level->scene, nullptr);
    }

    Being* Player() { return level->GetBeing(game->localPlayerSlot); }

    bool InScene(Being& being)
    {
        auto* link = dynamic_cast<CharacterGfxLink*>(being.gfx.get());
        if (link == nullptr)
            return false;
        for (int i = 0; i < level->scene->GetInteractiveCount(); ++i)
            if (level->scene->GetInteractive(i) == &link->Character())
                return true;
        return false;
    }
};

TEST_F(DemoGame, TheNewGameMakesThePlayersCharacterAndTheLevelsPeople)
{
    StartNewGame();
    EXPECT_EQ(Log().find("Error creating player character"), std::string::npos);

    Being* player = Player();
    ASSERT_NE(player, nullptr);
    EXPECT_STREQ(player->attribs.name, "player_knez");
    EXPECT_EQ(player->playerSlot, game->localPlayerSlot);
    EXPECT_TRUE(InScene(*player));
    BeingFrame frame;
    ASSERT_TRUE(app->rulesLinks->session->GetBeingFrame(*player, &frame));
    EXPECT_EQ(frame.x, StartConfig::player_x) << "the player stands where the start configuration says";
    EXPECT_EQ(frame.y, StartConfig::player_y);
    EXPECT_EQ(level->scene->GetFollowedInteractive(), game->World().GetGfxObject(*level, player->index))
        << "the camera follows the character";

    Being* villager = FindBeing("villager");
    ASSERT_NE(villager, nullptr) << "the villager of the map's spawn list";
    EXPECT_STREQ(villager->name, "Villager");
    EXPECT_TRUE(InScene(*villager));

    // What a being reads of the session is the running game's.
    BeingSession& session = *app->beingLinks->session;
    EXPECT_EQ(&player->GetLinks(), &app->beingLinks->links);
    EXPECT_EQ(session.GetLocalPlayerBeing(), player);
    EXPECT_EQ(session.GetLocalPlayerCharacter(), player);
    EXPECT_EQ(session.GetBeing(levelSlot, villager->index), villager);
    EXPECT_EQ(session.GetBeing(levelSlot, Level::kBeingSlots), nullptr);
    EXPECT_EQ(session.GetBeing(Game::kLevelSlots, 0), nullptr);
    EXPECT_EQ(session.GetScene(levelSlot), level->scene);
    EXPECT_EQ(session.GetMap(levelSlot), level->map);
    EXPECT_FALSE(session.IsLoadedWithoutGraphics(levelSlot));
    EXPECT_TRUE(session.IsLoadedWithoutGraphics(-1));
    EXPECT_TRUE(session.IsCameraFollowing(*player->gfx));
    EXPECT_FALSE(session.IsCameraFollowing(*villager->gfx));
    EXPECT_FALSE(session.IsNetworkClient());

    // A being's level event names it and is due at once.
    const uint32_t events = level->events.count;
    session.AddLevelEvent(levelSlot, levelevent::kRemoveBeing, villager->index);
    ASSERT_EQ(level->events.count, events + 1);
    const uint8_t* record = level->events.data[events];
    EXPECT_EQ(levelevent::GetKind(record), levelevent::kRemoveBeing);
    EXPECT_EQ(levelevent::GetI32(record + levelevent::kHeaderSize), villager->index);
    EXPECT_LE(levelevent::GetDue(record), app->rulesLinks->beingRules->GetTime());
    session.AddLevelEvent(Game::kLevelSlots, levelevent::kRemoveBeing, 0); // no level: nothing

    app->Update();
    app->Render();
}

TEST_F(DemoGame, BeingsLeaveTheSceneOfALevelThatIsUnloaded)
{
    StartNewGame();
    Being* villager = FindBeing("villager");
    ASSERT_NE(villager, nullptr);
    const int before = level->scene->GetInteractiveCount();
    level->RemoveBeing(villager->index);
    EXPECT_EQ(level->scene->GetInteractiveCount(), before - 1);

    // The level leaves its slot before its beings go: their graphics must
    // still leave its scene before the scene deletes what it holds.
    game->UnloadLevel(levelSlot, 0);
    EXPECT_EQ(game->GetLevel(levelSlot), nullptr);
    Stop();
}

TEST_F(DemoGame, ASaveOfTheDemoGameLoadsBackWithTheParty)
{
    StartNewGame();
    Being* player = Player();
    ASSERT_NE(player, nullptr);
    int x = 0, y = 0;
    player->gfx->GetBasePos(&x, &y);
    player->money = 77;
    ASSERT_TRUE(game->SaveGame("demo_save")) << Log();

    player->money = 5;
    ASSERT_TRUE(game->LoadGame("demo_save")) << Log();
    ASSERT_EQ(game->state, Game::kRunning);
    const int slot = game->GetLocalPlayerLevelIndex();
    ASSERT_GE(slot, 0);
    level = game->GetLevel(slot);
    ASSERT_NE(level, nullptr);
    Being* loaded = Player();
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->attribs.name, "player_knez");
    EXPECT_EQ(loaded->money, 77);
    int lx = 0, ly = 0;
    loaded->gfx->GetBasePos(&lx, &ly);
    EXPECT_EQ(lx, x);
    EXPECT_EQ(ly, y);
    EXPECT_NE(FindBeing("villager"), nullptr) << "the level's people come back from its state";
    EXPECT_TRUE(InScene(*loaded));
}

} // namespace
