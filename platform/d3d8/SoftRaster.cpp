// Rasterisation of the software device.
//
// Direct3D 8 rules: pixel centres lie at integer coordinates; a pixel belongs
// to a triangle when its centre is inside, or on a top or left edge (the
// top-left fill convention), so triangles sharing an edge never draw a pixel
// twice and a quad whose edges lie at x0 - 0.5 and x1 + 0.5 covers exactly
// the columns x0..x1. Edges are evaluated exactly in 24.8 fixed point.
// Attributes are interpolated linearly in screen space (affine texturing).
//
// The pixel pipeline: texture stages (point or bilinear sampling, the usual
// colour and alpha operations), alpha test, depth test and write, blending
// with every Direct3D 8 blend factor and operation, the colour-write mask,
// and the write in the target's texel layout. A vectorised path takes the
// common sprite case: 32-bit target, one point-sampled texture modulated by
// a constant vertex colour, opaque, alpha-blended or additive.
#include "platform/d3d8/SoftRaster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace d3d8sw {
namespace {

constexpr int kSubBits = 8;
constexpr float kSub = 256.0f;
constexpr float kCoordLimit = 1.0e6f;

inline int Mul8(int a, int b)
{
    const int x = a * b + 128;
    return (x + (x >> 8)) >> 8;
}
inline int Div255(int x)
{
    x += 128;
    return (x + (x >> 8)) >> 8;
}
inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

inline int64_t FloorDiv(int64_t a, int64_t b) // b > 0
{
    int64_t q = a / b;
    if ((a % b) != 0 && a < 0)
        --q;
    return q;
}
inline int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

bool Compare(DWORD func, int value, int reference)
{
    switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return value < reference;
    case D3DCMP_EQUAL: return value == reference;
    case D3DCMP_LESSEQUAL: return value <= reference;
    case D3DCMP_GREATER: return value > reference;
    case D3DCMP_NOTEQUAL: return value != reference;
    case D3DCMP_GREATEREQUAL: return value >= reference;
    default: return true;
    }
}
bool CompareF(DWORD func, float value, float reference)
{
    switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return value < reference;
    case D3DCMP_EQUAL: return value == reference;
    case D3DCMP_LESSEQUAL: return value <= reference;
    case D3DCMP_GREATER: return value > reference;
    case D3DCMP_NOTEQUAL: return value != reference;
    case D3DCMP_GREATEREQUAL: return value >= reference;
    default: return true;
    }
}

struct Color {
    int r, g, b, a;
};
inline Color Unpack(uint32_t c) { return {int((c >> 16) & 255), int((c >> 8) & 255), int(c & 255), int(c >> 24)}; }
inline uint32_t Pack(const Color& c)
{
    return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
}

int AddressCoord(int i, int size, DWORD mode)
{
    switch (mode) {
    case D3DTADDRESS_CLAMP:
    case D3DTADDRESS_BORDER:
        return i < 0 ? 0 : (i >= size ? size - 1 : i);
    case D3DTADDRESS_MIRROR: {
        int period = 2 * size;
        int m = i % period;
        if (m < 0)
            m += period;
        return m < size ? m : period - 1 - m;
    }
    default: {
        int m = i % size;
        return m < 0 ? m + size : m;
    }
    }
}

uint32_t Sample(const StageState& st, float u, float v, bool linear)
{
    const SamplerImage& im = st.image;
    if (!im.texels)
        return 0xFFFFFFFFu; // no texture: opaque white
    const float fu = u * float(im.width), fv = v * float(im.height);
    if (!linear) {
        int x = AddressCoord(int(std::floor(fu)), im.width, st.addressU);
        int y = AddressCoord(int(std::floor(fv)), im.height, st.addressV);
        return im.texels[size_t(y) * size_t(im.pitch) + size_t(x)];
    }
    const float su = fu - 0.5f, sv = fv - 0.5f;
    const float flu = std::floor(su), flv = std::floor(sv);
    const int wx = int((su - flu) * 256.0f + 0.5f), wy = int((sv - flv) * 256.0f + 0.5f);
    const int x0 = AddressCoord(int(flu), im.width, st.addressU), x1 = AddressCoord(int(flu) + 1, im.width, st.addressU);
    const int y0 = AddressCoord(int(flv), im.height, st.addressV),
              y1 = AddressCoord(int(flv) + 1, im.height, st.addressV);
    const uint32_t* r0 = im.texels + size_t(y0) * size_t(im.pitch);
    const uint32_t* r1 = im.texels + size_t(y1) * size_t(im.pitch);
    const uint32_t t[4] = {r0[x0], r0[x1], r1[x0], r1[x1]};
    const int w[4] = {(256 - wx) * (256 - wy), wx * (256 - wy), (256 - wx) * wy, wx * wy};
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int acc = 0;
        for (int i = 0; i < 4; ++i)
            acc += int((t[i] >> shift) & 255) * w[i];
        out |= uint32_t((acc + 32768) >> 16) << shift;
    }
    return out;
}

Color Arg(DWORD sel, const Color& diffuse, const Color& current, const Color& tex, const Color& factor)
{
    Color c;
    switch (sel & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: c = diffuse; break;
    case D3DTA_CURRENT: c = current; break;
    case D3DTA_TEXTURE: c = tex; break;
    case D3DTA_TFACTOR: c = factor; break;
    default: c = {0, 0, 0, 0}; break;
    }
    if (sel & D3DTA_COMPLEMENT)
        c = {255 - c.r, 255 - c.g, 255 - c.b, 255 - c.a};
    if (sel & D3DTA_ALPHAREPLICATE)
        c.r = c.g = c.b = c.a;
    return c;
}

