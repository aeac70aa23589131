// The demo levels' doors and containers as the running game shows them: a
// shut one is drawn shut and can be pointed at, an open one drawn open, one
// picture at a time; and no field of ground is drawn over a prop that
// reaches into it from a neighbouring field.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "rules/RulesEngine.h"
#include "scene/animation/Animation.h"
#include "scene/level/LevelGfx.h"
#include "scene/objects/IGfxMan.h"
#include "scene/trees/TileGfx.h"
#include "tests/app/game/DemoNewGameFixture.h"
#include "tools/kit/demo/DemoData.h"
#include "tools/kit/demo/crypt/DemoCrypt.h"
#include "tools/kit/demo/levels/DemoHillbrandt.h"
#include "world/level/Level.h"
#include "world/map/Map.h"

namespace {

class GameDemoObjects : public apptest::DemoNewGameFixture, public testing::WithParamInterface<const char*> {
protected:
    // Starts the level of the parameter with its beings, the player where
    // the level's own travellers arrive.
    void StartLevel()
    {
        StartDemoGame({.level = GetParam()});
        if (HasFatalFailure())
            return;
        ASSERT_STREQ(level->name, GetParam());
        ASSERT_TRUE(level->map != nullptr && level->scene != nullptr && level->scene->root != nullptr);
        Frame();
    }
    // The pictures a map object's automaton part shows: which of its node's
    // two sprites play (not stopped), as "shut", "open", "both" or "none".
    static std::string Shown(const IAObj& object)
    {
        TileGfx* node = object.partNodes[0];
        if (dynamic_cast<IGfxMan*>(object.parts[0]) == nullptr || node == nullptr || node->sprites.count != 2)
            return "no pictures of its own";
        const bool shut = node->sprites[0]->GetState() != Animation::STOPPED;
        const bool open = node->sprites[1]->GetState() != Animation::STOPPED;
        return shut && open ? "both" : shut ? "shut" : open ? "open" : "none";
    }
};

TEST_P(GameDemoObjects, ADoorOrContainerShowsItsStateAndCanBePointedAt)
{
    StartLevel();
    if (HasFatalFailure())
        return;
    Map& map = *level->map;
    int checked = 0;
    for (uint32_t i = 1; i < map.objects.count; ++i) {
        IAObj& object = map.objects.data[i];
        const int kind = object.GetKind();
        if ((kind != IAObj::kDoor && kind != IAObj::kChest) || object.IsOpen())
            continue;
        SCOPED_TRACE(object.name);
        ++checked;
        EXPECT_EQ(Shown(object), "shut");
        // The cursor over the middle of its picture finds it.
        Rect box = Rect::Empty();
        ASSERT_NE(object.parts[0], nullptr);
        ASSERT_TRUE(object.parts[0]->GetBoundingRect(box));
        app->rules->UpdateHoverTarget((box.left + box.right) / 2, (box.top + box.bottom) / 2, 0, true, false);
        EXPECT_EQ(app->rules->hoverHandle, int32_t(objecthandle::kMapObject | i));

        // Opened, it shows itself open, and shut again, shut.
        object.state &= ~IAObj::kStateValueMask; // its lock
        ASSERT_TRUE(app->rules->OperateMapObject(levelSlot, int(i), -1));
        for (int f = 0; f < 40; ++f)
            Frame();
        EXPECT_EQ(Shown(object), "open");
        if (kind == IAObj::kDoor) {
            ASSERT_TRUE(app->rules->OperateMapObject(levelSlot, int(i), -1));
            for (int f = 0; f < 40; ++f)
                Frame();
            EXPECT_EQ(Shown(object), "shut");
        }
    }
    EXPECT_GT(checked, 0);
}

TEST_P(GameDemoObjects, NoFieldOfGroundIsDrawnOverAProp)
{
    StartLevel();
    if (HasFatalFailure())
        return;
    // Each segment draws its tiles in their order: a prop (a child of a
    // field) after every field there, wherever its picture reaches.
    LevelGfx& scene = *level->scene;
    std::set<const TileGfx*> fields;
    for (TileGfx* field : scene.root->children)
        fields.insert(field);
    int props = 0;
    for (int s = 0; s < scene.GetSegmentCount(); ++s) {
        const LevelGfxSegment& segment = *scene.GetSegment(s);
        if (!segment.set)
            continue;
        const SimpleArray<TileGfx*>& tiles = segment.set->tiles;
        int lastField = -1;
        for (int t = 0; t < int(tiles.count); ++t)
            if (fields.count(tiles[t]) != 0)
                lastField = t;
        for (int t = 0; t < int(tiles.count); ++t) {
            TileGfx* tile = tiles[t];
            if (tile == nullptr || tile == scene.root || fields.count(tile) != 0)
                continue;
            ++props;
            EXPECT_GT(t, lastField) << (tile->name ? tile->name : "?") << " in the segment " << segment.rect.left << ","
                                    << segment.rect.top << " - " << segment.rect.right << "," << segment.rect.bottom;
        }
    }
    EXPECT_GT(props, 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, GameDemoObjects,
                         testing::Values(demo::kDemoLevelName, demo::kHillbrandtName, demo::kCryptLevelName));

} // namespace
