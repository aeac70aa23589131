/*
 * Plays the end of a graph: each timed sample is held until its moment on the stream clock, then
 * drawn in the video window or copied into a looping DirectSound buffer. The input pin passes
 * samples, end of stream and flushes to RendererBase, which does the waiting; the derived classes
 * supply the type checks, the output and the reactions to state changes. Clock state and stream
 * flags share one mutex and condition variable, through which Stop, Pause, Run and a flush wake a
 * waiting delivery thread. The sound buffer and its byte counters have a mutex of their own.
 */
#include "platform/dshow/Renderers.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/dshow/Decoders.h"
#include "platform/dshow/MediaFormats.h"
#include "platform/dshow/VideoWindow.h"
#include "platform/dsound/DSound.h"

namespace {

// The longest single wait; a wait is re-checked at least this often.
constexpr auto kWaitSlice = std::chrono::milliseconds(100);
// The mixer buffer of the audio renderer, in seconds of sound.
constexpr DWORD kAudioBufferSeconds = 1;

} // namespace

// Counts 100-nanosecond units on the steady clock, which changes to the system time do not move.
// The start time given to Run must come from this same clock.
REFERENCE_TIME ReferenceClockNow()
{
    using namespace std::chrono;
    return duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(steady_clock::now().time_since_epoch()).count();
}

// ================================================================ input pin

RendererInputPin::RendererInputPin(RendererBase* renderer, CCritSec* lock)
    : CBaseInputPin(renderer, lock, nullptr, u"In"), _renderer(renderer)
{
}

HRESULT RendererInputPin::CheckMediaType(const CMediaType* type)
{
    return _renderer->CheckType(type) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// The renderer takes over the type only after the base class has accepted the connection; its
// refusal is returned as the result of connecting.
HRESULT RendererInputPin::CompleteConnect(IPin* receivePin)
{
    HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
    return FAILED(hr) ? hr : _renderer->SetType(&_mt);
}

HRESULT RendererInputPin::BreakConnect()
{
    _renderer->BreakType();
    return CBaseInputPin::BreakConnect();
}

HRESULT RendererInputPin::Receive(IMediaSample* sample)
{
    // Anything but S_OK from the base class, success codes included, means the sample is not to be
    // rendered.
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    return _renderer->ReceiveSample(sample);
}

// May block the delivery thread until the last sample has played out, because the renderer waits
// for that time before it reports completion.
HRESULT RendererInputPin::EndOfStream()
{
    if (IsStopped() || IsFlushing())
        return S_OK;
    return _renderer->EndOfStreamReached();
}

// The pin is put into flushing first and the renderer woken second, so the delivery thread does
// not leave its wait only to bring in another sample. EndFlush goes the opposite way: the renderer
// is ready before the pin opens again.
HRESULT RendererInputPin::BeginFlush()
{
    CBaseInputPin::BeginFlush();
    _renderer->BeginFlush();
    return S_OK;
}

HRESULT RendererInputPin::EndFlush()
{
    _renderer->EndFlush();
    return CBaseInputPin::EndFlush();
}

// ================================================================ renderer base

RendererBase::RendererBase(const GUID& clsid) : CBaseFilter(nullptr, &_filterLock, clsid), _input(this, &_filterLock) {}

RendererBase::~RendererBase() = default;

// The caller holds _mutex. Running time is counted from the start given to Run, paused time stands
// still, and stopped time is 0.
REFERENCE_TIME RendererBase::StreamTimeLocked() const
{
    if (_clockState == State_Running)
        return ReferenceClockNow() - _runStart;
    return _clockState == State_Paused ? _pausedAt : 0;
}

REFERENCE_TIME RendererBase::StreamTime()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return StreamTimeLocked();
}

// Resets the stream state and wakes any waiting sample before the base class stops the filter, so
// delivery is not left waiting for a time that will not come.
HRESULT RendererBase::Stop()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _clockState = State_Stopped;
        // A waiter compares this number with the one it began with, so it notices the stop even if
        // the filter is paused again before it wakes.
        ++_generation;
        _gotSample = false;
        _endOfStream = false;
        _completed = false;
        _lastEnd = 0;
        _pausedAt = 0;
        _cv.notify_all();
    }
    // Must be read before the base class changes the state.
    const bool wasActive = IsActive();
    HRESULT hr = CBaseFilter::Stop();
    if (wasActive)
        OnInactive();
    return hr;
}

