// Stepping characters through their automata: event traces of scripted
// inputs, the attack events, control inputs, bounded loops, attached
// animations and the attack timing query.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/chargfx/character/CharacterKit.h"

using namespace charkit;

namespace {

class CharacterStep : public CharacterTest {
protected:
    struct Input {
        int frame;
        int32_t input;
    };

    // Plays the inputs on a 10 ms clock. The frames at which the move or its
    // play state changes or an event other than "new move" comes are written
    // "frame:move[events]".
    std::string Play(CharacterGfx& c, const std::vector<Input>& inputs, int frames)
    {
        recorder.Take();
        std::string trace;
        for (int f = 0; f < frames; ++f) {
            for (const Input& in : inputs)
                if (in.frame == f)
                    c.DoCommand(in.input, 0, 0);
            const int32_t move = c.currentMove, state = c.GetMoveState();
            Step(c, 10);
            const std::string events = recorder.Take();
            if (c.currentMove != move || c.GetMoveState() != state || (!events.empty() && events != "7")) {
                if (!trace.empty())
                    trace += ' ';
                trace += std::to_string(f) + ":" + std::to_string(c.currentMove) + "[" + events + "]";
            }
        }
        return trace;
    }

    // A type whose automaton is built by the test: every state of kind 0.
    CharGfxType* TypeWithAutomat(Automat* automat, int frames, int32_t delay)
    {
        CharGfxType* type = MakeType(0, frames, delay);
        type->automat->Release();
        type->automat = automat;
        return type;
    }
};

float Slower(int32_t, Being*) { return 1.5f; }

} // namespace

TEST_F(CharacterStep, WalkStartStepsAndStopOfAWalk5Type)
{
    std::unique_ptr<CharacterGfx> c(MakeCharacter(MakeType(0)));
    EXPECT_EQ(recorder.Take(), ""); // respawning raises nothing
    EXPECT_EQ(c->GetAutomatState(0), 24);
    EXPECT_EQ(c->GetMoveState(), Animation::HELD_FRAME);
    // Start, first step, second step, then the stop; each move of 4 frames
    // plays 300 ms and ends with a step event.
    EXPECT_EQ(Play(*c, {{0, 0}, {5, 0}, {35, 0}}, 125), "0:0[7] 30:8[1 7] 60:16[1 7] 90:24[1 7] 120:24[1 7]");
    EXPECT_EQ(c->GetMoveState(), Animation::HELD_FRAME);
    // A turn takes effect at once; a standing character restarts its pose
    // every frame.
    EXPECT_EQ(Play(*c, {{0, 3}}, 3), "0:27[7]");
}

TEST_F(CharacterStep, WalkOfAWalk1TypeAndATurn)
{
    std::unique_ptr<CharacterGfx> c(MakeCharacter(MakeType(5)));
    EXPECT_EQ(c->GetAutomatState(0), 0);
    EXPECT_EQ(Play(*c, {{0, 0}, {2, 6}}, 40), "0:0[7] 30:6[1 7]");
}

TEST_F(CharacterStep, StanceAttackHitAndDeath)
{
    std::unique_ptr<CharacterGfx> c(MakeCharacter(MakeType(4, 8)));
    // Stance (action 9 at 40), an attack from it (action 10 at 48: attack at
    // its start, attack effective at its middle frame 4), back to the stance,
    // then out of it, playing the stance backwards to the standing pose.
    EXPECT_EQ(Play(*c, {{0, 13}, {80, 14}, {160, 10}}, 240),
              "0:40[7] 70:40[7] 80:48[5 7] 110:48[4] 150:40[7] 160:40[7] 230:24[7]");
    // Every action of this type goes through the stance: a hit (action 12 at
    // 64), then death (action 13 at 72), which no input leaves.
    EXPECT_EQ(Play(*c, {{0, 19}, {80, 19}, {160, 20}, {240, 0}}, 260),
              "0:40[7] 70:40[7] 80:64[2 7] 150:40[7] 160:72[3 7] 230:72[7]");
    EXPECT_EQ(c->currentMove, 72);
    c->UpdateDrawIndex(nullptr, 0, 0);
    EXPECT_EQ(c->drawIndex, -2);
}

