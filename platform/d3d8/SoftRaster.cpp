// Rasterisation of the software device.
//
// Direct3D 8 rules: pixel centres lie at integer coordinates; a pixel belongs
// to a triangle when its centre is inside, or on a top or left edge (the
// top-left fill convention), so triangles sharing an edge never draw a pixel
// twice and a quad whose edges lie at x0 - 0.5 and x1 + 0.5 covers exactly
// the columns x0..x1. Positions are snapped to 1/256 pixel and edges are
// walked exactly in that fixed point.
//
// Texture coordinates are texels in 16.16 fixed point. A vertex's coordinate
// is rounded to that once; across a triangle it is interpolated exactly from
// the snapped positions (affine texturing): every pixel takes the exact value
// of the triangle's plane there, rounded down. Any two triangles of one plane
// give the same values, so a quad drawn as two triangles, as one quad and as
// a rectangle picks the same texels, and every path below walks the same
// values, so the vectorised rows draw exactly what the full pipeline draws.
//
// The pixel pipeline: texture stages (point or bilinear sampling, the usual
// colour and alpha operations), alpha test, depth test and write, blending
// with every Direct3D 8 blend factor and operation, the colour-write mask,
// and the write in the target's texel layout. Vectorised paths take the
// common sprite case: 32-bit target, one texture modulated by a constant
// vertex colour, opaque, alpha-blended or additive; point-sampled spans of
// triangles and rectangles, and bilinear rows of rectangles.
#include "platform/d3d8/SoftRaster.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace d3d8sw {

void AlphaCoverage::Build(const SamplerImage& image)
{
    const int w = std::max(image.width, 0), h = std::max(image.height, 0);
    columns = (w + (1 << kBlockShift) - 1) >> kBlockShift;
    rows = (h + (1 << kBlockShift) - 1) >> kBlockShift;
    const size_t stride = size_t(columns) + 1;
    counts.assign(stride * (size_t(rows) + 1), 0);
    if (!image.texels)
        return;
    // Blocks holding alpha first (at each block's own corner), then the
    // running counts row by row.
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = image.texels + size_t(y) * size_t(image.pitch);
        uint32_t* blocks = counts.data() + size_t((y >> kBlockShift) + 1) * stride + 1;
        for (int x = 0; x < w; ++x)
            blocks[x >> kBlockShift] |= row[x] >> 24 != 0;
    }
    for (int by = 1; by <= rows; ++by) {
        uint32_t* line = counts.data() + size_t(by) * stride;
        const uint32_t* above = line - stride;
        uint32_t sum = 0;
        for (int bx = 1; bx <= columns; ++bx) {
            sum += line[bx];
            line[bx] = above[bx] + sum;
        }
    }
}

namespace {

using Int128 = __int128;

constexpr int kSubBits = 8;
constexpr float kCoordLimit = 1.0e6f;

// Texture coordinates: a vertex's value is limited to +-2^24 texels, the
// change per pixel and per row to +-2^24 texels and a pixel's value to
// +-2^30 texels (only a triangle too thin to hold two pixels side by side
// can reach those), so every sum fits 64 bits.
constexpr int64_t kTexelLimit = int64_t(1) << 40;
constexpr int64_t kStepLimit = int64_t(1) << 40;
constexpr int64_t kRowLimit = int64_t(1) << 46;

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

// q = floor(n / d) and r = n - q d, 0 <= r < d, for d > 0.
inline void FloorDivMod(Int128 n, int64_t d, Int128& q, int64_t& r)
{
    if (n >= 0 && n < d) { // no division needed (a vertical edge's step, a value at a vertex)
        q = 0;
        r = int64_t(n);
        return;
    }
    if (n >= INT64_MIN && n <= INT64_MAX) {
        const int64_t a = int64_t(n);
        int64_t qq = a / d, rr = a % d;
        if (rr < 0) {
            --qq;
            rr += d;
        }
        q = qq;
        r = rr;
        return;
    }
    Int128 qq = n / d, rr = n % d;
    if (rr < 0) {
        --qq;
        rr += d;
    }
    q = qq;
    r = int64_t(rr);
}

// The nearest double, without the library's 128-bit conversion where the
// value fits 64 bits (the same rounding either way).
inline double ToDouble(Int128 v)
{
    return v >= INT64_MIN && v <= INT64_MAX ? double(int64_t(v)) : double(v);
}

inline int64_t Clamp64(Int128 v, int64_t limit)
{
    return v < -limit ? -limit : (v > limit ? limit : int64_t(v));
}

// A position in 1/256 pixel, rounded half away from zero: a float times 256
// and below 2^28, plus a half, is exact in a double, and truncation rounds.
inline int64_t SnapFixed(float v)
{
    const double d = double(std::clamp(v, -kCoordLimit, kCoordLimit)) * 256.0;
    const int64_t t = int64_t(std::fabs(d) + 0.5);
    return d < 0 ? -t : t;
}

// A vertex's texture coordinate in 16.16 texels of a texture side of `size`.
inline int64_t TexelFixed(float coord, int size)
{
    const double f = double(coord) * double(size) * 65536.0;
    if (!(f > -double(kTexelLimit)))
        return -kTexelLimit; // also NaN
    if (f > double(kTexelLimit))
        return kTexelLimit;
    const double g = f + 0.5;
    const int64_t t = int64_t(g);
    return t - (double(t) > g); // floor(f + 0.5)
}

// A depth (float) or alpha (int) comparison of the render states.
template <class T>
bool Compare(DWORD func, T value, T reference)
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

int AddressCoord(int64_t i, int size, DWORD mode)
{
    switch (mode) {
    case D3DTADDRESS_CLAMP:
    case D3DTADDRESS_BORDER:
        return i < 0 ? 0 : (i >= size ? size - 1 : int(i));
    case D3DTADDRESS_MIRROR: {
        const int64_t period = 2 * int64_t(size);
        int64_t m = i % period;
        if (m < 0)
            m += period;
        return int(m < size ? m : period - 1 - m);
    }
    default: {
        int64_t m = i % size;
        return int(m < 0 ? m + size : m);
    }
    }
}

// Bilinear sampling position of a 16.16 coordinate: the texel before the
// sample point and the weight (0..255, in 256ths) of the one after it. A
// weight that rounds to a whole texel moves to the next texel with weight 0,
// which blends the same texels with the same weights.
inline void LinearPosition(int64_t coord, int64_t& first, int& weight)
{
    const int64_t s = coord - 32768;
    first = s >> 16;
    weight = int(((s & 0xFFFF) + 128) >> 8);
    if (weight == 256) {
        ++first;
        weight = 0;
    }
}

// Blends four texels with weights wx, wy (0..256); the vectorised rows below
// give exactly this.
inline uint32_t Bilinear(uint32_t t00, uint32_t t01, uint32_t t10, uint32_t t11, int wx, int wy)
{
    const uint32_t t[4] = {t00, t01, t10, t11};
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

uint32_t Sample(const StageState& st, int64_t u, int64_t v, bool linear)
{
    const SamplerImage& im = st.image;
    if (!im.texels)
        return 0xFFFFFFFFu; // no texture: opaque white
    if (!linear) {
        const int x = AddressCoord(u >> 16, im.width, st.addressU);
        const int y = AddressCoord(v >> 16, im.height, st.addressV);
        return im.texels[size_t(y) * size_t(im.pitch) + size_t(x)];
    }
    int64_t fx, fy;
    int wx, wy;
    LinearPosition(u, fx, wx);
    LinearPosition(v, fy, wy);
    const int x0 = AddressCoord(fx, im.width, st.addressU), x1 = AddressCoord(fx + 1, im.width, st.addressU);
    const int y0 = AddressCoord(fy, im.height, st.addressV), y1 = AddressCoord(fy + 1, im.height, st.addressV);
    const uint32_t* r0 = im.texels + size_t(y0) * size_t(im.pitch);
    const uint32_t* r1 = im.texels + size_t(y1) * size_t(im.pitch);
    return Bilinear(r0[x0], r0[x1], r1[x0], r1[x1], wx, wy);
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

// Blend operation 0 is none that Direct3D names: it adds, as
// D3DBLENDOP_ADD does (the game's blend states give 0 where they mean an
// add).
inline bool IsAddOperation(DWORD op) { return op == D3DBLENDOP_ADD || op == 0; }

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

// Interpolated attributes of one pixel besides the texture coordinates.
enum { kZ, kR, kG, kB, kA, kAttrCount };

// Texture coordinates of a pixel: u and v of each stage, 16.16 texels.
using StageCoords = int64_t[2][2];

inline BYTE* PixelAddress(const PixelPlane& p, int x, int y, unsigned bpp)
{
    return p.bits + size_t(y) * size_t(p.pitch) + size_t(x) * bpp;
}

inline void Count(const DrawContext& c, uint64_t D3D8RasterCounts::*field, uint64_t n)
{
    if (c.stats)
        c.stats->*field += n;
}

// One stage's colour and alpha operations on its texel.
inline Color CombineStage(const StageState& st, const Color& diffuse, const Color& current, const Color& tex,
                          const Color& factor)
{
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
    return out;
}

// The texture stages of one pixel: its colour before the alpha test.
inline Color CombineStages(const DrawContext& c, const Color& diffuse, const StageCoords& tc, const bool* linear)
{
    const Color factor = Unpack(c.textureFactor);
    Color current = diffuse;
    for (int s = 0; s < c.stageCount; ++s) {
        const StageState& st = c.stages[s];
        current = CombineStage(st, diffuse, current, Unpack(Sample(st, tc[s][0], tc[s][1], linear[s])), factor);
    }
    return current;
}

// The full pipeline for one pixel.
void ShadePixel(const DrawContext& c, int x, int y, const float* at, const StageCoords& tc, const bool* linear)
{
    float* zp = nullptr;
    float z = at[kZ];
    if (c.zEnable && c.depth.bits) {
        zp = reinterpret_cast<float*>(PixelAddress(c.depth, x, y, 4));
        z = std::clamp(z, 0.0f, 1.0f);
        if (!Compare(c.zFunc, z, *zp))
            return;
    }
    const Color diffuse{Clamp255(int(at[kR] + 0.5f)), Clamp255(int(at[kG] + 0.5f)), Clamp255(int(at[kB] + 0.5f)),
                        Clamp255(int(at[kA] + 0.5f))};
    const Color current = CombineStages(c, diffuse, tc, linear);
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
// Texture-coordinate planes.

// A texture coordinate's exact value at a pixel, 16.16 texels, with the
// remainder of its division (0 <= r < det of its plane).
struct TexCursor {
    int64_t q, r;
};

// One texture coordinate (u or v of a stage) over a triangle, exact at
// every pixel: value(x, y) = c0 + floor(N(x, y) / det), N/det being the
// triangle's plane through its vertices' values. Any two triangles of one
// plane give the same values wherever they lie, so a quad drawn whole, as a
// rectangle or as its two triangles picks the same texels, and every drawing
// path walks the same values.
struct TexPlane {
    int64_t det;
    int64_t qx, rx, qy, ry; // change per pixel right and per row down
    int64_t c0, x0, y0;
    // The second and third vertices' values less the first's (texel values
    // below 2^41, so their differences fit; products are taken in 128 bits).
    int64_t d1, d2;
    int64_t e1x, e1y, e2x, e2y;
    double texelsPerPixelX, texelsPerPixelY;

    // The same value everywhere.
    void SetConstant(int64_t value)
    {
        det = 1;
        qx = rx = qy = ry = 0;
        c0 = value;
        x0 = y0 = 0;
        d1 = d2 = 0;
        e1x = e1y = e2x = e2y = 0;
        texelsPerPixelX = texelsPerPixelY = 0;
    }
    // Positions X, Y in 1/256 pixel; c the vertices' values.
    void Set(const int64_t* X, const int64_t* Y, const int64_t* c)
    {
        SetConstant(c[0]);
        x0 = X[0];
        y0 = Y[0];
        d1 = c[1] - c[0];
        d2 = c[2] - c[0];
        if (d1 == 0 && d2 == 0)
            return; // the same value everywhere
        e1x = X[1] - X[0];
        e1y = Y[1] - Y[0];
        e2x = X[2] - X[0];
        e2y = Y[2] - Y[0];
        int64_t d = e1x * e2y - e1y * e2x;
        if (d < 0) {
            d = -d;
            d1 = -d1;
            d2 = -d2;
        }
        det = d;
        const Int128 nx = 256 * (Int128(d1) * e2y - Int128(d2) * e1y);
        const Int128 ny = 256 * (Int128(d2) * e1x - Int128(d1) * e2x);
        Int128 q;
        if (nx != 0) {
            FloorDivMod(nx, d, q, rx);
            qx = Clamp64(q, kStepLimit);
        }
        if (ny != 0) {
            FloorDivMod(ny, d, q, ry);
            qy = Clamp64(q, kStepLimit);
        }
        texelsPerPixelX = std::fabs(ToDouble(nx) / double(d)) / 65536.0;
        texelsPerPixelY = std::fabs(ToDouble(ny) / double(d)) / 65536.0;
    }
    // The value at pixel (x, y).
    TexCursor At(int64_t x, int64_t y) const
    {
        const int64_t dx = (x << kSubBits) - x0, dy = (y << kSubBits) - y0;
        const Int128 n = Int128(d1) * Int128(dx * e2y - dy * e2x) + Int128(d2) * Int128(dy * e1x - dx * e1y);
        TexCursor c;
        Int128 q;
        FloorDivMod(n, det, q, c.r);
        c.q = Clamp64(c0 + q, kRowLimit);
        return c;
    }
    // One pixel to the right, without a branch (the carries follow no
    // pattern).
    void Right(TexCursor& c) const
    {
        c.r += rx;
        const int64_t carry = c.r >= det;
        c.q += qx + carry;
        c.r -= det & -carry;
    }
    void Left(TexCursor& c) const
    {
        c.r -= rx;
        const int64_t borrow = c.r < 0;
        c.q -= qx + borrow;
        c.r += det & -borrow;
    }
    // One row down and dx (-2 to 2) columns right, without a branch (how
    // far a slanted edge moves follows no pattern either).
    void DownNear(TexCursor& c, int64_t dx) const
    {
        const int64_t r = c.r + ry + rx * dx; // in (-2 det, 4 det)
        const int64_t carry = int64_t(r >= det) + int64_t(r >= 2 * det) + int64_t(r >= 3 * det) - int64_t(r < 0) -
                              int64_t(r < -det);
        c.q += qy + qx * dx + carry;
        c.r = r - det * carry;
    }
    void Down(TexCursor& c) const
    {
        c.r += ry;
        const int64_t carry = c.r >= det;
        c.q += qy + carry;
        c.r -= det & -carry;
    }
    // dx columns right and dy rows down.
    __attribute__((always_inline)) void Move(TexCursor& c, int64_t dx, int64_t dy) const
    {
        if (dy == 1 && dx >= -8 && dx <= 8) {
            // The next row of a span whose start moved by a few columns.
            Down(c);
            for (; dx > 0; --dx)
                Right(c);
            for (; dx < 0; ++dx)
                Left(c);
            return;
        }
        MoveFar(c, dx, dy);
    }
    __attribute__((noinline)) void MoveFar(TexCursor& c, int64_t dx, int64_t dy) const
    {
        Int128 q = Int128(c.q) + Int128(dx) * qx + Int128(dy) * qy;
        Int128 r = Int128(c.r) + Int128(dx) * rx + Int128(dy) * ry;
        if (r < 0 || r >= det) {
            Int128 k;
            int64_t rr;
            FloorDivMod(r, det, k, rr);
            q += k;
            r = rr;
        }
        c.q = Clamp64(q, kRowLimit);
        c.r = int64_t(r);
    }
    // The value `count` - 1 pixels right of c (exact).
    int64_t Last(TexCursor c, int count) const
    {
        if (rx == 0)
            return c.q + int64_t(count - 1) * qx;
        Move(c, count - 1, 0);
        return c.q;
    }
    // Steps right are whole 16.16 values: stepping by qx is exact.
    bool WholeSteps() const { return rx == 0; }
    // Whether the value at (x, y) of the plane is `value` exactly.
    static bool Holds(const int64_t* X, const int64_t* Y, const int64_t* c, int64_t x, int64_t y, int64_t value)
    {
        const int64_t ex1 = X[1] - X[0], ey1 = Y[1] - Y[0], ex2 = X[2] - X[0], ey2 = Y[2] - Y[0];
        const int64_t d = ex1 * ey2 - ey1 * ex2;
        const Int128 f1 = c[1] - c[0], f2 = c[2] - c[0];
        const int64_t dx = x - X[0], dy = y - Y[0];
        const Int128 n = f1 * Int128(dx * ey2 - dy * ex2) + f2 * Int128(dy * ex1 - dx * ey1);
        return n == Int128(value - c[0]) * d;
    }
};

// A vertex's texture coordinates for a stage, in 16.16 texels.
inline void VertexTexels(const StageState& st, const ScreenVertex& v, int64_t& u, int64_t& t)
{
    const int set = st.texCoordIndex & 1;
    u = TexelFixed(v.u[set], st.image.width);
    t = TexelFixed(v.v[set], st.image.height);
}

// The texture-coordinate planes of a draw's textured stages, and a cursor
// over them.
using StageCursors = TexCursor[2][2]; // [stage][u, v]

struct StagePlanes {
    TexPlane plane[2][2]; // [stage][u, v]
    bool linear[2] = {false, false};
    int count = 0; // stages with planes

    void Set(const DrawContext& c, const ScreenVertex* const* v, const int64_t* X, const int64_t* Y)
    {
        count = c.stageCount;
        for (int s = 0; s < c.stageCount; ++s) {
            const StageState& st = c.stages[s];
            linear[s] = false;
            if (!st.image.texels) {
                plane[s][0].SetConstant(0);
                plane[s][1].SetConstant(0);
                continue;
            }
            int64_t cu[3], cv[3];
            for (int i = 0; i < 3; ++i)
                VertexTexels(st, *v[i], cu[i], cv[i]);
            TexPlane& pu = plane[s][0];
            TexPlane& pv = plane[s][1];
            pu.Set(X, Y, cu);
            pv.Set(X, Y, cv);
            // The minification filter when texels shrink, else magnification.
            const double t = std::max(pu.texelsPerPixelX + pu.texelsPerPixelY, pv.texelsPerPixelX + pv.texelsPerPixelY);
            linear[s] = (t > 1.0001 ? st.minFilter : st.magFilter) >= D3DTEXF_LINEAR;
        }
    }
    void At(int64_t x, int64_t y, StageCursors& cur) const
    {
        std::memset(cur, 0, sizeof cur);
        for (int s = 0; s < count; ++s)
            for (int k = 0; k < 2; ++k)
                cur[s][k] = plane[s][k].At(x, y);
    }
    void Move(StageCursors& cur, int64_t dx, int64_t dy) const
    {
        for (int s = 0; s < count; ++s)
            for (int k = 0; k < 2; ++k)
                plane[s][k].Move(cur[s][k], dx, dy);
    }
    void Right(StageCursors& cur) const
    {
        for (int s = 0; s < count; ++s)
            for (int k = 0; k < 2; ++k)
                plane[s][k].Right(cur[s][k]);
    }
    void Values(const StageCursors& cur, StageCoords& tc) const
    {
        for (int s = 0; s < 2; ++s)
            for (int k = 0; k < 2; ++k)
                tc[s][k] = s < count ? cur[s][k].q : 0;
    }
};

// ---------------------------------------------------------------------------
// The vectorised sprite spans.
// kAlphaAdditive: the source by its own alpha added to the target,
// saturating (a light): min(255, s sa / 255 + d), which is the pipeline's
// rounded (s sa + d 255) / 255 for every s, sa and d.
enum BlendMode { kOpaque, kAlphaBlend, kAdditive, kAlphaAdditive };

// How a row walks the texture: texels side by side, whole 16.16 steps,
// steps with remainders (exact lanes, below), or along one texel row by a
// list of texel columns (a scaled rectangle's rows, which all read the same
// columns).
enum Walk { kContiguous, kStepped, kExact, kColumns };

// Exact steps of rows whose texel coordinates change by fractions of a
// 16.16 unit per pixel: with a row's value q and remainder r (0 <= r < det),
// lane j of a group of eight takes q + offset[j] + (r + rest[j] >= det), and
// the next group starts at q + offset8 + (r + rest8 >= det) the same way.
// For u and v; the remainders stay below 2^30.
struct ExactLanes {
    alignas(32) int32_t offset[2][8];
    alignas(32) int32_t rest[2][8];
    int32_t offset8[2], rest8[2], det[2];
};

// What every row of a vectorised draw shares.
struct FastSpan {
    const uint32_t* tex;
    int texPitch;
    int32_t du, dv; // 16.16 texel steps per pixel (kStepped)
    int color[4];   // b, g, r, a multipliers (0..255)
    int alphaRef;   // alpha test GREATER reference, -1 = no test
    uint32_t keep;  // bits of the target's pixels kept (the channels the write mask leaves out)
    float z;
    const ExactLanes* exact; // kExact
    const int32_t* columns;  // kColumns: the texel column of each pixel of a row
};

// One row: its pixels and the 16.16 texel coordinates of the first (with
// their remainders for kExact).
struct SpanRow {
    uint32_t* dst;
    float* depth; // non-null: write z for every pixel drawn
    int32_t u, v;
    int count;
    int32_t ru, rv;
    // Non-null: each pixel's own b, g, r, a multipliers (a shaded draw's
    // diffuse colour), in place of the span's colour.
    const uint32_t* shade;
    // The row's pixels all take shade[0] (a shaded draw whose colour does
    // not change along its rows).
    bool oneShade;
};

// The exact coordinates of a row's pixels one by one: what kExact's lanes
// give.
struct ExactWalker {
    int32_t q[2], r[2];
    const ExactLanes& e;
    // The step of one pixel: lane 1's offset and rest.
    void Next()
    {
        for (int k = 0; k < 2; ++k) {
            r[k] += e.rest[k][1];
            const int32_t carry = r[k] >= e.det[k];
            q[k] += e.offset[k][1] + carry;
            r[k] -= e.det[k] & -carry;
        }
    }
};

#if defined(__SSE2__)
// Four pixels of a light: the source, its bytes widened to 16 bits (lo and
// hi, its low and high two pixels), by its own alpha added to the target's
// d, saturating.
__attribute__((always_inline)) inline __m128i AlphaAddFour(__m128i lo, __m128i hi, __m128i d)
{
    const __m128i c128 = _mm_set1_epi16(128), c257 = _mm_set1_epi16(257);
    const __m128i alo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, 0xFF), 0xFF);
    const __m128i ahi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, 0xFF), 0xFF);
    const __m128i mlo = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(lo, alo), c128), c257);
    const __m128i mhi = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(hi, ahi), c128), c257);
    return _mm_adds_epu8(_mm_packus_epi16(mlo, mhi), d);
}
#endif

template <BlendMode Mode, bool Contiguous>
void RunFastSpan(const FastSpan& s, const SpanRow& r)
{
    // Stepped walks only here (kExact rows are fetched first; see below).
    uint32_t* dst = r.dst;
    int32_t u = r.u, v = r.v;
    int n = r.count;
    const uint32_t* src = s.tex + size_t(v >> 16) * size_t(s.texPitch) + (u >> 16);
    const uint32_t* shade = r.shade;
    int drawn = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i colLo = _mm_set_epi16(short(s.color[3]), short(s.color[2]), short(s.color[1]), short(s.color[0]),
                                      short(s.color[3]), short(s.color[2]), short(s.color[1]), short(s.color[0]));
    __m128i colHi = colLo;
    const __m128i c128 = _mm_set1_epi16(128), c257 = _mm_set1_epi16(257), c255 = _mm_set1_epi16(255);
    const __m128i ref = _mm_set1_epi32(s.alphaRef);
    const __m128i kept = _mm_set1_epi32(int32_t(s.keep));
    if (shade && r.oneShade) {
        colLo = colHi = _mm_unpacklo_epi8(_mm_set1_epi32(int32_t(shade[0])), zero);
        shade = nullptr;
    }
    for (; n >= 4; n -= 4, dst += 4) {
        if (shade) {
            const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shade + drawn));
            colLo = _mm_unpacklo_epi8(m, zero);
            colHi = _mm_unpackhi_epi8(m, zero);
        }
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
        lo = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(lo, colLo), c128), c257);
        hi = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(hi, colHi), c128), c257);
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
        } else if (Mode == kAlphaAdditive) {
            out = AlphaAddFour(lo, hi, d);
        } else {
            out = srcPix;
        }
        out = _mm_or_si128(_mm_andnot_si128(kept, out), _mm_and_si128(kept, d));
        if (s.alphaRef >= 0) {
            const __m128i mask = _mm_cmpgt_epi32(_mm_srli_epi32(srcPix, 24), ref);
            out = _mm_or_si128(_mm_and_si128(mask, out), _mm_andnot_si128(mask, d));
            if (r.depth) {
                alignas(16) uint32_t m[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(m), mask);
                for (int i = 0; i < 4; ++i)
                    if (m[i])
                        r.depth[drawn + i] = s.z;
            }
        } else if (r.depth) {
            for (int i = 0; i < 4; ++i)
                r.depth[drawn + i] = s.z;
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
            ch[i] = Mul8(int((t >> (8 * i)) & 255),
                         r.shade ? int((r.shade[r.oneShade ? 0 : drawn] >> (8 * i)) & 255) : s.color[i]);
        if (s.alphaRef >= 0 && ch[3] <= s.alphaRef)
            continue;
        const uint32_t d = *dst;
        uint32_t out = 0;
        for (int i = 0; i < 4; ++i) {
            const int dc = int((d >> (8 * i)) & 255);
            int x = ch[i];
            if (Mode == kAlphaBlend)
                x = Div255(ch[i] * ch[3] + dc * (255 - ch[3]));
            else if (Mode == kAdditive)
                x = std::min(255, ch[i] + dc);
            else if (Mode == kAlphaAdditive)
                x = std::min(255, Mul8(ch[i], ch[3]) + dc);
            out |= uint32_t(x) << (8 * i);
        }
        *dst = (out & ~s.keep) | (d & s.keep);
        if (r.depth)
            r.depth[drawn] = s.z;
    }
}

