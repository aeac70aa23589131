// Z-combining of sprites; see ZCombine.h.
#include "render/images/ZCombine.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/Report.h"
#include "render/textures/TexelOps.h"
#include "render/textures/TextureLoad.h"

namespace {

// Number for the next combined bitmap's name; ZCombineBitmaps advances it and GetZCombineCounter
// reads it.
int s_counter = 0;

// Goes through memcpy because pixel rows are plain bytes with no promise of alignment for T. The
// bytes are taken in the machine's own order, so the result is the little-endian value on a
// little-endian machine.
template <class T>
inline T LoadLE(const uint8_t* p)
{
    T value;
    memcpy(&value, p, sizeof(T));
    return value;
}

// One row of n pixels: the depth test and both writes without branches, so
// that the compiler can vectorise the loop. Equal depth: the piece wins.
template <class T>
inline void ZTestSpan(const uint8_t* __restrict ds, const uint8_t* __restrict colors, uint8_t* __restrict z,
                      uint8_t* __restrict out, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t s = ds[i], d = z[i];
        // Both writes happen for every pixel, with the old value written back on a loss. With s =
        // 5 and d = 5 the piece wins; with s = 4 and d = 5 the target keeps its depth and colour.
        // A piece pixel of depth 0 still wins over target depth 0, so its key colour is copied
        // there. The four buffers must not overlap, as __restrict promises.
        const bool win = s >= d;
        z[i] = win ? s : d;
        T c, old;
        memcpy(&c, colors + size_t(i) * sizeof(T), sizeof(T));
        memcpy(&old, out + size_t(i) * sizeof(T), sizeof(T));
        const T value = win ? c : old;
        memcpy(out + size_t(i) * sizeof(T), &value, sizeof(T));
    }
}

// Decodes the next `count` elements of a cursor into a row buffer, a block
// at a time.
template <class T>
void DecodeRow(RleReader<T>& reader, T* out, uint32_t count)
{
    uint32_t x = 0;
    while (x < count) {
        // BlockLeft has to come before InRun and LiteralAt: it steps to the next block when the
        // current one is used up, and the other two merely describe the current block. It gives at
        // least 1, so the loop always moves on, even past the end of the stream.
        const uint32_t n = std::min(count - x, reader.BlockLeft());
        if (reader.InRun())
            std::fill(out + x, out + x + n, reader.RunValue());
        else
            memcpy(out + x, reader.LiteralAt(), size_t(n) * sizeof(T));
        // A block may reach over the end of a row. With 5 elements left in a run and 3 wanted, 3
        // are filled and the cursor keeps the other 2 for the next row.
        reader.Advance(n);
        x += n;
    }
}

// The z-tested copy: each row of the piece is decoded from the cursors into
// two row buffers (never the whole piece), then tested and copied in one
// pass. A depth run (the empty space of a piece, depth 0) only fills target
// pixels whose depth is still 0.
template <class T>
void ZTestCopy(RleReader8& depth, RleReader<T>& color, uint8_t* target, int pitch, uint8_t* depthTarget,
               int depthPitch, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    // The two row buffers are allocated once and overwritten by each row.
    std::vector<uint8_t> depthRow(static_cast<size_t>(width));
    std::vector<T> colorRow(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        // The cursors run on from row to row with no seeking, so width must be the full width of
        // the piece. A narrower width would shift every later row, which is why a piece is drawn
        // whole or not at all. Both cursors must also advance by the same count, to keep each
        // depth with its colour.
        DecodeRow(depth, depthRow.data(), uint32_t(width));
        DecodeRow(color, colorRow.data(), uint32_t(width));
        ZTestSpan<T>(depthRow.data(), reinterpret_cast<const uint8_t*>(colorRow.data()),
                     depthTarget + ptrdiff_t(y) * depthPitch, target + ptrdiff_t(y) * pitch, uint32_t(width));
    }
}

void ReportHr(const char* message, HRESULT hr)
{
    Report(message);
    ReportCode(hr);
}

