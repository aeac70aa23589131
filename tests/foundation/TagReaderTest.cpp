/*
 * Feeds small tables through TagReader and checks the names, texts and refusals that come back.
 * The fixture writes a table to a file in its own temporary folder and opens it, so a test starts
 * at the first character and then walks forward: NextTag, ReadAttribute while it answers true,
 * ReadText, ReadClosingTag. Results arrive in the reader's shared name and value fields, which a
 * later call overwrites, so they are compared right after the call that set them. The number, pair
 * and name helpers are static and are tested without a file.
 */
#include <gtest/gtest.h>

#include "foundation/TagReader.h"
#include "tools/kit/foundation/TagTableWriter.h"
#include "tests/common/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

using Bytes = std::vector<uint8_t>;

// Building a string from a null pointer is undefined, so a null result becomes a visible "<null>"
// that fails the comparison instead of crashing the test.
std::u16string U(const char16_t* s) { return s != nullptr ? std::u16string(s) : std::u16string(u"<null>"); }

class TagReaderFile : public testing::Test
{
protected:
    void SetUp() override
    {
    }
    void TearDown() override
    {
        // Releases the file before the fixture's members, the folder among them, are destroyed.
        reader_.Close();
    }
    std::string Path() const { return dir_ / "table.txt"; }

    // Opens the text as a UTF-16 file with a byte-order mark.
    void OpenText(std::u16string_view text) { OpenBytes(TagTableWriter().Raw(text).Bytes(true)); }
    // Tests call this several times and Path() stays the same, so the previous file is closed
    // before it is overwritten. The function returns void because the ASSERT macros need that.
    void OpenBytes(const Bytes& bytes)
    {
        reader_.Close();
        ASSERT_TRUE(TagTableWriter::WriteBytes(Path(), bytes));
        ASSERT_TRUE(reader_.Open(Path().c_str(), nullptr, true));
    }

    testkit::TempFolder dir_{"tm_tagreader_"};
    TagReader reader_;
};

} // namespace

TEST_F(TagReaderFile, TagAttributesInBothQuotesAndText)
{
    for (bool collapse : {false, true})
    {
        SCOPED_TRACE(collapse);
        OpenText(u"<item type=\"sword\" weight='3'>Long  sword</item>");
        // Starts as true so that the check below proves NextTag itself writes false when it finds
        // a tag.
        bool end = true;
        ASSERT_TRUE(reader_.NextTag(&end));
        EXPECT_FALSE(end);
        EXPECT_EQ(U(reader_.name), u"item");
        ASSERT_TRUE(reader_.ReadAttribute(false));
        EXPECT_EQ(U(reader_.name), u"type");
        EXPECT_EQ(U(reader_.value), u"sword");
        ASSERT_TRUE(reader_.ReadAttribute(false));
        EXPECT_EQ(U(reader_.name), u"weight");
        EXPECT_EQ(U(reader_.value), u"3");
        EXPECT_FALSE(reader_.ReadAttribute(false)); // at the ">"
        ASSERT_TRUE(reader_.ReadText(collapse));
        EXPECT_EQ(U(reader_.value), collapse ? u"Long sword" : u"Long  sword");
        // The tag was written "item": closing names match without regard to case.
        EXPECT_TRUE(reader_.ReadClosingTag(u"ITEM"));
        // Running out of input between elements is a success: NextTag answers true and reports the
        // end through the flag.
        ASSERT_TRUE(reader_.NextTag(&end));
        EXPECT_TRUE(end);
    }
}

TEST_F(TagReaderFile, AttributeForms)
{
    OpenText(u"<a x=5>t</a>");
    ASSERT_TRUE(reader_.NextTag());
    EXPECT_FALSE(reader_.ReadAttribute(false)); // unquoted value

    // Blanks, line breaks and a comment around "="; escapes in a value;
    // collapse applies to values too.
    OpenText(u"<a\r\n  key \r\n# note\r\n = \"x\\\"y\\\\ z  w\">t</a>");
    ASSERT_TRUE(reader_.NextTag());
    ASSERT_TRUE(reader_.ReadAttribute(true));
    EXPECT_EQ(U(reader_.name), u"key");
    EXPECT_EQ(U(reader_.value), u"x\"y\\ z w");
    EXPECT_FALSE(reader_.ReadAttribute(false));
    ASSERT_TRUE(reader_.ReadText(false));
    EXPECT_EQ(U(reader_.value), u"t");

    // A ">" inside a quoted value does not end the tag.
    OpenText(u"<a v=\"1>2\" w='<'>text</a>");
    ASSERT_TRUE(reader_.NextTag());
    // ReadText is called with both attributes unread; it has to pass over them to find the real
    // end of the tag.
    ASSERT_TRUE(reader_.ReadText(false));
    EXPECT_EQ(U(reader_.value), u"text");

    // No tag open: no attribute.
    OpenText(u"<a>t</a>");
    EXPECT_FALSE(reader_.ReadAttribute(false));
}

