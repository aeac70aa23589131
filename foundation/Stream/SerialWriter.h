// The byte-sink interface every binary format is written to.
#pragma once

#include "platform/core/Types.h"

class SerialWriter
{
public:
    // True when all `size` bytes were taken.
    virtual bool Write(const void* npData, DWORD size) = 0;

protected:
    // Writers are destroyed through their own type.
    ~SerialWriter() = default;
};