// Checks a planes piece against the first piece's pixel size.
bool PieceFits(Bitmap* bitmap, ZCFrame* frame, ZCBuffer* depth, int bytesPerPixel)
{
    // Either plane may be absent or hold no data, so this test guards the reads below.
    if (!frame || !depth || !frame->data || !depth->bytes)
        return false;
    // The bitmap's own size must match too, because ZCombineBitmaps measures the box from the
    // bitmaps while the copy goes by the frame. Equal pixel size matters because the colour cursor
    // is chosen from the target format, not from the piece's.
    return frame->BytesPerPixel() == bytesPerPixel && depth->width == frame->width &&
           depth->height == frame->height && bitmap->width == frame->width && bitmap->height == frame->height;
}

} // namespace

int GetZCombineCounter() { return s_counter; }

void ZTestCopyRle16(RleReader8& depth, RleReader16& color, uint8_t* target, int pitch, uint8_t* depthTarget,
                    int depthPitch, int width, int height)
{
    ZTestCopy<uint16_t>(depth, color, target, pitch, depthTarget, depthPitch, width, height);
}

void ZTestCopyRle32(RleReader8& depth, RleReader32& color, uint8_t* target, int pitch, uint8_t* depthTarget,
                    int depthPitch, int width, int height)
{
    ZTestCopy<uint32_t>(depth, color, target, pitch, depthTarget, depthPitch, width, height);
}

// Draws one piece into the locked colour picture and its depth plane. The offsets are in pixels
// from the top left of the target, and the caller keeps the lock and both planes. A piece that
// sticks out is refused rather than clipped, since the cursors decode whole rows.
bool ZCombinePlanes(ZCBuffer* depthPlane, int rowOffset, int columnOffset, const D3DLOCKED_RECT& target,
                    D3DFORMAT targetFormat, int targetWidth, int targetHeight, ZCBuffer* depthTarget,
                    ZCFrame* frame)
{
    if (!depthTarget || !frame || !depthPlane || targetWidth <= 0 || targetHeight <= 0 || !depthTarget->bytes)
        return false;
    // The piece must lie inside the target.
    if (rowOffset < 0 || columnOffset < 0 || columnOffset + frame->width > targetWidth ||
        rowOffset + frame->height > targetHeight || depthTarget->width != targetWidth ||
        depthTarget->height != targetHeight) {
        Report("ERROR: z-combine piece outside the combined picture.");
        return false;
    }
    // Colour rows are target.Pitch bytes apart, which can exceed the pixel data of a row; the
    // column is added below, once the pixel size is known.
    uint8_t* colorAt = static_cast<uint8_t*>(target.pBits) + ptrdiff_t(rowOffset) * target.Pitch;
    // Depth is one byte per pixel without padding, so the row step is the target width: at width
    // 100, row 2, column 5 the offset is 205. This relies on the check above that the depth plane
    // has the target's size.
    uint8_t* depthAt = depthTarget->bytes + size_t(rowOffset) * size_t(targetWidth) + size_t(columnOffset);
    RleReader8 depth;
    // A raw plane takes the same path as an RLE one: the cursor treats it as one long literal
    // block. Runs in the depth plane stand for depth 0.
    depth.Init(depthPlane->bytes, uint32_t(depthPlane->size), 0, !depthPlane->rle);
    switch (GetFormatBPP(targetFormat)) {
    case 16: {
        RleReader16 color;
        // Runs in the colour plane stand for the 16-bit colour key, so the key has to match the
        // element size of the cursor.
        color.Init(frame->data, uint32_t(frame->size), kRleRun16, !frame->rle);
        ZTestCopyRle16(depth, color, colorAt + size_t(columnOffset) * 2, target.Pitch, depthAt, targetWidth,
                       frame->width, frame->height);
        return true;
    }
    case 32: {
        RleReader32 color;
        color.Init(frame->data, uint32_t(frame->size), kRleRun32, !frame->rle);
        ZTestCopyRle32(depth, color, colorAt + size_t(columnOffset) * 4, target.Pitch, depthAt, targetWidth,
                       frame->width, frame->height);
        return true;
    }
    default: {
        char message[96];
        snprintf(message, sizeof(message), "ERROR: Unsupported texture format (%d) for zcombining.",
                 int(targetFormat));
        Report(message, true);
        return true;
    }
    }
}

