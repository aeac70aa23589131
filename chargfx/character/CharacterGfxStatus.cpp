// The 20-byte status record that carries a character's animation state
// through level saves and network messages, and respawning.
//
// Record (little-endian, no gaps; each group present by its flag):
//   0  int32   flag 1  milliseconds since the current move started
//   4  float32 flag 2  speed ratio
//   8  uint16  flag 4  snapshot: automaton state
//  10  int8    flag 4  snapshot: input
//  11  uint16  flag 4  snapshot: target x (low 16 bits)
//  13  uint16  flag 4  snapshot: target y (low 16 bits)
//  15  int8    flag 4  snapshot: input dx
//  16  int8    flag 4  snapshot: input dy
//  17  int8    flag 8  last input
//  18  int8    flag 8  input dx
//  19  int8    flag 8  input dy
#include <bit>
#include <cmath>

#include "chargfx/automaton/Automat.h"
#include "chargfx/character/CharacterGfx.h"
#include "chargfx/character/WrapMath.h"
#include "chargfx/types/CharGfxType.h"
#include "foundation/GameClock.h"
#include "foundation/Report.h"
#include "scene/animation/Animation.h"

namespace {

int64_t Now() { return GameClock::gameTime; }

void PutU16(uint8_t* at, uint16_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void PutU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

uint16_t GetU16(const uint8_t* at) { return uint16_t(at[0] | (at[1] << 8)); }

uint32_t GetU32(const uint8_t* at)
{
    return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}

// Flag sets both directions accept: only the four groups, and the speed
// ratio only together with another group.
bool IsKnownFlagSet(uint32_t flags)
{
    if (flags & ~uint32_t(kStatusAll))
        return false;
    return !((flags & kStatusSpeedRatio) && !(flags & (kStatusTimeInMove | kStatusSnapshot | kStatusQueuedInput)));
}

} // namespace

void CharacterGfx::TakeSnapshot()
{
    snapshot.state = uint16_t(automatState);
    snapshot.input = int8_t(lastInput);
    snapshot.targetX = uint16_t(targetX);
    snapshot.targetY = uint16_t(targetY);
    snapshot.inputDx = int8_t(inputDx);
    snapshot.inputDy = int8_t(inputDy);
}

bool CharacterGfx::GetStatus(uint32_t flags, uint8_t* npRecord, size_t size) const
{
    if (!npRecord || size < kCharacterStatusSize || !IsKnownFlagSet(flags))
        return false;
    if (flags & kStatusSpeedRatio)
        PutU32(npRecord + 4, std::bit_cast<uint32_t>(speedRatio));
    if (flags & kStatusSnapshot) {
        PutU16(npRecord + 8, snapshot.state);
        npRecord[10] = uint8_t(snapshot.input);
        PutU16(npRecord + 11, snapshot.targetX);
        PutU16(npRecord + 13, snapshot.targetY);
        npRecord[15] = uint8_t(snapshot.inputDx);
        npRecord[16] = uint8_t(snapshot.inputDy);
    }
    if (flags & kStatusTimeInMove) {
        const int64_t difference = WrapSub64(Now(), moveStartTime);
        const int64_t ms = difference == kUnsetTime ? 0 : difference / 1000;
        PutU32(npRecord, uint32_t(uint64_t(ms)));
    }
    if (flags & kStatusQueuedInput) {
        npRecord[17] = uint8_t(lastInput);
        npRecord[18] = uint8_t(inputDx);
        npRecord[19] = uint8_t(inputDy);
    }
    return true;
}

bool CharacterGfx::SetStatus(uint32_t flags, const uint8_t* npRecord, size_t size)
{
    if (!npRecord || size < kCharacterStatusSize || !IsKnownFlagSet(flags) || !type || !type->automat)
        return false;
    const float ratio = std::bit_cast<float>(GetU32(npRecord + 4));
    const int32_t state = GetU16(npRecord + 8);
    const int32_t input = int8_t(npRecord[10]);
    if ((flags & kStatusSpeedRatio) && !std::isfinite(ratio)) {
        Report("ERROR: Impossible speed ratio in CharacterGfx::SetStatus.");
        return false;
    }
    if ((flags & kStatusSnapshot) && !type->automat->ProcessInput(input, state)) {
        Report("ERROR: Impossible automaton state in CharacterGfx::SetStatus.");
        return false;
    }

    if (flags & kStatusSpeedRatio)
        SetSpeedRatio(ratio);
    if (flags & kStatusSnapshot) {
        automatState = state;
        DoCommand(input, int8_t(npRecord[15]), int8_t(npRecord[16]));
        SetLastInput(-2);
        SetPosition(GetU16(npRecord + 11), GetU16(npRecord + 13));
        // The re-alignment took its snapshot before the character stood at
        // the target; the transition just replayed is the record's own.
        snapshot.state = uint16_t(state);
        snapshot.input = int8_t(input);
        snapshot.targetX = GetU16(npRecord + 11);
        snapshot.targetY = GetU16(npRecord + 13);
        snapshot.inputDx = int8_t(npRecord[15]);
        snapshot.inputDy = int8_t(npRecord[16]);
    }
    if (flags & kStatusTimeInMove) {
        int64_t ms = int32_t(GetU32(npRecord));
        const int64_t now = Now();
        moveStartTime = WrapSub64(now, ms * 1000);
        if (playState == Animation::PLAY_ONCE) {
            // The frames the move has played: each frame's time in turn, at
            // the speed the animation plays at, at most one pass over the
            // frames; the current one has played the rest.
            const Animation* animation = GetMoveAnimation(currentMove);
            const int32_t count = animation ? animation->GetSpriteCount() : 0;
            const float ratio = GetEffectiveSpeedRatio();
            int64_t rest = ms * 1000;
            currentFrame = firstFrame;
            for (int32_t i = 0; i < count && currentFrame != lastFrame; ++i) {
                const Sprite* sprite = animation->GetSprite(currentFrame);
                if (!sprite || currentFrame < 0)
                    break;
                const int64_t frameTime =
                    ratio == 1.0f ? sprite->duration : RoundHalfAway(double(sprite->duration) / double(ratio));
                if (rest <= frameTime)
                    break;
                rest -= frameTime;
                currentFrame = WrapAdd32(currentFrame, frameStep);
                if (currentFrame >= count)
                    currentFrame = 0;
                else if (currentFrame < 0)
                    currentFrame = count - 1;
            }
            animationStartTime = WrapSub64(now, rest);
        } else if (playState == Animation::HELD_FRAME) {
            animationStartTime = WrapSub64(now, ms * 1000);
        } else {
            Report("Unexpected state of move in SetStatus");
            return false;
        }
    }
    if (flags & kStatusQueuedInput)
        DoCommand(int8_t(npRecord[17]), int8_t(npRecord[18]), int8_t(npRecord[19]));
    EvaluateInterpolator();
    return true;
}

void CharacterGfx::RespawnCharacter(int direction, int state)
{
    if (direction > 7) {
        Report("Calling RespawnCharacter with invalid direction!");
        direction &= 7;
    }
    if (!type || !type->automat)
        return;
    Prechod* start = type->automat->GetStartState(state, direction);
    if (!start)
        return; // no start transition: the character stays as it is
    activeTransition = start;
    automatState = start->target;
    currentMove = start->move;
    uniMoves.Reset();
    PullFrameState();

    const bool wasMuted = _eventsMuted;
    _eventsMuted = true;
    SetLastInput(-1);
    TakeSnapshot();
    SetLastInput(-2);
    Update();
    _eventsMuted = wasMuted;

    PullFrameState();
    moveStartTime = animationStartTime = Now();
}
