// The low-level sound layer: the mixer device, its channels and the
// notification thread that keeps streaming channels filled.
//
// A channel is one secondary buffer. A wave channel holds a whole ".wav" file;
// an Ogg channel is a one-second ring (176400 bytes) refilled from an Ogg
// Vorbis stream each time the play cursor passes its start or its middle.
// Channels are known to callers by a process-wide unique id, wave sources by
// the id RegisterWaveSource gave them.
//
// Locks: the channel lock guards the channel list, the source map and every
// call into a channel; the notification thread takes it for each refill.
// Operations that add or remove channels or wait-list entries first "hold"
// the thread (it then waits outside the channel lock until released), then
// take the channel lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#ifndef OV_EXCLUDE_STATIC_CALLBACKS
#define OV_EXCLUDE_STATIC_CALLBACKS
#endif
#include <vorbis/vorbisfile.h>

#include "foundation/Containers/DynArray.h"
#include "foundation/CriticalSection.h"
#include "foundation/Str/StringBase.h"
#include "media/Sound/SoundDataSource.h"
#include "platform/core/Types.h"
#include "platform/dsound/DSound.h"

class TrwSoundLL;

class TrwSoundLLChannel {
public:
    enum Type : uint8_t { TypeBase = 0, TypeWave = 1, TypeOgg = 2 };

    TrwSoundLLChannel();
    virtual ~TrwSoundLLChannel();
    TrwSoundLLChannel(const TrwSoundLLChannel&) = delete;
    TrwSoundLLChannel& operator=(const TrwSoundLLChannel&) = delete;

    virtual void Release();
    // volume -1 keeps the current volume; keepPosition leaves a streaming
    // channel's decoder where it is (else it restarts from the beginning).
    virtual HRESULT Play(float volume, float pan, bool keepPosition);
    virtual HRESULT Stop();
    virtual HRESULT Pause();
    virtual HRESULT Resume();
    // Milliseconds played; withWraps counts the completed turns of a ring.
    virtual int GetPosition(bool withWraps);
    virtual int GetLength();
    virtual HRESULT SetVolume(float volume);
    virtual HRESULT Seek(int milliseconds);
    virtual bool IsPlaying();
    virtual bool IsActive();
    virtual bool IsBufferLost();
    // Creates the notification event and sets the positions 0 and size / 2.
    virtual HRESULT SetNotifications(DynArray<HANDLE>& handles);
    virtual HRESULT Refill(int argument);
    virtual void CloseEvent();
    virtual HRESULT FillData(uint8_t* destination, DWORD count, DWORD* filled);
    virtual DWORD GetPlayCursor(DWORD* writeCursor);
    virtual HRESULT Start();

    // Fills count bytes of the buffer from offset (wrapping at the end).
    HRESULT FillRange(DWORD offset, DWORD count);

    int GetId() const { return _id; }
    Type GetType() const { return _type; }

protected:
    HRESULT CreateBuffer(IDirectSound8* sound, DWORD flags, DWORD bytes);

    Type _type = TypeBase;
    int _id;
    bool _looping = false;
    bool _streaming = false;
    bool _paused = false;
    float _volume = 1.0f;
    float _pan = 0.0f;
    IDirectSoundBuffer* _buffer = nullptr;
    WAVEFORMATEX _format{};
    DWORD _bufferSize = 0;
    int _startTick = 0;
    HANDLE _notifyEvent = INVALID_HANDLE_VALUE;
    DWORD _writeOffset = 0;
    int _wrapCount = 0;
    DWORD _lastPlayCursor = 0;
    DWORD _endTick = 0;

    friend class TrwSoundLL;
};

class TrwSoundLLChannelWave : public TrwSoundLLChannel {
public:
    TrwSoundLLChannelWave() { _type = TypeWave; }
    HRESULT Load(const char* path, int sourceId, bool loop, IDirectSound8* sound);
    int GetSourceId() const { return _sourceId; }

private:
    int _sourceId = 0;
};

