// TexPieceD3D8: see TextureRect.h.
#include "render/textures/TextureRect.h"

#include "foundation/Report.h"
#include "render/textures/TexelOps.h"
#include "render/textures/TextureLoad.h"

// Ties a texture to the texel rectangle drawn from it and derives the u/v corners from the
// rectangle and the level-0 size. File and memory loads end in SetTexture, which takes over the
// new reference and resets the rectangle. Unloading releases the textures but leaves the
// rectangle, and EnsureLoaded relies on that to tell an unloaded piece from an empty one.
TextureLoaderHook* g_pTextureLoaderHook = nullptr;

namespace {

template <class T>
void ReleaseAndNull(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

} // namespace

TexPieceD3D8::TexPieceD3D8(IDirect3DTexture8* t, int width, int height) { SetTexture(t, width, height); }

TexPieceD3D8::~TexPieceD3D8() { Clear(); }

bool TexPieceD3D8::ComputeCoordinates(const char* failureMessage)
{
    D3DSURFACE_DESC desc{};
    const HRESULT hr = texture->GetLevelDesc(0, &desc);
    if (FAILED(hr) || desc.Width == 0 || desc.Height == 0) {
        Report(failureMessage);
        ReportCode(FAILED(hr) ? hr : E_FAIL);
        return false;
    }
    // The padding of a larger texture stays out: a 100 x 50 image in a 128 x 64 texture gives u2 =
    // 100 / 128 = 0.78125 and v2 = 50 / 64 = 0.78125.
    u1 = float(rect.left) / float(desc.Width);
    v1 = float(rect.top) / float(desc.Height);
    u2 = float(rect.right) / float(desc.Width);
    v2 = float(rect.bottom) / float(desc.Height);
    return true;
}

bool TexPieceD3D8::SetTexture(IDirect3DTexture8* t, int width, int height)
{
    if (!t)
        return false;
    // When the same pointer is set again, a release here would drop the reference that is about to
    // be stored.
    if (texture != t)
        ReleaseAndNull(texture);
    texture = t;
    rect = Rect{0, 0, width, height};
    // These whole-texture coordinates remain when the size cannot be read; the piece then holds
    // the texture although the result is false.
    u1 = v1 = 0.0f;
    u2 = v2 = 1.0f;
    return ComputeCoordinates("Can't get texture desc in TexPieceD3D8 constructor. The error was:");
}

void TexPieceD3D8::SetSecondTexture(IDirect3DTexture8* t)
{
    if (secondTexture != t)
        ReleaseAndNull(secondTexture);
    secondTexture = t;
}

void TexPieceD3D8::Clear()
{
    ReleaseTextures();
    rect.SetEmpty();
    u1 = v1 = u2 = v2 = 0.0f;
}

void TexPieceD3D8::ReleaseTextures()
{
    ReleaseAndNull(texture);
    ReleaseAndNull(secondTexture);
}

bool TexPieceD3D8::EnsureLoaded(const char* fileName)
{
    if (texture)
        return true;
    // The hook returns nothing, so the texture pointer is tested again to learn whether it
    // delivered.
    if (g_pTextureLoaderHook) {
        g_pTextureLoaderHook->LoadTexture(fileName);
        if (texture)
            return true;
    }
    if (rect.IsEmpty())
        return LoadFromFile(fileName);
    // An unloaded piece keeps its rectangle and coordinates.
    int w = 0, h = 0;
    // Stored directly, because SetTexture would reset the kept rectangle to the whole image.
    texture = LoadImageFromFileIntoTexture(fileName, &w, &h, false, true);
    return texture != nullptr;
}

bool TexPieceD3D8::LoadFromFile(const char* fileName)
{
    int w = 0, h = 0;
    IDirect3DTexture8* t = LoadImageFromFileIntoTexture(fileName, &w, &h, false, true);
    return SetTexture(t, w, h);
}

bool TexPieceD3D8::LoadFromMemory(const void* data, uint32_t size)
{
    int w = 0, h = 0;
    IDirect3DTexture8* t = LoadImageFromFileInMemoryIntoTexture(data, size, &w, &h, true);
    return SetTexture(t, w, h);
}

int TexPieceD3D8::GetBitsPerPixel() const { return GetFormatBPP(GetTextureFormat(texture)); }

bool TexPieceD3D8::TestPixel(int x, int y) const
{
    if (!rect.Contains(x, y))
        return false;
    return ::TestPixel(texture, x - rect.left, y - rect.top);
}

bool TexPieceD3D8::GetPixel(int x, int y, DWORD* argb) const
{
    if (!rect.Contains(x, y) || !argb)
        return false;
    *argb = ::GetPixel(texture, x - rect.left, y - rect.top);
    return true;
}

void TexPieceD3D8::SetColorKey(DWORD argb, bool keepOtherPixels, bool ignoreAlpha)
{
    ::SetColorKey(argb, &rect, texture, keepOtherPixels, ignoreAlpha);
}

void TexPieceD3D8::SaveImage(const char* fileName) const { ::SaveImage(texture, &rect, fileName); }

bool TexPieceD3D8::CropTransparentColor(Rect* out)
{
    Rect r = rect;
    IDirect3DTexture8* cropped = ::CropTransparentColor(texture, &r);
    // The caller gets r even when no cropped texture was made.
    if (out)
        *out = r;
    if (!cropped)
        return false;
    texture->Release();
    texture = cropped;
    // r holds the box's corner and its width and height.
    rect.right = rect.left + r.right;
    rect.bottom = rect.top + r.bottom;
    // The cropped texture can differ in size, so the old coordinates no longer fit.
    ComputeCoordinates("Can't get texture desc in TexPieceD3D8::CropTransparentColor. The error was:");
    return true;
}
