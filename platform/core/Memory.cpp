/*
 * Fills the memory status from the system's page counts. Sums stay in 64 bits and saturate only
 * when stored, so the load percentage holds above 4 GiB.
 */
#include "platform/core/Memory.h"

#include <unistd.h>

#include <cstdint>

namespace {

DWORD Saturate(uint64_t bytes) { return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : DWORD(bytes); }

uint64_t Pages(int name)
{
    const long pages = sysconf(name);
    // sysconf returns -1 on failure, which counts as no pages.
    return pages > 0 ? uint64_t(pages) : 0;
}

} // namespace

void GlobalMemoryStatus(MEMORYSTATUS* status)
{
    if (!status)
        return;
    const long pageSize = sysconf(_SC_PAGESIZE);
    const uint64_t page = pageSize > 0 ? uint64_t(pageSize) : 4096;
    const uint64_t total = Pages(_SC_PHYS_PAGES) * page;
    const uint64_t avail = Pages(_SC_AVPHYS_PAGES) * page;
    status->dwLength = sizeof(MEMORYSTATUS);
    status->dwTotalPhys = Saturate(total);
    status->dwAvailPhys = Saturate(avail);
    // Clamping avail keeps the unsigned subtraction from wrapping; 2 GiB free of 8 gives 75.
    status->dwMemoryLoad = total ? DWORD((total - (avail < total ? avail : total)) * 100 / total) : 0;
}
