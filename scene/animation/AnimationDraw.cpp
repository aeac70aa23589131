// Animation drawing, colours and hit tests: the render state an animation
// applies before drawing, the plain draw and the three mask passes that an
// interactive combines into tints and highlights, the frame selection per
// play state, the vertex-colour set-up and the hit tests.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/Report.h"
#include "render/device/D3DFramework.h"
#include "render/device/RenderStateCache.h"
#include "scene/Interactive.h"
#include "scene/animation/Animation.h"
#include "scene/particles/SampledParticleSystem.h"
#include "scene/sprites/TreeSwing.h"

// Being thread_local, the phase set on one thread has no effect on drawing done by another. In
// this file phases 2 and 5 change the depth set-up, and phases 0 and 7 keep the alpha of the
// vertex colours.
thread_local int g_DrawPhase = 0;

namespace {

// Bit of the write byte that lets a draw change the alpha of the target. The three bits below it
// belong to colour, and bits 4 to 6 hold the blend operation.
constexpr uint8_t kWriteAlpha = 0x08;

} // namespace

// The frames shown in the current play state, in drawing order:
//   1, 3, 5, 6  the current frame (none when it lies outside the list);
//   2, 4, 7     first, first + step, ..., last (none for an empty range);
//   0, 8        none.
template <class Fn>
void Animation::ForEachShownSprite(Fn&& fn) const
{
    switch (state) {
    case STATIC_FRAME:
    case HELD_FRAME:
    case PLAY_ONCE:
    case PLAY_LOOP:
        if (IsInSpriteRange(current))
            fn(sprites[size_t(current)]);
        return;
    case STATIC_RANGE:
    case HELD_RANGE:
    case PLAY_GROUPS: {
        // An empty range is stored as a first frame one step past the last, for example first 3,
        // last 2, step 1. Without this test the loop would start at 3, never meet 2 and show the
        // rest of the list.
        if (first == last + step)
            return;
        // A range that never meets its last frame (a step of 0 or the wrong
        // direction) stops at the end of the list or after one pass over it.
        const int count = GetSpriteCount();
        int i = first;
        // The last frame is shown before the loop stops on it. When the step jumps over it, the
        // range check ends the walk: first 0, last 5, step 2 in a list of 6 gives 0, 2, 4 and
        // stops at 6.
        for (int n = 0; n < count && IsInSpriteRange(i); ++n, i += step) {
            fn(sprites[size_t(i)]);
            if (i == last)
                break;
        }
        return;
    }
    default:
        return;
    }
}

// ---- render state ------------------------------------------------------------------------------

uint32_t Animation::GetRenderState() const
{
    // One byte per setting, blend lowest: blend 0x22, write 0x48 and both texture operations 4
    // give 0x04044822. SetRenderState takes the value apart in the same order, so the two must
    // change together.
    return uint32_t(blend) | (uint32_t(write) << 8) | (uint32_t(colorOp) << 16) | (uint32_t(alphaOp) << 24);
}

void Animation::SetRenderState(uint32_t value)
{
    blend = uint8_t(value);
    write = uint8_t(value >> 8);
    colorOp = uint8_t(value >> 16);
    alphaOp = uint8_t(value >> 24);
}

int Animation::GetBlendKind() const
{
    // The result is 2 for blend 0x22 with the alpha bit and operation 4 (write 0x48), 0 for blend
    // 0 with the four low write bits set, and 1 for the rest. The test for 0 ignores the operation
    // bits, so both 0x0F and 0x1F pass it.
    if ((write & kWriteAlpha) && ((write >> 4) & 7) == 4 && blend == 0x22)
        return 2;
    if ((write & 0x0F) == 0x0F && blend == 0)
        return 0;
    return 1;
}

