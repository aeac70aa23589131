// The character graphics type: memory size, the per-move lists, copies,
// merging animations of another type, and the death graphic.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "chargfx/automaton/Automat.h"
#include "chargfx/automaton/StandardAutomata.h"
#include "chargfx/types/AnimationTypes.h"
#include "foundation/Archive/LHFS.h"
#include "render/device/D3DParams.h"
#include "scene/Interactive.h"
#include "scene/sprites/VertexColors.h"
#include "tests/chargfx/CharKit.h"
#include "tests/common/TempFolder.h"

using charkit::ReadPackedType;
using charkit::SmallChar;

namespace {

class CharGfxTypeTest : public charkit::CharTypeTest {};

// A one-frame animation at (x, y).
Animation* OneFrame(int x, int y, int delay = 100)
{
    auto* a = new Animation;
    auto* s = new Sprite(delay);
    s->SetPos(x, y);
    a->AddSprite(s);
    return a;
}

} // namespace

TEST_F(CharGfxTypeTest, BareTypeHasTheStandardAutomatonAndNoAnimations)
{
    CharGfxType type(uint16_t(5));
    EXPECT_STREQ(type.GetName(), "<nameless>");
    // The size covers no animation yet, and the automaton does not enter into it either: creature
    // type 20 below gets no automaton and still reports 352.
    EXPECT_EQ(type.memorySize, 352u);
    ASSERT_NE(type.automat, nullptr);
    EXPECT_EQ(type.GetCreatureType(), 5);
    EXPECT_EQ(type.automat->GetStateCount(), 24);
    EXPECT_EQ(type.animations.data, nullptr);
    EXPECT_EQ(type.GetMoveCount(), 0);
    EXPECT_FALSE(type.IsUsable());
    // Asking for a move is allowed before there is an animation table: the lookup answers null
    // instead of reading through the null data pointer.
    EXPECT_EQ(type.GetMoveAnimation(0), nullptr);
    EXPECT_EQ(type.pendingRead, -1);
    EXPECT_EQ(type.GetLoadState(), 0);
    EXPECT_EQ(type.eventCallback, &DefaultGfxEventCallback);
    // Construction succeeds for a creature type without a standard automaton and leaves the
    // pointer null, so code that uses `automat` has to check it first.
    CharGfxType none(uint16_t(20));
    EXPECT_EQ(none.automat, nullptr);
    EXPECT_EQ(none.memorySize, 352u);
}

TEST_F(CharGfxTypeTest, EventFramesAndProperties)
{
    CharGfxType a(uint16_t(0)), b(uint16_t(0));
    // The event frames behave as a set of (move, frame) pairs. The return value tells whether the
    // pair was new, so (3, 5) is refused the second time while (3, 6) counts as another pair.
    EXPECT_TRUE(a.AddEventFrame(3, 5));
    EXPECT_FALSE(a.AddEventFrame(3, 5));
    EXPECT_TRUE(a.AddEventFrame(3, 6));
    EXPECT_EQ(a.eventFrames.count, 2);
    a.RemoveEventFrame(3, 5);
    EXPECT_EQ(a.eventFrames.count, 1);
    EXPECT_FALSE(a.HasEventFrame(3, 5));

    EXPECT_EQ(b.FindProperty(1), nullptr);
    b.SetProperty(1, 10);
    b.SetProperty(2, 20);
    b.SetProperty(1, 11); // overwrites the first pair
    EXPECT_EQ(b.properties.count, 2);
    b.AddEventFrame(3, 6);
    b.AddEventFrame(4, 0);
    // Bit 1 selects the event frames and bit 2 the properties. Event frames are merged without
    // duplicates, properties are appended unchecked: this call and the next each add b's two
    // pairs, which makes 4.
    a.CopyListsFrom(b, 1 | 2);
    a.CopyListsFrom(b, 2);
    EXPECT_EQ(a.eventFrames.count, 2); // (3, 6) once, (4, 0)
    EXPECT_EQ(a.properties.count, 4);  // every pair twice
    ASSERT_NE(a.FindProperty(1), nullptr);
    EXPECT_EQ(*a.FindProperty(1), 11);
    // Source and target are the same list here. The four pairs must become eight, so the source
    // count has to be fixed before the list grows; a loop that read the growing count again would
    // not end.
    a.CopyListsFrom(a, 2); // from itself
    EXPECT_EQ(a.properties.count, 8);

    // Null puts the default callback back, so the pointer stays callable without a check.
    a.SetEventCallback(nullptr);
    EXPECT_EQ(a.eventCallback, &DefaultGfxEventCallback);
}

