// Script variables: 32-bit integers by name. A name starting with "_" is
// global (one map for the whole program); any other name belongs to the map
// of one dialogue, which the caller passes.
#pragma once

#include <cstdint>
#include <map>
#include <string>

using ScriptVariableMap = std::map<std::u16string, int32_t>;

// An empty name gives 0. A missing global or local name is added with 0;
// a local name without a map gives 0.
int32_t GetScriptVariable(const char16_t* npName, ScriptVariableMap* npLocals);
// An empty name does nothing. A global value is set and then the quest and
// note conditions are evaluated again; a local one is set when there is a map.
void SetScriptVariable(const char16_t* npName, int32_t value, ScriptVariableMap* npLocals);

// The global map itself, for the save game (read and written directly,
// without re-checking the journal) and for a new or ended game (emptied).
ScriptVariableMap& GlobalScriptVariables();
void ClearGlobalScriptVariables();
