// Z-combine planes: 8-bit depth planes (ZCBuffer, ".zb" files) and colour
// frames (ZCFrame, ".frm" files), their run-length code, and ZCBitmap, the
// bitmap that holds one of each for the z-combiner.
//
// File layouts (little-endian):
//   .zb   byte encoding (0 raw, 1 RLE), int32 width, int32 height, plane data
//   .frm  byte encoding, int32 width, int32 height, int32 D3DFORMAT, pixels
// Raw data is rows top to bottom without padding.
//
// Run-length code: blocks, each a control byte c: bit 7 set = a run of
// (c & 0x7F) + 1 elements equal to the plane's run value (nothing follows);
// clear = (c & 0x7F) + 1 literal elements follow. Elements are 1 byte (depth)
// or one pixel (2 or 4 bytes). Run values: depth 0, 16-bit colour 0x7C1F,
// 32-bit colour 0x00FF00FF (the colour keys).
//
// Loading checks every file against its header: a raw plane must be exactly
// width x height elements, an RLE plane must decode to exactly width x height
// elements and end with its last block. Anything else is refused (false, with
// a log line naming the problem) and leaves the plane empty.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/d3d8/D3D8.h"
#include "render/textures/Bitmap.h"

class SerialReader;
class SerialWriter;

constexpr uint16_t kRleRun16 = 0x7C1F;
constexpr uint32_t kRleRun32 = 0x00FF00FFu;
constexpr uint32_t kZbHeaderSize = 9;
constexpr uint32_t kFrmHeaderSize = 13;
// Planes larger than this in either direction are refused.
constexpr int32_t kMaxPlaneSide = 16384;

// ---- run-length code --------------------------------------------------------------------

// A cursor over a run-length stream (or over raw elements). Next gives the
// element at the cursor and advances by one. Reading past the end of the
// stream, or into a literal block the stream cuts short, gives the run value
// and sets the overrun flag; it never reads outside the stream.
template <class T>
class RleReader {
public:
    void Init(const uint8_t* stream, uint32_t length, T runValue, bool raw = false)
    {
        _cursor = stream;
        _end = stream + (stream ? length : 0);
        _run = runValue;
        _pos = 0;
        _overrun = false;
        if (raw) {
            _isRun = false;
            _literal = _cursor;
            _blockLength = uint32_t((_end - _cursor) / sizeof(T));
            _cursor = _end;
        } else {
            _blockLength = 0;
            _isRun = true;
            _literal = nullptr;
            NextBlock();
        }
    }

    T Next()
    {
        if (_pos >= _blockLength)
            NextBlock();
        T value;
        if (_isRun) {
            value = _run;
        } else {
            const uint8_t* p = _literal + size_t(_pos) * sizeof(T);
            value = 0;
            for (size_t i = 0; i < sizeof(T); ++i)
                value = T(value | (T(p[i]) << (8 * i)));
        }
        ++_pos;
        return value;
    }

    // Skips n elements.
    void Skip(uint32_t n)
    {
        while (n > 0) {
            if (_pos >= _blockLength)
                NextBlock();
            uint32_t step = std::min(n, _blockLength - _pos);
            _pos += step;
            n -= step;
        }
    }

    bool Overrun() const { return _overrun; }

    // Block access for fast copies: the elements left in the current block
    // (at least 1), whether they are a run, and the literal bytes.
    uint32_t BlockLeft()
    {
        if (_pos >= _blockLength)
            NextBlock();
        return _blockLength - _pos;
    }
    bool InRun() const { return _isRun; }
    const uint8_t* LiteralAt() const { return _literal + size_t(_pos) * sizeof(T); }
    T RunValue() const { return _run; }
    void Advance(uint32_t n) { _pos += n; }

private:
    void NextBlock()
    {
        if (!_isRun && _literal)
            _cursor = _literal + size_t(_blockLength) * sizeof(T);
        _pos = 0;
        if (_cursor >= _end) {
            // Past the end: the run value for ever.
            _overrun = true;
            _isRun = true;
            _blockLength = 0x7FFFFFFF;
            _literal = nullptr;
            return;
        }
        uint8_t c = *_cursor++;
        _blockLength = uint32_t(c & 0x7F) + 1;
        _isRun = (c & 0x80) != 0;
        if (!_isRun) {
            _literal = _cursor;
            if (size_t(_end - _cursor) < size_t(_blockLength) * sizeof(T)) {
                _overrun = true;
                _isRun = true;
                _blockLength = 0x7FFFFFFF;
                _literal = nullptr;
                _cursor = _end;
            }
        } else {
            _literal = nullptr;
        }
    }

