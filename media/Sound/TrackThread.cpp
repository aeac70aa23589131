// The track slots and the track thread of the sound manager.
//
// Callers only state what each slot should play (a TrackRequest) and set the
// slot's events; the track thread alone opens and closes the streams, fades
// them, files the positions where they stopped and reopens them after their
// repeat pause.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "media/Sound/SoundLog.h"
#include "media/Sound/SoundManager.h"
#include "platform/threads/Sync.h"
#include "platform/threads/Time.h"

namespace {

constexpr int kFadeNone = 0;
constexpr int kFadeIn = 1;
constexpr int kFadeOut = 2;

using soundlog::LogLine;

// Slot 3 with action 2 gives 2 + 12 + 2 = 16. RunTrackAction undoes this sum by division and
// remainder, so both must change together.
int ActionEvent(int slot, int action)
{
    return 2 + 4 * slot + action;
}

} // namespace

// The 64-bit tick count does not wrap in practice, so restart times can be compared with a plain
// >=.
uint64_t SoundManager::NowMs()
{
    return GetTickCount64();
}

// ---- the callers' side ------------------------------------------------------------

bool SoundManager::PlayTrack(int slot, const char* npName, SoundCategory category, int repeatPause, int fadeMs)
{
    if (slot < 0 || slot >= kTrackCount)
        return false;
    // While the window is inactive the request is dropped, not queued, yet the caller gets true.
    if (!IsWindowActive())
        return true;
    const char* name = npName ? npName : "";
    if (std::strlen(name) >= static_cast<size_t>(TrackRequest::kNameSize)) {
        LogLine("ERROR !!!: Track name (%s) is too long, maximum length is %d", name, TrackRequest::kNameSize - 1);
        return false;
    }
    bool changed = false;
    {
        CriticalSectionLock lock(_requestLock);
        TrackRequest& request = _requests[slot];
        if (StrCmpI(name, request.name) != 0) {
            SafeStrCopy(request.name, TrackRequest::kNameSize, name);
            changed = true;
        }
        // With an unchanged name no event is set, so these values wait in the request until
        // OpenTrack next reads it; a stream already playing keeps its own copies.
        request.repeatPause = repeatPause;
        request.fadeTime = fadeMs;
        request.category = category;
    }
    if (changed && _events[ActionEvent(slot, 0)])
        SetEvent(_events[ActionEvent(slot, 0)]);
    return true;
}

// Only signals the track thread, which does the pausing on its next pass; a slot with no open
// stream ignores it.
void SoundManager::PauseTrack(int slot)
{
    if (slot >= 0 && slot < kTrackCount && _events[ActionEvent(slot, 1)])
        SetEvent(_events[ActionEvent(slot, 1)]);
}

void SoundManager::ResumeTrack(int slot)
{
    if (slot >= 0 && slot < kTrackCount && _events[ActionEvent(slot, 2)])
        SetEvent(_events[ActionEvent(slot, 2)]);
}

// Must not be called on the track thread, which would then wait for its own confirmation until the
// timeout.
bool SoundManager::StopTrack(int slot)
{
    if (slot < 0 || slot >= kTrackCount)
        return false;
    {
        CriticalSectionLock lock(_requestLock);
        // The empty name keeps the slot silent: CloseTrack may still schedule a restart, but
        // OpenTrack then finds no name and clears it. It also makes a later PlayTrack of the same
        // stream count as a change.
        _requests[slot].name[0] = 0;
        _requests[slot].repeatPause = 1;
        _requests[slot].fadeTime = 1;
    }
    HANDLE stop = _events[ActionEvent(slot, 3)];
    HANDLE done = _events[kWaitedEvents + slot];
    if (!stop || !done)
        return false;
    ResetEvent(done); // a confirmation left over from an earlier stop that timed out
    SetEvent(stop);
    return WaitForSingleObject(done, 5000) == WAIT_OBJECT_0;
}

void SoundManager::WakeTrackThread()
{
    if (_events[kEventVolumes])
        SetEvent(_events[kEventVolumes]);
}

bool SoundManager::GetTrackRequest(int slot, TrackRequest* npOut)
{
    if (slot < 0 || slot >= kTrackCount || !npOut)
        return false;
    CriticalSectionLock lock(_requestLock);
    *npOut = _requests[slot];
    return true;
}

