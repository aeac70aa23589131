// Statements, blocks, if/else, flow flags and error positions.
#include <string>

#include "platform/core/Random.h"
#include "tests/dialogue/ScriptKit.h"

namespace {

using scriptkit::ScriptFixture;

// Runs short scripts through the context and checks the variables, flags and error positions they
// leave. The fixture binds the local variable map with no level, player or partner, so a test that
// needs beings calls context.Set again with their slots. A failed run is not rolled back, which is
// why many checks look at both the result and the variables. The last two tests replace entries of
// the shared statement table and put the saved ones back at the end.
class ScriptRun : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        context.Set(-1, -1, -1, &locals);
    }
};

// One script with its expected outcome. The end column counts only in rows that ask for the flag;
// in the others it is not compared.
struct GrammarCase {
    const char16_t* script;
    bool askEnd; // the caller asks for the end flag
    bool ok;
    int x, y;    // -999: never set
    bool end;
};

// Text left over after the statement list has ended is accepted only when the caller asks for the
// end flag. So "x = 1; eod; y = 2;" succeeds with the flag and fails without it, though x is 1
// both times. The language has no division, so "x = 5 / 3;" fails before x is set.
TEST_F(ScriptRun, GrammarTable)
{
    const GrammarCase cases[] = {
        {u"x = 1; y = 2", false, true, 1, 2, false},
        {u"  x = 1 ;\n\ty = 2 ;  ", false, true, 1, 2, false},
        {u"x = 5 + 3;", false, true, 8, -999, false},
        {u"x = 5 - 7; y = 4 * 3;", false, true, -2, 12, false},
        {u"x = 5 / 3;", false, false, -999, -999, false},
        {u"x = 1 y = 2;", false, false, -999, -999, false},
        // An if-statement is followed at once by the next statement ...
        {u"if (1 == 1) then (x = 1;) y = 2;", false, true, 1, 2, false},
        // ... and a ";" after it ends the list there.
        {u"if (1 == 1) then (x = 1;); y = 2;", true, true, 1, -999, false},
        {u"if (1 == 1) then (x = 1;); y = 2;", false, false, 1, -999, false},
        {u"if (1 == 2) then (x = 1;) else (x = 2;) y = 3;", false, true, 2, 3, false},
        {u"if (1 == 1) then (x = 1;) else (x = 2;)", false, true, 1, -999, false},
        {u"IF (1 == 1) THEN (x = 1;) ELSE (x = 2;)", false, true, 1, -999, false},
        {u"if 1 == 1 then (x = 1;)", false, false, -999, -999, false},
        {u"if (1 == 1) (x = 1;)", false, false, -999, -999, false},
        // A block's last statement needs its ";".
        {u"(x = 1)", false, false, -999, -999, false},
        {u"(x = 1;) y = 2;", false, true, 1, 2, false},
        {u"((x = 1;)) (y = 2;)", false, true, 1, 2, false},
        // Early stops.
        {u"if (1 == 1) then (eod;) x = 3;", true, true, -999, -999, true},
        {u"if (1 == 2) then (eod;) x = 3;", true, true, 3, -999, false},
        {u"if (1 == 2) then (eod) x = 3;", true, false, -999, -999, false},
        {u"x = 1; eod; y = 2;", true, true, 1, -999, true},
        {u"x = 1; eod; y = 2;", false, false, 1, -999, true},
        {u"x = 1; eod;", false, true, 1, -999, true},
        {u"(x = 1; eod;) y = 2;", true, true, 1, -999, true},
        // A skipped branch still reads its arguments.
        {u"if (1 == 2) then (x = ;) y = 1;", false, false, -999, -999, false},
        {u"if (1 == 2) then (setquest;) y = 1;", false, false, -999, -999, false},
        {u"if (1 == 2) then (setquest nosuch;) y = 1;", false, true, -999, 1, false},
    };
    for (const GrammarCase& c : cases) {
        // Without this a value left by the row before could pass for this row's result.
        locals.clear();
        bool end = false;
        const bool ok = Run(c.script, c.askEnd ? &end : nullptr);
        // Narrows the script one character at a time for the failure message, which works because
        // the scripts in the table are plain ASCII.
        const std::string name(c.script, c.script + std::char_traits<char16_t>::length(c.script));
        EXPECT_EQ(ok, c.ok) << name;
        EXPECT_EQ(Var(u"x"), c.x) << name;
        EXPECT_EQ(Var(u"y"), c.y) << name;
        if (c.askEnd) {
            EXPECT_EQ(end, c.end) << name;
        }
    }
}

