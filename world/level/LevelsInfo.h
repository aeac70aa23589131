// The levels-information table "Data\LevelsInfo.txt": the per-level settings
// the level files do not carry (outdoor light, a level map revealed from the
// start, the travel-map position, the loading picture, the act the story
// enters, a first script and the two reference points of the level map).
//
// The file is UTF-16 tagged text (read with TagReader), any number of:
//     <level name="village">
//       <outdoor>true</outdoor>
//       <startVisibleMap>true</startVisibleMap>
//       <mapTravelPos>1200 840</mapTravelPos>
//       <loadingScreen>venkov</loadingScreen>
//       <startAct>1</startAct>
//       <firstScript>...</firstScript>
//       <mapMapping1>0 0 12 30</mapMapping1>
//       <mapMapping2>6400 4800 500 400</mapMapping2>
//     </level>
// Every child is optional and may come in any order; element names and the
// value "true" ignore letter case, anything other than "true" is false. A
// level named twice (in any letter case) updates one entry. After each level
// the two mapping sets are ordered pairwise: mapMapping1 keeps the smaller
// and mapMapping2 the larger value of each of the four pairs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct LevelsInfoEntry {
    static constexpr int32_t kOutdoor = 1;         // follows the day and night cycle
    static constexpr int32_t kStartVisibleMap = 2; // the level map starts revealed

    std::string name;           // compared without regard to letter case
    int32_t flags = 0;
    int32_t mapTravelX = 0;     // the arrival position of a travel on the world map
    int32_t mapTravelY = 0;
    std::string loadingPicture; // the loading page's name part (at most 10000 characters)
    int32_t startAct = 0;       // the act set when the level starts; 0 none
    std::u16string firstScript; // run first in the level
    // Two reference pairs of the level map, each {level x, level y, map x,
    // map y}; all -1 when the level has none.
    int32_t mapMapping1[4] = {-1, -1, -1, -1};
    int32_t mapMapping2[4] = {-1, -1, -1, -1};

    bool IsOutdoor() const { return (flags & kOutdoor) != 0; }
};

class LevelsInfo {
public:
    static constexpr const char* kFileName = "Data\\LevelsInfo.txt";
    // Level names become parts of file names: longer ones are refused.
    static constexpr size_t kMaxNameLength = 254;
    static constexpr size_t kMaxLoadingPictureLength = 10000;

    LevelsInfo() = default;
    LevelsInfo(const LevelsInfo&) = delete;
    LevelsInfo& operator=(const LevelsInfo&) = delete;

    // Empties the table and reads the file (through the archives). A file
    // that cannot be opened is reported and false; a malformed one is false
    // with the entries read before the fault kept. A level element with an
    // unknown attribute or child, or without a plain name (no folder
    // separators, "..", drive colon or control characters, at most
    // kMaxNameLength characters), is a fault.
    bool Load(const char* npFileName = kFileName);
    // The index of the entry with the name (letter case ignored). A missing
    // name is -1, or with addIfMissing a new default entry (indoor, act 0,
    // no mappings, travel position 0, 0) at the end; -1 when the table
    // cannot grow. A null name is never found nor added.
    int FindLevel(const char* npName, bool addIfMissing);
    // The entry at the index; null outside the table.
    const LevelsInfoEntry* GetEntry(int index) const;

    std::vector<LevelsInfoEntry> entries;
};