template <BlendMode Mode, int W>
void RunFastRows(const FastSpan& s, const SpanRow* rows, int n)
{
    for (int i = 0; i < n; ++i) {
        if (W == kColumns) {
            // The row's texels fetched through the columns first, drawn side by side.
            uint32_t texels[256];
            FastSpan part = s;
            part.tex = texels;
            part.texPitch = 0;
            const uint32_t* texRow = s.tex + size_t(rows[i].v >> 16) * size_t(s.texPitch);
            for (int done = 0; done < rows[i].count; done += 256) {
                const int m = std::min(256, rows[i].count - done);
                for (int j = 0; j < m; ++j)
                    texels[j] = texRow[s.columns[done + j]];
                const SpanRow piece{rows[i].dst + done, rows[i].depth ? rows[i].depth + done : nullptr, 0, 0, m, 0, 0,
                                    nullptr, false};
                RunFastSpan<Mode, true>(part, piece);
            }
            continue;
        }
        if (W != kExact) {
            RunFastSpan<Mode, W == kContiguous>(s, rows[i]);
            continue;
        }
        // Exact rows: their texels fetched into a row first, drawn side by side.
        uint32_t texels[256];
        FastSpan part = s;
        part.tex = texels;
        part.texPitch = 0;
        ExactWalker at{{rows[i].u, rows[i].v}, {rows[i].ru, rows[i].rv}, *s.exact};
        for (int done = 0; done < rows[i].count; done += 256) {
            const int m = std::min(256, rows[i].count - done);
            for (int j = 0; j < m; ++j, at.Next())
                texels[j] = s.tex[size_t(at.q[1] >> 16) * size_t(s.texPitch) + size_t(at.q[0] >> 16)];
            const uint32_t* shade = rows[i].shade && !rows[i].oneShade ? rows[i].shade + done : rows[i].shade;
            const SpanRow piece{rows[i].dst + done, rows[i].depth ? rows[i].depth + done : nullptr, 0, 0, m, 0, 0,
                                shade, rows[i].oneShade};
            RunFastSpan<Mode, true>(part, piece);
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Eight pixels of a light: AlphaAddFour twice over.
__attribute__((target("avx2"), always_inline)) inline __m256i AlphaAddEight(__m256i lo, __m256i hi, __m256i d)
{
    const __m256i c128 = _mm256_set1_epi16(128), c257 = _mm256_set1_epi16(257);
    const __m256i alo = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(lo, 0xFF), 0xFF);
    const __m256i ahi = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(hi, 0xFF), 0xFF);
    const __m256i mlo = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(lo, alo), c128), c257);
    const __m256i mhi = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(hi, ahi), c128), c257);
    return _mm256_adds_epu8(_mm256_packus_epi16(mlo, mhi), d);
}

// Eight source pixels over the target's d by the blend mode: lo and hi are
// the source's bytes widened to 16 bits (its low and high four pixels),
// srcPix the same pixels packed.
template <BlendMode Mode>
__attribute__((target("avx2"), always_inline)) inline __m256i BlendEight(__m256i lo, __m256i hi, __m256i srcPix,
                                                                         __m256i d)
{
    if (Mode == kAlphaBlend) {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i c128 = _mm256_set1_epi16(128), c257 = _mm256_set1_epi16(257), c255 = _mm256_set1_epi16(255);
        const __m256i dlo = _mm256_unpacklo_epi8(d, zero), dhi = _mm256_unpackhi_epi8(d, zero);
        const __m256i alo = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(lo, 0xFF), 0xFF);
        const __m256i ahi = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(hi, 0xFF), 0xFF);
        __m256i blo =
            _mm256_add_epi16(_mm256_mullo_epi16(lo, alo), _mm256_mullo_epi16(dlo, _mm256_sub_epi16(c255, alo)));
        __m256i bhi =
            _mm256_add_epi16(_mm256_mullo_epi16(hi, ahi), _mm256_mullo_epi16(dhi, _mm256_sub_epi16(c255, ahi)));
        blo = _mm256_mulhi_epu16(_mm256_add_epi16(blo, c128), c257);
        bhi = _mm256_mulhi_epu16(_mm256_add_epi16(bhi, c128), c257);
        return _mm256_packus_epi16(blo, bhi);
    }
    if (Mode == kAdditive)
        return _mm256_adds_epu8(srcPix, d);
    if (Mode == kAlphaAdditive)
        return AlphaAddEight(lo, hi, d);
    return srcPix;
}

// The depth of the pixels of eight whose bits are set.
__attribute__((target("avx2"), always_inline)) inline void StoreDepth8(float* depth, int bits, __m256i drawn, float z)
{
    if (bits == 0xFF)
        _mm256_storeu_ps(depth, _mm256_set1_ps(z));
    else if (bits)
        _mm256_maskstore_ps(depth, drawn, _mm256_set1_ps(z));
}

// Asks for the cache lines of a row's pixels, to be written.
__attribute__((target("prfchw"), always_inline)) inline void PrefetchRowForWrite(const uint32_t* dst, int count)
{
    const uintptr_t last = reinterpret_cast<uintptr_t>(dst + count - 1);
    for (uintptr_t p = reinterpret_cast<uintptr_t>(dst) & ~uintptr_t(63); p <= last; p += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(p), 1, 3);
}
constexpr int kBlendAhead = 4;

// The same rows eight pixels at a time on processors with AVX2 (chosen at
// run time), the constants set up once for all of them. Texels of stepped
// rows are gathered; the last pixels of a row are drawn with masked loads
// and stores, so no pixel leaves the AVX state.
template <BlendMode Mode, int W>
__attribute__((target("avx2,prfchw"), aligned(64))) void RunFastRowsAvx2(const FastSpan& s, const SpanRow* rows, int rowCount)
{
    constexpr bool Contiguous = W == kContiguous;
    const short b = short(s.color[0]), g = short(s.color[1]), r = short(s.color[2]), a = short(s.color[3]);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i col = _mm256_set_epi16(a, r, g, b, a, r, g, b, a, r, g, b, a, r, g, b);
    const __m256i c128 = _mm256_set1_epi16(128), c257 = _mm256_set1_epi16(257);
    const __m256i ref = _mm256_set1_epi32(s.alphaRef);
    const __m256i kept = _mm256_set1_epi32(int32_t(s.keep));
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i laneU = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(s.du));
    const __m256i laneV = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(s.dv));
    const __m256i du8 = _mm256_set1_epi32(int32_t(uint32_t(s.du) * 8u));
    const __m256i dv8 = _mm256_set1_epi32(int32_t(uint32_t(s.dv) * 8u));
    const __m256i pitch = _mm256_set1_epi32(s.texPitch);
    const int* texels = reinterpret_cast<const int*>(s.tex);
    // Exact rows: the lanes' offsets and rests, and the dets less one.
    __m256i offU = zero, offV = zero, restU = zero, restV = zero, detU = zero, detV = zero;
    if (W == kExact) {
        offU = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.exact->offset[0]));
        offV = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.exact->offset[1]));
        restU = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.exact->rest[0]));
        restV = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.exact->rest[1]));
        detU = _mm256_set1_epi32(s.exact->det[0] - 1);
        detV = _mm256_set1_epi32(s.exact->det[1] - 1);
    }
    const bool tested = s.alphaRef >= 0;
    constexpr int kRowsAhead = 12;
    // Opaque texels by white with an alpha (the ground takes the scene's
    // alpha byte): the colour bytes as they are, the alpha modulated (kept
    // as it is by an alpha of 255).
    const bool whiteRows = Mode == kOpaque && Contiguous && s.color[0] == 255 && s.color[1] == 255 &&
                           s.color[2] == 255;
    const bool alphaKept = s.color[3] == 255;
    for (const SpanRow* row = rows; row != rows + rowCount; ++row) {
        if (whiteRows && !row->shade) {
            const uint32_t* from = s.tex + size_t(row->v >> 16) * size_t(s.texPitch) + (row->u >> 16);
            uint32_t* to = row->dst;
            // The rows of a tile lie a target row apart, which the
            // processor does not see coming: a later row's lines are asked
            // for, to be written, while this one is drawn.
            if (row + kRowsAhead < rows + rowCount) {
                const SpanRow& later = row[kRowsAhead];
                for (int k = 0; k < later.count; k += 16)
                    __builtin_prefetch(later.dst + k, 1, 3);
                if (later.depth)
                    for (int k = 0; k < later.count; k += 16)
                        __builtin_prefetch(later.depth + k, 1, 3);
            }
            const __m256i colourBits = _mm256_set1_epi32(0x00FFFFFF), alphaWeight = _mm256_set1_epi32(s.color[3]);
            const __m256i c128x = _mm256_set1_epi32(128);
            // The row's and the span's fields in registers: the stores
            // through `to` could otherwise be to them (an int and a uint32_t
            // may alias), and each would be read again after every store.
            const int count = row->count, alphaRef = s.alphaRef;
            float* const depth = row->depth;
            const uint32_t keep = s.keep;
            const float z = s.z;
            int i = 0;
            for (; i + 8 <= count; i += 8) {
                const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
                __m256i sa = _mm256_srli_epi32(t, 24), srcPix = t;
                if (!alphaKept) {
                    // Mul8(texel alpha, colour alpha) into the alpha byte;
                    // both and their product fit the low 16 bits of a lane.
                    const __m256i m = _mm256_add_epi32(_mm256_mullo_epi16(sa, alphaWeight), c128x);
                    sa = _mm256_srli_epi32(_mm256_add_epi32(m, _mm256_srli_epi32(m, 8)), 8);
                    srcPix = _mm256_or_si256(_mm256_and_si256(t, colourBits), _mm256_slli_epi32(sa, 24));
                }
                const __m256i pass = tested ? _mm256_cmpgt_epi32(sa, ref) : _mm256_set1_epi32(-1);
                const int bits = _mm256_movemask_ps(_mm256_castsi256_ps(pass));
                if (bits == 0)
                    continue;
                // Eight pixels that all pass are stored without reading the
                // target.
                __m256i out = srcPix;
                if (bits != 0xFF || keep != 0) {
                    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(to + i));
                    out = _mm256_or_si256(_mm256_andnot_si256(kept, srcPix), _mm256_and_si256(kept, d));
                    out = _mm256_blendv_epi8(d, out, pass);
                }
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), out);
                if (depth)
                    StoreDepth8(depth + i, bits, pass, z);
            }
            for (; i < count; ++i) {
                const uint32_t t = from[i];
                const uint32_t sa = alphaKept ? t >> 24 : uint32_t(Mul8(int(t >> 24), s.color[3]));
                if (tested && int(sa) <= alphaRef)
                    continue;
                to[i] = (((t & 0x00FFFFFFu) | sa << 24) & ~keep) | (to[i] & keep);
                if (depth)
                    depth[i] = z;
            }
            continue;
        }
        // Sprites land anywhere on the target: the lines of the rows a few
        // ahead are asked for, to be written, while this one is drawn. No
        // further: the rows of a target 1024 pixels wide lie 4 KB apart,
        // in the same sets of the first-level cache, which holds eight
        // lines a set.
        if (row == rows)
            for (int k = 0; k < kBlendAhead && k < rowCount; ++k)
                if (rows[k].count <= 64)
                    PrefetchRowForWrite(rows[k].dst, rows[k].count);
        if (row + kBlendAhead < rows + rowCount && row[kBlendAhead].count <= 64)
            PrefetchRowForWrite(row[kBlendAhead].dst, row[kBlendAhead].count);
        uint32_t* dst = row->dst;
        const uint32_t* src = s.tex + size_t(row->v >> 16) * size_t(s.texPitch) + (row->u >> 16);
        // Stepped rows: the 16.16 coordinates of the eight lanes.
        __m256i uu = _mm256_add_epi32(_mm256_set1_epi32(row->u), laneU);
        __m256i vv = _mm256_add_epi32(_mm256_set1_epi32(row->v), laneV);
        int32_t qu = row->u, ru = row->ru, qv = row->v, rv = row->rv;
        // kColumns: the texel row's first texel.
        const __m256i rowStart = _mm256_set1_epi32((row->v >> 16) * s.texPitch);
        const uint32_t* shade = row->shade;
        __m256i colLo = col, colHi = col;
        if (shade && row->oneShade) {
            colLo = colHi = _mm256_unpacklo_epi8(_mm256_set1_epi32(int32_t(shade[0])), zero);
            shade = nullptr;
        }
        int done = 0;
        for (int n = row->count; n > 0; n -= 8, dst += 8, done += 8) {
            const bool full = n >= 8;
            const __m256i live = full ? _mm256_set1_epi32(-1) : _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lanes);
            if (shade) {
                const __m256i m = full ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shade + done))
                                       : _mm256_maskload_epi32(reinterpret_cast<const int*>(shade + done), live);
                colLo = _mm256_unpacklo_epi8(m, zero);
                colHi = _mm256_unpackhi_epi8(m, zero);
            }
            __m256i t;
            if (Contiguous) {
                t = full ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src))
                         : _mm256_maskload_epi32(reinterpret_cast<const int*>(src), live);
                src += 8;
            } else if (W == kColumns) {
                const __m256i columns =
                    full ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.columns + done))
                         : _mm256_maskload_epi32(reinterpret_cast<const int*>(s.columns + done), live);
                const __m256i idx = _mm256_add_epi32(rowStart, columns);
                t = full ? _mm256_i32gather_epi32(texels, idx, 4)
                         : _mm256_mask_i32gather_epi32(zero, texels, idx, live, 4);
            } else {
                if (W == kExact) {
                    // A lane carries when its remainder reaches the det
                    // (the comparison gives -1 for a carry).
                    const __m256i cu = _mm256_cmpgt_epi32(_mm256_add_epi32(_mm256_set1_epi32(ru), restU), detU);
                    const __m256i cv = _mm256_cmpgt_epi32(_mm256_add_epi32(_mm256_set1_epi32(rv), restV), detV);
                    uu = _mm256_sub_epi32(_mm256_add_epi32(_mm256_set1_epi32(qu), offU), cu);
                    vv = _mm256_sub_epi32(_mm256_add_epi32(_mm256_set1_epi32(qv), offV), cv);
                    ru += s.exact->rest8[0];
                    const int32_t carryU = ru >= s.exact->det[0];
                    qu += s.exact->offset8[0] + carryU;
                    ru -= s.exact->det[0] & -carryU;
                    rv += s.exact->rest8[1];
                    const int32_t carryV = rv >= s.exact->det[1];
                    qv += s.exact->offset8[1] + carryV;
                    rv -= s.exact->det[1] & -carryV;
                }
                const __m256i idx =
                    _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(vv, 16), pitch), _mm256_srli_epi32(uu, 16));
                t = full ? _mm256_i32gather_epi32(texels, idx, 4)
                         : _mm256_mask_i32gather_epi32(zero, texels, idx, live, 4);
                if (W == kStepped) {
                    uu = _mm256_add_epi32(uu, du8);
                    vv = _mm256_add_epi32(vv, dv8);
                }
            }
            __m256i lo = _mm256_unpacklo_epi8(t, zero), hi = _mm256_unpackhi_epi8(t, zero);
            lo = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(lo, colLo), c128), c257);
            hi = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(hi, colHi), c128), c257);
            const __m256i srcPix = _mm256_packus_epi16(lo, hi);
            __m256i drawn = live;
            if (s.alphaRef >= 0) {
                const __m256i pass = _mm256_cmpgt_epi32(_mm256_srli_epi32(srcPix, 24), ref);
                drawn = _mm256_and_si256(drawn, pass);
                // Nothing passes the alpha test (a sprite's clear corners):
                // the target is neither read nor written.
                if (_mm256_testz_si256(drawn, drawn))
                    continue;
            } else if ((Mode == kAlphaBlend || Mode == kAlphaAdditive) && !row->depth) {
                // Blending by a source alpha of 0 gives the target's pixel
                // back: eight such pixels (a shadow's or a light's clear
                // corners) leave the target untouched.
                const __m256i alphaBits = _mm256_set1_epi32(int32_t(0xFF000000u));
                if (_mm256_testz_si256(_mm256_and_si256(srcPix, live), alphaBits))
                    continue;
            }
            const __m256i d = full ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst))
                                   : _mm256_maskload_epi32(reinterpret_cast<const int*>(dst), live);
            __m256i out = BlendEight<Mode>(lo, hi, srcPix, d);
            out = _mm256_or_si256(_mm256_andnot_si256(kept, out), _mm256_and_si256(kept, d));
            if (s.alphaRef >= 0)
                out = _mm256_blendv_epi8(d, out, drawn);
            if (full) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), out);
            } else {
                alignas(32) uint32_t lanesOut[8];
                _mm256_store_si256(reinterpret_cast<__m256i*>(lanesOut), out);
                for (int i = 0; i < n; ++i)
                    dst[i] = lanesOut[i];
            }
            if (row->depth)
                StoreDepth8(row->depth + done, _mm256_movemask_ps(_mm256_castsi256_ps(drawn)), drawn, s.z);
        }
    }
    // Leave the AVX state clean for the legacy-encoded code that runs next:
    // a dirty upper state makes every SSE instruction after it pay a state
    // change.
    _mm256_zeroupper();
}
#define TM_D3D8_AVX2 1
#endif

using FastRowsFn = void (*)(const FastSpan&, const SpanRow*, int);

bool IsModulateTexDiffuse(DWORD op, DWORD a1, DWORD a2)
{
    return op == D3DTOP_MODULATE &&
           ((a1 == D3DTA_TEXTURE && (a2 == D3DTA_DIFFUSE || a2 == D3DTA_CURRENT)) ||
            (a2 == D3DTA_TEXTURE && (a1 == D3DTA_DIFFUSE || a1 == D3DTA_CURRENT)));
}

// Whether a draw can take the vectorised spans, and how they combine: the
// caller still checks that the colour and depth are constant and per span
// that no texture coordinate needs wrapping (point sampling) or that the
// primitive is a rectangle (bilinear).
struct FastChoice {
    BlendMode mode;
    bool modulateColor, modulateAlpha, depthWrite;
    uint32_t keep; // bits of the target's pixels the write mask keeps
    int alphaRef;
};

// The bits of an A8R8G8B8 pixel that a write mask leaves out: the target's
// own bytes stay there.
uint32_t MaskedOutBits(DWORD writeMask)
{
    uint32_t bits = 0;
    if (!(writeMask & D3DCOLORWRITEENABLE_RED))
        bits |= 0x00FF0000u;
    if (!(writeMask & D3DCOLORWRITEENABLE_GREEN))
        bits |= 0x0000FF00u;
    if (!(writeMask & D3DCOLORWRITEENABLE_BLUE))
        bits |= 0x000000FFu;
    if (!(writeMask & D3DCOLORWRITEENABLE_ALPHA))
        bits |= 0xFF000000u;
    return bits;
}

bool ChooseFast(const DrawContext& c, FastChoice& out)
{
    if (c.target.format != D3DFMT_A8R8G8B8 && c.target.format != D3DFMT_X8R8G8B8)
        return false;
    if (c.stageCount != 1 || !c.stages[0].image.texels)
        return false;
    // The channels the write mask leaves out keep the target's bytes (a
    // target without alpha takes whatever alpha the rows work out, which
    // nothing reads).
    out.keep = MaskedOutBits(c.writeMask);
    if (c.target.format != D3DFMT_A8R8G8B8)
        out.keep &= 0x00FFFFFFu;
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
    else if (!IsAddOperation(c.blendOp))
        return false;
    else if (c.srcBlend == D3DBLEND_SRCALPHA && c.destBlend == D3DBLEND_INVSRCALPHA)
        out.mode = kAlphaBlend;
    else if (c.srcBlend == D3DBLEND_ONE && c.destBlend == D3DBLEND_ONE)
        out.mode = kAdditive;
    else if (c.srcBlend == D3DBLEND_SRCALPHA && c.destBlend == D3DBLEND_ONE)
        out.mode = kAlphaAdditive;
    else if (c.srcBlend == D3DBLEND_ONE && c.destBlend == D3DBLEND_ZERO)
        out.mode = kOpaque;
    else
        return false;
    return true;
}

std::atomic<bool> g_wideVectors{true};
std::atomic<bool> g_widestVectors{true};

FastRowsFn PickFastRows(BlendMode mode, Walk walk)
{
#if defined(TM_D3D8_AVX2)
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    const bool avx2 = hasAvx2 && g_wideVectors.load(std::memory_order_relaxed);
    static const FastRowsFn wide[4][4] = {
        {RunFastRowsAvx2<kOpaque, kContiguous>, RunFastRowsAvx2<kOpaque, kStepped>,
         RunFastRowsAvx2<kOpaque, kExact>, RunFastRowsAvx2<kOpaque, kColumns>},
        {RunFastRowsAvx2<kAlphaBlend, kContiguous>, RunFastRowsAvx2<kAlphaBlend, kStepped>,
         RunFastRowsAvx2<kAlphaBlend, kExact>, RunFastRowsAvx2<kAlphaBlend, kColumns>},
        {RunFastRowsAvx2<kAdditive, kContiguous>, RunFastRowsAvx2<kAdditive, kStepped>,
         RunFastRowsAvx2<kAdditive, kExact>, RunFastRowsAvx2<kAdditive, kColumns>},
        {RunFastRowsAvx2<kAlphaAdditive, kContiguous>, RunFastRowsAvx2<kAlphaAdditive, kStepped>,
         RunFastRowsAvx2<kAlphaAdditive, kExact>, RunFastRowsAvx2<kAlphaAdditive, kColumns>},
    };
    if (avx2)
        return wide[mode][walk];
#endif
    static const FastRowsFn table[4][4] = {
        {RunFastRows<kOpaque, kContiguous>, RunFastRows<kOpaque, kStepped>, RunFastRows<kOpaque, kExact>,
         RunFastRows<kOpaque, kColumns>},
        {RunFastRows<kAlphaBlend, kContiguous>, RunFastRows<kAlphaBlend, kStepped>, RunFastRows<kAlphaBlend, kExact>,
         RunFastRows<kAlphaBlend, kColumns>},
        {RunFastRows<kAdditive, kContiguous>, RunFastRows<kAdditive, kStepped>, RunFastRows<kAdditive, kExact>,
         RunFastRows<kAdditive, kColumns>},
        {RunFastRows<kAlphaAdditive, kContiguous>, RunFastRows<kAlphaAdditive, kStepped>,
         RunFastRows<kAlphaAdditive, kExact>, RunFastRows<kAlphaAdditive, kColumns>},
    };
    return table[mode][walk];
}

// The rows' shared part: texture, steps, colour multipliers, alpha test,
// depth. False when the steps do not fit the rows' 16.16 integers.
bool PrepareSpan(const DrawContext& c, const FastChoice& fast, const ScreenVertex& v, int64_t du, int64_t dv,
                 FastSpan& span)
{
    const SamplerImage& im = c.stages[0].image;
    span.tex = im.texels;
    span.texPitch = im.pitch;
    const int r = Clamp255(int(v.r + 0.5f)), g = Clamp255(int(v.g + 0.5f)), b = Clamp255(int(v.b + 0.5f)),
              a = Clamp255(int(v.a + 0.5f));
    span.color[0] = fast.modulateColor ? b : 255;
    span.color[1] = fast.modulateColor ? g : 255;
    span.color[2] = fast.modulateColor ? r : 255;
    span.color[3] = fast.modulateAlpha ? a : 255;
    span.alphaRef = fast.alphaRef;
    span.keep = fast.keep;
    span.z = std::clamp(v.z, 0.0f, 1.0f);
    span.du = int32_t(std::clamp<int64_t>(du, INT32_MIN, INT32_MAX));
    span.dv = int32_t(std::clamp<int64_t>(dv, INT32_MIN, INT32_MAX));
    return span.du == du && span.dv == dv && (int64_t(im.width) << 16) <= INT32_MAX &&
           (int64_t(im.height) << 16) <= INT32_MAX;
}

// Rows collected for one call of the vectorised rows (rows never share
// pixels, so their order does not matter).
struct RowBatch {
    RowBatch(const DrawContext& context, const FastSpan& s, FastRowsFn f) : c(context), span(s), fn(f) {}

    const DrawContext& c;
    const FastSpan& span;
    FastRowsFn fn;
    SpanRow rows[32]; // left uninitialised: filled as rows come
    int n = 0;
    uint64_t pixels = 0;

    // Field by field: a row built on the stack and copied whole would be
    // read back before its stores retire.
    void Add(uint32_t* dst, float* depth, int32_t u, int32_t v, int count, int32_t ru = 0, int32_t rv = 0,
             const uint32_t* shade = nullptr, bool oneShade = false)
    {
        SpanRow& row = rows[n++];
        row.shade = shade;
        row.oneShade = oneShade;
        row.dst = dst;
        row.depth = depth;
        row.u = u;
        row.v = v;
        row.count = count;
        row.ru = ru;
        row.rv = rv;
        pixels += uint64_t(count);
        if (n == 32)
            Flush();
    }
    void Flush()
    {
        if (n > 0)
            fn(span, rows, n);
        n = 0;
        Count(c, &D3D8RasterCounts::pointSpanPixels, pixels);
        pixels = 0;
    }
};

