// "gfx.ini": the graphics switches and the tree-swing tuning, a settings file
// of integer variables read once at start-up. Each known key sets one value
// below; a missing file or an unknown key changes nothing, so every value has
// its built-in default. Keys are matched byte for byte.
#pragma once

#include <cstdint>

struct GfxSettings {
    bool CreateLogFile = true;
    bool IgnoreSpritePaths = false;
    bool TimeBiasAnimationsOnLoad = true;
    bool WriteFPF = false;
    bool BatchLoadCharacterGfx = true;
    bool BackupCropped = true;
    int32_t TreeAnimationBasicSwing = 1000;       // millionths of a radian
    int32_t TreeAnimationMaxRndDelta = 5000;      // millionths of a radian
    int32_t TreeAnimationPeriodMs = 2500;
    int32_t TreeAnimationMaxRndPeriodDeltaMS = 0;
    int32_t VideoFileLoadMode = 2;                // 0 wide path, 1 whole file in memory, 2 streamed
};

extern GfxSettings g_GfxSettings;

// Loads the file (default "gfx.ini") and applies every pair in file order.
// False when the file could not be read (the values stay as they were).
bool ReadGfxIni(const char* path = "gfx.ini");

// Sets the value of a known key; false for a null or unknown name and for a
// VideoFileLoadMode outside 0..2 (the old value stays).
bool ApplyGfxSetting(const char* name, int value);

// Back to the built-in defaults; for tests.
void ResetGfxSettingsForTesting();
