// The table of every text the player sees, looked up by string id.
//
// Loaded from a tagged text file ("Local\texts.txt"): each top-level element
// named "string" (any letter case) with an attribute "id" is one entry whose
// text is read with blank collapsing; a backslash followed by n in the text
// as read becomes a line break (the file writes two backslashes and an n).
// Other elements are skipped whole; the first closing tag at the top level,
// or the end of the file, ends the table.
//
// Ids are kept as 8-bit text of at most 48 characters and compared without
// regard to ASCII letter case. All texts live in one array and the ids in one
// sorted array of fixed-size entries, so a lookup is a binary search without
// allocation.
//
// The entry "CharConvert" is not shown; it holds pairs of characters (first,
// second) for the case conversion of the localized alphabet.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "foundation/Containers/DynArray.h"

class LocalizedTexts
{
public:
    struct Entry
    {
        char id[52];        // NUL-terminated, at most 48 characters
        int32_t textOffset; // first character of the text in the text store
    };

    LocalizedTexts();
    ~LocalizedTexts() = default;
    LocalizedTexts(const LocalizedTexts&) = delete;
    LocalizedTexts& operator=(const LocalizedTexts&) = delete;

    // Reads the table through LHFS, appending to what is loaded. True when the
    // end of the table was reached (the entries are then sorted); false when
    // the file cannot be opened or is malformed (the entries read so far stay,
    // in file order).
    bool Load(const char* npFileName);

    // The text of an id, or null. With report set, a missing id is logged as
    // 'ERROR: Can't find localized string id = "<id>"' the first time it is
    // asked for. The text stays valid until the table is loaded again or
    // destroyed.
    const char16_t* Get(const char* npId, bool report = true);

    // The second member of the first "CharConvert" pair whose first member is
    // the character; the character itself when there is none.
    char16_t MapChar(char16_t c);
    // The first member of the first pair whose second member is the character.
    char16_t UnmapChar(char16_t c);
    // UnmapChar on every character in place; the length.
    int UnmapString(char16_t* npText);

    // Appends a text and its terminator to the text store.
    bool AppendText(const char16_t* npText, int32_t* npOutOffset);

    uint32_t GetCount() const { return _entries.count; }
    const Entry& GetEntry(uint32_t index) const { return _entries.data[index]; }

    // The id order: bytes compared after folding A-Z to a-z.
    static int CompareIds(const char* a, const char* b);

private:
    DynArray<Entry> _entries;
    DynArray<char16_t> _texts;
    std::mutex _reportedLock;        // Get may be called from the loading-screen thread too
    std::set<std::string> _reported; // missing ids already logged
};
