/*
 * Finds the moves that follow when an input arrives in a state, and builds, edits and stores the
 * table behind that answer. Automat::ProcessInput picks a state slot, AutomatState::Find picks the
 * transition for the input or the default, and the caller plays the result through ApplySetups,
 * UpdateAll and FinishAll with a MoveTable. A Prechod is itself the first step of its chain, so
 * one input can drive several moves. States and setups are reference counted: a slot or step holds
 * one reference, and the functions that add them take over the caller's. Deserialize builds a
 * complete new table before it gives up the old one.
 */
#include "chargfx/automaton/Automat.h"

#include <algorithm>
#include <utility>

#include "foundation/Report.h"
#include "scene/SerialIO.h"
#include "scene/animation/Animation.h"

namespace {

// Indexed by kind. States are addressed in groups of eight directions (see GetStartState), so 24
// is the first state of the fourth group.
constexpr int32_t kStartStates[20] = {24, 0, 24, 24, 24, 0, 0, 0, 24, 24, 24, 24, 0, 0, 24, 24, 24, 0, 0, 24};

// Releases the states of a slot array that was never handed over.
void ReleaseSlots(std::vector<AutomatState*>& slots)
{
    // A state shared by several slots comes up once per slot, which matches the one reference that
    // each slot holds. Empty slots are null.
    for (AutomatState* s : slots)
        if (s)
            s->Release();
    slots.clear();
}

} // namespace

// Kinds from 20 up have no entry and start in state 0.
int32_t GetKindStartState(uint16_t kind) { return kind < 20 ? kStartStates[kind] : 0; }

// ---- AnimationSetup -------------------------------------------------------------------------------

AnimationSetup::AnimationSetup(int32_t s, int32_t e, int32_t st, int32_t ps) : start(s), end(e), step(st), playState(ps)
{
}

void AnimationSetup::Release()
{
    // The object may be gone after this call, so the caller must drop its pointer.
    if (--refCount <= 0)
        delete this;
}

// Plays the range start to end, where negative frame numbers count from the end of the animation:
// with 10 frames, -1 is frame 9. A range that does not fit leaves the animation as it was, without
// a report.
void AnimationSetup::Apply(Animation* animation, int64_t startTime) const
{
    if (!animation)
        return;
    // An animation steps by at most a byte's worth of frames (its files keep
    // a byte of the step); a wider step of a loose setup is narrowed here.
    const int32_t played = std::clamp(step, -128, 127);
    // 64 bits wide, so that adding the step or the frame count to an extreme start or end can't
    // overflow.
    int64_t first = start;
    // Played once, the range begins one step in: start 0 with step 1 plays from frame 1. This
    // comes before the negative numbers are resolved, so start -1 with step 1 becomes frame 0, not
    // the last frame.
    if (playState == Animation::PLAY_ONCE)
        first += played;
    int64_t last = end;
    const int64_t n = animation->GetFrameCount();
    if (first < 0)
        first += n;
    if (last < 0)
        last += n;
    // Also catches an animation without frames, since no index is below n when n is 0.
    if (first < 0 || first >= n || last < 0 || last >= n)
        return;
    animation->Play(int(first), int(last), played, playState, startTime, true);
}

// Gives the sprite's corner x1, y1 moved by the animation's own position. Negative indices count
// from the end as in Apply, but the start is not advanced by a step here. Without an animation, or
// with an index out of range, x and y keep the caller's values; only the latter is reported.
void AnimationSetup::GetSpritePos(int32_t index, const Animation* animation, int& x, int& y,
                                  const char* message) const
{
    if (!animation)
        return;
    const int count = animation->GetSpriteCount();
    int64_t i = index;
    if (i < 0)
        i += count;
    if (i < 0 || i >= count) {
        Report(message);
        return;
    }
    const Sprite* s = animation->sprites[size_t(i)];
    x = s->x1 + animation->x;
    y = s->y1 + animation->y;
}

void AnimationSetup::GetStartSpritePos(const Animation* animation, int& x, int& y) const
{
    GetSpritePos(start, animation, x, y, "Error in AnimationSetup::GetStartSpritePos: sprite index out of range");
}

void AnimationSetup::GetEndSpritePos(const Animation* animation, int& x, int& y) const
{
    GetSpritePos(end, animation, x, y, "Error in AnimationSetup::GetEndSpritePos: sprite index out of range");
}

