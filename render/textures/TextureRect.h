// TexPieceD3D8: the texel rectangle of a texture that a texture-backed bitmap
// draws, with its texture coordinates, and the texture loader hook.
#pragma once

#include <cstdint>

#include "platform/d3d8/D3D8.h"
#include "render/device/SpriteDraw.h"

// Set by the character graphics while they load a graphics type whose images
// arrive through a folder read: asked for a file before the file is loaded,
// it may complete that pending read and so give the bitmap its texture.
struct TextureLoaderHook {
    virtual ~TextureLoaderHook() = default;
    virtual void LoadTexture(const char* fileName) = 0;
};
extern TextureLoaderHook* g_pTextureLoaderHook;

class TexPieceD3D8 {
public:
    TexPieceD3D8() = default;
    // Takes over the caller's reference to the texture.
    TexPieceD3D8(IDirect3DTexture8* texture, int width, int height);
    ~TexPieceD3D8();
    TexPieceD3D8(const TexPieceD3D8&) = delete;
    TexPieceD3D8& operator=(const TexPieceD3D8&) = delete;

    // Takes over the caller's reference; the rectangle becomes {0, 0, w, h}
    // and the coordinates follow the texture's size. False for null.
    bool SetTexture(IDirect3DTexture8* texture, int width, int height);
    // Releases both textures; the piece becomes empty.
    void Clear();
    // Releases both textures; rectangle and coordinates stay.
    void ReleaseTextures();
    bool EnsureLoaded(const char* fileName);
    bool LoadFromFile(const char* fileName);
    bool LoadFromMemory(const void* data, uint32_t size);

    int GetBitsPerPixel() const;
    bool TestPixel(int x, int y) const;
    bool GetPixel(int x, int y, DWORD* argb) const;
    void SetColorKey(DWORD argb, bool keepOtherPixels, bool ignoreAlpha);
    void SaveImage(const char* fileName) const;
    bool CropTransparentColor(Rect* out);

    // Takes over a reference to the companion texture (released with the piece).
    void SetSecondTexture(IDirect3DTexture8* texture);

    Rect rect = Rect::Empty();
    float u1 = 0.0f, v1 = 0.0f, u2 = 0.0f, v2 = 0.0f;
    IDirect3DTexture8* texture = nullptr;
    IDirect3DTexture8* secondTexture = nullptr;

private:
    // Coordinates of the rectangle from the level-0 size; false when it
    // cannot be read.
    bool ComputeCoordinates(const char* failureMessage);
};
