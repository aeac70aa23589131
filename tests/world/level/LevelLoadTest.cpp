/*
 * Writes small level files into the test's folder and checks what Level::Load makes of them. A
 * test builds a scene, map and path sectors, loads them by level name, and inspects the Level or
 * the calls recorded by the link. Covered are the way from a name to its files, refused names and
 * missing files, the flags that leave parts out, and the work done on the loaded map: objects,
 * spawn areas and item placement. Files and recorded calls last for the whole test, so steps that
 * reuse them have to rewrite or clear them.
 */
#include <climits>
#include <cstring>

#include "platform/core/Random.h"
#include "scene/trees/TileGfx.h"
#include "tests/world/level/LevelKit.h"
#include "world/map/MapObject.h"

using namespace levelkit;

namespace {

class LevelLoad : public LevelFixture {};

// The graphics base: the levels table's mapping, then the class suffix with
// the priest's files as the fallback.
TEST_F(LevelLoad, GraphicsBaseFollowsTheLevelsTableAndTheClass)
{
    // The line without a comma must be skipped, VILLAGE must match "village" in spite of its case,
    // and the first match must win over "second". The line ends are mixed on purpose of the
    // format: both "\r\n" and "\n" have to be read.
    WriteFile("Levels.txt", "other,elsewhere\r\nno comma here\nVILLAGE,vil\r\nvillage,second\nmoor,fen\n");
    WriteSimpleLevel("fen_pri");
    WriteSimpleLevel("vil_pri");
    WriteSimpleLevel("vil_thi");
    WriteSimpleLevel("cave_pri");
    struct Case {
        const char* name;
        int playerClass;
        const char* base;
    };
    // Class 2 gets vil_thi for the village, but cave_pri for the cave, since no thief files were
    // written there. The cave has no line in the table, so its own name serves as the base.
    for (const Case& c : {Case{"village", 0, "vil_pri"}, Case{"village", 1, "vil_pri"}, Case{"village", 2, "vil_thi"},
                          Case{"cave", 2, "cave_pri"}, Case{"cave", 0, "cave_pri"}, Case{"moor", 0, "fen_pri"}}) {
        link.playerClass = c.playerClass;
        Level level;
        ASSERT_TRUE(level.Load(c.name, 0)) << c.name << " " << c.playerClass;
        EXPECT_STREQ(level.graphicsBase, c.base) << c.name << " " << c.playerClass;
        // The static lookup must agree with what a real load chose, without needing a Level.
        EXPECT_EQ(Level::FindGraphicsBase(c.name, c.playerClass), c.base) << c.name << " " << c.playerClass;
        // The level keeps the name it was asked for; the table's mapping shows in graphicsBase
        // only.
        EXPECT_STREQ(level.name, c.name);
        ASSERT_NE(level.scene, nullptr);
        ASSERT_NE(level.map, nullptr);
        ASSERT_NE(level.pathSectors, nullptr);
    }
    ASSERT_FALSE(link.folders.empty());
    // The moor is the last case, so its folder is the last one sent.
    EXPECT_NE(link.folders.back().find("fen_pri"), std::string::npos);
}

TEST_F(LevelLoad, TheLevelGetsItsLevelsInformationEntry)
{
    WriteSimpleLevel("cave_pri");
    // With another level entered first, the cave's entry is not simply the first in the table.
    levelsInfo.FindLevel("town", true);
    Level level;
    ASSERT_TRUE(level.Load("Cave", 0));
    // The load used "Cave" and the lookup uses "cave": both spellings must lead to one entry.
    EXPECT_EQ(level.levelsInfoIndex, levelsInfo.FindLevel("cave", false));
}

// Names come from saves, network messages and scripts: only plain names
// become file names.
TEST_F(LevelLoad, NamesThatAreNoPlainNamesAreRefused)
{
    WriteSimpleLevel("cave_pri");
    WriteFile("Levels.txt", "cave,..\\..\\cave\r\n");
    // Covers the parent folder, both kinds of separator, a drive prefix and a control character.
    for (const char* name : {"..", "..\\cave", "a/b", "a\\b", "c:cave", "tab\tname"}) {
        Level level;
        EXPECT_FALSE(level.Load(name, 0)) << name;
        EXPECT_EQ(level.scene, nullptr) << name;
        EXPECT_EQ(level.map, nullptr) << name;
    }
    Level level;
    // Plain letters throughout, but 300 of them: an overlong name must end in a failed load as
    // well.
    EXPECT_FALSE(level.Load(std::string(300, 'a').c_str(), 0));
    // A mapping that is not a plain name is ignored: the name is the base.
    Level mapped;
    EXPECT_TRUE(mapped.Load("cave", 0));
    EXPECT_STREQ(mapped.graphicsBase, "cave_pri");
}

TEST_F(LevelLoad, MissingFilesFailWithTheirMessage)
{
    struct Case {
        const char* missing;
        const char* message;
    };
    for (const Case& c : {Case{".gfx", "Error loading .gfx file."}, Case{".map", "Error loading .map file."},
                          Case{".mps", "Error loading .mps file."}}) {
        // All three files are written anew in each round, because the round before deleted one.
        // The messages differ, so a line logged earlier cannot satisfy a later check.
        WriteSimpleLevel("cave_pri");
        std::filesystem::remove(std::string("graphics/cave_pri") + c.missing);
        Level level;
        EXPECT_FALSE(level.Load("cave", 0)) << c.missing;
        EXPECT_TRUE(log.Contains(c.message)) << c.missing;
    }
}

TEST_F(LevelLoad, FlagsLeaveOutTheSceneOrTheMap)
{
    // The sizes sit on either side of a rounding step: a width of 1001 gives 21 mask cells, a
    // height of 1000 gives 20, as with cells of 50 rounded up.
    WriteLevel("cave_pri", Scene(1001, 1000), SmallMap(), OneSector(320, 320));
    Level full;
    ASSERT_TRUE(full.Load("cave", 0));
    EXPECT_EQ(full.maskWidth, 21);
    EXPECT_EQ(full.maskHeight, 20);
    ASSERT_NE(full.mask, nullptr);
    EXPECT_EQ(full.mask[0], 31);
    // The last of the 420 cells, which shows that the fill reaches the end of the mask.
    EXPECT_EQ(full.mask[21 * 20 - 1], 31);

    // A scene whose root claims an absurd size gets no mask and fails.
    WriteFile("huge_pri.gfx", Bytes(kit::PackedScene(Scene(INT_MAX, INT_MAX), 0)));
    Level huge;
    // No .map file was written for this level; kNoMap keeps that from being the reason for the
    // failure.
    EXPECT_FALSE(huge.Load("huge", Level::kNoMap));
    EXPECT_EQ(huge.mask, nullptr);
    EXPECT_TRUE(log.Contains("Error while allocating memory for levelmap mask."));

    Level noScene;
    ASSERT_TRUE(noScene.Load("cave", Level::kNoGraphics));
    EXPECT_EQ(noScene.scene, nullptr);
    // The mask is made along with the scene, so leaving out the graphics leaves out both.
    EXPECT_EQ(noScene.mask, nullptr);
    EXPECT_NE(noScene.map, nullptr);

    // Without a map the .map and .mps files are not even read.
    std::filesystem::remove("graphics/cave_pri.map");
    std::filesystem::remove("graphics/cave_pri.mps");
    Level noMap;
    ASSERT_TRUE(noMap.Load("cave", Level::kNoMap));
    EXPECT_EQ(noMap.map, nullptr);
    EXPECT_EQ(noMap.pathSectors, nullptr);
    EXPECT_NE(noMap.scene, nullptr);
}

// Map objects: kind bits 2-5 of the flags, bit 14 of the state "open".
TEST_F(LevelLoad, MapObjectsStartShownOrHidden)
{
    // One map object and what is expected after the load: whether its first and second part are
    // shown, and whether it counts as open.
    struct Object {
        const char* name;
        uint32_t kind;
        uint32_t state;
        bool shown0;
        bool shown1;
        bool openAfter;
    };
    const std::vector<Object> objects = {
        {"door", 0, 0, false, false, false},                 // closed: shown, then hidden
        {"gate", 0, IAObj::kOpen, true, true, true},         // open: shown
        {"cart", 2, IAObj::kOpen, false, false, false},      // kind 2 starts closed
        {"animace vozik", 2, IAObj::kOpen, true, true, true}, // ... except this one
        {"lever", 3, 0, true, false, false},                 // kind 3: first shown, second hidden
    };
    std::vector<std::string> leaves;
    mapkit::MapFile map = SmallMap();
    for (const Object& o : objects) {
        // Two parts: two children of the root with the object's name.
        leaves.push_back(o.name);
        // The loader finds an object's parts by name, so two leaves of the same name become parts
        // 0 and 1.
        leaves.push_back(o.name);
        mapkit::Object object;
        object.name = o.name;
        // Puts the kind into bits 2 and up: kind 2 is stored as 8, kind 3 as 12.
        object.flags = o.kind << 2;
        object.state = o.state;
        map.objects.push_back(object);
    }
    const kit::SceneDesc scene = Scene(320, 320, leaves);
    WriteLevel("things_pri", scene, map, OneSector(320, 320));
    // Does nothing, so what is shown afterwards is the work of the load alone.
    link.callback = [](int, const void*) {};

    Level level;
    ASSERT_TRUE(level.Load("things", 0));
    for (size_t i = 0; i < objects.size(); ++i) {
        // The first object written to the file is number 1 in the loaded map, hence the shift by
        // one.
        const IAObj& object = level.map->objects.data[i + 1];
        SCOPED_TRACE(objects[i].name);
        ASSERT_NE(object.parts[0], nullptr);
        ASSERT_NE(object.parts[1], nullptr);
        EXPECT_EQ((static_cast<TileGfx*>(object.parts[0])->flags & TileGfx::kShown) != 0, objects[i].shown0);
        EXPECT_EQ((static_cast<TileGfx*>(object.parts[1])->flags & TileGfx::kShown) != 0, objects[i].shown1);
        EXPECT_EQ(object.IsOpen(), objects[i].openAfter);
    }
}

TEST_F(LevelLoad, SpawnAreasAreCutFromTheFreeSectors)
{
    mapkit::MapFile map = SmallMap();
    mapkit::Spawn spawn;
    spawn.charType = "orc";
    // The corners must be put in order first: the area becomes 50, 50 to 150, 150, and without
    // that the cuts below would come out empty or negative.
    spawn.respawn = {150, 150, 50, 50}; // stored the wrong way round
    map.spawns.push_back(spawn);
    mapkit::Spawn fixed;
    fixed.charType = "orc";
    map.spawns.push_back(fixed); // no respawn area
    MpsWriter sectors;
    sectors.sectors.push_back(MpsRectangle(0, 0, 100, 100));
    sectors.sectors.push_back(MpsRectangle(100, 0, 200, 100));
    MpsSector governed = MpsRectangle(0, 100, 100, 200);
    // This sector would overlap the area by another 50 x 50, but it belongs to an object and so
    // does not count as free.
    governed.object = 1;
    sectors.sectors.push_back(governed);
    sectors.sectors.push_back(MpsRectangle(150, 100, 200, 200)); // touches the edge only
    WriteLevel("spawns_pri", Scene(320, 320), map, sectors);

    Level level;
    ASSERT_TRUE(level.Load("spawns", 0));
    const BeingSpawn& s = level.map->spawns.data[0];
    EXPECT_EQ(s.respawn.x1, 50);
    EXPECT_EQ(s.respawn.y2, 150);
    // The first two sectors remain. The last one starts at x 150, exactly where the area ends, so
    // the cut has no width and is dropped.
    ASSERT_EQ(s.sectors.count, 2u);
    EXPECT_EQ(s.sectors.data[0].x1, 50);
    EXPECT_EQ(s.sectors.data[0].y1, 50);
    EXPECT_EQ(s.sectors.data[0].x2, 100);
    EXPECT_EQ(s.sectors.data[0].y2, 100);
    // From 50, 50 to 100, 100 is 50 x 50 = 2500; the second piece is as large, which gives the
    // total of 5000.
    EXPECT_EQ(s.sectors.data[0].area, 2500);
    EXPECT_EQ(s.sectors.data[1].x1, 100);
    EXPECT_EQ(s.sectors.data[1].area, 2500);
    EXPECT_EQ(s.totalArea, 5000);
    // A spawn without a respawn area gets no sectors, even though free ones exist.
    EXPECT_EQ(level.map->spawns.data[1].sectors.count, 0u);
    EXPECT_EQ(level.map->spawns.data[1].totalArea, 0);
}

TEST_F(LevelLoad, ItemPlacementsBecomeItemsWithTheSeededGenerator)
{
    mapkit::MapFile map = SmallMap();
    mapkit::Object chest;
    chest.flags = 1 << 2; // kind 1, a container
    chest.name = "chest";
    chest.x = 200;
    chest.y = 200;
    map.objects.push_back(chest);
    // The records below come in two sorts: with a name, for one definite item, or with a count and
    // a generator, for that many random ones.
    auto item = [](uint32_t flags, int x, int y, uint8_t count, uint8_t generator, const char* name) {
        mapkit::Item i;
        i.flags = flags;
        i.x = x;
        i.y = y;
        i.count = count;
        i.generator = generator;
        i.name = name;
        return i;
    };
    // Seven records give eight items: the sword, the jerkin, then 3, 2 and 1 potions. The unknown
    // name and generator 9 place nothing and do not stop the load. Flag 1 at 190, 190 sends an
    // item into the chest nearby at 200, 200.
    map.items = {item(0, 10, 20, 0, 0, "sword"),     item(0, 10, 20, 0, 0, "no such item"),
                 item(1, 190, 190, 0, 0, "jerkin"),  item(0, 100, 100, 3, 3, ""),
                 item(1, 190, 190, 2, 3, ""),        item(0, 50, 60, 1, 3, ""),
                 item(0, 50, 60, 2, 9, "")};
    WriteLevel("items_pri", Scene(320, 320), map, OneSector(320, 320));
    // The value comes back below as the hidden number of the placed sword.
    db.GetType(db.FindType("sword"))->Percievability = 7;

    // The same seed places the same items at the same places.
    {
        Level level;
        level.slot = 4;
        // Seeded right before the load, because any draw in between would shift the random places.
        GameSRand(99);
        ASSERT_TRUE(level.Load("items", Level::kNoGraphics));
    }
    // A copy is taken, since the second load records into the same list.
    const std::vector<GroundItem> first = link.ground;
    link.ground.clear();
    {
        Level level;
        level.slot = 4;
        GameSRand(99);
        ASSERT_TRUE(level.Load("items", Level::kNoGraphics));
    }
    ASSERT_EQ(link.ground.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(link.ground[i].x, first[i].x) << i;
        EXPECT_EQ(link.ground[i].y, first[i].y) << i;
    }

    // sword, jerkin (in the chest), three potions, two potions (in the chest), one potion.
    ASSERT_EQ(link.ground.size(), 8u);
    const GroundItem& sword = link.ground[0];
    EXPECT_EQ(sword.level, 4);
    EXPECT_EQ(sword.item.type, db.FindType("sword"));
    EXPECT_EQ(sword.container, -1);
    EXPECT_EQ(sword.x, 10);
    EXPECT_EQ(sword.y, 20);
    EXPECT_EQ(sword.hidden, 7);
    EXPECT_EQ(sword.idLow, -1);
    EXPECT_EQ(sword.idHigh, INT_MAX);
    EXPECT_EQ(sword.value, 0);
    EXPECT_EQ(sword.flags, 1);
    const GroundItem& jerkin = link.ground[1];
    // The chest is the first object of the map, and so has number 1.
    EXPECT_EQ(jerkin.container, 1);
    EXPECT_EQ(jerkin.x, 1); // the free cell
    EXPECT_EQ(jerkin.y, 2);
    for (int i = 2; i < 5; ++i) {
        const GroundItem& potion = link.ground[size_t(i)];
        EXPECT_EQ(potion.container, -1);
        // Several random items from one record are scattered by up to 30 each way: around 100 that
        // is 70 to 130.
        EXPECT_GE(potion.x, 70);
        EXPECT_LE(potion.x, 130);
        EXPECT_GE(potion.y, 70);
        EXPECT_LE(potion.y, 130);
        EXPECT_EQ(potion.hidden, 0);
    }
    EXPECT_EQ(link.ground[5].container, 1);
    EXPECT_EQ(link.ground[6].container, 1);
    // One random item is not moved.
    EXPECT_EQ(link.ground[7].x, 50);
    EXPECT_EQ(link.ground[7].y, 60);

    // Without item placement, or with a full chest.
    link.ground.clear();
    {
        Level level;
        ASSERT_TRUE(level.Load("items", Level::kNoGraphics | Level::kNoItemPlacement));
    }
    EXPECT_TRUE(link.ground.empty());
    link.fullContainers = {1};
    {
        Level level;
        ASSERT_TRUE(level.Load("items", Level::kNoGraphics));
    }
    // The named jerkin is skipped; the two potions go to cell 0, 0.
    ASSERT_EQ(link.ground.size(), 7u);
    EXPECT_EQ(link.ground[4].container, 1);
    // The link leaves x and y alone when the chest is full, so these zeros come from the level's
    // side.
    EXPECT_EQ(link.ground[4].x, 0);
    EXPECT_EQ(link.ground[4].y, 0);
}

TEST_F(LevelLoad, RemoveInteractive)
{
    WriteSimpleLevel("cave_pri");
    Level empty;
    // A level that was never loaded has no scene; removing null from it still counts as success.
    EXPECT_TRUE(empty.RemoveInteractive(nullptr));
    Level level;
    ASSERT_TRUE(level.Load("cave", 0));
    // The test keeps ownership: removal takes the object out of the scene without deleting it,
    // which is why the pointer can be passed again and is deleted at the end.
    auto* object = new MovableGfx;
    level.scene->AddInteractive(object);
    EXPECT_TRUE(level.RemoveInteractive(object));
    // The object is no longer in the scene, and the second call has to say so.
    EXPECT_FALSE(level.RemoveInteractive(object));
    delete object;
}

} // namespace