// ---------------------------------------------------------------------------
// Bilinear rows of rectangles.

// The sampling columns of a rectangle's pixels: texel columns (addressed) of
// each pixel's two samples and their weights as (256 - w) | w << 16.
struct LinearColumns {
    std::vector<int32_t> left, right;
    std::vector<uint32_t> weights;
    int lowest = 0, highest = 0; // texel columns read
};

// One row of texels blended vertically, 16 bits per channel (b, g, r, a),
// indexed by texel column: t0 * (256 - wy) + t1 * wy.
void BlendRows(const uint32_t* r0, const uint32_t* r1, int wy, int from, int to, uint16_t* out)
{
    int x = from;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i w0 = _mm_set1_epi16(short(256 - wy)), w1 = _mm_set1_epi16(short(wy));
    for (; x + 4 <= to; x += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + x));
        const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), w0),
                                         _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), w1));
        const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), w0),
                                         _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), w1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * size_t(x)), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * size_t(x) + 8), hi);
    }
#endif
    for (; x < to; ++x)
        for (int ch = 0; ch < 4; ++ch)
            out[4 * size_t(x) + ch] =
                uint16_t(((r0[x] >> (8 * ch)) & 255) * uint32_t(256 - wy) + ((r1[x] >> (8 * ch)) & 255) * uint32_t(wy));
}

// Blends the vertically blended texels horizontally into `count` texels:
// exactly Bilinear() of the four texels.
void BlendColumns(const uint16_t* vert, const LinearColumns& cols, int count, uint32_t* out)
{
    int j = 0;
#if defined(__SSE2__)
    // madd works on signed 16-bit values: the blended values (0..65280) are
    // moved down by 32768, which the weights (summing to 256) turn into a
    // constant 2^23 to add back, with the rounding half.
    const __m128i flip = _mm_set1_epi16(short(0x8000));
    const __m128i bias = _mm_set1_epi32((1 << 23) + 32768);
    auto one = [&](int k) {
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(vert + 4 * size_t(cols.left[size_t(k)])));
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(vert + 4 * size_t(cols.right[size_t(k)])));
        const __m128i pair = _mm_xor_si128(_mm_unpacklo_epi16(a, b), flip);
        const __m128i sum = _mm_madd_epi16(pair, _mm_set1_epi32(int(cols.weights[size_t(k)])));
        return _mm_srai_epi32(_mm_add_epi32(sum, bias), 16);
    };
    for (; j + 2 <= count; j += 2) {
        const __m128i p = _mm_packs_epi32(one(j), one(j + 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(p, p));
    }
#endif
    for (; j < count; ++j) {
        const uint16_t* a = vert + 4 * size_t(cols.left[size_t(j)]);
        const uint16_t* b = vert + 4 * size_t(cols.right[size_t(j)]);
        const uint32_t w = cols.weights[size_t(j)] >> 16, w0 = 256 - w;
        uint32_t pixel = 0;
        for (int ch = 0; ch < 4; ++ch)
            pixel |= ((a[ch] * w0 + b[ch] * w + 32768) >> 16) << (8 * ch);
        out[j] = pixel;
    }
}

// Scratch rows of the vectorised paths (per thread: the loading screen draws
// from its own).
struct LinearScratch {
    std::vector<uint32_t> shade; // a shaded row's colours
    LinearColumns columns;
    std::vector<uint16_t> vertical;
    std::vector<uint32_t> texels;
    std::vector<int32_t> columnTexels; // texel columns of a rectangle's pixels
};
LinearScratch& Scratch()
{
    static thread_local LinearScratch scratch;
    return scratch;
}

// ---------------------------------------------------------------------------
// Shaded rows.
//
// Draws the sprite spans do not take but whole-screen passes make every
// frame (an untextured tint over the screen, two frames blended into one)
// are shaded a row at a time: the stages' colour of an untextured pixel is
// worked out once per diffuse colour, the two-texture blend runs on rows of
// texels, and the alpha test, blending and colour-write mask run over the
// row. Every value is the pipeline's (the same stage code, the same
// formulas); other draws, and rows these cannot take, go through it.

std::atomic<bool> g_rowPaths{true};

#if defined(__SSE2__)
class RowShader {
public:
    // False when the draw's state is not one the rows take.
    bool Set(const DrawContext& context, const StagePlanes& p)
    {
        if (!g_rowPaths.load(std::memory_order_relaxed))
            return false;
        c = &context;
        planes = &p;
        if (c->target.format != D3DFMT_A8R8G8B8 && c->target.format != D3DFMT_X8R8G8B8)
            return false;
        alphaFill = c->target.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
        depthWrite = false;
        if (c->zEnable && c->depth.bits) {
            if (c->zFunc != D3DCMP_ALWAYS)
                return false;
            depthWrite = c->zWrite;
        }
        bool textured = false;
        for (int s = 0; s < c->stageCount; ++s)
            textured |= c->stages[s].image.texels != nullptr;
        if (!textured)
            source = kFlat;
        else if (SetTwoTextures())
            source = kTwoTextures;
        else if (SetOneTexture())
            source = kOneTexture;
        else
            return false;
        testing = false;
        for (int a = 0; a < 256; ++a) {
            alphaPass[a] = !c->alphaTest || Compare(c->alphaFunc, a, int(c->alphaRef & 255));
            testing |= !alphaPass[a];
        }
        keep = MaskedOutBits(c->writeMask);
        SetBlend();
        PickWideWrite();
        straightWrite = blendKind == kReplace && keep == 0 && !testing;
        memoValid = false;
        return true;
    }

    // Shades pixels xl .. xl + count - 1 of row y: `at` holds the
    // attributes at xl and ddx their change per pixel, `cur` the texture
    // coordinates at xl. False, with nothing drawn, when the row's colour
    // is not one these rows take.
    __attribute__((aligned(64))) bool Row(int y, int64_t xl, int count, const float* at, const float* ddx,
                                          const StageCursors& cur)
    {
        const bool flatColour = ddx[kR] == 0.0f && ddx[kG] == 0.0f && ddx[kB] == 0.0f && ddx[kA] == 0.0f;
        if (source == kTwoTextures && !flatColour)
            return false;
        if (source != kFlat && !PrepareFetch(cur, count))
            return false;
        uint32_t* dst = reinterpret_cast<uint32_t*>(PixelAddress(c->target, int(xl), y, 4));
        float* depth = depthWrite ? reinterpret_cast<float*>(PixelAddress(c->depth, int(xl), y, 4)) : nullptr;
        __m128 colour = _mm_setr_ps(at[kR], at[kG], at[kB], at[kA]);
        const __m128 colourStep = _mm_setr_ps(ddx[kR], ddx[kG], ddx[kB], ddx[kA]);
        float z = at[kZ];
        if (source == kFlat && flatColour && writeFlat) {
            // One colour along the row (the screen's tint): blended eight
            // pixels at a time straight from it, or nothing drawn when it
            // fails the alpha test.
            const uint32_t s = FlatColour(colour);
            if (alphaPass[s >> 24]) {
                writeFlat(*this, dst, nullptr, s, count);
                if (depth)
                    for (int j = 0; j < count; ++j, z += ddx[kZ])
                        depth[j] = std::clamp(z, 0.0f, 1.0f);
            }
            Count(*c, &D3D8RasterCounts::rowPixels, uint64_t(count));
            return true;
        }
        for (int done = 0; done < count; done += kChunk) {
            const int n = std::min(kChunk, count - done);
            if (source == kFlat && flatColour) {
                const uint32_t s = FlatColour(colour);
                for (int j = 0; j < n; ++j)
                    src[j] = s;
            } else if (source == kFlat) {
                for (int j = 0; j < n; ++j) {
                    src[j] = FlatColour(colour);
                    colour = _mm_add_ps(colour, colourStep);
                }
            } else if (source == kOneTexture) {
                colour = OneTextureRow(colour, colourStep, done, n);
            } else if (straightWrite) {
                // The blend's colours are the pixels: written in place.
                TwoTextureRow(colour, done, n, dst + done, true);
                if (depth)
                    for (int j = 0; j < n; ++j, z += ddx[kZ])
                        depth[done + j] = std::clamp(z, 0.0f, 1.0f);
                continue;
            } else {
                TwoTextureRow(colour, done, n, src, false);
            }
            Write(dst + done, n);
            if (depth)
                for (int j = 0; j < n; ++j, z += ddx[kZ])
                    if (alphaPass[src[j] >> 24])
                        depth[done + j] = std::clamp(z, 0.0f, 1.0f);
        }
        Count(*c, &D3D8RasterCounts::rowPixels, uint64_t(count));
        return true;
    }

private:
    static constexpr int kChunk = 256;
    enum Source { kFlat, kOneTexture, kTwoTextures };
    enum BlendKind { kReplace, kWeighted, kSaturate, kAlphaSaturate, kGeneric };
    enum AlphaKind { kFromTexel, kConstant, kModulated, kTable };
    enum FetchKind { kDirect, kInside, kSampled };

    // The diffuse colour of a pixel as the pipeline rounds it (r, g, b, a
    // lanes), packed.
    static Color Diffuse(__m128 colour)
    {
        const __m128i i = _mm_cvttps_epi32(_mm_add_ps(colour, _mm_set1_ps(0.5f)));
        alignas(16) int32_t v[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(v), i);
        // cvtt gives INT_MIN where int() of the value is undefined; both clamp to 0.
        return Color{Clamp255(v[0]), Clamp255(v[1]), Clamp255(v[2]), Clamp255(v[3])};
    }

    // The stages' colour of an untextured pixel (every texel reads white).
    uint32_t FlatColour(__m128 colour)
    {
        const Color d = Diffuse(colour);
        const uint32_t key = Pack(d);
        if (!memoValid || key != memoKey) {
            const StageCoords none = {{0, 0}, {0, 0}};
            memoValue = Pack(CombineStages(*c, d, none, planes->linear));
            memoKey = key;
            memoValid = true;
        }
        return memoValue;
    }

    // Stage 0 passes its texel on, stage 1 blends its own texel with that
    // by the diffuse alpha and passes the alpha on: the two-frame blend.
    bool SetTwoTextures()
    {
        if (c->stageCount != 2 || !c->stages[0].image.texels || !c->stages[1].image.texels)
            return false;
        const StageState& s0 = c->stages[0];
        const StageState& s1 = c->stages[1];
        if (!((s0.colorOp == D3DTOP_SELECTARG1 && s0.colorArg1 == D3DTA_TEXTURE) ||
              (s0.colorOp == D3DTOP_SELECTARG2 && s0.colorArg2 == D3DTA_TEXTURE)))
            return false;
        if (s1.colorOp != D3DTOP_BLENDDIFFUSEALPHA)
            return false;
        if (s1.colorArg1 == D3DTA_TEXTURE && s1.colorArg2 == D3DTA_CURRENT)
            textureFirst = true;
        else if (s1.colorArg1 == D3DTA_CURRENT && s1.colorArg2 == D3DTA_TEXTURE)
            textureFirst = false;
        else
            return false;
        return s1.alphaOp == D3DTOP_DISABLE || (s1.alphaOp == D3DTOP_SELECTARG1 && s1.alphaArg1 == D3DTA_CURRENT) ||
               (s1.alphaOp == D3DTOP_SELECTARG2 && s1.alphaArg2 == D3DTA_CURRENT);
    }

    // One texture, its colour and alpha each taken as they are or modulated
    // by the diffuse colour (a shaded sprite).
    bool SetOneTexture()
    {
        if (c->stageCount != 1 || !c->stages[0].image.texels)
            return false;
        const StageState& st = c->stages[0];
        if (IsModulateTexDiffuse(st.colorOp, st.colorArg1, st.colorArg2))
            modulateColour = true;
        else if (st.colorOp == D3DTOP_SELECTARG1 && st.colorArg1 == D3DTA_TEXTURE)
            modulateColour = false;
        else
            return false;
        if (IsModulateTexDiffuse(st.alphaOp, st.alphaArg1, st.alphaArg2))
            modulateAlpha = true;
        else if (st.alphaOp == D3DTOP_SELECTARG1 && st.alphaArg1 == D3DTA_TEXTURE)
            modulateAlpha = false;
        else
            return false;
        return true;
    }

    // Pixels done .. done + n - 1 of a shaded sprite into src: each texel
    // times its pixel's diffuse colour (b, g, r, a multipliers, 255 where
    // not modulated). Answers the colour after the last pixel.
    __m128 OneTextureRow(__m128 colour, __m128 colourStep, int done, int n)
    {
        const uint32_t* t = Texels(0, done, n, texels[0]);
        const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128), c257 = _mm_set1_epi16(257);
        const __m128 half = _mm_set1_ps(0.5f);
        // Lanes r, g, b, a of the colour to b, g, r, a; unmodulated ones 255.
        const __m128i fixed = _mm_setr_epi16(modulateColour ? 0 : 255, modulateColour ? 0 : 255,
                                             modulateColour ? 0 : 255, modulateAlpha ? 0 : 255, 0, 0, 0, 0);
        const __m128i used = _mm_setr_epi16(modulateColour ? -1 : 0, modulateColour ? -1 : 0,
                                            modulateColour ? -1 : 0, modulateAlpha ? -1 : 0, 0, 0, 0, 0);
        for (int j = 0; j < n; ++j) {
            const __m128i i32 = _mm_cvttps_epi32(_mm_add_ps(colour, half));
            colour = _mm_add_ps(colour, colourStep);
            // Clamped to 0..255 as the pipeline does (r, g, b, a).
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(i32, i32), zero);
            __m128i d = _mm_unpacklo_epi8(bytes, zero);       // r, g, b, a
            d = _mm_shufflelo_epi16(d, _MM_SHUFFLE(3, 0, 1, 2)); // b, g, r, a
            d = _mm_or_si128(_mm_and_si128(d, used), fixed);
            const __m128i texel = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(t[j])), zero);
            const __m128i m = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(texel, d), c128), c257);
            src[j] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(m, zero)));
        }
        return colour;
    }

    // Stage 0's alpha of every texel alpha for the row's diffuse colour.
    void SetAlphaTable(const Color& diffuse)
    {
        const uint32_t key = Pack(diffuse);
        if (memoValid && key == memoKey)
            return;
        const Color factor = Unpack(c->textureFactor);
        bool identity = true, constant = true, modulated = true;
        for (int a = 0; a < 256; ++a) {
            alphaTable[a] = uint8_t(CombineStage(c->stages[0], diffuse, diffuse, Color{0, 0, 0, a}, factor).a);
            identity &= alphaTable[a] == a;
            constant &= alphaTable[a] == alphaTable[0];
            modulated &= alphaTable[a] == Mul8(a, diffuse.a);
        }
        alphaKind = identity ? kFromTexel : (constant ? kConstant : (modulated ? kModulated : kTable));
        memoKey = key;
        memoValid = true;
    }

    // How each stage's texels of the row are read: straight from the
    // texture row, stepped inside the texture, or sampled one by one.
    bool PrepareFetch(const StageCursors& cur, int count)
    {
        for (int s = 0; s < c->stageCount; ++s) {
            const StageState& st = c->stages[s];
            const TexPlane& pu = planes->plane[s][0];
            const TexPlane& pv = planes->plane[s][1];
            fetchU[s] = cur[s][0];
            fetchV[s] = cur[s][1];
            fetch[s] = kSampled;
            if (planes->linear[s])
                continue;
            const uint64_t w = uint64_t(st.image.width) << 16, h = uint64_t(st.image.height) << 16;
            // The values are affine along the row: its ends bound them.
            if ((uint64_t(fetchU[s].q) >= w) | (uint64_t(pu.Last(fetchU[s], count)) >= w) |
                (uint64_t(fetchV[s].q) >= h) | (uint64_t(pv.Last(fetchV[s], count)) >= h))
                continue;
            const bool straight = pu.qx == 65536 && pu.rx == 0 && pv.qx == 0 && pv.rx == 0;
            fetch[s] = straight ? kDirect : kInside;
            if (straight)
                direct[s] = st.image.texels + size_t(fetchV[s].q >> 16) * size_t(st.image.pitch) +
                            size_t(fetchU[s].q >> 16);
        }
        return true;
    }

    // Texels done .. done + n - 1 of the row for stage s.
    const uint32_t* Texels(int s, int done, int n, uint32_t* buffer)
    {
        if (fetch[s] == kDirect)
            return direct[s] + done;
        const StageState& st = c->stages[s];
        const TexPlane& pu = planes->plane[s][0];
        const TexPlane& pv = planes->plane[s][1];
        TexCursor& u = fetchU[s];
        TexCursor& v = fetchV[s];
        if (fetch[s] == kInside) {
            for (int j = 0; j < n; ++j, pu.Right(u), pv.Right(v))
                buffer[j] = st.image.texels[size_t(v.q >> 16) * size_t(st.image.pitch) + size_t(u.q >> 16)];
        } else {
            for (int j = 0; j < n; ++j, pu.Right(u), pv.Right(v))
                buffer[j] = Sample(st, u.q, v.q, planes->linear[s]);
        }
        return buffer;
    }

    // The two-texture blend of pixels done .. done + n - 1 into `out`;
    // `written`: out is the target, whose alpha is filled.
    void TwoTextureRow(__m128 colour, int done, int n, uint32_t* out, bool written)
    {
        const Color diffuse = Diffuse(colour);
        SetAlphaTable(diffuse);
        const uint32_t* t0 = Texels(0, done, n, texels[0]);
        const uint32_t* t1 = Texels(1, done, n, texels[1]);
        const uint32_t* first = textureFirst ? t1 : t0;
        const uint32_t* second = textureFirst ? t0 : t1;
        const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128), c257 = _mm_set1_epi16(257);
        const __m128i w1 = _mm_set1_epi16(short(diffuse.a)), w2 = _mm_set1_epi16(short(255 - diffuse.a));
        const __m128i alphaBits = _mm_set1_epi32(int32_t(0xFF000000u));
        const __m128i alpha = _mm_set1_epi32(int32_t(uint32_t(alphaTable[0]) << 24));
        const __m128i fill = _mm_set1_epi32(int32_t(written ? alphaFill : 0u));
        const __m128i alphaWeight = _mm_set1_epi32(diffuse.a);
        int j = 0;
        auto four = [&](const uint32_t* a, const uint32_t* b, const uint32_t* t, uint32_t* to) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
            __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(x, zero), w1),
                                       _mm_mullo_epi16(_mm_unpacklo_epi8(y, zero), w2));
            __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(x, zero), w1),
                                       _mm_mullo_epi16(_mm_unpackhi_epi8(y, zero), w2));
            lo = _mm_mulhi_epu16(_mm_add_epi16(lo, c128), c257);
            hi = _mm_mulhi_epu16(_mm_add_epi16(hi, c128), c257);
            __m128i r = _mm_andnot_si128(alphaBits, _mm_packus_epi16(lo, hi));
            if (alphaKind == kFromTexel) {
                r = _mm_or_si128(r, _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)), alphaBits));
            } else if (alphaKind == kModulated) {
                // Mul8(texel alpha, diffuse alpha), in the high halves of
                // the 32-bit lanes.
                const __m128i ta = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)), 24);
                const __m128i m = _mm_add_epi32(_mm_mullo_epi16(ta, alphaWeight), _mm_set1_epi32(128));
                const __m128i q = _mm_srli_epi32(_mm_add_epi32(m, _mm_srli_epi32(m, 8)), 8);
                r = _mm_or_si128(r, _mm_slli_epi32(q, 24));
            } else if (alphaKind == kConstant) {
                r = _mm_or_si128(r, alpha);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_or_si128(r, fill));
        };
        for (; j + 4 <= n; j += 4)
            four(first + j, second + j, t0 + j, out + j);
        if (j < n) {
            uint32_t a[4] = {}, b[4] = {}, t[4] = {}, o[4];
            for (int k = 0; j + k < n; ++k) {
                a[k] = first[j + k];
                b[k] = second[j + k];
                t[k] = t0[j + k];
            }
            four(a, b, t, o);
            for (int k = 0; j + k < n; ++k)
                out[j + k] = o[k];
        }
        if (alphaKind == kTable)
            for (j = 0; j < n; ++j)
                out[j] = (out[j] & 0x00FFFFFFu) | (uint32_t(alphaTable[t0[j] >> 24]) << 24 | (written ? alphaFill : 0u));
    }

    void SetBlend()
    {
        blendKind = kGeneric;
        if (!c->blend) {
            blendKind = kReplace;
            return;
        }
        srcFactor = c->srcBlend;
        dstFactor = c->destBlend;
        if (srcFactor == D3DBLEND_BOTHSRCALPHA) {
            srcFactor = D3DBLEND_SRCALPHA;
            dstFactor = D3DBLEND_INVSRCALPHA;
        } else if (srcFactor == D3DBLEND_BOTHINVSRCALPHA) {
            srcFactor = D3DBLEND_INVSRCALPHA;
            dstFactor = D3DBLEND_SRCALPHA;
        }
        if (!IsAddOperation(c->blendOp))
            return;
        auto simple = [](DWORD f) { return f >= D3DBLEND_ZERO && f <= D3DBLEND_INVDESTCOLOR; };
        if (!simple(srcFactor) || !simple(dstFactor))
            return;
        // The weighted sum stays within 16 bits when the factors add up to
        // at most 255: a factor and its complement, or one of them zero.
        auto inverse = [](DWORD a, DWORD b) {
            return (a == D3DBLEND_SRCCOLOR && b == D3DBLEND_INVSRCCOLOR) ||
                   (a == D3DBLEND_SRCALPHA && b == D3DBLEND_INVSRCALPHA) ||
                   (a == D3DBLEND_DESTALPHA && b == D3DBLEND_INVDESTALPHA) ||
                   (a == D3DBLEND_DESTCOLOR && b == D3DBLEND_INVDESTCOLOR) ||
                   (a == D3DBLEND_ONE && b == D3DBLEND_ZERO);
        };
        if (inverse(srcFactor, dstFactor) || inverse(dstFactor, srcFactor) || srcFactor == D3DBLEND_ZERO ||
            dstFactor == D3DBLEND_ZERO)
            blendKind = kWeighted;
        else if (srcFactor == D3DBLEND_ONE && dstFactor == D3DBLEND_ONE)
            blendKind = kSaturate; // min(255, s + d)
        else if (srcFactor == D3DBLEND_SRCALPHA && dstFactor == D3DBLEND_ONE)
            blendKind = kAlphaSaturate; // min(255, s sa / 255 + d)
    }

    // A blend factor of four pixels' channels (16 bits each); the alpha
    // channel's colour factors are its alpha, as in the pipeline.
    static __m128i Factor(DWORD f, __m128i s, __m128i d, __m128i sa, __m128i da)
    {
        const __m128i full = _mm_set1_epi16(255);
        switch (f) {
        case D3DBLEND_ONE: return full;
        case D3DBLEND_SRCCOLOR: return s;
        case D3DBLEND_INVSRCCOLOR: return _mm_sub_epi16(full, s);
        case D3DBLEND_SRCALPHA: return sa;
        case D3DBLEND_INVSRCALPHA: return _mm_sub_epi16(full, sa);
        case D3DBLEND_DESTALPHA: return da;
        case D3DBLEND_INVDESTALPHA: return _mm_sub_epi16(full, da);
        case D3DBLEND_DESTCOLOR: return d;
        case D3DBLEND_INVDESTCOLOR: return _mm_sub_epi16(full, d);
        default: return _mm_setzero_si128();
        }
    }
    __m128i Weighted(__m128i s, __m128i d) const
    {
        const __m128i sa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
        const __m128i da = _mm_shufflehi_epi16(_mm_shufflelo_epi16(d, 0xFF), 0xFF);
        const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(s, Factor(srcFactor, s, d, sa, da)),
                                          _mm_mullo_epi16(d, Factor(dstFactor, s, d, sa, da)));
        return _mm_mulhi_epu16(_mm_add_epi16(sum, _mm_set1_epi16(128)), _mm_set1_epi16(257));
    }

    // Four pixels: sources s over old pixels d (alpha filled for targets
    // without it), before the write mask.
    __m128i Blend4(__m128i s, __m128i d) const
    {
        switch (blendKind) {
        case kReplace: return s;
        case kSaturate: return _mm_adds_epu8(s, d);
        case kAlphaSaturate: {
            const __m128i zero = _mm_setzero_si128();
            return AlphaAddFour(_mm_unpacklo_epi8(s, zero), _mm_unpackhi_epi8(s, zero), d);
        }
        case kWeighted: {
            const __m128i zero = _mm_setzero_si128();
            return _mm_packus_epi16(Weighted(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero)),
                                    Weighted(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero)));
        }
        default: {
            alignas(16) uint32_t sv[4], dv[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(sv), s);
            _mm_store_si128(reinterpret_cast<__m128i*>(dv), d);
            for (int i = 0; i < 4; ++i) {
                const Color a = Unpack(sv[i]), b = Unpack(dv[i]);
                const Color r{BlendChannel(*c, a.r, b.r, a.a, b.a, false), BlendChannel(*c, a.g, b.g, a.a, b.a, false),
                              BlendChannel(*c, a.b, b.b, a.a, b.a, false), BlendChannel(*c, a.a, b.a, a.a, b.a, true)};
                sv[i] = Pack(r);
            }
            return _mm_load_si128(reinterpret_cast<const __m128i*>(sv));
        }
        }
    }

    // The row's sources over the target: blending, write mask, alpha test.
    void Write(uint32_t* dst, int n)
    {
        if (writeWide && !testing) {
            writeWide(*this, dst, src, 0, n);
            return;
        }
        const __m128i fill = _mm_set1_epi32(int32_t(alphaFill)), kept = _mm_set1_epi32(int32_t(keep));
        bool allPass = true;
        if (testing)
            for (int j = 0; j < n; ++j)
                allPass &= alphaPass[src[j] >> 24];
        uint32_t* out = allPass ? dst : blended;
        auto four = [&](const uint32_t* s, const uint32_t* d, uint32_t* o) {
            const __m128i old = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d)), fill);
            __m128i r = Blend4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), old);
            r = _mm_or_si128(_mm_or_si128(_mm_andnot_si128(kept, r), _mm_and_si128(kept, old)), fill);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), r);
        };
        int j = 0;
        for (; j + 4 <= n; j += 4)
            four(src + j, dst + j, out + j);
        if (j < n) {
            uint32_t s[4] = {}, d[4] = {}, o[4];
            for (int k = 0; j + k < n; ++k) {
                s[k] = src[j + k];
                d[k] = dst[j + k];
            }
            four(s, d, o);
            for (int k = 0; j + k < n; ++k)
                out[j + k] = o[k];
        }
        if (!allPass)
            for (j = 0; j < n; ++j)
                if (alphaPass[src[j] >> 24])
                    dst[j] = blended[j];
    }

