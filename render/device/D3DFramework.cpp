// Direct3D device enumeration and creation: see D3DFramework.h.
#include "render/device/D3DFramework.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>

#include "foundation/Exception.h"
#include "foundation/Report.h"
#include "platform/window/MessageBox.h"
#include "platform/threads/Time.h"
#include "render/device/D3DParams.h"
#include "render/device/RenderStateCache.h"
#include "render/device/VertexBuffers.h"

IDirect3D8* g_pD3D = nullptr;
IDirect3DDevice8* g_pD3DDevice = nullptr;
HWND g_hMainWindow = nullptr;
DWORD g_SavedWindowStyle = 0;
RECT g_WindowRect{0, 0, 0, 0};
RECT g_ClientRect{0, 0, 0, 0};
// Only the first g_NumAdapters entries are valid, and within each only the first deviceCount
// devices and their first modeCount modes.
AdapterEntry g_Adapters[kMaxAdapters];
uint32_t g_NumAdapters = 0;
uint32_t g_CurrentAdapter = 0;
// Starts as TRUE, so a failure before a device has been chosen still gets its message box in
// ShowGfxError.
BOOL g_Windowed = TRUE;
D3DPRESENT_PARAMETERS g_PresentParams{};
D3DCAPS8 g_DeviceCaps{};
D3DSURFACE_DESC g_BackBufferDesc{};
// The size of the current target, not always of the back buffer: RenderTargetTexture::BeginRender
// puts its requested size here.
uint32_t g_ScreenWidth = 0;
uint32_t g_ScreenHeight = 0;
uint32_t g_LineLimit = 0;
uint32_t g_TriangleLimit = 0;
int32_t g_DeviceStatePhase = 0;
// Becomes TRUE only after RestoreDeviceObjects has succeeded; a non-null g_pD3DDevice alone does
// not mean that the device's resources exist.
BOOL g_DeviceReady = FALSE;
BOOL g_WindowActive = FALSE;
int32_t g_PauseCount = 0;
BOOL g_SceneOpen = FALSE;
IDirect3DSurface8* g_pBackgroundBuffer = nullptr;
std::atomic<int32_t> g_BackgroundValidRect[4] = {0, 0, 0, 0};
uint8_t g_GlobalAlpha = 1;
D3DFrameworkHooks g_D3DFrameworkHooks;

