// The frame's whole-screen passes folded into one (UseD3D8FoldedPasses):
// the screen's tint held back on the frame target and blended into it as the
// frame is put on the back buffer, alone (the first frame) or blended with
// the previous one, which is refilled with its clear's colour as it is read
// (D3D8DiscardAfterRead) so that its next clear has nothing to do. Every pixel of the back buffer, of the frame kept for the
// next blend and of the depth buffer is what the passes drawn one by one
// give, through the shaded rows and through the whole pipeline pixel by
// pixel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Random.h"
#include "render/device/D3D8Wrapper.h"
#include "tests/render/RenderFixture.h"

using D3D8Wrapper::RenderTargetTexture;
using testing_render::RenderFixture;

namespace {

// An odd size: rows end inside a group of eight pixels.
constexpr UINT kW = 203, kH = 67;

struct Case {
    const char* name;
    D3DFORMAT backBuffer;
    bool depth;      // an automatic depth buffer (with its writes on)
    bool blended;    // the previous frame is there
    DWORD tint;      // every corner
    uint8_t alpha;   // the global alpha byte: the clear's alpha
    DWORD ratio;     // MotionBlurRatio
    bool alphaTest;  // the alpha test left on (GREATER 0) by the scene
    uint8_t alphaLater; // the global alpha byte of the third frame
    // The ground's alpha modulated by the global alpha byte, as the game
    // draws it: whole rows of one alpha (the band of 255).
    bool sceneAlphaGround = false;
};

// What a run leaves: the back buffer and the frame after the second frame
// and after the third (the previous frame's target is not kept once read).
struct Pictures {
    std::vector<DWORD> back, current, thirdBack, thirdCurrent;
    uint64_t rowPixels = 0; // of the second frame's tint and read
    bool operator==(const Pictures& o) const
    {
        return back == o.back && current == o.current && thirdBack == o.thirdBack &&
               thirdCurrent == o.thirdCurrent;
    }
};

class FramePassesTest : public RenderFixture {
protected:
    void SetUp() override {}
    void TearDown() override
    {
        UseD3D8FoldedPasses(true);
        UseD3D8ShadedRows(true);
        g_GlobalAlpha = 1;
        for (DWORD& c : g_TintColors)
            c = 0x01000000u;
        RenderFixture::TearDown();
    }

    std::vector<DWORD> ReadTexture(IDirect3DTexture8* t)
    {
        IDirect3DSurface8* s = nullptr;
        t->GetSurfaceLevel(0, &s);
        auto px = ReadSurface(s);
        s->Release();
        return px;
    }

    // A picture with every alpha: random texels, a band of alpha 0 and one
    // of 255.
    IDirect3DTexture8* Ground(uint32_t seed)
    {
        IDirect3DTexture8* t = SolidTexture(kW, kH, 0);
        D3DLOCKED_RECT lr{};
        t->LockRect(0, &lr, nullptr, 0);
        GameSRand(seed);
        for (UINT y = 0; y < kH; ++y)
            for (UINT x = 0; x < kW; ++x) {
                DWORD argb = DWORD(GameRand()) << 17 ^ DWORD(GameRand()) << 2 ^ DWORD(GameRand());
                if (x % 17 == 3)
                    argb &= 0x00FFFFFFu;
                if (y % 13 == 5)
                    argb |= 0xFF000000u;
                static_cast<DWORD*>(lr.pBits)[size_t(y) * lr.Pitch / 4 + x] = argb;
            }
        t->UnlockRect(0);
        return t;
    }

