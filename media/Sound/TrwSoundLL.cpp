/*
 * Plays sounds through DirectSound: a wave is loaded whole into its buffer, while an Ogg Vorbis
 * file is decoded piece by piece into a ring that plays endlessly. TrwSoundLL owns the sources,
 * the channels and a notification thread; a stream's event wakes that thread, which has the
 * channel refill the ring behind its play cursor. Callers name sources and channels by int ids,
 * with 0 for failure. The channel and wait lists are guarded by _channelLock. Code that changes
 * them first parks the thread with HoldThread and then takes the lock, because the thread needs
 * that same lock on its way to parking.
 */
#include "media/Sound/TrwSoundLL.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/Report.h"
#include "media/Sound/SoundLog.h"
#include "media/Sound/WaveFileReader.h"
#include "platform/threads/Sync.h"
#include "platform/threads/Thread.h"
#include "platform/threads/Time.h"

namespace {

using soundlog::LogLine;

std::atomic<int> g_nextChannelId{1};

// A wave that cannot be loaded is asked for again every time it would play
// (a being's missing sound, as often as a server plays it): the warning is
// logged once per file.
RepeatedNames g_waveWarnings;

bool FirstWaveWarning(const char* path)
{
    return g_waveWarnings.Count(path ? path : "") != 0;
}

// Skips 0 when the counter wraps round, since Play and CreateOGGChannel return 0 to say that there
// is no channel.
int NextChannelId()
{
    for (;;) {
        int id = g_nextChannelId.fetch_add(1);
        if (id != 0)
            return id;
    }
}


// ---- vorbisfile callbacks over a SoundDataSource ---------------------------

size_t OggReadCallback(void* destination, size_t size, size_t count, void* file)
{
    auto* source = static_cast<SoundDataSource*>(file);
    if (size == 0 || source->GetPosition() >= source->GetSize())
        return 0;
    // The product can wrap around, which the division below detects. The request is then cut to
    // what fits a signed 32-bit count; a short read is fine here, as vorbisfile asks again for the
    // rest.
    size_t want = size * count;
    if (count != 0 && want / count != size)
        want = SIZE_MAX;
    if (want > 0x7FFFFFFFu)
        want = 0x7FFFFFFFu;
    DWORD got = 0;
    if (!source->Read(destination, static_cast<DWORD>(want), &got)) {
        // A return of 0 alone means end of file to vorbisfile; a non-zero errno beside it is what
        // marks a read error.
        errno = EIO;
        return 0;
    }
    // The result is in items, as with fread, so an incomplete last item is not counted.
    return got / size;
}

int OggSeekCallback(void* file, ogg_int64_t offset, int origin)
{
    auto* source = static_cast<SoundDataSource*>(file);
    int64_t target;
    switch (origin) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = static_cast<int64_t>(source->GetPosition()) + offset; break;
    case SEEK_END: target = static_cast<int64_t>(source->GetSize()) + offset; break;
    default: return 1;
    }
    // Landing exactly on the end is allowed: vorbisfile seeks there and asks for the position to
    // learn the file's length.
    if (target < 0 || target > static_cast<int64_t>(source->GetSize()))
        return -1;
    return source->Seek(static_cast<DWORD>(target)) ? 0 : -1;
}

int OggCloseFileCallback(void* file)
{
    // The void pointer was made from a SoundDataSource pointer, so it has to go back to that type
    // before the downcast. Only the file is closed; the object itself belongs to the channel's
    // _file.
    static_cast<SoundFileSource*>(static_cast<SoundDataSource*>(file))->Close();
    return 0;
}

long OggTellCallback(void* file)
{
    return static_cast<long>(static_cast<SoundDataSource*>(file)->GetPosition());
}

// Attenuation in hundredths of a decibel for a volume factor 0..1.
LONG VolumeToAttenuation(float volume)
{
    if (volume <= 0.0f)
        return DSBVOLUME_MIN;
    if (volume > 1.0f)
        return DSBVOLUME_MAX;
    // A factor of 1 gives 2500 * 4 - 10000 = 0, full volume; 0.1 gives 2500 * 3 - 10000 = -2500,
    // or -25 dB. Factors below 0.0001 would fall under DSBVOLUME_MIN and are clamped to it.
    LONG value = static_cast<LONG>(2500.0 * std::log10(static_cast<double>(volume) * 10000.0) - 10000.0);
    return value < DSBVOLUME_MIN ? DSBVOLUME_MIN : value;
}

} // namespace

// ---- TrwSoundLLChannel -----------------------------------------------------

TrwSoundLLChannel::TrwSoundLLChannel() : _id(NextChannelId()) {}

TrwSoundLLChannel::~TrwSoundLLChannel()
{
    TrwSoundLLChannel::Release();
}

// Can be called repeatedly, as the OGG destructor and then this base's destructor do: the pointer
// and the event are reset once freed. The buffer goes before the event because it signals that
// event while it plays.
void TrwSoundLLChannel::Release()
{
    if (_buffer) {
        _buffer->Stop();
        _buffer->Release();
        _buffer = nullptr;
    }
    CloseEvent();
}

// _format must be filled in beforehand. _bufferSize is set only on success, and the position,
// length and refill arithmetic all rest on it.
HRESULT TrwSoundLLChannel::CreateBuffer(IDirectSound8* sound, DWORD flags, DWORD bytes)
{
    if (!sound)
        return E_FAIL;
    WAVEFORMATEX format = _format;
    format.cbSize = 0;
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), flags, bytes, 0, &format};
    HRESULT hr = sound->CreateSoundBuffer(&desc, &_buffer, nullptr);
    if (FAILED(hr))
        return hr;
    _bufferSize = bytes;
    return S_OK;
}

