// The demo's way onto the world map: a click on the waymark at the south
// edge of the village walks there and opens the world map, whose places are
// the village and the hills; a click on the hills takes the character there,
// to the level's travel-map position, and one on the village (where it
// stands) only closes the map.
#include <gtest/gtest.h>

#include <cstring>

#include "app/Input.h"
#include "app/StartConfig.h"
#include "app/game/GameWorld.h"
#include "render/device/D3DFramework.h"
#include "scene/animation/Animation.h"
#include "rules/RulesEngine.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "scene/trees/VirtualTileGfx.h"
#include "tests/app/game/ClickFixture.h"
#include "tests/app/game/travel/WorldMapPlaces.h"
#include "tools/kit/demo/levels/DemoHillbrandt.h"
#include "tools/kit/demo/levels/DemoSignpost.h"
#include "world/level/Level.h"
#include "world/level/LevelsInfo.h"

namespace {

class WorldMapDemo : public apptest::ClickFixture {
protected:
    void SetUp() override
    {
        ClickFixture::SetUp();
        // Nobody in the village comes to greet on the way.
        startConfigAccepted = ReadStartConfig(demo::kStartConfigName);
        ASSERT_TRUE(startConfigAccepted);
        StartConfig::sound = false;
        StartConfig::spawn_beings = StartConfig::kSpawnNone;
        Start();
        game = app->game;
        level = game->GetLevel(game->GetLocalPlayerLevelIndex());
        ASSERT_NE(level, nullptr);
        ASSERT_STREQ(level->name, demo::kDemoLevelName);
    }
    void DrawnFrame()
    {
        Frame();
        app->Render();
    }
    // A click at a point of the screen, the cursor put there first.
    void ClickAt(int x, int y)
    {
        app->input->SetCursorPos(x, y);
        DrawnFrame();
        DrawnFrame();
        Button(true, x, y);
        Button(false, x, y);
    }
    // The screen point of a level point in the current view.
    void ToScreen(int x, int y, int* sx, int* sy)
    {
        const Rect view = level->scene->viewRect;
        *sx = int(int64_t(x - view.left) * g_ScreenWidth / (view.right - view.left));
        *sy = int(int64_t(y - view.top) * g_ScreenHeight / (view.bottom - view.top));
    }
    bool PlaceOnScreen(const char* npLevel, int* sx, int* sy)
    {
        return apptest::WorldMapPlaceOnScreen(*game, npLevel, sx, sy);
    }
    // Runs frames until the game is in the state, or the local player
    // stands in the named level, running.
    bool RunUntil(int state, const char* npLevel, int frames)
    {
        for (int i = 0; i < frames; ++i) {
            Level* now = game->GetLevel(game->GetLocalPlayerLevelIndex());
            if (game->state == state && (!npLevel || (now && std::strcmp(now->name, npLevel) == 0)))
                return true;
            DrawnFrame();
        }
        return false;
    }
};

TEST_F(WorldMapDemo, TheVillagesWaymarkOpensTheWorldMapWhoseHillsPlaceTakesTheCharacterThere)
{
    // The character stands a few steps north of the waymark.
    const int being = game->GetLocalPlayerBeingIndex();
    app->rules->SetBeingPosition(level->slot, being, (demo::kVillageWaymark.x1 + demo::kVillageWaymark.x2) / 2,
                                 demo::kVillageWaymark.y1 - 120, false, true);
    for (int i = 0; i < 60; ++i)
        DrawnFrame();
    int sx = 0, sy = 0;
    ToScreen((demo::kVillageWaymark.x1 + demo::kVillageWaymark.x2) / 2,
             (demo::kVillageWaymark.y1 + demo::kVillageWaymark.y2) / 2, &sx, &sy);
    ASSERT_TRUE(sx >= 0 && sx < int(g_ScreenWidth) && sy >= 0 && sy < int(g_ScreenHeight)) << sx << "," << sy;
    ClickAt(sx, sy);
    ASSERT_TRUE(RunUntil(Game::kWorldMap, nullptr, 300)) << "state " << game->state;
    EXPECT_STREQ(game->GetLevel(game->GetLocalPlayerLevelIndex())->name, demo::kDemoLevelName) << "nobody moved";

    // Both levels are places of the map from the start.
    int hx = 0, hy = 0, vx = 0, vy = 0;
    ASSERT_TRUE(PlaceOnScreen(demo::kHillbrandtName, &hx, &hy));
    ASSERT_TRUE(PlaceOnScreen(demo::kDemoLevelName, &vx, &vy));

    // The village, where the character stands, closes the map.
    ClickAt(vx, vy);
    ASSERT_TRUE(RunUntil(Game::kRunning, demo::kDemoLevelName, 20));
    EXPECT_FALSE(game->levelChangeRequest.pending);

    // Again onto the map, then the hills: the character arrives at the
    // hills' travel-map position.
    ToScreen((demo::kVillageWaymark.x1 + demo::kVillageWaymark.x2) / 2,
             (demo::kVillageWaymark.y1 + demo::kVillageWaymark.y2) / 2, &sx, &sy);
    ClickAt(sx, sy);
    ASSERT_TRUE(RunUntil(Game::kWorldMap, nullptr, 300)) << "state " << game->state;
    ClickAt(hx, hy);
    ASSERT_TRUE(RunUntil(Game::kRunning, demo::kHillbrandtName, 600)) << "state " << game->state;
    level = game->GetLevel(game->GetLocalPlayerLevelIndex());
    const int entry = game->levelsInfo->FindLevel(demo::kHillbrandtName, false);
    ASSERT_GE(entry, 0);
    int x = 0, y = 0;
    ASSERT_TRUE(game->World().GetPosition(*level, game->GetLocalPlayerBeingIndex(), &x, &y));
    EXPECT_EQ(x, game->levelsInfo->entries[size_t(entry)].mapTravelX);
    EXPECT_EQ(y, game->levelsInfo->entries[size_t(entry)].mapTravelY);
    const std::string log = Log();
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

} // namespace
