/*
 * Checks image decoding and BMP writing against small pictures built in memory. TGA files are
 * described by a TgaSpec and turned into bytes by MakeTga, while stb_image_write produces the PNG,
 * JPEG and BMP inputs. Decode and DecodeError wrap DecodeImage, expecting success or failure, and
 * Argb and Word read single pixels back from the result. Most tests start from a valid file,
 * change a few fields or bytes, and compare the format, the pixels or the exact error text. The
 * last tests send pixels through EncodeBmp and SaveBmpFile and compare what comes back.
 */
#include <gtest/gtest.h>

#include "platform/graphics/Image.h"
#include "tests/common/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if __has_include(<stb/stb_image_write.h>)
#include <stb/stb_image_write.h>
#else
#include <stb_image_write.h>
#endif

namespace
{

using Bytes = std::vector<uint8_t>;

// Header fields and payload of a TGA file, by default an uncompressed 2x2 true-colour image with
// 24-bit pixels. Nothing ties the fields to the payload, so a test can make the header claim
// something the data does not hold.
struct TgaSpec
{
    // Values used here: 1 is colour-mapped, 2 true-colour, 3 grey, and 9 and 10 are the run-length
    // forms of 1 and 2.
    uint8_t imageType = 2;
    uint8_t bits = 24;
    uint8_t descriptor = 0x20; // top to bottom
    uint16_t width = 2, height = 2;
    uint8_t colorMapType = 0;
    // Both are counted in map entries, not bytes. Pixel index mapFirst refers to the first stored
    // entry.
    uint16_t mapFirst = 0, mapLength = 0;
    uint8_t mapBits = 0;
    Bytes id;
    Bytes map;
    Bytes data;
};

// Appends the low byte first, so 0x7C00 becomes 00 7C.
void Put16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// Writes the 18-byte header, then the id, the colour map and the pixel data, in the order the
// format requires. Only the id length is taken from the actual bytes; the map length, size and
// pixel depth are copied from the spec unchecked.
Bytes MakeTga(const TgaSpec& s)
{
    Bytes b;
    b.push_back(uint8_t(s.id.size()));
    b.push_back(s.colorMapType);
    b.push_back(s.imageType);
    Put16(b, s.mapFirst);
    Put16(b, s.mapLength);
    b.push_back(s.mapBits);
    // These two words are the image origin, left at zero.
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, s.width);
    Put16(b, s.height);
    b.push_back(s.bits);
    b.push_back(s.descriptor);
    b.insert(b.end(), s.id.begin(), s.id.end());
    b.insert(b.end(), s.map.begin(), s.map.end());
    b.insert(b.end(), s.data.begin(), s.data.end());
    return b;
}

