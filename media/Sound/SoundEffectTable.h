// Named multi-tap echo effects read from "Data\SndEffs.txt".
//
// The file is a tagged text table:
//   <version>1.0</version>
//   <effect name="Cave">
//     <echo feedback="40">
//       <part delay="120" left="80" right="60"></part>
//       ... up to ten parts
//     </echo>
//   </effect>
//   ... more effects
// Numbers are decimal (leading blanks and a sign allowed; text that is not a
// number counts as 0) stored as 16-bit integers. Each echo of an effect
// rewrites its feedback and parts from part 0; the part after the last one
// read gets delay 0, which ends the list (ten parts fill the array without
// such an end mark; parts beyond ten are read and dropped).
//
// Record 0 is always the built-in default (empty name, feedback 64, no
// parts); the file's effects follow in file order. A load that meets
// anything unexpected stops there and answers false; the effects completed
// before it stay.
#pragma once

#include <cstdint>

#include "foundation/Containers/DynArray.h"

class HarnelArchive;

struct EchoPart {
    int16_t delay;
    int16_t left;
    int16_t right;
};

struct SoundEffect {
    static constexpr int kNameSize = 30; // up to 29 characters; longer names are cut
    static constexpr int kMaxParts = 10;
    static constexpr int16_t kDefaultFeedback = 64;

    char name[kNameSize];
    int16_t feedback;
    EchoPart parts[kMaxParts];
};

class SoundEffectTable {
public:
    SoundEffectTable();
    ~SoundEffectTable();
    SoundEffectTable(const SoundEffectTable&) = delete;
    SoundEffectTable& operator=(const SoundEffectTable&) = delete;

    // Keeps only the default record; false when there is no room for it.
    bool Reset();
    // Reads the table (through the given archive, or the mounted archives and
    // the loose files beside them); see the file comment.
    bool Load(const char* npFileName, HarnelArchive* npArchive = nullptr);

    // Array operations.
    bool Reserve(uint32_t n);
    bool ShrinkToFit();
    bool RemoveRange(uint32_t start, uint32_t n);
    void Clear();

    // The record of that name (letter case ignored); null for an empty or
    // null name and for a name that no record has.
    const SoundEffect* Find(const char* npName) const;
    uint32_t GetCount() const { return _records.count; }
    const SoundEffect& Get(uint32_t i) const { return _records.data[i]; }

private:
    static void MakeDefault(SoundEffect& record);

    DynArray<SoundEffect> _records;
};