class TrwSoundLLChannelOGG : public TrwSoundLLChannel {
public:
    // Size of the ring: one second of 44100 Hz 16-bit stereo.
    static constexpr DWORD RingBytes = 176400;

    TrwSoundLLChannelOGG() { _type = TypeOgg; }
    ~TrwSoundLLChannelOGG() override;
    HRESULT Open(const char* path, TrwSoundLL* layer, bool loop);

    int GetLength() override;
    HRESULT Seek(int milliseconds) override;
    HRESULT FillData(uint8_t* destination, DWORD count, DWORD* filled) override;

private:
    HRESULT OpenDecoder(TrwSoundLL* layer, bool loop, const char* name);

    std::unique_ptr<SoundFileSource> _file;
    OggVorbis_File _vorbis{};
    bool _vorbisOpen = false;
    int _sampleRate = 0;
    bool _loop = false;
};

class TrwSoundLL {
public:
    TrwSoundLL();
    ~TrwSoundLL();
    TrwSoundLL(const TrwSoundLL&) = delete;
    TrwSoundLL& operator=(const TrwSoundLL&) = delete;

    // Creates the device (44100 Hz 16-bit stereo output, else 22050 Hz) and
    // starts the notification thread. window is the game's main window.
    HRESULT Init(HWND window = nullptr);
    // Destroys every channel, asks the notification thread to stop and joins
    // it, closes the events and releases the device.
    void Shutdown();
    bool IsInitialised() const { return _initialised; }

    int RegisterWaveSource(const char* path, bool loop);
    // Frees the source and the channels made from it (their ids stop naming
    // anything).
    void ReleaseWaveSource(int sourceId);
    // Plays a source on an idle channel of it, or on a new one; channel id or 0.
    int Play(int sourceId, float volume, float pan);

    int CreateOGGChannel(const char* path, bool loop);
    int DestroyChannel(int channelId);

    HRESULT StopChannel(int channelId);
    HRESULT StartChannel(int channelId, bool keepPosition);
    HRESULT PauseChannel(int channelId);
    HRESULT ResumeChannel(int channelId);
    bool IsChannelActive(int channelId);
    int GetChannelPosition(int channelId, bool withWraps);
    int GetChannelLength(int channelId);
    HRESULT SeekChannel(int channelId, int milliseconds);
    HRESULT SetChannelVolume(int channelId, float volume);

    HRESULT HoldThread();
    void ReleaseThread();

    HRESULT RegisterNotifications(DynArray<HANDLE>& handles, TrwSoundLLChannel* channel);
    void UnregisterNotifications(TrwSoundLLChannel* channel);
    void DispatchNotification(int index);

    // The mixer device (null before Init), for offline rendering in tests.
    IDirectSound8* GetDirectSound() const { return _sound; }
    // Notifications dispatched so far (each one refilled a stream).
    int GetDispatchedNotifications() const { return _dispatched.load(); }
    // Channels currently in the list.
    int GetChannelCount();

private:
    struct WaveSource {
        StringBase path;
        int flags;
    };
    struct NotifyRecord {
        TrwSoundLLChannel* channel;
        int argument;
    };

    int FindChannelIndex(int channelId);
    void DestroyChannelAt(int index);
    static DWORD NotifyThread(void* layer);
    void RunNotifications();

    bool _initialised = false;
    CriticalSection _channelLock;
    CriticalSection _holdLock;
    DWORD _threadId = 0;
    HANDLE _thread = nullptr;
    int _nextSourceId = 1;
    IDirectSound8* _sound = nullptr;
    IDirectSoundBuffer* _primary = nullptr;
    DynArray<TrwSoundLLChannel*> _channels;
    std::map<int, WaveSource*> _sources;
    DynArray<HANDLE> _waitHandles;
    DynArray<NotifyRecord> _waitRecords;
    HANDLE _resumeEvent = nullptr;
    HANDLE _ackEvent = nullptr;
    int _holdCount = 0;
    int _clockOffset = 0;
    std::atomic<int> _dispatched{0};
};
