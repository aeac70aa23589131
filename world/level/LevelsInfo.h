// The levels-information table "Data\LevelsInfo.txt": per level its world-map
// visibility, act, entry script, loading picture and map positions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LevelsInfoEntry {
    std::string name;
    std::string loadingPicture; // the loading page's name part
    int32_t mapTravelX = 0;      // the arrival position of a travel on the world map
    int32_t mapTravelY = 0;
    // Two reference pairs of the level map, each {level x, level y, map x,
    // map y}; the first level x is -1 when the level has none.
    int32_t mapMapping1[4] = {-1, -1, -1, -1};
    int32_t mapMapping2[4] = {-1, -1, -1, -1};
};

class LevelsInfo {
public:
    bool Load(const char* npFileName);
    // The entry of the level (names compared without regard to case); with
    // addIfMissing an entry is made for an unknown name. -1 when none.
    int FindLevel(const char* npName, bool addIfMissing);

    std::vector<LevelsInfoEntry> entries;
};
