// The software mixer behind platform/dsound/DSound.h.
//
// Every device shares one MixerState with its buffers: the output rate, the
// list of live secondary buffers and the mutex that guards all buffer state.
// The mixer (the device's thread, or DirectSoundRenderOffline) takes that
// mutex for each chunk it mixes; buffer calls take it briefly. Data written
// through Lock goes into a per-buffer staging copy and reaches the buffer
// under the mutex at Unlock, so the mixer never races a writer.
#include "platform/dsound/DSound.h"

#include <SDL.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

const GUID IID_IDirectSoundBuffer = {0x6d1b3a20, 0x51c4, 0x4c1e, {0x9a, 0x40, 0x1f, 0x2b, 0x53, 0x7e, 0x0c, 0x11}};
const GUID IID_IDirectSoundNotify = {0x6d1b3a21, 0x51c4, 0x4c1e, {0x9a, 0x40, 0x1f, 0x2b, 0x53, 0x7e, 0x0c, 0x11}};

namespace {

// Frames mixed per step of the mixer thread and per accumulation block.
constexpr DWORD kChunkFrames = 256;
// Band-limited resampling: a windowed-sinc filter of this many taps (of the
// lower of the two rates) with its cut-off at that rate's Nyquist frequency.
// It keeps images and aliases of tones up to 0.45 times the lower rate more
// than 90 dB down.
constexpr int kResamplerTaps = 64;

// Source frames the resampler reads ahead of the frame it is playing.
DWORD ResamplerLookahead(DWORD inRate, DWORD outRate)
{
    // At equal rates MixInto copies samples straight across with Copy, so nothing is read ahead.
    if (inRate == outRate)
        return 0;
    // When the output rate is the lower one, the filter spans more source frames by the ratio of
    // the rates, and half of that span lies ahead. 44100 to 22050 gives a factor of 0.5, 64 / 0.5
    // = 128 and 128 / 2 + 1 = 65 frames; 11025 to 22050 keeps the factor at 1 and gives 33.
    const double factor = std::min(1.0, double(outRate) / double(inRate));
    return static_cast<DWORD>(std::ceil(kResamplerTaps / factor)) / 2 + 1;
}
// How much output the thread keeps queued ahead of the audio device.
constexpr DWORD kQueueMilliseconds = 40;

// Read once when a device is created; a device keeps the mode it was born with.
std::atomic<bool> g_offline{false};
// SDL's audio subsystem counts its users without a lock of its own.
std::mutex g_sdlLock;
// Guards g_refusedRates, which SetOutputFormat consults and DirectSoundRefuseRatesForTesting
// replaces.
std::mutex g_refusedLock;
std::vector<DWORD> g_refusedRates;

bool RateRefused(DWORD rate)
{
    std::lock_guard<std::mutex> guard(g_refusedLock);
    return std::find(g_refusedRates.begin(), g_refusedRates.end(), rate) != g_refusedRates.end();
}

// Amplitude factor of an attenuation in hundredths of a decibel.
float AttenuationToGain(LONG hundredthsDb)
{
    // The minimum becomes an exact zero instead of the tiny factor the formula would give. Copy
    // and ResampleInto compare with zero to skip the sample arithmetic.
    if (hundredthsDb <= DSBVOLUME_MIN)
        return 0.0f;
    if (hundredthsDb >= 0)
        return 1.0f;
    // Twenty decibels are a factor of ten in amplitude, hence 2000 in hundredths: -2000 gives 0.1
    // and -600 about 0.5.
    return static_cast<float>(std::pow(10.0, hundredthsDb / 2000.0));
}

// Accepts just the four layouts Copy is instantiated for: 8 or 16 bits, mono or stereo. The
// average byte rate and cbSize are not checked, so whoever stores the format recomputes them.
bool ValidPcmFormat(const WAVEFORMATEX& f)
{
    if (f.wFormatTag != WAVE_FORMAT_PCM)
        return false;
    if (f.nChannels != 1 && f.nChannels != 2)
        return false;
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16)
        return false;
    if (f.nSamplesPerSec < DSBFREQUENCY_MIN || f.nSamplesPerSec > DSBFREQUENCY_MAX)
        return false;
    // 16-bit stereo must have 2 * 16 / 8 = 4 bytes a frame. This also guarantees a block size
    // above zero, which the frame arithmetic divides by.
    return f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

class SecondaryBuffer;

// Held through shared_ptr by the device and by each secondary buffer, so a buffer that outlives
// its device still has a valid lock and list; it is just no longer mixed.
struct MixerState {
    std::mutex lock;
    // The rate the mix is made at. Of the output format only the rate affects mixing: MixChunk
    // produces 16-bit stereo whatever channel count and sample size are recorded here.
    DWORD rate = 22050;
    WAVEFORMATEX outputFormat{WAVE_FORMAT_PCM, 2, 22050, 22050 * 4, 4, 16, 0};
    // Plain pointers without a reference: a buffer enters itself in its constructor and must take
    // itself out before it is destroyed.
    std::vector<SecondaryBuffer*> buffers;
    // Interleaved left and right sums on the scale of 16-bit samples. Its fixed size is the reason
    // a chunk may not exceed kChunkFrames.
    std::vector<float> accumulator = std::vector<float>(kChunkFrames * 2);
    std::vector<HANDLE> pendingSignals;

