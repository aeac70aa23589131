// The game's one entry point for audio.
//
// The sound manager owns the low-level layer (TrwSoundLL) and keeps seven
// volume categories that persist as the user setting "GlobalVolumes". It
// plays short sounds ("waves", ".wav" files under "Audio\") as positioned
// instances with gain, pan and fades, and drives seven streaming track slots
// (Ogg Vorbis music and ambient streams) from a thread of its own that fades,
// repeats and restarts them. It also holds the sound-effect table and the
// table of ambient environments that the maps' sound areas bind to.
//
// Waves. LoadWave hands out a wave id (an entry holding a registered source);
// a later load of the same name reuses an entry only when nobody holds it and
// it has not been used (played or loaded) for half a second, so a wave that
// is playing or was just used gets a fresh entry and source. A sound a peer
// asks for (PlayPeerSoundFile) loads no copy beyond kMaxBusyCopies of its
// name in use. PlayWave starts
// an instance; Update (once per frame) steps the fades, drops the ended
// instances and, at most once a second, frees the entries that nobody holds
// and nothing has used for 30 seconds.
//
// Volumes are factors 0..1; a channel's volume is the instance's base volume
// (gain x fade level) times its category's volume. Gains are 0..1000: 1000
// minus the distance in map pixels, silent from 1000 pixels on. Pan is the
// listener-relative x offset in map pixels used directly as pan units.
//
// Locks: the waves lock guards the wave table and the instances; the request
// lock guards the track requests; the slot lock guards the track slots while
// the track thread works on them. A holder of the waves lock may call into
// the low-level layer, never the other way round; the request lock is never
// held while the layer is called.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Containers/DynArray.h"
#include "foundation/CriticalSection.h"
#include "media/Sound/AmbientAudioInfo.h"
#include "media/Sound/SoundEffectTable.h"
#include "media/Sound/SoundGameLink.h"
#include "media/Sound/SoundTypes.h"
#include "media/Sound/TrackSlot.h"
#include "media/Sound/TrwSoundLL.h"
#include "media/Sound/VolumeStore.h"
#include "platform/core/Types.h"

// One loaded wave.
struct WaveEntry {
    static constexpr int kNameSize = 80; // names are shorter than 80 characters

    char name[kNameSize]; // as the caller gave it, without folder and extension
    int waveId;
    int sourceId;         // from TrwSoundLL::RegisterWaveSource
    int referenceCount;   // holders of the id
    int playCount;        // instances playing
    int64_t lastUse;      // µs of real time; the expected end of the last instance started
};

// The loaded waves by id, their ids by name (the name's collation key, as
// StrCmpI compares names; ids in the order they were handed out), and the
// waves lock.
struct WaveTable {
    std::map<int, WaveEntry*> entries;
    std::unordered_map<std::u32string, std::vector<int>> idsByName;
    CriticalSection lock;
};

// One playing wave.
struct SoundInstance {
    int waveId;
    int sourceId;
    int channelId;
    double dx;
    double dy;
    double gain;      // 0..1000, whole numbers
    double fadeLevel; // 0..1000
    int fadeStart;    // channel position in ms
    int fadeTime;     // ms
    SoundCategory category;
    float baseVolume; // gain x fade level / 1,000,000
    int fadeState;    // 0 none, 1 fading in, 2 fading out
};

class SoundManager {
public:
    static constexpr int kTrackCount = 7;
    static constexpr int kMaxNameLength = 79;
    // Copies of one wave that nobody holds and that are still in use (playing
    // or used within half a second): a peer's request of the name beyond them
    // plays nothing rather than load yet another copy.
    static constexpr int kMaxBusyCopies = 16;

    // Event numbers: 0 quit, 1 volumes changed, 2 + 4t + action for track
    // slot t (action 0 request changed, 1 pause, 2 continue, 3 stop), then
    // one stop-done event per slot. The thread waits on the first 30.
    static constexpr int kEventQuit = 0;
    static constexpr int kEventVolumes = 1;
    static constexpr int kWaitedEvents = 2 + 4 * kTrackCount;
    static constexpr int kEventCount = kWaitedEvents + kTrackCount;

    // Volumes start at their defaults, overlaid by the stored "GlobalVolumes".
    SoundManager();
    ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    // The game's side; null means an active window and no listener. Set it
    // before Init.
    void SetGameLink(SoundGameLink* npLink) { _link = npLink; }

    // Applies the start configuration's volumes, starts the sound layer, the
    // events and the track thread, and loads "Data\SndEffs.txt" and
    // "Data\AmbientAudioInfo.txt" (their results are not needed). False (all
    // undone) when the layer, an event or the thread cannot be started.
    bool Init();
    // Stops the track thread, every wave and the sound layer.
    void Shutdown();
    bool IsInitialised() const { return _sound.IsInitialised(); }

