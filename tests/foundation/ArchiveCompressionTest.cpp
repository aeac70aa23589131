/*
 * Exercises the block codec of HarnelArchive in both directions, and the byte scrambling beside
 * it. Compress and Expand wrap the raw calls in vectors and MakeData supplies repeatable input;
 * the tests then compare exact stored bytes or send data through both wrappers. A stored block
 * opens with a tag, 0x80 for raw bytes or 0x40 for tokens. After 0x40 come 16-bit control words,
 * high byte first, whose bits from the top down mark the following tokens as literals or copies.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/Archive/ArchiveFormat.h"
#include "foundation/Archive/HarnelArchive.h"
#include "platform/Random.h"

namespace {

std::vector<BYTE> Compress(const std::vector<BYTE>& input)
{
    // A block that does not shrink is stored one byte longer than its input, so the output needs
    // room beyond input.size().
    std::vector<BYTE> out(input.size() + 8);
    WORD n = HarnelArchive::CompressBytes(input.data(), static_cast<DWORD>(input.size()), out.data());
    out.resize(n);
    return out;
}

// Expands into a block buffer; returns the produced bytes, or nullopt-like
// marker via `corrupt`.
std::vector<BYTE> Expand(const std::vector<BYTE>& stored, bool* corrupt = nullptr)
{
    // DecompressBlock is given no output size, so the buffer has the full block size however short
    // the stored data is.
    std::vector<BYTE> out(kArchiveBlockBufferSize);
    WORD n = HarnelArchive::DecompressBlock(out.data(), stored.data(), static_cast<DWORD>(stored.size()));
    if (corrupt)
        *corrupt = n == kBlockCorrupt;
    // A refused block and an empty raw block both come back as an empty vector; only the flag
    // tells them apart.
    out.resize(n == kBlockCorrupt ? 0 : n);
    return out;
}

// Deterministic test data of several kinds.
std::vector<BYTE> MakeData(size_t n, int kind, uint32_t seed)
{
    std::vector<BYTE> d(n);
    // Unsigned arithmetic wraps, so the same size, kind and seed give the same bytes on every run.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i)
    {
        x = x * 1103515245u + 12345u;
        switch (kind)
        {
        case 0: d[i] = static_cast<BYTE>(x >> 16); break;                      // random
        case 1: d[i] = 'q'; break;                                             // all equal
        case 2: d[i] = static_cast<BYTE>("the quick brown fox "[i % 20]); break; // repeating text
        // About one byte in four is noise. The others hold i / 37, so the background value changes
        // every 37 bytes and short runs mix with literals.
        default: d[i] = static_cast<BYTE>((x >> 16) % 4 == 0 ? (x >> 8) : (i / 37)); break; // mixed runs
        }
    }
    return d;
}

} // namespace

// Seven runs of 4095 make 28665 bytes and the last adds 4085, giving 32750. Stored, that is one
// tag, one control word and eight tokens of four bytes: 35.
TEST(ArchiveCompression, ThirtyTwoThousandEqualBytesMakeEightRuns)
{
    std::vector<BYTE> input(32750, 0x41);
    std::vector<BYTE> stored = Compress(input);
    ASSERT_EQ(stored.size(), 35u);
    EXPECT_EQ(stored[0], 0x40);
    EXPECT_EQ(stored[1], 0xFF);
    EXPECT_EQ(stored[2], 0x00);
    for (int run = 0; run < 8; ++run)
    {
        const BYTE* t = stored.data() + 3 + run * 4;
        // The stored length is 12 bits wide and 16 too small: 4095 is kept as 4079 = 0xFEF, so the
        // low half of t[1] is 0xF and t[2] is 0xEF.
        DWORD length = ((t[1] & 0x0F) * 256 + t[2]) + 16;
        EXPECT_EQ(t[0], 0);
        EXPECT_EQ(t[3], 0x41);
        EXPECT_EQ(length, run < 7 ? 4095u : 4085u) << run;
    }
    EXPECT_EQ(Expand(stored), input);
}

TEST(ArchiveCompression, RepeatedTripletBecomesOneBackReference)
{
    std::vector<BYTE> input = {'x', 'y', 'z', 'x', 'y', 'z', 'x', 'y', 'z'};
    // The copy is longer than its distance, so expanding must go byte by byte and read what it has
    // just written. In 0x33 the upper half is the low part of the distance, the lower half the
    // length less 3.
    std::vector<BYTE> stored = Compress(input);
    // tag, control word 0x1000 (fourth token a copy), x, y, z, distance 3 length 6.
    std::vector<BYTE> expected = {0x40, 0x10, 0x00, 'x', 'y', 'z', 0x00, 0x33};
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(Expand(stored), input);
}

TEST(ArchiveCompression, OneByteAndIncompressibleBlocksAreStoredRaw)
{
    // As tokens a single byte would take a tag, a control word and a literal, four bytes against
    // two for the raw form.
    std::vector<BYTE> one = {0x5C};
    EXPECT_EQ(Compress(one), (std::vector<BYTE>{0x80, 0x5C}));
    std::vector<BYTE> random = MakeData(32750, 0, 7);
    std::vector<BYTE> stored = Compress(random);
    ASSERT_EQ(stored.size(), 32751u);
    EXPECT_EQ(stored[0], 0x80);
    EXPECT_EQ(Expand(stored), random);
    // The raw tag alone is an empty block.
    EXPECT_EQ(Expand({0x80}).size(), 0u);
}

TEST(ArchiveCompression, RoundTripsOverManySizesAndKinds)
{
    std::vector<size_t> sizes;
    for (size_t n = 1; n <= 300; ++n)
        sizes.push_back(n);
    for (size_t n = 301; n < 32750; n = n * 3 / 2 + 7)
        sizes.push_back(n);
    // 4095 is the run length the compressor writes above and 4111 the most a run token can hold
    // (0xFFF + 16); both are tried with the next size up.
    for (size_t n : {4095u, 4096u, 4111u, 4112u, 16383u, 32749u, 32750u})
        sizes.push_back(n);
    for (size_t n : sizes)
        for (int kind = 0; kind < 4; ++kind)
        {
            std::vector<BYTE> input = MakeData(n, kind, static_cast<uint32_t>(n));
            std::vector<BYTE> stored = Compress(input);
            // Raw storage caps the growth at the tag byte, whatever the data.
            ASSERT_LE(stored.size(), n + 1) << n << " kind " << kind;
            bool corrupt = false;
            ASSERT_EQ(Expand(stored, &corrupt), input) << n << " kind " << kind;
            ASSERT_FALSE(corrupt);
        }
}

TEST(ArchiveCompression, CompressibleDataShrinks)
{
    std::vector<BYTE> text = MakeData(32750, 2, 1);
    EXPECT_LT(Compress(text).size(), 32750u / 4);
}

TEST(ArchiveCompression, CorruptTokenStreamsAreRefused)
{
    struct Case
    {
        const char* what;
        std::vector<BYTE> stored;
    };
    // Without the tag the payload is one byte more than the buffer holds.
    std::vector<BYTE> rawTooLong(kArchiveBlockBufferSize + 2, 0);
    rawTooLong[0] = 0x80;
    std::vector<BYTE> runTooLong = {0x40, 0xFF, 0xF0};
    for (int i = 0; i < 9; ++i)
        runTooLong.insert(runTooLong.end(), {0x00, 0x0F, 0xFF, 0x11});  // 9 x 4111 > 32780
    // A copy token with distance 0 is a run and takes four bytes; other copies take two. So 0x00
    // 0x01 0x02 is a run without its value, and 'a' followed by 0x00 0x20 asks for distance 2 when
    // one byte exists.
    const Case cases[] = {
        {"empty stored block", {}},
        {"compressed tag without control word", {0x40}},
        {"control word cut short", {0x40, 0x80}},
        {"reference before the output start", {0x40, 0x80, 0x00, 0x00, 0x10}},
        {"reference further back than produced", {0x40, 0x40, 0x00, 'a', 0x00, 0x20}},
        {"back-reference cut short", {0x40, 0x40, 0x00, 'a', 0x00}},
        {"run token cut short", {0x40, 0x80, 0x00, 0x00, 0x01, 0x02}},
        {"next control word without token", {0x40, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                             16, 0x00, 0x00}},
        {"raw block larger than the buffer", rawTooLong},
        {"runs past the buffer", runTooLong},
    };
    for (const Case& c : cases)
    {
        std::vector<BYTE> out(kArchiveBlockBufferSize);
        EXPECT_EQ(HarnelArchive::DecompressBlock(out.data(), c.stored.data(), static_cast<DWORD>(c.stored.size())),
                  kBlockCorrupt)
            << c.what;
    }
}

TEST(ArchiveCompression, ScrambleIsItsOwnInverseAtAnyAlignment)
{
    std::vector<BYTE> data = MakeData(77, 0, 3);
    // Offsets 0 to 8 reach every alignment within an eight-byte word, and the lengths shrink from
    // 77 to 69 along with them.
    for (size_t start = 0; start < 9; ++start)
    {
        std::vector<BYTE> copy = data;
        ScrambleBytes(copy.data() + start, copy.size() - start);
        for (size_t i = 0; i < copy.size(); ++i)
            ASSERT_EQ(copy[i], i < start ? data[i] : BYTE(data[i] ^ kArchiveScrambleValue));
        ScrambleBytes(copy.data() + start, copy.size() - start);
        ASSERT_EQ(copy, data);
    }
}