HRESULT RendererBase::Pause()
{
    const bool wasStopped = IsStopped();
    const bool wasRunning = State() == State_Running;
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr))
        return hr;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Taken only when coming from running: a start at 5 s and a pause at 8 s freeze stream
        // time at 3 s. Pausing again keeps the value, and after a stop it is 0.
        if (_clockState == State_Running)
            _pausedAt = ReferenceClockNow() - _runStart;
        _clockState = State_Paused;
        _cv.notify_all();
    }
    if (wasStopped)
        OnActive();
    if (wasRunning)
        OnPaused();
    return hr;
}

HRESULT RendererBase::Run(REFERENCE_TIME start)
{
    const bool wasStopped = IsStopped();
    HRESULT hr = CBaseFilter::Run(start);
    if (FAILED(hr))
        return hr;
    // The output is prepared before the clock starts, since starting it can release a sample that
    // is waiting to be rendered.
    if (wasStopped)
        OnActive();
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // To resume where it was paused, the caller passes the present clock time minus the paused
        // stream time; passing just the present time would start again from 0.
        _runStart = start;
        _clockState = State_Running;
        _cv.notify_all();
    }
    OnRunning();
    return hr;
}

// While paused and connected, waits for the first sample or the end of the stream, so an empty
// stream does not hold up the graph. On a timeout the state is still filled in as paused, with
// VFW_S_STATE_INTERMEDIATE as the result.
HRESULT RendererBase::GetState(DWORD milliseconds, FILTER_STATE* state)
{
    if (!state)
        return E_POINTER;
    std::unique_lock<std::mutex> lock(_mutex);
    *state = _clockState;
    if (_clockState != State_Paused || !_input.IsConnected())
        return S_OK;
    auto ready = [this] { return _gotSample || _endOfStream || _clockState != State_Paused; };
    if (!_cv.wait_for(lock, std::chrono::milliseconds(milliseconds), ready))
        return VFW_S_STATE_INTERMEDIATE;
    *state = _clockState;
    return S_OK;
}

// Returns true once the time is due, false when a stop or flush ends the wait. The mutex is
// released during each sleep, so state changes can get in.
bool RendererBase::WaitForStreamTime(REFERENCE_TIME time)
{
    std::unique_lock<std::mutex> lock(_mutex);
    const unsigned generation = _generation;
    for (;;) {
        if (generation != _generation || _flushing || _clockState == State_Stopped)
            return false;
        // A sample due at or before the paused position passes without the clock running. After a
        // stop that position is 0, so a frame due at 0 is shown while paused and one due at 40 ms
        // waits for Run.
        if (_clockState == State_Paused && time <= _pausedAt)
            return true;
        if (_clockState == State_Running) {
            const REFERENCE_TIME left = time - (ReferenceClockNow() - _runStart);
            if (left <= 0)
                return true;
            // Dividing by 10 turns 100-nanosecond units into microseconds. With 250 ms left the
            // sleeps are about 100, 100 and 50 ms, and the remaining time is worked out anew after
            // each.
            const auto wait = std::min<std::chrono::microseconds>(std::chrono::microseconds(left / 10), kWaitSlice);
            _cv.wait_for(lock, wait);
        } else {
            _cv.wait_for(lock, kWaitSlice);
        }
    }
}

HRESULT RendererBase::ReceiveSample(IMediaSample* sample)
{
    REFERENCE_TIME start = 0, end = 0;
    const HRESULT timed = sample->GetTime(&start, &end);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_flushing || _clockState == State_Stopped)
            return S_FALSE;
        if (_endOfStream)
            return VFW_E_SAMPLE_REJECTED_EOS;
        // Set before the wait below: GetState has to see that data arrived even while this thread
        // is held until Run.
        _gotSample = true;
        _cv.notify_all();
    }
    // A sample without a time skips the wait and is rendered at once; one without an end time
    // counts as ending at its start.
    if (SUCCEEDED(timed)) {
        if (timed != S_OK)
            end = start;
        // Lead() moves the due time forward: with a lead of 200 ms, a sample for 1 s is rendered
        // at 0.8 s.
        if (!WaitForStreamTime(start - Lead()))
            return S_FALSE;
        std::lock_guard<std::mutex> lock(_mutex);
        // The maximum keeps a sample with an earlier end from pulling back the time at which the
        // stream is complete.
        _lastEnd = std::max(_lastEnd, end);
    }
    return Render(sample);
}

