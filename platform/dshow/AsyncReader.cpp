/*
 * Serves byte ranges of a CAsyncStream to a downstream filter that pulls them through
 * IAsyncReader. The pin offers and checks the one media type held by its reader, so that type has
 * to be set before connecting. SyncRead and SyncReadAligned hold the pin's lock and the stream's
 * lock across seek and read, since both steps share the stream's current position.
 */
#include "platform/dshow/AsyncReader.h"

CAsyncOutputPin::CAsyncOutputPin(HRESULT* result, CAsyncReader* reader, CAsyncStream* stream, CCritSec* lock)
    : CBasePin(reader, lock, result, u"Output", PINDIR_OUTPUT), _reader(reader), _stream(stream)
{
}

HRESULT CAsyncOutputPin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IAsyncReader)
        return GetInterface(static_cast<IAsyncReader*>(this), object);
    return CBasePin::NonDelegatingQueryInterface(iid, object);
}

HRESULT CAsyncOutputPin::CheckMediaType(const CMediaType* type)
{
    const CMediaType& own = _reader->LoadType();
    if (!(type->majortype == own.majortype))
        return S_FALSE;
    if (!(own.subtype == GUID_NULL) && !(type->subtype == own.subtype))
        return S_FALSE;
    return S_OK;
}

HRESULT CAsyncOutputPin::GetMediaType(int position, CMediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    // VFW_S_NO_MORE_ITEMS is itself a success code, so callers compare with S_OK to find the end
    // of the list.
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = _reader->LoadType();
    return S_OK;
}

HRESULT CAsyncOutputPin::CheckConnect(IPin* pin)
{
    // The downstream pin pulls; it needs no memory transport of ours.
    return CBasePin::CheckConnect(pin);
}

HRESULT CAsyncOutputPin::SyncRead(LONGLONG position, LONG length, BYTE* buffer)
{
    if (length < 0 || position < 0)
        return E_INVALIDARG;
    if (!buffer && length > 0)
        return E_POINTER;
    CAutoLock lock(&_readLock);
    _stream->Lock();
    HRESULT hr = _stream->SetPointer(position);
    if (hr == S_OK) {
        LONG read = 0;
        hr = _stream->Read(buffer, length, FALSE, &read);
        if (SUCCEEDED(hr)) {
            // A short read still succeeds: asking for 100 bytes with 60 left gives S_FALSE,
            // without the count. OLE_S_FIRST has no sample to mark here, so a full read answers
            // S_OK.
            if (read != length)
                hr = S_FALSE;
            else if (hr == OLE_S_FIRST)
                hr = S_OK;
        }
    }
    _stream->Unlock();
    return hr;
}

HRESULT CAsyncOutputPin::SyncReadAligned(IMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    REFERENCE_TIME start = 0, end = 0;
    HRESULT hr = sample->GetTime(&start, &end);
    if (FAILED(hr))
        return hr;
    // Sample times carry byte positions in units of one second.
    LONGLONG position = start / UNITS;
    // With UNITS at 10,000,000, start 5,120,000,000 and end 15,360,000,000 give position 512 and
    // length 1024, which fit an alignment of 512.
    LONGLONG length = (end - start) / UNITS;
    DWORD align = _stream->Alignment();
    if (position < 0 || length < 0 || length > sample->GetSize() ||
        (align > 1 && (position % align != 0 || length % align != 0)))
        return VFW_E_BADALIGN;
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    CAutoLock lock(&_readLock);
    _stream->Lock();
    LONG read = 0;
    hr = _stream->SetPointer(position);
    if (hr == S_OK) {
        hr = _stream->Read(buffer, static_cast<LONG>(length), TRUE, &read);
        if (SUCCEEDED(hr)) {
            if (hr == OLE_S_FIRST) {
                sample->SetDiscontinuity(TRUE);
                hr = S_OK;
            }
            if (read != length)
                hr = S_FALSE;
        }
    }
    _stream->Unlock();
    // read is still 0 when SetPointer answers anything but S_OK, so no earlier length stays in the
    // sample.
    sample->SetActualDataLength(SUCCEEDED(hr) ? read : 0);
    return hr;
}

HRESULT CAsyncOutputPin::Length(LONGLONG* total, LONGLONG* available)
{
    if (!total || !available)
        return E_POINTER;
    *total = _stream->Size(available);
    return S_OK;
}

// The stream is borrowed: the reader does not delete it, so it must outlive the reader.
CAsyncReader::CAsyncReader(INonDelegatingUnknown* owner, CAsyncStream* stream, HRESULT* result, const GUID& clsid)
    : CBaseFilter(owner, &_csFilter, clsid), _stream(stream), _outputPin(result, this, stream, &_csFilter)
{
}
