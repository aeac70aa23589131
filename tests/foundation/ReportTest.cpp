// The error log: line format, flags, error boxes and their answers.
#include "foundation/Report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/Exception.h"
#include "platform/files/Files.h"
#include "platform/window/MessageBox.h"
#include "platform/threads/Time.h"
#include "tests/common/TempFolder.h"

namespace {

uint64_t g_fakeMs = 0;
uint64_t FakeMilliseconds()
{
    return g_fakeMs;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const char kBoxTail[] =
    "\n( YES: continue to display messages\n  NO: don't display messages, but continue to load\n  CANCEL: exit program )";

class ReportTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_fakeMs = 1000;
        SetMillisecondSourceForTesting(FakeMilliseconds);
        SetMessageBoxAnswerForTesting(IDYES);
        ResetLog();
    }
    void TearDown() override
    {
        ResetLog();
        ErrorLog::SetThinning(true);
        SetMessageBoxAnswerForTesting(0);
        SetMillisecondSourceForTesting(nullptr);
    }
    static void ResetLog()
    {
        ErrorLog::CloseLogFile();
        ErrorLog::SetFlags(0);
        ErrorLog::SaveFlags();
    }
    std::string Path(const char* name) const { return _dir / name; }

    testkit::TempFolder _dir{"report"};
};

TEST_F(ReportTest, NothingHappensBeforeInitLog)
{
    unsigned boxes = MessageBoxCountForTesting();
    EXPECT_TRUE(Report("ERROR: early", true));
    EXPECT_TRUE(Report("ERROR: early", false));
    EXPECT_EQ(MessageBoxCountForTesting(), boxes);
    EXPECT_EQ(ErrorLog::GetFlags(), 0);
    EXPECT_STREQ(ErrorLog::GetFileName(), "");
}

TEST_F(ReportTest, LogFileFormat)
{
    std::string path = Path("log.txt");
    g_fakeMs = 1234;
    InitLog(path.c_str());
    EXPECT_EQ(ErrorLog::GetFlags(), 3);
    EXPECT_EQ(std::string(ErrorLog::GetFileName()), path);
    EXPECT_EQ(ReadAll(path), "1234: T A R R O W M E R E  log file:\r\n\r\n");

    g_fakeMs = 5000;
    ErrorLog::WriteLine("INFO: one");
    ErrorLog::WriteLine(nullptr);
    // A tick count above 2^31 - 1 prints as a negative number.
    g_fakeMs = 0x80000000ull + 5;
    ErrorLog::WriteLine("INFO: two");
    g_fakeMs = 0x100000000ull + 7; // the tick count wraps at 2^32
    ErrorLog::WriteLine("");
    EXPECT_EQ(ReadAll(path), "1234: T A R R O W M E R E  log file:\r\n\r\n"
                             "5000: INFO: one\r\n"
                             "-2147483643: INFO: two\r\n"
                             "7: \r\n");
}

