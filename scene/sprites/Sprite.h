// Sprite: one frame of an animation - a counted reference to a Bitmap placed
// as a quadrilateral relative to the animation's position, with a delay.
//
// Corners: corner 1 (x1, y1) is the top-left of the picture. When corners 2
// to 4 are all zero the sprite is axis-aligned and takes its size from the
// bitmap; otherwise the four corners are explicit, inclusive pixel positions
// (top-left, top-right, bottom-left, bottom-right) and the picture may be
// mirrored, scaled or deformed into any quad.
//
// Stored forms: packed records version 0 and 1 (SerialReader / SerialWriter,
// little-endian, field by field) and the loose record of the tool files.
#pragma once

#include <cstdint>

#include "render/textures/Bitmap.h"
#include "render/device/SpriteDraw.h"

class SerialReader;
class SerialWriter;

// Flag bits of a sprite (recomputed by ClassifyCorners; bits 5-7 are kept).
constexpr uint8_t kSpriteMirrorX = 0x01;  // explicit rectangle with x2 < x1
constexpr uint8_t kSpriteMirrorY = 0x02;  // explicit rectangle with y3 < y1
constexpr uint8_t kSpriteScaledX = 0x04;  // rectangle width differs from the bitmap's
constexpr uint8_t kSpriteScaledY = 0x08;  // rectangle height differs from the bitmap's
constexpr uint8_t kSpriteDeformed = 0x10; // corners are not an axis-parallel rectangle
constexpr uint8_t kSpriteDrawMirror = 0x20; // handed to the bitmap's draw

// The bitmap-id table of an enclosing file (packed version 1 records that
// name their bitmap by number).
class BitmapIdSource {
public:
    virtual ~BitmapIdSource() = default;
    // The bitmap of an id with one reference added, and the offset rectangle
    // whose left and top move the sprite; null when the id is unknown.
    virtual Bitmap* GetBitmapById(int id, Rect* offset) = 0;
};

class BitmapIdSink {
public:
    virtual ~BitmapIdSink() = default;
    // True when the file names bitmaps by id.
    virtual bool UsesIds() = 0;
    // The id for a bitmap name (-1 when it has none).
    virtual int GetBitmapId(const char* name) = 0;
};

// Global reading state shared by every sprite reader.
// While >= 0, a record without a bitmap name gets the placeholder
// "invalid%04d.tga" with this number, and the number increases.
extern int32_t g_SpritePlaceholderCounter;

class Sprite {
public:
    explicit Sprite(const char* bitmapName = nullptr);
    explicit Sprite(int delay);
    // Reads the loose record from the handle (see LoadSpriteBin).
    explicit Sprite(HANDLE file);
    ~Sprite();
    Sprite(const Sprite&) = delete;
    Sprite& operator=(const Sprite&) = delete;

    // Shares the bitmap (one reference added); the bitmap id is not copied.
    Sprite* Clone() const;

    // Takes a reference of its own to the bitmap (null allowed) and drops the old one.
    void SetBitmap(Bitmap* bitmap);
    Bitmap* GetBitmap() const { return bitmap; }
    const char* GetBitmapName() const { return bitmap ? bitmap->GetName() : nullptr; }

    // ---- geometry -------------------------------------------------------------
    bool HasExplicitCorners() const { return x2 || y2 || x3 || y3 || x4 || y4; }
    void ClassifyCorners();
    void MakeCornersExplicit();
    bool GetCorner(int n, int& x, int& y) const;
    bool GetBoundingRect(Rect& out) const;
    void SetPos(int x, int y);
    void Move(int dx, int dy);
    void CopyCorners(const Sprite* other);
    void Scale(float sx, float sy, int ox, int oy);
    void MoveByScaledPosition(float sx, float sy, int ox, int oy);
    void Rotate(double angle);
    void ReplaceBitmap(Bitmap* old, Bitmap* replacement, int mode);
    void ResetDuration();
    void SetDelay(int delayMs)
    {
        delay = delayMs;
        ResetDuration();
    }
    bool IsEqual(const Sprite* other) const;
    bool IntersectsRect(const Rect* r) const;
    bool IsInsideRect(const Rect* r) const;
    int GetMemorySize() const;
    // The four corners as floats (the axis-aligned quad from the bitmap size).
    void GetQuad(SpriteQuad& out) const;

