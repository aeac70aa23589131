// Texel operations: see TexelOps.h.
#include "render/textures/TexelOps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/Report.h"
#include "platform/graphics/Image.h"
#include "render/device/D3DFramework.h"
#include "render/device/RenderStateCache.h"
#include "render/device/SpriteDraw.h"
#include "render/textures/TextureLoad.h"
#include "render/images/Tga.h"

namespace {

void LogFailure(const char* text, HRESULT hr)
{
    Report(text);
    ReportCode(hr);
}

void LogFormat(const char* pattern, D3DFORMAT format)
{
    // The pattern must hold exactly one %d, which takes the format's number; a longer line is cut
    // to the buffer.
    char line[160];
    std::snprintf(line, sizeof line, pattern, int(format));
    Report(line);
}

uint16_t Read16(const uint8_t* row, int x)
{
    uint16_t v;
    // Copying the bytes avoids reading through a pointer of another type or alignment; x counts
    // texels, not bytes.
    std::memcpy(&v, row + size_t(x) * 2, 2);
    return v;
}

void Write16(uint8_t* row, int x, uint16_t v) { std::memcpy(row + size_t(x) * 2, &v, 2); }

uint32_t Read32(const uint8_t* row, int x)
{
    uint32_t v;
    std::memcpy(&v, row + size_t(x) * 4, 4);
    return v;
}

void Write32(uint8_t* row, int x, uint32_t v) { std::memcpy(row + size_t(x) * 4, &v, 4); }

// The two formats with alpha that the keying, cropping, filling and searching code can tell apart
// texel by texel.
bool IsKeyFormat(D3DFORMAT f) { return f == D3DFMT_A1R5G5B5 || f == D3DFMT_A8R8G8B8; }

// Level 0 of a texture, unlocked again when it goes out of scope.
struct Level {
    // Borrowed: no reference is added, so the texture must outlive this object or be unlocked
    // before it is released.
    IDirect3DTexture8* texture = nullptr;
    D3DSURFACE_DESC desc{};
    uint8_t* bits = nullptr;
    int pitch = 0;
    // Tells the destructor whether an unlock is still owed. Early returns after a successful Lock
    // rely on it.
    bool locked = false;

    explicit Level(IDirect3DTexture8* t) : texture(t) {}
    // A copy would unlock the same level a second time.
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
    ~Level()
    {
        if (locked)
            texture->UnlockRect(0);
    }

