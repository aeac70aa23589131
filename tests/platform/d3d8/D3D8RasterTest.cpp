// Pixel tests of the software rasteriser: coverage by the top-left rule,
// texel layouts, texture stages, alpha test, blending, write mask, depth,
// filtering and lines.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstring>
#include <random>

#include "D3D8TestUtil.h"

using namespace d3d8test;

namespace {

class Raster : public ::testing::Test {
protected:
    void SetUp() override
    {
        dev = MakeDevice(32, 24);
        ASSERT_NE(dev, nullptr);
        PlainState(dev);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
    }
    void TearDown() override
    {
        if (dev)
            dev->Release();
    }
    // Pixels that differ from the clear colour, and their bounding box.
    int Covered(int& l, int& t, int& r, int& b)
    {
        UINT w, h;
        const auto px = ReadBack(dev, w, h);
        int n = 0;
        l = t = 1 << 20;
        r = b = -1;
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x)
                if (px[y * w + x] != 0) {
                    ++n;
                    l = std::min(l, int(x));
                    t = std::min(t, int(y));
                    r = std::max(r, int(x));
                    b = std::max(b, int(y));
                }
        return n;
    }
    IDirect3DDevice8* dev = nullptr;
};

TEST_F(Raster, QuadCoverageFollowsTheTopLeftRule)
{
    struct Case {
        float x0, y0, x1, y1;
        int count, l, t, r, b;
    } cases[] = {
        // Edges half a pixel outside the centres: exactly w x h pixels.
        {-0.5f, -0.5f, 3.5f, 2.5f, 12, 0, 0, 3, 2},
        {9.5f, 4.5f, 17.5f, 12.5f, 64, 10, 5, 17, 12},
        // Centres on the left and top edges are in, on the right and bottom out.
        {2.0f, 3.0f, 5.0f, 6.0f, 9, 2, 3, 4, 5},
        // Fractional edges.
        {0.25f, 0.25f, 2.75f, 1.75f, 2, 1, 1, 2, 1},
        // Clipped by the render target.
        {-10.0f, -10.0f, 2.0f, 2.0f, 4, 0, 0, 1, 1},
        // Too thin to hold a centre.
        {4.1f, 4.1f, 4.9f, 8.0f, 0, 0, 0, 0, 0},
    };
    // A quad is drawn as a rectangle; its two triangles drawn on their own
    // cover the same pixels.
    for (bool asTriangles : {false, true})
    for (const Case& c : cases) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        dev->SetTexture(0, nullptr);
        const TLVertex q[4] = {{c.x0, c.y0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                               {c.x1, c.y0, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                               {c.x0, c.y1, 0.5f, 1, 0xFFFFFFFF, 0, 1},
                               {c.x1, c.y1, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
        DrawCorners(dev, q, asTriangles);
        int l, t, r, b;
        const int n = Covered(l, t, r, b);
        SCOPED_TRACE(testing::Message() << (asTriangles ? "triangles " : "quad ") << c.x0 << "," << c.y0 << " - "
                                        << c.x1 << "," << c.y1);
        EXPECT_EQ(n, c.count);
        if (c.count) {
            EXPECT_EQ(l, c.l);
            EXPECT_EQ(t, c.t);
            EXPECT_EQ(r, c.r);
            EXPECT_EQ(b, c.b);
        }
    }
}

TEST_F(Raster, SharedDiagonalIsDrawnOnce)
{
    // Additive blending shows any pixel drawn twice.
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    DrawQuad(dev, 0.3f, 0.7f, 21.9f, 17.2f, 0x01010101);
    // A skewed quad too.
    const TLVertex q[4] = {{3.2f, 1.1f, 0, 1, 0x01010101, 0, 0},
                           {25.7f, 4.4f, 0, 1, 0x01010101, 0, 0},
                           {1.3f, 20.6f, 0, 1, 0x01010101, 0, 0},
                           {29.9f, 22.8f, 0, 1, 0x01010101, 0, 0}};
    dev->BeginScene();
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex));
    dev->EndScene();
    UINT w, h;
    for (DWORD p : ReadBack(dev, w, h))
        EXPECT_LE(p & 0xFF, 2u) << std::hex << p;
}

TEST_F(Raster, ProjectedVerticesLandOnPixelCentres)
{
    // The sprite projection: translate by -W/2, -H/2 and scale by 2/W, -2/H.
    D3DMATRIX proj{};
    proj.m[0][0] = 2.0f / 32;
    proj.m[1][1] = -2.0f / 24;
    proj.m[2][2] = 1;
    proj.m[3][3] = 1;
    proj.m[3][0] = -1;
    proj.m[3][1] = 1;
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    struct V {
        float x, y, z;
        DWORD c;
        float u, v;
    } q[4] = {{4.5f, 2.5f, 0.5f, 0xFFFF0000, 0, 0},
              {10.5f, 2.5f, 0.5f, 0xFFFF0000, 1, 0},
              {4.5f, 6.5f, 0.5f, 0xFFFF0000, 0, 1},
              {10.5f, 6.5f, 0.5f, 0xFFFF0000, 1, 1}};
    dev->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    dev->BeginScene();
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK);
    dev->EndScene();
    int l, t, r, b;
    EXPECT_EQ(Covered(l, t, r, b), 6 * 4);
    EXPECT_EQ(l, 5);
    EXPECT_EQ(t, 3);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(b, 6);
}

TEST(D3D8TexelLayout, ReadAndWriteMatchDirect3DBitPositions)
{
    struct Case {
        D3DFORMAT f;
        std::vector<BYTE> bytes;
        DWORD argb;
    } cases[] = {
        {D3DFMT_A8R8G8B8, {0x11, 0x22, 0x33, 0x44}, 0x44332211},
        {D3DFMT_X8R8G8B8, {0x11, 0x22, 0x33, 0x00}, 0xFF332211},
        {D3DFMT_R5G6B5, {0x1F, 0xF8}, 0xFFFF00FF}, // red 31 in bits 11-15, blue 31 in 0-4
        {D3DFMT_R5G6B5, {0xE0, 0x07}, 0xFF00FF00}, // green 63 in bits 5-10
        {D3DFMT_A1R5G5B5, {0x00, 0x80}, 0xFF000000}, // alpha in bit 15
        {D3DFMT_A1R5G5B5, {0x00, 0x7C}, 0x00FF0000}, // red 31, alpha 0
        {D3DFMT_X1R5G5B5, {0x1F, 0x00}, 0xFF0000FF},
        {D3DFMT_A4R4G4B4, {0x21, 0x43}, 0x44332211},
        {D3DFMT_A8, {0x7F}, 0x7F000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        EXPECT_EQ(D3D8ReadTexel(c.f, c.bytes.data()), c.argb);
        std::vector<BYTE> back(c.bytes.size(), 0);
        D3D8WriteTexel(c.f, back.data(), c.argb);
        if (c.f != D3DFMT_X8R8G8B8 && c.f != D3DFMT_X1R5G5B5) { // the X bits are free
            EXPECT_EQ(back, c.bytes);
        }
    }
}

TEST(D3D8TexelLayout, PitchesAndLockedRectangles)
{
    IDirect3DDevice8* dev = MakeDevice(8, 8);
    struct Case {
        D3DFORMAT f;
        UINT w;
        INT pitch;
    } cases[] = {{D3DFMT_A8R8G8B8, 3, 12}, {D3DFMT_R5G6B5, 3, 8}, {D3DFMT_A1R5G5B5, 4, 8}, {D3DFMT_A8, 5, 8}};
    for (const Case& c : cases) {
        IDirect3DTexture8* t = nullptr;
        ASSERT_EQ(dev->CreateTexture(c.w, 4, 1, 0, c.f, D3DPOOL_MANAGED, &t), D3D_OK);
        D3DLOCKED_RECT whole, part;
        ASSERT_EQ(t->LockRect(0, &whole, nullptr, 0), D3D_OK);
        EXPECT_EQ(whole.Pitch, c.pitch);
        EXPECT_EQ(t->LockRect(0, &part, nullptr, 0), D3DERR_INVALIDCALL) << "locked twice";
        t->UnlockRect(0);
        const RECT r{1, 2, 2, 4};
        ASSERT_EQ(t->LockRect(0, &part, &r, 0), D3D_OK);
        EXPECT_EQ(static_cast<BYTE*>(part.pBits) - static_cast<BYTE*>(whole.pBits),
                  2 * c.pitch + int(D3D8FormatBytes(c.f)));
        t->UnlockRect(0);
        const RECT outside{0, 0, LONG(c.w) + 1, 1};
        EXPECT_EQ(t->LockRect(0, &part, &outside, 0), D3DERR_INVALIDCALL);
        t->Release();
    }
    dev->Release();
}

TEST_F(Raster, TexturesOfEveryFormatDrawTheirTexels)
{
    const std::vector<DWORD> src = {0xFFFF0000, 0xFF00FF00, 0x800000FF, 0x00FFFFFF};
    struct Case {
        D3DFORMAT f;
        std::vector<DWORD> expect;
    } cases[] = {
        {D3DFMT_A8R8G8B8, {0xFFFF0000, 0xFF00FF00, 0x800000FF, 0x00FFFFFF}},
        {D3DFMT_X8R8G8B8, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}},
        {D3DFMT_R5G6B5, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}},
        {D3DFMT_A1R5G5B5, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x00FFFFFF}},
        {D3DFMT_A4R4G4B4, {0xFFFF0000, 0xFF00FF00, 0x880000FF, 0x00FFFFFF}},
    };
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        IDirect3DTexture8* t = MakeTexture(dev, 2, 2, c.f, src);
        dev->SetTexture(0, t);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        DrawQuad(dev, -0.5f, -0.5f, 1.5f, 1.5f, 0xFFFFFFFF);
        EXPECT_EQ(PixelAt(dev, 0, 0), c.expect[0]);
        EXPECT_EQ(PixelAt(dev, 1, 0), c.expect[1]);
        EXPECT_EQ(PixelAt(dev, 0, 1), c.expect[2]);
        EXPECT_EQ(PixelAt(dev, 1, 1), c.expect[3]);
        dev->SetTexture(0, nullptr);
        t->Release();
    }
}