#if defined(TM_D3D8_AVX2)
    // A blend factor of sixteen channels (16 bits each) for a factor the
    // draw fixes.
    template <DWORD F>
    __attribute__((target("avx2"), always_inline)) static __m256i Factor8(__m256i s, __m256i d, __m256i sa,
                                                                          __m256i da)
    {
        const __m256i full = _mm256_set1_epi16(255);
        switch (F) {
        case D3DBLEND_ONE: return full;
        case D3DBLEND_SRCCOLOR: return s;
        case D3DBLEND_INVSRCCOLOR: return _mm256_sub_epi16(full, s);
        case D3DBLEND_SRCALPHA: return sa;
        case D3DBLEND_INVSRCALPHA: return _mm256_sub_epi16(full, sa);
        case D3DBLEND_DESTALPHA: return da;
        case D3DBLEND_INVDESTALPHA: return _mm256_sub_epi16(full, da);
        case D3DBLEND_DESTCOLOR: return d;
        case D3DBLEND_INVDESTCOLOR: return _mm256_sub_epi16(full, d);
        default: return _mm256_setzero_si256();
        }
    }

    // The weighted sum of sixteen channels (16 bits each), as Weighted.
    template <DWORD SF, DWORD DF>
    __attribute__((target("avx2"), always_inline)) static __m256i Weighted8(__m256i s, __m256i d)
    {
        const __m256i sa = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xFF), 0xFF);
        const __m256i da = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(d, 0xFF), 0xFF);
        const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(s, Factor8<SF>(s, d, sa, da)),
                                             _mm256_mullo_epi16(d, Factor8<DF>(s, d, sa, da)));
        return _mm256_mulhi_epu16(_mm256_add_epi16(sum, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
    }

    // Eight sources s over old pixels d: what Blend4 gives for the kind
    // (and, weighted, the factors SF and DF).
    template <BlendKind K, DWORD SF, DWORD DF>
    __attribute__((target("avx2"), always_inline)) static __m256i Blend8(__m256i s, __m256i d)
    {
        const __m256i zero = _mm256_setzero_si256();
        if constexpr (K == kReplace) {
            return s;
        } else if constexpr (K == kSaturate) {
            return _mm256_adds_epu8(s, d);
        } else if constexpr (K == kAlphaSaturate) {
            return AlphaAddEight(_mm256_unpacklo_epi8(s, zero), _mm256_unpackhi_epi8(s, zero), d);
        } else {
            return _mm256_packus_epi16(Weighted8<SF, DF>(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero)),
                                       Weighted8<SF, DF>(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero)));
        }
    }

    // Write without an alpha test, eight pixels at a time: the sources of
    // src, or (Flat) the one colour `flat`, over the n pixels of dst.
    template <BlendKind K, DWORD SF, DWORD DF, bool Flat>
    __attribute__((target("avx2"))) static void WriteRow8(const RowShader& r, uint32_t* dst, const uint32_t* src,
                                                          uint32_t flat, int n)
    {
        const __m256i fill = _mm256_set1_epi32(int32_t(r.alphaFill)), kept = _mm256_set1_epi32(int32_t(r.keep));
        const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        __m256i s = _mm256_set1_epi32(int32_t(flat));
        for (int j = 0; j < n; j += 8) {
            const bool whole = n - j >= 8;
            const __m256i live = whole ? _mm256_set1_epi32(-1) : _mm256_cmpgt_epi32(_mm256_set1_epi32(n - j), lanes);
            int* at = reinterpret_cast<int*>(dst + j);
            if (!Flat)
                s = whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + j))
                          : _mm256_maskload_epi32(reinterpret_cast<const int*>(src + j), live);
            const __m256i old = _mm256_or_si256(
                whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)) : _mm256_maskload_epi32(at, live),
                fill);
            __m256i out = Blend8<K, SF, DF>(s, old);
            out = _mm256_or_si256(_mm256_or_si256(_mm256_andnot_si256(kept, out), _mm256_and_si256(kept, old)), fill);
            if (whole)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), out);
            else
                _mm256_maskstore_epi32(at, live, out);
        }
        _mm256_zeroupper();
    }

    template <BlendKind K, DWORD SF = 0, DWORD DF = 0>
    void UseWide()
    {
        writeWide = WriteRow8<K, SF, DF, false>;
        writeFlat = WriteRow8<K, SF, DF, true>;
    }
#endif

    // The eight-wide writes for the draw's blend, where the processor has
    // them and they take it.
    void PickWideWrite()
    {
        writeWide = writeFlat = nullptr;
#if defined(TM_D3D8_AVX2)
        static const bool hasAvx2 = __builtin_cpu_supports("avx2");
        if (!hasAvx2 || !g_wideVectors.load(std::memory_order_relaxed))
            return;
        switch (blendKind) {
        case kReplace: UseWide<kReplace>(); break;
        case kSaturate: UseWide<kSaturate>(); break;
        case kAlphaSaturate: UseWide<kAlphaSaturate>(); break;
        case kWeighted:
            // The screen's tint and alpha blending; other weights take the
            // four-wide rows.
            if (srcFactor == D3DBLEND_DESTALPHA && dstFactor == D3DBLEND_INVDESTALPHA)
                UseWide<kWeighted, D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA>();
            else if (srcFactor == D3DBLEND_SRCALPHA && dstFactor == D3DBLEND_INVSRCALPHA)
                UseWide<kWeighted, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA>();
            break;
        default: break;
        }
#endif
    }

    using WideWrite = void (*)(const RowShader&, uint32_t*, const uint32_t*, uint32_t, int);
    WideWrite writeWide = nullptr, writeFlat = nullptr;
    const DrawContext* c = nullptr;
    const StagePlanes* planes = nullptr;
    Source source = kFlat;
    BlendKind blendKind = kReplace;
    DWORD srcFactor = 0, dstFactor = 0;
    uint32_t alphaFill = 0, keep = 0;
    bool depthWrite = false, testing = false, textureFirst = true, straightWrite = false;
    bool modulateColour = false, modulateAlpha = false;
    bool alphaPass[256];
    // The last diffuse colour and what it gave (a flat colour, or the
    // two-texture blend's alpha table).
    bool memoValid = false;
    uint32_t memoKey = 0, memoValue = 0;
    AlphaKind alphaKind = kFromTexel;
    uint8_t alphaTable[256];
    FetchKind fetch[2] = {kSampled, kSampled};
    const uint32_t* direct[2] = {nullptr, nullptr};
    TexCursor fetchU[2], fetchV[2];
    alignas(16) uint32_t src[kChunk];
    alignas(16) uint32_t blended[kChunk];
    alignas(16) uint32_t texels[2][kChunk];
};
#else
// Without SSE2 every row goes through the pipeline.
class RowShader {
public:
    bool Set(const DrawContext&, const StagePlanes&) { return false; }
    bool Row(int, int64_t, int, const float*, const float*, const StageCursors&) { return false; }
};
#endif

} // namespace

// ---------------------------------------------------------------------------
// Triangles and convex quads.

namespace {

// The pixel range of one edge in a row: the first column inside (left edges)
// or the first column outside (right edges), ceil(m(y) / k) with m(y) moving
// by a fixed amount per row, walked with its remainder.
struct EdgeWalk {
    int64_t q = 0, r = 0, k = 1, stepQ = 0, stepR = 0;

    // ceil(m / k) = floor((m + k - 1) / k).
    void Set(int64_t m, int64_t kk, int64_t step)
    {
        k = kk;
        Int128 q128, s128;
        FloorDivMod(Int128(m) + k - 1, k, q128, r);
        q = int64_t(q128);
        FloorDivMod(step, k, s128, stepR);
        stepQ = int64_t(s128);
    }
    void Next()
    {
        // Without a branch: the carry of a sloped edge follows no pattern.
        r += stepR;
        const int64_t carry = r >= k;
        q += stepQ + carry;
        r -= k & -carry;
    }
};

// The rows of a convex polygon of n (3 or 4) vertices in clockwise order
// (screen y points down), in 1/256 pixel, clipped to the viewport: a pixel
// is inside when its centre is inside every edge, or on an edge that is a
// top or left edge. Calls span(y, xl, xr) for every row with pixels
// [xl, xr).
struct PolygonRows {
    int yStart = 0, yEnd = -1, xClipL = 0, xClipR = 0;

    // False when no pixel of the viewport can be inside.
    bool Bound(const DrawContext& c, const int64_t* X, const int64_t* Y, int n)
    {
        int64_t minX = X[0], maxX = X[0], minY = Y[0], maxY = Y[0];
        for (int i = 1; i < n; ++i) {
            minX = std::min(minX, X[i]);
            maxX = std::max(maxX, X[i]);
            minY = std::min(minY, Y[i]);
            maxY = std::max(maxY, Y[i]);
        }
        yStart = int(std::max<int64_t>(c.clipTop, CeilDiv(minY, 256)));
        yEnd = int(std::min<int64_t>(c.clipBottom - 1, FloorDiv(maxY, 256)));
        xClipL = int(std::max<int64_t>(c.clipLeft, CeilDiv(minX, 256)));
        xClipR = int(std::min<int64_t>(c.clipRight, FloorDiv(maxX, 256) + 1));
        // Edge i from P_i to P_j: E(P) = (Qx - Px)(y - Py) - (Qy - Py)(x - Px),
        // inside when positive, or zero on a top or left edge. A horizontal
        // edge only limits the rows.
        for (int i = 0; i < n; ++i) {
            const int j = (i + 1) % n;
            if (Y[j] != Y[i])
                continue;
            const int64_t bx = X[j] - X[i], row = CeilDiv(Y[i], 256);
            if (bx > 0) // a top edge: rows at or below it
                yStart = int(std::max<int64_t>(yStart, row));
            else if (bx < 0) // a bottom edge: rows above it
                yEnd = int(std::min<int64_t>(yEnd, row - 1));
            else
                return false; // two vertices in one place: nothing is inside
        }
        return yStart <= yEnd && xClipL < xClipR;
    }

    // The sloped edges' walks from row yStart.
    void SetEdges(const int64_t* X, const int64_t* Y, int n, EdgeWalk* left, int& lefts, EdgeWalk* right,
                  int& rights) const
    {
        // In row y a sloped edge gives E = cst - 256 ay x with
        // cst = bx (256 y - py) + ay px: left edges (ay < 0) bound the first
        // column, right edges the end.
        lefts = rights = 0;
        for (int i = 0; i < n; ++i) {
            const int j = (i + 1) % n;
            const int64_t ay = Y[j] - Y[i], bx = X[j] - X[i];
            const int64_t cst = bx * ((int64_t(yStart) << kSubBits) - Y[i]) + ay * X[i];
            if (ay < 0) // left edge, always top-left: x >= -cst / k
                left[lefts++].Set(-cst, -ay * 256, -bx * 256);
            else if (ay > 0) // right edge: x < cst / k
                right[rights++].Set(cst, ay * 256, bx * 256);
        }
    }

    template <class Span>
    void Walk(const int64_t* X, const int64_t* Y, int n, Span&& span) const
    {
        const int first = yStart, last = yEnd;
        EdgeWalk left[4], right[4];
        int lefts = 0, rights = 0;
        SetEdges(X, Y, n, left, lefts, right, rights);
        for (int y = first; y <= last; ++y) {
            int64_t xl = xClipL, xr = xClipR;
            for (int i = 0; i < lefts; ++i) {
                xl = std::max(xl, left[i].q);
                left[i].Next();
            }
            for (int i = 0; i < rights; ++i) {
                xr = std::min(xr, right[i].q);
                right[i].Next();
            }
            span(y, xl, xr);
        }
    }
};

int64_t Cross(const int64_t* X, const int64_t* Y, int a, int b, int c)
{
    return (X[b] - X[a]) * (Y[c] - Y[a]) - (Y[b] - Y[a]) * (X[c] - X[a]);
}

// The offsets and remainders of N lanes from the first and of the lane
// after them: false when N steps do not fit 32 bits.
template <int N>
bool StepLanes(const TexPlane& p, int32_t* offset, int32_t* rest, int32_t& offsetN, int32_t& restN)
{
    constexpr int64_t kLimit = (int64_t(1) << 30) / N;
    if (p.qx <= -kLimit || p.qx >= kLimit || (p.rx != 0 && p.det >= (int64_t(1) << 30)))
        return false;
    TexCursor at{0, 0};
    for (int j = 0; j < N; ++j, p.Right(at)) {
        offset[j] = int32_t(at.q);
        rest[j] = int32_t(at.r);
    }
    offsetN = int32_t(at.q);
    restN = int32_t(at.r);
    return true;
}

// The lanes of exact rows for coordinate k: false when their values would
// not fit 32 bits.
bool SetExactLanes(const TexPlane& p, ExactLanes& lanes, int k)
{
    lanes.det[k] = p.rx != 0 ? int32_t(p.det) : 1;
    return StepLanes<8>(p, lanes.offset[k], lanes.rest[k], lanes.offset8[k], lanes.rest8[k]);
}

// Whether values q + j * step + (0 to j) for j below count stay in [0, end).
inline bool ExactFits(int64_t q, int64_t step, int count, uint64_t end)
{
    const int64_t n = count - 1;
    const int64_t lo = q + std::min<int64_t>(0, n * step), hi = q + std::max<int64_t>(0, n * (step + 1));
    return (uint64_t(lo) < end) & (uint64_t(hi) < end);
}

// Draws the rows of a triangle or quad: through the vectorised rows where
// the draw takes them (one point-sampled texture, constant colour and
// depth), else through the full pipeline, with the same exact texture
// coordinates either way.
struct PolygonPainter {
    PolygonPainter(const DrawContext& context, const StagePlanes& p, const float* a, const float* dx,
                   const float* dy, float x0, float y0)
        : c(context), planes(p), attr0(a), ddx(dx), ddy(dy), fx0(x0), fy0(y0), batch(context, span, nullptr)
    {
    }

    // Takes the vectorised rows: false when the steps do not fit them.
    // `shadedRows`: the diffuse colour changes over the draw (its depth does
    // not), each row's pixels taking their own colour as the pipeline
    // rounds it.
    bool UseFast(const FastChoice& choice, const ScreenVertex& v, bool shadedRows = false)
    {
        fast = choice;
        shaded = shadedRows;
        flatRows = shadedRows && ddx[kR] == 0.0f && ddx[kG] == 0.0f && ddx[kB] == 0.0f && ddx[kA] == 0.0f;
        const TexPlane& pu = planes.plane[0][0];
        const TexPlane& pv = planes.plane[0][1];
        if (!PrepareSpan(c, fast, v, pu.qx, pv.qx, span))
            return false;
        if (pu.WholeSteps() && pv.WholeSteps())
            walk = span.du == 65536 && span.dv == 0 ? kContiguous : kStepped;
        else if (SetExactLanes(pu, lanes, 0) && SetExactLanes(pv, lanes, 1))
            walk = kExact;
        else
            walk = kFetched;
        span.exact = &lanes;
        batch.fn = PickFastRows(fast.mode, walk == kFetched ? kContiguous : Walk(walk));
        contiguous = PickFastRows(fast.mode, kContiguous);
        return true;
    }

    void Row(int y, int64_t xl, int64_t xr)
    {
        if (xl >= xr)
            return;
        if (!placed)
            planes.At(xl, y, cur);
        else
            planes.Move(cur, xl - curX, y - curY);
        placed = true;
        curX = xl;
        curY = y;
        const int count = int(xr - xl);
        if (batch.fn && !shaded && FastRow(y, xl, count))
            return;
        if (batch.fn && shaded && ShadedFastRow(y, xl, count))
            return;
        PipelineRow(y, xl, xr);
    }
    void Finish()
    {
#if defined(__SSE2__)
        if (shaded) {
            FlushShaded();
            return;
        }
#endif
        batch.Flush();
    }

private:
    // The attributes at the row's first pixel.
    void RowStart(int y, int64_t xl, float* at) const
    {
        const float dxStart = float(xl) - fx0, dyRow = float(y) - fy0;
        for (int k = 0; k < kAttrCount; ++k)
            at[k] = attr0[k] + ddx[k] * dxStart + ddy[k] * dyRow;
    }

    // A shaded row through the vectorised rows: each pixel's diffuse colour
    // as the pipeline rounds it (b, g, r, a multipliers, 255 where not
    // modulated). The colours of the rows a batch collects are worked out
    // together just before it is drawn, four rows' colour sums side by side
    // (each row's sums run pixel after pixel, as the pipeline adds them).
    bool ShadedFastRow(int y, int64_t xl, int count)
    {
#if defined(__SSE2__)
        std::vector<uint32_t>& store = Scratch().shade;
        if (shadeUsed + size_t(count) > store.size()) {
            FlushShaded();
            if (store.size() < size_t(count) * kBatchRows)
                store.resize(size_t(count) * kBatchRows);
        }
        float at[kAttrCount];
        RowStart(y, xl, at);
        if (flatRows) {
            // The colour does not change along the row: adding a zero step
            // leaves every sum as it is, so the row's first colour is each
            // pixel's.
            uint32_t* one = store.data() + shadeUsed;
            PendingShade row{one, {at[kB], at[kG], at[kR], at[kA]}, 1};
            PendingShade* rows[1] = {&row};
            FillShades(rows, 1);
            const int taken = FastRow<PendingShade>(y, xl, count, one, nullptr, true);
            if (taken == kRowBatched) {
                shadeUsed += 1;
                if (++batchedRows == kBatchRows)
                    FlushShaded();
            }
            return taken != kRowNotTaken;
        }
        PendingShade& row = pending[pendingCount];
        row.out = store.data() + shadeUsed;
        row.count = count;
        row.at[0] = at[kB];
        row.at[1] = at[kG];
        row.at[2] = at[kR];
        row.at[3] = at[kA];
        const int taken = FastRow(y, xl, count, row.out, &row);
        if (taken == kRowBatched) {
            shadeUsed += size_t(count);
            ++pendingCount;
            if (++batchedRows == kBatchRows)
                FlushShaded();
        }
        return taken != kRowNotTaken;
#else
        (void)y, (void)xl, (void)count;
        return false;
#endif
    }

#if defined(__SSE2__)
    static constexpr int kBatchRows = 31; // below the batch's 32: it draws only when asked
    struct PendingShade {
        uint32_t* out;
        float at[4]; // b, g, r, a at the first pixel
        int count;
    };

    // The colours of up to four rows, their sums side by side. The lanes
    // hold b, g, r, a, each summed as the pipeline sums it, so the rounded
    // values pack straight into the multipliers' order.
    void FillShades(PendingShade* const* rows, int n) const
    {
        const __m128 step = _mm_setr_ps(ddx[kB], ddx[kG], ddx[kR], ddx[kA]);
        const __m128 half = _mm_set1_ps(0.5f);
        const uint32_t used = (fast.modulateColor ? 0x00FFFFFFu : 0u) | (fast.modulateAlpha ? 0xFF000000u : 0u);
        const __m128i usedBits = _mm_set1_epi32(int32_t(used)), fixedBits = _mm_set1_epi32(int32_t(~used));
        // Rounded as the pipeline rounds (cvtt gives INT_MIN where int() of
        // the value is undefined: both clamp to 0), clamped to 0..255.
        auto round = [&](__m128 colour) { return _mm_cvttps_epi32(_mm_add_ps(colour, half)); };
        __m128 colour[4];
        int common = INT_MAX;
        for (int k = 0; k < n; ++k) {
            colour[k] = _mm_loadu_ps(rows[k]->at);
            common = std::min(common, rows[k]->count);
        }
        int j = 0;
        if (n == 4) {
            for (; j < common; ++j) {
                const __m128i low = _mm_packs_epi32(round(colour[0]), round(colour[1]));
                const __m128i high = _mm_packs_epi32(round(colour[2]), round(colour[3]));
                __m128i bytes = _mm_packus_epi16(low, high);
                bytes = _mm_or_si128(_mm_and_si128(bytes, usedBits), fixedBits);
                rows[0]->out[j] = uint32_t(_mm_cvtsi128_si32(bytes));
                rows[1]->out[j] = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 4)));
                rows[2]->out[j] = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)));
                rows[3]->out[j] = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 12)));
                colour[0] = _mm_add_ps(colour[0], step);
                colour[1] = _mm_add_ps(colour[1], step);
                colour[2] = _mm_add_ps(colour[2], step);
                colour[3] = _mm_add_ps(colour[3], step);
            }
        }
        for (int k = 0; k < n; ++k) {
            __m128 c = colour[k];
            for (int m = j; m < rows[k]->count; ++m) {
                const __m128i i32 = round(c);
                const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(i32, i32), i32);
                rows[k]->out[m] = (uint32_t(_mm_cvtsi128_si32(bytes)) & used) | ~used;
                c = _mm_add_ps(c, step);
            }
        }
    }

    // Works out the colours of the rows collected and draws them.
    void FlushShaded()
    {
        for (int k = 0; k < pendingCount; k += 4) {
            PendingShade* rows[4];
            const int n = std::min(4, pendingCount - k);
            for (int m = 0; m < n; ++m)
                rows[m] = &pending[k + m];
            FillShades(rows, n);
        }
        pendingCount = 0;
        batchedRows = 0;
        shadeUsed = 0;
        batch.Flush();
    }

    PendingShade pending[kBatchRows];
    int pendingCount = 0;
    int batchedRows = 0; // rows in the batch, shaded pixel by pixel or not
    size_t shadeUsed = 0;