// The writer may deliver a file in several pieces, so each call appends to the buffer behind
// context.
void StbWrite(void* context, void* data, int size)
{
    auto* out = static_cast<Bytes*>(context);
    auto* p = static_cast<uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

// A 2x2 RGBA picture: red, green / blue, white, with the given alpha.
Bytes Rgba2x2(uint8_t alpha)
{
    return {255, 0, 0, alpha, 0, 255, 0, alpha, 0, 0, 255, alpha, 255, 255, 255, alpha};
}

// Keeps the first comp bytes of each RGBA pixel. With comp 1 that is the red channel, giving 255,
// 0, 0, 255 as grey values. Alpha is 128 only when it is written, so a lost alpha channel shows
// up.
Bytes Png(int comp)
{
    const Bytes rgba = Rgba2x2(comp == 4 ? 128 : 255);
    Bytes pixels(4 * size_t(comp));
    for (size_t i = 0; i < 4; ++i)
        std::memcpy(&pixels[i * size_t(comp)], &rgba[i * 4], size_t(comp));
    Bytes out;
    stbi_write_png_to_func(StbWrite, &out, 2, 2, comp, pixels.data(), 2 * comp);
    return out;
}

// A single flat colour, because JPEG is lossy and a flat area comes back close to its original
// value.
Bytes Jpeg()
{
    Bytes rgb(8 * 8 * 3, 200), out;
    stbi_write_jpg_to_func(StbWrite, &out, 8, 8, 3, rgb.data(), 90);
    return out;
}

Bytes Bmp24()
{
    Bytes rgba = Rgba2x2(255), rgb;
    for (size_t i = 0; i < 4; ++i)
        rgb.insert(rgb.end(), rgba.begin() + i * 4, rgba.begin() + i * 4 + 3);
    Bytes out;
    stbi_write_bmp_to_func(StbWrite, &out, 2, 2, 3, rgb.data());
    return out;
}

// Reads pixel (x, y) of a 4-byte buffer as 0xAARRGGBB.
uint32_t Argb(const DecodedImage& img, uint32_t x, uint32_t y)
{
    // Rows are found through pitch, not width. The bytes lie in the order B, G, R, A, so putting
    // the first one lowest gives 0xAARRGGBB on a machine of either byte order.
    const uint8_t* p = img.pixels.data() + size_t(y) * img.pitch + size_t(x) * 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Word(const DecodedImage& img, uint32_t x, uint32_t y)
{
    const uint8_t* p = img.pixels.data() + size_t(y) * img.pitch + size_t(x) * 2;
    return uint16_t(p[0] | p[1] << 8);
}

// A function that returns a value cannot use ASSERT, so after a failed decode the caller goes on
// with the image as DecodeImage left it.
DecodedImage Decode(const Bytes& b, bool pow2 = false)
{
    DecodedImage img;
    ImageDecodeOptions o;
    o.roundToPowerOfTwo = pow2;
    std::string error;
    EXPECT_TRUE(DecodeImage(b.data(), b.size(), o, img, &error)) << error;
    return img;
}

// Besides returning the message, it requires a refused file to leave no pixels and an unknown
// format in the output.
std::string DecodeError(const Bytes& b, ImageDecodeOptions o = {})
{
    DecodedImage img;
    std::string error;
    EXPECT_FALSE(DecodeImage(b.data(), b.size(), o, img, &error));
    EXPECT_TRUE(img.pixels.empty());
    EXPECT_EQ(img.format, D3DFORMAT(D3DFMT_UNKNOWN));
    return error;
}

// True-colour TGA pixels, 2x2, as B, G, R (and A).
TgaSpec Tga24()
{
    TgaSpec s;
    // Red and green in the first row, blue and white in the second.
    s.data = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
    return s;
}

// The low bits of the descriptor hold the number of alpha bits, so alphaBits 1 gives 0x21.
TgaSpec Tga16(uint8_t alphaBits)
{
    TgaSpec s;
    s.bits = 16;
    s.descriptor = uint8_t(0x20 | alphaBits);
    // Red, green, blue and white as 5-5-5 words. Green and white have the top bit set, so both
    // alpha states occur.
    for (uint16_t v : {0x7C00, 0x83E0, 0x001F, 0xFFFF})
        Put16(s.data, v);
    return s;
}

// The map holds red, then blue, and the pixels 5, 6, 6, 5 spell red, blue / blue, red. With 32-bit
// entries red has alpha 64 and blue 255.
TgaSpec TgaMapped(uint8_t mapBits)
{
    TgaSpec s;
    s.imageType = 1;
    s.colorMapType = 1;
    s.bits = 8;
    s.mapBits = mapBits;
    s.mapFirst = 5; // indices 5 and 6
    s.mapLength = 2;
    if (mapBits == 24)
        s.map = {0, 0, 255, 255, 0, 0};
    else
        s.map = {0, 0, 255, 64, 255, 0, 0, 255};
    s.data = {5, 6, 6, 5};
    return s;
}

// Run-length encodes 2x2 pixels of `bytes` per pixel: one run of the first
// two pixels when they are equal, literals otherwise.
Bytes Rle(const Bytes& raw, size_t bytes)
{
    Bytes out;
    size_t count = raw.size() / bytes;
    // Equal neighbours are paired wherever they occur, even across a row end. The indices 5, 6, 6,
    // 5 become 00 05, 81 06, 00 05, with the run covering the end of row 0 and the start of row 1.
    for (size_t i = 0; i < count;)
    {
        if (i + 1 < count && std::memcmp(&raw[i * bytes], &raw[(i + 1) * bytes], bytes) == 0)
        {
            // The top bit marks a run and the low seven bits hold the count minus one, so 0x81
            // repeats the next pixel twice and 0x00 introduces one literal.
            out.push_back(0x81);
            out.insert(out.end(), raw.begin() + i * bytes, raw.begin() + (i + 1) * bytes);
            i += 2;
        }
        else
        {
            out.push_back(0x00);
            out.insert(out.end(), raw.begin() + i * bytes, raw.begin() + (i + 1) * bytes);
            ++i;
        }
    }
    return out;
}

} // namespace

TEST(ImageDecode, TextureFormatFollowsTheRulePerImageType)
{
    struct Case
    {
        const char* name;
        Bytes file;
        D3DFORMAT format;
        ImageFileFormat kind;
    };
    TgaSpec t32 = Tga24();
    t32.bits = 32;
    // 0x28 combines the top-to-bottom bit 0x20 with a count of 8 alpha bits.
    t32.descriptor = 0x28;
    t32.data = {0, 0, 255, 10, 0, 255, 0, 20, 255, 0, 0, 30, 255, 255, 255, 40};
    TgaSpec t15 = Tga16(0);
    t15.bits = 15;
    TgaSpec grey = Tga24();
    grey.imageType = 3;
    grey.bits = 8;
    grey.data = {0, 80, 160, 255};
    TgaSpec greyAlpha = grey;
    greyAlpha.bits = 16;
    // Pairs of grey and alpha. The descriptor still declares no alpha bits, so the expected alpha
    // format has to follow from the 16-bit pixel size.
    greyAlpha.data = {0, 1, 80, 2, 160, 3, 255, 4};

    const Case cases[] = {
        {"tga16 alpha bit", MakeTga(Tga16(1)), D3DFMT_A1R5G5B5, ImageFileFormat::Tga},
        {"tga16 no alpha", MakeTga(Tga16(0)), D3DFMT_X1R5G5B5, ImageFileFormat::Tga},
        {"tga15", MakeTga(t15), D3DFMT_X1R5G5B5, ImageFileFormat::Tga},
        {"tga24", MakeTga(Tga24()), D3DFMT_X8R8G8B8, ImageFileFormat::Tga},
        {"tga32", MakeTga(t32), D3DFMT_A8R8G8B8, ImageFileFormat::Tga},
        {"tga mapped 24", MakeTga(TgaMapped(24)), D3DFMT_X8R8G8B8, ImageFileFormat::Tga},
        {"tga mapped 32", MakeTga(TgaMapped(32)), D3DFMT_A8R8G8B8, ImageFileFormat::Tga},
        {"tga grey", MakeTga(grey), D3DFMT_X8R8G8B8, ImageFileFormat::Tga},
        {"tga grey alpha", MakeTga(greyAlpha), D3DFMT_A8R8G8B8, ImageFileFormat::Tga},
        {"png rgba", Png(4), D3DFMT_A8R8G8B8, ImageFileFormat::Png},
        {"png rgb", Png(3), D3DFMT_X8R8G8B8, ImageFileFormat::Png},
        {"png grey", Png(1), D3DFMT_X8R8G8B8, ImageFileFormat::Png},
        {"jpeg", Jpeg(), D3DFMT_X8R8G8B8, ImageFileFormat::Jpg},
        {"bmp24", Bmp24(), D3DFMT_X8R8G8B8, ImageFileFormat::Bmp},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DecodedImage img = Decode(c.file);
        EXPECT_EQ(img.format, c.format);
        EXPECT_EQ(img.fileFormat, c.kind);
        // Rows are packed without padding, so the pitch is exactly the width times the pixel size.
        EXPECT_EQ(img.pitch, img.width * ImageFormatBytesPerPixel(c.format));
        EXPECT_EQ(img.pixels.size(), size_t(img.pitch) * img.height);
    }
}

TEST(ImageDecode, PixelValuesOfEachTgaKind)
{
    // 16-bit pixels keep their 5-5-5 words, alpha bit included.
    DecodedImage a = Decode(MakeTga(Tga16(1)));
    EXPECT_EQ(Word(a, 0, 0), 0x7C00);
    EXPECT_EQ(Word(a, 1, 0), 0x83E0);
    EXPECT_EQ(Word(a, 1, 1), 0xFFFF);

    // 24-bit pixels get an opaque X byte.
    DecodedImage b = Decode(MakeTga(Tga24()));
    EXPECT_EQ(Argb(b, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(Argb(b, 1, 0), 0xFF00FF00u);
    EXPECT_EQ(Argb(b, 0, 1), 0xFF0000FFu);

    // Colour-mapped pixels go through the map, whose first entry is index 5.
    DecodedImage c = Decode(MakeTga(TgaMapped(32)));
    // 0x40 is the alpha of 64 stored in the map entry, so alpha comes from the map as well as
    // colour.
    EXPECT_EQ(Argb(c, 0, 0), 0x40FF0000u);
    EXPECT_EQ(Argb(c, 1, 0), 0xFF0000FFu);
    DecodedImage d = Decode(MakeTga(TgaMapped(24)));
    EXPECT_EQ(Argb(d, 0, 0), 0xFFFF0000u);

    // A flat grey JPEG comes back grey and opaque.
    DecodedImage j = Decode(Jpeg());
    EXPECT_EQ(j.imageWidth, 8u);
    const uint32_t grey = Argb(j, 3, 5);
    EXPECT_EQ(grey >> 24, 255u);
    // Each colour channel may be off by up to 3, because JPEG does not keep exact values.
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(double((grey >> shift) & 255), 200.0, 3.0);

    // A PNG keeps its alpha and swaps into B, G, R, A order.
    DecodedImage p = Decode(Png(4));
    // The file stores FF 00 00 80 for this pixel; red ends up in the third byte and the alpha of
    // 128 is kept as 0x80.
    EXPECT_EQ(Argb(p, 0, 0), 0x80FF0000u);
    EXPECT_EQ(Argb(p, 0, 1), 0x800000FFu);
}

TEST(ImageDecode, RunLengthTgaMatchesRawTga)
{
    for (uint8_t bits : {16, 24})
    {
        SCOPED_TRACE(int(bits));
        TgaSpec raw = bits == 16 ? Tga16(1) : Tga24();
        // Make the first two pixels equal so that a repeat packet is used.
        std::memcpy(&raw.data[bits / 8], &raw.data[0], bits / 8);
        // Only the image type and the packed pixels differ from the raw file, so a difference in
        // the result must come from unpacking.
        TgaSpec rle = raw;
        rle.imageType = 10;
        rle.data = Rle(raw.data, bits / 8);
        DecodedImage a = Decode(MakeTga(raw)), b = Decode(MakeTga(rle));
        EXPECT_EQ(a.format, b.format);
        EXPECT_EQ(a.pixels, b.pixels);
    }
    TgaSpec mapped = TgaMapped(24);
    TgaSpec mappedRle = mapped;
    mappedRle.imageType = 9;
    // One byte per pixel: only the indices are packed, while the colour map stays as it is.
    mappedRle.data = Rle(mapped.data, 1);
    EXPECT_EQ(Decode(MakeTga(mapped)).pixels, Decode(MakeTga(mappedRle)).pixels);
}

TEST(ImageDecode, TgaOrientationBitsGiveTopDownLeftToRightBuffers)
{
    TgaSpec top = Tga24();
    // The reference picture. The variants below store the same picture in another order and must
    // decode to identical bytes.
    const Bytes expected = Decode(MakeTga(top)).pixels;

    TgaSpec bottomUp = top;
    // Without the 0x20 bit the bottom row comes first in the file.
    bottomUp.descriptor = 0;
    bottomUp.data = {255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0}; // rows swapped
    EXPECT_EQ(Decode(MakeTga(bottomUp)).pixels, expected);

    TgaSpec mirrored = top;
    // 0x30 is the top-to-bottom bit 0x20 plus 0x10, which stores each row from right to left.
    mirrored.descriptor = 0x30;
    mirrored.data = {0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0}; // columns swapped
    EXPECT_EQ(Decode(MakeTga(mirrored)).pixels, expected);
}

TEST(ImageDecode, PowerOfTwoRoundingKeepsTheRealSize)
{
    TgaSpec s = Tga24();
    s.width = 3;
    s.height = 5;
    s.data.assign(3 * 5 * 3, 0x11);
    DecodedImage img = Decode(MakeTga(s), true);
    EXPECT_EQ(img.width, 4u);
    EXPECT_EQ(img.height, 8u);
    EXPECT_EQ(img.imageWidth, 3u);
    EXPECT_EQ(img.imageHeight, 5u);
    // Pixel (2, 4) is the last real one of the 3x5 image inside the 4x8 buffer, so the picture
    // sits in the top left corner and the padding lies to the right and below.
    EXPECT_EQ(Argb(img, 2, 4), 0xFF111111u);
    EXPECT_EQ(Argb(img, 3, 4), 0u); // padding is zero
    EXPECT_EQ(Argb(img, 0, 5), 0u);

    DecodedImage exact = Decode(MakeTga(s), false);
    EXPECT_EQ(exact.width, 3u);
    EXPECT_EQ(exact.height, 5u);
}

TEST(ImageDecode, HostileTgaHeadersAreRefused)
{
    struct Case
    {
        const char* name;
        Bytes file;
        const char* error;
    };
    TgaSpec truncated = Tga24();
    truncated.data.pop_back();
    TgaSpec huge = Tga24();
    huge.width = huge.height = 65535; // claims 12 GB of pixels in 12 bytes
    // Packed data may be smaller than the image, so size alone looks less telling here. Still, a
    // packet covers at most 128 pixels and takes four bytes, so these 12 bytes could describe 384
    // pixels at the most.
    TgaSpec hugeRle = huge;
    hugeRle.imageType = 10;
    TgaSpec runPastEnd = Tga24();
    runPastEnd.imageType = 10;
    runPastEnd.data = {0x84, 1, 2, 3}; // 5 pixels into a 4-pixel image
    TgaSpec literalPastData = Tga24();
    literalPastData.imageType = 10;
    literalPastData.data = {0x03, 1, 2, 3, 4, 5, 6}; // 4 literals, 2 given
    TgaSpec badIndex = TgaMapped(24);
    badIndex.data = {5, 6, 7, 5}; // 7 lies past the two entries
    TgaSpec belowFirst = TgaMapped(24);
    // Index 4 is below mapFirst (5); subtracting without a check would reach before the map.
    belowFirst.data = {4, 6, 6, 5};
    TgaSpec shortMap = TgaMapped(24);
    // 200 entries of three bytes need 600 bytes, but only six are stored.
    shortMap.mapLength = 200; // the map would run past the file
    TgaSpec noMap = TgaMapped(24);
    noMap.colorMapType = 0;
    TgaSpec badBits = Tga24();
    badBits.bits = 12;
    TgaSpec badMapBits = TgaMapped(24);
    badMapBits.mapBits = 8;
    TgaSpec zero = Tga24();
    zero.width = 0;

    const Case cases[] = {
        {"truncated", MakeTga(truncated), "TGA file is truncated"},
        {"huge raw", MakeTga(huge), "TGA file is truncated"},
        {"huge rle", MakeTga(hugeRle), "TGA file is truncated"},
        {"run past end", MakeTga(runPastEnd), "TGA run-length packet runs past the image"},
        {"literal past data", MakeTga(literalPastData), "TGA run-length data is truncated"},
        {"index past map", MakeTga(badIndex), "TGA colour index outside the colour map"},
        {"index below first", MakeTga(belowFirst), "TGA colour index outside the colour map"},
        {"map past file", MakeTga(shortMap), "TGA file is truncated"},
        {"mapped without map", MakeTga(noMap), "colour-mapped TGA without a colour map"},
        {"pixel size", MakeTga(badBits), "invalid TGA pixel size"},
        {"map entry size", MakeTga(badMapBits), "invalid TGA colour-map entry size"},
        {"no pixels", MakeTga(zero), "TGA image has no pixels"},
        {"header only", Bytes(10, 0), "unknown image file format"},
    };
    // The message is compared as well, so a file refused for some other reason than the intended
    // one fails the test.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeError(c.file), c.error);
    }

    TgaSpec big = Tga24();
    big.width = 300;
    big.height = 1;
    // 900 bytes are exactly 300 pixels of three bytes, so the file is valid and the dimension
    // limit alone can refuse it.
    big.data.assign(900, 0);
    ImageDecodeOptions small;
    small.maxDimension = 256;
    EXPECT_EQ(DecodeError(MakeTga(big), small), "image is too large");
    // No input and no place for a message: the call must fail without writing through the null
    // error pointer.
    DecodedImage none;
    EXPECT_FALSE(DecodeImage(nullptr, 0, {}, none, nullptr));
}

TEST(ImageDecode, EveryTruncationOfEveryKindIsRefusedOrDecodedSafely)
{
    TgaSpec rle = Tga24();
    rle.imageType = 10;
    rle.data = Rle(rle.data, 3);
    const Bytes files[] = {MakeTga(Tga24()), MakeTga(rle), MakeTga(TgaMapped(32)), Png(4), Jpeg(), Bmp24()};
    for (const Bytes& f : files)
    {
        // Runs from the empty prefix up to one byte short of the whole file, which cuts every
        // header, map and data section at each possible point.
        for (size_t n = 0; n < f.size(); ++n)
        {
            // An exact-size copy lets the address checker catch any read past it.
            std::vector<uint8_t> prefix(f.begin(), f.begin() + n);
            DecodedImage img;
            std::string error;
            // Either outcome is accepted, as a cut may only lose bytes the decoder does not need.
            // Success must come with a complete pixel buffer and refusal with a message.
            if (DecodeImage(prefix.data(), prefix.size(), {}, img, &error))
                EXPECT_EQ(img.pixels.size(), size_t(img.pitch) * img.height);
            else
                EXPECT_FALSE(error.empty()) << "size " << n << " of " << f.size();
        }
    }
}

TEST(ImageDecode, PngChunkLengthsAreCheckedBeforeDecoding)
{
    // A 1x1 header, a 1-byte data chunk, then a data chunk that claims a
    // gigabyte the 54-byte file does not hold: refused before the decoder
    // makes room for the claim.
    Bytes png = Png(4);
    // Signature, then the length, type, 13 data bytes and checksum of the header chunk: 33 bytes.
    // The 13-byte data chunk and the 8-byte start of the next one bring the file to 54.
    const size_t ihdrEnd = 8 + 4 + 4 + 13 + 4;
    Bytes hostile(png.begin(), png.begin() + ihdrEnd);
    for (uint8_t b : Bytes{0, 0, 0, 1, 'I', 'D', 'A', 'T', 0x78, 0, 0, 0, 0})
        hostile.push_back(b);
    for (uint8_t b : Bytes{0x40, 0, 0, 0, 'I', 'D', 'A', 'T'})
        hostile.push_back(b);
    ASSERT_EQ(hostile.size(), 54u);
    // Width is at offsets 16 to 19 and height at 20 to 23, highest byte first, so setting the last
    // byte of each to 1 turns 2x2 into 1x1.
    hostile[16] = hostile[20] = 0;
    hostile[19] = hostile[23] = 1; // 1x1
    EXPECT_EQ(DecodeError(hostile), "corrupt PNG file: a chunk runs past the end of the file");
    // The same with a length past 2^31 (not a PNG length at all).
    hostile[46] = 0x80;
    EXPECT_EQ(DecodeError(hostile), "corrupt PNG file: a chunk runs past the end of the file");
    // Bytes after the end chunk do not matter.
    Bytes tail = png;
    // Read as another chunk, these bytes would claim a length of 0x01020304, far past the end, so
    // the chunk check has to stop at the end chunk.
    tail.insert(tail.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    DecodedImage img;
    EXPECT_TRUE(DecodeImage(tail.data(), tail.size(), {}, img, nullptr));
}

TEST(ImageDecode, DamagedJpegHuffmanTablesStayInBounds)
{
    // A Huffman table claiming more than 256 symbols, and one reaching past
    // its segment: refused, or decoded, but never read or written out of bounds.
    Bytes jpeg = Jpeg();
    // Zero means not found, which is unambiguous because the search starts after the two-byte
    // start marker.
    size_t dht = 0;
    for (size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4)
        {
            dht = i;
            break;
        }
    ASSERT_NE(dht, 0u);
    Bytes overrun = jpeg;
    // After the marker, the two length bytes and the table id come 16 counts, one per code length,
    // so dht + 5 is the first count. 255 and 2 in the last two already add up to 257 symbols.
    overrun[dht + 5 + 15] = 255; // 16-bit codes of the first table
    overrun[dht + 5 + 14] = 2;
    Bytes pastSegment = jpeg;
    // This is the low byte of the segment length. Adding 2 makes the segment claim the first two
    // bytes of whatever follows it.
    pastSegment[dht + 3] = uint8_t(jpeg[dht + 3] + 2);
    for (const Bytes& file : {overrun, pastSegment})
    {
        DecodedImage img;
        std::string error;
        if (DecodeImage(file.data(), file.size(), {}, img, &error))
            EXPECT_EQ(img.pixels.size(), size_t(img.pitch) * img.height);
        else
            EXPECT_FALSE(error.empty());
    }
}

TEST(ImageDecode, BareDibIsDecodedLikeItsBmp)
{
    Bytes bmp = Bmp24();
    // A BMP file is a 14-byte file header followed by the DIB, so cutting those bytes off leaves a
    // bare DIB with the same pixels.
    Bytes dib(bmp.begin() + 14, bmp.end());
    EXPECT_EQ(DetectImageFileFormat(dib.data(), dib.size()), ImageFileFormat::Dib);
    DecodedImage a = Decode(bmp), b = Decode(dib);
    EXPECT_EQ(b.fileFormat, ImageFileFormat::Dib);
    EXPECT_EQ(a.pixels, b.pixels);
}

TEST(ImageBmp, EncodedBmpDecodesToTheSamePixels)
{
    // A8R8G8B8 is written as 32-bit with alpha, X8R8G8B8 as 24-bit.
    const uint32_t argb[6] = {0x80FF0000, 0xFF00FF00, 0x000000FF, 0x12345678, 0xFFFFFFFF, 0x7F010203};
    Bytes out;
    // Three pixels of four bytes give the pitch of 12, the smallest that fits this width.
    ASSERT_TRUE(EncodeBmp(3, 2, D3DFMT_A8R8G8B8, argb, 12, out));
    // Offset 28 is the bit count: 14 bytes of file header plus 14 into the info header.
    EXPECT_EQ(out[28], 32);
    DecodedImage img = Decode(out);
    EXPECT_EQ(img.format, D3DFORMAT(D3DFMT_A8R8G8B8));
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(Argb(img, i % 3, i / 3), argb[i]) << i;

    ASSERT_TRUE(EncodeBmp(3, 2, D3DFMT_X8R8G8B8, argb, 12, out));
    EXPECT_EQ(out[28], 24);
    // Three pixels of three bytes are 9, padded to 12, so two rows and the 54 header bytes make
    // 78.
    EXPECT_EQ(out.size(), 54u + 2 * 12); // rows padded to 4 bytes
    img = Decode(out);
    EXPECT_EQ(img.format, D3DFORMAT(D3DFMT_X8R8G8B8));
    // The source alpha here was 0x80. A 24-bit file has no room for it, so the pixel comes back
    // opaque.
    EXPECT_EQ(Argb(img, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(Argb(img, 2, 1), 0xFF010203u);

    // A1R5G5B5: the alpha bit becomes 0 or 255.
    const uint16_t words[2] = {0xFC00, 0x001F};
    ASSERT_TRUE(EncodeBmp(2, 1, D3DFMT_A1R5G5B5, words, 4, out));
    img = Decode(out);
    // 0xFC00 is the alpha bit plus red at 31, which widens to 255. 0x001F has the alpha bit clear,
    // so blue comes back with alpha 0.
    EXPECT_EQ(Argb(img, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(Argb(img, 1, 0), 0x000000FFu);

    // A row needs 3 * 4 = 12 bytes, so a pitch of 8 would make the rows overlap. The next two
    // calls are refused for the pixel format and for a width of zero.
    EXPECT_FALSE(EncodeBmp(3, 2, D3DFMT_A8R8G8B8, argb, 8, out)); // pitch too small
    EXPECT_FALSE(EncodeBmp(3, 2, D3DFMT_R3G3B2, argb, 12, out));
    EXPECT_FALSE(EncodeBmp(0, 2, D3DFMT_A8R8G8B8, argb, 12, out));
}

TEST(ImageBmp, SaveBmpFileWritesTheEncodedBytes)
{
    const testkit::TempFolder dir("tm_image_");
    std::string path = dir / "shot.bmp";
    const uint32_t px[1] = {0xFF102030};
    ASSERT_TRUE(SaveBmpFile(path.c_str(), 1, 1, D3DFMT_X8R8G8B8, px, 4));
    // Encoding the same pixel separately gives the reference, so this test checks the writing to
    // disk and leaves the format to the test above.
    Bytes expected;
    ASSERT_TRUE(EncodeBmp(1, 1, D3DFMT_X8R8G8B8, px, 4, expected));
    EXPECT_EQ(testkit::ReadFileBytes(path), expected);
    // The folder named in the path does not exist, so the file cannot be opened and the failure
    // has to be reported.
    EXPECT_FALSE(SaveBmpFile((dir / "missing/x.bmp").c_str(), 1, 1, D3DFMT_X8R8G8B8, px, 4));
}
