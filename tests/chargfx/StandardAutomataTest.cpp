// The standard automata of the creature types: the inputs of every type in
// one direction from a table, every direction by turning that direction's
// answers, the shared states, and the walks the Parts describe.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "chargfx/automaton/Automat.h"
#include "chargfx/automaton/StandardAutomata.h"
#include "chargfx/types/AnimationTypes.h"
#include "tests/scene/KitLog.h"

namespace {

// The automaton is given back through Release() instead of delete, so other holders of a reference
// are not cut off. unique_ptr skips the deleter for null, so an AutomatPtr made from a failed
// creation needs no check here.
struct AutomatDeleter {
    void operator()(Automat* a) const { a->Release(); }
};
using AutomatPtr = std::unique_ptr<Automat, AutomatDeleter>;

enum SetupKind { kNone, kOnce, kHold, kBack, kOther };

// Reduces a setup to one of the value sets the tests expect. No expected answer written out in the
// tests uses kOther, so a setup with different values fails the comparison instead of passing as a
// near match.
SetupKind KindOf(const AnimationSetup* s)
{
    if (!s)
        return kNone;
    if (s->HasValues(0, -1, 1, 5))
        return kOnce;
    if (s->HasValues(-1, -1, 1, 3))
        return kHold;
    if (s->HasValues(-1, 0, -1, 5))
        return kBack;
    return kOther;
}

// What the inputs of the creature types do (an arrow to the stance action
// enters the stance).
struct TypeInputs {
    std::vector<std::pair<int, int>> standing; // input -> action
    int stance;                                // -1, 9 or 16
    std::vector<std::pair<int, int>> inStance; // input -> action
    // Inputs that leave the stance by playing its move backwards. Forward does so in each type
    // with a stance and is checked separately, so it is not listed.
    std::vector<int> exits;                    // besides forward
};

// The pairs for a type standing outside its stance. Inputs 8 and 9 act at once, while the rest
// only enter stance 9: input 19 must come twice, first giving action 9 and then, through kStance0,
// action 12.
const std::vector<std::pair<int, int>> kStanceEntry0 = {{8, 5},  {9, 6},  {11, 9}, {12, 9}, {13, 9},
                                                        {14, 9}, {15, 9}, {19, 9}, {20, 9}};
const std::vector<std::pair<int, int>> kStance0 = {{11, 7}, {12, 8}, {14, 10}, {15, 11}, {19, 12}, {20, 13}};
const std::vector<std::pair<int, int>> kStanceEntry4 = {{13, 9}, {14, 9}, {15, 9}, {19, 9}, {20, 9}};
const std::vector<std::pair<int, int>> kStance4 = {{14, 10}, {15, 11}, {19, 12}, {20, 13}};

// The row index is the creature type, so rows must stay in order. An input missing from a row is
// expected to answer like no input at all: type 5 lists 19 and 20, so its input 14 must give the
// standing default.
const TypeInputs kTypes[20] = {
    /* 0 */ {kStanceEntry0, 9, kStance0, {8, 9, 10}},
    /* 1 */ {{{14, 10}, {19, 12}, {20, 13}}, -1, {}, {}},
    /* 2 */ {{{14, 10}, {19, 12}, {20, 13}}, -1, {}, {}},
    /* 3 */ {{{19, 12}, {20, 13}}, -1, {}, {}},
    /* 4 */ {kStanceEntry4, 9, kStance4, {10}},
    /* 5 */ {{{19, 12}, {20, 13}}, -1, {}, {}},
    /* 6 */ {{{19, 12}, {20, 13}, {23, 16}}, 16, {{23, 17}}, {10, 19, 20}},
    /* 7 */ {{{14, 10}, {19, 12}, {20, 13}}, -1, {}, {}},
    /* 8 */ {kStanceEntry0, 9, kStance0, {8, 9, 10}},
    /* 9 */ {{{14, 10}, {19, 12}, {20, 13}}, -1, {}, {}},
    /* 10 */ {{{19, 12}, {20, 13}}, -1, {}, {}},
    /* 11 */ {kStanceEntry4, 9, kStance4, {10}},
    /* 12 */ {{{19, 12}, {20, 13}}, -1, {}, {}},
    /* 13 */ {{{19, 12}, {20, 13}, {23, 16}}, 16, {{23, 17}}, {10, 19, 20}},
    /* 14 */ {kStanceEntry4, 9, kStance4, {10}},
    /* 15 */ {{{13, 9}, {16, 9}, {17, 9}, {19, 9}, {20, 9}}, 9, {{16, 14}, {17, 15}, {19, 12}, {20, 13}}, {10}},
    /* 16 */ {{{13, 9}, {16, 9}, {19, 9}, {20, 9}}, 9, {{16, 14}, {19, 12}, {20, 13}}, {10}},
    /* 17 */ {{{14, 10}, {15, 11}, {19, 12}, {20, 13}}, -1, {}, {}},
    /* 18 */ {{{14, 10}, {15, 11}, {19, 12}, {20, 13}}, -1, {}, {}},
    /* 19 */ {{{14, 10}, {19, 12}, {20, 13}, {23, 16}}, 16, {{23, 17}}, {10, 19, 20}},
};

// Which action blocks share the state of which other block, per type.
const std::vector<std::pair<int, int>> kShares[20] = {
    /* 0 */ {{2, 0}, {4, 3}, {5, 3}, {6, 3}, {7, 9}, {8, 9}, {10, 9}, {11, 9}, {12, 9}},
    /* 1 */ {{10, 0}, {12, 0}},
    /* 2 */ {{2, 0}, {4, 3}, {10, 3}, {12, 3}},
    /* 3 */ {{2, 0}, {4, 3}, {12, 3}},
    /* 4 */ {{2, 0}, {4, 3}, {10, 9}, {11, 9}, {12, 9}},
    /* 5 */ {{12, 0}},
    /* 6 */ {{12, 0}, {17, 16}},
    /* 7 */ {{10, 0}, {12, 0}, {18, 0}},
    /* 8 */ {{2, 0}, {4, 3}, {5, 3}, {6, 3}, {7, 9}, {8, 9}, {10, 9}, {11, 9}, {12, 9}, {18, 3}},
    /* 9 */ {{2, 0}, {4, 3}, {10, 3}, {12, 3}, {18, 3}},
    /* 10 */ {{2, 0}, {4, 3}, {12, 3}, {18, 3}},
    /* 11 */ {{2, 0}, {4, 3}, {10, 9}, {11, 9}, {12, 9}, {18, 3}},
    /* 12 */ {{12, 0}, {18, 0}},
    /* 13 */ {{12, 0}, {17, 16}, {18, 0}},
    /* 14 */ {{2, 0}, {4, 3}, {18, 3}, {9, 19}, {10, 19}, {11, 19}, {12, 19}},
    /* 15 */ {{2, 0}, {4, 3}, {18, 3}, {9, 19}, {12, 19}, {14, 19}, {15, 19}},
    /* 16 */ {{2, 0}, {4, 3}, {18, 3}, {9, 19}, {12, 19}, {14, 19}},
    /* 17 */ {{10, 0}, {11, 0}, {12, 0}},
    /* 18 */ {{10, 0}, {11, 0}, {12, 0}, {18, 0}},
    /* 19 */ {{2, 0}, {4, 3}, {18, 3}, {10, 3}, {12, 3}, {17, 16}},
};

// The answer of a state for an input, written as "target move setup".
struct Answer {
    // -2 marks a missing transition. It stays apart from real moves, which start at 0, and
    // TurnMove passes it through unchanged.
    int target = -2, move = -2;
    SetupKind setup = kNone;
    int steps = 0;
    bool operator==(const Answer&) const = default;
};

// Lets gtest print readable values when a comparison fails. The setup appears as its enum number,
// for example 2 for kHold.
std::ostream& operator<<(std::ostream& os, const Answer& a)
{
    return os << "{target " << a.target << ", move " << a.move << ", setup " << a.setup << ", steps " << a.steps
              << "}";
}

// Copies the transition into plain values, so answers from different states or automata can be
// compared by content instead of by address.
Answer AnswerOf(const Prechod* p)
{
    if (!p)
        return {};
    return {p->target, p->move, KindOf(p->setup), p->CountSteps()};
}

// The input turned by k directions (other inputs stay).
int Turn(int input, int k) { return input >= 0 && input < 8 ? (input + k) & 7 : input; }
// A move turned by k directions within its block.
int TurnMove(int move, int k) { return move < 0 ? move : GetMoveBlock(move) + ((move + k) & 7); }

class StandardAutomataTest : public ::testing::TestWithParam<int> {};

TEST_P(StandardAutomataTest, InputsInDirectionTwoFollowTheTypeTable)
{
    const int t = GetParam();
    const TypeInputs& in = kTypes[t];
    AutomatPtr a(CreateStandardAutomat(uint16_t(t)));
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->GetKind(), t);
    const int d = 2;
    const bool walk5 = GetWalkType(t) == WalkType::Walk5;
    const int standing = walk5 ? kActionWalkStop : kActionWalkStart;
    auto X = [&](int action, int dir) { return GetMove(t, action, dir); };
    // Asks the direction 2 state of an action. No state is carried between calls, so the checks
    // below do not depend on their order.
    auto at = [&](int action, int input) { return AnswerOf(a->ProcessInput(input, X(action, d))); };

