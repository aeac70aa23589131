// The walk geometry tables of a character type, derived from its animations
// once after the type has been read:
//  - frame drift: per frame of the walk-like moves, how much faster or slower
//    the drawn sprite travels than an even progression (pixels per ms);
//  - frame offsets: per frame, the whole-pixel offset at which it is drawn
//    relative to the position the character has reached;
//  - move infos: per move, the displacement of the character's position and
//    what is left of the step afterwards.
// The character moves its logical position evenly over a move; the artist
// drew each frame where it pleased. These tables connect the two.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "chargfx/character/CharacterGfx.h"
#include "chargfx/types/AnimationTypes.h"
#include "chargfx/types/CharGfxType.h"
#include "chargfx/walk/WalkMath.h"
#include "foundation/Report.h"
#include "scene/animation/Animation.h"

using walk::Delay;
using walk::Duration;
using walk::FrameCount;
using walk::Nearest;
using walk::Wrap32;

namespace {

// Drift of frames 1 .. n-1: the difference between the drawn sprite's step
// and the evened one's, per millisecond of the frame. A frame without delay
// has no drift.
void StoreDrift(SimpleArray<FrameDrift>& out, const Animation& drawn, const Animation& even)
{
    int32_t n = FrameCount(&drawn);
    if (FrameCount(&even) < n)
        n = FrameCount(&even);
    if (out.count < n)
        n = out.count;
    for (int32_t j = 1; j < n; ++j) {
        const float delay = float(Delay(drawn, j));
        if (delay == 0.0f) {
            out.data[j] = FrameDrift{};
            continue;
        }
        const int64_t drawnX = walk::SpriteX(drawn, j) - walk::SpriteX(drawn, j - 1);
        const int64_t drawnY = walk::SpriteY(drawn, j) - walk::SpriteY(drawn, j - 1);
        const int64_t evenX = walk::SpriteX(even, j) - walk::SpriteX(even, j - 1);
        const int64_t evenY = walk::SpriteY(even, j) - walk::SpriteY(even, j - 1);
        out.data[j].x = float(drawnX - evenX) / delay;
        out.data[j].y = float(drawnY - evenY) / delay;
    }
}

// The distance a move's drift adds up to over frames 1 .. last.
void SumDrift(const SimpleArray<FrameDrift>& drift, const Animation& animation, int32_t last, float& sx, float& sy)
{
    for (int32_t i = 1; i <= last && i < drift.count && i < FrameCount(&animation); ++i) {
        const float delay = float(Delay(animation, i));
        sx += delay * drift.data[i].x;
        sy += delay * drift.data[i].y;
    }
}

// Types whose obsolete step moves were reported: a type is made again for
// every player's being that joins, and its moves would be reported each time.
RepeatedNames g_obsoleteStepsReported;

} // namespace

void CharGfxType::BuildFrameDrift()
{
    if (!automat || !animations.data)
        return;
    const int32_t moves = GetMoveCount();
    ResizeSimpleArray(frameDrift, 0);
    ResizeSimpleArray(frameDrift, moves);
    for (int32_t m = 0; m < moves; ++m)
        ResizeSimpleArray(frameDrift.data[m], FrameCount(GetMoveAnimation(m)));

    const int t = GetCreatureType();
    const WalkType walkType = GetWalkType(t);
    auto first = [t](int action) { return GetFirstMove(t, action); };

    // The walk1 step and the short and fight steps: each animation against an
    // evened copy of itself.
    std::vector<int32_t> blocks;
    if (walkType == WalkType::Walk1)
        blocks.push_back(first(kActionWalkStart));
    if (first(kActionShortStep) >= 0 && first(kActionShortStepBack) >= 0) {
        blocks.push_back(first(kActionShortStep));
        blocks.push_back(first(kActionShortStepBack));
    }
    if (first(kActionFightStep) >= 0 && first(kActionFightStepBack) >= 0) {
        blocks.push_back(first(kActionFightStep));
        blocks.push_back(first(kActionFightStepBack));
    }
    for (int32_t block : blocks)
        for (int d = 0; d < kDirectionCount; ++d) {
            const Animation* drawn = GetMoveAnimation(block + d);
            if (!drawn)
                continue;
            Animation* even = drawn->Clone(true);
            even->SpreadMoveOffset(0, 0, -1, 1);
            StoreDrift(frameDrift.data[block + d], *drawn, *even);
            delete even;
        }

    // The five walk animations of a direction are aligned together on a
    // private copy of the type, and compared with this type's.
    if (walkType != WalkType::Walk5)
        return;
    CharacterGfx scratch;
    scratch.type = new CharGfxType(*this, true, true, true);
    scratch.type->releaseMode = 1; // deleted with the scratch character's reference
    for (int d = 0; d < kDirectionCount; ++d) {
        scratch.SetWalkOffsets(0, 0, d);
        for (int a = kActionWalkStart; a <= kActionWalkStop1; ++a) {
            const int32_t m = first(a) + d;
            const Animation* drawn = GetMoveAnimation(m);
            const Animation* aligned = scratch.GetMoveAnimation(m);
            if (drawn && aligned)
                StoreDrift(frameDrift.data[m], *drawn, *aligned);
        }
    }
}

