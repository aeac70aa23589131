// Writers of level event records and level state files (".sta") for tests,
// fuzz seeds and tools. Every field is set by the caller, so files that lie
// about their counts and sizes can be made as easily as good ones.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/kit/foundation/ByteBuilder.h"

namespace kit {

constexpr int64_t kEventNever = 0x7FFFFFFFFFFFFFFFLL;

// A record: int32 total size (14 + payload), int64 due, uint16 kind, payload.
std::vector<uint8_t> LevelEventRecord(uint16_t kind, int64_t due, const std::vector<uint8_t>& payload);
// A copy made with new[], as levels take them over.
uint8_t* NewLevelEvent(const std::vector<uint8_t>& record);

// Payloads of the kinds.
std::vector<uint8_t> EventInt(int32_t value); // kinds 0, 4, 5
std::vector<uint8_t> EventAddBeing(const std::vector<uint8_t>& blob, int32_t x, int32_t y);
std::vector<uint8_t> EventMoveBeing(bool kill, int32_t x, int32_t y, const std::string& charType,
                                    const std::string& level);
std::vector<uint8_t> EventTransform(const std::string& charType, const std::string& newCharType);
std::vector<uint8_t> EventOperate(uint8_t command, const std::string& object);
std::vector<uint8_t> EventGroup(const std::string& value);
std::vector<uint8_t> EventLevelChange(int32_t value18, int32_t value22, uint8_t flag26, int32_t value30,
                                      const std::string& level, int32_t x, int32_t y, uint8_t direction,
                                      const std::string& video);
std::vector<uint8_t> EventSetParty(uint8_t leader, const std::string& beingName);
std::vector<uint8_t> EventKill(int32_t killer, const std::string& charType);
std::vector<uint8_t> EventTakeItem(int32_t slot, int32_t place, int32_t index);

// A level state file, field by field.
struct StaObject {
    uint32_t state = 0, extra = 0;
    int32_t lives = 0;
    uint16_t mark = 0;
    std::vector<uint8_t> vars;
};
struct StaArea {
    int32_t id = 1, flags = 0, trapId = -1;
    int32_t box[4] = {0, 0, 10, 10};
    int32_t centre[2] = {5, 5};
    std::vector<int32_t> points; // x, y pairs (angle 0)
};
struct StaBeing {
    std::vector<uint8_t> blob;
    int32_t x = 100, y = 200;
    uint32_t statusFlags = 15;
    uint32_t statusSize = 20;
};
struct StaItem {
    int32_t x = 0, y = 0, container = -1;
    uint64_t id = 1;
    int32_t hidden = 0, value = 0;
    std::vector<uint8_t> item;
};
struct StaProjectile {
    bool stored = true;
    std::string name = "arrow_r.pro";
    float x = 10, y = 20, vx = 700, vy = 0;
    uint32_t flags = 0x410;
    uint64_t serial = 1;
    int64_t time = kEventNever;
    int32_t values[6] = {-1, -1, -1, 0, 0, 0}; // target, shooter, hit, start x, start y, squared range
    std::vector<uint8_t> item;
    int32_t spell[5] = {0, 0, 0, 0, 0};         // spell id, three values, end time
};
struct StaFile {
    uint16_t version = 1;
    std::vector<StaObject> objects;
    std::vector<uint32_t> traps;
    std::vector<StaArea> areas;
    std::vector<int64_t> spawnTimes;
    uint64_t projectileCounter = 0, groundItemCounter = 0;
    uint32_t slotCount = 216;
    std::map<int, StaBeing> beings; // by slot
    std::vector<StaItem> items;
    std::vector<StaProjectile> projectiles;
    std::vector<std::vector<uint8_t>> events; // whole records
    uint32_t maskWidth = 0, maskHeight = 0;
    std::vector<uint8_t> mask;

    std::vector<uint8_t> Bytes() const;
};

// The samples the seeds and tests start from: an empty level, a level with
// a map's lists, beings, items, projectiles, events and a mask.
StaFile SmallSta();
StaFile FullSta();

} // namespace kit
