// Fuzz target: the packed IGfxMan record and the loose "I000" record on
// arbitrary bytes (first byte even: packed, odd: loose). An object that was
// read is driven with commands over a small animation list and written again;
// what was written must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/Archive/LHFS.h"
#include "foundation/GameClock.h"
#include "foundation/Stream/MemoryWriter.h"
#include "fuzz/FuzzSupport.h"
#include "platform/files/Files.h"
#include "scene/objects/IGfxMan.h"
#include "tools/kit/foundation/ByteBuilder.h"

namespace {

// Four animations of frames without pictures.
struct Owner {
    Owner()
    {
        for (int i = 0; i < 4; ++i) {
            list[i] = new Animation;
            for (int f = 0; f <= i; ++f)
                list[i]->AddSprite(new Sprite(40));
        }
    }
    Animation* list[4];
};

bool ReadLoose(const fuzz::ScratchFile& file, IGfxMan& g)
{
    HANDLE in = LHFS::CreateFile(file.CPath(), GENERIC_READ);
    if (in == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = g.Load(in);
    LHFS::CloseHandle(in);
    return ok;
}

void Exercise(IGfxMan& g)
{
    for (int command : {20, -1, 21, -2, 25, 27, 30, 5}) {
        g.DoCommand(command, 0, 1);
        GameClock::gameTime += 50000;
        g.Update();
    }
    g.SetTintColor(0xFF808080u);
    g.SetAlphaMark(0x80FFFFFFu);
    g.RebuildActiveAnimations();
    g.SetTintColor(kNoTint);
    Rect r;
    g.GetBoundingRect(r);
    g.HitTest(1, 1, false);
    g.RemapAnimationIndex(1, 3);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static Owner owner;
    const bool loose = data[0] & 1;
    std::vector<uint8_t> bytes(data + 1, data + size);
    IGfxMan g(nullptr, nullptr, owner.list, 4);
    if (!loose) {
        kit::SpanReader reader(bytes);
        if (!g.Deserialize(reader))
            return 0;
        MemoryWriter w;
        g.Serialize(w);
        kit::SpanReader again(w.GetBuffer().GetData(), w.GetBuffer().GetSize());
        IGfxMan copy(nullptr, nullptr, owner.list, 4);
        if (!copy.Deserialize(again))
            std::abort();
    } else {
        static fuzz::ScratchFile file("igm");
        static fuzz::ScratchFile written("igm_out");
        if (!file.Write(bytes.data(), bytes.size()) || !ReadLoose(file, g))
            return 0;
        HANDLE out = CreateFileA(written.CPath(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (out == INVALID_HANDLE_VALUE)
            return 0;
        const bool ok = g.Save(out);
        CloseHandle(out);
        IGfxMan copy(nullptr, nullptr, owner.list, 4);
        if (ok && !ReadLoose(written, copy))
            std::abort();
    }
    Exercise(g);
    return 0;
}
