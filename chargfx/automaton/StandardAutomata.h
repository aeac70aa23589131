// The standard automata of the creature types, built in code from the
// animation-type table, and the default automaton of single-image scene
// objects.
//
// Every creature type gets GetMoveCount(type) states, all filled; a state
// number is the number of the move its transitions play on arrival. The
// automata follow a few patterns: standing (turning at once, the type's action
// inputs, an optional idle animation), walking (walk5 types: start, two
// alternating steps and two stops; walk1 types: one step from standing), a
// stance entered from standing and left by playing it backwards, one-shot
// actions that come back to standing or to the stance, and the final death
// action that no input leaves. Three setups are shared by all transitions:
// "once" (0, -1, +1, play once), "hold" (-1, -1, +1, show the last frame) and
// "back" (-1, 0, -1, play once backwards).
//
// Inputs: 0..7 the directions (the state's own direction goes forward, the
// others turn); 8, 9 short steps; 11, 12 fight steps; 13 the stance;
// 14, 15, 16, 17, 19 one-shot actions; 20 death; 23 the second stance.
// What an input starts depends on the type.
#pragma once

#include <cstdint>

class Automat;

// The standard automaton of a creature type (reference count 1); null for a
// type above 19.
Automat* CreateStandardAutomat(uint16_t creatureType);

// The builders behind it, by automaton shape. The flag or number picks the
// type of the shape (see CreateStandardAutomat); an unknown choice gives null.
Automat* BuildStepCreatureAutomat(int variant);          // 1: type 1, 2: type 17
Automat* BuildStepIdleCreatureAutomat(int variant);      // 1: type 7, 2: type 18
Automat* BuildStepStanceCreatureAutomat(bool idle);      // types 6, 13
Automat* BuildFullCreatureAutomat(bool idle);            // types 0, 8
Automat* BuildWalkCreatureAutomat(bool idle, bool secondStance); // types 2, 9, 19
Automat* BuildSimpleWalkCreatureAutomat(bool idle);      // types 3, 10
Automat* BuildSimpleStepCreatureAutomat(bool idle);      // types 5, 12
Automat* BuildStanceWalkCreatureAutomat(bool idle);      // types 4, 11
// (true, any): type 14; (false, 2): type 15; (false, 1): type 16; anything
// else is reported and gives null.
Automat* CreateStandartCreature2Automat(bool withAction10, int variant);

// Kind 0xFFFF, two states: state 0 goes to state 1 on input 20, playing move
// 1 once; state 1 has no transitions.
Automat* CreateDefaultIGfxAutomat();
