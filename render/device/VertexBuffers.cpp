// Dynamic vertex buffer, quad index buffer, two-texture quad buffer and gamma
// ramp: see VertexBuffers.h.
#include "render/device/VertexBuffers.h"

#include <algorithm>
#include <cmath>

#include "foundation/Report.h"
#include "render/device/D3DFramework.h"
#include "render/device/D3DParams.h"

// Owns the Direct3D buffers that quads are drawn from and sets the display's gamma ramp. Vertex
// data goes through lock, write, unlock, set stream and draw, either on a growable sprite buffer
// or on a small fixed buffer for one two-texture quad. The functions share the device pointer and
// g_pCachedStreamSource, which saves repeated stream changes and so must be cleared when the
// buffer it names is released. All the buffers are in the default pool, so they have to be
// released before a device reset and created again after it.
DynamicVertexBufferState g_DynamicVB;
IDirect3DIndexBuffer8* g_pQuadIndexBuffer = nullptr;
IDirect3DVertexBuffer8* g_pMultitexQuadBuffer = nullptr;
uint32_t g_MultitexQuadBufferSize = 0;
bool g_MultitexQuadBufferLocked = false;
// A plain copy of the pointer last set on stream 0; it holds no reference of its own.
IDirect3DVertexBuffer8* g_pCachedStreamSource = nullptr;

GammaSettings g_GammaSettings;
bool g_GammaSet = false;
D3DGAMMARAMP g_SavedGammaRamp{};
bool g_GammaRampSaved = false;

namespace {

void LogFailure(const char* text, HRESULT hr)
{
    Report(text);
    ReportCode(hr);
}

} // namespace

// Makes room for at least n vertices. Growing replaces the buffer, so its old contents are lost.
// After a failure there is no buffer and capacity is 0, which makes LockVB return null.
void AdjustVertexBufferSize(uint32_t n)
{
    DynamicVertexBufferState& vb = g_DynamicVB;
    if (vb.capacity >= n && vb.buffer)
        return;
    if (vb.buffer) {
        // A new buffer may get the address of the released one. With the old pointer still cached,
        // SetStreamSource would take the new buffer for bound and skip it.
        if (g_pCachedStreamSource == vb.buffer)
            g_pCachedStreamSource = nullptr;
        vb.buffer->Release();
        vb.buffer = nullptr;
    }
    vb.capacity = 0;
    HRESULT hr = E_FAIL;
    // The byte size is checked in 64 bits because n * 24 can pass the 32-bit length of the call:
    // 200,000,000 vertices would need 4,800,000,000 bytes.
    if (g_pD3DDevice && uint64_t(n) * sizeof(SpriteVertex) <= 0xFFFFFFFFu)
        hr = g_pD3DDevice->CreateVertexBuffer(n * UINT(sizeof(SpriteVertex)), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                              kSpriteVertexFVF, D3DPOOL_DEFAULT, &vb.buffer);
    if (SUCCEEDED(hr)) {
        vb.capacity = n;
    } else {
        vb.buffer = nullptr;
        LogFailure("Can't create vertex buffer in AdjustVertexBufferSize:", hr);
    }
}

void CreateDynamicVertexBuffer() { AdjustVertexBufferSize(3 * g_TriangleLimit); }

// Locks from the start of the buffer and may grant fewer vertices than asked: with capacity 3000,
// a request for 5000 gives 3000. Callers must stay within lockedCount and handle a null result.
SpriteVertex* LockVB(uint32_t n)
{
    DynamicVertexBufferState& vb = g_DynamicVB;
    vb.startVertex = 0;
    if (!vb.buffer)
        return nullptr;
    n = std::min(n, vb.capacity);
    BYTE* data = nullptr;
    // Discarding lets the driver hand out fresh memory, so the lock need not wait for draws that
    // still read the old contents.
    const HRESULT hr = vb.buffer->Lock(0, n * UINT(sizeof(SpriteVertex)), &data, D3DLOCK_DISCARD);
    if (FAILED(hr)) {
        LogFailure("Can't lock vertex buffer in LockVB. The error was:", hr);
        vb.lockedCount = 0;
        return nullptr;
    }
    vb.lockedCount = n;
    return reinterpret_cast<SpriteVertex*>(data);
}

HRESULT UnlockVB()
{
    DynamicVertexBufferState& vb = g_DynamicVB;
    HRESULT hr = E_FAIL;
    if (vb.buffer)
        hr = vb.buffer->Unlock();
    if (FAILED(hr))
        LogFailure("can't unlock:", hr);
    vb.lockedCount = 0;
    return hr;
}