    // Mixes `frames` (<= kChunkFrames) frames into out (may be null). Must be
    // called without `lock` held; signals the notifications passed.
    void MixChunk(int16_t* out, DWORD frames);
};

// A ring of PCM frames with a play cursor that the mixer advances. The public calls change
// settings and data; MixInto, run from MixChunk, does the reading, the resampling and the search
// for notifications that are due.
class SecondaryBuffer final : public RefCounted<IDirectSoundBuffer> {
public:
    SecondaryBuffer(std::shared_ptr<MixerState> mixer, DWORD flags, const WAVEFORMATEX& format, DWORD bytes)
        : _mixer(std::move(mixer)), _flags(flags), _format(format), _data(bytes, 0)
    {
        // The caller's values for these two fields were not validated, so they are set from the
        // fields that were.
        _format.cbSize = 0;
        _format.nAvgBytesPerSec = _format.nSamplesPerSec * _format.nBlockAlign;
        _frames = bytes / _format.nBlockAlign;
        // Registration comes last, because the mixer may call MixInto as soon as the lock is
        // released.
        std::lock_guard<std::mutex> guard(_mixer->lock);
        _mixer->buffers.push_back(this);
    }
    ~SecondaryBuffer() override
    {
        {
            // Taking the lock waits for a chunk in progress. Once the pointer is out of the list
            // the mixer cannot reach this buffer, so the resampler can be freed without the lock.
            std::lock_guard<std::mutex> guard(_mixer->lock);
            auto& list = _mixer->buffers;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
        }
        FreeResampler();
    }

    HRESULT QueryInterface(const GUID& iid, void** object) override;

    // The cursors follow what has been mixed. With an audio device that runs ahead of what is
    // heard by the output still queued.
    HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override
    {
        std::lock_guard<std::mutex> guard(_mixer->lock);
        DWORD play = _position * _format.nBlockAlign;
        if (playCursor)
            *playCursor = play;
        // The write cursor leads only while playing and wraps at the end of the ring: play 900
        // with a margin of 200 in 1000 bytes gives 100.
        if (writeCursor)
            *writeCursor = _playing ? (play + WriteMarginBytes()) % Size() : play;
        return DS_OK;
    }
    HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) override
    {
        // A caller may ask for the size alone by passing a null format; asking for neither is an
        // error.
        if (!format && !sizeWritten)
            return DSERR_INVALIDPARAM;
        if (format) {
            if (sizeAllocated < sizeof(WAVEFORMATEX))
                return DSERR_INVALIDPARAM;
            *format = _format;
        }
        if (sizeWritten)
            *sizeWritten = sizeof(WAVEFORMATEX);
        return DS_OK;
    }
    HRESULT GetVolume(LONG* volume) override
    {
        if (!volume)
            return DSERR_INVALIDPARAM;
        // The flags do not change after construction, so they are read before the lock is taken.
        if (!(_flags & DSBCAPS_CTRLVOLUME))
            return DSERR_CONTROLUNAVAIL;
        std::lock_guard<std::mutex> guard(_mixer->lock);
        *volume = _volume;
        return DS_OK;
    }
    HRESULT GetPan(LONG* pan) override
    {
        if (!pan)
            return DSERR_INVALIDPARAM;
        if (!(_flags & DSBCAPS_CTRLPAN))
            return DSERR_CONTROLUNAVAIL;
        std::lock_guard<std::mutex> guard(_mixer->lock);
        *pan = _pan;
        return DS_OK;
    }
    HRESULT GetStatus(DWORD* status) override
    {
        if (!status)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(_mixer->lock);
        *status = _playing ? (DSBSTATUS_PLAYING | (_looping ? DSBSTATUS_LOOPING : 0)) : 0;
        return DS_OK;
    }
    // Hands out pointers into the staging copy, split in two where the range wraps around the end
    // of the ring. The mixer goes on reading the old data until Unlock.
    HRESULT Lock(DWORD offset, DWORD bytes, void** region1, DWORD* bytes1, void** region2, DWORD* bytes2,
                 DWORD flags) override
    {
        if (!region1 || !bytes1)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(_mixer->lock);
        // There is one staging copy, so one lock at a time; a second would resize it under the
        // pointers already handed out.
        if (_locked)
            return DSERR_INVALIDCALL;
        const DWORD size = Size();
        // The offset passed in is ignored and the write cursor is computed just as
        // GetCurrentPosition reports it.
        if (flags & DSBLOCK_FROMWRITECURSOR) {
            DWORD play = _position * _format.nBlockAlign;
            offset = _playing ? (play + WriteMarginBytes()) % size : play;
        }
        // This sets the length only. The region still starts at the offset: from 300 in a
        // 1000-byte buffer it is 700 bytes, then 300 from the start.
        if (flags & DSBLOCK_ENTIREBUFFER)
            bytes = size;
        if (offset >= size || bytes == 0 || bytes > size)
            return DSERR_INVALIDPARAM;
        // Locking 300 bytes at offset 900 of 1000 gives a first region of 100 bytes and a second
        // of 200.
        DWORD first = std::min(bytes, size - offset);
        DWORD second = bytes - first;
        if (!region2 || !bytes2)
            second = 0; // without room for a second region the lock stops at the end
        // On failure _locked is still false, so the buffer stays usable and can be locked again.
        try {
            _staging.resize(first + second);
        } catch (const std::bad_alloc&) {
            return DSERR_OUTOFMEMORY;
        }
        // The staging copy starts with the current contents, so bytes the caller leaves untouched
        // are written back unchanged at Unlock.
        std::memcpy(_staging.data(), _data.data() + offset, first);
        if (second)
            std::memcpy(_staging.data() + first, _data.data(), second);
        _locked = true;
        _lockOffset = offset;
        _lockFirst = first;
        _lockSecond = second;
        *region1 = _staging.data();
        *bytes1 = first;
        if (region2)
            *region2 = second ? _staging.data() + first : nullptr;
        if (bytes2)
            *bytes2 = second;
        return DS_OK;
    }
    // The counts say how much was really written and may be smaller than what was locked; the rest
    // of the staging copy is dropped. A rejected call changes nothing and leaves the lock in
    // place.
    HRESULT Unlock(void* region1, DWORD bytes1, void* region2, DWORD bytes2) override
    {
        std::lock_guard<std::mutex> guard(_mixer->lock);
        // The first pointer must be exactly the one Lock returned, since the copy below uses the
        // remembered offset and not the pointer's distance into the ring.
        if (!_locked || region1 != _staging.data())
            return DSERR_INVALIDPARAM;
        if (bytes1 > _lockFirst || bytes2 > _lockSecond)
            return DSERR_INVALIDPARAM;
        if (bytes2 && region2 != _staging.data() + _lockFirst)
            return DSERR_INVALIDPARAM;
        // The first part goes back to the locked offset, the second to the start of the ring.
        // Frames already handed to the resampler are not read again, which is why the write margin
        // includes its look-ahead.
        std::memcpy(_data.data() + _lockOffset, _staging.data(), bytes1);
        if (bytes2)
            std::memcpy(_data.data(), _staging.data() + _lockFirst, bytes2);
        _locked = false;
        return DS_OK;
    }
    // Starts at the current play cursor, which Stop leaves where it is. On a buffer that is
    // already playing only the looping flag changes, and the resampler keeps its state.
    HRESULT Play(DWORD, DWORD, DWORD flags) override
    {
        std::lock_guard<std::mutex> guard(_mixer->lock);
        // A buffer that starts (again) reads its data afresh from the play cursor.
        if (!_playing)
            RestartResampler();
        _playing = true;
        _looping = (flags & DSBPLAY_LOOPING) != 0;
        return DS_OK;
    }
    HRESULT SetCurrentPosition(DWORD position) override
    {
        std::lock_guard<std::mutex> guard(_mixer->lock);
        if (position >= Size())
            return DSERR_INVALIDPARAM;
        // Rounded down to a whole frame: byte 1003 with 4-byte frames becomes frame 250, byte
        // 1000.
        _position = position / _format.nBlockAlign;
        // Drops the frames the resampler still holds from the old place, which would otherwise be
        // heard after the jump.
        RestartResampler();
        return DS_OK;
    }
    // A secondary buffer keeps the format it was created with; its frame count and resampler
    // depend on it.
    HRESULT SetFormat(const WAVEFORMATEX*) override { return DSERR_INVALIDCALL; }
    HRESULT SetVolume(LONG volume) override
    {
        if (!(_flags & DSBCAPS_CTRLVOLUME))
            return DSERR_CONTROLUNAVAIL;
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(_mixer->lock);
        _volume = volume;
        // The gains are recomputed under the lock because the mixer reads them for each chunk.
        UpdateGains();
        return DS_OK;
    }
    HRESULT SetPan(LONG pan) override
    {
        if (!(_flags & DSBCAPS_CTRLPAN))
            return DSERR_CONTROLUNAVAIL;
        if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(_mixer->lock);
        _pan = pan;
        UpdateGains();
        return DS_OK;
    }
    // Keeps the play cursor, so a later Play resumes there. Stopping a buffer that is not playing
    // signals nothing.
    HRESULT Stop() override
    {
        std::vector<HANDLE> stopEvents;
        {
            std::lock_guard<std::mutex> guard(_mixer->lock);
            if (_playing)
                CollectStopEvents(stopEvents);
            _playing = false;
        }
        // Signalled after the lock is released, so a thread that wakes up can call into the buffer
        // without first waiting for this one.
        for (HANDLE event : stopEvents)
            SetEvent(event);
        return DS_OK;
    }
    // The samples live in ordinary memory and cannot be lost, so there is nothing to bring back.
    HRESULT Restore() override { return DS_OK; }

