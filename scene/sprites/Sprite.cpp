/*
 * Places a shared, reference-counted bitmap on the screen by four corners and draws it, answers
 * hit tests and pixel queries, and reads and writes its stored forms. Corners 1 to 4 run top left,
 * top right, bottom left, bottom right and name the last pixel, not the one after it. A sprite may
 * hold just corner 1 and take the rest from the bitmap's size; MakeCornersExplicit fills them in
 * before an operation that changes the shape. After such a change, or after loading,
 * ClassifyCorners must run, because MapToBitmap relies on its flags to turn a screen point into a
 * picture position.
 */
#include "scene/sprites/Sprite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/Archive/LHFS.h"
#include "foundation/Report.h"
#include "platform/files/Files.h"
#include "render/device/RenderStateCache.h"
#include "render/textures/SimpleTexD3D8.h"
#include "render/textures/TextureRect.h"
#include "scene/SerialIO.h"

// Number of the next placeholder name. While it is negative, placeholders are off and a nameless
// sprite gets no bitmap.
int32_t g_SpritePlaceholderCounter = -1;

namespace {

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int RoundAway(double v) { return int(std::lround(v)); }

// Corner coordinates come from files and may lie anywhere in the 32-bit
// range. Moving a corner wraps around that range as the stored values do;
// distances and products are formed in 64 bits or wider, and what leaves the
// range as a size or position is held at its end.
int32_t Add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t Sub32(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

} // namespace

// ---- construction -------------------------------------------------------------------------

Sprite::Sprite(const char* bitmapName)
{
    if (!bitmapName)
        return;
    // A bitmap that is already known is shared by taking one more reference. Otherwise the file is
    // loaded and entered in the current group, or registered globally when no group is set. A
    // failed load leaves the sprite without a bitmap.
    if (Bitmap* found = FindBitmap(bitmapName, g_pCurrentBitmapGroup)) {
        found->AddRef();
        bitmap = found;
        return;
    }
    Bitmap* loaded = LoadBitmapFile(bitmapName);
    if (!loaded)
        return;
    bitmap = g_pCurrentBitmapGroup ? g_pCurrentBitmapGroup->Add(loaded) : RegisterBitmap(loaded);
}

Sprite::Sprite(int delayMs) : delay(delayMs), duration(DelayToDuration(delayMs)) {}

Sprite::Sprite(HANDLE file) { LoadSpriteBin(file); }

Sprite::~Sprite()
{
    if (bitmap)
        bitmap->Release();
    bitmap = nullptr;
    x1 = y1 = x2 = y2 = x3 = y3 = x4 = y4 = 0;
    delay = 0;
    duration = 0;
    flags = 0;
    bitmapId = -1;
}

Sprite* Sprite::Clone() const
{
    // The cast picks the bitmap name constructor; a bare nullptr would fit the HANDLE one as well.
    // SetBitmap then takes the copy's own reference to the shared bitmap.
    Sprite* copy = new Sprite(static_cast<const char*>(nullptr));
    copy->SetBitmap(bitmap);
    copy->CopyCorners(this);
    copy->delay = delay;
    copy->duration = duration;
    copy->flags = flags;
    return copy;
}

void Sprite::SetBitmap(Bitmap* newBitmap)
{
    // The new reference is taken before the old one is dropped: if both are the same bitmap with a
    // count of 1, releasing first would destroy it.
    if (newBitmap)
        newBitmap->AddRef();
    if (bitmap)
        bitmap->Release();
    bitmap = newBitmap;
}

// ---- geometry ---------------------------------------------------------------------------

void Sprite::ClassifyCorners()
{
    // Clears the low five bits, which MapToBitmap tests for a plain sprite, and keeps bits 5 to 7.
    // Corners that are not explicit need no class, as they follow the bitmap's size.
    flags &= 0xE0;
    if (!HasExplicitCorners())
        return;
    // Upright rectangle: the left corners share a column, the right ones too, and top and bottom
    // are level. Mirrored and stretched sprites pass this test as well.
    if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4) {
        if (bitmap) {
            bitmap->EnsureLoaded();
            // Corners come from files: their distance may not fit in 32 bits.
            if (int64_t(bitmap->width) != std::llabs(int64_t(x1) - x2) + 1)
                flags |= kSpriteScaledX;
            if (int64_t(bitmap->height) != std::llabs(int64_t(y1) - y3) + 1)
                flags |= kSpriteScaledY;
        }
        if (x2 < x1)
            flags |= kSpriteMirrorX;
        if (y3 < y1)
            flags |= kSpriteMirrorY;
        return;
    }
    // Any other shape has to be mapped through its triangles, so no mirror or scale flag is set
    // beside this one.
    flags |= kSpriteDeformed;
}

