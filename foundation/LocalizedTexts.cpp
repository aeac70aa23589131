/*
 * Turns a tagged text file into an id table and one shared character array, then answers lookups
 * from them. Loading appends entries in file order and records each text as an offset, which stays
 * right if the array moves while growing. The sort that ends a complete load puts the ids in the
 * order the binary search relies on. Character mapping in both directions goes through the same
 * lookup. The mutex guards just the set of reported ids, so a load must not overlap with lookups.
 */
#include "foundation/LocalizedTexts.h"

#include <algorithm>
#include <cstring>

#include "foundation/Report.h"
#include "foundation/StrUtil.h"
#include "foundation/TagReader.h"

namespace
{

constexpr int kIdConversionSize = 49; // at most 48 characters are kept
constexpr uint32_t kTextGranularity = 10000;

unsigned char FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

} // namespace

LocalizedTexts::LocalizedTexts() : _entries(1), _texts(kTextGranularity) {}

// Bytes compare as unsigned, so values above 127 sort after ASCII. The terminator counts as 0,
// which puts "Door" before "door2".
int LocalizedTexts::CompareIds(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        unsigned char ca = FoldAscii(static_cast<unsigned char>(*a));
        unsigned char cb = FoldAscii(static_cast<unsigned char>(*b));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

bool LocalizedTexts::AppendText(const char16_t* npText, int32_t* npOutOffset)
{
    if (npText == nullptr)
        return false;
    const size_t length = std::char_traits<char16_t>::length(npText);
    const uint32_t start = _texts.count;
    // Offsets are stored as int32_t, so the text and its terminator must end within that range.
    // Subtracting start keeps the check itself from wrapping.
    if (length + 1 > size_t(INT32_MAX) - start)
        return false;
    const uint32_t needed = static_cast<uint32_t>(length + 1);
    // Asks for half the used size on top, so that few texts cause a growth, then for the bare need
    // if that fails. With 10000 characters used, a 5-character text asks for 5006, then for 6.
    if (_texts.constructed - _texts.count < needed && !_texts.Grow(needed + _texts.count / 2) && !_texts.Grow(needed))
        return false;
    std::memcpy(_texts.data + start, npText, (length + 1) * sizeof(char16_t));
    _texts.count += static_cast<uint32_t>(length + 1);
    if (npOutOffset != nullptr)
        *npOutOffset = static_cast<int32_t>(start);
    return true;
}

bool LocalizedTexts::Load(const char* npFileName)
{
    {
        // Forgetting the logged ids lets one that is still missing after a reload be logged again.
        std::lock_guard<std::mutex> lock(_reportedLock);
        _reported.clear();
    }
    TagReader reader;
    if (!reader.Open(npFileName, nullptr, false))
        return false;
    for (;;)
    {
        bool end = false;
        if (!reader.NextTag(&end))
            return false;
        if (end)
            break;
        if (TagReader::NamesEqual(reader.name, u"string"))
        {
            const uint32_t index = _entries.count;
            // Spare entries are made ahead in growing steps, so that a large
            // table does not copy the whole array for every entry.
            if (_entries.constructed == _entries.count && !_entries.Grow(_entries.count / 2 + 16) &&
                !_entries.Grow(1))
                return false;
            ++_entries.count;
            Entry& entry = _entries.data[index];
            std::memset(entry.id, 0, sizeof(entry.id));
            entry.textOffset = 0;
            // The id has to be copied before ReadText, because attribute values and element text
            // both arrive in reader.value.
            while (reader.ReadAttribute(false))
                if (TagReader::NamesEqual(reader.name, u"id"))
                    WideToNarrow(entry.id, reader.value, kIdConversionSize);
            if (!reader.ReadText(true))
                return false;
            // A backslash followed by n becomes a line break.
            std::u16string text;
            for (const char16_t* p = reader.value; *p; ++p)
            {
                // Looking at p[1] stays inside the text: p[0] is not the terminator, so p[1] is at
                // worst the terminator itself. A backslash before any other character is kept.
                if (p[0] == u'\\' && p[1] == u'n')
                {
                    text += u'\n';
                    ++p;
                }
                else
                {
                    text += *p;
                }
            }
            int32_t offset = 0;
            if (!AppendText(text.c_str(), &offset))
                return false;
            _entries.data[index].textOffset = offset;
        }
        if (!reader.ReadClosingTag(nullptr))
            return false;
    }
    _entries.Compact();
    _texts.Compact();
    // The order must be the one Get searches by. Equal ids end up in no particular order, and Get
    // returns whichever it meets first.
    std::sort(_entries.data, _entries.data + _entries.count,
              [](const Entry& a, const Entry& b) { return CompareIds(a.id, b.id) < 0; });
    return true;
}

const char16_t* LocalizedTexts::Get(const char* npId, bool report)
{
    if (_entries.count == 0 || npId == nullptr)
        return nullptr;
    uint32_t low = 0, high = _entries.count;
    while (low < high)
    {
        const uint32_t middle = low + (high - low) / 2;
        const int c = CompareIds(_entries.data[middle].id, npId);
        if (c == 0)
            return _texts.data + _entries.data[middle].textOffset;
        if (c > 0)
            high = middle;
        else
            low = middle + 1;
    }
    if (!report)
        return nullptr;
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(_reportedLock);
        // The set holds the exact spelling, so the same missing id asked for in two letter cases
        // is logged twice. The lock is dropped before the log is written.
        first = _reported.insert(npId).second;
    }
    if (first)
    {
        // The id goes into the line as text, never as a format.
        std::string line = "ERROR: Can't find localized string id = \"";
        line += npId;
        line += '"';
        ErrorLog::WriteLine(line.c_str());
    }
    return nullptr;
}

char16_t LocalizedTexts::MapChar(char16_t c)
{
    const char16_t* pairs = Get("CharConvert", true);
    if (pairs == nullptr)
        return c;
    // An unpaired last character ends the walk unused. With the text "aAbB", 'b' maps to 'B' here
    // and UnmapChar turns 'B' back into 'b'.
    for (; pairs[0] != 0 && pairs[1] != 0; pairs += 2)
        if (pairs[0] == c)
            return pairs[1];
    return c;
}

char16_t LocalizedTexts::UnmapChar(char16_t c)
{
    const char16_t* pairs = Get("CharConvert", true);
    if (pairs == nullptr)
        return c;
    for (; pairs[0] != 0 && pairs[1] != 0; pairs += 2)
        if (pairs[1] == c)
            return pairs[0];
    return c;
}

int LocalizedTexts::UnmapString(char16_t* npText)
{
    if (npText == nullptr)
        return 0;
    int length = 0;
    // UnmapChar never turns a character into 0, so the string keeps its length.
    for (; npText[length] != 0; ++length)
        npText[length] = UnmapChar(npText[length]);
    return length;
}
