// Counts of the game's costlier operations since the program started: what
// a peer's messages may make the game do, counted where the game does it,
// so that a test can tell work that follows the number of messages from
// work that follows the distinct things they name. Safe from any thread.
#pragma once

#include <cstdint>

enum class Work : int {
    kTextLaidOut,       // a text part measured and placed in a window of a page
    kSoundLoaded,       // a sound file read for a wave of its own
    kPathSearch,        // a path searched through a level's sectors
    kGfxRebuilt,        // a being's layered graphics built again
    kMapObjectOperated, // a map object operated (opened, closed, triggered)
    kItemMoved,         // an item taken from or put into a being's places
    kControlChanged,    // a player given a being to control
    kWorldStateBuilt,   // a world state built for a player
    kCount,
};

void CountWork(Work what);
uint64_t WorkCount(Work what);
// A short name of the kind of work, for a test's or a probe's report.
const char* WorkName(Work what);
