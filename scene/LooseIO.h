// Little-endian field readers over LHFS handles and writers over disk file
// handles, for the loose tool records of the scene graphics (which use
// absolute offsets and seek to them and back). Readers answer false when the
// file ends early.
#pragma once

#include <cstdint>

#include "foundation/Archive/LHFS.h"
#include "platform/files/Files.h"

namespace loose {

inline bool ReadBytes(HANDLE file, void* out, DWORD count)
{
    DWORD read = 0;
    return LHFS::ReadFile(file, out, count, &read) && read == count;
}

inline bool ReadU32(HANDLE file, uint32_t& out)
{
    uint8_t b[4];
    if (!ReadBytes(file, b, 4))
        return false;
    out = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    return true;
}

inline bool ReadI32(HANDLE file, int32_t& out)
{
    uint32_t v = 0;
    if (!ReadU32(file, v))
        return false;
    out = int32_t(v);
    return true;
}

inline bool ReadU16(HANDLE file, uint16_t& out)
{
    uint8_t b[2];
    if (!ReadBytes(file, b, 2))
        return false;
    out = uint16_t(b[0] | (b[1] << 8));
    return true;
}

inline bool ReadTag(HANDLE file, const char* tag)
{
    char b[4];
    return ReadBytes(file, b, 4) && b[0] == tag[0] && b[1] == tag[1] && b[2] == tag[2] && b[3] == tag[3];
}

inline DWORD Tell(HANDLE file) { return LHFS::SetFilePointer(file, 0, nullptr, FILE_CURRENT); }

inline bool SeekTo(HANDLE file, DWORD position)
{
    return LHFS::SetFilePointer(file, LONG(position), nullptr, FILE_BEGIN) != 0xFFFFFFFFu;
}

// ---- disk writers ---------------------------------------------------------------------------

inline bool WriteBytes(HANDLE file, const void* data, DWORD count)
{
    DWORD written = 0;
    return WriteFile(file, data, count, &written, nullptr) && written == count;
}

inline bool WriteU32(HANDLE file, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return WriteBytes(file, b, 4);
}

inline bool WriteI32(HANDLE file, int32_t v) { return WriteU32(file, uint32_t(v)); }

inline bool WriteU16(HANDLE file, uint16_t v)
{
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    return WriteBytes(file, b, 2);
}

inline DWORD WriteTell(HANDLE file) { return SetFilePointer(file, 0, nullptr, FILE_CURRENT); }

// Writes a 32-bit value at an absolute position and returns to the end.
inline bool PatchU32(HANDLE file, DWORD position, uint32_t v)
{
    if (SetFilePointer(file, LONG(position), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return false;
    const bool ok = WriteU32(file, v);
    SetFilePointer(file, 0, nullptr, FILE_END);
    return ok;
}

} // namespace loose