// Succeeds just for a draw that the key can describe in full: one frame with one bitmap, fixed
// corners and a plain render state. Vertex colours, a tree swing, a callback, an alpha mark or
// particles bring in something the key has no field for, so they refuse it.
bool Animation::GetPileKey(int ox, int oy, PileKey& key) const
{
    if (GetBlendKind() != 0 || state == SAMPLED_PARTICLE_SYSTEM || treeSwing || vertexColors || alphaMark != 0 ||
        callback.Get())
        return false;
    // Counting through ForEachShownSprite keeps the key in step with what Draw shows. The pointer
    // ends on the last frame visited, so it can stand for the whole draw only when the count is
    // exactly 1.
    const Sprite* shown = nullptr;
    int count = 0;
    ForEachShownSprite([&](const Sprite* s) {
        shown = s;
        ++count;
    });
    Bitmap* bitmap = shown ? shown->GetBitmap() : nullptr;
    ZCFrame* frame = nullptr;
    ZCBuffer* buffer = nullptr;
    // A z-combined picture draws through planes of its own.
    if (count != 1 || !bitmap || bitmap->GetZCPlanes(&frame, &buffer) != 0)
        return false;
    key.bitmap = bitmap;
    key.x = x + ox;
    key.y = y + oy;
    const int32_t corners[8] = {shown->x1, shown->y1, shown->x2, shown->y2,
                                shown->x3, shown->y3, shown->x4, shown->y4};
    std::copy(corners, corners + 8, key.corners);
    key.renderState = GetRenderState();
    key.spriteFlags = shown->flags;
    // On this failure the key has already been partly filled, so a caller must not use it after a
    // false result.
    if (!shown->GetBoundingRect(key.bounds))
        return false;
    // The frame's rectangle is relative to the animation, so it is moved by the same sum of
    // position and offset that went into key.x and key.y.
    key.bounds.Offset(key.x, key.y);
    return true;
}

// Sets the device from the four stored bytes and fills the corner colours for the frames. In the
// particle state the colours are left as the caller set them, so the caller has to initialise them
// first.
void Animation::ApplyRenderState(CornerColors& out)
{
    SetBackBufferABState(blend);
    SetBackBufferWriteAndBlendOpState(write);
    SetTextureColorOp(colorOp);
    SetTextureAlphaOp(alphaOp);
    if (state != SAMPLED_PARTICLE_SYSTEM) {
        SpriteVertexColors::Evaluate(this, &out);
        // Without vertex colours of its own, an animation that writes alpha takes the global alpha
        // in phases other than 0 and 7. Just the top byte is replaced: with a global alpha of
        // 0x80, 0xFFFFFFFF becomes 0x80FFFFFF.
        if ((write & kWriteAlpha) && !vertexColors && g_DrawPhase != 0 && g_DrawPhase != 7) {
            for (DWORD& c : out.c)
                c = (c & 0x00FFFFFFu) | (DWORD(g_GlobalAlpha) << 24);
        }
    }
    ApplyDepthForPass();
}

// Tests the stored blend byte and not the state now on the device. The mask passes therefore get
// the depth that belongs to the animation's normal draw, although they have just set another
// blend.
void Animation::ApplyDepthForPass() const
{
    if (g_DrawPhase == 2) {
        // A blended animation in phase 2 leaves the depth buffer unwritten and g_GlobalDepth at
        // its previous value.
        if (blend != 0) {
            SetZBufferWriteState(FALSE);
        } else {
            g_GlobalDepth = 0.3f;
            SetZBufferWriteState(TRUE);
        }
        return;
    }
    // Phase 5 changes the depth value alone; the depth-write switch stays as the previous draw
    // left it.
    if (g_DrawPhase == 5) {
        g_GlobalDepth = 0.2f;
        return;
    }
    g_GlobalDepth = 0.1f;
    SetZBufferWriteState(TRUE);
}

void Animation::GetAppearance(AnimationAppearance& out) const
{
    if (vertexColors)
        out.colors = *vertexColors;
    else
        out.colors.Clear();
    out.blend = blend, out.write = write, out.colorOp = colorOp, out.alphaOp = alphaOp;
}

void Animation::SetVertexColors(const AnimationAppearance& in)
{
    delete vertexColors;
    // A set of kind kNone is stored as a null pointer, because GetPileKey and ApplyRenderState
    // test the pointer and not the kind. The clone gives this animation a copy of its own to
    // delete.
    vertexColors = in.colors.GetKind() != SpriteVertexColors::kNone ? in.colors.Clone() : nullptr;
    blend = in.blend, write = in.write, colorOp = in.colorOp, alphaOp = in.alphaOp;
}

