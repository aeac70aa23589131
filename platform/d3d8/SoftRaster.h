// The pixel pipeline of the software device: triangle and line rasterisation
// following Direct3D 8's rules, texture stages, alpha test, depth, blending
// and the colour-write mask. Internal to platform/d3d8.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/d3d8/D3D8.h"

namespace d3d8sw {

// A plane of pixels the pipeline reads or writes.
struct PixelPlane {
    BYTE* bits = nullptr;
    int pitch = 0;
    int width = 0;
    int height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
};

struct SamplerImage;

// Where the texels of a level whose alpha is not 0 lie, by blocks of 4 x 4
// texels: running counts of such blocks over the level, so that any
// rectangle is answered from four of them.
struct AlphaCoverage {
    static constexpr int kBlockShift = 2;
    int columns = 0, rows = 0;    // blocks
    std::vector<uint32_t> counts; // (rows + 1) x (columns + 1): blocks above and left of each corner

    void Build(const SamplerImage& image);
    // Whether a texel of the rectangle x0..x1, y0..y1 (inclusive, inside
    // the level) has an alpha other than 0.
    bool Any(int x0, int y0, int x1, int y1) const
    {
        const int bx0 = x0 >> kBlockShift, by0 = y0 >> kBlockShift;
        const int bx1 = (x1 >> kBlockShift) + 1, by1 = (y1 >> kBlockShift) + 1;
        const size_t w = size_t(columns) + 1;
        const uint32_t* top = counts.data() + size_t(by0) * w;
        const uint32_t* bottom = counts.data() + size_t(by1) * w;
        return bottom[bx1] - bottom[bx0] - top[bx1] + top[bx0] != 0;
    }
};

// What keeps a level's coverage, built again after the level is written.
class AlphaCoverageSource {
public:
    virtual const AlphaCoverage& Coverage() = 0;

protected:
    ~AlphaCoverageSource() = default;
};

// A texture level as the sampler sees it: 32-bit ARGB texels.
struct SamplerImage {
    const uint32_t* texels = nullptr;
    int pitch = 0; // in texels
    int width = 0;
    int height = 0;
    AlphaCoverageSource* coverage = nullptr; // null: none kept
};

struct StageState {
    DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
    DWORD addressU, addressV, magFilter, minFilter, texCoordIndex;
    SamplerImage image; // texels null: no texture bound
};

// Counts of the work done, by path (see D3D8RasterCounts).
using RasterStats = D3D8RasterCounts;

// Everything one draw call needs of the device state.
struct DrawContext {
    PixelPlane target;
    PixelPlane depth; // bits null: no depth buffer bound
    int clipLeft, clipTop, clipRight, clipBottom; // viewport within the target, right/bottom exclusive
    bool zEnable, zWrite, alphaTest, blend, gouraud, lastPixel;
    DWORD zFunc, alphaFunc, alphaRef, srcBlend, destBlend, blendOp, writeMask, textureFactor, cullMode;
    StageState stages[2];
    int stageCount; // stages before the first disabled one (0..2)
    RasterStats* stats; // null: not counted
};

// A vertex after transformation: screen position, depth, colour (0..255 per
// channel) and two texture-coordinate sets.
struct ScreenVertex {
    float x, y, z;
    float r, g, b, a;
    float u[2], v[2];
};

void DrawTriangle(const DrawContext& ctx, const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2);
// Draws the two triangles (a, b, c) and (c, b, d) at once when together they
// form an axis-aligned rectangle with one colour and depth and texture
// coordinates that follow x and y (a sprite); the pixels are the same the
// two triangles would cover, and the cull mode drops both or neither. True
// also when the four corners lie wholly outside the viewport (nothing to
// draw either way). False, with nothing drawn, for any other shape.
bool DrawRectangle(const DrawContext& ctx, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                   const ScreenVertex& d);
// Draws the two triangles (a, b, c) and (c, b, d) - a convex quad split
// along b-c - at once when they have one colour and depth, one texture plane
// and take the vectorised point-sampled spans (a turned sprite); the pixels
// are the same the two triangles would cover. False, with nothing drawn,
// when that does not apply.
bool DrawQuad(const DrawContext& ctx, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
              const ScreenVertex& d);
void DrawLine(const DrawContext& ctx, const ScreenVertex& v0, const ScreenVertex& v1, bool drawLastPixel);

// Whole-target passes folded into one: the screen's tint of a render
// target is held back (by the device) until the target is next read as a
// whole, texel for texel, onto another, and both are drawn in one pass.
//
// The colour a draw of the rectangle a, b, c, d (a, d opposite corners) blends
// into every pixel of its A8R8G8B8 target by the target's own alpha (source
// factor DESTALPHA, destination INVDESTALPHA, red, green and blue written,
// untextured, one colour, no depth): the screen's tint. False for any other
// draw, and for a tint the alpha test refuses (it draws nothing).
bool IsTargetTint(const DrawContext& c, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& cc,
                  const ScreenVertex& d, uint32_t& colour);
// A draw of the rectangle over the whole of a 32-bit target, without
// blending, all channels written, that reads its stages' images texel for
// texel (pixel x, y takes texel x, y, point sampled): kCopy, one stage giving
// its texel as it is; kBlend, the two-frame blend (stage 1's texel over stage
// 0's by the diffuse alpha). kNone for any other draw.
enum class TargetRead { kNone, kCopy, kBlend };
TargetRead ClassifyTargetRead(const DrawContext& c, const ScreenVertex& a, const ScreenVertex& b,
                              const ScreenVertex& cc, const ScreenVertex& d);
// Draws such a read (a: one of its corners), with the tint of the given
// colour first blended into stage 0's image (kept there) when `tinted`.
// Every pixel is what the tint's draw and then the read's draw give.
// `tintedSpans` (null: none): of each row, the sorted spans [from, to) the
// tint was drawn in already, which the read takes as they are.
// With `refill` (kBlend), stage 1's image is filled with refillValue as it
// is read.
void DrawTintedRead(const DrawContext& c, TargetRead kind, const ScreenVertex& a, bool tinted, uint32_t tint,
                    const std::vector<std::pair<int, int>>* tintedSpans, bool refill, uint32_t refillValue);
// The tint of the given colour blended into n pixels of an A8R8G8B8 row by
// their own alpha, as the tint's draw blends it.
void TintPixels(uint32_t* pixels, int n, uint32_t tint);
// Whether passes are folded (UseD3D8FoldedPasses).
bool FoldedPassesAllowed();

// Whether the widest vectors (AVX-512) may be used where the processor has
// them (UseD3D8WidestVectors).
bool WidestVectorsAllowed();

} // namespace d3d8sw
