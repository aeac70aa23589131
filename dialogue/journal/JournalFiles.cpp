// Loading the note and quest files.
#include <cstdio>
#include <string>
#include <vector>

#include "dialogue/journal/Journal.h"
#include "foundation/Report.h"
#include "foundation/TagReader.h"
#include "platform/core/CodePage.h"

namespace {

bool Is(const char16_t* npName, const char16_t* npExpected)
{
    return npName && TagReader::NamesEqual(npName, npExpected);
}

// Copies at most size - 1 characters and terminates.
template <size_t N>
void CopyText(char16_t (&out)[N], const char16_t* npText)
{
    size_t i = 0;
    for (; npText && npText[i] && i < N - 1; ++i)
        out[i] = npText[i];
    out[i] = 0;
}

// Ids are 8-bit text in the game's code page, as the scripts convert the
// ids they name; at most N - 1 characters count.
template <size_t N>
void CopyId(char (&out)[N], const char16_t* npText)
{
    const std::string id = WideToCodePage(npText ? std::u16string_view(npText) : std::u16string_view());
    size_t i = 0;
    for (; i < id.size() && id[i] && i < N - 1; ++i)
        out[i] = id[i];
    out[i] = 0;
}

// The text body of the open child element, then its closing tag.
bool ReadBody(TagReader& reader, const char16_t* npName)
{
    return reader.ReadText(true) && reader.ReadClosingTag(npName);
}

// The top level: false on anything but an element named so or the end of
// the file; *npEnd at the end.
bool NextEntry(TagReader& reader, const char16_t* npElement, bool* npEnd)
{
    if (!reader.NextTag(npEnd))
        return false;
    if (*npEnd)
        return !reader.MatchChar(u'<', false); // a stray closing tag is no end
    return Is(reader.name, npElement);
}

// The first child, which must be "id".
template <size_t N>
bool ReadId(TagReader& reader, char (&out)[N])
{
    bool end = false;
    if (!reader.NextTag(&end) || end || !Is(reader.name, u"id") || !ReadBody(reader, u"id"))
        return false;
    CopyId(out, reader.value);
    return true;
}

// Reads the child tags of an entry up to its end, handing each child's name
// to onChild with its body read into the reader's value; false when a tag
// does not read or onChild refuses it.
template <class OnChild>
bool ReadChildren(TagReader& reader, OnChild onChild)
{
    for (;;) {
        bool end = false;
        if (!reader.NextTag(&end))
            return false;
        if (end)
            return true;
        const std::u16string child = reader.name;
        if (!ReadBody(reader, child.c_str()) || !onChild(child.c_str()))
            return false;
    }
}

bool ReadNote(TagReader& reader, Note& note)
{
    while (reader.ReadAttribute(true))
        if (Is(reader.name, u"type") && Is(reader.value, u"proof"))
            note.flags |= Note::kProof;
    if (!reader.SkipTagEnd() || !ReadId(reader, note.id))
        return false;
    const bool read = ReadChildren(reader, [&](const char16_t* child) {
        if (Is(child, u"quest"))
            CopyId(note.quest, reader.value);
        else if (Is(child, u"text"))
            CopyText(note.text, reader.value);
        else if (Is(child, u"cond"))
            CopyText(note.cond, reader.value);
        else if (Is(child, u"action"))
            CopyText(note.action, reader.value);
        else
            return false;
        return true;
    });
    return read && reader.ReadClosingTag(u"note");
}

bool ReadQuest(TagReader& reader, Quest& quest)
{
    while (reader.ReadAttribute(true)) {
    }
    if (!reader.SkipTagEnd() || !ReadId(reader, quest.id))
        return false;
    uint32_t alignment = Quest::kGood;
    uint32_t size = Quest::kMinor;
    const bool read = ReadChildren(reader, [&](const char16_t* child) {
        const char16_t* value = reader.value;
        if (Is(child, u"align")) {
            if (Is(value, u"good"))
                alignment = Quest::kGood;
            else if (Is(value, u"neutral"))
                alignment = Quest::kNeutral;
            else if (Is(value, u"evil"))
                alignment = Quest::kEvil;
            else
                return false;
        } else if (Is(child, u"size")) {
            if (Is(value, u"minor"))
                size = Quest::kMinor;
            else if (Is(value, u"mid"))
                size = Quest::kMid;
            else if (Is(value, u"major"))
                size = Quest::kMajor;
            else
                return false;
        } else if (Is(child, u"title")) {
            CopyText(quest.title, value);
        } else if (Is(child, u"desc")) {
            CopyText(quest.desc, value);
        } else if (Is(child, u"cond")) {
            CopyText(quest.cond, value);
        } else if (Is(child, u"condfailed")) {
            CopyText(quest.condFailed, value);
        } else if (Is(child, u"money") || Is(child, u"exp")) {
            int position = 0;
            int number = 0;
            if (!TagReader::ScanInt(value, &position, &number))
                number = 0;
            (Is(child, u"money") ? quest.money : quest.exp) = number;
        } else if (Is(child, u"action")) {
            CopyText(quest.action, value);
        } else {
            return false;
        }
        return true;
    });
    if (!read)
        return false;
    quest.flags = (quest.flags & 0x0FFFFFFFu) | alignment << 30 | size << 28;
    return reader.ReadClosingTag(u"quest");
}

void ReportParseFailure(const char* npFileName, const TagReader& reader)
{
    char line[300];
    std::snprintf(line, sizeof line, "ERROR: %s can't be read: bad entry near byte %lu", npFileName,
                  static_cast<unsigned long>(reader.GetPosition()));
    Report(line);
}

// Reads every entry of the file into the array (emptied first); false, with
// the array empty, on failure.
template <class Entry, class ReadEntry>
bool LoadEntries(DynArray<Entry>& out, const char* npFileName, const char16_t* npElement, ReadEntry read,
                 bool reportOpenFailure)
{
    out.RemoveRange(0, out.count);
    TagReader reader;
    if (!reader.Open(npFileName)) {
        if (reportOpenFailure) {
            char line[300];
            std::snprintf(line, sizeof line, "Error loafing %s", npFileName);
            Report(line);
        }
        return false;
    }
    std::vector<Entry> entries;
    for (;;) {
        bool end = false;
        if (!NextEntry(reader, npElement, &end)) {
            ReportParseFailure(npFileName, reader);
            return false;
        }
        if (end)
            break;
        entries.emplace_back();
        if (!read(reader, entries.back())) {
            ReportParseFailure(npFileName, reader);
            return false;
        }
    }
    if (entries.size() > UINT32_MAX || !out.Grow(uint32_t(entries.size())))
        return false;
    for (size_t i = 0; i < entries.size(); ++i)
        out.data[i] = entries[i];
    out.count = uint32_t(entries.size());
    return true;
}

} // namespace

bool NoteBook::Load(const char* npFileName)
{
    return LoadEntries(notes, npFileName ? npFileName : kFileName, u"note", ReadNote, false);
}

bool QuestBook::Load(const char* npFileName)
{
    return LoadEntries(quests, npFileName ? npFileName : kFileName, u"quest", ReadQuest, true);
}
