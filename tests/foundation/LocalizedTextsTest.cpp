/*
 * Writes small text tables with LocalizedTextsWriter, loads them with LocalizedTexts and checks
 * lookups, character mapping and rejected files. The fixture owns a temporary folder that holds
 * both the table and the error log, and the log is read back to count the messages that failed
 * lookups leave. Save reuses one file name, so a test loads a table before it saves the next.
 */
#include <gtest/gtest.h>

#include "foundation/LocalizedTexts.h"
#include "foundation/Report.h"
#include "tools/kit/foundation/TagTableWriter.h"
#include "tests/common/TempFolder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace
{

// Turns a null result into visible text, so a failed lookup shows up as a mismatch instead of
// building a string from a null pointer.
std::u16string U(const char16_t* s) { return s != nullptr ? std::u16string(s) : std::u16string(u"<null>"); }

class LocalizedTextsFile : public testing::Test
{
protected:
    void SetUp() override
    {
        log_ = dir_.path + "/log.txt";
        // The name has to come before the flags: without a log file name SetFlags drops the
        // file-writing bit.
        ErrorLog::SetLogFile(log_.c_str());
        ErrorLog::SetFlags(ErrorLog::kWriteFile);
    }
    void TearDown() override
    {
        ErrorLog::SetFlags(0);
    }

    std::string Save(const LocalizedTextsWriter& w)
    {
        std::string path = dir_ / "texts.txt";
        EXPECT_TRUE(w.Save(path));
        return path;
    }
    std::string Log() const
    {
        std::ifstream in(log_, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        // Steps on by one character, so overlapping matches count too: "aa" is found twice in
        // "aaa".
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    testkit::TempFolder dir_{"tm_texts_", true};
    std::string log_;
};

} // namespace

TEST_F(LocalizedTextsFile, IdsIgnoreCaseAndLineBreaksComeBack)
{
    LocalizedTextsWriter w;
    w.Add(u"Menu_Start", u"Start   the game");
    w.Add(u"Two_Lines", u"first\nsecond");
    w.Table().Element(u"comment", {{u"id", u"Hidden"}}, u"<not> an entry"); // skipped whole
    w.Table().Open(u"other").Element(u"string", {{u"id", u"Nested"}}, u"inside").Close();
    w.Add(u"Percent", u"%s%n%d stays text");
    w.Add(u"a_b", u"underscore");
    w.Add(u"aa", u"letters");
    LocalizedTexts texts;
    ASSERT_TRUE(texts.Load(Save(w).c_str()));
    // Menu_Start, Two_Lines, Percent, a_b and aa. The comment element and the string nested in
    // "other" add nothing.
    EXPECT_EQ(texts.GetCount(), 5u);

    // The run of three spaces in the source comes back as one, while the line break in Two_Lines
    // survives.
    EXPECT_EQ(U(texts.Get("menu_start")), u"Start the game");
    EXPECT_EQ(U(texts.Get("MENU_START")), u"Start the game");
    EXPECT_EQ(U(texts.Get("two_lines")), u"first\nsecond");
    EXPECT_EQ(U(texts.Get("Percent")), u"%s%n%d stays text");
    EXPECT_EQ(texts.Get("Hidden", false), nullptr);
    EXPECT_EQ(texts.Get("Nested", false), nullptr);
    // "_" sorts before the letters.
    EXPECT_STREQ(texts.GetEntry(0).id, "a_b");
    EXPECT_STREQ(texts.GetEntry(1).id, "aa");
    EXPECT_EQ(U(texts.Get("A_B")), u"underscore");
}

TEST_F(LocalizedTextsFile, WrappedTableAndTableEnd)
{
    LocalizedTextsWriter wrapped;
    wrapped.Table().Open(u"texts");
    wrapped.Add(u"inside", u"x");
    wrapped.Table().Close();
    LocalizedTexts a;
    ASSERT_TRUE(a.Load(Save(wrapped).c_str()));
    // The entry sits one level too deep, inside "texts", so it is skipped like any nested element,
    // yet the load itself succeeds.
    EXPECT_EQ(a.GetCount(), 0u);
    EXPECT_EQ(a.Get("inside"), nullptr); // an empty table reports nothing

    // The first closing tag at the top level ends the table.
    LocalizedTextsWriter ended;
    ended.Add(u"one", u"1");
    ended.Table().Raw(u"</end>");
    ended.Add(u"two", u"2");
    LocalizedTexts b;
    ASSERT_TRUE(b.Load(Save(ended).c_str()));
    EXPECT_EQ(b.GetCount(), 1u);
    EXPECT_EQ(U(b.Get("one")), u"1");
}

TEST_F(LocalizedTextsFile, MissingIdsAreLoggedOncePerId)
{
    LocalizedTextsWriter w;
    w.Add(u"present", u"here");
    LocalizedTexts texts;
    ASSERT_TRUE(texts.Load(Save(w).c_str()));
    EXPECT_EQ(texts.Get("absent", true), nullptr);
    EXPECT_EQ(texts.Get("absent", true), nullptr);
    EXPECT_EQ(texts.Get("quiet", false), nullptr);
    // The id must reach the log literally; used as a format string, it would read arguments that
    // do not exist.
    EXPECT_EQ(texts.Get("%s%s%n", true), nullptr);
    std::string log = Log();
    EXPECT_EQ(Count(log, "ERROR: Can't find localized string id = \"absent\""), 1u);
    EXPECT_EQ(Count(log, "quiet"), 0u);
    EXPECT_EQ(Count(log, "ERROR: Can't find localized string id = \"%s%s%n\""), 1u);

    // Without "CharConvert" the character comes back unchanged, with one log line.
    EXPECT_EQ(texts.MapChar(u'a'), u'a');
    EXPECT_EQ(Count(Log(), "id = \"CharConvert\""), 1u);
}

TEST_F(LocalizedTextsFile, CharConvertPairs)
{
    LocalizedTextsWriter w;
    // Read two characters at a time, from and to: a becomes A, and U+010D becomes U+010C.
    // UnmapChar goes from the second to the first.
    w.Add(u"CharConvert", u"aA\u010D\u010C");
    LocalizedTexts texts;
    ASSERT_TRUE(texts.Load(Save(w).c_str()));
    EXPECT_EQ(texts.MapChar(u'a'), u'A');
    EXPECT_EQ(texts.MapChar(u'\u010D'), u'\u010C');
    EXPECT_EQ(texts.MapChar(u'z'), u'z');
    EXPECT_EQ(texts.UnmapChar(u'\u010C'), u'\u010D');
    char16_t name[] = u"A\u010Cx";
    // Works in place and returns the length, not the number of changes: two characters are
    // replaced, x has no pair and stays, and the result is 3.
    EXPECT_EQ(texts.UnmapString(name), 3);
    EXPECT_EQ(std::u16string(name), u"a\u010Dx");
}

TEST_F(LocalizedTextsFile, LongIdsAndBadFiles)
{
    const std::u16string longId(60, u'k');
    LocalizedTextsWriter w;
    w.Add(longId, u"long");
    LocalizedTexts texts;
    ASSERT_TRUE(texts.Load(Save(w).c_str()));
    // Ids are cut to 48 characters. The lookup below passes exactly 48, in the other case, and
    // still matches.
    EXPECT_EQ(std::string(texts.GetEntry(0).id).size(), 48u);
    EXPECT_EQ(U(texts.Get(std::string(48, 'K').c_str())), u"long");

    LocalizedTexts bad;
    EXPECT_FALSE(bad.Load((dir_ / "absent.txt").c_str()));
    LocalizedTextsWriter truncated;
    truncated.Add(u"fine", u"ok");
    truncated.Table().Raw(u"<string id=\"cut\">never ends");
    // One unclosed element fails the whole load, even though a well-formed entry precedes it.
    EXPECT_FALSE(bad.Load(Save(truncated).c_str()));
    LocalizedTextsWriter stray;
    stray.Table().Raw(u"text outside any element");
    EXPECT_FALSE(bad.Load(Save(stray).c_str()));
}