    // Replaces the whole list; a count of zero clears it. It is refused while the buffer plays.
    HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions)
    {
        if (count && !positions)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(_mixer->lock);
        if (_playing)
            return DSERR_INVALIDCALL;
        // All entries are checked before any is stored, so a bad entry leaves the old list intact.
        // An offset must lie inside the buffer or be the special stop value.
        for (DWORD i = 0; i < count; ++i)
            if ((positions[i].dwOffset >= Size() && positions[i].dwOffset != DSBPN_OFFSETSTOP) ||
                !positions[i].hEventNotify)
                return DSERR_INVALIDPARAM;
        _notifications.assign(positions, positions + count);
        return DS_OK;
    }

    // Called by the mixer with the mixer lock held.
    void MixInto(float* acc, DWORD frames, DWORD outputRate, std::vector<HANDLE>& signals);

private:
    DWORD Size() const { return static_cast<DWORD>(_data.size()); }
    // How far the write cursor runs ahead of the play cursor: about one mixer
    // step, plus what the resampler reads ahead (mixer lock held).
    DWORD WriteMarginBytes() const
    {
        // Ten milliseconds and one frame, plus the look-ahead. At 22050 Hz with equal rates that
        // is 220 + 1 + 0 = 221 frames; from 44100 to 22050 it is 441 + 1 + 65 = 507.
        const DWORD margin = _format.nSamplesPerSec * 10 / 1000 + 1 +
                             ResamplerLookahead(_format.nSamplesPerSec, _mixer->rate);
        // Capped one frame short of the ring, so a small buffer's write cursor cannot lap around
        // onto the play cursor.
        return std::min<DWORD>(margin, _frames > 1 ? _frames - 1 : 0) * _format.nBlockAlign;
    }
    // The resampler starts again at the play cursor (mixer lock held).
    void RestartResampler()
    {
        // The anchor and the count go back together: the next source frame is always the anchor
        // plus the frames fed.
        _anchor = _position;
        _fed = 0;
        if (_swr) {
            // Closing and initialising again discards the held samples but keeps the options. If
            // that fails the resampler is dropped, and EnsureResampler makes a new one at the next
            // chunk.
            swr_close(_swr);
            if (swr_init(_swr) < 0)
                FreeResampler();
        }
    }
    void FreeResampler()
    {
        // swr_free accepts a null context and sets the pointer to null, so this can be called
        // repeatedly.
        swr_free(&_swr);
        _swrOutputRate = 0;
    }
    bool EnsureResampler(DWORD outputRate);
    // Source frames from `first` on (counted from the anchor; past the end of
    // a one-shot buffer they are silence) as the resampler's input.
    const uint8_t* SourceFrames(uint64_t first, DWORD count);
    DWORD ResampleInto(float* acc, DWORD frames, DWORD outputRate);
    // Pan only turns down the opposite side. A pan of 1000 leaves the right at the volume's gain
    // and multiplies the left by 10^(-1000/2000), about 0.32. Call it with the mixer lock held
    // after changing volume or pan.
    void UpdateGains()
    {
        float gain = AttenuationToGain(_volume);
        _gainLeft = gain * (_pan > 0 ? AttenuationToGain(-_pan) : 1.0f);
        _gainRight = gain * (_pan < 0 ? AttenuationToGain(_pan) : 1.0f);
    }
    // Only gathers the handles: the caller holds the mixer lock here and signals them after
    // releasing it.
    void CollectStopEvents(std::vector<HANDLE>& out) const
    {
        for (const auto& n : _notifications)
            if (n.dwOffset == DSBPN_OFFSETSTOP)
                out.push_back(n.hEventNotify);
    }
    template <int Bits, int Channels>
    DWORD Copy(float* acc, DWORD frames);

    std::shared_ptr<MixerState> _mixer;
    DWORD _flags;
    WAVEFORMATEX _format;
    // The ring itself, a whole number of frames long; CreateSoundBuffer trims the requested size.
    std::vector<uint8_t> _data;
    DWORD _frames = 0;

    // Guarded by the mixer lock.
    bool _playing = false;
    bool _looping = false;
    DWORD _position = 0;  // frame index of the play cursor
    // Resampling (a buffer whose rate is not the output rate): the resampler,
    // the output rate it was made for, the frame where it started reading
    // and the frames it was given since.
    SwrContext* _swr = nullptr;
    DWORD _swrOutputRate = 0;
    // A frame index inside the ring. Together with _fed it gives the play cursor once the frames
    // held back are subtracted.
    DWORD _anchor = 0;
    // Counts on through loops without wrapping, hence 64 bits; SourceFrames folds it into the
    // ring.
    uint64_t _fed = 0;
    // Scratch space for source and resampled frames; it grows to the largest chunk needed and is
    // then reused.
    std::vector<uint8_t> _input;
    std::vector<float> _resampled;
    LONG _volume = 0;
    LONG _pan = 0;
    // Derived from _volume and _pan by UpdateGains, so that the mixer need not compute powers for
    // each chunk.
    float _gainLeft = 1.0f;
    float _gainRight = 1.0f;
    std::vector<DSBPOSITIONNOTIFY> _notifications;
    bool _locked = false;
    DWORD _lockOffset = 0, _lockFirst = 0, _lockSecond = 0;
    // Holds the locked regions back to back; the pointers from Lock point in here.
    std::vector<uint8_t> _staging;
};

