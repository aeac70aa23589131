/*
 * Reads and writes script variables, picking the global map or the dialogue's own by the first
 * character of the name, and has the journal check its conditions again after a global write.
 */
#include "dialogue/script/ScriptVariables.h"

#include "dialogue/journal/Journal.h"
#include "dialogue/script/ScriptHost.h"

ScriptVariableMap& GlobalScriptVariables()
{
    static ScriptVariableMap globals;
    return globals;
}

void ClearGlobalScriptVariables() { GlobalScriptVariables().clear(); }

int32_t GetScriptVariable(const char16_t* npName, ScriptVariableMap* npLocals)
{
    if (!npName || !*npName)
        return 0;
    if (*npName == u'_')
        return GlobalScriptVariables()[npName];
    return npLocals ? (*npLocals)[npName] : 0;
}

void SetScriptVariable(const char16_t* npName, int32_t value, ScriptVariableMap* npLocals)
{
    if (!npName || !*npName)
        return;
    if (*npName != u'_') {
        if (npLocals)
            (*npLocals)[npName] = value;
        return;
    }
    // The value is stored before the checks, so a condition that reads this variable sees the new
    // one.
    GlobalScriptVariables()[npName] = value;
    ScriptHost& host = GetScriptHost();
    if (QuestBook* quests = host.GetQuestBook())
        quests->CheckConditions(-1, 0);
    if (NoteBook* notes = host.GetNoteBook())
        notes->CheckConditions(-1, 0);
}
