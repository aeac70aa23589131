// Fuzz target: the image decoders (TGA, BMP/DIB, PNG, JPEG) on arbitrary
// bytes, with and without power-of-two rounding; a decoded image is encoded
// as BMP and decoded again. The same bytes also go through the TGA file
// readers of the renderer (into plain memory and into a bitmap) and its PCX
// reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "render/images/Tga.h"
#include "fuzz/FuzzSupport.h"

namespace
{

// A scratch file for the input, removed when the process ends.
const fuzz::ScratchFile& Scratch()
{
    static const fuzz::ScratchFile scratch("image");
    return scratch;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (bool pow2 : {false, true})
    {
        ImageDecodeOptions options;
        options.roundToPowerOfTwo = pow2;
        options.maxDimension = 4096;
        options.maxBytes = size_t(64) << 20;
        DecodedImage image;
        std::string error;
        if (!DecodeImage(data, size, options, image, &error))
            continue;
        std::vector<uint8_t> bmp;
        if (EncodeBmp(image.width, image.height, image.format, image.pixels.data(), image.pitch, bmp))
        {
            DecodedImage again;
            DecodeImage(bmp.data(), bmp.size(), options, again, &error);
        }
    }

    if (!Scratch().Write(data, size))
        return 0;
    const char* path = Scratch().CPath();
    int width = 0, height = 0, bits = 0;
    uint8_t* pixels = nullptr;
    uint8_t* palette = nullptr;
    if (LoadTGAFile(path, &width, &height, &bits, &pixels, &palette, (size & 1) != 0))
    {
        FreeTGAMemory(pixels);
        FreeTGAMemory(palette);
    }
    TGADIBInfo info;
    pixels = nullptr;
    if (LoadTGAFileIntoDIB(path, 0, &info, &pixels, (size & 2) != 0) == kTGAOk)
        FreeTGAMemory(pixels);
    pixels = nullptr;
    if (LoadPCXFileIntoDIB(path, 0, &info, &pixels) == kTGAOk)
        FreeTGAMemory(pixels);
    return 0;
}