void Sprite::MakeCornersExplicit()
{
    if (HasExplicitCorners() || !bitmap)
        return;
    bitmap->EnsureLoaded();
    // The far corners are the last pixels inside the picture: a width of 64 at x1 = 10 gives x2 =
    // 73. Without a bitmap there is no size to use, and the corners stay implicit.
    const int32_t right = Add32(x1, Sub32(bitmap->width, 1)), bottom = Add32(y1, Sub32(bitmap->height, 1));
    x2 = right;
    y2 = y1;
    x3 = x1;
    y3 = bottom;
    x4 = right;
    y4 = bottom;
}

bool Sprite::GetCorner(int n, int& x, int& y) const
{
    // Corners are numbered from 1. On false, for a bad number or a sprite without size, x and y
    // are left untouched.
    if (n < 1 || n > 4)
        return false;
    if (HasExplicitCorners()) {
        const int32_t xs[4] = {x1, x2, x3, x4};
        const int32_t ys[4] = {y1, y2, y3, y4};
        x = xs[n - 1];
        y = ys[n - 1];
        return true;
    }
    if (!bitmap)
        return false;
    bitmap->EnsureLoaded();
    x = (n == 2 || n == 4) ? Add32(x1, Sub32(bitmap->width, 1)) : x1;
    y = (n >= 3) ? Add32(y1, Sub32(bitmap->height, 1)) : y1;
    return true;
}

bool Sprite::GetBoundingRect(Rect& out) const
{
    if (HasExplicitCorners()) {
        // Taken over all four corners, since mirrored or rotated sprites can have any corner
        // leftmost. The + 1 makes the right and bottom edges exclusive, as in the implicit case:
        // corners 0 and 63 give a right edge of 64.
        out.left = std::min({x1, x2, x3, x4});
        out.top = std::min({y1, y2, y3, y4});
        out.right = Clamp32(int64_t(std::max({x1, x2, x3, x4})) + 1);
        out.bottom = Clamp32(int64_t(std::max({y1, y2, y3, y4})) + 1);
        return true;
    }
    if (!bitmap)
        return false;
    out = Rect{x1, y1, Clamp32(int64_t(x1) + bitmap->width), Clamp32(int64_t(y1) + bitmap->height)};
    return true;
}

// Moves by the distance from corner 1, so the shape stays as it is.
void Sprite::SetPos(int x, int y) { Move(Sub32(x, x1), Sub32(y, y1)); }

void Sprite::Move(int dx, int dy)
{
    // Asked before a corner changes. For an implicit sprite the other three corners must stay
    // untouched, because filling them would make it look explicit.
    const bool explicitCorners = HasExplicitCorners();
    x1 = Add32(x1, dx);
    y1 = Add32(y1, dy);
    if (explicitCorners) {
        x2 = Add32(x2, dx), y2 = Add32(y2, dy);
        x3 = Add32(x3, dx), y3 = Add32(y3, dy);
        x4 = Add32(x4, dx), y4 = Add32(y4, dy);
    }
}

void Sprite::CopyCorners(const Sprite* other)
{
    if (!other)
        return;
    x1 = other->x1, y1 = other->y1, x2 = other->x2, y2 = other->y2;
    x3 = other->x3, y3 = other->y3, x4 = other->x4, y4 = other->y4;
}

void Sprite::Scale(float sx, float sy, int ox, int oy)
{
    MakeCornersExplicit();
    auto scale = [](int32_t& p, float s, int o) {
        // Rounds the absolute position and the origin separately and takes the difference, so
        // sprites scaled about one origin keep meeting on the same pixels. With s = 0.5, o = 1 and
        // p = 1 this is round(1.0) - round(0.5) = 0, where rounding s * p alone would give 1.
        p = Sub32(RoundAway(double(s) * (double(o) + double(p))), RoundAway(double(s) * double(o)));
    };
    scale(x1, sx, ox), scale(x2, sx, ox), scale(x3, sx, ox), scale(x4, sx, ox);
    scale(y1, sy, oy), scale(y2, sy, oy), scale(y3, sy, oy), scale(y4, sy, oy);
    ClassifyCorners();
}

void Sprite::MoveByScaledPosition(float sx, float sy, int ox, int oy)
{
    // The scaled position is a distance added to the present one: ox = 10, x1 = 20 and sx = 0.5
    // move the sprite by 15, to 35. Both distances are computed before Move changes a corner.
    Move(RoundAway((double(ox) + x1) * sx), RoundAway((double(oy) + y1) * sy));
}

