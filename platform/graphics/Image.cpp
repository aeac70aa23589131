/*
 * Turns image files held in memory (TGA, BMP, bare DIB, PNG, JPEG) into pixel buffers in Direct3D
 * formats, top row first, and turns such buffers back into BMP files. DecodeImage clears the
 * result, picks a decoder from the leading bytes and clears the result again if that decoder
 * fails. The decoders check the sizes a file claims against the data and the caller's limits, then
 * call PrepareOutput, which sets the geometry and allocates zeroed pixels, and fill in the rows.
 * Failures travel as a false return with a message put into the optional error string by Fail. In
 * the other direction SaveBmpFile writes the bytes that EncodeBmp builds through ToBgra.
 */
#include "platform/graphics/Image.h"

#include "platform/files/Files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

// stb_image decodes PNG and BMP. Its functions stay private to this
// file so that no other user of the library clashes with them.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// A cap built into stb itself, which applies besides the caller's options.maxDimension.
#define STBI_MAX_DIMENSIONS 16384
// The decoder may copy zero bytes from or to a null pointer (an empty PNG
// data chunk before any data); such calls are made harmless here.
namespace
{
// Returns the destination even for zero bytes, as memcpy does, so that calls using the result
// still work.
void* CopyBytes(void* to, const void* from, size_t n) { return n != 0 ? std::memcpy(to, from, n) : to; }
void* FillBytes(void* to, int value, size_t n) { return n != 0 ? std::memset(to, value, n) : to; }
} // namespace
#include <cstdlib>
#include <cstring>
// The standard headers are included before these macros on purpose: their include guards keep stb
// from reading them again, so the macros rename stb's calls and not the library's own
// declarations.
#define memcpy CopyBytes
#define memset FillBytes
#if __has_include(<stb/stb_image.h>)
#include <stb/stb_image.h>
#else
#include <stb_image.h>
#endif
#undef memcpy
#undef memset

