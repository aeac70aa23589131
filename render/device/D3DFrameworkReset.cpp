// Device reset, lost devices, window modes and frame services: see
// D3DFramework.h.
#include <algorithm>

#include "foundation/Report.h"
#include "render/device/D3DFramework.h"
#include "render/device/D3DParams.h"
#include "render/device/RenderStateCache.h"
#include "render/device/VertexBuffers.h"

namespace {

void LogFailure(const char* text, HRESULT hr)
{
    Report(text);
    ReportCode(hr);
}

// Both places that destroy the device call this after InvalidateDeviceObjects and before Release,
// so the hooks still run while the device exists. Either hook may be unset.
void NotifyDeviceDeleted()
{
    if (g_D3DFrameworkHooks.fontsDeleteDeviceObjects)
        g_D3DFrameworkHooks.fontsDeleteDeviceObjects();
    if (g_D3DFrameworkHooks.bitmapsClear)
        g_D3DFrameworkHooks.bitmapsClear();
}

// Screen size and viewport from the current render target, when the sprite
// drawing has not installed its own.
HRESULT UpdateViewport()
{
    // An installed hook replaces the whole of the code below, and its result becomes the result
    // here.
    if (g_D3DFrameworkHooks.updateViewportFromRenderTarget)
        return g_D3DFrameworkHooks.updateViewportFromRenderTarget();
    IDirect3DSurface8* rt = nullptr;
    HRESULT hr = g_pD3DDevice->GetRenderTarget(&rt);
    if (FAILED(hr) || !rt)
        return hr;
    D3DSURFACE_DESC desc;
    rt->GetDesc(&desc);
    // GetRenderTarget added a reference. Keeping it would hold the surface alive and make a later
    // Reset fail.
    rt->Release();
    g_BackBufferDesc = desc;
    g_ScreenWidth = desc.Width;
    g_ScreenHeight = desc.Height;
    return S_OK;
}

} // namespace

// The style follows g_Windowed, so a caller changing modes must set that flag first, as
// ToggleFullscreen does.
void ApplyWindowStyle()
{
    if (!g_hMainWindow)
        return;
    SetWindowLongA(g_hMainWindow, GWL_STYLE,
                   LONG(g_Windowed ? g_SavedWindowStyle : (WS_POPUP | WS_VISIBLE | WS_SYSMENU)));
}

// Direct3D 8 refuses a Reset while resources in the default pool still exist, so this unbinds and
// releases them first. It also runs before the device itself is released, where a leftover binding
// or object could keep references alive. RestoreDeviceObjects is the counterpart.
HRESULT InvalidateDeviceObjects()
{
    if (!g_pD3DDevice) {
        Report("No device in InvalidateDeviceObjects");
        return E_FAIL;
    }
    // A lock still open is ended now because the dynamic buffers are released further down. The
    // pointer is cleared here whatever UnlockVB does with it.
    if (g_DynamicVB.lockedCount > 0 || g_DynamicVB.lockPointer) {
        UnlockVB();
        g_DynamicVB.lockPointer = nullptr;
    }
    // A reset or release ends an open scene: the next BeginSceneD3D8 must
    // begin a new one on the device.
    if (g_SceneOpen) {
        g_pD3DDevice->EndScene();
        g_SceneOpen = FALSE;
    }
    if (g_D3DFrameworkHooks.deviceObjectsLost)
        g_D3DFrameworkHooks.deviceObjectsLost();
    // The device holds a reference to a bound buffer, so it is unbound before the release below.
    // The cached pointer is cleared along with it, so that it does not name a buffer the device no
    // longer has.
    g_pD3DDevice->SetStreamSource(0, nullptr, 0);
    g_pCachedStreamSource = nullptr;
    g_pD3DDevice->SetRenderTarget(nullptr, nullptr);
    g_pD3DDevice->SetIndices(nullptr, 0);
    g_pD3DDevice->SetTexture(0, nullptr);
    g_pD3DDevice->SetTexture(1, nullptr);
    g_RenderStateCache.texture = nullptr;
    if (g_D3DFrameworkHooks.fontsInvalidateDeviceObjects)
        g_D3DFrameworkHooks.fontsInvalidateDeviceObjects();
    // The null pointer also makes SaveBackBufferToBackground and RestoreBackgroundScrolled return
    // at once until a new buffer is created.
    if (g_pBackgroundBuffer) {
        g_pBackgroundBuffer->Release();
        g_pBackgroundBuffer = nullptr;
    }
    ReleaseMultitexQuadBuffer();
    ReleaseDynamicBuffers();
    ResetZFuncCache();
    return S_OK;
}

