/*
 * Reads the levels table from tagged text into a list of entries and looks levels up by name or
 * index. Load walks the file one level at a time: it reads the name attribute, has FindLevel pick
 * or add the entry, passes each child element to ReadLevelChild and then orders the mapping pairs.
 * The first fault ends the load, and what was stored up to then stays in the list.
 */
#include "world/level/LevelsInfo.h"

#include <new>
#include <string>
#include <utility>

#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "foundation/TagReader.h"
#include "world/projectiles/TaggedFields.h"

using namespace tagfields;

namespace {

bool IsAcceptableName(const std::string& name)
{
    return !name.empty() && name.size() <= LevelsInfo::kMaxNameLength && IsPlainName(name.c_str());
}

// One child element of a level, its opening tag read; false for an unknown
// child or a malformed one.
bool ReadLevelChild(TagReader& reader, LevelsInfoEntry& entry)
{
    // Copied because the reader moves on through the text before the closing tag is matched
    // against this name.
    const std::u16string element = reader.name;
    if (!reader.SkipTagEnd() || !reader.ReadText(true))
        return false;
    const char16_t* text = reader.value;
    const char16_t* const name = element.c_str();
    if (Is(name, u"outdoor")) {
        if (Is(Trimmed(text).c_str(), u"true"))
            entry.flags |= LevelsInfoEntry::kOutdoor;
    } else if (Is(name, u"startVisibleMap")) {
        if (Is(Trimmed(text).c_str(), u"true"))
            entry.flags |= LevelsInfoEntry::kStartVisibleMap;
    } else if (Is(name, u"mapTravelPos")) {
        // Starts from the entry's present values, so a number that the scan does not fill in stays
        // as it was.
        int32_t position[2] = {entry.mapTravelX, entry.mapTravelY};
        ScanIntList(text, position, 2);
        entry.mapTravelX = position[0];
        entry.mapTravelY = position[1];
    } else if (Is(name, u"loadingScreen")) {
        // Blanks around the name are layout, not part of it.
        std::string picture = Narrow(text);
        // The cut comes before the trimming, so leading blanks count towards the limit.
        if (picture.size() > LevelsInfo::kMaxLoadingPictureLength)
            picture.resize(LevelsInfo::kMaxLoadingPictureLength);
        const size_t first = picture.find_first_not_of(" \t\r\n");
        const size_t last = picture.find_last_not_of(" \t\r\n");
        // For two blanks, "venkov" and one blank, first is 2 and last is 7, which keeps 6
        // characters; text of blanks alone gives an empty name.
        entry.loadingPicture = first == std::string::npos ? std::string() : picture.substr(first, last - first + 1);
    } else if (Is(name, u"startAct")) {
        ScanFirstInt(text, &entry.startAct);
    } else if (Is(name, u"firstScript")) {
        entry.firstScript = text != nullptr ? text : u"";
    } else if (Is(name, u"mapMapping1")) {
        ScanIntList(text, entry.mapMapping1, 4);
    } else if (Is(name, u"mapMapping2")) {
        ScanIntList(text, entry.mapMapping2, 4);
    } else {
        return false;
    }
    return reader.ReadClosingTag(name);
}

} // namespace

bool LevelsInfo::Load(const char* npFileName)
{
    entries.clear();
    TagReader reader;
    if (npFileName == nullptr || !reader.Open(npFileName)) {
        const std::string message = std::string("Error loafing ") + (npFileName ? npFileName : "");
        Report(message.c_str(), true);
        return false;
    }
    for (;;) {
        bool end = false;
        if (!reader.NextTag(&end))
            return false;
        if (end) {
            // The end of the file ends the table; a closing tag where a
            // level should start is a fault.
            return !reader.MatchChar(u'<', false);
        }
        if (!Is(reader.name, u"level"))
            return false;
        std::string name;
        const bool attributesRead = ReadAttributes(reader, [&name](const char16_t* attribute, const char16_t* value) {
            if (!Is(attribute, u"name"))
                return false;
            name = Narrow(value);
            return true;
        });
        // A level without a name attribute leaves the string empty and is refused here too.
        if (!attributesRead || !IsAcceptableName(name))
            return false;
        const int index = FindLevel(name.c_str(), true);
        if (index < 0)
            return false;
        for (;;) {
            if (!reader.NextTag(&end))
                return false;
            if (end)
                break;
            // A fault here returns before the ordering below, so this entry keeps the children
            // read so far with its mappings as written.
            if (!ReadLevelChild(reader, entries[size_t(index)]))
                return false;
        }
        LevelsInfoEntry& entry = entries[size_t(index)];
        // Each of the four numbers is compared by itself. When a level gives only mapMapping1, its
        // values from 0 up are swapped with the -1 defaults and end up in mapMapping2.
        for (int i = 0; i < 4; ++i)
            if (entry.mapMapping1[i] > entry.mapMapping2[i])
                std::swap(entry.mapMapping1[i], entry.mapMapping2[i]);
        if (!reader.ReadClosingTag(u"level"))
            return false;
    }
}

int LevelsInfo::FindLevel(const char* npName, bool addIfMissing)
{
    if (npName == nullptr)
        return -1;
    for (size_t i = 0; i < entries.size(); ++i)
        if (StrCmpI(entries[i].name.c_str(), npName) == 0)
            return static_cast<int>(i);
    if (!addIfMissing)
        return -1;
    try {
        LevelsInfoEntry entry;
        entry.name = npName;
        // Growing the list can move the entries, so pointers from GetEntry do not outlast an added
        // level; indices do.
        entries.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return static_cast<int>(entries.size() - 1);
}

const LevelsInfoEntry* LevelsInfo::GetEntry(int index) const
{
    if (index < 0 || size_t(index) >= entries.size())
        return nullptr;
    return &entries[size_t(index)];
}
