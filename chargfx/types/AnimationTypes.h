// The animation-type table: where the moves of every creature type lie.
//
// A creature type (0..19) fixes which actions a creature can show and where
// the eight animations of each action (one per direction, stored next to
// each other) sit in its animation table. Row 0 of the table holds the number
// of moves of each type; row a + 1 the first move of action a, or -1 when the
// type lacks the action. A move's block is the move with its three direction
// bits cleared; its direction is the low three bits. In the standard automata
// a state number is the number of the move it plays.
//
// The table is a constant. Callers pass creature types that came from an
// automaton or a checked file field; the lookups still answer "none" (0 moves,
// first move -1) for a type outside 0..19 instead of reading past the table.
#pragma once

#include <cstdint>

constexpr int kCreatureTypeCount = 20;
constexpr int kCreatureActionCount = 20;
constexpr int kDirectionCount = 8;
constexpr int kAnimationTypeRows = 21;

// Actions with a fixed role in the standard automata and the type tables.
enum CreatureAction {
    kActionWalkStart = 0,     // walk1 types: the whole walk step (its last frame is the standing pose)
    kActionWalkStep1 = 1,     // first walking step
    kActionWalkStep2 = 2,     // second walking step
    kActionWalkStop = 3,      // stop after a start or a second step; its last frame is the standing pose
    kActionWalkStop1 = 4,     // stop after a first step
    kActionShortStep = 5,
    kActionShortStepBack = 6,
    kActionFightStep = 7,
    kActionFightStepBack = 8,
    kActionStance = 9,        // entered from standing, left by playing it backwards
    kActionDeath = 13,        // the final action: its last frame is held for good
    kActionSecondStance = 16,
    kActionIdle = 18,         // idle animation played from the standing pose
    kActionStanceIdle = 19,   // idle animation repeated in the stance
};

enum class WalkType {
    None,  // not a creature type
    Walk1, // only action 0: every step is one walk animation
    Walk5, // actions 0 to 4: start, two alternating steps and two stops
};

// Row r, column t at r x 20 + t.
extern const int32_t kAnimationTypeTable[kAnimationTypeRows * kCreatureTypeCount];

inline bool IsCreatureType(int type) { return type >= 0 && type < kCreatureTypeCount; }

// Row 0: the number of moves (and of standard-automaton states) of the type.
int32_t GetMoveCount(int creatureType);
// Row action + 1: the first move of the action; -1 when the type lacks it.
int32_t GetFirstMove(int creatureType, int action);
// The move of an action in a direction; -1 when the type lacks the action.
int32_t GetMove(int creatureType, int action, int direction);

// The block of a move (-1 for no move) and its direction.
inline int32_t GetMoveBlock(int32_t move) { return move < 0 ? -1 : move & ~7; }
inline int32_t GetMoveDirection(int32_t move) { return move & 7; }
// Whether a move lies in the action (its block is the action's first move).
bool IsMoveOfAction(int creatureType, int32_t move, int action);

WalkType GetWalkType(int creatureType);
// Whether the type has the idle action 18 (the types 7 to 16, 18 and 19).
bool HasIdleAction(int creatureType);
