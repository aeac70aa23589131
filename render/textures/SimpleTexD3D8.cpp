// Texture-backed bitmaps; see SimpleTexD3D8.h.
#include "render/textures/SimpleTexD3D8.h"

#include <cmath>
#include <cstring>
#include <string>

#include "render/textures/TextureLoad.h"

// ---- SimpleTexD3D8 -------------------------------------------------------------------------

SimpleTexD3D8::SimpleTexD3D8(const char* npName, IDirect3DTexture8* texture, int w, int h) : Bitmap(npName)
{
    // With no texture the piece keeps its initial state, and DeriveSize decides from its rectangle
    // whether the size is known yet.
    if (texture)
        piece.SetTexture(texture, w, h);
    DeriveSize();
}

SimpleTexD3D8::~SimpleTexD3D8() { piece.Clear(); }

void SimpleTexD3D8::DeriveSize()
{
    const Rect& r = piece.rect;
    // Both axes must have a positive extent. If one of them is empty, width and height both become
    // -1, the mark that EnsureLoaded looks for.
    if (r.left < r.right && r.top < r.bottom) {
        width = r.right - r.left;
        height = r.bottom - r.top;
    } else {
        width = -1;
        height = -1;
    }
}

void SimpleTexD3D8::SetFromTexture(const char* npName, IDirect3DTexture8* texture, int w, int h)
{
    // A null name keeps the present one. The new copy is made before the old array is freed, so
    // passing the bitmap's own _npName works too.
    if (npName) {
        size_t length = strlen(npName);
        char* copy = new char[length + 1];
        memcpy(copy, npName, length + 1);
        delete[] _npName;
        _npName = copy;
    }
    piece.SetTexture(texture, w, h);
    DeriveSize();
}

bool SimpleTexD3D8::LoadFromMemory(const void* data, unsigned size, bool asMainTexture)
{
    int w = 0, h = 0;
    // The second picture of "x.tga" is delivered as "xzb.tga".
    std::string name = _npName ? _npName : "";
    // A name of four characters or fewer has no room for a stem before the extension and is passed
    // on unchanged.
    if (!asMainTexture && name.size() > 4)
        name.insert(name.size() - 4, "zb");
    IDirect3DTexture8* texture = LoadImageFromFileInMemoryIntoTexture(data, size, &w, &h, true, name.c_str());
    // On failure the piece and the size stay as they were.
    if (!texture)
        return false;
    if (asMainTexture) {
        piece.SetTexture(texture, w, h);
        DeriveSize();
    } else {
        // The second texture shares the main one's rectangle, so the size is not derived again and
        // the w and h of this load are dropped.
        piece.SetSecondTexture(texture);
    }
    return true;
}

void SimpleTexD3D8::Draw(const SpriteQuad* quad, const CornerColors* colors, bool alternateDiagonal)
{
    // Loading comes first because the texture and the coordinates passed below are read from the
    // piece at the call.
    EnsureLoaded();
    DrawSpriteQuadD3D8(piece.texture, quad, &piece, TexCoordRect{piece.u1, piece.v1, piece.u2, piece.v2}, colors,
                       alternateDiagonal);
}

void SimpleTexD3D8::SpareHook() {}

void SimpleTexD3D8::Clear() { piece.Clear(); }

TexPieceD3D8* SimpleTexD3D8::GetTexPiece()
{
    EnsureLoaded();
    return &piece;
}

int SimpleTexD3D8::GetBitsPerPixel()
{
    EnsureLoaded();
    return GetFormatBPP(GetTextureFormat(piece.texture));
}

D3DFORMAT SimpleTexD3D8::GetFormat()
{
    EnsureLoaded();
    return piece.texture ? GetTextureFormat(piece.texture) : D3DFMT_UNKNOWN;
}

void SimpleTexD3D8::SaveToFile(const char* fileName)
{
    EnsureLoaded();
    piece.SaveImage(fileName);
}

