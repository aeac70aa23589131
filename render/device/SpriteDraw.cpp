// Sprite drawing, batching, lines and the viewport: see SpriteDraw.h.
#include "render/device/SpriteDraw.h"

#include <algorithm>
#include <cstdio>

#include "foundation/Report.h"
#include "render/device/D3DFramework.h"
#include "render/device/RenderStateCache.h"
#include "render/device/VertexBuffers.h"

// Turns sprites, quads, two-texture quads and lines into vertices and draws them, and keeps the
// viewport and projection that map them to the screen. A sprite is either drawn at once or,
// between BeginDrawSpritesD3D8 and EndDrawSpritesD3D8, collected in the locked dynamic vertex
// buffer until the texture changes, the room runs out or the batch ends. Line batches use the same
// buffer, so only one kind can be open at a time. Each successful draw from that buffer moves
// startVertex past its vertices. Viewport size and view scale together give the projection matrix,
// which is rebuilt when either setter changes them.
float g_GlobalDepth = 0.99f;
// One colour per corner of the screen tint: top-left, top-right, bottom-left, bottom-right. The
// default is black with alpha 1; alpha 0 would fail the alpha test that SetDefaultDeviceState sets
// up.
DWORD g_TintColors[4] = {0x01000000u, 0x01000000u, 0x01000000u, 0x01000000u};
bool g_OutlineFlag = false;
// The viewport last accepted by or read from the device. SetViewport compares against it, and a
// width or height of 0 means there is none yet, which the projection code refuses.
D3DVIEWPORT8 g_Viewport{0, 0, 0, 0, 0.0f, 1.0f};
Rect g_ViewRect{0, 0, 0, 0};
// Viewport size divided by view rectangle size, as computed by SetViewRect; it is the first factor
// of the projection.
float g_ViewScaleX = 1.0f;
float g_ViewScaleY = 1.0f;