TEST_F(ReportTest, BoxAnswers)
{
    std::string path = Path("boxes.txt");
    InitLog(path.c_str());
    unsigned boxes = MessageBoxCountForTesting();

    // YES: written and shown, boxes stay on.
    SetMessageBoxAnswerForTesting(IDYES);
    EXPECT_TRUE(Report("ERROR: first", true));
    EXPECT_EQ(MessageBoxCountForTesting(), boxes + 1);
    MessageBoxRecord box = LastMessageBoxForTesting();
    EXPECT_EQ(box.text, std::string("ERROR: first") + kBoxTail);
    EXPECT_EQ(std::string(kBoxTail).size(), 112u);
    EXPECT_EQ(box.caption, "Error Message");
    EXPECT_EQ(box.type, MB_TASKMODAL | MB_ICONERROR | MB_YESNOCANCEL);
    EXPECT_EQ(ErrorLog::GetFlags(), 3);

    // CANCEL without exit on cancel: false, flags unchanged.
    SetMessageBoxAnswerForTesting(IDCANCEL);
    EXPECT_FALSE(Report("ERROR: second", false));
    EXPECT_EQ(ErrorLog::GetFlags(), 3);

    // Any other answer counts as going on.
    SetMessageBoxAnswerForTesting(IDOK);
    EXPECT_TRUE(Report("ERROR: third", false));

    // NO: boxes off; the next report goes only to the log.
    SetMessageBoxAnswerForTesting(IDNO);
    EXPECT_TRUE(Report("ERROR: fourth", true));
    EXPECT_EQ(ErrorLog::GetFlags(), 2);
    unsigned afterNo = MessageBoxCountForTesting();
    EXPECT_TRUE(Report("ERROR: fifth", true));
    EXPECT_EQ(MessageBoxCountForTesting(), afterNo);

    // A null message writes and shows nothing.
    ErrorLog::SetFlags(3);
    EXPECT_TRUE(Report(nullptr, true));
    EXPECT_EQ(MessageBoxCountForTesting(), afterNo);
    EXPECT_TRUE(ErrorLog::ShowErrorBox(nullptr, true));

    EXPECT_EQ(ReadAll(path), "1000: T A R R O W M E R E  log file:\r\n\r\n"
                             "1000: ERROR: first\r\n1000: ERROR: second\r\n1000: ERROR: third\r\n"
                             "1000: ERROR: fourth\r\n1000: ERROR: fifth\r\n");

    // Restoring the flags saved by InitLog brings the boxes back.
    ErrorLog::SetFlags(2);
    ErrorLog::RestoreFlags();
    EXPECT_EQ(ErrorLog::GetFlags(), 3);
    ErrorLog::SaveFlags();
    ErrorLog::SetFlags(0);
    EXPECT_TRUE(Report("ERROR: silenced", true));
    ErrorLog::RestoreFlags();
    EXPECT_EQ(ReadAll(path).find("silenced"), std::string::npos);
}

TEST_F(ReportTest, CancelWithExitEndsTheProcessWithAFailureCode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SetMessageBoxAnswerForTesting(IDCANCEL);
            ErrorLog::SetFlags(1);
            Report("ERROR: fatal", true);
            std::exit(0); // not reached
        },
        testing::ExitedWithCode(static_cast<int>(FATAL_EXIT_CODE)), "");
    EXPECT_NE(FATAL_EXIT_CODE, 0u);
}

// A log that cannot be created ends the program after its box, which names
// the file, its folder and why; the same is said on the terminal first.
TEST_F(ReportTest, UncreatableLogFileEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(CreateDirectoryA(Path("taken.txt").c_str(), nullptr));
    // The folder is the test's own temporary one, made anew in the process
    // that dies.
    const struct {
        const char* name;
        const char* said; // a regular expression
    } cases[] = {
        {"missing-folder/log.txt", "tarrowmere: Error\\.: Can't create log file\\.\nThe file \"log\\.txt\" cannot be "
                                   "created in the folder \"/[^\"]*/missing-folder\": the folder does not exist\\."},
        {"taken.txt", "tarrowmere: Error\\.: Can't create log file\\.\nThe file \"taken\\.txt\" cannot be created in "
                      "the folder \"/[^\"]*report[^\"/]*\": access is denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                SetMessageBoxAnswerForTesting(IDOK);
                InitLog(Path(c.name).c_str());
                std::exit(0);
            },
            testing::ExitedWithCode(static_cast<int>(FATAL_EXIT_CODE)), c.said);
    }
}

