// Settings-script interpreter: lexer, grammar, evaluation and the file reader.
#include "foundation/Settings/SettingsScript.h"
#include "tests/common/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct RunResult
{
    bool parsed = false;
    std::string output; // everything printed (diagnostics and print statements)
    std::map<std::string, int32_t> vars;
    std::vector<std::string> order;
};

// Parses and runs a script, collects the variable table and empties it again.
RunResult RunScript(const std::string& script)
{
    RunResult r;
    ResetVariables();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(InitScriptSource(script.c_str()));
    std::unique_ptr<Prikaz> program(ParseScript());
    r.parsed = program != nullptr;
    if (program)
        program->Execute();
    r.output = testing::internal::GetCapturedStdout();
    for (int i = 0; i < GetVariableCount(); ++i) {
        r.vars[GetVariableName(i)] = GetVariableValue(i);
        r.order.push_back(GetVariableName(i));
    }
    ResetVariables();
    return r;
}

int32_t Value(const std::string& expression)
{
    RunResult r = RunScript("{ x = " + expression + "; }");
    EXPECT_TRUE(r.parsed) << expression << "\n" << r.output;
    EXPECT_EQ(r.output, "") << expression;
    return r.vars["x"];
}

struct ValueCase
{
    const char* expression;
    int32_t expected;
};

// Names each case by its expression rather than by its bytes.
void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << '"' << c.expression << '"';
}

class ScriptValue : public testing::TestWithParam<ValueCase>
{
};

TEST_P(ScriptValue, Evaluates)
{
    EXPECT_EQ(Value(GetParam().expression), GetParam().expected) << GetParam().expression;
}

INSTANTIATE_TEST_SUITE_P(
    Arithmetic, ScriptValue,
    testing::Values(ValueCase{"2 + 3 * 4", 14}, ValueCase{"(2 + 3) * 4", 20}, ValueCase{"8 / 4 / 2", 4},
                    ValueCase{"10 - 3 - 2", 5}, ValueCase{"-3 * 2", -6}, ValueCase{"2 * -3", -6},
                    ValueCase{"-(2 + 3)", -5}, ValueCase{"7 / 2", 3}, ValueCase{"-7 / 2", -3},
                    ValueCase{"1 < 2", 1}, ValueCase{"2 == 3", 0}, ValueCase{"3 != 2", 1},
                    ValueCase{"2 <= 2", 1}, ValueCase{"2 > 3", 0}, ValueCase{"3 >= 4", 0},
                    ValueCase{"1 + 1 == 2", 1},
                    // 32-bit wrap-around, in literals and arithmetic
                    ValueCase{"2147483647 + 1", INT32_MIN}, ValueCase{"4294967297", 1},
                    ValueCase{"65536 * 65536", 0},
                    // no defined quotient: 0 rather than a crash
                    ValueCase{"5 / 0", 0}, ValueCase{"5 / (1 - 1)", 0}, ValueCase{"(-2147483647 - 1) / -1", 0},
                    ValueCase{"-(-2147483647 - 1)", INT32_MIN}));

