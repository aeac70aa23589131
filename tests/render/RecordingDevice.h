// A device for renderer tests: forwards every call to a real (software)
// device and records the calls, with the vertices each draw reads and the
// texture bound to stage 0. A call can be made to fail with a given code.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3d8/D3D8.h"

namespace testing_render {

// What a and b hold depends on the call: plain arguments, two values packed into one, or a 1 or 0
// for whether a pointer was given.
struct RecordedCall {
    std::string name;
    DWORD a = 0, b = 0;
};

// A snapshot taken just before the draw is forwarded. Without a vertex buffer on stream 0, stride
// stays 0 and vertexBytes stays empty.
struct RecordedDraw {
    bool indexed = false;
    D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
    UINT startVertex = 0; // DrawPrimitive
    UINT minIndex = 0, numVertices = 0, startIndex = 0; // DrawIndexedPrimitive
    UINT primitives = 0;
    UINT stride = 0;
    DWORD fvf = 0;
    // Good for comparing addresses only: the texture may be gone by the time a test looks at the
    // draw.
    IDirect3DBaseTexture8* texture = nullptr; // stage 0, not a reference
    IDirect3DBaseTexture8* texture1 = nullptr; // stage 1, not a reference
    std::vector<uint8_t> vertexBytes;       // the vertices the draw reads, in order
    HRESULT result = S_OK;

    // Copies the bytes out, as the array promises no alignment for V. With a stride of 28, vertex
    // 2 starts at byte 56. Nothing is checked here: i must be below VertexCount() and V no larger
    // than the stride.
    template <class V>
    V Vertex(size_t i) const
    {
        V v;
        std::memcpy(&v, vertexBytes.data() + i * stride, sizeof(V));
        return v;
    }
    size_t VertexCount() const { return stride ? vertexBytes.size() / stride : 0; }
};

// Only the methods that go through Rec are recorded and can be made to fail. The others forward
// straight to the inner device and leave no trace in calls.
class RecordingDevice final : public IDirect3DDevice8 {
public:
    // Takes its own reference to the inner device, so the caller keeps its reference and must
    // still release it.
    explicit RecordingDevice(IDirect3DDevice8* inner) : _inner(inner) { _inner->AddRef(); }
    ~RecordingDevice() { _inner->Release(); }

    // Calls made on the inner device directly are neither recorded nor failed, which suits a
    // test's own setup and read-back.
    IDirect3DDevice8* Inner() const { return _inner; }
    std::vector<RecordedCall> calls;
    std::vector<RecordedDraw> draws;
    // Returns a failure code to make the named call fail (S_OK: forward).
    std::function<HRESULT(const std::string&)> failWith;

    // Empties the two logs and leaves failWith in place. The overload with six arguments is the
    // device's Clear, which draws and is not recorded.
    void Clear()
    {
        calls.clear();
        draws.clear();
    }
    size_t Count(const std::string& name) const
    {
        size_t n = 0;
        for (const auto& c : calls)
            n += c.name == name;
        return n;
    }