bool AnimationSetup::Write(SerialWriter& writer) const
{
    bool ok = serial::WriteI32(writer, start);
    // The write stands left of `&& ok` so that it still runs after an earlier failure. The same
    // order is used in the other writers below.
    ok = serial::WriteI32(writer, end) && ok;
    // Step and play state take one byte each. A step of -1 is stored as 255 and becomes -1 again
    // through ReadI8.
    ok = serial::WriteU8(writer, uint8_t(step)) && ok;
    return serial::WriteU8(writer, uint8_t(playState)) && ok;
}

bool AnimationSetup::Read(SerialReader& reader)
{
    // Read into locals first, so a record that ends early leaves the setup unchanged.
    int32_t v[4] = {};
    if (!serial::ReadI32(reader, v[0]) || !serial::ReadI32(reader, v[1]) || !serial::ReadI8(reader, v[2]) ||
        !serial::ReadI8(reader, v[3]))
        return false;
    start = v[0], end = v[1], step = v[2], playState = v[3];
    return true;
}

// ---- PrechodStep ------------------------------------------------------------------------------------

PrechodStep::~PrechodStep()
{
    // Gives back this step's one reference; the setup lives on if another step shares it.
    if (setup)
        setup->Release();
    setup = nullptr;
    DropChain();
}

void PrechodStep::DropChain()
{
    // Iteratively, so a long chain does not nest destructor calls.
    PrechodStep* s = next;
    next = nullptr;
    while (s) {
        PrechodStep* following = s->next;
        // Unlinked before the delete, so that the destructor's own DropChain finds nothing left to
        // follow.
        s->next = nullptr;
        delete s;
        s = following;
    }
}

// Copies this step and those behind it. The steps are new, but the setups are shared, so each copy
// adds a reference for its destructor to release.
PrechodStep* PrechodStep::CloneChain() const
{
    PrechodStep* head = nullptr;
    // Points at the link to be filled next, first head and then the next field of the newest step,
    // so the first step needs no special case.
    PrechodStep** tail = &head;
    for (const PrechodStep* s = this; s; s = s->next) {
        if (s->setup)
            s->setup->AddRef();
        *tail = new PrechodStep(s->move, s->setup);
        tail = &(*tail)->next;
    }
    return head;
}

int PrechodStep::CountSteps() const
{
    int n = 0;
    for (const PrechodStep* s = this; s; s = s->next)
        ++n;
    return n;
}

// Step 0 is this one. A negative n or one past the end gives null.
const PrechodStep* PrechodStep::StepAt(int n) const
{
    const PrechodStep* s = this;
    for (int i = 0; s && i < n; ++i)
        s = s->next;
    return n < 0 ? nullptr : s;
}

// Starts the animations of the whole chain at the same time. A step without a setup or with a
// negative move is passed over, and the steps behind it are still started.
void PrechodStep::ApplySetups(const MoveTable& table, int64_t startTime) const
{
    for (const PrechodStep* s = this; s; s = s->next)
        if (s->setup && s->move >= 0)
            s->setup->Apply(table.Get(s->move), startTime);
}

// Unlike UpdateAll and IsAnyRunning, this also reaches steps that have no setup.
void PrechodStep::FinishAll(const MoveTable& table) const
{
    for (const PrechodStep* s = this; s; s = s->next)
        if (Animation* a = table.Get(s->move))
            a->Finish();
}

void PrechodStep::UpdateAll(const MoveTable& table) const
{
    for (const PrechodStep* s = this; s; s = s->next)
        if (s->setup)
            if (Animation* a = table.Get(s->move))
                a->Update();
}

bool PrechodStep::IsAnyRunning(const MoveTable& table) const
{
    for (const PrechodStep* s = this; s; s = s->next)
        if (s->setup)
            if (Animation* a = table.Get(s->move); a && a->IsRunning())
                return true;
    return false;
}

// The first negative move ends the search, so steps behind it are not tested, whereas ApplySetups
// merely skips such a step.
bool PrechodStep::HitTestAny(const MoveTable& table, int x, int y, int flags) const
{
    for (const PrechodStep* s = this; s && s->move >= 0; s = s->next)
        if (Animation* a = table.Get(s->move); a && a->HitTest(x, y, flags))
            return true;
    return false;
}

// Asks this step alone, not the chain. Without a setup x and y stay as they were.
void PrechodStep::GetStartSpritePos(const MoveTable& table, int& x, int& y) const
{
    if (setup)
        setup->GetStartSpritePos(table.Get(move), x, y);
}

