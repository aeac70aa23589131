/*
 * Plays short waves on the channels of the sound layer and keeps the volume of each sound
 * category. A wave is loaded into an entry with a reference count, PlayWave starts an instance of
 * it on a channel, and Update moves fades on, drops finished instances and later frees idle
 * entries. Update therefore has to be called regularly, and Init must succeed before waves can
 * play. Entries, name index and instances share one lock. Volumes are read from the registry at
 * construction and written back by SetVolume, which also signals the track thread that Init starts
 * and Shutdown ends.
 */
#include "media/Sound/SoundManager.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/GameClock.h"
#include "foundation/Report.h"
#include "foundation/Str/CollationKey.h"
#include "foundation/StrUtil.h"
#include "foundation/WorkCounts.h"
#include "media/Sound/SoundLog.h"
#include "platform/files/Registry.h"
#include "platform/threads/Sync.h"
#include "platform/threads/Thread.h"
#include "platform/threads/Time.h"

namespace {

constexpr const char* kWavesLockError = "ERROR (Critical?): Can't lock [waves] array!";
constexpr int64_t kReuseDelay = 500000;     // µs a released wave must be unused before its entry is reused
constexpr int64_t kCleanupPeriod = 1000000; // µs between clean-up passes
constexpr int64_t kIdleLifetime = 30000000; // µs an unused entry survives
constexpr int64_t kCleanupBudget = 50000;   // µs one clean-up pass may take
constexpr int kDefaultFadeMs = 2000;

using soundlog::LogLine;

int64_t Now()
{
    return GameClock::GetRealTime();
}

void PutFloat(uint8_t* out, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

float GetFloat(const uint8_t* in)
{
    uint32_t bits = static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
                    (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
    float value = 0;
    std::memcpy(&value, &bits, 4);
    return value;
}

// level (0..32768) of a linear fade at pos.
int FadeLevel(int pos, int fadeStart, int fadeTime, bool fadeIn)
{
    // A fade without length jumps straight to its final level; this also keeps the division below
    // from dividing by zero.
    if (fadeTime <= 0)
        return fadeIn ? 32768 : 0;
    // Multiplied in 64 bits because the product can exceed an int. With start 1000, length 2000
    // and pos 1500 the level is 500 * 32768 / 2000 = 8192 for a fade-in and 24576 for a fade-out.
    int64_t level = (static_cast<int64_t>(pos) - fadeStart) * 32768 / fadeTime;
    if (level < 0)
        level = 0;
    if (level > 32768)
        level = 32768;
    return static_cast<int>(fadeIn ? level : 32768 - level);
}

} // namespace

// ---- construction and lifetime ---------------------------------------------------

SoundManager::SoundManager()
{
    for (int i = 0; i < SoundCategoryCount; ++i)
        _volume[i].store(DefaultSoundVolumes[i]);
    for (auto& request : _requests) {
        request.name[0] = 0;
        request.repeatPause = 300000;
        request.fadeTime = kDefaultFadeMs;
        request.category = SoundCategory::Music;
    }
    // Must follow the defaults above: only valid stored volumes replace them.
    ReadStoredVolumes();
}

SoundManager::~SoundManager()
{
    // The track thread was given a pointer to this object, so it has to end before the members go
    // away.
    Shutdown();
    for (auto& entry : _waves.entries)
        delete entry.second;
    _waves.entries.clear();
}

void SoundManager::ReadStoredVolumes()
{
    // Only read: the key is made by the first write, on the store's thread.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    std::vector<uint8_t> data(kRegistryValueSize);
    DWORD size = static_cast<DWORD>(data.size());
    LONG result = RegQueryValueExA(key, kRegistryValue, nullptr, nullptr, data.data(), &size);
    // On ERROR_MORE_DATA the call has put the needed size into size, which is bounded here before
    // it decides an allocation.
    if (result == ERROR_MORE_DATA && size <= REGISTRY_MAX_VALUE_SIZE) {
        // A longer value (from a later version?): its first seven volumes count.
        data.resize(size);
        result = RegQueryValueExA(key, kRegistryValue, nullptr, nullptr, data.data(), &size);
    }
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
        return;
    // Only a value of exactly the size that WriteStoredVolumes produces is handed to the store as
    // the one already present.
    if (size == static_cast<DWORD>(kRegistryValueSize)) {
        VolumeStore::Value stored;
        std::memcpy(stored.data(), data.data(), stored.size());
        _store.SetStored(stored);
    }
    // Only whole volumes are taken; a short value leaves the rest at their
    // defaults, and a volume that is not a number from 0 to 1 is skipped.
    const DWORD whole = (size < static_cast<DWORD>(kRegistryValueSize) ? size : kRegistryValueSize) / 4;
    // Counts whole 4-byte volumes: a value of 10 bytes yields two, and its last 2 bytes are
    // ignored.
    for (DWORD i = 0; i < whole; ++i) {
        float volume = GetFloat(data.data() + 4 * i);
        if (std::isfinite(volume) && volume >= 0.0f && volume <= 1.0f)
            _volume[i].store(volume);
        else
            LogLine("WARNING: Stored volume of sound category %u is damaged; the default is used.", i);
    }
}

void SoundManager::WriteStoredVolumes()
{
    VolumeStore::Value value;
    for (int i = 0; i < SoundCategoryCount; ++i)
        PutFloat(value.data() + 4 * i, _volume[i].load());
    _store.Store(value);
}

void SoundManager::WaitForStoredVolumes()
{
    _store.Wait();
}

// Calling it again once initialised does nothing. Each failure goes through Shutdown, which copes
// with a partly built state because it checks the thread and every event before using them.
bool SoundManager::Init()
{
    if (IsInitialised())
        return true;
    // These replace the volumes read by the constructor but are not written to the registry here.
    for (int i = 0; i < SoundCategoryCount && _link; ++i) {
        float volume = 0.0f;
        if (_link->GetStartVolume(i, &volume))
            _volume[i].store(volume);
    }

    HRESULT hr = _sound.Init(_link ? _link->GetMainWindow() : nullptr);
    if (FAILED(hr)) {
        LogLine("ERROR: Can't initialise the sound device (0x%08x); the game runs without sound.",
                static_cast<unsigned>(hr));
        Shutdown();
        return false;
    }
    for (auto& event : _events) {
        // Auto-reset and initially unsignalled: one SetEvent releases one wait, and nobody has to
        // reset the event.
        event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (!event) {
            LogLine("ERROR: Can't create the sound events; the game runs without sound.");
            Shutdown();
            return false;
        }
    }
    _waitTime = INFINITE;
    // Set before the thread exists, so that it starts with valid values; an earlier Shutdown
    // leaves _quit true.
    _quit.store(false);
    _thread = CreateThread(nullptr, 0, &SoundManager::TrackThreadStart, this, 0, &_threadId);
    if (!_thread) {
        LogLine("ERROR: Can't start the sound track thread; the game runs without sound.");
        Shutdown();
        return false;
    }
    SetThreadPriority(_thread, THREAD_PRIORITY_ABOVE_NORMAL);

    // The results are not needed: without the tables the effects and the
    // ambient environments are just unknown.
    _effects.Load("Data\\SndEffs.txt");
    _ambient.Load("Data\\AmbientAudioInfo.txt", false);
    return true;
}

void SoundManager::CloseEvents()
{
    for (auto& event : _events) {
        if (event)
            CloseHandle(event);
        event = nullptr;
    }
}

// Takes things down in order of dependence: first the thread, then the events, the instances, the
// waves and finally the sound layer. Sources are released by DestroyWave, which needs the layer,
// so the layer goes last.
void SoundManager::Shutdown()
{
    if (_thread) {
        // The flag is set before the event, so a thread woken by the event already sees it.
        _quit.store(true);
        if (_events[kEventQuit])
            SetEvent(_events[kEventQuit]);
        if (WaitForSingleObject(_thread, 2000) == WAIT_TIMEOUT) {
            LogLine("WARNING: The sound track thread did not end within 2000 ms; still waiting for it.");
            // There is no forced end: the thread may still be using this object, so the call
            // blocks until it has finished.
            WaitForSingleObject(_thread, INFINITE);
        }
        CloseHandle(_thread);
        _thread = nullptr;
        _threadId = 0;
    }
    CloseEvents();
    {
        CriticalSectionLock lock(_waves.lock);
        if (!lock.IsLocked())
            ErrorLog::WriteLine("ERROR: Can't lock [waves] array!");
        for (uint32_t i = 0; i < _instances.count; ++i)
            ForgetInstance(_instances.data[i].channelId, _instances.data[i].waveId, 0);
        // Emptied before the waves are destroyed, so DestroyWave finds no instance left to stop.
        _instances.RemoveRange(0, _instances.count);
        for (auto& entry : _waves.entries) {
            if (!entry.second)
                continue;
            entry.second->playCount = 0;
            DestroyWave(entry.second);
        }
        // The map still holds pointers to the entries just deleted; it is cleared under the same
        // lock, before anyone can look one up.
        _waves.entries.clear();
        _waves.idsByName.clear();
    }
    _sound.Shutdown();
    // The streams went with the layer.
    CriticalSectionLock slotLock(_slotLock);
    for (auto& slot : _slots) {
        slot.channel = 0;
        slot.fadeState = 0;
        slot.restartTime = TrackSlot::kNoRestart;
    }
}

// ---- helpers ------------------------------------------------------------------------

bool SoundManager::IsWindowActive()
{
    return !_link || _link->IsWindowActive();
}

float SoundManager::CategoryVolume(SoundCategory category) const
{
    // A negative category turns into a large unsigned number and fails the range test too. An
    // unknown category plays at full volume here, whereas GetVolume reports 0 for it.
    const auto index = static_cast<unsigned>(category);
    return index < SoundCategoryCount ? _volume[index].load() : 1.0f;
}

float SoundManager::GetVolume(int category) const
{
    return category >= 0 && category < SoundCategoryCount ? _volume[category].load() : 0.0f;
}

WaveEntry* SoundManager::FindEntry(int waveId)
{
    auto it = _waves.entries.find(waveId);
    return it == _waves.entries.end() ? nullptr : it->second;
}

// Hands out ids from 1 to INT_MAX, then starts again at 1 and skips those still in use. The result
// is never 0, which stands for "no wave", nor -1, which ForgetInstance treats specially. The
// caller must hold the wave lock.
int SoundManager::NextWaveId()
{
    for (;;) {
        _waveCounter = _waveCounter >= INT_MAX ? 1 : _waveCounter + 1;
        if (!FindEntry(_waveCounter))
            return _waveCounter;
    }
}

// ---- waves ----------------------------------------------------------------------------

int SoundManager::LoadWave(const char* npName, int flags)
{
    // While _peerSounds is above 0, ordinary loads obey the same limit on busy copies as
    // PlayPeerSoundFile.
    return LoadWaveCopy(npName, flags, _peerSounds > 0 ? kMaxBusyCopies : INT_MAX);
}

// Returns an entry id with one reference, which the caller gives back through ReleaseWave, or 0 on
// failure. An entry serves one user at a time: a name whose entries are all referenced or recently
// used gets a further entry.
int SoundManager::LoadWaveCopy(const char* npName, int flags, int maxBusy)
{
    if (!npName || !npName[0])
        return 0;
    if (std::strlen(npName) > static_cast<size_t>(kMaxNameLength)) {
        LogLine("ERROR !!!: Sound file name (%s) is too long, maximum length is %d", npName, kMaxNameLength);
        return 0;
    }
    if (!IsInitialised())
        return static_cast<int>(GetTickCount()); // names no entry: later calls with it do nothing

    CriticalSectionLock lock(_waves.lock);
    const int64_t now = Now();
    // Only the entries of that name are looked at: a peer that names a new
    // sound each time makes the table long, not each load.
    const std::u32string key = CollationKey(npName);
    auto named = _waves.idsByName.find(key);
    int busy = 0;
    if (named != _waves.idsByName.end()) {
        for (int id : named->second) {
            WaveEntry* entry = FindEntry(id);
            if (!entry || entry->referenceCount > 0)
                continue;
            // PlayWave sets lastUse to the expected end of the sound. A wave of 2 s started at
            // time 0 has lastUse 2,000,000 and can be reused once the clock is past 2,500,000.
            if (entry->lastUse + kReuseDelay < now) {
                entry->lastUse = now;
                ++entry->referenceCount;
                return id;
            }
            // Counts entries that nobody references but that are still playing or ended too
            // recently; referenced entries do not count towards the limit.
            ++busy;
        }
    }
    // Tested only after the search, so a reusable entry is still returned when the limit has been
    // reached.
    if (busy >= maxBusy)
        return 0;

    // The 16 extra characters cover the folder, the extension and the final zero, 11 in all.
    char path[WaveEntry::kNameSize + 16];
    std::snprintf(path, sizeof(path), "Audio\\%s.wav", npName);
    const int source = _sound.RegisterWaveSource(path, (flags & 1) != 0);
    if (source == 0)
        return 0;
    CountWork(Work::kSoundLoaded);
    auto* entry = new (std::nothrow) WaveEntry{};
    if (!entry) {
        // No entry will own the source, so it has to be given back here.
        _sound.ReleaseWaveSource(source);
        return 0;
    }
    entry->waveId = NextWaveId();
    entry->sourceId = source;
    entry->referenceCount = 1;
    entry->playCount = 0;
    entry->lastUse = now;
    SafeStrCopy(entry->name, WaveEntry::kNameSize, npName);
    // Both maps must change together: an id missing from idsByName could never be found again by
    // name.
    _waves.entries[entry->waveId] = entry;
    _waves.idsByName[key].push_back(entry->waveId);
    return entry->waveId;
}

// Only lowers the count and stops nothing. A wave can be released while it plays; Update frees the
// entry once it has been idle long enough.
void SoundManager::ReleaseWave(int waveId)
{
    if (waveId == 0)
        return;
    CriticalSectionLock lock(_waves.lock);
    if (!lock.IsLocked()) {
        ErrorLog::WriteLine(kWavesLockError);
        return;
    }
    WaveEntry* entry = FindEntry(waveId);
    if (entry && entry->referenceCount > 0)
        --entry->referenceCount;
}

void SoundManager::ReleaseWaveByName(const char* npName)
{
    if (!npName || !npName[0])
        return;
    CriticalSectionLock lock(_waves.lock);
    if (!lock.IsLocked()) {
        ErrorLog::WriteLine(kWavesLockError);
        return;
    }
    const auto named = _waves.idsByName.find(CollationKey(npName));
    if (named == _waves.idsByName.end() || named->second.empty())
        return;
    // The first entry in id order.
    WaveEntry* first = nullptr;
    // The list is in load order, and ids can restart at 1, so the lowest one has to be searched
    // for.
    for (int id : named->second)
        if (WaveEntry* entry = FindEntry(id); entry && (!first || id < first->waveId))
            first = entry;
    if (first && first->referenceCount > 0)
        --first->referenceCount;
}

// The gain falls linearly from 1000 at the listener to 0 at a distance of 1000. An offset of (300,
// 400) gives a distance of 500 and a gain of 500. Null outputs are skipped.
void SoundManager::GetDistanceGain(int listenerX, int listenerY, int sourceX, int sourceY, double* npDx, double* npDy,
                                   double* npGain)
{
    const double dx = static_cast<double>(sourceX) - listenerX;
    const double dy = static_cast<double>(sourceY) - listenerY;
    const double squared = std::trunc(dx * dx + dy * dy);
    double gain = 0;
    if (squared <= 1000000.0) {
        gain = 1000.0 - std::sqrt(squared);
        if (gain < 0)
            gain = 0;
    }
    if (npDx)
        *npDx = dx;
    if (npDy)
        *npDy = dy;
    if (npGain)
        *npGain = gain;
}

// Starts one instance of a loaded wave. It answers true without playing when the window is
// inactive or the source is out of range, so true does not prove that something sounds.
bool SoundManager::PlayWave(SoundPlayRequest request)
{
    if (!IsWindowActive())
        return true;
    if (!IsInitialised() || request.waveId == 0)
        return false;
    if (static_cast<unsigned>(request.category) >= SoundCategoryCount)
        return false;

    CriticalSectionLock lock(_waves.lock);
    if (!lock.IsLocked())
        ErrorLog::WriteLine(kWavesLockError);

    // Full gain in the centre, used when the source has no position or there is no listener.
    SoundPosition local{0, 0, 1000};
    SoundPosition* position = request.position;
    if (!position) {
        position = &local;
        int listenerX = 0, listenerY = 0;
        // A sourceX of -1 or INT_MAX marks a sound without a place on the map.
        if (request.sourceX != -1 && request.sourceX != INT_MAX && _link &&
            _link->GetListenerPosition(&listenerX, &listenerY)) {
            GetDistanceGain(listenerX, listenerY, request.sourceX, request.sourceY, &local.dx, &local.dy,
                            &local.gain);
            if (local.gain == 0)
                return true; // out of hearing range
        }
    }

    WaveEntry* entry = FindEntry(request.waveId);
    if (!entry)
        return false;

    const int64_t now = Now();
    const int startLevel = (request.flags & SoundPlayRequest::kFadeIn) ? 0 : 1000;
    // Gain and level both run to 1000, so the product is divided by a million: gain 500 at full
    // level gives 0.5. The category volume is left out, which lets Update apply a changed one
    // later.
    const float baseVolume = static_cast<float>(position->gain * startLevel / 1000000.0);
    const int channel = _sound.Play(entry->sourceId, baseVolume * CategoryVolume(request.category),
                                    static_cast<float>(static_cast<int>(position->dx)));
    // Channel length is scaled from ms to µs. The time lies in the future while the sound plays,
    // which keeps LoadWaveCopy from reusing the entry.
    entry->lastUse = now + (channel ? 1000 * static_cast<int64_t>(_sound.GetChannelLength(channel)) : 0);
    // Written back into the caller's position when one was passed; the volume above still used the
    // fraction.
    position->gain = std::trunc(position->gain);
    if (!channel)
        return false;

    // Raised before the old instance is forgotten. If that one belonged to the same wave, the
    // count goes from 1 to 2 and back to 1 and so stays right.
    ++entry->playCount;
    SoundInstance* instance = nullptr;
    for (uint32_t i = 0; i < _instances.count; ++i) {
        if (_instances.data[i].channelId == channel) {
            // The layer reused a finished channel: its old instance is over.
            ForgetInstance(channel, _instances.data[i].waveId, 1);
            instance = &_instances.data[i];
            break;
        }
    }
    if (!instance) {
        const uint32_t index = _instances.count;
        if (!_instances.Grow(1)) {
            // Without an instance nobody could fade or stop the channel, so the start is undone.
            --entry->playCount;
            _sound.StopChannel(channel);
            return false;
        }
        ++_instances.count;
        // Taken after Grow, which may move the array.
        instance = &_instances.data[index];
    }
    instance->waveId = request.waveId;
    instance->sourceId = entry->sourceId;
    instance->channelId = channel;
    instance->dx = position->dx;
    instance->dy = position->dy;
    instance->gain = position->gain;
    instance->fadeLevel = startLevel;
    instance->fadeStart = 0;
    instance->fadeTime = 0;
    instance->category = request.category;
    instance->baseVolume = baseVolume;
    instance->fadeState = 0;
    if (request.flags & SoundPlayRequest::kFadeIn) {
        instance->fadeState = 1;
        // Fades are measured in channel position, not clock time, so a fade-in starts from where
        // the channel stands now.
        instance->fadeStart = _sound.GetChannelPosition(channel, true);
        instance->fadeTime = request.fadeTime ? request.fadeTime : kDefaultFadeMs;
    }
    return true;
}

bool SoundManager::PlaySoundFile(const char* npName, SoundCategory category, double gain, double dx, double dy)
{
    return PlayLoadedFile(LoadWave(npName, 0), category, gain, dx, dy);
}

bool SoundManager::PlayPeerSoundFile(const char* npName, SoundCategory category, double gain, double dx, double dy)
{
    return PlayLoadedFile(LoadWaveCopy(npName, 0, kMaxBusyCopies), category, gain, dx, dy);
}

bool SoundManager::PlayLoadedFile(int wave, SoundCategory category, double gain, double dx, double dy)
{
    if (wave == 0)
        return false;
    SoundPosition position{dx, dy, gain};
    SoundPlayRequest request;
    request.waveId = wave;
    request.category = category;
    request.position = &position;
    request.sourceX = -1;
    request.sourceY = -1;
    const bool played = PlayWave(request);
    // The reference can go at once, whether or not playing worked: the play count and lastUse
    // protect the entry while it sounds.
    ReleaseWave(wave);
    return played;
}

// Ends the bookkeeping of one instance but leaves it in _instances; the caller removes or
// overwrites it. Bit 0 of flags spares the channel, which PlayWave needs because the channel
// already carries the new sound. A waveId of -1 leaves the play counts alone.
bool SoundManager::ForgetInstance(int channelId, int waveId, int flags)
{
    if (!(flags & 1))
        _sound.StopChannel(channelId);
    if (waveId != -1) {
        WaveEntry* entry = FindEntry(waveId);
        if (entry && entry->playCount != 0)
            --entry->playCount;
    }
    return true;
}

// Frees the entry and its source but touches neither map, so the caller must drop the id from
// both.
void SoundManager::DestroyWave(WaveEntry* npEntry)
{
    if (!npEntry)
        return;
    if (IsInitialised()) {
        // Instances of the wave cannot outlive its source.
        for (uint32_t i = _instances.count; i-- > 0;) {
            // The walk runs backwards because RemoveRange shifts the later elements down; those
            // have already been checked.
            if (_instances.data[i].waveId == npEntry->waveId) {
                ForgetInstance(_instances.data[i].channelId, npEntry->waveId, 0);
                _instances.RemoveRange(i, 1);
            }
        }
        _sound.ReleaseWaveSource(npEntry->sourceId);
    }
    delete npEntry;
}

// The name index is cleaned first, since it needs the name and id that DestroyWave frees. The
// pointer in _waves.entries is left to the caller, because Update erases it through its own
// iterator.
void SoundManager::ForgetWave(WaveEntry* npEntry)
{
    const auto named = _waves.idsByName.find(CollationKey(npEntry->name));
    if (named != _waves.idsByName.end()) {
        std::vector<int>& ids = named->second;
        ids.erase(std::remove(ids.begin(), ids.end(), npEntry->waveId), ids.end());
        if (ids.empty())
            _waves.idsByName.erase(named);
    }
    DestroyWave(npEntry);
}

// Stops every instance of the wave. With fade set it only marks them, and Update lowers the volume
// and ends them; without it they are cut off at once.
void SoundManager::StopWave(int waveId, bool fade, int fadeMs)
{
    CriticalSectionLock lock(_waves.lock);
    if (!lock.IsLocked()) {
        ErrorLog::WriteLine(kWavesLockError);
        return;
    }
    for (uint32_t i = 0; i < _instances.count;) {
        SoundInstance& instance = _instances.data[i];
        if (instance.waveId != waveId) {
            ++i;
            continue;
        }
        if (fade) {
            // A fade-out already under way is left alone, so repeated calls cannot prolong it.
            if (instance.fadeState != 2) {
                instance.fadeStart = _sound.GetChannelPosition(instance.channelId, true);
                instance.fadeState = 2;
                instance.fadeTime = fadeMs ? fadeMs : kDefaultFadeMs;
                // Start the fade-out from the instance's current level.
                if (instance.fadeLevel < 1000)
                    instance.fadeStart -=
                        static_cast<int>(instance.fadeTime * (1000 - instance.fadeLevel) / 1000);
            }
            ++i;
        } else {
            ForgetInstance(instance.channelId, instance.waveId, 0);
            // The index stays put, because the next instance has moved into this place.
            _instances.RemoveRange(i, 1);
        }
    }
    // Replaces the expected end that PlayWave stored, so the delay before reuse counts from now.
    if (WaveEntry* entry = FindEntry(waveId))
        entry->lastUse = Now();
}

void SoundManager::StopAllWaves()
{
    if (!IsInitialised())
        return;
    CriticalSectionLock lock(_waves.lock);
    for (uint32_t i = 0; i < _instances.count; ++i)
        _sound.StopChannel(_instances.data[i].channelId);
    // The whole list goes in one step without ForgetInstance, so the play counts are set to 0
    // directly below. Entries and their references remain.
    _instances.RemoveRange(0, _instances.count);
    for (auto& [id, entry] : _waves.entries)
        if (entry)
            entry->playCount = 0;
}

// While an instance exists the answer is the current time, otherwise the entry's lastUse. An
// unknown id gives 0.
int64_t SoundManager::GetWaveEndTime(int waveId)
{
    CriticalSectionLock lock(_waves.lock);
    WaveEntry* entry = FindEntry(waveId);
    if (!entry)
        return 0;
    return entry->playCount != 0 ? Now() : entry->lastUse;
}

// With reapply set, instances that are not fading get their volume again, which SetVolume uses
// after a change. Fading ones are set on every call anyway.
void SoundManager::Update(bool reapply)
{
    if (!IsInitialised())
        return;
    CriticalSectionLock lock(_waves.lock);
    if (!lock.IsLocked()) {
        ErrorLog::WriteLine(kWavesLockError);
        return;
    }
    const int64_t start = Now();
    uint32_t removed = 0;
    for (uint32_t i = 0; i < _instances.count; ++i) {
        SoundInstance& instance = _instances.data[i];
        // A negative pos means that the instance is over; here that is a channel that no longer
        // plays.
        int pos = _sound.IsChannelActive(instance.channelId) ? _sound.GetChannelPosition(instance.channelId, true)
                                                             : -1;
        if (pos >= 0 && instance.fadeState == 0) {
            if (reapply)
                _sound.SetChannelVolume(instance.channelId, instance.baseVolume * CategoryVolume(instance.category));
        } else if (pos >= 0) {
            const bool fadeIn = instance.fadeState == 1;
            int level;
            // Added in 64 bits so that a large start and length cannot overflow.
            if (static_cast<int64_t>(pos) > static_cast<int64_t>(instance.fadeStart) + instance.fadeTime) {
                level = fadeIn ? 32768 : 0;
                instance.fadeState = 0;
                if (!fadeIn)
                    pos = -3; // faded out: the instance ends
            } else {
                level = FadeLevel(pos, instance.fadeStart, instance.fadeTime, fadeIn);
            }
            if (pos >= 0) {
                // Turns the 0..32768 level into 0..1000, so 16384 becomes 500. StopWave reads this
                // value to begin a fade-out at the current loudness.
                instance.fadeLevel = static_cast<double>(level) * 1000 / 32768;
                instance.baseVolume = static_cast<float>(instance.gain * instance.fadeLevel / 1000 / 1000);
                _sound.SetChannelVolume(instance.channelId, instance.baseVolume * CategoryVolume(instance.category));
            }
        }
        if (pos < 0) {
            ForgetInstance(instance.channelId, instance.waveId, 0);
            ++removed;
        } else if (removed > 0) {
            // Closes the gaps in one pass: if index 1 of four ends, 2 moves to 1 and 3 to 2, and
            // the surplus last element is cut off after the loop.
            _instances.data[i - removed] = instance;
        }
    }
    if (removed)
        _instances.RemoveRange(_instances.count - removed, removed);

    if (start - _lastCleanup < kCleanupPeriod)
        return;
    // Set before the pass, so a pass cut short by the budget goes on only after the full period.
    _lastCleanup = start;
    for (auto it = _waves.entries.begin(); it != _waves.entries.end();) {
        WaveEntry* entry = it->second;
        if (!entry) {
            it = _waves.entries.erase(it);
            continue;
        }
        // All three must hold: no user, no instance, and 30 s since the last use, so a sound heard
        // often is not loaded again each time.
        if (entry->referenceCount <= 0 && entry->playCount <= 0 && entry->lastUse + kIdleLifetime < start) {
            ForgetWave(entry);
            it = _waves.entries.erase(it);
            // Counted from the start of Update and tested after each freed entry, so a pass frees
            // at least one when there is one to free.
            if (Now() - start > kCleanupBudget)
                break;
            continue;
        }
        ++it;
    }
}

// ---- volumes -----------------------------------------------------------------------

void SoundManager::SetVolume(int category, float volume, bool force)
{
    if (category < 0 || category >= SoundCategoryCount)
        return;
    if (!force && _volume[category].load() == volume)
        return;
    // The new value is stored first, because Update, the woken track thread and the registry write
    // all work from _volume.
    _volume[category].store(volume);
    Update(true);
    if (_events[kEventVolumes])
        SetEvent(_events[kEventVolumes]);
    WriteStoredVolumes();
}

// ---- sound effects -----------------------------------------------------------------

bool SoundManager::FindSoundEffect(const char* npName, const SoundEffect** npOut) const
{
    // The return value is true even for an unknown name; the caller has to test the pointer
    // written to npOut. It points into the effect table and is good only as long as the table is
    // not loaded again.
    const SoundEffect* found = _effects.Find(npName);
    if (npOut)
        *npOut = found;
    return true;
}

// ---- inspection ----------------------------------------------------------------------

int SoundManager::GetInstanceCount()
{
    CriticalSectionLock lock(_waves.lock);
    // The number can be out of date once the lock is released, so GetInstance checks its index
    // again.
    return static_cast<int>(_instances.count);
}

bool SoundManager::GetInstance(int index, SoundInstance* npOut)
{
    CriticalSectionLock lock(_waves.lock);
    if (index < 0 || static_cast<uint32_t>(index) >= _instances.count || !npOut)
        return false;
    *npOut = _instances.data[index];
    return true;
}

int SoundManager::GetWaveCount()
{
    CriticalSectionLock lock(_waves.lock);
    int count = 0;
    for (const auto& [id, entry] : _waves.entries)
        count += entry != nullptr;
    return count;
}

bool SoundManager::GetWaveEntry(int waveId, WaveEntry* npOut)
{
    CriticalSectionLock lock(_waves.lock);
    WaveEntry* entry = FindEntry(waveId);
    if (!entry)
        return false;
    // A null npOut makes this a plain test for existence. The entry is copied because Update may
    // delete the original later.
    if (npOut)
        *npOut = *entry;
    return true;
}