namespace {

GfxFatalHandler g_fatalHandler = nullptr;
// While the framework starts: a device that refuses to start has its
// refused screen size said once, before any box.
bool g_SayRefusedScreenSize = false;

// Device-created notification (fonts, bitmaps), run just before the restore.
void NotifyDeviceCreated()
{
    // Either hook may be unset, as after ResetD3DFrameworkStateForTesting, hence the tests.
    if (g_D3DFrameworkHooks.fontsCreateDeviceObjects)
        g_D3DFrameworkHooks.fontsCreateDeviceObjects();
    if (g_D3DFrameworkHooks.bitmapsSpareHook)
        g_D3DFrameworkHooks.bitmapsSpareHook();
}

bool Is16Bit(D3DFORMAT f) { return f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 || f == D3DFMT_A1R5G5B5; }

D3DFORMAT AlphaVariant(D3DFORMAT f)
{
    // Formats without a counterpart here, such as D3DFMT_R5G6B5, come back unchanged; the back
    // buffer then has the display's own format.
    if (f == D3DFMT_X8R8G8B8)
        return D3DFMT_A8R8G8B8;
    if (f == D3DFMT_X1R5G5B5)
        return D3DFMT_A1R5G5B5;
    return f;
}

// HAL stands before REF so that the search for a windowed device meets the hardware first. The two
// arrays share their index.
const D3DDEVTYPE kDeviceTypes[2] = {D3DDEVTYPE_HAL, D3DDEVTYPE_REF};
const char* const kDeviceDescriptions[2] = {"HAL", "REF"};

// A setting of 0 accepts every candidate, 0xFFFFFFFF accepts only a higher rate than the current
// one, and another value accepts only that exact rate.
bool RefreshTestHolds(uint32_t setting, uint32_t candidate, uint32_t current)
{
    if (setting == 0)
        return true;
    if (setting == 0xFFFFFFFFu)
        return candidate > current;
    return candidate == setting;
}

// Chooses the device's start mode among the modes of the initial size.
void ChooseCurrentMode(DeviceEntry& dev)
{
    const D3DSettings& s = g_D3DSettings;
    bool have = false;
    // When no mode has the initial size, the choice stays at mode 0. Otherwise the first match is
    // taken, and later matches may replace it by the rules below.
    dev.currentMode = 0;
    for (uint32_t i = 0; i < dev.modeCount; ++i) {
        const DisplayModeEntry& m = dev.modes[i];
        if (m.width != s.InitialScreenWidth || m.height != s.InitialScreenHeight)
            continue;
        if (!have) {
            dev.currentMode = i;
            have = true;
            continue;
        }
        const DisplayModeEntry& cur = dev.modes[dev.currentMode];
        bool replace;
        if (s.BackBufferFormat != 0) {
            // A mode with the wanted back buffer format is never given up for one without it,
            // while a current mode of another format yields to any match. The refresh test must
            // hold in both cases.
            replace = (cur.backBufferFormat != D3DFORMAT(s.BackBufferFormat) ||
                       m.backBufferFormat == D3DFORMAT(s.BackBufferFormat)) &&
                      RefreshTestHolds(s.RefreshRate, m.refreshRate, cur.refreshRate);
        } else if (Is16Bit(cur.displayFormat)) {
            // A 16-bit choice is replaced only by another 16-bit mode. Such modes sort before the
            // 32-bit ones, so they are met first when a device has both.
            replace = Is16Bit(m.displayFormat) && RefreshTestHolds(s.RefreshRate, m.refreshRate, cur.refreshRate);
        } else if (s.RefreshRate == 0xFFFFFFFFu) {
            replace = m.refreshRate > cur.refreshRate;
        } else {
            // With a setting of 75 and rates of 60, 75 and 85, the first pick of 60 gives way to
            // 75, and 85 changes nothing.
            replace = m.refreshRate == s.RefreshRate;
        }
        if (replace)
            dev.currentMode = i;
    }
}

// The order of a device's modes: the larger format value first, then by
// width, height and refresh rate.
static std::tuple<int64_t, UINT, UINT, UINT> ModeOrder(const D3DDISPLAYMODE& m)
{
    // The negated format puts larger values first: D3DFMT_R5G6B5 (23) comes before D3DFMT_X8R8G8B8
    // (22). The cast to a signed 64-bit type comes first so that the negation cannot wrap.
    return {-int64_t(m.Format), m.Width, m.Height, m.RefreshRate};
}
static std::tuple<int64_t, UINT, UINT, UINT> ModeOrder(const DisplayModeEntry& m)
{
    return {-int64_t(m.displayFormat), m.width, m.height, m.refreshRate};
}

// A device that starts in a window runs at the window's size, which the
// monitor's own modes need not list (a 1024 x 768 window on a 1280 x 1024
// screen): that size is added to the list, in its place in the order, so
// that the running mode can be chosen and kept. A full list gives up its
// last mode for it.
void AddWindowedMode(DeviceEntry& dev, const DisplayModeEntry& windowed)
{
    // A size that is already listed in some format is enough; nothing is added then, and
    // ChooseCurrentMode picks among the listed modes.
    for (uint32_t i = 0; i < dev.modeCount; ++i)
        if (dev.modes[i].width == windowed.width && dev.modes[i].height == windowed.height)
            return;
    if (dev.modeCount >= uint32_t(kMaxModesPerDevice))
        dev.modeCount = uint32_t(kMaxModesPerDevice) - 1;
    uint32_t at = 0;
    // Relies on the list being sorted by the same key. Equal entries are passed, so the new one
    // lands behind them.
    while (at < dev.modeCount && !(ModeOrder(windowed) < ModeOrder(dev.modes[at])))
        ++at;
    // The ranges overlap, so copying runs from the end. With five modes and a place of 2, entries
    // 2 to 4 move to 3 to 5 and slot 2 becomes free.
    std::copy_backward(dev.modes + at, dev.modes + dev.modeCount, dev.modes + dev.modeCount + 1);
    dev.modes[at] = windowed;
    ++dev.modeCount;
}

// The quick set-up: adapter 0, HAL, one mode, no mode list.
bool QuickSetup()
{
    // Returning false is not fatal: InitD3DFramework then goes through the full enumeration, which
    // sets the adapter table up afresh.
    const D3DSettings& s = g_D3DSettings;
    g_NumAdapters = 1;
    g_CurrentAdapter = 0;
    AdapterEntry& a = g_Adapters[0];
    std::memset(&a, 0, sizeof a);
    a.deviceCount = 1;
    a.currentDevice = 0;
    if (FAILED(g_pD3D->GetAdapterIdentifier(0, D3DENUM_NO_WHQL_LEVEL, &a.identifier)))
        return false;
    if (!CheckAdapterDesktopFormat(a, 0))
        return false;
    DeviceEntry& d = a.devices[0];
    if (FAILED(g_pD3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &d.caps)))
        return false;
    d.deviceType = D3DDEVTYPE_HAL;
    d.description = "HAL";
    d.canRenderWindowed = (d.caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED) != 0;
    d.windowed = s.StartWindowed;
    d.modeCount = 1;
    d.currentMode = 0;
    d.multiSampleType = D3DMULTISAMPLE_NONE;
    DisplayModeEntry& m = d.modes[0];
    m.width = s.InitialScreenWidth;
    m.height = s.InitialScreenHeight;
    m.displayFormat = a.desktopMode.Format;
    m.backBufferFormat = s.BackBufferFormat ? D3DFORMAT(s.BackBufferFormat) : D3DFMT_A8R8G8B8;
    // The setting for the highest rate cannot be met without a mode list, so it becomes 0, which
    // leaves the rate to the device.
    m.refreshRate = s.RefreshRate == 0xFFFFFFFFu ? 0 : s.RefreshRate;
    ConfirmDeviceBehavior();
    m.behaviorFlags = s.DesiredCreateDeviceBehaviorFlags;
    m.depthFormat = D3DFMT_UNKNOWN;
    // The depth format is tested against the desktop format, which is the only display format this
    // set-up considers.
    if (s.UseDepthBuffer && !ChooseDepthStencilFormat(0, D3DDEVTYPE_HAL, m.displayFormat, &m.depthFormat))
        return false;
    g_Windowed = d.windowed;
    return true;
}

void RememberWindow(HWND window)
{
    // Must run before CreateD3DDevice: the client rectangle saved here becomes the windowed back
    // buffer size, and the window rectangle is used to place the window.
    g_hMainWindow = window;
    g_SavedWindowStyle = DWORD(GetWindowLongA(window, GWL_STYLE));
    GetWindowRect(window, &g_WindowRect);
    GetClientRect(window, &g_ClientRect);
}

// Moves and shows the window inside the adapter's monitor with the saved
// window size.
void PlaceWindowOnMonitor()
{
    const LONG width = g_WindowRect.right - g_WindowRect.left, height = g_WindowRect.bottom - g_WindowRect.top;
    const POINT at = WindowPlaceOnMonitor(g_hMainWindow, width, height);
    // The size is the one saved by RememberWindow, so only the position changes. HWND_NOTOPMOST
    // also takes the window out of the topmost group.
    SetWindowPos(g_hMainWindow, HWND_NOTOPMOST, at.x, at.y, width, height, SWP_SHOWWINDOW);
}