bool SoundManager::GetTrackSlotInfo(int slot, TrackSlotInfo* npOut)
{
    if (slot < 0 || slot >= kTrackCount || !npOut)
        return false;
    // The slot lock is held by the track thread for a whole pass, so the copy is consistent; the
    // position is the one read at the thread's last update, not a fresh one.
    CriticalSectionLock lock(_slotLock);
    const TrackSlot& s = _slots[slot];
    npOut->channel = s.channel;
    SafeStrCopy(npOut->name, TrackRequest::kNameSize, s.name.GetBegin());
    npOut->repeatPause = s.repeatPause;
    npOut->restartPending = s.restartTime != TrackSlot::kNoRestart;
    npOut->restartTime = s.restartTime;
    npOut->fadeState = s.fadeState;
    npOut->fadeLevel = s.fadeLevel;
    npOut->fadeTime = s.fadeTime;
    npOut->position = s.position;
    npOut->length = s.length;
    return true;
}

// ---- the thread ----------------------------------------------------------------------

DWORD SoundManager::TrackThreadStart(void* npManager)
{
    static_cast<SoundManager*>(npManager)->TrackThread();
    return 0;
}

void SoundManager::TrackThread()
{
    for (;;) {
        // A timeout or a window message matches none of the event branches below and simply runs
        // the regular pass over the slots.
        const DWORD woke = MsgWaitForMultipleObjects(kWaitedEvents, _events, FALSE, _waitTime, QS_ALLINPUT);
        if (woke == WAIT_FAILED) {
            LogLine("ERROR: The sound track thread can't wait for its events; music and ambient tracks stop.");
            return;
        }
        // Held for the whole pass. OnTrackRequestChanged and OpenTrack take the request lock
        // inside it, so code needing both locks must take the slot lock first.
        CriticalSectionLock lock(_slotLock);
        // Comes before everything else because fades, end detection and saved positions all work
        // from slot.position.
        UpdateTrackPositions();
        if (woke == WAIT_OBJECT_0 + kEventQuit || _quit.load()) {
            for (int t = 0; t < kTrackCount; ++t)
                StepTrackFade(t, true);
            ++_trackPasses;
            return;
        }
        if (woke == WAIT_OBJECT_0 + kEventVolumes) {
            for (int t = 0; t < kTrackCount; ++t) {
                // A fade-out that ends here closes its stream as it would below.
                const int before = _slots[t].fadeState;
                StepTrackFade(t, true);
                if (before == kFadeOut && _slots[t].fadeState == kFadeNone)
                    CloseTrack(t);
            }
        } else if (woke >= WAIT_OBJECT_0 + 2 && woke < WAIT_OBJECT_0 + kWaitedEvents) {
            RunTrackAction(static_cast<int>(woke - WAIT_OBJECT_0));
        }

        for (int t = 0; t < kTrackCount; ++t) {
            TrackSlot& slot = _slots[t];
            // An idle slot holds kNoRestart, the largest value, so this is not reached for it.
            // OpenTrack clears the time first, so a stream that fails to open is not tried again
            // on every pass.
            if (NowMs() >= slot.restartTime) {
                OpenTrack(t);
                continue;
            }
            // Starts the fade-out early enough to finish about 100 ms before the end. With a
            // length of 180000 and a fade of 2000 it begins once the position passes 177900.
            // Repeat pause 0 is left out because such a stream loops.
            if (slot.channel && slot.repeatPause != 0 &&
                static_cast<int64_t>(slot.position) + slot.fadeTime + 100 > slot.length)
                SetTrackFade(t, kFadeOut);
            if (slot.fadeState != kFadeNone) {
                const int before = slot.fadeState;
                StepTrackFade(t, false);
                // StepTrackFade drops to kFadeNone when a ramp ends, so only the state from before
                // the step tells a finished fade-out, which closes the stream, from a finished
                // fade-in.
                if (before == kFadeOut && slot.fadeState == kFadeNone)
                    CloseTrack(t);
            }
        }
        _waitTime = ComputeTrackWait();
        ++_trackPasses;
    }
}

void SoundManager::RunTrackAction(int event)
{
    const int t = (event - 2) / 4;
    const int action = (event - 2) % 4;
    TrackSlot& slot = _slots[t];
    switch (action) {
    case 0:
        if (slot.channel) {
            OnTrackRequestChanged(t);
        } else {
            CloseTrack(t);
            // Opening at once also cancels a pending restart, so a new request does not sit out
            // the old stream's repeat pause.
            OpenTrack(t);
        }
        break;
    case 1:
        if (slot.channel)
            _sound.PauseChannel(slot.channel);
        break;
    case 2:
        if (slot.channel)
            _sound.ResumeChannel(slot.channel);
        break;
    case 3:
        CloseTrack(t);
        // Set only after the stream is closed, since StopTrack returns true on the strength of it.
        SetEvent(_events[kWaitedEvents + t]);
        break;
    }
}