int Op(DWORD op, int a1, int a2, const Color& diffuse, const Color& tex, const Color& current, const Color& factor)
{
    switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return Mul8(a1, a2);
    case D3DTOP_MODULATE2X: return Clamp255(Mul8(a1, a2) * 2);
    case D3DTOP_MODULATE4X: return Clamp255(Mul8(a1, a2) * 4);
    case D3DTOP_ADD: return Clamp255(a1 + a2);
    case D3DTOP_ADDSIGNED: return Clamp255(a1 + a2 - 128);
    case D3DTOP_ADDSIGNED2X: return Clamp255((a1 + a2 - 128) * 2);
    case D3DTOP_SUBTRACT: return Clamp255(a1 - a2);
    case D3DTOP_ADDSMOOTH: return Clamp255(a1 + a2 - Mul8(a1, a2));
    case D3DTOP_BLENDDIFFUSEALPHA: return Div255(a1 * diffuse.a + a2 * (255 - diffuse.a));
    case D3DTOP_BLENDTEXTUREALPHA: return Div255(a1 * tex.a + a2 * (255 - tex.a));
    case D3DTOP_BLENDFACTORALPHA: return Div255(a1 * factor.a + a2 * (255 - factor.a));
    case D3DTOP_BLENDCURRENTALPHA: return Div255(a1 * current.a + a2 * (255 - current.a));
    case D3DTOP_BLENDTEXTUREALPHAPM: return Clamp255(a1 + Mul8(a2, 255 - tex.a));
    default: return a1;
    }
}

int BlendFactor(DWORD f, int s, int d, int sa, int da, bool alphaChannel, bool source)
{
    switch (f) {
    case D3DBLEND_ZERO: return 0;
    case D3DBLEND_ONE: return 255;
    case D3DBLEND_SRCCOLOR: return s;
    case D3DBLEND_INVSRCCOLOR: return 255 - s;
    case D3DBLEND_SRCALPHA: return sa;
    case D3DBLEND_INVSRCALPHA: return 255 - sa;
    case D3DBLEND_DESTALPHA: return da;
    case D3DBLEND_INVDESTALPHA: return 255 - da;
    case D3DBLEND_DESTCOLOR: return d;
    case D3DBLEND_INVDESTCOLOR: return 255 - d;
    case D3DBLEND_SRCALPHASAT: return alphaChannel ? 255 : std::min(sa, 255 - da);
    case D3DBLEND_BOTHSRCALPHA: return source ? sa : 255 - sa;
    case D3DBLEND_BOTHINVSRCALPHA: return source ? 255 - sa : sa;
    default: return source ? 255 : 0;
    }
}

int BlendChannel(const DrawContext& c, int s, int d, int sa, int da, bool alphaChannel)
{
    DWORD sf = c.srcBlend, df = c.destBlend;
    if (sf == D3DBLEND_BOTHSRCALPHA || sf == D3DBLEND_BOTHINVSRCALPHA)
        df = sf;
    const int fs = BlendFactor(sf, s, d, sa, da, alphaChannel, true);
    const int fd = BlendFactor(df, s, d, sa, da, alphaChannel, false);
    switch (c.blendOp) {
    case D3DBLENDOP_SUBTRACT: return Div255(std::max(0, s * fs - d * fd));
    case D3DBLENDOP_REVSUBTRACT: return Div255(std::max(0, d * fd - s * fs));
    case D3DBLENDOP_MIN: return std::min(s, d);
    case D3DBLENDOP_MAX: return std::max(s, d);
    default: return std::min(255, Div255(s * fs + d * fd));
    }
}

// Interpolated attributes of one pixel.
enum { kZ, kR, kG, kB, kA, kU0, kV0, kU1, kV1, kAttrCount };

inline BYTE* PixelAddress(const PixelPlane& p, int x, int y, unsigned bpp)
{
    return p.bits + size_t(y) * size_t(p.pitch) + size_t(x) * bpp;
}