// A log file that is a link (a folder received from someone else may bring
// one) gets its log all the same, as a plain file in its place; what the
// link points to is not touched.
TEST_F(ReportTest, ALogInPlaceOfALinkIsAPlainFile)
{
    const std::string path = Path("log.txt");
    const std::string precious = Path("precious.txt"), absent = Path("absent.txt");
    for (const std::string& target : {precious, absent, _dir.path}) {
        SCOPED_TRACE(target);
        ResetLog();
        std::remove(path.c_str());
        std::ofstream(precious, std::ios::binary) << "the player's own";
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
        const unsigned boxes = MessageBoxCountForTesting();
        InitLog(path.c_str());
        ErrorLog::WriteLine("INFO: logged");
        EXPECT_EQ(MessageBoxCountForTesting(), boxes);
        struct stat info{};
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_NE(ReadAll(path).find("INFO: logged"), std::string::npos);
        EXPECT_EQ(ReadAll(precious), "the player's own");
        EXPECT_FALSE(std::ifstream(absent).good());
    }
    // A log file that is another name of the player's file: that file keeps
    // its contents, the log gets a file of its own.
    ResetLog();
    std::remove(path.c_str());
    std::ofstream(precious, std::ios::binary) << "the player's own";
    ASSERT_EQ(link(precious.c_str(), path.c_str()), 0);
    InitLog(path.c_str());
    ErrorLog::WriteLine("INFO: logged");
    EXPECT_EQ(ReadAll(precious), "the player's own");
    EXPECT_NE(ReadAll(path).find("INFO: logged"), std::string::npos);
}

TEST_F(ReportTest, FlagsAndFileNames)
{
    // Without a file name only the box bit survives.
    ErrorLog::SetFlags(3);
    EXPECT_EQ(ErrorLog::GetFlags(), 1);
    InitLog(nullptr);
    EXPECT_EQ(ErrorLog::GetFlags(), 1);
    SetMessageBoxAnswerForTesting(IDYES);
    EXPECT_TRUE(Report("ERROR: box only", true));

    // The same name again neither recreates nor empties the file.
    std::string path = Path("same.txt");
    InitLog(path.c_str());
    ErrorLog::WriteLine("INFO: kept");
    std::string before = ReadAll(path);
    ErrorLog::SetLogFile(path.c_str());
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_NE(before.find("INFO: kept"), std::string::npos);

    // A null name forgets the name but keeps the file open.
    ErrorLog::SetLogFile(nullptr);
    EXPECT_STREQ(ErrorLog::GetFileName(), "");
    ErrorLog::WriteLine("INFO: still open");
    EXPECT_NE(ReadAll(path).find("INFO: still open"), std::string::npos);
    ErrorLog::SetFlags(3);
    EXPECT_EQ(ErrorLog::GetFlags(), 1);

    // A new name replaces the file; an existing log of that name is overwritten.
    std::string other = Path("other.txt");
    {
        std::ofstream old(other);
        old << "old content that must go";
    }
    ErrorLog::SetLogFile(other.c_str());
    EXPECT_EQ(ReadAll(other), "1000: T A R R O W M E R E  log file:\r\n\r\n");
    ErrorLog::WriteLine("INFO: new");
    EXPECT_EQ(ReadAll(path).find("INFO: new"), std::string::npos);

    // Names longer than 79 characters are cut.
    std::string longName = Path("") + std::string(200, 'n');
    ErrorLog::SetLogFile(longName.c_str());
    EXPECT_EQ(std::string(ErrorLog::GetFileName()), longName.substr(0, 79));

    EXPECT_TRUE(ReportCode(E_FAIL));
    ShutdownLog();
}

