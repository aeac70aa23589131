// Buffered writer: straight into an entry of an archive being written, or
// through a 64 KB buffer into a disk file.
#pragma once

#include <vector>

#include "foundation/Stream/SerialWriter.h"
#include "platform/files/Files.h"
#include "platform/core/Types.h"

class HarnelArchive;

class BufferedFileWrite : public SerialWriter
{
public:
    static constexpr DWORD kFlushSize = 65536;

    BufferedFileWrite();
    ~BufferedFileWrite();
    BufferedFileWrite(const BufferedFileWrite&) = delete;
    BufferedFileWrite& operator=(const BufferedFileWrite&) = delete;

    // With an archive: a new entry of that (writing) archive; else a disk
    // file, replacing an existing one. A file still open is closed first.
    bool Open(const char* npName, HarnelArchive* npArchive = nullptr);
    bool Write(const void* npData, DWORD size) override;
    // Writes the waiting bytes of a disk file.
    bool Flush();
    // Flushes and closes; true only when both worked (true when nothing is open).
    bool Close();
    bool IsOpen() const { return _handle != INVALID_HANDLE_VALUE; }
    // Bytes waiting in the buffer.
    DWORD GetPending() const { return static_cast<DWORD>(_buffer.size()); }

private:
    HANDLE _handle;
    HarnelArchive* _npArchive;
    std::vector<BYTE> _buffer;
    DWORD _flushSize;
};
