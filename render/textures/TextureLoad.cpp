// Texture loading, creation, copying and cutting: see TextureLoad.h.
#include "render/textures/TextureLoad.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/Archive/LHFS.h"
#include "foundation/Report.h"
#include "platform/files/Files.h"
#include "platform/graphics/Image.h"
#include "render/device/D3DFramework.h"
#include "render/device/D3DParams.h"
#include "render/device/RenderStateCache.h"
#include "render/device/SpriteDraw.h"

namespace {

// The code a failed image decode reports (the helper library's "invalid
// data").
constexpr HRESULT kImageInvalidData = MakeD3DHResult(2905);
// Files read from disk beyond this size are refused.
constexpr uint32_t kMaxImageFileBytes = 256u << 20;

constexpr uint32_t kMissingSpriteSize = 100;
constexpr uint16_t kMissingSpriteTexel = 0xFC01;

void LogFailure(const char* text, HRESULT hr)
{
    Report(text);
    ReportCode(hr);
}

// Doubles p until it reaches v, so 100 gives 128, 128 stays 128 and 0 gives 1. The bound on p
// stops the loop at the top bit; without it, the next shift would make p zero and the loop would
// never end. Values above 0x80000000 therefore come back as 0x80000000, smaller than v.
uint32_t NextPow2(uint32_t v)
{
    uint32_t p = 1;
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

bool DeviceNeedsPow2() { return (g_DeviceCaps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0; }

// The user setting alone is not enough: the device must either have no power-of-two rule or grant
// the conditional exception to it, which Direct3D ties to limits such as clamped addressing and a
// single mip level.
bool NonPow2Allowed()
{
    const DWORD caps = g_DeviceCaps.TextureCaps;
    return g_D3DSettings.AllowNonPow2Textures &&
           (!(caps & D3DPTEXTURECAPS_POW2) || (caps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL));
}

// Turns the -1 of an unknown format into 0, which callers test as "cannot be copied row by row".
// R8G8B8 gives 24 / 8 = 3.
uint32_t BytesPerTexel(D3DFORMAT format)
{
    const int bpp = GetFormatBPP(format);
    return bpp > 0 ? uint32_t(bpp) / 8 : 0;
}

// A damaged picture set (a mod's) can fail hundreds of files, and a file
// asked for again fails again: each file's failure is logged once, naming
// it; failures of pictures without a name are thinned as one line.
RepeatedNames g_failedImageFiles;
RepeatedLine g_failedUnnamedImages;

// A count of zero means this repeat is not to be logged. A named file whose count is zero stays
// silent and does not fall through to the line for unnamed pictures.
void ReportImageFailure(const std::string& what, const char* npName)
{
    if (npName != nullptr && *npName != '\0') {
        if (const uint64_t n = g_failedImageFiles.Count(npName))
            Report(RepeatedLine::Text((what + " (file \"" + npName + "\")").c_str(), n).c_str());
    } else if (const uint64_t n = g_failedUnnamedImages.Count()) {
        Report(RepeatedLine::Text(what.c_str(), n).c_str());
    }
}

// Decodes an image into a new managed texture: powers of two when the device
// needs them, square when it wants square textures, the image in the
// top-left corner and the rest transparent black. What is wrong with the
// image goes to *npWhy.
HRESULT CreateTextureFromImage(const void* data, uint32_t size, IDirect3DTexture8** out, uint32_t* imageWidth,
                               uint32_t* imageHeight, std::string* npWhy)
{
    *out = nullptr;
    if (!g_pD3DDevice)
        return D3DERR_INVALIDCALL;
    const uint32_t maxW = MaxTextureWidth(), maxH = MaxTextureHeight();
    ImageDecodeOptions options;
    // The decoder takes one limit for both sides, so it gets the larger one. On a device with
    // unequal limits an image can pass here and still be too wide or too high, which the check
    // after rounding catches.
    options.maxDimension = std::max(maxW, maxH);
    DecodedImage image;
    std::string error;
    if (!DecodeImage(data, size, options, image, &error)) {
        char limits[96] = "";
        // The device limits are added only when the decoder's message contains this phrase, so the
        // match depends on its wording. With any other error the suffix stays empty.
        if (error.find("too large") != std::string::npos)
            std::snprintf(limits, sizeof limits, " (the device accepts textures up to %ux%u)", unsigned(maxW),
                          unsigned(maxH));
        *npWhy = "Image decoding failed: " + error + limits;
        return kImageInvalidData;
    }
    // The row copy below trusts these numbers, so they are checked first: a known texel size, a
    // non-empty image, a pitch that holds a whole row and a buffer that holds every row.
    const uint32_t texelBytes = ImageFormatBytesPerPixel(image.format);
    if (texelBytes == 0 || image.imageWidth == 0 || image.imageHeight == 0 ||
        image.pitch < image.imageWidth * texelBytes ||
        image.pixels.size() < size_t(image.pitch) * image.imageHeight) {
        *npWhy = "Image decoding failed: unexpected pixel layout";
        return kImageInvalidData;
    }
    // Rounding comes before squaring, and the larger of two powers of two is still one, so both
    // rules hold at the end. With both caps set, a 300x100 image goes to 512x128 and then to
    // 512x512.
    uint32_t w = image.imageWidth, h = image.imageHeight;
    if (DeviceNeedsPow2()) {
        w = NextPow2(w);
        h = NextPow2(h);
    }
    if (g_DeviceCaps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY)
        w = h = std::max(w, h);
    // Tested on the final size, since rounding or squaring can push an image that fits past the
    // limit. The message gives the image's own size, not the rounded one.
    if (w > maxW || h > maxH) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "Image of %ux%u texels is larger than the largest texture the device accepts (%ux%u).",
                      unsigned(image.imageWidth), unsigned(image.imageHeight), unsigned(maxW), unsigned(maxH));
        *npWhy = line;
        return D3DERR_INVALIDCALL;
    }
    IDirect3DTexture8* texture = nullptr;
    // One level only, so there are no mipmaps to fill. In the managed pool the texture can be
    // locked directly and Direct3D restores it after a device reset.
    HRESULT hr = g_pD3DDevice->CreateTexture(w, h, 1, 0, image.format, D3DPOOL_MANAGED, &texture);
    if (FAILED(hr) || !texture)
        return FAILED(hr) ? hr : E_FAIL;
    D3DLOCKED_RECT locked{};
    hr = texture->LockRect(0, &locked, nullptr, 0);
    if (FAILED(hr)) {
        texture->Release();
        return hr;
    }
    // Bytes in a full texture row, padding included. The pitch must cover all of it because the
    // loop below writes to the end of the row, not just to the end of the image.
    const size_t rowBytes = size_t(w) * texelBytes;
    if (locked.Pitch < 0 || size_t(locked.Pitch) < rowBytes || !locked.pBits) {
        texture->UnlockRect(0);
        texture->Release();
        *npWhy = "Image texture has a pitch too small for its width";
        return D3DERR_INVALIDCALL;
    }
    auto* dst = static_cast<uint8_t*>(locked.pBits);
    const size_t imageRow = size_t(image.imageWidth) * texelBytes;
    // Every byte of each texture row is written, because a new texture's contents are undefined.
    // For a 100-texel image at 4 bytes per texel in a 128-texel texture, 400 bytes are copied and
    // the remaining 112 cleared; rows below the image are cleared whole.
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* row = dst + size_t(y) * size_t(locked.Pitch);
        if (y < image.imageHeight) {
            std::memcpy(row, image.pixels.data() + size_t(y) * image.pitch, imageRow);
            std::memset(row + imageRow, 0, rowBytes - imageRow);
        } else {
            std::memset(row, 0, rowBytes);
        }
    }
    texture->UnlockRect(0);
    *out = texture;
    *imageWidth = image.imageWidth;
    *imageHeight = image.imageHeight;
    return S_OK;
}