TEST(SettingsScript, CommentsAreSkippedAndTheirLinesCounted)
{
    RunResult r = RunScript("{ /* one\n two\n */ a = 1; /*/ still comment */ b = 2; /**/ c = 3; /* x **/ d = 4; }");
    ASSERT_TRUE(r.parsed) << r.output;
    EXPECT_EQ(r.vars["a"], 1);
    EXPECT_EQ(r.vars["b"], 2);
    EXPECT_EQ(r.vars["c"], 3);
    EXPECT_EQ(r.vars["d"], 4);

    // The error after a comment of two line ends is reported on line 3.
    r = RunScript("{ /*\n\n*/ a = 1; @ }");
    EXPECT_NE(r.output.find("ERROR at line 3, column"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("invalid character"), std::string::npos);
    EXPECT_EQ(r.vars["a"], 1);
}

TEST(SettingsScript, CommentReachingTheEndFails)
{
    RunResult r = RunScript("{ a = 1; /* open");
    EXPECT_NE(r.output.find("End of script in comment"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Syntactic analyzer can't continue"), std::string::npos);
    EXPECT_EQ(r.vars["a"], 1); // the statement before stays
}

TEST(SettingsScript, IdentifierLengthLimit)
{
    std::string ok(kMaxScriptIdentifier, 'a');
    RunResult r = RunScript("{ " + ok + " = 7; }");
    ASSERT_TRUE(r.parsed) << r.output;
    EXPECT_EQ(r.vars[ok], 7);

    std::string tooLong(kMaxScriptIdentifier + 1, 'b');
    r = RunScript("{ " + tooLong + " = 7; }");
    EXPECT_FALSE(r.parsed);
    EXPECT_NE(r.output.find("identificator too long"), std::string::npos);
    EXPECT_TRUE(r.vars.empty());
}

TEST(SettingsScript, IdentifierCharacters)
{
    // Underscores and digits are accepted after the first letter.
    RunResult r = RunScript("{ RenderState_Lighting = 137; Key2_b = 1; }");
    ASSERT_TRUE(r.parsed) << r.output;
    EXPECT_EQ(r.vars["RenderState_Lighting"], 137);
    EXPECT_EQ(r.vars["Key2_b"], 1);

    // A leading underscore is not a letter.
    r = RunScript("{ _x = 1; }");
    EXPECT_FALSE(r.parsed);
    EXPECT_NE(r.output.find("invalid character"), std::string::npos);

    // Bytes above 127 are not letters either.
    r = RunScript("{ a\xe8 = 1; }");
    EXPECT_NE(r.output.find("invalid character"), std::string::npos);

    // Keywords are case-sensitive: IF and Print are plain names.
    r = RunScript("{ IF = 1; Print = 2; While = 3; }");
    ASSERT_TRUE(r.parsed) << r.output;
    EXPECT_EQ(r.vars["IF"], 1);
    EXPECT_EQ(r.vars["Print"], 2);
    EXPECT_EQ(r.vars["While"], 3);
}

TEST(SettingsScript, TheVariableTableHolds255)
{
    std::string script = "{";
    for (int i = 0; i < kMaxScriptVariables; ++i)
        script += " v" + std::to_string(i) + " = " + std::to_string(i) + ";";
    script += " overflow = 1; }";
    RunResult r = RunScript(script);
    EXPECT_NE(r.output.find("ERROR: Too many variables."), std::string::npos) << r.output;
    EXPECT_EQ(r.order.size(), static_cast<size_t>(kMaxScriptVariables));
    EXPECT_EQ(r.vars.count("overflow"), 0u);
    EXPECT_EQ(r.vars["v254"], 254); // statements before the failure ran
    EXPECT_EQ(r.order.front(), "v0");

    // Reusing a known name with a full table works.
    ResetVariables();
    for (int i = 0; i < kMaxScriptVariables; ++i)
        ASSERT_NE(FindOrAddVariable(('n' + std::to_string(i)).c_str()), nullptr);
    int32_t* first = FindOrAddVariable("n0");
    EXPECT_EQ(first, FindOrAddVariable("n0"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(FindOrAddVariable("n255"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Too many variables.");
    ResetVariables();
    EXPECT_EQ(GetVariableCount(), 0);
}

TEST(SettingsScript, ControlFlow)
{
    RunResult r = RunScript("{ while (i < 3) i = i + 1; }");
    ASSERT_TRUE(r.parsed) << r.output;
    EXPECT_EQ(r.vars["i"], 3);

    r = RunScript("{ n = 5; f = 1; while (n > 1) { f = f * n; n = n - 1; } }");
    EXPECT_EQ(r.vars["f"], 120);

    r = RunScript("{ a = 2; if (a == 2) b = 1; else b = 2; if (a != 2) c = 1; else { c = 2; d = 3; } if (0) e = 1; }");
    ASSERT_TRUE(r.parsed) << r.output;
    EXPECT_EQ(r.vars["b"], 1);
    EXPECT_EQ(r.vars["c"], 2);
    EXPECT_EQ(r.vars["d"], 3);
    EXPECT_EQ(r.vars["e"], 0); // created by parsing, never assigned

    r = RunScript("{ print(6 * 7); print(-1); ;; { } x = 1; }");
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(r.output, "42\n-1\n");
    EXPECT_EQ(r.vars["x"], 1);

    // A variable met first in an expression is created with 0, in order of creation.
    r = RunScript("{ b = a + 1; }");
    EXPECT_EQ(r.order, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(r.vars["b"], 1);
}

TEST(SettingsScript, EndlessLoopsAreStoppedByTheStepBudget)
{
    SetScriptStepLimit(1000);
    struct Case
    {
        const char* script;
        bool stopped;
    };
    const Case cases[] = {
        {"{ while (1) Width = 1; }", true},
        {"{ while (1) { } }", true},
        {"{ while (1) while (0) x = 1; }", true},
        {"{ a = 1; while (a) if (a) a = 1; else a = 0; b = 2; }", true},
        // 300 turns of a two-step body fit in the budget.
        {"{ while (i < 300) i = i + 1; }", false},
    };
    for (const Case& c : cases)
    {
        RunResult r = RunScript(c.script);
        ASSERT_TRUE(r.parsed) << c.script;
        EXPECT_EQ(ScriptRanOutOfSteps(), c.stopped) << c.script;
        EXPECT_EQ(r.output.find("ERROR: Script stopped after 1000 steps (endless loop?)") != std::string::npos,
                  c.stopped)
            << c.script << "\n" << r.output;
    }
    // The statements after a stopped loop do not run; the next run starts afresh.
    EXPECT_EQ(RunScript("{ a = 1; while (a) if (a) a = 1; else a = 0; b = 2; }").vars["b"], 0);
    EXPECT_EQ(RunScript("{ while (i < 300) i = i + 1; }").vars["i"], 300);
    SetScriptStepLimit(0);
    EXPECT_EQ(RunScript("{ while (i < 100000) i = i + 1; }").vars["i"], 100000);
}

TEST(SettingsScript, SyntaxErrors)
{
    // A missing ";" drops the token in its place; the assignment stays.
    RunResult r = RunScript("{ a = 1 b = 2; c = 3; }");
    EXPECT_NE(r.output.find("unexpected symbol"), std::string::npos) << r.output;
    EXPECT_TRUE(r.parsed);
    EXPECT_EQ(r.vars["a"], 1);
    EXPECT_EQ(r.vars.count("c"), 0u); // the rest of the block is not parsed

    // A failing first statement fails the block.
    r = RunScript("{ = 1; a = 2; }");
    EXPECT_FALSE(r.parsed);

    // Two minus signs in a row and a second comparison are errors.
    r = RunScript("{ a = 1; b = --2; }");
    EXPECT_NE(r.output.find("unexpected symbol"), std::string::npos);
    EXPECT_EQ(r.vars["a"], 1);
    r = RunScript("{ a = 1; b = 1 < 2 < 3; c = 4; }");
    EXPECT_NE(r.output.find("unexpected symbol"), std::string::npos);
    EXPECT_EQ(r.vars.count("c"), 0u);

    // "!" must be followed by "=".
    r = RunScript("{ a = 1 ! 2; }");
    EXPECT_NE(r.output.find("'=' expected"), std::string::npos);

    // An if without a body fails instead of running something else.
    r = RunScript("{ a = 1; if (1) }");
    EXPECT_EQ(r.vars["a"], 1);
    EXPECT_NE(r.output.find("unexpected symbol"), std::string::npos);
}

TEST(SettingsScript, EmptyProgramsAndMissingSource)
{
    RunResult r = RunScript("{}");
    EXPECT_TRUE(r.parsed); // an empty block is an empty statement
    EXPECT_TRUE(r.vars.empty());

    r = RunScript("");
    EXPECT_FALSE(r.parsed);

    EXPECT_FALSE(InitScriptSource(nullptr));
    testing::internal::CaptureStdout();
    EXPECT_EQ(ParseScript(), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("can't find script source text"), std::string::npos);
}

TEST(SettingsScript, AStaleLookaheadDoesNotLeakIntoTheNextScript)
{
    RunResult r = RunScript("{ a = 1; ) }"); // fails with ")" left in the lookahead
    EXPECT_EQ(r.vars["a"], 1);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(InitScriptSource("{ b = 2; }"));
    std::unique_ptr<Prikaz> program(ParseScript());
    std::string output = testing::internal::GetCapturedStdout();
    ASSERT_NE(program, nullptr) << output;
    program->Execute();
    EXPECT_EQ(GetVariableValue(0), 2);
    ResetVariables();
}

TEST(SettingsScript, DeepNestingIsRefusedNotCrashing)
{
    std::string deep = "{ x = " + std::string(100000, '(') + "1" + std::string(100000, ')') + "; }";
    RunResult r = RunScript(deep);
    EXPECT_FALSE(r.parsed);
    EXPECT_NE(r.output.find("nested too deeply"), std::string::npos);

    // Long flat programs and long sums are fine.
    std::string longProgram = "{";
    for (int i = 0; i < 20000; ++i)
        longProgram += " a = a + 1;";
    longProgram += " }";
    r = RunScript(longProgram);
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(r.vars["a"], 20000);

    std::string sum = "1";
    for (int i = 0; i < 500; ++i)
        sum += " + 1";
    EXPECT_EQ(Value(sum), 501);
}

// ---- the settings-file reader ----------------------------------------------------

std::string TempFile(const std::string& name, const std::string& content)
{
    static const testkit::TempFolder dir("script");
    std::string path = dir / name;
    EXPECT_TRUE(testkit::WriteFileBytes(path, content));
    return path;
}

TEST(SettingsScript, ReadScriptFileWrapsLines)
{
    std::string path = TempFile("read.ini", "[Display]\r\n\r\nWidth = 1024\r\nHeight = 768\n[x\n]\n");
    char* text = ReadScriptFile(path.c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "{Width = 1024;\nHeight = 768;\n[x;\n];\n}\n");
    delete[] text;

    // Lines longer than any read buffer are kept whole.
    std::string longLine = "Name = 2";
    longLine.append(2999, '1');
    path = TempFile("long.ini", longLine + "\nB = 1");
    text = ReadScriptFile(path.c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "{" + longLine + ";\nB = 1;\n}\n");
    delete[] text;

    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadScriptFile((path + ".missing").c_str()), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: Can't open file"), std::string::npos);
    EXPECT_EQ(ReadScriptFile(nullptr), nullptr);
}

TEST(SettingsScript, ReadScriptFileTakesOnlyARegularFileOfASettingsFilesSize)
{
    // The largest file is read; one byte more, a pipe or an endless device
    // (the documents folder's d3dparams.ini may be any of them) is refused at
    // once.
    std::string fits(kMaxScriptFileSize, '\n');
    fits.replace(0, 6, "A = 1\n");
    const std::string path = TempFile("largest.ini", fits);
    char* text = ReadScriptFile(path.c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "{A = 1;\n}\n");
    delete[] text;
    const std::string over = TempFile("over.ini", fits + "B");
    const std::string pipe = TempFile("pipe.ini", "");
    const std::string zero = TempFile("zero.ini", "");
    std::remove(pipe.c_str());
    std::remove(zero.c_str());
    ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0);
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    for (const std::string& bad : {over, pipe, zero}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(ReadScriptFile(bad.c_str()), nullptr) << bad;
        EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR"), std::string::npos) << bad;
    }
}

TEST(SettingsScript, SettingsFileRuns)
{
    std::string path = TempFile("run.ini", "[Section]\n\nWidth = 1024\n");
    char* text = ReadScriptFile(path.c_str());
    ASSERT_NE(text, nullptr);
    RunResult r = RunScript(text);
    delete[] text;
    ASSERT_TRUE(r.parsed) << r.output;
    EXPECT_EQ(r.order, std::vector<std::string>{"Width"});
    EXPECT_EQ(r.vars["Width"], 1024);
}

} // namespace
