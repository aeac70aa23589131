// Time, random numbers, the code page and message boxes.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <vector>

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
    // The test runner's video driver is the dummy one.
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
