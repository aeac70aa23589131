// The demo's levels fill the whole 1024 x 768 view wherever someone can
// stand: the running game centres the view on the player without clamping it
// to the level, so the ground must reach half a view past every free cell of
// the map, and the scene's ground pictures must cover all of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "scene/animation/Animation.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "tools/kit/demo/DemoData.h"
#include "world/map/Map.h"

namespace {

constexpr int kHalfViewX = 512, kHalfViewY = 384;

// The rectangles of every back picture of the tree.
void CollectGround(TileGfx* node, std::vector<Rect>& out)
{
    const int back = std::min(node->backCount, node->sprites.count);
    for (int i = 0; i < back; ++i) {
        Rect r;
        if (node->sprites[i] != nullptr && node->sprites[i]->GetBoundingRect(r))
            out.push_back(r);
    }
    for (TileGfx* child : node->children)
        if (child != nullptr)
            CollectGround(child, out);
}

class GameDemoEdges : public apptest::DemoNewGameFixture,
                      public testing::WithParamInterface<const char*> {};

TEST_P(GameDemoEdges, TheGroundFillsTheViewAroundEveryFreeCell)
{
    ASSERT_NO_FATAL_FAILURE(StartDemoGame({.level = GetParam(), .beings = false}));
    ASSERT_TRUE(level->map != nullptr && level->scene != nullptr && level->scene->root != nullptr);
    EXPECT_STREQ(level->name, GetParam());
    const Map& map = *level->map;
    const Rect scene = level->scene->root->GetNodeRect();

    // The views around the free cells at the map's extremes.
    Rect reach{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    int free = 0;
    for (uint32_t row = 0; row < map.rows; ++row)
        for (uint32_t col = 0; col < map.cols; ++col)
            if (!map.IsCellBlocked(col, row, 0)) {
                ++free;
                reach.left = std::min(reach.left, int(col * map.cellWidth) - kHalfViewX);
                reach.top = std::min(reach.top, int(row * map.cellHeight) - kHalfViewY);
                reach.right = std::max(reach.right, int((col + 1) * map.cellWidth) + kHalfViewX);
                reach.bottom = std::max(reach.bottom, int((row + 1) * map.cellHeight) + kHalfViewY);
            }
    ASSERT_GT(free, 0);
    EXPECT_LE(scene.left, reach.left);
    EXPECT_LE(scene.top, reach.top);
    EXPECT_GE(scene.right, reach.right);
    EXPECT_GE(scene.bottom, reach.bottom);

    // Ground under every point of that reach (sampled on a grid finer than
    // the smallest ground picture).
    std::vector<Rect> ground;
    CollectGround(level->scene->root, ground);
    int bare = 0;
    for (int y = reach.top; y < reach.bottom; y += 40)
        for (int x = reach.left; x < reach.right; x += 80)
            bare += std::none_of(ground.begin(), ground.end(), [&](const Rect& r) {
                return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            });
    EXPECT_EQ(bare, 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, GameDemoEdges, testing::Values(demo::kDemoLevelName, demo::kHillbrandtName));

} // namespace