    // IUnknown
    HRESULT QueryInterface(const GUID& g, void** o) override { return _inner->QueryInterface(g, o); }
    ULONG AddRef() override { return ++_refs; }
    ULONG Release() override
    {
        // The count is kept in a local because the member no longer exists after the delete.
        const ULONG left = --_refs;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT TestCooperativeLevel() override { return _inner->TestCooperativeLevel(); }
    UINT GetAvailableTextureMem() override { return _inner->GetAvailableTextureMem(); }
    HRESULT GetDirect3D(IDirect3D8** d) override { return _inner->GetDirect3D(d); }
    HRESULT GetDeviceCaps(D3DCAPS8* c) override { return _inner->GetDeviceCaps(c); }
    HRESULT GetDisplayMode(D3DDISPLAYMODE* m) override { return _inner->GetDisplayMode(m); }
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) override
    {
        return _inner->GetCreationParameters(p);
    }
    void SetCursorPosition(int x, int y, DWORD f) override { _inner->SetCursorPosition(x, y, f); }
    BOOL ShowCursor(BOOL s) override { return _inner->ShowCursor(s); }
    HRESULT Reset(D3DPRESENT_PARAMETERS* p) override { return Rec("Reset", 0, 0, [&] { return _inner->Reset(p); }); }
    HRESULT Present(const RECT* s, const RECT* d, HWND w, const void* r) override
    {
        return _inner->Present(s, d, w, r);
    }
    HRESULT GetBackBuffer(UINT i, D3DBACKBUFFER_TYPE t, IDirect3DSurface8** s) override
    {
        return _inner->GetBackBuffer(i, t, s);
    }
    void SetGammaRamp(DWORD f, const D3DGAMMARAMP* r) override { _inner->SetGammaRamp(f, r); }
    void GetGammaRamp(D3DGAMMARAMP* r) override { _inner->GetGammaRamp(r); }
    HRESULT CreateTexture(UINT w, UINT h, UINT l, DWORD u, D3DFORMAT f, D3DPOOL p, IDirect3DTexture8** t) override
    {
        // Width and height share one value: a 256 by 128 texture is recorded as 0x01000080. Both
        // must stay below 65536 to be told apart.
        return Rec("CreateTexture", w << 16 | h, u, [&] { return _inner->CreateTexture(w, h, l, u, f, p, t); });
    }
    HRESULT CreateVertexBuffer(UINT len, DWORD u, DWORD f, D3DPOOL p, IDirect3DVertexBuffer8** b) override
    {
        return Rec("CreateVertexBuffer", len, u, [&] { return _inner->CreateVertexBuffer(len, u, f, p, b); });
    }
    HRESULT CreateIndexBuffer(UINT len, DWORD u, D3DFORMAT f, D3DPOOL p, IDirect3DIndexBuffer8** b) override
    {
        return Rec("CreateIndexBuffer", len, u, [&] { return _inner->CreateIndexBuffer(len, u, f, p, b); });
    }
    HRESULT CreateRenderTarget(UINT w, UINT h, D3DFORMAT f, D3DMULTISAMPLE_TYPE m, BOOL l,
                               IDirect3DSurface8** s) override
    {
        return _inner->CreateRenderTarget(w, h, f, m, l, s);
    }
    HRESULT CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT f, D3DMULTISAMPLE_TYPE m,
                                      IDirect3DSurface8** s) override
    {
        return _inner->CreateDepthStencilSurface(w, h, f, m, s);
    }
    HRESULT CreateImageSurface(UINT w, UINT h, D3DFORMAT f, IDirect3DSurface8** s) override
    {
        return _inner->CreateImageSurface(w, h, f, s);
    }
    HRESULT CopyRects(IDirect3DSurface8* s, const RECT* r, UINT n, IDirect3DSurface8* d, const POINT* p) override
    {
        return _inner->CopyRects(s, r, n, d, p);
    }
    HRESULT UpdateTexture(IDirect3DBaseTexture8* s, IDirect3DBaseTexture8* d) override
    {
        return _inner->UpdateTexture(s, d);
    }
    HRESULT SetRenderTarget(IDirect3DSurface8* rt, IDirect3DSurface8* ds) override
    {
        // Only the presence of each surface is recorded, so (1, 0) means a target without a depth
        // buffer.
        return Rec("SetRenderTarget", rt ? 1 : 0, ds ? 1 : 0, [&] { return _inner->SetRenderTarget(rt, ds); });
    }
    HRESULT GetRenderTarget(IDirect3DSurface8** s) override
    {
        return Rec("GetRenderTarget", 0, 0, [&] { return _inner->GetRenderTarget(s); });
    }
    HRESULT GetDepthStencilSurface(IDirect3DSurface8** s) override
    {
        return Rec("GetDepthStencilSurface", 0, 0, [&] { return _inner->GetDepthStencilSurface(s); });
    }
    HRESULT BeginScene() override { return _inner->BeginScene(); }
    HRESULT EndScene() override { return _inner->EndScene(); }
    HRESULT Clear(DWORD n, const RECT* r, DWORD f, D3DCOLOR c, float z, DWORD s) override
    {
        return _inner->Clear(n, r, f, c, z, s);
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE s, const D3DMATRIX* m) override
    {
        return Rec("SetTransform", s, 0, [&] { return _inner->SetTransform(s, m); });
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE s, D3DMATRIX* m) override { return _inner->GetTransform(s, m); }
    HRESULT SetViewport(const D3DVIEWPORT8* v) override
    {
        return Rec("SetViewport", v ? v->Width : 0, v ? v->Height : 0, [&] { return _inner->SetViewport(v); });
    }
    HRESULT GetViewport(D3DVIEWPORT8* v) override { return _inner->GetViewport(v); }
    HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override
    {
        return Rec("SetRenderState", s, v, [&] { return _inner->SetRenderState(s, v); });
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE s, DWORD* v) override { return _inner->GetRenderState(s, v); }
    HRESULT GetTexture(DWORD s, IDirect3DBaseTexture8** t) override { return _inner->GetTexture(s, t); }
    HRESULT SetTexture(DWORD s, IDirect3DBaseTexture8* t) override
    {
        // The log tells a set texture from a cleared one, not which texture it was. For that, look
        // at the texture pointers of the recorded draw.
        return Rec("SetTexture", s, t ? 1 : 0, [&] { return _inner->SetTexture(s, t); });
    }
    HRESULT GetTextureStageState(DWORD s, D3DTEXTURESTAGESTATETYPE t, DWORD* v) override
    {
        return _inner->GetTextureStageState(s, t, v);
    }
    HRESULT SetTextureStageState(DWORD s, D3DTEXTURESTAGESTATETYPE t, DWORD v) override
    {
        // Stage and state type share the first value: state type 5 of stage 1 is recorded as
        // 0x10005.
        return Rec("SetTextureStageState", s << 16 | t, v, [&] { return _inner->SetTextureStageState(s, t, v); });
    }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT prims) override
    {
        RecordedDraw d;
        d.type = type;
        d.startVertex = start;
        d.primitives = prims;
        // Captured before the draw is forwarded, so the entry holds the state the draw was issued
        // with. The entry is added whatever the result, so a draw made to fail appears in draws
        // with its code.
        Capture(d, start, VerticesFor(type, prims));
        d.result = Rec("DrawPrimitive", type, prims, [&] { return _inner->DrawPrimitive(type, start, prims); });
        draws.push_back(std::move(d));
        return draws.back().result;
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT num, UINT startIndex,
                                 UINT prims) override
    {
        RecordedDraw d;
        d.indexed = true;
        d.type = type;
        d.minIndex = minIndex;
        d.numVertices = num;
        d.startIndex = startIndex;
        d.primitives = prims;
        // Takes the vertex range named by the call and does not read the index buffer. With
        // minIndex 4 and num 8, the bytes of vertices 4 to 11 are kept in buffer order.
        Capture(d, minIndex, num);
        d.result = Rec("DrawIndexedPrimitive", type, prims,
                       [&] { return _inner->DrawIndexedPrimitive(type, minIndex, num, startIndex, prims); });
        draws.push_back(std::move(d));
        return draws.back().result;
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE t, UINT p, const void* v, UINT s) override
    {
        // Adds to calls only. The draws list gets no entry, because the vertices come from the
        // caller's memory and not from a stream.
        return Rec("DrawPrimitiveUP", t, p, [&] { return _inner->DrawPrimitiveUP(t, p, v, s); });
    }
    HRESULT SetVertexShader(DWORD h) override
    {
        return Rec("SetVertexShader", h, 0, [&] { return _inner->SetVertexShader(h); });
    }
    HRESULT GetVertexShader(DWORD* h) override { return _inner->GetVertexShader(h); }
    HRESULT SetStreamSource(UINT n, IDirect3DVertexBuffer8* b, UINT s) override
    {
        return Rec("SetStreamSource", n, s, [&] { return _inner->SetStreamSource(n, b, s); });
    }
    HRESULT GetStreamSource(UINT n, IDirect3DVertexBuffer8** b, UINT* s) override
    {
        return _inner->GetStreamSource(n, b, s);
    }
    HRESULT SetIndices(IDirect3DIndexBuffer8* b, UINT base) override
    {
        return Rec("SetIndices", b ? 1 : 0, base, [&] { return _inner->SetIndices(b, base); });
    }
    HRESULT GetIndices(IDirect3DIndexBuffer8** b, UINT* base) override { return _inner->GetIndices(b, base); }