void PrechodStep::GetEndSpritePos(const MoveTable& table, int& x, int& y) const
{
    if (setup)
        setup->GetEndSpritePos(table.Get(move), x, y);
}

// For a caller that already has the animation and needs no lookup by move.
void PrechodStep::GetEndSpritePos(const Animation* animation, int& x, int& y) const
{
    if (setup)
        setup->GetEndSpritePos(animation, x, y);
}

// The result tells a missing step or setup from a real value, as 0 and negative starts are both
// valid. On false, out is not written. The three getters below work the same way.
bool PrechodStep::GetSetupStart(int n, int32_t& out) const
{
    const PrechodStep* s = StepAt(n);
    if (!s || !s->setup)
        return false;
    out = s->setup->start;
    return true;
}

bool PrechodStep::GetSetupEnd(int n, int32_t& out) const
{
    const PrechodStep* s = StepAt(n);
    if (!s || !s->setup)
        return false;
    out = s->setup->end;
    return true;
}

bool PrechodStep::GetSetupStep(int n, int32_t& out) const
{
    const PrechodStep* s = StepAt(n);
    if (!s || !s->setup)
        return false;
    out = s->setup->step;
    return true;
}

bool PrechodStep::GetSetupPlayState(int n, int32_t& out) const
{
    const PrechodStep* s = StepAt(n);
    if (!s || !s->setup)
        return false;
    out = s->setup->playState;
    return true;
}

bool PrechodStep::ContainsMove(int32_t m) const
{
    for (const PrechodStep* s = this; s; s = s->next)
        if (s->move == m)
            return true;
    return false;
}

// A negative newMove means the move is going away. The chain then stays unchanged and false tells
// the owner to discard the whole transition, even if just one of its steps used the move.
bool PrechodStep::RenameMove(int32_t oldMove, int32_t newMove)
{
    bool ok = true;
    for (PrechodStep* s = this; s; s = s->next) {
        if (s->move != oldMove)
            continue;
        if (newMove < 0)
            ok = false;
        else
            s->move = newMove;
    }
    return ok;
}

// ---- Prechod -------------------------------------------------------------------------------------------

Prechod::Prechod() : PrechodStep(0, nullptr) {}

// The target serves as the move too. Both of these constructors take over the caller's reference
// to the setup and add none.
Prechod::Prechod(int32_t c, int32_t t, AnimationSetup* s) : PrechodStep(t, s), command(c), target(t) {}

Prechod::Prechod(int32_t c, int32_t t, int32_t m, AnimationSetup* s) : PrechodStep(m, s), command(c), target(t) {}

Prechod::Prechod(const Prechod& other) : PrechodStep(other.move, other.setup), command(other.command), target(other.target)
{
    // The base constructor copied the bare pointer, so the reference for it is added here.
    if (setup)
        setup->AddRef();
    next = other.next ? other.next->CloneChain() : nullptr;
}

Prechod& Prechod::operator=(const Prechod& other)
{
    if (this == &other)
        return *this;
    // Copying first keeps this transition intact if an allocation throws. The move then releases
    // the old setup and chain.
    Prechod copy(other);
    *this = std::move(copy);
    return *this;
}

Prechod::Prechod(Prechod&& other) noexcept
    : PrechodStep(other.move, other.setup), command(other.command), target(other.target)
{
    next = other.next;
    // The reference and the chain now belong to this object; left in place, they would be released
    // a second time by the other's destructor.
    other.setup = nullptr;
    other.next = nullptr;
}

Prechod& Prechod::operator=(Prechod&& other) noexcept
{
    if (this == &other)
        return *this;
    // What this transition held goes first, since the assignments below overwrite the only
    // pointers it has to them.
    if (setup)
        setup->Release();
    DropChain();
    move = other.move;
    setup = other.setup;
    next = other.next;
    command = other.command;
    target = other.target;
    other.setup = nullptr;
    other.next = nullptr;
    return *this;
}

