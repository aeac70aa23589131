// Block compression of archived files and the byte scrambler.
//
// Stored block: a tag byte (0x80 raw bytes follow; anything else a token
// stream) and the data. Token stream: groups of a 16-bit control word (high
// byte first, bits used from the top, 1 = copy token) and up to 16 tokens:
//   literal      1 byte
//   back-ref     b0 b1: distance d = b0*16 + (b1>>4) (1..4095), length (b1&15)+3
//   run          0 b1 b2 b3 (d = 0): ((b1&15)*256 + b2) + 16 copies of b3
#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "foundation/Archive/ArchiveFormat.h"
#include "foundation/Archive/HarnelArchive.h"

namespace {

// The scramble value in every byte of a 16-byte vector.
typedef uint8_t Vector16 __attribute__((vector_size(16)));
constexpr Vector16 kKey16 = {kArchiveScrambleValue, kArchiveScrambleValue, kArchiveScrambleValue,
                             kArchiveScrambleValue, kArchiveScrambleValue, kArchiveScrambleValue,
                             kArchiveScrambleValue, kArchiveScrambleValue, kArchiveScrambleValue,
                             kArchiveScrambleValue, kArchiveScrambleValue, kArchiveScrambleValue,
                             kArchiveScrambleValue, kArchiveScrambleValue, kArchiveScrambleValue,
                             kArchiveScrambleValue};

// The last bytes, fewer than a vector.
inline void UnscrambleTail(BYTE* npOut, const BYTE* npIn, size_t count)
{
    constexpr uint64_t word = 0x0101010101010101ull * kArchiveScrambleValue;
    size_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        uint64_t v;
        std::memcpy(&v, npIn + i, 8);
        v ^= word;
        std::memcpy(npOut + i, &v, 8);
    }
    for (; i < count; ++i)
        npOut[i] = static_cast<BYTE>(npIn[i] ^ kArchiveScrambleValue);
}

// Every step loads its bytes before it stores any, and steps go forward, so
// the output may overlap the input when it starts at or before it.
void UnscrambleCopy16(BYTE* npOut, const BYTE* npIn, size_t count)
{
    size_t i = 0;
    for (; i + 32 <= count; i += 32)
    {
        Vector16 a, b;
        std::memcpy(&a, npIn + i, 16);
        std::memcpy(&b, npIn + i + 16, 16);
        a ^= kKey16;
        b ^= kKey16;
        std::memcpy(npOut + i, &a, 16);
        std::memcpy(npOut + i + 16, &b, 16);
    }
    UnscrambleTail(npOut + i, npIn + i, count - i);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TM_UNSCRAMBLE_AVX2 1
__attribute__((target("avx2"))) void UnscrambleCopy32(BYTE* npOut, const BYTE* npIn, size_t count)
{
    typedef uint8_t Vector32 __attribute__((vector_size(32)));
    Vector32 key;
    std::memset(&key, kArchiveScrambleValue, sizeof(key));
    size_t i = 0;
    for (; i + 64 <= count; i += 64)
    {
        Vector32 a, b;
        std::memcpy(&a, npIn + i, 32);
        std::memcpy(&b, npIn + i + 32, 32);
        a ^= key;
        b ^= key;
        std::memcpy(npOut + i, &a, 32);
        std::memcpy(npOut + i + 32, &b, 32);
    }
    UnscrambleCopy16(npOut + i, npIn + i, count - i);
}
#endif

using UnscrambleFunction = void (*)(BYTE*, const BYTE*, size_t);

UnscrambleFunction PickUnscramble()
{
#ifdef TM_UNSCRAMBLE_AVX2
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return UnscrambleCopy32;
#endif
    return UnscrambleCopy16;
}

} // namespace