void Sprite::Rotate(double angle)
{
    MakeCornersExplicit();
    // The angle is in radians and the turn is about (0, 0), not the sprite's middle; a quarter
    // turn takes (10, 0) to (0, 10).
    const double c = std::cos(angle), s = std::sin(angle);
    auto turn = [&](int32_t& x, int32_t& y) {
        // Both results are formed before either coordinate is written, since each needs the old
        // pair.
        const double nx = x * c - y * s, ny = x * s + y * c;
        x = RoundAway(nx);
        y = RoundAway(ny);
    };
    turn(x1, y1), turn(x2, y2), turn(x3, y3), turn(x4, y4);
    // Corner order is kept, so even an upright rectangle after a quarter turn has x1 != x3 and is
    // classed as deformed.
    ClassifyCorners();
}

void Sprite::ReplaceBitmap(Bitmap* old, Bitmap* replacement, int mode)
{
    // Sprites showing another bitmap are left alone, so a caller can run this over many sprites.
    if (bitmap != old)
        return;
    if (replacement)
        replacement->AddRef();
    if (bitmap)
        bitmap->Release();
    bitmap = replacement;
    // Modes 2 and 4 swap left and right, modes 3 and 4 top and bottom. The replacement is already
    // in place, so implicit corners take its size: 64 pixels at x1 = 0 become x1 = 63, x2 = 0,
    // which is classed as mirrored.
    if (mode == 2 || mode == 4) {
        MakeCornersExplicit();
        std::swap(x1, x2), std::swap(y1, y2);
        std::swap(x3, x4), std::swap(y3, y4);
        ClassifyCorners();
    }
    if (mode == 3 || mode == 4) {
        MakeCornersExplicit();
        std::swap(x1, x3), std::swap(y1, y3);
        std::swap(x2, x4), std::swap(y2, y4);
        ClassifyCorners();
    }
}

void Sprite::ResetDuration() { duration = DelayToDuration(delay); }

bool Sprite::IsEqual(const Sprite* other) const
{
    // Equality means the same bitmap object and the same corners. A sprite without a bitmap equals
    // nothing, not even itself; delay and flags are not compared.
    if (!other || !bitmap || !other->bitmap || bitmap != other->bitmap)
        return false;
    return x1 == other->x1 && y1 == other->y1 && x2 == other->x2 && y2 == other->y2 && x3 == other->x3 &&
           y3 == other->y3 && x4 == other->x4 && y4 == other->y4;
}

bool Sprite::IntersectsRect(const Rect* r) const
{
    if (!r || !bitmap)
        return false;
    if (!HasExplicitCorners()) {
        bitmap->EnsureLoaded();
        // The far edges are exclusive, so a rectangle that merely touches the sprite's edge does
        // not intersect it. The sums are 64-bit, as x1 + width may pass the 32-bit range.
        return x1 < r->right && r->left < int64_t(x1) + bitmap->width && y1 < r->bottom &&
               r->top < int64_t(y1) + bitmap->height;
    }
    return r->Contains(x1, y1) || r->Contains(x2, y2) || r->Contains(x3, y3) || r->Contains(x4, y4);
}

bool Sprite::IsInsideRect(const Rect* r) const
{
    if (!r || !bitmap)
        return false;
    if (!HasExplicitCorners()) {
        bitmap->EnsureLoaded();
        return x1 >= r->left && r->right >= int64_t(x1) + bitmap->width && y1 >= r->top &&
               r->bottom >= int64_t(y1) + bitmap->height;
    }
    // Four corners inside suffice, since a rectangle then contains everything between them.
    return r->Contains(x1, y1) && r->Contains(x2, y2) && r->Contains(x3, y3) && r->Contains(x4, y4);
}

int Sprite::GetMemorySize() const
{
    if (!bitmap)
        return 64;
    // The bitmap's memory is split among its holders on top of a flat 64 bytes: 4096 bytes with 4
    // references give 64 + 1024 = 1088. The minimum of 1 avoids a division by zero.
    const int refs = std::max<int>(bitmap->GetRefCount(), 1);
    return Clamp32(64 + std::llround(double(bitmap->GetMemoryUsage()) / refs));
}

void Sprite::GetQuad(SpriteQuad& out) const
{
    if (!HasExplicitCorners()) {
        int w = 0, h = 0;
        if (bitmap) {
            bitmap->EnsureLoaded();
            w = bitmap->width;
            h = bitmap->height;
        }
        // The far corners lie on the last pixel, matching explicit corners, so users of the quad
        // need not tell the two forms apart.
        const float right = float(int64_t(x1) + w - 1), bottom = float(int64_t(y1) + h - 1);
        out.Set(float(x1), float(y1), right, float(y1), float(x1), bottom, right, bottom);
        return;
    }
    out.Set(float(x1), float(y1), float(x2), float(y2), float(x3), float(y3), float(x4), float(y4));
}

