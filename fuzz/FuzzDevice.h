// A headless software device of the given back-buffer size for the targets
// that draw or make textures, made in the fuzz process's game folder: the
// framework's globals point at it as after a device start.
#pragma once

#include "fuzz/FuzzSupport.h"
#include "platform/d3d8/D3D8.h"
#include "render/device/D3D8Wrapper.h"
#include "render/device/D3DFramework.h"
#include "render/device/D3DParams.h"
#include "render/device/SpriteDraw.h"

namespace fuzz {

inline bool StartSoftwareDevice(UINT width, UINT height)
{
    GameFolder::Path();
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
    if (FAILED(CreateSoftwareDevice(&pp, 0x50, &g_pD3DDevice)))
        return false;
    g_PresentParams = pp;
    g_pD3DDevice->GetDeviceCaps(&g_DeviceCaps);
    g_TriangleLimit = 21845;
    g_LineLimit = 32767;
    g_ScreenWidth = width;
    g_ScreenHeight = height;
    g_BackBufferDesc.Width = width;
    g_BackBufferDesc.Height = height;
    g_WindowActive = TRUE;
    RestoreDeviceObjects();
    return true;
}

} // namespace fuzz
