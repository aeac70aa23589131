/*
 * Reads tagged text one step at a time, as the caller asks. NextTag opens an element and sets the
 * inside-tag flag, ReadAttribute works only while that flag is set, and SkipTagEnd clears it by
 * consuming the ">"; ReadText and ReadClosingTag do that step themselves when it is still due.
 * NextTag does not, so a tag must be ended before its first child is asked for. Names and
 * attribute values pass through the token buffer into buffers of their own, which the public
 * pointers refer to.
 */
#include "foundation/TagReader.h"

#include <climits>
#include <cstdio>

#include "foundation/Report.h"

namespace
{

constexpr uint32_t kGranularity = 500;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool IsLineBreak(char16_t c) { return c == u'\r' || c == u'\n'; }
bool IsQuote(char16_t c) { return c == u'"' || c == u'\''; }

bool Contains(const char16_t* set, char16_t c)
{
    for (; *set; ++set)
        if (*set == c)
            return true;
    return false;
}

const char16_t kTagNameDelimiters[] = u" \t\n\r>";
const char16_t kAttributeDelimiters[] = u" \t\n\r=>";

// A letter folded to its small form for name comparison: ASCII, Latin-1 and
// Latin Extended-A letters.
char16_t FoldCase(char16_t u)
{
    if (u >= u'A' && u <= u'Z')
        return static_cast<char16_t>(u + 32);
    if (u >= 0xC0 && u <= 0xDE && u != 0xD7)
        return static_cast<char16_t>(u + 32);
    if (u >= 0x100 && u <= 0x17F)
    {
        // Capital and small letters come in pairs; from U+0139 to U+0148 and
        // U+0179 to U+017E the capital is the odd one.
        bool oddCapital = (u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E);
        // U+0141 is odd and gives U+0142, while U+0142 stays as it is; in the other ranges U+0160
        // gives U+0161 through the lowest bit.
        if (oddCapital)
            return (u & 1) ? static_cast<char16_t>(u + 1) : u;
        return static_cast<char16_t>(u | 1);
    }
    return u;
}

bool IsSpaceForScan(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

} // namespace

TagReader::TagReader()
    : name(nullptr), value(nullptr), _insideTag(false), _token(nullptr), _tokenBuffer(kGranularity),
      _nameBuffer(kGranularity), _valueBuffer(kGranularity)
{
    Terminate(_tokenBuffer);
    Terminate(_nameBuffer);
    Terminate(_valueBuffer);
    _token = _tokenBuffer.data;
    name = _nameBuffer.data;
    value = _valueBuffer.data;
    _file.SetFlags(BufferedFile::kWholeFile | BufferedFile::kNoSeekBeforeText);
    _file.SetSizeLimit(kMaxFileSize);
}

TagReader::~TagReader()
{
    Close();
}

bool TagReader::Open(const char* npFileName, HarnelArchive* npArchive, bool direct)
{
    _insideTag = false;
    if (_file.Open(npFileName, npArchive, direct))
        return true;
    if (_file.IsTooLarge())
    {
        char line[400];
        std::snprintf(line, sizeof line, "ERROR: %.300s is larger than the %u bytes a table may have: not read",
                      npFileName, unsigned(_file.GetSizeLimit()));
        ErrorLog::WriteLine(line);
    }
    return false;
}

void TagReader::Close()
{
    _file.Close();
}

// ---- characters -------------------------------------------------------------------

bool TagReader::Get(char16_t* npChar)
{
    return _file.ReadChar(npChar);
}

bool TagReader::Peek(char16_t* npChar)
{
    DWORD position = _file.GetPosition();
    if (!_file.ReadChar(npChar))
        return false;
    _file.Seek(position);
    return true;
}

// Whether the next character is the first after a line break.
bool TagReader::AtLineStart()
{
    const DWORD position = _file.GetPosition();
    const DWORD unit = _file.IsWide() ? 2 : 1;
    // No character of the text lies before this position. In wide text that starts at byte 2,
    // position 2 is refused and position 4 looks back at bytes 2 and 3.
    if (position < _file.GetTextStart() + unit)
        return false;
    char16_t previous = 0;
    if (!_file.Seek(position - unit) || !_file.ReadChar(&previous))
    {
        _file.Seek(position);
        return false;
    }
    _file.Seek(position);
    return IsLineBreak(previous);
}

bool TagReader::SkipComment()
{
    char16_t c = 0;
    if (!Peek(&c) || c != u'#' || !AtLineStart())
        return false;
    // The rest of the line, then every line break after it.
    while (Get(&c) && !IsLineBreak(c))
    {
    }
    // The loop above took one line break; this takes the LF of a CR LF pair and empty lines. A "#"
    // met next stands behind a line break and starts another comment, so callers test again after
    // a true answer.
    while (Peek(&c) && IsLineBreak(c))
        Get(&c);
    return true;
}

bool TagReader::SkipBlanks()
{
    char16_t c = 0;
    for (;;)
    {
        if (SkipComment())
            continue;
        if (!Peek(&c))
            return false;
        if (!IsBlank(c))
            return true;
        Get(&c);
    }
}

bool TagReader::MatchChar(char16_t c, bool consume)
{
    char16_t next = 0;
    if (!Peek(&next) || next != c)
        return false;
    if (consume)
        Get(&next);
    return true;
}

// ---- buffers ------------------------------------------------------------------------

bool TagReader::Push(DynArray<char16_t>& buffer, char16_t c)
{
    uint32_t i = buffer.count;
    if (!buffer.Grow(1))
        return false;
    ++buffer.count;
    buffer.data[i] = c;
    return true;
}

// Adds the terminating zero without counting it, so that the text can grow on.
bool TagReader::Terminate(DynArray<char16_t>& buffer)
{
    if (!buffer.Grow(1))
        return false;
    buffer.data[buffer.count] = 0;
    return true;
}

// Gives the token storage of its own, because the next ReadToken or ReadQuoted writes over the
// token buffer. The out pointer is set only after the terminator is in place, since growing the
// array may change where its data lies.
bool TagReader::CopyToken(DynArray<char16_t>& target, const char16_t** npOut)
{
    target.count = 0;
    for (uint32_t i = 0; i < _tokenBuffer.count; ++i)
        if (!Push(target, _tokenBuffer.data[i]))
            return false;
    if (!Terminate(target))
        return false;
    *npOut = target.data;
    return true;
}

// ---- tokens -----------------------------------------------------------------------

bool TagReader::ReadQuoted(bool collapse)
{
    SkipBlanks();
    char16_t quote = 0;
    if (!Get(&quote))
        return false;
    if (!IsQuote(quote))
        return false;
    _tokenBuffer.count = 0;
    bool inRun = false;
    char16_t c = 0;
    for (;;)
    {
        // Comments also count inside quotes. The line break before the "#" has already been
        // handled, so with collapse on the comment joins that run: a, line break, "#note", line
        // break, b gives "a b".
        if (SkipComment())
        {
            if (collapse && !inRun)
            {
                if (!Push(_tokenBuffer, u' '))
                    return false;
                inRun = true;
            }
            continue;
        }
        if (!Get(&c) || c == quote)
            break; // the end of the file also ends the string
        if (c == u'\\')
        {
            // The escaped character skips the collapse test and ends the run, so an escaped blank
            // is kept beside a collapsed one.
            if (!Get(&c))
                break;
        }
        else if (collapse && IsBlank(c))
        {
            if (!inRun && !Push(_tokenBuffer, u' '))
                return false;
            inRun = true;
            continue;
        }
        if (!Push(_tokenBuffer, c))
            return false;
        inRun = false;
    }
    if (!Terminate(_tokenBuffer))
        return false;
    _token = _tokenBuffer.data;
    return true;
}

bool TagReader::ReadToken(const char16_t* npDelimiters)
{
    char16_t c = 0;
    if (Peek(&c) && IsQuote(c))
        return ReadQuoted(false);
    _tokenBuffer.count = 0;
    for (;;)
    {
        if (SkipComment())
            continue;
        if (!Peek(&c) || Contains(npDelimiters, c))
            break;
        Get(&c);
        if (c == u'\\')
        {
            if (!Get(&c))
                break;
        }
        else if (IsLineBreak(c))
        {
            continue;
        }
        if (!Push(_tokenBuffer, c))
            return false;
    }
    if (!Terminate(_tokenBuffer))
        return false;
    _token = _tokenBuffer.data;
    return true;
}

// ---- the operations -----------------------------------------------------------------

bool TagReader::NextTag(bool* npEnd)
{
    if (npEnd != nullptr)
        *npEnd = false;
    SkipBlanks();
    const DWORD start = _file.GetPosition();
    char16_t c = 0;
    if (!Get(&c))
    {
        if (npEnd == nullptr)
            return false;
        *npEnd = true;
        return true;
    }
    if (c != u'<')
        return false;
    if (!ReadToken(kTagNameDelimiters) || _tokenBuffer.count == 0)
        return false;
    if (_token[0] == u'/')
    {
        // Going back to the "<" lets ReadClosingTag find the whole closing tag at depth 1 and
        // check its name.
        _file.Seek(start);
        if (npEnd == nullptr)
            return false;
        *npEnd = true;
        return true;
    }
    if (!CopyToken(_nameBuffer, &name))
        return false;
    _insideTag = true;
    return true;
}

bool TagReader::ReadAttribute(bool collapse)
{
    if (!_insideTag)
        return false;
    SkipBlanks();
    // At the ">" the token is empty and the reader stays in front of it with the flag still set,
    // so after the false that ends an attribute loop SkipTagEnd, ReadText or ReadClosingTag can go
    // on from there.
    if (!ReadToken(kAttributeDelimiters) || _tokenBuffer.count == 0)
        return false;
    // This replaces the tag's name, so a caller that needs it must use or copy it before the first
    // attribute.
    if (!CopyToken(_nameBuffer, &name))
        return false;
    SkipBlanks();
    if (!MatchChar(u'=', true))
        return false;
    SkipBlanks();
    if (!ReadQuoted(collapse))
        return false;
    return CopyToken(_valueBuffer, &value);
}

bool TagReader::SkipTagEnd()
{
    if (!_insideTag && !NextTag(nullptr))
        return false;
    char16_t c = 0;
    char16_t quote = 0;
    while (Get(&c))
    {
        if (c == u'\\')
        {
            if (!Get(&c))
                return false;
            continue;
        }
        // Inside a value a ">" is plain: in a="1>2"> only the second one ends the tag. The other
        // kind of quote is plain there too.
        if (quote != 0)
        {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (IsQuote(c))
            quote = c;
        else if (c == u'>')
        {
            _insideTag = false;
            return true;
        }
    }
    return false;
}

bool TagReader::ReadText(bool collapse)
{
    if (_insideTag && !SkipTagEnd())
        return false;
    char16_t c = 0;
    // The quote must follow directly: after a blank it is an ordinary character of the text. What
    // stands between the closing quote and the next "<" stays unread.
    if (Peek(&c) && IsQuote(c))
    {
        if (!ReadQuoted(collapse))
            return false;
        return CopyToken(_valueBuffer, &value);
    }
    _valueBuffer.count = 0;
    bool inRun = false;
    for (;;)
    {
        if (SkipComment())
        {
            if (collapse && !inRun)
            {
                if (!Push(_valueBuffer, u' '))
                    return false;
                inRun = true;
            }
            continue;
        }
        // The "<" is left for NextTag or ReadClosingTag. The end of the file ends the text in the
        // same way, with a true answer.
        if (!Peek(&c) || c == u'<')
            break;
        Get(&c);
        if (c == u'\\')
        {
            if (!Get(&c))
                return false; // a backslash as the file's last character
        }
        else if (collapse && IsBlank(c))
        {
            if (!inRun && !Push(_valueBuffer, u' '))
                return false;
            inRun = true;
            continue;
        }
        if (!Push(_valueBuffer, c))
            return false;
        inRun = false;
    }
    if (!Terminate(_valueBuffer))
        return false;
    value = _valueBuffer.data;
    return true;
}

bool TagReader::ReadClosingTag(const char16_t* npName)
{
    if (_insideTag && !SkipTagEnd())
        return false;
    // Counts the open elements, the current one included. In "x<b>y</b></a>" the "<b" raises it to
    // 2, "</b" lowers it to 1, and "</a" met at 1 ends the search.
    int depth = 1;
    // Whether the next character may open a quoted stretch: right after an
    // "=" or a ">", as at the start of the element's content.
    bool valuePosition = true;
    char16_t quote = 0;
    char16_t c = 0;
    for (;;)
    {
        if (SkipComment())
            continue;
        if (!Get(&c))
            return false;
        if (c == u'\\')
        {
            if (!Get(&c))
                return false;
            valuePosition = false;
            continue;
        }
        if (quote != 0)
        {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (IsBlank(c))
            continue; // blanks and line breaks keep the value position
        // An apostrophe inside a word, as in "don't", follows a letter and so opens nothing;
        // otherwise it would hide the tags up to the next one.
        if (valuePosition && IsQuote(c))
        {
            quote = c;
            valuePosition = false;
            continue;
        }
        valuePosition = c == u'=' || c == u'>';
        if (c != u'<')
            continue;
        char16_t next = 0;
        if (Peek(&next) && next == u'/')
        {
            if (depth == 1)
            {
                Get(&next);
                break;
            }
            --depth;
        }
        else
        {
            ++depth;
        }
    }
    if (!ReadToken(kTagNameDelimiters))
        return false;
    if (npName != nullptr && !NamesEqual(_token, npName))
        return false;
    SkipBlanks();
    if (!MatchChar(u'>', true))
        return false;
    _insideTag = false;
    return true;
}

bool TagReader::SeekTo(DWORD position, bool insideTag)
{
    // The position alone does not tell whether a tag is open, so the caller passes the IsInsideTag
    // answer taken together with it. The name and value are not put back.
    _insideTag = insideTag;
    return _file.Seek(position);
}

// ---- text helpers -------------------------------------------------------------------

char16_t* TagReader::EscapeText(const char16_t* npText, char16_t* npDestination)
{
    if (npText == nullptr || npDestination == nullptr)
        return nullptr;
    char16_t* out = npDestination;
    for (const char16_t* p = npText; *p; ++p)
    {
        const bool afterBreak = p > npText && (p[-1] == u'\r' || p[-1] == u'\n');
        if (*p == u'\\' || *p == u'<' || *p == u'"' || (p == npText && *p == u'\'') || (*p == u'#' && afterBreak))
            *out++ = u'\\';
        *out++ = *p;
    }
    *out = 0;
    return npDestination;
}

bool TagReader::ScanInt(const char16_t* npText, int* npPosition, int* npValue)
{
    if (npText == nullptr || npPosition == nullptr || npValue == nullptr || *npPosition < 0)
        return false;
    const char16_t* p = npText + *npPosition;
    while (IsSpaceForScan(*p))
        ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-')
        negative = *p++ == u'-';
    if (*p < u'0' || *p > u'9')
        return false;
    int64_t v = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p)
    {
        v = v * 10 + (*p - u'0');
        // One more than INT_MAX is let through so that -2147483648 can be read; without the minus
        // the range test below refuses it. Stopping here also keeps the 64-bit sum from
        // overflowing on long numbers.
        if (v > int64_t(INT_MAX) + 1)
            return false;
    }
    if (negative)
        v = -v;
    if (v > INT_MAX || v < INT_MIN)
        return false;
    // Moving past the blanks lets the next call start on the next number: "12 34" read from 0
    // gives 12 and position 3.
    while (IsBlank(*p))
        ++p;
    *npValue = static_cast<int>(v);
    *npPosition = static_cast<int>(p - npText);
    return true;
}

bool TagReader::ScanTwoInts(const char16_t* npText, int* npFirst, int* npSecond)
{
    if (npText == nullptr || npFirst == nullptr || npSecond == nullptr)
        return false;
    int position = 0;
    int first = 0;
    if (!ScanInt(npText, &position, &first))
        return false;
    *npFirst = first;
    // "%d.%d": the dot must follow the first number directly.
    int end = 0;
    // ScanInt has also passed the blanks behind the number, so its position cannot show where the
    // digits ended. Walking again finds that place: in "3 .5" it is the blank at 1, and the text
    // is refused, although the first value has been stored.
    const char16_t* p = npText;
    while (IsSpaceForScan(*p))
        ++p;
    if (*p == u'+' || *p == u'-')
        ++p;
    while (*p >= u'0' && *p <= u'9')
        ++p;
    end = static_cast<int>(p - npText);
    if (npText[end] != u'.')
        return false;
    ++end;
    // The part after the dot is an integer of its own, not a fraction: "1.05" gives 1 and 5.
    return ScanInt(npText, &end, npSecond);
}

bool TagReader::NamesEqual(const char16_t* a, const char16_t* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    for (;; ++a, ++b)
    {
        // A shorter name differs here at its terminator, so neither string is read past its end.
        if (FoldCase(*a) != FoldCase(*b))
            return false;
        if (*a == 0)
            return true;
    }
}