namespace
{

// Put together byte by byte, so neither the alignment of p nor the byte order of the machine
// matters. The caller guarantees two readable bytes.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
// Appends the low byte first, the order BMP fields use; bits above the sixteenth are dropped.
void Put16(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

// The result is false in every case, so a caller can report and leave in one return statement. The
// message must not be null, because it is assigned to a std::string; error itself may be null.
bool Fail(std::string* error, const char* message)
{
    if (error != nullptr)
        *error = message;
    return false;
}

// Gives the smallest power of two not below v: 300 gives 512, 256 stays 256 and 0 gives 1. v must
// not exceed 0x80000000, since p would then shift to 0 and the loop would not end.
uint32_t NextPowerOfTwo(uint32_t v)
{
    uint32_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// Repeats the top bits in the low ones so that the full range is reached: 31 becomes 255 and 16
// becomes 132, where a plain shift would stop at 248. v must be in 0..31.
uint8_t Expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

// Sizes the output buffer for an image of the given size and format.
bool PrepareOutput(uint32_t w, uint32_t h, D3DFORMAT format, ImageFileFormat kind, const ImageDecodeOptions& options,
                   DecodedImage& out, std::string* error)
{
    if (w == 0 || h == 0)
        return Fail(error, "image has no pixels");
    // The limit applies to the image's own sides, before rounding; the byte limit below applies to
    // the rounded buffer.
    if (w > options.maxDimension || h > options.maxDimension)
        return Fail(error, "image is too large");
    uint32_t bw = options.roundToPowerOfTwo ? NextPowerOfTwo(w) : w;
    uint32_t bh = options.roundToPowerOfTwo ? NextPowerOfTwo(h) : h;
    uint64_t bpp = ImageFormatBytesPerPixel(format);
    // Computed in 64 bits so that large sides cannot wrap before the comparison. A 300 x 200 image
    // at 4 bytes per pixel, rounded to 512 x 256, takes 524288 bytes.
    uint64_t bytes = uint64_t(bw) * bh * bpp;
    if (bytes > options.maxBytes)
        return Fail(error, "image is too large");
    // width, height and pitch describe the buffer, imageWidth and imageHeight the picture in its
    // top left corner. The decoders fill only the picture, so the columns to its right and the
    // rows below it keep the zeros assigned here.
    out.width = bw;
    out.height = bh;
    out.imageWidth = w;
    out.imageHeight = h;
    out.format = format;
    out.pitch = static_cast<uint32_t>(bw * bpp);
    out.fileFormat = kind;
    out.pixels.assign(static_cast<size_t>(bytes), 0);
    return true;
}

// ---- TGA ----------------------------------------------------------------------

struct TgaHeader
{
    // Values picked out of the file one by one, not a struct laid over its bytes: the 16-bit
    // fields start at odd offsets such as 3 and 5. The image origin in bytes 8 to 11 is not kept.
    uint8_t idLength, colorMapType, imageType;
    uint16_t colorMapFirst, colorMapLength;
    uint8_t colorMapBits;
    uint16_t width, height;
    uint8_t bitsPerPixel, descriptor;
};

constexpr size_t kTgaHeaderSize = 18;

// Reads and checks the header; the colour map and image data must at least
// begin inside the file. The message names the first inconsistency.
bool ParseTgaHeader(const uint8_t* d, size_t size, TgaHeader& h, const char** why)
{
    *why = "TGA file is truncated";
    // why is set ahead of each check, so whichever check returns false leaves its own message
    // behind.
    if (size < kTgaHeaderSize)
        return false;
    h.idLength = d[0];
    h.colorMapType = d[1];
    h.imageType = d[2];
    h.colorMapFirst = Le16(d + 3);
    h.colorMapLength = Le16(d + 5);
    h.colorMapBits = d[7];
    h.width = Le16(d + 12);
    h.height = Le16(d + 14);
    h.bitsPerPixel = d[16];
    h.descriptor = d[17];

    // Bit 3 of the image type marks run-length data, so masking it off leaves the kind: types 2
    // and 10 both give 2 (true colour), 1 and 9 colour-mapped, 3 and 11 greyscale.
    const uint8_t base = h.imageType & 7;
    *why = "unsupported TGA image type";
    if (!(h.imageType == 1 || h.imageType == 2 || h.imageType == 3 || h.imageType == 9 || h.imageType == 10 ||
          h.imageType == 11))
        return false;
    *why = "invalid TGA colour-map type";
    if (h.colorMapType > 1)
        return false;
    *why = "TGA image has no pixels";
    if (h.width == 0 || h.height == 0)
        return false;
    // A map may also be present in a true-colour or greyscale file. Its entry size is checked
    // there too, because DecodeTga has to step over the map to find the pixels.
    if (h.colorMapType == 1)
    {
        *why = "invalid TGA colour-map entry size";
        if (h.colorMapBits != 15 && h.colorMapBits != 16 && h.colorMapBits != 24 && h.colorMapBits != 32)
            return false;
    }
    if (base == 1)
    {
        *why = "colour-mapped TGA without a colour map";
        if (h.colorMapType != 1 || h.colorMapLength == 0)
            return false;
        *why = "invalid TGA colour index size";
        if (h.bitsPerPixel != 8 && h.bitsPerPixel != 16)
            return false;
    }
    else if (base == 2)
    {
        *why = "invalid TGA pixel size";
        if (h.bitsPerPixel != 15 && h.bitsPerPixel != 16 && h.bitsPerPixel != 24 && h.bitsPerPixel != 32)
            return false;
    }
    else
    {
        *why = "invalid TGA greyscale pixel size";
        if (h.bitsPerPixel != 8 && h.bitsPerPixel != 16)
            return false;
    }
    // Entry bits are rounded up to whole bytes, so a 15-bit entry takes 2. DecodeTga works out the
    // same size when it skips the map.
    size_t mapBytes = h.colorMapType == 1 ? size_t(h.colorMapLength) * ((h.colorMapBits + 7) / 8) : 0;
    *why = "TGA file is truncated";
    // DecodeTga relies on this check: it keeps the start of the pixel data at or before the end of
    // the file, so its subtraction size - pos cannot wrap.
    if (kTgaHeaderSize + h.idLength + mapBytes > size)
        return false;
    return true;
}

// A colour-map entry as B, G, R, A.
void TgaMapEntry(const uint8_t* p, uint8_t bits, uint8_t bgra[4])
{
    // bits is one of the sizes ParseTgaHeader accepts, which leaves 32 for the default case. The
    // top bit of a 16-bit entry is ignored and the colour comes out opaque.
    switch (bits)
    {
    case 15:
    case 16: {
        uint32_t v = Le16(p);
        bgra[0] = Expand5(v & 31);
        bgra[1] = Expand5((v >> 5) & 31);
        bgra[2] = Expand5((v >> 10) & 31);
        bgra[3] = 255;
        break;
    }
    case 24:
        bgra[0] = p[0];
        bgra[1] = p[1];
        bgra[2] = p[2];
        bgra[3] = 255;
        break;
    default:
        std::memcpy(bgra, p, 4);
        break;
    }
}

bool DecodeTga(const uint8_t* d, size_t size, const ImageDecodeOptions& options, DecodedImage& out,
               std::string* error)
{
    TgaHeader h;
    const char* why = nullptr;
    if (!ParseTgaHeader(d, size, h, &why))
        return Fail(error, why);

    const uint8_t base = h.imageType & 7;
    const bool rle = (h.imageType & 8) != 0;
    const uint32_t w = h.width, ht = h.height;
    const uint32_t pixelBytes = (h.bitsPerPixel + 7) / 8;
    // The low four descriptor bits count the alpha bits per pixel. They matter below only for
    // telling 16-bit pixels with an alpha bit from those without.
    const uint32_t alphaBits = h.descriptor & 15;

    // The format rule (see the header).
    D3DFORMAT format = D3DFMT_X8R8G8B8;
    // 15- and 16-bit true colour keeps its two-byte form instead of being widened; the other kinds
    // of image become four bytes per pixel.
    if (base == 2 && (h.bitsPerPixel == 15 || h.bitsPerPixel == 16))
        format = (h.bitsPerPixel == 16 && alphaBits >= 1) ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
    else if ((base == 2 && h.bitsPerPixel == 32) || (base == 1 && h.colorMapBits == 32) ||
             (base == 3 && h.bitsPerPixel == 16))
        format = D3DFMT_A8R8G8B8;

    // The pixel data follows the header, the optional id text and the optional colour map, in that
    // order.
    size_t pos = kTgaHeaderSize + h.idLength;
    const uint8_t* map = nullptr;
    const uint32_t mapEntryBytes = (h.colorMapBits + 7) / 8;
    if (h.colorMapType == 1)
    {
        map = d + pos;
        pos += size_t(h.colorMapLength) * mapEntryBytes;
    }

    // Refuse data too short for the image before allocating for it: raw data
    // needs every pixel, RLE data at least one packet per 128 pixels.
    const uint64_t pixelCount = uint64_t(w) * ht;
    const uint64_t available = size - pos;
    // The smallest run-length packet is one count byte and one pixel. 300 pixels of 3 bytes need
    // at least 3 packets of 4 bytes, so fewer than 12 bytes cannot hold the image.
    const uint64_t needed = rle ? ((pixelCount + 127) / 128) * (1 + pixelBytes) : pixelCount * pixelBytes;
    if (needed > available)
        return Fail(error, "TGA file is truncated");

    if (!PrepareOutput(w, ht, format, ImageFileFormat::Tga, options, out, error))
        return false;

    const bool topDown = (h.descriptor & 0x20) != 0;
    const bool rightToLeft = (h.descriptor & 0x10) != 0;
    const uint32_t outBpp = ImageFormatBytesPerPixel(format);

    // Converts one file pixel and stores it at its place in the buffer.
    auto store = [&](uint64_t index, const uint8_t* px) -> bool {
        // index counts pixels in file order. With w = 4 and ht = 3, index 1 of a bottom-up file is
        // row 0, column 1 and lands at y = 2, x = 1. ht is the picture's height and not the
        // buffer's, so the picture stays at the top of a rounded buffer.
        uint32_t fileRow = static_cast<uint32_t>(index / w);
        uint32_t fileCol = static_cast<uint32_t>(index % w);
        uint32_t y = topDown ? fileRow : ht - 1 - fileRow;
        uint32_t x = rightToLeft ? w - 1 - fileCol : fileCol;
        uint8_t* o = out.pixels.data() + size_t(y) * out.pitch + size_t(x) * outBpp;
        // Two output bytes occur only for 15- and 16-bit true colour, whose file layout already
        // matches the Direct3D format.
        if (outBpp == 2)
        {
            o[0] = px[0];
            o[1] = px[1];
            return true;
        }
        switch (base)
        {
        case 1: {
            uint32_t idx = pixelBytes == 1 ? px[0] : Le16(px);
            // The first test must precede the subtraction, which is unsigned. With a first index
            // of 16 and a length of 4, indices 16 to 19 are accepted and 17 reads entry 1.
            if (idx < h.colorMapFirst || idx - h.colorMapFirst >= h.colorMapLength)
                return false;
            TgaMapEntry(map + size_t(idx - h.colorMapFirst) * mapEntryBytes, h.colorMapBits, o);
            return true;
        }
        case 2:
            o[0] = px[0];
            o[1] = px[1];
            o[2] = px[2];
            o[3] = pixelBytes == 4 ? px[3] : 255;
            return true;
        default:
            // Greyscale repeats one value in blue, green and red; the second byte of a 16-bit
            // pixel is its alpha.
            o[0] = o[1] = o[2] = px[0];
            o[3] = pixelBytes == 2 ? px[1] : 255;
            return true;
        }
    };

    const char* badIndex = "TGA colour index outside the colour map";
    if (!rle)
    {
        const uint8_t* p = d + pos;
        for (uint64_t i = 0; i < pixelCount; ++i, p += pixelBytes)
            if (!store(i, p))
            {
                // Pixels before the bad index are already stored, so the whole result is dropped
                // rather than handed back half filled.
                out = DecodedImage();
                return Fail(error, badIndex);
            }
        return true;
    }

    // i counts pixels stored and pos the next unread byte. Packets may run across row ends,
    // because store derives the row from the index alone.
    uint64_t i = 0;
    while (i < pixelCount)
    {
        if (pos >= size)
        {
            out = DecodedImage();
            return Fail(error, "TGA run-length data is truncated");
        }
        uint8_t packet = d[pos++];
        // The low seven bits hold the count less one, the top bit the kind: 0x83 repeats one pixel
        // 4 times, 0x02 is followed by 3 separate pixels.
        uint32_t count = (packet & 0x7F) + 1u;
        // Compared with the pixels still to come, which keeps store inside the buffer allocated
        // for the image.
        if (count > pixelCount - i)
        {
            out = DecodedImage();
            return Fail(error, "TGA run-length packet runs past the image");
        }
        bool repeat = (packet & 0x80) != 0;
        size_t dataBytes = repeat ? pixelBytes : size_t(count) * pixelBytes;
        // Checked for the packet as a whole before any of its pixels is read; pos never passes
        // size, so the subtraction cannot wrap.
        if (dataBytes > size - pos)
        {
            out = DecodedImage();
            return Fail(error, "TGA run-length data is truncated");
        }
        for (uint32_t k = 0; k < count; ++k, ++i)
            if (!store(i, d + pos + (repeat ? 0 : size_t(k) * pixelBytes)))
            {
                out = DecodedImage();
                return Fail(error, badIndex);
            }
        pos += dataBytes;
    }
    return true;
}

// ---- BMP, DIB, PNG, JPEG through stb_image ------------------------------------

bool IsDibHeader(const uint8_t* d, size_t size)
{
    // A bare DIB has no signature. It is recognised by a known header size together with one plane
    // and a usual bit count, all within the first 40 bytes.
    if (size < 40)
        return false;
    uint32_t headerSize = Le32(d);
    if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 && headerSize != 124)
        return false;
    uint16_t planes = Le16(d + 12), bits = Le16(d + 14);
    return planes == 1 && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

// A bare DIB gets the 14-byte file header it lacks, with the pixel offset
// computed from its header, colour table and bit masks.
bool WrapDib(const uint8_t* d, size_t size, std::vector<uint8_t>& file)
{
    uint32_t headerSize = Le32(d);
    uint32_t bits = Le16(d + 14);
    uint32_t compression = Le32(d + 16);
    uint32_t colorsUsed = Le32(d + 32);
    uint64_t offset = 14 + uint64_t(headerSize);
    // With a 40-byte header, compression 3 (bit fields) puts three 4-byte colour masks after the
    // header; the longer headers contain their masks.
    if (headerSize == 40 && compression == 3)
        offset += 12;
    // A colour count of 0 means the full table. An 8-bit DIB with a 40-byte header and count 0 has
    // its pixels at 14 + 40 + 1024 = 1078. Larger counts are cut to what the bit depth can
    // address.
    if (bits <= 8)
        offset += 4ull * (colorsUsed != 0 ? std::min<uint64_t>(colorsUsed, 1u << bits) : (1u << bits));
    // Refuses a header or colour table reaching past the data, and a total that would not fit the
    // 32-bit size field.
    if (offset > 14 + uint64_t(size) || size + 14 > std::numeric_limits<uint32_t>::max())
        return false;
    file.reserve(size + 14);
    file.push_back('B');
    file.push_back('M');
    Put32(file, static_cast<uint32_t>(size + 14));
    Put32(file, 0);
    Put32(file, static_cast<uint32_t>(offset));
    file.insert(file.end(), d, d + size);
    return true;
}

// JPEG goes through the codec library's JPEG decoder, which copes with every
// kind of damaged file; the result is converted to B, G, R, X.
bool DecodeJpeg(const uint8_t* d, size_t size, const ImageDecodeOptions& options, DecodedImage& out,
                std::string* error)
{
    // The packet size is an int, and room for the padding added below has to remain as well.
    if (size > size_t(std::numeric_limits<int>::max()) - AV_INPUT_BUFFER_PADDING_SIZE)
        return Fail(error, "image file is too large");
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (codec == nullptr)
        return Fail(error, "no JPEG decoder");
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // The codec library requires zeroed padding after the input, since its bit readers may read
    // ahead of the end. The packet merely points at this vector, so the vector must live until
    // decoding is done.
    std::vector<uint8_t> padded(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.data(), d, size);
    const char* problem = nullptr;
    if (context == nullptr || packet == nullptr || frame == nullptr)
    {
        problem = "out of memory";
    }
    else
    {
        // Lets the decoder refuse an oversized picture before allocating its frame. This bounds
        // only the area, at 4 output bytes per pixel; PrepareOutput still checks each side.
        const uint64_t limit = std::min<uint64_t>(uint64_t(options.maxDimension) * options.maxDimension,
                                                  options.maxBytes / 4);
        context->max_pixels = static_cast<int64_t>(limit);
        context->thread_count = 1;
        packet->data = padded.data();
        packet->size = static_cast<int>(size);
        // The null packet says that no more input follows, so the decoder hands out the single
        // frame at once instead of waiting for more data.
        if (avcodec_open2(context, codec, nullptr) < 0)
            problem = "no JPEG decoder";
        else if (avcodec_send_packet(context, packet) < 0 || avcodec_send_packet(context, nullptr) < 0 ||
                 avcodec_receive_frame(context, frame) < 0)
            problem = "corrupt JPEG file";
        else if (frame->width <= 0 || frame->height <= 0)
            problem = "image has no pixels";
    }
    bool ok = false;
    if (problem == nullptr &&
        PrepareOutput(uint32_t(frame->width), uint32_t(frame->height), D3DFMT_X8R8G8B8, ImageFileFormat::Jpg,
                      options, out, error))
    {
        // JPEG's full-range YUV formats: the plain format with the full range set.
        AVPixelFormat source = static_cast<AVPixelFormat>(frame->format);
        // Limited-range video keeps luma in 16..235, full range uses 0..255. Reading one as the
        // other would shift contrast and black level, so the range is tracked apart from the plane
        // layout.
        bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
        switch (source)
        {
        case AV_PIX_FMT_YUVJ420P: source = AV_PIX_FMT_YUV420P; fullRange = true; break;
        case AV_PIX_FMT_YUVJ422P: source = AV_PIX_FMT_YUV422P; fullRange = true; break;
        case AV_PIX_FMT_YUVJ444P: source = AV_PIX_FMT_YUV444P; fullRange = true; break;
        case AV_PIX_FMT_YUVJ440P: source = AV_PIX_FMT_YUV440P; fullRange = true; break;
        case AV_PIX_FMT_YUVJ411P: source = AV_PIX_FMT_YUV411P; fullRange = true; break;
        default: break;
        }
        // Source and target sizes are equal, so this converts colour without resizing. BGRA in
        // memory is the byte order of D3DFMT_X8R8G8B8.
        SwsContext* scaler = sws_getContext(frame->width, frame->height, source, frame->width, frame->height,
                                            AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        if (scaler != nullptr && fullRange)
        {
            const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
            // Marks both sides as full range and leaves brightness at 0; 1 << 16 is 1.0 in 16.16
            // fixed point for contrast and saturation.
            sws_setColorspaceDetails(scaler, coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
        }
        if (scaler == nullptr)
        {
            problem = "unsupported JPEG colour format";
        }
        else
        {
            // The converter may write past the end of each row and of the
            // last one (its vector code works in whole blocks), so it writes
            // into a padded scratch buffer and the rows are copied from there.
            const size_t rowBytes = size_t(out.imageWidth) * 4;
            // A row 100 pixels wide has 400 bytes, rounded up to 448 and given 64 more, so 512.
            // Two spare rows follow the last one.
            const size_t scratchPitch = ((rowBytes + 63) & ~size_t(63)) + 64;
            std::vector<uint8_t> scratch(scratchPitch * (size_t(out.imageHeight) + 2));
            uint8_t* planes[4] = {scratch.data(), nullptr, nullptr, nullptr};
            int pitches[4] = {static_cast<int>(scratchPitch), 0, 0, 0};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches);
            sws_freeContext(scaler);
            for (uint32_t y = 0; y < out.imageHeight; ++y)
            {
                uint8_t* row = out.pixels.data() + size_t(y) * out.pitch;
                // Copies just the picture's own bytes, so the padding of a rounded buffer stays
                // zero; the fourth byte is then set to 255.
                std::memcpy(row, scratch.data() + size_t(y) * scratchPitch, rowBytes);
                for (uint32_t x = 0; x < out.imageWidth; ++x)
                    row[x * 4 + 3] = 255;
            }
            ok = true;
        }
    }
    // Reached on success and on failure alike; these calls accept pointers that are still null
    // after a failed allocation. The packet does not own its data, which the vector frees.
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    // When problem is null and ok is false, PrepareOutput refused the size and has already written
    // the message.
    if (problem != nullptr)
        return Fail(error, problem);
    return ok;
}

// stb's message for its last failure; some of its paths fail without one.
const char* StbReason()
{
    // Never returns null, which Fail needs for its message.
    const char* reason = stbi_failure_reason();
    return (reason != nullptr && *reason != 0) ? reason : "corrupt image file";
}

// Whether every chunk of a PNG file lies inside the file (up to its end
// chunk). stb trusts a chunk's length and grows its buffer for it before it
// notices that the bytes are missing.
bool PngChunksFit(const uint8_t* d, size_t size)
{
    size_t at = 8; // past the signature
    // at never passes size, because each step forward was checked against the bytes left. size
    // must be at least 8, which the signature match in DetectImageFileFormat ensures.
    while (size - at >= 8) {
        // PNG lengths are big-endian, unlike the fields read with Le32.
        const uint32_t length = uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
        // A chunk: its length and type, its data and a 4-byte check value.
        if (length > 0x7FFFFFFFu || uint64_t(length) + 12 > size - at)
            return false;
        if (std::memcmp(d + at + 4, "IEND", 4) == 0)
            return true;
        at += size_t(length) + 12;
    }
    // Fewer than 8 bytes remain and no end chunk was seen. No chunk overran the file, so the
    // verdict is left to stb.
    return true;
}

bool DecodeWithStb(const uint8_t* d, size_t size, ImageFileFormat kind, const ImageDecodeOptions& options,
                   DecodedImage& out, std::string* error)
{
    if (size > size_t(std::numeric_limits<int>::max()))
        return Fail(error, "image file is too large");
    if (kind == ImageFileFormat::Png && !PngChunksFit(d, size))
        return Fail(error, "corrupt PNG file: a chunk runs past the end of the file");
    // stb keeps its last message in a global. Without this reset, a failure that sets no message
    // would be reported with the text of an earlier image.
    stbi__g_failure_reason = nullptr;
    int w = 0, h = 0, comp = 0;
    const int len = static_cast<int>(size);
    // Reads only as much as it takes to learn the dimensions, so the limits can be applied before
    // the pixels are decoded.
    if (!stbi_info_from_memory(d, len, &w, &h, &comp))
        return Fail(error, StbReason());
    // Check the size before stb allocates for it.
    if (w <= 0 || h <= 0)
        return Fail(error, "image has no pixels");
    if (uint32_t(w) > options.maxDimension || uint32_t(h) > options.maxDimension ||
        uint64_t(w) * uint64_t(h) * 4 > options.maxBytes)
        return Fail(error, "image is too large");

    // Asks for four channels whatever the file has; comp still receives the file's own channel
    // count, which the alpha test below uses.
    stbi_uc* rgba = stbi_load_from_memory(d, len, &w, &h, &comp, 4);
    if (rgba == nullptr)
        return Fail(error, StbReason());

    const size_t count = size_t(w) * size_t(h);
    bool alpha = comp == 2 || comp == 4;
    if (!alpha)
    {
        // A transparency chunk gives alpha to an image without an alpha channel.
        for (size_t i = 0; i < count && !alpha; ++i)
            alpha = rgba[i * 4 + 3] != 255;
    }
    D3DFORMAT format = alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    // Checks the size again because rounding to powers of two can push the buffer over maxBytes.
    // The decoded pixels belong to stb and must be freed on this path too.
    if (!PrepareOutput(uint32_t(w), uint32_t(h), format, kind, options, out, error))
    {
        stbi_image_free(rgba);
        return false;
    }
    for (int y = 0; y < h; ++y)
    {
        const stbi_uc* s = rgba + size_t(y) * size_t(w) * 4;
        uint8_t* o = out.pixels.data() + size_t(y) * out.pitch;
        for (int x = 0; x < w; ++x, s += 4, o += 4)
        {
            // stb delivers R, G, B, A; the Direct3D formats want B, G, R, A in memory, so red and
            // blue change places.
            o[0] = s[2];
            o[1] = s[1];
            o[2] = s[0];
            o[3] = alpha ? s[3] : 255;
        }
    }
    stbi_image_free(rgba);
    return true;
}

// ---- BMP writing ---------------------------------------------------------------

// One pixel of a format as B, G, R, A.
void ToBgra(D3DFORMAT format, const uint8_t* p, uint8_t bgra[4])
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
        std::memcpy(bgra, p, 4);
        return;
    case D3DFMT_X8R8G8B8:
        bgra[0] = p[0];
        bgra[1] = p[1];
        bgra[2] = p[2];
        bgra[3] = 255;
        return;
    case D3DFMT_R5G6B5: {
        uint32_t v = Le16(p);
        uint32_t g = (v >> 5) & 63;
        bgra[0] = Expand5(v & 31);
        // Green has six bits here: 63 becomes 255 and 32 becomes 130, the same bit repetition as
        // in Expand5.
        bgra[1] = static_cast<uint8_t>((g << 2) | (g >> 4));
        bgra[2] = Expand5(v >> 11);
        bgra[3] = 255;
        return;
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
        uint32_t v = Le16(p);
        bgra[0] = Expand5(v & 31);
        bgra[1] = Expand5((v >> 5) & 31);
        bgra[2] = Expand5((v >> 10) & 31);
        // The single alpha bit becomes 0 or 255. In the X format that bit carries no meaning, so
        // the pixel is opaque.
        bgra[3] = (format == D3DFMT_X1R5G5B5 || (v & 0x8000)) ? 255 : 0;
        return;
    }
    case D3DFMT_A4R4G4B4: {
        uint32_t v = Le16(p);
        // Multiplying by 17 repeats the four bits in both halves of the byte: 15 gives 255 and 8
        // gives 136.
        bgra[0] = static_cast<uint8_t>((v & 15) * 17);
        bgra[1] = static_cast<uint8_t>(((v >> 4) & 15) * 17);
        bgra[2] = static_cast<uint8_t>(((v >> 8) & 15) * 17);
        bgra[3] = static_cast<uint8_t>(((v >> 12) & 15) * 17);
        return;
    }
    default:
        // EncodeBmp turns away formats without a known pixel size before it gets here, so a format
        // added to ImageFormatBytesPerPixel needs a case in this switch as well.
        std::memset(bgra, 0, 4);
        return;
    }
}

} // namespace

// 0 marks a format this code cannot handle; EncodeBmp uses that as its test for support.
uint32_t ImageFormatBytesPerPixel(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
        return 2;
    default:
        return 0;
    }
}