    // Standing.
    const Answer standingDefault =
        HasIdleAction(t) ? Answer{X(kActionIdle, d), X(kActionIdle, d), kOnce, 1} : Answer{X(standing, d), X(standing, d), kHold, 1};
    // Without input, a type with an idle action plays it once, and the others hold the standing
    // move.
    EXPECT_EQ(at(standing, -1), standingDefault);
    EXPECT_EQ(at(standing, d), (Answer{X(0, d), X(0, d), kOnce, 1}));
    // The seven other directions only turn the creature on the spot. The input is wrapped here, (2
    // + 7) & 7 = 1, but the expected move is asked with direction 9, so GetMove has to wrap
    // directions itself.
    for (int k = 1; k < 8; ++k)
        EXPECT_EQ(at(standing, (d + k) & 7), (Answer{X(standing, d + k), X(standing, d + k), kHold, 1})) << k;
    // The range runs past the largest input in the table, 23, so that unlisted inputs are also
    // shown to fall back to the default.
    for (int input = 8; input <= 30; ++input) {
        Answer expected = standingDefault;
        for (auto [i, action] : in.standing)
            if (i == input)
                expected = Answer{X(action, d), X(action, d), kOnce, 1};
        EXPECT_EQ(at(standing, input), expected) << "standing, input " << input;
    }

