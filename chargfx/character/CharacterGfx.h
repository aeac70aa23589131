// CharacterGfx: the drawable of every creature and character of a level, an
// animated, layered picture driven by the animation automaton of its
// character graphics type.
//
// Inputs choose the automaton's next transition (SendInput); the transition
// starts when the move being played ends (or at once for the re-alignment
// input -2), and the automaton then picks the default transition of the new
// state, so a character without further input plays the default chain of its
// automaton. Update, called once per frame, advances the move's animation by
// the game clock times the speed ratio, starts the next transition when the
// move is over and reports events to the type's event callback:
//   1 step              a move of actions 0..8 ended while playing
//   2 hit               a transition whose move lies in action 12 started
//   3 death             a playing transition into action 13 started
//   4 attack effective  a move of actions 10, 11, 14, 15 reached its middle frame
//   5 attack            a playing transition into actions 10, 11, 14, 15 started
//   6 create object     the move reached one of its event frames
//   7 new move          after each attempt to start the next transition
//   8 attached animation end (argument: an AttachedAnimationEndEvent)
// Control inputs (never given to the automaton): -1 the automaton's default;
// -2 re-align (start the next transition now, where the character stands);
// -3 play the move back to its first frame; -4 play it on from the mirrored
// frame to its last; -6 re-align until no move plays (at most 51 times). The
// last input reads -5 while a fresh move of 6 frames or more is in its first
// half.
//
// Position model: the animations are drawn at the position (x, y), which
// jumps to the target position when a transition starts. The base position
// (the point on the ground the rules work with) is the position less the
// rest of the current move's info and less the part of the move's
// displacement not yet travelled (the frame interpolator), so it glides
// smoothly while the character walks.
//
// Several characters of a type share the type's animations: each keeps the
// play fields of its current move (frame state) and pushes them into the
// shared animation before using it.
//
// A layered character is a chain of CharacterGfx, one per type (body,
// armour, weapon ...), linked through the owned next layer; layers differ in
// their per-direction depth in every direction.
#pragma once

#include <cstddef>
#include <cstdint>

#include "chargfx/character/FrameInterpolator.h"
#include "chargfx/character/UniMove.h"
#include "foundation/Containers/SimpleArray.h"
#include "scene/Interactive.h"
#include "scene/objects/GfxEvents.h"

class Animation;
class Automat;
class Being;
class CharGfxType;
class FrameSource;
class LevelGfx;
class Prechod;
class SerialReader;
struct MoveInfo;

// The time multiplier of a move for a being (its speed callback).
using MoveSpeedFunction = float (*)(int32_t move, Being* npBeing);

struct AttachedAnimation {
    Animation* animation = nullptr; // not owned
    int32_t depth = 0;
    int32_t move = -1; // -1: shown with every move
    int32_t enabled = 1;
};

// The argument of event 8. A callback that changed the attached animations
// stores in continueIndex the index at which the scan goes on.
struct AttachedAnimationEndEvent {
    void* userData;
    int32_t index;
    int32_t continueIndex;
};

// What a character keeps of the transition it started last: the state it
// left, the input that chose it, the position it led to (low 16 bits) and the
// input displacement.
struct StatusSnapshot {
    uint16_t state = 0;
    int8_t input = 0;
    uint16_t targetX = 0, targetY = 0;
    int8_t inputDx = 0, inputDy = 0;
};

// The groups of the status record.
enum CharacterStatusFlag : uint32_t {
    kStatusTimeInMove = 1,  // bytes 0..3: milliseconds since the move started
    kStatusSpeedRatio = 2,  // bytes 4..7: float32 speed ratio
    kStatusSnapshot = 4,    // bytes 8..16: the snapshot
    kStatusQueuedInput = 8, // bytes 17..19: last input, input dx, input dy
    kStatusAll = 15,
};
constexpr size_t kCharacterStatusSize = 20;

class CharacterGfx : public Movable {
public:
    static constexpr int kMaxRunToIdleRounds = 51;
    static constexpr int kMaxAttackTransitions = 500;
    static constexpr int64_t kNoTime = 0xFFFFFFFFLL; // "no answer" of the timing queries

