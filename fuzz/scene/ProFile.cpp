// Fuzz target: projectile graphics files (.PRO) on arbitrary bytes. A file
// that reads is written again, and what was written must read back with the
// same footprint, layer sets, animation slots and back counts (the
// animations' own records are the animation code's to keep stable);
// then two projectiles share the definition, fly, hit and report their move
// states, which walks their saved play positions over the read animations.
// Hit tests and bounds belong to the animation code and its own fuzzing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/Stream/MemoryWriter.h"
#include "render/textures/Bitmap.h"
#include "scene/GfxIni.h"
#include "scene/projectiles/ProjectileDef.h"
#include "scene/projectiles/ProjectileGfx.h"
#include "tools/kit/foundation/ByteBuilder.h"

namespace {

std::vector<uint8_t> Written(const ProjectileDef& def)
{
    MemoryWriter w;
    def.Write(w);
    return std::vector<uint8_t>(w.GetBuffer().GetData(), w.GetBuffer().GetData() + w.GetBuffer().GetSize());
}

bool SameLayout(const ProjectileDef& a, const ProjectileDef& b)
{
    if (!(a.footprint == b.footprint) || a.GetLayerSetCount() != b.GetLayerSetCount())
        return false;
    for (int i = 0; i < a.GetLayerSetCount(); ++i) {
        const LayerSet* x = a.GetLayerSet(i);
        const LayerSet* y = b.GetLayerSet(i);
        if (!x || !y) {
            if (x != y)
                return false;
            continue;
        }
        if (x->GetCount() != y->GetCount() || x->backCount != y->backCount)
            return false;
        for (int n = 0; n < x->GetCount(); ++n)
            if ((x->GetAnimation(n) == nullptr) != (y->GetAnimation(n) == nullptr))
                return false;
    }
    return true;
}

void Play(ProjectileDef& def)
{
    // The projectiles hold references of their own; the definition is not
    // in the cache, so it outlives them here and is deleted by the caller.
    def.refCount += 2;
    auto* a = new ProjectileGfx(&def);
    auto* b = new ProjectileGfx(&def);
    for (int step = 0; step < 3; ++step) {
        a->Update();
        b->Update();
        if (step == 1)
            a->DoCommand(ProjectileGfx::kCommandHit, 0, 0);
        a->GetMoveState();
        b->IsPastHalf();
    }
    b->SetTime(123456789);
    b->Update();
    delete a;
    delete b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_LoadBitmapsAtOnce = false; // names become unloaded bitmaps: no device needed
    g_GfxSettings.IgnoreSpritePaths = true;
    g_GfxSettings.TimeBiasAnimationsOnLoad = false;
    kit::SpanReader reader(data, size);
    auto* def = new ProjectileDef("fuzz.pro");
    if (def->Read(reader)) {
        const std::vector<uint8_t> once = Written(*def);
        kit::SpanReader again(once);
        ProjectileDef copy("copy.pro");
        if (!copy.Read(again) || !SameLayout(*def, copy))
            std::abort(); // what was written must read back
        Play(*def);
    }
    delete def;
    return 0;
}