// The notification interface as an object of its own with its own reference count. It keeps no
// list and passes the positions to the buffer.
class NotifyObject final : public RefCounted<IDirectSoundNotify> {
public:
    explicit NotifyObject(SecondaryBuffer* buffer) : _buffer(buffer, true) {}
    HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) override
    {
        return _buffer->SetNotificationPositions(count, positions);
    }

private:
    ComPtr<SecondaryBuffer> _buffer;
};

// The result is nulled before the id is looked at, so a failed query does not leave a stale
// pointer behind.
HRESULT SecondaryBuffer::QueryInterface(const GUID& iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (iid == IID_IDirectSoundBuffer) {
        AddRef();
        *object = static_cast<IDirectSoundBuffer*>(this);
        return S_OK;
    }
    // Offered only if the buffer was created with position notifications. Each query makes a new
    // object, but all of them set the buffer's single list, so the latest call wins.
    if (iid == IID_IDirectSoundNotify && (_flags & DSBCAPS_CTRLPOSITIONNOTIFY)) {
        auto* notify = new (std::nothrow) NotifyObject(this);
        if (!notify)
            return E_OUTOFMEMORY;
        *object = static_cast<IDirectSoundNotify*>(notify);
        return S_OK;
    }
    return E_NOINTERFACE;
}

// Brings both sample sizes to the range of 16-bit samples, so buffers of different formats add up
// at equal loudness.
template <int Bits, int Channels>
inline float SampleAt(const uint8_t* data, DWORD frame, int channel)
{
    if constexpr (Bits == 16) {
        // The sample is put together from its two bytes, low byte first, which needs no alignment:
        // 0x00, 0x80 becomes 0x8000, or -32768.
        const uint8_t* p = data + (static_cast<size_t>(frame) * Channels + channel) * 2;
        return static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))));
    } else {
        // 8-bit samples are unsigned with their midpoint at 128: 0 becomes -32768, 128 becomes 0
        // and 255 becomes 32512.
        return static_cast<float>((static_cast<int>(data[static_cast<size_t>(frame) * Channels + channel]) - 128) *
                                  256);
    }
}

// Copies up to `frames` frames of a buffer at the output rate into acc.
// Returns the number of frames the play cursor moved; clears _playing when a
// one-shot buffer reaches its end.
template <int Bits, int Channels>
DWORD SecondaryBuffer::Copy(float* acc, DWORD frames)
{
    const uint8_t* data = _data.data();
    const float gl = _gainLeft;
    const float gr = _gainRight;
    // A silent buffer skips the arithmetic, but its cursor still moves and its notifications still
    // fall due.
    const bool silent = gl == 0.0f && gr == 0.0f;
    DWORD pos = _position;
    DWORD moved = 0;
    for (DWORD k = 0; k < frames; ++k) {
        if (!silent) {
            const float l = SampleAt<Bits, Channels>(data, pos, 0);
            // A mono sample goes to both sides, each with its own gain.
            const float r = Channels == 2 ? SampleAt<Bits, Channels>(data, pos, 1) : l;
            acc[2 * k] += l * gl;
            acc[2 * k + 1] += r * gr;
        }
        // Counted before the end is tested, so the last frame of a one-shot buffer is included in
        // the distance moved.
        ++moved;
        // The cursor returns to 0 at the end either way. A looping buffer reads on from there; a
        // one-shot buffer stops, and its next Play starts from the beginning.
        if (++pos >= _frames) {
            pos = 0;
            if (!_looping) {
                _playing = false;
                break;
            }
        }
    }
    _position = pos;
    return moved;
}