TEST_F(ReportTest, LinesBeforeTheLogOpensAreKeptForItWhenAsked)
{
    // Without asking nothing is kept.
    Report("ERROR: lost", true);
    ErrorLog::KeepLinesUntilOpen();
    g_fakeMs = 20;
    ErrorLog::WriteLine("ERROR/WARNING: HarnelArchive: Cannot read file \"main.dat\"");
    EXPECT_TRUE(Report("ERROR: early report", true));
    EXPECT_EQ(ErrorLog::GetFlags(), 0) << "keeping lines shows no box";
    std::string path = Path("early.txt");
    g_fakeMs = 1000;
    InitLog(path.c_str());
    ErrorLog::WriteLine("INFO: later");
    EXPECT_EQ(ReadAll(path), "1000: T A R R O W M E R E  log file:\r\n\r\n"
                             "20: ERROR/WARNING: HarnelArchive: Cannot read file \"main.dat\"\r\n"
                             "20: ERROR: early report\r\n"
                             "1000: INFO: later\r\n");
    // The next file gets them no more.
    std::string next = Path("next.txt");
    ErrorLog::SetLogFile(next.c_str());
    EXPECT_EQ(ReadAll(next), "1000: T A R R O W M E R E  log file:\r\n\r\n");

    // What does not fit is counted; closing the log drops what was kept.
    ResetLog();
    ErrorLog::KeepLinesUntilOpen();
    const std::string line(1000, 'x');
    for (int i = 0; i < 20; ++i)
        ErrorLog::WriteLine(line.c_str());
    std::string full = Path("full.txt");
    InitLog(full.c_str());
    const std::string text = ReadAll(full);
    EXPECT_LE(text.size(), ErrorLog::kMaxEarlyBytes + 200);
    EXPECT_NE(text.find("WARNING: 12 earlier lines did not fit before the log opened"), std::string::npos) << text;
    ResetLog();
    ErrorLog::KeepLinesUntilOpen();
    ErrorLog::WriteLine("INFO: dropped");
    ResetLog();
    std::string after = Path("after.txt");
    InitLog(after.c_str());
    EXPECT_EQ(ReadAll(after).find("dropped"), std::string::npos);
}

TEST_F(ReportTest, TheLogRollsOverPastItsBound)
{
    std::string path = Path("big.txt");
    ErrorLog::SetThinning(false); // the lines are one text
    ErrorLog::SetMaxFileSize(4096);
    InitLog(path.c_str());
    const std::string line(90, 'y'); // 96 bytes a line with "1000: " and the line end
    for (int i = 0; i < 60; ++i) // about 6,000 bytes: one turn
        ErrorLog::WriteLine((std::to_string(i) + line).c_str());
    ErrorLog::SetMaxFileSize(ErrorLog::kDefaultMaxFileSize);
    const std::string older = ReadAll(path + ".1"), current = ReadAll(path);
    EXPECT_LE(older.size(), 4096u);
    EXPECT_LE(current.size(), 4096u);
    EXPECT_EQ(current.rfind("1000: T A R R O W M E R E  log file:\r\n\r\n"
                            "1000: INFO: The log passed 4096 bytes; the lines before are in " + path + ".1\r\n", 0),
              0u) << current;
    EXPECT_NE(current.find("1000: 59yyy"), std::string::npos);
    // No line is lost at the turn, none is cut.
    const std::string both = older + current;
    for (int i = 0; i < 60; ++i)
        EXPECT_NE(both.find("1000: " + std::to_string(i) + line + "\r\n"), std::string::npos) << i;
    // Rolling over again replaces the older file.
    ErrorLog::SetMaxFileSize(4096);
    for (int i = 60; i < 160; ++i)
        ErrorLog::WriteLine((std::to_string(i) + line).c_str());
    ErrorLog::SetMaxFileSize(ErrorLog::kDefaultMaxFileSize);
    EXPECT_EQ(ReadAll(path + ".1").find("1000: 0yyy"), std::string::npos);
    EXPECT_LE(ReadAll(path).size(), 4096u);
}

TEST_F(ReportTest, StartUpErrorsShowOnTheTerminal)
{
    std::string path = Path("echo.txt");
    InitLog(path.c_str());
    testing::internal::CaptureStderr();
    ErrorLog::WriteLine("INFO: not shown");
    ErrorLog::SetTerminalEcho(true);
    ErrorLog::WriteLine("INFO: still not shown");
    ErrorLog::WriteLine("ERROR: Cannot host the network game: UDP port 9 cannot be opened");
    ErrorLog::WriteLine("Error loading Local\\texts.txt");
    ErrorLog::SetTerminalEcho(false);
    ErrorLog::WriteLine("ERROR: after the start-up");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tarrowmere: ERROR: Cannot host the network game: UDP port 9 cannot be opened\n"
              "tarrowmere: Error loading Local\\texts.txt\n");
    EXPECT_NE(ReadAll(path).find("ERROR: after the start-up"), std::string::npos);
}

