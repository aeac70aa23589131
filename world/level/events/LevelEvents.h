// Scheduled level events: self-contained records that ask a level to do
// something at a time of the rules clock.
//
// A record is one block made with new[]: int32 total size (header
// included), int64 due time (never: 0x7FFFFFFFFFFFFFFF), uint16 kind 0..11,
// then the payload of its kind, all little-endian and unaligned; texts are
// zero-ended 8-bit strings that must end inside the record.
//
//  kind  payload (byte positions from the record's start)
//   0    14 int polygon-area id                          remove the area
//   1    14 int blob size, 18 int x, 22 int y, 26 blob   add a being
//   2    14 byte kill, 15 int x, 19 int y, 23 type name, target level name
//                                                        move a being to a level
//   3    14 type name, new type name                     transform a being
//   4    14 int being slot                               remove a being
//   5    14 int spell id                                 end a spell's projectiles
//   6    14 byte command (21 show, 22 hide), 15 object name
//                                                        operate a map object
//   7    14 group value "group_variant"                  switch scene groups
//   8    18 int, 22 int, 26 byte, 30 int, 34 level name (256-byte field),
//        290 int x, 294 int y, 298 byte direction, 299 video name
//                                                        level change
//   9    14 byte party leader, 15 being name             set a party
//  10    14 int killer, 18 type name                     kill a being
//  11    14 int being slot, 18 int place, 22 int index   take an item out
#pragma once

#include <cstddef>
#include <cstdint>

namespace levelevent {

constexpr int32_t kHeaderSize = 14;
constexpr int64_t kNever = 0x7FFFFFFFFFFFFFFFLL;
constexpr int kKindCount = 12;
constexpr int kLevelNameField = 256; // kind 8's level name

enum Kind : uint16_t {
    kRemoveArea = 0,
    kAddBeing = 1,
    kMoveBeing = 2,
    kTransformBeing = 3,
    kRemoveBeing = 4,
    kEndSpell = 5,
    kOperateObject = 6,
    kSwitchGroup = 7,
    kLevelChange = 8,
    kSetParty = 9,
    kKillBeing = 10,
    kTakeItem = 11,
};

inline int32_t GetI32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
inline int64_t GetI64(const uint8_t* p) { return int64_t(uint64_t(uint32_t(GetI32(p))) | uint64_t(uint32_t(GetI32(p + 4))) << 32); }
inline void PutI32(uint8_t* p, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(uint32_t(v) >> (8 * i));
}
inline void PutI64(uint8_t* p, int64_t v)
{
    PutI32(p, int32_t(uint64_t(v)));
    PutI32(p + 4, int32_t(uint64_t(v) >> 32));
}

inline int32_t GetSize(const uint8_t* record) { return GetI32(record); }
inline int64_t GetDue(const uint8_t* record) { return GetI64(record + 4); }
inline void SetDue(uint8_t* record, int64_t due) { PutI64(record + 4, due); }
inline int GetKind(const uint8_t* record) { return record[12] | record[13] << 8; }
// Whether the record runs when the level's events are processed at `now`
// (Level::EventClock): it is due before then, and not never.
inline bool IsDue(const uint8_t* record, int64_t now)
{
    const int64_t due = GetDue(record);
    return due != kNever && due < now;
}

// Whether a record of `available` bytes (its own total size when it is
// larger than that is refused) holds a known kind whose fixed fields and
// texts all lie inside its total size. On refusal *npWhy (when given)
// names the fault.
bool Check(const uint8_t* record, size_t available, const char** npWhy = nullptr);

// The text that starts at `offset` and the position after its zero; -1
// when it does not end inside the record.
int32_t TextEnd(const uint8_t* record, int32_t offset);

} // namespace levelevent
