/*
 * Serves reads from a memory block by copying from a position that Seek sets and Read advances.
 */
#include "media/DirectShowPlayer/MemorySource.h"

#include <cstring>

MemorySource::MemorySource(const BYTE* npData, uint64_t size) : _data(npData), _size(npData ? size : 0)
{
}

HRESULT MemorySource::Seek(int64_t position)
{
    if (position < 0 || static_cast<uint64_t>(position) > _size)
        return S_FALSE;
    _position = static_cast<uint64_t>(position);
    return S_OK;
}

HRESULT MemorySource::Read(BYTE* npBuffer, DWORD count, bool, DWORD* npRead)
{
    // Seek and Read keep the position at or below the size, so this cannot wrap; with 100 bytes
    // and the position at 90, a read of 20 copies 10.
    uint64_t left = _size - _position;
    if (count > left)
        count = static_cast<DWORD>(left);
    if (count > 0 && npBuffer)
        std::memcpy(npBuffer, _data + _position, count);
    else
        count = 0;
    _position += count;
    if (npRead)
        *npRead = count;
    return S_OK;
}

int64_t MemorySource::GetSize(int64_t* npAvailable)
{
    if (npAvailable)
        *npAvailable = static_cast<int64_t>(_size);
    return static_cast<int64_t>(_size);
}