TEST_F(CharGfxTypeTest, MemorySizeCountsTheAnimations)
{
    auto type = ReadPackedType(kit::PackedChr(SmallChar(), 1));
    // The sum starts from the fixed part of a type that was read and adds the size of each move
    // present. SmallChar fills the moves divisible by 3, so 8 of the 24 moves contribute and the
    // empty ones add nothing.
    uint32_t expected = 2400;
    for (int32_t m = 0; m < type->GetMoveCount(); ++m)
        if (type->GetMoveAnimation(m))
            expected += uint32_t(type->GetMoveAnimation(m)->GetMemorySize());
    EXPECT_EQ(type->memorySize, expected);
}

TEST_F(CharGfxTypeTest, CopyGetsAFreshStandardAutomatonAndDeepLists)
{
    auto source = ReadPackedType(kit::PackedChr(SmallChar(), 1));
    // An automaton of its own (as a loose file could give) is not copied.
    source->automat->Release();
    // No states are put into this automaton, so the GetState(0) check on the copy can tell it from
    // the standard one. The old one is released first because the assignment drops the type's
    // pointer to it.
    source->automat = new Automat(5, 24);
    ResizeSimpleArray(source->frameOffsets, 24);
    // The offsets are an array of arrays, one list per move. Copying the outer array alone would
    // leave both types with the same inner list, which the change to x further down would reveal.
    ResizeSimpleArray(source->frameOffsets[3], 1);
    source->frameOffsets[3][0] = FrameOffset{4, 5};
    ResizeSimpleArray(source->moveInfos, 24);
    source->moveInfos[3].duration = 77;
    source->loaded = 1;

    // The flags choose the sprites, the event frames and the properties, in that order. This copy
    // takes sprites and properties; the second one below reverses all three flags and gets just
    // the event frames.
    CharGfxType copy(*source, true, false, true);
    ASSERT_NE(copy.automat, nullptr);
    EXPECT_NE(copy.automat, source->automat);
    EXPECT_NE(copy.automat->GetState(0), nullptr); // the standard one, every state filled
    EXPECT_EQ(copy.GetMoveCount(), 24);
    ASSERT_NE(copy.GetMoveAnimation(3), nullptr);
    EXPECT_NE(copy.GetMoveAnimation(3), source->GetMoveAnimation(3));
    EXPECT_EQ(copy.GetMoveAnimation(3)->GetSpriteCount(), 1);
    EXPECT_EQ(copy.GetMoveAnimation(4), nullptr);
    EXPECT_EQ(copy.eventFrames.count, 0);
    EXPECT_EQ(copy.properties.count, 2);
    EXPECT_EQ(copy.extraRecords[2][1].values[0], 9);
    source->frameOffsets[3][0].x = 40;
    EXPECT_EQ(copy.frameOffsets[3][0].x, 4);
    EXPECT_EQ(copy.moveInfos[3].duration, 77u);
    EXPECT_EQ(copy.layerZ[2], 3);
    EXPECT_EQ(copy.memorySize, source->memorySize);
    EXPECT_EQ(copy.loaded, 0);
    EXPECT_EQ(copy.GetName(), std::string("<nameless>"));
    // This compares the two pointers, not the text: the copy must not refer to the name storage of
    // its source.
    EXPECT_NE(copy.GetName(), source->GetName());

    CharGfxType withoutSprites(*source, false, true, false);
    // Leaving the sprites out empties the animation but does not remove it, so the move still
    // counts as present.
    EXPECT_EQ(withoutSprites.GetMoveAnimation(3)->GetSpriteCount(), 0);
    EXPECT_EQ(withoutSprites.eventFrames.count, 2);
    EXPECT_EQ(withoutSprites.properties.count, 0);
}