// Expects g_ScreenWidth, g_ScreenHeight and g_BackBufferDesc to describe the current back buffer
// already, since the background buffer is created from them. ResetD3DDevice refreshes them before
// it calls this.
HRESULT RestoreDeviceObjects()
{
    if (g_D3DFrameworkHooks.fontsRestoreDeviceObjects)
        g_D3DFrameworkHooks.fontsRestoreDeviceObjects();
    if (!g_pD3DDevice) {
        Report("No device in RestoreDeviceObjects");
        return E_FAIL;
    }
    RestoreVertexShader();
    CreateDynamicVertexBuffer();
    if (LockVB(1))
        UnlockVB();
    CreateIndexBuffer();
    if (g_D3DSettings.UseBackgroundBuffer) {
        // Size and format match the back buffer because CopyRects neither converts formats nor
        // stretches.
        const HRESULT hr = g_pD3DDevice->CreateRenderTarget(g_ScreenWidth, g_ScreenHeight, g_BackBufferDesc.Format,
                                                            D3DMULTISAMPLE_NONE, FALSE, &g_pBackgroundBuffer);
        if (FAILED(hr)) {
            g_pBackgroundBuffer = nullptr;
            // Switching the setting off keeps the next restore from trying the same allocation
            // again. The caller still gets the error, and the state set-up below is not reached
            // this time.
            g_D3DSettings.UseBackgroundBuffer = false;
            ShowGfxError(GfxErrorKind::BackgroundBuffer, hr);
            return hr;
        }
        // The new surface holds no saved picture yet, so the rectangle starts as zeros.
        std::fill(std::begin(g_BackgroundValidRect), std::end(g_BackgroundValidRect), 0);
    }
    g_pD3DDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    if (g_DeviceStatePhase != 1)
        SetDefaultDeviceState();
    UpdateViewport();
    if (g_GammaSet)
        SetGammaFromSettings(&g_GammaSettings);
    const auto& tso = g_D3DSettings.TextureStageOverrides;
    // Applied after the defaults so that the settings file has the last word over them. Entry
    // 0x0203, for example, sets state 2 to value 3. If a state is listed twice, the later entry
    // wins.
    for (int32_t i = 0; i < tso.count; ++i)
        g_pD3DDevice->SetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(D3DOverrideState(tso[i])),
                                           D3DOverrideValue(tso[i]));
    const auto& rso = g_D3DSettings.RenderStateOverrides;
    for (int32_t i = 0; i < rso.count; ++i)
        g_pD3DDevice->SetRenderState(D3DRENDERSTATETYPE(D3DOverrideState(rso[i])), D3DOverrideValue(rso[i]));
    SetZBufferCmpFunc(D3DCMP_ALWAYS);
    if (g_D3DFrameworkHooks.deviceObjectsReset)
        g_D3DFrameworkHooks.deviceObjectsReset();
    return S_OK;
}

