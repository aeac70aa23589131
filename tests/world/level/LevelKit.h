// Test kit of the level tests: a recording double of the game link and a
// fixture that writes level files (scene, map, path sectors, the levels
// table) into the test's folder, which is the current folder.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/scene/KitLog.h"
#include "tests/world/beings/BeingKit.h"
#include "tools/kit/world/MapWriter.h"
#include "tools/kit/world/MpsWriter.h"
#include "tools/kit/scene/SceneFileWriter.h"
#include "world/level/Level.h"
#include "world/level/LevelLinks.h"
#include "world/level/LevelsInfo.h"

namespace levelkit {

// One recorded AddGroundItem call. It is filled by position from that method's parameters, so the
// field order must match; swapping two int fields would still compile and mix up the values.
struct GroundItem {
    int level, x, y, container;
    ItemRecord item;
    int hidden;
    int32_t idLow, idHigh;
    int value, flags;
};

// Questions are answered from public members that a test sets beforehand; notifications are
// appended to lists or counted, for the test to read afterwards. Nothing here acts on a Level, so
// recorded calls have no further effect.
class FakeLevelLink : public LevelGameLink {
public:
    const BeingLinks* GetBeingLinks() override { return beingLinks; }
    ItemDatabase* GetItems() override { return items; }
    LevelsInfo* GetLevelsInfo() override { return levelsInfo; }
    int GetPlayerClass() override { return playerClass; }
    Being* GetLocalPlayerBeing() override { return localBeing; }
    bool IsPlayerInUse(int p) override { return playerLevel.count(p) != 0; }
    // The count check matters beyond the -1: operator[] alone would insert an entry for an unknown
    // player, and IsPlayerInUse would report that player from then on.
    int GetPlayerLevel(int p) override { return playerLevel.count(p) ? playerLevel[p] : -1; }
    bool IsBeingNearPlayer(int p, int being) override { return near.count({p, being}) != 0; }
    void SetPlayerBeing(int p, int being) override { playerBeings.push_back({p, being}); }
    void RemoveTextBoxes(int being) override { textBoxesRemoved.push_back(being); }
    bool IsNetworkServer() override { return server; }
    void SetUpdateRecord(int p, bool level17, int being, int32_t a, int32_t b) override
    {
        // The flag is stored as 17 or -1, so a test can write an expected record as plain numbers.
        records.push_back({p, level17 ? 17 : -1, being, a, b});
    }
    void CheckQuestConditions() override { ++questChecks; }
    bool IsTestMode() override { return testMode; }
    void WriteAllQuests() override { ++questsWritten; }
    void SendLevelFolder(const char* path) override { folders.push_back(path); }
    // These three are accepted and forgotten; a test cannot see whether they were called.
    void SendBeingPath(int, Being&) override {}
    void SendBeingRect(int, Being&) override {}
    void RefreshBeingList() override {}
    void AddGroundItem(int level, int x, int y, int container, const ItemRecord& item, int hidden, int32_t idLow,
                       int32_t idHigh, int value, int flags) override
    {
        ground.push_back({level, x, y, container, item, hidden, idLow, idHigh, value, flags});
    }
    // Reports cell 1, 2 for any container not listed in fullContainers, even on repeated calls.
    // For a listed one it returns false and leaves x and y untouched, so the caller's own values
    // stand.
    bool FindFreeChestCell(int, int container, const ItemRecord&, int* x, int* y) override
    {
        if (fullContainers.count(container))
            return false;
        *x = 1;
        *y = 2;
        return true;
    }
    void SetBeingStrategy(int, int being, int strategy) override { strategies.push_back({being, strategy}); }
    // Kept by being, so a later call overwrites an earlier one, whereas SetBeingStrategy keeps the
    // full sequence of calls.
    void SetBeingPosition(int, int being, int x, int y, bool, bool) override { positions[being] = {x, y}; }
    void SetSinglePatrolPoint(int, int being, int x, int y) override { patrolPoints[being] = {x, y}; }
    void ResolveBeingOverlaps(int, int being, bool) override { overlaps.push_back(being); }
    void AddPolyArea(int level, PolyArea* area, int flags) override { polyAreas.push_back({level, area}); }
    GfxEventCallback GetMapObjectEventCallback() override { return callback; }

    struct Record {
        int player, level, being;
        int32_t a, b;
        // Lets whole vectors of records be compared in one EXPECT_EQ, order included.
        bool operator==(const Record&) const = default;
    };

