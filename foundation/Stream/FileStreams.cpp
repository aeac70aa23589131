/*
 * Gives unbuffered reading and writing over a single handle, each call going directly to the file
 * interface. Reading goes through LHFS, while writing uses Win32 directly and so creates plain
 * disk files. Both classes close their handle on destruction and before opening another.
 */
#include "foundation/Stream/FileStreams.h"

#include "foundation/Archive/LHFS.h"
#include "foundation/Exception.h"

FileReaderWin32::~FileReaderWin32()
{
    Close();
}

void FileReaderWin32::Close()
{
    if (_handle != INVALID_HANDLE_VALUE)
    {
        LHFS::CloseHandle(_handle);
        _handle = INVALID_HANDLE_VALUE;
    }
}

bool FileReaderWin32::Open(const StringBase& name)
{
    if (name.IsEmpty())
        return false;
    Close();
    _handle = LHFS::CreateFile(name.GetBegin(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN);
    return _handle != INVALID_HANDLE_VALUE;
}

bool FileReaderWin32::Read(void* npBuffer, DWORD size)
{
    DWORD got = 0;
    if (!LHFS::ReadFile(_handle, npBuffer, size, &got, nullptr))
        return false;
    // All or nothing: a read that meets the end of the file early answers false.
    return got == size;
}

DWORD FileReaderWin32::GetSize()
{
    if (_handle == INVALID_HANDLE_VALUE)
        throw Orvel::InternalError("fr-gs-v");
    DWORD size = LHFS::GetFileSize(_handle, nullptr);
    if (size == INVALID_FILE_SIZE)
        throw Orvel::InternalError("fr-gs-g");
    return size;
}

FileWriterWin32::FileWriterWin32(const char* npName)
{
    // A constructor cannot return the result, so callers check IsOpen.
    Open(npName);
}

FileWriterWin32::~FileWriterWin32()
{
    Close();
}

bool FileWriterWin32::Open(const char* npName)
{
    if (!npName)
        return false;
    Close();
    // An existing file is emptied at once, before anything is written. The sharing flag lets
    // others open it for writing meanwhile.
    _handle = CreateFileA(npName, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return _handle != INVALID_HANDLE_VALUE;
}

bool FileWriterWin32::Write(const void* npData, DWORD size)
{
    DWORD written = 0;
    if (!WriteFile(_handle, npData, size, &written, nullptr))
        return false;
    // A partial write counts as a failure, though its bytes are already in the file.
    return written == size;
}

void FileWriterWin32::Close()
{
    if (_handle != INVALID_HANDLE_VALUE)
    {
        CloseHandle(_handle);
        _handle = INVALID_HANDLE_VALUE;
    }
}