// After the device refused to start windowed for a reason it does not name
// (not for want of memory): when it takes a small back buffer with
// everything else the same, and not the size asked for, the screen size is
// what it refused, and the settings that asked for it are named with their
// file. Only the width, the height or both are refused; a device that
// refuses the small size as well refused something else, and one that takes
// the size asked for now failed for another reason: nothing is said then.
// Said once while the framework starts.
void ReportRefusedScreenSize(HRESULT failure)
{
    // The flag is cleared just below, before any probing, so a second failure in the same start,
    // for example on the reference device, stays silent.
    if (!g_SayRefusedScreenSize || failure == D3DERR_OUTOFVIDEOMEMORY || failure == E_OUTOFMEMORY)
        return;
    g_SayRefusedScreenSize = false;
    // Taken as a copy because CreateDevice may write to the structure it is given. Each probe
    // below works on a further copy for the same reason.
    const D3DPRESENT_PARAMETERS refused = g_PresentParams;
    if (!g_pD3D || !refused.Windowed || refused.BackBufferWidth == 0 || refused.BackBufferHeight == 0)
        return;
    const AdapterEntry& a = g_Adapters[g_CurrentAdapter];
    const DeviceEntry& d = a.devices[a.currentDevice];
    const DWORD behavior = d.modes[d.currentMode].behaviorFlags | D3DCREATE_MULTITHREADED;
    // Tries a real device with only the back buffer size changed and releases it at once. It needs
    // g_pD3DDevice to be gone already, which CreateD3DDevice sees to.
    const auto takes = [&](UINT width, UINT height) {
        D3DPRESENT_PARAMETERS pp = refused;
        pp.BackBufferWidth = width;
        pp.BackBufferHeight = height;
        IDirect3DDevice8* probe = nullptr;
        const HRESULT hr = g_pD3D->CreateDevice(g_CurrentAdapter, d.deviceType, g_hMainWindow, behavior, &pp, &probe);
        if (probe)
            probe->Release();
        return SUCCEEDED(hr) && probe;
    };
    const UINT width = refused.BackBufferWidth, height = refused.BackBufferHeight;
    // Neither side grows: a refused 800 x 400 is probed at 640 x 400.
    const UINT smallWidth = std::min<UINT>(width, 640), smallHeight = std::min<UINT>(height, 480);
    if (!takes(smallWidth, smallHeight) || takes(width, height))
        return;
    // Each side is tried alone with the other kept small. For a refused 4096 x 768, 4096 x 480
    // failing and 640 x 768 working puts the blame on the width.
    const bool widthTaken = takes(width, smallHeight), heightTaken = takes(smallWidth, height);
    // The settings that asked for the refused size.
    std::string settings;
    // A setting is named only when its value is the refused size. The back buffer size comes from
    // the window's client area, which can differ from the settings.
    const auto name = [&](const char* key, uint32_t value, UINT size) {
        if (value != size)
            return;
        const std::string file = D3DParamSource(key);
        settings += settings.empty() ? "" : " and ";
        settings += std::string(key) + "=" + std::to_string(value) + " " +
                    (file.empty() ? std::string("(its default)") : "in " + file);
    };
    // Equal answers name both sides: either each is refused alone, or each is accepted alone and
    // only the two together are too much.
    if (!widthTaken || widthTaken == heightTaken)
        name("InitialScreenWidth", g_D3DSettings.InitialScreenWidth, width);
    if (!heightTaken || widthTaken == heightTaken)
        name("InitialScreenHeight", g_D3DSettings.InitialScreenHeight, height);
    std::string line = "ERROR: The display device cannot make a screen of " + std::to_string(width) + " x " +
                       std::to_string(height) + " pixels";
    if (!settings.empty())
        line += ": it refused " + settings;
    // On the terminal too, before the boxes of the failure.
    ErrorLog::WriteLineAndSay(line.c_str());
}

} // namespace

// A null handler brings back the normal ending, in which ShowGfxError exits the process.
void SetGfxFatalHandlerForTesting(GfxFatalHandler handler) { g_fatalHandler = handler; }

// Accepts everything, so the first behaviour candidate listed in EnumerateD3DDevices is the one
// that is used.
HRESULT ConfirmDeviceBehavior() { return S_OK; }

// Fills in the desktop mode and the back buffer format for windowed use. False means that the
// adapter cannot serve the format set in the settings, and the callers then pass over it.
bool CheckAdapterDesktopFormat(AdapterEntry& a, UINT ordinal)
{
    if (!g_pD3D || FAILED(g_pD3D->GetAdapterDisplayMode(ordinal, &a.desktopMode)))
        return false;
    const D3DFORMAT desktop = a.desktopMode.Format;
    // The variant with alpha is tried first: a D3DFMT_X8R8G8B8 desktop is checked with a
    // D3DFMT_A8R8G8B8 back buffer.
    const D3DFORMAT candidate = AlphaVariant(desktop);
    const D3DFORMAT wanted = D3DFORMAT(g_D3DSettings.BackBufferFormat);
    if (wanted != 0 && wanted != candidate)
        return false;
    if (SUCCEEDED(g_pD3D->CheckDeviceType(ordinal, D3DDEVTYPE_HAL, desktop, candidate, TRUE))) {
        a.windowedBackBufferFormat = candidate;
        return true;
    }
    a.windowedBackBufferFormat = desktop;
    // Without the alpha variant the plain desktop format is used, which is acceptable only when no
    // format was set or exactly this one was.
    return wanted == 0 || wanted == desktop;
}

