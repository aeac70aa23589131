// Fuzz target: the image decoders (TGA, BMP/DIB, PNG, JPEG) on arbitrary
// bytes, with and without power-of-two rounding; a decoded image is encoded
// as BMP and decoded again. The same bytes also go through the TGA file
// readers of the renderer (into plain memory and into a bitmap) and its PCX
// reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/Image.h"
#include "render/Tga.h"

namespace
{

// A scratch file for the input, removed when the process ends.
struct ScratchFile
{
    std::string path = "/tmp/tm_fuzz_image_XXXXXX";
    ScratchFile()
    {
        int fd = mkstemp(path.data());
        if (fd >= 0)
            close(fd);
    }
    ~ScratchFile() { unlink(path.c_str()); }
};

const std::string& ScratchPath()
{
    static const ScratchFile scratch;
    return scratch.path;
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

    const std::string& path = ScratchPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    if (size != 0)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    int width = 0, height = 0, bits = 0;
    uint8_t* pixels = nullptr;
    uint8_t* palette = nullptr;
    if (LoadTGAFile(path.c_str(), &width, &height, &bits, &pixels, &palette, (size & 1) != 0))
    {
        FreeTGAMemory(pixels);
        FreeTGAMemory(palette);
    }
    TGADIBInfo info;
    pixels = nullptr;
    if (LoadTGAFileIntoDIB(path.c_str(), 0, &info, &pixels, (size & 2) != 0) == kTGAOk)
        FreeTGAMemory(pixels);
    pixels = nullptr;
    if (LoadPCXFileIntoDIB(path.c_str(), 0, &info, &pixels) == kTGAOk)
        FreeTGAMemory(pixels);
    return 0;
}