// ---- drawing and hit tests -----------------------------------------------------------------

int Sprite::Draw(int x, int y, const CornerColors* colors) const
{
    const bool mirror = (flags & kSpriteDrawMirror) != 0;
    // The sum of a drawing position and a corner, as a float.
    auto at = [](int origin, int64_t offset) { return float(origin + offset); };
    SpriteQuad quad;
    if (HasExplicitCorners()) {
        quad.Set(at(x, x1), at(y, y1), at(x, x2), at(y, y2), at(x, x3), at(y, y3), at(x, x4), at(y, y4));
        // Explicit corners give a shape even without a bitmap, so the quad is still drawn in its
        // corner colours. An implicit sprite without a bitmap has no size, and nothing is drawn
        // further down.
        if (bitmap) {
            bitmap->Draw(&quad, colors, mirror);
            return 0;
        }
        const TexCoordRect uv{0.0f, 0.0f, 1.0f, 1.0f};
        return int(DrawSpriteQuadD3D8(nullptr, &quad, nullptr, uv, colors, mirror));
    }
    if (!bitmap)
        return 0;
    // Width and height are needed for the far corners, so the bitmap must be loaded before they
    // are read.
    bitmap->EnsureLoaded();
    const int64_t w = bitmap->width, h = bitmap->height;
    const float left = at(x, x1), top = at(y, y1), right = at(x, x1 + w - 1), bottom = at(y, y1 + h - 1);
    quad.Set(left, top, right, top, left, bottom, right, bottom);
    bitmap->Draw(&quad, colors, mirror);
    return 0;
}

int Sprite::DrawColored(uint32_t color, int x, int y) const
{
    const CornerColors colors{{color, color, color, color}};
    return Draw(x, y, &colors);
}

void Sprite::DrawQuad(const SpriteQuad& quad, const CornerColors* colors) const
{
    if (bitmap)
        bitmap->Draw(&quad, colors, (flags & kSpriteDrawMirror) != 0);
}

void Sprite::SetClipRect(const Rect* r) const
{
    // The clip is stored in the bitmap, not the sprite, so it also applies to other sprites that
    // share this bitmap.
    if (bitmap && r)
        bitmap->SetClipRect(*r);
}

bool Sprite::MapToBitmap(int x, int y, int& bx, int& by) const
{
    if (!bitmap)
        return false;
    // With no class flag set, picture and screen pixels match one to one. The result may lie
    // outside the picture or be negative; only the deformed case below refuses outside points.
    if ((flags & 0x1F) == 0) {
        bx = Clamp32(int64_t(x) - x1);
        by = Clamp32(int64_t(y) - y1);
        return true;
    }
    if (flags & kSpriteDeformed) {
        float u = 0, v = 0;
        if (!PointToTexture(x, y, u, v) || u < 0.0f || u > 1.0f || v < 0.0f || v > 1.0f)
            return false;
        bitmap->EnsureLoaded();
        bx = RoundAway(double(u) * bitmap->width);
        by = RoundAway(double(v) * bitmap->height);
        return true;
    }
    // In a mirrored sprite corner 1 is on the far side, so the distance is counted backwards from
    // it: x1 = 63 and x = 60 give column 3.
    const int64_t dx = (flags & kSpriteMirrorX) ? int64_t(x1) - x : int64_t(x) - x1;
    const int64_t dy = (flags & kSpriteMirrorY) ? int64_t(y1) - y : int64_t(y) - y1;
    bitmap->EnsureLoaded();
    // A one-pixel-wide stretched rectangle has no span to divide by; its only
    // column maps to the picture's first column. The products need up to 65
    // bits.
    auto scaled = [](int64_t d, int32_t size, int32_t a, int32_t b) -> int64_t {
        const int64_t span = std::llabs(int64_t(a) - b);
        // Scales the distance from the stretched span to the picture: 32 columns over corners 0
        // and 63 map d = 30 to 30 * 32 / 63 = 15.
        return span == 0 ? d : int64_t(__int128(d) * size / span);
    };
    bx = Clamp32((flags & kSpriteScaledX) ? scaled(dx, bitmap->width, x2, x1) : dx);
    by = Clamp32((flags & kSpriteScaledY) ? scaled(dy, bitmap->height, y3, y1) : dy);
    return true;
}

bool Sprite::HitTest(int x, int y, int mode) const
{
    int bx = 0, by = 0;
    if (!MapToBitmap(x, y, bx, by))
        return false;
    // MapToBitmap succeeds only with a bitmap, so it needs no second check here or in GetPixel.
    return bitmap->HitTest(bx, by, mode != 0);
}

