// The error log: line format, flags, error boxes and their answers.
#include "foundation/Report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Exception.h"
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

TEST_F(ReportTest, UncreatableLogFileEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string path = Path("missing-folder/log.txt");
    EXPECT_EXIT(
        {
            SetMessageBoxAnswerForTesting(IDOK);
            InitLog(path.c_str());
            std::exit(0);
        },
        testing::ExitedWithCode(static_cast<int>(FATAL_EXIT_CODE)), "");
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