TEST_F(CharacterStep, AttackEffectiveAtTheMiddleFrameOnce)
{
    for (bool throughFour : {false, true}) {
        std::unique_ptr<CharacterGfx> c(MakeCharacter(MakeType(1, 8)));
        c->DoCommand(14, 0, 0); // action 10 at 8, 8 frames: the middle is frame 4
        Step(*c, 10);
        ASSERT_EQ(c->currentMove, 8);
        ASSERT_EQ(c->currentFrame, 1);
        recorder.Take();
        Step(*c, 240);
        ASSERT_EQ(c->currentFrame, 3);
        if (throughFour) {
            Step(*c, 100);
            ASSERT_EQ(c->currentFrame, 4);
            EXPECT_EQ(recorder.Take(), "4");
            Step(*c, 100);
        } else {
            Step(*c, 200);
        }
        EXPECT_EQ(c->currentFrame, 5);
        EXPECT_EQ(recorder.Take(), throughFour ? "" : "4");
    }
}

TEST_F(CharacterStep, CreateObjectAtTheTypesEventFramesAndEachFramePassed)
{
    CharGfxType* type = MakeType(1, 8);
    type->AddEventFrame(8, 2);
    type->AddEventFrame(8, 3);
    std::unique_ptr<CharacterGfx> c(MakeCharacter(type));
    c->DoCommand(14, 0, 0);
    Step(*c, 10);
    recorder.Take();
    Step(*c, 250); // frames 2 and 3 passed in one update
    EXPECT_EQ(recorder.Take(), "6 6");
    Step(*c, 100);
    EXPECT_EQ(recorder.Take(), "4");
}

TEST_F(CharacterStep, LastInputMarksTheFirstHalfOfMovesOfSixFramesOrMore)
{
    for (int frames : {5, 6}) {
        std::unique_ptr<CharacterGfx> c(MakeCharacter(MakeType(5, frames)));
        c->DoCommand(0, 0, 0);
        Step(*c, 10);
        EXPECT_EQ(c->lastInput, frames == 6 ? -5 : -1) << frames;
        Step(*c, 100); // frame 2 of 1..5: not yet half
        EXPECT_EQ(c->lastInput, frames == 6 ? -5 : -1) << frames;
        Step(*c, 100); // frame 3: as close to the last frame as to the first
        Step(*c, 1);
        EXPECT_EQ(c->lastInput, -1) << frames;
    }
}

TEST_F(CharacterStep, PlayBackAndMirroredControlInputs)
{
    for (int32_t input : {-3, -4}) {
        std::unique_ptr<CharacterGfx> c(MakeCharacter(MakeType(5, 6)));
        c->DoCommand(0, 0, 0);
        Step(*c, 10);
        Step(*c, 100); // frame 2 of 1..5
        ASSERT_EQ(c->currentFrame, 2);
        c->DoCommand(input, 0, 0);
        EXPECT_EQ(c->lastInput, -1);
        if (input == -3) { // back to the first frame
            EXPECT_EQ(c->currentFrame, 2);
            EXPECT_EQ(c->frameStep, -1);
            EXPECT_EQ(c->lastFrame, 1);
        } else { // on from the mirrored frame 1 + 5 - 2 to the last
            EXPECT_EQ(c->currentFrame, 4);
            EXPECT_EQ(c->frameStep, 1);
            EXPECT_EQ(c->lastFrame, 5);
        }
        EXPECT_EQ(c->GetMoveState(), Animation::PLAY_ONCE);
        Run(*c, 110);
        EXPECT_EQ(c->currentFrame, input == -3 ? 1 : 5);
        EXPECT_EQ(c->currentMove, 0);
    }
}

TEST_F(CharacterStep, RunToIdle)
{
    std::unique_ptr<CharacterGfx> c(MakeCharacter(MakeType(0)));
    EXPECT_TRUE(c->SetLastInput(-6)); // standing still
    EXPECT_EQ(c->currentMove, 24);

    // Standing in type 8 plays the idle action (18 at 112) on its own.
    std::unique_ptr<CharacterGfx> idler(MakeCharacter(MakeType(8)));
    ASSERT_EQ(idler->currentMove, 112);
    ASSERT_EQ(idler->GetMoveState(), Animation::PLAY_ONCE);
    recorder.Take();
    EXPECT_TRUE(idler->SetLastInput(-6));
    EXPECT_EQ(idler->currentMove, 112);
    EXPECT_EQ(recorder.Take(), "");

    // Walking: re-aligned into the stop, then into the standing pose.
    std::unique_ptr<CharacterGfx> walker(MakeCharacter(MakeType(0)));
    walker->DoCommand(0, 0, 0);
    Step(*walker, 10);
    ASSERT_EQ(walker->currentMove, 0);
    EXPECT_TRUE(walker->SetLastInput(-6));
    EXPECT_EQ(walker->currentMove, 24);
    EXPECT_EQ(walker->GetMoveState(), Animation::HELD_FRAME);

    // A move that always plays again gives up after 51 re-alignments.
    auto* automat = new Automat(0, 112);
    automat->CreateState(0);
    automat->SetDefault(0, 0, new AnimationSetup(0, -1, 1, Animation::PLAY_LOOP));
    std::unique_ptr<CharacterGfx> looper(MakeCharacter(TypeWithAutomat(automat, 4, 100)));
    looper->RespawnCharacter(-1, 0);
    Step(*looper, 10);
    ASSERT_EQ(looper->GetMoveState(), Animation::PLAY_LOOP);
    recorder.Take();
    EXPECT_FALSE(looper->SetLastInput(-6));
    EXPECT_EQ(recorder.Count(kGfxEventNewMove), 51);
}

