/*
 * Turns the positioned reads of an IAsyncReader into a COM stream. Read and Seek share one
 * position: Read clips the request to the length the reader reports and advances by what it got,
 * while Seek moves the position without a range check and leaves that to the next Read. The object
 * holds a reference to the reader for its whole life.
 */
#include "media/DirectShowPlayer/StreamOnAsyncReader.h"

#include <cstring>

StreamOnAsyncReader::StreamOnAsyncReader(IAsyncReader* reader, LONGLONG position)
    : _reader(reader), _position(position)
{
    _reader->AddRef();
}

StreamOnAsyncReader::~StreamOnAsyncReader()
{
    _reader->Release();
}

HRESULT StreamOnAsyncReader::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IStream || iid == IID_IUnknown)
        return GetInterface(static_cast<IStream*>(this), object);
    if (iid == IID_ISequentialStream)
        return GetInterface(static_cast<ISequentialStream*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT StreamOnAsyncReader::Read(void* buffer, ULONG count, ULONG* read)
{
    if (!read)
        return E_POINTER;
    *read = 0;
    LONGLONG total = 0, available = 0;
    HRESULT hr = _reader->Length(&total, &available);
    if (FAILED(hr))
        return hr;
    if (_position >= total)
        return hr;
    // A position before the start (a seek may put it there) reads nothing.
    if (_position < 0)
        return E_FAIL;
    if (static_cast<ULONGLONG>(count) > static_cast<ULONGLONG>(total - _position))
        count = static_cast<ULONG>(total - _position);
    // SyncRead takes a signed LONG, so a larger request is cut to 2147483647 bytes and the caller
    // learns the shorter count from the result.
    if (count > 0x7FFFFFFFu)
        count = 0x7FFFFFFFu;
    hr = _reader->SyncRead(_position, static_cast<LONG>(count), static_cast<BYTE*>(buffer));
    // A failed read reports 0 bytes and leaves the position, so the same range can be asked for
    // again.
    if (FAILED(hr))
        count = 0;
    _position += count;
    *read = count;
    return hr;
}

HRESULT StreamOnAsyncReader::Seek(LARGE_INTEGER move, DWORD origin, ULONGLONG* newPosition)
{
    switch (origin) {
    case STREAM_SEEK_SET:
        _position = move.QuadPart;
        break;
    case STREAM_SEEK_CUR:
        // Added as unsigned numbers, since signed overflow is undefined; a negative move still
        // works, as 100 plus -30 wraps round to 70.
        _position = static_cast<LONGLONG>(static_cast<ULONGLONG>(_position) + static_cast<ULONGLONG>(move.QuadPart));
        break;
    case STREAM_SEEK_END: {
        LONGLONG total = 0, available = 0;
        HRESULT hr = _reader->Length(&total, &available);
        if (FAILED(hr))
            return hr;
        _position = static_cast<LONGLONG>(static_cast<ULONGLONG>(total) + static_cast<ULONGLONG>(move.QuadPart));
        break;
    }
    default:
        return E_INVALIDARG;
    }
    if (newPosition)
        *newPosition = static_cast<ULONGLONG>(_position);
    return S_OK;
}

HRESULT StreamOnAsyncReader::Stat(STATSTG* stat, DWORD)
{
    if (!stat)
        return E_POINTER;
    LONGLONG total = 0, available = 0;
    HRESULT hr = _reader->Length(&total, &available);
    if (FAILED(hr))
        return hr;
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    stat->cbSize = static_cast<ULONGLONG>(total);
    return S_OK;
}

HRESULT StreamOnAsyncReader::Clone(IStream** clone)
{
    if (!clone)
        return E_POINTER;
    // The copy starts at the same position and then moves independently. It holds its own
    // reference to the reader, and GetInterface gives it its first reference.
    StreamOnAsyncReader* copy = new StreamOnAsyncReader(_reader, _position);
    return GetInterface(static_cast<IStream*>(copy), reinterpret_cast<void**>(clone));
}