// ---- thinning by rate

size_t CountOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// The counts of "(and N more like it ...)" and of "N lines left out ... here"
// in the text, added up.
uint64_t LeftOutCounted(const std::string& text)
{
    uint64_t total = 0;
    for (const char* mark : {"(and ", "INFO: "})
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
            const size_t number = at + std::strlen(mark);
            const size_t end = text.find_first_not_of("0123456789", number);
            const std::string after = text.substr(end, 40);
            if (end > number && (after.rfind(" more like it left out of the log)", 0) == 0 ||
                                 after.rfind(" lines left out of the log here", 0) == 0))
                total += std::stoull(text.substr(number, end - number));
        }
    return total;
}

TEST(ThinningKeys, ALinesNumbersAreTakenOut)
{
    const struct {
        const char* line;
        const char* key;
    } cases[] = {
        {"\tSetting being state (pos [1203, 88])", "\tSetting being state (pos [, ])"},
        {"WARNING: speedRatio is 0.0f in CharacterGfx::SetSpeedRatio.",
         "WARNING: speedRatio is .f in CharacterGfx::SetSpeedRatio."},
        {"ERROR: code 0x8876017C from device 2", "ERROR: code  from device "},
        {"0xZ and 10x3", "xZ and x"},
        {"Level_demo_village_pri.sta", "Level_demo_village_pri.sta"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorLog::ThinningKey(c.line), c.key) << c.line;
    EXPECT_EQ(ErrorLog::ThinningKey(nullptr), "");
}

// One text repeated without end, as a server's being states with a speed
// ratio of 0 make it: its first lines stay, then a few a second, each saying
// how many were left out; other texts go on being written; no more than
// 1 MB reaches the log in 20 s, and once the flood ends the text is written
// in full again.
TEST_F(ReportTest, AFloodOfOneTextKeepsItsFirstLinesAndAFewASecond)
{
    const std::string path = Path("flood.txt");
    g_fakeMs = 5000;
    InitLog(path.c_str());
    ErrorLog::SetFlags(ErrorLog::kWriteFile); // as the game reports: no boxes
    const size_t start = ReadAll(path).size();
    constexpr int kPerMs = 12; // 12,000 lines a second, 240,000 in 20 s
    uint64_t sent = 0;
    for (int ms = 0; ms < 20000; ++ms, ++g_fakeMs) {
        for (int i = 0; i < kPerMs; ++i, ++sent)
            Report(("WARNING: speedRatio is 0.0f in CharacterGfx::SetSpeedRatio. (being " + std::to_string(i) +
                    ")").c_str());
        if (ms % 1000 == 0)
            ErrorLog::WriteLine(("INFO: second " + std::to_string(ms / 1000)).c_str());
    }
    std::string text = ReadAll(path);
    EXPECT_LE(text.size() - start, size_t(1) << 20);
    // The first lines, then about ten a second.
    EXPECT_NE(text.find("5000: WARNING: speedRatio is 0.0f in CharacterGfx::SetSpeedRatio. (being 0)\r\n"
                        "5000: WARNING: speedRatio is 0.0f in CharacterGfx::SetSpeedRatio. (being 1)\r\n"),
              std::string::npos);
    const size_t written = CountOf(text, "WARNING: speedRatio");
    EXPECT_GE(written, size_t(ErrorLog::kLinesPerTextAtOnce));
    EXPECT_LE(written, ErrorLog::kLinesPerTextAtOnce + 20 * ErrorLog::kLinesPerTextPerSecond + 1);
    EXPECT_GT(CountOf(text, " more like it left out of the log)"), 100u);
    for (int second = 0; second < 20; ++second)
        EXPECT_NE(text.find("INFO: second " + std::to_string(second) + "\r\n"), std::string::npos) << second;

    // Ten quiet seconds later the text's first lines are written again, the
    // first of them with the count of the flood's last lines left out.
    g_fakeMs += 10000;
    for (int i = 0; i < int(ErrorLog::kLinesPerTextAtOnce); ++i, ++sent)
        ErrorLog::WriteLine(("WARNING: speedRatio is 0.0f in CharacterGfx::SetSpeedRatio. (being " +
                             std::to_string(i) + ")").c_str());
    text = ReadAll(path);
    EXPECT_EQ(CountOf(text, "WARNING: speedRatio"), written + ErrorLog::kLinesPerTextAtOnce);
    EXPECT_EQ(CountOf(text, "WARNING: speedRatio") + LeftOutCounted(text), sent) << "every line written or counted";
}

// Texts that differ in words, not numbers (names a peer chose, say) each get
// their first lines, and all of them together are held to the log's byte
// budget: no more than 1 MB in 20 s, with the lines left out counted where
// the log takes lines again; a line too long is cut.
TEST_F(ReportTest, AFloodOfTextsThatAllDifferIsHeldToTheBytesBudget)
{
    const std::string path = Path("names.txt");
    g_fakeMs = 5000;
    InitLog(path.c_str());
    ErrorLog::SetFlags(ErrorLog::kWriteFile);
    const size_t start = ReadAll(path).size();
    auto name = [](uint64_t n) {
        std::string s;
        for (; n; n /= 26)
            s += char('a' + n % 26);
        return s;
    };
    uint64_t sent = 0;
    for (int ms = 0; ms < 20000; ++ms, ++g_fakeMs)
        for (int i = 0; i < 5; ++i)
            Report(("INFO: Network player joined: name " + name(++sent) + std::string(60, '_')).c_str());
    std::string text = ReadAll(path);
    EXPECT_LE(text.size() - start, size_t(1) << 20);
    EXPECT_GT(text.size() - start, size_t(ErrorLog::kBytesAtOnce)) << "the budget refills";
    EXPECT_GT(CountOf(text, "lines left out of the log here: too many at once"), 0u);

    // The budget refilled, an overlong line is written cut, after the count
    // of the flood's last lines left out.
    g_fakeMs += 60000;
    ErrorLog::WriteLine(std::string(100000, 'z').c_str());
    text = ReadAll(path);
    EXPECT_EQ(CountOf(text, "Network player joined") + LeftOutCounted(text), sent);
    const size_t at = text.find(std::string(ErrorLog::kMaxLineBytes, 'z') +
                                " ... (the rest of the line left out of the log)\r\n");
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(text.find(std::string(ErrorLog::kMaxLineBytes + 1, 'z')), std::string::npos);
}

// The notes' counts of one kind ("N errors", "1 warning", "N other lines"),
// added up.
uint64_t LeftOutOfKind(const std::string& text, const std::string& singular, const std::string& plural)
{
    uint64_t total = 0;
    const std::string mark = " lines left out of the log here: too many at once (";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
        const std::string counts = text.substr(at + mark.size(), text.find(')', at) - at - mark.size());
        for (size_t from = 0; from < counts.size();) {
            const size_t space = counts.find(' ', from), comma = std::min(counts.find(", ", from), counts.size());
            const std::string kind = counts.substr(space + 1, comma - space - 1);
            if (kind == singular || kind == plural)
                total += std::stoull(counts.substr(from, space - from));
            from = comma + 2;
        }
    }
    return total;
}

