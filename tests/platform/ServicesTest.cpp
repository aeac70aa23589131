// Time, random numbers, the code page and message boxes.
#include <gtest/gtest.h>

#include <SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/CodePage.h"
#include "platform/window/MessageBox.h"
#include "platform/core/Random.h"
#include "platform/threads/Time.h"

namespace {

uint64_t g_fakeMs = 0;
uint64_t FakeMs()
{
    return g_fakeMs;
}

TEST(TimeTest, MillisecondTimersShareOneSixtyFourBitSource)
{
    SetMillisecondSourceForTesting(FakeMs);
    g_fakeMs = (1ull << 32) - 2;
    EXPECT_EQ(timeGetTime(), 0xFFFFFFFEu);
    g_fakeMs += 5; // past the 32-bit wrap
    EXPECT_EQ(timeGetTime(), 3u);
    EXPECT_EQ(GetTickCount(), 3u);
    EXPECT_EQ(GetTickCount64(), (1ull << 32) + 3);
    SetMillisecondSourceForTesting(nullptr);

    ULONGLONG before = GetTickCount64();
    Sleep(15);
    EXPECT_GE(GetTickCount64() - before, 14u);
}

TEST(RandomTest, SequenceFollowsTheSeed)
{
    // The classic generator's first values for seed 1.
    GameSRand(1);
    std::vector<int> first;
    for (int i = 0; i < 6; ++i)
        first.push_back(GameRand());
    EXPECT_EQ(first, (std::vector<int>{41, 18467, 6334, 26500, 19169, 15724}));

    GameSRand(12345);
    std::vector<int> a, b;
    for (int i = 0; i < 1000; ++i)
        a.push_back(GameRand());
    GameSRand(12345);
    for (int i = 0; i < 1000; ++i)
        b.push_back(GameRand());
    EXPECT_EQ(a, b);
    int low = GAME_RAND_MAX, high = 0;
    for (int value : a) {
        low = std::min(low, value);
        high = std::max(high, value);
    }
    EXPECT_GE(low, 0);
    EXPECT_LE(high, GAME_RAND_MAX);
    EXPECT_GT(high - low, 30000); // it spans the range
}

TEST(CodePageTest, TableLettersAndEveryOtherByteRoundTrip)
{
    struct Pair {
        unsigned char byte;
        char16_t unit;
    };
    const Pair table[] = {{0xC8, 0x010C}, {0xE8, 0x010D}, {0xCF, 0x010E}, {0xEF, 0x010F}, {0xCC, 0x011A},
                          {0xEC, 0x011B}, {0xD8, 0x0158}, {0xF8, 0x0159}, {0x8A, 0x0160}, {0x9A, 0x0161},
                          {0x8D, 0x0164}, {0x9D, 0x0165}, {0xD9, 0x016E}, {0xF9, 0x016F}, {0x8E, 0x017D},
                          {0x9E, 0x017E}};
    for (const Pair& pair : table) {
        EXPECT_EQ(CodePageToWideChar(pair.byte), pair.unit) << int(pair.byte);
        EXPECT_EQ(WideCharToCodePage(pair.unit), pair.byte) << int(pair.unit);
    }
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(WideCharToCodePage(CodePageToWideChar(static_cast<unsigned char>(b))), b);
    EXPECT_EQ(CodePageToWideChar(0xE1), u'\u00E1');
    EXPECT_EQ(WideCharToCodePage(u'\u0141'), 0x41); // outside the table: the low byte
}

TEST(CodePageTest, BoundedConversionsStopAndTerminate)
{
    char narrow[8];
    EXPECT_EQ(WideToCodePage(narrow, u"abcdefghij", 4), 3u);
    EXPECT_STREQ(narrow, "abc");
    narrow[0] = 'x';
    EXPECT_EQ(WideToCodePage(narrow, u"abc", 0), 0u);
    EXPECT_EQ(narrow[0], 'x');
    EXPECT_EQ(WideToCodePage(narrow, u"\u0161ab", 8), 3u);
    EXPECT_STREQ(narrow, "\x9a" "ab");

    char16_t wide[8];
    EXPECT_EQ(CodePageToWide(wide, "\xe8\xe1z", 8), 3u);
    EXPECT_EQ(std::u16string(wide), u"\u010D\u00E1z");
    EXPECT_EQ(CodePageToWide(wide, "abcdef", 2), 1u);
    EXPECT_EQ(std::u16string(wide), u"a");

    EXPECT_EQ(CodePageToWide(std::string_view("\x8a\x41")), u"\u0160A");
    EXPECT_EQ(WideToCodePage(std::u16string_view(u"\u017Ez")), "\x9ez");
}

TEST(CodePageTest, Utf8ConversionsMarkWhatCannotBeCarried)
{
    EXPECT_EQ(CodePageToUtf8("\xc8" "ert \xe1"), "\u010C" "ert \u00E1");
    EXPECT_EQ(Utf8ToCodePage("\u010C" "ert \u00E1"), "\xc8" "ert \xe1");
    // È has no byte of its own here (0xC8 is Č), and neither has a kanji.
    EXPECT_EQ(Utf8ToCodePage("\u00C8\u6F22!"), "?" "?!");
    // Malformed sequences (a lone continuation byte, a cut sequence, an
    // overlong form) each become one '?'.
    EXPECT_EQ(Utf8ToCodePage("a\x80" "b\xc4" "c\xc0\xaf" "d"), "a?b?c?d");
    EXPECT_EQ(WideToUtf8(u"\u010Cx\U0001F600"), "\u010Cx\U0001F600");
    EXPECT_EQ(Utf8ToWide("\u010Cx\U0001F600"), u"\u010Cx\U0001F600");
    EXPECT_EQ(Utf8ToWide("\xed\xa0\x80"), u"?"); // an encoded surrogate
}

class MessageBoxTest : public testing::Test {
protected:
    void TearDown() override { SetMessageBoxAnswerForTesting(0); }
};

TEST_F(MessageBoxTest, InstalledAnswersAreGivenAndTheBoxIsRecorded)
{
    unsigned before = MessageBoxCountForTesting();
    for (int answer : {IDYES, IDNO, IDCANCEL}) {
        SetMessageBoxAnswerForTesting(answer);
        EXPECT_EQ(MessageBoxA(nullptr, "Can't open file", "Error Message",
                              MB_TASKMODAL | MB_ICONERROR | MB_YESNOCANCEL),
                  answer);
    }
    EXPECT_EQ(MessageBoxCountForTesting(), before + 3);
    MessageBoxRecord last = LastMessageBoxForTesting();
    EXPECT_EQ(last.text, "Can't open file");
    EXPECT_EQ(last.caption, "Error Message");
    EXPECT_EQ(last.type, MB_TASKMODAL | MB_ICONERROR | MB_YESNOCANCEL);
}

TEST_F(MessageBoxTest, WithoutADisplayTheTextGoesToStandardErrorAndTheDefaultAnswers)
{
    // The test runner's video driver is the dummy one (on a display, the
    // driver is put back for the tests after this one).
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const std::string kept = driver ? driver : "";
    struct PutBack {
        const std::string& driver;
        ~PutBack() { driver.empty() ? unsetenv("SDL_VIDEODRIVER") : setenv("SDL_VIDEODRIVER", driver.c_str(), 1); }
    } putBack{kept};
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    struct Case {
        UINT type;
        int answer;
    };
    const Case cases[] = {
        {MB_OK, IDOK},
        {MB_YESNOCANCEL | MB_ICONERROR, IDYES},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_OKCANCEL | MB_DEFBUTTON3, IDOK}, // no third button: the first
        {MB_RETRYCANCEL, IDRETRY},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        int answer = MessageBoxA(nullptr, "Some \xe8text", "Caption", c.type);
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, c.answer) << c.type;
        EXPECT_EQ(printed, "Caption: Some \u010Dtext\n");
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, MB_OK), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ": \n");
}