    const uint8_t* _cursor = nullptr;
    const uint8_t* _end = nullptr;
    const uint8_t* _literal = nullptr;
    uint32_t _pos = 0;
    uint32_t _blockLength = 0;
    bool _isRun = true;
    bool _overrun = false;
    T _run = 0;
};

using RleReader8 = RleReader<uint8_t>;
using RleReader16 = RleReader<uint16_t>;
using RleReader32 = RleReader<uint32_t>;

// Checks an RLE stream of elements of the given size: true when it holds
// exactly `count` elements and ends with its last block.
bool RleValidate(const uint8_t* stream, uint32_t length, uint32_t elementSize, uint64_t count);

// Decode `count` elements and write them one by one. False when the stream
// is shorter than that (what was decoded is written) or the writer fails.
bool RleDecode8(const uint8_t* stream, uint32_t length, uint32_t count, SerialWriter& out);
bool RleDecode16(const uint8_t* stream, uint32_t length, uint32_t count, SerialWriter& out);
bool RleDecode32(const uint8_t* stream, uint32_t length, uint32_t count, SerialWriter& out);

// Encodes byteCount bytes of elements of elementSize bytes; elements equal
// to the run value become runs. Runs of fewer than 3 bytes inside literal
// stretches stay literal. False when the writer fails or the sizes do not fit.
bool RleEncode(uint32_t elementSize, uint32_t runValue, uint32_t byteCount, const uint8_t* data, SerialWriter& out);

// ---- planes -----------------------------------------------------------------------------

struct ZCBuffer {
    ZCBuffer() = default;
    ~ZCBuffer();
    ZCBuffer(const ZCBuffer&) = delete;
    ZCBuffer& operator=(const ZCBuffer&) = delete;

    bool Create(int32_t width, int32_t height, bool fill, uint8_t value);
    bool LoadFromMemory(const uint8_t* data, uint32_t length);
    bool Read(SerialReader& reader, uint32_t totalLength);
    // A ".zb" file (through the data files), or any image: its green channel.
    bool Load(const char* path);
    bool Write(bool compress, SerialWriter& writer) const;
    // ".zb" (compress chooses RLE) or ".tga" (8-bit greyscale colour-mapped,
    // compress must be false).
    bool SaveToFile(const char* path, bool compress) const;
    void Free();

    uint8_t* bytes = nullptr;
    int32_t size = 0;
    bool rle = false;
    int32_t width = 0;
    int32_t height = 0;
};

struct ZCFrame {
    ZCFrame() = default;
    ~ZCFrame();
    ZCFrame(const ZCFrame&) = delete;
    ZCFrame& operator=(const ZCFrame&) = delete;

    bool LoadFromMemory(const uint8_t* data, uint32_t length);
    bool Read(SerialReader& reader, uint32_t totalLength);
    // A ".frm" file, or any image (its pixels in the texture's format).
    bool Load(const char* path);
    bool Write(bool compress, SerialWriter& writer) const;
    // ".frm" or ".tga" (uncompressed true colour; compress must be false).
    bool SaveToFile(const char* path, bool compress) const;
    void Free();
    // Bytes per pixel of the format (0 when unknown or below 8 bits).
    int BytesPerPixel() const;

    uint8_t* data = nullptr;
    int32_t size = 0;
    bool rle = false;
    int32_t width = 0;
    int32_t height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
};

// ---- ZCBitmap -----------------------------------------------------------------------------

class ZCBitmap : public Bitmap {
public:
    explicit ZCBitmap(const char* npName);
    ~ZCBitmap() override;

    bool LoadFiles(const char* framePath, const char* depthPath);
    // isFrame: a ".frm" image (the bitmap takes its size); else a ".zb" plane.
    bool LoadFromMemory(const void* data, unsigned size, bool isFrame) override;
    int GetZCPlanes(ZCFrame** frame, ZCBuffer** buffer) override;
    int GetBitsPerPixel() override;
    D3DFORMAT GetFormat() override;
    void SaveToFile(const char* fileName) override;
    int GetMemoryUsage() override;

    ZCFrame frame;
    ZCBuffer buffer;
};