// The full pipeline for one pixel.
void ShadePixel(const DrawContext& c, int x, int y, const float* at, bool linear0, bool linear1)
{
    float* zp = nullptr;
    float z = at[kZ];
    if (c.zEnable && c.depth.bits) {
        zp = reinterpret_cast<float*>(PixelAddress(c.depth, x, y, 4));
        z = std::clamp(z, 0.0f, 1.0f);
        if (!CompareF(c.zFunc, z, *zp))
            return;
    }
    const Color diffuse{Clamp255(int(at[kR] + 0.5f)), Clamp255(int(at[kG] + 0.5f)), Clamp255(int(at[kB] + 0.5f)),
                        Clamp255(int(at[kA] + 0.5f))};
    const Color factor = Unpack(c.textureFactor);
    Color current = diffuse;
    for (int s = 0; s < c.stageCount; ++s) {
        const StageState& st = c.stages[s];
        const int set = st.texCoordIndex & 1;
        const Color tex = Unpack(Sample(st, at[kU0 + 2 * set], at[kV0 + 2 * set], s == 0 ? linear0 : linear1));
        const Color c1 = Arg(st.colorArg1, diffuse, current, tex, factor);
        const Color c2 = Arg(st.colorArg2, diffuse, current, tex, factor);
        Color out = current;
        out.r = Op(st.colorOp, c1.r, c2.r, diffuse, tex, current, factor);
        out.g = Op(st.colorOp, c1.g, c2.g, diffuse, tex, current, factor);
        out.b = Op(st.colorOp, c1.b, c2.b, diffuse, tex, current, factor);
        if (st.alphaOp != D3DTOP_DISABLE) {
            const Color a1 = Arg(st.alphaArg1, diffuse, current, tex, factor);
            const Color a2 = Arg(st.alphaArg2, diffuse, current, tex, factor);
            out.a = Op(st.alphaOp, a1.a, a2.a, diffuse, tex, current, factor);
        }
        current = out;
    }
    if (c.alphaTest && !Compare(c.alphaFunc, current.a, int(c.alphaRef & 255)))
        return;
    if (zp && c.zWrite)
        *zp = z;
    const unsigned bpp = D3D8FormatBytes(c.target.format);
    BYTE* dst = PixelAddress(c.target, x, y, bpp);
    const uint32_t old = D3D8ReadTexel(c.target.format, dst);
    Color res = current;
    if (c.blend || (c.writeMask & 15) != 15) {
        const Color d = Unpack(old);
        if (c.blend) {
            res.r = BlendChannel(c, current.r, d.r, current.a, d.a, false);
            res.g = BlendChannel(c, current.g, d.g, current.a, d.a, false);
            res.b = BlendChannel(c, current.b, d.b, current.a, d.a, false);
            res.a = BlendChannel(c, current.a, d.a, current.a, d.a, true);
        }
        if (!(c.writeMask & D3DCOLORWRITEENABLE_RED))
            res.r = d.r;
        if (!(c.writeMask & D3DCOLORWRITEENABLE_GREEN))
            res.g = d.g;
        if (!(c.writeMask & D3DCOLORWRITEENABLE_BLUE))
            res.b = d.b;
        if (!(c.writeMask & D3DCOLORWRITEENABLE_ALPHA))
            res.a = d.a;
    }
    D3D8WriteTexel(c.target.format, dst, Pack(res));
}

// ---------------------------------------------------------------------------
// The vectorised sprite span.
enum BlendMode { kOpaque, kAlphaBlend, kAdditive };

struct FastSpan {
    uint32_t* dst;
    float* depth; // non-null: write z for every pixel drawn
    float z;
    const uint32_t* tex;
    int texPitch;
    int32_t u, v, du, dv; // 16.16 texel coordinates
    int count;
    int color[4]; // b, g, r, a multipliers (0..255)
    int alphaRef; // alpha test GREATER reference, -1 = no test
};

template <BlendMode Mode, bool Contiguous>
void RunFastSpan(const FastSpan& s)
{
    uint32_t* dst = s.dst;
    int32_t u = s.u, v = s.v;
    int n = s.count;
    const uint32_t* row = s.tex + size_t(v >> 16) * size_t(s.texPitch);
    const uint32_t* src = row + (u >> 16);
    int drawn = 0;
    (void)drawn;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i col = _mm_set_epi16(short(s.color[3]), short(s.color[2]), short(s.color[1]), short(s.color[0]),
                                      short(s.color[3]), short(s.color[2]), short(s.color[1]), short(s.color[0]));
    const __m128i c128 = _mm_set1_epi16(128), c257 = _mm_set1_epi16(257), c255 = _mm_set1_epi16(255);
    const __m128i ref = _mm_set1_epi32(s.alphaRef);
    for (; n >= 4; n -= 4, dst += 4) {
        __m128i t;
        if (Contiguous) {
            t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            src += 4;
        } else {
            uint32_t tx[4];
            for (int i = 0; i < 4; ++i) {
                tx[i] = s.tex[size_t(v >> 16) * size_t(s.texPitch) + size_t(u >> 16)];
                u += s.du;
                v += s.dv;
            }
            t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tx));
        }
        __m128i lo = _mm_unpacklo_epi8(t, zero), hi = _mm_unpackhi_epi8(t, zero);
        lo = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(lo, col), c128), c257);
        hi = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(hi, col), c128), c257);
        const __m128i srcPix = _mm_packus_epi16(lo, hi);
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
        __m128i out;
        if (Mode == kAlphaBlend) {
            const __m128i dlo = _mm_unpacklo_epi8(d, zero), dhi = _mm_unpackhi_epi8(d, zero);
            const __m128i alo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, 0xFF), 0xFF);
            const __m128i ahi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, 0xFF), 0xFF);
            __m128i blo = _mm_add_epi16(_mm_mullo_epi16(lo, alo), _mm_mullo_epi16(dlo, _mm_sub_epi16(c255, alo)));
            __m128i bhi = _mm_add_epi16(_mm_mullo_epi16(hi, ahi), _mm_mullo_epi16(dhi, _mm_sub_epi16(c255, ahi)));
            blo = _mm_mulhi_epu16(_mm_add_epi16(blo, c128), c257);
            bhi = _mm_mulhi_epu16(_mm_add_epi16(bhi, c128), c257);
            out = _mm_packus_epi16(blo, bhi);
        } else if (Mode == kAdditive) {
            out = _mm_adds_epu8(srcPix, d);
        } else {
            out = srcPix;
        }
        if (s.alphaRef >= 0) {
            const __m128i mask = _mm_cmpgt_epi32(_mm_srli_epi32(srcPix, 24), ref);
            out = _mm_or_si128(_mm_and_si128(mask, out), _mm_andnot_si128(mask, d));
            if (s.depth) {
                alignas(16) uint32_t m[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(m), mask);
                for (int i = 0; i < 4; ++i)
                    if (m[i])
                        s.depth[drawn + i] = s.z;
            }
        } else if (s.depth) {
            for (int i = 0; i < 4; ++i)
                s.depth[drawn + i] = s.z;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), out);
        drawn += 4;
    }