TEST_F(Raster, StageOperations)
{
    IDirect3DTexture8* t = MakeTexture(dev, 1, 1, D3DFMT_A8R8G8B8, {0x80804020});
    dev->SetTexture(0, t);
    const DWORD diffuse = 0x40FF8000;
    struct Case {
        DWORD colorOp, alphaOp;
        DWORD expect;
    } cases[] = {
        {D3DTOP_MODULATE, D3DTOP_MODULATE, 0x20802000},       // texel x diffuse per channel
        {D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, 0x80804020},   // the texel
        {D3DTOP_SELECTARG2, D3DTOP_SELECTARG2, 0x40FF8000},   // the diffuse colour (arg 2 = diffuse)
        {D3DTOP_ADD, D3DTOP_ADD, 0xC0FFC020},                 // saturating add
        {D3DTOP_BLENDDIFFUSEALPHA, D3DTOP_SELECTARG1, 0x80DF7008}, // tex*0.25 + diffuse*0.75
        {D3DTOP_DISABLE, D3DTOP_DISABLE, 0x40FF8000},         // no stages: the diffuse colour
    };
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colorOp << "/" << c.alphaOp);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, c.colorOp);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
        DrawQuad(dev, -0.5f, -0.5f, 0.5f, 0.5f, diffuse);
        const DWORD p = PixelAt(dev, 0, 0);
        for (int s = 0; s < 32; s += 8)
            EXPECT_NEAR(int((p >> s) & 255), int((c.expect >> s) & 255), 1) << std::hex << p;
    }
    dev->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(Raster, AlphaTestSkipsTransparentTexels)
{
    IDirect3DTexture8* t = MakeTexture(dev, 2, 1, D3DFMT_A8R8G8B8, {0x00FF0000, 0x01FF0000});
    dev->SetTexture(0, t);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    dev->SetRenderState(D3DRS_ALPHAREF, 0);
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456, 1.0f, 0);
    DrawQuad(dev, -0.5f, -0.5f, 1.5f, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(PixelAt(dev, 0, 0), 0xFF123456u);
    EXPECT_EQ(PixelAt(dev, 1, 0), 0x01FF0000u);
    dev->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(Raster, BlendFactorsAndOperations)
{
    const DWORD dst = 0x80406080, src = 0x40C02010;
    struct Case {
        DWORD sb, db, op;
        DWORD expect;
    } cases[] = {
        {D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, src},
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0x70605064},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xC0FF8090},
        {D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, D3DBLENDOP_ADD, 0x60804048},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_SUBTRACT, 0x00800000},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 0x40004070},
        {D3DBLEND_ZERO, D3DBLEND_ZERO, D3DBLENDOP_MIN, 0x40402010},
        {D3DBLEND_ZERO, D3DBLEND_ZERO, D3DBLENDOP_MAX, 0x80C06080},
        {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD, 0x20300C08},
    };
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // Untextured: the diffuse colour and alpha reach the blender.
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sb << "/" << c.db << "/" << c.op);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, dst, 1.0f, 0);
        dev->SetRenderState(D3DRS_SRCBLEND, c.sb);
        dev->SetRenderState(D3DRS_DESTBLEND, c.db);
        dev->SetRenderState(D3DRS_BLENDOP, c.op);
        DrawQuad(dev, -0.5f, -0.5f, 0.5f, 0.5f, src);
        const DWORD p = PixelAt(dev, 0, 0);
        for (int s = 0; s < 32; s += 8)
            EXPECT_NEAR(int((p >> s) & 255), int((c.expect >> s) & 255), 1) << std::hex << p;
    }
}

TEST_F(Raster, ColourWriteMaskKeepsMaskedChannels)
{
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x11223344, 1.0f, 0);
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_BLUE);
    DrawQuad(dev, -0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(PixelAt(dev, 0, 0), 0x11FF33FFu);
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
    DrawQuad(dev, -0.5f, -0.5f, 0.5f, 0.5f, 0xAA010203);
    EXPECT_EQ(PixelAt(dev, 0, 0), 0x11010203u) << "alpha kept";
}

// Fills the back buffer with a random pattern (the same for every seed).
// A texture modulated by the diffuse colour, colour and alpha, blended by
// its alpha over the target (as shadows are drawn).
void ShadowState(IDirect3DDevice8* dev)
{
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

void FillBackground(IDirect3DDevice8* dev, uint32_t seed)
{
    std::mt19937 bg(seed);
    IDirect3DSurface8* bb = nullptr;
    dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb);
    D3DSURFACE_DESC desc;
    bb->GetDesc(&desc);
    D3DLOCKED_RECT lr;
    bb->LockRect(&lr, nullptr, 0);
    for (UINT y = 0; y < desc.Height; ++y)
        for (UINT x = 0; x < desc.Width; ++x)
            reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = bg();
    bb->UnlockRect();
    bb->Release();
}

// A random texture, modulated by the vertex colour, over a random
// background: the sprite state of the vectorised paths.
class SpriteState : public Raster {
protected:
    void SetUp() override
    {
        Raster::SetUp();
        std::mt19937 rng(7);
        std::vector<DWORD> texels(13 * 9);
        for (DWORD& t : texels)
            t = rng();
        tex = MakeTexture(dev, 13, 9, D3DFMT_A8R8G8B8, texels);
        dev->SetTexture(0, tex);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    }
    // A w x h texture whose every texel is its own colour (row in green,
    // column in blue), bound to stage 0 without blending.
    IDirect3DTexture8* BindIndexedTexture(int w, int h)
    {
        std::vector<DWORD> texels(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                texels[size_t(y) * size_t(w) + size_t(x)] = 0xFF000000u | DWORD(y) << 8 | DWORD(x);
        IDirect3DTexture8* t = MakeTexture(dev, UINT(w), UINT(h), D3DFMT_A8R8G8B8, texels);
        dev->SetTexture(0, t);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        return t;
    }
    void TearDown() override
    {
        UseD3D8WideVectors(true);
        UseD3D8ShadedRows(true);
        dev->SetTexture(0, nullptr);
        tex->Release();
        Raster::TearDown();
    }
    // The vectorised paths take the alpha test "greater than 0x20"; the
    // same test written "at least 0x21" sends every pixel through the full
    // pipeline.
    void Pipeline(bool full)
    {
        UseD3D8ShadedRows(!full);
        dev->SetRenderState(D3DRS_ALPHAFUNC, full ? D3DCMP_GREATEREQUAL : D3DCMP_GREATER);
        dev->SetRenderState(D3DRS_ALPHAREF, full ? 0x21 : 0x20);
    }
    std::vector<DWORD> Render(const TLVertex (&q)[4], bool asTriangles = false)
    {
        FillBackground(dev, 11);
        DrawCorners(dev, q, asTriangles);
        UINT w, h;
        return ReadBack(dev, w, h);
    }
    IDirect3DTexture8* tex = nullptr;
};

// A quad at (x, y), sx by sy pixels, texture coordinates u0..u1, v0..v1.
void Corners(TLVertex (&q)[4], float x, float y, float sx, float sy, float u0 = 0, float v0 = 0, float u1 = 1,
             float v1 = 1, DWORD color = 0xC0E08040)
{
    q[0] = {x, y, 0.5f, 1, color, u0, v0};
    q[1] = {x + sx, y, 0.5f, 1, color, u1, v0};
    q[2] = {x, y + sy, 0.5f, 1, color, u0, v1};
    q[3] = {x + sx, y + sy, 0.5f, 1, color, u1, v1};
}

// Turns a quad about its first corner, keeping it a parallelogram on the
// device's 1/256-pixel grid (as sprites turned by one matrix are): the
// fourth corner is the second plus the third minus the first.
void Turn(TLVertex (&q)[4], float angle)
{
    const float cs = std::cos(angle), sn = std::sin(angle);
    auto grid = [](float v) { return std::round(v * 256.0f) / 256.0f; };
    for (int i = 1; i < 3; ++i) {
        const float dx = q[i].x - q[0].x, dy = q[i].y - q[0].y;
        q[i].x = grid(q[0].x + dx * cs - dy * sn);
        q[i].y = grid(q[0].y + dx * sn + dy * cs);
    }
    q[3].x = q[1].x + q[2].x - q[0].x;
    q[3].y = q[1].y + q[2].y - q[0].y;
}

int Differences(const std::vector<DWORD>& a, const std::vector<DWORD>& b)
{
    int n = a.size() == b.size() ? 0 : 1 << 20;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        n += a[i] != b[i];
    return n;
}

TEST_F(SpriteState, VectorisedPathsMatchTheFullPipeline)
{
    // Scales of the 13 x 9 texture and offsets of the quad, among them
    // quads whose pixel centres fall exactly on texel edges (whole and half
    // texels at integer positions and scales), point-sampled and bilinear,
    // clamped and wrapped at the edges, with every blending the paths take.
    struct Geometry {
        float sx, sy, x, y;
    };
    const Geometry geometries[] = {
        {1, 1, 2.5f, 3.5f},       {2, 2, 2.0f, 3.0f},     {2, 2, 2.5f, 3.5f},      {1.7f, 1.7f, 2.5f, 3.5f},
        {0.6f, 0.6f, 2.5f, 3.5f}, {3, 2.5f, 0.0f, 0.0f},  {0.5f, 0.5f, 1.0f, 1.0f}, {22.0f / 29, 29.0f / 22, 1, 1},
        {1.25f, 0.8f, 0.3f, 0.7f}, {7.0f / 5, 1.0f / 3, 4.0f, 2.0f}, {2.2f, 1.3f, -4.5f, -2.5f}, {1, 1, 25.5f, 18.5f},
    };
    // Alpha-blended, added, drawn over, and added by the source's alpha (a
    // light) with the blend operation 0 the game's lights give, which adds.
    struct Blend {
        DWORD src, dst, op;
    };
    const Blend blends[] = {{D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
                            {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD},
                            {D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD},
                            {D3DBLEND_SRCALPHA, D3DBLEND_ONE, 0},
                            {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD}};
    // With AVX2 where the processor has it, and with the SSE2 paths; the
    // target's alpha written or kept (characters draw colour only), the
    // alpha alone written (the alpha marks under characters), or two
    // colour channels.
    for (bool wide : {true, false})
    for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR})
    for (DWORD address : {D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP})
    for (DWORD mask : {15u, 7u, 8u, 3u})
    for (const Geometry& g : geometries)
    for (const Blend& blend : blends) {
        SCOPED_TRACE(testing::Message() << (wide ? "wide" : "SSE2") << " filter " << filter << " address "
                                        << address << " mask " << mask << " scale " << g.sx << "x" << g.sy
                                        << " at " << g.x << "," << g.y << " blend " << blend.src << "/"
                                        << blend.dst << "/" << blend.op);
        UseD3D8WideVectors(wide);
        dev->SetRenderState(D3DRS_COLORWRITEENABLE, mask);
        dev->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
        dev->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
        dev->SetTextureStageState(0, D3DTSS_ADDRESSU, address);
        dev->SetTextureStageState(0, D3DTSS_ADDRESSV, address);
        dev->SetRenderState(D3DRS_SRCBLEND, blend.src);
        dev->SetRenderState(D3DRS_DESTBLEND, blend.dst);
        dev->SetRenderState(D3DRS_BLENDOP, blend.op);
        TLVertex q[4];
        Corners(q, g.x, g.y, 13 * g.sx, 9 * g.sy);
        Pipeline(false);
        TakeD3D8RasterCounts(dev);
        const auto fast = Render(q);
        const D3D8RasterCounts fastCounts = TakeD3D8RasterCounts(dev);
        Pipeline(true);
        const auto full = Render(q);
        const D3D8RasterCounts fullCounts = TakeD3D8RasterCounts(dev);
        // Each way drew through the path it stands for.
        EXPECT_GT(filter == D3DTEXF_LINEAR ? fastCounts.linearSpanPixels : fastCounts.pointSpanPixels, 0u);
        EXPECT_EQ(fastCounts.pipelinePixels, 0u);
        EXPECT_EQ(fullCounts.pointSpanPixels + fullCounts.linearSpanPixels, 0u);
        EXPECT_GT(fullCounts.pipelinePixels, 0u);
        EXPECT_EQ(Differences(fast, full), 0);
    }
}

