// The simple file reader and writer behind SerialReader and SerialWriter.
#pragma once

#include "foundation/Str/StringBase.h"
#include "foundation/Stream/SerialReader.h"
#include "foundation/Stream/SerialWriter.h"
#include "platform/files/Files.h"

// Reads a data file through the archive file interface (LHFS), so it finds
// files of the mounted archives (and loose files beside them).
class FileReaderWin32 : public SerialReader
{
public:
    FileReaderWin32() = default;
    ~FileReaderWin32();
    FileReaderWin32(const FileReaderWin32&) = delete;
    FileReaderWin32& operator=(const FileReaderWin32&) = delete;

    // False for an empty name (an open file stays open). Otherwise closes an
    // open file and opens the name; true when it opened.
    bool Open(const StringBase& name);
    bool Read(void* npBuffer, DWORD size) override;
    // The file's size. Throws Orvel::InternalError "fr-gs-v" without an open
    // file and "fr-gs-g" when the size cannot be had.
    DWORD GetSize();
    bool IsOpen() const { return _handle != INVALID_HANDLE_VALUE; }
    void Close();

    HANDLE _handle = INVALID_HANDLE_VALUE;
};

// Writes a disk file (replacing an existing one).
class FileWriterWin32 : public SerialWriter
{
public:
    FileWriterWin32() = default;
    explicit FileWriterWin32(const char* npName);
    ~FileWriterWin32();
    FileWriterWin32(const FileWriterWin32&) = delete;
    FileWriterWin32& operator=(const FileWriterWin32&) = delete;

    bool Open(const char* npName);
    bool Write(const void* npData, DWORD size) override;
    bool IsOpen() const { return _handle != INVALID_HANDLE_VALUE; }
    void Close();

    HANDLE _handle = INVALID_HANDLE_VALUE;
};
