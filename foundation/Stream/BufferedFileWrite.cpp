/*
 * Writes bytes to a new disk file or to an archive entry, chosen at Open by the archive pointer.
 * Archive data goes straight through, while disk data gathers in _buffer and leaves in blocks of
 * _flushSize. Close sends the last partial block, so a disk file is complete only after a Close
 * that answered true.
 */
#include "foundation/Stream/BufferedFileWrite.h"

#include <algorithm>

#include "foundation/Archive/HarnelArchive.h"

BufferedFileWrite::BufferedFileWrite()
    : _handle(INVALID_HANDLE_VALUE), _npArchive(nullptr), _flushSize(kFlushSize)
{
    _buffer.reserve(kFlushSize);
}

BufferedFileWrite::~BufferedFileWrite()
{
    // The result is lost here; a caller who must know whether the last bytes were written calls
    // Close itself.
    Close();
}

bool BufferedFileWrite::Open(const char* npName, HarnelArchive* npArchive)
{
    // Tested before Close, so a null name leaves the current file open.
    if (!npName)
        return false;
    // A file still open is finished first, so its waiting bytes go to it and
    // not to the new file.
    Close();
    _npArchive = npArchive;
    if (npArchive)
        _handle = npArchive->OpenFile(npName, GENERIC_WRITE);
    else
        _handle = CreateFileA(npName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, nullptr);
    return _handle != INVALID_HANDLE_VALUE;
}

bool BufferedFileWrite::Write(const void* npData, DWORD size)
{
    if (size == 0)
        return true;
    if (!npData || _handle == INVALID_HANDLE_VALUE)
        return false;
    if (_npArchive)
    {
        DWORD written = 0;
        return _npArchive->WriteFile(_handle, npData, size, &written) && written == size;
    }
    const BYTE* in = static_cast<const BYTE*>(npData);
    while (size > 0)
    {
        // Takes only what fits. With 65000 bytes waiting, a write of 1000 adds 536, sends the full
        // 65536 and leaves 464 waiting.
        DWORD n = std::min<DWORD>(size, _flushSize - static_cast<DWORD>(_buffer.size()));
        _buffer.insert(_buffer.end(), in, in + n);
        in += n;
        size -= n;
        if (_buffer.size() >= _flushSize)
        {
            DWORD written = 0;
            if (!WriteFile(_handle, _buffer.data(), static_cast<DWORD>(_buffer.size()), &written, nullptr) ||
                written != _buffer.size())
                return false;
            _buffer.clear();
        }
    }
    return true;
}

bool BufferedFileWrite::Flush()
{
    // Archive writes never wait in the buffer, so there is nothing to send.
    if (_npArchive || _buffer.empty())
        return true;
    DWORD written = 0;
    if (!WriteFile(_handle, _buffer.data(), static_cast<DWORD>(_buffer.size()), &written, nullptr) ||
        written != _buffer.size())
        return false;
    _buffer.clear();
    return true;
}

bool BufferedFileWrite::Close()
{
    if (_handle == INVALID_HANDLE_VALUE)
        return true;
    // Needs the handle, so it precedes closing; the handle is closed even when the flush fails.
    bool flushed = Flush();
    bool closed = _npArchive ? _npArchive->CloseFile(_handle) : CloseHandle(_handle) != FALSE;
    _handle = INVALID_HANDLE_VALUE;
    // Bytes left by a failed flush are dropped, or they would end up at the head of the next file
    // opened.
    _buffer.clear();
    return flushed && closed;
}
