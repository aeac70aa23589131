// Device objects, managed textures and render-target textures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "render/device/D3D8Wrapper.h"
#include "tests/render/RenderFixture.h"

using D3D8Wrapper::RenderTargetTexture;
using testing_render::RenderFixture;

namespace {

// Exercises the device-object registry, texture sizing and render-target textures on the fixture's
// recording device, reading real state from the device beneath it through rec->Inner(). A render
// target goes from BeginRender through drawing to EndRender, or to one of the functions that draw
// it to the back buffer and end rendering themselves. While it is active, the screen size and
// viewport globals describe the target, and afterwards they return to the 800x600 back buffer.
// Resetting the device or destroying the target in mid-render has to lead to the same restored
// state. The later tests check the resulting pixels as well.
std::string Message(const Orvel::Exception& e) { return e.GetMessage().GetBegin(); }

// Records the order in which device objects hear of lost and reset devices.
struct Probe : D3D8Wrapper::DeviceObject {
    // Nothing here registers the probe; the DeviceObject base does that, as the object counts in
    // the test show.
    Probe(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    void OnLostDevice() override { log.push_back("lost " + name); }
    void OnResetDevice() override { log.push_back("reset " + name); }
    // Held by reference and shared by the probes, so the vector has to outlive them.
    std::vector<std::string>& log;
    std::string name;
};

class RenderTargetTest : public RenderFixture {
protected:
    // Changes only the global caps, not the device. It has to run before a texture is constructed,
    // because the constructor chooses the real size.
    void UsePow2Device() { g_DeviceCaps.TextureCaps |= D3DPTEXTURECAPS_POW2; }