TEST_F(TagReaderFile, EscapesCommentsAndQuotedTexts)
{
    OpenText(u"<t>a \\< b \\\\ c</t>");
    ASSERT_TRUE(reader_.NextTag());
    ASSERT_TRUE(reader_.ReadText(false));
    EXPECT_EQ(U(reader_.value), u"a < b \\ c");
    EXPECT_TRUE(reader_.ReadClosingTag(u"t"));

    for (bool collapse : {false, true})
    {
        OpenText(u"<t>a\r\n# a comment line\r\nb</t>");
        ASSERT_TRUE(reader_.NextTag());
        ASSERT_TRUE(reader_.ReadText(collapse));
        // The comment goes together with its own line break, so the break after "a" is the one
        // that stays. With collapse that break turns into a blank.
        EXPECT_EQ(U(reader_.value), collapse ? u"a b" : u"a\r\nb");
    }

    // "#" elsewhere is text, also as the file's first character; an escaped
    // "#" after a line break is text.
    OpenText(u"# not a comment <t>x # y\r\n\\#z</t>");
    EXPECT_FALSE(reader_.NextTag()); // "#" is not "<"
    OpenText(u"<t>x # y\r\n\\#z</t>");
    ASSERT_TRUE(reader_.NextTag());
    ASSERT_TRUE(reader_.ReadText(false));
    // The first "#" stands in mid-line and is kept as it is; the second follows a line break and
    // is text because of its backslash, which is dropped.
    EXPECT_EQ(U(reader_.value), u"x # y\r\n#z");

    // A text that starts with a quote is the quoted string; what follows it
    // up to the closing tag is ignored, "<" included.
    OpenText(u"<t>'  x < y '</odd> ignored</t><next>n</next>");
    ASSERT_TRUE(reader_.NextTag());
    ASSERT_TRUE(reader_.ReadText(false));
    // Inside the quotes the outer blanks survive and "<" needs no escape.
    EXPECT_EQ(U(reader_.value), u"  x < y ");
    // The stray "</odd>" after the quoted text closes the element.
    EXPECT_FALSE(reader_.ReadClosingTag(u"t"));

    // Collapse turns leading and trailing runs into one blank each.
    OpenText(u"<t>\r\n   a\t\tb  \r\n</t>");
    ASSERT_TRUE(reader_.NextTag());
    ASSERT_TRUE(reader_.ReadText(true));
    EXPECT_EQ(U(reader_.value), u" a b ");

    // A backslash as the last character of the file.
    OpenText(u"<t>abc\\");
    ASSERT_TRUE(reader_.NextTag());
    EXPECT_FALSE(reader_.ReadText(false));
}

TEST_F(TagReaderFile, NestingAndClosingTags)
{
    // Holds four false ends of "outer": in an attribute value, in a quoted text, behind a
    // backslash and in a comment line. The real one has a blank before its ">", which is accepted.
    const char16_t* table =
        u"<outer a=\"</outer>\">\r\n"
        u"  <inner q='x'>\"quoted </outer> text\"</inner>\r\n"
        u"  <inner>\\</outer></inner>\r\n"
        u"# </outer> in a comment\r\n"
        u"</outer >\r\n"
        u"<second>2</second>";
    OpenText(table);
    ASSERT_TRUE(reader_.NextTag());
    // Called straight after NextTag, so it must skip the attributes and both nested elements
    // itself. That the next tag is "second" proves it stopped at the real end.
    EXPECT_TRUE(reader_.ReadClosingTag(u"outer"));
    ASSERT_TRUE(reader_.NextTag());
    EXPECT_EQ(U(reader_.name), u"second");

    OpenText(table);
    ASSERT_TRUE(reader_.NextTag());
    EXPECT_FALSE(reader_.ReadClosingTag(u"other"));

    // Reading the children one by one; the closing tag of the parent ends them.
    OpenText(u"<list><e>1</e><e>2</e></list>");
    ASSERT_TRUE(reader_.NextTag());
    // Steps past the ">" of the parent so that the next NextTag starts in its content, at the
    // first child.
    ASSERT_TRUE(reader_.SkipTagEnd());
    std::u16string texts;
    bool end = false;
    // NextTag answers true with the flag set when it meets the parent's closing tag, and false on
    // a fault. The loop stops on both, so the flag is checked afterwards to tell them apart.
    while (reader_.NextTag(&end) && !end)
    {
        ASSERT_TRUE(reader_.ReadText(false));
        texts += reader_.value;
        ASSERT_TRUE(reader_.ReadClosingTag(u"e"));
    }
    EXPECT_TRUE(end);
    EXPECT_EQ(texts, u"12");
    // The closing tag was left unread: without an end flag NextTag refuses it.
    EXPECT_FALSE(reader_.NextTag());
    EXPECT_TRUE(reader_.ReadClosingTag(u"list"));
    EXPECT_TRUE(reader_.NextTag(&end));
    EXPECT_TRUE(end);
}

