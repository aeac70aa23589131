// The world map: which places show, test mode, what lies under the mouse
// (labels first) and the place labels; the level map: where the level falls
// on its picture, the doors, the reveal mask and the markers of the player
// characters and companions.
#include <filesystem>
#include <memory>

#include "app/StartConfig.h"
#include "app/game/Game.h"
#include "render/textures/Bitmap.h"
#include "scene/objects/GroundItemGfx.h"
#include "scene/trees/TileGfx.h"
#include "scene/trees/VirtualTileGfx.h"
#include "tests/app/game/display/TextKit.h"
#include "tests/scene/KitLog.h"
#include "tests/scene/trees/TreeKit.h"
#include "tools/kit/scene/AniWriter.h"
#include "world/map/Map.h"

namespace {

using textkit::TextsTest;
using treekit::Node;
using treekit::Picture;

// A scene whose root holds one picture per place and a virtual group of that
// name around it.
struct Place {
    // One name serves both the picture and its virtual group, so a test can look a group up by the
    // name it gave the place.
    const char* name;
    int x, y, w, h;
};
// Returns a scene that the caller owns: the tests put it in a unique_ptr or hand it to the game or
// the services. Places keep their order, so the index of a place is also the index of its virtual
// group.
LevelGfx* SceneOf(std::initializer_list<Place> places, int width = 1024, int height = 768)
{
    auto* scene = new LevelGfx;
    scene->root = Node("root", 0, 0, width, height);
    // The view equals the root's size. With the default 1024 x 768 that is also the screen's size,
    // so scene and screen points are the same until a test changes viewRect.
    scene->viewRect = Rect{0, 0, width, height};
    for (const Place& p : places) {
        scene->root->AddSprite(Picture(p.name, p.x, p.y, p.w, p.h));
        // The sprite just added is the last one, so it must be fetched before the next place is
        // added. The group then holds this one sprite only.
        Animation* sprite = scene->root->sprites[scene->root->sprites.count - 1];
        scene->root->CreateVirtualTileGfx(p.name, &sprite, 1);
    }
    return scene;
}

class GameWorldMap : public TextsTest {
protected:
    void SetUp() override
    {
        TextsTest::SetUp();
        LocalizedTextsWriter writer;
        writer.Add(u"level_town", u"The Town").Add(u"level_cave", u"The Cave").Add(u"level_forest", u"The Forest");
        LoadTexts(writer);
        MakeInput();
        // The order fixes the indexes the tests expect: town 0, cave 1, forest 2. The town (380 to
        // 480 across) and the forest (300 to 350) do not touch, so an overlap between them can
        // come only from a label.
        game->worldMapGfx =
            SceneOf({{"town", 380, 320, 100, 100}, {"cave", 600, 100, 40, 40}, {"forest", 300, 300, 50, 50}});
        game->state = Game::kWorldMap;
    }
    void TearDown() override
    {
        // testmode is static and outlives the fixture, so a test that fails halfway would
        // otherwise leave it on for the next one.
        StartConfig::testmode = false;
        TextsTest::TearDown();
    }
    VirtualTileGfx* Part(int i) { return game->worldMapGfx->root->GetVirtualTileGfx(i); }
    // The last command given to each place's group, in index order: 21 for a place that shows, 22
    // for one that is hidden.
    std::vector<int> Commands()
    {
        std::vector<int> out;
        for (int i = 0; i < 3; ++i)
            out.push_back(Part(i)->lastCommand);
        return out;
    }
};

TEST_F(GameWorldMap, APlaceShowsWhenItsVariableIsOneAndTestModeShowsThemAllForGood)
{
    world->variables[u"_vislevel_town"] = 1;
    // Only the value one shows a place. The forest has two and the cave has no variable, and both
    // get command 22.
    world->variables[u"_vislevel_forest"] = 2;
    game->ShowWorldMap();
    EXPECT_EQ(Commands(), (std::vector<int>{21, 22, 22}));

    StartConfig::testmode = true;
    game->ShowWorldMap();
    EXPECT_EQ(Commands(), (std::vector<int>{21, 21, 21}));
    // Test mode works by writing the variables, so the cave gets one although it had none. That is
    // why the places still show below once the mode is off.
    EXPECT_EQ(world->variables[u"_vislevel_cave"], 1);
    StartConfig::testmode = false;
    game->ShowWorldMap();
    EXPECT_EQ(Commands(), (std::vector<int>{21, 21, 21})) << "the variables stay set";
}

TEST_F(GameWorldMap, LabelsAreHitBeforeThePlacesAndHiddenPlacesAreNotHit)
{
    world->variables[u"_vislevel_town"] = 1;
    world->variables[u"_vislevel_forest"] = 1;
    game->ShowWorldMap();
    MoveMouse(390, 330); // over the town's picture
    EXPECT_EQ(game->HitTestWorldMap(), 0);
    MoveMouse(610, 110); // over the hidden cave
    EXPECT_EQ(game->HitTestWorldMap(), -1);
    MoveMouse(10, 10);
    EXPECT_EQ(game->HitTestWorldMap(), -1);

    // The forest's label, at its centre (325, 325), reaches over the town.
    game->ShowWorldMapLabels();
    // Labels are made in place order and skip hidden places, so the forest is place 2 but box 1.
    ASSERT_EQ(game->textBoxes.count, 2u) << "no label for the hidden cave";
    EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{u"The Town", u"The Forest"}));
    // The low part of the target is the place's index, not the box's, which is how a hit on box 1
    // can answer 2.
    EXPECT_EQ(game->textBoxes.data[1].target, 0x50000002);
    EXPECT_EQ(game->textBoxes.data[1].kind, GameTextBox::kLabel);
    // The label starts at the centre (325, 325). Ten characters at 8 pixels give a width of 80 and
    // the height is 16, so it ends at (405, 341).
    EXPECT_EQ(WindowOf(1).rect, (Rect{325, 325, 405, 341}));
    MoveMouse(390, 330);
    // The same point gave the town before the labels were made. It now lies inside the forest's
    // label, which wins over the picture beneath.
    EXPECT_EQ(game->HitTestWorldMap(), 2);
    MoveMouse(405, 341); // the label's edges count
    EXPECT_EQ(game->HitTestWorldMap(), 2);
    // One pixel past the right edge the label no longer counts and the search falls through to the
    // town's picture.
    MoveMouse(406, 341);
    EXPECT_EQ(game->HitTestWorldMap(), 0);
}

