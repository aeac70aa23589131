// Device objects: resources that must be re-created after a device reset.
//
// Every D3D8Wrapper::DeviceObject registers itself when constructed and is
// told, in registration order, when the device is about to be reset
// (OnLostDevice) and when it is back (OnResetDevice). D3D8Wrapper::Texture
// remembers how it was created and re-creates itself; RenderTargetTexture is
// a texture the program renders a frame into and then draws onto the back
// buffer. Failures throw Orvel::InternalError / Orvel::SystemError with
// short "sd3d8-" tags.
#pragma once

#include <cstdint>

#include "foundation/Ptr.h"
#include "platform/d3d8/D3D8.h"

namespace D3D8Wrapper {

class DeviceObject : public PtrReferenced {
public:
    DeviceObject();
    DeviceObject(const DeviceObject&) = delete;
    DeviceObject& operator=(const DeviceObject&) = delete;
    virtual ~DeviceObject();

    virtual void OnLostDevice() {}
    virtual void OnResetDevice() {}
};

// The registered objects, oldest first.
uint32_t GetDeviceObjectCount();
DeviceObject* GetDeviceObject(uint32_t index);

// Tell every registered object, in registration order. An exception thrown
// by OnResetDevice ends the loop and reaches the caller.
void NotifyDeviceObjectsLost();
void NotifyDeviceObjectsReset();

// Installs the two loops above as the framework's device-object hooks (done
// at start-up; again after the framework state was reset in tests).
void InstallDeviceObjectHooks();

class Texture : public DeviceObject {
public:
    // Creates the texture at once (see Create).
    Texture(uint32_t width, uint32_t height, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~Texture() override;

    // Creates the texture: the size rounded to powers of two when the device
    // needs them, limited to the device's largest texture, squared on
    // devices that want square textures.
    void Create(uint32_t width, uint32_t height, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    void Free();

    void OnLostDevice() override;
    void OnResetDevice() override;

    IDirect3DTexture8* GetTexture() const { return _texture; }
    bool IsCreated() const { return _created; }
    uint32_t GetRequestedWidth() const { return _requestedWidth; }
    uint32_t GetRequestedHeight() const { return _requestedHeight; }
    float GetUExtent() const { return _uExtent; }
    float GetVExtent() const { return _vExtent; }

protected:
    bool _created = false;
    uint32_t _requestedWidth = 0;
    uint32_t _requestedHeight = 0;
    float _uExtent = 0.0f;
    float _vExtent = 0.0f;
    DWORD _usage = 0;
    D3DFORMAT _format = D3DFMT_UNKNOWN;
    D3DPOOL _pool = D3DPOOL_MANAGED;
    IDirect3DTexture8* _texture = nullptr;
};

class RenderTargetTexture : public Texture {
public:
    RenderTargetTexture(uint32_t width, uint32_t height, D3DFORMAT format);
    // Ends rendering first (the back buffer becomes the target again).
    ~RenderTargetTexture() override;

    // Makes the texture the render target (without a depth buffer); the
    // screen size becomes the requested size.
    void BeginRender();
    // Puts the previous render target and depth buffer back.
    void EndRender();
    bool IsRendering() const { return _rendering; }

    void OnLostDevice() override;
    void OnResetDevice() override;

private:
    void DropSavedSurfaces();

    bool _rendering = false;
    IDirect3DSurface8* _savedRenderTarget = nullptr;
    IDirect3DSurface8* _savedDepthStencil = nullptr;
};

} // namespace D3D8Wrapper

// BeginRender, and the view rectangle set to the requested size.
void BeginRenderToTexture(Ptr<D3D8Wrapper::RenderTargetTexture>& target);
// Ends rendering into the target and stretches its used part over the whole
// back buffer (smooth: with the best filtering the device offers).
HRESULT DrawRenderTargetToBackBuffer(Ptr<D3D8Wrapper::RenderTargetTexture>& target, bool smooth);
// Ends rendering into the current target and draws the mix of the current
// and the previous frame: out = current x (1 - a) + previous x a, a being the
// ratio's alpha.
HRESULT DrawMotionBlurToBackBuffer(Ptr<D3D8Wrapper::RenderTargetTexture>& current,
                                   Ptr<D3D8Wrapper::RenderTargetTexture>& previous, DWORD ratio);