// Makes sure there is a resampler for this output rate. If it cannot be made the buffer adds
// nothing and its cursor stands still for this chunk, and the next chunk tries again.
bool SecondaryBuffer::EnsureResampler(DWORD outputRate)
{
    if (_swr && _swrOutputRate == outputRate)
        return true;
    // A new output rate: a resampler for it, reading on from the play cursor.
    FreeResampler();
    AVChannelLayout layout;
    // The same layout is used for input and output: only the rate and the sample format are
    // converted here, and mono is spread to both sides later.
    av_channel_layout_default(&layout, _format.nChannels);
    const AVSampleFormat in = _format.wBitsPerSample == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_U8;
    // The filter options must be set before swr_init, which builds the filter from them. The tap
    // count has to agree with ResamplerLookahead, which computes the read-ahead from the same
    // constant.
    if (swr_alloc_set_opts2(&_swr, &layout, AV_SAMPLE_FMT_FLT, int(outputRate), &layout, in,
                            int(_format.nSamplesPerSec), 0, nullptr) < 0 ||
        av_opt_set_int(_swr, "filter_size", kResamplerTaps, 0) < 0 || av_opt_set_double(_swr, "cutoff", 1.0, 0) < 0 ||
        swr_init(_swr) < 0) {
        av_channel_layout_uninit(&layout);
        FreeResampler();
        return false;
    }
    av_channel_layout_uninit(&layout);
    _swrOutputRate = outputRate;
    // Frames the old resampler held back were not counted in the play cursor, so they are read
    // again and not lost.
    _anchor = _position;
    _fed = 0;
    return true;
}

// Lays a stretch of the ring out in one piece. The pointer is into _input and holds until the next
// call.
const uint8_t* SecondaryBuffer::SourceFrames(uint64_t first, DWORD count)
{
    const DWORD block = _format.nBlockAlign;
    if (_input.size() < size_t(count) * block)
        _input.resize(size_t(count) * block);
    uint8_t* out = _input.data();
    // Unsigned 8-bit samples are silent at 128, 16-bit samples at 0.
    const uint8_t silence = _format.wBitsPerSample == 8 ? 128 : 0;
    uint64_t at = _anchor + first;
    DWORD done = 0;
    while (done < count) {
        // With 1000 frames, an anchor of 900 and a first frame of 150 the position is 1050: a
        // looping buffer reads on at frame 50, a one-shot buffer gets silence. That silence pushes
        // the last real frames out of the resampler.
        if (at >= _frames) {
            if (!_looping) {
                std::memset(out + size_t(done) * block, silence, size_t(count - done) * block);
                break;
            }
            at %= _frames;
        }
        // One run to the end of the ring at most. A looping buffer of 100 frames read from its
        // start for 250 is copied as 100, 100 and 50.
        const DWORD n = static_cast<DWORD>(std::min<uint64_t>(count - done, _frames - at));
        std::memcpy(out + size_t(done) * block, _data.data() + size_t(at) * block, size_t(n) * block);
        done += n;
        at += n;
    }
    return _input.data();
}

// Resamples `frames` output frames of the buffer into acc. The resampler is
// given just enough source frames to produce them while keeping its
// look-ahead; the play cursor is the frame it has reached, the frames it
// holds back not counted. Returns the number of frames the cursor moved;
// clears _playing when a one-shot buffer has played to its end.
DWORD SecondaryBuffer::ResampleInto(float* acc, DWORD frames, DWORD outputRate)
{
    if (!EnsureResampler(outputRate))
        return 0;
    const DWORD inRate = _format.nSamplesPerSec;
    const int channels = _format.nChannels;
    const int64_t lookahead = ResamplerLookahead(inRate, outputRate);
    // The delay is asked for in source frames, to match _fed. What has been given minus what is
    // held back is what has been played, and it is never less than zero.
    auto played = [&]() {
        const int64_t held = swr_get_delay(_swr, inRate);
        return _fed > uint64_t(held) ? _fed - uint64_t(held) : 0;
    };
    // Taken before anything is fed; the difference from the value afterwards is how far the cursor
    // moved.
    const uint64_t before = played();
    if (_resampled.size() < size_t(frames) * channels)
        _resampled.resize(size_t(frames) * channels);
    DWORD produced = 0;
    // A call may return fewer frames than asked for, so the rest is requested again. The limit on
    // rounds ends the loop if no output comes; frames not produced add nothing to the mix.
    for (int round = 0; produced < frames && round < 16; ++round) {
        const DWORD remaining = frames - produced;
        const int64_t held = swr_get_delay(_swr, inRate);
        // The frames needed, rounded up, plus the look-ahead, less what is already inside. For 256
        // output frames from 44100 to 22050 that is 512 + 65 = 577 at first, and 512 once 65 are
        // held.
        int64_t want = int64_t((uint64_t(remaining) * inRate + outputRate - 1) / outputRate) + lookahead - held;
        // At least one frame goes in, so each round makes progress and the count cannot be
        // negative when it is converted below.
        want = std::max<int64_t>(want, 1);
        const uint8_t* in = SourceFrames(_fed, DWORD(want));
        uint8_t* out = reinterpret_cast<uint8_t*>(_resampled.data() + size_t(produced) * channels);
        const int n = swr_convert(_swr, &out, int(remaining), &in, int(want));
        if (n < 0)
            break;
        // All the input counts as fed: the resampler stores whatever it did not turn into output.
        _fed += uint64_t(want);
        produced += DWORD(n);
    }
    const float gl = _gainLeft, gr = _gainRight;
    // Only the adding is skipped when silent; the conversion above had to run to move the cursor.
    if (gl != 0.0f || gr != 0.0f) {
        const float* r = _resampled.data();
        for (DWORD k = 0; k < produced; ++k) {
            // The resampler's floats run from -1 to 1; this brings them to the accumulator's
            // 16-bit scale.
            const float left = r[size_t(k) * channels] * 32768.0f;
            const float right = channels == 2 ? r[size_t(k) * channels + 1] * 32768.0f : left;
            acc[2 * k] += left * gl;
            acc[2 * k + 1] += right * gr;
        }
    }
    const uint64_t after = played();
    const uint64_t position = _anchor + after;
    // The position can pass the end, because silence was fed after it. With 1000 frames, 900
    // played before and 1050 after, the cursor is reset to 0 and the move reported is 100, the
    // real frames that were left.
    if (!_looping && position >= _frames) {
        _playing = false;
        _position = 0;
        // The cursor moved to the end of the buffer.
        return static_cast<DWORD>(_frames - std::min<uint64_t>(_frames, _anchor + before));
    }
    _position = static_cast<DWORD>(position % _frames);
    return static_cast<DWORD>(std::min<uint64_t>(after - before, 0xFFFFFFFFu));
}

