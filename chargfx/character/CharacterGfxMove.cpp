// A character's position model and the timing of its moves: move infos, the
// base and target positions, the speed ratio and the walk-step queries.
#include <cmath>

#include "chargfx/automaton/Automat.h"
#include "chargfx/character/CharacterGfx.h"
#include "chargfx/character/WrapMath.h"
#include "chargfx/types/AnimationTypes.h"
#include "chargfx/types/CharGfxType.h"
#include "foundation/GameClock.h"
#include "foundation/Report.h"
#include "scene/sprites/TransparencyMap.h"

namespace {

int64_t Now() { return GameClock::gameTime; }

// Move lookups return references, so this fallback has to outlive the call.
const MoveInfo kNoMoveInfo;

} // namespace

// ---- move infos ------------------------------------------------------------------------------------

const MoveInfo& CharacterGfx::GetMoveInfo(int32_t move) const
{
    // The current entry wins over the type's table, but just for moves it overrides for this
    // creature type. A move outside the table, such as -1, ends at kNoMoveInfo, so callers get a
    // valid reference for any number.
    if (const UniMoveEntry* entry = uniMoves.currentEntry.Get())
        if (entry->Overrides(move, GetCreatureType()))
            return entry->moveInfo;
    if (type && move >= 0 && move < type->moveInfos.count)
        return type->moveInfos.data[move];
    return kNoMoveInfo;
}

const MoveInfo& CharacterGfx::GetPendingMoveInfo(int32_t move) const
{
    // For a move that has not started yet, the pending entry is asked first; whatever it does not
    // override is looked up as for the running move.
    if (const UniMoveEntry* entry = uniMoves.pendingEntry.Get())
        if (entry->Overrides(move, GetCreatureType()))
            return entry->moveInfo;
    return GetMoveInfo(move);
}

// ---- positions -----------------------------------------------------------------------------------------

bool CharacterGfx::GetBasePos(int* npX, int* npY) const
{
    // Taking the rest offset and the interpolator's current offset off x gives the base: with x
    // 500, restDx 10 and interpolator.dx 30 it is 460. Either pointer may be null.
    const MoveInfo& info = GetMoveInfo(currentMove);
    if (npX)
        *npX = WrapSub32(WrapSub32(x, info.restDx), interpolator.dx);
    if (npY)
        *npY = WrapSub32(WrapSub32(y, info.restDy), interpolator.dy);
    return true;
}

void CharacterGfx::GetBasePosAt(int* npX, int* npY, int64_t remaining) const
{
    // Evaluates a copy, so asking about another moment leaves the running interpolation alone.
    FrameInterpolator at = interpolator;
    at.Evaluate(remaining);
    const MoveInfo& info = GetMoveInfo(currentMove);
    if (npX)
        *npX = WrapSub32(WrapSub32(x, info.restDx), at.dx);
    if (npY)
        *npY = WrapSub32(WrapSub32(y, info.restDy), at.dy);
}

void CharacterGfx::SetPosition(int px, int py)
{
    int baseX = 0, baseY = 0;
    GetBasePos(&baseX, &baseY);
    // px and py name a base position, so x and the target are shifted by the same distance instead
    // of being set: moving the base from 460 to 470 adds 10 to both, and a move under way goes on
    // undisturbed.
    const int32_t moveX = WrapSub32(px, baseX), moveY = WrapSub32(py, baseY);
    x = WrapAdd32(x, moveX);
    y = WrapAdd32(y, moveY);
    targetX = WrapAdd32(targetX, moveX);
    targetY = WrapAdd32(targetY, moveY);
    // The next layer works out its own shift, because its rest offsets can differ from this one's.
    if (nextLayer)
        nextLayer->SetPosition(px, py);
}

void CharacterGfx::UpdateDrawIndex(TransparencyMap* grid, int offsetX, int offsetY)
{
    // -2 sticks here whatever the grid says; StartNextTransition puts 0 back when a new transition
    // starts.
    if (drawIndex == -2)
        return;
    // Tested before the grid, so a finished death move is marked even when no grid is passed.
    if (!IsPlaying() && IsMoveOfAction(currentMove, kActionDeath)) {
        drawIndex = -2;
        return;
    }
    if (!grid)
        return;
    int baseX = 0, baseY = 0;
    GetBasePos(&baseX, &baseY);
    // Narrowing to 16 bits makes -1 and 0xFFFF the same cell value, and both become -1.
    const uint16_t cell = uint16_t(grid->GetCellAtPixel(WrapAdd32(baseX, offsetX), WrapAdd32(baseY, offsetY)));
    drawIndex = cell == 0xFFFF ? -1 : int32_t(cell);
}

