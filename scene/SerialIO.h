// Little-endian field readers and writers over SerialReader / SerialWriter,
// used by every packed record of the scene graphics. Readers answer false
// when the source runs dry; the field is then left as it was.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Stream/SerialReader.h"
#include "foundation/Stream/SerialWriter.h"

namespace serial {

inline bool ReadU8(SerialReader& r, uint8_t& out)
{
    uint8_t b = 0;
    if (!r.Read(&b, 1))
        return false;
    out = b;
    return true;
}

inline bool ReadI8(SerialReader& r, int32_t& out)
{
    uint8_t b = 0;
    if (!r.Read(&b, 1))
        return false;
    out = int8_t(b);
    return true;
}

inline bool ReadU16(SerialReader& r, uint16_t& out)
{
    uint8_t b[2];
    if (!r.Read(b, 2))
        return false;
    out = uint16_t(b[0] | (b[1] << 8));
    return true;
}

inline bool ReadU32(SerialReader& r, uint32_t& out)
{
    uint8_t b[4];
    if (!r.Read(b, 4))
        return false;
    out = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    return true;
}

inline bool ReadI32(SerialReader& r, int32_t& out)
{
    uint32_t v = 0;
    if (!ReadU32(r, v))
        return false;
    out = int32_t(v);
    return true;
}

// A length-prefixed name (int32 length, then the bytes without terminator).
// Lengths above maxLength or below 0 are refused.
inline bool ReadName(SerialReader& r, std::string& out, int32_t maxLength = 4096)
{
    int32_t n = 0;
    if (!ReadI32(r, n) || n < 0 || n > maxLength)
        return false;
    std::string s(size_t(n), '\0');
    if (n > 0 && !r.Read(s.data(), DWORD(n)))
        return false;
    out = std::move(s);
    return true;
}

inline bool WriteU8(SerialWriter& w, uint8_t v) { return w.Write(&v, 1); }

inline bool WriteU16(SerialWriter& w, uint16_t v)
{
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    return w.Write(b, 2);
}

inline bool WriteU32(SerialWriter& w, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return w.Write(b, 4);
}

inline bool WriteI32(SerialWriter& w, int32_t v) { return WriteU32(w, uint32_t(v)); }

inline bool WriteName(SerialWriter& w, const char* name)
{
    const size_t n = name ? std::char_traits<char>::length(name) : 0;
    bool ok = WriteI32(w, int32_t(n));
    if (n)
        ok = w.Write(name, DWORD(n)) && ok;
    return ok;
}

} // namespace serial