// The processes whose parent is the one given, and those of a process
// group, from /proc: {pid, state}.
std::vector<std::pair<pid_t, char>> ProcessesWhere(int field, pid_t value)
{
    std::vector<std::pair<pid_t, char>> found;
    DIR* proc = opendir("/proc");
    if (!proc)
        return found;
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = pid_t(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t name = line.rfind(')');
        if (name == std::string::npos)
            continue;
        // After the name: state, parent, process group.
        std::istringstream rest(line.substr(name + 2));
        char state = 0;
        pid_t fields[2] = {0, 0};
        rest >> state >> fields[0] >> fields[1];
        if (fields[field] == value)
            found.emplace_back(pid, state);
    }
    closedir(proc);
    return found;
}

// Whether the process and every other one of its group are gone (at most
// zombies that wait for the system to take them).
bool GroupGone(pid_t group)
{
    std::ifstream stat("/proc/" + std::to_string(group) + "/stat");
    std::string line;
    std::getline(stat, line);
    bool gone = line.empty() || line.substr(line.rfind(')') + 2, 1) == "Z";
    for (const auto& [pid, state] : ProcessesWhere(1, group))
        gone = gone && state == 'Z';
    return gone;
}

int g_boxStatus = 0;

// Shows a box nobody answers (by the stand-in command when one is given) in
// a process of its own, asks it to end by the signal (SIGTERM, as
// timeout(1) sends it, or SIGINT, as Ctrl-C does)
// once the box's process is there, and gives back how the program ended
// (its wait status; exit 5 when no box could be shown) and the process
// group of the box (0 when none was seen).
std::pair<int, pid_t> AskToEndWhileABoxIsUp(const std::vector<std::string>& standIn, int signal = SIGTERM)
{
    // Named by the test's process; its death test's process, started
    // again, finds the name it was given.
    setenv("TM_TEST_BOX_FILE", (testing::TempDir() + "box-process-" + std::to_string(getpid())).c_str(), 0);
    const std::string boxFile = std::getenv("TM_TEST_BOX_FILE");
    std::remove(boxFile.c_str());
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SetMessageBoxCommandForTesting(standIn);
            std::thread([&] {
                // A program that does not end is ended here, with another status.
                for (int i = 0; i < 6000; ++i) {
                    const auto children = ProcessesWhere(0, getpid());
                    if (!children.empty()) {
                        std::ofstream(boxFile) << children.front().first;
                        SDL_Delay(500); // the box on the screen
                        raise(signal);
                        break;
                    }
                    SDL_Delay(10);
                }
                SDL_Delay(60000);
                std::_Exit(4);
            }).detach();
            MessageBoxA(nullptr, "Nobody answers this box.", "Caption", MB_OK | MB_ICONERROR);
            std::_Exit(5);
        },
        [](int status) {
            g_boxStatus = status;
            return true;
        },
        "");
    GTEST_FLAG_SET(death_test_style, style);
    pid_t group = 0;
    std::ifstream(boxFile) >> group;
    std::remove(boxFile.c_str());
    return {g_boxStatus, group};
}