// The caller fills g_PresentParams first. If Reset fails, the device objects stay released and the
// old screen size is kept; EnsureDeviceUsable tries again when the device reports that it can be
// reset.
HRESULT ResetD3DDevice()
{
    HRESULT hr = InvalidateDeviceObjects();
    if (FAILED(hr))
        return hr;
    // Reset returns the device to its default states, so the phase must not be left at 1, which
    // would make RestoreDeviceObjects skip SetDefaultDeviceState.
    g_DeviceStatePhase = 0;
    hr = g_pD3DDevice->Reset(&g_PresentParams);
    if (FAILED(hr))
        return hr;
    g_Windowed = g_PresentParams.Windowed;
    // The size is read from the real back buffer instead of being copied from the request. If it
    // cannot be read, the previous values stay.
    IDirect3DSurface8* bb = nullptr;
    if (SUCCEEDED(g_pD3DDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb)) && bb) {
        bb->GetDesc(&g_BackBufferDesc);
        bb->Release();
        g_ScreenWidth = g_BackBufferDesc.Width;
        g_ScreenHeight = g_BackBufferDesc.Height;
    }
    hr = RestoreDeviceObjects();
    return FAILED(hr) ? hr : S_OK;
}

// Takes the wanted client size and adds the frame that the current window style needs. Works only
// in windowed mode and returns false otherwise.
bool SizeWindowClient(UINT width, UINT height)
{
    if (!g_Windowed || !g_hMainWindow)
        return false;
    RECT frame{0, 0, LONG(width), LONG(height)};
    AdjustWindowRect(&frame, DWORD(GetWindowLongA(g_hMainWindow, GWL_STYLE)), FALSE);
    const LONG w = frame.right - frame.left, h = frame.bottom - frame.top;
    RECT window{0, 0, 0, 0};
    if (!GetWindowRect(g_hMainWindow, &window))
        return false;
    POINT at{window.left, window.top};
    RECT monitor{0, 0, 0, 0};
    if (g_pD3D)
        GetMonitorRect(monitor, true);
    // Without g_pD3D the monitor rectangle stays all zeros; the window then keeps its position.
    if (monitor.right > monitor.left && monitor.bottom > monitor.top) {
        // Where it stands unless it would reach past the monitor's right or
        // bottom edge; never further than keeps the client area on it.
        const POINT least = WindowPlaceOnMonitor(g_hMainWindow, w, h);
        // With a monitor from 0 to 1024, a window 808 wide standing at 300 moves to 216, because
        // min(300, 1024 - 808) is 216. For a window wider than the monitor that difference goes
        // negative, and least.x takes over as the lower limit.
        at.x = std::max(least.x, std::min(at.x, monitor.right - w));
        at.y = std::max(least.y, std::min(at.y, monitor.bottom - h));
    }
    if (!SetWindowPos(g_hMainWindow, nullptr, at.x, at.y, w, h, SWP_NOZORDER))
        return false;
    // SetWindowPos sends WM_SIZE before it returns, and D3DFrameworkMsgProc compares the new size
    // with the old g_ClientRect. Storing the rectangles before the move would hide the change from
    // it, and the back buffer would keep its old size.
    GetWindowRect(g_hMainWindow, &g_WindowRect);
    GetClientRect(g_hMainWindow, &g_ClientRect);
    return true;
}

// Resets the device only when it reports D3DERR_DEVICENOTRESET. Other results, including
// D3DERR_DEVICELOST while the device cannot be recovered yet, go straight back, so callers skip
// the frame and ask again later.
HRESULT EnsureDeviceUsable()
{
    if (!g_pD3DDevice)
        return E_FAIL;
    HRESULT hr = g_pD3DDevice->TestCooperativeLevel();
    if (hr != D3DERR_DEVICENOTRESET)
        return hr;
    if (g_Windowed && !CheckAdapterDesktopFormat(g_Adapters[g_CurrentAdapter], g_CurrentAdapter))
        return E_FAIL;
    hr = ResetD3DDevice();
    if (FAILED(hr)) {
        LogFailure("Can't reset the device in EnsureDeviceUsable. The error was:", hr);
        return hr;
    }
    return S_OK;
}

