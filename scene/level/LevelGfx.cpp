#include "scene/level/LevelGfx.h"

#include "app/Placeholder.h"

bool FreeView = false;

void LevelGfx::SetViewSize(int width, int height) { TM_PLACEHOLDER_VOID(); }

void LevelGfx::AddInteractive(Interactive* object) { TM_PLACEHOLDER_VOID(); }