// Reads a whole file from disk, bypassing the archives.
bool ReadDiskFile(const char* name, std::vector<uint8_t>& bytes)
{
    HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const DWORD size = GetFileSize(file, nullptr);
    // The size is checked before the buffer is resized, so an oversized file costs no allocation.
    bool ok = size != INVALID_FILE_SIZE && size <= kMaxImageFileBytes;
    if (ok) {
        bytes.resize(size);
        DWORD got = 0;
        // An empty file counts as a successful read with no bytes, and the caller has to test for
        // that. A read that returns fewer bytes than the file size is a failure.
        ok = size == 0 || (ReadFile(file, bytes.data(), size, &got, nullptr) && got == size);
    }
    CloseHandle(file);
    return ok;
}

} // namespace

// Falls back to 256 while the caps hold zero, so size checks still have a usable limit.
uint32_t MaxTextureWidth() { return g_DeviceCaps.MaxTextureWidth ? g_DeviceCaps.MaxTextureWidth : 256; }
uint32_t MaxTextureHeight() { return g_DeviceCaps.MaxTextureHeight ? g_DeviceCaps.MaxTextureHeight : 256; }

// ---------------------------------------------------------------------------
// Formats

int GetFormatBPP(D3DFORMAT format)
{
    // Counts storage bits, unused ones included: X8R8G8B8 is 32 and X1R5G5B5 is 16.
    // Block-compressed formats have no case here, so they are logged and give -1, and the copying
    // functions then refuse them.
    switch (format) {
    case D3DFMT_R8G8B8: return 24;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_X4R4G4B4: return 16;
    case D3DFMT_R3G3B2:
    case D3DFMT_A8: return 8;
    default: break;
    }
    // These labels are plain numbers and not D3DFORMAT enumerators, hence the switch on the
    // integer value.
    switch (uint32_t(format)) {
    case 40: return 16; // A8P8
    case 41: return 8;  // P8
    case 50: return 8;  // L8
    case 51: return 16; // A8L8
    case 52: return 8;  // A4L4
    default: break;
    }
    Report("Unknown format in GetFormatBPP");
    return -1;
}

