/*
 * Answers which moves a creature type has and where the eight directions of each action begin,
 * from one constant table stored row after row. GetFirstMove alone turns an action into a table
 * row; the move, block, walk and idle queries all go through it and so share its answer of -1 for
 * an unknown type, an unknown action or an action the type lacks. GetMoveCount reads the first row
 * directly. No state is kept, so the calls may come in any order.
 */
#include "chargfx/types/AnimationTypes.h"

// clang-format off
const int32_t kAnimationTypeTable[kAnimationTypeRows * kCreatureTypeCount] = {
//   t0   t1   t2   t3   t4   t5   t6   t7   t8   t9  t10  t11  t12  t13  t14  t15  t16  t17  t18  t19
    112,  32,  64,  56,  80,  24,  40,  40, 120,  72,  64,  88,  32,  48,  96,  96,  88,  40,  48,  88, // move count
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0, // action 0
      8,  -1,   8,   8,   8,  -1,  -1,  -1,   8,   8,   8,   8,  -1,  -1,   8,   8,   8,  -1,  -1,   8, // action 1
     16,  -1,  16,  16,  16,  -1,  -1,  -1,  16,  16,  16,  16,  -1,  -1,  16,  16,  16,  -1,  -1,  16, // action 2
     24,  -1,  24,  24,  24,  -1,  -1,  -1,  24,  24,  24,  24,  -1,  -1,  24,  24,  24,  -1,  -1,  24, // action 3
     32,  -1,  32,  32,  32,  -1,  -1,  -1,  32,  32,  32,  32,  -1,  -1,  32,  32,  32,  -1,  -1,  32, // action 4
     40,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  40,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1, // action 5
     48,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  48,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1, // action 6
     56,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  56,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1, // action 7
     64,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  64,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1, // action 8
     72,  -1,  -1,  -1,  40,  -1,  -1,  -1,  72,  -1,  -1,  40,  -1,  -1,  40,  40,  40,  -1,  -1,  -1, // action 9
     80,   8,  40,  -1,  48,  -1,  -1,   8,  80,  40,  -1,  48,  -1,  -1,  48,  -1,  -1,   8,   8,  40, // action 10
     88,  -1,  -1,  -1,  56,  -1,  -1,  -1,  88,  -1,  -1,  56,  -1,  -1,  56,  -1,  -1,  16,  16,  -1, // action 11
     96,  16,  48,  40,  64,   8,   8,  16,  96,  48,  40,  64,   8,   8,  64,  48,  48,  24,  24,  48, // action 12
    104,  24,  56,  48,  72,  16,  16,  24, 104,  56,  48,  72,  16,  16,  72,  56,  56,  32,  32,  56, // action 13
     -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  64,  64,  -1,  -1,  -1, // action 14
     -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  72,  -1,  -1,  -1,  -1, // action 15
     -1,  -1,  -1,  -1,  -1,  -1,  24,  -1,  -1,  -1,  -1,  -1,  -1,  24,  -1,  -1,  -1,  -1,  -1,  64, // action 16
     -1,  -1,  -1,  -1,  -1,  -1,  32,  -1,  -1,  -1,  -1,  -1,  -1,  32,  -1,  -1,  -1,  -1,  -1,  72, // action 17
     -1,  -1,  -1,  -1,  -1,  -1,  -1,  32, 112,  64,  56,  80,  24,  40,  80,  80,  72,  -1,  40,  80, // action 18
     -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  88,  88,  80,  -1,  -1,  -1, // action 19
};
// clang-format on

int32_t GetMoveCount(int creatureType)
{
    // The counts are the first row, so the type itself is the index. Type 0 has the 14 actions 0
    // to 13, and 14 x 8 = 112 moves.
    return IsCreatureType(creatureType) ? kAnimationTypeTable[creatureType] : 0;
}

int32_t GetFirstMove(int creatureType, int action)
{
    // The action needs its own check: -1 would land in the row of move counts and pass a count off
    // as a move, and 20 would read past the last row.
    if (!IsCreatureType(creatureType) || action < 0 || action >= kCreatureActionCount)
        return -1;
    // The + 1 steps over the row of counts. Action 9 of type 4 is at 10 x 20 + 4 = 204, which
    // holds 40.
    return kAnimationTypeTable[(action + 1) * kCreatureTypeCount + creatureType];
}

int32_t GetMove(int creatureType, int action, int direction)
{
    const int32_t first = GetFirstMove(creatureType, action);
    // The missing action is tested before the direction is added, because -1 + 3 would pass for
    // move 2. The mask wraps directions into 0 to 7, so 9 counts as 1; action 10 of type 4 in
    // direction 3 is 48 + 3 = 51.
    return first < 0 ? -1 : first + (direction & 7);
}

bool IsMoveOfAction(int creatureType, int32_t move, int action)
{
    const int32_t first = GetFirstMove(creatureType, action);
    // Without the first test, move -1, whose block is -1, would seem to lie in every action the
    // type lacks.
    return first >= 0 && GetMoveBlock(move) == first;
}

WalkType GetWalkType(int creatureType)
{
    if (!IsCreatureType(creatureType))
        return WalkType::None;
    // The first walking step can speak for all of actions 1 to 4, since each type in the table has
    // either all four or none. An edit of the table has to keep that.
    return GetFirstMove(creatureType, kActionWalkStep1) >= 0 ? WalkType::Walk5 : WalkType::Walk1;
}

bool HasIdleAction(int creatureType) { return GetFirstMove(creatureType, kActionIdle) >= 0; }
