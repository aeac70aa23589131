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

class BenchRules : public BeingRules {
public:
    int64_t GetTime() override { return 1000000; }
    int GetExperienceForLevel(Being&, int level) override { return level * 100; }
    void DamageBeing(Being&, int, int, int, int) override {}
    int ApplyResistance(Being&, int, int amount) override { return amount; }
    bool IsHostile(Being&, Being&) override { return false; }
    bool HasNoticed(Being&, Being&) override { return false; }
    void SetBeingState(Being&, int) override {}
    void ResolveBeingOverlaps(Being&, bool) override {}
    void MessageToPlayer(int, int, const char*, int) override {}
    void PlaySoundForPlayer(int, const char*, int, int, int) override {}
    void PlaySoundForAllPlayers(int, const char*, int, int, int) override {}
    bool ReleaseSpell(Being&, bool) override { return false; }
    bool ShootMissile(Being&) override { return false; }
    void StartAttackRecovery(Being&) override {}
    int FindWeaponActionIndex(Being&) override { return -1; }
    const ItemRecord* GetWeapon(Being&, bool*) override { return nullptr; }
    const ItemRecord* GetWornItem(Being&, int) override { return nullptr; }
    bool CanPlaceItem(Being&, int, int, const ItemRecord&) override { return false; }
    bool TakeItem(Being&, int, int, ItemRecord*, bool) override { return false; }
    void PlaceItem(Being&, int, int, const ItemRecord&) override {}
    void GiveItem(Being&, const ItemRecord&, int) override {}
    bool CanUseItem(Being&, const ItemRecord&, const char**) override { return true; }
    void AddItemDurability(Being&, ItemRecord&, int) override {}
    void AddItemLayers(Being&, const ItemRecord&, int, int) override {}
    void RemoveItemLayers(Being&, const ItemRecord&, int, int) override {}
    void RestockTrader(Being&) override {}
    bool AssignSpellToBelt(int, int, int) override { return false; }
    bool AssignSkillToBelt(int, int, int) override { return false; }
};

class BenchSession : public BeingSession {
public:
    int GetDifficulty() override { return 1; }
    int GetPlayerClass() override { return 0; }
    int GetLocalPlayerSlot() override { return 0; }
    Being* GetLocalPlayerBeing() override { return nullptr; }
    bool IsNetworkClient() override { return false; }
    void SetPlayerUpdateFlags(int, uint32_t) override {}
    void ApplyLocalPlayerEffects() override {}
    int GetMouseMode() override { return 0; }
    void SetMouseMode(int) override {}
    void PlayPlayerSound(int, const char*, bool) override {}
    void UpdateMoneyCounters(int) override {}
    Being* GetBeing(int, int) override { return nullptr; }
    bool IsLoadedWithoutGraphics(int) override { return true; }
    void AddToScene(int, BeingCharacterGfx&) override {}
    void RemoveFromScene(int, BeingCharacterGfx&) override {}
    void AddLevelEvent(int, int, int) override {}
    const Map* GetMap(int) override { return nullptr; }
    LevelGfx* GetScene(int) override { return nullptr; }
    bool IsCameraFollowing(BeingCharacterGfx&) override { return false; }
    void SetCameraFollowing(BeingCharacterGfx&) override {}
    Being* GetLocalPlayerCharacter() override { return nullptr; }
    bool HasDisplayWorkaround() override { return false; }
    bool IsComponentActive(const char*) override { return false; }
    Animation* GetSelectionCircle(SelectionCircle) override { return nullptr; }
    PortraitList* GetPortraits() override { return nullptr; }
    int GetPortraitOption() override { return 0; }
    Portrait* GetPlayerPortrait(bool*) override { return nullptr; }
    void SetPlayerPortrait(Portrait*, bool) override {}
    std::unique_ptr<BeingDialog> CreateDialog() override { return nullptr; }
};

// A character that draws nothing (what a level loaded without graphics makes).
class BenchCharacter : public BeingCharacterGfx {
public:
    bool AddLayer(std::unique_ptr<BeingCharacterGfx>) override { return true; }
    bool SetEventCallback(GfxEventCallback, void*) override { return true; }
    int GetAutomatState() override { return 0; }
    bool IsInDeathState() override { return false; }
    void RespawnCharacter(int, int) override {}
    void GetCentre(int* x, int* y) override { *x = *y = 0; }
    void GetBasePos(int* x, int* y) override { *x = *y = 0; }
    void SetPosition(int, int) override {}
    int GetCreatureType() override { return 0; }
    int GetCurrentMove() override { return -1; }
    bool HasMoveAnimation(int) override { return false; }
    ActionRecord* GetCurrentAction() override { return nullptr; }
    void DoCommand(int, int, int) override {}
    void SetLastInput(int) override {}
    void PlayUniMoveByIndex(const UniMove*, int) override {}
    void SetSpeedRatio(float) override {}
    int64_t GetRemainingMoveTime(bool) override { return 0; }
    int64_t GetNextStepTime(bool, Being*, BeingSpeedFunction) override { return 0; }
    int64_t GetTimeTillSAttackEffective(int, bool, bool, Being*, BeingSpeedFunction) override { return 0; }
    bool ShowDeathAnimation(LevelGfx*) override { return false; }
    bool HasLight() override { return false; }
    void SetLight(Animation*, bool) override {}
    void SetGroundAnimation(Animation*) override {}
    bool AttachAnimation(Animation*, int) override { return false; }
    void DetachAnimation(Animation*) override {}
    int GetAttachedAnimationCount() override { return 0; }
    Animation* GetAttachedAnimation(int) override { return nullptr; }
    void SetAttachedAnimationVisible(int, bool) override {}
};

class BenchGfx : public CharacterGfxFactory {
public:
    std::unique_ptr<BeingCharacterGfx> CreateCharacterGfx(const char*, int) override
    {
        return std::make_unique<BenchCharacter>();
    }
    std::unique_ptr<CharacterGfxBuilder> CreateCharacterGfxCreator2() override { return nullptr; }
    Animation* CreateEffectAnimation(const char*) override { return nullptr; }
    void ReleaseEffectAnimation(Animation*) override {}
    std::string GetAbilitySound(const CharType&, int) override { return {}; }
    BeingMoves* GetMoves(CharType&) override { return nullptr; }
    Animation* LoadAnimation(const char*) override { return nullptr; }
};

class BenchLink : public LevelGameLink {
public:
    const BeingLinks* GetBeingLinks() override { return beings; }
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
    BenchRules rules;
    BenchSession session;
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
