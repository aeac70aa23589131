/*
 * Reads a media file through one LHFS handle, which the constructor opens and the destructor
 * closes. The size is read once at opening; Seek checks positions against it and moves the
 * handle's file pointer, from which the next Read goes on.
 */
#include "media/DirectShowPlayer/FileSource.h"

#include "foundation/Archive/LHFS.h"
#include "foundation/Exception.h"

FileSource::FileSource(const StringBase& fileName)
{
    _handle = LHFS::CreateFile(fileName.GetBegin(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN);
    if (_handle == INVALID_HANDLE_VALUE)
        throw Orvel::InternalError(StringBase::Format("fs-ctor-cf(%d)", static_cast<int>(GetLastError())));
    DWORD high = 0;
    DWORD low = LHFS::GetFileSize(_handle, &high);
    if (low == 0xFFFFFFFFu) {
        // The error code is taken before CloseHandle, which may overwrite the thread's last error.
        DWORD error = GetLastError();
        LHFS::CloseHandle(_handle);
        _handle = INVALID_HANDLE_VALUE;
        throw Orvel::InternalError(StringBase::Format("fs-ctor-gfs(%d)", static_cast<int>(error)));
    }
    // A high part of 1 and a low part of 5 give 4294967301 bytes.
    _size = (static_cast<uint64_t>(high) << 32) + low;
}

FileSource::~FileSource()
{
    if (_handle != INVALID_HANDLE_VALUE) {
        LHFS::CloseHandle(_handle);
        _handle = INVALID_HANDLE_VALUE;
    }
}

HRESULT FileSource::Seek(int64_t position)
{
    // A position equal to the size is allowed; S_FALSE leaves the file pointer where it was.
    if (position < 0 || static_cast<uint64_t>(position) > _size)
        return S_FALSE;
    LONG high = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
    LHFS::SetFilePointer(_handle, static_cast<LONG>(static_cast<uint32_t>(position)), &high, FILE_BEGIN);
    return S_OK;
}

HRESULT FileSource::Read(BYTE* npBuffer, DWORD count, bool, DWORD* npRead)
{
    DWORD read = 0;
    bool ok = LHFS::ReadFile(_handle, npBuffer, count, &read);
    if (npRead)
        *npRead = ok ? read : 0;
    return ok ? S_OK : E_FAIL;
}

int64_t FileSource::GetSize(int64_t* npAvailable)
{
    if (npAvailable)
        *npAvailable = static_cast<int64_t>(_size);
    return static_cast<int64_t>(_size);
}
