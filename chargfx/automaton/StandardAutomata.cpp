/*
 * Turns one row of a per-type table into a finished automaton. A short-lived builder first wires
 * the states of standing, walking, stance and death by hand for the eight directions. A second
 * pass lets the remaining moves, such as stops and one-shot actions, share one of those states, so
 * that they take the same inputs once played. The public functions choose a type number and hand
 * the caller a new automaton.
 */
#include "chargfx/automaton/StandardAutomata.h"

#include "chargfx/automaton/Automat.h"
#include "chargfx/types/AnimationTypes.h"
#include "foundation/Report.h"

namespace {

struct InputAction {
    int input;
    int action;
};

// What sets the automata of the creature types apart.
struct Shape {
    // kFull fills the nine slots. Slots left out are zero, and input 0 is a direction, so
    // standingCount must match the rows written: a count too high would add transitions on input
    // 0.
    InputAction standing[9]; // inputs at standing: a one-shot action, the stance or death
    int standingCount;
    int stance;              // -1 none, 9 or 16
    bool stanceIdles;        // the stance repeats action 19
    InputAction inStance[6]; // one-shot actions (or death) started from the stance
    int inStanceCount;
    int exits[3];            // inputs besides forward that leave the stance
    int exitCount;
    bool forwardExitWalks;   // forward out of the stance goes to the walk start
};

// clang-format off
const Shape kFull      = {{{8, 5}, {9, 6}, {11, 9}, {12, 9}, {13, 9}, {14, 9}, {15, 9}, {19, 9}, {20, 9}}, 9,
                          9, false, {{11, 7}, {12, 8}, {14, 10}, {15, 11}, {19, 12}, {20, 13}}, 6, {8, 9, 10}, 3, false};
const Shape kStep      = {{{14, 10}, {19, 12}, {20, 13}}, 3, -1, false, {}, 0, {}, 0, false};
const Shape kStepTwo   = {{{14, 10}, {15, 11}, {19, 12}, {20, 13}}, 4, -1, false, {}, 0, {}, 0, false};
const Shape kSimple    = {{{19, 12}, {20, 13}}, 2, -1, false, {}, 0, {}, 0, false};
const Shape kStance    = {{{13, 9}, {14, 9}, {15, 9}, {19, 9}, {20, 9}}, 5,
                          9, false, {{14, 10}, {15, 11}, {19, 12}, {20, 13}}, 4, {10}, 1, false};
const Shape kSecond    = {{{19, 12}, {20, 13}, {23, 16}}, 3, 16, false, {{23, 17}}, 1, {10, 19, 20}, 3, false};
const Shape kWalkSecond= {{{14, 10}, {19, 12}, {20, 13}, {23, 16}}, 4,
                          16, false, {{23, 17}}, 1, {10, 19, 20}, 3, true};
const Shape kIdle14    = {{{13, 9}, {14, 9}, {15, 9}, {19, 9}, {20, 9}}, 5,
                          9, true, {{14, 10}, {15, 11}, {19, 12}, {20, 13}}, 4, {10}, 1, false};
const Shape kIdle15    = {{{13, 9}, {16, 9}, {17, 9}, {19, 9}, {20, 9}}, 5,
                          9, true, {{16, 14}, {17, 15}, {19, 12}, {20, 13}}, 4, {10}, 1, false};
const Shape kIdle16    = {{{13, 9}, {16, 9}, {19, 9}, {20, 9}}, 4,
                          9, true, {{16, 14}, {19, 12}, {20, 13}}, 3, {10}, 1, false};
// clang-format on

const Shape* const kShapes[kCreatureTypeCount] = {
    &kFull,   &kStep,   &kStep,   &kSimple, &kStance, &kSimple, &kSecond,  &kStep,    &kFull,    &kStep,
    &kSimple, &kStance, &kSimple, &kSecond, &kIdle14, &kIdle15, &kIdle16, &kStepTwo, &kStepTwo, &kWalkSecond,
};

class Builder {
public:
    // The type indexes kShapes unchecked, so it must be 0 to 19. Members are initialised in
    // declaration order, so walk5 has to be declared before standing, which depends on it. A walk1
    // type stands in the walk start state itself.
    explicit Builder(int type)
        : t(type), shape(*kShapes[type]), walk5(GetWalkType(type) == WalkType::Walk5), idle(HasIdleAction(type)),
          standing(walk5 ? kActionWalkStop : kActionWalkStart)
    {
        automat = new Automat(uint16_t(type), GetMoveCount(type));
    }
    // Drops the builder's own references. Those added by Use belong to the transitions and
    // defaults, so the setups outlive the builder along with the automaton.
    ~Builder()
    {
        once->Release();
        hold->Release();
        back->Release();
    }

