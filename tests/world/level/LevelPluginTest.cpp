/*
 * Checks how a level finds and loads its plug-in library, and the services it offers that library
 * in return. The fixture copies a prebuilt test plug-in into the graphics folder under the level's
 * own name, and Level::Load then has to fill in the library handle and the two entries. What the
 * plug-in was called with is read back through further functions it exports. The service calls are
 * also made directly, with the test's link collecting the areas that reach the game.
 */
#include <cstdlib>
#include <filesystem>

#include "platform/files/Module.h"
#include "tests/world/level/LevelKit.h"

using namespace levelkit;

namespace {

class LevelPlugin : public LevelFixture {
protected:
    void InstallPlugin(const std::string& name)
    {
        std::filesystem::copy_file(TM_LEVEL_TEST_PLUGIN, "graphics/" + name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // F has to be the exact type of the exported function, because the cast hides any mismatch.
    // The level must have its library loaded and the name must exist, as the result is called
    // without a check.
    template <class F>
    static F Entry(const Level& level, const char* name)
    {
        return reinterpret_cast<F>(GetProcAddress(level.library, name));
    }
};

TEST_F(LevelPlugin, TheLevelsLibraryIsLoadedWithItsEntries)
{
    WriteSimpleLevel("cave_pri");
    InstallPlugin("cave_pri.dll");
    Level level;
    ASSERT_TRUE(level.Load("cave", 0));
    ASSERT_NE(level.library, nullptr);
    ASSERT_NE(level.initEntry, nullptr);
    ASSERT_NE(level.objectEntry, nullptr);

    level.initEntry(nullptr, 5, 0, LevelDllServices);
    EXPECT_EQ(Entry<int (*)()>(level, "TestPluginInitCalls")(), 1);
    EXPECT_EQ(Entry<int (*)()>(level, "TestPluginLastValue")(), 5);
    // The plug-in keeps the block it got from the services during its init call. It is released
    // with std::free, so the service has to allocate from the same C heap.
    void* block = Entry<void* (*)()>(level, "TestPluginBlock")();
    EXPECT_NE(block, nullptr);
    std::free(block);
    level.objectEntry(nullptr, 0x40001003, 0, LevelDllServices);
    EXPECT_EQ(Entry<int (*)()>(level, "TestPluginLastValue")(), 0x40001003);
}

TEST_F(LevelPlugin, AlsoWithoutAMapAndNeverFromElsewhere)
{
    WriteSimpleLevel("cave_pri");
    InstallPlugin("cave_pri.dll");
    Level noMap;
    // Leaving out the map and graphics must not leave out the plug-in.
    ASSERT_TRUE(noMap.Load("cave", Level::kNoMap | Level::kNoGraphics));
    EXPECT_NE(noMap.initEntry, nullptr);

    // A library beside the game, not in the graphics folder, is not loaded;
    // neither is a file that is no library.
    WriteSimpleLevel("moor_pri");
    std::filesystem::copy_file(TM_LEVEL_TEST_PLUGIN, "moor_pri.dll");
    Level beside;
    // A level without a plug-in is a normal level: Load succeeds and the library stays null.
    ASSERT_TRUE(beside.Load("moor", 0));
    EXPECT_EQ(beside.library, nullptr);
    WriteFile("moor_pri.dll", "not a library");
    Level garbage;
    ASSERT_TRUE(garbage.Load("moor", 0));
    EXPECT_EQ(garbage.library, nullptr);
    EXPECT_EQ(garbage.initEntry, nullptr);
    EXPECT_EQ(garbage.objectEntry, nullptr);
}

TEST_F(LevelPlugin, Services)
{
    // The pointer argument carries the size itself, here 32 bytes, and not an address.
    void* block = LevelDllServices("", "acalloc", 3, 0, reinterpret_cast<void*>(uintptr_t(32)));
    ASSERT_NE(block, nullptr);
    std::free(block);
    // The plug-in keeps its area; the map gets a copy.
    PolyArea area;
    area.id = 77;
    ASSERT_TRUE(area.points.Grow(3));
    area.points.count = 3;
    area.points.data[2].x = 40;
    // The answer is null even when the area was accepted, so success shows only in the link's
    // list. Service names ignore case, as the next call shows.
    EXPECT_EQ(LevelDllServices("AI", "AddPolyArea", 3, 0, &area), nullptr);
    EXPECT_EQ(LevelDllServices("acalloc", "ADDPOLYAREA", 4, 0, &area), nullptr);
    ASSERT_EQ(link.polyAreas.size(), 2u);
    EXPECT_EQ(link.polyAreas[0].first, 3);
    EXPECT_EQ(link.polyAreas[1].first, 4);
    for (const auto& [level, copy] : link.polyAreas) {
        EXPECT_NE(copy, &area);
        EXPECT_EQ(copy->id, 77);
        ASSERT_EQ(copy->points.count, 3u);
        EXPECT_EQ(copy->points.data[2].x, 40);
        // The link holds plain pointers to the copies, so the test deletes them and then clears
        // the list to leave none dangling.
        delete copy;
    }
    link.polyAreas.clear();
    EXPECT_EQ(LevelDllServices("AI", "AddPolyArea", 3, 0, nullptr), nullptr);
    EXPECT_EQ(LevelDllServices(nullptr, "ACAlloc", 3, 0, nullptr), nullptr);
    EXPECT_EQ(LevelDllServices("AI", "ACAlloc", 3, 0, reinterpret_cast<void*>(uintptr_t(8))), nullptr);
    EXPECT_EQ(LevelDllServices("", "AddPolyArea", 3, 0, &area), nullptr);
    EXPECT_TRUE(link.polyAreas.empty());
}

} // namespace