// Goes from firm signatures to mere plausibility: BMP, PNG and JPEG by their magic bytes, then a
// DIB by its header fields, and last a TGA, which is accepted when its whole header is consistent.
// Null data or fewer than 2 bytes give Unknown.
ImageFileFormat DetectImageFileFormat(const void* data, size_t size)
{
    const uint8_t* d = static_cast<const uint8_t*>(data);
    if (d == nullptr || size < 2)
        return ImageFileFormat::Unknown;
    if (d[0] == 'B' && d[1] == 'M')
        return ImageFileFormat::Bmp;
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 8 && std::memcmp(d, kPng, 8) == 0)
        return ImageFileFormat::Png;
    if (size >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF)
        return ImageFileFormat::Jpg;
    if (IsDibHeader(d, size))
        return ImageFileFormat::Dib;
    TgaHeader h;
    const char* why = nullptr;
    if (ParseTgaHeader(d, size, h, &why))
        return ImageFileFormat::Tga;
    return ImageFileFormat::Unknown;
}

// out is emptied before anything else, so a failed call leaves no pixels of an earlier image in
// it. error is written only on failure.
bool DecodeImage(const void* data, size_t size, const ImageDecodeOptions& options, DecodedImage& out,
                 std::string* error)
{
    out = DecodedImage();
    const uint8_t* d = static_cast<const uint8_t*>(data);
    if (d == nullptr || size == 0)
        return Fail(error, "no image data");
    bool ok = false;
    switch (ImageFileFormat kind = DetectImageFileFormat(d, size))
    {
    case ImageFileFormat::Tga:
        ok = DecodeTga(d, size, options, out, error);
        break;
    case ImageFileFormat::Jpg:
        ok = DecodeJpeg(d, size, options, out, error);
        break;
    case ImageFileFormat::Bmp:
    case ImageFileFormat::Png:
        ok = DecodeWithStb(d, size, kind, options, out, error);
        break;
    case ImageFileFormat::Dib: {
        std::vector<uint8_t> file;
        if (!WrapDib(d, size, file))
            return Fail(error, "corrupt DIB header");
        // stb sees a complete BMP file, but kind stays Dib, so the result's fileFormat names what
        // the caller passed in.
        ok = DecodeWithStb(file.data(), file.size(), kind, options, out, error);
        break;
    }
    default: {
        // Say why a would-be TGA was refused: TGA has no signature, so an
        // unknown file is reported through its header check.
        TgaHeader h;
        // The header check is run again just for its message. That message is used when the image
        // type and map type look like a TGA; the size test comes first so that d[1] and d[2] are
        // not read from shorter data.
        const char* why = nullptr;
        ParseTgaHeader(d, size, h, &why);
        return Fail(error, (size >= kTgaHeaderSize && (d[2] & 7) >= 1 && (d[2] & 7) <= 3 && d[1] <= 1)
                               ? why
                               : "unknown image file format");
    }
    }
    if (!ok)
        out = DecodedImage();
    return ok;
}