// Formats with X bits give 0, since those bits carry no alpha, and so does the palette format 41.
// An unknown format gives -1, so a test for alpha must be "greater than 0" and not "non-zero".
int GetNumAlphaBits(D3DFORMAT format)
{
    switch (uint32_t(format)) {
    case D3DFMT_R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_R3G3B2:
    case D3DFMT_X4R4G4B4:
    case 41:
    case 50: return 0;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_A8:
    case D3DFMT_A8R3G3B2:
    case 40:
    case 51: return 8;
    case D3DFMT_A1R5G5B5: return 1;
    case D3DFMT_A4R4G4B4:
    case 52: return 4;
    default: break;
    }
    Report("Unknown format in GetNumAlphaBits");
    return -1;
}

// A null texture gives D3DFMT_UNKNOWN without a message, while a failed query is logged.
// GetSurfaceFormat behaves the same way.
D3DFORMAT GetTextureFormat(IDirect3DTexture8* texture)
{
    if (!texture)
        return D3DFMT_UNKNOWN;
    D3DSURFACE_DESC desc{};
    const HRESULT hr = texture->GetLevelDesc(0, &desc);
    if (FAILED(hr)) {
        LogFailure("Can't get texture desc in GetTextureBPP. The error was:", hr);
        return D3DFMT_UNKNOWN;
    }
    return desc.Format;
}

D3DFORMAT GetSurfaceFormat(IDirect3DSurface8* surface)
{
    if (!surface)
        return D3DFMT_UNKNOWN;
    D3DSURFACE_DESC desc{};
    const HRESULT hr = surface->GetDesc(&desc);
    if (FAILED(hr)) {
        LogFailure("Can't get surface desc in GetSurfaceBPP. The error was:", hr);
        return D3DFMT_UNKNOWN;
    }
    return desc.Format;
}

// ---------------------------------------------------------------------------
// Creating and copying

