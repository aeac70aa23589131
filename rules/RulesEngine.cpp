#include "rules/RulesEngine.h"

#include "app/Placeholder.h"

bool RulesEngine::Init() { TM_PLACEHOLDER(true); }