    // An empty character: no name, visible, no type, no move, speed 1.
    CharacterGfx();
    // Deletes the layers behind it, the shadow and the overlay; releases the
    // type and the UniMove entries.
    ~CharacterGfx() override;

    // ---- Interactive / Movable ---------------------------------------------------------------
    void Update() override;
    bool HitTest(int px, int py, bool boundsOnly) override;
    int DoCommand(int input, int inputX, int inputY) override;
    int GetAutomatState(int level) override { return automatState; }
    // False without a type; else the type's callback becomes the function
    // (the default one for null) and the user data is kept.
    bool SetEventCallback(GfxEventCallback callback, void* npUserData) override;
    void SetStartTime(int64_t time, bool force) override;
    bool IntersectsRect(const Rect* view) override;
    void Draw(int viewX, int viewY, const Rect* clip) override;
    void DrawAbove(int viewX, int viewY, const Rect* clip) override;
    // Places the base position at (px, py); the layers follow.
    void SetPosition(int px, int py) override;
    void UpdateDrawIndex(TransparencyMap* grid, int offsetX, int offsetY) override;
    const Rect* GetBaseRect() override;
    bool IsPastHalf() override;
    int GetMoveState() override { return playState; }

    // ---- the object, its layers and copies ---------------------------------------------------------
    bool IsVisible() const { return (tintColor >> 24) != 0; }
    void SetVisible(bool visible);
    void SetAlpha(uint8_t alpha);
    uint8_t GetAlpha() const { return uint8_t(tintColor >> 24); }

    // False for null or when the layer's type shares a depth of some
    // direction with a type of the chain; else linked last.
    bool AddLayer(CharacterGfx* npLayer);
    // Deletes every object of the chain named exactly so; the new head (the
    // first one kept, possibly this one), or null when none is kept.
    CharacterGfx* RemoveLayersNamed(const char* npName);
    int GetLayerCount() const;
    // Z-combines the layers' move animations into the head's, per move in
    // depth order; then the layers leave the chain (deleted with deleteLayers)
    // and, with type flags, the head's type takes their event frames (1)
    // and properties (2). False without layers or when a combination failed.
    bool MergeLayers(bool deleteLayers, int typeFlags);
    // The other's attached animations and its shadow, ground, back, front and
    // overlay animations move to this object.
    void TakeOverAttachments(CharacterGfx& other);
    // A copy sharing the type; with respawn it stands in the start state at
    // the type's default position, else where this one stands.
    CharacterGfx* Clone(bool respawn, bool withLayers) const;
    // The other's type, position, transitions, frame state, times and
    // UniMove entries (not its animations).
    void CopyState(const CharacterGfx& other);
    // A clone without respawn whose type is a private copy named
    // "cloned : <name>" ("cloned <n> : <name>" while taken) with every depth
    // set to `depth`; with attach it joins this chain (null when the chain
    // refuses it).
    CharacterGfx* CloneAsLayer(bool attach, int32_t depth);
    void SetLayerDepth(int32_t depth);
    // Starts (true) or completes (false) the folder reads of the chain's types.
    void StartPreload(bool start);
    void AttachAnimation(Animation* npAnimation, int32_t depth, int32_t move);
    // Deletes the previous overlay; the new one is owned.
    void SetOverlay(Animation* npAnimation, bool temporary);
    // A copy of the type's death graphic, played once at this position and
    // given to the level's dynamic interactives.
    bool PlaceDeathAnimation(LevelGfx* npLevel);
    // The rectangle of the last frame of the death move of a direction,
    // relative to the character's position.
    bool GetDeathRect(int direction, Rect& out);
    bool MergeTypeFrom(const CharacterGfx& other);

    // ---- moves ----------------------------------------------------------------------------------------
    // The creature type of the type's automaton (0 without a type).
    int GetCreatureType() const;
    // The moves of the type (0 without one).
    int32_t GetTypeMoveCount() const;
    // The current UniMove entry's animation when it stands in for the move,
    // else the type's; null when there is none.
    Animation* GetMoveAnimation(int32_t move) const;
    // The same with the pending entry.
    Animation* GetPendingMoveAnimation(int32_t move) const;
    bool IsMoveOfAction(int32_t move, int action) const;