IDirect3DTexture8* CreateD3DTexture(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool)
{
    if (!g_pD3DDevice)
        return nullptr;
    // Zero sides become 1, as Direct3D cannot create an empty texture. The result can be larger
    // than requested after the adjustments below, so callers that need the real size must ask the
    // texture. Its texels are undefined until written.
    unsigned w = std::max(width, 1u), h = std::max(height, 1u);
    RoundTextureSizeToPow2(w, h);
    if (g_DeviceCaps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY)
        w = h = std::max(w, h);
    IDirect3DTexture8* texture = nullptr;
    const HRESULT hr = g_pD3DDevice->CreateTexture(w, h, 1, 0, format, pool, &texture);
    if (FAILED(hr) || !texture) {
        // A call that reports success but yields no texture is logged as E_FAIL, so the log never
        // shows a success code for a failure.
        LogFailure("Can't Create texture in CreateD3DTexture8A1R5G5B5. The error was:", FAILED(hr) ? hr : E_FAIL);
        return nullptr;
    }
    return texture;
}

// The array must hold 100 * 100 texels in rows without gaps. With a null array the texture is
// returned with undefined contents. If the device made it larger than 100x100, the texels outside
// that square are not written.
IDirect3DTexture8* CreateD3DTexture8A1R5G5B5(const uint16_t* texels)
{
    IDirect3DTexture8* texture = CreateD3DTexture(kMissingSpriteSize, kMissingSpriteSize, D3DFMT_A1R5G5B5,
                                                  D3DPOOL_MANAGED);
    if (!texture || !texels)
        return texture;
    D3DLOCKED_RECT locked{};
    const HRESULT hr = texture->LockRect(0, &locked, nullptr, 0);
    if (FAILED(hr)) {
        LogFailure("Can't lock texture in CreateD3DTexture8A1R5G5B5. The error was:", hr);
        texture->Release();
        return nullptr;
    }
    const size_t rowBytes = kMissingSpriteSize * sizeof(uint16_t);
    // The result of this query needs no check of its own: desc starts zeroed, so a failed call
    // leaves a width of 0 and the size test below refuses the texture.
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    if (locked.Pitch < 0 || size_t(locked.Pitch) < rowBytes || desc.Width < kMissingSpriteSize ||
        desc.Height < kMissingSpriteSize) {
        Report("Can't lock texture in CreateD3DTexture8A1R5G5B5: the texture is too small");
        texture->UnlockRect(0);
        texture->Release();
        return nullptr;
    }
    // The two sides step differently: the source by 100 texels per row, the texture by its pitch
    // in bytes, which may exceed the 200 bytes copied.
    for (uint32_t y = 0; y < kMissingSpriteSize; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch),
                    texels + size_t(y) * kMissingSpriteSize, rowBytes);
    texture->UnlockRect(0);
    return texture;
}

// On success the caller owns the array and must free it with delete[]. A failed allocation leaves
// *texels null and returns false instead of throwing.
bool CreateSingleColorRect(uint16_t** texels)
{
    if (!texels)
        return false;
    *texels = new (std::nothrow) uint16_t[kMissingSpriteSize * kMissingSpriteSize];
    if (!*texels) {
        Report("ERROR: Can't alloc memory in CreateSingleColorRect");
        return false;
    }
    std::fill_n(*texels, kMissingSpriteSize * kMissingSpriteSize, kMissingSpriteTexel);
    return true;
}

// Makes a new texture on each call, which the caller must release. The texel array is only needed
// until it has been copied, so it is freed whether or not the texture was made.
IDirect3DTexture8* CreateMissingSpriteTexture()
{
    uint16_t* texels = nullptr;
    if (!CreateSingleColorRect(&texels)) {
        Report("FATAL ERROR: can't create missing sprite symbol.");
        return nullptr;
    }
    IDirect3DTexture8* texture = CreateD3DTexture8A1R5G5B5(texels);
    delete[] texels;
    return texture;
}

