#include "tools/kit/chargfx/CharFileConvert.h"

#include "chargfx/types/CharGfxType.h"
#include "foundation/Archive/LHFS.h"
#include "foundation/Stream/BufferedFile.h"
#include "platform/files/Files.h"
#include "scene/GfxIni.h"

namespace kit {

bool ReadCharacterFile(const std::string& name, CharGfxType& type, const char** npForm, std::string* npError)
{
    {
        BufferedFile packed;
        packed.SetFlags(BufferedFile::kWholeFile);
        if (packed.Open(name.c_str()) && type.ReadPacked(packed, nullptr)) {
            if (npForm)
                *npForm = "packed";
            return true;
        }
    }
    HANDLE file = LHFS::CreateFile(name.c_str(), GENERIC_READ);
    if (file == INVALID_HANDLE_VALUE) {
        if (npError)
            *npError = "can't open " + name;
        return false;
    }
    const bool ok = type.ReadLoose(file);
    LHFS::CloseHandle(file);
    if (npForm)
        *npForm = "loose";
    if (!ok && npError)
        *npError = name + " is not a character file";
    return ok;
}

bool ConvertCharacterFile(const std::string& name, const std::string& outPath, bool packed, std::string* npError)
{
    CharGfxType type(uint16_t(0xFFFF));
    const bool timeBias = g_GfxSettings.TimeBiasAnimationsOnLoad;
    g_GfxSettings.TimeBiasAnimationsOnLoad = false;
    const bool read = ReadCharacterFile(name, type, nullptr, npError);
    g_GfxSettings.TimeBiasAnimationsOnLoad = timeBias;
    if (!read)
        return false;
    bool ok = false;
    if (packed) {
        ok = type.SaveToFile(outPath.c_str());
    } else {
        HANDLE file = CreateFileA(outPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ok = file != INVALID_HANDLE_VALUE && type.WriteLoose(file);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
    if (!ok && npError)
        *npError = "can't write " + outPath;
    return ok;
}

} // namespace kit