// Adds one chunk of this buffer to the mix, then works out which notifications the cursor passed.
// It must not signal them itself, as the mixer lock is held.
void SecondaryBuffer::MixInto(float* acc, DWORD frames, DWORD outputRate, std::vector<HANDLE>& signals)
{
    if (!_playing || _frames == 0)
        return;
    // Taken before mixing, which moves _position; the notification distances below are measured
    // from here.
    const DWORD startByte = _position * _format.nBlockAlign;
    DWORD moved;
    if (_format.nSamplesPerSec != outputRate) {
        moved = ResampleInto(acc, frames, outputRate);
    } else {
        // A resampler left from an earlier output rate is dropped. If the rate changes again, a
        // new one then starts at the current cursor and not at an outdated anchor.
        FreeResampler();
        // Two bits pick the copy routine: 2 for 16-bit samples and 1 for stereo, so 8-bit stereo
        // is 1 and 16-bit mono is 2.
        const int kind = (_format.wBitsPerSample == 16 ? 2 : 0) + (_format.nChannels == 2 ? 1 : 0);
        switch (kind) {
        case 0: moved = Copy<8, 1>(acc, frames); break;
        case 1: moved = Copy<8, 2>(acc, frames); break;
        case 2: moved = Copy<16, 1>(acc, frames); break;
        default: moved = Copy<16, 2>(acc, frames); break;
        }
    }
    const uint64_t movedBytes = static_cast<uint64_t>(moved) * _format.nBlockAlign;
    const DWORD size = Size();
    // An entry is signalled at most once per chunk, even if a short looping buffer went around
    // several times.
    for (const auto& n : _notifications) {
        if (n.dwOffset == DSBPN_OFFSETSTOP)
            continue;
        // The cursor reaches the offset after moving (offset - start) bytes
        // around the ring; an offset equal to the start needs a full turn.
        uint64_t distance = (static_cast<uint64_t>(n.dwOffset) + size - startByte) % size;
        // In a ring of 1000 bytes starting at 900, offset 100 is 200 bytes away and is signalled
        // once 200 have moved; offset 900 comes out as 0 and becomes 1000.
        if (distance == 0)
            distance = size;
        if (distance <= movedBytes)
            signals.push_back(n.hEventNotify);
    }
    // The buffer was playing on entry, so it has just run out by itself. Stop gathers these events
    // for the explicit case.
    if (!_playing)
        CollectStopEvents(signals);
}

void MixerState::MixChunk(int16_t* out, DWORD frames)
{
    std::vector<HANDLE> signals;
    {
        std::lock_guard<std::mutex> guard(lock);
        float* acc = accumulator.data();
        std::fill(acc, acc + frames * 2, 0.0f);
        // Each buffer adds to the same accumulator and puts its due events in the same list.
        for (SecondaryBuffer* buffer : buffers)
            buffer->MixInto(acc, frames, rate, signals);
        // Without a destination the mixing above has still been done, so cursors and notifications
        // advance as usual.
        if (out) {
            for (DWORD i = 0; i < frames * 2; ++i) {
                float v = acc[i];
                // Clipped only after everything is summed: 30000 + 30000 - 40000 comes out as
                // 20000, while 30000 + 30000 alone is held at 32767.
                v = v > 32767.0f ? 32767.0f : (v < -32768.0f ? -32768.0f : v);
                out[i] = static_cast<int16_t>(std::lrint(v));
            }
        }
    }
    // Outside the lock, so that a thread waiting to refill its buffer can lock it at once.
    for (HANDLE event : signals)
        SetEvent(event);
}

class Device;

// Stands for the device's output and holds no samples. Most calls give fixed answers; only the
// format is real, and it is read from and set on the device.
class PrimaryBuffer final : public RefCounted<IDirectSoundBuffer> {
public:
    // A plain pointer: the device holds a reference to this buffer, and a counted one back would
    // keep both alive for good.
    explicit PrimaryBuffer(Device* device) : _device(device) {}
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override
    {
        if (play)
            *play = 0;
        if (write)
            *write = 0;
        return DS_OK;
    }
    HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) override;
    HRESULT GetVolume(LONG* volume) override
    {
        if (!volume)
            return DSERR_INVALIDPARAM;
        *volume = 0;
        return DS_OK;
    }
    HRESULT GetPan(LONG* pan) override
    {
        if (!pan)
            return DSERR_INVALIDPARAM;
        *pan = 0;
        return DS_OK;
    }
    // The output counts as running all the time, whatever Play and Stop were called with.
    HRESULT GetStatus(DWORD* status) override
    {
        if (!status)
            return DSERR_INVALIDPARAM;
        *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
        return DS_OK;
    }
    // There is no sample memory here to hand out, so this is refused at every cooperative level.
    HRESULT Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) override { return DSERR_PRIOLEVELNEEDED; }
    HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Play(DWORD, DWORD, DWORD flags) override
    {
        // Only looping play makes sense for an output that never ends.
        return (flags & DSBPLAY_LOOPING) ? DS_OK : DSERR_INVALIDPARAM;
    }
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT SetFormat(const WAVEFORMATEX* format) override;
    HRESULT SetVolume(LONG) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT SetPan(LONG) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT Stop() override { return DS_OK; }
    HRESULT Restore() override { return DS_OK; }
    // After this, reading or setting the format reports DSERR_UNINITIALIZED.
    void Detach() { _device = nullptr; }