// Builds the whole file in memory: a 14-byte file header, a 40-byte info header and the rows.
// pixels must hold height rows spaced pitch bytes apart, and pitch may exceed the row's own bytes.
// On false, out is empty.
bool EncodeBmp(uint32_t width, uint32_t height, D3DFORMAT format, const void* pixels, uint32_t pitch,
               std::vector<uint8_t>& out)
{
    out.clear();
    const uint32_t srcBpp = ImageFormatBytesPerPixel(format);
    if (pixels == nullptr || width == 0 || height == 0 || srcBpp == 0 || uint64_t(pitch) < uint64_t(width) * srcBpp)
        return false;
    // Formats with alpha are written with 32 bits per pixel, the others with 24, where the fourth
    // byte from ToBgra is left out.
    const bool alpha = format == D3DFMT_A8R8G8B8 || format == D3DFMT_A1R5G5B5 || format == D3DFMT_A4R4G4B4;
    const uint32_t outBpp = alpha ? 4 : 3;
    // BMP rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes make 15, stored as 16.
    const uint64_t rowBytes = (uint64_t(width) * outBpp + 3) & ~uint64_t(3);
    const uint64_t imageBytes = rowBytes * height;
    // The file size is a 32-bit field and the height a signed one, in which a value above the
    // limit would read as negative and so as top-down.
    if (imageBytes + 54 > std::numeric_limits<uint32_t>::max() || height > uint32_t(std::numeric_limits<int32_t>::max()))
        return false;

    out.reserve(static_cast<size_t>(54 + imageBytes));
    out.push_back('B');
    out.push_back('M');
    Put32(out, static_cast<uint32_t>(54 + imageBytes));
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);     // header size
    Put32(out, width);  // width
    Put32(out, height); // height: positive, rows bottom-up
    Put16(out, 1);      // planes
    Put16(out, outBpp * 8);
    Put32(out, 0); // no compression
    Put32(out, static_cast<uint32_t>(imageBytes));
    Put32(out, 2835); // 72 dpi
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);

    const uint8_t* src = static_cast<const uint8_t*>(pixels);
    // Starts with the last source row, since a positive height means bottom-up storage. Testing
    // before the decrement lets the unsigned counter end after row 0 without wrapping.
    for (uint32_t row = height; row-- > 0;)
    {
        const uint8_t* p = src + size_t(row) * pitch;
        size_t start = out.size();
        for (uint32_t x = 0; x < width; ++x, p += srcBpp)
        {
            uint8_t bgra[4];
            ToBgra(format, p, bgra);
            out.insert(out.end(), bgra, bgra + outBpp);
        }
        // Fills the row with zeros up to its padded length, measured from where this row began.
        out.resize(start + static_cast<size_t>(rowBytes), 0);
    }
    return true;
}

bool SaveBmpFile(const char* path, uint32_t width, uint32_t height, D3DFORMAT format, const void* pixels,
                 uint32_t pitch)
{
    if (path == nullptr || *path == 0)
        return false;
    std::vector<uint8_t> bytes;
    // Encoding comes before the file is opened, so unusable arguments leave an existing file at
    // path untouched.
    if (!EncodeBmp(width, height, format, pixels, pitch, bytes))
        return false;
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // The cast to DWORD loses nothing, because EncodeBmp limits the file to 32 bits. A short write
    // counts as failure.
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    // CloseHandle stands first so that it runs even after a failed write; with ok in front, the
    // short circuit would skip it and leave the handle open.
    ok = CloseHandle(file) && ok;
    return ok;
}
