// A renderer stand-in for the video tests and the demultiplexer fuzz target:
// one input pin that accepts any media type, takes every sample at once and
// records its times, flags and size, the end-of-stream calls, flushes and
// segments.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/dshow/BaseClasses.h"

// Ends a filter graph in a test and keeps a record of what arrives at its pin. Calls from upstream
// land in the nested pin, which first lets the base class judge samples and flushes and then
// writes to the sink's lists under _mutex. Tests read copies of those lists, or block on _cv until
// enough samples or end-of-stream calls have come. In hold mode the sink also keeps a reference to
// each sample, given up on flush, stop or destruction.
class VideoTestSink : public CBaseFilter {
public:
    struct Sample {
        // In units of 100 ns, and meaningful only when hasTime is set.
        REFERENCE_TIME start = 0, end = 0;
        bool hasTime = false;
        bool sync = false, preroll = false, discontinuity = false;
        LONG length = 0;
    };

    VideoTestSink() : CBaseFilter(nullptr, &_lock, GUID_NULL), _pin(this) {}

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &_pin : nullptr; }
    IPin* InputPin() { return &_pin; }

    std::vector<Sample> Samples()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _samples;
    }
    int EndOfStreamCount()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _endOfStream;
    }
    int FlushCount()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _flushes;
    }
    std::vector<REFERENCE_TIME> SegmentStarts()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _segments;
    }
    // Forgets the records only. Hold mode and the samples being held stay as they are.
    void Clear()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _samples.clear();
        _endOfStream = 0;
        _flushes = 0;
        _segments.clear();
    }
    // Keeps every sample it receives until a flush or a stop.
    void HoldSamples(bool hold)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Switching this off affects later samples; those already held wait for a flush or a stop.
        _hold = hold;
    }
    // Counts everything since the last Clear, so samples already there satisfy it at once. False
    // means that the time ran out.
    bool WaitForSamples(size_t count, int milliseconds)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _cv.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return _samples.size() >= count; });
    }
    ~VideoTestSink() override { ReleaseHeld(); }
    // True when at least `count` end-of-stream calls came within the time.
    bool WaitForEndOfStream(int count, int milliseconds)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _cv.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return _endOfStream >= count; });
    }

private:
    // The list is swapped out under the lock and released outside it, because Release can run
    // allocator code. Callers must not hold _mutex, which is not recursive.
    void ReleaseHeld()
    {
        std::vector<IMediaSample*> held;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            held.swap(_held);
        }
        for (auto* sample : held)
            sample->Release();
    }

    class Pin : public CBaseInputPin {
    public:
        explicit Pin(VideoTestSink* sink) : CBaseInputPin(sink, &sink->_lock, nullptr, u"In"), _sink(sink) {}
        HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
        HRESULT Receive(IMediaSample* sample) override
        {
            HRESULT hr = CBaseInputPin::Receive(sample);
            // The base class answers S_FALSE during a flush, which is a success code, so the test
            // is against S_OK and such a sample is not recorded.
            if (hr != S_OK)
                return hr;
            Sample s;
            s.hasTime = SUCCEEDED(sample->GetTime(&s.start, &s.end));
            s.sync = sample->IsSyncPoint() == S_OK;
            s.preroll = sample->IsPreroll() == S_OK;
            s.discontinuity = sample->IsDiscontinuity() == S_OK;
            s.length = sample->GetActualDataLength();
            std::lock_guard<std::mutex> lock(_sink->_mutex);
            _sink->_samples.push_back(s);
            if (_sink->_hold) {
                // Like a renderer that does not consume: the buffer stays taken.
                sample->AddRef();
                _sink->_held.push_back(sample);
            }
            _sink->_cv.notify_all();
            return S_OK;
        }
        HRESULT Inactive() override
        {
            // Held buffers go back before the base class decommits the allocator.
            _sink->ReleaseHeld();
            return CBaseInputPin::Inactive();
        }
        HRESULT EndOfStream() override
        {
            std::lock_guard<std::mutex> lock(_sink->_mutex);
            ++_sink->_endOfStream;
            _sink->_cv.notify_all();
            return S_OK;
        }
        HRESULT BeginFlush() override
        {
            // The base class marks the pin as flushing first, so a sample arriving later is
            // refused instead of being held anew.
            CBaseInputPin::BeginFlush();
            _sink->ReleaseHeld();
            std::lock_guard<std::mutex> lock(_sink->_mutex);
            ++_sink->_flushes;
            return S_OK;
        }
        HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override
        {
            CBaseInputPin::NewSegment(start, stop, rate);
            std::lock_guard<std::mutex> lock(_sink->_mutex);
            _sink->_segments.push_back(start);
            return S_OK;
        }

    private:
        VideoTestSink* _sink;
    };

    // Declared before _pin, which is given its address, so it is constructed earlier and destroyed
    // later.
    CCritSec _lock;
    Pin _pin;
    std::mutex _mutex;
    std::condition_variable _cv;
    std::vector<Sample> _samples;
    int _endOfStream = 0;
    int _flushes = 0;
    std::vector<REFERENCE_TIME> _segments;
    bool _hold = false;
    // Holds one reference for each entry.
    std::vector<IMediaSample*> _held;
};
