// What the count of a level's beings takes from the level events that run
// as the levels of a load load: which events add a being to the counted
// level, and when the events of a level's state run with the queue's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "world/level/LevelBeingCount.h"
#include "world/level/events/LevelEvents.h"
#include "world/level/state/LevelStateFile.h"

namespace {

using levelevent::PutI32;
using levelevent::PutI64;

// An event record of the kind with the payload, due at `due`.
std::vector<uint8_t> Event(int kind, int64_t due, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> record(size_t(levelevent::kHeaderSize) + payload.size(), 0);
    PutI32(record.data(), int32_t(record.size()));
    PutI64(record.data() + 4, due);
    record[12] = uint8_t(kind);
    std::memcpy(record.data() + levelevent::kHeaderSize, payload.data(), payload.size());
    return record;
}
std::vector<uint8_t> AddBeing(int64_t due = 0)
{
    std::vector<uint8_t> payload(12 + 3, 0); // blob size 3, x, y, blob
    PutI32(payload.data(), 3);
    return Event(levelevent::kAddBeing, due, payload);
}
std::vector<uint8_t> MoveBeing(const std::string& to, int64_t due = 0)
{
    std::vector<uint8_t> payload(9, 0); // kill, x, y
    for (const std::string& text : {std::string("villager"), to})
        payload.insert(payload.end(), text.c_str(), text.c_str() + text.size() + 1);
    return Event(levelevent::kMoveBeing, due, payload);
}

levelbeings::Event Of(const std::vector<uint8_t>& record) { return {record.data(), record.size()}; }

TEST(LevelBeingCount, TheEventsThatRunAsTheLevelsLoadAddTheirBeings)
{
    const std::vector<uint8_t> add = AddBeing(), later = AddBeing(100), never = AddBeing(levelevent::kNever),
                               intoVillage = MoveBeing("VILLAGE"), stays = MoveBeing("-"),
                               elsewhere = MoveBeing("crypt"), remove = Event(levelevent::kRemoveBeing, 0, {0, 0, 0, 0});
    std::vector<uint8_t> refused = AddBeing();
    refused.back() = 0xEE; // a blob the being reader refuses
    std::vector<uint8_t> cut = add;
    PutI32(cut.data(), int32_t(cut.size()) + 1); // claims more than it holds

    const struct {
        const char* what;
        const char* runsIn;
        const std::vector<uint8_t>* record;
        int adds;
    } cases[] = {
        {"its own add-a-being event", "village", &add, 1},
        {"an add-a-being event of another level", "crypt", &add, 0},
        {"one due later than now", "village", &later, 0},
        {"one due never", "village", &never, 0},
        {"one cut short", "village", &cut, 0},
        {"one whose blob makes no being", "village", &refused, 0},
        {"a move into it from another level (name case ignored)", "crypt", &intoVillage, 1},
        {"a move of its own being into itself", "village", &intoVillage, 0},
        {"a move within another level", "crypt", &stays, 0},
        {"a move from it elsewhere", "village", &elsewhere, 0},
        {"a being removed", "village", &remove, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        levelbeings::Inputs in;
        in.level = "village";
        in.now = 50;
        in.makesBeing = [](const uint8_t* blob, size_t size) { return size == 3 && blob[2] != 0xEE; };
        in.loads.push_back({c.runsIn, nullptr, {Of(*c.record)}});
        EXPECT_EQ(levelbeings::Count(in).of[levelbeings::kEvents], c.adds);
    }
}

TEST(LevelBeingCount, AStatesEventsRunWhenTheQueueDeliversToItsLevel)
{
    levelstate::LevelState state;
    state.beings.resize(levelstate::kBeingSlots);
    state.beings[levelbeings::kPlayerSlots].present = true;
    state.beings[3].present = true; // a player's slot: not one of the others'
    state.events = {AddBeing(), AddBeing()};
    const std::vector<uint8_t> queued = AddBeing(), removal = Event(levelevent::kRemoveBeing, 0, {0, 0, 0, 0});

    levelbeings::Inputs in;
    in.level = "village";
    in.state = &state;
    in.spawns = 7; // a level restored from a state spawns nothing
    in.now = 50;
    in.characters = 2;
    in.loads.push_back({"village", &state, {}});
    levelbeings::Tally tally = levelbeings::Count(in);
    EXPECT_EQ(tally.of[levelbeings::kState], 1);
    EXPECT_EQ(tally.of[levelbeings::kSpawns], 0);
    EXPECT_EQ(tally.of[levelbeings::kEvents], 0) << "nothing delivered: its events wait for the next pass";
    EXPECT_EQ(tally.of[levelbeings::kCharacters], 2);

    for (const std::vector<uint8_t>* delivered : {&queued, &removal}) {
        in.loads.back().queued = {Of(*delivered)};
        tally = levelbeings::Count(in);
        EXPECT_EQ(tally.of[levelbeings::kEvents], delivered == &queued ? 3 : 2);
    }

    // Without a state the map's beings come; the characters fit up to the room.
    in.state = nullptr;
    in.loads.clear();
    in.spawns = levelbeings::kRoom - 2;
    EXPECT_TRUE(levelbeings::Count(in).CharactersFit());
    in.spawns += 1;
    EXPECT_FALSE(levelbeings::Count(in).CharactersFit());
    in.characters = 0;
    in.spawns = levelbeings::kRoom + 5;
    EXPECT_TRUE(levelbeings::Count(in).CharactersFit()) << "no characters to place";
}

} // namespace
