// Level loading benchmarks (warm cache: the files are read once before the
// timing starts).
//
//  LoadDemoLevel: the demo data set's level "village" through the archives:
//    scene, map, path sectors, map-object binding, spawn areas, items.
//  LoadLargeLevel: a generated level with a 4000 x 3000 scene of 1,200 named
//    nodes, a 1000 x 1000-cell map with 1,000 map objects bound to them,
//    200 spawn records with respawn areas, 1,000 item placements and about
//    2,000 path sectors; then its 200 beings are spawned (character type,
//    being record, patrol points, strategy; the beings have no graphics).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "foundation/Archive/LHFS.h"
#include "tests/world/beings/NullBeingLinks.h"
#include "tests/world/level/NullLevelLink.h"
#include "world/beings/Being.h"
#include "world/chartypes/CharTypeTable.h"
#include "world/inventory/InventoryManager.h"
#include "tools/kit/world/ItemTableWriter.h"
#include "tools/kit/world/MapWriter.h"
#include "tools/kit/scene/SceneFileWriter.h"
#include "tools/kit/world/SectorLayout.h"
#include "tools/kit/demo/DemoData.h"
#include "world/items/ItemDatabase.h"
#include "world/level/Level.h"
#include "world/level/LevelLinks.h"

namespace {

// Characters that draw nothing, as a level loaded without graphics makes.
class BenchGfx : public NullCharacterGfxFactory {
public:
    std::unique_ptr<BeingCharacterGfx> CreateCharacterGfx(const char*, int) override
    {
        return std::make_unique<NullCharacterGfx>();
    }
};

class BenchLink : public NullLevelLink {
public:
    const BeingLinks* GetBeingLinks() override { return beings; }
    ItemDatabase* GetItems() override { return items; }
    void AddGroundItem(int, int, int, int, const ItemRecord&, int, int32_t, int32_t, int, int) override { ++placed; }
    bool FindFreeChestCell(int, int, const ItemRecord&, int* x, int* y) override
    {
        *x = *y = 0;
        return true;
    }

    ItemDatabase* items = nullptr;
    const BeingLinks* beings = nullptr;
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

void LoadLevels(benchmark::State& state, const std::string& folder, const char* name, bool archives,
                int spawns = 0)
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
    NullBeingRules rules;
    NullBeingSession session;
    BenchGfx gfx;
    InventoryManager inventory;
    inventory.SetItemDatabase(&items);
    CharTypeTable types;
    CharTypeLinks typeLinks;
    typeLinks.items = &items;
    types.SetLinks(typeLinks);
    if (types.AddEntry())
        std::snprintf(types.GetType(0)->attribs.name, sizeof types.GetType(0)->attribs.name, "orc");
    BeingLinks beingLinks;
    beingLinks.charTypes = &types;
    beingLinks.items = &items;
    beingLinks.inventory = &inventory;
    beingLinks.rules = &rules;
    beingLinks.session = &session;
    beingLinks.gfx = &gfx;
    BenchLink link;
    link.items = &items;
    link.beings = &beingLinks;
    LevelGameLink* old = Level::SetGameLink(&link);
    {
        Level warm;
        if (!warm.Load(name, 0))
            state.SkipWithError("the level does not load");
    }
    int spawned = 0;
    for (auto _ : state) {
        Level level;
        level.slot = 1;
        benchmark::DoNotOptimize(level.Load(name, 0));
        for (int i = 0; i < spawns; ++i)
            spawned += level.SpawnBeing(i, 100 + i, 100 + i) >= 0;
    }
    if (spawns)
        state.counters["beings"] = double(spawned) / double(state.iterations());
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

void LoadLargeLevel(benchmark::State& state) { LoadLevels(state, LargeLevelFolder(), "big", false, 200); }
BENCHMARK(LoadLargeLevel)->Unit(benchmark::kMillisecond);

} // namespace