void UnscrambleCopy(void* npOut, const void* npIn, size_t count)
{
    BYTE* out = static_cast<BYTE*>(npOut);
    const BYTE* in = static_cast<const BYTE*>(npIn);
    // Short pieces (block lengths, tags) are not worth the call.
    if (count < 64)
    {
        UnscrambleCopy16(out, in, count);
        return;
    }
    static const UnscrambleFunction unscramble = PickUnscramble();
    unscramble(out, in, count);
}

void ScrambleBytes(void* npBytes, size_t count)
{
    UnscrambleCopy(npBytes, npBytes, count);
}

namespace {

// Wide copies of the decoder: one unaligned load, then one store, so the
// source may end where the destination starts.
inline void Copy8(BYTE* to, const BYTE* from)
{
    uint64_t v;
    std::memcpy(&v, from, 8);
    std::memcpy(to, &v, 8);
}
inline void Copy16(BYTE* to, const BYTE* from)
{
    Vector16 v;
    std::memcpy(&v, from, 16);
    std::memcpy(to, &v, 16);
}

// For a back-reference closer than 8 bytes: the smallest multiple of the
// distance that is at least 8. Once 8 bytes are written the pattern repeats
// with that period, so the rest can be copied 8 bytes at a time.
constexpr uint8_t kPatternPeriod[8] = {0, 8, 8, 9, 8, 10, 12, 14};

// The decoder's wide steps write past the bytes a token produces (at most 24
// bytes from the token's start) and read literals 16 bytes at a time. They run
// only while the output buffer and the stored block have that much left; the
// last tokens are decoded byte-exact, so nothing is read or written outside
// the block and the buffer. The buffer's slack after the largest block covers
// the overrun, so a valid block is decoded wide up to its end.
constexpr ptrdiff_t kWideOutRoom = 24;
constexpr ptrdiff_t kWideInRoom = 16;
static_assert(kArchiveBlockBufferSize - kArchiveBlockCapacity >= kWideOutRoom);
// A whole group (a control word's 16 tokens) is decoded without checking the
// ends per token when the block holds its longest form (16 runs of 4 bytes,
// plus a literal row's wide read) and the buffer its longest output without
// runs (16 back-references of 18 bytes, plus a wide copy's overrun); a run
// within the group is taken there only while that room stays.
constexpr ptrdiff_t kGroupInRoom = 16 * 4 + kWideInRoom;
constexpr ptrdiff_t kGroupOutRoom = 16 * 18 + kWideOutRoom;

// out[j] = from[j mod d] for the 16 bytes j = 0 .. 15 (row 0) and 16 .. 31
// (row 1) of a back-reference closer than 16 bytes: its bytes are the
// pattern of its first d, repeated.
struct RepeatTable {
    alignas(16) uint8_t at[16][2][16];
};
constexpr RepeatTable MakeRepeatTable()
{
    RepeatTable t{};
    for (int d = 1; d < 16; ++d)
        for (int j = 0; j < 16; ++j) {
            t.at[d][0][j] = uint8_t(j % d);
            t.at[d][1][j] = uint8_t((16 + j) % d);
        }
    return t;
}
constexpr RepeatTable kRepeat = MakeRepeatTable();

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TM_DECODE_SSSE3 1
constexpr bool kCanSpread = true;
// The bytes of a back-reference closer than 16 bytes from one load of its
// pattern's d bytes (the rest of the load, bytes from op on within the
// room, is not used), stored as CopyMatchWide stores them. Called from the
// decoder made for SSSE3 alone, into which it is inlined.
__attribute__((target("ssse3"))) inline void SpreadPattern(BYTE* op, const BYTE* from, unsigned d, unsigned n)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i a = _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(kRepeat.at[d][0])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(op), a);
    if (n > 16)
    {
        const __m128i b = _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(kRepeat.at[d][1])));
        const uint16_t tail = static_cast<uint16_t>(_mm_cvtsi128_si32(b));
        std::memcpy(op + 16, &tail, 2);
    }
}
#else
constexpr bool kCanSpread = false;
inline void SpreadPattern(BYTE*, const BYTE*, unsigned, unsigned) {}
#endif

