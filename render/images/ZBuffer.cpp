// Z-combine planes, their run-length code and ZCBitmap; see ZBuffer.h.
#include "render/images/ZBuffer.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "foundation/Report.h"
#include "foundation/Stream/BufferedFile.h"
#include "foundation/Stream/FileStreams.h"
#include "foundation/Stream/MemoryWriter.h"
#include "foundation/Stream/SerialReader.h"
#include "foundation/Stream/SerialWriter.h"
#include "render/textures/SimpleTexD3D8.h"
#include "render/textures/TextureRect.h"
#include "render/textures/TextureLoad.h"
#include "render/images/Tga.h"

namespace {

// Builds the value byte by byte, so it works at odd offsets such as data + 1 and on a host of
// either byte order. Each byte is widened to unsigned before its shift, because a top byte of 0x80
// or more would overflow a signed int. The bytes 40 01 00 00 (hex) give 320.
int32_t ReadLE32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}

// Inverse of ReadLE32. The value goes through uint32_t so that a negative number is shifted as
// plain bits.
void PutLE32(uint8_t* p, int32_t value)
{
    uint32_t v = uint32_t(value);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

void LogPlaneError(const char* text) { ErrorLog::WriteLine(text); }

// Folds only the ASCII letters A to Z, so the result does not depend on the locale. Both strings
// must be non-null; a path shorter than the suffix simply does not match.
bool EndsWithNoCase(const char* path, const char* suffix)
{
    size_t n = strlen(path), m = strlen(suffix);
    if (n < m)
        return false;
    const char* tail = path + n - m;
    for (size_t i = 0; i < m; ++i) {
        char a = tail[i], b = suffix[i];
        if (a >= 'A' && a <= 'Z')
            a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = char(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

// Checks a header's size and the payload against it. elementSize is the
// bytes per element (1 for depth). Logs what is wrong.
bool CheckPlane(const char* what, uint8_t encoding, int32_t width, int32_t height, uint32_t elementSize,
                const uint8_t* payload, uint64_t payloadLength)
{
    std::string prefix = std::string(what) + ": ";
    // 0 means raw and 1 means run-length; nothing else is accepted.
    if (encoding > 1) {
        LogPlaneError((prefix + "unknown encoding.").c_str());
        return false;
    }
    if (width < 1 || height < 1 || width > kMaxPlaneSide || height > kMaxPlaneSide) {
        LogPlaneError((prefix + "width or height out of range.").c_str());
        return false;
    }
    // Multiplied in 64 bits so that the product cannot wrap and make a wrong payload length look
    // right.
    uint64_t count = uint64_t(width) * uint64_t(height);
    if (encoding == 0) {
        if (payloadLength != count * elementSize) {
            LogPlaneError((prefix + "size of the raw data does not match width and height.").c_str());
            return false;
        }
        return true;
    }
    // DecodePlane has decoders for 1, 2 and 4 bytes only, so a run-length plane of 3-byte pixels
    // is refused here while a raw one passes.
    if (elementSize != 1 && elementSize != 2 && elementSize != 4) {
        LogPlaneError((prefix + "no run-length code for this pixel size.").c_str());
        return false;
    }
    // The length is compared with the 32-bit limit first because RleValidate takes a uint32_t; a
    // longer payload would be cut by the cast and checked against the wrong length.
    if (payloadLength > 0xFFFFFFFFu ||
        !RleValidate(payload, uint32_t(payloadLength), elementSize, count)) {
        LogPlaneError((prefix + "run-length data does not match width and height.").c_str());
        return false;
    }
    return true;
}

// Largest stream that can hold `count` elements (every block one literal).
uint64_t MaxRleLength(uint64_t count, uint32_t elementSize) { return count * (uint64_t(elementSize) + 1); }

// The caller owns the copy and frees it with delete[]. A length of 0 still allocates one byte, so
// a null result can only mean that memory ran out.
uint8_t* CopyBytes(const uint8_t* data, size_t length)
{
    uint8_t* out = new (std::nothrow) uint8_t[length > 0 ? length : 1];
    if (out && length > 0)
        memcpy(out, data, length);
    return out;
}

// Reads a whole stream payload of a known length, refusing lengths the header
// cannot explain before allocating.
std::unique_ptr<uint8_t[]> ReadPayload(SerialReader& reader, uint32_t length)
{
    // Null stands for both a failed allocation and a short read, and the callers log the two
    // alike. The unique_ptr frees the buffer when the read falls short.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[length > 0 ? length : 1]);
    if (!buffer)
        return nullptr;
    if (length > 0 && !reader.Read(buffer.get(), length))
        return nullptr;
    return buffer;
}

// Writes raw elements taken from a reader over the stream, in chunks.
template <class T>
bool DecodeTo(const uint8_t* stream, uint32_t length, uint32_t count, T runValue, SerialWriter& out)
{
    RleReader<T> reader;
    reader.Init(stream, length, runValue);
    uint8_t chunk[4096];
    size_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        T value = reader.Next();
        // Shifting writes the low byte first whatever the host's byte order, which is the element
        // layout RleEncode compares against.
        for (size_t b = 0; b < sizeof(T); ++b)
            chunk[used++] = uint8_t(value >> (8 * b));
        // Flushes as soon as another element would not fit. Since 1, 2 and 4 all divide 4096, a
        // chunk sent from here is exactly full and no element is split between two writes.
        if (used + sizeof(T) > sizeof(chunk)) {
            if (!out.Write(chunk, DWORD(used)))
                return false;
            used = 0;
        }
    }
    if (used > 0 && !out.Write(chunk, DWORD(used)))
        return false;
    // Known only after the last element, so when this returns false the writer has already
    // received output. A caller must discard it on failure.
    return !reader.Overrun();
}

// Raw bytes of an RLE plane (or the stored bytes of a raw one).
bool DecodePlane(const uint8_t* stored, int32_t storedSize, bool rle, uint32_t count, uint32_t elementSize,
                 MemoryWriter& out)
{
    // A raw plane is passed on as stored; count and elementSize play no part here, which is why
    // the savers compare the resulting size themselves.
    if (!rle)
        return out.Write(stored, DWORD(storedSize));
    switch (elementSize) {
    case 1:
        return RleDecode8(stored, uint32_t(storedSize), count, out);
    case 2:
        return RleDecode16(stored, uint32_t(storedSize), count, out);
    case 4:
        return RleDecode32(stored, uint32_t(storedSize), count, out);
    default:
        return false;
    }
}

// Loads an image through the bitmap loader and hands its locked level 0 to
// the visitor. The bitmap is not registered and is deleted afterwards.
template <class VisitT>
bool WithImage(const char* path, const char* loadMessage, const char* lockMessage, VisitT visit)
{
    Bitmap* bitmap = LoadBitmapFile(path);
    TexPieceD3D8* piece = bitmap ? bitmap->GetTexPiece() : nullptr;
    IDirect3DTexture8* texture = piece ? piece->texture : nullptr;
    D3DFORMAT format = texture ? GetTextureFormat(texture) : D3DFMT_UNKNOWN;
    // One branch covers a failed load, a bitmap without a texture and an unknown format. The
    // bitmap may be null here, which delete accepts.
    if (!texture || format == D3DFMT_UNKNOWN) {
        Report(loadMessage, true);
        Report(path, true);
        delete bitmap;
        return false;
    }
    texture->PreLoad();
    D3DLOCKED_RECT locked{};
    HRESULT hr = texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY);
    if (FAILED(hr)) {
        Report(lockMessage, true);
        ReportCode(hr);
        Report(path, true);
        delete bitmap;
        return false;
    }
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    // The texture can be larger than the picture in it, so the bitmap's own size is preferred, but
    // capped at the surface so that the visitor stays inside the locked memory. A 640-wide picture
    // in a 1024-wide texture gives 640; a bitmap width of 0 gives 1024.
    int width = std::min<int>(bitmap->width > 0 ? bitmap->width : int(desc.Width), int(desc.Width));
    int height = std::min<int>(bitmap->height > 0 ? bitmap->height : int(desc.Height), int(desc.Height));
    // The bits are valid only during this call, since the texture is unlocked and the bitmap
    // deleted right after. A visitor has to copy what it wants to keep.
    bool ok = visit(static_cast<const uint8_t*>(locked.pBits), locked.Pitch, width, height, format);
    texture->UnlockRect(0);
    delete bitmap;
    return ok;
}

} // namespace

// ---- run-length code ----------------------------------------------------------------------

bool RleValidate(const uint8_t* stream, uint32_t length, uint32_t elementSize, uint64_t count)
{
    // Walks the control bytes without decoding anything, so that a stream can be checked before it
    // is stored. A null stream is accepted only with length 0.
    if (!stream && length > 0)
        return false;
    const uint8_t* p = stream;
    const uint8_t* end = stream + length;
    uint64_t total = 0;
    while (p < end && total < count) {
        uint8_t c = *p++;
        // The low seven bits hold the block length minus one. A set top bit marks a run, which has
        // no data bytes; a clear one marks literals that follow. So 0x83 is a run of 4 elements,
        // and 0x02 is followed by 3 literal elements.
        uint32_t n = uint32_t(c & 0x7F) + 1;
        if (!(c & 0x80)) {
            // Compares with the bytes left before moving on, so p never passes end. The product is
            // taken in 64 bits.
            if (uint64_t(end - p) < uint64_t(n) * elementSize)
                return false;
            p += size_t(n) * elementSize;
        }
        total += n;
    }
    // Both tests are needed: the first rejects a stream that ends early or whose last block
    // reaches past count, the second rejects bytes left over after the last element.
    return total == count && p == end;
}

// Runs carry no value in the stream, so the decoder has to supply it. For single bytes it is 0,
// the same value ZCBuffer::Write gives to RleEncode; changing one without the other would corrupt
// the plane.
bool RleDecode8(const uint8_t* stream, uint32_t length, uint32_t count, SerialWriter& out)
{
    return DecodeTo<uint8_t>(stream, length, count, 0, out);
}

// The run value must equal the one ZCFrame::Write passes to RleEncode for 2-byte pixels.
bool RleDecode16(const uint8_t* stream, uint32_t length, uint32_t count, SerialWriter& out)
{
    return DecodeTo<uint16_t>(stream, length, count, kRleRun16, out);
}

// As for 16 bits, the run value is shared with ZCFrame::Write, here for 4-byte pixels.
bool RleDecode32(const uint8_t* stream, uint32_t length, uint32_t count, SerialWriter& out)
{
    return DecodeTo<uint32_t>(stream, length, count, kRleRun32, out);
}

// Encodes in one pass. Elements equal to runValue are counted as a pending run, and the others
// extend a literal span that is only an index and a length into data, so nothing is copied. The
// bytes 5 0 0 7 0 0 0 with run value 0 become 03 05 00 00 07 82: four literals, then a run of
// three. False for bad arguments or a failed write.
bool RleEncode(uint32_t elementSize, uint32_t runValue, uint32_t byteCount, const uint8_t* data, SerialWriter& out)
{
    if (elementSize < 1 || elementSize > 4 || (byteCount > 0 && !data))
        return false;
    uint8_t run[4];
    // Low byte first, so that memcmp can match the run value against little-endian elements in
    // data.
    for (uint32_t i = 0; i < elementSize; ++i)
        run[i] = uint8_t(runValue >> (8 * i));
    // Integer division: trailing bytes that do not fill an element are not encoded.
    const uint32_t count = byteCount / elementSize;

    // Before each element the pending literals are directly followed by the pending run, and the
    // run ends just before the current index. Output order depends on this: literals must be
    // written before the run.
    uint32_t litStart = 0, litCount = 0, runCount = 0;
    bool ok = true;
    auto flushLiterals = [&]() {
        if (litCount == 0)
            return;
        uint8_t c = uint8_t(litCount - 1);
        // Once a write has failed, ok short-circuits the later ones, so nothing more goes out
        // after a gap.
        ok = ok && out.Write(&c, 1) &&
             out.Write(data + size_t(litStart) * elementSize, DWORD(size_t(litCount) * elementSize));
        litCount = 0;
    };
    auto writeRun = [&](uint32_t n) {
        uint8_t c = uint8_t(0x80 | (n - 1));
        ok = ok && out.Write(&c, 1);
    };
    auto addLiteral = [&](uint32_t index) {
        if (litCount == 0)
            litStart = index;
        // 128 is the most that seven bits of length minus one can express, so a full block is
        // written at once and the next literal starts a new span.
        if (++litCount == 128)
            flushLiterals();
    };
    // A pending run that ends at `end` (exclusive): short ones join the literals.
    auto closeRun = [&](uint32_t end) {
        if (runCount == 0)
            return;
        // A short run in the middle of literals costs a control byte of its own and often another
        // to resume the literals, so under 3 bytes it gains nothing. Runs of one or two 1-byte
        // elements and a single 2-byte element join the literals; a single 4-byte element is
        // already written as a run.
        if (runCount * elementSize < 3) {
            for (uint32_t i = end - runCount; i < end; ++i)
                addLiteral(i);
        } else {
            flushLiterals();
            writeRun(runCount);
        }
        runCount = 0;
    };

    for (uint32_t i = 0; i < count && ok; ++i) {
        const uint8_t* element = data + size_t(i) * elementSize;
        if (memcmp(element, run, elementSize) == 0) {
            // A full run is written immediately, after any literals in front of it. 130 zero bytes
            // give 0xFF for the first 128; the two left over are closed as literals, 01 00 00.
            if (++runCount == 128) {
                flushLiterals();
                writeRun(128);
                runCount = 0;
            }
        } else {
            closeRun(i);
            addLiteral(i);
        }
    }
    // The run is closed first because a short one still adds to the literals, which the last flush
    // then writes.
    closeRun(count);
    flushLiterals();
    return ok;
}

// ---- ZCBuffer ---------------------------------------------------------------------------------

ZCBuffer::~ZCBuffer() { Free(); }

// Returns the plane to its empty state. Clearing the pointer makes repeated calls harmless, which
// matters because the loaders, Create and the destructor call it without checking.
void ZCBuffer::Free()
{
    delete[] bytes;
    bytes = nullptr;
    size = 0;
    width = 0;
    height = 0;
    rle = false;
}

bool ZCBuffer::Create(int32_t w, int32_t h, bool fill, uint8_t value)
{
    // The old contents go before the arguments are checked, so a failed Create leaves an empty
    // plane, not the previous one.
    Free();
    if (w < 1 || h < 1 || w > kMaxPlaneSide || h > kMaxPlaneSide)
        return false;
    size_t count = size_t(w) * size_t(h);
    bytes = new (std::nothrow) uint8_t[count];
    if (!bytes)
        return false;
    // Without fill the bytes are uninitialised, and the caller must write the whole plane before
    // reading it.
    if (fill)
        memset(bytes, value, count);
    size = int32_t(count);
    width = w;
    height = h;
    rle = false;
    return true;
}

bool ZCBuffer::LoadFromMemory(const uint8_t* data, uint32_t length)
{
    // Existing contents are dropped first and the fields are set only after the last check, so a
    // failure leaves the plane empty. The caller's data is copied and need not outlive the call.
    Free();
    if (!data || length < kZbHeaderSize) {
        LogPlaneError("ZCBuffer: data shorter than the .zb header.");
        return false;
    }
    uint8_t encoding = data[0];
    // The header is packed: the encoding byte, then width at offset 1 and height at offset 5,
    // neither aligned.
    int32_t w = ReadLE32(data + 1), h = ReadLE32(data + 5);
    const uint8_t* payload = data + kZbHeaderSize;
    uint32_t payloadLength = length - kZbHeaderSize;
    if (!CheckPlane("ZCBuffer", encoding, w, h, 1, payload, payloadLength))
        return false;
    bytes = CopyBytes(payload, payloadLength);
    if (!bytes)
        return false;
    size = int32_t(payloadLength);
    // A run-length payload stays compressed in memory. Code that needs pixels must look at rle and
    // decode, as Write and SaveToFile do.
    rle = encoding == 1;
    width = w;
    height = h;
    return true;
}

// totalLength counts the header as well as the payload, and the payload is taken to be everything
// after the header.
bool ZCBuffer::Read(SerialReader& reader, uint32_t totalLength)
{
    Free();
    uint8_t header[kZbHeaderSize];
    if (totalLength < kZbHeaderSize || !reader.Read(header, kZbHeaderSize)) {
        LogPlaneError("ZCBuffer: data shorter than the .zb header.");
        return false;
    }
    uint8_t encoding = header[0];
    int32_t w = ReadLE32(header + 1), h = ReadLE32(header + 5);
    uint32_t payloadLength = totalLength - kZbHeaderSize;
    // Refuse sizes the header cannot explain before reading them.
    if (encoding > 1 || w < 1 || h < 1 || w > kMaxPlaneSide || h > kMaxPlaneSide)
        return CheckPlane("ZCBuffer", encoding, w, h, 1, nullptr, 0);
    // Limits the allocation before the payload is trusted. In the worst case each pixel is a block
    // of its own with a control byte, so 320 x 200 allows 128000 bytes. This is only an upper
    // bound; CheckPlane makes the exact test once the data is read.
    if (payloadLength > MaxRleLength(uint64_t(w) * uint64_t(h), 1)) {
        LogPlaneError("ZCBuffer: file longer than its width and height allow.");
        return false;
    }
    std::unique_ptr<uint8_t[]> payload = ReadPayload(reader, payloadLength);
    if (!payload) {
        LogPlaneError("ZCBuffer: data shorter than its file size.");
        return false;
    }
    if (!CheckPlane("ZCBuffer", encoding, w, h, 1, payload.get(), payloadLength))
        return false;
    // Ownership moves to the plane only after the check; until then the early returns free the
    // buffer by themselves.
    bytes = payload.release();
    size = int32_t(payloadLength);
    rle = encoding == 1;
    width = w;
    height = h;
    return true;
}

bool ZCBuffer::Load(const char* path)
{
    // Three characters would be at most the bare extension ".zb" with no name in front of it.
    if (!path || strlen(path) <= 3) {
        Free();
        return false;
    }
    if (EndsWithNoCase(path, ".zb")) {
        BufferedFile file;
        if (!file.Open(path)) {
            Free();
            return false;
        }
        return Read(file, file.GetSize());
    }
    Free();
    return WithImage(
        path, "ERROR loading texture from file in ZCZBuffer::Load. The filename:",
        "ERROR locking texture in ZCBuffer::Load. The error code and filename:",
        [this](const uint8_t* bits, int pitch, int w, int h, D3DFORMAT format) {
            // Allocates a raw plane with one byte per pixel and no padding between rows, filled
            // with 0.
            if (!Create(w, h, true, 0))
                return false;
            for (int y = 0; y < h; ++y) {
                // Source rows are pitch bytes apart and may be padded, while the output rows are
                // exactly w bytes apart.
                const uint8_t* row = bits + ptrdiff_t(y) * pitch;
                uint8_t* out = bytes + size_t(y) * size_t(w);
                for (int x = 0; x < w; ++x) {
                    double value = 0.0;
                    switch (format) {
                    case D3DFMT_R8G8B8:
                        // Depth is taken from the green channel alone. Pixels lie in memory as
                        // blue, green, red, so green is at offset 1.
                        value = row[x * 3 + 1] / 255.0;
                        break;
                    case D3DFMT_A8R8G8B8:
                    case D3DFMT_X8R8G8B8:
                        value = row[x * 4 + 1] / 255.0;
                        break;
                    case D3DFMT_R5G6B5: {
                        uint16_t p = uint16_t(row[x * 2] | (row[x * 2 + 1] << 8));
                        // Green has 6 bits here, hence the division by 63; the 5-5-5 formats below
                        // have 5 bits and divide by 31.
                        value = ((p >> 5) & 0x3F) / 63.0;
                        break;
                    }
                    case D3DFMT_X1R5G5B5:
                    case D3DFMT_A1R5G5B5: {
                        uint16_t p = uint16_t(row[x * 2] | (row[x * 2 + 1] << 8));
                        value = ((p >> 5) & 0x1F) / 31.0;
                        break;
                    }
                    default:
                        value = 0.0; // no depth defined for other formats
                        break;
                    }
                    // The cast truncates, and the small addition keeps a product that lands just
                    // below a whole number from losing one step, so an 8-bit green value comes
                    // back unchanged. A 6-bit green of 32 gives 32 / 63 * 255 = 129.5, stored as
                    // 129.
                    out[x] = uint8_t(value * 255.0 + 1e-7);
                }
            }
            return true;
        });
}

bool ZCBuffer::Write(bool compress, SerialWriter& writer) const
{
    uint8_t header[kZbHeaderSize];
    // Names the form being written, not the form held in memory. The branches below convert
    // whenever the two differ, so header and payload agree.
    header[0] = compress ? 1 : 0;
    PutLE32(header + 1, width);
    PutLE32(header + 5, height);
    if (!writer.Write(header, kZbHeaderSize))
        return false;
    // An empty plane counts as success with only its header written; ZCFrame::Write returns false
    // in the same case.
    if (!bytes || width < 1 || height < 1)
        return true;
    uint32_t count = uint32_t(width) * uint32_t(height);
    if (compress && !rle)
        return RleEncode(1, 0, count, bytes, writer);
    if (!compress && rle)
        return RleDecode8(bytes, uint32_t(size), count, writer);
    // Reached when the stored form is already the requested one, so the bytes go out without
    // conversion.
    return writer.Write(bytes, DWORD(size));
}

// The extension picks the format. A .tga is written only when compress is false, and other
// extensions return false without creating a file.
bool ZCBuffer::SaveToFile(const char* path, bool compress) const
{
    if (!path)
        return false;
    if (EndsWithNoCase(path, ".zb")) {
        FileWriterWin32 file;
        if (!file.Open(path))
            return false;
        bool ok = Write(compress, file);
        file.Close();
        return ok;
    }
    if (EndsWithNoCase(path, ".tga") && !compress) {
        if (!bytes || width < 1 || height < 1)
            return false;
        MemoryWriter raw;
        uint32_t count = uint32_t(width) * uint32_t(height);
        // The size is compared as well because SaveTGAFile will read width x height bytes from
        // this buffer.
        if (!DecodePlane(bytes, size, rle, count, 1, raw) || raw.GetBuffer().GetSize() < count)
            return false;
        TGAHeader header;
        header.imageType = 1;
        header.colorMapType = 1;
        header.colorMapFirst = 0;
        header.colorMapLength = 256;
        // Describes the entries in the file, 3 bytes each. The palette in memory keeps 4 bytes per
        // colour, which is what SaveTGAFile expects and converts.
        header.colorMapEntrySize = 24;
        header.width = uint16_t(width);
        header.height = uint16_t(height);
        header.bitsPerPixel = 8;
        // Bit 5 states that the rows run top to bottom, matching their order in memory; the writer
        // does not reorder them.
        header.descriptor = 0x20;
        uint8_t palette[256 * 4];
        for (int i = 0; i < 256; ++i) {
            // A grey ramp: entry i has blue, green and red equal to i, so the depth values can be
            // stored as indices and show as brightness.
            palette[i * 4] = palette[i * 4 + 1] = palette[i * 4 + 2] = uint8_t(i);
            palette[i * 4 + 3] = 0;
        }
        return SaveTGAFile(path, header, raw.GetBuffer().GetData(), uint32_t(width), palette);
    }
    return false;
}

// ---- ZCFrame ------------------------------------------------------------------------------------

ZCFrame::~ZCFrame() { Free(); }

void ZCFrame::Free()
{
    delete[] data;
    data = nullptr;
    size = 0;
    width = 0;
    height = 0;
    rle = false;
    // With the format cleared, BytesPerPixel returns 0 and ZCBitmap::GetBitsPerPixel returns -1,
    // which is how an unloaded frame is recognised.
    format = D3DFMT_UNKNOWN;
}

int ZCFrame::BytesPerPixel() const
{
    if (format == D3DFMT_UNKNOWN)
        return 0;
    int bpp = GetFormatBPP(format);
    // Formats below 8 bits per pixel have no whole byte per pixel and give 0, which Write and
    // SaveToFile treat as not writable.
    return bpp >= 8 ? bpp / 8 : 0;
}

namespace {

// Bytes per pixel of a frame format read from a file; 0 when unusable.
uint32_t FramePixelBytes(int32_t format)
{
    // Zero is D3DFMT_UNKNOWN and is turned away before the lookup.
    if (format == 0)
        return 0;
    int bpp = GetFormatBPP(D3DFORMAT(uint32_t(format)));
    return bpp >= 8 ? uint32_t(bpp / 8) : 0;
}

} // namespace

bool ZCFrame::LoadFromMemory(const uint8_t* bytes, uint32_t length)
{
    Free();
    if (!bytes || length < kFrmHeaderSize) {
        LogPlaneError("ZCFrame: data shorter than the .frm header.");
        return false;
    }
    uint8_t encoding = bytes[0];
    int32_t w = ReadLE32(bytes + 1), h = ReadLE32(bytes + 5), f = ReadLE32(bytes + 9);
    // Needed before CheckPlane, because both the raw size and the run-length walk depend on the
    // bytes per pixel. The loaded frame keeps the file's format number.
    uint32_t n = FramePixelBytes(f);
    if (n == 0) {
        LogPlaneError("ZCFrame: unknown pixel format.");
        return false;
    }
    const uint8_t* payload = bytes + kFrmHeaderSize;
    uint32_t payloadLength = length - kFrmHeaderSize;
    if (!CheckPlane("ZCFrame", encoding, w, h, n, payload, payloadLength))
        return false;
    data = CopyBytes(payload, payloadLength);
    if (!data)
        return false;
    size = int32_t(payloadLength);
    rle = encoding == 1;
    width = w;
    height = h;
    format = D3DFORMAT(uint32_t(f));
    return true;
}

bool ZCFrame::Read(SerialReader& reader, uint32_t totalLength)
{
    Free();
    uint8_t header[kFrmHeaderSize];
    if (totalLength < kFrmHeaderSize || !reader.Read(header, kFrmHeaderSize)) {
        LogPlaneError("ZCFrame: data shorter than the .frm header.");
        return false;
    }
    uint8_t encoding = header[0];
    int32_t w = ReadLE32(header + 1), h = ReadLE32(header + 5), f = ReadLE32(header + 9);
    uint32_t n = FramePixelBytes(f);
    if (n == 0) {
        LogPlaneError("ZCFrame: unknown pixel format.");
        return false;
    }
    if (encoding > 1 || w < 1 || h < 1 || w > kMaxPlaneSide || h > kMaxPlaneSide)
        return CheckPlane("ZCFrame", encoding, w, h, n, nullptr, 0);
    uint32_t payloadLength = totalLength - kFrmHeaderSize;
    // The bound is one control byte plus one pixel for each pixel: a 640 x 480 frame with 2-byte
    // pixels may have up to 307200 x 3 = 921600 bytes.
    if (payloadLength > MaxRleLength(uint64_t(w) * uint64_t(h), n)) {
        LogPlaneError("ZCFrame: file longer than its width and height allow.");
        return false;
    }
    std::unique_ptr<uint8_t[]> payload = ReadPayload(reader, payloadLength);
    if (!payload) {
        LogPlaneError("ZCFrame: data shorter than its file size.");
        return false;
    }
    if (!CheckPlane("ZCFrame", encoding, w, h, n, payload.get(), payloadLength))
        return false;
    // From here the frame owns the buffer and Free releases it with delete[].
    data = payload.release();
    size = int32_t(payloadLength);
    rle = encoding == 1;
    width = w;
    height = h;
    format = D3DFORMAT(uint32_t(f));
    return true;
}

bool ZCFrame::Load(const char* path)
{
    // Four characters would be at most the bare extension ".frm".
    if (!path || strlen(path) <= 4) {
        Free();
        return false;
    }
    if (EndsWithNoCase(path, ".frm")) {
        BufferedFile file;
        if (!file.Open(path)) {
            Free();
            return false;
        }
        return Read(file, file.GetSize());
    }
    Free();
    return WithImage(path, "ERROR loading texture from file in ZCFrame::Load. The filename:",
                     "ERROR locking texture in ZCFrame::Load. The error code and filename:",
                     [this](const uint8_t* bits, int pitch, int w, int h, D3DFORMAT f) {
                         int bpp = GetFormatBPP(f);
                         // Pixels are copied as whole bytes, so a format with fewer than 8 bits
                         // per pixel cannot be held as a frame.
                         if (bpp < 8)
                             return false;
                         size_t rowBytes = size_t(w) * size_t(bpp / 8);
                         size_t total = rowBytes * size_t(h);
                         data = new (std::nothrow) uint8_t[total > 0 ? total : 1];
                         if (!data)
                             return false;
                         // Copying row by row drops the padding of the locked surface. A row of
                         // 100 pixels at 2 bytes takes 200 bytes here even if the pitch is 256,
                         // and Write and SaveToFile rely on that tight layout.
                         for (int y = 0; y < h; ++y)
                             memcpy(data + size_t(y) * rowBytes, bits + ptrdiff_t(y) * pitch, rowBytes);
                         size = int32_t(total);
                         width = w;
                         height = h;
                         format = f;
                         rle = false;
                         return true;
                     });
}

bool ZCFrame::Write(bool compress, SerialWriter& writer) const
{
    uint8_t header[kFrmHeaderSize];
    header[0] = compress ? 1 : 0;
    PutLE32(header + 1, width);
    PutLE32(header + 5, height);
    PutLE32(header + 9, int32_t(uint32_t(format)));
    if (!writer.Write(header, kFrmHeaderSize))
        return false;
    int n = BytesPerPixel();
    // This test comes after the header has gone out, so a false return does not mean that the
    // writer is untouched.
    if (!data || size <= 0 || n < 1 || width < 1 || height < 1)
        return false;
    uint32_t count = uint32_t(width) * uint32_t(height);
    if (compress && !rle) {
        // Only 2-byte and 4-byte pixels have a run value for encoding; compressing a raw frame of
        // another size returns false. A frame that is already run-length skips this and is copied
        // as stored.
        if (n == 2)
            return RleEncode(2, kRleRun16, count * 2, data, writer);
        if (n == 4)
            return RleEncode(4, kRleRun32, count * 4, data, writer);
        return false;
    }
    if (!compress && rle) {
        switch (n) {
        case 1:
            return RleDecode8(data, uint32_t(size), count, writer);
        case 2:
            return RleDecode16(data, uint32_t(size), count, writer);
        case 4:
            return RleDecode32(data, uint32_t(size), count, writer);
        default:
            return true; // nothing can be written for other sizes
        }
    }
    return writer.Write(data, DWORD(size));
}

bool ZCFrame::SaveToFile(const char* path, bool compress) const
{
    if (!path)
        return false;
    if (EndsWithNoCase(path, ".frm")) {
        FileWriterWin32 file;
        if (!file.Open(path))
            return false;
        bool ok = Write(compress, file);
        file.Close();
        return ok;
    }
    if (EndsWithNoCase(path, ".tga") && !compress) {
        int n = BytesPerPixel();
        if (!data || n < 1 || width < 1 || height < 1)
            return false;
        MemoryWriter raw;
        uint32_t count = uint32_t(width) * uint32_t(height);
        // Rows are always saved decoded. The size test keeps SaveTGAFile from reading past the
        // buffer when the decoded data is too short.
        if (!DecodePlane(data, size, rle, count, uint32_t(n), raw) ||
            raw.GetBuffer().GetSize() < count * uint32_t(n))
            return false;
        TGAHeader header;
        // Type 2 is true-colour without a colour map, so the palette argument is null and the
        // pixels go out in their in-memory layout.
        header.imageType = 2;
        header.width = uint16_t(width);
        header.height = uint16_t(height);
        header.bitsPerPixel = uint8_t(n * 8);
        header.descriptor = 0x20;
        return SaveTGAFile(path, header, raw.GetBuffer().GetData(), uint32_t(width * n), nullptr);
    }
    return false;
}

// ---- ZCBitmap -----------------------------------------------------------------------------------

ZCBitmap::ZCBitmap(const char* npName) : Bitmap(npName) {}

// The frame and the buffer are members held by value, and their own destructors free the planes.
ZCBitmap::~ZCBitmap() = default;

bool ZCBitmap::LoadFiles(const char* framePath, const char* depthPath)
{
    // The frame comes first because it gives the bitmap its width and height. If the depth load
    // then fails, the result is false but the frame and the size stay set.
    if (!frame.Load(framePath))
        return false;
    width = frame.width;
    height = frame.height;
    return buffer.Load(depthPath);
}

// Loads one plane per call, so a complete bitmap takes two. Only the frame sets the bitmap's size;
// a depth plane leaves it alone.
bool ZCBitmap::LoadFromMemory(const void* bytes, unsigned length, bool isFrame)
{
    if (isFrame) {
        if (!frame.LoadFromMemory(static_cast<const uint8_t*>(bytes), length))
            return false;
        width = frame.width;
        height = frame.height;
        return true;
    }
    return buffer.LoadFromMemory(static_cast<const uint8_t*>(bytes), length);
}

// Hands out pointers to the bitmap's own members: the caller must not delete them or use them
// after the bitmap is gone. Either argument may be null, and the return value is 2 in each case.
int ZCBitmap::GetZCPlanes(ZCFrame** outFrame, ZCBuffer** outBuffer)
{
    if (outFrame)
        *outFrame = &frame;
    if (outBuffer)
        *outBuffer = &buffer;
    return 2;
}

int ZCBitmap::GetBitsPerPixel() { return frame.format == D3DFMT_UNKNOWN ? -1 : GetFormatBPP(frame.format); }

D3DFORMAT ZCBitmap::GetFormat() { return frame.format; }

void ZCBitmap::SaveToFile(const char*) {}

// Uses the stored sizes, so a run-length plane counts with its compressed length.
int ZCBitmap::GetMemoryUsage() { return Bitmap::GetMemoryUsage() + frame.size + buffer.size + 44; }
