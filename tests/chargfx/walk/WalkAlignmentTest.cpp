// Walk alignment: re-spreading the walk animations of a direction and the
// step vectors read off them.
#include <gtest/gtest.h>

#include <vector>

#include "tests/chargfx/character/CharacterKit.h"
#include "tests/chargfx/walk/WalkKit.h"

using walkkit::AlongX;
using walkkit::SetMove;
using walkkit::TravelX;

namespace {

// A character holding a private type of the creature type whose walk
// animations of the direction travel the given distances along x.
class WalkCharacter {
public:
    WalkCharacter(uint16_t creatureType, int direction, const std::vector<std::vector<int32_t>>& walk)
    {
        character.type = charkit::MakeType(creatureType, 2, 100);
        for (size_t a = 0; a < walk.size(); ++a)
            SetMove(type(), walkkit::Move(type(), int(a), direction), AlongX(walk[a]));
    }
    CharGfxType& type() { return *character.type; }
    int32_t Move(int action, int direction) { return walkkit::Move(type(), action, direction); }
    int32_t Travel(int action, int direction) { return TravelX(type(), Move(action, direction)); }
    int32_t First(int action, int direction) { return type().GetMoveAnimation(Move(action, direction))->sprites.front()->x1; }
    int32_t Last(int action, int direction) { return type().GetMoveAnimation(Move(action, direction))->sprites.back()->x1; }

    CharacterGfx character; // deletes its type
};

const std::vector<std::vector<int32_t>> kUnevenWalk = {{0, 3, 5}, {0, 4, 9}, {0, 5, 12}, {0, 2, 4}, {0, 1}};

} // namespace

TEST(WalkAlignment, JoinsStayWhereTheyWereAndTheWalkCoversWholeSteps)
{
    WalkCharacter w(3, 4, kUnevenWalk);
    const int32_t joint12 = w.First(2, 4) - w.Last(1, 4), joint03 = w.First(3, 4) - w.Last(0, 4);
    ASSERT_TRUE(w.character.SetWalkOffsets(0, 0, 4));
    EXPECT_EQ(w.First(2, 4) - w.Last(1, 4), joint12);
    EXPECT_EQ(w.First(3, 4) - w.Last(0, 4), joint03);
    EXPECT_EQ(w.Travel(1, 4) + w.Travel(2, 4), 0);
    EXPECT_EQ(w.Travel(0, 4) + w.Travel(3, 4), 0);
    EXPECT_EQ(w.Travel(0, 4) + w.Travel(1, 4) + w.Travel(4, 4), 0);

    WalkCharacter s(3, 4, kUnevenWalk);
    ASSERT_TRUE(s.character.SetWalkOffsets(10, 0, 4));
    EXPECT_EQ(s.First(2, 4) - s.Last(1, 4), joint12);
    EXPECT_EQ(s.Travel(1, 4) + s.Travel(2, 4), 20);
    EXPECT_EQ(s.Travel(0, 4) + s.Travel(3, 4), 10);
    EXPECT_EQ(s.Travel(0, 4) + s.Travel(1, 4) + s.Travel(4, 4), 20);
    // The aligned walk is accepted: its step is the offset given.
    EXPECT_EQ(s.type().stepX[4], 10);
    EXPECT_EQ(s.type().stepY[4], 0);
    EXPECT_EQ(s.type().stepX[3], 0) << "other directions untouched";
}

TEST(WalkAlignment, Walk1StepIsSpreadOverItsOneAnimation)
{
    WalkCharacter w(5, 2, {{0, 7, 9, 30}});
    ASSERT_TRUE(w.character.SetWalkOffsets(12, 0, 2));
    EXPECT_EQ(w.Travel(0, 2), 12);
    EXPECT_EQ(w.type().stepX[2], 12);
}

TEST(WalkAlignment, MissingWalkAnimationsChangeNothing)
{
    WalkCharacter w(3, 1, kUnevenWalk);
    delete w.type().animations.data[w.Move(4, 1)];
    w.type().animations.data[w.Move(4, 1)] = nullptr;
    const std::vector<int32_t> before = walkkit::XsOf(w.type(), w.Move(1, 1));
    EXPECT_FALSE(w.character.SetWalkOffsets(10, 0, 1));
    EXPECT_EQ(walkkit::XsOf(w.type(), w.Move(1, 1)), before);
    EXPECT_FALSE(w.character.ComputeStepOffsets(1));
    EXPECT_FALSE(w.character.SetWalkOffsets(10, 0, 8)) << "no such direction";

    CharacterGfx bare;
    EXPECT_FALSE(bare.SetWalkOffsets(0, 0, 0));
    EXPECT_FALSE(bare.ComputeStepOffsets(0));
}

TEST(WalkAlignment, StepIsTakenOnlyFromAWalkThatJoinsIntoWholeSteps)
{
    struct Case {
        int32_t t0, t1, t2, t3, t4;
        bool accepted;
        int32_t step;
    };
    const Case cases[] = {
        {16, 32, 32, 16, 16, true, 32},
        {16, 32, 33, 16, 16, false, 0},     // the walking steps make an odd sum
        {16, 32, 32, 17, 16, false, 0},     // start and stop make more than a step
        {16, 32, 32, 16, 17, false, 0},     // start, first step and its stop: odd
        {-16, -32, -32, -16, -16, true, -32},
        {-16, -32, -33, -16, -15, false, 0}, // floor halving: -65 halves to -33
    };
    for (const Case& c : cases) {
        WalkCharacter w(3, 6, {{0, c.t0}, {0, c.t1}, {0, c.t2}, {0, c.t3}, {0, c.t4}});
        w.type().stepX[6] = 0;
        EXPECT_EQ(w.character.ComputeStepOffsets(6), c.accepted) << c.t2;
        EXPECT_EQ(w.type().stepX[6], c.step) << c.t2;
    }
}

TEST(WalkAlignment, ShortAndFightStepsOnlyForTypesThatHaveThem)
{
    // Type 3 lacks actions 5 to 8: their vectors stay as they are.
    WalkCharacter walker(3, 0, {{0, 1}, {0, 1}, {0, 2}, {0, 1}, {0, 1}});
    walker.type().shortStepX[0] = 99;
    walker.type().fightStepX[0] = 98;
    walker.character.ComputeStepOffsets(0);
    EXPECT_EQ(walker.type().shortStepX[0], 99);
    EXPECT_EQ(walker.type().fightStepX[0], 98);

    // Type 0 takes them from its short and fight steps, even with a walk that
    // is not accepted.
    WalkCharacter knight(0, 5, {{0, 16}, {0, 32}, {0, 33}, {0, 16}, {0, 16}, {0, 6}, {0, 1}, {0, -9}});
    knight.type().stepX[5] = 4;
    EXPECT_FALSE(knight.character.ComputeStepOffsets(5));
    EXPECT_EQ(knight.type().stepX[5], 4);
    EXPECT_EQ(knight.type().shortStepX[5], 6);
    EXPECT_EQ(knight.type().fightStepX[5], -9);
}
