// The records of the seven track slots: what callers ask each slot to play
// (TrackRequest), what the track thread plays there (TrackSlot), and where
// closed streams stopped (SavedTrackPosition).
//
// Slot 0 carries the music, slots 1 to 6 the ambient streams. Repeat pause:
// 0 = the stream loops by itself and is never faded out at its end; -1 = it
// plays once, fades out at its end and is not restarted; any other value = it
// fades out at its end, closes and reopens that many milliseconds later.
#pragma once

#include <cstdint>

#include "foundation/Str/StringBase.h"
#include "media/Sound/SoundTypes.h"

struct TrackRequest {
    static constexpr int kNameSize = 80; // names are shorter than 80 characters

    char name[kNameSize];   // stream name; empty = silence
    int repeatPause;        // ms
    int fadeTime;           // ms
    SoundCategory category;
};

struct TrackSlot {
    static constexpr uint64_t kNoRestart = UINT64_MAX;

    int channel = 0;              // stream channel id, 0 = none
    StringBase name;              // the stream the slot opened last (kept after it closes)
    int repeatPause = 0;          // copied from the request when the stream opens
    uint64_t restartTime = kNoRestart; // ms of real time
    int fadeStart = 0;            // ms of stream position
    int fadeTime = 0;             // ms
    SoundCategory category = SoundCategory::Music;
    float fadeLevel = 0.0f;       // 0 to 1
    int fadeState = 0;            // 0 none, 1 fading in, 2 fading out
    int position = 0;             // ms: where in the file the stream plays
    int length = 0;               // ms
    int startOffset = 0;          // ms: the file position the stream was opened at
};

struct SavedTrackPosition {
    StringBase name;
    int position = 0; // ms into the file
};

// A copy of a slot's state, for tests and diagnostics.
struct TrackSlotInfo {
    int channel;
    char name[TrackRequest::kNameSize];
    int repeatPause;
    bool restartPending;
    uint64_t restartTime;
    int fadeState;
    float fadeLevel;
    int fadeTime;
    int position;
    int length;
};
