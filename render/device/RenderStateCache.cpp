// The render-state cache: see RenderStateCache.h.
#include "render/device/RenderStateCache.h"

#include "foundation/Report.h"
#include "render/device/D3DFramework.h"
#include "render/device/D3DParams.h"

// Sends blending, colour-write, depth, stage-0 texture and vertex shader settings to the Direct3D
// 8 device, and skips calls that would change nothing. The setters share g_RenderStateCache: each
// compares the wanted value with the cached one, calls the device on a difference and then updates
// the record. SetDefaultDeviceState and RestoreVertexShader go the other way and send cached
// values to the device without comparing. The filter setters bypass the cache, and the size
// rounding reads only capabilities and settings. A state changed directly on the device leaves the
// cache out of step, so later setters may skip a call that is needed.
RenderStateCache g_RenderStateCache;

namespace {

void LogFailure(const char* text, HRESULT hr)
{
    Report(text);
    ReportCode(hr);
}

} // namespace

HRESULT SetBackBufferABState(uint8_t s)
{
    // Switching blending off leaves blendState alone, so it still names the factors the device
    // holds. Going 0x65, 0, 0x65 therefore resends only the enable flag on the last step.
    RenderStateCache& c = g_RenderStateCache;
    IDirect3DDevice8* dev = g_pD3DDevice;
    if (!dev)
        return E_FAIL;
    HRESULT hr = S_OK;
    if (c.blendEnabled) {
        if (s == c.blendState)
            return S_OK;
        if (s == 0) {
            hr = dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
            if (FAILED(hr))
                LogFailure("Can't disable alpha blending in SetBackBufferABState. The error was:", hr);
            c.blendEnabled = FALSE;
            return hr;
        }
    } else if (s == 0) {
        return S_OK;
    }
    // Each nibble is compared and sent on its own. From the initial 0x12 to 0x65, the destination
    // goes from 1 to 6 and the source from 2 to 5, so both are sent; from 0x65 to 0x62 only the
    // source is.
    if ((s >> 4) != (c.blendState >> 4))
        hr = dev->SetRenderState(D3DRS_DESTBLEND, s >> 4);
    if ((s & 15) != (c.blendState & 15))
        hr = dev->SetRenderState(D3DRS_SRCBLEND, s & 15);
    c.blendState = s;
    // The factors go first, so blending is never switched on with the previous pair.
    if (!c.blendEnabled) {
        hr = dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        c.blendEnabled = TRUE;
    }
    return hr;
}

void SetBackBufferWriteAndBlendOpState(uint8_t s)
{
    RenderStateCache& c = g_RenderStateCache;
    IDirect3DDevice8* dev = g_pD3DDevice;
    // The early returns leave writeAndBlendOp unchanged. An operation put off while blending is
    // off therefore still differs from the cache, and the same call made again once blending is on
    // will send it. Call SetBackBufferABState first when both change.
    if (s == c.writeAndBlendOp || !dev)
        return;
    // The blend operation waits until blending is on.
    if ((s & 15) == (c.writeAndBlendOp & 15) && !c.blendEnabled)
        return;
    if ((s & 15) != (c.writeAndBlendOp & 15)) {
        const HRESULT hr = dev->SetRenderState(D3DRS_COLORWRITEENABLE, s & 15);
        if (FAILED(hr))
            LogFailure("Can't set color write mask in SetBackBufferWriteAndBlendOpState. The error was:", hr);
    }
    // When the mask changes, a new operation is sent along with it even if blending is off. Bit 7
    // takes no part in either comparison or in what is sent.
    if (((s >> 4) & 7) != ((c.writeAndBlendOp >> 4) & 7)) {
        const HRESULT hr = dev->SetRenderState(D3DRS_BLENDOP, (s >> 4) & 7);
        if (FAILED(hr))
            LogFailure("Can't set blend operation in SetBackBufferWriteAndBlendOpState. The error was:", hr);
    }
    c.writeAndBlendOp = s;
}

HRESULT SetTextureColorOp(DWORD op)
{
    // The operation is cut to a byte before it is compared and sent, because the cache field holds
    // one byte.
    const uint8_t b = uint8_t(op);
    if (b == g_RenderStateCache.colorOp)
        return S_OK;
    if (!g_pD3DDevice)
        return E_FAIL;
    const HRESULT hr = g_pD3DDevice->SetTextureStageState(0, D3DTSS_COLOROP, b);
    g_RenderStateCache.colorOp = b;
    return hr;
}

