// Brings the renderer up on a headless software device of the given size, as
// the drawing benchmarks need it: framework hooks installed, device objects
// restored, window active.
#pragma once

#include "render/device/D3D8Wrapper.h"
#include "render/device/D3DFramework.h"
#include "render/device/D3DParams.h"
#include "render/device/SpriteDraw.h"

inline void StartBenchRenderer(UINT width, UINT height)
{
    ResetD3DSettings();
    InstallSpriteDrawHooks();
    D3D8Wrapper::InstallDeviceObjectHooks();
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    CreateSoftwareDevice(&pp, 0x50, &g_pD3DDevice);
    g_PresentParams = pp;
    g_pD3DDevice->GetDeviceCaps(&g_DeviceCaps);
    g_TriangleLimit = 21845;
    g_LineLimit = 32767;
    g_ScreenWidth = width;
    g_ScreenHeight = height;
    g_WindowActive = TRUE;
    RestoreDeviceObjects();
}
