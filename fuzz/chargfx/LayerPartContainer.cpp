// Fuzz target: a cached character container on arbitrary bytes, loaded from
// a file, its character made, and its chunks applied to that character and
// to a character of another type.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "chargfx/character/CharacterGfx.h"
#include "chargfx/builder/LayerPartBuilder.h"
#include "chargfx/files/LayerPartFile.h"
#include "chargfx/types/CharGfxType.h"
#include "fuzz/FuzzSupport.h"
#include "render/textures/Bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_LoadBitmapsAtOnce = false; // picture names make empty bitmaps
    static fuzz::ScratchFile file("lp2");
    if (!file.Write(data, size))
        return 0;
    std::shared_ptr<LayerPartFile> part(LoadLayerPartFile(file.CPath()));
    if (!part)
        return 0;
    std::unique_ptr<CharacterGfx> character(part->CreateCharacterGfx(nullptr));
    part->ApplyChunks(character.get());
    CharacterGfx other;
    other.type = new CharGfxType(uint16_t(3));
    other.type->releaseMode = 1; // in no cache
    part->ApplyChunks(&other);
    LayerPartBuilder builder;
    builder.AddFile(part);
    builder.AddFile(part);
    std::unique_ptr<CharacterGfx> built(builder.CreateCharacterGfx(nullptr));
    return 0;
}
