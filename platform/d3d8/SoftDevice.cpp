// The software Direct3D 8 device: resources, device state, draw calls,
// presentation through SDL2 and lost-device handling.
#include "platform/d3d8/SoftDevice.h"
#include "platform/d3d8/PixelArena.h"
#include "platform/d3d8/SoftPresent.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include <sys/mman.h>

#include "platform/window/Window.h"

namespace d3d8sw {

// Formats accepted for depth buffers. Surfaces in any of them are stored as one 32-bit float per
// pixel whatever the format's own size, so this test also decides the pitch in the Surface
// constructor and keeps such surfaces out of LockRect and CopyRects.
bool IsDepthFormat(D3DFORMAT f)
{
    switch (f) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1:
    case D3DFMT_D24X8:
    case D3DFMT_D24S8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D32:
        return true;
    default:
        return false;
    }
}

// Formats accepted by CreateTexture and CreateImageSurface. Anything else, depth formats included,
// is refused there with D3DERR_INVALIDCALL.
bool IsColorFormat(D3DFORMAT f)
{
    switch (f) {
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_R3G3B2:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_A8:
        return true;
    default:
        return false;
    }
}

// The colour formats that may be drawn into. CreateTexture asks this only when the usage has
// D3DUSAGE_RENDERTARGET; CreateRenderTarget asks it in every case.
bool IsRenderTargetFormat(D3DFORMAT f)
{
    switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
        return true;
    default:
        return false;
    }
}

// A4R4G4B4 is the one render-target format missing here: it can be a target but not a back buffer.
// D3DFMT_UNKNOWN fails as well, so a windowed device must have its format filled in before this
// test.
bool IsBackBufferFormat(D3DFORMAT f)
{
    return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 ||
           f == D3DFMT_A1R5G5B5;
}

// ---------------------------------------------------------------------------
// Surface

Surface::Surface(CorePtr core, D3DFORMAT format, UINT width, UINT height, D3DPOOL pool, DWORD usage, bool lockable,
                 Texture* container, bool countsInPool)
    : _core(std::move(core)), _format(format), _width(width), _height(height), _pool(pool), _usage(usage),
      _lockable(lockable), _countsInPool(countsInPool), _container(container)
{
    // Depth pixels take 4 bytes because they are held as floats, even for a 16-bit format such as
    // D16. The row is then rounded up to a multiple of 4 bytes: 3 pixels of 2 bytes give 6, plus 3
    // is 9, and masking the low two bits leaves a pitch of 8.
    const unsigned bpp = IsDepthFormat(format) ? 4 : D3D8FormatBytes(format);
    _pitch = int((size_t(width) * bpp + 3) & ~size_t(3));
    _bits.assign(size_t(_pitch) * height, 0);
    // Zeroed memory would mean the nearest depth, and a less-or-equal test would then reject
    // nearly everything drawn. A new depth surface therefore starts at 1.0, the far end of the
    // range.
    if (IsDepthFormat(format))
        FillDepth({0, 0, LONG(width), LONG(height)}, 1.0f);
    // Only surfaces that stand alone in the default pool count themselves. Texture levels leave it
    // to their texture, and the device's own back buffer and depth buffer are left out because
    // Reset judges those by their reference counts.
    if (_countsInPool)
        ++_core->defaultPoolResources;
}

Surface::~Surface()
{
    // The mutex is recursive because a surface can die inside a device call that already holds it,
    // for instance when Rebind drops the last reference. The lock is a local, so it is released
    // before the member _core lets go of the mutex's owner.
    std::lock_guard<std::recursive_mutex> lock(_core->mutex);
    // The held tint keeps a plain pointer to this surface's pixels in the device's draw context.
    // Forgetting the tint here stops a later DrawHeldTint from writing into freed memory.
    if (_core->heldTint == this)
        _core->heldTint = nullptr; // its pixels go with it
    if (_countsInPool)
        --_core->defaultPoolResources;
}

