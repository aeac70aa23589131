/*
 * Formats UTF-16 text from a format and a list of typed arguments without passing the format
 * itself to printf. The main loop copies plain characters, and for each conversion Parse splits it
 * into its fields, Fits compares them with the next argument's kind, and FormatText or
 * FormatNumber appends the result. The first mismatch ends the loop, and the text gathered so far
 * is dropped in favour of the format text. The logged variants run the same check and report the
 * reason.
 */
#include "foundation/Str/CheckedFormat.h"

#include <cstdio>

#include "foundation/Report.h"

namespace
{

constexpr int kMaxWidth = 1024;

// Width and precision are -1 when absent, because 0 has a meaning of its own: "%.0s" prints no
// text, while "%s" prints all of it.
struct Conversion
{
    std::string flags;
    int width = -1;
    int precision = -1;
    char size = 0; // 0, 'h', 'l' or 'w'
    char type = 0;
};

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// A run of digits of at most kMaxWidth; false when it is larger.
bool ReadNumber(const char16_t*& p, int* value)
{
    // The limit is tested after each digit, so n never passes 10249 and cannot overflow. With no
    // digits at all the value is 0, which makes "%.d" a precision of 0.
    int n = 0;
    for (; IsDigit(*p); ++p)
    {
        n = n * 10 + (*p - u'0');
        if (n > kMaxWidth)
            return false;
    }
    *value = n;
    return true;
}

// Parses the conversion after a "%"; p ends after its type character.
bool Parse(const char16_t*& p, Conversion& c, std::string& reason)
{
    // Leading zeros are taken here as flags, so "%08d" gives the flag 0 and the width 8.
    for (; *p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0'; ++p)
        c.flags += static_cast<char>(*p);
    if (*p == u'*')
    {
        reason = "a width taken from the arguments";
        return false;
    }
    if (IsDigit(*p) && !ReadNumber(p, &c.width))
    {
        reason = "a width above 1024";
        return false;
    }
    if (*p == u'.')
    {
        ++p;
        if (*p == u'*')
        {
            reason = "a precision taken from the arguments";
            return false;
        }
        if (!ReadNumber(p, &c.precision))
        {
            reason = "a precision above 1024";
            return false;
        }
    }
    if (*p == u'h' || *p == u'l' || *p == u'w')
    {
        c.size = static_cast<char>(*p++);
        // A second size letter, as in "%lld", is refused, since a number argument is always a
        // plain int.
        if (*p == u'h' || *p == u'l' || *p == u'w')
        {
            reason = "an unsupported size";
            return false;
        }
    }
    // Tested before p moves on; stepping over the terminator would let the caller read past the
    // format.
    if (*p == 0)
    {
        reason = "a conversion cut off at the end";
        return false;
    }
    // The cast to char below would drop the high byte, and U+0164 would then pass for 'd' (0x64).
    if (*p >= 0x80)
    {
        reason = "an unknown conversion";
        return false;
    }
    c.type = static_cast<char>(*p++);
    return true;
}

bool HasFlag(const Conversion& c, char flag) { return c.flags.find(flag) != std::string::npos; }

void Append(std::u16string& out, const char* ascii)
{
    for (; *ascii; ++ascii)
        out += static_cast<char16_t>(static_cast<unsigned char>(*ascii));
}

// Rebuilds a narrow printf format from the checked fields. The size letter is left out because the
// value is passed as int or unsigned: "%08lX" with 255 becomes "%08X" and gives 000000FF.
void FormatNumber(std::u16string& out, const Conversion& c, int value)
{
    std::string spec = "%" + c.flags;
    if (c.width >= 0)
        spec += std::to_string(c.width);
    if (c.precision >= 0) {
        spec += '.';
        spec += std::to_string(c.precision);
    }
    // Width and precision do not add up, the larger one decides, so 1024 plus a sign or prefix
    // fits well within these 2112 bytes.
    char buffer[2 * kMaxWidth + 64];
    if (c.type == 'c')
    {
        // One UTF-16 unit, padded like a text.
        const std::u16string unit(1, static_cast<char16_t>(c.size == 'h' ? (value & 0xFF) : (value & 0xFFFF)));
        // The unit itself takes one place: width 5 gives 4 spaces, and an absent width (-1) gives
        // none.
        const int pad = c.width > 1 ? c.width - 1 : 0;
        if (!HasFlag(c, '-'))
            out.append(static_cast<size_t>(pad), u' ');
        out += unit;
        if (HasFlag(c, '-'))
            out.append(static_cast<size_t>(pad), u' ');
        return;
    }
    const bool isSigned = c.type == 'd' || c.type == 'i';
    if (isSigned)
    {
        spec += 'd';
        // The h size keeps the low 16 bits: 70000 prints as 4464 here, and -1 prints as 65535 in
        // the unsigned branch.
        const int v = c.size == 'h' ? static_cast<short>(value) : value;
        std::snprintf(buffer, sizeof(buffer), spec.c_str(), v);
    }
    else
    {
        spec += c.type;
        const unsigned v = c.size == 'h' ? static_cast<unsigned short>(value) : static_cast<unsigned>(value);
        std::snprintf(buffer, sizeof(buffer), spec.c_str(), v);
    }
    Append(out, buffer);
}

// Precision cuts the text first, then width pads what is left, both counted in UTF-16 units:
// "%6.3s" with "hello" gives three spaces and "hel".
void FormatText(std::u16string& out, const Conversion& c, const char16_t* text)
{
    std::u16string part(text);
    if (c.precision >= 0 && part.size() > static_cast<size_t>(c.precision))
        part.resize(static_cast<size_t>(c.precision));
    // The size is compared before subtracting, as the unsigned difference would wrap for a text
    // longer than the width.
    const size_t pad = c.width > 0 && part.size() < static_cast<size_t>(c.width) ? c.width - part.size() : 0;
    if (!HasFlag(c, '-'))
        out.append(pad, u' ');
    out += part;
    if (HasFlag(c, '-'))
        out.append(pad, u' ');
}

// Whether the conversion may take an argument of the kind; the reason when not.
bool Fits(const Conversion& c, FormatArg::Kind kind, std::string& reason)
{
    const std::string name = std::string("%") + c.type;
    switch (c.type)
    {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
    case 'c':
        if (kind != FormatArg::Kind::Number)
        {
            reason = name + " given a text";
            return false;
        }
        if (c.size == 'w')
        {
            reason = "an unsupported size of " + name;
            return false;
        }
        if (HasFlag(c, '#') && c.type != 'x' && c.type != 'X' && c.type != 'o')
        {
            reason = "the flag # with " + name;
            return false;
        }
        // FormatNumber pads %c by hand and looks only at the width and the - flag.
        if (c.type == 'c' && (c.flags.find_first_not_of('-') != std::string::npos || c.precision >= 0))
        {
            reason = "flags or a precision with %c";
            return false;
        }
        return true;
    case 's':
        if (kind != FormatArg::Kind::Text)
        {
            reason = "%s given a number";
            return false;
        }
        if (c.size == 'h')
        {
            reason = "an 8-bit text conversion";
            return false;
        }
        if (c.flags.find_first_not_of('-') != std::string::npos)
        {
            reason = "flags other than - with %s";
            return false;
        }
        return true;
    // Also catches %n, %f, %p and a percent sign after flags or a width, so none of them reaches
    // snprintf.
    default: reason = "the unknown conversion " + name; return false;
    }
}

} // namespace

bool CheckedFormat(std::u16string& out, const char16_t* npFormat, const FormatArg* npArgs, size_t count,
                   std::string* npReason)
{
    std::string reason;
    std::u16string result;
    bool ok = npFormat != nullptr;
    if (!ok)
        reason = "no format text";
    size_t next = 0;
    // For a null format ok is already false, which ends the loop before p is read.
    for (const char16_t* p = npFormat; ok && *p != 0;)
    {
        if (*p != u'%')
        {
            result += *p++;
            continue;
        }
        ++p;
        if (*p == u'%')
        {
            result += u'%';
            ++p;
            continue;
        }
        Conversion c;
        if (!Parse(p, c, reason))
        {
            ok = false;
            break;
        }
        // Tested before the argument is read, so with a count of 0 npArgs is never touched.
        if (next >= count)
        {
            reason = "more conversions than the " + std::to_string(count) + " arguments";
            ok = false;
            break;
        }
        const FormatArg& arg = npArgs[next++];
        if (!Fits(c, arg.GetKind(), reason))
        {
            ok = false;
            break;
        }
        // Fits has matched the type with the kind, so the getter used here belongs to the value
        // the argument holds.
        if (c.type == 's')
            FormatText(result, c, arg.GetText());
        else
            FormatNumber(result, c, arg.GetNumber());
    }
    if (!ok)
    {
        out = npFormat != nullptr ? npFormat : u"";
        if (npReason != nullptr)
            *npReason = reason;
        return false;
    }
    // Until here out is unchanged, so the format and the text arguments may point into it.
    out = std::move(result);
    return true;
}

bool CheckedFormat(std::u16string& out, const char16_t* npFormat, std::initializer_list<FormatArg> args,
                   std::string* npReason)
{
    return CheckedFormat(out, npFormat, args.begin(), args.size(), npReason);
}

bool CheckedFormatLogged(std::u16string& out, const char* npTextName, const char16_t* npFormat,
                         const FormatArg* npArgs, size_t count)
{
    std::string reason;
    if (CheckedFormat(out, npFormat, npArgs, count, &reason))
        return true;
    // Here out already holds the format text, and the caller can show it despite the false result.
    std::string line = "ERROR: The format of the text \"";
    line += npTextName != nullptr ? npTextName : "";
    line += "\" does not fit its arguments (" + reason + "); it is shown unformatted.";
    ErrorLog::WriteLine(line.c_str());
    return false;
}

bool CheckedFormatLogged(std::u16string& out, const char* npTextName, const char16_t* npFormat,
                         std::initializer_list<FormatArg> args)
{
    return CheckedFormatLogged(out, npTextName, npFormat, args.begin(), args.size());
}
