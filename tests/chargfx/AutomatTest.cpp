// The animation automaton: lookups, start states, setups played on
// animations, building and renaming, and the packed and loose records with
// their refusals.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "chargfx/automaton/Automat.h"
#include "chargfx/automaton/StandardAutomata.h"
#include "foundation/Stream/MemoryWriter.h"
#include "scene/animation/Animation.h"
#include "scene/sprites/Sprite.h"
#include "tests/scene/KitBytes.h"
#include "tests/scene/KitLog.h"
#include "tests/scene/KitLooseFile.h"
#include "tools/kit/scene/AutomatWriter.h"

using kit::AutDesc;
using kit::AutSetup;
using kit::AutState;
using kit::AutStep;
using kit::AutTransition;
using scenekit::SpanReader;

namespace {

// Builds automata by hand, from the standard factories or from kit descriptions, looks up
// transitions by input and state, and plays the setups found on real animations. A Prechod is the
// head of a chain: it holds the target state and the first step, and further steps hang on next,
// each with a move and an optional setup. States and setups count their references, so several
// slots or chains can share one. Answers and Packed turn a whole automaton into text or bytes,
// which lets the record tests compare copies and show that a refused record changed nothing.
constexpr int64_t kAt = 5000000;

// Gives the automaton back through Release and not delete, as the tests do with setups.
struct AutomatDeleter {
    void operator()(Automat* a) const { a->Release(); }
};
using AutomatPtr = std::unique_ptr<Automat, AutomatDeleter>;

// The sprites are handed over to the animation and not deleted here. The last frame has the index
// n - 1, which is what -1 means in a setup.
std::unique_ptr<Animation> Frames(int n)
{
    auto a = std::make_unique<Animation>();
    for (int i = 0; i < n; ++i)
        a->AddSprite(new Sprite(100));
    return a;
}

// A failed write is reported as a failure of the calling test, but does not end it.
std::vector<uint8_t> Packed(const Automat& a)
{
    MemoryWriter w;
    EXPECT_TRUE(a.Serialize(w));
    return scenekit::BytesOf(w);
}

// Every answer of the automaton for the inputs -1..30 in every slot, as
// (target, moves of the chain, setup values) text.
std::vector<std::string> Answers(const Automat& a)
{
    std::vector<std::string> out;
    // Starts one slot before the first and ends one past the last, so the answers for slots
    // outside the table are compared too.
    for (int s = -1; s <= a.GetStateCount(); ++s) {
        for (int input = -1; input <= 30; ++input) {
            const Prechod* p = a.ProcessInput(input, s);
            std::string text = p ? std::to_string(p->target) : "none";
            // For input 20 in state 0 of SampleDesc the text is "2 3(-1,0,-1,5) 5 6(2,4,1,6)": the
            // target, then each move with its setup. A step without a setup adds only its move, so
            // a lost setup shows up as a difference.
            for (const PrechodStep* step = p; step; step = step->next) {
                text += ' ' + std::to_string(step->move);
                if (step->setup)
                    text += '(' + std::to_string(step->setup->start) + "," + std::to_string(step->setup->end) + "," +
                            std::to_string(step->setup->step) + "," + std::to_string(step->setup->playState) + ")";
            }
            out.push_back(text);
        }
    }
    return out;
}

// Two states: state 0 with a default and two transitions, the second of
// which plays a chain of three steps; slot 1 empty; state 2 bare.
AutDesc SampleDesc()
{
    AutDesc d;
    d.kind = 7;
    AutState s0;
    // The braces hold command, target and steps; a step is a move with its setup of start, end,
    // step and play state. The default carries the command -1.
    s0.fallback = AutTransition{-1, 0, {AutStep{0, AutSetup{-1, -1, 1, 3}}}};
    s0.transitions.push_back(AutTransition{4, 2, {AutStep{2, AutSetup{0, -1, 1, 5}}}});
    s0.transitions.push_back(
        AutTransition{20, 2, {AutStep{3, AutSetup{-1, 0, -1, 5}}, AutStep{5, std::nullopt}, AutStep{6, AutSetup{2, 4, 1, 6}}}});
    d.states = {s0, std::nullopt, AutState{}};
    return d;
}

// The setup starts with one reference. A call that accepts it takes that reference over; one that
// refuses it, such as AddPrechod, leaves it to the caller to release.
AnimationSetup* NewSetup(int s, int e, int st, int ps) { return new AnimationSetup(s, e, st, ps); }

// ---- lookups ----------------------------------------------------------------------------------------------

TEST(Automat, ProcessInputFindsTheCommandThenTheDefault)
{
    AutomatPtr a(new Automat(0xFFFF, 3));
    a->CreateState(0);
    a->CreateState(2);
    // No move is given here, so the step plays the move with the target state's number, 2.
    a->AddTransition(0, 5, 2, NewSetup(0, -1, 1, 5));
    a->SetDefault(0, 0, NewSetup(-1, -1, 1, 3));
    a->AddTransition(2, 7, 0, NewSetup(0, -1, 1, 5));

    ASSERT_NE(a->ProcessInput(5, 0), nullptr);
    EXPECT_EQ(a->ProcessInput(5, 0)->target, 2);
    EXPECT_EQ(a->ProcessInput(5, 0)->move, 2);
    // Comparing the pointers proves that an unknown input is answered with the default itself and
    // not with a copy.
    EXPECT_EQ(a->ProcessInput(9, 0), a->GetState(0)->GetDefault());
    EXPECT_EQ(a->ProcessInput(-1, 0), a->GetState(0)->GetDefault());
    EXPECT_EQ(a->ProcessInput(-1, 2), nullptr); // no -1 transition and no default
    EXPECT_EQ(a->ProcessInput(5, 1), nullptr);  // empty slot
    EXPECT_EQ(a->ProcessInput(5, -1), nullptr);
    EXPECT_EQ(a->ProcessInput(5, 3), nullptr);
    EXPECT_EQ(a->GetState(3), nullptr);
}

TEST(Automat, StartStatesFollowTheKind)
{
    for (int kind : {0, 1}) {
        AutomatPtr a(CreateStandardAutomat(uint16_t(kind)));
        // Without a current state the lookup takes the kind's start state plus the direction: 24 +
        // 3 for kind 0 and 0 + 3 for kind 1.
        const int expected = kind == 0 ? 27 : 3;
        EXPECT_EQ(a->GetStartState(-1, 3), a->GetState(expected)->GetDefault()) << kind;
        EXPECT_EQ(a->GetStartState(13, -1), a->GetState(13)->GetDefault());
        EXPECT_EQ(a->GetStartState(13, 6), a->GetState(14)->GetDefault()); // direction 6 in the block of 13
    }
    AutomatPtr scene(CreateDefaultIGfxAutomat());
    EXPECT_EQ(scene->GetStartState(-1, -1), scene->GetState(0)->GetDefault()); // kind 0xFFFF starts at 0
    // No slots at all: the computed state 3 or 27 does not exist, and the answer has to be null.
    AutomatPtr empty(new Automat(0, 0));
    EXPECT_EQ(empty->GetStartState(-1, 3), nullptr);
    EXPECT_EQ(GetKindStartState(4), 24);
    EXPECT_EQ(GetKindStartState(5), 0);
    EXPECT_EQ(GetKindStartState(0xFFFF), 0);
}

// ---- setups on animations ----------------------------------------------------------------------------------

TEST(AnimationSetup, ApplyPlaysTheRangeOrNothing)
{
    struct Case {
        int start, end, step, state;
        bool played;
        int current, first, last;
    };
    // With eight frames -1 is frame 7, while -9 lies before the first one. Playing once starts a
    // step further on: from 7 with step -1 the first frame shown is 6, and from 7 with step 1 it
    // would be 8, so nothing is played.
    const Case cases[] = {
        {-1, -1, 1, 3, true, 7, 7, 7},   // hold: the last frame only
        {0, 7, 1, 5, true, 1, 1, 7},     // once begins one step after its start frame
        {-1, 0, -1, 5, true, 6, 6, 0},   // backwards once
        {0, -1, 1, 6, true, 0, 0, 7},    // loop over everything
        {0, 8, 1, 6, false, 0, 0, 0},    // the end lies outside
        {7, 7, 1, 5, false, 0, 0, 0},    // once past the last frame
        {-9, 0, 1, 3, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto anim = Frames(8);
        AnimationSetup* s = NewSetup(c.start, c.end, c.step, c.state);
        s->Apply(anim.get(), kAt);
        // A missing animation has to be put up with, since a move table may have gaps.
        s->Apply(nullptr, kAt);
        s->Release();
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " state " << c.state);
        // A setup that does not fit must leave the animation stopped, with its frame, range and
        // start time as they were.
        EXPECT_EQ(anim->GetState(), c.played ? c.state : Animation::STOPPED);
        EXPECT_EQ(anim->current, c.current);
        EXPECT_EQ(anim->first, c.first);
        EXPECT_EQ(anim->last, c.last);
        EXPECT_EQ(anim->GetStartTime(), c.played ? kAt : kUnsetTime);
    }
}

TEST(AnimationSetup, SpritePositionsAddTheAnimationPositionAndReportOutside)
{
    scenekit::LogCapture log;
    auto anim = Frames(3);
    anim->SetPos(100, 200);
    anim->sprites[0]->SetPos(1, 2);
    anim->sprites[2]->SetPos(5, 6);
    AnimationSetup* s = NewSetup(0, -1, 1, 5);
    int x = -7, y = -7;
    // Start 0 is the first sprite: 100 + 1 and 200 + 2. End -1 is the third: 100 + 5 and 200 + 6.
    s->GetStartSpritePos(anim.get(), x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(101, 202));
    s->GetEndSpritePos(anim.get(), x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(105, 206));
    // Three sprites have the indices 0 to 2, so 3 is one past the end. x and y must keep the
    // values of the call before.
    s->start = 3;
    s->GetStartSpritePos(anim.get(), x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(105, 206)); // unchanged
    EXPECT_TRUE(log.Contains("Error in AnimationSetup::GetStartSpritePos: sprite index out of range"));
    // Counted from the end, -3 would still be the first of three sprites; -4 is outside.
    s->end = -4;
    s->GetEndSpritePos(anim.get(), x, y);
    EXPECT_TRUE(log.Contains("Error in AnimationSetup::GetEndSpritePos: sprite index out of range"));
    s->Release();
}

TEST(PrechodStep, ChainOperationsSkipMovesOutsideTheTable)
{
    auto a = Frames(4), b = Frames(4);
    Animation* list[] = {a.get(), nullptr, b.get()};
    // Move 0 plays a, move 1 has no animation and move 2 plays b. The chain below also asks for
    // move 9, past the table's three entries, and must carry on to b after both gaps.
    const MoveTable table{list, 3};
    Prechod p(1, 2, 0, NewSetup(0, -1, 1, 5));
    ASSERT_TRUE(p.AddPrechod(1, 2, 1, NewSetup(0, -1, 1, 5)));  // no animation for move 1
    ASSERT_TRUE(p.AddPrechod(1, 2, 9, NewSetup(0, -1, 1, 5)));  // outside the table
    ASSERT_TRUE(p.AddPrechod(1, 2, 2, NewSetup(-1, -1, 1, 3)));
    EXPECT_EQ(p.CountSteps(), 4);

    p.ApplySetups(table, kAt);
    EXPECT_EQ(a->GetState(), Animation::PLAY_ONCE);
    EXPECT_EQ(b->GetState(), Animation::HELD_FRAME);
    // Only a counts as running; b just holds a frame. That is why the answer turns false once
    // FinishAll has put a on its last frame, 3.
    EXPECT_TRUE(p.IsAnyRunning(table));
    p.FinishAll(table);
    EXPECT_EQ(a->GetState(), Animation::HELD_FRAME);
    EXPECT_EQ(a->current, 3);
    EXPECT_FALSE(p.IsAnyRunning(table));

    int32_t v = 0;
    // Steps are counted from 0 along the chain, whether or not their move has an animation, so 3
    // is the step added last and 4 is past the end.
    EXPECT_TRUE(p.GetSetupEnd(3, v));
    EXPECT_EQ(v, -1);
    EXPECT_TRUE(p.GetSetupPlayState(0, v));
    EXPECT_EQ(v, 5);
    EXPECT_FALSE(p.GetSetupStart(4, v));
    EXPECT_FALSE(p.GetSetupStep(-1, v));
}

// ---- building ------------------------------------------------------------------------------------------------

TEST(Prechod, AddingFillsAnEmptyFirstStepBeforeAppending)
{
    Prechod p(3, 4, -1, nullptr); // an empty first step
    ASSERT_TRUE(p.IsEmpty());
    ASSERT_TRUE(p.AddPrechod(3, 4, 8, NewSetup(0, -1, 1, 5)));
    // The step went into the empty head, so there is still no second step; only the next call
    // appends one.
    EXPECT_EQ(p.move, 8);
    EXPECT_EQ(p.next, nullptr);
    ASSERT_TRUE(p.AddPrechod(3, 4, 9, NewSetup(0, -1, 1, 5)));
    ASSERT_NE(p.next, nullptr);
    EXPECT_EQ(p.next->move, 9);

    AnimationSetup* refused = NewSetup(0, 0, 1, 3);
    EXPECT_FALSE(p.AddPrechod(2, 4, 9, refused)); // another command: silently not this one
    EXPECT_EQ(refused->refCount, 1);               // the reference stays with the caller
    refused->Release();

    Prechod copy(p);
    // A copied chain has steps of its own but shares the setups, each with one more reference.
    // Changing a setup through one chain would therefore show in the other.
    EXPECT_EQ(copy.setup, p.setup);
    EXPECT_EQ(p.setup->refCount, 2);
    ASSERT_NE(copy.next, p.next);
    EXPECT_EQ(copy.next->move, 9);
}

TEST(AutomatState, ACommandLeadsIntoOneStateOnly)
{
    scenekit::LogCapture log;
    AutomatPtr a(new Automat(0, 1));
    a->CreateState(0);
    a->AddTransition(0, 6, 1, NewSetup(0, -1, 1, 5));
    // The same command with another target cannot join the first chain. It is logged and kept as a
    // second transition, which the lookup does not reach while the first one stands before it.
    a->AddTransition(0, 6, 2, NewSetup(0, -1, 1, 5));
    EXPECT_TRUE(log.Contains("Error in Prechod::AddPrechod: one command can't lead into two states"));
    EXPECT_EQ(a->GetState(0)->GetTransitionCount(), 2);
    EXPECT_EQ(a->ProcessInput(6, 0)->target, 1);

    a->SetDefault(0, 0, NewSetup(-1, -1, 1, 3));
    // Here the move, 5, is given apart from the target, 0. The target matches the present default,
    // so the step is appended and the count becomes 2.
    a->SetDefault(0, 0, 5, NewSetup(0, -1, 1, 5)); // joins the default's chain
    EXPECT_EQ(a->GetState(0)->GetDefault()->CountSteps(), 2);
    a->SetDefault(0, 3, NewSetup(0, -1, 1, 5)); // another target replaces the default
    EXPECT_EQ(a->GetState(0)->GetDefault()->target, 3);
    EXPECT_EQ(a->GetState(0)->GetDefault()->CountSteps(), 1);

    // Index 5 does not exist and is ignored. Removing index 0 uncovers the second transition for
    // command 6, so the target changes from 1 to 2.
    a->GetState(0)->RemoveTransition(5);
    a->GetState(0)->RemoveTransition(0);
    EXPECT_EQ(a->ProcessInput(6, 0)->target, 2);
    a->AddTransition(4, 1, 1, NewSetup(0, -1, 1, 5)); // no such slot: refused without a leak
}

TEST(Automat, SharingAndRemovingSlotsCountReferences)
{
    AutomatPtr a(new Automat(0, 3));
    a->CreateState(0);
    // Sharing puts the same state into another slot without copying it, hence one reference per
    // slot: three in all.
    a->ShareState(1, 0);
    a->ShareState(2, 0);
    EXPECT_EQ(a->GetState(2), a->GetState(0));
    EXPECT_EQ(a->GetState(0)->refCount, 3);
    // Neither the source slot 5 nor the target slot -1 exists, so both calls must leave slots and
    // counts alone.
    a->ShareState(2, 5);
    a->ShareState(-1, 0);
    a->CreateState(2); // filled: nothing
    // Removing a slot closes the gap, so later states move down by one. One of the three
    // references is given back and two remain.
    a->RemoveState(1);
    EXPECT_EQ(a->GetStateCount(), 2);
    EXPECT_EQ(a->GetState(0)->refCount, 2);
    auto* extra = new AutomatState;
    a->AppendState(extra);
    // The new state lands in slot 2, right behind the two left. It is not released here, since the
    // automaton has taken it over.
    EXPECT_EQ(a->GetState(2), extra);
    a->Clear();
    EXPECT_EQ(a->GetStateCount(), 0);
}

TEST(Automat, RenamingAMoveRenumbersOrRemoves)
{
    AutomatPtr a(new Automat(0, 2));
    a->CreateState(0);
    a->CreateState(1);
    a->AddTransition(0, 1, 1, 4, NewSetup(0, -1, 1, 5));
    a->AddTransition(0, 2, 1, 6, NewSetup(0, -1, 1, 5));
    // Command 2 already leads to state 1, so this joins its chain behind move 6 and makes no new
    // transition.
    a->AddTransition(0, 2, 1, 4, NewSetup(0, -1, 1, 5)); // a second step playing 4
    a->SetDefault(1, 1, 4, NewSetup(-1, -1, 1, 3));

    EXPECT_TRUE(a->ContainsMove(4));
    // Every use is renumbered: the head of one chain, the second step of another and the default
    // of state 1.
    EXPECT_TRUE(a->RenameMove(4, 7));
    EXPECT_FALSE(a->ContainsMove(4));
    EXPECT_EQ(a->ProcessInput(2, 0)->next->move, 7);
    EXPECT_TRUE(a->RenameMove(3, -1)); // nothing plays 3

    // A new number of -1 removes, and false reports that something was lost; renaming the unused 3
    // gave true. A chain goes as a whole when one of its steps plays the move, so 6, which stood
    // before 7, disappears as well.
    EXPECT_FALSE(a->RenameMove(7, -1));
    EXPECT_EQ(a->GetState(0)->GetTransitionCount(), 0);
    EXPECT_EQ(a->GetState(1)->GetDefault(), nullptr);
    EXPECT_FALSE(a->ContainsMove(6));
}

TEST(Automat, UsedMovesComeOnceInTheOrderMet)
{
    AutomatPtr a(CreateStandardAutomat(5));
    SimpleArray<int32_t> moves;
    a->CollectUsedMoves(moves);
    std::vector<int32_t> got(moves.begin(), moves.end());
    // Kind 5 has three blocks of eight moves. Each is listed once, however many transitions play
    // it.
    ASSERT_EQ(got.size(), 24u);
    // State 0: forward (0), the turns (1..7), 19 -> 8, 20 -> 16, then the default (0).
    EXPECT_EQ(std::vector<int32_t>(got.begin(), got.begin() + 10), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 16}));
}