    // ---- stepping -------------------------------------------------------------------------------------
    bool SendInput(int32_t input, int32_t inputX, int32_t inputY, UniMoveEntry* npEntry, void* npActionData,
                   Animation* npBack, Animation* npFront);
    bool SetLastInput(int32_t input, UniMoveEntry* npEntry = nullptr, void* npActionData = nullptr,
                      Animation* npBack = nullptr, Animation* npFront = nullptr);
    void PlayUniMoveByIndex(const UniMove* npUniMove, int direction, int32_t inputX, int32_t inputY,
                            void* npActionData, Animation* npBack, Animation* npFront);
    // Moves the current move's start back by a random part of its play time.
    void ResetCurrentAnimation();
    // Milliseconds until attack 1 (input 14) or 2 (input 15) takes effect,
    // simulated on the automaton; kNoTime when it never does.
    int64_t GetTimeTillSAttackEffective(int attack, bool scale, bool started, Being* npBeing,
                                        MoveSpeedFunction npSpeed);
    void PullFrameState();
    void PushFrameState();

    // ---- movement and timing -----------------------------------------------------------------------
    const MoveInfo& GetMoveInfo(int32_t move) const;
    bool GetBasePos(int* npX, int* npY) const;
    void GetBasePosAt(int* npX, int* npY, int64_t remaining) const;
    void UpdatePosition();
    // Any ratio is stored, for this object and the layers behind it up to
    // the first that has it already; a stored ratio of 0 is reported and
    // counts as 1.
    void SetSpeedRatio(float ratio);
    // The ratio the clocks of the moves use: the stored one, except that 0,
    // negative ratios and values that are not finite count as 1 and the
    // others are held within 1/1000 and 1000.
    float GetEffectiveSpeedRatio() const { return EffectiveSpeedRatio(speedRatio); }
    static float EffectiveSpeedRatio(float ratio);
    int64_t GetMoveDuration(int32_t move, bool scaled) const;
    int64_t GetRemainingMoveTime(bool scaled) const;
    int32_t GetNextStep() const;
    int64_t GetNextStepTime(bool scaled, Being* npBeing, MoveSpeedFunction npSpeed) const;

    // ---- status record and respawn ---------------------------------------------------------------
    void TakeSnapshot();
    // The groups of the flags into the record (at least kCharacterStatusSize
    // bytes); false for a null or short record or a refused flag set.
    bool GetStatus(uint32_t flags, uint8_t* npRecord, size_t size) const;
    // Replays a record of a character of the same type: the speed ratio,
    // the snapshot's transition started again where it led, the time in the
    // move (a move played once replays its frames at the speed it plays
    // at), the queued input. Refused, with nothing changed: a null or short
    // record, unknown flag bits, flag 2 without 1, 4 or 8, a speed ratio
    // that is not a number or infinite, a snapshot whose state or input the
    // automaton does not know. A move neither played once nor stopped is
    // reported and ends the replay after the snapshot (false).
    bool SetStatus(uint32_t flags, const uint8_t* npRecord, size_t size);
    // Restarts the character in the automaton's start transition of the
    // state (-1: the creature type's start state) and direction (-1: the
    // state's own), without events.
    void RespawnCharacter(int direction, int state);

    // ---- walk alignment (chargfx/walk) ------------------------------------------------------------
    // Re-spreads the walk animations of a direction (the type's, so only on
    // a character holding a private copy) so that consecutive ones join
    // without a jump and together cover whole steps of (dx, dy); then the
    // step vectors follow (ComputeStepOffsets). False, with nothing changed,
    // when a walk animation is missing or the creature type has no walk.
    bool SetWalkOffsets(int dx, int dy, int direction);
    // The type's step, short-step and fight-step vectors of a direction from
    // the travel of its animations. The step is taken only from a walk that
    // joins into whole steps (otherwise false, the step kept); the short and
    // fight steps are stored whenever their animations exist.
    bool ComputeStepOffsets(int direction);

