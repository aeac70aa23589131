// Fuzz target: the levels-information table on arbitrary bytes.
//
// Whether or not the table reads whole, every entry it keeps has a plain,
// non-empty name of bounded length that a lookup finds at its own index. A
// table that reads whole has its mapping sets ordered; written again with
// the table writer it must read back to the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/StrUtil.h"
#include "fuzz/FuzzSupport.h"
#include "tools/kit/world/LevelsInfoWriter.h"
#include "world/level/LevelsInfo.h"

namespace {

const fuzz::ScratchFile& Input()
{
    static const fuzz::ScratchFile scratch("levelsinfo_in");
    return scratch;
}

const fuzz::ScratchFile& Saved()
{
    static const fuzz::ScratchFile scratch("levelsinfo_saved");
    return scratch;
}

std::u16string Wide(const std::string& text)
{
    std::u16string out(text.size() + 1, u'\0');
    NarrowToWide(out.data(), text.c_str(), static_cast<int>(out.size()));
    out.resize(text.size());
    return out;
}

KitLevelInfo ToKit(const LevelsInfoEntry& entry)
{
    KitLevelInfo level;
    level.name = Wide(entry.name);
    level.outdoor = (entry.flags & LevelsInfoEntry::kOutdoor) ? u"true" : u"no";
    level.startVisibleMap = (entry.flags & LevelsInfoEntry::kStartVisibleMap) ? u"true" : u"no";
    level.mapTravelPos = std::array<int, 2>{entry.mapTravelX, entry.mapTravelY};
    level.loadingScreen = Wide(entry.loadingPicture);
    level.startAct = entry.startAct;
    level.firstScript = entry.firstScript;
    level.mapMapping1 = std::array<int, 4>{entry.mapMapping1[0], entry.mapMapping1[1], entry.mapMapping1[2],
                                           entry.mapMapping1[3]};
    level.mapMapping2 = std::array<int, 4>{entry.mapMapping2[0], entry.mapMapping2[1], entry.mapMapping2[2],
                                           entry.mapMapping2[3]};
    return level;
}

// The text with every run of blanks and line breaks made one blank: an
// escaped line break or blank in the input reads as itself, and so does a
// character that narrows to one, but the writer leaves them plain and the
// reader then collapses them.
template <class Text>
Text Collapsed(const Text& text)
{
    Text out;
    bool blank = false;
    for (auto c : text) {
        const bool isBlank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (!isBlank)
            out += c;
        else if (!blank)
            out += ' ';
        blank = isBlank;
    }
    return out;
}

bool SameEntry(const LevelsInfoEntry& a, const LevelsInfoEntry& b)
{
    for (int i = 0; i < 4; ++i)
        if (a.mapMapping1[i] != b.mapMapping1[i] || a.mapMapping2[i] != b.mapMapping2[i])
            return false;
    return a.name == b.name && a.flags == b.flags && a.mapTravelX == b.mapTravelX && a.mapTravelY == b.mapTravelY &&
           a.startAct == b.startAct && Collapsed(a.loadingPicture) == Collapsed(b.loadingPicture) &&
           Collapsed(a.firstScript) == Collapsed(b.firstScript);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!Input().Write(data, size))
        return 0;
    LevelsInfo info;
    const bool whole = info.Load(Input().CPath());
    for (size_t i = 0; i < info.entries.size(); ++i) {
        const LevelsInfoEntry& entry = info.entries[i];
        if (entry.name.empty() || entry.name.size() > LevelsInfo::kMaxNameLength || !IsPlainName(entry.name.c_str()))
            std::abort();
        if (info.FindLevel(entry.name.c_str(), false) != static_cast<int>(i))
            std::abort();
        if (entry.loadingPicture.size() > LevelsInfo::kMaxLoadingPictureLength)
            std::abort();
    }
    if (!whole)
        return 0;
    LevelsInfoWriter writer;
    bool plainBlanks = true;
    for (const LevelsInfoEntry& entry : info.entries) {
        for (int i = 0; i < 4; ++i)
            if (entry.mapMapping1[i] > entry.mapMapping2[i])
                std::abort();
        // A name whose blanks came from escapes or from characters that
        // narrow to blanks would be read back with its blank runs collapsed
        // (and might then meet another name).
        plainBlanks = plainBlanks && Collapsed(entry.name) == entry.name;
        writer.Add(ToKit(entry));
    }
    if (!plainBlanks)
        return 0;
    if (!writer.Save(Saved().Path()))
        return 0;
    LevelsInfo again;
    if (!again.Load(Saved().CPath()) || again.entries.size() != info.entries.size())
        std::abort();
    for (size_t i = 0; i < info.entries.size(); ++i)
        if (!SameEntry(info.entries[i], again.entries[i]))
            std::abort();
    return 0;
}
