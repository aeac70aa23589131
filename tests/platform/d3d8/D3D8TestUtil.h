// Helpers of the software device tests: a headless device with a lockable
// A8R8G8B8 back buffer, a window for a device to present into, quads in
// pre-transformed vertices, and back-buffer reads.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/d3d8/D3D8.h"
#include "platform/window/Window.h"

namespace d3d8test {

struct TLVertex {
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};
constexpr DWORD kTLFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1; // 0x144

// Windowed presentation with one lockable back buffer and, when asked, an
// automatic depth buffer of the given format.
inline D3DPRESENT_PARAMETERS HeadlessParameters(UINT w, UINT h, D3DFORMAT bb, bool depth, D3DFORMAT depthFormat)
{
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = w;
    pp.BackBufferHeight = h;
    pp.BackBufferFormat = bb;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = depth;
    pp.AutoDepthStencilFormat = depthFormat;
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    return pp;
}

inline IDirect3DDevice8* MakeDevice(UINT w, UINT h, D3DFORMAT bb = D3DFMT_A8R8G8B8, bool depth = false)
{
    D3DPRESENT_PARAMETERS pp = HeadlessParameters(w, h, bb, depth, depth ? D3DFMT_D24X8 : D3DFMT_UNKNOWN);
    IDirect3DDevice8* dev = nullptr;
    EXPECT_EQ(CreateSoftwareDevice(&pp, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &dev), D3D_OK);
    return dev;
}

// A popup window of w x h pixels, of a class of the given name (registered
// here) whose procedure is the default one. Call it through
// ASSERT_NO_FATAL_FAILURE.
inline void MakePopupWindow(const char* className, int w, int h, HWND& out)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = className;
    ASSERT_NE(RegisterClassExA(&wc), 0);
    out = CreateWindowExA(0, className, "t", WS_POPUP, 0, 0, w, h, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(out, nullptr);
}

// Sprite-like drawing state: no culling, no lighting, pre-transformed vertices.
inline void PlainState(IDirect3DDevice8* dev)
{
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetVertexShader(kTLFVF);
}

// A quad with edges at x0..x1, y0..y1 as a strip (top-left, top-right,
// bottom-left, bottom-right), texture coordinates 0..1.
inline void DrawQuad(IDirect3DDevice8* dev, float x0, float y0, float x1, float y1, DWORD color,
                     float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1)
{
    const TLVertex q[4] = {{x0, y0, 0.5f, 1, color, u0, v0},
                           {x1, y0, 0.5f, 1, color, u1, v0},
                           {x0, y1, 0.5f, 1, color, u0, v1},
                           {x1, y1, 0.5f, 1, color, u1, v1}};
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)), D3D_OK);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
}

// A quad's corners (top-left, top-right, bottom-left, bottom-right) as one
// strip, or as its two triangles in draws of their own, which the device
// cannot take for one quad.
inline void DrawCorners(IDirect3DDevice8* dev, const TLVertex (&q)[4], bool asTriangles)
{
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    if (asTriangles) {
        const TLVertex first[3] = {q[0], q[1], q[2]}, second[3] = {q[2], q[1], q[3]};
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, first, sizeof(TLVertex)), D3D_OK);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, second, sizeof(TLVertex)), D3D_OK);
    } else {
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)), D3D_OK);
    }
    ASSERT_EQ(dev->EndScene(), D3D_OK);
}

// The back buffer as ARGB values, row by row.
inline std::vector<DWORD> ReadBack(IDirect3DDevice8* dev, UINT& w, UINT& h)
{
    std::vector<DWORD> out;
    IDirect3DSurface8* bb = nullptr;
    if (FAILED(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb)))
        return out;
    D3DSURFACE_DESC desc;
    bb->GetDesc(&desc);
    w = desc.Width;
    h = desc.Height;
    D3DLOCKED_RECT lr;
    if (SUCCEEDED(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
        const unsigned bpp = D3D8FormatBytes(desc.Format);
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x)
                out.push_back(D3D8ReadTexel(desc.Format, static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * bpp));
        bb->UnlockRect();
    }
    bb->Release();
    return out;
}

inline DWORD PixelAt(IDirect3DDevice8* dev, UINT x, UINT y)
{
    UINT w = 0, h = 0;
    const std::vector<DWORD> px = ReadBack(dev, w, h);
    return px.at(size_t(y) * w + x);
}

// Creates a texture and fills level 0 from ARGB values (converted to its format).
inline IDirect3DTexture8* MakeTexture(IDirect3DDevice8* dev, UINT w, UINT h, D3DFORMAT f,
                                      const std::vector<DWORD>& argb, D3DPOOL pool = D3DPOOL_MANAGED)
{
    IDirect3DTexture8* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(w, h, 1, 0, f, pool, &t), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    const unsigned bpp = D3D8FormatBytes(f);
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x)
            D3D8WriteTexel(f, static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * bpp, argb[y * w + x]);
    t->UnlockRect(0);
    return t;
}

} // namespace d3d8test
