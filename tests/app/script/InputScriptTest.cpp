// The input script reader (good and refused lines, with their line numbers),
// the state line's fields and the fixed clock of a scripted run.
#include <gtest/gtest.h>

#include "app/script/InputScript.h"
#include "platform/dinput/DInput.h"
#include "platform/threads/Time.h"

namespace {

// Runs short scripts through ParseInputScript and compares the steps it fills in, or its error
// text, with tables of expected values. The good table goes through the command forms, and the
// refused one pairs a bad line with its exact message, so a reworded message or a changed limit
// has to be carried over here. InputScriptFieldValue is checked on a hand-written state line, with
// no game running. The last test puts the tick functions on ScriptClock and has to take them off
// again, because the switch outlives the test.
struct GoodLine {
    const char* text;
    ScriptOp op;
    int64_t a, b;
    int button;
    const char* word;
};

TEST(InputScriptTest, ReadsEveryCommand)
{
    // What a and b hold depends on the command: x and y for a position, while a count of passes
    // lands in a for wait but in b for waituntil and aim. Buttons are numbered left 0, right 1,
    // middle 2. The value a waituntil waits for goes to step.value, which these rows do not hold;
    // the next test checks one.
    const GoodLine cases[] = {
        {"seed 4294967295", ScriptOp::Seed, 4294967295LL, 0, 0, ""},
        {"move 0 0", ScriptOp::Move, 0, 0, 0, ""},
        {"move 1023 767", ScriptOp::Move, 1023, 767, 0, ""},
        {"press left", ScriptOp::Press, 0, 0, 0, ""},
        {"release right", ScriptOp::Release, 0, 0, 1, ""},
        {"click middle 10 20", ScriptOp::Click, 10, 20, 2, ""},
        {"keydown escape", ScriptOp::KeyDown, DIK_ESCAPE, 0, 0, ""},
        {"keyup F12", ScriptOp::KeyUp, DIK_F12, 0, 0, ""},
        {"key RETURN", ScriptOp::Key, DIK_RETURN, 0, 0, ""},
        {"text hello  there  # a comment", ScriptOp::Text, 0, 0, 0, "hello  there"},
        {"text a\\\\b\\r\\e\\b\\s", ScriptOp::Text, 0, 0, 0, "a\\b\r\x1b\b "},
        {"focus off", ScriptOp::Focus, 0, 0, 0, ""},
        {"focus on", ScriptOp::Focus, 1, 0, 0, ""},
        {"\twait 3\r", ScriptOp::Wait, 3, 0, 0, ""},
        {"waituntil state 2 500", ScriptOp::WaitUntil, 0, 500, 0, "state"},
        {"waituntil moved 1 50", ScriptOp::WaitUntil, 0, 50, 0, "moved"},
        {"waituntil health.wolf_grey hurt 9", ScriptOp::WaitUntil, 0, 9, 0, "health.wolf_grey"},
        {"waituntil effects.wolf_grey 50 9", ScriptOp::WaitUntil, 0, 9, 0, "effects.wolf_grey"},
        {"waituntil marks.grave_fiend seal2+slow 9", ScriptOp::WaitUntil, 0, 9, 0, "marks.grave_fiend"},
        {"waituntil flying vidergo:16 9", ScriptOp::WaitUntil, 0, 9, 0, "flying"},
        {"waituntil afflicted poison:8+slow:70 9", ScriptOp::WaitUntil, 0, 9, 0, "afflicted"},
        {"aim wolf_grey 300", ScriptOp::Aim, 0, 300, 0, "wolf_grey"},
        {"checkpoint after-the_wolf2", ScriptOp::Checkpoint, 0, 0, 0, "after-the_wolf2"},
    };
    // Blanks inside a text stay while those before the # go, so "hello  there  # a comment" gives
    // "hello  there". A space at the very end can be written as \s, as the row with all the
    // escapes does.
    for (const GoodLine& c : cases) {
        SCOPED_TRACE(c.text);
        InputScript script;
        std::string error;
        // In a 1024 x 768 window the point 1023 767 is the last one accepted; the refused table
        // holds 1024 and 768, one past each edge.
        ASSERT_TRUE(ParseInputScript(c.text, 1024, 768, script, &error)) << error;
        ASSERT_EQ(script.steps.size(), 1u);
        const ScriptStep& step = script.steps[0];
        EXPECT_EQ(step.op, c.op);
        EXPECT_EQ(step.a, c.a);
        EXPECT_EQ(step.b, c.b);
        EXPECT_EQ(step.button, c.button);
        EXPECT_EQ(step.text, c.word);
        EXPECT_EQ(step.line, 1);
    }
}

TEST(InputScriptTest, KeepsLineNumbersPastCommentsAndBlankLines)
{
    InputScript script;
    ASSERT_TRUE(ParseInputScript("# start\n\nseed 7\r\n   \nwaituntil level village 10\ncheckpoint a", 640, 480,
                                 script, nullptr));
    ASSERT_EQ(script.steps.size(), 3u);
    EXPECT_EQ(script.steps[0].line, 3);
    EXPECT_EQ(script.steps[1].line, 5);
    EXPECT_EQ(script.steps[1].value, "village");
    EXPECT_EQ(script.steps[2].line, 6);
}

TEST(InputScriptTest, RefusesBadLinesWithTheirNumber)
{
    // Several rows sit just past a limit: 4294967296 is one more than 32 bits hold, and a count of
    // 0 passes is too small. 3x shows that a number with something behind it is refused whole, and
    // "health." that a name must follow the dot.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"move 1024 10", "line 2: the position 1024 10 is outside the 1024 x 768 window"},
        {"move 10 768", "line 2: the position 10 768 is outside the 1024 x 768 window"},
        {"move -1 10", "line 2: a position is two numbers of 0 or more"},
        {"move 10", "line 2: move takes 2 words"},
        {"click left 2000 5", "line 2: the position 2000 5 is outside the 1024 x 768 window"},
        {"press thumb", "line 2: no mouse button \"thumb\" (left, right, middle)"},
        {"key NOSUCHKEY", "line 2: no key \"NOSUCHKEY\""},
        {"keydown", "line 2: keydown takes 1 word"},
        {"waituntil magic 10 100", "line 2: the game state has no field \"magic\""},
        {"waituntil effects. 50 100", "line 2: the game state has no field \"effects.\""},
        {"waituntil health. hurt 100", "line 2: the game state has no field \"health.\""},
        {"waituntil health.a/b hurt 100", "line 2: the game state has no field \"health.a/b\""},
        {"waituntil state 2 0", "line 2: waituntil takes a limit of passes from 1 to 1000000"},
        {"wait 0", "line 2: wait takes a count of passes from 1 to 1000000"},
        {"wait 3x", "line 2: wait takes a count of passes from 1 to 1000000"},
        {"seed 4294967296", "line 2: a seed is a number from 0 to 4294967295"},
        {"checkpoint ../escape", "line 2: a checkpoint name is letters, digits, '_' and '-'"},
        {"focus maybe", "line 2: focus takes on or off"},
        {"text", "line 2: text takes the characters to type"},
        {"text ab\\q", "line 2: text knows the escapes \\r, \\e, \\b, \\s and \\\\"},
        {"text ab\\", "line 2: text knows the escapes \\r, \\e, \\b, \\s and \\\\"},
        {"aim wolf_grey", "line 2: aim takes 2 words"},
        {"aim wolf/grey 10", "line 2: a character type is letters, digits, '_' and '-'"},
        {"aim wolf_grey 0", "line 2: aim takes a limit of passes from 1 to 1000000"},
        {"jump 3", "line 2: no command \"jump\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        InputScript script;
        std::string error;
        EXPECT_FALSE(ParseInputScript(std::string("wait 1\n") + c.text + "\nwait 1\n", 1024, 768, script, &error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(InputScriptTest, ReadsFieldsOfAStateLine)
{
    const std::string line = "state=2 level=village x=600 y=230 health=40 items=(0,1:2,5,1) quests=-";
    EXPECT_EQ(InputScriptFieldValue(line, "state"), "2");
    EXPECT_EQ(InputScriptFieldValue(line, "x"), "600");
    EXPECT_EQ(InputScriptFieldValue(line, "items"), "(0,1:2,5,1)");
    EXPECT_EQ(InputScriptFieldValue(line, "level"), "village");
    EXPECT_EQ(InputScriptFieldValue(line, "money"), "");
    // The line does contain "stat", as the start of "state"; only a whole field name may match. An
    // unknown field gives an empty text.
    EXPECT_EQ(InputScriptFieldValue(line, "stat"), "");
}

TEST(InputScriptTest, TheClockAdvancesTwentyMillisecondsAPass)
{
    ScriptClock::Install(true);
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(start, ScriptClock::kStart);
    // timeGetTime and GetTickCount return 32 bits, so the 64-bit start is cut to a DWORD before
    // comparing.
    EXPECT_EQ(timeGetTime(), DWORD(start));
    EXPECT_EQ(GetTickCount64(), start); // reading does not move it
    ScriptClock::NextPass();
    ScriptClock::NextPass();
    EXPECT_EQ(GetTickCount64(), start + 40);
    EXPECT_EQ(GetTickCount(), DWORD(start + 40));
    // Without this the tests that run later in the same process would see a clock that stands
    // still between passes.
    ScriptClock::Install(false);
    EXPECT_NE(GetTickCount64(), start + 40);
}

} // namespace
