// Fuzz target: block decompression of arbitrary bytes, and the compressor's
// round trip on them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/Archive/HarnelArchive.h"

// Decompresses the raw input into one block buffer, where any result is accepted, then compresses
// the same bytes and aborts unless decompression restores them exactly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<BYTE> out(kArchiveBlockBufferSize);
    if (size <= 0xFFFF)
        HarnelArchive::DecompressBlock(out.data(), data, static_cast<DWORD>(size));

    if (size >= 1 && size <= kArchiveBlockCapacity)
    {
        std::vector<BYTE> stored(size + 8);
        WORD length = HarnelArchive::CompressBytes(data, static_cast<DWORD>(size), stored.data());
        // Compression may add at most one byte: 100 input bytes may give 101, within the 108
        // allocated.
        if (length > size + 1)
            std::abort();
        WORD produced = HarnelArchive::DecompressBlock(out.data(), stored.data(), length);
        if (produced != size || std::memcmp(out.data(), data, size) != 0)
            std::abort();
    }
    return 0;
}
