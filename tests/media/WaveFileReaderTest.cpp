// The RIFF WAVE reader: formats, data, and files that lie about their chunks.
#include <gtest/gtest.h>

#include <cstring>

#include "media/Sound/WaveFileReader.h"
#include "tests/media/SoundFixtures.h"

using namespace soundtest;

namespace {

// Builds WAVE images in memory, opens them through the reader and checks the format, the data and
// the error codes. One helper makes a well-formed 16-bit mono image, and another overwrites a
// little-endian size field in it, so most broken files are a good one with a single field changed.
// Reading needs a successful open first, and the tests check both sides of that rule. The last
// test goes through file names instead of a memory source.
std::vector<uint8_t> Pcm16Mono(size_t frames)
{
    std::vector<uint8_t> data(frames * 2);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    return WaveImage(WaveSpec{}, data);
}

// Writes the lowest byte first, so 12 becomes 0C 00 00 00. The vector must already reach to at +
// 4.
void SetLe32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(WaveFileReader, ReadsAPcmFile)
{
    auto image = Pcm16Mono(1000);
    SoundMemorySource source(image.data(), static_cast<DWORD>(image.size()));
    WaveFileReader reader;
    ASSERT_EQ(reader.Open(&source), S_OK) << reader.GetError();
    const WAVEFORMATEX* f = reader.GetFormat();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(f->nChannels, 1);
    EXPECT_EQ(f->nSamplesPerSec, 44100u);
    EXPECT_EQ(f->wBitsPerSample, 16);
    EXPECT_EQ(f->cbSize, 0);
    EXPECT_EQ(reader.GetFormatExtra(), nullptr);
    ASSERT_EQ(reader.GetDataSize(), 2000u);
    std::vector<uint8_t> data(3000, 0xEE);
    DWORD read = 0;
    ASSERT_EQ(reader.Read(data.data(), 1500, &read), S_OK);
    EXPECT_EQ(read, 1500u);
    // 1000 frames of two bytes make 2000, so after the first 1500 only 500 are left for this
    // request.
    ASSERT_EQ(reader.Read(data.data() + 1500, 1500, &read), S_OK);
    EXPECT_EQ(read, 500u) << "never past the data chunk";
    // The samples start at 44: 12 bytes of RIFF header, 24 of format chunk and 8 of data header.
    EXPECT_EQ(std::memcmp(data.data(), image.data() + 44, 2000), 0);
    EXPECT_EQ(data[2000], 0xEE);
    // Reading at the end is a success with zero bytes, not an error.
    ASSERT_EQ(reader.Read(data.data(), 10, &read), S_OK);
    EXPECT_EQ(read, 0u);
}

TEST(WaveFileReader, NonPcmFormatKeepsItsExtraBytes)
{
    WaveSpec spec;
    spec.tag = 2;
    spec.bits = 4;
    spec.extra = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    auto image = WaveImage(spec, std::vector<uint8_t>(256, 0x11));
    SoundMemorySource source(image.data(), static_cast<DWORD>(image.size()));
    WaveFileReader reader;
    ASSERT_EQ(reader.Open(&source), S_OK) << reader.GetError();
    EXPECT_EQ(reader.GetFormat()->wFormatTag, 2);
    EXPECT_EQ(reader.GetFormat()->cbSize, 32);
    ASSERT_NE(reader.GetFormatExtra(), nullptr);
    EXPECT_EQ(std::memcmp(reader.GetFormatExtra(), spec.extra.data(), 32), 0);
    EXPECT_EQ(reader.GetDataSize(), 256u);
}

TEST(WaveFileReader, SkipsOtherChunksWithTheirPadding)
{
    // "LIST" of odd size before "fmt ", and "fact" between "fmt " and "data".
    auto plain = Pcm16Mono(10);
    std::vector<uint8_t> image(plain.begin(), plain.begin() + 12);
    // The size field says 3, but the chunk takes 8 + 3 + 1 = 12 bytes, since chunks start on even
    // offsets. A reader that skipped only 3 would look for the next chunk name on the padding
    // byte.
    const char list[] = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    image.insert(image.end(), list, list + sizeof list);
    image.insert(image.end(), plain.begin() + 12, plain.begin() + 36);
    const char fact[] = {'f', 'a', 'c', 't', 4, 0, 0, 0, 9, 9, 9, 9};
    image.insert(image.end(), fact, fact + sizeof fact);
    image.insert(image.end(), plain.begin() + 36, plain.end());
    // The two inserted chunks grow the file from 64 to 88 bytes, so the RIFF size becomes 80.
    SetLe32(image, 4, static_cast<uint32_t>(image.size() - 8));
    SoundMemorySource source(image.data(), static_cast<DWORD>(image.size()));
    WaveFileReader reader;
    ASSERT_EQ(reader.Open(&source), S_OK) << reader.GetError();
    EXPECT_EQ(reader.GetDataSize(), 20u);
}

TEST(WaveFileReader, RefusesBrokenFilesWithAReason)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
    };
    std::vector<Case> cases;
    auto good = Pcm16Mono(100); // fmt at 12 (size at 16), data header at 36 (size at 40), samples at 44
    cases.push_back({"empty", {}});
    cases.push_back({"short header", std::vector<uint8_t>(good.begin(), good.begin() + 10)});
    {
        auto b = good;
        b[0] = 'X';
        cases.push_back({"not RIFF", b});
    }
    {
        auto b = good;
        b[8] = 'A';
        cases.push_back({"not WAVE", b});
    }
    {
        auto b = good;
        b[12] = 'x';
        cases.push_back({"no fmt chunk", b});
    }
    {
        auto b = good;
        b[36] = 'x';
        cases.push_back({"no data chunk", b});
    }
    {
        auto b = good;
        SetLe32(b, 16, 12);
        cases.push_back({"fmt shorter than 16", b});
    }
    {
        auto b = good;
        SetLe32(b, 40, 100000);
        cases.push_back({"data size beyond the file", b});
    }
    {
        auto b = good;
        // Added to the data offset 44 in 32 bits, this size wraps to 28, which would look like an
        // end inside the file.
        SetLe32(b, 40, 0xFFFFFFF0u);
        cases.push_back({"data size near 4 GiB", b});
    }
    {
        auto b = good;
        // Here 20 + size wraps to 12 in 32 bits, the start of this same chunk.
        SetLe32(b, 16, 0xFFFFFFF8u);
        cases.push_back({"fmt size near 4 GiB", b});
    }
    {
        // The format data starts at 20, so only 10 of its 16 bytes are present.
        auto b = std::vector<uint8_t>(good.begin(), good.begin() + 30);
        cases.push_back({"cut inside fmt", b});
    }
    {
        WaveSpec spec;
        spec.tag = 0x55;
        // Two extra bytes make the format chunk 16 + 2 + 2 long and put the extra size field at 20
        // + 16 = 36.
        spec.extra = {1, 2};
        auto b = WaveImage(spec, std::vector<uint8_t>(8, 0));
        b[36] = 200; // extra size now claims 200 bytes in an 20-byte chunk
        cases.push_back({"extra size beyond fmt", b});
    }
    for (const auto& c : cases) {
        SoundMemorySource source(c.image.data(), static_cast<DWORD>(c.image.size()));
        WaveFileReader reader;
        EXPECT_EQ(reader.Open(&source), E_FAIL) << c.name;
        EXPECT_STRNE(reader.GetError(), "") << c.name;
        // Starts at one so that the check for zero proves that the failing Read wrote to it.
        DWORD read = 1;
        uint8_t byte;
        // A reader whose Open failed must behave like one that was never opened.
        EXPECT_EQ(reader.Read(&byte, 1, &read), CO_E_NOTINITIALIZED) << c.name;
        EXPECT_EQ(read, 0u);
    }
}