// ---- packed record -------------------------------------------------------------------------------------------

TEST(AutomatPacked, KitRecordsReadAndWriteBackAlike)
{
    const std::vector<uint8_t> bytes = kit::PackedAutomat(SampleDesc());
    AutomatPtr a(new Automat);
    SpanReader r(bytes);
    ASSERT_TRUE(a->Deserialize(r));
    // The reader must stop exactly at the end of the record.
    EXPECT_EQ(r.Remaining(), 0u);
    EXPECT_EQ(a->GetKind(), 7);
    ASSERT_EQ(a->GetStateCount(), 3);
    EXPECT_EQ(a->GetState(1), nullptr);
    const Prechod* chain = a->ProcessInput(20, 0);
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->CountSteps(), 3);
    EXPECT_EQ(chain->next->setup, nullptr);
    EXPECT_EQ(chain->setup->step, -1); // the step byte is read back sign-extended
    // Writing what was read must give the kit's bytes again, including the empty slot and the step
    // without a setup.
    EXPECT_EQ(Packed(*a), bytes);
}

TEST(AutomatPacked, SharedStatesAreWrittenPerUseAndAnswerAlike)
{
    // Types 0, 14 and 19 have the longer walk and 6 has the short one; 14 and 19 also have an idle
    // action.
    for (int type : {0, 6, 14, 19}) {
        AutomatPtr standard(CreateStandardAutomat(uint16_t(type)));
        AutomatPtr copy(new Automat);
        const std::vector<uint8_t> bytes = Packed(*standard);
        SpanReader r(bytes);
        ASSERT_TRUE(copy->Deserialize(r)) << type;
        // Sharing is not kept in the record, so the copy holds separate states with one reference
        // each. Only the answers can be compared, not the pointers.
        EXPECT_EQ(Answers(*copy), Answers(*standard)) << type;
        EXPECT_NE(copy->GetState(26), copy->GetState(34)) << type; // shared in the original
        EXPECT_EQ(copy->GetState(26)->refCount, 1);
    }
}

