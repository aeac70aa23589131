// UniMoves: the input table, entries standing in for a character's moves
// while they play, and UniMoves made from a character or a .chr file.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "chargfx/character/CharacterGfxServiceSet.h"
#include "scene/CharacterGfxServices.h"
#include "scene/caches/CharGfxTypeCache.h"
#include "tests/chargfx/CharKit.h"
#include "tests/chargfx/character/CharacterKit.h"

using namespace charkit;

namespace {

class UniMoveTest : public CharacterTest {};

// An entry of the action number and direction whose animation has `frames`
// frames of 50 ms.
Ptr<UniMoveEntry> Entry(int32_t action, int32_t direction, int frames = 6)
{
    // The caller must ask for at least one frame, since the duration below is worked out from
    // frames - 1 in an unsigned type.
    Ptr<UniMoveEntry> entry(new UniMoveEntry);
    entry->actionNumber = action;
    entry->direction = direction;
    entry->animation = new Animation;
    for (int i = 0; i < frames; ++i)
        entry->animation->AddSprite(new Sprite(50));
    // The last frame adds no time to a move: six frames of 50 ms give 5 * 50 = 250 ms, and a
    // single frame gives 0.
    entry->moveInfo.duration = uint64_t(frames - 1) * 50;
    return entry;
}

} // namespace

TEST(UniMoveInputTest, InputOfEachActionNumber)
{
    // Indexed by action number. -1 means that the action has no input and cannot be replaced,
    // while 0, the value of action 19, is an input like the others. Action 10 gives 14, which the
    // tests below rely on.
    const int32_t expected[] = {-1, -1, -1, -1, -1, 8, 9, 11, 12, 13, 14, 15, 19, 20, 16, 17, -1, 23, 24, 0};
    for (int a = 0; a < 20; ++a)
        EXPECT_EQ(GetUniMoveInput(a), expected[a]) << a;
    // The numbers just outside the table, 0 to 19, must give -1 too and not read past its ends.
    EXPECT_EQ(GetUniMoveInput(-1), -1);
    EXPECT_EQ(GetUniMoveInput(20), -1);
}

