// Fuzz target: scene files (".gfx", packed "LGFX" with its segments, or loose
// "G000" to "G002") on arbitrary bytes, loaded from a file of the game folder
// the way the game loads them. A scene that loads is moved, drawn (segments,
// margins and silhouettes, without a device) and divided again; then it is
// written in both forms, and what was written must load again with as many
// segments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/Archive/LHFS.h"
#include "foundation/Stream/MemoryWriter.h"
#include "fuzz/FuzzSupport.h"
#include "platform/files/Files.h"
#include "render/textures/Bitmap.h"
#include "scene/GfxIni.h"
#include "scene/level/LevelGfx.h"
#include "scene/trees/TileGfx.h"
#include "tools/kit/foundation/ByteBuilder.h"

namespace {

struct CountNodes : TileGfxVisitor {
    bool Visit(TileGfx*) override { return ++count < 100000; }
    int count = 0;
};

struct AllInteractives : InteractivesVisitor {
    bool Visit(Interactive*, void*) override { return true; }
};

// Building the subdivision costs more than linear time in the nodes: only
// small trees are divided again.
constexpr int kMaxNodesToDivide = 40;

void Exercise(LevelGfx& scene)
{
    AllInteractives all;
    scene.EnumerateInteractives(all);
    scene.Update();
    // An object in the middle of the view and one beside the level.
    const Rect view = scene.viewRect;
    auto* inside = new MovableGfx;
    inside->SetPosition(int32_t((int64_t(view.left) + view.right) / 2), int32_t((int64_t(view.top) + view.bottom) / 2));
    scene.AddInteractive(inside);
    auto* outside = new MovableGfx;
    outside->SetPosition(-100, -100);
    scene.AddInteractive(outside);
    FreeView = true;
    scene.Display(false, false);
    scene.Display(true, true);
    FreeView = false;
    scene.SetViewPos(view.left, view.top);
    scene.ScrollBy(-7, 9);
    scene.SetViewSize(640, 480);
    int x = 3, y = -3;
    scene.ScreenToLevel(x, y);
    scene.Display(false, false);
    scene.DeleteInteractive(outside);
    scene.DeleteInteractive(inside);
    CountNodes nodes;
    scene.VisitTileGfx(nodes);
    if (nodes.count <= kMaxNodesToDivide) {
        LevelGfx copy;
        MemoryWriter w;
        scene.Write(w);
        kit::SpanReader r(w.GetBuffer().GetData(), w.GetBuffer().GetSize());
        if (copy.Read(r))
            copy.BuildSubdivision();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_LoadBitmapsAtOnce = false; // names become unloaded bitmaps: no device needed
    g_GfxSettings.IgnoreSpritePaths = true;
    g_GfxSettings.TimeBiasAnimationsOnLoad = false;
    static fuzz::ScratchFile file("scene");
    static fuzz::ScratchFile loose("scene_loose");
    if (!file.Write(data, size))
        return 0;
    LevelGfx scene;
    if (!scene.Load(file.CPath()))
        return 0;
    Exercise(scene);

    // What is written loads again, with its segments.
    MemoryWriter packed;
    scene.Write(packed);
    if (!file.Write(packed.GetBuffer().GetData(), packed.GetBuffer().GetSize()))
        return 0;
    LevelGfx again;
    if (!again.Load(file.CPath()) || again.GetSegmentCount() != scene.GetSegmentCount())
        std::abort();
    HANDLE out = CreateFileA(loose.CPath(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return 0;
    const bool ok = scene.WriteLoose(out);
    CloseHandle(out);
    LevelGfx fromLoose;
    if (ok && (!fromLoose.Load(loose.CPath()) || fromLoose.sceneByte != scene.sceneByte))
        std::abort();
    return 0;
}
