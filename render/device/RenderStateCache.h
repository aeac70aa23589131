// The render-state cache: setters that remember the value last sent to the
// device and skip the call when nothing changes, the default device state set
// after every creation and reset, the stage-0 filter setters and the
// power-of-two sizing of textures.
//
// The blend state byte: high nibble destination blend, low nibble source
// blend (D3DBLEND values); 0 = blending off, 0x65 = source alpha / inverse
// source alpha, 0x22 = additive, 0x87 = destination alpha / inverse
// destination alpha. The write and blend-op byte: bits 0-3 the colour-write
// mask (red 1, green 2, blue 4, alpha 8), bits 4-6 the D3DBLENDOP.
#pragma once

#include <cstdint>

#include "platform/d3d8/D3D8.h"

struct RenderStateCache {
    uint8_t blendState = 0x12;
    BOOL blendEnabled = FALSE;
    uint8_t writeAndBlendOp = 0x1F;
    uint8_t colorOp = D3DTOP_MODULATE;
    uint8_t alphaOp = D3DTOP_SELECTARG1;
    BOOL zWrite = TRUE;
    D3DCMPFUNC zFunc = D3DCMP_LESSEQUAL;
    IDirect3DBaseTexture8* texture = nullptr; // not a reference
    DWORD vertexShader = 0x142;
};
extern RenderStateCache g_RenderStateCache;

HRESULT SetBackBufferABState(uint8_t state);
void SetBackBufferWriteAndBlendOpState(uint8_t state);
HRESULT SetTextureColorOp(DWORD op);
HRESULT SetTextureAlphaOp(DWORD op);
HRESULT SetZBufferCmpFunc(D3DCMPFUNC func);
HRESULT SetZBufferWriteState(BOOL write);
HRESULT SetTextureD3D8(IDirect3DBaseTexture8* texture);
bool SetVertexShader(DWORD handle);
bool RestoreVertexShader();
void ResetZFuncCache();
HRESULT SetDefaultDeviceState();
void SetBestTextureFiltering();
void SetPointTextureFiltering();
void RoundTextureSizeToPow2(unsigned& width, unsigned& height);

// Deprecated forms of the two back-buffer setters.
HRESULT SetBackgroundBufferABState(uint8_t state);
void SetBackgroundBufferWriteAndBlendOpState(uint8_t state);

// Back to the initial values (a new process); for tests.
void ResetRenderStateCacheForTesting();