// Chooses one of three sources by size: the arena from 128 KB to just under 2 MB, aligned memory
// from 2 MB up, malloc for the rest and whenever the first two yield nothing. The result must go
// back through FreePixels, which can tell the sources apart. Failure is reported by
// std::bad_alloc, so the caller gets no null.
void* AllocatePixels(size_t bytes)
{
    // Pixels that fill a huge page (2 MB) or more start on one, and the huge
    // pages they fill whole are asked for as such; the rest stays in small
    // pages, so that a surface holds no more memory than its pixels. A
    // texture from 128 KB up shares huge pages with the textures beside it
    // in the pixel arena: a huge page of its own would hold up to twice its
    // pixels, and small pages of its own would each be a fault.
    constexpr size_t kHugePage = PixelArena::kHugePage;
    void* p = nullptr;
    if (PixelArena::Takes(bytes)) {
        p = SurfacePixelArena().Allocate(bytes);
    } else if (bytes >= kHugePage) {
        // The advice covers whole huge pages only: for 5 MB the mask keeps 4 MB, and the last 1 MB
        // stays in small pages. When posix_memalign fails, the value of p can't be relied on, so
        // it is set to null to reach the malloc below.
        if (posix_memalign(&p, kHugePage, bytes) == 0)
            madvise(p, bytes & ~(kHugePage - 1), MADV_HUGEPAGE); // a hint: without it, small pages
        else
            p = nullptr;
    }
    // A size of zero asks for one byte, because malloc(0) may return null and that would be taken
    // for running out of memory.
    if (!p)
        p = std::malloc(bytes ? bytes : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

// The arena is asked first and answers false for a pointer it did not hand out. What is left came
// from malloc or posix_memalign, and both are released by free. Null is accepted and does nothing.
void FreePixels(void* p)
{
    if (p && !SurfacePixelArena().Free(p))
        std::free(p);
}

// Draws the tint that the device has put off, if it concerns the given surface; a null surface
// means whichever one is held. Code that reads or writes pixels outside the folded path must call
// this first, or it would see the target as it was before the tint. The work goes through the
// function pointer in Core, since surfaces don't know the Device class.
void DrawHeldTint(Core& core, const Surface* surface)
{
    if (core.heldTint && (!surface || core.heldTint == surface) && core.drawHeldTint)
        core.drawHeldTint(core);
}

HRESULT Surface::QueryInterface(const GUID&, void** object)
{
    if (object)
        *object = nullptr;
    return E_NOINTERFACE;
}

// A texture level has no life of its own: its references are counted on the texture that owns it.
// A caller holding just a level thus keeps the whole texture alive, and _refs is used only by
// surfaces without a container.
ULONG Surface::AddRef()
{
    if (_container)
        return _container->AddRef();
    return ++_refs;
}

ULONG Surface::Release()
{
    if (_container)
        return _container->Release();
    // The count is kept in a local because the object may be gone after delete, and reading _refs
    // for the return value would then touch freed memory.
    const ULONG left = --_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT Surface::GetDevice(IDirect3DDevice8** device)
{
    // The device clears Core::device when it is destroyed, while its surfaces may live on through
    // their shared Core. After that this call fails instead of returning a dead pointer. The
    // reference added belongs to the caller.
    std::lock_guard<std::recursive_mutex> lock(_core->mutex);
    if (!device || !_core->device)
        return D3DERR_INVALIDCALL;
    _core->device->AddRef();
    *device = _core->device;
    return D3D_OK;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    desc->Format = _format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = _usage;
    desc->Pool = _pool;
    // The size is that of the stored pixels, padding of the rows included. For a depth surface it
    // therefore reflects 4 bytes per pixel and not the size the format names.
    desc->Size = UINT(_bits.size());
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->Width = _width;
    desc->Height = _height;
    return D3D_OK;
}

// Gives direct access to the pixels of one rectangle, or of the whole surface when rect is null.
// One lock at a time is allowed. The rectangle must be non-empty and inside the surface, with
// right and bottom exclusive, so a 64 by 64 surface accepts {0, 0, 64, 64} and refuses a right
// edge of 65.
HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    std::lock_guard<std::recursive_mutex> lock(_core->mutex);
    if (HRESULT hr = Observe(*_core, "LockRect", DWORD(_usage), flags); FAILED(hr))
        return hr;
    if (!locked || _locked || !_lockable || IsDepthFormat(_format))
        return D3DERR_INVALIDCALL;
    RECT r = rect ? *rect : RECT{0, 0, LONG(_width), LONG(_height)};
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || r.right > LONG(_width) ||
        r.bottom > LONG(_height))
        return D3DERR_INVALIDCALL;
    // The tint must be in the pixels before their address is handed out. Drawn later, it would
    // also tint whatever the caller writes through the pointer.
    DrawHeldTint(*_core, this);
    _locked = true;
    // A read-only lock leaves the derived copies as they are, so the next Sampler or Coverage call
    // need not build them again. Any other lock counts as a write from the start, whether or not
    // the caller changes a pixel.
    if (!(flags & D3DLOCK_READONLY))
        Written();
    locked->Pitch = _pitch;
    // The address is that of the rectangle's first pixel while the pitch stays that of the full
    // surface. For left 2 and top 3 with a pitch of 256 and 4 bytes per pixel, the offset is 3 *
    // 256 + 2 * 4 = 776.
    locked->pBits = Data() + size_t(r.top) * size_t(_pitch) + size_t(r.left) * D3D8FormatBytes(_format);
    return D3D_OK;
}

HRESULT Surface::UnlockRect()
{
    std::lock_guard<std::recursive_mutex> lock(_core->mutex);
    if (!_locked)
        return D3DERR_INVALIDCALL;
    _locked = false;
    return D3D_OK;
}

PixelPlane Surface::Plane()
{
    PixelPlane p;
    p.bits = Data();
    p.pitch = _pitch;
    p.width = int(_width);
    p.height = int(_height);
    p.format = _format;
    return p;
}

// Describes the surface to the sampler as 32-bit ARGB texels, with a pitch counted in texels and
// not in bytes. The texels point into memory the surface owns, so the result is only good while
// the surface lives and its storage stays put.
SamplerImage Surface::Sampler()
{
    SamplerImage s;
    s.coverage = this;
    s.width = int(_width);
    s.height = int(_height);
    // This format already has the layout the sampler reads, so it is used in place without a copy.
    // X8R8G8B8 goes the long way round through D3D8ReadTexel like the other formats.
    if (_format == D3DFMT_A8R8G8B8) {
        s.texels = reinterpret_cast<const uint32_t*>(Data());
        s.pitch = _pitch / 4;
        return s;
    }
    // The converted copy is kept between draws and built again only when marked dirty. Every path
    // that changes pixels must therefore call Written, or the sampler would go on showing the old
    // contents. The copy has no row padding, hence a pitch equal to the width.
    if (_argbDirty) {
        _argb.resize(size_t(_width) * _height);
        const unsigned bpp = D3D8FormatBytes(_format);
        for (UINT y = 0; y < _height; ++y)
            for (UINT x = 0; x < _width; ++x)
                _argb[size_t(y) * _width + x] =
                    D3D8ReadTexel(_format, Data() + size_t(y) * size_t(_pitch) + size_t(x) * bpp);
        _argbDirty = false;
    }
    s.texels = _argb.data();
    s.pitch = int(_width);
    return s;
}

// Built on demand from the sampler's view of the surface, so it works from ARGB texels whatever
// the format. It has a dirty flag of its own: a surface can be sampled often without its coverage
// being needed.
const AlphaCoverage& Surface::Coverage()
{
    if (_coverageDirty) {
        _coverage.Build(Sampler());
        _coverageDirty = false;
    }
    return _coverage;
}

// Fills a rectangle with one colour, converted to the surface's format once and then repeated. The
// rectangle is not clipped here, so the caller must keep it inside the surface, as Clear does.
// Empty rectangles and formats without a byte size change nothing.
void Surface::Fill(const RECT& r, DWORD argb)
{
    const unsigned bpp = D3D8FormatBytes(_format);
    if (!bpp || r.left >= r.right || r.top >= r.bottom)
        return;
    BYTE texel[4] = {0, 0, 0, 0};
    D3D8WriteTexel(_format, texel, argb);
    for (LONG y = r.top; y < r.bottom; ++y) {
        BYTE* row = Data() + size_t(y) * size_t(_pitch) + size_t(r.left) * bpp;
        if (bpp == 4) {
            uint32_t v;
            std::memcpy(&v, texel, 4);
            std::fill_n(reinterpret_cast<uint32_t*>(row), r.right - r.left, v);
        } else {
            for (LONG x = r.left; x < r.right; ++x, row += bpp)
                std::memcpy(row, texel, bpp);
        }
    }
    Written();
}

// Works on floats directly, which holds only for surfaces with a depth format. As with Fill, the
// caller clips: Clear cuts the rectangle to the depth buffer first.
void Surface::FillDepth(const RECT& r, float z)
{
    for (LONG y = r.top; y < r.bottom; ++y) {
        float* row = reinterpret_cast<float*>(Data() + size_t(y) * size_t(_pitch)) + r.left;
        std::fill_n(row, r.right - r.left, z);
    }
}

// ---------------------------------------------------------------------------
// Texture

Texture::Texture(CorePtr core, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : _core(std::move(core)), _pool(pool), _usage(usage), _format(format)
{
    UINT w = width, h = height;
    // A level count of 0 asks for the full chain, and the loop ends at 1 by 1 in any case. Each
    // side halves but stops at 1: 8 by 2 gives 8x2, 4x1, 2x1 and 1x1, four levels, while a request
    // for two levels stops after 4x1.
    for (UINT i = 0; levels == 0 || i < levels; ++i) {
        // The levels are made with the texture as container and without counting themselves in the
        // pool. The texture counts once below, so a chain of ten levels is still one resource for
        // Reset.
        _levels.push_back(std::make_unique<Surface>(_core, format, w, h, pool, usage, true, this, false));
        if (w == 1 && h == 1)
            break;
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    if (_pool == D3DPOOL_DEFAULT)
        ++_core->defaultPoolResources;
}

Texture::~Texture()
{
    std::lock_guard<std::recursive_mutex> lock(_core->mutex);
    if (_pool == D3DPOOL_DEFAULT)
        --_core->defaultPoolResources;
}

HRESULT Texture::GetDevice(IDirect3DDevice8** device)
{
    std::lock_guard<std::recursive_mutex> lock(_core->mutex);
    if (!device || !_core->device)
        return D3DERR_INVALIDCALL;
    _core->device->AddRef();
    *device = _core->device;
    return D3D_OK;
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (level >= _levels.size() || !desc)
        return D3DERR_INVALIDCALL;
    // The level is asked directly, not through GetSurfaceLevel, so no reference is taken that
    // would have to be given back.
    _levels[level]->GetDesc(desc);
    desc->Type = D3DRTYPE_SURFACE;
    return D3D_OK;
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface8** surface)
{
    if (level >= _levels.size() || !surface)
        return D3DERR_INVALIDCALL;
    *surface = _levels[level].get();
    (*surface)->AddRef();
    return D3D_OK;
}

// Adds one refusal to the rules of Surface::LockRect: the levels are created lockable, so
// render-target textures have to be turned away here.
HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    if (level >= _levels.size())
        return D3DERR_INVALIDCALL;
    // Render-target textures live in video memory: not lockable.
    if (_usage & D3DUSAGE_RENDERTARGET)
        return D3DERR_INVALIDCALL;
    return _levels[level]->LockRect(locked, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level)
{
    if (level >= _levels.size())
        return D3DERR_INVALIDCALL;
    return _levels[level]->UnlockRect();
}

namespace {

// ---------------------------------------------------------------------------
// Device

D3DCAPS8 SoftwareCaps(D3DDEVTYPE type, UINT adapter)
{
    D3DCAPS8 c{};
    c.DeviceType = type;
    c.AdapterOrdinal = adapter;
    c.Caps2 = D3DCAPS2_CANRENDERWINDOWED | D3DCAPS2_FULLSCREENGAMMA;
    c.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    c.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE;
    c.PrimitiveMiscCaps = D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_BLENDOP;
    c.ZCmpCaps = c.AlphaCmpCaps = 0xFF;
    c.SrcBlendCaps = c.DestBlendCaps = D3DPBLENDCAPS_ALL;
    c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA;
    c.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                          D3DPTFILTERCAPS_MAGFLINEAR;
    c.TextureAddressCaps = 0x1F;
    c.MaxTextureWidth = c.MaxTextureHeight = 4096;
    c.MaxTextureAspectRatio = 4096;
    c.MaxAnisotropy = 1;
    c.TextureOpCaps = 0x1FFFF;
    c.MaxTextureBlendStages = 2;
    c.MaxSimultaneousTextures = 2;
    c.MaxPrimitiveCount = 0xFFFF;
    c.MaxVertexIndex = 0xFFFF;
    c.MaxStreams = 1;
    c.MaxStreamStride = 255;
    return c;
}

D3DMATRIX Identity()
{
    D3DMATRIX m{};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

// Plain row-by-column product, with r starting at zero because the loop adds into it. Vertices are
// treated as row vectors, so in Multiply(a, b) the transform a is applied first; that is why
// TransformVertices multiplies world by view and then by projection.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// Where the parts of one vertex lie, as byte offsets from its start. An offset of -1 means the
// vertex lacks that part, and ReadAttributes then uses white or zero coordinates. The stride is
// the smallest a vertex buffer may have for this format.
struct FvfLayout {
    bool rhw = false;
    UINT stride = 0;
    int diffuse = -1;
    int tex[2] = {-1, -1};
};

// Walks the fields in the fixed order of a D3D vertex and adds up their sizes. For D3DFVF_XYZRHW
// with a diffuse colour and one texture coordinate set, the position takes 16 bytes, the colour
// lies at 16, the coordinates at 20 and the stride is 28. False for position types other than the
// two handled.
bool DecodeFvf(DWORD fvf, FvfLayout& out)
{
    UINT off = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: off = 12; break;
    case D3DFVF_XYZRHW: off = 16; out.rhw = true; break;
    default: return false;
    }
    if (fvf & D3DFVF_NORMAL)
        off += 12;
    if (fvf & 0x20) // point size
        off += 4;
    if (fvf & D3DFVF_DIFFUSE) {
        out.diffuse = int(off);
        off += 4;
    }
    if (fvf & D3DFVF_SPECULAR)
        off += 4;
    const UINT count = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // Each set is taken as two floats. Sets after the second are not kept, but they still add to
    // the stride, so that the step from one vertex to the next stays right.
    for (UINT i = 0; i < count; ++i) {
        if (i < 2)
            out.tex[i] = int(off);
        off += 8;
    }
    out.stride = off;
    return true;
}

// Ok turns into Lost through Lose or a minimised full-screen window. TestCooperativeLevel reports
// Lost once and moves on to NotReset, and a successful Reset leads back to Ok.
enum class LostState { Ok, Lost, NotReset };

// Holds the bound resources and render state and turns draw calls into rasteriser calls. Public
// calls that touch shared state take the recursive mutex in Core, which surfaces, textures and
// buffers of this device share. Bound objects are held by reference through Rebind. At most one
// tint is held back at a time, so calls that read or change pixels must deal with it before they
// do their own work.
class Device final : public IDirect3DDevice8 {
public:
    Device(IDirect3D8* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior)
        : _core(std::make_shared<Core>()), _d3d(d3d)
    {
        if (_d3d)
            _d3d->AddRef();
        _creation = {adapter, type, focus, behavior};
        _core->device = this;
        // Surfaces reach DrawTint through this pointer. The lambda captures nothing, so it
        // converts to a plain function pointer and finds the device again through Core::device,
        // which is set one line earlier.
        _core->drawHeldTint = [](Core& core) { static_cast<Device*>(core.device)->DrawTint(); };
        _caps = SoftwareCaps(type, adapter);
        // Multiplying by 257 repeats the byte in both halves of the word: 128 becomes 0x8080 and
        // 255 becomes 65535. The high byte equals the index at each level, which agrees with
        // _gammaIdentity starting as true.
        for (int i = 0; i < 256; ++i)
            _gamma.red[i] = _gamma.green[i] = _gamma.blue[i] = WORD(i * 257);
    }

    ~Device() override
    {
        // The order matters. The tint is dropped first, so nothing released below can ask for it
        // to be drawn. The back buffer's pixels leave the window's surface while the buffer still
        // exists. Core::device is cleared because surfaces and textures that outlive the device
        // still hold the Core.
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        _core->heldTint = nullptr;
        _core->drawHeldTint = nullptr;
        Unbind();
        ReleasePresentation();
        if (_backBuffer)
            _backBuffer->Release();
        if (_autoDepth)
            _autoDepth->Release();
        _core->device = nullptr;
        if (_d3d)
            _d3d->Release();
    }

    // Sets up the swap chain; a failure leaves the device unusable.
    HRESULT Init(D3DPRESENT_PARAMETERS* pp)
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        return ApplyPresentParameters(pp);
    }

    HRESULT QueryInterface(const GUID&, void** object) override
    {
        if (object)
            *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++_refs; }
    ULONG Release() override
    {
        const ULONG left = --_refs;
        if (left == 0)
            delete this;
        return left;
    }

    // The first call after a loss answers DEVICELOST and moves the state on, so the next one
    // answers DEVICENOTRESET and the application knows it may call Reset. While a full-screen
    // window is minimised the answer stays DEVICELOST, since CheckMinimized sets the state back
    // each time.
    HRESULT TestCooperativeLevel() override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (CheckMinimized())
            return D3DERR_DEVICELOST;
        switch (_lost) {
        case LostState::Lost:
            _lost = LostState::NotReset;
            return D3DERR_DEVICELOST;
        case LostState::NotReset:
            return D3DERR_DEVICENOTRESET;
        default:
            return D3D_OK;
        }
    }
    UINT GetAvailableTextureMem() override { return 256u << 20; }
    HRESULT GetDirect3D(IDirect3D8** d3d) override
    {
        if (!d3d || !_d3d)
            return D3DERR_INVALIDCALL;
        _d3d->AddRef();
        *d3d = _d3d;
        return D3D_OK;
    }
    HRESULT GetDeviceCaps(D3DCAPS8* caps) override
    {
        if (!caps)
            return D3DERR_INVALIDCALL;
        *caps = _caps;
        return D3D_OK;
    }
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override
    {
        if (!mode)
            return D3DERR_INVALIDCALL;
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        // In full screen the mode follows the back buffer. A display has no alpha channel, so
        // A8R8G8B8 is reported as X8R8G8B8. Windowed, the adapter is asked, and a device created
        // without an IDirect3D8 object answers with a fixed mode.
        if (!_pp.Windowed) {
            *mode = {_pp.BackBufferWidth, _pp.BackBufferHeight, _pp.FullScreen_RefreshRateInHz,
                     _pp.BackBufferFormat == D3DFMT_A8R8G8B8 ? D3DFMT_X8R8G8B8 : _pp.BackBufferFormat};
            return D3D_OK;
        }
        if (_d3d)
            return _d3d->GetAdapterDisplayMode(_creation.AdapterOrdinal, mode);
        *mode = {1024, 768, 60, D3DFMT_X8R8G8B8};
        return D3D_OK;
    }
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* params) override
    {
        if (!params)
            return D3DERR_INVALIDCALL;
        *params = _creation;
        return D3D_OK;
    }
    // The cursor shown is the window system's own pointer, which is already
    // where the mouse is: it is not moved (a moved pointer reports a move,
    // whose handler would set the position again, for ever).
    void SetCursorPosition(int, int, DWORD) override {}
    BOOL ShowCursor(BOOL show) override
    {
        const BOOL old = _cursorShown;
        _cursorShown = show;
        return old;
    }

    // Rebuilds the swap chain and puts all state back to its defaults. A failure leaves the device
    // in NotReset with its resources unbound, so the caller has to release what it still holds and
    // try again.
    HRESULT Reset(D3DPRESENT_PARAMETERS* pp) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (HRESULT hr = Observe(*_core, "Reset", pp ? pp->BackBufferWidth : 0, pp ? pp->BackBufferHeight : 0);
            FAILED(hr))
            return hr;
        if (!pp)
            return D3DERR_INVALIDCALL;
        // The held tint is drawn while its target and context still stand. Unbinding then drops
        // the device's own references, so what remains in the counts below is held by the
        // application alone.
        DrawHeldTint(*_core, nullptr);
        Unbind();
        // Every default-pool resource must be gone, and nobody but the
        // device may still hold the back buffer or the depth buffer.
        if (_core->defaultPoolResources > 0 || (_backBuffer && _backBuffer->OwnRefs() > 1) ||
            (_autoDepth && _autoDepth->OwnRefs() > 1)) {
            _lost = LostState::NotReset;
            return D3DERR_INVALIDCALL;
        }
        const HRESULT hr = ApplyPresentParameters(pp);
        if (FAILED(hr)) {
            _lost = LostState::NotReset;
            return hr;
        }
        _lost = LostState::Ok;
        return D3D_OK;
    }

    // The source and destination rectangles and the dirty region are ignored: the whole back
    // buffer is shown. A lost device says so before the scene check, and a present between
    // BeginScene and EndScene is refused.
    HRESULT Present(const RECT*, const RECT*, HWND destWindow, const void*) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (HRESULT hr = Observe(*_core, "Present", 0, 0); FAILED(hr))
            return hr;
        if (CheckMinimized() || _lost != LostState::Ok)
            return D3DERR_DEVICELOST;
        if (_inScene)
            return D3DERR_INVALIDCALL;
        DrawHeldTint(*_core, nullptr);
        ShowOnScreen(destWindow ? destWindow : _window);
        return D3D_OK;
    }

    HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface8** surface) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        // Only one back buffer exists, whatever count was asked for, so each index below the count
        // returns the same surface with a new reference.
        if (!surface || index >= std::max(1u, _pp.BackBufferCount) || !_backBuffer)
            return D3DERR_INVALIDCALL;
        _backBuffer->AddRef();
        *surface = _backBuffer;
        return D3D_OK;
    }

    void SetGammaRamp(DWORD flags, const D3DGAMMARAMP* ramp) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (FAILED(Observe(*_core, "SetGammaRamp", flags, 0)) || !ramp)
            return;
        _gamma = *ramp;
        // Only the high byte of each level is compared, so a ramp that differs in the low bytes
        // still counts as changing nothing. While this is false, ShowOnScreen does not lend the
        // back buffer to the window's surface and sends each present through the ramp.
        _gammaIdentity = true;
        for (int i = 0; i < 256; ++i)
            _gammaIdentity &= _gamma.red[i] >> 8 == i && _gamma.green[i] >> 8 == i && _gamma.blue[i] >> 8 == i;
    }
    void GetGammaRamp(D3DGAMMARAMP* ramp) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (ramp)
            *ramp = _gamma;
    }

    // A level count of 0 makes the full chain. Render-target textures must be in the default pool
    // and in a format that can be drawn into, and a dynamic texture can't be managed. The new
    // object starts with one reference, which is the caller's.
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture8** texture) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (HRESULT hr = Observe(*_core, "CreateTexture", width << 16 | height, usage); FAILED(hr))
            return hr;
        if (!texture || width == 0 || height == 0 || width > _caps.MaxTextureWidth ||
            height > _caps.MaxTextureHeight || !IsColorFormat(format))
            return D3DERR_INVALIDCALL;
        if ((usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || !IsRenderTargetFormat(format)))
            return D3DERR_INVALIDCALL;
        if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED)
            return D3DERR_INVALIDCALL;
        *texture = new Texture(_core, width, height, levels, usage, format, pool);
        return D3D_OK;
    }

    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer8** buffer) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (HRESULT hr = Observe(*_core, "CreateVertexBuffer", length, usage); FAILED(hr))
            return hr;
        if (!buffer || length == 0)
            return D3DERR_INVALIDCALL;
        *buffer = new VertexBuffer(_core, length, usage, fvf, pool, D3DRTYPE_VERTEXBUFFER);
        return D3D_OK;
    }

    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer8** buffer) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (HRESULT hr = Observe(*_core, "CreateIndexBuffer", length, usage); FAILED(hr))
            return hr;
        if (!buffer || length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
            return D3DERR_INVALIDCALL;
        *buffer = new IndexBuffer(_core, length, usage, format, pool, D3DRTYPE_INDEXBUFFER);
        return D3D_OK;
    }

    // The surface counts as a default-pool resource, so the application must release it before
    // Reset can succeed. Sizes go up to 8192 here, beyond the texture limit, and the multisample
    // type is ignored.
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, BOOL lockable,
                               IDirect3DSurface8** surface) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (HRESULT hr = Observe(*_core, "CreateRenderTarget", width << 16 | height, format); FAILED(hr))
            return hr;
        if (!surface || width == 0 || height == 0 || width > 8192 || height > 8192 || !IsRenderTargetFormat(format))
            return D3DERR_INVALIDCALL;
        *surface = new Surface(_core, format, width, height, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, lockable != 0,
                               nullptr, true);
        return D3D_OK;
    }

    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE,
                                      IDirect3DSurface8** surface) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (HRESULT hr = Observe(*_core, "CreateDepthStencilSurface", width << 16 | height, format); FAILED(hr))
            return hr;
        // The surface is made unlockable and counts in the default pool. Its contents start at
        // depth 1.0, so it can be used before the first Clear.
        if (!surface || width == 0 || height == 0 || width > 8192 || height > 8192 || !IsDepthFormat(format))
            return D3DERR_INVALIDCALL;
        *surface = new Surface(_core, format, width, height, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, false, nullptr,
                               true);
        return D3D_OK;
    }

    HRESULT CreateImageSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** surface) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (HRESULT hr = Observe(*_core, "CreateImageSurface", width << 16 | height, format); FAILED(hr))
            return hr;
        // Image surfaces live in system memory, are lockable and do not count in the default pool,
        // so they may stay alive across a Reset.
        if (!surface || width == 0 || height == 0 || width > 8192 || height > 8192 || !IsColorFormat(format))
            return D3DERR_INVALIDCALL;
        *surface = new Surface(_core, format, width, height, D3DPOOL_SYSTEMMEM, 0, true, nullptr, false);
        return D3D_OK;
    }

    HRESULT CopyRects(IDirect3DSurface8* source, const RECT* sourceRects, UINT count, IDirect3DSurface8* dest,
                      const POINT* destPoints) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (HRESULT hr = Observe(*_core, "CopyRects", count, 0); FAILED(hr))
            return hr;
        // The tint goes first because either surface may be its target: the source has to be
        // copied tinted, and a destination must not be tinted after the new pixels have arrived.
        DrawHeldTint(*_core, nullptr);
        auto* src = static_cast<Surface*>(source);
        auto* dst = static_cast<Surface*>(dest);
        if (!src || !dst || src == dst || src->_core != _core || dst->_core != _core || src->_format != dst->_format ||
            IsDepthFormat(src->_format) || src->_locked || dst->_locked)
            return D3DERR_INVALIDCALL;
        const RECT whole{0, 0, LONG(src->_width), LONG(src->_height)};
        // Without rectangles, or with a count of 0, the whole source is copied as one. Without
        // points, each rectangle lands where it came from: {10, 10, 20, 30} goes to (10, 10) in
        // the destination.
        const UINT n = (sourceRects && count) ? count : 1;
        const unsigned bpp = D3D8FormatBytes(src->_format);
        // Check every rectangle before copying any.
        for (UINT i = 0; i < n; ++i) {
            const RECT r = (sourceRects && count) ? sourceRects[i] : whole;
            const POINT p = destPoints ? destPoints[i] : POINT{r.left, r.top};
            if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || r.right > LONG(src->_width) ||
                r.bottom > LONG(src->_height) || p.x < 0 || p.y < 0 ||
                int64_t(p.x) + (r.right - r.left) > int64_t(dst->_width) ||
                int64_t(p.y) + (r.bottom - r.top) > int64_t(dst->_height))
                return D3DERR_INVALIDCALL;
        }
        for (UINT i = 0; i < n; ++i) {
            const RECT r = (sourceRects && count) ? sourceRects[i] : whole;
            const POINT p = destPoints ? destPoints[i] : POINT{r.left, r.top};
            const size_t bytes = size_t(r.right - r.left) * bpp;
            for (LONG y = r.top; y < r.bottom; ++y)
                std::memmove(dst->Data() + size_t(p.y + (y - r.top)) * size_t(dst->_pitch) + size_t(p.x) * bpp,
                             src->Data() + size_t(y) * size_t(src->_pitch) + size_t(r.left) * bpp, bytes);
        }
        dst->Written();
        return D3D_OK;
    }

    HRESULT UpdateTexture(IDirect3DBaseTexture8* source, IDirect3DBaseTexture8* dest) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        DrawHeldTint(*_core, nullptr);
        // dynamic_cast turns away foreign texture types and null alike. The source may have more
        // levels than the destination, but levels are paired from 0, so both chains must begin at
        // the same size.
        auto* s = dynamic_cast<Texture*>(source);
        auto* d = dynamic_cast<Texture*>(dest);
        if (!s || !d || s->_pool != D3DPOOL_SYSTEMMEM || d->_pool != D3DPOOL_DEFAULT || s->_format != d->_format ||
            s->_levels.size() < d->_levels.size())
            return D3DERR_INVALIDCALL;
        for (size_t i = 0; i < d->_levels.size(); ++i) {
            if (s->_levels[i]->_width != d->_levels[i]->_width || s->_levels[i]->_height != d->_levels[i]->_height)
                return D3DERR_INVALIDCALL;
            d->_levels[i]->_bits = s->_levels[i]->_bits;
            d->_levels[i]->Written();
        }
        return D3D_OK;
    }

    // A null render target keeps the current one, whereas a null depth surface takes the current
    // one away. Every check runs before the first Rebind, so a refused call leaves both bindings
    // as they were.
    HRESULT SetRenderTarget(IDirect3DSurface8* renderTarget, IDirect3DSurface8* depthStencil) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (HRESULT hr = Observe(*_core, "SetRenderTarget", renderTarget ? 1 : 0, depthStencil ? 1 : 0); FAILED(hr))
            return hr;
        auto* rt = static_cast<Surface*>(renderTarget);
        auto* ds = static_cast<Surface*>(depthStencil);
        if (rt && (!(rt->_usage & D3DUSAGE_RENDERTARGET) || rt->_core != _core))
            return D3DERR_INVALIDCALL;
        // The depth surface is measured against the target that will be bound after the call. It
        // may be larger but not smaller, so a depth row exists for each row drawn.
        Surface* newRt = rt ? rt : _rt;
        if (ds && (!IsDepthFormat(ds->_format) || ds->_core != _core || !newRt || ds->_width < newRt->_width ||
                   ds->_height < newRt->_height))
            return D3DERR_INVALIDCALL;
        if (rt)
            Rebind(_rt, rt);
        Rebind(_ds, ds);
        // The viewport goes back to the full target, even when the call changed only the depth
        // surface. Without this, a viewport from a larger target could reach beyond a smaller one.
        if (_rt)
            _viewport = {0, 0, _rt->_width, _rt->_height, 0.0f, 1.0f};
        return D3D_OK;
    }
    HRESULT GetRenderTarget(IDirect3DSurface8** renderTarget) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (!renderTarget || !_rt)
            return D3DERR_INVALIDCALL;
        _rt->AddRef();
        *renderTarget = _rt;
        return D3D_OK;
    }
    HRESULT GetDepthStencilSurface(IDirect3DSurface8** depthStencil) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (!depthStencil)
            return D3DERR_INVALIDCALL;
        *depthStencil = _ds;
        if (!_ds)
            return D3DERR_NOTFOUND;
        _ds->AddRef();
        return D3D_OK;
    }

    HRESULT BeginScene() override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (HRESULT hr = Observe(*_core, "BeginScene", 0, 0); FAILED(hr))
            return hr;
        if (_inScene)
            return D3DERR_INVALIDCALL;
        _inScene = true;
        return D3D_OK;
    }
    HRESULT EndScene() override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (HRESULT hr = Observe(*_core, "EndScene", 0, 0); FAILED(hr))
            return hr;
        if (!_inScene)
            return D3DERR_INVALIDCALL;
        _inScene = false;
        return D3D_OK;
    }

    // Fills the target, the depth buffer or both, in the given rectangles or in the whole viewport
    // when the count is 0. Rectangles are cut to the viewport first. A lost device accepts the
    // call and does nothing, so an application can go on until Present tells it of the loss.
    HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (HRESULT hr = Observe(*_core, "Clear", flags, color); FAILED(hr))
            return hr;
        if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !_ds)
            return D3DERR_INVALIDCALL;
        if (count && !rects)
            return D3DERR_INVALIDCALL;
        if (_lost != LostState::Ok || !_rt)
            return D3D_OK;
        const RECT vp{LONG(_viewport.X), LONG(_viewport.Y), LONG(_viewport.X + _viewport.Width),
                      LONG(_viewport.Y + _viewport.Height)};
        // A tint held on the target that the clear covers whole is cleared
        // away with it; any other clear comes after it.
        if (_core->heldTint == _rt && !count && (flags & D3DCLEAR_TARGET) && vp.left == 0 && vp.top == 0 &&
            vp.right == LONG(_rt->_width) && vp.bottom == LONG(_rt->_height)) {
            _core->heldTint = nullptr;
            _tintedRows.clear();
        }
        DrawHeldTint(*_core, nullptr);
        const UINT n = count ? count : 1;
        const bool whole = !count && vp.left == 0 && vp.top == 0 && vp.right == LONG(_rt->_width) &&
                           vp.bottom == LONG(_rt->_height);
        for (UINT i = 0; i < n; ++i) {
            RECT r = count ? rects[i] : vp;
            r.left = std::max(r.left, vp.left);
            r.top = std::max(r.top, vp.top);
            r.right = std::min(r.right, vp.right);
            r.bottom = std::min(r.bottom, vp.bottom);
            if (r.left >= r.right || r.top >= r.bottom)
                continue;
            // A whole clear to the colour the target is known to hold can be skipped. The
            // knowledge comes from an earlier whole clear or from the refill in
            // FoldWholeTargetDraw. The depth part below still runs, as it has no such record.
            if ((flags & D3DCLEAR_TARGET) && whole && _rt->_holdsLastClear && _rt->_lastClear == color) {
                // Every pixel holds that colour already (a read refilled it).
            } else if (flags & D3DCLEAR_TARGET) {
                _rt->Fill(r, color);
                // Set after Fill, because Fill itself calls Written, which marks the contents as
                // changed. A partial clear doesn't set them, since the surface then holds more
                // than one colour.
                if (whole) {
                    _rt->_lastClearKnown = _rt->_holdsLastClear = true;
                    _rt->_lastClear = color;
                }
            }
            if ((flags & D3DCLEAR_ZBUFFER) && _ds) {
                RECT d = r;
                // A second cut to the depth buffer's own size, because FillDepth doesn't clip. The
                // depth value is held to 0 .. 1, so a call with 1.5 clears to 1.0.
                d.right = std::min<LONG>(d.right, LONG(_ds->_width));
                d.bottom = std::min<LONG>(d.bottom, LONG(_ds->_height));
                _ds->FillDepth(d, std::clamp(z, 0.0f, 1.0f));
            }
        }
        (void)stencil;
        return D3D_OK;
    }

    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (HRESULT hr = Observe(*_core, "SetTransform", state, 0); FAILED(hr))
            return hr;
        if (!matrix)
            return D3DERR_INVALIDCALL;
        // World, view and projection are stored; other transforms are accepted without effect, and
        // GetTransform gives the identity for them. The product is only marked stale, so several
        // changes in a row cost one multiplication at the next draw that needs it.
        if (D3DMATRIX* m = TransformSlot(state)) {
            *m = *matrix;
            _combinedStale = true;
        }
        return D3D_OK;
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (!matrix)
            return D3DERR_INVALIDCALL;
        D3DMATRIX* m = TransformSlot(state);
        *matrix = m ? *m : Identity();
        return D3D_OK;
    }
    HRESULT SetViewport(const D3DVIEWPORT8* viewport) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (HRESULT hr = Observe(*_core, "SetViewport", viewport ? viewport->Width : 0,
                                 viewport ? viewport->Height : 0);
            FAILED(hr))
            return hr;
        // The sums are made in 64 bits so that a huge X can't wrap round and pass. With a 640 wide
        // target, X = 600 and Width = 40 just fit, while Width = 41 is refused. The old viewport
        // stays when the call fails.
        if (!viewport || !_rt || viewport->Width == 0 || viewport->Height == 0 ||
            uint64_t(viewport->X) + viewport->Width > _rt->_width ||
            uint64_t(viewport->Y) + viewport->Height > _rt->_height)
            return D3DERR_INVALIDCALL;
        _viewport = *viewport;
        return D3D_OK;
    }
    HRESULT GetViewport(D3DVIEWPORT8* viewport) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (!viewport)
            return D3DERR_INVALIDCALL;
        *viewport = _viewport;
        return D3D_OK;
    }

    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (HRESULT hr = Observe(*_core, "SetRenderState", state, value); FAILED(hr))
            return hr;
        // Numbers the device has no use for are accepted and kept.
        if (state < D3D8_RENDER_STATE_COUNT)
            _rs[state] = value;
        return D3D_OK;
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (!value)
            return D3DERR_INVALIDCALL;
        *value = state < D3D8_RENDER_STATE_COUNT ? _rs[state] : 0;
        return D3D_OK;
    }
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture8** texture) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (!texture || stage >= D3D8_MAX_TEXTURE_STAGES)
            return D3DERR_INVALIDCALL;
        *texture = _tex[stage];
        if (*texture)
            (*texture)->AddRef();
        return D3D_OK;
    }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (HRESULT hr = Observe(*_core, "SetTexture", stage, texture ? 1 : 0); FAILED(hr))
            return hr;
        if (stage >= D3D8_MAX_TEXTURE_STAGES)
            return D3DERR_INVALIDCALL;
        // The pointer is taken to be a Texture of this implementation, with no check of its type.
        // The comparison of cores then refuses textures of another software device, whose mutex
        // would not be the one held here. Null passes and empties the stage.
        auto* t = static_cast<Texture*>(static_cast<IDirect3DTexture8*>(texture));
        if (t && t->_core != _core)
            return D3DERR_INVALIDCALL;
        Rebind(_tex[stage], t);
        return D3D_OK;
    }
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (!value || stage >= D3D8_MAX_TEXTURE_STAGES)
            return D3DERR_INVALIDCALL;
        *value = type < D3D8_TEXTURE_STAGE_STATE_COUNT ? _tss[stage][type] : 0;
        return D3D_OK;
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (HRESULT hr = Observe(*_core, "SetTextureStageState", stage << 16 | type, value); FAILED(hr))
            return hr;
        if (stage >= D3D8_MAX_TEXTURE_STAGES)
            return D3DERR_INVALIDCALL;
        if (type < D3D8_TEXTURE_STAGE_STATE_COUNT)
            _tss[stage][type] = value;
        return D3D_OK;
    }

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (HRESULT hr = Observe(*_core, "DrawPrimitive", type, primitiveCount); FAILED(hr))
            return hr;
        if (!_stream)
            return D3DERR_INVALIDCALL;
        return DrawFrom(type, _stream->_data.data(), _stream->_data.size(), _stride, startVertex, primitiveCount,
                        nullptr, 0, 0, 0);
    }

    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT startIndex,
                                 UINT primitiveCount) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (HRESULT hr = Observe(*_core, "DrawIndexedPrimitive", type, primitiveCount); FAILED(hr))
            return hr;
        if (!_stream || !_indices)
            return D3DERR_INVALIDCALL;
        // The index range is checked here, before the start address is formed, since DrawFrom gets
        // only a pointer. Starting at index 6 and reading 12 indices of 2 bytes needs 18 * 2 = 36
        // bytes in the buffer.
        const unsigned isize = _indices->_fvfOrFormat == D3DFMT_INDEX32 ? 4 : 2;
        const UINT count = IndexCount(type, primitiveCount);
        if (uint64_t(startIndex + uint64_t(count)) * isize > _indices->_data.size())
            return D3DERR_INVALIDCALL;
        // The first vertex passed on is the base plus minIndex. DrawFrom adds the base to each
        // index as well, so the two must use the same base to stay comparable.
        return DrawFrom(type, _stream->_data.data(), _stream->_data.size(), _stride, 0, primitiveCount,
                        _indices->_data.data() + size_t(startIndex) * isize, isize, _baseVertex + minIndex,
                        numVertices);
    }

    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (HRESULT hr = Observe(*_core, "DrawPrimitiveUP", type, primitiveCount); FAILED(hr))
            return hr;
        if (!vertices || stride == 0)
            return D3DERR_INVALIDCALL;
        // The caller states no size, so it is worked out from the primitive count: two strip
        // triangles with a stride of 28 need 4 * 28 = 112 bytes. TransformVertices can only check
        // against this figure; the memory must really be that large.
        const size_t bytes = size_t(IndexCount(type, primitiveCount)) * stride;
        // Drawing from user memory leaves stream 0 unset.
        Rebind(_stream, static_cast<VertexBuffer*>(nullptr));
        _stride = 0;
        return DrawFrom(type, static_cast<const BYTE*>(vertices), bytes, stride, 0, primitiveCount, nullptr, 0, 0,
                        0);
    }

    HRESULT SetVertexShader(DWORD handle) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (HRESULT hr = Observe(*_core, "SetVertexShader", handle, 0); FAILED(hr))
            return hr;
        // The layout is decoded only to find out whether the format can be drawn. Just the handle
        // is kept, and DrawFrom decodes it again for each draw.
        FvfLayout layout;
        if (!DecodeFvf(handle, layout))
            return D3DERR_INVALIDCALL;
        _fvf = handle;
        return D3D_OK;
    }
    HRESULT GetVertexShader(DWORD* handle) override
    {
        if (!handle)
            return D3DERR_INVALIDCALL;
        *handle = _fvf;
        return D3D_OK;
    }
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (HRESULT hr = Observe(*_core, "SetStreamSource", stream, stride); FAILED(hr))
            return hr;
        if (stream >= _caps.MaxStreams || stride > _caps.MaxStreamStride)
            return D3DERR_INVALIDCALL;
        auto* vb = static_cast<VertexBuffer*>(buffer);
        if (vb && vb->_core != _core)
            return D3DERR_INVALIDCALL;
        // The buffer is held by reference, so it stays alive while bound even if the application
        // releases it. The stride is not compared with the vertex format here, because either may
        // still change; TransformVertices checks it at the draw.
        Rebind(_stream, vb);
        _stride = stride;
        return D3D_OK;
    }
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer8** buffer, UINT* stride) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (!buffer || !stride || stream != 0)
            return D3DERR_INVALIDCALL;
        *buffer = _stream;
        if (_stream)
            _stream->AddRef();
        *stride = _stride;
        return D3D_OK;
    }
    HRESULT SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertexIndex) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (HRESULT hr = Observe(*_core, "SetIndices", buffer ? 1 : 0, baseVertexIndex); FAILED(hr))
            return hr;
        auto* ib = static_cast<IndexBuffer*>(buffer);
        if (ib && ib->_core != _core)
            return D3DERR_INVALIDCALL;
        Rebind(_indices, ib);
        // The base is kept with the index buffer and read at the draw, so a draw uses the value
        // given by the latest SetIndices call.
        _baseVertex = baseVertexIndex;
        return D3D_OK;
    }
    HRESULT GetIndices(IDirect3DIndexBuffer8** buffer, UINT* baseVertexIndex) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (!buffer || !baseVertexIndex)
            return D3DERR_INVALIDCALL;
        *buffer = _indices;
        if (_indices)
            _indices->AddRef();
        *baseVertexIndex = _baseVertex;
        return D3D_OK;
    }

    // Draws the tint held back (see FoldWholeTargetDraw) as its draw would
    // have drawn it.
    void DrawTint()
    {
        if (!_core->heldTint)
            return;
        // The tint is marked as no longer held before any drawing starts, so a call to
        // DrawHeldTint along the way finds nothing to do and can't tint twice.
        _core->heldTint = nullptr;
        if (_tintedRows.empty()) {
            const ScreenVertex* v = _tintVerts;
            // With nothing drawn yet, the stored strip goes to the rasteriser as a rectangle. When
            // that is refused, it is drawn as the strip's two triangles; the second takes its
            // vertices as 2, 1, 3 to keep the winding of the first.
            if (!DrawRectangle(_tintContext, v[0], v[1], v[2], v[3])) {
                DrawTriangle(_tintContext, v[0], v[1], v[2]);
                DrawTriangle(_tintContext, v[2], v[1], v[3]);
            }
            return;
        }
        // Part of it is drawn already: the rest, span by span.
        const PixelPlane& t = _tintContext.target;
        for (int y = 0; y < t.height; ++y)
            TintRowExcept(y, 0, t.width);
        _tintedRows.clear();
    }

    // Tints pixels x0 .. x1 - 1 of row y of the held tint's target but those
    // tinted already, which they join.
    void TintRowExcept(int y, int x0, int x1)
    {
        const PixelPlane& t = _tintContext.target;
        auto* row = reinterpret_cast<uint32_t*>(t.bits + size_t(y) * size_t(t.pitch));
        std::vector<std::pair<int, int>>* done = nullptr;
        if (!_tintedRows.empty())
            done = &_tintedRows[size_t(y)];
        int x = x0;
        // This relies on the spans being sorted and apart: x only moves to the right, and each gap
        // before a span is tinted once. Spans fully left of x or right of x1 are passed over.
        if (done)
            for (const auto& [from, to] : *done) {
                if (to <= x || from >= x1)
                    continue;
                if (from > x)
                    TintPixels(row + x, from - x, _tintColour);
                x = std::max(x, to);
            }
        if (x < x1)
            TintPixels(row + x, x1 - x, _tintColour);
        if (!done)
            return;
        done->emplace_back(x0, x1);
        // Sorting and joining bring back the order that the loop above needs on its next call.
        // They also keep the list short when many draws touch the same row.
        std::sort(done->begin(), done->end());
        // Joined where they meet or overlap.
        size_t k = 0;
        // k is the last span kept. A span that starts at or before its end is merged into it, so 5
        // .. 10 and 10 .. 15 become 5 .. 15; otherwise it moves up to the next place. There is at
        // least one span here, as one was just added.
        for (size_t i = 1; i < done->size(); ++i) {
            if ((*done)[i].first <= (*done)[k].second)
                (*done)[k].second = std::max((*done)[k].second, (*done)[i].second);
            else
                (*done)[++k] = (*done)[i];
        }
        done->resize(k + 1);
    }

    // A draw into the target of the held tint that does not read it (the
    // lines over a frame): the tint is drawn now under the rectangle the
    // draw can reach, and the rest stays held. False when the tint must be
    // drawn whole first.
    bool TintUnderDraw(const DrawContext& ctx, const std::vector<UINT>& idx)
    {
        // True when no tint is held. When the tint belongs to another surface the answer is false,
        // so it is drawn whole before this draw, which might read that surface.
        if (!_core->heldTint || _core->heldTint != _rt)
            return !_core->heldTint;
        // A draw that samples its own target could read any part of it, so tinting only the area
        // it covers would not be enough.
        for (int s = 0; s < ctx.stageCount; ++s)
            if (_tex[s] && !_tex[s]->_levels.empty() && _tex[s]->_levels[0].get() == _rt)
                return false;
        float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        for (UINT i : idx) {
            if (!_valid[i])
                continue;
            const ScreenVertex& v = _verts[i];
            // A position that is infinite or NaN gives no usable bounds. The caller then draws the
            // tint whole, which is right for any shape.
            if (!std::isfinite(v.x) || !std::isfinite(v.y))
                return false;
            minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
            minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
        }
        if (!(minX <= maxX))
            return true; // no vertex: nothing drawn
        // Every pixel a triangle, line or point of these vertices covers,
        // with a pixel to spare for the rounding of lines and points.
        const int x0 = std::max(ctx.clipLeft, int(std::max(std::floor(minX) - 2.0f, -1e9f)));
        const int x1 = std::min(ctx.clipRight, int(std::min(std::ceil(maxX) + 3.0f, 1e9f)));
        const int y0 = std::max(ctx.clipTop, int(std::max(std::floor(minY) - 2.0f, -1e9f)));
        const int y1 = std::min(ctx.clipBottom, int(std::min(std::ceil(maxY) + 3.0f, 1e9f)));
        if (x0 >= x1 || y0 >= y1)
            return true;
        // From here on the tint counts as partly drawn, with a list for each row. An empty list
        // means that nothing in that row is tinted yet, whereas an empty _tintedRows means the
        // same for the whole target.
        if (_tintedRows.empty())
            _tintedRows.resize(size_t(_tintContext.target.height));
        for (int y = y0; y < y1; ++y)
            TintRowExcept(y, x0, x1);
        return true;
    }

    // Whole-target passes folded into one (UseD3D8FoldedPasses): the
    // screen's tint of a render-target texture is held back; the next draw
    // that reads that texture whole onto another target, texel for texel
    // (the frame put on the back buffer, alone or blended with the previous
    // one), blends the tint into it as it reads it, in the same pass. True
    // when the draw (a two-triangle strip of vertices idx[0..3]) was taken.
    bool FoldWholeTargetDraw(const DrawContext& ctx, const std::vector<UINT>& idx)
    {
        // A vertex that failed the transform has no usable position, so such a strip goes to the
        // ordinary path. Colours and coordinates are read next, because the classification needs
        // them and TransformVertices fills in positions only.
        for (int i = 0; i < 4; ++i)
            if (!_valid[idx[size_t(i)]])
                return false;
        for (int i = 0; i < 4; ++i)
            ReadAttributes(idx[size_t(i)]);
        const ScreenVertex& a = _verts[idx[0]];
        const ScreenVertex& b = _verts[idx[1]];
        const ScreenVertex& c = _verts[idx[2]];
        const ScreenVertex& d = _verts[idx[3]];
        uint32_t colour = 0;
        // Only a texture level can have its tint held back, since the gain comes from a later draw
        // that reads the target as a texture. A tint on the back buffer or a plain render target
        // is drawn at once.
        if (_rt->_container && IsTargetTint(ctx, a, b, c, d, colour)) {
            DrawHeldTint(*_core, nullptr); // one held at a time
            _tintedRows.clear();
            _core->heldTint = _rt;
            // The context and the vertices are copied, because the tint may be drawn long after
            // the state, the viewport and the vertex arrays have changed. Only the pixels stay
            // shared, which is why a dying surface has to cancel its tint.
            _tintContext = ctx;
            _tintVerts[0] = a, _tintVerts[1] = b, _tintVerts[2] = c, _tintVerts[3] = d;
            _tintColour = colour;
            _rt->Written();
            return true;
        }
        const TargetRead kind = ClassifyTargetRead(ctx, a, b, c, d);
        if (kind == TargetRead::kNone)
            return false;
        auto level0 = [](Texture* t) { return t && !t->_levels.empty() ? t->_levels[0].get() : nullptr; };
        Surface* current = level0(_tex[0]);
        Surface* previous = kind == TargetRead::kBlend ? level0(_tex[1]) : nullptr;
        // Reading and writing one surface in the same pass, or reading the same surface as both
        // frames, would make the result depend on the order of the pixels. The ordinary path takes
        // those draws.
        if (!current || current == _rt || previous == _rt || previous == current)
            return false;
        // The tint can be folded in only if it belongs to the very frame being read and that frame
        // is A8R8G8B8. In other cases it is drawn first, and the read then runs without it.
        const bool tinted = _core->heldTint == current && current->_format == D3DFMT_A8R8G8B8;
        if (!tinted)
            DrawHeldTint(*_core, nullptr); // a tint of another target, or of the previous frame
        _core->heldTint = nullptr;
        if (!tinted)
            _tintedRows.clear();
        _rt->Written();
        if (tinted)
            current->Written();
        ++_stats.rectangles;
        // The previous frame, when its contents go once read: refilled with
        // the colour of its last clear as it is read.
        const bool refill = previous && previous->_discardAfterRead && previous->_lastClearKnown &&
                            previous->_format == D3DFMT_A8R8G8B8;
        // The finished spans are passed along so that pixels tinted earlier by TintUnderDraw
        // aren't tinted again. The list is handed over by pointer and may be emptied only after
        // this call.
        DrawTintedRead(ctx, kind, a, tinted, _tintColour, tinted && !_tintedRows.empty() ? _tintedRows.data() : nullptr,
                       refill, refill ? previous->_lastClear : 0);
        _tintedRows.clear();
        if (previous)
            previous->_discardAfterRead = false;
        if (refill) {
            // The flag is set after Written, as in Clear. The next whole Clear to the same colour
            // then finds its work done and skips the fill.
            previous->Written();
            previous->_holdsLastClear = true;
        }
        return true;
    }

    // Hooks.
    D3D8RasterCounts TakeCounts()
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        const D3D8RasterCounts counts = _stats;
        _stats = {};
        return counts;
    }

    void SetObserver(D3D8CallObserver* observer)
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        _core->observer = observer;
    }
    void Lose()
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        // Only a working device can be lost this way. A device that already waits for Reset keeps
        // that state and doesn't report the loss a second time.
        if (_lost == LostState::Ok)
            _lost = LostState::Lost;
    }
    unsigned DefaultPoolCount()
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        return unsigned(std::max(0, _core->defaultPoolResources));
    }