bool ChooseDepthStencilFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT* out)
{
    if (!g_pD3D || !out)
        return false;
    // The candidates are tried in table order, and the first that has enough bits and passes the
    // device wins. At least 16 depth bits and no stencil tries D3DFMT_D16 first; 24 and 8 leave
    // only D3DFMT_D24S8.
    const int d = g_D3DSettings.MinDepthBits, s = g_D3DSettings.MinStencilBits;
    struct Candidate {
        D3DFORMAT format;
        bool ok;
    };
    const Candidate candidates[] = {
        {D3DFMT_D16, d <= 16 && s == 0},   {D3DFMT_D15S1, d <= 15 && s <= 1},
        {D3DFMT_D24X8, d <= 24 && s == 0}, {D3DFMT_D24S8, d <= 24 && s <= 8},
        {D3DFMT_D24X4S4, d <= 24 && s <= 4}, {D3DFMT_D32, d <= 32 && s == 0},
    };
    for (const Candidate& c : candidates) {
        if (!c.ok)
            continue;
        // Two questions are needed: whether the format exists as a depth surface in this display
        // mode, and whether it works together with a render target of the display format.
        if (SUCCEEDED(g_pD3D->CheckDeviceFormat(adapter, type, display, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                                c.format)) &&
            SUCCEEDED(g_pD3D->CheckDepthStencilMatch(adapter, type, display, display, c.format))) {
            *out = c.format;
            return true;
        }
    }
    return false;
}

