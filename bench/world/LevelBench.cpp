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
//  LoadScaledLevel/quarters:Q/index:I: the large level at Q quarters of its
//    size without beings, binding its map objects through the scene's name
//    index (I = 1) or walking the scene for each (I = 0, as before).
// Each level is written once into a scratch folder of its own, which goes
// with the process.
#include <benchmark/benchmark.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchFolder.h"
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
#include "world/map/SceneNameIndex.h"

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

// A level's own scratch folder with its "graphics" sub-folder; it goes
// with everything in it when the process ends.
const BenchFolder& LevelFolder(const BenchFolder& folder)
{
    std::error_code ignored;
    if (folder.Made())
        std::filesystem::create_directories(folder / "graphics", ignored);
    return folder;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// The large level's files in the folder: its sides `half` halves long
// (2: the large level; 1: a quarter of it; 4: four times it), the nodes,
// map cells, objects, item placements and path sectors in proportion.
std::string WriteLargeLevel(const BenchFolder& folder, int half)
{
    if (!folder.Made())
        return {};
    {
        const std::string dir = LevelFolder(folder).Path();
        const int kWidth = 2000 * half, kHeight = 1500 * half, kNode = 100;
        const int area = half * half; // in quarters of the large level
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
        map.Resize(500 * half, 500 * half);
        map.cellWidth = 4;
        map.cellHeight = 3;
        for (int i = 0; i < 250 * area; ++i) {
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
            const int x = int(random() % uint32_t(kWidth - 400)), y = int(random() % uint32_t(kHeight - 400));
            s.respawn = {x + 400, y + 400, x, y};
            s.points = {{x, y}};
            map.spawns.push_back(s);
        }
        const std::vector<ItemType> types = DemoItemTypes();
        for (int i = 0; i < 250 * area; ++i) {
            mapkit::Item item;
            item.x = int(random() % kWidth);
            item.y = int(random() % kHeight);
            if (i < 125 * area) {
                item.name = types[size_t(i) % types.size()].name;
            } else {
                item.flags = i < 200 * area ? 1 : 0;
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
    }
}

const std::string& LargeLevelFolder()
{
    static const BenchFolder folder("tm_large_level_bench_");
    static const std::string path = WriteLargeLevel(folder, 2);
    return path;
}

void LoadLevels(benchmark::State& state, const std::string& folder, const char* name, bool archives,
                int spawns = 0)
{
    const EnteredFolder inside(folder);
    if (!inside.Entered()) {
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
    bool loads;
    {
        Level warm;
        loads = warm.Load(name, 0);
    }
    if (!loads) {
        state.SkipWithError("the level does not load");
        Level::SetGameLink(old);
        if (archives)
            LHFS::Close();
        return;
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
}

void LoadDemoLevel(benchmark::State& state)
{
    static const BenchFolder scratch("tm_demo_level_bench_");
    static const std::string folder = [] {
        const std::string dir = LevelFolder(scratch).Path();
        std::string error;
        if (!dir.empty() && !demo::WriteDemoData(dir, &error))
            std::fprintf(stderr, "the demo data could not be written: %s\n", error.c_str());
        return dir;
    }();
    LoadLevels(state, folder, demo::kDemoLevelName, true);
}
BENCHMARK(LoadDemoLevel)->Unit(benchmark::kMillisecond);

void LoadLargeLevel(benchmark::State& state) { LoadLevels(state, LargeLevelFolder(), "big", false, 200); }
BENCHMARK(LoadLargeLevel)->Unit(benchmark::kMillisecond);

// The large level at a quarter, once and four times its size, its map
// objects bound through the scene's name index and (index:0, as before)
// by walking the scene for every object; no beings.
void LoadScaledLevel(benchmark::State& state)
{
    static const BenchFolder scratch[3] = {BenchFolder("tm_quarter_level_bench_"), BenchFolder("tm_large_level_bench_"),
                                           BenchFolder("tm_fourfold_level_bench_")};
    static const std::string folders[3] = {WriteLargeLevel(scratch[0], 1), WriteLargeLevel(scratch[1], 2),
                                           WriteLargeLevel(scratch[2], 4)};
    const int size = int(state.range(0));
    UseSceneNameIndex(state.range(1) != 0);
    LoadLevels(state, folders[size == 1 ? 0 : size == 4 ? 1 : 2], "big", false);
    UseSceneNameIndex(true);
}
BENCHMARK(LoadScaledLevel)
    ->ArgNames({"quarters", "index"})
    ->ArgsProduct({{1, 4, 16}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

} // namespace
