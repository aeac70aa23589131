// The ambient environments of "Data\AmbientAudioInfo.txt".
//
// Each environment (AmbientInfo) has a name, an exclusive flag, a music name
// and a list of ambient sounds: short waves repeated at random intervals,
// looping waves or looping Ogg Vorbis streams, each limited to a window of
// the in-game day with a fade and a volume. The sound manager owns the table
// and loads it at start; the map loader copies an environment into every
// sound area of the same name, and the ambient driver then works on those
// copies, whose runtime fields it owns.
//
// The file is a UTF-16 tagged text table:
//   <infos>
//     <info name="Forest" exclusive="false">
//       <musicNormal>forest_day</musicNormal>
//       <sound loop="ogg" from="6:00" to="20:00" fade="0:30">birds</sound>
//       <sound repeat="5000" reprange="2000" volume="80">owl</sound>
//     </info>
//   </infos>
// Names compare without regard to letter case; texts and values are turned
// into the game's 8-bit code page. Times of day are "H" or "H:M".
#pragma once

#include <cstdint>

#include "foundation/Containers/DynArray.h"

// One in-game day in clock units (microseconds of game time); one minute of
// the day is 2,500,000 units.
constexpr int64_t kAmbientDayLength = 3600000000LL;

struct AmbientSound {
    static constexpr int kFileSize = 40; // stored size; at most 39 characters
    static constexpr int kLoopOgg = -1;    // a looping Ogg Vorbis stream
    static constexpr int kLoopSimple = -2; // a looping wave
    static constexpr int kLoopBidi = -3;   // a wave started like a loop

    AmbientSound();

    // The file name without folder and extension. The extra byte is always 0,
    // so the text ends inside the array even when all 40 stored bytes are used.
    char file[kFileSize + 1];
    int32_t mode;        // a loop kind above, or the repeat period in ms
    int32_t repeatRange; // ms
    int64_t from;        // daily window (time of day); from == to: always
    int64_t to;
    int64_t fade;        // fade length in day units
    int32_t volume;      // percent
    // Runtime, owned by the ambient driver (0 in the table).
    int32_t handle;      // a wave id, or the track slot (1..6) of an "ogg" sound
    int64_t nextTime;
    uint8_t state;       // 0 new, 1 waiting, 2 playing until its fade-out

    bool IsLoop() const { return mode == kLoopOgg || mode == kLoopSimple || mode == kLoopBidi; }
};

struct AmbientInfo {
    static constexpr int kNameSize = 40;       // stored sizes; at most 39 characters
    static constexpr uint32_t kNotExclusive = 1; // flags bit 0: "exclusive" was "false"

    AmbientInfo();

    // Empty name, flags 0, empty music names, no sounds.
    void Clear();
    // Copies the name, the flags, the music names and the whole sound list
    // (runtime fields included); false (this entry cleared) when the list
    // cannot be allocated.
    bool CopyFrom(const AmbientInfo& other);

    char name[kNameSize + 1];
    uint32_t flags;
    char music[kNameSize + 1];  // "musicNormal"
    char music2[kNameSize + 1]; // empty in the file; copied with the rest
    char music3[kNameSize + 1];
    DynArray<AmbientSound> sounds;
};

class AmbientAudioInfo {
public:
    AmbientAudioInfo();
    ~AmbientAudioInfo();
    AmbientAudioInfo(const AmbientAudioInfo&) = delete;
    AmbientAudioInfo& operator=(const AmbientAudioInfo&) = delete;

    // Replaces the table with the file's environments (through the mounted
    // archives, or the loose file when direct is set). False on a missing or
    // malformed file; the environments completed before the fault stay.
    bool Load(const char* npFileName, bool direct = false);
    // The first environment of that name (letter case ignored), or null.
    const AmbientInfo* Find(const char* npName) const;
    AmbientInfo* Find(const char* npName);

    uint32_t GetCount() const { return _infos.count; }
    const AmbientInfo& Get(uint32_t i) const { return _infos.data[i]; }
    void Clear() { _infos.Free(); }

    // A time of day, "H" or "H:M" (at most 9 characters are read), in day
    // units. More than 1440 minutes in all counts as 0:00; minutes of 59 and
    // more carry whole hours; an hour past 23 becomes 0.
    static int64_t ParseDayTime(const char16_t* npText);

private:
    DynArray<AmbientInfo> _infos;
};