namespace {

enum class BatchKind { None, Sprites, Lines };

// A batch is open only if this names a kind and g_DynamicVB.lockPointer is set. The two are set
// and cleared together, and a null pointer counts as closed.
BatchKind s_batchKind = BatchKind::None;
// The texture all quads of the current batch share; it is bound only when the batch is drawn.
IDirect3DBaseTexture8* s_batchTexture = nullptr; // not a reference
uint32_t s_lines = 0;

// A batch never holds more quads than the shared index buffer describes.
constexpr uint32_t kMaxBatchVertices = kQuadIndexCount * 4;

void LogFailure(const char* text, HRESULT hr)
{
    Report(text);
    ReportCode(hr);
}

// White with the global alpha in the top byte, used where the caller gives no corner colours. An
// alpha of 128 gives 0x80FFFFFF.
DWORD DefaultColor() { return (DWORD(g_GlobalAlpha) << 24) | 0xFFFFFFu; }

// The quad of a rectangle at (x, y) of size (w, h): its corners are the
// centres of the first and last pixel columns and rows.
SpriteQuad RectQuad(float x, float y, float w, float h)
{
    SpriteQuad q;
    // The one-pixel reduction is undone by PlaceCorners. For x = 10 and w = 4 the corners are 10
    // and 13, which become 9.5 and 13.5, again 4 wide and covering exactly pixels 10 to 13.
    q.Set(x, y, x + w - 1.0f, y, x, y + h - 1.0f, x + w - 1.0f, y + h - 1.0f);
    return q;
}

struct Corner {
    float x, y;
};

// Moves every corner half a pixel outward, away from the other corner of its
// row (for x) and of its column (for y). The left and right edges each decide
// their direction once, so a quad one pixel high (or wide) keeps its area.
void PlaceCorners(const SpriteQuad& q, Corner out[4])
{
    // Equal coordinates count as forward, so a one-pixel column at x = 10 becomes 9.5 to 10.5. A
    // mirrored row from 13 to 10 becomes 13.5 to 9.5, so it also grows outward and stays mirrored.
    const bool rowTopForward = q.x2 >= q.x1;
    const bool rowBottomForward = q.x4 >= q.x3;
    const bool leftDown = q.y3 >= q.y1;
    const bool rightDown = q.y2 <= q.y4;
    out[0] = {q.x1 + (rowTopForward ? -0.5f : 0.5f), q.y1 + (leftDown ? -0.5f : 0.5f)};
    out[1] = {q.x2 + (rowTopForward ? 0.5f : -0.5f), q.y2 + (rightDown ? -0.5f : 0.5f)};
    out[2] = {q.x3 + (rowBottomForward ? -0.5f : 0.5f), q.y3 + (leftDown ? 0.5f : -0.5f)};
    out[3] = {q.x4 + (rowBottomForward ? 0.5f : -0.5f), q.y4 + (rightDown ? 0.5f : -0.5f)};
}

SpriteVertex MakeVertex(const Corner& c, DWORD color, float u, float v)
{
    // Depth is read when the vertex is written, not when it is drawn, so g_GlobalDepth may change
    // between the sprites of one batch.
    return SpriteVertex{c.x, c.y, g_GlobalDepth, color, u, v};
}

IDirect3DVertexBuffer8* DynamicBuffer() { return g_DynamicVB.buffer; }

bool SpriteBatchOpen() { return s_batchKind == BatchKind::Sprites && g_DynamicVB.lockPointer; }

// Adds one quad to the open sprite batch.
HRESULT AddQuadToBatch(IDirect3DBaseTexture8* texture, const SpriteQuad& quad, const TexCoordRect& uv,
                       const CornerColors* colors, bool alternate)
{
    DynamicVertexBufferState& vb = g_DynamicVB;
    HRESULT result = S_OK;
    // The first quad of an empty batch chooses its texture, replacing one given to
    // BeginDrawSpritesWithTexture. A later quad with another texture first draws what has been
    // collected.
    if (vb.triangles == 0) {
        s_batchTexture = texture;
    } else if (texture != s_batchTexture) {
        // A failed flush is remembered, but the new quad is still added to the next batch. E_FAIL
        // from here can therefore concern the earlier quads and not this one.
        if (FAILED(EndDrawSpritesD3D8()))
            result = E_FAIL;
        if (FAILED(BeginDrawSpritesWithTexture(texture)))
            return E_FAIL;
    }
    // Room is needed for four whole vertices: with 100 locked and 96 written the quad fits, with
    // 100 written the batch is drawn and opened again. The reopened batch keeps s_batchTexture.
    if (vb.lockedCount < vb.verticesWritten + 4) {
        if (FAILED(EndDrawSpritesD3D8()))
            result = E_FAIL;
        if (FAILED(BeginDrawSpritesD3D8()))
            return E_FAIL;
        if (vb.lockedCount < vb.verticesWritten + 4) {
            // A buffer too small for even one quad.
            EndDrawSpritesD3D8();
            return E_FAIL;
        }
    }
    // Written straight into locked memory. The batch keeps no copy of the quad, so the caller's
    // data need not outlive the call.
    WriteSpriteQuadVertices(vb.lockPointer + vb.verticesWritten, quad, uv, colors, alternate);
    // Four vertices make two triangles; the shared index buffer supplies the six indices.
    // EndDrawSpritesD3D8 relies on this ratio.
    vb.triangles += 2;
    vb.verticesWritten += 4;
    return result;
}

// Locks room for `count` vertices for one immediate draw; null when the
// buffer cannot give that many.
SpriteVertex* LockForImmediate(uint32_t count)
{
    // Must not be called while a batch holds the lock. If the lock gives fewer vertices than
    // asked, it is released before returning null, so a caller that gets null has nothing to
    // unlock.
    SpriteVertex* v = LockVB(count);
    if (!v)
        return nullptr;
    if (g_DynamicVB.lockedCount < count) {
        UnlockVB();
        return nullptr;
    }
    return v;
}

// The outline of a sprite drawn with blending off: the rectangle four times,
// one pixel left, up, down and right, half transparent and added to what lies
// beneath.
HRESULT DrawOutline(const SpriteQuad& quad, const TexCoordRect& uv, const CornerColors* colors)
{
    // Four rectangles of two triangles with three vertices each make 24, drawn as a list in a
    // single call.
    SpriteVertex* v = LockForImmediate(24);
    if (!v)
        return E_FAIL;
    DWORD c[4];
    // The mask keeps the colour and only the top alpha bit: alpha 0xFF becomes 0x80, while 0x7F
    // becomes 0. Missing colours count as opaque white, not as DefaultColor, so the global alpha
    // has no effect here.
    for (int i = 0; i < 4; ++i)
        c[i] = (colors ? colors->c[i] : 0xFFFFFFFFu) & 0x80FFFFFFu;
    const float shifts[4][2] = {{-1.0f, 0.0f}, {0.0f, -1.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}};
    for (const auto& s : shifts) {
        SpriteQuad q = quad;
        q.x1 += s[0], q.x2 += s[0], q.x3 += s[0], q.x4 += s[0];
        q.y1 += s[1], q.y2 += s[1], q.y3 += s[1], q.y4 += s[1];
        Corner k[4];
        PlaceCorners(q, k);
        // The corners are built as locals and then copied out, because two of them are used twice:
        // the triangles are tl, tr, bl and tr, bl, br.
        const SpriteVertex tl = MakeVertex(k[0], c[0], uv.u1, uv.v1);
        const SpriteVertex tr = MakeVertex(k[1], c[1], uv.u2, uv.v1);
        const SpriteVertex bl = MakeVertex(k[2], c[2], uv.u1, uv.v2);
        const SpriteVertex br = MakeVertex(k[3], c[3], uv.u2, uv.v2);
        *v++ = tl, *v++ = tr, *v++ = bl, *v++ = tr, *v++ = bl, *v++ = br;
    }
    UnlockVB();
    RenderStateCache& cache = g_RenderStateCache;
    // The setters overwrite the cache, so the old values have to be taken before the first call.
    const BOOL oldEnabled = cache.blendEnabled;
    const uint8_t oldBlend = cache.blendState;
    const uint8_t oldWrite = cache.writeAndBlendOp;
    // Additive blending goes on before the second call, which would skip a change of the blend
    // operation alone while blending is off. 0x17 writes red, green and blue but not alpha, with
    // the add operation.
    SetBackBufferABState(0x22);
    SetBackBufferWriteAndBlendOpState(0x17);
    // The texture and stream must already be bound; DrawSpriteD3D8 does that before it calls this
    // method.
    const HRESULT hr = g_pD3DDevice->DrawPrimitive(D3DPT_TRIANGLELIST, g_DynamicVB.startVertex, 8);
    if (FAILED(hr))
        LogFailure("Can't draw primitive in DrawSpriteD3D8. The error was:", hr);
    else
        g_DynamicVB.startVertex += 24;
    // The blend byte cannot tell off from unused factors, so the saved flag decides: if blending
    // was off, 0 is passed to switch it off again.
    SetBackBufferABState(oldEnabled ? oldBlend : 0);
    SetBackBufferWriteAndBlendOpState(oldWrite);
    return hr;
}

void LogViewport(const D3DVIEWPORT8& vp)
{
    char line[128];
    std::snprintf(line, sizeof line, "* X=%d,Y=%d,Width=%d,Height=%d", int(vp.X), int(vp.Y), int(vp.Width),
                  int(vp.Height));
    Report(line);
}

D3DMATRIX Identity()
{
    D3DMATRIX m{};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

} // namespace

// ---------------------------------------------------------------------------
// Rect

void Rect::Include(const Rect& o)
{
    // An empty rectangle gets no special treatment: including {0, 0, 0, 0} stretches the result to
    // the origin.
    left = std::min(left, o.left);
    top = std::min(top, o.top);
    right = std::max(right, o.right);
    bottom = std::max(bottom, o.bottom);
}

namespace {

// Coordinates may come from files: sums wrap as 32-bit values.
int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

} // namespace

void Rect::AddPoint(int32_t x, int32_t y)
{
    // Right and bottom are exclusive, so the point (5, 7) needs right at least 6 and bottom at
    // least 8. For the largest 32-bit x the sum wraps to the smallest value, and max then leaves
    // right as it was.
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, WrapAdd(x, 1));
    bottom = std::max(bottom, WrapAdd(y, 1));
}