// Restarts the channel from the top of its buffer. A volume of -1 keeps the present volume, while
// the pan is always applied. For a stream the decoder is rewound too, unless keepPosition is set,
// and the whole ring is decoded anew before the start so that no old sound is heard.
HRESULT TrwSoundLLChannel::Play(float volume, float pan, bool keepPosition)
{
    if (!_buffer)
        return E_FAIL;
    _pan = pan;
    HRESULT hr;
    if (volume != -1.0f) {
        hr = SetVolume(volume);
        if (FAILED(hr))
            return hr;
    }
    // Pan is in the device's units; values beyond full left or right mean full.
    LONG units = pan < DSBPAN_LEFT ? DSBPAN_LEFT : (pan > DSBPAN_RIGHT ? DSBPAN_RIGHT : static_cast<LONG>(pan));
    hr = _buffer->SetPan(units);
    if (FAILED(hr))
        return hr;
    hr = _buffer->SetCurrentPosition(0);
    if (FAILED(hr))
        return hr;
    // Without this the jump back to 0 would look like a wrap to GetPlayCursor and be counted in
    // _wrapCount.
    _lastPlayCursor = 0;
    if (_streaming) {
        if (!keepPosition) {
            hr = Seek(0);
            if (FAILED(hr))
                return hr;
        }
        hr = FillRange(0, _bufferSize);
        if (FAILED(hr))
            return hr;
    }
    return Start();
}

HRESULT TrwSoundLLChannel::Stop()
{
    // With _paused cleared and the end set to now, IsActive turns false half a second later, and
    // Play may then reuse a wave channel.
    _paused = false;
    _endTick = GetTickCount();
    return _buffer ? _buffer->Stop() : E_FAIL;
}

HRESULT TrwSoundLLChannel::Pause()
{
    // A paused channel counts as active, which keeps Play from taking it over for another sound.
    // _endTick is left alone; Start computes it anew on Resume.
    _paused = true;
    return _buffer ? _buffer->Stop() : E_FAIL;
}

HRESULT TrwSoundLLChannel::Resume()
{
    return Start();
}

// Milliseconds from the byte position of the play cursor. At 176400 bytes per second a cursor at
// 88200 gives 500; with withWraps, each counted wrap adds one whole buffer. The arithmetic is
// 64-bit because bytes * 1000 passes 32 bits at about 4.3 million bytes. Reading the cursor also
// updates the wrap count.
int TrwSoundLLChannel::GetPosition(bool withWraps)
{
    if (_format.nAvgBytesPerSec == 0)
        return 0;
    uint64_t bytes = GetPlayCursor(nullptr);
    if (withWraps)
        bytes += static_cast<uint64_t>(static_cast<uint32_t>(_wrapCount)) * _bufferSize;
    return static_cast<int>(bytes * 1000 / _format.nAvgBytesPerSec);
}

// Length of one pass through the buffer, which for a wave is the whole sound. A stream's buffer is
// just its ring, so the OGG channel works out its length from the decoder instead.
int TrwSoundLLChannel::GetLength()
{
    if (_format.nAvgBytesPerSec == 0)
        return 0;
    return static_cast<int>(static_cast<uint64_t>(_bufferSize) * 1000 / _format.nAvgBytesPerSec);
}

HRESULT TrwSoundLLChannel::SetVolume(float volume)
{
    // Kept even when there is no buffer to apply it to and the call fails.
    _volume = volume;
    return _buffer ? _buffer->SetVolume(VolumeToAttenuation(volume)) : E_FAIL;
}

// Waves cannot be positioned. Play calls Seek only for streaming channels, so this failure does
// not keep a wave from starting.
HRESULT TrwSoundLLChannel::Seek(int)
{
    return E_FAIL;
}

bool TrwSoundLLChannel::IsPlaying()
{
    DWORD status = 0;
    if (!_buffer || FAILED(_buffer->GetStatus(&status)))
        return false;
    return (status & DSBSTATUS_PLAYING) != 0;
}

bool TrwSoundLLChannel::IsActive()
{
    if (_paused)
        return true;
    // Active until half a second after the computed end (always while looping).
    return _endTick > static_cast<DWORD>(GetTickCount() - 500u);
}

bool TrwSoundLLChannel::IsBufferLost()
{
    DWORD status = 0;
    if (!_buffer || FAILED(_buffer->GetStatus(&status)))
        return false;
    return (status & DSBSTATUS_BUFFERLOST) != 0;
}

// Makes one auto-reset event that the buffer signals at its start and at its middle, so a stream
// is refilled twice per trip round the ring. The channel keeps ownership of the event; the caller
// gets the bare handle in the list. DirectSound accepts positions only while the buffer is
// stopped, so this comes before Play.
HRESULT TrwSoundLLChannel::SetNotifications(DynArray<HANDLE>& handles)
{
    if (!_buffer)
        return E_FAIL;
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!event)
        return E_FAIL;
    // The old event is closed only once the new one exists, so a failed creation leaves the
    // earlier event in place.
    CloseEvent();
    _notifyEvent = event;
    handles.RemoveRange(0, handles.count);
    if (!handles.Grow(1))
        return E_OUTOFMEMORY;
    handles.data[handles.count++] = event;
    IDirectSoundNotify* notify = nullptr;
    HRESULT hr = _buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify));
    if (FAILED(hr))
        return hr;
    DSBPOSITIONNOTIFY positions[2] = {{0, event}, {_bufferSize / 2, event}};
    hr = notify->SetNotificationPositions(2, positions);
    notify->Release();
    return hr;
}