// Combines pieces that carry depth and colour planes into one new managed texture in the format of
// the first piece. It is all or nothing: if one piece fails, the texture is released and null is
// returned. On success the caller receives the texture's reference.
IDirect3DTexture8* ZCombine2(const ZCombinePiece* pieces, int count, int left, int top, int right, int bottom)
{
    if (!pieces || count < 1 || !pieces[0].bitmap)
        return nullptr;
    const D3DFORMAT format = pieces[0].bitmap->GetFormat();
    const int width = right - left, height = bottom - top;
    if (width <= 0 || height <= 0 || width > kMaxPlaneSide || height > kMaxPlaneSide)
        return nullptr;
    ZCFrame* firstFrame = nullptr;
    ZCBuffer* firstDepth = nullptr;
    pieces[0].bitmap->GetZCPlanes(&firstFrame, &firstDepth);
    // The first piece sets the pixel size that PieceFits demands of the others. The first piece
    // itself goes through the same checks in the loop.
    const int bytesPerPixel = firstFrame ? firstFrame->BytesPerPixel() : 0;

    IDirect3DTexture8* texture = CreateTexture(uint32_t(width), uint32_t(height), format, nullptr, D3DPOOL_MANAGED);
    if (!texture)
        return nullptr;
    // The pieces need not cover the whole box, so the texture is filled before any of them is
    // drawn.
    if (FAILED(FillTextureAC(texture, nullptr, 0))) {
        texture->Release();
        return nullptr;
    }
    ZCBuffer depthTarget;
    // Depth starts at 0, the lowest value, and ties go to the piece, so the first piece to reach a
    // pixel always lands there.
    if (!depthTarget.Create(width, height, true, 0)) {
        texture->Release();
        return nullptr;
    }
    D3DLOCKED_RECT locked{};
    HRESULT hr = texture->LockRect(0, &locked, nullptr, 0);
    if (FAILED(hr)) {
        ReportHr("Can't lock dest texture in ZCombine2. The error was:", hr);
        texture->Release();
        return nullptr;
    }
    // Failures inside the loop clear this flag instead of returning, so that the single UnlockRect
    // below is reached on every path.
    bool all = true;
    for (int i = 0; i < count && all; ++i) {
        Bitmap* bitmap = pieces[i].bitmap;
        ZCFrame* frame = nullptr;
        ZCBuffer* depth = nullptr;
        if (!bitmap || bitmap->GetZCPlanes(&frame, &depth) != 2) {
            all = false;
            break;
        }
        if (!PieceFits(bitmap, frame, depth, bytesPerPixel)) {
            Report("ERROR: z-combine piece of another pixel size or with planes of different sizes.");
            all = false;
            break;
        }
        // Piece positions are turned into offsets inside the box: with left = -10, a piece at x =
        // 5 starts at column 15. Pieces are drawn in array order, so at equal depth the later one
        // shows.
        all = ZCombinePlanes(depth, pieces[i].y - top, pieces[i].x - left, locked, format, width, height,
                             &depthTarget, frame);
    }
    texture->UnlockRect(0);
    if (!all) {
        texture->Release();
        return nullptr;
    }
    return texture;
}

// Reads depth from the green channel and scales it to 0..1, so that depths kept in different
// formats can be compared. Other formats give -1, which is below every real depth.
float PixelZValue(D3DFORMAT format, const void* pixel)
{
    const uint8_t* p = static_cast<const uint8_t*>(pixel);
    switch (format) {
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        // In memory these formats run blue, green, red, so byte 1 is green.
        return float(p[1]) / 255.0f;
    case D3DFMT_R5G6B5:
        // Green is the six bits from bit 5 up: 0x07E0 gives 63, which becomes 1.0.
        return float((LoadLE<uint16_t>(p) >> 5) & 0x3F) / 63.0f;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        // Here green has five bits, so the scale differs: 0x03E0 gives 31, which becomes 1.0.
        return float((LoadLE<uint16_t>(p) >> 5) & 0x1F) / 31.0f;
    default:
        return -1.0f;
    }
}

