// Objects of the software device. Internal to platform/d3d8.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/d3d8/D3D8.h"
#include "platform/d3d8/SoftRaster.h"


namespace d3d8sw {

// Memory of a surface's pixels. A screen-sized surface (a frame's targets,
// the back buffer, the depth buffer: from 2 MB of pixels on) is asked for
// in huge pages where the system grants them, for the whole huge pages its
// pixels fill: its rows, a page or more apart, then share a few address
// translations instead of taking one each. The tail of a large one takes
// small pages, and a texture from 128 KB up shares huge pages with others
// in the pixel arena (PixelArena.h), so that no surface holds more memory
// than its pixels; smaller ones come from the heap.
void* AllocatePixels(size_t bytes);
void FreePixels(void* p);

template <class T>
struct PixelAllocator {
    using value_type = T;
    PixelAllocator() = default;
    template <class U>
    PixelAllocator(const PixelAllocator<U>&)
    {
    }
    T* allocate(size_t n) { return static_cast<T*>(AllocatePixels(n * sizeof(T))); }
    void deallocate(T* p, size_t) { FreePixels(p); }
    template <class U>
    bool operator==(const PixelAllocator<U>&) const
    {
        return true;
    }
};

// State shared by a device and its resources; outlives the device while any
// resource is alive. Every device call and every lock holds the mutex, so a
// loading thread can draw while the main thread creates and fills textures.
class Surface;

struct Core {
    std::recursive_mutex mutex;
    int defaultPoolResources = 0;
    IDirect3DDevice8* device = nullptr;
    D3D8CallObserver* observer = nullptr;
    // The render target whose screen tint the device holds back (see
    // UseD3D8FoldedPasses), and what draws it: called before the surface's
    // pixels are read or written any other way.
    Surface* heldTint = nullptr;
    void (*drawHeldTint)(Core& core) = nullptr;
};
using CorePtr = std::shared_ptr<Core>;

// Draws the tint held back on the surface, if any.
void DrawHeldTint(Core& core, const Surface* surface);

inline HRESULT Observe(Core& core, const char* method, DWORD a, DWORD b)
{
    return core.observer ? core.observer->OnDeviceCall(method, a, b) : S_OK;
}

bool IsDepthFormat(D3DFORMAT f);
bool IsColorFormat(D3DFORMAT f);
bool IsRenderTargetFormat(D3DFORMAT f);
bool IsBackBufferFormat(D3DFORMAT f);

class Texture;

class Surface final : public IDirect3DSurface8, public AlphaCoverageSource {
public:
    Surface(CorePtr core, D3DFORMAT format, UINT width, UINT height, D3DPOOL pool, DWORD usage, bool lockable,
            Texture* container, bool countsInPool);
    ~Surface() override;

    HRESULT QueryInterface(const GUID&, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice8** device) override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    PixelPlane Plane();
    SamplerImage Sampler();
    const AlphaCoverage& Coverage() override;
    // The texels changed: the sampler copy and the coverage are made again
    // when next asked for.
    void Written()
    {
        _argbDirty = _coverageDirty = true;
        // New contents: neither the clear's colour nor the ones to drop.
        _holdsLastClear = _discardAfterRead = false;
    }
    ULONG OwnRefs() const { return _refs.load(); }
    void Fill(const RECT& r, DWORD argb);
    void FillDepth(const RECT& r, float z);