#endif

    __attribute__((noinline)) void PipelineRow(int y, int64_t xl, int64_t xr)
    {
        const int count = int(xr - xl);
        StageCursors px;
        std::memcpy(px, cur, sizeof px);
        StageCoords tc;
        float at[kAttrCount];
        RowStart(y, xl, at);
        if (rowState == 0)
            rowState = rowShader.Set(c, planes) ? 1 : -1;
        if (rowState > 0 && rowShader.Row(y, xl, count, at, ddx, px))
            return;
        for (int64_t x = xl; x < xr; ++x) {
            planes.Values(px, tc);
            ShadePixel(c, int(x), y, at, tc, planes.linear);
            for (int k = 0; k < kAttrCount; ++k)
                at[k] += ddx[k];
            planes.Right(px);
        }
        Count(c, &D3D8RasterCounts::pipelinePixels, uint64_t(count));
    }

    enum { kRowNotTaken, kRowBatched, kRowDrawn };

    // Not taken, with nothing drawn, when a texel of the row lies outside
    // the texture (the pipeline wraps or clamps those); else batched or
    // drawn at once. A shaded row's colours (`shade`) are worked out by the
    // caller for batched rows, here for rows drawn at once.
    template <class Pending = void>
    int FastRow(int y, int64_t xl, int count, const uint32_t* shade = nullptr, Pending* pendingRow = nullptr,
                bool oneShade = false)
    {
        const TexPlane& pu = planes.plane[0][0];
        const TexPlane& pv = planes.plane[0][1];
        const TexCursor& u = cur[0][0];
        const TexCursor& v = cur[0][1];
        const SamplerImage& im = c.stages[0].image;
        const uint64_t w = uint64_t(im.width) << 16, h = uint64_t(im.height) << 16;
        uint32_t* dst = reinterpret_cast<uint32_t*>(PixelAddress(c.target, int(xl), y, 4));
        float* depth = fast.depthWrite ? reinterpret_cast<float*>(PixelAddress(c.depth, int(xl), y, 4)) : nullptr;
        if (walk == kContiguous || walk == kStepped) {
            // The values are affine along the row: its ends bound them.
            if ((uint64_t(u.q) >= w) | (uint64_t(pu.Last(u, count)) >= w) | (uint64_t(v.q) >= h) |
                (uint64_t(pv.Last(v, count)) >= h))
                return kRowNotTaken;
            batch.Add(dst, depth, int32_t(u.q), int32_t(v.q), count, 0, 0, shade, oneShade);
            return kRowBatched;
        }
        if (walk == kExact && ExactFits(u.q, pu.qx, count, w) && ExactFits(v.q, pv.qx, count, h)) {
            // A coordinate whose steps are whole keeps its remainder along the
            // row: its lanes take none.
            batch.Add(dst, depth, int32_t(u.q), int32_t(v.q), count, int32_t(pu.rx != 0 ? u.r : 0),
                      int32_t(pv.rx != 0 ? v.r : 0), shade, oneShade);
            return kRowBatched;
        }
        // Steps with remainders: the texels are fetched one by one at their
        // exact coordinates into a row, which the contiguous rows draw.
        std::vector<uint32_t>& texels = Scratch().texels;
        texels.resize(size_t(count));
        TexCursor a = u, b = v;
        for (int j = 0; j < count; ++j) {
            if ((uint64_t(a.q) >= w) | (uint64_t(b.q) >= h))
                return kRowNotTaken;
            texels[size_t(j)] = im.texels[size_t(b.q >> 16) * size_t(im.pitch) + size_t(a.q >> 16)];
            pu.Right(a);
            pv.Right(b);
        }
        FastSpan row = span;
        row.tex = texels.data();
        row.texPitch = 0;
        row.du = 65536;
        row.dv = 0;
        if constexpr (!std::is_void_v<Pending>) {
            if (pendingRow) {
                PendingShade* now[1] = {pendingRow};
                FillShades(now, 1);
            }
        }
        const SpanRow one{dst, depth, 0, 0, count, 0, 0, shade, oneShade};
        contiguous(row, &one, 1);
        Count(c, &D3D8RasterCounts::pointSpanPixels, uint64_t(count));
        return kRowDrawn;
    }

    const DrawContext& c;
    const StagePlanes& planes;
    const float* attr0;
    const float* ddx;
    const float* ddy;
    float fx0, fy0;
    FastChoice fast{};
    FastSpan span{};
    RowBatch batch;
    FastRowsFn contiguous = nullptr;
    // kFetched: steps the lanes cannot take; each row's texels are fetched
    // one by one first.
    static constexpr int kFetched = kColumns + 1;
    int walk = kContiguous;
    bool shaded = false;
    bool flatRows = false; // shaded, with one colour along each row
    ExactLanes lanes;
    StageCursors cur;
    int64_t curX = 0, curY = 0;
    bool placed = false;
    // The shaded rows, set up at the first row the pipeline draws (0: not
    // yet, 1: taken, -1: not for this draw).
    RowShader rowShader;
    int rowState = 0;
};


// ---------------------------------------------------------------------------
// Shaded triangles in one pass.
//
// A triangle of one point-sampled texture modulated by colours that change
// across it, at one depth (a character's shadow), drawn without the general
// cursor, batch and colour machinery: one loop walks the edges and sets up
// each row (its texel cursor and its colour runs, below), a second draws the
// rows set up, eight pixels at a time. Every value is the one the pipeline
// takes: the row's attributes by the same expression, the exact texel
// coordinates, and each pixel's colour as the running float sum of the
// row's first colour and the change per pixel. Where the sums of a row
// after its first stay inside one power of two, each addition rounds the
// change to the same multiple of that range's unit: the sums are then
// c + j * step exactly and are worked out eight at a time, a run per power
// of two.

// What a lean triangle is drawn from.
struct LeanTriangle {
    const DrawContext* c;
    const PolygonRows* rows;
    const int64_t* X;
    const int64_t* Y;
    const StagePlanes* planes;
    const float* attr0;
    const float* ddx;
    const float* ddy;
    float fx0, fy0;
    FastChoice fast;
    ExactLanes lanes;
};

#if defined(TM_D3D8_AVX2)
// The running sums of one colour channel along rows: c, c + s, (c + s) + s,
// ... for the triangle's change s per pixel. Inside one power of two (of
// one sign) adding s rounds to the same multiple of its unit every time,
// unless s lies halfway between two; that step is worked out once per
// power of two met (kept by its exponent: rows move between neighbouring
// ones).
struct ChannelSums {
    float change = 0.0f;
    float step = 0.0f; // of the last run (0 where there is none)

    // How many of the sums after c (at most `limit`) equal c + j * step
    // exactly: those at least one unit in the last place inside c's power
    // of two.
    int Run(float c, int limit)
    {
        if (change == 0.0f) {
            step = 0.0f;
            return limit;
        }
        uint32_t bits;
        std::memcpy(&bits, &c, sizeof bits);
        const uint32_t key = bits >> 23;
        Range& r = range[key & (kRanges - 1)];
        if (key != r.key)
            r.Set(key, change);
        step = r.step;
        // In units of the power of two the magnitudes of the sums are
        // f + j * units, inside from kLowest to kHighest; they move one way,
        // so the run ends at the last one inside.
        const int32_t f = int32_t((bits & 0x7FFFFFu) | 0x800000u);
        int32_t m;
        if (r.units > 0)
            m = (kHighest - f) / r.units;
        else if (r.units < 0)
            m = (f - kLowest) / -r.units;
        else
            m = f >= kLowest ? limit : 0;
        m = std::clamp(m, 0, limit);
        return r.even ? m : 0;
    }

private:
    // The magnitudes, in units of their power of two, that stay a unit
    // inside it.
    static constexpr int32_t kLowest = (1 << 23) + 1, kHighest = (1 << 24) - 1;

    // A power of two of one sign: its step, and the step of the sums'
    // magnitudes in its units (beyond 2^25 either way: 2^25).
    struct Range {
        uint32_t key = ~0u; // sign and exponent
        // The rest is written by Set before it is read (a draw sets up few
        // of the slots it keeps).
        bool even;
        float step;
        int32_t units;

        void Set(uint32_t k, float change)
        {
            key = k;
            even = false;
            step = 0.0f;
            const uint32_t e = k & 255;
            if (e == 0 || e == 255 || !std::isfinite(change))
                return; // zero, subnormal, infinite or NaN
            const uint32_t lowBits = e << 23;
            float lowF;
            std::memcpy(&lowF, &lowBits, sizeof lowF);
            const double low = lowF, unit = low * 0x1p-23; // the power of two and its unit
            const double q = double(change) * (0x1p23 / low), whole = std::nearbyint(q); // exact: change / unit
            if (std::fabs(q - whole) == 0.5)
                return;
            const double sign = (k >> 8) ? -1.0 : 1.0;
            units = int32_t(std::clamp(sign * whole, -0x1p25, 0x1p25));
            step = float(whole * unit);
            even = true;
        }
    };
    static constexpr uint32_t kRanges = 8;
    Range range[kRanges];
};

// One row of a shaded triangle whose texels leave the texture (wrapped or
// clamped there): through the shaded rows where they take it, else pixel
// by pixel through the pipeline. The row shader is set up at the first such
// row (`state` 0: not yet, 1: taken, -1: not for this draw).
__attribute__((noinline)) void WrappedRow(const DrawContext& c, const StagePlanes& planes, RowShader& shader,
                                          int& state, const TexCursor& u, const TexCursor& v, int y, int64_t xl,
                                          int count, float* at, const float* ddx)
{
    StageCursors px;
    std::memset(px, 0, sizeof px);
    px[0][0] = u;
    px[0][1] = v;
    if (state == 0)
        state = shader.Set(c, planes) ? 1 : -1;
    if (state > 0 && shader.Row(y, xl, count, at, ddx, px))
        return;
    StageCoords tc;
    for (int64_t x = xl; x < xl + count; ++x) {
        planes.Values(px, tc);
        ShadePixel(c, int(x), y, at, tc, planes.linear);
        for (int k = 0; k < kAttrCount; ++k)
            at[k] += ddx[k];
        planes.Right(px);
    }
    Count(c, &D3D8RasterCounts::pipelinePixels, uint64_t(count));
}


// Eight pixels' values start + index * step, rounded as the pipeline rounds
// a colour.
__attribute__((target("avx2"), always_inline)) inline __m256i RoundedSums(__m256 start, __m256 step, __m256 index,
                                                                          __m256 half)
{
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_add_ps(start, _mm256_mul_ps(index, step)), half));
}

// Eight pixels' values of a row in two runs, the lanes in `inFirst` at
// first + index * firstStep, the others at second + later * secondStep,
// rounded as the pipeline rounds a colour.
__attribute__((target("avx2"), always_inline)) inline __m256i TwoRuns(float first, float firstStep, float second,
                                                                      float secondStep, __m256 index, __m256 later,
                                                                      __m256 inFirst, __m256 half)
{
    const __m256 a = _mm256_add_ps(_mm256_set1_ps(first), _mm256_mul_ps(index, _mm256_set1_ps(firstStep)));
    const __m256 b = _mm256_add_ps(_mm256_set1_ps(second), _mm256_mul_ps(later, _mm256_set1_ps(secondStep)));
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_blendv_ps(b, a, inFirst), half));
}

// What every row of a lean triangle shares.
struct LeanShared {
    __m256i usedBits, fixedBits; // multipliers: colour where it modulates, else 255
    __m256i ref, kept, pitch;
    __m256i offU, offV, restU, restV, detU, detV; // the texel lanes
    const int* texels;
    int alphaRef;
    float z;
    int32_t offset8[2], rest8[2], det[2];
    int texelPitch;
    uint32_t keptBits;                  // of the target's pixels
    const struct ExactLanes16* lanes16; // non-null: sixteen at a time (black shadows)
};

// A row whose colours lie in one or two runs of even sums: lanes before
// `split` at first + j * firstStep, the others at second + (j - split) *
// secondStep (b, g, r, a).
struct LeanRow {
    uint32_t* dst;
    float* depth; // non-null: depth written
    int count;
    uint32_t qu, qv; // texel coordinates of the first pixel, 16.16
    int32_t ru, rv;  // and their remainders
    float split;
    float first[4], firstStep[4], second[4], secondStep[4];
    uint32_t constantBytes; // AlphaOnly: the b, g, r multipliers
    // Black shadows: the alpha in up to kLeanRuns runs, run k from pixel
    // runFrom[k] at runStart[k] + (j - runFrom[k]) * runStep[k].
    static constexpr int kLeanRuns = 4;
    int runs;
    int runFrom[kLeanRuns];
    float runStart[kLeanRuns], runStep[kLeanRuns];
};

// Eight pixels' multipliers of a row in two runs.
template <bool AlphaOnly>
__attribute__((target("avx2"), always_inline)) inline __m256i LeanColours(const LeanShared& s, const LeanRow& r,
                                                                          __m256 index, __m256 split)
{
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 inFirst = _mm256_cmp_ps(index, split, _CMP_LT_OQ);
    const __m256 later = _mm256_sub_ps(index, split);
    __m256i bytes;
    if (AlphaOnly) {
        const __m256i a = TwoRuns(r.first[3], r.firstStep[3], r.second[3], r.secondStep[3], index, later, inFirst, half);
        const __m256i clamped =
            _mm256_min_epi32(_mm256_max_epi32(a, _mm256_setzero_si256()), _mm256_set1_epi32(255));
        bytes = _mm256_or_si256(_mm256_set1_epi32(int32_t(r.constantBytes)), _mm256_slli_epi32(clamped, 24));
    } else {
        const __m256i gather4 = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1,
                                                 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        const __m256i bg = _mm256_packs_epi32(
            TwoRuns(r.first[0], r.firstStep[0], r.second[0], r.secondStep[0], index, later, inFirst, half),
            TwoRuns(r.first[1], r.firstStep[1], r.second[1], r.secondStep[1], index, later, inFirst, half));
        const __m256i ra = _mm256_packs_epi32(
            TwoRuns(r.first[2], r.firstStep[2], r.second[2], r.secondStep[2], index, later, inFirst, half),
            TwoRuns(r.first[3], r.firstStep[3], r.second[3], r.secondStep[3], index, later, inFirst, half));
        bytes = _mm256_shuffle_epi8(_mm256_packus_epi16(bg, ra), gather4);
    }
    return _mm256_or_si256(_mm256_and_si256(bytes, s.usedBits), s.fixedBits);
}

// Writes a group's blended pixels: the kept bytes of the target stay, the
// pixels failing the alpha test keep the target's, and the drawn pixels
// take the triangle's depth when depth is written.
__attribute__((target("avx2"), always_inline)) inline void StoreLeanGroup(const LeanShared& s, uint32_t* dst,
                                                                           float* depth, __m256i d, __m256i out,
                                                                           __m256i drawn, __m256i live, bool full)
{
    out = _mm256_or_si256(_mm256_andnot_si256(s.kept, out), _mm256_and_si256(s.kept, d));
    if (s.alphaRef >= 0)
        out = _mm256_blendv_epi8(d, out, drawn);
    if (full)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), out);
    else
        _mm256_maskstore_epi32(reinterpret_cast<int*>(dst), live, out);
    if (depth) {
        const int bits = _mm256_movemask_ps(_mm256_castsi256_ps(drawn));
        for (int i = 0; i < 8; ++i)
            if (bits & (1 << i))
                depth[i] = s.z;
    }
}

// The lanes of a group of `left` pixels (up to eight).
__attribute__((target("avx2"), always_inline)) inline __m256i LeanLive(int left)
{
    return left >= 8 ? _mm256_set1_epi32(-1)
                     : _mm256_cmpgt_epi32(_mm256_set1_epi32(left), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// The texels of a group's live lanes at their exact coordinates, which then
// move eight pixels on.
__attribute__((target("avx2"), always_inline)) inline __m256i LeanTexels(const LeanShared& s, bool full, __m256i live,
                                                                         uint32_t& qu, int32_t& ru, uint32_t& qv,
                                                                         int32_t& rv)
{
    // A lane carries when its remainder reaches the det.
    const __m256i cu = _mm256_cmpgt_epi32(_mm256_add_epi32(_mm256_set1_epi32(ru), s.restU), s.detU);
    const __m256i cv = _mm256_cmpgt_epi32(_mm256_add_epi32(_mm256_set1_epi32(rv), s.restV), s.detV);
    const __m256i uu = _mm256_sub_epi32(_mm256_add_epi32(_mm256_set1_epi32(int32_t(qu)), s.offU), cu);
    const __m256i vv = _mm256_sub_epi32(_mm256_add_epi32(_mm256_set1_epi32(int32_t(qv)), s.offV), cv);
    ru += s.rest8[0];
    const int32_t carryU = ru >= s.det[0];
    qu += uint32_t(s.offset8[0] + carryU);
    ru -= s.det[0] & -carryU;
    rv += s.rest8[1];
    const int32_t carryV = rv >= s.det[1];
    qv += uint32_t(s.offset8[1] + carryV);
    rv -= s.det[1] & -carryV;
    const __m256i idx =
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(vv, 16), s.pitch), _mm256_srli_epi32(uu, 16));
    return full ? _mm256_i32gather_epi32(s.texels, idx, 4)
                : _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), s.texels, idx, live, 4);
}

// A group's pixels (its live lanes): black blended by its alpha a, the
// sums the general blend makes with a source colour of 0 - colour channels
// d (255 - a) / 255, alpha a a / 255 + d (255 - a) / 255. `KeepAlpha`: the
// target keeps its alpha, whose blend is then not worked out.
template <bool KeepAlpha>
__attribute__((target("avx2"), always_inline)) inline void BlendBlack(const LeanShared& s, uint32_t* dst, float* depth,
                                                                      bool full, __m256i live, __m256i a)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i c128 = _mm256_set1_epi16(128), c257 = _mm256_set1_epi16(257);
    __m256i drawn = live;
    if (s.alphaRef >= 0) {
        drawn = _mm256_and_si256(drawn, _mm256_cmpgt_epi32(a, s.ref));
        if (_mm256_testz_si256(drawn, drawn))
            return; // nothing passes the alpha test
    } else if (!depth && _mm256_testz_si256(a, live)) {
        return; // a source alpha of 0 blends to the target's pixel
    }
    const __m256i d = full ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst))
                           : _mm256_maskload_epi32(reinterpret_cast<const int*>(dst), live);
    // Each pixel's 255 - a in the four channels of its unpacked words.
    const __m256i inverse = _mm256_sub_epi32(_mm256_set1_epi32(255), a);
    const __m256i spreadLo = _mm256_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1, 0, -1, 0, -1, 0,
                                              -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1);
    const __m256i spreadHi = _mm256_setr_epi8(8, -1, 8, -1, 8, -1, 8, -1, 12, -1, 12, -1, 12, -1, 12, -1, 8, -1, 8,
                                              -1, 8, -1, 8, -1, 12, -1, 12, -1, 12, -1, 12, -1);
    __m256i blo = _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_shuffle_epi8(inverse, spreadLo));
    __m256i bhi = _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_shuffle_epi8(inverse, spreadHi));
    if (!KeepAlpha) {
        const __m256i own = _mm256_slli_epi32(_mm256_mullo_epi16(a, a), 16); // a a in each alpha's place
        blo = _mm256_add_epi16(blo, _mm256_unpacklo_epi32(zero, own));
        bhi = _mm256_add_epi16(bhi, _mm256_unpackhi_epi32(zero, own));
    }
    blo = _mm256_mulhi_epu16(_mm256_add_epi16(blo, c128), c257);
    bhi = _mm256_mulhi_epu16(_mm256_add_epi16(bhi, c128), c257);
    StoreLeanGroup(s, dst, depth, d, _mm256_packus_epi16(blo, bhi), drawn, live, full);
}

// A group's pixels (its live lanes): the texels times the multipliers m,
// over the target.
template <BlendMode Mode, bool Black = false>
__attribute__((target("avx2"), always_inline)) inline void LeanBlend(const LeanShared& s, uint32_t* dst, float* depth,
                                                                     bool full, __m256i live, __m256i texel, __m256i m)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i c128 = _mm256_set1_epi16(128), c257 = _mm256_set1_epi16(257);
    if constexpr (Black) {
        // The texel's alpha times the alpha multiplier.
        const __m256i a = _mm256_mulhi_epu16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi32(texel, 24), _mm256_srli_epi32(m, 24)), c128), c257);
        BlendBlack<false>(s, dst, depth, full, live, a);
        return;
    }
    __m256i lo = _mm256_unpacklo_epi8(texel, zero), hi = _mm256_unpackhi_epi8(texel, zero);
    lo = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(lo, _mm256_unpacklo_epi8(m, zero)), c128), c257);
    hi = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(hi, _mm256_unpackhi_epi8(m, zero)), c128), c257);
    const __m256i srcPix = _mm256_packus_epi16(lo, hi);
    __m256i drawn = live;
    if (s.alphaRef >= 0) {
        drawn = _mm256_and_si256(drawn, _mm256_cmpgt_epi32(_mm256_srli_epi32(srcPix, 24), s.ref));
        if (_mm256_testz_si256(drawn, drawn))
            return; // nothing passes the alpha test
    } else if ((Mode == kAlphaBlend || Mode == kAlphaAdditive) && !depth) {
        // A source alpha of 0 blends to the target's pixel.
        const __m256i alphaBits = _mm256_set1_epi32(int32_t(0xFF000000u));
        if (_mm256_testz_si256(_mm256_and_si256(srcPix, live), alphaBits))
            return;
    }
    const __m256i d = full ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst))
                           : _mm256_maskload_epi32(reinterpret_cast<const int*>(dst), live);
    StoreLeanGroup(s, dst, depth, d, BlendEight<Mode>(lo, hi, srcPix, d), drawn, live, full);
}

// Eight pixels (the first `left` of them, up to eight) of a row: their
// texels at the lanes' exact coordinates (which move on eight pixels) times
// the multipliers m, over the target.
template <BlendMode Mode, bool Black = false>
__attribute__((target("avx2"), always_inline)) inline void LeanGroup(const LeanShared& s, uint32_t* dst, float* depth,
                                                                     int left, __m256i m, uint32_t& qu, int32_t& ru,
                                                                     uint32_t& qv, int32_t& rv)
{
    const bool full = left >= 8;
    const __m256i live = LeanLive(left);
    LeanBlend<Mode, Black>(s, dst, depth, full, live, LeanTexels(s, full, live, qu, ru, qv, rv), m);
}

// Draws rows eight pixels at a time, one row after the other: each group's
// texels at the lanes' exact coordinates, its multipliers as the rows'
// `Colours` work them out for each row, blended as `Colours::Blend` blends
// them. A group's texels are fetched before the group ahead of it is
// blended, so the fetch is under way while that one's pixels are decided.
template <class Colours>
__attribute__((target("avx2"))) void DrawRows8(const LeanShared& s, const LeanRow* rows, int n)
{
    const __m256 eight = _mm256_set1_ps(8.0f);
    bool pending = false, pendingFull = false;
    __m256i pendingTexel = _mm256_setzero_si256(), pendingM = pendingTexel, pendingLive = pendingTexel;
    uint32_t* pendingDst = nullptr;
    float* pendingDepth = nullptr;
    for (int i = 0; i < n; ++i) {
        const LeanRow& r = rows[i];
        // Shadows land anywhere on the target: fetch a later row's pixels
        // while this one is drawn.
        if (i + 2 < n) {
            _mm_prefetch(reinterpret_cast<const char*>(rows[i + 2].dst), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(rows[i + 2].dst) + 64, _MM_HINT_T0);
        }
        Colours colours(r);
        __m256 index = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
        uint32_t qu = r.qu, qv = r.qv;
        int32_t ru = r.ru, rv = r.rv;
        for (int done = 0; done < r.count; done += 8, index = _mm256_add_ps(index, eight)) {
            const bool full = r.count - done >= 8;
            const __m256i live = LeanLive(r.count - done);
            const __m256i texel = LeanTexels(s, full, live, qu, ru, qv, rv);
            const __m256i m = colours.Multipliers(s, r, index, done);
            if (pending)
                Colours::Blend(s, pendingDst, pendingDepth, pendingFull, pendingLive, pendingTexel, pendingM);
            pending = true;
            pendingFull = full;
            pendingLive = live;
            pendingTexel = texel;
            pendingM = m;
            pendingDst = r.dst + done;
            pendingDepth = r.depth ? r.depth + done : nullptr;
        }
    }
    if (pending)
        Colours::Blend(s, pendingDst, pendingDepth, pendingFull, pendingLive, pendingTexel, pendingM);
    _mm256_zeroupper();
}

// Rows whose colours lie in one or two runs (LeanColours).
template <BlendMode Mode, bool AlphaOnly>
struct LeanRowColours {
    __m256 split;

    __attribute__((target("avx2"), always_inline)) explicit LeanRowColours(const LeanRow& r)
        : split(_mm256_set1_ps(r.split))
    {
    }
    __attribute__((target("avx2"), always_inline)) __m256i Multipliers(const LeanShared& s, const LeanRow& r,
                                                                       __m256 index, int) const
    {
        return LeanColours<AlphaOnly>(s, r, index, split);
    }
    __attribute__((target("avx2"), always_inline)) static void Blend(const LeanShared& s, uint32_t* dst,
                                                                     float* depth, bool full, __m256i live,
                                                                     __m256i texel, __m256i m)
    {
        LeanBlend<Mode>(s, dst, depth, full, live, texel, m);
    }
};

template <BlendMode Mode, bool AlphaOnly>
__attribute__((target("avx2"))) void DrawLeanRows(const LeanShared& s, const LeanRow* rows, int n)
{
    DrawRows8<LeanRowColours<Mode, AlphaOnly>>(s, rows, n);
}

// The alpha sums of a run from pixel `from` at `start`, `step` a pixel, for
// the lanes at `index`.
__attribute__((target("avx2"), always_inline)) inline __m256 RunSums8(__m256 start, __m256 step, __m256 from,
                                                                       __m256 index)
{
    return _mm256_add_ps(start, _mm256_mul_ps(_mm256_sub_ps(index, from), step));
}

// Those of a row's run j.
__attribute__((target("avx2"), always_inline)) inline __m256 RunSums8(const LeanRow& r, int j, __m256 index)
{
    return RunSums8(_mm256_set1_ps(r.runStart[j]), _mm256_set1_ps(r.runStep[j]), _mm256_set1_ps(float(r.runFrom[j])),
                    index);
}

// Black shadows eight pixels at a time: rows whose alpha multipliers lie in
// up to kLeanRuns runs (the sums as LeanColours works them out), blended
// as LeanGroup blends black, by the alpha multiplier itself (0 to 255; 255
// where the alpha is not modulated).
template <bool Modulated, bool KeepAlpha>
struct ShadowRowAlpha {
    __m256 start0, step0, start1, step1, from1;
    int run = 0;

