// A SerialWriter that collects everything written in a ByteBuffer.
#pragma once

#include "foundation/Stream/ByteBuffer.h"
#include "foundation/Stream/SerialWriter.h"

class MemoryWriter : public SerialWriter
{
public:
    MemoryWriter() = default;

    // Appends the bytes. True also for null data or a size of 0 (nothing is
    // written); false only when memory runs out.
    bool Write(const void* npData, DWORD size) override;

    ByteBuffer& GetBuffer() { return _buffer; }
    const ByteBuffer& GetBuffer() const { return _buffer; }

    ByteBuffer _buffer;
};