// A back-reference of d bytes (1 to op - start) and n bytes (3 to 18) at op,
// with room for kWideOutRoom bytes.
//
// Back-references mostly copy bytes that the tokens just before wrote, which
// may still wait in the store buffer. A load is served from there only when
// one store holds all its bytes and no later store overlaps them; otherwise
// it waits until the stores reach the cache. So a back-reference whose
// source ends at or before op (d >= n), or a closer one spread by byte
// shuffles (Shuffle, d < 16), is stored as one 16-byte store and, when it is
// longer than 16 bytes, a 2-byte store after it: no two of its stores
// overlap and none reaches past the 18th byte, and a later back-reference to
// the same bytes loads them as they were stored. Its bytes are loaded before
// any is stored.
template <bool Shuffle>
__attribute__((always_inline)) inline void CopyMatchWide(BYTE* op, unsigned d, unsigned n)
{
    const BYTE* from = op - d;
    if (d >= n)
    {
        Vector16 a;
        std::memcpy(&a, from, 16);
        if (n > 16)
        {
            uint16_t b;
            std::memcpy(&b, from + 16, 2);
            std::memcpy(op, &a, 16);
            std::memcpy(op + 16, &b, 2);
        }
        else
        {
            std::memcpy(op, &a, 16);
        }
        return;
    }
    if (Shuffle && kCanSpread && d < 16)
    {
        SpreadPattern(op, from, d, n);
        return;
    }
    // The bytes are the pattern of the first d, repeated: copied forward so
    // that every load reads bytes already stored.
    if (d >= 8)
    {
        Copy8(op, from);
        Copy8(op + 8, from + 8);
        Copy8(op + 16, from + 16);
    }
    else
    {
        for (int k = 0; k < 8; ++k)
            op[k] = from[k];
        const unsigned period = kPatternPeriod[d];
        Copy8(op + 8, op + 8 - period);
        Copy8(op + 16, op + 16 - period);
    }
}

