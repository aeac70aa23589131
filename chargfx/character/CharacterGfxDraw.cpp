// Drawing a character: its shadows, the animations attached to it, and its
// layers interleaved with the attached animations by depth; the overlay
// above everything; hit tests and the overlap with the view.
//
// Each layer type holds a depth per direction; the chain and the enabled
// attached animations (bound to no move, or to the move being played) are
// drawn from the smallest depth to the largest for the direction of the
// current move. Of equal depths only the first candidate is drawn (layers
// before attached animations, earlier before later).
//
// A layer's move animation is drawn at its draw position: the base position
// less the frame offset of its current frame (the walk tables), so that the
// hand-drawn frames of a walk stay where the artist put them while the base
// position glides. Attached animations are drawn at the base position.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "chargfx/character/CharacterGfx.h"
#include "chargfx/character/WrapMath.h"
#include "chargfx/types/AnimationTypes.h"
#include "chargfx/types/BatchReadContext.h"
#include "chargfx/types/CharGfxType.h"
#include "foundation/Report.h"
#include "render/device/RenderStateCache.h"
#include "render/device/SpriteDraw.h"
#include "scene/animation/Animation.h"

namespace {

// The light of a character's shadow: 100 pixels left of and below its
// position, at height 100.
constexpr int kLightOffset = 100;
constexpr int kLightHeight = 100;

// Shadow quads: black, faint at the top, denser at the foot; blended by
// source alpha, writing red, green and blue with the add operation.
constexpr DWORD kShadowTop = 0x10000000u;
constexpr DWORD kShadowFoot = 0x80000000u;
constexpr uint8_t kShadowBlend = 0x65;
constexpr uint8_t kShadowWrite = 0x17;

int32_t Clamp32(int64_t v)
{
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// A frame index brought into 0 .. n-1 (0 when there are no frames):
// negative values count up by n until they are not negative.
int32_t ClampFrame(int32_t frame, int32_t n)
{
    if (n <= 0)
        return 0;
    if (frame < 0) {
        frame = int32_t(int64_t(frame) % n);
        if (frame < 0)
            frame += n;
    }
    return frame >= n ? n - 1 : frame;
}

// The rectangle moved by (-dx, -dy), held within the 32-bit range.
Rect Shifted(const Rect& r, int64_t dx, int64_t dy)
{
    return Rect{Clamp32(r.left - dx), Clamp32(r.top - dy), Clamp32(r.right - dx), Clamp32(r.bottom - dy)};
}

// Whether the type's name holds "bat" in any letter case (flying creatures).
bool IsFlyingTypeName(const char* npName)
{
    auto lower = [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); };
    for (const char* p = npName; p && *p; ++p)
        if (lower(p[0]) == 'b' && lower(p[1]) == 'a' && lower(p[2]) == 't')
            return true;
    return false;
}

} // namespace

// ---- layers follow the head ------------------------------------------------------------------------

void CharacterGfx::SyncLayers()
{
    for (CharacterGfx* layer = nextLayer; layer; layer = layer->nextLayer) {
        layer->currentMove = currentMove;
        layer->x = x;
        layer->y = y;
        layer->interpolator = interpolator;
        layer->currentFrame = currentFrame;
        layer->firstFrame = firstFrame;
        layer->lastFrame = lastFrame;
        layer->frameStep = frameStep;
        // Layers do not follow a UniMove: while the head plays one they stand.
        layer->playState = uniMoves.currentEntry ? 0 : playState;
        layer->animationStartTime = animationStartTime;
        layer->moveStartTime = moveStartTime;
        layer->tintColor = tintColor;
        layer->alphaMark = alphaMark;
        const Animation* animation = layer->GetMoveAnimation(currentMove);
        const int32_t n = animation ? animation->GetFrameCount() : 0;
        layer->currentFrame = ClampFrame(layer->currentFrame, n);
        layer->firstFrame = ClampFrame(layer->firstFrame, n);
        layer->lastFrame = ClampFrame(layer->lastFrame, n);
    }
}

void CharacterGfx::GetDrawPos(int* npX, int* npY) const
{
    int px = 0, py = 0;
    GetBasePos(&px, &py);
    if (type && currentMove >= 0 && currentMove < type->frameOffsets.count) {
        const SimpleArray<FrameOffset>& offsets = type->frameOffsets.data[currentMove];
        if (currentFrame >= 0 && currentFrame < offsets.count) {
            px = WrapSub32(px, offsets.data[currentFrame].x);
            py = WrapSub32(py, offsets.data[currentFrame].y);
        }
    }
    if (npX)
        *npX = px;
    if (npY)
        *npY = py;
}

bool CharacterGfx::HasDrawableMove() const
{
    return currentMove >= 0 && currentMove < GetTypeMoveCount() && GetMoveAnimation(currentMove) != nullptr;
}

// ---- depth order ----------------------------------------------------------------------------------------

