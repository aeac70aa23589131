// The software device: lost devices and reset, resource rules, CopyRects,
// call validation, the factory's checks and drawing from two threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "D3D8TestUtil.h"
#include "platform/window/Window.h"

using namespace d3d8test;

namespace {

// Walks the device from working to lost, to ready for reset and back to working, checking what
// blocks a reset and what survives it.
TEST(D3D8Lost, LostDeviceResetsOnlyWithoutDefaultPoolResources)
{
    IDirect3DDevice8* dev = MakeDevice(16, 16);
    ASSERT_NE(dev, nullptr);
    // A single managed texel with a known value, read again after the reset to show that managed
    // contents outlive it.
    IDirect3DTexture8* managed = MakeTexture(dev, 1, 1, D3DFMT_A8R8G8B8, {0x12345678});
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(96, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0x142, D3DPOOL_DEFAULT, &vb),
              D3D_OK);
    // The vertex buffer is counted, the managed texture is not.
    EXPECT_EQ(D3D8DefaultPoolResourceCount(dev), 1u);
    // Two states are moved off their defaults so that the reset can be seen to restore them.
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 3);

    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    LoseD3D8Device(dev);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    // Present still reports the loss; the cooperative-level check after it is the one that says a
    // reset may be tried.
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // Drawing and clearing while lost fail quietly.
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);

    D3DPRESENT_PARAMETERS pp{};
    // A size other than the first 16 x 16, so the read-back below shows that the reset took
    // effect.
    pp.BackBufferWidth = 20;
    pp.BackBufferHeight = 10;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL) << "a default-pool buffer is alive";
    // A refused reset leaves the device waiting for one, so the caller can free its resources and
    // try again with the same parameters.
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    vb->Release();
    // Somebody holding the back buffer blocks a reset too.
    IDirect3DSurface8* bb = nullptr;
    // GetBackBuffer hands out a reference, which must be released before the reset can succeed.
    dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb);
    EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
    bb->Release();
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);

    // New size, default state, managed texture intact.
    UINT w, h;
    ReadBack(dev, w, h);
    EXPECT_EQ(w, 20u);
    EXPECT_EQ(h, 10u);
    DWORD v = 0;
    dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
    EXPECT_EQ(v, 0u);
    dev->GetRenderState(D3DRS_COLORWRITEENABLE, &v);
    // 15 is all four channel bits, the default; the 3 set earlier was red and green.
    EXPECT_EQ(v, 15u);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(managed->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(*static_cast<DWORD*>(lr.pBits), 0x12345678u);
    managed->UnlockRect(0);
    managed->Release();
    // A count of zero shows that no reference to the device was left over.
    EXPECT_EQ(dev->Release(), 0u);
}