void CharacterGfx::UpdatePosition()
{
    if (!nextTransition)
        return;
    const MoveInfo& current = GetMoveInfo(currentMove);
    const MoveInfo& next = GetMoveInfo(nextTransition->move);
    int32_t end = 0;
    if (!activeTransition || !activeTransition->GetSetupEnd(0, end)) {
        Report("ERROR: cannot get end sprite index of activePrechod in CharacterGfx::UpdatePosition.");
        return;
    }
    // The target is x with the offsets of the move being left taken off and those of the move
    // being entered put on. With x 100, a current restDx 4 and dx 20 ending on sprite 0, and a
    // next restDx 6 starting on sprite 3, it is 100 - 24 + 6 = 82.
    int32_t leaveX = current.restDx, leaveY = current.restDy;
    if (end == 0) {
        leaveX = WrapAdd32(leaveX, current.dx);
        leaveY = WrapAdd32(leaveY, current.dy);
    }
    int32_t start = 0;
    if (!nextTransition->GetSetupStart(0, start)) {
        Report("ERROR: cannot get start sprite index of nextActivePrechod in CharacterGfx::UpdatePosition.");
        return;
    }
    int32_t enterX = next.restDx, enterY = next.restDy;
    if (start == 0) {
        enterX = WrapAdd32(enterX, next.dx);
        enterY = WrapAdd32(enterY, next.dy);
    }
    targetX = WrapAdd32(WrapSub32(x, leaveX), enterX);
    targetY = WrapAdd32(WrapSub32(y, leaveY), enterY);
}

// ---- speed and durations ---------------------------------------------------------------------------

float CharacterGfx::EffectiveSpeedRatio(float ratio)
{
    // Zero, negative and non-finite ratios count as normal speed, and the rest is clamped, so
    // callers can divide by the result.
    if (!std::isfinite(ratio) || ratio <= 0.0f)
        return 1.0f;
    return ratio < 0.001f ? 0.001f : ratio > 1000.0f ? 1000.0f : ratio;
}

void CharacterGfx::SetSpeedRatio(float ratio)
{
    // The walk ends at the first layer that already has this ratio.
    for (CharacterGfx* object = this; object && !(object->speedRatio == ratio); object = object->nextLayer) {
        if (object->speedRatio == 0.0f)
            Report("WARNING: speedRatio is 0.0f in CharacterGfx::SetSpeedRatio.");
        const float factor = EffectiveSpeedRatio(ratio) / EffectiveSpeedRatio(object->speedRatio);
        object->interpolator.vx *= factor;
        object->interpolator.vy *= factor;
        const int64_t now = Now();
        const int64_t elapsed = WrapSub64(now, object->moveStartTime);
        // Rescaling the elapsed time keeps the played share of the move. Going from ratio 1 to 2,
        // a 1000 ms move that is 800 ms in becomes a 500 ms move that is 400 ms in.
        object->moveStartTime = WrapSub64(now, RoundHalfAway(double(elapsed) / double(factor)));
        object->speedRatio = ratio;
    }
}

int64_t CharacterGfx::ScaleDuration(const MoveInfo& info, bool scaled) const
{
    const int64_t duration = int64_t(info.duration);
    if (!scaled)
        return duration;
    // A 600 ms move at ratio 1.5 takes 400 ms.
    return RoundHalfAway(double(duration) / double(GetEffectiveSpeedRatio()));
}

int64_t CharacterGfx::GetMoveDuration(int32_t move, bool scaled) const
{
    return ScaleDuration(GetMoveInfo(move), scaled);
}

int64_t CharacterGfx::GetRemainingMoveTime(bool scaled) const
{
    if (!IsPlaying())
        return 0;
    // The clock runs in microseconds and move durations are in milliseconds, hence the division.
    const int64_t elapsed = WrapSub64(Now(), moveStartTime) / 1000;
    const int64_t remaining = WrapSub64(GetMoveDuration(currentMove, scaled), elapsed);
    return remaining < 0 ? 0 : remaining;
}

// ---- walk steps ----------------------------------------------------------------------------------------

int32_t CharacterGfx::GetNextStep() const
{
    const int creatureType = GetCreatureType();
    // The low three bits of a move are its direction, which the next step keeps.
    const int32_t d = currentMove >= 0 ? (currentMove & 7) : -1;
    auto first = [&](int action) { return GetFirstMove(creatureType, action); };
    switch (GetWalkType(creatureType)) {
    case WalkType::Walk5: {
        // The cycle is start, step 1, step 2, step 1 and so on; from any other move the walk
        // begins with the start move.
        const int32_t block = GetMoveBlock(currentMove);
        if (block == first(kActionWalkStart) || block == first(kActionWalkStep2))
            return first(kActionWalkStep1) + d;
        if (block == first(kActionWalkStep1))
            return first(kActionWalkStep2) + d;
        return first(kActionWalkStart) + d;
    }
    case WalkType::Walk1:
        return first(kActionWalkStart) + d;
    default:
        Report("ERROR: Unknown walk type in GetNextStep.");
        return -1;
    }
}

int64_t CharacterGfx::GetNextStepTime(bool scaled, Being* npBeing, MoveSpeedFunction npSpeed) const
{
    const int32_t move = GetNextStep();
    // Also catches the -1 that GetNextStep returns for an unknown walk type.
    if (move < 0 || move >= GetTypeMoveCount()) {
        Report("ERROR: Unknown move type in GetNextStepTime.");
        return kNoTime;
    }
    const MoveInfo& info = GetPendingMoveInfo(move);
    // The speed function takes the place of the speed ratio: 400 ms with a factor of 0.5 gives
    // 200. Without scaled it is not called.
    if (npSpeed && scaled)
        return RoundHalfAway(double(ScaleDuration(info, false)) * double(npSpeed(move, npBeing)));
    return ScaleDuration(info, scaled);
}
