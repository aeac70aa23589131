// Writer of animation-automaton records from a plain description, byte by
// byte and independent of the game's own writers: the packed record (any
// version number, for refusals), the loose "U000" record and the IGfxMan
// records that embed them. Fixtures for tests, fuzz seeds and the demo data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kit {

struct AutSetup {
    int32_t start = 0, end = -1, step = 1, playState = 5; // "once"
};

struct AutStep {
    int32_t move = -1;
    std::optional<AutSetup> setup;
};

// A transition: its steps in chain order (the first one is the main move; a
// transition without steps is written with an empty first step).
struct AutTransition {
    int32_t command = -1;
    int32_t target = 0;
    std::vector<AutStep> steps;
};

struct AutState {
    std::optional<AutTransition> fallback; // the default transition
    std::vector<AutTransition> transitions;
};

struct AutDesc {
    uint16_t kind = 0xFFFF;
    std::vector<std::optional<AutState>> states; // nullopt: an empty slot
};

// The packed record: int32 version, uint16 kind, int32 state count, slots.
std::vector<uint8_t> PackedAutomat(const AutDesc& automat, int32_t version = 0);
// The loose "U000" record laid out as it lies at file position `base`
// (its offsets are absolute); an empty slot has offset 0.
std::vector<uint8_t> LooseAutomat(const AutDesc& automat, uint32_t base = 0);

// The packed IGfxMan record: int32 version, the name, int32 automaton state,
// a presence byte and the packed automaton.
std::vector<uint8_t> PackedIGfxMan(const std::string& name, int32_t state, const AutDesc* automat,
                                   int32_t version = 0);
// The loose "I000" record at file position `base`: tag, state, name offset,
// the "U000" record, then the zero-terminated name.
std::vector<uint8_t> LooseIGfxMan(const std::string& name, int32_t state, const AutDesc& automat, uint32_t base = 0);

// A two-position object over moves 0 and 1 (a lever, a door): state 0 shows
// the last frame of move 0 and goes to state 1 on `onInput`, playing move 1
// once; state 1 shows the last frame of move 1 and goes back on `offInput`,
// playing move 0 once.
AutDesc OnOffAutomat(int32_t onInput = 20, int32_t offInput = 21);
// The same two positions shown one at a time (a chest, a door): each step
// that plays one move stops the other, which the object would otherwise go
// on drawing under it (an automaton plays only the moves its steps name).
AutDesc ShutOrOpenAutomat(int32_t onInput, int32_t offInput);

} // namespace kit