TEST_F(SpriteState, RandomLightsMatchTheFullPipeline)
{
    // Lights: a texture added to the target by its own alpha, with the blend
    // operation 0 the game's lights give. Random places, sizes, texture
    // ranges (mirrored too), colours and turns, point-sampled and (upright)
    // bilinear, with and without the alpha test, the target's alpha written
    // or kept, eight and four pixels at a time: all drawn by the vectorised
    // spans. The full pipeline takes the same draw through an alpha test
    // every pixel passes ("at least 0").
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    dev->SetRenderState(D3DRS_BLENDOP, 0);
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> across(-4.0f, 26.0f), down(-4.0f, 18.0f), size(3.0f, 40.0f),
        coord(0.0f, 1.0f), turn(-3.2f, 3.2f);
    uint64_t spanPixels = 0;
    for (int i = 0; i < 300; ++i) {
        const bool tested = i % 2 == 0, wide = i % 3 != 0, turned = i % 4 == 1, triangles = i % 6 == 5;
        const DWORD filter = i % 5 < 2 && !turned && !triangles ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        const DWORD mask = i % 7 < 3 ? 7u : (i % 7 == 3 ? 8u : 15u);
        TLVertex q[4];
        Corners(q, across(rng), down(rng), size(rng), size(rng), coord(rng), coord(rng), coord(rng), coord(rng),
                DWORD(rng()));
        if (turned)
            Turn(q, turn(rng));
        SCOPED_TRACE(testing::Message() << "light " << i << " at " << q[0].x << "," << q[0].y << " to " << q[3].x
                                        << "," << q[3].y << " colour " << std::hex << q[0].color << std::dec
                                        << (tested ? " tested" : "") << (wide ? " wide" : " SSE2") << " filter "
                                        << filter << " mask " << mask);
        UseD3D8WideVectors(wide);
        dev->SetRenderState(D3DRS_COLORWRITEENABLE, mask);
        dev->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
        dev->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        dev->SetRenderState(D3DRS_ALPHAFUNC, tested ? D3DCMP_GREATER : D3DCMP_ALWAYS);
        dev->SetRenderState(D3DRS_ALPHAREF, 0x20);
        TakeD3D8RasterCounts(dev);
        const auto fast = Render(q, triangles);
        const D3D8RasterCounts fastCounts = TakeD3D8RasterCounts(dev);
        dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        dev->SetRenderState(D3DRS_ALPHAREF, tested ? 0x21 : 0);
        const auto full = Render(q, triangles);
        const D3D8RasterCounts fullCounts = TakeD3D8RasterCounts(dev);
        spanPixels += fastCounts.pointSpanPixels + fastCounts.linearSpanPixels;
        EXPECT_EQ(fastCounts.pipelinePixels + fastCounts.rowPixels, 0u);
        EXPECT_EQ(fullCounts.pointSpanPixels + fullCounts.linearSpanPixels, 0u);
        EXPECT_EQ(Differences(fast, full), 0);
    }
    EXPECT_GT(spanPixels, 300u * 50u);
    dev->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
}

TEST_F(SpriteState, TexelsDrawnAsTheyAreMatchTheOtherPaths)
{
    // A white vertex colour without blending draws the texels as they are
    // (the interface's pages): with the alpha test against the full
    // pipeline, without it against the SSE2 rows, the target's alpha
    // written or kept, at texel-exact positions and one stepped scale.
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    struct Place {
        float x, y, scale;
    };
    // White with an alpha: the colour as it is, the alpha modulated (the
    // ground, which takes the scene's alpha byte).
    for (DWORD colour : {0xFFFFFFFFu, 0x01FFFFFFu, 0x80FFFFFFu})
    for (const Place& at : {Place{2.5f, 3.5f, 1}, Place{-0.5f, 10.5f, 1}, Place{20.5f, -2.5f, 1}, Place{1, 1, 2}})
    for (DWORD mask : {15u, 7u})
    for (bool tested : {true, false}) {
        SCOPED_TRACE(testing::Message() << "at " << at.x << "," << at.y << " scale " << at.scale << " mask " << mask
                                        << (tested ? " alpha-tested" : "") << " colour " << std::hex << colour);
        dev->SetRenderState(D3DRS_COLORWRITEENABLE, mask);
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, tested);
        TLVertex q[4];
        Corners(q, at.x, at.y, 13 * at.scale, 9 * at.scale, 0, 0, 1, 1, colour);
        UseD3D8WideVectors(true);
        Pipeline(false);
        TakeD3D8RasterCounts(dev);
        const auto fast = Render(q);
        EXPECT_GT(TakeD3D8RasterCounts(dev).pointSpanPixels, 0u);
        if (tested) {
            Pipeline(true);
        } else {
            UseD3D8WideVectors(false);
        }
        const auto other = Render(q);
        EXPECT_EQ(Differences(fast, other), 0);
    }
}

TEST_F(SpriteState, RectanglesWhoseRowsLeaveTheTextureMatchThePipeline)
{
    // Point-sampled upright sprites whose u stays on the texture while v
    // runs past its top and bottom (wrapped): the rows on the texture take
    // the vectorised spans, the others the shaded rows, in one draw, by
    // whole texel steps and by a list of columns, down and mirrored.
    dev->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    dev->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
    struct Case {
        float x, y, sx, sy, v0, v1;
    };
    const Case cases[] = {{2, 1, 13, 20, -0.5f, 1.5f}, {3.5f, 0.5f, 19.5f, 22, 1.75f, -0.4f},
                          {0, 2, 7, 17, -1.2f, 0.6f}};
    for (const Case& k : cases)
    for (bool wide : {true, false}) {
        SCOPED_TRACE(testing::Message() << "at " << k.x << "," << k.y << " size " << k.sx << "x" << k.sy << " v "
                                        << k.v0 << ".." << k.v1 << (wide ? " wide" : " SSE2"));
        UseD3D8WideVectors(wide);
        TLVertex q[4];
        Corners(q, k.x, k.y, k.sx, k.sy, 0, k.v0, 1, k.v1);
        Pipeline(false);
        TakeD3D8RasterCounts(dev);
        const auto fast = Render(q);
        const D3D8RasterCounts counts = TakeD3D8RasterCounts(dev);
        EXPECT_EQ(counts.rectangles, 1u);
        EXPECT_GT(counts.pointSpanPixels, 0u);
        EXPECT_GT(counts.rowPixels + counts.pipelinePixels, 0u);
        Pipeline(true);
        EXPECT_EQ(Differences(fast, Render(q)), 0);
    }
}

TEST_F(SpriteState, WrappedTexturesFarAlongSampleTheirTexels)
{
    // A texture wrapped 5,202 times across 26 pixels, every texel a colour
    // of its own: pixel x samples texel column 2601 (x - 2), past 2^31 in
    // 16.16 texels, which is column x - 2 of the texture.
    IDirect3DTexture8* columns = BindIndexedTexture(13, 9);
    dev->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    for (bool full : {false, true})
    for (bool asTriangles : {false, true}) {
        SCOPED_TRACE(testing::Message() << (full ? "full pipeline" : "shaded rows")
                                        << (asTriangles ? " triangles" : ""));
        Pipeline(full);
        TLVertex q[4];
        Corners(q, 2, 1, 26, 9, 0, 0, 5202, 1, 0xFFFFFFFF);
        const auto px = Render(q, asTriangles);
        for (int y = 1; y < 10; ++y)
            for (int x = 2; x < 28; ++x)
                EXPECT_EQ(px[size_t(y) * 32 + size_t(x)] & 0xFFFF, DWORD(y - 1) << 8 | DWORD((x - 2) % 13))
                    << "at " << x << "," << y;
    }
    dev->SetTexture(0, tex);
    columns->Release();
}

