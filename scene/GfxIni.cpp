/*
 * Fills the global g_GfxSettings from named integers. ReadGfxIni loads a list of pairs and hands
 * those with an integer value to ApplyGfxSetting, which looks the name up among the bool members,
 * then the int32 members, and last handles the one key with a range check. When a key appears
 * twice, the later accepted value wins.
 */
#include "scene/GfxIni.h"

#include <cstring>

#include "foundation/ParamList.h"

GfxSettings g_GfxSettings;

bool ApplyGfxSetting(const char* name, int value)
{
    if (!name)
        return false;
    struct BoolKey {
        const char* key;
        bool GfxSettings::*field;
    };
    static const BoolKey boolKeys[] = {
        {"CreateLogFile", &GfxSettings::CreateLogFile},
        {"IgnoreSpritePaths", &GfxSettings::IgnoreSpritePaths},
        {"TimeBiasAnimationsOnLoad", &GfxSettings::TimeBiasAnimationsOnLoad},
        {"WriteFPF", &GfxSettings::WriteFPF},
        {"BatchLoadCharacterGfx", &GfxSettings::BatchLoadCharacterGfx},
        {"BackupCropped", &GfxSettings::BackupCropped},
    };
    for (const BoolKey& k : boolKeys) {
        if (std::strcmp(name, k.key) == 0) {
            // Any nonzero value, negative ones included, switches the member on.
            g_GfxSettings.*k.field = value != 0;
            return true;
        }
    }
    struct IntKey {
        const char* key;
        int32_t GfxSettings::*field;
    };
    static const IntKey intKeys[] = {
        {"TreeAnimationBasicSwing", &GfxSettings::TreeAnimationBasicSwing},
        {"TreeAnimationMaxRndDelta", &GfxSettings::TreeAnimationMaxRndDelta},
        {"TreeAnimationPeriodMs", &GfxSettings::TreeAnimationPeriodMs},
        {"TreeAnimationMaxRndPeriodDeltaMS", &GfxSettings::TreeAnimationMaxRndPeriodDeltaMS},
    };
    for (const IntKey& k : intKeys) {
        if (std::strcmp(name, k.key) == 0) {
            g_GfxSettings.*k.field = value;
            return true;
        }
    }
    if (std::strcmp(name, "VideoFileLoadMode") == 0) {
        // The cast turns negative values into large ones, so this one comparison refuses both -1
        // and 3.
        if (uint32_t(value) > 2)
            return false;
        g_GfxSettings.VideoFileLoadMode = value;
        return true;
    }
    return false;
}

bool ReadGfxIni(const char* path)
{
    ParamList list;
    if (!path || !list.Load(path))
        return false;
    for (int i = 0; i < list.GetCount(); ++i) {
        int32_t value = 0;
        // The result is dropped on purpose: an unknown key or refused value does not stop the
        // pairs after it.
        if (list.GetValue(i, &value))
            ApplyGfxSetting(list.GetName(i), value);
    }
    return true;
}

void ResetGfxSettingsForTesting() { g_GfxSettings = GfxSettings{}; }
