#include "tools/kit/world/LevelsInfoWriter.h"

namespace {

std::u16string Number(long long value)
{
    std::u16string out;
    for (char c : std::to_string(value))
        out += static_cast<char16_t>(c);
    return out;
}

template <size_t N>
std::u16string Numbers(const std::array<int, N>& values)
{
    std::u16string out;
    for (size_t i = 0; i < N; ++i) {
        if (i)
            out += u' ';
        out += Number(values[i]);
    }
    return out;
}

void Field(TagTableWriter& table, std::u16string_view name, std::u16string_view text)
{
    table.Raw(u"  ").Element(name, {}, text).NewLine();
}

} // namespace

LevelsInfoWriter& LevelsInfoWriter::Add(const KitLevelInfo& level)
{
    _table.Open(u"level", {{u"name", level.name}}).NewLine();
    if (level.outdoor)
        Field(_table, u"outdoor", *level.outdoor);
    if (level.startVisibleMap)
        Field(_table, u"startVisibleMap", *level.startVisibleMap);
    if (level.mapTravelPos)
        Field(_table, u"mapTravelPos", Numbers(*level.mapTravelPos));
    if (level.loadingScreen)
        Field(_table, u"loadingScreen", *level.loadingScreen);
    if (level.startAct)
        Field(_table, u"startAct", Number(*level.startAct));
    if (level.firstScript)
        Field(_table, u"firstScript", *level.firstScript);
    if (level.mapMapping1)
        Field(_table, u"mapMapping1", Numbers(*level.mapMapping1));
    if (level.mapMapping2)
        Field(_table, u"mapMapping2", Numbers(*level.mapMapping2));
    _table.Close().NewLine();
    return *this;
}

std::vector<KitLevelInfo> DemoLevelsInfo()
{
    // Both levels are places of the world map from the start. A traveller
    // coming to the village by the world map arrives beside the waymark that
    // leads onto it (DemoSignpost.h).
    KitLevelInfo village{u"village"};
    village.loadingScreen = u"venkov";
    village.outdoor = u"true";
    village.startVisibleMap = u"true";
    village.mapTravelPos = std::array<int, 2>{524, 872};
    // The level map (DemoNewGameScreens.cpp) shows the village's 1280 x 960
    // from (0, 0) on its 1024 x 768, whatever the scene holds beyond.
    village.mapMapping1 = std::array<int, 4>{0, 0, 0, 0};
    village.mapMapping2 = std::array<int, 4>{1280, 960, 1024, 768};
    // Gives the smith's quest (the demo journal, tools/kit/demo/interface/DemoJournal.cpp);
    // the wolf's quest is the elder's to give.
    village.firstScript = u"setquest supplies; note arrival;";
    // The hills where a new character starts: arrivals by the travel map
    // come to the start spot.
    KitLevelInfo hills{u"hillbrandt"};
    hills.loadingScreen = u"hills";
    hills.outdoor = u"true";
    hills.startVisibleMap = u"true";
    hills.mapTravelPos = std::array<int, 2>{7610, 6160};
    // Its map (DemoHillbrandt.cpp) shows the whole 8960 x 7680 on 1024 x 768.
    hills.mapMapping1 = std::array<int, 4>{0, 0, 0, 0};
    hills.mapMapping2 = std::array<int, 4>{8960, 7680, 1024, 768};
    // The old crypt in the same hills (tools/kit/demo/crypt/DemoCrypt.cpp),
    // reached by the road west of the start: no place of the world map; its
    // loading page is the hills'. Its map shows the whole 3840 x 2880.
    KitLevelInfo crypt{u"crypt"};
    crypt.loadingScreen = u"hills";
    crypt.outdoor = u"true";
    crypt.startVisibleMap = u"true";
    crypt.mapMapping1 = std::array<int, 4>{0, 0, 0, 0};
    crypt.mapMapping2 = std::array<int, 4>{3840, 2880, 1024, 768};
    return {village, hills, crypt};
}

std::vector<uint8_t> DemoLevelsInfoBytes()
{
    LevelsInfoWriter writer;
    for (const KitLevelInfo& level : DemoLevelsInfo())
        writer.Add(level);
    return writer.Bytes();
}