TEST_F(SpriteState, HostileCoordinatesDrawLikeTheFullPipeline)
{
    // Texture coordinates, positions and colours out of any sane range (a
    // glyph sheet or sprite from a damaged file): the vectorised paths give
    // the full pipeline's pixels, and nothing converts out of range.
    const float inf = INFINITY, nan = NAN;
    const float coords[] = {2e6f, -2e6f, 1e30f, -1e30f, inf, -inf, nan};
    for (DWORD address : {D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP})
    for (float u : coords)
    for (bool asTriangles : {false, true}) {
        SCOPED_TRACE(testing::Message() << "address " << address << " u " << u << (asTriangles ? " triangles" : ""));
        dev->SetTextureStageState(0, D3DTSS_ADDRESSU, address);
        dev->SetTextureStageState(0, D3DTSS_ADDRESSV, address);
        TLVertex q[4];
        Corners(q, 2.0f, 3.0f, 13.0f, 9.0f, 0.0f, 0.0f, u, 1.0f);
        Pipeline(false);
        const auto fast = Render(q, asTriangles);
        Pipeline(true);
        EXPECT_EQ(Differences(fast, Render(q, asTriangles)), 0);
        Corners(q, 2.0f, 3.0f, 13.0f, 9.0f, u, u, 0.5f, 0.5f);
        Pipeline(false);
        const auto fastFrom = Render(q, asTriangles);
        Pipeline(true);
        EXPECT_EQ(Differences(fastFrom, Render(q, asTriangles)), 0);
    }
    // Corners far outside the target and sliver triangles whose colour
    // gradients grow without bound.
    const float places[] = {3e9f, -3e9f, 1e30f, inf, nan};
    for (float at : places) {
        TLVertex q[4];
        Corners(q, at, 3.0f, 13.0f, 9.0f);
        Render(q);
        Corners(q, 1.0f, at, 13.0f, at);
        Render(q, true);
    }
    TLVertex sliver[4];
    Corners(sliver, 1.0f, 1.0f, 30.0f, 1e-3f, 0, 0, 1, 1, 0xFFFFFFFF);
    sliver[1].color = 0;
    sliver[2].color = 0x00FF00FF;
    Render(sliver, true);
    const TLVertex lines[] = {{nan, 5, 0, 1, 0xFFFFFFFF, 0, 0}, {inf, 5, 0, 1, 0xFFFFFFFF, 0, 0},
                              {3e9f, -3e9f, 0, 1, 0xFFFFFFFF, 1e30f, nan}, {6, 5, 0, 1, 0xFFFFFFFF, 0, 0}};
    dev->BeginScene();
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_LINESTRIP, 3, lines, sizeof(TLVertex)), D3D_OK);
    dev->EndScene();
}

TEST_F(SpriteState, SamplesOnATexelEdgeTakeTheTexelAfterIt)
{
    // A texture of 29 rows and 7 columns, every texel a colour of its own;
    // the quad's top-left pixel centre samples exactly v = 22/29 and
    // u = 3/7, on the edges before row 22 and column 3.
    IDirect3DTexture8* edges = BindIndexedTexture(7, 29);
    for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR})
    for (bool full : {false, true}) {
        SCOPED_TRACE(testing::Message() << "filter " << filter << (full ? " full pipeline" : " vectorised"));
        dev->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
        dev->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
        Pipeline(full);
        TLVertex q[4];
        // Texels 1.5 pixels wide and tall; the top-left pixel is (4, 10).
        Corners(q, 4.0f, 10.0f, 6.0f, 6.0f, 3.0f / 7, 22.0f / 29, 7.0f / 7, 26.0f / 29, 0xFFFFFFFF);
        DrawCorners(dev, q, false);
        const DWORD p = PixelAt(dev, 4, 10);
        // Bilinear samples there lie on the corner of texels (2..3, 21..22):
        // equal weights, whose halves round up to the same texel.
        EXPECT_EQ(p & 0xFFFF, 22u << 8 | 3u) << std::hex << p;
    }
    dev->SetTexture(0, tex);
    edges->Release();
}

TEST_F(SpriteState, QuadsTrianglesAndRectanglesDrawTheSamePixels)
{
    // Sprite quads drawn whole (as rectangles, or turned as quads) and as
    // their two triangles in draws of their own: mirrored, magnified,
    // minified, clipped, on texel edges, turned by several angles (one with
    // the diagonal's ends on pixel centres, which the quad leaves to the
    // triangles).
    struct Case {
        float x, y, sx, sy, u0, u1, angle;
        char whole; // the path drawing the quad whole, point-sampled: rectangle, quad or triangles
    };
    const Case cases[] = {
        {1.5f, 2.5f, 16, 16, 0, 1, 0, 'r'},
        {1.5f, 2.5f, 16, 16, 1, 0, 0, 'r'},
        {-3.2f, 0.7f, 33.3f, 9.2f, 0, 1, 0, 'r'},
        {4.3f, 4.2f, 7.3f, 22.7f, 0.25f, 0.75f, 0, 'r'},
        {20.5f, -5.5f, 20, 16, 0, 1, 0, 'r'},
        {2.0f, 3.0f, 26, 18, 0, 1, 0, 'r'},
        {8.5f, 4.5f, 13, 9, 0, 1, 0.5235988f, 'q'},
        {8.5f, 4.5f, 13, 9, 0, 1, -0.3f, 'q'},
        {6.2f, 3.7f, 20, 12, 1, 0, 1.2f, 'q'},
        {24.0f, -4.0f, 30, 20, 0, 1, 2.0f, 'q'},
        // Turned so that the diagonal's ends (9, 8) and (2, 7) are pixel centres.
        {6.0f, 4.0f, 5, 5, 0, 1, 0.9272952f, 't'},
    };
    for (bool wide : {true, false})
    for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR})
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (wide ? "wide" : "SSE2") << " filter " << filter << " at " << c.x << ","
                                        << c.y << " size " << c.sx << "x" << c.sy << " u " << c.u0 << ".." << c.u1
                                        << " angle " << c.angle);
        UseD3D8WideVectors(wide);
        dev->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
        dev->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        Pipeline(false);
        TLVertex q[4];
        Corners(q, c.x, c.y, c.sx, c.sy, c.u0, 0, c.u1, 1);
        if (c.angle != 0)
            Turn(q, c.angle);
        TakeD3D8RasterCounts(dev);
        const auto whole = Render(q);
        const D3D8RasterCounts wholeCounts = TakeD3D8RasterCounts(dev);
        const auto halves = Render(q, true);
        const D3D8RasterCounts halvesCounts = TakeD3D8RasterCounts(dev);
        EXPECT_EQ(Differences(whole, halves), 0);
        EXPECT_EQ(halvesCounts.triangles, 2u);
        // Bilinear turned quads are drawn as triangles.
        const char path = c.whole == 'q' && filter == D3DTEXF_LINEAR ? 't' : c.whole;
        EXPECT_EQ(wholeCounts.rectangles, path == 'r' ? 1u : 0u);
        EXPECT_EQ(wholeCounts.quads, path == 'q' ? 1u : 0u);
        EXPECT_EQ(wholeCounts.triangles, path == 't' ? 2u : 0u);
    }
}

TEST_F(SpriteState, CullingDropsBothTrianglesOfAQuad)
{
    // Clockwise on the screen (y down) is drawn with D3DCULL_CCW; the same
    // sprite mirrored by its corners' order winds the other way and is
    // dropped whole, as a rectangle and as a turned quad.
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    Pipeline(false);
    for (float angle : {0.0f, 0.4f}) {
        SCOPED_TRACE(angle);
        TLVertex q[4];
        Corners(q, 8.5f, 4.5f, 13, 9);
        if (angle != 0)
            Turn(q, angle);
        const TLVertex mirrored[4] = {q[1], q[0], q[3], q[2]};
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        TakeD3D8RasterCounts(dev);
        DrawCorners(dev, mirrored, false);
        int l, t, r, b;
        EXPECT_EQ(Covered(l, t, r, b), 0);
        EXPECT_EQ(TakeD3D8RasterCounts(dev).rejected, 1u);
        DrawCorners(dev, q, false);
        EXPECT_GT(Covered(l, t, r, b), 100);
        const D3D8RasterCounts drawn = TakeD3D8RasterCounts(dev);
        EXPECT_EQ(drawn.rectangles + drawn.quads, 1u);
    }
}

TEST_F(SpriteState, SpritesOutsideTheViewportAreDroppedBeforeSetUp)
{
    Pipeline(false);
    TLVertex q[4];
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    TakeD3D8RasterCounts(dev);
    for (float x : {-40.0f, 40.0f}) {
        Corners(q, x, 4.5f, 13, 9);
        DrawCorners(dev, q, false);
        DrawCorners(dev, q, true);
    }
    Corners(q, 4.5f, 4000.0f, 13, 9);
    DrawCorners(dev, q, false);
    int l, t, r, b;
    EXPECT_EQ(Covered(l, t, r, b), 0);
    const D3D8RasterCounts c = TakeD3D8RasterCounts(dev);
    EXPECT_EQ(c.rejected, 7u);
    EXPECT_EQ(c.rectangles + c.triangles + c.pointSpanPixels + c.pipelinePixels, 0u);
    // Partly inside: only the pixels inside are drawn.
    Corners(q, -6.5f, 20.5f, 13, 9);
    DrawCorners(dev, q, false);
    const D3D8RasterCounts partly = TakeD3D8RasterCounts(dev);
    EXPECT_EQ(partly.rectangles, 1u);
    EXPECT_EQ(partly.pointSpanPixels, 7u * 3u);
    EXPECT_GT(Covered(l, t, r, b), 0);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(t, 21);
}

