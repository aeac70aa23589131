// Level loading benchmarks (warm cache: the files are read once before the
// timing starts).
//
//  LoadDemoLevel: the demo data set's level "village" through the archives:
//    scene, map, path sectors, map-object binding, spawn areas, items.
//  LoadLargeLevel: a generated level with a 4000 x 3000 scene of 1,200 named
//    nodes, a 1000 x 1000-cell map with 1,000 map objects bound to them,
//    200 spawn records with respawn areas, 1,000 item placements and about
//    2,000 path sectors.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "foundation/Archive/LHFS.h"
#include "tools/kit/ItemTableWriter.h"
#include "tools/kit/MapWriter.h"
#include "tools/kit/SceneFileWriter.h"
#include "tools/kit/SectorLayout.h"
#include "tools/kit/demo/DemoData.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"
#include "world/level/LevelLinks.h"

namespace {

class BenchLink : public LevelGameLink {
public:
    const BeingLinks* GetBeingLinks() override { return nullptr; }
    ItemDatabase* GetItems() override { return items; }
    LevelsInfo* GetLevelsInfo() override { return nullptr; }
    int GetPlayerClass() override { return 0; }
    Being* GetLocalPlayerBeing() override { return nullptr; }
    bool IsPlayerInUse(int) override { return false; }
    int GetPlayerLevel(int) override { return -1; }
    bool IsBeingNearPlayer(int, int) override { return false; }
    void SetPlayerBeing(int, int) override {}
    void RemoveTextBoxes(int) override {}
    bool IsNetworkServer() override { return false; }
    void SetUpdateRecord(int, bool, int, int32_t, int32_t) override {}
    void CheckQuestConditions() override {}
    bool IsTestMode() override { return false; }
    void WriteAllQuests() override {}
    void SendLevelFolder(const char*) override {}
    void SendBeingPath(int, Being&) override {}
    void SendBeingRect(int, Being&) override {}
    void RefreshBeingList() override {}
    void AddGroundItem(int, int, int, int, const ItemRecord&, int, int32_t, int32_t, int, int) override { ++placed; }
    bool FindFreeChestCell(int, int, const ItemRecord&, int* x, int* y) override
    {
        *x = *y = 0;
        return true;
    }
    void SetBeingStrategy(int, int, int) override {}
    void SetBeingPosition(int, int, int, int, bool, bool) override {}
    void SetSinglePatrolPoint(int, int, int, int) override {}
    void ResolveBeingOverlaps(int, int, bool) override {}
    void AddPolyArea(int, PolyArea*, int) override {}
    GfxEventCallback GetMapObjectEventCallback() override { return nullptr; }

