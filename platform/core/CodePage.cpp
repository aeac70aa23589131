/*
 * Converts text between the 8-bit code page, UTF-16 and UTF-8, with one small table searched in
 * both directions. UTF-8 passes through code points, decoded by NextUtf8 and encoded by
 * AppendUtf8. The way back to bytes differs by source: from UTF-16 a unit outside the table keeps
 * its low byte, while from UTF-8 ExactByte refuses it and '?' is written.
 */
#include "platform/core/CodePage.h"

#include <cstdint>

namespace {

struct CodePair {
    unsigned char byte;
    char16_t unit;
};

// The letters whose byte and code point differ; every other byte b is U+00b.
constexpr CodePair kTable[16] = {
    {0xC8, 0x010C}, {0xE8, 0x010D}, {0xCF, 0x010E}, {0xEF, 0x010F}, {0xCC, 0x011A}, {0xEC, 0x011B},
    {0xD8, 0x0158}, {0xF8, 0x0159}, {0x8A, 0x0160}, {0x9A, 0x0161}, {0x8D, 0x0164}, {0x9D, 0x0165},
    {0xD9, 0x016E}, {0xF9, 0x016F}, {0x8E, 0x017D}, {0x9E, 0x017E},
};

// Code point to code page byte, or -1 when the code page has no such letter
// (used where an unknown character must become '?' rather than lose bits).
int ExactByte(uint32_t codePoint)
{
    // The table goes first: U+010C returns 0xC8 here, whereas U+00C8 is refused below because byte
    // 0xC8 already means U+010C. U+00E9 is in neither column and returns 0xE9.
    for (const CodePair& pair : kTable)
        if (pair.unit == codePoint)
            return pair.byte;
    if (codePoint > 0xFF)
        return -1;
    // A byte that the table maps elsewhere has no code point of its own value.
    for (const CodePair& pair : kTable)
        if (pair.byte == codePoint)
            return -1;
    return static_cast<int>(codePoint);
}

// Does not check cp, so callers must pass no surrogate and nothing past U+10FFFF. U+010C takes the
// two-byte branch: 0xC0 | 4 and 0x80 | 0x0C give C4 8C.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Lies above U+10FFFF, so it cannot be mistaken for a decoded character.
constexpr uint32_t kBad = 0xFFFFFFFFu;

// Decodes one UTF-8 sequence at text[i], advancing i; kBad for a malformed one
// (overlong forms, surrogates and values past U+10FFFF included).
uint32_t NextUtf8(std::string_view text, size_t& i)
{
    // Needs i < text.size(). The lead byte is consumed even when it proves bad, so the callers'
    // loops always advance.
    auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80)
        return lead;
    int extra;
    uint32_t cp;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        return kBad;
    }
    // The byte that breaks a sequence is not consumed and decoding resumes there: C4 41 yields
    // kBad, then 'A'.
    for (int k = 0; k < extra; ++k) {
        if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return kBad;
        cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    }
    // Indexed by extra: the smallest code point that needs that many continuation bytes. C0 80
    // decodes to 0, below 0x80, and is rejected as overlong.
    static constexpr uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return kBad;
    return cp;
}

} // namespace

char16_t CodePageToWideChar(unsigned char byte)
{
    for (const CodePair& pair : kTable)
        if (pair.byte == byte)
            return pair.unit;
    return byte;
}

// Several units can share a byte: U+010C by the table and U+00C8 by its low byte both give 0xC8.
unsigned char WideCharToCodePage(char16_t unit)
{
    for (const CodePair& pair : kTable)
        if (pair.unit == unit)
            return pair.byte;
    return static_cast<unsigned char>(unit & 0xFF);
}

size_t CodePageToWide(char16_t* destination, const char* text, size_t size)
{
    if (size == 0 || !destination)
        return 0;
    size_t n = 0;
    // A null text counts as empty. The n + 1 bound keeps a slot for the terminator: with size 4,
    // "abcd" is cut to "abc" and 3 is returned.
    if (text)
        for (; n + 1 < size && text[n] != '\0'; ++n)
            destination[n] = CodePageToWideChar(static_cast<unsigned char>(text[n]));
    destination[n] = u'\0';
    return n;
}

size_t WideToCodePage(char* destination, const char16_t* text, size_t size)
{
    if (size == 0 || !destination)
        return 0;
    size_t n = 0;
    if (text)
        for (; n + 1 < size && text[n] != u'\0'; ++n)
            destination[n] = static_cast<char>(WideCharToCodePage(text[n]));
    destination[n] = '\0';
    return n;
}

std::u16string CodePageToWide(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (char c : text)
        out += CodePageToWideChar(static_cast<unsigned char>(c));
    return out;
}

std::string WideToCodePage(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char16_t u : text)
        out += static_cast<char>(WideCharToCodePage(u));
    return out;
}

std::string CodePageToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        AppendUtf8(out, CodePageToWideChar(static_cast<unsigned char>(c)));
    return out;
}

std::string Utf8ToCodePage(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        uint32_t cp = NextUtf8(text, i);
        // One malformed sequence gives one '?', however many bytes it consumed.
        int byte = cp == kBad ? -1 : ExactByte(cp);
        out += byte < 0 ? '?' : static_cast<char>(byte);
    }
    return out;
}

std::string WideToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // Encoding the surrogate itself would produce malformed UTF-8.
            cp = 0xFFFD; // a lone surrogate
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::u16string Utf8ToWide(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        uint32_t cp = NextUtf8(text, i);
        if (cp == kBad) {
            out += u'?';
        } else if (cp >= 0x10000) {
            // The reverse split: U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and lower
            // bits 0x200 give DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}
