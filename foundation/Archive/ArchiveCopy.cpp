// Copies between archive entries and streams.
#include <vector>

#include "foundation/Archive/HarnelArchive.h"
#include "foundation/Stream/BufferedFile.h"
#include "foundation/Stream/BufferedFileWrite.h"
#include "foundation/Stream/SerialWriter.h"

// On false, pieces copied before the failure have already gone to the writer and are not taken
// back.
bool CopyArchiveFileTo(HarnelArchive& archive, const char* npEntryName, SerialWriter& writer)
{
    BufferedFile file;
    if (!file.Open(npEntryName, &archive, false))
        return false;
    // The whole entry from its first byte, whatever its first bytes look like.
    if (!file.Seek(0))
        return false;
    std::vector<BYTE> piece(kArchiveBlockBufferSize);
    DWORD left = file.GetSize();
    while (left > 0)
    {
        // The last piece is only what remains: 70000 bytes go as 32780, 32780 and 4440.
        DWORD n = left < piece.size() ? left : static_cast<DWORD>(piece.size());
        if (!file.Read(piece.data(), n) || !writer.Write(piece.data(), n))
            return false;
        left -= n;
    }
    return true;
}

bool CopyFileIntoArchive(HarnelArchive& archive, BufferedFile& file, const char* npEntryName)
{
    BufferedFileWrite writer;
    if (!writer.Open(npEntryName, &archive))
        return false;
    std::vector<BYTE> piece(kArchiveBlockBufferSize);
    bool ok = true;
    for (;;)
    {
        DWORD got = 0;
        // Copying starts at the file's current position. The byte count alone steers the loop: a
        // short read is still written and 0 ends it, so the position check afterwards tells the
        // end from a failed read.
        file.Read(piece.data(), static_cast<DWORD>(piece.size()), &got);
        if (got == 0)
            break;
        if (!writer.Write(piece.data(), got))
        {
            ok = false;
            break;
        }
    }
    // Everything must have been read.
    if (file.GetPosition() < file.GetSize())
        ok = false;
    // Close stands first so that it runs even when ok is already false.
    return writer.Close() && ok;
}
