/*
 * Passes samples from an input pin through a decoder and on to an output pin. The pins do no
 * decoding: each call on them goes to the filter's virtual methods or is relayed downstream.
 * Samples, the end of the stream and decoder set-up take turns on the streaming lock, while the
 * start of a flush goes past it.
 */
#include "platform/dshow/TransformFilter.h"

// ---------------------------------------------------------------- input pin

TransformInputPin::TransformInputPin(TransformFilter* filter, CCritSec* lock)
    : CBaseInputPin(filter, lock, nullptr, u"In"), _transform(filter)
{
}

HRESULT TransformInputPin::CheckMediaType(const CMediaType* type)
{
    // Any result but S_OK, success codes such as S_FALSE included, counts as a refusal.
    return _transform->CheckInputType(type) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TransformInputPin::CompleteConnect(IPin* receivePin)
{
    HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
    if (FAILED(hr))
        return hr;
    CAutoLock lock(&_transform->_streamLock);
    return _transform->SetInputType(&_mt);
}

HRESULT TransformInputPin::BreakConnect()
{
    {
        // The decoder is let go under the streaming lock, so not in the middle of a sample.
        CAutoLock lock(&_transform->_streamLock);
        _transform->BreakInput();
    }
    return CBaseInputPin::BreakConnect();
}

HRESULT TransformInputPin::Receive(IMediaSample* sample)
{
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    CAutoLock lock(&_transform->_streamLock);
    // A flush or stop may have begun while this call waited for the lock, so the state is checked
    // again and a late sample dropped.
    if (IsFlushing() || IsStopped())
        return S_FALSE;
    if (!_transform->OutputConnected())
        return VFW_E_NOT_CONNECTED;
    return _transform->Transform(sample);
}

HRESULT TransformInputPin::EndOfStream()
{
    CAutoLock lock(&_transform->_streamLock);
    if (IsFlushing() || IsStopped())
        return S_OK;
    // Draining first puts the decoder's remaining output ahead of the end of the stream.
    _transform->Drain();
    return _transform->_output.DeliverEndOfStream();
}

HRESULT TransformInputPin::BeginFlush()
{
    // The streaming lock is not taken, since a Receive blocked downstream may hold it; passing the
    // flush on lets that call return.
    CBaseInputPin::BeginFlush();
    return _transform->_output.DeliverBeginFlush();
}

HRESULT TransformInputPin::EndFlush()
{
    {
        CAutoLock lock(&_transform->_streamLock);
        _transform->Flush();
    }
    // Downstream leaves the flush before this pin does, so no new sample is let through while the
    // next filter is still flushing.
    HRESULT hr = _transform->_output.DeliverEndFlush();
    CBaseInputPin::EndFlush();
    return hr;
}

HRESULT TransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    CBasePin::NewSegment(start, stop, rate);
    return _transform->_output.DeliverNewSegment(start, stop, rate);
}

// ---------------------------------------------------------------- output pin

TransformOutputPin::TransformOutputPin(TransformFilter* filter, CCritSec* lock)
    : CBaseOutputPin(filter, lock, nullptr, u"Out"), _transform(filter)
{
}

HRESULT TransformOutputPin::CheckMediaType(const CMediaType* type)
{
    if (!_transform->_input.IsConnected())
        return VFW_E_NOT_CONNECTED;
    for (int i = 0;; ++i) {
        // Walks the filter's offers from position 0; the first result other than S_OK ends the
        // search.
        CMediaType offered;
        if (_transform->GetOutputType(i, &offered) != S_OK)
            return VFW_E_TYPE_NOT_ACCEPTED;
        if (offered == *type)
            return S_OK;
    }
}

HRESULT TransformOutputPin::GetMediaType(int position, CMediaType* type)
{
    if (!_transform->_input.IsConnected())
        return VFW_S_NO_MORE_ITEMS;
    return _transform->GetOutputType(position, type);
}

HRESULT TransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    return _transform->DecideBufferSize(allocator, request);
}

// ---------------------------------------------------------------- filter

TransformFilter::TransformFilter(const GUID& clsid)
    : CBaseFilter(nullptr, &_filterLock, clsid), _input(this, &_filterLock), _output(this, &_filterLock)
{
}

CBasePin* TransformFilter::GetPin(int n)
{
    if (n == 0)
        return &_input;
    if (n == 1)
        return &_output;
    return nullptr;
}

HRESULT TransformFilter::Stop()
{
    HRESULT hr = CBaseFilter::Stop();
    CAutoLock lock(&_streamLock);
    Flush();
    return hr;
}

HRESULT TransformFilter::GetOutputBuffer(IMediaSample** sample)
{
    return _output.GetDeliveryBuffer(sample, nullptr, nullptr, 0);
}

HRESULT TransformFilter::DeliverOutput(IMediaSample* sample)
{
    return _output.Deliver(sample);
}