TEST_F(CharGfxTypeTest, AddAnimationsFromTakesMovesWithTheirLists)
{
    auto mine = ReadPackedType(kit::PackedChr(SmallChar(), 1));
    CharGfxType other(uint16_t(5));
    // A bare type has no animation table, so it must be sized to the 24 moves of type 5 before a
    // slot is assigned.
    ResizeSimpleArray(other.animations, 24);
    other.animations[3] = OneFrame(1, 1);
    other.animations[4] = OneFrame(2, 2);
    other.SetProperty(4, 44);
    other.AddEventFrame(4, 1);
    other.AddEventFrame(5, 1);

    // Only missing: move 4 is taken (moved by 10, 20), move 3 stays.
    Animation* kept = mine->GetMoveAnimation(3);
    EXPECT_TRUE(mine->AddAnimationsFrom(other, 10, 20, true));
    EXPECT_EQ(mine->GetMoveAnimation(3), kept);
    ASSERT_NE(mine->GetMoveAnimation(4), nullptr);
    // The offset goes to the position of the animation itself. Its sprites keep their own
    // coordinates, hence x1 is still 2 and not 12.
    EXPECT_EQ(mine->GetMoveAnimation(4)->x, 10);
    EXPECT_EQ(mine->GetMoveAnimation(4)->GetSprite(0)->x1, 2);
    EXPECT_EQ(*mine->FindProperty(4), 44);
    EXPECT_TRUE(mine->HasEventFrame(4, 1));
    EXPECT_FALSE(mine->HasEventFrame(5, 1)); // move 5 was not taken

    // Another creature type: refused before anything changes ...
    Animation* six = mine->GetMoveAnimation(6);
    CharGfxType stranger(uint16_t(1));
    ResizeSimpleArray(stranger.animations, 32);
    stranger.animations[6] = OneFrame(0, 0);
    // With the last argument false, move 6 would replace the one already here, so there is
    // something to take and the differing creature type makes the call fail.
    EXPECT_FALSE(mine->AddAnimationsFrom(stranger, 0, 0, false));
    EXPECT_EQ(mine->GetMoveAnimation(6), six);
    EXPECT_EQ(mine->GetMoveAnimation(3), kept);
    // ... unless it has nothing this type would take.
    EXPECT_TRUE(mine->AddAnimationsFrom(stranger, 0, 0, true)); // move 6 is here already
    // The slot is set to null right after the delete, since the merge that follows looks at it
    // again. With no animation left to take, the call reports success although nothing was
    // transferred.
    delete stranger.animations[6];
    stranger.animations[6] = nullptr;
    EXPECT_TRUE(mine->AddAnimationsFrom(stranger, 0, 0, false));
    EXPECT_EQ(mine->GetMoveAnimation(6), six);
}

TEST_F(CharGfxTypeTest, ShareActionAnimationsAcrossCreatureTypes)
{
    // Type 5 and type 1 share actions 0, 12 and 13 at different moves.
    CharGfxType mine(uint16_t(5)), other(uint16_t(1));
    ResizeSimpleArray(mine.animations, 24);
    ResizeSimpleArray(other.animations, 32);
    // The moves of an action follow one another from its first move, so adding 2 names the same
    // place within action 12 in both types, even where the move numbers differ.
    other.animations[GetFirstMove(1, 12) + 2] = OneFrame(7, 7);
    other.animations[GetFirstMove(1, 10)] = OneFrame(1, 1); // type 5 lacks action 10
    mine.animations[GetFirstMove(5, 12) + 2] = OneFrame(0, 0);
    Animation* existing = mine.animations[GetFirstMove(5, 12) + 2];
    // True fills only empty moves, so the existing animation stays. The second call passes false
    // and replaces it, seen by the sprite going from x 0 to x 7.
    EXPECT_TRUE(mine.ShareActionAnimations(other, true));
    EXPECT_EQ(mine.animations[GetFirstMove(5, 12) + 2], existing);
    EXPECT_TRUE(mine.ShareActionAnimations(other, false));
    ASSERT_NE(mine.animations[GetFirstMove(5, 12) + 2], nullptr);
    EXPECT_EQ(mine.animations[GetFirstMove(5, 12) + 2]->GetSprite(0)->x1, 7);
    // No other move may be filled: the animation of action 10 has no counterpart in type 5 and is
    // passed over without making the call fail.
    for (int32_t m = 0; m < 24; ++m) {
        if (m != GetFirstMove(5, 12) + 2) {
            EXPECT_EQ(mine.animations[m], nullptr) << m;
        }
    }
}

