// Texture loading, creation, copying and cutting.
//
// Images come from the data files (through the archive file interface, LHFS)
// and are decoded by the platform's image module into managed textures with
// one level. The texture is a power of two in each direction when the device
// needs that (the image lies in its top-left corner and the caller gets the
// image's own size beside it); with "AllowNonPow2Textures" on and a device
// that accepts any size it has the image's exact size. An image larger than
// the device's largest texture is refused.
//
// None of these functions throw; failures are logged and give null, false or
// the HRESULT.
#pragma once

#include <cstdint>

#include "platform/d3d8/D3D8.h"

struct Rect;

// Bits per pixel and alpha bits of a texture format; -1 (with a log line) for
// a format these tables do not know.
int GetFormatBPP(D3DFORMAT format);
int GetNumAlphaBits(D3DFORMAT format);
// Format of level 0; D3DFMT_UNKNOWN for null or when it cannot be read.
D3DFORMAT GetTextureFormat(IDirect3DTexture8* texture);
D3DFORMAT GetSurfaceFormat(IDirect3DSurface8* surface);

// A texture of one level and usage 0: powers of two unless the display
// settings and the device allow other sizes; square when the device wants it.
IDirect3DTexture8* CreateD3DTexture(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool);
// A managed 100 x 100 A1R5G5B5 texture, filled from 100 rows of 100 texels
// when given.
IDirect3DTexture8* CreateD3DTexture8A1R5G5B5(const uint16_t* texels);
// 100 x 100 texels of opaque red (0xFC01); free with delete[].
bool CreateSingleColorRect(uint16_t** texels);
// The missing-sprite symbol: a 100 x 100 opaque red square.
IDirect3DTexture8* CreateMissingSpriteTexture();

// Copies the overlap of two textures of the same format, level 0 to level 0.
HRESULT CopyTexture(IDirect3DTexture8* source, IDirect3DTexture8* destination);
// CreateD3DTexture, filled from the source when one is given.
IDirect3DTexture8* CreateTexture(uint32_t width, uint32_t height, D3DFORMAT format, IDirect3DTexture8* source,
                                 D3DPOOL pool);
// Copies a rectangle of the source (clipped to it) into the top-left corner
// of the destination (made when null); the rectangle becomes {0, 0, w, h}.
IDirect3DTexture8* CutTexture(IDirect3DTexture8* source, IDirect3DTexture8* destination, Rect* rect);

// Decodes an image file held in memory into a managed texture. Width and
// height receive the image's own size. On failure: the missing-sprite
// texture (size 100 x 100) when asked for, else null; the log names the file
// (npName, when given) with what is wrong, once per file.
IDirect3DTexture8* LoadImageFromFileInMemoryIntoTexture(const void* data, uint32_t size, int* width, int* height,
                                                        bool missingSprite, const char* npName = nullptr);
// Reads the file through the archive file interface and decodes it. A file
// the interface cannot find is read from disk when diskFallback is set (one
// that cannot be read there either is logged, once per file).
IDirect3DTexture8* LoadImageFromFileIntoTexture(const char* fileName, int* width, int* height, bool diskFallback,
                                                bool missingSprite);
// Replaces a texture larger than its image by an exact-size copy, when the
// settings and the device allow it. True when it was replaced.
bool ConvertTextureToNonPow2IfNeeded(IDirect3DTexture8** texture, int imageWidth, int imageHeight);

// The device's largest texture (the framework's capabilities; 256 where the
// device reports 0).
uint32_t MaxTextureWidth();
uint32_t MaxTextureHeight();