TEST(D3D8Lost, MinimisedFullScreenWindowLosesTheDevice)
{
    HWND wnd = nullptr;
    ASSERT_NO_FATAL_FAILURE(MakePopupWindow("D3D8LostTest", 64, 48, wnd));
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 48;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    // Full screen on its own window: minimising that window is what takes the device away.
    pp.Windowed = FALSE;
    pp.hDeviceWindow = wnd;
    IDirect3DDevice8* dev = nullptr;
    ASSERT_EQ(CreateSoftwareDevice(&pp, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &dev), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    SetWindowMinimizedForTesting(wnd, true);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    // Asking again does not move the device on as long as the window stays minimised.
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST) << "lost while minimised";
    SetWindowMinimizedForTesting(wnd, false);
    // After the window is restored the first check still reports the loss, and the second one
    // allows a reset. A caller therefore has to keep polling.
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(dev->Reset(&pp), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    dev->Release();
    DestroyWindow(wnd);
}

TEST(D3D8Device, CallValidation)
{
    IDirect3DDevice8* dev = MakeDevice(8, 8);
    PlainState(dev);
    // Zeroed vertices are enough, as the test looks at return codes and not at pixels.
    const TLVertex tri[3] = {};
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(TLVertex)), D3DERR_INVALIDCALL)
        << "outside BeginScene";
    // EndScene without BeginScene fails, as does a second BeginScene below: scenes neither nest
    // nor close twice.
    EXPECT_EQ(dev->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    EXPECT_EQ(dev->BeginScene(), D3DERR_INVALIDCALL);
    // Unknown render-state numbers are accepted (settings overrides may name any).
    EXPECT_EQ(dev->SetRenderState(D3DRENDERSTATETYPE(200), 7), D3D_OK);
    EXPECT_EQ(dev->SetRenderState(D3DRENDERSTATETYPE(3), 7), D3D_OK);
    // A vertex buffer too small for the draw, and indices outside the range.
    IDirect3DVertexBuffer8* vb = nullptr;
    dev->CreateVertexBuffer(4 * sizeof(TLVertex), 0, kTLFVF, D3DPOOL_MANAGED, &vb);
    dev->SetStreamSource(0, vb, sizeof(TLVertex));
    // Two separate triangles need 6 vertices and the buffer holds 4. As a strip, two triangles
    // need exactly 4, so the next call passes.
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    IDirect3DIndexBuffer8* ib = nullptr;
    dev->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib);
    BYTE* data = nullptr;
    ib->Lock(0, 0, &data, 0);
    // The second triangle ends in index 9, outside the 4 vertices (0 to 3) that the draws below
    // declare.
    const uint16_t idx[6] = {0, 1, 2, 2, 1, 9};
    std::memcpy(data, idx, sizeof idx);
    ib->Unlock();
    dev->SetIndices(ib, 0);
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    // One triangle reads the indices 0, 1 and 2 only, so the bad index at the end does no harm.
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 1), D3D_OK);
    // Starting at index 4, a triangle reads positions 4 to 6, but 12 bytes hold six 16-bit
    // indices, 0 to 5.
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 4, 1), D3DERR_INVALIDCALL) << "past the end";
    // Offset 10 plus 4 bytes ends at 14, past the 12 bytes of the buffer.
    EXPECT_EQ(ib->Lock(10, 4, &data, 0), D3DERR_INVALIDCALL);
    dev->EndScene();
    // Render-target textures and a back buffer without the lockable flag are not lockable.
    IDirect3DTexture8* rt = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(rt->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    // Render targets belong in the default pool. The release below still goes through rt, so the
    // test relies on this failed call leaving the pointer alone.
    EXPECT_EQ(dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &rt),
              D3DERR_INVALIDCALL);
    rt->Release();
    vb->Release();
    ib->Release();
    dev->Release();
}

TEST(D3D8Device, RenderTargetTexturesAndCopyRects)
{
    IDirect3DDevice8* dev = MakeDevice(8, 8);
    PlainState(dev);
    IDirect3DTexture8* target = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 2, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target), D3D_OK);
    IDirect3DSurface8 *level = nullptr, *bb = nullptr;
    target->GetSurfaceLevel(0, &level);
    // Keeps the back buffer, with a reference, so that it can be made the target again after the
    // texture.
    dev->GetRenderTarget(&bb);
    ASSERT_EQ(dev->SetRenderTarget(level, nullptr), D3D_OK);
    D3DVIEWPORT8 vp;
    dev->GetViewport(&vp);
    // Setting a target resets the viewport to its size, here from 8 wide to the texture's 4.
    EXPECT_EQ(vp.Width, 4u);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    ASSERT_EQ(dev->SetRenderTarget(bb, nullptr), D3D_OK);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // Draw the render-target texture onto the back buffer.
    dev->SetTexture(0, target);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // Pixel centres lie on whole coordinates, so 1.5 to 5.5 by 1.5 to 3.5 covers columns 2 to 5
    // and rows 2 and 3: one pixel for each texel of the 4 x 2 texture. Pixel (1, 1) stays black.
    DrawQuad(dev, 1.5f, 1.5f, 5.5f, 3.5f, 0xFFFFFFFF);
    EXPECT_EQ(PixelAt(dev, 2, 2), 0xFF00FF00u);
    EXPECT_EQ(PixelAt(dev, 1, 1), 0xFF000000u);
    // A bound texture stays referenced by its stage, which would keep the default-pool count below
    // from reaching zero.
    dev->SetTexture(0, nullptr);

    // CopyRects: same format only, every rectangle inside both surfaces.
    IDirect3DSurface8* image = nullptr;
    dev->CreateImageSurface(8, 8, D3DFMT_A8R8G8B8, &image);
    // Right and bottom are exclusive: this is 2 x 1 pixels at (2, 2), inside the green quad.
    const RECT r{2, 2, 4, 3};
    const POINT p{0, 0};
    EXPECT_EQ(dev->CopyRects(bb, &r, 1, image, &p), D3D_OK);
    D3DLOCKED_RECT lr;
    image->LockRect(&lr, nullptr, 0);
    EXPECT_EQ(static_cast<DWORD*>(lr.pBits)[0], 0xFF00FF00u);
    image->UnlockRect();
    // Two pixels starting at column 7 would reach column 8 of an 8-wide surface.
    const POINT far{7, 7};
    EXPECT_EQ(dev->CopyRects(bb, &r, 1, image, &far), D3DERR_INVALIDCALL);
    IDirect3DSurface8* small = nullptr;
    dev->CreateImageSurface(8, 8, D3DFMT_R5G6B5, &small);
    // No rectangles means the whole surface. Both are 8 x 8, so the format is the only thing left
    // to refuse.
    EXPECT_EQ(dev->CopyRects(bb, nullptr, 0, small, nullptr), D3DERR_INVALIDCALL);
    small->Release();
    image->Release();
    level->Release();
    bb->Release();
    target->Release();
    EXPECT_EQ(D3D8DefaultPoolResourceCount(dev), 0u);
    dev->Release();
}