// Copies the top-left area that both textures share, without scaling or format conversion; texels
// of a larger destination outside it keep their values. From 512x256 to 300x200, 200 rows of 300
// texels are copied. A texture cannot be copied onto itself, as its level would have to be locked
// twice.
HRESULT CopyTexture(IDirect3DTexture8* source, IDirect3DTexture8* destination)
{
    if (!source || !destination || source == destination)
        return E_FAIL;
    D3DSURFACE_DESC sd{}, dd{};
    HRESULT hr = source->GetLevelDesc(0, &sd);
    if (FAILED(hr)) {
        LogFailure("Can't get src texture desc in CopyTexture. The error was:", hr);
        return hr;
    }
    hr = destination->GetLevelDesc(0, &dd);
    if (FAILED(hr)) {
        LogFailure("Can't get dest texture desc in CopyTexture. The error was:", hr);
        return hr;
    }
    if (sd.Format != dd.Format)
        return E_FAIL;
    const uint32_t texelBytes = BytesPerTexel(sd.Format);
    if (texelBytes == 0)
        return E_FAIL;
    const uint32_t rows = std::min(sd.Height, dd.Height);
    const size_t rowBytes = size_t(std::min(sd.Width, dd.Width)) * texelBytes;
    D3DLOCKED_RECT sl{}, dl{};
    // The source is only read, so the flags keep the lock from marking it as changed, which would
    // cause a needless upload of a managed texture.
    hr = source->LockRect(0, &sl, nullptr, D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE);
    if (FAILED(hr)) {
        LogFailure("Can't lock src texture in CopyTexture. The error was:", hr);
        return hr;
    }
    hr = destination->LockRect(0, &dl, nullptr, 0);
    if (FAILED(hr)) {
        LogFailure("Can't lock dest texture in CopyTexture. The error was:", hr);
        source->UnlockRect(0);
        return hr;
    }
    if (sl.Pitch < 0 || dl.Pitch < 0 || size_t(sl.Pitch) < rowBytes || size_t(dl.Pitch) < rowBytes) {
        Report("Can't copy texture in CopyTexture: a row pitch is too small for the width");
        source->UnlockRect(0);
        destination->UnlockRect(0);
        return E_FAIL;
    }
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(static_cast<uint8_t*>(dl.pBits) + size_t(y) * size_t(dl.Pitch),
                    static_cast<const uint8_t*>(sl.pBits) + size_t(y) * size_t(sl.Pitch), rowBytes);
    // If this unlock fails, the destination must still be unlocked before returning, or it would
    // stay locked. The texels have been copied by then, but the caller still sees a failure.
    hr = source->UnlockRect(0);
    if (FAILED(hr)) {
        LogFailure("Can't unlock src texture in CopyTexture. The error was:", hr);
        destination->UnlockRect(0);
        return hr;
    }
    hr = destination->UnlockRect(0);
    if (FAILED(hr)) {
        LogFailure("Can't unlock dest texture in CopyTexture. The error was:", hr);
        return hr;
    }
    return S_OK;
}

// With a source, the result is either a texture holding the copy or null: one whose copy failed is
// released here, so callers never get it half filled. Without a source the contents are undefined.
IDirect3DTexture8* CreateTexture(uint32_t width, uint32_t height, D3DFORMAT format, IDirect3DTexture8* source,
                                 D3DPOOL pool)
{
    IDirect3DTexture8* texture = CreateD3DTexture(width, height, format, pool);
    if (!texture || !source)
        return texture;
    const HRESULT hr = CopyTexture(source, texture);
    if (FAILED(hr)) {
        LogFailure("Can't copy texture in CreateTexture. The error was:", hr);
        texture->Release();
        return nullptr;
    }
    return texture;
}

