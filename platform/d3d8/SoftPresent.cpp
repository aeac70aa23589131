// Presentation of the software device: see SoftPresent.h.
//
// A surface pixel takes SDL_MapRGB of the plane pixel's channels through the
// ramp. For a surface without a palette that value is the OR of one piece
// per channel (each channel shifted into its place, with the alpha bits), so
// three tables of 256 pieces, made once a frame with the ramp folded in, give
// every pixel with three look-ups. Rows of a plane the surface's size into
// 32-bit red-green-blue words take the shortest way: copied with the alpha
// bits set when the ramp changes no level, else looked up 16 pixels at a
// time where the processor can (AVX-512 byte permutes), one by one where it
// cannot. Surface rows that sample the same plane row are copies of the row
// above.
#include "platform/d3d8/SoftPresent.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TM_D3D8_PRESENT_X86 1
#endif

namespace d3d8sw {

namespace {

// The ramp's level of a channel's value (its high byte).
struct LevelTables {
    uint8_t level[3][256]; // red, green, blue
    bool identity = true;  // every level its own value
};

void MakeLevels(const D3DGAMMARAMP& gamma, LevelTables& t)
{
    const WORD* ramps[3] = {gamma.red, gamma.green, gamma.blue};
    t.identity = true;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) {
            t.level[c][i] = uint8_t(ramps[c][i] >> 8);
            t.identity &= t.level[c][i] == i;
        }
}

// SDL_MapRGB's piece of each channel's value, through the ramp.
struct MapTables {
    uint32_t red[256], green[256], blue[256];
};

void MakeMap(const SDL_PixelFormat* f, const LevelTables& levels, MapTables& m)
{
    for (int i = 0; i < 256; ++i) {
        m.red[i] = SDL_MapRGB(f, levels.level[0][i], 0, 0);
        m.green[i] = SDL_MapRGB(f, 0, levels.level[1][i], 0);
        m.blue[i] = SDL_MapRGB(f, 0, 0, levels.level[2][i]);
    }
}

inline uint32_t MapPixel(const MapTables& m, uint32_t argb)
{
    return m.red[(argb >> 16) & 255] | m.green[(argb >> 8) & 255] | m.blue[argb & 255];
}

// A surface of 32-bit words with red, green and blue in bits 16, 8 and 0.
bool IsRgbWords(const SDL_PixelFormat* f)
{
    return f->BytesPerPixel == 4 && f->Rmask == 0x00FF0000u && f->Gmask == 0x0000FF00u && f->Bmask == 0x000000FFu &&
           (f->Amask == 0 || f->Amask == 0xFF000000u);
}

bool Is32BitPlane(D3DFORMAT format) { return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8; }

// A row whose levels are the channels' own: the colour bytes as they are,
// the alpha byte the surface's.
void CopyRow(const uint32_t* in, uint32_t* out, int n, uint32_t alphaBits)
{
    for (int i = 0; i < n; ++i)
        out[i] = (in[i] & 0x00FFFFFFu) | alphaBits;
}

// A row through the levels, one pixel at a time.
void LevelRow(const uint32_t* in, uint32_t* out, int n, const LevelTables& t, uint32_t alphaBits)
{
    for (int i = 0; i < n; ++i) {
        const uint32_t p = in[i];
        out[i] = uint32_t(t.level[0][(p >> 16) & 255]) << 16 | uint32_t(t.level[1][(p >> 8) & 255]) << 8 |
                 uint32_t(t.level[2][p & 255]) | alphaBits;
    }
}

#if defined(TM_D3D8_PRESENT_X86)
// The same sixteen pixels at a time: each byte looked up in its channel's
// table of 256 levels by two permutes over four registers of 64 levels,
// the byte's top bit choosing between them.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void LevelRowVbmi(const uint32_t* in, uint32_t* out, int n,
                                                                         const LevelTables& t, uint32_t alphaBits)
{
    __m512i table[3][4];
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k)
            table[c][k] = _mm512_loadu_si512(t.level[c] + 64 * k);
    const __mmask64 greenBytes = 0x2222222222222222ull, redBytes = 0x4444444444444444ull;
    const __m512i colourBits = _mm512_set1_epi32(0x00FFFFFF), alpha = _mm512_set1_epi32(int32_t(alphaBits));
    for (int i = 0; i < n; i += 16) {
        const __mmask16 live = n - i >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - i)) - 1);
        const __m512i p = _mm512_maskz_loadu_epi32(live, in + i);
        const __mmask64 high = _mm512_movepi8_mask(p);
        __m512i level[3];
        for (int c = 0; c < 3; ++c)
            level[c] = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(table[c][0], p, table[c][1]),
                                              _mm512_permutex2var_epi8(table[c][2], p, table[c][3]));
        // Blue bytes from the blue table, green and red from theirs.
        __m512i r = _mm512_mask_blend_epi8(greenBytes, level[2], level[1]);
        r = _mm512_mask_blend_epi8(redBytes, r, level[0]);
        r = _mm512_or_si512(_mm512_and_si512(r, colourBits), alpha);
        _mm512_mask_storeu_epi32(out + i, live, r);
    }
}
#endif

