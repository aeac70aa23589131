// Pull reader of the tagged text tables.
//
// The text format (UTF-16 with or without a byte-order mark, or 8-bit text;
// BufferedFile decides):
//   - an element is an opening tag "<name attributes>", its content (text,
//     child elements or both) and a closing tag "</name>"; there are no
//     self-closing tags and no character entities;
//   - a tag name runs up to a blank, tab, CR, LF or ">";
//   - an attribute is a name, "=" (blanks, line breaks and comments allowed
//     around it) and a value in double or single quotes; unquoted values are
//     refused;
//   - a text is the content up to the next "<", or, when the first character
//     after the opening tag's ">" is a quote, the quoted string;
//   - a backslash makes the next character plain text everywhere;
//   - a "#" that is the first character after a line break starts a comment:
//     the rest of the line and the line breaks after it vanish (a "#" at the
//     very start of the file is text);
//   - with the collapse flag every run of blanks, tabs, line breaks and
//     comments in a text or value becomes one blank.
//
// The caller asks for the next tag, its attributes, its text or the end of
// the element and decides what each tag means. Every operation answers false
// on malformed input or an unexpected end of the file and reports nothing.
// The file is read whole into memory when opened.
#pragma once

#include <cstdint>

#include "foundation/Containers/DynArray.h"
#include "foundation/Stream/BufferedFile.h"
#include "platform/core/Types.h"

class HarnelArchive;

class TagReader
{
public:
    TagReader();
    ~TagReader();
    TagReader(const TagReader&) = delete;
    TagReader& operator=(const TagReader&) = delete;

    // Opens the file through the given archive, directly from disk (direct),
    // or through LHFS. A file larger than the size limit is not read: an
    // ERROR line naming it goes to the log and the answer is false.
    bool Open(const char* npFileName, HarnelArchive* npArchive = nullptr, bool direct = false);
    // The largest table the reader takes (32 MB: 16 million characters of
    // UTF-16, many times the largest text table, dialogue or save record
    // the game writes); a reader of larger records sets its own.
    static constexpr DWORD kMaxFileSize = 32u << 20;
    void SetSizeLimit(DWORD limit) { _file.SetSizeLimit(limit); }
    void Close();

    // The next opening tag; its name goes to `name` and its attributes follow.
    // With an end flag: at the end of the file or before a closing tag (left
    // unread) the flag is set and the answer is true. Without one both answer
    // false.
    bool NextTag(bool* npEnd = nullptr);
    // The next attribute of the open tag into `name` and `value`; false at
    // the tag's ">", without an open tag, or for an unquoted value.
    bool ReadAttribute(bool collapse);
    // The element's text into `value`.
    bool ReadText(bool collapse);
    // Skips the rest of the current element, nested elements included, and
    // consumes its closing tag, whose name must match the given one (case
    // ignored) when one is given.
    bool ReadClosingTag(const char16_t* npName = nullptr);
    // Consumes the rest of the open tag (reading the next opening tag first
    // when none is open) up to its ">".
    bool SkipTagEnd();
    // Puts the reader back at a position taken earlier with GetPosition.
    bool SeekTo(DWORD position, bool insideTag);
    DWORD GetPosition() const { return _file.GetPosition(); }
    bool IsInsideTag() const { return _insideTag; }

    // The current tag or attribute name and the current text or value; valid
    // until the next call that fills them.
    const char16_t* name;
    const char16_t* value;

    // Copies the text with a backslash before every backslash, "<" and double
    // quote, before a single quote that starts the text (it would open a
    // quoted text) and before a "#" that follows a line break (it would start
    // a comment), so that the reader gives the text back unchanged; terminates
    // it and returns the destination (null for a null text). The destination
    // needs room for twice the length plus one.
    static char16_t* EscapeText(const char16_t* npText, char16_t* npDestination);
    // Reads a decimal integer ("%d": leading blanks, optional sign) at
    // *npPosition; on success the position moves past it and past the blanks,
    // tabs, CR and LF after it. False when no number is there or it does not
    // fit 32 bits.
    static bool ScanInt(const char16_t* npText, int* npPosition, int* npValue);
    // Reads "%d.%d"; true when both numbers were read.
    static bool ScanTwoInts(const char16_t* npText, int* npFirst, int* npSecond);
    // Equality of two names without regard to letter case (Latin letters,
    // including the accented ones).
    static bool NamesEqual(const char16_t* a, const char16_t* b);

    // Smaller steps of the operations above.
    bool SkipBlanks();
    bool SkipComment();
    bool MatchChar(char16_t c, bool consume);
    bool ReadToken(const char16_t* npDelimiters);
    bool ReadQuoted(bool collapse);

private:
    bool Get(char16_t* npChar);
    bool Peek(char16_t* npChar);
    bool AtLineStart();
    bool CopyToken(DynArray<char16_t>& target, const char16_t** npOut);
    bool Push(DynArray<char16_t>& buffer, char16_t c);
    bool Terminate(DynArray<char16_t>& buffer);

    BufferedFile _file;
    bool _insideTag;
    const char16_t* _token;
    DynArray<char16_t> _tokenBuffer;
    DynArray<char16_t> _nameBuffer;
    DynArray<char16_t> _valueBuffer;
};