// Builds the table adapter by adapter: collect and sort the display modes, find the formats each
// device type can use, then join the two into the device's mode list. The start adapter and device
// are chosen at the end.
HRESULT EnumerateD3DDevices()
{
    const D3DSettings& s = g_D3DSettings;
    g_NumAdapters = 0;
    bool haveHal = false, halHasModes = false, halWindowed = false, halDesktopWindowed = false;
    const UINT adapterCount = g_pD3D->GetAdapterCount();
    for (UINT ordinal = 0; ordinal < adapterCount; ++ordinal) {
        // More usable adapters than the table holds: the rest are not listed.
        if (g_NumAdapters >= kMaxAdapters)
            break;
        // The slot counts only once g_NumAdapters is raised at the end of the pass, so an adapter
        // that is skipped leaves it to the next one.
        AdapterEntry& a = g_Adapters[g_NumAdapters];
        std::memset(&a, 0, sizeof a);
        if (FAILED(g_pD3D->GetAdapterIdentifier(ordinal, D3DENUM_NO_WHQL_LEVEL, &a.identifier)))
            continue;
        if (!CheckAdapterDesktopFormat(a, ordinal))
            continue;
        a.deviceCount = 0;
        a.currentDevice = 0;

        // Collect the display modes and formats.
        static D3DDISPLAYMODE modes[kMaxEnumeratedModes];
        uint32_t modeCount = 0;
        D3DFORMAT formats[kMaxDisplayFormats];
        uint32_t formatCount = 0;
        // The desktop format is always entry 0. The tests for f == 0 and the uses of formats[0]
        // and backFormats[0] below depend on that.
        formats[formatCount++] = a.desktopMode.Format;
        const UINT adapterModes = g_pD3D->GetAdapterModeCount(ordinal);
        for (UINT i = 0; i < adapterModes; ++i) {
            D3DDISPLAYMODE m;
            if (FAILED(g_pD3D->EnumAdapterModes(ordinal, i, &m)))
                continue;
            bool add = true, seenSize = false;
            for (uint32_t j = 0; j < modeCount; ++j) {
                D3DDISPLAYMODE& c = modes[j];
                if (c.Width != m.Width || c.Height != m.Height || c.Format != m.Format)
                    continue;
                seenSize = true;
                // With this setting each size and format keeps a single entry, whose rate is
                // raised to the highest one seen.
                if (s.MinRefreshRate == 0xFFFFFFFFu) {
                    c.RefreshRate = std::max(c.RefreshRate, m.RefreshRate);
                    add = false;
                    break;
                }
                if (c.RefreshRate == m.RefreshRate) {
                    add = false; // the very same mode again
                    break;
                }
            }
            // The range applies only once the size and format are listed, so each keeps at least
            // its first mode. With a range of 70 to 85, rates arriving as 60, 75 and 100 leave 60
            // and 75.
            if (add && seenSize && s.MinRefreshRate != 0xFFFFFFFFu &&
                (m.RefreshRate < s.MinRefreshRate || m.RefreshRate > s.MaxRefreshRate))
                add = false;
            if (!add)
                continue;
            if (modeCount >= kMaxEnumeratedModes) {
                Report("WARNING: Too many display modes. The rest is ignored.");
                break;
            }
            if (std::find(formats, formats + formatCount, m.Format) == formats + formatCount) {
                if (formatCount >= kMaxDisplayFormats) {
                    Report("WARNING: Too many display formats. The rest is ignored.");
                    break;
                }
                formats[formatCount++] = m.Format;
            }
            modes[modeCount++] = m;
        }
        // AddWindowedMode needs this order to find its place, and ChooseCurrentMode needs the
        // rising rates when the refresh setting is 0 and a later match wins.
        std::sort(modes, modes + modeCount,
                  [](const D3DDISPLAYMODE& x, const D3DDISPLAYMODE& y) { return ModeOrder(x) < ModeOrder(y); });

        for (int t = 0; t < 2; ++t) {
            if (a.deviceCount >= kMaxDevicesPerAdapter)
                break;
            // The slot is reused when the device before it ended up with no modes, so the fields
            // are set again here instead of trusting the memset above.
            DeviceEntry& d = a.devices[a.deviceCount];
            d.deviceType = kDeviceTypes[t];
            d.description = kDeviceDescriptions[t];
            d.modeCount = 0;
            d.currentMode = 0;
            d.windowed = false;
            d.canRenderWindowed = false;
            d.multiSampleType = D3DMULTISAMPLE_NONE;
            if (FAILED(g_pD3D->GetDeviceCaps(ordinal, d.deviceType, &d.caps)))
                continue;
            const bool isHal = d.deviceType == D3DDEVTYPE_HAL;
            const bool capsWindowed = (d.caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED) != 0;
            bool desktopUsable = false;
            bool usable[kMaxDisplayFormats] = {};
            D3DFORMAT backFormats[kMaxDisplayFormats] = {};
            DWORD behaviors[kMaxDisplayFormats] = {};
            D3DFORMAT depthFormats[kMaxDisplayFormats] = {};
            for (uint32_t f = 0; f < formatCount; ++f) {
                const D3DFORMAT F = formats[f];
                D3DFORMAT B = AlphaVariant(F);
                // An alpha back buffer is preferred. If the device refuses it, the display format
                // itself is tried before the format is given up.
                if (FAILED(g_pD3D->CheckDeviceType(ordinal, d.deviceType, F, B, FALSE))) {
                    B = F;
                    if (FAILED(g_pD3D->CheckDeviceType(ordinal, d.deviceType, F, B, FALSE)))
                        continue;
                }
                // These flags only serve the end of the function, where they explain why the
                // reference device had to be chosen.
                if (isHal) {
                    haveHal = true;
                    if (capsWindowed) {
                        halWindowed = true;
                        if (f == 0)
                            halDesktopWindowed = true;
                    }
                }
                // Behaviour: the first candidate the hook accepts.
                DWORD candidates[5];
                // The array holds exactly the longest list: the setting, pure, hardware, mixed and
                // software. A device without hardware transform and lighting gets software
                // processing alone.
                int n = 0;
                if (d.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
                    candidates[n++] = s.DesiredCreateDeviceBehaviorFlags;
                    if (d.caps.DevCaps & D3DDEVCAPS_PUREDEVICE)
                        candidates[n++] = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE;
                    candidates[n++] = D3DCREATE_HARDWARE_VERTEXPROCESSING;
                    candidates[n++] = D3DCREATE_MIXED_VERTEXPROCESSING;
                }
                candidates[n++] = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
                bool accepted = false;
                for (int c = 0; c < n && !accepted; ++c)
                    if (SUCCEEDED(ConfirmDeviceBehavior())) {
                        behaviors[f] = candidates[c];
                        accepted = true;
                    }
                if (!accepted)
                    continue;
                D3DFORMAT depth = D3DFMT_UNKNOWN;
                // When a depth buffer is wanted, a format without a matching depth format is
                // unusable, and modes in it are not listed.
                if (s.UseDepthBuffer && !ChooseDepthStencilFormat(ordinal, d.deviceType, F, &depth))
                    continue;
                usable[f] = true;
                backFormats[f] = B;
                depthFormats[f] = depth;
                if (f == 0)
                    desktopUsable = true;
            }
            for (uint32_t i = 0; i < modeCount; ++i) {
                // The formats are unique, so a mode matches one entry at most and is added no more
                // than once.
                for (uint32_t f = 0; f < formatCount; ++f) {
                    if (!usable[f] || modes[i].Format != formats[f])
                        continue;
                    if (s.BackBufferFormat != 0 && D3DFORMAT(s.BackBufferFormat) != backFormats[f])
                        continue;
                    if (d.modeCount >= kMaxModesPerDevice)
                        continue;
                    d.modes[d.modeCount++] = {modes[i].Width,      modes[i].Height, formats[f],
                                              backFormats[f],      modes[i].RefreshRate,
                                              behaviors[f],        depthFormats[f]};
                    if (isHal)
                        halHasModes = true;
                }
            }
            // A window shares the desktop's format, so the setting is compared with the back
            // buffer format found for entry 0.
            const bool backFormatWanted = s.BackBufferFormat == 0 || D3DFORMAT(s.BackBufferFormat) == backFormats[0];
            if (desktopUsable && capsWindowed && s.StartWindowed && backFormatWanted && s.InitialScreenWidth > 0 &&
                s.InitialScreenHeight > 0) {
                // The window has no refresh rate of its own; the desktop's is entered so that the
                // mode sorts and compares like the others.
                AddWindowedMode(d, {s.InitialScreenWidth, s.InitialScreenHeight, formats[0], backFormats[0],
                                    a.desktopMode.RefreshRate, behaviors[0], depthFormats[0]});
                if (isHal)
                    halHasModes = true;
            }
            // Has to follow AddWindowedMode, because an insertion shifts the indexes and would
            // leave currentMode pointing at another mode.
            ChooseCurrentMode(d);
            if (desktopUsable && capsWindowed) {
                d.canRenderWindowed = true;
                d.windowed = s.StartWindowed;
            }
            // A device without modes is not counted. That keeps modes[currentMode] valid for
            // CreateD3DDevice.
            if (d.modeCount > 0)
                ++a.deviceCount;
        }
        if (a.deviceCount > 0)
            ++g_NumAdapters;
    }

    if (g_NumAdapters == 0)
        return D3DAPPERR_NOCOMPATIBLEDEVICES;
    if (!s.StartWindowed) {
        // A full-screen start takes the first listed adapter, whose currentDevice was set to 0
        // above.
        g_CurrentAdapter = 0;
        g_Windowed = FALSE;
        return S_OK;
    }
    // The first device that can run in a window wins, searched by adapter and then by device.
    for (uint32_t ai = 0; ai < g_NumAdapters; ++ai) {
        AdapterEntry& a = g_Adapters[ai];
        for (uint32_t di = 0; di < a.deviceCount; ++di) {
            DeviceEntry& d = a.devices[di];
            if (!d.windowed)
                continue;
            a.currentDevice = di;
            g_CurrentAdapter = ai;
            g_Windowed = TRUE;
            if (d.deviceType == D3DDEVTYPE_REF) {
                // The tests go from the broadest lack to the narrowest: no hardware device, no
                // usable modes, no windowed rendering, none in the desktop format. If all four
                // exist, the general reason stands.
                HRESULT reason = D3DAPPERR_NOHALTHISMODE;
                if (!haveHal)
                    reason = D3DAPPERR_NOHARDWAREDEVICE;
                else if (!halHasModes)
                    reason = D3DAPPERR_HALNOTCOMPATIBLE;
                else if (!halWindowed)
                    reason = D3DAPPERR_NOWINDOWEDHAL;
                else if (!halDesktopWindowed)
                    reason = D3DAPPERR_NODESKTOPHAL;
                ShowGfxError(GfxErrorKind::SwitchedToRef, reason);
            }
            return S_OK;
        }
    }
    return D3DAPPERR_NOWINDOWABLEDEVICES;
}