// Any plane format into any surface without a palette: the plane's
// sampled columns of one row through the map.
void MappedRow(const BYTE* in, D3DFORMAT format, unsigned bpp, const int* columns, int n, const MapTables& m,
               BYTE* out, int outBpp)
{
    const size_t bytes = size_t(std::min(outBpp, 4));
    for (int x = 0; x < n; ++x, out += outBpp) {
        const BYTE* texel = in + size_t(columns[x]) * bpp;
        uint32_t argb;
        if (Is32BitPlane(format))
            std::memcpy(&argb, texel, 4);
        else
            argb = D3D8ReadTexel(format, texel);
        const uint32_t px = MapPixel(m, argb);
        std::memcpy(out, &px, bytes);
    }
}

} // namespace

void ShowPlaneReference(const PixelPlane& from, const D3DGAMMARAMP& gamma, SDL_Surface* surface)
{
    if (!surface || surface->w <= 0 || surface->h <= 0 || !from.bits)
        return;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
        return;
    bool identity = true;
    for (int i = 0; i < 256 && identity; ++i)
        identity = gamma.red[i] == i * 257 && gamma.green[i] == i * 257 && gamma.blue[i] == i * 257;
    const int bw = from.width, bh = from.height;
    const unsigned bpp = D3D8FormatBytes(from.format);
    const SDL_PixelFormat* f = surface->format;
    const int outBpp = f->BytesPerPixel;
    for (int y = 0; y < surface->h; ++y) {
        const int sy = int(int64_t(y) * bh / surface->h);
        const BYTE* in = from.bits + size_t(sy) * size_t(from.pitch);
        BYTE* out = static_cast<BYTE*>(surface->pixels) + size_t(y) * size_t(surface->pitch);
        for (int x = 0; x < surface->w; ++x, out += outBpp) {
            const int sx = int(int64_t(x) * bw / surface->w);
            uint32_t c = D3D8ReadTexel(from.format, in + size_t(sx) * bpp);
            Uint8 r = Uint8(c >> 16), g = Uint8(c >> 8), b = Uint8(c);
            if (!identity) {
                r = Uint8(gamma.red[r] >> 8);
                g = Uint8(gamma.green[g] >> 8);
                b = Uint8(gamma.blue[b] >> 8);
            }
            const Uint32 px = SDL_MapRGB(f, r, g, b);
            std::memcpy(out, &px, size_t(std::min(outBpp, 4)));
        }
    }
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
}

void ShowPlane(const PixelPlane& from, const D3DGAMMARAMP& gamma, SDL_Surface* surface)
{
    if (!surface || surface->w <= 0 || surface->h <= 0 || !from.bits)
        return;
    const SDL_PixelFormat* f = surface->format;
    const unsigned bpp = D3D8FormatBytes(from.format);
    // A palette's nearest colour is no sum of channel pieces.
    if (f->palette || f->BytesPerPixel < 1 || f->BytesPerPixel > 4 || bpp == 0) {
        ShowPlaneReference(from, gamma, surface);
        return;
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
        return;
    LevelTables levels;
    MakeLevels(gamma, levels);
    const int sw = surface->w, sh = surface->h;
    const bool whole = sw == from.width && sh == from.height && Is32BitPlane(from.format) && IsRgbWords(f);
    MapTables map;
    static thread_local std::vector<int> columns;
    if (!whole) {
        MakeMap(f, levels, map);
        columns.resize(size_t(sw));
        for (int x = 0; x < sw; ++x)
            columns[size_t(x)] = int(int64_t(x) * from.width / sw);
    }
    bool vbmi = false;
#if defined(TM_D3D8_PRESENT_X86)
    static const bool hasVbmi = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vbmi");
    vbmi = hasVbmi && WidestVectorsAllowed();
#endif
    const size_t rowBytes = size_t(sw) * size_t(f->BytesPerPixel);
    int lastRow = -1;
    for (int y = 0; y < sh; ++y) {
        const int sy = int(int64_t(y) * from.height / sh);
        BYTE* out = static_cast<BYTE*>(surface->pixels) + size_t(y) * size_t(surface->pitch);
        if (sy == lastRow) {
            std::memcpy(out, out - surface->pitch, rowBytes);
            continue;
        }
        lastRow = sy;
        const BYTE* in = from.bits + size_t(sy) * size_t(from.pitch);
        if (!whole) {
            MappedRow(in, from.format, bpp, columns.data(), sw, map, out, f->BytesPerPixel);
            continue;
        }
        const auto* inWords = reinterpret_cast<const uint32_t*>(in);
        auto* outWords = reinterpret_cast<uint32_t*>(out);
        if (levels.identity)
            CopyRow(inWords, outWords, sw, f->Amask);
#if defined(TM_D3D8_PRESENT_X86)
        else if (vbmi)
            LevelRowVbmi(inWords, outWords, sw, levels, f->Amask);
#endif
        else
            LevelRow(inWords, outWords, sw, levels, f->Amask);
    }
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
}

} // namespace d3d8sw