TEST_F(Raster, BilinearFilteringInterpolatesTexels)
{
    IDirect3DTexture8* t = MakeTexture(dev, 2, 1, D3DFMT_A8R8G8B8, {0xFF000000, 0xFFFF0000});
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    dev->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    DrawQuad(dev, -0.5f, -0.5f, 3.5f, 0.5f, 0xFFFFFFFF);
    const int expect[4] = {0, 64, 191, 255};
    for (int x = 0; x < 4; ++x)
        EXPECT_NEAR(int((PixelAt(dev, x, 0) >> 16) & 255), expect[x], 1) << x;
    dev->SetTexture(0, nullptr);
    t->Release();
}

TEST(D3D8Depth, NearerPixelsWin)
{
    IDirect3DDevice8* dev = MakeDevice(8, 8, D3DFMT_A8R8G8B8, true);
    PlainState(dev);
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    auto quad = [&](float z, DWORD c) {
        const TLVertex q[4] = {{-0.5f, -0.5f, z, 1, c, 0, 0},
                               {3.5f, -0.5f, z, 1, c, 0, 0},
                               {-0.5f, 3.5f, z, 1, c, 0, 0},
                               {3.5f, 3.5f, z, 1, c, 0, 0}};
        dev->BeginScene();
        dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex));
        dev->EndScene();
    };
    quad(0.3f, 0xFF00FF00);
    quad(0.6f, 0xFFFF0000); // behind: hidden
    EXPECT_EQ(PixelAt(dev, 1, 1), 0xFF00FF00u);
    quad(0.1f, 0xFF0000FF); // in front
    EXPECT_EQ(PixelAt(dev, 1, 1), 0xFF0000FFu);
    dev->Release();
}

TEST_F(Raster, LinesOmitTheLastPixelWhenAsked)
{
    const TLVertex line[2] = {{2, 5, 0, 1, 0xFFFFFFFF, 0, 0}, {6, 5, 0, 1, 0xFFFFFFFF, 0, 0}};
    dev->SetRenderState(D3DRS_LASTPIXEL, FALSE);
    dev->BeginScene();
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(TLVertex)), D3D_OK);
    dev->EndScene();
    int l, t, r, b;
    EXPECT_EQ(Covered(l, t, r, b), 4);
    EXPECT_EQ(l, 2);
    EXPECT_EQ(r, 5);
    EXPECT_EQ(t, 5);
    dev->SetRenderState(D3DRS_LASTPIXEL, TRUE);
    dev->BeginScene();
    dev->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(TLVertex));
    dev->EndScene();
    EXPECT_EQ(Covered(l, t, r, b), 5);
}

TEST_F(Raster, SixteenBitTargetsStoreTheirLayout)
{
    dev->Release();
    dev = MakeDevice(4, 4, D3DFMT_R5G6B5);
    PlainState(dev);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    DrawQuad(dev, -0.5f, -0.5f, 0.5f, 0.5f, 0xFFFF0000);
    IDirect3DSurface8* bb = nullptr;
    dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(lr.Pitch, 8);
    uint16_t v;
    std::memcpy(&v, lr.pBits, 2);
    EXPECT_EQ(v, 0xF800);
    bb->UnlockRect();
    bb->Release();
}

// The whole-screen passes a game frame makes (two frames blended by the
// vertex alpha; an untextured tint, flat or shaded, blended with the
// target), drawn by the shaded rows and pixel by pixel through the
// pipeline: the same pixels.
class ScreenPasses : public Raster {
protected:
    void SetUp() override
    {
        Raster::SetUp();
        std::mt19937 rng(5);
        for (IDirect3DTexture8*& t : frames) {
            std::vector<DWORD> texels(32 * 32);
            for (DWORD& d : texels)
                d = rng();
            t = MakeTexture(dev, 32, 32, D3DFMT_A8R8G8B8, texels);
        }
    }
    void TearDown() override
    {
        UseD3D8ShadedRows(true);
        dev->SetTexture(0, nullptr);
        dev->SetTexture(1, nullptr);
        for (IDirect3DTexture8* t : frames)
            t->Release();
        Raster::TearDown();
    }
    // The pixels of both ways, and the counts of each.
    void BothWays(const std::function<void()>& draw, std::vector<DWORD>& rows, std::vector<DWORD>& pixels,
                  D3D8RasterCounts& rowCounts, D3D8RasterCounts& pixelCounts)
    {
        UINT w, h;
        for (bool shaded : {true, false}) {
            UseD3D8ShadedRows(shaded);
            FillBackground(dev, 3);
            TakeD3D8RasterCounts(dev);
            draw();
            (shaded ? rowCounts : pixelCounts) = TakeD3D8RasterCounts(dev);
            (shaded ? rows : pixels) = ReadBack(dev, w, h);
        }
    }
    IDirect3DTexture8* frames[2] = {nullptr, nullptr};
};

TEST_F(ScreenPasses, TwoFrameBlendMatchesThePipeline)
{
    dev->SetTexture(0, frames[0]);
    dev->SetTexture(1, frames[1]);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDDIFFUSEALPHA);
    dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    // The whole target one texel a pixel (the frame targets), a part of
    // it, and scaled (texels stepped and clamped).
    struct Geometry {
        float x0, y0, x1, y1, u1, v1;
    };
    const Geometry geometries[] = {{-0.5f, -0.5f, 31.5f, 23.5f, 1.0f, 0.75f},
                                   {2.5f, 3.5f, 19.5f, 11.5f, 17.0f / 32, 8.0f / 32},
                                   {-0.5f, -0.5f, 31.5f, 23.5f, 1.3f, 0.9f}};
    for (const Geometry& g : geometries)
    for (DWORD ratio : {0x00FFFFFFu, 0x80FFFFFFu, 0xC0FFFFFFu, 0xFFFFFFFFu})
    for (DWORD alphaOp : {DWORD(D3DTOP_MODULATE), DWORD(D3DTOP_SELECTARG1), DWORD(D3DTOP_SELECTARG2)})
    for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR})
    for (bool blend : {false, true}) {
        SCOPED_TRACE(testing::Message() << "quad " << g.x0 << "," << g.y0 << " uv " << g.u1 << "," << g.v1
                                        << " ratio " << std::hex << ratio << std::dec << " alpha op " << alphaOp
                                        << " filter " << filter << (blend ? " blended" : ""));
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, alphaOp);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        for (DWORD stage : {0, 1}) {
            dev->SetTextureStageState(stage, D3DTSS_MAGFILTER, filter);
            dev->SetTextureStageState(stage, D3DTSS_MINFILTER, filter);
        }
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        std::vector<DWORD> rows, pixels;
        D3D8RasterCounts rowCounts, pixelCounts;
        BothWays([&] { DrawQuad(dev, g.x0, g.y0, g.x1, g.y1, ratio, 0, 0, g.u1, g.v1); }, rows, pixels, rowCounts,
                 pixelCounts);
        EXPECT_GT(rowCounts.rowPixels, 0u);
        EXPECT_EQ(rowCounts.pipelinePixels, 0u);
        EXPECT_EQ(pixelCounts.rowPixels, 0u);
        EXPECT_EQ(Differences(rows, pixels), 0);
    }
}

TEST_F(ScreenPasses, TintsMatchThePipeline)
{
    dev->SetTexture(0, nullptr);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    struct Blend {
        DWORD src, dst, op, mask;
    };
    const Blend blends[] = {
        {D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, D3DBLENDOP_ADD, 7}, // the game's tint
        {D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, D3DBLENDOP_ADD, 15},
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 15},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, 15},
        {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 15},
        {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, 15},
        {D3DBLEND_SRCALPHA, D3DBLEND_ONE, 0, 7}, // operation 0 adds
        {D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, 15},
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_REVSUBTRACT, 15},
    };
    // One colour, colours down the screen only, and four corners apart.
    const DWORD corners[][4] = {{0x80402010, 0x80402010, 0x80402010, 0x80402010},
                                {0x20FF8000, 0x20FF8000, 0xE00080FF, 0xE00080FF},
                                {0x10FF0000, 0x9000FF00, 0xF00000FF, 0x40FFFFFF}};
    // The whole target, and rows of 27 pixels (groups of eight and a rest).
    struct Place {
        float x0, y0, x1, y1;
    };
    const Place places[] = {{-0.5f, -0.5f, 31.5f, 23.5f}, {2.5f, 1.5f, 29.5f, 20.5f}};
    for (bool wide : {true, false})
    for (const Place& at : places)
    for (const Blend& b : blends)
    for (const auto& c : corners)
    for (bool alphaTest : {false, true})
    for (bool asTriangles : {false, true}) {
        SCOPED_TRACE(testing::Message() << (wide ? "wide" : "SSE2") << " at " << at.x0 << "," << at.y0 << " blend "
                                        << b.src << "/" << b.dst << "/" << b.op << " mask " << b.mask
                                        << " corners " << std::hex << c[0] << "," << c[3] << std::dec
                                        << (alphaTest ? " alpha test" : "") << (asTriangles ? " triangles" : ""));
        UseD3D8WideVectors(wide);
        dev->SetRenderState(D3DRS_SRCBLEND, b.src);
        dev->SetRenderState(D3DRS_DESTBLEND, b.dst);
        dev->SetRenderState(D3DRS_BLENDOP, b.op);
        dev->SetRenderState(D3DRS_COLORWRITEENABLE, b.mask);
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, alphaTest);
        dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        dev->SetRenderState(D3DRS_ALPHAREF, 0x60);
        const TLVertex q[4] = {{at.x0, at.y0, 0.5f, 1, c[0], 0, 0},
                               {at.x1, at.y0, 0.5f, 1, c[1], 1, 0},
                               {at.x0, at.y1, 0.5f, 1, c[2], 0, 1},
                               {at.x1, at.y1, 0.5f, 1, c[3], 1, 1}};
        std::vector<DWORD> rows, pixels;
        D3D8RasterCounts rowCounts, pixelCounts;
        BothWays([&] { DrawCorners(dev, q, asTriangles); }, rows, pixels, rowCounts, pixelCounts);
        EXPECT_EQ(rowCounts.pipelinePixels, 0u);
        EXPECT_GT(rowCounts.rowPixels, 0u);
        EXPECT_EQ(Differences(rows, pixels), 0);
    }
    UseD3D8WideVectors(true);
}