void Rect::Offset(int32_t dx, int32_t dy)
{
    left = WrapAdd(left, dx);
    right = WrapAdd(right, dx);
    top = WrapAdd(top, dy);
    bottom = WrapAdd(bottom, dy);
}

void Rect::AlignTo(const Rect& ref, int hPoint, int vPoint, int ownH, int ownV)
{
    // Picks a point on one axis: 1 is the low edge, 2 the middle and other values the high edge.
    // The middle is summed in 64 bits so that it can't overflow, and the shift rounds down: -3 and
    // 0 give -2.
    auto point = [](int which, int32_t lo, int32_t hi) -> int32_t {
        switch (which) {
        case 1: return lo;
        case 2: return int32_t((int64_t(lo) + hi) >> 1);
        default: return hi;
        }
    };
    // A 0 on either side leaves this axis alone. Otherwise the rectangle moves so that its own
    // point meets the reference point: centring 0..20 on 0..100 takes 50 - 10 = 40 and gives
    // 40..60.
    if (hPoint != 0 && ownH != 0) {
        const int32_t target = point(hPoint, ref.left, ref.right);
        const int32_t own = point(ownH, left, right);
        Offset(target - own, 0);
    }
    if (vPoint != 0 && ownV != 0) {
        const int32_t target = point(vPoint, ref.top, ref.bottom);
        const int32_t own = point(ownV, top, bottom);
        Offset(0, target - own);
    }
}

// ---------------------------------------------------------------------------
// Quads

void WriteSpriteQuadVertices(SpriteVertex* out, const SpriteQuad& quad, const TexCoordRect& uv,
                             const CornerColors* colors, bool alternate)
{
    Corner k[4];
    PlaceCorners(quad, k);
    // Given colours are used as they are; the global alpha enters only through the default colour.
    const DWORD d = DefaultColor();
    const DWORD c0 = colors ? colors->c[0] : d, c1 = colors ? colors->c[1] : d, c2 = colors ? colors->c[2] : d,
                c3 = colors ? colors->c[3] : d;
    const SpriteVertex tl = MakeVertex(k[0], c0, uv.u1, uv.v1);
    const SpriteVertex tr = MakeVertex(k[1], c1, uv.u2, uv.v1);
    const SpriteVertex bl = MakeVertex(k[2], c2, uv.u1, uv.v2);
    const SpriteVertex br = MakeVertex(k[3], c3, uv.u2, uv.v2);
    // Both orders cover the same area as a triangle strip but split it along different diagonals:
    // the normal one from top-right to bottom-left, the alternate one from top-left to
    // bottom-right. On a skewed quad or with unequal corner colours this changes the
    // interpolation.
    if (alternate) {
        out[0] = tr, out[1] = br, out[2] = tl, out[3] = bl;
    } else {
        out[0] = tl, out[1] = tr, out[2] = bl, out[3] = br;
    }
}