TEST_F(TagReaderFile, MalformedInputAnswersFalse)
{
    struct Case
    {
        const char16_t* text;
    };
    // In these cases the opening tag can be read but the input ends before "a" is closed. In the
    // fourth, the open quote swallows the rest, "</a>" included.
    const Case unclosed[] = {
        {u"<a>text"},
        {u"<a><b>text</b>"},
        {u"<a>text</a"},
        {u"<a v=\"never closed>text</a>"},
        {u"<a>\"quoted and never closed</a>"},
    };
    for (const Case& c : unclosed)
    {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        OpenText(c.text);
        ASSERT_TRUE(reader_.NextTag());
        EXPECT_FALSE(reader_.ReadClosingTag(u"a"));
    }
    OpenText(u"text before <a>");
    EXPECT_FALSE(reader_.NextTag());
    OpenText(u"< >");
    EXPECT_FALSE(reader_.NextTag());
    OpenText(u"");
    bool end = false;
    EXPECT_TRUE(reader_.NextTag(&end));
    EXPECT_TRUE(end);
    EXPECT_FALSE(reader_.NextTag());
    OpenText(u"<a");
    // The name alone is enough for NextTag; the missing ">" is noticed by SkipTagEnd.
    ASSERT_TRUE(reader_.NextTag());
    EXPECT_FALSE(reader_.SkipTagEnd());
    EXPECT_FALSE(reader_.Open((dir_ / "absent.txt").c_str(), nullptr, true));
}

TEST_F(TagReaderFile, EveryEncodingReadsTheSameTable)
{
    TagTableWriter w;
    // The letters lie both above and below U+00FF, so swapped bytes would give other characters
    // and be caught.
    w.Element(u"entry", {{u"id", u"\u010Cerven\u00FD"}}, u"\u0161\u00E1l a\r\nb").NewLine();
    // UTF-16LE with and without a mark, big-endian with and without a mark.
    Bytes le = w.Bytes(true), bare = w.Bytes(false), be, beBare;
    // Swaps the two bytes of each UTF-16 unit. The mark is swapped along with the text, from FF FE
    // to FE FF, which is the big-endian mark.
    for (size_t i = 0; i < le.size(); i += 2)
        be.insert(be.end(), {le[i + 1], le[i]});
    // Drops the two bytes of the mark. The bare forms leave the reader nothing but the text itself
    // to tell the byte order from.
    beBare.assign(be.begin() + 2, be.end());
    for (const Bytes& bytes : {le, bare, be, beBare})
    {
        OpenBytes(bytes);
        ASSERT_TRUE(reader_.NextTag());
        ASSERT_TRUE(reader_.ReadAttribute(false));
        EXPECT_EQ(U(reader_.value), u"\u010Cerven\u00FD");
        ASSERT_TRUE(reader_.ReadText(false));
        EXPECT_EQ(U(reader_.value), u"\u0161\u00E1l a\r\nb");
    }
    // 8-bit text in the game's code page: the letters map through the code page.
    TagTableWriter narrow;
    narrow.Element(u"entry", {{u"id", u"plain"}}, u"a b");
    OpenBytes(narrow.NarrowBytes());
    ASSERT_TRUE(reader_.NextTag());
    ASSERT_TRUE(reader_.ReadAttribute(false));
    EXPECT_EQ(U(reader_.value), u"plain");
}