// "back" only records its number and the run goes on, so x becomes 2. "trade" sets its own flag
// and the end flag and stops the run, so x stays 2 and never becomes 3.
TEST_F(ScriptRun, FlowFlagsReachTheCaller)
{
    bool end = false, trade = false;
    // Starts at a value the script does not use, so the -1 below can only come from the run.
    int32_t back = 7;
    ASSERT_TRUE(Run(u"back -1; x = 2;", &end, &trade, &back));
    EXPECT_EQ(back, -1);
    EXPECT_FALSE(end);
    EXPECT_EQ(Var(u"x"), 2);

    ASSERT_TRUE(Run(u"trade; x = 3;", &end, &trade, &back));
    EXPECT_TRUE(end);
    EXPECT_TRUE(trade);
    EXPECT_EQ(back, 0) << "cleared at the start of a run";
    EXPECT_EQ(Var(u"x"), 2);

    ASSERT_TRUE(Run(u"quitgame;"));
    EXPECT_EQ(host.quitRequests, 1);
    // A skipped branch is read but not carried out, so the count stays at 1.
    ASSERT_TRUE(Run(u"if (false) then (quitgame;)"));
    EXPECT_EQ(host.quitRequests, 1);
}

TEST_F(ScriptRun, AFailedRunKeepsWhatRanAndWhereItStopped)
{
    const std::u16string script = u"x = 1; y = 2 / 3; z = 4;";
    EXPECT_FALSE(Run(script));
    EXPECT_EQ(Var(u"x"), 1);
    EXPECT_EQ(Var(u"z"), -999);
    // The slash is at index 13 and the position is 14, just past the character that could not be
    // used.
    EXPECT_EQ(context.errorPosition, int(script.find(u'/')) + 1);

    EXPECT_FALSE(Run(u"x = 1; @"));
    // Here the position is that of the "@" itself: "x = 1; " takes up indexes 0 to 6.
    EXPECT_EQ(context.errorPosition, 7);
}

TEST_F(ScriptRun, AnOverlongWordIsASyntaxErrorAtItsStart)
{
    // Already expanded: an expanded text is held to the same capacity.
    auto run = [&](const std::u16string& script) {
        return context.Run(nullptr, nullptr, nullptr, script.c_str(), true, false);
    };
    // The capacity is one more than the longest word that is accepted.
    const std::u16string longest(ScriptContext::kWordCapacity - 1, u'a');
    ASSERT_TRUE(run(longest + u" = 4;"));
    EXPECT_EQ(locals[longest], 4);

    EXPECT_FALSE(run(u"x = 1; " + longest + u"a = 4;"));
    // The position is where the long word begins, after the seven characters of "x = 1; ", and not
    // where it passed the limit.
    EXPECT_EQ(context.errorPosition, 7);
    EXPECT_FALSE(run(u"x = \"" + longest + u"a\";"));
    // Run has the text expanded first, so this fails in the expansion although the same text was
    // accepted above as already expanded.
    EXPECT_FALSE(Run(longest + u" = 4;")) << "too long to expand";
}

