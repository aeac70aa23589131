// Fuzz target: animation files on arbitrary bytes. The first byte picks the
// form (even: the packed "ANIM" record, odd: a loose "A000".."A006" file);
// the rest is the file. An animation that was read is measured, written
// again in its form, and what was written must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/Archive/LHFS.h"
#include "foundation/Stream/MemoryWriter.h"
#include "fuzz/FuzzSupport.h"
#include "platform/files/Files.h"
#include "render/textures/Bitmap.h"
#include "scene/GfxIni.h"
#include "scene/animation/Animation.h"
#include "tools/kit/foundation/ByteBuilder.h"

namespace {

bool ReadLoose(const fuzz::ScratchFile& file, Animation& a)
{
    HANDLE in = LHFS::CreateFile(file.CPath(), GENERIC_READ);
    if (in == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = a.LoadAni(in);
    LHFS::CloseHandle(in);
    return ok;
}

// What the readers set up is looked at; playing, drawing and hit-testing it
// belong to the animation and sprite code and their own fuzzing.
void Exercise(Animation& a)
{
    a.GetFrameCount();
    a.GetTransparencyAt(5, 5, 0, 0);
    a.GetTransparencyAt(-70000, 90000, 3, -3);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    g_LoadBitmapsAtOnce = false; // names become unloaded bitmaps: no device needed
    g_GfxSettings.IgnoreSpritePaths = true;
    // Loading would then play the animation (and its particle system) once:
    // playing is the animation code's own business and its own fuzzing.
    g_GfxSettings.TimeBiasAnimationsOnLoad = false;
    const bool loose = data[0] & 1;
    std::vector<uint8_t> bytes(data + 1, data + size);
    Animation a;
    if (!loose) {
        kit::SpanReader reader(bytes);
        if (!a.Deserialize(reader, nullptr))
            return 0;
        MemoryWriter w;
        a.Serialize(w, nullptr);
        kit::SpanReader again(w.GetBuffer().GetData(), w.GetBuffer().GetSize());
        Animation copy;
        if (!copy.Deserialize(again, nullptr))
            std::abort(); // what was written must read back
    } else {
        static fuzz::ScratchFile file("ani");
        static fuzz::ScratchFile written("ani_out");
        if (!file.Write(bytes.data(), bytes.size()) || !ReadLoose(file, a))
            return 0;
        HANDLE out = CreateFileA(written.CPath(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (out == INVALID_HANDLE_VALUE)
            return 0;
        const bool ok = a.WriteAni(out);
        CloseHandle(out);
        Animation copy;
        if (ok && !ReadLoose(written, copy))
            std::abort();
    }
    Exercise(a);
    return 0;
}