    // ---- drawing (CharacterGfxDraw.cpp) ------------------------------------------------------------
    // Every layer behind the head takes the head's move, position, frame
    // state, tint and alpha mark, its frames held within its own animation.
    void SyncLayers();
    // Where this object's move animation is drawn: the base position less the
    // frame offset of the current frame.
    void GetDrawPos(int* npX, int* npY) const;
    // The shadow of this object's current frame, cast from a light at
    // (lightX, lightY) of height lightZ; a type whose name holds "bat" flies
    // and casts a shrunken copy of itself instead.
    void DisplayShadow(int viewX, int viewY, int lightX, int lightY, int lightZ);
    // The direction (0..7) of the shadow cast from the light, relative to the
    // current move's block.
    int ShadowDirection(int lightX, int lightY, int lightZ) const;

    // ---- fields ---------------------------------------------------------------------------------------
    FrameInterpolator interpolator;
    UniMoveManager uniMoves;
    CharGfxType* type = nullptr;      // one reference
    Prechod* activeTransition = nullptr;
    Prechod* nextTransition = nullptr;
    int32_t automatState = 0;
    int32_t currentMove = -1;
    int32_t lastInput = -1;
    int32_t targetX = 0, targetY = 0;
    float speedRatio = 1.0f;
    CharacterGfx* nextLayer = nullptr; // owned
    int32_t inputDx = 0, inputDy = 0;
    StatusSnapshot snapshot;
    void* eventUserData = nullptr;
    void* actionData = nullptr;
    void* pendingActionData = nullptr;
    // The current move animation's play fields.
    int32_t currentFrame = 0, firstFrame = 0, lastFrame = 0, frameStep = 1, playState = 0;
    int64_t animationStartTime = 0;
    int64_t moveStartTime = 0;
    SimpleArray<AttachedAnimation> attached;
    Animation* shadow = nullptr;       // owned
    Animation* ground = nullptr;       // not owned
    Animation* back = nullptr;         // not owned
    Animation* pendingBack = nullptr;  // not owned
    Animation* front = nullptr;        // not owned
    Animation* pendingFront = nullptr; // not owned
    Animation* overlay = nullptr;      // owned
    uint8_t overlayTemporary = 0;

private:
    bool IsPlaying() const { return playState >= 5 && playState <= 7; }
    void RaiseEvent(int event);
    void UpdateAttachments();
    bool AdvanceFrames();
    void RaiseFrameEvents(int32_t frame);
    bool StartNextTransition(bool playing, bool advanced);
    void EvaluateInterpolator();
    const MoveInfo& GetPendingMoveInfo(int32_t move) const;
    int64_t ScaleDuration(const MoveInfo& info, bool scaled) const;
    int64_t FrameTime(Animation* npAnimation, int32_t frame, int32_t move, Being* npBeing,
                      MoveSpeedFunction npSpeed) const;
    // Drawing steps: the move animation of one object at its draw position;
    // an animation at the base position (synchronised: restarted with the
    // current move); the shadows of the chain; the chain and the drawable
    // attached animations in depth order.
    bool HasDrawableMove() const;
    void DrawLayer(int viewX, int viewY, const Rect* clip);
    void DrawAttached(Animation* npAnimation, bool synchronised, int viewX, int viewY, const Rect* clip);
    void DrawShadows(int viewX, int viewY, int lightX, int lightY, int lightZ);
    template <class LayerFn, class AttachedFn>
    void VisitInDepthOrder(bool withAttached, LayerFn&& onLayer, AttachedFn&& onAttached);

    bool _eventsMuted = false; // while respawning
    Rect _baseRect{0, 0, 0, 0};  // what GetBaseRect answers
};

// A character of the .chr file with its type from the CharGfxType cache,
// standing in the start state at the type's default position with its
// shadow; null when the type cannot be loaded or has no moves. While the
// bare mode is on, the character gets its type only.
CharacterGfx* CreateCharacterGfx(const char* npPath, int loadFlags);

// The same with the type of a packed character record of a cached character
// container: the cached type of that name (one more reference), else a type
// read from the container (not entered into the cache).
CharacterGfx* CreateCharacterGfxFromContainer(const char* npName, SerialReader& container, FrameSource* npFrames);

// Rounding of the timing: to the nearest integer, halves away from zero;
// values that are not numbers give 0 and values beyond int64 the limit.
int64_t RoundHalfAway(double value);