// ---- vertex colours --------------------------------------------------------------------------------

int Animation::SetVertexColorKey(int corner, int key, uint32_t color, int durationMs, int a, int b)
{
    if (key < 0 || corner < 1 || corner > 4)
        return 0;
    // A set holds either keyed or random colours. Setting a key on a random set discards that set
    // and starts a keyed one; SetRandomColorAnimation does the reverse.
    if (vertexColors && vertexColors->GetKind() == SpriteVertexColors::kRandom) {
        delete vertexColors;
        vertexColors = nullptr;
    }
    if (!vertexColors)
        vertexColors = new SpriteVertexColors(SpriteVertexColors::kColorAnim);
    return vertexColors->SetKey(corner, key, color, durationMs, a != 0, b != 0,
                                DefaultCornerColor(colorOp, alphaOp))
               ? 1
               : 0;
}

int Animation::SetVertexColorKeyAllCorners(int key, uint32_t color, int durationMs, int a, int b)
{
    int result = 0;
    for (int corner = 1; corner <= 4; ++corner)
        result = SetVertexColorKey(corner, key, color, durationMs, a, b);
    return result;
}

void Animation::SetNearestCornerColor(int px, int py, int key, uint32_t color, int durationMs)
{
    const Sprite* s = GetSprite(current);
    if (!s || current < 0)
        return;
    int cx[4], cy[4];
    for (int n = 0; n < 4; ++n)
        if (!s->GetCorner(n + 1, cx[n], cy[n]))
            return;
    // The corners are relative to the animation, so the point is brought into the same space
    // before distances are measured.
    px -= x;
    py -= y;
    int best = 0;
    double bestDistance = 0;
    for (int n = 0; n < 4; ++n) {
        const double d = std::hypot(double(px - cx[n]), double(py - cy[n]));
        // The strict comparison lets the lower corner win a tie: a point equally far from corners
        // 1 and 2 colours corner 1. The index here starts at 0, while corners are numbered from 1,
        // hence the + 1 in the call below.
        if (n == 0 || d < bestDistance) {
            best = n;
            bestDistance = d;
        }
    }
    SetVertexColorKey(best + 1, key, color, durationMs, 0, 1);
}

int Animation::GetColorKeyCount() const { return vertexColors ? vertexColors->GetKeyCount() : 0; }

ColorKey* Animation::GetColorKey(int i) const
{
    ColorAnim* a = vertexColors ? vertexColors->GetColorAnim() : nullptr;
    if (!a || i < 0 || i >= a->GetKeyCount())
        return nullptr;
    // The pointer reaches into the set held by this animation, so it must not be kept across a
    // call that replaces or deletes that set, such as CopyVertexColors or RemoveVertexColors.
    return &a->keys[size_t(i)];
}

void Animation::RemoveColorKey(int i)
{
    if (!vertexColors)
        return;
    vertexColors->RemoveKey(i);
    // Once no key is left the set is dropped, so the animation counts again as one without vertex
    // colours, for example in GetPileKey.
    if (vertexColors->GetKeyCount() == 0) {
        delete vertexColors;
        vertexColors = nullptr;
    }
}

bool Animation::SetRandomColorAnimation(uint8_t min, uint8_t max, uint8_t dMin, uint8_t dMax, uint8_t uMin,
                                        uint8_t uMax, int periodMs)
{
    if (vertexColors && vertexColors->GetKind() == SpriteVertexColors::kColorAnim) {
        delete vertexColors;
        vertexColors = nullptr;
    }
    if (!vertexColors)
        vertexColors = new SpriteVertexColors(SpriteVertexColors::kRandom);
    return vertexColors->InitRandom(min, max, dMin, dMax, uMin, uMax, periodMs);
}

bool Animation::GetRandomColorParams(uint8_t* min, uint8_t* max, uint8_t* cur, uint8_t* dMin, uint8_t* dMax,
                                     uint8_t* uMin, uint8_t* uMax) const
{
    return vertexColors && vertexColors->GetRandomParams(min, max, cur, dMin, dMax, uMin, uMax);
}