    // One or two runs (nearly every row): both for every group, without a
    // branch (see DrawShadowRows16).
    __attribute__((target("avx2"), always_inline)) explicit ShadowRowAlpha(const LeanRow& r)
    {
        const int second = r.runs > 1 ? 1 : 0;
        start0 = _mm256_set1_ps(r.runStart[0]);
        step0 = _mm256_set1_ps(r.runStep[0]);
        start1 = _mm256_set1_ps(r.runStart[second]);
        step1 = _mm256_set1_ps(r.runStep[second]);
        from1 = _mm256_set1_ps(float(second ? r.runFrom[1] : r.count));
    }
    __attribute__((target("avx2"), always_inline)) __m256i Multipliers(const LeanShared&, const LeanRow& r,
                                                                       __m256 index, int done)
    {
        const __m256i full255 = _mm256_set1_epi32(255);
        if (!Modulated)
            return full255;
        __m256 value;
        if (r.runs <= 2) {
            // (The first run starts at the row's first pixel.)
            value = _mm256_blendv_ps(_mm256_add_ps(start0, _mm256_mul_ps(index, step0)),
                                     RunSums8(start1, step1, from1, index), _mm256_cmp_ps(index, from1, _CMP_GE_OQ));
        } else {
            while (run + 1 < r.runs && r.runFrom[run + 1] <= done)
                ++run;
            value = RunSums8(r, run, index);
            for (int j = run + 1; j < r.runs && r.runFrom[j] < done + 8; ++j)
                value = _mm256_blendv_ps(value, RunSums8(r, j, index),
                                         _mm256_cmp_ps(index, _mm256_set1_ps(float(r.runFrom[j])), _CMP_GE_OQ));
        }
        const __m256i a = _mm256_cvttps_epi32(_mm256_add_ps(value, _mm256_set1_ps(0.5f)));
        return _mm256_min_epi32(_mm256_max_epi32(a, _mm256_setzero_si256()), full255);
    }
    __attribute__((target("avx2"), always_inline)) static void Blend(const LeanShared& s, uint32_t* dst,
                                                                     float* depth, bool full, __m256i live,
                                                                     __m256i texel, __m256i m)
    {
        const __m256i c128 = _mm256_set1_epi16(128), c257 = _mm256_set1_epi16(257);
        const __m256i a =
            _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi32(texel, 24), m), c128), c257);
        BlendBlack<KeepAlpha>(s, dst, depth, full, live, a);
    }
};

template <bool Modulated, bool KeepAlpha>
__attribute__((target("avx2"))) void DrawShadowRows8(const LeanShared& s, const LeanRow* rows, int n)
{
    DrawRows8<ShadowRowAlpha<Modulated, KeepAlpha>>(s, rows, n);
}

// Black shadows sixteen pixels at a time where the processor has AVX-512:
// every value is worked out as eight at a time (above) work it out - the
// texel at the lanes' exact coordinates, the alpha multiplier from the
// row's one or two runs, the blend of black by the texel's alpha times it.
struct ExactLanes16 {
    alignas(64) int32_t offset[2][16];
    alignas(64) int32_t rest[2][16];
    int32_t offset16[2], rest16[2];
};

bool SetExactLanes16(const TexPlane& p, ExactLanes16& lanes, int k)
{
    return StepLanes<16>(p, lanes.offset[k], lanes.rest[k], lanes.offset16[k], lanes.rest16[k]);
}

// (The compiler's own AVX-512 shifts start from an undefined vector it then
// takes for uninitialised.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// What sixteen-wide groups of one draw share.
struct Shadow16 {
    __m512i offU, offV, restU, restV, detU, detV, pitch, ref, kept;
    const int* texels;
    const ExactLanes16* lanes;
    int32_t det[2];
    __m512 z;
};

__attribute__((target("avx512f,avx512bw,avx512vl,avx2"), always_inline)) inline Shadow16
MakeShadow16(const LeanShared& s)
{
    const ExactLanes16& ex = *s.lanes16;
    Shadow16 k;
    k.offU = _mm512_load_si512(ex.offset[0]);
    k.offV = _mm512_load_si512(ex.offset[1]);
    k.restU = _mm512_load_si512(ex.rest[0]);
    k.restV = _mm512_load_si512(ex.rest[1]);
    k.detU = _mm512_set1_epi32(s.det[0] - 1);
    k.detV = _mm512_set1_epi32(s.det[1] - 1);
    k.pitch = _mm512_set1_epi32(s.texelPitch);
    k.ref = _mm512_set1_epi32(s.alphaRef);
    k.kept = _mm512_set1_epi32(int32_t(s.keptBits));
    k.texels = s.texels;
    k.lanes = &ex;
    k.det[0] = s.det[0];
    k.det[1] = s.det[1];
    k.z = _mm512_set1_ps(s.z);
    return k;
}

// The texels of sixteen pixels (the first `left` of them) of a row, at the
// lanes' exact coordinates, which then move sixteen pixels on.
__attribute__((target("avx512f,avx512bw,avx512vl,avx2"), always_inline)) inline __m512i ShadowTexels16(
    const Shadow16& k, __mmask16 live, uint32_t& qu, int32_t& ru, uint32_t& qv, int32_t& rv)
{
    // A lane carries when its remainder reaches the det.
    const __mmask16 cu = _mm512_cmpgt_epi32_mask(_mm512_add_epi32(_mm512_set1_epi32(ru), k.restU), k.detU);
    const __mmask16 cv = _mm512_cmpgt_epi32_mask(_mm512_add_epi32(_mm512_set1_epi32(rv), k.restV), k.detV);
    __m512i uu = _mm512_add_epi32(_mm512_set1_epi32(int32_t(qu)), k.offU);
    __m512i vv = _mm512_add_epi32(_mm512_set1_epi32(int32_t(qv)), k.offV);
    uu = _mm512_mask_add_epi32(uu, cu, uu, _mm512_set1_epi32(1));
    vv = _mm512_mask_add_epi32(vv, cv, vv, _mm512_set1_epi32(1));
    ru += k.lanes->rest16[0];
    const int32_t carryU = ru >= k.det[0];
    qu += uint32_t(k.lanes->offset16[0] + carryU);
    ru -= k.det[0] & -carryU;
    rv += k.lanes->rest16[1];
    const int32_t carryV = rv >= k.det[1];
    qv += uint32_t(k.lanes->offset16[1] + carryV);
    rv -= k.det[1] & -carryV;
    const __m512i idx =
        _mm512_add_epi32(_mm512_mullo_epi32(_mm512_srli_epi32(vv, 16), k.pitch), _mm512_srli_epi32(uu, 16));
    // A gather costs by its width, not by its live lanes: a row's last
    // few pixels take a narrower one.
    if (live > 0xFF)
        return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), live, idx, k.texels, 4);
    if (live > 0xF)
        return _mm512_zextsi256_si512(_mm256_mmask_i32gather_epi32(
            _mm256_setzero_si256(), __mmask8(live), _mm512_castsi512_si256(idx), k.texels, 4));
    return _mm512_zextsi128_si512(_mm_mmask_i32gather_epi32(_mm_setzero_si128(), __mmask8(live),
                                                            _mm512_castsi512_si128(idx), k.texels, 4));
}

// Sixteen pixels (those in `live`) of a row: black blended by their texels'
// alpha times the alpha multipliers m (see LeanGroup). `KeepAlpha`: the
// target keeps its alpha, whose blend is then not worked out.
template <bool AlphaTest, bool KeepAlpha>
__attribute__((target("avx512f,avx512bw,avx512vl,avx2"), always_inline)) inline void ShadowBlend16(
    const Shadow16& k, uint32_t* dst, float* depth, __mmask16 live, __m512i texel, __m512i m)
{
    const __m512i zero = _mm512_setzero_si512(), full255 = _mm512_set1_epi32(255);
    const __m512i c128 = _mm512_set1_epi16(128), c257 = _mm512_set1_epi16(257);
    const __m512i a =
        _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_srli_epi32(texel, 24), m), c128), c257);
    __mmask16 drawn = live;
    if (AlphaTest) {
        drawn &= _mm512_cmpgt_epi32_mask(a, k.ref);
        if (!drawn)
            return; // nothing passes the alpha test
    } else if (!depth && !_mm512_mask_test_epi32_mask(live, a, a)) {
        return; // a source alpha of 0 blends to the target's pixel
    }
    const __m512i d = _mm512_maskz_loadu_epi32(live, dst);
    // Each pixel's 255 - a in the four channels of its unpacked words.
    const __m512i inverse = _mm512_sub_epi32(full255, a);
    const __m512i spreadLo = _mm512_broadcast_i32x4(
        _mm_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1));
    const __m512i spreadHi = _mm512_broadcast_i32x4(
        _mm_setr_epi8(8, -1, 8, -1, 8, -1, 8, -1, 12, -1, 12, -1, 12, -1, 12, -1));
    __m512i blo = _mm512_mullo_epi16(_mm512_unpacklo_epi8(d, zero), _mm512_shuffle_epi8(inverse, spreadLo));
    __m512i bhi = _mm512_mullo_epi16(_mm512_unpackhi_epi8(d, zero), _mm512_shuffle_epi8(inverse, spreadHi));
    if (!KeepAlpha) {
        const __m512i own = _mm512_slli_epi32(_mm512_mullo_epi16(a, a), 16); // a a in each alpha's place
        blo = _mm512_add_epi16(blo, _mm512_unpacklo_epi32(zero, own));
        bhi = _mm512_add_epi16(bhi, _mm512_unpackhi_epi32(zero, own));
    }
    blo = _mm512_mulhi_epu16(_mm512_add_epi16(blo, c128), c257);
    bhi = _mm512_mulhi_epu16(_mm512_add_epi16(bhi, c128), c257);
    __m512i out = _mm512_packus_epi16(blo, bhi);
    if (KeepAlpha)
        out = _mm512_mask_blend_epi8(__mmask64(0x8888888888888888ull), out, d);
    else
        out = _mm512_or_si512(_mm512_andnot_si512(k.kept, out), _mm512_and_si512(k.kept, d));
    // Pixels failing the alpha test keep the target's.
    _mm512_mask_storeu_epi32(dst, drawn, out);
    if (depth)
        _mm512_mask_storeu_ps(depth, drawn, k.z);
}

// The alpha sums of a run from pixel `from` at `start`, `step` a pixel, for
// the lanes at `index`.
__attribute__((target("avx512f,avx512bw,avx512vl,avx2"), always_inline)) inline __m512 RunSums16(__m512 start,
                                                                                                 __m512 step,
                                                                                                 __m512 from,
                                                                                                 __m512 index)
{
    constexpr int kRound = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    return _mm512_add_round_ps(start, _mm512_mul_round_ps(_mm512_sub_round_ps(index, from, kRound), step, kRound),
                               kRound);
}

// Those of a row's run j.
__attribute__((target("avx512f,avx512bw,avx512vl,avx2"), always_inline)) inline __m512 RunSums16(const LeanRow& r,
                                                                                                 int j, __m512 index)
{
    return RunSums16(_mm512_set1_ps(r.runStart[j]), _mm512_set1_ps(r.runStep[j]),
                     _mm512_set1_ps(float(r.runFrom[j])), index);
}

inline __mmask16 Live16(int left)
{
    return left >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << left) - 1);
}

// Rows whose alpha multipliers lie in up to kLeanRuns runs (the sums as
// LeanColours works them out). A group's texels are fetched before the
// group ahead of it is blended, so the fetch is under way while that one's
// pixels are decided.
template <bool AlphaTest, bool Modulated, bool KeepAlpha>
__attribute__((target("avx512f,avx512bw,avx512vl,avx2"))) void DrawShadowRows16(const LeanShared& s,
                                                                                 const LeanRow* rows, int n)
{
    constexpr int kRound = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    const Shadow16 k = MakeShadow16(s);
    const __m512 half = _mm512_set1_ps(0.5f), sixteen = _mm512_set1_ps(16.0f);
    const __m512i zero = _mm512_setzero_si512(), full255 = _mm512_set1_epi32(255);
    bool pending = false;
    __m512i pendingTexel = zero, pendingM = zero;
    __mmask16 pendingLive = 0;
    uint32_t* pendingDst = nullptr;
    float* pendingDepth = nullptr;
    for (int i = 0; i < n; ++i) {
        const LeanRow& r = rows[i];
        if (i + 2 < n) {
            _mm_prefetch(reinterpret_cast<const char*>(rows[i + 2].dst), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(rows[i + 2].dst) + 64, _MM_HINT_T0);
        }
        uint32_t* const dst = r.dst;
        float* const depth = r.depth;
        const int count = r.count;
        int run = 0;
        // A row of one or two runs (nearly all) works out both for every
        // group, without a branch: the lanes from the second run's first
        // pixel on take it (a row of one has none).
        const int second = r.runs > 1 ? 1 : 0;
        const __m512 start0 = _mm512_set1_ps(r.runStart[0]), step0 = _mm512_set1_ps(r.runStep[0]);
        const __m512 start1 = _mm512_set1_ps(r.runStart[second]), step1 = _mm512_set1_ps(r.runStep[second]);
        const __m512 from1 = _mm512_set1_ps(float(second ? r.runFrom[1] : count));
        __m512 index = _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        uint32_t qu = r.qu, qv = r.qv;
        int32_t ru = r.ru, rv = r.rv;
        for (int done = 0; done < count; done += 16, index = _mm512_add_ps(index, sixteen)) {
            const __mmask16 live = Live16(count - done);
            const __m512i texel = ShadowTexels16(k, live, qu, ru, qv, rv);
            __m512i m = full255;
            if (Modulated) {
                __m512 value;
                if (r.runs <= 2) {
                    const __mmask16 later = _mm512_cmp_ps_mask(index, from1, _CMP_GE_OQ);
                    // (The first run starts at the row's first pixel.)
                    const __m512 first =
                        _mm512_add_round_ps(start0, _mm512_mul_round_ps(index, step0, kRound), kRound);
                    value = _mm512_mask_blend_ps(later, first, RunSums16(start1, step1, from1, index));
                } else {
                    // The run of the group's first pixel, then those
                    // starting inside the group.
                    while (run + 1 < r.runs && r.runFrom[run + 1] <= done)
                        ++run;
                    value = RunSums16(r, run, index);
                    for (int j = run + 1; j < r.runs && r.runFrom[j] < done + 16; ++j) {
                        const __mmask16 later =
                            _mm512_cmp_ps_mask(index, _mm512_set1_ps(float(r.runFrom[j])), _CMP_GE_OQ);
                        value = _mm512_mask_blend_ps(later, value, RunSums16(r, j, index));
                    }
                }
                const __m512i sum = _mm512_cvttps_epi32(_mm512_add_round_ps(value, half, kRound));
                m = _mm512_min_epi32(_mm512_max_epi32(sum, zero), full255);
            }
            if (pending)
                ShadowBlend16<AlphaTest, KeepAlpha>(k, pendingDst, pendingDepth, pendingLive, pendingTexel, pendingM);
            pending = true;
            pendingTexel = texel;
            pendingM = m;
            pendingLive = live;
            pendingDst = dst + done;
            pendingDepth = depth ? depth + done : nullptr;
        }
    }
    if (pending)
        ShadowBlend16<AlphaTest, KeepAlpha>(k, pendingDst, pendingDepth, pendingLive, pendingTexel, pendingM);
    _mm256_zeroupper();
}

using ShadowRowsFn = void (*)(const LeanShared&, const LeanRow*, int);

template <bool AlphaTest, bool Modulated>
ShadowRowsFn PickShadowRows16(bool keepAlpha)
{
    return keepAlpha ? DrawShadowRows16<AlphaTest, Modulated, true> : DrawShadowRows16<AlphaTest, Modulated, false>;
}

ShadowRowsFn PickShadowRows16(bool alphaTest, bool modulated, bool keepAlpha)
{
    if (alphaTest)
        return modulated ? PickShadowRows16<true, true>(keepAlpha) : PickShadowRows16<true, false>(keepAlpha);
    return modulated ? PickShadowRows16<false, true>(keepAlpha) : PickShadowRows16<false, false>(keepAlpha);
}

// A chunk of a row whose multipliers are worked out already (`shade`, as
// LeanGroup takes them).
__attribute__((target("avx512f,avx512bw,avx512vl,avx2"), noinline)) void DrawShadowChunk16(
    const LeanShared& s, uint32_t* dst, float* depth, int n, const uint32_t* shade, uint32_t& qu, int32_t& ru,
    uint32_t& qv, int32_t& rv)
{
    const Shadow16 k = MakeShadow16(s);
    for (int done = 0; done < n; done += 16) {
        const __mmask16 live = Live16(n - done);
        const __m512i texel = ShadowTexels16(k, live, qu, ru, qv, rv);
        const __m512i m = _mm512_srli_epi32(_mm512_loadu_si512(shade + done), 24);
        float* const at = depth ? depth + done : nullptr;
        if (s.alphaRef >= 0)
            s.keptBits ? ShadowBlend16<true, true>(k, dst + done, at, live, texel, m)
                       : ShadowBlend16<true, false>(k, dst + done, at, live, texel, m);
        else
            s.keptBits ? ShadowBlend16<false, true>(k, dst + done, at, live, texel, m)
                       : ShadowBlend16<false, false>(k, dst + done, at, live, texel, m);
    }
    _mm256_zeroupper();
}
#pragma GCC diagnostic pop

// Draws a row whose colours take more than two runs (crossing several
// powers of two): the runs' multipliers into a row first, a chunk at a
// time.
template <BlendMode Mode, bool Black>
__attribute__((target("avx2"))) void DrawLeanRowInRuns(const LeanShared& s, ChannelSums* channel, const float* at,
                                                       uint32_t* dst, float* depth, int count, uint32_t qu, int32_t ru,
                                                       uint32_t qv, int32_t rv)
{
    constexpr int kChunk = 256;
    alignas(32) uint32_t shade[kChunk + 8];
    const __m256 half = _mm256_set1_ps(0.5f), eight = _mm256_set1_ps(8.0f);
    const __m256i gather4 = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5,
                                             9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    float sums[4] = {at[kB], at[kG], at[kR], at[kA]};
    for (int from = 0; from < count; from += kChunk) {
        const int n = std::min(kChunk, count - from);
        // A run of even sums at a time: the sums j = 0 .. m after the run's
        // first, eight at a time (a group past the run's end is overwritten
        // by the next run).
        for (int j = 0; j < n;) {
            float steps[4];
            int m = n - 1 - j;
            for (int k = 0; k < 4; ++k) {
                m = std::min(m, channel[k].Run(sums[k], m));
                steps[k] = channel[k].step;
            }
            __m256 index = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
            for (int g = 0; g <= m; g += 8, index = _mm256_add_ps(index, eight)) {
                const __m256i bg =
                    _mm256_packs_epi32(RoundedSums(_mm256_set1_ps(sums[0]), _mm256_set1_ps(steps[0]), index, half),
                                       RoundedSums(_mm256_set1_ps(sums[1]), _mm256_set1_ps(steps[1]), index, half));
                const __m256i ra =
                    _mm256_packs_epi32(RoundedSums(_mm256_set1_ps(sums[2]), _mm256_set1_ps(steps[2]), index, half),
                                       RoundedSums(_mm256_set1_ps(sums[3]), _mm256_set1_ps(steps[3]), index, half));
                const __m256i bytes = _mm256_shuffle_epi8(_mm256_packus_epi16(bg, ra), gather4);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(shade + j + g),
                                    _mm256_or_si256(_mm256_and_si256(bytes, s.usedBits), s.fixedBits));
            }
            // The run's last sum (exact), and the next as the pipeline adds
            // it.
            for (int k = 0; k < 4; ++k)
                sums[k] = (sums[k] + float(m) * steps[k]) + channel[k].change;
            j += m + 1;
        }
        if (Black && s.lanes16) {
            DrawShadowChunk16(s, dst + from, depth ? depth + from : nullptr, n, shade, qu, ru, qv, rv);
            continue;
        }
        for (int done = 0; done < n; done += 8)
            LeanGroup<Mode, Black>(s, dst + from + done, depth ? depth + from + done : nullptr, n - done,
                            _mm256_load_si256(reinterpret_cast<const __m256i*>(shade + done)), qu, ru, qv, rv);
    }
    _mm256_zeroupper();
}

