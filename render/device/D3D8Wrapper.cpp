// Device objects, managed textures and render-target textures: see
// D3D8Wrapper.h.
#include "render/device/D3D8Wrapper.h"

#include <algorithm>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/Str/StringBase.h"
#include "render/device/D3DFramework.h"
#include "render/device/RenderStateCache.h"
#include "render/device/SpriteDraw.h"
#include "render/device/VertexBuffers.h"

namespace D3D8Wrapper {

namespace {

// The vector is built on first use, so device objects that are themselves globals can register in
// whatever order their files are initialised.
std::vector<DeviceObject*>& Registry()
{
    static std::vector<DeviceObject*> registry;
    return registry;
}

// The result code goes into the message as eight hex digits: E_FAIL with the tag "sd3d8-rttex-gsl"
// reads "sd3d8-rttex-gsl(80004005)".
[[noreturn]] void ThrowCode(const char* tag, HRESULT hr)
{
    throw Orvel::InternalError(StringBase::Format("%s(%08x)", tag, unsigned(hr)));
}

template <class T>
void ReleaseAndNull(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

} // namespace

DeviceObject::DeviceObject() { Registry().push_back(this); }

// Erasing moves the later entries down by one, so registration order survives but indexes taken
// earlier no longer fit.
DeviceObject::~DeviceObject()
{
    auto& r = Registry();
    auto it = std::find(r.begin(), r.end(), this);
    if (it != r.end())
        r.erase(it);
}

uint32_t GetDeviceObjectCount() { return uint32_t(Registry().size()); }

// An index past the end gives null. The pointer stays owned by whoever made the object; the
// registry holds no reference.
DeviceObject* GetDeviceObject(uint32_t index)
{
    auto& r = Registry();
    return index < r.size() ? r[index] : nullptr;
}

// Index loops: an object may leave the registry while it is told.
void NotifyDeviceObjectsLost()
{
    // The size is asked for again on each pass, so an object that registers during the loop is
    // told as well.
    for (size_t i = 0; i < Registry().size(); ++i)
        Registry()[i]->OnLostDevice();
}

void NotifyDeviceObjectsReset()
{
    for (size_t i = 0; i < Registry().size(); ++i)
        Registry()[i]->OnResetDevice();
}

void InstallDeviceObjectHooks()
{
    g_D3DFrameworkHooks.deviceObjectsLost = &NotifyDeviceObjectsLost;
    g_D3DFrameworkHooks.deviceObjectsReset = &NotifyDeviceObjectsReset;
}

// ---------------------------------------------------------------------------
// Texture

Texture::Texture(uint32_t width, uint32_t height, DWORD usage, D3DFORMAT format, D3DPOOL pool)
{
    // The base is already registered here. If Create throws, the base destructor still runs and
    // takes the object out of the registry again.
    Create(width, height, usage, format, pool);
}

Texture::~Texture() { Free(); }

void Texture::Create(uint32_t width, uint32_t height, DWORD usage, D3DFORMAT format, D3DPOOL pool)
{
    // Free clears _created, and only the last line of this method sets it again, so after a throw
    // the object counts as not created and holds no texture.
    Free();
    if (!g_pD3DDevice)
        throw Orvel::InternalError("sd3d8-tex-no-dev");
    unsigned w = width, h = height;
    RoundTextureSizeToPow2(w, h);
    // While the caps are still zero, 256 stands in as the limit, so that the size is not cut to
    // nothing.
    const unsigned maxW = g_DeviceCaps.MaxTextureWidth ? g_DeviceCaps.MaxTextureWidth : 256;
    const unsigned maxH = g_DeviceCaps.MaxTextureHeight ? g_DeviceCaps.MaxTextureHeight : 256;
    w = std::min(w, maxW);
    h = std::min(h, maxH);
    if (g_DeviceCaps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY)
        w = h = std::max(w, h);
    const HRESULT hr = g_pD3DDevice->CreateTexture(w, h, 1, usage, format, pool, &_texture);
    // A success code without a texture counts as a failure too and is reported as E_FAIL.
    if (FAILED(hr) || !_texture) {
        _texture = nullptr;
        throw Orvel::SystemError("sd3d8-tex-ct", FAILED(hr) ? hr : E_FAIL);
    }
    // The size asked for is kept, not the adjusted one, so OnResetDevice can run the whole
    // calculation again, perhaps with other caps.
    _requestedWidth = width;
    _requestedHeight = height;
    // The extents are the used share of the real texture: 640 x 480 held in 1024 x 512 gives 0.625
    // and 0.9375. Drawing uses them as the far texture coordinates.
    _uExtent = w ? float(width) / float(w) : 0.0f;
    _vExtent = h ? float(height) / float(h) : 0.0f;
    _usage = usage;
    _format = format;
    _pool = pool;
    _created = true;
}

void Texture::Free()
{
    // The test is on _created, not on the pointer: between loss and reset the pointer is null
    // while _created is still true.
    if (!_created)
        return;
    ReleaseAndNull(_texture);
    _created = false;
}

void Texture::OnLostDevice()
{
    // _created stays true on purpose: it is what tells OnResetDevice to build the texture again.
    if (_created)
        ReleaseAndNull(_texture);
}

void Texture::OnResetDevice()
{
    if (_created)
        Create(_requestedWidth, _requestedHeight, _usage, _format, _pool);
}

// ---------------------------------------------------------------------------
// RenderTargetTexture

RenderTargetTexture::RenderTargetTexture(uint32_t width, uint32_t height, D3DFORMAT format)
    : Texture(width, height, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT)
{
}

RenderTargetTexture::~RenderTargetTexture()
{
    // An exception must not leave a destructor, so a failed EndRender is swallowed. The saved
    // surfaces it then still holds are released below.
    if (_rendering) {
        try {
            EndRender();
        } catch (const Orvel::Exception&) {
        }
    }
    DropSavedSurfaces();
}

void RenderTargetTexture::DropSavedSurfaces()
{
    ReleaseAndNull(_savedRenderTarget);
    ReleaseAndNull(_savedDepthStencil);
}

void RenderTargetTexture::OnLostDevice()
{
    Texture::OnLostDevice();
    // A Direct3D 8 reset fails while references to the old back buffer or depth surface are held,
    // so they go here. With _rendering cleared, a later EndRender does nothing.
    DropSavedSurfaces();
    _rendering = false;
}

void RenderTargetTexture::OnResetDevice()
{
    Texture::OnResetDevice();
    if (!_texture)
        throw Orvel::InternalError("sd3d8-rttex-or-no-tex");
    if (_rendering && (_requestedWidth != g_ScreenWidth || _requestedHeight != g_ScreenHeight)) {
        Rect r{0, 0, int32_t(_requestedWidth), int32_t(_requestedHeight)};
        SetViewport(&r, true);
    }
}

void RenderTargetTexture::BeginRender()
{
    IDirect3DDevice8* dev = g_pD3DDevice;
    if (!dev)
        throw Orvel::InternalError("sd3d8-rttex-br-no-dev");
    if (_rendering)
        throw Orvel::InternalError("sd3d8-rttex-br-alrd-rndrng");
    // An earlier BeginRender that threw halfway may have left a reference here; it is released
    // before the pointer is overwritten.
    ReleaseAndNull(_savedRenderTarget);
    HRESULT hr = dev->GetRenderTarget(&_savedRenderTarget);
    if (FAILED(hr)) {
        _savedRenderTarget = nullptr;
        ThrowCode("sd3d8-rttex-grt", hr);
    }
    ReleaseAndNull(_savedDepthStencil);
    hr = dev->GetDepthStencilSurface(&_savedDepthStencil);
    // A device without a depth buffer answers "not found": nothing to save.
    if (hr == D3DERR_NOTFOUND) {
        _savedDepthStencil = nullptr;
    } else if (FAILED(hr)) {
        _savedDepthStencil = nullptr;
        ThrowCode("sd3d8-rttex-gdss", hr);
    }
    if (!_texture)
        throw Orvel::InternalError("sd3d8-rttex-no-surf");
    IDirect3DSurface8* surface = nullptr;
    hr = _texture->GetSurfaceLevel(0, &surface);
    if (FAILED(hr))
        ThrowCode("sd3d8-rttex-gsl", hr);
    if (!surface)
        throw Orvel::InternalError("sd3d8-rttex-no-surf");
    hr = dev->SetRenderTarget(surface, nullptr);
    // The device keeps its own reference to its target, so the local one is dropped at once,
    // whether or not the call succeeded.
    surface->Release();
    if (FAILED(hr))
        ThrowCode("sd3d8-rttex-srt", hr);
    UpdateViewportFromRenderTarget();
    // The texture may be larger than the size asked for, so the viewport is cut to the requested
    // part, and the screen size follows it for the drawing code.
    if (_requestedWidth != g_ScreenWidth || _requestedHeight != g_ScreenHeight) {
        Rect r{0, 0, int32_t(_requestedWidth), int32_t(_requestedHeight)};
        SetViewport(&r, true);
        g_ScreenWidth = _requestedWidth;
        g_ScreenHeight = _requestedHeight;
    }
    // Set last, so that a throw above leaves the object not rendering and EndRender will not try
    // to restore anything.
    _rendering = true;
}

void RenderTargetTexture::EndRender()
{
    IDirect3DDevice8* dev = g_pD3DDevice;
    if (!dev)
        throw Orvel::InternalError("sd3d8-rttex-er-no-dev");
    if (!_rendering)
        return;
    // On failure _rendering and the saved surfaces are left as they were, so the call can be
    // repeated.
    const HRESULT hr = dev->SetRenderTarget(_savedRenderTarget, _savedDepthStencil);
    if (FAILED(hr))
        ThrowCode("sd3d8-rttex-srt", hr);
    DropSavedSurfaces();
    _rendering = false;
    UpdateViewportFromRenderTarget();
}

} // namespace D3D8Wrapper

using D3D8Wrapper::RenderTargetTexture;

void BeginRenderToTexture(Ptr<RenderTargetTexture>& target)
{
    if (!target)
        return;
    target->BeginRender();
    SetViewRect(Rect{0, 0, int32_t(target->GetRequestedWidth()), int32_t(target->GetRequestedHeight())});
}

namespace {

SpriteQuad ScreenQuad()
{
    const float w = float(g_ScreenWidth), h = float(g_ScreenHeight);
    SpriteQuad q;
    // Corners run top left, top right, bottom left, bottom right and end on the last pixel: 640 x
    // 480 gives 639 and 479.
    q.Set(0.0f, 0.0f, w - 1.0f, 0.0f, 0.0f, h - 1.0f, w - 1.0f, h - 1.0f);
    return q;
}

} // namespace

HRESULT DrawRenderTargetToBackBuffer(Ptr<RenderTargetTexture>& target, bool smooth)
{
    if (!target || !g_pD3DDevice)
        return E_FAIL;
    // This must come first: the texture cannot be drawn from while it is the target, and the quad
    // below is measured with the screen size after the switch back.
    target->EndRender();
    SetBackBufferABState(0);
    SetBackBufferWriteAndBlendOpState(0x1F);
    SetTextureColorOp(D3DTOP_MODULATE);
    SetTextureAlphaOp(D3DTOP_MODULATE);
    if (smooth)
        SetBestTextureFiltering();
    SetViewRect(Rect{0, 0, int32_t(g_ScreenWidth), int32_t(g_ScreenHeight)});
    SetZBufferCmpFunc(D3DCMP_ALWAYS);
    SetVertexShader(kSpriteVertexFVF);
    const SpriteQuad quad = ScreenQuad();
    const CornerColors white{{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}};
    const HRESULT hr = DrawSpriteQuadD3D8(target->GetTexture(), &quad, nullptr,
                                         TexCoordRect{0.0f, 0.0f, target->GetUExtent(), target->GetVExtent()},
                                         &white, false);
    if (smooth)
        SetPointTextureFiltering();
    return hr;
}

HRESULT DrawMotionBlurToBackBuffer(Ptr<RenderTargetTexture>& current, Ptr<RenderTargetTexture>& previous,
                                   DWORD ratio)
{
    IDirect3DDevice8* dev = g_pD3DDevice;
    if (!current || !dev)
        return E_FAIL;
    current->EndRender();
    // After a device loss a texture can count as created and still have a null pointer; that is
    // handled like having no previous frame.
    IDirect3DTexture8* prev = previous && previous->IsCreated() ? previous->GetTexture() : nullptr;
    dev->SetTexture(1, prev);
    // Stage 0 passes the current frame on; stage 1 blends the previous frame
    // over it by the vertex alpha: prev x a + current x (1 - a). Without a
    // previous frame stage 1 stays off and the current frame shows alone.
    SetTextureColorOp(D3DTOP_SELECTARG1);
    if (prev) {
        dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDDIFFUSEALPHA);
    } else {
        dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    }
    SetBackBufferABState(0);
    SetBackBufferWriteAndBlendOpState(0x1F);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    SetViewRect(Rect{0, 0, int32_t(g_ScreenWidth), int32_t(g_ScreenHeight)});
    SetZBufferCmpFunc(D3DCMP_ALWAYS);
    SetVertexShader(kMultitexVertexFVF);
    const SpriteQuad quad = ScreenQuad();
    // Only the alpha of the ratio matters, since stage 0 ignores the vertex colour. Alpha 0x80
    // gives 128/255, about half of each frame.
    const CornerColors colors{{ratio, ratio, ratio, ratio}};
    // Both stages use the current texture's extents, so the previous target has to be of the same
    // size.
    const TexCoordRect uv{0.0f, 0.0f, current->GetUExtent(), current->GetVExtent()};
    const HRESULT hr = DrawMultitexQuadD3D8(&colors, current->GetTexture(), &quad, uv, uv);
    // Stage 1 is switched off and its texture unbound, because later sprites use one stage and the
    // device would otherwise hold a reference to the previous frame.
    SetVertexShader(kSpriteVertexFVF);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    dev->SetTexture(1, nullptr);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    return hr;
}
