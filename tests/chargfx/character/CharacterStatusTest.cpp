// The status record: its bytes per group, refused records, a record taken
// from one character restoring another, replaying the frames of a move, and
// respawning.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "chargfx/character/WrapMath.h"
#include "tests/chargfx/character/CharacterKit.h"
#include "tools/kit/chargfx/CharWriter.h"

using namespace charkit;

namespace {

using Record = std::array<uint8_t, kCharacterStatusSize>;

std::string Hex(const Record& r)
{
    std::string text;
    for (uint8_t b : r) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        text += two;
    }
    return text;
}

Record Filled(uint8_t value)
{
    Record r;
    r.fill(value);
    return r;
}

class CharacterStatus : public CharacterTest {
protected:
    // A type whose state 0 plays its four frames once from frame 0 (a
    // range from the last frame played once starts one step later).
    CharGfxType* FromFrameZero(int32_t playState = Animation::PLAY_ONCE)
    {
        auto* automat = new Automat(0, 112);
        automat->CreateState(0);
        automat->SetDefault(0, 0, new AnimationSetup(-1, -1, 1, playState));
        CharGfxType* type = MakeType(0, 4, 400);
        type->automat->Release();
        type->automat = automat;
        return type;
    }

    // One frame of a character's trace: automaton state, move, frame, play
    // state, base position and the events it reported.
    std::string Line(CharacterGfx& c)
    {
        int bx = 0, by = 0;
        c.GetBasePos(&bx, &by);
        std::string events;
        for (size_t i = 0; i < recorder.events.size(); ++i)
            if (recorder.owners[i] == &c)
                events += std::to_string(recorder.events[i]);
        return std::to_string(c.automatState) + "/" + std::to_string(c.currentMove) + "/" +
               std::to_string(c.currentFrame) + "/" + std::to_string(c.GetMoveState()) + "/" + std::to_string(bx) +
               "," + std::to_string(by) + "[" + events + "] ";
    }
};

} // namespace

TEST_F(CharacterStatus, BytesOfEachGroup)
{
    std::unique_ptr<CharacterGfx> c(MakeCharacter(MakeType(0)));
    c->speedRatio = 1.5f;
    c->snapshot = StatusSnapshot{0x1234, -3, 40000, 0xFFFF, 7, -8};
    c->moveStartTime = clock.Now() - 1234567; // 1234 ms
    c->lastInput = -5;
    c->inputDx = 0x1FF; // low byte
    c->inputDy = -4;
    struct Case {
        uint32_t flags;
        const char* bytes;
    } cases[] = {
        {1, "d2040000eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"},
        {3, "d20400000000c03feeeeeeeeeeeeeeeeeeeeeeee"},
        {4, "eeeeeeeeeeeeeeee3412fd409cffff07f8eeeeee"},
        {8, "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeefbfffc"},
        {15, "d20400000000c03f3412fd409cffff07f8fbfffc"},
        {0, "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"},
    };
    for (const Case& k : cases) {
        Record r = Filled(0xEE);
        EXPECT_TRUE(c->GetStatus(k.flags, r.data(), r.size())) << k.flags;
        EXPECT_EQ(Hex(r), k.bytes) << k.flags;
    }
    // The clock's unset distance counts as no time.
    c->moveStartTime = WrapSub64(clock.Now(), kUnsetTime);
    Record r = Filled(0xEE);
    EXPECT_TRUE(c->GetStatus(1, r.data(), r.size()));
    EXPECT_EQ(Hex(r).substr(0, 8), "00000000");
}

