// The base of the decoders: one input pin that takes compressed samples and
// one output pin that delivers what they decode to, on the thread that
// delivered the input. The output pin offers its types only once the input
// is connected. Stream control (end of stream, flushes, segments) passes
// downstream in order with the samples.
//
// Locks: connection and state changes hold the filter lock; Receive, the
// end of stream and the end of a flush hold the streaming lock, which Stop
// takes only after the pins are inactive (so a delivery blocked downstream
// or in the allocator has returned first).
#pragma once

#include "platform/dshow/BaseClasses.h"

class TransformFilter;

class TransformInputPin : public CBaseInputPin {
public:
    TransformInputPin(TransformFilter* filter, CCritSec* lock);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
    TransformFilter* _transform;
};

class TransformOutputPin : public CBaseOutputPin {
public:
    TransformOutputPin(TransformFilter* filter, CCritSec* lock);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

private:
    TransformFilter* _transform;
};

class TransformFilter : public CBaseFilter {
public:
    explicit TransformFilter(const GUID& clsid);
    ~TransformFilter() override = default;

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override;
    HRESULT Stop() override;

    IPin* InputPin() { return &_input; }
    IPin* OutputPin() { return &_output; }

protected:
    friend class TransformInputPin;
    friend class TransformOutputPin;

    // S_OK when the compressed type can be decoded.
    virtual HRESULT CheckInputType(const CMediaType* type) = 0;
    // The input is connected with the type: set up the decoder.
    virtual HRESULT SetInputType(const CMediaType* type) = 0;
    // The input is disconnected: let the decoder go.
    virtual void BreakInput() = 0;
    // The output's types (with the input connected); VFW_S_NO_MORE_ITEMS past the last.
    virtual HRESULT GetOutputType(int position, CMediaType* type) = 0;
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    // Decodes one sample and delivers what comes out (streaming lock held).
    virtual HRESULT Transform(IMediaSample* sample) = 0;
    // The end of the stream: delivers what the decoder still holds.
    virtual void Drain() = 0;
    // Drops what the decoder holds (a flush or a stop).
    virtual void Flush() = 0;

    HRESULT GetOutputBuffer(IMediaSample** sample);
    HRESULT DeliverOutput(IMediaSample* sample);
    const CMediaType& OutputType() const { return _output.CurrentMediaType(); }
    bool OutputConnected() const { return _output.IsConnected(); }

    CCritSec _filterLock;
    CCritSec _streamLock;

private:
    TransformInputPin _input;
    TransformOutputPin _output;
};
