// Pause reasons: set and cleared in any order, the game time frozen while
// paused and given back when the last reason lets go, and the idle beings'
// animations restarted after a menu pause.
#include "net/NetworkSession.h"
#include "scene/animation/Animation.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "tests/app/game/GameKit.h"
#include "ui/UI.h"

namespace {

using gamekit::GameTest;

class GamePause : public GameTest {};

TEST_F(GamePause, TheTimeReturnsToTheFirstPauseWhenTheLastReasonLetsGo)
{
    AdvanceMs(4000);
    const int64_t first = GameClock::gameTime;
    // A HUD page whose animation shows when the pages start again.
    auto* page = new LevelGfx;
    page->root = new TileGfx;
    auto* animation = new Animation;
    animation->SetStartTime(-1, true);
    page->root->AddSprite(animation);
    game->ui->mainPage = page;
    game->Pause(Game::kPauseInactiveWindow);
    AdvanceMs(1000);
    game->Pause(Game::kPauseMenu);
    AdvanceMs(1000);
    game->Resume(Game::kPauseInactiveWindow);
    EXPECT_TRUE(game->IsPaused()) << "the menu still holds the game";
    EXPECT_EQ(game->paused, 1);
    EXPECT_EQ(animation->GetStartTime(), -1) << "no time was set yet";
    AdvanceMs(1000);
    game->Resume(Game::kPauseMenu);
    EXPECT_FALSE(game->IsPaused());
    EXPECT_EQ(game->paused, 0);
    EXPECT_EQ(game->pauseTime, first);
    EXPECT_EQ(GameClock::gameTime, first) << "the three seconds of pause are dropped";
    EXPECT_EQ(animation->GetStartTime(), first) << "the pages start again at the new time";
    AdvanceMs(500);
    EXPECT_EQ(GameClock::gameTime, first + 500000) << "and the clock runs on from there";
}

TEST_F(GamePause, AMenuPauseRestartsTheIdleLivingBeings)
{
    Level* level = PutLevel(2, "village");
    gamekit::FakeBeing& idle = world->Being(level, 20).Health(5, 10);
    gamekit::FakeBeing& dead = world->Being(level, 21).Health(0, 10);
    gamekit::FakeBeing& busy = world->Being(level, 22).Health(5, 10);
    busy.actionTarget = 7;
    gamekit::FakeBeing& arriving = world->Being(level, 23).Health(5, 10);
    arriving.player = -3;
    gamekit::FakeBeing& lying = world->Being(level, 24).Health(5, 10);
    lying.gfxState = 0x43; // the type's state, facing 3
    lying.typeGfxState = 0x40;
    gamekit::FakeBeing& standing = world->Being(level, 25).Health(5, 10);
    standing.gfxState = 0x23;
    standing.typeGfxState = 0x40;

    struct Case {
        std::vector<int> reasons; // paused and resumed in this order
        bool restart;
    };
    const Case cases[] = {
        {{Game::kPauseKey}, false},
        {{Game::kPausePanel, Game::kPauseMenu}, true},
        {{Game::kPauseMenu, Game::kPauseVideo}, true},
    };
    for (const Case& c : cases) {
        idle.restarts = standing.restarts = 0;
        for (int reason : c.reasons)
            game->Pause(reason);
        for (int reason : c.reasons)
            game->Resume(reason);
        EXPECT_FALSE(game->IsPaused());
        EXPECT_EQ(idle.restarts, c.restart ? 1 : 0);
        EXPECT_EQ(standing.restarts, c.restart ? 1 : 0);
        EXPECT_EQ(dead.restarts + busy.restarts + arriving.restarts + lying.restarts, 0);
    }
}

TEST_F(GamePause, AClockSetToTheTimeItShowsLeavesTheLevelsAnimationsInTheirFrames)
{
    AdvanceMs(4000);
    Level* level = PutLevel(1, "village");
    level->scene = new LevelGfx;
    level->scene->root = new TileGfx;
    auto* animation = new Animation;
    level->scene->root->AddSprite(animation);
    const int64_t now = GameClock::GetTime();
    animation->SetStartTime(now - 30000, true); // 30 ms into its frame

    game->SetGameTime(now);
    EXPECT_EQ(animation->GetStartTime(), now - 30000);
    game->SetGameTime(now - 1000000);
    EXPECT_EQ(animation->GetStartTime(), now - 1000000) << "a clock set back starts the frame again";
}

TEST_F(GamePause, ResumingAReasonThatWasNeverSetChangesNothing)
{
    auto* page = new LevelGfx;
    page->root = new TileGfx;
    auto* animation = new Animation;
    animation->SetStartTime(-1, true);
    page->root->AddSprite(animation);
    game->ui->mainPage = page;
    game->pauseTime = 77;
    game->Resume(Game::kPauseKey);
    EXPECT_FALSE(game->IsPaused());
    EXPECT_EQ(game->pauseTime, 77);
    EXPECT_EQ(animation->GetStartTime(), -1) << "no new start time";

    // A reason out of range is ignored, paused or not.
    game->Pause(6);
    game->Pause(-1);
    EXPECT_FALSE(game->IsPaused());
    game->Pause(Game::kPauseKey);
    game->Resume(Game::kPauseConversation); // never set: the key still holds the game
    game->Resume(9);
    EXPECT_TRUE(game->IsPaused());
}

TEST_F(GamePause, ANetworkGameNeverStandsStillNorSetsItsClockBack)
{
    // One player's conversation, panel, window or menu must not stop the
    // shared world, and the clock the clients follow runs straight on.
    app->network->running = true;
    AdvanceMs(4000);
    const int64_t start = GameClock::gameTime;
    for (int reason : {Game::kPauseConversation, Game::kPausePanel, Game::kPauseInactiveWindow, Game::kPauseMenu,
                       Game::kPauseKey}) {
        game->Pause(reason);
        EXPECT_FALSE(game->IsPaused()) << "reason " << reason;
        EXPECT_EQ(game->paused, 0);
    }
    AdvanceMs(1000);
    for (int reason : {Game::kPauseConversation, Game::kPausePanel, Game::kPauseInactiveWindow, Game::kPauseMenu})
        game->Resume(reason);
    EXPECT_EQ(GameClock::gameTime, start + 1000000) << "no time is taken back";

    // The reasons are still noted: the one left holds the game once the
    // session has ended, and letting it go then gives the time back.
    app->network->running = false;
    EXPECT_TRUE(game->IsPaused());
    AdvanceMs(500);
    game->Resume(Game::kPauseKey);
    EXPECT_FALSE(game->IsPaused());
    EXPECT_EQ(GameClock::gameTime, start);
}

} // namespace
