// Fuzz target: the frame section of a layer-part file on arbitrary bytes,
// combined alone and between two layers of a well-formed part (the count and
// format then come from the fuzzed or the good file), its frames handed out
// and the part's character read with the combined frames as its pictures.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "chargfx/builder/LayerPartBuilder.h"
#include "chargfx/character/CharacterGfx.h"
#include "chargfx/files/LayerPartFile.h"
#include "chargfx/types/FrameSource.h"
#include "render/textures/Bitmap.h"
#include "tools/kit/chargfx/LayerPartWriter.h"

namespace {

class BuilderFrames : public FrameSource {
public:
    explicit BuilderFrames(const LayerPartBuilder& b) : builder(b) {}
    Bitmap* GetBitmapById(int id, Rect* offset) override
    {
        return (uint32_t(id) >> 24) == 1 ? builder.GetFrame(id & 0xFFFFFF, offset) : nullptr;
    }
    bool UsesIds() override { return true; }
    int GetBitmapId(const char*) override { return -1; }

private:
    const LayerPartBuilder& builder;
};

std::shared_ptr<LayerPartFile> GoodLayer()
{
    kit::LayerPartDesc desc = kit::SyntheticLayerPart(0, 1, {72, 73}, 2, 1, 0x07E0, false);
    const std::vector<uint8_t> bytes = kit::LayerPart(desc);
    return std::make_shared<LayerPartFile>("good.lp2", new SharedBuffer(bytes));
}

void Exercise(LayerPartBuilder& builder)
{
    builder.CombineFrames(nullptr);
    for (int32_t i = -1; i <= builder.GetFrameCount(); ++i) {
        Rect placement{};
        if (Bitmap* frame = builder.GetFrame(i, &placement))
            frame->Release();
    }
    Ptr<FrameSource> frames(new BuilderFrames(builder));
    std::unique_ptr<CharacterGfx> character(builder.CreateCharacterGfx(frames.Get()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_LoadBitmapsAtOnce = false;
    if (size < 5 || data[0] != LayerPartFile::kContainerKind)
        return 0; // the loader refuses these
    static const std::shared_ptr<LayerPartFile> good = GoodLayer();
    auto fuzzed = std::make_shared<LayerPartFile>("fuzzed.lp2", new SharedBuffer(std::vector<uint8_t>(data, data + size)));
    {
        LayerPartBuilder alone;
        alone.AddFile(fuzzed);
        Exercise(alone);
    }
    LayerPartBuilder between;
    between.AddFile(good);
    between.AddFile(fuzzed);
    between.AddFile(good);
    Exercise(between);
    return 0;
}