template <class LayerFn, class AttachedFn>
void CharacterGfx::VisitInDepthOrder(bool withAttached, LayerFn&& onLayer, AttachedFn&& onAttached)
{
    // A character without a move draws by the depths of direction 0.
    const int direction = currentMove >= 0 ? GetMoveDirection(currentMove) : 0;
    auto depthOf = [direction](const CharacterGfx* object) -> int64_t {
        return object->type ? object->type->layerZ[direction] : 0;
    };
    int64_t last = std::numeric_limits<int64_t>::min();
    for (;;) {
        CharacterGfx* layer = nullptr;
        for (CharacterGfx* object = this; object; object = object->nextLayer)
            if (depthOf(object) > last && (!layer || depthOf(object) < depthOf(layer)))
                layer = object;
        const AttachedAnimation* entry = nullptr;
        if (withAttached)
            for (int32_t i = 0; i < attached.count; ++i) {
                const AttachedAnimation& candidate = attached.data[i];
                if (!candidate.enabled || !candidate.animation ||
                    (candidate.move != -1 && candidate.move != currentMove))
                    continue;
                if (candidate.depth > last && (!entry || candidate.depth < entry->depth))
                    entry = &candidate;
            }
        if (entry && (!layer || entry->depth < depthOf(layer))) {
            last = entry->depth;
            onAttached(*entry);
        } else if (layer) {
            last = depthOf(layer);
            onLayer(*layer);
        } else {
            return;
        }
    }
}

// ---- drawing ---------------------------------------------------------------------------------------------

void CharacterGfx::DrawLayer(int viewX, int viewY, const Rect* clip)
{
    if (!HasDrawableMove())
        return;
    PushFrameState();
    Animation* animation = GetMoveAnimation(currentMove);
    int drawX = 0, drawY = 0;
    GetDrawPos(&drawX, &drawY);
    BatchReadContext context(type);
    g_OutlineFlag = true;
    DrawAnimation(animation, WrapAdd32(viewX, drawX), WrapAdd32(viewY, drawY), clip);
    g_OutlineFlag = false;
}

void CharacterGfx::DrawAttached(Animation* npAnimation, bool synchronised, int viewX, int viewY, const Rect* clip)
{
    if (!npAnimation)
        return;
    if (synchronised) {
        // Restarted with the move: it plays in step with it.
        const bool particles =
            npAnimation->GetState() == Animation::SAMPLED_PARTICLE_SYSTEM && npAnimation->GetParticleSystem();
        npAnimation->SetStartTime(particles && moveStartTime == 0 ? kUnsetTime : moveStartTime, true);
        if (particles)
            npAnimation->SetCurrentFrame(0);
        else
            npAnimation->current = 0;
        npAnimation->UpdateByFactor(1.0f);
    }
    int baseX = 0, baseY = 0;
    GetBasePos(&baseX, &baseY);
    DrawAnimation(npAnimation, WrapAdd32(viewX, baseX), WrapAdd32(viewY, baseY), clip);
}

void CharacterGfx::Draw(int viewX, int viewY, const Rect* clip)
{
    if (!IsVisible())
        return;
    if (!IsMoveOfAction(currentMove, kActionDeath))
        DrawShadows(viewX, viewY, WrapSub32(x, kLightOffset), WrapAdd32(y, kLightOffset), kLightHeight);
    DrawAttached(ground, false, viewX, viewY, clip);
    DrawAttached(back, true, viewX, viewY, clip);
    SyncLayers();
    VisitInDepthOrder(
        true, [&](CharacterGfx& layer) { layer.DrawLayer(viewX, viewY, clip); },
        [&](const AttachedAnimation& entry) {
            DrawAttached(entry.animation, entry.move != -1, viewX, viewY, clip);
        });
    DrawAttached(front, true, viewX, viewY, clip);
}

void CharacterGfx::DrawAbove(int viewX, int viewY, const Rect* clip)
{
    DrawAttached(overlay, false, viewX, viewY, clip);
}

// ---- shadows ---------------------------------------------------------------------------------------------

void CharacterGfx::DrawShadows(int viewX, int viewY, int lightX, int lightY, int lightZ)
{
    if (!IsVisible() || g_DrawPhase == 5)
        return;
    SyncLayers();
    VisitInDepthOrder(
        false, [&](CharacterGfx& layer) { layer.DisplayShadow(viewX, viewY, lightX, lightY, lightZ); },
        [](const AttachedAnimation&) {});
}

int CharacterGfx::ShadowDirection(int lightX, int lightY, int lightZ) const
{
    int baseX = 0, baseY = 0;
    GetBasePos(&baseX, &baseY);
    const int64_t dx = int64_t(lightX) - baseX;
    const int64_t v = -(int64_t(lightZ) + baseY);
    constexpr float kTan22 = 0.41421357f, kTan67 = 2.4142137f;
    int code = 0;
    if (dx == 0) {
        code = v > 0 ? 2 : 6;
    } else {
        const float r = float(std::llabs(v)) / float(std::llabs(dx));
        if (dx > 0)
            code = r < kTan22 ? 4 : r <= kTan67 ? (v > 0 ? 3 : 5) : (v > 0 ? 2 : 6);
        else
            code = r < kTan22 ? 0 : r <= kTan67 ? (v > 0 ? 1 : 7) : (v > 0 ? 2 : 6);
    }
    return int((int64_t(currentMove) - code - 2) & 7);
}