// The channel's position counts from where the stream was opened, so the start offset is added to
// get the place in the file.
void SoundManager::UpdateTrackPositions()
{
    for (auto& slot : _slots)
        if (slot.channel)
            slot.position = slot.startOffset + _sound.GetChannelPosition(slot.channel, true);
}

// Called only while the slot has a stream. The same name on a stream that is not fading out
// changes nothing; a different or empty name fades the current one out first.
void SoundManager::OnTrackRequestChanged(int t)
{
    TrackSlot& slot = _slots[t];
    bool same;
    int requestPause;
    {
        CriticalSectionLock lock(_requestLock);
        same = std::strcmp(_requests[t].name, slot.name.GetBegin()) == 0;
        requestPause = _requests[t].repeatPause;
    }
    if (same && slot.fadeState != kFadeOut)
        return;
    if (same && requestPause == 0) {
        OpenTrack(t); // a looping stream asked for again while it fades out: back in
        return;
    }
    // Fade out; the slot then closes and reopens 1 ms later with the new request.
    SetTrackFade(t, kFadeOut);
    // Replaces the stream's own pause, so that even a play-once stream (-1) gets a restart time
    // from CloseTrack and the new request is picked up.
    slot.repeatPause = 1;
}

void SoundManager::OpenTrack(int t)
{
    TrackSlot& slot = _slots[t];
    slot.restartTime = TrackSlot::kNoRestart;
    TrackRequest request;
    {
        CriticalSectionLock lock(_requestLock);
        // Copied so that the request lock is free again before the file is opened.
        request = _requests[t];
    }
    if (!request.name[0])
        return;
    char path[TrackRequest::kNameSize + 24];
    // A leading backslash means a path below Audio: "\Env\wind" becomes "Audio\Env\wind.ogg",
    // while "wind" becomes "Audio\Music\wind.ogg". The longest name, 79 characters, needs 96 of
    // the 104 bytes.
    if (request.name[0] == '\\')
        std::snprintf(path, sizeof(path), "Audio\\%s.ogg", request.name + 1);
    else
        std::snprintf(path, sizeof(path), "Audio\\Music\\%s.ogg", request.name);
    slot.fadeTime = request.fadeTime;
    slot.category = request.category;

    // A channel is still open here when a looping stream is asked for again during its fade-out;
    // it then keeps playing and only the fade turns round.
    if (!slot.channel) {
        const int channel = _sound.CreateOGGChannel(path, request.repeatPause == 0);
        if (!channel) {
            LogLine("WARNING: Can't play track \"%s\" in slot %d; the slot stays silent.", path, t);
            return;
        }
        slot.channel = channel;
        slot.length = _sound.GetChannelLength(channel);
        // A stream that was closed part-way resumes where it stopped.
        slot.startOffset = 0;
        for (uint32_t i = 0; i < _savedPositions.count; ++i) {
            const SavedTrackPosition& saved = _savedPositions.data[i];
            if (saved.name == request.name) {
                if (saved.position > 0 && saved.position < slot.length &&
                    SUCCEEDED(_sound.SeekChannel(channel, saved.position)))
                    slot.startOffset = saved.position;
                break;
            }
        }
        slot.fadeLevel = 0;
        slot.fadeState = kFadeNone;
        // Silenced before it starts, so nothing is heard at another volume ahead of the fade-in.
        _sound.SetChannelVolume(channel, 0);
        _sound.StartChannel(channel, true);
    }
    slot.name = request.name;
    // SetTrackFade computes the ramp from slot.position, which for a new channel still holds the
    // previous stream's value.
    UpdateTrackPositions();
    SetTrackFade(t, kFadeIn);
    slot.repeatPause = request.repeatPause;
}

// Files the stop position under the stream's name, frees the channel and sets the restart time.
// Does nothing without a channel, so a pending restart survives the call.
void SoundManager::CloseTrack(int t)
{
    TrackSlot& slot = _slots[t];
    if (!slot.channel)
        return;
    SavedTrackPosition* saved = nullptr;
    for (uint32_t i = 0; i < _savedPositions.count; ++i)
        if (_savedPositions.data[i].name == slot.name) {
            saved = &_savedPositions.data[i];
            break;
        }
    if (!saved) {
        const uint32_t index = _savedPositions.count;
        // If the list cannot grow, the position is lost but the stream is still closed.
        if (_savedPositions.Grow(1)) {
            ++_savedPositions.count;
            saved = &_savedPositions.data[index];
            saved->name = slot.name;
        }
    }
    if (saved) {
        // Where in the file it stopped (a looping stream may have gone round).
        int position = slot.position;
        if (slot.length > 0)
            position %= slot.length;
        // A stream stopped in its last 10 seconds starts over next time. With a length of 180000,
        // stopping at 60000 saves 60000, and stopping at 175000 saves 0.
        saved->position = static_cast<int64_t>(slot.position) + 10000 < slot.length ? position : 0;
    }
    _sound.DestroyChannel(slot.channel);
    slot.channel = 0;
    slot.fadeState = kFadeNone;
    if (slot.repeatPause != -1 && !slot.name.IsEmpty())
        slot.restartTime = NowMs() + static_cast<uint64_t>(slot.repeatPause > 0 ? slot.repeatPause : 0);
    else
        slot.restartTime = TrackSlot::kNoRestart;
}