TEST_F(CharGfxTypeTest, DeathGraphicOfTheCharacterFolder)
{
    testkit::TempFolder dir("tm_death_");
    const std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    std::filesystem::create_directories("a/b/death");
    ASSERT_TRUE(testkit::WriteFileBytes("a/b/death/death.ani", kit::PackedAni(kit::LoopAni({"x.tga"}, 250))));

    CharGfxType type(uint16_t(5));
    // These names have the wrong extension, no extension, no name before it, or no death file at
    // the place they lead to. Each leaves the graphic null.
    for (const char* ignored : {"a\\b.ani", "a\\b", ".chr", "a\\c.chr", "..\\a\\b.chr"}) {
        type.LoadDeathGraphic(ignored);
        EXPECT_EQ(type.deathGraphic, nullptr) << ignored;
    }
    // The extension is matched without regard to case and then dropped: "a\b" is the folder in
    // which "death/death.ani" is looked up.
    type.LoadDeathGraphic("a\\b.CHR");
    ASSERT_NE(type.deathGraphic, nullptr);
    MovableGfx* graphic = type.deathGraphic;
    EXPECT_EQ(graphic->GetAnimationCount(), 2);
    EXPECT_EQ(graphic->backCount, 1);
    EXPECT_EQ(graphic->endMode, MovableGfx::kEndWhenFinished);
    EXPECT_EQ(graphic->endAction, MovableGfx::kEndActionDelete);
    // The light: keys of 500 ms, the death's play time + 800 ms and 1 ms, played once.
    Animation* light = graphic->GetAnimation(1);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->write, 7);
    ASSERT_EQ(light->GetColorKeyCount(), 3);
    // The top byte is alpha. The light normally starts as white at 0xAA, 170 of 255, and goes to
    // alpha 0 in the second key; with the workaround it starts at 0 as well.
    const uint32_t base = nvidiaWorkaround ? 0xFFFFFFu : 0xAAFFFFFFu;
    EXPECT_EQ(light->GetColorKey(0)->colors[0], base);
    EXPECT_EQ(light->GetColorKey(0)->durationMs, 500);
    EXPECT_EQ(light->GetColorKey(1)->colors[3], 0xFFFFFFu);
    // The length is derived from animation 0, so a longer death gets a longer light. The three
    // keys add up to the play time plus 500 + 800 + 1 = 1301 ms.
    EXPECT_EQ(light->GetColorKey(1)->durationMs,
              int32_t(graphic->GetAnimation(0)->GetPlayDuration()) + 800);
    EXPECT_EQ(light->GetColorKey(2)->durationMs, 1);
    EXPECT_EQ(light->GetVertexColors()->GetColorAnim()->playMode, 1);

    // The clone has its own animations and belongs to the caller, who deletes it; the type keeps
    // its graphic for further clones.
    MovableGfx* copy = type.CloneDeathGraphic();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetAnimationCount(), 2);
    EXPECT_NE(copy->GetAnimation(0), graphic->GetAnimation(0));
    EXPECT_EQ(copy->endMode, graphic->endMode);
    delete copy;
    EXPECT_EQ(CharGfxType(uint16_t(5)).CloneDeathGraphic(), nullptr);
    EXPECT_EQ(type.CreateDeathGraphic(nullptr), nullptr);
    // The current folder belongs to the whole process, so it is put back for tests that open files
    // by relative names.
    std::filesystem::current_path(previous);
}
