// The Direct3D framework: the one device of the process and its start-up,
// reset, window modes and frame services.
//
// Free functions over module-level state (there is no framework object).
// InitD3DFramework enumerates the adapters, devices and display modes, picks
// the start-up mode from the display settings (d3dparams.ini), fills the
// present parameters and creates the device; the other functions keep it
// usable for the whole run (reset, lost devices, window/full-screen switching,
// pause, message handling, scene bracketing, the background buffer) and shut
// it down. Every renderer Part reads the state below directly.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/window/Window.h"
#include "platform/d3d8/D3D8.h"

// ---------------------------------------------------------------------------
// Enumeration tables

// One display mode a device can run in (seven 32-bit fields in this order).
struct DisplayModeEntry {
    uint32_t width;
    uint32_t height;
    D3DFORMAT displayFormat;
    D3DFORMAT backBufferFormat;
    uint32_t refreshRate;     // Hz; 0 = the adapter's default
    uint32_t behaviorFlags;   // D3DCREATE_* for CreateDevice
    D3DFORMAT depthFormat;    // 0 when the depth buffer is off
};

constexpr int kMaxAdapters = 10;
constexpr int kMaxDevicesPerAdapter = 5;
constexpr int kMaxModesPerDevice = 1000;
constexpr int kMaxEnumeratedModes = 1000;
constexpr int kMaxDisplayFormats = 40;

struct DeviceEntry {
    D3DDEVTYPE deviceType;
    D3DCAPS8 caps;
    const char* description; // "HAL" or "REF"
    bool canRenderWindowed;
    uint32_t modeCount;
    DisplayModeEntry modes[kMaxModesPerDevice];
    uint32_t currentMode;
    bool windowed;
    D3DMULTISAMPLE_TYPE multiSampleType;
};

struct AdapterEntry {
    D3DADAPTER_IDENTIFIER8 identifier;
    D3DDISPLAYMODE desktopMode;
    D3DFORMAT windowedBackBufferFormat;
    uint32_t deviceCount;
    DeviceEntry devices[kMaxDevicesPerAdapter];
    uint32_t currentDevice;
};

// ---------------------------------------------------------------------------
// Framework state

extern IDirect3D8* g_pD3D;
extern IDirect3DDevice8* g_pD3DDevice;
extern HWND g_hMainWindow;
extern DWORD g_SavedWindowStyle;
extern RECT g_WindowRect;
extern RECT g_ClientRect;
extern AdapterEntry g_Adapters[kMaxAdapters];
extern uint32_t g_NumAdapters;
extern uint32_t g_CurrentAdapter;
extern BOOL g_Windowed;
extern D3DPRESENT_PARAMETERS g_PresentParams;
extern D3DCAPS8 g_DeviceCaps;
extern D3DSURFACE_DESC g_BackBufferDesc;
extern uint32_t g_ScreenWidth;
extern uint32_t g_ScreenHeight;
extern uint32_t g_LineLimit;
extern uint32_t g_TriangleLimit;
extern int32_t g_DeviceStatePhase;
extern BOOL g_DeviceReady;
extern BOOL g_WindowActive;
extern int32_t g_PauseCount;
extern BOOL g_SceneOpen;
extern IDirect3DSurface8* g_pBackgroundBuffer;
// left, top, right, bottom; all zero = nothing valid. Atomic: a page drawn
// from the loading thread may clear it while the main thread loads.
extern std::atomic<int32_t> g_BackgroundValidRect[4];
// Alpha of the default vertex colour and of ClearBackBuffer (the sprite
// drawing sets it; the scene leaves it in the back buffer).
extern uint8_t g_GlobalAlpha;

// Framework result codes.
constexpr HRESULT D3DAPPERR_NODIRECT3D = static_cast<HRESULT>(0x82000001u);
constexpr HRESULT D3DAPPERR_NOCOMPATIBLEDEVICES = static_cast<HRESULT>(0x82000003u);
constexpr HRESULT D3DAPPERR_NOWINDOWABLEDEVICES = static_cast<HRESULT>(0x82000004u);
constexpr HRESULT D3DAPPERR_NOHARDWAREDEVICE = static_cast<HRESULT>(0x82000005u);
constexpr HRESULT D3DAPPERR_HALNOTCOMPATIBLE = static_cast<HRESULT>(0x82000006u);
constexpr HRESULT D3DAPPERR_NOWINDOWEDHAL = static_cast<HRESULT>(0x82000007u);
constexpr HRESULT D3DAPPERR_NODESKTOPHAL = static_cast<HRESULT>(0x82000008u);
constexpr HRESULT D3DAPPERR_NOHALTHISMODE = static_cast<HRESULT>(0x82000009u);
constexpr HRESULT D3DAPPERR_NONZEROREFCOUNT = static_cast<HRESULT>(0x8200000Au);
constexpr HRESULT D3DAPPERR_MEDIANOTFOUND = static_cast<HRESULT>(0x8200000Bu);
constexpr HRESULT D3DAPPERR_RESIZEFAILED = static_cast<HRESULT>(0x8200000Cu);
constexpr HRESULT D3DAPPERR_NULLWINDOW = static_cast<HRESULT>(0x8200000Du);