    // ---- drawing and hit testing (x, y: the animation's drawing position) -------
    int Draw(int x, int y, const CornerColors* colors) const;
    int DrawColored(uint32_t color, int x, int y) const;
    void DrawQuad(const SpriteQuad& quad, const CornerColors* colors) const;
    void SetClipRect(const Rect* r) const;
    bool HitTest(int x, int y, int mode) const;
    // The ARGB of the picture at a point; 0 where there is none.
    uint32_t GetPixel(int x, int y, int mode) const;
    bool PointToTexture(int px, int py, float& u, float& v) const;
    // Draws the frame as a shadow-like quad into the alpha channel: every
    // corner, moved by (ax, ay), is projected away from a light at (lx, ly)
    // of height lh with the base point (bx, by) and the plane factors p1-p3.
    // Flags bit 0 keeps left and right; otherwise they are exchanged.
    void DrawProjected(int ax, int ay, int bx, int by, int p1, int p2, int p3, int lx, int lh, int ly,
                       int drawFlags) const;
    // The same with the left corners based at (left, top) and the right ones
    // at (right, bottom).
    void DrawProjectedInRect(int ax, int ay, int left, int top, int right, int bottom, int p1, int p2, int p3,
                             int lx, int lh, int ly, int drawFlags) const;

    // ---- cropping (SpriteCrop.cpp) -------------------------------------------------
    // Crops the picture's transparent border, saves it under its file name
    // and moves the sprite so the picture stays where it was on screen.
    void CropTransparentColor();
    // The edges moved by (left, top, right, bottom) pixels.
    void PositionSpriteAfterCropTransparentColor(int left, int top, int right, int bottom);
    // Crops the picture's z-buffer image (the name with "ZB" before the
    // extension) to the picture's opaque box and saves it; false when there is
    // no z-buffer image of the picture's size.
    bool CropZBuffer(Rect* outCrop);

    // ---- bitmap swaps -----------------------------------------------------------
    void PrepareDispRect();
    void PrepareMultitexturing(const SpriteQuad* stage);
    static void ForceReleaseBitmap(Bitmap* bitmap);

    // ---- stored forms -------------------------------------------------------------
    bool ReadPackedV0(SerialReader& reader);
    bool ReadPackedV1(SerialReader& reader, BitmapIdSource* ids);
    bool WritePackedV0(SerialWriter& writer) const;
    bool WritePackedV1(SerialWriter& writer, BitmapIdSink* ids) const;
    // The loose record of the tool files: a bitmap reference, the eight corner
    // values and the delay. Reading takes an LHFS handle, writing a disk file
    // handle positioned at its end. False when the file ends early.
    bool LoadSpriteBin(HANDLE file);
    bool WriteSpriteBin(HANDLE file) const;

    int32_t bitmapId = -1;
    Bitmap* bitmap = nullptr;
    int32_t x1 = 0, y1 = 0;
    int32_t x2 = 0, y2 = 0;
    int32_t x3 = 0, y3 = 0;
    int32_t x4 = 0, y4 = 0;
    int32_t delay = 0;
    int64_t duration = 0;
    uint8_t flags = 0;

private:
    // Where the bitmap (and so the mapping) lies: the pixel of the picture
    // under an animation-relative point, false when none.
    bool MapToBitmap(int x, int y, int& bx, int& by) const;
    // Name lookup of the readers; placeholders for empty names.
    static Bitmap* LookUpBitmap(const char* name);
    static Bitmap* NextPlaceholder();
    // outer: an axis-aligned sprite's right and bottom corners lie one pixel
    // outside the picture (the whole-rectangle form).
    void DrawProjection(int ax, int ay, int left, int top, int right, int bottom, int p1, int p2, int p3, int lx,
                        int lh, int ly, int drawFlags, bool outer) const;
};

// Frame duration of a delay: the 32-bit product delay x 1000, zero-extended.
inline int64_t DelayToDuration(int32_t delayMs)
{
    return int64_t(uint32_t(delayMs) * 1000u);
}
