// The beings a level holds in its slots for other beings (16 to 215) once it
// has loaded and the characters standing in it are placed, counted by where
// each comes from. Whatever places characters in a level it loads (a saved
// game's load) asks here first whether they find room, and so does the
// level's load itself, so that what is counted is what the load makes.
//
// Where a level's beings come from as it loads:
//   state       the beings its level state places (a level restored from one)
//   spawns      the beings its map makes (a level loading fresh)
//   events      the beings that level events running as the levels load add
//               to it: an "add a being" event of its own whose being blob
//               makes a being, and a "move a
//               being" event of another level naming it as the destination.
//               Events run as a level loads when the game's queue delivers
//               one to it: those of the queue, and with them the due events
//               its state holds.
//   characters  the characters placed in it after it loaded (companions;
//               a player's own character takes a player's slot).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace levelstate {
struct LevelState;
}

namespace levelbeings {

// The slots of a level for the players' characters (0 to 15), and those
// for all other beings.
constexpr int kPlayerSlots = 16;
constexpr int kRoom = 200;

enum Source : int { kState, kSpawns, kEvents, kCharacters, kSourceCount };
// Each source's name ("state", "spawns", "events", "characters").
extern const char* const kSourceNames[kSourceCount];

// A level-event record (int32 total size first) of `size` bytes.
struct Event {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// A level that loads before the counted level's characters are all placed
// (the counted level itself among them).
struct Load {
    std::string name;                              // "" is the creation level
    const levelstate::LevelState* state = nullptr; // the state it is restored from
    std::vector<Event> queued;                     // the queue's events for it
};

struct Inputs {
    std::string level;                             // the level counted
    const levelstate::LevelState* state = nullptr; // its state; null: it loads fresh
    int spawns = 0;                                // the beings its map makes loading fresh
    std::vector<Load> loads;                       // in the order they load
    int64_t now = 0;                               // the level events' clock (Level::EventClock)
    int characters = 0;                            // placed in it after it loads
    // Whether a being blob of an "add a being" event makes a being (null:
    // every blob does); one that does not is refused as its event runs.
    std::function<bool(const uint8_t* blob, size_t size)> makesBeing;
};

struct Tally {
    int of[kSourceCount] = {};
    int Total() const;
    // Whether the characters find room beside the beings of the other
    // sources (a level without characters always does: what its own
    // sources make beyond its room is refused one by one as in play).
    bool CharactersFit() const;
    // "12 of its state, 0 of its map, 200 of level events, 1 character".
    std::string Describe() const;
};

Tally Count(const Inputs& in);

} // namespace levelbeings
