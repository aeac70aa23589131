// Fuzz target: ground-item files (".git", the loose "E000" record with its
// animation) on arbitrary bytes. An object that loads is saved and must load
// again. What the animation shows is the animation code's business and its
// own fuzzing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/Archive/LHFS.h"
#include "fuzz/FuzzSupport.h"
#include "render/textures/Bitmap.h"
#include "scene/GfxIni.h"
#include "scene/objects/GroundItemGfx.h"

namespace {

bool LoadFrom(const fuzz::ScratchFile& file, GroundItemGfx& item)
{
    HANDLE in = LHFS::CreateFile(file.CPath(), GENERIC_READ);
    if (in == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = item.Load(in);
    LHFS::CloseHandle(in);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_LoadBitmapsAtOnce = false; // names become unloaded bitmaps: no device needed
    g_GfxSettings.IgnoreSpritePaths = true;
    g_GfxSettings.TimeBiasAnimationsOnLoad = false;
    static fuzz::ScratchFile file("git");
    static fuzz::ScratchFile written("git_out");
    GroundItemGfx item;
    if (!file.Write(data, size) || !LoadFrom(file, item))
        return 0;
    GroundItemGfx copy;
    if (item.SaveFile(written.CPath()) && !LoadFrom(written, copy))
        std::abort(); // what was saved must load again
    return 0;
}