// A flood of lines that differ in their letters (names a peer chose) leaves
// room for the lines of the kinds it is not: ERROR and WARNING lines each
// have a share of the bytes that other kinds do not take, while the flood,
// of whatever kind, stays held to the log's budget. The line that says why a session ended is written whatever the
// flood; the notes count what they left out by kind.
TEST_F(ReportTest, AFloodOfOneKindLeavesRoomForTheOthersAndForTheEnd)
{
    const struct {
        const char* flood;   // the kind that floods
        const char* singular; // its name in the notes
        const char* plural;
        std::vector<const char*> others; // lines of other kinds, all written
    } cases[] = {
        {"Can't create .PRO object with direction:", "other line", "other lines", {"ERROR: Level", "Warning: Sound"}},
        {"ERROR: Unknown type", "error", "errors", {"WARNING: Sound"}},
        {"WARNING: Unknown sound", "warning", "warnings", {"ERROR: Level"}},
    };
    auto name = [](uint64_t n) {
        std::string s;
        for (; n; n /= 26)
            s += char('a' + n % 26);
        return s;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flood);
        ResetLog();
        ErrorLog::SetThinning(true);
        const std::string path = Path("kinds.txt");
        g_fakeMs = 5000;
        InitLog(path.c_str());
        ErrorLog::SetFlags(ErrorLog::kWriteFile);
        const size_t start = ReadAll(path).size();
        uint64_t sent = 0, others = 0;
        for (int ms = 0; ms < 10000; ++ms, ++g_fakeMs) {
            for (int i = 0; i < 8; ++i)
                Report((std::string(c.flood) + " " + name(++sent) + std::string(40, '_')).c_str());
            // Now and then a line of each other kind, each of a text of its own.
            if (ms % 125 == 0)
                for (const char* other : c.others)
                    Report((std::string(other) + " " + name(++others) + " cannot be loaded").c_str());
        }
        ErrorLog::WriteEndingLine("ERROR: Network level cannot be loaded; the session ends");
        const std::string text = ReadAll(path);
        EXPECT_LE(text.size() - start, ErrorLog::kBytesAtOnce + 10 * ErrorLog::kBytesPerSecond + 1024);
        for (const char* other : c.others)
            EXPECT_EQ(CountOf(text, std::string(other) + " "), 80u) << other;
        EXPECT_NE(text.find("ERROR: Network level cannot be loaded; the session ends\r\n"), std::string::npos);
        // The flood's lines left out are counted under its kind, and the
        // note before the end line says so.
        const uint64_t written = CountOf(text, std::string(c.flood) + " ");
        EXPECT_LT(written, sent);
        EXPECT_EQ(written + LeftOutOfKind(text, c.singular, c.plural), sent);
        EXPECT_EQ(LeftOutCounted(text), sent - written);
        const size_t end = text.find("ERROR: Network level cannot be loaded");
        const size_t note = text.rfind("lines left out of the log here", end);
        ASSERT_NE(note, std::string::npos);
        const size_t endLine = text.rfind('\n', end) + 1;
        EXPECT_GT(note, text.rfind('\n', endLine - 2)) << "the note is the line before the end";
    }
}