    // ---- waves
    // flags bit 0: a looping wave. 0 when the name is empty or too long or the
    // source cannot be registered.
    int LoadWave(const char* npName, int flags);
    void ReleaseWave(int waveId);
    void ReleaseWaveByName(const char* npName);
    bool PlayWave(SoundPlayRequest request);
    bool PlaySoundFile(const char* npName, SoundCategory category, double gain, double dx, double dy);
    // PlaySoundFile for a sound a peer asked for: false, with nothing loaded
    // or played, while kMaxBusyCopies copies of the name are in use, so that
    // a peer that repeats a sound faster than it ends keeps a few copies
    // rather than a new one (a source and a channel for 30 s) a message.
    bool PlayPeerSoundFile(const char* npName, SoundCategory category, double gain, double dx, double dy);
    // While a peer's message is handled (main thread), every wave loaded is
    // loaded as a peer's sound is: what the message sets off (a door's
    // sound, a being's) keeps a few copies however often it repeats it.
    void SetPeerSounds(bool on) { _peerSounds += on ? 1 : -1; }
    void StopWave(int waveId, bool fade, int fadeMs);
    void StopAllWaves();
    // µs: the current real time while the wave plays, else its last use; 0
    // for an unknown id.
    int64_t GetWaveEndTime(int waveId);
    // Once per frame (reapply false); with reapply every instance's volume is
    // set again.
    void Update(bool reapply);

    static void GetDistanceGain(int listenerX, int listenerY, int sourceX, int sourceY, double* npDx, double* npDy,
                                double* npGain);

    // ---- volumes
    // Categories 7 and above are ignored; unless forced, an unchanged volume
    // does nothing. Otherwise the volume is stored, applied to every wave and
    // track, and "GlobalVolumes" is written when the settings hold other
    // volumes (on the store's thread: see VolumeStore.h).
    void SetVolume(int category, float volume, bool force);
    float GetVolume(int category) const;

    // ---- tracks (slot 0 music, slots 1 to 6 ambient streams)
    bool PlayTrack(int slot, const char* npName, SoundCategory category, int repeatPause, int fadeMs);
    void PauseTrack(int slot);
    void ResumeTrack(int slot);
    // Stops the slot's stream at once and waits up to 5 s for the thread to
    // confirm; true when it did.
    bool StopTrack(int slot);

    // ---- sound effects
    const SoundEffectTable& GetSoundEffects() const { return _effects; }
    // Always true (the effects are not applied to playback); *npOut gets the
    // record of that name or null.
    bool FindSoundEffect(const char* npName, const SoundEffect** npOut = nullptr) const;

    // ---- ambient environments
    AmbientAudioInfo& GetAmbientAudioInfo() { return _ambient; }
    const AmbientAudioInfo& GetAmbientAudioInfo() const { return _ambient; }

    // ---- inspection (tests and diagnostics)
    TrwSoundLL& GetSoundLayer() { return _sound; }
    int GetInstanceCount();
    bool GetInstance(int index, SoundInstance* npOut);
    bool GetWaveEntry(int waveId, WaveEntry* npOut);
    // The entries of the wave table.
    int GetWaveCount();
    bool GetTrackRequest(int slot, TrackRequest* npOut);
    bool GetTrackSlotInfo(int slot, TrackSlotInfo* npOut);
    // Passes of the track thread's loop so far.
    int GetTrackThreadPasses() const { return _trackPasses.load(); }
    // Wakes the track thread (as a volume change does).
    void WakeTrackThread();
    // Returns once the volumes handed to the settings are written there.
    void WaitForStoredVolumes();

    // The stored value: key, value name and size.
    static constexpr const char* kRegistryKey = "Software\\Lindow Harnel\\Tarrowmere";
    static constexpr const char* kRegistryValue = "GlobalVolumes";
    static constexpr int kRegistryValueSize = 4 * SoundCategoryCount;

private:
    bool IsWindowActive();
    float CategoryVolume(SoundCategory category) const;
    void ReadStoredVolumes();
    void WriteStoredVolumes();
    bool ForgetInstance(int channelId, int waveId, int flags);
    void DestroyWave(WaveEntry* npEntry);
    // Destroys the entry and takes it out of the name index (not the map).
    void ForgetWave(WaveEntry* npEntry);
    WaveEntry* FindEntry(int waveId);
    int NextWaveId();
    // LoadWave, giving 0 rather than a new copy when maxBusy copies of the
    // name that nobody holds are still in use.
    int LoadWaveCopy(const char* npName, int flags, int maxBusy);
    bool PlayLoadedFile(int wave, SoundCategory category, double gain, double dx, double dy);
    void CloseEvents();

    // Track thread (TrackThread.cpp).
    static DWORD TrackThreadStart(void* npManager);
    void TrackThread();
    void RunTrackAction(int event);
    void UpdateTrackPositions();
    void OnTrackRequestChanged(int t);
    void OpenTrack(int t);
    void CloseTrack(int t);
    void SetTrackFade(int t, int mode);
    void StepTrackFade(int t, bool reapply);
    DWORD ComputeTrackWait();
    static uint64_t NowMs();

    AmbientAudioInfo _ambient;
    SoundGameLink* _link = nullptr;
    DWORD _threadId = 0;
    HANDLE _thread = nullptr;
    std::atomic<bool> _quit{false};
    HANDLE _events[kEventCount] = {};
    TrwSoundLL _sound;
    std::atomic<float> _volume[SoundCategoryCount];
    // The stored volumes, written on a thread of their own.
    VolumeStore _store;
    WaveTable _waves;
    DynArray<SoundInstance> _instances;
    SoundEffectTable _effects;
    int64_t _lastCleanup = 0;
    int _waveCounter = 0;
    int _peerSounds = 0; // SetPeerSounds' depth
    TrackRequest _requests[kTrackCount];
    CriticalSection _requestLock;
    TrackSlot _slots[kTrackCount];
    CriticalSection _slotLock;
    DynArray<SavedTrackPosition> _savedPositions;
    DWORD _waitTime = INFINITE;
    std::atomic<int> _trackPasses{0};
};
