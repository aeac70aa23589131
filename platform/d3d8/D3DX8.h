// The helper-library calls of Direct3D 8 that the program itself makes:
// saving a surface to an image file.
#pragma once

#include "platform/d3d8/D3D8.h"

enum D3DXIMAGE_FILEFORMAT {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
    D3DXIFF_PPM = 5,
    D3DXIFF_DIB = 6,
};

struct PALETTEENTRY {
    BYTE peRed, peGreen, peBlue, peFlags;
};

// Writes the surface (or the rectangle of it) as an image file. BMP only;
// other formats, a palette or a surface that cannot be locked give
// D3DERR_INVALIDCALL, a file that cannot be written E_FAIL.
HRESULT D3DXSaveSurfaceToFileA(LPCSTR fileName, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface8* surface,
                               const PALETTEENTRY* palette, const RECT* rect);
