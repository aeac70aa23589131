// Writer of the levels-information table "Data\LevelsInfo.txt" on top of
// TagTableWriter, and the demo data set's table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kit/foundation/TagTableWriter.h"

// One "level" element; children that are not given are left out. The
// booleans are texts so that other spellings than "true" can be written.
struct KitLevelInfo {
    std::u16string name;
    std::optional<std::u16string> outdoor;
    std::optional<std::u16string> startVisibleMap;
    std::optional<std::array<int, 2>> mapTravelPos;
    std::optional<std::u16string> loadingScreen;
    std::optional<int> startAct;
    std::optional<std::u16string> firstScript;
    std::optional<std::array<int, 4>> mapMapping1;
    std::optional<std::array<int, 4>> mapMapping2;
};

class LevelsInfoWriter {
public:
    LevelsInfoWriter& Add(const KitLevelInfo& level);

    TagTableWriter& Table() { return _table; }
    const TagTableWriter& Table() const { return _table; }
    std::vector<uint8_t> Bytes() const { return _table.Bytes(true); }
    bool Save(const std::string& path) const { return _table.Save(path, true); }

private:
    TagTableWriter _table;
};

// The demo data set's table: its levels "village" and "hillbrandt",
// outdoors and places of the world map from the start, with their
// travel-map positions and the level map's reference points.
std::vector<KitLevelInfo> DemoLevelsInfo();
std::vector<uint8_t> DemoLevelsInfoBytes();