HRESULT DrawSpriteD3D8(IDirect3DBaseTexture8* texture, float x, float y, const Rect* source,
                       const TexCoordRect& uv, const CornerColors* colors, float width, float height)
{
    // A size of 0 means the source rectangle's own size, separately for width and height. The
    // source serves only for this; what is sampled comes from uv, so it may be null when both
    // sizes are given.
    if (width == 0.0f || height == 0.0f) {
        if (!source)
            return E_FAIL;
        if (width == 0.0f)
            width = float(source->right - source->left);
        if (height == 0.0f)
            height = float(source->bottom - source->top);
    }
    const SpriteQuad quad = RectQuad(x, y, width, height);
    // While a batch is open the sprite is only queued: blend and depth states that apply are those
    // set when the batch is drawn, and no outline is made.
    if (SpriteBatchOpen())
        return AddQuadToBatch(texture, quad, uv, colors, false);
    if (!g_pD3DDevice || s_batchKind == BatchKind::Lines)
        return E_FAIL;

    // Bound before the outline, which draws with whatever texture and stream are current.
    SetTextureD3D8(texture);
    SetStreamSource(sizeof(SpriteVertex), DynamicBuffer());
    // The outline goes first so that the sprite itself is drawn over its middle and only the
    // shifted edges remain visible.
    if (g_OutlineFlag && !g_RenderStateCache.blendEnabled) {
        if (FAILED(DrawOutline(quad, uv, colors)))
            return E_FAIL;
    }
    // A second lock, since the outline has released its own. startVertex is read only after this
    // lock, when the sprite is drawn.
    SpriteVertex* v = LockForImmediate(4);
    if (!v)
        return E_FAIL;
    WriteSpriteQuadVertices(v, quad, uv, colors, false);
    UnlockVB();
    const HRESULT hr = g_pD3DDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, g_DynamicVB.startVertex, 2);
    if (FAILED(hr)) {
        LogFailure("Can't draw primitive in DrawSpriteD3D8. The error was:", hr);
        return hr;
    }
    // Moves past the four vertices only after a successful draw.
    g_DynamicVB.startVertex += 4;
    return S_OK;
}

HRESULT DrawSpriteQuadD3D8(IDirect3DBaseTexture8* texture, const SpriteQuad* quad, const void*,
                           const TexCoordRect& uv, const CornerColors* colors, bool alternate)
{
    // The unnamed pointer parameter is ignored. Unlike DrawSpriteD3D8 this takes the corners as
    // given and never draws an outline.
    if (!quad)
        return E_FAIL;
    if (SpriteBatchOpen())
        return AddQuadToBatch(texture, *quad, uv, colors, alternate);
    if (!g_pD3DDevice || s_batchKind == BatchKind::Lines)
        return E_FAIL;
    SpriteVertex* v = LockForImmediate(4);
    if (!v)
        return E_FAIL;
    WriteSpriteQuadVertices(v, *quad, uv, colors, alternate);
    UnlockVB();
    SetTextureD3D8(texture);
    SetStreamSource(sizeof(SpriteVertex), DynamicBuffer());
    const HRESULT hr = g_pD3DDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, g_DynamicVB.startVertex, 2);
    if (FAILED(hr)) {
        LogFailure("Can't draw primitive in DrawSpriteD3D8(2). The error was:", hr);
        return hr;
    }
    g_DynamicVB.startVertex += 4;
    return S_OK;
}

namespace {

// Writes and draws one two-texture quad; st holds each corner's stage-1
// coordinates in the order top-left, top-right, bottom-left, bottom-right.
HRESULT DrawMultitex(const CornerColors* colors, IDirect3DBaseTexture8* texture0, const SpriteQuad& quad,
                     const TexCoordRect& uv0, const float st[4][2], bool alternate)
{
    // Uses its own small buffer and not the dynamic one, so it needs no check for open batches.
    // The quad goes out at once, ahead of any sprites still waiting in a batch.
    if (!g_pD3DDevice)
        return E_FAIL;
    MultitexVertex* v = LockMultitexQuadBuffer();
    if (!v)
        return E_FAIL;
    Corner k[4];
    PlaceCorners(quad, k);
    const DWORD d = DefaultColor();
    // Stage-0 coordinates spread over the corners in the same order as k and st: top-left,
    // top-right, bottom-left, bottom-right.
    const float u[4] = {uv0.u1, uv0.u2, uv0.u1, uv0.u2};
    const float w[4] = {uv0.v1, uv0.v1, uv0.v2, uv0.v2};
    MultitexVertex corner[4];
    for (int i = 0; i < 4; ++i)
        corner[i] = MultitexVertex{k[i].x, k[i].y, g_GlobalDepth, colors ? colors->c[i] : d, u[i], w[i],
                                   st[i][0],  st[i][1]};
    static const int kNormal[4] = {0, 1, 2, 3};
    // The same alternate order as in WriteSpriteQuadVertices: top-right, bottom-right, top-left,
    // bottom-left. The two must stay alike for both kinds of quad to split along the same
    // diagonal.
    static const int kAlternate[4] = {1, 3, 0, 2};
    const int* order = alternate ? kAlternate : kNormal;
    for (int i = 0; i < 4; ++i)
        v[i] = corner[order[i]];
    UnlockMultitexQuadBuffer();
    // Only stage 0 is bound here; the texture and states of stage 1 are the caller's to set.
    SetTextureD3D8(texture0);
    SetMultitexQuadStream();
    // Starts at vertex 0, since each quad is written to the start of the buffer; no position has
    // to be advanced.
    const HRESULT hr = g_pD3DDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    if (FAILED(hr))
        LogFailure("Can't draw primitive in DrawSpriteD3D8(3). The error was:", hr);
    return hr;
}

// Solves p = o + s * e1 + t * e2; false for parallel edges.
bool SolveInQuad(float px, float py, float ox, float oy, float e1x, float e1y, float e2x, float e2y, float& s,
                 float& t)
{
    // Cramer's rule with the cross product of the edges as determinant. For edges (10, 0) and (0,
    // 20) and a point (5, 5) from the origin, det is 200, s = 100 / 200 = 0.5 and t = 50 / 200 =
    // 0.25. On false, s and t are not written.
    const float det = e1x * e2y - e1y * e2x;
    if (det == 0.0f)
        return false;
    const float dx = px - ox, dy = py - oy;
    s = (dx * e2y - dy * e2x) / det;
    t = (e1x * dy - e1y * dx) / det;
    return true;
}

} // namespace