bool SimpleTexD3D8::HitTest(int x, int y, bool boundsOnly)
{
    EnsureLoaded();
    // While the size is still -1 this rejects every point, as any x from 0 up is already past it.
    if (x < 0 || y < 0 || x >= width || y >= height)
        return false;
    if (boundsOnly)
        return true;
    return piece.TestPixel(x, y);
}

bool SimpleTexD3D8::GetPixel(int x, int y, DWORD* argb)
{
    EnsureLoaded();
    if (x < 0 || y < 0 || x >= width || y >= height)
        return false;
    piece.EnsureLoaded(_npName);
    return piece.GetPixel(x, y, argb);
}

void SimpleTexD3D8::SetColorKey(DWORD key, bool keepOtherPixels, bool ignoreAlpha)
{
    EnsureLoaded();
    piece.SetColorKey(key, keepOtherPixels, ignoreAlpha);
}

bool SimpleTexD3D8::CropTransparent(Rect* margins, bool save)
{
    EnsureLoaded();
    if (!margins)
        return false;
    // The old size has to be kept here: DeriveSize overwrites it below, and the margins are
    // measured against it.
    const int oldWidth = width, oldHeight = height;
    if (!piece.CropTransparentColor(margins))
        return false;
    // The piece leaves the box's left, top, width and height; turn them into
    // the change of each edge.
    margins->right = margins->right + margins->left - oldWidth;
    // A bitmap 100 high whose box starts at 10 and is 60 high gives top 10 and bottom 60 + 10 -
    // 100 = -30: the top edge moved down by 10, the bottom edge up by 30.
    margins->bottom = margins->bottom + margins->top - oldHeight;
    DeriveSize();
    // The cropped picture is written under the bitmap's own name.
    if (save)
        piece.SaveImage(_npName);
    return true;
}

bool SimpleTexD3D8::IsLoaded() { return piece.texture != nullptr; }

// Width and height are left alone, so code that reads them directly still finds the last size
// after the textures are gone.
void SimpleTexD3D8::Unload() { piece.ReleaseTextures(); }

void SimpleTexD3D8::EnsureLoaded()
{
    piece.EnsureLoaded(_npName);
    const Rect& r = piece.rect;
    bool valid = r.left < r.right && r.top < r.bottom;
    // Only an unknown dimension is filled in. A size that is already set survives a reload, even
    // if the piece's rectangle now differs.
    if (width == -1)
        width = valid ? r.right - r.left : -1;
    if (height == -1)
        height = valid ? r.bottom - r.top : -1;
}

// ---- SimpleTexD3D8VP -----------------------------------------------------------------------

SimpleTexD3D8VP::SimpleTexD3D8VP(const char* npName, IDirect3DTexture8* texture, int w, int h)
    : SimpleTexD3D8(npName, texture, w, h)
{
    // Direct3D gives the viewport as a corner and a size; the clip rectangle needs edges, with
    // right and bottom just outside.
    clipRect = Rect{int32_t(g_Viewport.X), int32_t(g_Viewport.Y), int32_t(g_Viewport.X + g_Viewport.Width),
                    int32_t(g_Viewport.Y + g_Viewport.Height)};
}

SimpleTexD3D8VP::~SimpleTexD3D8VP() = default;

void SimpleTexD3D8VP::SetClipRect(const Rect& rect) { clipRect = rect; }

