/*
 * Holds a combined frame as 16-bit pixels in memory until the device's thread turns them into a
 * texture. The worker writes through Pixels; Upload, called directly or through EnsureLoaded,
 * copies the rows into a managed texture and drops the memory copy. A failed upload keeps the
 * pixels, so a later use tries again.
 */
#include "chargfx/builder/CombinedFramePicture.h"

#include <cstring>

#include "foundation/Report.h"
#include "render/device/D3DFramework.h"

// Each accepted format takes two bytes per pixel, which the uint16_t buffer and the row sizes rely
// on.
bool CombinedFramePicture::IsAcceptedFormat(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        return true;
    default:
        return false;
    }
}

CombinedFramePicture::CombinedFramePicture(int w, int h, D3DFORMAT pixelFormat, DWORD thread)
    : SimpleTexD3D8Standalone(nullptr, nullptr, w, h),
      pixels(size_t(w) * size_t(h), 0),
      format(pixelFormat),
      deviceThread(thread)
{
    width = w;
    height = h;
}

CombinedFramePicture::~CombinedFramePicture() = default;

bool CombinedFramePicture::Upload()
{
    if (piece.texture)
        return true;
    if (pixels.empty() || GetCurrentThreadId() != deviceThread)
        return false;
    IDirect3DTexture8* texture = nullptr;
    if (!g_pD3DDevice ||
        FAILED(g_pD3DDevice->CreateTexture(UINT(width), UINT(height), 1, 0, format, D3DPOOL_MANAGED, &texture)) ||
        !texture) {
        Report("Cannot create texture for z-combination");
        return false;
    }
    D3DLOCKED_RECT locked{};
    const HRESULT hr = texture->LockRect(0, &locked, nullptr, 0);
    if (FAILED(hr) || !locked.pBits) {
        Report("Can't lock dest texture in ZCombine2. The error was:");
        ReportCode(FAILED(hr) ? hr : E_FAIL);
        // The texture is not yet in the piece, so it is released here.
        texture->Release();
        return false;
    }
    const size_t rowBytes = size_t(width) * 2;
    // Rows are copied one by one because the texture's pitch may exceed the row: 5 pixels are 10
    // bytes, but the next row may start 16 bytes on.
    for (int y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + ptrdiff_t(y) * locked.Pitch, pixels.data() + size_t(y) * width,
                    rowBytes);
    texture->UnlockRect(0);
    piece.SetTexture(texture, width, height);
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<uint16_t>().swap(pixels);
    return true;
}

void CombinedFramePicture::EnsureLoaded()
{
    if (!piece.texture)
        Upload();
}

bool CombinedFramePicture::IsLoaded() { return piece.texture != nullptr; }

bool CombinedFramePicture::GetPixel(int x, int y, DWORD* argb)
{
    EnsureLoaded();
    return piece.texture && SimpleTexD3D8Standalone::GetPixel(x, y, argb);
}

int CombinedFramePicture::GetMemoryUsage() { return int(pixels.size() * 2) + SimpleTexD3D8Standalone::GetMemoryUsage(); }