TEST_F(CharacterStep, LoopsAreBounded)
{
    // Two moves without time that lead into each other: each update starts a
    // bounded number of them and returns.
    auto* automat = new Automat(0, 112);
    automat->CreateState(0);
    automat->CreateState(1);
    automat->SetDefault(0, 1, new AnimationSetup(0, -1, 1, Animation::PLAY_ONCE));
    automat->SetDefault(1, 0, new AnimationSetup(0, -1, 1, Animation::PLAY_ONCE));
    CharGfxType* type = TypeWithAutomat(automat, 3, 0);
    std::unique_ptr<CharacterGfx> c(MakeCharacter(type));
    c->RespawnCharacter(-1, 0);
    recorder.Take();
    Step(*c, 10);
    Step(*c, 10);
    EXPECT_GT(recorder.Count(kGfxEventNewMove), 1);
    EXPECT_LE(recorder.Count(kGfxEventNewMove), 2 * 64);

    // A frame step that never meets the new frame reports only the new one.
    auto* groups = new Automat(0, 112);
    groups->CreateState(0);
    groups->SetDefault(0, 0, new AnimationSetup(0, 3, 2, Animation::PLAY_GROUPS));
    CharGfxType* stepping = TypeWithAutomat(groups, 4, 100);
    stepping->AddEventFrame(0, 1);
    stepping->AddEventFrame(0, 2);
    std::unique_ptr<CharacterGfx> s(MakeCharacter(stepping));
    s->RespawnCharacter(-1, 0);
    Step(*s, 10);
    ASSERT_EQ(s->frameStep, 2);
    Step(*s, 100); // the first group again
    ASSERT_EQ(s->currentFrame, 0);
    recorder.Take();
    Step(*s, 100); // 0 -> 1, which steps of 2 never reach
    EXPECT_EQ(s->currentFrame, 1);
    EXPECT_EQ(recorder.Take(), "6");
    Step(*s, 100); // 1 -> 2
    EXPECT_EQ(s->currentFrame, 2);
    EXPECT_EQ(recorder.Take(), "6");
    Step(*s, 200); // 2 -> 0 over 3
    EXPECT_EQ(s->currentFrame, 0);
    EXPECT_EQ(recorder.Take(), "");
}

TEST_F(CharacterStep, AttachedAnimationEndIsReportedOnce)
{
    std::unique_ptr<CharacterGfx> c(MakeCharacter(MakeType(5)));
    auto makeOnce = [&] {
        auto* a = new Animation;
        a->AddSprite(new Sprite(50));
        a->AddSprite(new Sprite(50));
        a->Play(0, 1, 1, Animation::PLAY_ONCE, clock.Now(), false);
        return std::unique_ptr<Animation>(a);
    };
    std::unique_ptr<Animation> first = makeOnce(), second = makeOnce(), bound = makeOnce();
    c->AttachAnimation(first.get(), 5, -1);
    c->AttachAnimation(bound.get(), 6, 24); // bound to a move: not updated here
    c->AttachAnimation(second.get(), 7, -1);
    // The callback removes the entry that ended and goes on at its index.
    static CharacterGfx* s_character = nullptr;
    s_character = c.get();
    recorder.onLayerEnd = [](AttachedAnimationEndEvent& record) {
        s_character->attached.RemoveAt(record.index);
        record.continueIndex = record.index;
    };
    Run(*c, 200);
    EXPECT_EQ(recorder.Count(kGfxEventLayerAnimationEnd), 2);
    EXPECT_EQ(recorder.endedIndices, (std::vector<int32_t>{0, 1}));
    ASSERT_EQ(c->attached.count, 1);
    EXPECT_EQ(c->attached.data[0].animation, bound.get());
    EXPECT_TRUE(bound->IsRunning());
}

