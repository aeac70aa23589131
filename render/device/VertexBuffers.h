// The dynamic vertex buffer every sprite and line goes through, the static
// quad index buffer of sprite batches, the two-texture quad buffer, the
// stream-source cache and the gamma ramp.
#pragma once

#include <cstdint>

#include "platform/d3d8/D3D8.h"

// Sprite and line vertex, FVF 0x142.
struct SpriteVertex {
    float x, y, z;
    DWORD color;
    float u, v;
};
static_assert(sizeof(SpriteVertex) == 24);

// Two-texture vertex, FVF 0x242.
struct MultitexVertex {
    float x, y, z;
    DWORD color;
    float u0, v0, u1, v1;
};
static_assert(sizeof(MultitexVertex) == 32);

constexpr DWORD kSpriteVertexFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;     // 0x142
constexpr DWORD kMultitexVertexFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2;   // 0x242
constexpr UINT kQuadIndexCount = 16384;           // quads the index buffer describes
constexpr UINT kQuadIndexBufferBytes = 0x30000;   // 98304 16-bit indices
constexpr UINT kMultitexQuadBufferBytes = 128;    // four 32-byte vertices

struct DynamicVertexBufferState {
    IDirect3DVertexBuffer8* buffer = nullptr;
    uint32_t capacity = 0;     // vertices
    uint32_t startVertex = 0;  // first vertex of the next draw
    uint32_t lockedCount = 0;  // vertices of the current lock
    SpriteVertex* lockPointer = nullptr; // the open batch (sprite drawing); null when none
    uint32_t triangles = 0;    // counters of the open batch
    uint32_t verticesWritten = 0;
};
extern DynamicVertexBufferState g_DynamicVB;
extern IDirect3DIndexBuffer8* g_pQuadIndexBuffer;
extern IDirect3DVertexBuffer8* g_pMultitexQuadBuffer;
extern uint32_t g_MultitexQuadBufferSize; // bytes; 0 = absent
extern bool g_MultitexQuadBufferLocked;
extern IDirect3DVertexBuffer8* g_pCachedStreamSource;

void AdjustVertexBufferSize(uint32_t vertices);
void CreateDynamicVertexBuffer();
SpriteVertex* LockVB(uint32_t vertices);
HRESULT UnlockVB();
uint32_t GetBatchVertexCount();
void SetStreamSource(UINT stride, IDirect3DVertexBuffer8* buffer);
void CreateIndexBuffer();
// The six indices of quad k: 4k, 4k+1, 4k+2, 4k+2, 4k+1, 4k+3.
void FillQuadIndices(uint16_t* indices, UINT quads);

MultitexVertex* LockMultitexQuadBuffer();
HRESULT UnlockMultitexQuadBuffer();
HRESULT SetMultitexQuadStream();
bool ReleaseMultitexQuadBuffer();

// Releases the dynamic vertex buffer and the quad index buffer (device reset
// and shutdown).
void ReleaseDynamicBuffers();

// Gamma, contrast and brightness per channel (red, green, blue).
struct GammaSettings {
    double gamma[3] = {1.0, 1.0, 1.0};
    int32_t contrast[3] = {0, 0, 0};
    int32_t brightness[3] = {0, 0, 0};
    bool calibrate = false;
};
extern GammaSettings g_GammaSettings;
extern bool g_GammaSet;
extern D3DGAMMARAMP g_SavedGammaRamp;
extern bool g_GammaRampSaved;

// The ramp the settings describe (the formula of SetGammaFromSettings).
void BuildGammaRamp(const GammaSettings& settings, D3DGAMMARAMP& ramp);
HRESULT SetGammaFromSettings(const GammaSettings* settings);
HRESULT SaveGammaRamp();
HRESULT RestoreGammaRamp();

// Back to the initial values; for tests (buffers are released first).
void ResetVertexBuffersForTesting();