// Copies the rectangle to the top-left corner of the destination, or of a new managed texture when
// none is given. Returns the texture written to, so the caller gains a new one to release only if
// it passed a null destination. On failure the result is null and *rect is unchanged.
IDirect3DTexture8* CutTexture(IDirect3DTexture8* source, IDirect3DTexture8* destination, Rect* rect)
{
    if (!source)
        return nullptr;
    D3DSURFACE_DESC sd{};
    HRESULT hr = source->GetLevelDesc(0, &sd);
    if (FAILED(hr)) {
        LogFailure("Can't get src texture desc in CutTexture. The error was:", hr);
        return nullptr;
    }
    Rect r = rect ? *rect : Rect{0, 0, int32_t(sd.Width), int32_t(sd.Height)};
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    // The minimum is taken in 64 bits because the rectangle is signed and the texture size
    // unsigned; a negative right edge stays negative and is caught as empty below. On a 256x256
    // texture {-10, 5, 50, 300} becomes {0, 5, 50, 256}, a cut of 50x251 texels.
    r.right = std::min<int64_t>(r.right, sd.Width);
    r.bottom = std::min<int64_t>(r.bottom, sd.Height);
    if (r.left >= r.right || r.top >= r.bottom)
        return nullptr;
    const uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
    const uint32_t texelBytes = BytesPerTexel(sd.Format);
    if (texelBytes == 0)
        return nullptr;
    // Set only for a texture created here, so that fail() releases that one and never the caller's
    // destination.
    IDirect3DTexture8* made = nullptr;
    if (!destination) {
        made = CreateTexture(w, h, sd.Format, nullptr, D3DPOOL_MANAGED);
        if (!made)
            return nullptr;
        destination = made;
    }
    auto fail = [&]() -> IDirect3DTexture8* {
        if (made)
            made->Release();
        return nullptr;
    };
    D3DSURFACE_DESC dd{};
    hr = destination->GetLevelDesc(0, &dd);
    if (FAILED(hr)) {
        LogFailure("Can't get dest texture desc in CutTexture. The error was:", hr);
        return fail();
    }
    // The destination may be larger than the cut but not smaller, and a texture created above may
    // have been rounded up. Rows are copied as raw bytes, so the formats must be equal.
    if (dd.Format != sd.Format || dd.Width < w || dd.Height < h)
        return fail();
    // Locking just these areas makes pBits point at the first texel of each, so the copy loop
    // counts rows from 0 on both sides with no offsets. The pitch remains that of the whole
    // texture.
    const RECT srcRect{r.left, r.top, r.right, r.bottom};
    const RECT dstRect{0, 0, LONG(w), LONG(h)};
    D3DLOCKED_RECT sl{}, dl{};
    hr = source->LockRect(0, &sl, &srcRect, D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE);
    if (FAILED(hr)) {
        LogFailure("Can't lock src texture in CutTexture. The error was:", hr);
        return fail();
    }
    hr = destination->LockRect(0, &dl, &dstRect, 0);
    if (FAILED(hr)) {
        LogFailure("Can't lock dest texture in CutTexture. The error was:", hr);
        source->UnlockRect(0);
        return fail();
    }
    const size_t rowBytes = size_t(w) * texelBytes;
    if (sl.Pitch < 0 || dl.Pitch < 0 || size_t(sl.Pitch) < rowBytes || size_t(dl.Pitch) < rowBytes) {
        Report("Can't cut texture in CutTexture: a row pitch is too small for the width");
        source->UnlockRect(0);
        destination->UnlockRect(0);
        return fail();
    }
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(static_cast<uint8_t*>(dl.pBits) + size_t(y) * size_t(dl.Pitch),
                    static_cast<const uint8_t*>(sl.pBits) + size_t(y) * size_t(sl.Pitch), rowBytes);
    hr = source->UnlockRect(0);
    if (FAILED(hr)) {
        LogFailure("Can't unlock src texture in CutTexture. The error was:", hr);
        destination->UnlockRect(0);
        return fail();
    }
    hr = destination->UnlockRect(0);
    if (FAILED(hr)) {
        LogFailure("Can't unlock dest texture in CutTexture. The error was:", hr);
        return fail();
    }
    // Written only after everything succeeded. The rectangle now says where the cut lies in the
    // returned texture, which can be larger than w by h.
    if (rect)
        *rect = Rect{0, 0, int32_t(w), int32_t(h)};
    return destination;
}

// ---------------------------------------------------------------------------
// Loading images

