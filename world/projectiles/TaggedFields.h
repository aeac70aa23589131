// Small helpers shared by the readers and writers of the world's tagged text
// tables (the projectile details, the .prj launch tables, the character
// types and their names): element and attribute walking, number lists,
// version elements, 8-bit and UTF-16 conversion and escaping for writing.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/Containers/DynArray.h"
#include "foundation/Stream/BufferedFileWrite.h"
#include "foundation/StrUtil.h"
#include "foundation/TagReader.h"

namespace tagfields {

inline bool Is(const char16_t* name, const char16_t* expected)
{
    return name != nullptr && TagReader::NamesEqual(name, expected);
}

inline bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// The text without blanks at either end.
inline std::u16string Trimmed(const char16_t* text)
{
    std::u16string out = text != nullptr ? text : u"";
    size_t first = 0;
    while (first < out.size() && IsBlank(out[first]))
        ++first;
    size_t last = out.size();
    while (last > first && IsBlank(out[last - 1]))
        --last;
    return out.substr(first, last - first);
}

// A text that is one decimal number and nothing else (blanks around it
// allowed); false, with *out unchanged, otherwise.
inline bool ParseWholeInt(const char16_t* text, int32_t* out)
{
    int position = 0;
    int value = 0;
    if (!TagReader::ScanInt(text, &position, &value) || text[position] != 0)
        return false;
    *out = value;
    return true;
}

// "%d" read as a formatted scan: the first number of the text; false, with
// *out unchanged, when the text does not start with one.
inline bool ScanFirstInt(const char16_t* text, int32_t* out)
{
    int position = 0;
    int value = 0;
    if (!TagReader::ScanInt(text, &position, &value))
        return false;
    *out = value;
    return true;
}

// Reads up to `limit` blank-separated numbers into out[0..]; the count read.
template <class T>
int ScanIntList(const char16_t* text, T* out, int limit)
{
    int position = 0;
    int count = 0;
    int value = 0;
    while (count < limit && TagReader::ScanInt(text, &position, &value))
        out[count++] = static_cast<T>(value);
    return count;
}

// After the last attribute the reader must stand at the tag's ">".
inline bool AtTagEnd(TagReader& reader)
{
    reader.SkipBlanks();
    return reader.MatchChar(u'>', false);
}

// Walks the attributes of the open tag, handing each to visit(name, value)
// (false from it stops the walk with false), then steps past the tag's ">".
// A malformed attribute is false.
template <class Visit>
bool ReadAttributes(TagReader& reader, Visit visit)
{
    for (;;) {
        // A malformed attribute leaves the reader inside it: going back to
        // where it started tells it from the end of the tag.
        const DWORD start = reader.GetPosition();
        if (!reader.ReadAttribute(true)) {
            reader.SeekTo(start, true);
            break;
        }
        if (!visit(reader.name, reader.value))
            return false;
    }
    return AtTagEnd(reader) && reader.SkipTagEnd();
}

// The first element: "version" with the expected text (blanks collapsed and
// trimmed) and its closing tag.
inline bool ReadVersion(TagReader& reader, const char16_t* expected)
{
    return reader.NextTag(nullptr) && Is(reader.name, u"version") && reader.ReadText(true) &&
           Trimmed(reader.value) == expected && reader.ReadClosingTag(u"version");
}

// Appends a fresh element; null when the array cannot grow.
template <class T>
T* AppendNew(DynArray<T>& array)
{
    const uint32_t index = array.count;
    if (!array.Grow(1))
        return nullptr;
    ++array.count;
    array.data[index] = T();
    return &array.data[index];
}

// The text in the game's 8-bit code page, whole (cut at a character that
// has no 8-bit form and would end it).
inline std::string Narrow(const char16_t* text)
{
    const size_t length = text != nullptr ? std::char_traits<char16_t>::length(text) : 0;
    std::string out(length + 1, '\0');
    WideToNarrow(out.data(), text != nullptr ? text : u"", static_cast<int>(out.size()));
    out.resize(std::strlen(out.c_str()));
    return out;
}

// The text in the game's 8-bit code page into a fixed field (at most N - 1
// characters); the field ends at the first zero and is zero after it.
template <size_t N>
void NarrowField(char (&field)[N], const char16_t* text)
{
    WideToNarrow(field, text != nullptr ? text : u"", static_cast<int>(N));
    const size_t length = std::strlen(field);
    std::memset(field + length, 0, N - length);
}

inline std::u16string Widen(const char* text)
{
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    std::u16string out(length + 1, u'\0');
    NarrowToWide(out.data(), text != nullptr ? text : "", static_cast<int>(out.size()));
    out.resize(length);
    return out;
}

inline std::u16string Ascii(const std::string& text)
{
    std::u16string out;
    for (char c : text)
        out += static_cast<char16_t>(static_cast<unsigned char>(c));
    return out;
}

inline std::u16string Number(long long value) { return Ascii(std::to_string(value)); }

// The text escaped for writing: TagReader::EscapeText, and also a leading
// quote and a "#" after a line break, which the reader would otherwise take
// for a quoted string and a comment.
inline std::u16string Escaped(const std::u16string& text)
{
    std::u16string out;
    out.reserve(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const bool afterBreak = i > 0 && (text[i - 1] == u'\r' || text[i - 1] == u'\n');
        if (c == u'\\' || c == u'<' || c == u'"' || (i == 0 && c == u'\'') || (c == u'#' && afterBreak))
            out += u'\\';
        out += c;
    }
    return out;
}

inline std::u16string Escaped(const char* narrow) { return Escaped(Widen(narrow)); }

// Writes the text as UTF-16 little-endian.
inline bool WriteUtf16(BufferedFileWrite& file, const std::u16string& text)
{
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes.empty() || file.Write(bytes.data(), static_cast<DWORD>(bytes.size()));
}

// The byte-order mark of a UTF-16 little-endian file.
inline bool WriteByteOrderMark(BufferedFileWrite& file)
{
    static const char bom[2] = {static_cast<char>(0xFF), static_cast<char>(0xFE)};
    return file.Write(bom, 2);
}

// The path cut at its last dot (unless a backslash follows that dot).
inline std::string WithoutExtension(const char* path)
{
    std::string out = path != nullptr ? path : "";
    StripExtension(out.data(), out.c_str());
    out.resize(std::strlen(out.c_str()));
    return out;
}

} // namespace tagfields