void SimpleTexD3D8VP::Draw(const SpriteQuad* quad, const CornerColors* colors, bool alternateDiagonal)
{
    // An empty clip rectangle shows nothing, and the quad is read below for its position, so both
    // cases leave before the viewport is touched.
    if (clipRect.left == clipRect.right || clipRect.top == clipRect.bottom || !quad)
        return;
    // Taken before the change, so that the viewport can be put back after the draw.
    Rect saved{int32_t(g_Viewport.X), int32_t(g_Viewport.Y), int32_t(g_Viewport.X + g_Viewport.Width),
               int32_t(g_Viewport.Y + g_Viewport.Height)};
    Rect moved = clipRect;
    // Moves the clip rectangle from bitmap pixels to the quad's place in the view, dropping
    // fractions: left 10 with x1 = 100.7 gives 110. RectViewToScreen then applies the view origin
    // and scale.
    moved.Offset(int32_t(quad->x1), int32_t(quad->y1));
    RectViewToScreen(&moved);
    if (FAILED(SetViewport(&moved, true)))
        return;
    SimpleTexD3D8::Draw(quad, colors, alternateDiagonal);
    SetViewport(&saved, true);
}

bool SimpleTexD3D8VP::HitTest(int x, int y, bool boundsOnly)
{
    // Points outside the clip rectangle miss before the base class loads the texture.
    if (!clipRect.Contains(x, y))
        return false;
    return SimpleTexD3D8::HitTest(x, y, boundsOnly);
}

// ---- SimpleTexD3D8Multitexturing -------------------------------------------------------------

SimpleTexD3D8Multitexturing::SimpleTexD3D8Multitexturing(const char* npName, IDirect3DTexture8* texture, int w,
                                                         int h, const SpriteQuad* second)
    : SimpleTexD3D8(npName, texture, w, h), secondQuad(second)
{
}

SimpleTexD3D8Multitexturing::~SimpleTexD3D8Multitexturing() = default;

void SimpleTexD3D8Multitexturing::Draw(const SpriteQuad* quad, const CornerColors* colors, bool alternateDiagonal)
{
    // The multitexture call reads the piece directly, so it must be loaded here; the plain path
    // would load it by itself.
    EnsureLoaded();
    if (!secondQuad) {
        SimpleTexD3D8::Draw(quad, colors, alternateDiagonal);
        return;
    }
    DrawMultitexSpriteD3D8(*secondQuad, piece.texture, quad, TexCoordRect{piece.u1, piece.v1, piece.u2, piece.v2},
                           colors, alternateDiagonal);
}

// ---- SimpleTexD3D8Standalone -----------------------------------------------------------------

SimpleTexD3D8Standalone::~SimpleTexD3D8Standalone() = default;

void SimpleTexD3D8Standalone::Release()
{
    if (_refCount > 0)
        --_refCount;
    // The object must come from new, and nothing may touch it after this call once the count is 0.
    if (_refCount == 0)
        delete this;
}

// ---- view conversion ---------------------------------------------------------------------------

namespace {

// lround takes halves away from zero whatever the rounding mode: 0.5 becomes 1 and -0.5 becomes
// -1.
int RoundHalfAway(float value) { return int(std::lround(value)); }

} // namespace

int ViewToScreen(int* x, int* y, int originX, int originY, float scaleX, float scaleY)
{
    // Positions from scene files may lie anywhere in the 32-bit range.
    *x = RoundHalfAway(float(int64_t(*x) - originX) * scaleX);
    *y = RoundHalfAway(float(int64_t(*y) - originY) * scaleY);
    // The subtraction above is done in 64 bits because the difference of two ints may not fit in
    // 32. With x = 100, origin 20 and scale 1.5 the result is 120.
    return *y;
}

int PointViewToScreen(int* x, int* y)
{
    return ViewToScreen(x, y, g_ViewRect.left, g_ViewRect.top, g_ViewScaleX, g_ViewScaleY);
}

void RectViewToScreen(Rect* rect)
{
    if (!rect)
        return;
    int l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
    // Each corner is rounded by itself, so rectangles that share an edge still share it on screen.
    // Widths can differ by a pixel for it: at scale 0.5 and origin 0, 0..3 becomes 0..2, but 1..4
    // becomes 1..2.
    PointViewToScreen(&l, &t);
    PointViewToScreen(&r, &b);
    *rect = Rect{l, t, r, b};
}