bool CharGfxType::BuildFrameOffsets()
{
    const int32_t moves = GetMoveCount();
    if (!automat || moves <= 0 || frameDrift.count < moves)
        return false;
    ResizeSimpleArray(frameOffsets, 0);
    ResizeSimpleArray(frameOffsets, moves);

    const int t = GetCreatureType();
    auto first = [t](int action) { return GetFirstMove(t, action); };
    auto isBlock = [](int32_t block, int32_t firstMove) { return firstMove >= 0 && block == firstMove; };
    // The whole drift of a move added before the frames of a later one.
    bool missing = false;
    auto addMoveDrift = [&](int32_t k, float& sx, float& sy) {
        const Animation* animation = GetMoveAnimation(k);
        if (!animation) {
            missing = true;
            return;
        }
        SumDrift(frameDrift.data[k], *animation, FrameCount(animation) - 1, sx, sy);
    };

    for (int32_t m = 0; m < moves; ++m) {
        const Animation* animation = GetMoveAnimation(m);
        if (!animation)
            continue;
        const int32_t block = GetMoveBlock(m);
        const int d = GetMoveDirection(m);
        int64_t bx = 0, by = 0;
        float sx = 0.0f, sy = 0.0f;
        if (isBlock(block, first(kActionShortStep))) {
            bx = -int64_t(shortStepX[d]), by = -int64_t(shortStepY[d]);
        } else if (isBlock(block, first(kActionShortStepBack))) {
            bx = shortStepX[d], by = shortStepY[d];
        } else if (isBlock(block, first(kActionFightStep))) {
            bx = -int64_t(fightStepX[d]), by = -int64_t(fightStepY[d]);
        } else if (isBlock(block, first(kActionFightStepBack))) {
            bx = fightStepX[d], by = fightStepY[d];
        } else if (isBlock(block, first(kActionWalkStart))) {
            bx = -int64_t(stepX[d]), by = -int64_t(stepY[d]);
        } else if (isBlock(block, first(kActionWalkStep1)) || isBlock(block, first(kActionWalkStop))) {
            const int64_t steps = isBlock(block, first(kActionWalkStep1)) ? 2 : 1;
            bx = -steps * stepX[d], by = -steps * stepY[d];
            addMoveDrift(first(kActionWalkStart) + d, sx, sy);
        } else if (isBlock(block, first(kActionWalkStep2)) || isBlock(block, first(kActionWalkStop1))) {
            const int64_t steps = isBlock(block, first(kActionWalkStep2)) ? 3 : 2;
            bx = -steps * stepX[d], by = -steps * stepY[d];
            addMoveDrift(first(kActionWalkStart) + d, sx, sy);
            addMoveDrift(first(kActionWalkStep1) + d, sx, sy);
        }
        if (missing) {
            ResizeSimpleArray(frameOffsets, 0);
            return false;
        }
        const int32_t n = FrameCount(animation);
        SimpleArray<FrameOffset>& offsets = frameOffsets.data[m];
        ResizeSimpleArray(offsets, n);
        const SimpleArray<FrameDrift>& drift = frameDrift.data[m];
        for (int32_t j = 0; j < n; ++j) {
            // The frame's own drift, up to and including itself.
            if (j >= 1 && j < drift.count) {
                const float delay = float(Delay(*animation, j));
                sx += delay * drift.data[j].x;
                sy += delay * drift.data[j].y;
            }
            offsets.data[j].x = Wrap32(bx + Nearest(sx));
            offsets.data[j].y = Wrap32(by + Nearest(sy));
        }
    }
    return true;
}