void SetPresentParamsForMode(bool windowed, const AdapterEntry& adapter, const DisplayModeEntry& mode)
{
    D3DPRESENT_PARAMETERS& pp = g_PresentParams;
    if (windowed) {
        // An inverted client rectangle counts as 0. Direct3D takes a size of 0 in windowed mode
        // from the window itself.
        pp.BackBufferWidth = UINT(std::max<LONG>(0, g_ClientRect.right - g_ClientRect.left));
        pp.BackBufferHeight = UINT(std::max<LONG>(0, g_ClientRect.bottom - g_ClientRect.top));
        pp.BackBufferFormat = adapter.windowedBackBufferFormat;
        // Direct3D 8 demands 0 for both fields in a window, so values from an earlier full-screen
        // mode must be cleared.
        pp.FullScreen_RefreshRateInHz = 0;
        pp.FullScreen_PresentationInterval = 0;
        return;
    }
    pp.BackBufferWidth = mode.width;
    pp.BackBufferHeight = mode.height;
    pp.BackBufferFormat = mode.backBufferFormat;
    pp.FullScreen_RefreshRateInHz = g_D3DSettings.RefreshRate != 0 ? mode.refreshRate : 0;
    pp.FullScreen_PresentationInterval = 0;
    const uint32_t wanted = g_D3DSettings.FullScreenPresentationInterval;
    switch (wanted) {
    case D3DPRESENT_INTERVAL_ONE:
    case D3DPRESENT_INTERVAL_TWO:
    case D3DPRESENT_INTERVAL_THREE:
    case D3DPRESENT_INTERVAL_FOUR:
    case D3DPRESENT_INTERVAL_IMMEDIATE:
        // An interval that the device caps do not report leaves the 0 set above, which is the
        // default interval.
        if (g_DeviceCaps.PresentationIntervals & wanted)
            pp.FullScreen_PresentationInterval = wanted;
        break;
    default:
        break;
    }
}

void BuildPresentParams(const DeviceEntry& device, const DisplayModeEntry& mode, const AdapterEntry& adapter)
{
    D3DPRESENT_PARAMETERS& pp = g_PresentParams;
    // Clears what an earlier attempt or CreateDevice left in the shared structure before the
    // fields are filled in again.
    std::memset(&pp, 0, sizeof pp);
    pp.Windowed = device.windowed ? TRUE : FALSE;
    pp.BackBufferCount = g_D3DSettings.NumBackBuffers;
    pp.MultiSampleType = device.multiSampleType;
    pp.SwapEffect = D3DSWAPEFFECT(g_D3DSettings.SwapEffect);
    pp.hDeviceWindow = g_hMainWindow;
    pp.EnableAutoDepthStencil = g_D3DSettings.UseDepthBuffer ? TRUE : FALSE;
    pp.AutoDepthStencilFormat = mode.depthFormat;
    pp.Flags = g_D3DSettings.LockableBackBuffer ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
    // Comes last because it fills in the size, format and timing that differ between a window and
    // full screen; for a window it reads g_ClientRect.
    SetPresentParamsForMode(device.windowed, adapter, mode);
}

// Creates the device for the current adapter, device and mode, and then everything that depends on
// it. If a HAL device fails, it calls itself once more with adapter 0's reference device.
HRESULT CreateD3DDevice()
{
    AdapterEntry& a = g_Adapters[g_CurrentAdapter];
    DeviceEntry& d = a.devices[a.currentDevice];
    const DisplayModeEntry& m = d.modes[d.currentMode];
    ApplyWindowStyle();
    BuildPresentParams(d, m, a);
    g_DeviceStatePhase = 0;
    // The multithreaded flag is added to every behaviour, so Direct3D guards its calls with a lock
    // of its own.
    const DWORD behavior = m.behaviorFlags | D3DCREATE_MULTITHREADED;
    HRESULT hr = g_pD3D->CreateDevice(g_CurrentAdapter, d.deviceType, g_hMainWindow, behavior, &g_PresentParams,
                                      &g_pD3DDevice);
    // CreateDevice writes a back buffer count it can manage into the parameters when it refuses
    // the one asked for. A changed count is taken over into the settings and tried once more.
    if (FAILED(hr) && g_PresentParams.BackBufferCount != g_D3DSettings.NumBackBuffers) {
        ShowGfxError(GfxErrorKind::BackBufferCount, hr);
        g_D3DSettings.NumBackBuffers = g_PresentParams.BackBufferCount;
        hr = g_pD3D->CreateDevice(g_CurrentAdapter, d.deviceType, g_hMainWindow, behavior, &g_PresentParams,
                                  &g_pD3DDevice);
    }
    if (SUCCEEDED(hr)) {
        g_Windowed = g_PresentParams.Windowed;
        if (g_Windowed)
            PlaceWindowOnMonitor();
        g_pD3DDevice->GetDeviceCaps(&g_DeviceCaps);
        const DWORD maxPrims = g_DeviceCaps.MaxPrimitiveCount;
        // A limit of 65535 is treated as a limit on vertices: 65535 / 2 gives 32767 lines and
        // 65535 / 3 gives 21845 triangles. Other values apply to both as they are.
        if (maxPrims == 0xFFFF) {
            g_LineLimit = 0x7FFF;
            g_TriangleLimit = 21845;
        } else {
            g_LineLimit = g_TriangleLimit = maxPrims;
        }
        g_LineLimit = std::min(g_LineLimit, g_D3DSettings.MaxLinePrimitiveCount);
        g_TriangleLimit = std::min(g_TriangleLimit, g_D3DSettings.MaxTrianglePrimitiveCount);
        IDirect3DSurface8* rt = nullptr;
        // The screen size comes from the target that was really made, not from the request.
        // GetRenderTarget adds a reference, so it is released here.
        if (SUCCEEDED(g_pD3DDevice->GetRenderTarget(&rt)) && rt) {
            rt->GetDesc(&g_BackBufferDesc);
            rt->Release();
            g_ScreenWidth = g_BackBufferDesc.Width;
            g_ScreenHeight = g_BackBufferDesc.Height;
        }
        // The desktop ramp is saved once the device exists, to be put back
        // at cleanup.
        if (!g_GammaRampSaved)
            SaveGammaRamp();
        // Fonts and bitmaps are told first, so that their objects exist when RestoreDeviceObjects
        // runs.
        NotifyDeviceCreated();
        hr = RestoreDeviceObjects();
        if (SUCCEEDED(hr)) {
            g_DeviceReady = TRUE;
            return S_OK;
        }
    }
    // A device can exist here when restoring failed. Its dependants are taken down first and the
    // device is released last, leaving the pointer null for the next attempt.
    if (g_pD3DDevice) {
        InvalidateDeviceObjects();
        if (g_D3DFrameworkHooks.fontsDeleteDeviceObjects)
            g_D3DFrameworkHooks.fontsDeleteDeviceObjects();
        if (g_D3DFrameworkHooks.bitmapsClear)
            g_D3DFrameworkHooks.bitmapsClear();
        g_pD3DDevice->Release();
        g_pD3DDevice = nullptr;
    }
    // Before the boxes of the failure.
    ReportRefusedScreenSize(hr);
    // Only a HAL failure falls back, so the recursion ends: a failing reference device returns its
    // error. After the quick set-up there is no reference entry, and the error goes to
    // InitD3DFramework.
    if (d.deviceType == D3DDEVTYPE_HAL) {
        ShowGfxError(GfxErrorKind::SwitchedToRef, hr);
        AdapterEntry& a0 = g_Adapters[0];
        for (uint32_t i = 0; i < a0.deviceCount; ++i) {
            if (a0.devices[i].deviceType != D3DDEVTYPE_REF)
                continue;
            g_CurrentAdapter = 0;
            a0.currentDevice = i;
            g_Windowed = a0.devices[i].windowed;
            return CreateD3DDevice();
        }
    }
    return hr;
}