// A non-zero flush setting wins. Otherwise the result is the room after startVertex, but at least
// 32: capacity 3000 with startVertex 2900 gives 100, with 2990 it gives 32.
uint32_t GetBatchVertexCount()
{
    if (g_D3DSettings.VertexBufferFlushNumVertices != 0)
        return g_D3DSettings.VertexBufferFlushNumVertices;
    const uint32_t room = g_DynamicVB.capacity - g_DynamicVB.startVertex;
    return std::max<uint32_t>(room, 32);
}

// The cache compares the buffer and not the stride, so a given buffer has to be used with one
// stride throughout. A failed call clears the cache, so the next call tries the device again.
void SetStreamSource(UINT stride, IDirect3DVertexBuffer8* buffer)
{
    if (buffer == g_pCachedStreamSource)
        return;
    HRESULT hr = E_FAIL;
    if (g_pD3DDevice)
        hr = g_pD3DDevice->SetStreamSource(0, buffer, stride);
    if (SUCCEEDED(hr)) {
        g_pCachedStreamSource = buffer;
    } else {
        LogFailure("SetStreamSource: can't set stream source:", hr);
        g_pCachedStreamSource = nullptr;
    }
}

// Both triangles share the edge b+1, b+2 and run along it in opposite directions, which gives them
// the same winding. The last of 16384 quads starts at 65532 and ends at index 65535, the largest a
// 16-bit index can hold.
void FillQuadIndices(uint16_t* indices, UINT quads)
{
    for (UINT k = 0; k < quads; ++k) {
        const uint16_t b = uint16_t(4 * k);
        uint16_t* q = indices + 6 * size_t(k);
        q[0] = b;
        q[1] = uint16_t(b + 1);
        q[2] = uint16_t(b + 2);
        q[3] = uint16_t(b + 2);
        q[4] = uint16_t(b + 1);
        q[5] = uint16_t(b + 3);
    }
}

void CreateIndexBuffer()
{
    if (g_pQuadIndexBuffer) {
        g_pQuadIndexBuffer->Release();
        g_pQuadIndexBuffer = nullptr;
    }
    if (!g_pD3DDevice)
        return;
    HRESULT hr = g_pD3DDevice->CreateIndexBuffer(kQuadIndexBufferBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                 D3DPOOL_DEFAULT, &g_pQuadIndexBuffer);
    if (FAILED(hr)) {
        g_pQuadIndexBuffer = nullptr;
        LogFailure("Can't create index buffer in CreateIndexBuffer:", hr);
        return;
    }
    BYTE* data = nullptr;
    hr = g_pQuadIndexBuffer->Lock(0, kQuadIndexBufferBytes, &data, 0);
    if (FAILED(hr)) {
        LogFailure("can't lock in CreateIndexBuffer:", hr);
        return;
    }
    FillQuadIndices(reinterpret_cast<uint16_t*>(data), kQuadIndexCount);
    hr = g_pQuadIndexBuffer->Unlock();
    if (FAILED(hr)) {
        LogFailure("CreateIndexBuffer: can't unlock", hr);
        return;
    }
    // The base vertex is 0, so the indices count from the start of the bound vertex buffer.
    hr = g_pD3DDevice->SetIndices(g_pQuadIndexBuffer, 0);
    if (FAILED(hr))
        LogFailure("Can't create set indices in CreateIndexBuffer:", hr);
}

// Creates the buffer on first use and locks it for four vertices. A second lock before
// UnlockMultitexQuadBuffer returns null, as does a failure to create or lock.
MultitexVertex* LockMultitexQuadBuffer()
{
    if (g_MultitexQuadBufferLocked)
        return nullptr;
    if (g_MultitexQuadBufferSize < kMultitexQuadBufferBytes) {
        if (g_pMultitexQuadBuffer) {
            if (g_pCachedStreamSource == g_pMultitexQuadBuffer)
                g_pCachedStreamSource = nullptr;
            g_pMultitexQuadBuffer->Release();
            g_pMultitexQuadBuffer = nullptr;
        }
        g_MultitexQuadBufferSize = 0;
        if (!g_pD3DDevice)
            return nullptr;
        if (FAILED(g_pD3DDevice->CreateVertexBuffer(kMultitexQuadBufferBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                    kMultitexVertexFVF, D3DPOOL_DEFAULT, &g_pMultitexQuadBuffer))) {
            g_pMultitexQuadBuffer = nullptr;
            return nullptr;
        }
        g_MultitexQuadBufferSize = kMultitexQuadBufferBytes;
    }
    BYTE* data = nullptr;
    if (FAILED(g_pMultitexQuadBuffer->Lock(0, kMultitexQuadBufferBytes, &data, D3DLOCK_DISCARD)))
        return nullptr;
    g_MultitexQuadBufferLocked = true;
    return reinterpret_cast<MultitexVertex*>(data);
}