TEST_F(CharacterStatus, RefusedFlagSetsAndRecords)
{
    std::unique_ptr<CharacterGfx> c(MakeCharacter(MakeType(0)));
    for (uint32_t flags : {2u, 16u, 2u | 32u, 0x80000001u}) {
        Record r = Filled(0xEE);
        EXPECT_FALSE(c->GetStatus(flags, r.data(), r.size())) << flags;
        EXPECT_EQ(Hex(r), Hex(Filled(0xEE))) << flags;
        EXPECT_FALSE(c->SetStatus(flags, r.data(), r.size())) << flags;
    }
    Record r = Filled(0);
    EXPECT_FALSE(c->GetStatus(15, nullptr, 20));
    EXPECT_FALSE(c->GetStatus(15, r.data(), 19));
    EXPECT_FALSE(c->SetStatus(15, nullptr, 20));
    EXPECT_FALSE(c->SetStatus(15, r.data(), 19));

    // Values the character cannot take leave it as it was.
    const auto before = std::make_tuple(c->automatState, c->currentMove, c->speedRatio, c->x, c->y, c->lastInput);
    Record state = Filled(0);
    state[8] = 0x40; // state 64 (valid) ...
    state[9] = 0x01; // ... 320: beyond the automaton
    EXPECT_FALSE(c->SetStatus(kStatusSnapshot | kStatusTimeInMove, state.data(), state.size()));
    EXPECT_TRUE(log.Contains("ERROR: Impossible automaton state in CharacterGfx::SetStatus."));
    Record ratio = Filled(0);
    for (uint32_t bits : {0x7FC00000u, 0x7F800000u, 0xFF800000u}) { // NaN, +inf, -inf
        for (int i = 0; i < 4; ++i)
            ratio[size_t(4 + i)] = uint8_t(bits >> (8 * i));
        EXPECT_FALSE(c->SetStatus(kStatusSpeedRatio | kStatusTimeInMove, ratio.data(), ratio.size()));
    }
    EXPECT_EQ(before, std::make_tuple(c->automatState, c->currentMove, c->speedRatio, c->x, c->y, c->lastInput));

    CharacterGfx none; // no type: nothing to replay
    EXPECT_FALSE(none.SetStatus(15, r.data(), r.size()));
}

TEST_F(CharacterStatus, ARecordFromOneCharacterRestoresAnother)
{
    CharGfxType* type = MakeType(5);
    type->moveInfos.data[0].dx = 30;
    type->moveInfos.data[0].dy = -12;
    std::unique_ptr<CharacterGfx> a(MakeCharacter(type));
    a->SetSpeedRatio(1.25f);
    a->SetPosition(200, 300);
    a->SendInput(0, 5, 2, nullptr, nullptr, nullptr, nullptr);
    Step(*a, 10);
    Step(*a, 150);
    a->DoCommand(3, 0, 0); // a turn waits for the step's end
    Record r = Filled(0);
    ASSERT_TRUE(a->GetStatus(kStatusAll, r.data(), r.size()));

    std::unique_ptr<CharacterGfx> b(MakeCharacter(Share(type)));
    b->DoCommand(6, 0, 0); // somewhere else entirely
    Step(*b, 0);
    ASSERT_TRUE(b->SetStatus(kStatusAll, r.data(), r.size()));
    EXPECT_EQ(b->speedRatio, 1.25f);
    EXPECT_EQ(b->automatState, a->automatState);
    EXPECT_EQ(b->currentFrame, a->currentFrame);
    EXPECT_EQ(b->nextTransition, a->nextTransition);
    // The copy gives the same record back, its snapshot included.
    Record again = Filled(0xAA);
    ASSERT_TRUE(b->GetStatus(kStatusAll, again.data(), again.size()));
    EXPECT_EQ(Hex(again), Hex(r));
    // The owner places both where the being stands.
    a->SetPosition(500, 500);
    b->SetPosition(500, 500);

    std::string traceA, traceB;
    for (int f = 0; f < 60; ++f) {
        clock.Advance(10000);
        recorder.Take();
        a->Update();
        b->Update();
        traceA += Line(*a);
        traceB += Line(*b);
    }
    EXPECT_EQ(traceA, traceB);
    EXPECT_NE(traceA.find("3/3/"), std::string::npos) << traceA; // the turn came
}