private:
    // Logs first, then asks failWith. A failure code is returned without touching the inner
    // device, so its state stays as it was; any success code lets the call through, and the inner
    // device's result is returned.
    template <class F>
    HRESULT Rec(const char* name, DWORD a, DWORD b, F&& forward)
    {
        calls.push_back({name, a, b});
        // An empty std::function throws when called, so it is tested first.
        if (failWith) {
            const HRESULT hr = failWith(name);
            if (FAILED(hr))
                return hr;
        }
        return forward();
    }

    // For 4 primitives this gives 8 vertices for a line list, 5 for a line strip, 12 for a
    // triangle list and 6 for a strip or fan. Other types, such as points, count one vertex each.
    static UINT VerticesFor(D3DPRIMITIVETYPE type, UINT prims)
    {
        switch (type) {
        case D3DPT_LINELIST: return prims * 2;
        case D3DPT_LINESTRIP: return prims + 1;
        case D3DPT_TRIANGLELIST: return prims * 3;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: return prims + 2;
        default: return prims;
        }
    }

    // Reads everything back from the inner device, so the queries do not show up in calls. The
    // textures and the vertex format are filled in even when there are no vertices to read.
    void Capture(RecordedDraw& d, UINT first, UINT count)
    {
        IDirect3DBaseTexture8* t = nullptr;
        if (SUCCEEDED(_inner->GetTexture(0, &t)) && t) {
            d.texture = t;
            // GetTexture added a reference. Dropping it at once keeps the recording from
            // prolonging the texture's life.
            t->Release();
        }
        if (SUCCEEDED(_inner->GetTexture(1, &t)) && t) {
            d.texture1 = t;
            t->Release();
        }
        _inner->GetVertexShader(&d.fvf);
        IDirect3DVertexBuffer8* vb = nullptr;
        UINT stride = 0;
        if (FAILED(_inner->GetStreamSource(0, &vb, &stride)) || !vb)
            return;
        d.stride = stride;
        D3DVERTEXBUFFER_DESC desc{};
        vb->GetDesc(&desc);
        BYTE* data = nullptr;
        // Computed in size_t so that large counts do not wrap in 32 bits. Vertex 4 onwards, 4
        // vertices at stride 28, gives begin 112 and bytes 112, so the buffer must hold at least
        // 224 bytes.
        const size_t begin = size_t(first) * stride, bytes = size_t(count) * stride;
        // The whole buffer is locked, hence the offset added to data below. A range past the
        // buffer's end, or a failed lock, leaves vertexBytes empty and the draw is still recorded.
        if (stride && begin + bytes <= desc.Size && SUCCEEDED(vb->Lock(0, 0, &data, D3DLOCK_READONLY))) {
            d.vertexBytes.assign(data + begin, data + begin + bytes);
            vb->Unlock();
        }
        vb->Release();
    }

    IDirect3DDevice8* _inner;
    // Starts at one for whoever creates the object. It counts references to this wrapper only; the
    // inner device sees a single one from here.
    ULONG _refs = 1;
};

} // namespace testing_render