TEST_F(CharacterStep, TemporaryOverlayGoesOnceItHasPlayed)
{
    std::unique_ptr<CharacterGfx> c(MakeCharacter(MakeType(5)));
    auto* flash = new Animation;
    flash->AddSprite(new Sprite(50));
    flash->AddSprite(new Sprite(50));
    flash->Play(0, 1, 1, Animation::PLAY_ONCE, clock.Now(), false);
    c->SetOverlay(flash, true);
    Step(*c, 10);
    EXPECT_EQ(c->overlay, flash);
    Run(*c, 200);
    EXPECT_EQ(c->overlay, nullptr);
}

TEST_F(CharacterStep, SetStartTimeTwiceIsSetStartTimeOnce)
{
    std::unique_ptr<CharacterGfx> c(MakeCharacter(MakeType(0)));
    c->DoCommand(0, 0, 0);
    Step(*c, 10);
    Step(*c, 130);
    c->moveStartTime -= 7000; // a move clock apart from the animation's
    const int64_t gap = c->moveStartTime - c->animationStartTime;
    c->SetStartTime(5000000, true);
    const int64_t move = c->moveStartTime, animation = c->animationStartTime;
    EXPECT_EQ(animation, 5000000);
    EXPECT_EQ(move, 5000000 + gap);
    c->SetStartTime(5000000, true);
    EXPECT_EQ(c->moveStartTime, move);
    EXPECT_EQ(c->animationStartTime, animation);
}

TEST_F(CharacterStep, ResetCurrentAnimationMovesBothClocksTogether)
{
    scenekit::SeededRandom seed(7);
    std::unique_ptr<CharacterGfx> c(MakeCharacter(MakeType(0)));
    c->DoCommand(0, 0, 0);
    Step(*c, 10);
    const int64_t gap = c->moveStartTime - c->animationStartTime;
    const int64_t before = c->animationStartTime;
    c->ResetCurrentAnimation();
    EXPECT_LE(c->animationStartTime, before);
    EXPECT_GE(c->animationStartTime, before - 300000);
    EXPECT_EQ(c->moveStartTime - c->animationStartTime, gap);
}

TEST_F(CharacterStep, TimeTillAttackEffective)
{
    std::unique_ptr<CharacterGfx> c(MakeCharacter(MakeType(1, 8)));
    // Standing: the attack of action 10 takes effect at its middle frame 4,
    // after frames 1 to 3.
    EXPECT_EQ(c->GetTimeTillSAttackEffective(1, true, false, nullptr, nullptr), 300);
    EXPECT_EQ(c->GetTimeTillSAttackEffective(1, true, false, nullptr, &Slower), 450);
    c->SetSpeedRatio(2.0f);
    EXPECT_EQ(c->GetTimeTillSAttackEffective(1, true, false, nullptr, nullptr), 150);
    EXPECT_EQ(c->GetTimeTillSAttackEffective(1, false, false, nullptr, nullptr), 300);
    // Type 1 has no second attack; a third one does not exist.
    EXPECT_EQ(c->GetTimeTillSAttackEffective(2, true, false, nullptr, nullptr), CharacterGfx::kNoTime);
    EXPECT_EQ(c->GetTimeTillSAttackEffective(3, true, false, nullptr, nullptr), 0);
    EXPECT_TRUE(log.Contains("Unknown attack number in CharacterGfx::GetTimeTillSAttackEffective"));

    // Type 0 goes through its stance first: 300 ms of it, then the attack.
    std::unique_ptr<CharacterGfx> full(MakeCharacter(MakeType(0, 4)));
    EXPECT_EQ(full->GetTimeTillSAttackEffective(1, true, false, nullptr, nullptr), 300 + 100);

    // Dead.
    c->DoCommand(20, 0, 0);
    Step(*c, 10);
    ASSERT_TRUE(c->IsMoveOfAction(c->currentMove, kActionDeath));
    EXPECT_EQ(c->GetTimeTillSAttackEffective(1, true, false, nullptr, nullptr), 0xFFFFFFFFLL);
}

TEST_F(CharacterStep, AMissingTransitionIsReportedAndNothingStarts)
{
    auto* automat = new Automat(0, 112);
    automat->CreateState(0);
    automat->SetDefault(0, 0, new AnimationSetup(-1, -1, 1, Animation::HELD_FRAME));
    std::unique_ptr<CharacterGfx> c(MakeCharacter(TypeWithAutomat(automat, 4, 100)));
    c->RespawnCharacter(-1, 0);
    c->automatState = 5; // an empty slot
    EXPECT_TRUE(c->DoCommand(3, 0, 0));
    EXPECT_EQ(c->nextTransition, nullptr);
    EXPECT_TRUE(log.Contains("FATAL ERROR in SetLastInput: ProcessInput returned 0!"));
    Run(*c, 30);
    EXPECT_EQ(c->currentMove, 0);
}