#endif
    for (; n > 0; --n, ++dst, ++drawn) {
        uint32_t t;
        if (Contiguous) {
            t = *src++;
        } else {
            t = s.tex[size_t(v >> 16) * size_t(s.texPitch) + size_t(u >> 16)];
            u += s.du;
            v += s.dv;
        }
        int ch[4];
        for (int i = 0; i < 4; ++i)
            ch[i] = Mul8(int((t >> (8 * i)) & 255), s.color[i]);
        if (s.alphaRef >= 0 && ch[3] <= s.alphaRef)
            continue;
        const uint32_t d = *dst;
        uint32_t out = 0;
        for (int i = 0; i < 4; ++i) {
            const int dc = int((d >> (8 * i)) & 255);
            int r = ch[i];
            if (Mode == kAlphaBlend)
                r = Div255(ch[i] * ch[3] + dc * (255 - ch[3]));
            else if (Mode == kAdditive)
                r = std::min(255, ch[i] + dc);
            out |= uint32_t(r) << (8 * i);
        }
        *dst = out;
        if (s.depth)
            s.depth[drawn] = s.z;
    }
}


#if defined(__x86_64__) || defined(__i386__)
// The same span eight pixels at a time on processors with AVX2 (chosen at
// run time); the rest of a span goes through the four-pixel version.
template <BlendMode Mode, bool Contiguous>
__attribute__((target("avx2"))) void RunFastSpanAvx2(const FastSpan& s)
{
    uint32_t* dst = s.dst;
    int32_t u = s.u, v = s.v;
    int n = s.count;
    int done = 0;
    const uint32_t* row = s.tex + size_t(v >> 16) * size_t(s.texPitch);
    const short b = short(s.color[0]), g = short(s.color[1]), r = short(s.color[2]), a = short(s.color[3]);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i col = _mm256_set_epi16(a, r, g, b, a, r, g, b, a, r, g, b, a, r, g, b);
    const __m256i c128 = _mm256_set1_epi16(128), c257 = _mm256_set1_epi16(257), c255 = _mm256_set1_epi16(255);
    const __m256i ref = _mm256_set1_epi32(s.alphaRef);
    for (; n >= 8; n -= 8, dst += 8, done += 8) {
        __m256i t;
        if (Contiguous) {
            t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + (u >> 16)));
            u += 8 << 16;
        } else {
            alignas(32) uint32_t tx[8];
            for (int i = 0; i < 8; ++i) {
                tx[i] = s.tex[size_t(v >> 16) * size_t(s.texPitch) + size_t(u >> 16)];
                u += s.du;
                v += s.dv;
            }
            t = _mm256_load_si256(reinterpret_cast<const __m256i*>(tx));
        }
        __m256i lo = _mm256_unpacklo_epi8(t, zero), hi = _mm256_unpackhi_epi8(t, zero);
        lo = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(lo, col), c128), c257);
        hi = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(hi, col), c128), c257);
        const __m256i srcPix = _mm256_packus_epi16(lo, hi);
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
        __m256i out;
        if (Mode == kAlphaBlend) {
            const __m256i dlo = _mm256_unpacklo_epi8(d, zero), dhi = _mm256_unpackhi_epi8(d, zero);
            const __m256i alo = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(lo, 0xFF), 0xFF);
            const __m256i ahi = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(hi, 0xFF), 0xFF);
            __m256i blo = _mm256_add_epi16(_mm256_mullo_epi16(lo, alo),
                                           _mm256_mullo_epi16(dlo, _mm256_sub_epi16(c255, alo)));
            __m256i bhi = _mm256_add_epi16(_mm256_mullo_epi16(hi, ahi),
                                           _mm256_mullo_epi16(dhi, _mm256_sub_epi16(c255, ahi)));
            blo = _mm256_mulhi_epu16(_mm256_add_epi16(blo, c128), c257);
            bhi = _mm256_mulhi_epu16(_mm256_add_epi16(bhi, c128), c257);
            out = _mm256_packus_epi16(blo, bhi);
        } else if (Mode == kAdditive) {
            out = _mm256_adds_epu8(srcPix, d);
        } else {
            out = srcPix;
        }
        if (s.alphaRef >= 0) {
            const __m256i mask = _mm256_cmpgt_epi32(_mm256_srli_epi32(srcPix, 24), ref);
            out = _mm256_blendv_epi8(d, out, mask);
            if (s.depth) {
                const int bits = _mm256_movemask_ps(_mm256_castsi256_ps(mask));
                for (int i = 0; i < 8; ++i)
                    if (bits & (1 << i))
                        s.depth[done + i] = s.z;
            }
        } else if (s.depth) {
            for (int i = 0; i < 8; ++i)
                s.depth[done + i] = s.z;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), out);
    }
    if (n > 0) {
        FastSpan rest = s;
        rest.dst = dst;
        rest.u = u;
        rest.v = v;
        rest.count = n;
        rest.depth = s.depth ? s.depth + done : nullptr;
        RunFastSpan<Mode, Contiguous>(rest);
    }
}
#define TM_D3D8_AVX2 1
#endif