HRESULT DrawMultitexQuadD3D8(const CornerColors* colors, IDirect3DBaseTexture8* texture0, const SpriteQuad* quad,
                             const TexCoordRect& uv0, const TexCoordRect& uv1)
{
    if (!quad)
        return E_FAIL;
    // Spreads the second rectangle over the corners in the order DrawMultitex expects.
    const float st[4][2] = {{uv1.u1, uv1.v1}, {uv1.u2, uv1.v1}, {uv1.u1, uv1.v2}, {uv1.u2, uv1.v2}};
    return DrawMultitex(colors, texture0, *quad, uv0, st, false);
}

HRESULT DrawMultitexSpriteD3D8(const SpriteQuad& q2, IDirect3DBaseTexture8* texture0, const SpriteQuad* quad,
                               const TexCoordRect& uv0, const CornerColors* colors, bool alternate)
{
    if (!quad)
        return E_FAIL;
    const float px[4] = {quad->x1, quad->x2, quad->x3, quad->x4};
    const float py[4] = {quad->y1, quad->y2, quad->y3, quad->y4};
    // Fallback coordinates: a corner that can't be solved against q2 keeps its place in the unit
    // square, as if the second texture were stretched over this quad.
    const float own[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    float st[4][2];
    for (int i = 0; i < 4; ++i) {
        st[i][0] = own[i][0];
        st[i][1] = own[i][1];
        float s, t;
        // First tries the near triangle of q2, with corner 1 as origin and the edges to corners 2
        // and 3. The result is the corner's position inside q2, used as its stage-1 coordinates.
        if (!SolveInQuad(px[i], py[i], q2.x1, q2.y1, q2.x2 - q2.x1, q2.y2 - q2.y1, q2.x3 - q2.x1, q2.y3 - q2.y1, s,
                         t))
            continue;
        // At or below 1 the point lies on corner 1's side of the diagonal. Negative values pass
        // too, so points outside q2 get coordinates outside 0 to 1.
        if (s + t <= 1.0f) {
            st[i][0] = s, st[i][1] = t;
            continue;
        }
        // The far triangle of the second quad, measured from its mirrored origin.
        const float ox = q2.x2 + q2.x3 - q2.x4, oy = q2.y2 + q2.y3 - q2.y4;
        // The edges are those that meet in corner 4. With q2 at (0,0), (10,0), (0,10), (20,20) the
        // origin is (-10,-10) and the edges are (20,10) and (10,20); the point (20,20) then gives
        // s = t = 1. If the sum is below 1 here, the fallback stays.
        if (SolveInQuad(px[i], py[i], ox, oy, q2.x4 - q2.x3, q2.y4 - q2.y3, q2.x4 - q2.x2, q2.y4 - q2.y2, s, t) &&
            s + t >= 1.0f)
            st[i][0] = s, st[i][1] = t;
    }
    return DrawMultitex(colors, texture0, *quad, uv0, st, alternate);
}

// ---------------------------------------------------------------------------
// Sprite batches

bool IsSpriteBatchOpen() { return s_batchKind != BatchKind::None && g_DynamicVB.lockPointer; }

HRESULT BeginDrawSpritesD3D8()
{
    DynamicVertexBufferState& vb = g_DynamicVB;
    if (SpriteBatchOpen())
        return S_OK; // already collecting
    if (s_batchKind == BatchKind::Lines && vb.lockPointer)
        return E_FAIL;
    // Cleared before the lock, so that a failed lock leaves the batch closed and not half open.
    s_batchKind = BatchKind::None;
    vb.lockPointer = nullptr;
    // More vertices than the index buffer describes could be written but not drawn, hence the cap.
    const uint32_t count = std::min(GetBatchVertexCount(), kMaxBatchVertices);
    SpriteVertex* p = LockVB(count);
    vb.triangles = 0;
    vb.verticesWritten = 0;
    if (!p)
        return E_FAIL;
    vb.lockPointer = p;
    s_batchKind = BatchKind::Sprites;
    return S_OK;
}

HRESULT BeginDrawSpritesWithTexture(IDirect3DBaseTexture8* texture)
{
    // Lasts only until the first quad arrives, which brings its own texture.
    s_batchTexture = texture;
    return BeginDrawSpritesD3D8();
}

HRESULT EndDrawSpritesD3D8()
{
    DynamicVertexBufferState& vb = g_DynamicVB;
    // Ending a batch that isn't open succeeds and does nothing, so callers needn't test first. An
    // open line batch is left alone.
    if (!SpriteBatchOpen())
        return S_OK;
    // The buffer must be unlocked before the device may draw from it.
    UnlockVB();
    vb.lockPointer = nullptr;
    s_batchKind = BatchKind::None;
    // Copied out because the counters are cleared before the early returns below.
    const uint32_t triangles = vb.triangles, written = vb.verticesWritten;
    // The counters belong to this batch whatever the draw gives.
    vb.triangles = 0;
    vb.verticesWritten = 0;
    if (triangles == 0)
        return S_OK;
    if (!g_pD3DDevice)
        return E_FAIL;
    SetTextureD3D8(s_batchTexture);
    SetStreamSource(sizeof(SpriteVertex), DynamicBuffer());
    // Two triangles per quad make 2 * triangles the vertex count. At 8 vertices in, the batch
    // starts with the third quad, whose first index is 8 / 4 * 6 = 12. The arithmetic relies on
    // startVertex being a multiple of 4.
    const HRESULT hr = g_pD3DDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, vb.startVertex, 2 * triangles,
                                                          vb.startVertex / 4 * 6, triangles);
    if (FAILED(hr)) {
        LogFailure("EndDrawSpritesD3D8: Can't draw primitive in DrawSpriteD3D8(2). The error was:", hr);
        return hr;
    }
    vb.startVertex += written;
    return S_OK;
}