namespace {

// The missing-sprite texture in place of an image that failed, with its size.
IDirect3DTexture8* MissingSprite(int* width, int* height)
{
    if (width)
        *width = int(kMissingSpriteSize);
    if (height)
        *height = int(kMissingSpriteSize);
    return CreateMissingSpriteTexture();
}

} // namespace

IDirect3DTexture8* LoadImageFromFileInMemoryIntoTexture(const void* data, uint32_t size, int* width, int* height,
                                                        bool missingSprite, const char* npName)
{
    if (!data || size == 0)
        return nullptr;
    IDirect3DTexture8* texture = nullptr;
    uint32_t iw = 0, ih = 0;
    std::string why;
    const HRESULT hr = CreateTextureFromImage(data, size, &texture, &iw, &ih, &why);
    if (SUCCEEDED(hr)) {
        if (width)
            *width = int(iw);
        if (height)
            *height = int(ih);
        // May replace the texture with one that has less padding, so the pointer is read again
        // afterwards. The result can be ignored: if the conversion fails, the padded texture is
        // still valid.
        ConvertTextureToNonPow2IfNeeded(&texture, int(iw), int(ih));
        return texture;
    }
    // A missing device or a failed creation or lock leaves the reason empty, so the general text
    // is used and the code logged next tells them apart.
    ReportImageFailure(why.empty() ? "LoadImageFromFileInMemoryIntoTexture: load failed" : why, npName);
    ReportCode(hr);
    return missingSprite ? MissingSprite(width, height) : nullptr;
}

IDirect3DTexture8* LoadImageFromFileIntoTexture(const char* fileName, int* width, int* height, bool diskFallback,
                                                bool missingSprite)
{
    if (!fileName)
        return nullptr;
    void* data = nullptr;
    DWORD size = 0;
    // The archives come first. Once a file is found there the outcome is final: if it does not
    // decode, the disk is not tried, even with diskFallback.
    if (LHFS::LoadFile(fileName, &data, &size))
        return LoadImageFromFileInMemoryIntoTexture(data, size, width, height, missingSprite, fileName);
    if (!diskFallback)
        return nullptr;
    std::vector<uint8_t> bytes;
    if (ReadDiskFile(fileName, bytes) && !bytes.empty())
        return LoadImageFromFileInMemoryIntoTexture(bytes.data(), uint32_t(bytes.size()), width, height,
                                                    missingSprite, fileName);
    ReportImageFailure("LoadImageFromFileIntoTexture: the image file cannot be read", fileName);
    return missingSprite ? MissingSprite(width, height) : nullptr;
}

// Swaps a padded texture for one of the image's own size where the device and settings allow it: a
// 300x200 image in a 512x256 texture moves to a 300x200 one. True means *texture was replaced and
// the old texture's reference released, so copies of the old pointer must not be used.
bool ConvertTextureToNonPow2IfNeeded(IDirect3DTexture8** texture, int imageWidth, int imageHeight)
{
    if (!texture || !*texture || !NonPow2Allowed() || imageWidth <= 0 || imageHeight <= 0)
        return false;
    D3DSURFACE_DESC desc{};
    const HRESULT hr = (*texture)->GetLevelDesc(0, &desc);
    if (FAILED(hr)) {
        LogFailure("Can't get texture desc in ConvertTextureToNonPow2IfNeeded. The error was:", hr);
        return false;
    }
    // Nothing to gain when neither side has padding. Padding on one side is enough to go on.
    if (desc.Width <= uint32_t(imageWidth) && desc.Height <= uint32_t(imageHeight))
        return false;
    // The image sits in the top-left corner, which is the part CreateTexture copies, so only
    // padding is lost. The old texture is released after this succeeds, so a failure leaves the
    // caller with a working one.
    IDirect3DTexture8* exact =
        CreateTexture(uint32_t(imageWidth), uint32_t(imageHeight), desc.Format, *texture, D3DPOOL_MANAGED);
    if (!exact) {
        Report("Error creating non-pow2 texture.");
        return false;
    }
    (*texture)->Release();
    *texture = exact;
    return true;
}
