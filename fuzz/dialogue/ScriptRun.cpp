// Fuzz target: script texts parsed and run against a small level.
//
// Each input byte is one character of the text (so that plain scripts make
// good seeds). The text runs as statements with and without the end flag,
// is evaluated as a condition and is expanded; none of these may read or
// write outside the text, and a failed run stops inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dialogue/script/ScriptContext.h"
#include "foundation/Report.h"
#include "tests/dialogue/SmallScriptWorld.h"

namespace {

scriptkit::SmallScriptWorld& World()
{
    static scriptkit::SmallScriptWorld* world = [] {
        ErrorLog::SetFlags(0);
        auto* made = new scriptkit::SmallScriptWorld;
        const char* questIds[] = {"wolf", "supplies"};
        made->quests.quests.Grow(2);
        made->quests.quests.count = 2;
        for (int i = 0; i < 2; ++i)
            std::snprintf(made->quests.quests.data[i].id, 40, "%s", questIds[i]);
        std::u16string cond = u"_wolfkilled == 1";
        cond.copy(made->quests.quests.data[0].cond, cond.size());
        made->notes.notes.Grow(1);
        made->notes.notes.count = 1;
        std::snprintf(made->notes.notes.data[0].id, 40, "arrival");
        return made;
    }();
    return *world;
}

void Reset(scriptkit::SmallScriptWorld& world)
{
    ClearGlobalScriptVariables();
    for (Quest& quest : world.quests.quests)
        quest.timeWritten = quest.timeCompleted = quest.timeFailed = 0;
    for (Note& note : world.notes.notes)
        note.timeWritten = 0;
    for (auto& being : world.beings) {
        being->money = 100;
        being->popularity = 50;
    }
}

void CheckStop(const ScriptContext& context, size_t length)
{
    if (context.errorPosition < 0 || size_t(context.errorPosition) > length)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    scriptkit::SmallScriptWorld& world = World();
    Reset(world);
    std::u16string text(data, data + size);
    // A zero ends a script text as it does in the files.
    text = text.substr(0, text.find(u'\0'));

    ScriptVariableMap locals;
    ScriptContext context;
    context.Set(0, 0, 20, &locals);
    bool end = false, trade = false;
    int32_t back = 0;
    if (!context.Run(&end, &trade, &back, text.c_str(), false, false))
        CheckStop(context, ScriptContext::kTextCapacity);
    context.Set(0, 0, 20, &locals);
    if (!context.Run(nullptr, nullptr, nullptr, text.c_str(), true, true))
        CheckStop(context, text.size());

    bool holds = false;
    context.EvaluateCondition(&holds, text.c_str(), true);

    std::u16string expanded;
    DialogParamList params{DialogParam(u"price", u"50")};
    DialogNodeStack nodes{&params};
    if (context.ExpandText(text.c_str(), expanded, 64, &nodes, &params) && expanded.size() >= 64)
        std::abort();
    return 0;
}