    // One game frame into the target: cleared as the game clears it, the
    // ground drawn opaque over all but a margin (which keeps the clear), the
    // tint, then the frame on the back buffer.
    void Frame(const Case& c, Ptr<RenderTargetTexture>& target, Ptr<RenderTargetTexture>& previous,
               IDirect3DTexture8* ground)
    {
        BeginRenderToTexture(target);
        ClearBackBuffer(0);
        SetBackBufferABState(0);
        SetBackBufferWriteAndBlendOpState(0x1F);
        SetTextureColorOp(D3DTOP_MODULATE);
        SetTextureAlphaOp(D3DTOP_MODULATE);
        const DWORD corner = c.sceneAlphaGround ? DWORD(g_GlobalAlpha) << 24 | 0x00FFFFFFu : 0xFFFFFFFFu;
        const CornerColors white{{corner, corner, corner, corner}};
        DrawSpriteD3D8(ground, 9.0f, 0.0f, nullptr, TexCoordRect{0.0f, 0.0f, 1.0f, 1.0f}, &white, kW - 20.0f,
                       kH - 6.0f);
        rec->Inner()->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaTest);
        DrawScreenTint();
        if (c.blended && previous) {
            // As the game does: the previous frame is drawn into next.
            D3D8DiscardAfterRead(rec->Inner(), previous->GetTexture());
            DrawMotionBlurToBackBuffer(target, previous, c.ratio);
        } else
            DrawRenderTargetToBackBuffer(target, false);
    }

    // Two frames as the game draws them, from the same start each time.
    Pictures Run(const Case& c, bool folded, bool rows)
    {
        StopDevice();
        StartDevice(kW, kH, 0x50, c.depth, c.backBuffer);
        UseD3D8FoldedPasses(folded);
        UseD3D8ShadedRows(rows);
        g_GlobalAlpha = c.alpha;
        for (DWORD& corner : g_TintColors)
            corner = c.tint;
        // What the back buffer held before (the copy keeps it where the
        // alpha test refuses a pixel).
        IDirect3DTexture8* before = Ground(11);
        DrawSpriteD3D8(before, 0.0f, 0.0f, nullptr, TexCoordRect{0.0f, 0.0f, 1.0f, 1.0f}, nullptr, float(kW),
                       float(kH));
        IDirect3DTexture8* first = Ground(1);
        IDirect3DTexture8* second = Ground(2);
        Ptr<RenderTargetTexture> a(new RenderTargetTexture(kW, kH, D3DFMT_A8R8G8B8));
        Ptr<RenderTargetTexture> b(new RenderTargetTexture(kW, kH, D3DFMT_A8R8G8B8));
        Ptr<RenderTargetTexture> none;
        Frame(c, a, none, first);
        TakeD3D8RasterCounts(rec->Inner());
        Frame(c, b, a, second);
        Pictures p{ReadBackBuffer(), ReadTexture(b->GetTexture()), {}, {},
                   TakeD3D8RasterCounts(rec->Inner()).rowPixels};
        // A third frame into the first one's target, refilled by the
        // second's read with the colour its clear gives now, or not.
        g_GlobalAlpha = c.alphaLater;
        Frame(c, a, b, first);
        p.thirdBack = ReadBackBuffer();
        p.thirdCurrent = ReadTexture(a->GetTexture());
        a = nullptr;
        b = nullptr;
        for (IDirect3DTexture8* t : {before, first, second})
            t->Release();
        return p;
    }
};

TEST_F(FramePassesTest, TheFoldedPassGivesThePictureOfThePassesOneByOne)
{
    const Case cases[] = {
        {"day, blended", D3DFMT_X8R8G8B8, true, true, 0xFF000000u, 1, 0x80FFFFFFu, true, 1},
        // Alpha 0 and 1 side by side: runs of one alpha and mixed groups.
        {"day, no alpha test", D3DFMT_X8R8G8B8, false, true, 0xFF302010u, 1, 0x80FFFFFFu, false, 1},
        {"night, the ground by the scene's alpha", D3DFMT_X8R8G8B8, false, true, 0xFF302010u, 0xC0, 0x80FFFFFFu,
         false, 0xC0, true},
        {"day, the ground by the scene's alpha", D3DFMT_X8R8G8B8, true, true, 0xFF000000u, 1, 0x80FFFFFFu, false, 1,
         true},
        {"night, blended", D3DFMT_X8R8G8B8, true, true, 0xFF300000u, 0xC0, 0x80FFFFFFu, true, 0xC0},
        {"dusk: the light changes", D3DFMT_X8R8G8B8, false, true, 0xFF300000u, 0x40, 0x80FFFFFFu, true, 0x41},
        {"first frame only", D3DFMT_X8R8G8B8, true, false, 0xFF300000u, 0x40, 0x80FFFFFFu, true, 0x40},
        {"back buffer with alpha", D3DFMT_A8R8G8B8, false, true, 0xFF7F0000u, 0x80, 0x40FFFFFFu, true, 0x80},
        {"first frame, no alpha test", D3DFMT_A8R8G8B8, false, false, 0xFF7F0000u, 0, 0x80FFFFFFu, false, 0},
        {"clear alpha 0, blended", D3DFMT_X8R8G8B8, false, true, 0xFF300000u, 0, 0xFFFFFFFFu, false, 0},
    };
    for (const Case& c : cases) {
        const Pictures oneByOne = Run(c, false, true);
        const Pictures pipeline = Run(c, false, false);
        const Pictures folded = Run(c, true, true);
        ASSERT_EQ(oneByOne.back.size(), size_t(kW) * kH) << c.name;
        EXPECT_TRUE(oneByOne == pipeline) << c.name << ": the rows and the pipeline differ";
        EXPECT_EQ(folded.back, oneByOne.back) << c.name;
        EXPECT_EQ(folded.current, oneByOne.current) << c.name;
        EXPECT_EQ(folded.thirdBack, oneByOne.thirdBack) << c.name;
        EXPECT_EQ(folded.thirdCurrent, oneByOne.thirdCurrent) << c.name;
        // One pass over the screen where there were two (the blend's rows
        // and the tint's), or where the copy's sprite rows took none.
        EXPECT_EQ(folded.rowPixels, uint64_t(kW) * kH) << c.name;
        EXPECT_EQ(oneByOne.rowPixels, uint64_t(kW) * kH * (c.blended ? 2 : 1)) << c.name;
    }
}