using FastSpanFn = void (*)(const FastSpan&);

bool IsModulateTexDiffuse(DWORD op, DWORD a1, DWORD a2)
{
    return op == D3DTOP_MODULATE &&
           ((a1 == D3DTA_TEXTURE && (a2 == D3DTA_DIFFUSE || a2 == D3DTA_CURRENT)) ||
            (a2 == D3DTA_TEXTURE && (a1 == D3DTA_DIFFUSE || a1 == D3DTA_CURRENT)));
}

// Chooses the vectorised span for this draw, or null for the full pipeline.
// The caller still checks per triangle that the colour is constant and per
// span that no texture coordinate needs wrapping.
struct FastChoice {
    BlendMode mode;
    bool modulateColor, modulateAlpha, depthWrite;
    int alphaRef;
};

bool ChooseFast(const DrawContext& c, bool linear0, FastChoice& out)
{
    if (c.target.format != D3DFMT_A8R8G8B8 && c.target.format != D3DFMT_X8R8G8B8)
        return false;
    if (c.stageCount != 1 || !c.stages[0].image.texels || linear0 || (c.writeMask & 7) != 7)
        return false;
    if ((c.writeMask & 8) == 0 && c.target.format == D3DFMT_A8R8G8B8)
        return false;
    const StageState& st = c.stages[0];
    if (st.texCoordIndex != 0)
        return false;
    if (IsModulateTexDiffuse(st.colorOp, st.colorArg1, st.colorArg2))
        out.modulateColor = true;
    else if (st.colorOp == D3DTOP_SELECTARG1 && st.colorArg1 == D3DTA_TEXTURE)
        out.modulateColor = false;
    else
        return false;
    if (IsModulateTexDiffuse(st.alphaOp, st.alphaArg1, st.alphaArg2))
        out.modulateAlpha = true;
    else if (st.alphaOp == D3DTOP_SELECTARG1 && st.alphaArg1 == D3DTA_TEXTURE)
        out.modulateAlpha = false;
    else
        return false;
    out.depthWrite = false;
    if (c.zEnable && c.depth.bits) {
        if (c.zFunc != D3DCMP_ALWAYS)
            return false;
        out.depthWrite = c.zWrite;
    }
    if (!c.alphaTest || c.alphaFunc == D3DCMP_ALWAYS)
        out.alphaRef = -1;
    else if (c.alphaFunc == D3DCMP_GREATER)
        out.alphaRef = int(c.alphaRef & 255);
    else
        return false;
    if (!c.blend)
        out.mode = kOpaque;
    else if (c.blendOp != D3DBLENDOP_ADD)
        return false;
    else if (c.srcBlend == D3DBLEND_SRCALPHA && c.destBlend == D3DBLEND_INVSRCALPHA)
        out.mode = kAlphaBlend;
    else if (c.srcBlend == D3DBLEND_ONE && c.destBlend == D3DBLEND_ONE)
        out.mode = kAdditive;
    else if (c.srcBlend == D3DBLEND_ONE && c.destBlend == D3DBLEND_ZERO)
        out.mode = kOpaque;
    else
        return false;
    return true;
}

FastSpanFn PickFastSpan(BlendMode mode, bool contiguous)
{
#if defined(TM_D3D8_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    static const FastSpanFn wide[3][2] = {
        {RunFastSpanAvx2<kOpaque, false>, RunFastSpanAvx2<kOpaque, true>},
        {RunFastSpanAvx2<kAlphaBlend, false>, RunFastSpanAvx2<kAlphaBlend, true>},
        {RunFastSpanAvx2<kAdditive, false>, RunFastSpanAvx2<kAdditive, true>},
    };
    if (avx2)
        return wide[mode][contiguous ? 1 : 0];
#endif
    static const FastSpanFn table[3][2] = {
        {RunFastSpan<kOpaque, false>, RunFastSpan<kOpaque, true>},
        {RunFastSpan<kAlphaBlend, false>, RunFastSpan<kAlphaBlend, true>},
        {RunFastSpan<kAdditive, false>, RunFastSpan<kAdditive, true>},
    };
    return table[mode][contiguous ? 1 : 0];
}

// Whether a stage samples bilinearly for a triangle whose texels per pixel
// are given: the minification filter when texels shrink, else magnification.
bool StageLinear(const StageState& st, float texelsPerPixel)
{
    const DWORD f = texelsPerPixel > 1.0001f ? st.minFilter : st.magFilter;
    return f >= D3DTEXF_LINEAR;
}

float Snap(float v) { return std::round(std::clamp(v, -kCoordLimit, kCoordLimit) * kSub) / kSub; }

} // namespace