TEST_F(CharacterStatus, ReplaysTheFramesOfAMovePlayedOnce)
{
    std::unique_ptr<CharacterGfx> c(MakeCharacter(FromFrameZero()));
    c->RespawnCharacter(-1, 0);
    c->DoCommand(-2, 0, 0);
    ASSERT_EQ(c->GetMoveState(), Animation::PLAY_ONCE);
    ASSERT_EQ(c->firstFrame, 0);
    Record r = Filled(0);
    r[0] = 0xDC; // 1500 ms
    r[1] = 0x05;
    ASSERT_TRUE(c->SetStatus(kStatusTimeInMove, r.data(), r.size()));
    EXPECT_EQ(c->currentFrame, 3);
    EXPECT_EQ(c->animationStartTime, clock.Now() - 300000);
    EXPECT_EQ(c->moveStartTime, clock.Now() - 1500000);

    // A stopped move only takes the time.
    std::unique_ptr<CharacterGfx> held(MakeCharacter(MakeType(0)));
    clock.Advance(5000);
    Record zero = Filled(0);
    ASSERT_TRUE(held->SetStatus(kStatusTimeInMove, zero.data(), zero.size()));
    EXPECT_EQ(held->animationStartTime, clock.Now());

    // A looping move cannot be replayed.
    std::unique_ptr<CharacterGfx> looping(MakeCharacter(FromFrameZero(Animation::PLAY_LOOP)));
    looping->RespawnCharacter(-1, 0);
    EXPECT_FALSE(looping->SetStatus(kStatusTimeInMove, r.data(), r.size()));
    EXPECT_TRUE(log.Contains("Unexpected state of move in SetStatus"));
}

TEST_F(CharacterStatus, TargetsBeyond32767SurviveTheRecord)
{
    std::unique_ptr<CharacterGfx> c(MakeCharacter(MakeType(0)));
    kit::CharStatusDesc standing;
    standing.state = 24; // facing direction 0
    standing.targetX = 40000;
    standing.targetY = 65535;
    const std::vector<uint8_t> r = kit::CharStatus(standing);
    ASSERT_TRUE(c->SetStatus(kStatusSnapshot, r.data(), r.size()));
    int bx = 0, by = 0;
    c->GetBasePos(&bx, &by);
    EXPECT_EQ(bx, 40000);
    EXPECT_EQ(by, 65535);
}

TEST_F(CharacterStatus, Respawn)
{
    std::unique_ptr<CharacterGfx> c(MakeCharacter(MakeType(0)));
    c->DoCommand(0, 0, 0);
    Step(*c, 10);
    UniMoveEntry* entry = new UniMoveEntry;
    Ptr<UniMoveEntry> hold(entry);
    c->uniMoves.currentEntry = entry;
    c->uniMoves.pendingEntry = entry;
    recorder.Take();

    c->RespawnCharacter(9, -1);
    EXPECT_TRUE(log.Contains("Calling RespawnCharacter with invalid direction!"));
    EXPECT_EQ(c->currentMove, 25); // standing facing direction 1
    EXPECT_EQ(c->uniMoves.currentEntry.Get(), nullptr);
    EXPECT_EQ(c->uniMoves.pendingEntry.Get(), nullptr);
    EXPECT_EQ(entry->refCount, 1);

    c->DoCommand(20, 0, 0);
    Step(*c, 10);
    c->RespawnCharacter(-1, -1);
    EXPECT_EQ(c->automatState, 24);
    EXPECT_EQ(c->GetMoveState(), Animation::HELD_FRAME);
    EXPECT_EQ(c->moveStartTime, clock.Now());
    EXPECT_EQ(c->animationStartTime, clock.Now());
    EXPECT_EQ(c->snapshot.state, 24);
    EXPECT_EQ(recorder.Take(), "7"); // the stance started in between; the respawns raise none

    // A state without a start transition leaves the character as it is.
    c->RespawnCharacter(3, 500);
    EXPECT_EQ(c->automatState, 24);
}