private:
    Device* _device; // cleared when the device goes before this buffer
};

// Owns the output: the audio device, the thread that feeds it and the single primary buffer. An
// offline device has no thread and mixes only when RenderOffline is called.
class Device final : public RefCounted<IDirectSound8> {
public:
    explicit Device(bool offline) : _offline(offline), _mixer(std::make_shared<MixerState>())
    {
        if (!_offline)
            StartOutput();
    }
    ~Device() override
    {
        // The thread uses the members, so it must be gone before they are. The primary buffer is
        // detached before its release because a caller may still hold it.
        StopOutput();
        if (_primary) {
            _primary->Detach();
            _primary->Release();
        }
    }

    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, IUnknown* outer) override
    {
        if (!desc || !buffer || outer)
            return DSERR_INVALIDPARAM;
        *buffer = nullptr;
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
            // The output format is set through SetFormat on the primary buffer, so a description
            // that brings a size or a format is refused.
            if (desc->dwBufferBytes != 0 || desc->lpwfxFormat)
                return DSERR_INVALIDPARAM;
            // Held so that two callers at once cannot each create a primary buffer.
            std::lock_guard<std::mutex> guard(_deviceLock);
            if (!_primary)
                _primary = new (std::nothrow) PrimaryBuffer(this);
            if (!_primary)
                return DSERR_OUTOFMEMORY;
            // The device keeps the reference from creation for itself; each caller gets one of its
            // own.
            _primary->AddRef();
            *buffer = _primary;
            return DS_OK;
        }
        if (!desc->lpwfxFormat)
            return DSERR_INVALIDPARAM;
        if (!ValidPcmFormat(*desc->lpwfxFormat))
            return DSERR_BADFORMAT;
        // The block size is checked too, so that at least one whole frame is left after trimming.
        if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX ||
            desc->dwBufferBytes < desc->lpwfxFormat->nBlockAlign)
            return DSERR_INVALIDPARAM;
        // Whole frames only.
        DWORD bytes = desc->dwBufferBytes - desc->dwBufferBytes % desc->lpwfxFormat->nBlockAlign;
        // Allocating the samples can throw; callers of this interface expect an error code.
        try {
            *buffer = new SecondaryBuffer(_mixer, desc->dwFlags, *desc->lpwfxFormat, bytes);
        } catch (const std::bad_alloc&) {
            return DSERR_OUTOFMEMORY;
        }
        return DS_OK;
    }
    HRESULT SetCooperativeLevel(HWND, DWORD level) override
    {
        if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY)
            return DSERR_INVALIDPARAM;
        _level = level;
        return DS_OK;
    }

    // Stops the output, changes the format and starts again, since the thread and the audio device
    // are set up for one rate. Secondary buffers keep their cursors and adapt at their next chunk.
    HRESULT SetOutputFormat(const WAVEFORMATEX* format)
    {
        if (!format)
            return DSERR_INVALIDPARAM;
        if (_level < DSSCL_PRIORITY)
            return DSERR_PRIOLEVELNEEDED;
        if (!ValidPcmFormat(*format) || RateRefused(format->nSamplesPerSec))
            return DSERR_BADFORMAT;
        std::lock_guard<std::mutex> guard(_deviceLock);
        // Must come before the mixer lock is taken: it joins the thread, which may itself be
        // waiting for that lock inside MixChunk.
        StopOutput();
        {
            std::lock_guard<std::mutex> mix(_mixer->lock);
            _mixer->rate = format->nSamplesPerSec;
            _mixer->outputFormat = *format;
            _mixer->outputFormat.cbSize = 0;
            _mixer->outputFormat.nAvgBytesPerSec = format->nSamplesPerSec * format->nBlockAlign;
        }
        if (!_offline)
            StartOutput();
        return DS_OK;
    }
    WAVEFORMATEX OutputFormat()
    {
        std::lock_guard<std::mutex> mix(_mixer->lock);
        return _mixer->outputFormat;
    }
    DWORD Rate()
    {
        std::lock_guard<std::mutex> mix(_mixer->lock);
        return _mixer->rate;
    }

    HRESULT RenderOffline(int16_t* out, DWORD frames)
    {
        // With live output the thread does the mixing, and a second consumer would take frames
        // away from it.
        if (!_offline)
            return DSERR_INVALIDCALL;
        // Keeps the chunks of two concurrent calls from interleaving.
        std::lock_guard<std::mutex> guard(_renderLock);
        while (frames) {
            // 600 frames are mixed as 256, 256 and 88.
            DWORD n = std::min(frames, kChunkFrames);
            _mixer->MixChunk(out, n);
            if (out)
                out += n * 2;
            frames -= n;
        }
        return DS_OK;
    }

