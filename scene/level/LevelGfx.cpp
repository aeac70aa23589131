#include "scene/level/LevelGfx.h"

#include "app/Placeholder.h"
#include "scene/trees/TileGfx.h"

bool FreeView = false;

LevelGfx::LevelGfx(const char* path) { Load(path); }

LevelGfx::~LevelGfx()
{
    delete root;
    root = nullptr;
}

bool LevelGfx::Load(const char* path) { TM_PLACEHOLDER(false); }

void LevelGfx::SetViewSize(int width, int height) { TM_PLACEHOLDER_VOID(); }

void LevelGfx::AddInteractive(Interactive* object) { TM_PLACEHOLDER_VOID(); }
