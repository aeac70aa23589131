// ".zb" depth planes and ".frm" colour frames: header and size checks, the
// run-length code, files, and ZCBitmap.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/Stream/MemoryWriter.h"
#include "foundation/Stream/SerialReader.h"
#include "platform/core/Random.h"
#include "render/images/ZBuffer.h"
#include "tests/render/RenderFixture.h"
#include "tests/render/TextureTestSupport.h"

using testing_render::ReadFileBytes;
using testing_render::TempFolder;

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the value low byte first. The cast to unsigned makes the shifts well defined for the
// negative sizes that some tests pass.
void Put32(Bytes& out, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

// Builds a depth file: an encoding byte, 0 for raw or 1 for run-length, then width and height, 9
// bytes before the payload. Nothing is checked against the payload, so tests can write headers
// that lie.
Bytes ZbFile(uint8_t encoding, int32_t w, int32_t h, const Bytes& payload)
{
    Bytes out{encoding};
    Put32(out, w);
    Put32(out, h);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Same layout with the pixel format after the height, which makes the header 13 bytes.
Bytes FrmFile(uint8_t encoding, int32_t w, int32_t h, int32_t format, const Bytes& payload)
{
    Bytes out{encoding};
    Put32(out, w);
    Put32(out, h);
    Put32(out, format);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Copies out what was written. A writer without data gives an empty vector, so no range is built
// from a null pointer.
Bytes Written(const MemoryWriter& w)
{
    const ByteBuffer& b = w.GetBuffer();
    return b.GetData() ? Bytes(b.GetData(), b.GetData() + b.GetSize()) : Bytes();
}

// Run is the one element value that may be stored as a run; other elements become literals. The
// length passed on is in bytes, not elements. EXPECT is used because ASSERT cannot appear in a
// function that returns a value.
Bytes Encode(uint32_t elementSize, uint32_t run, const Bytes& data)
{
    MemoryWriter w;
    EXPECT_TRUE(RleEncode(elementSize, run, uint32_t(data.size()), data.data(), w));
    return Written(w);
}

// Stream over a byte vector that refuses to read past its end. It keeps a reference, so the vector
// must outlive the reader.
class SpanReader : public SerialReader {
public:
    explicit SpanReader(const Bytes& b) : _b(b) {}
    bool Read(void* out, DWORD size) override
    {
        // A request that does not fit fails as a whole: nothing is copied and the position stays
        // where it was.
        if (_at + size > _b.size())
            return false;
        memcpy(out, _b.data() + _at, size);
        _at += size;
        return true;
    }

private:
    const Bytes& _b;
    size_t _at = 0;
};

} // namespace

TEST(ZBufferTest, RawPlaneMustMatchItsHeaderExactly)
{
    ZCBuffer plane;
    Bytes six(6, 9);
    // 9 header bytes and 3 * 2 elements make exactly 15.
    EXPECT_TRUE(plane.LoadFromMemory(ZbFile(0, 3, 2, six).data(), 15));
    EXPECT_EQ(plane.width, 3);
    EXPECT_EQ(plane.height, 2);
    EXPECT_FALSE(plane.rle);
    EXPECT_EQ(plane.size, 6);

    // One payload byte too many gives 16 bytes. A length of 14 is one short of what the header
    // needs and 16 is one over; both are refused.
    Bytes file16 = ZbFile(0, 3, 2, Bytes(7, 9));
    EXPECT_FALSE(plane.LoadFromMemory(file16.data(), 14));
    EXPECT_EQ(plane.bytes, nullptr); // a failed load leaves the plane empty
    EXPECT_EQ(plane.width, 0);
    EXPECT_FALSE(plane.LoadFromMemory(file16.data(), 16));

    // Frames: bytes per pixel from the format.
    ZCFrame frame;
    // 13 + 3 * 2 * 2 = 25 bytes for 16-bit pixels; the 32-bit and 24-bit frames below follow the
    // same sum, 13 + 16 and 13 + 6.
    EXPECT_TRUE(frame.LoadFromMemory(FrmFile(0, 3, 2, D3DFMT_A1R5G5B5, Bytes(12)).data(), 25));
    EXPECT_EQ(frame.format, D3DFMT_A1R5G5B5);
    EXPECT_FALSE(frame.LoadFromMemory(FrmFile(0, 3, 2, D3DFMT_A1R5G5B5, Bytes(12)).data(), 24));
    EXPECT_TRUE(frame.LoadFromMemory(FrmFile(0, 2, 2, D3DFMT_A8R8G8B8, Bytes(16)).data(), 29));
    EXPECT_TRUE(frame.LoadFromMemory(FrmFile(0, 2, 1, D3DFMT_R8G8B8, Bytes(6)).data(), 19));
}

TEST(ZBufferTest, HostileHeadersAreRefused)
{
    // The frame flag picks the class to test. Some sizes are chosen to slip past a simple product
    // check: -3 * -2 is 6 and matches the payload, and 0x10000 * 0x10001 wraps to 0x10000 in 32
    // bits. The huge plane claims 2^28 elements from one run byte worth 128.
    struct Case {
        const char* what;
        Bytes file;
        bool frame;
    } cases[] = {
        {"shorter than the header", Bytes{0, 1, 0, 0}, false},
        {"frame shorter than the header", Bytes(12, 0), true},
        {"unknown encoding", ZbFile(2, 1, 1, Bytes{5}), false},
        {"negative width", ZbFile(0, -3, -2, Bytes(6)), false},
        {"zero height", ZbFile(1, 4, 0, Bytes{}), false},
        {"product overflows", ZbFile(0, 0x10000, 0x10001, Bytes(1)), false},
        {"huge plane, tiny RLE", ZbFile(1, 16384, 16384, Bytes{0xFF}), false},
        {"unknown frame format", FrmFile(0, 1, 1, 99, Bytes(4)), true},
        {"zero frame format", FrmFile(0, 1, 1, 0, Bytes(4)), true},
        {"RLE of 24-bit pixels", FrmFile(1, 1, 1, D3DFMT_R8G8B8, Bytes{0x80}), true},
    };
    // Each file goes through both ways of loading, from memory and from a stream, as both have to
    // refuse it and leave no data behind.
    for (const Case& c : cases) {
        if (c.frame) {
            ZCFrame frame;
            EXPECT_FALSE(frame.LoadFromMemory(c.file.data(), uint32_t(c.file.size()))) << c.what;
            SpanReader reader(c.file);
            EXPECT_FALSE(frame.Read(reader, uint32_t(c.file.size()))) << c.what;
            EXPECT_EQ(frame.data, nullptr) << c.what;
        } else {
            ZCBuffer plane;
            EXPECT_FALSE(plane.LoadFromMemory(c.file.data(), uint32_t(c.file.size()))) << c.what;
            SpanReader reader(c.file);
            EXPECT_FALSE(plane.Read(reader, uint32_t(c.file.size()))) << c.what;
            EXPECT_EQ(plane.bytes, nullptr) << c.what;
        }
    }
    ZCBuffer plane;
    EXPECT_FALSE(plane.LoadFromMemory(nullptr, 100));
    // A stream whose stated length is longer than the data it delivers.
    Bytes file = ZbFile(0, 2, 2, Bytes(4));
    // The stream holds 13 bytes but 23 are stated.
    SpanReader reader(file);
    EXPECT_FALSE(plane.Read(reader, uint32_t(file.size()) + 10));
}

TEST(ZBufferTest, RunLengthStreamsMustDecodeToTheHeaderSize)
{
    // 0x82 0x00 0x07: a run of three, then a literal block of one element.
    const Bytes stream{0x82, 0x00, 0x07};
    ZCBuffer plane;
    // The file is a temporary that is gone after this statement, so the plane needs its own copy
    // of the stream for the Write below.
    ASSERT_TRUE(plane.LoadFromMemory(ZbFile(1, 4, 1, stream).data(), 12));
    EXPECT_TRUE(plane.rle);
    MemoryWriter raw;
    ASSERT_TRUE(plane.Write(false, raw));
    // Writing without compression expands the stream and sets the encoding byte to 0.
    EXPECT_EQ(Written(raw), ZbFile(0, 4, 1, Bytes{0, 0, 0, 7}));

    // The good stream decodes to four elements, so widths of 5 and 3 miss it by one in each
    // direction. In the cut block, 0x01 promises two literals and one follows.
    struct Case {
        const char* what;
        int32_t w, h;
        Bytes stream;
    } bad[] = {
        {"one element short", 5, 1, stream},
        {"one element too many", 3, 1, stream},
        {"bytes after the last block", 4, 1, Bytes{0x82, 0x00, 0x07, 0x00}},
        {"literal block cut short", 4, 1, Bytes{0x82, 0x01, 0x07}},
        {"empty stream", 1, 1, Bytes{}},
    };
    for (const Case& c : bad) {
        Bytes file = ZbFile(1, c.w, c.h, c.stream);
        EXPECT_FALSE(plane.LoadFromMemory(file.data(), uint32_t(file.size()))) << c.what;
        SpanReader reader(file);
        EXPECT_FALSE(plane.Read(reader, uint32_t(file.size()))) << c.what;
    }

    // The cursor never reads outside its stream: past the end it gives the
    // run value and says so.
    RleReader8 cursor;
    // 0x03 announces four literals, but a single byte follows.
    const Bytes cut{0x03, 0x05};
    cursor.Init(cut.data(), 2, 0);
    // The result is the run value 0 and not the 5 that is present: a literal block that does not
    // fit is rejected before its first element is used.
    EXPECT_EQ(cursor.Next(), 0);
    EXPECT_TRUE(cursor.Overrun());
}

TEST(ZBufferTest, EncoderKeepsShortRunsLiteral)
{
    // A run can cost two control bytes, its own and one to start the next literal block, so it
    // pays only when it replaces more than two bytes. That takes three 8-bit elements, two 16-bit
    // ones or a single 32-bit one. Data and expected streams are listed low byte first.
    struct Case {
        const char* what;
        uint32_t size, run;
        Bytes data, expected;
    } cases[] = {
        {"run of three then literal", 1, 0, {0, 0, 0, 7}, {0x82, 0x00, 0x07}},
        {"run of two stays literal", 1, 0, {0, 0, 7}, {0x02, 0x00, 0x00, 0x07}},
        {"short run inside literals", 1, 0, {7, 0, 0, 8}, {0x03, 0x07, 0x00, 0x00, 0x08}},
        {"trailing short run", 1, 0, {7, 0}, {0x01, 0x07, 0x00}},
        {"16-bit single key is literal", 2, 0x7C1F, {0x1F, 0x7C, 0x34, 0x12}, {0x01, 0x1F, 0x7C, 0x34, 0x12}},
        {"16-bit two keys are a run", 2, 0x7C1F, {0x1F, 0x7C, 0x1F, 0x7C, 0x34, 0x12}, {0x81, 0x00, 0x34, 0x12}},
        {"32-bit key", 4, 0x00FF00FF, {0xFF, 0x00, 0xFF, 0x00, 1, 2, 3, 4}, {0x80, 0x00, 1, 2, 3, 4}},
        {"nothing", 1, 0, {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Encode(c.size, c.run, c.data), c.expected) << c.what;

    // Blocks hold at most 128 elements.
    Bytes zeros(130, 0);
    // 0xFF is a run of 128. The two zeros left are too few for another run and become a literal
    // block.
    EXPECT_EQ(Encode(1, 0, zeros), (Bytes{0xFF, 0x01, 0x00, 0x00}));
    Bytes ones(130, 1);
    Bytes encoded = Encode(1, 0, ones);
    // A full literal block of 1 + 128 bytes, then a block of two. The second control byte is
    // therefore at index 129.
    ASSERT_EQ(encoded.size(), 1 + 128 + 1 + 2u);
    EXPECT_EQ(encoded[0], 0x7F);
    EXPECT_EQ(encoded[129], 0x01);
}

TEST(ZBufferTest, EncodeDecodeRoundTripsForEveryElementSize)
{
    // A fixed seed makes a failing trial repeatable.
    GameSRand(1234);
    for (uint32_t size : {1u, 2u, 4u}) {
        uint32_t run = size == 1 ? 0 : size == 2 ? kRleRun16 : kRleRun32;
        for (int trial = 0; trial < 20; ++trial) {
            // Counts up to 700 make the data cross the 128-element block limit in many trials.
            uint32_t count = 1 + uint32_t(GameRand() % 700);
            Bytes data;
            for (uint32_t i = 0; i < count; ++i) {
                // Stretches of the run value of random length, and other values.
                bool key = (GameRand() % 3) != 0;
                // Roughly two of three elements are the run value, which gives runs both above and
                // below the shortest length worth encoding.
                uint32_t value = key ? run : uint32_t(GameRand()) * 7919u + 1;
                if (!key && value == run)
                    value ^= 1;
                for (uint32_t b = 0; b < size; ++b)
                    data.push_back(uint8_t(value >> (8 * b)));
            }
            Bytes stream = Encode(size, run, data);
            // The validator gets the expected element count, because a stream that decodes to more
            // or fewer elements is not acceptable.
            ASSERT_TRUE(RleValidate(stream.data(), uint32_t(stream.size()), size, count));
            MemoryWriter decoded;
            // The encoder takes the element size as an argument, while decoding has one function
            // per size.
            bool ok = size == 1   ? RleDecode8(stream.data(), uint32_t(stream.size()), count, decoded)
                      : size == 2 ? RleDecode16(stream.data(), uint32_t(stream.size()), count, decoded)
                                  : RleDecode32(stream.data(), uint32_t(stream.size()), count, decoded);
            ASSERT_TRUE(ok);
            ASSERT_EQ(Written(decoded), data) << "size " << size << " trial " << trial;
        }
    }
}

TEST(ZBufferTest, SixteenBitFrameRoundTripsThroughRawAndBack)
{
    // Runs of the colour key and literal pixels, 6 x 2.
    const Bytes stream{0x83, 0x01, 0x34, 0x12, 0x78, 0x56, 0x85};
    // 0x83 is four key pixels, 0x01 two literals, 0x1234 and 0x5678, and 0x85 six more keys: 12
    // pixels for 6 x 2.
    Bytes file = FrmFile(1, 6, 2, D3DFMT_A1R5G5B5, stream);
    ZCFrame frame;
    ASSERT_TRUE(frame.LoadFromMemory(file.data(), uint32_t(file.size())));

    MemoryWriter raw;
    ASSERT_TRUE(frame.Write(false, raw));
    Bytes rawFile = Written(raw);
    // The 13-byte header and 12 pixels of two bytes.
    ASSERT_EQ(rawFile.size(), 13 + 24u);
    // The first pixel comes from a run and is written out as the colour key 0x7C1F, low byte
    // first.
    EXPECT_EQ(rawFile[13], 0x1F);
    EXPECT_EQ(rawFile[14], 0x7C);

    ZCFrame again;
    ASSERT_TRUE(again.LoadFromMemory(rawFile.data(), uint32_t(rawFile.size())));
    MemoryWriter packed;
    ASSERT_TRUE(again.Write(true, packed));
    // Packing gives back the original bytes because the source stream already splits runs and
    // literals the way the encoder does.
    EXPECT_EQ(Written(packed), file);

    // Writing needs data and a known pixel size.
    ZCFrame empty;
    MemoryWriter nothing;
    EXPECT_FALSE(empty.Write(true, nothing));
}

TEST(ZBufferTest, FilesRoundTripAndTgaNeedsRawOutput)
{
    TempFolder folder{"tm_test_", true};
    ZCBuffer plane;
    ASSERT_TRUE(plane.Create(5, 3, true, 0));
    // Offsets 7 and 8 are columns 2 and 3 of row 1, so there are literals between runs and a
    // shifted row would show.
    plane.bytes[7] = 200;
    plane.bytes[8] = 201;
    for (bool compress : {false, true}) {
        // The upper-case extension checks that the file type is recognised without regard to case.
        std::string path = folder / (compress ? "packed.ZB" : "raw.zb");
        ASSERT_TRUE(plane.SaveToFile(path.c_str(), compress));
        ZCBuffer loaded;
        ASSERT_TRUE(loaded.Load(path.c_str())) << path;
        // Loading keeps the stored form, so the flag follows how the file was written. The planes
        // are therefore compared after raw output.
        EXPECT_EQ(loaded.rle, compress);
        MemoryWriter a, b;
        plane.Write(false, a);
        loaded.Write(false, b);
        EXPECT_EQ(Written(a), Written(b));
    }
    EXPECT_EQ(ReadFileBytes(folder / "raw.zb").size(), 9 + 15u);

    // TGA output exists only in raw form. Asking for compression fails instead of quietly writing
    // an uncompressed file.
    EXPECT_FALSE(plane.SaveToFile((folder / "depth.tga").c_str(), true));
    ASSERT_TRUE(plane.SaveToFile((folder / "depth.tga").c_str(), false));
    Bytes tga = ReadFileBytes(folder / "depth.tga");
    // Header, 256 grey colours of three bytes and 5 * 3 indices.
    ASSERT_EQ(tga.size(), 18 + 256 * 3 + 15u);
    EXPECT_EQ(tga[1], 1); // colour-mapped
    EXPECT_EQ(tga[2], 1);
    EXPECT_EQ(tga[16], 8);
    EXPECT_EQ(tga[17], 0x20);
    EXPECT_EQ(tga[18 + 200 * 3], 200); // grey ramp
    // The depth value is stored as a palette index, and the grey ramp maps index 200 to grey 200.
    EXPECT_EQ(tga[18 + 768 + 7], 200);
    EXPECT_FALSE(plane.SaveToFile((folder / "depth.png").c_str(), false));

    // Frames likewise, and a missing file is simply false.
    Bytes frm = FrmFile(1, 2, 2, D3DFMT_A8R8G8B8, Bytes{0x81, 0x00, 1, 2, 3, 4, 0x80});
    // Two keys, one literal pixel and one key fill the 2 x 2 image.
    ZCFrame frame;
    ASSERT_TRUE(frame.LoadFromMemory(frm.data(), uint32_t(frm.size())));
    ASSERT_TRUE(frame.SaveToFile((folder / "f.frm").c_str(), true));
    EXPECT_EQ(ReadFileBytes(folder / "f.frm"), frm);
    ASSERT_TRUE(frame.SaveToFile((folder / "f.tga").c_str(), false));
    // A 32-bit frame needs no palette, so four pixels of four bytes follow the header directly.
    EXPECT_EQ(ReadFileBytes(folder / "f.tga").size(), 18 + 16u);
    ZCFrame missing;
    EXPECT_FALSE(missing.Load((folder / "none.frm").c_str()));
    // The name is shorter than the extensions that the loader knows, and it must simply fail.
    EXPECT_FALSE(missing.Load("a.b"));
}

TEST(ZBufferTest, ZCBitmapHoldsBothPlanes)
{
    ZCBitmap bitmap("hero.tga");
    Bytes frm = FrmFile(0, 2, 3, D3DFMT_A1R5G5B5, Bytes(12, 1));
    // One byte is enough for the whole plane: 0x85 is a run of six, for 2 x 3.
    Bytes zb = ZbFile(1, 2, 3, Bytes{0x85});
    // The last argument selects the plane: true loads the colour frame, false the depth buffer.
    EXPECT_TRUE(bitmap.LoadFromMemory(frm.data(), unsigned(frm.size()), true));
    EXPECT_EQ(bitmap.width, 2);
    EXPECT_EQ(bitmap.height, 3);
    EXPECT_TRUE(bitmap.LoadFromMemory(zb.data(), unsigned(zb.size()), false));
    // A failed load empties the depth plane, so it is loaded again below before both planes are
    // counted.
    EXPECT_FALSE(bitmap.LoadFromMemory(zb.data(), 3, false));
    ASSERT_TRUE(bitmap.LoadFromMemory(zb.data(), unsigned(zb.size()), false));

    ZCFrame* frame = nullptr;
    ZCBuffer* depth = nullptr;
    // Returns the number of planes and hands out pointers to the bitmap's own members, which the
    // caller must not free.
    EXPECT_EQ(bitmap.GetZCPlanes(&frame, &depth), 2);
    EXPECT_EQ(frame, &bitmap.frame);
    EXPECT_EQ(depth, &bitmap.buffer);
    EXPECT_EQ(bitmap.GetFormat(), D3DFMT_A1R5G5B5);
    EXPECT_EQ(bitmap.GetBitsPerPixel(), 16);
    // Name, the unloaded base figure with its size, both planes, 44.
    EXPECT_EQ(bitmap.GetMemoryUsage(), 9 + 60 + 2 * 3 * 2 + 12 + 1 + 44);
}

class ZBufferImageTest : public testing_render::RenderFixture {};

TEST_F(ZBufferImageTest, PlanesLoadFromOrdinaryImages)
{
    TempFolder folder;
    // Green carries the depth; other channels do not matter.
    folder.Write("depth.bmp", testing_render::MakeBmp(4, 2, [](uint32_t x, uint32_t y) {
                     // The largest depth is 3 * 60 + 1 = 181, so it fits into the green byte. Red
                     // 0xAB and blue 0xCD are there to be noticed if the wrong channel is read.
                     return (uint32_t(x * 60 + y) << 8) | 0xAB00CDu;
                 }));
    ZCBuffer plane;
    ASSERT_TRUE(plane.Load((folder / "depth.bmp").c_str()));
    EXPECT_EQ(plane.width, 4);
    EXPECT_EQ(plane.height, 2);
    EXPECT_FALSE(plane.rle);
    EXPECT_EQ(plane.bytes[0], 0);
    EXPECT_EQ(plane.bytes[3], 180);
    // Pixel (2, 1) holds 2 * 60 + 1.
    EXPECT_EQ(plane.bytes[4 + 2], 121);

    ZCFrame frame;
    // The same picture loaded as a frame keeps four bytes per pixel instead of being reduced to
    // one channel.
    ASSERT_TRUE(frame.Load((folder / "depth.bmp").c_str()));
    EXPECT_EQ(frame.width, 4);
    EXPECT_EQ(frame.format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(frame.size, 4 * 2 * 4);
    // Pixels are stored blue first, so green is the second byte.
    EXPECT_EQ(frame.data[1], 0x00); // green of pixel (0, 0)
}