// Decodes into the part of the ring that has already been played, from _writeOffset up to one
// frame before the play cursor. DirectSound is already committed to the bytes between the play and
// write cursors, so an offset found there is moved on to the write cursor.
HRESULT TrwSoundLLChannel::Refill(int)
{
    DWORD write = 0;
    const DWORD play = GetPlayCursor(&write);
    const DWORD align = _format.nBlockAlign;
    HRESULT hr;
    if (write < play) {
        // The write cursor has wrapped past the end of the ring.
        if (_writeOffset < write || _writeOffset > play)
            _writeOffset = write;
        // The free space is one piece here. In a ring of 10000 bytes with 4-byte frames, play
        // 9000, write 200 and offset 3000 fill 3000 up to 8996. The spare frame keeps a full ring
        // from ending with the offset on the play cursor.
        if (_writeOffset + align < play) {
            hr = FillRange(_writeOffset, play - align - _writeOffset);
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    }
    if (_writeOffset > play && _writeOffset < write)
        _writeOffset = write;
    // The free space may have two pieces here, first up to the end of the ring, then from its
    // start. With ring size 10000, play 5000, write 5600 and offset 8996, this fills 1004 bytes
    // and FillRange wraps the offset to 0; the step below then fills 0 up to 4996.
    if (_writeOffset >= write && _writeOffset < _bufferSize) {
        hr = FillRange(_writeOffset, _bufferSize - _writeOffset);
        if (FAILED(hr))
            return hr;
    }
    if (_writeOffset + align < play) {
        hr = FillRange(_writeOffset, play - align - _writeOffset);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

void TrwSoundLLChannel::CloseEvent()
{
    // Both null and INVALID_HANDLE_VALUE stand for having no event.
    if (_notifyEvent != INVALID_HANDLE_VALUE && _notifyEvent)
        CloseHandle(_notifyEvent);
    _notifyEvent = INVALID_HANDLE_VALUE;
}

// A channel without a decoder has nothing to stream, so FillRange fails for it.
HRESULT TrwSoundLLChannel::FillData(uint8_t*, DWORD, DWORD*)
{
    return E_FAIL;
}

// Every reading of the cursor goes through here so that wraps are noticed: a looping buffer whose
// cursor is lower than at the last reading has gone round. Two wraps between readings count as
// one. A stream is read at each refill, a looping wave only when its position is asked for.
DWORD TrwSoundLLChannel::GetPlayCursor(DWORD* writeCursor)
{
    DWORD play = 0, write = 0;
    if (!_buffer || FAILED(_buffer->GetCurrentPosition(&play, &write))) {
        if (writeCursor)
            *writeCursor = 0;
        // _lastPlayCursor stays as it was, so a failed reading is not taken for a wrap next time.
        return 0;
    }
    if (writeCursor)
        *writeCursor = write;
    if (_looping && play < _lastPlayCursor)
        ++_wrapCount;
    _lastPlayCursor = play;
    return play;
}

// Shared end of Play and Resume. It sets the tick IsActive compares with: 0 when nothing plays,
// the maximum for a loop, otherwise now plus the length in milliseconds.
HRESULT TrwSoundLLChannel::Start()
{
    _paused = false;
    HRESULT hr = _buffer ? _buffer->Play(0, 0, _looping ? DSBPLAY_LOOPING : 0) : E_FAIL;
    if (FAILED(hr))
        _endTick = 0;
    else if (_looping)
        _endTick = 0xFFFFFFFFu;
    else
        _endTick = GetTickCount() + static_cast<DWORD>(GetLength());
    return hr;
}

// Locks a part of the ring, has FillData write it and moves _writeOffset past it. The offset moves
// only when all steps succeed, so a failed fill is tried again from the same place.
HRESULT TrwSoundLLChannel::FillRange(DWORD offset, DWORD count)
{
    if (!_buffer || count == 0 || offset >= _bufferSize)
        return E_FAIL;
    // A lost buffer cannot be locked until it is restored; for one that is not lost this changes
    // nothing.
    HRESULT hr = _buffer->Restore();
    if (FAILED(hr))
        return hr;
    void* region1 = nullptr;
    void* region2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    hr = _buffer->Lock(offset, count, &region1, &bytes1, &region2, &bytes2, 0);
    if (FAILED(hr))
        return hr;
    DWORD filled = 0;
    hr = FillData(static_cast<uint8_t*>(region1), bytes1, &filled);
    // Lock hands back a second region when the range runs past the end of the buffer.
    if (SUCCEEDED(hr) && region2 && bytes2)
        hr = FillData(static_cast<uint8_t*>(region2), bytes2, &filled);
    // Unlock has to follow a successful Lock even when filling failed, so the fill's result is
    // checked only afterwards.
    HRESULT unlocked = _buffer->Unlock(region1, bytes1, region2, bytes2);
    if (FAILED(hr))
        return hr;
    if (FAILED(unlocked))
        return unlocked;
    // A range that ends at the end of the ring puts the offset at 0, not at _bufferSize. The sum
    // is 64-bit so that it cannot wrap before the remainder is taken.
    _writeOffset = static_cast<DWORD>((static_cast<uint64_t>(offset) + count) % _bufferSize);
    return S_OK;
}

// ---- TrwSoundLLChannelWave -------------------------------------------------

HRESULT TrwSoundLLChannelWave::Load(const char* path, int sourceId, bool loop, IDirectSound8* sound)
{
    _sourceId = sourceId;
    _looping = loop;
    WaveFileReader reader;
    HRESULT hr = reader.Open(path);
    if (FAILED(hr)) {
        if (FirstWaveWarning(path))
            LogLine<600>("WARNING: Can't load wave \"%s\": %s.", path ? path : "", reader.GetError());
        return hr;
    }
    const WAVEFORMATEX* format = reader.GetFormat();
    if (format->wFormatTag != WAVE_FORMAT_PCM) {
        if (FirstWaveWarning(path))
            LogLine<600>("WARNING: Can't load wave \"%s\": format %u is not PCM.", path, format->wFormatTag);
        return DSERR_BADFORMAT;
    }
    _format = *format;
    _format.cbSize = 0;
    // The buffer's frame size and byte rate follow from the format itself,
    // whatever the file's header says about them.
    if ((_format.nChannels == 1 || _format.nChannels == 2) &&
        (_format.wBitsPerSample == 8 || _format.wBitsPerSample == 16)) {
        // For 16-bit stereo this gives 2 * 16 / 8 = 4 bytes per frame, and at 44100 Hz 176400
        // bytes per second.
        _format.nBlockAlign = static_cast<WORD>(_format.nChannels * _format.wBitsPerSample / 8);
        _format.nAvgBytesPerSec = _format.nSamplesPerSec * _format.nBlockAlign;
    }
    DWORD bytes = reader.GetDataSize();
    // Drops an incomplete last frame: 1003 bytes of 4-byte frames become 1000. The zero check
    // guards the division for formats whose header gives no frame size.
    if (_format.nBlockAlign)
        bytes -= bytes % _format.nBlockAlign;
    if (bytes == 0) {
        if (FirstWaveWarning(path))
            LogLine<600>("WARNING: Can't load wave \"%s\": the \"data\" chunk is empty.", path);
        return E_FAIL;
    }
    hr = CreateBuffer(sound, DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME, bytes);
    if (FAILED(hr)) {
        if (FirstWaveWarning(path))
            LogLine<600>("WARNING: Can't load wave \"%s\": the format (%u channels, %u bits, %u Hz) cannot be "
                         "played (0x%08x).",
                         path, _format.nChannels, _format.wBitsPerSample, _format.nSamplesPerSec,
                         static_cast<unsigned>(hr));
        return hr;
    }
    hr = _buffer->Restore();
    if (FAILED(hr))
        return hr;
    void* region1 = nullptr;
    void* region2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    hr = _buffer->Lock(0, _bufferSize, &region1, &bytes1, &region2, &bytes2, DSBLOCK_ENTIREBUFFER);
    if (FAILED(hr))
        return hr;
    DWORD read = 0;
    hr = reader.Read(region1, bytes1, &read);
    // Unlocked before the result is looked at, so the error path does not leave the buffer locked.
    _buffer->Unlock(region1, read, region2, 0);
    // A short read counts as failure, since the rest of the buffer would hold undefined sound.
    if (FAILED(hr) || read != bytes1) {
        if (FirstWaveWarning(path))
            LogLine<600>("WARNING: Can't load wave \"%s\": its data cannot be read.", path);
        return FAILED(hr) ? hr : E_FAIL;
    }
    return S_OK;
}

// ---- TrwSoundLLChannelOGG --------------------------------------------------

TrwSoundLLChannelOGG::~TrwSoundLLChannelOGG()
{
    // The buffer and its event go first, then the decoder. ov_clear calls the close callback on
    // _file, which still exists because members are destroyed after this body.
    TrwSoundLLChannel::Release();
    if (_vorbisOpen)
        ov_clear(&_vorbis);
    _vorbisOpen = false;
}

HRESULT TrwSoundLLChannelOGG::Open(const char* path, TrwSoundLL* layer, bool loop)
{
    // The ring itself loops endlessly whatever the caller asked; _loop alone says whether the
    // stream starts again. A stream that does not loop therefore goes on playing silence after its
    // end and stays active until it is stopped or paused and destroyed.
    _looping = true;
    _streaming = true;
    _loop = loop;
    if (!layer)
        return E_INVALIDARG;
    auto file = std::make_unique<SoundFileSource>();
    if (!file->Open(path)) {
        LogLine<600>("WARNING: Can't open Ogg stream \"%s\": the file cannot be opened.", path ? path : "");
        return E_FAIL;
    }
    // The channel must own the source before the decoder opens, because the decoder keeps a bare
    // pointer to it.
    _file = std::move(file);
    return OpenDecoder(layer, loop, path);
}

HRESULT TrwSoundLLChannelOGG::OpenDecoder(TrwSoundLL* layer, bool loop, const char* name)
{
    ov_callbacks callbacks{OggReadCallback, OggSeekCallback, OggCloseFileCallback, OggTellCallback};
    // Passed as a SoundDataSource pointer because the callbacks cast the void pointer back to that
    // type. When opening fails vorbisfile does not call the close callback, so the source is
    // dropped by hand below.
    int result = ov_open_callbacks(static_cast<SoundDataSource*>(_file.get()), &_vorbis, nullptr, 0, callbacks);
    if (result < 0) {
        LogLine<600>("WARNING: Can't open Ogg stream \"%s\": not a readable Ogg Vorbis stream (%d).", name, result);
        _file.reset();
        return E_FAIL;
    }
    _vorbisOpen = true;
    vorbis_info* info = ov_info(&_vorbis, -1);
    // Only mono and stereo streams fit the channel's buffer; more channels
    // would be heard as garbage.
    if (!info || info->channels < 1 || info->channels > 2 || info->rate <= 0 || info->rate > 0x7FFFFFFF) {
        LogLine<600>("WARNING: Can't open Ogg stream \"%s\": %s.", name,
                info ? "only mono and stereo streams are played" : "it has no stream information");
        // ov_clear still uses the source through the close callback, so it must come before _file
        // is reset.
        ov_clear(&_vorbis);
        _vorbisOpen = false;
        _file.reset();
        return E_FAIL;
    }
    // A stream whose end cannot be found (cut short, or damaged near its end)
    // has no length and cannot seek: it could neither restart nor loop.
    if (ov_time_total(&_vorbis, -1) <= 0) {
        LogLine<600>("WARNING: Can't open Ogg stream \"%s\": the stream is truncated or damaged.", name);
        ov_clear(&_vorbis);
        _vorbisOpen = false;
        _file.reset();
        return E_FAIL;
    }
    // Has to agree with the ov_read arguments in FillData, which ask for signed 16-bit
    // little-endian samples.
    _format.wFormatTag = WAVE_FORMAT_PCM;
    _format.nChannels = static_cast<WORD>(info->channels == 1 ? 1 : 2);
    _format.nSamplesPerSec = static_cast<DWORD>(info->rate);
    _format.wBitsPerSample = 16;
    _format.nBlockAlign = static_cast<WORD>(_format.nChannels * 2);
    _format.nAvgBytesPerSec = _format.nSamplesPerSec * _format.nBlockAlign;
    _format.cbSize = 0;
    _sampleRate = static_cast<int>(info->rate);
    // SetNotifications depends on the position-notify flag. From here on a failure leaves the
    // decoder open, and the destructor clears it when CreateOGGChannel deletes the channel.
    HRESULT hr = CreateBuffer(layer ? layer->GetDirectSound() : nullptr,
                              DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY |
                                  DSBCAPS_GETCURRENTPOSITION2,
                              RingBytes);
    if (FAILED(hr)) {
        LogLine<600>("WARNING: Can't open Ogg stream \"%s\": its format (%u Hz) cannot be played (0x%08x).", name,
                _format.nSamplesPerSec, static_cast<unsigned>(hr));
        return hr;
    }
    DynArray<HANDLE> handles;
    hr = SetNotifications(handles);
    if (FAILED(hr))
        return hr;
    hr = layer->RegisterNotifications(handles, this);
    if (FAILED(hr))
        LogLine<600>("WARNING: Can't open Ogg stream \"%s\": no room for more streams.", name);
    return hr;
}

// Length of the whole stream in milliseconds, or 0 when it is unknown or does not fit an int.
int TrwSoundLLChannelOGG::GetLength()
{
    if (!_vorbisOpen)
        return 0;
    double seconds = ov_time_total(&_vorbis, -1);
    if (seconds <= 0 || seconds * 1000.0 > INT_MAX)
        return 0;
    return static_cast<int>(seconds * 1000.0);
}

// Moves only the decoder: what is already in the ring is still heard first. To start at the new
// place at once, follow it with Play and keepPosition, which refills the ring from there.
HRESULT TrwSoundLLChannelOGG::Seek(int milliseconds)
{
    if (!_vorbisOpen)
        return E_FAIL;
    return ov_time_seek(&_vorbis, milliseconds / 1000.0) == 0 ? S_OK : E_FAIL;
}

// Fills the range completely, with silence where no sound is left, and reports success even then;
// filled receives just the decoded bytes. ov_read gives back a small piece per call, hence the
// loop.
HRESULT TrwSoundLLChannelOGG::FillData(uint8_t* destination, DWORD count, DWORD* filled)
{
    DWORD done = 0;
    DWORD decoded = 0;
    bool retried = false;
    while (done < count) {
        long got = 0;
        if (_vorbisOpen) {
            int section = 0;
            DWORD want = count - done;
            got = ov_read(&_vorbis, reinterpret_cast<char*>(destination + done),
                          static_cast<int>(want > 0x7FFFFFFFu ? 0x7FFFFFFFu : want), 0, 2, 1, &section);
        }
        if (got > 0) {
            done += static_cast<DWORD>(got);
            decoded += static_cast<DWORD>(got);
            // Cleared by any decoded data, so a looping stream shorter than the range can start
            // again several times within one fill. Two empty reads in a row end the loop.
            retried = false;
            continue;
        }
        // The end of the stream or a decoding error: a looping stream starts
        // again from the beginning in the same fill (no gap); otherwise, or
        // when the restart gives nothing either, the rest is silence.
        if (!_loop || retried) {
            std::memset(destination + done, 0, count - done);
            break;
        }
        retried = true;
        Seek(0);
    }
    if (filled)
        *filled = decoded;
    return S_OK;
}

// ---- TrwSoundLL ------------------------------------------------------------

TrwSoundLL::TrwSoundLL() : _clockOffset(static_cast<int>(GetTickCount())) {}

TrwSoundLL::~TrwSoundLL()
{
    // Shutdown destroys the channels and the thread but keeps the registered sources, so their ids
    // outlive a Shutdown followed by Init; they are freed here.
    Shutdown();
    for (auto& entry : _sources)
        delete entry.second;
    _sources.clear();
}

// Sets up the device, the primary buffer, the events and the thread, in that order. A step that
// fails leaves what was already stored in the members for Shutdown, which checks each one before
// freeing it. A repeated call after success does nothing.
HRESULT TrwSoundLL::Init(HWND window)
{
    if (_initialised)
        return S_OK;
    if (!_channelLock.IsInitialised() || !_holdLock.IsInitialised())
        return E_FAIL;
    _holdCount = 0;
    HRESULT hr = DirectSoundCreate8(nullptr, &_sound, nullptr);
    if (FAILED(hr))
        return hr;
    // Setting the primary buffer's format below requires at least the priority level.
    hr = _sound->SetCooperativeLevel(window, DSSCL_PRIORITY);
    if (FAILED(hr))
        return hr;
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
    hr = _sound->CreateSoundBuffer(&desc, &_primary, nullptr);
    if (FAILED(hr))
        return hr;
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    hr = _primary->SetFormat(&format);
    if (FAILED(hr)) {
        format.nSamplesPerSec = 22050;
        format.nAvgBytesPerSec = 88200;
        hr = _primary->SetFormat(&format);
        if (FAILED(hr))
            return hr;
    }
    // Keeping the primary buffer playing keeps the mixer running between sounds, so it does not
    // stop and start for each one.
    _primary->Play(0, 0, DSBPLAY_LOOPING);

    HANDLE quit = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE hold = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    _resumeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    _ackEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    {
        CriticalSectionLock lock(_channelLock);
        // Slot 0 is the quit event and slot 1 the hold event, and the thread relies on those
        // positions. The two lists run in parallel, so the empty records keep channel events at
        // equal indexes from 2 on.
        if (_waitHandles.Grow(2) && _waitRecords.Grow(2)) {
            _waitHandles.data[_waitHandles.count++] = quit;
            _waitHandles.data[_waitHandles.count++] = hold;
            _waitRecords.data[_waitRecords.count++] = NotifyRecord{nullptr, 0};
            _waitRecords.data[_waitRecords.count++] = NotifyRecord{nullptr, 0};
        } else {
            // The events are in no list yet, so Shutdown would not find them.
            if (quit)
                CloseHandle(quit);
            if (hold)
                CloseHandle(hold);
            return E_OUTOFMEMORY;
        }
    }
    if (!quit || !hold || !_resumeEvent || !_ackEvent)
        return E_FAIL;
    _thread = CreateThread(nullptr, 0, &TrwSoundLL::NotifyThread, this, 0, &_threadId);
    if (!_thread)
        return E_FAIL;
    SetThreadPriority(_thread, THREAD_PRIORITY_ABOVE_NORMAL);
    _initialised = true;
    return S_OK;
}

void TrwSoundLL::Shutdown()
{
    const bool held = SUCCEEDED(HoldThread());
    {
        CriticalSectionLock lock(_channelLock);
        // Backwards, because each removal shifts the later channels down.
        for (int i = static_cast<int>(_channels.count) - 1; i >= 0; --i)
            DestroyChannelAt(i);
    }
    // A parked thread waits for the resume event alone and would not see the quit event, so the
    // wait for its end below would never return without this.
    if (held)
        ReleaseThread();
    if (_thread) {
        // Ask the thread to end and wait for it.
        if (_waitHandles.count > 0 && _waitHandles.data[0])
            SetEvent(_waitHandles.data[0]);
        WaitForSingleObject(_thread, INFINITE);
        CloseHandle(_thread);
        _thread = nullptr;
        _threadId = 0;
    }
    {
        CriticalSectionLock lock(_channelLock);
        // Destroying the channels has taken their events out of the list, so what is closed here
        // is the quit and the hold event.
        for (uint32_t i = 0; i < _waitHandles.count; ++i)
            if (_waitHandles.data[i])
                CloseHandle(_waitHandles.data[i]);
        _waitHandles.RemoveRange(0, _waitHandles.count);
        _waitRecords.RemoveRange(0, _waitRecords.count);
    }
    if (_resumeEvent)
        CloseHandle(_resumeEvent);
    if (_ackEvent)
        CloseHandle(_ackEvent);
    _resumeEvent = _ackEvent = nullptr;
    if (_primary)
        _primary->Release();
    _primary = nullptr;
    if (_sound)
        _sound->Release();
    _sound = nullptr;
    _holdCount = 0;
    _initialised = false;
}

// Stores just the path and the loop flag; the file is first read when Play needs a channel for it.
// Returns 0 when out of memory.
int TrwSoundLL::RegisterWaveSource(const char* path, bool loop)
{
    CriticalSectionLock lock(_channelLock);
    auto* source = new (std::nothrow) WaveSource{StringBase(path ? path : ""), loop ? 1 : 0};
    if (!source)
        return 0;
    int id = _nextSourceId++;
    if (_nextSourceId <= 0)
        _nextSourceId = 1;
    // For a new id the map supplies a null pointer, which delete ignores.
    delete _sources[id];
    _sources[id] = source;
    return id;
}

void TrwSoundLL::ReleaseWaveSource(int sourceId)
{
    // The source's channels can never play again: free them with it.
    const bool held = SUCCEEDED(HoldThread());
    {
        CriticalSectionLock lock(_channelLock);
        // The id goes with its source: ids are handed out once each, and a
        // map that kept them would grow with every sound ever loaded.
        auto it = _sources.find(sourceId);
        if (it != _sources.end()) {
            delete it->second;
            _sources.erase(it);
        }
        for (int i = static_cast<int>(_channels.count) - 1; i >= 0; --i) {
            TrwSoundLLChannel* channel = _channels.data[i];
            if (channel->GetType() == TrwSoundLLChannel::TypeWave &&
                static_cast<TrwSoundLLChannelWave*>(channel)->GetSourceId() == sourceId)
                DestroyChannelAt(i);
        }
    }
    if (held)
        ReleaseThread();
}

// Reuses an idle channel of the same source when there is one and otherwise loads a new one, so
// overlapping plays each get a channel. An id names the channel, not one playing of it: after
// reuse the same id comes back. A channel with a lost buffer is passed over, as its samples are
// gone.
int TrwSoundLL::Play(int sourceId, float volume, float pan)
{
    if (FAILED(HoldThread()))
        return 0;
    int id = 0;
    {
        CriticalSectionLock lock(_channelLock);
        TrwSoundLLChannel* chosen = nullptr;
        for (uint32_t i = 0; i < _channels.count; ++i) {
            TrwSoundLLChannel* channel = _channels.data[i];
            if (channel->GetType() == TrwSoundLLChannel::TypeWave &&
                static_cast<TrwSoundLLChannelWave*>(channel)->GetSourceId() == sourceId && !channel->IsActive() &&
                !channel->IsBufferLost()) {
                chosen = channel;
                break;
            }
        }
        // Room in the list is secured before the wave is loaded, so that adding it afterwards
        // cannot fail.
        if (!chosen && _channels.Grow(1)) {
            auto it = _sources.find(sourceId);
            auto* wave = new (std::nothrow) TrwSoundLLChannelWave();
            if (wave && it != _sources.end() && it->second &&
                SUCCEEDED(wave->Load(it->second->path.GetBegin(), sourceId, (it->second->flags & 1) != 0, _sound))) {
                _channels.data[_channels.count++] = wave;
                chosen = wave;
            } else {
                delete wave;
            }
        }
        if (chosen) {
            chosen->Play(volume, pan, false);
            // Counted from _clockOffset, which the constructor set from the tick count.
            chosen->_startTick = static_cast<int>(GetTickCount()) - _clockOffset;
            id = chosen->GetId();
        }
    }
    ReleaseThread();
    return id;
}

int TrwSoundLL::CreateOGGChannel(const char* path, bool loop)
{
    if (FAILED(HoldThread()))
        return 0;
    int id = 0;
    {
        CriticalSectionLock lock(_channelLock);
        if (_channels.Grow(1)) {
            auto* channel = new (std::nothrow) TrwSoundLLChannelOGG();
            if (channel && SUCCEEDED(channel->Open(path, this, loop))) {
                _channels.data[_channels.count++] = channel;
                id = channel->GetId();
            } else if (channel) {
                // The thread's list must not keep a pointer to a channel about to be deleted. If
                // Open failed before registering, this finds nothing.
                UnregisterNotifications(channel);
                delete channel;
            }
        }
    }
    ReleaseThread();
    return id;
}

int TrwSoundLL::DestroyChannel(int channelId)
{
    const bool held = SUCCEEDED(HoldThread());
    {
        CriticalSectionLock lock(_channelLock);
        int index = FindChannelIndex(channelId);
        if (index >= 0)
            DestroyChannelAt(index);
    }
    if (held)
        ReleaseThread();
    return 0;
}

// Callers may already hold the thread and the lock: the hold is counted and a critical section can
// be entered again by its owner. The events are unregistered before the delete, which closes them,
// so the thread does not wait on a closed handle or refill a deleted channel.
void TrwSoundLL::DestroyChannelAt(int index)
{
    const bool held = SUCCEEDED(HoldThread());
    {
        CriticalSectionLock lock(_channelLock);
        if (index >= 0 && static_cast<uint32_t>(index) < _channels.count) {
            TrwSoundLLChannel* channel = _channels.data[index];
            channel->Stop();
            UnregisterNotifications(channel);
            delete channel;
            _channels.RemoveRange(static_cast<uint32_t>(index), 1);
        }
    }
    if (held)
        ReleaseThread();
}

// The caller must hold _channelLock, and the index is good only for as long as it does.
int TrwSoundLL::FindChannelIndex(int channelId)
{
    for (uint32_t i = 0; i < _channels.count; ++i)
        if (_channels.data[i]->GetId() == channelId)
            return static_cast<int>(i);
    return -1;
}

int TrwSoundLL::GetChannelCount()
{
    CriticalSectionLock lock(_channelLock);
    return static_cast<int>(_channels.count);
}

// Forms the whole body of a method with a channelId parameter. The call runs under the lock, so
// the channel can neither be deleted nor refilled by the thread meanwhile. The thread need not be
// held, as the lists do not change.
#define TRW_CHANNEL_CALL(missing, call)            \
    CriticalSectionLock lock(_channelLock);        \
    int index = FindChannelIndex(channelId);       \
    if (index < 0)                                 \
        return missing;                            \
    return _channels.data[index]->call;

HRESULT TrwSoundLL::StopChannel(int channelId)
{
    TRW_CHANNEL_CALL(E_FAIL, Stop())
}
HRESULT TrwSoundLL::StartChannel(int channelId, bool keepPosition)
{
    // Keeps the volume, centres the pan and restarts; keepPosition matters only for streams.
    TRW_CHANNEL_CALL(E_FAIL, Play(-1.0f, 0.0f, keepPosition))
}
HRESULT TrwSoundLL::PauseChannel(int channelId)
{
    TRW_CHANNEL_CALL(E_FAIL, Pause())
}
HRESULT TrwSoundLL::ResumeChannel(int channelId)
{
    TRW_CHANNEL_CALL(E_FAIL, Resume())
}
bool TrwSoundLL::IsChannelActive(int channelId)
{
    TRW_CHANNEL_CALL(false, IsActive())
}
int TrwSoundLL::GetChannelPosition(int channelId, bool withWraps)
{
    // An unknown id gives -1, because 0 is a valid position.
    TRW_CHANNEL_CALL(-1, GetPosition(withWraps))
}
int TrwSoundLL::GetChannelLength(int channelId)
{
    TRW_CHANNEL_CALL(0, GetLength())
}
HRESULT TrwSoundLL::SeekChannel(int channelId, int milliseconds)
{
    TRW_CHANNEL_CALL(E_FAIL, Seek(milliseconds))
}
HRESULT TrwSoundLL::SetChannelVolume(int channelId, float volume)
{
    TRW_CHANNEL_CALL(E_FAIL, SetVolume(volume))
}

#undef TRW_CHANNEL_CALL

// Parks the notification thread so that its wait list can be changed, and returns once it is
// parked. Holds nest: only the first one signals and waits. Make that first call without
// _channelLock, since a thread busy in Refill or copying the list needs the lock before it can
// acknowledge. Each success must be matched by one ReleaseThread.
HRESULT TrwSoundLL::HoldThread()
{
    CriticalSectionLock lock(_holdLock);
    if (!_thread)
        return E_FAIL;
    if (_holdCount == 0) {
        if (_waitHandles.count < 2 || !SetEvent(_waitHandles.data[1]))
            return E_FAIL;
        // The thread acknowledges and parks; should it have ended instead,
        // there is nothing to hold.
        HANDLE waits[2] = {_ackEvent, _thread};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
            return E_FAIL;
    }
    ++_holdCount;
    return S_OK;
}

// Only the last release wakes the thread, which then copies the changed list. Callers skip this
// when their HoldThread failed, or they would undo someone else's hold.
void TrwSoundLL::ReleaseThread()
{
    CriticalSectionLock lock(_holdLock);
    if (!_thread || _holdCount <= 0)
        return;
    if (--_holdCount == 0)
        SetEvent(_resumeEvent);
}

// The thread waits on a copy of the list, so it has to be parked and released again to notice the
// new events. The handles stay the channel's property.
HRESULT TrwSoundLL::RegisterNotifications(DynArray<HANDLE>& handles, TrwSoundLLChannel* channel)
{
    const bool held = SUCCEEDED(HoldThread());
    HRESULT hr = S_OK;
    {
        CriticalSectionLock lock(_channelLock);
        // With a limit of 64, the quit and hold events leave 62 places, and each stream takes one.
        if (_waitHandles.count + handles.count > MAXIMUM_WAIT_OBJECTS)
            hr = E_FAIL; // one thread waits on at most this many events
        else if (!_waitHandles.Grow(handles.count) || !_waitRecords.Grow(handles.count))
            hr = E_OUTOFMEMORY;
        else
            for (uint32_t i = 0; i < handles.count; ++i) {
                _waitHandles.data[_waitHandles.count++] = handles.data[i];
                _waitRecords.data[_waitRecords.count++] = NotifyRecord{channel, 0};
            }
    }
    if (held)
        ReleaseThread();
    return hr;
}

void TrwSoundLL::UnregisterNotifications(TrwSoundLLChannel* channel)
{
    const bool held = SUCCEEDED(HoldThread());
    {
        CriticalSectionLock lock(_channelLock);
        // Stops at 2 to spare the quit and hold slots. Both lists lose the same index and so stay
        // parallel.
        for (int i = static_cast<int>(_waitRecords.count) - 1; i >= 2; --i)
            if (_waitRecords.data[i].channel == channel) {
                _waitRecords.RemoveRange(static_cast<uint32_t>(i), 1);
                _waitHandles.RemoveRange(static_cast<uint32_t>(i), 1);
            }
    }
    if (held)
        ReleaseThread();
}

void TrwSoundLL::DispatchNotification(int index)
{
    {
        CriticalSectionLock lock(_channelLock);
        if (index >= 2 && static_cast<uint32_t>(index) < _waitRecords.count) {
            NotifyRecord record = _waitRecords.data[index];
            if (record.channel)
                record.channel->Refill(record.argument);
        }
    }
    ++_dispatched;
}

DWORD TrwSoundLL::NotifyThread(void* layer)
{
    static_cast<TrwSoundLL*>(layer)->RunNotifications();
    return 0;
}

// The wait returns the lowest signalled index, so quit and hold come before the channels' events
// when several are set. Should the thread end after a failed wait, HoldThread notices through the
// thread handle instead of waiting forever.
void TrwSoundLL::RunNotifications()
{
    std::vector<HANDLE> handles;
    for (;;) {
        {
            // The list changes only while the thread is held, so this copy
            // stays valid until the next wake-up.
            CriticalSectionLock lock(_channelLock);
            handles.assign(_waitHandles.begin(), _waitHandles.end());
        }
        if (handles.size() < 2)
            return;
        DWORD result = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
        if (result == WAIT_FAILED || result >= WAIT_OBJECT_0 + handles.size())
            return;
        DWORD index = result - WAIT_OBJECT_0;
        if (index == 0)
            return;
        if (index == 1) {
            // The thread owns no lock while parked, so the holder can take _channelLock and edit
            // the lists. After the resume event the loop starts over and copies them afresh.
            SetEvent(_ackEvent);
            WaitForSingleObject(_resumeEvent, INFINITE);
            continue;
        }
        DispatchNotification(static_cast<int>(index));
    }
}