    const BeingLinks* beingLinks = nullptr;
    ItemDatabase* items = nullptr;
    LevelsInfo* levelsInfo = nullptr;
    int playerClass = 0;
    Being* localBeing = nullptr;
    // Player to level slot. Having an entry is also what makes a player count as in use.
    std::map<int, int> playerLevel;
    // Pairs of player and being, in that order.
    std::set<std::pair<int, int>> near;
    std::vector<std::pair<int, int>> playerBeings;
    std::vector<int> textBoxesRemoved;
    bool server = false;
    std::vector<Record> records;
    int questChecks = 0;
    bool testMode = false;
    int questsWritten = 0;
    std::vector<std::string> folders;
    std::vector<GroundItem> ground;
    std::set<int> fullContainers;
    std::vector<std::pair<int, int>> strategies;
    std::map<int, std::pair<int, int>> positions;
    std::map<int, std::pair<int, int>> patrolPoints;
    std::vector<int> overlaps;
    std::vector<std::pair<int, PolyArea*>> polyAreas;
    // Stays null unless a test sets it.
    GfxEventCallback callback = nullptr;
};

// The folder of the test holds "graphics\" with the level files; the link
// is installed for the test's length.
class LevelFixture : public beingkit::BeingFixture {
protected:
    void SetUp() override
    {
        BeingFixture::SetUp();
        // The path is relative, so this has to follow the base SetUp to land in the test's own
        // folder.
        std::filesystem::create_directories("graphics");
        link.beingLinks = &links;
        link.items = &db;
        link.levelsInfo = &levelsInfo;
        // Installed once its pointers are set, so the level code does not meet a half-filled link.
        // The former link is kept for TearDown.
        previous = Level::SetGameLink(&link);
    }
    void TearDown() override
    {
        // The former link goes back before the base is torn down, because this one points at
        // objects the base fixture provides.
        Level::SetGameLink(previous);
        BeingFixture::TearDown();
    }

    // Built from a range, not from a C string, so zero bytes inside a binary file are kept.
    static std::string Bytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
    void WriteFile(const std::string& name, const std::string& bytes)
    {
        ASSERT_TRUE(folder.Write("graphics/" + name, std::vector<uint8_t>(bytes.begin(), bytes.end()))) << name;
    }

    // A scene of width x height whose root holds named leaves.
    static kit::SceneDesc Scene(int width, int height, const std::vector<std::string>& leaves = {})
    {
        kit::SceneDesc scene;
        kit::TileDesc root;
        root.name = "root";
        root.width = width;
        root.height = height;
        int x = 0;
        // Leaves are 10 wide and start 20 apart: three names give x 0, 20 and 40. The same name
        // may be given twice, which yields two separate leaves.
        for (const std::string& name : leaves) {
            kit::TileDesc leaf;
            leaf.name = name;
            leaf.x = x;
            leaf.width = leaf.height = 10;
            x += 20;
            root.children.push_back(leaf);
        }
        // The root is copied, so its children must be complete by now.
        scene.root = root;
        return scene;
    }
    // The three files of a level whose graphics base is `base`.
    void WriteLevel(const std::string& base, const kit::SceneDesc& scene, const mapkit::MapFile& map,
                    const MpsWriter& sectors)
    {
        WriteFile(base + ".gfx", Bytes(kit::PackedScene(scene, 0)));
        WriteFile(base + ".map", Bytes(mapkit::WriteMap(map)));
        WriteFile(base + ".mps", Bytes(sectors.Bytes()));
    }
    // The default size suits tests that need a valid map but do not care what is on it.
    static mapkit::MapFile SmallMap(uint32_t cols = 10, uint32_t rows = 10)
    {
        mapkit::MapFile map;
        map.Resize(cols, rows);
        return map;
    }
    static MpsWriter OneSector(int32_t width, int32_t height)
    {
        MpsWriter writer;
        writer.sectors.push_back(MpsRectangle(0, 0, width, height));
        return writer;
    }
    // The base is the file name with its class suffix: cave_pri is what loading "cave" finds.
    void WriteSimpleLevel(const std::string& base)
    {
        WriteLevel(base, Scene(320, 320), SmallMap(), OneSector(320, 320));
    }

    FakeLevelLink link;
    LevelsInfo levelsInfo;
    LevelGameLink* previous = nullptr;
    scenekit::LogCapture log;
};

} // namespace levelkit