void DrawTriangle(const DrawContext& c, const ScreenVertex& v0in, const ScreenVertex& v1in, const ScreenVertex& v2in)
{
    const ScreenVertex* p[3] = {&v0in, &v1in, &v2in};
    int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(p[i]->x) || !std::isfinite(p[i]->y))
            return;
        X[i] = int64_t(std::llround(double(std::clamp(p[i]->x, -kCoordLimit, kCoordLimit)) * kSub));
        Y[i] = int64_t(std::llround(double(std::clamp(p[i]->y, -kCoordLimit, kCoordLimit)) * kSub));
    }
    int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    if (area == 0)
        return;
    // Screen y points down: a positive area is a clockwise triangle.
    if ((c.cullMode == D3DCULL_CCW && area < 0) || (c.cullMode == D3DCULL_CW && area > 0))
        return;
    if (area < 0) {
        std::swap(p[1], p[2]);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        area = -area;
    }

    // Attribute planes: value = base + dx * (x - x0) + dy * (y - y0).
    const float fx[3] = {float(X[0]) / kSub, float(X[1]) / kSub, float(X[2]) / kSub};
    const float fy[3] = {float(Y[0]) / kSub, float(Y[1]) / kSub, float(Y[2]) / kSub};
    float attr[3][kAttrCount];
    for (int i = 0; i < 3; ++i) {
        const ScreenVertex& v = *p[i];
        const float a[kAttrCount] = {v.z, v.r, v.g, v.b, v.a, v.u[0], v.v[0], v.u[1], v.v[1]};
        std::memcpy(attr[i], a, sizeof a);
    }
    const double e1x = fx[1] - fx[0], e1y = fy[1] - fy[0], e2x = fx[2] - fx[0], e2y = fy[2] - fy[0];
    const double det = e1x * e2y - e2x * e1y;
    float ddx[kAttrCount], ddy[kAttrCount];
    for (int k = 0; k < kAttrCount; ++k) {
        const double d1 = attr[1][k] - attr[0][k], d2 = attr[2][k] - attr[0][k];
        ddx[k] = float((d1 * e2y - d2 * e1y) / det);
        ddy[k] = float((d2 * e1x - d1 * e2x) / det);
    }

    bool linear[2] = {false, false};
    for (int s = 0; s < c.stageCount; ++s) {
        const StageState& st = c.stages[s];
        if (!st.image.texels)
            continue;
        const int set = st.texCoordIndex & 1;
        const float tx = std::fabs(ddx[kU0 + 2 * set]) * float(st.image.width) +
                         std::fabs(ddy[kU0 + 2 * set]) * float(st.image.width);
        const float ty = std::fabs(ddx[kV0 + 2 * set]) * float(st.image.height) +
                         std::fabs(ddy[kV0 + 2 * set]) * float(st.image.height);
        linear[s] = StageLinear(st, std::max(tx, ty));
    }

    FastChoice fast{};
    bool useFast = ChooseFast(c, linear[0], fast);
    if (useFast) {
        for (int i = 1; i < 3; ++i)
            if (attr[i][kR] != attr[0][kR] || attr[i][kG] != attr[0][kG] || attr[i][kB] != attr[0][kB] ||
                attr[i][kA] != attr[0][kA] || attr[i][kZ] != attr[0][kZ])
                useFast = false;
    }
    FastSpan span{};
    if (useFast) {
        span.tex = c.stages[0].image.texels;
        span.texPitch = c.stages[0].image.pitch;
        const int r = Clamp255(int(attr[0][kR] + 0.5f)), g = Clamp255(int(attr[0][kG] + 0.5f)),
                  b = Clamp255(int(attr[0][kB] + 0.5f)), a = Clamp255(int(attr[0][kA] + 0.5f));
        span.color[0] = fast.modulateColor ? b : 255;
        span.color[1] = fast.modulateColor ? g : 255;
        span.color[2] = fast.modulateColor ? r : 255;
        span.color[3] = fast.modulateAlpha ? a : 255;
        span.alphaRef = fast.alphaRef;
        span.z = std::clamp(attr[0][kZ], 0.0f, 1.0f);
    }
    const float texW = useFast ? float(c.stages[0].image.width) : 0.0f;
    const float texH = useFast ? float(c.stages[0].image.height) : 0.0f;

    // Edges: E(P) = (Qx - Px)(y - Py) - (Qy - Py)(x - Px), inside when positive,
    // or zero on a top or left edge.
    struct Edge {
        int64_t bx, ay, px, py;
        bool topLeft;
    } edges[3];
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        edges[i].bx = X[j] - X[i];
        edges[i].ay = Y[j] - Y[i];
        edges[i].px = X[i];
        edges[i].py = Y[i];
        edges[i].topLeft = edges[i].ay < 0 || (edges[i].ay == 0 && edges[i].bx > 0);
    }
    const int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
    const int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
    const int yStart = int(std::max<int64_t>(c.clipTop, CeilDiv(minY, 256)));
    const int yEnd = int(std::min<int64_t>(c.clipBottom - 1, FloorDiv(maxY, 256)));
    const int xClipL = int(std::max<int64_t>(c.clipLeft, CeilDiv(minX, 256)));
    const int xClipR = int(std::min<int64_t>(c.clipRight, FloorDiv(maxX, 256) + 1));
    const unsigned bpp = D3D8FormatBytes(c.target.format);
    if (!bpp)
        return;

    for (int y = yStart; y <= yEnd; ++y) {
        const int64_t PY = int64_t(y) << kSubBits;
        int64_t xl = xClipL, xr = xClipR;
        bool empty = false;
        for (const Edge& e : edges) {
            // E(PX) = cst - ay * PX with PX = 256 x.
            const int64_t cst = e.bx * (PY - e.py) + e.ay * e.px;
            if (e.ay == 0) {
                if (cst < 0 || (cst == 0 && !e.topLeft))
                    empty = true;
            } else if (e.ay < 0) {
                const int64_t k = -e.ay * 256; // E = cst + k x
                const int64_t lo = e.topLeft ? CeilDiv(-cst, k) : FloorDiv(-cst, k) + 1;
                xl = std::max(xl, lo);
            } else {
                const int64_t k = e.ay * 256; // E = cst - k x
                const int64_t hi = CeilDiv(cst, k); // x < cst / k (right edges are never top-left)
                xr = std::min(xr, hi);
            }
        }
        if (empty || xl >= xr)
            continue;
        const float dxStart = float(xl) - fx[0], dyRow = float(y) - fy[0];
        float at[kAttrCount];
        for (int k = 0; k < kAttrCount; ++k)
            at[k] = attr[0][k] + ddx[k] * dxStart + ddy[k] * dyRow;
        const int count = int(xr - xl);
        if (useFast) {
            // Texel coordinates at the span's first and last pixel must stay
            // inside the texture (no wrapping in the vectorised path).
            const double u0 = double(at[kU0]) * texW, v0 = double(at[kV0]) * texH;
            const double u1 = u0 + double(ddx[kU0]) * texW * (count - 1),
                         v1 = v0 + double(ddx[kV0]) * texH * (count - 1);
            if (std::min(u0, u1) >= 0.0 && std::max(u0, u1) < texW && std::min(v0, v1) >= 0.0 &&
                std::max(v0, v1) < texH) {
                span.dst = reinterpret_cast<uint32_t*>(PixelAddress(c.target, int(xl), y, 4));
                span.depth = fast.depthWrite ? reinterpret_cast<float*>(PixelAddress(c.depth, int(xl), y, 4))
                                             : nullptr;
                span.u = int32_t(std::floor(u0 * 65536.0));
                span.v = int32_t(std::floor(v0 * 65536.0));
                span.du = int32_t(std::lround(double(ddx[kU0]) * texW * 65536.0));
                span.dv = int32_t(std::lround(double(ddx[kV0]) * texH * 65536.0));
                span.count = count;
                // Keep the last texel inside despite the rounding of the steps.
                const int64_t lastU = int64_t(span.u) + int64_t(span.du) * (count - 1);
                const int64_t lastV = int64_t(span.v) + int64_t(span.dv) * (count - 1);
                if (lastU >= 0 && (lastU >> 16) < int64_t(texW) && lastV >= 0 && (lastV >> 16) < int64_t(texH)) {
                    const bool contiguous = span.dv == 0 && span.du == 65536;
                    PickFastSpan(fast.mode, contiguous)(span);
                    continue;
                }
            }
        }
        for (int64_t x = xl; x < xr; ++x) {
            ShadePixel(c, int(x), y, at, linear[0], linear[1]);
            for (int k = 0; k < kAttrCount; ++k)
                at[k] += ddx[k];
        }
    }
}


