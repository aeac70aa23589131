/*
 * Checks a printf-like formatter that tests each conversion against the type of its argument
 * before using it. Formats that fit must give the expected text; the others must return false,
 * hand back the format unchanged and name a reason. The last test runs the logging variant, which
 * writes the text's name and the reason to the error log.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "foundation/Report.h"
#include "foundation/Str/CheckedFormat.h"
#include "tests/common/TempFolder.h"

namespace {

// For messages and for comparing ASCII results; anything above 0x7F becomes '?', so two different
// texts can look alike here.
std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

} // namespace

TEST(CheckedFormat, ConversionsThatFit)
{
    // The argument lists only point at their arrays. Those live as long as this brace-initialised
    // table, so the loops take each case by reference. Among the results, %hd keeps the low 16
    // bits (70000 - 65536 = 4464), spare arguments are ignored and a null string prints as
    // nothing.
    const struct {
        const char16_t* format;
        std::initializer_list<FormatArg> args;
        const char* result;
    } cases[] = {
        {u"plain text", {}, "plain text"},
        {u"%d%%", {FormatArg(50)}, "50%"},
        {u"%+d / %+d", {FormatArg(3), FormatArg(-3)}, "+3 / -3"},
        {u"[%5d|%-5d|%05d|% d]", {FormatArg(42), FormatArg(42), FormatArg(-42), FormatArg(7)},
         "[   42|42   |-0042| 7]"},
        {u"%.3d %i %ld", {FormatArg(7), FormatArg(8), FormatArg(9)}, "007 8 9"},
        {u"%hd %u %x %#X %o", {FormatArg(70000), FormatArg(-1), FormatArg(255), FormatArg(255), FormatArg(8)},
         "4464 4294967295 ff 0XFF 10"},
        {u"%s: %s!", {FormatArg(u"Fire"), FormatArg(u"hot")}, "Fire: hot!"},
        {u"[%6s|%-6s|%.2s|%ls|%ws]",
         {FormatArg(u"abc"), FormatArg(u"abc"), FormatArg(u"abc"), FormatArg(u"l"), FormatArg(u"w")},
         "[   abc|abc   |ab|l|w]"},
        {u"%c%c", {FormatArg(u'o'), FormatArg(u'k')}, "ok"},
        {u"only %d", {FormatArg(1), FormatArg(u"unused")}, "only 1"},
        {u"%s", {FormatArg(static_cast<const char16_t*>(nullptr))}, ""},
    };
    for (const auto& c : cases) {
        std::u16string out;
        std::string reason;
        EXPECT_TRUE(CheckedFormat(out, c.format, c.args, &reason)) << Narrow(c.format) << ": " << reason;
        EXPECT_EQ(Narrow(out), c.result) << Narrow(c.format);
    }
}

TEST(CheckedFormat, MismatchesGiveTheRawText)
{
    // Besides wrong types and missing arguments, this covers conversions that are refused whatever
    // the argument, widths or precisions taken from arguments, flags that do not suit the
    // conversion, oversized widths and precisions, and a lone % at the end.
    const struct {
        const char16_t* format;
        std::initializer_list<FormatArg> args;
    } cases[] = {
        {u"%s", {FormatArg(5)}},
        {u"%d", {FormatArg(u"text")}},
        {u"%d %d", {FormatArg(1)}},
        {u"%n", {FormatArg(1)}},
        {u"%f", {FormatArg(1)}},
        {u"%p", {FormatArg(1)}},
        {u"%*d", {FormatArg(3), FormatArg(1)}},
        {u"%.*s", {FormatArg(3), FormatArg(u"x")}},
        {u"%lld", {FormatArg(1)}},
        {u"%hs", {FormatArg(u"x")}},
        {u"%S", {FormatArg(u"x")}},
        {u"%#d", {FormatArg(1)}},
        {u"%05s", {FormatArg(u"x")}},
        {u"%+c", {FormatArg(65)}},
        {u"%99999d", {FormatArg(1)}},
        {u"%.2000d", {FormatArg(1)}},
        {u"100%", {}},
        {u"%\u00e9", {FormatArg(1)}},
    };
    for (const auto& c : cases) {
        // Old content shows that a failure replaces the output instead of leaving or extending it.
        std::u16string out = u"old";
        std::string reason;
        EXPECT_FALSE(CheckedFormat(out, c.format, c.args, &reason)) << Narrow(c.format);
        EXPECT_EQ(out, c.format);
        EXPECT_FALSE(reason.empty()) << Narrow(c.format);
    }
    std::u16string out = u"old";
    // The reason is optional, and a null format leaves an empty text.
    EXPECT_FALSE(CheckedFormat(out, nullptr, {}));
    EXPECT_EQ(out, u"");
}

TEST(CheckedFormat, MismatchIsLoggedWithTheTextName)
{
    testkit::TempFolder folder("tm_format_");
    const std::string log = folder / "log.txt";
    ErrorLog::SetLogFile(log.c_str());
    ErrorLog::SetFlags(ErrorLog::kWriteFile);
    std::u16string out;
    EXPECT_TRUE(CheckedFormatLogged(out, "Fine_Id", u"%d", {FormatArg(2)}));
    // The first argument already fails, a number for %s, and that is the reason looked for below;
    // the 3 would have fitted %d.
    EXPECT_FALSE(CheckedFormatLogged(out, "Broken_Id", u"%s of %d", {FormatArg(2), FormatArg(3)}));
    // The flags outlive this test, so file logging is switched off again before the log is read.
    ErrorLog::SetFlags(0);
    EXPECT_EQ(out, u"%s of %d");
    std::ifstream in(log, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"Broken_Id\""), std::string::npos) << text;
    EXPECT_NE(text.find("%s given a number"), std::string::npos) << text;
    // A format that fits leaves no trace in the log.
    EXPECT_EQ(text.find("Fine_Id"), std::string::npos);
}