// Destroys the device and creates another in windowed mode, instead of resetting it, because the
// new one may belong to a different adapter.
HRESULT FallBackToWindowed()
{
    AdapterEntry* adapter = &g_Adapters[g_CurrentAdapter];
    DeviceEntry* device = &adapter->devices[adapter->currentDevice];
    if (!device->canRenderWindowed) {
        bool found = false;
        // Takes the first device in adapter order that can render in a window and makes it
        // current. Both loop conditions test found, so the search ends at that device.
        for (uint32_t ai = 0; ai < g_NumAdapters && !found; ++ai)
            for (uint32_t di = 0; di < g_Adapters[ai].deviceCount && !found; ++di)
                if (g_Adapters[ai].devices[di].canRenderWindowed) {
                    g_Adapters[ai].currentDevice = di;
                    g_CurrentAdapter = ai;
                    found = true;
                }
        if (!found)
            return E_FAIL;
        adapter = &g_Adapters[g_CurrentAdapter];
        device = &adapter->devices[adapter->currentDevice];
    }
    device->windowed = true;
    g_Windowed = TRUE;
    // BeginSceneD3D8 refuses to start a scene while this is FALSE. It becomes TRUE again only
    // after the new device exists.
    g_WindowActive = FALSE;
    if (g_pD3DDevice) {
        InvalidateDeviceObjects();
        NotifyDeviceDeleted();
        // Release returns the references that remain. A count above zero means something still
        // holds the old device, so no second one is created for the window.
        const ULONG left = g_pD3DDevice->Release();
        g_pD3DDevice = nullptr;
        if (left > 0)
            return ShowGfxError(GfxErrorKind::Fatal, D3DAPPERR_NONZEROREFCOUNT);
    }
    const HRESULT hr = CreateD3DDevice();
    if (FAILED(hr))
        return ShowGfxError(GfxErrorKind::Fatal, hr);
    g_WindowActive = TRUE;
    return S_OK;
}

HRESULT ToggleFullscreen()
{
    AdapterEntry& a = g_Adapters[g_CurrentAdapter];
    DeviceEntry& d = a.devices[a.currentDevice];
    // A reset cannot help a device that has no windowed mode; the fallback looks for another
    // device.
    if (!g_Windowed && !d.canRenderWindowed)
        return FallBackToWindowed();
    g_WindowActive = FALSE;
    g_Windowed = !g_Windowed;
    d.windowed = g_Windowed != 0;
    ApplyWindowStyle();
    // Must follow the change of mode and precede the reset, which works from g_PresentParams.
    BuildPresentParams(d, d.modes[d.currentMode], a);
    const HRESULT hr = ResetD3DDevice();
    if (SUCCEEDED(hr)) {
        if (g_Windowed) {
            // WM_SIZE handling and SizeWindowClient store g_WindowRect only while windowed, so the
            // full-screen size has not overwritten it there and the window can return to its
            // former size.
            const LONG width = g_WindowRect.right - g_WindowRect.left;
            const LONG height = g_WindowRect.bottom - g_WindowRect.top;
            const POINT at = WindowPlaceOnMonitor(g_hMainWindow, width, height);
            SetWindowPos(g_hMainWindow, HWND_NOTOPMOST, at.x, at.y, width, height, SWP_SHOWWINDOW);
        }
        g_WindowActive = TRUE;
        return S_OK;
    }
    if (!g_Windowed)
        return E_FAIL;
    return FallBackToWindowed();
}

// Pauses nest: two pauses bring the count to 2, and the window becomes active again only after two
// resumes. Calls must be paired, since a count of -1 is inactive as well.
void PauseD3DFramework(bool pause)
{
    g_PauseCount += pause ? 1 : -1;
    g_WindowActive = g_PauseCount == 0 ? TRUE : FALSE;
}

