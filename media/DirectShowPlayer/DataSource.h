// The abstract byte source that videos are played from: a file of the data
// archives, or a block of memory.
#pragma once

#include <cstdint>

#include "platform/core/Types.h"

namespace Orvel {

class DataSource
{
public:
    virtual ~DataSource() = default;
    // S_OK when the position lies in 0..size (the size itself included);
    // S_FALSE otherwise, and the position stays where it was.
    virtual HRESULT Seek(int64_t position) = 0;
    // Reads from the current position and advances it; *npRead tells how many
    // bytes came (fewer than asked at the end).
    virtual HRESULT Read(BYTE* npBuffer, DWORD count, bool aligned, DWORD* npRead) = 0;
    // The total size; *npAvailable receives the bytes available now.
    virtual int64_t GetSize(int64_t* npAvailable) = 0;
    // Required alignment of positions, lengths and buffers, in bytes.
    virtual DWORD GetAlignment() = 0;
    // Taken around one seek-and-read sequence.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

} // namespace Orvel