void Animation::RemoveVertexColors()
{
    delete vertexColors;
    vertexColors = nullptr;
}

void Animation::CopyVertexColors(const Animation* other)
{
    // A null source leaves the present colours alone, whereas a source without vertex colours
    // clears them.
    if (!other)
        return;
    delete vertexColors;
    vertexColors = other->vertexColors ? other->vertexColors->Clone() : nullptr;
}

bool Animation::LoadVertexColors(HANDLE file)
{
    // The old colours go before the file is read, so a failed load leaves the animation with none
    // and not with its previous set.
    delete vertexColors;
    vertexColors = new SpriteVertexColors(SpriteVertexColors::kNone);
    if (vertexColors->ReadSvc(file))
        return true;
    delete vertexColors;
    vertexColors = nullptr;
    return false;
}

// ---- drawing ----------------------------------------------------------------------------------------------

void Animation::Draw(int dx, int dy, const Rect* clip)
{
    CornerColors colors{{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}};
    ApplyRenderState(colors);
    // A tree swing replaces the rest of the draw: the frames, the alpha mark and the callback are
    // all passed over.
    if (treeSwing) {
        const float offset[2] = {float(dx + x), float(dy + y)};
        treeSwing->Draw(offset, &colors);
        return;
    }
    // The clip rectangle goes to the particle system and to the callback; ordinary frames are
    // drawn without it.
    const int ox = dx + x, oy = dy + y;
    if (state == SAMPLED_PARTICLE_SYSTEM) {
        if (particleSystem)
            particleSystem->Draw(ox, oy, this, clip);
    } else {
        ForEachShownSprite([&](const Sprite* s) { s->Draw(ox, oy, &colors); });
    }
    // The mark follows the frames because it changes the device state they need. A callback that
    // runs after it finds the states of DrawAlphaMark in force. The mark value becomes the alpha
    // byte, so 0x40 gives the colour 0x40000000.
    if (alphaMark != 0 && GetBlendKind() != 2)
        DrawAlphaMark(uint32_t(alphaMark) << 24, dx, dy);
    if (ObjectCallback* own = callback.Get())
        own->OnDraw(this, dx, dy, clip);
}

void Animation::DrawAlphaMark(uint32_t color, int dx, int dy)
{
    SetBackBufferABState(0);
    // Of the four low write bits just the alpha bit is set, so this pass leaves the target's
    // colour as it is. The texture colour operation is not touched either and stays as the
    // previous draw set it.
    SetBackBufferWriteAndBlendOpState(0x18);
    SetTextureAlphaOp(4);
    ApplyDepthForPass();
    const int ox = dx + x, oy = dy + y;
    if (state == SAMPLED_PARTICLE_SYSTEM) {
        if (particleSystem)
            particleSystem->Draw(ox, oy, this, nullptr);
        return;
    }
    ForEachShownSprite([&](const Sprite* s) { s->DrawColored(color, ox, oy); });
}

void Animation::DrawAlphaMin(uint32_t color, int dx, int dy, uint8_t alphaOpIn, const Rect* clip)
{
    // Blend 0x22 with write 0x48 is the very pair that GetBlendKind reports as kind 2. The caller
    // chooses the texture alpha operation; DrawFrameMark passes 4.
    SetBackBufferABState(0x22);
    SetBackBufferWriteAndBlendOpState(0x48);
    SetTextureAlphaOp(alphaOpIn);
    ApplyDepthForPass();
    const int ox = dx + x, oy = dy + y;
    if (state == SAMPLED_PARTICLE_SYSTEM) {
        if (particleSystem)
            particleSystem->Draw(ox, oy, this, clip);
        return;
    }
    ForEachShownSprite([&](const Sprite* s) { s->DrawColored(color, ox, oy); });
}

