// Sprite drawing, batching, lines, tint and viewport: vertex-level checks on
// the recording device and pixel checks on the software rasteriser.
#include <gtest/gtest.h>

#include "render/device/SpriteDraw.h"
#include "tests/render/RenderFixture.h"

using testing_render::RecordedDraw;
using testing_render::RenderFixture;

namespace {

// Checks sprite, line, viewport and tint drawing twice over: as vertices and draw calls captured
// in rec->draws, and as pixels read back from the rasteriser. Sprite corners are pushed half a
// pixel outward, and the coverage tests show that a rectangle then fills exactly its own pixels.
// Between a Begin and an End call, sprites or lines collect into shared draws, which for sprites
// go out early on a texture change or a full batch. Outside a batch, a sprite is drawn at once.
// The view scale, viewport, blending and alpha globals steer the output, so tests set them before
// drawing.
const TexCoordRect kFullUV{0.0f, 0.0f, 1.0f, 1.0f};

// ---------------------------------------------------------------------------
// Rect

TEST(RectTest, EmptyRectangleTakesWhateverIsIncluded)
{
    // An empty rectangle has its right and bottom edges one before its left and top. Including
    // something yields exactly that thing, with no trace of the empty bounds.
    Rect r = Rect::Empty();
    EXPECT_FALSE(r.IsValid());
    EXPECT_EQ(r.Width(), -1);
    EXPECT_EQ(r.Height(), -1);
    r.Include(Rect{3, 4, 10, 12});
    EXPECT_EQ(r, (Rect{3, 4, 10, 12}));
    // The result is the union, edge by edge: left and top take the smaller value (-2, 4), right
    // and bottom the larger (10, 20).
    r.Include(Rect{-2, 6, 5, 20});
    EXPECT_EQ(r, (Rect{-2, 4, 10, 20}));

    Rect p = Rect::Empty();
    p.AddPoint(5, 7);
    // A point covers one whole pixel. As right and bottom are exclusive, (5, 7) becomes 5..6 by
    // 7..8.
    EXPECT_EQ(p, (Rect{5, 7, 6, 8}));
    p.AddPoint(2, 9);
    EXPECT_EQ(p, (Rect{2, 7, 6, 10}));
}

TEST(RectTest, TestsAndOffsets)
{
    const Rect r{0, 0, 10, 10};
    EXPECT_TRUE(r.Contains(0, 0));
    EXPECT_FALSE(r.Contains(10, 5)); // right is exclusive
    EXPECT_TRUE(r.Intersects(Rect{9, 9, 20, 20}));
    EXPECT_FALSE(r.Intersects(Rect{10, 0, 20, 10})); // touching edges do not overlap
    // The receiver is the inner rectangle and the argument the outer one.
    EXPECT_TRUE((Rect{2, 2, 5, 5}).IsInside(r));
    Rect o = r;
    o.Offset(5, -3);
    EXPECT_EQ(o, (Rect{5, -3, 15, 7}));
}

TEST(RectTest, AlignTo)
{
    // hp and vp choose a position on the reference, he and ve the one on the moved rectangle that
    // is put there: 1 is left or top, 2 the centre, 3 right or bottom, and 0 leaves that axis
    // alone. Centring the 20-wide rectangle in 100 gives a left edge of (100 - 20) / 2 = 40.
    struct Case {
        int hp, vp, he, ve;
        Rect expected;
    };
    const Rect ref{0, 0, 100, 50};
    const Case cases[] = {
        {2, 0, 2, 0, {40, 7, 60, 17}},    // centred horizontally, vertical position kept
        {3, 3, 3, 3, {80, 40, 100, 50}},  // bottom-right corner on bottom-right corner
        {1, 3, 3, 1, {-20, 50, 0, 60}},   // own right edge at the left, own top at the bottom
        {0, 2, 0, 2, {5, 20, 25, 30}},    // only vertical centring
    };
    for (const Case& c : cases) {
        // Built anew for each case, because AlignTo moves the rectangle in place.
        Rect r{5, 7, 25, 17};
        r.AlignTo(ref, c.hp, c.vp, c.he, c.ve);
        EXPECT_EQ(r, c.expected) << c.hp << c.vp << c.he << c.ve;
    }
}

// ---------------------------------------------------------------------------
// Quads

class SpriteDrawTest : public RenderFixture {};

void ExpectCorner(const SpriteVertex& v, float x, float y)
{
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
}

TEST_F(SpriteDrawTest, SpriteCornersLieHalfAPixelOutside)
{
    // Four different colours make the corner order visible: top-left, top-right, bottom-left,
    // bottom-right.
    const CornerColors colors{{0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u}};
    ASSERT_EQ(DrawSpriteD3D8(nullptr, 10.0f, 20.0f, nullptr, TexCoordRect{0.1f, 0.2f, 0.3f, 0.4f}, &colors, 4.0f,
                             2.0f),
              S_OK);
    ASSERT_EQ(rec->draws.size(), 1u);
    const RecordedDraw& d = rec->draws[0];
    EXPECT_FALSE(d.indexed);
    EXPECT_EQ(d.type, D3DPT_TRIANGLESTRIP);
    EXPECT_EQ(d.primitives, 2u);
    ASSERT_EQ(d.VertexCount(), 4u);
    const auto tl = d.Vertex<SpriteVertex>(0), tr = d.Vertex<SpriteVertex>(1), bl = d.Vertex<SpriteVertex>(2),
               br = d.Vertex<SpriteVertex>(3);
    // Half a pixel comes off each edge of the rectangle: x runs from 10 - 0.5 = 9.5 to 10 + 4 -
    // 0.5 = 13.5, and y from 19.5 to 21.5.
    ExpectCorner(tl, 9.5f, 19.5f);
    ExpectCorner(tr, 13.5f, 19.5f);
    ExpectCorner(bl, 9.5f, 21.5f);
    ExpectCorner(br, 13.5f, 21.5f);
    EXPECT_EQ(tl.color, 0xFF000001u);
    EXPECT_EQ(br.color, 0xFF000004u);
    EXPECT_FLOAT_EQ(tl.u, 0.1f);
    EXPECT_FLOAT_EQ(tl.v, 0.2f);
    EXPECT_FLOAT_EQ(br.u, 0.3f);
    EXPECT_FLOAT_EQ(br.v, 0.4f);
    EXPECT_FLOAT_EQ(tl.z, 0.99f);
}

TEST_F(SpriteDrawTest, SizeComesFromSourceRectAndDefaultColourFromGlobalAlpha)
{
    g_GlobalAlpha = 0x40;
    const Rect source{0, 0, 4, 2};
    ASSERT_EQ(DrawSpriteD3D8(nullptr, 10.0f, 20.0f, &source, kFullUV, nullptr), S_OK);
    ASSERT_EQ(rec->draws.size(), 1u);
    const auto br = rec->draws[0].Vertex<SpriteVertex>(3);
    ExpectCorner(br, 13.5f, 21.5f);
    // Without corner colours the sprite is white, with g_GlobalAlpha as the alpha byte.
    EXPECT_EQ(br.color, 0x40FFFFFFu);
    // Neither a size nor a source: nothing to draw.
    EXPECT_EQ(DrawSpriteD3D8(nullptr, 0.0f, 0.0f, nullptr, kFullUV, nullptr), E_FAIL);
}

TEST_F(SpriteDrawTest, AlternateDiagonalKeepsCornersAndReordersThem)
{
    SpriteQuad q;
    // The points are given in the order top-left, top-right, bottom-left, bottom-right. They name
    // the outermost pixels, so 0 to 9 describes a quad ten pixels wide.
    q.Set(0, 0, 9, 0, 0, 9, 9, 9);
    const CornerColors colors{{1, 2, 3, 4}};
    ASSERT_EQ(DrawSpriteQuadD3D8(nullptr, &q, nullptr, kFullUV, &colors, false), S_OK);
    ASSERT_EQ(DrawSpriteQuadD3D8(nullptr, &q, nullptr, kFullUV, &colors, true), S_OK);
    ASSERT_EQ(rec->draws.size(), 2u);
    const RecordedDraw& n = rec->draws[0];
    const RecordedDraw& a = rec->draws[1];
    // Alternate order: top-right, bottom-right, top-left, bottom-left.
    const int map[4] = {1, 3, 0, 2};
    for (int i = 0; i < 4; ++i) {
        const auto av = a.Vertex<SpriteVertex>(i), nv = n.Vertex<SpriteVertex>(map[i]);
        // Comparing whole vertices shows that position, colour and texture coordinates move
        // together when the order changes.
        EXPECT_EQ(std::memcmp(&av, &nv, sizeof av), 0) << i;
    }
}

TEST_F(SpriteDrawTest, MirroredQuadPushesCornersTheOtherWay)
{
    SpriteQuad q; // mirrored left-right and upside down
    // The push follows where a corner lies, not its index: corner 0 is at the lower right here, so
    // it moves by +0.5 on both axes instead of -0.5.
    q.Set(9, 9, 0, 9, 9, 0, 0, 0);
    ASSERT_EQ(DrawSpriteQuadD3D8(nullptr, &q, nullptr, kFullUV, nullptr, false), S_OK);
    const RecordedDraw& d = rec->draws[0];
    ExpectCorner(d.Vertex<SpriteVertex>(0), 9.5f, 9.5f);
    ExpectCorner(d.Vertex<SpriteVertex>(1), -0.5f, 9.5f);
    ExpectCorner(d.Vertex<SpriteVertex>(2), 9.5f, -0.5f);
    ExpectCorner(d.Vertex<SpriteVertex>(3), -0.5f, -0.5f);
}

TEST_F(SpriteDrawTest, BatchBreaksOnTextureChange)
{
    IDirect3DTexture8* a = SolidTexture(4, 4, 0xFFFF0000u);
    IDirect3DTexture8* b = SolidTexture(4, 4, 0xFF00FF00u);
    ASSERT_EQ(BeginDrawSpritesD3D8(), S_OK);
    EXPECT_TRUE(IsSpriteBatchOpen());
    // The pattern forms runs of 3, 1 and 2. Returning to the first texture opens a new run, since
    // sprites are never reordered to join an earlier one.
    IDirect3DTexture8* pattern[] = {a, a, a, b, a, a};
    float x = 0;
    for (IDirect3DTexture8* t : pattern) {
        ASSERT_EQ(DrawSpriteD3D8(t, x, 0.0f, nullptr, kFullUV, nullptr, 4.0f, 4.0f), S_OK);
        x += 10;
    }
    // Each change of texture sent out the run before it. The last run still waits for
    // EndDrawSpritesD3D8.
    EXPECT_TRUE(rec->draws.size() == 2u);
    ASSERT_EQ(EndDrawSpritesD3D8(), S_OK);
    EXPECT_FALSE(IsSpriteBatchOpen());
    ASSERT_EQ(rec->draws.size(), 3u);
    const UINT quads[] = {3, 1, 2};
    IDirect3DTexture8* textures[] = {a, b, a};
    for (int i = 0; i < 3; ++i) {
        const RecordedDraw& d = rec->draws[i];
        EXPECT_TRUE(d.indexed);
        EXPECT_EQ(d.type, D3DPT_TRIANGLELIST);
        // A quad is two triangles on four vertices, so the run of 3 gives 6 primitives and 12
        // vertices.
        EXPECT_EQ(d.primitives, 2 * quads[i]);
        EXPECT_EQ(d.numVertices, 4 * quads[i]);
        EXPECT_EQ(d.minIndex, 0u);
        EXPECT_EQ(d.startIndex, 0u);
        EXPECT_EQ(d.texture, textures[i]);
    }
    // The fourth sprite (texture B) sits at x = 30.
    ExpectCorner(rec->draws[1].Vertex<SpriteVertex>(0), 29.5f, -0.5f);
    a->Release();
    b->Release();
}

TEST_F(SpriteDrawTest, FullBatchIsFlushed)
{
    g_D3DSettings.VertexBufferFlushNumVertices = 100; // 25 quads per batch
    ASSERT_EQ(BeginDrawSpritesD3D8(), S_OK);
    // Flushing happens when a sprite no longer fits, not when the batch becomes full. The first 25
    // go out as 50 triangles, and the 5 left over give 10 at the end.
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(DrawSpriteD3D8(nullptr, float(i), 0.0f, nullptr, kFullUV, nullptr, 1.0f, 1.0f), S_OK);
    ASSERT_EQ(rec->draws.size(), 1u); // flushed when the 26th arrived
    EXPECT_EQ(rec->draws[0].primitives, 50u);
    ASSERT_EQ(EndDrawSpritesD3D8(), S_OK);
    ASSERT_EQ(rec->draws.size(), 2u);
    EXPECT_EQ(rec->draws[1].primitives, 10u);
    // Each batch locks the buffer once, with discard, for 100 vertices.
    EXPECT_EQ(EndDrawSpritesD3D8(), S_OK); // closing a closed batch does nothing
    EXPECT_EQ(rec->draws.size(), 2u);
}

TEST_F(SpriteDrawTest, EmptyBatchDrawsNothing)
{
    ASSERT_EQ(BeginDrawSpritesD3D8(), S_OK);
    ASSERT_EQ(EndDrawSpritesD3D8(), S_OK);
    EXPECT_TRUE(rec->draws.empty());
}

TEST_F(SpriteDrawTest, FailedBatchDrawReportsAndStartsClean)
{
    ASSERT_EQ(BeginDrawSpritesD3D8(), S_OK);
    DrawSpriteD3D8(nullptr, 0, 0, nullptr, kFullUV, nullptr, 2, 2);
    // Only the indexed draw is made to fail, so the batch opens and fills normally and the error
    // first shows at its end.
    rec->failWith = [](const std::string& n) { return n == "DrawIndexedPrimitive" ? E_OUTOFMEMORY : S_OK; };
    EXPECT_EQ(EndDrawSpritesD3D8(), E_OUTOFMEMORY);
    rec->failWith = nullptr;
    // The next batch holds only its own quads.
    ASSERT_EQ(BeginDrawSpritesD3D8(), S_OK);
    DrawSpriteD3D8(nullptr, 0, 0, nullptr, kFullUV, nullptr, 2, 2);
    ASSERT_EQ(EndDrawSpritesD3D8(), S_OK);
    // Two triangles, not four: the quad from the failed batch has been dropped, not carried over.
    EXPECT_EQ(rec->draws.back().primitives, 2u);
}

TEST_F(SpriteDrawTest, FailedLockGivesEFail)
{
    rec->failWith = [](const std::string& n) { return n == "DrawPrimitive" ? D3DERR_INVALIDCALL : S_OK; };
    // A failed draw passes the device's own code on unchanged, whereas a missing buffer, below, is
    // reported as plain E_FAIL.
    EXPECT_EQ(DrawSpriteD3D8(nullptr, 0, 0, nullptr, kFullUV, nullptr, 2, 2), D3DERR_INVALIDCALL);
    rec->failWith = nullptr;
    // Without a vertex buffer there is nothing to lock.
    ReleaseDynamicBuffers();
    EXPECT_EQ(DrawSpriteD3D8(nullptr, 0, 0, nullptr, kFullUV, nullptr, 2, 2), E_FAIL);
    EXPECT_EQ(BeginDrawSpritesD3D8(), E_FAIL);
}

TEST_F(SpriteDrawTest, LinesAreBatchedWithoutHalfPixelShift)
{
    ASSERT_EQ(BeginDrawLinesD3D8(), S_OK);
    ASSERT_EQ(DrawLineD3D8(1, 2, 30, 2, 0xFFFF0000u), S_OK);
    ASSERT_EQ(DrawLineD3D8(5, 5, 5, 40, 0xFF00FF00u), S_OK);
    ASSERT_EQ(DrawLineD3D8(0, 0, 9, 9, 0xFF0000FFu), S_OK);
    EXPECT_TRUE(rec->draws.empty());
    ASSERT_EQ(EndDrawLinesD3D8(), S_OK);
    ASSERT_EQ(rec->draws.size(), 1u);
    const RecordedDraw& d = rec->draws[0];
    EXPECT_EQ(d.type, D3DPT_LINELIST);
    EXPECT_EQ(d.primitives, 3u);
    EXPECT_EQ(d.texture, nullptr);
    // Vertices 2 and 3 are the two ends of the second line, kept at the exact coordinates given.
    const auto v2 = d.Vertex<SpriteVertex>(2), v3 = d.Vertex<SpriteVertex>(3);
    ExpectCorner(v2, 5, 5);
    ExpectCorner(v3, 5, 40);
    EXPECT_EQ(v3.color, 0xFF00FF00u);
    EXPECT_FALSE(g_RenderStateCache.blendEnabled);

    // A single line needs no Begin or End: it is drawn at once, as a strip of one segment.
    ASSERT_EQ(DrawSingleLineD3D8(0, 10, 20, 10, 0xFFFFFFFFu), S_OK);
    ASSERT_EQ(rec->draws.size(), 2u);
    EXPECT_EQ(rec->draws[1].type, D3DPT_LINESTRIP);
    EXPECT_EQ(rec->draws[1].primitives, 1u);
}

TEST_F(SpriteDrawTest, LineBatchDrawsPixels)
{
    ClearTarget(0xFF000000u);
    BeginDrawLinesD3D8();
    DrawLineD3D8(10, 20, 30, 20, 0xFFFFFFFFu);
    EndDrawLinesD3D8();
    UINT w = 0;
    const auto px = ReadBackBuffer(&w);
    // The columns checked are 10 and 29. The end point at x = 30 is left open, and row 21 must
    // stay black, so the line is one pixel thick.
    EXPECT_EQ(px[20 * w + 10] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(px[20 * w + 29] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(px[21 * w + 15] & 0xFFFFFF, 0u);
}

TEST_F(SpriteDrawTest, SingleLineIsRefusedInsideASpriteBatch)
{
    ASSERT_EQ(BeginDrawSpritesD3D8(), S_OK);
    DrawSpriteD3D8(nullptr, 0, 0, nullptr, kFullUV, nullptr, 2, 2);
    // The refusal must not disturb the open batch, which still ends with its one quad in a single
    // draw.
    EXPECT_EQ(DrawSingleLineD3D8(0, 0, 5, 5, 0xFFFFFFFFu), E_FAIL);
    ASSERT_EQ(EndDrawSpritesD3D8(), S_OK);
    EXPECT_EQ(rec->draws.size(), 1u);
    EXPECT_EQ(rec->draws[0].primitives, 2u);
}

TEST_F(SpriteDrawTest, OutlineIsDrawnAroundOpaqueSpritesWhileTheFlagIsSet)
{
    // This is a global, so the test clears it again at the end to keep outlines out of later
    // draws.
    g_OutlineFlag = true;
    SetBackBufferABState(0x65); // blended sprites get no outline
    ASSERT_EQ(DrawSpriteD3D8(nullptr, 10, 10, nullptr, kFullUV, nullptr, 4, 4), S_OK);
    ASSERT_EQ(rec->draws.size(), 1u);
    SetBackBufferABState(0);
    rec->Clear();
    ASSERT_EQ(DrawSpriteD3D8(nullptr, 10, 10, nullptr, kFullUV, nullptr, 4, 4), S_OK);
    ASSERT_EQ(rec->draws.size(), 2u);
    // The outline is drawn before the sprite, so the sprite lies on top. Its 8 triangles make four
    // quads, the first of them shifted from x = 9.5 to 8.5.
    const RecordedDraw& o = rec->draws[0];
    EXPECT_EQ(o.type, D3DPT_TRIANGLELIST);
    EXPECT_EQ(o.primitives, 8u);
    ExpectCorner(o.Vertex<SpriteVertex>(0), 8.5f, 9.5f); // moved one pixel left
    EXPECT_EQ(o.Vertex<SpriteVertex>(0).color, 0x80FFFFFFu);
    EXPECT_FALSE(g_RenderStateCache.blendEnabled); // blending restored
    g_OutlineFlag = false;
}

// ---------------------------------------------------------------------------
// Pixel coverage

int CountLit(const std::vector<DWORD>& px, UINT w, int x0, int y0, int x1, int y1, bool* outside)
{
    // Returns the number of lit pixels inside the half-open box and sets outside if any lie beyond
    // it. Callers need both: the right count alone would not notice extra pixels elsewhere.
    int n = 0;
    *outside = false;
    for (size_t i = 0; i < px.size(); ++i) {
        // Alpha is masked off, so a background cleared to 0xFF000000 counts as unlit.
        if ((px[i] & 0xFFFFFF) == 0)
            continue;
        const int x = int(i % w), y = int(i / w);
        if (x >= x0 && x < x1 && y >= y0 && y < y1)
            ++n;
        else
            *outside = true;
    }
    return n;
}

TEST_F(SpriteDrawTest, RectangleCoversExactlyItsPixels)
{
    struct Case {
        float x, y, w, h;
    };
    const Case cases[] = {{10, 20, 4, 2}, {0, 0, 1, 1}, {100, 50, 7, 1}, {33, 44, 1, 9}};
    for (const Case& c : cases) {
        ClearTarget(0xFF000000u);
        ASSERT_EQ(DrawSpriteD3D8(nullptr, c.x, c.y, nullptr, kFullUV, nullptr, c.w, c.h), S_OK);
        UINT w = 0;
        const auto px = ReadBackBuffer(&w);
        bool outside = false;
        // For the first case the box is 10..14 by 20..22, so 8 pixels must be lit and none
        // elsewhere. A shifted sprite would light pixels outside the box.
        EXPECT_EQ(CountLit(px, w, int(c.x), int(c.y), int(c.x + c.w), int(c.y + c.h), &outside), int(c.w * c.h))
            << c.x << "," << c.y << " " << c.w << "x" << c.h;
        EXPECT_FALSE(outside);
    }
}

TEST_F(SpriteDrawTest, TexturedSpriteMapsTexelsOneToOne)
{
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(rec->Inner()->CreateTexture(4, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), S_OK);
    D3DLOCKED_RECT lr{};
    t->LockRect(0, &lr, nullptr, 0);
    // Rows are reached through Pitch, which may be larger than the width in bytes. Every texel
    // gets its own colour, such as red 190 and blue 105 for (3, 1), so a shift by one texel or any
    // filtering would show.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<DWORD*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] =
                0xFF000000u | DWORD(x * 60 + 10) << 16 | DWORD(y * 100 + 5);
    t->UnlockRect(0);
    SetBackBufferABState(0);
    // Opaque white corners leave the texel colours as they are and keep the result independent of
    // g_GlobalAlpha.
    const CornerColors white{{~0u, ~0u, ~0u, ~0u}};
    ASSERT_EQ(DrawSpriteD3D8(t, 10, 20, nullptr, kFullUV, &white, 4, 2), S_OK);
    UINT w = 0;
    const auto px = ReadBackBuffer(&w);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(px[(20 + y) * w + 10 + x] & 0xFFFFFF, DWORD(x * 60 + 10) << 16 | DWORD(y * 100 + 5))
                << x << "," << y;
    t->Release();
}

// ---------------------------------------------------------------------------
// Two-texture quads

TEST_F(SpriteDrawTest, MultitexSpriteComputesStageOneCoordinates)
{
    SpriteQuad second;
    second.Set(0, 0, 100, 0, 0, 100, 100, 100);
    SpriteQuad q; // the left half, upper three quarters
    // Stage-one coordinates come from where each corner falls within the second quad. The far
    // corner (50, 75) in a quad of 100 by 100 gives (0.5, 0.75).
    q.Set(0, 0, 50, 0, 0, 75, 50, 75);
    ASSERT_EQ(DrawMultitexSpriteD3D8(second, nullptr, &q, kFullUV, nullptr, false), S_OK);
    ASSERT_EQ(rec->draws.size(), 1u);
    const RecordedDraw& d = rec->draws[0];
    ASSERT_EQ(d.stride, sizeof(MultitexVertex));
    const float expected[4][2] = {{0, 0}, {0.5f, 0}, {0, 0.75f}, {0.5f, 0.75f}};
    for (int i = 0; i < 4; ++i) {
        const auto v = d.Vertex<MultitexVertex>(i);
        EXPECT_NEAR(v.u1, expected[i][0], 1e-6) << i;
        EXPECT_NEAR(v.v1, expected[i][1], 1e-6) << i;
    }
    // A degenerate second quad gives every corner its own corner's coordinates.
    SpriteQuad flat;
    // All four points lie on y = 0, so the quad has no area and positions within it cannot be
    // worked out.
    flat.Set(0, 0, 10, 0, 20, 0, 30, 0);
    ASSERT_EQ(DrawMultitexSpriteD3D8(flat, nullptr, &q, kFullUV, nullptr, false), S_OK);
    const auto br = rec->draws[1].Vertex<MultitexVertex>(3);
    EXPECT_FLOAT_EQ(br.u1, 1.0f);
    EXPECT_FLOAT_EQ(br.v1, 1.0f);
}

TEST_F(SpriteDrawTest, MultitexQuadTakesSecondRectangle)
{
    SpriteQuad q;
    q.Set(0, 0, 9, 0, 0, 9, 9, 9);
    ASSERT_EQ(DrawMultitexQuadD3D8(nullptr, nullptr, &q, kFullUV, TexCoordRect{0.25f, 0.5f, 0.75f, 1.0f}), S_OK);
    // The top-right corner takes the right and top edges of the second rectangle unchanged, here
    // 0.75 and 0.5. Nothing is worked out from positions.
    const auto tr = rec->draws[0].Vertex<MultitexVertex>(1);
    EXPECT_FLOAT_EQ(tr.u1, 0.75f);
    EXPECT_FLOAT_EQ(tr.v1, 0.5f);
    EXPECT_FLOAT_EQ(tr.x, 9.5f);
}

// ---------------------------------------------------------------------------
// Viewport, view rectangle, projection

TEST_F(SpriteDrawTest, SetViewportClipsAndRefuses)
{
    Rect r{-10, -10, 50, 50};
    ASSERT_EQ(SetViewport(&r, true), S_OK);
    // The clipped rectangle is written back through the pointer, so the caller sees the area
    // really in use.
    EXPECT_EQ(r, (Rect{0, 0, 50, 50}));
    EXPECT_EQ(g_Viewport.X, 0u);
    EXPECT_EQ(g_Viewport.Width, 50u);
    EXPECT_EQ(g_Viewport.Height, 50u);
    D3DVIEWPORT8 device{};
    rec->Inner()->GetViewport(&device);
    EXPECT_EQ(device.Width, 50u);

    rec->Clear();
    Rect same{0, 0, 50, 50};
    EXPECT_EQ(SetViewport(&same, true), S_OK);
    // A viewport equal to the current one succeeds without reaching the device.
    EXPECT_EQ(rec->Count("SetViewport"), 0u);

    // Each of these is empty once clipped to the 800x600 screen: one starts at the right edge, one
    // has no width, one ends left of the screen and one starts at the bottom edge.
    Rect bad[] = {{800, 0, 900, 10}, {0, 0, 0, 10}, {-20, 0, -1, 10}, {0, 600, 10, 700}};
    for (Rect& b : bad)
        EXPECT_EQ(SetViewport(&b, true), E_FAIL);
    EXPECT_EQ(SetViewport(nullptr, true), E_FAIL);
}

TEST_F(SpriteDrawTest, ViewRectTwiceTheViewportHalvesEverything)
{
    // The scale is viewport over view: 800 / 1600 and 600 / 1200 both give 0.5.
    SetViewRect(Rect{0, 0, 1600, 1200});
    EXPECT_FLOAT_EQ(g_ViewScaleX, 0.5f);
    EXPECT_FLOAT_EQ(g_ViewScaleY, 0.5f);
    SetViewRect(Rect{0, 0, 0, 100}); // zero width: ignored
    EXPECT_FLOAT_EQ(g_ViewScaleX, 0.5f);
    ClearTarget(0xFF000000u);
    ASSERT_EQ(DrawSpriteD3D8(nullptr, 100, 60, nullptr, kFullUV, nullptr, 40, 20), S_OK);
    UINT w = 0;
    const auto px = ReadBackBuffer(&w);
    bool outside = false;
    // At half scale the 40x20 sprite at (100, 60) lands at (50, 30) with 20x10 pixels, which makes
    // 200.
    EXPECT_EQ(CountLit(px, w, 50, 30, 70, 40, &outside), 200);
    EXPECT_FALSE(outside);
}

TEST_F(SpriteDrawTest, ProjectionMapsLogicalPixelsIntoTheViewport)
{
    Rect vp{100, 50, 300, 250};
    ASSERT_EQ(SetViewport(&vp, true), S_OK);
    SetViewRect(Rect{0, 0, 200, 200});
    EXPECT_FLOAT_EQ(g_ViewScaleX, 1.0f);
    D3DMATRIX m{};
    rec->Inner()->GetTransform(D3DTS_PROJECTION, &m);
    // Screen pixel = viewport corner + (clip + 1) * size / 2 for the point.
    auto screen = [&](float x, float y, float* sx, float* sy) {
        // Only scale and translation are applied, with the translation in the last matrix row, as
        // Direct3D multiplies row vectors. Clip space points upward while screen rows count
        // downward, hence 1 - cy in the step below.
        const float cx = x * m.m[0][0] + m.m[3][0], cy = y * m.m[1][1] + m.m[3][1];
        *sx = 100 + (cx + 1) * 100;
        *sy = 50 + (1 - cy) * 100;
    };
    float sx, sy;
    screen(150, 120, &sx, &sy);
    // Logical coordinates are measured from the screen's corner, not the viewport's: (150, 120)
    // stays (150, 120) although the viewport starts at (100, 50).
    EXPECT_NEAR(sx, 150, 1e-3);
    EXPECT_NEAR(sy, 120, 1e-3);

    // Drawn: only what lies inside the viewport shows.
    ClearTarget(0xFF000000u);
    ASSERT_EQ(DrawSpriteD3D8(nullptr, 90, 40, nullptr, kFullUV, nullptr, 20, 20), S_OK);
    UINT w = 0;
    const auto px = ReadBackBuffer(&w);
    bool outside = false;
    // The sprite spans 90..110 by 40..60, and the viewport keeps 100..110 by 50..60, which is 100
    // pixels.
    EXPECT_EQ(CountLit(px, w, 100, 50, 110, 60, &outside), 100);
    EXPECT_FALSE(outside);
}

TEST_F(SpriteDrawTest, ProjectionNeedsAViewport)
{
    // Set directly, since SetViewport refuses an empty rectangle and could not produce this state.
    g_Viewport.Width = 0;
    EXPECT_EQ(SetProjectionMatrixToMatchViewport(), E_FAIL);
}

TEST_F(SpriteDrawTest, ViewportFollowsTheRenderTarget)
{
    // A pure device (the default) is not asked: the viewport is the whole target.
    g_Viewport = D3DVIEWPORT8{1, 2, 3, 4, 0, 1};
    ASSERT_EQ(UpdateViewportFromRenderTarget(), S_OK);
    EXPECT_EQ(g_Viewport.Width, 800u);
    EXPECT_EQ(g_Viewport.Height, 600u);
    EXPECT_EQ(g_ScreenWidth, 800u);

    // A device that answers queries gives its own viewport.
    StopDevice();
    StartDevice(640, 480, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    D3DVIEWPORT8 vp{10, 20, 100, 50, 0, 1};
    // Set on the inner device, behind the back of g_Viewport, so the new values can only arrive by
    // asking the device.
    ASSERT_EQ(rec->Inner()->SetViewport(&vp), S_OK);
    ASSERT_EQ(UpdateViewportFromRenderTarget(), S_OK);
    EXPECT_EQ(g_Viewport.X, 10u);
    EXPECT_EQ(g_Viewport.Height, 50u);
    // The screen size comes from the render target, not from the 100-pixel viewport.
    EXPECT_EQ(g_ScreenWidth, 640u);
}

// ---------------------------------------------------------------------------
// Screen tint

TEST_F(SpriteDrawTest, ScreenTintBlendsByTheAlphaLeftInTheBackBuffer)
{
    // The scene leaves alpha 0x80 on the left half and 0 on the right half.
    ClearTarget(0x800000FFu);
    RECT right{400, 0, 800, 600};
    // The alpha already in the back buffer sets the strength of the tint, so the halves differ in
    // alpha but not in blue.
    rec->Inner()->Clear(1, &right, D3DCLEAR_TARGET, 0x000000FFu, 1.0f, 0);
    for (DWORD& c : g_TintColors)
        c = 0xFFFF0000u;
    SetViewRect(Rect{0, 0, 1600, 1200}); // the tint covers the screen whatever the view
    DrawScreenTint();
    // Low digit 7 multiplies the tint by the destination alpha, and high digit 8 multiplies the
    // old pixel by one minus that alpha.
    EXPECT_EQ(g_RenderStateCache.blendState, 0x87);
    ASSERT_EQ(rec->draws.size(), 1u);
    // With the view scale at 0.5 an ordinary full-screen quad would end near the middle. The tint
    // still reaches the last pixel.
    ExpectCorner(rec->draws[0].Vertex<SpriteVertex>(3), 799.5f, 599.5f);
    UINT w = 0;
    const auto px = ReadBackBuffer(&w);
    const DWORD left = px[300 * w + 100], rightPx = px[300 * w + 700];
    EXPECT_EQ(left >> 24, 0x80u); // alpha is not written
    // Alpha 0x80 is 128/255, so red becomes about 128 and blue about 255 - 128 = 127. On the
    // right, alpha 0 leaves the blue untouched.
    EXPECT_NEAR(int((left >> 16) & 255), 128, 2);
    EXPECT_NEAR(int(left & 255), 127, 2);
    EXPECT_EQ(rightPx & 0xFFFFFF, 0x0000FFu);
}

} // namespace
