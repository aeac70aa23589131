// A source filter that serves a random-access byte stream to a pulling
// downstream filter: one output pin with IAsyncReader over a CAsyncStream.
// Reads are synchronous and made one at a time under the stream's lock.
#pragma once

#include "platform/dshow/BaseClasses.h"

// The byte stream behind an asynchronous reader. For each read the reader
// calls Lock, SetPointer and, only when that answers S_OK, Read; then Unlock.
class CAsyncStream {
public:
    virtual ~CAsyncStream() = default;
    // S_OK when the position is inside the stream (its end included).
    virtual HRESULT SetPointer(LONGLONG position) = 0;
    // Reads from the current position; fewer bytes than asked means the end.
    // OLE_S_FIRST marks a discontinuity.
    virtual HRESULT Read(BYTE* buffer, LONG bytesToRead, BOOL aligned, LONG* bytesRead) = 0;
    virtual LONGLONG Size(LONGLONG* available = nullptr) = 0;
    virtual DWORD Alignment() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

class CAsyncReader;

// The reader's output pin. A null subtype in the reader's media type accepts
// whichever subtype the downstream pin proposes.
class CAsyncOutputPin : public CBasePin, public IAsyncReader {
public:
    CAsyncOutputPin(HRESULT* result, CAsyncReader* reader, CAsyncStream* stream, CCritSec* lock);
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CheckConnect(IPin* pin) override;

    // IPin stream control does not apply to a pulled pin; IAsyncReader's
    // flush has no queued requests to cancel.
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }

    // Only synchronous reads are served.
    HRESULT RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator**) override { return E_NOTIMPL; }
    HRESULT Request(IMediaSample*, uintptr_t) override { return E_NOTIMPL; }
    HRESULT WaitForNext(DWORD, IMediaSample**, uintptr_t*) override { return E_NOTIMPL; }
    HRESULT SyncReadAligned(IMediaSample* sample) override;
    HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
    HRESULT Length(LONGLONG* total, LONGLONG* available) override;

private:
    CAsyncReader* _reader;
    CAsyncStream* _stream;
    CCritSec _readLock;
};

class CAsyncReader : public CBaseFilter {
public:
    CAsyncReader(INonDelegatingUnknown* owner, CAsyncStream* stream, HRESULT* result, const GUID& clsid = GUID_NULL);
    ~CAsyncReader() override = default;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &_outputPin : nullptr; }

    const CMediaType& LoadType() const { return _mt; }
    void SetLoadType(const CMediaType& type) { _mt = type; }

protected:
    CCritSec _csFilter;
    CMediaType _mt{MEDIATYPE_Stream, GUID_NULL};
    CAsyncStream* _stream;
    CAsyncOutputPin _outputPin;
};