TEST_F(ScreenPasses, ShadedSpritesMatchThePipeline)
{
    // A texture modulated by corner colours that differ (a character's
    // shadow), blended, colour only, over the target.
    dev->SetTexture(0, frames[0]);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
    const TLVertex q[4] = {{1.3f, 2.2f, 0.5f, 1, 0x80FF8040, 0, 0},
                           {29.7f, 0.6f, 0.5f, 1, 0xFF4080FF, 1.2f, 0},
                           {3.1f, 22.4f, 0.5f, 1, 0x20FFFFFF, 0, 0.9f},
                           {30.2f, 21.9f, 0.5f, 1, 0xC0000000, 1.2f, 0.9f}};
    for (DWORD alphaOp : {DWORD(D3DTOP_MODULATE), DWORD(D3DTOP_SELECTARG1)})
    for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR})
    for (DWORD address : {D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP}) {
        SCOPED_TRACE(testing::Message() << "alpha op " << alphaOp << " filter " << filter << " address " << address);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, alphaOp);
        dev->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
        dev->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
        dev->SetTextureStageState(0, D3DTSS_ADDRESSU, address);
        dev->SetTextureStageState(0, D3DTSS_ADDRESSV, address);
        std::vector<DWORD> rows, pixels;
        D3D8RasterCounts rowCounts, pixelCounts;
        BothWays([&] { DrawCorners(dev, q, false); }, rows, pixels, rowCounts, pixelCounts);
        EXPECT_GT(rowCounts.rowPixels, 0u);
        EXPECT_EQ(rowCounts.pipelinePixels, 0u);
        EXPECT_EQ(Differences(rows, pixels), 0);
    }
}

TEST_F(ScreenPasses, ShadowsMatchThePipeline)
{
    // A character's shadow: the frame's texels laid down slanted, modulated
    // by corner colours that fade toward the top, blended over the target.
    // Texels stay inside the texture, so the vectorised rows draw them
    // with a colour per pixel; a clear band of texels leaves whole groups
    // of pixels untouched. Point sampled, both vector widths, as a strip
    // and as two triangles, with and without alpha test and alpha writes;
    // on a larger target a shadow big enough that its rows' texels are
    // fetched one by one.
    struct Shadow {
        UINT width, height;
        TLVertex q[4];
    };
    const Shadow shadows[] = {
        // Black, faint at the top, denser at the foot (the game's shadow).
        {32, 24,
         {{9.6f, 1.3f, 0.5f, 1, 0x10000000, 0, 0},
          {30.2f, 3.1f, 0.5f, 1, 0x10000000, 0.97f, 0},
          {0.4f, 22.5f, 0.5f, 1, 0x80000000, 0, 0.97f},
          {24.7f, 22.5f, 0.5f, 1, 0x80000000, 0.97f, 0.97f}}},
        // Colours that change too, texels stepped by fractions.
        {32, 24,
         {{3.3f, 0.2f, 0.5f, 1, 0xF0FF8040, 0.05f, 0.1f},
          {31.1f, 5.6f, 0.5f, 1, 0x2040FF80, 0.6f, 0.02f},
          {1.7f, 20.4f, 0.5f, 1, 0x90FFFFFF, 0.2f, 0.9f},
          {27.2f, 23.1f, 0.5f, 1, 0xC0102030, 0.8f, 0.85f}}},
        // Shrunk: several texels a pixel.
        {32, 24,
         {{4.5f, 4.5f, 0.5f, 1, 0x20FFFFFF, 0, 0},
          {14.5f, 6.5f, 0.5f, 1, 0x40FFFFFF, 0.99f, 0},
          {2.5f, 12.5f, 0.5f, 1, 0xA0FFFFFF, 0, 0.99f},
          {12.5f, 14.5f, 0.5f, 1, 0xFFFFFFFF, 0.99f, 0.99f}}},
        // Large and slanted.
        {256, 200,
         {{60.3f, 2.7f, 0.5f, 1, 0x10000000, 0, 0},
          {250.1f, 30.2f, 0.5f, 1, 0x18000000, 0.98f, 0},
          {3.6f, 190.4f, 0.5f, 1, 0x80000000, 0, 0.98f},
          {210.9f, 197.2f, 0.5f, 1, 0x90000000, 0.98f, 0.98f}}},
    };
    std::mt19937 rng(9);
    std::vector<DWORD> texels(32 * 32);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = (i % 32) < 12 ? rng() & 0x00FFFFFFu : rng();
    for (const Shadow& shadow : shadows) {
        dev->Release();
        dev = MakeDevice(shadow.width, shadow.height);
        ASSERT_NE(dev, nullptr);
        PlainState(dev);
        IDirect3DTexture8* frame = MakeTexture(dev, 32, 32, D3DFMT_A8R8G8B8, texels);
        dev->SetTexture(0, frame);
        ShadowState(dev);
        dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        dev->SetRenderState(D3DRS_ALPHAREF, 0x08);
        for (bool wide : {true, false})
        for (bool triangles : {false, true})
        for (BOOL alphaTest : {FALSE, TRUE})
        for (DWORD mask : {DWORD(7), DWORD(15)}) {
            SCOPED_TRACE(testing::Message() << "shadow " << (&shadow - shadows) << " wide " << wide << " triangles "
                                            << triangles << " alpha test " << alphaTest << " mask " << mask);
            UseD3D8WideVectors(wide);
            dev->SetRenderState(D3DRS_ALPHATESTENABLE, alphaTest);
            dev->SetRenderState(D3DRS_COLORWRITEENABLE, mask);
            std::vector<DWORD> rows, pixels;
            D3D8RasterCounts rowCounts, pixelCounts;
            BothWays([&] { DrawCorners(dev, shadow.q, triangles); }, rows, pixels, rowCounts, pixelCounts);
            EXPECT_GT(rowCounts.pointSpanPixels, 0u);
            EXPECT_EQ(rowCounts.pipelinePixels + rowCounts.rowPixels, 0u);
            EXPECT_EQ(Differences(rows, pixels), 0);
        }
        UseD3D8WideVectors(true);
        dev->SetTexture(0, nullptr);
        frame->Release();
    }
}

