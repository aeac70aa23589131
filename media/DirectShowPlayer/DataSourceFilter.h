// The source filter that serves an Orvel::DataSource to the filter graph:
// an asynchronous reader whose one output pin answers IAsyncReader.
#pragma once

#include "media/DirectShowPlayer/DataSource.h"
#include "platform/dshow/AsyncReader.h"

namespace Orvel {

// The asynchronous reader's view of a data source.
class DataSourceStream : public CAsyncStream
{
public:
    explicit DataSourceStream(DataSource* npSource) : _source(npSource) {}
    HRESULT SetPointer(LONGLONG position) override { return _source->Seek(position); }
    HRESULT Read(BYTE* npBuffer, LONG bytesToRead, BOOL aligned, LONG* npRead) override;
    LONGLONG Size(LONGLONG* npAvailable) override;
    DWORD Alignment() override { return _source->GetAlignment(); }
    void Lock() override { _source->Lock(); }
    void Unlock() override { _source->Unlock(); }

private:
    DataSource* _source;
};

class DataSourceFilter : public CAsyncReader, public IAMovieSetup
{
public:
    // The source is not owned and must outlive the filter. The pin announces
    // the given media type, or MEDIATYPE_Stream with any subtype.
    DataSourceFilter(DataSource* npSource, HRESULT* npResult, const CMediaType* npType = nullptr);
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // The filter is never registered with the system.
    HRESULT Register() override { return S_OK; }
    HRESULT Unregister() override { return S_OK; }

private:
    DataSourceStream _sourceStream;
};

} // namespace Orvel