    // Has to succeed before Width, Height or desc are used; until then they are 0.
    HRESULT ReadDesc() { return texture->GetLevelDesc(0, &desc); }
    HRESULT Lock(DWORD flags)
    {
        D3DLOCKED_RECT lr{};
        // The null rectangle locks the whole level, so Row counts from the top of the texture and
        // not from the top of the caller's rectangle.
        const HRESULT hr = texture->LockRect(0, &lr, nullptr, flags);
        if (SUCCEEDED(hr)) {
            locked = true;
            bits = static_cast<uint8_t*>(lr.pBits);
            pitch = lr.Pitch;
        }
        return hr;
    }
    HRESULT Unlock()
    {
        // Cleared first, so the destructor does not unlock again even if this call fails. Callers
        // use Unlock when they need its result or must unlock before releasing the texture.
        locked = false;
        return texture->UnlockRect(0);
    }
    // The caller keeps y within the texture; the product is taken in size_t so that a large level
    // does not overflow an int.
    uint8_t* Row(int y) const { return bits + size_t(y) * size_t(pitch); }
    int Width() const { return int(desc.Width); }
    int Height() const { return int(desc.Height); }
};

// Whether the locked rows can be walked texel by texel: the pitch fits the
// format's texel size and holds a whole row.
bool PitchFits(const Level& l, uint32_t texelBytes, const char* oddMessage, const char* not4xMessage)
{
    if (!l.bits || l.pitch <= 0) {
        Report(oddMessage);
        return false;
    }
    // Two-byte texels need an even pitch and four-byte texels a multiple of 4, or the rows after
    // the first would start in the middle of a texel unit.
    if (texelBytes == 2 && (l.pitch & 1)) {
        Report(oddMessage);
        return false;
    }
    if (texelBytes == 4 && (l.pitch & 3)) {
        Report(not4xMessage);
        return false;
    }
    // The pitch may exceed the row because of padding, but not fall short of it: 100 texels of 4
    // bytes need at least 400.
    if (size_t(l.pitch) < size_t(l.desc.Width) * texelBytes) {
        Report(texelBytes == 4 ? not4xMessage : oddMessage);
        return false;
    }
    return true;
}

// Valid for the key formats alone; anything but A8R8G8B8 is taken as two bytes.
uint32_t KeyTexelBytes(D3DFORMAT f) { return f == D3DFMT_A8R8G8B8 ? 4 : 2; }

// The rectangle within the texture; null means all of it. Reversed edges are
// put in order when asked.
Rect ClipRect(const Rect* r, const D3DSURFACE_DESC& d, bool order)
{
    Rect c = r ? *r : Rect{0, 0, int32_t(d.Width), int32_t(d.Height)};
    // {50, 10, 20, 40} becomes {20, 10, 50, 40}. This must precede the clamping, which treats left
    // and right differently.
    if (order) {
        if (c.right < c.left)
            std::swap(c.left, c.right);
        if (c.bottom < c.top)
            std::swap(c.top, c.bottom);
    }
    // A rectangle wholly outside comes out reversed, not moved inside: 300..400 on a texture 256
    // wide gives left 300 and right 256, so loops over it do not run.
    c.left = std::max(c.left, 0);
    c.top = std::max(c.top, 0);
    // Compared in 64 bits because the texture's width is unsigned; otherwise a negative right edge
    // would turn into a huge number and be clamped to the full width.
    c.right = int32_t(std::min<int64_t>(c.right, d.Width));
    c.bottom = int32_t(std::min<int64_t>(c.bottom, d.Height));
    return c;
}

bool Opaque(D3DFORMAT f, const uint8_t* row, int x)
{
    // A1R5G5B5 has one alpha bit at the top. In A8R8G8B8 any alpha above 0 counts as opaque, even
    // 1.
    return f == D3DFMT_A1R5G5B5 ? (Read16(row, x) & 0x8000) != 0 : (Read32(row, x) >> 24) != 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Colour conversions

uint16_t ArgbToA1R5G5B5(DWORD c)
{
    // Scales 0..255 to 0..31 and drops the fraction, so 255 gives 31 and 128 gives 15.
    const uint32_t r = ((c >> 16) & 255) * 31 / 255, g = ((c >> 8) & 255) * 31 / 255, b = (c & 255) * 31 / 255;
    // The top bit of the 8-bit alpha becomes the single alpha bit, so 128 and above are opaque.
    // Opaque red 0xFFFF0000 gives 0xFC00.
    return uint16_t(((c >> 31) << 15) | (r << 10) | (g << 5) | b);
}

DWORD A1R5G5B5ToArgb(uint16_t t)
{
    // Scaling by 255 / 31 takes 31 to a full 255, which a plain shift would not. Both directions
    // cut fractions, so a round trip can lose a step: 15 becomes 123, and 123 becomes 14.
    const uint32_t r = ((t >> 10) & 31) * 255 / 31, g = ((t >> 5) & 31) * 255 / 31, b = (t & 31) * 255 / 31;
    return ((t & 0x8000) ? 0xFF000000u : 0u) | (r << 16) | (g << 8) | b;
}

// ---------------------------------------------------------------------------
// Reading texels

bool TestPixel(IDirect3DTexture8* texture, int x, int y)
{
    if (!texture)
        return false;
    Level l(texture);
    HRESULT hr = l.ReadDesc();
    if (FAILED(hr)) {
        LogFailure("Can't get texture desc in TestPixel. The error was:", hr);
        return false;
    }
    // Checked against the description just read, before any lock, since the row and column index
    // straight into the texel memory.
    if (x < 0 || y < 0 || x >= l.Width() || y >= l.Height())
        return false;
    // Formats without an alpha channel are solid everywhere, so they answer true without a lock.
    // The two alpha formats go on to read the texel.
    switch (l.desc.Format) {
    case D3DFMT_R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_R3G3B2:
    case D3DFMT_X4R4G4B4: return true;
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A8R8G8B8: break;
    default: LogFormat("ERROR: Unsupported texture format ( %d ) in TestPixel.", l.desc.Format); return false;
    }
    // Nothing is written, so the lock is read-only and leaves no dirty region; otherwise a managed
    // texture would be uploaded again after a mere test.
    hr = l.Lock(D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE);
    if (FAILED(hr)) {
        LogFailure("Can't lock texture in TestPixel. The error was:", hr);
        return false;
    }
    if (!PitchFits(l, KeyTexelBytes(l.desc.Format), "FATAL ERROR in TestPixel: pitch is odd.",
                   "FATAL ERROR in TestPixel: pitch is not 4x."))
        return false;
    // The texel is read before the Level goes out of scope and unlocks.
    return Opaque(l.desc.Format, l.Row(y), x);
}

DWORD GetPixel(IDirect3DTexture8* texture, int x, int y)
{
    // Every failure in this function gives 0xFFFFFFFF, which is also opaque white, so the caller
    // can't tell the two apart by the value.
    if (!texture)
        return 0xFFFFFFFFu;
    Level l(texture);
    HRESULT hr = l.ReadDesc();
    if (FAILED(hr)) {
        LogFailure("Can't get texture desc in GetPixel. The error was:", hr);
        return 0xFFFFFFFFu;
    }
    const D3DFORMAT f = l.desc.Format;
    uint32_t texelBytes = 0;
    switch (f) {
    // R8G8B8 packs texels in three bytes, which is why this function steps through the row in
    // bytes.
    case D3DFMT_R8G8B8: texelBytes = 3; break;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: texelBytes = 4; break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: texelBytes = 2; break;
    default: LogFormat("ERROR: Unsupported texture format ( %d ) in GetPixel.", f); return 0xFFFFFFFFu;
    }
    if (x < 0 || y < 0 || x >= l.Width() || y >= l.Height())
        return 0xFFFFFFFFu;
    hr = l.Lock(D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE);
    if (FAILED(hr)) {
        LogFailure("Can't lock texture in GetPixel. The error was:", hr);
        return 0xFFFFFFFFu;
    }
    // PitchFits is not used here because its parity rules have no meaning for three-byte texels;
    // only a full row is required.
    if (!l.bits || l.pitch <= 0 || size_t(l.pitch) < size_t(l.desc.Width) * texelBytes) {
        Report("FATAL ERROR in GetPixel: pitch is smaller than a row.");
        return 0xFFFFFFFFu;
    }
    const uint8_t* p = l.Row(y) + size_t(x) * texelBytes;
    switch (f) {
    // The bytes lie in memory as blue, green, red: 10, 20, 30 in hex gives 0xFF302010.
    case D3DFMT_R8G8B8: return 0xFF000000u | uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    case D3DFMT_A8R8G8B8: return Read32(p, 0);
    // The X byte holds no defined alpha, so the texel is made opaque.
    case D3DFMT_X8R8G8B8: return Read32(p, 0) | 0xFF000000u;
    // The unused top bit is set before the conversion, which would otherwise read it as alpha and
    // might return a transparent colour.
    case D3DFMT_X1R5G5B5: return A1R5G5B5ToArgb(uint16_t(Read16(p, 0) | 0x8000));
    default: return A1R5G5B5ToArgb(Read16(p, 0));
    }
}

// ---------------------------------------------------------------------------
// Colour keying

bool SetColorKey(DWORD key, const Rect* rect, IDirect3DTexture8* texture, bool keepOtherPixels, bool ignoreAlpha)
{
    if (!texture)
        return false;
    Level l(texture);
    HRESULT hr = l.ReadDesc();
    if (FAILED(hr)) {
        LogFailure("Can't get texture desc in SetColorKey. The error was:", hr);
        return false;
    }
    // A8R8G8B8 textures are left unchanged, without a message; other unsupported formats are
    // reported below.
    if (l.desc.Format == D3DFMT_A8R8G8B8)
        return false;
    if (l.desc.Format != D3DFMT_A1R5G5B5) {
        LogFormat("ERROR: Unsupported texture format ( %d ) for setting of color key in SetColorKey.",
                  l.desc.Format);
        return false;
    }
    const Rect r = ClipRect(rect, l.desc, true);
    if (!r.IsValid())
        return false;
    // Locked for writing, without the read-only flags, so that Direct3D marks the level as
    // changed.
    hr = l.Lock(0);
    if (FAILED(hr)) {
        LogFailure("Can't lock texture in SetColorKeyA1R5G5B5. The error was:", hr);
        return false;
    }
    if (!PitchFits(l, 2, "FATAL ERROR in SetColorKey: pitch is odd.", "FATAL ERROR in SetColorKey: pitch is odd."))
        return false;
    // With ignoreAlpha the top bit is left out on both sides of the comparison, so a key matches
    // opaque and transparent texels of its colour alike.
    const uint16_t mask = ignoreAlpha ? 0x7FFF : 0xFFFF;
    // The key is reduced to five bits a channel before the comparison, so neighbouring 8-bit
    // colours act as one key. 0xFFFF00FF becomes 0xFC1F, or 0x7C1F with ignoreAlpha.
    const uint16_t k = uint16_t(ArgbToA1R5G5B5(key) & mask);
    // Set when a texel's value really changes, so true means the picture was altered, not merely
    // that the key was found.
    bool changed = false;
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* row = l.Row(y);
        for (int x = r.left; x < r.right; ++x) {
            const uint16_t t = Read16(row, x);
            uint16_t n = t;
            // A match loses its alpha bit and keeps its colour: 0xFC1F becomes 0x7C1F. Texels that
            // don't match and are transparent turn opaque, unless keepOtherPixels leaves them as
            // they are.
            if ((t & mask) == k)
                n = uint16_t(t & 0x7FFF);
            else if (!(t & 0x8000) && !keepOtherPixels)
                n = uint16_t(t | 0x8000);
            // Texels that are already right are not written again.
            if (n != t) {
                Write16(row, x, n);
                changed = true;
            }
        }
    }
    return changed;
}

// ---------------------------------------------------------------------------
// Bounding boxes and crops

bool GetCropRect(IDirect3DTexture8* texture, Rect* rect)
{
    if (!texture || !rect)
        return false;
    Level l(texture);
    HRESULT hr = l.ReadDesc();
    if (FAILED(hr)) {
        LogFailure("Can't get texture desc in GetCropRect. The error was:", hr);
        return false;
    }
    const D3DFORMAT f = l.desc.Format;
    if (!IsKeyFormat(f)) {
        LogFormat("ERROR: Unsupported texture format ( %d ) for setting of color key in GetCropRect.", f);
        return false;
    }
    // An invalid rectangle on entry asks for the whole texture. The edges are not put in order
    // here, so a reversed rectangle falls under this rule as well.
    const Rect r = ClipRect(rect->IsValid() ? rect : nullptr, l.desc, false);
    hr = l.Lock(D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE);
    if (FAILED(hr)) {
        LogFailure("Can't lock texture in GetCropRect. The error was:", hr);
        return false;
    }
    if (!PitchFits(l, KeyTexelBytes(f), "FATAL ERROR in GetCropRect: pitch is odd.",
                   "FATAL ERROR in GetCropRect: pitch is not 4x."))
        return false;
    // Inside out until an opaque texel is found.
    Rect box{r.right, r.bottom, r.left, r.top};
    for (int y = r.top; y < r.bottom; ++y) {
        const uint8_t* row = l.Row(y);
        for (int x = r.left; x < r.right; ++x) {
            if (!Opaque(f, row, x))
                continue;
            // Right and bottom lie one past the last opaque texel. Opaque texels at (3, 5) and (7,
            // 6) alone give {3, 5, 8, 7}.
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x + 1);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y + 1);
        }
    }
    *rect = box;
    // True means that the texels could be examined. If none was opaque, the rectangle comes back
    // inside out, with left at or past right, and the caller has to check for that.
    return true;
}