    Automat* Build()
    {
        for (int d = 0; d < kDirectionCount; ++d) {
            BuildStanding(d);
            if (walk5)
                BuildWalking(d);
            if (shape.stance >= 0)
                BuildStance(d);
            // Death gets no transitions, and its default leads back to itself, holding the last
            // frame.
            const int death = X(kActionDeath, d);
            automat->CreateState(death);
            automat->SetDefault(death, death, Use(hold));
        }
        // The second argument of ShareState is a state made by CreateState, so sharing has to come
        // after that direction is built.
        for (int d = 0; d < kDirectionCount; ++d)
            ShareStates(d);
        return automat;
    }

private:
    // The mask lets callers pass d + k unwrapped: d 6 with k 3 gives 9, and 9 & 7 is direction 1.
    int X(int action, int d) const { return GetMove(t, action, d & 7); }
    static AnimationSetup* Use(AnimationSetup* s)
    {
        s->AddRef();
        return s;
    }
    int StanceSlot(int d) const { return X(shape.stanceIdles ? kActionStanceIdle : shape.stance, d); }

    void BuildStanding(int d)
    {
        const int s = X(standing, d);
        automat->CreateState(s);
        // The idle move shares the standing state (see ShareStates), so after it has played this
        // default applies again and the idle animation repeats. Without one, the last standing
        // frame is held.
        if (idle)
            automat->SetDefault(s, X(kActionIdle, d), Use(once));
        else
            automat->SetDefault(s, s, Use(hold));
        // For a walk1 type the target is s itself: one step plays and the creature stands again.
        // For walk5 it is the start state wired by BuildWalking.
        automat->AddTransition(s, d, X(kActionWalkStart, d), Use(once));
        for (int k = 1; k < kDirectionCount; ++k)
            automat->AddTransition(s, (d + k) & 7, X(standing, d + k), Use(hold));
        for (int i = 0; i < shape.standingCount; ++i)
            automat->AddTransition(s, shape.standing[i].input, X(shape.standing[i].action, d), Use(once));
    }

    void BuildWalking(int d)
    {
        const int start = X(kActionWalkStart, d), step = X(kActionWalkStep1, d);
        automat->CreateState(start);
        automat->SetDefault(start, X(kActionWalkStop, d), Use(once));
        automat->CreateState(step);
        automat->SetDefault(step, X(kActionWalkStop1, d), Use(once));
        // Walking on may bend by one direction at a time: for d 0 the directions are 7, 0 and 1.
        // Step 1 leads to step 2, whose state is shared with the start, so the two steps alternate
        // while such inputs keep coming.
        for (int k = -1; k <= 1; ++k) {
            const int dir = (d + k) & 7;
            automat->AddTransition(start, dir, X(kActionWalkStep1, dir), Use(once));
            automat->AddTransition(step, dir, X(kActionWalkStep2, dir), Use(once));
        }
    }

    void BuildStance(int d)
    {
        // y is the move that enters the stance, slot the state in which the creature remains. They
        // differ when the stance idles; ShareStates then ties y to slot.
        const int slot = StanceSlot(d), y = X(shape.stance, d), s = X(standing, d);
        automat->CreateState(slot);
        if (shape.stanceIdles)
            automat->SetDefault(slot, X(kActionStanceIdle, d), Use(once));
        else
            automat->SetDefault(slot, y, Use(hold));
        for (int k = 1; k < kDirectionCount; ++k)
            automat->AddTransition(slot, (d + k) & 7, X(shape.stance, d + k), Use(hold));
        // The move played is not that of the state reached: y runs backwards while the automaton
        // goes to s or the walk start.
        automat->AddTransition(slot, d, shape.forwardExitWalks ? X(kActionWalkStart, d) : s, y, Use(back));
        for (int i = 0; i < shape.exitCount; ++i)
            automat->AddTransition(slot, shape.exits[i], s, y, Use(back));
        for (int i = 0; i < shape.inStanceCount; ++i)
            automat->AddTransition(slot, shape.inStance[i].input, X(shape.inStance[i].action, d), Use(once));
    }

