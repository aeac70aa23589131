// Texture-backed bitmaps: SimpleTexD3D8 draws a rectangle of a texture (its
// TexPieceD3D8), loaded at once or on first use; SimpleTexD3D8VP draws only
// through a clip rectangle, SimpleTexD3D8Multitexturing with a second texture
// stage, and SimpleTexD3D8Standalone counts its references outside the
// registry. Also the view-to-screen conversions used for clip rectangles.
//
// Operations that need the texture load it first (EnsureLoaded): Draw,
// GetTexPiece, GetBitsPerPixel, GetFormat, SaveToFile, HitTest, GetPixel,
// SetColorKey and CropTransparent. Width and height follow the piece's
// rectangle (-1 while it is empty).
#pragma once

#include "render/textures/Bitmap.h"
#include "render/device/SpriteDraw.h"
#include "render/textures/TextureRect.h"

class SimpleTexD3D8 : public Bitmap {
public:
    // Takes over the caller's reference to the texture (null: unloaded,
    // width and height -1).
    SimpleTexD3D8(const char* npName, IDirect3DTexture8* texture, int width, int height);
    ~SimpleTexD3D8() override;

    void SetFromTexture(const char* npName, IDirect3DTexture8* texture, int width, int height) override;
    bool LoadFromMemory(const void* data, unsigned size, bool asMainTexture) override;
    void Draw(const SpriteQuad* quad, const CornerColors* colors, bool alternateDiagonal) override;
    void SpareHook() override;
    void Clear() override;
    TexPieceD3D8* GetTexPiece() override;
    int GetBitsPerPixel() override;
    D3DFORMAT GetFormat() override;
    void SaveToFile(const char* fileName) override;
    bool HitTest(int x, int y, bool boundsOnly) override;
    bool GetPixel(int x, int y, DWORD* argb) override;
    void SetColorKey(DWORD key, bool keepOtherPixels, bool ignoreAlpha) override;
    bool CropTransparent(Rect* margins, bool save) override;
    bool IsLoaded() override;
    void Unload() override;
    void EnsureLoaded() override;

    // Width and height from the piece's rectangle (-1 for an empty one).
    void DeriveSize();

    TexPieceD3D8 piece;
};

class SimpleTexD3D8VP : public SimpleTexD3D8 {
public:
    // The clip rectangle starts as the current viewport.
    SimpleTexD3D8VP(const char* npName, IDirect3DTexture8* texture, int width, int height);
    ~SimpleTexD3D8VP() override;

    void Draw(const SpriteQuad* quad, const CornerColors* colors, bool alternateDiagonal) override;
    void SetClipRect(const Rect& rect) override;
    bool HitTest(int x, int y, bool boundsOnly) override;

    Rect clipRect; // in the bitmap's own pixels
};

class SimpleTexD3D8Multitexturing : public SimpleTexD3D8 {
public:
    // The second quad (where the stage-1 texture lies) stays with the caller.
    SimpleTexD3D8Multitexturing(const char* npName, IDirect3DTexture8* texture, int width, int height,
                                const SpriteQuad* secondQuad);
    ~SimpleTexD3D8Multitexturing() override;

    void Draw(const SpriteQuad* quad, const CornerColors* colors, bool alternateDiagonal) override;

    const SpriteQuad* secondQuad;
};

class SimpleTexD3D8Standalone : public SimpleTexD3D8 {
public:
    using SimpleTexD3D8::SimpleTexD3D8;
    ~SimpleTexD3D8Standalone() override;

    // Lowers its own count; at 0 the bitmap deletes itself. The registry is
    // never searched.
    void Release() override;
};

// x = round((x - originX) * scaleX), y likewise, halves away from zero;
// returns the new y.
int ViewToScreen(int* x, int* y, int originX, int originY, float scaleX, float scaleY);
// The same with the current view origin (the view rectangle's left and top)
// and view scale.
int PointViewToScreen(int* x, int* y);
void RectViewToScreen(Rect* rect);