// Draws into the frame between the tint and the read (the detected traps'
// lines, crossing, and a small sprite) come after the tint, as drawn one by
// one: the tint is drawn under them, and the rest is still folded into the
// read.
TEST_F(FramePassesTest, DrawsBetweenTheTintAndTheReadComeAfterTheTint)
{
    std::vector<DWORD> pictures[2], frames[2];
    uint64_t rows[2] = {0, 0};
    for (int folded = 0; folded < 2; ++folded) {
        StopDevice();
        StartDevice(kW, kH, 0x50, false, D3DFMT_X8R8G8B8);
        UseD3D8FoldedPasses(folded == 1);
        g_GlobalAlpha = 0x80;
        for (DWORD& corner : g_TintColors)
            corner = 0xFF400000u;
        IDirect3DTexture8* ground = Ground(5);
        Ptr<RenderTargetTexture> previous(new RenderTargetTexture(kW, kH, D3DFMT_A8R8G8B8));
        Ptr<RenderTargetTexture> frame(new RenderTargetTexture(kW, kH, D3DFMT_A8R8G8B8));
        BeginRenderToTexture(previous);
        ClearBackBuffer(0x405060);
        previous->EndRender();
        BeginRenderToTexture(frame);
        ClearBackBuffer(0x102030);
        DrawSpriteD3D8(ground, 0.0f, 0.0f, nullptr, TexCoordRect{0.0f, 0.0f, 1.0f, 1.0f}, nullptr, float(kW),
                       float(kH));
        TakeD3D8RasterCounts(rec->Inner());
        DrawScreenTint();
        DrawSingleLineD3D8(3.0f, 4.0f, 150.0f, 60.0f, 0xFF00FF00u);
        DrawSingleLineD3D8(150.0f, 4.0f, 3.0f, 60.0f, 0x8000FF00u);
        DrawSingleLineD3D8(-20.0f, 30.0f, 400.0f, 31.0f, 0xFFFF00FFu);
        DrawSpriteD3D8(nullptr, 100.0f, 20.0f, nullptr, TexCoordRect{0.0f, 0.0f, 1.0f, 1.0f}, nullptr, 9.0f, 5.0f);
        DrawMotionBlurToBackBuffer(frame, previous, 0x80FFFFFFu);
        rows[folded] = TakeD3D8RasterCounts(rec->Inner()).rowPixels;
        pictures[folded] = ReadBackBuffer();
        frames[folded] = ReadTexture(frame->GetTexture());
        frame = nullptr;
        previous = nullptr;
        ground->Release();
    }
    EXPECT_EQ(pictures[1], pictures[0]);
    EXPECT_EQ(frames[1], frames[0]);
    EXPECT_LT(rows[1], rows[0]) << "the tint was folded into the read";
}

} // namespace