HRESULT InitD3DFramework(HWND mainWindow)
{
    INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    if (!mainWindow)
        return ShowGfxError(GfxErrorKind::Fatal, D3DAPPERR_NULLWINDOW);
    g_pD3D = Direct3DCreate8(D3D_SDK_VERSION);
    if (!g_pD3D)
        return ShowGfxError(GfxErrorKind::Fatal, D3DAPPERR_NODIRECT3D);
    g_SayRefusedScreenSize = true;
    // Its destructor clears the flag on every way out of the function, so later device failures do
    // not probe for a screen size.
    struct StartEnds {
        ~StartEnds() { g_SayRefusedScreenSize = false; }
    } startEnds;

    bool quick = !g_D3DSettings.EnumDisplayModes && QuickSetup();
    // Runs twice at most: after a failed quick set-up, quick is false and the second round
    // enumerates. A failure then is final.
    for (;;) {
        if (!quick) {
            const HRESULT hr = EnumerateD3DDevices();
            if (FAILED(hr)) {
                g_pD3D->Release();
                g_pD3D = nullptr;
                return ShowGfxError(GfxErrorKind::Fatal, hr);
            }
        }
        RememberWindow(mainWindow);
        const HRESULT hr = CreateD3DDevice();
        if (SUCCEEDED(hr)) {
            g_WindowActive = TRUE;
            return S_OK;
        }
        if (quick) {
            // The failed quick attempt may have got as far as saving the gamma ramp, so the
            // desktop's ramp is put back before the second try.
            RestoreGammaRamp();
            quick = false;
            continue;
        }
        // The interface is released and nulled before the error is shown, so a caller that goes on
        // after a test handler does not find a stale pointer.
        g_pD3D->Release();
        g_pD3D = nullptr;
        return ShowGfxError(GfxErrorKind::Fatal, hr);
    }
}

POINT WindowPlaceInside(const RECT& monitor, const RECT& frame, LONG width, LONG height)
{
    // At the corner when the whole window fits; else moved back so that its
    // right and bottom edges meet the monitor's, but never so far that the
    // client area leaves the monitor on the left or the top. A monitor that
    // could not be read keeps the corner.
    const auto place = [](LONG low, LONG high, LONG size, LONG frameLow) {
        // On a monitor from 0 to 1024 with a left frame of 4, a width of 800 stays at 0. A width
        // of 1032 would need -8 but is held at -4, where the client area starts exactly at the
        // edge.
        return high <= low ? low : std::max<LONG>(low - frameLow, std::min<LONG>(low, high - size));
    };
    return POINT{place(monitor.left, monitor.right, width, frame.left),
                 place(monitor.top, monitor.bottom, height, frame.top)};
}

POINT WindowPlaceOnMonitor(HWND window, LONG width, LONG height)
{
    RECT monitor{0, 0, 0, 0};
    GetMonitorRect(monitor, true);
    // The frame around the client area of the window's style.
    RECT frame{0, 0, 0, 0};
    AdjustWindowRect(&frame, DWORD(GetWindowLongA(window, GWL_STYLE)), FALSE);
    // AdjustWindowRect grows the empty rectangle outwards, so left and top come out negative. They
    // are negated into thicknesses: -4 and -23 become 4 and 23.
    return WindowPlaceInside(monitor, RECT{-frame.left, -frame.top, frame.right, frame.bottom}, width, height);
}

