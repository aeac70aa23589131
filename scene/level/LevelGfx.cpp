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

bool LevelGfx::GetRootSize(int* npWidth, int* npHeight) const
{
    if (!root)
        return false;
    if (npWidth)
        *npWidth = root->width;
    if (npHeight)
        *npHeight = root->height;
    return true;
}

void LevelGfx::SetViewPos(int x, int y) { TM_PLACEHOLDER_VOID(); }
void LevelGfx::Update() { TM_PLACEHOLDER_VOID(); }
void LevelGfx::Display(bool a, bool b) { TM_PLACEHOLDER_VOID(); }
void LevelGfx::SetFollowedInteractive(Interactive* npObject) { TM_PLACEHOLDER_VOID(); }
void LevelGfx::ResetCameraHistory() { TM_PLACEHOLDER_VOID(); }
void LevelGfx::SetStartTime(int64_t time, bool force) { TM_PLACEHOLDER_VOID(); }