TEST(AutomatPacked, RefusedRecordsLeaveTheAutomatonAsItWas)
{
    scenekit::LogCapture log;
    AutomatPtr a(CreateStandardAutomat(5));
    // Taken before the first refusal; the later comparisons show that a failed read leaves no
    // half-loaded states behind.
    const std::vector<std::string> before = Answers(*a);

    // The second argument sets the version written into the record. It fills the first four bytes,
    // which is where the reader must stop.
    std::vector<uint8_t> v1 = kit::PackedAutomat(SampleDesc(), 1);
    SpanReader r1(v1);
    EXPECT_FALSE(a->Deserialize(r1));
    EXPECT_TRUE(log.Contains("Unknown version of automaton"));
    EXPECT_EQ(r1.Position(), 4u); // nothing read past the version

    // Every cut of a good record fails.
    const std::vector<uint8_t> good = kit::PackedAutomat(SampleDesc());
    for (size_t n = 0; n < good.size(); ++n) {
        SpanReader cut(good.data(), n);
        EXPECT_FALSE(a->Deserialize(cut)) << n;
    }
    // A lying state count runs out of input.
    std::vector<uint8_t> lying = kit::PackedAutomat(AutDesc{3, {AutState{}}});
    // The state count stands behind four bytes of version and two of kind, low byte first, so
    // these bytes make it 0x7FFFFFFF. The record holds a single state, and the read has to fail
    // when the input ends.
    lying[6] = 0xFF, lying[7] = 0xFF, lying[8] = 0xFF, lying[9] = 0x7F;
    SpanReader rl(lying);
    EXPECT_FALSE(a->Deserialize(rl));
    EXPECT_TRUE(log.Contains("ERROR: Damaged automaton record."));
    EXPECT_EQ(Answers(*a), before);
    EXPECT_EQ(a->GetKind(), 5);

    // A chain longer than the readers accept.
    AutTransition longChain{1, 0, std::vector<AutStep>(size_t(Automat::kMaxChainSteps) + 1, AutStep{0, std::nullopt})};
    AutState s;
    s.transitions.push_back(longChain);
    const std::vector<uint8_t> tooLong = kit::PackedAutomat(AutDesc{0, {s}});
    SpanReader rt(tooLong);
    EXPECT_FALSE(a->Deserialize(rt));
    EXPECT_EQ(Answers(*a), before);

    // No states at all is a good record.
    const std::vector<uint8_t> none = kit::PackedAutomat(AutDesc{2, {}});
    SpanReader rn(none);
    // A successful read does replace the old content, down to no states and another kind.
    EXPECT_TRUE(a->Deserialize(rn));
    EXPECT_EQ(a->GetStateCount(), 0);
    EXPECT_EQ(a->GetKind(), 2);
}

