// The factory of the software device: one adapter per display, display modes
// from SDL (a standard list when there is no real display), format checks
// and device creation.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/window/Window.h"
#include "platform/d3d8/SoftDevice.h"

namespace d3d8sw {
HRESULT CreateDeviceObject(IDirect3D8* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                           D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** device);
D3DCAPS8 SoftwareCapsFor(D3DDEVTYPE type, UINT adapter);
} // namespace d3d8sw

namespace {

using namespace d3d8sw;

// One display as the checks below see it: the desktop mode that windowed devices must match, and
// the list of modes a full-screen device may ask for. The constructor leaves no mode list empty.
struct Adapter {
    D3DDISPLAYMODE desktop{};
    std::vector<D3DDISPLAYMODE> modes;
};

// Gives the format of the same layout whose spare bits hold alpha. A format without such a twin,
// R5G6B5 for one, comes back unchanged, so comparing with the result is then the same as comparing
// with the format itself.
D3DFORMAT AlphaVariant(D3DFORMAT f)
{
    if (f == D3DFMT_X8R8G8B8)
        return D3DFMT_A8R8G8B8;
    if (f == D3DFMT_X1R5G5B5)
        return D3DFMT_A1R5G5B5;
    return f;
}

// Formats a screen can be in. Those with alpha are left out: A8R8G8B8 may be a back buffer, but
// not a display format.
bool IsDisplayFormat(D3DFORMAT f) { return f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5; }

// The constructor asks SDL once and fills _adapters; the methods only read it afterwards, so
// displays or modes that change later are not noticed. An adapter number is an index into that
// vector, and each method that takes one checks it before use.
class SoftwareD3D8 final : public RefCounted<IDirect3D8> {
public:
    SoftwareD3D8()
    {
        const bool display = WindowsHaveDisplay();
        // SDL reports failure as a negative count; the lower bound of 1 keeps adapter 0 in
        // existence even then.
        const int displays = display ? std::max(1, SDL_GetNumVideoDisplays()) : 1;
        for (int d = 0; d < displays; ++d) {
            Adapter a;
            // Stands when there is no display or when SDL can't tell the desktop mode.
            a.desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
            std::vector<std::pair<int, int>> sizes;
            std::vector<int> rates;
            if (display) {
                SDL_DisplayMode desk{};
                // A 16-bit desktop counts as R5G6B5, any other depth as X8R8G8B8. The rate is
                // clamped at 0 before it becomes unsigned, where a negative one would turn huge.
                if (SDL_GetDesktopDisplayMode(d, &desk) == 0)
                    a.desktop = {UINT(desk.w), UINT(desk.h), UINT(std::max(0, desk.refresh_rate)),
                                 SDL_BITSPERPIXEL(desk.format) == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8};
                // A negative count, SDL's error result, skips the loop and leaves the list to the
                // standard sizes below.
                const int n = SDL_GetNumDisplayModes(d);
                for (int i = 0; i < n; ++i) {
                    SDL_DisplayMode m{};
                    if (SDL_GetDisplayMode(d, i, &m) != 0)
                        continue;
                    // Each size and rate is offered in both formats, whatever pixel format SDL
                    // gave. SDL can list one size and rate under several pixel formats, which
                    // would give equal entries here, so those already present are dropped.
                    for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
                        D3DDISPLAYMODE dm{UINT(m.w), UINT(m.h), UINT(std::max(0, m.refresh_rate)), f};
                        if (std::none_of(a.modes.begin(), a.modes.end(), [&](const D3DDISPLAYMODE& o) {
                                return o.Width == dm.Width && o.Height == dm.Height &&
                                       o.RefreshRate == dm.RefreshRate && o.Format == dm.Format;
                            }))
                            a.modes.push_back(dm);
                    }
                }
            }
            // Reached without a display, or when SDL yielded no mode: seven sizes in two formats
            // make 14 entries, all at 60 Hz.
            if (a.modes.empty()) {
                static const UINT standard[][2] = {{640, 480},  {800, 600},   {1024, 768},  {1280, 720},
                                                   {1280, 1024}, {1600, 900}, {1920, 1080}};
                for (const auto& s : standard)
                    for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
                        a.modes.push_back({s[0], s[1], 60, f});
            }
            _adapters.push_back(std::move(a));
        }
    }

    UINT GetAdapterCount() override { return UINT(_adapters.size()); }

    HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER8* id) override
    {
        if (adapter >= _adapters.size() || !id)
            return D3DERR_INVALIDCALL;
        // Clears the fields not set below, so the caller never reads leftovers.
        std::memset(id, 0, sizeof *id);
        std::snprintf(id->Driver, sizeof id->Driver, "software");
        std::snprintf(id->Description, sizeof id->Description, "Software rasteriser, display %u", adapter + 1);
        // Adding the index keeps the identifiers of two adapters apart.
        id->DeviceIdentifier.Data1 = 0x534F4654u + adapter;
        return D3D_OK;
    }

    UINT GetAdapterModeCount(UINT adapter) override
    {
        return adapter < _adapters.size() ? UINT(_adapters[adapter].modes.size()) : 0;
    }

    HRESULT EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out) override
    {
        if (adapter >= _adapters.size() || mode >= _adapters[adapter].modes.size() || !out)
            return D3DERR_INVALIDCALL;
        *out = _adapters[adapter].modes[mode];
        return D3D_OK;
    }

    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) override
    {
        if (adapter >= _adapters.size() || !out)
            return D3DERR_INVALIDCALL;
        *out = _adapters[adapter].desktop;
        return D3D_OK;
    }

    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT backBuffer,
                            BOOL windowed) override
    {
        if (adapter >= _adapters.size())
            return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL)
            return D3DERR_NOTAVAILABLE;
        // The back buffer may differ from the display only by having alpha: X8R8G8B8 goes with
        // itself or A8R8G8B8, R5G6B5 only with itself.
        if (!IsDisplayFormat(display) || (backBuffer != display && backBuffer != AlphaVariant(display)))
            return D3DERR_NOTAVAILABLE;
        // A window shares the desktop's format, so no other display format will do.
        if (windowed && display != _adapters[adapter].desktop.Format)
            return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    }

    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT format) override
    {
        if (adapter >= _adapters.size())
            return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL || !IsDisplayFormat(adapterFormat))
            return D3DERR_NOTAVAILABLE;
        // The usage flags decide before the resource type, which isn't looked at for depth or
        // target formats. With both flags set, only the depth test counts.
        if (usage & D3DUSAGE_DEPTHSTENCIL)
            return IsDepthFormat(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
        if (usage & D3DUSAGE_RENDERTARGET)
            return IsRenderTargetFormat(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
        if (resourceType == D3DRTYPE_TEXTURE || resourceType == D3DRTYPE_SURFACE)
            return IsColorFormat(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
        return D3DERR_NOTAVAILABLE;
    }

    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT, BOOL,
                                       D3DMULTISAMPLE_TYPE multiSample) override
    {
        if (adapter >= _adapters.size())
            return D3DERR_INVALIDCALL;
        return multiSample == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT, D3DFORMAT renderTarget,
                                   D3DFORMAT depth) override
    {
        if (adapter >= _adapters.size())
            return D3DERR_INVALIDCALL;
        // The target is tested as its alpha variant, X8R8G8B8 as A8R8G8B8. Target and depth are
        // judged separately; no pairing of bit depths is required.
        if (type != D3DDEVTYPE_HAL || !IsDepthFormat(depth) || !IsRenderTargetFormat(AlphaVariant(renderTarget)))
            return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    }

    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) override
    {
        if (adapter >= _adapters.size() || !caps)
            return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL)
            return D3DERR_NOTAVAILABLE;
        *caps = SoftwareCapsFor(type, adapter);
        return D3D_OK;
    }

    HMONITOR GetAdapterMonitor(UINT adapter) override
    {
        // The constructor adds adapters in SDL's display order, so the adapter number serves as
        // the display index.
        return adapter < _adapters.size() ? MonitorFromDisplayIndex(int(adapter)) : nullptr;
    }

    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior, D3DPRESENT_PARAMETERS* params,
                         IDirect3DDevice8** device) override
    {
        // Cleared ahead of the checks, so that a refused call leaves null and not an old pointer.
        if (device)
            *device = nullptr;
        if (adapter >= _adapters.size() || !device || !params)
            return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL)
            return D3DERR_NOTAVAILABLE;
        // Exactly one vertex processing flag must be set. The mask drops the other behaviour bits;
        // no flag gives 0 and two give their combination, and neither equals a single flag.
        const int vp = behavior & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                   D3DCREATE_MIXED_VERTEXPROCESSING);
        if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
            vp != D3DCREATE_MIXED_VERTEXPROCESSING)
            return D3DERR_INVALIDCALL;
        if (!params->Windowed) {
            const auto& modes = _adapters[adapter].modes;
            // Modes are listed without alpha, so an alpha back buffer is looked up under its
            // display format.
            const D3DFORMAT display = params->BackBufferFormat == D3DFMT_A8R8G8B8   ? D3DFMT_X8R8G8B8
                                      : params->BackBufferFormat == D3DFMT_A1R5G5B5 ? D3DFMT_X1R5G5B5
                                                                                      : params->BackBufferFormat;
            // A refresh rate of 0 accepts any rate: 1024x768 in A8R8G8B8 at 0 matches a listed
            // 1024x768 X8R8G8B8 mode at 60 Hz.
            const bool listed = std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& m) {
                return m.Width == params->BackBufferWidth && m.Height == params->BackBufferHeight &&
                       m.Format == display &&
                       (params->FullScreen_RefreshRateInHz == 0 || m.RefreshRate == params->FullScreen_RefreshRateInHz);
            });
            if (!listed)
                return D3DERR_INVALIDCALL;
        }
        return CreateDeviceObject(this, adapter, type, focus, behavior, params, device);
    }

private:
    std::vector<Adapter> _adapters;
};

// Replacement for the built-in factory; null means none. Atomic, so it can be set while another
// thread creates a factory.
std::atomic<Direct3DCreate8Function> g_createFunction{nullptr};

} // namespace

IDirect3D8* CreateSoftwareDirect3D8() { return new SoftwareD3D8(); }

IDirect3D8* Direct3DCreate8(UINT sdkVersion)
{
    // Read once into f, so a change between the test and the call can't lead to calling null. A
    // replacement gets the version unchecked and decides on it itself.
    if (Direct3DCreate8Function f = g_createFunction.load())
        return f(sdkVersion);
    if (sdkVersion != D3D_SDK_VERSION)
        return nullptr;
    return CreateSoftwareDirect3D8();
}

// Affects later Direct3DCreate8 calls only; null brings the built-in factory back.
void SetDirect3DCreate8Function(Direct3DCreate8Function function) { g_createFunction.store(function); }