// ---------------------------------------------------------------------------
// Lines

HRESULT BeginDrawLinesD3D8()
{
    DynamicVertexBufferState& vb = g_DynamicVB;
    if (s_batchKind == BatchKind::Lines && vb.lockPointer)
        return S_OK;
    if (SpriteBatchOpen())
        return E_FAIL;
    // Each line takes two vertices. The size is adjusted while no batch holds the buffer, before
    // the lock below.
    AdjustVertexBufferSize(2 * g_LineLimit);
    s_batchKind = BatchKind::None;
    vb.lockPointer = nullptr;
    s_lines = 0;
    vb.verticesWritten = 0;
    // Not capped like a sprite batch, because lines are drawn without the index buffer.
    SpriteVertex* p = LockVB(GetBatchVertexCount());
    if (!p)
        return E_FAIL;
    vb.lockPointer = p;
    s_batchKind = BatchKind::Lines;
    return S_OK;
}

HRESULT DrawLineD3D8(float x1, float y1, float x2, float y2, DWORD color)
{
    DynamicVertexBufferState& vb = g_DynamicVB;
    // Without a line batch the line is drawn at once; an open sprite batch holds the buffer, so
    // the call is refused.
    if (!(s_batchKind == BatchKind::Lines && vb.lockPointer)) {
        if (SpriteBatchOpen())
            return E_FAIL;
        return DrawSingleLineD3D8(x1, y1, x2, y2, color);
    }
    // A full batch is drawn and a new one opened before the line is written, so the caller sees no
    // limit on the number of lines.
    if (vb.lockedCount < vb.verticesWritten + 2) {
        EndDrawLinesD3D8();
        if (FAILED(BeginDrawLinesD3D8()) || vb.lockedCount < 2) {
            // Closes a new batch too small for even one line, so the buffer isn't left locked;
            // after a failed begin it does nothing.
            EndDrawLinesD3D8();
            return E_FAIL;
        }
    }
    SpriteVertex* v = vb.lockPointer + vb.verticesWritten;
    v[0] = SpriteVertex{x1, y1, g_GlobalDepth, color, 0.0f, 0.0f};
    v[1] = SpriteVertex{x2, y2, g_GlobalDepth, color, 0.0f, 0.0f};
    vb.verticesWritten += 2;
    ++s_lines;
    return S_OK;
}

HRESULT EndDrawLinesD3D8()
{
    DynamicVertexBufferState& vb = g_DynamicVB;
    if (!(s_batchKind == BatchKind::Lines && vb.lockPointer))
        return S_OK;
    UnlockVB();
    vb.lockPointer = nullptr;
    s_batchKind = BatchKind::None;
    // Copied and cleared first, so the batch is finished whatever the draw gives. An empty batch
    // leaves the device states untouched.
    const uint32_t lines = s_lines, written = vb.verticesWritten;
    s_lines = 0;
    vb.verticesWritten = 0;
    if (lines == 0)
        return S_OK;
    if (!g_pD3DDevice)
        return E_FAIL;
    // Batched lines are drawn with blending off, and it stays off afterwards. DrawSingleLineD3D8
    // keeps the current blend state instead, so the same translucent colour can look different in
    // the two.
    SetBackBufferABState(0);
    SetTextureD3D8(nullptr);
    SetStreamSource(sizeof(SpriteVertex), DynamicBuffer());
    const HRESULT hr = g_pD3DDevice->DrawPrimitive(D3DPT_LINELIST, vb.startVertex, lines);
    if (FAILED(hr)) {
        LogFailure("can't draw line:", hr);
        return hr;
    }
    vb.startVertex += written;
    return S_OK;
}

