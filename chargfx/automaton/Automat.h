// The animation automaton: a small state machine that decides which move an
// animated object plays next.
//
// An Automat maps (current state, input) to a transition (Prechod). A
// transition names the state the automaton is in once it has played, and a
// chain of steps (PrechodStep), each starting one animation ("move", an index
// into the player's animation table) with a frame range and play mode
// (AnimationSetup). Character graphics and the scene's automaton-driven
// objects (IGfxMan) play automata; the automaton itself knows nothing of time,
// position or drawing.
//
// Inputs are int32: -1 means "no command" and selects the state's transition
// for -1, else its default transition (so an automaton goes on by itself once
// a transition has played); the builders give the other values their meaning
// (0..7 directions, the action inputs). In the automata of character graphics
// a state number is a move number (see chargfx/types/AnimationTypes.h).
//
// Ownership: every part is reference counted with plain integers and goes
// when a Release brings its count to 0 or below. A state may fill several
// slots of an automaton (one reference per slot); a setup may be used by many
// steps. Every operation that stores a setup takes over one reference that
// the caller added before the call (an operation that refuses the setup
// releases that reference).
//
// Stored forms:
//  - packed (SerialReader / SerialWriter, little-endian), version 0:
//      int32 version, uint16 kind, int32 state count, then per slot a present
//      byte and, when present: a has-default byte, the default transition
//      body, int32 transition count, the transition bodies.
//      Transition body: a step body, then int32 command and int32 target.
//      Step body: int32 move, has-setup byte, setup (int32 start, int32 end,
//      int8 step, int8 play state), has-next byte, the next step body.
//  - loose "U000" (absolute file offsets, 0 = none), see AutomatLoose.cpp.
// Sharing is not stored: a shared state or setup is written once per use and
// read back as separate objects with equal contents. Readers check every read
// and refuse step chains that loop or run longer than kMaxChainSteps; a
// refused record leaves the automaton as it was.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Containers/SimpleArray.h"
#include "platform/core/Types.h"

class Animation;
class SerialReader;
class SerialWriter;

// The animations that move numbers index: a type's animation table or the
// sprite list of an IGfxMan's owner. Not owned; a move outside it has none.
struct MoveTable {
    Animation* const* animations = nullptr;
    int32_t count = 0;

    Animation* Get(int32_t move) const { return move >= 0 && move < count ? animations[move] : nullptr; }
};

// How one animation of a step is played: a frame range (negative indices
// count from the end, -1 the last frame), a step (+1 or -1) and the play
// state it is put in (3 one frame, 5 once, 6 loop).
class AnimationSetup {
public:
    AnimationSetup() = default; // 0, 0, step 1, play state 0
    AnimationSetup(int32_t start, int32_t end, int32_t step, int32_t playState);
    AnimationSetup(const AnimationSetup&) = delete;
    AnimationSetup& operator=(const AnimationSetup&) = delete;

    void AddRef() { ++refCount; }
    void Release();

    // Plays the range on the animation from the start time (the unset time
    // 0x8000000000000000 means now). A play-once range begins one step after
    // its start frame. A range outside the animation's frames (its particle
    // system's, when it has one) changes nothing.
    void Apply(Animation* animation, int64_t startTime) const;
    // The position of the start / end sprite plus the animation's position;
    // an index outside the sprites is reported and leaves x and y unchanged.
    void GetStartSpritePos(const Animation* animation, int& x, int& y) const;
    void GetEndSpritePos(const Animation* animation, int& x, int& y) const;

    int32_t GetStart() const { return start; }
    int32_t GetEnd() const { return end; }
    int32_t GetStep() const { return step; }
    int32_t GetPlayState() const { return playState; }
    bool HasValues(int32_t s, int32_t e, int32_t st, int32_t ps) const
    {
        return start == s && end == e && step == st && playState == ps;
    }

    // Packed: start, end, step and play state as single bytes (read back
    // sign-extended). Loose: four int32.
    bool Write(SerialWriter& writer) const;
    bool Read(SerialReader& reader);
    bool WriteLoose(HANDLE file) const;
    bool ReadLoose(HANDLE file);

