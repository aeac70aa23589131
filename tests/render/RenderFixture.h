// A framework brought up on a headless software device behind a recording
// device, for the sprite, render-target and texture tests.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "render/device/D3D8Wrapper.h"
#include "render/device/D3DFramework.h"
#include "render/device/D3DParams.h"
#include "render/device/RenderStateCache.h"
#include "render/device/SpriteDraw.h"
#include "render/device/VertexBuffers.h"
#include "tests/platform/d3d8/D3D8TestUtil.h"
#include "tests/render/RecordingDevice.h"

namespace testing_render {

class RenderFixture : public ::testing::Test {
protected:
    // Owns the one reference from its creation. The framework's g_pD3DDevice holds the same
    // pointer without adding to the count.
    RecordingDevice* rec = nullptr;

    void SetUp() override { StartDevice(800, 600); }
    void TearDown() override { StopDevice(); }

    // The framework keeps its state in globals, so this runs both before a device is started and
    // after it is stopped. The hooks are installed last, after the resets.
    static void ResetAll()
    {
        ResetD3DFrameworkStateForTesting();
        ResetRenderStateCacheForTesting();
        ResetVertexBuffersForTesting();
        ResetSpriteDrawStateForTesting();
        ResetD3DSettings();
        InstallSpriteDrawHooks();
        D3D8Wrapper::InstallDeviceObjectHooks();
    }

    // behavior: D3DCREATE_* (the game's default asks for a pure device).
    void StartDevice(UINT width, UINT height, DWORD behavior = 0x50, bool depth = false,
                     D3DFORMAT backBuffer = D3DFMT_A8R8G8B8)
    {
        ResetAll();
        D3DPRESENT_PARAMETERS pp = d3d8test::HeadlessParameters(width, height, backBuffer, depth, D3DFMT_D16);
        IDirect3DDevice8* soft = nullptr;
        // A failed ASSERT leaves only this function. At this point rec is still null, so
        // StopDevice finds nothing to undo.
        ASSERT_EQ(CreateSoftwareDevice(&pp, behavior, &soft), S_OK);
        rec = new RecordingDevice(soft);
        // The recording device took its own reference, so releasing this one leaves it the only
        // holder.
        soft->Release();
        // From here the globals are filled by hand, as no framework creation runs. They must be
        // set before RestoreDeviceObjects and BeginSceneD3D8, which work on the global device.
        g_pD3DDevice = rec;
        g_PresentParams = pp;
        rec->GetDeviceCaps(&g_DeviceCaps);
        g_TriangleLimit = 21845;
        g_LineLimit = 32767;
        IDirect3DSurface8* bb = nullptr;
        ASSERT_EQ(rec->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), S_OK);
        bb->GetDesc(&g_BackBufferDesc);
        bb->Release();
        g_ScreenWidth = width;
        g_ScreenHeight = height;
        g_WindowActive = TRUE;
        ASSERT_EQ(RestoreDeviceObjects(), S_OK);
        ASSERT_EQ(BeginSceneD3D8(), S_OK);
        // Drops the calls made while starting up, so a test sees only what it causes itself.
        rec->Clear();
    }

    void StopDevice()
    {
        // Lets a test stop the device itself: the later call from TearDown then does nothing.
        if (!rec)
            return;
        // Sprite and line drawing end inside the scene, and the device objects go while the global
        // device is still set. Only then is the pointer cleared and the reference released.
        EndDrawSpritesD3D8();
        EndDrawLinesD3D8();
        EndSceneD3D8();
        InvalidateDeviceObjects();
        g_pD3DDevice = nullptr;
        rec->Release();
        rec = nullptr;
        ResetAll();
    }

    // Clears the current render target to a colour.
    void ClearTarget(DWORD argb) { rec->Inner()->Clear(0, nullptr, D3DCLEAR_TARGET, argb, 1.0f, 0); }

    // The texels of a surface as ARGB, row by row.
    static std::vector<DWORD> ReadSurface(IDirect3DSurface8* s, UINT* width = nullptr, UINT* height = nullptr)
    {
        D3DSURFACE_DESC d{};
        s->GetDesc(&d);
        std::vector<DWORD> out(size_t(d.Width) * d.Height);
        D3DLOCKED_RECT lr{};
        if (FAILED(s->LockRect(&lr, nullptr, D3DLOCK_READONLY)))
            return {};
        const unsigned bpp = D3D8FormatBytes(d.Format);
        // Rows are stepped by Pitch, which may be larger than the visible row, while the output is
        // packed. On an 800 wide surface the texel at x 5, y 2 lands at index 1605.
        for (UINT y = 0; y < d.Height; ++y)
            for (UINT x = 0; x < d.Width; ++x)
                out[size_t(y) * d.Width + x] =
                    D3D8ReadTexel(d.Format, static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch + x * bpp);
        s->UnlockRect();
        if (width)
            *width = d.Width;
        if (height)
            *height = d.Height;
        return out;
    }

    // GetBackBuffer is forwarded without being recorded, so reading pixels in mid-test does not
    // disturb the call log.
    std::vector<DWORD> ReadBackBuffer(UINT* width = nullptr, UINT* height = nullptr)
    {
        IDirect3DSurface8* bb = nullptr;
        rec->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb);
        auto out = ReadSurface(bb, width, height);
        bb->Release();
        return out;
    }

    // A managed texture filled with one ARGB colour.
    IDirect3DTexture8* SolidTexture(UINT w, UINT h, DWORD argb, D3DFORMAT format = D3DFMT_A8R8G8B8)
    {
        IDirect3DTexture8* t = nullptr;
        // Created on the inner device, so it is absent from the recorded calls and failWith cannot
        // stop it. The caller owns the returned texture and must release it.
        if (FAILED(rec->Inner()->CreateTexture(w, h, 1, 0, format, D3DPOOL_MANAGED, &t)))
            return nullptr;
        D3DLOCKED_RECT lr{};
        t->LockRect(0, &lr, nullptr, 0);
        const unsigned bpp = D3D8FormatBytes(format);
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x)
                D3D8WriteTexel(format, static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch + x * bpp, argb);
        t->UnlockRect(0);
        return t;
    }
};

} // namespace testing_render
