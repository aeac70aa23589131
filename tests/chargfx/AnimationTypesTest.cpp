// The animation-type table: the layout invariants every user relies on,
// checked for every creature type, and the lookups around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "chargfx/types/AnimationTypes.h"

namespace {

// Goes through the animation-type table for every creature type and checks that the actions'
// blocks of eight moves cover the type's moves without gap or overlap. A move is the first move of
// its action's block plus a direction from 0 to 7, and the lookups are tried both from action to
// move and back. Types, actions and moves outside the table must get -1, 0 or WalkType::None.
TEST(AnimationTypes, BlocksOfEveryTypeTileItsMoves)
{
    for (int t = 0; t < kCreatureTypeCount; ++t) {
        const int count = GetMoveCount(t);
        ASSERT_GT(count, 0);
        ASSERT_EQ(count % 8, 0) << "type " << t;
        // One entry per block of eight, -1 until an action claims it. Type 5 has 24 moves and so
        // three entries; its death block starts at move 16 and claims entry 2.
        std::vector<int> owner(size_t(count / 8), -1);
        for (int a = 0; a < kCreatureActionCount; ++a) {
            const int first = GetFirstMove(t, a);
            if (first < 0)
                continue;
            ASSERT_EQ(first % 8, 0) << "type " << t << " action " << a;
            // This has to stop the test, since first / 8 is used as an index into owner right
            // below.
            ASSERT_LT(first, count) << "type " << t << " action " << a;
            EXPECT_EQ(owner[size_t(first / 8)], -1) << "type " << t << " block " << first << " used twice";
            owner[size_t(first / 8)] = a;
        }
        for (size_t b = 0; b < owner.size(); ++b)
            EXPECT_NE(owner[b], -1) << "type " << t << " block " << b * 8 << " belongs to no action";
        EXPECT_EQ(GetFirstMove(t, kActionWalkStart), 0);
        EXPECT_GE(GetFirstMove(t, 12), 0);
        EXPECT_GE(GetFirstMove(t, kActionDeath), 0);
    }
}

TEST(AnimationTypes, WalkTypesAndIdleActions)
{
    // The types with the longer walk; these and no others have blocks for actions 1 to 4.
    const std::vector<int> walk5 = {0, 2, 3, 4, 8, 9, 10, 11, 14, 15, 16, 19};
    for (int t = 0; t < kCreatureTypeCount; ++t) {
        const bool five = std::find(walk5.begin(), walk5.end(), t) != walk5.end();
        EXPECT_EQ(GetWalkType(t), five ? WalkType::Walk5 : WalkType::Walk1) << t;
        for (int a = 1; a <= 4; ++a)
            EXPECT_EQ(GetFirstMove(t, a) >= 0, five) << "type " << t << " action " << a;
        EXPECT_EQ(HasIdleAction(t), (t >= 7 && t <= 16) || t == 18 || t == 19) << t;
    }
    EXPECT_EQ(GetWalkType(20), WalkType::None);
    EXPECT_EQ(GetWalkType(-1), WalkType::None);
    EXPECT_EQ(GetMoveCount(20), 0);
    EXPECT_EQ(GetFirstMove(20, 0), -1);
    EXPECT_EQ(GetFirstMove(0, 20), -1);
}

TEST(AnimationTypes, TypesSevenToThirteenAppendTheIdleBlock)
{
    // The type that type 7 + i extends. The first two are crossed: 7 builds on 1 and 8 on 0. Type
    // 0 has 112 moves, so the idle block of type 8 starts at 112 and its count is 120.
    const int base[] = {1, 0, 2, 3, 4, 5, 6};
    for (int i = 0; i < 7; ++i) {
        const int t = 7 + i, b = base[i];
        EXPECT_EQ(GetMoveCount(t), GetMoveCount(b) + 8) << t;
        EXPECT_EQ(GetFirstMove(t, kActionIdle), GetMoveCount(b)) << t;
        for (int a = 0; a < kCreatureActionCount; ++a) {
            if (a != kActionIdle) {
                EXPECT_EQ(GetFirstMove(t, a), GetFirstMove(b, a)) << "type " << t << " action " << a;
            }
        }
    }
}

TEST(AnimationTypes, MovesBlocksAndDirections)
{
    EXPECT_EQ(GetMoveCount(5), 24);
    EXPECT_TRUE(IsMoveOfAction(5, 23, kActionDeath));
    EXPECT_EQ(GetMoveDirection(23), 7);
    EXPECT_EQ(GetMove(5, 12, 3), 11);
    EXPECT_EQ(GetMove(5, kActionWalkStep1, 3), -1);
    EXPECT_EQ(GetMoveCount(8), 120);
    EXPECT_EQ(GetMove(8, kActionIdle, 7), 119);
    EXPECT_EQ(GetFirstMove(0, kActionDeath) + 8, GetMoveCount(0));
    EXPECT_EQ(GetFirstMove(19, kActionIdle), 80);
    EXPECT_EQ(GetFirstMove(19, kActionSecondStance), 64);
    EXPECT_EQ(GetFirstMove(19, 17), 72);
    EXPECT_EQ(GetMoveBlock(-1), -1);
    // 45 lies in the block 40 to 47. A negative move stays -1 and is not rounded to block 0.
    EXPECT_EQ(GetMoveBlock(45), 40);
    // The first move of an action a type lacks is -1, and so is the block of move -1; comparing
    // just these two would wrongly give a match.
    for (int a = 0; a < kCreatureActionCount; ++a)
        EXPECT_FALSE(IsMoveOfAction(0, -1, a));
}

} // namespace