IDirect3DTexture8* CropTransparentColor(IDirect3DTexture8* texture, Rect* rect)
{
    // The source is only read and not released. The result is a new texture whose one reference
    // belongs to the caller; null means no crop was made, and then the rectangle is unchanged.
    if (!texture)
        return nullptr;
    Level l(texture);
    HRESULT hr = l.ReadDesc();
    if (FAILED(hr)) {
        LogFailure("Can't get texture desc in CropTransparentColor. The error was:", hr);
        return nullptr;
    }
    const D3DFORMAT f = l.desc.Format;
    if (!IsKeyFormat(f)) {
        LogFormat("ERROR: Unsupported texture format ( %d ) for setting of color key in CropTransparentColor.", f);
        return nullptr;
    }
    hr = l.Lock(D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE);
    if (FAILED(hr)) {
        LogFailure("Can't lock texture in CropTransparentColor. The error was:", hr);
        return nullptr;
    }
    const uint32_t texelBytes = KeyTexelBytes(f);
    if (!PitchFits(l, texelBytes, "FATAL ERROR in CropTransparentColor: pitch is odd.",
                   "FATAL ERROR in CropTransparentColor: pitch is not 4x."))
        return nullptr;
    // On entry the rectangle holds edges, and null searches the whole texture. On success it comes
    // back as left, top, width and height.
    const Rect r = ClipRect(rect, l.desc, true);
    // Here the maxima are inclusive, unlike in GetCropRect, so they start one before the area.
    // With no opaque texel they stay below the minima, which the test after the loops detects.
    int minX = r.right, maxX = r.left - 1, minY = r.bottom, maxY = r.top - 1;
    for (int y = r.top; y < r.bottom; ++y) {
        const uint8_t* row = l.Row(y);
        for (int x = r.left; x < r.right; ++x) {
            if (!Opaque(f, row, x))
                continue;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    if (maxX < minX || maxY < minY) {
        l.Unlock();
        Report("Image already cropped or image fully transparent");
        return nullptr;
    }
    // The last column and row count too: minX 10 and maxX 73 give a width of 64.
    const uint32_t w = uint32_t(maxX - minX + 1), h = uint32_t(maxY - minY + 1);
    unsigned tw = w, th = h;
    // The texture may need other dimensions than the box, so tw and th are kept apart from w and
    // h, which still describe the picture.
    RoundTextureSizeToPow2(tw, th);
    tw = std::min(tw, MaxTextureWidth());
    th = std::min(th, MaxTextureHeight());
    // Done after the limits, so both sides take the larger of two sizes that were already cut to
    // their maximum.
    if (g_DeviceCaps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) {
        Report("Warning: driver requires square textures");
        tw = th = std::max(tw, th);
    }
    if (!g_pD3DDevice)
        return nullptr;
    IDirect3DTexture8* crop = nullptr;
    // The same format as the source, so whole rows can be copied as bytes. One mipmap level is
    // enough for what is copied, and the managed pool lets Direct3D restore the texture after a
    // device loss.
    hr = g_pD3DDevice->CreateTexture(tw, th, 1, 0, f, D3DPOOL_MANAGED, &crop);
    if (FAILED(hr) || !crop) {
        // A success code with a null texture is logged as E_FAIL, so that the message doesn't show
        // a success.
        LogFailure("Can't Create texture in CropTransaprentColor. The error was:", FAILED(hr) ? hr : E_FAIL);
        return nullptr;
    }
    Level c(crop);
    c.ReadDesc();
    hr = c.Lock(0);
    if (FAILED(hr)) {
        LogFailure("Can't lock texture in CropTransparentColor.(2) The error was:", hr);
        // The lock failed, so the Level has nothing to unlock and its destructor won't touch the
        // released texture.
        crop->Release();
        return nullptr;
    }
    if (!PitchFits(c, texelBytes, "FATAL ERROR in CropTransparentColor: pitch is odd.(2)",
                   "FATAL ERROR in CropTransparentColor: pitch is not 4x.(2)")) {
        // The unlock must come before the release: the Level's destructor runs later and would
        // otherwise call into a texture that may be gone.
        c.Unlock();
        crop->Release();
        return nullptr;
    }
    // A box larger than the largest texture keeps its top-left part.
    const uint32_t cw = std::min(w, uint32_t(c.Width())), ch = std::min(h, uint32_t(c.Height()));
    // Target rows start at 0 while source rows start at minY and minX. The two pitches may differ,
    // so each row is copied separately and without its padding.
    for (uint32_t y = 0; y < ch; ++y)
        std::memcpy(c.Row(int(y)), l.Row(minY + int(y)) + size_t(minX) * texelBytes, size_t(cw) * texelBytes);
    c.Unlock();
    l.Unlock();
    // Written at the very end, so a failure on the way leaves the caller's rectangle intact.
    if (rect)
        *rect = Rect{minX, minY, int32_t(w), int32_t(h)};
    return crop;
}

// ---------------------------------------------------------------------------
// Fills

HRESULT FillTexture(IDirect3DTexture8* texture, const Rect* rect, DWORD argb)
{
    if (!texture)
        return E_FAIL;
    Level l(texture);
    HRESULT hr = l.ReadDesc();
    if (FAILED(hr)) {
        LogFailure("Can't get src texture desc in FillTexture. The error was:", hr);
        return hr;
    }
    const D3DFORMAT f = l.desc.Format;
    if (!IsKeyFormat(f)) {
        LogFormat("ERROR: Unsupported texture format ( %d ) for setting of color key in FillTexture.", f);
        return E_FAIL;
    }
    // A rectangle outside the texture is no error: the loops don't run and the result is S_OK.
    const Rect r = ClipRect(rect, l.desc, true);
    hr = l.Lock(0);
    if (FAILED(hr)) {
        LogFailure("Can't lock src texture in FillTexture. The error was:", hr);
        return hr;
    }
    if (!PitchFits(l, KeyTexelBytes(f), "FATAL ERROR in FillTexture: pitch is odd.",
                   "FATAL ERROR in FillTexture: pitch is not 4x."))
        return E_FAIL;
    // Converted once, before the loops. In an A1R5G5B5 texture the fill is opaque when the alpha
    // of argb is 128 or more.
    const uint16_t c16 = ArgbToA1R5G5B5(argb);
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* row = l.Row(y);
        for (int x = r.left; x < r.right; ++x) {
            if (f == D3DFMT_A1R5G5B5)
                Write16(row, x, c16);
            else
                Write32(row, x, argb);
        }
    }
    // Unlocked by hand, because the destructor would discard the error code.
    hr = l.Unlock();
    if (FAILED(hr)) {
        LogFailure("Can't unlock dest texture in FillTexture. The error was:", hr);
        return hr;
    }
    return S_OK;
}

HRESULT FillTexture(IDirect3DTexture8* texture)
{
    if (!texture)
        return E_FAIL;
    Level l(texture);
    HRESULT hr = l.ReadDesc();
    if (FAILED(hr)) {
        LogFailure("Can't get src texture desc in FillTexture(2). The error was:", hr);
        return hr;
    }
    const D3DFORMAT f = l.desc.Format;
    if (!IsKeyFormat(f)) {
        LogFormat("ERROR: Unsupported texture format (%d) for setting of color key in FillTexture(2).", f);
        return E_FAIL;
    }
    hr = l.Lock(0);
    if (FAILED(hr)) {
        LogFailure("Can't lock src texture in FillTexture. The error was:", hr);
        return hr;
    }
    if (!PitchFits(l, KeyTexelBytes(f), "FATAL ERROR in FillTexture: pitch is odd.",
                   "FATAL ERROR in FillTexture(2): pitch is not 4x."))
        return E_FAIL;
    for (int y = 0; y < l.Height(); ++y) {
        uint8_t* row = l.Row(y);
        for (int x = 0; x < l.Width(); ++x) {
            // Only alpha is cleared, the colours stay: 0xFFFF8040 becomes 0x00FF8040, and 0xFC00
            // becomes 0x7C00. Afterwards TestPixel finds no solid texel in the texture.
            if (f == D3DFMT_A1R5G5B5)
                Write16(row, x, uint16_t(Read16(row, x) & 0x7FFF));
            else
                Write32(row, x, Read32(row, x) & 0x00FFFFFFu);
        }
    }
    hr = l.Unlock();
    if (FAILED(hr)) {
        LogFailure("Can't unlock dest texture in FillTexture(2). The error was:", hr);
        return hr;
    }
    return S_OK;
}

HRESULT FillTextureAC(IDirect3DTexture8* texture, const Rect* rect, uint8_t value)
{
    if (!texture)
        return E_FAIL;
    Level l(texture);
    HRESULT hr = l.ReadDesc();
    if (FAILED(hr)) {
        LogFailure("Can't get src texture desc in FillTextureAC. The error was:", hr);
        return hr;
    }
    // The fill works on bytes and not on channels, so any format with at least one whole byte per
    // texel will do, not just the two key formats.
    const int bpp = GetFormatBPP(l.desc.Format);
    if (bpp < 8)
        return E_FAIL;
    const size_t texelBytes = size_t(bpp) / 8;
    const Rect r = ClipRect(rect, l.desc, true);
    hr = l.Lock(0);
    if (FAILED(hr)) {
        LogFailure("Can't lock src texture in FillTexture. The error was:", hr);
        return hr;
    }
    if (!l.bits || l.pitch <= 0 || size_t(l.pitch) < size_t(l.desc.Width) * texelBytes) {
        Report("FATAL ERROR in FillTextureAC: pitch is smaller than a row.");
        return E_FAIL;
    }
    // Nothing to fill. Leaving here also keeps the negative width of a reversed rectangle out of
    // the unsigned sizes below.
    if (!r.IsValid())
        return l.Unlock();
    const size_t rowBytes = size_t(r.right - r.left) * texelBytes;
    // The pitch is at least a full texture row, so equality means that the rectangle spans the
    // whole width and starts at column 0. That is why the block fill needs no left offset.
    if (rowBytes == size_t(l.pitch)) {
        // Rows follow each other without padding: one block.
        std::memset(l.Row(r.top), value, rowBytes * size_t(r.bottom - r.top));
        hr = l.Unlock();
        if (FAILED(hr))
            LogFailure("Can't unlock dest texture in FillTextureAC. The error was:", hr);
        return hr;
    }
    // Otherwise each row is filled separately, which keeps the padding and the texels beside the
    // rectangle. The value goes into every byte: 0x80 makes an A8R8G8B8 texel 0x80808080.
    for (int y = r.top; y < r.bottom; ++y)
        std::memset(l.Row(y) + size_t(r.left) * texelBytes, value, rowBytes);
    hr = l.Unlock();
    if (FAILED(hr))
        LogFailure("Can't unlock dest texture in FillTextureAC(2). The error was:", hr);
    return hr;
}

// ---------------------------------------------------------------------------
// Colour searches

namespace {

// The smallest texel value of the rectangle above `above` (all values when
// `hasFloor` is false). False with a message on errors.
bool SmallestTexel(const Rect* rect, IDirect3DTexture8* texture, bool hasFloor, uint32_t floor, const char* fn,
                   D3DFORMAT* format, uint32_t* found)
{
    // The callers have already ruled out a null texture.
    Level l(texture);
    char msg[160];
    HRESULT hr = l.ReadDesc();
    if (FAILED(hr)) {
        std::snprintf(msg, sizeof msg, "Can't get texture desc in %s. The error was:", fn);
        LogFailure(msg, hr);
        return false;
    }
    const D3DFORMAT f = l.desc.Format;
    if (!IsKeyFormat(f)) {
        // The doubled percent sign survives this first formatting as %d, which LogFormat then
        // fills with the format's number.
        std::snprintf(msg, sizeof msg, "ERROR: Unsupported texture format ( %%d ) for setting of color key in %s.", fn);
        LogFormat(msg, f);
        return false;
    }
    const Rect r = ClipRect(rect, l.desc, true);
    hr = l.Lock(D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE);
    if (FAILED(hr)) {
        std::snprintf(msg, sizeof msg, "Can't lock texture in %s. The error was:", fn);
        LogFailure(msg, hr);
        return false;
    }
    std::string odd = std::string("FATAL ERROR in ") + fn + ": pitch is odd.";
    std::string not4x = std::string("FATAL ERROR in ") + fn + ": pitch is not 4x.";
    if (!PitchFits(l, KeyTexelBytes(f), odd.c_str(), not4x.c_str()))
        return false;
    // Starts at the largest value of the format, which is also the result if no texel lies above
    // the floor. With texels 5, 9 and 12, no floor finds 5, floor 5 finds 9, and floor 12 gives
    // this starting value.
    uint32_t best = f == D3DFMT_A8R8G8B8 ? 0xFFFFFFFFu : 0xFFFFu;
    for (int y = r.top; y < r.bottom; ++y) {
        const uint8_t* row = l.Row(y);
        for (int x = r.left; x < r.right; ++x) {
            // Texels are compared as raw numbers in the texture's own format, and the floor with
            // them. Alpha sits in the top bits, so transparent texels sort before opaque ones.
            const uint32_t t = f == D3DFMT_A8R8G8B8 ? Read32(row, x) : Read16(row, x);
            if ((!hasFloor || t > floor) && t < best)
                best = t;
        }
    }
    *format = f;
    *found = best;
    return true;
}

DWORD SearchResult(D3DFORMAT f, uint32_t t)
{
    // A 32-bit texel is returned whole, alpha included. A 16-bit one is widened to eight bits a
    // channel and its alpha is set to 0.
    return f == D3DFMT_A8R8G8B8 ? t : (A1R5G5B5ToArgb(uint16_t(t)) & 0x00FFFFFFu);
}

} // namespace

DWORD FindFirstColor(const Rect* rect, IDirect3DTexture8* texture)
{
    D3DFORMAT f;
    uint32_t t;
    // f and t are filled in only when SmallestTexel succeeds, so they must not be read on the
    // failure path. The 0 returned there is also what an all-zero texel gives.
    if (!texture || !SmallestTexel(rect, texture, false, 0, "FindFirstColor", &f, &t))
        return 0;
    return SearchResult(f, t);
}

DWORD FindNextColor(const Rect* rect, IDirect3DTexture8* texture, uint32_t value)
{
    D3DFORMAT f;
    uint32_t t;
    if (!texture || !SmallestTexel(rect, texture, true, value, "FindNextColor", &f, &t))
        return 0;
    return SearchResult(f, t);
}

Rect* FindColorRect(const Rect* rect, IDirect3DTexture8* texture, DWORD argb)
{
    if (!texture)
        return nullptr;
    Level l(texture);
    HRESULT hr = l.ReadDesc();
    if (FAILED(hr)) {
        LogFailure("Can't get texture desc in FindColorRect. The error was:", hr);
        return nullptr;
    }
    const D3DFORMAT f = l.desc.Format;
    if (!IsKeyFormat(f)) {
        LogFormat("ERROR: Unsupported texture format ( %d ) for setting of color key in FindColorRect.", f);
        return nullptr;
    }
    const Rect r = ClipRect(rect, l.desc, true);
    // Offsets are relative to the caller's corner.
    const int32_t originX = rect ? std::min(rect->left, rect->right) : 0;
    // The smaller edge is taken because ClipRect has put reversed edges in order. It is the corner
    // before clamping: with top -10, a match in texture row 0 is reported at 10.
    const int32_t originY = rect ? std::min(rect->top, rect->bottom) : 0;
    hr = l.Lock(D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE);
    if (FAILED(hr)) {
        LogFailure("Can't lock texture in FindColorRect. The error was:", hr);
        return nullptr;
    }
    if (!PitchFits(l, KeyTexelBytes(f), "FATAL ERROR in FindColorRect: pitch is odd.",
                   "FATAL ERROR in FindColorRect: pitch is not 4x."))
        return nullptr;
    // Alpha takes part in the comparison. For A1R5G5B5 the wanted colour is reduced to five bits a
    // channel first, so it matches every texel of that reduced colour.
    const uint32_t wanted = f == D3DFMT_A8R8G8B8 ? argb : ArgbToA1R5G5B5(argb);
    Rect box = Rect::Empty();
    for (int y = r.top; y < r.bottom; ++y) {
        const uint8_t* row = l.Row(y);
        for (int x = r.left; x < r.right; ++x) {
            const uint32_t t = f == D3DFMT_A8R8G8B8 ? Read32(row, x) : Read16(row, x);
            if (t == wanted)
                box.AddPoint(x, y);
        }
    }
    // No match gives null, as the errors do.
    if (!box.IsValid())
        return nullptr;
    // Done after the validity check, since moving an empty box has no meaning.
    box.Offset(-originX, -originY);
    // The caller owns the rectangle and must delete it.
    return new Rect(box);
}

// ---------------------------------------------------------------------------
// Saving

void SaveImage(IDirect3DTexture8* texture, const Rect* rect, const char* fileName)
{
    if (!fileName || !texture) {
        Report("ERROR: no filename in SaveImage(2)");
        return;
    }
    Level l(texture);
    HRESULT hr = l.ReadDesc();
    if (FAILED(hr)) {
        LogFailure("Can't get texture desc in SaveImage(2). The error was:", hr);
        return;
    }
    const D3DFORMAT f = l.desc.Format;
    const int bpp = GetFormatBPP(f);
    // The writer needs whole bytes per texel, so smaller or unknown sizes are refused before the
    // lock.
    if (bpp < 8) {
        LogFormat("ERROR: Unsupported surface format (%d) in SaveImage.", f);
        return;
    }
    const Rect r = ClipRect(rect, l.desc, true);
    if (!r.IsValid())
        return;
    hr = l.Lock(D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE);
    if (FAILED(hr)) {
        LogFailure("Can't lock texture in SaveImage(2). The error was:", hr);
        return;
    }
    if (!l.bits || l.pitch <= 0 || size_t(l.pitch) < size_t(l.desc.Width) * size_t(bpp / 8)) {
        Report("FATAL ERROR in SaveImage(2): pitch is smaller than a row.");
        return;
    }
    const RECT rr{r.left, r.top, r.right, r.bottom};
    // The writer gets the start of the whole level together with the rectangle in texture
    // coordinates, so the bits must not be moved to the rectangle's corner first. The level stays
    // locked until the call returns.
    SaveTGARect(fileName, &rr, uint32_t(bpp), l.bits, uint32_t(l.pitch));
}

bool SaveImage(IDirect3DSurface8* surface, const char* fileName)
{
    if (!fileName || !surface) {
        Report("ERROR: no filename in SaveImage(1)");
        return false;
    }
    D3DSURFACE_DESC desc{};
    HRESULT hr = surface->GetDesc(&desc);
    if (FAILED(hr)) {
        LogFailure("Can't get surface desc in SaveImage(1). The error was:", hr);
        return false;
    }
    const int bpp = GetFormatBPP(desc.Format);
    if (bpp < 8) {
        LogFormat("ERROR: Unsupported surface format (%d) in SaveImage.", desc.Format);
        return false;
    }
    D3DLOCKED_RECT lr{};
    // Level handles textures only, so this surface is unlocked by hand. From here on no path may
    // return before UnlockRect.
    hr = surface->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    if (FAILED(hr)) {
        LogFailure("Can't lock surface in SaveImage(1). The error was:", hr);
        return false;
    }
    bool ok = false;
    // A bad pitch is reported but does not return at once, so it passes through the same unlock as
    // a successful save.
    if (lr.pBits && lr.Pitch > 0 && size_t(lr.Pitch) >= size_t(desc.Width) * size_t(bpp / 8)) {
        const RECT rr{0, 0, LONG(desc.Width), LONG(desc.Height)};
        ok = SaveTGARect(fileName, &rr, uint32_t(bpp), lr.pBits, uint32_t(lr.Pitch));
    } else {
        Report("FATAL ERROR in SaveImage(1): pitch is smaller than a row.");
    }
    surface->UnlockRect();
    return ok;
}

HRESULT SaveBackBufferToFile(const char* fileName)
{
    if (!g_pD3DDevice)
        return E_FAIL;
    IDirect3DSurface8* rt = nullptr;
    // GetRenderTarget adds a reference to the surface, which has to be released once the picture
    // is saved.
    const HRESULT hr = g_pD3DDevice->GetRenderTarget(&rt);
    if (FAILED(hr) || !rt) {
        LogFailure("Can't get render target in SaveBackBufferToFile. The error was:", FAILED(hr) ? hr : E_FAIL);
        return FAILED(hr) ? hr : E_FAIL;
    }
    // The result is kept so that the surface can be released before success or failure is decided.
    const bool ok = SaveImage(rt, fileName);
    rt->Release();
    if (!ok) {
        Report("Couldn't find way to save file in SaveBackBufferToFile.");
        return E_FAIL;
    }
    return S_OK;
}

bool SaveScreenshot(const char* fileName)
{
    if (!g_pD3DDevice || !fileName)
        return false;
    IDirect3DSurface8* rt = nullptr;
    if (FAILED(g_pD3DDevice->GetRenderTarget(&rt)) || !rt) {
        Report("Error saving screenshot. Make sure \"LockableBackBuffer=1\" (without quotes) is present in your "
               "d3dparams.ini file.");
        return false;
    }
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT lr{};
    bool ok = false;
    // The lock is tried only after the description succeeds, and the unlock stands inside this
    // branch, so it runs just when the lock was gained.
    if (SUCCEEDED(rt->GetDesc(&desc)) && SUCCEEDED(rt->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
        // The sign of the pitch is tested before it is converted to unsigned, where a negative
        // value would become a huge one.
        ok = lr.Pitch > 0 && SaveBmpFile(fileName, desc.Width, desc.Height, desc.Format, lr.pBits, uint32_t(lr.Pitch));
        rt->UnlockRect();
    }
    rt->Release();
    // A failed description, lock or write all leave ok false and share this one message.
    if (!ok)
        Report("Error saving screenshot (.bmp).");
    return ok;
}