// Asking for the fade already running leaves its ramp alone, which matters because the thread
// repeats the fade-out request on each pass near the end. Example: at level 0.25 with a fade time
// of 2000, a fade-out is dated back 1500 ms, so its ramp gives 0.25 again at the current position.
void SoundManager::SetTrackFade(int t, int mode)
{
    TrackSlot& slot = _slots[t];
    if (mode == kFadeNone || mode == slot.fadeState)
        return;
    float level = slot.fadeLevel;
    if (level < 0)
        level = 0;
    if (level > 1)
        level = 1;
    // The fade starts where the current level lies on its ramp, so the
    // volume goes on from where it is (a stream that is still silent has
    // nothing left to fade out).
    if (slot.fadeTime <= 0)
        slot.fadeStart = slot.position;
    else if (mode == kFadeIn)
        slot.fadeStart = slot.position - static_cast<int>(slot.fadeTime * level);
    else
        slot.fadeStart = slot.position - static_cast<int>(slot.fadeTime * (1 - level));
    slot.fadeState = mode;
}

// Sets the level from the stream position, not from elapsed time, so positions must be fresh.
// reapply matters only when no fade runs, as a running fade sets the volume anyway.
void SoundManager::StepTrackFade(int t, bool reapply)
{
    TrackSlot& slot = _slots[t];
    if (slot.fadeState == kFadeNone) {
        if (reapply && slot.channel)
            _sound.SetChannelVolume(slot.channel, slot.fadeLevel * CategoryVolume(slot.category));
        return;
    }
    const bool fadeIn = slot.fadeState == kFadeIn;
    int level;
    if (static_cast<int64_t>(slot.position) >= static_cast<int64_t>(slot.fadeStart) + slot.fadeTime) {
        level = fadeIn ? 32768 : 0;
        slot.fadeState = kFadeNone;
    } else if (slot.fadeTime <= 0) {
        level = 0;
    } else {
        // 500 ms into a 2000 ms fade gives 8192, which is level 0.25 fading in and, from 32768 -
        // 8192, 0.75 fading out.
        int64_t ramp = (static_cast<int64_t>(slot.position) - slot.fadeStart) * 32768 / slot.fadeTime;
        if (ramp < 0)
            ramp = 0;
        level = static_cast<int>(fadeIn ? ramp : 32768 - ramp);
    }
    if (slot.channel) {
        slot.fadeLevel = static_cast<float>(level) / 32768.0f;
        _sound.SetChannelVolume(slot.channel, slot.fadeLevel * CategoryVolume(slot.category));
    }
}

// Picks the earliest moment a slot needs attention: 20 ms steps during a fade, otherwise the start
// of the closing fade or the pending restart.
DWORD SoundManager::ComputeTrackWait()
{
    uint64_t wait = INFINITE;
    const uint64_t now = NowMs();
    for (const auto& slot : _slots) {
        uint64_t mine;
        if (slot.channel) {
            if (slot.fadeState != kFadeNone) {
                mine = 20;
            } else {
                const int64_t left = static_cast<int64_t>(slot.length) - slot.position - slot.fadeTime - 100;
                // Once that point is reached the thread looks again every 10 ms, because the check
                // in the loop needs the position to be strictly past it.
                mine = left > 0 ? static_cast<uint64_t>(left) : 10;
            }
        } else if (slot.restartTime == TrackSlot::kNoRestart) {
            continue;
        } else {
            // The extra 100 ms makes the wake-up land after the restart time; a restart due in 1
            // ms is therefore handled about 101 ms from now unless an event comes sooner.
            mine = now >= slot.restartTime ? 100 : slot.restartTime - now + 100;
        }
        if (mine < wait)
            wait = mine;
    }
    if (wait == INFINITE)
        return INFINITE; // nothing to watch until a request comes
    return wait > INFINITE - 1 ? INFINITE - 1 : static_cast<DWORD>(wait);
}