    // Walking.
    if (walk5) {
        // Each walking step has its own stopping move: action 0 ends with action 3, action 1 with
        // action 4.
        EXPECT_EQ(at(0, -1), (Answer{X(3, d), X(3, d), kOnce, 1}));
        EXPECT_EQ(at(1, -1), (Answer{X(4, d), X(4, d), kOnce, 1}));
        // While walking, only forward and its two neighbours continue, here inputs 1, 2 and 3.
        // Where kShares has {2, 0}, action 2 answers like action 0, so a long walk alternates
        // between actions 1 and 2.
        for (int k = -1; k <= 1; ++k) {
            EXPECT_EQ(at(0, (d + k) & 7), (Answer{X(1, d + k), X(1, d + k), kOnce, 1}));
            EXPECT_EQ(at(1, (d + k) & 7), (Answer{X(2, d + k), X(2, d + k), kOnce, 1}));
        }
        EXPECT_EQ(at(0, d + 3), at(0, -1)); // no sharp turns while walking
        EXPECT_EQ(at(1, 20), at(1, -1));
    }

    // The stance.
    if (in.stance >= 0) {
        const int y = in.stance;
        // These types play a separate idle move in the stance instead of holding the stance move.
        const bool idles = t >= 14 && t <= 16;
        const Answer stanceDefault =
            idles ? Answer{X(kActionStanceIdle, d), X(kActionStanceIdle, d), kOnce, 1} : Answer{X(y, d), X(y, d), kHold, 1};
        EXPECT_EQ(at(y, -1), stanceDefault);
        for (int k = 1; k < 8; ++k)
            EXPECT_EQ(at(y, (d + k) & 7), (Answer{X(y, d + k), X(y, d + k), kHold, 1}));
        // Type 19 leaves the stance into the state of action 0, so its next input is answered as
        // from a first step. The others return to standing.
        const int forwardTarget = t == 19 ? X(0, d) : X(standing, d);
        // Leaving is the case where target and move differ: the stance's own move is played
        // backwards while the state already becomes the target.
        EXPECT_EQ(at(y, d), (Answer{forwardTarget, X(y, d), kBack, 1}));
        for (int input = 8; input <= 30; ++input) {
            Answer expected = stanceDefault;
            for (int e : in.exits)
                if (e == input)
                    expected = Answer{X(standing, d), X(y, d), kBack, 1};
            for (auto [i, action] : in.inStance)
                if (i == input)
                    expected = Answer{X(action, d), X(action, d), kOnce, 1};
            EXPECT_EQ(at(y, input), expected) << "stance, input " << input;
        }
    }

