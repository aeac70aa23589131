// Script language and journal benchmarks, on a small level with sound and
// console doubles.
//
//  DialogueActionScript: one run of a typical dialogue action: a condition,
//    three assignments to local variables and a quest statement (expanded
//    first, as dialogue actions are); the figure is the time per script.
//  GlobalRecheck: one assignment to a global ("_") variable with 250 quests
//    and 250 notes whose conditions do not hold, so that every assignment
//    evaluates all 500 again; the figure is the time per assignment.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "dialogue/script/ScriptContext.h"
#include "tests/dialogue/SmallScriptWorld.h"

namespace {

void DialogueActionScript(benchmark::State& state)
{
    scriptkit::SmallScriptWorld world;
    world.quests.quests.Grow(1);
    world.quests.quests.count = 1;
    std::snprintf(world.quests.quests.data[0].id, 40, "supplies");
    ScriptVariableMap locals;
    ScriptContext context;
    const char16_t* script =
        u"if (popularity > 20 & !didquest supplies) then (gold = gold + 5; asked = 1; "
        u"mood = popularity - 10; setquest supplies;)";
    for (auto _ : state) {
        context.Set(0, 0, 20, &locals);
        bool end = false;
        benchmark::DoNotOptimize(context.Run(&end, nullptr, nullptr, script, false, false));
    }
    if (locals[u"asked"] != 1)
        state.SkipWithError("the script did not run");
}
BENCHMARK(DialogueActionScript);

void GlobalRecheck(benchmark::State& state)
{
    scriptkit::SmallScriptWorld world;
    constexpr int kEach = 250;
    world.quests.quests.Grow(kEach);
    world.quests.quests.count = kEach;
    world.notes.notes.Grow(kEach);
    world.notes.notes.count = kEach;
    for (int i = 0; i < kEach; ++i) {
        Quest& quest = world.quests.quests.data[i];
        std::snprintf(quest.id, 40, "quest%d", i);
        const std::string cond = "_kills" + std::to_string(i % 7) + " >= 1000 & hasquest quest" + std::to_string(i);
        const std::u16string wide(cond.begin(), cond.end());
        wide.copy(quest.cond, wide.size());
        const std::u16string failed = u"_failed == 1";
        failed.copy(quest.condFailed, failed.size());
        Note& note = world.notes.notes.data[i];
        std::snprintf(note.id, 40, "note%d", i);
        const std::string done = "didquest quest" + std::to_string(i);
        const std::u16string noted(done.begin(), done.end());
        noted.copy(note.cond, noted.size());
    }
    int value = 0;
    for (auto _ : state)
        SetScriptVariable(u"_counter", ++value, nullptr);
    state.counters["entries"] = 2 * kEach;
    ClearGlobalScriptVariables();
}
BENCHMARK(GlobalRecheck)->Unit(benchmark::kMicrosecond);

} // namespace