// Copies one pixel between formats that share a colour layout; for other pairs the target is left
// untouched. The argument order is crossed: the target's format comes before the target, and the
// source's format comes last.
void ConvertPixel(const void* source, D3DFORMAT targetFormat, void* target, D3DFORMAT sourceFormat)
{
    const uint8_t* s = static_cast<const uint8_t*>(source);
    uint8_t* t = static_cast<uint8_t*>(target);
    switch (sourceFormat) {
    case D3DFMT_R8G8B8:
        if (targetFormat == D3DFMT_R8G8B8) {
            memcpy(t, s, 3);
        } else if (targetFormat == D3DFMT_A8R8G8B8 || targetFormat == D3DFMT_X8R8G8B8) {
            // The same three colour bytes; the fourth byte stays as it was.
            t[0] = s[0];
            t[1] = s[1];
            t[2] = s[2];
        }
        break;
    case D3DFMT_A8R8G8B8:
        if (targetFormat == D3DFMT_A8R8G8B8 || targetFormat == D3DFMT_X8R8G8B8)
            memcpy(t, s, 4);
        break;
    case D3DFMT_X8R8G8B8:
        if (targetFormat == D3DFMT_A8R8G8B8) {
            memcpy(t, s, 3);
            // The source's fourth byte carries no alpha, so the target pixel is made opaque.
            t[3] = 0xFF;
        } else if (targetFormat == D3DFMT_X8R8G8B8) {
            memcpy(t, s, 4);
        }
        break;
    case D3DFMT_R5G6B5:
        if (targetFormat == D3DFMT_R5G6B5)
            memcpy(t, s, 2);
        break;
    case D3DFMT_X1R5G5B5:
        if (targetFormat == D3DFMT_X1R5G5B5) {
            memcpy(t, s, 2);
        } else if (targetFormat == D3DFMT_A1R5G5B5) {
            t[0] = s[0];
            // The top bit of the high byte is the alpha bit, set here to make the pixel opaque:
            // 0x1234 becomes 0x9234.
            t[1] = uint8_t(s[1] | 0x80);
        }
        break;
    case D3DFMT_A1R5G5B5:
        if (targetFormat == D3DFMT_X1R5G5B5 || targetFormat == D3DFMT_A1R5G5B5)
            memcpy(t, s, 2);
        break;
    default:
        break;
    }
}

