// Being attribute and effect benchmarks.
//
//  GetAttributeAll: every attribute and skill (ids 0..102) of 200 beings
//    with 10 effects each and a dozen learnt skills; the counter is the
//    time per query.
//  UpdateEffects: one frame step (16 ms of the rules clock) of the same 200
//    beings: skill ends, ticks, ends of effects, stamina and mana regeneration.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/inventory/InventoryManager.h"

namespace {

constexpr int kBeings = 200;
constexpr int kIds = kLastSkillId + 1;

class BenchRules : public BeingRules {
public:
    int64_t GetTime() override { return now; }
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
    const ItemRecord* GetWeapon(Being&, bool* isDefault) override
    {
        if (isDefault != nullptr)
            *isDefault = false;
        return nullptr;
    }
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

    int64_t now = 1000000;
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

struct World {
    BenchRules rules;
    BenchSession session;
    InventoryManager inventory;
    BeingLinks links;
    std::vector<std::unique_ptr<Being>> beings;

    World()
    {
        links.inventory = &inventory;
        links.rules = &rules;
        links.session = &session;
        for (int i = 0; i < kBeings; ++i) {
            auto being = std::make_unique<Being>(links);
            Being& b = *being;
            b.index = 16 + i;
            for (int a = 0; a < kBaseAttributeCount; ++a)
                b.attribs.atts[a] = 10 + (i + 3 * a) % 15;
            b.attribs.level = 10 + i % 20;
            for (int s = 0; s < kSkillCount; ++s) {
                b.attribs.skills[s].state = IsActivatedSkill(kFirstSkillId + s) ? 0 : kSkillStateActive;
                if ((s + i) % 3 == 0)
                    b.attribs.skills[s].points = static_cast<uint8_t>(5 + (s * 7 + i) % 40);
            }
            b.health = 40;
            b.stamina = b.GetAttribute(kAttrMaxStamina) / 2;
            b.mana = b.GetAttribute(kAttrMaxMana) / 2;
            // Ten effects: item bonuses, a spell, a multiplier, skill bonuses,
            // a raise-to and three ticking ones.
            b.AddEffect(0, 0, kSlotRing1, kAttrStrength, kModeAdd, -1, 2, kNever, 0, 0, 0, 0);
            b.AddEffect(0, 0, kSlotHead, kAttrIntelligence, kModeAdd, -1, 3, kNever, 0, 0, 0, 0);
            b.AddEffect(7, 5, kNotFromItem, 22, kModeAdd, 30, -5, kNever, 0, 0, 0, 0);
            b.AddEffect(16, 0, kNotFromItem, kAttrNone, kModeMultiply, -1, 0.8f, kNever, 0, 0, 0, 0);
            b.AddEffect(0, 0, kNotFromItem, kAttrMaxHealth, kModeMultiply, -1, 1.2f, kNever, 0, 0, 0, 0);
            b.AddEffect(0, 0, kSlotNeck, kAttrAllSkills, kModeAdd, -1, 1, kNever, 0, 0, 0, 0);
            b.AddEffect(0, 0, kSlotBelt, 9, kModeRaiseTo, -1, 20, kNever, 0, 0, 0, 0);
            b.AddEffect(0, 0, kNotFromItem, kAttrMana, kModeAdd, -1, 0, kNever, 1, 500, kNever, 0);
            b.AddEffect(0, 0, kNotFromItem, kAttrStamina, kModeAdd, -1, 0, kNever, 1, 700, kNever, 0);
            b.AddEffect(5, 3, kNotFromItem, 23, kModeAdd, -1, 0, kNever, -1, 900, kNever, 0);
            beings.push_back(std::move(being));
        }
    }
};

void GetAttributeAll(benchmark::State& state)
{
    World world;
    int64_t sum = 0;
    for (auto _ : state) {
        for (auto& being : world.beings)
            for (int id = 0; id < kIds; ++id)
                sum += being->GetAttribute(id);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["per_query"] =
        benchmark::Counter(double(kBeings) * kIds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(GetAttributeAll)->Unit(benchmark::kMicrosecond);

void UpdateEffects(benchmark::State& state)
{
    World world;
    for (auto _ : state) {
        world.rules.now += 16;
        for (auto& being : world.beings)
            being->UpdateEffects();
    }
    state.counters["per_being"] =
        benchmark::Counter(double(kBeings), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(UpdateEffects)->Unit(benchmark::kMicrosecond);

} // namespace