enum class GfxErrorKind {
    Fatal,            // the program ends after the message
    SwitchedToRef,    // switched to the reference device
    BackgroundBuffer, // the background buffer is switched off
    BackBufferCount,  // fewer back buffers than asked for
};

// ---------------------------------------------------------------------------
// Start-up (device enumeration and creation)

HRESULT InitD3DFramework(HWND mainWindow);
void SetPresentParamsForMode(bool windowed, const AdapterEntry& adapter, const DisplayModeEntry& mode);
void BuildPresentParams(const DeviceEntry& device, const DisplayModeEntry& mode, const AdapterEntry& adapter);
HRESULT CreateD3DDevice();
HRESULT EnumerateD3DDevices();
bool ChooseDepthStencilFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT* depthFormat);
bool CheckAdapterDesktopFormat(AdapterEntry& adapter, UINT adapterOrdinal);
// The monitor rectangle of the current adapter (whole: the full monitor,
// else its work area); all zero when it cannot be read. Throws
// Orvel::InternalError("sup-no-d3d") without a Direct3D object.
void GetMonitorRect(RECT& rect, bool whole);
// The top-left corner for a window of that size on the monitor: its corner
// when the window fits, else as far up and left as keeps the client area
// (inside the frame's widths: left, top, right, bottom) on the monitor.
POINT WindowPlaceInside(const RECT& monitor, const RECT& frame, LONG width, LONG height);
// The same for the window on the adapter's monitor, with its style's frame.
POINT WindowPlaceOnMonitor(HWND window, LONG width, LONG height);
HRESULT ShowGfxError(GfxErrorKind kind, HRESULT code);
// The text ShowGfxError shows for a code and kind.
const char* GfxErrorMessage(HRESULT code);
const char* GfxErrorKindText(GfxErrorKind kind);
HRESULT ConfirmDeviceBehavior();

// ---------------------------------------------------------------------------
// Reset, window modes and frame services

HRESULT InvalidateDeviceObjects();
HRESULT RestoreDeviceObjects();
HRESULT ResetD3DDevice();
// Windowed: gives the main window a client area of that size, moved back
// onto the adapter's monitor as far as the larger window would leave it,
// and takes its new window and client rectangles, from which
// SetPresentParamsForMode sizes a windowed back buffer. False in full
// screen, without a main window or when the window system refuses.
bool SizeWindowClient(UINT width, UINT height);
HRESULT ToggleFullscreen();
HRESULT FallBackToWindowed();
void ApplyWindowStyle();
void PauseD3DFramework(bool pause);
LRESULT D3DFrameworkMsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HRESULT EnsureDeviceUsable();
HRESULT ClearBackBuffer(DWORD rgb);
void PresentBackBuffer();
HRESULT BeginSceneD3D8();
HRESULT EndSceneD3D8();
void SaveBackBufferToBackground();
void RestoreBackgroundScrolled(int dx, int dy);
HRESULT CleanupD3DFramework();

// ---------------------------------------------------------------------------
// Other owners of device objects, called at the framework's fixed points:
// the font table, the bitmap registry, the registered device objects and the
// sprite viewport install their functions here. Unset entries are skipped;
// without a viewport function the screen size is read from the render target
// and the viewport covers it.
struct D3DFrameworkHooks {
    void (*fontsCreateDeviceObjects)() = nullptr;
    void (*fontsInvalidateDeviceObjects)() = nullptr;
    void (*fontsRestoreDeviceObjects)() = nullptr;
    void (*fontsDeleteDeviceObjects)() = nullptr;
    void (*bitmapsSpareHook)() = nullptr;
    void (*bitmapsClear)() = nullptr;
    void (*deviceObjectsLost)() = nullptr;
    void (*deviceObjectsReset)() = nullptr;
    HRESULT (*updateViewportFromRenderTarget)() = nullptr;
};
extern D3DFrameworkHooks g_D3DFrameworkHooks;

// The fatal end of ShowGfxError: posts WM_QUIT, waits a second and ends the
// process. Tests install a handler that is called instead (null: the normal end).
using GfxFatalHandler = void (*)(HRESULT code);
void SetGfxFatalHandlerForTesting(GfxFatalHandler handler);

// Forgets all framework state (no device, default flags); for tests.
void ResetD3DFrameworkStateForTesting();
