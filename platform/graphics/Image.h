// Image files in memory: decoding into texture-ready pixel buffers, and a BMP
// writer for screenshots and texture dumps.
//
// DecodeImage recognises BMP (and a bare DIB without its file header), PNG,
// JPEG and TGA. TGA is decoded here (true colour 15/16/24/32 bits, colour
// mapped with 8- or 16-bit indices, greyscale, each with and without RLE);
// PNG and BMP go through stb_image, JPEG through the codec library's decoder.
//
// The texture format of the result follows one rule:
//   - a 16-bit (or 15-bit) true-colour TGA keeps its 5-5-5 pixels: with an
//     alpha bit (descriptor attribute bits >= 1) it is A1R5G5B5, without it
//     X1R5G5B5;
//   - any other image that carries alpha is A8R8G8B8: a 32-bit TGA, a
//     colour-mapped TGA with 32-bit map entries, a grey+alpha TGA, a 32-bit
//     BMP, and a PNG with an alpha channel or transparency chunk;
//   - everything else is X8R8G8B8 with the X byte 0xFF: 24-bit images, JPEG,
//     greyscale, and palettised images (expanded through their palette).
// Pixels are stored top row first, each row left to right, as little-endian
// words of the format (so A8R8G8B8 is the bytes B, G, R, A).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d8/D3D8.h"

// Bytes per pixel of a texture format: 4 for A8R8G8B8 and X8R8G8B8, 2 for
// R5G6B5, X1R5G5B5, A1R5G5B5 and A4R4G4B4; 0 for any other format.
uint32_t ImageFormatBytesPerPixel(D3DFORMAT format);

// Kinds of image file (numbered like the file-format codes of the texture
// helper library: BMP 0, JPG 1, TGA 2, PNG 3, DIB 6).
enum class ImageFileFormat : int
{
    Unknown = -1,
    Bmp = 0,
    Jpg = 1,
    Tga = 2,
    Png = 3,
    Dib = 6,
};

// The kind of an image in memory, from its signature (BMP "BM", PNG, JPEG
// FF D8 FF, a bare DIB header) or, failing those, a plausible TGA header.
ImageFileFormat DetectImageFileFormat(const void* data, size_t size);

struct ImageDecodeOptions
{
    // Round the buffer up to powers of two in both directions; the image
    // lies in the top-left corner and the rest is zero.
    bool roundToPowerOfTwo = false;
    // Images wider or taller than this are refused.
    uint32_t maxDimension = 16384;
    // Buffers larger than this many bytes are refused.
    size_t maxBytes = size_t(256) << 20;
};

struct DecodedImage
{
    uint32_t width = 0;       // buffer width in pixels (rounded when asked)
    uint32_t height = 0;      // buffer height in pixels
    uint32_t imageWidth = 0;  // the image's own width
    uint32_t imageHeight = 0; // the image's own height
    D3DFORMAT format = D3DFMT_UNKNOWN;
    uint32_t pitch = 0;       // bytes per buffer row
    ImageFileFormat fileFormat = ImageFileFormat::Unknown;
    std::vector<uint8_t> pixels; // pitch x height bytes
};

// Decodes an image file held in memory. False with a message in *error (when
// given) for an unknown, unsupported, truncated or inconsistent file; the
// output is then left empty. Never reads outside [data, data + size).
bool DecodeImage(const void* data, size_t size, const ImageDecodeOptions& options, DecodedImage& out,
                 std::string* error = nullptr);

// Encodes pixels of one of the formats above as a BMP file: formats with
// alpha (A8R8G8B8, A1R5G5B5, A4R4G4B4) as 32-bit B, G, R, A pixels, the
// others as 24-bit B, G, R; rows bottom-up as BMP readers expect. False for
// a null buffer, a zero size, a pitch too small for the width or an unknown
// format.
bool EncodeBmp(uint32_t width, uint32_t height, D3DFORMAT format, const void* pixels, uint32_t pitch,
               std::vector<uint8_t>& out);

// EncodeBmp written to a file (a path with backslashes or slashes).
bool SaveBmpFile(const char* path, uint32_t width, uint32_t height, D3DFORMAT format, const void* pixels,
                 uint32_t pitch);