void Animation::DrawTinted(uint32_t color, int dx, int dy, const Rect* clip)
{
    SetBackBufferABState(0x65);
    if ((write & 7) == 0)
        return;
    // Keeps the animation's own colour bits and drops its alpha bit, so a write byte of 0x4F
    // becomes 0x17. The tint thus leaves the target alpha, which DrawAlphaMin writes, unchanged.
    SetBackBufferWriteAndBlendOpState(uint8_t((write & 7) | 0x10));
    SetTextureColorOp(4);
    SetTextureAlphaOp(4);
    ApplyDepthForPass();
    const int ox = dx + x, oy = dy + y;
    if (state == SAMPLED_PARTICLE_SYSTEM) {
        if (particleSystem)
            particleSystem->Draw(ox, oy, this, clip);
        return;
    }
    ForEachShownSprite([&](const Sprite* s) { s->DrawColored(color, ox, oy); });
}

void Animation::DrawFrameMark(uint32_t color, int dx, int dy)
{
    if (InParticleState())
        particleSystem->DrawBoundingRect(dx + x, dy + y, color, nullptr);
    DrawAlphaMin(color, dx, dy, 4, nullptr);
    DrawTinted(color, dx, dy, nullptr);
}

void Animation::DrawFrameMarkAt(int frame, uint32_t color, int dx, int dy)
{
    if (!IsInSpriteRange(frame))
        return;
    // The frame is shown by posing as a held animation for one call, which also takes it out of a
    // range or particle state. Both fields must be restored on every way out, so no early return
    // may come between.
    const int savedCurrent = current, savedState = state;
    current = frame;
    state = HELD_FRAME;
    DrawFrameMark(color, dx, dy);
    current = savedCurrent;
    state = savedState;
}

void Animation::DrawAtTime(int dx, int dy, int64_t offset, const Rect* clip)
{
    // The frame shown `offset` microseconds after the start of the range:
    // a play-once stops on its last frame, a loop starts over.
    if ((state == PLAY_ONCE || state == PLAY_LOOP) && IsInSpriteRange(first) && IsInSpriteRange(last)) {
        int64_t total = 0;
        const int count = GetSpriteCount();
        for (int n = 0, f = first; n < count && IsInSpriteRange(f); ++n, f += step) {
            total += sprites[size_t(f)]->duration;
            if (f == last)
                break;
        }
        if (offset < 0)
            offset = 0;
        // The test for a positive total avoids a division by zero when the frames have no
        // duration. With durations 100, 200 and 300, a loop at offset 750 is reduced to 150.
        if (state == PLAY_LOOP && total > 0)
            offset %= total;
        int frame = first;
        for (int n = 0; n < count && IsInSpriteRange(frame); ++n) {
            const int64_t d = sprites[size_t(frame)]->duration;
            // Each frame passed takes its duration off the offset: 150 with durations 100, 200,
            // 300 leaves 50 at the second frame, which is shown. A play-once at 750 runs on to the
            // last frame and stays there.
            if (offset < d || frame == last)
                break;
            offset -= d;
            frame += step;
        }
        // The chosen frame stays in current after the draw, unlike in DrawFrameMarkAt. If the walk
        // left the list without meeting the last frame, current keeps its old value.
        if (IsInSpriteRange(frame))
            current = frame;
    }
    Draw(dx, dy, clip);
}

void Animation::DrawProjected(int frame, int dx, int dy, int p1, int p2, int p3, int q1, int q2, int q3,
                              int drawFlags)
{
    if (sprites.empty())
        return;
    // The empty list has to be ruled out first, since std::clamp needs a lower bound that is not
    // above the upper one. An index of -1 draws frame 0.
    frame = std::clamp(frame, 0, GetSpriteCount() - 1);
    sprites[size_t(frame)]->DrawProjected(dx + x, dy + y, dx, dy, p1, p2, p3, q1 + x, q2, q3 - y, drawFlags);
}

void Animation::DrawProjectedInRect(int frame, int dx, int dy, const Rect* r, int p1, int p2, int p3, int q1, int q2,
                                    int q3, int drawFlags)
{
    if (!r) {
        DrawProjected(frame, dx, dy, p1, p2, p3, q1, q2, q3, drawFlags);
        return;
    }
    if (sprites.empty())
        return;
    frame = std::clamp(frame, 0, GetSpriteCount() - 1);
    // The rectangle moves with dx and dy but not with the animation's position: with dx 100 and a
    // left edge of 10 it starts at 110 whatever x is.
    sprites[size_t(frame)]->DrawProjectedInRect(dx + x, dy + y, dx + r->left, dy + r->top, dx + r->right,
                                                dy + r->bottom, p1, p2, p3, q1 + x, q2, q3 - y, drawFlags);
}

