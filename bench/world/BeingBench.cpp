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

#include "tests/world/beings/NullBeingLinks.h"
#include "world/beings/Being.h"
#include "world/beings/SkillDefinitions.h"
#include "world/inventory/InventoryManager.h"

namespace {

constexpr int kBeings = 200;
constexpr int kIds = kLastSkillId + 1;

struct World {
    NullBeingRules rules;
    NullBeingSession session;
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