bool DrawRectangle(const DrawContext& c, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& cc,
                   const ScreenVertex& d)
{
    // a and d are opposite corners, b-c the shared diagonal.
    const ScreenVertex* v[4] = {&a, &b, &cc, &d};
    int64_t X[4], Y[4];
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(v[i]->x) || !std::isfinite(v[i]->y))
            return false;
        X[i] = int64_t(std::llround(double(std::clamp(v[i]->x, -kCoordLimit, kCoordLimit)) * kSub));
        Y[i] = int64_t(std::llround(double(std::clamp(v[i]->y, -kCoordLimit, kCoordLimit)) * kSub));
    }
    const bool shape = (X[0] == X[1] && Y[0] == Y[2] && X[2] == X[3] && Y[1] == Y[3]) ||
                       (Y[0] == Y[1] && X[0] == X[2] && Y[2] == Y[3] && X[1] == X[3]);
    if (!shape || X[0] == X[3] || Y[0] == Y[3])
        return false;
    for (int i = 1; i < 4; ++i)
        if (v[i]->r != a.r || v[i]->g != a.g || v[i]->b != a.b || v[i]->a != a.a || v[i]->z != a.z)
            return false;
    const int64_t minX = std::min(X[0], X[3]), maxX = std::max(X[0], X[3]);
    const int64_t minY = std::min(Y[0], Y[3]), maxY = std::max(Y[0], Y[3]);
    // Texture coordinates must follow x (u) and y (v) alone.
    float uL[2] = {0, 0}, uR[2] = {0, 0}, vT[2] = {0, 0}, vB[2] = {0, 0};
    bool seenL = false, seenR = false, seenT = false, seenB = false;
    for (int i = 0; i < 4; ++i) {
        const bool left = X[i] == minX, top = Y[i] == minY;
        float* us = left ? uL : uR;
        bool& su = left ? seenL : seenR;
        float* vs = top ? vT : vB;
        bool& sv = top ? seenT : seenB;
        for (int t = 0; t < 2; ++t) {
            if (su && us[t] != v[i]->u[t])
                return false;
            if (sv && vs[t] != v[i]->v[t])
                return false;
            us[t] = v[i]->u[t];
            vs[t] = v[i]->v[t];
        }
        su = sv = true;
    }
    const double x0 = double(minX) / kSub, y0 = double(minY) / kSub;
    const double w = double(maxX - minX) / kSub, h = double(maxY - minY) / kSub;
    double dudx[2], dvdy[2];
    for (int t = 0; t < 2; ++t) {
        dudx[t] = (double(uR[t]) - uL[t]) / w;
        dvdy[t] = (double(vB[t]) - vT[t]) / h;
    }
    bool linear[2] = {false, false};
    for (int s = 0; s < c.stageCount; ++s) {
        const StageState& st = c.stages[s];
        if (!st.image.texels)
            continue;
        const int set = st.texCoordIndex & 1;
        linear[s] = StageLinear(st, float(std::max(std::fabs(dudx[set]) * st.image.width,
                                                   std::fabs(dvdy[set]) * st.image.height)));
    }
    const int xs = int(std::max<int64_t>(c.clipLeft, CeilDiv(minX, 256)));
    const int xe = int(std::min<int64_t>(c.clipRight, CeilDiv(maxX, 256)));
    const int ys = int(std::max<int64_t>(c.clipTop, CeilDiv(minY, 256)));
    const int ye = int(std::min<int64_t>(c.clipBottom, CeilDiv(maxY, 256)));
    if (xs >= xe || ys >= ye)
        return true;
    const unsigned bpp = D3D8FormatBytes(c.target.format);
    if (!bpp)
        return true;

    FastChoice fast{};
    bool useFast = ChooseFast(c, linear[0], fast);
    FastSpan span{};
    const int count = xe - xs;
    double texW = 0, texH = 0;
    if (useFast) {
        texW = c.stages[0].image.width;
        texH = c.stages[0].image.height;
        const double u0 = (uL[0] + dudx[0] * (xs - x0)) * texW;
        const double u1 = u0 + dudx[0] * texW * (count - 1);
        span.u = int32_t(std::floor(u0 * 65536.0));
        span.du = int32_t(std::lround(dudx[0] * texW * 65536.0));
        span.dv = 0;
        const int64_t lastU = int64_t(span.u) + int64_t(span.du) * (count - 1);
        useFast = std::min(u0, u1) >= 0.0 && std::max(u0, u1) < texW && lastU >= 0 && (lastU >> 16) < int64_t(texW);
        span.tex = c.stages[0].image.texels;
        span.texPitch = c.stages[0].image.pitch;
        const int r = Clamp255(int(a.r + 0.5f)), g = Clamp255(int(a.g + 0.5f)), bl = Clamp255(int(a.b + 0.5f)),
                  al = Clamp255(int(a.a + 0.5f));
        span.color[0] = fast.modulateColor ? bl : 255;
        span.color[1] = fast.modulateColor ? g : 255;
        span.color[2] = fast.modulateColor ? r : 255;
        span.color[3] = fast.modulateAlpha ? al : 255;
        span.alphaRef = fast.alphaRef;
        span.z = std::clamp(a.z, 0.0f, 1.0f);
        span.count = count;
    }
    const FastSpanFn fn = useFast ? PickFastSpan(fast.mode, span.du == 65536) : nullptr;
    for (int y = ys; y < ye; ++y) {
        if (fn) {
            // The texel row of this pixel row, as the general path computes it.
            const double vt = double(float(vT[0] + dvdy[0] * (y - y0))) * texH;
            if (vt >= 0.0 && vt < texH) {
                span.v = int32_t(vt * 65536.0);
                span.dst = reinterpret_cast<uint32_t*>(c.target.bits + size_t(y) * size_t(c.target.pitch)) + xs;
                span.depth = fast.depthWrite
                                 ? reinterpret_cast<float*>(c.depth.bits + size_t(y) * size_t(c.depth.pitch)) + xs
                                 : nullptr;
                fn(span);
                continue;
            }
        }
        float at[kAttrCount] = {a.z, a.r, a.g, a.b, a.a, 0, 0, 0, 0};
        for (int t = 0; t < 2; ++t)
            at[kV0 + 2 * t] = float(vT[t] + dvdy[t] * (y - y0));
        for (int x = xs; x < xe; ++x) {
            for (int t = 0; t < 2; ++t)
                at[kU0 + 2 * t] = float(uL[t] + dudx[t] * (x - x0));
            ShadePixel(c, x, y, at, linear[0], linear[1]);
        }
    }
    return true;
}