// Sends EC_COMPLETE at most once per stream, when stream time reaches the latest sample end. A
// second call returns at once, and a stop or flush during the wait suppresses the event.
HRESULT RendererBase::EndOfStreamReached()
{
    REFERENCE_TIME end;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_flushing || _clockState == State_Stopped || _endOfStream)
            return S_OK;
        _endOfStream = true;
        end = _lastEnd;
        _cv.notify_all();
    }
    if (!WaitForStreamTime(end))
        return S_OK;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // The state is checked again because a stop or flush can clear it between the end of the
        // wait and this lock.
        if (_completed || !_endOfStream)
            return S_OK;
        _completed = true;
    }
    // Called without the mutex, so the hook and whoever receives the event may call back into the
    // renderer.
    OnEndReached();
    NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

void RendererBase::BeginFlush()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _flushing = true;
    // _flushing alone would be missed by a waiter that wakes only after EndFlush has cleared it;
    // the new number is not.
    ++_generation;
    _cv.notify_all();
}

void RendererBase::EndFlush()
{
    // What follows a flush is a new stream: samples are accepted again after an end of stream, and
    // completion can be reported anew.
    std::lock_guard<std::mutex> lock(_mutex);
    _flushing = false;
    _endOfStream = false;
    _completed = false;
    _gotSample = false;
    _lastEnd = 0;
}

// ================================================================ video renderer

VideoRenderer::VideoRenderer() : RendererBase(CLSID_VideoRenderer), _window(std::make_unique<VideoWindow>())
{
    _window->SetCloseHandler([this] { NotifyEvent(EC_USERABORT, 0, 0); });
}

// The handler captures this object, so it is taken away before the object's members are destroyed.
VideoRenderer::~VideoRenderer() { _window->SetCloseHandler(nullptr); }

HRESULT VideoRenderer::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IVideoWindow)
        return GetInterface(static_cast<IVideoWindow*>(this), object);
    return RendererBase::NonDelegatingQueryInterface(iid, object);
}