    int32_t refCount = 1;
    int32_t start = 0, end = 0, step = 1, playState = 0;

private:
    ~AnimationSetup() = default;
    void GetSpritePos(int32_t index, const Animation* animation, int& x, int& y, const char* message) const;
};

// One step of a transition: a move and how to play it, and the owned rest of
// the chain. A step with no setup and a negative move is empty. The chain
// operations below walk the chain from this step.
class PrechodStep {
public:
    PrechodStep() = default; // empty
    // Takes over one reference of the setup (null allowed).
    PrechodStep(int32_t move, AnimationSetup* setup) : move(move), setup(setup) {}
    PrechodStep(const PrechodStep&) = delete;
    PrechodStep& operator=(const PrechodStep&) = delete;
    ~PrechodStep();

    bool IsEmpty() const { return !setup && move < 0; }
    // A copy of the chain from this step: the same moves, a reference more on
    // each setup.
    PrechodStep* CloneChain() const;
    int CountSteps() const;

    // For every step with a setup and a move >= 0: AnimationSetup::Apply on
    // the move's animation.
    void ApplySetups(const MoveTable& table, int64_t startTime) const;
    // Animation::Finish on the animation of every step with a move >= 0.
    void FinishAll(const MoveTable& table) const;
    // Animation::Update on the animation of every step with a setup and a move >= 0.
    void UpdateAll(const MoveTable& table) const;
    bool IsAnyRunning(const MoveTable& table) const;
    // Animation::HitTest on the steps' animations in order, up to the first
    // step without a move; true on the first hit.
    bool HitTestAny(const MoveTable& table, int x, int y, int flags) const;
    void GetStartSpritePos(const MoveTable& table, int& x, int& y) const;
    void GetEndSpritePos(const MoveTable& table, int& x, int& y) const;
    void GetEndSpritePos(const Animation* animation, int& x, int& y) const;
    // The values of step n's setup (n = 0 for this step); false when the
    // chain is shorter or step n has no setup.
    bool GetSetupStart(int n, int32_t& out) const;
    bool GetSetupEnd(int n, int32_t& out) const;
    bool GetSetupStep(int n, int32_t& out) const;
    bool GetSetupPlayState(int n, int32_t& out) const;

    bool ContainsMove(int32_t move) const;
    // Steps playing oldMove get newMove. With a negative newMove they stay as
    // they are and the answer is false.
    bool RenameMove(int32_t oldMove, int32_t newMove);

    int32_t move = -1;
    AnimationSetup* setup = nullptr; // counted reference
    PrechodStep* next = nullptr;     // owned

protected:
    const PrechodStep* StepAt(int n) const;
    void DropChain();
};

// A transition: its first step (held inline, the head of the step chain),
// the command that selects it (-1 for default transitions) and the state the
// automaton is in once it has played.
class Prechod : public PrechodStep {
public:
    Prechod(); // command -1, target 0, first step move 0 without a setup
    // The first step plays the move numbered like the target.
    Prechod(int32_t command, int32_t target, AnimationSetup* setup);
    Prechod(int32_t command, int32_t target, int32_t move, AnimationSetup* setup);
    Prechod(const Prechod& other);
    Prechod& operator=(const Prechod& other);
    Prechod(Prechod&& other) noexcept;
    Prechod& operator=(Prechod&& other) noexcept;
    ~Prechod() = default;

    // Joins a step (move, setup) to this transition when the command and the
    // target are this transition's: it fills the first empty step or is
    // appended. Another command: false. The same command with another target
    // is reported. False leaves the setup reference with the caller.
    bool AddPrechod(int32_t command, int32_t target, int32_t move, AnimationSetup* setup);

    int32_t GetCommand() const { return command; }
    int32_t GetTarget() const { return target; }

    int32_t command = -1;
    int32_t target = 0;
};

class AutomatState {
public:
    AutomatState() = default;
    AutomatState(const AutomatState&) = delete;
    AutomatState& operator=(const AutomatState&) = delete;

    void AddRef() { ++refCount; }
    void Release();