uint32_t Sprite::GetPixel(int x, int y, int mode) const
{
    int bx = 0, by = 0;
    // A failed lookup gives 0, which a caller cannot tell from a pixel whose value is 0.
    if (!MapToBitmap(x, y, bx, by))
        return 0;
    DWORD argb = 0;
    if (!bitmap->GetPixel(bx, by, &argb))
        return 0;
    return argb;
}

bool Sprite::PointToTexture(int px, int py, float& u, float& v) const
{
    // Differences of corners need 34 bits and their products 68: the
    // determinant and the numerators are exact in 128 bits.
    using Wide = __int128;
    auto solve = [&](int64_t ox, int64_t oy, int64_t ex, int64_t ey, int64_t fx, int64_t fy, double& uu,
                     double& vv) {
        // Solves r = uu * e + vv * f by determinants, where r is the point seen from the origin o.
        // A zero determinant means the two edges are parallel or one has no length, so there is no
        // solution.
        const Wide det = Wide(ex) * fy - Wide(ey) * fx;
        if (det == 0)
            return false;
        const int64_t rx = px - ox, ry = py - oy;
        uu = double(Wide(fy) * rx - Wide(fx) * ry) / double(det);
        vv = double(Wide(ex) * ry - Wide(ey) * rx) / double(det);
        return true;
    };
    const int64_t ax = x1, ay = y1;
    double uu = 0, vv = 0;
    if (!solve(ax, ay, x2 - ax, y2 - ay, x3 - ax, y3 - ay, uu, vv))
        return false;
    // The quad is treated as two triangles that meet on the line from corner 2 to corner 3. A sum
    // of up to 1 lies on corner 1's side. The range of u and v is left for the caller to check.
    if (uu + vv <= 1.0) {
        u = float(uu);
        v = float(vv);
        return true;
    }
    // The second triangle hangs on corner 4; its origin is the point that completes a
    // parallelogram with corners 2, 3 and 4, so that corner 4 gets (1, 1). For corners (0,0),
    // (10,0), (0,10), (20,20) and the point (12,12), the first try gives 1.2 + 1.2. Here the
    // origin is (-10,-10) and u = v = 220 / 300, about 0.73.
    const int64_t ox = int64_t(x2) + x3 - x4, oy = int64_t(y2) + y3 - y4;
    if (!solve(ox, oy, int64_t(x4) - x3, int64_t(y4) - y3, int64_t(x4) - x2, int64_t(y4) - y2, uu, vv))
        return false;
    if (uu + vv >= 1.0) {
        u = float(uu);
        v = float(vv);
        return true;
    }
    // Each triangle places the point on the other's side, which can happen in strongly bent
    // shapes; it has no texture position.
    return false;
}