// Adds one more move to this transition if command and target agree. True means that the setup now
// belongs to the chain; on false it still belongs to the caller, who can offer it elsewhere.
bool Prechod::AddPrechod(int32_t c, int32_t t, int32_t m, AnimationSetup* s)
{
    if (c != command)
        return false;
    if (t != target) {
        Report("Error in Prechod::AddPrechod: one command can't lead into two states");
        return false;
    }
    PrechodStep* last = this;
    for (PrechodStep* step = this; step; step = step->next) {
        // An empty step is filled before the chain grows, so the move goes to the first free place
        // and otherwise to the end.
        if (step->IsEmpty()) {
            step->move = m;
            step->setup = s;
            return true;
        }
        last = step;
    }
    last->next = new PrechodStep(m, s);
    return true;
}

// ---- AutomatState ------------------------------------------------------------------------------------

AutomatState::~AutomatState() { Clear(); }

void AutomatState::Release()
{
    if (--refCount <= 0)
        delete this;
}

void AutomatState::Clear()
{
    transitions.clear();
    delete defaultTransition;
    defaultTransition = nullptr;
}

// The first transition with this command wins, and the default answers for the rest; it is null if
// none was set. The state keeps ownership of the result.
Prechod* AutomatState::Find(int32_t input) const
{
    for (const Prechod& p : transitions)
        if (p.command == input)
            return const_cast<Prechod*>(&p);
    return defaultTransition;
}

// Offers the move to the existing transitions, so a second move for the same command and target
// lengthens that chain. A refusal leaves the setup untouched, which is why it can be passed on to
// the next transition and finally to a new one.
void AutomatState::AddTransition(int32_t command, int32_t target, int32_t move, AnimationSetup* setup)
{
    for (Prechod& p : transitions)
        if (p.AddPrechod(command, target, move, setup))
            return;
    transitions.emplace_back(command, target, move, setup);
}

// The default is kept under command -1. The same target extends its chain, while another target
// replaces the default altogether.
void AutomatState::SetDefault(int32_t target, int32_t move, AnimationSetup* setup)
{
    if (defaultTransition && defaultTransition->AddPrechod(-1, target, move, setup))
        return;
    delete defaultTransition;
    defaultTransition = new Prechod(-1, target, move, setup);
}

void AutomatState::RemoveTransition(int index)
{
    if (index < 0 || index >= GetTransitionCount())
        return;
    transitions.erase(transitions.begin() + index);
}

// Renames a move in the default and the other transitions, or with a negative newMove drops those
// that use it. False means that something was dropped.
bool AutomatState::RenameMove(int32_t oldMove, int32_t newMove)
{
    bool ok = true;
    if (defaultTransition && !defaultTransition->RenameMove(oldMove, newMove)) {
        delete defaultTransition;
        defaultTransition = nullptr;
        ok = false;
    }
    for (int i = 0; i < GetTransitionCount();) {
        if (transitions[size_t(i)].RenameMove(oldMove, newMove)) {
            ++i;
            continue;
        }
        // i stays put, because the erase moves the next transition into this place: after dropping
        // 1 of 0, 1, 2, the former 2 is checked as 1.
        RemoveTransition(i);
        ok = false;
    }
    return ok;
}

bool AutomatState::ContainsMove(int32_t move) const
{
    if (defaultTransition && defaultTransition->ContainsMove(move))
        return true;
    for (const Prechod& p : transitions)
        if (p.ContainsMove(move))
            return true;
    return false;
}

// ---- Automat -----------------------------------------------------------------------------------------

Automat::Automat(uint16_t k, int32_t stateCount) : kind(k)
{
    // The slots start out null; CreateState or ShareState fills them. A count of zero or less
    // gives no slots.
    if (stateCount > 0)
        states.assign(size_t(stateCount), nullptr);
}

Automat::~Automat() { Clear(); }

void Automat::Release()
{
    if (--refCount <= 0)
        delete this;
}

// Leaves no slots at all, not empty ones, and keeps the kind.
void Automat::Clear() { ReleaseSlots(states); }

// Null means that there is no such state, or that it has neither a transition for the input nor a
// default.
Prechod* Automat::ProcessInput(int32_t input, int32_t state) const
{
    const AutomatState* s = GetState(state);
    return s ? s->Find(input) : nullptr;
}

// Looks up input -1, normally the default transition, in the state to begin with. A negative state
// stands for the start state of the kind, and a negative direction takes the state as it is.
Prechod* Automat::GetStartState(int32_t state, int32_t direction) const
{
    if (states.empty())
        return nullptr;
    if (state < 0)
        state = GetKindStartState(kind);
    if (direction < 0)
        return ProcessInput(-1, state);
    if (state == -1)
        return ProcessInput(-1, direction - 1);
    // Clears the low three bits to reach the group's first state, then adds the direction: state
    // 27 with direction 5 gives 24 + 5 = 29.
    return ProcessInput(-1, (state & ~7) + direction);
}