TEST_F(GameWorldMap, LabelsStandAtThePlacesCentresOnTheScreen)
{
    // A view twice the screen's size halves every distance.
    game->worldMapGfx->viewRect = Rect{0, 0, 2048, 1536};
    // The cave is hidden by a direct command. ShowWorldMap is not called and no variable is set,
    // so the labels follow the state of the groups and not the variables.
    Part(1)->DoCommand(22, 0, 0);
    game->ShowWorldMapLabels();
    ASSERT_EQ(game->textBoxes.count, 2u);
    // The town's centre is (380 + 50, 320 + 50) = (430, 370), and half of that is (215, 185). The
    // forest's centre (325, 325) halves to 162.5, which is rounded to 163.
    EXPECT_EQ(std::make_pair(WindowOf(0).rect.left, WindowOf(0).rect.top), std::make_pair(215, 185));
    EXPECT_EQ(std::make_pair(WindowOf(1).rect.left, WindowOf(1).rect.top), std::make_pair(163, 163));
    EXPECT_EQ(game->textBoxes.data[0].keepPlace, 1);

    int x = 100, y = 100;
    // With an empty view only the view's corner is subtracted, 100 - 50 = 50, and the scaling is
    // left out.
    WorldMapToScreen(&x, &y, Rect{50, 50, 50, 50});
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(50, 50)) << "an empty view does not divide by zero";
}

// ---- the level map ------------------------------------------------------------------------------