// Two games started in one folder: the second finds the log's name held by
// the first and writes a log of its own, named on the terminal; the first
// game's log is left whole.
TEST_F(ReportTest, ALogHeldByAnotherRunningGameIsLeftToIt)
{
    const std::string path = Path("log.txt");
    {
        std::ofstream first(path, std::ios::binary);
        first << "the first game's lines\r\n";
    }
    // The other game's hold on its log, as its own open file and lock.
    HANDLE other = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, ~DWORD(0), ~DWORD(0),
                           nullptr));

    testing::internal::CaptureStderr();
    InitLog(path.c_str());
    ErrorLog::WriteLine("INFO: the second game");
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string own = Path("log.2.txt");
    EXPECT_EQ(std::string(ErrorLog::GetFileName()), own);
    EXPECT_EQ(said, "tarrowmere: " + path + " is the log of another game running in this folder; this game's log is " +
                        own + "\n");
    EXPECT_EQ(ReadAll(path), "the first game's lines\r\n");
    EXPECT_NE(ReadAll(own).find("INFO: the second game"), std::string::npos);
    // Its own name again changes nothing.
    ErrorLog::SetLogFile(path.c_str());
    EXPECT_NE(ReadAll(own).find("INFO: the second game"), std::string::npos);

    // A log that rolls over keeps its hold on its name.
    ErrorLog::SetMaxFileSize(4096);
    for (int i = 0; i < 60; ++i)
        ErrorLog::WriteLine((std::string(1, char('a' + i % 26)) + std::string(90, 'y')).c_str());
    ErrorLog::SetMaxFileSize(ErrorLog::kDefaultMaxFileSize);
    EXPECT_NE(ReadAll(own).find("INFO: The log passed 4096 bytes"), std::string::npos);
    HANDLE probe = CreateFileA(own.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               0, nullptr);
    ASSERT_NE(probe, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(LockFileEx(probe, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    CloseHandle(probe);

    // Once both have ended, a lone game takes the name again.
    ResetLog();
    CloseHandle(other);
    testing::internal::CaptureStderr();
    InitLog(path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(std::string(ErrorLog::GetFileName()), path);
    EXPECT_EQ(ReadAll(path), "1000: T A R R O W M E R E  log file:\r\n\r\n");
}

TEST(RepeatedLines, CountedOneTenHundred)
{
    RepeatedLine line;
    std::vector<uint64_t> logged;
    for (int i = 0; i < 20000; ++i)
        if (const uint64_t n = line.Count())
            logged.push_back(n);
    EXPECT_EQ(logged, (std::vector<uint64_t>{1, 10, 100, 1000, 10000}));
    EXPECT_EQ(RepeatedLine::Text("WARNING: x", 1), "WARNING: x");
    EXPECT_EQ(RepeatedLine::Text("WARNING: x", 100), "WARNING: x (100 times so far)");

    // Per name: once each, and the names past the bound thinned together.
    RepeatedNames names;
    EXPECT_EQ(names.Count("a.wav"), 1u);
    EXPECT_EQ(names.Count("a.wav"), 0u);
    EXPECT_EQ(names.Count("b.wav"), 1u);
    for (size_t i = 2; i < RepeatedNames::kMaxNames; ++i)
        EXPECT_EQ(names.Count((std::to_string(i) + ".wav").c_str()), 1u);
    int logged2 = 0;
    for (int i = 0; i < 1000; ++i)
        logged2 += names.Count((std::to_string(i) + ".late").c_str()) != 0;
    EXPECT_EQ(logged2, 4); // 1, 10, 100, 1000
    EXPECT_EQ(names.Count("a.wav"), 0u);
}

TEST(ExceptionFamily, MessagesAndCatchOrder)
{
    Orvel::SystemError error("sd3d8-tex", static_cast<HRESULT>(0x8876017Cu));
    EXPECT_STREQ(error.GetMessage().GetBegin(), "sd3d8-tex(8876017c)");
    EXPECT_EQ(error.GetCode(), static_cast<HRESULT>(0x8876017Cu));

    Orvel::SystemError copy = error;
    EXPECT_EQ(copy.GetMessage().GetBegin(), error.GetMessage().GetBegin()); // shared block
    EXPECT_EQ(copy.GetCode(), error.GetCode());

    auto classify = [](auto thrower) -> std::string {
        try {
            thrower();
        } catch (const Orvel::GeneralError&) {
            return "general";
        } catch (const Orvel::InternalError& e) {
            return std::string("internal:") + e.GetMessage().GetBegin();
        } catch (const Orvel::Error&) {
            return "error";
        } catch (const Orvel::Interrupt& e) {
            return e.GetMessage().IsEmpty() ? "interrupt" : "interrupt?";
        } catch (const Orvel::Exception& e) {
            return std::string("exception:") + e.GetMessage().GetBegin();
        }
        return "none";
    };
    EXPECT_EQ(classify([] { throw Orvel::GeneralError(); }), "general");
    EXPECT_EQ(classify([] { throw Orvel::InternalError("fr-gs-v"); }), "internal:fr-gs-v");
    EXPECT_EQ(classify([] { throw Orvel::SystemError("x", E_FAIL); }), "error");
    EXPECT_EQ(classify([] { throw Orvel::Interrupt(); }), "interrupt");
    EXPECT_EQ(classify([] { throw Orvel::Exception("video"); }), "exception:video");
}

} // namespace