TEST_F(ScreenPasses, ShadedQuadsOfEveryRowKindMatchThePipeline)
{
    // Shaded sprites (a texture modulated by corner colours, blended) whose
    // rows take the vectorised rows in every way they can: one colour along
    // each row (top and bottom edges level, as a shadow's foot), colours
    // summed along the rows (crossing powers of two, in one channel or all
    // four, over short and long rows), texels of gentle and steep slants,
    // mirrored, from a texture narrower than eight texels, and up to the
    // texture's right and bottom edges. Each against the full pipeline, with
    // every vector width, as a strip and as two triangles, with and without
    // alpha test, the target's alpha written, kept or alone written, and with
    // the colour or the alpha taken from the texture alone (not modulated);
    // blended, added or drawn over; alpha summed through several powers of
    // two along each row; clipped by the target's edges; and a texel column
    // that follows the row alone.
    struct Case {
        const char* name;
        UINT texWidth, texHeight;
        TLVertex q[4];
    };
    const Case cases[] = {
        {"one colour along each row", 32, 32,
         {{10.3f, 2.2f, 0.5f, 1, 0x30402010, 0, 0},
          {70.6f, 2.2f, 0.5f, 1, 0x30402010, 1, 0},
          {4.1f, 50.7f, 0.5f, 1, 0xE0806040, 0, 1},
          {80.2f, 50.7f, 0.5f, 1, 0xE0806040, 1, 1}}},
        {"slanted, fading", 32, 32,
         {{30.5f, 1.3f, 0.5f, 1, 0x10000000, 0, 0},
          {88.2f, 12.7f, 0.5f, 1, 0x10000000, 0.97f, 0},
          {3.4f, 60.2f, 0.5f, 1, 0x80000000, 0, 0.97f},
          {60.9f, 60.2f, 0.5f, 1, 0x80000000, 0.97f, 0.97f}}},
        {"mirrored", 32, 32,
         {{30.5f, 1.3f, 0.5f, 1, 0x10000000, 0.97f, 0},
          {88.2f, 12.7f, 0.5f, 1, 0x10000000, 0, 0},
          {3.4f, 60.2f, 0.5f, 1, 0x80000000, 0.97f, 0.97f},
          {60.9f, 60.2f, 0.5f, 1, 0x80000000, 0, 0.97f}}},
        {"steep", 32, 32,
         {{40.2f, 1.6f, 0.5f, 1, 0x20FFFFFF, 0, 0},
          {58.7f, 55.1f, 0.5f, 1, 0x40FFFFFF, 0.99f, 0},
          {14.3f, 10.2f, 0.5f, 1, 0xA0FFFFFF, 0, 0.99f},
          {32.8f, 63.4f, 0.5f, 1, 0xF0FFFFFF, 0.99f, 0.99f}}},
        {"right and bottom edges", 32, 32,
         {{20.5f, 3.3f, 0.5f, 1, 0x60000000, 0.55f, 0.1f},
          {94.8f, 9.9f, 0.5f, 1, 0x08000000, 0.999f, 0.12f},
          {12.2f, 58.6f, 0.5f, 1, 0xF0000000, 0.55f, 0.999f},
          {90.1f, 61.7f, 0.5f, 1, 0x90000000, 0.999f, 0.999f}}},
        {"narrow texture", 6, 40,
         {{30.5f, 1.3f, 0.5f, 1, 0x10000000, 0, 0},
          {88.2f, 12.7f, 0.5f, 1, 0x10000000, 0.97f, 0},
          {3.4f, 60.2f, 0.5f, 1, 0x80000000, 0, 0.97f},
          {60.9f, 60.2f, 0.5f, 1, 0x80000000, 0.97f, 0.97f}}},
        {"every channel, long rows", 32, 32,
         {{0.6f, 0.4f, 0.5f, 1, 0x05FF0710, 0.02f, 0.05f},
          {95.3f, 6.1f, 0.5f, 1, 0xFA08F080, 0.98f, 0.02f},
          {2.2f, 63.1f, 0.5f, 1, 0x9033C0FF, 0.03f, 0.95f},
          {94.1f, 57.8f, 0.5f, 1, 0x40FE0001, 0.97f, 0.99f}}},
        // Alpha from 2 to 254 along each row: every row's sums cross
        // several powers of two.
        {"alpha through several powers of two", 32, 32,
         {{1.4f, 3.3f, 0.5f, 1, 0x02000000, 0, 0},
          {93.6f, 1.2f, 0.5f, 1, 0xFE000000, 0.98f, 0},
          {3.7f, 60.8f, 0.5f, 1, 0x02000000, 0, 0.98f},
          {91.3f, 62.6f, 0.5f, 1, 0xFD000000, 0.98f, 0.98f}}},
        {"clipped by the target's edges", 32, 32,
         {{-20.3f, -14.6f, 0.5f, 1, 0x10000000, 0, 0},
          {130.2f, -3.1f, 0.5f, 1, 0x20000000, 0.97f, 0},
          {-31.4f, 80.2f, 0.5f, 1, 0x80000000, 0, 0.97f},
          {110.9f, 90.7f, 0.5f, 1, 0xF0000000, 0.97f, 0.97f}}},
        // u the same along each row, rising by about one 65536th of a
        // texel a row through the texel edge at 16; v in fractional steps.
        {"texel column by row alone, across a texel edge", 32, 32,
         {{4.5f, 1.5f, 0.5f, 1, 0x30FFFFFF, 0.4999943f, 0.03f},
          {90.5f, 1.5f, 0.5f, 1, 0x30FFFFFF, 0.4999943f, 0.91f},
          {4.5f, 61.5f, 0.5f, 1, 0xE0FFFFFF, 0.5000057f, 0.12f},
          {90.5f, 61.5f, 0.5f, 1, 0xE0FFFFFF, 0.5000057f, 0.99f}}},
    };
    dev->Release();
    dev = MakeDevice(96, 64);
    ASSERT_NE(dev, nullptr);
    PlainState(dev);
    ShadowState(dev);
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    dev->SetRenderState(D3DRS_ALPHAREF, 0x08);
    std::mt19937 rng(13);
    for (const Case& c : cases) {
        // Random texels, the left third clear.
        std::vector<DWORD> texels(size_t(c.texWidth) * c.texHeight);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = (i % c.texWidth) * 3 < c.texWidth ? rng() & 0x00FFFFFFu : rng();
        IDirect3DTexture8* texture = MakeTexture(dev, c.texWidth, c.texHeight, D3DFMT_A8R8G8B8, texels);
        dev->SetTexture(0, texture);
        const std::pair<DWORD, DWORD> ops[] = {{D3DTOP_MODULATE, D3DTOP_MODULATE},
                                               {D3DTOP_MODULATE, D3DTOP_SELECTARG1},
                                               {D3DTOP_SELECTARG1, D3DTOP_MODULATE}};
        // Blended, added, drawn over the target, and added by the source's
        // alpha (a light, with the blend operation 0 that adds).
        struct Blend {
            DWORD src, dst, op;
        };
        const Blend blends[] = {{D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
                                {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD},
                                {D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD},
                                {D3DBLEND_SRCALPHA, D3DBLEND_ONE, 0}};
        for (const Blend& blend : blends)
        for (const auto& op : ops)
        for (int lanes : {16, 8, 4})
        for (bool triangles : {false, true})
        for (BOOL alphaTest : {FALSE, TRUE})
        for (DWORD mask : {DWORD(7), DWORD(15), DWORD(8)}) {
            SCOPED_TRACE(testing::Message() << c.name << " blend " << blend.src << "/" << blend.dst << "/"
                                            << blend.op << " colour op " << op.first << " alpha op " << op.second << " lanes "
                                            << lanes << " triangles " << triangles << " alpha test " << alphaTest
                                            << " mask " << mask);
            dev->SetRenderState(D3DRS_SRCBLEND, blend.src);
            dev->SetRenderState(D3DRS_DESTBLEND, blend.dst);
            dev->SetRenderState(D3DRS_BLENDOP, blend.op);
            dev->SetTextureStageState(0, D3DTSS_COLOROP, op.first);
            dev->SetTextureStageState(0, D3DTSS_ALPHAOP, op.second);
            UseD3D8WidestVectors(lanes == 16);
            UseD3D8WideVectors(lanes >= 8);
            dev->SetRenderState(D3DRS_ALPHATESTENABLE, alphaTest);
            dev->SetRenderState(D3DRS_COLORWRITEENABLE, mask);
            std::vector<DWORD> rows, pixels;
            D3D8RasterCounts rowCounts, pixelCounts;
            BothWays([&] { DrawCorners(dev, c.q, triangles); }, rows, pixels, rowCounts, pixelCounts);
            EXPECT_GT(rowCounts.pointSpanPixels, 1000u);
            EXPECT_EQ(rowCounts.pipelinePixels + rowCounts.rowPixels, 0u);
            EXPECT_EQ(Differences(rows, pixels), 0);
        }
        UseD3D8WidestVectors(true);
        UseD3D8WideVectors(true);
        dev->SetTexture(0, nullptr);
        texture->Release();
    }
}

TEST_F(ScreenPasses, RandomShadowsMatchThePipeline)
{
    // Black shadows of random slant, size and corner alphas, sixteen and
    // eight pixels at a time: rows whose alpha crosses one or several powers
    // of two anywhere in a group of pixels, rows of every length, the
    // target's alpha written or kept.
    dev->Release();
    dev = MakeDevice(96, 64);
    ASSERT_NE(dev, nullptr);
    PlainState(dev);
    ShadowState(dev);
    std::mt19937 rng(21);
    std::vector<DWORD> texels(32 * 32);
    for (DWORD& t : texels)
        t = rng();
    IDirect3DTexture8* texture = MakeTexture(dev, 32, 32, D3DFMT_A8R8G8B8, texels);
    dev->SetTexture(0, texture);
    std::uniform_real_distribution<float> across(0.0f, 96.0f), down(0.0f, 64.0f), lean(-30.0f, 30.0f);
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(testing::Message() << "shadow " << i);
        const float footY = 20.0f + down(rng) * 0.7f, topY = footY - 8.0f - down(rng) * 0.3f;
        const float footX = across(rng) * 0.6f, width = 8.0f + across(rng) * 0.5f, slant = lean(rng);
        const DWORD topAlpha = rng() & 0xFF, footAlpha = rng() & 0xFF, tilt = rng() & 0x3F;
        const TLVertex q[4] = {
            {footX + slant, topY, 0.5f, 1, (topAlpha << 24), 0, 0},
            {footX + slant + width, topY + float(tilt) / 8.0f, 0.5f, 1, (((topAlpha + tilt) & 0xFF) << 24), 0.97f, 0},
            {footX, footY, 0.5f, 1, footAlpha << 24, 0, 0.97f},
            {footX + width * 0.8f, footY, 0.5f, 1, (footAlpha ^ tilt) << 24, 0.97f, 0.97f}};
        dev->SetRenderState(D3DRS_COLORWRITEENABLE, i % 2 ? DWORD(7) : DWORD(15));
        for (bool widest : {true, false}) {
            UseD3D8WidestVectors(widest);
            std::vector<DWORD> rows, pixels;
            D3D8RasterCounts rowCounts, pixelCounts;
            BothWays([&] { DrawCorners(dev, q, i % 3 == 0); }, rows, pixels, rowCounts, pixelCounts);
            EXPECT_GT(rowCounts.pointSpanPixels, 0u);
            EXPECT_EQ(rowCounts.pipelinePixels + rowCounts.rowPixels, 0u);
            EXPECT_EQ(Differences(rows, pixels), 0) << (widest ? "sixteen" : "eight") << " at a time";
        }
    }
    UseD3D8WidestVectors(true);
    dev->SetTexture(0, nullptr);
    texture->Release();
}

TEST_F(ScreenPasses, TargetsWithoutAlphaAndDepthWritesMatchThePipeline)
{
    dev->Release();
    dev = MakeDevice(32, 24, D3DFMT_X8R8G8B8, true);
    ASSERT_NE(dev, nullptr);
    PlainState(dev);
    dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVDESTALPHA);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    dev->SetRenderState(D3DRS_ALPHAREF, 0x60);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    const TLVertex q[4] = {{-0.5f, -0.5f, 0.25f, 1, 0x10FF0000, 0, 0},
                           {31.5f, -0.5f, 0.25f, 1, 0x9000FF00, 1, 0},
                           {-0.5f, 23.5f, 0.75f, 1, 0xF00000FF, 0, 1},
                           {31.5f, 23.5f, 0.75f, 1, 0x40FFFFFF, 1, 1}};
    // The depth written shows through a white quad at 0.5 drawn where the
    // depth is at least that.
    std::vector<DWORD> pixels[2], probed[2];
    for (bool shaded : {true, false}) {
        UseD3D8ShadedRows(shaded);
        FillBackground(dev, 3);
        dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
        TakeD3D8RasterCounts(dev);
        DrawCorners(dev, q, true);
        EXPECT_EQ(TakeD3D8RasterCounts(dev).rowPixels > 0, shaded);
        UINT w, h;
        pixels[shaded] = ReadBack(dev, w, h);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        DrawQuad(dev, -0.5f, -0.5f, 31.5f, 23.5f, 0xFFFFFFFF);
        probed[shaded] = ReadBack(dev, w, h);
    }
    EXPECT_EQ(Differences(pixels[0], pixels[1]), 0);
    EXPECT_EQ(Differences(probed[0], probed[1]), 0);
    EXPECT_NE(Differences(pixels[1], probed[1]), 0);
    EXPECT_NE(Differences(pixels[1], probed[1]), 32 * 24) << "the depth written holds some pixels back";
}