// Combines one piece held as two textures, colour and depth, into a target pair, pixel by pixel on
// the CPU. Unlike ZCombinePlanes it clips the piece to the target. The formats may differ, since
// depths are compared as fractions and pixels go through ConvertPixel.
bool ZCombine(IDirect3DTexture8* target, IDirect3DTexture8* targetDepth, IDirect3DTexture8* source,
              IDirect3DTexture8* sourceDepth, int x, int y)
{
    if (!target || !targetDepth || !source || !sourceDepth)
        return false;
    D3DSURFACE_DESC dd{}, dzd{}, sd{}, szd{};
    HRESULT hr;
    if (FAILED(hr = target->GetLevelDesc(0, &dd))) {
        ReportHr("Can't get dest texture desc in ZCombine. The error was:", hr);
        return false;
    }
    if (FAILED(hr = targetDepth->GetLevelDesc(0, &dzd))) {
        ReportHr("Can't get destz texture desc in ZCombine. The error was:", hr);
        return false;
    }
    if (FAILED(hr = source->GetLevelDesc(0, &sd))) {
        ReportHr("Can't get src texture desc in ZCombine. The error was:", hr);
        return false;
    }
    if (FAILED(hr = sourceDepth->GetLevelDesc(0, &szd))) {
        ReportHr("Can't get srcz texture desc in ZCombine. The error was:", hr);
        return false;
    }
    // The area in use is what both target textures cover, so one rectangle can address the two of
    // them.
    const int w = int(std::min(dd.Width, dzd.Width)), h = int(std::min(dd.Height, dzd.Height));
    Rect t{0, 0, w, h};
    // s is the same area as t, seen from the source. With w = 100 and x = 30 it spans -30 to 70
    // and then, as x is positive, 0 to 70, against 30 to 100 in t. With x = -10 it spans 10 to
    // 110, which skips the first 10 source columns.
    Rect s{-x, -y, w - x, h - y};
    if (x > 0) {
        t.left = x;
        s.left = 0;
    }
    if (y > 0) {
        t.top = y;
        s.top = 0;
    }
    // Cuts the right and bottom edges to the source size and takes the same amount off t, so both
    // rectangles stay equally large. With s from 0 to 70, t from 30 to 100 and a source 40 wide, s
    // ends at 40 and t at 70.
    auto clip = [&](int sourceWidth, int sourceHeight) {
        if (s.right > sourceWidth) {
            t.right -= s.right - sourceWidth;
            s.right = sourceWidth;
        }
        if (s.bottom > sourceHeight) {
            t.bottom -= s.bottom - sourceHeight;
            s.bottom = sourceHeight;
        }
    };
    clip(int(sd.Width), int(sd.Height));
    if (!t.IsValid() || !s.IsValid()) {
        Report("Empty intersection in ZCombine(1).");
        return false;
    }
    // The depth texture may be smaller than the colour texture, so the area is cut a second time
    // and checked again.
    clip(int(szd.Width), int(szd.Height));
    if (!t.IsValid() || !s.IsValid() || t.right - t.left != s.right - s.left ||
        t.bottom - t.top != s.bottom - s.top) {
        Report("Empty intersection in ZCombine(2).");
        return false;
    }
    // Whole bytes per pixel, used as column steps. A format below 8 bits gives 0 and is refused,
    // as it cannot be stepped through by bytes.
    const int tb = GetFormatBPP(dd.Format) / 8, tzb = GetFormatBPP(dzd.Format) / 8;
    const int sb = GetFormatBPP(sd.Format) / 8, szb = GetFormatBPP(szd.Format) / 8;
    if (tb < 1 || tzb < 1 || sb < 1 || szb < 1)
        return false;

    // All four textures are locked together. Each failure path unlocks those already locked, in
    // reverse order, so a new lock here needs its unlock in every later path.
    D3DLOCKED_RECT lt{}, ltz{}, ls{}, lsz{};
    if (FAILED(hr = target->LockRect(0, &lt, nullptr, 0))) {
        ReportHr("Can't lock dest texture in ZCombine. The error was:", hr);
        return false;
    }
    if (FAILED(hr = targetDepth->LockRect(0, &ltz, nullptr, 0))) {
        ReportHr("Can't lock destz texture in ZCombine. The error was:", hr);
        target->UnlockRect(0);
        return false;
    }
    if (FAILED(hr = source->LockRect(0, &ls, nullptr, D3DLOCK_READONLY))) {
        ReportHr("Can't lock src texture in ZCombine. The error was:", hr);
        targetDepth->UnlockRect(0);
        target->UnlockRect(0);
        return false;
    }
    if (FAILED(hr = sourceDepth->LockRect(0, &lsz, nullptr, D3DLOCK_READONLY))) {
        ReportHr("Can't lock srcz texture in ZCombine. The error was:", hr);
        source->UnlockRect(0);
        targetDepth->UnlockRect(0);
        target->UnlockRect(0);
        return false;
    }
    for (int row = 0; row < t.bottom - t.top; ++row) {
        uint8_t* tp = static_cast<uint8_t*>(lt.pBits) + ptrdiff_t(t.top + row) * lt.Pitch;
        uint8_t* tzp = static_cast<uint8_t*>(ltz.pBits) + ptrdiff_t(t.top + row) * ltz.Pitch;
        const uint8_t* sp = static_cast<const uint8_t*>(ls.pBits) + ptrdiff_t(s.top + row) * ls.Pitch;
        const uint8_t* szp = static_cast<const uint8_t*>(lsz.pBits) + ptrdiff_t(s.top + row) * lsz.Pitch;
        for (int col = 0; col < t.right - t.left; ++col) {
            uint8_t* tPixel = tp + size_t(t.left + col) * size_t(tb);
            uint8_t* tzPixel = tzp + size_t(t.left + col) * size_t(tzb);
            const uint8_t* sPixel = sp + size_t(s.left + col) * size_t(sb);
            const uint8_t* szPixel = szp + size_t(s.left + col) * size_t(szb);
            const float d = PixelZValue(dzd.Format, tzPixel);
            const float z = PixelZValue(szd.Format, szPixel);
            // A tie goes to the source, the same rule as in ZTestSpan.
            if (z >= d) {
                ConvertPixel(sPixel, dd.Format, tPixel, sd.Format);
                // The depth is stored together with the colour, so that the next piece is tested
                // against what is now visible.
                ConvertPixel(szPixel, dzd.Format, tzPixel, szd.Format);
            }
        }
    }
    sourceDepth->UnlockRect(0);
    source->UnlockRect(0);
    targetDepth->UnlockRect(0);
    target->UnlockRect(0);
    return true;
}