    // Death holds for good.
    for (int input = -1; input <= 30; ++input)
        EXPECT_EQ(at(kActionDeath, input), (Answer{X(13, d), X(13, d), kHold, 1})) << input;
}

TEST_P(StandardAutomataTest, EveryDirectionAnswersLikeDirectionTwoTurned)
{
    const int t = GetParam();
    AutomatPtr a(CreateStandardAutomat(uint16_t(t)));
    const int count = GetMoveCount(t);
    ASSERT_EQ(a->GetStateCount(), count);
    for (int s = 0; s < count; ++s) {
        ASSERT_NE(a->GetState(s), nullptr) << "slot " << s;
        // k runs from -2 to 5. For state 5 of type 5, k is 3 and the reference is state 2: input 2
        // becomes 5, and the reference answer {2, 2} must become {5, 5}. A negative k wraps too:
        // input 0 with k = -2 gives 6.
        const int k = GetMoveDirection(s) - 2;
        const int reference = GetMoveBlock(s) + 2;
        for (int input = -1; input <= 30; ++input) {
            const Prechod* p = a->ProcessInput(Turn(input, k), s);
            Answer expected = AnswerOf(a->ProcessInput(input, reference));
            expected.target = TurnMove(expected.target, k);
            expected.move = TurnMove(expected.move, k);
            ASSERT_EQ(AnswerOf(p), expected) << "type " << t << " state " << s << " input " << input;
            ASSERT_TRUE(p->target >= 0 && p->target < count && p->move >= 0 && p->move < count);
        }
    }
}

TEST_P(StandardAutomataTest, BlocksShareStatesAsListed)
{
    const int t = GetParam();
    AutomatPtr a(CreateStandardAutomat(uint16_t(t)));
    for (int d = 0; d < 8; ++d) {
        // Collected anew for each direction, since states are shared between blocks and not
        // between the directions counted here.
        std::set<const AutomatState*> distinct;
        for (int action = 0; action < kCreatureActionCount; ++action) {
            const int move = GetMove(t, action, d);
            // A negative move means the type lacks this action.
            if (move < 0)
                continue;
            int owner = action;
            for (auto [shared, with] : kShares[t])
                if (shared == action)
                    owner = with;
            EXPECT_EQ(a->GetState(move), a->GetState(GetMove(t, owner, d))) << "type " << t << " action " << action;
            if (owner == action)
                distinct.insert(a->GetState(move));
        }
        // Catches sharing that the list omits, and list entries for actions the type lacks. Type
        // 14 has 12 blocks and 7 entries, so 5 distinct states must remain.
        EXPECT_EQ(distinct.size() + kShares[t].size(), size_t(GetMoveCount(t) / 8)) << "type " << t;
    }
}

// The end of Range is exclusive, giving types 0 to 19. A new type needs a row in both kTypes and
// kShares before this range grows.
INSTANTIATE_TEST_SUITE_P(AllTypes, StandardAutomataTest, ::testing::Range(0, 20));

// Feeds inputs to an automaton the way its players do: an input picks a
// transition, its target becomes the state.
class Walker {
public:
    // The walker only borrows the automaton, so the AutomatPtr must outlive it.
    Walker(Automat* a, int start) : automat(a), state(start) {}
    Answer Send(int input)
    {
        // The transition is looked up from the old state before the state changes. If there is
        // none, the state stays and the answer is the empty one.
        const Prechod* p = automat->ProcessInput(input, state);
        if (p)
            state = p->target;
        return AnswerOf(p);
    }
    Automat* automat;
    int state;
};