    // Gives a pointer for comparison only, because its reference has already been released. The
    // result is null if the device returns no surface.
    IDirect3DSurface8* CurrentTarget()
    {
        IDirect3DSurface8* s = nullptr;
        rec->Inner()->GetRenderTarget(&s);
        if (s)
            s->Release(); // the device keeps it alive
        return s;
    }
    IDirect3DSurface8* BackBuffer()
    {
        IDirect3DSurface8* s = nullptr;
        rec->Inner()->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &s);
        if (s)
            s->Release();
        return s;
    }
    std::vector<DWORD> ReadTexture(IDirect3DTexture8* t, UINT* w)
    {
        IDirect3DSurface8* s = nullptr;
        t->GetSurfaceLevel(0, &s);
        auto px = ReadSurface(s, w);
        s->Release();
        return px;
    }
};

TEST_F(RenderTargetTest, DeviceObjectsHearOfResetsInRegistrationOrder)
{
    std::vector<std::string> log;
    // Later counts are relative to this one, so objects registered before the test do not matter.
    const uint32_t before = D3D8Wrapper::GetDeviceObjectCount();
    {
        Probe a(log, "a");
        // Allocated on the heap so that it can be deleted between its neighbours, which tests
        // removal from the middle of the registry.
        auto* b = new Probe(log, "b");
        Probe c(log, "c");
        EXPECT_EQ(D3D8Wrapper::GetDeviceObjectCount(), before + 3);
        delete b; // the others keep their order
        EXPECT_EQ(D3D8Wrapper::GetDeviceObjectCount(), before + 2);
        EndSceneD3D8();
        ASSERT_EQ(ResetD3DDevice(), S_OK);
        // Every lost notice comes before the first reset notice, and both rounds run in
        // registration order.
        EXPECT_EQ(log, (std::vector<std::string>{"lost a", "lost c", "reset a", "reset c"}));
    }
    EXPECT_EQ(D3D8Wrapper::GetDeviceObjectCount(), before);
}

TEST_F(RenderTargetTest, TextureSizeFollowsTheDeviceCapabilities)
{
    struct Case {
        // maxW and maxH are the device's size limits, w and h the requested size, and realW and
        // realH the size the texture should get. In the third case 300x100 is rounded to powers of
        // two and held to 256, giving 256x128.
        DWORD textureCaps, maxW, maxH;
        uint32_t w, h;
        UINT realW, realH;
    };
    const Case cases[] = {
        {D3DPTEXTURECAPS_POW2, 4096, 4096, 1024, 768, 1024, 1024},
        {0, 4096, 4096, 1024, 768, 1024, 768},
        {D3DPTEXTURECAPS_POW2, 0, 0, 300, 100, 256, 128}, // capability 0 means 256
        {D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY, 4096, 4096, 64, 16, 64, 64},
    };
    for (const Case& c : cases) {
        g_DeviceCaps.TextureCaps = c.textureCaps;
        g_DeviceCaps.MaxTextureWidth = c.maxW;
        g_DeviceCaps.MaxTextureHeight = c.maxH;
        D3D8Wrapper::Texture t(c.w, c.h, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
        D3DSURFACE_DESC d{};
        t.GetTexture()->GetLevelDesc(0, &d);
        EXPECT_EQ(d.Width, c.realW) << c.w << "x" << c.h;
        EXPECT_EQ(d.Height, c.realH) << c.w << "x" << c.h;
        // An extent is the requested size over the real one: 768 rows in a 1024-row texture give
        // 0.75. It can exceed 1 when the size is limited, as with 300/256.
        EXPECT_FLOAT_EQ(t.GetUExtent(), float(c.w) / float(c.realW));
        EXPECT_FLOAT_EQ(t.GetVExtent(), float(c.h) / float(c.realH));
    }
}

TEST_F(RenderTargetTest, TextureFailuresThrowTaggedErrors)
{
    const uint32_t before = D3D8Wrapper::GetDeviceObjectCount();
    try {
        D3D8Wrapper::Texture t(16, 16, 0, D3DFMT_D16, D3DPOOL_MANAGED); // not a texture format
        FAIL() << "no exception";
    } catch (const Orvel::SystemError& e) {
        // The message is a tag followed by the HRESULT in hex; 8876086c is D3DERR_INVALIDCALL,
        // which GetCode also returns.
        EXPECT_EQ(Message(e), "sd3d8-tex-ct(8876086c)");
        EXPECT_EQ(e.GetCode(), D3DERR_INVALIDCALL);
    }
    EXPECT_EQ(D3D8Wrapper::GetDeviceObjectCount(), before); // left the registry again

    IDirect3DDevice8* saved = g_pD3DDevice;
    // Without a device the constructor throws InternalError, whose message is the bare tag with no
    // result code.
    g_pD3DDevice = nullptr;
    try {
        RenderTargetTexture t(64, 64, D3DFMT_A8R8G8B8);
        FAIL() << "no exception";
    } catch (const Orvel::InternalError& e) {
        EXPECT_EQ(Message(e), "sd3d8-tex-no-dev");
    }
    // Put back before the test ends, since other code reaches the device through this global.
    g_pD3DDevice = saved;
    EXPECT_EQ(D3D8Wrapper::GetDeviceObjectCount(), before);
}

TEST_F(RenderTargetTest, BeginAndEndRenderSwitchTargetAndScreenSize)
{
    UsePow2Device();
    Ptr<RenderTargetTexture> rt(new RenderTargetTexture(1024, 768, D3DFMT_A8R8G8B8));
    EXPECT_FLOAT_EQ(rt->GetVExtent(), 0.75f);
    IDirect3DSurface8* back = BackBuffer();

    rt->EndRender(); // not rendering: nothing happens
    EXPECT_EQ(CurrentTarget(), back);

    BeginRenderToTexture(rt);
    EXPECT_TRUE(rt->IsRendering());
    EXPECT_NE(CurrentTarget(), back);
    EXPECT_EQ(g_ScreenWidth, 1024u);
    // The globals take the requested 768 rows, not the 1024 that the texture really has on this
    // power-of-two setup.
    EXPECT_EQ(g_ScreenHeight, 768u);
    EXPECT_EQ(g_Viewport.Height, 768u);
    EXPECT_FLOAT_EQ(g_ViewScaleX, 1.0f);

    try {
        // Rendering does not nest. The refused call leaves the target active, so the EndRender
        // below still has something to restore.
        rt->BeginRender();
        FAIL() << "no exception";
    } catch (const Orvel::InternalError& e) {
        EXPECT_EQ(Message(e), "sd3d8-rttex-br-alrd-rndrng");
    }

    rt->EndRender();
    EXPECT_FALSE(rt->IsRendering());
    EXPECT_EQ(CurrentTarget(), back);
    EXPECT_EQ(g_ScreenWidth, 800u);
    EXPECT_EQ(g_ScreenHeight, 600u);
    EXPECT_EQ(g_Viewport.Width, 800u);
}

TEST_F(RenderTargetTest, RenderingWorksWithADepthBuffer)
{
    StopDevice();
    StartDevice(800, 600, 0x50, true);
    Ptr<RenderTargetTexture> rt(new RenderTargetTexture(256, 256, D3DFMT_A8R8G8B8));
    IDirect3DSurface8* depth = nullptr;
    rec->Inner()->GetDepthStencilSurface(&depth);
    ASSERT_NE(depth, nullptr);
    rt->BeginRender();
    IDirect3DSurface8* none = nullptr;
    // Either answer counts as having no depth buffer: a failed query or a null surface.
    EXPECT_TRUE(FAILED(rec->Inner()->GetDepthStencilSurface(&none)) || none == nullptr);
    rt->EndRender();
    IDirect3DSurface8* again = nullptr;
    rec->Inner()->GetDepthStencilSurface(&again);
    EXPECT_EQ(again, depth);
    if (again)
        again->Release();
    // Each successful GetDepthStencilSurface adds a reference, so depth and again are released
    // separately even though they are the same surface.
    depth->Release();
}

TEST_F(RenderTargetTest, ResetWhileRenderingEndsRendering)
{
    Ptr<RenderTargetTexture> rt(new RenderTargetTexture(512, 256, D3DFMT_A8R8G8B8));
    rt->BeginRender();
    EndSceneD3D8();
    // The reset itself has to end rendering: the test never calls EndRender before it, yet the
    // target must come out inactive and with a new texture.
    ASSERT_EQ(ResetD3DDevice(), S_OK);
    EXPECT_FALSE(rt->IsRendering());
    ASSERT_NE(rt->GetTexture(), nullptr); // re-created
    EXPECT_EQ(CurrentTarget(), BackBuffer());
    EXPECT_EQ(g_ScreenWidth, 800u);
    rt->EndRender(); // nothing to end
    rt->BeginRender();
    EXPECT_TRUE(rt->IsRendering());
    EXPECT_EQ(g_ScreenWidth, 512u);
    rt->EndRender();
}

TEST_F(RenderTargetTest, DestroyingWhileRenderingRestoresTheBackBuffer)
{
    IDirect3DSurface8* back = BackBuffer();
    {
        // This Ptr is the only holder, so leaving the block destroys the target while it is
        // active, and its destructor has to restore the back buffer.
        Ptr<RenderTargetTexture> rt(new RenderTargetTexture(128, 128, D3DFMT_A8R8G8B8));
        rt->BeginRender();
        EXPECT_NE(CurrentTarget(), back);
    }
    EXPECT_EQ(CurrentTarget(), back);
    EXPECT_EQ(g_ScreenWidth, 800u);
}

TEST_F(RenderTargetTest, MenuTargetIsStretchedOverTheBackBuffer)
{
    UsePow2Device();
    Ptr<RenderTargetTexture> rt(new RenderTargetTexture(1024, 768, D3DFMT_A8R8G8B8));
    BeginRenderToTexture(rt);
    // Unused rows of the texture are green; the page is red left, blue right.
    D3DVIEWPORT8 whole{0, 0, 1024, 1024, 0, 1};
    // Clear is confined to the viewport, so it is widened to all 1024 rows to reach the unused
    // ones, then set back to the page's 768.
    rec->Inner()->SetViewport(&whole);
    ClearTarget(0xFF00FF00u);
    D3DVIEWPORT8 used{0, 0, 1024, 768, 0, 1};
    rec->Inner()->SetViewport(&used);
    RECT left{0, 0, 512, 768}, right{512, 0, 1024, 768};
    rec->Inner()->Clear(1, &left, D3DCLEAR_TARGET, 0xFFFF0000u, 1, 0);
    rec->Inner()->Clear(1, &right, D3DCLEAR_TARGET, 0xFF0000FFu, 1, 0);
    // Empties the log so that the stretched quad is the only draw counted below.
    rec->Clear();

    ASSERT_EQ(DrawRenderTargetToBackBuffer(rt, false), S_OK);
    EXPECT_FALSE(rt->IsRendering());
    ASSERT_EQ(rec->draws.size(), 1u);
    const auto br = rec->draws[0].Vertex<SpriteVertex>(3);
    EXPECT_FLOAT_EQ(br.x, 799.5f);
    EXPECT_FLOAT_EQ(br.y, 599.5f);
    // The bottom edge samples at 768/1024, so the green rows below the page stay out of the
    // picture.
    EXPECT_FLOAT_EQ(br.v, 0.75f);
    UINT w = 0;
    const auto px = ReadBackBuffer(&w);
    // A colour counts only on its own half: a red pixel at x = 400 or beyond adds nothing and
    // leaves the total short. Any colour but pure red or blue, such as green or a mixture, lands
    // in other.
    int red = 0, blue = 0, other = 0;
    for (UINT y = 0; y < 600; ++y)
        for (UINT x = 0; x < 800; ++x) {
            const DWORD c = px[y * w + x] & 0xFFFFFF;
            if (c == 0xFF0000)
                red += x < 400;
            else if (c == 0x0000FF)
                blue += x >= 400;
            else
                ++other;
        }
    EXPECT_EQ(red, 400 * 600);
    EXPECT_EQ(blue, 400 * 600);
    EXPECT_EQ(other, 0);
}

TEST_F(RenderTargetTest, MenuTargetKeepsItsSizeWhereTheDeviceAllowsIt)
{
    Ptr<RenderTargetTexture> rt(new RenderTargetTexture(1024, 768, D3DFMT_A8R8G8B8));
    // UsePow2Device is not called here, so the texture is really 1024x768 and both extents are 1.
    EXPECT_FLOAT_EQ(rt->GetUExtent(), 1.0f);
    EXPECT_FLOAT_EQ(rt->GetVExtent(), 1.0f);
    BeginRenderToTexture(rt);
    ClearTarget(0xFF203040u);
    ASSERT_EQ(DrawRenderTargetToBackBuffer(rt, true), S_OK);
    UINT w = 0;
    const auto px = ReadBackBuffer(&w);
    EXPECT_EQ(px[0] & 0xFFFFFF, 0x203040u);
    EXPECT_EQ(px[599 * w + 799] & 0xFFFFFF, 0x203040u);
}

TEST_F(RenderTargetTest, MotionBlurMixesCurrentAndPreviousFrame)
{
    // The top byte of ratio is the weight of the previous frame. For 0x40 that is about a quarter,
    // so red falls from 200 to 150 and blue rises from 0 to 50.
    struct Case {
        DWORD ratio;
        int red, blue; // expected channels of the result
    };
    const Case cases[] = {
        {0x80FFFFFFu, 100, 100},
        {0x00FFFFFFu, 200, 0},
        {0xFFFFFFFFu, 0, 200},
        {0x40FFFFFFu, 150, 50},
    };
    Ptr<RenderTargetTexture> previous(new RenderTargetTexture(800, 600, D3DFMT_A8R8G8B8));
    Ptr<RenderTargetTexture> current(new RenderTargetTexture(800, 600, D3DFMT_A8R8G8B8));
    previous->BeginRender();
    ClearTarget(0xFF0000C8u); // blue 200
    previous->EndRender();
    for (const Case& c : cases) {
        // Beginning again in each round works only because the blur draw ended rendering; an
        // active target would throw.
        current->BeginRender();
        ClearTarget(0xFFC80000u); // red 200
        rec->Clear();
        ASSERT_EQ(DrawMotionBlurToBackBuffer(current, previous, c.ratio), S_OK);
        ASSERT_EQ(rec->draws.size(), 1u);
        EXPECT_EQ(rec->draws[0].stride, sizeof(MultitexVertex));
        EXPECT_EQ(rec->draws[0].texture1, previous->GetTexture());
        UINT w = 0;
        const auto px = ReadBackBuffer(&w);
        const DWORD p = px[300 * w + 400];
        // The tolerance of 2 absorbs rounding: 200 * 128 / 255 is not exactly 100.
        EXPECT_NEAR(int((p >> 16) & 255), c.red, 2) << std::hex << c.ratio;
        EXPECT_NEAR(int(p & 255), c.blue, 2) << std::hex << c.ratio;
    }
    // Stage 1 is off again afterwards.
    DWORD op = 0;
    rec->Inner()->GetTextureStageState(1, D3DTSS_COLOROP, &op);
    EXPECT_EQ(op, DWORD(D3DTOP_DISABLE));
    DWORD fvf = 0;
    // For fixed-function drawing, Direct3D 8 returns the vertex format code here, so this shows
    // that the sprite format is back in place.
    rec->Inner()->GetVertexShader(&fvf);
    EXPECT_EQ(fvf, kSpriteVertexFVF);

    // Without a previous frame the current one shows alone.
    Ptr<RenderTargetTexture> none;
    current->BeginRender();
    ClearTarget(0xFFC80000u);
    ASSERT_EQ(DrawMotionBlurToBackBuffer(current, none, 0x80FFFFFFu), S_OK);
    UINT w = 0;
    // The ratio asks for an even mix, but with an empty Ptr the red stays at its full 0xC8 instead
    // of being halved.
    EXPECT_EQ(ReadBackBuffer(&w)[10] & 0xFFFFFF, 0xC80000u);
}

} // namespace