// A data chunk without samples is valid, unlike a file with no data chunk at all.
TEST(WaveFileReader, EmptyDataChunkOpensWithSizeZero)
{
    auto image = WaveImage(WaveSpec{}, {});
    SoundMemorySource source(image.data(), static_cast<DWORD>(image.size()));
    WaveFileReader reader;
    ASSERT_EQ(reader.Open(&source), S_OK);
    EXPECT_EQ(reader.GetDataSize(), 0u);
}

TEST(WaveFileReader, OpensFilesByPathAndChecksArguments)
{
    WaveFileReader reader;
    // The casts choose the overload, since a bare nullptr would fit both.
    EXPECT_EQ(reader.Open(static_cast<const char*>(nullptr)), E_INVALIDARG);
    EXPECT_EQ(reader.Open(static_cast<SoundDataSource*>(nullptr)), E_INVALIDARG);
    DWORD read = 0;
    // Nothing is open yet, so this also shows that the null buffer is reported ahead of the
    // missing file.
    EXPECT_EQ(reader.Read(nullptr, 1, &read), E_INVALIDARG);
    testkit::TempFolder game("snd", true);
    EXPECT_EQ(reader.Open("missing.wav"), E_FAIL);
    ASSERT_TRUE(WriteFileBytes(game / "Tone.wav", Pcm16Mono(50)));
    // Names resolve without regard to case, as archive names do.
    ASSERT_EQ(reader.Open("TONE.WAV"), S_OK) << reader.GetError();
    // 50 frames of two bytes, read by the same reader whose earlier opens were refused, so a
    // failed Open does not prevent a later one.
    EXPECT_EQ(reader.GetDataSize(), 100u);
}

} // namespace