void CharacterGfx::DisplayShadow(int viewX, int viewY, int lightX, int lightY, int lightZ)
{
    if (!HasDrawableMove())
        return;
    const bool flying = IsFlyingTypeName(type->GetName());
    Animation* animation = GetMoveAnimation(currentMove);
    const Sprite* active = currentFrame >= 0 ? animation->GetSprite(currentFrame) : nullptr;
    Rect r;
    if (!active || !active->GetBoundingRect(r)) {
        Report("Can't get active frame in DisplayShadow");
        return;
    }
    const int64_t left = int64_t(r.left) + animation->x, right = int64_t(r.right) + animation->x;
    const int64_t top = int64_t(r.top) + animation->y, bottom = int64_t(r.bottom) + animation->y;
    int baseX = 0, baseY = 0;
    GetBasePos(&baseX, &baseY);
    const int64_t bx = int64_t(baseX) + viewX, by = int64_t(baseY) + viewY;

    const Sprite* shadowSprite = active;
    SpriteQuad quad;
    if (flying) {
        // A copy of the frame itself, shrunk toward the ground beside the base.
        const int64_t dx = int64_t(x) - baseX, dy = int64_t(y) - baseY;
        const float l = float(int64_t(0.65 * double(left + dx)) + bx + 20);
        const float rt = float(int64_t(0.65 * double(right + dx)) + bx + 20);
        const float t = float(int64_t(0.65 * double(top + dy)) + by);
        const float b = float(int64_t(0.65 * double(bottom + dy)) + by);
        quad.Set(l, t, rt, t, l, b, rt, b);
    } else {
        // The frame of the shadow direction, its foot kept in place and its
        // top laid down slanted away from the light.
        const int32_t shadowMove = GetMoveBlock(currentMove) + ShadowDirection(lightX, lightY, lightZ);
        Animation* shadowAnimation =
            shadowMove < GetTypeMoveCount() ? GetMoveAnimation(shadowMove) : nullptr;
        if (!shadowAnimation) {
            Report("Can't get shadow move in DisplayShadow");
            return;
        }
        shadowSprite = shadowAnimation->GetSprite(currentFrame);
        if (!shadowSprite) {
            Report("Can't get shadow frame in DisplayShadow");
            return;
        }
        const int64_t h = int64_t(0.6 * double(bottom - top));
        const int64_t w = shadowSprite->GetBitmap() ? int64_t(uint32_t(shadowSprite->GetBitmap()->width) >> 1) : 0;
        int drawX = 0, drawY = 0;
        GetDrawPos(&drawX, &drawY);
        const int64_t fx = int64_t(drawX) + viewX, fy = int64_t(drawY) + viewY;
        quad.Set(float(bx + h - w), float(by - h - 10), float(bx + h + w), float(by - h + 10), float(fx + left),
                 float(fy + bottom), float(fx + right), float(fy + bottom));
    }
    const CornerColors colors{{kShadowTop, kShadowTop, kShadowFoot, kShadowFoot}};
    BatchReadContext context(type);
    SetBackBufferABState(kShadowBlend);
    SetBackBufferWriteAndBlendOpState(kShadowWrite);
    SetTextureColorOp(D3DTOP_MODULATE);
    SetTextureAlphaOp(D3DTOP_MODULATE);
    shadowSprite->DrawQuad(quad, &colors);
}

// ---- hit tests -------------------------------------------------------------------------------------------

bool CharacterGfx::HitTest(int px, int py, bool boundsOnly)
{
    for (CharacterGfx* object = this; object; object = object->nextLayer) {
        if (!object->HasDrawableMove())
            continue;
        BatchReadContext context(object->type);
        object->PushFrameState();
        Animation* animation = object->GetMoveAnimation(object->currentMove);
        if (animation->HitTest(WrapSub32(px, object->x), WrapSub32(py, object->y), boundsOnly ? 1 : 0))
            return true;
    }
    return false;
}

bool CharacterGfx::IntersectsRect(const Rect* view)
{
    if (!view)
        return false;
    for (CharacterGfx* object = this; object; object = object->nextLayer) {
        if (!object->HasDrawableMove())
            continue;
        BatchReadContext context(object->type);
        Animation* animation = object->GetMoveAnimation(object->currentMove);
        int drawX = 0, drawY = 0;
        object->GetDrawPos(&drawX, &drawY);
        const Rect local = Shifted(*view, int64_t(drawX) + animation->x, int64_t(drawY) + animation->y);
        for (int32_t i = 0; i < object->attached.count; ++i)
            if (object->attached.data[i].animation && object->attached.data[i].animation->IntersectsRect(&local))
                return true;
        for (Animation* part : {object->overlay, object->ground, object->shadow, object->back, object->front})
            if (part && part->IntersectsRect(&local))
                return true;
        const int32_t sprites = animation->GetSpriteCount();
        const int32_t frame = object->currentFrame >= 0 && object->currentFrame < sprites ? object->currentFrame : 0;
        if (const Sprite* sprite = animation->GetSprite(frame); sprite && sprite->IntersectsRect(&local))
            return true;
    }
    return false;
}