template <bool Shuffle>
__attribute__((always_inline)) inline WORD DecodeBlock(BYTE* npDestination, const BYTE* npSource, DWORD length)
{
    if (length == 0 || !npSource || !npDestination)
        return kBlockCorrupt;
    if (npSource[0] == kBlockTagRaw)
    {
        DWORD n = length - 1;
        if (n > kArchiveBlockBufferSize)
            return kBlockCorrupt;
        std::memcpy(npDestination, npSource + 1, n);
        return static_cast<WORD>(n);
    }
    if (length < 3)
        return kBlockCorrupt;

    // The destination holds kArchiveBlockBufferSize bytes; nothing is written
    // past that, and a block whose output would not fit there is corrupt.
    BYTE* const dst = npDestination;
    BYTE* const oend = dst + kArchiveBlockBufferSize;
    BYTE* op = dst;
    const BYTE* ip = npSource + 3;
    const BYTE* const iend = npSource + length;
    unsigned control = (unsigned(npSource[1]) << 8) | npSource[2];
    unsigned bitsLeft = 16;
    while (ip < iend)
    {
        if (bitsLeft == 0)
        {
            if (iend - ip < 2)
                return kBlockCorrupt;
            control = (unsigned(ip[0]) << 8) | ip[1];
            ip += 2;
            bitsLeft = 16;
            if (ip >= iend)
                return kBlockCorrupt;  // a control word with no token after it
        }
        if (bitsLeft == 16 && iend - ip >= kGroupInRoom && oend - op >= kGroupOutRoom)
        {
            // The whole group; a run that would eat the room the rest needs
            // leaves the remaining tokens to the checked steps below. The
            // control bits sit at the top of c with a marker bit after them:
            // the marker reaches the top once all 16 are used, and a row of
            // literals never counts past it.
            uint32_t c = (uint32_t(control) << 16) | 0x8000u;
            bool whole = true;
            while (c != 0x80000000u)
            {
                if (!(c & 0x80000000u))
                {
                    const unsigned k = static_cast<unsigned>(__builtin_clz(c));
                    Copy16(op, ip);
                    op += k;
                    ip += k;
                    c <<= k;
                    continue;
                }
                // One unsigned comparison refuses a distance beyond the
                // output and sends d = 0 (a run) to its own step.
                const unsigned code = (unsigned(ip[0]) << 8) | ip[1];
                const unsigned d = code >> 4;
                if (size_t(d) - 1 < static_cast<size_t>(op - dst))
                {
                    const unsigned n = (code & 0x0F) + 3;
                    CopyMatchWide<Shuffle>(op, d, n);
                    op += n;
                    ip += 2;
                }
                else if (d != 0)
                {
                    return kBlockCorrupt;
                }
                else
                {
                    const unsigned b1 = ip[1];
                    const unsigned n = (b1 & 0x0F) * 256 + ip[2] + 16;
                    if (ptrdiff_t(n) > (oend - op) - kGroupOutRoom)
                    {
                        whole = false;
                        break;
                    }
                    std::memset(op, ip[3], n);
                    op += n;
                    ip += 4;
                }
                c <<= 1;
            }
            const unsigned used = static_cast<unsigned>(__builtin_ctz(c)) - 15;
            control = (c >> 16) & (0xFFFFu << used) & 0xFFFFu;
            bitsLeft = 16 - used;
            if (whole)
                continue;
        }
        if (!(control & 0x8000))
        {
            // A row of literals: as many as the control word's next zero bits
            // say (at most 16), copied at once.
            unsigned k = static_cast<unsigned>(__builtin_clz(control | 1u)) - 16;
            k = std::min(k, bitsLeft);
            if (iend - ip >= kWideInRoom && oend - op >= kWideInRoom)
            {
                Copy16(op, ip);
            }
            else
            {
                // Near an end: the literals the block and the buffer still hold.
                k = std::min<unsigned>(k, static_cast<unsigned>(iend - ip));
                k = std::min<unsigned>(k, static_cast<unsigned>(oend - op));
                if (k == 0)
                    return kBlockCorrupt;  // no room for the literal
                std::memcpy(op, ip, k);
            }
            op += k;
            ip += k;
            control = (control << k) & 0xFFFF;
            bitsLeft -= k;
            continue;
        }
        if (iend - ip < 2)
            return kBlockCorrupt;
        const unsigned b0 = ip[0], b1 = ip[1];
        const unsigned d = b0 * 16 + (b1 >> 4);
        if (d > 0)
        {
            const unsigned n = (b1 & 0x0F) + 3;
            if (d > static_cast<size_t>(op - dst))
                return kBlockCorrupt;
            if (oend - op >= kWideOutRoom)
            {
                CopyMatchWide<Shuffle>(op, d, n);
            }
            else
            {
                if (n > static_cast<size_t>(oend - op))
                    return kBlockCorrupt;
                const BYTE* from = op - d;
                for (unsigned k = 0; k < n; ++k)
                    op[k] = from[k];
            }
            op += n;
            ip += 2;
        }
        else
        {
            if (iend - ip < 4)
                return kBlockCorrupt;
            const unsigned n = (b1 & 0x0F) * 256 + ip[2] + 16;
            if (n > static_cast<size_t>(oend - op))
                return kBlockCorrupt;
            std::memset(op, ip[3], n);
            op += n;
            ip += 4;
        }
        control = (control << 1) & 0xFFFF;
        --bitsLeft;
    }
    return static_cast<WORD>(op - dst);
}

WORD DecodeBlockPlain(BYTE* npDestination, const BYTE* npSource, DWORD length)
{
    return DecodeBlock<false>(npDestination, npSource, length);
}

#ifdef TM_DECODE_SSSE3
__attribute__((target("ssse3"))) WORD DecodeBlockSsse3(BYTE* npDestination, const BYTE* npSource, DWORD length)
{
    return DecodeBlock<true>(npDestination, npSource, length);
}
#endif

