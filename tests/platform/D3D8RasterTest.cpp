// Pixel tests of the software rasteriser: coverage by the top-left rule,
// texel layouts, texture stages, alpha test, blending, write mask, depth,
// filtering and lines.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "D3D8TestUtil.h"

using namespace d3d8test;

namespace {

// Each test gets a fresh 32 x 24 device cleared to zero, so render states never carry over from
// one test to the next. A test may put another device in dev, as long as it releases the old one;
// TearDown releases whichever is there.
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
        // TearDown also runs after SetUp has failed its assertion, and then dev is null.
        if (dev)
            dev->Release();
    }
    // Pixels that differ from the clear colour, and their bounding box.
    int Covered(int& l, int& t, int& r, int& b)
    {
        UINT w, h;
        const auto px = ReadBack(dev, w, h);
        int n = 0;
        // The first hit replaces all four starting values. With nothing drawn they stay at 1048576
        // and -1, so the box means something only when the count is above zero. The comparison is
        // with zero, so it fits only a target cleared to zero, and a pixel drawn as zero is not
        // counted.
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

// Pixel centres lie on whole coordinates, so a quad takes each x with x0 <= x < x1, and y
// likewise. From 0.25 to 2.75 that is x 1 and 2, from 0.25 to 1.75 only y 1: two pixels. Between
// 4.1 and 4.9 there is no whole number, so nothing is drawn however tall the quad is.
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
    // Without culling a quad is drawn as a rectangle; with culling as its
    // two triangles. Both cover the same pixels.
    for (DWORD cull : {D3DCULL_NONE, D3DCULL_CCW})
    for (const Case& c : cases) {
        dev->SetRenderState(D3DRS_CULLMODE, cull);
        // Covered counts over the whole target, so the pixels of the case before have to go first.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        dev->SetTexture(0, nullptr);
        DrawQuad(dev, c.x0, c.y0, c.x1, c.y1, 0xFFFFFFFF);
        int l, t, r, b;
        const int n = Covered(l, t, r, b);
        SCOPED_TRACE(testing::Message() << "cull " << cull << ": " << c.x0 << "," << c.y0 << " - " << c.x1 << ","
                                        << c.y1);
        EXPECT_EQ(n, c.count);
        // An empty case leaves Covered's starting values in the box, which the zeros in the table
        // would not match.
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
    // Each quad adds 1 to every channel, so a pixel under both ends at 2, and one on a diagonal
    // that was drawn by both triangles would reach 3 there. All four channels get the same amount,
    // so checking the low byte is enough.
    DrawQuad(dev, 0.3f, 0.7f, 21.9f, 17.2f, 0x01010101);
    // A skewed quad too.
    const TLVertex q[4] = {{3.2f, 1.1f, 0, 1, 0x01010101, 0, 0},
                           {25.7f, 4.4f, 0, 1, 0x01010101, 0, 0},
                           {1.3f, 20.6f, 0, 1, 0x01010101, 0, 0},
                           {29.9f, 22.8f, 0, 1, 0x01010101, 0, 0}};
    // In a strip of four vertices the two triangles share the edge between the second and third,
    // here the slanted line from (25.7, 4.4) to (1.3, 20.6).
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
    // Direct3D multiplies row vectors, so the translation sits in row 3. x = 4.5 becomes 4.5 *
    // 2/32 - 1 = -0.71875, which the 32-pixel viewport maps back to 4.5. The negative y scale
    // keeps y pointing down, so vertices can be given in pixels.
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
    // XYZ without RHW sends the vertices through the transforms, unlike the already transformed
    // TLVertex. The order of V's members has to follow the format: position, diffuse, then one
    // pair of texture coordinates, with sizeof(V) as the stride.
    dev->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    dev->BeginScene();
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK);
    dev->EndScene();
    int l, t, r, b;
    // The centres between 4.5 and 10.5 are 5 to 10, and between 2.5 and 6.5 they are 3 to 6. A
    // small rounding error in the transform does not matter here, since every edge is half a pixel
    // from the nearest centre.
    EXPECT_EQ(Covered(l, t, r, b), 6 * 4);
    EXPECT_EQ(l, 5);
    EXPECT_EQ(t, 3);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(b, 6);
}

