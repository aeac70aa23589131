// Writers of tagged text tables and of the localized-texts file.
//
// TagTableWriter builds a table element by element and escapes every text
// and attribute value so that TagReader reads back exactly what was given:
// backslashes, "<" and double quotes get a backslash, and so do a quote that
// would start a text and a "#" that would start a comment after a line break.
// The result is UTF-16 little-endian with a byte-order mark (or without, or
// as 8-bit text, for tests of the other encodings).
//
// LocalizedTextsWriter writes "Local\texts.txt": one <string id="..."> element
// per text; a line break in a text is written as the sequence the game turns
// back into a line break (two backslashes and an n in the file). Texts are
// read with blank collapsing, so runs of blanks come back as one blank.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TagTableWriter
{
public:
    using Attributes = std::vector<std::pair<std::u16string, std::u16string>>;

    // "<name a="v" ...>"
    TagTableWriter& Open(std::u16string_view name, const Attributes& attributes = {});
    // The escaped text.
    TagTableWriter& Text(std::u16string_view text);
    // "</name>" of the innermost open element.
    TagTableWriter& Close();
    // An element with attributes and text, opened and closed.
    TagTableWriter& Element(std::u16string_view name, const Attributes& attributes, std::u16string_view text);
    // Characters written as they are (comments, deliberate faults).
    TagTableWriter& Raw(std::u16string_view text);
    // A line break (CR LF).
    TagTableWriter& NewLine();

    const std::u16string& Str() const { return _text; }
    // The file's bytes: UTF-16LE with or without the byte-order mark.
    std::vector<uint8_t> Bytes(bool byteOrderMark = true) const;
    // The file's bytes as 8-bit text (each character's low byte).
    std::vector<uint8_t> NarrowBytes() const;
    bool Save(const std::string& path, bool byteOrderMark = true) const;

    // The escaped form of a value or text.
    static std::u16string Escape(std::u16string_view text);
    // Writes bytes to a file (a path with slashes), creating or replacing it.
    static bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

private:
    std::u16string _text;
    std::vector<std::u16string> _open;
};

class LocalizedTextsWriter
{
public:
    // Adds one text under its id.
    LocalizedTextsWriter& Add(std::u16string_view id, std::u16string_view text);
    // The table as a TagTableWriter (for adding other elements or faults).
    TagTableWriter& Table() { return _table; }
    std::vector<uint8_t> Bytes() const { return _table.Bytes(true); }
    bool Save(const std::string& path) const { return _table.Save(path, true); }

private:
    TagTableWriter _table;
};