TEST(LevelMapBounds, TheLevelsCornersFollowTheTwoReferencePairs)
{
    struct Case {
        const char* what;
        // Each pair is a level point (x, y) followed by the map point (x, y) it falls on. In the
        // first case x scales by (260 - 60) / (500 - 100) = 0.5, so level x 0 lands on 60 - 100 *
        // 0.5 = 10 and the right edge on 10 + 1000 * 0.5 = 510.
        int32_t first[4], second[4];
        int width, height;
        bool result;
        Rect bounds;
    };
    // Fractions are cut off: in "integer steps" the width is 10 / 3 = 3 and the height 20 / 3 = 6,
    // added to the corner (5, 5). A first level x of -1 means there is no transform, and equal
    // level coordinates would divide by zero. Results too large for 32 bits are held at INT32_MAX.
    // The extreme pairs give a scale of -1, so the rectangle runs backwards.
    const Case cases[] = {
        {"half size, shifted", {100, 200, 60, 110}, {500, 600, 260, 310}, 1000, 800, true, {10, 10, 510, 410}},
        {"one to one", {0, 0, 0, 0}, {10, 10, 10, 10}, 300, 200, true, {0, 0, 300, 200}},
        {"integer steps", {0, 0, 5, 5}, {3, 3, 6, 7}, 10, 10, true, {5, 5, 8, 11}},
        {"no transform", {-1, 0, 0, 0}, {10, 10, 10, 10}, 300, 200, false, {1, 2, 3, 4}},
        {"equal level x", {10, 0, 0, 0}, {10, 10, 10, 10}, 300, 200, false, {1, 2, 3, 4}},
        {"equal level y", {0, 10, 0, 0}, {10, 10, 10, 10}, 300, 200, false, {1, 2, 3, 4}},
        {"beyond 32 bits", {0, 0, 0, 0}, {1, 1, 2000000000, 2000000000}, 100000, 100000, true,
         {0, 0, INT32_MAX, INT32_MAX}},
        // The products of the widest differences need more than 64 bits.
        {"extreme pairs", {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
         INT32_MAX, INT32_MAX, true, {-1, -1, INT32_MIN, INT32_MIN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Recognisable values: when the function returns false they must come back unchanged.
        Rect bounds{1, 2, 3, 4};
        EXPECT_EQ(ComputeLevelMapBounds(c.first, c.second, c.width, c.height, &bounds), c.result);
        EXPECT_EQ(bounds, c.bounds);
    }
}

TEST(LevelMapBounds, TheContentIsTheLayersAfterTheFirst)
{
    std::unique_ptr<LevelGfx> scene(SceneOf({{"base", 0, 0, 500, 500}, {"a", 10, 20, 30, 40}, {"b", 100, 5, 10, 10}}));
    Rect bounds{1, 2, 3, 4};
    ASSERT_TRUE(GetMapContentBounds(*scene, &bounds));
    // The union of a, (10, 20) to (40, 60), and b, (100, 5) to (110, 15). Had the base counted,
    // the result would be (0, 0) to (500, 500).
    EXPECT_EQ(bounds, (Rect{10, 5, 110, 60}));
    std::unique_ptr<LevelGfx> single(SceneOf({{"base", 0, 0, 500, 500}}));
    // The successful call above has filled bounds, so it is set again to show that a failing call
    // leaves it alone.
    bounds = Rect{1, 2, 3, 4};
    EXPECT_FALSE(GetMapContentBounds(*single, &bounds));
    EXPECT_EQ(bounds, (Rect{1, 2, 3, 4}));
    LevelGfx empty;
    EXPECT_FALSE(GetMapContentBounds(empty, &bounds));
}

class GameLevelMap : public TextsTest {
protected:
    void SetUp() override
    {
        TextsTest::SetUp();
        // The level is 2000 x 1000; its map picture has the base, one layer
        // covering (100, 50) to (300, 150), and two doors.
        level->scene->root = Node("level", 0, 0, 2000, 1000);
        // The layer makes 2000 x 1000 level units fall on 200 x 100 map pixels, a scale of one
        // tenth. Both door pictures lie inside the layer and so do not widen the bounds.
        services->mapScene = SceneOf(
            {{"base", 0, 0, 400, 200}, {"layer", 100, 50, 200, 100}, {"Gate", 150, 60, 5, 5},
             {"back door", 160, 70, 5, 5}});
        // The first two names differ from the picture's in case only, so the doors are found only
        // if case is ignored.
        AddDoor("gate", true);
        AddDoor("BACK DOOR", false);
        AddDoor("cellar", true); // not on the picture
        FakeLevelMask({0, 31, 0xFF, 5, 0x20, 0x3F}, 3, 2);

        std::filesystem::create_directories("graphics/ui/automap");
        RegisterBitmap(new scenekit::FakeBitmap("player.tga", 10, 10));
        RegisterBitmap(new scenekit::FakeBitmap("companion.tga", 20, 20));
        WriteMarker("hrac.ani", "player.tga", 10);
        WriteMarker("pomocnik.ani", "companion.tga", 20);
    }
    void TearDown() override
    {
        // The markers go first, while the game and the registered bitmaps they were made from
        // still exist.
        game->ClearLevelMapMarkers();
        TextsTest::TearDown();
        ResetBitmapRegistryForTesting();
    }

    void AddDoor(const char* npName, bool open)
    {
        // Room is made before count is raised, since the new door is written straight into the
        // array.
        ASSERT_TRUE(level->map->objects.Grow(1));
        IAObj& door = level->map->objects.data[level->map->objects.count++];
        std::snprintf(door.name, sizeof door.name, "%s", npName);
        // The object's type sits above the two lowest bits of flags.
        door.flags = uint32_t(IAObj::kDoor) << 2;
        door.state = open ? IAObj::kOpen : 0;
    }
    // The cells are given row by row, so the mask must hold columns times rows values.
    void FakeLevelMask(std::vector<uint8_t> mask, int columns, int rows)
    {
        world->Of(level).mask = std::move(mask);
        world->Of(level).maskColumns = columns;
        world->Of(level).maskRows = rows;
    }
    void WriteMarker(const std::string& file, const std::string& picture, int size)
    {
        kit::AniDesc ani = kit::LoopAni({picture}, 100);
        // The size reaches the marker's footprint, which is where Marker reads it back.
        ani.width = ani.height = size;
        ASSERT_TRUE(folder.Write("graphics/ui/automap/" + file, kit::PackedAni(ani)));
    }
    // The marker's picture size (10 the player's, 20 a companion's) and place.
    std::tuple<int, int, int> Marker(size_t i)
    {
        // An index past the end throws and so fails the test. A marker of another type gives a
        // size of -1, which no expectation uses.
        auto* marker = dynamic_cast<GroundItemGfx*>(services->markers.at(i));
        if (!marker)
            return {-1, 0, 0};
        return {marker->footprint.right - marker->footprint.left, marker->x, marker->y};
    }
    // Compares names exactly, so callers use the picture's spelling and not the door's. Gives null
    // when no group has the name.
    VirtualTileGfx* MapPart(const char* npName)
    {
        TileGfx* root = services->mapScene->root;
        for (int i = 0; i < root->GetVirtualTileGfxCount(); ++i)
            if (std::string(root->GetVirtualTileGfx(i)->GetName()) == npName)
                return root->GetVirtualTileGfx(i);
        return nullptr;
    }

    testkit::TempFolder folder{"tm_levelmap_", true};
};

TEST_F(GameLevelMap, TheMapLoadsOnceWithItsMaskDoorsAndBounds)
{
    ASSERT_TRUE(game->ShowLevelMap());
    EXPECT_EQ(services->mapLoads, (std::vector<std::string>{"Graphics\\UI\\automap\\town.GFX"}));
    EXPECT_EQ(std::make_pair(services->maskColumns, services->maskRows), std::make_pair(3, 2));
    EXPECT_EQ(services->maskBounds, (std::vector<Rect>{{100, 50, 300, 150}}))
        << "the layers' bounds without a transform";
    EXPECT_EQ(game->levelMapTransform, (Rect{100, 50, 300, 150}));
    EXPECT_EQ(game->levelMapLoaded, 1);
    // The open gate gets 21 and the closed back door 22. The cellar has no group on the picture
    // and is passed over without failing the map.
    EXPECT_EQ(MapPart("Gate")->lastCommand, 21);
    EXPECT_EQ(MapPart("back door")->lastCommand, 22);

    // The reveal mask as opaque greys of each cell's brightness, 31 less its
    // darkness (the low 5 bits): seen cells light, unseen ones black; the row
    // padding stays.
    const std::vector<uint16_t> greys = {0xFFFF, 0x8000, 0x8000, 0x8000 + 26 * 0x421, 0xFFFF, 0x8000};
    // Three 16-bit texels take 6 bytes and the other 6 of each row are padding. A mask value of 5
    // gives 31 - 5 = 26, repeated in three 5-bit channels by the factor 0x421. The values 0x20 and
    // 0x3F show that the bits above the low five are ignored.
    ASSERT_EQ(services->maskPitch, 12);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 3; ++column) {
            const size_t at = size_t(row) * 12 + 2 * column;
            // A texel is stored with its low byte first.
            EXPECT_EQ(services->texels[at] | services->texels[at + 1] << 8, greys[size_t(row) * 3 + column])
                << row << ", " << column;
        }
        for (int pad = 6; pad < 12; ++pad)
            EXPECT_EQ(services->texels[size_t(row) * 12 + pad], 0xEE);
    }
    EXPECT_EQ(services->unlocks, services->locks);

    // Again: the doors follow their state, the picture is not loaded again.
    level->map->objects.data[level->map->objects.count - 2].state = IAObj::kOpen; // the back door
    // The mask is written again on each showing, although the picture is kept: 31 - 7 = 24.
    world->Of(level).mask[0] = 7;
    ASSERT_TRUE(game->ShowLevelMap());
    EXPECT_EQ(services->mapLoads.size(), 1u);
    EXPECT_EQ(MapPart("back door")->lastCommand, 21);
    EXPECT_EQ(services->texels[0] | services->texels[1] << 8, 0x8000 + 24 * 0x421);
}

TEST_F(GameLevelMap, AMissingPictureIsReportedAndShowsNothing)
{
    delete services->mapScene;
    // The pointer is cleared after the delete so that nothing uses the freed scene, and the null
    // makes the load fail.
    services->mapScene = nullptr;
    scenekit::LogCapture log;
    EXPECT_FALSE(game->ShowLevelMap());
    EXPECT_TRUE(log.Contains("Error loading map of the level: Graphics\\UI\\automap\\town.GFX"));
    EXPECT_EQ(game->levelMapLoaded, 0);
    EXPECT_TRUE(services->markers.empty());

    game->players[0].levelSlot = -1;
    EXPECT_FALSE(game->ShowLevelMap()) << "without a level";
}

TEST_F(GameLevelMap, PlayerCharactersAndCompanionsGetMarkersThatAreReused)
{
    // Feet: the base centre lies 10 pixels below a being's position.
    self->x = 1000, self->y = 490;                  // map (200, 100)
    // A position maps to x / 10 + 100 and (y + 10) / 10 + 50. This character keeps x 0, and y -10
    // puts its feet at 0, hence (100, 50).
    world->Being(level, 3).Health(1, 1);           // another player's character at map (100, 50)
    world->Being(level, 3).y = -10;
    Being(20, 500, 240).side = 3;                  // a companion at map (150, 75)
    Being(21, 600, 600).side = 240;                // nobody's
    Being(30, 1990, 990).side = 0;                 // a companion at the far corner
    ASSERT_TRUE(game->ShowLevelMap());
    // Five beings but four markers: the one with side 240 gets none.
    ASSERT_EQ(services->markers.size(), 4u);
    EXPECT_EQ(Marker(0), std::make_tuple(10, 200, 100)) << "the first marker shows the player";
    // Another player's character gets the companion's picture; only the local player has the 10
    // pixel one.
    EXPECT_EQ(Marker(1), std::make_tuple(20, 100, 50));
    EXPECT_EQ(Marker(2), std::make_tuple(20, 150, 75));
    EXPECT_EQ(Marker(3), std::make_tuple(20, 299, 150));

    // Re-entering reuses the markers; one that is no longer needed goes.
    const std::vector<Movable*> before = services->markers;
    world->Of(level).beings.erase(3);
    self->x = 0, self->y = -10;
    ASSERT_TRUE(game->ShowLevelMap());
    ASSERT_EQ(services->markers.size(), 3u);
    // Comparing pointers proves that the objects were kept and moved. The fourth may be gone by
    // now, so it is not touched.
    EXPECT_EQ(services->markers, (std::vector<Movable*>{before[0], before[1], before[2]}));
    EXPECT_EQ(Marker(0), std::make_tuple(10, 100, 50));
    EXPECT_EQ(Marker(1), std::make_tuple(20, 150, 75)) << "the companion takes the next marker";

    // A change of level clears them and loads the next picture.
    game->ClearLevelMapMarkers();
    EXPECT_TRUE(services->markers.empty());
    EXPECT_EQ(game->levelMapLoaded, 0);
    ASSERT_TRUE(game->ShowLevelMap());
    EXPECT_EQ(services->mapLoads.size(), 2u);
    EXPECT_EQ(services->markers.size(), 3u);
}

TEST_F(GameLevelMap, AMarkerThatCannotBeMadeFailsTheMap)
{
    // Removal succeeds only if the file was there, which also confirms that the relative path
    // leads into the temporary folder.
    ASSERT_TRUE(std::filesystem::remove("graphics/ui/automap/pomocnik.ani"));
    Being(20, 500, 240).side = 3;
    scenekit::LogCapture log;
    EXPECT_FALSE(game->ShowLevelMap());
    // The player's marker is made before the companion's fails, and the failure does not take it
    // back.
    EXPECT_EQ(services->markers.size(), 1u) << "the player's marker was made";
}

TEST_F(GameLevelMap, MarkersStayAtTheOriginWithoutBoundsOrLevelSize)
{
    delete services->mapScene;
    // With only a base layer there is no content to take bounds from, so the transform stays
    // empty. The map still counts as shown.
    services->mapScene = SceneOf({{"base", 0, 0, 400, 200}});
    self->x = 1000, self->y = 490;
    ASSERT_TRUE(game->ShowLevelMap());
    EXPECT_TRUE(game->levelMapTransform.IsEmpty());
    // With the usual layer this position would give (200, 100).
    EXPECT_EQ(Marker(0), std::make_tuple(10, 0, 0));
}

} // namespace