TEST(D3D8TexelLayout, ReadAndWriteMatchDirect3DBitPositions)
{
    // The bytes are in memory order, low byte first: 0x21, 0x43 is the word 0x4321, whose four-bit
    // channels 4, 3, 2, 1 widen by repeating the digit to 0x44332211. Formats without alpha read
    // as opaque, and A8 reads with black as its colour.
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
        // Writing the colour back has to give the same bytes, so the values in the table are ones
        // that each format can hold exactly.
        std::vector<BYTE> back(c.bytes.size(), 0);
        D3D8WriteTexel(c.f, back.data(), c.argb);
        if (c.f != D3DFMT_X8R8G8B8 && c.f != D3DFMT_X1R5G5B5) // the X bits are free
            EXPECT_EQ(back, c.bytes);
    }
}

TEST(D3D8TexelLayout, PitchesAndLockedRectangles)
{
    IDirect3DDevice8* dev = MakeDevice(8, 8);
    // Rows are padded to a multiple of four bytes: three R5G6B5 texels take 6 bytes and get a
    // pitch of 8, five A8 texels take 5 and also get 8.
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
        // The refused second lock must leave the first one in place, and the single unlock below
        // then frees the level for the next lock.
        EXPECT_EQ(t->LockRect(0, &part, nullptr, 0), D3DERR_INVALIDCALL) << "locked twice";
        t->UnlockRect(0);
        const RECT r{1, 2, 2, 4};
        ASSERT_EQ(t->LockRect(0, &part, &r, 0), D3D_OK);
        // The rectangle starts at column 1, row 2, so its pointer lies two pitches and one texel
        // into the level: 2 * 8 + 2 = 18 bytes for R5G6B5. The pitch is still the whole level's.
        // The comparison needs the level to stay at one address across locks.
        EXPECT_EQ(static_cast<BYTE*>(part.pBits) - static_cast<BYTE*>(whole.pBits),
                  2 * c.pitch + int(D3D8FormatBytes(c.f)));
        t->UnlockRect(0);
        // The right edge is exclusive, so a rectangle may end at the width; one more is out of
        // range. The failed call takes no lock, so there is nothing to unlock before the release.
        const RECT outside{0, 0, LONG(c.w) + 1, 1};
        EXPECT_EQ(t->LockRect(0, &part, &outside, 0), D3DERR_INVALIDCALL);
        t->Release();
    }
    dev->Release();
}

TEST_F(Raster, TexturesOfEveryFormatDrawTheirTexels)
{
    // The half-transparent blue tells the formats apart: one alpha bit stores 0x80 as 1 and reads
    // back 0xFF, four bits store 8 and read back 0x88, and a format without alpha gives 0xFF.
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
    // Selecting the texture argument for colour and alpha keeps the diffuse colour out, so the
    // target receives the texel as it was read.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        IDirect3DTexture8* t = MakeTexture(dev, 2, 2, c.f, src);
        dev->SetTexture(0, t);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        // Two texels over two pixels, with the edges half a pixel outside the centres, put each
        // pixel in the middle of a texel: pixel 0 samples u = 0.25 and pixel 1 samples u = 0.75.
        DrawQuad(dev, -0.5f, -0.5f, 1.5f, 1.5f, 0xFFFFFFFF);
        EXPECT_EQ(PixelAt(dev, 0, 0), c.expect[0]);
        EXPECT_EQ(PixelAt(dev, 1, 0), c.expect[1]);
        EXPECT_EQ(PixelAt(dev, 0, 1), c.expect[2]);
        EXPECT_EQ(PixelAt(dev, 1, 1), c.expect[3]);
        // A bound texture is referenced by the device, so it is unbound before the test gives up
        // its own reference.
        dev->SetTexture(0, nullptr);
        t->Release();
    }
}

TEST_F(Raster, StageOperations)
{
    IDirect3DTexture8* t = MakeTexture(dev, 1, 1, D3DFMT_A8R8G8B8, {0x80804020});
    dev->SetTexture(0, t);
    const DWORD diffuse = 0x40FF8000;
    // The texel is 80, 80, 40, 20 and the diffuse colour 40, FF, 80, 00 in hex, alpha first.
    // Modulated green is 64 * 128 / 255 = 32, or 0x20. Added red passes 255 and stays at 0xFF. The
    // diffuse alpha of 64 is about a quarter, so blended red is 128 * 0.25 + 255 * 0.75, about
    // 223, or 0xDF.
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
        // Each channel may be off by one, because products of eight-bit values leave the rounding
        // open. Comparing channel by channel keeps a carry out of one from upsetting the next.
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
    // With a reference of 0 and GREATER, alpha 0 fails and alpha 1, the smallest step above it,
    // passes. The two texels sit on either side of that limit, so the first pixel keeps the clear
    // colour and the second is replaced.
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
    // The factors apply to alpha as well as colour. With SRCALPHA and INVSRCALPHA the source alpha
    // of 64 is about 0.25, so red is 192 * 0.25 + 64 * 0.75 = 96, or 0x60. SUBTRACT takes the
    // target from the source and REVSUBTRACT the source from the target, both stopping at 0. MIN
    // and MAX are given ZERO factors to show that they ignore them.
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
        // Blending reads the target, so each case has to start from the same colour again.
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
    // Red and blue come from the white quad, while alpha 0x11 and green 0x33 stay from the clear.
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_BLUE);
    DrawQuad(dev, -0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(PixelAt(dev, 0, 0), 0x11FF33FFu);
    // 7 is the red, green and blue bits together, without alpha's 8, so 0xAA never reaches the
    // target and the 0x11 of the clear is still there after both draws.
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
    DrawQuad(dev, -0.5f, -0.5f, 0.5f, 0.5f, 0xAA010203);
    EXPECT_EQ(PixelAt(dev, 0, 0), 0x11010203u) << "alpha kept";
}