namespace {

// 32-bit integer arithmetic as the projection defines it: products wrap,
// divisions truncate toward zero.
int32_t Mul32(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
int32_t Div32(int32_t a, int32_t b)
{
    // A zero divisor gives 0 instead of a trap. Dividing by -1 is done as a wrapping negation,
    // because INT32_MIN / -1 does not fit in 32 bits.
    if (b == 0)
        return 0;
    if (b == -1)
        return Sub32(0, a);
    return a / b;
}

// One corner P projected with the base point (bx, by).
void Project(int32_t px, int32_t py, int32_t bx, int32_t by, int p1, int p2, int p3, int lx, int lh, int ly,
             float& outX, float& outY)
{
    // h is the corner's distance from the base row. If it equals lh, the divisor lh - h would be
    // zero, so h is lowered by one and the divisor becomes 1.
    int32_t h = Sub32(py, by);
    if (h == lh)
        h = Sub32(h, 1);
    const int32_t divisor = Add32(p2, p3) == 0 ? 1 : Add32(p2, p3);
    // k is a weighted mean of py and by, negated, plus a slant by p1. With p1 = 0, p2 = p3 = 1 and
    // py = by = 100 it is -100; h is then 0 and y comes out as 100, so a corner on the base row
    // stays in place.
    const int32_t k = Div32(Sub32(Sub32(Mul32(Sub32(bx, px), p1), Mul32(p2, py)), Mul32(p3, by)), divisor);
    // The farther a corner is from the base row, the more it shifts along the line through lx.
    // With px = 10, lx = 110, h = -60 and lh = 40, the shift is 100 * -60 / 100 = -60 and x
    // becomes 70.
    const int32_t x = Sub32(px, Div32(Mul32(Sub32(lx, px), h), Sub32(lh, h)));
    const int32_t y = Sub32(Div32(Mul32(Sub32(ly, k), h), Sub32(lh, h)), k);
    outX = float(x);
    outY = float(y);
}

} // namespace

void Sprite::DrawProjected(int ax, int ay, int bx, int by, int p1, int p2, int p3, int lx, int lh, int ly,
                           int drawFlags) const
{
    // One base point serves both sides, so it is passed as left/top and again as right/bottom.
    DrawProjection(ax, ay, bx, by, bx, by, p1, p2, p3, lx, lh, ly, drawFlags, true);
}

void Sprite::DrawProjectedInRect(int ax, int ay, int left, int top, int right, int bottom, int p1, int p2, int p3,
                                 int lx, int lh, int ly, int drawFlags) const
{
    DrawProjection(ax, ay, left, top, right, bottom, p1, p2, p3, lx, lh, ly, drawFlags, false);
}

void Sprite::DrawProjection(int ax, int ay, int left, int top, int right, int bottom, int p1, int p2, int p3, int lx,
                            int lh, int ly, int drawFlags, bool outer) const
{
    if (!bitmap)
        return;
    int32_t cx[4], cy[4];
    if (HasExplicitCorners()) {
        cx[0] = x1, cy[0] = y1, cx[1] = x2, cy[1] = y2, cx[2] = x3, cy[2] = y3, cx[3] = x4, cy[3] = y4;
    } else {
        bitmap->EnsureLoaded();
        // Implicit corners reach one pixel further in the outer form: 64 columns at x1 = 0 end at
        // 64, otherwise at 63. Explicit corners are used as they stand in both forms.
        const int32_t w = outer ? bitmap->width : Sub32(bitmap->width, 1);
        const int32_t h = outer ? bitmap->height : Sub32(bitmap->height, 1);
        cx[0] = x1, cy[0] = y1;
        cx[1] = Add32(x1, w), cy[1] = y1;
        cx[2] = x1, cy[2] = Add32(y1, h);
        cx[3] = Add32(x1, w), cy[3] = Add32(y1, h);
    }
    float px[4], py[4];
    for (int i = 0; i < 4; ++i) {
        // Corners 1 and 3 are based on (left, top), corners 2 and 4 on (right, bottom), so the two
        // sides can stand on different rows.
        const bool leftCorner = (i == 0 || i == 2);
        Project(Add32(cx[i], ax), Add32(cy[i], ay), leftCorner ? left : right, leftCorner ? top : bottom, p1, p2,
                p3, lx, lh, ly, px[i], py[i]);
    }
    SetBackBufferABState(0x22);
    SetBackBufferWriteAndBlendOpState(0x18);
    SetTextureColorOp(4);
    SetTextureAlphaOp(4);
    const CornerColors colors{{0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u}};
    SpriteQuad quad;
    // Bit 0 keeps the corner order. Without it left and right are swapped, which mirrors the
    // picture inside the same projected shape.
    if (drawFlags & 1)
        quad.Set(px[0], py[0], px[1], py[1], px[2], py[2], px[3], py[3]);
    else
        quad.Set(px[1], py[1], px[0], py[0], px[3], py[3], px[2], py[2]);
    bitmap->Draw(&quad, &colors, false);
}

// ---- bitmap swaps ----------------------------------------------------------------------------

void Sprite::PrepareDispRect()
{
    if (!bitmap)
        return;
    // The swap is made only when this sprite is the sole holder; otherwise the shared bitmap is
    // kept and the failure is reported.
    if (bitmap->GetRefCount() != 1) {
        Report("Suspicious number of references: can't do PrepareDispRect. SetDispRect won't work");
        return;
    }
    TexPieceD3D8* piece = bitmap->GetTexPiece();
    if (!piece) {
        Report("Can't GetFirstTexPiece in Sprite::PrepareDispRect()");
        return;
    }
    // The old bitmap is released below with its last reference; this extra one keeps the texture
    // alive for the replacement.
    if (piece->texture)
        piece->texture->AddRef();
    Bitmap* replacement = new SimpleTexD3D8VP(bitmap->GetName(), piece->texture, bitmap->width, bitmap->height);
    // The swapped bitmap belongs to this sprite alone (it is not registered).
    Bitmap* old = bitmap;
    bitmap = replacement;
    // Released last, because the replacement is built from the old bitmap's name, texture and
    // size.
    old->Release();
}

void Sprite::PrepareMultitexturing(const SpriteQuad* stage)
{
    if (!bitmap)
        return;
    // Unlike PrepareDispRect this only warns: the other holders keep the old bitmap, while this
    // sprite goes on with its own replacement.
    if (bitmap->GetRefCount() != 1)
        Report("Suspicious number of references in PrepareMultitexturing. May not work correctly.");
    TexPieceD3D8* piece = bitmap->GetTexPiece();
    if (!piece) {
        Report("Can't GetFirstTexPiece in Sprite::PrepareMultitexturing()");
        return;
    }
    bitmap->EnsureLoaded();
    if (piece->texture)
        piece->texture->AddRef();
    Bitmap* replacement =
        new SimpleTexD3D8Multitexturing(bitmap->GetName(), piece->texture, bitmap->width, bitmap->height, stage);
    // The swapped bitmap belongs to this sprite alone (it is not registered).
    Bitmap* old = bitmap;
    bitmap = replacement;
    old->Release();
}

void Sprite::ForceReleaseBitmap(Bitmap* target)
{
    if (!target)
        return;
    // Forces the count so that one Release drops the last reference, however many holders there
    // were. Their pointers become invalid, so nothing may use the bitmap afterwards.
    target->_refCount = 1;
    target->Release();
}

// ---- stored forms ------------------------------------------------------------------------------

Bitmap* Sprite::LookUpBitmap(const char* name)
{
    // A missing or empty name asks for a placeholder, which is null while the counter is negative.
    if (!name || !*name)
        return NextPlaceholder();
    return ResolveBitmapName(name);
}

Bitmap* Sprite::NextPlaceholder()
{
    if (g_SpritePlaceholderCounter < 0)
        return nullptr;
    char name[32];
    // A counter of 7 gives "invalid0007.tga". Counting up gives each nameless sprite a name of its
    // own.
    std::snprintf(name, sizeof(name), "invalid%04d.tga", int(g_SpritePlaceholderCounter));
    ++g_SpritePlaceholderCounter;
    // Image loading hands back the missing-sprite picture for a file that does
    // not exist, so the placeholder always shows.
    return ::GetBitmap(name, 0, g_pCurrentBitmapGroup);
}

bool Sprite::ReadPackedV0(SerialReader& reader)
{
    std::string name;
    if (!serial::ReadName(reader, name))
        return false;
    // Drops the old reference first, because the looked-up bitmap is then assigned directly,
    // without another AddRef.
    SetBitmap(nullptr);
    bitmap = LookUpBitmap(name.c_str());
    // Read into a local array, so a record that ends early leaves the old corners in place, though
    // the bitmap has already been replaced.
    int32_t c[8] = {};
    for (int32_t& v : c)
        if (!serial::ReadI32(reader, v))
            return false;
    x1 = c[0], y1 = c[1], x2 = c[2], y2 = c[3], x3 = c[4], y3 = c[5], x4 = c[6], y4 = c[7];
    // Must come after both the bitmap and the corners, since the scale flags compare the two.
    ClassifyCorners();
    if (!serial::ReadI32(reader, delay))
        return false;
    ResetDuration();
    return true;
}

bool Sprite::ReadPackedV1(SerialReader& reader, BitmapIdSource* ids)
{
    uint8_t recordFlags = 0;
    if (!serial::ReadU8(reader, recordFlags) || !serial::ReadI32(reader, delay))
        return false;
    ResetDuration();
    if (!serial::ReadI32(reader, x1) || !serial::ReadI32(reader, y1))
        return false;
    // Zeroed so that a record without bit 0 yields an implicit sprite, whatever corners this
    // object held before.
    x2 = y2 = x3 = y3 = x4 = y4 = 0;
    if (recordFlags & 1) {
        int32_t c[6] = {};
        for (int32_t& v : c)
            if (!serial::ReadI32(reader, v))
                return false;
        x2 = c[0], y2 = c[1], x3 = c[2], y3 = c[3], x4 = c[4], y4 = c[5];
    }
    SetBitmap(nullptr);
    bool hasSize = false;
    // Bit 1 says whether an id or a name follows; a flags byte of 3 means six more corner values
    // and then an id.
    if (recordFlags & 2) {
        if (!serial::ReadI32(reader, bitmapId))
            return false;
        if (bitmapId != -1) {
            // A size follows any id but -1, even if no source is given or the id is not found, so
            // hasSize depends on the record and not on the lookup.
            hasSize = true;
            if (ids) {
                Rect offset{0, 0, 0, 0};
                bitmap = ids->GetBitmapById(bitmapId, &offset);
                if (bitmap)
                    Move(offset.left, offset.top);
                else
                    Report("Cannot get bitmap with specified id");
            }
        }
    } else {
        std::string name;
        if (!serial::ReadName(reader, name))
            return false;
        hasSize = !name.empty();
        bitmap = LookUpBitmap(name.c_str());
    }
    if (hasSize) {
        int32_t w = -1, h = -1;
        // Read even without a bitmap, or the reader would stand in the wrong place for the next
        // record.
        if (!serial::ReadI32(reader, w) || !serial::ReadI32(reader, h))
            return false;
        if (bitmap) {
            // The stored size fills in only a size that is still unknown, 0 or -1; one the bitmap
            // already has takes precedence.
            if (bitmap->width == 0 || bitmap->width == -1)
                bitmap->width = w;
            if (bitmap->height == 0 || bitmap->height == -1)
                bitmap->height = h;
        }
    }
    ClassifyCorners();
    return true;
}

bool Sprite::WritePackedV0(SerialWriter& writer) const
{
    bool ok = serial::WriteName(writer, bitmap ? bitmap->GetName() : nullptr);
    for (int32_t v : {x1, y1, x2, y2, x3, y3, x4, y4})
        ok = serial::WriteI32(writer, v) && ok;
    return serial::WriteI32(writer, delay) && ok;
}

bool Sprite::WritePackedV1(SerialWriter& writer, BitmapIdSink* ids) const
{
    const bool explicitCorners = HasExplicitCorners();
    const bool byId = ids && ids->UsesIds();
    // Must match what ReadPackedV1 expects: bit 0 for the six extra corner values, bit 1 for an id
    // in place of a name.
    const uint8_t recordFlags = uint8_t((explicitCorners ? 1 : 0) | (byId ? 2 : 0));
    bool ok = serial::WriteU8(writer, recordFlags);
    ok = serial::WriteI32(writer, delay) && ok;
    ok = serial::WriteI32(writer, x1) && ok;
    ok = serial::WriteI32(writer, y1) && ok;
    if (explicitCorners)
        for (int32_t v : {x2, y2, x3, y3, x4, y4})
            ok = serial::WriteI32(writer, v) && ok;
    const char* name = bitmap ? bitmap->GetName() : nullptr;
    bool sizeFollows = false;
    if (byId) {
        const int32_t id = name ? ids->GetBitmapId(name) : -1;
        ok = serial::WriteI32(writer, id) && ok;
        // The size is written under the same condition under which the reader looks for it: an id
        // other than -1, or a name that is not empty. Both imply a bitmap, so it is used unchecked
        // below.
        sizeFollows = id != -1;
    } else {
        ok = serial::WriteName(writer, name) && ok;
        sizeFollows = name && *name;
    }
    if (sizeFollows) {
        if (TexPieceD3D8* piece = bitmap->GetTexPiece()) {
            // A valid piece rectangle replaces the bitmap's own size before it is written. This
            // changes the shared bitmap, although the method is const.
            if (piece->rect.IsValid()) {
                bitmap->width = piece->rect.Width();
                bitmap->height = piece->rect.Height();
            }
        }
        ok = serial::WriteI32(writer, bitmap->width) && ok;
        ok = serial::WriteI32(writer, bitmap->height) && ok;
    }
    return ok;
}

bool Sprite::LoadSpriteBin(HANDLE file)
{
    SetBitmap(nullptr);
    bitmap = ReadBitmapRef(file);
    // Only reported: the 36 bytes after the reference are still read, which leaves the file at the
    // end of the record.
    if (!bitmap)
        Report("FATAL ERROR: Bitmap::Load returned NULL in Sprite::LoadSpriteBin.");
    uint8_t b[36];
    DWORD read = 0;
    // A short read returns before a corner or the delay is changed.
    if (!LHFS::ReadFile(file, b, sizeof(b), &read) || read != sizeof(b))
        return false;
    int32_t v[9];
    for (int i = 0; i < 9; ++i)
        v[i] = int32_t(uint32_t(b[i * 4]) | (uint32_t(b[i * 4 + 1]) << 8) | (uint32_t(b[i * 4 + 2]) << 16) |
                       (uint32_t(b[i * 4 + 3]) << 24));
    x1 = v[0], y1 = v[1], x2 = v[2], y2 = v[3], x3 = v[4], y3 = v[5], x4 = v[6], y4 = v[7];
    delay = v[8];
    ResetDuration();
    // Runs last, as it needs the new corners together with the bitmap read above.
    ClassifyCorners();
    return true;
}

bool Sprite::WriteSpriteBin(HANDLE file) const
{
    // The bitmap reference comes first, as LoadSpriteBin reads it; if it fails, no corner data is
    // written.
    if (!WriteBitmapRef(bitmap, file))
        return false;
    uint8_t b[36];
    const int32_t v[9] = {x1, y1, x2, y2, x3, y3, x4, y4, delay};
    for (int i = 0; i < 9; ++i)
        for (int k = 0; k < 4; ++k)
            b[i * 4 + k] = uint8_t(uint32_t(v[i]) >> (8 * k));
    DWORD written = 0;
    return WriteFile(file, b, sizeof(b), &written, nullptr) && written == sizeof(b);
}
