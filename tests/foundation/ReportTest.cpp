// The error log: line format, flags, error boxes and their answers.
#include "foundation/Report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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
