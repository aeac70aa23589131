/*
 * Adapts a DataSource's byte calls to the signed, LONG-based stream interface of the asynchronous
 * reader, and answers COM interface queries for the filter that holds this adapter.
 */
#include "media/DirectShowPlayer/DataSourceFilter.h"

namespace Orvel {

HRESULT DataSourceStream::Read(BYTE* npBuffer, LONG bytesToRead, BOOL aligned, LONG* npRead)
{
    // Checked before the cast to DWORD, which would turn -1 into a request for 4294967295 bytes.
    if (bytesToRead < 0)
        return E_INVALIDARG;
    DWORD read = 0;
    HRESULT hr = _source->Read(npBuffer, static_cast<DWORD>(bytesToRead), aligned != FALSE, &read);
    if (read > static_cast<DWORD>(bytesToRead))
        read = static_cast<DWORD>(bytesToRead);
    if (npRead)
        *npRead = static_cast<LONG>(read);
    return hr;
}

LONGLONG DataSourceStream::Size(LONGLONG* npAvailable)
{
    int64_t available = 0;
    int64_t total = _source->GetSize(&available);
    if (npAvailable)
        *npAvailable = available;
    return total;
}

// The base is built before _sourceStream, so it receives the address of an object not yet
// constructed and must not read through it in its constructor.
DataSourceFilter::DataSourceFilter(DataSource* npSource, HRESULT* npResult, const CMediaType* npType)
    : CAsyncReader(nullptr, &_sourceStream, npResult), _sourceStream(npSource)
{
    if (npType)
        SetLoadType(*npType);
}

HRESULT DataSourceFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IAMovieSetup)
        return GetInterface(static_cast<IAMovieSetup*>(this), object);
    return CAsyncReader::NonDelegatingQueryInterface(iid, object);
}

} // namespace Orvel
