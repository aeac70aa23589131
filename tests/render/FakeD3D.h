// A configurable IDirect3D8 for the framework's enumeration and creation
// tests: adapters with chosen desktop formats, display modes, HAL and REF
// devices with chosen capabilities, and CreateDevice failures. Devices that
// are created are headless software devices.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "foundation/Report.h"
#include "platform/window/MessageBox.h"
#include "platform/window/Window.h"
#include "platform/d3d8/D3D8.h"
#include "render/device/D3DFramework.h"
#include "render/device/D3DParams.h"
#include "render/device/RenderStateCache.h"
#include "render/device/VertexBuffers.h"

namespace faked3d {

// The defaults describe an adapter whose HAL does everything and which has no REF device. Its mode
// list is empty, so a test that needs display modes must add them.
struct FakeAdapter {
    D3DDISPLAYMODE desktop{1024, 768, 60, D3DFMT_X8R8G8B8};
    std::vector<D3DDISPLAYMODE> modes;
    bool hal = true;
    bool halWindowed = true;   // D3DCAPS2_CANRENDERWINDOWED
    bool halTnL = true;        // hardware transform and lighting, pure device
    bool halDepth = true;      // HAL offers depth formats
    std::set<D3DFORMAT> halRefused; // display formats the HAL refuses
    bool ref = false;
};

// One entry per CreateDevice call, failed ones included. The parameters are copied before the call
// changes them, so the entry shows what the caller asked for.
struct CreateCall {
    UINT adapter;
    D3DDEVTYPE type;
    DWORD behavior;
    D3DPRESENT_PARAMETERS pp;
};

// An adapter's number is its position in the vector. Every answer is worked out from the public
// fields at the time of the call, so a test can change them between calls.
class FakeD3D8 final : public RefCounted<IDirect3D8> {
public:
    std::vector<FakeAdapter> adapters;
    std::vector<CreateCall> creates;
    // Only a failure code has an effect, and only on HAL devices. A REF device is still created,
    // which lets a test follow a fallback from HAL to REF.
    HRESULT failHalCreate = S_OK;
    UINT maxBackBuffers = 3;
    DWORD maxPrimitiveCount = 0xFFFF; // of the enumerated caps

    UINT GetAdapterCount() override { return UINT(adapters.size()); }
    HRESULT GetAdapterIdentifier(UINT a, DWORD, D3DADAPTER_IDENTIFIER8* id) override
    {
        if (a >= adapters.size())
            return D3DERR_INVALIDCALL;
        *id = D3DADAPTER_IDENTIFIER8{};
        return D3D_OK;
    }
    UINT GetAdapterModeCount(UINT a) override { return a < adapters.size() ? UINT(adapters[a].modes.size()) : 0; }
    HRESULT EnumAdapterModes(UINT a, UINT m, D3DDISPLAYMODE* out) override
    {
        if (a >= adapters.size() || m >= adapters[a].modes.size())
            return D3DERR_INVALIDCALL;
        *out = adapters[a].modes[m];
        return D3D_OK;
    }
    HRESULT GetAdapterDisplayMode(UINT a, D3DDISPLAYMODE* out) override
    {
        if (a >= adapters.size())
            return D3DERR_INVALIDCALL;
        *out = adapters[a].desktop;
        return D3D_OK;
    }
    // Any type other than HAL is answered from the REF flag. The range check comes first, so
    // callers may index adapters[a] once this has returned true.
    bool Has(UINT a, D3DDEVTYPE t) { return a < adapters.size() && (t == D3DDEVTYPE_HAL ? adapters[a].hal : adapters[a].ref); }
    HRESULT CheckDeviceType(UINT a, D3DDEVTYPE t, D3DFORMAT display, D3DFORMAT bb, BOOL windowed) override
    {
        if (!Has(a, t))
            return D3DERR_NOTAVAILABLE;
        if (t == D3DDEVTYPE_HAL && adapters[a].halRefused.count(display))
            return D3DERR_NOTAVAILABLE;
        // A display in X8R8G8B8 also takes an A8R8G8B8 back buffer. For another format both names
        // are the same, so a display in R5G6B5 takes only an R5G6B5 back buffer.
        const D3DFORMAT alpha = display == D3DFMT_X8R8G8B8 ? D3DFMT_A8R8G8B8 : display;
        if (bb != display && bb != alpha)
            return D3DERR_NOTAVAILABLE;
        // A window shares the desktop's display mode, so only the desktop's own format will do;
        // full screen has no such limit.
        if (windowed && display != adapters[a].desktop.Format)
            return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    }
    HRESULT CheckDeviceFormat(UINT a, D3DDEVTYPE t, D3DFORMAT, DWORD usage, D3DRESOURCETYPE, D3DFORMAT f) override
    {
        if (!Has(a, t))
            return D3DERR_NOTAVAILABLE;
        // Switching off halDepth refuses only depth-stencil usage. Textures and render targets of
        // the same HAL device still pass.
        if ((usage & D3DUSAGE_DEPTHSTENCIL) && t == D3DDEVTYPE_HAL && !adapters[a].halDepth)
            return D3DERR_NOTAVAILABLE;
        return f == D3DFMT_D15S1 ? D3DERR_NOTAVAILABLE : D3D_OK;
    }
    HRESULT CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE) override
    {
        return D3D_OK;
    }
    HRESULT CheckDepthStencilMatch(UINT a, D3DDEVTYPE t, D3DFORMAT, D3DFORMAT, D3DFORMAT) override
    {
        return Has(a, t) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    // The structure starts zeroed, so a capability that is not set here reads as absent. REF can
    // always render to a window but never reports hardware transform, whatever the adapter's HAL
    // flags say.
    HRESULT GetDeviceCaps(UINT a, D3DDEVTYPE t, D3DCAPS8* caps) override
    {
        if (!Has(a, t))
            return D3DERR_NOTAVAILABLE;
        *caps = D3DCAPS8{};
        caps->DeviceType = t;
        caps->MaxPrimitiveCount = maxPrimitiveCount;
        caps->PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_TWO;
        if (t == D3DDEVTYPE_REF || adapters[a].halWindowed)
            caps->Caps2 |= D3DCAPS2_CANRENDERWINDOWED;
        if (t == D3DDEVTYPE_HAL && adapters[a].halTnL)
            caps->DevCaps |= D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE;
        return D3D_OK;
    }
    HMONITOR GetAdapterMonitor(UINT) override { return MonitorFromDisplayIndex(0); }
    // The checks run in a fixed order: the call is recorded, then the back buffer count is tested,
    // then the chosen HAL failure is applied. Too many back buffers therefore hide failHalCreate
    // until the caller retries.
    HRESULT CreateDevice(UINT a, D3DDEVTYPE t, HWND, DWORD behavior, D3DPRESENT_PARAMETERS* pp,
                         IDirect3DDevice8** dev) override
    {
        creates.push_back({a, t, behavior, *pp});
        if (pp->BackBufferCount > maxBackBuffers) {
            // The caller's structure is corrected although the call fails, so a retry with the
            // same structure can succeed. With a limit of 3, a request for 5 fails and leaves 3
            // behind, and the next call gets past this check.
            pp->BackBufferCount = maxBackBuffers;
            return D3DERR_INVALIDCALL;
        }
        if (t == D3DDEVTYPE_HAL && FAILED(failHalCreate))
            return failHalCreate;
        // The window is cleared in a copy, so the caller still finds its own hDeviceWindow in the
        // structure it passed.
        D3DPRESENT_PARAMETERS copy = *pp;
        copy.hDeviceWindow = nullptr; // headless
        return CreateSoftwareDevice(&copy, behavior, dev);
    }
};

// A static inside an inline function is one object for the whole program, so each file that
// includes this header sees the same fake. The pointer holds no reference of its own.
inline FakeD3D8*& CurrentFake()
{
    static FakeD3D8* fake = nullptr;
    return fake;
}

// Has the signature of the framework's creation function. The caller receives a reference it must
// release, or null when no fake is installed.
inline IDirect3D8* CreateFake(UINT)
{
    if (CurrentFake())
        CurrentFake()->AddRef();
    return CurrentFake();
}

inline std::vector<HRESULT>& FatalCodes()
{
    static std::vector<HRESULT> codes;
    return codes;
}

inline void RecordFatal(HRESULT code) { FatalCodes().push_back(code); }

inline LRESULT TestWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return D3DFrameworkMsgProc(w, m, wp, lp); }