HRESULT DrawSingleLineD3D8(float x1, float y1, float x2, float y2, DWORD color)
{
    // The single line shares the batch buffer: refused while a batch holds it.
    if (IsSpriteBatchOpen() || !g_pD3DDevice)
        return E_FAIL;
    SpriteVertex* v = LockForImmediate(2);
    if (!v)
        return E_FAIL;
    v[0] = SpriteVertex{x1, y1, g_GlobalDepth, color, 0.0f, 0.0f};
    v[1] = SpriteVertex{x2, y2, g_GlobalDepth, color, 0.0f, 0.0f};
    UnlockVB();
    // Lines have no texture; their coordinates are 0 and the colour comes from the vertices.
    SetTextureD3D8(nullptr);
    SetStreamSource(sizeof(SpriteVertex), DynamicBuffer());
    const HRESULT hr = g_pD3DDevice->DrawPrimitive(D3DPT_LINESTRIP, g_DynamicVB.startVertex, 1);
    if (FAILED(hr))
        Report("can't draw line");
    else
        g_DynamicVB.startVertex += 2;
    return S_OK;
}

// ---------------------------------------------------------------------------
// Screen tint

void DrawScreenTint()
{
    if (!g_pD3DDevice)
        return;
    // Weighs the tint by the alpha already in the back buffer and the old picture by its inverse,
    // so the tint is strongest where stored alpha is high. The next call leaves that alpha
    // unwritten. None of the states set here is put back.
    SetBackBufferABState(0x87);
    SetBackBufferWriteAndBlendOpState(0x17);
    SetTextureColorOp(D3DTOP_MODULATE);
    SetTextureAlphaOp(D3DTOP_MODULATE);
    // The tint covers the picture whatever depth is stored, and leaves the stored depth unchanged.
    SetZBufferWriteState(FALSE);
    SetZBufferCmpFunc(D3DCMP_ALWAYS);
    Rect screen{0, 0, int32_t(g_ScreenWidth), int32_t(g_ScreenHeight)};
    // Viewport and view rectangle are both the full screen, so the scale is 1 and sprite
    // coordinates equal screen pixels. The viewport comes first because SetViewRect divides its
    // size.
    SetViewport(&screen, true);
    SetViewRect(screen);
    const D3DMATRIX identity = Identity();
    g_pD3DDevice->SetTransform(D3DTS_VIEW, &identity);
    CornerColors tint{{g_TintColors[0], g_TintColors[1], g_TintColors[2], g_TintColors[3]}};
    // Both sizes are given, so the null source is allowed. If a sprite batch is open, the quad is
    // only queued and is drawn when the batch is.
    DrawSpriteD3D8(nullptr, 0.0f, 0.0f, nullptr, TexCoordRect{0.0f, 0.0f, 1.0f, 1.0f}, &tint,
                   float(g_ScreenWidth), float(g_ScreenHeight));
}

// ---------------------------------------------------------------------------
// Viewport and projection

HRESULT SetViewport(Rect* r, bool updateProjection)
{
    const int32_t sw = int32_t(g_ScreenWidth), sh = int32_t(g_ScreenHeight);
    // Rejects missing, empty or fully off-screen rectangles before anything is changed. Past this
    // point the caller's rectangle is clipped in place, even if a later step fails.
    if (!r || r->left >= r->right || r->top >= r->bottom || r->left >= sw || r->right < 0 || r->top >= sh ||
        r->bottom < 0)
        return E_FAIL;
    r->left = std::max(r->left, 0);
    r->top = std::max(r->top, 0);
    r->right = std::min(r->right, sw);
    r->bottom = std::min(r->bottom, sh);
    // Catches what the first test lets through: -5 to 0 has a right edge that isn't negative, but
    // is empty once clipped.
    if (r->left >= r->right || r->top >= r->bottom)
        return E_FAIL;
    // Starts from the current viewport to keep its depth range.
    D3DVIEWPORT8 vp = g_Viewport;
    vp.X = DWORD(r->left);
    vp.Y = DWORD(r->top);
    vp.Width = DWORD(r->right - r->left);
    vp.Height = DWORD(r->bottom - r->top);
    // An unchanged viewport makes no device call and leaves the projection alone, even with
    // updateProjection set.
    if (vp.X == g_Viewport.X && vp.Y == g_Viewport.Y && vp.Width == g_Viewport.Width &&
        vp.Height == g_Viewport.Height)
        return S_OK;
    if (!g_pD3DDevice)
        return E_FAIL;
    const HRESULT hr = g_pD3DDevice->SetViewport(&vp);
    if (FAILED(hr)) {
        Report("* ERROR setting viewport in SetViewport. The viewport coordinates:");
        LogViewport(vp);
        Report("* The error code was:");
        ReportCode(hr);
        return hr;
    }
    // Stored only once the device has accepted it, and before the projection is built, which reads
    // it.
    g_Viewport = vp;
    return updateProjection ? SetProjectionMatrixToMatchViewport() : S_OK;
}