private:
    // Call it only while no mixer thread is running. Failing to open an audio device is not an
    // error: _audio stays 0 and the thread keeps time by the clock.
    void StartOutput()
    {
        _stop = false;
        const DWORD rate = _mixer->rate;
        _audio = 0;
        std::unique_lock<std::mutex> sdl(g_sdlLock);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            SDL_AudioSpec want{};
            want.freq = static_cast<int>(rate);
            want.format = AUDIO_S16SYS;
            want.channels = 2;
            want.samples = 512;
            SDL_AudioSpec have{};
            // Allowing no changes makes SDL convert to the hardware's format, so the queue takes
            // exactly what MixChunk produces. No callback is set, which is what SDL_QueueAudio
            // requires.
            _audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            // Each successful start of the subsystem is paired with one quit, either here or in
            // StopOutput.
            if (_audio == 0)
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
            else
                SDL_PauseAudioDevice(_audio, 0);
        }
        sdl.unlock();
        // Started last, since Run reads _audio without a lock.
        _thread = std::thread([this, rate] { Run(rate); });
    }
    // Does nothing if no output was started, so an offline device can call it too.
    void StopOutput()
    {
        if (_thread.joinable()) {
            {
                // Set under the lock, so the thread cannot miss the wake-up between testing the
                // flag and going to sleep.
                std::lock_guard<std::mutex> guard(_wakeLock);
                _stop = true;
            }
            _wake.notify_all();
            _thread.join();
        }
        // Closed only after the join, because Run queues to the device until it returns.
        if (_audio) {
            std::lock_guard<std::mutex> sdl(g_sdlLock);
            SDL_CloseAudioDevice(_audio);
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            _audio = 0;
        }
    }
    // The mixer thread: keeps the audio device's queue topped up, or without a
    // device mixes at the pace of the clock and drops the output.
    void Run(DWORD rate)
    {
        using Clock = std::chrono::steady_clock;
        std::vector<int16_t> chunk(kChunkFrames * 2);
        // At 22050 Hz the queue is kept at 882 frames or more; from empty that takes four chunks,
        // 1024 frames.
        const DWORD target = rate * kQueueMilliseconds / 1000;
        const auto start = Clock::now();
        uint64_t mixed = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> guard(_wakeLock);
                if (_stop)
                    return;
            }
            bool didWork = false;
            if (_audio) {
                // Four bytes are one 16-bit stereo frame.
                DWORD queued = SDL_GetQueuedAudioSize(_audio) / 4;
                if (queued < target) {
                    _mixer->MixChunk(chunk.data(), kChunkFrames);
                    SDL_QueueAudio(_audio, chunk.data(), kChunkFrames * 4);
                    didWork = true;
                }
            } else {
                auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
                // Counted from the start and not from the last pass, so rounding and late wake-ups
                // do not add up. At 22050 Hz, 20 ms make 441 frames due, enough for one chunk;
                // after a delay the missing chunks follow without a pause.
                uint64_t due = static_cast<uint64_t>(elapsed) * rate / 1000000;
                if (due >= mixed + kChunkFrames) {
                    _mixer->MixChunk(nullptr, kChunkFrames);
                    mixed += kChunkFrames;
                    didWork = true;
                }
            }
            // Sleeps only when there was nothing to mix; the predicate ends the wait early when
            // the output is stopped.
            if (!didWork) {
                std::unique_lock<std::mutex> guard(_wakeLock);
                _wake.wait_for(guard, std::chrono::milliseconds(2), [this] { return _stop; });
            }
        }
    }

    const bool _offline;
    std::shared_ptr<MixerState> _mixer;
    // Zero until SetCooperativeLevel is called, which is too low to change the output format.
    DWORD _level = 0;
    std::mutex _deviceLock;
    PrimaryBuffer* _primary = nullptr;
    std::mutex _renderLock;
    std::thread _thread;
    std::mutex _wakeLock;
    std::condition_variable _wake;
    bool _stop = false;
    SDL_AudioDeviceID _audio = 0;
};

HRESULT PrimaryBuffer::GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten)
{
    if (!format && !sizeWritten)
        return DSERR_INVALIDPARAM;
    if (format) {
        if (sizeAllocated < sizeof(WAVEFORMATEX))
            return DSERR_INVALIDPARAM;
        // Only the format itself needs the device; its size can still be asked for once the device
        // is gone.
        if (!_device)
            return DSERR_UNINITIALIZED;
        *format = _device->OutputFormat();
    }
    if (sizeWritten)
        *sizeWritten = sizeof(WAVEFORMATEX);
    return DS_OK;
}

HRESULT PrimaryBuffer::SetFormat(const WAVEFORMATEX* format)
{
    if (!_device)
        return DSERR_UNINITIALIZED;
    return _device->SetOutputFormat(format);
}

} // namespace

HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** result, IUnknown* outer)
{
    if (!result || outer)
        return DSERR_INVALIDPARAM;
    *result = nullptr;
    // Only the default device exists, asked for with a null id.
    if (device)
        return DSERR_NODRIVER;
    Device* created = nullptr;
    // Creation can fail in an allocation or in starting the thread; both are reported as out of
    // memory.
    try {
        created = new Device(g_offline.load());
    } catch (const std::exception&) {
        return DSERR_OUTOFMEMORY;
    }
    *result = created;
    return DS_OK;
}

// Applies to devices created afterwards; existing ones keep their mode.
void DirectSoundSetOfflineForTesting(bool offline)
{
    g_offline = offline;
}

HRESULT DirectSoundRenderOffline(IDirectSound8* device, int16_t* destination, DWORD frames)
{
    // A null pointer or another implementation of the interface gives null here and is rejected.
    auto* d = dynamic_cast<Device*>(device);
    if (!d)
        return DSERR_INVALIDPARAM;
    return d->RenderOffline(destination, frames);
}

DWORD DirectSoundGetOutputRate(IDirectSound8* device)
{
    auto* d = dynamic_cast<Device*>(device);
    // Zero means that this is not one of our devices.
    return d ? d->Rate() : 0;
}

void DirectSoundRefuseRatesForTesting(const DWORD* rates, size_t count)
{
    std::lock_guard<std::mutex> guard(g_refusedLock);
    // Replaces the earlier list; a null pointer empties it whatever the count.
    g_refusedRates.assign(rates, rates + (rates ? count : 0));
}