    CorePtr _core;
    D3DFORMAT _format;
    UINT _width, _height;
    int _pitch;
    D3DPOOL _pool;
    DWORD _usage;
    bool _lockable;
    bool _locked = false;
    bool _countsInPool;
    Texture* _container;
    std::vector<BYTE, PixelAllocator<BYTE>> _bits;
    // Where the pixels are: a window's surface while the back buffer is
    // shown from there (Device::ShowOnScreen), else _bits.
    BYTE* _shared = nullptr;
    BYTE* Data() { return _shared ? _shared : _bits.data(); }
    std::vector<uint32_t> _argb; // sampler copy for formats other than A8R8G8B8
    bool _argbDirty = true;
    AlphaCoverage _coverage;
    bool _coverageDirty = true;
    // The colour of the last clear of the whole surface (when known), and
    // whether every pixel still holds it; whether the contents may be
    // dropped once the next whole-target read has read them
    // (D3D8DiscardAfterRead).
    bool _lastClearKnown = false, _holdsLastClear = false, _discardAfterRead = false;
    DWORD _lastClear = 0;

private:
    std::atomic<ULONG> _refs{1};
};

class Texture final : public RefCounted<IDirect3DTexture8> {
public:
    Texture(CorePtr core, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~Texture() override;

    HRESULT GetDevice(IDirect3DDevice8** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    void PreLoad() override {}
    DWORD GetLevelCount() override { return DWORD(_levels.size()); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    HRESULT AddDirtyRect(const RECT*) override { return D3D_OK; }

    CorePtr _core;
    D3DPOOL _pool;
    DWORD _usage;
    D3DFORMAT _format;
    std::vector<std::unique_ptr<Surface>> _levels;
};

template <class Interface, class Desc>
class Buffer final : public RefCounted<Interface> {
public:
    Buffer(CorePtr core, UINT length, DWORD usage, DWORD fvfOrFormat, D3DPOOL pool, D3DRESOURCETYPE type)
        : _core(std::move(core)), _usage(usage), _fvfOrFormat(fvfOrFormat), _pool(pool), _type(type),
          _data(length, 0)
    {
        if (_pool == D3DPOOL_DEFAULT)
            ++_core->defaultPoolResources;
    }
    ~Buffer() override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (_pool == D3DPOOL_DEFAULT)
            --_core->defaultPoolResources;
    }
    HRESULT GetDevice(IDirect3DDevice8** device) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (!device || !_core->device)
            return D3DERR_INVALIDCALL;
        _core->device->AddRef();
        *device = _core->device;
        return D3D_OK;
    }
    D3DRESOURCETYPE GetType() override { return _type; }
    void PreLoad() override {}
    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (HRESULT hr = Observe(*_core, "Lock", offset, flags); FAILED(hr))
            return hr;
        if (!data || _locked)
            return D3DERR_INVALIDCALL;
        if (size == 0 && offset == 0)
            size = UINT(_data.size());
        if (uint64_t(offset) + size > _data.size())
            return D3DERR_INVALIDCALL;
        _locked = true;
        *data = _data.data() + offset;
        return D3D_OK;
    }
    HRESULT Unlock() override
    {
        std::lock_guard<std::recursive_mutex> lock(_core->mutex);
        if (HRESULT hr = Observe(*_core, "Unlock", 0, 0); FAILED(hr))
            return hr;
        if (!_locked)
            return D3DERR_INVALIDCALL;
        _locked = false;
        return D3D_OK;
    }
    HRESULT GetDesc(Desc* desc) override
    {
        if (!desc)
            return D3DERR_INVALIDCALL;
        FillDesc(*desc);
        return D3D_OK;
    }

    CorePtr _core;
    DWORD _usage;
    DWORD _fvfOrFormat;
    D3DPOOL _pool;
    D3DRESOURCETYPE _type;
    std::vector<BYTE> _data;
    bool _locked = false;

private:
    void FillDesc(D3DVERTEXBUFFER_DESC& d)
    {
        d = {D3DFMT_VERTEXDATA, _type, _usage, _pool, UINT(_data.size()), _fvfOrFormat};
    }
    void FillDesc(D3DINDEXBUFFER_DESC& d)
    {
        d = {D3DFORMAT(_fvfOrFormat), _type, _usage, _pool, UINT(_data.size())};
    }
};

using VertexBuffer = Buffer<IDirect3DVertexBuffer8, D3DVERTEXBUFFER_DESC>;
using IndexBuffer = Buffer<IDirect3DIndexBuffer8, D3DINDEXBUFFER_DESC>;

} // namespace d3d8sw
