// Fuzz target: the FPF particle-stream interpreter and particle walk over
// arbitrary streams, and the ".fpf" file reader when the input is one.
// Playback must stop at the end of the data and skip unknown shapes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/Stream/SerialReader.h"
#include "render/textures/Bitmap.h"
#include "scene/particles/FPFBuffer.h"
#include "scene/sprites/Sprite.h"

namespace {

class BytesReader : public SerialReader {
public:
    BytesReader(const uint8_t* data, size_t size) : data(data), size(size) {}
    bool Read(void* out, DWORD n) override
    {
        if (size - pos < n)
            return false;
        std::memcpy(out, data + pos, n);
        pos += n;
        return true;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

// Three shapes, the second without a bitmap.
std::vector<Sprite*>* MakeShapes()
{
    auto* shapes = new std::vector<Sprite*>();
    for (int i = 0; i < 3; ++i) {
        auto* s = new Sprite(static_cast<const char*>(nullptr));
        if (i != 1) {
            auto* bitmap = new Bitmap(i == 0 ? "*s0" : "*s2");
            bitmap->width = 8 + i;
            bitmap->height = 4 + i;
            s->SetBitmap(bitmap);
            bitmap->Release();
        }
        s->Move(-4, -2);
        s->bitmapId = i;
        shapes->push_back(s);
    }
    shapes->push_back(nullptr);
    return shapes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu)
        return 0;
    if (size >= 4 && std::memcmp(data, "FPFB", 4) == 0) {
        FPFBuffer file(nullptr, nullptr, 0, nullptr);
        BytesReader reader(data, size);
        if (file.Deserialize(reader)) {
            file.Play(0, 0);
            ZoomPosVisitor zoom(1.5f, -0.5f);
            file.VisitParticles(&zoom);
        }
        return 0;
    }
    // The stream as an exact-size buffer, so reads past it are caught.
    uint8_t* stream = size ? new uint8_t[size] : nullptr;
    if (size)
        std::memcpy(stream, data, size);
    FPFBuffer buffer("*fuzz", stream, uint32_t(size), MakeShapes());
    buffer.Play(10, -10);
    Rect r;
    buffer.GetBoundingRect(r);
    ZoomPosVisitor zoom(2.0f, 0.5f);
    buffer.VisitParticles(&zoom);
    buffer.Play(0, 0);
    return 0;
}
