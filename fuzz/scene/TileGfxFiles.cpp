// Fuzz target: scene-tree records on arbitrary bytes. The first byte picks
// the form (bit 0 clear: the packed record; set: a loose file, with bit 1
// the untagged body of the oldest scene files, else a tagged "T000".."T002"
// record); the rest is the data. A tree that was read is walked, updated,
// purged, written again in its form, and what was written must read back.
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
#include "scene/trees/TileGfx.h"
#include "tools/kit/foundation/ByteBuilder.h"

namespace {

bool ReadLoose(const fuzz::ScratchFile& file, TileGfx& t, bool untagged)
{
    HANDLE in = LHFS::CreateFile(file.CPath(), GENERIC_READ);
    if (in == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = untagged ? t.ReadUntaggedBody(in) : t.ReadTileGfx(in);
    LHFS::CloseHandle(in);
    return ok;
}

struct CountNodes : TileGfxVisitor {
    bool Visit(TileGfx*) override { return ++count < 100000; }
    int count = 0;
};

struct CountInteractives : InteractivesVisitor {
    bool Visit(Interactive*, void*) override { return true; }
};

// What the readers built is walked; drawing and hit tests belong to the
// animation and sprite code and their own fuzzing.
void Exercise(TileGfx& t)
{
    CountNodes nodes;
    t.Visit(nodes, 0);
    CountInteractives all;
    t.EnumerateInteractives(all, true, 1);
    t.GetBoundingRect();
    t.Update();
    int counter = nodes.count - 1;
    t.PreorderIndexOf(t.NodeAtPreorderIndex(&counter));
    t.FindByName("door", false);
    t.FindInteractive("lever");
    t.PurgeVirtualTileGfx();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    g_LoadBitmapsAtOnce = false; // names become unloaded bitmaps: no device needed
    g_GfxSettings.IgnoreSpritePaths = true;
    g_GfxSettings.TimeBiasAnimationsOnLoad = false;
    const bool loose = data[0] & 1, untagged = data[0] & 2;
    std::vector<uint8_t> bytes(data + 1, data + size);
    TileGfx t;
    if (!loose) {
        kit::SpanReader reader(bytes);
        if (!t.ReadPacked(reader))
            return 0;
        Exercise(t);
        MemoryWriter w;
        t.WritePacked(w);
        kit::SpanReader again(w.GetBuffer().GetData(), w.GetBuffer().GetSize());
        TileGfx copy;
        if (!copy.ReadPacked(again))
            std::abort(); // what was written must read back
        return 0;
    }
    static fuzz::ScratchFile file("tilegfx");
    static fuzz::ScratchFile written("tilegfx_out");
    if (!file.Write(bytes.data(), bytes.size()) || !ReadLoose(file, t, untagged))
        return 0;
    Exercise(t);
    HANDLE out = CreateFileA(written.CPath(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return 0;
    const bool ok = t.WriteTileGfx(out);
    CloseHandle(out);
    TileGfx copy;
    if (ok && !ReadLoose(written, copy, false))
        std::abort();
    return 0;
}
