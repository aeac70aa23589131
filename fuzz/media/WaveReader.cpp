// Fuzz target: the RIFF WAVE reader over arbitrary bytes. Whatever the input,
// opening and reading must stay inside it; a file that opens must hand out
// exactly its data size.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/Sound/WaveFileReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x7FFFFFFF)
        return 0;
    // A copy of exactly the input, so reads past it are caught.
    std::vector<uint8_t> bytes(data, data + size);
    SoundMemorySource source(bytes.data(), static_cast<DWORD>(bytes.size()));
    WaveFileReader reader;
    if (FAILED(reader.Open(&source)))
        return 0;
    const WAVEFORMATEX* format = reader.GetFormat();
    if (!format)
        std::abort();
    if (format->cbSize && !reader.GetFormatExtra())
        std::abort();
    if (reader.GetDataSize() > size)
        std::abort();
    std::vector<uint8_t> chunk(4096);
    DWORD total = 0;
    for (;;) {
        DWORD read = 0;
        if (FAILED(reader.Read(chunk.data(), static_cast<DWORD>(chunk.size()), &read)) || read == 0)
            break;
        total += read;
    }
    if (total != reader.GetDataSize())
        std::abort();
    return 0;
}
