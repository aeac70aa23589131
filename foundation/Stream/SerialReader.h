// The byte-source interface every binary format is read from.
#pragma once

#include "platform/core/Types.h"

class SerialReader
{
public:
    // True only when all `size` bytes were delivered.
    virtual bool Read(void* npBuffer, DWORD size) = 0;

protected:
    // Readers are destroyed through their own type.
    ~SerialReader() = default;
};