template <BlendMode Mode, bool AlphaOnly>
__attribute__((target("avx2"))) void DrawLeanTriangle(const LeanTriangle& t)
{
    const DrawContext& c = *t.c;
    const TexPlane& pu = t.planes->plane[0][0];
    const TexPlane& pv = t.planes->plane[0][1];
    const SamplerImage& im = c.stages[0].image;
    const uint64_t w16 = uint64_t(im.width) << 16, h16 = uint64_t(im.height) << 16;
    const float* attr0 = t.attr0;
    const float* ddx = t.ddx;
    const float* ddy = t.ddy;
    LeanShared s;
    const uint32_t used = (t.fast.modulateColor ? 0x00FFFFFFu : 0u) | (t.fast.modulateAlpha ? 0xFF000000u : 0u);
    s.usedBits = _mm256_set1_epi32(int32_t(used));
    s.fixedBits = _mm256_set1_epi32(int32_t(~used));
    s.alphaRef = t.fast.alphaRef;
    s.ref = _mm256_set1_epi32(s.alphaRef);
    s.kept = _mm256_set1_epi32(int32_t(t.fast.keep));
    s.pitch = _mm256_set1_epi32(im.pitch);
    const ExactLanes& ex = t.lanes;
    s.offU = _mm256_load_si256(reinterpret_cast<const __m256i*>(ex.offset[0]));
    s.offV = _mm256_load_si256(reinterpret_cast<const __m256i*>(ex.offset[1]));
    s.restU = _mm256_load_si256(reinterpret_cast<const __m256i*>(ex.rest[0]));
    s.restV = _mm256_load_si256(reinterpret_cast<const __m256i*>(ex.rest[1]));
    s.detU = _mm256_set1_epi32(ex.det[0] - 1);
    s.detV = _mm256_set1_epi32(ex.det[1] - 1);
    s.texels = reinterpret_cast<const int*>(im.texels);
    s.z = std::clamp(attr0[kZ], 0.0f, 1.0f);
    for (int k = 0; k < 2; ++k) {
        s.offset8[k] = ex.offset8[k];
        s.rest8[k] = ex.rest8[k];
        s.det[k] = ex.det[k];
    }
    const bool stepsU = pu.rx != 0, stepsV = pv.rx != 0; // remainders walked by the lanes
    const bool depthWrite = t.fast.depthWrite;
    // Pixels whose texel has an alpha of 0 change nothing where they are
    // blended without writing depth or fail the alpha test: the rows whose
    // texels all have it are passed over (not where the texture is the
    // target itself, whose texels the draw changes).
    const AlphaCoverage* cover = nullptr;
    const uintptr_t texelsFrom = reinterpret_cast<uintptr_t>(im.texels),
                    targetFrom = reinterpret_cast<uintptr_t>(c.target.bits);
    const bool intoItself = texelsFrom < targetFrom + size_t(c.target.pitch) * size_t(c.target.height) &&
                            targetFrom < texelsFrom + size_t(im.pitch) * 4 * size_t(im.height);
    if (im.coverage && !intoItself &&
        (((Mode == kAlphaBlend || Mode == kAlphaAdditive) && !depthWrite) || s.alphaRef >= 0))
        cover = &im.coverage->Coverage();
    // A black shadow: every pixel's colour multipliers 0 (its colour, the
    // same along each row, is 0 at every row).
    const bool black = AlphaOnly && Mode == kAlphaBlend && t.fast.modulateColor && attr0[kR] == 0.0f &&
                       attr0[kG] == 0.0f && attr0[kB] == 0.0f && ddy[kR] == 0.0f && ddy[kG] == 0.0f &&
                       ddy[kB] == 0.0f;
    auto drawRows = DrawLeanRows<Mode, AlphaOnly>;
    s.texelPitch = im.pitch;
    s.keptBits = t.fast.keep;
    ExactLanes16 lanes16;
    s.lanes16 = nullptr;
    if constexpr (AlphaOnly && Mode == kAlphaBlend) {
        static const bool hasAvx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                      __builtin_cpu_supports("avx512vl");
        if (black && hasAvx512 && g_widestVectors.load(std::memory_order_relaxed) &&
            SetExactLanes16(pu, lanes16, 0) && SetExactLanes16(pv, lanes16, 1)) {
            s.lanes16 = &lanes16;
            drawRows = PickShadowRows16(s.alphaRef >= 0, t.fast.modulateAlpha, s.keptBits != 0);
        } else if (black) {
            drawRows = t.fast.modulateAlpha ? (s.keptBits ? DrawShadowRows8<true, true> : DrawShadowRows8<true, false>)
                                            : (s.keptBits ? DrawShadowRows8<false, true> : DrawShadowRows8<false, false>);
        }
    }
    const auto drawInRuns = black ? DrawLeanRowInRuns<Mode, AlphaOnly && Mode == kAlphaBlend>
                                  : DrawLeanRowInRuns<Mode, false>;

    std::unique_ptr<RowShader> wrapped; // rows whose texels leave the texture
    int wrappedState = 0;
    ChannelSums channel[4]; // b, g, r, a
    channel[0].change = ddx[kB];
    channel[1].change = ddx[kG];
    channel[2].change = ddx[kR];
    channel[3].change = ddx[kA];
    // The rows are set up first and drawn together (rows never share
    // pixels: their order does not matter).
    constexpr int kBatch = 32;
    LeanRow batch[kBatch];
    int batched = 0;
    uint64_t drawnPixels = 0;
    // Draws the rows batched. Black shadows (`AlphaRuns`) read only the
    // alpha of a row's sums, whose runs are found here, row after row: each
    // row's search waits on itself alone, so the processor takes up several
    // at once.
    const auto flush = [&]<bool AlphaRuns>() {
        if constexpr (AlphaRuns) {
            ChannelSums& alpha = channel[3];
            for (int i = 0; i < batched; ++i) {
                LeanRow& r = batch[i];
                const int count = r.count;
                // A run of even sums at a time, each run's first sum the
                // last one's end as the pipeline adds it.
                float sum = r.runStart[0];
                int j = 0, k = 0;
                for (; k < LeanRow::kLeanRuns && j < count; ++k) {
                    const int m = alpha.Run(sum, count - 1 - j);
                    r.runFrom[k] = j;
                    r.runStart[k] = sum;
                    r.runStep[k] = alpha.step;
                    sum = (sum + float(m) * alpha.step) + alpha.change;
                    j += m + 1;
                }
                r.runs = k;
                if (j < count) {
                    // More runs: drawn on their own (black: the colour's
                    // sums are 0).
                    float at[kAttrCount] = {};
                    at[kA] = r.runStart[0];
                    drawInRuns(s, channel, at, r.dst, r.depth, count, r.qu, r.ru, r.qv, r.rv);
                    r.count = 0;
                }
            }
        }
        drawRows(s, batch, batched);
    };
    const auto walkRows = [&]<bool AlphaRuns>() {
        EdgeWalk left[3], right[3];
        int lefts = 0, rights = 0;
        const PolygonRows& rows = *t.rows;
        rows.SetEdges(t.X, t.Y, 3, left, lefts, right, rights);
        TexCursor u{0, 0}, v{0, 0};
        int64_t curX = 0, curY = 0;
        bool placed = false;
        for (int y = rows.yStart; y <= rows.yEnd; ++y) {
            int64_t xl = rows.xClipL, xr = rows.xClipR;
            for (int i = 0; i < lefts; ++i) {
                xl = std::max(xl, left[i].q);
                left[i].Next();
            }
            for (int i = 0; i < rights; ++i) {
                xr = std::min(xr, right[i].q);
                right[i].Next();
            }
            if (xl >= xr)
                continue;
            const int count = int(xr - xl);
            if (!placed) {
                u = pu.At(xl, y);
                v = pv.At(xl, y);
                placed = true;
            } else if (y - curY == 1 && xl - curX >= -2 && xl - curX <= 2) {
                // The next row, its start a column or two away (a slanted edge).
                pu.DownNear(u, xl - curX);
                pv.DownNear(v, xl - curX);
            } else {
                pu.Move(u, xl - curX, y - curY);
                pv.Move(v, xl - curX, y - curY);
            }
            curX = xl;
            curY = y;
            // The attributes at the row's first pixel, as the other rows work
            // them out.
            const float dxStart = float(xl) - t.fx0, dyRow = float(y) - t.fy0;
            float at[kAttrCount];
            const auto rowStart = [&] {
                for (int k = kR; k < kAttrCount; ++k)
                    at[k] = attr0[k] + ddx[k] * dxStart + ddy[k] * dyRow;
            };
            // The row's texels lie between q + n * step and q + n * (step + 1)
            // for its last pixel n.
            const int64_t n = count - 1;
            const int64_t loU = u.q + std::min<int64_t>(0, n * pu.qx);
            const int64_t hiU = u.q + std::max<int64_t>(0, n * (pu.qx + 1));
            const int64_t loV = v.q + std::min<int64_t>(0, n * pv.qx);
            const int64_t hiV = v.q + std::max<int64_t>(0, n * (pv.qx + 1));
            const bool bounded =
                (uint64_t(loU) < w16) & (uint64_t(hiU) < w16) & (uint64_t(loV) < h16) & (uint64_t(hiV) < h16);
            const bool inside = bounded || ((uint64_t(u.q) < w16) & (uint64_t(pu.Last(u, count)) < w16) &
                                            (uint64_t(v.q) < h16) & (uint64_t(pv.Last(v, count)) < h16));
            if (!inside) {
                rowStart();
                at[kZ] = attr0[kZ] + ddx[kZ] * dxStart + ddy[kZ] * dyRow;
                if (!wrapped)
                    wrapped = std::make_unique<RowShader>();
                WrappedRow(c, *t.planes, *wrapped, wrappedState, u, v, y, xl, count, at, ddx);
                continue;
            }
            drawnPixels += uint64_t(count);
            if (cover) {
                // The bounds above, inside the texture.
                const int x0 = int(std::max<int64_t>(0, loU >> 16));
                const int x1 = int(std::min<int64_t>(im.width - 1, hiU >> 16));
                const int y0 = int(std::max<int64_t>(0, loV >> 16));
                const int y1 = int(std::min<int64_t>(im.height - 1, hiV >> 16));
                if (!cover->Any(x0, y0, x1, y1))
                    continue; // every texel of the row has an alpha of 0
            }
            if constexpr (AlphaRuns)
                at[kA] = attr0[kA] + ddx[kA] * dxStart + ddy[kA] * dyRow;
            else
                rowStart();
            uint32_t* dst = reinterpret_cast<uint32_t*>(PixelAddress(c.target, int(xl), y, 4));
            float* depth = depthWrite ? reinterpret_cast<float*>(PixelAddress(c.depth, int(xl), y, 4)) : nullptr;
            const uint32_t qu = uint32_t(u.q), qv = uint32_t(v.q);
            const int32_t ru = stepsU ? int32_t(u.r) : 0, rv = stepsV ? int32_t(v.r) : 0;
            LeanRow& r = batch[batched];
            if constexpr (AlphaRuns) {
                // The alpha's first sum; its runs are found for the batch
                // at once.
                r.runStart[0] = at[kA];
            } else {
                // The colours' running sums (b, g, r, a) from the row's first
                // pixel: one run over the row, or two (a row crosses a power
                // of two).
                const float sums[4] = {at[kB], at[kG], at[kR], at[kA]};
                // (AlphaOnly: the others keep their first sum along the row.)
                constexpr int kFirstVarying = AlphaOnly ? 3 : 0;
                int m1 = count - 1;
                for (int k = 0; k < 4; ++k) {
                    r.first[k] = sums[k];
                    r.firstStep[k] = r.secondStep[k] = 0.0f;
                    r.second[k] = sums[k];
                }
                for (int k = kFirstVarying; k < 4; ++k) {
                    m1 = std::min(m1, channel[k].Run(sums[k], m1));
                    r.firstStep[k] = channel[k].step;
                }
                int m2 = 0;
                if (m1 < count - 1) {
                    m2 = count - 2 - m1;
                    for (int k = kFirstVarying; k < 4; ++k) {
                        r.second[k] = (r.first[k] + float(m1) * r.firstStep[k]) + channel[k].change;
                        m2 = std::min(m2, channel[k].Run(r.second[k], m2));
                        r.secondStep[k] = channel[k].step;
                    }
                    if (m1 + 1 + m2 < count - 1) {
                        drawInRuns(s, channel, at, dst, depth, count, qu, ru, qv, rv);
                        continue;
                    }
                } else {
                    for (int k = kFirstVarying; k < 4; ++k)
                        r.secondStep[k] = r.firstStep[k];
                }
                r.split = m1 == count - 1 ? float(count) : float(m1 + 1);
                if (AlphaOnly) {
                    // The constant channels' multipliers, as the pipeline rounds
                    // them.
                    const __m128i i32 = _mm_cvttps_epi32(_mm_add_ps(_mm_loadu_ps(sums), _mm_set1_ps(0.5f)));
                    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(i32, i32), i32);
                    r.constantBytes = uint32_t(_mm_cvtsi128_si32(bytes)) & 0x00FFFFFFu;
                }
            }
            r.dst = dst;
            r.depth = depth;
            r.count = count;
            r.qu = qu;
            r.qv = qv;
            r.ru = ru;
            r.rv = rv;
            if (++batched == kBatch) {
                flush.template operator()<AlphaRuns>();
                batched = 0;
            }
        }
    };
    const auto draw = [&]<bool AlphaRuns>() {
        walkRows.template operator()<AlphaRuns>();
        flush.template operator()<AlphaRuns>();
    };
    if constexpr (AlphaOnly && Mode == kAlphaBlend) {
        if (black)
            draw.template operator()<true>();
        else
            draw.template operator()<false>();
    } else {
        draw.template operator()<false>();
    }
    Count(c, &D3D8RasterCounts::pointSpanPixels, drawnPixels);
}

#endif

// Draws a shaded triangle in one pass when the wide vectors take its rows
// (see above): false, with nothing drawn, when they do not.
bool DrawLean(LeanTriangle& t)
{
#if defined(TM_D3D8_AVX2)
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (!hasAvx2 || !g_wideVectors.load(std::memory_order_relaxed))
        return false;
    const SamplerImage& im = t.c->stages[0].image;
    if ((int64_t(im.width) << 16) > INT32_MAX || (int64_t(im.height) << 16) > INT32_MAX ||
        !SetExactLanes(t.planes->plane[0][0], t.lanes, 0) || !SetExactLanes(t.planes->plane[0][1], t.lanes, 1))
        return false;
    // Shadows fade in alpha alone.
    const bool alphaOnly = t.ddx[kR] == 0.0f && t.ddx[kG] == 0.0f && t.ddx[kB] == 0.0f;
    switch (t.fast.mode) {
    case kOpaque: alphaOnly ? DrawLeanTriangle<kOpaque, true>(t) : DrawLeanTriangle<kOpaque, false>(t); break;
    case kAlphaBlend:
        alphaOnly ? DrawLeanTriangle<kAlphaBlend, true>(t) : DrawLeanTriangle<kAlphaBlend, false>(t);
        break;
    case kAdditive: alphaOnly ? DrawLeanTriangle<kAdditive, true>(t) : DrawLeanTriangle<kAdditive, false>(t); break;
    case kAlphaAdditive:
        alphaOnly ? DrawLeanTriangle<kAlphaAdditive, true>(t) : DrawLeanTriangle<kAlphaAdditive, false>(t);
        break;
    }
    return true;
#else
    (void)t;
    return false;
#endif
}

} // namespace

void DrawTriangle(const DrawContext& c, const ScreenVertex& v0in, const ScreenVertex& v1in, const ScreenVertex& v2in)
{
    const ScreenVertex* p[3] = {&v0in, &v1in, &v2in};
    int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(p[i]->x) || !std::isfinite(p[i]->y))
            return;
        X[i] = SnapFixed(p[i]->x);
        Y[i] = SnapFixed(p[i]->y);
    }
    int64_t area = Cross(X, Y, 0, 1, 2);
    if (area == 0)
        return;
    // Screen y points down: a positive area is a clockwise triangle.
    if ((c.cullMode == D3DCULL_CCW && area < 0) || (c.cullMode == D3DCULL_CW && area > 0)) {
        Count(c, &D3D8RasterCounts::rejected, 1);
        return;
    }
    PolygonRows rows;
    const unsigned bpp = D3D8FormatBytes(c.target.format);
    if (!rows.Bound(c, X, Y, 3) || !bpp) {
        Count(c, &D3D8RasterCounts::rejected, 1);
        return;
    }
    Count(c, &D3D8RasterCounts::triangles, 1);
    if (area < 0) {
        std::swap(p[1], p[2]);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        area = -area;
    }

    // Colour and depth planes: value = base + dx * (x - x0) + dy * (y - y0).
    const float fx0 = float(X[0]) / 256.0f, fy0 = float(Y[0]) / 256.0f;
    float attr[3][kAttrCount];
    for (int i = 0; i < 3; ++i) {
        const ScreenVertex& v = *p[i];
        const float a[kAttrCount] = {v.z, v.r, v.g, v.b, v.a};
        std::memcpy(attr[i], a, sizeof a);
    }
    float ddx[kAttrCount], ddy[kAttrCount];
    bool constant = true;
    {
        const double e1x = float(X[1]) / 256.0f - fx0, e1y = float(Y[1]) / 256.0f - fy0;
        const double e2x = float(X[2]) / 256.0f - fx0, e2y = float(Y[2]) / 256.0f - fy0;
        const double det = e1x * e2y - e2x * e1y;
        for (int k = 0; k < kAttrCount; ++k) {
            const double d1 = attr[1][k] - attr[0][k], d2 = attr[2][k] - attr[0][k];
            if (d1 == 0.0 && d2 == 0.0) {
                ddx[k] = ddy[k] = 0.0f;
                continue;
            }
            constant = false;
            ddx[k] = float((d1 * e2y - d2 * e1y) / det);
            ddy[k] = float((d2 * e1x - d1 * e2x) / det);
        }
    }

    StagePlanes planes;
    planes.Set(c, p, X, Y);
    PolygonPainter painter(c, planes, attr[0], ddx, ddy, fx0, fy0);
    FastChoice fast{};
    // Shaded draws (a shadow's fading corners) whose depth is constant take
    // the vectorised rows with a colour per pixel; targets with alpha only,
    // whose pixels the rows write as the pipeline does.
    const bool flatDepth = ddx[kZ] == 0.0f && ddy[kZ] == 0.0f;
    if (!planes.linear[0] && ChooseFast(c, fast)) {
        // The one-pass triangles write every channel or the colour alone.
        const bool leanMask = fast.keep == 0 || fast.keep == 0xFF000000u;
        if (constant)
            painter.UseFast(fast, *p[0]);
        else if (flatDepth && c.target.format == D3DFMT_A8R8G8B8 && g_rowPaths.load(std::memory_order_relaxed)) {
            LeanTriangle lean{&c, &rows, X, Y, &planes, attr[0], ddx, ddy, fx0, fy0, fast, {}};
            if (leanMask && DrawLean(lean))
                return;
            painter.UseFast(fast, *p[0], true);
        }
    }
    rows.Walk(X, Y, 3, [&](int y, int64_t xl, int64_t xr) { painter.Row(y, xl, xr); });
    painter.Finish();
}

bool DrawQuad(const DrawContext& c, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& cc,
              const ScreenVertex& d)
{
    const ScreenVertex* v[4] = {&a, &b, &cc, &d};
    int64_t X[4], Y[4];
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(v[i]->x) || !std::isfinite(v[i]->y))
            return false;
        X[i] = SnapFixed(v[i]->x);
        Y[i] = SnapFixed(v[i]->y);
    }
    // a and d on opposite sides of the diagonal b-c: the triangles (a, b, c)
    // and (c, b, d) have the same winding.
    const int64_t area = Cross(X, Y, 0, 1, 2);
    const int64_t area2 = Cross(X, Y, 2, 1, 3);
    if (area == 0 || area2 == 0 || (area < 0) != (area2 < 0))
        return false;
    // The outline a, b, d, c convex; the diagonal's ends off pixel centres
    // (a pixel there could belong to one triangle by the rule for their
    // shared edge and to neither of the outline's edges).
    const int ring[4] = {0, 1, 3, 2};
    for (int i = 0; i < 4; ++i) {
        const int64_t turn = Cross(X, Y, ring[i], ring[(i + 1) % 4], ring[(i + 2) % 4]);
        if (turn != 0 && (turn < 0) != (area < 0))
            return false;
    }
    for (int i : {1, 2})
        if ((X[i] & 255) == 0 && (Y[i] & 255) == 0)
            return false;
    for (int i = 1; i < 4; ++i)
        if (v[i]->r != a.r || v[i]->g != a.g || v[i]->b != a.b || v[i]->a != a.a || v[i]->z != a.z)
            return false;
    FastChoice fast{};
    if (!ChooseFast(c, fast))
        return false;
    // One texture plane: d's coordinates lie on the plane of (a, b, c).
    const StageState& st = c.stages[0];
    int64_t cu[4], cv[4];
    for (int i = 0; i < 4; ++i)
        VertexTexels(st, *v[i], cu[i], cv[i]);
    if (!TexPlane::Holds(X, Y, cu, X[3], Y[3], cu[3]) || !TexPlane::Holds(X, Y, cv, X[3], Y[3], cv[3]))
        return false;

    if ((c.cullMode == D3DCULL_CCW && area < 0) || (c.cullMode == D3DCULL_CW && area > 0)) {
        Count(c, &D3D8RasterCounts::rejected, 1);
        return true;
    }
    PolygonRows rows;
    if (!rows.Bound(c, X, Y, 4) || !D3D8FormatBytes(c.target.format)) {
        Count(c, &D3D8RasterCounts::rejected, 1);
        return true;
    }
    StagePlanes planes;
    planes.Set(c, v, X, Y);
    if (planes.linear[0])
        return false;
    const float attr[kAttrCount] = {a.z, a.r, a.g, a.b, a.a};
    const float flat[kAttrCount] = {0, 0, 0, 0, 0};
    PolygonPainter painter(c, planes, attr, flat, flat, 0.0f, 0.0f);
    if (!painter.UseFast(fast, a))
        return false;
    Count(c, &D3D8RasterCounts::quads, 1);
    // Walk the outline clockwise.
    int64_t PX[4], PY[4];
    for (int i = 0; i < 4; ++i) {
        const int k = area > 0 ? ring[i] : ring[3 - i];
        PX[i] = X[k];
        PY[i] = Y[k];
    }
    rows.Walk(PX, PY, 4, [&](int y, int64_t xl, int64_t xr) { painter.Row(y, xl, xr); });
    painter.Finish();
    return true;
}

// ---------------------------------------------------------------------------
// Rectangles.

__attribute__((aligned(64))) bool DrawRectangle(const DrawContext& c, const ScreenVertex& a, const ScreenVertex& b,
                                                const ScreenVertex& cc, const ScreenVertex& d)
{
    // a and d are opposite corners, b-c the shared diagonal.
    const ScreenVertex* v[4] = {&a, &b, &cc, &d};
    int64_t X[4], Y[4];
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(v[i]->x) || !std::isfinite(v[i]->y))
            return false;
        X[i] = SnapFixed(v[i]->x);
        Y[i] = SnapFixed(v[i]->y);
    }
    const int64_t minX = std::min({X[0], X[1], X[2], X[3]}), maxX = std::max({X[0], X[1], X[2], X[3]});
    const int64_t minY = std::min({Y[0], Y[1], Y[2], Y[3]}), maxY = std::max({Y[0], Y[1], Y[2], Y[3]});
    const int xs = int(std::max<int64_t>(c.clipLeft, CeilDiv(minX, 256)));
    const int xe = int(std::min<int64_t>(c.clipRight, CeilDiv(maxX, 256)));
    const int ys = int(std::max<int64_t>(c.clipTop, CeilDiv(minY, 256)));
    const int ye = int(std::min<int64_t>(c.clipBottom, CeilDiv(maxY, 256)));
    // Both triangles lie within the corners' bounds: outside the viewport
    // nothing is drawn, whatever the shape.
    if (c.clipLeft > FloorDiv(maxX, 256) || c.clipRight <= CeilDiv(minX, 256) || c.clipTop > FloorDiv(maxY, 256) ||
        c.clipBottom <= CeilDiv(minY, 256)) {
        Count(c, &D3D8RasterCounts::rejected, 1);
        return true;
    }
    const bool shape = (X[0] == X[1] && Y[0] == Y[2] && X[2] == X[3] && Y[1] == Y[3]) ||
                       (Y[0] == Y[1] && X[0] == X[2] && Y[2] == Y[3] && X[1] == X[3]);
    if (!shape || X[0] == X[3] || Y[0] == Y[3])
        return false;
    for (int i = 1; i < 4; ++i)
        if (v[i]->r != a.r || v[i]->g != a.g || v[i]->b != a.b || v[i]->a != a.a || v[i]->z != a.z)
            return false;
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
    // The triangles (a, b, c) and (c, b, d) of a rectangle have the same
    // winding: the cull mode drops both or neither.
    const int64_t area = Cross(X, Y, 0, 1, 2);
    if ((c.cullMode == D3DCULL_CCW && area < 0) || (c.cullMode == D3DCULL_CW && area > 0)) {
        Count(c, &D3D8RasterCounts::rejected, 1);
        return true;
    }
    Count(c, &D3D8RasterCounts::rectangles, 1);
    if (xs >= xe || ys >= ye)
        return true;
    const unsigned bpp = D3D8FormatBytes(c.target.format);
    if (!bpp)
        return true;

    // The plane of triangle (a, b, c) is the rectangle's: the same values the
    // two triangles would give. In a rectangle u follows x alone and v y
    // alone: the columns' u and the rows' v are walked once each.
    StagePlanes planes;
    planes.Set(c, v, X, Y);
    const int count = xe - xs;
    StageCursors rowStart;
    planes.At(xs, ys, rowStart);

    FastChoice fast{};
    FastSpan span{};
    const bool useFast = ChooseFast(c, fast);
    const StageState& st = c.stages[0];
    const SamplerImage& im = st.image;
    LinearScratch& scratch = Scratch();
    if (useFast && planes.linear[0] && PrepareSpan(c, fast, a, 65536, 0, span)) {
        // Bilinear rows: the columns' samples once, then per row the two
        // texel rows blended vertically and those blended horizontally into
        // a row of texels, which the span combines with the target.
        LinearColumns& cols = scratch.columns;
        cols.left.resize(size_t(count));
        cols.right.resize(size_t(count));
        cols.weights.resize(size_t(count));
        cols.lowest = im.width;
        cols.highest = -1;
        TexCursor u = rowStart[0][0];
        for (int j = 0; j < count; ++j, planes.plane[0][0].Right(u)) {
            int64_t first;
            int w;
            LinearPosition(u.q, first, w);
            const int l = AddressCoord(first, im.width, st.addressU), r = AddressCoord(first + 1, im.width, st.addressU);
            cols.left[size_t(j)] = l;
            cols.right[size_t(j)] = r;
            cols.weights[size_t(j)] = uint32_t(256 - w) | uint32_t(w) << 16;
            cols.lowest = std::min({cols.lowest, l, r});
            cols.highest = std::max({cols.highest, l, r});
        }
        scratch.vertical.resize(4 * size_t(im.width));
        scratch.texels.resize(size_t(count));
        span.tex = scratch.texels.data();
        span.texPitch = 0;
        const FastRowsFn fn = PickFastRows(fast.mode, kContiguous);
        TexCursor v = rowStart[0][1];
        for (int y = ys; y < ye; ++y, planes.plane[0][1].Move(v, 0, 1)) {
            int64_t first;
            int w;
            LinearPosition(v.q, first, w);
            const int r0 = AddressCoord(first, im.height, st.addressV);
            const int r1 = AddressCoord(first + 1, im.height, st.addressV);
            BlendRows(im.texels + size_t(r0) * size_t(im.pitch), im.texels + size_t(r1) * size_t(im.pitch), w,
                      cols.lowest, cols.highest + 1, scratch.vertical.data());
            BlendColumns(scratch.vertical.data(), cols, count, scratch.texels.data());
            const SpanRow row{reinterpret_cast<uint32_t*>(c.target.bits + size_t(y) * size_t(c.target.pitch)) + xs,
                              fast.depthWrite
                                  ? reinterpret_cast<float*>(c.depth.bits + size_t(y) * size_t(c.depth.pitch)) + xs
                                  : nullptr,
                              0, 0, count};
            fn(span, &row, 1);
        }
        Count(c, &D3D8RasterCounts::linearSpanPixels, uint64_t(count) * uint64_t(ye - ys));
        return true;
    }

    // Point-sampled rows: every row reads the same texel columns. With whole
    // steps they are stepped; otherwise each column's texel column is found
    // once and the rows fetch their texels through the columns.
    const TexPlane& pu = planes.plane[0][0];
    const uint64_t w16 = uint64_t(im.width) << 16;
    const bool columnsFit = useFast && !planes.linear[0] &&
                            PrepareSpan(c, fast, a, pu.WholeSteps() ? pu.qx : 65536, 0, span) &&
                            uint64_t(rowStart[0][0].q) < w16 && uint64_t(pu.Last(rowStart[0][0], count)) < w16;
    const bool viaColumns = columnsFit && !pu.WholeSteps();
    if (viaColumns) {
        scratch.columnTexels.resize(size_t(count));
        TexCursor u = rowStart[0][0];
        for (int j = 0; j < count; ++j, pu.Right(u))
            scratch.columnTexels[size_t(j)] = int32_t(u.q >> 16);
        span.columns = scratch.columnTexels.data();
    }
    RowBatch batch(c, span,
                   columnsFit ? PickFastRows(fast.mode, viaColumns ? kColumns
                                                                   : (span.du == 65536 ? kContiguous : kStepped))
                              : nullptr);
    const uint64_t h16 = uint64_t(im.height) << 16;
    const float at[kAttrCount] = {a.z, a.r, a.g, a.b, a.a};
    const float flat[kAttrCount] = {0, 0, 0, 0, 0};
    RowShader rowShader;
    int rowState = 0;
    // Row y through the shaded rows or the pipeline, from its first pixel's
    // texture coordinates.
    auto slowRow = [&](int y, const StageCursors& start) {
        if (rowState == 0)
            rowState = rowShader.Set(c, planes) ? 1 : -1;
        if (rowState > 0 && rowShader.Row(y, xs, count, at, flat, start))
            return;
        StageCursors px;
        std::memcpy(px, start, sizeof px);
        StageCoords tc;
        for (int x = xs; x < xe; ++x) {
            planes.Values(px, tc);
            ShadePixel(c, x, y, at, tc, planes.linear);
            planes.Right(px);
        }
        Count(c, &D3D8RasterCounts::pipelinePixels, uint64_t(count));
    };
    if (columnsFit) {
        // One stage whose u follows x alone: every row starts at the same
        // u, and only v walks down, in registers.
        const TexPlane& pv = planes.plane[0][1];
        TexCursor v = rowStart[0][1];
        const int32_t u = int32_t(rowStart[0][0].q);
        for (int y = ys; y < ye; ++y, pv.Down(v)) {
            if (uint64_t(v.q) >= h16) {
                rowStart[0][1] = v;
                slowRow(y, rowStart);
                continue;
            }
            uint32_t* dst = reinterpret_cast<uint32_t*>(c.target.bits + size_t(y) * size_t(c.target.pitch)) + xs;
            float* depth = fast.depthWrite
                               ? reinterpret_cast<float*>(c.depth.bits + size_t(y) * size_t(c.depth.pitch)) + xs
                               : nullptr;
            batch.Add(dst, depth, u, int32_t(v.q), count);
        }
        batch.Flush();
        return true;
    }
    for (int y = ys; y < ye; ++y, planes.Move(rowStart, 0, 1))
        slowRow(y, rowStart);
    return true;
}

