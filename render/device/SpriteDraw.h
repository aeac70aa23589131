// Sprite drawing: textured quads in screen-pixel coordinates, drawn one at a
// time or collected into batches of one texture, lines, the full-screen tint,
// and the viewport, view rectangle and projection that map the game's pixel
// coordinates onto the render target.
//
// Every quad goes through the dynamic vertex buffer (VertexBuffers.h). Each
// corner is pushed half a pixel outward so that a quad whose corners are the
// pixel centres x0..x1, y0..y1 covers exactly those pixels.
#pragma once

#include <cstdint>

#include "platform/d3d8/D3D8.h"

// Integer rectangle, right and bottom exclusive. The empty rectangle has the
// largest left/top and the smallest right/bottom, so including anything into
// it gives that thing.
struct Rect {
    int32_t left, top, right, bottom;

    static constexpr int32_t kEmptyLow = 0x7FFFFFFF;
    static constexpr int32_t kEmptyHigh = int32_t(0x80000000u);

    static Rect Empty() { return Rect{kEmptyLow, kEmptyLow, kEmptyHigh, kEmptyHigh}; }

    void SetEmpty() { *this = Empty(); }
    bool IsEmpty() const
    {
        return left == kEmptyLow && top == kEmptyLow && right == kEmptyHigh && bottom == kEmptyHigh;
    }
    bool IsValid() const { return left < right && top < bottom; }
    void Include(const Rect& other);
    // Grows the rectangle to hold the pixel (x, y).
    void AddPoint(int32_t x, int32_t y);
    void Offset(int32_t dx, int32_t dy);
    bool Contains(int32_t x, int32_t y) const { return left <= x && x < right && top <= y && y < bottom; }
    bool IsInside(const Rect& other) const
    {
        return left >= other.left && right <= other.right && top >= other.top && bottom <= other.bottom;
    }
    int32_t Width() const { return IsValid() ? right - left : -1; }
    int32_t Height() const { return IsValid() ? bottom - top : -1; }
    bool Intersects(const Rect& other) const
    {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
    // Points and edges: 1 left/top, 2 centre, 3 right/bottom, 0 = leave that axis.
    void AlignTo(const Rect& reference, int horizontalPoint, int verticalPoint, int ownHorizontalEdge,
                 int ownVerticalEdge);
    void Assign(const Rect& other) { *this = other; }

    bool operator==(const Rect&) const = default;
};

// The four corners of a quad: top-left, top-right, bottom-left, bottom-right.
struct SpriteQuad {
    float x1, y1; // top-left
    float x2, y2; // top-right
    float x3, y3; // bottom-left
    float x4, y4; // bottom-right

    void Set(float tlx, float tly, float trx, float try_, float blx, float bly, float brx, float bry)
    {
        x1 = tlx, y1 = tly, x2 = trx, y2 = try_, x3 = blx, y3 = bly, x4 = brx, y4 = bry;
    }
};

// Texture coordinates of a quad: u of the left edge, v of the top edge, u of
// the right edge, v of the bottom edge.
struct TexCoordRect {
    float u1, v1, u2, v2;
};

// Corner colours: top-left, top-right, bottom-left, bottom-right (ARGB).
struct CornerColors {
    DWORD c[4];
};

// ---------------------------------------------------------------------------
// Shared drawing values

extern float g_GlobalDepth;         // z of every vertex drawn here (0.99)
extern DWORD g_TintColors[4];       // corner colours of DrawScreenTint
extern bool g_OutlineFlag;          // set around drawing one character
extern D3DVIEWPORT8 g_Viewport;     // the framework's copy of the device viewport
extern Rect g_ViewRect;             // logical area shown in the viewport
extern float g_ViewScaleX;          // viewport width / view-rectangle width
extern float g_ViewScaleY;          // viewport height / view-rectangle height

// ---------------------------------------------------------------------------
// Quads

HRESULT DrawSpriteD3D8(IDirect3DBaseTexture8* texture, float x, float y, const Rect* source,
                       const TexCoordRect& uv, const CornerColors* colors, float width = 0.0f,
                       float height = 0.0f);
HRESULT DrawSpriteQuadD3D8(IDirect3DBaseTexture8* texture, const SpriteQuad* quad, const void* unused,
                           const TexCoordRect& uv, const CornerColors* colors, bool alternateDiagonal = false);
HRESULT DrawMultitexQuadD3D8(const CornerColors* colors, IDirect3DBaseTexture8* texture0, const SpriteQuad* quad,
                             const TexCoordRect& uv0, const TexCoordRect& uv1);
HRESULT DrawMultitexSpriteD3D8(const SpriteQuad& stage1Quad, IDirect3DBaseTexture8* texture0,
                               const SpriteQuad* quad, const TexCoordRect& uv0, const CornerColors* colors,
                               bool alternateDiagonal = false);

// Sprite batches.
HRESULT BeginDrawSpritesD3D8();
HRESULT BeginDrawSpritesWithTexture(IDirect3DBaseTexture8* texture);
HRESULT EndDrawSpritesD3D8();
// True while a sprite or line batch holds the vertex buffer locked.
bool IsSpriteBatchOpen();

// Lines.
HRESULT BeginDrawLinesD3D8();
HRESULT DrawLineD3D8(float x1, float y1, float x2, float y2, DWORD color);
HRESULT EndDrawLinesD3D8();
HRESULT DrawSingleLineD3D8(float x1, float y1, float x2, float y2, DWORD color);

void DrawScreenTint();

// ---------------------------------------------------------------------------
// Viewport and projection

HRESULT SetViewport(Rect* rect, bool updateProjection);
void SetViewRect(const Rect& rect);
HRESULT SetProjectionMatrixToMatchViewport();
HRESULT UpdateViewportFromRenderTarget();

// The vertex data of one quad as the draws write it (corner placement and
// diagonal applied): four vertices in drawing order.
struct SpriteVertex;
void WriteSpriteQuadVertices(SpriteVertex* out, const SpriteQuad& quad, const TexCoordRect& uv,
                             const CornerColors* colors, bool alternateDiagonal);

// Installs UpdateViewportFromRenderTarget as the framework's viewport hook
// (done at start-up; again after the framework state was reset in tests).
void InstallSpriteDrawHooks();

// Back to the initial values; for tests.
void ResetSpriteDrawStateForTesting();