TEST_F(Raster, VectorisedSpritePathMatchesTheFullPipeline)
{
    // A random texture drawn modulated and alpha-blended over a random
    // background, once by the vectorised span and once through the full
    // per-pixel pipeline (an alpha test written differently forces it).
    std::mt19937 rng(7);
    std::vector<DWORD> texels(13 * 9);
    for (DWORD& t : texels)
        t = rng();
    IDirect3DTexture8* t = MakeTexture(dev, 13, 9, D3DFMT_A8R8G8B8, texels);
    auto render = [&](DWORD alphaFunc, DWORD ref, DWORD srcBlend, DWORD destBlend, float scale) {
        // The background generator is seeded anew in every call, so the two renders being compared
        // blend over identical pixels. Drawing on with one generator would make them differ from
        // the start.
        std::mt19937 bg(11);
        IDirect3DSurface8* bb = nullptr;
        dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb);
        D3DLOCKED_RECT lr;
        bb->LockRect(&lr, nullptr, 0);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = bg();
        bb->UnlockRect();
        bb->Release();
        dev->SetTexture(0, t);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        dev->SetRenderState(D3DRS_ALPHAFUNC, alphaFunc);
        dev->SetRenderState(D3DRS_ALPHAREF, ref);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRS_SRCBLEND, srcBlend);
        dev->SetRenderState(D3DRS_DESTBLEND, destBlend);
        // At scale 1 each texel falls on one pixel, 1.7 repeats some and 0.6 skips some. Even the
        // largest quad ends at 24.6 by 18.8, inside the 32 x 24 target, so clipping plays no part
        // here.
        DrawQuad(dev, 2.5f, 3.5f, 2.5f + 13 * scale, 3.5f + 9 * scale, 0xC0E08040);
        UINT w, h;
        return ReadBack(dev, w, h);
    };
    // Culling decides whether the quad is drawn as a rectangle or as two triangles, so both ways
    // are compared with the full pipeline.
    for (DWORD cull : {D3DCULL_NONE, D3DCULL_CCW})
    for (float scale : {1.0f, 1.7f, 0.6f}) {
        dev->SetRenderState(D3DRS_CULLMODE, cull);
        for (auto blend : {std::pair<DWORD, DWORD>{D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                           {D3DBLEND_ONE, D3DBLEND_ONE},
                           {D3DBLEND_ONE, D3DBLEND_ZERO}}) {
            SCOPED_TRACE(testing::Message() << "cull " << cull << " scale " << scale << " blend " << blend.first);
            // For whole alpha values, greater than 0x20 and at least 0x21 pass exactly the same
            // pixels. The two calls therefore ask for one picture and differ only in how the test
            // is written; changing one reference means changing the other.
            const auto fast = render(D3DCMP_GREATER, 0x20, blend.first, blend.second, scale);
            const auto full = render(D3DCMP_GREATEREQUAL, 0x21, blend.first, blend.second, scale);
            ASSERT_EQ(fast.size(), full.size());
            int diffs = 0;
            // The paths have to agree bit for bit, with no rounding allowance, so which of them
            // draws a sprite can never be seen. A count also tells a stray pixel from a wholly
            // different picture.
            for (size_t i = 0; i < fast.size(); ++i)
                diffs += fast[i] != full[i];
            EXPECT_EQ(diffs, 0);
        }
    }
    dev->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(Raster, RectanglesAndTrianglesDrawTheSamePixels)
{
    std::mt19937 rng(3);
    std::vector<DWORD> texels(16 * 16);
    for (DWORD& t : texels)
        t = rng();
    IDirect3DTexture8* t = MakeTexture(dev, 16, 16, D3DFMT_A8R8G8B8, texels);
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // The two calls for a case differ only in the cull mode, which chooses between the rectangle
    // and the two triangles. The clear makes both start from the same colour, as the blend reads
    // it.
    auto render = [&](DWORD cull, float x0, float y0, float x1, float y1, float u0, float u1) {
        dev->SetRenderState(D3DRS_CULLMODE, cull);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
        DrawQuad(dev, x0, y0, x1, y1, 0xE0FFC080, u0, 0.0f, u1, 1.0f);
        UINT w, h;
        return ReadBack(dev, w, h);
    };
    // Mirrored (u from 1 to 0), magnified, minified, clipped at the edges.
    const float cases[][6] = {{1.5f, 2.5f, 17.5f, 18.5f, 0, 1},   {1.5f, 2.5f, 17.5f, 18.5f, 1, 0},
                              {-3.2f, 0.7f, 30.1f, 9.9f, 0, 1},   {4.3f, 4.2f, 11.6f, 26.9f, 0.25f, 0.75f},
                              {20.5f, -5.5f, 40.5f, 10.5f, 0, 1}};
    // Clipping must not shift the texture. The quad from -3.2 to 30.1 is 33.3 wide, so at pixel 0
    // u is already 3.2 / 33.3, about 0.096. The fourth case runs off the bottom, the fifth off the
    // top and right.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c[0] << "," << c[1]);
        // Triangles need the clockwise winding to pass CCW culling.
        EXPECT_EQ(render(D3DCULL_NONE, c[0], c[1], c[2], c[3], c[4], c[5]),
                  render(D3DCULL_CCW, c[0], c[1], c[2], c[3], c[4], c[5]));
    }
    dev->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(Raster, BilinearFilteringInterpolatesTexels)
{
    IDirect3DTexture8* t = MakeTexture(dev, 2, 1, D3DFMT_A8R8G8B8, {0xFF000000, 0xFFFF0000});
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    dev->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    DrawQuad(dev, -0.5f, -0.5f, 3.5f, 0.5f, 0xFFFFFFFF);
    // Pixel x samples at (x + 0.5) / 4 * 2 - 0.5 in texels: -0.25, 0.25, 0.75 and 1.25. The middle
    // two mix a quarter and three quarters of red, 64 and 191. The outer two clamp to the end
    // texels; wrapping would instead blend in the texel from the opposite side.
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
    // Depth starts at the far value 1.0, so with LESS the first quad passes wherever it lands.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    // All the quads cover the same pixels and differ only in depth and colour, so the colour left
    // at a pixel names the quad that won. 0.6 is not less than the stored 0.3 and changes nothing;
    // 0.1 is less and replaces it.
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
    // The line from x = 2 to x = 6 touches five pixels. Without the last one, 2 to 5 remain, which
    // is why the right bound is 5.
    dev->SetRenderState(D3DRS_LASTPIXEL, FALSE);
    dev->BeginScene();
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(TLVertex)), D3D_OK);
    dev->EndScene();
    int l, t, r, b;
    EXPECT_EQ(Covered(l, t, r, b), 4);
    EXPECT_EQ(l, 2);
    EXPECT_EQ(r, 5);
    EXPECT_EQ(t, 5);
    // The target is not cleared in between, so the second line falls on the first four pixels and
    // the count rises by the end pixel alone.
    dev->SetRenderState(D3DRS_LASTPIXEL, TRUE);
    dev->BeginScene();
    dev->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(TLVertex));
    dev->EndScene();
    EXPECT_EQ(Covered(l, t, r, b), 5);
}

TEST_F(Raster, SixteenBitTargetsStoreTheirLayout)
{
    // The fixture's device is released before its pointer is replaced, and TearDown later releases
    // the new one.
    dev->Release();
    dev = MakeDevice(4, 4, D3DFMT_R5G6B5);
    PlainState(dev);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    DrawQuad(dev, -0.5f, -0.5f, 0.5f, 0.5f, 0xFFFF0000);
    IDirect3DSurface8* bb = nullptr;
    dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb);
    D3DLOCKED_RECT lr;
    // The lock shows the target's own bytes, so the test sees the stored word itself: full red
    // fills the top five bits, 31 << 11 = 0xF800. Four pixels of two bytes make the pitch 8.
    ASSERT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(lr.Pitch, 8);
    uint16_t v;
    std::memcpy(&v, lr.pBits, 2);
    EXPECT_EQ(v, 0xF800);
    bb->UnlockRect();
    bb->Release();
}

} // namespace
