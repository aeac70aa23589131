// Walk alignment: the walk of a creature is drawn as several hand-drawn
// animations per direction. Consecutive ones must join without a jump and
// together cover exactly one or two steps; SetWalkOffsets re-spreads the
// frames to make them so, and ComputeStepOffsets reads the type's step
// vectors off the sprite positions.
//
// For a direction i, Aa is the character's animation of action a's move in
// that direction; its travel is the position of its last sprite less that
// of its first.
#include "chargfx/character/CharacterGfx.h"
#include "chargfx/types/AnimationTypes.h"
#include "chargfx/types/CharGfxType.h"
#include "chargfx/walk/WalkMath.h"
#include "scene/animation/Animation.h"

using walk::FrameCount;
using walk::TravelX;
using walk::TravelY;
using walk::Wrap32;

namespace {

// Re-spreads the joined walk of P then Q toward (ox, oy): Q's frames after
// its first are appended to a copy of P, moved so that Q's first sprite lies
// on P's last; after the spread both take their frames back, Q moved back
// again, so the joint between them stays where it was.
void JoinAndSpread(Animation& p, Animation& q, int64_t ox, int64_t oy)
{
    Animation* joined = p.Clone(true);
    const int32_t n = FrameCount(&p);
    const Sprite* last = joined->sprites.back();
    const Sprite* qFirst = q.sprites.front();
    const int32_t jx = Wrap32(int64_t(last->x1) - qFirst->x1);
    const int32_t jy = Wrap32(int64_t(last->y1) - qFirst->y1);
    for (int32_t k = 1; k < FrameCount(&q); ++k) {
        Sprite* copy = q.sprites[size_t(k)]->Clone();
        copy->Move(jx, jy);
        joined->AddSprite(copy);
    }
    joined->SpreadMoveOffset(Wrap32(ox), Wrap32(oy), -1, 1);
    for (int32_t k = 0; k < n; ++k)
        p.sprites[size_t(k)]->CopyCorners(joined->sprites[size_t(k)]);
    for (int32_t k = 0; k < FrameCount(&q); ++k) {
        Sprite* sprite = q.sprites[size_t(k)];
        sprite->CopyCorners(joined->sprites[size_t(n - 1 + k)]);
        sprite->Move(Wrap32(-int64_t(jx)), Wrap32(-int64_t(jy)));
    }
    p.InvalidateBounds();
    q.InvalidateBounds();
    delete joined;
}

// Floor halving (arithmetic shift).
int64_t Half(int64_t v) { return v >> 1; }

// Whether the travels of a five-animation walk add up to whole steps on one
// axis: the two walking steps make two steps, the start and the stop after
// it one, the start, first step and its stop two.
bool JoinsIntoSteps(int64_t a0, int64_t a1, int64_t a2, int64_t a3, int64_t a4)
{
    const int64_t twoSteps = a1 + a2, oneStep = a0 + a3, startAndStop = a0 + a1 + a4;
    return Half(twoSteps) == oneStep && Half(twoSteps) == Half(startAndStop) && oneStep == Half(startAndStop) &&
           twoSteps % 2 == 0 && startAndStop % 2 == 0;
}

} // namespace

bool CharacterGfx::SetWalkOffsets(int dx, int dy, int direction)
{
    if (!type || direction < 0 || direction >= kDirectionCount)
        return false;
    const int t = GetCreatureType();
    auto animation = [&](int action) -> Animation* {
        const int32_t first = GetFirstMove(t, action);
        return first < 0 ? nullptr : GetMoveAnimation(first + direction);
    };
    switch (GetWalkType(t)) {
    case WalkType::Walk5: {
        Animation* a[5];
        for (int i = 0; i < 5; ++i) {
            a[i] = animation(kActionWalkStart + i);
            if (!a[i] || FrameCount(a[i]) < 1)
                return false;
        }
        JoinAndSpread(*a[1], *a[2], 2 * int64_t(dx), 2 * int64_t(dy));
        JoinAndSpread(*a[0], *a[3], dx, dy);
        a[4]->SpreadMoveOffset(Wrap32(2 * int64_t(dx) - TravelX(*a[0]) - TravelX(*a[1])),
                               Wrap32(2 * int64_t(dy) - TravelY(*a[0]) - TravelY(*a[1])), -1, 1);
        ComputeStepOffsets(direction);
        return true;
    }
    case WalkType::Walk1: {
        Animation* start = animation(kActionWalkStart);
        if (!start)
            return false;
        start->SpreadMoveOffset(dx, dy, -1, 1);
        ComputeStepOffsets(direction);
        return true;
    }
    case WalkType::None:
        break;
    }
    return false;
}

bool CharacterGfx::ComputeStepOffsets(int direction)
{
    if (!type || direction < 0 || direction >= kDirectionCount)
        return false;
    const int t = GetCreatureType();
    auto animation = [&](int action) -> Animation* {
        const int32_t first = GetFirstMove(t, action);
        return first < 0 ? nullptr : GetMoveAnimation(first + direction);
    };
    const Animation* a0 = animation(kActionWalkStart);
    if (!a0)
        return false;
    const int i = direction;
    if (GetFirstMove(t, kActionShortStep) >= 0 && GetFirstMove(t, kActionShortStepBack) >= 0)
        if (const Animation* a5 = animation(kActionShortStep); a5 && FrameCount(a5) > 0) {
            type->shortStepX[i] = Wrap32(TravelX(*a5));
            type->shortStepY[i] = Wrap32(TravelY(*a5));
        }
    if (GetFirstMove(t, kActionFightStep) >= 0 && GetFirstMove(t, kActionFightStepBack) >= 0)
        if (const Animation* a7 = animation(kActionFightStep); a7 && FrameCount(a7) > 0) {
            type->fightStepX[i] = Wrap32(TravelX(*a7));
            type->fightStepY[i] = Wrap32(TravelY(*a7));
        }

    switch (GetWalkType(t)) {
    case WalkType::Walk1:
        if (FrameCount(a0) < 1)
            return false;
        type->stepX[i] = Wrap32(TravelX(*a0));
        type->stepY[i] = Wrap32(TravelY(*a0));
        return true;
    case WalkType::Walk5: {
        const Animation* a[5] = {a0, nullptr, nullptr, nullptr, nullptr};
        for (int k = 0; k < 5; ++k) {
            if (k > 0)
                a[k] = animation(kActionWalkStart + k);
            if (!a[k] || FrameCount(a[k]) < 1)
                return false;
        }
        if (!JoinsIntoSteps(TravelX(*a[0]), TravelX(*a[1]), TravelX(*a[2]), TravelX(*a[3]), TravelX(*a[4])) ||
            !JoinsIntoSteps(TravelY(*a[0]), TravelY(*a[1]), TravelY(*a[2]), TravelY(*a[3]), TravelY(*a[4])))
            return false;
        type->stepX[i] = Wrap32(TravelX(*a[0]) + TravelX(*a[3]));
        type->stepY[i] = Wrap32(TravelY(*a[0]) + TravelY(*a[3]));
        return true;
    }
    case WalkType::None:
        break;
    }
    return false;
}
