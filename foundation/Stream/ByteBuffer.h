// Copy-on-write byte buffer.
//
// One pointer: null (empty) or a shared block {int32 reference count, uint32
// size in use, uint32 capacity, then the bytes}. Copies share the block; a
// holder that asks for a writable address (GetBuffer) gets a private block
// first when the block is shared. Reference counts are plain integers: copies
// are made and released on one thread at a time.
#pragma once

#include <cstdint>

#include "platform/core/Types.h"

class ByteBuffer
{
public:
    struct Block
    {
        int32_t _refCount;
        uint32_t _size;
        uint32_t _capacity;
        BYTE* Bytes() { return reinterpret_cast<BYTE*>(this + 1); }
        const BYTE* Bytes() const { return reinterpret_cast<const BYTE*>(this + 1); }
    };

    // Capacity 0: no block; otherwise a new block {count 1, size 0, capacity}.
    explicit ByteBuffer(DWORD capacity = 0);
    ByteBuffer(const ByteBuffer& other);
    ByteBuffer& operator=(const ByteBuffer& other);
    ~ByteBuffer();

    // Releases its own block, then shares the other's.
    void Assign(const ByteBuffer& other);
    // Drops its reference (the last one frees the block) and becomes empty.
    void Release();

    // Writable address of byte `offset` with room for `count` bytes; the size
    // becomes offset + count (a write at a lower offset cuts the buffer there).
    // With count 0 only an address inside the present bytes is given: null
    // without bytes or with the offset at or past the size. Null also when
    // memory runs out (the buffer is then unchanged).
    BYTE* GetBuffer(DWORD count, bool keep, DWORD offset);
    // Copies the bytes to `offset`; nothing for null data or a count of 0.
    // False only when memory runs out.
    bool WriteAt(const void* npData, DWORD count, DWORD offset);
    bool Append(const void* npData, DWORD count);

    bool IsEmpty() const { return !_npBlock || _npBlock->_size == 0; }
    DWORD GetSize() const { return _npBlock ? _npBlock->_size : 0; }
    DWORD GetCapacity() const { return _npBlock ? _npBlock->_capacity : 0; }
    // The bytes (read-only); null when there is no block.
    const BYTE* GetData() const { return _npBlock ? _npBlock->Bytes() : nullptr; }
    // Number of buffers sharing the block (0 without one).
    int32_t GetRefCount() const { return _npBlock ? _npBlock->_refCount : 0; }

private:
    // A new block {count 1, capacity, size = bytesToCopy} holding the first
    // bytes of the current block; null for capacity 0 or when memory runs out.
    Block* AllocateBlock(DWORD capacity, DWORD bytesToCopy) const;
    Block* Reallocate(DWORD capacity, bool keep) const;
    static void ReleaseBlock(Block* npBlock);

    Block* _npBlock;
};