// ---- loose record ----------------------------------------------------------------------------------------

TEST(AutomatLoose, WriteThenReadGivesTheSameAutomaton)
{
    scenekit::LooseFile f;
    AutomatPtr standard(CreateStandardAutomat(15));
    HANDLE out = f.Create();
    ASSERT_TRUE(standard->WriteLoose(out));
    // The written file has to be closed before it is opened for reading.
    f.CloseOut();
    AutomatPtr back(new Automat);
    ASSERT_TRUE(back->ReadLoose(f.Open()));
    EXPECT_EQ(back->GetKind(), 15);
    EXPECT_EQ(Answers(*back), Answers(*standard));

    // The kit's independent layout reads to the same automaton as its packed twin.
    f.Write(kit::LooseAutomat(SampleDesc()));
    AutomatPtr loose(new Automat);
    ASSERT_TRUE(loose->ReadLoose(f.Open()));
    // Reading the loose form and writing the packed one ties both formats to the same description.
    EXPECT_EQ(Packed(*loose), kit::PackedAutomat(SampleDesc()));
    // And the game writes the kit's bytes.
    HANDLE again = f.Create();
    ASSERT_TRUE(loose->WriteLoose(again));
    EXPECT_EQ(f.Bytes(), kit::LooseAutomat(SampleDesc()));
}

