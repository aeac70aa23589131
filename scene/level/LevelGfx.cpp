#include "scene/level/LevelGfx.h"

#include "app/Placeholder.h"

bool FreeView = false;

LevelGfx::LevelGfx(const char* path) { Load(path); }

bool LevelGfx::Load(const char* path) { TM_PLACEHOLDER(false); }
void LevelGfx::SetViewSize(int width, int height) { TM_PLACEHOLDER_VOID(); }
void LevelGfx::SetViewPos(int x, int y) { TM_PLACEHOLDER_VOID(); }
bool LevelGfx::GetRootSize(int* npWidth, int* npHeight) const { TM_PLACEHOLDER(false); }
void LevelGfx::Update() { TM_PLACEHOLDER_VOID(); }
void LevelGfx::Display(bool a, bool b) { TM_PLACEHOLDER_VOID(); }
void LevelGfx::SetFollowedInteractive(Interactive* npObject) { TM_PLACEHOLDER_VOID(); }
void LevelGfx::ResetCameraHistory() { TM_PLACEHOLDER_VOID(); }
void LevelGfx::SetStartTime(int64_t time, bool force) { TM_PLACEHOLDER_VOID(); }