    ItemDatabase* items = nullptr;
    int placed = 0;
};

std::string Folder(const char* name)
{
    const std::string folder = std::filesystem::temp_directory_path().string() + "/" + name + std::to_string(getpid());
    std::filesystem::create_directories(folder + "/graphics");
    return folder;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// The large level's files, written once per process.
const std::string& LargeLevelFolder()
{
    static const std::string folder = [] {
        const std::string dir = Folder("tm_level_bench_");
        constexpr int kWidth = 4000, kHeight = 3000, kNode = 100;
        std::mt19937 random(4242);

        kit::SceneDesc scene;
        kit::TileDesc root;
        root.name = "root";
        root.width = kWidth;
        root.height = kHeight;
        for (int y = 0; y < kHeight; y += kNode)
            for (int x = 0; x < kWidth; x += kNode) {
                kit::TileDesc node;
                node.name = "node " + std::to_string(x) + " " + std::to_string(y);
                node.x = x, node.y = y, node.width = kNode, node.height = kNode;
                root.children.push_back(node);
            }
        scene.root = root;
        WriteBytes(dir + "/graphics/big_pri.gfx", kit::PackedScene(scene, 0));

        mapkit::MapFile map;
        map.Resize(1000, 1000);
        map.cellWidth = 4;
        map.cellHeight = 3;
        for (int i = 0; i < 1000; ++i) {
            const int x = int(random() % (kWidth / kNode)) * kNode, y = int(random() % (kHeight / kNode)) * kNode;
            mapkit::Object o;
            o.flags = uint32_t(i % 3 == 0 ? 1 : i % 3 == 1 ? 0 : 3) << 2;
            o.state = (i & 4) ? 0x4000 : 0;
            o.name = "node " + std::to_string(x) + " " + std::to_string(y);
            o.x = x + kNode / 2;
            o.y = y + kNode / 2;
            map.objects.push_back(o);
        }
        for (int i = 0; i < 200; ++i) {
            mapkit::Spawn s;
            s.charType = "orc";
            const int x = int(random() % 3600), y = int(random() % 2600);
            s.respawn = {x + 400, y + 400, x, y};
            s.points = {{x, y}};
            map.spawns.push_back(s);
        }
        const std::vector<ItemType> types = DemoItemTypes();
        for (int i = 0; i < 1000; ++i) {
            mapkit::Item item;
            item.x = int(random() % kWidth);
            item.y = int(random() % kHeight);
            if (i < 500) {
                item.name = types[size_t(i) % types.size()].name;
            } else {
                item.flags = i < 800 ? 1 : 0;
                item.count = 1;
                item.generator = uint8_t(i % 5);
            }
            map.items.push_back(item);
        }
        WriteBytes(dir + "/graphics/big_pri.map", mapkit::WriteMap(map));

        SectorLayout layout(kWidth / 40, kHeight / 40, 40, 40);
        layout.FillFromCells(
            [&](int col, int row) {
                LayoutCell cell;
                const uint32_t r = uint32_t((col * 7919 + row * 104729) % 11);
                if (r == 0)
                    cell.kind = LayoutCell::kSolid;
                else if (r == 1)
                    cell = LayoutCell{LayoutCell::kGoverned, uint32_t(1 + (col + row) % 999), 0};
                return cell;
            },
            4);
        layout.WriteFile(dir + "/graphics/big_pri.mps");
        WriteBytes(dir + "/main.itm", DemoItemTable());
        return dir;
    }();
    return folder;
}

void LoadLevels(benchmark::State& state, const std::string& folder, const char* name, bool archives)
{
    char previous[4096] = {};
    if (!getcwd(previous, sizeof previous) || chdir(folder.c_str()) != 0) {
        state.SkipWithError("cannot enter the level folder");
        return;
    }
    if (archives)
        LHFS::Open("main.dat", 1);
    ItemDatabase items;
    items.Load(archives ? "Data\\main.itm" : "main.itm");
    BenchLink link;
    link.items = &items;
    LevelGameLink* old = Level::SetGameLink(&link);
    {
        Level warm;
        if (!warm.Load(name, 0))
            state.SkipWithError("the level does not load");
    }
    for (auto _ : state) {
        Level level;
        benchmark::DoNotOptimize(level.Load(name, 0));
    }
    state.counters["items"] = double(link.placed) / double(state.iterations() + 1);
    Level::SetGameLink(old);
    if (archives)
        LHFS::Close();
    if (chdir(previous) != 0)
        state.SkipWithError("cannot go back");
}

void LoadDemoLevel(benchmark::State& state)
{
    static const std::string folder = [] {
        const std::string dir = Folder("tm_demo_level_bench_");
        std::string error;
        demo::WriteDemoData(dir, &error);
        return dir;
    }();
    LoadLevels(state, folder, demo::kDemoLevelName, true);
}
BENCHMARK(LoadDemoLevel)->Unit(benchmark::kMillisecond);

void LoadLargeLevel(benchmark::State& state) { LoadLevels(state, LargeLevelFolder(), "big", false); }
BENCHMARK(LoadLargeLevel)->Unit(benchmark::kMillisecond);

} // namespace