    // The first transition whose command is the input, else the default
    // transition; null when neither exists. Does not allocate.
    Prechod* Find(int32_t input) const;
    void AddTransition(int32_t command, int32_t target, int32_t move, AnimationSetup* setup);
    void AddTransition(int32_t command, int32_t target, AnimationSetup* setup) { AddTransition(command, target, target, setup); }
    void SetDefault(int32_t target, int32_t move, AnimationSetup* setup);
    void SetDefault(int32_t target, AnimationSetup* setup) { SetDefault(target, target, setup); }
    void RemoveTransition(int index);
    // Renames the move in every chain; a chain that cannot be renamed (a
    // negative new move) is removed with its transition, and the answer is false.
    bool RenameMove(int32_t oldMove, int32_t newMove);
    bool ContainsMove(int32_t move) const;
    void Clear();

    int GetTransitionCount() const { return int(transitions.size()); }
    Prechod* GetTransition(int index) { return index >= 0 && index < GetTransitionCount() ? &transitions[size_t(index)] : nullptr; }
    Prechod* GetDefault() const { return defaultTransition; }

    int32_t refCount = 1;
    std::vector<Prechod> transitions;
    Prechod* defaultTransition = nullptr; // owned

private:
    ~AutomatState();
};

class Automat {
public:
    static constexpr uint16_t kNoKind = 0xFFFF;
    // Chains longer than this are refused by the readers.
    static constexpr int kMaxChainSteps = 256;

    // The reading form: kind 0xFFFF, no states.
    Automat() = default;
    // The kind (a creature type 0..19, 0xFFFF for scene objects) and that many
    // empty state slots.
    Automat(uint16_t kind, int32_t stateCount);
    Automat(const Automat&) = delete;
    Automat& operator=(const Automat&) = delete;

    void AddRef() { ++refCount; }
    void Release();

    // The transition of the state for the input (the default one when no
    // command matches); null for a state outside the slots or an empty slot.
    // Does not allocate.
    Prechod* ProcessInput(int32_t input, int32_t state) const;
    // The transition that (re)starts an object: state -1 means the start
    // state of the kind; with a direction d >= 0 the default transition of
    // direction d in the state's block, else the state's own default.
    Prechod* GetStartState(int32_t state, int32_t direction) const;

    // The state-indexed operations do nothing (false, null) for an index
    // outside the slots.
    void CreateState(int index);           // a new empty state in an empty slot
    void AppendState(AutomatState* state); // takes over one reference
    void ShareState(int destination, int source);
    void RemoveState(int index);
    AutomatState* GetState(int index) const
    {
        return index >= 0 && index < GetStateCount() ? states[size_t(index)] : nullptr;
    }
    int32_t GetStateCount() const { return int32_t(states.size()); }
    uint16_t GetKind() const { return kind; }

    void AddTransition(int state, int32_t command, int32_t target, int32_t move, AnimationSetup* setup);
    void AddTransition(int state, int32_t command, int32_t target, AnimationSetup* setup)
    {
        AddTransition(state, command, target, target, setup);
    }
    void SetDefault(int state, int32_t target, int32_t move, AnimationSetup* setup);
    void SetDefault(int state, int32_t target, AnimationSetup* setup) { SetDefault(state, target, target, setup); }

    bool RenameMove(int32_t oldMove, int32_t newMove);
    bool ContainsMove(int32_t move) const;
    // Appends every move used by a step, each once, in the order first met
    // (slots in order; per state its transitions, then its default).
    void CollectUsedMoves(SimpleArray<int32_t>& list) const;
    // Releases every slot.
    void Clear();

    bool Serialize(SerialWriter& writer) const;
    bool Deserialize(SerialReader& reader);
    // The loose "U000" record at the file's position (an LHFS handle to read,
    // a disk file handle to write, appended at its end).
    bool ReadLoose(HANDLE file);
    bool WriteLoose(HANDLE file) const;

    uint16_t kind = kNoKind;
    int32_t refCount = 1;
    std::vector<AutomatState*> states; // one reference per filled slot

private:
    ~Automat();
};

// The state a character of a kind starts in: 24 (standing after a walk) for
// the walk5 types, 0 for the walk1 types, 0 for any other kind.
int32_t GetKindStartState(uint16_t kind);