// The program ended with status 0, and the box's processes with it.
void ExpectEndedWithItsBox(int status, pid_t group)
{
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ASSERT_GT(group, 0) << "no box process was seen";
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i, SDL_Delay(10))
        gone = GroupGone(group);
    EXPECT_TRUE(gone) << "the box's processes outlived the program";
    kill(-group, SIGKILL);
}

// A box that nobody answers: asked to end, the program ends with status 0
// within its grace, and the box's processes end with it. The stand-in for
// the window system's box is a process with one of its own, as the window
// system's box starts.
TEST_F(MessageBoxTest, AnUnansweredBoxEndsWithTheProgramAskedToEnd)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        const auto [status, group] = AskToEndWhileABoxIsUp({"/bin/sh", "-c", "sleep 600 & sleep 600"}, signal);
        ExpectEndedWithItsBox(status, group);
    }
}

// The same with the display's own box, where it can show one.
TEST_F(MessageBoxTest, AnUnansweredBoxOnADisplayEndsWithTheProgramAskedToEnd)
{
    const char* display = std::getenv("DISPLAY");
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (!display || !*display || (driver && std::string(driver) != "x11"))
        GTEST_SKIP() << "no display";
    const auto [status, group] = AskToEndWhileABoxIsUp({});
    if (WIFEXITED(status) && WEXITSTATUS(status) == 5)
        GTEST_SKIP() << "the display shows no boxes (no fonts for them?)";
    ExpectEndedWithItsBox(status, group);
}

TEST(ExitProcessTest, EndsTheProcessWithTheCodeGiven)
{
    // Forked at the call, so the child sees the path chosen here.
    std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(ExitProcess(FATAL_EXIT_CODE), testing::ExitedWithCode(1), "");
    // Buffered output reaches its file before the process ends.
    std::string path = testing::TempDir() + "tm_exit_flush_" + std::to_string(getpid()) + ".txt";
    EXPECT_EXIT(
        {
            FILE* out = fopen(path.c_str(), "w");
            setvbuf(out, nullptr, _IOFBF, 4096);
            fputs("flushed", out);
            ExitProcess(3);
        },
        testing::ExitedWithCode(3), "");
    GTEST_FLAG_SET(death_test_style, style);
    FILE* in = fopen(path.c_str(), "r");
    ASSERT_NE(in, nullptr);
    char text[16] = {};
    EXPECT_EQ(fread(text, 1, sizeof text - 1, in), 7u);
    fclose(in);
    remove(path.c_str());
    EXPECT_STREQ(text, "flushed");
}

} // namespace
