// The IStream the Windows Media reader reads: a position of its own over the
// IAsyncReader of the source filter's pin.
#pragma once

#include "platform/dshow/BaseClasses.h"
#include "platform/wmreader/Stream.h"

class StreamOnAsyncReader : public CUnknown, public IStream
{
public:
    StreamOnAsyncReader(IAsyncReader* reader, LONGLONG position);
    ~StreamOnAsyncReader() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // Reads at most up to the end of the data; 0 bytes at or past it.
    HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULONGLONG* newPosition) override;
    HRESULT Stat(STATSTG* stat, DWORD flags) override;
    HRESULT Clone(IStream** clone) override;

    HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT SetSize(ULONGLONG) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULONGLONG, ULONGLONG*, ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }

    LONGLONG Position() const { return _position; }

private:
    IAsyncReader* _reader;
    LONGLONG _position;
};