// Fills an empty slot only; a state already there is kept, and an index out of range is ignored.
void Automat::CreateState(int index)
{
    if (index < 0 || index >= GetStateCount() || states[size_t(index)])
        return;
    states[size_t(index)] = new AutomatState;
}

// Takes over the caller's reference. The new state's index is the former slot count.
void Automat::AppendState(AutomatState* state) { states.push_back(state); }

// Both slots then point to one state, so an edit through either shows in both.
void Automat::ShareState(int destination, int source)
{
    if (source < 0 || source >= GetStateCount() || destination < 0 || destination >= GetStateCount())
        return;
    AutomatState* shared = states[size_t(source)];
    if (!shared || destination == source)
        return;
    // If both slots already hold this state, the count goes up and down again, from 2 to 3 and
    // back to 2, and nothing changes.
    shared->AddRef();
    if (AutomatState* old = states[size_t(destination)])
        old->Release();
    states[size_t(destination)] = shared;
}

void Automat::RemoveState(int index)
{
    if (index < 0 || index >= GetStateCount())
        return;
    if (AutomatState* s = states[size_t(index)])
        s->Release();
    // Slots behind the index move down by one, while the targets stored in transitions keep their
    // numbers.
    states.erase(states.begin() + index);
}

void Automat::AddTransition(int state, int32_t command, int32_t target, int32_t move, AnimationSetup* setup)
{
    if (AutomatState* s = GetState(state))
        s->AddTransition(command, target, move, setup);
    else if (setup)
        setup->Release();
}

void Automat::SetDefault(int state, int32_t target, int32_t move, AnimationSetup* setup)
{
    if (AutomatState* s = GetState(state))
        s->SetDefault(target, move, setup);
    else if (setup)
        setup->Release();
}

// A shared state is visited once for each of its slots. The later visits find nothing left to
// change, and a false from the first one is kept.
bool Automat::RenameMove(int32_t oldMove, int32_t newMove)
{
    bool ok = true;
    for (AutomatState* s : states)
        if (s && !s->RenameMove(oldMove, newMove))
            ok = false;
    return ok;
}

bool Automat::ContainsMove(int32_t move) const
{
    for (const AutomatState* s : states)
        if (s && s->ContainsMove(move))
            return true;
    return false;
}

// Adds to the list without emptying it, so moves already in it count as known and calls on several
// automata can gather into one list. Each move is added once, in order of first use.
void Automat::CollectUsedMoves(SimpleArray<int32_t>& list) const
{
    auto collect = [&list](const PrechodStep* chain) {
        for (const PrechodStep* step = chain; step; step = step->next) {
            bool known = false;
            for (int32_t m : list)
                if (m == step->move) {
                    known = true;
                    break;
                }
            if (!known)
                list.Append(step->move);
        }
    };
    for (const AutomatState* s : states) {
        if (!s)
            continue;
        for (const Prechod& p : s->transitions)
            collect(&p);
        if (s->defaultTransition)
            collect(s->defaultTransition);
    }
}

// ---- packed record ------------------------------------------------------------------------------------

namespace {

// Writes the move, a flag and the setup if there is one, then a flag telling whether another step
// follows. No step count is stored; ReadChain relies on that last flag.
bool WriteChain(SerialWriter& w, const PrechodStep* step)
{
    bool ok = true;
    for (; step; step = step->next) {
        ok = serial::WriteI32(w, step->move) && ok;
        ok = serial::WriteU8(w, step->setup ? 1 : 0) && ok;
        if (step->setup)
            ok = step->setup->Write(w) && ok;
        ok = serial::WriteU8(w, step->next ? 1 : 0) && ok;
    }
    return ok;
}

bool WriteTransition(SerialWriter& w, const Prechod& p)
{
    // The chain comes before command and target, and ReadTransition must keep the same order.
    bool ok = WriteChain(w, &p);
    ok = serial::WriteI32(w, p.command) && ok;
    return serial::WriteI32(w, p.target) && ok;
}

// Reads a step chain into `first` (whose setup and rest are empty).
bool ReadChain(SerialReader& r, PrechodStep& first)
{
    PrechodStep* step = &first;
    for (int n = 1;; ++n) {
        uint8_t hasSetup = 0, hasNext = 0;
        // On failure the steps read so far stay linked to `first`, so its owner frees them and no
        // cleanup is needed here.
        if (!serial::ReadI32(r, step->move) || !serial::ReadU8(r, hasSetup))
            return false;
        if (hasSetup) {
            auto* setup = new AnimationSetup;
            step->setup = setup; // owned by the step from here on
            if (!setup->Read(r))
                return false;
        }
        if (!serial::ReadU8(r, hasNext))
            return false;
        if (!hasNext)
            return true;
        // n counts the steps read, so a chain of exactly kMaxChainSteps passes and one that
        // announces a further step is refused. This bounds what a damaged record can allocate.
        if (n >= Automat::kMaxChainSteps)
            return false;
        step->next = new PrechodStep;
        step = step->next;
    }
}

bool ReadTransition(SerialReader& r, Prechod& p)
{
    return ReadChain(r, p) && serial::ReadI32(r, p.command) && serial::ReadI32(r, p.target);
}

} // namespace