// Scripts and conditions must fail on very deep nesting and not exhaust the stack. The test only
// fixes that 100 levels work and 3000 do not, so the limit may move between them.
TEST_F(ScriptRun, NestingIsBounded)
{
    auto nested = [](int depth, const std::u16string& inner) {
        return std::u16string(depth, u'(') + inner + std::u16string(depth, u')');
    };
    EXPECT_TRUE(Run(nested(100, u"x = 1;")));
    EXPECT_EQ(Var(u"x"), 1);
    EXPECT_FALSE(Run(nested(3000, u"y = 1;")));
    EXPECT_EQ(Var(u"y"), -999);
    bool holds = false;
    EXPECT_TRUE(context.EvaluateCondition(&holds, nested(100, u"true").c_str(), false));
    EXPECT_TRUE(holds);
    EXPECT_FALSE(context.EvaluateCondition(&holds, nested(3000, u"true").c_str(), false));
    // A flat chain of 2001 operands has no brackets at all, yet it must be refused too.
    std::u16string chain = u"true";
    for (int i = 0; i < 2000; ++i)
        chain += u"&true";
    EXPECT_FALSE(context.EvaluateCondition(&holds, chain.c_str(), false));
}

// 2147483647 + 1 wraps to the smallest 32-bit value. 65536 * 65536 is 2^32, whose low 32 bits are
// 0.
TEST_F(ScriptRun, ArithmeticWrapsInThirtyTwoBits)
{
    ASSERT_TRUE(Run(u"x = 2147483647 + 1; y = 65536 * 65536;"));
    EXPECT_EQ(Var(u"x"), INT32_MIN);
    EXPECT_EQ(Var(u"y"), 0);
}

TEST_F(ScriptRun, RandomCoversItsBoundsWithTheGameGenerator)
{
    // A fixed seed makes the 600 draws the same each time, so the test cannot fail by chance.
    GameSRand(7);
    std::set<int> seen;
    for (int i = 0; i < 600; ++i) {
        ASSERT_TRUE(Run(u"random x 1 6;"));
        seen.insert(Var(u"x"));
    }
    EXPECT_EQ(seen, (std::set<int>{1, 2, 3, 4, 5, 6}));

    // The formula on the generator's next draw, in 64 bits.
    GameSRand(99);
    const int draw = GameRand();
    // Seeding again makes the script draw the very number that GameRand just returned.
    GameSRand(99);
    ASSERT_TRUE(Run(u"random x -2000000000 2000000000;"));
    // The result is low + draw * (high - low + 1) / 32768: for 1 to 6 a draw of 16384 gives 1 + 3
    // = 4. Here the range has 4000000001 values, which does not fit in 32 bits.
    EXPECT_EQ(Var(u"x"), int(-2000000000LL + int64_t(draw) * 4000000001LL / 32768));
    GameSRand(1);
}

// These names write to the player, the partner and the host instead of making variables, which the
// empty local map proves. The last statement shows that case does not matter in a target: "Pmoney"
// still means the player's money.
TEST_F(ScriptRun, AssignmentTargetsNamePlayerValues)
{
    Level& level = MakeLevel(2);
    Being& player = AddBeing(level, 0);
    Being& partner = AddBeing(level, 30);
    player.money = 100;
    partner.popularity = 40;
    host.alignment = 10;
    context.Set(2, 0, 30, &locals);

    ASSERT_TRUE(Run(u"pmoney = pmoney - 30; popularity = popularity + 5; alignment = 70; Pmoney = pmoney * 1;"));
    EXPECT_EQ(player.money, 70);
    EXPECT_EQ(partner.popularity, 45);
    // FakeHost::SetAlignment cuts the 70 to 50.
    EXPECT_EQ(host.alignment, 50) << "clamped by the game";
    EXPECT_TRUE(locals.empty());

    // Without the beings the same statements do nothing.
    context.Set(-1, -1, -1, &locals);
    ASSERT_TRUE(Run(u"pmoney = 5; popularity = 5;"));
    EXPECT_EQ(player.money, 70);
    EXPECT_EQ(partner.popularity, 45);
}