// ---- hit tests ----------------------------------------------------------------------------------------------

namespace {
// A point relative to the animation's position; false when it lies outside
// the 32-bit plane, where no frame can be.
bool RelativePoint(int px, int py, int ax, int ay, int& rx, int& ry)
{
    // Subtracting in 64 bits avoids signed overflow: 2000000000 minus -2000000000 is 4000000000,
    // which is rejected here. The outputs are left unwritten in that case.
    const int64_t dx = int64_t(px) - ax;
    const int64_t dy = int64_t(py) - ay;
    if (dx < INT32_MIN || dx > INT32_MAX || dy < INT32_MIN || dy > INT32_MAX)
        return false;
    rx = int(dx);
    ry = int(dy);
    return true;
}
} // namespace

bool Animation::HitTest(int px, int py, int mode) const
{
    if (sprites.empty() || state < STATIC_FRAME || state > SAMPLED_PARTICLE_SYSTEM)
        return false;
    if (state == SAMPLED_PARTICLE_SYSTEM) // the bounds are a cache: filled on demand
        return const_cast<Animation*>(this)->ContainsPoint(px, py);
    int rx = 0, ry = 0;
    if (!RelativePoint(px, py, x, y, rx, ry))
        return false;
    bool hit = false;
    ForEachShownSprite([&](const Sprite* s) {
        // ForEachShownSprite cannot be stopped from inside, so the flag makes the remaining frames
        // cost nothing once one is hit.
        if (!hit)
            hit = s->HitTest(rx, ry, mode);
    });
    return hit;
}

uint8_t Animation::GetPixel(int px, int py, int mode) const
{
    if (state == SAMPLED_PARTICLE_SYSTEM) {
        Report("GetPixel not supported when animation in SAMPLED_PARTICLE_SYSTEM state");
        return 0;
    }
    if (sprites.empty() || state < STATIC_FRAME || state > PLAY_GROUPS)
        return 0;
    int rx = 0, ry = 0;
    if (!RelativePoint(px, py, x, y, rx, ry))
        return 0;
    uint8_t alpha = 0;
    bool found = false;
    ForEachShownSprite([&](const Sprite* s) {
        // The first frame in drawing order with a non-zero alpha decides. If frame 2 is clear at
        // the point and frame 3 has 0x80, the result is 0x80 and later frames are not asked.
        if (found)
            return;
        const uint32_t argb = s->GetPixel(rx, ry, mode);
        if (argb >> 24) {
            alpha = uint8_t(argb >> 24);
            found = true;
        }
    });
    return alpha;
}

bool Animation::Overlaps(const Animation* other) const
{
    if (!other)
        return false;
    // The sums are made in 64 bits so that position plus size cannot overflow. Right and bottom
    // edges are exclusive: a box from 0 of width 10 and one starting at 10 share nothing. The
    // stored sizes must be up to date, as nothing here refreshes them.
    const int64_t left = std::max<int64_t>(x, other->x);
    const int64_t top = std::max<int64_t>(y, other->y);
    const int64_t right = std::min<int64_t>(int64_t(x) + width, int64_t(other->x) + other->width);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + height, int64_t(other->y) + other->height);
    if (left >= right || top >= bottom)
        return false;
    // Tests pixel by pixel and stops at the first one hit in both, so the worst case is a large
    // shared area without a common hit.
    for (int64_t py = top; py < bottom; ++py)
        for (int64_t px = left; px < right; ++px)
            if (HitTest(int(px), int(py), 0) && other->HitTest(int(px), int(py), 0))
                return true;
    return false;
}

bool Animation::GetSpriteCorner(int n, int& cx, int& cy) const
{
    // Uses the current frame whatever the play state, even when a range is being shown. The corner
    // is then moved from the frame's space to that of the animation's position.
    const Sprite* s = IsInSpriteRange(current) ? sprites[size_t(current)] : nullptr;
    if (!s || !s->GetCorner(n, cx, cy))
        return false;
    cx += x;
    cy += y;
    return true;
}