void CharGfxType::CreateMoveInfos()
{
    if (!automat || !animations.data)
        return;
    const int32_t moves = GetMoveCount();
    ResizeSimpleArray(moveInfos, 0);
    ResizeSimpleArray(moveInfos, moves);
    for (int32_t m = 0; m < moves; ++m)
        moveInfos.data[m].duration = Duration(GetMoveAnimation(m));

    const int t = GetCreatureType();
    const WalkType walkType = GetWalkType(t);
    auto first = [t](int action) { return GetFirstMove(t, action); };
    auto duration = [&](int32_t m) { return m >= 0 && m < moves ? moveInfos.data[m].duration : uint64_t(0); };
    auto exists = [&](int32_t m) { return GetMoveAnimation(m) != nullptr; };

    // The speed of the walk per direction: the walking steps (walk5) or the
    // whole step (walk1) at constant speed.
    double vx[kDirectionCount] = {}, vy[kDirectionCount] = {};
    for (int d = 0; d < kDirectionCount; ++d) {
        if (walkType == WalkType::Walk5) {
            const int32_t step1 = first(kActionWalkStep1) + d, step2 = first(kActionWalkStep2) + d;
            const uint64_t total = duration(step1) + duration(step2);
            if (total == 0) {
                if (exists(step1) || exists(step2))
                    Report("Error in CharGfxType::CreateMoveInfos: walk5 doesn't have any delay");
            } else {
                vx[d] = 2.0 * stepX[d] / double(total);
                vy[d] = 2.0 * stepY[d] / double(total);
            }
        } else if (walkType == WalkType::Walk1) {
            const int32_t step = first(kActionWalkStart) + d;
            const uint64_t total = duration(step);
            if (total == 0) {
                if (exists(step))
                    Report("Error in CharGfxType::CreateMoveInfos: walk1 doesn't have any delay");
            } else {
                vx[d] = double(stepX[d]) / double(total);
                vy[d] = double(stepY[d]) / double(total);
            }
        } else {
            Report("Unknown walk type in CharGfxType::CreateMoveInfos");
        }
    }

    auto isBlock = [](int32_t block, int32_t firstMove) { return firstMove >= 0 && block == firstMove; };
    // The obsolete step actions the type has (bits 0-3: short step, short
    // step back, fight step, fight step back), reported once per type below.
    unsigned obsolete = 0;
    for (int32_t m = 0; m < moves; ++m) {
        MoveInfo& info = moveInfos.data[m];
        const int32_t block = GetMoveBlock(m);
        const int d = GetMoveDirection(m);
        const int64_t sx = stepX[d], sy = stepY[d];
        const double travelled = double(info.duration);
        int64_t dx = 0, dy = 0, restX = 0, restY = 0;
        if (isBlock(block, first(kActionWalkStart))) {
            if (walkType == WalkType::Walk5) {
                // What the start's duration allows at walking speed, at most a step.
                dx = Nearest(travelled * vx[d]);
                dy = Nearest(travelled * vy[d]);
                if (std::llabs(sx) < std::llabs(dx))
                    dx = sx;
                if (std::llabs(sy) < std::llabs(dy))
                    dy = sy;
                restX = sx - dx, restY = sy - dy;
            } else if (walkType == WalkType::Walk1) {
                dx = sx, dy = sy;
            } else {
                Report("Unknown walk type in CharGfxType::CreateMoveInfos");
                continue;
            }
        } else if (isBlock(block, first(kActionWalkStep1))) {
            const MoveInfo& start = moveInfos.data[first(kActionWalkStart) + d];
            dx = Nearest(travelled * vx[d]);
            dy = Nearest(travelled * vy[d]);
            restX = 2 * sx - start.dx - dx, restY = 2 * sy - start.dy - dy;
        } else if (isBlock(block, first(kActionWalkStep2))) {
            const MoveInfo& start = moveInfos.data[first(kActionWalkStart) + d];
            const MoveInfo& step1 = moveInfos.data[first(kActionWalkStep1) + d];
            dx = 2 * sx - step1.dx, dy = 2 * sy - step1.dy;
            restX = 3 * sx - step1.dx - start.dx - dx, restY = 3 * sy - step1.dy - start.dy - dy;
        } else if (isBlock(block, first(kActionWalkStop))) {
            const MoveInfo& start = moveInfos.data[first(kActionWalkStart) + d];
            dx = sx - start.dx, dy = sy - start.dy;
        } else if (isBlock(block, first(kActionWalkStop1))) {
            const MoveInfo& start = moveInfos.data[first(kActionWalkStart) + d];
            const MoveInfo& step1 = moveInfos.data[first(kActionWalkStep1) + d];
            dx = 2 * sx - step1.dx - start.dx, dy = 2 * sy - step1.dy - start.dy;
        } else if (isBlock(block, first(kActionShortStep))) {
            dx = shortStepX[d], dy = shortStepY[d];
            obsolete |= 1;
        } else if (isBlock(block, first(kActionShortStepBack))) {
            dx = -int64_t(shortStepX[d]), dy = -int64_t(shortStepY[d]);
            obsolete |= 2;
        } else if (isBlock(block, first(kActionFightStep))) {
            dx = fightStepX[d], dy = fightStepY[d];
            obsolete |= 4;
        } else if (isBlock(block, first(kActionFightStepBack))) {
            dx = -int64_t(fightStepX[d]), dy = -int64_t(fightStepY[d]);
            obsolete |= 8;
        }
        info.dx = Wrap32(dx);
        info.dy = Wrap32(dy);
        info.restDx = Wrap32(restX);
        info.restDy = Wrap32(restY);
    }

    static const char* const kObsolete[] = {
        "Short step is obsolete in CharGfxType::CreateMoveInfos",
        "Short step back is obsolete in CharGfxType::CreateMoveInfos",
        "Fight step is obsolete in CharGfxType::CreateMoveInfos",
        "Fight step back is obsolete in CharGfxType::CreateMoveInfos",
    };
    if (obsolete != 0 && g_obsoleteStepsReported.Count(GetName() ? GetName() : "") != 0)
        for (int i = 0; i < 4; ++i)
            if (obsolete & (1u << i))
                Report(kObsolete[i]);
}