TEST_F(TagReaderFile, WriterEscapingRoundTrips)
{
    // Samples with characters that mean something to the reader: backslash, "<", quotes, "#" at a
    // line start. A final backslash, if left unescaped, would escape the quote or "<" that follows
    // it.
    const std::u16string texts[] = {
        u"back\\slash", u"less < than", u"double \" quote", u"'leading single", u"\"leading double",
        u"line\r\n#not a comment", u"#first", u"ends with backslash\\", u"tab\there",
    };
    TagTableWriter w;
    for (const std::u16string& t : texts)
        w.Element(u"e", {{u"v", t}}, t).NewLine();
    w.NewLine().Text(u"#after a break");
    OpenBytes(w.Bytes());
    for (const std::u16string& t : texts)
    {
        ASSERT_TRUE(reader_.NextTag());
        ASSERT_TRUE(reader_.ReadAttribute(false));
        EXPECT_EQ(U(reader_.value), t);
        ASSERT_TRUE(reader_.ReadText(false));
        EXPECT_EQ(U(reader_.value), t);
        ASSERT_TRUE(reader_.ReadClosingTag(u"e"));
    }

    char16_t escaped[64];
    // Backslash, "<" and double quote each gain a backslash, so the five characters become eight.
    EXPECT_EQ(U(TagReader::EscapeText(u"a\\<\"b", escaped)), u"a\\\\\\<\\\"b");
    // A single quote is escaped at the start of the text but not later, and "#" after \n or \r but
    // not in mid-line.
    EXPECT_EQ(U(TagReader::EscapeText(u"'a'\n#b\r#c#", escaped)), u"\\'a'\n\\#b\r\\#c#");
    EXPECT_EQ(TagReader::EscapeText(nullptr, escaped), nullptr);

    // Texts escaped by EscapeText alone, inside elements and attributes
    // written by hand, read back unchanged.
    const std::u16string lines[] = {
        u"first\r\n#second\r\n# third", u"a\n#b\r#c", u"\\#\n\\", u"quote \" and \\ and <tag>\r\n#", u"'q'",
    };
    std::u16string table;
    for (const std::u16string& t : lines)
    {
        // Escaping adds at most one backslash per character, so twice the length plus the
        // terminator is enough: 7 units for the three characters of 'q'.
        std::vector<char16_t> buffer(t.size() * 2 + 1);
        const std::u16string e = TagReader::EscapeText(t.c_str(), buffer.data());
        table += u"<e v=\"" + e + u"\">" + e + u"</e>\r\n";
    }
    OpenText(table);
    for (const std::u16string& t : lines)
    {
        ASSERT_TRUE(reader_.NextTag());
        ASSERT_TRUE(reader_.ReadAttribute(false));
        EXPECT_EQ(U(reader_.value), t);
        ASSERT_TRUE(reader_.ReadText(false));
        EXPECT_EQ(U(reader_.value), t);
        ASSERT_TRUE(reader_.ReadClosingTag(u"e"));
    }
}

TEST_F(TagReaderFile, SeekToReadsAPartAgain)
{
    OpenText(u"<a>one</a><b>two</b>");
    ASSERT_TRUE(reader_.NextTag());
    ASSERT_TRUE(reader_.ReadClosingTag(u"a"));
    // Taken after "</a>", so it points at the start of "<b>".
    DWORD mark = reader_.GetPosition();
    ASSERT_TRUE(reader_.NextTag());
    ASSERT_TRUE(reader_.ReadText(false));
    EXPECT_EQ(U(reader_.value), u"two");
    ASSERT_TRUE(reader_.SeekTo(mark, false));
    // The reader was inside the text of "b" before the jump; finding the tag again shows that
    // seeking also leaves the half-read element behind.
    ASSERT_TRUE(reader_.NextTag());
    EXPECT_EQ(U(reader_.name), u"b");
}

TEST(TagReaderScan, IntegersAndPairs)
{
    int position = 0, value = 0;
    const char16_t* text = u" -12 7";
    ASSERT_TRUE(TagReader::ScanInt(text, &position, &value));
    EXPECT_EQ(value, -12);
    // The position is an index that is read and moved on. The digits end at index 4 and the blank
    // there is skipped too, so the next call starts at 5, on the "7".
    EXPECT_EQ(position, 5);
    ASSERT_TRUE(TagReader::ScanInt(text, &position, &value));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(position, 6);
    EXPECT_FALSE(TagReader::ScanInt(text, &position, &value)); // nothing left
    position = 0;
    EXPECT_FALSE(TagReader::ScanInt(u"x1", &position, &value));
    EXPECT_EQ(position, 0);
    // Too large for 32 bits, so it is refused rather than wrapped. The position is not reset
    // before the next scan, which works because a failed scan leaves it at 0.
    EXPECT_FALSE(TagReader::ScanInt(u"99999999999", &position, &value));
    ASSERT_TRUE(TagReader::ScanInt(u"-2147483648", &position, &value));
    EXPECT_EQ(value, INT32_MIN);

    int a = 0, b = 0;
    // Two whole numbers joined by a dot, not a fraction: 14 comes back as 14. A blank before the
    // dot is refused.
    EXPECT_TRUE(TagReader::ScanTwoInts(u"3.14", &a, &b));
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 14);
    EXPECT_FALSE(TagReader::ScanTwoInts(u"3", &a, &b));
    EXPECT_FALSE(TagReader::ScanTwoInts(u"3 .4", &a, &b));

    EXPECT_TRUE(TagReader::NamesEqual(u"StRiNg", u"string"));
    // Case is ignored for accented letters as well, in both directions.
    EXPECT_TRUE(TagReader::NamesEqual(u"\u010Cerven\u00DD", u"\u010Derven\u00FD"));
    EXPECT_FALSE(TagReader::NamesEqual(u"string", u"strings"));
}