HRESULT SetTextureAlphaOp(DWORD op)
{
    const uint8_t b = uint8_t(op);
    if (b == g_RenderStateCache.alphaOp)
        return S_OK;
    if (!g_pD3DDevice)
        return E_FAIL;
    const HRESULT hr = g_pD3DDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, b);
    g_RenderStateCache.alphaOp = b;
    return hr;
}

HRESULT SetZBufferCmpFunc(D3DCMPFUNC f)
{
    // Without a depth buffer the request succeeds and is not recorded, so the cache keeps the last
    // function the device accepted.
    if (f == g_RenderStateCache.zFunc || !g_D3DSettings.UseDepthBuffer)
        return S_OK;
    if (!g_pD3DDevice)
        return E_FAIL;
    const HRESULT hr = g_pD3DDevice->SetRenderState(D3DRS_ZFUNC, f);
    if (FAILED(hr)) {
        LogFailure("Can't set Z-Buffer compare function in SetZBufferCmpFunc. The error was:", hr);
        return hr;
    }
    // Recorded only after success, so a failed request is sent again the next time.
    g_RenderStateCache.zFunc = f;
    return S_OK;
}

HRESULT SetZBufferWriteState(BOOL write)
{
    // Only the low byte of the argument counts, and it is normalised to TRUE or FALSE so that it
    // can be compared with the cached value: 2 becomes TRUE, 0x100 becomes FALSE.
    const BOOL b = (write & 0xFF) != 0 ? TRUE : FALSE;
    if (b == g_RenderStateCache.zWrite)
        return S_OK;
    if (!g_pD3DDevice)
        return E_FAIL;
    g_RenderStateCache.zWrite = b;
    return g_pD3DDevice->SetRenderState(D3DRS_ZWRITEENABLE, b);
}

HRESULT SetTextureD3D8(IDirect3DBaseTexture8* t)
{
    // Textures are compared by address, and the cache takes no reference of its own. Null is a
    // valid value and unbinds the stage.
    if (t == g_RenderStateCache.texture)
        return S_OK;
    if (!g_pD3DDevice)
        return E_FAIL;
    const HRESULT hr = g_pD3DDevice->SetTexture(0, t);
    if (SUCCEEDED(hr))
        g_RenderStateCache.texture = t;
    return hr;
}

bool SetVertexShader(DWORD handle)
{
    // A handle equal to the cached one counts as success without touching the device. A failed
    // call leaves the old handle cached, so RestoreVertexShader still has the last accepted one.
    if (handle == g_RenderStateCache.vertexShader)
        return true;
    HRESULT hr = E_FAIL;
    if (g_pD3DDevice) {
        hr = g_pD3DDevice->SetVertexShader(handle);
        if (SUCCEEDED(hr)) {
            g_RenderStateCache.vertexShader = handle;
            return true;
        }
    }
    LogFailure("Error setting vertex shader in SetVertexShader. The error code was:", hr);
    return false;
}

bool RestoreVertexShader()
{
    // Sends the cached handle without comparing, for use after the device's shader was changed
    // behind the cache; SetVertexShader would see an equal handle and do nothing.
    HRESULT hr = E_FAIL;
    if (g_pD3DDevice) {
        hr = g_pD3DDevice->SetVertexShader(g_RenderStateCache.vertexShader);
        if (SUCCEEDED(hr))
            return true;
    }
    LogFailure("Error setting vertex shader in RestoreVertexShader. The error code was:", hr);
    return false;
}

// Changes only the record and makes no device call. LESSEQUAL is Direct3D's own default, so this
// fits a device whose compare function is back at that default; SetDefaultDeviceState does not
// send the function itself.
void ResetZFuncCache() { g_RenderStateCache.zFunc = D3DCMP_LESSEQUAL; }