// Writes version, kind, slot count and then the slots, an empty one as a single 0 flag. A shared
// state is written in full for each slot, so after reading back those slots hold separate, equal
// states.
bool Automat::Serialize(SerialWriter& writer) const
{
    // The version, which Deserialize compares with 0 before it reads further.
    bool ok = serial::WriteI32(writer, 0);
    ok = serial::WriteU16(writer, kind) && ok;
    ok = serial::WriteI32(writer, GetStateCount()) && ok;
    for (const AutomatState* s : states) {
        ok = serial::WriteU8(writer, s ? 1 : 0) && ok;
        if (!s)
            continue;
        ok = serial::WriteU8(writer, s->defaultTransition ? 1 : 0) && ok;
        if (s->defaultTransition)
            ok = WriteTransition(writer, *s->defaultTransition) && ok;
        ok = serial::WriteI32(writer, s->GetTransitionCount()) && ok;
        for (const Prechod& p : s->transitions)
            ok = WriteTransition(writer, p) && ok;
    }
    return ok;
}

bool Automat::Deserialize(SerialReader& reader)
{
    int32_t version = -1;
    if (!serial::ReadI32(reader, version)) {
        Report("ERROR: Damaged automaton record.");
        return false;
    }
    if (version != 0) {
        Report("Unknown version of automaton");
        return false;
    }
    // Everything is read into a new slot array; only a complete record
    // replaces what the automaton holds.
    uint16_t newKind = 0;
    int32_t count = 0;
    std::vector<AutomatState*> slots;
    // Frees the slots read so far, including a half-read state, and leaves the automaton's own
    // states and kind alone.
    auto fail = [&slots] {
        ReleaseSlots(slots);
        Report("ERROR: Damaged automaton record.");
        return false;
    };
    if (!serial::ReadU16(reader, newKind) || !serial::ReadI32(reader, count))
        return fail();
    for (int32_t i = 0; i < count; ++i) {
        // Slots are added as they are read (each takes at least one byte), so
        // a lying count runs out of input instead of memory.
        uint8_t present = 0;
        if (!serial::ReadU8(reader, present))
            return fail();
        if (!present) {
            slots.push_back(nullptr);
            continue;
        }
        auto* state = new AutomatState;
        // Stored before it is filled, so that fail() releases it if the rest can't be read.
        slots.push_back(state);
        uint8_t hasDefault = 0;
        if (!serial::ReadU8(reader, hasDefault))
            return fail();
        if (hasDefault) {
            // Placeholder values, with no setup and no further steps as ReadChain requires. The
            // record then supplies move, command and target.
            state->defaultTransition = new Prechod(-1, 0, -1, nullptr);
            if (!ReadTransition(reader, *state->defaultTransition))
                return fail();
        }
        int32_t transitions = 0;
        if (!serial::ReadI32(reader, transitions))
            return fail();
        for (int32_t t = 0; t < transitions; ++t) {
            // Read in place, so a half-read transition already belongs to the state and is freed
            // with it. As with the slots, a transition count that is too high runs out of input.
            state->transitions.emplace_back(-1, 0, -1, nullptr);
            if (!ReadTransition(reader, state->transitions.back()))
                return fail();
        }
    }
    // From here on nothing can fail. Transitions that callers got from ProcessInput go with the
    // old states, unless somebody else holds a reference to the state.
    Clear();
    kind = newKind;
    states = std::move(slots);
    return true;
}
