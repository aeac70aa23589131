// What path planning reads of a level's map objects: how many there are,
// each one's state word and its kind. The Map implements it; tests stand a
// small table in for it.
#pragma once

#include <cstdint>

class MapObjectStates
{
public:
    // State word bits.
    static constexpr uint32_t kOpen = 0x4000;         // bit 14: open or active
    static constexpr uint32_t kStateValue = 0x3FFF;   // bits 0-13: lock number or rate
    // Kinds (flags bits 2-5, shifted down) that governed sectors treat apart.
    static constexpr uint32_t kKindFallingBridge = 5; // flags & 0x3C == 0x14
    static constexpr uint32_t kKindBarrel = 9;        // flags & 0x3C == 0x24

    // Number of map objects, the reserved entry 0 included.
    virtual uint32_t GetObjectCount() const = 0;
    // The state word of object `index` (below the count).
    virtual uint32_t GetObjectState(uint32_t index) const = 0;
    // The kind of object `index` (below the count): bits 2-5 of its flags,
    // shifted down to 0..15.
    virtual uint32_t GetObjectKind(uint32_t index) const = 0;

protected:
    ~MapObjectStates() = default;
};
