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

WORD HarnelArchive::DecompressBlock(BYTE* npDestination, const BYTE* npSource, DWORD length)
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

    const BYTE* src = npSource;
    BYTE* dst = npDestination;
    DWORD out = 0;
    DWORD control = (DWORD(src[1]) << 8) | src[2];
    DWORD i = 3;
    int bitsLeft = 16;
    while (i < length)
    {
        if (bitsLeft == 0)
        {
            if (i + 1 >= length)
                return kBlockCorrupt;
            control = (DWORD(src[i]) << 8) | src[i + 1];
            i += 2;
            bitsLeft = 16;
            if (i >= length)
                return kBlockCorrupt;  // a control word with no token after it
        }
        if (!(control & 0x8000))
        {
            // A row of literals: as many as the control word's next zero bits
            // say, copied at once (each must still fit and be in the block).
            DWORD k = static_cast<DWORD>(__builtin_clz(control | 1u) - 16);
            k = std::min<DWORD>(k, static_cast<DWORD>(bitsLeft));
            k = std::min(k, length - i);
            k = std::min(k, kArchiveBlockBufferSize - out);
            if (k == 0)
                return kBlockCorrupt;  // no room for the literal
            std::memcpy(dst + out, src + i, k);
            out += k;
            i += k;
            control = (control << k) & 0xFFFF;
            bitsLeft -= static_cast<int>(k);
            continue;
        }
        {
            if (i + 1 >= length)
                return kBlockCorrupt;
            DWORD b0 = src[i], b1 = src[i + 1];
            DWORD d = b0 * 16 + (b1 >> 4);
            if (d > 0)
            {
                DWORD n = (b1 & 0x0F) + 3;
                if (d > out || out + n > kArchiveBlockBufferSize)
                    return kBlockCorrupt;
                BYTE* from = dst + out - d;
                BYTE* to = dst + out;
                if (d >= 18 && out + 18 <= kArchiveBlockBufferSize)
                    std::memcpy(to, from, 18);  // the longest copy; bytes past n are rewritten later
                else if (d >= n)
                    std::memcpy(to, from, n);
                else
                    for (DWORD k = 0; k < n; ++k)
                        to[k] = from[k];
                out += n;
                i += 2;
            }
            else
            {
                if (i + 3 >= length)
                    return kBlockCorrupt;
                DWORD n = (b1 & 0x0F) * 256 + src[i + 2] + 16;
                if (out + n > kArchiveBlockBufferSize)
                    return kBlockCorrupt;
                std::memset(dst + out, src[i + 3], n);
                out += n;
                i += 4;
            }
        }
        control = (control << 1) & 0xFFFF;
        --bitsLeft;
    }
    return static_cast<WORD>(out);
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
