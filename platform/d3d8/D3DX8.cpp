/*
 * Saves a surface, or the part of a rectangle inside it, by locking its pixels read-only and
 * handing them to SaveBmpFile in their own format.
 */
#include "platform/d3d8/D3DX8.h"

#include <algorithm>

#include "platform/graphics/Image.h"

HRESULT D3DXSaveSurfaceToFileA(LPCSTR fileName, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface8* surface,
                               const PALETTEENTRY* palette, const RECT* rect)
{
    if (!fileName || !surface || palette || format != D3DXIFF_BMP)
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc{};
    if (FAILED(surface->GetDesc(&desc)))
        return D3DERR_INVALIDCALL;
    RECT r{0, 0, LONG(desc.Width), LONG(desc.Height)};
    if (rect) {
        // Clipped to the surface: left -10, right 50 on a width of 32 become 0 and 32; a rectangle
        // wholly outside is refused below.
        r.left = std::max<LONG>(rect->left, 0);
        r.top = std::max<LONG>(rect->top, 0);
        r.right = std::min<LONG>(rect->right, LONG(desc.Width));
        r.bottom = std::min<LONG>(rect->bottom, LONG(desc.Height));
        if (r.right <= r.left || r.bottom <= r.top)
            return D3DERR_INVALIDCALL;
    }
    const unsigned bytes = D3D8FormatBytes(desc.Format);
    D3DLOCKED_RECT locked{};
    // Format first, so an unknown one returns with no lock held.
    if (bytes == 0 || FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return D3DERR_INVALIDCALL;
    bool ok = false;
    if (locked.pBits && locked.Pitch > 0) {
        // The lock covers the whole surface: top 3, left 2, pitch 256 and 4 bytes start at 776.
        const auto* first = static_cast<const uint8_t*>(locked.pBits) + size_t(r.top) * size_t(locked.Pitch) +
                            size_t(r.left) * bytes;
        ok = SaveBmpFile(fileName, uint32_t(r.right - r.left), uint32_t(r.bottom - r.top), desc.Format, first,
                         uint32_t(locked.Pitch));
    }
    surface->UnlockRect();
    return ok ? S_OK : E_FAIL;
}