void GetMonitorRect(RECT& rect, bool whole)
{
    if (!g_pD3D)
        throw Orvel::InternalError("sup-no-d3d");
    // The rectangle is cleared first and stays empty when the monitor cannot be found or read.
    // Callers must expect that; WindowPlaceInside does.
    rect = {0, 0, 0, 0};
    HMONITOR monitor = g_pD3D->GetAdapterMonitor(g_CurrentAdapter);
    if (!monitor)
        return;
    MONITORINFO info{};
    // GetMonitorInfoA refuses a structure whose cbSize has not been set.
    info.cbSize = sizeof info;
    if (!GetMonitorInfoA(monitor, &info))
        return;
    // The work area leaves out the taskbar; the whole rectangle includes it.
    rect = whole ? info.rcMonitor : info.rcWork;
}

const char* GfxErrorMessage(HRESULT code)
{
    // HRESULT is signed and failure codes are negative, so the cast is needed to match the
    // unsigned labels. The texts are literals and must not be freed.
    switch (static_cast<uint32_t>(code)) {
    case 0x8007000Eu: return "Not enough memory.";
    case 0x82000001u:
        return "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is "
               "correctly installed on your\nsystem.";
    case 0x82000003u:
        return "Could not find any compatible Direct3D\ndevices. Check if the desktop is in 32bppmode and proper "
               "drivers are installed.";
    case 0x82000004u:
        return "This programe cannot run in a desktop\nwindow with the current display settings.\nPlease change your "
               "desktop settings to a\n32-bit display mode and re-run this\nprogram.";
    case 0x82000005u: return "No hardware-accelerated Direct3D devices\nwere found.";
    case 0x82000006u:
        return "This program requires functionality that is\nnot available on your Direct3D hardware\naccelerator.";
    case 0x82000007u:
        return "Your Direct3D hardware accelerator cannot\nrender into a window.\nPress F2 while the app is running to "
               "see a\nlist of available devices and modes.";
    case 0x82000008u:
        return "Your Direct3D hardware accelerator cannot\nrender into a window with the current\ndesktop display "
               "settings.\nPress F2 while the app is running to see a\nlist of available devices and modes.";
    case 0x82000009u:
        return "This program requires functionality that is\nnot available on your Direct3D hardware\naccelerator "
               "with the current desktop display\nsettings.\nPress F2 while the app is running to see a\nlist of "
               "available devices and modes.";
    case 0x8200000Au:
        return "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up).";
    case 0x8200000Bu: return "Could not load required media.";
    case 0x8200000Cu: return "Could not reset the Direct3D device.";
    case 0x8876017Cu: return "Not enough video memory.";
    default: return "Generic application error. Enable\ndebug output for detailed information.";
    }
}

const char* GfxErrorKindText(GfxErrorKind kind)
{
    switch (kind) {
    case GfxErrorKind::Fatal: return "\n\nThis program will now exit.";
    case GfxErrorKind::SwitchedToRef:
        return "\n\nSwitching to the reference rasterizer,\na software device that implements the entire\nDirect3D "
               "feature set, but runs very slowly.";
    case GfxErrorKind::BackgroundBuffer:
        return "\n\nCan't create background buffer.\nThe program is forced to switch off the\nbackground buffer.";
    case GfxErrorKind::BackBufferCount:
        return "\n\nThe device isn't able to create\nrequested number of back buffers. Using\nsupported back buffer "
               "count.";
    }
    // Reached only for a value outside the enumeration; the empty text lets ShowGfxError append it
    // without a test.
    return "";
}

HRESULT ShowGfxError(GfxErrorKind kind, HRESULT code)
{
    const std::string text = std::string(GfxErrorMessage(code)) + GfxErrorKindText(kind);
    // In the log before a box waits for its answer.
    Report(text.c_str(), false);
    // In full screen there is no box, and the text is only in the log.
    if (g_Windowed)
        MessageBoxA(g_hMainWindow, text.c_str(), "Gfx error",
                    kind == GfxErrorKind::Fatal ? MB_ICONERROR : MB_ICONWARNING);
    if (kind == GfxErrorKind::Fatal) {
        // With a handler installed a fatal error returns to the caller, so callers must still
        // return properly after it. Without one, ExitProcess below means that this call does not
        // come back.
        if (g_fatalHandler) {
            g_fatalHandler(code);
            return code;
        }
        if (g_hMainWindow)
            PostQuitMessage(0);
        Sleep(1000);
        // A display failure ends the program unsuccessfully.
        ExitProcess(FATAL_EXIT_CODE);
    }
    // The other kinds are warnings: the code is handed back and the caller carries on.
    return code;
}

void ResetD3DFrameworkStateForTesting()
{
    // The pointers are only forgotten, not released, so whoever owns the interfaces has to release
    // them. The fatal handler is not touched.
    g_pD3D = nullptr;
    g_pD3DDevice = nullptr;
    g_hMainWindow = nullptr;
    g_SavedWindowStyle = 0;
    g_WindowRect = g_ClientRect = RECT{0, 0, 0, 0};
    std::memset(static_cast<void*>(g_Adapters), 0, sizeof g_Adapters);
    g_NumAdapters = 0;
    g_CurrentAdapter = 0;
    g_Windowed = TRUE;
    std::memset(&g_PresentParams, 0, sizeof g_PresentParams);
    std::memset(&g_DeviceCaps, 0, sizeof g_DeviceCaps);
    std::memset(&g_BackBufferDesc, 0, sizeof g_BackBufferDesc);
    g_ScreenWidth = g_ScreenHeight = 0;
    g_LineLimit = g_TriangleLimit = 0;
    g_DeviceStatePhase = 0;
    g_DeviceReady = g_WindowActive = FALSE;
    g_PauseCount = 0;
    g_SceneOpen = FALSE;
    g_pBackgroundBuffer = nullptr;
    // The elements are atomic, so each is assigned in turn instead of being overwritten as raw
    // memory.
    std::fill(std::begin(g_BackgroundValidRect), std::end(g_BackgroundValidRect), 0);
    g_GlobalAlpha = 1;
    // This drops the installed hooks as well; InstallRenderHooks has to run again before objects
    // hear of the device.
    g_D3DFrameworkHooks = D3DFrameworkHooks{};
}