// ---------------------------------------------------------------------------
// Lines.

namespace {
float Snap(float v) { return float(SnapFixed(v)) / 256.0f; }
} // namespace

void DrawLine(const DrawContext& c, const ScreenVertex& a, const ScreenVertex& b, bool drawLastPixel)
{
    // As for triangles, a line with an end at no place draws nothing.
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y))
        return;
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
    const float va[kAttrCount] = {a.z, a.r, a.g, a.b, a.a};
    const float vb[kAttrCount] = {b.z, b.r, b.g, b.b, b.a};
    const bool pointSampled[2] = {false, false};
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
        StageCoords tc = {{0, 0}, {0, 0}};
        for (int s = 0; s < c.stageCount; ++s) {
            const StageState& st = c.stages[s];
            if (!st.image.texels)
                continue;
            const int set = st.texCoordIndex & 1;
            tc[s][0] = TexelFixed(a.u[set] + (b.u[set] - a.u[set]) * t, st.image.width);
            tc[s][1] = TexelFixed(a.v[set] + (b.v[set] - a.v[set]) * t, st.image.height);
        }
        ShadePixel(c, px, py, at, tc, pointSampled);
        Count(c, &D3D8RasterCounts::pipelinePixels, 1);
    }
}

// ---------------------------------------------------------------------------
// Whole-target passes folded into one.

std::atomic<bool> g_foldedPasses{true};

bool FoldedPassesAllowed() { return g_foldedPasses.load(std::memory_order_relaxed); }

namespace {

// Whether a..d (a, d opposite corners) are the corners of the whole
// viewport, half a pixel outside its pixels, and the viewport the whole
// target; the snapped positions in X, Y.
bool CoversTarget(const DrawContext& c, const ScreenVertex* const* v, int64_t* X, int64_t* Y)
{
    if (c.clipLeft != 0 || c.clipTop != 0 || c.clipRight != c.target.width || c.clipBottom != c.target.height)
        return false;
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(v[i]->x) || !std::isfinite(v[i]->y))
            return false;
        X[i] = SnapFixed(v[i]->x);
        Y[i] = SnapFixed(v[i]->y);
    }
    const int64_t left = -128, top = -128, right = int64_t(c.target.width) * 256 - 128,
                  bottom = int64_t(c.target.height) * 256 - 128;
    // a top-left, b top-right, c bottom-left, d bottom-right, or a and d
    // exchanged with b and c (the other diagonal).
    const bool normal = X[0] == left && Y[0] == top && X[1] == right && Y[1] == top && X[2] == left &&
                        Y[2] == bottom && X[3] == right && Y[3] == bottom;
    const bool other = X[0] == right && Y[0] == top && X[1] == right && Y[1] == bottom && X[2] == left &&
                       Y[2] == top && X[3] == left && Y[3] == bottom;
    if (!normal && !other)
        return false;
    for (int i = 1; i < 4; ++i)
        if (v[i]->r != v[0]->r || v[i]->g != v[0]->g || v[i]->b != v[0]->b || v[i]->a != v[0]->a ||
            v[i]->z != v[0]->z)
            return false;
    // The two triangles have the same winding: culled both or neither.
    const int64_t area = Cross(X, Y, 0, 1, 2);
    return !((c.cullMode == D3DCULL_CCW && area < 0) || (c.cullMode == D3DCULL_CW && area > 0));
}

bool Is32BitTarget(D3DFORMAT f) { return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8; }

// The depth a whole-target draw writes, when it writes one; false when its
// depth test could fail.
bool WholeTargetDepth(const DrawContext& c, bool& write)
{
    write = false;
    if (!c.zEnable || !c.depth.bits)
        return true;
    if (c.zFunc != D3DCMP_ALWAYS)
        return false;
    write = c.zWrite;
    return true;
}

} // namespace

bool IsTargetTint(const DrawContext& c, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& cc,
                  const ScreenVertex& d, uint32_t& colour)
{
    const ScreenVertex* v[4] = {&a, &b, &cc, &d};
    int64_t X[4], Y[4];
    if (c.target.format != D3DFMT_A8R8G8B8 || !c.blend || !IsAddOperation(c.blendOp) ||
        c.srcBlend != D3DBLEND_DESTALPHA || c.destBlend != D3DBLEND_INVDESTALPHA || (c.writeMask & 15) != 7 ||
        (c.zEnable && c.depth.bits) || !CoversTarget(c, v, X, Y))
        return false;
    for (int s = 0; s < c.stageCount; ++s)
        if (c.stages[s].image.texels)
            return false;
    const Color diffuse{Clamp255(int(a.r + 0.5f)), Clamp255(int(a.g + 0.5f)), Clamp255(int(a.b + 0.5f)),
                        Clamp255(int(a.a + 0.5f))};
    const StageCoords none = {{0, 0}, {0, 0}};
    const bool linear[2] = {false, false};
    const Color source = CombineStages(c, diffuse, none, linear);
    // A tint the alpha test refuses draws nothing: not one to fold.
    if (c.alphaTest && !Compare(c.alphaFunc, source.a, int(c.alphaRef & 255)))
        return false;
    colour = Pack(source);
    return true;
}

TargetRead ClassifyTargetRead(const DrawContext& c, const ScreenVertex& a, const ScreenVertex& b,
                              const ScreenVertex& cc, const ScreenVertex& d)
{
    const ScreenVertex* v[4] = {&a, &b, &cc, &d};
    int64_t X[4], Y[4];
    bool depthWrite = false;
    if (!Is32BitTarget(c.target.format) || c.blend || (c.writeMask & 15) != 15 || !WholeTargetDepth(c, depthWrite) ||
        !CoversTarget(c, v, X, Y) || c.stageCount < 1)
        return TargetRead::kNone;
    // Every stage reads its image texel for texel: pixel (x, y) takes
    // texel (x, y), point sampled.
    StagePlanes planes;
    planes.Set(c, v, X, Y);
    for (int s = 0; s < c.stageCount; ++s) {
        const SamplerImage& im = c.stages[s].image;
        if (!im.texels || im.width != c.target.width || im.height != c.target.height || planes.linear[s])
            return TargetRead::kNone;
        const TexPlane& pu = planes.plane[s][0];
        const TexPlane& pv = planes.plane[s][1];
        const TexCursor u = pu.At(0, 0), w = pv.At(0, 0);
        if (pu.qx != 65536 || pu.rx != 0 || pu.qy != 0 || pu.ry != 0 || pv.qx != 0 || pv.rx != 0 ||
            pv.qy != 65536 || pv.ry != 0 || u.q < 0 || u.q >= 65536 || w.q < 0 || w.q >= 65536)
            return TargetRead::kNone;
    }
    const Color diffuse{Clamp255(int(a.r + 0.5f)), Clamp255(int(a.g + 0.5f)), Clamp255(int(a.b + 0.5f)),
                        Clamp255(int(a.a + 0.5f))};
    const StageState& s0 = c.stages[0];
    const bool selects = s0.colorOp == D3DTOP_SELECTARG1 && s0.colorArg1 == D3DTA_TEXTURE;
    if (c.stageCount == 1) {
        // The texel as it is: taken, or modulated by white.
        const bool white = diffuse.r == 255 && diffuse.g == 255 && diffuse.b == 255 && diffuse.a == 255;
        const bool colourKept = selects || (IsModulateTexDiffuse(s0.colorOp, s0.colorArg1, s0.colorArg2) && white);
        const bool alphaKept = (s0.alphaOp == D3DTOP_SELECTARG1 && s0.alphaArg1 == D3DTA_TEXTURE) ||
                               (IsModulateTexDiffuse(s0.alphaOp, s0.alphaArg1, s0.alphaArg2) && white);
        return colourKept && alphaKept ? TargetRead::kCopy : TargetRead::kNone;
    }
    // The two-frame blend: stage 0 passes its texel on, stage 1 blends its
    // own texel over it by the diffuse alpha and passes the alpha on.
    const StageState& s1 = c.stages[1];
    if (!selects || s1.colorOp != D3DTOP_BLENDDIFFUSEALPHA || s1.colorArg1 != D3DTA_TEXTURE ||
        s1.colorArg2 != D3DTA_CURRENT)
        return TargetRead::kNone;
    const bool alphaPassed = s1.alphaOp == D3DTOP_DISABLE ||
                             (s1.alphaOp == D3DTOP_SELECTARG1 && s1.alphaArg1 == D3DTA_CURRENT) ||
                             (s1.alphaOp == D3DTOP_SELECTARG2 && s1.alphaArg2 == D3DTA_CURRENT);
    return alphaPassed ? TargetRead::kBlend : TargetRead::kNone;
}

namespace {

// What one row of a folded pass needs.
struct FoldedRow {
    uint32_t* current;        // stage 0's image, tinted in place first
    const uint32_t* previous; // stage 1's image (kBlend)
    uint32_t* refill;         // the same, refilled once read (null: not)
    uint32_t* out;            // the target
    int n;
};

struct FoldedShared {
    bool tinted, blend;
    uint32_t tint;            // the tint's colour (its alpha unused)
    int weight;               // kBlend: stage 1's weight (the diffuse alpha)
    uint32_t fill;            // alpha bits of a target without alpha
    uint32_t refillValue;
    uint8_t alphaOut[256];    // the written alpha for stage 0's texel alpha
    bool alphaPass[256];      // the alpha test of the written alpha
    bool testing;             // some written alpha fails the test
    // alphaOut as a formula: the texel's (kept), Mul8(texel, alphaFactor)
    // (modulated) or the table.
    enum { kKept, kModulated, kLookedUp } alphaKind;
    int alphaFactor;
};

// (a x + b y + 128) / 255 as the pipeline rounds it (Div255).
inline uint32_t Weigh(uint32_t a, uint32_t x, uint32_t b, uint32_t y) { return uint32_t(Div255(int(a * x + b * y))); }

void FoldedRowScalar(const FoldedShared& s, const FoldedRow& r, int from)
{
    for (int j = from; j < r.n; ++j) {
        uint32_t cur = r.current[j];
        if (s.tinted) {
            const uint32_t ca = cur >> 24, ia = 255 - ca;
            cur = (cur & 0xFF000000u) | Weigh((s.tint >> 16) & 255, ca, (cur >> 16) & 255, ia) << 16 |
                  Weigh((s.tint >> 8) & 255, ca, (cur >> 8) & 255, ia) << 8 | Weigh(s.tint & 255, ca, cur & 255, ia);
            r.current[j] = cur;
        }
        uint32_t px;
        if (s.blend) {
            const uint32_t p = r.previous[j], w = uint32_t(s.weight), iw = 255 - w;
            px = Weigh((p >> 16) & 255, w, (cur >> 16) & 255, iw) << 16 |
                 Weigh((p >> 8) & 255, w, (cur >> 8) & 255, iw) << 8 | Weigh(p & 255, w, cur & 255, iw);
        } else {
            px = cur & 0x00FFFFFFu;
        }
        const uint32_t alpha = s.alphaOut[cur >> 24];
        if (s.alphaPass[alpha])
            r.out[j] = px | alpha << 24 | s.fill;
        if (r.refill)
            r.refill[j] = s.refillValue;
    }
}

#if defined(TM_D3D8_AVX2)
// Sixteen channels (16 bits) of a x + b y, divided by 255 as Div255.
__attribute__((target("avx2"), always_inline)) inline __m256i Weigh16(__m256i a, __m256i x, __m256i b, __m256i y)
{
    const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(a, x), _mm256_mullo_epi16(b, y));
    return _mm256_mulhi_epu16(_mm256_add_epi16(sum, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

// Each 16-bit lane's pixel alpha (lane 3 of its pixel) in all four lanes.
__attribute__((target("avx2"), always_inline)) inline __m256i AlphaLanes(__m256i v)
{
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0xFF), 0xFF);
}

// a x + (255 - a) y as Weigh16 gives it, with one multiply: 255 y + a (x - y),
// whose 16-bit wrap-around sum is the exact value (at most 255 x 255).
__attribute__((target("avx2"), always_inline)) inline __m256i Mix16(__m256i a, __m256i x, __m256i y)
{
    const __m256i sum = _mm256_add_epi16(_mm256_sub_epi16(_mm256_slli_epi16(y, 8), y),
                                         _mm256_mullo_epi16(a, _mm256_sub_epi16(x, y)));
    return _mm256_mulhi_epu16(_mm256_add_epi16(sum, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

// The common row: the written alpha by lane and passing the test
// everywhere; the row's pointers held in registers (the stores through them
// could otherwise be the row's own fields).
template <bool Tinted, bool Blend, bool Refill>
__attribute__((target("avx2"))) int FoldedRowLanes(const FoldedShared& s, const FoldedRow& r)
{
    uint32_t* __restrict current = r.current;
    const uint32_t* __restrict previous = r.previous;
    uint32_t* __restrict refillTo = r.refill;
    uint32_t* __restrict out = r.out;
    const int n = r.n;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i tint = _mm256_unpacklo_epi8(_mm256_set1_epi32(int32_t(s.tint)), zero);
    const __m256i fill = _mm256_set1_epi32(int32_t(s.fill)), refill = _mm256_set1_epi32(int32_t(s.refillValue));
    const int16_t w = int16_t(s.weight), iw = int16_t(255 - s.weight);
    const int16_t ac = int16_t(s.alphaKind == FoldedShared::kKept ? 255 : s.alphaFactor);
    const __m256i wp = _mm256_setr_epi16(w, w, w, 0, w, w, w, 0, w, w, w, 0, w, w, w, 0);
    const __m256i wc = _mm256_setr_epi16(iw, iw, iw, ac, iw, iw, iw, ac, iw, iw, iw, ac, iw, iw, iw, ac);
    // A frame's pixels mostly hold one alpha (the scene's alpha byte). For
    // eight pixels of the row's first alpha the tint's weights are constants:
    // each lane is (255 - a) x + (a t + 128), divided as Weigh16 divides,
    // the alpha lane 255 x + 128 (x itself).
    const uint32_t rowAlpha = n > 0 ? current[0] & 0xFF000000u : 0;
    const __m256i alphaBits = _mm256_set1_epi32(int32_t(0xFF000000u));
    const __m256i sameAlpha = _mm256_set1_epi32(int32_t(rowAlpha));
    const int16_t ta = int16_t(rowAlpha >> 24), tc = int16_t(255 - ta);
    const __m256i tintAdd = _mm256_add_epi16(
        _mm256_mullo_epi16(tint, _mm256_setr_epi16(ta, ta, ta, 0, ta, ta, ta, 0, ta, ta, ta, 0, ta, ta, ta, 0)),
        _mm256_set1_epi16(128));
    const __m256i tintMul = _mm256_setr_epi16(tc, tc, tc, 255, tc, tc, tc, 255, tc, tc, tc, 255, tc, tc, tc, 255);
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        __m256i cur = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(current + j));
        __m256i lo = _mm256_unpacklo_epi8(cur, zero), hi = _mm256_unpackhi_epi8(cur, zero);
        if constexpr (Tinted) {
            const __m256i same = _mm256_cmpeq_epi32(_mm256_and_si256(cur, alphaBits), sameAlpha);
            if (_mm256_movemask_epi8(same) == -1) {
                lo = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(lo, tintMul), tintAdd),
                                        _mm256_set1_epi16(257));
                hi = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(hi, tintMul), tintAdd),
                                        _mm256_set1_epi16(257));
            } else {
                // Red, green and blue tinted; the alpha lanes kept.
                lo = _mm256_blend_epi16(Mix16(AlphaLanes(lo), tint, lo), lo, 0x88);
                hi = _mm256_blend_epi16(Mix16(AlphaLanes(hi), tint, hi), hi, 0x88);
            }
            cur = _mm256_packus_epi16(lo, hi);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(current + j), cur);
        }
        __m256i px;
        if constexpr (Blend) {
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(previous + j));
            if constexpr (Refill)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(refillTo + j), refill);
            px = _mm256_packus_epi16(Weigh16(_mm256_unpacklo_epi8(p, zero), wp, lo, wc),
                                     Weigh16(_mm256_unpackhi_epi8(p, zero), wp, hi, wc));
        } else {
            px = cur; // the copy keeps the texel's alpha
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_or_si256(px, fill));
    }
    return j;
}

template <bool Tinted, bool Blend>
__attribute__((target("avx2"))) void FoldedRowAvx2(const FoldedShared& s, const FoldedRow& r)
{
    if (s.alphaKind != FoldedShared::kLookedUp && !s.testing) {
        const int j = r.refill ? FoldedRowLanes<Tinted, Blend, true>(s, r) : FoldedRowLanes<Tinted, Blend, false>(s, r);
        _mm256_zeroupper();
        FoldedRowScalar(s, r, j);
        return;
    }
    const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(255);
    const __m256i tint = _mm256_unpacklo_epi8(_mm256_set1_epi32(int32_t(s.tint)), zero);
    const __m256i alphaBits = _mm256_set1_epi32(int32_t(0xFF000000u)), fill = _mm256_set1_epi32(int32_t(s.fill));
    // The blend's weights by 16-bit lane (b, g, r, a): the previous frame's
    // colour by the weight, the current one's by its complement; the
    // alpha lane takes the written alpha when it is the current texel's
    // kept (255) or modulated (by the factor), the table's otherwise.
    const bool laneAlpha = s.alphaKind != FoldedShared::kLookedUp;
    const __m256i refill = _mm256_set1_epi32(int32_t(s.refillValue));
    const int16_t w = int16_t(s.weight), iw = int16_t(255 - s.weight);
    const int16_t ac = int16_t(s.alphaKind == FoldedShared::kKept ? 255 : s.alphaFactor);
    const __m256i wp = _mm256_setr_epi16(w, w, w, 0, w, w, w, 0, w, w, w, 0, w, w, w, 0);
    const __m256i wc = _mm256_setr_epi16(iw, iw, iw, ac, iw, iw, iw, ac, iw, iw, iw, ac, iw, iw, iw, ac);
    int j = 0;
    for (; j + 8 <= r.n; j += 8) {
        __m256i cur = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.current + j));
        __m256i lo = _mm256_unpacklo_epi8(cur, zero), hi = _mm256_unpackhi_epi8(cur, zero);
        if constexpr (Tinted) {
            const __m256i alo = AlphaLanes(lo), ahi = AlphaLanes(hi);
            // Red, green and blue tinted; the alpha lanes kept.
            lo = _mm256_blend_epi16(Weigh16(tint, alo, lo, _mm256_sub_epi16(full, alo)), lo, 0x88);
            hi = _mm256_blend_epi16(Weigh16(tint, ahi, hi, _mm256_sub_epi16(full, ahi)), hi, 0x88);
            cur = _mm256_packus_epi16(lo, hi);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.current + j), cur);
        }
        __m256i px;
        if constexpr (Blend) {
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.previous + j));
            if (r.refill)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.refill + j), refill);
            px = _mm256_packus_epi16(Weigh16(_mm256_unpacklo_epi8(p, zero), wp, lo, wc),
                                     Weigh16(_mm256_unpackhi_epi8(p, zero), wp, hi, wc));
        } else {
            px = cur; // the copy keeps the texel's alpha
        }
        alignas(32) uint32_t written[8];
        if (!laneAlpha) {
            alignas(32) uint32_t alphas[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(alphas), _mm256_srli_epi32(cur, 24));
            for (int k = 0; k < 8; ++k)
                written[k] = uint32_t(s.alphaOut[alphas[k]]) << 24;
            px = _mm256_or_si256(_mm256_andnot_si256(alphaBits, px),
                                 _mm256_load_si256(reinterpret_cast<const __m256i*>(written)));
        }
        bool all = true;
        if (s.testing) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(written), _mm256_srli_epi32(px, 24));
            for (int k = 0; k < 8; ++k)
                all &= s.alphaPass[written[k]];
        }
        const __m256i out = _mm256_or_si256(px, fill);
        if (all) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.out + j), out);
        } else {
            alignas(32) uint32_t o[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(o), out);
            for (int k = 0; k < 8; ++k)
                if (s.alphaPass[written[k]])
                    r.out[j + k] = o[k];
        }
    }
    _mm256_zeroupper();
    FoldedRowScalar(s, r, j);
}
#endif

} // namespace

void TintPixels(uint32_t* pixels, int n, uint32_t tint)
{
    for (int j = 0; j < n; ++j) {
        const uint32_t cur = pixels[j], ca = cur >> 24, ia = 255 - ca;
        pixels[j] = (cur & 0xFF000000u) | Weigh((tint >> 16) & 255, ca, (cur >> 16) & 255, ia) << 16 |
                    Weigh((tint >> 8) & 255, ca, (cur >> 8) & 255, ia) << 8 | Weigh(tint & 255, ca, cur & 255, ia);
    }
}

void DrawTintedRead(const DrawContext& c, TargetRead kind, const ScreenVertex& a, bool tinted, uint32_t tint,
                    const std::vector<std::pair<int, int>>* tintedSpans, bool refill, uint32_t refillValue)
{
    const int width = c.target.width, height = c.target.height;
    FoldedShared s{};
    s.tinted = tinted;
    s.blend = kind == TargetRead::kBlend;
    s.tint = tint;
    const Color diffuse{Clamp255(int(a.r + 0.5f)), Clamp255(int(a.g + 0.5f)), Clamp255(int(a.b + 0.5f)),
                        Clamp255(int(a.a + 0.5f))};
    s.weight = diffuse.a;
    // The blend's rows fill the alpha of a target without one; the copy's
    // sprite spans write the texel's.
    s.fill = s.blend && c.target.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
    s.refillValue = refillValue;
    // Stage 0's alpha of every texel alpha (the blend passes it on; the copy
    // keeps it), and the alpha test of what is written.
    const Color factor = Unpack(c.textureFactor);
    for (int v = 0; v < 256; ++v) {
        s.alphaOut[v] = s.blend ? uint8_t(CombineStage(c.stages[0], diffuse, diffuse, Color{0, 0, 0, v}, factor).a)
                                : uint8_t(v);
        s.alphaPass[v] = !c.alphaTest || Compare(c.alphaFunc, v, int(c.alphaRef & 255));
    }
    bool kept = true, modulated = true;
    s.testing = false;
    for (int v = 0; v < 256; ++v) {
        kept &= s.alphaOut[v] == v;
        modulated &= s.alphaOut[v] == Mul8(v, diffuse.a);
        s.testing |= !s.alphaPass[v];
    }
    s.alphaKind = kept ? FoldedShared::kKept : modulated ? FoldedShared::kModulated : FoldedShared::kLookedUp;
    s.alphaFactor = diffuse.a;
    const SamplerImage& im0 = c.stages[0].image;
    const SamplerImage* im1 = s.blend ? &c.stages[1].image : nullptr;
    auto* current = const_cast<uint32_t*>(im0.texels);
    bool depthWrite = false;
    WholeTargetDepth(c, depthWrite);
    const float z = std::clamp(a.z, 0.0f, 1.0f);
#if defined(TM_D3D8_AVX2)
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    const bool avx2 = hasAvx2 && g_wideVectors.load(std::memory_order_relaxed);
#endif
    // Pixels x0 .. x1 - 1 of row y, tinted first or not.
    auto part = [&](int y, int x0, int x1, bool tint) {
        if (x0 >= x1)
            return;
        FoldedRow r;
        r.current = current + size_t(y) * size_t(im0.pitch) + size_t(x0);
        r.previous = im1 ? im1->texels + size_t(y) * size_t(im1->pitch) + size_t(x0) : nullptr;
        r.refill = refill && im1 ? const_cast<uint32_t*>(r.previous) : nullptr;
        r.out = reinterpret_cast<uint32_t*>(PixelAddress(c.target, x0, y, 4));
        r.n = x1 - x0;
        s.tinted = tint;
#if defined(TM_D3D8_AVX2)
        if (avx2) {
            if (tint)
                s.blend ? FoldedRowAvx2<true, true>(s, r) : FoldedRowAvx2<true, false>(s, r);
            else
                s.blend ? FoldedRowAvx2<false, true>(s, r) : FoldedRowAvx2<false, false>(s, r);
            return;
        }
#endif
        FoldedRowScalar(s, r, 0);
    };
    for (int y = 0; y < height; ++y) {
        int x = 0;
        if (tinted && tintedSpans)
            for (const auto& [from, to] : tintedSpans[y]) {
                part(y, x, from, true);
                part(y, from, to, false);
                x = to;
            }
        part(y, x, width, tinted);
        if (depthWrite) {
            float* row = reinterpret_cast<float*>(PixelAddress(c.depth, 0, y, 4));
            const uint32_t* cur = current + size_t(y) * size_t(im0.pitch);
            for (int j = 0; j < width; ++j)
                if (s.alphaPass[s.alphaOut[cur[j] >> 24]])
                    row[j] = z;
        }
    }
    Count(c, &D3D8RasterCounts::rowPixels, uint64_t(width) * uint64_t(height));
}

bool WidestVectorsAllowed() { return g_widestVectors.load(std::memory_order_relaxed); }

} // namespace d3d8sw

void UseD3D8WideVectors(bool use) { d3d8sw::g_wideVectors = use; }
void UseD3D8WidestVectors(bool use) { d3d8sw::g_widestVectors = use; }
void UseD3D8ShadedRows(bool use) { d3d8sw::g_rowPaths = use; }
void UseD3D8FoldedPasses(bool use) { d3d8sw::g_foldedPasses = use; }
