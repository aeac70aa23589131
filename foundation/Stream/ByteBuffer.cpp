/*
 * Keeps bytes in a counted block that copies share until one of them asks to write. Writes pass
 * from Append through WriteAt to GetBuffer, which decides whether the present block can be used or
 * a private one must replace it. MemoryWriter sends its output down the same path.
 */
#include "foundation/Stream/ByteBuffer.h"

#include <cstdlib>
#include <cstring>

#include "foundation/Stream/MemoryWriter.h"

ByteBuffer::ByteBuffer(DWORD capacity) : _npBlock(nullptr)
{
    _npBlock = AllocateBlock(capacity, 0);
}

ByteBuffer::ByteBuffer(const ByteBuffer& other) : _npBlock(other._npBlock)
{
    if (_npBlock)
        ++_npBlock->_refCount;
}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other)
{
    Assign(other);
    return *this;
}

ByteBuffer::~ByteBuffer()
{
    Release();
}

void ByteBuffer::ReleaseBlock(Block* npBlock)
{
    if (npBlock && --npBlock->_refCount <= 0)
        std::free(npBlock);
}

void ByteBuffer::Assign(const ByteBuffer& other)
{
    // Covers self-assignment and two empty buffers, where the count must not change.
    if (other._npBlock == _npBlock)
        return;
    Block* incoming = other._npBlock;
    if (incoming)
        ++incoming->_refCount;
    ReleaseBlock(_npBlock);
    _npBlock = incoming;
}

void ByteBuffer::Release()
{
    ReleaseBlock(_npBlock);
    _npBlock = nullptr;
}

ByteBuffer::Block* ByteBuffer::AllocateBlock(DWORD capacity, DWORD bytesToCopy) const
{
    if (capacity == 0)
        return nullptr;
    // The 12-byte head, the bytes and a little slack.
    Block* block = static_cast<Block*>(std::malloc(size_t(capacity) + sizeof(Block) + 3));
    if (!block)
        return nullptr;
    block->_refCount = 1;
    block->_capacity = capacity;
    if (bytesToCopy > capacity)
        bytesToCopy = capacity;
    // Never copies more than the old block holds; the limit above matters when a shared buffer is
    // being cut shorter.
    if (_npBlock && bytesToCopy > _npBlock->_size)
        bytesToCopy = _npBlock->_size;
    if (!_npBlock)
        bytesToCopy = 0;
    if (bytesToCopy)
        std::memcpy(block->Bytes(), _npBlock->Bytes(), bytesToCopy);
    block->_size = bytesToCopy;
    return block;
}

ByteBuffer::Block* ByteBuffer::Reallocate(DWORD capacity, bool keep) const
{
    return AllocateBlock(capacity, keep && _npBlock ? _npBlock->_size : 0);
}

BYTE* ByteBuffer::GetBuffer(DWORD count, bool keep, DWORD offset)
{
    DWORD needed;
    if (count > 0)
    {
        // Added in 64 bits, because a wrapped sum would give a block far too small for the write.
        if (uint64_t(offset) + count > 0xFFFFFFFFull)
            return nullptr;
        needed = offset + count;
    }
    else
    {
        if (!_npBlock || _npBlock->_size == 0 || offset >= _npBlock->_size)
            return nullptr;
        needed = _npBlock->_size;
    }

    // A shared block is replaced even when it is large enough, so the other holders keep their
    // bytes. The new capacity is exactly what is needed: 10 bytes in a block of 16 plus 10 more
    // gives 20, and the next append allocates again. Many small appends are cheaper with a
    // capacity given at construction.
    if (!_npBlock || _npBlock->_refCount > 1 || _npBlock->_capacity < needed)
    {
        Block* fresh = Reallocate(needed, keep);
        if (!fresh)
            return nullptr;
        ReleaseBlock(_npBlock);
        _npBlock = fresh;
    }
    // The size follows this write, up or down: 100 bytes with offset 20 and count 10 become 30.
    // The address holds only until the block is replaced or released.
    _npBlock->_size = needed;
    return _npBlock->Bytes() + offset;
}

bool ByteBuffer::WriteAt(const void* npData, DWORD count, DWORD offset)
{
    if (!npData || count == 0)
        return true;
    BYTE* at = GetBuffer(count, true, offset);
    if (!at)
        return false;
    std::memcpy(at, npData, count);
    return true;
}

bool ByteBuffer::Append(const void* npData, DWORD count)
{
    // Writing at the current size makes the new size the old one plus count, so nothing is cut
    // off.
    return WriteAt(npData, count, GetSize());
}

bool MemoryWriter::Write(const void* npData, DWORD size)
{
    return _buffer.Append(npData, size);
}