TEST(StandardAutomata, TheWalksOfTheExamples)
{
    AutomatPtr five(CreateStandardAutomat(5));
    Walker w5(five.get(), 3);
    EXPECT_EQ(w5.Send(3), (Answer{3, 3, kOnce, 1}));
    EXPECT_EQ(w5.Send(5), (Answer{5, 5, kHold, 1}));
    // Set back by hand, because the turn before left the walker in state 5.
    w5.state = 3;
    EXPECT_EQ(w5.Send(20), (Answer{19, 19, kOnce, 1}));
    // Move 19 is death in direction 3 (block 16 plus 3). Neither directions nor a second death
    // input lead out of it.
    for (int input : {-1, 0, 3, 19, 20})
        EXPECT_EQ(w5.Send(input).target, 19);

    AutomatPtr zero(CreateStandardAutomat(0));
    Walker w0(zero.get(), 26);
    EXPECT_EQ(w0.Send(2), (Answer{2, 2, kOnce, 1}));
    // Asked of the automaton directly, so the walker stays in state 2 and the next Send continues
    // the walk from there.
    EXPECT_EQ(zero->ProcessInput(-1, 2)->move, 26);
    EXPECT_EQ(w0.Send(3), (Answer{11, 11, kOnce, 1}));
    w0.state = 26;
    EXPECT_EQ(w0.Send(20), (Answer{74, 74, kOnce, 1})); // input 20 enters the stance first
    EXPECT_EQ(w0.Send(20), (Answer{106, 106, kOnce, 1}));

    AutomatPtr fourteen(CreateStandardAutomat(14));
    Walker w14(fourteen.get(), 26);
    EXPECT_EQ(w14.Send(13), (Answer{42, 42, kOnce, 1}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(w14.Send(-1), (Answer{90, 90, kOnce, 1})); // the stance idles with A19
    // The walker is in idle state 90, which shares the state of stance move 42. That is why move
    // 42 is played backwards on the way to standing move 26.
    EXPECT_EQ(w14.Send(2), (Answer{26, 42, kBack, 1}));

    AutomatPtr one(CreateStandardAutomat(1)), seventeen(CreateStandardAutomat(17));
    // Type 1 has no action for input 15, so the very same default transition object comes back.
    // Type 17 has action 11 in its third block, hence 16 + 2 = 18.
    EXPECT_EQ(one->ProcessInput(15, 2), one->GetState(2)->GetDefault());
    EXPECT_EQ(seventeen->ProcessInput(15, 2)->target, 18);
}

TEST(StandardAutomata, UnknownTypesAndVariants)
{
    // Must exist before the calls below, so that the message checked further down is captured.
    scenekit::LogCapture log;
    EXPECT_EQ(CreateStandardAutomat(20), nullptr);
    EXPECT_EQ(CreateStandardAutomat(0xFFFF), nullptr);
    EXPECT_EQ(BuildStepCreatureAutomat(3), nullptr);
    EXPECT_EQ(BuildStepIdleCreatureAutomat(0), nullptr);
    EXPECT_EQ(BuildWalkCreatureAutomat(false, true), nullptr);
    EXPECT_EQ(CreateStandartCreature2Automat(false, 3), nullptr);
    EXPECT_TRUE(log.Contains("Invalid parameters in CreateStandartCreature2Automat"));
    // The idle builder takes a variant number, not a type: variant 2 yields the automaton of type
    // 18.
    AutomatPtr idle18(BuildStepIdleCreatureAutomat(2));
    EXPECT_EQ(idle18->GetKind(), 18);
}

TEST(StandardAutomata, TheSceneObjectsTwoStateAutomaton)
{
    AutomatPtr a(CreateDefaultIGfxAutomat());
    EXPECT_EQ(a->GetKind(), Automat::kNoKind);
    ASSERT_EQ(a->GetStateCount(), 2);
    EXPECT_EQ(AnswerOf(a->ProcessInput(20, 0)), (Answer{1, 1, kOnce, 1}));
    // State 0 has no default transition, so no input yields null here, unlike in the creature
    // automata. State 1 has no transitions and is final.
    EXPECT_EQ(a->ProcessInput(-1, 0), nullptr);
    EXPECT_EQ(a->GetState(1)->GetTransitionCount(), 0);
    EXPECT_EQ(a->ProcessInput(20, 1), nullptr);
}

} // namespace