LRESULT D3DFrameworkMsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
    case WM_EXITSIZEMOVE:
        // Sizes that arrive before the device is ready, or in full screen, must not trigger a
        // reset.
        if (g_DeviceReady && g_Windowed) {
            const RECT oldClient = g_ClientRect;
            GetWindowRect(window, &g_WindowRect);
            GetClientRect(window, &g_ClientRect);
            const LONG w = g_ClientRect.right - g_ClientRect.left, h = g_ClientRect.bottom - g_ClientRect.top;
            // A plain move also ends in WM_EXITSIZEMOVE, but with an unchanged client size, so
            // only the stored rectangles are updated and the costly reset is avoided.
            if (w != oldClient.right - oldClient.left || h != oldClient.bottom - oldClient.top) {
                g_WindowActive = FALSE;
                g_PresentParams.BackBufferWidth = UINT(std::max<LONG>(0, w));
                g_PresentParams.BackBufferHeight = UINT(std::max<LONG>(0, h));
                if (FAILED(ResetD3DDevice())) {
                    ShowGfxError(GfxErrorKind::Fatal, D3DAPPERR_RESIZEFAILED);
                    return 0;
                }
                g_WindowActive = TRUE;
            }
        }
        break;
    case WM_PAINT:
        // While the framework is paused no frames are being drawn, so painting presents the back
        // buffer itself. DefWindowProcA still runs afterwards and validates the window; otherwise
        // WM_PAINT would keep coming.
        if (g_pD3DDevice && !g_WindowActive && g_Windowed)
            g_pD3DDevice->Present(nullptr, nullptr, nullptr, nullptr);
        break;
    case WM_CLOSE:
        // The device goes before the window it presents to. Returning 0 keeps DefWindowProcA from
        // handling the close a second time.
        CleanupD3DFramework();
        DestroyMenu(GetMenu(window));
        DestroyWindow(window);
        PostQuitMessage(0);
        return 0;
    case WM_SETCURSOR:
        if (g_DeviceReady && g_WindowActive && !g_Windowed) {
            SetCursor(nullptr);
            // A nonzero result stops DefWindowProcA from putting the class cursor back.
            return 1;
        }
        break;
    case WM_GETMINMAXINFO:
        if (lParam) {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            info->ptMinTrackSize.x = 100;
            info->ptMinTrackSize.y = 100;
        }
        break;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of this value internally, so they are masked off: 0xF012,
        // sent when a caption is dragged, becomes 0xF010, which is SC_MOVE.
        switch (wParam & 0xFFF0) {
        case SC_MOVE:
        case SC_SIZE:
        case SC_MAXIMIZE:
        case SC_KEYMENU:
        case SC_MONITORPOWER:
            if (!g_Windowed)
                return 1;
            break;
        default:
            break;
        }
        break;
    case WM_NCHITTEST:
        // The value 1 is HTCLIENT: in full screen every point counts as client area, so no border
        // or caption can be grabbed.
        if (!g_Windowed)
            return 1;
        break;
    case WM_MOUSEMOVE:
        if (g_DeviceReady && g_WindowActive && g_pD3DDevice) {
            POINT p;
            GetCursorPos(&p);
            ScreenToClient(window, &p);
            g_pD3DDevice->SetCursorPosition(p.x, p.y, 0);
        }
        break;
    case WM_ENTERMENULOOP:
        PauseD3DFramework(true);
        break;
    case WM_EXITMENULOOP:
        PauseD3DFramework(false);
        break;
    case WM_POWERBROADCAST:
        // For the suspend query, a nonzero answer grants the request.
        if (wParam == PBT_APMQUERYSUSPEND || wParam == PBT_APMRESUMESUSPEND)
            return 1;
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HRESULT ClearBackBuffer(DWORD rgb)
{
    if (FAILED(EnsureDeviceUsable()))
        return E_FAIL;
    // The top byte of rgb is dropped in favour of the global alpha: alpha 0x80 with 0xFF112233
    // gives 0x80112233. Only the colour target is cleared, not depth.
    const D3DCOLOR color = (DWORD(g_GlobalAlpha) << 24) | (rgb & 0xFFFFFF);
    return g_pD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0);
}

void PresentBackBuffer()
{
    if (SUCCEEDED(EnsureDeviceUsable()))
        g_pD3DDevice->Present(nullptr, nullptr, nullptr, nullptr);
}

