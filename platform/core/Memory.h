// The machine's memory figures, as the start-up code reads them to size the
// graphics caches. Sizes are 32-bit byte counts that saturate at 4 GiB - 1,
// the way a 32-bit program is told about a larger machine.
#pragma once

#include "platform/core/Types.h"

struct MEMORYSTATUS {
    DWORD dwLength;     // sizeof(MEMORYSTATUS)
    DWORD dwMemoryLoad; // per cent of the physical memory in use
    DWORD dwTotalPhys;  // physical memory, bytes
    DWORD dwAvailPhys;  // free physical memory, bytes
};

void GlobalMemoryStatus(MEMORYSTATUS* status);
