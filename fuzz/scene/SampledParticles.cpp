// Fuzz target: the records of sampled particle systems on arbitrary bytes,
// in both stored forms, then their use: timing, bounds, scaling, copying,
// drawing and writing again.
//
// The first byte picks the form: bit 0 set, the loose "P000" file read
// through the file interface; clear, the packed record. Frame names that
// name "fire.pdc" find a small particle frame in the game folder, which is
// converted; any other name is looked for and not found.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "foundation/Archive/LHFS.h"
#include "foundation/Stream/MemoryWriter.h"
#include "foundation/Stream/SerialReader.h"
#include "render/textures/Bitmap.h"
#include "scene/GfxIni.h"
#include "scene/animation/Animation.h"
#include "scene/particles/FPFBuffer.h"
#include "scene/particles/SampledParticleSystem.h"
#include "scene/sprites/Sprite.h"
#include "tools/kit/scene/PDCWriter.h"
#include "fuzz/FuzzSupport.h"

namespace {

class SpanReader : public SerialReader {
public:
    SpanReader(const uint8_t* data, size_t size) : _data(data), _size(size) {}
    bool Read(void* buffer, DWORD size) override
    {
        if (size > _size - _pos)
            return false;
        std::memcpy(buffer, _data + _pos, size);
        _pos += size;
        return true;
    }

private:
    const uint8_t* _data;
    size_t _size;
    size_t _pos = 0;
};

// The owner: two sprites of known sizes.
Animation* MakeOwner()
{
    auto* owner = new Animation();
    const int sizes[2][2] = {{8, 8}, {4, 6}};
    for (int i = 0; i < 2; ++i) {
        auto* bitmap = new Bitmap(i ? "*shape1" : "*shape0");
        bitmap->width = sizes[i][0];
        bitmap->height = sizes[i][1];
        auto* sprite = new Sprite(static_cast<const char*>(nullptr));
        sprite->SetBitmap(bitmap);
        bitmap->Release();
        owner->AddSprite(sprite);
    }
    return owner;
}

bool Prepare()
{
    fuzz::GameFolder::Path();
    g_LoadBitmapsAtOnce = false; // no device: bitmaps load on first use
    return PDCWriter(3)
        .VectorArray("position", {{0, 0, 0}, {5, 5, 0}, {-5, 2, 0}})
        .IntArray("spriteNumPP", {0, 1, 1})
        .DoubleArray("opacityPP", {1, 0.5, 0.25})
        .WriteFile("fire.pdc");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool prepared = Prepare();
    (void)prepared;
    static const fuzz::ScratchFile scratch("system");
    if (size < 1)
        return 0;
    std::unique_ptr<Animation> owner(MakeOwner());
    {
        SampledParticleSystem system;
        bool read = false;
        if (data[0] & 1) {
            if (scratch.Write(data + 1, size - 1)) {
                HANDLE file = LHFS::CreateFile(scratch.CPath(), GENERIC_READ);
                if (file != INVALID_HANDLE_VALUE) {
                    read = system.Load(file, owner.get());
                    LHFS::CloseHandle(file);
                }
            }
        } else {
            SpanReader reader(data + 1, size - 1);
            read = system.Deserialize(reader, owner.get());
        }
        if (read) {
            system.state = (data[0] & 2) ? 6 : 5;
            system.startTime = 0;
            system.Update(1.0f);
            system.Update(2.5f);
            system.Advance();
            system.GetDuration(false);
            system.GetDuration(true);
            system.SetFrame(-1);
            Rect bounds;
            system.GetBoundingRect(bounds);
            system.Draw(10, 10, owner.get(), nullptr);
            if (data[0] & 4)
                system.Scale(0.5f, 2.0f);
            SampledParticleSystem copy(system, owner.get());
            copy.GetBoundingRect(bounds);
            MemoryWriter writer;
            system.Serialize(writer);
            SpanReader again(writer.GetBuffer().GetData(), writer.GetBuffer().GetSize());
            SampledParticleSystem back;
            back.Deserialize(again, owner.get());
        }
    }
    owner.reset();
    ResetFPFBuffersForTesting();
    ResetBitmapRegistryForTesting();
    return 0;
}
