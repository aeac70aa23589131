// Brings the renderer up on a headless software device of the given size, as
// the drawing benchmarks need it: framework hooks installed, device objects
// restored, window active. Every start begins from the framework's first
// state (the device-state phase, the render-state cache, the vertex buffers,
// the sprite drawing), so each fixture gets the default device state - no
// culling, the sprite blending - whatever ran before it; StopBenchRenderer
// takes it all down again.
#pragma once

#include <cstdio>
#include <random>
#include <string>

#include "render/device/D3D8Wrapper.h"
#include "render/device/D3DFramework.h"
#include "render/device/D3DParams.h"
#include "render/device/RenderStateCache.h"
#include "render/device/SpriteDraw.h"
#include "render/device/VertexBuffers.h"

// Windowed presentation of one back buffer of the given size and format.
inline D3DPRESENT_PARAMETERS BenchPresentParams(UINT width, UINT height, D3DFORMAT format = D3DFMT_A8R8G8B8)
{
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = format;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    return pp;
}

// Fills the top level of a width x height A8R8G8B8 texture with noise drawn
// from the seed, every texel or-ed with `setBits` (an alpha the drawing needs).
inline void FillNoiseTexture(IDirect3DTexture8* texture, UINT width, UINT height, unsigned seed, DWORD setBits)
{
    D3DLOCKED_RECT lr;
    texture->LockRect(0, &lr, nullptr, 0);
    std::mt19937 rng(seed);
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x)
            reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = rng() | setBits;
    texture->UnlockRect(0);
}

inline void ResetBenchRendererState()
{
    ResetD3DFrameworkStateForTesting();
    ResetRenderStateCacheForTesting();
    ResetVertexBuffersForTesting();
    ResetSpriteDrawStateForTesting();
}

inline void StartBenchRenderer(UINT width, UINT height)
{
    ResetBenchRendererState();
    ResetD3DSettings();
    InstallSpriteDrawHooks();
    D3D8Wrapper::InstallDeviceObjectHooks();
    D3DPRESENT_PARAMETERS pp = BenchPresentParams(width, height);
    CreateSoftwareDevice(&pp, 0x50, &g_pD3DDevice);
    g_PresentParams = pp;
    g_pD3DDevice->GetDeviceCaps(&g_DeviceCaps);
    g_TriangleLimit = 21845;
    g_LineLimit = 32767;
    g_ScreenWidth = width;
    g_ScreenHeight = height;
    g_WindowActive = TRUE;
    RestoreDeviceObjects();
    TakeD3D8RasterCounts(g_pD3DDevice);
}

inline void StopBenchRenderer()
{
    if (g_pD3DDevice) {
        InvalidateDeviceObjects();
        g_pD3DDevice->Release();
    }
    ResetBenchRendererState();
}

// What the rasteriser did per unit of work (a frame, a call) since the
// counts were last taken, as a benchmark label: the path that was measured.
inline std::string RasterPathLabel(IDirect3DDevice8* device, double units)
{
    const D3D8RasterCounts c = TakeD3D8RasterCounts(device);
    if (units <= 0)
        units = 1;
    char text[256];
    std::snprintf(text, sizeof text,
                  "per run: rect %.0f, quad %.0f, tri %.0f, rejected %.0f; pixels: point spans %.0f, bilinear %.0f, "
                  "shaded rows %.0f, pipeline %.0f",
                  double(c.rectangles) / units, double(c.quads) / units, double(c.triangles) / units,
                  double(c.rejected) / units,
                  double(c.pointSpanPixels) / units, double(c.linearSpanPixels) / units,
                  double(c.rowPixels) / units, double(c.pipelinePixels) / units);
    return text;
}
