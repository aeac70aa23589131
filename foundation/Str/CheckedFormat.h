// printf-style formatting of texts that come from data files (the localized
// texts), checked against the arguments the code passes.
//
// A format text from a file may hold any conversion; handing it to printf
// with arguments of other types reads the wrong memory. Here every
// conversion is parsed with its flags, width, precision and size and must
// fit the kind of the argument it takes:
//   - %d %i %u %x %X %o %c take a whole number ("h" and "l" sizes allowed;
//     "#" only with x, X and o);
//   - %s (also %ls, %ws) takes a UTF-16 text (only the "-" flag);
//   - %% is a percent sign; a width or precision of "*", any other size or
//     conversion, a width or precision above 1024, and more conversions than
//     arguments do not fit. Arguments left over are ignored, as printf does.
// When something does not fit, the result is the format text unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

class FormatArg
{
public:
    enum class Kind : uint8_t
    {
        Number,
        Text,
    };

    FormatArg(int value) : _kind(Kind::Number), _number(value), _text(nullptr) {}
    // A null text prints as an empty one.
    FormatArg(const char16_t* text) : _kind(Kind::Text), _number(0), _text(text) {}

    Kind GetKind() const { return _kind; }
    int GetNumber() const { return _number; }
    const char16_t* GetText() const { return _text != nullptr ? _text : u""; }

private:
    Kind _kind;
    int _number;
    const char16_t* _text;
};

// Formats into `out`. False, with `out` holding the format text unchanged
// and, in *npReason when given, what did not fit, on a mismatch or a null format.
bool CheckedFormat(std::u16string& out, const char16_t* npFormat, const FormatArg* npArgs, size_t count,
                   std::string* npReason = nullptr);
bool CheckedFormat(std::u16string& out, const char16_t* npFormat, std::initializer_list<FormatArg> args,
                   std::string* npReason = nullptr);

// CheckedFormat that also writes a mismatch to the log, naming the text
// (for example its text id) with the reason.
bool CheckedFormatLogged(std::u16string& out, const char* npTextName, const char16_t* npFormat,
                         const FormatArg* npArgs, size_t count);
bool CheckedFormatLogged(std::u16string& out, const char* npTextName, const char16_t* npFormat,
                         std::initializer_list<FormatArg> args);