private:
    template <class T>
    static void Rebind(T*& slot, T* value)
    {
        if (slot == value)
            return;
        if (value)
            value->AddRef();
        if (slot)
            slot->Release();
        slot = value;
    }

    void Unbind()
    {
        for (auto& t : _tex)
            Rebind(t, static_cast<Texture*>(nullptr));
        Rebind(_stream, static_cast<VertexBuffer*>(nullptr));
        Rebind(_indices, static_cast<IndexBuffer*>(nullptr));
        Rebind(_rt, static_cast<Surface*>(nullptr));
        Rebind(_ds, static_cast<Surface*>(nullptr));
    }

    D3DMATRIX* TransformSlot(D3DTRANSFORMSTATETYPE state)
    {
        switch (state) {
        case D3DTS_WORLD: return &_world;
        case D3DTS_VIEW: return &_view;
        case D3DTS_PROJECTION: return &_proj;
        default: return nullptr;
        }
    }

    // Must run after _pp is set, since depth testing starts on only when the device made its own
    // depth buffer. Stage 0 starts by modulating and the others are disabled, so one stage is
    // active. The vertex format becomes 0, which DecodeFvf refuses: draws fail until
    // SetVertexShader is called.
    void SetDefaultStates()
    {
        std::fill(std::begin(_rs), std::end(_rs), 0u);
        _rs[D3DRS_ZENABLE] = _pp.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
        _rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
        _rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
        _rs[D3DRS_ZWRITEENABLE] = TRUE;
        _rs[D3DRS_LASTPIXEL] = TRUE;
        _rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
        _rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
        _rs[D3DRS_CULLMODE] = D3DCULL_CCW;
        _rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
        _rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
        _rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
        _rs[D3DRS_CLIPPING] = TRUE;
        _rs[D3DRS_LIGHTING] = TRUE;
        _rs[D3DRS_COLORVERTEX] = TRUE;
        _rs[D3DRS_COLORWRITEENABLE] = 0xF;
        _rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
        for (DWORD s = 0; s < D3D8_MAX_TEXTURE_STAGES; ++s) {
            std::fill(std::begin(_tss[s]), std::end(_tss[s]), 0u);
            _tss[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
            _tss[s][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
            _tss[s][D3DTSS_COLORARG2] = D3DTA_CURRENT;
            _tss[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
            _tss[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
            _tss[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
            _tss[s][D3DTSS_TEXCOORDINDEX] = s;
            _tss[s][D3DTSS_ADDRESSU] = _tss[s][D3DTSS_ADDRESSV] = _tss[s][D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
            _tss[s][D3DTSS_MAGFILTER] = _tss[s][D3DTSS_MINFILTER] = D3DTEXF_POINT;
            _tss[s][D3DTSS_MIPFILTER] = D3DTEXF_NONE;
            _tss[s][D3DTSS_MAXANISOTROPY] = 1;
            _tss[s][D3DTSS_COLORARG0] = _tss[s][D3DTSS_ALPHAARG0] = _tss[s][D3DTSS_RESULTARG] = D3DTA_CURRENT;
        }
        _world = _view = _proj = Identity();
        _combinedStale = true;
        _fvf = 0;
        _inScene = false;
    }

    // Validates the parameters and builds the back buffer and depth buffer.
    HRESULT ApplyPresentParameters(D3DPRESENT_PARAMETERS* pp)
    {
        if (!pp)
            return D3DERR_INVALIDCALL;
        // The count is corrected in the caller's structure although the call fails, so a second
        // try with the same structure passes this check.
        if (pp->BackBufferCount > 3) {
            pp->BackBufferCount = 3; // the caller may try again with the count the device offers
            return D3DERR_INVALIDCALL;
        }
        if (pp->BackBufferCount == 0)
            pp->BackBufferCount = 1;
        // The device window wins over the focus window given at creation. Both may be null, in
        // which case a windowed back buffer without a size becomes 1 by 1.
        HWND window = pp->hDeviceWindow ? pp->hDeviceWindow : _creation.hFocusWindow;
        if (pp->Windowed) {
            RECT client{0, 0, 0, 0};
            if (window)
                GetClientRect(window, &client);
            if (pp->BackBufferWidth == 0)
                pp->BackBufferWidth = UINT(std::max<LONG>(1, client.right));
            if (pp->BackBufferHeight == 0)
                pp->BackBufferHeight = UINT(std::max<LONG>(1, client.bottom));
            if (pp->BackBufferFormat == D3DFMT_UNKNOWN)
                pp->BackBufferFormat = D3DFMT_X8R8G8B8;
        }
        // The last check before anything is torn down: parameters refused here leave the old
        // buffers and the old window as they were. Full screen has had no defaults filled in, so a
        // size of 0 or an unknown format fails at this point.
        if (pp->BackBufferWidth == 0 || pp->BackBufferHeight == 0 || pp->BackBufferWidth > 8192 ||
            pp->BackBufferHeight > 8192 || !IsBackBufferFormat(pp->BackBufferFormat) ||
            (pp->EnableAutoDepthStencil && !IsDepthFormat(pp->AutoDepthStencilFormat)) ||
            pp->SwapEffect < D3DSWAPEFFECT_DISCARD || pp->SwapEffect > D3DSWAPEFFECT_COPY_VSYNC)
            return D3DERR_INVALIDCALL;

        // The pixels must leave the window's surface before the back buffer is released, because
        // this step writes them into the buffer's own memory and then ends the loan.
        ReleasePresentation();
        if (_backBuffer) {
            _backBuffer->Release();
            _backBuffer = nullptr;
        }
        if (_autoDepth) {
            _autoDepth->Release();
            _autoDepth = nullptr;
        }
        _pp = *pp;
        _window = window;
        // Neither buffer counts in the default pool, since otherwise no Reset could find the count
        // at zero. Each starts with the device's own reference, and the bindings below add a
        // second, which Unbind takes away again before Reset looks.
        _backBuffer = new Surface(_core, pp->BackBufferFormat, pp->BackBufferWidth, pp->BackBufferHeight,
                                  D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET,
                                  (pp->Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0, nullptr, false);
        if (pp->EnableAutoDepthStencil)
            _autoDepth = new Surface(_core, pp->AutoDepthStencilFormat, pp->BackBufferWidth, pp->BackBufferHeight,
                                     D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, false, nullptr, false);
        Rebind(_rt, _backBuffer);
        Rebind(_ds, _autoDepth);
        _viewport = {0, 0, pp->BackBufferWidth, pp->BackBufferHeight, 0.0f, 1.0f};
        SetDefaultStates();
        ApplyDisplayMode();
        return D3D_OK;
    }

    // Full screen takes the display mode of the back buffer; windowed gives
    // the desktop back.
    void ApplyDisplayMode()
    {
        // The mode change can replace the window's surface, so no pixels may be lent to it at this
        // moment.
        ReleasePresentation();
        SDL_Window* w = GetSDLWindow(_window);
        if (!w)
            return;
        if (!_pp.Windowed) {
            SDL_DisplayMode mode{};
            mode.w = int(_pp.BackBufferWidth);
            mode.h = int(_pp.BackBufferHeight);
            mode.refresh_rate = int(_pp.FullScreen_RefreshRateInHz);
            mode.format = SDL_PIXELFORMAT_RGB888;
            SDL_DisplayMode closest{};
            // SDL gives a negative index on failure, and the first display is used then. If no
            // close mode is found, the window keeps the mode it had and still goes full screen.
            const int display = std::max(0, SDL_GetWindowDisplayIndex(w));
            if (SDL_GetClosestDisplayMode(display, &mode, &closest))
                SDL_SetWindowDisplayMode(w, &closest);
            SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN);
        } else {
            SDL_SetWindowFullscreen(w, 0);
        }
    }

    // The back buffer's pixels go back to its own memory.
    void ReleasePresentation()
    {
        if (!_sharedWindow)
            return;
        if (_backBuffer && _backBuffer->_shared) {
            std::memcpy(_backBuffer->_bits.data(), _backBuffer->_shared, _backBuffer->_bits.size());
            _backBuffer->_shared = nullptr;
        }
        EndWindowSurfaceLoan(_sharedWindow, this);
        _sharedWindow = nullptr;
    }

    // Whether the back buffer can be shown from the window's surface as it
    // is: the same size and rows, red, green and blue in the same bytes, the
    // fourth byte not shown, and a ramp that changes no level.
    bool CanShareWith(const SDL_Surface* surface) const
    {
        const SDL_PixelFormat* f = surface->format;
        const UINT bpp = D3D8FormatBytes(_backBuffer->_format);
        return (_backBuffer->_format == D3DFMT_X8R8G8B8 || _backBuffer->_format == D3DFMT_A8R8G8B8) &&
               f->BytesPerPixel == 4 && f->Rmask == 0x00FF0000u && f->Gmask == 0x0000FF00u &&
               f->Bmask == 0x000000FFu && f->Amask == 0 && UINT(surface->w) == _backBuffer->_width &&
               UINT(surface->h) == _backBuffer->_height && surface->pitch == _backBuffer->_pitch &&
               size_t(surface->pitch) * size_t(surface->h) == _backBuffer->_bits.size() && bpp == 4 &&
               !SDL_MUSTLOCK(surface) && surface->pixels && _gammaIdentity;
    }

    // Copies the back buffer (through the gamma ramp) into the window's own
    // surface, scaled to it when the sizes differ. A software blit: any
    // thread may present while it holds the device. Where the surface can
    // show the back buffer as it is (CanShareWith), the back buffer moves
    // into the surface, and later presents only show it; it moves back when
    // the window changed size (its surface is then made anew), the ramp or
    // the window changed, or the window goes.
    void ShowOnScreen(HWND window)
    {
        SDL_Window* w = GetSDLWindow(window);
        if (!w || !_backBuffer)
            return;
        // Sharing is tried for the device's own window only; another window given to Present gets
        // a copy. A locked back buffer can't move, because the application holds a pointer into
        // its present memory.
        const bool share = window == _window && FoldedPassesAllowed() && _gammaIdentity && !_backBuffer->_locked;
        if (_sharedWindow) {
            // SDL refuses a surface it will replace, before it frees it.
            if (_sharedWindow == w && share && SDL_UpdateWindowSurface(w) == 0)
                return;
            if (_backBuffer->_locked)
                return; // its pixels stay where the lock showed them
            ReleasePresentation();
        }
        SDL_Surface* surface = WindowSurfaceToPaint(w);
        if (!surface || surface->w <= 0 || surface->h <= 0)
            return;
        // The loan names the callback through which the window code can ask for the surface back.
        // Only when it is granted are the pixels copied over and _shared set, and drawing goes to
        // the window's surface from then on. Otherwise this frame is converted and scaled by
        // ShowPlane.
        if (share && CanShareWith(surface) && LendWindowSurface(w, surface, &GiveBackWindowSurface, this)) {
            std::memcpy(surface->pixels, _backBuffer->_bits.data(), _backBuffer->_bits.size());
            _backBuffer->_shared = static_cast<BYTE*>(surface->pixels);
            _sharedWindow = w;
        } else {
            ShowPlane(_backBuffer->Plane(), _gamma, surface);
        }
        SDL_UpdateWindowSurface(w);
    }

    // Called by the window code with the device as a plain pointer. It takes the device's mutex,
    // so it waits for a draw in progress on another thread and doesn't pull the memory away
    // beneath it.
    static void GiveBackWindowSurface(void* device)
    {
        auto* self = static_cast<Device*>(device);
        std::lock_guard<std::recursive_mutex> lock(self->_core->mutex);
        self->ReleasePresentation();
    }

    // A full-screen device whose window is minimised is lost.
    bool CheckMinimized()
    {
        // Windowed devices are not lost by being minimised. A device waiting for Reset also goes
        // back to Lost, so once the window is restored, TestCooperativeLevel says DEVICELOST once
        // more before DEVICENOTRESET.
        if (_pp.Windowed || !_window || !IsIconic(_window))
            return false;
        if (_lost == LostState::Ok || _lost == LostState::NotReset)
            _lost = LostState::Lost;
        return true;
    }

    // How many vertices or indices a draw consumes. Two triangles take 6 in a list but 4 in a
    // strip or fan, and three joined lines take 4. No primitives need none, not the one or two
    // extra; an unknown type also gives 0, which DrawFrom turns into an error.
    static UINT IndexCount(D3DPRIMITIVETYPE type, UINT prims)
    {
        switch (type) {
        case D3DPT_POINTLIST: return prims;
        case D3DPT_LINELIST: return prims * 2;
        case D3DPT_LINESTRIP: return prims ? prims + 1 : 0;
        case D3DPT_TRIANGLELIST: return prims * 3;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: return prims ? prims + 2 : 0;
        default: return 0;
        }
    }

    StageState MakeStage(DWORD s)
    {
        StageState st{};
        st.colorOp = _tss[s][D3DTSS_COLOROP];
        st.colorArg1 = _tss[s][D3DTSS_COLORARG1];
        st.colorArg2 = _tss[s][D3DTSS_COLORARG2];
        st.alphaOp = _tss[s][D3DTSS_ALPHAOP];
        st.alphaArg1 = _tss[s][D3DTSS_ALPHAARG1];
        st.alphaArg2 = _tss[s][D3DTSS_ALPHAARG2];
        st.addressU = _tss[s][D3DTSS_ADDRESSU];
        st.addressV = _tss[s][D3DTSS_ADDRESSV];
        st.magFilter = _tss[s][D3DTSS_MAGFILTER];
        st.minFilter = _tss[s][D3DTSS_MINFILTER];
        // Only the low 16 bits name the coordinate set; the high half of this state holds flags
        // and is dropped.
        st.texCoordIndex = _tss[s][D3DTSS_TEXCOORDINDEX] & 0xFFFF;
        // Sampling uses level 0 alone, so smaller levels are stored but not drawn from. A stage
        // without a texture keeps the zeroed image of the new StageState.
        if (_tex[s] && !_tex[s]->_levels.empty())
            st.image = _tex[s]->_levels[0]->Sampler();
        return st;
    }

    // Gathers the state that the rasteriser needs into one value, so the drawing functions don't
    // look at the device. Requires a bound target. Without a depth surface the depth plane stays
    // zeroed. Building the stages may convert textures to ARGB, so it happens once per draw and
    // not per primitive.
    DrawContext MakeContext()
    {
        DrawContext c{};
        c.target = _rt->Plane();
        if (_ds)
            c.depth = _ds->Plane();
        c.clipLeft = int(_viewport.X);
        c.clipTop = int(_viewport.Y);
        // The sum is made in 64 bits and cut to the target, so the clip rectangle can't reach past
        // the pixels whatever the viewport holds.
        c.clipRight = int(std::min<uint64_t>(uint64_t(_viewport.X) + _viewport.Width, _rt->_width));
        c.clipBottom = int(std::min<uint64_t>(uint64_t(_viewport.Y) + _viewport.Height, _rt->_height));
        c.zEnable = _rs[D3DRS_ZENABLE] != D3DZB_FALSE;
        c.zWrite = _rs[D3DRS_ZWRITEENABLE] != 0;
        c.alphaTest = _rs[D3DRS_ALPHATESTENABLE] != 0;
        c.blend = _rs[D3DRS_ALPHABLENDENABLE] != 0;
        c.gouraud = _rs[D3DRS_SHADEMODE] != D3DSHADE_FLAT;
        c.lastPixel = _rs[D3DRS_LASTPIXEL] != 0;
        c.zFunc = _rs[D3DRS_ZFUNC];
        c.alphaFunc = _rs[D3DRS_ALPHAFUNC];
        c.alphaRef = _rs[D3DRS_ALPHAREF];
        c.srcBlend = _rs[D3DRS_SRCBLEND];
        c.destBlend = _rs[D3DRS_DESTBLEND];
        c.blendOp = _rs[D3DRS_BLENDOP];
        c.writeMask = _rs[D3DRS_COLORWRITEENABLE];
        c.textureFactor = _rs[D3DRS_TEXTUREFACTOR];
        c.cullMode = _rs[D3DRS_CULLMODE];
        c.stats = &_stats;
        c.stageCount = 0;
        // Stages end at the first disabled one, as in Direct3D: with stage 0 disabled, stage 1 is
        // not looked at even if it is set up.
        for (DWORD s = 0; s < 2; ++s) {
            if (_tss[s][D3DTSS_COLOROP] == D3DTOP_DISABLE)
                break;
            c.stages[s] = MakeStage(s);
            c.stageCount = int(s + 1);
        }
        return c;
    }

    // Transforms the positions of vertices [first, first + count) of a
    // stream; their colours and texture coordinates are read when a primitive
    // that uses them is drawn (ReadAttributes), so primitives rejected on
    // their positions cost no more.
    bool TransformVertices(const BYTE* data, size_t size, UINT stride, UINT first, UINT count, const FvfLayout& fvf)
    {
        // The last vertex need not be padded to the full stride. With a stride of 32, a format of
        // 28 bytes and 4 vertices, 4 * 32 = 128 is compared with the size plus 4, so 124 bytes are
        // enough. A stride smaller than the format is refused.
        if (stride < fvf.stride || uint64_t(first + uint64_t(count)) * stride > size + (stride - fvf.stride))
            return false;
        _verts.resize(count);
        // These arrays run parallel to _verts and are reused from draw to draw. Clearing _ready is
        // essential, or ReadAttributes would leave the colours of an earlier draw in place. The
        // data pointer saved next is used only until the draw ends.
        _valid.assign(count, 1);
        _ready.assign(count, 0);
        _vertexData = data + size_t(first) * stride;
        _vertexStride = stride;
        _vertexFvf = fvf;
        // World, view and projection in one, made again only after a change.
        if (_combinedStale && !fvf.rhw) {
            _combined = Multiply(Multiply(_world, _view), _proj);
            _combinedStale = false;
        }
        const D3DMATRIX& m = _combined;
        const float vx = float(_viewport.X), vy = float(_viewport.Y), hw = float(_viewport.Width) * 0.5f,
                    hh = float(_viewport.Height) * 0.5f, zr = _viewport.MaxZ - _viewport.MinZ;
        // A matrix whose w column is (0, 0, 0, 1) gives w = 1 for every
        // vertex, and dividing by 1 changes nothing.
        const bool affine = m.m[0][3] == 0.0f && m.m[1][3] == 0.0f && m.m[2][3] == 0.0f && m.m[3][3] == 1.0f;
        for (UINT i = 0; i < count; ++i) {
            const BYTE* v = _vertexData + size_t(i) * stride;
            float pos[4];
            std::memcpy(pos, v, fvf.rhw ? 16 : 12);
            ScreenVertex& out = _verts[i];
            // These positions are in pixels already: neither the viewport nor the matrices touch
            // them. The fourth value is read but not used.
            if (fvf.rhw) {
                out.x = pos[0];
                out.y = pos[1];
                out.z = pos[2];
            } else if (affine) {
                float cl[3];
                for (int j = 0; j < 3; ++j)
                    cl[j] = pos[0] * m.m[0][j] + pos[1] * m.m[1][j] + pos[2] * m.m[2][j] + m.m[3][j];
                // What the division would give an infinite or NaN position.
                if (!std::isfinite(pos[0]) || !std::isfinite(pos[1]) || !std::isfinite(pos[2]))
                    _valid[i] = 0;
                // Clip space runs from -1 to 1 with y upwards, the screen from the top down, hence
                // the reversed sign for y. In a 640 by 480 viewport at the origin, clip x = 0
                // gives 320 and clip y = 1 gives 0, the top row.
                out.x = vx + (cl[0] + 1.0f) * hw;
                out.y = vy + (1.0f - cl[1]) * hh;
                out.z = _viewport.MinZ + cl[2] * zr;
            } else {
                float cl[4];
                for (int j = 0; j < 4; ++j)
                    cl[j] = pos[0] * m.m[0][j] + pos[1] * m.m[1][j] + pos[2] * m.m[2][j] + m.m[3][j];
                // Written as a negation so that a NaN fails as well. A vertex at or behind the eye
                // is marked invalid, and primitives that use it are left out whole, not clipped.
                // Setting w to 1 merely keeps the divisions below defined.
                if (!(cl[3] > 1e-6f)) {
                    _valid[i] = 0;
                    cl[3] = 1.0f;
                }
                out.x = vx + (cl[0] / cl[3] + 1.0f) * hw;
                out.y = vy + (1.0f - cl[1] / cl[3]) * hh;
                out.z = _viewport.MinZ + cl[2] / cl[3] * zr;
            }
        }
        return true;
    }

    // Colour and texture coordinates of a transformed vertex.
    void ReadAttributes(UINT i)
    {
        if (_ready[i])
            return;
        _ready[i] = 1;
        const BYTE* v = _vertexData + size_t(i) * _vertexStride;
        ScreenVertex& out = _verts[i];
        // Vertices without a colour are opaque white, which leaves a texture unchanged when
        // multiplied. The channels become floats from 0 to 255, not 0 to 1.
        DWORD color = 0xFFFFFFFFu;
        if (_vertexFvf.diffuse >= 0)
            std::memcpy(&color, v + _vertexFvf.diffuse, 4);
        out.a = float(color >> 24);
        out.r = float((color >> 16) & 255);
        out.g = float((color >> 8) & 255);
        out.b = float(color & 255);
        for (int t = 0; t < 2; ++t) {
            float uv[2] = {0.0f, 0.0f};
            if (_vertexFvf.tex[t] >= 0)
                std::memcpy(uv, v + _vertexFvf.tex[t], 8);
            out.u[t] = uv[0];
            out.v[t] = uv[1];
        }
    }

    // True when the vertices certainly cover no pixel of the viewport (a
    // pixel's margin around it is kept, for the snapping of positions); false
    // for NaN positions, which the rasteriser refuses itself.
    bool OutsideViewport(const DrawContext& c, std::initializer_list<UINT> vertices) const
    {
        bool left = true, right = true, above = true, below = true;
        for (UINT i : vertices) {
            const ScreenVertex& v = _verts[i];
            left = left && v.x < float(c.clipLeft) - 1.0f;
            right = right && v.x > float(c.clipRight) + 1.0f;
            above = above && v.y < float(c.clipTop) - 1.0f;
            below = below && v.y > float(c.clipBottom) + 1.0f;
        }
        return left || right || above || below;
    }

    // The common path of all draw calls. It checks the state, maps the indices, transforms the
    // vertices, offers the draw to the folded path and lastly hands the primitives to the
    // rasteriser one by one. Without indices, the vertices are read in order from startVertex.
    HRESULT DrawFrom(D3DPRIMITIVETYPE type, const BYTE* data, size_t size, UINT stride, UINT startVertex, UINT prims,
                     const BYTE* indices, unsigned indexSize, UINT firstVertex, UINT numVertices)
    {
        if (!_inScene || !_rt)
            return D3DERR_INVALIDCALL;
        FvfLayout fvf;
        if (!DecodeFvf(_fvf, fvf))
            return D3DERR_INVALIDCALL;
        // A draw of no primitives succeeds, while an unknown type also yields 0 but fails. A lost
        // device accepts a well-formed draw and ignores it, as Clear does.
        const UINT count = IndexCount(type, prims);
        if (count == 0)
            return prims == 0 ? D3D_OK : D3DERR_INVALIDCALL;
        if (_lost != LostState::Ok)
            return D3D_OK;
        // Indices are relative to firstVertex; every one must fall within
        // the vertex range the caller declared.
        std::vector<UINT>& idx = _idx;
        idx.resize(count);
        if (indices) {
            for (UINT i = 0; i < count; ++i) {
                UINT v;
                if (indexSize == 2) {
                    uint16_t s;
                    std::memcpy(&s, indices + size_t(i) * 2, 2);
                    v = s;
                } else {
                    std::memcpy(&v, indices + size_t(i) * 4, 4);
                }
                // With a base of 100, minIndex 4 and 8 vertices, the range is 104 .. 111. Index 6
                // gives 106 and is stored as 2, its place in _verts. Index 3 gives 103 and fails
                // the whole draw. The test guards the array accesses below, which check nothing
                // themselves.
                const uint64_t rel = uint64_t(v) + _baseVertex;
                if (rel < firstVertex || rel >= uint64_t(firstVertex) + numVertices)
                    return D3DERR_INVALIDCALL;
                idx[i] = UINT(rel - firstVertex);
            }
            if (!TransformVertices(data, size, stride, firstVertex, numVertices, fvf))
                return D3DERR_INVALIDCALL;
        } else {
            for (UINT i = 0; i < count; ++i)
                idx[i] = i;
            if (!TransformVertices(data, size, stride, startVertex, count, fvf))
                return D3DERR_INVALIDCALL;
        }
        const DrawContext ctx = MakeContext();
        // Only a strip of two triangles can be a whole-target pass. This must come before the held
        // tint is dealt with, because folding is the one case in which the tint can still wait or
        // be merged.
        if (type == D3DPT_TRIANGLESTRIP && prims == 2 && FoldedPassesAllowed() && FoldWholeTargetDraw(ctx, idx))
            return D3D_OK;
        if (!TintUnderDraw(ctx, idx))
            DrawHeldTint(*_core, nullptr);
        // What is drawn into a texture level must reach its sampler copy.
        _rt->Written();

        // True means the four vertices are dealt with, by being drawn or by lying outside the
        // viewport. False sends the caller back to single triangles, which also happens when a
        // vertex is invalid, since one of the two triangles may still be good.
        auto quad = [&](UINT a, UINT b, UINT c, UINT d) {
            if (!_valid[a] || !_valid[b] || !_valid[c] || !_valid[d])
                return false;
            if (OutsideViewport(ctx, {a, b, c, d})) {
                ++_stats.rejected;
                return true;
            }
            for (UINT i : {a, b, c, d})
                ReadAttributes(i);
            return DrawRectangle(ctx, _verts[a], _verts[b], _verts[c], _verts[d]) ||
                   DrawQuad(ctx, _verts[a], _verts[b], _verts[c], _verts[d]);
        };
        // Flat shading gives a triangle the colour of its first vertex in
        // drawing order (the provoking vertex).
        auto tri = [&](UINT a, UINT b, UINT c, UINT provoking) {
            if (!_valid[a] || !_valid[b] || !_valid[c])
                return;
            if (OutsideViewport(ctx, {a, b, c})) {
                ++_stats.rejected;
                return;
            }
            for (UINT i : {a, b, c, provoking})
                ReadAttributes(i);
            if (ctx.gouraud) {
                DrawTriangle(ctx, _verts[a], _verts[b], _verts[c]);
                return;
            }
            // The vertices are copied before the colour is replaced, because others may share
            // them: in a strip the neighbouring triangle needs the original colours.
            ScreenVertex v[3] = {_verts[a], _verts[b], _verts[c]};
            const ScreenVertex& p = _verts[provoking];
            for (ScreenVertex& x : v) {
                x.r = p.r;
                x.g = p.g;
                x.b = p.b;
                x.a = p.a;
            }
            DrawTriangle(ctx, v[0], v[1], v[2]);
        };
        switch (type) {
        case D3DPT_TRIANGLELIST:
            for (UINT p = 0; p < prims; ++p) {
                const UINT* t = &idx[3 * p];
                // Sprite quads - (a, b, c) and then c, b, d in any rotation -
                // go through as rectangles or quads.
                if (p + 1 < prims) {
                    UINT d = 0;
                    bool paired = false;
                    // Tries the three rotations of the second triangle for the shared edge, taken
                    // in the opposite direction. For indices 0, 1, 2 and 2, 1, 3 the first
                    // rotation fits and d is 3; for 1, 3, 2 the third fits, again with d = 3.
                    for (int r = 0; r < 3 && !paired; ++r)
                        if (t[3 + r] == t[2] && t[3 + (r + 1) % 3] == t[1]) {
                            d = t[3 + (r + 2) % 3];
                            paired = true;
                        }
                    if (paired && quad(t[0], t[1], t[2], d)) {
                        // The second triangle of the pair is used up here, and the loop's own step
                        // then passes the first.
                        ++p;
                        continue;
                    }
                }
                tri(t[0], t[1], t[2], t[0]);
            }
            break;
        case D3DPT_TRIANGLESTRIP:
            if (prims == 2 && quad(idx[0], idx[1], idx[2], idx[3]))
                break;
            for (UINT p = 0; p < prims; ++p) {
                // Each second triangle of a strip turns the other way, so its first two vertices
                // are swapped to keep one winding for culling. The provoking vertex remains idx[p]
                // in both cases.
                if (p & 1)
                    tri(idx[p + 1], idx[p], idx[p + 2], idx[p]);
                else
                    tri(idx[p], idx[p + 1], idx[p + 2], idx[p]);
            }
            break;
        case D3DPT_TRIANGLEFAN:
            for (UINT p = 0; p < prims; ++p)
                tri(idx[0], idx[p + 1], idx[p + 2], idx[p + 1]);
            break;
        case D3DPT_LINELIST:
        case D3DPT_LINESTRIP:
            for (UINT p = 0; p < prims; ++p) {
                const UINT a = type == D3DPT_LINELIST ? idx[2 * p] : idx[p];
                const UINT b = type == D3DPT_LINELIST ? idx[2 * p + 1] : idx[p + 1];
                if (_valid[a] && _valid[b]) {
                    ReadAttributes(a);
                    ReadAttributes(b);
                    DrawLine(ctx, _verts[a], _verts[b], ctx.lastPixel);
                }
            }
            break;
        case D3DPT_POINTLIST:
            for (UINT p = 0; p < prims; ++p) {
                if (!_valid[idx[p]])
                    continue;
                ReadAttributes(idx[p]);
                ScreenVertex a = _verts[idx[p]];
                // A point is drawn as a line one pixel long without its last pixel. For x = 10.5
                // the position is rounded to 11 and the line goes from 11 to 12, so only pixel 11
                // is drawn.
                a.x = std::floor(a.x + 0.5f);
                a.y = std::floor(a.y + 0.5f);
                ScreenVertex b = a;
                b.x += 1.0f;
                DrawLine(ctx, a, b, false);
            }
            break;
        default:
            return D3DERR_INVALIDCALL;
        }
        return D3D_OK;
    }

    CorePtr _core;
    // Starts at 1 for the creator. It is atomic because AddRef and Release don't take the mutex.
    std::atomic<ULONG> _refs{1};
    // May be null, as with CreateSoftwareDevice; otherwise the device holds a reference until it
    // is destroyed.
    IDirect3D8* _d3d;
    D3DDEVICE_CREATION_PARAMETERS _creation{};
    D3DPRESENT_PARAMETERS _pp{};
    D3DCAPS8 _caps{};
    HWND _window = nullptr;
    // This and _autoDepth are the device's own references to the buffers it made. _rt and _ds are
    // the bindings in use, with references of their own, and may point to the same surfaces.
    Surface* _backBuffer = nullptr;
    Surface* _autoDepth = nullptr;
    Surface* _rt = nullptr;
    Surface* _ds = nullptr;
    DWORD _rs[D3D8_RENDER_STATE_COUNT] = {};
    DWORD _tss[D3D8_MAX_TEXTURE_STAGES][D3D8_TEXTURE_STAGE_STATE_COUNT] = {};
    Texture* _tex[D3D8_MAX_TEXTURE_STAGES] = {};
    VertexBuffer* _stream = nullptr;
    UINT _stride = 0;
    IndexBuffer* _indices = nullptr;
    UINT _baseVertex = 0;
    DWORD _fvf = 0;
    D3DVIEWPORT8 _viewport{};
    D3DMATRIX _world = Identity(), _view = Identity(), _proj = Identity();
    D3DMATRIX _combined = Identity();
    // May start as false because all four matrices are identities then, so the product is already
    // right.
    bool _combinedStale = false;
    D3DGAMMARAMP _gamma{};
    bool _inScene = false;
    BOOL _cursorShown = TRUE;
    LostState _lost = LostState::Ok;
    RasterStats _stats;
    // Vertices of the draw in progress. _valid tells which positions may be used and _ready which
    // colours and coordinates have been read; the three are resized together and share their
    // index.
    std::vector<ScreenVertex> _verts;
    std::vector<char> _valid, _ready;
    const BYTE* _vertexData = nullptr;
    UINT _vertexStride = 0;
    FvfLayout _vertexFvf;
    std::vector<UINT> _idx;
    // The tint held back (Core::heldTint): its draw.
    DrawContext _tintContext{};
    // The window whose surface holds the back buffer's pixels (ShowOnScreen).
    SDL_Window* _sharedWindow = nullptr;
    bool _gammaIdentity = true; // every level of the ramp its own (its high bytes)
    // Copies of the four strip corners, needed only while the tint is held and no part of it has
    // been drawn, since the row-by-row path uses just the colour.
    ScreenVertex _tintVerts[4]{};
    uint32_t _tintColour = 0;
    // The spans of each row the tint was drawn in already (sorted, apart);
    // empty while none was.
    std::vector<std::vector<std::pair<int, int>>> _tintedRows;
};

// Null for a null pointer and for a device of another implementation, so the functions at the end
// of the file can leave such devices alone.
Device* AsSoftware(IDirect3DDevice8* device) { return dynamic_cast<Device*>(device); }

} // namespace

D3DCAPS8 SoftwareCapsFor(D3DDEVTYPE type, UINT adapter) { return SoftwareCaps(type, adapter); }

HRESULT CreateDeviceObject(IDirect3D8* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                           D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** device)
{
    if (!device || !params)
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    auto* dev = new Device(d3d, adapter, type, focus, behavior);
    const HRESULT hr = dev->Init(params);
    if (FAILED(hr)) {
        dev->Release();
        return hr;
    }
    *device = dev;
    return D3D_OK;
}

} // namespace d3d8sw

HRESULT CreateSoftwareDevice(D3DPRESENT_PARAMETERS* params, DWORD behaviorFlags, IDirect3DDevice8** device)
{
    // Creates a device without an IDirect3D8 parent, so its GetDirect3D call fails. The device
    // window serves as the focus window as well, and null parameters are refused further down.
    return d3d8sw::CreateDeviceObject(nullptr, 0, D3DDEVTYPE_HAL, params ? params->hDeviceWindow : nullptr,
                                      behaviorFlags, params, device);
}

void SetD3D8CallObserver(IDirect3DDevice8* device, D3D8CallObserver* observer)
{
    if (auto* d = d3d8sw::AsSoftware(device))
        d->SetObserver(observer);
}

// Tells the device that the texture's contents may be lost after the next folded read that uses it
// as the previous frame. It is a permission, not an order: FoldWholeTargetDraw refills the texture
// only when it knows the last clear colour. Textures of another device are ignored.
void D3D8DiscardAfterRead(IDirect3DDevice8* device, IDirect3DTexture8* texture)
{
    auto* d = d3d8sw::AsSoftware(device);
    auto* t = static_cast<d3d8sw::Texture*>(texture);
    if (!d || !t || t->_levels.empty())
        return;
    std::lock_guard<std::recursive_mutex> lock(t->_core->mutex);
    if (t->_core->device == device)
        t->_levels[0]->_discardAfterRead = true;
}

void LoseD3D8Device(IDirect3DDevice8* device)
{
    if (auto* d = d3d8sw::AsSoftware(device))
        d->Lose();
}

// Returns the counts since the last call and sets them to zero, so two callers sharing a device
// would each see only part of the work. Other devices give zeros.
D3D8RasterCounts TakeD3D8RasterCounts(IDirect3DDevice8* device)
{
    auto* d = d3d8sw::AsSoftware(device);
    return d ? d->TakeCounts() : D3D8RasterCounts{};
}

// The number of resources that stand in the way of a Reset. The device's own buffers aren't in it,
// so 0 doesn't show whether the application still holds the back buffer.
unsigned D3D8DefaultPoolResourceCount(IDirect3DDevice8* device)
{
    auto* d = d3d8sw::AsSoftware(device);
    return d ? d->DefaultPoolCount() : 0;
}
