// A SerialReader over bytes in memory that it does not own, with an optional
// limit on the bytes it may deliver.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/Stream/SerialReader.h"

class UnmanagedMemoryReader : public SerialReader
{
public:
    // limit -1: no limit (the caller vouches for the memory after position).
    UnmanagedMemoryReader(const void* npPosition, int32_t limit = -1)
        : _npPosition(static_cast<const BYTE*>(npPosition)), _limit(limit)
    {
    }

    // Fails, delivering nothing, when a limit is set and fewer than `size`
    // bytes are left under it; otherwise copies, advances and lowers the limit.
    bool Read(void* npBuffer, DWORD size) override
    {
        if (_limit != -1 && (_limit < 0 || static_cast<uint32_t>(_limit) < size))
            return false;
        if (size)
            std::memcpy(npBuffer, _npPosition, size);
        _npPosition += size;
        if (_limit != -1)
            _limit -= static_cast<int32_t>(size);
        return true;
    }

    const BYTE* GetPosition() const { return _npPosition; }
    int32_t GetLimit() const { return _limit; }

private:
    const BYTE* _npPosition;
    int32_t _limit;
};
