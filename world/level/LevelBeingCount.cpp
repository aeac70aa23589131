/*
 * Predicts how many beings a level will hold once loaded, tallied by source. Count takes the
 * level's own beings from its state or, without one, from its map, then puts the events of each
 * load through AddsBeingTo and copies in the number of characters. The Tally then answers whether
 * those characters fit.
 */
#include "world/level/LevelBeingCount.h"

#include "foundation/StrUtil.h"
#include "world/level/events/LevelEvents.h"
#include "world/level/state/LevelStateFile.h"

namespace levelbeings {

// Indexed by Source, so the order must follow that enum.
const char* const kSourceNames[kSourceCount] = {"state", "spawns", "events", "characters"};

namespace {

bool SameLevel(const std::string& a, const char* npB) { return StrCmpI(a.c_str(), npB) == 0; }

// Whether the event, run in the level `runsIn`, makes a being in `level`.
bool AddsBeingTo(const Event& event, const std::string& runsIn, const Inputs& in)
{
    const std::string& level = in.level;
    const uint8_t* record = event.data;
    // The order matters: IsDue and the reads below only meet a record that is present and has
    // passed Check.
    if (!record || !levelevent::Check(record, event.size) || !levelevent::IsDue(record, in.now))
        return false;
    switch (levelevent::GetKind(record)) {
    case levelevent::kAddBeing:
        return SameLevel(runsIn, level.c_str()) &&
               (!in.makesBeing || in.makesBeing(record + 26, size_t(levelevent::GetI32(record + 14))));
    case levelevent::kMoveBeing: {
        // The being leaves its level for the destination ("-": its own).
        const char* destination = reinterpret_cast<const char*>(record + levelevent::TextEnd(record, 23));
        // A move that runs in the counted level itself adds nothing, since the being already
        // stands there.
        return !SameLevel(runsIn, level.c_str()) && SameLevel(level, destination);
    }
    default:
        return false;
    }
}

} // namespace

int Tally::Total() const
{
    int total = 0;
    for (const int n : of)
        total += n;
    return total;
}

// With 195 other beings, 5 characters make 200 and fit while 6 do not; with no characters even 250
// passes.
bool Tally::CharactersFit() const { return of[kCharacters] == 0 || Total() <= kRoom; }

std::string Tally::Describe() const
{
    return std::to_string(of[kState]) + " of its state, " + std::to_string(of[kSpawns]) + " of its map, " +
           std::to_string(of[kEvents]) + " of level events, " + std::to_string(of[kCharacters]) +
           (of[kCharacters] == 1 ? " character" : " characters");
}

Tally Count(const Inputs& in)
{
    Tally tally;
    if (in.state) {
        // Starts past the players' slots, so a list of 16 entries or fewer counts as zero.
        for (size_t slot = size_t(kPlayerSlots); slot < in.state->beings.size(); ++slot)
            tally.of[kState] += in.state->beings[slot].present ? 1 : 0;
    } else {
        tally.of[kSpawns] = in.spawns;
    }
    for (const Load& load : in.loads) {
        // Nothing runs at a level's load that the queue delivers nothing to.
        if (load.queued.empty())
            continue;
        for (const Event& event : load.queued)
            tally.of[kEvents] += AddsBeingTo(event, load.name, in) ? 1 : 0;
        if (load.state)
            for (const std::vector<uint8_t>& record : load.state->events)
                tally.of[kEvents] += AddsBeingTo({record.data(), record.size()}, load.name, in) ? 1 : 0;
    }
    tally.of[kCharacters] = in.characters;
    return tally;
}

} // namespace levelbeings