HRESULT SetDefaultDeviceState()
{
    IDirect3DDevice8* dev = g_pD3DDevice;
    if (!dev)
        return E_FAIL;
    const RenderStateCache& c = g_RenderStateCache;
    // With reference 0 and GREATER, pixels with alpha 0 are dropped and alpha 1 is the lowest that
    // gets drawn.
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    dev->SetRenderState(D3DRS_ALPHAREF, 0);
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    dev->SetRenderState(D3DRS_DESTBLEND, c.blendState >> 4);
    dev->SetRenderState(D3DRS_SRCBLEND, c.blendState & 15);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, c.blendEnabled);
    // A reset device is back at all channels and D3DBLENDOP_ADD; the cache
    // keeps what the drawing code last asked for, so send it again.
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, c.writeAndBlendOp & 15);
    dev->SetRenderState(D3DRS_BLENDOP, (c.writeAndBlendOp >> 4) & 7);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, c.colorOp);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, c.zWrite);
    const HRESULT hr = dev->SetRenderState(D3DRS_LASTPIXEL, FALSE);
    if (FAILED(hr)) {
        Report("can't set last pixel state");
        return hr;
    }
    // Sprites may be mirrored, which reverses their winding, so culling would make them vanish.
    // Lighting is off because the vertices carry their own colours.
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Reached only when the last-pixel state was accepted; on the earlier returns the phase keeps
    // its old value.
    g_DeviceStatePhase = 1;
    return S_OK;
}

void SetBestTextureFiltering()
{
    IDirect3DDevice8* dev = g_pD3DDevice;
    if (!dev)
        return;
    const DWORD caps = g_DeviceCaps.TextureFilterCaps;
    struct Choice {
        DWORD filter, cap;
    };
    // Both tables run from most to least preferred. The first filter that the capabilities list
    // and the device accepts ends the loop; point filtering has cap 0, so it is tried without a
    // capability check.
    const Choice minChoices[] = {{D3DTEXF_ANISOTROPIC, D3DPTFILTERCAPS_MINFANISOTROPIC},
                                 {D3DTEXF_LINEAR, D3DPTFILTERCAPS_MINFLINEAR},
                                 {D3DTEXF_POINT, 0}};
    const Choice magChoices[] = {{D3DTEXF_GAUSSIANCUBIC, D3DPTFILTERCAPS_MAGFGAUSSIANCUBIC},
                                 {D3DTEXF_FLATCUBIC, D3DPTFILTERCAPS_MAGFAFLATCUBIC},
                                 {D3DTEXF_ANISOTROPIC, D3DPTFILTERCAPS_MAGFANISOTROPIC},
                                 {D3DTEXF_LINEAR, D3DPTFILTERCAPS_MAGFLINEAR},
                                 {D3DTEXF_POINT, 0}};
    for (const Choice& ch : minChoices)
        if ((ch.cap == 0 || (caps & ch.cap)) && SUCCEEDED(dev->SetTextureStageState(0, D3DTSS_MINFILTER, ch.filter)))
            break;
    for (const Choice& ch : magChoices)
        if ((ch.cap == 0 || (caps & ch.cap)) && SUCCEEDED(dev->SetTextureStageState(0, D3DTSS_MAGFILTER, ch.filter)))
            break;
}

void SetPointTextureFiltering()
{
    if (!g_pD3DDevice)
        return;
    g_pD3DDevice->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    g_pD3DDevice->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
}

void RoundTextureSizeToPow2(unsigned& width, unsigned& height)
{
    const DWORD caps = g_DeviceCaps.TextureCaps;
    // Sizes stay as they are only if the setting allows it and the device either has no
    // power-of-two limit or lifts it conditionally.
    if (g_D3DSettings.AllowNonPow2Textures &&
        (!(caps & D3DPTEXTURECAPS_POW2) || (caps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL)))
        return;
    // Gives the smallest power of two not below v: 300 becomes 512, 256 stays and 0 becomes 1. The
    // bound on p stops the shift from reaching 0, which would loop forever; larger values of v
    // give 0x80000000.
    auto up = [](unsigned v) {
        unsigned p = 1;
        while (p < v && p < 0x80000000u)
            p <<= 1;
        return p;
    };
    width = up(width);
    height = up(height);
}

HRESULT SetBackgroundBufferABState(uint8_t state)
{
    Report("Call of deprecated function SetBackgroundBufferABState - it shouldn't be used anymore");
    Report("Calling SetBackBufferABState instead");
    return SetBackBufferABState(state);
}

void SetBackgroundBufferWriteAndBlendOpState(uint8_t state)
{
    Report("Call of deprecated function SetBackgroundBufferWriteAndBlendOpState - it shouldn't be used anymore");
    Report("Calling SetBackBufferWriteAndBlendOpState instead");
    SetBackBufferWriteAndBlendOpState(state);
}

void ResetRenderStateCacheForTesting() { g_RenderStateCache = RenderStateCache{}; }
