// Texel operations on level 0 of a texture: colour keys, opacity tests and
// pixel reads, crops of transparent borders, fills, colour searches, and
// writing a texture, a surface, the render target or a screenshot to a file.
//
// Most work only on the two formats with alpha the game's images use,
// A1R5G5B5 and A8R8G8B8, and refuse others with a logged message. A Rect is
// in texels, right and bottom exclusive; a null Rect means the whole texture,
// and every rectangle is clipped to the texture. Coordinates outside the
// texture read as failures. Rows must have a pitch that fits the format (even
// for A1R5G5B5, a multiple of 4 for A8R8G8B8) and holds a whole row; a lock
// that gives another pitch is refused with a message. Every function unlocks
// what it locked before returning.
#pragma once

#include <cstdint>

#include "platform/d3d8/D3D8.h"

struct Rect;

// Colour conversions.
uint16_t ArgbToA1R5G5B5(DWORD argb);
DWORD A1R5G5B5ToArgb(uint16_t texel); // also for X1R5G5B5 texels with bit 15 set

// Reading texels.
bool TestPixel(IDirect3DTexture8* texture, int x, int y);
DWORD GetPixel(IDirect3DTexture8* texture, int x, int y); // 0xFFFFFFFF on errors

// Colour keying: texels equal to the key become transparent; other
// transparent texels become opaque unless keepOtherPixels. True when any
// texel changed.
bool SetColorKey(DWORD key, const Rect* rect, IDirect3DTexture8* texture, bool keepOtherPixels, bool ignoreAlpha);

// Bounding boxes and crops.
bool GetCropRect(IDirect3DTexture8* texture, Rect* rect);
// A new texture holding the opaque box of the rectangle at its top-left
// corner; the rectangle becomes {box left, box top, box width, box height}.
IDirect3DTexture8* CropTransparentColor(IDirect3DTexture8* texture, Rect* rect);

// Fills.
HRESULT FillTexture(IDirect3DTexture8* texture, const Rect* rect, DWORD argb);
HRESULT FillTexture(IDirect3DTexture8* texture); // every texel transparent, colours kept
HRESULT FillTextureAC(IDirect3DTexture8* texture, const Rect* rect, uint8_t value);

// Colour searches.
DWORD FindFirstColor(const Rect* rect, IDirect3DTexture8* texture);
DWORD FindNextColor(const Rect* rect, IDirect3DTexture8* texture, uint32_t value);
// The box of the texels of that colour relative to the rectangle's corner
// (the caller deletes it); null when no texel has it.
Rect* FindColorRect(const Rect* rect, IDirect3DTexture8* texture, DWORD argb);

// Saving. SaveImage writes uncompressed true-colour TGA files; the
// screenshot is a BMP file.
void SaveImage(IDirect3DTexture8* texture, const Rect* rect, const char* fileName);
bool SaveImage(IDirect3DSurface8* surface, const char* fileName);
HRESULT SaveBackBufferToFile(const char* fileName);
bool SaveScreenshot(const char* fileName);
