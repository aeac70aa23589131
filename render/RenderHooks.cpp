/*
 * Runs four installers in a fixed order, keeps no state of its own and returns no result.
 */
#include "render/RenderHooks.h"

#include "render/device/D3D8Wrapper.h"
#include "render/device/SpriteDraw.h"
#include "render/fonts/CD3DFont.h"
#include "render/textures/Bitmap.h"

void InstallRenderHooks()
{
    InstallD3DFontHooks();
    InstallBitmapRegistryHooks();
    D3D8Wrapper::InstallDeviceObjectHooks();
    InstallSpriteDrawHooks();
}