TEST(AutomatLoose, DamagedFilesAreRefused)
{
    scenekit::LogCapture log;
    scenekit::LooseFile f;
    AutomatPtr a(CreateStandardAutomat(5));
    const std::vector<std::string> before = Answers(*a);

    // The good files below start with U000; this tag differs in its last character only.
    f.Write(scenekit::ByteBuilder().Tag("U001").U16(0).I32(0).bytes);
    EXPECT_FALSE(a->ReadLoose(f.Open()));
    EXPECT_TRUE(log.Contains("Unknown version of AUT file"));

    const std::vector<uint8_t> good = kit::LooseAutomat(SampleDesc());
    // The cuts begin behind the four-byte tag, so each one gets past the check of the version and
    // fails on the data.
    for (size_t n = 4; n < good.size(); ++n) {
        f.Write(std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(n)));
        EXPECT_FALSE(a->ReadLoose(f.Open())) << n;
    }

    // A step whose next step is itself, one that comes back a step later, and
    // the same chain ending properly.
    for (int variant : {0, 1, 2}) {
        scenekit::ByteBuilder b;
        // Offsets count from the start of the file. Tag 4, kind 2, count 4 and one table entry of
        // 4 bytes put the state at 14; its three values end at 26, and the first step's three at
        // 38.
        b.Tag("U000").U16(0).I32(1).I32(14);     // one state at 14
        b.I32(0).I32(1).I32(26);                 // no default, one transition at 26
        b.I32(3).I32(0).I32(variant ? 38 : 26);  // 26: a step, next at 26 or 38
        b.I32(4).I32(0).I32(variant == 1 ? 26 : 0).I32(9).I32(0); // 38: a step; command 9, target 0
        f.Write(b.bytes);
        // The good variant must not load into a, whose answers are compared with before further
        // down; the refused ones are read into a as well.
        AutomatPtr probe(new Automat);
        ASSERT_EQ(probe->ReadLoose(f.Open()), variant == 2) << variant;
        if (variant == 2)
            EXPECT_EQ(probe->ProcessInput(9, 0)->CountSteps(), 2);
        else
            EXPECT_FALSE(a->ReadLoose(f.Open()));
    }
    // Tables that do not fit in the file.
    f.Write(scenekit::ByteBuilder().Tag("U000").U16(0).I32(0x40000000).I32(0).bytes);
    // 0x40000000 entries of four bytes are 2^32 bytes, which is 0 when kept in 32 bits, so the
    // count must be refused even where such a product would wrap.
    EXPECT_FALSE(a->ReadLoose(f.Open()));
    // Here the table fits, but the state at 14 claims -5 transitions.
    f.Write(scenekit::ByteBuilder().Tag("U000").U16(0).I32(1).I32(14).I32(0).I32(-5).bytes);
    EXPECT_FALSE(a->ReadLoose(f.Open()));
    EXPECT_TRUE(log.Contains("ERROR: Damaged AUT file."));
    EXPECT_EQ(Answers(*a), before);

    // A setup's step wider than a byte is kept as the loose record stores it
    // and narrowed only in the packed record.
    AutDesc wide{0, {AutState{}}};
    wide.states[0]->transitions.push_back(AutTransition{1, 0, {AutStep{0, AutSetup{0, -1, 0x40000000, 6}}}});
    f.Write(kit::LooseAutomat(wide));
    ASSERT_TRUE(a->ReadLoose(f.Open()));
    EXPECT_EQ(a->ProcessInput(1, 0)->setup->step, 0x40000000);
    HANDLE out = f.Create();
    ASSERT_TRUE(a->WriteLoose(out));
    EXPECT_EQ(f.Bytes(), kit::LooseAutomat(wide));
    EXPECT_EQ(Packed(*a), kit::PackedAutomat(wide));
    // An animation it plays steps within its own range.
    Animation animation;
    for (int i = 0; i < 3; ++i)
        animation.AddSprite(new Sprite(100));
    a->ProcessInput(1, 0)->setup->Apply(&animation, 0);
    // The step is limited to 127, the largest signed byte. Cutting 0x40000000 down to its low byte
    // would give 0, and the animation would not move.
    EXPECT_EQ(animation.step, 127);

    // An empty slot (offset 0) and no states at all are good files.
    f.Write(kit::LooseAutomat(AutDesc{9, {std::nullopt, AutState{}}}));
    ASSERT_TRUE(a->ReadLoose(f.Open()));
    // The empty slot keeps its place, so the state behind it stays number 1.
    EXPECT_EQ(a->GetState(0), nullptr);
    EXPECT_NE(a->GetState(1), nullptr);
    f.Write(kit::LooseAutomat(AutDesc{9, {}}));
    ASSERT_TRUE(a->ReadLoose(f.Open()));
    EXPECT_EQ(a->GetStateCount(), 0);
}

} // namespace
