/*
 * Checks the block codec of the archives and the byte scrambling. Known inputs are compressed and
 * compared byte for byte, or expanded again and compared with the input. For decoding, TokenWriter
 * and RandomTokenStream build token streams the compressor might not produce, and ExpandByteByByte
 * serves as the model: a decoder must give the model's bytes or refuse the same blocks. The edges
 * get the most attention, namely streams cut short, references reaching too far back, and outputs
 * ending exactly at the end of the block buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "foundation/Archive/ArchiveFormat.h"
#include "foundation/Archive/HarnelArchive.h"
#include "platform/core/Random.h"

namespace {

std::vector<BYTE> Compress(const std::vector<BYTE>& input)
{
    // Eight spare bytes are enough because a block that does not shrink is stored raw, one tag
    // byte longer than its input; the round-trip test holds the compressor to that limit.
    std::vector<BYTE> out(input.size() + 8);
    WORD n = HarnelArchive::CompressBytes(input.data(), static_cast<DWORD>(input.size()), out.data());
    out.resize(n);
    return out;
}

using Decoder = WORD (*)(BYTE*, const BYTE*, DWORD);

// The decoder the archives use (with byte shuffles where the processor has
// them) and the one without.
struct NamedDecoder
{
    const char* name;
    Decoder decode;
};
// Tests that loop over this table demand the same result from both decoders, and the name tells
// which one failed.
const NamedDecoder kDecoders[] = {{"chosen", HarnelArchive::DecompressBlock},
                                  {"portable", HarnelArchive::DecompressBlockPortable}};

// Expands into a block buffer; returns the produced bytes, or nullopt-like
// marker via `corrupt`.
std::vector<BYTE> Expand(const std::vector<BYTE>& stored, bool* corrupt = nullptr,
                         Decoder decode = HarnelArchive::DecompressBlock)
{
    // The decoder is not told how large the output is, so it always gets a full block buffer,
    // however little the block should produce.
    std::vector<BYTE> out(kArchiveBlockBufferSize);
    WORD n = decode(out.data(), stored.data(), static_cast<DWORD>(stored.size()));
    if (corrupt)
        *corrupt = n == kBlockCorrupt;
    // kBlockCorrupt is a marker and not a length. A refused block gives an empty result just as an
    // empty block does, so a caller who must tell them apart passes `corrupt`.
    out.resize(n == kBlockCorrupt ? 0 : n);
    return out;
}

// Deterministic test data of several kinds.
std::vector<BYTE> MakeData(size_t n, int kind, uint32_t seed)
{
    std::vector<BYTE> d(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i)
    {
        // The arithmetic wraps at 32 bits, so a seed gives the same data on each run. Bytes are
        // taken from the higher bits, since the low bits of such a generator repeat after short
        // periods.
        x = x * 1103515245u + 12345u;
        switch (kind)
        {
        case 0: d[i] = static_cast<BYTE>(x >> 16); break;                      // random
        case 1: d[i] = 'q'; break;                                             // all equal
        case 2: d[i] = static_cast<BYTE>("the quick brown fox "[i % 20]); break; // repeating text
        // About one byte in four comes from the generator; the others hold i / 37, which stays the
        // same for 37 positions.
        default: d[i] = static_cast<BYTE>((x >> 16) % 4 == 0 ? (x >> 8) : (i / 37)); break; // mixed runs
        }
    }
    return d;
}

// The token stream read one byte at a time, as the format describes it:
// nullopt for a block the decoder must refuse.
std::optional<std::vector<BYTE>> ExpandByteByByte(const std::vector<BYTE>& s)
{
    if (s.empty())
        return std::nullopt;
    // A raw block is the tag and then the bytes themselves, so only its length can be wrong. The
    // tag alone gives an empty block.
    if (s[0] == 0x80)
    {
        if (s.size() - 1 > kArchiveBlockBufferSize)
            return std::nullopt;
        return std::vector<BYTE>(s.begin() + 1, s.end());
    }
    if (s.size() < 3)
        return std::nullopt;
    std::vector<BYTE> out;
    // Control words are stored high byte first: 0x10 0x00 is 0x1000, whose fourth bit from the top
    // marks the fourth token as a copy.
    unsigned control = s[1] << 8 | s[2];
    size_t i = 3;
    int bits = 16;
    // A block ends where its bytes end. Control bits left over at that point are not looked at.
    while (i < s.size())
    {
        if (bits == 0)
        {
            // A new control word is read only when a seventeenth token follows, and it must have
            // at least one byte after it. A block of exactly 16 tokens therefore ends without a
            // second word, and a word with nothing behind it is refused.
            if (i + 2 >= s.size())
                return std::nullopt;
            control = s[i] << 8 | s[i + 1];
            i += 2;
            bits = 16;
        }
        if (!(control & 0x8000))
        {
            if (out.size() >= kArchiveBlockBufferSize)
                return std::nullopt;
            out.push_back(s[i++]);
        }
        else
        {
            if (i + 1 >= s.size())
                return std::nullopt;
            // The distance is 12 bits, the first byte and the upper half of the second: 0x00 0x33
            // gives distance 3 and length 3 + 3 = 6. Distance 0 cannot be a reference, so it marks
            // a run.
            const unsigned d = s[i] * 16 + (s[i + 1] >> 4);
            size_t n;
            if (d > 0)
            {
                n = (s[i + 1] & 15) + 3;
                if (d > out.size() || out.size() + n > kArchiveBlockBufferSize)
                    return std::nullopt;
                // Copied one byte at a time because the source may overlap the output. With
                // distance 3 and length 6, the last three bytes are read from the three this loop
                // has just written.
                for (size_t k = 0; k < n; ++k)
                    out.push_back(out[out.size() - d]);
                i += 2;
            }
            else
            {
                if (i + 3 >= s.size())
                    return std::nullopt;
                // Twelve bits plus 16 give run lengths from 16 to 15 * 256 + 255 + 16 = 4111.
                n = (s[i + 1] & 15) * 256 + s[i + 2] + 16;
                if (out.size() + n > kArchiveBlockBufferSize)
                    return std::nullopt;
                out.insert(out.end(), n, s[i + 3]);
                i += 4;
            }
        }
        // The next token's bit moves to the top; the mask keeps the word at 16 bits.
        control = (control << 1) & 0xFFFF;
        --bits;
    }
    return out;
}

// Writes token streams: tokens are added one by one and the control words
// placed as the format places them.
class TokenWriter
{
public:
    TokenWriter() : _bytes{0x40, 0, 0} {}
    void Literal(BYTE b) { Token(false, {b}); }
    // Distance must be 1 to 4095 and length 3 to 18 to fit the two bytes; nothing is checked here.
    // A distance beyond the output so far is allowed, for building corrupt blocks.
    void Reference(unsigned distance, unsigned length)
    {
        const unsigned code = distance * 16 + (length - 3);
        Token(true, {BYTE(code >> 8), BYTE(code)});
    }
    // Length must be 16 to 4111. The zero first byte and the empty upper half of the second are
    // the distance 0 that marks a run.
    void Run(unsigned length, BYTE b)
    {
        const unsigned n = length - 16;
        Token(true, {0, BYTE(n >> 8), BYTE(n), b});
    }
    std::vector<BYTE> Bytes() const { return _bytes; }

private:
    void Token(bool copy, std::initializer_list<BYTE> token)
    {
        // The control word is added only once a seventeenth token arrives, so a stream never ends
        // in a word without a token.
        if (_tokens == 16)
        {
            _control = _bytes.size();
            _bytes.insert(_bytes.end(), {0, 0});
            _tokens = 0;
        }
        // Bits are filled from the top, eight in each byte: the fourth token has _tokens == 3 and
        // sets 0x80 >> 3 = 0x10 in the first byte.
        if (copy)
            _bytes[_control + (_tokens < 8 ? 0 : 1)] |= BYTE(0x80 >> (_tokens % 8));
        ++_tokens;
        _bytes.insert(_bytes.end(), token);
    }
    std::vector<BYTE> _bytes;
    // Kept as an index, since a pointer would not survive the vector growing. 1 is the place right
    // after the tag.
    size_t _control = 1;
    int _tokens = 0;
};

// Random token streams whose output comes close to the end of the buffer:
// runs up to a random start, then literals, back-references (now and then
// further back than the output reaches) and runs; some are cut short.
std::vector<BYTE> RandomTokenStream(std::mt19937& rng)
{
    TokenWriter w;
    unsigned produced = 0;
    const bool nearEnd = rng() % 2;
    // Half of the streams start 40 to 239 bytes before the end of the buffer, so that the tokens
    // after the lead reach or cross it.
    const unsigned lead = nearEnd ? kArchiveBlockBufferSize - 40 - rng() % 200 : rng() % 64;
    while (produced + 4111 <= lead)
    {
        w.Run(4111, BYTE(rng()));
        produced += 4111;
    }
    // A run cannot be shorter than 16, so a smaller remainder is left out and the output simply
    // starts a little earlier.
    if (lead - produced >= 16)
    {
        w.Run(lead - produced, BYTE(rng()));
        produced = lead;
    }
    const int tokens = 1 + int(rng() % (nearEnd ? 40 : 120));
    for (int t = 0; t < tokens; ++t)
    {
        const unsigned kind = rng() % 8;
        // The first token after an empty lead has to be a literal: there is nothing to refer to
        // yet, and `far` must not be 0, as it is used as a divisor below.
        if (kind < 4 || produced == 0)
        {
            w.Literal(BYTE(rng()));
            produced += 1;
        }
        else if (kind < 7)
        {
            // One time in 16 the range reaches three bytes past the output, which can give a
            // reference the decoders must refuse. 4095 is the largest distance that fits its 12
            // bits.
            const unsigned far = std::min(produced + (rng() % 16 == 0 ? 3u : 0u), 4095u);
            // A third of the references stay within 20 bytes, where source and output are likely
            // to overlap.
            const unsigned d = rng() % 3 == 0 ? 1 + rng() % std::min(far, 20u) : 1 + rng() % far;
            const unsigned n = 3 + rng() % 16;
            w.Reference(d, n);
            produced += n;
        }
        else
        {
            const unsigned n = 16 + rng() % 64;
            w.Run(n, BYTE(rng()));
            produced += n;
        }
    }
    std::vector<BYTE> bytes = w.Bytes();
    // Takes one to six bytes off the end of every fourth stream, roughly, but never the tag.
    if (rng() % 4 == 0)
        bytes.resize(bytes.size() - 1 - rng() % std::min<size_t>(bytes.size() - 1, 6));
    return bytes;
}

} // namespace

TEST(ArchiveCompression, ThirtyTwoThousandEqualBytesMakeEightRuns)
{
    // 32750 = 7 * 4095 + 4085, so eight runs of four bytes follow the three bytes of tag and
    // control word, 35 in all. The compressor stops a run at 4095 although the format allows 4111.
    std::vector<BYTE> input(32750, 0x41);
    std::vector<BYTE> stored = Compress(input);
    ASSERT_EQ(stored.size(), 35u);
    EXPECT_EQ(stored[0], 0x40);
    EXPECT_EQ(stored[1], 0xFF);
    EXPECT_EQ(stored[2], 0x00);
    for (int run = 0; run < 8; ++run)
    {
        const BYTE* t = stored.data() + 3 + run * 4;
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
    std::vector<BYTE> stored = Compress(input);
    // tag, control word 0x1000 (fourth token a copy), x, y, z, distance 3 length 6.
    std::vector<BYTE> expected = {0x40, 0x10, 0x00, 'x', 'y', 'z', 0x00, 0x33};
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(Expand(stored), input);
}

TEST(ArchiveCompression, OneByteAndIncompressibleBlocksAreStoredRaw)
{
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
    // Sizes grow by half each time, to cover the range up to a full block in few steps.
    for (size_t n = 301; n < 32750; n = n * 3 / 2 + 7)
        sizes.push_back(n);
    // Sizes beside the limits: 4095 is the longest distance, 4111 the longest run, and 32750 a
    // full block.
    for (size_t n : {4095u, 4096u, 4111u, 4112u, 16383u, 32749u, 32750u})
        sizes.push_back(n);
    for (size_t n : sizes)
        for (int kind = 0; kind < 4; ++kind)
        {
            std::vector<BYTE> input = MakeData(n, kind, static_cast<uint32_t>(n));
            std::vector<BYTE> stored = Compress(input);
            ASSERT_LE(stored.size(), n + 1) << n << " kind " << kind;
            bool corrupt = false;
            ASSERT_EQ(Expand(stored, &corrupt), input) << n << " kind " << kind;
            ASSERT_FALSE(corrupt);
        }
}

TEST(ArchiveCompression, CompressibleDataShrinks)
{
    // The text repeats every 20 bytes, and an 18-byte reference costs two bytes and one control
    // bit. About 3900 bytes would do, well under the limit of 8187.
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
    // The tag and one byte more than the buffer holds.
    std::vector<BYTE> rawTooLong(kArchiveBlockBufferSize + 2, 0);
    rawTooLong[0] = 0x80;
    std::vector<BYTE> runTooLong = {0x40, 0xFF, 0xF0};
    for (int i = 0; i < 9; ++i)
        runTooLong.insert(runTooLong.end(), {0x00, 0x0F, 0xFF, 0x11});  // 9 x 4111 > 32780
    // The reference cases use small codes: 0x00 0x10 is distance 1 while nothing has been put out,
    // and 0x00 0x20 is distance 2 after a single byte.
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
    // Starts 0 to 8 cover each offset within an eight-byte word, and the length shrinks along with
    // them. Bytes before the start must stay as they are.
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

TEST(ArchiveCompression, DecodingMatchesTheByteByByteReading)
{
    // Random token streams near both ends of the buffer, and compressed blocks
    // with bytes changed: the same bytes, or both refuse the block.
    std::mt19937 rng(5);
    std::vector<std::vector<BYTE>> blocks;
    for (int i = 0; i < 3000; ++i)
        blocks.push_back(RandomTokenStream(rng));
    for (int i = 0; i < 300; ++i)
    {
        std::vector<BYTE> stored = Compress(MakeData(1 + rng() % 32750, 2 + int(rng() % 2), rng()));
        // Up to three single bits are flipped. Index 0 is left out so that the tag survives and
        // the block is still read as the same kind; even one input byte gives two stored bytes, so
        // the divisor is never 0.
        for (int flips = int(rng() % 4); flips > 0; --flips)
            stored[1 + rng() % (stored.size() - 1)] ^= BYTE(1 << (rng() % 8));
        blocks.push_back(stored);
    }
    int refused = 0, full = 0;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const std::optional<std::vector<BYTE>> expected = ExpandByteByByte(blocks[i]);
        for (const NamedDecoder& decoder : kDecoders)
        {
            bool corrupt = false;
            const std::vector<BYTE> got = Expand(blocks[i], &corrupt, decoder.decode);
            ASSERT_EQ(corrupt, !expected.has_value()) << decoder.name << " block " << i;
            if (expected) {
                ASSERT_EQ(got, *expected) << decoder.name << " block " << i;
            }
        }
        refused += !expected;
        // Counts outputs that end within the last 31 bytes of the buffer.
        full += expected && expected->size() + 32 > kArchiveBlockBufferSize;
    }
    // Both outcomes and outputs reaching the buffer's last bytes were tried.
    EXPECT_GT(refused, 100);
    EXPECT_GT(full, 100);
}

TEST(ArchiveCompression, OutputsEndingAtTheBufferEnd)
{
    // Runs up to 30 bytes before the end of the buffer, then the last 30
    // bytes as literals, a back-reference or a run: exactly full is a block,
    // one byte more is corrupt.
    const unsigned lead = kArchiveBlockBufferSize - 30;
    // Fills 32750 bytes with seven runs of 4111 and one of 3973. The byte comes from what is left,
    // so that the runs differ.
    auto leadRuns = [&](TokenWriter& w) {
        unsigned left = lead;
        while (left > 0)
        {
            const unsigned n = std::min(left, 4111u);
            w.Run(n, BYTE(left));
            left -= n;
        }
    };
    struct Case
    {
        const char* what;
        void (*tail)(TokenWriter&, unsigned extra);
    };
    // Each tail adds 30 bytes plus `extra`: 12 + 18 by references, 27 + 3 by literals and a
    // reference, or one run of 30.
    const Case cases[] = {
        {"literals", [](TokenWriter& w, unsigned extra) {
             for (unsigned k = 0; k < 30 + extra; ++k)
                 w.Literal(BYTE(k * 7));
         }},
        {"back-references", [](TokenWriter& w, unsigned extra) {
             w.Reference(100, 12 + extra);
             w.Reference(5, 18);
         }},
        {"literals then a close back-reference", [](TokenWriter& w, unsigned extra) {
             for (unsigned k = 0; k < 27; ++k)
                 w.Literal(BYTE(k));
             w.Reference(1, 3 + extra);
         }},
        {"a run", [](TokenWriter& w, unsigned extra) { w.Run(30 + extra, 0x5A); }},
    };
    for (const Case& c : cases)
        for (unsigned extra : {0u, 1u})
        {
            SCOPED_TRACE(testing::Message() << c.what << " extra " << extra);
            TokenWriter w;
            leadRuns(w);
            c.tail(w, extra);
            const std::optional<std::vector<BYTE>> expected = ExpandByteByByte(w.Bytes());
            bool corrupt = false;
            const std::vector<BYTE> got = Expand(w.Bytes(), &corrupt);
            // The model and the decoder are each held to the rule on their own, so a mistake they
            // shared would still show.
            EXPECT_EQ(corrupt, extra != 0);
            ASSERT_EQ(expected.has_value(), extra == 0);
            if (expected)
            {
                EXPECT_EQ(got.size(), kArchiveBlockBufferSize);
                EXPECT_EQ(got, *expected);
            }
        }
}

TEST(ArchiveCompression, CloseBackReferencesAtEveryDistanceAndLength)
{
    // 32 different bytes, then a back-reference of every distance up to 24
    // and every length: decoded at the end of the block (token by token) and
    // with 100 literals after it (its group decoded whole), by both decoders.
    for (const NamedDecoder& decoder : kDecoders)
        for (unsigned after : {0u, 100u})
            for (unsigned d = 1; d <= 24; ++d)
                for (unsigned n = 3; n <= 18; ++n)
                {
                    SCOPED_TRACE(testing::Message() << decoder.name << " distance " << d << " length " << n
                                                    << " literals after " << after);
                    TokenWriter w;
                    for (unsigned k = 0; k < 32; ++k)
                        w.Literal(BYTE(0x11 + 7 * k));
                    w.Reference(d, n);
                    for (unsigned k = 0; k < after; ++k)
                        w.Literal(BYTE(0x80 + k));
                    const std::optional<std::vector<BYTE>> expected = ExpandByteByByte(w.Bytes());
                    ASSERT_TRUE(expected.has_value());
                    bool corrupt = false;
                    ASSERT_EQ(Expand(w.Bytes(), &corrupt, decoder.decode), *expected);
                }
}
