// What a hostile server sends to make a client's own work grow, for every
// kind of record a world state holds and every message a client takes: one
// flood each, whose messages are as large as the kind allows (a world state
// kFloodBytes long, a text message its longest text) and name the same few
// things again and again, changing them in turns (open and shut, put and
// taken, one being and another). HostileServer sends them; the tests replay
// them through the game's links. A harmless message of the same size, in
// which nothing changes, is what each is measured against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "world/items/ItemTypes.h"

namespace kit::serverfloods {

// The size of a flood's world states (what one message of the transport
// carries at most in one piece).
constexpr size_t kFloodBytes = 8192;
constexpr int kClientSlot = 1;

// What the floods name in the client's world: the demo village's by
// default (DemoTargets); a test fills in what its game has.
struct Targets {
    int localSlot = kClientSlot;   // the client's player slot
    int localBeing = kClientSlot;  // the client's being, at its player slot's index
    int beings[2] = {20, 21};      // beings the set-up adds
    std::string beingType = "player_knez";
    int mapObject = 1;             // a door (the village gate)
    int32_t trap = 1;              // a trap's id (the one on the wolf's way)
    ItemRecord item;               // an item the client's database has
    std::vector<uint8_t> blob;     // the local being's blob and inventory block as a server writes them
    std::vector<uint8_t> inventory;
    int otherSlot = 5;             // a player slot the client does not use
};
Targets DemoTargets();

// The kinds a flood covers: a message type, and for a world state the
// section and the record kind within it (the value of the section's record
// enum: ProjectileRecord, ItemChange, QueuedUpdate, or the being-state part;
// 0 for a section of one kind).
struct Kind {
    uint8_t type = 0;
    int section = -1;
    int record = 0;
    bool operator==(const Kind&) const = default;
};

struct Flood {
    const char* name;
    std::vector<Kind> kinds;
    // The world state sent once before the flood (empty: none): the beings
    // and the client's being it works on.
    std::vector<uint8_t> (*setUp)(int64_t time, const Targets& targets);
    // The n-th message of the flood (a world state's header time is time).
    std::vector<uint8_t> (*message)(int64_t time, uint64_t n, const Targets& targets);
    // The distinct things one message names.
    int things;
};

// A world state that adds the client's being at its index and gives it to
// the client's player slot.
std::vector<uint8_t> ClientBeing(int64_t time, const Targets& targets);

// Every flood, one or more for each kind a client takes.
const std::vector<Flood>& Floods();
const Flood* FindFlood(const std::string& name);

// A world state of the size in which nothing changes: one queued update of
// a kind no client acts on.
std::vector<uint8_t> Harmless(int64_t time, size_t size);

} // namespace kit::serverfloods