    void ShareStates(int d)
    {
        const int s = X(standing, d);
        if (walk5) {
            automat->ShareState(X(kActionWalkStep2, d), X(kActionWalkStart, d));
            automat->ShareState(X(kActionWalkStop1, d), s);
        }
        if (idle)
            automat->ShareState(X(kActionIdle, d), s);
        for (int i = 0; i < shape.standingCount; ++i) {
            const int action = shape.standing[i].action;
            // Stance and death have states of their own, and sharing would give them the exits of
            // standing. Actions 5 and 6 of kFull, for example, do end at standing.
            if (action != shape.stance && action != kActionDeath)
                automat->ShareState(X(action, d), s);
        }
        if (shape.stance < 0)
            return;
        const int slot = StanceSlot(d);
        if (shape.stanceIdles)
            automat->ShareState(X(shape.stance, d), slot);
        for (int i = 0; i < shape.inStanceCount; ++i)
            if (shape.inStance[i].action != kActionDeath)
                automat->ShareState(X(shape.inStance[i].action, d), slot);
    }

    const int t;
    const Shape& shape;
    const bool walk5;
    const bool idle;
    const int standing;
    Automat* automat = nullptr;
    AnimationSetup* once = new AnimationSetup(0, -1, 1, 5);
    AnimationSetup* hold = new AnimationSetup(-1, -1, 1, 3);
    AnimationSetup* back = new AnimationSetup(-1, 0, -1, 5);
};

Automat* BuildType(int type) { return Builder(type).Build(); }

} // namespace

Automat* BuildStepCreatureAutomat(int variant) { return variant == 1 ? BuildType(1) : variant == 2 ? BuildType(17) : nullptr; }

Automat* BuildStepIdleCreatureAutomat(int variant)
{
    return variant == 1 ? BuildType(7) : variant == 2 ? BuildType(18) : nullptr;
}

Automat* BuildStepStanceCreatureAutomat(bool idle) { return BuildType(idle ? 13 : 6); }
Automat* BuildFullCreatureAutomat(bool idle) { return BuildType(idle ? 8 : 0); }

Automat* BuildWalkCreatureAutomat(bool idle, bool secondStance)
{
    if (!secondStance)
        return BuildType(idle ? 9 : 2);
    return idle ? BuildType(19) : nullptr;
}

Automat* BuildSimpleWalkCreatureAutomat(bool idle) { return BuildType(idle ? 10 : 3); }
Automat* BuildSimpleStepCreatureAutomat(bool idle) { return BuildType(idle ? 12 : 5); }
Automat* BuildStanceWalkCreatureAutomat(bool idle) { return BuildType(idle ? 11 : 4); }

Automat* CreateStandartCreature2Automat(bool withAction10, int variant)
{
    // Tested first, so variant has no effect when the flag is set. Of types 14 to 16, only 14 has
    // action 10 in its table.
    if (withAction10)
        return BuildType(14);
    if (variant == 2)
        return BuildType(15);
    if (variant == 1)
        return BuildType(16);
    Report("Invalid parameters in CreateStandartCreature2Automat");
    return nullptr;
}

Automat* CreateStandardAutomat(uint16_t creatureType)
{
    // Unknown types end in the default case, before a builder could index kShapes out of range.
    switch (creatureType) {
    case 1:
    case 17:
        return BuildStepCreatureAutomat(creatureType == 1 ? 1 : 2);
    case 7:
    case 18:
        return BuildStepIdleCreatureAutomat(creatureType == 7 ? 1 : 2);
    case 6:
    case 13:
        return BuildStepStanceCreatureAutomat(creatureType == 13);
    case 0:
    case 8:
        return BuildFullCreatureAutomat(creatureType == 8);
    case 2:
    case 9:
    case 19:
        return BuildWalkCreatureAutomat(creatureType != 2, creatureType == 19);
    case 3:
    case 10:
        return BuildSimpleWalkCreatureAutomat(creatureType == 10);
    case 5:
    case 12:
        return BuildSimpleStepCreatureAutomat(creatureType == 12);
    case 4:
    case 11:
        return BuildStanceWalkCreatureAutomat(creatureType == 11);
    case 14:
        return CreateStandartCreature2Automat(true, 2);
    case 15:
        return CreateStandartCreature2Automat(false, 2);
    case 16:
        return CreateStandartCreature2Automat(false, 1);
    default:
        return nullptr;
    }
}

Automat* CreateDefaultIGfxAutomat()
{
    auto* automat = new Automat(Automat::kNoKind, 0);
    automat->AppendState(new AutomatState);
    automat->AppendState(new AutomatState);
    auto* once = new AnimationSetup(0, -1, 1, 5);
    // One reference goes to the transition, and the creator's own is released below, as in
    // Builder.
    once->AddRef();
    automat->AddTransition(0, 20, 1, 1, once);
    once->Release();
    return automat;
}