TEST_F(ScriptRun, WorldStatementsReadTheirArguments)
{
    // Without a level the world statements only read (and check) their
    // arguments; a registered handler replaces the table's.
    EXPECT_TRUE(Run(u"givemoney 5; transfer - Wolf village 10 20; getpotion zm; attack;"));
    EXPECT_FALSE(Run(u"getitem;"));
    // Statement names may be written in any case, as GIVEMONEY below shows, but this argument must
    // be lower case.
    EXPECT_FALSE(Run(u"getpotion ZM;"));
    EXPECT_FALSE(Run(u"transferplayer village 10;")) << "a value is missing";

    static int calls = 0;
    static std::u16string words;
    static int value = 0;
    // The second field lists the arguments in order, "v" for a value and "w" for a word. So "wvv"
    // reads "castle 1 2" with castle in words[0].
    static const ScriptStatement kGive[] = {
        {u"givemoney", "v", [](ScriptContext&, const ScriptArgs& args, ScriptFlow&) { ++calls, value = args.values[0]; }},
        {u"transferplayer", "wvv",
         [](ScriptContext&, const ScriptArgs& args, ScriptFlow& flow) {
             words = args.words[0];
             flow.end = true; // ends the run only when its block returns
         }},
    };
    // These are copies, because registering replaces the entries that the lookup points to.
    const ScriptStatement saved[] = {*FindScriptStatement(u"givemoney"), *FindScriptStatement(u"transferplayer")};
    RegisterScriptStatements(kGive, 2);
    bool end = false;
    // The end flag is looked at when the block returns: x = 1 inside the block still runs, x = 2
    // after it does not.
    ASSERT_TRUE(Run(u"GIVEMONEY 12; (transferplayer castle 1 2; x = 1;) x = 2;", &end));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(value, 12);
    EXPECT_EQ(words, u"castle");
    EXPECT_TRUE(end);
    EXPECT_EQ(Var(u"x"), 1);
    ASSERT_TRUE(Run(u"transferplayer castle 1 2; x = 3;", &end));
    EXPECT_EQ(Var(u"x"), 3) << "at the top level the run goes on";
    EXPECT_TRUE(end);
    // The table is shared with the other tests, so the saved handlers go back in.
    RegisterScriptStatements(saved, 2);
}

TEST_F(ScriptRun, AScriptRunFromAStatementLetsTheInterruptedOneGoOn)
{
    // A statement that runs another script on the same context (as an event
    // raised inside a dialogue's action does): the outer script reads on
    // with its next statement, and the inner one's failure stays its own.
    static const char16_t* inner = nullptr;
    static bool innerOk = false;
    static const ScriptStatement kNested[] = {
        {u"givemoney", "v",
         [](ScriptContext& context, const ScriptArgs&, ScriptFlow&) {
             const std::u16string text = inner; // dies before the outer run reads on
             // The inner run passes null for all three flags, so only its result is kept, in
             // innerOk.
             innerOk = context.Run(nullptr, nullptr, nullptr, text.c_str(), false, false);
         }},
    };
    const ScriptStatement saved = *FindScriptStatement(u"givemoney");
    RegisterScriptStatements(kNested, 1);
    inner = u"y = 2 + 3;";
    bool end = false;
    // The eod after the nested call must still set the outer run's flag, which shows that the
    // outer flow state survived the inner run.
    EXPECT_TRUE(Run(u"x = 1; givemoney 1; x = 7; eod;", &end));
    EXPECT_TRUE(innerOk);
    EXPECT_EQ(Var(u"y"), 5);
    EXPECT_EQ(Var(u"x"), 7);
    EXPECT_TRUE(end);
    // The inner script now stops at the slash. The outer run must still succeed and go on to x =
    // 8.
    inner = u"y = 2 / 3;";
    EXPECT_TRUE(Run(u"givemoney 1; x = 8;"));
    EXPECT_FALSE(innerOk);
    EXPECT_EQ(Var(u"x"), 8);
    RegisterScriptStatements(&saved, 1);
}

} // namespace