TEST_F(UniMoveTest, PlayingAnEntrySendsTheInputOfItsAction)
{
    std::unique_ptr<CharacterGfx> c(MakeCharacter(MakeType(1)));
    UniMove uni;
    // Slots are chosen by index; the action number in the entry decides the input. Action 10 maps
    // to 14 and action 2 to -1.
    uni.entries[2] = Entry(10, 2);
    uni.entries[3] = Entry(2, 3);
    int actionData = 0;
    c->PlayUniMoveByIndex(&uni, 2, 4, 5, &actionData, nullptr, nullptr);
    EXPECT_EQ(c->lastInput, 14);
    // The entry waits as pending here. It becomes the current one when the character next changes
    // its move.
    EXPECT_EQ(c->uniMoves.pendingEntry.Get(), uni.entries[2].Get());
    EXPECT_EQ(c->pendingActionData, &actionData);
    EXPECT_EQ(c->inputDx, 4);
    c->PlayUniMoveByIndex(&uni, 3, 0, 0, nullptr, nullptr, nullptr); // walks cannot be replaced
    EXPECT_EQ(c->lastInput, -1);
    // A marker value: both calls below must return before they touch lastInput, so 99 has to
    // survive them.
    c->lastInput = 99;
    c->PlayUniMoveByIndex(&uni, 5, 0, 0, nullptr, nullptr, nullptr); // empty slot
    c->PlayUniMoveByIndex(nullptr, 2, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(c->lastInput, 99);
    // An entry belongs to the UniMove that has it in a slot; a null or unrelated UniMove gives
    // false.
    EXPECT_TRUE(uni.entries[2]->BelongsTo(&uni));
    EXPECT_FALSE(uni.entries[2]->BelongsTo(nullptr));
    UniMove other;
    EXPECT_FALSE(uni.entries[2]->BelongsTo(&other));
}

TEST_F(UniMoveTest, TheCurrentEntryStandsInForItsMove)
{
    std::unique_ptr<CharacterGfx> c(MakeCharacter(MakeType(0)));
    Ptr<UniMoveEntry> entry = Entry(10, 3);
    entry->moveInfo.dx = 9;
    c->uniMoves.currentEntry = entry;
    // The move replaced is the first move of the action plus the direction of the entry, here 80 +
    // 3 = 83. Move 80 is the same action in direction 0 and keeps the animation of the type.
    EXPECT_EQ(c->GetMoveAnimation(83), entry->animation); // action 10 of type 0 starts at 80
    EXPECT_EQ(c->GetMoveAnimation(80), c->type->animations.data[80]);
    EXPECT_EQ(c->GetMoveInfo(83).dx, 9);
    EXPECT_EQ(c->GetMoveInfo(80).dx, 0);
    // Type 3 has no action 10: the entry stands in for nothing.
    std::unique_ptr<CharacterGfx> lacking(MakeCharacter(MakeType(3)));
    lacking->uniMoves.currentEntry = entry;
    for (int32_t m = 0; m < 8; ++m)
        EXPECT_EQ(lacking->GetMoveAnimation(m), lacking->type->animations.data[m]) << m;
    // Without a type a character counts as creature type 0.
    CharacterGfx bare;
    // With type 0 assumed, the entry is still found at 80 + 3. Move 80 has no type to take an
    // animation from, so it gives null.
    bare.uniMoves.currentEntry = entry;
    EXPECT_EQ(bare.GetMoveAnimation(83), entry->animation);
    EXPECT_EQ(bare.GetMoveAnimation(80), nullptr);
}

TEST_F(UniMoveTest, AnEntryPlaysInPlaceOfTheMoveForOneTransition)
{
    CharGfxType* type = MakeType(1, 8);
    // This frame must stay silent while the entry plays, which the empty record at frame 2 checks.
    type->AddEventFrame(8, 2); // the type's own event frame of the move
    std::unique_ptr<CharacterGfx> c(MakeCharacter(type));
    Animation* own = type->animations.data[8];
    UniMove uni;
    uni.entries[0] = Entry(10, 0, 6);
    // Frame 3 is also the middle of six frames, so the effect and the middle of the move are
    // reported in the same step below.
    uni.entries[0]->AddEffectFrame(10, 3);
    c->PlayUniMoveByIndex(&uni, 0, 0, 0, nullptr, nullptr, nullptr);
    // Drops what was recorded up to now, so that the next Take shows just the start of the move.
    recorder.Take();
    // The first step makes the transition: the pending entry becomes current and the pending slot
    // is emptied.
    Step(*c, 10);
    ASSERT_EQ(c->currentMove, 8);
    EXPECT_EQ(c->uniMoves.currentEntry.Get(), uni.entries[0].Get());
    EXPECT_EQ(c->uniMoves.pendingEntry.Get(), nullptr);
    EXPECT_EQ(type->animations.data[8], own); // the type has its own back
    EXPECT_EQ(own->state, Animation::STOPPED); // untouched
    EXPECT_EQ(uni.entries[0]->animation->state, Animation::PLAY_ONCE);
    // The time comes from the entry, (6 - 1) * 50 = 250, and not from the eight frames of the
    // type.
    EXPECT_EQ(c->GetMoveDuration(8, true), 250);
    EXPECT_EQ(c->lastInput, -5); // six frames
    EXPECT_EQ(recorder.Take(), "5 7");
    Step(*c, 50); // frame 2
    EXPECT_EQ(recorder.Take(), "");
    Step(*c, 50); // frame 3: the entry's effect frame, and its middle
    EXPECT_EQ(recorder.Take(), "4 6");
    Run(*c, 250);
    // The default transition (back to standing) left the entry behind.
    EXPECT_NE(c->currentMove, 8);
    EXPECT_EQ(c->uniMoves.currentEntry.Get(), nullptr);
    // The remaining reference is the slot of the UniMove, so the character has let go of both its
    // pending and its current one.
    EXPECT_EQ(uni.entries[0]->refCount, 1);
}

TEST_F(UniMoveTest, PendingEntryTimesTheNextAttack)
{
    std::unique_ptr<CharacterGfx> c(MakeCharacter(MakeType(1, 8)));
    UniMove uni;
    uni.entries[0] = Entry(10, 0, 4); // middle frame 2: frame 1 only
    c->PlayUniMoveByIndex(&uni, 0, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(c->GetTimeTillSAttackEffective(1, true, true, nullptr, nullptr), 50);
    // A plain command drops the pending entry, so the second answer is timed by the eight frames
    // of the type's own move.
    c->DoCommand(-1, 0, 0);
    EXPECT_EQ(c->GetTimeTillSAttackEffective(1, true, true, nullptr, nullptr), 300);
}

TEST_F(UniMoveTest, InitFromACharacter)
{
    // Three frames of 40 ms give the 80 ms expected below, (3 - 1) * 40.
    CharGfxType* type = MakeType(0, 3, 40);
    SetMoveFrames(*type, 88 + 5, {70}); // one frame: no time
    type->SetProperty(88 + 2, 77);
    type->eventFrames.Append(EventFrame{88 + 2, 1});
    type->eventFrames.Append(EventFrame{88 + 2, 1}); // listed twice
    type->eventFrames.Append(EventFrame{88 + 2, 2});
    type->eventFrames.Append(EventFrame{80 + 2, 2}); // another action
    std::unique_ptr<CharacterGfx> source(MakeCharacter(type));
    UniMove uni;
    int32_t first = -1;
    // Copies from action 11 into entries that stand in for action 10. The first source move, 88,
    // is handed back through the last argument, which may be null.
    ASSERT_TRUE(uni.Init(source.get(), 11, 10, &first));
    EXPECT_EQ(first, 88);
    for (int d = 0; d < 8; ++d) {
        const UniMoveEntry* e = uni.GetEntry(d);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->actionNumber, 10);
        EXPECT_EQ(e->direction, d);
        // The entry has an animation object of its own, so playing it leaves the state of the
        // source type alone.
        EXPECT_NE(e->animation, type->animations.data[88 + d]);
        EXPECT_EQ(e->moveInfo.duration, d == 5 ? 0u : 80u) << d;
        EXPECT_EQ(e->hasProperty, d == 2);
        EXPECT_EQ(e->refCount, 1);
    }
    EXPECT_EQ(uni.GetEntry(2)->property, 77);
    // The repeated pair is taken once and the pair of move 82 is left out, as it belongs to action
    // 10 of the source. The two that remain are renumbered to the action being replaced.
    ASSERT_EQ(uni.GetEntry(2)->effectFrames.count, 2);
    EXPECT_EQ(uni.GetEntry(2)->effectFrames.data[0].action, 10);
    EXPECT_EQ(uni.GetEntry(2)->effectFrames.data[0].frame, 1);
    EXPECT_EQ(uni.GetEntry(2)->effectFrames.data[1].frame, 2);
    EXPECT_EQ(uni.GetEntry(3)->effectFrames.count, 0);

    // A direction without animation fails; what was filled goes with the UniMove.
    delete type->animations.data[88 + 4];
    // Cleared so that the type does not keep a pointer to the deleted animation.
    type->animations.data[88 + 4] = nullptr;
    UniMove broken;
    EXPECT_FALSE(broken.Init(source.get(), 11, 10, nullptr));
    EXPECT_TRUE(log.Contains("ERROR in UniMove: source move empty."));
    // Directions are filled from 0 upwards, so the failure at 4 leaves 0 to 3 in place.
    EXPECT_NE(broken.GetEntry(3), nullptr);
    EXPECT_EQ(broken.GetEntry(4), nullptr);
    // No source, or a source action the type lacks.
    EXPECT_FALSE(broken.Init(nullptr, 11, 10, nullptr));
    EXPECT_FALSE(broken.Init(source.get(), 14, 10, nullptr));
}

namespace {

class UniMoveFile : public CharTypeTest {
protected:
    void SetUp() override
    {
        CharTypeTest::SetUp();
        RegisterCharacterGfxServices();
    }
    void TearDown() override
    {
        // The cache is shared by the whole process, so it is emptied before the services and the
        // base fixture go, in the reverse order of SetUp.
        CharGfxTypeCache::Cache().ResetForTesting(CharGfxTypeCache::kDefaultBudget);
        SetCharacterGfxServices(nullptr);
        CharTypeTest::TearDown();
    }
    WorkingFolder work;
    scenekit::LogCapture log;
};

} // namespace

TEST_F(UniMoveFile, LoadFromChrUsesTheGraphicsWithTheirTypeOnly)
{
    work.Write("chars\\orc.chr", kit::PackedChr(kit::SyntheticChar(8, "chars\\orc", 3)));
    UniMove uni;
    int32_t first = -1;
    // Creature type 8 has action 11 at move 88, as type 0 does.
    ASSERT_TRUE(uni.LoadFromChr("chars\\orc.chr", 11, 10, &first));
    EXPECT_EQ(first, 88);
    EXPECT_EQ(uni.GetEntry(7)->animation->GetSpriteCount(), 3);
    // The flag is global and would change later loads if it stayed set.
    EXPECT_FALSE(g_CharGfxBareMode);
    EXPECT_FALSE(uni.LoadFromChr("chars\\missing.chr", 11, 10, nullptr));
    EXPECT_FALSE(uni.LoadFromChr(nullptr, 11, 10, nullptr));
}