TEST_F(SpriteState, OpaqueRowsWritingDepthMatchThePipeline)
{
    // The ground drawn into a back buffer with a depth buffer: opaque
    // texels by white with an alpha, the alpha test on, the depth written
    // where a pixel is drawn, which a white quad drawn where the depth is at
    // least its own shows.
    dev->SetTexture(0, nullptr);
    dev->Release();
    tex->Release();
    dev = MakeDevice(32, 24, D3DFMT_X8R8G8B8, true);
    ASSERT_NE(dev, nullptr);
    // The texture made anew on this device: rows of opaque texels (a
    // ground tile's inside), then texels of alpha 0 and 255 beside others
    // (its corners).
    std::mt19937 rng(7);
    std::vector<DWORD> texels(13 * 9);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = i < 13 * 4 || i % 3 == 0 ? rng() | 0xFF000000u : i % 5 == 0 ? rng() & 0x00FFFFFFu : rng();
    tex = MakeTexture(dev, 13, 9, D3DFMT_A8R8G8B8, texels);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    dev->SetTexture(0, tex);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    std::vector<DWORD> pixels[2], probed[2], matched[2];
    // Eight places along a row: the depth's eight pixels start at every
    // offset within its lines.
    for (int shift = 0; shift < 8; ++shift)
    for (DWORD colour : {0x90FFFFFFu, 0xFFFFFFFFu})
    for (bool wide : {true, false}) {
        SCOPED_TRACE(testing::Message() << std::hex << colour << (wide ? " wide" : " SSE2") << " shift " << shift);
        UseD3D8WideVectors(wide);
        for (bool full : {false, true}) {
            Pipeline(full);
            FillBackground(dev, 5);
            dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
            dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
            dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
            dev->SetTexture(0, tex);
            TLVertex q[4];
            Corners(q, 1.5f + float(shift), 2.5f, 13, 9, 0, 0, 1, 1, colour);
            for (TLVertex& v : q)
                v.z = 0.25f;
            TakeD3D8RasterCounts(dev);
            DrawCorners(dev, q, false);
            EXPECT_EQ(TakeD3D8RasterCounts(dev).pointSpanPixels > 0, !full);
            UINT w, h;
            pixels[full] = ReadBack(dev, w, h);
            dev->SetTexture(0, nullptr);
            dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
            DrawQuad(dev, -0.5f, -0.5f, 31.5f, 23.5f, 0xFFFFFFFF);
            probed[full] = ReadBack(dev, w, h);
            // The depth written is the quad's own, bit for bit: a quad at
            // that depth drawn where the depth equals it.
            TLVertex at[4];
            Corners(at, -0.5f, -0.5f, 32, 24, 0, 0, 1, 1, 0xFF00FF00);
            for (TLVertex& v : at)
                v.z = 0.25f;
            dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_EQUAL);
            DrawCorners(dev, at, false);
            matched[full] = ReadBack(dev, w, h);
        }
        EXPECT_EQ(Differences(pixels[0], pixels[1]), 0);
        EXPECT_EQ(Differences(probed[0], probed[1]), 0);
        EXPECT_NE(Differences(pixels[0], probed[0]), 0);
        EXPECT_EQ(Differences(matched[0], matched[1]), 0);
        EXPECT_NE(Differences(probed[0], matched[0]), 0) << "the quad at the ground's depth shows over it";
    }
}

TEST_F(ScreenPasses, ShadowsWritingDepthMatchThePipeline)
{
    // A shadow at one depth over a target with alpha and a depth buffer:
    // the depth written (where the alpha test passes) shows through a white
    // quad at 0.5 drawn where the depth is at least that.
    dev->Release();
    dev = MakeDevice(48, 32, D3DFMT_A8R8G8B8, true);
    ASSERT_NE(dev, nullptr);
    PlainState(dev);
    std::mt19937 rng(21);
    std::vector<DWORD> texels(32 * 32);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = (i % 32) < 10 ? rng() & 0x00FFFFFFu : rng();
    IDirect3DTexture8* frame = MakeTexture(dev, 32, 32, D3DFMT_A8R8G8B8, texels);
    dev->SetTexture(0, frame);
    ShadowState(dev);
    dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    dev->SetRenderState(D3DRS_ALPHAREF, 0x20);
    const TLVertex q[4] = {{12.6f, 1.3f, 0.4f, 1, 0x10000000, 0, 0},
                           {46.2f, 6.1f, 0.4f, 1, 0x10000000, 0.97f, 0},
                           {0.4f, 30.5f, 0.4f, 1, 0x80000000, 0, 0.97f},
                           {37.7f, 30.5f, 0.4f, 1, 0x80000000, 0.97f, 0.97f}};
    for (bool widest : {true, false})
    for (BOOL alphaTest : {FALSE, TRUE}) {
        SCOPED_TRACE(testing::Message() << "alpha test " << alphaTest << " widest vectors " << widest);
        UseD3D8WidestVectors(widest);
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, alphaTest);
        std::vector<DWORD> pixels[2], probed[2];
        for (bool shaded : {true, false}) {
            UseD3D8ShadedRows(shaded);
            FillBackground(dev, 3);
            dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
            dev->SetTexture(0, frame);
            dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
            TakeD3D8RasterCounts(dev);
            DrawCorners(dev, q, true);
            const D3D8RasterCounts counts = TakeD3D8RasterCounts(dev);
            EXPECT_EQ(counts.pointSpanPixels > 0, shaded);
            UINT w, h;
            pixels[shaded] = ReadBack(dev, w, h);
            dev->SetTexture(0, nullptr);
            dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
            dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
            DrawQuad(dev, -0.5f, -0.5f, 47.5f, 31.5f, 0xFFFFFFFF);
            probed[shaded] = ReadBack(dev, w, h);
        }
        EXPECT_EQ(Differences(pixels[0], pixels[1]), 0);
        EXPECT_EQ(Differences(probed[0], probed[1]), 0);
        EXPECT_NE(Differences(pixels[1], probed[1]), 48 * 32) << "the depth written holds some pixels back";
    }
    UseD3D8WidestVectors(true);
    dev->SetTexture(0, nullptr);
    frame->Release();
}

TEST_F(ScreenPasses, ShadowsFollowTheirTextureWhenItIsWritten)
{
    // Rows whose texels are all clear are passed over: after the texture is
    // written - locked, updated, cleared or drawn into as a target - the
    // rows follow what it holds now.
    dev->Release();
    dev = MakeDevice(64, 48);
    ASSERT_NE(dev, nullptr);
    PlainState(dev);
    std::vector<DWORD> texels(32 * 32);
    std::mt19937 rng(8);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = (i / 32) < 12 ? rng() & 0x00FFFFFFu : rng(); // the top rows clear
    IDirect3DTexture8* frame = MakeTexture(dev, 32, 32, D3DFMT_A8R8G8B8, texels);
    IDirect3DTexture8* shown = frame;
    const TLVertex q[4] = {{20.6f, 1.3f, 0.5f, 1, 0x30000000, 0, 0},
                           {62.2f, 9.1f, 0.5f, 1, 0x30000000, 0.97f, 0},
                           {0.4f, 46.5f, 0.5f, 1, 0xC0000000, 0, 0.97f},
                           {41.7f, 46.5f, 0.5f, 1, 0xC0000000, 0.97f, 0.97f}};
    const auto drawn = [&](const char* step) {
        SCOPED_TRACE(step);
        dev->SetTexture(0, shown);
        ShadowState(dev);
        std::vector<DWORD> rows, pixels;
        D3D8RasterCounts rowCounts, pixelCounts;
        BothWays([&] { DrawCorners(dev, q, true); }, rows, pixels, rowCounts, pixelCounts);
        EXPECT_GT(rowCounts.pointSpanPixels, 500u);
        EXPECT_EQ(Differences(rows, pixels), 0);
        dev->SetTexture(0, nullptr);
        return rows;
    };
    const std::vector<DWORD> clearTop = drawn("the top rows clear");

    // Locked and written: every texel opaque.
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(frame->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] |= 0xFF000000u;
    frame->UnlockRect(0);
    EXPECT_NE(Differences(drawn("locked and made opaque"), clearTop), 0);

    // A target texture: updated from the first texels, cleared, then an
    // opaque quad drawn into its bottom half.
    IDirect3DTexture8* staged = MakeTexture(dev, 32, 32, D3DFMT_A8R8G8B8, texels, D3DPOOL_SYSTEMMEM);
    IDirect3DTexture8* target = nullptr;
    ASSERT_EQ(dev->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target), D3D_OK);
    shown = target;
    ASSERT_EQ(dev->UpdateTexture(staged, target), D3D_OK);
    EXPECT_EQ(Differences(drawn("updated"), clearTop), 0);
    IDirect3DSurface8* backBuffer = nullptr;
    IDirect3DSurface8* level = nullptr;
    ASSERT_EQ(dev->GetRenderTarget(&backBuffer), D3D_OK);
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
    ASSERT_EQ(dev->SetRenderTarget(level, nullptr), D3D_OK);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
    ASSERT_EQ(dev->SetRenderTarget(backBuffer, nullptr), D3D_OK);
    const std::vector<DWORD> allClear = drawn("cleared to alpha 0");
    EXPECT_NE(Differences(allClear, clearTop), 0);
    ASSERT_EQ(dev->SetRenderTarget(level, nullptr), D3D_OK);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    DrawQuad(dev, -0.5f, 15.5f, 31.5f, 31.5f, 0xFF402010);
    ASSERT_EQ(dev->SetRenderTarget(backBuffer, nullptr), D3D_OK);
    EXPECT_NE(Differences(drawn("the bottom half drawn"), allClear), 0);
    level->Release();
    backBuffer->Release();
    target->Release();
    staged->Release();
    frame->Release();
}

} // namespace