// A screen-sized surface starts on a huge page (2 MB), so that its rows
// share a few address translations.
TEST(D3D8Device, ScreenSizedSurfacesStartOnAHugePage)
{
    IDirect3DDevice8* dev = MakeDevice(8, 8);
    IDirect3DSurface8* screen = nullptr;
    ASSERT_EQ(dev->CreateImageSurface(1280, 1024, D3DFMT_A8R8G8B8, &screen), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(screen->LockRect(&lr, nullptr, 0), D3D_OK);
    // The remainder by 2 MB is zero when the first pixel sits exactly on a huge-page boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(lr.pBits) % (uintptr_t(2) << 20), 0u);
    EXPECT_EQ(lr.Pitch, 1280 * 4);
    screen->UnlockRect();
    screen->Release();
    dev->Release();
}

// The address ranges of this process's mappings marked for huge pages
// (madvise MADV_HUGEPAGE: "hg" among the VmFlags of /proc/self/smaps).
std::vector<std::pair<uintptr_t, uintptr_t>> HugePageRanges()
{
    std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    uintptr_t start = 0, end = 0;
    while (std::getline(smaps, line)) {
        unsigned long long a = 0, b = 0;
        // A mapping's first line has its space before any colon (the range, then the permissions),
        // while attribute lines such as "Size:" have the colon first. This keeps an attribute from
        // being read as a range.
        if (std::sscanf(line.c_str(), "%llx-%llx ", &a, &b) == 2 && line.find(':') > line.find(' ')) {
            start = uintptr_t(a);
            end = uintptr_t(b);
        } else if (line.rfind("VmFlags:", 0) == 0 && (line + " ").find(" hg ") != std::string::npos) {
            // The flags line follows its mapping's first line, so start and end still hold that
            // mapping's range. The space added to the line lets "hg" match as the last flag too.
            ranges.emplace_back(start, end);
        }
    }
    return ranges;
}

// Huge pages are asked for only where pixels fill them: a screen-sized
// surface asks for the whole ones inside its pixels, none past their end; a
// texture from 128 KB up lies in the pixel arena, whose huge pages the
// textures share (one of its own would hold up to twice its pixels); a
// smaller one takes none.
TEST(D3D8Device, HugePagesOnlyWherePixelsFillThem)
{
    IDirect3DDevice8* dev = MakeDevice(8, 8);
    // At 4 bytes a pixel, 1024 x 768 is 3 MB and holds one whole 2 MB page; 1280 x 1024 is 5 MB
    // and holds two, so 4 MB. The rest must stay in ordinary pages.
    const struct {
        UINT width, height;
        size_t hugeBytes; // of the pixels asked for in huge pages
    } cases[] = {{1024, 768, size_t(2) << 20}, {1280, 1024, size_t(4) << 20}};
    for (const auto& c : cases) {
        IDirect3DTexture8* texture = nullptr;
        ASSERT_EQ(dev->CreateTexture(c.width, c.height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
        // The end is exclusive and counts whole rows by their pitch.
        const uintptr_t begin = reinterpret_cast<uintptr_t>(lr.pBits), end = begin + size_t(lr.Pitch) * c.height;
        texture->UnlockRect(0);
        size_t huge = 0;
        for (const auto& [low, high] : HugePageRanges()) {
            // Other marked mappings in the process, such as those of earlier allocations, do not
            // count.
            if (high <= begin || low >= end)
                continue;
            EXPECT_TRUE(low >= begin && high <= end) << c.width << " x " << c.height << ": huge pages past its pixels";
            // Clipped to the pixels, so a range that sticks out is reported once above and does
            // not also inflate the sum.
            huge += std::min(high, end) - std::max(low, begin);
        }
        EXPECT_EQ(huge, c.hugeBytes) << c.width << " x " << c.height;
        texture->Release();
    }
    // 512 x 512 is 1 MB and goes to the arena; 128 x 128 is 64 KB, under the 128 KB limit.
    for (const UINT side : {512u, 128u}) {
        IDirect3DTexture8* texture = nullptr;
        ASSERT_EQ(dev->CreateTexture(side, side, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(texture->LockRect(0, &lr, nullptr, 0), D3D_OK);
        const uintptr_t begin = reinterpret_cast<uintptr_t>(lr.pBits), end = begin + size_t(lr.Pitch) * side;
        texture->UnlockRect(0);
        bool inHugePages = false;
        // The containment is the other way round from the loop above: here one marked range must
        // hold the whole texture, because the arena is larger than it.
        for (const auto& [low, high] : HugePageRanges())
            inHugePages = inHugePages || (low <= begin && end <= high);
        EXPECT_EQ(inHugePages, side == 512) << side << " x " << side;
        texture->Release();
    }
    dev->Release();
}

TEST(D3D8Device, DrawingIntoASixteenBitTargetTextureReachesItsSampler)
{
    IDirect3DDevice8* dev = MakeDevice(8, 8);
    PlainState(dev);
    IDirect3DTexture8* target = nullptr;
    ASSERT_EQ(dev->CreateTexture(2, 2, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R5G6B5, D3DPOOL_DEFAULT, &target), D3D_OK);
    IDirect3DSurface8 *level = nullptr, *bb = nullptr;
    target->GetSurfaceLevel(0, &level);
    dev->GetRenderTarget(&bb);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    // Pure red and pure blue fill their 5-bit channels, so they come back from 16 bits unchanged,
    // and the missing alpha reads as opaque. The second colour would expose a sampler still using
    // the texture's earlier contents.
    for (DWORD color : {0xFFFF0000u, 0xFF0000FFu}) {
        // Draw into the texture, then sample it onto the back buffer.
        dev->SetRenderTarget(level, nullptr);
        // The colour comes from the vertices while the texture is the target, and from the texture
        // once it is sampled.
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        // From -0.5 to 1.5 covers the pixel centres 0 and 1 both ways, which is all of the 2 x 2
        // texture.
        DrawQuad(dev, -0.5f, -0.5f, 1.5f, 1.5f, color);
        dev->SetRenderTarget(bb, nullptr);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev->SetTexture(0, target);
        DrawQuad(dev, -0.5f, -0.5f, 1.5f, 1.5f, 0xFFFFFFFF);
        // Unbound before the next round makes it the render target again.
        dev->SetTexture(0, nullptr);
        EXPECT_EQ(PixelAt(dev, 1, 1), color);
    }
    level->Release();
    bb->Release();
    target->Release();
    dev->Release();
}

TEST(D3D8Device, FlatShadingUsesTheFirstVertexColour)
{
    IDirect3DDevice8* dev = MakeDevice(8, 8);
    PlainState(dev);
    dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    // Three different colours, green first: interpolation would mix them, while flat shading must
    // show green throughout.
    const TLVertex tri[3] = {{-0.5f, -0.5f, 0, 1, 0xFF00FF00, 0, 0},
                             {7.5f, -0.5f, 0, 1, 0xFFFF0000, 0, 0},
                             {-0.5f, 7.5f, 0, 1, 0xFF0000FF, 0, 0}};
    dev->BeginScene();
    dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(TLVertex));
    dev->EndScene();
    EXPECT_EQ(PixelAt(dev, 3, 3), 0xFF00FF00u);
    // Close to the blue corner, where a smooth shade would be mostly blue.
    EXPECT_EQ(PixelAt(dev, 0, 6), 0xFF00FF00u);
    dev->Release();
}

// Two threads use one device: one draws without pause while the other creates, fills and releases
// textures. No pixels are checked; the test is that both get through.
TEST(D3D8Device, LoadingThreadDrawsWhileMainThreadFillsTextures)
{
    IDirect3DDevice8* dev = MakeDevice(64, 64);
    PlainState(dev);
    IDirect3DTexture8* shown = MakeTexture(dev, 8, 8, D3DFMT_A8R8G8B8, std::vector<DWORD>(64, 0xFFFFFFFF));
    std::atomic<bool> stop{false};
    std::thread loader([&] {
        const TLVertex q[4] = {{0, 0, 0, 1, ~0u, 0, 0}, {64, 0, 0, 1, ~0u, 1, 0}, {0, 64, 0, 1, ~0u, 0, 1},
                               {64, 64, 0, 1, ~0u, 1, 1}};
        while (!stop) {
            dev->BeginScene();
            dev->SetTexture(0, shown);
            dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex));
            dev->EndScene();
        }
    });
    for (int i = 0; i < 50; ++i) {
        // A new texture each round, filled and released while the other thread may be in the
        // middle of a draw.
        IDirect3DTexture8* t = MakeTexture(dev, 16, 16, D3DFMT_A4R4G4B4, std::vector<DWORD>(256, 0x80FF00FF));
        t->Release();
    }
    stop = true;
    // The loader uses the texture and the device until it ends, so it is joined before either is
    // released.
    loader.join();
    dev->SetTexture(0, nullptr);
    shown->Release();
    dev->Release();
}

TEST(D3D8Factory, ChecksAndCreation)
{
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    // A version number that does not match the SDK's yields no object.
    EXPECT_EQ(Direct3DCreate8(219), nullptr);
    ASSERT_GE(d3d->GetAdapterCount(), 1u);
    D3DDISPLAYMODE desktop;
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &desktop), D3D_OK);
    EXPECT_EQ(desktop.Format, D3DFMT_X8R8G8B8);
    EXPECT_GT(d3d->GetAdapterModeCount(0), 0u);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, TRUE), D3D_OK);
    // The same 16-bit pair is refused in a window and accepted full screen, where the display can
    // change its format.
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, TRUE), D3DERR_NOTAVAILABLE)
        << "windowed needs the desktop format";
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                     D3DFMT_D16),
              D3D_OK);
    D3DCAPS8 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_TRUE(caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED);
    EXPECT_EQ(caps.MaxPrimitiveCount, 0xFFFFu);

    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 32;
    pp.BackBufferHeight = 32;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 5;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    IDirect3DDevice8* dev = nullptr;
    // Five back buffers are too many. The call fails but writes the possible count into pp, so the
    // same parameters succeed on the second try.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(pp.BackBufferCount, 3u) << "lowered to what the device offers";
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
    pp.Windowed = FALSE;
    // No display mode is 1234 wide. Reset takes the size anyway, whereas creating a full-screen
    // device with the same parameters is refused below.
    pp.BackBufferWidth = 1234;
    EXPECT_EQ(dev->Reset(&pp), D3D_OK) << "reset accepts what the device can render";
    dev->Release();
    IDirect3DDevice8* fs = nullptr;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &fs),
              D3DERR_INVALIDCALL)
        << "no such display mode";
    d3d->Release();
}

} // namespace