// Scenes are not counted. A second begin succeeds without doing anything, and a single
// EndSceneD3D8 closes the scene for everyone.
HRESULT BeginSceneD3D8()
{
    if (g_SceneOpen)
        return S_OK;
    if (!g_pD3DDevice || !g_WindowActive)
        return E_FAIL;
    const HRESULT hr = g_pD3DDevice->BeginScene();
    if (SUCCEEDED(hr))
        g_SceneOpen = TRUE;
    return hr;
}

HRESULT EndSceneD3D8()
{
    if (!g_SceneOpen)
        return S_OK;
    // If ending fails, the flag stays set and a later call tries again; InvalidateDeviceObjects
    // clears it in any case.
    const HRESULT hr = g_pD3DDevice ? g_pD3DDevice->EndScene() : E_FAIL;
    if (SUCCEEDED(hr))
        g_SceneOpen = FALSE;
    return hr;
}

void SaveBackBufferToBackground()
{
    if (!g_D3DSettings.UseBackgroundBuffer || !g_pD3DDevice || !g_pBackgroundBuffer)
        return;
    // The scene is closed for the copy and reopened only if it was open, so the caller finds it as
    // before.
    const bool sceneWasOpen = g_SceneOpen;
    EndSceneD3D8();
    IDirect3DSurface8* bb = nullptr;
    HRESULT hr = g_pD3DDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb);
    if (SUCCEEDED(hr)) {
        const POINT origin{0, 0};
        hr = g_pD3DDevice->CopyRects(bb, nullptr, 0, g_pBackgroundBuffer, &origin);
        bb->Release();
    }
    if (FAILED(hr))
        LogFailure("Error in Copyrects in CopyBkToBg. The error was:", hr);
    if (sceneWasOpen)
        BeginSceneD3D8();
}

// Draws the saved background shifted by dx and dy, copying only the part that stays on screen. The
// uncovered strips keep what the back buffer held, so the caller has to redraw them.
void RestoreBackgroundScrolled(int dx, int dy)
{
    if (!g_D3DSettings.UseBackgroundBuffer || !g_pD3DDevice || !g_pBackgroundBuffer)
        return;
    const bool sceneWasOpen = g_SceneOpen;
    EndSceneD3D8();
    IDirect3DSurface8* bb = nullptr;
    HRESULT hr = g_pD3DDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb);
    if (SUCCEEDED(hr)) {
        // At 800 by 600 with dx 10 and dy -5, the source runs from (0, 5) to (790, 600) and lands
        // at (10, 0). Shifts must be smaller than the screen: a dx of 800 leaves no width to copy.
        const RECT src{std::max(-dx, 0), std::max(-dy, 0), LONG(g_ScreenWidth) - std::max(dx, 0),
                       LONG(g_ScreenHeight) - std::max(dy, 0)};
        const POINT dst{std::max(dx, 0), std::max(dy, 0)};
        hr = g_pD3DDevice->CopyRects(g_pBackgroundBuffer, &src, 1, bb, &dst);
        bb->Release();
    }
    if (FAILED(hr))
        LogFailure("Error in Copyrects in ScrollBgToBk. The error was:", hr);
    if (sceneWasOpen)
        BeginSceneD3D8();
}

HRESULT CleanupD3DFramework()
{
    // Both flags are cleared first, so a message arriving during the teardown does not start a
    // reset or touch the cursor.
    g_DeviceReady = FALSE;
    g_WindowActive = FALSE;
    if (g_pD3DDevice) {
        InvalidateDeviceObjects();
        NotifyDeviceDeleted();
        // The saved ramp goes back through the device, so before it goes.
        RestoreGammaRamp();
        g_pD3DDevice->Release();
        g_pD3DDevice = nullptr;
        if (g_pD3D)
            g_pD3D->Release();
        g_pD3D = nullptr;
    }
    g_SceneOpen = FALSE;
    return S_OK;
}