using DecodeFunction = WORD (*)(BYTE*, const BYTE*, DWORD);

DecodeFunction PickDecode()
{
#ifdef TM_DECODE_SSSE3
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3"))
        return DecodeBlockSsse3;
#endif
    return DecodeBlockPlain;
}

} // namespace

WORD HarnelArchive::DecompressBlock(BYTE* npDestination, const BYTE* npSource, DWORD length)
{
    static const DecodeFunction decode = PickDecode();
    return decode(npDestination, npSource, length);
}

WORD HarnelArchive::DecompressBlockPortable(BYTE* npDestination, const BYTE* npSource, DWORD length)
{
    return DecodeBlockPlain(npDestination, npSource, length);
}

bool HarnelArchive::FindMatch(const BYTE* npInput, WORD* npTable, DWORD p, DWORD n, DWORD* npLength,
                              DWORD* npMatch)
{
    // Positions past the block read as 0 (only the last two positions hash
    // them, and no match there can reach 3 bytes).
    DWORD c0 = npInput[p];
    DWORD c1 = p + 1 < n ? npInput[p + 1] : 0;
    DWORD c2 = p + 2 < n ? npInput[p + 2] : 0;
    DWORD h = ((((((c0 * 16) ^ c1) * 16) ^ c2) * 40543u) >> 4) & 0x0FFF;
    DWORD m = npTable[h];
    npTable[h] = static_cast<WORD>(p);
    if (m == 0xFFFF || p - m > 4095)
        return false;
    DWORD l = 0;
    while (l < 18 && p + l < n && npInput[p + l] == npInput[m + l])
        ++l;
    if (l < 3)
        return false;
    *npLength = l;
    *npMatch = m;
    return true;
}

WORD HarnelArchive::CompressBytes(const BYTE* npInput, DWORD n, BYTE* npOutput)
{
    const BYTE* in = npInput;
    BYTE* out = npOutput;
    WORD table[4096];
    std::memset(table, 0xFF, sizeof(table));

    out[0] = kBlockTagCompressed;
    DWORD control = 1;
    DWORD o = 3;
    DWORD flags = 0;
    DWORD t = 0;
    DWORD p = 0;
    while (p < n && o <= n)
    {
        if (t == 16)
        {
            out[control] = static_cast<BYTE>(flags >> 8);
            out[control + 1] = static_cast<BYTE>(flags);
            control = o;
            o += 2;
            flags = 0;
            t = 0;
        }
        DWORD r = 1;
        while (r < 4095 && p + r < n && in[p + r] == in[p])
            ++r;
        DWORD l, m;
        if (r >= 16)
        {
            out[o] = 0;
            out[o + 1] = static_cast<BYTE>((r - 16) >> 8);
            out[o + 2] = static_cast<BYTE>((r - 16) & 0xFF);
            out[o + 3] = in[p];
            o += 4;
            p += r;
            flags = flags * 2 + 1;
        }
        else if (FindMatch(in, table, p, n, &l, &m))
        {
            DWORD code = (p - m) * 16 + (l - 3);
            out[o] = static_cast<BYTE>(code >> 8);
            out[o + 1] = static_cast<BYTE>(code & 0xFF);
            o += 2;
            p += l;
            flags = flags * 2 + 1;
        }
        else
        {
            out[o] = in[p];
            o += 1;
            p += 1;
            flags = flags * 2;
        }
        t += 1;
    }
    flags <<= (16 - t);
    out[control] = static_cast<BYTE>(flags >> 8);
    out[control + 1] = static_cast<BYTE>(flags);
    if (o > n)
    {
        out[0] = kBlockTagRaw;
        std::memcpy(out + 1, in, n);
        return static_cast<WORD>(n + 1);
    }
    return static_cast<WORD>(o);
}

WORD HarnelArchive::CompressBlock(OpenRecord& record, DWORD n)
{
    return CompressBytes(record.block, n, record.stored + 2);
}