void DrawLine(const DrawContext& c, const ScreenVertex& a, const ScreenVertex& b, bool drawLastPixel)
{
    const float x0 = Snap(a.x), y0 = Snap(a.y), x1 = Snap(b.x), y1 = Snap(b.y);
    const float dx = x1 - x0, dy = y1 - y0;
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const float major0 = xMajor ? x0 : y0, major1 = xMajor ? x1 : y1;
    const float len = major1 - major0;
    int start = int(std::floor(major0 + 0.5f)), end = int(std::floor(major1 + 0.5f));
    const int step = end >= start ? 1 : -1;
    if (drawLastPixel)
        end += step;
    if (start == end)
        return;
    const float va[kAttrCount] = {a.z, a.r, a.g, a.b, a.a, a.u[0], a.v[0], a.u[1], a.v[1]};
    const float vb[kAttrCount] = {b.z, b.r, b.g, b.b, b.a, b.u[0], b.v[0], b.u[1], b.v[1]};
    for (int m = start; m != end; m += step) {
        const float t = len != 0.0f ? std::clamp((float(m) - major0) / len, 0.0f, 1.0f) : 0.0f;
        const float minor = xMajor ? y0 + dy * t : x0 + dx * t;
        const int n = int(std::floor(minor + 0.5f));
        const int px = xMajor ? m : n, py = xMajor ? n : m;
        if (px < c.clipLeft || px >= c.clipRight || py < c.clipTop || py >= c.clipBottom)
            continue;
        float at[kAttrCount];
        for (int k = 0; k < kAttrCount; ++k)
            at[k] = va[k] + (vb[k] - va[k]) * t;
        ShadePixel(c, px, py, at, false, false);
    }
}

} // namespace d3d8sw
