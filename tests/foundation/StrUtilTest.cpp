// String, path and number utilities.
#include "foundation/StrUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Report.h"
#include "platform/window/MessageBox.h"
#include "platform/core/Random.h"
#include "tests/common/TempFolder.h"

namespace {

// Takes ownership of a new[] text and gives it back as a string ("<null>" for null).
std::string Take(char* text)
{
    // Null is turned into a marker text first, because building a std::string from a null pointer
    // is undefined. It also lets a case table expect null like any other result.
    if (!text)
        return "<null>";
    std::string s = text;
    // The characters are already copied into s, so the block can go. Text that did not come from
    // new[] must not be passed here.
    delete[] text;
    return s;
}

// The expected value is exactly -1, 0 or 1, not just a sign, because the test compares it directly
// and negates it for the swapped call.
struct CompareCase
{
    const char* a;
    const char* b;
    int expected;
};

// Null and empty count as equal here, and both sort before any text with characters. Case is
// ignored for accented letters too, but the accent itself still separates "a" from "\xe1".
TEST(StrUtil, StrCmpI)
{
    // "\xc8" "ap" is written in two pieces because 'a' is a hex digit and would otherwise be read
    // as part of the escape. The second text of that case is split for the same reason.
    const CompareCase cases[] = {
        {"abc", "ABC", 0},     {nullptr, "a", -1},   {"a", "", 1},          {"", nullptr, 0},
        {nullptr, nullptr, 0}, {"", "x", -1},        {"abc", "abd", -1},    {"ABD", "abc", 1},
        {"ab", "abc", -1},     {"abc", "ab", 1},     {"Data\\Map", "data\\map", 0},
        {"a_b", "aZ", -1},     // punctuation before letters, whatever its byte
        {"a\\b", "a2", -1},    // the separator sorts before digits
        {"a9", "aa", -1},      // digits before letters
        {"z", "\xe1", -1},     // accented letters after plain ones
        {"\xc8" "ap", "\xe8" "AP", 0}, // capital and small C with caron
        {"\x8a", "\x9a", 0},   // capital and small S with caron
        {"\xc1", "\xe1", 0},   // capital and small A with acute
        {"\x8e", "\x9e", 0},   // capital and small Z with caron
        {"a", "\xe1", -1},     // accents are not ignored
    };
    for (const CompareCase& c : cases) {
        EXPECT_EQ(StrCmpI(c.a, c.b), c.expected) << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null");
        // Swapping the arguments must flip the sign, and equal texts stay at 0. A comparison that
        // broke this could not be used by a sort.
        EXPECT_EQ(StrCmpI(c.b, c.a), -c.expected) << "reversed";
    }

    // A consistent order for sorting: every pair of a shuffled list agrees.
    std::vector<std::string> names = {"b", "A", "a1", "a_", "Z9", "\xe8", "c", "C2", "a\\x", "10", "9"};
    // std::sort needs a strict ordering, so the lambda tests for less than 0 and reports equal
    // texts as not less.
    std::sort(names.begin(), names.end(),
              [](const std::string& x, const std::string& y) { return StrCmpI(x.c_str(), y.c_str()) < 0; });
    // EXPECT_LT also rejects ties, so a name added to the list must differ from the others by more
    // than case.
    for (size_t i = 0; i + 1 < names.size(); ++i)
        EXPECT_LT(StrCmpI(names[i].c_str(), names[i + 1].c_str()), 0) << names[i] << " " << names[i + 1];
}

// The two searches take their arguments in opposite orders: FindSubstring has the text first,
// FindSubstringNoCase has the sought part first. Both return an address inside the text, or null
// when there is no match.
TEST(StrUtil, Searching)
{
    const char* text = "Hello World";
    // "Hello " is six characters, so the match begins at text + 6.
    EXPECT_EQ(FindSubstring(text, "World"), text + 6);
    EXPECT_EQ(FindSubstring(text, "world"), nullptr);
    EXPECT_EQ(FindSubstringNoCase("WORLD", text), text + 6);
    EXPECT_EQ(FindSubstringNoCase("xyz", text), nullptr);
    EXPECT_EQ(FindSubstringNoCase(nullptr, text), nullptr);
    EXPECT_EQ(FindSubstringNoCase("a", nullptr), nullptr);

    // A null suffix, prefix, contained or excluded text switches that condition off. The
    // conditions that remain must hold together, and the case flag applies to them as well.
    struct MatchCase
    {
        const char* suffix;
        const char* prefix;
        const char* name;
        const char* contained;
        const char* excluded;
        bool caseSensitive;
        bool expected;
    };
    // A null name fails even with no conditions set, while a real name then passes. Excluding
    // "ORC" rejects "gfx_orc" when case is ignored and accepts it when case counts. A suffix or
    // prefix longer than the name is simply no match.
    const MatchCase cases[] = {
        {".tga", "gfx_", "gfx_orc_01.tga", "orc", "elf", true, true},
        {".TGA", "GFX_", "gfx_orc_01.tga", "ORC", "ELF", false, true},
        {".TGA", nullptr, "gfx_orc_01.tga", nullptr, nullptr, true, false},
        {nullptr, nullptr, "anything", nullptr, nullptr, true, true},
        {nullptr, nullptr, nullptr, nullptr, nullptr, false, false},
        {nullptr, nullptr, "gfx_orc", nullptr, "ORC", false, false},
        {nullptr, nullptr, "gfx_orc", nullptr, "ORC", true, true},
        {"longer than the name", nullptr, "short", nullptr, nullptr, false, false},
        {nullptr, "longer than the name", "short", nullptr, nullptr, true, false},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(MatchName(c.suffix, c.prefix, c.name, c.contained, c.excluded, c.caseSensitive), c.expected)
            << (c.name ? c.name : "null");
}

TEST(StrUtil, Digits)
{
    // A count of -1 means a null text and 0 means no digits at that end. The values use -1 for
    // both, so a value alone cannot tell the two apart.
    struct DigitCase
    {
        const char* text;
        int leading, trailing;
        int32_t prefixValue, suffixValue;
    };
    // "007" is digits throughout, so it counts 3 from either end and has the value 7. The eleven
    // nines do not fit 32 bits and stop at INT32_MAX instead of wrapping, though the digit count
    // is still 11.
    const DigitCase cases[] = {
        {nullptr, -1, -1, -1, -1},  {"", 0, 0, -1, -1},          {"abc", 0, 0, -1, -1},
        {"12ab", 2, 0, 12, -1},     {"ab34", 0, 2, -1, 34},       {"name    17", 0, 2, -1, 17},
        {"007", 3, 3, 7, 7},        {"99999999999", 11, 11, INT32_MAX, INT32_MAX},
    };
    for (const DigitCase& c : cases) {
        const char* label = c.text ? c.text : "null";
        EXPECT_EQ(CountLeadingDigits(c.text), c.leading) << label;
        EXPECT_EQ(CountTrailingDigits(c.text), c.trailing) << label;
        EXPECT_EQ(GetPrefixNumberValue(c.text), c.prefixValue) << label;
        EXPECT_EQ(GetSuffixNumberValue(c.text), c.suffixValue) << label;
    }
    EXPECT_TRUE(IsDigitChar('0'));
    EXPECT_FALSE(IsDigitChar('a'));
}

// The pointers are rearranged inside the caller's array, so the second sort starts from the result
// of the first. The last argument selects case-sensitive order.
TEST(StrUtil, SortStrings)
{
    const char* texts[] = {"beta", "Alpha", "alpha2", "Beta0"};
    ASSERT_TRUE(SortStrings(4, texts, false));
    EXPECT_STREQ(texts[0], "Alpha");
    EXPECT_STREQ(texts[1], "alpha2");
    EXPECT_STREQ(texts[2], "beta");
    EXPECT_STREQ(texts[3], "Beta0");
    // With case counted, capitals come before small letters ('B' is 66, 'a' is 97), so "Beta0"
    // moves ahead of "alpha2".
    ASSERT_TRUE(SortStrings(4, texts, true));
    EXPECT_STREQ(texts[0], "Alpha");
    EXPECT_STREQ(texts[1], "Beta0");
    // A count of zero or a null array is reported as false, not as a trivially sorted list.
    EXPECT_FALSE(SortStrings(0, texts, true));
    EXPECT_FALSE(SortStrings(3, static_cast<const char**>(nullptr), true));
}

TEST(StrUtil, CopyingAndJoining)
{
    char buffer[8];
    // The filler shows which bytes a copy leaves alone. It also leaves the buffer without a
    // terminator until SafeStrCopy writes one.
    std::memset(buffer, 'x', sizeof buffer);
    // The size counts the terminator, so size 1 has room for that alone and buffer[1] keeps its
    // filler.
    EXPECT_EQ(SafeStrCopy(buffer, 1, "abc"), buffer);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 'x');
    // Size 4 leaves room for three characters, so "abcdef" is cut to "abc" and still terminated.
    SafeStrCopy(buffer, 4, "abcdef");
    EXPECT_STREQ(buffer, "abc");
    SafeStrCopy(buffer, 8, "ab");
    EXPECT_STREQ(buffer, "ab");
    // With size 0 there is no room even for a terminator, so nothing may be written and the marker
    // survives.
    buffer[0] = 'q';
    SafeStrCopy(buffer, 0, "zz");
    EXPECT_EQ(buffer[0], 'q');

    char16_t wide[4];
    // The size is in 16-bit units, not bytes: 3 units hold "wx" and the terminator.
    SafeWcsCopy(wide, 3, u"wxyz");
    EXPECT_EQ(std::u16string(wide), u"wx");

    // Walking a packed list of texts.
    const char packed[] = "one\0two\0";
    char out[8];
    // The return value is the address just past the terminator in the source, which is where the
    // next text of the list begins.
    const char* next = StrCopyNext(out, packed);
    EXPECT_STREQ(out, "one");
    next = StrCopyNext(out, next);
    EXPECT_STREQ(out, "two");
    // Two texts of three characters with their terminators take 8 bytes. The literal's own closing
    // zero sits at packed + 8, so next now points at an empty text that can mark the end of the
    // list.
    EXPECT_EQ(next, packed + 8);

    EXPECT_EQ(Take(ConcatTwoStrings("ab", "cd")), "abcd");
    // A count below two gives null even for a real text. Null pieces are skipped, and a join whose
    // result would be empty gives null as well, so callers must be ready for null.
    EXPECT_EQ(Take(ConcatStrings(1, "alone")), "<null>");
    EXPECT_EQ(Take(ConcatStrings(3, "a", static_cast<const char*>(nullptr), "c")), "ac");
    EXPECT_EQ(Take(ConcatStrings(2, "", "")), "<null>");
    EXPECT_EQ(Take(ConcatStrings(4, "w", "x", "y", "z")), "wxyz");

    // The first match alone is replaced: the second "-" stays.
    EXPECT_EQ(Take(ReplaceSubstring("a-b-c", "-", "+=")), "a+=b-c");
    // No match gives null rather than a copy of the text. A match that removes the whole text
    // gives an allocated empty string, so null and "" mean different things here.
    EXPECT_EQ(Take(ReplaceSubstring("abc", "x", "y")), "<null>");
    EXPECT_EQ(Take(ReplaceSubstring("abc", "abc", "")), "");
    EXPECT_EQ(Take(ReplaceSubstring(nullptr, "a", "b")), "<null>");
}

TEST(StrUtil, WideAndNarrow)
{
    char narrow[16];
    // The size comes last in this call and counts the terminator, so 4 keeps three letters.
    WideToNarrow(narrow, u"abcdefghij", 4);
    EXPECT_STREQ(narrow, "abc");

    // Units with an entry in the conversion table become its byte, such as 0x0161 to 0x9A. The
    // others keep their low byte: 0x0141 becomes 0x41 and 0x20AC becomes 0xAC, so the conversion
    // can lose information without reporting it.
    const char16_t mixed[] = {0x0161, 0x0141, 0x00E1, 0x010C, 0x017E, 0x20AC, 0};
    WideToNarrow(narrow, mixed, sizeof narrow);
    EXPECT_EQ(std::string(narrow), "\x9a\x41\xe1\xc8\x9e\xac");

    narrow[0] = 'q';
    WideToNarrow(narrow, u"abc", 0);
    EXPECT_EQ(narrow[0], 'q');
    WideToNarrow(narrow, u"abc", 1);
    EXPECT_EQ(narrow[0], 0);

    char16_t wide[16];
    // 0xE1 has the same value in both forms and is just widened, while 0x9A and 0xC8 go through
    // the table.
    NarrowToWide(wide, "\xe1\x9a\xc8z", 16);
    EXPECT_EQ(std::u16string(wide), (std::u16string{0x00E1, 0x0161, 0x010C, u'z'}));
    NarrowToWide(wide, "abcdef", 3);
    EXPECT_EQ(std::u16string(wide), u"ab");

    // The sixteen letters of the table convert both ways.
    const unsigned char bytes[] = {0xC8, 0xE8, 0xCF, 0xEF, 0xCC, 0xEC, 0xD8, 0xF8,
                                   0x8A, 0x9A, 0x8D, 0x9D, 0xD9, 0xF9, 0x8E, 0x9E};
    // Entry i here belongs to entry i of bytes, so the two arrays must be changed together, along
    // with the loop bound of 16.
    const char16_t units[] = {0x010C, 0x010D, 0x010E, 0x010F, 0x011A, 0x011B, 0x0158, 0x0159,
                              0x0160, 0x0161, 0x0164, 0x0165, 0x016E, 0x016F, 0x017D, 0x017E};
    for (int i = 0; i < 16; ++i) {
        // One character and its terminator, which is why both conversions below are given size 2.
        char one[2] = {static_cast<char>(bytes[i]), 0};
        NarrowToWide(wide, one, 2);
        EXPECT_EQ(wide[0], units[i]) << i;
        char16_t unit[2] = {units[i], 0};
        WideToNarrow(narrow, unit, 2);
        // Plain char may be signed, in which case 0xC8 would read as -56 and never equal the
        // table's 200. The cast compares the raw byte.
        EXPECT_EQ(static_cast<unsigned char>(narrow[0]), bytes[i]) << i;
    }
}

TEST(StrUtil, Paths)
{
    // A null result is written "<null>", as Take returns it, so the table can tell a missing part
    // from an empty one.
    struct PathCase
    {
        const char* path;
        const char* fileName;
        const char* directory;
        const char* extension;
    };
    // The extension starts after the last dot, even if a separator follows it: "dir.d\file" gives
    // "d\file". The file name ignores such a dot and gives "file". A name with no directory gives
    // "", but an empty path gives null for every part.
    const PathCase cases[] = {
        {"data\\map.tga", "map", "data\\", "tga"},
        {"data\\.tga", "<null>", "data\\", "tga"},
        {"map.tga", "map", "", "tga"},
        {"dir.d\\file", "file", "dir.d\\", "d\\file"},
        {"a\\b\\c.d.e", "c.d", "a\\b\\", "e"},
        {"noext", "noext", "", "<null>"},
        {"", "<null>", "<null>", "<null>"},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(Take(ExtractFileName(c.path)), c.fileName) << c.path;
        EXPECT_EQ(Take(ExtractDirectory(c.path)), c.directory) << c.path;
        EXPECT_EQ(Take(ExtractExtension(c.path)), c.extension) << c.path;
    }
    EXPECT_EQ(Take(ExtractFileName(nullptr)), "<null>");
    EXPECT_EQ(Take(ExtractExtension(nullptr)), "<null>");

    // The last argument makes the comparison case-sensitive. A path without a dot and a null
    // extension are both plain mismatches.
    EXPECT_TRUE(HasExtension("a\\b.TGA", "tga", false));
    EXPECT_FALSE(HasExtension("a\\b.TGA", "tga", true));
    EXPECT_FALSE(HasExtension("a\\b", "tga", false));
    EXPECT_FALSE(HasExtension("a.tga", nullptr, false));

    const char* path = "data\\gfx\\orc.bmp";
    const char* part = nullptr;
    // The result points into the path itself and is not a new block, so it must not be deleted and
    // lives as long as the path. "data\gfx\" is nine characters, hence path + 9.
    GetFileNamePart(&part, path);
    EXPECT_EQ(part, path + 9);
    GetFileNamePart(&part, "plain");
    EXPECT_STREQ(part, "plain");

    char out[64];
    // The cut is at the last dot, so the earlier ".v2" stays in the title.
    CopyFileTitle(out, "data\\gfx\\orc.v2.bmp");
    EXPECT_STREQ(out, "orc.v2");
    StripExtension(out, "data\\gfx\\orc.bmp");
    EXPECT_STREQ(out, "data\\gfx\\orc");
    // A dot in a directory name is not taken for an extension, so the path comes through whole.
    StripExtension(out, "data.v2\\orc");
    EXPECT_STREQ(out, "data.v2\\orc");

    struct StripCase
    {
        const char* path;
        bool result;
        const char* after;
    };
    // A trailing separator goes together with the part before it, so both "save" forms end as
    // "C:\games". A bare drive, a root or an empty text returns false and must be left as it was.
    const StripCase strips[] = {
        {"C:\\games\\save", true, "C:\\games"}, {"C:\\games\\save\\", true, "C:\\games"},
        {"C:\\games", true, "C:"},              {"single", true, ""},
        {"C:\\", false, "C:\\"},                {"\\", false, "\\"},
        {"C:", false, "C:"},                    {"a\\\\", false, "a\\\\"},
        {"", false, ""},
    };
    for (const StripCase& s : strips) {
        // StripLastPathPart shortens the text in place, so the literal is first copied to a
        // writable buffer. New cases must fit its 64 bytes.
        std::strcpy(out, s.path);
        EXPECT_EQ(StripLastPathPart(out), s.result) << s.path;
        EXPECT_STREQ(out, s.after) << s.path;
    }
    EXPECT_FALSE(StripLastPathPart(nullptr));
}

TEST(StrUtil, Files)
{
    const testkit::TempFolder folder("strutil");
    ASSERT_FALSE(folder.path.empty());
    const std::string& pattern = folder.path;
    std::string path = pattern + "/Data.bin";
    {
        // The inner scope closes the stream, so the ten bytes are in the file before the checks
        // below look at it.
        std::ofstream f(path, std::ios::binary);
        f << "0123456789";
    }
    EXPECT_TRUE(DiskFileExists(path.c_str()));
    // The file was created as Data.bin, so this lookup succeeds by ignoring case.
    EXPECT_TRUE(DiskFileExists((pattern + "/DATA.BIN").c_str()));
    EXPECT_FALSE(DiskFileExists((pattern + "/none.bin").c_str()));
    EXPECT_FALSE(DiskFileExists(nullptr));

    void* buffer = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(LoadFileIntoMemoryWin32(path.c_str(), &buffer, &size));
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(std::memcmp(buffer, "0123456789", 10), 0);

    // Failures report the message and the file name, and keep the old buffer.
    std::string empty = pattern + "/empty.bin";
    std::ofstream(empty).close();
    std::string log = pattern + "/log.txt";
    // The answer is set before the log is opened and stays in force through the three failing
    // loads. It is put back to 0 afterwards so that later tests do not inherit it.
    SetMessageBoxAnswerForTesting(IDYES);
    InitLog(log.c_str());
    ErrorLog::SetFlags(ErrorLog::kWriteFile);
    EXPECT_FALSE(LoadFileIntoMemoryWin32(empty.c_str(), &buffer, &size));
    EXPECT_FALSE(LoadFileIntoMemoryWin32((pattern + "/none.bin").c_str(), &buffer, &size));
    EXPECT_FALSE(LoadFileIntoMemoryWin32(nullptr, &buffer, &size));
    // The log must be closed before it is read back, or its last lines might not be in the file
    // yet.
    ErrorLog::CloseLogFile();
    ErrorLog::SetFlags(0);
    ErrorLog::SaveFlags();
    SetMessageBoxAnswerForTesting(0);
    std::ifstream in(log, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration. The binary mode above preserves the "\r\n" pairs the checks look for.
    std::string logText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(logText.find("LoadFileIntoMemoryWin32: file is empty. The filename:\r\n"), std::string::npos);
    EXPECT_NE(logText.find(": " + empty + "\r\n"), std::string::npos);
    EXPECT_NE(logText.find("Error in LoadFileIntoMemoryWin32: can't open file:"), std::string::npos);
}

TEST(StrUtil, Dice)
{
    // Each roll is (rand * sides) >> 15, plus 1, with the game's generator.
    GameSRand(12345);
    // The draws are taken first and the generator is then seeded again with the same value, so
    // RollDice must use the same three numbers. For a draw of 16384 and six sides, 98304 >> 15 is
    // 3, which makes the die show 4.
    std::vector<int> draws;
    for (int i = 0; i < 3; ++i)
        draws.push_back(GameRand());
    int expected = 0;
    for (int r : draws)
        expected += static_cast<int>((static_cast<uint32_t>(r) * 6u) >> 15) + 1;
    GameSRand(12345);
    EXPECT_EQ(RollDice(3, 6), expected);

    GameSRand(7);
    for (int i = 0; i < 2000; ++i) {
        int roll = RollDice(3, 6);
        ASSERT_GE(roll, 3);
        ASSERT_LE(roll, 18);
    }
    // No dice or no sides total 0. One-sided dice show 1 each, so four of them give 4.
    EXPECT_EQ(RollDice(0, 6), 0);
    EXPECT_EQ(RollDice(5, 0), 0);
    EXPECT_EQ(RollDice(4, 1), 4);

    // Open-ended rolls go on past the maximum now and then, never below 1.
    GameSRand(99);
    int above = 0;
    for (int i = 0; i < 2000; ++i) {
        int roll = RollOpenEnded(4);
        ASSERT_GE(roll, 1);
        // A die showing its maximum is added and rolled again, so the last addition is 1 to 3. For
        // example, 4 + 4 + 2 is 10, which leaves 2 when divided by 4.
        ASSERT_NE(roll % 4, 0) << "a total ending on the maximum would have been re-rolled";
        above += roll > 4;
    }
    EXPECT_GT(above, 0);
    // With one side each roll is the maximum, so the re-roll rule alone would never end. The
    // result has to be a plain 1.
    EXPECT_EQ(RollOpenEnded(1), 1);
    EXPECT_EQ(RollOpenEnded(0), 0);

    EXPECT_EQ(RollBestOpenEnded(0, 6), 0);
    GameSRand(5);
    // The declarations are evaluated from left to right, so a, b and c take the generator's
    // numbers in the order that three rolls in a row would. A roll may use more than one number,
    // which is why whole rolls are compared and not single draws.
    int a = RollOpenEnded(6), b = RollOpenEnded(6), c = RollOpenEnded(6);
    GameSRand(5);
    EXPECT_EQ(RollBestOpenEnded(3, 6), std::max({a, b, c}));
}

// Angles are whole degrees, with 0 towards negative x, 90 towards negative y, 180 towards positive
// x and 270 towards positive y. The zero vector has no direction and is given 270.
TEST(StrUtil, AngleFromVector)
{
    struct AngleCase
    {
        int dx, dy, angle;
    };
    // The fraction is dropped from the angle to the x axis before the quadrant is applied. For
    // (-1, 2) that angle is 63.4, cut to 63, and 360 - 63 gives 297 where cutting at the end would
    // give 296. INT32_MIN is included because its absolute value does not fit an int.
    const AngleCase cases[] = {
        {-1, -1, 45},  {1, -1, 135},  {1, 1, 225},    {-1, 1, 315}, {-1, 0, 0},     {1, 0, 180},
        {0, 0, 270},   {0, -5, 90},   {0, 5, 270},    {-2, -1, 26}, {-1, 2, 297},   {3, -1, 162},
        {INT32_MIN, INT32_MIN, 45},   {INT32_MAX, 1, 180},
    };
    for (const AngleCase& c : cases)
        EXPECT_EQ(AngleFromVector(c.dx, c.dy), c.angle) << c.dx << "," << c.dy;
}

} // namespace