HRESULT UnlockMultitexQuadBuffer()
{
    if (!g_MultitexQuadBufferLocked || !g_pMultitexQuadBuffer)
        return E_FAIL;
    const HRESULT hr = g_pMultitexQuadBuffer->Unlock();
    // A failed unlock leaves the flag set, so setting the stream and releasing the buffer stay
    // refused.
    if (SUCCEEDED(hr))
        g_MultitexQuadBufferLocked = false;
    return hr;
}

// Call this after the unlock and before the draw; it refuses a buffer that is still being written.
HRESULT SetMultitexQuadStream()
{
    if (g_MultitexQuadBufferLocked)
        return E_FAIL;
    if (g_pMultitexQuadBuffer != g_pCachedStreamSource)
        SetStreamSource(sizeof(MultitexVertex), g_pMultitexQuadBuffer);
    return S_OK;
}

bool ReleaseMultitexQuadBuffer()
{
    if (g_MultitexQuadBufferLocked)
        return false;
    if (g_pMultitexQuadBuffer) {
        if (g_pCachedStreamSource == g_pMultitexQuadBuffer)
            g_pCachedStreamSource = nullptr;
        g_pMultitexQuadBuffer->Release();
        g_pMultitexQuadBuffer = nullptr;
    }
    g_MultitexQuadBufferSize = 0;
    return true;
}

void ReleaseDynamicBuffers()
{
    DynamicVertexBufferState& vb = g_DynamicVB;
    if (vb.buffer) {
        if (g_pCachedStreamSource == vb.buffer)
            g_pCachedStreamSource = nullptr;
        vb.buffer->Release();
    }
    // This also clears lockPointer and the batch counters, so no open batch can outlive its
    // buffer.
    vb = DynamicVertexBufferState{};
    if (g_pQuadIndexBuffer) {
        g_pQuadIndexBuffer->Release();
        g_pQuadIndexBuffer = nullptr;
    }
}

// Applies gamma, then contrast as a factor, then brightness as an offset in levels. With gamma 1,
// contrast 15 and brightness 10, level 100 becomes 100 * 1.5 + 10 = 160, stored as about 41120 of
// 65535. Contrast -30 makes the factor 0 and the ramp flat.
void BuildGammaRamp(const GammaSettings& s, D3DGAMMARAMP& ramp)
{
    WORD* channels[3] = {ramp.red, ramp.green, ramp.blue};
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 256; ++i) {
            // The gamma curve acts on the level as a fraction of full scale,
            // so gamma 1 leaves every level as it is.
            double v = 255.0 * std::pow(double(i) / 255.0, s.gamma[c]);
            v = v * (double(s.contrast[c]) / 30.0 + 1.0) + double(s.brightness[c]);
            // Clamping comes before the conversion, as a value outside 0..255 would not fit the
            // 16-bit entry.
            v = std::clamp(v, 0.0, 255.0);
            channels[c][i] = WORD(v * 65535.0 / 255.0);
        }
    }
}

// The settings are stored even without a device. Setting g_GammaSet is what makes RestoreGammaRamp
// act later.
HRESULT SetGammaFromSettings(const GammaSettings* settings)
{
    if (!settings)
        return E_FAIL;
    D3DGAMMARAMP ramp;
    BuildGammaRamp(*settings, ramp);
    if (g_pD3DDevice)
        g_pD3DDevice->SetGammaRamp(settings->calibrate ? D3DSGR_CALIBRATE : D3DSGR_NO_CALIBRATION, &ramp);
    if (settings != &g_GammaSettings)
        g_GammaSettings = *settings;
    g_GammaSet = true;
    return S_OK;
}

// Has to run before the first SetGammaFromSettings, or the ramp saved is the changed one.
HRESULT SaveGammaRamp()
{
    if (!g_pD3DDevice)
        return E_FAIL;
    g_pD3DDevice->GetGammaRamp(&g_SavedGammaRamp);
    g_GammaRampSaved = true;
    return S_OK;
}

HRESULT RestoreGammaRamp()
{
    if (!g_GammaSet)
        return S_OK;
    if (!g_pD3DDevice || !g_GammaRampSaved)
        return E_FAIL;
    g_pD3DDevice->SetGammaRamp(g_GammaSettings.calibrate ? D3DSGR_CALIBRATE : D3DSGR_NO_CALIBRATION,
                               &g_SavedGammaRamp);
    return S_OK;
}

void ResetVertexBuffersForTesting()
{
    // The flag is cleared first because ReleaseMultitexQuadBuffer refuses a locked buffer.
    g_MultitexQuadBufferLocked = false;
    ReleaseMultitexQuadBuffer();
    ReleaseDynamicBuffers();
    g_pCachedStreamSource = nullptr;
    g_GammaSettings = GammaSettings{};
    g_GammaSet = false;
    g_GammaRampSaved = false;
}