HRESULT VideoRenderer::CheckType(const CMediaType* type)
{
    VideoFormat f;
    if (!(type->subtype == MEDIASUBTYPE_RGB32) || !ParseVideoFormat(*type, &f))
        return VFW_E_TYPE_NOT_ACCEPTED;
    // Both signs of height pass, as the sign only tells the row order, but a zero or oversized
    // side is refused before Render uses the sides to work out a frame's size.
    if (f.compression != 0 || f.bitCount != 32 || f.width <= 0 || f.width > kMaxVideoSide || f.height == 0 ||
        f.height < -kMaxVideoSide || f.height > kMaxVideoSide)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT VideoRenderer::SetType(const CMediaType* type)
{
    VideoFormat f;
    if (CheckType(type) != S_OK || !ParseVideoFormat(*type, &f))
        return VFW_E_TYPE_NOT_ACCEPTED;
    _width = f.width;
    _height = f.height < 0 ? -f.height : f.height;
    _topDown = f.height < 0;
    return S_OK;
}

HRESULT VideoRenderer::Render(IMediaSample* sample)
{
    BYTE* pixels = nullptr;
    // Four bytes per pixel: 640 x 480 needs 1,228,800. The result is S_OK even for a frame that is
    // skipped, so the stream goes on.
    const LONG needed = _width * _height * 4;
    if (FAILED(sample->GetPointer(&pixels)) || !pixels || sample->GetActualDataLength() < needed)
        return S_OK; // a short frame is not shown
    _window->ShowFrame(pixels, _width, _height, _topDown);
    return S_OK;
}

// Runs when the filter leaves the stopped state, whether by Pause or by Run.
void VideoRenderer::OnActive() { _window->SetVisible(true); }

HRESULT VideoRenderer::put_Owner(OAHWND owner)
{
    HWND window = reinterpret_cast<HWND>(owner);
    // Null is let through and leaves the window without an owner; any other handle must be an
    // existing window.
    if (window && !IsWindow(window))
        return E_INVALIDARG;
    _window->SetOwner(window);
    return S_OK;
}

HRESULT VideoRenderer::get_Owner(OAHWND* owner)
{
    if (!owner)
        return E_POINTER;
    *owner = reinterpret_cast<OAHWND>(_window->Owner());
    return S_OK;
}

HRESULT VideoRenderer::put_MessageDrain(OAHWND drain)
{
    _window->SetDrain(reinterpret_cast<HWND>(drain));
    return S_OK;
}

HRESULT VideoRenderer::get_MessageDrain(OAHWND* drain)
{
    if (!drain)
        return E_POINTER;
    *drain = reinterpret_cast<OAHWND>(_window->Drain());
    return S_OK;
}

HRESULT VideoRenderer::put_WindowStyle(long style)
{
    _window->SetStyle(DWORD(style));
    return S_OK;
}

// Going through int32_t keeps the sign where long has 64 bits: a style of 0x80000000 is reported
// as -2147483648 on each platform.
HRESULT VideoRenderer::get_WindowStyle(long* style)
{
    if (!style)
        return E_POINTER;
    *style = long(int32_t(_window->Style()));
    return S_OK;
}

HRESULT VideoRenderer::put_WindowStyleEx(long style)
{
    _window->SetExStyle(DWORD(style));
    return S_OK;
}

HRESULT VideoRenderer::get_WindowStyleEx(long* style)
{
    if (!style)
        return E_POINTER;
    *style = long(int32_t(_window->ExStyle()));
    return S_OK;
}

HRESULT VideoRenderer::put_Left(long left)
{
    _window->SetLeft(left);
    return S_OK;
}

HRESULT VideoRenderer::put_Top(long top)
{
    _window->SetTop(top);
    return S_OK;
}

HRESULT VideoRenderer::put_Width(long width)
{
    if (width < 0)
        return E_INVALIDARG;
    _window->SetWidth(width);
    return S_OK;
}

HRESULT VideoRenderer::put_Height(long height)
{
    if (height < 0)
        return E_INVALIDARG;
    _window->SetHeight(height);
    return S_OK;
}

// Writes nothing unless all four pointers are given. Width and height are differences of the
// edges, so 100 to 420 gives 320.
HRESULT VideoRenderer::GetWindowPosition(long* left, long* top, long* width, long* height)
{
    if (!left || !top || !width || !height)
        return E_POINTER;
    const RECT r = _window->Position();
    *left = r.left;
    *top = r.top;
    *width = r.right - r.left;
    *height = r.bottom - r.top;
    return S_OK;
}

HRESULT VideoRenderer::put_FullScreenMode(long mode)
{
    // Accepts exactly -1 and 0, so a C++ true, which converts to 1, is refused.
    // SetWindowForeground is looser and takes any nonzero value as true.
    if (mode != OATRUE && mode != OAFALSE)
        return E_INVALIDARG;
    _window->SetFullScreen(mode == OATRUE);
    return S_OK;
}

HRESULT VideoRenderer::get_FullScreenMode(long* mode)
{
    if (!mode)
        return E_POINTER;
    *mode = _window->FullScreen() ? OATRUE : OAFALSE;
    return S_OK;
}

HRESULT VideoRenderer::SetWindowForeground(long focus)
{
    _window->Foreground(focus != OAFALSE);
    return S_OK;
}

// ================================================================ audio renderer

AudioRenderer::AudioRenderer() : RendererBase(CLSID_AudioRenderer) {}

AudioRenderer::~AudioRenderer()
{
    // The buffer was made by the device and is released before it.
    ReleaseBuffer();
    if (_device) {
        _device->Release();
        _device = nullptr;
    }
}

// This is the write position since activation. It includes stretches that Render jumped over after
// falling behind, not just bytes copied from samples.
uint64_t AudioRenderer::BytesWritten()
{
    std::lock_guard<std::mutex> lock(_bufferMutex);
    return _written;
}

uint64_t AudioRenderer::BytesDropped()
{
    std::lock_guard<std::mutex> lock(_bufferMutex);
    return _dropped;
}

HRESULT AudioRenderer::CheckType(const CMediaType* type)
{
    AudioFormat f;
    if (!(type->subtype == MEDIASUBTYPE_PCM) || !ParseAudioFormat(*type, &f) || f.tag != WAVE_FORMAT_PCM)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // The block align must match the other fields (2 channels of 16 bits give 4), because the ring
    // arithmetic relies on it for whole sample frames.
    if ((f.channels != 1 && f.channels != 2) || (f.bitsPerSample != 8 && f.bitsPerSample != 16) ||
        f.rate < DSBFREQUENCY_MIN || f.rate > DSBFREQUENCY_MAX || f.blockAlign != f.channels * f.bitsPerSample / 8)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT AudioRenderer::SetType(const CMediaType* type)
{
    AudioFormat f;
    if (CheckType(type) != S_OK || !ParseAudioFormat(*type, &f))
        return VFW_E_TYPE_NOT_ACCEPTED;
    std::lock_guard<std::mutex> lock(_bufferMutex);
    _channels = f.channels;
    _bits = f.bitsPerSample;
    _rate = f.rate;
    _blockAlign = f.blockAlign;
    // Computed rather than taken from the block: 44,100 Hz with 4-byte frames gives 176,400.
    _bytesPerSecond = f.rate * f.blockAlign;
    return S_OK;
}

void AudioRenderer::BreakType()
{
    std::lock_guard<std::mutex> lock(_bufferMutex);
    if (_buffer) {
        _buffer->Stop();
        _buffer->Release();
        _buffer = nullptr;
    }
    // Zero marks that no format is set; OnActive and Render then leave the sound alone.
    _blockAlign = 0;
}

void AudioRenderer::ReleaseBuffer()
{
    std::lock_guard<std::mutex> lock(_bufferMutex);
    if (_buffer) {
        _buffer->Stop();
        _buffer->Release();
        _buffer = nullptr;
    }
    _playing = false;
}

// Starts a fresh count with a silent ring. The device, and the buffer while the connection lasts,
// are kept from one activation to the next.
void AudioRenderer::OnActive()
{
    std::lock_guard<std::mutex> lock(_bufferMutex);
    _written = _played = _dropped = 0;
    _lastCursor = 0;
    if (!_blockAlign)
        return;
    if (!_device && FAILED(DirectSoundCreate8(nullptr, &_device, nullptr))) {
        _device = nullptr;
        return; // no sound: the samples are still paced and dropped
    }
    if (!_buffer) {
        WAVEFORMATEX format{WAVE_FORMAT_PCM, _channels, _rate, _bytesPerSecond, WORD(_blockAlign), _bits, 0};
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME;
        desc.dwBufferBytes = _bytesPerSecond * kAudioBufferSeconds;
        desc.lpwfxFormat = &format;
        if (FAILED(_device->CreateSoundBuffer(&desc, &_buffer, nullptr))) {
            _buffer = nullptr;
            return;
        }
        // A whole number of frames, so that wrapping round the ring does not split one.
        _bufferBytes = desc.dwBufferBytes - desc.dwBufferBytes % _blockAlign;
    }
    // Silence from the start.
    _buffer->Stop();
    // Matches the counters reset above: ring offset 0 is byte 0 of both the played and the written
    // count.
    _buffer->SetCurrentPosition(0);
    void* region = nullptr;
    DWORD bytes = 0;
    if (SUCCEEDED(_buffer->Lock(0, 0, &region, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER))) {
        // 8-bit PCM is unsigned with its middle at 0x80; 16-bit PCM is signed with silence at 0.
        std::memset(region, _bits == 8 ? 0x80 : 0, bytes);
        _buffer->Unlock(region, bytes, nullptr, 0);
    }
}

void AudioRenderer::OnInactive()
{
    std::lock_guard<std::mutex> lock(_bufferMutex);
    if (_buffer)
        _buffer->Stop();
    _playing = false;
}

void AudioRenderer::OnRunning()
{
    std::lock_guard<std::mutex> lock(_bufferMutex);
    // Looping makes the buffer a ring that Render refills ahead of the cursor. The flag keeps a
    // second Run from starting it again.
    if (_buffer && !_playing && SUCCEEDED(_buffer->Play(0, 0, DSBPLAY_LOOPING)))
        _playing = true;
}

void AudioRenderer::OnPaused()
{
    std::lock_guard<std::mutex> lock(_bufferMutex);
    if (_buffer && _playing) {
        // Counts what was heard up to now before the buffer stops.
        TrackPlayCursor();
        _buffer->Stop();
        _playing = false;
    }
}

void AudioRenderer::OnEndReached()
{
    // The ring would go round again with what it last held.
    std::lock_guard<std::mutex> lock(_bufferMutex);
    if (_buffer)
        _buffer->Stop();
    _playing = false;
}

// The caller holds _bufferMutex. Turns the cursor's offset in the ring into a running total of
// played bytes, and has to be called at least once per lap, since a full lap looks like no
// movement.
void AudioRenderer::TrackPlayCursor()
{
    DWORD play = 0, write = 0;
    if (!_buffer || FAILED(_buffer->GetCurrentPosition(&play, &write)) || play >= _bufferBytes)
        return;
    // Adding the ring size first handles a wrap: in a ring of 176,400, going from 170,000 to 5,000
    // adds 11,400.
    _played += (play + _bufferBytes - _lastCursor) % _bufferBytes;
    _lastCursor = play;
}

// Writes at a running position, or silence when data is null. The caller holds _bufferMutex, has a
// buffer and passes no more than the ring's size.
void AudioRenderer::WriteRing(uint64_t at, const BYTE* data, DWORD bytes)
{
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    // In a ring of 176,400, position 180,000 is offset 3,600. When the range crosses the end of
    // the ring, Lock gives the rest as a second region at its beginning.
    const DWORD offset = DWORD(at % _bufferBytes);
    if (FAILED(_buffer->Lock(offset, bytes, &first, &firstBytes, &second, &secondBytes, 0)))
        return;
    const BYTE silence = _bits == 8 ? 0x80 : 0;
    if (data) {
        std::memcpy(first, data, firstBytes);
        if (second)
            std::memcpy(second, data + firstBytes, secondBytes);
    } else {
        std::memset(first, silence, firstBytes);
        if (second)
            std::memset(second, silence, secondBytes);
    }
    _buffer->Unlock(first, firstBytes, second, secondBytes);
}

HRESULT AudioRenderer::Render(IMediaSample* sample)
{
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data)
        return S_OK;
    std::lock_guard<std::mutex> lock(_bufferMutex);
    if (!_blockAlign)
        return S_OK;
    // A negative length becomes 0, the length is held to the sample's capacity, and a partial
    // frame at the end is cut off.
    DWORD bytes = DWORD(std::max<LONG>(sample->GetActualDataLength(), 0));
    bytes = std::min<DWORD>(bytes, DWORD(sample->GetSize()));
    bytes -= bytes % _blockAlign;
    // Without a buffer the bytes are only counted; the wait in ReceiveSample has already kept the
    // pace.
    if (!_buffer || bytes == 0) {
        _dropped += bytes;
        return S_OK;
    }
    TrackPlayCursor();
    // Fallen behind the play cursor (the source was late): continue a
    // little ahead of it.
    const uint64_t lead = uint64_t(_bytesPerSecond / 20) / _blockAlign * _blockAlign;
    // The lead is 50 ms in whole frames, 8,820 bytes at 176,400 per second. It applies only while
    // playing: during a pause the cursor stands still and the ring fills from where it was.
    if (_playing && _written < _played + lead)
        _written = _played + lead;
    // What the mixer has not played yet may not be overwritten.
    const uint64_t unplayed = _written > _played ? _written - _played : 0;
    // With 100,000 written and 40,000 played, 60,000 bytes are still to be heard and a ring of
    // 176,400 has room for 116,400.
    const uint64_t room = _bufferBytes > unplayed ? _bufferBytes - unplayed : 0;
    // What does not fit is dropped rather than waited for, so this call does not block on the
    // mixer.
    const DWORD fits = DWORD(std::min<uint64_t>(bytes, room / _blockAlign * _blockAlign));
    if (fits > 0) {
        WriteRing(_written, data, fits);
        _written += fits;
        // Silence after the new data, so that a late source is heard as a gap.
        const uint64_t after = room - fits;
        // At most a quarter of a second, and no more than the room left. _written does not move
        // past this silence, so the next sample overwrites it.
        const DWORD quiet = DWORD(std::min<uint64_t>(after, _bytesPerSecond / 4) / _blockAlign * _blockAlign);
        if (quiet > 0)
            WriteRing(_written, nullptr, quiet);
    }
    _dropped += bytes - fits;
    return S_OK;
}