inline HWND MakeWindow(int clientW = 800, int clientH = 600)
{
    // A window class name can be registered only once per process, while many tests make windows.
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = TestWndProc;
        wc.lpszClassName = "FrameworkTest";
        RegisterClassExA(&wc);
        registered = true;
    }
    RECT r{0, 0, clientW, clientH};
    // The rectangle grows outwards from the client area, so left and top become negative. The
    // window size is therefore the difference of the edges, not right and bottom alone.
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    return CreateWindowExA(0, "FrameworkTest", "Test", WS_OVERLAPPEDWINDOW, 0, 0, r.right - r.left,
                           r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
}

inline void PumpMessages()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        if (m.message != WM_QUIT)
            DispatchMessageA(&m);
}

// Fresh framework, cache, buffers and settings for every test; the fake
// factory is installed when the test fills one.
class FrameworkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetD3DSettings();
        ResetD3DFrameworkStateForTesting();
        ResetRenderStateCacheForTesting();
        ResetVertexBuffersForTesting();
        SetGfxFatalHandlerForTesting(RecordFatal);
        FatalCodes().clear();
        SetMessageBoxAnswerForTesting(IDOK);
        // The message box counter is not reset between tests, so its starting value is kept and
        // BoxesShown reports the difference.
        boxesBefore = MessageBoxCountForTesting();
    }
    void TearDown() override
    {
        // The framework is cleaned up while the fake is still alive. The reference in g_pD3D is
        // released next, and the factory is uninstalled before the fake is deleted, so no later
        // creation can reach a dead object.
        CleanupD3DFramework();
        ResetVertexBuffersForTesting();
        if (g_pD3D)
            g_pD3D->Release();
        g_pD3D = nullptr;
        if (window && IsWindow(window))
            DestroyWindow(window);
        PumpMessages();
        SetDirect3DCreate8Function(nullptr);
        CurrentFake() = nullptr;
        delete fake;
        SetGfxFatalHandlerForTesting(nullptr);
        SetMessageBoxAnswerForTesting(0);
        ResetD3DSettings();
    }
    // Installs the fake factory and makes the framework use it.
    FakeD3D8& Fake()
    {
        if (!fake) {
            fake = new FakeD3D8;
            fake->AddRef(); // the test's own reference, dropped by delete
            CurrentFake() = fake;
            SetDirect3DCreate8Function(CreateFake);
        }
        return *fake;
    }
    // Enumerates with the fake as the Direct3D object.
    HRESULT Enumerate()
    {
        // The new reference belongs to g_pD3D and is released in TearDown. Call Fake() first, or
        // the framework enumerates with a null object.
        g_pD3D = CreateFake(D3D_SDK_VERSION);
        return EnumerateD3DDevices();
    }
    unsigned BoxesShown() const { return MessageBoxCountForTesting() - boxesBefore; }

    FakeD3D8* fake = nullptr;
    HWND window = nullptr;
    unsigned boxesBefore = 0;
};

} // namespace faked3d