// The way for pieces kept as texture pairs instead of planes. Each piece is merged by ZCombine
// into a result texture and a temporary depth texture; the result is returned and the caller holds
// its reference. One failing piece discards the whole picture.
IDirect3DTexture8* ZCombineTextures(const ZCombinePiece* pieces, int count, int left, int top, int right,
                                    int bottom)
{
    if (!pieces || count < 1 || !pieces[0].bitmap)
        return nullptr;
    const D3DFORMAT format = pieces[0].bitmap->GetFormat();
    const uint32_t width = uint32_t(right - left), height = uint32_t(bottom - top);
    IDirect3DTexture8* result = CreateTexture(width, height, format, nullptr, D3DPOOL_MANAGED);
    if (!result)
        return nullptr;
    // The depth texture is read and written through locks alone and is not drawn, so the scratch
    // pool is enough. It shares the colour format because ZCombine keeps depth in the green
    // channel.
    IDirect3DTexture8* depth = CreateTexture(width, height, format, nullptr, D3DPOOL_SCRATCH);
    if (!depth || FAILED(FillTextureAC(result, nullptr, 0)) || FAILED(FillTextureAC(depth, nullptr, 0))) {
        if (depth)
            depth->Release();
        result->Release();
        return nullptr;
    }
    bool all = true;
    for (int i = 0; i < count && all; ++i) {
        // The first texture of a piece supplies colour and the second depth; a piece without both
        // ends the combine.
        TexPieceD3D8* piece = pieces[i].bitmap ? pieces[i].bitmap->GetTexPiece() : nullptr;
        if (!piece || !piece->texture || !piece->secondTexture) {
            all = false;
            break;
        }
        all = ZCombine(result, depth, piece->texture, piece->secondTexture, pieces[i].x - left,
                       pieces[i].y - top);
    }
    // The depth texture is needed just while pieces are merged, so it goes on success and on
    // failure alike.
    depth->Release();
    if (!all) {
        result->Release();
        return nullptr;
    }
    return result;
}

// Measures the box around all pieces, combines them into one texture and registers the result as a
// new bitmap. Null means nothing was registered, and x and y are then left as they were.
SimpleTexD3D8* ZCombineBitmaps(const ZCombinePiece* pieces, int count, int* x, int* y)
{
    if (!pieces || count < 1)
        return nullptr;
    // The box starts inside out, so that its starting edges do not pass for the corner of a piece.
    Rect box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (int i = 0; i < count; ++i) {
        Bitmap* bitmap = pieces[i].bitmap;
        if (!bitmap)
            return nullptr;
        // Loading comes first because the size read below belongs to the bitmap.
        bitmap->EnsureLoaded();
        box.AddPoint(pieces[i].x, pieces[i].y);
        // This is the last pixel of the piece, not the one after it: x = 5 and width = 10 give 14.
        box.AddPoint(pieces[i].x + bitmap->width - 1, pieces[i].y + bitmap->height - 1);
    }
    char name[32];
    // The number is taken before the box is checked, so a combine that fails from here on uses one
    // up as well. The gaps are harmless, since the number just keeps names apart.
    snprintf(name, sizeof(name), ":::zc%d", s_counter++);
    if (!box.IsValid())
        return nullptr;
    // The first piece decides the way for all of them. If it has both planes, ZCombine2 refuses
    // the set when a later piece lacks them; the two kinds are not mixed.
    IDirect3DTexture8* texture = pieces[0].bitmap->GetZCPlanes(nullptr, nullptr) == 2
                                     ? ZCombine2(pieces, count, box.left, box.top, box.right, box.bottom)
                                     : ZCombineTextures(pieces, count, box.left, box.top, box.right, box.bottom);
    if (!texture)
        return nullptr;
    SimpleTexD3D8* bitmap = new SimpleTexD3D8(name, texture, box.right - box.left, box.bottom - box.top);
    // The bitmap goes either to the current group or to the general registry, not to both.
    if (g_pCurrentBitmapGroup)
        g_pCurrentBitmapGroup->Add(bitmap);
    else
        RegisterBitmap(bitmap);
    // Both outputs are optional. They give the top left corner of the box, which the caller needs
    // to place the combined bitmap where the pieces were.
    if (x)
        *x = box.left;
    if (y)
        *y = box.top;
    return bitmap;
}
