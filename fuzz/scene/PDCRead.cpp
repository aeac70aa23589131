// Fuzz target: the PDC particle-cache reader over arbitrary bytes, and the
// FPF conversion of every frame it accepts. Whatever the input, reading and
// converting stay inside it, and a converted stream plays back safely.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "render/textures/Bitmap.h"
#include "scene/animation/Animation.h"
#include "scene/particles/FPFBuffer.h"
#include "scene/particles/FPFBufferCreator.h"
#include "scene/particles/PDCParticles.h"
#include "scene/sprites/Sprite.h"

namespace {

// An owner with three sprites of plain bitmaps (drawing does nothing).
Animation* Owner()
{
    static Animation* owner = [] {
        auto* a = new Animation();
        const int sizes[3][2] = {{16, 16}, {7, 3}, {1, 31}};
        for (int i = 0; i < 3; ++i) {
            auto* bitmap = new Bitmap(i == 0 ? "*f0" : i == 1 ? "*f1" : "*f2");
            bitmap->width = sizes[i][0];
            bitmap->height = sizes[i][1];
            auto* sprite = new Sprite(static_cast<const char*>(nullptr));
            sprite->SetBitmap(bitmap);
            bitmap->Release();
            a->AddSprite(sprite);
        }
        return a;
    }();
    return owner;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input, so reads past it are caught.
    std::vector<uint8_t> bytes(data, data + size);
    std::unique_ptr<PDCParticleSystem> system(ReadPDC(bytes.data(), bytes.size()));
    if (!system)
        return 0;
    if (system->GetCount() <= 0)
        std::abort();
    FPFBufferCreator creator(system.get(), Owner(), 100, 0, 0, 1.0f, 1.0f);
    uint8_t* stream = nullptr;
    uint32_t streamSize = 0;
    std::vector<Sprite*>* shapes = nullptr;
    if (!CreateFPFBuffer(&creator, &stream, &streamSize, &shapes))
        return 0;
    FPFBuffer buffer("*fuzz", stream, streamSize, shapes);
    buffer.Play(0, 0);
    Rect r;
    buffer.GetBoundingRect(r);
    return 0;
}
