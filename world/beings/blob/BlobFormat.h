// Pieces of the being blob shared by its writer, its reader and its walkers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct BeingEffect;

namespace blob {

// The stored effect record: the first 84 bytes of the 88-byte effect as the
// game holds it (the pointer to its animations is not stored).
namespace effectrecord {
constexpr size_t kFlags = 0;
constexpr size_t kKind = 4;
constexpr size_t kParameter = 8;
constexpr size_t kSourceSlot = 12;
constexpr size_t kSourceSpell = 13;
constexpr size_t kSourceSkill = 14;
constexpr size_t kSourceBeing = 16;
constexpr size_t kAttribute = 20;
constexpr size_t kMode = 21;
constexpr size_t kValue = 24;
constexpr size_t kChance = 28;
constexpr size_t kEndTime = 32;
constexpr size_t kTickEnd = 40;
constexpr size_t kNextTick = 48;
constexpr size_t kTickPeriod = 56;
constexpr size_t kTickAmount = 64;
constexpr size_t kPeriodChange = 72;
constexpr size_t kReserved = 80;
constexpr size_t kSize = 84;
} // namespace effectrecord

void WriteEffectRecord(const BeingEffect& effect, uint8_t* out);
void ReadEffectRecord(const uint8_t* in, BeingEffect& effect);

inline uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline int32_t GetInt(const uint8_t* p) { return static_cast<int32_t>(Get32(p)); }
inline int64_t Get64(const uint8_t* p) { return static_cast<int64_t>(uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32); }
inline float GetFloat(const uint8_t* p)
{
    const uint32_t bits = Get32(p);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}
inline void Put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void Put64(uint8_t* p, int64_t v)
{
    Put32(p, uint32_t(uint64_t(v)));
    Put32(p + 4, uint32_t(uint64_t(v) >> 32));
}

// The length of the zero-ended string at data (without its zero), or -1
// when no zero byte comes before the end.
inline int64_t StringLength(const uint8_t* data, size_t size)
{
    const void* end = std::memchr(data, 0, size);
    return end == nullptr ? -1 : static_cast<const uint8_t*>(end) - data;
}

// The payload length of the record whose tag byte is at position; false for
// an invalid tag or a record that does not fit in the blob.
bool GetPayloadLength(const uint8_t* blob, size_t size, size_t position, int version, size_t* length);

} // namespace blob