void SetViewRect(const Rect& r)
{
    // The differences are taken in 64 bits, since the edges can be far enough apart to overflow
    // 32. An empty rectangle is ignored; a reversed one gives a negative scale, which mirrors the
    // picture.
    const int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
    if (w == 0 || h == 0)
        return;
    g_ViewRect = r;
    // A viewport 640 wide showing 320 units gives a scale of 2. Call this again after the
    // viewport's size changes, because SetViewport doesn't recompute the scale.
    const float sx = float(g_Viewport.Width) / float(w);
    const float sy = float(g_Viewport.Height) / float(h);
    // Only the scale enters the projection. Moving the rectangle without resizing it just updates
    // g_ViewRect.
    const bool changed = sx != g_ViewScaleX || sy != g_ViewScaleY;
    g_ViewScaleX = sx;
    g_ViewScaleY = sy;
    if (changed)
        SetProjectionMatrixToMatchViewport();
}

HRESULT SetProjectionMatrixToMatchViewport()
{
    const D3DVIEWPORT8& vp = g_Viewport;
    if (vp.Width == 0 || vp.Height == 0) {
        Report("Invalid viewport size in SetProjectionMatrixToMatchViewport().");
        return E_FAIL;
    }
    if (!g_pD3DDevice)
        return E_FAIL;
    // scale(view scale) x translate(-X - W/2, -Y - H/2) x scale(2/W, -2/H),
    // for row vectors.
    const float w = float(vp.Width), h = float(vp.Height);
    // Maps the viewport to -1..1, with y flipped since screen y grows downward. With X = 0, W =
    // 640 and scale 1, x = 0 gives -320 * 2 / 640 = -1 and x = 640 gives 1.
    const float ax = 2.0f / w, ay = -2.0f / h;
    D3DMATRIX m{};
    m.m[0][0] = g_ViewScaleX * ax;
    m.m[1][1] = g_ViewScaleY * ay;
    m.m[2][2] = 1.0f;
    // The translation isn't multiplied by the view scale, because scaling comes first in the
    // product.
    m.m[3][0] = (-float(vp.X) - w * 0.5f) * ax;
    m.m[3][1] = (-float(vp.Y) - h * 0.5f) * ay;
    m.m[3][3] = 1.0f;
    const HRESULT hr = g_pD3DDevice->SetTransform(D3DTS_PROJECTION, &m);
    if (FAILED(hr)) {
        Report("ERROR setting projection transformation in SetViewport. The viewport coordinates:");
        LogViewport(vp);
        Report("* The error code was:");
        ReportCode(hr);
    }
    return hr;
}

HRESULT UpdateViewportFromRenderTarget()
{
    if (!g_pD3DDevice)
        return E_FAIL;
    IDirect3DSurface8* rt = nullptr;
    // GetRenderTarget hands out a reference, which is released below. If the description can't be
    // read, the old screen size stays.
    if (SUCCEEDED(g_pD3DDevice->GetRenderTarget(&rt)) && rt) {
        D3DSURFACE_DESC desc{};
        if (SUCCEEDED(rt->GetDesc(&desc))) {
            g_ScreenWidth = desc.Width;
            g_ScreenHeight = desc.Height;
        }
        rt->Release();
    }
    D3DDEVICE_CREATION_PARAMETERS cp{};
    const bool pure = SUCCEEDED(g_pD3DDevice->GetCreationParameters(&cp)) && (cp.BehaviorFlags & D3DCREATE_PUREDEVICE);
    if (!pure) {
        D3DVIEWPORT8 vp{};
        if (SUCCEEDED(g_pD3DDevice->GetViewport(&vp))) {
            // Taken from the device as it is, including the depth range, so that later comparisons
            // in SetViewport match what is really set.
            g_Viewport = vp;
            return SetProjectionMatrixToMatchViewport();
        }
        Report("Can't get viewport in restore device objects.");
    }
    // A pure device does not answer queries: the device viewport after a
    // change of render target is the whole target.
    g_Viewport = D3DVIEWPORT8{0, 0, g_ScreenWidth, g_ScreenHeight, 0.0f, 1.0f};
    return SetProjectionMatrixToMatchViewport();
}

// The framework reaches UpdateViewportFromRenderTarget only through this pointer, so this has to
// run before a change of render target is to be followed.
void InstallSpriteDrawHooks() { g_D3DFrameworkHooks.updateViewportFromRenderTarget = &UpdateViewportFromRenderTarget; }

void ResetSpriteDrawStateForTesting()
{
    // Resets only this module's variables. The device, the render-state cache and g_DynamicVB are
    // untouched, and an open batch is forgotten without being unlocked or drawn.
    g_GlobalDepth = 0.99f;
    for (DWORD& c : g_TintColors)
        c = 0x01000000u;
    g_OutlineFlag = false;
    g_Viewport = D3DVIEWPORT8{0, 0, 0, 0, 0.0f, 1.0f};
    g_ViewRect = Rect{0, 0, 0, 0};
    g_ViewScaleX = g_ViewScaleY = 1.0f;
    s_batchKind = BatchKind::None;
    s_batchTexture = nullptr;
    s_lines = 0;
}
