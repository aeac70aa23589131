// The graph's renderers: the video renderer draws RGB32 frames into its
// video window, the audio renderer plays PCM through the DirectSound-style
// mixer.
//
// Both present each sample at its time on the reference clock: stream time
// is the clock's time minus the start time the graph gives to Run. While the
// graph is paused a renderer takes the samples that are due by the pause
// position (the first frame is shown) and holds the next one. At the end of
// the stream it waits for the end of the last sample and then reports
// EC_COMPLETE to the graph, once per run. Stopping or flushing releases every
// waiting call at once.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/dshow/BaseClasses.h"
#include "platform/dshow/GraphBuilder.h"

constexpr GUID CLSID_VideoRenderer = {0x6F0C3B53, 0x2E0A, 0x4B8E, {0x9C, 0x51, 0x7D, 0x1B, 0x35, 0xA0, 0x64, 0x11}};
constexpr GUID CLSID_AudioRenderer = {0x6F0C3B54, 0x2E0A, 0x4B8E, {0x9C, 0x51, 0x7D, 0x1B, 0x35, 0xA0, 0x64, 0x11}};

// The reference clock: a steady clock in 100-nanosecond units.
REFERENCE_TIME ReferenceClockNow();

class RendererBase;

class RendererInputPin : public CBaseInputPin {
public:
    RendererInputPin(RendererBase* renderer, CCritSec* lock);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

private:
    RendererBase* _renderer;
};

class RendererBase : public CBaseFilter {
public:
    explicit RendererBase(const GUID& clsid);
    ~RendererBase() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &_input : nullptr; }
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    // VFW_S_STATE_INTERMEDIATE while paused and waiting for the first sample.
    HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;

    IPin* InputPin() { return &_input; }
    // The current stream time (frozen while paused, 0 while stopped).
    REFERENCE_TIME StreamTime();

protected:
    friend class RendererInputPin;

    virtual HRESULT CheckType(const CMediaType* type) = 0;
    virtual HRESULT SetType(const CMediaType* type) = 0;
    virtual void BreakType() {}
    // How long before its time a sample is taken.
    virtual REFERENCE_TIME Lead() const { return 0; }
    virtual HRESULT Render(IMediaSample* sample) = 0;
    // State changes, on the caller's thread after the pins have followed.
    virtual void OnActive() {}
    virtual void OnInactive() {}
    virtual void OnRunning() {}
    virtual void OnPaused() {}
    // The end of the last sample has been reached.
    virtual void OnEndReached() {}

private:
    HRESULT ReceiveSample(IMediaSample* sample);
    HRESULT EndOfStreamReached();
    void BeginFlush();
    void EndFlush();
    // True when the stream time reached the time; false when a stop or flush
    // came first.
    bool WaitForStreamTime(REFERENCE_TIME time);
    REFERENCE_TIME StreamTimeLocked() const;

    CCritSec _filterLock;
    RendererInputPin _input;

    std::mutex _mutex;
    std::condition_variable _cv;
    FILTER_STATE _clockState = State_Stopped;
    REFERENCE_TIME _runStart = 0;
    REFERENCE_TIME _pausedAt = 0; // stream time while paused
    unsigned _generation = 0;     // changes with each stop and flush
    bool _flushing = false;
    bool _gotSample = false;
    bool _endOfStream = false;
    bool _completed = false;
    REFERENCE_TIME _lastEnd = 0;
};

class VideoWindow;

class VideoRenderer : public RendererBase, public IVideoWindow {
public:
    VideoRenderer();
    ~VideoRenderer() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    VideoWindow& Window() { return *_window; }

    // IVideoWindow
    HRESULT put_Owner(OAHWND owner) override;
    HRESULT get_Owner(OAHWND* owner) override;
    HRESULT put_MessageDrain(OAHWND drain) override;
    HRESULT get_MessageDrain(OAHWND* drain) override;
    HRESULT put_WindowStyle(long style) override;
    HRESULT get_WindowStyle(long* style) override;
    HRESULT put_WindowStyleEx(long style) override;
    HRESULT get_WindowStyleEx(long* style) override;
    HRESULT put_Left(long left) override;
    HRESULT put_Top(long top) override;
    HRESULT put_Width(long width) override;
    HRESULT put_Height(long height) override;
    HRESULT GetWindowPosition(long* left, long* top, long* width, long* height) override;
    HRESULT put_FullScreenMode(long mode) override;
    HRESULT get_FullScreenMode(long* mode) override;
    HRESULT SetWindowForeground(long focus) override;

protected:
    HRESULT CheckType(const CMediaType* type) override;
    HRESULT SetType(const CMediaType* type) override;
    HRESULT Render(IMediaSample* sample) override;
    void OnActive() override;

private:
    std::unique_ptr<VideoWindow> _window;
    int _width = 0, _height = 0;
    bool _topDown = true;
};

struct IDirectSound8;
struct IDirectSoundBuffer;

class AudioRenderer : public RendererBase {
public:
    // Samples are written this far ahead of their time.
    static constexpr REFERENCE_TIME kLead = UNITS / 5;

    AudioRenderer();
    ~AudioRenderer() override;

    // Bytes given to the mixer so far (this run) and bytes dropped because
    // the mixer did not take them in time.
    uint64_t BytesWritten();
    uint64_t BytesDropped();

protected:
    HRESULT CheckType(const CMediaType* type) override;
    HRESULT SetType(const CMediaType* type) override;
    void BreakType() override;
    REFERENCE_TIME Lead() const override { return kLead; }
    HRESULT Render(IMediaSample* sample) override;
    void OnActive() override;
    void OnInactive() override;
    void OnRunning() override;
    void OnPaused() override;
    void OnEndReached() override;

private:
    void ReleaseBuffer();
    // Advances the count of bytes played from the mixer's play cursor.
    void TrackPlayCursor();
    void WriteRing(uint64_t at, const BYTE* data, DWORD bytes);

    std::mutex _bufferMutex;
    IDirectSound8* _device = nullptr;
    IDirectSoundBuffer* _buffer = nullptr;
    DWORD _bufferBytes = 0;
    DWORD _blockAlign = 0;
    DWORD _bytesPerSecond = 0;
    uint16_t _channels = 0, _bits = 0;
    uint32_t _rate = 0;
    uint64_t _written = 0; // bytes written since the start of the run
    uint64_t _played = 0;  // bytes the play cursor passed
    uint64_t _dropped = 0;
    DWORD _lastCursor = 0;
    bool _playing = false;
};
